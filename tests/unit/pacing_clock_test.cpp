// The pacing clock's account of ticks, against a clock the test moves itself.
#include <gtest/gtest.h>

#include <cstdint>

#include "gui/pacing_clock.h"

namespace {

constexpr int64_t MS = 1000000; // nanoseconds
// An arbitrary moment for the clock to start at, far from zero.
constexpr int64_t T0 = 123456789 * MS;

TEST(PacingTicks, TickTimesAndCountsAgreeFromTheFirstTickToYearsLater)
{
    EXPECT_EQ(pacing_ticks_in(1000 * MS), 2001) << "about 2002 ticks a second";
    EXPECT_EQ(pacing_ticks_in(-5 * MS), 0);
    EXPECT_EQ(pacing_tick_time_ns(20), 9990103) << "a unit of two ticks is 0.999 ms";
    for (int64_t ticks : {int64_t(1), int64_t(2), int64_t(20), int64_t(1193181), int64_t(1193182),
                          int64_t(7) * 24 * 3600 * 2002, int64_t(50) * 365 * 24 * 3600 * 2002}) {
        const int64_t at = pacing_tick_time_ns(ticks);
        EXPECT_EQ(pacing_ticks_in(at), ticks) << ticks;
        EXPECT_EQ(pacing_ticks_in(at - 1), ticks - 1) << ticks;
    }
}

TEST(PacingClock, WaitsFromAnEmptyStoreSleepTwentyTicksEachAtASteadyPace)
{
    PACING_CLOCK clock = pacing_clock_at(T0);
    int64_t now        = T0;
    for (int step = 1; step <= 100; step++) {
        const int64_t deadline = pacing_take(&clock, now, 10);
        EXPECT_EQ(deadline, T0 + pacing_tick_time_ns(20 * step)) << step;
        // Waking a little late takes nothing from the next wait's share: its deadline stays.
        now = deadline + (step % 3) * 100000;
    }
    EXPECT_EQ(clock.stored, 0);
}

TEST(PacingClock, TicksThatNobodyTakesAreStoredUpToOneHundred)
{
    struct CASE {
        int64_t idle_ns;
        int stored;
    } cases[] = {
        {0, 0},
        {5 * MS, 10},
        {30 * MS, 60},
        {pacing_tick_time_ns(100) - 1, 99},
        {pacing_tick_time_ns(100), 100},
        {51 * MS, 100},
        {3600 * 1000 * MS, 100},
    };
    for (const CASE &c : cases) {
        PACING_CLOCK clock = pacing_clock_at(T0);
        EXPECT_EQ(pacing_count(&clock, T0 + c.idle_ns), c.stored) << c.idle_ns;
    }
}

TEST(PacingClock, AWaitTakesStoredTicksFirstAndSleepsOnlyForTheRest)
{
    PACING_CLOCK clock = pacing_clock_at(T0);
    // 30 ms idle: 60 ticks stored; a wait of ten takes twenty of them at once.
    int64_t now = T0 + 30 * MS;
    EXPECT_EQ(pacing_take(&clock, now, 10), now);
    EXPECT_EQ(clock.stored, 40);
    // A wait of thirty takes the forty and sleeps until twenty more have come.
    EXPECT_EQ(pacing_take(&clock, now, 30), T0 + pacing_tick_time_ns(60 + 20));
    EXPECT_EQ(clock.stored, 0);
}

TEST(PacingClock, AfterALongCommandWaitsCatchUpByAtMostFiftyMilliseconds)
{
    PACING_CLOCK clock  = pacing_clock_at(T0);
    const int64_t after = T0 + 2000 * MS; // two seconds in a file dialog
    int immediate       = 0;
    int64_t now         = after;
    for (int step = 0; step < 10; step++) {
        const int64_t deadline = pacing_take(&clock, now, 10);
        if (deadline <= now)
            immediate++;
        else
            now = deadline;
    }
    EXPECT_EQ(immediate, 5) << "the hundred stored ticks make five waits of ten";
    // The other five waited for fresh ticks at the steady pace: 100 ticks, about 50 ms (less
    // the part of a tick that had passed when the first of them began).
    EXPECT_GT(now - after, pacing_tick_time_ns(99));
    EXPECT_LE(now - after, pacing_tick_time_ns(100));
}

TEST(PacingClock, AClockSetBackNeverMakesAWaitLongerThanItsOwnTicks)
{
    PACING_CLOCK clock = pacing_clock_at(T0);
    int64_t now        = pacing_take(&clock, T0, 10);
    // The clock goes back five seconds: the wait is still twenty ticks from now, not five
    // seconds and twenty ticks.
    now -= 5000 * MS;
    int64_t deadline = pacing_take(&clock, now, 10);
    EXPECT_GE(deadline, now);
    EXPECT_LE(deadline, now + pacing_tick_time_ns(20));
    // And the pace goes on from there.
    EXPECT_NEAR(pacing_take(&clock, deadline, 10), deadline + pacing_tick_time_ns(20), 1);
}

TEST(PacingClock, AClockSetForwardStoresOneHundredTicksAndGoesOn)
{
    PACING_CLOCK clock = pacing_clock_at(T0);
    const int64_t now  = T0 + int64_t(20) * 365 * 24 * 3600 * 1000 * MS; // twenty years on
    EXPECT_EQ(pacing_count(&clock, now), PACING_MAX_TICKS);
    EXPECT_EQ(pacing_take(&clock, now, 50), now);
    const int64_t deadline = pacing_take(&clock, now, 10);
    EXPECT_GT(deadline, now);
    EXPECT_LE(deadline, now + 10 * MS);
}

TEST(PacingWait, NonPositiveCountsAndAClockThatNeverStartedOnlyYield)
{
    pacing_timer_running = 0;
    pacing_clock         = pacing_clock_at(0);
    pacing_wait(1000000); // would sleep some 17 minutes on a running clock
    EXPECT_EQ(pacing_clock.counted, 0) << "a clock that never started takes no ticks";

    ASSERT_EQ(pacing_timer_start(), 0);
    const PACING_CLOCK before = pacing_clock;
    for (int n : {0, -1, -1000000})
        pacing_wait(n);
    EXPECT_EQ(pacing_clock.counted, before.counted) << "a yield takes no ticks";
    EXPECT_EQ(pacing_clock.stored, before.stored);
}

} // namespace
