#pragma once

#include <string>
#include <sys/socket.h>
#include <sys/un.h>

// The lines that steer the test bed's FunctionFS printer over its control socket, one
// command a line; each is answered with kAnswerOk or a line that says what went wrong.
namespace PrinterCommands {
inline constexpr char kTakeData[] = "take-data";
inline constexpr char kTakeNothing[] = "take-nothing";
// Followed by a byte count.
inline constexpr char kHaltOnceAfter[] = "halt-once-after";
// Followed by the status byte, in decimal.
inline constexpr char kSetStatus[] = "set-status";
inline constexpr char kClearRecord[] = "clear-record";
inline constexpr char kAnswerOk[] = "ok";

inline sockaddr_un SocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}
} // namespace PrinterCommands
