// Tracked locks and thread records. Every piece of shared engine state sits
// behind a TrackedLock, a re-entrant critical section that remembers where and
// by whom it was last entered so that a hang can be traced to its owner.
// Threads the engine starts live in ThreadRecords and begin suspended: the
// starter resumes them when there is work.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Quarn {

struct TrackedLock {
    CRITICAL_SECTION section;
    char ownerFile[512];     // last enterer's source path, at most 511 characters
    int32_t ownerLine;
    uint32_t ownerThreadId;
};

int TrackedLockInit(TrackedLock *lock);
int TrackedLockDelete(TrackedLock *lock);
int TrackedLockEnter(TrackedLock *lock, const char *file, int line);
int TrackedLockLeave(TrackedLock *lock);

struct ThreadRecord;
using ThreadFunction = void (*)(ThreadRecord *record, void *parameter);

struct ThreadRecord {
    ThreadFunction function;
    void *parameter;
    HANDLE handle;   // null when no thread
    uint32_t id;
};

int StartThreadRecord(ThreadRecord *record, ThreadFunction function, void *parameter);   // 0 or -1
int ResumeThreadRecord(ThreadRecord *record);   // 1 when the thread had been suspended
DWORD SuspendCurrentThread();                   // the previous suspend count
void SetThreadRecordPriority(ThreadRecord *record, int level);   // 0 lowest .. 3 highest
int IsThreadRecordLive(const ThreadRecord *record);
uint32_t GetThreadRecordId(const ThreadRecord *record);
BOOL CloseThreadRecord(ThreadRecord *record);   // the thread keeps running
void SleepMilliseconds(int milliseconds);
uint32_t GetCallingThreadId();

} // namespace Quarn
