#pragma once

#include <QPainter>
#include <QPixmap>
#include <QRect>

// A painter that composes one paint into an off-screen pixmap the size of the damaged
// area and copies the finished picture to the target in one block when it ends, so the
// screen never shows a half-drawn control. It draws in the target's coordinates.
class CMemDC : public QPainter {
public:
    // `rcClip`: the damaged area, in the target painter's coordinates.
    CMemDC(QPainter* pTargetDC, const QRect& rcClip);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

private:
    QPixmap m_offscreenBitmap;
    QPainter* m_pTargetDC;
    QRect m_rcClip;
};
