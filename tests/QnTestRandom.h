// The tests' random source: splitmix64, fixed seeds, so every run draws the
// same cases.
#pragma once

#include "QnSplitMix64.h"

#include <cstdint>

namespace QnTest {

inline uint64_t SplitMix(uint64_t &state)
{
    return QnTools::SplitMix64Next(state);
}

} // namespace QnTest
