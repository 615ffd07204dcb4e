// Stand-in for the game scene's phases and progress until they are built:
// no gate moves the heroine on, no boss comes and no stage is cleared; the
// frame update calls these and nothing happens. Building the phases deletes
// this source.

#include "GameScene.h"

void GameScene::RunSectionTransition() {}
void GameScene::RunBossEntrance() {}
void GameScene::RunAfterBoss() {}
void GameScene::RunStageClear() {}
void GameScene::SpawnBossIfDue() {}
void GameScene::CheckProgress() {}
