// The program's command line inside the kernel test bed's machine: `--send` through the
// kernel's usblp driver to the FunctionFS printer, as a technician runs it, with no display.

#include "CKernelPrinterTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Where run-testbed.sh puts the program, beside the test.
constexpr const char* kProgram = "/testbed/update";
constexpr const char* kImage = "/run/firmware.bin";
constexpr const char* kOutput = "/run/output.txt";

Bytes WriteImage(size_t size) {
    std::mt19937 generator(static_cast<uint32_t>(size));
    Bytes image(size);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(generator());
    }
    std::ofstream(kImage, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    return image;
}

std::string Output() {
    std::ifstream file(kOutput);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

constexpr const char* kHistory = "/run/state/kelnor-firmware-update/history.log";

constexpr char kMustNameOne[] = "Several USB printers are connected and none is preferred, so "
                                "nothing was sent: choose the one that is to get the firmware "
                                "with --device:";

// Which of the program's standard streams are closed when it starts, as supervisors and
// cron set-ups start programs.
enum class Streams { Open, OutputClosed, AllClosed };

// The program with its output in kOutput (unless closed) and its history in /run.
pid_t Start(std::vector<std::string> arguments, Streams streams = Streams::Open) {
    setenv("XDG_STATE_HOME", "/run/state", 1);
    arguments.insert(arguments.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams == Streams::Open) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, kOutput,
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    }
    if (streams == Streams::AllClosed) {
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    }
    pid_t pid = -1;
    const int error = posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0) << std::strerror(error);
    return pid;
}

int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        ADD_FAILURE() << "the program did not end by itself\n" << Output();
        return -1;
    }
    return WEXITSTATUS(status);
}

// The last line of the update history.
std::string LastHistoryLine() {
    std::ifstream file(kHistory);
    std::string line;
    std::string last;
    while (std::getline(file, line)) {
        last = line;
    }
    return last;
}

// The indented lines that follow the line `heading` in `text`, indentation included.
std::vector<std::string> IndentedLinesAfter(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    const size_t at = text.find(heading + "\n");
    if (at == std::string::npos) {
        return lines;
    }
    std::istringstream rest(text.substr(at + heading.size() + 1));
    std::string line;
    while (std::getline(rest, line) && line.starts_with("  ")) {
        lines.push_back(line);
    }
    return lines;
}

// Until the output shows that the send has begun, or a minute has passed.
void AwaitSending() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Output().find("Sending") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(Output().find("Sending"), std::string::npos) << Output();
}

// Until the program has its own handler for SIGINT (the kernel lists the signals a process
// catches), or a minute has passed; before, a Ctrl+C would end it as for any program.
void AwaitCtrlCHandled(pid_t pid) {
    const auto caught = [pid] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) == 0) {
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
            }
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!caught() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(caught()) << "the program never took Ctrl+C itself";
}

void Pause(pid_t pid, int stop, std::chrono::milliseconds length) {
    kill(pid, stop);
    std::this_thread::sleep_for(length);
    kill(pid, SIGCONT);
}

class CommandLineKernelTest : public CKernelPrinterTest {
protected:
    // The printer received exactly the image, and the history says so with the count.
    void ExpectDeliveredAndRecorded(const Bytes& image) {
        EXPECT_TRUE(m_printer.Received(image.size()) == image)
            << "the printer received " << m_printer.Received(image.size()).size() << " bytes for "
            << image.size();
        const std::string line = LastHistoryLine();
        EXPECT_NE(line.find(" result=sent "), std::string::npos) << line;
        EXPECT_NE(line.find(" sent=" + std::to_string(image.size()) + " "), std::string::npos)
            << line;
    }
};

TEST_F(CommandLineKernelTest, SendReachesThePrinterByteForByte) {
    const Bytes image = WriteImage(300'001);
    EXPECT_EQ(ExitCode(Start({"--send", kImage, "--device", "/dev/usb/lp0"})), 0) << Output();
    EXPECT_TRUE(m_printer.Received(image.size()) == image);
    EXPECT_NE(Output().find("Sent 300001 bytes in "), std::string::npos) << Output();
}

TEST_F(CommandLineKernelTest, PrinterAnotherProgramHoldsEndsTheRunAtOnce) {
    WriteImage(1000);
    const int other = open("/dev/usb/lp0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0) << std::strerror(errno);
    EXPECT_EQ(ExitCode(Start({"--send", kImage, "--port", "usb"})), 4);
    close(other);
    EXPECT_NE(Output().find("(another program holds it)"), std::string::npos) << Output();
}

// Two printers of one model, each on a controller of its own: the second is plugged in for
// the case alone.
class TwoPrintersKernelTest : public CommandLineKernelTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CommandLineKernelTest::SetUp());
        ASSERT_TRUE(m_secondGadget.Plug()) << "usblp did not serve the second printer";
        ASSERT_TRUE(m_secondPrinter.TakeData());
        ASSERT_TRUE(m_secondPrinter.SetStatus(kReady));
        ASSERT_TRUE(m_secondPrinter.ClearRecord());
    }

    void TearDown() override {
        if (m_secondGadget.IsPlugged()) {
            EXPECT_TRUE(m_secondGadget.Unplug()) << "usblp still serves the second printer";
        }
    }

    CPrinterControl m_secondPrinter = CPrinterControl::FromEnvironment(TestbedPrinter::Second);
    CGadgetConnection m_secondGadget = CGadgetConnection::FromEnvironment(TestbedPrinter::Second);
};

// Neither printer is preferred: a send that names none sends nothing and lists both as
// --list does, and one that names the second sends the image to it alone.
TEST_F(TwoPrintersKernelTest, OnlyThePrinterNamedGetsTheImage) {
    const Bytes image = WriteImage(100'000);
    const auto first = m_gadget.Node();
    const auto second = m_secondGadget.Node();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(ExitCode(Start({"--list"})), 0) << Output();
    const std::string listing = Output();

    EXPECT_EQ(ExitCode(Start({"--send", kImage, "--port", "usb"})), 4) << Output();
    const std::vector<std::string> offered = IndentedLinesAfter(Output(), kMustNameOne);
    EXPECT_EQ(offered.size(), 2u) << Output();
    for (const std::string& node : {*first, *second}) {
        EXPECT_EQ(std::ranges::count_if(offered,
                                        [&node](const std::string& line) {
                                            return line.find(" (" + node + "), ") !=
                                                   std::string::npos;
                                        }),
                  1)
            << node << " is not offered once:\n"
            << Output();
    }
    for (const std::string& line : offered) {
        EXPECT_NE(listing.find("\n" + line + ": "), std::string::npos)
            << "not as --list has it: " << line << "\n"
            << listing;
    }
    EXPECT_TRUE(m_printer.Received(1).empty()) << "the first printer received bytes";
    EXPECT_TRUE(m_secondPrinter.Received(1).empty()) << "the second printer received bytes";

    EXPECT_EQ(ExitCode(Start({"--send", kImage, "--device", *second})), 0) << Output();
    EXPECT_TRUE(m_secondPrinter.Received(image.size()) == image)
        << "the second printer received " << m_secondPrinter.Received(image.size()).size()
        << " bytes for " << image.size();
    EXPECT_TRUE(m_printer.Received(1).empty()) << "the first printer received bytes";
}

// A send waiting on a printer that takes nothing ends at SIGTERM, well before its stall
// limit, and lets go of the printer.
TEST_F(CommandLineKernelTest, SigtermStopsASendWaitingOnThePrinter) {
    WriteImage(100'000);
    ASSERT_TRUE(m_printer.TakeNothing());
    const pid_t pid = Start({"--send", kImage, "--device", "/dev/usb/lp0"});
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Output().find("Sending") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(Output().find("Sending"), std::string::npos) << Output();
    std::this_thread::sleep_for(500ms);
    const auto asked = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    EXPECT_EQ(ExitCode(pid), 6) << Output();
    RecordProperty("stop_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - asked)
                                        .count()));
    const int again = open("/dev/usb/lp0", O_RDWR | O_CLOEXEC);
    EXPECT_GE(again, 0) << "the printer was not let go: " << std::strerror(errno);
    close(again);
}

// With its standard streams closed, the kernel would hand the printer's device the numbers
// 1 and 2, and the program's own texts would go into the firmware.
class ClosedStreamsKernelTest : public CommandLineKernelTest,
                                public testing::WithParamInterface<Streams> {};

TEST_P(ClosedStreamsKernelTest, OnlyTheImageReachesThePrinter) {
    const Bytes image = WriteImage(50'000);
    EXPECT_EQ(ExitCode(Start({"--send", kImage, "--device", "/dev/usb/lp0"}, GetParam())), 0);
    ExpectDeliveredAndRecorded(image);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ClosedStreamsKernelTest,
                         testing::Values(Streams::OutputClosed, Streams::AllClosed),
                         [](const testing::TestParamInfo<Streams>& info) {
                             return info.param == Streams::AllClosed ? "AllThree"
                                                                     : "OutputAndErrors";
                         });

// The warning of the first Ctrl+C has nowhere to go, and the send goes on.
TEST_F(CommandLineKernelTest, OneCtrlCWithTheOutputClosedSendsOnlyTheImage) {
    const Bytes image = WriteImage(20'000);
    ASSERT_TRUE(m_printer.TakeNothing());
    const pid_t pid = Start({"--send", kImage, "--device", "/dev/usb/lp0"}, Streams::OutputClosed);
    AwaitCtrlCHandled(pid);
    kill(pid, SIGINT);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(m_printer.TakeData());
    EXPECT_EQ(ExitCode(pid), 0);
    ExpectDeliveredAndRecorded(image);
}

// A stop and a continue while the write waits on a printer that takes nothing: the
// transfer goes on alone meanwhile, and is counted once, never sent twice.
TEST_F(CommandLineKernelTest, AStopWhileTheWriteWaitsIsNoFailure) {
    const Bytes image = WriteImage(20'000);
    ASSERT_TRUE(m_printer.TakeNothing());
    const pid_t pid = Start({"--send", kImage, "--device", "/dev/usb/lp0"});
    AwaitSending();
    std::this_thread::sleep_for(500ms);
    Pause(pid, SIGSTOP, 500ms);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(m_printer.TakeData());
    EXPECT_EQ(ExitCode(pid), 0) << Output();
    ExpectDeliveredAndRecorded(image);
}

// A stop longer than the stall limit (60 s) while data flows: the time the program stood
// still is not the printer's, and the send goes on when it continues.
TEST_F(CommandLineKernelTest, AStopLongerThanTheStallLimitIsNoFailure) {
    const Bytes image = WriteImage(30'000);
    const pid_t pid = Start({"--send", kImage, "--device", "/dev/usb/lp0"});
    AwaitSending();
    std::this_thread::sleep_for(300ms);
    Pause(pid, SIGSTOP, 61s);
    EXPECT_EQ(ExitCode(pid), 0) << Output();
    ExpectDeliveredAndRecorded(image);
}

struct PausesCase {
    const char* name;
    int stop;
    size_t size;
    int runs;
};

void PrintTo(const PausesCase& c, std::ostream* out) {
    *out << c.name;
}

class PausesWhileDataFlowsKernelTest : public CommandLineKernelTest,
                                       public testing::WithParamInterface<PausesCase> {};

// Five pauses while the printer takes data, in each run: every byte arrives once, and the
// history's count is what arrived.
TEST_P(PausesWhileDataFlowsKernelTest, EveryRunDeliversTheWholeImage) {
    const PausesCase& c = GetParam();
    const Bytes image = WriteImage(c.size);
    for (int run = 0; run < c.runs; ++run) {
        ASSERT_TRUE(m_printer.ClearRecord());
        const pid_t pid = Start({"--send", kImage, "--device", "/dev/usb/lp0"});
        AwaitSending();
        for (int pause = 0; pause < 5; ++pause) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + 37 * pause));
            Pause(pid, c.stop, 100ms);
        }
        EXPECT_EQ(ExitCode(pid), 0) << "run " << run << "\n" << Output();
        ExpectDeliveredAndRecorded(image);
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, PausesWhileDataFlowsKernelTest,
                         testing::Values(PausesCase{"Sigstop", SIGSTOP, 100'000, 1},
                                         PausesCase{"CtrlZ", SIGTSTP, 100'000, 1},
                                         PausesCase{"SigstopEightTimes", SIGSTOP, 60'000, 8}),
                         [](const testing::TestParamInfo<PausesCase>& info) {
                             return info.param.name;
                         });

// The system's task freezer (a cgroup frozen and thawed), as a suspend or a container
// manager does it.
TEST_F(CommandLineKernelTest, TheFreezerIsNoFailure) {
    const std::string root = "/sys/fs/cgroup";
    mkdir(root.c_str(), 0755);
    if (access((root + "/cgroup.procs").c_str(), F_OK) != 0) {
        ASSERT_EQ(mount("none", root.c_str(), "cgroup2", 0, nullptr), 0) << std::strerror(errno);
    }
    const std::string group = root + "/frozen-send";
    mkdir(group.c_str(), 0755);
    const auto write = [](const std::string& file, const std::string& text) {
        std::ofstream(file) << text << std::flush;
    };
    const Bytes image = WriteImage(100'000);
    const pid_t pid = Start({"--send", kImage, "--device", "/dev/usb/lp0"});
    write(group + "/cgroup.procs", std::to_string(pid));
    AwaitSending();
    for (int freeze = 0; freeze < 3; ++freeze) {
        std::this_thread::sleep_for(300ms);
        write(group + "/cgroup.freeze", "1");
        std::this_thread::sleep_for(500ms);
        write(group + "/cgroup.freeze", "0");
    }
    EXPECT_EQ(ExitCode(pid), 0) << Output();
    ExpectDeliveredAndRecorded(image);
}

} // namespace
