// What the temporary stream-sound services saw, for tests until stream
// sounds exist: the last stream request's data type and loop range.
#pragma once

#include <cstdint>

namespace Quarn {

struct SoundStreamStandInRecord {
    int32_t requests;
    int32_t dataType;
    int32_t loopStartSamples;
    int32_t loopEndSamples;
};
extern SoundStreamStandInRecord SoundStreamStandIn;

} // namespace Quarn
