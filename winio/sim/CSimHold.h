#pragma once

#include <mutex>
#include <string>

// The simulated printer's claim, held by one process at a time as a ppdev port is: from a
// successful InitializeWinIo to ShutdownWinIo. Programs reach the same printer when they write
// to the same capture file, so the claim is named after that file: an abstract Unix socket,
// whose name the kernel binds to one socket only and frees when its holder closes it or ends.
// A holder that crashed keeps nothing, and no lock file is left beside the capture.
class CSimHold {
public:
    CSimHold() = default;
    ~CSimHold();
    CSimHold(const CSimHold&) = delete;
    CSimHold& operator=(const CSimHold&) = delete;

    // 0 once this process holds the printer of `capturePath`, also when it held it already;
    // EBUSY while another process holds it; else the errno value of the failure. A hold on
    // another capture file is let go first.
    int Take(const std::string& capturePath);
    // Harmless when nothing is held.
    void Release();

private:
    void ReleaseLocked();

    std::mutex m_mutex;
    int m_fd = -1;
    std::string m_szName;
};
