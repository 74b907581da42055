// The monotonic clock on the performance counter; sleeps on a waitable timer. A high-resolution
// timer (Windows 10 1803 and later) ends a sleep within about half a millisecond without
// timeBeginPeriod, which would shorten every program's timer for as long as the editor runs;
// where Windows has none, a plain waitable timer serves, at the system's own resolution.
#include "platform/monotonic_clock.h"

#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

constexpr int64_t NS_PER_SECOND = 1000000000;

// Counts of the performance counter a second; 0 until the clock has started.
int64_t counter_frequency = 0;
// The timer that sleeps wait on; made once, never closed.
HANDLE sleep_timer = nullptr;

} // namespace

// Reads the counter's frequency and makes the timer, high-resolution where Windows has it.
int monotonic_clock_start()
{
    if (sleep_timer) return 1;
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return 0;
    counter_frequency = frequency.QuadPart;
    sleep_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
    if (!sleep_timer) sleep_timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    return sleep_timer != nullptr;
}

// The performance counter in nanoseconds, without overflow for centuries of uptime.
int64_t monotonic_now_ns()
{
    if (!counter_frequency) return 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t count = now.QuadPart;
    return count / counter_frequency * NS_PER_SECOND +
           count % counter_frequency * NS_PER_SECOND / counter_frequency;
}

// Sleeps to deadline_ns: the timer is set for the span that is left, in 100 ns units.
void sleep_until_ns(int64_t deadline_ns)
{
    if (!sleep_timer) return;
    const int64_t left = deadline_ns - monotonic_now_ns();
    if (left <= 0) return;
    LARGE_INTEGER due;
    due.QuadPart = -((left + 99) / 100); // negative: relative to now
    if (SetWaitableTimer(sleep_timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(sleep_timer, INFINITE);
}

// Gives the rest of the time slice to any thread that is ready to run.
void yield_time_slice()
{
    Sleep(0);
}
