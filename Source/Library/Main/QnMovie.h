// The movie area's engine-only functions: what library start-up and end
// call. Provided by StandIn/QnMovieStandIn.cpp until the area is built.
#pragma once

#include <cstdint>

namespace Quarn {

int SetupMovieSystem();
int ShutdownMovieSystem();
int SetupOggGlue();

} // namespace Quarn
