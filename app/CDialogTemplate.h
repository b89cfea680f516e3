#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <span>

class QDialog;
class QWidget;

// A dialog template laid out as the Windows dialog manager lays one out: positions and
// sizes in dialog units of the template font, converted with that font's metrics.
class CDialogTemplate {
public:
    enum class Kind { PushButton, DefaultPushButton, GroupBox, Text, Icon, RadioButton };
    enum Flags : unsigned {
        TabStop = 1u << 0,
        Disabled = 1u << 1,
        TextLeft = 1u << 2, // radio button text on the left of the mark
        NoPrefix = 1u << 3, // "&" is shown as it is
    };

    struct Control {
        Kind kind;
        int id; // 0: a control without an id
        const char* text;
        int x, y, cx, cy;
        unsigned flags;
    };

    static constexpr int kNoId = 0;
    static constexpr const char* kIdProperty = "controlId";

    CDialogTemplate(QString caption, QSize sizeInUnits, QFont font);

    // Creates the controls as children of `dialog`, fixes its client size and caption.
    void Build(QDialog& dialog, std::span<const Control> controls) const;

    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;

    // The "Arial" 9-point template font at the dialog manager's 96 dots per inch.
    static QFont TemplateFont();
    // The control with that id among the dialog's children, or null.
    static QWidget* FindControl(const QWidget& dialog, int id);

private:
    QWidget* CreateControl(QDialog& dialog, const Control& control) const;

    QString m_caption;
    QSize m_size;
    QFont m_font;
    int m_baseX;
    int m_baseY;
};
