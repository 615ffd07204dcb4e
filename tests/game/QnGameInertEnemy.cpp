// Enemies that stand still for the game scene's phase tests, linked in
// place of the game's enemy sources: each keeps what it is made with and
// stands where it was placed, lands no hit, takes none, finishes when its
// flag is set, and logs every ParkedState call as "ParkedState kind,row,column"
// in the call log, so a test sees which enemies a transition parked and in
// which order. With inert enemies a bot crosses a whole stage.

#include "GameEnemy.h"
#include "QnGameCallRecorder.h"

#include <cstring>

Enemy::Enemy(int32_t enemyKind, int32_t row, int32_t column, int32_t sheetGraph,
             const Animation (&kindAnimations)[ANIMATION_SLOT_COUNT],
             const int32_t (&kindSounds)[CHARACTER_SOUND_COUNT], int32_t startX, int32_t startY, int32_t startFacing)
    : kind(enemyKind), mapRow(row), mapColumn(column), spawnX(startX), spawnY(startY)
{
    sheet = sheetGraph;
    std::memcpy(animations, kindAnimations, sizeof animations);
    std::memcpy(sounds, kindSounds, sizeof sounds);
    x = static_cast<float>(startX);
    y = static_cast<float>(startY);
    facing = startFacing;
}

bool Enemy::Update(int32_t, int32_t, float, float, int32_t, int32_t, int32_t, int32_t)
{
    return finished;
}

void Enemy::DispatchState() {}

void Enemy::ParkedState()
{
    QnGameTest::RecordCall("ParkedState", kind, mapRow, mapColumn);
}

HitRecord Enemy::AttackPlayer(HitRecord, int32_t, int32_t, int32_t, int32_t, Animation)
{
    return HitRecord{};
}

void Enemy::TakeProjectileHit(ProjectileSlot, Animation) {}

void Enemy::StartCommonEffect(int32_t, int32_t, bool, float, float, float, float, int32_t, int32_t, int32_t) {}

void Enemy::SetProjectileAnimation(int32_t, int32_t) {}

void Enemy::UpdateProjectiles() {}
