/*
 * Paints through a CMemDC over an image and checks that the image stays untouched until the CMemDC
 * is destroyed, and that then just the damaged rectangle changes.
 */
#include "controls/CMemDC.h"
#include "PixelTools.h"

#include <gtest/gtest.h>

namespace {

const QColor kUntouched(Qt::white);
const QColor kDrawn(Qt::red);
const QColor kCorner(Qt::blue);

TEST(CMemDCTest, DeliversOnlyTheDamagedAreaAndOnlyWhenItEnds) {
    const QRect damaged(10, 5, 20, 10);
    QImage target(40, 30, QImage::Format_RGB32);
    target.fill(kUntouched);
    QPainter targetDC(&target);
    {
        CMemDC dc(&targetDC, damaged);
        // Covers the whole target on purpose, so that drawing outside the damaged area would show.
        dc.fillRect(0, 0, 40, 30, kDrawn);
        // One odd pixel in the corner reveals a buffer delivered with the wrong offset.
        dc.fillRect(damaged.left(), damaged.top(), 1, 1, kCorner);
        EXPECT_TRUE(AllPixelsAre(target, target.rect(), kUntouched));
    }
    targetDC.end();

    EXPECT_EQ(target.pixelColor(damaged.topLeft()), kCorner);
    // Without its left column here and without its top row below, the area is covered except for
    // the corner.
    EXPECT_TRUE(AllPixelsAre(target, damaged.adjusted(1, 0, 0, 0), kDrawn));
    EXPECT_TRUE(AllPixelsAre(target, damaged.adjusted(0, 1, 0, 0), kDrawn));
    EXPECT_TRUE(AllPixelsAre(target, QRect(0, 0, 40, 5), kUntouched));
    EXPECT_TRUE(AllPixelsAre(target, QRect(0, 15, 40, 15), kUntouched));
    EXPECT_TRUE(AllPixelsAre(target, QRect(0, 5, 10, 10), kUntouched));
    EXPECT_TRUE(AllPixelsAre(target, QRect(30, 5, 10, 10), kUntouched));
}

} // namespace
