/*
 * A thread wakes every tick and compares the progress counter with the last value it saw: a change
 * restarts the idle clock, no change lets it count on. The first time the idle time reaches the
 * limit, the stalled flag is set and the callback runs. The destructor wakes the thread and joins
 * it.
 */
#include "platform/CStallWatch.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Fine enough that the stall is seen soon after the limit, and that a short limit (a
// test's) is still met in several looks.
std::chrono::milliseconds TickFor(std::chrono::milliseconds limit) {
    // A limit of 2 s gives 250 ms, cut to 100; a limit of 4 ms gives 0, raised to 1.
    return std::clamp(limit / 8, std::chrono::milliseconds(1), std::chrono::milliseconds(100));
}

} // namespace

CStallWatch::CStallWatch(std::chrono::milliseconds limit, std::function<void()> onStall)
    : m_limit(limit), m_tick(TickFor(limit)), m_onStall(std::move(onStall)),
      m_thread([this] { Run(); }) {}

CStallWatch::~CStallWatch() {
    {
        const std::lock_guard lock(m_mutex);
        m_bEnding = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CStallWatch::Run() {
    CIdleClock idle(CIdleClock::Clock::now());
    uint64_t seen = m_progress.load(std::memory_order_relaxed);
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, m_tick, [this] { return m_bEnding; })) {
        const auto now = CIdleClock::Clock::now();
        const uint64_t progress = m_progress.load(std::memory_order_relaxed);
        if (progress != seen) {
            seen = progress;
            idle.Restart(now);
            continue;
        }
        idle.Look(now);
        if (idle.Idle() >= m_limit && !m_stalled.exchange(true, std::memory_order_acq_rel)) {
            // Runs with m_mutex held, so the destructor waits until the callback has returned.
            m_onStall();
        }
    }
}
