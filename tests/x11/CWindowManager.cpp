/*
 * Starts openbox as a child process held by the object, and sends each piece of input by a
 * separate xdotool run.
 */
#include "CWindowManager.h"

#include "CDisplayClient.h"
#include "PollUntil.h"

#include <sys/wait.h>

CWindowManager::CWindowManager(const std::string& outputFile)
    : m_process(std::vector<std::string>{"openbox", "--replace", "--sm-disable"}, {}, outputFile) {}

bool CWindowManager::WaitUntilRunning(CDisplayClient& display, std::chrono::milliseconds timeout) {
    return PollUntil([&] { return display.HasWindowManager(); }, timeout);
}

bool CWindowManager::SendInput(std::vector<std::string> arguments, const std::string& outputFile,
                               std::chrono::milliseconds timeout) {
    arguments.insert(arguments.begin(), "xdotool");
    CChildProcess xdotool(arguments, {}, outputFile);
    const auto status = xdotool.WaitForExit(timeout);
    // An empty status, a death by signal and a non-zero exit code all count as failure.
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}
