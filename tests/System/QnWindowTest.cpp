// The engine's main window under a real (virtual) display: creation with its
// log lines and placement, the screen size times the extend rate, the refusal
// of a second instance, the rows of the window procedure driven through
// SendMessageW, closing, activation with the program's callback and the
// inactive wait, and a screenshot of the client area.

#include "Base/QnASyncLoadTestSupport.h"
#include "Base/QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "Graphics/QnGraphics.h"
#include "System/QnWindow.h"
#include "QnTestProcess.h"
#include "Quarn.h"

#include "QnOtherWindow.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr wchar_t CLASS_NAME[] = L"D123987X";
constexpr wchar_t FOREIGN_SWITCH[] = L"--qn-foreign-window";

RECT ClientRectOf(HWND window)
{
    RECT r = {};
    GetClientRect(window, &r);
    return r;
}

// Window mode, sound and input off (input has tests of its own), the defaults
// restored afterwards.
struct MainWindow : testing::Test {
    void SetUp() override
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
    }
    void TearDown() override
    {
        EndLibraryLocked();
        SetSkipSound(0);
        SetSkipInput(0);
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
    size_t at = 0;
    for (const std::wstring &text : texts) {
        const size_t found = log.find(text, at);
        ASSERT_NE(found, std::wstring::npos) << "missing or out of order: " << testing::PrintToString(text);
        at = found + text.size();
    }
}

// ---- A window of the engine's class in another process ----------------------------

LRESULT CALLBACK ForeignWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

struct ForeignWindow {
    PROCESS_INFORMATION process = {};
    HWND window = nullptr;

    bool start()
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::wstring command =
            L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowChild.* " + FOREIGN_SWITCH;
        if (!QnTest::StartProcess(nullptr, command, &process)) return false;
        for (DWORD waited = 0; waited < QnTest::HANG_BOUND_MS && window == nullptr; waited += 50) {
            window = FindWindowW(CLASS_NAME, L"foreign");
            if (window == nullptr) Sleep(50);
        }
        return window != nullptr;
    }
    ~ForeignWindow()
    {
        if (process.hProcess == nullptr) return;
        if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.hProcess, QnTest::HANG_BOUND_MS) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
};

// ---- Activation -----------------------------------------------------------------------

struct ActivationRecord {
    std::vector<int> states;
};

int RecordActivation(int state, void *data)
{
    static_cast<ActivationRecord *>(data)->states.push_back(state);
    return 0;
}

using QnTest::OtherWindow;

struct ServedRequest {
    MainThreadRequest header;
    volatile DWORD ranOnThread;
    volatile LONG workerDone;
};

int RecordServingThread(MainThreadRequest *request)
{
    reinterpret_cast<ServedRequest *>(request)->ranOnThread = GetCurrentThreadId();
    return 0;
}

int PostFromWorker(AsyncLoadItem *item)
{
    ServedRequest *served = static_cast<ServedRequest *>(QnTest::ReadTestLoad(item).context);
    RunOnMainThread(&served->header);
    InterlockedExchange(&served->workerDone, 1);
    return 0;
}

struct Reactivation {
    ServedRequest *served;
    volatile LONG fired;
    volatile LONG pumpReturned;
};

// Waits until the worker's request was answered (which the main thread can
// only do inside the inactive wait), then 300 ms more, then brings the
// engine's window back, again every 100 ms in case a late focus event of the
// display took it away once more, until the pump has returned. Both waits
// end on the event itself; the hang bound only stops a helper that would
// otherwise never end.
DWORD WINAPI ReactivateLater(void *parameter)
{
    Reactivation *r = static_cast<Reactivation *>(parameter);
    const ULONGLONG end = GetTickCount64() + QnTest::HANG_BOUND_MS;
    while (r->served->workerDone == 0 && GetTickCount64() < end) Sleep(1);
    Sleep(300);
    InterlockedExchange(&r->fired, 1);
    while (r->pumpReturned == 0 && GetTickCount64() < end) {
        SetForegroundWindow(GetMainHwnd());
        Sleep(100);
    }
    return 0;
}

} // namespace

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
    for (const auto &c : cases)
        EXPECT_EQ(CentreOnMonitor(c.monitorStart, c.monitorSize, c.outerSize, c.frameStart), c.expected)
            << c.monitorStart << " " << c.monitorSize << " " << c.outerSize << " " << c.frameStart;
}

TEST_F(MainWindow, StartOpensTheEngineWindowAndTheEndClosesIt)
{
    QnTest::LogCapture log;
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
    EXPECT_EQ(outer.left, (monitor.right - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, (monitor.bottom - (outer.bottom - outer.top)) / 2);
    // The clip rectangle follows the client area on the screen.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(WindowState.clientScreenRect.left, origin.x);
    EXPECT_EQ(WindowState.clientScreenRect.top, origin.y);
    EXPECT_EQ(WindowState.clientScreenRect.right, origin.x + 640);

    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    ASSERT_EQ(EndLibraryLocked(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowW(CLASS_NAME, nullptr), nullptr);
    EXPECT_EQ(GetMainHwnd(), nullptr);
    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), CLASS_NAME, &info)) << "the class is still registered";

    ExpectInOrder(log.joined(), {L"ソフトの二重起動検査... ", L"二重起動はされていませんでした\n",
                                  L"ウインドウクラスを登録します... ", L"登録に成功しました\n",
                                  L"ウインドウモード起動用のウインドウを作成します\n", L"ウインドウの作成に成功しました\n",
                                  L"ウインドウを表示します\n", L"ＩＭＥを無効にしました\n", L"ＱＮライブラリの初期化処理終了",
                                  L"ウインドウを閉じようとしています\n", L"ウインドウが破棄されようとしています\n",
                                  L"ソフトを終了する準備が整いました\n"});

    // The library starts again with a new window.
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_NE(GetMainHwnd(), nullptr);
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
}

TEST_F(MainWindow, TheClientIsTheScreenTimesTheExtendRate)
{
    RequestScreenMode(320, 240, 16, 60);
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
    EXPECT_EQ(GetWindowExtendRate(&x, &y), 1.5);
    EXPECT_EQ(y, 1.5);

    // A client size while the drawing follows the window becomes the rate.
    EXPECT_EQ(SetWindowClientSize(800, 480), 0);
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
    EXPECT_EQ(InitLibraryLocked(), -1);
    EXPECT_EQ(ReadLastErrorCode(), 0x01010002);
    EXPECT_TRUE(log.contains(L"二重起動されています、ソフトを終了します\n"));
    EXPECT_EQ(IsLibraryInitialised(), 0);
    EXPECT_EQ(GetMainHwnd(), nullptr);

    SetAllowDoubleStart(1);
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_TRUE(log.contains(L"二重起動されていますが続行します\n"));
    EXPECT_NE(GetMainHwnd(), nullptr);
    EXPECT_NE(GetMainHwnd(), foreign.window);
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
}

TEST_F(MainWindow, MouseLogsKeepTheFirstSixtyFourEvents)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    for (int i = 0; i < 65; ++i) SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(i, 0xFFFF - i));
    int button = 0, x = 0, y = 0, event = 0;
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(GetMouseClickLog(&button, &x, &y, 1), 0) << i;
        EXPECT_EQ(button, 1);
        EXPECT_EQ(x, i);
        EXPECT_EQ(y, -1 - i);   // the halves of lParam are signed
    }
    EXPECT_EQ(GetMouseClickLog(&button, &x, &y, 1), -1) << "the 65th click was kept";
    ASSERT_EQ(WindowState.mouseButtonLog.count, 64);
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
    for (const auto &c : cases) {
        WindowState.verticalWheel = 0;
        for (int delta : c.deltas) SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
        EXPECT_EQ(GetMouseWheelRotation(0), c.notches);
        EXPECT_EQ(GetMouseWheelRotation(1), c.notches);
        EXPECT_EQ(WindowState.verticalWheel, c.remainder);
    }
    WindowState.verticalWheel = 0;
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 180), 0);
    EXPECT_EQ(GetMouseWheelRotationF(1), 1.5f);
    EXPECT_EQ(WindowState.verticalWheel, 0);
    SendMessageW(window, WM_MOUSEHWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0);
    EXPECT_EQ(GetMouseHWheelRotation(1), -2);
}

TEST_F(MainWindow, SystemCommandsAndTheProgramsHook)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 1);

    SendMessageW(window, WM_SYSCHAR, L'x', 0);
    EXPECT_EQ(WindowState.lastSystemChar, L'x');
    // Alt+Enter asks for a mode toggle only when switching is allowed.
    SendMessageW(window, WM_SYSCHAR, 0x0D, 0);
    EXPECT_EQ(WindowState.pendingModeToggle, 0);

    SetMessageHook([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message != WM_USER + 5) return 0;
        SetMessageHookHandled(1);
        return 42;
    });
    EXPECT_EQ(SendMessageW(window, WM_USER + 5, 0, 0), 42);
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1) << "an unhandled message reached the rows";
    SetMessageHook(nullptr);
}

TEST_F(MainWindow, CloseHandledByTheProgramKeepsTheWindow)
{
    SetCloseDestroysWindow(0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    EXPECT_EQ(GetCloseRequest(0), 0);
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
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
        EXPECT_EQ(WindowState.activationInProgress, 0);
    }
    EXPECT_EQ(record.states, (std::vector<int>{0, 1, 0, 1, 1}));

    // While the pump runs, changes are queued (512 at most) and replayed in
    // order after the messages; the 513th is processed at once.
    record.states.clear();
    WindowState.inPump = 1;
    for (int i = 0; i < DEFERRED_ACTIVATION_MAX + 1; ++i)
        ProcessActivationDeferred(i % 2 == 0 ? WA_INACTIVE : WA_ACTIVE, 0, 0, 1);
    WindowState.inPump = 0;
    EXPECT_EQ(WindowState.deferredActivation.count, DEFERRED_ACTIVATION_MAX);
    EXPECT_EQ(record.states, (std::vector<int>{0})) << "the 513th change was not processed at once";
    SetRunWhileInactive(1);   // the replay must not wait for the window
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    EXPECT_EQ(WindowState.deferredActivation.count, 0);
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
    EXPECT_EQ(CheckInactiveWait(), 1);

    ServedRequest served = {{RecordServingThread, 0, 0}, 0, 0};
    ASSERT_GE(QnTest::QueueTestLoad(PostFromWorker, -1, &served), 0);
    Reactivation reactivation = {&served, 0, 0};
    const HANDLE helper = CreateThread(nullptr, 0, ReactivateLater, &reactivation, 0, nullptr);
    ASSERT_NE(helper, nullptr);

    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    InterlockedExchange(&reactivation.pumpReturned, 1);
    EXPECT_EQ(reactivation.fired, 1) << "the pump returned while the window was inactive";
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_EQ(served.ranOnThread, GetCurrentThreadId()) << "the worker's request waited for the activation";
    EXPECT_EQ(GetInactiveWaitStarted(1), 1);
    WaitForSingleObject(helper, QnTest::HANG_BOUND_MS);
    CloseHandle(helper);
    // Every change in both directions reached the callback, ending active.
    ASSERT_GE(record.states.size(), 2u);
    EXPECT_EQ(record.states.front(), 0);
    EXPECT_EQ(record.states.back(), 1);
    for (size_t i = 1; i < record.states.size(); ++i) EXPECT_NE(record.states[i], record.states[i - 1]);
    SetActivationCallback(nullptr, nullptr);
}

TEST_F(MainWindow, TheScreenShowsTheMagnifiedClientArea)
{
    RequestScreenMode(320, 240, 16, 60);
    SetWindowExtendRate(2.0, -1.0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);

    // The front screen that start-up selects is shown by a timer; with the
    // back screen selected nothing draws into the window unasked, so the test
    // paints the client area with a colour of its own and finds exactly that
    // rectangle on the screen.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PumpWindowMessagesLocked(), 0);
        Sleep(40);
    }
    constexpr COLORREF fill = RGB(0x12, 0x9A, 0x56);
    const HDC dc = GetDC(window);
    const HBRUSH brush = CreateSolidBrush(fill);
    RECT client = ClientRectOf(window);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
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
    const uint32_t expected = 0x129A56;
    int minX = shot.width, minY = shot.height, maxX = -1, maxY = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) == expected) {
                if (x < minX) minX = x;
                if (y < minY) minY = y;
                if (x > maxX) maxX = x;
                if (y > maxY) maxY = y;
            }
    EXPECT_EQ(minX, origin.x);
    EXPECT_EQ(minY, origin.y);
    EXPECT_EQ(maxX - minX + 1, 640);
    EXPECT_EQ(maxY - minY + 1, 480);
    int wrong = 0;
    for (int y = origin.y; y < origin.y + 480 && y < shot.height; ++y)
        for (int x = origin.x; x < origin.x + 640 && x < shot.width; ++x)
            if (shot.at(x, y) != expected) ++wrong;
    EXPECT_EQ(wrong, 0) << "pixels of the client area show something else";
}

// ---- User resizing, placement settings and the program's own window -------------------

namespace {

// A 320 x 240 screen in a frame of 8 x 31 on a 1280 x 1024 monitor.
SizingRequest Sizing(int edge, bool keepAspect)
{
    SizingRequest r = {};
    r.edge = edge;
    r.frameWidth = 8;
    r.frameHeight = 31;
    r.monitorWidth = 1280;
    r.monitorHeight = 1024;
    r.screenWidth = 320;
    r.screenHeight = 240;
    r.rateX = r.rateY = 2.0;
    r.keepAspect = keepAspect;
    return r;
}

int ClientWidth(const RECT &outer) { return outer.right - outer.left - 8; }
int ClientHeight(const RECT &outer) { return outer.bottom - outer.top - 31; }

LRESULT CALLBACK UserWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN) {
        auto *count = reinterpret_cast<int *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (count != nullptr) ++*count;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

TEST(WindowSizing, AnAspectKeptDragOfEveryEdgeKeepsFourToThree)
{
    const RECT start = {100, 100, 100 + 700 + 8, 100 + 400 + 31};
    for (int edge = WMSZ_LEFT; edge <= WMSZ_BOTTOMRIGHT; ++edge) {
        RECT rect = start;
        double rate = 0;
        ComputeSizingRect(Sizing(edge, true), &rect, &rate);
        const int width = ClientWidth(rect), height = ClientHeight(rect);
        // The leading side sets the other by integer division.
        const bool heightLed = edge == WMSZ_TOP || edge == WMSZ_BOTTOM;
        if (heightLed) EXPECT_EQ(width, height * 320 / 240) << "edge " << edge;
        else EXPECT_EQ(height, width * 240 / 320) << "edge " << edge;
        EXPECT_GE(height, 16);
        EXPECT_DOUBLE_EQ(rate, heightLed ? height / 240.0 : width / 320.0) << "edge " << edge;
        // The edges the user does not drag stay where they were.
        const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
        const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
        EXPECT_EQ(left ? rect.right : rect.left, left ? start.right : start.left) << "edge " << edge;
        EXPECT_EQ(top ? rect.bottom : rect.top, top ? start.bottom : start.top) << "edge " << edge;
    }
    // Width-led sides and wide corners follow the width, the others the height.
    const struct {
        int edge, width, height;
    } led[] = {{WMSZ_RIGHT, 700, 525}, {WMSZ_BOTTOM, 533, 400}, {WMSZ_BOTTOMRIGHT, 700, 525}};
    for (const auto &c : led) {
        RECT rect = start;
        double rate = 0;
        ComputeSizingRect(Sizing(c.edge, true), &rect, &rate);
        EXPECT_EQ(ClientWidth(rect), c.width) << "edge " << c.edge;
        EXPECT_EQ(ClientHeight(rect), c.height) << "edge " << c.edge;
    }
    // A tiny drag stops at 16 pixels on the smaller side.
    for (int edge = WMSZ_LEFT; edge <= WMSZ_BOTTOMRIGHT; ++edge) {
        RECT rect = {100, 100, 100 + 8 + 3, 100 + 31 + 2};
        double rate = 0;
        ComputeSizingRect(Sizing(edge, true), &rect, &rate);
        EXPECT_EQ(ClientWidth(rect), 21) << "edge " << edge;
        EXPECT_EQ(ClientHeight(rect), 16) << "edge " << edge;
        EXPECT_DOUBLE_EQ(rate, 21.0 / 320);
    }
    // Wider than the monitor: the width is cut to what fits beside the frame.
    RECT wide = {0, 0, 3000, 431};
    double rate = 0;
    ComputeSizingRect(Sizing(WMSZ_RIGHT, true), &wide, &rate);
    EXPECT_EQ(ClientWidth(wide), 1272);
    EXPECT_EQ(ClientHeight(wide), 954);
}

TEST(WindowSizing, FixedScaleLimitsAndContradictoryLimits)
{
    const struct {
        int edge;
        RECT proposed;
        bool minimumSet;
        int minimumWidth, minimumHeight;
        bool maximumSet;
        int maximumWidth, maximumHeight;
        RECT expected;
    } cases[] = {
        // Screen x rate (640 x 480) is the largest; the right edge moves back.
        {WMSZ_BOTTOMRIGHT, {0, 0, 1008, 1031}, false, 0, 0, false, 0, 0, {0, 0, 648, 511}},
        // 16 x 16 is the default smallest; the left and top edges move.
        {WMSZ_TOPLEFT, {100, 100, 105, 135}, false, 0, 0, false, 0, 0, {81, 88, 105, 135}},
        {WMSZ_LEFT, {100, 100, 105, 135}, true, 100, 80, false, 0, 0, {-3, 24, 105, 135}},
        {WMSZ_BOTTOM, {0, 0, 1008, 1031}, false, 0, 0, true, 300, 200, {700, 0, 1008, 231}},
        // Inside the limits nothing changes.
        {WMSZ_RIGHT, {0, 0, 408, 331}, false, 0, 0, false, 0, 0, {0, 0, 408, 331}},
    };
    for (const auto &c : cases) {
        SizingRequest r = Sizing(c.edge, false);
        r.minimumSet = c.minimumSet;
        r.minimumWidth = c.minimumWidth;
        r.minimumHeight = c.minimumHeight;
        r.maximumSet = c.maximumSet;
        r.maximumWidth = c.maximumWidth;
        r.maximumHeight = c.maximumHeight;
        RECT rect = c.proposed;
        double rate = 2.0;
        ComputeSizingRect(r, &rect, &rate);
        EXPECT_EQ(rect.left, c.expected.left) << "edge " << c.edge;
        EXPECT_EQ(rect.top, c.expected.top) << "edge " << c.edge;
        EXPECT_EQ(rect.right, c.expected.right) << "edge " << c.edge;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << "edge " << c.edge;
        EXPECT_EQ(rate, 2.0) << "a fixed scale changed the rate";
    }

    // No 4:3 size meets both: a width of 500 to 600 wants a height of 375 to
    // 450, the limits allow 10 to 20. The adjustment ends all the same.
    SizingRequest r = Sizing(WMSZ_BOTTOMRIGHT, true);
    r.minimumSet = r.maximumSet = true;
    r.minimumWidth = 500;
    r.minimumHeight = 10;
    r.maximumWidth = 600;
    r.maximumHeight = 20;
    RECT rect = {0, 0, 808, 431};
    double rate = 0;
    ComputeSizingRect(r, &rect, &rate);
    EXPECT_GE(ClientWidth(rect), 16);
    EXPECT_GE(ClientHeight(rect), 16);
}

TEST_F(MainWindow, UserResizingPointsAndOneShotSettings)
{
    RequestScreenMode(320, 240, 16, 60);
    SetWindowExtendRate(2.0, -1.0);
    SetWindowSizeChangeEnable(1, 1);
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME, 0);

    // The procedure answers WM_SIZING with the adjusted rectangle and the
    // rate that goes with it.
    RECT outer;
    GetWindowRect(window, &outer);
    int frameLeft, frameRight, frameTop, frameBottom;
    GetWindowFrameSize(&frameLeft, &frameRight, &frameTop, &frameBottom);
    RECT proposed = outer;
    proposed.right += 160;
    proposed.bottom += 10;
    SendMessageW(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(proposed.left, outer.left);
    EXPECT_EQ(proposed.top, outer.top);
    EXPECT_EQ(proposed.right - proposed.left - frameLeft - frameRight, 800);
    EXPECT_EQ(proposed.bottom - proposed.top - frameTop - frameBottom, 600);
    double x = 0, y = 0;
    EXPECT_EQ(GetWindowExtendRate(&x, &y), 2.5);
    SetWindowExtendRate(2.0, -1.0);

    // At rate 2 a client point maps to half its distance from the origin.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    int sx = 0, sy = 0;
    EXPECT_EQ(WindowPointToScreen(origin.x + 100, origin.y + 50, &sx, &sy), 0);
    EXPECT_EQ(sx, 50);
    EXPECT_EQ(sy, 25);
    EXPECT_EQ(SetMousePoint(50, 25), 0);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, origin.x + 100);
    EXPECT_EQ(cursor.y, origin.y + 50);
    EXPECT_EQ(GetMousePoint(&sx, &sy), 0);
    EXPECT_EQ(sx, 50);
    EXPECT_EQ(sy, 25);

    // The position is used once.
    EXPECT_EQ(SetWindowPosition(40, 60), 0);
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 60);
    EXPECT_EQ(WindowState.positionSet, 0);
    int px = 0, py = 0;
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    GetWindowPosition(&px, &py);
    EXPECT_EQ(px, 40);
    EXPECT_EQ(py, 60);

    // With a fixed scale a size larger than screen x rate is cut to it.
    SetWindowSizeChangeEnable(1, 0);
    EXPECT_EQ(SetWindowClientSize(2000, 1500), 0);
    int width = 0, height = 0;
    GetClientSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(WindowState.userSizeSet, 0) << "the size was not a one-shot request";
    SetWindowSizeChangeEnable(0, 1);

    EXPECT_EQ(SetWindowZOrder(4, 1), -1);
    EXPECT_EQ(SetWindowZOrder(0, 0), 0);
    EXPECT_EQ(SetWindowStyleNumber(12), -1);
    EXPECT_EQ(SetUserWindow(window), -1) << "a program window after start-up";
    EXPECT_EQ(SetFpuPreserve(1), -1);
}

TEST_F(MainWindow, PaintingAndTheLastSystemCharacterAreReportedOnce)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    GetPaintedFlag();
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    EXPECT_EQ(GetPaintedFlag(), 1);
    EXPECT_EQ(GetPaintedFlag(), 0);

    SendMessageW(window, WM_SYSCHAR, L'q', 0);
    EXPECT_EQ(GetSystemChar(0), 'q');
    EXPECT_EQ(GetSystemCharW(1), L'q');
    EXPECT_EQ(GetSystemCharW(0), 0);
    EXPECT_EQ(LowWord(0x12345678), 0x5678);
}

TEST_F(MainWindow, AProgramsOwnWindowIsUsedAndLeftToIt)
{
    WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = UserWindowProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"QnUserWindow";
    ASSERT_NE(RegisterClassExW(&c), 0);
    const HWND own = CreateWindowExW(0, L"QnUserWindow", L"own", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 400, 300,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(own, nullptr);
    int ownClicks = 0;
    SetWindowLongPtrW(own, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&ownClicks));
    const LONG_PTR ownProc = GetWindowLongPtrW(own, GWLP_WNDPROC);

    ASSERT_EQ(SetUserWindow(own), 0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_EQ(GetMainHwnd(), own);
    EXPECT_EQ(GetOutputWindowHandle(), own);
    EXPECT_EQ(FindWindowW(CLASS_NAME, nullptr), nullptr) << "the engine made a window of its own";
    // The engine answers the window's messages after the program's procedure.
    SendMessageW(own, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
    EXPECT_EQ(ownClicks, 1);
    int button = 0, x = 0, y = 0;
    ASSERT_EQ(GetMouseClickLog(&button, &x, &y, 1), 0);
    EXPECT_EQ(x, 3);
    GetPaintedFlag();
    InvalidateRect(own, nullptr, FALSE);
    UpdateWindow(own);
    EXPECT_EQ(GetPaintedFlag(), 1);
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);

    ASSERT_EQ(EndLibraryLocked(), 0);
    EXPECT_TRUE(IsWindow(own)) << "the program's window was destroyed";
    EXPECT_EQ(GetWindowLongPtrW(own, GWLP_WNDPROC), ownProc);
    SetUserWindow(nullptr);
    DestroyWindow(own);
    UnregisterClassW(L"QnUserWindow", GetModuleHandleW(nullptr));
}

// The other program's entry: a plain window of the engine's class that lives
// until it is closed.
TEST(WindowChild, ForeignWindow)
{
    if (wcsstr(GetCommandLineW(), FOREIGN_SWITCH) == nullptr) GTEST_SKIP() << "runs only in the child process";
    WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = ForeignWindowProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = CLASS_NAME;
    ASSERT_NE(RegisterClassExW(&c), 0);
    const HWND window = CreateWindowExW(0, CLASS_NAME, L"foreign", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    MSG message;
    const ULONGLONG end = GetTickCount64() + QnTest::HANG_BOUND_MS;
    while (GetTickCount64() < end) {
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(10);
            continue;
        }
        if (message.message == WM_QUIT) break;
        DispatchMessageW(&message);
    }
    UnregisterClassW(CLASS_NAME, GetModuleHandleW(nullptr));
}
