// Game stage: one frame of the game scene's world as the game draws it at
// magnification 2, on the software renderer, on Direct3D 9 and on
// Direct3D 11: the tile animation step, the background, the wall and chip
// layers of the generated stage 1 at its busiest view, 30 cells of the
// player's sheet, the half-transparent foreground, a half-transparent black
// box over the top 20 rows, and the present. The reference in the same run
// is the present alone of an unchanged screen, the floor every frame pays.
//
// Runs in the game's folder with its archive.

#include "GameActor.h"
#include "GameRunState.h"
#include "GameStage.h"

#include "QnBench.h"
#include "QnBenchGame.h"
#include "QnBenchGameView.h"
#include "Quarn.h"

#include <memory>
#include <string>

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int WARM_UPS = 100;
constexpr int GRID_COLUMNS = 6;
constexpr int GRID_ROWS = 5;
constexpr int GRID_STEP = 48;
constexpr int GRID_FIRST = 16;
constexpr int TOP_BOX_HEIGHT = 20;

struct World {
    std::unique_ptr<Stage> stage;
    std::unique_ptr<Actor> actors[GRID_COLUMNS * GRID_ROWS];
};

void DrawFrame(World &w)
{
    Stage &s = *w.stage;
    s.StepTileAnimations();
    s.DrawBackground();
    s.DrawWallLayer();
    s.DrawChipLayer();
    for (auto &a : w.actors) a->Draw(0, 0);
    s.DrawForegroundLayer();
    Quarn::SelectBlendMode(Quarn::BLEND_ALPHA, 128);
    Quarn::DrawRectangle(0, 0, WIDTH, TOP_BOX_HEIGHT, Quarn::PackScreenColor(0, 0, 0), 1);
    Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
    Quarn::PresentScreenDirect();
}

void RunGameStageOn(const QnBench::Options &options, const std::string &name, QnBench::GameRenderer renderer)
{
    const QnBench::GameFrameCounts counts = options.quick ? QnBench::GameFrameCounts{5, 20}
                                                          : QnBench::GameFrameCounts{WARM_UPS, 1000};
    if (!QnBench::StartGameEngine(name.c_str(), false, renderer)) return;
    {
        World w;
        const RunStateRecord saved = RunState;
        RunState.stage = 1;
        RunState.progress = 0;
        w.stage = std::make_unique<Stage>();
        RunState = saved;
        QnBench::BusiestStageView(*w.stage, WIDTH, HEIGHT, &w.stage->cameraX, &w.stage->cameraY);
        const int sheet = Quarn::LoadImageAsGraph("GameData/img/player/akane.png", 0);
        for (int i = 0; i < GRID_COLUMNS * GRID_ROWS; ++i) {
            auto a = std::make_unique<Actor>();
            LoadAnimation(a->animations, "GameData/data/player/playeranim.csv", "GameData/data/player/animelem.csv");
            a->SetAnimation(0);
            a->sheet = sheet;
            a->cellWidth = 64;
            a->cellHeight = 64;
            a->x = static_cast<float>(GRID_FIRST + GRID_STEP * (i % GRID_COLUMNS));
            a->y = static_cast<float>(GRID_FIRST + GRID_STEP * (i / GRID_COLUMNS));
            a->facing = (i % GRID_COLUMNS + i / GRID_COLUMNS) % 2 == 0 ? 1 : -1;
            w.actors[i] = std::move(a);
        }
        std::printf("%s: camera at (%d, %d)\n", name.c_str(), w.stage->cameraX, w.stage->cameraY);
        QnBench::MeasureGameFrames(name, "tiles, 30 sprites, foreground, box, present", counts, [&] { DrawFrame(w); });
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
