// The random generator's state record and its raw word stream. Internal to
// the engine.
#pragma once

#include "Quarn/QnUseCLib.h"

#include <cstdint>

namespace Quarn {

constexpr int MT_WORDS = 624;

struct MtRandomRecord {
    uint32_t words[MT_WORDS + 1];   // the last is a copy of the new word 0 during a refill
    uint32_t output[MT_WORDS];      // tempered words
    int32_t position;               // above 623: nothing left
    int32_t seeded;
    int32_t hasMmx;
};
extern MtRandomRecord MtRandom;

void SeedMtRandom(uint32_t seed);
uint32_t NextMtRandom();   // seeds with 4357 when never seeded

} // namespace Quarn
