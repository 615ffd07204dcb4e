// Temporary software YUV to RGB conversion until it exists: it succeeds and
// leaves the destination as it was.

#include "Filter/QnGraphFilter.h"

namespace Quarn {

int SoftFilterYuvToRgb(FilterCallRecord *, int) { return 0; }

} // namespace Quarn
