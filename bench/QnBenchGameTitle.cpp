// The title's frame cost: the game's title scene in its menu, run on the
// software renderer into a window magnified twice, from the generated data
// beside Game.exe. Each frame is what the main loop does for it (clear,
// update, present); the reference in the same run is the present alone of
// an unchanged screen, the floor every frame pays.

#include "GameTitle.h"

#include "QnBench.h"
#include "Quarn.h"

#include <memory>

namespace {

constexpr int WARM_UPS = 100;
constexpr int FRAMES = 1000;
constexpr int FADE_IN_FRAMES = 10;

void RunGameTitle(const QnBench::Options &options)
{
    const int frames = options.quick ? 20 : FRAMES;
    const int warmUps = options.quick ? 5 : WARM_UPS;
    wchar_t saved[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH + 1, saved);
    if (!SetCurrentDirectoryW(QN_BENCH_GAME_DIR)) {
        std::printf("Game title: the game's folder is missing\n");
        return;
    }
    Quarn::SetLogFileOutput(0);
    Quarn::SetUseArchive(1);
    Quarn::SetSkipInput(1);
    Quarn::SetRunWhileInactive(1);
    Quarn::SetAllowDoubleStart(1);
    Quarn::ChangeWindowMode(1);
    Quarn::SetWindowExtendRate(2.0, -1.0);
    Quarn::RequestScreenMode(320, 240, 16, 60);
    Quarn::EnableDirect3DRendering(0);
    Quarn::EnableVSyncWait(0);
    if (Quarn::InitLibraryLocked() < 0 || Quarn::SelectDrawTarget(Quarn::SCREEN_BACK) < 0) {
        std::printf("Game title: the engine did not start\n");
        Quarn::EndLibraryLocked();
        SetCurrentDirectoryW(saved);
        return;
    }
    {
        auto scene = std::make_unique<TitleScene>();
        auto frame = [&] {
            Quarn::ClearTargetScreen(nullptr);
            scene->Update();
            Quarn::PresentScreenDirect();
        };
        for (int i = 0; i < FADE_IN_FRAMES + warmUps; ++i) frame();
        const double titleSeconds = QnBench::BestOf(1, [&] {
            for (int i = 0; i < frames; ++i) frame();
        });
        for (int i = 0; i < warmUps; ++i) Quarn::PresentScreenDirect();
        const double presentSeconds = QnBench::BestOf(1, [&] {
            for (int i = 0; i < frames; ++i) Quarn::PresentScreenDirect();
        });
        QnBench::PrintCompared("Game title, menu frame (clear, update, present)", titleSeconds * 1000.0 / frames,
                               "PresentScreenDirect alone", presentSeconds * 1000.0 / frames, "ms/frame");
        QnBench::PrintFigure("Game title, menu frames per second", frames / titleSeconds, "fps");
    }
    Quarn::EndLibraryLocked();
    Quarn::SetWindowExtendRate(1.0, -1.0);
    SetCurrentDirectoryW(saved);
}

QnBench::Register reg("game-title", RunGameTitle);

} // namespace
