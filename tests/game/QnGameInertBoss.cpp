// A boss that the game scene's phase tests drive, linked in place of the
// game's boss sources: it keeps its number and where it was put, finishes
// when its flag is set, lands no hit, takes none, summons no minion and
// draws nothing (and loads nothing ahead), so a test sets its state by writing stateNo and sees the
// phases answer.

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

// It has no files, so nothing to load ahead.
void PreloadBossFiles() {}
void WaitForBossPreload() {}
void ForgetBossPreload() {}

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

bool Boss::MinionAlive(int32_t) const
{
    return false;
}

bool Boss::UpdateMinion(int32_t, int32_t, int32_t, float, float, int32_t, int32_t, int32_t, int32_t)
{
    return false;
}

void Boss::DeleteMinion(int32_t) {}

void Boss::ApplyMinionMove(int32_t, const MapHitCheck &, float) {}
