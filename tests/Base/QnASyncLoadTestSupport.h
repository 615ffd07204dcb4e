// Test helpers for code that runs on the asynchronous-load workers: a scope
// that sets the loader up with its 32 workers on the calling (main) thread and
// stops and frees everything at its end, a bounded wait that keeps serving
// the workers' main-thread requests, a gate items can block on, and the
// queueing of a test load for a handle.
#pragma once

#include "QnTestProcess.h"
#include "Base/QnASyncLoad.h"
#include "Base/QnHandle.h"
#include "Base/QnMemory.h"
#include "Base/QnThread.h"

#include <windows.h>

namespace QnTest {

class AsyncWorkers {
public:
    // limit 0 keeps the limit chosen from the processor count.
    explicit AsyncWorkers(int processors = 4, int limit = 0)
    {
        Quarn::InitAsyncLoadSystem(Quarn::GetCallingThreadId());
        started_ = Quarn::StartAsyncLoadWorkers(processors) == 0;
        if (limit > 0) Quarn::SetAsyncLoadThreadLimit(limit);
    }
    ~AsyncWorkers()
    {
        Quarn::StopAsyncLoadWorkers();
        Quarn::ShutdownAsyncLoadSystem();
    }
    AsyncWorkers(const AsyncWorkers &) = delete;
    AsyncWorkers &operator=(const AsyncWorkers &) = delete;
    bool started() const { return started_; }

private:
    bool started_ = false;
};

// Polls until done() holds (see PollUntil), serving main-thread requests in
// between when asked to; true when done() held.
template <class Done> bool WaitUntil(Done &&done, bool serve = false)
{
    return PollUntil(done, [serve] {
        if (serve) Quarn::ServiceMainThreadRequests();
        Sleep(1);
    });
}

template <class Done> bool ServeUntil(Done &&done)
{
    return WaitUntil(done, true);
}

// A worker frees a finished item's queue entry just after the item's load
// has ended, so a wait on the handle can return while that block is still
// held. A test that counts heap blocks after queued loads waits here first.
inline bool ServeUntilQueueEmpty()
{
    return ServeUntil([] { return Quarn::GetPendingAsyncLoadCount() == 0; });
}

// Runs the routine on a thread of its own, neither the main thread nor a
// worker, and waits for it; the thread's exit code, or -2 when it could not
// run or did not end within the hang bound.
inline int RunOnPlainThread(LPTHREAD_START_ROUTINE routine, void *context)
{
    const HANDLE thread = CreateThread(nullptr, 0, routine, context, 0, nullptr);
    if (thread == nullptr) return -2;
    DWORD result = static_cast<DWORD>(-2);
    if (WaitForSingleObject(thread, QnTest::HANG_BOUND_MS) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &result))
        result = static_cast<DWORD>(-2);
    CloseHandle(thread);
    return static_cast<int>(result);
}

// Requests posted and not yet served.
inline int PostedRequestCount()
{
    Quarn::TrackedLockEnter(&Quarn::AsyncLoadState.lock, __FILE__, __LINE__);
    const int count = Quarn::AsyncLoadState.requestCount;
    Quarn::TrackedLockLeave(&Quarn::AsyncLoadState.lock);
    return count;
}

// A manual-reset event; waits are bounded so that a broken engine fails the
// test instead of hanging it.
class Gate {
public:
    Gate() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Gate() { CloseHandle(event_); }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;
    void open() { SetEvent(event_); }
    bool wait(DWORD timeoutMs = HANG_BOUND_MS) { return WaitForSingleObject(event_, timeoutMs) == 0; }

private:
    HANDLE event_;
};

// The parameters every test load carries.
struct TestLoad {
    Quarn::HandleValue handle;
    void *context;
};

using TestLoadArguments = Quarn::AsyncLoadArguments<Quarn::HandleValue, void *>;

inline TestLoad ReadTestLoad(Quarn::AsyncLoadItem *item)
{
    const auto [handle, context] = TestLoadArguments::Unpack(item);
    return {handle, context};
}

// Queues a load running callback as a loader does; with a handle, the handle's
// load begins under its type's lock together with the queueing. Returns the
// item's index, or -1.
inline int QueueTestLoad(Quarn::AsyncLoadCallback callback, Quarn::HandleValue handle, void *context)
{
    Quarn::AsyncLoadItem *item = TestLoadArguments::Pack(callback, handle, context);
    if (item == nullptr) return -1;
    Quarn::TrackedLock *typeLock =
        handle >= 0 ? &Quarn::HandleTypeManagers[(static_cast<uint32_t>(handle) >> 26) & 31].lock : nullptr;
    if (typeLock != nullptr) Quarn::TrackedLockEnter(typeLock, __FILE__, __LINE__);
    // The loader's lock keeps the item from running, and being freed, before
    // its index is read.
    Quarn::TrackedLockEnter(&Quarn::AsyncLoadState.lock, __FILE__, __LINE__);
    int index = -1;
    if (Quarn::QueueAsyncLoadItem(item) == 0) {
        index = item->index;
        if (handle >= 0) Quarn::BeginHandleAsyncLoad(handle, index);
    } else {
        QN_FREE(item);
    }
    Quarn::TrackedLockLeave(&Quarn::AsyncLoadState.lock);
    if (typeLock != nullptr) Quarn::TrackedLockLeave(typeLock);
    return index;
}

} // namespace QnTest
