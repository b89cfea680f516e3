#include "app/CUpdateApp.h"

#include "app/CUpdateDlg.h"
#include "platform/CSingleInstance.h"

#include <QGuiApplication>

int CUpdateApp::InitInstance() {
    if (ActivateRunningInstance()) {
        return 0;
    }
    CUpdateDlg dlg;
    dlg.DoModal();
    return 0;
}

bool CUpdateApp::ActivateRunningInstance() {
    // Only an X11 desktop has the window property; elsewhere one instance is not enforced.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    CSingleInstance desktop;
    const uint32_t window = desktop.FindMarkedWindow();
    if (window == 0) {
        return false;
    }
    desktop.ShowAndActivate(window);
    return true;
}
