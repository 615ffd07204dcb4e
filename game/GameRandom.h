// The game's one random generator, shared in call order by the player, the
// enemies and the boss. The state starts at 1 and is never reseeded, so a run
// with the same input draws the same numbers; the engine's own random
// functions are not used by the game.
#pragma once

#include <cstdint>

struct GameRandomRecord {
    uint32_t state{};
};

extern GameRandomRecord GameRandomState;

// Next value 0-32767; callers reduce it with %.
int32_t GameRandom();
