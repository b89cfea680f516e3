// The link to the printer: the device chosen for each interface, and the wait for a parallel
// port another program holds, with the real ppdev library on a port the test bed emulates.

// glib's headers first, as everywhere the test bed is used.
#include "CParportTestPrinter.h"
#include "CUmockdevTestbed.h"

#include "CEngineFixture.h"
#include "PollUntil.h"
#include "engine/CPrinterLink.h"
#include "platform/CLastError.h"
#include "platform/CPlatformPaths.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using OpenResult = CPrinterLink::OpenResult;

class CPrinterLinkTest : public CEngineFixture {};

// A device the machine lacks is no printer, named in the target; nothing opens.
TEST_F(CPrinterLinkTest, NamedDeviceTheMachineLacksIsNoPrinter) {
    for (const auto& [kind, device] : {std::pair{InterfaceKind::Parallel, "/dev/parport7"},
                                       std::pair{InterfaceKind::Usb, "/dev/usb/lp5"}}) {
        CPrinterLink link;
        EXPECT_FALSE(link.Choose(kind, device));
        EXPECT_EQ(CLastError::Get(), ENODEV);
        EXPECT_EQ(link.Open(), OpenResult::Failed);
        EXPECT_EQ(CLastError::Get(), ENODEV);
        EXPECT_FALSE(link.IsOpen());
        EXPECT_EQ(link.Target(), device);
    }
}

TEST_F(CPrinterLinkTest, EachInterfaceNamesWhereASendGoes) {
    CPrinterLink link;
    EXPECT_TRUE(link.Choose(InterfaceKind::Usb));
    EXPECT_EQ(link.Target(), "USB: no printer found");
    const size_t printer = m_usbBus.AddDevice("usb#vid_04b8&pid_0202#lp3");
    m_usbBus.SetDeviceId(printer, "MFG:Kelnor;MDL:K-200;");
    ASSERT_TRUE(link.OpenWaiting());
    EXPECT_EQ(link.Target(), "Kelnor K-200, USB 04b8:0202, lp3 (/dev/usb/lp3)");
    EXPECT_EQ(link.Kind(), InterfaceKind::Usb);

    EXPECT_TRUE(link.Choose(InterfaceKind::Serial));
    EXPECT_FALSE(m_usbBus.IsOpen(printer));
    EXPECT_EQ(link.Open(), OpenResult::Failed);
    EXPECT_EQ(link.Target(), "Serial: no driver, nothing can be sent");
}

// The program's way to a port another program holds, the same for the window and the
// command line: it is asked again while its claim may come, and counts as held after
// CParallelPort::kHeldPortWait.
class HeldParallelPortTest : public CPrinterLinkTest {
protected:
    HeldParallelPortTest() {
        m_bed.WriteFile("/proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
        CPlatformPaths::OverrideSystemDirectory(
            std::filesystem::path(WINIO_PPDEV_PATH).parent_path().string());
        CPlatformPaths::OverrideParportFolder(std::nullopt);
        m_port.HoldElsewhere();
        m_link = std::make_unique<CPrinterLink>();
        m_link->Choose(InterfaceKind::Parallel);
    }

    CUmockdevTestbed m_bed;
    CParportTestPrinter m_port{m_bed, "/dev/parport0"};
    std::unique_ptr<CPrinterLink> m_link;
};

TEST_F(HeldParallelPortTest, PortHeldPastTheWaitCountsAsHeld) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(m_link->Open(), OpenResult::Waiting);

    EXPECT_FALSE(m_link->OpenWaiting());

    EXPECT_EQ(CLastError::Get(), EBUSY);
    EXPECT_GE(std::chrono::steady_clock::now() - started, CParallelPort::kHeldPortWait);
    // The next attempt starts the wait anew.
    EXPECT_EQ(m_link->Open(), OpenResult::Waiting);
}

TEST_F(HeldParallelPortTest, PortLetGoWithinTheWaitOpens) {
    EXPECT_EQ(m_link->Open(), OpenResult::Waiting);
    std::thread letGo([this] {
        std::this_thread::sleep_for(300ms);
        m_port.LetGo();
    });

    EXPECT_TRUE(m_link->OpenWaiting());
    letGo.join();

    EXPECT_TRUE(m_link->IsOpen());
    EXPECT_EQ(m_link->Target(), "Parallel port /dev/parport0, I/O base 0x378");
    const uint8_t byte = 0x5A;
    EXPECT_EQ(m_link->Send(&byte, 1), 1);
    EXPECT_EQ(m_port.Received(), std::vector<uint8_t>{0x5A});
}

// A claim still waiting is given up when the port is closed, so the program never ends up
// holding a port it no longer uses.
TEST_F(HeldParallelPortTest, CloseGivesUpAClaimStillWaiting) {
    EXPECT_EQ(m_link->Open(), OpenResult::Waiting);
    ASSERT_TRUE(PollUntil([&] { return m_port.SleepingClaims() == 1; }, 10s));

    m_link->Close();
    m_port.LetGo();

    EXPECT_TRUE(PollUntil([&] { return m_port.SleepingClaims() == 0; }, 10s));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(m_port.IsClaimed());
}

} // namespace
