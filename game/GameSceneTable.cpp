// The scene table: one owning pointer per scene kind and the three calls the
// scene machine and the main loop make on it. A scene class joins the game
// here: its header, its row in Create/Delete/Update.
//
// Test programs that run the scene machine on scenes of their own define
// these three functions themselves (and do not ask for GameSceneObject); the
// linker then leaves this source out.

#include "GameSceneTable.h"

#include "GameEnding.h"
#include "GameOpening.h"
#include "GameOver.h"
#include "GamePreload.h"
#include "GameScene.h"
#include "GameTitle.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Owns the live scene objects; null = that kind has no object. Filled in as
// the scene classes arrive.
struct SceneTableRecord {
    OpeningScene *opening{};
    TitleScene *title{};
    GameScene *game{};
    GameOverScene *gameOver{};
    EndingScene *ending{};
    void *gameStorage{};   // kept from one game scene to the next, see below
};

SceneTableRecord SceneTable;

// The one place the scene machine makes a game scene: always in zero-filled
// storage. Every other scene, and every record the game scene owns,
// initialises its own members and is made with a plain new.
//
// The game scene's block (about 132 MB) is kept from one attempt to the
// next: mapping a fresh block of that size costs several times the whole
// scene's loading, and on the 32-bit game a block found once cannot later be
// missing for want of a free stretch of address space. It comes zero-filled
// from the system, and an ended scene clears what it wrote (GameScene::
// ClearEnded), so no build writes the whole block.
GameScene *NewGameScene(void *&storage)
{
    if (storage == nullptr) storage = std::calloc(1, sizeof(GameScene));
    if (storage == nullptr) throw std::bad_alloc();
    return new (storage) GameScene();
}

// Ends the scene and keeps its block, cleared, for the next one.
void DestroyKeepingStorage(GameScene *&scene)
{
    if (scene == nullptr) return;
    scene->~GameScene();
    GameScene::ClearEnded(scene);
    scene = nullptr;
}

} // namespace

void CreateSceneObject(SceneId scene)
{
    DeleteSceneObject(scene);
    BeginSceneLoads();
    switch (scene) {
    case SCENE_OPENING:
        SceneTable.opening = new OpeningScene();
        break;
    case SCENE_TITLE:
        SceneTable.title = new TitleScene();
        break;
    case SCENE_GAME:
        SceneTable.game = NewGameScene(SceneTable.gameStorage);
        break;
    case SCENE_GAME_OVER:
        SceneTable.gameOver = new GameOverScene();
        break;
    case SCENE_ENDING:
        SceneTable.ending = new EndingScene();
        break;
    default:
        break;
    }
    EndSceneLoads(scene);
}

void DeleteSceneObject(SceneId scene)
{
    switch (scene) {
    case SCENE_OPENING:
        delete SceneTable.opening;
        SceneTable.opening = nullptr;
        break;
    case SCENE_TITLE:
        delete SceneTable.title;
        SceneTable.title = nullptr;
        break;
    case SCENE_GAME:
        DestroyKeepingStorage(SceneTable.game);
        break;
    case SCENE_GAME_OVER:
        delete SceneTable.gameOver;
        SceneTable.gameOver = nullptr;
        break;
    case SCENE_ENDING:
        delete SceneTable.ending;
        SceneTable.ending = nullptr;
        break;
    default:
        break;
    }
}

bool UpdateSceneObject(SceneId scene)
{
    switch (scene) {
    case SCENE_OPENING:
        return SceneTable.opening != nullptr && SceneTable.opening->Update();
    case SCENE_TITLE:
        return SceneTable.title != nullptr && SceneTable.title->Update();
    case SCENE_GAME:
        return SceneTable.game != nullptr && SceneTable.game->Update();
    case SCENE_GAME_OVER:
        return SceneTable.gameOver != nullptr && SceneTable.gameOver->Update();
    case SCENE_ENDING:
        return SceneTable.ending != nullptr && SceneTable.ending->Update();
    default:
        return false;
    }
}

GameScene *GameSceneObject()
{
    return SceneTable.game;
}
