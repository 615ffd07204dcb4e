// The game scene on the real engine, made by the scene machine from the
// game's archive as the title's start makes it: the generated stage 1's map
// enemies, builds and deletions that leave no graph or sound behind, and
// the window of frame 60 (the banner's letters and sign, the HUD) against
// the generated pictures, saved as GameSceneFrame60.ppm beside the program,
// and the whole road from the title's start through stage 1 to its first
// gate and back to the title on Esc, the boss coming on the third
// transition, standing in the warning (saved as GameSceneBossWarning.ppm)
// and defeated, its stage cleared and faded out to the ending, every minion
// it summons in a fight the heroine sits out coming and going, a ghoul
// slashed to death whose explosion shows on its tenth dying frame (saved as
// GameSceneGhoulExplosion.ppm), and every placed enemy kind acting with the
// heroine near, the floating block sinking under her feet.

#include "GameInput.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"
#include "QnGameRealEngine.h"
#include "QnGameScreenFixture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

class GameSceneRunTest : public QnGameTest::RealGameTest {
protected:
    // Where a fresh attempt starts for each kind placed in the map: the
    // restart point of the section that holds the kind's first placement
    // (the scene fills its slots row-major, the same in every attempt), so
    // that the heroine starts near it. Read from a fresh scene.
    static std::map<int32_t, int32_t> FirstPlacementStarts(const GameScene &scene)
    {
        constexpr float SECOND_SECTION = 84.0f * MAP_CELL;
        std::map<int32_t, int32_t> starts;
        for (const Enemy *e : scene.enemies)
            if (e != nullptr && starts.count(e->kind) == 0) starts[e->kind] = e->x >= SECOND_SECTION ? 1 : 0;
        return starts;
    }
    // A fresh attempt past its banner, started where `starts` says for the
    // kind, and the kind's first placed enemy.
    Enemy *PlacedInAFreshAttempt(int32_t kind, const std::map<int32_t, int32_t> &starts)
    {
        const auto start = starts.find(kind);
        if (start == starts.end()) return nullptr;
        RunState.progress = start->second;
        ChangeScene();
        GameScene *scene = GameSceneObject();
        if (scene == nullptr) return nullptr;
        Enemy *placed = nullptr;
        for (Enemy *e : scene->enemies)
            if (e != nullptr && e->kind == kind && placed == nullptr) placed = e;
        if (placed == nullptr) return nullptr;
        for (int frame = 0; frame < 150; ++frame)
            if (!RunGameFrame()) return nullptr;
        return placed;
    }
    // The heroine put in the air there, to drop onto what lies below, and
    // the camera already eased onto her.
    void DropHeroine(float x, float y)
    {
        GameScene &scene = *GameSceneObject();
        Player &p = *scene.player;
        p.x = x;
        p.y = y;
        p.airborne = p.inAir = true;
        Stage &s = *scene.stage;
        for (int step = 0; step < 2000; ++step) {
            const int32_t cx = s.cameraX;
            const int32_t cy = s.cameraY;
            s.UpdateCamera(p.x, p.TopY());
            if (s.cameraX == cx && s.cameraY == cy) break;
        }
    }
    // Up to 600 frames in which she only watches; the states the enemy went
    // through in play (parked is out of play). With `untilChanged` the watch
    // ends as soon as it has been in two states: every frame after that
    // only repeats what is already known.
    std::set<int32_t> WatchedStates(const Enemy &enemy, bool untilChanged)
    {
        GameScene *scene = GameSceneObject();
        std::set<int32_t> states;
        for (int frame = 0; frame < 600 && !(untilChanged && states.size() >= 2); ++frame) {
            scene->player->life = scene->player->GetMaxLife();
            EXPECT_TRUE(RunGameFrame());
            EXPECT_EQ(GameSceneObject(), scene);
            EXPECT_EQ(RunState.phase, 0);
            if (GameSceneObject() != scene || RunState.phase != 0) break;
            if (enemy.GetStateNo() != STATE_PARKED) states.insert(enemy.GetStateNo());
            EXPECT_GE(enemy.x, 0.0f);
            EXPECT_LE(enemy.x, static_cast<float>(MAP_COLUMNS * MAP_CELL));
        }
        return states;
    }
    // The game scene as the scene machine makes it at the title's start;
    // the opening goes first (the title's own object is not needed).
    GameScene &EnterGame()
    {
        DeleteSceneObject(SCENE_OPENING);
        RunState.scene = SCENE_TITLE;
        ChangeScene();
        EXPECT_EQ(RunState.scene, SCENE_GAME);
        GameScene *scene = GameSceneObject();
        EXPECT_NE(scene, nullptr);
        return *scene;
    }
    static void Key(int button, bool down)
    {
        QnGameTest::ScriptedInput.keys[GameInput.assignment.keyCodes[button]] = down ? 1 : 0;
    }
    // A bot holds right and jumps (holding the button while it rises) when
    // a wall is ahead or no floor lies 16 pixels ahead, until phase 1
    // starts; false when a frame fails or the scene changes.
    static bool WalkRightToTheGate(GameScene &scene, int frames)
    {
        bool jumping = false;
        for (int frame = 0; frame < frames && RunState.phase != 1; ++frame) {
            const Player &p = *scene.player;
            const Stage &s = *scene.stage;
            bool jump = false;
            const bool wallAhead = p.wallFront != 0;
            const bool floorAhead = s.TileAttributeAt(p.x + 16.0f * static_cast<float>(p.facing), p.y + 1.0f) != 0;
            if (jumping && (p.GetStateNo() == PLAYER_JUMP_SQUAT || (p.IsAirborne() && p.vy < 0.0f))) {
                jump = true;
            } else if (!jumping && !p.IsAirborne() && (wallAhead || !floorAhead)) {
                jump = true;
                jumping = true;
            } else {
                jumping = false;
            }
            Key(BUTTON_RIGHT, true);
            Key(BUTTON_JUMP, jump);
            if (!RunGameFrame() || GameSceneObject() != &scene) return false;
        }
        Key(BUTTON_RIGHT, false);
        Key(BUTTON_JUMP, false);
        return true;
    }
    // The road alone: the enemies are taken out, so the bot only walks.
    static void RemoveEnemies(GameScene &scene)
    {
        for (Enemy *&enemy : scene.enemies) {
            delete enemy;
            enemy = nullptr;
        }
    }
    // A lost life at progress 2, the enemies taken out, walked past the
    // banner to the arena's gate: the frame the boss comes.
    GameScene *AtTheArenaGate()
    {
        EnterGame();
        RunState.progress = 2;
        ChangeScene();
        GameScene *scene = GameSceneObject();
        if (scene == nullptr) return nullptr;
        EXPECT_EQ(scene->player->x, 5920.0f);
        RemoveEnemies(*scene);
        for (int frame = 0; frame < 150; ++frame)
            if (!RunGameFrame()) return nullptr;
        EXPECT_EQ(scene->boss, nullptr);
        if (!WalkRightToTheGate(*scene, 600) || RunState.phase != 1) return nullptr;
        return scene;
    }
};

} // namespace

TEST_F(GameSceneRunTest, GeneratedStageOnePlacesItsMapEnemiesFromTheirTemplates)
{
    GameScene &scene = EnterGame();
    const Stage &s = *scene.stage;
    std::vector<int32_t> placed;   // template index per placement, row-major
    for (int32_t row = 0; row < MAP_ROWS; ++row) {
        for (int32_t column = 0; column < MAP_COLUMNS; ++column) {
            const int32_t upper = s.EnemyCellAt(row, column, 0);
            const int32_t index = upper != 0 ? upper : s.EnemyCellAt(row, column, 1);
            if (index != 0) placed.push_back(index);
        }
    }
    const size_t expected = std::min<size_t>(placed.size(), ENEMY_SLOT_COUNT);
    for (size_t slot = 0; slot < ENEMY_SLOT_COUNT; ++slot) {
        SCOPED_TRACE(slot);
        if (slot >= expected) {
            EXPECT_EQ(scene.enemies[slot], nullptr);
            continue;
        }
        ASSERT_NE(scene.enemies[slot], nullptr);
        const EnemyType &type = scene.enemyTypes[placed[slot]];
        EXPECT_EQ(scene.enemies[slot]->kind, type.kind);
        EXPECT_EQ(scene.enemies[slot]->sheet, type.sheet);
    }
    EXPECT_EQ(scene.player->GetLife(), 28);
    EXPECT_GT(scene.itemGraph, 0) << "the item sheet is in the archive";
    EXPECT_GT(CommonSounds.handles[0], 0);
}

TEST_F(GameSceneRunTest, TwentyBuildsAndDeletionsLeaveNoGraphOrSoundBehind)
{
    // The count with no scene at all, then the opening made again.
    DeleteSceneObject(SCENE_OPENING);
    const int graphsWithoutScene = Quarn::GetGraphCount();
    CreateSceneObject(SCENE_OPENING);
    int graphsOfOneScene = -1;
    std::vector<int32_t> sounds;
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        if (attempt == 0) {
            EnterGame();
        } else {
            // A lost life: the same stage again.
            ChangeScene();
            ASSERT_NE(GameSceneObject(), nullptr);
        }
        if (attempt == 0) graphsOfOneScene = Quarn::GetGraphCount();
        EXPECT_GT(graphsOfOneScene, graphsWithoutScene);
        EXPECT_EQ(Quarn::GetGraphCount(), graphsOfOneScene) << "no growth from attempt to attempt";
        for (int32_t h : CommonSounds.handles) sounds.push_back(h);
        EXPECT_EQ(Quarn::IsSoundHandlePlaying(CommonSounds.handles[0]), 0) << "loaded and silent";
    }
    ReturnToTitle();
    EXPECT_EQ(GameSceneObject(), nullptr);
    EXPECT_EQ(RunState.scene, SCENE_TITLE);
    // Every game scene's sounds went with it.
    for (int32_t h : sounds) EXPECT_EQ(Quarn::IsSoundHandlePlaying(h), -1) << h;
    DeleteSceneObject(SCENE_TITLE);
    EXPECT_EQ(Quarn::GetGraphCount(), graphsWithoutScene);
}

namespace {

// The capture as a binary PPM beside the test program, for a person to
// look at.
void SaveCapture(const QnGameTest::Capture &shown, const wchar_t *name)
{
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path = program;
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + name;
    FILE *file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) return;
    std::fprintf(file, "P6\n%d %d\n255\n", shown.width, shown.height);
    for (uint16_t p : shown.pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>((p >> 11) << 3),
                                      static_cast<unsigned char>(((p >> 5) & 63) << 2),
                                      static_cast<unsigned char>((p & 31) << 3)};
        std::fwrite(rgb, 1, 3, file);
    }
    std::fclose(file);
}

} // namespace

TEST_F(GameSceneRunTest, FrameSixtyShowsTheBannerAndTheHud)
{
    EnterGame();
    for (int frame = 1; frame <= 60; ++frame) ASSERT_TRUE(RunGameFrame()) << frame;
    QnGameTest::Capture shown;
    ASSERT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown, GameOptions.magnification));
    SaveCapture(shown, L"GameSceneFrame60.ppm");
    ASSERT_EQ(shown.width, 320);
    for (int k = 0; k < 5; ++k) {
        const std::string letter = "system/ctrl_00" + std::to_string(k) + ".png";
        EXPECT_TRUE(QnGameTest::ShowsCell(shown, letter.c_str(), 0, 0, 24, 32, 104 + 24 * k, 96));
    }
    EXPECT_TRUE(QnGameTest::ShowsCell(shown, "system/ctrl05.png", 0, 0, 48, 16, 224, 112));
    EXPECT_TRUE(QnGameTest::ShowsCell(shown, "item/item.png", 0, 0, 16, 16, 2, 2));
    EXPECT_TRUE(QnGameTest::ShowsCell(shown, "item/item.png", 16, 0, 16, 16, 80, 2));
    EXPECT_TRUE(QnGameTest::ShowsCell(shown, "system/number.png", 2 * 8, 0, 8, 8, 26, 10)) << "two lives";
    EXPECT_TRUE(QnGameTest::ShowsCell(shown, "system/number.png", 0, 0, 8, 8, 104, 10)) << "no items";
}

TEST_F(GameSceneRunTest, TitleStartToStageOneWalkedToTheFirstGateThenEscBackToAFreshTitle)
{
    ChangeScene();
    ASSERT_EQ(RunState.scene, SCENE_TITLE);
    // Start from the menu once its fade-in is over; the scene machine
    // makes the game scene when the title's fade-out ends.
    int frame = 0;
    for (; frame < 200 && RunState.scene != SCENE_GAME; ++frame) {
        Key(BUTTON_ATTACK, frame == 20);
        ASSERT_TRUE(RunGameFrame());
    }
    Key(BUTTON_ATTACK, false);
    ASSERT_EQ(RunState.scene, SCENE_GAME);
    ASSERT_EQ(RunState.stage, 1);
    GameScene *scene = GameSceneObject();
    ASSERT_NE(scene, nullptr);
    RemoveEnemies(*scene);
    ASSERT_TRUE(WalkRightToTheGate(*scene, 3600));
    EXPECT_EQ(RunState.phase, 1) << "stopped at x " << scene->player->x << ", y " << scene->player->y;
    EXPECT_GE(scene->player->x, 84.0f * MAP_CELL - 16.0f);
    EXPECT_GT(scene->player->GetLife(), 0);
    // Esc: the game scene goes and a fresh title comes.
    QnGameTest::ScriptedInput.keys[KEY_CODE_ESCAPE] = 1;
    ASSERT_TRUE(RunGameFrame());
    QnGameTest::ScriptedInput.keys[KEY_CODE_ESCAPE] = 0;
    EXPECT_EQ(RunState.scene, SCENE_TITLE);
    EXPECT_EQ(GameSceneObject(), nullptr);
    EXPECT_EQ(RunState.stage, 1);
    EXPECT_EQ(RunState.lives, 2);
    EXPECT_EQ(RunState.progress, 0);
}

TEST_F(GameSceneRunTest, ALostLifeFadesOutAndTheSceneMachineRestartsAtTheSameProgress)
{
    GameScene &scene = EnterGame();
    RunState.progress = 1;
    scene.player->finished = true;   // the death sequence has run out
    int frame = 0;
    for (; frame < 400 && RunState.lives == 2; ++frame) ASSERT_TRUE(RunGameFrame());
    EXPECT_EQ(RunState.lives, 1);
    // 149 frozen frames of fade-in and banner; the world's first step (frame
    // 150) reads the finished player and starts the 30-frame fade-out.
    EXPECT_EQ(frame, 149 + 30);
    ASSERT_EQ(RunState.scene, SCENE_GAME);
    GameScene *next = GameSceneObject();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->fadeIn, 10) << "a fresh attempt";
    EXPECT_EQ(next->player->x, static_cast<float>(next->stage->StartX()));
    EXPECT_EQ(next->stage->StartX(), 2848) << "the restart point of progress 1";
    EXPECT_EQ(RunState.progress, 1);
}

// The game scene's files are made while the title fades out after START,
// and the build takes every one of them: nothing is left over and nothing
// loads again. Another attempt at the stage takes the very handles the one
// before it loaded, its music silent; the game-over screen keeps them for a
// continue, and the way back to the title lets them go.
TEST_F(GameSceneRunTest, ScenesTakeTheirFilesMadeAheadOrKeptFromTheAttemptBefore)
{
    DeleteSceneObject(SCENE_OPENING);
    const int graphsWithoutScene = Quarn::GetGraphCount();
    EnterGame();
    const int graphsOfTheScene = Quarn::GetGraphCount() - graphsWithoutScene;
    ASSERT_GT(graphsOfTheScene, 0);
    ReturnToTitle();
    const int graphsOfTheTitle = Quarn::GetGraphCount();

    int frame = 0;
    for (; frame < 200 && RunState.scene != SCENE_GAME; ++frame) {
        Key(BUTTON_ATTACK, frame == 20);
        ASSERT_TRUE(RunGameFrame());
        if (frame == 20) {
            EXPECT_EQ(Quarn::GetGraphCount(), graphsOfTheTitle + graphsOfTheScene) << "made ahead";
        }
    }
    Key(BUTTON_ATTACK, false);
    ASSERT_EQ(RunState.scene, SCENE_GAME);
    EXPECT_EQ(Quarn::GetGraphCount(), graphsWithoutScene + graphsOfTheScene) << "all taken, the title's gone";

    const GameScene *first = GameSceneObject();
    const int32_t item = first->itemGraph, sheet = first->player->sheet, background = first->stage->background;
    const int32_t music = RunState.music[0], common = CommonSounds.handles[0];
    ASSERT_EQ(Quarn::PlaySoundHandle(music, 3, 1), 0);
    RunState.lives = 1;   // a life lost with lives left
    ChangeScene();
    const GameScene *again = GameSceneObject();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->itemGraph, item);
    EXPECT_EQ(again->player->sheet, sheet);
    EXPECT_EQ(again->stage->background, background);
    EXPECT_EQ(RunState.music[0], music);
    EXPECT_EQ(CommonSounds.handles[0], common);
    EXPECT_EQ(Quarn::IsSoundHandlePlaying(music), 0) << "stopped as the scene's end stops it";
    EXPECT_EQ(Quarn::GetGraphCount(), graphsWithoutScene + graphsOfTheScene);

    // Every life lost: the game-over screen, then a continue.
    RunState.lives = -1;
    ChangeScene();
    ASSERT_EQ(RunState.scene, SCENE_GAME_OVER);
    ChangeScene();
    ASSERT_EQ(RunState.scene, SCENE_GAME);
    EXPECT_EQ(GameSceneObject()->itemGraph, item) << "kept through the game-over screen";
    EXPECT_EQ(RunState.music[0], music);

    // And again, this time back to the title: nothing of the stage stays.
    RunState.lives = -1;
    ChangeScene();
    ASSERT_EQ(RunState.scene, SCENE_GAME_OVER);
    RunState.stage = STAGE_BACK_TO_TITLE;
    ChangeScene();
    ASSERT_EQ(RunState.scene, SCENE_TITLE);
    EXPECT_EQ(Quarn::IsSoundHandlePlaying(music), -1);
    EXPECT_EQ(Quarn::GetGraphCount(), graphsOfTheTitle);
    DeleteSceneObject(SCENE_TITLE);
    EXPECT_EQ(Quarn::GetGraphCount(), graphsWithoutScene);
}

TEST_F(GameSceneRunTest, TheBossComesOnTheThirdTransitionAndItsDefeatClearsTheStageToTheEnding)
{
    GameScene *atGate = AtTheArenaGate();
    ASSERT_NE(atGate, nullptr);
    GameScene &scene = *atGate;
    EXPECT_EQ(RunState.progress, 3);
    ASSERT_NE(scene.boss, nullptr);
    Boss &boss = *scene.boss;
    EXPECT_EQ(boss.x, 6368.0f);
    EXPECT_EQ(boss.y, -15.0f);
    EXPECT_EQ(boss.facing, -1);

    // The transition, the walk-in, the boss's fall and landing, then its
    // wait in 5900 until the warning.
    std::set<int32_t> states;
    for (int frame = 0; frame < 1200 && !(RunState.phase == 2 && RunState.subPhase == 2); ++frame) {
        ASSERT_TRUE(RunGameFrame());
        states.insert(boss.GetStateNo());
    }
    ASSERT_EQ(RunState.subPhase, 2);
    EXPECT_EQ(states, (std::set<int32_t>{190, 191, STATE_PARKED}));
    EXPECT_FALSE(boss.IsAirborne());
    EXPECT_EQ(boss.CurrentAnimationNumber(), 0);

    // In the warning it stands still, mirrored as it faces left, where the
    // camera puts it. The tufts of grass in front of the arena's floor are
    // taken away, and the warning's red pulse over the world passes through
    // nothing each time it ebbs: one of the warning's frames shows the
    // boss's own colours.
    for (auto &row : scene.stage->foregroundLayer)
        for (int32_t &cell : row) cell = 0;
    QnGameTest::Capture shown;
    testing::AssertionResult shows = testing::AssertionFailure() << "no frame captured";
    for (int frame = 0; frame < 120 && !shows; ++frame) {
        ASSERT_TRUE(RunGameFrame());
        ASSERT_EQ(RunState.subPhase, 2);
        ASSERT_EQ(boss.GetStateNo(), STATE_PARKED);
        ASSERT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown, GameOptions.magnification));
        const AnimFrame &cell = boss.CurrentAnimation().frames[boss.CurrentFrame()];
        const Stage &s = *scene.stage;
        shows = QnGameTest::ShowsCell(shown, "boss/boss00.png", cell.column * boss.cellWidth, cell.row * boss.cellHeight,
                          boss.cellWidth, boss.cellHeight, TruncToInt(boss.x) + boss.offsetX - s.CameraX(),
                          TruncToInt(boss.y) + boss.offsetY - s.CameraY(), true);
    }
    SaveCapture(shown, L"GameSceneBossWarning.ppm");
    EXPECT_TRUE(shows);

    // The fight starts; a killing stroke sends it into its defeat.
    for (int frame = 0; frame < 400 && RunState.phase == 2; ++frame) ASSERT_TRUE(RunGameFrame());
    ASSERT_EQ(RunState.phase, 0);
    EXPECT_TRUE(RunState.bossGauge);
    EXPECT_EQ(boss.GetStateNo(), STATE_IDLE);
    boss.pendingHit.active = true;
    boss.pendingHit.attackId = 999;
    boss.pendingHit.damage = boss.GetLife();
    ASSERT_TRUE(RunGameFrame());
    EXPECT_EQ(boss.GetStateNo(), STATE_DYING);
    EXPECT_EQ(RunState.phase, 3);
    for (int frame = 0; frame < 600 && RunState.phase != 4; ++frame) {
        scene.player->life = scene.player->GetMaxLife();   // she only watches
        ASSERT_TRUE(RunGameFrame());
    }
    ASSERT_EQ(RunState.phase, 4);
    EXPECT_EQ(scene.boss, nullptr);
    EXPECT_EQ(RunState.progress, 4);
    int frames = 0;
    bool clearMusic = false;
    for (; frames < 600 && RunState.scene == SCENE_GAME; ++frames) {
        ASSERT_TRUE(RunGameFrame());
        if (RunState.scene != SCENE_GAME) break;
        clearMusic = clearMusic || Quarn::IsSoundHandlePlaying(RunState.music[2]) == 1;
        if (frames == 300) {
            EXPECT_EQ(scene.player->GetStateNo(), PLAYER_VICTORY);
        }
    }
    EXPECT_TRUE(clearMusic);
    EXPECT_EQ(frames, 391 + 29) << "the fade-out's last frame, 30 frames from T 391";
    EXPECT_EQ(RunState.scene, SCENE_ENDING);
    EXPECT_EQ(RunState.stage, 2);
    EXPECT_EQ(RunState.progress, 0);
    EXPECT_EQ(GameSceneObject(), nullptr);
}

TEST_F(GameSceneRunTest, EverySummonedMinionComesAtMostEightLiveAndEachGoes)
{
    GameScene *atGate = AtTheArenaGate();
    ASSERT_NE(atGate, nullptr);
    GameScene &scene = *atGate;
    for (int frame = 0; frame < 1500 && !(RunState.phase == 0 && RunState.bossGauge); ++frame)
        ASSERT_TRUE(RunGameFrame());
    ASSERT_TRUE(RunState.bossGauge) << "the fight is on";
    ASSERT_NE(scene.boss, nullptr);
    Boss &boss = *scene.boss;
    // No input until she falls or 3,000 frames have passed.
    const BossMinion *seen[BOSS_MINION_COUNT] = {};
    int summons = 0, appeared = 0, gone = 0, mostLive = 0;
    std::set<int32_t> types;
    int frame = 0;
    for (; frame < 3000 && scene.player->GetLife() > 0; ++frame) {
        int liveBefore = 0;
        for (const BossMinion *m : boss.minions) liveBefore += m != nullptr ? 1 : 0;
        ASSERT_TRUE(RunGameFrame());
        ASSERT_EQ(GameSceneObject(), &scene);
        ASSERT_EQ(scene.boss, &boss);
        // A summon ran in this frame when the state's timer has just passed
        // its summoning tick.
        const int32_t state = boss.GetStateNo();
        const bool summoned = ((state == 200 || state == 210) && boss.timer == 29) || (state == 220 && boss.timer == 7);
        if (summoned && liveBefore < BOSS_MINION_COUNT) ++summons;
        int live = 0;
        for (int32_t slot = 0; slot < BOSS_MINION_COUNT; ++slot) {
            const BossMinion *now = boss.minions[slot];
            if (seen[slot] != nullptr && now != seen[slot]) ++gone;
            if (now != nullptr && now != seen[slot]) {
                ++appeared;
                types.insert(now->kind);
            }
            seen[slot] = now;
            live += now != nullptr ? 1 : 0;
        }
        mostLive = std::max(mostLive, live);
    }
    int liveAtEnd = 0;
    for (const BossMinion *m : boss.minions) liveAtEnd += m != nullptr ? 1 : 0;
    EXPECT_GT(summons, 3) << frame << " frames";
    EXPECT_EQ(appeared, summons) << "every summon appears";
    EXPECT_LE(mostLive, BOSS_MINION_COUNT);
    EXPECT_EQ(gone + liveAtEnd, appeared) << "each one that went was deleted";
    EXPECT_GT(gone, 0);
    EXPECT_EQ(types, (std::set<int32_t>{0, 1, 2}));
}

TEST_F(GameSceneRunTest, AGhoulKilledBySlashesExplodesOnItsTenthDyingFrame)
{
    GameScene &scene = EnterGame();
    for (int frame = 0; frame < 150; ++frame) ASSERT_TRUE(RunGameFrame());
    Enemy *ghoul = nullptr;
    for (Enemy *e : scene.enemies)
        if (e != nullptr && e->kind == 8) {
            ghoul = e;
            break;
        }
    ASSERT_NE(ghoul, nullptr);
    Player &p = *scene.player;
    p.x = ghoul->x - 48.0f;
    p.y = ghoul->y;
    p.facing = 1;
    // She walks at it slashing until it falls.
    int frame = 0;
    for (; frame < 600 && ghoul->GetStateNo() != STATE_DYING; ++frame) {
        Key(BUTTON_RIGHT, true);
        Key(BUTTON_ATTACK, frame % 12 == 0);
        ASSERT_TRUE(RunGameFrame());
    }
    Key(BUTTON_RIGHT, false);
    Key(BUTTON_ATTACK, false);
    ASSERT_EQ(ghoul->GetStateNo(), STATE_DYING);
    // Out of the picture: she and her strokes step back.
    p.x -= 120.0f;
    p.ClearAllSlots();
    while (ghoul->GetStateNo() == STATE_DYING && ghoul->Timer() <= 10) ASSERT_TRUE(RunGameFrame());
    ASSERT_EQ(ghoul->Timer(), 11) << "the frame its dying timer was 10";
    const EffectSlot *explosion = nullptr;
    for (const EffectSlot &e : ghoul->commonEffects)
        if (e.active) explosion = &e;
    ASSERT_NE(explosion, nullptr);
    EXPECT_EQ(explosion->x, static_cast<float>(static_cast<int32_t>(ghoul->x)));
    QnGameTest::Capture shown;
    ASSERT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown, GameOptions.magnification));
    SaveCapture(shown, L"GameSceneGhoulExplosion.ppm");
    const AnimFrame &first = CommonEffects.animations[explosion->anim].frames[0];
    const Stage &s = *scene.stage;
    EXPECT_TRUE(QnGameTest::ShowsCell(shown, "system/effect.png", first.column * CommonEffects.cellWidth,
                          first.row * CommonEffects.cellHeight, CommonEffects.cellWidth, CommonEffects.cellHeight,
                          static_cast<int>(explosion->x) + CommonEffects.originX - s.CameraX(),
                          static_cast<int>(explosion->y) + CommonEffects.originY - s.CameraY()));
}

TEST_F(GameSceneRunTest, EveryPlacedGroundKindActsInFrontOfTheHeroine)
{
    const std::map<int32_t, int32_t> starts = FirstPlacementStarts(EnterGame());
    for (int32_t kind : {6, 7, 8, 9, 15, 16, 19, 20}) {
        SCOPED_TRACE(kind);
        Enemy *enemy = PlacedInAFreshAttempt(kind, starts);
        ASSERT_NE(enemy, nullptr) << "placed in stage 1";
        DropHeroine(enemy->x + 100.0f * static_cast<float>(enemy->facing), enemy->y - 40.0f);
        EXPECT_GE(WatchedStates(*enemy, true).size(), 2u) << "it changed state";
    }
}

TEST_F(GameSceneRunTest, EveryPlacedFlyingOrSpecialKindActsBeforeTheHeroine)
{
    const std::map<int32_t, int32_t> starts = FirstPlacementStarts(EnterGame());
    for (int32_t kind : {5, 13, 14}) {
        SCOPED_TRACE(kind);
        Enemy *enemy = PlacedInAFreshAttempt(kind, starts);
        ASSERT_NE(enemy, nullptr) << "placed in stage 1";
        DropHeroine(enemy->x + 100.0f * static_cast<float>(enemy->facing), enemy->y);
        EXPECT_GE(WatchedStates(*enemy, true).size(), 2u) << "it changed state";
    }
    {
        // The still wisp burns where it was put, whatever she does.
        Enemy *wisp = PlacedInAFreshAttempt(10, starts);
        ASSERT_NE(wisp, nullptr);
        const float x = wisp->x;
        const float y = wisp->y;
        DropHeroine(x, y + 20.0f);
        EXPECT_EQ(WatchedStates(*wisp, false), (std::set<int32_t>{STATE_IDLE}));
        EXPECT_EQ(wisp->x, x);
        EXPECT_EQ(wisp->y, y);
    }
    {
        // The dropping wisp, with her under it: one fireball, which hops.
        Enemy *wisp = PlacedInAFreshAttempt(11, starts);
        ASSERT_NE(wisp, nullptr);
        DropHeroine(wisp->x, wisp->y + 20.0f);
        GameScene &scene = *GameSceneObject();
        std::set<int32_t> fireballStates;
        std::set<const Enemy *> fireballs;
        for (int frame = 0; frame < 600; ++frame) {
            scene.player->life = scene.player->GetMaxLife();
            ASSERT_TRUE(RunGameFrame());
            ASSERT_EQ(GameSceneObject(), &scene);
            for (const Enemy *e : scene.enemies)
                if (e != nullptr && e->kind == 12) {
                    fireballs.insert(e);
                    fireballStates.insert(e->GetStateNo());
                }
        }
        EXPECT_EQ(wisp->GetStateNo(), 1);
        EXPECT_EQ(fireballs.size(), 1u) << "one fireball";
        EXPECT_GE(fireballStates.size(), 3u) << "it crouched, hopped and landed";
    }
    {
        // The block in its pool: she stands on it and it sinks under her.
        Enemy *block = PlacedInAFreshAttempt(18, starts);
        ASSERT_NE(block, nullptr) << "placed in its pool";
        GameScene &scene = *GameSceneObject();
        for (Enemy *&e : scene.enemies)
            if (e != block) {
                delete e;
                e = nullptr;
            }
        DropHeroine(block->x, block->TopY() - 8.0f);
        const Player &p = *scene.player;
        int onTop = 0;
        for (int frame = 0; frame < 60; ++frame) {
            ASSERT_TRUE(RunGameFrame());
            if (block->GetStateNo() == 1 && !p.IsAirborne()) {
                ++onTop;
                EXPECT_NEAR(p.y, block->TopY() - 1.0f, 0.01f) << "her feet rest on its top, frame " << frame;
            }
        }
        EXPECT_GT(onTop, 40);
        EXPECT_GT(block->y, static_cast<float>(block->spawnY) + 8.0f) << "it sank";
    }
}
