// The game scene's construction, enemy templates, spawning and destruction
// as the engine sees them: this program links the scene and the game
// sources it builds on with the recording engine, so every load shows in
// order with its arguments. Generated stage 1 is read through the recording
// "File" handles; the enemy cases write the stage's enemy palette and layer
// directly and run the scene's loaders again.

#include "GameRunState.h"
#include "GameScene.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using QnGameTest::CallLog;
using QnGameTest::CallsNamed;
using QnGameTest::Engine;

namespace {

const char *const CommonSoundFiles[] = {
    "GameData/se/common/1up.mp3",   "GameData/se/common/cure.wav",     "GameData/se/common/hit.wav",
    "GameData/se/common/bomb.wav",  "GameData/se/common/start00.wav",  "GameData/se/common/start01.wav",
    "GameData/se/common/pause.mp3", "GameData/se/common/bossdead.wav", "GameData/se/common/bomb2.wav",
    "GameData/se/common/bomb3.wav",
};

// Returns the position of the first entry equal to `call`, or `calls.size()` when there is none;
// callers test `< size()` for presence and rely on first-match for order checks.
size_t IndexOf(const std::vector<std::string> &calls, const std::string &call)
{
    return static_cast<size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

// These three build the recording engine's log text (call name, a space, the arguments joined by
// commas), so their trailing arguments must match what the scene passes exactly: every comparison
// is whole-string equality.
std::string Graph(const std::string &path) { return "LoadImageAsGraph " + path + ",0"; }
std::string Opened(const std::string &path) { return "OpenFileHandle " + path + ",0"; }
std::string Sound(const std::string &path) { return "LoadSoundFile " + path + ",3,-1"; }

// Tests call Build themselves rather than building in SetUp, so they can change RunState (as the
// nine-lives case does) before the constructor reads it.
class GameSceneTest : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::ResetRecordingEngine();
        // RunState is cleared and then ResetRunState runs on it, so each test starts from the same
        // run state whatever an earlier test left.
        RunState = {};
        ResetRunState();
        // Cleared so the handle checks after construction can only pass on handles this test's
        // scene stored.
        CommonSounds = {};
    }
    void TearDown() override
    {
        // The scene goes first so its destructor's release calls reach the engine before the
        // engine is reset.
        scene.reset();
        QnGameTest::ResetRecordingEngine();
    }
    void Build()
    {
        // `built` keeps every call the constructor made, and the log is emptied so later
        // assertions see only calls made after construction.
        scene = std::make_unique<GameScene>();
        built = CallLog.calls;
        CallLog.calls.clear();
    }
    // Empties the slots and the templates and writes the fixture's palette
    // (index -> the two halves) and layer (row, column, index).
    void Fixture(const std::vector<std::array<int32_t, 3>> &palette,
                 const std::vector<std::array<int32_t, 3>> &cells)
    {
        // The slots own their enemies through raw pointers, so each is deleted before its slot is
        // nulled; the loaders run next against empty slots.
        for (Enemy *&enemy : scene->enemies) {
            delete enemy;
            enemy = nullptr;
        }
        // Zeroing every template leaves each one with kind 0, the state that tests below treat as
        // "names no kind".
        for (EnemyType &type : scene->enemyTypes) std::memset(static_cast<void *>(&type), 0, sizeof type);
        Stage &s = *scene->stage;
        std::memset(s.enemyPalette, 0, sizeof s.enemyPalette);
        std::memset(s.enemyLayer, 0, sizeof s.enemyLayer);
        // Each palette entry is {index, upper half, lower half}; the halves go to columns 0 and 1
        // of that index.
        for (const auto &entry : palette) {
            s.enemyPalette[entry[0]][0] = entry[1];
            s.enemyPalette[entry[0]][1] = entry[2];
        }
        // Each cell is {row, column, palette index}, so the layer stores template indices and not
        // kinds.
        for (const auto &cell : cells) s.enemyLayer[cell[0]][cell[1]] = cell[2];
        // The fixture writes touch no engine calls, but clearing here keeps the loaders' calls the
        // only ones the test sees.
        CallLog.calls.clear();
    }
    // Counts occupied slots, not enemies of any one kind.
    int Enemies() const
    {
        return static_cast<int>(std::count_if(std::begin(scene->enemies), std::end(scene->enemies),
                                              [](const Enemy *e) { return e != nullptr; }));
    }

    std::unique_ptr<GameScene> scene;
    std::vector<std::string> built;
};

} // namespace

TEST_F(GameSceneTest, ConstructionLoadsInItsOrderAndStartsFrozen)
{
    Build();
    std::vector<std::string> loads;
    // Only the three load calls are kept, so drawing and other calls made during construction
    // cannot shift the positions the milestones compare.
    for (const std::string &c : built)
        if (c.rfind("LoadImageAsGraph ", 0) == 0 || c.rfind("LoadSoundFile ", 0) == 0 ||
            c.rfind("OpenFileHandle ", 0) == 0)
            loads.push_back(c);
    // Milestones of the order: stage, player, signs 0-8, the ten shared
    // sounds (consecutive, in index order), the effect sheet then its
    // pair, the HUD pictures.
    const std::vector<std::string> milestones = {
        Opened("GameData/data/stage01/stage01map.csv"), Graph("GameData/img/player/akane.png"),
        Graph("GameData/img/system/ctrl_000.png"), Graph("GameData/img/system/ctrl_004.png"),
        Graph("GameData/img/system/ctrl05.png"), Graph("GameData/img/system/ctrl06.png"),
        Graph("GameData/img/system/warning.png"), Sound(CommonSoundFiles[0]),
        Graph("GameData/img/system/effect.png"), Opened("GameData/data/common/effectanim.csv"),
        Opened("GameData/data/common/effectelem.csv"), Graph("GameData/img/item/item.png"),
        Graph("GameData/img/system/life_000.png"), Graph("GameData/img/system/life_001.png"),
        Graph("GameData/img/system/life_002.png"), Graph("GameData/img/system/number.png"),
        Graph("GameData/img/system/bosslife_000.png"), Graph("GameData/img/system/bosslife_001.png"),
        Graph("GameData/img/system/bosslife_002.png"), Graph("GameData/img/system/boss.png"),
    };
    // Each milestone must be present and found no earlier than the one before it. Because IndexOf
    // finds the first match, a path loaded twice is checked at its first load.
    size_t last = 0;
    for (const std::string &m : milestones) {
        const size_t at = IndexOf(loads, m);
        ASSERT_LT(at, loads.size()) << m;
        EXPECT_GE(at, last) << m;
        last = at;
    }
    // The ten shared sounds must sit in ten consecutive load slots from the first one, and
    // `CommonSounds.handles[i]` must be the handle the engine gave file i.
    const size_t sounds = IndexOf(loads, Sound(CommonSoundFiles[0]));
    for (int i = 0; i < COMMON_SOUND_COUNT; ++i) {
        EXPECT_EQ(loads[sounds + i], Sound(CommonSoundFiles[i])) << i;
        EXPECT_EQ(Engine.sounds[CommonSounds.handles[i]], CommonSoundFiles[i]) << i;
    }
    // Only the templates load after the boss icon.
    for (size_t i = IndexOf(loads, Graph("GameData/img/system/boss.png")) + 1; i < loads.size(); ++i)
        EXPECT_TRUE(loads[i].find("/enemy/") != std::string::npos || loads[i].find("000item") != std::string::npos ||
                    loads[i].find("null") != std::string::npos)
            << loads[i];

    // The effect sheet keeps the first handle loaded from its picture, with a 48 by 48 cell whose
    // origin is -24, -39.
    EXPECT_EQ(CommonEffects.graph, Engine.graphs["GameData/img/system/effect.png"].at(0));
    EXPECT_EQ(CommonEffects.originX, -24);
    EXPECT_EQ(CommonEffects.originY, -39);
    EXPECT_EQ(CommonEffects.cellWidth, 48);
    EXPECT_EQ(CommonEffects.cellHeight, 48);
    EXPECT_GT(CommonEffects.animations[0].totalTime, 0) << "the generated table was read";
    EXPECT_EQ(scene->itemGraph, Engine.graphs["GameData/img/item/item.png"].at(0));

    // A fresh scene is frozen with no boss gauge, a 10-frame fade-in, a boss life shown at 128 and
    // no banner time yet.
    EXPECT_TRUE(RunState.freeze);
    EXPECT_FALSE(RunState.bossGauge);
    EXPECT_EQ(scene->fadeIn, 10);
    EXPECT_EQ(scene->fadeOut, 0);
    EXPECT_EQ(scene->shownBossLife, 128);
    EXPECT_EQ(scene->bannerTimer, 0);
    EXPECT_FALSE(scene->paused);
    EXPECT_FALSE(scene->playerFinished);
    EXPECT_EQ(scene->boss, nullptr);
    // There are SIGN_COUNT signs, each at the index of its own kind and hidden until the banner
    // shows them.
    for (int kind = 0; kind < SIGN_COUNT; ++kind) {
        ASSERT_NE(scene->signs[kind], nullptr);
        EXPECT_EQ(scene->signs[kind]->kind, kind);
        EXPECT_FALSE(scene->signs[kind]->IsVisible());
    }
    // The player stands at the stage's start; the camera was placed on it.
    const Player &p = *scene->player;
    EXPECT_EQ(p.x, static_cast<float>(scene->stage->StartX()));
    EXPECT_EQ(p.y, static_cast<float>(scene->stage->StartY()));
    // Rather than fixed numbers, the expected camera comes from a new Stage placed on the player's
    // x and top.
    auto fresh = std::make_unique<Stage>();
    fresh->UpdateCamera(p.x, p.TopY());
    EXPECT_EQ(scene->stage->CameraX(), fresh->CameraX());
    EXPECT_EQ(scene->stage->CameraY(), fresh->CameraY());

    // Destruction ends with two bulk calls, pictures released and then sound handles deleted, as
    // the last two in the log.
    scene.reset();
    ASSERT_GE(CallLog.calls.size(), 2u);
    EXPECT_EQ(CallLog.calls[CallLog.calls.size() - 2], "ReleaseAllGraphs");
    EXPECT_EQ(CallLog.calls.back(), "DeleteAllSoundHandles");
}

TEST_F(GameSceneTest, NineLivesStartsEveryAttemptAtLifeOne)
{
    // Each pass builds its own scene, since the life is set from RunState at construction.
    for (bool nine : {false, true}) {
        SCOPED_TRACE(nine);
        RunState.nineLives = nine;
        Build();
        EXPECT_EQ(scene->player->GetLife(), nine ? 1 : 28);
        EXPECT_EQ(scene->shownLife, scene->player->GetLife());
        EXPECT_EQ(scene->player->GetMaxLife(), 28);
        // The HUD's life bar: 2 pixels a point.
        CallLog.calls.clear();
        scene->DrawHud();
        // The bar is 2 pixels a point: life 1 draws 2 wide and life 28 draws 56 wide, in the bar
        // picture `lifeGraphs[1]`.
        const std::string bar = "PutGraphRect 21,3,0,0," + std::to_string(nine ? 2 : 56) + ",8," +
                                std::to_string(scene->lifeGraphs[1]) + ",1,0";
        EXPECT_LT(IndexOf(CallLog.calls, bar), CallLog.calls.size()) << bar;
        scene.reset();
    }
}

TEST_F(GameSceneTest, MapEnemiesFillSlotsRowMajorWithTheUpperHalfFirst)
{
    Build();
    // Map enemies face against the stage's start facing, whatever value that is.
    const int32_t facing = -scene->stage->StartFacing();
    // Index 3: upper half only; 4: lower half only; 5: both; 6: the same
    // kind as 3 in a template of its own.
    Fixture({{3, 8, 0}, {4, 0, 8}, {5, 8, 8}, {6, 8, 0}},
            {{7, 10, 3}, {7, 11, 4}, {7, 12, 5}, {2, 150, 6}, {15, 199, 3}});
    scene->LoadEnemyTypes();
    scene->SpawnMapEnemies();
    ASSERT_EQ(Enemies(), 5);
    struct Placed {
        int32_t row, column, x, y, templateIndex;
    };
    // Slots fill row by row, so row 2 comes before row 7 and row 15. x is column*32+16, for
    // example 10*32+16=336. An upper-half kind stands at row*32+15 (7*32+15=239); a
    // lower-half-only kind stands 16 lower (255). Index 5 has both halves and takes the upper one.
    const Placed expected[] = {
        {2, 150, 150 * 32 + 16, 2 * 32 + 15, 6}, {7, 10, 336, 239, 3}, {7, 11, 368, 255, 4},
        {7, 12, 400, 239, 5},                    {15, 199, 199 * 32 + 16, 15 * 32 + 15, 3},
    };
    for (int slot = 0; slot < 5; ++slot) {
        SCOPED_TRACE(slot);
        const Enemy &e = *scene->enemies[slot];
        const Placed &want = expected[slot];
        EXPECT_EQ(e.mapRow, want.row);
        EXPECT_EQ(e.mapColumn, want.column);
        EXPECT_EQ(e.x, static_cast<float>(want.x));
        EXPECT_EQ(e.y, static_cast<float>(want.y));
        EXPECT_EQ(e.facing, facing);
        EXPECT_EQ(e.kind, 8);
        EXPECT_EQ(e.sheet, scene->enemyTypes[want.templateIndex].sheet);
        EXPECT_EQ(e.sounds[0], scene->enemyTypes[want.templateIndex].sounds[0]);
    }
    // Templates 3 and 6 hold the same kind yet have different sheet and sound handles, so each
    // template loads its files itself.
    EXPECT_NE(scene->enemyTypes[3].sheet, scene->enemyTypes[6].sheet) << "one load per template";
    EXPECT_NE(scene->enemyTypes[3].sounds[0], scene->enemyTypes[6].sounds[0]);
}

TEST_F(GameSceneTest, SpawnEnemyTakesTheFirstTemplateOfTheKindAndTheFirstFreeSlot)
{
    Build();
    Fixture({{3, 9, 0}, {6, 9, 0}, {8, 1, 0}}, {});
    scene->LoadEnemyTypes();

    // SpawnEnemy takes kind, x, y and facing; a kind with no template spawns nothing.
    scene->SpawnEnemy(7, 10, 20, 1);
    EXPECT_EQ(Enemies(), 0) << "no template of kind 7";

    // Templates 3 and 6 both hold kind 9; the lower index, 3, supplies the files.
    scene->SpawnEnemy(9, 100, 200, -1);
    ASSERT_NE(scene->enemies[0], nullptr);
    const Enemy &e = *scene->enemies[0];
    EXPECT_EQ(e.kind, 9);
    EXPECT_EQ(e.sheet, scene->enemyTypes[3].sheet) << "the first template of the kind";
    // Enemies spawned this way have no map cell, so their row and column are 0.
    EXPECT_EQ(e.mapRow, 0);
    EXPECT_EQ(e.mapColumn, 0);
    EXPECT_EQ(e.x, 100.0f);
    EXPECT_EQ(e.y, 200.0f);
    EXPECT_EQ(e.facing, -1);

    // This fills slots 1 to ENEMY_SLOT_COUNT-1, each with x equal to its slot number. Kind 1
    // (template 8) draws from the item sheet.
    for (int i = 1; i < ENEMY_SLOT_COUNT; ++i) scene->SpawnEnemy(1, i, 0, 1);
    ASSERT_EQ(Enemies(), ENEMY_SLOT_COUNT);
    EXPECT_EQ(scene->enemies[127]->x, 127.0f);
    EXPECT_EQ(scene->enemies[5]->sheet, scene->itemGraph) << "items use the item sheet";
    // With every slot taken the spawn is dropped, and it does not overwrite slot 0.
    scene->SpawnEnemy(9, 1, 2, 1);
    EXPECT_EQ(scene->enemies[0]->x, 100.0f) << "no slot free: nothing changes";

    delete scene->enemies[40];
    scene->enemies[40] = nullptr;
    delete scene->enemies[90];
    scene->enemies[90] = nullptr;
    // Of the freed slots 40 and 90, the lowest is taken and 90 stays empty.
    scene->SpawnEnemy(9, 7, 8, 1);
    ASSERT_NE(scene->enemies[40], nullptr);
    EXPECT_EQ(scene->enemies[40]->kind, 9);
    EXPECT_EQ(scene->enemies[90], nullptr);
}

TEST_F(GameSceneTest, EachKindLoadsItsFilesIntoItsOwnTemplate)
{
    Build();
    const struct {
        int32_t kind;
        const char *sheet;   // null: the item sheet, nothing loaded
        const char *anim;
        std::vector<const char *> sounds;
    } cases[] = {
        {1, nullptr, "GameData/data/enemy/000itemanim.csv", {}},
        {4, nullptr, "GameData/data/enemy/000itemanim.csv", {}},
        {5, "GameData/img/enemy/enemy005.png", "GameData/data/enemy/005chochinanim.csv",
         {"GameData/se/enemy/005fire.wav"}},
        {9, "GameData/img/enemy/enemy009.png", "GameData/data/enemy/009gakianim.csv",
         {"GameData/se/enemy/008gaki.wav"}},
        {10, "GameData/img/enemy/enemy010.png", "GameData/data/enemy/010onibianim.csv",
         {"GameData/se/enemy/005fire.wav"}},
        {11, "GameData/img/enemy/enemy010.png", "GameData/data/enemy/010onibianim.csv",
         {"GameData/se/enemy/005fire.wav"}},
        {12, "GameData/img/enemy/enemy010.png", "GameData/data/enemy/010onibianim.csv",
         {"GameData/se/enemy/005fire.wav"}},
        {17, "GameData/img/enemy/enemy017.png", "GameData/data/enemy/017tenagaanim.csv",
         {"GameData/se/enemy/017tenaga.wav"}},
        {18, "GameData/img/enemy/enemy018.png", "GameData/data/nullanim.csv", {}},
        {19, "GameData/img/enemy/enemy019.png", "GameData/data/enemy/019yukionnaanim.csv",
         {"GameData/se/enemy/019yukionna.mp3"}},
        {20, "GameData/img/enemy/enemy020.png", "GameData/data/enemy/020yukiotokoanim.csv",
         {"GameData/se/enemy/020yukiotoko.wav", "GameData/se/enemy/008gaki.wav"}},
        {21, "GameData/img/enemy/enemy021.png", "GameData/data/enemy/021yukidamaanim.csv",
         {"GameData/se/enemy/021yukidama.wav", "GameData/se/enemy/021yukidama2.wav"}},
    };
    for (const auto &c : cases) {
        // Every kind is tried from each half of palette index 7, so both halves must lead to the
        // same files.
        for (bool secondHalf : {false, true}) {
            SCOPED_TRACE(std::to_string(c.kind) + (secondHalf ? " from the lower half" : ""));
            Fixture({{7, secondHalf ? 0 : c.kind, secondHalf ? c.kind : 0}}, {});
            scene->LoadEnemyTypes();
            const EnemyType &t = scene->enemyTypes[7];
            EXPECT_EQ(t.kind, c.kind);
            // Only this pass's loads are in the log, since Fixture cleared it. Kinds 1 and 4 load
            // no picture and take the item sheet.
            std::vector<std::string> graphs = CallsNamed({"LoadImageAsGraph"});
            std::vector<std::string> expectedGraphs;
            if (c.sheet != nullptr) expectedGraphs.push_back(Graph(c.sheet));
            EXPECT_EQ(graphs, expectedGraphs);
            // A path loaded in an earlier pass has several handles recorded, so the newest
            // (`back()`) must be this template's.
            EXPECT_EQ(t.sheet, c.sheet != nullptr ? Engine.graphs[c.sheet].back() : scene->itemGraph);
            std::vector<std::string> expectedSounds;
            for (const char *s : c.sounds) expectedSounds.push_back(Sound(s));
            EXPECT_EQ(CallsNamed({"LoadSoundFile"}), expectedSounds);
            // Sound slots are nonzero for exactly as many slots as the kind has files, and zero
            // after them.
            for (size_t i = 0; i < CHARACTER_SOUND_COUNT; ++i)
                EXPECT_EQ(t.sounds[i] != 0, i < c.sounds.size()) << "sound " << i;
            EXPECT_LT(IndexOf(CallLog.calls, Opened(c.anim)), CallLog.calls.size());
            // Loading index 7 must leave every other template at kind 0.
            for (int j = 0; j < ENEMY_TYPE_COUNT; ++j) {
                if (j == 7) continue;
                ASSERT_EQ(scene->enemyTypes[j].kind, 0) << j;
            }
        }
    }
}

TEST_F(GameSceneTest, BadPalettesAndMissingFilesBuildAnEmptyButWholeScene)
{
    Build();
    // The enemy files are missing: no table opens, pictures and sounds -1.
    Engine.script.OpenFileHandle = [](const char *path, int) -> Quarn::HandleValue {
        if (std::string(path).find("/enemy/") != std::string::npos) return 0;
        return Engine.files.Open(path, Engine.nextHandle) ? Engine.nextHandle++ : 0;
    };
    Engine.script.LoadImageAsGraph = [](const char *path, int) {
        return std::string(path).find("/enemy/") != std::string::npos ? -1 : Engine.nextHandle++;
    };
    Engine.script.LoadSoundFile = [](const char *, int, int) { return -1; };
    // 200 placements of template 1 (kind 8); templates 2-5 name no kind.
    std::vector<std::array<int32_t, 3>> cells;
    // 200 distinct cells: row i%16 and column (i/16)*3, giving rows 0-15 and columns 0 to 36.
    // Every cell names template 1, so the count can only stop at the slot limit.
    for (int i = 0; i < 200; ++i) cells.push_back({i % 16, i / 16 * 3, 1});
    Fixture({{1, 8, 0}, {2, 0, 0}, {3, 22, 0}, {4, -1, 0}, {5, 70000, 70000}}, cells);
    scene->LoadEnemyTypes();
    scene->SpawnMapEnemies();
    EXPECT_EQ(Enemies(), ENEMY_SLOT_COUNT) << "stops at the last slot";
    const EnemyType &t = scene->enemyTypes[1];
    EXPECT_EQ(t.kind, 8);
    EXPECT_EQ(t.sheet, -1);
    EXPECT_EQ(t.sounds[0], -1);
    // With its table unopened, template 1's animations stay zero, yet it keeps its kind and the
    // failed -1 handles.
    EXPECT_EQ(t.animations[0].totalTime, 0);
    EXPECT_EQ(t.animations[0].number, 0);
    // Entries 2-5 (both halves zero, 22, -1, and 70000 in both halves) leave their templates at
    // kind 0 with no sheet loaded.
    for (int j = 2; j <= 5; ++j) {
        EXPECT_EQ(scene->enemyTypes[j].kind, 0) << j;
        EXPECT_EQ(scene->enemyTypes[j].sheet, 0) << j;
    }
    // A cell naming an empty template spawns nothing: its palette entry has
    // no kind for either half.
    Fixture({{2, 0, 0}}, {{3, 3, 2}});
    scene->LoadEnemyTypes();
    scene->SpawnMapEnemies();
    EXPECT_EQ(Enemies(), 0);
}
