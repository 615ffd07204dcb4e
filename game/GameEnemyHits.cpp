// Hits between the player and the enemies (see GameEnemy.h): each frame the
// game scene hands every enemy the player's strokes (TakeProjectileHit),
// then lets every enemy attack the player (AttackPlayer), in slot order.
// A landed hit is only copied, into the enemy's pendingHit or returned for
// the player's ReceiveHit; the victim's own update applies it. The boss
// and its minions take strokes through the enemy's form too.

#include "GameEnemy.h"

namespace {

HitRecord Cure(int32_t amount)
{
    HitRecord cure{};
    cure.active = true;
    cure.damage = -amount;
    return cure;
}

} // namespace

bool HitLands(const HitRecord &pending, const HitRecord &candidate)
{
    if (!candidate.active) return false;
    return pending.invincibleTime <= 0 || candidate.priority == 0;
}

HitRecord Enemy::AttackPlayer(HitRecord playerHit, int32_t playerFacing, int32_t px, int32_t py, int32_t playerFrame,
                              Animation playerAnimation)
{
    if (kind >= KIND_FIRST_ENEMY)
        return BodyOrProjectileHit(playerHit, playerFacing, px, py, playerFrame, playerAnimation);
    // The heals act on the touch; lives and stock items in their own update.
    NoteTouch(playerFacing, px, py, playerFrame, playerAnimation);
    const int32_t heal = IsEnemyKind(kind) ? KIND_ROWS[kind].heal : 0;
    if (touchingPlayer && heal > 0) return Cure(heal);
    return HitRecord{};
}

void Enemy::NoteTouch(int32_t playerFacing, int32_t px, int32_t py, int32_t playerFrame,
                      const Animation &playerAnimation)
{
    touchingPlayer = BoxesOverlap(playerFacing, static_cast<float>(px), static_cast<float>(py), playerFrame,
                                  playerAnimation, facing, x, y, CurrentFrame(), CurrentAnimation());
}

HitRecord Enemy::BodyOrProjectileHit(const HitRecord &playerHit, int32_t playerFacing, int32_t px, int32_t py,
                                     int32_t playerFrame, const Animation &playerAnimation)
{
    NoteTouch(playerFacing, px, py, playerFrame, playerAnimation);
    // The body first; at most one hit per enemy and frame.
    if (touchingPlayer && HitLands(playerHit, bodyHit)) return bodyHit;
    const float fx = static_cast<float>(px);
    const float fy = static_cast<float>(py);
    for (ProjectileSlot &p : projectiles) {
        if (!p.active || p.anim < 0 || p.anim >= ANIMATION_SLOT_COUNT) continue;
        if (!BoxesOverlap(playerFacing, fx, fy, playerFrame, playerAnimation, p.facing, p.x, p.y, p.frame,
                          effectAnimations[p.anim]))
            continue;
        if (!HitLands(playerHit, p.hit)) continue;
        p.hitLanded = true;
        return p.hit;
    }
    return HitRecord{};
}

void Enemy::TakeProjectileHit(ProjectileSlot projectile, Animation projectileAnimation)
{
    // A stroke hits each body once, however many frames it touches it; the
    // next stroke (a new id) hits again even while the blink runs. The
    // projectile itself is not marked, so one stroke hits every body it
    // touches.
    if (projectile.hit.attackId == pendingHit.attackId || !bodyHit.active || untouchable) return;
    if (!BoxesOverlap(facing, x, y, CurrentFrame(), CurrentAnimation(), projectile.facing, projectile.x, projectile.y,
                      projectile.frame, projectileAnimation))
        return;
    pendingHit = projectile.hit;
}
