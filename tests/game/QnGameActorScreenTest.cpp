// Two actors drawing one cell of the player's sheet on the real engine (the
// software renderer, the generated archive, a real window under Xvfb): one
// facing right, one facing left. The captured window must equal the
// expected screen the data generator composes from the same sheet.

#include "GameActor.h"

#include "QnGameScreenFixture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Where the generator's expected screen puts the two cells (expected.py).
constexpr int CELL = 64;
constexpr int RIGHT_X = 96;
constexpr int LEFT_X = 160;
constexpr int TOP_Y = 88;

using ActorScreen = QnGameTest::GameScreenTest;

} // namespace

using ActorScreen = QnGameTest::GameScreenTest;

TEST_F(ActorScreen, CellFacingRightAndLeftMatchesTheExpectedScreen)
{
    const int sheet = Quarn::LoadImageAsGraph("GameData/img/player/akane.png", 0);
    ASSERT_NE(sheet, -1);
    std::unique_ptr<Actor> actors[2] = {std::make_unique<Actor>(), std::make_unique<Actor>()};
    for (int i = 0; i < 2; ++i) {
        Actor &a = *actors[i];
        a.sheet = sheet;
        a.cellWidth = CELL;
        a.cellHeight = CELL;
        a.offsetX = -32;
        a.offsetY = -47;
        a.animations[0].frames[0] = AnimFrame{0, 0, 1};
        a.animations[0].frames[1] = AnimFrame{FRAME_LIST_END, 0, 0};
        a.SetAnimation(0);
        a.y = static_cast<float>(TOP_Y + 47) + 0.75f;   // truncated, not rounded
    }
    actors[0]->x = static_cast<float>(RIGHT_X + 32);
    actors[1]->x = static_cast<float>(LEFT_X + 32) + 0.5f;
    actors[1]->facing = -1;

    for (auto &a : actors) a->Draw(0, 0);
    QnGameTest::ExpectPresentedScreen(L"actor-facing.png");
}
