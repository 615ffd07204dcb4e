// The boss's minion slots as the game scene works them (see GameBoss.h):
// summoning into the first free slot, the minions' updates and moves,
// deleting them, their drawing around the boss, and the hits between the
// player and the boss with its minions. The game scene calls these from its
// frame after the boss's own update.

#include "GameBoss.h"

void Boss::SpawnMinion(int32_t type)
{
    for (BossMinion *&minion : minions) {
        if (minion != nullptr) continue;
        minion = new BossMinion(kind, type, sheet, animations, sounds, TruncToInt(x), TruncToInt(y), facing);
        return;
    }
}

void Boss::DeleteMinion(int32_t slot)
{
    if (slot < 0 || slot >= BOSS_MINION_COUNT) return;
    delete minions[slot];
    minions[slot] = nullptr;
}

bool Boss::MinionAlive(int32_t slot) const
{
    return slot >= 0 && slot < BOSS_MINION_COUNT && minions[slot] != nullptr;
}

bool Boss::UpdateMinion(int32_t slot, int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX,
                        float newPlayerY, int32_t camX, int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet)
{
    if (!MinionAlive(slot)) return false;
    return minions[slot]->Update(newHeadMedium, newFeetMedium, newPlayerX, newPlayerY, camX, camY, newTileAtFeet,
                                 newTileBelowFeet);
}

void Boss::ApplyMinionMove(int32_t slot, const MapHitCheck &check, float medium)
{
    if (MinionAlive(slot)) minions[slot]->ApplyMove(check, medium);
}

void Boss::DrawWithMinions(int32_t camX, int32_t camY)
{
    auto drawMinions = [&](bool inFront) {
        for (BossMinion *minion : minions) {
            if (minion == nullptr || minion->IsInFront() != inFront) continue;
            minion->DrawCharacter(camX, camY);
            minion->DrawCommonEffects(minion->commonEffects, CommonEffects, camX, camY);
        }
    };
    drawMinions(false);
    DrawCharacter(camX, camY);
    drawMinions(true);
}

HitRecord Boss::AttackPlayer(HitRecord playerHit, int32_t playerFacing, int32_t px, int32_t py, int32_t playerFrame,
                             Animation playerAnimation)
{
    const HitRecord own = BodyOrProjectileHit(playerHit, playerFacing, px, py, playerFrame, playerAnimation);
    if (own.active) return own;
    // Only on a frame when neither the body nor a projectile landed are the
    // minions counted; the lowest slot that lands wins, and every live one
    // is counted.
    liveMinions = 0;
    HitRecord fromMinion{};
    for (BossMinion *minion : minions) {
        if (minion == nullptr) continue;
        if (!fromMinion.active)
            fromMinion = minion->AttackPlayer(playerHit, playerFacing, px, py, playerFrame, playerAnimation);
        liveMinions += 1;
    }
    return fromMinion.active ? fromMinion : HitRecord{};
}

void Boss::TakeProjectileHit(ProjectileSlot projectile, Animation projectileAnimation)
{
    // While it blinks only a stroke of higher priority than the last one
    // gets through.
    if (pendingHit.invincibleTime == 0 || projectile.hit.priority > pendingHit.priority)
        Enemy::TakeProjectileHit(projectile, projectileAnimation);
    for (BossMinion *minion : minions)
        if (minion != nullptr) minion->TakeProjectileHit(projectile, projectileAnimation);
}
