// The game scene's phases (see GameScene.h): the events of a stage that take
// the world out of ordinary play. The frame update runs the current phase's
// step every frame, frozen or not, then adds 1 to RunState.phaseTimer; it
// tries SpawnBossIfDue every frame without a boss and CheckProgress every
// frame of ordinary play.
//
//   1 section transition: a gate reached in the world step parks the enemies
//     and scrolls the view into the next section;
//   2 boss entrance: the heroine walks in, the boss enters to its music, the
//     warning tapes run, then the fight starts;
//   3 after the boss: silence until the defeated boss object is gone;
//   4 stage clear: the clear music, the victory pose, the closing fade-out.
//
// Phase 1 is set by the stage's collision inside the world step, so its first
// step runs in that same frame; the phases CheckProgress sets run their
// first step in the next frame.

#include "GameRunState.h"
#include "GameScene.h"
#include "GameScreen.h"

namespace {

constexpr int32_t TRANSITION_HOLD = 80;        // frames the heroine is held before she may settle
constexpr int32_t TRANSITION_CAMERA_WAIT = 10;
constexpr int32_t WALK_IN_DISTANCE = 40;       // from the view's left edge
constexpr int32_t BOSS_ENTRANCE_MIN = 120;
constexpr int32_t WARNING_FRAMES = 200;
constexpr int32_t CLEAR_MUSIC_AT = 60;
constexpr int32_t CLEAR_POSE_AT = 290;
constexpr int32_t CLEAR_END_AFTER = 390;

constexpr int32_t BOSS_PROGRESS = 3;           // stage 1's arena
constexpr int32_t CLEARED_PROGRESS = 4;
constexpr int32_t BOSS_X = 6368;
constexpr int32_t BOSS_Y = -15;                // above the view: it drops in

constexpr int32_t MUSIC_BOSS = 1;
constexpr int32_t MUSIC_CLEAR = 2;
constexpr int32_t WARNING_TAPES[] = {7, 8};   // the signs along the top and the bottom

enum EntranceStep : int32_t { WALK_IN = 0, BOSS_ENTERS = 1, WARNING = 2 };

} // namespace

void GameScene::MovePlayerThroughMap()
{
    Player &p = *player;
    Stage &s = *stage;
    MapHitCheck check{};
    check.standingOn = -1.0f;
    const float xs[2] = {p.LeftEdgeX(), p.RightEdgeX()};
    const float ys[2] = {p.TopY(), p.BottomY()};
    check.moveX = s.MapCollide(1, check, xs, ys, p.x, p.y, p.vx, p.vy, static_cast<uint8_t>(p.IsAirborne()),
                               static_cast<uint8_t>(p.IsOnSlope()));
    p.ApplyMove(check, s.MediumAt(p.x, p.y));
}

void GameScene::RunSectionTransition()
{
    Player &p = *player;
    Stage &s = *stage;
    const int32_t t = RunState.phaseTimer;
    RunState.freeze = true;
    if (t <= TRANSITION_HOLD) p.Hold();
    if (t == 0) {
        // Called directly, not as a state change: a map enemy goes back to
        // its spawn point, a spawned one finishes.
        for (Enemy *enemy : enemies)
            if (enemy != nullptr) enemy->ParkedState();
        RunState.progress += 1;
        p.ClearAllSlots();
    }
    if (t > TRANSITION_CAMERA_WAIT) s.UpdateCamera(p.x, p.TopY());
    // Held facing right, she is pushed along by the scrolling view.
    if (p.LeftEdgeX() < static_cast<float>(s.CameraX()))
        p.MoveForward(static_cast<int32_t>(static_cast<float>(s.CameraX()) - p.LeftEdgeX()));
    if (t <= TRANSITION_HOLD) return;
    if (p.IsAirborne()) {
        MovePlayerThroughMap();
    } else {
        if (p.GetStateNo() == PLAYER_FALLING) p.ChangeState(PLAYER_LANDING);
        else if (p.GetStateNo() == PLAYER_WALKING) p.ChangeState(PLAYER_STANDING);
        p.SetCanAct(false);
        p.Update(TruncToInt(s.MediumAt(p.x, p.TopY())), TruncToInt(s.MediumAt(p.x, p.y)), s.TileAttributeAt(p.x, p.y),
                 s.TileAttributeAt(p.x, p.y + 1.0f));
        p.SetCanAct(false);
        if (p.GetStateNo() == PLAYER_STANDING) {
            p.SetCanAct(true);
            RunState.phase = PHASE_PLAY;
            RunState.freeze = false;
        }
    }
    s.StepTileAnimations();
}

void GameScene::RunBossEntrance()
{
    if (boss == nullptr) return;
    Player &p = *player;
    const int32_t t = RunState.phaseTimer;
    switch (RunState.subPhase) {
    case WALK_IN: {
        RunState.freeze = true;
        if (t == 0) p.ClearAllSlots();
        // One in the air is held until she lands; only then she walks.
        bool arrived = false;
        if (p.IsAirborne()) p.Hold();
        else arrived = p.WalkTo(stage->CameraX() + WALK_IN_DISTANCE);
        MovePlayerThroughMap();
        stage->StepTileAnimations();
        if (arrived) SetSubPhase(BOSS_ENTERS);
        break;
    }
    case BOSS_ENTERS:
        // The world runs again for the boss; the walk left her unable to act.
        RunState.freeze = false;
        if (t == 1) PlayMusicLoop(MUSIC_BOSS);
        if (boss->GetStateNo() == STATE_PARKED && t > BOSS_ENTRANCE_MIN) SetSubPhase(WARNING);
        break;
    case WARNING:
        for (int32_t kind : WARNING_TAPES) {
            if (signs[kind] == nullptr) continue;
            signs[kind]->SetVisible(true);
            if (t == 1) signs[kind]->Reset();
        }
        if (t > WARNING_FRAMES) {
            for (int32_t kind : WARNING_TAPES)
                if (signs[kind] != nullptr) signs[kind]->SetVisible(false);
            RunState.bossGauge = true;
            boss->ChangeState(STATE_IDLE);
            p.SetCanAct(true);
            RunState.phase = PHASE_PLAY;
        }
        break;
    default:
        break;
    }
}

void GameScene::RunAfterBoss()
{
    Player &p = *player;
    if (RunState.phaseTimer == 0) StopAllMusic();
    if (boss != nullptr) {
        // Its defeat runs with the world; she only watches.
        RunState.freeze = false;
        if (p.CanAct()) p.SetCanAct(false);
        return;
    }
    RunState.bossGauge = false;
    p.SetCanAct(true);
    RunState.progress += 1;
    RunState.phase = PHASE_PLAY;
}

void GameScene::RunStageClear()
{
    Player &p = *player;
    const int32_t t = RunState.phaseTimer;
    RunState.freeze = false;
    if (p.CanAct()) p.SetCanAct(false);
    if (t == CLEAR_MUSIC_AT) PlayMusicOnce(MUSIC_CLEAR);
    if (t == CLEAR_POSE_AT) p.ChangeState(PLAYER_VICTORY);
    if (t > CLEAR_END_AFTER) {
        RunState.progress += 1;
        RunState.phase = PHASE_PLAY;
        // The fade-out ends the scene with the next stage.
        fadeOut = 1;
    }
}

void GameScene::PreloadBossIfNear(bool building)
{
    if (boss != nullptr || RunState.stage != 1 || RunState.progress < BOSS_PROGRESS - 1) return;
    PreloadBossFiles();
    // A scene made in the arena meets its boss in its first update: the
    // loads are waited for while the scene is built instead.
    if (building && RunState.progress >= BOSS_PROGRESS) WaitForBossPreload();
}

void GameScene::SpawnBossIfDue()
{
    if (boss != nullptr) return;
    if (RunState.stage == 1 && RunState.progress == BOSS_PROGRESS) boss = new Boss(BOSS_STAGE_1, BOSS_X, BOSS_Y, -1);
}

void GameScene::CheckProgress()
{
    if (RunState.stage == 1) {
        if (RunState.progress == BOSS_PROGRESS && boss != nullptr && !RunState.bossGauge) {
            SetPhase(PHASE_BOSS_ENTRANCE);
            RunState.freeze = true;
        } else if (RunState.progress == CLEARED_PROGRESS) {
            SetPhase(PHASE_STAGE_CLEAR);
            RunState.freeze = true;
        }
    }
    // Any stage whose boss is shown ends its fight when the boss falls.
    if (RunState.phase == PHASE_PLAY && boss != nullptr && RunState.bossGauge && boss->GetStateNo() == STATE_DYING)
        SetPhase(PHASE_AFTER_BOSS);
}
