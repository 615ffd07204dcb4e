// The behaviours of the enemies that walk, hop and roll on the ground under
// gravity (see GameEnemy.h): 6 the hopping umbrella, 7 the giant, 8 the
// biter, 9 the spitter, 15 the centipede, 16 long legs, 19 the snow woman,
// 20 the snow man and 21 its snowball, with the projectiles of 6, 8, 9, 19
// and 20, and the terms their state tables are written in. The enemy's
// DispatchState runs the kind's table once per frame (or at once after a
// state change); the game scene then moves the enemy through the map.
//
// Within a state the steps run in the order written and a state change ends
// the state's frame: every term that may change state returns whether it did.

#include "GameEnemy.h"

#include "Quarn.h"

namespace {

// The ground kinds' own states; each shows the animation of its number.
constexpr int32_t TURNING = 5;
constexpr int32_t ATTACK = 10;
constexpr int32_t WALK = 20;
constexpr int32_t BITE = 30;
constexpr int32_t JUMP_SQUAT = 40;
constexpr int32_t LANDING = 47;

enum GroundAnimation : int32_t {
    ANIM_DESCENT = 42,     // kind 6 rising, kind 15 falling
    ANIM_BITE = 31,        // kinds 8 and 9: the bite and the spit
    ANIM_SPIT_BURST = 32,
    ANIM_DUST = 100,       // kind 15's take-off and landing
    ANIM_SHOT = 200,       // kind 6's shot, kind 19's shard, kind 20's and 21's spray
    ANIM_SHOT_BURST = 201, // kind 6's burst, kind 19's trail
    ANIM_SHARD_FALL = 202,
    ANIM_SWING = 210,
};

// The umbrella's shot hangs in its hand for its first 15 ages, and a straight shot bursts once its
// age passes 240 (at age 241). A snow woman's shard rises for 15 ages before it hangs.
constexpr int32_t SHOT_WAIT = 15;
constexpr int32_t SHOT_LIFE = 240;
constexpr int32_t SHARD_RISE = 15;

} // namespace

// ---- Terms ----

void Enemy::AnimOnEntry(int32_t number)
{
    // The animation is set only while the state's timer is 0, so later frames leave it running
    // instead of restarting it on every frame.
    if (timer == 0) SetAnimation(number);
}

bool Enemy::AnimationEnds() const
{
    // This uses the state's timer, not the animation's own clock, so it matches an animation set
    // on the state's first frame. For a totalTime of 30, it is true on timer 29, the state's 30th
    // frame.
    return timer + 1 >= animations[animSlot].totalTime;
}

bool Enemy::InRange(float a, float b, float c, float d) const
{
    const float dx = DistanceToPlayerX();
    const float dy = DistanceToPlayerY();
    // All four bounds are strict. For example, InRange(0, 128, -8, 48) holds when the player is
    // 1-127 pixels ahead and the player's feet are between 8 pixels above and 48 below the
    // enemy's.
    return a < dx && dx < b && c < dy && dy < d;
}

void Enemy::TakeOff()
{
    // Landing tests airborne, so setting it here keeps the first frame in state STATE_IN_AIR from
    // landing at once.
    inAir = true;
    airborne = true;
    ChangeState(STATE_IN_AIR);
}

bool Enemy::AirCheck()
{
    // When the body is already airborne, for example after walking off an edge, the state is left
    // for STATE_IN_AIR. The true result tells the caller to return, because the state's frame has
    // ended.
    if (!airborne) return false;
    inAir = true;
    ChangeState(STATE_IN_AIR);
    return true;
}

bool Enemy::Landing(int32_t next)
{
    // While airborne, this returns false and the caller's in-air steps go on. On the ground it
    // clears inAir and enters next, and the caller must return.
    if (airborne) return false;
    inAir = false;
    ChangeState(next);
    return true;
}

void Enemy::Turning(int32_t next)
{
    AnimOnEntry(TURNING);
    Stop();
    // The turn comes at timer 5, in the middle of the turning animation. The state then ends when
    // that animation ends.
    if (timer == 5) TurnAround();
    if (AnimationEnds()) ChangeState(next);
}

void Enemy::PlayKindSound(int32_t n) const
{
    Quarn::PlaySoundHandle(sounds[n], 1, 1);
}

void Enemy::SpawnStill(int32_t px, int32_t py, float svx, float svy, float say, int32_t number)
{
    // The effect lives for exactly one run of the animation: its lifetime is that animation's
    // totalTime, looked up in the effect table.
    const int32_t slot = FindAnimationSlot(number);
    SpawnEffect(px, py, false, svx, svy, 0.0f, say, facing, slot, effectAnimations[slot].totalTime);
}

void Enemy::PlaceProjectile(int32_t slot, float px, float py, bool follow, float pvx, float pvy, int32_t number)
{
    ProjectileSlot &p = projectiles[slot];
    p.x = px;
    p.y = py;
    p.follow = follow;
    p.vx = pvx;
    p.vy = pvy;
    p.ax = p.ay = 0.0f;
    p.facing = facing;
    SetProjectileAnimation(slot, number);
    // Clearing hitLanded keeps a hit from the slot's last use from bursting the new shot on the
    // same frame that RunStraightShot places it.
    p.hitLanded = false;
    p.active = true;
}

void Enemy::Burst(int32_t slot, int32_t number)
{
    SetProjectileAnimation(slot, number);
    // Age is reset so that RunBurst times the burst animation from its start.
    projectiles[slot].step = 1;
    projectiles[slot].age = 0;
}

void Enemy::RunBurst(int32_t slot)
{
    ProjectileSlot &p = projectiles[slot];
    if (p.step != 1) return;
    // A bursting projectile harms nothing and stops moving sideways. The slot is freed on the
    // animation's last tick: with a totalTime of 12, that is at age 11.
    p.hit.active = false;
    p.vx = 0.0f;
    if (p.age + 1 >= effectAnimations[p.anim].totalTime) p.active = false;
}

void Enemy::RunStraightShot(int32_t slot, float offsetAhead, float offsetUp, int32_t number, int32_t burstNumber)
{
    ProjectileSlot &p = projectiles[slot];
    // The hit is rewritten on every frame. In step 1, RunBurst clears it again after this write,
    // so a burst never hurts.
    p.hit = PlainHit(2, 1);
    if (p.step == 0) {
        if (p.age == 0)
            PlaceProjectile(slot, x + offsetAhead * static_cast<float>(facing), y - offsetUp, false, 2.0f, 0.0f,
                            number);
        if (p.hitLanded || p.age > SHOT_LIFE) Burst(slot, burstNumber);
    }
    RunBurst(slot);
}

// ---- Kinds ----

void Enemy::Umbrella()
{
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        if (AirCheck()) return;
        AnimOnEntry(0);
        Stop();
        // After more than 50 idle frames it squats to hop. If the player is behind, it turns
        // around first.
        if (timer > 50) ChangeState(Behind() ? TURNING : int32_t{JUMP_SQUAT});
        return;
    case TURNING:
        if (AirCheck()) return;
        Turning(JUMP_SQUAT);
        return;
    case JUMP_SQUAT:
        AnimOnEntry(JUMP_SQUAT);
        if (AnimationEnds()) {
            SetVelocityY(-2.0f);
            TakeOff();
        }
        return;
    case STATE_IN_AIR:
        if (Landing(LANDING)) return;
        AnimOnEntry(STATE_IN_AIR);
        // A rising umbrella (vy below 0) shows the animation numbered 42.
        if (vy < 0.0f && CurrentAnimationNumber() != ANIM_DESCENT) SetAnimation(ANIM_DESCENT);
        SetVelocityXForward(1.0f);
        return;
    case LANDING:
        // The landing state shows the squat animation again, not the landing animation 47.
        AnimOnEntry(JUMP_SQUAT);
        Stop();
        if (AnimationEnds()) ChangeState(InRange(0.0f, 128.0f, -8.0f, 48.0f) ? ATTACK : int32_t{STATE_IDLE});
        return;
    case ATTACK:
        if (timer == 0) {
            SetAnimation(ATTACK);
            // The shot starts on the attack's first frame. UmbrellaShot frees it without a burst
            // if the state leaves ATTACK while the shot still waits.
            StartProjectile(0);
        }
        Stop();
        if (timer == 15) PlayKindSound(0);
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::Giant()
{
    if (RunSharedState()) return;
    // The number of jumps so far. It lives in counters[0], which ParkedState clears, so each
    // return to the spawn point starts again with a small jump.
    int32_t &jumps = counters[0];
    switch (stateNo) {
    case STATE_IDLE:
        if (AirCheck()) return;
        AnimOnEntry(0);
        Stop();
        if (timer > 60) ChangeState(Behind() ? TURNING : int32_t{JUMP_SQUAT});
        return;
    case TURNING:
        if (AirCheck()) return;
        // A turn made from idle leads into the squat. A turn made after a landing leads back to
        // idle.
        Turning(prevStateNo == STATE_IDLE ? JUMP_SQUAT : int32_t{STATE_IDLE});
        return;
    case JUMP_SQUAT:
        if (AirCheck()) return;
        AnimOnEntry(JUMP_SQUAT);
        if (AnimationEnds()) {
            // Small and big jumps by turns, a small one first.
            SetVelocityY(jumps % 2 == 0 ? -4.0f : -6.0f);
            SetVelocityXForward(2.0f);
            jumps += 1;
            TakeOff();
        }
        return;
    case STATE_IN_AIR:
        if (Landing(LANDING)) return;
        AnimOnEntry(STATE_IN_AIR);
        return;
    case LANDING:
        if (AirCheck()) return;
        if (timer == 0) {
            SetAnimation(LANDING);
            PlayKindSound(0);
        }
        Stop();
        if (AnimationEnds()) ChangeState(Behind() ? TURNING : int32_t{STATE_IDLE});
        return;
    default:
        return;
    }
}

void Enemy::Biter()
{
    // The frame step clears staggers after ReactToHit and before dispatch. Setting it on each
    // dispatch keeps it true for the next frame's hit reaction.
    staggers = true;
    if (RunSharedState()) return;
    const float dx = DistanceToPlayerX();
    switch (stateNo) {
    case STATE_IDLE:
        AnimOnEntry(0);
        Stop();
        // A player 1-23 pixels ahead is bitten at once, whatever the idle timer. Otherwise it
        // waits more than 30 frames before walking.
        if (dx > 0.0f && dx < 24.0f) {
            ChangeState(BITE);
        } else if (timer > 30) {
            if (Behind() || LedgeAhead()) TurnAround();
            ChangeState(WALK);
        }
        return;
    case WALK:
        AnimOnEntry(WALK);
        SetVelocityXForward(2.0f);
        // While walking, the bite reaches 32 pixels. The ledge test is skipped for the first three
        // walking frames, timers 0-2.
        if (dx > 0.0f && dx < 32.0f) ChangeState(BITE);
        else if (timer > 30 || (timer > 2 && LedgeAhead())) ChangeState(STATE_IDLE);
        return;
    case BITE:
        if (timer == 0) {
            SetAnimation(BITE);
            // The bite projectile starts together with the state. BiterBite frees it as soon as
            // the state leaves BITE.
            StartProjectile(0);
        }
        if (timer == 15) PlayKindSound(0);
        Stop();
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    case STATE_IN_AIR:
        Landing(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::Spitter()
{
    staggers = true;
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        AnimOnEntry(0);
        Stop();
        // It makes no choice until its idle timer passes 30.
        if (timer <= 30) return;
        if (InRange(0.0f, 80.0f, -8.0f, 32.0f)) {
            ChangeState(BITE);
            return;
        }
        if (Behind() || LedgeAhead()) TurnAround();
        ChangeState(WALK);
        return;
    case WALK:
        AnimOnEntry(WALK);
        SetVelocityXForward(2.0f);
        if (InRange(0.0f, 80.0f, -8.0f, 32.0f)) ChangeState(BITE);
        else if (timer > 30 || (timer > 2 && LedgeAhead())) ChangeState(STATE_IDLE);
        return;
    case BITE:
        AnimOnEntry(BITE);
        if (timer == 15) {
            PlayKindSound(0);
            // The spit leaves at timer 15, with its sound, not on the state's first frame.
            StartProjectile(0);
        }
        Stop();
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    case STATE_IN_AIR:
        Landing(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::Centipede()
{
    if (RunSharedState()) return;
    const float dx = DistanceToPlayerX();
    switch (stateNo) {
    case STATE_IDLE:
        // It lies unseen until it crawls.
        AnimOnEntry(0);
        // Hidden is set on every idle frame, so the centipede stays unseen for as long as it stays
        // idle.
        hidden = true;
        Stop();
        if (Behind()) TurnAround();
        if (timer > 30) ChangeState(WALK);
        return;
    case WALK:
        AnimOnEntry(0);
        SetVelocityXForward(1.0f);
        // It turns at a wall, and also at a ledge from its fourth walking frame (timer 3) on.
        if ((timer > 2 && LedgeAhead()) || wallFront != 0) TurnAround();
        // It jumps when the player is within 8 pixels across and the player's feet are level with
        // or above its own.
        if (dx > -8.0f && dx < 8.0f && DistanceToPlayerY() <= 0.0f) ChangeState(JUMP_SQUAT);
        return;
    case JUMP_SQUAT:
        if (timer == 0) {
            SetAnimation(JUMP_SQUAT);
            PlayKindSound(0);
            SpawnStill(TruncToInt(x), TruncToInt(y), 0.0f, 0.0f, 0.0f, ANIM_DUST);
        }
        // It squats in place. Its jump keeps a forward speed of 0 in the air as well.
        SetVelocityXForward(0.0f);
        if (AnimationEnds()) {
            SetVelocityY(-4.0f);
            TakeOff();
        }
        return;
    case STATE_IN_AIR:
        if (Landing(LANDING)) return;
        AnimOnEntry(STATE_IN_AIR);
        // While falling (vy above 0), it shows the animation numbered 42.
        if (vy > 0.0f && CurrentAnimationNumber() != ANIM_DESCENT) SetAnimation(ANIM_DESCENT);
        SetVelocityXForward(0.0f);
        return;
    case LANDING:
        if (timer == 0) {
            SetAnimation(LANDING);
            PlayKindSound(0);
            SpawnStill(TruncToInt(x), TruncToInt(y), 0.0f, 0.0f, 0.0f, ANIM_DUST);
        }
        Stop();
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::LongLegs()
{
    // This is checked before RunSharedState, so the flier's spawn request is written on the dying
    // state's first frame before the shared dying steps run.
    if (stateNo == STATE_DYING) {
        // Its death sets the long-armed flier free above its feet.
        if (timer == 0) spawnRequest = {KIND_FLIER, TruncToInt(x), TruncToInt(y - 24.0f), facing};
        DyingState();
        return;
    }
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        if (AirCheck()) return;
        AnimOnEntry(0);
        // Footsteps, never over each other.
        if (CurrentFrame() % 3 == 1 && Quarn::IsSoundHandlePlaying(sounds[0]) != 1) PlayKindSound(0);
        // Its idle state walks at 2 pixels per frame. It never stands still.
        SetVelocityXForward(2.0f);
        SetVelocityY(0.0f);
        // A turn returns to idle with its timer at 0, so two turns are at least 7 idle frames
        // apart.
        if (Behind() && timer > 6) ChangeState(TURNING);
        return;
    case TURNING:
        if (AirCheck()) return;
        Turning(STATE_IDLE);
        return;
    case STATE_IN_AIR:
        Landing(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::SnowWoman()
{
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        AnimOnEntry(0);
        Stop();
        if (Behind()) TurnAround();
        // After its own attack it waits more than 40 frames before the next one. Coming from any
        // other state, it attacks as soon as the player is in range.
        if (InRange(0.0f, 144.0f, -80.0f, 80.0f) && (prevStateNo != ATTACK || timer > 40)) ChangeState(ATTACK);
        return;
    case ATTACK:
        AnimOnEntry(ATTACK);
        Stop();
        if (timer == 6) {
            // Three shards at once, the slot's kind picking its speed.
            for (int32_t shard = 0; shard < 3; ++shard) StartProjectile(shard);
            PlayKindSound(0);
        }
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    case STATE_IN_AIR:
        Landing(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::SnowMan()
{
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        AnimOnEntry(0);
        Stop();
        if (Behind()) ChangeState(TURNING);
        else if ((prevStateNo != ATTACK && timer > 5) || timer > 40) ChangeState(ATTACK);
        return;
    case TURNING:
        Turning(STATE_IDLE);
        return;
    case ATTACK:
        AnimOnEntry(ATTACK);
        Stop();
        if (timer == 3) {
            PlayKindSound(0);
            StartProjectile(0);
        }
        if (timer == 31) {
            PlayKindSound(1);
            // The snowball starts 20 pixels ahead of the snow man, facing the same way.
            spawnRequest = {KIND_SNOWBALL, TruncToInt(x + 20.0f * static_cast<float>(facing)), TruncToInt(y), facing};
        }
        // The spray falls on timers 3, 6, 9, 12 and 15: five pieces per swing.
        if (timer > 2 && timer < 18 && timer % 3 == 0)
            SpawnStill(TruncToInt(x), TruncToInt(y), 1.0f, 4.0f, -0.5f, ANIM_SHOT);
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    case STATE_IN_AIR:
        Landing(STATE_IDLE);
        return;
    default:
        return;
    }
}

void Enemy::Snowball()
{
    // These three states are handled before RunSharedState, so each one stops the rolling sound
    // held in sounds[0].
    switch (stateNo) {
    case STATE_DYING: {
        // Its own end: it bursts into three falling pieces, with no
        // explosion and no drop.
        bodyHit.active = false;
        Stop();
        frozen = true;
        hidden = true;
        Quarn::StopSoundHandle(sounds[0]);
        PlayKindSound(1);
        const float f = static_cast<float>(facing);
        const int32_t py = TruncToInt(y + 4.0f);
        const int32_t piece = FindAnimationSlot(ANIM_SHOT);
        const int32_t lifetime = effectAnimations[piece].totalTime;
        SpawnEffect(TruncToInt(x + 4.0f * f), py, false, 0.0f, -4.0f, 0.0f, 0.5f, facing, piece, lifetime);
        SpawnEffect(TruncToInt(x), py, false, -1.0f, -4.0f, 0.0f, 0.5f, facing, piece, lifetime);
        SpawnEffect(TruncToInt(x - 4.0f * f), py, false, -2.0f, -4.0f, 0.0f, 0.5f, facing, piece, lifetime);
        // The body goes to the dead state on the same frame; only the three pieces show the burst.
        ChangeState(STATE_DEAD);
        return;
    }
    case STATE_PARKED:
        Quarn::StopSoundHandle(sounds[0]);
        ParkedState();
        return;
    case STATE_IN_AIR:
        Quarn::StopSoundHandle(sounds[0]);
        // A snowball that lands goes on rolling (WALK) instead of returning to idle.
        Landing(WALK);
        return;
    default:
        break;
    }
    if (RunSharedState()) return;
    switch (stateNo) {
    case STATE_IDLE:
        // Idle lasts one frame: it goes straight into rolling.
        SetAnimation(0);
        Stop();
        ChangeState(WALK);
        return;
    case WALK:
        if (timer == 0 && CurrentAnimationNumber() != WALK) SetAnimation(WALK);
        if (AirCheck()) return;
        SetVelocityXForward(4.0f);
        vy = 0.0f;
        // The rolling sound plays on timer 0 and then every 18 frames.
        if (timer % 18 == 0) PlayKindSound(0);
        // A wall ahead ends it through its own dying state above.
        if (wallFront != 0) ChangeState(STATE_DYING);
        return;
    default:
        return;
    }
}

// ---- Projectiles ----

// The umbrella's shot waits in its hand, then flies.
void Enemy::UmbrellaShot(int32_t slot)
{
    ProjectileSlot &p = projectiles[slot];
    p.hit = PlainHit(2, 1);
    if (p.step == 0) {
        if (p.age == 0)
            PlaceProjectile(slot, x + 2.0f * static_cast<float>(facing), y - 15.0f, false, 0.0f, 0.0f, ANIM_SHOT);
        // While waiting, the shot only holds if the umbrella is still in ATTACK. Otherwise the
        // slot is freed with no burst.
        if (p.age < SHOT_WAIT) {
            if (stateNo != ATTACK) {
                p.active = false;
                return;
            }
            p.vx = 0.0f;
        } else {
            p.vx = 2.0f;
        }
        if (p.hitLanded || p.age > SHOT_LIFE) Burst(slot, ANIM_SHOT_BURST);
    }
    RunBurst(slot);
}

void Enemy::BiterBite(int32_t slot)
{
    ProjectileSlot &p = projectiles[slot];
    p.hit = PlainHit(4, 1);
    // The bite is placed on the body with follow set, and it never moves by itself.
    if (p.step == 0 && p.age == 0) PlaceProjectile(slot, x, y, true, 0.0f, 0.0f, ANIM_BITE);
    // It ends when its animation ends or when the biter leaves BITE, whichever comes first.
    if (p.age + 1 >= effectAnimations[p.anim].totalTime || stateNo != BITE) p.active = false;
}

void Enemy::SpitterShot(int32_t slot)
{
    RunStraightShot(slot, 16.0f, 16.0f, ANIM_BITE, ANIM_SPIT_BURST);
}

// A shard rises with its trail, hangs, then falls until it leaves the view.
void Enemy::SnowWomanShard(int32_t slot)
{
    ProjectileSlot &p = projectiles[slot];
    p.hit = PlainHit(3, 1);
    if (p.step == 0) {
        if (p.age == 0)
            PlaceProjectile(slot, x, y - 15.0f, false, static_cast<float>(p.kind + 1) * 3.5f, -4.5f, ANIM_SHOT);
        // A trail effect is left at the shard's own position on every third age.
        if (p.age % 3 == 0) {
            const int32_t trail = FindAnimationSlot(ANIM_SHOT_BURST);
            SpawnEffect(TruncToInt(p.x), TruncToInt(p.y), false, 0.0f, 0.0f, 0.0f, 0.0f, facing, trail,
                        effectAnimations[trail].totalTime);
        }
        // At age 15 it moves to step 1 with its age reset, so the hang and the fall below count
        // from 0.
        if (p.age == SHARD_RISE) {
            p.step = 1;
            p.age = 0;
        }
    } else {
        // It hangs from age 1 of step 1. At age 6 it switches animation and falls at 4 pixels per
        // frame. This step never frees the slot itself.
        if (p.age == 1) p.vx = p.vy = 0.0f;
        if (p.age == 6) {
            SetProjectileAnimation(slot, ANIM_SHARD_FALL);
            p.vy = 4.0f;
        }
    }
}

void Enemy::SnowManSwing(int32_t slot)
{
    ProjectileSlot &p = projectiles[slot];
    p.hit = PlainHit(4, 1);
    if (p.step == 0 && p.age == 0)
        PlaceProjectile(slot, x + 20.0f * static_cast<float>(facing), y, false, 0.0f, 0.0f, ANIM_SWING);
    // Like the bite, the swing ends at its animation's end or when the snow man leaves ATTACK.
    if (p.age + 1 >= effectAnimations[p.anim].totalTime || stateNo != ATTACK) p.active = false;
}
