#include "app/CUpdateApp.h"
#include "cli/CCommandLineMode.h"
#include "platform/CStandardStreams.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // First of all: a closed standard stream would lend its number to the printer's device.
    if (!CStandardStreams::OpenClosedOnNull()) {
        return EXIT_FAILURE;
    }
    // Before any GUI object: the command line needs no display and shows no window.
    if (CCommandLineMode::IsAsked(argc)) {
        return CCommandLineMode::Run(argc, argv);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("update"));
    QApplication::setApplicationVersion(QStringLiteral("3.0.0.5"));
    // Lets desktop shells match the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brevix.KelnorFirmwareUpdate"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    CUpdateApp theApp;
    return theApp.InitInstance();
}
