#pragma once

#include <string>
#include <vector>

// Start-up: one instance per desktop, then the main dialog until it ends.
class CUpdateApp {
public:
    // `files`: the file names the program was started with, for the window to open. Always
    // 0: the program ends when this returns.
    int InitInstance(const std::vector<std::string>& files);

private:
    // Brings an instance already running to the front and hands it the files; false when
    // there is none to take them.
    static bool ActivateRunningInstance(const std::vector<std::string>& paths);
};
