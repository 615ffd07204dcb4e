// The game's random generator: a linear congruential step on a 32-bit state
// that starts at 1 when the program starts. Drawn by the player, the enemies
// and the boss in their update order.

#include "GameRandom.h"

GameRandomRecord GameRandomState = {1};

int32_t GameRandom()
{
    GameRandomState.state = GameRandomState.state * 214013u + 2531011u;
    return static_cast<int32_t>((GameRandomState.state >> 16) & 0x7FFF);
}
