// Temporary mask switch until masks exist: mask drawing is never on.

#include "QnMask.h"

namespace Quarn {

int IsMaskDrawEnabled() { return 0; }
int EnableMaskDraw(int) { return 0; }

} // namespace Quarn
