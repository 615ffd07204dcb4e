// The player's state handlers (see GamePlayer.h): DispatchState runs the
// handler of the current state number, from Update or at once from
// ChangeState; a number without a handler does nothing.

#include "GamePlayer.h"

void Player::DispatchState()
{
    RunHandler(stateNo);
}

void Player::RunHandler(int32_t)
{
}
