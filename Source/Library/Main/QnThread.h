// Tracked locks: critical sections that remember which source file, line and
// thread entered them last, so that a hang can be traced to its owner. Every
// shared table of the engine (memory, heaps, handle types, loading queues) is
// guarded by one.
#pragma once

#include <windows.h>

namespace Quarn {

struct TrackedLock {
    CRITICAL_SECTION section;
    char ownerFile[512];
    int ownerLine;
    DWORD ownerThreadId;
};

int TrackedLockInit(TrackedLock *lock);
int TrackedLockDelete(TrackedLock *lock);
int TrackedLockEnter(TrackedLock *lock, const char *file, int line);
int TrackedLockLeave(TrackedLock *lock);

} // namespace Quarn
