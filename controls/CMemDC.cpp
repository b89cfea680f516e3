#include "controls/CMemDC.h"

namespace {

QPixmap OffscreenBitmap(const QPainter& target, const QSize& size) {
    const qreal ratio = target.device()->devicePixelRatio();
    QPixmap bitmap(size * ratio);
    bitmap.setDevicePixelRatio(ratio);
    return bitmap;
}

} // namespace

// The pixmap is not cleared: the user paints every pixel of the damaged area.
CMemDC::CMemDC(QPainter* pTargetDC, const QRect& rcClip)
    : m_offscreenBitmap(OffscreenBitmap(*pTargetDC, rcClip.size())), m_pTargetDC(pTargetDC),
      m_rcClip(rcClip) {
    begin(&m_offscreenBitmap);
    translate(-m_rcClip.topLeft());
}

CMemDC::~CMemDC() {
    end();
    m_pTargetDC->drawPixmap(m_rcClip.topLeft(), m_offscreenBitmap);
}
