// The game's entry point: it configures the engine (caption, icon, window
// mode, a 320 x 240 screen at 16 bits magnified twice), starts it, runs the
// frame loop on the engine's message pump until the window is closed, and
// ends the engine.

#include "Quarn.h"

#include <windows.h>

namespace {

constexpr wchar_t Caption[] = L"霧山奇譚_体験版";
constexpr int IconResource = 102;
constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 240;
constexpr int ScreenBits = 16;
constexpr int RefreshRate = 60;
constexpr double Magnification = 2.0;
constexpr DWORD FrameMilliseconds = 16;

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    Quarn::SetLogFileOutput(0);
    Quarn::SetUseArchive(1);
    Quarn::SetWindowCaptionW(Caption);
    Quarn::SetWindowIconResource(IconResource);
    Quarn::ChangeWindowMode(1);
    Quarn::RequestScreenMode(ScreenWidth, ScreenHeight, ScreenBits, RefreshRate);
    Quarn::SetWindowExtendRate(Magnification, -1.0);
    if (Quarn::InitLibraryLocked() == -1) return -1;

    while (Quarn::PumpWindowMessagesLocked() == 0) Sleep(FrameMilliseconds);

    Quarn::EndLibraryLocked();
    return 0;
}
