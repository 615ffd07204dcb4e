// The game's start-up, main loop and shutdown. Start-up configures the engine
// before its window exists (no log file, archives for folders, caption, icon,
// the settings file, windowed 320 x 240 x 16 magnified by the setting),
// starts it, registers the game's font for this process, measures the
// refresh rate and makes the opening scene. Each frame reads input, paces,
// clears the back screen, runs the current scene, switches scenes, presents
// and takes Esc back to the title. WinMain calls RunGame; the game's test
// driver calls the three steps itself.

#include "GameMain.h"

#include "GameInput.h"
#include "GameOptions.h"
#include "GameRunState.h"
#include "GameSceneTable.h"
#include "GameSeams.h"
#include "Quarn.h"

#include <windows.h>

GameLoopRecord GameLoop;

namespace {

constexpr char Caption[] = "霧山奇譚_体験版";
constexpr int IconResource = 102;
constexpr int ScreenBits = 16;
constexpr int ScreenRefreshRate = 60;
constexpr char FontFile[] = "font\\PixelMplus10-Regular.ttf";
constexpr char FontFace[] = "PixelMplus10";
constexpr int FontSize = 10;
constexpr int FontThickness = 1;

constexpr int64_t SecondMicroseconds = 1000000;
constexpr int FramesPerSecond = 60;
// A frame that starts more than a frame period after its deadline is late:
// it is updated and drawn but not presented, so that the game's time keeps
// closer to the clock on a machine too busy to present every frame (each
// present waits on the renderer's and the display's threads). Presenting
// every late frame, the game fell to a few updates a second under load, and
// a still part of the opening then stood on the screen for most of a minute.
constexpr int64_t LateMicroseconds = SecondMicroseconds / FramesPerSecond;
// The longest gap between two deadlines (1/60 s rounded up).
constexpr int64_t FramePeriodMicroseconds = (SecondMicroseconds + FramesPerSecond - 1) / FramesPerSecond;
// At most this many presents in a row are dropped, so that the screen still
// changes at least ten times a second of game time.
constexpr int MaxDroppedPresents = 5;
// Further behind than this (a stall, a debugger, a dragged window) the
// deadlines start again from now instead of running frames back to back.
constexpr int64_t CatchUpLimitMicroseconds = 500000;
constexpr int ClockMissingSleepMs = 16;

void Reanchor(int64_t now)
{
    GameLoop.paceAnchor = now;
    GameLoop.paceFrame = 0;
}

// Sleeps until the frame's deadline: whole milliseconds first, then short
// yields, so that the loop neither wakes early nor oversleeps by a tick.
// True when the frame is late (see LateMicroseconds). A deadline more than a
// frame period ahead means the clock went back (a counter that wrapped): the
// deadlines start again from now rather than waiting for the old time to
// come round.
bool WaitForDeadline()
{
    GameLoopRecord &loop = GameLoop;
    int64_t now = GameSeams.readMicroseconds();
    if (now < 0) {
        GameSeams.sleepMilliseconds(ClockMissingSleepMs);
        return false;
    }
    if (!loop.paceAnchored) {
        loop.paceAnchored = true;
        Reanchor(now);
        return false;
    }
    ++loop.paceFrame;
    const int64_t deadline = loop.paceAnchor + loop.paceFrame * SecondMicroseconds / FramesPerSecond;
    if (now - deadline > CatchUpLimitMicroseconds) {
        Reanchor(now);
        return false;
    }
    if (now - deadline > LateMicroseconds) return true;
    while (now < deadline) {
        if (deadline - now > FramePeriodMicroseconds) {
            Reanchor(now);
            return false;
        }
        const int64_t remaining = deadline - now;
        GameSeams.sleepMilliseconds(remaining >= 1000 ? static_cast<int>(remaining / 1000) : 0);
        now = GameSeams.readMicroseconds();
        if (now < 0) return false;
    }
    return false;
}

} // namespace

void WaitFrame(int32_t refreshRate)
{
    // The time between frames comes from the clock alone: a display's
    // reported rate (1 on a virtual display, 0 on some drivers) and a present
    // that does not wait for the vertical blank cannot pace the loop. The
    // rate only decides which frames are shown.
    const bool late = WaitForDeadline();
    const int32_t rate = refreshRate <= 1 ? FramesPerSecond : refreshRate;
    const double k = static_cast<double>(FramesPerSecond / rate);
    if (k < 1.0) {
        GameLoop.flipPending = true;
    } else {
        GameLoop.paceAccumulator += 1.0;
        if (GameLoop.paceAccumulator >= k) {
            GameLoop.paceAccumulator = 0.0;
            GameLoop.flipPending = true;
        } else {
            GameLoop.flipPending = false;
        }
    }
    if (!GameLoop.flipPending) return;
    if (late && GameLoop.droppedPresents < MaxDroppedPresents) {
        GameLoop.flipPending = false;
        ++GameLoop.droppedPresents;
    } else {
        GameLoop.droppedPresents = 0;
    }
}

int StartGame()
{
    Quarn::SetLogFileOutput(0);
    Quarn::SetUseArchive(1);
    Quarn::SetWindowCaption(Caption);
    Quarn::SetWindowIconResource(IconResource);
    LoadOptions();
    for (int32_t &entry : GameInput.buttons.attackHistory) entry = 0;
    Quarn::ChangeWindowMode(1);
    Quarn::RequestScreenMode(GAME_SCREEN_WIDTH, GAME_SCREEN_HEIGHT, ScreenBits, ScreenRefreshRate);
    Quarn::SetWindowExtendRate(static_cast<double>(GameOptions.magnification), -1.0);
    if (Quarn::InitLibraryLocked() == -1) return -1;
    if (Quarn::SelectDrawTarget(Quarn::SCREEN_BACK) != 0) {
        // The engine is ended here too, so that the window and every device
        // it holds go away with the failed start.
        Quarn::EndLibraryLocked();
        return -1;
    }

    if (AddFontResourceExA(FontFile, FR_PRIVATE, nullptr) < 1) GameSeams.showMessage("フォント読込失敗");
    Quarn::SetDefaultFontName(FontFace, 0);
    Quarn::SetDefaultFontThickness(FontThickness);
    Quarn::SetDefaultFontSize(FontSize);

    const HWND window = Quarn::GetMainHwnd();
    const HDC dc = GetDC(window);
    GameLoop.refreshRate = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(window, dc);

    RunState.scene = SCENE_OPENING;
    ResetRunState();
    RunState.phase = PHASE_PLAY;
    RunState.freeze = false;
    RunState.frameCounter = 0;
    CreateSceneObject(SCENE_OPENING);
    return 0;
}

bool BeginFrame()
{
    if (Quarn::PumpWindowMessagesLocked() != 0) return false;
    UpdateKeyCounters(GameInput.keyCounters);
    RunState.flashRequested = false;
    UpdatePadCounters(GameInput.padCounters);
    UpdateButtons(GameInput.padCounters, GameInput.keyCounters);
    return true;
}

bool RunGameFrame()
{
    if (!BeginFrame()) return false;
    WaitFrame(GameLoop.refreshRate);
    Quarn::ClearTargetScreen(nullptr);
    if (UpdateSceneObject(static_cast<SceneId>(RunState.scene))) ChangeScene();
    if (GameLoop.flipPending) Quarn::PresentScreenDirect();
    // After the present and after a scene change: a scene that ended in the
    // Esc frame is replaced first, then the title replaces that.
    if (RunState.scene > SCENE_OPENING && GameInput.keyCounters[KEY_CODE_ESCAPE] == 1) ReturnToTitle();
    return RunState.scene != SCENE_QUIT;
}

void EndGame()
{
    if (RemoveFontResourceExA(FontFile, FR_PRIVATE, nullptr) == 0) GameSeams.showMessage("remove failure");
    if (!SaveOptions()) GameSeams.showMessage("オプション設定の保存に失敗しました。");
    // The scene object still alive is left to the process end; the engine's
    // end releases every handle it held.
    Quarn::EndLibraryLocked();
}

int RunGame()
{
    if (StartGame() != 0) return -1;
    while (RunGameFrame()) {
    }
    EndGame();
    return 0;
}
