// The program's command line inside the kernel test bed's machine: `--send` through the
// kernel's usblp driver to the FunctionFS printer, as a technician runs it, with no display.

#include "CKernelPrinterTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sstream>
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

// The program with its output in kOutput and its history in /run.
pid_t Start(std::vector<std::string> arguments) {
    setenv("XDG_STATE_HOME", "/run/state", 1);
    arguments.insert(arguments.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, kOutput, O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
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

using CommandLineKernelTest = CKernelPrinterTest;

TEST_F(CommandLineKernelTest, SendReachesThePrinterByteForByte) {
    const Bytes image = WriteImage(300'001);
    EXPECT_EQ(ExitCode(Start({"--send", kImage, "--device", "/dev/usb/lp0"})), 0) << Output();
    EXPECT_TRUE(m_printer.Received(image.size()) == image);
    EXPECT_NE(Output().find("Sent 300001 bytes."), std::string::npos) << Output();
}

TEST_F(CommandLineKernelTest, PrinterAnotherProgramHoldsEndsTheRunAtOnce) {
    WriteImage(1000);
    const int other = open("/dev/usb/lp0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0) << std::strerror(errno);
    EXPECT_EQ(ExitCode(Start({"--send", kImage, "--port", "usb"})), 4);
    close(other);
    EXPECT_NE(Output().find("(another program holds it)"), std::string::npos) << Output();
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

} // namespace
