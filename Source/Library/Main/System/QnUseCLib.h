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

// 64-bit division for the text formatter: the quotient or remainder by a
// 32-bit divisor (a divisor of 0 gives 0; the quotient that does not fit, of
// the smallest value by -1, wraps).
int64_t DivideI64(int64_t value, int32_t divisor);
int64_t RemainderI64(int64_t value, int32_t divisor);
uint64_t DivideU64(uint64_t value, uint32_t divisor);
uint64_t RemainderU64(uint64_t value, uint32_t divisor);

} // namespace Quarn
