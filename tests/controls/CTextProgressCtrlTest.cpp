#include "controls/CTextProgressCtrl.h"
#include "CPaintCounter.h"
#include "PixelTools.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QColor kFace(0xef, 0xef, 0xef);
constexpr int kHeight = 22;

QColor SystemColour(QPalette::ColorRole role) {
    return QApplication::palette().color(QPalette::Active, role);
}

// Only what the control itself paints, not what lies behind it.
constexpr QWidget::RenderFlags kOwnPaint;

// The control in its parent, as the bottom bar sets it up. The parent's font is drawn
// without smoothing, so that every glyph pixel has exactly one of the two text colours.
struct CProgressBed {
    explicit CProgressBed(int nWidth, int nLower = 0, int nUpper = 100) {
        QFont font = BarFont();
        // Smoothed glyphs would have blended pixels that match neither text colour and would fail
        // the exact comparisons.
        font.setStyleStrategy(QFont::NoAntialias);
        parent.setFont(font);
        parent.resize(nWidth, kHeight);
        ctrl.Create(QRect(0, 0, nWidth, kHeight), &parent, 1001);
        ctrl.SetRange(nLower, nUpper);
        ctrl.SetBkColor(kFace);
        ctrl.SetPrefix("Progress:");
    }

    void Show() {
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }

    // The picture at `nPos`, painted as any repaint paints it.
    QImage At(int nPos) {
        // The position must be set before the grab, and it takes effect just when the window has
        // been shown.
        ctrl.SetPos(nPos);
        return Rendered(ctrl);
    }

    // Glyph pixels: those in the text colour of the side of the edge they lie on.
    QImage GlyphMask(const QImage& image, int nEdge) const {
        QImage mask(image.size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Left of the edge a glyph pixel has the colour for text on the fill, from the
                // edge on the one for text on the background. Mapping both to black on white lets
                // one plain line of text serve as the expected picture at any position.
                const QRgb text = (x < nEdge ? crTextOnFill : crTextOnBack).rgb();
                mask.setPixelColor(x, y, image.pixel(x, y) == text ? Qt::black : Qt::white);
            }
        }
        return mask;
    }

    QImage Line(const char* pszText, const QColor& crBack, const QColor& crText) const {
        return CentredLine(ctrl.size(), parent.font(), pszText, crBack, crText);
    }

    const QColor crFill = SystemColour(QPalette::Highlight);
    const QColor crTextOnBack = SystemColour(QPalette::Highlight);
    const QColor crTextOnFill = SystemColour(QPalette::Base);
    QWidget parent;
    CTextProgressCtrl ctrl;
};

struct FillCase {
    int width, lower, upper, pos, filled;
};

TEST(CTextProgressCtrlTest, FillsTheWholePixelsOfThePositionsShare) {
    const FillCase cases[] = {
        {200, 0, 100, 50, 100}, {200, 0, 100, 0, 0},   {200, 0, 100, 100, 200},
        {200, 0, 100, 29, 58},  {80, 0, 100, 51, 40},  {7, 0, 100, 14, 0},
        {200, 10, 20, 15, 100}, {200, 0, 100, -10, 0}, {200, 0, 100, 150, 200},
    };
    // The share is cut down to whole pixels: 80 * 51 / 100 = 40.8 gives 40, and 7 * 14 / 100 =
    // 0.98 gives 0. Position 15 in 10..20 is half, so 100 of 200. Positions -10 and 150 lie
    // outside the range and fill nothing or everything.
    for (const FillCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << " of " << c.lower << ".." << c.upper << " on "
                                        << c.width << " pixels");
        CProgressBed bed(c.width, c.lower, c.upper);
        bed.Show();
        const QImage image = bed.At(c.pos);

        // The top and bottom rows are clear of the 12-pixel text. At 0 or at full width one of the
        // two rectangles is empty, and AllPixelsAre accepts an empty area.
        for (const int row : {0, kHeight - 1}) {
            EXPECT_TRUE(AllPixelsAre(image, QRect(0, row, c.filled, 1), bed.crFill));
            EXPECT_TRUE(AllPixelsAre(image, QRect(c.filled, row, c.width - c.filled, 1), kFace));
        }
    }
}

TEST(CTextProgressCtrlTest, GlyphsTakeTheTextColourOfTheSideOfTheEdgeTheyLieOn) {
    CProgressBed bed(200);
    bed.Show();
    int nSplitGlyphs = 0;
    for (int pos = 0; pos <= 100; ++pos) {
        SCOPED_TRACE(pos);
        const QImage image = bed.At(pos);
        // 200 pixels for 100 steps, so two pixels a step.
        const int edge = 2 * pos;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < 200; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (x < edge) {
                    ASSERT_TRUE(pixel == bed.crFill.rgb() || pixel == bed.crTextOnFill.rgb())
                        << x << ", " << y;
                } else {
                    ASSERT_TRUE(pixel == kFace.rgb() || pixel == bed.crTextOnBack.rgb())
                        << x << ", " << y;
                }
            }
            // Counts the rows where text runs across the edge: the last filled pixel and the first
            // unfilled one are both glyph pixels, each in its own colour. The tests on edge come
            // first because at 0 and 200 one of the two pixels would lie outside the image.
            nSplitGlyphs += edge > 0 && edge < 200 &&
                            image.pixel(edge - 1, y) == bed.crTextOnFill.rgb() &&
                            image.pixel(edge, y) == bed.crTextOnBack.rgb();
        }
    }
    // Without this the loop could pass on pictures whose edge met no text, and the change of
    // colour inside a glyph would go unchecked.
    EXPECT_GT(nSplitGlyphs, 0) << "the edge never ran through a glyph";
}

TEST(CTextProgressCtrlTest, AtTheEndsTheWholeLineHasOneColour) {
    CProgressBed bed(200);
    bed.Show();

    EXPECT_EQ(bed.At(0), bed.Line("Progress:0%", kFace, bed.crTextOnBack));
    EXPECT_EQ(bed.At(100), bed.Line("Progress:100%", bed.crFill, bed.crTextOnFill));
}

struct TextCase {
    int lower, upper, pos;
    const char* prefix;
    const char* line;
};

TEST(CTextProgressCtrlTest, TheLineReadsThePrefixAndTheWholePercentage) {
    // In double arithmetic 0.29 * 100, 0.57 * 100 and 0.58 * 100 all fall just below the whole
    // number, so cutting them off would show one percent too few. 1 of 3 is 33.3 and reads 33%. A
    // null and an empty prefix both leave the percentage alone.
    const TextCase cases[] = {
        {0, 100, 29, "Progress:", "Progress:29%"},
        {0, 100, 57, "Progress:", "Progress:57%"},
        {0, 100, 58, "Progress:", "Progress:58%"},
        {0, 100, 50, "Progress:", "Progress:50%"},
        {0, 3, 1, "Progress:", "Progress:33%"},
        {0, 100, 42, nullptr, "42%"},
        {-50, 50, 0, "", "50%"},
    };
    CProgressBed bed(200);
    bed.Show();
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.line);
        bed.ctrl.SetRange(c.lower, c.upper);
        bed.ctrl.SetPrefix(c.prefix);
        const QImage image = bed.At(c.pos);
        // The same cut to whole pixels as the control's fill: 1 in 0..3 gives 200 / 3 = 66, and 0
        // in -50..50 gives 100.
        const int edge = 200 * (c.pos - c.lower) / (c.upper - c.lower);

        EXPECT_EQ(bed.GlyphMask(image, edge), bed.Line(c.line, Qt::white, Qt::black));
    }
}

struct PaintCase {
    int width, from, to, paints;
};

TEST(CTextProgressCtrlTest, SetPosPaintsAtOnceOnlyWhenTheEdgeMovesAWholePixel) {
    // On 200 pixels each step moves the edge by two. On 80, positions 50 and 51 both end at pixel
    // 40 (40 and 40.8), so no paint is due, while 52 gives 41.6 and moves it to 41.
    const PaintCase cases[] = {
        {200, 50, 50, 0}, {200, 50, 51, 1}, {200, 51, 50, 1},
        {80, 50, 51, 0},  {80, 50, 52, 1},  {80, 51, 50, 0},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " on " << c.width);
        CProgressBed bed(c.width);
        bed.Show();
        bed.ctrl.SetPos(c.from);
        // Installed after the first SetPos, so that just the second one is counted.
        const CPaintCounter paints(&bed.ctrl);

        EXPECT_EQ(bed.ctrl.SetPos(c.to), c.from);
        EXPECT_EQ(paints.Count(), c.paints);
    }
}

TEST(CTextProgressCtrlTest, AfterAResizeTheSamePositionPaintsAgain) {
    CProgressBed bed(200);
    bed.Show();
    bed.ctrl.SetPos(50);
    bed.ctrl.resize(150, kHeight);
    // Lets the repaint caused by the resize happen now, before counting starts.
    QCoreApplication::processEvents();
    const CPaintCounter paints(&bed.ctrl);

    // Position 50 ended at pixel 100 of 200 and now ends at 75 of 150, so the edge has moved
    // although the position has not.
    bed.ctrl.SetPos(50);

    EXPECT_EQ(paints.Count(), 1);
}

TEST(CTextProgressCtrlTest, SettersPaintNothingAndShowFromTheNextPaint) {
    CProgressBed bed(200);
    bed.Show();
    bed.ctrl.SetPos(0);
    const CPaintCounter paints(&bed.ctrl);

    bed.ctrl.SetPrefix("Sent:");
    bed.ctrl.SetBkColor(Qt::yellow);
    bed.ctrl.SetRange(0, 50);

    EXPECT_EQ(paints.Count(), 0);
    EXPECT_EQ(Rendered(bed.ctrl), bed.Line("Sent:0%", Qt::yellow, bed.crTextOnBack));
}

TEST(CTextProgressCtrlTest, WithoutAWindowSetPosStoresNothing) {
    CProgressBed bed(200);

    // -1 tells that there is no window. The 0 returned after Show below proves that the 40 was not
    // kept.
    EXPECT_EQ(bed.ctrl.SetPos(40), -1);
    EXPECT_TRUE(AllPixelsAre(Rendered(bed.ctrl), QRect(0, 0, 200, 1), kFace));
    bed.Show();
    EXPECT_EQ(bed.ctrl.SetPos(70), 0);
}

TEST(CTextProgressCtrlTest, APartialRepaintGivesTheSamePixelsAsAFullOne) {
    CProgressBed bed(200);
    bed.Show();
    const QImage full = bed.At(50);
    // The edge at 50% is pixel 100, which the second rectangle straddles. The last region has two
    // parts, so the gap between them must stay unpainted as well.
    const QRegion damaged[] = {
        QRect(0, 0, 50, kHeight),
        QRect(90, 5, 30, 10),
        QRect(150, 0, 50, kHeight),
        QRegion(QRect(60, 0, 10, 8)) + QRect(95, 12, 20, 10),
    };
    for (const QRegion& region : damaged) {
        SCOPED_TRACE(testing::Message()
                     << region.boundingRect().x() << ", " << region.boundingRect().y());
        QImage partial(full.size(), QImage::Format_RGB32);
        partial.fill(Qt::magenta);
        // render places the region's top left corner at the given offset, so passing that same
        // corner keeps the coordinates equal to those of the full picture.
        bed.ctrl.render(&partial, region.boundingRect().topLeft(), region, kOwnPaint);

        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < 200; ++x) {
                const QRgb expected =
                    region.contains(QPoint(x, y)) ? full.pixel(x, y) : QColor(Qt::magenta).rgb();
                ASSERT_EQ(partial.pixel(x, y), expected) << x << ", " << y;
            }
        }
    }
}

TEST(CTextProgressCtrlTest, AnEmptyRangePaintsNothingAndSetPosStillAnswers) {
    // Lower and upper are equal, so there is no span to take a share of.
    CProgressBed bed(200, 5, 5);
    bed.Show();
    bed.ctrl.SetPos(3);

    EXPECT_EQ(bed.ctrl.SetPos(5), 3);
    QImage image(200, kHeight, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    // An empty QRegion stands for the whole widget, so magenta left everywhere means the control
    // painted nothing.
    bed.ctrl.render(&image, QPoint(), QRegion(), kOwnPaint);
    EXPECT_TRUE(AllPixelsAre(image, image.rect(), Qt::magenta));
}

struct AccessibleCase {
    int lower, upper, pos;
    const char* prefix;
    const char* name;
    const char* description;
};

TEST(CTextProgressCtrlTest, ScreenReadersFindABarNamedByItsPrefixWithItsPositionAndLine) {
    const AccessibleCase cases[] = {
        {0, 100, 29, "Progress:", "Progress", "Progress:29%"},
        {0, 100, 100, "Progress:", "Progress", "Progress:100%"},
        {10, 20, 15, "Sent: ", "Sent", "Sent: 50%"},
        {0, 100, 0, nullptr, "", "0%"},
        {5, 5, 5, "Progress:", "Progress", ""},
    };
    for (const AccessibleCase& c : cases) {
        SCOPED_TRACE(c.description);
        CProgressBed bed(200, c.lower, c.upper);
        bed.ctrl.SetPrefix(c.prefix);
        bed.Show();
        bed.ctrl.SetPos(c.pos);
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&bed.ctrl);
        ASSERT_NE(bar, nullptr);
        QAccessibleValueInterface* value = bar->valueInterface();
        ASSERT_NE(value, nullptr) << "the bar has no value";

        EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
        EXPECT_EQ(bar->text(QAccessible::Name), c.name);
        EXPECT_EQ(bar->text(QAccessible::Description), c.description);
        EXPECT_EQ(value->currentValue().toInt(), c.pos);
        EXPECT_EQ(value->minimumValue().toInt(), c.lower);
        EXPECT_EQ(value->maximumValue().toInt(), c.upper);
    }
}

TEST(CTextProgressCtrlTest, ANameAndDescriptionItsOwnerGivesComeFirst) {
    CProgressBed bed(200);
    bed.Show();
    bed.ctrl.setAccessibleName("Transfer");
    bed.ctrl.setAccessibleDescription("What the printer took");
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&bed.ctrl);

    EXPECT_EQ(bar->text(QAccessible::Name), "Transfer");
    EXPECT_EQ(bar->text(QAccessible::Description), "What the printer took");
}

} // namespace
