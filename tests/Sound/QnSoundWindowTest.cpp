// Sounds and the main window under Xvfb: deactivating the engine's window
// (another window takes the foreground) stops exactly the buffers that play,
// and activating it again restarts those, through the window's own
// activation handling.

#include "Base/QnLibraryFlags.h"
#include "Sound/QnSound.h"
#include "QnSoundTestSupport.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

using namespace Quarn;

namespace {

LRESULT CALLBACK OtherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(SoundAndWindow, DeactivationSuspendsAndActivationResumesThePlayingBuffers)
{
    SetRunWhileInactive(0);
    ChangeWindowMode(1);
    ASSERT_EQ(InitLibraryLocked(), 0);
    ASSERT_EQ(IsSoundOutputReady(), 1);
    SetForegroundWindow(GetMainHwnd());
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    ASSERT_EQ(IsWindowActive(), 1);

    const int handle = CreateSoundHandle(0, 0, 0);
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_NE(sound, nullptr);
    const WAVEFORMATEX format = QnTest::PcmFormat(2, 16, 44100);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(SoundBufferCreate(&sound->buffers[i], 176400, &format, nullptr, 1, 0, 0), 0);
    sound->bufferCount = 5;
    for (int i : {0, 1, 3}) ASSERT_EQ(SoundBufferPlay(&sound->buffers[i], 1), 0);

    WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = OtherWindowProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"QnSoundOtherWindow";
    RegisterClassExW(&c);
    const HWND other = CreateWindowExW(0, L"QnSoundOtherWindow", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                       200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    ASSERT_EQ(IsWindowActive(), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(SoundBufferGetStatus(&sound->buffers[i]), 0) << i;
        EXPECT_EQ(sound->suspended[i], 1) << i;
        EXPECT_EQ(sound->wasPlaying[i], i == 0 || i == 1 || i == 3 ? 1 : 0) << i;
    }

    SetForegroundWindow(GetMainHwnd());
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    ASSERT_EQ(IsWindowActive(), 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(SoundBufferGetStatus(&sound->buffers[i]), i == 0 || i == 1 || i == 3 ? 1 : 0) << i;
        EXPECT_EQ(sound->suspended[i], 0) << i;
    }
    DestroyWindow(other);
    UnregisterClassW(L"QnSoundOtherWindow", GetModuleHandleW(nullptr));
    EXPECT_EQ(EndLibraryLocked(), 0);
}

} // namespace
