// Game scene build: one attempt at stage 1 made and ended by the scene
// table, as the scene machine does it: a GameScene built in zero-filled
// storage and deleted. The
// reference in the same run makes the same loads directly (the stage, the
// player, the nine signs, the shared sounds, the effect sheet and its pair,
// the HUD pictures, the templates' files as the scene's loader makes them)
// and releases every graph and sound, so the ratio is what the scene adds:
// its zero-filled storage and its objects.
//
// Runs in the game's folder with its archive.

#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"

#include "QnBench.h"
#include "QnBenchGame.h"
#include "Quarn.h"

#include <memory>

namespace {

constexpr int WARM_UPS = 2;
constexpr int RUNS = 20;

const char *const HUD_FILES[] = {
    "GameData/img/item/item.png",           "GameData/img/system/life_000.png",
    "GameData/img/system/life_001.png",     "GameData/img/system/life_002.png",
    "GameData/img/system/number.png",       "GameData/img/system/bosslife_000.png",
    "GameData/img/system/bosslife_001.png", "GameData/img/system/bosslife_002.png",
    "GameData/img/system/boss.png",
};

void ResetStageOne()
{
    RunState = {};
    ResetRunState();
    RunState.scene = SCENE_GAME;
}

void BuildAndDeleteScene()
{
    ResetStageOne();
    CreateSceneObject(SCENE_GAME);
    DeleteSceneObject(SCENE_GAME);
}

void LoadDirectly(EnemyType &scratch)
{
    ResetStageOne();
    {
        const auto stage = std::make_unique<Stage>();
        const auto player = std::make_unique<Player>(stage->StartX(), stage->StartY(), stage->StartFacing());
        std::unique_ptr<ControlSign> signs[SIGN_COUNT];
        for (int kind = 0; kind < SIGN_COUNT; ++kind) signs[kind] = std::make_unique<ControlSign>(kind);
        for (const char *path : COMMON_SOUND_FILES) Quarn::LoadSoundFile(path, 3, -1);
        Quarn::LoadImageAsGraph("GameData/img/system/effect.png", 0);
        LoadAnimation(scratch.animations, "GameData/data/common/effectanim.csv", "GameData/data/common/effectelem.csv");
        int32_t itemGraph = 0;
        for (const char *path : HUD_FILES) {
            const int32_t graph = Quarn::LoadImageAsGraph(path, 0);
            if (itemGraph == 0) itemGraph = graph;
        }
        for (int32_t j = 0; j < ENEMY_TYPE_COUNT; ++j) LoadEnemyType(scratch, EnemyKindOfPalette(*stage, j), itemGraph);
    }
    Quarn::ReleaseAllGraphs(0);
    Quarn::DeleteAllSoundHandles(0);
}

void RunGameSceneBuild(const QnBench::Options &options)
{
    const int runs = options.quick ? 2 : RUNS;
    if (!QnBench::StartGameEngine("Game scene build", false)) return;
    {
        const RunStateRecord saved = RunState;
        const auto scratch = std::make_unique<EnemyType>();
        for (int i = 0; i < WARM_UPS; ++i) {
            BuildAndDeleteScene();
            LoadDirectly(*scratch);
        }
        double scene = 0.0;
        double direct = 0.0;
        // Interleaved, so that both see the same state of the machine.
        for (int i = 0; i < runs; ++i) {
            double t0 = QnBench::Seconds();
            BuildAndDeleteScene();
            scene += QnBench::Seconds() - t0;
            t0 = QnBench::Seconds();
            LoadDirectly(*scratch);
            direct += QnBench::Seconds() - t0;
        }
        RunState = saved;
        QnBench::PrintCompared("Game scene build (scene table: zero-filled build + delete)", scene * 1000.0 / runs,
                               "the same loads made directly", direct * 1000.0 / runs, "ms");
    }
    QnBench::EndGameEngine();
}

QnBench::Register reg("game-scene-build", RunGameSceneBuild);

} // namespace
