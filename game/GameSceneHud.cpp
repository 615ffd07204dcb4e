// The game scene's HUD (see GameScene.h), drawn every frame after the
// foreground and the flash, also while the world is frozen: the lives, the
// life gauge at 2 pixels a point with a drain bar that holds its width for
// 7 frames after a loss and then shrinks a pixel a frame, the items, and
// once the boss's warning is over its gauge at 1 pixel a point, right-aligned
// at x 189 + its maximum.

#include "GameRunState.h"
#include "GameScene.h"

#include "Quarn.h"

namespace {

constexpr int32_t DRAIN_DELAY = 6;
constexpr int32_t CELL = 16;
constexpr int32_t DIGIT = 8;
constexpr int32_t TIMES_SIGN_X = 80;   // the cell drawn between an icon and its count
constexpr int32_t BOSS_GAUGE_LEFT = 189;

void PutCell(int32_t x, int32_t y, int32_t srcX, int32_t width, int32_t height, int32_t graph)
{
    Quarn::PutGraphRect(x, y, srcX, 0, width, height, graph, 1, 0);
}

// An icon, the times sign and a one-digit count.
void PutCounter(int32_t x, int32_t iconSource, int32_t count, int32_t itemGraph, int32_t numberGraph)
{
    PutCell(x, 2, iconSource, CELL, CELL, itemGraph);
    PutCell(x + 16, 10, TIMES_SIGN_X, DIGIT, DIGIT, numberGraph);
    PutCell(x + 24, 10, count * DIGIT, DIGIT, DIGIT, numberGraph);
}

// A loss sets the drain bar to the width shown before it; then the bar
// holds for the delay and shrinks.
void NoteLoss(int32_t &shown, int32_t now, int32_t &drainWidth, int32_t &drainDelay, int32_t scale)
{
    if (shown > now) {
        drainWidth = shown * scale;
        drainDelay = DRAIN_DELAY;
    }
    shown = now;
}

void StepDrain(int32_t &drainWidth, int32_t &drainDelay)
{
    if (drainWidth <= 0) return;
    if (drainDelay > 0) drainDelay -= 1;
    else drainWidth -= 1;
}

} // namespace

void GameScene::DrawHud()
{
    const int32_t life = player->GetLife();
    NoteLoss(shownLife, life, lifeDrainWidth, lifeDrainDelay, 2);
    Quarn::SelectBlendMode(Quarn::BLEND_ALPHA, 128);
    Quarn::DrawRectangle(0, 0, 320, 20, Quarn::PackScreenColor(0, 0, 0), 1);
    Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
    PutCounter(2, 0, RunState.lives, itemGraph, numberGraph);
    Quarn::PutGraph(20, 2, lifeGraphs[0], 1);
    PutCell(21, 3, 0, lifeDrainWidth, DIGIT, lifeGraphs[2]);
    PutCell(21, 3, 0, life * 2, DIGIT, lifeGraphs[1]);
    PutCounter(80, CELL, RunState.items, itemGraph, numberGraph);
    StepDrain(lifeDrainWidth, lifeDrainDelay);
    if (!RunState.bossGauge || boss == nullptr) return;
    const int32_t bossLife = boss->GetLife();
    const int32_t right = BOSS_GAUGE_LEFT + boss->GetMaxLife();
    NoteLoss(shownBossLife, bossLife, bossDrainWidth, bossDrainDelay, 1);
    Quarn::PutGraph(286, 10, bossIconGraph, 1);
    Quarn::PutGraph(188, 2, bossLifeGraphs[0], 1);
    PutCell(right - bossDrainWidth, 3, 0, bossDrainWidth, DIGIT, bossLifeGraphs[2]);
    PutCell(right - bossLife, 3, 0, bossLife, DIGIT, bossLifeGraphs[1]);
    StepDrain(bossDrainWidth, bossDrainDelay);
}
