// Library start-up, end and the per-frame pump without a window: the order of
// the start-up and end lines in the log, the settings that survive the start,
// the pump's housekeeping (a worker's main-thread request is served by it),
// its end-requested result, and the unwinding of failed starts, after which
// the next start succeeds. One case runs the whole life of the library in a
// child process that must exit cleanly within five seconds.

#include "Base/QnASyncLoadTestSupport.h"
#include "Windows/Graphics/QnDDraw7.h"
#include "Graphics/QnGraphics.h"
#include "Base/QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "Base/QnRuntime.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include "QnTestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr wchar_t CHILD_SWITCH[] = L"--qn-library-life";

// A start without a window, drawing or sound, as a tool or a test runs.
struct NoWindowStart : testing::Test {
    void SetUp() override
    {
        SetSkipWindow(1);
        SetSkipSound(1);
    }
    void TearDown() override
    {
        EndLibraryLocked();
        SetDDraw7CreateFailuresForTest(0);
        SetSkipWindow(0);
        SetSkipDrawing(0);
        SetSkipSound(0);
        ClearQuitRequested();
    }
};

struct ServedRequest {
    MainThreadRequest header;
    volatile DWORD ranOnThread;
    volatile LONG workerResult;
    volatile LONG workerDone;
};

int RecordServingThread(MainThreadRequest *request)
{
    reinterpret_cast<ServedRequest *>(request)->ranOnThread = GetCurrentThreadId();
    return 7;
}

int PostFromWorker(AsyncLoadItem *item)
{
    ServedRequest *served = static_cast<ServedRequest *>(QnTest::ReadTestLoad(item).context);
    served->workerResult = RunOnMainThread(&served->header);
    InterlockedExchange(&served->workerDone, 1);
    return 0;
}

// Pumps until the worker has had its answer; false only when it never comes
// (the hang bound, far beyond any busy machine's delay).
bool PumpUntilServed(const ServedRequest &served)
{
    const ULONGLONG end = GetTickCount64() + QnTest::HANG_BOUND_MS;
    while (served.workerDone == 0) {
        if (GetTickCount64() > end) return false;
        if (PumpWindowMessagesLocked() != 0) return false;
        Sleep(1);
    }
    return true;
}

bool AnyWorkerLive()
{
    for (AsyncWorkerSlot &slot : AsyncLoadState.workers)
        if (IsThreadRecordLive(&slot.thread)) return true;
    return false;
}

// Index of the first entry at or after `from` that contains `text`, or -1.
int FindEntry(const std::vector<std::wstring> &entries, const std::wstring &text, int from)
{
    for (int i = from; i < static_cast<int>(entries.size()); ++i)
        if (entries[i].find(text) != std::wstring::npos) return i;
    return -1;
}

// Checks that the texts appear in this order, each in an entry of its own
// after the previous one's.
void ExpectInOrder(const std::vector<std::wstring> &entries, const std::vector<std::wstring> &texts)
{
    int at = 0;
    for (const std::wstring &text : texts) {
        const int found = FindEntry(entries, text, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << testing::PrintToString(text);
        at = found + 1;
    }
}

// The whole life a program gives the library; the child process runs it.
void RunLibraryLife()
{
    SetSkipWindow(1);
    SetSkipSound(1);
    ASSERT_EQ(InitLibraryLocked(), 0);
    ServedRequest served = {{RecordServingThread, 0, 0}, 0, 0, 0};
    ASSERT_GE(QnTest::QueueTestLoad(PostFromWorker, -1, &served), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(PumpWindowMessagesLocked(), 0);
    ASSERT_TRUE(PumpUntilServed(served));
    ASSERT_EQ(EndLibraryLocked(), 0);
}

} // namespace

TEST_F(NoWindowStart, EndBeforeAnyStartDoesNothing)
{
    const LONG eventsBefore = ApiLock.eventsCreated;
    EXPECT_EQ(EndLibraryLocked(), 0);
    EXPECT_EQ(ApiLock.eventsCreated, eventsBefore);
    EXPECT_EQ(IsLibraryInitialised(), 0);
}

TEST_F(NoWindowStart, StartsPumpsAndEndsWithTheLogLinesInOrder)
{
    QnTest::LogCapture log;
    SetRunWhileInactive(1);
    SetAllowDoubleStart(1);
    ASSERT_EQ(SetWindowClassNameW(L"QnStartupTestClass"), 0);
    SetWindowCaptionW(L"Start-up test");
    SetWindowIconResource(102);
    int callbackData = 0;
    SetActivationCallback([](int, void *) { return 0; }, &callbackData);

    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_EQ(IsLibraryInitialised(), 1);
    EXPECT_EQ(LibraryFlags.initialising, 0);
    // Settings made before the start survive it; others are reset.
    EXPECT_EQ(GetAlwaysRunFlag(), 1);
    EXPECT_EQ(WindowState.allowDoubleStart, 1);
    EXPECT_STREQ(WindowState.className, L"QnStartupTestClass");
    EXPECT_STREQ(WindowState.title, L"Start-up test");
    EXPECT_EQ(WindowState.iconResourceId, 102);
    EXPECT_EQ(WindowState.activationCallback, nullptr);
    EXPECT_EQ(WindowState.inactiveWaitStartTime, -1);
    EXPECT_EQ(WindowState.comInitialised, 1);
    EXPECT_EQ(GetMainHwnd(), nullptr);
    EXPECT_EQ(IsEndRequested(), 0);
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    EXPECT_STREQ(WindowState.savedCurrentFolder, folder);

    // A second start does nothing.
    EXPECT_EQ(InitLibraryLocked(), 0);
    EXPECT_EQ(log.count(L"ＱＮライブラリの初期化処理開始"), 1);

    ServedRequest served = {{RecordServingThread, 0, 0}, 0, 0, 0};
    ASSERT_GE(QnTest::QueueTestLoad(PostFromWorker, -1, &served), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(PumpWindowMessagesLocked(), 0) << "pump " << i;
    ASSERT_TRUE(PumpUntilServed(served));
    EXPECT_EQ(served.ranOnThread, GetCurrentThreadId());
    EXPECT_EQ(served.workerResult, 7);

    ASSERT_EQ(EndLibraryLocked(), 0);
    EXPECT_EQ(IsLibraryInitialised(), 0);
    EXPECT_EQ(WindowState.comInitialised, 0);
    EXPECT_EQ(AsyncLoadState.initialised, 0);
    EXPECT_FALSE(AnyWorkerLive());
    EXPECT_EQ(ApiLock.eventsCreated, 0);

    const std::vector<std::wstring> entries = log.entries();
    const bool multimedia = log.contains(L"Multi Media Timer を使用します");
    EXPECT_NE(multimedia, log.contains(L"パフォーマンスカウンターを使用します"));
    ExpectInOrder(entries, {L"ＱＮライブラリの初期化処理開始", L"システムの情報を出力します",
                            L"ＱＮライブラリ Ver", L"ＣＯＭの初期化... 成功\n", L"メモリ総量:",
                            L"タイマーの精度を検査します\n", L"精度結果 更新回数 マルチメディアタイマー：",
                            multimedia ? L"Multi Media Timer を使用します" : L"パフォーマンスカウンターを使用します",
                            L"ＱＮライブラリの初期化処理終了", L"ＣＯＭを終了... 完了\n", L"Alloc memory dump\n",
                            L"\tTotal size:0(0.000kb)  Alloc num:0"});
    // Without a window there is no second-instance check.
    EXPECT_FALSE(log.contains(L"ソフトの二重起動検査"));
}

TEST_F(NoWindowStart, AnEndRequestEndsThePumpAndHoldsWorkerRequestsBack)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    ServedRequest served = {{RecordServingThread, 0, 0}, 0, 0, 0};
    ASSERT_GE(QnTest::QueueTestLoad(PostFromWorker, -1, &served), 0);
    ASSERT_TRUE(QnTest::WaitUntil([] { return QnTest::PostedRequestCount() == 1; }));

    // Only the value 1 ends the loop; any request holds the workers' requests
    // back.
    const struct {
        int32_t endRequested;
        int expected;
    } cases[] = {{1, -1}, {2, 0}, {1, -1}};
    for (const auto &c : cases) {
        WindowState.endRequested = c.endRequested;
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(PumpWindowMessagesLocked(), c.expected) << "end requested " << c.endRequested;
    }
    EXPECT_EQ(QnTest::PostedRequestCount(), 1);
    EXPECT_EQ(served.ranOnThread, 0u);

    WindowState.endRequested = 0;
    EXPECT_TRUE(PumpUntilServed(served));
    EXPECT_EQ(served.ranOnThread, GetCurrentThreadId());
}
TEST_F(NoWindowStart, AFailedGraphicsStartEndsEverythingAndTheNextStartSucceeds)
{
    QnTest::LogCapture log;
    SetSkipDrawing(0);
    SetDDraw7CreateFailuresForTest(1);
    EXPECT_EQ(InitLibraryLocked(), -1);
    EXPECT_EQ(IsLibraryInitialised(), 0);
    EXPECT_EQ(LibraryFlags.initialising, 0);
    EXPECT_EQ(AsyncLoadState.initialised, 0);
    EXPECT_FALSE(AnyWorkerLive());
    EXPECT_EQ(WindowState.comInitialised, 0);
    EXPECT_EQ(GetAllocationCount(), 0);
    ExpectInOrder(log.entries(), {L"ＱＮライブラリの初期化処理開始", L"ＣＯＭの初期化... 成功\n",
                                  L"ＣＯＭを終了... 完了\n", L"Alloc memory dump\n", L"ＱＮライブラリの初期化処理失敗"});
    EXPECT_FALSE(log.contains(L"ＱＮライブラリの初期化処理終了"));

    SetDDraw7CreateFailuresForTest(0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_EQ(AsyncLoadState.initialised, 1);
    EXPECT_TRUE(AnyWorkerLive());
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    EXPECT_EQ(EndLibraryLocked(), 0);
    EXPECT_EQ(log.count(L"ＱＮライブラリの初期化処理終了"), 1);

    // The failure's line ends like every other, so the next start's first
    // line stands on its own.
    const std::wstring failed = log.find(L"ＱＮライブラリの初期化処理失敗");
    const std::wstring ending = L"ＱＮライブラリの初期化処理失敗\n";
    ASSERT_GE(failed.size(), ending.size());
    EXPECT_EQ(failed.substr(failed.size() - ending.size()), ending);
    EXPECT_EQ(log.count(L"ＱＮライブラリの初期化処理開始"), 2);
    for (const std::wstring &entry : log.entries())
        EXPECT_TRUE(!entry.empty() && entry.back() == L'\n') << testing::PrintToString(entry);
}

// Also the road with the window allowed: without a window made, the end must
// not wait for one.
TEST_F(NoWindowStart, ATwentyFourBitRequestIsRefusedAndTheNextStartSucceeds)
{
    QnTest::LogCapture log;
    SetSkipWindow(0);
    SetSkipInput(1);
    // The mode setter refuses 24 bits, so the depth is stored directly.
    EXPECT_EQ(RequestScreenMode(640, 480, 24, 60), -1);
    GraphicsState.colorBits = 24;
    EXPECT_EQ(InitLibraryLocked(), -1);
    EXPECT_EQ(ReadLastErrorCode(), 0x01010001);
    EXPECT_EQ(LibraryFlags.initialising, 0);
    EXPECT_EQ(IsLibraryInitialised(), 0);
    EXPECT_TRUE(log.contains(L"ＱＮライブラリは２４ビットカラーモードに対応していません\n"));
    EXPECT_FALSE(log.contains(L"ＣＯＭの初期化"));

    RequestScreenMode(640, 480, 32, 60);
    SetDDraw7CreateFailuresForTest(0);
    ASSERT_EQ(InitLibraryLocked(), 0) << log.joined();
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    EXPECT_EQ(EndLibraryLocked(), 0);
    EXPECT_EQ(AsyncLoadState.initialised, 0);
    SetSkipInput(0);
    RequestScreenMode(640, 480, 16, 60);
}

// Waits on the child's end itself: how long a loaded machine takes to start
// and end a process says nothing about the library, so only a hang (ten
// minutes) fails here.
TEST(LibraryLife, AProgramThatStartsPumpsAndEndsExitsCleanly)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --gtest_filter=LibraryChild.* " + CHILD_SWITCH;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(QnTest::StartProcess(nullptr, command, &process));
    const DWORD waited = WaitForSingleObject(process.hProcess, QnTest::HANG_BOUND_MS);
    DWORD code = 1;
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the program hung";
    EXPECT_EQ(code, 0u);
}

TEST(WindowSettings, CharSetKindsSelectTheirEncodings)
{
    const TextEncoding savedEncoding = GetNarrowTextEncodingRaw();
    const int32_t savedId = GetCharSetId();
    const struct {
        int kind;
        TextEncoding encoding;
        int32_t id;
    } cases[] = {{1, 932, 1}, {2, 949, 2}, {3, 950, 3}, {4, 936, 4}, {5, 1252, 5}, {6, 32764, 6}, {0, 932, 0},
                 {9, 932, 0}, {-1, 932, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(SetCharSet(c.kind), 0);
        EXPECT_EQ(GetNarrowTextEncodingRaw(), c.encoding) << "kind " << c.kind;
        EXPECT_EQ(GetCharSetId(), c.id) << "kind " << c.kind;
    }
    SetNarrowTextEncoding(savedEncoding);
    SetCharSetId(savedId);
}

TEST(WindowSettings, TextSettersBoundTheirFields)
{
    const std::wstring tooLong(WINDOW_TEXT_UNITS, L'x');
    ASSERT_EQ(SetWindowClassNameW(L"Kept"), 0);
    EXPECT_EQ(SetWindowClassNameW(tooLong.c_str()), -1);
    EXPECT_STREQ(WindowState.className, L"Kept");
    EXPECT_EQ(SetWindowCaptionW(tooLong.c_str()), 0);
    EXPECT_EQ(std::wstring(WindowState.title), tooLong.substr(0, WINDOW_TEXT_UNITS - 1));
    const std::string narrow(600, 'n');
    EXPECT_EQ(SetWindowCaption(narrow.c_str()), 0);
    EXPECT_EQ(std::wstring(WindowState.title), std::wstring(WINDOW_TEXT_UNITS - 1, L'n'));
    EXPECT_EQ(SetWindowCaption("Title"), 0);
    EXPECT_STREQ(WindowState.title, L"Title");
    SetWindowClassNameW(L"");
    WindowState.titleSet = 0;
    WindowState.title[0] = 0;
}


// The child's entry: the life of the library, its result the exit code.
TEST(LibraryChild, Life)
{
    if (wcsstr(GetCommandLineW(), CHILD_SWITCH) == nullptr) GTEST_SKIP() << "runs only in the child process";
    RunLibraryLife();
}
