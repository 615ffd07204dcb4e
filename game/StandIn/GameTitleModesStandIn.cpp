// Stand-in for the title's option screen (with the key configuration) and
// its password entry, modes 2 and 1 of the title scene: until they are
// built, each shows nothing and never starts the game. The mode-2 help bar
// and the fades still run in TitleScene::Update; Esc leaves through the main
// loop's road back to a fresh title. Building the two modes deletes this
// source.

#include "GameTitle.h"

bool TitleScene::UpdatePassword() { return false; }

bool TitleScene::UpdateOptions() { return false; }
