#include "app/CUpdateApp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("update"));
    QApplication::setApplicationVersion(QStringLiteral("3.0.0.5"));
    // Lets desktop shells match the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brevix.KelnorFirmwareUpdate"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    CUpdateApp theApp;
    return theApp.InitInstance();
}
