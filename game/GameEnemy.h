// Every object of the game scene other than the player: the enemies of
// kinds 5-21 and the pick-up items of kinds 1-4 (EnemyKind), each made from
// one of the game scene's 256 enemy templates (EnemyType: the kind's sheet,
// animation table and sounds, filled by GameScene::LoadEnemyTypes). The
// game scene keeps up to 128 in its slots, runs Update once per frame, reads
// the spawn request each leaves, tests hits with AttackPlayer and
// TakeProjectileHit, draws them and deletes one whose Update returns true.
// The boss and its minions derive from Enemy.
//
// Like every character an enemy is large (two animation tables): create it
// on the heap.
#pragma once

#include "GameCharacter.h"

#include <cstdint>

constexpr int ENEMY_TYPE_COUNT = 256;       // templates, addressed by the enemy layer's values
constexpr int ENEMY_COUNTER_COUNT = 10;
constexpr int32_t ENEMY_BLINK_FRAMES = 20;  // the blink after a landed hit

// The kinds of the objects of the game scene other than the player, as the
// stage's enemy palette and the spawn requests name them: 1-4 are pick-up
// items, 5-21 enemies. A template of kind 0 is empty; an enemy of a kind
// outside 1-21 has no values of its own and no behaviour.
enum EnemyKind : int32_t {
    KIND_NONE = 0,
    KIND_LIFE = 1,            // an extra life
    KIND_STOCK_ITEM = 2,      // a healing item kept for later
    KIND_SMALL_HEAL = 3,
    KIND_LARGE_HEAL = 4,
    KIND_LANTERN = 5,
    KIND_UMBRELLA = 6,        // the hopping umbrella
    KIND_GIANT = 7,
    KIND_BITER = 8,
    KIND_SPITTER = 9,
    KIND_WISP = 10,           // a still flame
    KIND_DROPPING_WISP = 11,  // a flame that drops one fireball
    KIND_FIREBALL = 12,       // the dropped fireball, hopping
    KIND_NIGHT_BIRD = 13,
    KIND_GOBLIN = 14,
    KIND_CENTIPEDE = 15,
    KIND_LONG_LEGS = 16,
    KIND_FLIER = 17,          // the long-armed flier
    KIND_BLOCK = 18,          // the floating block
    KIND_SNOW_WOMAN = 19,
    KIND_SNOW_MAN = 20,
    KIND_SNOWBALL = 21,       // thrown by the snow man

    KIND_LAST_ITEM = KIND_LARGE_HEAL,
    KIND_FIRST_ENEMY = KIND_LANTERN,
    KIND_LAST = KIND_SNOWBALL,
    KIND_COUNT = KIND_LAST + 1,
};

// Kinds 1-21: the kinds with values and a behaviour of their own.
constexpr bool IsEnemyKind(int32_t kind)
{
    return kind >= KIND_LIFE && kind <= KIND_LAST;
}

// What all enemies of one kind share and what costs a file load. Kind 0 is
// an empty template.
struct EnemyType {
    int32_t kind{};
    int32_t sheet{};
    Animation animations[ANIMATION_SLOT_COUNT]{};
    int32_t sounds[CHARACTER_SOUND_COUNT]{};   // entries 0 and 1 are used
};

// An object an enemy or the boss asks the game scene to create after its
// update; kind 0 = none.
struct Generater {
    int32_t kind{};
    int32_t x{};
    int32_t y{};
    int32_t facing{};
};

// The game's hit rule: an inactive candidate never lands, and while the
// target's invincibility counter runs only a hit of priority 0 does.
bool HitLands(const HitRecord &pending, const HitRecord &candidate);

// What the game scene hands an enemy, the boss or a minion each frame: the
// media at the head and the feet, the player's feet, the camera and the
// tiles ahead of the feet, 8 pixels above and below.
struct EnemyReadings {
    int32_t headMedium, feetMedium;
    float playerX, playerY;
    int32_t cameraX, cameraY;
    int32_t tileAtFeet, tileBelowFeet;
};

// How a body answers a landed hit: the blink it starts, and whether a hit
// of no attack (id 0) stops a running blink.
struct BlinkRule {
    int32_t frames;
    bool zeroIdStops;
};

class Enemy : public Character {
public:
    // A map placement passes its cell's row and column; a spawn request or
    // a drop passes row 0, column 0.
    Enemy(int32_t enemyKind, int32_t row, int32_t column, int32_t sheetGraph,
          const Animation (&kindAnimations)[ANIMATION_SLOT_COUNT], const int32_t (&kindSounds)[CHARACTER_SOUND_COUNT],
          int32_t startX, int32_t startY, int32_t startFacing);
    ~Enemy() = default;

    // One frame; true when the game scene is to delete the enemy.
    bool Update(int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX, float newPlayerY, int32_t camX,
                int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet);
    void ChangeState(int32_t n) { ChangeStateOf(*this, n); }
    // The off-view rule, then the kind's behaviour.
    void DispatchState();
    // Put back at the spawn point with its counters cleared; also called by
    // the game scene for every enemy when a section transition starts.
    void ParkedState();
    void HurtState();
    void DyingState();
    void DeadState();

    // The hit this enemy lands on the player this frame (inactive for none).
    HitRecord AttackPlayer(HitRecord playerHit, int32_t playerFacing, int32_t px, int32_t py, int32_t playerFrame,
                           Animation playerAnimation);
    // One of the player's strokes: copied into pendingHit when it touches a
    // hittable body and is not the stroke that hit last.
    void TakeProjectileHit(ProjectileSlot projectile, Animation projectileAnimation);
    Generater GetSpawnRequest() const { return spawnRequest; }
    int32_t GetSolidKind() const { return solidKind; }
    int32_t GetKind() const { return kind; }

    void StartCommonEffect(int32_t px, int32_t py, bool slotFollow, float svx, float svy, float sax, float say,
                           int32_t slotFacing, int32_t anim, int32_t lifetime);
    void SetProjectileAnimation(int32_t slot, int32_t number);
    void UpdateProjectiles();

    // Ahead of the enemy is positive; below it is positive.
    float DistanceToPlayerX() const { return (playerX - x) * static_cast<float>(facing); }
    float DistanceToPlayerY() const { return playerY - y; }
    // Both probes ahead of the feet are on an empty tile shape.
    bool LedgeAhead() const;

    int32_t kind{};
    int32_t mapRow{};
    int32_t mapColumn{};
    int32_t spawnX{};
    int32_t spawnY{};
    int32_t cameraX{};
    int32_t cameraY{};
    float playerX{};
    float playerY{};
    bool respawns{};
    bool leftScreen{};
    bool touchingPlayer{};
    bool staggers{};
    bool untouchable{};
    int32_t solidKind{};
    bool stoodOn{};
    HitRecord bodyHit{};
    EffectSlot commonEffects[CHARACTER_SLOT_COUNT]{};
    Generater spawnRequest{};
    int32_t counters[ENEMY_COUNTER_COUNT]{};
    bool alwaysActive{};

protected:
    // The boss's and the minions' start: the Character alone, row and
    // column 0; the derived constructor sets everything else.
    Enemy() = default;
    // Draws from this sheet and table (body and effects alike) and plays
    // these sounds.
    void UseSheet(int32_t sheetGraph, const Animation (&table)[ANIMATION_SLOT_COUNT],
                  const int32_t (&soundHandles)[CHARACTER_SOUND_COUNT]);
    // The effect cells are the body's.
    void EffectCellFromBody();
    // The frame every enemy, the boss and a minion run, with Self's own
    // state change and dispatch and its own projectile step.
    template <typename Self, typename ProjectileStep>
    static bool UpdateFrameOf(Self &self, const EnemyReadings &readings, const BlinkRule &blink,
                              ProjectileStep projectileStep)
    {
        self.TakeReadings(readings);
        const int32_t next = self.ReactToHit(blink);
        if (next >= 0) self.ChangeState(next);
        self.staggers = false;
        if (!self.stateEntered) self.DispatchState();
        self.AdvanceAnimation();
        projectileStep();
        return self.EndFrame();
    }
    void TakeReadings(const EnemyReadings &readings);
    // Applies the pending hit; returns the state it sends the body to (the
    // dying or the hurt state), or -1 to stay.
    int32_t ReactToHit(const BlinkRule &blink);
    // The blink's count and tint, the state time; returns finished.
    bool EndFrame();
    // touchingPlayer: the player's boxes and this body's overlap.
    void NoteTouch(int32_t playerFacing, int32_t px, int32_t py, int32_t playerFrame,
                   const Animation &playerAnimation);
    // The touch, then the body and its projectiles against the player (no
    // items): the hit that lands, or an inactive record.
    HitRecord BodyOrProjectileHit(const HitRecord &playerHit, int32_t playerFacing, int32_t px, int32_t py,
                                  int32_t playerFrame, const Animation &playerAnimation);
    // Writes the body's hit for this frame with the kind's damage.
    void ArmBody(int32_t damage);
    // The shared states 5000, 5200, 5300 and 5900; false for any other.
    bool RunSharedState();

    // ---- The terms of the behaviours' state tables (GameEnemyGround.cpp) ----
    // A state change ends a state's frame, so the terms that may change
    // state say whether they did.
    void AnimOnEntry(int32_t number);   // set on the state's first frame only
    void Stop() { vx = vy = 0.0f; }
    bool AnimationEnds() const;         // this is the current animation's last tick
    bool InRange(float a, float b, float c, float d) const;
    bool Behind() const { return DistanceToPlayerX() < 0.0f; }
    void TakeOff();                     // into the air: state 41
    bool AirCheck();                    // airborne: into state 41
    bool Landing(int32_t next);         // on the ground: into next
    void Turning(int32_t next);         // stand, turn on timer 5, into next at the end
    void PlayKindSound(int32_t n) const;
    // One of the game scene's common sounds ("hit", "bomb", ...).
    static void PlayCommonSound(int32_t index);
    // An effect from the enemy's own sheet that stands for its animation's length.
    void SpawnStill(int32_t px, int32_t py, float svx, float svy, float say, int32_t number);
    // Age 0 of step 0: the projectile is put in play.
    void PlaceProjectile(int32_t slot, float px, float py, bool follow, float pvx, float pvy, int32_t number);
    // Into step 1 with the second animation; step 1 frees the slot at its end.
    void Burst(int32_t slot, int32_t number);
    void RunBurst(int32_t slot);
    // A shot that flies ahead at 2 pixels per frame and bursts on a landed
    // hit or after 240 frames.
    void RunStraightShot(int32_t slot, float offsetAhead, float offsetUp, int32_t number, int32_t burstNumber);

private:
    // What a kind is made with and how it behaves. A field a row leaves out
    // keeps the base classes' value: ay 0, gravity on, the map obeyed, no life,
    // the facing given, animation 0.
    struct KindRow {
        EnemyKind kind = KIND_NONE;   // the row's own index
        float ay = 0.0f;
        int32_t offsetX = 0, offsetY = 0, cellWidth = 0, cellHeight = 0;
        int32_t height = 0, backWidth = 0, frontWidth = 0;
        bool gravityOn = true;
        bool ignoreMap = false;
        int32_t life = 0;
        int32_t bodyDamage = 0;       // 0: the body never hurts
        int32_t heal = 0;             // life the player gains on the touch
        bool pickUp = false;          // an item: never respawns
        bool facesRight = false;      // made facing 1, whatever it is given
        bool alwaysActive = false;    // never parked for being out of the view
        int32_t solidKind = SOLID_NONE;
        int32_t startAnimation = 0;
        void (Enemy::*behaviour)() = nullptr;
        void (Enemy::*projectileStep)(int32_t slot) = nullptr;   // none: its projectiles stay as they are
    };
    // Indexed by the kind (GameEnemy.cpp).
    static const KindRow KIND_ROWS[KIND_COUNT];

    void ItemBehaviour();
    bool AnySlotActive() const;

    // ---- The ground kinds (GameEnemyGround.cpp) ----
    void Umbrella();
    void Giant();
    void Biter();
    void Spitter();
    void Centipede();
    void LongLegs();
    void SnowWoman();
    void SnowMan();
    void Snowball();
    // Their projectiles' steps, one slot at a time.
    void UmbrellaShot(int32_t slot);
    void BiterBite(int32_t slot);
    void SpitterShot(int32_t slot);
    void SnowWomanShard(int32_t slot);
    void SnowManSwing(int32_t slot);

    // ---- The flying and special kinds (GameEnemyFlying.cpp) ----
    void Lantern();
    void Wisp();          // kinds 10, 11 and 12
    void NightBird();
    void Goblin();
    void LongArms();
    void FloatingBlock();
    // Straight at the player at this speed, from where both are now.
    void AimAtPlayer(float speed);
    // The lantern's fire, one slot at a time.
    void LanternFire(int32_t slot);
};
