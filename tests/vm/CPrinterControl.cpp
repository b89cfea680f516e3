/*
 * Sends a printer its orders as text lines over a Unix socket, and reads what it received from a
 * record file. Each order opens its own connection and waits for the answer line, so orders from
 * one caller take effect in sequence. Received does not use the socket: it watches the file's size
 * until the data is there or has stopped coming.
 */
#include "CPrinterControl.h"

#include "PrinterCommands.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kSettleTime = 500ms;
constexpr auto kMostWait = 10s;

off_t FileSize(const std::string& path) {
    struct stat info {};
    // -1 keeps a missing record apart from an empty one, so its creation counts as growth in
    // Received.
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The answer line, without its line end.
std::string AnswerOf(int connection) {
    std::string answer;
    char byte = 0;
    // Also ends when the connection closes or fails; the text so far is then returned and Order
    // compares it like any other.
    while (read(connection, &byte, 1) == 1 && byte != '\n') {
        answer += byte;
    }
    return answer;
}

} // namespace

CPrinterControl::CPrinterControl(std::string socketPath, std::string recordPath)
    : m_socketPath(std::move(socketPath)), m_recordPath(std::move(recordPath)) {}

CPrinterControl CPrinterControl::FromEnvironment(TestbedPrinter printer) {
    return CPrinterControl(TestbedVariable(printer, "PRINTER_SOCKET"),
                           TestbedVariable(printer, "PRINTER_RECORD"));
}

bool CPrinterControl::TakeData() const {
    return Order(PrinterCommands::kTakeData);
}

bool CPrinterControl::TakeNothing() const {
    return Order(PrinterCommands::kTakeNothing);
}

bool CPrinterControl::HaltOnceAfter(uint64_t count) const {
    return Order(std::string(PrinterCommands::kHaltOnceAfter) + " " + std::to_string(count));
}

bool CPrinterControl::SetStatus(uint8_t status) const {
    // The status travels as decimal text, not as a raw byte: 0x98 is sent as 152.
    return Order(std::string(PrinterCommands::kSetStatus) + " " + std::to_string(status));
}

bool CPrinterControl::ClearRecord() const {
    return Order(PrinterCommands::kClearRecord);
}

bool CPrinterControl::Order(const std::string& line) const {
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = PrinterCommands::SocketAddress(m_socketPath);
    const std::string request = line + "\n";
    const auto requestSize = static_cast<ssize_t>(request.size());
    // The steps stop at the first failure, and a short write counts as one, so no answer is
    // awaited for an order that did not go out whole.
    const bool carriedOut =
        connection >= 0 &&
        connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        write(connection, request.data(), request.size()) == requestSize &&
        AnswerOf(connection) == PrinterCommands::kAnswerOk;
    if (connection >= 0) {
        close(connection);
    }
    return carriedOut;
}

std::vector<uint8_t> CPrinterControl::Received(size_t expected) const {
    const auto giveUp = Clock::now() + kMostWait;
    off_t size = FileSize(m_recordPath);
    auto grewLast = Clock::now();
    // Every change in size restarts the settle time, within the overall limit. With 1 expected and
    // nothing arriving, this ends after about 500 ms, which is how a caller can check that no data
    // came. The signed cast keeps a size of -1 below any expected count.
    while (size < static_cast<off_t>(expected) && Clock::now() - grewLast < kSettleTime &&
           Clock::now() < giveUp) {
        std::this_thread::sleep_for(20ms);
        const off_t now = FileSize(m_recordPath);
        if (now != size) {
            size = now;
            grewLast = Clock::now();
        }
    }
    std::ifstream record(m_recordPath, std::ios::binary);
    // Returns the whole record, which may be shorter or longer than expected; stream buffer
    // iterators keep whitespace bytes too.
    return {std::istreambuf_iterator<char>(record), std::istreambuf_iterator<char>()};
}
