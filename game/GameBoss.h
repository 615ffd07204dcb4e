// The stage boss: an Enemy with its own construction, update, states and
// defeat, and up to eight minions it summons and owns. The game scene
// creates it when the stage reaches the boss, runs it and its minions every
// frame, stages its entrance, tests its hits, draws it with DrawWithMinions
// and deletes it when its Update returns true; deleting it deletes its
// minions and releases its own sheet and sounds.
//
// GameBoss.cpp: construction, the update, the states and the defeat with
// the two halves of a severed boss. GameBossMinions.cpp: the minion slots
// as the game scene works them, the drawing and the hit tests.
#pragma once

#include "GameBossMinion.h"
#include "GameEnemy.h"

#include <cstdint>

constexpr int BOSS_MINION_COUNT = 8;

// Boss 0's sheet and sounds take far longer to load than a frame lasts (its
// MP3 cries are decoded whole), so the game scene starts them early with the
// engine's asynchronous loading: PreloadBossFiles queues the loads once, the
// boss's construction takes the handles (waiting for any load still running,
// the pump serving the loaders meanwhile), and ForgetBossPreload drops
// handles the scene's end has released. Without a preload the boss loads its
// files itself.
void PreloadBossFiles();
// Waits until the preloaded files are ready (for a scene made where the boss
// arrives at once).
void WaitForBossPreload();
void ForgetBossPreload();

class Boss : public Enemy {
public:
    // Only BOSS_STAGE_1 has data and behaviour; any other number loads
    // nothing and does nothing.
    Boss(int32_t bossNumber, int32_t startX, int32_t startY, int32_t startFacing);
    ~Boss();
    Boss(const Boss &) = delete;
    Boss &operator=(const Boss &) = delete;

    // Deletes the minions, releases the sheet and the sounds.
    void ReleaseBossResources();

    bool Update(int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX, float newPlayerY, int32_t camX,
                int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet);
    void ChangeState(int32_t n) { ChangeStateOf(*this, n); }
    void DispatchState();
    // The two halves of a severed boss: they never hurt.
    void UpdateHalves(int32_t slot);

    // The body, the projectiles, then the minions (lowest slot first)
    // against the player; counts the live minions when it reaches them.
    HitRecord AttackPlayer(HitRecord playerHit, int32_t playerFacing, int32_t px, int32_t py, int32_t playerFrame,
                           Animation playerAnimation);
    // The boss takes a stroke only when it is not blinking or the stroke
    // outranks the one that hit it last; the minions take it regardless.
    void TakeProjectileHit(ProjectileSlot projectile, Animation projectileAnimation);
    int32_t GetBossKind() const { return kind; }
    // The minions behind the boss, the boss, the minions in front.
    void DrawWithMinions(int32_t camX, int32_t camY);

    // ---- The minion slots; a full table drops the summon ----
    void SpawnMinion(int32_t type);
    void DeleteMinion(int32_t slot);
    bool MinionAlive(int32_t slot) const;
    bool UpdateMinion(int32_t slot, int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX, float newPlayerY,
                      int32_t camX, int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet);
    void ApplyMinionMove(int32_t slot, const MapHitCheck &check, float medium);
    // What the game scene's collision reads of the minion in a slot; the
    // caller has checked MinionAlive.
    float FrontEdgeX(int32_t slot) const { return minions[slot]->FrontEdgeX(); }
    bool IsAirborne(int32_t slot) const { return minions[slot]->IsAirborne(); }
    bool IsOnSlope(int32_t slot) const { return minions[slot]->IsOnSlope(); }
    float LeftEdgeX(int32_t slot) const { return minions[slot]->LeftEdgeX(); }
    float RightEdgeX(int32_t slot) const { return minions[slot]->RightEdgeX(); }
    float TopY(int32_t slot) const { return minions[slot]->TopY(); }
    float VelocityX(int32_t slot) const { return minions[slot]->VelocityX(); }
    float VelocityY(int32_t slot) const { return minions[slot]->VelocityY(); }
    float X(int32_t slot) const { return minions[slot]->X(); }
    float Y(int32_t slot) const { return minions[slot]->Y(); }
    // The boss's own body, which the slot forms above would hide.
    using Enemy::FrontEdgeX;
    using Enemy::IsAirborne;
    using Enemy::IsOnSlope;
    using Enemy::LeftEdgeX;
    using Enemy::RightEdgeX;
    using Enemy::TopY;
    using Enemy::VelocityX;
    using Enemy::VelocityY;
    using Enemy::X;
    using Enemy::Y;

    BossMinion *minions[BOSS_MINION_COUNT]{};
    int32_t liveMinions{};

private:
    void BossStates();
    void DefeatSequence();
    void RestartSound(int32_t n) const;
};
