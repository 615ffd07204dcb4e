// Temporary rectangle drawing for the heap block map until shapes exist: it
// succeeds and draws nothing.

#include "QnGraphics.h"

namespace Quarn {

int DrawRectangle(int, int, int, int, uint32_t, int) { return 0; }

} // namespace Quarn
