#include "ports/CUsbPort.h"
#include "CSimulatedUsbBus.h"
#include "platform/CLastError.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string PathWithIds(unsigned vendorId, unsigned productId, int number) {
    char path[64];
    std::snprintf(path, sizeof path, "usb#vid_%04x&pid_%04x#lp%d", vendorId, productId, number);
    return path;
}

// A path with the ids of one entry of the table, whatever the entries hold.
std::string PreferredPath(size_t entry, int number) {
    const CUsbPort::DeviceIds& ids = CUsbPort::PreferredDeviceIds.at(entry);
    return PathWithIds(ids.wVendorId, ids.wProductId, number);
}

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(static_cast<unsigned>(size));
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<uint8_t>(random()); });
    return bytes;
}

class CUsbPortTest : public testing::Test {
protected:
    // A path whose ids stand nowhere in the table.
    static std::string OtherPath(int number) {
        std::string path = PathWithIds(0x04B8, 0x0100 + static_cast<unsigned>(number), number);
        EXPECT_FALSE(CUsbPort::IsPreferredDevice(path)) << path;
        return path;
    }

    // Opens the port on one simulated printer.
    size_t OpenOnePrinter() {
        const size_t device = m_bus.AddDevice(OtherPath(0));
        EXPECT_EQ(m_port.Open(), 1);
        return device;
    }

    // The sim outlives the port, which closes its device through it.
    CSimulatedUsbBus m_bus;
    CUsbPort m_port{&GUID_DEVINTERFACE_USBPRINT};
};

// --- Which device discovery opens -----------------------------------------------------

struct DiscoveryCase {
    const char* name;
    std::vector<std::string> paths;
    std::vector<size_t> held;
    int expectedOpen; // index into paths, -1 for none
    int error = 0;    // why none, when none
};

void PrintTo(const DiscoveryCase& c, std::ostream* out) {
    *out << c.name;
}

class DiscoveryTest : public CUsbPortTest, public testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, OpensTheExpectedDevice) {
    const DiscoveryCase& c = GetParam();
    for (const std::string& path : c.paths) {
        m_bus.AddDevice(path);
    }
    for (const size_t device : c.held) {
        m_bus.SetHeldElsewhere(device, true);
    }

    EXPECT_EQ(m_port.Open(), c.expectedOpen >= 0 ? 1 : 0);
    if (c.error) {
        EXPECT_EQ(CLastError::Get(), c.error);
    }
    EXPECT_EQ(m_port.GetDevicePath(),
              c.expectedOpen >= 0 ? c.paths.at(static_cast<size_t>(c.expectedOpen)) : "");

    for (size_t device = 0; device < c.paths.size(); ++device) {
        EXPECT_EQ(m_bus.IsOpen(device), static_cast<int>(device) == c.expectedOpen)
            << "device " << device;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CUsbPort, DiscoveryTest,
    testing::Values(
        DiscoveryCase{"TwoPreferredTheFirst", {PreferredPath(0, 0), PreferredPath(1, 1)}, {}, 0},
        DiscoveryCase{
            "FirstPreferredHeldTheNext", {PreferredPath(0, 0), PreferredPath(1, 1)}, {0}, 1},
        // Which of several printers is meant cannot be known: none is taken.
        DiscoveryCase{"ThreeOthersNone",
                      {PathWithIds(0x04B8, 0x0101, 0), PathWithIds(0x04B8, 0x0102, 1),
                       PathWithIds(0x04B8, 0x0103, 2)},
                      {},
                      -1,
                      ENOTUNIQ},
        DiscoveryCase{"TheOnlyOtherIsTaken", {PathWithIds(0x04B8, 0x0101, 0)}, {}, 0},
        DiscoveryCase{
            "PreferredBeforeOthersWhereverListed",
            {PathWithIds(0x04B8, 0x0101, 0), PreferredPath(0, 1), PathWithIds(0x04B8, 0x0102, 2)},
            {},
            1},
        DiscoveryCase{"HeldPreferredBesideAnotherNone",
                      {PathWithIds(0x04B8, 0x0101, 0), PreferredPath(0, 1)},
                      {1},
                      -1,
                      ENOTUNIQ},
        DiscoveryCase{"HeldFallbackNone", {PathWithIds(0x04B8, 0x0101, 0)}, {0}, -1, EBUSY},
        DiscoveryCase{"FewerThanThreeTokensStillFallback", {"usb#lp0"}, {}, 0},
        DiscoveryCase{"NoDevice", {}, {}, -1, ENODEV}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

TEST_F(CUsbPortTest, WithoutAClassNothingIsDiscovered) {
    m_bus.AddDevice(OtherPath(0));
    CUsbPort port(nullptr);

    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(m_bus.Discoveries(), 0u);

    port.SetInterfaceGuid(&GUID_DEVINTERFACE_USBPRINT);
    EXPECT_EQ(port.Open(), 1);
}

TEST_F(CUsbPortTest, ClassOtherThanPrintersFindsNoDevice) {
    m_bus.AddDevice(OtherPath(0));
    const GUID otherClass{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    CUsbPort port(&otherClass);

    EXPECT_EQ(port.Open(), 0);
}

TEST_F(CUsbPortTest, OpenOnAnOpenPortAnswersAtOnce) {
    OpenOnePrinter();
    const size_t discoveries = m_bus.Discoveries();

    EXPECT_EQ(m_port.Open(), 1);
    EXPECT_EQ(m_bus.Discoveries(), discoveries);
}

TEST_F(CUsbPortTest, CloseReleasesTheDeviceOnceAndOpenDiscoversAnew) {
    const size_t device = OpenOnePrinter();

    m_port.Close();
    m_port.Close();

    EXPECT_EQ(m_port.GetDevicePath(), "");
    EXPECT_FALSE(m_bus.IsOpen(device));
    EXPECT_EQ(m_bus.StaleHandleUses(), 0u);
    const size_t discoveries = m_bus.Discoveries();
    EXPECT_EQ(m_port.Open(), 1);
    EXPECT_EQ(m_bus.Discoveries(), discoveries + 1);
}

TEST_F(CUsbPortTest, DestructionClosesTheDevice) {
    const size_t device = m_bus.AddDevice(OtherPath(0));
    {
        CUsbPort port(&GUID_DEVINTERFACE_USBPRINT);
        ASSERT_EQ(port.Open(), 1);
        EXPECT_TRUE(m_bus.IsOpen(device));
    }
    EXPECT_FALSE(m_bus.IsOpen(device));
}

// --- The id match -----------------------------------------------------------------------

struct IdCase {
    const char* path;
    bool preferred;
};

void PrintTo(const IdCase& c, std::ostream* out) {
    *out << '"' << c.path << '"';
}

class IdMatchTest : public testing::TestWithParam<IdCase> {};

constexpr CUsbPort::DeviceIds kModels[] = {{0x0005, 0x04B8}, {0x0000, 0x1234}};

TEST_P(IdMatchTest, MatchesTheTable) {
    EXPECT_EQ(CUsbPort::HasIdsIn(GetParam().path, kModels), GetParam().preferred)
        << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    CUsbPort, IdMatchTest,
    testing::Values(IdCase{"usb#vid_04b8&pid_0005#lp0", true},
                    IdCase{"USB#VID_04B8&PID_0005#LP0", true},  // case
                    IdCase{"usb#vid_04B8&pid_0005#lp0", true},  // mixed case
                    IdCase{"usb#vid_0005&pid_04b8#lp0", false}, // vendor and product swapped
                    IdCase{"usb#vid_04b8&pid_0006#lp0", false},
                    IdCase{"usb#vid_04b8", false}, // two tokens
                    IdCase{"usb", false}, IdCase{"", false}, IdCase{"___", false},
                    IdCase{"usb#vid_1234&pid_zz#lp0", true},  // no hex digit reads 0
                    IdCase{"usb#vid_zz&pid_0005#lp0", false}, // 0 is no vendor listed
                    IdCase{"usb#vid__04b8&pid___0005", true}, // runs of underscores
                    IdCase{"_usb#vid_04b8&pid_0005", true},   // leading underscore
                    IdCase{"usb#vid_4b8&pid_5#lp0", true},    // fewer digits
                    IdCase{"usb#vid_04b8f&pid_00050", true},  // at most four digits read
                    IdCase{"a_04b8_0005", true}));

TEST(CUsbPortIds, EveryEntryOfTheTableIsPreferred) {
    for (size_t entry = 0; entry < CUsbPort::PreferredDeviceIds.size(); ++entry) {
        EXPECT_TRUE(CUsbPort::IsPreferredDevice(PreferredPath(entry, 0))) << entry;
    }
}

// --- Sending ------------------------------------------------------------------------------

struct SendCase {
    uint32_t count;
    std::vector<size_t> chunks;
    std::vector<int> percentAfterEachChunk;
};

void PrintTo(const SendCase& c, std::ostream* out) {
    *out << c.count << " bytes";
}

class SendTest : public CUsbPortTest, public testing::WithParamInterface<SendCase> {};

// The percentage is sampled at each transfer, which sees the value left by the chunk before.
TEST_P(SendTest, ChunksOf64WithThePercentageAfterEach) {
    const SendCase& c = GetParam();
    const size_t device = OpenOnePrinter();
    std::vector<int> percents;
    m_bus.SetTransferHook([&](size_t) { percents.push_back(m_port.GetProgress()); });
    const std::vector<uint8_t> bytes = Pattern(c.count);

    ASSERT_EQ(m_port.Send(bytes.data(), c.count), 1);

    percents.push_back(m_port.GetProgress());
    percents.erase(percents.begin());
    EXPECT_EQ(percents, c.percentAfterEachChunk);
    EXPECT_EQ(m_bus.WriteSizes(device), c.chunks);
    EXPECT_EQ(m_bus.Received(device), bytes);
    EXPECT_EQ(m_bus.Purges(device), c.chunks.size());
}

INSTANTIATE_TEST_SUITE_P(CUsbPort, SendTest,
                         testing::Values(SendCase{64, {64}, {100}},
                                         SendCase{100, {64, 36}, {64, 100}},
                                         SendCase{130, {64, 64, 2}, {49, 98, 100}}),
                         [](const testing::TestParamInfo<SendCase>& info) {
                             return std::to_string(info.param.count) + "Bytes";
                         });

TEST_F(CUsbPortTest, SendOfNothingWritesNothingAndResetsThePercentage) {
    const size_t device = OpenOnePrinter();
    const std::vector<uint8_t> bytes = Pattern(64);
    ASSERT_EQ(m_port.Send(bytes.data(), 64), 1);
    ASSERT_EQ(m_port.GetProgress(), 100);

    EXPECT_EQ(m_port.Send(bytes.data(), 0), 1);

    EXPECT_EQ(m_port.GetProgress(), 0);
    EXPECT_EQ(m_bus.WriteSizes(device).size(), 1u);
}

TEST_F(CUsbPortTest, FiftyMegabytesArriveByteForByte) {
    const size_t device = OpenOnePrinter();
    const std::vector<uint8_t> bytes = Pattern(50'000'000);

    ASSERT_EQ(m_port.Send(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);

    EXPECT_EQ(m_port.GetProgress(), 100);
    EXPECT_TRUE(m_bus.Received(device) == bytes);
}

// usblp itself goes on with the rest of a transfer that completed short.
TEST_F(CUsbPortTest, ShortTransfersAreContinuedWithinTheWrite) {
    const size_t device = OpenOnePrinter();
    m_bus.SetMostPerTransfer(device, 10);
    const std::vector<uint8_t> bytes = Pattern(130);

    ASSERT_EQ(m_port.Send(bytes.data(), 130), 1);

    const std::vector<size_t> chunkOf64 = {10, 10, 10, 10, 10, 10, 4};
    std::vector<size_t> expected = chunkOf64;
    expected.insert(expected.end(), chunkOf64.begin(), chunkOf64.end());
    expected.push_back(2);
    EXPECT_EQ(m_bus.TransferSizes(device), expected);
    EXPECT_EQ(m_bus.WriteSizes(device), (std::vector<size_t>{64, 64, 2}));
    EXPECT_EQ(m_bus.Received(device), bytes);
}

// A transfer that fails after one that completed short: usblp returns what was taken and
// drops the failure, so the rest of the chunk is written again, after a purge.
TEST_F(CUsbPortTest, AWriteCutShortIsContinuedWithTheRestOfTheChunk) {
    const size_t device = OpenOnePrinter();
    m_bus.SetMostPerTransfer(device, 10);
    m_bus.FailTransfer(device, 2);
    const std::vector<uint8_t> bytes = Pattern(64);

    ASSERT_EQ(m_port.Send(bytes.data(), 64), 1);

    EXPECT_EQ(m_bus.WriteSizes(device), (std::vector<size_t>{64, 54}));
    EXPECT_EQ(m_bus.Purges(device), 2u);
    EXPECT_EQ(m_bus.Received(device), bytes);
}

// Each chunk comes from a heap block of exactly its size, so a read past its end is
// caught by the address sanitizer.
TEST_F(CUsbPortTest, ACompletionReportingTooMuchNeverMovesPastTheChunk) {
    const size_t device = OpenOnePrinter();
    m_bus.SetMostPerTransfer(device, 40);
    m_bus.SetOverReport(device, 1000);
    const std::vector<uint8_t> bytes = Pattern(100);
    auto exact = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());

    ASSERT_EQ(m_port.Send(exact.get(), 100), 1);

    EXPECT_EQ(m_bus.WriteSizes(device), (std::vector<size_t>{64, 36}));
    EXPECT_EQ(m_bus.Received(device), bytes);
}

// --- A pause of the program ------------------------------------------------------------

using Pause = CSimulatedUsbBus::Pause;

struct PauseCase {
    const char* name;
    Pause where;
    // How long each transfer takes; over 1.5 s, usblp asks for the status while it waits.
    std::chrono::milliseconds completion;
    bool countShown;
};

void PrintTo(const PauseCase& c, std::ostream* out) {
    *out << c.name;
}

class PauseTest : public CUsbPortTest, public testing::WithParamInterface<PauseCase> {};

// The second write is ended by a pause at the point the case names, while another thread
// asks for the status all along, as the window's lamps and the command line's report do.
// Every byte reaches the printer once, and the count is what it took.
TEST_P(PauseTest, TheSendGoesOnWithEachByteOnce) {
    const PauseCase& c = GetParam();
    const size_t device = OpenOnePrinter();
    m_bus.SetCompletionDelay(device,
                             std::chrono::duration_cast<CSimulatedUsbBus::Duration>(c.completion));
    if (!c.countShown) {
        m_bus.HideTransferCount(device);
    }
    m_bus.PauseWrite(device, 2, c.where);
    std::atomic<bool> sending{true};
    std::thread lamps([&] {
        while (sending) {
            uint8_t status = 0;
            m_port.ReadStatus(status);
        }
    });
    const std::vector<uint8_t> bytes = Pattern(100);

    const int32_t result = m_port.Send(bytes.data(), 100);
    const int error = CLastError::Get();
    sending = false;
    lamps.join();

    EXPECT_EQ(result, 1) << std::strerror(error);
    EXPECT_EQ(m_bus.Received(device), bytes);
    EXPECT_EQ(m_port.GetBytesSent(), 100u);
    EXPECT_EQ(m_port.GetProgress(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    CUsbPort, PauseTest,
    testing::Values(PauseCase{"BeforeTheTransfer", Pause::BeforeSubmit, 0ms, true},
                    PauseCase{"WhileItRuns", Pause::WhileRunning, 20ms, true},
                    PauseCase{"JustAfterItEnded", Pause::AfterCompletion, 0ms, true},
                    PauseCase{"AfterTheDriverAskedForTheStatus", Pause::AfterCompletion, 1600ms,
                              true},
                    PauseCase{"WhileItRunsWithoutACount", Pause::WhileRunning, 20ms, false}),
    [](const testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

// Without the device's count, a transfer that had already ended when the pause was over
// may or may not have been the chunk's: rather than risk it twice or not at all, the send
// ends as a failed transfer, counting only what was surely taken.
TEST_F(CUsbPortTest, APauseThatCannotBeToldApartEndsTheSend) {
    const size_t device = OpenOnePrinter();
    m_bus.HideTransferCount(device);
    m_bus.PauseWrite(device, 2, Pause::AfterCompletion);
    const std::vector<uint8_t> bytes = Pattern(200);

    EXPECT_EQ(m_port.Send(bytes.data(), 200), 0);

    EXPECT_EQ(CLastError::Get(), EIO);
    EXPECT_EQ(m_port.GetBytesSent(), 64u);
    EXPECT_FALSE(m_bus.IsOpen(device));
}

// --- Failures -----------------------------------------------------------------------------

// The write waits for a transfer that never completes: the stall alarm ends it, nothing
// counts as sent, and closing the device cancels the transfer left running.
TEST_F(CUsbPortTest, APrinterThatTakesNothingFailsWithATimeOut) {
    const size_t device = OpenOnePrinter();
    m_bus.SetCompletionDelay(device, std::nullopt);
    m_port.SetStallTimeout(300ms);
    const std::vector<uint8_t> bytes = Pattern(130);

    EXPECT_EQ(m_port.Send(bytes.data(), 130), 0);

    EXPECT_EQ(CLastError::Get(), ETIMEDOUT);
    EXPECT_EQ(m_bus.WriteSizes(device).size(), 1u);
    EXPECT_EQ(m_port.GetProgress(), 0);
    EXPECT_FALSE(m_bus.IsOpen(device));
    EXPECT_FALSE(m_bus.IsTransferRunning(device));
}

// The old transfer would complete a little after the stall time-out. Had the device stayed
// open, it would go out before the new image.
TEST_F(CUsbPortTest, ASendAfterAStallDeliversOnlyTheNewImage) {
    const size_t device = OpenOnePrinter();
    m_bus.SetCompletionDelay(device, 600ms);
    m_port.SetStallTimeout(200ms);
    const std::vector<uint8_t> old = Pattern(64);
    ASSERT_EQ(m_port.Send(old.data(), 64), 0);
    ASSERT_EQ(CLastError::Get(), ETIMEDOUT);

    m_bus.SetCompletionDelay(device, 0us);
    m_port.SetStallTimeout(30s);
    ASSERT_EQ(m_port.Open(), 1);
    const std::vector<uint8_t> fresh = Pattern(100);
    ASSERT_EQ(m_port.Send(fresh.data(), 100), 1);

    EXPECT_EQ(m_bus.Received(device), fresh);
}

struct FailedTransferCase {
    size_t failing;
    size_t takenBefore;
    int percent;
};

void PrintTo(const FailedTransferCase& c, std::ostream* out) {
    *out << "transfer " << c.failing;
}

class FailedTransferTest : public CUsbPortTest,
                           public testing::WithParamInterface<FailedTransferCase> {};

// Accepted, then failed: the send ends with EIO, and the percentage shows what the printer
// took. A write that returned before its transfer ended would have counted it as sent.
TEST_P(FailedTransferTest, EndsTheSendWithWhatWasTaken) {
    const FailedTransferCase& c = GetParam();
    const size_t device = OpenOnePrinter();
    m_bus.FailTransfer(device, c.failing);
    const std::vector<uint8_t> bytes = Pattern(200);

    EXPECT_EQ(m_port.Send(bytes.data(), 200), 0);

    EXPECT_EQ(CLastError::Get(), EIO);
    EXPECT_EQ(m_port.GetProgress(), c.percent);
    EXPECT_EQ(m_port.GetBytesSent(), c.takenBefore);
    EXPECT_EQ(m_bus.Received(device),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.takenBefore));
    EXPECT_EQ(m_bus.WriteSizes(device).size(), c.failing);
    EXPECT_FALSE(m_bus.IsOpen(device));
}

INSTANTIATE_TEST_SUITE_P(CUsbPort, FailedTransferTest,
                         testing::Values(FailedTransferCase{1, 0, 0}, FailedTransferCase{2, 64, 32},
                                         FailedTransferCase{4, 192, 96}),
                         [](const testing::TestParamInfo<FailedTransferCase>& info) {
                             return "Transfer" + std::to_string(info.param.failing);
                         });

TEST_F(CUsbPortTest, ARefusedTransferEndsTheSendWithItsError) {
    const size_t device = OpenOnePrinter();
    m_bus.SetSubmitError(device, EIO);
    const std::vector<uint8_t> bytes = Pattern(130);

    EXPECT_EQ(m_port.Send(bytes.data(), 130), 0);

    EXPECT_EQ(CLastError::Get(), EIO);
    EXPECT_EQ(m_bus.Purges(device), 1u);
}

// The host controller fails the running transfer first: usblp reports EIO. Later requests
// find the printer gone.
TEST_F(CUsbPortTest, UnpluggedDuringASendFailsAndIsFoundAgainWhenBack) {
    const size_t device = OpenOnePrinter();
    m_bus.SetTransferHook([&](size_t transfers) {
        if (transfers == 2) {
            m_bus.Unplug(device);
        }
    });
    const std::vector<uint8_t> bytes = Pattern(1000);

    EXPECT_EQ(m_port.Send(bytes.data(), 1000), 0);
    EXPECT_EQ(CLastError::Get(), EIO);
    EXPECT_EQ(m_port.GetProgress(), 6);
    uint8_t status = 0;
    EXPECT_EQ(m_port.ReadStatus(status), 0);

    m_port.Close();
    EXPECT_EQ(m_port.Open(), 0);
    m_bus.PlugIn(device);
    EXPECT_EQ(m_port.Open(), 1);
    EXPECT_EQ(m_port.ReadStatus(status), 1);
    EXPECT_EQ(m_bus.StaleHandleUses(), 0u);
}

// The sender's first transfer never completes; `stop` runs once it has been submitted,
// from another thread or, `beforeTheWait`, on the sender's own just before its write waits,
// where a single signal would be spent before the wait begins.
class StopDuringSendTest : public CUsbPortTest {
protected:
    int32_t SendAndStop(const std::function<void()>& stop, bool beforeTheWait = false) {
        m_device = OpenOnePrinter();
        m_bus.SetCompletionDelay(m_device, std::nullopt);
        // Long enough that a stop which fails to reach the send shows as a time-out.
        m_port.SetStallTimeout(30s);
        std::promise<void> submitted;
        m_bus.SetTransferHook([&](size_t transfers) {
            if (transfers == 1 && beforeTheWait) {
                stop();
            }
            if (transfers == 1) {
                submitted.set_value();
            }
        });
        const std::vector<uint8_t> bytes = Pattern(1000);
        auto send = std::async(std::launch::async, [&] {
            const int32_t result = m_port.Send(bytes.data(), 1000);
            return std::pair(result, CLastError::Get());
        });
        submitted.get_future().wait();
        if (!beforeTheWait) {
            stop();
        }
        const auto [result, error] = send.get();
        EXPECT_EQ(error, ECANCELED);
        // Nothing of the stopped send may reach the printer later.
        m_bus.CompleteTransfer(m_device);
        EXPECT_TRUE(m_bus.Received(m_device).empty());
        EXPECT_FALSE(m_bus.IsOpen(m_device));
        EXPECT_EQ(m_bus.StaleHandleUses(), 0u);
        return result;
    }

    size_t m_device = 0;
};

TEST_F(StopDuringSendTest, CancelReachesASendWaitingForItsWrite) {
    EXPECT_EQ(SendAndStop([&] { m_port.CancelSends(); }), 0);
}

TEST_F(StopDuringSendTest, CancelThatLandsBeforeTheWaitStillEndsTheSend) {
    EXPECT_EQ(SendAndStop([&] { m_port.CancelSends(); }, true), 0);
}

TEST_F(StopDuringSendTest, CloseEndsTheSendWhichThenReleasesTheDevice) {
    EXPECT_EQ(SendAndStop([&] { m_port.Close(); }), 0);

    EXPECT_EQ(m_port.Open(), 1);
}

TEST_F(StopDuringSendTest, CloseThatLandsBeforeTheWaitStillEndsTheSend) {
    EXPECT_EQ(SendAndStop([&] { m_port.Close(); }, true), 0);
}

TEST_F(CUsbPortTest, CancelledPortSendsNothing) {
    const size_t device = OpenOnePrinter();
    m_port.CancelSends();
    const std::vector<uint8_t> bytes = Pattern(10);

    EXPECT_EQ(m_port.Send(bytes.data(), 10), 0);

    EXPECT_EQ(CLastError::Get(), ECANCELED);
    EXPECT_TRUE(m_bus.Received(device).empty());
}

// --- Status -------------------------------------------------------------------------------

TEST_F(CUsbPortTest, StatusByteComesWithOneReplyByte) {
    const size_t device = OpenOnePrinter();
    m_bus.SetStatus(device, 0xB8);
    uint8_t status = 0;

    EXPECT_EQ(m_port.ReadStatus(status), 1);
    EXPECT_EQ(status, 0xB8);
}

TEST_F(CUsbPortTest, FailedStatusRequestGivesNoReply) {
    const size_t device = OpenOnePrinter();
    m_bus.SetStatus(device, std::nullopt);
    uint8_t status = 0x5A;

    EXPECT_EQ(m_port.ReadStatus(status), 0);
    EXPECT_EQ(CLastError::Get(), EIO);
    EXPECT_EQ(status, 0x5A);
}

// The descriptor stays open until the request that uses it has returned: its number
// would otherwise soon name another file.
TEST_F(CUsbPortTest, CloseUnderAWaitingStatusRequestClosesTheDeviceWhenItReturns) {
    const size_t device = OpenOnePrinter();
    m_bus.SetStatus(device, 0x18);
    m_bus.HoldStatus(device, true);
    auto read = std::async(std::launch::async, [&] {
        uint8_t status = 0;
        const uint8_t count = m_port.ReadStatus(status);
        return std::pair(count, status);
    });
    while (m_bus.StatusRequestsWaiting(device) == 0) {
        std::this_thread::sleep_for(1ms);
    }

    m_port.Close();

    EXPECT_TRUE(m_bus.IsOpen(device));
    EXPECT_EQ(m_port.Open(), 0) << "the printer is still held by the request";
    m_bus.HoldStatus(device, false);
    EXPECT_EQ(read.get(), std::pair(uint8_t{1}, uint8_t{0x18}));
    EXPECT_FALSE(m_bus.IsOpen(device));
    EXPECT_EQ(m_bus.StaleHandleUses(), 0u);
    EXPECT_EQ(m_port.Open(), 1);
}

TEST_F(CUsbPortTest, StatusOfAClosedPortFailsWithoutReachingTheBus) {
    uint8_t status = 0;

    EXPECT_EQ(m_port.ReadStatus(status), 0);
    EXPECT_EQ(m_bus.StaleHandleUses(), 0u);
}

} // namespace
