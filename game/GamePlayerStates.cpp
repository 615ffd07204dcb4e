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
    // Only the values 1 and 2 count, so 0 or anything above 2 gives false. WallKick's dash check
    // accepts 1 through 5, a wider window.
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
    // With a totalTime of 12, this is true only once the timer reaches 11.
    return timer + 1 >= animations[animSlot].totalTime;
}

void Player::Speed(float s)
{
    // The speed is along the facing, so a negative value moves backward: WallJump's d of -1 and a
    // hit's knockbackX both rely on this.
    SetVelocityXForward(s);
}

void Player::AirSteering()
{
    // Only the forward button steers. Back or no input zeroes vx, so a mid-air turn is left to
    // InputTurn or to a state's exit.
    if (ForwardButton() > 0) Speed(dashing ? DASH_AIR_SPEED : WALK_SPEED);
    else Speed(0.0f);
}

void Player::JumpCut()
{
    // Releasing jump while moving up stops the rise at once, so the jump's height depends on how
    // long jump is held. A falling speed is left alone.
    if (Buttons().jump == 0 && vy < 0.0f) vy = 0.0f;
}

void Player::FallClamp()
{
    // Caps only the downward speed at 7. Upward speeds such as -7.5 pass unchanged.
    vy = std::min(vy, FALL_CLAMP);
}

void Player::InputTurn()
{
    // Back must be held without forward. turnedThisFrame is only ever set here, never cleared.
    if (BackButton() > 0 && ForwardButton() == 0) {
        TurnAround();
        turnedThisFrame = true;
    }
}

void Player::Fall()
{
    inAir = true;
    ChangeState(PLAYER_FALLING);
}

void Player::Land()
{
    inAir = false;
    dashing = false;
    // The animation is the landing, but the state is AirSlashLanding, which waits for the air
    // slash's projectile to end.
    SetAnimation(PLAYER_LANDING);
    ChangeState(PLAYER_AIR_SLASH_LANDING);
}

void Player::DustPair()
{
    // Facing 1 at x 100 puts the dust ahead at 116 and the dust behind at 84.
    const float side = 16.0f * static_cast<float>(facing);
    SpawnStillEffect(TruncToInt(x + side), TruncToInt(y), false, EFFECT_DUST_AHEAD);
    SpawnStillEffect(TruncToInt(x - side), TruncToInt(y), false, EFFECT_DUST_BEHIND);
}

void Player::ReturnToStanding()
{
    canAct = true;
    SetAnimation(PLAYER_STANDING);
    ChangeState(PLAYER_STANDING);
}

void Player::LandOnGround(int32_t next)
{
    inAir = false;
    canAct = true;
    SetAnimation(PLAYER_LANDING);
    ChangeState(next);
}

// ---- The handlers ----

void Player::RunHandler(int32_t state)
{
    // The three ground slashes share one handler, which takes the state number as both its
    // animation and its projectile kind.
    switch (state) {
    case PLAYER_STANDING: Standing(); break;
    case PLAYER_WALKING: Walking(); break;
    case PLAYER_JUMP_SQUAT: JumpSquat(); break;
    case PLAYER_RISING: Rising(); break;
    case PLAYER_FALLING: Falling(); break;
    case PLAYER_LANDING: Landing(); break;
    case PLAYER_DROPPING: DroppingThrough(); break;
    case PLAYER_DASH: Dash(); break;
    case PLAYER_DASH_BRAKE: DashBrake(); break;
    case PLAYER_WALL_SLIDE: WallSlide(); break;
    case PLAYER_WALL_KICK: WallKick(); break;
    case PLAYER_WALL_JUMP: WallJump(); break;
    case PLAYER_VICTORY: VictoryPose(); break;
    case PLAYER_SLASH_1:
    case PLAYER_SLASH_2:
    case PLAYER_SLASH_3: Slash(state); break;
    case PLAYER_WALKING_SLASH: WalkingSlash(); break;
    case PLAYER_DASH_SLASH: DashSlash(); break;
    case PLAYER_AIR_SLASH: AirSlash(); break;
    case PLAYER_AIR_SLASH_END: AirSlashEnd(); break;
    case PLAYER_AIR_SLASH_LANDING: AirSlashLanding(); break;
    case PLAYER_WALL_SLASH: WallSlash(); break;
    case PLAYER_HURT: Hurt(); break;
    case PLAYER_DYING: Dying(); break;
    default: break;
    }
}

void Player::Standing()
{
    // The airborne check comes first, so leaving the ground drops into falling before any ground
    // animation is chosen.
    if (airborne) return Fall();
    ShowAnimation(PLAYER_STANDING);
    vx = vy = 0.0f;
}

void Player::Walking()
{
    if (airborne) return Fall();
    // keeps the walk cycle's frame
    if (CurrentAnimationNumber() == PLAYER_WALKING_SLASH) SelectAnimationSlot(PLAYER_WALKING);
    ShowAnimation(PLAYER_WALKING);
    Speed(WALK_SPEED);
    vy = 0.0f;
    // The step sound plays once per 30 ticks of animTime, at 15, 45, 75 and so on.
    if (animTime % 30 == 15) PlaySlot(PLAYER_SOUND_WALK);
    if (ForwardButton() == 0) {
        SetAnimation(PLAYER_STANDING);
        ChangeState(PLAYER_STANDING);
    }
}

void Player::JumpSquat()
{
    ShowAnimation(PLAYER_JUMP_SQUAT);
    // Halved every frame of the squat: a vx of 2 becomes 1, then 0.5.
    vx *= 0.5f;
    // A dash pressed during the squat turns it into a dash jump, at -7.5 instead of -7.
    if (Buttons().dash == 1 || Buttons().dash == 2) dashing = true;
    if (AnimationEnds()) {
        inAir = true;
        airborne = true;
        vy = dashing ? DASH_JUMP_SPEED : JUMP_SPEED;
        SetAnimation(PLAYER_RISING);
        ChangeState(PLAYER_RISING);
    }
}

void Player::Rising()
{
    canAct = true;
    ShowAnimation(PLAYER_RISING);
    // Releasing jump zeroes vy, so the check below sends the player to falling in this same frame.
    if (Buttons().jump == 0) vy = 0.0f;
    AirSteering();
    if (vy >= 0.0f) ChangeState(PLAYER_FALLING);
}

void Player::Falling()
{
    canAct = true;
    if (!airborne) {
        dashing = false;
        return LandOnGround(PLAYER_LANDING);
    }
    JumpCut();
    // The rising animation stays while vy is still negative, for example after a wall jump or an
    // air slash end.
    ShowAnimation(vy < 0.0f ? PLAYER_RISING : PLAYER_FALLING);
    AirSteering();
    FallClamp();
}

void Player::Landing()
{
    ShowAnimation(PLAYER_LANDING);
    vx = vy = 0.0f;
    // Timer 0 happens only once per landing, so the sound does not repeat.
    if (timer == 0) PlaySlot(PLAYER_SOUND_LAND);
    if (AnimationEnds()) {
        inAir = false;
        ReturnToStanding();
    }
}

void Player::DroppingThrough()
{
    // Sinks through the floor on timers 0 and 1, ignoring the map.
    ShowAnimation(PLAYER_JUMP_SQUAT);
    vx = 0.0f;
    if (timer == 0) vy = DROP_SPEED;
    ignoreMap = true;
    // From timer 2, map collision resumes and the fall starts from a vy of 0.
    if (timer > 1) {
        vy = 0.0f;
        inAir = true;
        airborne = true;
        ignoreMap = false;
        ChangeState(PLAYER_FALLING);
    }
}

void Player::Dash()
{
    if (airborne) return Fall();
    ShowAnimation(PLAYER_DASH);
    // Sound and dust play only on entering the dash from another state. A turned dash comes from
    // PLAYER_DASH and skips them.
    if (timer == 0 && CurrentAnimationNumber() == PLAYER_DASH && prevStateNo != PLAYER_DASH) {
        PlaySlot(PLAYER_SOUND_DASH);
        DustPair();
    }
    // Reversing is possible only on timers 7 through 19.
    if (timer > 6 && timer < 20 && BackButton() > 0) {
        // The dash restarts the other way; the restarted handler has done
        // this frame's work.
        TurnAround();
        return ChangeState(PLAYER_DASH);
    }
    if (frameIndex > 0) Speed(DASH_SPEED);   // on frame 0 vx stays as it was
    vy = 0.0f;
    if (JumpPressedLately()) {
        inAir = true;
        airborne = true;
        vy = dashing ? DASH_JUMP_SPEED : JUMP_SPEED;
        ChangeState(PLAYER_RISING);
    } else if ((Buttons().dash == 0 && timer > 6) || animTime > 30) {
        dashing = false;
        canAct = true;
        SetAnimation(PLAYER_DASH_BRAKE);
        ChangeState(PLAYER_DASH_BRAKE);
    }
}

void Player::DashBrake()
{
    if (airborne) return Fall();
    ShowAnimation(PLAYER_DASH_BRAKE);
    vx *= 0.5f;
    vy = 0.0f;
    if (AnimationEnds()) ReturnToStanding();
}

void Player::WallSlide()
{
    if (!airborne) return LandOnGround(PLAYER_LANDING);
    wallSliding = true;
    if (animTime == 0) PlaySlot(PLAYER_SOUND_LAND);
    if (!JumpPressedLately()) {
        ShowAnimation(PLAYER_WALL_SLIDE);
        // The player holds still for animTime 0 to 2, then slides down at no more than 1 per
        // frame.
        if (animTime < 3) vy = 0.0f;
        else vy = std::min(vy, WALL_SLIDE_SPEED);
        if (animTime == 2) TurnAround();   // now facing away from the wall
        // After the turn at animTime 2 the player faces away from the wall, so back means toward
        // the wall. Holding it while wallBack is nonzero keeps the slide.
        if (CurrentAnimationNumber() == PLAYER_WALL_SLIDE && animTime > 2 && (BackButton() == 0 || wallBack == 0)) {
            canAct = true;
            ChangeState(PLAYER_FALLING);
        }
        return;
    }
    // A slide that has already turned away turns back, so the kick faces the wall.
    if (animTime > 2) TurnAround();   // facing the wall again
    SetAnimation(PLAYER_WALL_KICK);
    ChangeState(PLAYER_WALL_KICK);
}

void Player::WallKick()
{
    if (!airborne) {
        dashing = false;
        return LandOnGround(PLAYER_LANDING);
    }
    wallSliding = false;
    ShowAnimation(PLAYER_WALL_KICK);
    vy = 0.0f;
    // Facing the wall, the front edge is the wall's side.
    if (timer == 0) SpawnStillEffect(TruncToInt(FrontEdgeX()), TruncToInt(y), false, EFFECT_WALL_KICK);
    if (Buttons().dash >= 1 && Buttons().dash <= 5) dashing = true;
    if (AnimationEnds()) {
        // The kick ends with the wall jump's upward speed of -6.
        vy = WALL_JUMP_SPEED;
        SetAnimation(PLAYER_WALL_JUMP);
        ChangeState(PLAYER_WALL_JUMP);
    }
}

void Player::WallJump()
{
    ShowAnimation(PLAYER_WALL_JUMP);
    // Still facing the wall: pushed away from it for the first 3 frames.
    int32_t d = 0;
    if (timer < 3 || BackButton() > 0) d = -1;
    else if (ForwardButton() > 0) d = 1;
    Speed(static_cast<float>(d) * (dashing ? DASH_AIR_SPEED : WALK_SPEED));
    JumpCut();
    // Holding back ends the wall jump at once, even on timer 0, turned away from the wall.
    // Otherwise it ends at timer 5.
    if (timer > 4 || BackButton() > 0) {
        if (BackButton() > 0) TurnAround();
        ChangeState(PLAYER_FALLING);
    }
}

void Player::VictoryPose()
{
    ShowAnimation(PLAYER_VICTORY);
    // This projectile kind ends only when the state leaves PLAYER_VICTORY, so it lasts the whole
    // pose.
    if (timer == 0) StartProjectile(PLAYER_VICTORY);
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
    if (timer == (state == PLAYER_SLASH_3 ? 3 : 0)) PlaySlot(PLAYER_SOUND_SLASH);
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
        // keeps the walk cycle's frame
        if (CurrentAnimationNumber() == PLAYER_WALKING) SelectAnimationSlot(PLAYER_WALKING_SLASH);
        else SetAnimation(PLAYER_WALKING_SLASH);
        PlaySlot(PLAYER_SOUND_SLASH);
        StartProjectile(PLAYER_WALKING_SLASH);
    }
    if (CurrentAnimationNumber() == PLAYER_WALKING_SLASH) {
        // A one-frame upper-body overlay from the body sheet.
        const int32_t overlay = timer <= 2 ? PLAYER_ANIM_WALKING_SLASH_UPPER : PLAYER_ANIM_WALKING_SLASH_FOLLOW;
        SpawnSheetEffect(TruncToInt(x), TruncToInt(y), true, 0.0f, 0.0f, 0.0f, 0.0f, facing, overlay, 1);
        Speed(WALK_SPEED);
    } else {
        Speed(0.0f);
    }
    vy = 0.0f;
    if (CurrentAnimationNumber() == PLAYER_WALKING_SLASH && animTime % 30 == 15) PlaySlot(PLAYER_SOUND_WALK);
    // The legs stop, the slash goes on.
    if (ForwardButton() == 0 && CurrentAnimationNumber() != PLAYER_STANDING) SetAnimation(PLAYER_STANDING);
    // The handler exits at timer 13 into whichever of standing or walking the legs show.
    if (timer > 12) {
        canAct = true;
        ChangeState(CurrentAnimationNumber() == PLAYER_STANDING ? PLAYER_STANDING : PLAYER_WALKING);
    }
}

void Player::DashSlash()
{
    // The flag is set before the airborne check, so a fall out of this slash steers at the dashing
    // air speed of 3.5.
    dashing = true;
    if (airborne) return Fall();
    ShowAnimation(PLAYER_DASH_SLASH);
    if (timer == 0) {
        PlaySlot(PLAYER_SOUND_SLASH);
        StartProjectile(PLAYER_DASH_SLASH);
        if (CurrentAnimationNumber() == PLAYER_DASH_SLASH && prevStateNo != PLAYER_DASH) {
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
    ShowAnimation(PLAYER_AIR_SLASH);
    InputTurn();
    JumpCut();
    AirSteering();
    if (timer == 0) {
        PlaySlot(PLAYER_SOUND_SLASH);
        StartProjectile(PLAYER_AIR_SLASH);
    }
    // Holding attack keeps the slash going.
    if (timer + 1 < animations[animSlot].totalTime || Buttons().attack != 0) {
        FallClamp();
        return;
    }
    SetAnimation(PLAYER_AIR_SLASH_END);
    ChangeState(PLAYER_AIR_SLASH_END);
}

void Player::AirSlashEnd()
{
    if (!airborne) return Land();
    ShowAnimation(PLAYER_AIR_SLASH_END);
    InputTurn();
    JumpCut();
    AirSteering();
    if (!AnimationEnds()) {
        FallClamp();
        return;
    }
    canAct = true;
    inAir = true;
    // The state chosen depends on the vertical speed at the animation's end: rising while still
    // moving up, falling otherwise.
    ChangeState(vy < 0.0f ? PLAYER_RISING : PLAYER_FALLING);
}

void Player::AirSlashLanding()
{
    // Waits on the ground until the air slash's projectile has ended.
    if (timer == 0) {
        SetAnimation(PLAYER_LANDING);
        PlaySlot(PLAYER_SOUND_LAND);
    }
    vx = vy = 0.0f;
    // The landing animation plays to its end, then standing. The exit still waits for liveAttacks,
    // which UpdateAttacks counts, to drop to 0.
    if (CurrentAnimationNumber() == PLAYER_LANDING && AnimationEnds()) SetAnimation(PLAYER_STANDING);
    if (liveAttacks == 0 && CurrentAnimationNumber() == PLAYER_STANDING) {
        inAir = false;
        ReturnToStanding();
    }
}

void Player::WallSlash()
{
    if (!airborne) return Land();
    wallSliding = true;
    if (timer == 0) {
        SelectAnimationSlot(PLAYER_WALL_SLASH);   // the slide's frame and animation time stay
        PlaySlot(PLAYER_SOUND_SLASH);
        StartProjectile(PLAYER_WALL_SLASH);
        // After this turn the slash always faces away from the wall.
        if (frameIndex == 0) TurnAround();   // the slide had not turned away from the wall yet
    }
    if (CurrentAnimationNumber() == PLAYER_WALL_SLASH && animTime == 0) PlaySlot(PLAYER_SOUND_LAND);
    if (timer == 2 && CurrentAnimationNumber() == PLAYER_WALL_SLASH) SetAnimation(PLAYER_ANIM_WALL_SLASH_END);
    if (JumpPressedLately()) {
        // The player faces away from the wall here, so this turn faces it for the kick.
        TurnAround();
        SetAnimation(PLAYER_WALL_KICK);
        ChangeState(PLAYER_WALL_KICK);
        return;
    }
    const int32_t current = CurrentAnimationNumber();
    // The slash clamps vy like the slide: held still for the first 3 ticks of animTime, then
    // sliding at no more than 1 per frame.
    if (current == PLAYER_WALL_SLASH && animTime < 3) vy = 0.0f;
    else vy = std::min(vy, WALL_SLIDE_SPEED);
    if (current == PLAYER_ANIM_WALL_SLASH_END && animTime + 1 >= animations[animSlot].totalTime) {
        // Back to the slide, from its third frame.
        SetAnimation(PLAYER_WALL_SLIDE);
        SetAnimationFrame(2);
        ChangeState(PLAYER_WALL_SLIDE);
    } else if ((current == PLAYER_ANIM_WALL_SLASH_END || animTime > 2) && (BackButton() == 0 || wallBack == 0)) {
        canAct = true;
        ChangeState(PLAYER_FALLING);
    }
}

void Player::Hurt()
{
    canAct = false;
    // The reference consumes the hit once by clearing active. Its knockbackX and hurtTime stay and
    // are read on every later frame of the hurt state.
    HitRecord &hit = pendingHit;
    if (hit.active) {
        hit.active = false;
        life -= hit.damage;
        // Life 5 hit for 6 becomes -1, so dying starts before any damage sound plays.
        if (life < 1) return ChangeState(PLAYER_DYING);
        // A hit of 0 damage plays no sound.
        if (hit.damage > 0) PlaySlot(PLAYER_SOUND_DAMAGE);
        if (hit.launches) airborne = true;
        // knockbackY is used only in the air, either already there or launched by the hit.
        if (airborne) vy = hit.knockbackY;
    }
    ShowAnimation(vy < 0.0f ? PLAYER_ANIM_HURT_RISING : int32_t{PLAYER_HURT});
    Speed(hit.knockbackX);
    FallClamp();
    // With a hurtTime of 15, the player leaves on timer 15, falling if still airborne.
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
    ShowAnimation(PLAYER_ANIM_HURT_RISING);
    if (timer == 0) PlaySlot(PLAYER_SOUND_DEAD);
    // Sparks spawn on timers 0, 8, 16, 24, 32 and 40, six in all. For a nonnegative r, they land
    // from 24 left to 20 right of x in steps of 4.
    if (timer >= 0 && timer <= 40 && timer % 8 == 0) {
        const int32_t r = GameRandom();
        SpawnEffect(TruncToInt(x - 24.0f + static_cast<float>(4 * (r % 12))), TruncToInt(y), false, 0.0f, -1.0f, 0.0f,
                    0.0f, facing, EFFECT_DEATH_SPARK, EffectDuration(EFFECT_DEATH_SPARK));
    }
    if (timer == 20) SpawnStillEffect(TruncToInt(x), TruncToInt(y), false, EFFECT_DEATH_BURST);
    // The body is hidden from timer 27 on, after the burst at 20.
    if (timer >= 27) hidden = true;
    vx = vy = 0.0f;
    // This flag is what Update returns, and it is set from timer 101.
    if (timer >= 101) finished = true;
}
