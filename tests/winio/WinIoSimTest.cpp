/*
 * Drives the simulated printer library through its register calls and checks what it answers and
 * captures. Bytes go in through the data and control registers, while a CPrinterSimulator sets
 * faults and busy times on the same simulated printer and reads back its count and capture. The
 * fixture names a capture file in a temporary directory and then resets the simulator, in that
 * order, because Reset is what picks up the variable. The later tests cover injected failures, the
 * capture file's life across resets, shutdowns and loads, and status polling from a second thread.
 */
#include "CPrinterSimulator.h"
#include "CTempDir.h"
#include "CWinIoLibrary.h"
#include "PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint16_t kData = 0x378;
constexpr uint16_t kStatus = 0x379;
constexpr uint16_t kControl = 0x37A;
// Ready and busy differ in bit 0x80 alone, the busy line, which reads low while the printer is
// busy.
constexpr uint32_t kReady = 0xD8;
constexpr uint32_t kBusy = 0x58;

// Every value once in the first 256 bytes, then shifted so a misplaced block shows.
uint8_t PatternByte(std::size_t i) {
    // The sum wraps at eight bits: index 256 gives 257, stored as 1, so the second block starts
    // one value later than the first.
    return static_cast<uint8_t>(i + i / 256);
}

std::vector<uint8_t> Pattern(std::size_t length) {
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = PatternByte(i);
    }
    return bytes;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream iterators copy the bytes unformatted, so whitespace in the capture is kept. A file
    // that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class WinIoSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before Reset, which switches the simulator to the path named here.
        setenv("WINIO_SIM_CAPTURE", (m_dir / "capture.bin").c_str(), 1);
        m_sim.Reset();
    }

    // The variable belongs to the whole process and would otherwise carry over into the next test.
    void TearDown() override { unsetenv("WINIO_SIM_CAPTURE"); }

    // Takes the library as an argument so that a test can also feed a second copy. The data is
    // written before the strobe goes on, and the byte is latched when 0x04 takes the strobe off
    // again.
    static void Send(CWinIoLibrary& io, uint8_t byte) {
        ASSERT_EQ(io.SetPort(kData, byte, 1), 1);
        ASSERT_EQ(io.SetPort(kControl, 0x05, 1), 1);
        ASSERT_EQ(io.SetPort(kControl, 0x04, 1), 1);
    }

    void Send(uint8_t byte) { Send(m_io, byte); }

    uint32_t Read(uint16_t port) {
        // If the call fails, the caller gets a value that no test expects.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(m_io.GetPort(port, &value, 1), 1);
        return value;
    }

    // The tests rely on m_sim and m_io acting on one and the same printer: what is set here shows
    // in the reads made through m_io.
    CPrinterSimulator m_sim;
    CWinIoLibrary m_io{WINIO_SIM_PATH};
    CTempDir m_folder;
    const fs::path m_dir = m_folder.Path();
};

TEST_F(WinIoSimTest, PowersOnReady) {
    EXPECT_EQ(m_io.Initialize(), 1);
    const uint32_t status = Read(kStatus);
    EXPECT_EQ(status, kReady);
    // The test that a driver makes for readiness: 0xD8 & 0xB8 is 0x98.
    EXPECT_EQ(status & 0xB8, 0x98u);
}

TEST_F(WinIoSimTest, SwitchedOffFailsInitialize) {
    m_sim.SetSwitchedOff(true);
    EXPECT_EQ(m_io.Initialize(), 0);
    // Initialize must look at the switch anew on each call, so the earlier failure does not stick.
    m_sim.SetSwitchedOff(false);
    EXPECT_EQ(m_io.Initialize(), 1);
}

TEST_F(WinIoSimTest, DataAndControlReadBackAndStatusIgnoresWrites) {
    // Only the low eight bits are kept, so 0x1A5 reads back as 0xA5.
    EXPECT_EQ(m_io.SetPort(kData, 0x1A5, 1), 1);
    EXPECT_EQ(Read(kData), 0xA5u);
    EXPECT_EQ(m_io.SetPort(kControl, 0x0C, 1), 1);
    EXPECT_EQ(Read(kControl), 0x0Cu);
    // The write is accepted and has no effect, so the status must still read as ready.
    EXPECT_EQ(m_io.SetPort(kStatus, 0x00, 1), 1);
    EXPECT_EQ(Read(kStatus), kReady);
}

class WinIoSimPortTest : public WinIoSimTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(WinIoSimPortTest, OtherPortsFail) {
    const uint16_t port = GetParam();
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(m_io.GetPort(port, &value, 1), 0);
    EXPECT_EQ(value, 0u);
    // On the control register these two writes would be a full strobe pulse and latch a byte; on
    // another port they must do nothing.
    EXPECT_EQ(m_io.SetPort(port, 0x05, 1), 0);
    EXPECT_EQ(m_io.SetPort(port, 0x04, 1), 0);
    EXPECT_EQ(m_sim.ReceivedCount(), 0u);
    // The data register still holds its value from the reset.
    EXPECT_EQ(Read(kData), 0u);
}

// 0x0377 and 0x037B lie directly beside the served range 0x378 to 0x37A; 0x0278 and 0x03BC are
// other common parallel port bases.
INSTANTIATE_TEST_SUITE_P(Ports, WinIoSimPortTest,
                         ::testing::Values(0x0000, 0x0278, 0x0377, 0x037B, 0x03BC, 0xFFFF));

class WinIoSimLengthTest : public WinIoSimTest,
                           public ::testing::WithParamInterface<std::size_t> {};

// 256 is every value once; the others end just on, just past and far past the buffer size.
TEST_P(WinIoSimLengthTest, CaptureHoldsExactlyTheBytesSent) {
    const std::vector<uint8_t> expected = Pattern(GetParam());
    // No wait for ready is needed, since no busy time is set after the reset.
    for (const uint8_t byte : expected) {
        Send(byte);
    }
    EXPECT_EQ(m_sim.ReceivedCount(), expected.size());
    EXPECT_EQ(m_sim.Capture(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WinIoSimLengthTest, ::testing::Values(256, 65536, 65537, 200003));

struct StrobeCase {
    const char* name;
    std::vector<uint8_t> controls;
    // How many bytes the sequence of control writes must latch.
    std::size_t latched;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StrobeCase& c, std::ostream* os) {
    *os << c.name;
}

class WinIoSimStrobeTest : public WinIoSimTest, public ::testing::WithParamInterface<StrobeCase> {};

TEST_P(WinIoSimStrobeTest, LatchesOnlyWhenStrobeIsReleased) {
    // The data is written once, so each latch records the same 0x5A and only their number varies.
    ASSERT_EQ(m_io.SetPort(kData, 0x5A, 1), 1);
    for (const uint8_t control : GetParam().controls) {
        ASSERT_EQ(m_io.SetPort(kControl, control, 1), 1);
    }
    EXPECT_EQ(m_sim.ReceivedCount(), GetParam().latched);
    EXPECT_EQ(m_sim.Capture(), std::vector<uint8_t>(GetParam().latched, 0x5A));
}

// A byte is latched when bit 0 goes from 1 to 0. In OtherBitsWhileHeld, 0x05, 0x0D and 0x01 all
// have bit 0 set, so nothing is latched; in OtherBitsDoNotMatter it falls between 0x0D and 0x08,
// which makes one. A second 0x04 in a row has no edge and adds nothing.
INSTANTIATE_TEST_SUITE_P(Sequences, WinIoSimStrobeTest,
                         ::testing::Values(StrobeCase{"SetOnly", {0x05}, 0},
                                           StrobeCase{"ReleaseOnly", {0x04}, 0},
                                           StrobeCase{"Pulse", {0x05, 0x04}, 1},
                                           StrobeCase{"SetTwiceThenRelease", {0x05, 0x05, 0x04}, 1},
                                           StrobeCase{"ReleaseTwice", {0x05, 0x04, 0x04}, 1},
                                           StrobeCase{"TwoPulses", {0x05, 0x04, 0x05, 0x04}, 2},
                                           StrobeCase{"OtherBitsWhileHeld", {0x05, 0x0D, 0x01}, 0},
                                           StrobeCase{"OtherBitsDoNotMatter", {0x0D, 0x08}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StatusCase {
    const char* name;
    std::function<void(CPrinterSimulator&)> setup;
    std::size_t bytesSent;
    // The expected answers in order; the test reads status as many times as there are entries
    // here.
    std::vector<uint32_t> reads;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class WinIoSimStatusTest : public WinIoSimTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(WinIoSimStatusTest, AnswersStatusReads) {
    // The settings come before the bytes, because busy reads and busy periods are started by a
    // byte that arrives afterwards.
    GetParam().setup(m_sim);
    for (std::size_t i = 0; i < GetParam().bytesSent; ++i) {
        Send(0x11);
    }
    std::vector<uint32_t> reads;
    for (std::size_t i = 0; i < GetParam().reads.size(); ++i) {
        reads.push_back(Read(kStatus));
    }
    EXPECT_EQ(reads, GetParam().reads);
}

// With two busy reads, one byte gives busy twice and then ready; without a byte they never start.
// Busy clears just bit 0x80, so a status of 0xF8 becomes 0x78. A busy period of 2 starts after the
// second byte, not the first, and its hour outlasts the test; a period of 0 turns it off. A
// switched-off printer still accepts register writes but reads as 0x00.
INSTANTIATE_TEST_SUITE_P(
    Settings, WinIoSimStatusTest,
    ::testing::Values(
        StatusCase{"Default", [](CPrinterSimulator&) {}, 1, {kReady, kReady}},
        StatusCase{"SetStatus", [](CPrinterSimulator& s) { s.SetStatus(0xF8); }, 0, {0xF8}},
        StatusCase{"BusyReadsAfterByte",
                   [](CPrinterSimulator& s) { s.SetBusyReads(2); },
                   1,
                   {kBusy, kBusy, kReady, kReady}},
        StatusCase{
            "BusyReadsOnlyAfterByte", [](CPrinterSimulator& s) { s.SetBusyReads(2); }, 0, {kReady}},
        StatusCase{"BusyKeepsOtherLines",
                   [](CPrinterSimulator& s) {
                       s.SetStatus(0xF8);
                       s.SetBusyReads(1);
                   },
                   1,
                   {0x78, 0xF8}},
        StatusCase{
            "BusyPeriodNotYet", [](CPrinterSimulator& s) { s.SetBusyPeriod(2, 1h); }, 1, {kReady}},
        StatusCase{"BusyPeriodAfterEveryKBytes",
                   [](CPrinterSimulator& s) { s.SetBusyPeriod(2, 1h); },
                   2,
                   {kBusy, kBusy}},
        StatusCase{
            "BusyPeriodOff", [](CPrinterSimulator& s) { s.SetBusyPeriod(0, 1h); }, 4, {kReady}},
        StatusCase{"NeverReady",
                   [](CPrinterSimulator& s) { s.SetNeverReady(true); },
                   1,
                   {kBusy, kBusy, kBusy}},
        StatusCase{"NeverReadyCleared",
                   [](CPrinterSimulator& s) {
                       s.SetNeverReady(true);
                       s.SetNeverReady(false);
                   },
                   0,
                   {kReady}},
        StatusCase{
            "SwitchedOff", [](CPrinterSimulator& s) { s.SetSwitchedOff(true); }, 1, {0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinIoSimTest, ResetRestoresPowerOnStateAndTruncatesCapture) {
    Send(0x01);
    Send(0x02);
    // From here on the state is disturbed in several ways at once, ending with a strobe left on,
    // so that Reset has something to undo in each.
    m_sim.SetStatus(0x10);
    m_sim.SetBusyReads(5);
    m_sim.SetNeverReady(true);
    m_sim.SetSwitchedOff(true);
    ASSERT_EQ(m_io.SetPort(kControl, 0x05, 1), 1);
    // Brings the buffered bytes to disk, so the size check shows a file that really has something
    // to truncate.
    m_sim.Flush();
    ASSERT_EQ(fs::file_size(m_sim.CapturePath()), 2u);

    m_sim.Reset();

    EXPECT_EQ(fs::file_size(m_sim.CapturePath()), 0u);
    // A strobe held across the reset is gone: its release latches nothing.
    ASSERT_EQ(m_io.SetPort(kControl, 0x04, 1), 1);
    EXPECT_EQ(m_sim.ReceivedCount(), 0u);
    EXPECT_EQ(m_io.Initialize(), 1);
    Send(0x03);
    // Read after a byte was sent, so leftover busy reads or the never-ready setting would show
    // here.
    EXPECT_EQ(Read(kStatus), kReady);
    EXPECT_EQ(m_sim.Capture(), std::vector<uint8_t>{0x03});
}

// Only the chosen call fails, with the chosen reason; the calls around it work.
TEST_F(WinIoSimTest, TheChosenPortCallFailsOnceWithItsReason) {
    // Calls are counted from 1, separately for reads and writes.
    m_sim.FailSetPortVal(3, ENODEV);
    m_sim.FailGetPortVal(2, EIO);
    std::vector<int> writes;
    std::vector<int> reads;
    // Write 3 fails, so the data register keeps 0x42 from call 2; read 2 fails without changing
    // it. Call 4 then stores 0x44, the value checked at the end.
    for (int call = 1; call <= 4; ++call) {
        errno = 0;
        // A success is recorded as 0 and a failure as its errno, which is cleared first so that an
        // old value cannot pass for the reason.
        writes.push_back(m_io.SetPort(kData, 0x40 + call, 1) ? 0 : errno);
        uint32_t value = 0;
        errno = 0;
        reads.push_back(m_io.GetPort(kData, &value, 1) ? 0 : errno);
    }

    EXPECT_EQ(writes, (std::vector<int>{0, 0, ENODEV, 0}));
    EXPECT_EQ(reads, (std::vector<int>{0, EIO, 0, 0}));
    EXPECT_EQ(Read(kData), 0x44u);
}

TEST_F(WinIoSimTest, ResetCancelsAFailingCall) {
    // Set to hit the very next call of each kind, so the first write and read after the reset
    // would fail if the settings survived.
    m_sim.FailSetPortVal(1, ENODEV);
    m_sim.FailGetPortVal(1, ENODEV);

    m_sim.Reset();

    EXPECT_EQ(m_io.SetPort(kData, 0x11, 1), 1);
    EXPECT_EQ(Read(kData), 0x11u);
}

TEST_F(WinIoSimTest, BusyPeriodEnds) {
    m_sim.SetBusyPeriod(1, 1ms);
    Send(0x11);

    // The period may already be over at the first read, so the test waits for ready and does not
    // insist on seeing busy.
    EXPECT_TRUE(PollUntil([this] { return Read(kStatus) == kReady; }, 10s));
}

// Someone who looks at the capture after an update, with the tool still running, finds
// every byte.
TEST_F(WinIoSimTest, CaptureIsCompleteSoonAfterTheLastByte) {
    // 300 bytes more than 64 KiB, so the end of the data does not fill a buffer and has to be
    // written out without one.
    const std::vector<uint8_t> expected = Pattern(64 * 1024 + 300);
    for (const uint8_t byte : expected) {
        Send(byte);
    }

    // Reads the file itself, without Flush or Shutdown, so the bytes must get there by the
    // library's own doing.
    EXPECT_TRUE(PollUntil([&] { return ReadFile(m_sim.CapturePath()) == expected; }, 10s));
}

TEST_F(WinIoSimTest, ShutdownWritesCaptureThroughAndMayRepeat) {
    const std::vector<uint8_t> first = Pattern(100);
    for (const uint8_t byte : first) {
        Send(byte);
    }
    m_io.Shutdown();
    EXPECT_EQ(ReadFile(m_sim.CapturePath()), first);
    // The second Shutdown must neither write the bytes again nor cut the file.
    m_io.Shutdown();
    EXPECT_EQ(ReadFile(m_sim.CapturePath()), first);

    // A new Initialize continues the same capture: the next byte is appended to the first hundred.
    ASSERT_EQ(m_io.Initialize(), 1);
    Send(0xEE);
    m_io.Shutdown();
    std::vector<uint8_t> expected = first;
    expected.push_back(0xEE);
    EXPECT_EQ(ReadFile(m_sim.CapturePath()), expected);
}

TEST_F(WinIoSimTest, ResetFollowsCaptureVariable) {
    const fs::path first = m_dir / "capture.bin";
    const fs::path second = m_dir / "other.bin";
    Send(0x01);
    setenv("WINIO_SIM_CAPTURE", second.c_str(), 1);
    // The new path takes effect here, at the reset; the byte sent before belongs to the first file
    // and must still be in it.
    m_sim.Reset();
    Send(0x02);
    Send(0x03);

    EXPECT_EQ(m_sim.CapturePath(), second);
    EXPECT_EQ(m_sim.Capture(), (std::vector<uint8_t>{0x02, 0x03}));
    EXPECT_EQ(ReadFile(first), std::vector<uint8_t>{0x01});
}

// Each load of the library is one run of the program: it starts a capture of its own and
// keeps the run before as ".1", so one run's bytes compare with the image directly.
TEST_F(WinIoSimTest, DefaultCaptureBesideLibraryStartsAnewPerLoad) {
    const fs::path library = m_dir / "winio.dll";
    const fs::path capture = m_dir / "printer-capture.bin";
    const fs::path previous = m_dir / "printer-capture.bin.1";
    // The copy is a different file to the loader, so it is loaded beside the fixture's library
    // with state of its own.
    fs::copy_file(WINIO_SIM_PATH, library);
    WriteFile(capture, "old");
    WriteFile(previous, "older");
    // Without the variable, the capture goes to the default place beside the library file.
    unsetenv("WINIO_SIM_CAPTURE");

    {
        // The inner scope ends this run: both objects must let go of the library before it can be
        // unloaded, and the next load then starts from fresh state.
        CPrinterSimulator sim(library);
        CWinIoLibrary io(library);
        EXPECT_EQ(sim.CapturePath(), capture);
        EXPECT_EQ(fs::file_size(capture), 0u) << "a run starts with an empty capture";
        // Loading moved "old" to the ".1" name, where it replaced "older"; just one earlier run is
        // kept.
        EXPECT_EQ(ReadFile(previous), (std::vector<uint8_t>{'o', 'l', 'd'}));
        Send(io, 'x');
        Send(io, 'y');
        EXPECT_EQ(sim.Capture(), (std::vector<uint8_t>{'x', 'y'}));
        EXPECT_EQ(m_sim.ReceivedCount(), 0u) << "the copy is a printer of its own";
    }
    CPrinterSimulator sim(library);
    CWinIoLibrary io(library);
    Send(io, 'z');
    EXPECT_EQ(sim.Capture(), std::vector<uint8_t>{'z'});
    // The second load has pushed the first run's bytes into the ".1" file in turn.
    EXPECT_EQ(ReadFile(previous), (std::vector<uint8_t>{'x', 'y'}));

    sim.Reset();
    EXPECT_EQ(fs::file_size(capture), 0u);
}

// The tool polls status from its GUI thread while its worker sends: run clean under TSan.
TEST_F(WinIoSimTest, StatusPollDuringTransfer) {
    // Each byte is followed by one busy read, which either thread may use up, so the poller has to
    // accept both values.
    m_sim.SetBusyReads(1);
    std::atomic<bool> done{false};
    // Odd reads are counted here and checked after the join, which keeps the polling loop free of
    // test assertions.
    std::atomic<int> oddReads{0};
    std::thread poller([&] {
        while (!done.load()) {
            uint32_t value = 0;
            if (m_io.GetPort(kStatus, &value, 1) != 1 || (value != kReady && value != kBusy)) {
                ++oddReads;
            }
        }
    });
    const std::vector<uint8_t> expected = Pattern(100000);
    for (const uint8_t byte : expected) {
        // Bit 0x80 is low while the printer is busy, so this waits for it to come back before the
        // next byte.
        while ((Read(kStatus) & 0x80) == 0) {
        }
        Send(byte);
    }
    // Must come before the join, because the poller runs until it sees this.
    done = true;
    poller.join();

    EXPECT_EQ(oddReads.load(), 0);
    EXPECT_EQ(m_sim.ReceivedCount(), expected.size());
    EXPECT_EQ(m_sim.Capture(), expected);
}

} // namespace
