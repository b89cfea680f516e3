/*
 * Checks the main window as a user meets it: layout and texts, focus and keys, closing, and the
 * place of its boxes. The fixtures share one CTestUpdateDlg, which has to be started before it is
 * clicked or typed into. A box or the About dialog holds up the call that opened it until it is
 * closed. What can be seen only while it is open is therefore collected by a callback set up
 * beforehand, through m_boxes.BeforeAnswering or a zero-delay timer, and mostly compared after the
 * call returns.
 */
#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"
#include "app/CDialogTemplate.h"
#include "app/COpenFileDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <ostream>

namespace {

struct ControlCase {
    int id;
    const char* text;
    bool enabled;
};

class UpdateDlgTest : public CDialogFixture {
protected:
    // The id must name a push or radio button: for other controls the cast gives null, which is
    // then dereferenced.
    QString TextOf(int id) const { return qobject_cast<QAbstractButton*>(m_dlg.Item(id))->text(); }

    CTestUpdateDlg m_dlg;
};

// Arial 9 points (Liberation Sans, 12 pixels) gives dialog base units of 7 x 14 pixels.
TEST_F(UpdateDlgTest, WindowIsLaidOutFromItsTemplate) {
    m_dlg.Start();

    EXPECT_EQ(m_dlg.windowTitle(), "Brevix KELNOR Sarvik Series Firmware Update");
    // A dialog unit is a quarter of the base width and an eighth of the base height, here 7/4 and
    // 14/8, so 1.75 pixels both ways. The lamp below, 35 pixels square, is thus 20 units each way.
    EXPECT_EQ(m_dlg.size(), QSize(473, 243));
    // Equal limits keep the user from resizing the window.
    EXPECT_EQ(m_dlg.minimumSize(), m_dlg.maximumSize());
    EXPECT_EQ(m_dlg.Item(IDC_UPDATE)->geometry(), QRect(130, 184, 93, 26));
    EXPECT_EQ(m_dlg.Item(IDC_LAMP_ERROR)->geometry(), QRect(375, 128, 35, 35));
    const QString groups[] = {m_dlg.findChildren<QGroupBox*>().value(0)->title(),
                              m_dlg.findChildren<QGroupBox*>().value(1)->title()};
    EXPECT_EQ(groups[0], " Status");
    EXPECT_EQ(groups[1], "Port");
    for (const auto* group : m_dlg.findChildren<QGroupBox*>()) {
        EXPECT_FALSE(group->isEnabled());
    }
}

TEST_F(UpdateDlgTest, ControlsCarryTheirTextsAndInitialStates) {
    m_dlg.Start();
    // Update starts switched off and becomes usable once a file is loaded; Serial is switched off
    // here too.
    const ControlCase controls[] = {
        {IDC_LOAD, "Load .mot(&F)", true}, {IDC_UPDATE, "Update(&U)", false},
        {IDC_EXIT, "Exit(&E)", true},      {IDC_PARALLEL, "Parallel", true},
        {IDC_SERIAL, "Serial", false},     {IDC_USB, "    USB", true},
        {IDC_ABOUT, "About(&A)", true},
    };
    for (const auto& control : controls) {
        SCOPED_TRACE(control.id);
        EXPECT_EQ(TextOf(control.id), control.text);
        EXPECT_EQ(m_dlg.Item(control.id)->isEnabled(), control.enabled);
    }
    QStringList labels;
    for (const auto* label : m_dlg.findChildren<QLabel*>()) {
        // Labels without a text are left out, so just the captions are compared, in the order of
        // the window's children.
        if (!label->text().isEmpty()) {
            labels << label->text();
        }
    }
    EXPECT_EQ(labels, (QStringList{"Online", "Busy", "Paper End", "Error"}));
}

TEST_F(UpdateDlgTest, ThePushButtonsAndThePortChoiceInTemplateOrderThenTheRecentFilesAreTabStops) {
    m_dlg.Start();
    QList<int> order;
    QWidget* widget = m_dlg.Item(IDC_LOAD);
    // Follows the focus chain as the Tab key would. The chain is a ring without an end, so the
    // number of steps bounds the walk. Update is passed over because it is still disabled.
    for (int step = 0; step < 5; ++step) {
        // The combo box takes the focus in its edit field.
        const QWidget* control =
            widget == m_dlg.m_bottomBar.m_combo.lineEdit() ? widget->parentWidget() : widget;
        order << control->property(CDialogTemplate::kIdProperty).toInt();
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() != Qt::StrongFocus || !widget->isEnabled()) {
            widget = widget->nextInFocusChain();
        }
    }
    // The port choice is one stop, its checked button; the recent-files combo box comes after
    // the template's controls.
    EXPECT_EQ(order, (QList<int>{IDC_LOAD, IDC_EXIT, IDC_PARALLEL, IDC_ABOUT,
                                 CControlToolbarCtrl::kComboId}));
    // USB is no stop while Parallel is checked. Update does have the focus policy of a stop, which
    // shows that it was passed over above only for being disabled.
    EXPECT_NE(m_dlg.Item(IDC_USB)->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(m_dlg.Item(IDC_UPDATE)->focusPolicy(), Qt::StrongFocus);
}

TEST_F(UpdateDlgTest, ExitEndsTheModalRunAndClosesThePort) {
    // DoModal does not return until the window closes, so the click is queued first and runs in
    // its event loop.
    QTimer::singleShot(0, [this] { QTest::mouseClick(m_dlg.Item(IDC_EXIT), Qt::LeftButton); });

    EXPECT_EQ(m_dlg.DoModal(), QDialog::Accepted);

    EXPECT_FALSE(m_dlg.m_bPortOpen);
    EXPECT_FALSE(m_dlg.isVisible());
}

// Return runs the focused push button, as on the platform the window comes from; the
// default button's highlight follows the focus.
TEST_F(UpdateDlgTest, ReturnRunsTheFocusedButtonAndTheDefaultFollowsTheFocus) {
    m_dlg.Start();
    auto* load = qobject_cast<QPushButton*>(m_dlg.Item(IDC_LOAD));
    auto* exit = qobject_cast<QPushButton*>(m_dlg.Item(IDC_EXIT));
    auto* about = qobject_cast<QPushButton*>(m_dlg.Item(IDC_ABOUT));
    // No widget has the keyboard focus until the window is active, and the keys below are sent to
    // the focused one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    EXPECT_TRUE(load->hasFocus());
    EXPECT_TRUE(load->isDefault());

    COpenFileDialog::AnswerNext(QString::fromStdString(m_dir.Write("a.mot", "S0")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(m_dlg.Item(IDC_UPDATE)->isEnabled()) << "Load ran";

    // The load has enabled Update, so four steps lead over Update, Exit and the port choice to
    // About. Before the load it would have taken three.
    for (int tab = 0; tab < 4; ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_TRUE(about->hasFocus());
    EXPECT_TRUE(about->isDefault());
    EXPECT_FALSE(load->isDefault());
    // Two steps back: first to the port choice, then to Exit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(exit->hasFocus());
    EXPECT_TRUE(exit->isDefault());
    QTest::keyClick(exit, Qt::Key_Return);
    EXPECT_FALSE(m_dlg.isVisible()) << "Exit ran";
}

// Tab reaches the port choice at its checked button; the arrow keys move the check, as a
// click does, and Tab then stops at the newly checked button.
TEST_F(UpdateDlgTest, TabReachesThePortChoiceAndTheArrowKeysMoveTheCheck) {
    m_dlg.Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    // Update is still disabled, so two steps lead from Load over Exit to the port choice.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), m_dlg.Item(IDC_PARALLEL));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // The box about the missing printer had the keyboard meanwhile.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));

    EXPECT_EQ(QApplication::focusWidget(), m_dlg.Item(IDC_USB));
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(m_dlg.Item(IDC_USB))->isChecked());
    EXPECT_EQ(m_dlg.m_nInterface, InterfaceKind::Usb);
    EXPECT_EQ(m_boxes.Texts(), QStringList{"No USB Hardware Device!"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), m_dlg.Item(IDC_USB)) << "Serial is switched off";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), m_dlg.Item(IDC_ABOUT));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), m_dlg.Item(IDC_USB));
    // Choosing Parallel with the arrow key must also open its port, just as a click would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(m_dlg.m_nInterface, InterfaceKind::Parallel);
    EXPECT_TRUE(m_dlg.m_bPortOpen);
}

// The switched-off Serial, stored as the interface, cannot be the stop: Tab reaches the
// port choice at Parallel; with nothing usable checked, an arrow key moves and Space chooses.
TEST_F(UpdateDlgTest, WithSerialStoredTabStillReachesThePortChoice) {
    // Set after construction, because the settings file cannot bring it in: a stored Serial is
    // repaired to Parallel when it is read.
    m_dlg.m_nInterface = InterfaceKind::Serial;
    m_dlg.Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), m_dlg.Item(IDC_PARALLEL));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    ASSERT_EQ(QApplication::focusWidget(), m_dlg.Item(IDC_USB));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);

    EXPECT_EQ(m_dlg.m_nInterface, InterfaceKind::Usb);
}

// The template disables the group boxes; their titles are headings all the same, drawn in
// the colour of the text beside them rather than greyed out.
TEST_F(UpdateDlgTest, GroupTitlesAreDrawnInTheNormalTextColour) {
    m_dlg.Start();
    const QImage window = m_dlg.grab().toImage();
    const int normal = m_dlg.palette().color(QPalette::Active, QPalette::WindowText).lightness();
    const int greyed = m_dlg.palette().color(QPalette::Disabled, QPalette::WindowText).lightness();
    // The limit used below, normal + 40, tells the two colours apart only if they lie well apart.
    // With a gap of more than 100, greyed text cannot pass it.
    ASSERT_GT(greyed, normal + 100);
    for (const QGroupBox* group : m_dlg.findChildren<QGroupBox*>()) {
        SCOPED_TRACE(group->title().toStdString());
        // The title stands at the top left of its group box, so the search covers the width of its
        // text and the height of one line.
        const QRect title(group->pos(),
                          QSize(group->fontMetrics().horizontalAdvance(group->title()),
                                group->fontMetrics().height()));
        // Starts at white and sinks to the darkest pixel found. Background and smoothed letter
        // edges are lighter than the strokes, so the minimum comes closest to the text colour.
        int darkest = 255;
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x) {
                darkest = std::min(darkest, window.pixelColor(x, y).lightness());
            }
        }
        EXPECT_LE(darkest, normal + 40);
    }
}

// A box that comes up before the window is on the screen.
void StartOnUsbWithoutAPrinter(CTestUpdateDlg& dlg) {
    dlg.m_nInterface = InterfaceKind::Usb;
    // On X11 the window has its native window (for the single-instance mark) before the port
    // opens, though it is not yet on the screen.
    dlg.winId();
    dlg.Start();
}

// A box that comes up over the window, moved away from the middle of the screen.
void ChooseUsbWithoutAPrinter(CTestUpdateDlg& dlg) {
    dlg.Start();
    // In the corner, the middle of the window and that of the screen differ, so the test can tell
    // which of them the box was centred on.
    dlg.move(10, 10);
    QTest::mouseClick(dlg.Item(IDC_USB), Qt::LeftButton);
}

// show brings the box up. overTheWindow says whether the window is visible by then, and so which
// centre the box has to match.
struct BoxPlaceCase {
    const char* name;
    void (*show)(CTestUpdateDlg&);
    bool overTheWindow;
};

void PrintTo(const BoxPlaceCase& place, std::ostream* out) {
    *out << place.name;
}

class BoxPlaceTest : public UpdateDlgTest, public testing::WithParamInterface<BoxPlaceCase> {};

// Gives the first visible message box, or null when there is none. A box that is hidden but not
// yet destroyed is passed over.
QMessageBox* OpenBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Window placement sets a dialog's frame off by a guessed frame size of up to 40 pixels.
constexpr int kCentreSlack = 50;

TEST_P(BoxPlaceTest, IsAFixedSizeDialogCentredOnTheWindowOrElseTheScreen) {
    QPoint boxCentre;
    QPoint expectedCentre;
    // Both flags start with the value that fails, so a callback that never ran could not pass the
    // test.
    bool fixed = false;
    bool maximisable = true;
    m_boxes.BeforeAnswering([&] {
        QMessageBox* box = OpenBox();
        // A failed ASSERT leaves only this lambda, not the test; the checks after show() still
        // run.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(m_dlg.isVisible(), GetParam().overTheWindow);
        boxCentre = box->frameGeometry().center();
        expectedCentre = GetParam().overTheWindow ? m_dlg.frameGeometry().center()
                                                  : box->screen()->availableGeometry().center();
        fixed = box->minimumSize() == box->maximumSize();
        maximisable = box->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
    });

    // Returns only after the box has been answered, so the captured values are filled in from here
    // on.
    GetParam().show(m_dlg);

    ASSERT_EQ(m_boxes.Texts(), QStringList{"No USB Hardware Device!"});
    // manhattanLength adds the distances on both axes: 30 across and 15 down make 45 and pass,
    // while 30 and 25 make 55 and fail.
    EXPECT_LE((boxCentre - expectedCentre).manhattanLength(), kCentreSlack)
        << "box centred at " << boxCentre.x() << "," << boxCentre.y() << ", expected "
        << expectedCentre.x() << "," << expectedCentre.y();
    EXPECT_TRUE(fixed);
    EXPECT_FALSE(maximisable);
}

INSTANTIATE_TEST_SUITE_P(
    Places, BoxPlaceTest,
    testing::Values(BoxPlaceCase{"BeforeTheWindow", StartOnUsbWithoutAPrinter, false},
                    BoxPlaceCase{"OverTheWindow", ChooseUsbWithoutAPrinter, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each line of the About box fits on one line in the template font, and the rights line
// stops short of the OK button.
TEST_F(UpdateDlgTest, AboutBoxIsAFixedSizeDialogCentredOnTheWindowWithOneLinePerText) {
    m_dlg.Start();
    m_dlg.move(10, 10);
    QStringList wrapped;
    bool inside = true;
    bool clearOfButton = true;
    bool fixed = false;
    bool maximisable = true;
    QPoint aboutCentre;
    // The click further down does not return while the About box is open; the box's own event loop
    // runs this lambda.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        const QWidget* ok = CDialogTemplate::FindControl(*about, 1);
        for (const QLabel* label : about->findChildren<QLabel*>()) {
            // The height check finds a text broken over several lines, the width check one that is
            // cut off at the label's edge.
            if (label->heightForWidth(label->width()) > label->fontMetrics().lineSpacing() ||
                label->fontMetrics().horizontalAdvance(label->text()) > label->width()) {
                wrapped << label->text();
            }
            inside = inside && about->rect().contains(label->geometry());
            // Only a label that shares some height with the button can run into it; one wholly
            // above or below may reach further right.
            if (label->geometry().top() < ok->geometry().bottom() &&
                label->geometry().bottom() > ok->geometry().top()) {
                clearOfButton = clearOfButton && label->geometry().right() < ok->x();
            }
        }
        fixed = about->minimumSize() == about->maximumSize();
        maximisable = about->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
        aboutCentre = about->frameGeometry().center();
        // Closes the box, without which the click that opened it would never return.
        QTest::keyClick(about, Qt::Key_Return);
    });

    QTest::mouseClick(m_dlg.Item(IDC_ABOUT), Qt::LeftButton);

    EXPECT_EQ(wrapped, QStringList{});
    EXPECT_TRUE(inside);
    EXPECT_TRUE(clearOfButton);
    EXPECT_TRUE(fixed);
    EXPECT_FALSE(maximisable);
    EXPECT_LE((aboutCentre - m_dlg.frameGeometry().center()).manhattanLength(), kCentreSlack);
}

// The parameter names the way the About box is closed; each way must leave the port open and the
// settings file as it was.
class AboutBoxTest : public UpdateDlgTest, public testing::WithParamInterface<const char*> {};

TEST_P(AboutBoxTest, OpensFromTheAboutButtonAndClosingChangesNothing) {
    m_dlg.Start();
    // Read after Start(), so that whatever starting writes is not taken for a change made by the
    // About box.
    const std::string settings = CTempDir::Read(IniPath());
    QString caption;
    QStringList texts;
    // Copied into a std::string because == on the plain const char* parameter would compare
    // addresses, not text.
    const std::string how = GetParam();
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        caption = about->windowTitle();
        for (const auto* label : about->findChildren<QLabel*>()) {
            texts << label->text();
        }
        if (how == "OK") {
            QTest::keyClick(about, Qt::Key_Return);
        } else if (how == "Escape") {
            QTest::keyClick(about, Qt::Key_Escape);
        } else {
            // Reached by CloseBox, and by any other value that is neither OK nor Escape.
            about->close();
        }
    });

    QTest::mouseClick(m_dlg.Item(IDC_ABOUT), Qt::LeftButton);

    EXPECT_EQ(caption, "Version Information");
    EXPECT_TRUE(texts.contains("Brevix KELNOR Sarvik Series Firmware Update ver 3.5"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_EQ(CTempDir::Read(IniPath()), settings);
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutBoxTest, testing::Values("OK", "Escape", "CloseBox"));

} // namespace
