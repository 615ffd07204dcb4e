// Temporary tracked locks until the thread records exist: a re-entrant
// critical section that notes its last owner. The memory system and the heaps
// take these on every call.

#include "QnThread.h"

namespace Quarn {

int TrackedLockInit(TrackedLock *lock)
{
    InitializeCriticalSection(&lock->section);
    lock->ownerFile[0] = '\0';
    lock->ownerLine = 0;
    lock->ownerThreadId = 0;
    return 0;
}

int TrackedLockDelete(TrackedLock *lock)
{
    DeleteCriticalSection(&lock->section);
    return 0;
}

int TrackedLockEnter(TrackedLock *lock, const char *file, int line)
{
    EnterCriticalSection(&lock->section);
    // Only the owner is recorded, so a bounded copy is enough; long paths keep their start.
    int i = 0;
    if (file != nullptr)
        for (; i < static_cast<int>(sizeof(lock->ownerFile)) - 1 && file[i] != '\0'; ++i) lock->ownerFile[i] = file[i];
    lock->ownerFile[i] = '\0';
    lock->ownerLine = line;
    lock->ownerThreadId = GetCurrentThreadId();
    return 0;
}

int TrackedLockLeave(TrackedLock *lock)
{
    LeaveCriticalSection(&lock->section);
    return 0;
}

} // namespace Quarn
