/*
 * Runs CParallelPort against a simulated printer library instead of hardware. The fixture
 * redirects the system and executable directories into a temporary folder, and each test places a
 * library and driver file there before it constructs a port. Sends then go through the simulator,
 * whose capture, fault settings and busy periods are controlled by m_printer, while the port's
 * result, last error and byte count are compared with what arrived. The path overrides and the
 * capture variable belong to the whole process, so the fixture sets them anew for each test.
 */
#include "ports/CParallelPort.h"
#include "CPrinterSimulator.h"
#include "CTempDir.h"
#include "platform/CLastError.h"
#include "platform/CPlatformPaths.h"

#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

const std::filesystem::path kSimulator = WINIO_SIM_PATH;

// Two folders standing for the system directory and the executable's directory.
class CParallelPortTest : public testing::Test {
protected:
    // The two folders must exist before a test links or writes files into them. The capture path
    // is set before Reset, the same order in which a later test switches to another path. The
    // executable "update" is only a name: the folder it lies in is what counts, and no such file
    // is created.
    CParallelPortTest() {
        std::filesystem::create_directory(SystemDir());
        std::filesystem::create_directory(ExeDir());
        setenv("WINIO_SIM_CAPTURE", m_dir.File("capture.bin").c_str(), 1);
        m_printer.Reset();
        CPlatformPaths::OverrideSystemDirectory(SystemDir());
        CPlatformPaths::OverrideExecutablePath(ExeDir() + "/update");
    }
    // The overrides are static and would otherwise outlast the temporary folder they point into.
    ~CParallelPortTest() override {
        CPlatformPaths::OverrideSystemDirectory(std::nullopt);
        CPlatformPaths::OverrideExecutablePath(std::nullopt);
        CPlatformPaths::OverrideParportFolder(std::nullopt);
    }

    std::string SystemDir() const { return m_dir.File("system"); }
    std::string ExeDir() const { return m_dir.File("exe"); }
    // The folder must exist and hold no winio.dll yet, or create_symlink throws.
    void PlaceSimulator(const std::string& dir) const {
        std::filesystem::create_symlink(kSimulator, dir + "/winio.dll");
    }
    static void PlaceBrokenLibrary(const std::string& dir) {
        std::ofstream(dir + "/winio.dll") << "not a library";
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    // Declared before m_printer, so it is destroyed after it.
    CTempDir m_dir;
    CPrinterSimulator m_printer;
};

// A port opened on the simulator, as the window opens it.
class OpenPortTest : public CParallelPortTest {
protected:
    OpenPortTest() {
        PlaceSimulator(ExeDir());
        m_port.emplace();
        // Not an ASSERT, which GoogleTest does not allow in a constructor.
        EXPECT_NE(m_port->Open(), 0);
        m_port->SetBaseAddress(0x378);
    }
    // Ends the port while the base fixture's folder, simulator control and path overrides are
    // still in place.
    ~OpenPortTest() override { m_port.reset(); }

    // Optional so that the port is constructed in the constructor's body, after the library is
    // placed; a plain member would be constructed before it.
    std::optional<CParallelPort> m_port;
};

TEST_F(CParallelPortTest, LibraryBesideTheExecutableIsLoadedAndTheDriverCopiedBesideIt) {
    PlaceSimulator(ExeDir());
    std::ofstream(SystemDir() + "/winio.sys") << "driver";

    CParallelPort port;

    EXPECT_NE(port.Open(), 0);
    EXPECT_EQ(CTempDir::Read(ExeDir() + "/winio.sys"), "driver");
}

TEST_F(CParallelPortTest, SystemLibraryComesFirst) {
    PlaceSimulator(SystemDir());
    PlaceBrokenLibrary(ExeDir());
    std::ofstream(SystemDir() + "/winio.sys") << "driver";

    CParallelPort port;

    EXPECT_NE(port.Open(), 0);
    // The driver goes beside the executable even though the library came from the system
    // directory.
    EXPECT_TRUE(Exists(ExeDir() + "/winio.sys"));
}

TEST_F(CParallelPortTest, ExistingDriverBesideTheExecutableIsKept) {
    PlaceSimulator(ExeDir());
    std::ofstream(SystemDir() + "/winio.sys") << "new";
    std::ofstream(ExeDir() + "/winio.sys") << "old";

    CParallelPort port;

    EXPECT_EQ(CTempDir::Read(ExeDir() + "/winio.sys"), "old");
}

TEST_F(CParallelPortTest, WithoutALibraryNothingIsCopiedAndOpenFails) {
    std::ofstream(SystemDir() + "/winio.sys") << "driver";

    CParallelPort port;

    EXPECT_EQ(port.Open(), 0);
    // Asked twice, because a first failure must not leave the port looking open.
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(port.ReadStatus(), 0u);
    EXPECT_FALSE(Exists(ExeDir() + "/winio.sys"));
}

TEST_F(CParallelPortTest, UnloadableLibraryCountsAsMissing) {
    PlaceBrokenLibrary(SystemDir());

    CParallelPort port;

    EXPECT_EQ(port.Open(), 0);
}

TEST_F(CParallelPortTest, OpenAfterCloseInitialisesAgainAndKeepsTheNewResult) {
    PlaceSimulator(ExeDir());
    CParallelPort port;
    ASSERT_NE(port.Open(), 0);
    port.Close();
    // With the printer off, a success remembered from the first Open would show as a wrong answer
    // here. The last Open checks the opposite: a failure is not remembered either.
    m_printer.SetSwitchedOff(true);

    EXPECT_EQ(port.Open(), 0);
    m_printer.SetSwitchedOff(false);
    EXPECT_NE(port.Open(), 0);
}

// Each load of the library is a program of its own: a copy loaded here holds the printer as
// another program would.
TEST_F(CParallelPortTest, APrinterAnotherProgramHoldsIsRefusedAsBusyUntilItLetsGo) {
    PlaceSimulator(ExeDir());
    // A real copy, not a link: dlopen recognises a file it has already loaded, so a link would
    // share one instance with the port and there would be no second holder.
    std::filesystem::copy_file(kSimulator, m_dir.File("other.dll"));
    void* other = dlopen(m_dir.File("other.dll").c_str(), RTLD_NOW);
    ASSERT_NE(other, nullptr) << dlerror();
    const auto initialize = reinterpret_cast<int32_t (*)()>(dlsym(other, "InitializeWinIo"));
    const auto shutdown = reinterpret_cast<void (*)()>(dlsym(other, "ShutdownWinIo"));
    ASSERT_EQ(initialize(), 1);
    CParallelPort port;

    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(CLastError::Get(), EBUSY);
    shutdown();
    EXPECT_NE(port.Open(), 0);

    dlclose(other);
}

// The simulator names itself and where its bytes go; without a library of its own naming, a
// send is named by the port the library takes for the base.
TEST_F(CParallelPortTest, ATargetIsNamedByTheLibraryOrByItsPort) {
    CTempDir parport;
    std::filesystem::create_directory(parport.Path() / "parport0");
    // The file gives addresses in decimal, and 888 is 0x378, so the base asked for below leads to
    // parport0.
    parport.Write("parport0/base-addr", "888\t1912\n");
    CPlatformPaths::OverrideParportFolder(parport.Path().string());
    {
        CParallelPort port;
        EXPECT_EQ(port.GetLibraryTarget(), "");
        EXPECT_EQ(port.DescribeTarget(0x378), "Parallel port /dev/parport0, I/O base 0x378");
    }
    // The library is placed only after the first port is gone; a new port is constructed to find
    // it.
    PlaceSimulator(ExeDir());
    CParallelPort port;
    const std::string simulator = "Printer simulator, capture file " + m_dir.File("capture.bin");
    EXPECT_EQ(port.GetLibraryTarget(), simulator);
    EXPECT_EQ(port.DescribeTarget(0x378), simulator);
    // Longer than any path buffer.
    const std::string deep = m_dir.File(std::string(5000, 'd') + "/capture.bin");
    setenv("WINIO_SIM_CAPTURE", deep.c_str(), 1);
    // The same port must now give the new path, so a name from an earlier call may not be kept.
    m_printer.Reset();
    EXPECT_EQ(port.DescribeTarget(0x378), "Printer simulator, capture file " + deep);
}

TEST_F(OpenPortTest, SendDeliversEveryByteAndEndsAtOneHundredPercent) {
    std::vector<uint8_t> bytes;
    // Every byte value once, so a value altered on the way shows in the capture.
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<uint8_t>(value));
    }
    m_printer.SetBusyReads(3);

    EXPECT_EQ(m_port->Send(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);

    EXPECT_EQ(m_printer.Capture(), bytes);
    EXPECT_EQ(m_port->GetProgress(), 100);
    EXPECT_EQ(m_port->GetBytesSent(), 256u);
}

// Long enough that the wait pauses between reads.
TEST_F(OpenPortTest, PrinterBusyForMillisecondsAfterEachByteGetsEveryByte) {
    const std::vector<uint8_t> bytes = {0x00, 0xFF, 0x5A, 0xA5, 0x01, 0x80, 0x7F, 0x42};
    m_printer.SetBusyPeriod(1, std::chrono::milliseconds(3));

    EXPECT_EQ(m_port->Send(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);

    EXPECT_EQ(m_printer.Capture(), bytes);
}

TEST_F(OpenPortTest, EmptySendWritesNothingAndKeepsThePercentage) {
    const uint8_t bytes[] = {1, 2, 3};
    // A full send first, so that there is a percentage to keep. CUsbPort differs here: its empty
    // send resets the percentage to 0.
    ASSERT_EQ(m_port->Send(bytes, 3), 1);

    EXPECT_EQ(m_port->Send(bytes, 0), 1);

    EXPECT_EQ(m_printer.ReceivedCount(), 3u);
    EXPECT_EQ(m_port->GetProgress(), 100);
}

// In the cases below a status is ready when bits 7, 4 and 3 are set and bit 5 is clear, that is
// (status & 0xB8) == 0x98. Bit 6 and the low three bits make no difference: 0xDF is ready like
// 0x98, while 0xB8 fails on bit 5 and 0x90 on bit 3.
struct ReadyCase {
    uint8_t status;
    bool ready;
};

// OpenPortTest is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ReadyHandshakeTest : public OpenPortTest, public testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyHandshakeTest, ByteGoesOutOnlyWhenThePrinterIsReady) {
    // Cases that are not ready wait this long before they fail, so it is kept short.
    m_port->SetReadyTimeout(std::chrono::milliseconds(20));
    m_printer.SetStatus(GetParam().status);
    const uint8_t byte = 0x5A;

    EXPECT_EQ(m_port->Send(&byte, 1), GetParam().ready ? 1 : 0);

    EXPECT_EQ(m_printer.ReceivedCount(), GetParam().ready ? 1u : 0u);
    if (!GetParam().ready) {
        EXPECT_EQ(CLastError::Get(), ETIMEDOUT);
    }
}

INSTANTIATE_TEST_SUITE_P(StatusBytes, ReadyHandshakeTest,
                         testing::Values(ReadyCase{0x98, true}, ReadyCase{0x9F, true},
                                         ReadyCase{0xD8, true}, ReadyCase{0xDF, true},
                                         ReadyCase{0x58, false}, ReadyCase{0x18, false},
                                         ReadyCase{0xB8, false}, ReadyCase{0x88, false},
                                         ReadyCase{0x90, false}, ReadyCase{0x00, false}));

TEST_F(OpenPortTest, CancelEndsASendWaitingForThePrinter) {
    m_printer.SetNeverReady(true);
    const std::vector<uint8_t> bytes(100, 0x41);
    int32_t result = -1;
    std::thread sender([&] {
        result = m_port->Send(bytes.data(), 100);
        // Read on the thread that called Send, directly after it.
        EXPECT_EQ(CLastError::Get(), ECANCELED);
    });

    // Nothing makes this wait for the sender to start, so the cancel may land before Send or
    // during it. Both must end with ECANCELED and no byte written.
    m_port->CancelSends();
    sender.join();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_printer.ReceivedCount(), 0u);
    EXPECT_EQ(m_port->GetBytesSent(), 0u);
}

// A port call that fails ends the send with the library's reason (EIO where it left none);
// only the bytes strobed whole count. Each byte takes one status read and three writes
// (data, strobe, release).
struct FailedCallCase {
    const char* name;
    bool write;
    // Counted from 1 among calls of the same kind, either writes or status reads.
    uint32_t call;
    // 0 stands for a failure for which the library leaves no reason.
    int error;
    uint32_t sent;
    int reported;
};

void PrintTo(const FailedCallCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedPortCallTest : public OpenPortTest,
                           public testing::WithParamInterface<FailedCallCase> {};

TEST_P(FailedPortCallTest, EndsTheSendCountingOnlyTheBytesWritten) {
    const FailedCallCase& c = GetParam();
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a byte lost
        // or sent twice shows in the comparison.
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    m_port->SetReadyTimeout(std::chrono::milliseconds(50));
    if (c.write) {
        m_printer.FailSetPortVal(c.call, c.error);
    } else {
        m_printer.FailGetPortVal(c.call, c.error);
    }

    EXPECT_EQ(m_port->Send(bytes.data(), 1000), 0);

    EXPECT_EQ(CLastError::Get(), c.reported);
    EXPECT_EQ(m_port->GetBytesSent(), c.sent);
    EXPECT_EQ(m_port->GetProgress(), CParallelPort::PercentSent(c.sent, 1000));
    // The printer must have taken exactly the counted bytes, including when the release fails
    // after the data and strobe writes went through.
    EXPECT_EQ(m_printer.Capture(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.sent));
}

// With three writes a byte, 999 bytes use writes 1 to 2997. The last byte's data, strobe and
// release are therefore 2998, 2999 and 3000, and its status read is number 1000.
INSTANTIATE_TEST_SUITE_P(
    Calls, FailedPortCallTest,
    testing::Values(FailedCallCase{"LastDataWrite", true, 2998, ENODEV, 999, ENODEV},
                    FailedCallCase{"LastStrobe", true, 2999, EBUSY, 999, EBUSY},
                    FailedCallCase{"LastReleaseWithoutAReason", true, 3000, 0, 999, EIO},
                    FailedCallCase{"FirstDataWrite", true, 1, ENXIO, 0, ENXIO},
                    FailedCallCase{"LastStatusRead", false, 1000, ENODEV, 999, ENODEV},
                    FailedCallCase{"LastStatusReadWithoutAReason", false, 1000, 0, 999, EIO}),
    [](const auto& info) { return std::string(info.param.name); });

struct PercentCase {
    uint64_t sent;
    uint32_t count;
    uint8_t percent;
};

class PercentTest : public testing::TestWithParam<PercentCase> {};

TEST_P(PercentTest, CountsInSixtyFourBits) {
    EXPECT_EQ(CParallelPort::PercentSent(GetParam().sent, GetParam().count), GetParam().percent);
}

// Fractions are cut off, so 2 of 3 gives 66. The product 42,949,673 * 100 is 4,294,967,300, just
// past 32 bits; wrapped, it would be 4 and the result 0 instead of 100.
INSTANTIATE_TEST_SUITE_P(Counts, PercentTest,
                         testing::Values(PercentCase{1, 3, 33}, PercentCase{2, 3, 66},
                                         PercentCase{3, 3, 100}, PercentCase{1, 1, 100},
                                         PercentCase{42'949'673, 42'949'673, 100},
                                         PercentCase{50'000'000, 100'000'000, 50},
                                         PercentCase{4'294'967'295, 4'294'967'295, 100},
                                         PercentCase{1, 4'294'967'295, 0}));

} // namespace
