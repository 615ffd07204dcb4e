// Handle manager: slot and check-number choice, the limit, wished handles,
// validation, delete flags and callbacks, record resizing with the list, and
// deletion of handles whose loads are queued or running on the workers.

#include "QnASyncLoadTestSupport.h"
#include "Base/QnHandle.h"
#include "QnLogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

// An id no engine subsystem registers.
constexpr int TEST_TYPE = 13;
// A second type id, registered only by the tests that call Register on it; it gives handles that
// differ from TEST_TYPE ones in the type bits alone, so lookups can be shown to check the type as
// well as slot and check number.
constexpr int OTHER_TYPE = 14;

// The header must come first: the lookups return a HandleHeader pointer, and the tests cast it to
// TestRecord to reach payload. sizeof(TestRecord) is the record size given to InitHandleType.
struct TestRecord {
    HandleHeader header;
    int32_t payload;
};

// Bumped only by the callbacks below and reset by Register, so each test counts from zero.
int CreatedCount = 0;
int DeletedCount = 0;
int CountCreate(HandleHeader *) { return ++CreatedCount; }
// A delete callback's 1 would keep the record: the count is not the result.
int CountDelete(HandleHeader *)
{
    ++DeletedCount;
    return 0;
}

// The handle layout these tests rely on: slot in bits 0 to 15, check number in bits 16 to 25, type
// in bits 26 to 30 (mask 0x7C000000), and bit 31 makes the value negative. Example: the first
// handle of type 13 is 13 << 26 | 1 << 16 = 0x34010000, so SlotOf gives 0 and CheckOf gives 1.
int SlotOf(HandleValue handle) { return handle & 0xFFFF; }
int CheckOf(HandleValue handle) { return (handle >> 16) & 0x3FF; }

// Every test starts with TEST_TYPE registered for at most 4 handles and both counters at zero.
class HandleTest : public ::testing::Test {
protected:
    void SetUp() override { Register(TEST_TYPE, 4); }
    void TearDown() override
    {
        // Termination also deletes whatever handles a test left live, running the delete callback.
        // Terminating a type that is not registered returns -1, which is ignored here, so a test
        // need not register OTHER_TYPE or clean up after itself.
        TerminateHandleType(TEST_TYPE);
        TerminateHandleType(OTHER_TYPE);
    }
    // A type as at process start: its check counter begins again at 0.
    static void Register(int type, int maximum)
    {
        // Termination keeps the check counter, as the double-registration test shows. Without this
        // clear, each test's check numbers would carry on from the tests before it, and the exact
        // first-handle value would not hold.
        std::memset(static_cast<void *>(&HandleTypeManagers[type]), 0, sizeof HandleTypeManagers[type]);
        ASSERT_EQ(InitHandleType(type, sizeof(TestRecord), maximum, CountCreate, CountDelete, L"Test"), 0);
        CreatedCount = DeletedCount = 0;
    }
    // The 0 asks for a ready handle; passing 1 instead, as some tests do, creates it already
    // loading. A wished value of -1 means no wish.
    static HandleValue Create(HandleValue wished = -1) { return CreateHandle(TEST_TYPE, 0, wished); }
};

TEST_F(HandleTest, FirstHandleIsSlotZeroCheckOneAndChecksWrapAfter1022)
{
    const HandleValue first = Create();
    EXPECT_EQ(first, 1 << 16 | TEST_TYPE << 26 | 0);
    ASSERT_NE(LookupHandle(first), nullptr);
    EXPECT_EQ(LookupHandle(first)->handle, first);
    EXPECT_EQ(DeleteHandle(first), 0);
    // Each handle is deleted before the next is made, so every one takes slot 0 and only the check
    // number moves. Traced: creation 1022 gives check 1022, creation 1023 gives 1023 % 1023 = 0,
    // and creation 1024 gives 1.
    for (int creation = 2; creation <= 1024; ++creation) {
        const HandleValue handle = Create();
        ASSERT_NE(handle, -1);
        // Check numbers run 1 .. 1022, then 0, 1 ...
        ASSERT_EQ(CheckOf(handle), creation % 1023) << "creation " << creation;
        ASSERT_EQ(DeleteHandle(handle), 0);
    }
    // 1024 creations, counting the first one made before the loop, each followed by one deletion.
    EXPECT_EQ(CreatedCount, 1024);
    EXPECT_EQ(DeletedCount, 1024);
}

TEST_F(HandleTest, CreationBeyondTheMaximumFailsWithTheLimitMessage)
{
    // Captures the log for its own scope, so the exact limit message, with the type's name and its
    // maximum of 4, can be checked.
    QnTest::LogCapture log;
    HandleValue handles[4];
    for (HandleValue &handle : handles) ASSERT_NE(handle = Create(), -1);
    // The fifth creation fails before the create callback runs, which is why CreatedCount stays at
    // 4.
    EXPECT_EQ(Create(), -1);
    EXPECT_TRUE(log.contains(L"Testハンドルの数が限界数( 4 )に達していて新たなハンドルを作成できません")) << log.joined();
    EXPECT_EQ(CreatedCount, 4);
    // With neither end free, the freed slot is found by the scan.
    ASSERT_EQ(DeleteHandle(handles[1]), 0);
    EXPECT_EQ(SlotOf(Create()), 1);
}

// Each step creates a handle expecting its slot, or deletes the handle living
// in a slot.
struct SlotStep {
    // true means create and expect the new handle in slot; false means delete the handle that the
    // case recorded for slot.
    bool create;
    int slot;
};
struct SlotCase {
    const char *name;
    std::vector<SlotStep> steps;
};

TEST_F(HandleTest, SlotChoiceOrder)
{
    // Traces: in the fourth case slots 0 to 2 are taken and 1 and 2 are deleted, so the highest
    // live slot is 0 and the next handle goes to 1. In the fifth case deleting 1, 0 and 3 leaves
    // only slot 2 live; the next handle goes above it to 3, and the one after that goes below it
    // to 1.
    const SlotCase cases[] = {
        {"above the highest first", {{true, 0}, {true, 1}, {true, 2}, {false, 0}, {true, 3}}},
        {"below the lowest, never down to 0",
         {{true, 0}, {true, 1}, {true, 2}, {true, 3}, {false, 0}, {false, 1}, {true, 1}, {true, 0}}},
        {"slot 0 by the scan", {{true, 0}, {true, 1}, {true, 2}, {true, 3}, {false, 0}, {true, 0}}},
        {"highest drops past empty slots", {{true, 0}, {true, 1}, {true, 2}, {false, 1}, {false, 2}, {true, 1}}},
        {"lowest rises past empty slots",
         {{true, 0}, {true, 1}, {true, 2}, {true, 3}, {false, 1}, {false, 0}, {false, 3}, {true, 3}, {true, 1}}},
        {"empty type starts at 0 again", {{true, 0}, {true, 1}, {false, 0}, {false, 1}, {true, 0}}},
    };
    for (const SlotCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Maps each slot to the handle living there, so a delete step can name its handle; -1
        // marks an empty slot.
        HandleValue bySlot[4] = {-1, -1, -1, -1};
        for (const SlotStep &step : c.steps) {
            if (step.create) {
                const HandleValue handle = Create();
                ASSERT_NE(handle, -1);
                ASSERT_EQ(SlotOf(handle), step.slot);
                bySlot[step.slot] = handle;
            } else {
                ASSERT_EQ(DeleteHandle(bySlot[step.slot]), 0);
                bySlot[step.slot] = -1;
            }
        }
        // Empties the type with no predicate, so each case starts from an empty type.
        ASSERT_EQ(DeleteAllHandles(TEST_TYPE, nullptr), 0);
    }
}

TEST_F(HandleTest, WishedHandles)
{
    const HandleValue first = Create();
    const HandleValue second = Create();
    ASSERT_EQ(DeleteHandle(first), 0);
    // A free wished slot reproduces the value exactly.
    EXPECT_EQ(Create(first), first);
    // A taken one gives a fresh handle as usual.
    const HandleValue fresh = Create(second);
    EXPECT_NE(fresh, second);
    // fresh is placed above the highest live slot. Its check is 3, one above second's, so
    // re-creating first with its own value did not advance the check counter.
    EXPECT_EQ(SlotOf(fresh), 2);
    EXPECT_EQ(CheckOf(fresh), CheckOf(second) + 1);
    // A wished slot beyond the slot array is refused, not written past it.
    const HandleValue outside = 5 << 16 | TEST_TYPE << 26 | 4;
    EXPECT_EQ(Create(outside), -1);
    EXPECT_EQ(Create(0xFFFF | TEST_TYPE << 26), -1);
    // first, second and fresh; neither refused wish created anything.
    EXPECT_EQ(HandleTypeManagers[TEST_TYPE].count, 3);
}

TEST_F(HandleTest, InvalidHandlesAreRefusedSilently)
{
    Register(OTHER_TYPE, 4);
    // stale and live share slot 0 and differ only in their check numbers, 1 and 2.
    const HandleValue stale = Create();
    ASSERT_EQ(DeleteHandle(stale), 0);
    const HandleValue live = Create();
    ASSERT_EQ(SlotOf(live), SlotOf(stale));
    // Clears bits 16 to 25 and writes a check number 5 higher, keeping the slot and type.
    const HandleValue wrongCheck = (live & ~0x03FF0000) | ((CheckOf(live) + 5) << 16);
    const HandleValue otherType = (live & ~0x7C000000) | OTHER_TYPE << 26;
    const HandleValue unregistered = (live & ~0x7C000000) | 20 << 26;
    // Slot 4, equal to the maximum; slot 3 below has never been used.
    const HandleValue beyondMaximum = (live & ~0xFFFF) | 4;
    const HandleValue negative = live | static_cast<int32_t>(0x80000000u);
    const HandleValue emptySlot = (live & ~0xFFFF) | 3;

    QnTest::LogCapture log;
    for (const HandleValue handle : {stale, wrongCheck, otherType, unregistered, beyondMaximum, negative, emptySlot,
                                     HandleValue{-1}}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(LookupHandle(handle), nullptr);
        EXPECT_EQ(IsHandleLoading(handle), -1);
        EXPECT_EQ(GetHandleAsyncResult(handle), -1);
        EXPECT_EQ(WaitHandleAsyncLoad(handle), -1);
        EXPECT_EQ(ResizeHandleRecord(handle, 256), -1);
        EXPECT_EQ(DeleteHandleWhenLoaded(handle), -1);
        EXPECT_EQ(DeleteHandle(handle), -1);
    }
    // Refusals of any of these operations write nothing to the log.
    EXPECT_TRUE(log.entries().empty()) << log.joined();
    EXPECT_NE(LookupHandle(live), nullptr);
    // The single deletion is stale's own, so none of the refused DeleteHandle calls reached the
    // callback.
    EXPECT_EQ(DeletedCount, 1);
}

// The typed lookup every handle operation starts with: a handle names a record
// only when asked for as its own type, and a loading record is held back from
// everything but the load's own steps.
TEST_F(HandleTest, TypedLookupRefusesOtherTypesAndHoldsBackLoadingRecords)
{
    Register(OTHER_TYPE, 4);
    const HandleValue ready = Create();
    // A handle created loading, which stays so until EndHandleAsyncLoad.
    const HandleValue loading = CreateHandle(TEST_TYPE, 1, -1);
    const HandleValue stale = Create();
    ASSERT_EQ(DeleteHandle(stale), 0);
    const HandleValue other = CreateHandle(OTHER_TYPE, 0, -1);
    ASSERT_NE(ready, -1);
    ASSERT_NE(loading, -1);
    ASSERT_NE(other, -1);

    struct Case {
        HandleValue handle;
        int type;
        bool ofType;   // LookupHandleOfType finds it
        bool isReady;  // LookupReadyHandle finds it
    } cases[] = {
        {ready, TEST_TYPE, true, true},
        {ready, OTHER_TYPE, false, false},
        {other, OTHER_TYPE, true, true},
        {other, TEST_TYPE, false, false},
        {loading, TEST_TYPE, true, false},
        {stale, TEST_TYPE, false, false},
        {-1, TEST_TYPE, false, false},
        {ready, -1, false, false},
        {ready, HANDLE_TYPE_COUNT, false, false},
        {ready, 20, false, false},   // a type nobody registered
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.handle << " as type " << std::dec << c.type);
        HandleHeader *ofType = LookupHandleOfType(c.handle, c.type);
        HandleHeader *readyRecord = LookupReadyHandle(c.handle, c.type);
        EXPECT_EQ(ofType != nullptr, c.ofType);
        EXPECT_EQ(readyRecord != nullptr, c.isReady);
        if (ofType != nullptr) {
            EXPECT_EQ(ofType->handle, c.handle);
        }
    }
    // The typed template returns the same address as the plain lookup, only cast.
    EXPECT_EQ(ReadyHandleRecord<TestRecord>(ready, TEST_TYPE), reinterpret_cast<TestRecord *>(LookupHandle(ready)));

    // Once its load ends the record is ready like any other.
    ASSERT_EQ(EndHandleAsyncLoad(loading), 0);
    EXPECT_NE(LookupReadyHandle(loading, TEST_TYPE), nullptr);
}

TEST_F(HandleTest, DeletionSetsTheDeleteFlagAndRunsTheCallback)
{
    const HandleValue handle = Create();
    int32_t flag = 0;
    // Deletion writes -1 through this pointer; after it the handle is refused with -1.
    ASSERT_EQ(SetHandleDeleteFlagPointer(handle, &flag), 0);
    ASSERT_EQ(DeleteHandle(handle), 0);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(DeletedCount, 1);
    EXPECT_EQ(SetHandleDeleteFlagPointer(handle, &flag), -1);
}

namespace {

// Each node lives in its record's header and points back at the record. The walk runs from the
// sentinel after listHead up to listTail and checks that link both ways.
std::vector<HandleValue> WalkForward(const HandleTypeManager &manager)
{
    std::vector<HandleValue> handles;
    for (const HandleListNode *node = manager.listHead.next; node != &manager.listTail; node = node->next) {
        handles.push_back(node->handle);
        EXPECT_EQ(static_cast<HandleHeader *>(node->record)->handle, node->handle);
        EXPECT_EQ(&static_cast<HandleHeader *>(node->record)->node, node);
    }
    return handles;
}

std::vector<HandleValue> WalkBackward(const HandleTypeManager &manager)
{
    std::vector<HandleValue> handles;
    for (const HandleListNode *node = manager.listTail.previous; node != &manager.listHead; node = node->previous)
        handles.insert(handles.begin(), node->handle);
    return handles;
}

} // namespace

TEST_F(HandleTest, ResizeMovesTheRecordAndKeepsTheListWalkable)
{
    const HandleValue oldest = Create();
    const HandleValue middle = Create();
    const HandleValue newest = Create();
    // New handles are linked at the head, so a walk meets the newest first.
    const std::vector<HandleValue> newestFirst = {newest, middle, oldest};
    EXPECT_EQ(WalkForward(HandleTypeManagers[TEST_TYPE]), newestFirst);

    reinterpret_cast<TestRecord *>(LookupHandle(middle))->payload = 0x5A5A;
    HandleHeader *before = LookupHandle(middle);
    // Resizing to the current size keeps the record where it is.
    ASSERT_EQ(ResizeHandleRecord(middle, sizeof(TestRecord)), 0);
    EXPECT_EQ(LookupHandle(middle), before);
    // Large enough that the block cannot grow in place.
    ASSERT_EQ(ResizeHandleRecord(middle, 200000), 0);
    HandleHeader *after = LookupHandle(middle);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->recordSize, 200000);
    EXPECT_EQ(reinterpret_cast<TestRecord *>(after)->payload, 0x5A5A);
    // After the move, both walks still pass through middle, so its neighbours were relinked to the
    // moved node in both directions.
    EXPECT_EQ(WalkForward(HandleTypeManagers[TEST_TYPE]), newestFirst);
    EXPECT_EQ(WalkBackward(HandleTypeManagers[TEST_TYPE]), newestFirst);

    ASSERT_EQ(DeleteHandle(middle), 0);
    const std::vector<HandleValue> rest = {newest, oldest};
    EXPECT_EQ(WalkForward(HandleTypeManagers[TEST_TYPE]), rest);
    EXPECT_EQ(WalkBackward(HandleTypeManagers[TEST_TYPE]), rest);
}

TEST_F(HandleTest, DeleteAllHandlesSparesWhatThePredicateKeeps)
{
    // Payloads 0, 1, 0 and 1 across the four records.
    for (int i = 0; i < 4; ++i) reinterpret_cast<TestRecord *>(LookupHandle(Create()))->payload = i % 2;
    // A nonzero predicate result spares the record, so only the two with payload 1 remain.
    ASSERT_EQ(DeleteAllHandles(TEST_TYPE, [](HandleHeader *record) {
                  return static_cast<int>(reinterpret_cast<TestRecord *>(record)->payload);
              }),
              0);
    EXPECT_EQ(HandleTypeManagers[TEST_TYPE].count, 2);
    for (const HandleListNode *node = HandleTypeManagers[TEST_TYPE].listHead.next;
         node != &HandleTypeManagers[TEST_TYPE].listTail; node = node->next)
        EXPECT_EQ(static_cast<TestRecord *>(node->record)->payload, 1);
    // OTHER_TYPE is not registered in this test, so the call is refused.
    EXPECT_EQ(DeleteAllHandles(OTHER_TYPE, nullptr), -1);
}

// A delete callback that keeps a record while its payload is set: the
// handle stays live until a deletion finds the payload cleared, and a
// delete-all neither frees nor loops on it.
TEST_F(HandleTest, ARecordTheCallbackKeepsLivesUntilDeletedAgain)
{
    // A capture-less lambda converts to the callback's function-pointer type. Setting the field on
    // the manager swaps the callback for this test only, since SetUp registers the type again.
    HandleTypeManagers[TEST_TYPE].deleteCallback = [](HandleHeader *record) {
        ++DeletedCount;
        return reinterpret_cast<TestRecord *>(record)->payload != 0 ? 1 : 0;
    };
    const HandleValue kept = Create();
    const HandleValue plain = Create();
    reinterpret_cast<TestRecord *>(LookupHandle(kept))->payload = 1;
    int32_t flag = 0;
    ASSERT_EQ(SetHandleDeleteFlagPointer(kept, &flag), 0);
    // DeleteHandle still reports success and writes -1 to the flag, yet the callback's 1 leaves
    // the record live and marked deferred.
    EXPECT_EQ(DeleteHandle(kept), 0);
    EXPECT_EQ(flag, -1);
    ASSERT_NE(LookupHandle(kept), nullptr);
    EXPECT_EQ(LookupHandle(kept)->deleteDeferred, 1);
    EXPECT_EQ(HandleTypeManagers[TEST_TYPE].count, 2);

    EXPECT_EQ(DeleteAllHandles(TEST_TYPE, nullptr), 0);
    EXPECT_EQ(LookupHandle(plain), nullptr);
    ASSERT_NE(LookupHandle(kept), nullptr);
    // One call from kept's deletion and one from plain's: delete-all did not run the callback on
    // the deferred record again.
    EXPECT_EQ(DeletedCount, 2);

    reinterpret_cast<TestRecord *>(LookupHandle(kept))->payload = 0;
    // With payload cleared, the callback returns 0 this time and the record is freed.
    EXPECT_EQ(DeleteHandle(kept), 0);
    EXPECT_EQ(LookupHandle(kept), nullptr);
    EXPECT_EQ(HandleTypeManagers[TEST_TYPE].count, 0);
}

TEST_F(HandleTest, DeletionRequestedWhileLoadingHappensWhenTheLoadEnds)
{
    const HandleValue handle = CreateHandle(TEST_TYPE, 1, -1);
    EXPECT_EQ(IsHandleLoading(handle), 1);
    // On a loading handle the request is only recorded; the record stays until the load ends.
    EXPECT_EQ(DeleteHandleWhenLoaded(handle), 0);
    EXPECT_EQ(IsHandleDeleteRequested(handle), 1);
    EXPECT_NE(LookupHandle(handle), nullptr);
    EXPECT_EQ(EndHandleAsyncLoad(handle), 0);
    EXPECT_EQ(LookupHandle(handle), nullptr);
    EXPECT_EQ(DeletedCount, 1);

    // A ready handle goes at once; a load cannot end twice.
    const HandleValue ready = Create();
    EXPECT_EQ(IsHandleLoading(ready), 0);
    // Ending a load on a handle that is not loading fails and changes nothing.
    EXPECT_EQ(EndHandleAsyncLoad(ready), -1);
    EXPECT_EQ(IsHandleLoading(ready), 0);
    EXPECT_EQ(DeleteHandleWhenLoaded(ready), 0);
    EXPECT_EQ(LookupHandle(ready), nullptr);
}

TEST_F(HandleTest, TypesRefuseDoubleRegistrationAndKeepTheirCheckCounter)
{
    EXPECT_EQ(InitHandleType(TEST_TYPE, sizeof(TestRecord), 4, nullptr, nullptr, L"Test"), -1);
    // Type 32 is refused.
    EXPECT_EQ(InitHandleType(32, sizeof(TestRecord), 4, nullptr, nullptr, L"Test"), -1);
    EXPECT_EQ(InitHandleType(OTHER_TYPE, 4, 4, nullptr, nullptr, L"Test"), -1);   // no room for the header
    const HandleValue before = Create();
    Create();
    ASSERT_EQ(TerminateHandleType(TEST_TYPE), 0);
    EXPECT_EQ(DeletedCount, 2);
    EXPECT_EQ(TerminateHandleType(TEST_TYPE), -1);
    EXPECT_EQ(CreateHandle(TEST_TYPE, 0, -1), -1);
    ASSERT_EQ(InitHandleType(TEST_TYPE, sizeof(TestRecord), 4, nullptr, nullptr, L"Test"), 0);
    // before took some check c and the second create c + 1, so, with the counter kept across
    // termination, the next handle gets c + 2.
    EXPECT_EQ(CheckOf(Create()), CheckOf(before) + 2);
}

// ---- Deletion against the workers -------------------------------------------

struct LoadProbe {
    // mainThread is read when the probe is built, and probes are locals of the test bodies, so it
    // is the test's own thread.
    QnTest::Gate *gate = nullptr;
    volatile LONG ran = 0;
    volatile LONG requestServedOnMainThread = 0;
    DWORD mainThread = GetCurrentThreadId();
};

// Ends no handle load, since it is queued with handle -1. It holds the worker that runs it until
// the gate opens, and while it does the test expects the next load to stay queued.
int BlockOnGate(AsyncLoadItem *item)
{
    LoadProbe *probe = static_cast<LoadProbe *>(QnTest::ReadTestLoad(item).context);
    InterlockedIncrement(&probe->ran);
    probe->gate->wait();
    return 0;
}

// Ending the load takes the handle out of its loading state, so nothing waits on it afterwards.
int CountRun(AsyncLoadItem *item)
{
    const QnTest::TestLoad load = QnTest::ReadTestLoad(item);
    InterlockedIncrement(&static_cast<LoadProbe *>(load.context)->ran);
    EndHandleAsyncLoad(load.handle);
    return 0;
}

// The header comes first so the MainThreadRequest pointer the callback receives can be cast back
// to reach the probe.
struct ProbeRequest {
    MainThreadRequest header;
    LoadProbe *probe;
};

int NoteMainThread(MainThreadRequest *request)
{
    LoadProbe *probe = reinterpret_cast<ProbeRequest *>(request)->probe;
    // Counts only a request served on the test's thread, so one served elsewhere leaves the count
    // at 0 and fails the test's check.
    if (GetCurrentThreadId() == probe->mainThread) InterlockedIncrement(&probe->requestServedOnMainThread);
    return 0;
}

// Needs the main thread to serve a request before its load can end.
int RequestThenEnd(AsyncLoadItem *item)
{
    const QnTest::TestLoad load = QnTest::ReadTestLoad(item);
    ProbeRequest request{{NoteMainThread, 0, 0}, static_cast<LoadProbe *>(load.context)};
    RunOnMainThread(&request.header);
    InterlockedIncrement(&request.probe->ran);
    EndHandleAsyncLoad(load.handle);
    return 0;
}

// As RequestThenEnd, but the load deletes its own handle on the way out.
int RequestThenDeleteOwnHandle(AsyncLoadItem *item)
{
    const QnTest::TestLoad load = QnTest::ReadTestLoad(item);
    ProbeRequest request{{NoteMainThread, 0, 0}, static_cast<LoadProbe *>(load.context)};
    RunOnMainThread(&request.header);
    // Still loading here, so this only records the request; the EndHandleAsyncLoad that follows
    // frees the record while another thread may still be waiting on it.
    DeleteHandleWhenLoaded(load.handle);
    EndHandleAsyncLoad(load.handle);
    return 0;
}

} // namespace

TEST_F(HandleTest, DeletingAQueuedLoadCancelsItWithoutRunningIt)
{
    QnTest::AsyncWorkers workers(4, 1);
    ASSERT_TRUE(workers.started());
    QnTest::Gate gate;
    LoadProbe blocker, probe;
    blocker.gate = &gate;
    // Not tied to any handle; waiting until it runs ensures the next load queues behind it.
    ASSERT_GE(QnTest::QueueTestLoad(BlockOnGate, -1, &blocker), 0);
    ASSERT_TRUE(QnTest::ServeUntil([&] { return blocker.ran == 1; }));

    const HandleValue handle = Create();
    ASSERT_GE(QnTest::QueueTestLoad(CountRun, handle, &probe), 0);
    EXPECT_EQ(IsHandleLoading(handle), 1);
    // The blocker counts as pending while running, plus the queued load.
    EXPECT_EQ(GetPendingAsyncLoadCount(), 2);
    EXPECT_EQ(DeleteHandle(handle), 0);
    EXPECT_EQ(GetPendingAsyncLoadCount(), 1);
    gate.open();
    ASSERT_TRUE(QnTest::ServeUntil([] { return GetPendingAsyncLoadCount() == 0; }));
    EXPECT_EQ(probe.ran, 0);
    EXPECT_EQ(DeletedCount, 1);
}

// Also when the deleting thread already holds the type's lock, as the
// network entries do: the wait must leave every level of it, or the worker
// could never end its load.
TEST_F(HandleTest, DeletingARunningLoadWaitsWhileServingItsRequests)
{
    // For held 2 this thread enters the type's lock twice before deleting. RecursionCount is the
    // Windows critical-section field, and it must read 2 again after the wait.
    QnTest::AsyncWorkers workers(4);
    ASSERT_TRUE(workers.started());
    TrackedLock *lock = &HandleTypeManagers[TEST_TYPE].lock;
    for (const int held : {0, 2}) {
        SCOPED_TRACE(held);
        LoadProbe probe;
        DeletedCount = 0;
        const HandleValue handle = Create();
        ASSERT_GE(QnTest::QueueTestLoad(RequestThenEnd, handle, &probe), 0);
        // The load cannot end before this thread serves its request, which
        // only the deletion's wait does.
        ASSERT_TRUE(QnTest::WaitUntil([] { return QnTest::PostedRequestCount() == 1; }));
        for (int i = 0; i < held; ++i) TrackedLockEnter(lock, __FILE__, __LINE__);
        EXPECT_EQ(DeleteHandle(handle), 0);
        EXPECT_EQ(held == 0 ? 0 : lock->section.RecursionCount, held) << "the caller's levels are held again";
        for (int i = 0; i < held; ++i) TrackedLockLeave(lock);
        EXPECT_EQ(probe.requestServedOnMainThread, 1);
        EXPECT_EQ(probe.ran, 1);
        EXPECT_EQ(DeletedCount, 1);
        EXPECT_EQ(LookupHandle(handle), nullptr);
    }
}

TEST_F(HandleTest, WaitsNoticeAHandleTheLoadDeletedMeanwhile)
{
    QnTest::AsyncWorkers workers(4);
    ASSERT_TRUE(workers.started());
    for (const bool viaDelete : {true, false}) {
        SCOPED_TRACE(viaDelete ? "DeleteHandle" : "WaitHandleAsyncLoad");
        LoadProbe probe;
        DeletedCount = 0;
        const HandleValue handle = Create();
        ASSERT_GE(QnTest::QueueTestLoad(RequestThenDeleteOwnHandle, handle, &probe), 0);
        ASSERT_TRUE(QnTest::WaitUntil([] { return QnTest::PostedRequestCount() == 1; }));
        // The record goes away during the wait; the waiter must not touch or
        // free it again.
        EXPECT_EQ(viaDelete ? DeleteHandle(handle) : WaitHandleAsyncLoad(handle), -1);
        EXPECT_EQ(probe.requestServedOnMainThread, 1);
        EXPECT_EQ(DeletedCount, 1);
        EXPECT_EQ(LookupHandle(handle), nullptr);
        // Lets the first round's item finish before the second round queues its own.
        ASSERT_TRUE(QnTest::ServeUntil([] { return GetPendingAsyncLoadCount() == 0; }));
    }
}

TEST_F(HandleTest, DeletionWaitsForEveryLoadOfTheRecordNotOnlyTheLatest)
{
    // No workers: the queued load stays queued. The record's other load is
    // one without an item, ended by a thread of the test once the deletion
    // has cancelled the queued one.
    ASSERT_EQ(InitAsyncLoadSystem(GetCallingThreadId()), 0);
    LoadProbe queued;
    const HandleValue handle = CreateHandle(TEST_TYPE, 1, -1);
    ASSERT_GE(QnTest::QueueTestLoad(CountRun, handle, &queued), 0);
    // Waits until the deletion has cancelled the queued item, then ends the record's other load.
    // result starts at 1 so a thread that never ran differs from both 0 and -1.
    struct Ender {
        HandleValue handle;
        volatile LONG result = 1;
        static DWORD WINAPI Run(void *self)
        {
            Ender *e = static_cast<Ender *>(self);
            QnTest::WaitUntil([] { return GetPendingAsyncLoadCount() == 0; });
            e->result = EndHandleAsyncLoad(e->handle);
            return 0;
        }
    } ender{handle};
    const HANDLE thread = CreateThread(nullptr, 0, &Ender::Run, &ender, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Blocks until the ender thread ends the last load, and only then deletes the record.
    EXPECT_EQ(DeleteHandle(handle), 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(ender.result, 0) << "the record lived until its last load ended";
    EXPECT_EQ(queued.ran, 0);
    EXPECT_EQ(DeletedCount, 1);
    EXPECT_EQ(LookupHandle(handle), nullptr);
    // Nothing else shuts the system down here, since no AsyncWorkers object was made.
    ShutdownAsyncLoadSystem();
}
