/*
 * Runs the blocking open and PPCLAIM on a detached thread and hands the descriptor over under one
 * mutex. Start shares the claim between caller and thread; the caller then waits, takes the
 * descriptor and reads the error, or abandons the claim. Whichever of Run and Abandon gets the
 * mutex second sees what the other left, so an unwanted descriptor is still released.
 */
#include "CPortClaim.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

std::shared_ptr<CPortClaim> CPortClaim::Start(const std::string& device) {
    auto claim = std::make_shared<CPortClaim>(device);
    try {
        // Detached: a sleeping PPCLAIM cannot be interrupted, so it cannot be joined. The
        // thread keeps its claim alive, and the library stays mapped while it runs.
        std::thread([claim] { claim->Run(); }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return claim;
}

bool CPortClaim::Wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, bound, [this] { return m_bEnded; });
}

int CPortClaim::Take() {
    const std::lock_guard lock(m_mutex);
    const int fd = m_fd;
    // Clearing the member passes ownership on: a later Abandon finds -1 and leaves the caller's
    // descriptor open.
    m_fd = -1;
    return fd;
}

int CPortClaim::Error() {
    const std::lock_guard lock(m_mutex);
    return m_nError;
}

void CPortClaim::Abandon() {
    const std::lock_guard lock(m_mutex);
    m_bAbandoned = true;
    Release(m_fd);
    m_fd = -1;
}

void CPortClaim::Run() {
    int fd = open(m_device.c_str(), O_RDWR | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && ioctl(fd, PPCLAIM) != 0) {
        // Saved before close, which may overwrite errno.
        error = errno;
        close(fd);
        fd = -1;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_bEnded = true;
        m_nError = error;
        if (m_bAbandoned) {
            Release(fd);
        } else {
            m_fd = fd;
        }
    }
    m_ended.notify_all();
}

void CPortClaim::Release(int fd) {
    if (fd < 0) {
        return;
    }
    ioctl(fd, PPRELEASE);
    close(fd);
}
