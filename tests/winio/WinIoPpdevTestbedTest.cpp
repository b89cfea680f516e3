// The ppdev "winio.dll" against an emulated parallel port: the kernel's ppdev interface
// answered by a test printer on a umockdev test bed.

#include "CParportTestPrinter.h"
#include "CUmockdevTestbed.h"
#include "CWinIoLibrary.h"
#include "PollUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Latch = CParportTestPrinter::Latch;

constexpr uint16_t kData = 0x378;
constexpr uint16_t kStatus = 0x379;
constexpr uint16_t kControl = 0x37A;
// The two control values differ in bit 0, the strobe; bit 2 stays set in both.
constexpr uint32_t kStrobeOn = 0x05;
constexpr uint32_t kStrobeOff = 0x04;

// Every value once in the first 256 bytes, then shifted so a misplaced block shows.
std::vector<uint8_t> Pattern(std::size_t length) {
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Byte 255 is 255 and byte 256 is 257 cut to eight bits, which is 1 and not 0.
        bytes[i] = static_cast<uint8_t>(i + i / 256);
    }
    return bytes;
}

class WinIoPpdevTestbedTest : public ::testing::Test {
protected:
    ~WinIoPpdevTestbedTest() override {
        // The library outlives the test: its port must not stay claimed by this one.
        m_io.Shutdown();
    }

    CParportTestPrinter& AddPort(int number, unsigned long base) {
        const std::string name = "parport" + std::to_string(number);
        // For base 0x378 this writes "888\t1912\n": both numbers in decimal, the second 0x400
        // above the first.
        m_bed.WriteFile("/proc/sys/dev/parport/" + name + "/base-addr",
                        std::to_string(base) + "\t" + std::to_string(base + 0x400) + "\n");
        // The printers are held by pointer, so a returned reference stays valid when a later
        // AddPort makes the vector grow.
        return *m_printers.emplace_back(
            std::make_unique<CParportTestPrinter>(m_bed, "/dev/" + name));
    }

    bool IsReady() {
        uint32_t status = 0;
        // The mask keeps the busy, paper, select and error lines and ignores acknowledge. 0xD8 &
        // 0xB8 is 0x98, so the printer is ready; 0x58 gives 0x18, because the inverted busy bit
        // 0x80 is low. A failed read counts as not ready.
        return m_io.GetPort(kStatus, &status, 1) == 1 && (status & 0xB8) == 0x98;
    }

    // Spins without a time limit, so it needs a claimed port and a printer that becomes ready
    // again.
    void WaitReady() {
        while (!IsReady()) {
        }
    }

    // The handshake of the tool's driver, or with the strobe raised before the data.
    void Send(const std::vector<uint8_t>& bytes, bool dataFirst = true) {
        for (const uint8_t byte : bytes) {
            WaitReady();
            if (dataFirst) {
                // A failed ASSERT leaves Send but not the test that called it, which goes on to
                // its own checks.
                ASSERT_EQ(m_io.SetPort(kData, byte, 1), 1);
            }
            ASSERT_EQ(m_io.SetPort(kControl, kStrobeOn, 1), 1);
            // Here the byte reaches the lines while the strobe is already on, which is early
            // enough just for a printer that latches on release.
            if (!dataFirst) {
                ASSERT_EQ(m_io.SetPort(kData, byte, 1), 1);
            }
            ASSERT_EQ(m_io.SetPort(kControl, kStrobeOff, 1), 1);
        }
    }

    // A sleeping claim is granted some time after the holder lets go, so Initialize is repeated
    // until it succeeds or the time is up.
    bool InitializeWithin(std::chrono::milliseconds timeout) {
        return PollUntil([this] { return m_io.Initialize() != 0; }, timeout);
    }

    // Declared first and so destroyed last: the printers are built on it, and the library is
    // closed before either goes.
    CUmockdevTestbed m_bed;
    std::vector<std::unique_ptr<CParportTestPrinter>> m_printers;
    CWinIoLibrary m_io{WINIO_PPDEV_PATH};
};

class WinIoPpdevSizeTest : public WinIoPpdevTestbedTest,
                           public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WinIoPpdevSizeTest, PrinterReceivesEveryByteAndTheClaimEndsWithShutdown) {
    CParportTestPrinter& printer = AddPort(0, 0x378);
    // The short busy time makes WaitReady do real work between bytes.
    printer.SetBusyAfterByte(20us);
    const std::vector<uint8_t> bytes = Pattern(GetParam());
    ASSERT_EQ(m_io.Initialize(), 1);
    ASSERT_TRUE(printer.IsClaimed());

    Send(bytes);
    // Shutdown comes before the checks, because the claim must be gone by then while the received
    // bytes remain.
    m_io.Shutdown();

    EXPECT_EQ(printer.Received(), bytes);
    EXPECT_FALSE(printer.IsClaimed());
}

// Nothing, a single byte, and one byte more than 64 KiB.
INSTANTIATE_TEST_SUITE_P(Sizes, WinIoPpdevSizeTest, ::testing::Values(0, 1, 64 * 1024 + 1));

TEST_F(WinIoPpdevTestbedTest, RegistersReadBackRawValues) {
    AddPort(0, 0x378);
    ASSERT_EQ(m_io.Initialize(), 1);
    // The data register is eight bits wide, so 0x1A5 must read back as 0xA5.
    ASSERT_EQ(m_io.SetPort(kData, 0x1A5, 1), 1);
    ASSERT_EQ(m_io.SetPort(kControl, 0x05, 1), 1);

    uint32_t data = 0;
    uint32_t control = 0;
    uint32_t status = 0;
    EXPECT_EQ(m_io.GetPort(kData, &data, 1), 1);
    EXPECT_EQ(m_io.GetPort(kControl, &control, 1), 1);
    EXPECT_EQ(m_io.GetPort(kStatus, &status, 1), 1);
    EXPECT_EQ(data, 0xA5u);
    EXPECT_EQ(control, 0x05u);
    EXPECT_EQ(status, CParportTestPrinter::kReadyStatus);
}

struct OrderCase {
    const char* name;
    Latch latch;
    bool dataFirst;
    // Whether the received bytes equal those sent; their number must match in either case.
    bool delivered;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class WinIoPpdevOrderTest : public WinIoPpdevTestbedTest,
                            public ::testing::WithParamInterface<OrderCase> {};

// A printer may latch the data lines as the strobe goes on: only data written before the
// strobe reaches every printer.
TEST_P(WinIoPpdevOrderTest, DataBeforeStrobeReachesEveryPrinter) {
    CParportTestPrinter& printer = AddPort(0, 0x378);
    printer.SetLatch(GetParam().latch);
    const std::vector<uint8_t> bytes = Pattern(300);
    ASSERT_EQ(m_io.Initialize(), 1);

    Send(bytes, GetParam().dataFirst);

    // Compares the outcome of the comparison with the expected one, so the strobe-first case must
    // really corrupt the data on a printer that latches early.
    EXPECT_EQ(printer.Received() == bytes, GetParam().delivered);
    // Each strobe still latches something, so even the corrupted transfer has 300 bytes.
    EXPECT_EQ(printer.Received().size(), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, WinIoPpdevOrderTest,
    ::testing::Values(OrderCase{"LatchOnReleaseDataFirst", Latch::OnStrobeRelease, true, true},
                      OrderCase{"LatchOnSetDataFirst", Latch::OnStrobeSet, true, true},
                      OrderCase{"LatchOnReleaseStrobeFirst", Latch::OnStrobeRelease, false, true},
                      OrderCase{"LatchOnSetStrobeFirst", Latch::OnStrobeSet, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BaseCase {
    const char* name;
    std::vector<std::pair<int, unsigned long>> ports;
    // An index into ports and not a port number: in TwoCards, 1 means the second entry, which is
    // parport1.
    std::size_t served;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BaseCase& c, std::ostream* os) {
    *os << c.name;
}

class WinIoPpdevBaseTest : public WinIoPpdevTestbedTest,
                           public ::testing::WithParamInterface<BaseCase> {};

// The writes go to 0x378 to 0x37A even when the chosen port has another base, as with the card at
// 0xd010.
TEST_P(WinIoPpdevBaseTest, LegacyAddressesReachTheChosenPort) {
    for (const auto& [number, base] : GetParam().ports) {
        AddPort(number, base);
    }
    ASSERT_EQ(m_io.Initialize(), 1);

    Send({0x42});

    for (std::size_t i = 0; i < m_printers.size(); ++i) {
        // The printers were added in the order of the case, so the same index fits both lists.
        const bool served = i == GetParam().served;
        EXPECT_EQ(m_printers[i]->Received(),
                  served ? std::vector<uint8_t>{0x42} : std::vector<uint8_t>{})
            << "port " << GetParam().ports[i].first;
        // The ports that were not chosen must not be claimed either.
        EXPECT_EQ(m_printers[i]->IsClaimed(), served);
    }
}

// A port at 0x378 wins over a lower number, as in LegacyBesideACard. Without one the lowest number
// wins, and TwoCards lists parport2 first to show that the order of creation does not decide.
INSTANTIATE_TEST_SUITE_P(
    Bases, WinIoPpdevBaseTest,
    ::testing::Values(BaseCase{"Legacy", {{0, 0x378}}, 0}, BaseCase{"PcieCard", {{0, 0xd010}}, 0},
                      BaseCase{"LegacyBesideACard", {{0, 0xd010}, {1, 0x378}}, 1},
                      BaseCase{"TwoCards", {{2, 0xe010}, {1, 0xd010}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program (the kernel's own printer driver, say) holds the port: the claim sleeps.
TEST_F(WinIoPpdevTestbedTest, PortHeldElsewhereIsNotOpenUntilItsHolderLetsGo) {
    CParportTestPrinter& printer = AddPort(0, 0x378);
    printer.HoldElsewhere();

    EXPECT_EQ(m_io.Initialize(), 0);
    // Initialize can return before its claim has reached the kernel, so the test waits until
    // exactly one is asleep.
    ASSERT_TRUE(PollUntil([&] { return printer.SleepingClaims() == 1; }, 10s));
    EXPECT_EQ(m_io.Initialize(), 0);
    EXPECT_EQ(printer.SleepingClaims(), 1u) << "later calls wait for the same claim";
    // Preset to a nonzero value to show that a failed read stores 0.
    uint32_t status = 0xDEADBEEF;
    EXPECT_EQ(m_io.GetPort(kStatus, &status, 1), 0);
    EXPECT_EQ(status, 0u);

    printer.LetGo();

    // Asserted, because Send would spin forever on a port that is not open.
    ASSERT_TRUE(InitializeWithin(10s));
    EXPECT_TRUE(printer.IsClaimed());
    Send({0x17});
    EXPECT_EQ(printer.Received(), std::vector<uint8_t>{0x17});
}

TEST_F(WinIoPpdevTestbedTest, ClaimGivenUpByShutdownLetsGoOnceItIsGranted) {
    CParportTestPrinter& printer = AddPort(0, 0x378);
    printer.HoldElsewhere();
    ASSERT_EQ(m_io.Initialize(), 0);
    // Shutdown has to meet a claim that is already asleep, or the test would miss the case it is
    // for.
    ASSERT_TRUE(PollUntil([&] { return printer.SleepingClaims() == 1; }, 10s));

    m_io.Shutdown();
    printer.LetGo();

    // Both conditions are needed: a claim still asleep leaves the port unclaimed too, but would
    // take it later.
    EXPECT_TRUE(
        PollUntil([&] { return !printer.IsClaimed() && printer.SleepingClaims() == 0; }, 10s));
    // The abandoned claim must not stop a later Initialize from taking the port.
    EXPECT_TRUE(InitializeWithin(10s));
}

TEST_F(WinIoPpdevTestbedTest, NodeTheUserMayNotOpenIsNotOpen) {
    AddPort(0, 0x378);
    // A sysctl file opened for writing refuses even root with EACCES.
    m_bed.Link("/dev/parport0", "/proc/sys/kernel/version");

    EXPECT_EQ(m_io.Initialize(), 0);
    // Repeated to show that the refusal is not remembered as a claim in progress.
    EXPECT_EQ(m_io.Initialize(), 0);
}

TEST_F(WinIoPpdevTestbedTest, UnpluggedAdapterFailsEveryAccessWithENODEV) {
    CParportTestPrinter& printer = AddPort(0, 0x378);
    ASSERT_EQ(m_io.Initialize(), 1);
    Send({0x01, 0x02});

    printer.Unplug();

    uint32_t status = 0xDEADBEEF;
    // Cleared before each access, so an ENODEV left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(m_io.GetPort(kStatus, &status, 1), 0);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(status, 0u);
    errno = 0;
    EXPECT_EQ(m_io.SetPort(kData, 0x03, 1), 0);
    EXPECT_EQ(errno, ENODEV);
    // The byte 0x03 written after the unplugging must not have arrived.
    EXPECT_EQ(printer.Received(), (std::vector<uint8_t>{0x01, 0x02}));
}

} // namespace
