#pragma once

#include <chrono>
#include <string>

// Keeps the machine from suspending or going idle while held: a logind inhibitor lock,
// which lasts as long as the file descriptor logind hands out stays open. Asked for over
// the system bus; without a bus or logind, or when logind refuses, nothing is held and
// nothing is said.
class CSleepInhibitor {
public:
    // The most one request may wait for the bus and logind, connecting included.
    static constexpr auto kRequestTimeout = std::chrono::seconds(2);

    CSleepInhibitor() = default;
    ~CSleepInhibitor();
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // `who` names the program and `why` the reason, as the desktop shows them. A lock
    // already held is kept.
    void Acquire(const std::string& who, const std::string& why);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
