// The engine's random generator: a Mersenne Twister seeded by the classic
// 69069 fill, so that a seed gives the same sequence on every machine.
#pragma once

#include <cstdint>

namespace Quarn {

int SeedRandom(int seed);
int GetRandomInt(int max);   // 0..max for max >= 0

} // namespace Quarn
