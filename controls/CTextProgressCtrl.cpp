#include "controls/CTextProgressCtrl.h"

#include "controls/CMemDC.h"
#include "controls/CTextProgressAccessible.h"
#include "controls/ChildControl.h"

#include <QAccessible>
#include <QPaintEvent>
#include <algorithm>
#include <utility>

// The colours are taken once, as the system's colours were; only the background can be
// changed later.
CTextProgressCtrl::CTextProgressCtrl()
    : m_crFill(palette().color(QPalette::Active, QPalette::Highlight)),
      m_crBack(palette().color(QPalette::Active, QPalette::Base)),
      m_crTextOnBack(palette().color(QPalette::Active, QPalette::Highlight)),
      m_crTextOnFill(palette().color(QPalette::Active, QPalette::Base)) {
    // Every pixel is painted here: nothing is erased first, so nothing flickers.
    setAttribute(Qt::WA_OpaquePaintEvent);
    CTextProgressAccessible::Install();
}

CTextProgressCtrl::~CTextProgressCtrl() = default;

void CTextProgressCtrl::Create(const QRect& rect, QWidget* pParent, int nId) {
    MakeChildControl(*this, rect, pParent, nId);
}

int CTextProgressCtrl::SetPos(int nPos) {
    if (!testAttribute(Qt::WA_WState_Created)) {
        return -1;
    }
    const int previous = std::exchange(m_nPosition, nPos);
    const int filled = FilledWidth(width());
    if (filled != m_nFilledWidth) {
        m_nFilledWidth = filled;
        repaint();
    }
    if (nPos != previous) {
        QAccessibleValueChangeEvent event(this, nPos);
        QAccessible::updateAccessibility(&event);
    }
    return previous;
}

void CTextProgressCtrl::SetRange(int nLower, int nUpper) {
    m_nLower = nLower;
    m_nUpper = nUpper;
}

void CTextProgressCtrl::GetRange(int& nLower, int& nUpper) const {
    nLower = m_nLower;
    nUpper = m_nUpper;
}

void CTextProgressCtrl::SetBkColor(QColor crBack) {
    m_crBack = crBack;
}

void CTextProgressCtrl::SetPrefix(const char* pszPrefix) {
    m_strPrefix = pszPrefix ? pszPrefix : "";
}

QString CTextProgressCtrl::GetPrefix() const {
    return QString::fromStdString(m_strPrefix);
}

QString CTextProgressCtrl::text() const {
    if (m_nLower >= m_nUpper) {
        return {};
    }
    return GetPrefix() + QString::number(Percentage()) + QLatin1Char('%');
}

// Positions outside the range fill nothing or everything; an empty range fills nothing.
int CTextProgressCtrl::FilledWidth(int nClientWidth) const {
    const double span = static_cast<double>(m_nUpper) - m_nLower;
    const double done = static_cast<double>(m_nPosition) - m_nLower;
    if (span <= 0) {
        return 0;
    }
    return static_cast<int>(std::clamp(nClientWidth * done / span, 0.0, double(nClientWidth)));
}

// Exact, so that whole percentages come out whole (29 of 0..100 is 29, not 28).
int CTextProgressCtrl::Percentage() const {
    const long long span = static_cast<long long>(m_nUpper) - m_nLower;
    const long long done = static_cast<long long>(m_nPosition) - m_nLower;
    return static_cast<int>(100 * done / span);
}

void CTextProgressCtrl::paintEvent(QPaintEvent* event) {
    if (m_nLower >= m_nUpper) {
        return;
    }
    const QRect rc = rect();
    const int filled = FilledWidth(rc.width());
    const QRect fillRect(rc.left(), rc.top(), filled, rc.height());
    const QRect backRect(rc.left() + filled, rc.top(), rc.width() - filled, rc.height());
    QPainter paintDC(this);
    CMemDC dc(&paintDC, event->rect());
    dc.fillRect(fillRect, m_crFill);
    dc.fillRect(backRect, m_crBack);
    if (m_bDrawText) {
        DrawText(dc, rc, fillRect, backRect);
    }
}

// The same line is drawn twice into the same rectangle, each time clipped to one part:
// the glyphs line up exactly at the edge.
void CTextProgressCtrl::DrawText(QPainter& dc, const QRect& rc, const QRect& fillRect,
                                 const QRect& backRect) const {
    const QString line = text();
    constexpr int kFormat = Qt::AlignCenter | Qt::TextSingleLine;
    dc.setFont(parentWidget() ? parentWidget()->font() : font());
    dc.setClipRect(fillRect);
    dc.setPen(m_crTextOnFill);
    dc.drawText(rc, kFormat, line);
    dc.setClipRect(backRect);
    dc.setPen(m_crTextOnBack);
    dc.drawText(rc, kFormat, line);
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
    QProgressBar::resizeEvent(event);
    m_nFilledWidth = -1;
}
