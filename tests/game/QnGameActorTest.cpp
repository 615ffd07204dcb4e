// Actor: construction values, the animation cursor (frame timing, looping,
// duplicate numbers, the implied end after frame 29) and the motion helpers.

#include "GameActor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// Gives a slot its number, loop frame and frames of the given durations
// (columns 0, 1, ...), followed by the end marker when there is room.
void SetFrames(Animation &a, int32_t number, int32_t loopFrame, std::initializer_list<int32_t> durations)
{
    a.number = number;
    a.loopFrame = loopFrame;
    int32_t i = 0;
    for (int32_t d : durations) {
        a.frames[i] = AnimFrame{i, 0, d};
        ++i;
    }
    if (i < ANIMATION_FRAME_COUNT) a.frames[i] = AnimFrame{FRAME_LIST_END, 0, 0};
}

// The frame shown at each of `ticks` ticks, starting from a fresh SetAnimation.
std::vector<int32_t> ShownFrames(Actor &actor, int32_t number, int ticks)
{
    actor.SetAnimation(number);
    std::vector<int32_t> shown;
    for (int i = 0; i < ticks; ++i) {
        shown.push_back(actor.CurrentFrame());
        actor.AdvanceAnimation();
    }
    return shown;
}

} // namespace

TEST(GameActor, ConstructionValues)
{
    auto a = std::make_unique<Actor>();
    EXPECT_EQ(a->x, 0.0f);
    EXPECT_EQ(a->y, 0.0f);
    EXPECT_EQ(a->facing, 1);
    EXPECT_EQ(a->gravityScale, 1.0f);
    EXPECT_EQ(a->vx + a->vy + a->ax + a->ay, 0.0f);
    EXPECT_EQ(a->timer + a->offsetX + a->offsetY + a->cellWidth + a->cellHeight, 0);
    EXPECT_EQ(a->animSlot + a->frameIndex + a->frameTimer, 0);
    EXPECT_FALSE(a->tinted);
    EXPECT_FALSE(a->finished);
    // The table starts zero-filled: every slot holds number 0 and no boxes.
    for (const Animation &slot : a->animations) {
        EXPECT_EQ(slot.number, 0);
        EXPECT_EQ(slot.boxes[29][9].y2, 0);
    }
}

TEST(GameActor, FrameTimingAndLooping)
{
    auto a = std::make_unique<Actor>();
    SetFrames(a->animations[0], 1, 0, {3, 2});
    SetFrames(a->animations[1], 2, 0, {0, 1});
    SetFrames(a->animations[2], 3, 1, {1, 1});           // stops on its last frame
    SetFrames(a->animations[3], 4, 45, {1, 1});          // a loop frame outside the table
    SetFrames(a->animations[4], 5, -1, {1, 1});
    Animation &full = a->animations[5];                   // 30 frames, no end marker
    full.number = 6;
    full.loopFrame = 28;
    for (int32_t i = 0; i < ANIMATION_FRAME_COUNT; ++i) full.frames[i] = AnimFrame{i, 0, 1};

    EXPECT_EQ(ShownFrames(*a, 1, 10), (std::vector<int32_t>{0, 0, 0, 1, 1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(ShownFrames(*a, 2, 4), (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(ShownFrames(*a, 3, 4), (std::vector<int32_t>{0, 1, 1, 1}));
    EXPECT_EQ(ShownFrames(*a, 4, 4), (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(ShownFrames(*a, 5, 4), (std::vector<int32_t>{0, 1, 0, 1}));
    const std::vector<int32_t> shown = ShownFrames(*a, 6, 33);
    EXPECT_EQ(shown[29], 29);
    EXPECT_EQ(shown[30], 28);
    EXPECT_EQ(shown[31], 29);
    EXPECT_EQ(shown[32], 28);
    // animTime counts every tick since the start.
    EXPECT_EQ(a->animTime, 33);
}

TEST(GameActor, SlotSearchWithDuplicateAndUnknownNumbers)
{
    auto a = std::make_unique<Actor>();
    for (Animation &slot : a->animations) slot.number = 1000;   // nothing else matches by accident
    SetFrames(a->animations[3], 7, 0, {3, 3, 3});
    SetFrames(a->animations[8], 7, 0, {1, 1, 1});
    SetFrames(a->animations[9], 8, 0, {2, 2});

    a->SetAnimation(7);
    EXPECT_EQ(a->animSlot, 8);
    EXPECT_EQ(a->FindAnimationSlot(7), 3);
    EXPECT_EQ(a->FindAnimationSlot(12345), 0);
    EXPECT_EQ(a->CurrentAnimationNumber(), 7);

    // The durations come from the first slot with the number: 3 + 3.
    a->SetAnimationFrame(2);
    EXPECT_EQ(a->CurrentFrame(), 2);
    EXPECT_EQ(a->frameTimer, 0);
    EXPECT_EQ(a->animTime, 6);

    // An unknown number changes nothing.
    a->AdvanceAnimation();
    a->SetAnimation(12345);
    a->SelectAnimationSlot(12345);
    EXPECT_EQ(a->animSlot, 8);
    EXPECT_EQ(a->CurrentFrame(), 0);   // frame 2 lasted its one tick, then looped
    EXPECT_EQ(a->animTime, 7);

    // Selecting keeps the cursor; setting restarts it, also for the same number.
    a->AdvanceAnimation();
    a->SelectAnimationSlot(8);
    EXPECT_EQ(a->animSlot, 9);
    EXPECT_EQ(a->CurrentFrame(), 1);
    EXPECT_EQ(a->animTime, 8);
    a->SetAnimation(8);
    EXPECT_EQ(a->CurrentFrame(), 0);
    EXPECT_EQ(a->frameTimer + a->animTime, 0);

    const Animation copy = a->CurrentAnimation();
    EXPECT_EQ(copy.number, 8);
    EXPECT_EQ(copy.frames[1].duration, 2);

    // Step: one tick, one frame of state time, and the finished flag.
    EXPECT_FALSE(a->Step());
    a->finished = true;
    EXPECT_TRUE(a->Step());
    EXPECT_EQ(a->timer, 2);
    EXPECT_EQ(a->animTime, 2);
}

TEST(GameActor, MotionFollowsTheFacing)
{
    auto a = std::make_unique<Actor>();
    a->vx = 2.0f;
    a->vy = -4.0f;
    a->ax = 0.5f;
    a->SetAccelerationY(0.45f);
    a->gravityScale = 0.5f;
    a->Integrate();   // position first, then velocity
    EXPECT_EQ(a->X(), 2.0f);
    EXPECT_EQ(a->Y(), -4.0f);
    EXPECT_EQ(a->VelocityX(), 2.5f);
    EXPECT_EQ(a->VelocityY(), -4.0f + 0.45f * 0.5f);

    a->TurnAround();
    EXPECT_EQ(a->Facing(), -1);
    a->MoveForward(3);
    EXPECT_EQ(a->X(), -1.0f);
    a->MoveDown(5);
    EXPECT_EQ(a->Y(), 1.0f);
    a->SetVelocityXForward(1.5f);
    EXPECT_EQ(a->VelocityX(), -1.5f);
    a->AccelerateForward(0.5f);
    EXPECT_EQ(a->VelocityX(), -2.0f);
    a->SetAccelerationXForward(0.25f);
    EXPECT_EQ(a->ax, -0.25f);
    a->SetVelocityY(3.0f);
    a->AddVelocityY(-1.0f);
    EXPECT_EQ(a->VelocityY(), 2.0f);
    a->SetTint(1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(a->tinted);
    EXPECT_EQ(a->invertTint[2], 3);
    EXPECT_EQ(a->addTint[0], 4);
}
