#pragma once

#include "CScopedVariable.h"
#include "CTempDir.h"

#include <array>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A private system bus with a mocked logind on it, for as long as the object lives. The
// process's DBUS_SYSTEM_BUS_ADDRESS points at it meanwhile, so every system-bus client in
// the process talks to it.
class CMockLogind {
public:
    // what, who, why, mode of one inhibitor lock.
    using Inhibitor = std::array<std::string, 4>;

    // Without logind, the bus alone.
    explicit CMockLogind(bool withLogind = true);
    ~CMockLogind();
    CMockLogind(const CMockLogind&) = delete;
    CMockLogind& operator=(const CMockLogind&) = delete;

    // The private bus's address.
    const std::string& Address() const { return m_address; }
    // The locks logind holds now; nothing when it could not be asked.
    std::optional<std::vector<Inhibitor>> Inhibitors() const;
    // How many times logind has been asked for a lock.
    size_t InhibitCalls() const;
    // Waits until logind holds exactly `count` locks; false if it does not come to that.
    bool WaitForInhibitorCount(size_t count) const;

private:
    void StartBus();
    void StartLogind();
    pid_t Start(const std::vector<std::string>& arguments, const std::string& log);
    static void Stop(pid_t pid);

    CTempDir m_dir;
    std::string m_address;
    CScopedVariable m_systemBus;
    pid_t m_busPid = -1;
    pid_t m_logindPid = -1;
};
