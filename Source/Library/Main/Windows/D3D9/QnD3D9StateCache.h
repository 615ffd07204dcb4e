// The Direct3D 9 device-state cache as start-up needs it: the re-send of
// every cached state after the device is made. Only this is provided until
// the cache itself is built (its stand-in is in StandIn/).
#pragma once

namespace Quarn {

// Sends every cached device state to the device again; 0.
int G_D3D9_ResendCachedStates();

} // namespace Quarn
