// The generated stage 1 drawn by the real engine (the software renderer,
// the generated archive, a real window under Xvfb) at the generator's two
// camera positions: background, wall, chip and foreground layers in the
// game's order. No foreground cell is in those views, so the captured
// window must equal the generator's composition of the background, wall and
// chip layers exactly.

#include "GameRunState.h"
#include "GameStage.h"

#include "QnGameDataTestSupport.h"
#include "QnGameScreenFixture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

using StageScreen = QnGameTest::GameScreenTest;

TEST_F(StageScreen, StageOneViewsMatchTheGeneratorsComposition)
{
    const RunStateRecord saved = RunState;
    RunState.stage = 1;
    RunState.progress = 0;
    auto stage = std::make_unique<Stage>();
    RunState = saved;
    ASSERT_NE(stage->background, -1);

    std::istringstream views(QnGameTest::ReadGeneratedFile(L"expected/stage-views.txt"));
    std::string line;
    int view = 0;
    while (std::getline(views, line)) {
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d", &x, &y), 2) << line;
        ++view;
        SCOPED_TRACE(line);
        stage->cameraX = x;
        stage->cameraY = y;
        Quarn::SetScreenClearColor(0, 0, 0);
        Quarn::ClearTargetScreen(nullptr);
        stage->DrawBackground();
        stage->DrawWallLayer();
        stage->DrawChipLayer();
        stage->DrawForegroundLayer();
        QnGameTest::ExpectPresentedScreen(L"stage-view-" + std::to_wstring(view) + L".png");
    }
    EXPECT_EQ(view, 2);
}
