// The engine's main window under a real (virtual) display: creation with its
// log lines and placement, the screen size times the extend rate, the refusal
// of a second instance, the rows of the window procedure driven through
// SendMessageW, closing, activation with the program's callback and the
// inactive wait, and a screenshot of the client area.

#include "QnASyncLoadTestSupport.h"
#include "QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "QnSystemServices.h"
#include "QnTestProcess.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Window class name the tests find with FindWindowW; the child process registers a window under
// this same name, so the engine's double-start check sees another instance.
constexpr wchar_t CLASS_NAME[] = L"D123987X";
// Marker on the child's command line; WindowChild.ForeignWindow skips itself unless it finds this
// text, so an ordinary test run never opens the foreign window in its own process.
constexpr wchar_t FOREIGN_SWITCH[] = L"--qn-foreign-window";

// GetClientRect always puts the client's origin at (0, 0), so right and bottom are the width and
// height; if the call fails, the zeroed rectangle comes back.
RECT ClientRectOf(HWND window)
{
    RECT r = {};
    GetClientRect(window, &r);
    return r;
}

// Window mode, sound off, the defaults restored afterwards.
struct MainWindow : testing::Test {
    // Runs before each test body, so every InitLibraryLocked call in the tests opens a window-mode
    // window with sound skipped.
    void SetUp() override
    {
        SetSkipSound(1);
        ChangeWindowMode(1);
    }
    // Ends the library even when a test stopped early, then puts back every setting the tests
    // change, so each test starts from the same 640 by 480, rate 1.0 state.
    void TearDown() override
    {
        EndLibraryLocked();
        SetSkipSound(0);
        SetAllowDoubleStart(0);
        SetCloseDestroysWindow(1);
        SetRunWhileInactive(0);
        SetMessageHook(nullptr);
        SetWindowExtendRate(1.0, 1.0);
        RequestScreenMode(640, 480, 16, 60);
        ClearQuitRequested();
    }
};

// Checks that the texts appear in the log in this order.
void ExpectInOrder(const std::wstring &log, const std::vector<std::wstring> &texts)
{
    // Each search starts just past the previous match, so a text found only before an earlier one
    // counts as out of order.
    size_t at = 0;
    for (const std::wstring &text : texts) {
        const size_t found = log.find(text, at);
        // A fatal assertion in a helper returns from the helper only; the remaining texts go
        // unchecked, but the test is still marked failed.
        ASSERT_NE(found, std::wstring::npos) << "missing or out of order: " << testing::PrintToString(text);
        at = found + text.size();
    }
}

// ---- A window of the engine's class in another process ----------------------------

LRESULT CALLBACK ForeignWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The default procedure destroys the window on WM_CLOSE, and this quit then ends the child's
    // loop, so the parent's WM_CLOSE ends the child process.
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Runs this same test binary again, filtered to WindowChild, and waits until its window of the
// engine's class appears.
struct ForeignWindow {
    PROCESS_INFORMATION process = {};
    HWND window = nullptr;

    bool start()
    {
        wchar_t self[MAX_PATH];
        // Path of the running executable, so the child is this test program itself.
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::wstring command =
            L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowChild.* " + FOREIGN_SWITCH;
        if (!QnTest::StartProcess(nullptr, command, &process)) return false;
        // Polls up to 600 times, 50 ms apart (about 30 seconds), for a window of the class titled
        // "foreign".
        for (int i = 0; i < 600 && window == nullptr; ++i) {
            window = FindWindowW(CLASS_NAME, L"foreign");
            if (window == nullptr) Sleep(50);
        }
        return window != nullptr;
    }
    // Does nothing if no process was started; otherwise asks the child's window to close, gives it
    // 20 seconds to exit, terminates it if it has not, and closes both handles.
    ~ForeignWindow()
    {
        if (process.hProcess == nullptr) return;
        if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
};

// ---- Activation -----------------------------------------------------------------------

struct ActivationRecord {
    // Each state the activation callback was given, in the order of the calls.
    std::vector<int> states;
};

// Matches the callback form SetActivationCallback takes; data is the ActivationRecord registered
// with it.
int RecordActivation(int state, void *data)
{
    static_cast<ActivationRecord *>(data)->states.push_back(state);
    return 0;
}

LRESULT CALLBACK OtherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// Another top-level window of this program that can take the foreground.
struct OtherWindow {
    HWND window = nullptr;
    // WS_VISIBLE lets the window take the foreground from the engine's window through
    // SetForegroundWindow.
    OtherWindow()
    {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = OtherWindowProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"QnOtherWindow";
        RegisterClassExW(&c);
        window = CreateWindowExW(0, L"QnOtherWindow", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    // The window goes first, because Windows refuses to unregister a class that still has windows.
    ~OtherWindow()
    {
        DestroyWindow(window);
        UnregisterClassW(L"QnOtherWindow", GetModuleHandleW(nullptr));
    }
};

// The header is the first member, so the MainThreadRequest pointer the engine hands back can be
// cast to the whole record in RecordServingThread.
struct ServedRequest {
    MainThreadRequest header;
    // Written on one thread and read on another, hence volatile.
    volatile DWORD ranOnThread;
    volatile LONG workerDone;
};

// Records which thread served the request, so the test can check that it was the main thread.
int RecordServingThread(MainThreadRequest *request)
{
    reinterpret_cast<ServedRequest *>(request)->ranOnThread = GetCurrentThreadId();
    return 0;
}

// Runs as the worker's load item; workerDone is set only after RunOnMainThread returns, and the
// helper thread takes that as the sign that the request was answered.
int PostFromWorker(AsyncLoadItem *item)
{
    ServedRequest *served = static_cast<ServedRequest *>(QnTest::ReadTestLoad(item).context);
    RunOnMainThread(&served->header);
    InterlockedExchange(&served->workerDone, 1);
    return 0;
}

struct Reactivation {
    // Points to the test's stack record, so the helper must finish before the test returns.
    ServedRequest *served;
    // Set before the window is brought back, so a pump that returns early still sees 0.
    volatile LONG fired;
};

// Waits until the worker's request was answered (which the main thread can
// only do inside the inactive wait), then 300 ms more, then brings the
// engine's window back.
DWORD WINAPI ReactivateLater(void *parameter)
{
    Reactivation *r = static_cast<Reactivation *>(parameter);
    // Gives up after about 10 seconds of 1 ms sleeps, so the window comes back even if the request
    // is never answered.
    for (int i = 0; i < 10000 && r->served->workerDone == 0; ++i) Sleep(1);
    // The extra 300 ms shows that the pump stays in the wait after serving the request, rather
    // than returning once it is answered.
    Sleep(300);
    InterlockedExchange(&r->fired, 1);
    SetForegroundWindow(GetMainHwnd());
    return 0;
}

} // namespace

// CentreOnMonitor adds half the spare width, truncated toward zero, to the monitor's start, then
// adds the frame's start.
TEST(WindowPlacement, CentringTruncatesTowardZeroWithTheLeftFrame)
{
    const struct {
        int monitorStart, monitorSize, outerSize, frameStart, expected;
    } cases[] = {
        {0, 1280, 646, -3, 314},     // (1280 - 646) / 2 = 317, minus the frame
        {0, 1280, 1291, -3, -8},     // -11 / 2 is -5, not -6
        {100, 800, 801, 0, 100},     // -1 / 2 is 0
        {-1920, 1920, 800, -8, -1368},
    };
    // Fourth row: (1920 - 800) / 2 = 560, -1920 + 560 = -1360, and with the -8 frame -1368.
    for (const auto &c : cases)
        EXPECT_EQ(CentreOnMonitor(c.monitorStart, c.monitorSize, c.outerSize, c.frameStart), c.expected)
            << c.monitorStart << " " << c.monitorSize << " " << c.outerSize << " " << c.frameStart;
}

TEST_F(MainWindow, StartOpensTheEngineWindowAndTheEndClosesIt)
{
    QnTest::LogCapture log;
    // 640 by 480 is the screen mode TearDown restores, at rate 1.0, so that is the client size
    // expected below.
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowW(CLASS_NAME, nullptr), window);
    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, 64);
    EXPECT_STREQ(caption, L"Quarn");
    EXPECT_TRUE(IsWindowVisible(window));
    const RECT client = ClientRectOf(window);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(IsWindowActive(), 1);

    // Centred on the monitor by the first restyle.
    RECT outer;
    GetWindowRect(window, &outer);
    RECT monitor;
    GetFullScreenMonitorRect(&monitor);
    // The expected position uses only monitor.right and monitor.bottom, so it equals the centre
    // only when the monitor starts at (0, 0).
    EXPECT_EQ(outer.left, (monitor.right - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, (monitor.bottom - (outer.bottom - outer.top)) / 2);
    // The clip rectangle follows the client area on the screen.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // clientScreenRect holds the client area in screen coordinates, so its corner must match
    // ClientToScreen of (0, 0).
    EXPECT_EQ(WindowState.clientScreenRect.left, origin.x);
    EXPECT_EQ(WindowState.clientScreenRect.top, origin.y);
    EXPECT_EQ(WindowState.clientScreenRect.right, origin.x + 640);

    // The pump returns 0 while the window lives and no close has been posted.
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    // After the end, the window, the class registration and the stored handle must all be gone.
    ASSERT_EQ(EndLibraryLocked(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowW(CLASS_NAME, nullptr), nullptr);
    EXPECT_EQ(GetMainHwnd(), nullptr);
    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), CLASS_NAME, &info)) << "the class is still registered";

    // Only the order is checked; other log lines may come between these.
    ExpectInOrder(log.joined(), {L"ソフトの二重起動検査... ", L"二重起動はされていませんでした\n",
                                  L"ウインドウクラスを登録します... ", L"登録に成功しました\n",
                                  L"ウインドウモード起動用のウインドウを作成します\n", L"ウインドウの作成に成功しました\n",
                                  L"ウインドウを表示します\n", L"ＩＭＥを無効にしました\n", L"ＱＮライブラリの初期化処理終了",
                                  L"ウインドウを閉じようとしています\n", L"ウインドウが破棄されようとしています\n",
                                  L"ソフトを終了する準備が整いました\n"});

    // The library starts again with a new window.
    ASSERT_EQ(InitLibraryLocked(), 0);
    // A second start succeeds, so the end left no state that blocks it.
    EXPECT_NE(GetMainHwnd(), nullptr);
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
}

TEST_F(MainWindow, TheClientIsTheScreenTimesTheExtendRate)
{
    RequestScreenMode(320, 240, 16, 60);
    // A y rate of -1 takes the x rate, so 320 by 240 at 2.0 gives a 640 by 480 client.
    SetWindowExtendRate(2.0, -1.0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    RECT client = ClientRectOf(window);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);

    const struct {
        double x, y;
        int width, height;
    } cases[] = {{3.0, 0.0, 960, 720}, {-1.0, -1.0, 320, 240}, {2.0, 1.0, 640, 240}, {1.5, 0.0, 480, 360}};
    for (const auto &c : cases) {
        EXPECT_EQ(SetWindowExtendRate(c.x, c.y), 0);
        client = ClientRectOf(window);
        EXPECT_EQ(client.right, c.width) << c.x << " x " << c.y;
        EXPECT_EQ(client.bottom, c.height) << c.x << " x " << c.y;
    }
    double x = 0, y = 0;
    // The call returns the x rate; y comes back 1.5 rather than 0, so a y of 0 is stored as the x
    // value.
    EXPECT_EQ(GetWindowExtendRate(&x, &y), 1.5);
    EXPECT_EQ(y, 1.5);

    // A client size while the drawing follows the window becomes the rate.
    EXPECT_EQ(SetWindowClientSize(800, 480), 0);
    // 800 / 320 = 2.5 and 480 / 240 = 2.0.
    EXPECT_EQ(GetWindowExtendRate(&x, &y), 2.5);
    EXPECT_EQ(y, 2.0);
    client = ClientRectOf(window);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
}

TEST_F(MainWindow, ASecondInstanceIsRefusedUnlessAllowed)
{
    ForeignWindow foreign;
    ASSERT_TRUE(foreign.start()) << "the other program did not open its window";

    QnTest::LogCapture log;
    // The child's window of the same class makes the start fail; nothing is left initialised and
    // no window is opened.
    EXPECT_EQ(InitLibraryLocked(), -1);
    EXPECT_EQ(ReadLastErrorCode(), 0x01010002);
    EXPECT_TRUE(log.contains(L"二重起動されています、ソフトを終了します\n"));
    EXPECT_EQ(IsLibraryInitialised(), 0);
    EXPECT_EQ(GetMainHwnd(), nullptr);

    // With double start allowed, the same check logs another line and the start goes on.
    SetAllowDoubleStart(1);
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_TRUE(log.contains(L"二重起動されていますが続行します\n"));
    EXPECT_NE(GetMainHwnd(), nullptr);
    // The engine opens its own window instead of taking the one it found.
    EXPECT_NE(GetMainHwnd(), foreign.window);
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
}

TEST_F(MainWindow, MouseLogsKeepTheFirstSixtyFourEvents)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    // The y half of lParam is 0xFFFF - i, so as a signed 16-bit value the first click has y -1,
    // the second -2.
    for (int i = 0; i < 65; ++i) SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(i, 0xFFFF - i));
    int button = 0, x = 0, y = 0, event = 0;
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(GetMouseClickLog(&button, &x, &y, 1), 0) << i;
        EXPECT_EQ(button, 1);
        EXPECT_EQ(x, i);
        EXPECT_EQ(y, -1 - i);   // the halves of lParam are signed
    }
    // The log holds 64 entries and keeps the oldest; the 65th click was dropped, not the 1st.
    EXPECT_EQ(GetMouseClickLog(&button, &x, &y, 1), -1) << "the 65th click was kept";
    ASSERT_EQ(WindowState.mouseButtonLog.count, 64);
    // Empties the log directly so the button log below starts from nothing.
    WindowState.mouseButtonLog.count = 0;

    const struct {
        UINT message;
        int button, event;
    } rows[] = {{WM_RBUTTONDOWN, 2, 0}, {WM_RBUTTONUP, 2, 1}, {WM_MBUTTONDOWN, 4, 0}, {WM_LBUTTONUP, 1, 1}};
    for (const auto &row : rows) SendMessageW(window, row.message, 0, MAKELPARAM(7, 9));
    for (const auto &row : rows) {
        ASSERT_EQ(GetMouseButtonLog(&button, &x, &y, &event, 1), 0);
        EXPECT_EQ(button, row.button);
        EXPECT_EQ(event, row.event);
        EXPECT_EQ(x, 7);
        EXPECT_EQ(y, 9);
    }
    // Presses also go to the click log; peeking keeps the entry.
    ASSERT_EQ(GetMouseClickLog(&button, &x, &y, 0), 0);
    EXPECT_EQ(button, 2);
    ASSERT_EQ(GetMouseClickLog(&button, &x, &y, 1), 0);
    EXPECT_EQ(button, 2);
    ASSERT_EQ(GetMouseClickLog(&button, &x, &y, 1), 0);
    EXPECT_EQ(button, 4);
    EXPECT_EQ(GetMouseClickLog(&button, &x, &y, 1), -1);
}

TEST_F(MainWindow, WheelTurnsAccumulateAndAnOppositeTurnReplacesThem)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    const struct {
        std::vector<int> deltas;
        int notches;      // read with reset
        int remainder;    // what the reset leaves
    } cases[] = {
        {{120, 120, -120}, -1, 0},
        {{120, 120}, 2, 0},
        {{60, 60, 60}, 1, 60},
        {{-130}, -1, -10},   // truncated toward zero
        {{200, -40}, 0, -40},
    };
    // Traces: 120 + 120 then -120 leaves -120, one notch back; 60 × 3 = 180 gives 1 notch and
    // leaves 60; 200 then -40 leaves -40, no whole notch.
    for (const auto &c : cases) {
        WindowState.verticalWheel = 0;
        for (int delta : c.deltas) SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
        // Read with 0, the count stays, so the resetting read that follows gives the same notches.
        EXPECT_EQ(GetMouseWheelRotation(0), c.notches);
        EXPECT_EQ(GetMouseWheelRotation(1), c.notches);
        EXPECT_EQ(WindowState.verticalWheel, c.remainder);
    }
    WindowState.verticalWheel = 0;
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 180), 0);
    // 180 / 120 = 1.5; the fractional read consumes the whole amount, so nothing remains.
    EXPECT_EQ(GetMouseWheelRotationF(1), 1.5f);
    EXPECT_EQ(WindowState.verticalWheel, 0);
    SendMessageW(window, WM_MOUSEHWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0);
    // The horizontal wheel counts separately: -240 / 120 = -2.
    EXPECT_EQ(GetMouseHWheelRotation(1), -2);
}

TEST_F(MainWindow, SystemCommandsAndTheProgramsHook)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    // The procedure answers 1 to both the screen-saver and the monitor-power commands.
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 1);

    SendMessageW(window, WM_SYSCHAR, L'x', 0);
    EXPECT_EQ(WindowState.lastSystemChar, L'x');
    // Alt+Enter asks for a mode toggle only when switching is allowed.
    SendMessageW(window, WM_SYSCHAR, 0x0D, 0);
    EXPECT_EQ(WindowState.pendingModeToggle, 0);

    // A lambda without captures converts to a plain function pointer; other messages return 0
    // without being marked handled, so the rows still see them.
    SetMessageHook([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message != WM_USER + 5) return 0;
        SetMessageHookHandled(1);
        return 42;
    });
    // Marked handled, the hook's return value becomes the message's result.
    EXPECT_EQ(SendMessageW(window, WM_USER + 5, 0, 0), 42);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1) << "an unhandled message reached the rows";
    SetMessageHook(nullptr);
}

TEST_F(MainWindow, CloseHandledByTheProgramKeepsTheWindow)
{
    // With 0, WM_CLOSE only records a request for the program to read; the window stays.
    SetCloseDestroysWindow(0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    EXPECT_EQ(GetCloseRequest(0), 0);
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    // Read with 1, the request is cleared, so the next read gives 0.
    EXPECT_EQ(GetCloseRequest(1), 1);
    EXPECT_EQ(GetCloseRequest(1), 0) << "the request was reported twice";
    // The end still closes it.
    ASSERT_EQ(EndLibraryLocked(), 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(MainWindow, APostedCloseEndsThePumpForGood)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    PostMessageW(window, WM_CLOSE, 0, 0);
    // With the default close, the pump destroys the window, sets both the end and quit flags and
    // returns -1, and keeps returning -1 on later calls.
    EXPECT_EQ(PumpWindowMessagesLocked(), -1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(IsEndRequested(), 1);
    EXPECT_EQ(IsQuitRequested(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PumpWindowMessagesLocked(), -1);
    EXPECT_EQ(EndLibraryLocked(), 0);
    EXPECT_EQ(IsLibraryInitialised(), 0);
}

TEST_F(MainWindow, ActivationChangesFollowTheWordAndReachTheCallback)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    ActivationRecord record;
    SetActivationCallback(RecordActivation, &record);
    // Active means a non-zero low word and a zero (not minimised) high word.
    const struct {
        int word, fromActivateApp, active;
    } cases[] = {
        {WA_INACTIVE, 0, 0}, {WA_ACTIVE, 0, 1}, {MAKELONG(WA_ACTIVE, 1), 0, 0}, {WA_CLICKACTIVE, 0, 1},
        {WA_INACTIVE, 1, 0},   // from WM_ACTIVATEAPP: no callback
        {WA_ACTIVE, 0, 1},     {WA_ACTIVE, 0, 1},   // no change: no callback
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ProcessActivation(c.word, 0, c.fromActivateApp, 1), 0);
        EXPECT_EQ(IsWindowActive(), c.active) << "word " << c.word;
        // The flag is cleared again after every call.
        EXPECT_EQ(WindowState.activationInProgress, 0);
    }
    EXPECT_EQ(record.states, (std::vector<int>{0, 1, 0, 1, 1}));

    // While the pump runs, changes are queued (512 at most) and replayed in
    // order after the messages; the 513th is processed at once.
    record.states.clear();
    // Pretends to be inside the pump so the calls are queued, not processed.
    WindowState.inPump = 1;
    for (int i = 0; i < DEFERRED_ACTIVATION_MAX + 1; ++i)
        ProcessActivationDeferred(i % 2 == 0 ? WA_INACTIVE : WA_ACTIVE, 0, 0, 1);
    WindowState.inPump = 0;
    EXPECT_EQ(WindowState.deferredActivation.count, DEFERRED_ACTIVATION_MAX);
    EXPECT_EQ(record.states, (std::vector<int>{0})) << "the 513th change was not processed at once";
    SetRunWhileInactive(1);   // the replay must not wait for the window
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    EXPECT_EQ(WindowState.deferredActivation.count, 0);
    // In the replay, the first queued entry (inactive) finds the state already 0 and gives
    // nothing; the other 511 alternate and each reports, so 1 + 511 states, the last being call
    // 511's 1.
    ASSERT_EQ(record.states.size(), 1u + DEFERRED_ACTIVATION_MAX - 1);
    EXPECT_EQ(record.states[1], 1);
    EXPECT_EQ(record.states.back(), 1);
    SetActivationCallback(nullptr, nullptr);
}

TEST_F(MainWindow, AnInactiveWindowHoldsThePumpUntilItIsActiveAgain)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    ActivationRecord record;
    SetActivationCallback(RecordActivation, &record);

    OtherWindow other;
    ASSERT_NE(other.window, nullptr);
    SetForegroundWindow(other.window);
    EXPECT_EQ(IsWindowActive(), 0);
    // With the other window in front, the engine's window is inactive and the pump will wait.
    EXPECT_EQ(CheckInactiveWait(), 1);

    ServedRequest served = {{RecordServingThread, 0, 0}, 0, 0};
    // Queues PostFromWorker with served as its context; the worker posts its request while the
    // main thread is in the pump below.
    ASSERT_GE(QnTest::QueueTestLoad(PostFromWorker, -1, &served), 0);
    Reactivation reactivation = {&served, 0};
    const HANDLE helper = CreateThread(nullptr, 0, ReactivateLater, &reactivation, 0, nullptr);
    ASSERT_NE(helper, nullptr);

    // Returns only after the helper brings the window back; while it waits, the pump serves the
    // worker's request on this thread.
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    EXPECT_EQ(reactivation.fired, 1) << "the pump returned while the window was inactive";
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_EQ(served.ranOnThread, GetCurrentThreadId()) << "the worker's request waited for the activation";
    EXPECT_EQ(GetInactiveWaitStarted(1), 1);
    // Joins the helper before served and reactivation, which live on this stack, go out of scope.
    WaitForSingleObject(helper, 30000);
    CloseHandle(helper);
    // The callback saw the loss of activation and its return, and nothing else.
    EXPECT_EQ(record.states, (std::vector<int>{0, 1}));
    SetActivationCallback(nullptr, nullptr);
}

TEST_F(MainWindow, TheScreenShowsTheMagnifiedClientArea)
{
    RequestScreenMode(320, 240, 16, 60);
    SetWindowExtendRate(2.0, -1.0);
    // 320 by 240 at rate 2.0 gives the 640 by 480 client checked in the screenshot.
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);

    // Nothing draws into the window yet, so the test paints the client area
    // with a colour of its own and finds exactly that rectangle on the screen.
    constexpr COLORREF fill = RGB(0x12, 0x9A, 0x56);
    const HDC dc = GetDC(window);
    const HBRUSH brush = CreateSolidBrush(fill);
    RECT client = ClientRectOf(window);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
    // Sends GDI's batched drawing out before the pump and the screenshot.
    GdiFlush();
    // The window's surface reaches the X server as the window's thread runs.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(PumpWindowMessagesLocked(), 0);
        Sleep(20);
    }

    QnTest::Screenshot shot;
    ASSERT_TRUE(QnTest::TakeScreenshot(&shot)) << "no screenshot of the X screen";
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // The fill written as red, green, blue from the high byte down, the order this comparison
    // expects from shot.at; COLORREF from RGB puts red in the low byte instead.
    const uint32_t expected = 0x129A56;
    // Starting outside the image means that no match leaves maxX at -1, so the size checks fail.
    int minX = shot.width, minY = shot.height, maxX = -1, maxY = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) == expected) {
                if (x < minX) minX = x;
                if (y < minY) minY = y;
                if (x > maxX) maxX = x;
                if (y > maxY) maxY = y;
            }
    // The box around every fill pixel must start at the client origin and be exactly 640 by 480,
    // so no fill shows outside the client.
    EXPECT_EQ(minX, origin.x);
    EXPECT_EQ(minY, origin.y);
    EXPECT_EQ(maxX - minX + 1, 640);
    EXPECT_EQ(maxY - minY + 1, 480);
    int wrong = 0;
    // Limited to the screenshot's size; every pixel inside the client must be the fill.
    for (int y = origin.y; y < origin.y + 480 && y < shot.height; ++y)
        for (int x = origin.x; x < origin.x + 640 && x < shot.width; ++x)
            if (shot.at(x, y) != expected) ++wrong;
    EXPECT_EQ(wrong, 0) << "pixels of the client area show something else";
}

// The other program's entry: a plain window of the engine's class that lives
// until it is closed.
TEST(WindowChild, ForeignWindow)
{
    // Only the child started by ForeignWindow::start carries the switch.
    if (wcsstr(GetCommandLineW(), FOREIGN_SWITCH) == nullptr) GTEST_SKIP() << "runs only in the child process";
    WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = ForeignWindowProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = CLASS_NAME;
    // RegisterClassExW returns 0 on failure, for example if the class is already registered.
    ASSERT_NE(RegisterClassExW(&c), 0);
    // The title "foreign" is what ForeignWindow::start searches for; the window is never shown.
    const HWND window = CreateWindowExW(0, CLASS_NAME, L"foreign", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    MSG message;
    // A limit of 120 seconds, so a child whose parent never closes it still ends.
    const ULONGLONG end = GetTickCount64() + 120000;
    while (GetTickCount64() < end) {
        // Polls instead of blocking in GetMessageW, so the time limit is checked even when no
        // messages arrive.
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(10);
            continue;
        }
        // WM_QUIT comes from ForeignWindowProc's PostQuitMessage once the window is destroyed.
        if (message.message == WM_QUIT) break;
        DispatchMessageW(&message);
    }
    UnregisterClassW(CLASS_NAME, GetModuleHandleW(nullptr));
}
