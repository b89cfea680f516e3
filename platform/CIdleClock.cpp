/*
 * Adds up waiting time from look to look, counting between zero and kLongestCountedGap for each
 * gap.
 */
#include "platform/CIdleClock.h"

#include <algorithm>

void CIdleClock::Restart(Clock::time_point now) {
    m_lastLook = now;
    m_idle = {};
}

void CIdleClock::Look(Clock::time_point now) {
    const Clock::duration gap = std::max(now - m_lastLook, Clock::duration::zero());
    m_idle += std::min<Clock::duration>(gap, kLongestCountedGap);
    m_lastLook = now;
}
