// The game scene's construction, its enemy spawning and its destruction
// (see GameScene.h). The order of construction is behaviour: the item sheet
// is loaded before the templates (items use it as their sheet), the signs
// before the shared sounds, and the camera is placed last, on the player.

#include "GameScene.h"
#include "GameRunState.h"
#include "GamePreload.h"

#include "Quarn.h"

#include <cstdlib>
#include <cstring>
#include <new>

const char *const COMMON_SOUND_FILES[COMMON_SOUND_COUNT] = {
    "GameData/se/common/1up.mp3",      "GameData/se/common/cure.wav",    "GameData/se/common/hit.wav",
    "GameData/se/common/bomb.wav",     "GameData/se/common/start00.wav", "GameData/se/common/start01.wav",
    "GameData/se/common/pause.mp3",    "GameData/se/common/bossdead.wav", "GameData/se/common/bomb2.wav",
    "GameData/se/common/bomb3.wav",
};

namespace {

constexpr int SOUND_BUFFERS = 3;   // up to three overlapping plays

const char *const LIFE_FILES[LIFE_GRAPH_COUNT] = {
    "GameData/img/system/life_000.png", "GameData/img/system/life_001.png", "GameData/img/system/life_002.png"};
const char *const BOSS_LIFE_FILES[LIFE_GRAPH_COUNT] = {"GameData/img/system/bosslife_000.png",
                                                       "GameData/img/system/bosslife_001.png",
                                                       "GameData/img/system/bosslife_002.png"};

constexpr const char *EFFECT_SHEET = "GameData/img/system/effect.png";
constexpr const char *ITEM_SHEET = "GameData/img/item/item.png";
constexpr const char *NUMBER_SHEET = "GameData/img/system/number.png";
constexpr const char *BOSS_ICON = "GameData/img/system/boss.png";

constexpr int32_t BOSS_LIFE_SHOWN = 128;
constexpr int32_t FADE_IN_FRAMES = 10;

int32_t LoadGraph(const char *path)
{
    return TakeGraph(path);
}

void LoadCommonEffects()
{
    CommonEffects.graph = LoadGraph(EFFECT_SHEET);
    LoadAnimation(CommonEffects.animations, "GameData/data/common/effectanim.csv",
                  "GameData/data/common/effectelem.csv");
    CommonEffects.originX = -24;
    CommonEffects.originY = -39;
    CommonEffects.cellWidth = 48;
    CommonEffects.cellHeight = 48;
}

template <typename T, int N>
void DeleteEach(T *(&slots)[N])
{
    for (T *&slot : slots) {
        delete slot;
        slot = nullptr;
    }
}

} // namespace

// In the order of the build, so that the files the build takes first are
// the first ready.
void PreloadGameScene()
{
    PreloadStageFiles(RunState.stage);
    PreloadPlayerFiles();
    PreloadSignFiles();
    for (const char *sound : COMMON_SOUND_FILES) PreloadSound(sound, SOUND_BUFFERS);
    PreloadGraph(EFFECT_SHEET);
    PreloadGraph(ITEM_SHEET);
    for (const char *life : LIFE_FILES) PreloadGraph(life);
    PreloadGraph(NUMBER_SHEET);
    for (const char *life : BOSS_LIFE_FILES) PreloadGraph(life);
    PreloadGraph(BOSS_ICON);
    PreloadEnemyTypeFiles(RunState.stage);
}

void *GameScene::operator new(std::size_t size)
{
    void *storage = std::calloc(1, size);
    if (storage == nullptr) throw std::bad_alloc();
    return storage;
}

void *GameScene::operator new(std::size_t, void *storage) noexcept
{
    return storage;
}

void GameScene::operator delete(void *storage) noexcept
{
    std::free(storage);
}

void GameScene::ClearEnded(void *storage)
{
    unsigned char *bytes = static_cast<unsigned char *>(storage);
    constexpr size_t first = offsetof(GameScene, enemyTypes);
    constexpr size_t end = first + sizeof(EnemyType) * ENEMY_TYPE_COUNT;
    std::memset(bytes, 0, first);
    std::memset(bytes + end, 0, sizeof(GameScene) - end);
    for (size_t at = first; at < end; at += sizeof(EnemyType)) {
        int32_t kind;
        std::memcpy(&kind, bytes + at + offsetof(EnemyType, kind), sizeof kind);
        if (kind != KIND_NONE) std::memset(bytes + at, 0, sizeof(EnemyType));
    }
}

GameScene::GameScene()
{
    stage = new Stage();
    player = new Player(stage->StartX(), stage->StartY(), stage->StartFacing());
    for (int32_t kind = 0; kind < SIGN_COUNT; ++kind) signs[kind] = new ControlSign(kind);
    for (int i = 0; i < COMMON_SOUND_COUNT; ++i) CommonSounds.handles[i] = TakeSound(COMMON_SOUND_FILES[i], SOUND_BUFFERS);
    LoadCommonEffects();
    itemGraph = LoadGraph(ITEM_SHEET);
    for (int i = 0; i < LIFE_GRAPH_COUNT; ++i) lifeGraphs[i] = LoadGraph(LIFE_FILES[i]);
    numberGraph = LoadGraph(NUMBER_SHEET);
    // Nine lives: every attempt starts at life 1.
    if (RunState.nineLives && player->GetLife() > 1) player->AddLife(1 - player->GetLife());
    shownLife = player->GetLife();
    lifeDrainWidth = 0;
    lifeDrainDelay = 0;
    for (int i = 0; i < LIFE_GRAPH_COUNT; ++i) bossLifeGraphs[i] = LoadGraph(BOSS_LIFE_FILES[i]);
    bossIconGraph = LoadGraph(BOSS_ICON);
    shownBossLife = BOSS_LIFE_SHOWN;
    bossDrainWidth = 0;
    bossDrainDelay = 0;
    // The world stands still until the stage-start banner has run.
    RunState.bossGauge = false;
    RunState.freeze = true;
    playerFinished = false;
    fadeIn = FADE_IN_FRAMES;
    fadeOut = 0;
    LoadEnemyTypes();
    SpawnMapEnemies();
    bannerTimer = 0;
    paused = false;
    stage->UpdateCamera(player->x, player->TopY());
    PreloadBossIfNear(true);
}

GameScene::~GameScene()
{
    delete player;
    player = nullptr;
    delete stage;
    stage = nullptr;
    DeleteEach(enemies);
    DeleteEach(signs);
    delete boss;
    boss = nullptr;
    // Everything the scene and its objects loaded goes at once, a boss
    // preload that met no boss with it.
    Quarn::ReleaseAllGraphs(0);
    Quarn::DeleteAllSoundHandles(0);
    ForgetBossPreload();
}

void GameScene::SpawnMapEnemies()
{
    // A map that places more enemies than there are slots stops at the last
    // slot rather than writing past it.
    int32_t slot = 0;
    for (int32_t row = 0; row < stage->MapRows(); ++row) {
        for (int32_t column = 0; column < stage->MapColumns(); ++column) {
            int32_t half = 0;
            int32_t index = stage->EnemyCellAt(row, column, 0);
            if (index == 0) {
                half = 1;
                index = stage->EnemyCellAt(row, column, 1);
            }
            if (index == 0) continue;
            if (slot >= ENEMY_SLOT_COUNT) return;
            const EnemyType &type = enemyTypes[index];
            enemies[slot++] = new Enemy(type.kind, row, column, type.sheet, type.animations, type.sounds,
                                        column * MAP_CELL + MAP_CELL / 2, row * MAP_CELL + half * MAP_QUARTER + 15,
                                        -stage->StartFacing());
        }
    }
}

void GameScene::SpawnEnemy(int32_t enemyKind, int32_t px, int32_t py, int32_t enemyFacing)
{
    const EnemyType *type = nullptr;
    for (const EnemyType &candidate : enemyTypes) {
        if (candidate.kind == enemyKind) {
            type = &candidate;
            break;
        }
    }
    if (type == nullptr) return;
    for (Enemy *&slot : enemies) {
        if (slot != nullptr) continue;
        slot = new Enemy(type->kind, 0, 0, type->sheet, type->animations, type->sounds, px, py, enemyFacing);
        return;
    }
}
