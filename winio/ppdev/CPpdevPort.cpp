/*
 * Drives a parallel port through ppdev ioctls, holding either a pending claim or a claimed
 * descriptor. Open starts a claim and moves its descriptor into m_fd; Read and Write need that
 * descriptor and answer ENODEV without it. After EBUSY, calling Open again collects a claim that
 * has ended meanwhile. Close gives up both the claim and the descriptor.
 */
#include "CPpdevPort.h"

#include <cerrno>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

CPpdevPort::~CPpdevPort() {
    Close();
}

int CPpdevPort::Open(const std::string& device) {
    const std::unique_lock lock(m_mutex);
    if (m_fd >= 0) {
        return 0;
    }
    if (m_claim && m_claim->Device() != device) {
        DropClaim();
    }
    if (m_claim) {
        // No wait here: the call that started this claim has already spent kClaimWait, so a
        // repeated Open only looks whether it has ended.
        return TakeClaim(std::chrono::milliseconds(0));
    }
    if (device.empty()) {
        return ENODEV;
    }
    m_claim = CPortClaim::Start(device);
    return m_claim ? TakeClaim(kClaimWait) : EAGAIN;
}

void CPpdevPort::Close() {
    const std::unique_lock lock(m_mutex);
    DropClaim();
    CloseLocked();
}

int CPpdevPort::Read(Register reg, uint8_t& value) {
    const std::shared_lock lock(m_mutex);
    unsigned char byte = 0;
    const unsigned long request = reg == Register::Data     ? PPRDATA
                                  : reg == Register::Status ? PPRSTATUS
                                                            : PPRCONTROL;
    const int error = m_fd < 0 ? ENODEV : ioctl(m_fd, request, &byte) == 0 ? 0 : errno;
    // A failed read hands back 0, so the caller's variable is set in either case.
    value = error == 0 ? byte : 0;
    return error;
}

int CPpdevPort::Write(Register reg, uint8_t value) {
    const std::shared_lock lock(m_mutex);
    if (m_fd < 0) {
        return ENODEV;
    }
    if (reg == Register::Status) {
        // Read-only on real hardware: the write is accepted and has no effect.
        return 0;
    }
    unsigned char byte = value;
    const unsigned long request = reg == Register::Data ? PPWDATA : PPWCONTROL;
    return ioctl(m_fd, request, &byte) == 0 ? 0 : errno;
}

int CPpdevPort::TakeClaim(std::chrono::milliseconds bound) {
    if (!m_claim->Wait(bound)) {
        return EBUSY;
    }
    m_fd = m_claim->Take();
    const int error = m_claim->Error();
    // Dropped after a failure too, so the next Open starts a fresh claim instead of reporting the
    // old error again.
    m_claim.reset();
    return m_fd >= 0 ? 0 : error;
}

void CPpdevPort::DropClaim() {
    if (m_claim) {
        m_claim->Abandon();
        m_claim.reset();
    }
}

void CPpdevPort::CloseLocked() {
    if (m_fd < 0) {
        return;
    }
    ioctl(m_fd, PPRELEASE);
    close(m_fd);
    m_fd = -1;
}
