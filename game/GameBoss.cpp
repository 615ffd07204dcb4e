// The stage boss (see GameBoss.h): construction with its sheet, tables and
// six sounds, the frame update, the state machine (the entrance, the wait
// for the fight, the idle between attacks, the two summons and the dash),
// the defeat with its explosions and white flash, and the two halves a
// severing blow leaves. The game scene makes the boss when the stage
// reaches it and runs Update once per frame; the minion slots, the drawing
// and the hit tests are GameBossMinions.cpp.

#include "GameBoss.h"

#include "GamePlayer.h"
#include "GameRandom.h"
#include "GameRunState.h"

#include "Quarn.h"

namespace {

const char *const BOSS_SHEET = "GameData/img/boss/boss00.png";
const char *const BOSS_ANIM = "GameData/data/boss/000itachianim.csv";
const char *const BOSS_ELEM = "GameData/data/boss/000itachielem.csv";
constexpr int BOSS_SOUND_COUNT = 6;
const char *const BOSS_SOUNDS[BOSS_SOUND_COUNT] = {
    "GameData/se/boss/000.00itachi.mp3", "GameData/se/boss/000.01itachi.wav", "GameData/se/boss/000.02itachi.mp3",
    "GameData/se/boss/000.03itachi.mp3", "GameData/se/boss/000.04itachi.wav", "GameData/se/boss/000.05itachi.wav",
};
constexpr int SOUND_BUFFERS = 3;

constexpr int32_t BOSS_LIFE = 128;
constexpr int32_t BOSS_BLINK = 60;
constexpr int32_t BOSS_BODY_DAMAGE = 5;

// The boss's states besides the shared ones; each shows the animation of
// its number.
enum BossState : int32_t {
    ENTRANCE = 190,
    LANDED = 191,
    SUMMON_A = 200,      // a minion of type 0
    SUMMON_A_END = 201,
    SUMMON_B = 210,      // a minion of type 1
    SUMMON_B_END = 211,
    DASH = 220,          // a minion of type 2 left behind
    DASH_STOP = 221,
    DASH_TURN = 222,
};

enum BossAnimation : int32_t {
    ANIM_IDLE = 0,
    ANIM_DEFEATED = 5000,
    ANIM_DEFEATED_WITH_MINIONS = 5010,
    ANIM_HALF_BACK = 5300,
    ANIM_HALF_FRONT = 5301,
    ANIM_HALF_BACK_WITH_MINIONS = 5310,
    ANIM_HALF_FRONT_WITH_MINIONS = 5311,
};

// Its sounds: 0 the cry (the minions' whirl), 1 the landing and the dash's
// stop, 2 the summons, 4 the dash, 5 the end of an attack.
enum BossSound : int32_t { SOUND_CRY = 0, SOUND_LAND = 1, SOUND_SUMMON = 2, SOUND_DASH = 4, SOUND_ATTACK_END = 5 };

constexpr int32_t HANG_FRAMES = 30;        // the entrance hangs, then falls
constexpr int32_t CRY_EVERY = 30;
constexpr int32_t FIRST_ATTACK_AFTER = 30;
constexpr int32_t NEXT_ATTACK_AFTER = 50;
constexpr int32_t SUMMON_SOUND_AT = 25;
constexpr int32_t SUMMON_AT = 28;
constexpr int32_t ATTACK_END_SOUND_AT = 8;
constexpr int32_t DASH_SUMMON_SOUND_AT = 3;
constexpr int32_t DASH_SUMMON_AT = 6;
constexpr int32_t DASH_STARTS_AFTER = 30;
constexpr float DASH_SPEED = 5.0f;
constexpr int32_t DASH_EDGE = 32;          // the dash stops this far from the view's edge
constexpr int32_t TURN_AT = 6;
constexpr int32_t TURN_SOUND_AT = 12;

// The defeat.
constexpr int32_t EXPLOSIONS_FROM = 60;
constexpr int32_t EXPLOSIONS_UNTIL = 280;
constexpr int32_t EXPLOSION_EVERY = 9;
constexpr int32_t EXPLOSION = 1;           // in the common effect sheet
constexpr int32_t FLASH_FROM = 270;
constexpr int32_t FLASH_STEP = 8;
constexpr int32_t LAST_BLAST_AT = 276;
constexpr int32_t DEFEAT_ENDS_AFTER = 360;
constexpr int32_t HALVES_STOP_AT = 10;
constexpr float HALF_SPEED = 1.0f;
constexpr float HALF_BRAKE = 0.05f;

enum CommonSound : int { SOUND_BOSS_DEAD = 7, SOUND_LAST_BLAST = 8, SOUND_BLAST = 9 };

// Handles of the files PreloadBossFiles queued; none while not started.
struct BossPreloadRecord {
    bool started;
    int32_t sheet;
    int32_t sounds[BOSS_SOUND_COUNT];
};

BossPreloadRecord BossPreload{};

} // namespace

void PreloadBossFiles()
{
    if (BossPreload.started) return;
    const int wasAsync = Quarn::IsAsyncLoadEnabled();
    Quarn::SetAsyncLoadEnabled(1);
    BossPreload.sheet = Quarn::LoadImageAsGraph(BOSS_SHEET, 0);
    for (int i = 0; i < BOSS_SOUND_COUNT; ++i)
        BossPreload.sounds[i] = Quarn::LoadSoundFile(BOSS_SOUNDS[i], SOUND_BUFFERS, -1);
    Quarn::SetAsyncLoadEnabled(wasAsync);
    BossPreload.started = true;
}

void WaitForBossPreload()
{
    if (!BossPreload.started) return;
    const auto wait = [](int32_t handle) {
        // A worker may need the main thread; the pump serves it.
        while (Quarn::IsHandleLoading(handle) == 1)
            if (Quarn::PumpWindowMessagesLocked() != 0) return;
    };
    wait(BossPreload.sheet);
    for (int32_t sound : BossPreload.sounds) wait(sound);
}

void ForgetBossPreload()
{
    BossPreload = {};
}

Boss::Boss(int32_t bossNumber, int32_t startX, int32_t startY, int32_t startFacing)
{
    kind = bossNumber;
    x = static_cast<float>(startX);
    y = static_cast<float>(startY);
    spawnX = startX;
    spawnY = startY;
    facing = startFacing;
    life = BOSS_LIFE;
    if (kind == BOSS_STAGE_1) {
        // Files the scene preloaded are taken as they are; the order of the
        // loads otherwise is the sheet, the table, the sounds.
        const bool preloaded = BossPreload.started;
        WaitForBossPreload();
        sheet = preloaded ? BossPreload.sheet : Quarn::LoadImageAsGraph(BOSS_SHEET, 0);
        LoadAnimation(animations, BOSS_ANIM, BOSS_ELEM);
        for (int i = 0; i < BOSS_SOUND_COUNT; ++i)
            sounds[i] = preloaded ? BossPreload.sounds[i] : Quarn::LoadSoundFile(BOSS_SOUNDS[i], SOUND_BUFFERS, -1);
        ForgetBossPreload();   // the boss owns them now
        ShapeLikeBossZero(*this, 0.1f);
        airborne = true;
        // It starts falling in without running the state's first frame.
        stateNo = ENTRANCE;
        SetAnimation(ENTRANCE);
    }
    respawns = false;
    maxLife = life;
    effectGraph = sheet;
    for (int32_t i = 0; i < ANIMATION_SLOT_COUNT; ++i) effectAnimations[i] = animations[i];
    EffectCellFromBody();
}

Boss::~Boss()
{
    ReleaseBossResources();
}

void Boss::ReleaseBossResources()
{
    for (int32_t slot = 0; slot < BOSS_MINION_COUNT; ++slot) DeleteMinion(slot);
    Quarn::ReleaseGraph(sheet, 0);
    // Slots without a sound hold 0.
    for (int32_t &sound : sounds) Quarn::DeleteSoundHandle(sound, 0);
}

bool Boss::Update(int32_t newHeadMedium, int32_t newFeetMedium, float newPlayerX, float newPlayerY, int32_t camX,
                  int32_t camY, int32_t newTileAtFeet, int32_t newTileBelowFeet)
{
    // A long blink, which a hit of no attack leaves running; never parked.
    return UpdateFrameOf(*this,
                         {newHeadMedium, newFeetMedium, newPlayerX, newPlayerY, camX, camY, newTileAtFeet,
                          newTileBelowFeet},
                         {BOSS_BLINK, false}, [this] {
                             if (kind != BOSS_STAGE_1) return;
                             for (int32_t k = 0; k < CHARACTER_SLOT_COUNT; ++k)
                                 if (projectiles[k].active) UpdateHalves(k);
                         });
}

void Boss::DispatchState()
{
    if (kind == BOSS_STAGE_1) BossStates();
}

void Boss::RestartSound(int32_t n) const
{
    Quarn::StopSoundHandle(sounds[n]);
    Quarn::PlaySoundHandle(sounds[n], 1, 1);
}

void Boss::BossStates()
{
    bodyHit = PlainHit(BOSS_BODY_DAMAGE, 1);
    switch (stateNo) {
    case ENTRANCE:
        if (timer == 0 && airborne) SetAnimation(ENTRANCE);
        if (!airborne) {
            inAir = false;
            ChangeState(LANDED);
            return;
        }
        if (timer < HANG_FRAMES) SetVelocityY(0.0f);
        if (timer % CRY_EVERY == 0) PlayKindSound(SOUND_CRY);
        return;
    case LANDED:
        if (timer == 0) {
            Quarn::StopSoundHandle(sounds[SOUND_CRY]);
            PlayKindSound(SOUND_LAND);
            SetAnimation(LANDED);
        }
        Stop();
        if (AnimationEnds()) ChangeState(STATE_PARKED);
        return;
    case STATE_PARKED:
        // Waits for the game scene to start the fight.
        if (CurrentAnimationNumber() != ANIM_IDLE) SetAnimation(ANIM_IDLE);
        Stop();
        return;
    case STATE_IDLE:
        if (timer == 0 && CurrentAnimationNumber() != ANIM_IDLE) SetAnimation(ANIM_IDLE);
        Stop();
        // The first attack always summons the blade that comes back; the flag is
        // cleared only when the boss is made.
        if (timer > FIRST_ATTACK_AFTER && counters[0] == 0) {
            counters[0] = 1;
            ChangeState(SUMMON_A);
        } else if (timer > NEXT_ATTACK_AFTER) {
            ChangeState(SUMMON_A + GameRandom() % 3 * (SUMMON_B - SUMMON_A));
        }
        return;
    case SUMMON_A:
    case SUMMON_B:
        AnimOnEntry(stateNo);
        if (timer == SUMMON_SOUND_AT) RestartSound(SOUND_SUMMON);
        if (timer == SUMMON_AT) SpawnMinion(stateNo == SUMMON_A ? MINION_DASH : MINION_LEAP);
        if (AnimationEnds()) ChangeState(stateNo + 1);
        return;
    case SUMMON_A_END:
    case SUMMON_B_END:
        AnimOnEntry(stateNo);
        if (timer == ATTACK_END_SOUND_AT) RestartSound(SOUND_ATTACK_END);
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    case DASH: {
        AnimOnEntry(DASH);
        if (timer == DASH_SUMMON_SOUND_AT) RestartSound(SOUND_SUMMON);
        if (timer == DASH_SUMMON_AT) SpawnMinion(MINION_TRAIL);
        if (timer == DASH_STARTS_AFTER + 1) RestartSound(SOUND_DASH);
        if (timer > DASH_STARTS_AFTER) SetVelocityXForward(DASH_SPEED);
        // From its first frame: at the view's edge ahead it is set back to
        // the stopping distance and stops.
        const int32_t edge = ScreenEdgeAhead(cameraX);
        if (edge < DASH_EDGE) {
            MoveForward(-(DASH_EDGE - edge));
            SetVelocityXForward(0.0f);
            ChangeState(DASH_STOP);
        }
        return;
    }
    case DASH_STOP:
        if (timer == 0) {
            SetVelocityXForward(0.0f);
            PlayKindSound(SOUND_LAND);
            SetAnimation(DASH_STOP);
        }
        if (AnimationEnds()) ChangeState(DASH_TURN);
        return;
    case DASH_TURN:
        AnimOnEntry(DASH_TURN);
        if (timer == TURN_AT) TurnAround();
        if (timer == TURN_SOUND_AT) RestartSound(SOUND_ATTACK_END);
        if (AnimationEnds()) ChangeState(STATE_IDLE);
        return;
    case STATE_DYING: {
        const bool firstFrame = timer == 0;
        DefeatSequence();
        // The minions fall with it.
        if (firstFrame && stateNo == STATE_DYING && liveMinions > 0) {
            SetAnimation(ANIM_DEFEATED_WITH_MINIONS);
            for (BossMinion *minion : minions)
                if (minion != nullptr) minion->ChangeState(STATE_DYING);
        }
        return;
    }
    case STATE_DEAD: DeadState(); return;
    default: return;
    }
}

void Boss::DefeatSequence()
{
    bodyHit.active = false;
    Stop();
    if (timer == 0) {
        SetAnimation(ANIM_DEFEATED);
        PlayCommonSound(SOUND_BOSS_DEAD);
        if (pendingHit.severs) {
            StartProjectile(ANIM_HALF_BACK);
            StartProjectile(ANIM_HALF_FRONT);
        }
    }
    if (timer >= EXPLOSIONS_FROM && timer < EXPLOSIONS_UNTIL && timer % EXPLOSION_EVERY == 0) {
        PlayCommonSound(SOUND_BLAST);
        // Two draws, across then up, in this order.
        const int32_t dx = GameRandom() % (backWidth + frontWidth + 16) - frontWidth - 8;
        const int32_t dy = GameRandom() % height - 8;
        StartCommonEffect(TruncToInt(x + static_cast<float>(dx)), TruncToInt(y - static_cast<float>(dy)), false, 0.0f,
                          0.0f, 0.0f, 0.0f, 1, EXPLOSION, CommonEffects.animations[EXPLOSION].totalTime);
    }
    // White from 0 up by 8 a frame; the blend clamps it at full white.
    if (timer >= FLASH_FROM) RequestFlash(255, 255, 255, timer * FLASH_STEP - FLASH_FROM * FLASH_STEP);
    if (timer == LAST_BLAST_AT) PlayCommonSound(SOUND_LAST_BLAST);
    // Cut in two, only the halves show.
    if (pendingHit.severs) hidden = true;
    if (timer > DEFEAT_ENDS_AFTER) {
        ClearSlots();
        ChangeState(STATE_DEAD);
    }
}

void Boss::UpdateHalves(int32_t slot)
{
    ProjectileSlot &p = projectiles[slot];
    p.hit.active = false;
    if (p.kind == ANIM_HALF_BACK || p.kind == ANIM_HALF_FRONT) {
        const bool back = p.kind == ANIM_HALF_BACK;
        if (p.age == 0) {
            // They drift apart from the body and slow to a stop.
            p.x = x;
            p.y = y;
            p.follow = false;
            p.vx = back ? -HALF_SPEED : HALF_SPEED;
            p.ax = back ? HALF_BRAKE : -HALF_BRAKE;
            SetProjectileAnimation(slot, p.kind);
            p.vy = p.ay = 0.0f;
            p.facing = facing;
            p.hitLanded = false;
            p.active = true;
            if (liveMinions > 0)
                SetProjectileAnimation(slot, back ? ANIM_HALF_BACK_WITH_MINIONS : ANIM_HALF_FRONT_WITH_MINIONS);
        }
        if (timer == HALVES_STOP_AT) p.vx = p.ax = 0.0f;
        if (stateNo == STATE_DEAD) p.active = false;
    }
    if (!IsOnScreen(p.x, p.y, offsetX, offsetY, cellWidth, cellHeight, p.facing, cameraX, cameraY)) p.active = false;
}
