#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// Opens and claims a ppdev port on a thread of its own: PPCLAIM sleeps for as long as
// another holder (the kernel's printer driver, another program) keeps the port, and no
// caller may be held that long.
class CPortClaim {
public:
    // Null when no thread could be started.
    static std::shared_ptr<CPortClaim> Start(const std::string& device);

    explicit CPortClaim(std::string device) : m_device(std::move(device)) {}

    const std::string& Device() const { return m_device; }
    // True once the claim has ended, claimed or failed, within `bound`.
    bool Wait(std::chrono::milliseconds bound);
    // Once ended: the claimed descriptor, now the caller's, or -1.
    int Take();
    // Once ended without a descriptor: the errno value of the open or the claim that failed.
    int Error();
    // Nobody wants the port any more: a claim that ends later lets go of it at once.
    void Abandon();

private:
    void Run();
    static void Release(int fd);

    const std::string m_device;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_bEnded = false;
    bool m_bAbandoned = false;
    int m_fd = -1;
    int m_nError = 0;
};
