// The game scene, scene 2 of the scene machine: the playing of one stage. A
// new one is built for every attempt at a stage (after a lost life, after a
// continue, for the next stage) and always in zero-filled storage (the scene
// table makes it so). It owns the stage, the player, up to 128 enemies made
// from 256 enemy templates, the boss and the nine screen signs, and fills
// the records the characters share (CommonSounds, CommonEffects). Deleting
// it deletes what it owns and then releases every graph and sound handle of
// the engine.
//
// Construction, spawning and destruction are GameScene.cpp, the enemy
// templates GameSceneEnemyTypes.cpp, the frame update GameSceneUpdate.cpp,
// the phases GameScenePhases.cpp, the HUD GameSceneHud.cpp.
//
// With its templates held by value the scene is about 132 MB: never on the
// stack. The constructor leaves the templates as the storage holds them, so
// that a build never writes 132 MB: the class's own new hands out zero-filled
// storage, the scene table builds in a kept block that ClearEnded returns to
// zeros, and a stage loads only the few templates its palette names.
#pragma once

#include "GameBoss.h"
#include "GameControlSign.h"
#include "GameEnemy.h"
#include "GamePlayer.h"
#include "GameStage.h"

#include <cstddef>
#include <cstdint>

// The files of CommonSounds, in index order.
extern const char *const COMMON_SOUND_FILES[COMMON_SOUND_COUNT];

// The kind of a template index: the palette's upper half, else its lower.
int32_t EnemyKindOfPalette(const Stage &stage, int32_t index);
// Loads a kind's sheet (items: the item sheet given), table and sounds into
// the template; a kind outside 1-21 leaves it as it is.
void LoadEnemyType(EnemyType &type, int32_t kind, int32_t itemGraph);
// Queues the files of every template of the stage's enemy palette, as
// LoadEnemyTypes will take them.
void PreloadEnemyTypeFiles(int stage);

constexpr int SIGN_COUNT = 9;          // control sign kinds 0-8
constexpr int LIFE_GRAPH_COUNT = 3;    // frame, bar, drain bar

// Queues the graphs and sounds a game scene of RunState's stage loads, while
// the scene before it fades out (see GamePreload.h).
void PreloadGameScene();

class GameScene {
public:
    GameScene();
    ~GameScene();
    GameScene(const GameScene &) = delete;
    GameScene &operator=(const GameScene &) = delete;

    // Zero-filled storage for `new GameScene`, and placement in storage the
    // caller keeps zero-filled (the scene table's block).
    static void *operator new(std::size_t size);
    static void *operator new(std::size_t size, void *storage) noexcept;
    static void operator delete(void *storage) noexcept;
    // Returns the storage of a destroyed scene to zeros, clearing only what a
    // scene writes: every member but the templates, and the templates it
    // loaded (a loaded template has a non-zero kind, set before anything else).
    static void ClearEnded(void *storage);

    // One frame; true when the scene is over.
    bool Update();

    // Fills the enemy slots from the stage's enemy layer: row-major, the
    // upper half of a cell first; the cell's value is a template index.
    void SpawnMapEnemies();
    // One enemy of the first template of that kind in the first free slot;
    // nothing for a kind no template has or with every slot taken.
    void SpawnEnemy(int32_t enemyKind, int32_t px, int32_t py, int32_t enemyFacing);
    // Fills the templates from the stage's enemy palette (the item sheet
    // must be loaded: items 1-4 use it).
    void LoadEnemyTypes();

    // The strip at the top of the screen: lives, the life gauge with its
    // lagging drain bar, the items and, in the fight, the boss's gauge.
    void DrawHud();

    // ---- The phases (GameScenePhases.cpp) ----
    void RunSectionTransition();
    void RunBossEntrance();
    void RunAfterBoss();
    void RunStageClear();
    // From the section before the boss's arena on, starts loading the
    // boss's files ahead (see GameBoss.h); while the scene is built in the
    // arena itself, also waits for them.
    void PreloadBossIfNear(bool building);
    void SpawnBossIfDue();
    void CheckProgress();

    Player *player{};
    Stage *stage{};
    Enemy *enemies[ENEMY_SLOT_COUNT]{};
    union {   // not initialised by the constructor: see the top of this header
        EnemyType enemyTypes[ENEMY_TYPE_COUNT];
    };
    Boss *boss{};
    ControlSign *signs[SIGN_COUNT]{};
    int32_t bannerTimer{};
    bool paused{};
    int32_t itemGraph{};
    int32_t lifeGraphs[LIFE_GRAPH_COUNT]{};
    int32_t numberGraph{};
    int32_t shownLife{};
    int32_t lifeDrainWidth{};
    int32_t lifeDrainDelay{};
    int32_t bossLifeGraphs[LIFE_GRAPH_COUNT]{};
    int32_t bossIconGraph{};
    int32_t shownBossLife{};
    int32_t bossDrainWidth{};
    int32_t bossDrainDelay{};
    bool playerFinished{};
    int32_t fadeIn{};
    int32_t fadeOut{};

private:
    // ---- One frame (GameSceneUpdate.cpp) ----
    void RunBanner();
    void RunPause();
    void StepWorld();
    void UpdateEnemies();
    void UpdateBoss();
    void CollideBodies();
    void MoveMinionsThroughMap();
    void HitWithProjectiles();
    void AttackThePlayer();
    void DrawWorld();
    bool RunFades();
    // The player's own move through the map while a phase holds the world.
    void MovePlayerThroughMap();
};
