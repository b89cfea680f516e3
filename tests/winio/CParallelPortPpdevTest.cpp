// The tool's parallel driver over the ppdev "winio.dll" and an emulated port.

#include "CParportTestPrinter.h"
#include "CTempDir.h"
#include "CUmockdevTestbed.h"
#include "PollUntil.h"
#include "platform/CLastError.h"
#include "platform/CPlatformPaths.h"
#include "ports/CParallelPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The factor 7 is odd, so the first 256 bytes are all different, and i / 256 moves each later
// block on by one: byte 0 is 0, while byte 256 is 1793 cut to eight bits, which is 1. A lost or
// swapped block therefore shows in a comparison.
std::vector<uint8_t> Pattern(std::size_t length) {
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    }
    return bytes;
}

// The ppdev library as the installed one, and one port at 0x378.
class CParallelPortPpdevTest : public testing::Test {
protected:
    // The link, the overrides and the base address must be in place before OpenPort runs. 888 is
    // 0x378 in decimal, the base that the tests then set on the port.
    CParallelPortPpdevTest() {
        std::filesystem::create_symlink(WINIO_PPDEV_PATH, m_dir.File("winio.dll"));
        CPlatformPaths::OverrideSystemDirectory(m_dir.Path().string());
        CPlatformPaths::OverrideExecutablePath(m_dir.File("update"));
        m_bed.WriteFile("/proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
    }
    // The port goes first, while the overrides and the emulated device still exist. Both overrides
    // are set through static calls, so they are cleared here to keep them from reaching the next
    // test.
    ~CParallelPortPpdevTest() override {
        m_port.reset();
        CPlatformPaths::OverrideSystemDirectory(std::nullopt);
        CPlatformPaths::OverrideExecutablePath(std::nullopt);
    }

    CParallelPort& OpenPort() {
        m_port.emplace();
        // EXPECT is used because a function that returns a value cannot use ASSERT.
        EXPECT_NE(m_port->Open(), 0);
        m_port->SetBaseAddress(0x378);
        return *m_port;
    }

    CTempDir m_dir;
    // Must stay above m_printer, which is built from it.
    CUmockdevTestbed m_bed;
    CParportTestPrinter m_printer{m_bed, "/dev/parport0"};
    std::optional<CParallelPort> m_port;
};

class CParallelPortPpdevSizeTest : public CParallelPortPpdevTest,
                                   public testing::WithParamInterface<std::size_t> {};

TEST_P(CParallelPortPpdevSizeTest, SendDeliversEveryByte) {
    m_printer.SetBusyAfterByte(20us);
    const std::vector<uint8_t> bytes = Pattern(GetParam());
    CParallelPort& port = OpenPort();

    EXPECT_EQ(port.Send(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);

    EXPECT_EQ(m_printer.Received(), bytes);
    // An empty send has no bytes to count, so progress stays at 0 although Send reports success.
    EXPECT_EQ(port.GetProgress(), bytes.empty() ? 0 : 100);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CParallelPortPpdevSizeTest, testing::Values(0, 1, 64 * 1024 + 1));

TEST_F(CParallelPortPpdevTest, DataIsOnTheLinesBeforeTheStrobe) {
    // With this latch, a byte written after the strobe would arrive too late and the comparison
    // would fail.
    m_printer.SetLatch(CParportTestPrinter::Latch::OnStrobeSet);
    const std::vector<uint8_t> bytes = Pattern(300);
    CParallelPort& port = OpenPort();

    EXPECT_EQ(port.Send(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);

    EXPECT_EQ(m_printer.Received(), bytes);
}

TEST_F(CParallelPortPpdevTest, UnpluggedAdapterEndsTheSendWithENODEV) {
    const std::vector<uint8_t> bytes = Pattern(1 << 20);
    CParallelPort& port = OpenPort();
    // Starts as neither 0 nor 1, the two results these tests see from Send.
    int32_t result = -1;
    int error = 0;
    std::thread sender([&] {
        result = port.Send(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // Read on the sending thread straight after Send, before another call there can replace
        // it.
        error = CLastError::Get();
    });
    // Waits until the transfer is under way, so the unplugging lands in the middle of the 1 MiB.
    PollUntil([&] { return m_printer.Received().size() >= 10; }, 60s);

    m_printer.Unplug();
    sender.join();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, ENODEV);
    EXPECT_LT(m_printer.Received().size(), bytes.size());
}

TEST_F(CParallelPortPpdevTest, PortHeldElsewhereOpensOnceItIsFree) {
    m_printer.HoldElsewhere();
    CParallelPort port;
    EXPECT_EQ(port.Open(), 0);
    // The second attempt checks that a failed Open can be repeated on the same object.
    EXPECT_EQ(port.Open(), 0);

    m_printer.LetGo();

    EXPECT_TRUE(PollUntil([&] { return port.Open() != 0; }, 10s));
    port.SetBaseAddress(0x378);
    const uint8_t byte = 0x99;
    EXPECT_EQ(port.Send(&byte, 1), 1);
    EXPECT_EQ(m_printer.Received(), std::vector<uint8_t>{0x99});
}

} // namespace
