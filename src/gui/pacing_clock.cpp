// The pacing clock.
#include "gui/pacing_clock.h"

#include <allegro.h>

// Carries the timer's ticks to the main thread; made once at start-up, never closed.
SEMAPHORE *pacing_semaphore = nullptr;
// 1 once the timer is installed; until then waits do not touch the semaphore.
int pacing_timer_running = 0;

// Makes the semaphore and installs the timer that feeds it.
int pacing_timer_start()
{
    pacing_semaphore = semaphore_create(0, PACING_MAX_TICKS);
    if (!pacing_semaphore) return 2;

    if (install_int_ex(pacing_tick, PACING_TIMER_SPEED) != 0) {
        semaphore_close(pacing_semaphore);
        pacing_semaphore = nullptr;
        return 1;
    }
    pacing_timer_running = 1;
    return 0;
}

// Timer callback on Allegro's timer thread: one tick; lost when 100 are already stored.
void pacing_tick()
{
    semaphore_release(pacing_semaphore);
}
END_OF_FUNCTION(pacing_tick)

// Waits n units of two ticks each (about n ms); without a timer, or for n <= 0, only yields.
// Before it takes the ticks one by one it sleeps through the time the missing ones need to
// come: the thread then wakes once a step instead of once a tick, and the timer's releases
// find nobody blocked on the semaphore, which keeps both threads cheap.
void pacing_wait(int n)
{
    if (n > 0 && pacing_timer_running == 1) {
        long ticks   = 2L * n;
        long missing = ticks - semaphore_count(pacing_semaphore);
        if (missing > 0) sleep_microseconds(missing * PACING_TICK_MICROSECONDS);
        for (long i = 0; i < ticks; i++)
            semaphore_wait(pacing_semaphore, 1000);
        return;
    }
    yield_time_slice();
}
