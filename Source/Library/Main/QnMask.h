// The mask area's engine-only functions: the mask-drawing switch the window's
// activation handling saves and restores. Provided by
// StandIn/QnMaskStandIn.cpp until the area is built.
#pragma once

namespace Quarn {

int IsMaskDrawEnabled();
int EnableMaskDraw(int flag);

} // namespace Quarn
