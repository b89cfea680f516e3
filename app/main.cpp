#include "app/CDisplayConnection.h"
#include "app/CUpdateApp.h"
#include "cli/CCommandLineMode.h"
#include "cli/CliExitCode.h"
#include "platform/CStandardStreams.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // First of all: a closed standard stream would lend its number to the printer's device.
    if (!CStandardStreams::OpenClosedOnNull()) {
        return EXIT_FAILURE;
    }
    // Before any GUI object: the command line needs no display and shows no window.
    if (CCommandLineMode::IsAsked(argc, argv)) {
        return CCommandLineMode::Run(argc, argv);
    }
    // Before Qt takes its own options out of the arguments.
    const std::vector<std::string> files = CCommandLineMode::NonToolkitArguments(argc, argv);
    const auto application = CDisplayConnection::Open(argc, argv, kExitUsage);
    QApplication::setApplicationName(QStringLiteral("update"));
    QApplication::setApplicationVersion(QStringLiteral("3.0.0.5"));
    // Lets desktop shells match the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brevix.KelnorFirmwareUpdate"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    CUpdateApp theApp;
    return theApp.InitInstance(files);
}
