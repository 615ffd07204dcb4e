// The game-stage frame both benchmark programs draw: the generated stage 1 at
// its busiest view with 30 cells of the player's sheet in a grid, and the
// frame itself (the tile animation step, the background, the wall and chip
// layers, the sprites, the half-transparent foreground, a half-transparent
// black box over the top 20 rows and the present). QnBench times it on each
// renderer; QnBenchEngine replays its Direct3D 11 draws against the device.
#pragma once

#include "GameActor.h"
#include "GameRunState.h"
#include "GameStage.h"

#include "QnBenchGameView.h"
#include "Quarn.h"

#include <memory>

namespace QnBench {

struct GameStageWorld {
    static constexpr int WIDTH = 320, HEIGHT = 240;
    static constexpr int GRID_COLUMNS = 6, GRID_ROWS = 5, GRID_STEP = 48, GRID_FIRST = 16;
    static constexpr int TOP_BOX_HEIGHT = 20;

    std::unique_ptr<Stage> stage;
    std::unique_ptr<Actor> actors[GRID_COLUMNS * GRID_ROWS];
};

// Loads the stage and the actors in the started engine, in the game's folder.
inline void MakeGameStageWorld(GameStageWorld &w)
{
    using W = GameStageWorld;
    const RunStateRecord saved = RunState;
    RunState.stage = 1;
    RunState.progress = 0;
    w.stage = std::make_unique<Stage>();
    RunState = saved;
    BusiestStageView(*w.stage, W::WIDTH, W::HEIGHT, &w.stage->cameraX, &w.stage->cameraY);
    const int sheet = Quarn::LoadImageAsGraph("GameData/img/player/akane.png", 0);
    for (int i = 0; i < W::GRID_COLUMNS * W::GRID_ROWS; ++i) {
        auto a = std::make_unique<Actor>();
        LoadAnimation(a->animations, "GameData/data/player/playeranim.csv", "GameData/data/player/animelem.csv");
        a->SetAnimation(0);
        a->sheet = sheet;
        a->cellWidth = 64;
        a->cellHeight = 64;
        a->x = static_cast<float>(W::GRID_FIRST + W::GRID_STEP * (i % W::GRID_COLUMNS));
        a->y = static_cast<float>(W::GRID_FIRST + W::GRID_STEP * (i / W::GRID_COLUMNS));
        a->facing = (i % W::GRID_COLUMNS + i / W::GRID_COLUMNS) % 2 == 0 ? 1 : -1;
        w.actors[i] = std::move(a);
    }
}

inline void DrawGameStageFrame(GameStageWorld &w)
{
    Stage &s = *w.stage;
    s.StepTileAnimations();
    s.DrawBackground();
    s.DrawWallLayer();
    s.DrawChipLayer();
    for (auto &a : w.actors) a->Draw(0, 0);
    s.DrawForegroundLayer();
    Quarn::SelectBlendMode(Quarn::BLEND_ALPHA, 128);
    Quarn::DrawRectangle(0, 0, GameStageWorld::WIDTH, GameStageWorld::TOP_BOX_HEIGHT, Quarn::PackScreenColor(0, 0, 0),
                         1);
    Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
    Quarn::PresentScreenDirect();
}

} // namespace QnBench
