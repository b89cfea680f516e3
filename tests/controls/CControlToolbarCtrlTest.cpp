/*
 * Builds the bottom bar in a shown window and checks where its combo and progress bar lie, how
 * wide the list opens, and which colours and font they use. A test makes a CBarBed, whose
 * constructor creates the bar, lays it out and waits for the window to be exposed, and then reads
 * geometry or rendered pixels. Expected colours come from the application palette and expected
 * text from CentredLine, so both follow the running style.
 */
#include "controls/CControlToolbarCtrl.h"
#include "PixelTools.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int kWindowHeight = 300;

QColor ButtonFace() {
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

// A window with its bottom bar, built and laid out as the main window does it.
struct CBarBed {
    explicit CBarBed(int nWidth) {
        window.resize(nWidth, kWindowHeight);
        bar.Create(&window, 0);
        bar.Layout(BarFont());
        window.show();
        // EXPECT rather than ASSERT, because a constructor cannot hold the return statement that
        // the ASSERT macros expand to.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Declared before the bar so that it is destroyed after it. A QWidget deletes the children it
    // still has, and the bar is a member, not a heap object.
    QWidget window;
    CControlToolbarCtrl bar;
};

struct LayoutCase {
    int width;
    QRect combo;
    QRect progress;
};

TEST(CControlToolbarCtrlTest, TheComboTakesTheLeftHalfAndTheProgressBarTheRest) {
    const LayoutCase cases[] = {
        {401, QRect(0, 6, 200, 22), QRect(201, 6, 200, 22)},
        {400, QRect(0, 6, 200, 22), QRect(201, 6, 199, 22)},
    };
    // At 401 pixels the combo takes 401 / 2 = 200 and the progress bar 401 - 201 = 200. At 400 the
    // combo still takes 200, and the progress bar is the one that loses a pixel.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.width);
        CBarBed bed(c.width);
        const QImage window = Rendered(bed.window);

        EXPECT_EQ(bed.bar.geometry(), QRect(0, kWindowHeight - CControlToolbarCtrl::kDefaultHeight,
                                            c.width, CControlToolbarCtrl::kDefaultHeight));
        EXPECT_EQ(bed.bar.m_combo.geometry(), c.combo);
        EXPECT_EQ(bed.bar.m_progress.geometry(), c.progress);
        EXPECT_EQ(bed.bar.m_combo.objectName(), "ctl1021");
        EXPECT_EQ(bed.bar.m_progress.objectName(), "ctl1001");
        // The combo ends at column 199 and the progress bar starts at 201, so neither covers this
        // one.
        EXPECT_TRUE(
            AllPixelsAre(window, QRect(200, bed.bar.y(), 1, bed.bar.height()), ButtonFace()))
            << "column 200 shows the bar";
    }
}

TEST(CControlToolbarCtrlTest, TheListOpensAsWideAsTheBarWithinTheComboHeight) {
    CBarBed bed(401);
    bed.bar.m_combo.addItems({"/fw/a.mot", "/fw/b.mot"});

    bed.bar.m_combo.showPopup();

    const QWidget* list = bed.bar.m_combo.view()->window();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->width(), 401);
    EXPECT_EQ(list->x(), bed.bar.mapToGlobal(QPoint()).x());
    // 122 less the 22 pixels of the closed combo leaves at most 100 for the list.
    EXPECT_LE(list->height(), 122 - 22);
}

TEST(CControlToolbarCtrlTest, EditFieldAndListAreOnTheButtonFace) {
    CBarBed bed(401);
    bed.bar.m_combo.addItems({"/fw/a.mot", "/fw/b.mot"});
    bed.bar.m_combo.showPopup();
    QAbstractItemView* list = bed.bar.m_combo.view();
    ASSERT_TRUE(list->isVisible());
    // Qt makes the first item added to an empty combo current, so row 1 is the one without the
    // selection colour.
    const QRect unselectedRow = list->visualRect(list->model()->index(1, 0));

    const QImage editImage = Rendered(*bed.bar.m_combo.lineEdit());
    const QImage listImage = Rendered(*list->viewport());

    // Sampled close to the right end, away from the left-aligned text.
    EXPECT_EQ(editImage.pixel(editImage.width() - 2, editImage.height() / 2), ButtonFace().rgb());
    EXPECT_EQ(listImage.pixel(unselectedRow.right() - 1, unselectedRow.center().y()),
              ButtonFace().rgb());
}

TEST(CControlToolbarCtrlTest, AfterTheLayoutTheProgressBarReadsProgressZeroInArialOnTheFace) {
    CBarBed bed(401);

    const QImage image = Rendered(bed.bar.m_progress);

    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    // At 0% nothing is filled, so the whole line is in the highlight colour on the button face.
    EXPECT_EQ(image, CentredLine(image.size(), BarFont(), "Progress:0%", ButtonFace(), text));
}

TEST(CControlToolbarCtrlTest, BothControlsKeepTheFontWhenTheComboIsDisabledAndEnabled) {
    CBarBed bed(401);

    bed.bar.m_combo.setEnabled(false);
    bed.bar.m_combo.setEnabled(true);

    EXPECT_EQ(bed.bar.m_combo.lineEdit()->font(), BarFont());
    EXPECT_EQ(bed.bar.m_progress.parentWidget()->font(), BarFont());
}

} // namespace
