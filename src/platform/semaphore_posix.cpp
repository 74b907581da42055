// Counting semaphore with a maximum count, on a POSIX semaphore (a futex: a wait that finds
// a unit takes it without a system call, which matters at two thousand ticks a second).
#include "platform/semaphore.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <sched.h>
#include <semaphore.h>

struct SEMAPHORE {
    sem_t sem;
    int maximum;
};

// Makes a semaphore; refuses counts a Windows semaphore would refuse.
SEMAPHORE *semaphore_create(int initial_count, int maximum_count)
{
    if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) return nullptr;
    auto *semaphore = new (std::nothrow) SEMAPHORE;
    if (!semaphore) return nullptr;
    if (sem_init(&semaphore->sem, 0, initial_count) != 0) {
        delete semaphore;
        return nullptr;
    }
    semaphore->maximum = maximum_count;
    return semaphore;
}

// One more unit, unless the count stands at its maximum: then the release is lost. Waiters
// only ever lower the count, so with one releasing thread the check cannot go stale.
int semaphore_release(SEMAPHORE *semaphore)
{
    int count = 0;
    sem_getvalue(&semaphore->sem, &count);
    if (count >= semaphore->maximum) return 0;
    return sem_post(&semaphore->sem) == 0;
}

// Takes a unit at once if one is waiting, else the next one to come, or gives up.
int semaphore_wait(SEMAPHORE *semaphore, int timeout_ms)
{
    if (sem_trywait(&semaphore->sem) == 0) return 1;
    if (timeout_ms <= 0) return 0;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += (timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    int result;
    do {
        result = sem_clockwait(&semaphore->sem, CLOCK_MONOTONIC, &deadline);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// The count at this moment.
int semaphore_count(SEMAPHORE *semaphore)
{
    int count = 0;
    sem_getvalue(&semaphore->sem, &count);
    return count;
}

void semaphore_close(SEMAPHORE *semaphore)
{
    sem_destroy(&semaphore->sem);
    delete semaphore;
}

// Lets other threads run before this one goes on.
void yield_time_slice()
{
    sched_yield();
}

// Sleeps about that many microseconds (less when a signal cuts the sleep short).
void sleep_microseconds(long microseconds)
{
    if (microseconds <= 0) return;
    timespec span{microseconds / 1000000, (microseconds % 1000000) * 1000};
    nanosleep(&span, nullptr);
}
