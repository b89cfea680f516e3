// The status read off the caller's thread, over the simulated USB bus: an answer, a failed
// read asked once more after a second, a lost status, and a read the bus keeps waiting.

#include "engine/CStatusWatch.h"
#include "CEngineFixture.h"
#include "PollUntil.h"

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Answer = CStatusWatch::Answer;

class CStatusWatchTest : public CEngineFixture {
protected:
    CStatusWatchTest() : m_printerOnUsb(m_usbBus.AddDevice("usb#vid_04b8&pid_0005#lp0")) {
        m_link->Choose(InterfaceKind::Usb);
        EXPECT_TRUE(m_link->OpenWaiting());
    }

    // Asks, then waits for an answer other than None.
    Answer AskAndWait(uint8_t& status) {
        m_watch.Request();
        Answer answer = Answer::None;
        EXPECT_TRUE(
            PollUntil([&] { return (answer = m_watch.Take(status)) != Answer::None; }, 10s));
        return answer;
    }

    size_t m_printerOnUsb;
    std::shared_ptr<CPrinterLink> m_link = std::make_shared<CPrinterLink>();
    CStatusWatch m_watch{m_link};
};

TEST_F(CStatusWatchTest, AnswerComesOffTheCallersThread) {
    m_usbBus.SetStatus(m_printerOnUsb, 0x90);
    uint8_t status = 0;

    EXPECT_EQ(AskAndWait(status), Answer::Status);
    EXPECT_EQ(status, 0x90);
    EXPECT_EQ(m_watch.Take(status), Answer::None);
}

TEST_F(CStatusWatchTest, FailedReadIsAskedOnceMoreAfterASecond) {
    m_usbBus.SetStatus(m_printerOnUsb, std::nullopt);
    const auto asked = std::chrono::steady_clock::now();
    m_watch.Request();
    std::this_thread::sleep_for(300ms);
    m_usbBus.SetStatus(m_printerOnUsb, 0x88);
    uint8_t status = 0;

    EXPECT_TRUE(PollUntil([&] { return m_watch.Take(status) == Answer::Status; }, 10s));
    EXPECT_EQ(status, 0x88);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, CStatusWatch::kRetryDelay);
}

TEST_F(CStatusWatchTest, SecondFailureLosesTheStatusUntilForgotten) {
    m_usbBus.SetStatus(m_printerOnUsb, std::nullopt);
    uint8_t status = 0;
    ASSERT_EQ(AskAndWait(status), Answer::Lost);

    m_usbBus.SetStatus(m_printerOnUsb, 0x98);
    m_watch.Request();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(m_watch.Take(status), Answer::None);

    m_watch.Forget();
    EXPECT_EQ(AskAndWait(status), Answer::Status);
    EXPECT_EQ(status, 0x98);
}

// A read under way when the port closes reports nothing of the printer it was asked of.
TEST_F(CStatusWatchTest, ForgetDropsTheAnswerOfAReadUnderWay) {
    m_usbBus.HoldStatus(m_printerOnUsb, true);
    m_watch.Request();
    ASSERT_TRUE(
        PollUntil([&] { return m_usbBus.StatusRequestsWaiting(m_printerOnUsb) == 1; }, 10s));

    m_watch.Forget();
    m_usbBus.HoldStatus(m_printerOnUsb, false);
    ASSERT_TRUE(
        PollUntil([&] { return m_usbBus.StatusRequestsWaiting(m_printerOnUsb) == 0; }, 10s));
    std::this_thread::sleep_for(100ms);

    uint8_t status = 0;
    EXPECT_EQ(m_watch.Take(status), Answer::None);
}

// The end of a watch does not wait out a printer that does not answer: its read goes on alone,
// and the link it reads is kept to the process's end, never torn down by the read's thread.
TEST_F(CStatusWatchTest, EndWhileTheBusHoldsAReadDoesNotWaitForIt) {
    m_usbBus.HoldStatus(m_printerOnUsb, true);
    auto watch = std::make_unique<CStatusWatch>(m_link);
    watch->Request();
    ASSERT_TRUE(
        PollUntil([&] { return m_usbBus.StatusRequestsWaiting(m_printerOnUsb) == 1; }, 10s));
    const long owners = m_link.use_count();

    watch.reset();

    EXPECT_EQ(m_usbBus.StatusRequestsWaiting(m_printerOnUsb), 1u);
    EXPECT_EQ(m_link.use_count(), owners - 1);
    m_usbBus.HoldStatus(m_printerOnUsb, false);
    ASSERT_TRUE(
        PollUntil([&] { return m_usbBus.StatusRequestsWaiting(m_printerOnUsb) == 0; }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_link.use_count(), owners - 1);
}

// The window closes the USB port and opens the parallel one while a USB read may still be
// under way: that read stays with the USB printer, and the end of the watch does not wait for
// it because the parallel port would answer at once.
TEST_F(CStatusWatchTest, AReadUnderWayStaysWithItsInterfaceWhenAnotherIsChosen) {
    m_usbBus.HoldStatus(m_printerOnUsb, true);
    auto watch = std::make_unique<CStatusWatch>(m_link);
    watch->Request();
    ASSERT_TRUE(
        PollUntil([&] { return m_usbBus.StatusRequestsWaiting(m_printerOnUsb) == 1; }, 10s));
    watch->Forget();
    m_link->Choose(InterfaceKind::Parallel);
    ASSERT_TRUE(m_link->OpenWaiting());
    // Lets the read go should the end wait for it, so that a fault fails instead of hanging.
    std::thread letGo([this] {
        std::this_thread::sleep_for(2s);
        m_usbBus.HoldStatus(m_printerOnUsb, false);
    });

    watch.reset();

    EXPECT_EQ(m_usbBus.StatusRequestsWaiting(m_printerOnUsb), 1u) << "the end waited for the read";
    letGo.join();
}

} // namespace
