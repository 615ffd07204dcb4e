// The heroine: a Character steered by the nine logical buttons. The game
// scene creates one at the stage's start, calls Update once per frame
// before it moves her, hands her the hits she receives (ReceiveHit), takes
// control in its phases (SetCanAct, Hold, WalkTo), reads her slashes to hit
// enemies (GetProjectile, GetSlashAnimation) and draws her with DrawPlayer.
// Update turns input into state changes (GamePlayer.cpp); the state
// handlers are GamePlayerStates.cpp; the slashes as attack projectiles, the
// dash afterimages and the drawing are GamePlayerAttack.cpp.
#pragma once

#include "GameCharacter.h"

#include <cstdint>

constexpr int COMMON_SOUND_COUNT = 10;
constexpr int AFTERIMAGE_COUNT = 30;

// The sounds every character of the game scene shares; the game scene
// loads them when it starts and its end releases them.
struct CommonSoundsRecord {
    int32_t handles[COMMON_SOUND_COUNT]{};
};
extern CommonSoundsRecord CommonSounds;

constexpr int COMMON_SOUND_CURE = 1;

// The player's states. A state that shows one animation shows the one of
// its own number, so these also name the body animations.
enum PlayerState : int32_t {
    PLAYER_STANDING = 0,
    PLAYER_WALKING = 20,
    PLAYER_JUMP_SQUAT = 40,       // also the drop-through's animation
    PLAYER_RISING = 41,
    PLAYER_FALLING = 44,
    PLAYER_LANDING = 47,
    PLAYER_DROPPING = 48,
    PLAYER_DASH = 100,
    PLAYER_DASH_BRAKE = 101,
    PLAYER_WALL_SLIDE = 110,
    PLAYER_WALL_KICK = 111,
    PLAYER_WALL_JUMP = 112,
    PLAYER_VICTORY = 180,
    PLAYER_SLASH_1 = 200,
    PLAYER_SLASH_2 = 210,
    PLAYER_SLASH_3 = 220,
    PLAYER_WALKING_SLASH = 300,
    PLAYER_DASH_SLASH = 400,
    PLAYER_AIR_SLASH = 600,
    PLAYER_AIR_SLASH_END = 601,
    PLAYER_AIR_SLASH_LANDING = 602,
    PLAYER_WALL_SLASH = 700,
    PLAYER_HURT = 5000,
    PLAYER_DYING = 5300,
};

// Body animations that belong to no state of their own.
constexpr int32_t PLAYER_ANIM_WALKING_SLASH_UPPER = 301;    // the walking slash's upper-body overlay, timers 0-2
constexpr int32_t PLAYER_ANIM_WALKING_SLASH_FOLLOW = 302;   // and from timer 3 on
constexpr int32_t PLAYER_ANIM_WALL_SLASH_END = 701;
constexpr int32_t PLAYER_ANIM_HURT_RISING = 5030;           // hurt or dying while moving up

// The player's sound slots.
enum PlayerSound : int32_t {
    PLAYER_SOUND_LAND = 0,       // landing, catching a wall
    PLAYER_SOUND_DASH = 1,
    PLAYER_SOUND_WALK = 2,
    PLAYER_SOUND_WALL_SLIDE = 3,
    PLAYER_SOUND_WATER = 4,
    PLAYER_SOUND_DAMAGE = 5,
    PLAYER_SOUND_DEAD = 6,
    PLAYER_SOUND_SLASH = 7,
    PLAYER_SOUND_WIN = 8,
    PLAYER_SOUND_COUNT = 9,
};

// The effect sheet's animations the player spawns.
enum PlayerEffect : int32_t {
    EFFECT_DUST_AHEAD = 0,
    EFFECT_DUST_BEHIND = 1,
    EFFECT_WALL_KICK = 2,
    EFFECT_WALL_SLIDE = 3,
    EFFECT_SPLASH = 4,
    EFFECT_DEATH_BURST = 5,
    EFFECT_DEATH_SPARK = 6,
    EFFECT_HEALING = 7,
};

// A red translucent copy of one body cell left behind while dashing.
struct AfterimageSlot {
    int32_t x{}, y{};
    int32_t facing{};
    int32_t anim{};        // index in the body table
    int32_t frame{};       // afterimages do not animate
    int32_t age{};
    int32_t lifetime{};    // frees itself when age reaches it
    bool active{};
};

// Queues the player's sheets and sounds ahead of its build (see GamePreload.h).
void PreloadPlayerFiles();

class Player : public Character {
public:
    Player(int32_t startX, int32_t startY, int32_t startFacing);
    ~Player() = default;

    // One frame of the player's logic; returns the finished flag (set at
    // the end of dying).
    bool Update(int32_t headMedium, int32_t feetMedium, int32_t tileAtFeet, int32_t tileBelowFeet);
    void ChangeState(int32_t n) { ChangeStateOf(*this, n); }
    // Runs the handler of stateNo; unknown numbers do nothing.
    void DispatchState();
    // Heals at once (negative damage); any other damage waits in pendingHit
    // for the next Update.
    void ReceiveHit(HitRecord hit);
    bool CanAct() const { return canAct; }
    void SetCanAct(bool value) { canAct = value; }
    // The game scene's phases: stand still (or keep falling) without a handler.
    void Hold();
    // One frame of walking to targetX; true on arrival.
    bool WalkTo(int32_t targetX);
    void ClearAllSlots();

    // ---- Attacks (GamePlayerAttack.cpp) ----
    // Also stamps the next attack id, only when a slot was free.
    int32_t StartProjectile(int32_t kind);
    void UpdateAttacks();
    void SelectSlashAnimation(int32_t slot, int32_t number);
    ProjectileSlot GetProjectile(int32_t k) const;
    bool IsProjectileActive(int32_t k) const;
    Animation GetSlashAnimation(int32_t i) const;
    void AddAfterimage(int32_t px, int32_t py, int32_t imageFacing, int32_t anim, int32_t frame, int32_t lifetime);
    void DrawAfterimages(int32_t camX, int32_t camY);
    void DrawSlashProjectiles(int32_t camX, int32_t camY);
    void DrawPlayer(int32_t camX, int32_t camY);

    int32_t lastLife{};
    int32_t cureFlash{};
    bool canAct{};
    bool dashing{};
    bool turnedThisFrame{};
    AfterimageSlot afterimages[AFTERIMAGE_COUNT]{};
    int32_t slashGraph{};
    int32_t slashOriginX{};
    int32_t slashOriginY{};
    int32_t slashCellWidth{};
    int32_t slashCellHeight{};
    Animation slashAnimations[ANIMATION_SLOT_COUNT]{};
    int32_t liveAttacks{};
    int32_t nextAttackId{};
    bool wallSliding{};
    int32_t wallSlideTime{};

private:
    void PlaySlot(int32_t slot) const;
    // The total duration of effect animation k: the lifetime of its effects.
    int32_t EffectDuration(int32_t k) const;
    void SpawnStillEffect(int32_t px, int32_t py, bool follow, int32_t anim);
    void Splash(int32_t py);
    void RunFreeActions();
    void RunCancels();
    void CatchWall();
    void BlinkWhileInvincible();
    void UpdateWallSlide();

    // ---- State handlers and their terms (GamePlayerStates.cpp) ----
    void RunHandler(int32_t state);
    // Set unless it is already the current animation (no restart).
    void ShowAnimation(int32_t number);
    // The current animation's last tick: timer + 1 reaches its total time.
    bool AnimationEnds() const;
    void Speed(float s);
    void AirSteering();
    void JumpCut();
    void FallClamp();
    void InputTurn();
    void Fall();
    void Land();
    void DustPair();
    void ReturnToStanding();
    void LandOnGround(int32_t next);

    void Standing();
    void Walking();
    void JumpSquat();
    void Rising();
    void Falling();
    void Landing();
    void DroppingThrough();
    void Dash();
    void DashBrake();
    void WallSlide();
    void WallKick();
    void WallJump();
    void VictoryPose();
    void Slash(int32_t state);
    void WalkingSlash();
    void DashSlash();
    void AirSlash();
    void AirSlashEnd();
    void AirSlashLanding();
    void WallSlash();
    void Hurt();
    void Dying();
};
