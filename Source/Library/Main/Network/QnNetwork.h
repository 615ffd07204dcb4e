// The network area's engine-only functions: what the per-frame pump and
// library end call. Provided by StandIn/QnNetworkStandIn.cpp until the area
// is built.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Quarn {

int PumpNetworkMessages(int deleteClosed);
int ShutdownNetwork();

// The window procedure's socket messages.
LRESULT HandleSocketEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace Quarn
