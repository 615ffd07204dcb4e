// The network area's engine-only functions: what the per-frame pump and
// library end call. Provided by StandIn/QnNetworkStandIn.cpp until the area
// is built.
#pragma once

#include <cstdint>

namespace Quarn {

int PumpNetworkMessages(int deleteClosed);
int ShutdownNetwork();

} // namespace Quarn
