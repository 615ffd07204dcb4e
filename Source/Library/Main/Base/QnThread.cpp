// Tracked locks and thread records: the critical sections that guard every
// handle type, the heaps, the asynchronous-load tables and the API lock, and
// the threads of the asynchronous-load workers and the movie decoder. The
// owner fields of a lock are written only while it is held and never cleared
// on leave, so after a hang they name the last owner.

#include "Base/QnThread.h"

#include <cstring>

namespace Quarn {

int TrackedLockInit(TrackedLock *lock)
{
    InitializeCriticalSection(&lock->section);
    lock->ownerFile[0] = 0;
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
    const uint32_t thread = GetCallingThreadId();
    EnterCriticalSection(&lock->section);
    // Copied on every enter: a caller may pass the same buffer with new text.
    const size_t length = file != nullptr ? strnlen(file, sizeof lock->ownerFile - 1) : 0;
    if (length != 0) std::memcpy(lock->ownerFile, file, length);
    lock->ownerFile[length] = 0;
    lock->ownerLine = line;
    lock->ownerThreadId = thread;
    return 0;
}

int TrackedLockLeave(TrackedLock *lock)
{
    LeaveCriticalSection(&lock->section);
    return 0;
}

namespace {

// A new thread parks itself before touching its work so that the starter
// decides when it runs; the starter's ResumeThreadRecord lets it go.
DWORD WINAPI ThreadEntry(LPVOID argument)
{
    ThreadRecord *record = static_cast<ThreadRecord *>(argument);
    SuspendCurrentThread();
    record->function(record, record->parameter);
    ExitThread(0);
}

} // namespace

int StartThreadRecord(ThreadRecord *record, ThreadFunction function, void *parameter)
{
    record->function = function;
    record->parameter = parameter;
    DWORD id = 0;
    record->handle = CreateThread(nullptr, 0, ThreadEntry, record, 0, &id);
    record->id = id;
    return record->handle != nullptr ? 0 : -1;
}

// A 0 result means the thread had not parked itself yet, so the resume did
// nothing: the caller tries again later.
int ResumeThreadRecord(ThreadRecord *record)
{
    return ResumeThread(record->handle) != 0 ? 1 : 0;
}

DWORD SuspendCurrentThread()
{
    return SuspendThread(GetCurrentThread());
}

void SetThreadRecordPriority(ThreadRecord *record, int level)
{
    static const int Priorities[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                     THREAD_PRIORITY_HIGHEST};
    if (level < 0 || level > 3) return;
    SetThreadPriority(record->handle, Priorities[level]);
}

int IsThreadRecordLive(const ThreadRecord *record)
{
    return record->handle != nullptr ? 1 : 0;
}

uint32_t GetThreadRecordId(const ThreadRecord *record)
{
    return record->id;
}

BOOL CloseThreadRecord(ThreadRecord *record)
{
    const BOOL result = CloseHandle(record->handle);
    record->handle = nullptr;
    return result;
}

void SleepMilliseconds(int milliseconds)
{
    Sleep(static_cast<DWORD>(milliseconds));
}

uint32_t GetCallingThreadId()
{
    return GetCurrentThreadId();
}

} // namespace Quarn
