// The run state and the scene machine: which scene follows which, and the
// Esc road back to the title. Called by the main loop (GameMain.cpp) and read
// and written by every scene; the scene objects themselves live in the scene
// table (GameSceneTable.cpp).

#include "GameRunState.h"

#include "GamePreload.h"
#include "GameSceneTable.h"

RunStateRecord RunState;

void ResetRunState()
{
    RunState.nineLives = false;
    RunState.stage = 1;
    RunState.progress = 0;
    RunState.lives = 2;
    RunState.items = 0;
}

void SetPhase(int32_t phase)
{
    RunState.phase = phase;
    RunState.phaseTimer = 0;
    RunState.subPhase = 0;
}

void SetSubPhase(int32_t subPhase)
{
    RunState.phaseTimer = 0;
    RunState.subPhase = subPhase;
}

void RequestFlash(int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    RunState.flashRequested = true;
    RunState.flashColor[0] = red;
    RunState.flashColor[1] = green;
    RunState.flashColor[2] = blue;
    RunState.flashColor[3] = alpha;
}

namespace {

// The scene number is written before the next object is built: constructors
// read it.
void EnterScene(SceneId next)
{
    RunState.scene = next;
    CreateSceneObject(next);
}

} // namespace

void ChangeScene()
{
    switch (RunState.scene) {
    case SCENE_OPENING:
        DeleteSceneObject(SCENE_OPENING);
        EnterScene(SCENE_TITLE);
        break;
    case SCENE_TITLE:
        DeleteSceneObject(SCENE_TITLE);
        EnterScene(SCENE_GAME);
        break;
    case SCENE_GAME:
        // Another attempt at the stage follows, or the game-over screen
        // whose continue builds the stage again: what the scene loaded
        // stays for that build.
        if (RunState.lives < 0 || RunState.stage <= 1) KeepSceneLoads();
        DeleteSceneObject(SCENE_GAME);
        if (RunState.lives < 0) {
            RunState.scene = SCENE_GAME_OVER;
            RunState.progress = 0;
            CreateSceneObject(SCENE_GAME_OVER);
        } else if (RunState.stage > 1) {
            EnterScene(SCENE_ENDING);
        } else {
            // A life lost with lives left: the same stage again from the
            // restart point reached.
            EnterScene(SCENE_GAME);
        }
        break;
    case SCENE_GAME_OVER:
        DeleteSceneObject(SCENE_GAME_OVER);
        if (RunState.stage == STAGE_BACK_TO_TITLE) {
            RunState.scene = SCENE_TITLE;
            ResetRunState();
            CreateSceneObject(SCENE_TITLE);
        } else {
            // Continue: the same stage from its start with full lives.
            RunState.scene = SCENE_GAME;
            RunState.progress = 0;
            RunState.lives = RunState.nineLives ? 9 : 2;
            CreateSceneObject(SCENE_GAME);
        }
        break;
    case SCENE_ENDING:
        DeleteSceneObject(SCENE_ENDING);
        RunState.scene = SCENE_TITLE;
        ResetRunState();
        CreateSceneObject(SCENE_TITLE);
        break;
    default:
        break;
    }
}

void ReturnToTitle()
{
    // The opening is not touched: it no longer exists once the scene number
    // is above 0. The deleted scene's destructor releases every sound, which
    // stops its music.
    DeleteSceneObject(SCENE_TITLE);
    DeleteSceneObject(SCENE_GAME);
    DeleteSceneObject(SCENE_GAME_OVER);
    DeleteSceneObject(SCENE_ENDING);
    RunState.scene = SCENE_TITLE;
    ResetRunState();
    CreateSceneObject(SCENE_TITLE);
}
