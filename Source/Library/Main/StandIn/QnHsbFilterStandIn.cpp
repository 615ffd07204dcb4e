// Temporary software hue/saturation/brightness and brightness-scale filters
// until they exist: both succeed and leave the destination as it was.

#include "Filter/QnGraphFilter.h"

namespace Quarn {

int SoftFilterHsb(FilterCallRecord *, int, float, float, float, int) { return 0; }
int SoftFilterBrightnessScale(FilterCallRecord *, int, int, int) { return 0; }

} // namespace Quarn
