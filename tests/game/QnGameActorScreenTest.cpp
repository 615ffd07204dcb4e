// Two actors drawing one cell of the player's sheet on the real engine (the
// software renderer, the generated archive, a real window under Xvfb): one
// facing right, one facing left. The captured window must equal the
// expected screen the data generator composes from the same sheet.

#include "GameActor.h"

#include "QnGameExpectedScreen.h"
#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

namespace {

// Where the generator's expected screen puts the two cells (expected.py).
constexpr int CELL = 64;
constexpr int RIGHT_X = 96;
constexpr int LEFT_X = 160;
constexpr int TOP_Y = 88;

class ActorScreen : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::make_unique<QnGameTest::WorkFolder>(QN_GAME_DIR);
        Quarn::SetLogFileOutput(0);
        Quarn::SetUseArchive(1);
        Quarn::ChangeWindowMode(1);
        Quarn::RequestScreenMode(320, 240, 16, 60);
        Quarn::SetWindowExtendRate(2.0, -1.0);
        Quarn::EnableDirect3DRendering(0);
        Quarn::SetAllowDoubleStart(1);
        Quarn::SetRunWhileInactive(1);
        ASSERT_EQ(Quarn::InitLibraryLocked(), 0);
        started_ = true;
        ASSERT_EQ(Quarn::SelectDrawTarget(Quarn::SCREEN_BACK), 0);
    }
    void TearDown() override
    {
        if (started_) Quarn::EndLibraryLocked();
        Quarn::SetUseArchive(0);
        folder_.reset();
    }
    std::unique_ptr<QnGameTest::WorkFolder> folder_;
    bool started_ = false;
};

} // namespace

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

    Quarn::SetScreenClearColor(0, 0, 0);
    Quarn::ClearTargetScreen(nullptr);
    for (auto &a : actors) a->Draw(0, 0);
    Quarn::PresentScreenDirect();
    QnGameTest::Capture shown;
    ASSERT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown));
    const QnGameTest::Capture expected = QnGameTest::ExpectedScreen(L"actor-facing.png");
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    EXPECT_EQ(QnGameTest::DifferingPixels(expected, shown), 0);
}
