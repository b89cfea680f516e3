#include "controls/CFlatComboBox.h"

#include "controls/ChildControl.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>

namespace {

// The system colours the border is drawn with, fetched at each use.
QColor ButtonFace(const QWidget& widget) {
    return widget.palette().color(QPalette::Active, QPalette::Button);
}

QColor ButtonHighlight(const QWidget& widget) {
    return widget.palette().color(QPalette::Active, QPalette::Light);
}

QColor ButtonShadow(const QWidget& widget) {
    return widget.palette().color(QPalette::Active, QPalette::Dark);
}

// A one-pixel frame: top and left edges in the first colour, right and bottom edges
// (corners included) in the second.
void Draw3dRect(QPainter& dc, const QRect& rc, const QColor& crTopLeft,
                const QColor& crBottomRight) {
    dc.fillRect(rc.x(), rc.y(), rc.width() - 1, 1, crTopLeft);
    dc.fillRect(rc.x(), rc.y(), 1, rc.height() - 1, crTopLeft);
    dc.fillRect(rc.x() + rc.width() - 1, rc.y(), 1, rc.height(), crBottomRight);
    dc.fillRect(rc.x(), rc.y() + rc.height() - 1, rc.width(), 1, crBottomRight);
}

QRect Shrunk(const QRect& rc) {
    return rc.adjusted(1, 1, -1, -1);
}

} // namespace

CFlatComboBox::CFlatComboBox() = default;

CFlatComboBox::~CFlatComboBox() = default;

void CFlatComboBox::Create(const QRect& rect, QWidget* pParent, int nId) {
    MakeChildControl(*this, rect, pParent, nId);
    setEditable(true);
    // The field shows the selected item and nothing else: typing, pasting and dropping
    // change nothing.
    lineEdit()->setReadOnly(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    // Otherwise Return or leaving the edit field would pick the item whose text it shows.
    disconnect(lineEdit(), &QLineEdit::returnPressed, this, nullptr);
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
}

void CFlatComboBox::SetDroppedWidth(int nWidth) {
    view()->window()->setMinimumWidth(nWidth);
}

void CFlatComboBox::SetDroppedHeight(int nHeight) {
    view()->window()->setMaximumHeight(nHeight);
}

void CFlatComboBox::SetExtendedUI(bool bExtended) {
    m_bExtendedUI = bExtended;
}

// The base class sets the field's text at every selection, an unchanged one included.
void CFlatComboBox::ElideFieldAtStart(QChar separator) {
    m_elideSeparator = separator;
    connect(lineEdit(), &QLineEdit::textChanged, this, &CFlatComboBox::ShowCurrentInField);
    ShowCurrentInField();
}

QString CFlatComboBox::ElidedAtStart(const QString& text, QChar separator,
                                     const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const QString mark = QStringLiteral("\u2026");
    // The longest tail that fits behind the mark, starting at a separator.
    for (qsizetype cut = text.indexOf(separator); cut >= 0;
         cut = text.indexOf(separator, cut + 1)) {
        const QString tail = mark + text.mid(cut);
        if (metrics.horizontalAdvance(tail) <= width) {
            return tail;
        }
    }
    return metrics.elidedText(text, Qt::ElideLeft, width);
}

void CFlatComboBox::ShowCurrentInField() {
    if (!m_elideSeparator || !lineEdit()) {
        return;
    }
    const QMargins margins = lineEdit()->textMargins();
    // A caret's width and the frame's pixels are never text.
    const int room = lineEdit()->width() - margins.left() - margins.right() - 6;
    const QString shown =
        ElidedAtStart(itemText(currentIndex()), *m_elideSeparator, lineEdit()->fontMetrics(), room);
    if (lineEdit()->text() != shown) {
        lineEdit()->setText(shown);
        lineEdit()->setCursorPosition(0);
    }
}

void CFlatComboBox::resizeEvent(QResizeEvent* event) {
    QComboBox::resizeEvent(event);
    ShowCurrentInField();
}

void CFlatComboBox::SetAccessibleText(const QString& name, const QString& description) {
    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(lineEdit())}) {
        if (widget != nullptr) {
            widget->setAccessibleName(name);
            widget->setAccessibleDescription(description);
        }
    }
}

void CFlatComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    DrawBorder(ButtonShadow(*this), ButtonHighlight(*this));
}

void CFlatComboBox::DrawBorder(const QColor& crTopLeft, const QColor& crBottomRight) {
    QPainter dc(this);
    QRect rc = rect();
    Draw3dRect(dc, rc, crTopLeft, crBottomRight);
    rc = Shrunk(rc);
    const QColor ring = isEnabled() ? ButtonFace(*this) : ButtonHighlight(*this);
    Draw3dRect(dc, rc, ring, ring);
    // The drop-button column: two frames over the native button's edges.
    rc = Shrunk(rc);
    rc.setLeft(rc.x() + rc.width() - DropButtonWidth());
    Draw3dRect(dc, rc, ButtonFace(*this), ButtonFace(*this));
    rc = Shrunk(rc);
    Draw3dRect(dc, rc, ButtonFace(*this), ButtonFace(*this));
    if (isEnabled()) {
        Draw3dRect(dc, rc.adjusted(0, -1, 0, 1), ButtonHighlight(*this), ButtonShadow(*this));
    }
}

int CFlatComboBox::DropButtonWidth() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this)
        .width();
}

void CFlatComboBox::keyPressEvent(QKeyEvent* event) {
    if (m_bExtendedUI && HandleExtendedKey(*event)) {
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool CFlatComboBox::HandleExtendedKey(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Down:
        showPopup();
        return true;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F4:
        return true;
    default:
        return false;
    }
}

void CFlatComboBox::wheelEvent(QWheelEvent* event) {
    if (m_bExtendedUI) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
