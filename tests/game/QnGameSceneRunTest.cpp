// The game scene on the real engine, made by the scene machine from the
// game's archive as the title's start makes it: the generated stage 1's map
// enemies, and builds and deletions that leave no graph or sound behind.

#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"
#include "QnGameRealEngine.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class GameSceneRunTest : public QnGameTest::RealGameTest {
protected:
    // Opening, title, then the game scene, as the scene machine goes.
    GameScene &EnterGame()
    {
        ChangeScene();
        ChangeScene();
        EXPECT_EQ(RunState.scene, SCENE_GAME);
        GameScene *scene = GameSceneObject();
        EXPECT_NE(scene, nullptr);
        return *scene;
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
