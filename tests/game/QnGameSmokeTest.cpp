// Game.exe as a player starts it, in a temporary copy of its folder (the
// archive, the font, "option.ini"): the window's caption and client size
// (320 x 240 magnified by the setting), message boxes (dismissed and
// recorded: none when everything is there, the settings box when
// "option.ini" is missing), and a clean end on WM_CLOSE with exit code 0
// and the settings written back as they were read.

#include "QnGameTestSupport.h"
#include "QnTestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr wchar_t Caption[] = L"霧山奇譚_体験版";
constexpr char DefaultOptions[] = "0,1,2,3,6,7,11,12,13\r\n208,203,205,200,44,45,42,57,28\r\n2\r\n";

struct WatchRecord {
    DWORD processId;
    HWND window;
    std::vector<std::wstring> boxes;   // texts of the message boxes seen
};

BOOL CALLBACK ChildText(HWND child, LPARAM param)
{
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (_wcsicmp(className, L"Static") == 0) {
        wchar_t text[512] = {};
        GetWindowTextW(child, text, 512);
        if (text[0] != 0) *reinterpret_cast<std::wstring *>(param) = text;
    }
    return TRUE;
}

BOOL CALLBACK Watch(HWND window, LPARAM param)
{
    WatchRecord *watch = reinterpret_cast<WatchRecord *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != watch->processId) return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, L"#32770") == 0 && IsWindowVisible(window)) {
        std::wstring text;
        EnumChildWindows(window, ChildText, reinterpret_cast<LPARAM>(&text));
        watch->boxes.push_back(text);
        PostMessageW(window, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    // The engine names its window class after the program's caption.
    if (wcscmp(className, Caption) == 0 && IsWindowVisible(window)) watch->window = window;
    return TRUE;
}

struct GameRun {
    std::vector<std::wstring> boxes;
    std::wstring caption;
    RECT client = {};
    bool windowSeen = false;
    DWORD exitCode = 1;
    bool ended = false;
};

// Starts the game in the current folder, answers its boxes, waits for its
// window, asks it to close and waits for the end.
GameRun RunGameOnce()
{
    GameRun run;
    PROCESS_INFORMATION process = {};
    DWORD error = 0;
    if (!QnTest::StartProcess(nullptr, QN_GAME_EXE, &process, &error)) {
        ADD_FAILURE() << "cannot start the game: " << error;
        return run;
    }
    // The bounds (a minute each) only catch a game that hangs: a busy
    // machine may take long to start or end a process.
    constexpr int HANG_STEPS = 1200;   // of 50 ms
    WatchRecord watch = {process.dwProcessId, nullptr, {}};
    for (int i = 0; i < HANG_STEPS && watch.window == nullptr; ++i) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
        EnumWindows(Watch, reinterpret_cast<LPARAM>(&watch));
        Sleep(50);
    }
    if (watch.window != nullptr) {
        run.windowSeen = true;
        wchar_t caption[64] = {};
        GetWindowTextW(watch.window, caption, 64);
        run.caption = caption;
        GetClientRect(watch.window, &run.client);
        Sleep(300);   // a few frames
        PostMessageW(watch.window, WM_CLOSE, 0, 0);
    }
    // Boxes at the end are answered too.
    for (int i = 0; i < HANG_STEPS; ++i) {
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
            run.ended = true;
            break;
        }
        watch.window = nullptr;
        EnumWindows(Watch, reinterpret_cast<LPARAM>(&watch));
    }
    if (!run.ended) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.boxes = watch.boxes;
    return run;
}

} // namespace

TEST(GameSmoke, OpensItsWindowAndClosesCleanlyLeavingTheSettingsAsTheyWere)
{
    QnGameTest::WorkFolder folder(QN_GAME_DIR);
    const std::string before = QnGameTest::ReadWholeFile(folder.file(L"option.ini"));
    ASSERT_EQ(before, DefaultOptions);
    const GameRun run = RunGameOnce();
    ASSERT_TRUE(run.windowSeen) << "the game did not open its window";
    EXPECT_EQ(run.caption, Caption);
    EXPECT_EQ(run.client.right, 640);
    EXPECT_EQ(run.client.bottom, 480);
    EXPECT_TRUE(run.ended) << "the game did not close";
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty()) << "first box: " << (run.boxes.empty() ? "" : "seen");
    EXPECT_EQ(QnGameTest::ReadWholeFile(folder.file(L"option.ini")), before);
}

TEST(GameSmoke, MagnificationThreeOpensANineHundredSixtyBySevenHundredTwentyWindow)
{
    QnGameTest::WorkFolder folder(QN_GAME_DIR, false);
    const std::string options = "1,2,3,4,5,6,7,8,9\r\n30,31,32,33,34,35,36,37,38\r\n3\r\n";
    ASSERT_TRUE(QnGameTest::WriteWholeFile(folder.file(L"option.ini"), options));
    const GameRun run = RunGameOnce();
    ASSERT_TRUE(run.windowSeen);
    EXPECT_EQ(run.client.right, 960);
    EXPECT_EQ(run.client.bottom, 720);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(QnGameTest::ReadWholeFile(folder.file(L"option.ini")), options);
}

TEST(GameSmoke, WithoutSettingsTheBoxIsShownBeforeTheWindowAndTheDefaultsAreWritten)
{
    QnGameTest::WorkFolder folder(QN_GAME_DIR, false);
    const GameRun run = RunGameOnce();
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], L"オプション設定の読み込みに失敗しました。デフォルト設定をロードします。");
    ASSERT_TRUE(run.windowSeen);
    EXPECT_EQ(run.client.right, 640);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(QnGameTest::ReadWholeFile(folder.file(L"option.ini")), DefaultOptions);
}
