// Starts the game, waits for its window, checks the caption and the client
// size (320 x 240 magnified twice) and asks it to close; the process must end
// by itself with exit code 0.

#include "QnTestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

struct FoundWindow {
    DWORD processId;
    HWND window;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM param)
{
    FoundWindow *found = reinterpret_cast<FoundWindow *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // The engine names its window class after the program's caption.
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (pid == found->processId && wcscmp(className, L"霧山奇譚_体験版") == 0) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

TEST(GameSmoke, OpensItsWindowAndClosesCleanly)
{
    PROCESS_INFORMATION process = {};
    DWORD error = 0;
    ASSERT_TRUE(QnTest::StartProcess(nullptr, QN_GAME_EXE, &process, &error)) << "cannot start the game: " << error;

    // The window exists a moment before it is shown: wait for both.
    FoundWindow found = {process.dwProcessId, nullptr};
    for (int i = 0; i < 300; ++i) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
        if (found.window == nullptr) EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&found));
        if (found.window != nullptr && IsWindowVisible(found.window)) break;
        Sleep(50);
    }
    ASSERT_NE(found.window, nullptr) << "the game did not open its window";

    wchar_t caption[64] = {};
    GetWindowTextW(found.window, caption, 64);
    EXPECT_STREQ(caption, L"霧山奇譚_体験版");
    EXPECT_TRUE(IsWindowVisible(found.window));
    RECT client = {};
    GetClientRect(found.window, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);

    PostMessageW(found.window, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0) << "the game did not close";
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
