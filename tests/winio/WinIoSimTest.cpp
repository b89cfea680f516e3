/*
 * Drives the simulated printer library through its port calls and checks the outcome from three
 * sides: the status reads, the simulator's own controls and the capture file on disk. The fixtures
 * point WINIO_SIM_CAPTURE at a file in a folder of their own and then reset the simulator, so a
 * test starts from the power-on state. Bytes go in as a data write followed by a strobe pulse on
 * the control port. The tests of runs and of holding the printer load a copy of the library under
 * another path, in this process or in a forked child, to get a printer with state of its own.
 */
#include "CPrinterSimulator.h"
#include "CTempDir.h"
#include "CWinIoLibrary.h"
#include "PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The registers of a PC parallel port at base 0x378: data at offset 0, status at 1, control at 2.
constexpr uint16_t kData = 0x378;
constexpr uint16_t kStatus = 0x379;
constexpr uint16_t kControl = 0x37A;
// The two differ only in bit 7, 0xD8 against 0x58: the busy line reads inverted, so the bit is set
// while the printer is ready.
constexpr uint32_t kReady = 0xD8;
constexpr uint32_t kBusy = 0x58;

// Every value once in the first 256 bytes, then shifted so a misplaced block shows.
uint8_t PatternByte(std::size_t i) {
    // Index 255 gives 255, while index 256 gives 256 + 1 = 257, cut to 1, so the second block
    // starts one value later than the first.
    return static_cast<uint8_t>(i + i / 256);
}

std::vector<uint8_t> Pattern(std::size_t length) {
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = PatternByte(i);
    }
    return bytes;
}

// Reads what is on disk at this moment, without asking the simulator to flush. A file that cannot
// be opened comes back empty, so an empty result does not prove that the file exists.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is in the file on return.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class WinIoSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before Reset, which takes up the capture path from this variable.
        setenv("WINIO_SIM_CAPTURE", (m_dir / "capture.bin").c_str(), 1);
        m_sim.Reset();
    }

    void TearDown() override { unsetenv("WINIO_SIM_CAPTURE"); }

    // The data must be on the port before the strobe: bit 0 goes up with 0x05 and down with 0x04,
    // and the release latches the byte. A failed ASSERT leaves only this function, not the test
    // that called it.
    static void Send(CWinIoLibrary& io, uint8_t byte) {
        ASSERT_EQ(io.SetPort(kData, byte, 1), 1);
        ASSERT_EQ(io.SetPort(kControl, 0x05, 1), 1);
        ASSERT_EQ(io.SetPort(kControl, 0x04, 1), 1);
    }

    void Send(uint8_t byte) { Send(m_io, byte); }

    uint32_t Read(uint16_t port) {
        // A value no status or data read can give, so a call that reports success without storing
        // anything shows up.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(m_io.GetPort(port, &value, 1), 1);
        return value;
    }

    // Both work on the same loaded library: what m_io sends is what m_sim counts and captures.
    CPrinterSimulator m_sim;
    CWinIoLibrary m_io{WINIO_SIM_PATH};
    CTempDir m_folder;
    // Has to stay below m_folder, because members are initialised in the order they are declared.
    const fs::path m_dir = m_folder.Path();
};

TEST_F(WinIoSimTest, PowersOnReady) {
    EXPECT_EQ(m_io.Initialize(), 1);
    const uint32_t status = Read(kStatus);
    EXPECT_EQ(status, kReady);
    // The mask keeps bits 7, 5, 4 and 3: 0xD8 & 0xB8 = 0x98, with bit 6 left out.
    EXPECT_EQ(status & 0xB8, 0x98u);
}

TEST_F(WinIoSimTest, SwitchedOffFailsInitialize) {
    m_sim.SetSwitchedOff(true);
    EXPECT_EQ(m_io.Initialize(), 0);
    m_sim.SetSwitchedOff(false);
    EXPECT_EQ(m_io.Initialize(), 1);
}

TEST_F(WinIoSimTest, DataAndControlReadBackAndStatusIgnoresWrites) {
    // With a size of 1 only the low byte counts: 0x1A5 is stored as 0xA5.
    EXPECT_EQ(m_io.SetPort(kData, 0x1A5, 1), 1);
    EXPECT_EQ(Read(kData), 0xA5u);
    EXPECT_EQ(m_io.SetPort(kControl, 0x0C, 1), 1);
    EXPECT_EQ(Read(kControl), 0x0Cu);
    // The write is accepted, yet the status stays what the simulator makes it.
    EXPECT_EQ(m_io.SetPort(kStatus, 0x00, 1), 1);
    EXPECT_EQ(Read(kStatus), kReady);
}

class WinIoSimPortTest : public WinIoSimTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(WinIoSimPortTest, OtherPortsFail) {
    const uint16_t port = GetParam();
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(m_io.GetPort(port, &value, 1), 0);
    // A failed read stores zero instead of leaving the caller's value alone.
    EXPECT_EQ(value, 0u);
    // These two writes would be a full strobe pulse on the control port; on a foreign port they
    // must neither latch a byte nor reach the data register.
    EXPECT_EQ(m_io.SetPort(port, 0x05, 1), 0);
    EXPECT_EQ(m_io.SetPort(port, 0x04, 1), 0);
    EXPECT_EQ(m_sim.ReceivedCount(), 0u);
    EXPECT_EQ(Read(kData), 0u);
}

// 0x0377 and 0x037B lie just outside the three registers, 0x0278 and 0x03BC are the other
// customary parallel port bases, and the rest are the ends of the 16-bit range.
INSTANTIATE_TEST_SUITE_P(Ports, WinIoSimPortTest,
                         ::testing::Values(0x0000, 0x0278, 0x0377, 0x037B, 0x03BC, 0xFFFF));

class WinIoSimLengthTest : public WinIoSimTest,
                           public ::testing::WithParamInterface<std::size_t> {};

// 256 is every value once; the others end just on, just past and far past the buffer size.
TEST_P(WinIoSimLengthTest, CaptureHoldsExactlyTheBytesSent) {
    const std::vector<uint8_t> expected = Pattern(GetParam());
    for (const uint8_t byte : expected) {
        Send(byte);
    }
    EXPECT_EQ(m_sim.ReceivedCount(), expected.size());
    EXPECT_EQ(m_sim.Capture(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, WinIoSimLengthTest, ::testing::Values(256, 65536, 65537, 200003));

// The control bytes are written in order after one data byte; `latched` is how many times that
// byte must then have been received.
struct StrobeCase {
    const char* name;
    std::vector<uint8_t> controls;
    std::size_t latched;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StrobeCase& c, std::ostream* os) {
    *os << c.name;
}

class WinIoSimStrobeTest : public WinIoSimTest, public ::testing::WithParamInterface<StrobeCase> {};

TEST_P(WinIoSimStrobeTest, LatchesOnlyWhenStrobeIsReleased) {
    ASSERT_EQ(m_io.SetPort(kData, 0x5A, 1), 1);
    for (const uint8_t control : GetParam().controls) {
        ASSERT_EQ(m_io.SetPort(kControl, control, 1), 1);
    }
    EXPECT_EQ(m_sim.ReceivedCount(), GetParam().latched);
    // The data register is written once, so each further pulse latches the same value again: two
    // pulses give 0x5A, 0x5A.
    EXPECT_EQ(m_sim.Capture(), std::vector<uint8_t>(GetParam().latched, 0x5A));
}

// Only bit 0 going from set to clear counts. 0x05, 0x0D, 0x01 keep it set throughout and latch
// nothing, 0x0D then 0x08 clears it and latches one byte, and 0x04 alone finds it clear already
// after the reset.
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

// `setup` runs first, then `bytesSent` bytes go out, then the status is read once for each entry
// of `reads`, which holds the answers in order.
struct StatusCase {
    const char* name;
    std::function<void(CPrinterSimulator&)> setup;
    std::size_t bytesSent;
    std::vector<uint32_t> reads;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class WinIoSimStatusTest : public WinIoSimTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(WinIoSimStatusTest, AnswersStatusReads) {
    GetParam().setup(m_sim);
    // Send never reads the status, so the busy reads a case has set up are all still there for the
    // loop below.
    for (std::size_t i = 0; i < GetParam().bytesSent; ++i) {
        Send(0x11);
    }
    std::vector<uint32_t> reads;
    for (std::size_t i = 0; i < GetParam().reads.size(); ++i) {
        reads.push_back(Read(kStatus));
    }
    EXPECT_EQ(reads, GetParam().reads);
}

// With two busy reads, one byte makes the next two reads busy and the third ready. With a busy
// period after every 2 bytes, one byte changes nothing and the second starts an hour of busy, far
// longer than the test; a count of 0 turns the period off.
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
                       // Busy clears only bit 7 of the chosen status: 0xF8 reads as 0x78 once,
                       // then as 0xF8 again.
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
    m_sim.SetStatus(0x10);
    m_sim.SetBusyReads(5);
    m_sim.SetNeverReady(true);
    m_sim.SetSwitchedOff(true);
    // Sets the strobe and leaves it set, so no third byte is latched and the file below holds two.
    ASSERT_EQ(m_io.SetPort(kControl, 0x05, 1), 1);
    // Received bytes may still be in a buffer; without the flush the file size could fall short of
    // 2.
    m_sim.Flush();
    ASSERT_EQ(fs::file_size(m_sim.CapturePath()), 2u);

    m_sim.Reset();

    EXPECT_EQ(fs::file_size(m_sim.CapturePath()), 0u);
    // A strobe held across the reset is gone: its release latches nothing.
    ASSERT_EQ(m_io.SetPort(kControl, 0x04, 1), 1);
    EXPECT_EQ(m_sim.ReceivedCount(), 0u);
    // Success shows that the switched-off setting is gone; the ready status after the next byte
    // shows the same for the status byte, the busy reads and never-ready.
    EXPECT_EQ(m_io.Initialize(), 1);
    Send(0x03);
    EXPECT_EQ(Read(kStatus), kReady);
    EXPECT_EQ(m_sim.Capture(), std::vector<uint8_t>{0x03});
}

// Only the chosen call fails, with the chosen reason; the calls around it work.
TEST_F(WinIoSimTest, TheChosenPortCallFailsOnceWithItsReason) {
    // Calls are counted from 1, writes and reads apart: the third write fails and, independently,
    // the second read.
    m_sim.FailSetPortVal(3, ENODEV);
    m_sim.FailGetPortVal(2, EIO);
    std::vector<int> writes;
    std::vector<int> reads;
    for (int call = 1; call <= 4; ++call) {
        // Cleared before each call, so a reason left over from an earlier failure is not taken for
        // this one's.
        errno = 0;
        writes.push_back(m_io.SetPort(kData, 0x40 + call, 1) ? 0 : errno);
        uint32_t value = 0;
        errno = 0;
        reads.push_back(m_io.GetPort(kData, &value, 1) ? 0 : errno);
    }

    EXPECT_EQ(writes, (std::vector<int>{0, 0, ENODEV, 0}));
    EXPECT_EQ(reads, (std::vector<int>{0, EIO, 0, 0}));
    // The fourth write, 0x40 + 4, got through, so the failure did not stick.
    EXPECT_EQ(Read(kData), 0x44u);
}

TEST_F(WinIoSimTest, ResetCancelsAFailingCall) {
    m_sim.FailSetPortVal(1, ENODEV);
    m_sim.FailGetPortVal(1, ENODEV);

    m_sim.Reset();

    // Had the failure outlived the reset, this first call would be the one to fail.
    EXPECT_EQ(m_io.SetPort(kData, 0x11, 1), 1);
    EXPECT_EQ(Read(kData), 0x11u);
}

TEST_F(WinIoSimTest, BusyPeriodEnds) {
    m_sim.SetBusyPeriod(1, 1ms);
    Send(0x11);

    // The one millisecond may be over before the first read, so the test does not insist on seeing
    // busy, only on ready in the end.
    EXPECT_TRUE(PollUntil([this] { return Read(kStatus) == kReady; }, 10s));
}

// Someone who looks at the capture after an update, with the tool still running, finds
// every byte.
TEST_F(WinIoSimTest, CaptureIsCompleteSoonAfterTheLastByte) {
    // 65836 bytes: the last 300 lie beyond a round 64 KiB, so they arrive only if a partly filled
    // buffer is written out too.
    const std::vector<uint8_t> expected = Pattern(64 * 1024 + 300);
    for (const uint8_t byte : expected) {
        Send(byte);
    }

    // Reads the file directly and calls neither Flush nor Shutdown, so the library has to write
    // the rest by itself.
    EXPECT_TRUE(PollUntil([&] { return ReadFile(m_sim.CapturePath()) == expected; }, 10s));
}

TEST_F(WinIoSimTest, ShutdownWritesCaptureThroughAndMayRepeat) {
    const std::vector<uint8_t> first = Pattern(100);
    for (const uint8_t byte : first) {
        Send(byte);
    }
    m_io.Shutdown();
    // No flush and no polling here: the bytes must be in the file by the time Shutdown returns.
    EXPECT_EQ(ReadFile(m_sim.CapturePath()), first);
    m_io.Shutdown();
    EXPECT_EQ(ReadFile(m_sim.CapturePath()), first);

    // Opening the port again within the same load goes on with the same capture, so the file ends
    // up with 100 + 1 bytes.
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
    m_sim.Reset();
    Send(0x02);
    Send(0x03);

    EXPECT_EQ(m_sim.CapturePath(), second);
    EXPECT_EQ(m_sim.Capture(), (std::vector<uint8_t>{0x02, 0x03}));
    // The reset moved on to the new path without emptying the old file, and byte 0x01 had reached
    // it.
    EXPECT_EQ(ReadFile(first), std::vector<uint8_t>{0x01});
}

// Each load of the library is one run of the program: the first byte it sends while it holds
// the printer begins a capture of its own and keeps the one before as ".1", so one run's bytes
// compare with the image directly. A run that only loads it or opens the port takes nothing
// away.
TEST_F(WinIoSimTest, DefaultCaptureBesideLibraryBeginsAnewWithARunsFirstByte) {
    const fs::path library = m_dir / "winio.dll";
    const fs::path capture = m_dir / "printer-capture.bin";
    const fs::path previous = m_dir / "printer-capture.bin.1";
    // A copy is a different file to the dynamic loader, so it gets its own state, apart from the
    // library that m_io holds.
    fs::copy_file(WINIO_SIM_PATH, library);
    // While the variable is set it decides the path; the default beside the library applies only
    // without it.
    unsetenv("WINIO_SIM_CAPTURE");
    {
        CPrinterSimulator sim(library);
        CWinIoLibrary io(library);
        EXPECT_EQ(sim.CapturePath(), capture);
        EXPECT_TRUE(fs::exists(capture)) << "loading the library makes the file";
        ASSERT_EQ(io.Initialize(), 1);
        EXPECT_TRUE(ReadFile(capture).empty());
        EXPECT_FALSE(fs::exists(previous));
    }
    // Stand for two earlier runs: "old" has to move to the ".1" file and replace "older" there.
    WriteFile(capture, "old");
    WriteFile(previous, "older");
    {
        CPrinterSimulator sim(library);
        CWinIoLibrary io(library);
        ASSERT_EQ(io.Initialize(), 1);
        EXPECT_EQ(ReadFile(capture), (std::vector<uint8_t>{'o', 'l', 'd'}));
        // This first byte sets the old capture aside; until now, loading and initialising have
        // left it in place.
        Send(io, 'x');
        Send(io, 'y');
        EXPECT_EQ(sim.Capture(), (std::vector<uint8_t>{'x', 'y'}));
        EXPECT_EQ(ReadFile(previous), (std::vector<uint8_t>{'o', 'l', 'd'}));
        io.Shutdown();
        // Still the same load, so 'w' joins 'x' and 'y' instead of beginning another capture.
        ASSERT_EQ(io.Initialize(), 1);
        Send(io, 'w');
        EXPECT_EQ(sim.Capture(), (std::vector<uint8_t>{'x', 'y', 'w'})) << "a run accumulates";
        EXPECT_EQ(m_sim.ReceivedCount(), 0u) << "the copy is a printer of its own";
    }
    {
        // A run that sends nothing: the capture must survive it unmoved.
        CWinIoLibrary io(library);
        ASSERT_EQ(io.Initialize(), 1);
        io.Shutdown();
    }
    EXPECT_EQ(ReadFile(capture), (std::vector<uint8_t>{'x', 'y', 'w'}));
    CPrinterSimulator sim(library);
    CWinIoLibrary io(library);
    ASSERT_EQ(io.Initialize(), 1);
    Send(io, 'z');
    EXPECT_EQ(sim.Capture(), std::vector<uint8_t>{'z'});
    // Only one earlier capture is kept: the last run's bytes have replaced "old".
    EXPECT_EQ(ReadFile(previous), (std::vector<uint8_t>{'x', 'y', 'w'}));

    sim.Reset();
    EXPECT_EQ(fs::file_size(capture), 0u);
}

// A capture sent to a device or a pipe, as /dev/null, is never moved away to begin a run's own:
// the device stays, and the bytes go to it.
TEST_F(WinIoSimTest, ACaptureThatIsNoRegularFileIsNeverMovedAway) {
    const fs::path library = m_dir / "winio.dll";
    const fs::path pipe = m_dir / "pipe";
    fs::copy_file(WINIO_SIM_PATH, library);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A reader has to be there first, since opening a pipe for writing waits or fails without one.
    // O_NONBLOCK lets this open return before there is a writer.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    setenv("WINIO_SIM_CAPTURE", pipe.c_str(), 1);
    {
        CWinIoLibrary io(library);
        ASSERT_EQ(io.Initialize(), 1);
        Send(io, 'p');
        io.Shutdown();
    }

    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(fs::exists(m_dir / "pipe.1"));
    char received[4] = {};
    // Asks for up to four bytes, so a surplus byte would change the count.
    EXPECT_EQ(read(reader, received, sizeof received), 1);
    EXPECT_EQ(received[0], 'p');
    close(reader);
}

// The library names where its bytes go, however long the capture's path.
TEST_F(WinIoSimTest, NamesItselfAndItsCaptureFile) {
    const auto describe = m_io.Lookup<decltype(&DescribeWinIoTarget)>("DescribeWinIoTarget");
    // A folder name of 300 characters is more than the usual Linux file systems allow, so this
    // file cannot be made; its path must still be named in full.
    const std::string deep = (m_dir / std::string(300, 'd') / "capture.bin").string();
    for (const std::string& path : {(m_dir / "capture.bin").string(), deep}) {
        setenv("WINIO_SIM_CAPTURE", path.c_str(), 1);
        m_sim.Reset();
        const std::string name = "Printer simulator, capture file " + path;
        // One byte more than the name for the terminator, filled with 'x' so that a missing
        // terminator shows.
        std::vector<char> text(name.size() + 1, 'x');

        EXPECT_EQ(describe(nullptr, 0), name.size());
        EXPECT_EQ(describe(text.data(), static_cast<uint32_t>(text.size())), name.size());
        EXPECT_EQ(std::string(text.data()), name);
        // A short buffer gets what fits, terminated: 8 bytes hold "Printer" and the zero. The
        // result is still the full length, so a caller can tell how much room it needs.
        EXPECT_EQ(describe(text.data(), 8), name.size());
        EXPECT_EQ(std::string(text.data()), "Printer");
    }
}

// A second program on the same simulated printer, in a process of its own: it loads the
// library anew, as a program that starts does, takes the printer, says how that went and then
// holds on until it is told to end.
class CSecondProgram {
public:
    // LettingGo calls ShutdownWinIo before the child exits; WithoutLettingGo exits while still
    // holding the printer.
    enum class End { LettingGo, WithoutLettingGo };

    // `library`: a copy this process never loaded, so the child's load is a fresh one. The
    // child starts no thread: a child of a process with threads must not.
    explicit CSecondProgram(const fs::path& library) {
        int channel[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
            throw std::runtime_error("no channel to the second program");
        }
        m_child = fork();
        if (m_child == 0) {
            // Otherwise the child would keep the test's end open itself and never see the channel
            // close when the test dies.
            close(channel[0]);
            Run(library, channel[1]);
        }
        // With this end open here, Answer would wait for ever on a child that died without a word.
        // If fork failed, Answer likewise meets the closed end and gives "<no answer>".
        close(channel[1]);
        m_channel = channel[0];
    }

    // Does nothing after an explicit Finish, which resets m_child.
    ~CSecondProgram() { Finish(End::LettingGo); }
    CSecondProgram(const CSecondProgram&) = delete;
    CSecondProgram& operator=(const CSecondProgram&) = delete;

    // "claimed", "refused, errno N", or "<no answer>" when the child died first.
    std::string Answer() {
        // For one call per child: after its line the child only waits for a command, so a second
        // call would block.
        std::string answer;
        char c = 0;
        while (read(m_channel, &c, 1) == 1 && c != '\n') {
            answer += c;
        }
        return answer.empty() ? "<no answer>" : answer;
    }

    // Waits until the child has ended, the way `end` says. A child that died already is not
    // written to: no SIGPIPE reaches the test.
    void Finish(End end) {
        if (m_child <= 0) {
            return;
        }
        const char command = end == End::LettingGo ? 'g' : 'x';
        EXPECT_EQ(send(m_channel, &command, 1, MSG_NOSIGNAL), 1);
        // Closed before the wait: a child still reading meets the end of the channel and exits.
        close(m_channel);
        int status = 0;
        EXPECT_EQ(waitpid(m_child, &status, 0), m_child);
        // Exit status 2 means the library or its two functions were not found, 3 that the answer
        // could not be written.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        m_child = -1;
    }

private:
    // Runs in the child and leaves only through _exit, so the exit handlers and buffered output
    // inherited from the test process do not run or appear twice.
    [[noreturn]] static void Run(const fs::path& library, int channel) {
        void* handle = dlopen(library.c_str(), RTLD_NOW);
        const auto initialize = reinterpret_cast<decltype(&InitializeWinIo)>(
            handle ? dlsym(handle, "InitializeWinIo") : nullptr);
        const auto shutdown = reinterpret_cast<decltype(&ShutdownWinIo)>(
            handle ? dlsym(handle, "ShutdownWinIo") : nullptr);
        if (initialize == nullptr || shutdown == nullptr) {
            _exit(2);
        }
        errno = 0;
        const bool claimed = initialize() != 0;
        const std::string answer =
            (claimed ? std::string("claimed") : "refused, errno " + std::to_string(errno)) + "\n";
        if (write(channel, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
            _exit(3);
        }
        char command = 'g';
        // A closed channel counts as 'g', so a child whose test has gone lets go too; only 'x'
        // skips the shutdown.
        if (read(channel, &command, 1) != 1 || command == 'g') {
            shutdown();
        }
        _exit(0);
    }

    pid_t m_child = -1;
    int m_channel = -1;
};

class WinIoSimHoldTest : public WinIoSimTest {
protected:
    void SetUp() override {
        WinIoSimTest::SetUp();
        fs::create_directory(m_dir / "other");
        fs::copy_file(WINIO_SIM_PATH, m_otherLibrary);
    }

    void TearDown() override {
        // Lets go even when a failed ASSERT cut the test short; a repeated Shutdown does no harm.
        m_io.Shutdown();
        WinIoSimTest::TearDown();
    }

    // The temporary child is told to let go and waited for before this returns, so its claim does
    // not outlast the call.
    std::string SecondProgramsAnswer() { return CSecondProgram(m_otherLibrary).Answer(); }

    const fs::path m_otherLibrary = m_dir / "other" / "winio.dll";
    const std::string m_refusedAsBusy = "refused, errno " + std::to_string(EBUSY);
};

// As a ppdev port: the printer is held from InitializeWinIo to ShutdownWinIo, once however
// often it was initialised, and only by the programs that write to the same capture file.
TEST_F(WinIoSimHoldTest, AnotherProgramIsRefusedWhileOneHoldsThePrinter) {
    const struct {
        const char* name;
        std::function<void(CWinIoLibrary&)> holder;
        std::string answer;
    } cases[] = {
        {"never opened", [](CWinIoLibrary&) {}, "claimed"},
        {"holding", [](CWinIoLibrary& io) { ASSERT_EQ(io.Initialize(), 1); }, m_refusedAsBusy},
        {"let go",
         [](CWinIoLibrary& io) {
             ASSERT_EQ(io.Initialize(), 1);
             io.Shutdown();
         },
         "claimed"},
        {"opened twice and let go once",
         [](CWinIoLibrary& io) {
             // Holding is not counted: one Shutdown ends it after two calls to Initialize.
             ASSERT_EQ(io.Initialize(), 1);
             ASSERT_EQ(io.Initialize(), 1);
             io.Shutdown();
         },
         "claimed"},
        {"holding another capture",
         [this](CWinIoLibrary& io) {
             // The variable points elsewhere only while m_io claims the printer; it is set back
             // before the child is forked, which inherits it.
             setenv("WINIO_SIM_CAPTURE", (m_dir / "elsewhere.bin").c_str(), 1);
             ASSERT_EQ(io.Initialize(), 1);
             setenv("WINIO_SIM_CAPTURE", (m_dir / "capture.bin").c_str(), 1);
         },
         "claimed"},
        {"holding it through a linked folder",
         [this](CWinIoLibrary& io) {
             // The path differs but leads to the same file, so the hold must go by the file and
             // not by how its path is written.
             fs::create_directory_symlink(m_dir, m_dir / "link");
             setenv("WINIO_SIM_CAPTURE", (m_dir / "link" / "capture.bin").c_str(), 1);
             ASSERT_EQ(io.Initialize(), 1);
             setenv("WINIO_SIM_CAPTURE", (m_dir / "capture.bin").c_str(), 1);
         },
         m_refusedAsBusy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.holder(m_io);

        EXPECT_EQ(SecondProgramsAnswer(), c.answer);

        // Frees the printer for the next case, whatever the holder did.
        m_io.Shutdown();
    }
}

// The refused program neither moves the running send's capture away nor begins one of its own.
TEST_F(WinIoSimHoldTest, ARefusedProgramTakesNothingFromTheRunningSend) {
    ASSERT_EQ(m_io.Initialize(), 1);
    Send('a');
    Send('b');
    // Puts 'a' and 'b' on disk before the second program tries, so there is something it could
    // move away.
    m_sim.Flush();

    EXPECT_EQ(SecondProgramsAnswer(), m_refusedAsBusy);

    Send('c');
    m_io.Shutdown();
    EXPECT_EQ(ReadFile(m_dir / "capture.bin"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(fs::exists(m_dir / "capture.bin.1"));
    EXPECT_EQ(SecondProgramsAnswer(), "claimed");
}

// The program refused here: another program holds the printer until it lets go or ends.
TEST_F(WinIoSimHoldTest, APrinterIsFreeOnceItsHolderLetsGoOrEnds) {
    for (const auto end : {CSecondProgram::End::LettingGo, CSecondProgram::End::WithoutLettingGo}) {
        CSecondProgram holder(m_otherLibrary);
        // Waits for the child's claim; without it, Initialize below could get to the printer
        // first.
        ASSERT_EQ(holder.Answer(), "claimed");
        errno = 0;
        EXPECT_EQ(m_io.Initialize(), 0);
        EXPECT_EQ(errno, EBUSY);

        // Returns only when the process has ended, so in the second round its end alone must have
        // freed the printer.
        holder.Finish(end);

        EXPECT_EQ(m_io.Initialize(), 1);
        m_io.Shutdown();
    }
}

// The tool polls status from its GUI thread while its worker sends: run clean under TSan.
TEST_F(WinIoSimTest, StatusPollDuringTransfer) {
    // Each byte makes one status read busy, and either thread may be the one to use it up.
    m_sim.SetBusyReads(1);
    std::atomic<bool> done{false};
    // Counted here and checked after the join, which keeps the test's assertions out of the
    // polling thread.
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
        // Waits while bit 7 is clear, as it is in 0x58, before it sends the next byte.
        while ((Read(kStatus) & 0x80) == 0) {
        }
        Send(byte);
    }
    // Has to come before the join, since the poller loops until it sees this.
    done = true;
    poller.join();

    EXPECT_EQ(oddReads.load(), 0);
    EXPECT_EQ(m_sim.ReceivedCount(), expected.size());
    EXPECT_EQ(m_sim.Capture(), expected);
}

} // namespace
