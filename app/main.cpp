#include "app/CUpdateApp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("update"));
    QApplication::setApplicationVersion(QStringLiteral("3.0.0.5"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    CUpdateApp theApp;
    return theApp.InitInstance();
}
