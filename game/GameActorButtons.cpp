// The logical buttons as an actor sees them: forward and back by its
// facing, and the attack button's short input buffer. The player's update
// reads these every frame.

#include "GameActor.h"

#include "GameInput.h"

int32_t Actor::ForwardButton() const
{
    return facing == -1 ? GameInput.buttons.left : GameInput.buttons.right;
}

int32_t Actor::BackButton() const
{
    return facing == 1 ? GameInput.buttons.left : GameInput.buttons.right;
}

bool Actor::AttackPressedWithin(int n) const
{
    for (int i = 0; i < n && i < ATTACK_HISTORY_SIZE; ++i)
        if (GameInput.buttons.attackHistory[i] == 1) return true;
    return false;
}
