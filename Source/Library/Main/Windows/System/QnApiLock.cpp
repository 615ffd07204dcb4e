// The API lock: serialises the library's three entry points (start-up, the
// per-frame pump and end) between threads. It is recursive for its owner and
// hands itself to waiting threads strictly in arrival order, each waiter
// sleeping on the event of its own queue slot. Called by the locked entry
// points; destroyed by library end and by the fatal exit.

#include "System/QnWindow.h"

namespace Quarn {

ApiLockRecord ApiLock;

namespace {

constexpr uint32_t NO_OWNER = 0xFFFFFFFF;

// Events-created states: 0 none, 1 ready, 2 being made by the first caller.
void CreateApiLockEvents(ApiLockRecord &lock)
{
    if (InterlockedCompareExchange(&lock.eventsCreated, 2, 0) == 0) {
        for (ApiLockWaiter &waiter : lock.waiters) waiter.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        TrackedLockInit(&lock.guard);
        InterlockedExchange(&lock.eventsCreated, 1);
        return;
    }
    // A thread arriving while another makes the events must not touch the
    // guard before it exists.
    while (lock.eventsCreated != 1) Sleep(0);
}

// Removes the first queued entry. The entries behind it move down with their
// events, so a queued thread keeps waiting on the event of its own entry; the
// freed event goes to the vacated last slot.
void RemoveFirstWaiter(ApiLockRecord &lock)
{
    if (lock.waiterCount > 1) {
        const HANDLE freed = lock.waiters[0].event;
        for (int i = 1; i < lock.waiterCount; ++i) lock.waiters[i - 1] = lock.waiters[i];
        lock.waiters[lock.waiterCount - 1] = {0, freed};
    }
    --lock.waiterCount;
}

} // namespace

void EnterApiLock()
{
    ApiLockRecord &lock = ApiLock;
    if (lock.eventsCreated != 1) CreateApiLockEvents(lock);
    const uint32_t caller = GetCallingThreadId();
    for (;;) {
        TrackedLockEnter(&lock.guard, __FILE__, __LINE__);
        bool take;
        if (lock.locked) {
            take = lock.owner == caller;
        } else if (lock.waiterCount == 0 || lock.owner == caller) {
            take = true;
        } else if (lock.waiters[0].threadId == caller) {
            RemoveFirstWaiter(lock);
            take = true;
        } else {
            take = false;
        }
        if (take) {
            ++lock.depth;
            lock.locked = 1;
            lock.owner = caller;
            TrackedLockLeave(&lock.guard);
            return;
        }
        if (lock.waiterCount == API_LOCK_QUEUE_SIZE) {
            TrackedLockLeave(&lock.guard);
            Sleep(1);
            continue;
        }
        ApiLockWaiter &slot = lock.waiters[lock.waiterCount++];
        slot.threadId = caller;
        const HANDLE event = slot.event;
        TrackedLockLeave(&lock.guard);
        WaitForSingleObject(event, INFINITE);
        ResetEvent(event);
    }
}

void LeaveApiLock()
{
    ApiLockRecord &lock = ApiLock;
    if (lock.eventsCreated != 1) return;
    // The event to signal is read under the guard: once the guard is left the
    // queue may move.
    HANDLE wake = nullptr;
    TrackedLockEnter(&lock.guard, __FILE__, __LINE__);
    // A leave without an owner would drive the depth negative and keep the
    // lock from ever being released again.
    if (lock.depth <= 0) {
        TrackedLockLeave(&lock.guard);
        return;
    }
    if (lock.depth == 1) {
        lock.locked = 0;
        lock.owner = NO_OWNER;
        if (lock.waiterCount > 0) wake = lock.waiters[0].event;
    }
    --lock.depth;
    TrackedLockLeave(&lock.guard);
    if (wake != nullptr) {
        SetEvent(wake);
        Sleep(0);
    }
}

void DestroyApiLock()
{
    ApiLockRecord &lock = ApiLock;
    if (lock.eventsCreated == 0) return;
    for (ApiLockWaiter &waiter : lock.waiters) {
        if (waiter.event != nullptr) CloseHandle(waiter.event);
        waiter.event = nullptr;
    }
    lock.eventsCreated = 0;
    TrackedLockDelete(&lock.guard);
}

} // namespace Quarn
