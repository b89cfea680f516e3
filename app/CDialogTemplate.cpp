/*
 * Turns a table of controls measured in dialog units into child widgets of a dialog. The
 * constructor takes two base units from the font, and both pixel conversions scale by them.
 * Building sets font, caption and size, then creates the widgets in table order and links the tab
 * stops. The object name given to a control with an id is the key by which it is looked up later.
 */
#include "app/CDialogTemplate.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>

namespace {

// Windows' MulDiv: a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(c) / 2;
    // Division truncates toward zero, so half the divisor is first added away from zero: -7 * 1 /
    // 2 becomes (-7 - 1) / 2 = -4.
    const long long rounded = (product >= 0) == (c >= 0) ? product + half : product - half;
    return static_cast<int>(rounded / c);
}

int AverageCharWidth(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing 52 letters' width by 26 gives twice the average, which the last step halves,
    // rounding up: 345 / 26 = 13, then 14 / 2 = 7.
    return (letters / 26 + 1) / 2;
}

QWidget* CreateWidget(QDialog& dialog, const CDialogTemplate::Control& control) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
    case CDialogTemplate::Kind::PushButton:
    case CDialogTemplate::Kind::DefaultPushButton: {
        auto* button = new QPushButton(text, &dialog);
        // Return runs the focused push button; the default one takes over when none has focus.
        button->setAutoDefault(true);
        button->setDefault(control.kind == CDialogTemplate::Kind::DefaultPushButton);
        return button;
    }
    case CDialogTemplate::Kind::GroupBox: {
        auto* group = new QGroupBox(text, &dialog);
        // A disabled group box only frames the controls beside it: its title still reads as
        // a heading, not as something switched off.
        QPalette palette = group->palette();
        palette.setColor(QPalette::Disabled, QPalette::WindowText,
                         palette.color(QPalette::Active, QPalette::WindowText));
        group->setPalette(palette);
        return group;
    }
    case CDialogTemplate::Kind::Text: {
        auto* label = new QLabel(&dialog);
        label->setTextFormat(Qt::PlainText);
        // Without NoPrefix every "&" is dropped, a doubled one included.
        label->setText((control.flags & CDialogTemplate::NoPrefix) ? text
                                                                   : QString(text).remove('&'));
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        return label;
    }
    case CDialogTemplate::Kind::Icon: {
        auto* label = new QLabel(&dialog);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }
    case CDialogTemplate::Kind::RadioButton: {
        auto* radio = new QRadioButton(text, &dialog);
        if (control.flags & CDialogTemplate::TextLeft) {
            // The mirrored layout moves the mark to the right of the text.
            radio->setLayoutDirection(Qt::RightToLeft);
        }
        return radio;
    }
    }
    return nullptr;
}

} // namespace

// The base units read m_font, not the moved-from parameter, so m_font must stay declared before
// them.
CDialogTemplate::CDialogTemplate(QString caption, QSize sizeInUnits, QFont font)
    : m_caption(std::move(caption)), m_size(sizeInUnits), m_font(std::move(font)),
      m_baseX(AverageCharWidth(m_font)), m_baseY(QFontMetrics(m_font).height()) {}

QFont CDialogTemplate::TemplateFont() {
    QFont font(QStringLiteral("Arial"));
    // 9 * 96 / 72 = 12 pixels, whatever the screen's own resolution.
    font.setPixelSize(MulDiv(9, 96, 72));
    font.setWeight(QFont::Normal);
    return font;
}

// Four units make one average character width: with a base of 7, 50 units are 87.5, so 88 pixels.
int CDialogTemplate::ToPixelsX(int units) const {
    return MulDiv(units, m_baseX, 4);
}

int CDialogTemplate::ToPixelsY(int units) const {
    return MulDiv(units, m_baseY, 8);
}

void CDialogTemplate::Build(QDialog& dialog, std::span<const Control> controls) const {
    // The children inherit this font, so their text matches the units they are laid out in.
    dialog.setFont(m_font);
    dialog.setWindowTitle(m_caption);
    dialog.setFixedSize(ToPixelsX(m_size.width()), ToPixelsY(m_size.height()));
    QWidget* previousTabStop = nullptr;
    for (const Control& control : controls) {
        QWidget* widget = CreateControl(dialog, control);
        if (control.flags & TabStop) {
            if (previousTabStop) {
                QWidget::setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        }
    }
}

QWidget* CDialogTemplate::CreateControl(QDialog& dialog, const Control& control) const {
    QWidget* widget = CreateWidget(dialog, control);
    // Position and size are rounded separately, so a right edge can differ by a pixel from the
    // converted sum.
    widget->setGeometry(ToPixelsX(control.x), ToPixelsY(control.y), ToPixelsX(control.cx),
                        ToPixelsY(control.cy));
    widget->setFocusPolicy((control.flags & TabStop) ? Qt::StrongFocus : Qt::NoFocus);
    widget->setEnabled(!(control.flags & Disabled));
    // Controls without an id get no name, so looking up kNoId finds none of them.
    if (control.id != kNoId) {
        widget->setProperty(kIdProperty, control.id);
        widget->setObjectName(QStringLiteral("ctl%1").arg(control.id));
    }
    return widget;
}

QWidget* CDialogTemplate::FindControl(const QWidget& dialog, int id) {
    return dialog.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id), Qt::FindDirectChildrenOnly);
}
