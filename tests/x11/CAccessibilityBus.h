#pragma once

#include "CChildProcess.h"
#include "CScopedVariable.h"
#include "CTempDir.h"

#include <memory>

// A desktop's accessibility bus of the test's own, as a desktop with a screen reader running
// has it: a private session bus, and on it at-spi2-core's launcher with its accessibility bus,
// where programs show their windows to screen readers. While it lives, the process's
// DBUS_SESSION_BUS_ADDRESS leads to it, for the programs the test starts as well. The display
// is left alone: the bus is found through the session bus, not through a property of the
// shared X server.
class CAccessibilityBus {
public:
    // Throws when either bus does not start.
    CAccessibilityBus();
    ~CAccessibilityBus();
    CAccessibilityBus(const CAccessibilityBus&) = delete;
    CAccessibilityBus& operator=(const CAccessibilityBus&) = delete;

private:
    void WaitUntil(bool (*ready)(const std::string& address), const char* what,
                   CChildProcess& process) const;

    CTempDir m_dir;
    std::string m_address;
    CScopedVariable m_sessionBus;
    std::unique_ptr<CChildProcess> m_busDaemon;
    std::unique_ptr<CChildProcess> m_launcher;
};
