// Inside the kernel test bed's machine: the same image sent to the printer by the USB port
// and by a plain blocking `dd bs=64`, alternating, each run checked against what the printer
// received. Prints one line a run, "figure TOOL SECONDS", and "delivery-failed TOOL" for a
// run whose bytes did not all arrive in order.
//   bench_kernel_usb_guest IMAGE_SIZE RUNS_EACH

#include "CGadgetConnection.h"
#include "CPrinterControl.h"
#include "platform/CLastError.h"
#include "ports/CUsbPort.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kImagePath[] = "/run/bench-image";
constexpr char kPortName[] = "CUsbPort";
constexpr char kDdName[] = "dd_bs64";

std::vector<uint8_t> WriteImage(size_t size) {
    std::mt19937 generator(7);
    std::vector<uint8_t> image(size);
    for (uint8_t& byte : image) {
        byte = static_cast<uint8_t>(generator());
    }
    std::ofstream(kImagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
    return image;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time of the send alone: finding and opening the printer come before it.
double SendByPort(const std::vector<uint8_t>& image) {
    CUsbPort port(&GUID_DEVINTERFACE_USBPRINT);
    if (!port.Open()) {
        std::printf("the port found no printer: %s\n", std::strerror(CLastError::Get()));
        return -1;
    }
    const auto start = Clock::now();
    const int32_t result = port.Send(image.data(), static_cast<uint32_t>(image.size()));
    const double seconds = SecondsSince(start);
    if (!result) {
        std::printf("the port's send failed: %s\n", std::strerror(CLastError::Get()));
        return -1;
    }
    return seconds;
}

// The whole dd process: it opens the node, writes 64 bytes at a time and waits for each.
double SendByDd(const std::string& node) {
    const std::string input = std::string("if=") + kImagePath;
    const std::string output = "of=" + node;
    std::vector<std::string> words = {"dd", input, output, "bs=64", "conv=notrunc"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("dd failed\n");
        return -1;
    }
    return SecondsSince(start);
}

bool Run(const char* tool, const std::vector<uint8_t>& image, const CPrinterControl& printer,
         const std::string& node) {
    if (!printer.ClearRecord()) {
        std::printf("the printer did not clear its record\n");
        return false;
    }
    const double seconds = tool == kPortName ? SendByPort(image) : SendByDd(node);
    if (seconds < 0 || printer.Received(image.size()) != image) {
        std::printf("delivery-failed %s\n", tool);
        return false;
    }
    std::printf("figure %s %.6f\n", tool, seconds);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE_SIZE RUNS_EACH\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> image = WriteImage(std::strtoul(argv[1], nullptr, 10));
    const unsigned runs = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    const CPrinterControl printer = CPrinterControl::FromEnvironment();
    const auto node = CGadgetConnection::PrinterNode();
    if (!node) {
        std::printf("usblp serves no printer\n");
        return 1;
    }
    bool allDelivered = true;
    // Which tool goes first changes from run to run, so that neither always meets a
    // printer fresh from the other's send.
    for (unsigned run = 0; run < runs; ++run) {
        const bool portFirst = run % 2 == 0;
        allDelivered &= Run(portFirst ? kPortName : kDdName, image, printer, *node);
        allDelivered &= Run(portFirst ? kDdName : kPortName, image, printer, *node);
    }
    return allDelivered ? 0 : 1;
}
