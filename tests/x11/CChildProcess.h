#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program started by a test. It is always ended and reaped, whatever the test's outcome.
class CChildProcess {
public:
    // Variables mapped to no value are removed from the inherited environment.
    using Environment = std::map<std::string, std::optional<std::string>>;

    // Standard output and standard error both go to outputFile, unless standardOutput names
    // another file for the standard output.
    CChildProcess(const std::string& program, const Environment& changes,
                  const std::string& outputFile);
    // The program is the first argument; it is looked up on PATH.
    CChildProcess(const std::vector<std::string>& arguments, const Environment& changes,
                  const std::string& outputFile, const std::string& standardOutput = {});
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // The wait status, if the process ends by itself within the time-out.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    // Ends the process unless it has ended already; returns its wait status.
    int Stop();
    // Sends the signal unless the process has ended.
    void Signal(int number);
    std::string Output() const;
    pid_t Pid() const { return m_pid; }

    static std::string Describe(int waitStatus);

private:
    bool Reap(int options);

    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_outputFile;
};
