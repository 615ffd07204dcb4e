// Recording scenes for the game's test programs: this header defines the
// scene table's three functions, so a program that includes it (in exactly
// one source) runs the game's scene machine and main loop on these instead
// of the real scenes. Each scene kind logs its construction, deletion and
// updates, and can be told to finish, to quit or to draw in its next update.
#pragma once

#include "GameInput.h"
#include "GameRunState.h"
#include "GameSceneTable.h"

#include <functional>
#include <string>
#include <vector>

namespace QnGameTest {

struct FakeScenesRecord {
    bool alive[5];
    bool finishNext[5];             // the next update of that kind returns true
    bool quitNext;                  // the next update sets the scene number to -1
    std::function<void()> draw;     // run by every update
    std::vector<std::string> log;   // "new 1", "delete 2", "update 0"
    int32_t sceneSeenAtCreate;      // the scene number a constructor saw
    bool flashSeenByUpdate;
    int32_t jumpSeenByUpdate;
};

inline FakeScenesRecord FakeScenes;

inline bool FakeSceneKind(SceneId scene) { return scene >= SCENE_OPENING && scene <= SCENE_ENDING; }

} // namespace QnGameTest

void CreateSceneObject(SceneId scene)
{
    using QnGameTest::FakeScenes;
    if (!QnGameTest::FakeSceneKind(scene)) return;
    DeleteSceneObject(scene);
    FakeScenes.alive[scene] = true;
    FakeScenes.sceneSeenAtCreate = RunState.scene;
    FakeScenes.log.push_back("new " + std::to_string(scene));
}

void DeleteSceneObject(SceneId scene)
{
    using QnGameTest::FakeScenes;
    if (!QnGameTest::FakeSceneKind(scene) || !FakeScenes.alive[scene]) return;
    FakeScenes.alive[scene] = false;
    FakeScenes.log.push_back("delete " + std::to_string(scene));
}

bool UpdateSceneObject(SceneId scene)
{
    using QnGameTest::FakeScenes;
    if (!QnGameTest::FakeSceneKind(scene) || !FakeScenes.alive[scene]) return false;
    FakeScenes.log.push_back("update " + std::to_string(scene));
    FakeScenes.flashSeenByUpdate = RunState.flashRequested;
    FakeScenes.jumpSeenByUpdate = GameInput.buttons.jump;
    if (FakeScenes.draw) FakeScenes.draw();
    if (FakeScenes.quitNext) {
        FakeScenes.quitNext = false;
        RunState.scene = SCENE_QUIT;
    }
    const bool done = FakeScenes.finishNext[scene];
    FakeScenes.finishNext[scene] = false;
    return done;
}
