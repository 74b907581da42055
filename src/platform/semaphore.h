// A counting semaphore and a yield of the time slice, as the pacing clock uses them: the
// Windows semaphore calls and Sleep(0) on Windows, a POSIX semaphore and sched_yield elsewhere.
#pragma once

struct SEMAPHORE;

// A semaphore holding initial_count, never more than maximum_count; null on failure.
SEMAPHORE *semaphore_create(int initial_count, int maximum_count);
// Adds one to the count. Returns 0, and changes nothing, when the count is at its maximum.
int semaphore_release(SEMAPHORE *semaphore);
// Takes one from the count, waiting up to timeout_ms for one to arrive. Non-zero when taken.
int semaphore_wait(SEMAPHORE *semaphore, int timeout_ms);
// The count as it stands (for tests and measurements).
int semaphore_count(SEMAPHORE *semaphore);
void semaphore_close(SEMAPHORE *semaphore);

// Gives the rest of the time slice away.
void yield_time_slice();
// Sleeps about that many microseconds.
void sleep_microseconds(long microseconds);
