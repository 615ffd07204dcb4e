// The graphics front end's state record. The front end owns it and grows it
// as its parts arrive; for now it holds only what the math builders read.
#pragma once

#include <cstdint>

namespace Quarn {

struct GraphicsState {
    // Non-zero flips the float viewport matrix's y scale to +height / 2, for
    // back ends whose screen y runs upwards.
    int32_t ViewportYSignFlag;
};
extern GraphicsState Graphics;

} // namespace Quarn
