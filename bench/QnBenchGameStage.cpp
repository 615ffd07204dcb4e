// Game stage: one frame of the game scene's world as the game draws it at
// magnification 2, on the software renderer, on Direct3D 9 and on
// Direct3D 11: the tile animation step, the background, the wall and chip
// layers of the generated stage 1 at its busiest view, 30 cells of the
// player's sheet, the half-transparent foreground, a half-transparent black
// box over the top 20 rows, and the present. The reference in the same run
// is the present alone of an unchanged screen, the floor every frame pays.
//
// Runs in the game's folder with its archive.

#include "QnBench.h"
#include "QnBenchGame.h"
#include "QnBenchGameStageFrame.h"

#include <cstdio>
#include <string>

namespace {

constexpr int WARM_UPS = 100;

void RunGameStageOn(const QnBench::Options &options, const std::string &name, QnBench::GameRenderer renderer)
{
    const QnBench::GameFrameCounts counts = options.quick ? QnBench::GameFrameCounts{5, 20}
                                                          : QnBench::GameFrameCounts{WARM_UPS, 1000};
    if (!QnBench::StartGameEngine(name.c_str(), false, renderer)) return;
    {
        QnBench::GameStageWorld w;
        QnBench::MakeGameStageWorld(w);
        std::printf("%s: camera at (%d, %d)\n", name.c_str(), w.stage->cameraX, w.stage->cameraY);
        QnBench::MeasureGameFrames(name, "tiles, 30 sprites, foreground, box, present", counts,
                                   [&] { QnBench::DrawGameStageFrame(w); });
    }
    QnBench::EndGameEngine();
}

void RunGameStage(const QnBench::Options &options)
{
    RunGameStageOn(options, "Game stage", QnBench::GameRenderer::Software);
    RunGameStageOn(options, "Game stage (Direct3D 9)", QnBench::GameRenderer::Direct3D9);
    RunGameStageOn(options, "Game stage (Direct3D 11)", QnBench::GameRenderer::Direct3D11);
}

QnBench::Register reg("game-stage", RunGameStage);

} // namespace
