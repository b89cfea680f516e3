#pragma once

#include <atomic>
#include <cstdint>

// One entry point of the simulated library that fails once, on a chosen call, leaving a
// chosen errno as a real library leaves its reason. Calls come from more than one thread
// (the status poll and the transfer), so the count is an atomic.
class CFailingCall {
public:
    // The `call`th call from now fails (1: the next one) with `error` in errno (0: errno
    // left 0, a failure without a reason). 0 calls: none fails.
    void FailOn(uint32_t call, int32_t error);
    // True when this call is the one to fail; errno is then set.
    bool Fails();
    void Reset();

private:
    std::atomic<uint32_t> m_callsLeft{0};
    std::atomic<int32_t> m_error{0};
};
