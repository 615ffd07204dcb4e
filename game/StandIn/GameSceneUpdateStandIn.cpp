// Stand-in for the game scene's frame update until it is built: the scene
// stands frozen on a black screen and never ends by itself (Esc leaves
// through the main loop's road back to the title). Building the frame
// update deletes this source.

#include "GameScene.h"

bool GameScene::Update()
{
    return false;
}
