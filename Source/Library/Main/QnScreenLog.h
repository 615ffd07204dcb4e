// The on-screen log's engine-only functions: what library start-up and end
// call, and what the flip asks before drawing the log over the picture. Provided by StandIn/QnScreenLogStandIn.cpp until the area is built.
#pragma once

#include <cstdint>

namespace Quarn {

int SetupScreenLog();
int EndScreenLog();
int IsScreenLogInUse();   // 1 once text was printed (until cleared)
int RenderScreenLog();    // draws the lines into the current draw target

} // namespace Quarn
