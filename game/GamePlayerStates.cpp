// The player's 24 state handlers (see GamePlayer.h). DispatchState runs the
// handler of the current state number, from Update or at once from
// ChangeState; a number without a handler does nothing. Each handler sets
// this frame's speeds and flags (the game scene moves the player
// afterwards), picks the animation, starts slashes, plays sounds and
// decides the exit. A handler that changes state has the next handler run
// inside that call, in the same frame.

#include "GamePlayer.h"
#include "GameInput.h"
#include "GameRandom.h"

#include <algorithm>

namespace {

constexpr float FALL_CLAMP = 7.0f;
constexpr float WALK_SPEED = 2.0f;
constexpr float DASH_SPEED = 4.0f;
constexpr float DASH_AIR_SPEED = 3.5f;
constexpr float JUMP_SPEED = -7.0f;
constexpr float DASH_JUMP_SPEED = -7.5f;
constexpr float WALL_JUMP_SPEED = -6.0f;
constexpr float WALL_SLIDE_SPEED = 1.0f;
constexpr float DROP_SPEED = 4.0f;

const GameButtons &Buttons()
{
    return GameInput.buttons;
}

// Pressed in this frame or the one before: the window the jump states allow.
bool JumpPressedLately()
{
    return Buttons().jump == 1 || Buttons().jump == 2;
}

} // namespace

void Player::DispatchState()
{
    RunHandler(stateNo);
}

// ---- The handlers' terms ----

bool Player::AnimationEnds() const
{
    return timer + 1 >= animations[animSlot].totalTime;
}

void Player::Speed(float s)
{
    SetVelocityXForward(s);
}

void Player::AirSteering()
{
    if (ForwardButton() > 0) Speed(dashing ? DASH_AIR_SPEED : WALK_SPEED);
    else Speed(0.0f);
}

void Player::JumpCut()
{
    if (Buttons().jump == 0 && vy < 0.0f) vy = 0.0f;
}

void Player::FallClamp()
{
    vy = std::min(vy, FALL_CLAMP);
}

void Player::InputTurn()
{
    if (BackButton() > 0 && ForwardButton() == 0) {
        TurnAround();
        turnedThisFrame = true;
    }
}

void Player::Fall()
{
    inAir = true;
    ChangeState(44);
}

void Player::Land()
{
    inAir = false;
    dashing = false;
    SetAnimation(47);
    ChangeState(602);
}

void Player::DustPair()
{
    const float side = 16.0f * static_cast<float>(facing);
    SpawnStillEffect(TruncToInt(x + side), TruncToInt(y), false, EFFECT_DUST_AHEAD);
    SpawnStillEffect(TruncToInt(x - side), TruncToInt(y), false, EFFECT_DUST_BEHIND);
}

void Player::ReturnToStanding()
{
    canAct = true;
    SetAnimation(0);
    ChangeState(0);
}

void Player::LandOnGround(int32_t next)
{
    inAir = false;
    canAct = true;
    SetAnimation(47);
    ChangeState(next);
}

// ---- The handlers ----

void Player::RunHandler(int32_t state)
{
    switch (state) {
    case 0: Standing(); break;
    case 20: Walking(); break;
    case 40: JumpSquat(); break;
    case 41: Rising(); break;
    case 44: Falling(); break;
    case 47: Landing(); break;
    case 48: DroppingThrough(); break;
    case 100: Dash(); break;
    case 101: DashBrake(); break;
    case 110: WallSlide(); break;
    case 111: WallKick(); break;
    case 112: WallJump(); break;
    case 180: VictoryPose(); break;
    case 200:
    case 210:
    case 220: Slash(state); break;
    case 300: WalkingSlash(); break;
    case 400: DashSlash(); break;
    case 600: AirSlash(); break;
    case 601: AirSlashEnd(); break;
    case 602: AirSlashLanding(); break;
    case 700: WallSlash(); break;
    case 5000: Hurt(); break;
    case 5300: Dying(); break;
    default: break;
    }
}

void Player::Standing()
{
    if (airborne) return Fall();
    ShowAnimation(0);
    vx = vy = 0.0f;
}

void Player::Walking()
{
    if (airborne) return Fall();
    if (CurrentAnimationNumber() == 300) SelectAnimationSlot(20);   // keeps the walk cycle's frame
    ShowAnimation(20);
    Speed(WALK_SPEED);
    vy = 0.0f;
    if (animTime % 30 == 15) PlaySlot(PLAYER_SOUND_WALK);
    if (ForwardButton() == 0) {
        SetAnimation(0);
        ChangeState(0);
    }
}

void Player::JumpSquat()
{
    ShowAnimation(40);
    vx *= 0.5f;
    if (Buttons().dash == 1 || Buttons().dash == 2) dashing = true;
    if (AnimationEnds()) {
        inAir = true;
        airborne = true;
        vy = dashing ? DASH_JUMP_SPEED : JUMP_SPEED;
        SetAnimation(41);
        ChangeState(41);
    }
}

void Player::Rising()
{
    canAct = true;
    ShowAnimation(41);
    if (Buttons().jump == 0) vy = 0.0f;
    AirSteering();
    if (vy >= 0.0f) ChangeState(44);
}

void Player::Falling()
{
    canAct = true;
    if (!airborne) {
        dashing = false;
        return LandOnGround(47);
    }
    JumpCut();
    ShowAnimation(vy < 0.0f ? 41 : 44);
    AirSteering();
    FallClamp();
}

void Player::Landing()
{
    ShowAnimation(47);
    vx = vy = 0.0f;
    if (timer == 0) PlaySlot(PLAYER_SOUND_LAND);
    if (AnimationEnds()) {
        inAir = false;
        ReturnToStanding();
    }
}

void Player::DroppingThrough()
{
    // Sinks through the floor on timers 0 and 1, ignoring the map.
    ShowAnimation(40);
    vx = 0.0f;
    if (timer == 0) vy = DROP_SPEED;
    ignoreMap = true;
    if (timer > 1) {
        vy = 0.0f;
        inAir = true;
        airborne = true;
        ignoreMap = false;
        ChangeState(44);
    }
}

void Player::Dash()
{
    if (airborne) return Fall();
    ShowAnimation(100);
    if (timer == 0 && CurrentAnimationNumber() == 100 && prevStateNo != 100) {
        PlaySlot(PLAYER_SOUND_DASH);
        DustPair();
    }
    if (timer > 6 && timer < 20 && BackButton() > 0) {
        // The dash restarts the other way; the restarted handler has done
        // this frame's work.
        TurnAround();
        return ChangeState(100);
    }
    if (frameIndex > 0) Speed(DASH_SPEED);   // on frame 0 vx stays as it was
    vy = 0.0f;
    if (JumpPressedLately()) {
        inAir = true;
        airborne = true;
        vy = dashing ? DASH_JUMP_SPEED : JUMP_SPEED;
        ChangeState(41);
    } else if ((Buttons().dash == 0 && timer > 6) || animTime > 30) {
        dashing = false;
        canAct = true;
        SetAnimation(101);
        ChangeState(101);
    }
}

void Player::DashBrake()
{
    if (airborne) return Fall();
    ShowAnimation(101);
    vx *= 0.5f;
    vy = 0.0f;
    if (AnimationEnds()) ReturnToStanding();
}

void Player::WallSlide()
{
    if (!airborne) return LandOnGround(47);
    wallSliding = true;
    if (animTime == 0) PlaySlot(PLAYER_SOUND_LAND);
    if (!JumpPressedLately()) {
        ShowAnimation(110);
        if (animTime < 3) vy = 0.0f;
        else vy = std::min(vy, WALL_SLIDE_SPEED);
        if (animTime == 2) TurnAround();   // now facing away from the wall
        if (CurrentAnimationNumber() == 110 && animTime > 2 && (BackButton() == 0 || wallBack == 0)) {
            canAct = true;
            ChangeState(44);
        }
        return;
    }
    if (animTime > 2) TurnAround();   // facing the wall again
    SetAnimation(111);
    ChangeState(111);
}

void Player::WallKick()
{
    if (!airborne) {
        dashing = false;
        return LandOnGround(47);
    }
    wallSliding = false;
    ShowAnimation(111);
    vy = 0.0f;
    if (timer == 0) SpawnStillEffect(TruncToInt(FrontEdgeX()), TruncToInt(y), false, EFFECT_WALL_KICK);
    if (Buttons().dash >= 1 && Buttons().dash <= 5) dashing = true;
    if (AnimationEnds()) {
        vy = WALL_JUMP_SPEED;
        SetAnimation(112);
        ChangeState(112);
    }
}

void Player::WallJump()
{
    ShowAnimation(112);
    // Still facing the wall: pushed away from it for the first 3 frames.
    int32_t d = 0;
    if (timer < 3 || BackButton() > 0) d = -1;
    else if (ForwardButton() > 0) d = 1;
    Speed(static_cast<float>(d) * (dashing ? DASH_AIR_SPEED : WALK_SPEED));
    JumpCut();
    if (timer > 4 || BackButton() > 0) {
        if (BackButton() > 0) TurnAround();
        ChangeState(44);
    }
}

void Player::VictoryPose()
{
    ShowAnimation(180);
    if (timer == 0) StartProjectile(180);
    if (timer == 9) PlaySlot(PLAYER_SOUND_WIN);
    vx = vy = 0.0f;
}

void Player::Slash(int32_t state)
{
    if (airborne) {
        canAct = true;
        return Fall();
    }
    ShowAnimation(state);
    vx = 0.0f;
    // The third slash sounds a little later than it starts.
    if (timer == (state == 220 ? 3 : 0)) PlaySlot(PLAYER_SOUND_SLASH);
    if (timer == 0) StartProjectile(state);
    if (AnimationEnds()) ReturnToStanding();
}

void Player::WalkingSlash()
{
    if (airborne) {
        canAct = true;
        return Fall();
    }
    if (timer == 0) {
        if (CurrentAnimationNumber() == 20) SelectAnimationSlot(300);   // keeps the walk cycle's frame
        else SetAnimation(300);
        PlaySlot(PLAYER_SOUND_SLASH);
        StartProjectile(300);
    }
    if (CurrentAnimationNumber() == 300) {
        // A one-frame upper-body overlay from the body sheet.
        SpawnSheetEffect(TruncToInt(x), TruncToInt(y), true, 0.0f, 0.0f, 0.0f, 0.0f, facing, timer <= 2 ? 301 : 302, 1);
        Speed(WALK_SPEED);
    } else {
        Speed(0.0f);
    }
    vy = 0.0f;
    if (CurrentAnimationNumber() == 300 && animTime % 30 == 15) PlaySlot(PLAYER_SOUND_WALK);
    if (ForwardButton() == 0 && CurrentAnimationNumber() != 0) SetAnimation(0);   // the legs stop, the slash goes on
    if (timer > 12) {
        canAct = true;
        ChangeState(CurrentAnimationNumber() == 0 ? 0 : 20);
    }
}

void Player::DashSlash()
{
    dashing = true;
    if (airborne) return Fall();
    ShowAnimation(400);
    if (timer == 0) {
        PlaySlot(PLAYER_SOUND_SLASH);
        StartProjectile(400);
        if (CurrentAnimationNumber() == 400 && prevStateNo != 100) {
            PlaySlot(PLAYER_SOUND_DASH);
            DustPair();
        }
    }
    Speed(DASH_SPEED);
    vy = 0.0f;
    if (AnimationEnds()) {
        dashing = false;
        ReturnToStanding();
    }
}

void Player::AirSlash()
{
    if (!airborne) return Land();
    ShowAnimation(600);
    InputTurn();
    JumpCut();
    AirSteering();
    if (timer == 0) {
        PlaySlot(PLAYER_SOUND_SLASH);
        StartProjectile(600);
    }
    // Holding attack keeps the slash going.
    if (timer + 1 < animations[animSlot].totalTime || Buttons().attack != 0) {
        FallClamp();
        return;
    }
    SetAnimation(601);
    ChangeState(601);
}

void Player::AirSlashEnd()
{
    if (!airborne) return Land();
    ShowAnimation(601);
    InputTurn();
    JumpCut();
    AirSteering();
    if (!AnimationEnds()) {
        FallClamp();
        return;
    }
    canAct = true;
    inAir = true;
    ChangeState(vy < 0.0f ? 41 : 44);
}

void Player::AirSlashLanding()
{
    // Waits on the ground until the air slash's projectile has ended.
    if (timer == 0) {
        SetAnimation(47);
        PlaySlot(PLAYER_SOUND_LAND);
    }
    vx = vy = 0.0f;
    if (CurrentAnimationNumber() == 47 && AnimationEnds()) SetAnimation(0);
    if (liveAttacks == 0 && CurrentAnimationNumber() == 0) {
        inAir = false;
        ReturnToStanding();
    }
}

void Player::WallSlash()
{
    if (!airborne) return Land();
    wallSliding = true;
    if (timer == 0) {
        SelectAnimationSlot(700);   // the slide's frame and animation time stay
        PlaySlot(PLAYER_SOUND_SLASH);
        StartProjectile(700);
        if (frameIndex == 0) TurnAround();   // the slide had not turned away from the wall yet
    }
    if (CurrentAnimationNumber() == 700 && animTime == 0) PlaySlot(PLAYER_SOUND_LAND);
    if (timer == 2 && CurrentAnimationNumber() == 700) SetAnimation(701);
    if (JumpPressedLately()) {
        TurnAround();
        SetAnimation(111);
        ChangeState(111);
        return;
    }
    const int32_t current = CurrentAnimationNumber();
    if (current == 700 && animTime < 3) vy = 0.0f;
    else vy = std::min(vy, WALL_SLIDE_SPEED);
    if (current == 701 && animTime + 1 >= animations[animSlot].totalTime) {
        // Back to the slide, from its third frame.
        SetAnimation(110);
        SetAnimationFrame(2);
        ChangeState(110);
    } else if ((current == 701 || animTime > 2) && (BackButton() == 0 || wallBack == 0)) {
        canAct = true;
        ChangeState(44);
    }
}

void Player::Hurt()
{
    canAct = false;
    HitRecord &hit = pendingHit;
    if (hit.active) {
        hit.active = false;
        life -= hit.damage;
        if (life < 1) return ChangeState(5300);
        if (hit.damage > 0) PlaySlot(PLAYER_SOUND_DAMAGE);
        if (hit.launches) airborne = true;
        if (airborne) vy = hit.knockbackY;
    }
    ShowAnimation(vy < 0.0f ? 5030 : 5000);
    Speed(hit.knockbackX);
    FallClamp();
    if (timer >= hit.hurtTime) {
        if (airborne) return Fall();
        inAir = false;
        dashing = false;
        ReturnToStanding();
    }
}

void Player::Dying()
{
    canAct = false;
    ShowAnimation(5030);
    if (timer == 0) PlaySlot(PLAYER_SOUND_DEAD);
    if (timer >= 0 && timer <= 40 && timer % 8 == 0) {
        const int32_t r = GameRandom();
        SpawnEffect(TruncToInt(x - 24.0f + static_cast<float>(4 * (r % 12))), TruncToInt(y), false, 0.0f, -1.0f, 0.0f,
                    0.0f, facing, EFFECT_DEATH_SPARK, EffectDuration(EFFECT_DEATH_SPARK));
    }
    if (timer == 20) SpawnStillEffect(TruncToInt(x), TruncToInt(y), false, EFFECT_DEATH_BURST);
    if (timer >= 27) hidden = true;
    vx = vy = 0.0f;
    if (timer >= 101) finished = true;
}
