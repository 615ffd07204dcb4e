// The on-screen log's engine-only functions: what library start-up and end
// call. Provided by StandIn/QnScreenLogStandIn.cpp until the area is built.
#pragma once

#include <cstdint>

namespace Quarn {

int SetupScreenLog();
int EndScreenLog();

} // namespace Quarn
