// The monotonic clock, a sleep to a point on it, and a yield of the time slice, as the pacing
// clock uses them: clock_gettime and clock_nanosleep with an absolute deadline on Linux; the
// performance counter and a high-resolution waitable timer on Windows, which sleeps to the
// deadline without raising the system's timer resolution.
#pragma once

#include <cstdint>

// Sets the clock up (on Windows, the waitable timer). Non-zero when it can be read and slept on.
int monotonic_clock_start();
// Nanoseconds on a clock that never goes back, from some fixed point in the past.
int64_t monotonic_now_ns();
// Sleeps until the clock reads deadline_ns or later; returns at once for a deadline passed.
void sleep_until_ns(int64_t deadline_ns);
// Gives the rest of the time slice away.
void yield_time_slice();
