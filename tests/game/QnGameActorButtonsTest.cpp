// The logical buttons as an actor sees them: forward and back by its facing,
// and the attack button's short input buffer.

#include "GameActor.h"
#include "GameInput.h"

#include <gtest/gtest.h>

#include <memory>

TEST(GameActor, ButtonsSeenFromTheActor)
{
    const GameButtons saved = GameInput.buttons;
    auto a = std::make_unique<Actor>();
    GameInput.buttons = GameButtons{};
    GameInput.buttons.left = 4;
    GameInput.buttons.right = 9;
    EXPECT_EQ(a->ForwardButton(), 9);
    EXPECT_EQ(a->BackButton(), 4);
    a->TurnAround();
    EXPECT_EQ(a->ForwardButton(), 4);
    EXPECT_EQ(a->BackButton(), 9);
    a->facing = 0;   // neither left nor right: forward and back both read right
    EXPECT_EQ(a->ForwardButton(), 9);
    EXPECT_EQ(a->BackButton(), 9);

    const struct {
        int entry;
        int32_t counter;
        bool within3;
    } cases[] = {{0, 1, true}, {1, 1, true}, {2, 1, true}, {3, 1, false}, {0, 2, false}, {5, 1, false}};
    for (const auto &c : cases) {
        GameInput.buttons = GameButtons{};
        GameInput.buttons.attackHistory[c.entry] = c.counter;
        EXPECT_EQ(a->AttackPressedWithin(3), c.within3) << "entry " << c.entry << " counter " << c.counter;
        EXPECT_EQ(a->AttackPressedWithin(6), c.counter == 1) << "entry " << c.entry;
        EXPECT_FALSE(a->AttackPressedWithin(0));
    }
    GameInput.buttons = saved;
}
