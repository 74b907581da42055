// The pacing clock.
#include "gui/pacing_clock.h"

#include "platform/monotonic_clock.h"

// 1 once the clock has started; until then waits only yield.
int pacing_timer_running = 0;
// The account of the editor's ticks; touched only by the thread that runs the dialogs.
PACING_CLOCK pacing_clock{0, 0, 0};

// Whole ticks in a span: elapsed · UNITS / (SPEED · 10^9), split so that no product overflows
// (the remainder times UNITS stays below 2^60) however long the editor runs.
int64_t pacing_ticks_in(int64_t elapsed_ns)
{
    if (elapsed_ns <= 0) return 0;
    const int64_t whole = elapsed_ns / PACING_TICK_NS_NUM;
    const int64_t part  = elapsed_ns % PACING_TICK_NS_NUM;
    return whole * PACING_TIMER_UNITS + part * PACING_TIMER_UNITS / PACING_TICK_NS_NUM;
}

// The first nanosecond at which pacing_ticks_in counts tick number ticks: the ceiling of
// ticks · SPEED · 10^9 / UNITS, split as above.
int64_t pacing_tick_time_ns(int64_t ticks)
{
    if (ticks <= 0) return 0;
    const int64_t whole = ticks / PACING_TIMER_UNITS;
    const int64_t part  = ticks % PACING_TIMER_UNITS;
    return whole * PACING_TICK_NS_NUM +
           (part * PACING_TICK_NS_NUM + PACING_TIMER_UNITS - 1) / PACING_TIMER_UNITS;
}

// Starts counting at now_ns, nothing stored.
PACING_CLOCK pacing_clock_at(int64_t now_ns)
{
    return PACING_CLOCK{now_ns, 0, 0};
}

// Stores the ticks that came since the last count, up to the maximum. A clock that reads
// earlier than the last count (it was set back) counts from here on as if the last count were
// now, so that no wait sleeps for the span it went back.
int pacing_count(PACING_CLOCK *clock, int64_t now_ns)
{
    const int64_t elapsed = now_ns - clock->start_ns;
    if (elapsed < pacing_tick_time_ns(clock->counted)) {
        clock->start_ns = now_ns - pacing_tick_time_ns(clock->counted);
        return clock->stored;
    }
    const int64_t come = pacing_ticks_in(elapsed) - clock->counted;
    clock->counted += come;
    clock->stored =
        come >= PACING_MAX_TICKS - clock->stored ? PACING_MAX_TICKS : clock->stored + int(come);
    return clock->stored;
}

// Takes 2·n ticks: stored ones at once, then the ones still to come, which are counted as
// taken now; the wait ends when the last of them comes.
int64_t pacing_take(PACING_CLOCK *clock, int64_t now_ns, int n)
{
    const int64_t wanted = 2 * int64_t(n);
    pacing_count(clock, now_ns);
    if (wanted <= clock->stored) {
        clock->stored -= int(wanted);
        return now_ns;
    }
    const int64_t missing = wanted - clock->stored;
    clock->stored         = 0;
    clock->counted += missing;
    return clock->start_ns + pacing_tick_time_ns(clock->counted);
}

// Starts counting on the monotonic clock.
int pacing_timer_start()
{
    if (!monotonic_clock_start()) return 1;
    pacing_clock         = pacing_clock_at(monotonic_now_ns());
    pacing_timer_running = 1;
    return 0;
}

// Waits n units of two ticks each (about n ms): sleeps once, to the moment the last tick it
// needs comes, instead of once a tick. Without a clock, or for n <= 0, only yields.
void pacing_wait(int n)
{
    if (n > 0 && pacing_timer_running == 1) {
        sleep_until_ns(pacing_take(&pacing_clock, monotonic_now_ns(), n));
        return;
    }
    yield_time_slice();
}

// What the store holds as of now.
int pacing_ticks_stored()
{
    if (pacing_timer_running != 1) return pacing_clock.stored;
    return pacing_count(&pacing_clock, monotonic_now_ns());
}
