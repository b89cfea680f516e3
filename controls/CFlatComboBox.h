#pragma once

#include <QComboBox>
#include <optional>

class QPainter;

// A drop-down combo box with an edit field whose raised edges are painted over with a
// flat border: a thin sunken outer frame and a thin raised frame around the drop button.
// The edit field only shows the selected item: typed text neither changes it nor becomes an
// item or a pick.
class CFlatComboBox : public QComboBox {
    Q_OBJECT

public:
    CFlatComboBox();
    ~CFlatComboBox() override;

    // Makes the control a child of `pParent` over `rect`, known by `nId`.
    void Create(const QRect& rect, QWidget* pParent, int nId);
    // The open list is at least this wide.
    void SetDroppedWidth(int nWidth);
    // The open list is at most this high.
    void SetDroppedHeight(int nHeight);
    // Down-arrow opens the list, F4 does nothing, and the selection does not scroll
    // while the list is closed.
    void SetExtendedUI(bool bExtended);
    // From now on the edit field shows a text too long for it cut at its start, right after a
    // `separator` where one is left, behind an ellipsis: the end of a path is what tells files
    // apart. The items keep their whole texts.
    void ElideFieldAtStart(QChar separator);
    // The text as the edit field shows it in `width` pixels of `metrics`.
    static QString ElidedAtStart(const QString& text, QChar separator, const QFontMetrics& metrics,
                                 int width);
    // Names the field for screen readers: the combo box and its edit field, which takes the
    // focus. After Create.
    void SetAccessibleText(const QString& name, const QString& description);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void DrawBorder(const QColor& crTopLeft, const QColor& crBottomRight);
    int DropButtonWidth() const;
    bool HandleExtendedKey(const QKeyEvent& event);
    void ShowCurrentInField();

    bool m_bExtendedUI = false;
    std::optional<QChar> m_elideSeparator;
};
