// Actor::Draw's calls to the engine, recorded: this program links the actor
// sources against the recording engine (no engine at all), so the exact
// call sequence shows: position truncation, the source cell, the turn flag
// and the two tinted passes.

#include "GameActor.h"

#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>


namespace {

// An actor showing frame 1 (cell column 2, row 1) of a 32 x 48 sheet, graph 77.
std::unique_ptr<Actor> SheetActor()
{
    auto a = std::make_unique<Actor>();
    Animation &anim = a->animations[0];
    anim.number = 5;
    anim.frames[0] = AnimFrame{0, 0, 1};
    anim.frames[1] = AnimFrame{2, 1, 1};
    anim.frames[2] = AnimFrame{FRAME_LIST_END, 0, 0};
    a->SetAnimation(5);
    a->AdvanceAnimation();
    a->sheet = 77;
    a->cellWidth = 32;
    a->cellHeight = 48;
    return a;
}

std::vector<std::string> DrawCalls(Actor &a, int cameraX, int cameraY)
{
    QnGameTest::TakeCalls();
    a.Draw(cameraX, cameraY);
    return QnGameTest::TakeCalls();
}

} // namespace

TEST(GameActorDraw, PositionTruncatesTowardZeroAndTheCellIsMirroredInPlace)
{
    auto a = SheetActor();
    const struct {
        float x, y;
        int32_t facing, offsetX, offsetY;
        int cameraX, cameraY;
        const char *put;
    } cases[] = {
        {-0.5f, 0.0f, 1, 0, 0, 0, 0, "PutGraphRect 0,0,64,48,32,48,77,1,0"},
        {-1.5f, -2.7f, 1, 0, 0, 0, 0, "PutGraphRect -1,-2,64,48,32,48,77,1,0"},
        {100.9f, 50.2f, 1, -16, -47, 60, 10, "PutGraphRect 24,-7,64,48,32,48,77,1,0"},
        // Facing left: the same rectangle, drawn mirrored inside it.
        {100.9f, 50.2f, -1, -16, -47, 60, 10, "PutGraphRect 24,-7,64,48,32,48,77,1,1"},
        // Only -1 is facing left.
        {100.9f, 50.2f, 0, -16, -47, 60, 10, "PutGraphRect 24,-7,64,48,32,48,77,1,0"},
    };
    for (const auto &c : cases) {
        a->x = c.x;
        a->y = c.y;
        a->facing = c.facing;
        a->offsetX = c.offsetX;
        a->offsetY = c.offsetY;
        EXPECT_EQ(DrawCalls(*a, c.cameraX, c.cameraY),
                  (std::vector<std::string>{c.put, "SelectBlendMode 0,255", "SetBrightColor 255,255,255"}));
    }
}

TEST(GameActorDraw, TintDrawsTwiceAndAlwaysEndsOnPlainWhite)
{
    auto a = SheetActor();
    a->x = 10.0f;
    a->y = 20.0f;
    a->SetTint(200, 100, 50, 30, 60, 90);
    const std::vector<std::string> expected = {
        "SelectBlendMode 10,255", "SetBrightColor 200,100,50", "PutGraphRect 10,20,64,48,32,48,77,1,0",
        "SelectBlendMode 2,255",  "SetBrightColor 30,60,90",   "PutGraphRect 10,20,64,48,32,48,77,1,0",
        "SelectBlendMode 0,255",  "SetBrightColor 255,255,255",
    };
    EXPECT_EQ(DrawCalls(*a, 0, 0), expected);
    // Nothing in the actor switches the tint off.
    EXPECT_EQ(DrawCalls(*a, 0, 0), expected);
    a->tinted = false;
    EXPECT_EQ(DrawCalls(*a, 0, 0).size(), 3u);
}
