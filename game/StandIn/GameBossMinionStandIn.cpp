// Stand-in for the boss's minions until they are built: a minion keeps what
// it is made with, does nothing in its update (it ends only when its
// finished flag is set), lands no hit and is drawn in front of the boss.
// Building the minions deletes this source.

#include "GameBossMinion.h"

BossMinion::BossMinion(int32_t summonerKind, int32_t type, int32_t sheetGraph,
                       const Animation (&bossAnimations)[ANIMATION_SLOT_COUNT],
                       const int32_t (&bossSounds)[CHARACTER_SOUND_COUNT], int32_t startX, int32_t startY,
                       int32_t startFacing)
    : bossKind(summonerKind), inFront(true)
{
    kind = type;
    sheet = effectGraph = sheetGraph;
    for (int32_t i = 0; i < ANIMATION_SLOT_COUNT; ++i) animations[i] = effectAnimations[i] = bossAnimations[i];
    for (int32_t i = 0; i < CHARACTER_SOUND_COUNT; ++i) sounds[i] = bossSounds[i];
    x = static_cast<float>(startX);
    y = static_cast<float>(startY);
    spawnX = startX;
    spawnY = startY;
    facing = startFacing;
}

BossMinion::~BossMinion() = default;

bool BossMinion::Update(int32_t, int32_t, float, float, int32_t, int32_t, int32_t, int32_t)
{
    return finished;
}

void BossMinion::DispatchState() {}

HitRecord BossMinion::AttackPlayer(HitRecord, int32_t, int32_t, int32_t, int32_t, Animation)
{
    return HitRecord{};
}
