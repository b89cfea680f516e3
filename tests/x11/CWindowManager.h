#pragma once

#include "CChildProcess.h"

#include <chrono>
#include <string>
#include <vector>

class CDisplayClient;

// openbox on the test's display, as a person's desktop has a window manager; it takes over from
// any manager a previous test may have left behind, and ends with the object.
class CWindowManager {
public:
    explicit CWindowManager(const std::string& outputFile);

    // Whether the manager runs on the display within the time-out.
    bool WaitUntilRunning(CDisplayClient& display, std::chrono::milliseconds timeout);
    std::string Output() const { return m_process.Output(); }

    // Keys and clicks through the X server (xdotool), as a person's reach the programs.
    static bool SendInput(std::vector<std::string> arguments, const std::string& outputFile,
                          std::chrono::milliseconds timeout);

private:
    CChildProcess m_process;
};
