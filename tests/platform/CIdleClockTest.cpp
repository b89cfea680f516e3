#include "platform/CIdleClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CIdleClock::Clock;

struct IdleCase {
    const char* name;
    // The time between one look and the next.
    std::vector<Clock::duration> gaps;
    Clock::duration idle;
};

void PrintTo(const IdleCase& c, std::ostream* out) {
    *out << c.name;
}

class CIdleClockTest : public testing::TestWithParam<IdleCase> {};

// A gap far longer than a look's is a stop of the whole program: only a second of it counts.
TEST_P(CIdleClockTest, CountsTheTimeTheProgramRan) {
    const IdleCase& c = GetParam();
    Clock::time_point now{};
    CIdleClock idle(now);
    for (const Clock::duration gap : c.gaps) {
        now += gap;
        idle.Look(now);
    }
    EXPECT_EQ(idle.Idle(), c.idle);
}

INSTANTIATE_TEST_SUITE_P(
    CIdleClock, CIdleClockTest,
    testing::Values(IdleCase{"Ticks", {100ms, 100ms, 100ms}, 300ms},
                    IdleCase{"ALongStopBetweenTicks", {100ms, 10min, 100ms}, 1200ms},
                    IdleCase{"AGapJustCountedWhole", {1s}, 1s},
                    IdleCase{"ATimeThatGoesBack", {-5s, 100ms}, 100ms}),
    [](const testing::TestParamInfo<IdleCase>& info) { return info.param.name; });

TEST(CIdleClock, ARestartCountsFromThere) {
    Clock::time_point now{};
    CIdleClock idle(now);
    idle.Look(now += 800ms);
    idle.Restart(now += 100ms);
    idle.Look(now += 300ms);
    EXPECT_EQ(idle.Idle(), 300ms);
}

} // namespace
