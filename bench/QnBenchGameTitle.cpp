// Game title: the game's title scene in its menu, once the fade-in is over,
// without input, at magnification 2 from the generated data, with sound as
// the game runs it, on the software renderer, on Direct3D 9 and on
// Direct3D 11. Each frame is what the main loop does for it: clear, update,
// present. The reference in the same run is the present alone of an
// unchanged screen.

#include "GameTitle.h"

#include "QnBench.h"
#include "QnBenchGame.h"
#include "Quarn.h"

#include <memory>
#include <string>

namespace {

constexpr int WARM_UPS = 100;
constexpr int FADE_IN_FRAMES = 10;

void RunGameTitleOn(const QnBench::Options &options, const std::string &name, QnBench::GameRenderer renderer)
{
    const QnBench::GameFrameCounts counts = options.quick ? QnBench::GameFrameCounts{5, 20}
                                                          : QnBench::GameFrameCounts{WARM_UPS, 1000};
    if (!QnBench::StartGameEngine(name.c_str(), true, renderer)) return;
    {
        auto scene = std::make_unique<TitleScene>();
        auto frame = [&] {
            Quarn::ClearTargetScreen(nullptr);
            scene->Update();
            Quarn::PresentScreenDirect();
        };
        for (int i = 0; i < FADE_IN_FRAMES; ++i) frame();
        QnBench::MeasureGameFrames(name, "menu: clear, update, present", counts, frame);
    }
    QnBench::EndGameEngine();
}

void RunGameTitle(const QnBench::Options &options)
{
    RunGameTitleOn(options, "Game title", QnBench::GameRenderer::Software);
    RunGameTitleOn(options, "Game title (Direct3D 9)", QnBench::GameRenderer::Direct3D9);
    RunGameTitleOn(options, "Game title (Direct3D 11)", QnBench::GameRenderer::Direct3D11);
}

QnBench::Register reg("game-title", RunGameTitle);

} // namespace
