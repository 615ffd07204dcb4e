// Handle manager and asynchronous loader under load: four threads create,
// look up and delete handles of one type while the main thread queues loads
// for handles of the same type and deletes them at random moments, queued,
// running or done. Nothing may crash, hang or leak, and no stale handle may
// be accepted.

#include "QnASyncLoadTestSupport.h"
#include "Base/QnHandle.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quarn;

namespace {

constexpr int STRESS_TYPE = 13;
constexpr int CYCLES_PER_THREAD = 10000;
constexpr int THREADS = 4;
constexpr int LOADS = 1000;

volatile LONG DeleteCallbacks = 0;
int CountDelete(HandleHeader *)
{
    InterlockedIncrement(&DeleteCallbacks);
    return 0;
}

struct StressCounters {
    volatile LONG failures = 0;        // create or delete refused
    volatile LONG staleAccepted = 0;   // a deleted handle still validated
    volatile LONG loadsRun = 0;
    volatile LONG loadOnDeadHandle = 0;
    volatile LONG requests = 0;
};
StressCounters Counters;

// Looks a handle up the way racing callers must: under the type's lock.
bool IsLive(HandleValue handle)
{
    TrackedLockEnter(&HandleTypeManagers[STRESS_TYPE].lock, __FILE__, __LINE__);
    const HandleHeader *record = LookupHandle(handle);
    const bool live = record != nullptr && record->handle == handle;
    TrackedLockLeave(&HandleTypeManagers[STRESS_TYPE].lock);
    return live;
}

DWORD WINAPI CycleHandles(LPVOID)
{
    for (int i = 0; i < CYCLES_PER_THREAD; ++i) {
        const HandleValue handle = CreateHandle(STRESS_TYPE, 0, -1);
        if (handle == -1 || !IsLive(handle) || DeleteHandle(handle) != 0) {
            InterlockedIncrement(&Counters.failures);
            continue;
        }
        if (IsLive(handle)) InterlockedIncrement(&Counters.staleAccepted);
    }
    return 0;
}

int CountRequest(MainThreadRequest *)
{
    InterlockedIncrement(&Counters.requests);
    return 0;
}

int StressLoad(AsyncLoadItem *item)
{
    const QnTest::TestLoad load = QnTest::ReadTestLoad(item);
    // A running load keeps its handle alive: deletion waits for it.
    if (!IsLive(load.handle)) InterlockedIncrement(&Counters.loadOnDeadHandle);
    const int kind = static_cast<int>(reinterpret_cast<intptr_t>(load.context));
    if (kind == 1) {
        MainThreadRequest request{CountRequest, 0, 0};
        RunOnMainThread(&request);
    } else if (kind == 2) {
        Sleep(1);
    }
    InterlockedIncrement(&Counters.loadsRun);
    EndHandleAsyncLoad(load.handle);
    return 0;
}

TEST(HandleStress, ThreadsCyclingHandlesWhileLoadsAreDeletedAtRandom)
{
    ASSERT_EQ(InitHandleType(STRESS_TYPE, sizeof(HandleHeader) + 16, 4096, nullptr, CountDelete, L"Stress"), 0);
    QnTest::AsyncWorkers workers(8);
    ASSERT_TRUE(workers.started());

    HANDLE threads[THREADS];
    for (HANDLE &thread : threads) {
        thread = CreateThread(nullptr, 0, CycleHandles, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
    }

    uint32_t random = 12345;
    const auto next = [&](uint32_t range) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % range;
    };
    std::vector<HandleValue> live, deleted;
    int created = 0;
    for (int i = 0; i < LOADS; ++i) {
        const HandleValue handle = CreateHandle(STRESS_TYPE, 0, -1);
        ASSERT_NE(handle, -1);
        ++created;
        void *kind = reinterpret_cast<void *>(static_cast<intptr_t>(next(3)));
        ASSERT_GE(QnTest::QueueTestLoad(StressLoad, handle, kind), 0);
        live.push_back(handle);
        // Delete a random earlier load now and then: queued, running or done.
        if (next(2) == 0) {
            const size_t pick = next(static_cast<uint32_t>(live.size()));
            ASSERT_EQ(DeleteHandle(live[pick]), 0);
            deleted.push_back(live[pick]);
            live.erase(live.begin() + static_cast<ptrdiff_t>(pick));
        }
        if (next(4) == 0) ServiceMainThreadRequests();
    }
    // However slowly the workers are scheduled, some of the loads still
    // alive run, one of them through the main thread, before the rest go.
    ASSERT_TRUE(QnTest::ServeUntil([] { return Counters.loadsRun > 0 && Counters.requests > 0; }));
    for (const HandleValue handle : live) ASSERT_EQ(DeleteHandle(handle), 0);
    deleted.insert(deleted.end(), live.begin(), live.end());

    EXPECT_EQ(WaitForMultipleObjects(THREADS, threads, TRUE, QnTest::HANG_BOUND_MS), WAIT_OBJECT_0);
    for (HANDLE thread : threads) CloseHandle(thread);
    ASSERT_TRUE(QnTest::ServeUntil([] { return GetPendingAsyncLoadCount() == 0; }));

    for (const HandleValue handle : deleted) EXPECT_FALSE(IsLive(handle));
    EXPECT_EQ(Counters.failures, 0);
    EXPECT_EQ(Counters.staleAccepted, 0);
    EXPECT_EQ(Counters.loadOnDeadHandle, 0);
    // Loads did run, some through the main thread, while others were cancelled.
    EXPECT_GT(Counters.loadsRun, 0);
    EXPECT_GT(Counters.requests, 0);
    EXPECT_LE(Counters.loadsRun, LOADS);
    EXPECT_EQ(DeleteCallbacks, created + THREADS * CYCLES_PER_THREAD);
    EXPECT_EQ(HandleTypeManagers[STRESS_TYPE].count, 0);
    EXPECT_EQ(TerminateHandleType(STRESS_TYPE), 0);
}

} // namespace
