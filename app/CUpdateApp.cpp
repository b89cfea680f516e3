#include "app/CUpdateApp.h"

#include "app/CUpdateDlg.h"
#include "platform/CPlatformPaths.h"
#include "platform/CSingleInstance.h"

#include <QGuiApplication>

int CUpdateApp::InitInstance(const std::vector<std::string>& files) {
    // The running instance, in a folder of its own, opens them too. An empty name names no
    // file, not the folder.
    std::vector<std::string> paths;
    for (const std::string& file : files) {
        paths.push_back(file.empty() ? file : CPlatformPaths::AbsolutePath(file));
    }
    if (ActivateRunningInstance(paths)) {
        return 0;
    }
    CUpdateDlg dlg;
    dlg.OpenAtStart(paths);
    dlg.DoModal();
    return 0;
}

bool CUpdateApp::ActivateRunningInstance(const std::vector<std::string>& paths) {
    // Only an X11 desktop has the window property; elsewhere one instance is not enforced.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    CSingleInstance desktop;
    const uint32_t window = desktop.FindMarkedWindow();
    if (window == 0) {
        return false;
    }
    // A window on its way out takes nothing: this start is then the one that runs.
    if (!paths.empty() && !desktop.HandOver(window, paths)) {
        return false;
    }
    desktop.ShowAndActivate(window);
    return true;
}
