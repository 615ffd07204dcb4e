// The tests' random source: splitmix64, fixed seeds, so every run draws the
// same cases.
#pragma once

#include <cstdint>

namespace QnTest {

inline uint64_t SplitMix(uint64_t &state)
{
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace QnTest
