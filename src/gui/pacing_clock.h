// The pacing clock: what the dialog runner sleeps on between two steps. It counts ticks of
// about 0.4995 ms (2002 a second) from the monotonic clock; a wait of n units takes 2·n ticks,
// those stored first, and sleeps to the moment the rest have come. Ticks that come while
// nobody waits are stored, at most 100 (about 50 ms), so a wait after a long command catches
// up by at most that much. Nothing runs between waits: no timer, no callback.
#pragma once

#include <cstdint>

// The length of one tick: 596 of Allegro's 1193181 timer units a second (BPS_TO_TIMER(2000)).
constexpr int64_t PACING_TIMER_SPEED = 596;
constexpr int64_t PACING_TIMER_UNITS = 1193181;
constexpr int64_t PACING_TICK_NS_NUM = PACING_TIMER_SPEED * 1000000000; // a tick is NUM/UNITS ns
// Ticks stored for waits to come (about 50 ms).
constexpr int PACING_MAX_TICKS = 100;

// The clock's account: where it started, the ticks counted up to the last wait (stored or
// dropped) and the ticks stored now. Plain data, so that tests can move the time themselves.
struct PACING_CLOCK {
    int64_t start_ns;
    int64_t counted;
    int stored;
};

// The number of whole ticks in elapsed_ns (0 for a negative span).
int64_t pacing_ticks_in(int64_t elapsed_ns);
// The time from the start at which tick number ticks comes (the first nanosecond it counts).
int64_t pacing_tick_time_ns(int64_t ticks);
// A clock that starts counting at now_ns with nothing stored.
PACING_CLOCK pacing_clock_at(int64_t now_ns);
// Counts the ticks come by now_ns into the store (at most 100; the rest are lost) and returns
// the number stored. A clock read earlier than the last count is taken as the last count.
int pacing_count(PACING_CLOCK *clock, int64_t now_ns);
// One wait of n units at now_ns: takes 2·n ticks, stored ones first, and returns the moment
// the last of them comes, to be slept to; now_ns or earlier when the store held them all.
int64_t pacing_take(PACING_CLOCK *clock, int64_t now_ns, int n);

// 1 once the clock runs; while 0, every wait is a single yield.
extern int pacing_timer_running;
// The editor's clock, on the monotonic clock.
extern PACING_CLOCK pacing_clock;

// 0 when the clock runs, 1 when the monotonic clock cannot be read or slept on.
int pacing_timer_start();
// Waits n units of two ticks each (about n ms); without a clock, or for n <= 0, only yields.
void pacing_wait(int n);
// The ticks stored now, as the next wait would find them (for tests and measurements).
int pacing_ticks_stored();
