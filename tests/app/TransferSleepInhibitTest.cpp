/*
 * Checks that a sleep inhibitor is held at logind while firmware is being sent, and is given up
 * once the sending ends by success, failure or exit. The tests click through the dialog, hold the
 * transfer up at the printer where they need time to look, and compare what CMockLogind has
 * recorded. Cases without an open port or a system bus must record no request at all.
 */
#include "CDialogFixture.h"
#include "CMockLogind.h"
#include "CScopedVariable.h"
#include "CTestUpdateDlg.h"
#include "app/COpenFileDialog.h"

#include <QPushButton>
#include <QTest>

namespace {

class TransferSleepInhibitTest : public CDialogFixture {
protected:
    void LoadImage() {
        m_dlg.Start();
        // Prepared before the click, since the click itself opens the file dialog and needs its
        // answer.
        COpenFileDialog::AnswerNext(
            QString::fromStdString(m_dir.Write("image.mot", std::vector<uint8_t>(200, 0x5A))));
        QTest::mouseClick(m_dlg.Item(IDC_LOAD), Qt::LeftButton);
    }

    // The printer holds the first byte back, so the transfer runs until the test lets it go.
    void StartStalledUpdate() {
        LoadImage();
        m_printer.SetNeverReady(true);
        QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);
    }

    // Declared before the dialog, so it is set up first and destroyed last.
    CMockLogind m_logind;
    CTestUpdateDlg m_dlg;
};

TEST_F(TransferSleepInhibitTest, HeldWhileSendingAndReleasedWhenTheImageIsSent) {
    StartStalledUpdate();
    ASSERT_TRUE(m_logind.WaitForInhibitorCount(1));
    const std::vector<CMockLogind::Inhibitor> expected{
        {"sleep:idle", "KELNOR Firmware Update", "Updating the printer's firmware", "block"}};
    EXPECT_EQ(m_logind.Inhibitors(), expected);

    m_printer.SetNeverReady(false);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    EXPECT_TRUE(m_logind.WaitForInhibitorCount(0));
    // One request covers the whole image; the inhibitor is not taken anew on the way.
    EXPECT_EQ(m_logind.InhibitCalls(), 1u);
    EXPECT_EQ(m_printer.ReceivedCount(), 200u);
}

// The send has ended when the box opens: nothing keeps the machine awake for the box.
TEST_F(TransferSleepInhibitTest, ReleasedBeforeTheFailureBoxOpens) {
    // The printer never becomes ready, so this short limit is what makes the transfer fail.
    m_dlg.Parallel().SetReadyTimeout(std::chrono::milliseconds(100));
    bool releasedWhileBoxOpen = false;
    // Runs while the box is still open. A release that waited for the box to be closed would leave
    // the flag false.
    m_boxes.BeforeAnswering([&] { releasedWhileBoxOpen = m_logind.WaitForInhibitorCount(0); });

    StartStalledUpdate();
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    EXPECT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_TRUE(releasedWhileBoxOpen);
    EXPECT_EQ(m_logind.InhibitCalls(), 1u);
}

TEST_F(TransferSleepInhibitTest, ReleasedWhenExitStopsTheTransfer) {
    StartStalledUpdate();
    ASSERT_TRUE(m_logind.WaitForInhibitorCount(1));
    // Set before the click, so that the question raised by leaving during a transfer is answered
    // with Yes.
    m_boxes.AnswerWith(CMessageBoxAnswerer::Answer::ClickYes);

    QTest::mouseClick(m_dlg.Item(IDC_EXIT), Qt::LeftButton);

    EXPECT_FALSE(m_dlg.isVisible());
    EXPECT_TRUE(m_logind.WaitForInhibitorCount(0));
}

TEST_F(TransferSleepInhibitTest, NotAskedForWhenThePortIsClosed) {
    LoadImage();
    m_dlg.ClosePort();

    QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    EXPECT_EQ(m_logind.InhibitCalls(), 0u);
}

TEST_F(TransferSleepInhibitTest, WithoutASystemBusTheTransferRunsAndNothingIsShown) {
    // Nothing listens at this path, so connecting to the system bus fails for the length of the
    // test.
    const CScopedVariable noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir.File("absent"));
    LoadImage();

    QTest::mouseClick(m_dlg.Item(IDC_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    EXPECT_EQ(m_printer.ReceivedCount(), 200u);
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
    EXPECT_EQ(m_logind.InhibitCalls(), 0u);
}

} // namespace
