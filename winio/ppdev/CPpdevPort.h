#pragma once

#include "CPortClaim.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

// A claimed ppdev port. Register access shares the lock, so a status poll and a transfer
// run side by side; opening and closing take it alone, so the descriptor never closes
// under an access.
class CPpdevPort {
public:
    enum class Register : uint8_t { Data, Status, Control };

    // How long a fresh claim may hold up Open: a free port is claimed in microseconds,
    // a held one may take minutes.
    static constexpr auto kClaimWait = std::chrono::milliseconds(100);

    CPpdevPort() = default;
    ~CPpdevPort();
    CPpdevPort(const CPpdevPort&) = delete;
    CPpdevPort& operator=(const CPpdevPort&) = delete;

    // 0 when `device` is (or already was) claimed; else the errno value of the failure:
    // EBUSY while the claim still sleeps, ENODEV without a device. A claim still sleeping
    // after kClaimWait goes on in the background; later calls take it once it has ended.
    int Open(const std::string& device);
    void Close();
    // 0, or the errno value of the failure.
    int Read(Register reg, uint8_t& value);
    int Write(Register reg, uint8_t value);

private:
    int TakeClaim(std::chrono::milliseconds bound);
    void DropClaim();
    void CloseLocked();

    std::shared_mutex m_mutex;
    int m_fd = -1;
    std::shared_ptr<CPortClaim> m_claim;
};
