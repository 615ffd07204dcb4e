// Characters drawn by the real engine (software renderer, generated
// archive, a real window under Xvfb): a character facing left with two
// effects from its effect sheet, one of them facing left and over the body,
// and the player facing left with a slash, each seen through a camera away
// from the origin. The captured window must equal the expected screen the
// data generator composes from the same sheets.

#include "GameCharacter.h"
#include "GamePlayer.h"

#include "QnGameScreenFixture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <memory>

using CharacterScreen = QnGameTest::GameScreenTest;

// Positions as the generator's expected screen places them (expected.py).
TEST_F(CharacterScreen, CharacterFacingLeftWithTwoEffectsMatchesTheExpectedScreen)
{
    auto c = std::make_unique<Character>();
    c->sheet = Quarn::LoadImageAsGraph("GameData/img/player/akane.png", 0);
    c->effectGraph = Quarn::LoadImageAsGraph("GameData/img/player/effect.png", 0);
    ASSERT_NE(c->sheet, -1);
    ASSERT_NE(c->effectGraph, -1);
    c->offsetX = -32;
    c->offsetY = -47;
    c->cellWidth = c->cellHeight = 64;
    c->animations[0].frames[0] = AnimFrame{0, 0, 10};
    c->animations[0].frames[1] = AnimFrame{FRAME_LIST_END, 0, 0};
    c->effectOriginX = -24;
    c->effectOriginY = -39;
    c->effectCellWidth = c->effectCellHeight = 48;
    c->effectAnimations[4].frames[0] = AnimFrame{0, 4, 10};
    c->effectAnimations[4].frames[1] = AnimFrame{FRAME_LIST_END, 0, 0};
    c->effectAnimations[7].frames[0] = AnimFrame{1, 7, 10};
    c->effectAnimations[7].frames[1] = AnimFrame{FRAME_LIST_END, 0, 0};
    c->x = 200.5f;
    c->y = 150.9f;
    c->facing = -1;
    c->SpawnEffect(100, 100, false, 0, 0, 0, 0, 1, 4, 10);
    c->SpawnEffect(230, 170, false, 0, 0, 0, 0, -1, 7, 10);

    c->DrawCharacter(40, 16);
    QnGameTest::ExpectPresentedScreen(L"character-effects.png");
}

// The player as the game builds her, at (160, 255) facing left, with slash 1
// just started (age 0, its first frame), seen from (0, 40).
TEST_F(CharacterScreen, PlayerFacingLeftWithASlashMatchesTheExpectedScreen)
{
    auto p = std::make_unique<Player>(160, 255, -1);
    ASSERT_NE(p->sheet, -1);
    ASSERT_NE(p->slashGraph, -1);
    p->stateNo = 200;
    ASSERT_EQ(p->StartProjectile(200), 0);
    p->UpdateAttacks();
    ASSERT_EQ(p->GetProjectile(0).age, 0);
    p->DrawPlayer(0, 40);
    QnGameTest::ExpectPresentedScreen(L"player-slash.png");
}
