// Tracked locks, thread records and the API lock. Every wait on another
// thread is bounded; a thread still running at the end of a test is stopped
// so that a fault fails the test instead of hanging it.

#include "QnTestProcess.h"
#include "QnTestGuardPage.h"
#include "Base/QnThread.h"
#include "System/QnWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn;

namespace {

class TestThread {
public:
    // The thread starts in the constructor and Run reads body_ through this, so the object must
    // outlive the thread; the destructor waits up to 5 s, then terminates it.
    explicit TestThread(std::function<void()> body) : body_(std::move(body))
    {
        handle_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
    }
    ~TestThread()
    {
        if (!Join(5000)) TerminateThread(handle_, 1);
        CloseHandle(handle_);
    }
    bool Join(DWORD milliseconds) { return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }

private:
    static DWORD WINAPI Run(LPVOID self)
    {
        static_cast<TestThread *>(self)->body_();
        return 0;
    }
    std::function<void()> body_;
    HANDLE handle_;
};

// Polls a condition until it holds; false only after the hang bound.
bool Eventually(const std::function<bool()> &condition)
{
    return QnTest::PollUntil(condition);
}

// Tries from a new thread because the owning thread could re-enter its own critical section;
// leaves at once if it got in.
bool OtherThreadCanEnter(TrackedLock &lock)
{
    bool entered = false;
    std::thread other([&] {
        entered = TryEnterCriticalSection(&lock.section) != FALSE;
        if (entered) LeaveCriticalSection(&lock.section);
    });
    other.join();
    return entered;
}

// A thread that takes the API lock once and notes when it got it.
struct ApiLockContender {
    std::atomic<int> acquired{0};
    // Starts as the member is built, so it contends as soon as the contender is declared;
    // TestThread's destructor bounds the wait.
    TestThread thread{[this] {
        EnterApiLock();
        acquired = 1;
        LeaveApiLock();
    }};
};

int QueuedApiLockWaiters()
{
    // The volatile reference makes every poll load the count afresh while other threads change it.
    return static_cast<volatile int32_t &>(ApiLock.waiterCount);
}

} // namespace

TEST(TrackedLockTest, RecordsOwnerAndKeepsThePathsFirst511Characters)
{
    TrackedLock lock;
    TrackedLockInit(&lock);
    EXPECT_STREQ(lock.ownerFile, "");

    std::string path(600, 'x');
    for (size_t i = 0; i < path.size(); ++i) path[i] = static_cast<char>('a' + i % 26);
    // 600 characters go in; the owner file keeps the first 511, and the file, line and thread id
    // are all still there after the leave.
    TrackedLockEnter(&lock, path.c_str(), 4321);
    TrackedLockLeave(&lock);
    // The owner stays recorded after the leave.
    EXPECT_EQ(std::string(lock.ownerFile), path.substr(0, 511));
    EXPECT_EQ(lock.ownerLine, 4321);
    EXPECT_EQ(lock.ownerThreadId, GetCurrentThreadId());

    TrackedLockEnter(&lock, "short.cpp", 7);
    TrackedLockLeave(&lock);
    EXPECT_STREQ(lock.ownerFile, "short.cpp");
    TrackedLockDelete(&lock);
}

// Each enter records the text passed then, even from a buffer the caller
// reuses, and reads nothing past its terminator.
TEST(TrackedLockTest, EachEnterRecordsTheTextPassedThen)
{
    TrackedLock lock;
    TrackedLockInit(&lock);
    char buffer[32];
    for (const char *name : {"alpha.cpp", "beta.cpp", "a_much_longer_name.cpp", "x.cpp"}) {
        std::strcpy(buffer, name);
        TrackedLockEnter(&lock, buffer, 1);
        TrackedLockLeave(&lock);
        EXPECT_STREQ(lock.ownerFile, name);
    }
    QnTest::TextBeforeGuardPage guarded;
    TrackedLockEnter(&lock, guarded.Put("a_much_longer_name.cpp"), 2);
    TrackedLockLeave(&lock);
    // A shorter name entered after a longer one must leave no tail from it.
    TrackedLockEnter(&lock, guarded.Put("x.cpp"), 3);
    TrackedLockLeave(&lock);
    EXPECT_STREQ(lock.ownerFile, "x.cpp");
    TrackedLockDelete(&lock);
}

TEST(TrackedLockTest, TwoEntersNeedTwoLeaves)
{
    TrackedLock lock;
    TrackedLockInit(&lock);
    // The lock is recursive: after two enters, one leave still shuts other threads out.
    TrackedLockEnter(&lock, __FILE__, __LINE__);
    TrackedLockEnter(&lock, __FILE__, __LINE__);
    EXPECT_FALSE(OtherThreadCanEnter(lock));
    TrackedLockLeave(&lock);
    EXPECT_FALSE(OtherThreadCanEnter(lock));
    TrackedLockLeave(&lock);
    EXPECT_TRUE(OtherThreadCanEnter(lock));
    TrackedLockDelete(&lock);
}

namespace {

struct Probe {
    std::atomic<int> ran{0};
    ThreadRecord *record = nullptr;
};

void MarkRun(ThreadRecord *record, void *parameter)
{
    Probe *probe = static_cast<Probe *>(parameter);
    probe->record = record;
    probe->ran = 1;
}

// A resume can come before the new thread has parked itself; it then does
// nothing and answers 0, and the starter tries again.
int ResumeWhenParked(ThreadRecord &record)
{
    int resumed = 0;
    // resumed keeps the last answer, so if the bound runs out this returns the last 0.
    Eventually([&] { return (resumed = ResumeThreadRecord(&record)) == 1; });
    return resumed;
}

} // namespace

TEST(ThreadRecordTest, FunctionRunsOnlyAfterResume)
{
    Probe probe;
    ThreadRecord record = {};
    ASSERT_EQ(StartThreadRecord(&record, MarkRun, &probe), 0);
    EXPECT_EQ(IsThreadRecordLive(&record), 1);
    EXPECT_NE(GetThreadRecordId(&record), 0u);

    // Gives a thread that wrongly ran at start time the chance to set ran before it is checked.
    Sleep(50);
    EXPECT_EQ(probe.ran, 0);
    EXPECT_EQ(ResumeWhenParked(record), 1);
    ASSERT_EQ(WaitForSingleObject(record.handle, QnTest::HANG_BOUND_MS), WAIT_OBJECT_0);
    EXPECT_EQ(probe.ran, 1);
    // The function receives the record itself as its first argument.
    EXPECT_EQ(probe.record, &record);

    EXPECT_NE(CloseThreadRecord(&record), FALSE);
    EXPECT_EQ(IsThreadRecordLive(&record), 0);
}

TEST(ThreadRecordTest, PriorityLevels)
{
    Probe probe;
    ThreadRecord record = {};
    ASSERT_EQ(StartThreadRecord(&record, MarkRun, &probe), 0);
    const struct {
        int level;
        int expected;   // after setting level 1 first
    } cases[] = {{0, THREAD_PRIORITY_LOWEST},         {1, THREAD_PRIORITY_BELOW_NORMAL},
                 {2, THREAD_PRIORITY_NORMAL},         {3, THREAD_PRIORITY_HIGHEST},
                 {4, THREAD_PRIORITY_BELOW_NORMAL},   {-1, THREAD_PRIORITY_BELOW_NORMAL}};
    for (const auto &c : cases) {
        // Level 1 is set first each time, so a level that is ignored (4 or -1) leaves below
        // normal; 0 to 3 give lowest, below normal, normal and highest.
        SetThreadRecordPriority(&record, 1);
        SetThreadRecordPriority(&record, c.level);
        EXPECT_EQ(GetThreadPriority(record.handle), c.expected) << "level " << c.level;
    }
    EXPECT_EQ(ResumeWhenParked(record), 1);
    ASSERT_EQ(WaitForSingleObject(record.handle, QnTest::HANG_BOUND_MS), WAIT_OBJECT_0);
    CloseThreadRecord(&record);
}

TEST(ApiLockTest, OwnerReentersAndOthersWaitForTheLastLeave)
{
    EnterApiLock();
    EnterApiLock();
    EnterApiLock();
    ApiLockContender other;
    // Waiting until the contender is queued means the checks below see it truly blocked: three
    // enters need three leaves.
    ASSERT_TRUE(Eventually([] { return QueuedApiLockWaiters() == 1; }));

    LeaveApiLock();
    Sleep(30);
    EXPECT_EQ(other.acquired, 0);
    LeaveApiLock();
    Sleep(30);
    EXPECT_EQ(other.acquired, 0);
    LeaveApiLock();
    EXPECT_TRUE(other.thread.Join(5000));
    EXPECT_EQ(other.acquired, 1);
    EXPECT_EQ(ApiLock.depth, 0);
    EXPECT_EQ(ApiLock.locked, 0);
}

TEST(ApiLockTest, WaitersObtainTheLockInArrivalOrder)
{
    std::vector<int> order;
    EnterApiLock();
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(std::make_unique<TestThread>([&order, i] {
            EnterApiLock();
            order.push_back(i);
            Sleep(5);
            LeaveApiLock();
        }));
        // Each thread is started only once the previous one is queued, plus 20 ms, so they arrive
        // in order 0, 1, 2; order is only written while the lock is held.
        ASSERT_TRUE(Eventually([i] { return QueuedApiLockWaiters() == i + 1; }));
        Sleep(20);
    }
    LeaveApiLock();
    for (auto &thread : threads) EXPECT_TRUE(thread->Join(5000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(QueuedApiLockWaiters(), 0);
}

TEST(ApiLockTest, DestroyClosesTheEventsAndALaterEnterMakesThemAgain)
{
    EnterApiLock();
    LeaveApiLock();
    // Destroy zeroes eventsCreated and nulls every waiter event, and a second destroy is allowed.
    DestroyApiLock();
    EXPECT_EQ(ApiLock.eventsCreated, 0);
    for (const ApiLockWaiter &waiter : ApiLock.waiters) ASSERT_EQ(waiter.event, nullptr);
    DestroyApiLock();   // nothing to do now

    // A stray leave with no owner must not wedge the lock.
    EnterApiLock();
    LeaveApiLock();
    // After the extra leave, the contender must still wait for the real owner's leave, so the lock
    // still excludes other threads.
    LeaveApiLock();
    EnterApiLock();
    ApiLockContender other;
    Sleep(20);
    EXPECT_EQ(other.acquired, 0);
    LeaveApiLock();
    EXPECT_TRUE(other.thread.Join(5000));
    EXPECT_EQ(other.acquired, 1);
    DestroyApiLock();
}
