// The engine's random generator: a Mersenne Twister seeded by the classic
// 69069 fill, so that a seed gives the same sequence on every machine.
#pragma once

#include <cstdint>

namespace Quarn {

constexpr int MT_WORDS = 624;

struct MtRandomState {
    uint32_t words[MT_WORDS + 1];   // the last is a copy of the new word 0 during a refill
    uint32_t output[MT_WORDS];      // tempered words
    int32_t position;               // above 623: nothing left
    int32_t seeded;
    int32_t hasMmx;
};
extern MtRandomState MtRandom;

void SeedMtRandom(uint32_t seed);
uint32_t NextMtRandom();   // seeds with 4357 when never seeded
int SeedRandom(int seed);
int GetRandomInt(int max);   // 0..max for max >= 0

} // namespace Quarn

namespace Quarn {

// 64-bit division for the text formatter: the quotient or remainder by a
// 32-bit divisor (a divisor of 0 gives 0; the quotient that does not fit, of
// the smallest value by -1, wraps).
int64_t DivideI64(int64_t value, int32_t divisor);
int64_t RemainderI64(int64_t value, int32_t divisor);
uint64_t DivideU64(uint64_t value, uint32_t divisor);
uint64_t RemainderU64(uint64_t value, uint32_t divisor);

} // namespace Quarn
