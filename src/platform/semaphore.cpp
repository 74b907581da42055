// Counting semaphore with a maximum count, on a mutex and a condition variable.
#include "platform/semaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

struct SEMAPHORE {
    std::mutex mutex;
    std::condition_variable available;
    int count;
    int maximum;
};

// Makes a semaphore; refuses counts a Windows semaphore would refuse.
SEMAPHORE *semaphore_create(int initial_count, int maximum_count)
{
    if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) return nullptr;
    auto *semaphore = new (std::nothrow) SEMAPHORE;
    if (!semaphore) return nullptr;
    semaphore->count   = initial_count;
    semaphore->maximum = maximum_count;
    return semaphore;
}

// One more unit, unless the count stands at its maximum: then the release is lost.
int semaphore_release(SEMAPHORE *semaphore)
{
    {
        std::lock_guard<std::mutex> lock(semaphore->mutex);
        if (semaphore->count >= semaphore->maximum) return 0;
        semaphore->count++;
    }
    semaphore->available.notify_one();
    return 1;
}

// Takes a unit at once if one is waiting, else the next one to come, or gives up.
int semaphore_wait(SEMAPHORE *semaphore, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(semaphore->mutex);
    if (!semaphore->available.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                       [semaphore] { return semaphore->count > 0; }))
        return 0;
    semaphore->count--;
    return 1;
}

// The count at this moment.
int semaphore_count(SEMAPHORE *semaphore)
{
    std::lock_guard<std::mutex> lock(semaphore->mutex);
    return semaphore->count;
}

void semaphore_close(SEMAPHORE *semaphore)
{
    delete semaphore;
}

// Lets other threads run before this one goes on.
void yield_time_slice()
{
    std::this_thread::yield();
}
