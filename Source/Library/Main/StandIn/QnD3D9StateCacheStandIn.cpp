// Neutral stand-in of the Direct3D 9 device-state cache: nothing is cached
// yet, so there is nothing to send again. The cache's own source replaces
// this file.

#include "Windows/D3D9/QnD3D9StateCache.h"

namespace Quarn {

int G_D3D9_ResendCachedStates() { return 0; }

} // namespace Quarn
