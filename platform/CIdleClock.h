#pragma once

#include <chrono>

// How long something has waited, counted in the time the program ran. Looked at every tick
// (a fraction of a second), it adds the time since the last look; a gap far longer than a
// tick means that every thread stood still (a stop by SIGSTOP or Ctrl+Z, a debugger, the
// system's freezer), and only kLongestCountedGap of it counts.
class CIdleClock {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kLongestCountedGap = std::chrono::seconds(1);

    explicit CIdleClock(Clock::time_point now) : m_lastLook(now) {}

    // The wait is over: counting starts again from `now`.
    void Restart(Clock::time_point now);
    // Counts the time since the last look, as far as it counts.
    void Look(Clock::time_point now);
    Clock::duration Idle() const { return m_idle; }

private:
    Clock::time_point m_lastLook;
    Clock::duration m_idle{};
};
