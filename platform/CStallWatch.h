#pragma once

#include "platform/CIdleClock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Watches a send for a printer that takes nothing: on a thread of its own it counts the
// time since the last progress in the time the program ran (CIdleClock), so that a stop of
// the whole program is never taken for the printer's stall. When the count reaches the
// limit, it says so once through `onStall`, on its own thread.
class CStallWatch {
public:
    CStallWatch(std::chrono::milliseconds limit, std::function<void()> onStall);
    // Ends the thread; `onStall` is not called after.
    ~CStallWatch();
    CStallWatch(const CStallWatch&) = delete;
    CStallWatch& operator=(const CStallWatch&) = delete;

    // The printer took bytes. Any thread; cheap enough for every chunk.
    void Progress() { m_progress.fetch_add(1, std::memory_order_relaxed); }
    // Any thread. A pause of the whole program restarts nothing: it is simply not counted.
    bool HasStalled() const { return m_stalled.load(std::memory_order_acquire); }

private:
    void Run();

    const std::chrono::milliseconds m_limit;
    const std::chrono::milliseconds m_tick;
    const std::function<void()> m_onStall;
    std::atomic<uint64_t> m_progress{0};
    std::atomic<bool> m_stalled{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bEnding = false;
    std::thread m_thread;
};
