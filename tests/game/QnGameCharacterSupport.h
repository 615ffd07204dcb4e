// What the character tests share: small painted stages, a character
// standing in for an enemy as an obstacle (its own solidKind and stoodOn),
// and one frame's movement of a mover as the game scene runs it: every
// obstacle slot clips the move in slot order, then the map, then the mover
// applies the record with the medium at its position; and the hit of a
// player's stroke as the tests hand it in.
#pragma once

#include "GameCharacter.h"
#include "GameRunState.h"
#include "GameStage.h"

#include <cstdint>
#include <memory>

namespace QnGameTest {

// An empty stage whose chip tile n has attribute n. Fill paints whole cells
// of the chip layer; Water paints whole cells of the foreground layer with
// a medium of 0.5.
class PaintedStage {
public:
    PaintedStage()
    {
        const RunStateRecord saved = RunState;
        RunState.stage = 0;
        stage = std::make_unique<Stage>();
        RunState = saved;
        for (int i = 0; i < STAGE_TILE_COUNT; ++i) {
            stage->chipValues[i] = i;
            for (int q = 0; q < PALETTE_QUARTERS; ++q) stage->chipPalette[i][q] = i;
        }
        stage->foregroundValues[WATER_TILE] = 0.5f;
        for (int q = 0; q < PALETTE_QUARTERS; ++q) stage->foregroundPalette[WATER_TILE][q] = WATER_TILE;
    }
    // Cells covering the pixel rectangle [x1, x2) x [y1, y2).
    void Fill(int x1, int y1, int x2, int y2, int attribute) { Paint(stage->chipLayer, x1, y1, x2, y2, attribute); }
    void Water(int x1, int y1, int x2, int y2) { Paint(stage->foregroundLayer, x1, y1, x2, y2, WATER_TILE); }
    // A one-way platform in the upper quarters of the cells of row y / 32.
    void Platform(int x1, int x2, int y)
    {
        stage->chipPalette[PLATFORM_TILE][0] = stage->chipPalette[PLATFORM_TILE][1] = 2;
        stage->chipPalette[PLATFORM_TILE][2] = stage->chipPalette[PLATFORM_TILE][3] = 0;
        Paint(stage->chipLayer, x1, y, x2, y + 1, PLATFORM_TILE);
    }

    static constexpr int WATER_TILE = 1;
    static constexpr int PLATFORM_TILE = 255;   // a chip tile with a shape of its own
    std::unique_ptr<Stage> stage;

private:
    static void Paint(int32_t (&layer)[MAP_ROWS][MAP_COLUMNS], int x1, int y1, int x2, int y2, int value)
    {
        for (int row = y1 / MAP_CELL; row * MAP_CELL < y2 && row < MAP_ROWS; ++row)
            for (int column = x1 / MAP_CELL; column * MAP_CELL < x2 && column < MAP_COLUMNS; ++column)
                layer[row][column] = value;
    }
};

struct Obstacle {
    Character *body;
    int32_t solidKind;
    bool stoodOn;
};

struct ObstacleSlots {
    Obstacle *slot[ENEMY_SLOT_COUNT] = {};
};

// Returns the record as the mover applied it.
template <typename Mover>
MapHitCheck RunMoveProtocol(Mover &mover, ObstacleSlots &obstacles, Stage &stage, uint8_t eventChecks = 0)
{
    MapHitCheck check{};
    check.standingOn = -1.0f;
    check.moveX = mover.vx;
    check.moveY = mover.vy;
    const float xs[2] = {mover.LeftEdgeX(), mover.RightEdgeX()};
    const float ys[2] = {mover.TopY(), mover.BottomY()};
    for (int j = 0; j < ENEMY_SLOT_COUNT; ++j) {
        Obstacle *o = obstacles.slot[j];
        if (o == nullptr || o->solidKind == SOLID_NONE || o->body == &mover) continue;
        check.moveX = o->body->BlockMover(o->solidKind, o->stoodOn, mover.IsTouching(j), check, xs, ys, mover.x,
                                          mover.y, check.moveX, check.moveY, mover.IsAirborne());
        if (check.standingOn == -2.0f) check.standingOn = static_cast<float>(j);
    }
    stage.MapCollide(eventChecks, check, xs, ys, mover.x, mover.y, check.moveX, check.moveY,
                     static_cast<uint8_t>(mover.IsAirborne()), 0);
    mover.ApplyMove(check, stage.MediumAt(mover.x, mover.y));
    return check;
}

// A stroke of the player's as the tests hand it in: hurt for 10 frames, 60
// frames of invincibility.
inline HitRecord StrokeHit(int32_t damage, int32_t attackId, int32_t priority = 1)
{
    HitRecord h{};
    h.active = true;
    h.damage = damage;
    h.attackId = attackId;
    h.priority = priority;
    h.hurtTime = 10;
    h.invincibleTime = 60;
    return h;
}

} // namespace QnGameTest
