// Character movement and characters as obstacles (see GameCharacter.h). A
// character never moves itself: its update sets speeds, then the game scene
// clips the move against every enemy that is a block or a platform
// (BlockMover on that enemy) and against the map (Stage::MapCollide), and
// hands the record to ApplyMove, which moves the character, applies gravity,
// keeps the contact flags, drags following slots along and turns map
// hazards into a pending hit.

#include "GameCharacter.h"

#include <cmath>

HitRecord PlainHit(int32_t damage, int32_t attackId)
{
    HitRecord hit{};
    hit.active = true;
    hit.damage = damage;
    hit.knockbackX = -1.0f;
    hit.knockbackY = 0.0f;
    hit.launches = false;
    hit.priority = 1;
    hit.severs = false;
    hit.attackId = attackId;
    hit.hurtTime = 15;
    hit.invincibleTime = 60;
    return hit;
}

namespace {

// The two hazard hits the map deals (attack id 0: no attack); the fall out
// of the map kills outright.
HitRecord HazardHit(int32_t damage)
{
    return PlainHit(damage, 0);
}

constexpr int32_t HAZARD_DAMAGE = 10;
constexpr int32_t FALL_DAMAGE = 28;

// Probes per side: far beyond any body of the game, so an absurd box from a
// damaged file costs a bounded loop instead of a hang.
constexpr int32_t MAX_PROBES = 1 << 16;

// Far above float rounding at map sizes, far below any real step.
constexpr float RIDE_ROUNDING = 1.0f / 256.0f;

} // namespace

void Character::ToggleAirborne()
{
    if (airborne) {
        vy = 0.0f;
        airborne = false;
    } else {
        airborne = true;
    }
}

void Character::SetWallContact(int32_t left, int32_t right)
{
    if (facing == 1) {
        wallBack = left;
        wallFront = right;
    } else {
        wallFront = left;
        wallBack = right;
    }
}

void Character::FollowOwner()
{
    for (EffectSlot &e : effects)
        if (e.active && e.follow) e.x = x, e.y = y;
    for (EffectSlot &e : sheetEffects)
        if (e.active && e.follow) e.x = x, e.y = y;
    for (ProjectileSlot &p : projectiles)
        if (p.active && p.follow) p.x = x, p.y = y;
}

void Character::ApplyMove(const MapHitCheck &check, float medium)
{
    if (!frozen) {
        const float mx = ignoreMap ? vx : check.moveX;
        const float my = ignoreMap ? vy : check.moveY;
        x += mx;
        y += my;
        lastMoveX = mx;
        lastMoveY = my;
    }
    if (keepInMap) {
        const float left = LeftEdgeX();
        if (left < 0.0f) x -= left;
        const float top = TopY();
        if (top < 0.0f) y -= top;
    }
    vx += ax;
    if (airborne && gravityOn) vy += ay * medium;
    if (!ignoreMap) {
        SetWallContact(TruncToInt(check.wallLeft), TruncToInt(check.wallRight));
        onSlope = check.landed > 1.0f;
        if (airborne) onSlope = false;
        if (check.ceiling == 1.0f) vy = 0.0f;
        if ((check.airborne == 1.0f && !airborne) || (check.airborne == 0.0f && airborne)) ToggleAirborne();
        dropThrough = check.dropThrough == 1.0f;
        for (bool &t : touching) t = false;
        if (check.standingOn > -1.0f) {
            const int32_t j = TruncToInt(check.standingOn);
            if (j >= 0 && j < ENEMY_SLOT_COUNT) touching[j] = true;
        }
    }
    FollowOwner();
    if (pendingHit.invincibleTime == 0 && check.hazard == 1.0f) pendingHit = HazardHit(HAZARD_DAMAGE);
    if (check.hazard == 2.0f) pendingHit = HazardHit(FALL_DAMAGE);
}

// ---- This character as an obstacle ----

int32_t Character::SolidCodeAt(int32_t solidKind, float px, float py) const
{
    const bool inside = LeftEdgeX() <= px && px <= RightEdgeX() && TopY() <= py && py <= BottomY();
    return inside ? solidKind : SOLID_NONE;
}

float Character::ClipMoverTop(int32_t solidKind, float px, float py, float d) const
{
    if (SolidCodeAt(solidKind, px, py + d) != SOLID_BLOCK) return d;
    if (d > 0.0f) return TopY() - py - 1.0f;
    if (d < 0.0f) return BottomY() - py + 1.0f;
    return d;
}

float Character::ClipMoverBottom(int32_t solidKind, float px, float py, float d) const
{
    const int32_t c = SolidCodeAt(solidKind, px, py + d);
    if (c != SOLID_BLOCK && c != SOLID_PLATFORM) return d;
    if (d > 0.0f) {
        // A platform catches only a point that started above its top.
        if (solidKind == SOLID_PLATFORM && !(TopY() > py)) return d;
        return TopY() - py - 1.0f;
    }
    if (d < 0.0f) return solidKind == SOLID_BLOCK ? BottomY() - py + 1.0f : d;
    return d;
}

float Character::ClipMoverSide(int32_t solidKind, float px, float py, float d) const
{
    if (SolidCodeAt(solidKind, px + d, py) != SOLID_BLOCK) return d;
    if (d > 0.0f) return LeftEdgeX() - px - 1.0f;
    if (d < 0.0f) return RightEdgeX() - px + 1.0f;
    return d;
}

float Character::BlockMover(int32_t solidKind, bool &stoodOn, bool wasTouching, MapHitCheck &check,
                            const float xs[2], const float ys[2], float mx, float my, float dx, float dy,
                            bool moverAirborne) const
{
    float ddx = dx;
    float ddy = dy;
    if (wasTouching) {
        // The mover stood on this body last frame and rides along with it.
        ddx += lastMoveX;
        ddy += lastMoveY;
        // Feet that were on the top row stay exactly on it: the body's move
        // added to both positions rounds differently at their magnitudes,
        // and a rider left a hair above a sinking body would fall off it.
        const float onTop = TopY() - 1.0f - ys[1];
        if (std::fabs(onTop - lastMoveY) < RIDE_ROUNDING) ddy = dy + onTop;
    }
    const float ox = ddx;
    const float oy = ddy;

    // One probe column per whole pixel across the mover, then one row per
    // whole pixel down each side, shifted by the vertical result.
    for (int32_t k = 0; k < MAX_PROBES && xs[0] + static_cast<float>(k) <= xs[1]; ++k) {
        const float px = xs[0] + static_cast<float>(k);
        ddy = ClipMoverTop(solidKind, px, ys[0], ddy);
        ddy = ClipMoverBottom(solidKind, px, ys[1], ddy);
    }
    for (int side = 0; side < 2; ++side)
        for (int32_t k = 0; k < MAX_PROBES && ys[0] + static_cast<float>(k) <= ys[1]; ++k)
            ddx = ClipMoverSide(solidKind, xs[side], ys[0] + static_cast<float>(k) + ddy, ddx);
    check.moveX = ddx;
    check.moveY = ddy;

    if (ox != ddx) {
        if (dx > 0.0f) {
            if (check.wallRight == 0.0f) check.wallRight = 2.0f;
        } else if (check.wallLeft == 0.0f) {
            check.wallLeft = 2.0f;
        }
    }
    const bool cutFall = oy != ddy && dy > 0.0f;
    if (oy != ddy) {
        if (dy > 0.0f) check.landed = 1.0f;
        else check.ceiling = 1.0f;
    }

    // Climbable sides, by the map's rule on its attributes.
    const bool notOnBlock = SolidCodeAt(solidKind, mx + check.moveX, my + check.moveY + 1.0f) != SOLID_BLOCK;
    auto climbable = [&](float sideX) {
        return (notOnBlock && SolidCodeAt(solidKind, sideX, ys[1] + check.moveY) == SOLID_BLOCK) ||
               SolidCodeAt(solidKind, sideX, ys[0] + check.moveY) == SOLID_BLOCK;
    };
    if (check.wallLeft != 0.0f && climbable(xs[0] + check.moveX - 2.0f)) check.wallLeft += 1.0f;
    if (check.wallRight != 0.0f && climbable(xs[1] + check.moveX + 1.0f)) check.wallRight += 1.0f;

    const int32_t b1 = SolidCodeAt(solidKind, xs[0] + check.moveX, ys[1] + check.moveY + 1.0f);
    const int32_t b2 = SolidCodeAt(solidKind, xs[1] + check.moveX, ys[1] + check.moveY + 1.0f);
    if (check.dropThrough != -1.0f && b1 != SOLID_BLOCK && b2 != SOLID_BLOCK) check.dropThrough = 1.0f;
    // A -1.0 left by an earlier obstacle stays; standing is still tested,
    // so of two bodies under the feet the later slot is the one stood on.
    if (check.airborne != -1.0f) check.airborne = 1.0f;
    // A falling mover stands on this body when a fall was cut and this body
    // is what holds it: it cut the fall itself or lies under a corner. (The
    // cut alone would let a body anywhere claim a mover that landed on
    // another one, and carry it along from the next frame.)
    const bool underCorner = b1 != SOLID_NONE || b2 != SOLID_NONE;
    const bool stands = moverAirborne ? check.landed > 0.0f && (cutFall || underCorner) : underCorner;
    if (stands) {
        check.airborne = -1.0f;
        stoodOn = true;
        check.standingOn = -2.0f;
        if (solidKind == SOLID_BLOCK) check.dropThrough = -1.0f;
    }
    return check.moveX;
}
