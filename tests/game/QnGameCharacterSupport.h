// What the character tests share: a character standing in for an enemy as
// an obstacle (its own solidKind and stoodOn), and one frame's movement of a
// mover as the game scene runs it: every obstacle slot clips the move in
// slot order, then the map, then the mover applies the record with the
// medium at its position.
#pragma once

#include "GameCharacter.h"
#include "GameStage.h"

#include <cstdint>

namespace QnGameTest {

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

} // namespace QnGameTest
