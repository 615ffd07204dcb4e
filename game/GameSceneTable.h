// The scene table: at most one object per scene kind, owned here. The run
// state's scene machine (ChangeScene, ReturnToTitle) and the main loop reach
// the scene objects only through these three functions, so a scene class
// joins the game in GameSceneTable.cpp alone, and a test program can link the
// game against scenes of its own by defining the three itself.
#pragma once

#include "GameRunState.h"

// Makes a new object of that scene kind (a game scene in zero-filled storage).
// An object of that kind that still exists is deleted first.
void CreateSceneObject(SceneId scene);
// Deletes the object of that kind when it exists; otherwise nothing.
void DeleteSceneObject(SceneId scene);
// Runs one update of that kind's object; true when the scene is done. A kind
// without an object, or a number outside 0-4, updates nothing (false).
bool UpdateSceneObject(SceneId scene);

class GameScene;
// The live game scene, null when there is none (for programs that look
// into the running stage).
GameScene *GameSceneObject();
