// The stage boss: an Enemy with its own construction, update, states and
// defeat, and up to eight minions it summons and owns. The game scene
// creates it when the stage reaches the boss, runs it and its minions every
// frame, stages its entrance, tests its hits, draws it with DrawWithMinions
// and deletes it when its Update returns true; deleting it releases its own
// sheet and sounds.
#pragma once

#include "GameEnemy.h"

#include <cstdint>

constexpr int BOSS_MINION_COUNT = 8;

class BossMinion;

class Boss : public Enemy {
public:
    Boss(int32_t bossNumber, int32_t startX, int32_t startY, int32_t startFacing);
    ~Boss();
    Boss(const Boss &) = delete;
    Boss &operator=(const Boss &) = delete;

    bool Update(int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX, float newPlayerY, int32_t camX,
                int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet);
    void ChangeState(int32_t n) { ChangeStateOf(*this, n); }
    void DispatchState();
    HitRecord AttackPlayer(HitRecord playerHit, int32_t playerFacing, int32_t px, int32_t py, int32_t playerFrame,
                           Animation playerAnimation);
    void TakeProjectileHit(ProjectileSlot projectile, Animation projectileAnimation);
    int32_t GetBossKind() const { return kind; }
    void DrawWithMinions(int32_t camX, int32_t camY);

    BossMinion *minions[BOSS_MINION_COUNT]{};
    int32_t liveMinions{};
};
