// The rectangle clipping the whole engine shares: the draw calls, the mask
// and font modules, the memory images and the software renderer clip with it,
// so one rule decides which edge wins when rectangles barely touch.

#include "Quarn/QnGraphics.h"

#include "Math/QnMath.h"

namespace Quarn {

int ClipRectToRect(RECT *rect, const RECT *clip) { return ClampRectInto(rect, clip); }

} // namespace Quarn
