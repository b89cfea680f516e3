#pragma once

#include <string>

class CFunctionFsPrinter;

// The FunctionFS printer's control socket: a Unix stream socket that takes the lines of
// PrinterCommands and carries each out before it answers.
class CPrinterControlServer {
public:
    // Throws std::system_error when the socket cannot be made.
    CPrinterControlServer(const std::string& socketPath, CFunctionFsPrinter& printer);
    CPrinterControlServer(const CPrinterControlServer&) = delete;
    CPrinterControlServer& operator=(const CPrinterControlServer&) = delete;

    // Serves one client after another, for the whole life of the process.
    [[noreturn]] void Serve();

private:
    void ServeClient(int client);
    std::string CarryOut(const std::string& line);

    CFunctionFsPrinter& m_printer;
    int m_listener = -1;
};
