// Stand-in for the enemies until their core, items and hits are built: an
// enemy keeps what it is made with and stands where it was placed, its
// update reports it finished when its flag is set, it lands no hit and
// takes none. Building the enemy core deletes this source.

#include "GameEnemy.h"

#include <cstring>

Enemy::Enemy(int32_t enemyKind, int32_t row, int32_t column, int32_t sheetGraph,
             const Animation (&kindAnimations)[ANIMATION_SLOT_COUNT],
             const int32_t (&kindSounds)[CHARACTER_SOUND_COUNT], int32_t startX, int32_t startY, int32_t startFacing)
    : kind(enemyKind), mapRow(row), mapColumn(column), spawnX(startX), spawnY(startY)
{
    sheet = sheetGraph;
    effectGraph = sheetGraph;
    std::memcpy(animations, kindAnimations, sizeof animations);
    std::memcpy(effectAnimations, kindAnimations, sizeof effectAnimations);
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

void Enemy::ParkedState() {}

HitRecord Enemy::AttackPlayer(HitRecord, int32_t, int32_t, int32_t, int32_t, Animation)
{
    return HitRecord{};
}

void Enemy::TakeProjectileHit(ProjectileSlot, Animation) {}

void Enemy::StartCommonEffect(int32_t, int32_t, bool, float, float, float, float, int32_t, int32_t, int32_t) {}

void Enemy::SetProjectileAnimation(int32_t, int32_t) {}

void Enemy::UpdateProjectiles() {}

