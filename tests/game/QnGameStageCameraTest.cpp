// The stage's camera: the target inside the map, the easing by at most six
// pixels, every event kind's limit against the run's progress on a small
// painted event layer, the window the limits are searched in and the order
// they are applied in, and the limits of the generated stage 1.

#include "GameRunState.h"
#include "GameStage.h"

#include "QnGameStageTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using QnGameTest::EmptyStage;
using QnGameTest::GeneratedStage;
using QnGameTest::RunStateScope;

namespace {

// More updates than the camera needs to cross the whole map.
constexpr int SETTLE_STEPS = 1200;

struct Camera {
    int x, y;
};

// An empty stage that follows on both axes.
std::unique_ptr<QnGameTest::GuardedStage> FollowingStage()
{
    auto g = EmptyStage();
    g->value.followX = 1;
    g->value.followY = 1;
    return g;
}

// Where the camera comes to rest following the point.
Camera Settle(Stage &s, float x, float y)
{
    for (int i = 0; i < SETTLE_STEPS; ++i) s.UpdateCamera(x, y);
    return Camera{s.CameraX(), s.CameraY()};
}

} // namespace

TEST(GameStageCamera, TargetsInsideTheMap)
{
    const struct {
        float x, y;
        int cameraX, cameraY;
    } cases[] = {
        {161.5f, 0, 1, 0},        {160.9f, 0, 0, 0},   {160.0f, 0, 0, 0},        {-500.0f, -500.0f, 0, 0},
        {6240.0f, 0, 6080, 0},    {9000.0f, 0, 6080, 0}, {6239.5f, 0, 6079, 0},  {0, 120.9f, 0, 0},
        {0, 121.5f, 0, 1},        {0, 392.0f, 0, 272},   {0, 400.0f, 0, 272},    {1000.25f, 300.75f, 840, 180},
    };
    for (const auto &c : cases) {
        auto g = FollowingStage();
        const Camera at = Settle(g->value, c.x, c.y);
        EXPECT_EQ(at.x, c.cameraX) << c.x << "," << c.y;
        EXPECT_EQ(at.y, c.cameraY) << c.x << "," << c.y;
    }
    // Without the follow flags the target is (0, 0), whatever the point.
    auto still = EmptyStage();
    still->value.cameraX = 50;
    still->value.cameraY = 3;
    const Camera at = Settle(still->value, 3000, 300);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
}

TEST(GameStageCamera, EasesBySixPixelsPerAxis)
{
    auto g = FollowingStage();
    Stage &s = g->value;
    // 100 pixels right: 16 steps of 6, then the last 4; y the same way up.
    s.cameraX = 0;
    s.cameraY = 150;
    std::vector<int> xs, ys;
    for (int i = 0; i < 18; ++i) {
        s.UpdateCamera(260, 170);   // target (100, 50)
        xs.push_back(s.CameraX());
        ys.push_back(s.CameraY());
    }
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(xs[i], 6 * (i + 1)) << i;
        EXPECT_EQ(ys[i], 150 - 6 * (i + 1)) << i;
    }
    EXPECT_EQ(xs[16], 100);
    EXPECT_EQ(ys[16], 50);
    EXPECT_EQ(xs[17], 100);
    // Within six pixels the camera takes the target at once, both ways.
    for (int from : {94, 106, 100}) {
        s.cameraX = from;
        s.UpdateCamera(260, 170);
        EXPECT_EQ(s.CameraX(), 100) << from;
    }
    s.cameraX = 93;
    s.UpdateCamera(260, 170);
    EXPECT_EQ(s.CameraX(), 99);
}

TEST(GameStageCamera, EachKindHoldsTheViewWhileActive)
{
    // One event cell at row 3, column 12 (x 384-415, y 96-127) of level 1;
    // the point's target (200, 50) has it in its window. Active by progress:
    // kinds 2-5 and 12 while below the level, 7 up to it, 8-11 and 13 past it.
    const struct {
        int kind;
        bool activeAt[3];   // progress 0, 1, 2
        int heldX, heldY;
    } cases[] = {
        {0, {false, false, false}, 200, 50},   {1, {false, false, false}, 200, 50},
        {2, {true, false, false}, 200, -144},  {3, {true, false, false}, 64, 50},
        {4, {true, false, false}, 416, 50},    {5, {true, false, false}, 200, 128},
        {6, {false, false, false}, 200, 50},   {7, {true, true, false}, 64, 50},
        {8, {false, false, true}, 200, -144},  {9, {false, false, true}, 64, 50},
        {10, {false, false, true}, 416, 50},   {11, {false, false, true}, 200, 128},
        {12, {true, false, false}, 200, 144},  {13, {false, false, true}, 200, 144},
        {14, {false, false, false}, 200, 50},  {15, {false, false, false}, 200, 50},
    };
    auto g = FollowingStage();
    Stage &s = g->value;
    for (const auto &c : cases)
        for (int progress = 0; progress < 3; ++progress) {
            RunStateScope scope(1, progress);
            s.eventLayer[3][12] = 1 * 16 + c.kind;
            const Camera at = Settle(s, 360, 170);
            const bool active = c.activeAt[progress];
            EXPECT_EQ(at.x, active ? c.heldX : 200) << "kind " << c.kind << " progress " << progress;
            EXPECT_EQ(at.y, active ? c.heldY : 50) << "kind " << c.kind << " progress " << progress;
        }
    EXPECT_TRUE(g->GuardsIntact());
}

TEST(GameStageCamera, LimitLevelsAgainstProgress)
{
    // A kind-3 cell at column 50 keeps the target at most 1280: with level 0
    // always, with level 2 until the progress is 2. A kind-10 cell of level 0
    // holds the target at or right of its right edge once the progress is 1.
    const struct {
        int value, column;
        float x;
        int progress, cameraX;
    } cases[] = {
        {3, 50, 1760, 0, 1280},      {3, 50, 1760, 5, 1280},      {2 * 16 + 3, 50, 1760, 0, 1280},
        {2 * 16 + 3, 50, 1760, 1, 1280}, {2 * 16 + 3, 50, 1760, 2, 1600}, {2 * 16 + 3, 50, 1460, 0, 1280},
        {10, 20, 500, 0, 340},       {10, 20, 500, 1, 672},       {10, 20, 500, 3, 672},
    };
    for (const auto &c : cases) {
        auto g = FollowingStage();
        Stage &s = g->value;
        s.eventLayer[4][c.column] = c.value;
        RunStateScope scope(1, c.progress);
        EXPECT_EQ(Settle(s, c.x, 0).x, c.cameraX) << c.value << " progress " << c.progress << " x " << c.x;
    }
}

TEST(GameStageCamera, LimitsAreSearchedAroundTheUnlimitedTarget)
{
    // Target (1600, 40): cell column 50, row 1. The window is columns 49-61
    // and rows 0-9. Whether a cell was seen shows in a limit that moves the
    // target: kind 4 (view right of the cell) and 3 (view left of it) for
    // columns, kind 5 (view below the cell) and 2 (view above it) for rows.
    const struct {
        int row, column, kind;
        int cameraX, cameraY;
    } cases[] = {
        {1, 61, 4, 1984, 40}, {1, 62, 4, 1600, 40}, {1, 49, 3, 1248, 40}, {1, 48, 3, 1600, 40},
        {9, 55, 5, 1600, 320}, {10, 55, 5, 1600, 40}, {0, 55, 2, 1600, -240},
    };
    for (const auto &c : cases) {
        auto g = FollowingStage();
        Stage &s = g->value;
        s.eventLayer[c.row][c.column] = c.kind;
        const Camera at = Settle(s, 1760, 160);
        EXPECT_EQ(at.x, c.cameraX) << c.row << "," << c.column;
        EXPECT_EQ(at.y, c.cameraY) << c.row << "," << c.column;
    }
    // A limit that moves the target does not move the window: after column
    // 51's kind 3 pulls the target to 1312, column 61 is still seen.
    auto g = FollowingStage();
    Stage &s = g->value;
    s.eventLayer[0][51] = 3;
    s.eventLayer[1][61] = 4;
    EXPECT_EQ(Settle(s, 1760, 0).x, 1984);
}

TEST(GameStageCamera, LimitsApplyInScanOrder)
{
    // Target 1600. Kind 4 at column 52 pushes it to 1696, kind 3 at column 55
    // pulls it to 1440: on one row the later column wins; rows are the outer
    // loop, so on a later row kind 4 wins.
    const struct {
        int rowOf4, rowOf3;
        int cameraX;
    } cases[] = {{2, 2, 1440}, {3, 2, 1696}, {2, 3, 1440}};
    for (const auto &c : cases) {
        auto g = FollowingStage();
        Stage &s = g->value;
        s.eventLayer[c.rowOf4][52] = 4;
        s.eventLayer[c.rowOf3][55] = 3;
        EXPECT_EQ(Settle(s, 1760, 0).x, c.cameraX) << c.rowOf4 << "," << c.rowOf3;
    }
    // A kind-3 cell near the map's start holds the view left of it.
    auto g = FollowingStage();
    Stage &s = g->value;
    s.eventLayer[0][5] = 3;
    const Camera at = Settle(s, 300, 0);
    EXPECT_EQ(at.x, -160);
}

TEST_F(GeneratedStage, StageOneCameraLimits)
{
    {
        // Before the first checkpoint the gate at column 84 ends the view.
        RunStateScope scope(1, 0);
        auto g = std::make_unique<QnGameTest::GuardedStage>();
        EXPECT_EQ(Settle(g->value, 2600, 255).x, 2368);
    }
    {
        // Past it, row 9's kind-8 cells keep the view above y 48.
        RunStateScope scope(1, 1);
        auto g = std::make_unique<QnGameTest::GuardedStage>();
        const Camera at = Settle(g->value, 2848, 255);
        EXPECT_EQ(at.x, 2688);
        EXPECT_EQ(at.y, 48);
    }
}
