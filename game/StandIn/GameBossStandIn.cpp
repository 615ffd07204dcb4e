// Stand-in for the boss until it is built: it keeps its number and where it
// was put, its update reports it finished when its flag is set, it lands no
// hit, takes none, summons no minion and draws nothing. Building the boss
// deletes this source.

#include "GameBoss.h"

Boss::Boss(int32_t bossNumber, int32_t startX, int32_t startY, int32_t startFacing)
{
    kind = bossNumber;
    spawnX = startX;
    spawnY = startY;
    x = static_cast<float>(startX);
    y = static_cast<float>(startY);
    facing = startFacing;
}

Boss::~Boss() = default;

bool Boss::Update(int32_t, int32_t, float, float, int32_t, int32_t, int32_t, int32_t)
{
    return finished;
}

void Boss::DispatchState() {}

HitRecord Boss::AttackPlayer(HitRecord, int32_t, int32_t, int32_t, int32_t, Animation)
{
    return HitRecord{};
}

void Boss::TakeProjectileHit(ProjectileSlot, Animation) {}

void Boss::DrawWithMinions(int32_t, int32_t) {}
