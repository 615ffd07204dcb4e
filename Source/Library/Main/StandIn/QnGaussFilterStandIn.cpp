// Temporary software Gaussian blur and down-scale until they exist: both
// succeed and leave the graphs as they were.

#include "Filter/QnGraphFilter.h"

namespace Quarn {

int SoftFilterGauss(FilterCallRecord *, int, float) { return 0; }
int SoftFilterDownScale(FilterCallRecord *, int) { return 0; }

} // namespace Quarn
