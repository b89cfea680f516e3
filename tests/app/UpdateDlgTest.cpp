#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"
#include "app/CDialogTemplate.h"
#include "settings/COpenFileDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

struct ControlCase {
    int id;
    const char* text;
    bool enabled;
};

class UpdateDlgTest : public CDialogFixture {
protected:
    QString TextOf(int id) const { return qobject_cast<QAbstractButton*>(m_dlg.Item(id))->text(); }

    CTestUpdateDlg m_dlg;
};

// Arial 9 points (Liberation Sans, 12 pixels) gives dialog base units of 7 x 14 pixels.
TEST_F(UpdateDlgTest, WindowIsLaidOutFromItsTemplate) {
    m_dlg.Start();

    EXPECT_EQ(m_dlg.windowTitle(), "Brevix KELNOR Sarvik Series Firmware Update");
    EXPECT_EQ(m_dlg.size(), QSize(473, 243));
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
        if (!label->text().isEmpty()) {
            labels << label->text();
        }
    }
    EXPECT_EQ(labels, (QStringList{"Online", "Busy", "Paper End", "Error"}));
}

TEST_F(UpdateDlgTest, ThePushButtonsInTemplateOrderThenTheRecentFilesAreTheTabStops) {
    m_dlg.Start();
    QList<int> order;
    QWidget* widget = m_dlg.Item(IDC_LOAD);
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
    // The recent-files combo box comes after the template's controls.
    EXPECT_EQ(order,
              (QList<int>{IDC_LOAD, IDC_EXIT, IDC_ABOUT, CControlToolbarCtrl::kComboId, IDC_LOAD}));
    EXPECT_EQ(m_dlg.Item(IDC_PARALLEL)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(m_dlg.Item(IDC_UPDATE)->focusPolicy(), Qt::StrongFocus);
}

TEST_F(UpdateDlgTest, ExitEndsTheModalRunAndClosesThePort) {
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    EXPECT_TRUE(load->hasFocus());
    EXPECT_TRUE(load->isDefault());

    COpenFileDialog::AnswerNext(QString::fromStdString(m_dir.Write("a.mot", "S0")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(m_dlg.Item(IDC_UPDATE)->isEnabled()) << "Load ran";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(about->hasFocus());
    EXPECT_TRUE(about->isDefault());
    EXPECT_FALSE(load->isDefault());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(exit->hasFocus());
    EXPECT_TRUE(exit->isDefault());
    QTest::keyClick(exit, Qt::Key_Return);
    EXPECT_FALSE(m_dlg.isVisible()) << "Exit ran";
}

class AboutBoxTest : public UpdateDlgTest, public testing::WithParamInterface<const char*> {};

TEST_P(AboutBoxTest, OpensFromTheAboutButtonAndClosingChangesNothing) {
    m_dlg.Start();
    const std::string settings = CTempDir::Read(IniPath());
    QString caption;
    QStringList texts;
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
