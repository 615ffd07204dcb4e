// The player's construction, per-frame update, hits and the game scene's
// controls (see GamePlayer.h). Update runs a fixed order every frame:
// splashes, flags, healing and its flash, the pending hit, the input's
// free actions or cancels, the state handler, the animation tick, the
// attacks, afterimages, the wall slide, the invincibility blink, the state
// time.

#include "GamePlayer.h"
#include "GameInput.h"
#include "GamePreload.h"
#include "GameRunState.h"

#include "Quarn.h"

// One shared record of common sounds; Update plays and restarts its cure handle whenever her life
// has risen since the last frame.
CommonSoundsRecord CommonSounds;

namespace {

// Starting life, maximum life and the first lastLife all take this value, so the first Update sees
// no heal.
constexpr int32_t START_LIFE = 28;
// Length of the green flash after a heal; with the frameCounter % 4 < 2 test, about half of these
// frames are tinted.
constexpr int32_t CURE_FLASH_FRAMES = 10;
constexpr int32_t AFTERIMAGE_LIFETIME = 6;
constexpr float WALK_SPEED = 2.0f;

// The constructor fills sounds[i] from entry i, so this order is the slot order that PlaySlot and
// the PLAYER_SOUND_ constants index.
const char *const PLAYER_SOUND_FILES[PLAYER_SOUND_COUNT] = {
    "GameData/se/player/walljump.wav", "GameData/se/player/dash.wav",   "GameData/se/player/walk.wav",
    "GameData/se/player/wallfall.wav", "GameData/se/player/waterin.wav", "GameData/se/player/damage.wav",
    "GameData/se/player/dead.wav",     "GameData/se/player/slash.wav",  "GameData/se/player/win.wav",
};

constexpr const char *PLAYER_SHEET = "GameData/img/player/akane.png";
constexpr const char *PLAYER_EFFECT_SHEET = "GameData/img/player/effect.png";
constexpr const char *SLASH_SHEET = "GameData/img/player/slash.png";
// PreloadPlayerFiles and the constructor pass this same buffer count for every player sound.
constexpr int PLAYER_SOUND_BUFFERS = 3;

// Used on wallFront in the wall-catch tests; a negative odd value also counts, since -3 % 2 is -1.
bool IsOdd(int32_t value)
{
    return value % 2 != 0;
}

} // namespace

// Names the same sheets and sound files, with the same buffer count, that the constructor takes,
// so they can load before a Player exists.
void PreloadPlayerFiles()
{
    PreloadGraph(PLAYER_SHEET);
    PreloadGraph(PLAYER_EFFECT_SHEET);
    for (const char *sound : PLAYER_SOUND_FILES) PreloadSound(sound, PLAYER_SOUND_BUFFERS);
    PreloadGraph(SLASH_SHEET);
}

// Starts standing on the ground at the given position and facing, with full life; nextAttackId
// begins at 1 and no attack is live.
Player::Player(int32_t startX, int32_t startY, int32_t startFacing)
    : lastLife(START_LIFE), cureFlash(0), canAct(true), dashing(false), turnedThisFrame(false), afterimages(),
      slashGraph(0), slashOriginX(-32), slashOriginY(-79), slashCellWidth(96), slashCellHeight(96), slashAnimations(),
      liveAttacks(0), nextAttackId(1), wallSliding(false), wallSlideTime(0)
{
    x = static_cast<float>(startX);
    y = static_cast<float>(startY);
    facing = startFacing;
    sheet = TakeGraph(PLAYER_SHEET);
    offsetX = -32;
    offsetY = -47;
    cellWidth = cellHeight = 64;
    LoadAnimation(animations, "GameData/data/player/playeranim.csv", "GameData/data/player/animelem.csv");
    ay = 0.45f;
    keepInMap = true;
    // With 8 on each side of x and a height of 32, her body is 16 wide.
    height = 32;
    backWidth = frontWidth = 8;
    maxLife = life = START_LIFE;
    stateNo = PLAYER_STANDING;
    inAir = false;
    effectGraph = TakeGraph(PLAYER_EFFECT_SHEET);
    effectOriginX = -24;
    effectOriginY = -39;
    effectCellWidth = effectCellHeight = 48;
    LoadAnimation(effectAnimations, "GameData/data/player/effectanim.csv", "GameData/data/player/effectelem.csv");
    finished = false;
    for (int i = 0; i < PLAYER_SOUND_COUNT; ++i) sounds[i] = TakeSound(PLAYER_SOUND_FILES[i], PLAYER_SOUND_BUFFERS);
    slashGraph = TakeGraph(SLASH_SHEET);
    LoadAnimation(slashAnimations, "GameData/data/player/slashanim.csv", "GameData/data/player/slashelem.csv");
}

// Unlike the cure sound in Update, the handle is not stopped before it is played.
void Player::PlaySlot(int32_t slot) const
{
    Quarn::PlaySoundHandle(sounds[slot], 1, 1);
}

// A still effect is given exactly one run of its animation, its totalTime, as its duration.
int32_t Player::EffectDuration(int32_t k) const
{
    return effectAnimations[k].totalTime;
}

void Player::SpawnStillEffect(int32_t px, int32_t py, bool follow, int32_t anim)
{
    SpawnEffect(px, py, follow, 0.0f, 0.0f, 0.0f, 0.0f, facing, anim, EffectDuration(anim));
}

void Player::Splash(int32_t py)
{
    PlaySlot(PLAYER_SOUND_WATER);
    SpawnStillEffect(TruncToInt(x), py, false, EFFECT_SPLASH);
}

// The four values are this frame's media and tiles; they are compared with the stored ones before
// they are overwritten.
bool Player::Update(int32_t newHeadMedium, int32_t newFeetMedium, int32_t newTileAtFeet, int32_t newTileBelowFeet)
{
    // 1. Splashes only on a change of medium: the stored values are the last frame's.
    if (headMedium != 1.0f && newHeadMedium == 1) Splash(16 * (TruncToInt(TopY()) / 16 + 1) + 2);
    // When the feet leave medium 1, the splash sits on the top edge of the feet's tile plus 2: y
    // 70 gives 16*4+2 = 66. On entry to medium 1 the head's splash uses the tile below instead:
    // TopY 37 gives 16*(2+1)+2 = 50.
    if (feetMedium == 1.0f && newFeetMedium != 1) Splash(16 * (TruncToInt(y) / 16) + 2);
    headMedium = static_cast<float>(newHeadMedium);
    feetMedium = static_cast<float>(newFeetMedium);
    tileAtFeet = newTileAtFeet;
    tileBelowFeet = newTileBelowFeet;

    // 2-3. Flags that live one frame.
    if (stateNo != PLAYER_DROPPING && ignoreMap) ignoreMap = false;
    turnedThisFrame = false;
    hidden = false;
    tinted = false;

    // 4-6. A heal arrives through ReceiveHit after the last Update: seen here.
    if (lastLife < life) {
        // The cure sound is stopped first so that a heal during its playback starts it again from
        // the beginning; the healing effect follows her.
        const int32_t cure = CommonSounds.handles[COMMON_SOUND_CURE];
        if (Quarn::IsSoundHandlePlaying(cure) == 1) Quarn::StopSoundHandle(cure);
        Quarn::PlaySoundHandle(cure, 1, 1);
        cureFlash = CURE_FLASH_FRAMES;
        SpawnStillEffect(TruncToInt(x), TruncToInt(y), true, EFFECT_HEALING);
    }
    if (cureFlash > 0) {
        if (RunState.frameCounter % 4 < 2) SetTint(0, 255, 0, 0, 255, 0);
        cureFlash -= 1;
    }
    // This is stored after the test, so each frame compares life with the previous frame's value.
    lastLife = life;

    // 7. A pending hit: every state but dying gives way to the hurt state.
    if (pendingHit.active && stateNo != PLAYER_DYING) {
        canAct = false;
        dashing = false;
        ChangeState(PLAYER_HURT);
    }

    // 8-9. Input.
    if (canAct) RunFreeActions();
    else RunCancels();

    // 10-12.
    if (!stateEntered) DispatchState();
    AdvanceAnimation();
    UpdateAttacks();

    // 13. One afterimage every third frame while dashing.
    if (dashing && RunState.frameCounter % 3 == 0)
        AddAfterimage(TruncToInt(x), TruncToInt(y), facing, animSlot, frameIndex, AFTERIMAGE_LIFETIME);

    // 14-15.
    UpdateWallSlide();

    // 16-17.
    BlinkWhileInvincible();
    // The state time counts up only after everything else, so a handler sees timer 0 on the frame
    // after its state began.
    ++timer;
    stateEntered = false;
    return finished;
}

void Player::CatchWall()
{
    canAct = false;
    dashing = false;
    SetAnimation(PLAYER_WALL_SLIDE);
    ChangeState(PLAYER_WALL_SLIDE);
}

// The first matching branch wins, so the attacks outrank dropping, the wall catch, the dash, the
// jump and the walk. Turning is tested separately and can happen together with any of them.
void Player::RunFreeActions()
{
    const GameButtons &b = GameInput.buttons;
    if (BackButton() > 0 && ForwardButton() == 0) {
        TurnAround();
        // Turning sets this flag, which blocks a wall catch in the same frame.
        turnedThisFrame = true;
    }
    const bool noSlash = liveAttacks == 0;
    if (inAir && AttackPressedWithin(5) && noSlash) {
        canAct = false;
        SetAnimation(PLAYER_AIR_SLASH);
        ChangeState(PLAYER_AIR_SLASH);
    } else if (!inAir && b.dash == 1 && AttackPressedWithin(3) && noSlash) {
        canAct = false;
        SetAnimation(PLAYER_DASH_SLASH);
        ChangeState(PLAYER_DASH_SLASH);
    } else if (!inAir && ForwardButton() > 0 && AttackPressedWithin(1) && noSlash) {
        canAct = false;
        ChangeState(PLAYER_WALKING_SLASH);
    } else if (!inAir && AttackPressedWithin(3) && noSlash) {
        canAct = false;
        SetAnimation(PLAYER_SLASH_1);
        ChangeState(PLAYER_SLASH_1);
    } else if (!inAir && dropThrough && b.down > 0 && b.jump == 1 && stateNo != PLAYER_DROPPING) {
        inAir = true;
        airborne = true;
        canAct = false;
        dashing = false;
        SetAnimation(PLAYER_JUMP_SQUAT);
        ChangeState(PLAYER_DROPPING);
    } else if (inAir && ForwardButton() > 0 && IsOdd(wallFront) && stateNo != PLAYER_WALL_SLIDE && vy >= 0.0f &&
               !turnedThisFrame) {
        CatchWall();
    } else if (!inAir && b.dash == 1 && stateNo != PLAYER_DASH) {
        canAct = false;
        dashing = true;
        SetAnimation(PLAYER_DASH);
        ChangeState(PLAYER_DASH);
    } else if (!inAir && b.jump == 1 && stateNo != PLAYER_JUMP_SQUAT) {
        canAct = false;
        SetAnimation(PLAYER_JUMP_SQUAT);
        ChangeState(PLAYER_JUMP_SQUAT);
    } else if (!inAir && ForwardButton() > 0 && stateNo != PLAYER_WALKING) {
        SetAnimation(PLAYER_WALKING);
        ChangeState(PLAYER_WALKING);
    }
}

// While canAct is false, only these state-specific interruptions apply, in this priority order.
void Player::RunCancels()
{
    const bool noSlash = liveAttacks == 0;
    if (inAir && ForwardButton() > 0 && IsOdd(wallFront) && vy >= 0.0f && !turnedThisFrame &&
        (stateNo == PLAYER_WALL_JUMP || stateNo == PLAYER_AIR_SLASH || stateNo == PLAYER_AIR_SLASH_END)) {
        CatchWall();
    } else if (stateNo == PLAYER_WALL_JUMP && AttackPressedWithin(5) && noSlash) {
        canAct = false;
        SetAnimation(PLAYER_AIR_SLASH);
        ChangeState(PLAYER_AIR_SLASH);
    } else if (stateNo == PLAYER_WALL_SLIDE && AttackPressedWithin(5) && noSlash) {
        canAct = false;
        ChangeState(PLAYER_WALL_SLASH);
    } else if (stateNo == PLAYER_DASH && AttackPressedWithin(3) && noSlash) {
        canAct = false;
        SetAnimation(PLAYER_DASH_SLASH);
        ChangeState(PLAYER_DASH_SLASH);
    } else if ((stateNo == PLAYER_WALKING_SLASH && timer > 5 && AttackPressedWithin(3)) ||
               (stateNo == PLAYER_LANDING && !inAir && AttackPressedWithin(3) && noSlash)) {
        canAct = false;
        SetAnimation(PLAYER_SLASH_1);
        ChangeState(PLAYER_SLASH_1);
    } else if (stateNo == PLAYER_SLASH_1 && frameIndex > 2 && frameIndex < 7 && AttackPressedWithin(3)) {
        canAct = false;
        SetAnimation(PLAYER_SLASH_2);
        ChangeState(PLAYER_SLASH_2);
    } else if (stateNo == PLAYER_SLASH_2 && frameIndex > 1 && frameIndex < 7 && AttackPressedWithin(3)) {
        canAct = false;
        SetAnimation(PLAYER_SLASH_3);
        ChangeState(PLAYER_SLASH_3);
    }
}

// wallSliding must be set again every frame or the slide ends, because it is cleared below. The
// sound plays at slide times 5, 25, 45 and so on, and dust appears at 4, 10, 16 and so on while
// the feet are in medium 1.
void Player::UpdateWallSlide()
{
    if (wallSliding) {
        if (wallSlideTime > 4 && wallSlideTime % 20 == 5) PlaySlot(PLAYER_SOUND_WALL_SLIDE);
        if (feetMedium == 1.0f && wallSlideTime % 6 == 4)
            SpawnStillEffect(TruncToInt(BackEdgeX()), TruncToInt(y), false, EFFECT_WALL_SLIDE);
        wallSlideTime += 1;
    } else {
        wallSlideTime = 0;
    }
    if (Quarn::IsSoundHandlePlaying(sounds[PLAYER_SOUND_WALL_SLIDE]) == 1 && !wallSliding)
        Quarn::StopSoundHandle(sounds[PLAYER_SOUND_WALL_SLIDE]);
    wallSliding = false;
}

// The invincibility time counts down here before the tint test, so the last frame is never white.
void Player::BlinkWhileInvincible()
{
    int32_t &left = pendingHit.invincibleTime;
    if (left > 0) left -= 1;
    // White every 2 of 4 frames, slowing to 2 of 8 for the last half second.
    const int32_t frame = RunState.frameCounter;
    if ((left > 30 && frame % 4 < 2) || (left >= 1 && left <= 30 && frame % 8 < 2))
        SetTint(255, 255, 255, 255, 255, 255);
}

// Negative damage heals by its size, and only below maximum life and outside nine-lives mode;
// Update shows the heal on its next run. Any other active hit replaces the pending one, so the
// last hit received before Update wins.
void Player::ReceiveHit(HitRecord hit)
{
    if (!hit.active) return;
    if (hit.damage < 0) {
        if (life < maxLife && !RunState.nineLives) AddLife(-hit.damage);
        return;
    }
    pendingHit = hit;
}

// Stops her in place, facing right, with canAct set, and shows falling in the air or walking on
// the ground.
void Player::Hold()
{
    vx = 0.0f;
    if (vy < 0.0f) vy = 0.0f;
    dashing = false;
    wallSliding = false;
    canAct = true;
    facing = 1;
    timer = 0;
    prevStateNo = stateNo;
    if (inAir) {
        ShowAnimation(PLAYER_FALLING);
        stateNo = PLAYER_FALLING;
    } else {
        if (CurrentAnimationNumber() == PLAYER_WALKING_SLASH) SelectAnimationSlot(PLAYER_WALKING);
        else ShowAnimation(PLAYER_WALKING);
        stateNo = PLAYER_WALKING;
    }
    AdvanceAnimation();
}

// Returns true on the frame she reaches the target. A fall or landing first runs the landing
// state, and her facing is set toward the target only when she is not already walking.
bool Player::WalkTo(int32_t targetX)
{
    vy = 0.0f;
    dashing = false;
    wallSliding = false;
    canAct = false;
    const float target = static_cast<float>(targetX);
    const int32_t current = CurrentAnimationNumber();
    if (current != PLAYER_WALKING) facing = target >= x ? 1 : -1;
    if (current == PLAYER_FALLING || current == PLAYER_LANDING) {
        if (current == PLAYER_FALLING) ChangeState(PLAYER_LANDING);
        else RunHandler(PLAYER_LANDING);
        AdvanceAnimation();
        // Her own update does not run while she is walked, so the landing's
        // time is counted here; otherwise it would never end and the walk
        // would never start.
        if (stateNo == PLAYER_LANDING) ++timer;
        return false;
    }
    ShowAnimation(PLAYER_WALKING);
    // The walk sound plays at animation times 15, 45, 75 and so on.
    if (animTime % 30 == 15) PlaySlot(PLAYER_SOUND_WALK);
    SetVelocityXForward(WALK_SPEED);
    // Arrival or overshoot snaps x onto the target: facing 1, x 121 and target 120 gives x = 120
    // and the standing state.
    if ((facing == 1 && x >= target) || (facing == -1 && x <= target)) {
        vx = 0.0f;
        x = target;
        ChangeState(PLAYER_STANDING);
        canAct = false;
        AdvanceAnimation();
        return true;
    }
    AdvanceAnimation();
    return false;
}

// Clears the afterimages as well as the slots that ClearSlots handles.
void Player::ClearAllSlots()
{
    for (AfterimageSlot &a : afterimages) a.active = false;
    ClearSlots();
}

// Calling this every frame does not restart the current animation; only a different number changes
// it.
void Player::ShowAnimation(int32_t number)
{
    if (CurrentAnimationNumber() != number) SetAnimation(number);
}
