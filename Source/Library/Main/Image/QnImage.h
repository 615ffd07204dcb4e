// The image area's engine-only functions: what library start-up and end
// call. Provided by StandIn/QnImageStandIn.cpp until the area is built.
#pragma once

#include <cstdint>

namespace Quarn {

int InitSoftImageModule();
int TermSoftImageModule();
int DeleteAllSoftImages();

} // namespace Quarn
