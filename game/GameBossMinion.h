// A boss's minion: a short-lived whirling blade the boss summons into one
// of its eight minion slots (Boss::SpawnMinion). It is an Enemy drawn from
// the boss's own sheet and animations and playing the boss's sounds; it
// hurts the player on contact, cannot be hurt itself and ends by setting
// its finished flag, after which the game scene has the boss delete it.
// The boss sends every minion into a defeat of its own when it falls. The
// game scene reaches minions only through the boss (UpdateMinion,
// ApplyMinionMove, DrawWithMinions and the hit tests).
#pragma once

#include "GameEnemy.h"

#include <cstdint>

// The one boss number with data and behaviour: stage 1's boss. Any other
// loads nothing and does nothing, and so do its minions.
constexpr int32_t BOSS_STAGE_1 = 0;

// What a minion does.
enum MinionType : int32_t {
    MINION_DASH = 0,    // the dash that comes back
    MINION_LEAP = 1,    // the leap over the shoulder
    MINION_TRAIL = 2,   // the trailing blade
};

// The body of boss 0 and of its minions: the 96 x 96 cell with the feet 79
// pixels down its middle, 56 high and 32 wide, falling with this gravity.
void ShapeLikeBossZero(Character &body, float gravity);

class BossMinion : public Enemy {
public:
    // type: a MinionType. The sheet, table and sounds stay the boss's.
    BossMinion(int32_t summonerKind, int32_t type, int32_t sheetGraph,
               const Animation (&bossAnimations)[ANIMATION_SLOT_COUNT],
               const int32_t (&bossSounds)[CHARACTER_SOUND_COUNT], int32_t startX, int32_t startY,
               int32_t startFacing);
    ~BossMinion();
    BossMinion(const BossMinion &) = delete;
    BossMinion &operator=(const BossMinion &) = delete;

    bool Update(int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX, float newPlayerY, int32_t camX,
                int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet);
    void ChangeState(int32_t n) { ChangeStateOf(*this, n); }
    void DispatchState();
    // The body and its projectiles against the player, without items.
    HitRecord AttackPlayer(HitRecord playerHit, int32_t playerFacing, int32_t px, int32_t py, int32_t playerFrame,
                           Animation playerAnimation);
    // Drawn in front of the boss rather than behind it.
    bool IsInFront() const { return inFront; }

    int32_t bossKind{};
    bool inFront{};

private:
    void MinionStates();
    // The three types.
    void Dash();
    void Leap();
    void Trail();
    // The whirl every 30 frames of a state, from its first.
    void Whirl() const;
    void ShowBlade(int32_t number);
    // Silent and done.
    void Finish();
};
