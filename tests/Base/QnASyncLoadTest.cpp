// Asynchronous loading: worker limits, the pending table, the pick order of
// items, the pump's wake rule, main-thread requests and their results,
// parameter blocks, and COM creation on the main thread for a worker.

#include "QnTestProcess.h"
#include "QnASyncLoadTestSupport.h"
#include "Base/QnLateBoundApi.h"
#include "QnLogCapture.h"
#include "QnTestClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

constexpr wchar_t TABLE_FULL[] = L"非同期読み込みデータの数が許容量を越えました終了します";
constexpr wchar_t NOT_A_WORKER[] = L"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました";

int Limit()
{
    return AsyncLoadState.limit;
}

TEST(AsyncLoadWorkers, LimitFollowsTheProcessorsUntilTheProgramSetsOne)
{
    struct Case {
        int processors;
        int limit;   // 0: take the processor count
        int expected;
    };
    // Processor-count cases first: once a limit is set it wins at every start.
    const Case cases[] = {{1, 0, 1}, {2, 0, 1}, {8, 0, 7}, {8, -3, 1}, {8, 0, 1}, {4, 100, 32}, {4, 5, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.processors << " processors, limit " << c.limit);
        QnTest::AsyncWorkers workers(c.processors, 0);
        ASSERT_TRUE(workers.started());
        if (c.limit != 0) SetAsyncLoadThreadLimit(c.limit);
        EXPECT_EQ(Limit(), c.expected);
    }
    // A limit set before set-up is stored and applied when the workers start.
    SetAsyncLoadThreadLimit(3);
    QnTest::AsyncWorkers workers(8);
    EXPECT_EQ(Limit(), 3);
}

TEST(AsyncLoadTable, FullTableRefusesTheNextItem)
{
    // No workers: the items stay queued.
    ASSERT_EQ(InitAsyncLoadSystem(GetCallingThreadId()), 0);
    EXPECT_EQ(InitAsyncLoadSystem(GetCallingThreadId()), -1);
    for (int i = 0; i < ASYNC_PENDING_MAX; ++i) {
        AsyncLoadItem *item = AllocAsyncLoadItem(0);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(QueueAsyncLoadItem(item), 0);
        ASSERT_EQ(item->index, i);
    }
    QnTest::LogCapture log;
    AsyncLoadItem *extra = AllocAsyncLoadItem(0);
    EXPECT_EQ(QueueAsyncLoadItem(extra), -1);
    EXPECT_EQ(log.count(TABLE_FULL), 1) << log.joined();
    // With the length at the end of the table, a freed entry is found from 0.
    ASSERT_EQ(RemoveAsyncLoadItem(100, 1), 0);
    ASSERT_EQ(QueueAsyncLoadItem(extra), 0);
    EXPECT_EQ(extra->index, 100);
    EXPECT_EQ(GetPendingAsyncLoadCount(), ASYNC_PENDING_MAX);
    // Shutting down frees what is still queued.
    EXPECT_EQ(ShutdownAsyncLoadSystem(), 0);
    EXPECT_EQ(ShutdownAsyncLoadSystem(), -1);
}

TEST(AsyncLoadTable, LengthShrinksToTheHighestRemainingEntry)
{
    ASSERT_EQ(InitAsyncLoadSystem(GetCallingThreadId()), 0);
    AsyncLoadItem *items[4];
    for (AsyncLoadItem *&item : items) {
        item = AllocAsyncLoadItem(8);
        ASSERT_EQ(QueueAsyncLoadItem(item), 0);
    }
    EXPECT_EQ(RemoveAsyncLoadItem(2, 0), 0);
    EXPECT_EQ(RemoveAsyncLoadItem(2, 0), -1);
    EXPECT_EQ(AsyncLoadState.pendingLength, 4);
    EXPECT_EQ(RemoveAsyncLoadItem(3, 0), 0);
    EXPECT_EQ(AsyncLoadState.pendingLength, 2);
    AsyncLoadItem *next = AllocAsyncLoadItem(8);
    ASSERT_EQ(QueueAsyncLoadItem(next), 0);
    EXPECT_EQ(next->index, 2);
    for (int index : {0, 1, 2}) EXPECT_EQ(RemoveAsyncLoadItem(index, 0), 0);
    EXPECT_EQ(AsyncLoadState.pendingLength, 0);
    EXPECT_EQ(RemoveAsyncLoadItem(-1, 0), -1);
    EXPECT_EQ(RemoveAsyncLoadItem(ASYNC_PENDING_MAX, 0), -1);
    EXPECT_EQ(ShutdownAsyncLoadSystem(), 0);
}

// ---- Pick order -------------------------------------------------------------

struct RunOrder {
    QnTest::Gate *gate = nullptr;
    volatile LONG started = 0;
    volatile LONG count = 0;
    int order[16] = {};
};

struct OrderedLoad {
    RunOrder *record;
    int id;
};

int RecordRun(AsyncLoadItem *item)
{
    OrderedLoad *load = static_cast<OrderedLoad *>(QnTest::ReadTestLoad(item).context);
    InterlockedIncrement(&load->record->started);
    if (load->id == 0) load->record->gate->wait();
    load->record->order[InterlockedIncrement(&load->record->count) - 1] = load->id;
    return 0;
}

// One awake worker (limit 1), held by a first item that blocks on the gate
// while the test queues the rest.
class GatedRuns : public ::testing::Test {
protected:
    GatedRuns() { run.gate = &gate; }
    int QueueBlocker()
    {
        loads[0] = {&run, 0};
        const int index = QnTest::QueueTestLoad(RecordRun, -1, &loads[0]);
        EXPECT_TRUE(QnTest::WaitUntil([&] { return run.started == 1; }));
        return index;
    }
    QnTest::Gate gate;
    RunOrder run;
    OrderedLoad loads[6];
    // Last, so that the workers stop before what their items use goes away.
    QnTest::AsyncWorkers workers{4, 1};
};

TEST_F(GatedRuns, OldestItemFirstAndTheLaterOfOneMillisecond)
{
    ASSERT_TRUE(workers.started());
    const int blocker = QueueBlocker();
    EXPECT_EQ(RemoveAsyncLoadItem(blocker, 1), -2);
    for (int i = 1; i < 6; ++i) loads[i] = {&run, i};
    QnTest::FakeClockScope clock;
    for (int i = 1; i <= 3; ++i) {
        QnTest::QueueTestLoad(RecordRun, -1, &loads[i]);
        QnTest::FakeNow = QnTest::FakeNow + 3;
    }
    // Items 4 and 5 share one millisecond.
    QnTest::QueueTestLoad(RecordRun, -1, &loads[4]);
    QnTest::QueueTestLoad(RecordRun, -1, &loads[5]);
    EXPECT_EQ(run.started, 1);
    gate.open();
    ASSERT_TRUE(QnTest::WaitUntil([&] { return run.count == 6; }));
    EXPECT_EQ(std::vector<int>(run.order, run.order + 6), (std::vector<int>{0, 1, 2, 3, 5, 4}));
}

TEST_F(GatedRuns, EachServiceCallKeepsWorkersBusyUpToOneBelowTheLimit)
{
    ASSERT_TRUE(workers.started());
    QueueBlocker();
    for (int i = 1; i < 4; ++i) {
        loads[i] = {&run, 0};   // every one blocks
        QnTest::QueueTestLoad(RecordRun, -1, &loads[i]);
    }
    // Raising the limit wakes nobody by itself; the service call does.
    SetAsyncLoadThreadLimit(8);
    Sleep(50);
    EXPECT_EQ(run.started, 1);
    ServiceMainThreadRequests();
    EXPECT_TRUE(QnTest::WaitUntil([&] { return run.started == 4; }));
    gate.open();
    ASSERT_TRUE(QnTest::WaitUntil([&] { return run.count == 4; }));
}

int CountOne(AsyncLoadItem *item)
{
    InterlockedIncrement(static_cast<volatile LONG *>(QnTest::ReadTestLoad(item).context));
    return 0;
}

// With one worker allowed awake, each item is queued the moment the last one
// has run, while its worker is still on its way to sleep and so counted
// awake: the queueing wakes nobody, and that worker must see the item before
// it suspends itself. No main-thread service runs here to rescue a stranded
// item.
TEST(AsyncLoadWorkers, AnItemQueuedAsTheLastWorkerGoesToSleepStillRuns)
{
    QnTest::AsyncWorkers workers(4, 1);
    ASSERT_TRUE(workers.started());
    volatile LONG ran = 0;
    for (LONG i = 1; i <= 2000; ++i) {
        ASSERT_GE(QnTest::QueueTestLoad(CountOne, -1, const_cast<LONG *>(&ran)), 0);
        const ULONGLONG end = GetTickCount64() + QnTest::HANG_BOUND_MS;
        while (ran != i && GetTickCount64() < end) YieldProcessor();
        ASSERT_EQ(ran, i) << "item " << i << " was never run";
    }
    ASSERT_TRUE(QnTest::WaitUntil([] { return GetPendingAsyncLoadCount() == 0; }));
}

// ---- Main-thread requests ---------------------------------------------------

struct ServedLog {
    volatile LONG count = 0;
    MainThreadRequest *order[8] = {};
    int result = 0;
    volatile LONG workerResults = 0;
    int received[8] = {};
};

struct LoggedRequest {
    MainThreadRequest header;
    ServedLog *log;
};

// What each posting load carries: its log and its number there.
struct PostingLoad {
    ServedLog *log;
    int index;
};

// Takes one millisecond of the test's clock.
int ServeForOneMillisecond(MainThreadRequest *request)
{
    LoggedRequest *logged = reinterpret_cast<LoggedRequest *>(request);
    logged->log->order[InterlockedIncrement(&logged->log->count) - 1] = request;
    QnTest::FakeNow = QnTest::FakeNow + 1;
    return logged->log->result;
}

int PostRequest(AsyncLoadItem *item)
{
    const PostingLoad *load = static_cast<PostingLoad *>(QnTest::ReadTestLoad(item).context);
    LoggedRequest request{{ServeForOneMillisecond, 0, 0}, load->log};
    load->log->received[load->index] = RunOnMainThread(&request.header);
    InterlockedIncrement(&load->log->workerResults);
    return 0;
}

// The budget is read from a clock only the requests advance, so a busy
// machine that holds the main thread back changes nothing: a 2-ms budget
// serves three 1-ms requests, the next call the other two.
TEST(MainThreadRequests, ServedInPostingOrderWithinTheTimeBudget)
{
    QnTest::FakeClockScope clock;
    QnTest::AsyncWorkers workers(4, 1);
    ASSERT_TRUE(workers.started());
    ServedLog log;
    PostingLoad loads[5];
    for (int i = 0; i < 5; ++i) {
        loads[i] = {&log, i};
        QnTest::QueueTestLoad(PostRequest, -1, &loads[i]);
    }
    ASSERT_TRUE(QnTest::WaitUntil([] { return QnTest::PostedRequestCount() == 5; }));
    MainThreadRequest *posted[5];
    std::memcpy(posted, AsyncLoadState.requests, sizeof posted);

    EXPECT_EQ(ServiceMainThreadRequests(), 0);
    EXPECT_EQ(log.count, 3);
    EXPECT_EQ(QnTest::PostedRequestCount(), 2);
    EXPECT_EQ(ServiceMainThreadRequests(), 0);
    EXPECT_EQ(log.count, 5);
    EXPECT_EQ(std::vector<MainThreadRequest *>(log.order, log.order + 5),
              std::vector<MainThreadRequest *>(posted, posted + 5));
    ASSERT_TRUE(QnTest::ServeUntil([&] { return log.workerResults == 5; }));
}

TEST(MainThreadRequests, TheCallbackResultReachesTheWorker)
{
    QnTest::AsyncWorkers workers(4);
    ASSERT_TRUE(workers.started());
    for (const int result : {-1, 0, 12345}) {
        ServedLog log;
        log.result = result;
        log.received[0] = 99;
        PostingLoad load{&log, 0};
        QnTest::QueueTestLoad(PostRequest, -1, &load);
        ASSERT_TRUE(QnTest::ServeUntil([&] { return log.workerResults == 1; }));
        EXPECT_EQ(log.received[0], result);
    }
}

DWORD WINAPI ServeFromAnotherThread(LPVOID result)
{
    *static_cast<int *>(result) = ServiceMainThreadRequests();
    return 0;
}

TEST(MainThreadRequests, OnlyWorkersPostAndOnlyTheMainThreadServes)
{
    ServedLog log;
    LoggedRequest request{{ServeForOneMillisecond, 0, 0}, &log};
    EXPECT_EQ(ServiceMainThreadRequests(), -1);   // not set up
    QnTest::AsyncWorkers workers(4);
    QnTest::LogCapture capture;
    EXPECT_EQ(RunOnMainThread(&request.header), -1);
    EXPECT_EQ(capture.count(NOT_A_WORKER), 1) << capture.joined();
    EXPECT_EQ(QnTest::PostedRequestCount(), 0);
    EXPECT_EQ(log.count, 0);

    int result = 0;
    HANDLE thread = CreateThread(nullptr, 0, ServeFromAnotherThread, &result, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, QnTest::HANG_BOUND_MS), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(IsMainThread(), 1);
}

// ---- COM creation for a worker ----------------------------------------------

// The process-wide interface table, implemented by the system's COM library.
constexpr CLSID GLOBAL_INTERFACE_TABLE = {0x00000323, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID GLOBAL_INTERFACE_TABLE_INTERFACE = {0x00000146, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct ComCreation {
    HRESULT result = E_FAIL;
    IUnknown *object = nullptr;
    volatile LONG done = 0;
};

int CreateFromWorker(AsyncLoadItem *item)
{
    ComCreation *creation = static_cast<ComCreation *>(QnTest::ReadTestLoad(item).context);
    creation->result = CoCreateInstanceOnMainThread(&GLOBAL_INTERFACE_TABLE, nullptr, CLSCTX_INPROC_SERVER,
                                                    &GLOBAL_INTERFACE_TABLE_INTERFACE,
                                                    reinterpret_cast<void **>(&creation->object), 1);
    InterlockedIncrement(&creation->done);
    return 0;
}

TEST(MainThreadRequests, WorkersCreateComObjectsThroughTheMainThread)
{
    LoadLateBoundApis();
    ASSERT_NE(LateBoundApi.CoInitializeEx, nullptr);
    ASSERT_TRUE(SUCCEEDED(LateBoundApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        QnTest::AsyncWorkers workers(4);
        IUnknown *object = nullptr;
        EXPECT_EQ(CoCreateInstanceOnMainThread(&GLOBAL_INTERFACE_TABLE, nullptr, CLSCTX_INPROC_SERVER,
                                               &GLOBAL_INTERFACE_TABLE_INTERFACE, reinterpret_cast<void **>(&object),
                                               1),
                  -1);
        EXPECT_EQ(object, nullptr);

        ComCreation creation;
        QnTest::QueueTestLoad(CreateFromWorker, -1, &creation);
        ASSERT_TRUE(QnTest::ServeUntil([&] { return creation.done == 1; }));
        EXPECT_EQ(creation.result, S_OK);
        ASSERT_NE(creation.object, nullptr);
        creation.object->Release();
    }
    LateBoundApi.CoUninitialize();
}

// ---- Parameter blocks -------------------------------------------------------

TEST(AsyncParamBlock, ValuesReadBackInOrderWithTheirPackedSizes)
{
    const char bytes[] = {1, 2, 3};
    int value = 0;
    const auto put = [&](AsyncParamBlock *buffer, int *offset, std::vector<int> *sizes) {
        const auto step = [&](int result) {
            EXPECT_EQ(result, 0);
            if (sizes != nullptr) sizes->push_back(*offset);
        };
        step(PutAsyncParamInt(buffer, offset, -123456));
        step(PutAsyncParamPointer(buffer, offset, &value));
        step(PutAsyncParamFloat(buffer, offset, 1.5f));
        step(PutAsyncParamInt64(buffer, offset, 0x123456789ABCDEF0LL));
        step(PutAsyncParamByte(buffer, offset, 0xFE));
        step(PutAsyncParamWideString(buffer, offset, nullptr));
        step(PutAsyncParamWideString(buffer, offset, L""));
        step(PutAsyncParamWideString(buffer, offset, L"abc"));
        step(PutAsyncParamBlock(buffer, offset, bytes, 3));
    };
    int measured = 0;
    std::vector<int> ends;
    put(nullptr, &measured, &ends);
    const int p = static_cast<int>(sizeof(void *));
    EXPECT_EQ(ends, (std::vector<int>{4, 4 + p, 8 + p, 16 + p, 17 + p, 19 + p, 23 + p, 33 + p, 38 + p}));

    std::vector<AsyncParamBlock> block(static_cast<size_t>(measured));
    int written = 0;
    put(block.data(), &written, nullptr);
    EXPECT_EQ(written, measured);

    int offset = 0;
    EXPECT_EQ(GetAsyncParamInt(block.data(), &offset), -123456);
    EXPECT_EQ(GetAsyncParamPointer(block.data(), &offset), &value);
    EXPECT_EQ(GetAsyncParamFloat(block.data(), &offset), 1.5f);
    EXPECT_EQ(GetAsyncParamInt64(block.data(), &offset), 0x123456789ABCDEF0LL);
    EXPECT_EQ(GetAsyncParamByte(block.data(), &offset), 0xFE);
    EXPECT_EQ(GetAsyncParamWideString(block.data(), &offset), nullptr);
    const wchar_t *empty = GetAsyncParamWideString(block.data(), &offset);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(std::wstring(empty), L"");
    EXPECT_EQ(std::wstring(GetAsyncParamWideString(block.data(), &offset)), L"abc");
    EXPECT_EQ(std::memcmp(GetAsyncParamBlock(block.data(), &offset), bytes, 3), 0);
    EXPECT_EQ(offset, measured);
}

TEST(AsyncParamBlock, LengthsBeyondSixteenBitsAreRefused)
{
    const std::wstring longText(40000, L'x');
    int offset = 0;
    EXPECT_EQ(PutAsyncParamWideString(nullptr, &offset, longText.c_str()), -1);
    EXPECT_EQ(PutAsyncParamBlock(nullptr, &offset, longText.c_str(), 0xFFFE), -1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(PutAsyncParamBlock(nullptr, &offset, longText.c_str(), 0xFFFD), 0);
    EXPECT_EQ(offset, 0xFFFF);
}

// A loader names its argument list once; what the worker unpacks is what the
// caller packed, whatever the mix of types.
TEST(AsyncLoadArguments, UnpackGivesBackWhatWasPackedInOrder)
{
    using Arguments = AsyncLoadArguments<int32_t, const wchar_t *, void *, int64_t, float, uint8_t, const wchar_t *>;
    int target = 0;
    AsyncLoadItem *item = Arguments::Pack(nullptr, -7, L"path\\to\\file", &target, -0x123456789LL, 2.5f, 0xAB, nullptr);
    ASSERT_NE(item, nullptr);
    const auto [number, text, pointer, wide, real, byte, none] = Arguments::Unpack(item);
    EXPECT_EQ(number, -7);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), L"path\\to\\file");
    EXPECT_EQ(pointer, &target);
    EXPECT_EQ(wide, -0x123456789LL);
    EXPECT_EQ(real, 2.5f);
    EXPECT_EQ(byte, 0xAB);
    EXPECT_EQ(none, nullptr);
    QN_FREE(item);
}

TEST(AsyncLoadArguments, AnArgumentTooLongForTheBlockRefusesTheItem)
{
    const int countBefore = GetAllocationCount();
    const std::wstring longText(40000, L'x');
    EXPECT_EQ((AsyncLoadArguments<int32_t, const wchar_t *>::Pack(nullptr, 1, longText.c_str())), nullptr);
    EXPECT_EQ(GetAllocationCount(), countBefore);
}

// Queueing under the type's lock: the handle is loading from the moment the
// item is queued until its step ends the load, and a refused item is freed.
TEST(AsyncLoadArguments, QueuedForAHandleTheLoadBeginsBeforeTheStepCanEndIt)
{
    constexpr int TYPE = 13;
    std::memset(static_cast<void *>(&HandleTypeManagers[TYPE]), 0, sizeof HandleTypeManagers[TYPE]);
    ASSERT_EQ(InitHandleType(TYPE, sizeof(HandleHeader), 4, nullptr, nullptr, L"Test"), 0);
    QnTest::AsyncWorkers workers(4, 1);
    ASSERT_TRUE(workers.started());
    using Arguments = AsyncLoadArguments<HandleValue, void *>;
    static QnTest::Gate gate;
    const AsyncLoadCallback step = [](AsyncLoadItem *item) {
        const auto [handle, result] = Arguments::Unpack(item);
        gate.wait();
        *static_cast<int *>(result) = IsHandleLoading(handle);
        EndHandleAsyncLoad(handle);
        return 0;
    };
    const HandleValue handle = CreateHandle(TYPE, 0, -1);
    ASSERT_NE(handle, -1);
    int seenByStep = -2;
    ASSERT_EQ(QueueHandleAsyncLoad(handle, Arguments::Pack(step, handle, &seenByStep)), 0);
    EXPECT_EQ(IsHandleLoading(handle), 1);
    EXPECT_EQ(LookupReadyHandle(handle, TYPE), nullptr);
    gate.open();
    ASSERT_TRUE(QnTest::ServeUntil([&] { return IsHandleLoading(handle) == 0; }));
    EXPECT_EQ(seenByStep, 1);
    EXPECT_NE(LookupReadyHandle(handle, TYPE), nullptr);

    EXPECT_EQ(QueueHandleAsyncLoad(handle, nullptr), -1);
    EXPECT_EQ(IsHandleLoading(handle), 0);
    ASSERT_TRUE(QnTest::ServeUntil([] { return GetPendingAsyncLoadCount() == 0; }));
    EXPECT_EQ(DeleteHandle(handle), 0);
    EXPECT_EQ(TerminateHandleType(TYPE), 0);
}

} // namespace
