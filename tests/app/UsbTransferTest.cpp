#include "CDialogFixture.h"
#include "CTestUpdateDlg.h"
#include "app/COpenFileDialog.h"

#include <QIcon>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <numeric>

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 10'000;

std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t{7});
    return bytes;
}

// The window with one printer on the simulated USB bus, used through its own controls.
class UsbTransferTest : public CDialogFixture {
protected:
    UsbTransferTest() : m_printerOnUsb(m_usbBus.AddDevice("usb#vid_04b8&pid_0005#lp0")) {}

    void Click(int id) { QTest::mouseClick(m_dlg.Item(id), Qt::LeftButton); }
    void Tick() { m_dlg.Tick(); }

    void StartOnUsb() {
        m_dlg.Start();
        Click(IDC_USB);
        ASSERT_TRUE(m_dlg.m_bPortOpen);
    }

    void Load(const std::vector<uint8_t>& image) {
        COpenFileDialog::AnswerNext(QString::fromStdString(m_dir.Write("image.mot", image)));
        Click(IDC_LOAD);
    }

    // Starts an update on USB whose writes wait until the test completes them.
    void StartHeldUpdate(const std::vector<uint8_t>& image) {
        ASSERT_NO_FATAL_FAILURE(StartOnUsb());
        Load(image);
        m_usbBus.SetCompletionDelay(m_printerOnUsb, std::nullopt);
        Click(IDC_UPDATE);
    }

    bool WaitForWrites(size_t count) const {
        return QTest::qWaitFor([&] { return m_usbBus.WriteSizes(m_printerOnUsb).size() == count; },
                               kWaitMs);
    }

    bool TickUntil(const std::function<bool()>& done) { return m_dlg.TickUntil(done); }
    bool LampsShow(const std::string& lamps) {
        return TickUntil([&] { return Lamps() == lamps; });
    }

    // The port was closed; once the printer answers again, the next tick opens it anew.
    void ExpectClosedThenFoundAgain() {
        EXPECT_FALSE(m_dlg.m_bPortOpen);
        EXPECT_FALSE(m_usbBus.IsOpen(m_printerOnUsb));
        m_usbBus.SetStatus(m_printerOnUsb, 0x98);
        Tick();
        EXPECT_TRUE(m_dlg.m_bPortOpen);
    }

    // What each tick hands to the progress bar.
    int Shown() { return m_dlg.GetTransferPercent(); }

    std::string Lamps() const {
        static const QImage green = QIcon(":/icons/133.png").pixmap(32, 32).toImage();
        std::string lamps;
        for (int id : {IDC_LAMP_ONLINE, IDC_LAMP_BUSY, IDC_LAMP_PAPER_END, IDC_LAMP_ERROR}) {
            const QImage shown = qobject_cast<QLabel*>(m_dlg.Item(id))->pixmap().toImage();
            lamps += shown == green ? 'G' : 'R';
        }
        return lamps;
    }

    const size_t m_printerOnUsb;
    CTestUpdateDlg m_dlg;
};

TEST_F(UsbTransferTest, AClickOnUsbOpensThePrinterAndTheLampsFollowIt) {
    m_usbBus.SetStatus(m_printerOnUsb, 0x98);
    m_dlg.Start();

    Click(IDC_USB);

    EXPECT_TRUE(qobject_cast<QRadioButton*>(m_dlg.Item(IDC_USB))->isChecked());
    EXPECT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_TRUE(m_usbBus.IsOpen(m_printerOnUsb));
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
    EXPECT_TRUE(LampsShow("GGGG"));

    m_usbBus.SetStatus(m_printerOnUsb, 0x18);
    EXPECT_TRUE(LampsShow("GRGG"));

    Click(IDC_PARALLEL);
    EXPECT_FALSE(m_usbBus.IsOpen(m_printerOnUsb));
}

// Each write waits until the test completes it, so that a tick can show the percentage
// that the chunks before it reached.
TEST_F(UsbTransferTest, UpdateSendsTheFileWhileTheBarShowsEachChunk) {
    const std::vector<uint8_t> image = Counting(130);

    ASSERT_NO_FATAL_FAILURE(StartHeldUpdate(image));

    EXPECT_FALSE(m_dlg.Item(IDC_PARALLEL)->isEnabled());
    EXPECT_TRUE(m_dlg.Item(IDC_USB)->isEnabled());
    std::vector<int> shown;
    for (size_t chunk = 1; chunk <= 3; ++chunk) {
        ASSERT_TRUE(WaitForWrites(chunk));
        Tick();
        shown.push_back(Shown());
        m_usbBus.CompleteTransfer(m_printerOnUsb);
    }
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    Tick();
    shown.push_back(Shown());

    EXPECT_EQ(shown, (std::vector<int>{0, 49, 98, 100}));
    EXPECT_EQ(m_usbBus.Received(m_printerOnUsb), image);
    EXPECT_TRUE(m_dlg.Item(IDC_PARALLEL)->isEnabled());
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join("\n").toStdString();
}

// The window's update goes through the same write as the command line: a pause of the whole
// program (SIGSTOP, the freezer) that ends a write while the lamps keep asking for the status
// is no failure, and no box is shown.
TEST_F(UsbTransferTest, APauseDuringTheUpdateIsNoFailure) {
    const std::vector<uint8_t> image = Counting(300);
    ASSERT_NO_FATAL_FAILURE(StartOnUsb());
    Load(image);
    m_usbBus.SetCompletionDelay(m_printerOnUsb, 5ms);
    m_usbBus.PauseWrite(m_printerOnUsb, 2, CSimulatedUsbBus::Pause::WhileRunning);
    m_usbBus.PauseWrite(m_printerOnUsb, 4, CSimulatedUsbBus::Pause::AfterCompletion);

    Click(IDC_UPDATE);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    EXPECT_EQ(m_usbBus.Received(m_printerOnUsb), image);
    EXPECT_EQ(m_dlg.Usb().GetBytesSent(), 300u);
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join("\n").toStdString();
}

TEST_F(UsbTransferTest, UnpluggedDuringTheUpdateIsReportedAndFoundAgainWhenBack) {
    ASSERT_NO_FATAL_FAILURE(StartOnUsb());
    Load(Counting(1000));
    m_usbBus.SetTransferHook([&](size_t transfers) {
        if (transfers == 3) {
            m_usbBus.Unplug(m_printerOnUsb);
        }
    });

    Click(IDC_UPDATE);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    // The transfer under way fails as the printer leaves: usblp reports EIO.
    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(m_boxes.Texts().front(),
              QStringLiteral("Failed with error %1: 输入/输出错误").arg(EIO));
    EXPECT_EQ(m_dlg.Usb().GetProgress(), 12);
    Tick();
    EXPECT_FALSE(m_dlg.m_bPortOpen);
    m_usbBus.PlugIn(m_printerOnUsb);
    Tick();
    EXPECT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_TRUE(m_usbBus.IsOpen(m_printerOnUsb));
    EXPECT_EQ(m_usbBus.StaleHandleUses(), 0u);
}

// The status fails twice while a send runs: the device stays open under the send, which
// goes on undisturbed; the port closes once the send has ended, and opens again.
TEST_F(UsbTransferTest, TheStatusPollNeverClosesTheDeviceUnderARunningSend) {
    const std::vector<uint8_t> image = Counting(130);
    ASSERT_NO_FATAL_FAILURE(StartHeldUpdate(image));
    ASSERT_TRUE(WaitForWrites(1));
    m_usbBus.SetStatus(m_printerOnUsb, std::nullopt);

    ASSERT_TRUE(TickUntil([&] { return m_dlg.m_bStatusLost; }));

    EXPECT_TRUE(m_dlg.m_bPortOpen);
    EXPECT_TRUE(m_usbBus.IsOpen(m_printerOnUsb));
    m_usbBus.SetCompletionDelay(m_printerOnUsb, 0us);
    m_usbBus.CompleteTransfer(m_printerOnUsb);
    const size_t discoveries = m_usbBus.Discoveries();
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    EXPECT_EQ(m_usbBus.Received(m_printerOnUsb), image);
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join("\n").toStdString();

    // The timer's own ticks may have closed and opened it already.
    m_usbBus.SetStatus(m_printerOnUsb, 0x98);
    EXPECT_TRUE(TickUntil([&] {
        return m_usbBus.Discoveries() > discoveries && m_dlg.m_bPortOpen &&
               m_usbBus.IsOpen(m_printerOnUsb);
    }));
    EXPECT_EQ(m_usbBus.StaleHandleUses(), 0u);
}

TEST_F(UsbTransferTest, StatusFailingTwiceWithoutASendClosesThePortForANewDiscovery) {
    ASSERT_NO_FATAL_FAILURE(StartOnUsb());
    m_usbBus.SetStatus(m_printerOnUsb, std::nullopt);
    const size_t discoveries = m_usbBus.Discoveries();

    ASSERT_TRUE(TickUntil([&] { return !m_dlg.m_bPortOpen; }));

    ExpectClosedThenFoundAgain();
    EXPECT_GT(m_usbBus.Discoveries(), discoveries);
}

// A send waiting for a write that never completes is stopped by the exit: the window ends
// instead of waiting for the printer.
TEST_F(UsbTransferTest, ExitDuringASendStopsItAndEnds) {
    m_dlg.Usb().SetStallTimeout(1h);
    ASSERT_NO_FATAL_FAILURE(StartHeldUpdate(Counting(1000)));
    ASSERT_TRUE(WaitForWrites(1));
    m_boxes.AnswerWith(CMessageBoxAnswerer::Answer::ClickYes);

    Click(IDC_EXIT);

    EXPECT_EQ(m_boxes.Questions(), 1);
    EXPECT_FALSE(m_dlg.isVisible());
    EXPECT_FALSE(m_dlg.m_worker.joinable());
}

// The status request waits, as usblp's does on a printer that ignores it: the ticks keep
// coming while it waits, and the lamps follow once the printer answers.
TEST_F(UsbTransferTest, APrinterThatDoesNotAnswerItsStatusNeverHoldsUpTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartOnUsb());
    m_usbBus.SetStatus(m_printerOnUsb, 0x18);
    m_usbBus.HoldStatus(m_printerOnUsb, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_usbBus.StatusRequestsWaiting(m_printerOnUsb) == 1; },
                                kWaitMs));
    const int ticksBefore = m_dlg.Ticks();

    const bool ticking = QTest::qWaitFor([&] { return m_dlg.Ticks() >= ticksBefore + 3; }, kWaitMs);

    EXPECT_TRUE(ticking);
    EXPECT_EQ(m_usbBus.StatusRequestsWaiting(m_printerOnUsb), 1u) << "the request was answered";
    EXPECT_TRUE(m_dlg.m_bPortOpen);
    m_usbBus.HoldStatus(m_printerOnUsb, false);
    EXPECT_TRUE(LampsShow("GRGG"));
    EXPECT_TRUE(m_dlg.m_bPortOpen);
}

// A transfer that fails once mid-update: the box says so, the bar keeps what the printer
// took, and the port is closed and found again.
TEST_F(UsbTransferTest, ATransferThatFailsIsReportedWithWhatWasTaken) {
    ASSERT_NO_FATAL_FAILURE(StartOnUsb());
    Load(Counting(130));
    m_usbBus.FailTransfer(m_printerOnUsb, 2);
    const size_t discoveries = m_usbBus.Discoveries();

    Click(IDC_UPDATE);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(m_boxes.Texts().front(),
              QStringLiteral("Failed with error %1: 输入/输出错误").arg(EIO));
    EXPECT_EQ(m_dlg.Usb().GetProgress(), 49);
    EXPECT_EQ(m_usbBus.Received(m_printerOnUsb).size(), 64u);
    EXPECT_TRUE(TickUntil([&] { return m_dlg.m_bPortOpen && m_usbBus.IsOpen(m_printerOnUsb); }));
    // Found anew; the window also looks at the printers present while its port is open.
    EXPECT_GT(m_usbBus.Discoveries(), discoveries);
}

// The first update stalls; its transfer would still complete later. Update again: only the
// new image reaches the printer, since the stalled send's device was closed.
TEST_F(UsbTransferTest, AnUpdateAfterAStalledOneDeliversNoOldChunkFirst) {
    ASSERT_NO_FATAL_FAILURE(StartOnUsb());
    const std::vector<uint8_t> image = Counting(200);
    Load(image);
    m_dlg.Usb().SetStallTimeout(200ms);
    m_usbBus.SetCompletionDelay(m_printerOnUsb, 700ms);
    Click(IDC_UPDATE);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());
    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(m_boxes.Texts().front(),
              QStringLiteral("Failed with error %1: 连接超时").arg(ETIMEDOUT));

    m_usbBus.SetCompletionDelay(m_printerOnUsb, 0us);
    m_dlg.Usb().SetStallTimeout(30s);
    ASSERT_TRUE(TickUntil([&] { return m_dlg.m_bPortOpen.load(); }));
    Click(IDC_UPDATE);
    ASSERT_TRUE(m_dlg.WaitForTransferEnd());

    EXPECT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_EQ(m_usbBus.Received(m_printerOnUsb), image);
}

} // namespace
