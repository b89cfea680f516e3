/*
 * Listens on a Unix socket and handles clients in turn on the calling thread, so their orders
 * reach the printer one at a time. Serve accepts a client, ServeClient cuts its bytes into lines,
 * and CarryOut maps each line to a call on the printer. A client that stays connected keeps the
 * next ones waiting.
 */
#include "CPrinterControlServer.h"

#include "CFunctionFsPrinter.h"
#include "PrinterCommands.h"

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

CPrinterControlServer::CPrinterControlServer(const std::string& socketPath,
                                             CFunctionFsPrinter& printer)
    : m_printer(printer) {
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = PrinterCommands::SocketAddress(socketPath);
    // A socket file left by an earlier run would make bind fail, as the path would already exist.
    unlink(socketPath.c_str());
    if (m_listener < 0 ||
        bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 4) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot listen on " + socketPath);
    }
}

void CPrinterControlServer::Serve() {
    for (;;) {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            ServeClient(client);
            close(client);
        }
    }
}

void CPrinterControlServer::ServeClient(int client) {
    std::string pending;
    char buffer[256];
    ssize_t length = 0;
    while ((length = read(client, buffer, sizeof buffer)) > 0) {
        pending.append(buffer, static_cast<size_t>(length));
        // One read may bring several lines or end inside one: after "take-data\nclear", the first
        // order is carried out and "clear" stays pending until its line end arrives.
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string answer = CarryOut(pending.substr(0, end)) + "\n";
            pending.erase(0, end + 1);
            if (write(client, answer.data(), answer.size()) < 0) {
                return;
            }
        }
    }
}

std::string CPrinterControlServer::CarryOut(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    unsigned long long number = 0;
    words >> command;
    // The number is optional here and checked per command below: "set-status 152" is carried out,
    // while "set-status 256" or a bare "set-status" falls through to the unknown command answer.
    const bool hasNumber = static_cast<bool>(words >> number);
    if (command == PrinterCommands::kTakeData) {
        m_printer.TakeData();
    } else if (command == PrinterCommands::kTakeNothing) {
        m_printer.TakeNothing();
    } else if (command == PrinterCommands::kHaltOnceAfter && hasNumber) {
        m_printer.HaltOnceAfter(number);
    } else if (command == PrinterCommands::kSetStatus && hasNumber && number <= 0xFF) {
        m_printer.SetStatus(static_cast<uint8_t>(number));
    } else if (command == PrinterCommands::kClearRecord) {
        m_printer.ClearRecord();
    } else {
        std::fprintf(stderr, "printer: unknown command '%s'\n", line.c_str());
        return "unknown command: " + line;
    }
    return PrinterCommands::kAnswerOk;
}
