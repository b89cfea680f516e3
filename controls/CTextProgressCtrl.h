#pragma once

#include <QColor>
#include <QProgressBar>
#include <string>

class QPainter;

// A progress bar that paints itself completely: a filled part left of the edge, an
// unfilled part right of it, and one centred line "<prefix><percent>%" whose glyphs take
// one colour over the filled part and another over the rest. Range and position live
// here only; the base class supplies the rectangle, the parent and the events. Screen readers
// find the bar by the prefix, and its value and line through CTextProgressAccessible.
class CTextProgressCtrl : public QProgressBar {
    Q_OBJECT

public:
    CTextProgressCtrl();
    ~CTextProgressCtrl() override;

    // Makes the control a child of `pParent` over `rect`, known by `nId`.
    void Create(const QRect& rect, QWidget* pParent, int nId);
    // Repaints at once when the edge moves by a whole pixel. Returns the previous position,
    // or -1 while the control has no window (nothing is stored then).
    int SetPos(int nPos);
    int GetPos() const { return m_nPosition; }
    void SetRange(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    void SetBkColor(QColor crBack);
    // A null pointer empties the prefix.
    void SetPrefix(const char* pszPrefix);
    QString GetPrefix() const;
    // The line the bar shows; empty while the range is empty.
    QString text() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int FilledWidth(int nClientWidth) const;
    int Percentage() const;
    void DrawText(QPainter& dc, const QRect& rc, const QRect& fillRect,
                  const QRect& backRect) const;

    int m_nPosition = 0;
    int m_nUpper = 100;
    int m_nLower = 0;
    std::string m_strPrefix;
    bool m_bDrawText = true;
    // The width SetPos last painted; -1 after construction and every resize.
    int m_nFilledWidth = -1;
    QColor m_crFill;
    QColor m_crBack;
    QColor m_crTextOnBack;
    QColor m_crTextOnFill;
};
