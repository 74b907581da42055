// The monotonic clock on CLOCK_MONOTONIC; sleeps to an absolute deadline with clock_nanosleep,
// so that a sleep cut short by a signal, or started late, ends at the same moment.
#include "platform/monotonic_clock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

namespace {

constexpr int64_t NS_PER_SECOND = 1000000000;

} // namespace

// Nothing to set up; the clock must be readable.
int monotonic_clock_start()
{
    timespec now;
    return clock_gettime(CLOCK_MONOTONIC, &now) == 0;
}

// The monotonic clock in nanoseconds.
int64_t monotonic_now_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * NS_PER_SECOND + now.tv_nsec;
}

// Sleeps to deadline_ns on the monotonic clock, again after every signal.
void sleep_until_ns(int64_t deadline_ns)
{
    if (deadline_ns <= 0) return;
    const timespec deadline{time_t(deadline_ns / NS_PER_SECOND), long(deadline_ns % NS_PER_SECOND)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

// Lets other threads run before this one goes on.
void yield_time_slice()
{
    sched_yield();
}
