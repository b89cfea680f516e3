// The test bed's USB printer: serves on a mounted FunctionFS instance, records what the
// host sends, and takes its orders on a control socket.
//   ffs_printer FUNCTIONFS_DIR CONTROL_SOCKET RECORD_FILE

#include "CFunctionFsPrinter.h"
#include "CPrinterControlServer.h"

#include <cstdio>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FUNCTIONFS_DIR CONTROL_SOCKET RECORD_FILE\n", argv[0]);
        return 2;
    }
    try {
        CFunctionFsPrinter printer(argv[1], argv[3]);
        CPrinterControlServer server(argv[2], printer);
        server.Serve();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "printer: %s\n", error.what());
        return 1;
    }
}
