// Counting semaphore with a maximum count, on a Windows semaphore; the yield is Sleep(0).
#include "platform/semaphore.h"

#include <atomic>
#include <new>
#include <windows.h>

struct SEMAPHORE {
    HANDLE handle;
    // Windows tells nobody the count without taking from it; this follows every release and
    // every wait that took a unit, and may trail the true count for an instant.
    std::atomic<int> count;
};

// Makes a nameless semaphore without security attributes; Windows itself refuses bad counts.
SEMAPHORE *semaphore_create(int initial_count, int maximum_count)
{
    HANDLE handle = CreateSemaphoreA(nullptr, initial_count, maximum_count, nullptr);
    if (!handle) return nullptr;
    auto *semaphore = new (std::nothrow) SEMAPHORE{handle, {initial_count}};
    if (!semaphore) CloseHandle(handle);
    return semaphore;
}

// One more unit, unless the count stands at its maximum: then Windows refuses the release.
int semaphore_release(SEMAPHORE *semaphore)
{
    if (!ReleaseSemaphore(semaphore->handle, 1, nullptr)) return 0;
    semaphore->count.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

// Takes a unit at once if one is waiting, else the next one to come, or gives up.
int semaphore_wait(SEMAPHORE *semaphore, int timeout_ms)
{
    const DWORD timeout = timeout_ms > 0 ? static_cast<DWORD>(timeout_ms) : 0;
    if (WaitForSingleObject(semaphore->handle, timeout) != WAIT_OBJECT_0) return 0;
    semaphore->count.fetch_sub(1, std::memory_order_relaxed);
    return 1;
}

// The count as last followed, never below zero.
int semaphore_count(SEMAPHORE *semaphore)
{
    const int count = semaphore->count.load(std::memory_order_relaxed);
    return count > 0 ? count : 0;
}

void semaphore_close(SEMAPHORE *semaphore)
{
    CloseHandle(semaphore->handle);
    delete semaphore;
}

// Gives the rest of the time slice to any thread that is ready to run.
void yield_time_slice()
{
    Sleep(0);
}

// Sleeps the whole milliseconds in that many microseconds; what is left over is the caller's
// to wait for. (Sleep counts in the system's timer periods, which Allegro's timer shortens.)
void sleep_microseconds(long microseconds)
{
    if (microseconds >= 1000) Sleep(static_cast<DWORD>(microseconds / 1000));
}
