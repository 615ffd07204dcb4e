// Temporary software graph blend until the blend formulas exist: every
// blend type but RGBA mix succeeds and leaves the destination as it was.

#include "Filter/QnGraphFilter.h"

namespace Quarn {

int SoftBlendBasic(FilterCallRecord *, int) { return 0; }

} // namespace Quarn
