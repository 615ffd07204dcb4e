// Temporary software colour filters (monochrome, bright clip, level, two
// colour, gradient map, premultiplied and interpolated alpha) until they
// exist: each succeeds and leaves the destination as it was.

#include "Filter/QnGraphFilter.h"

namespace Quarn {

int SoftFilterMono(FilterCallRecord *, float, float) { return 0; }
int SoftFilterBrightClip(FilterCallRecord *, int, float, int, const float *, int) { return 0; }
int SoftFilterLevel(FilterCallRecord *, float, float, float, float, float, int) { return 0; }
int SoftFilterTwoColor(FilterCallRecord *, float, const float *, const float *, int) { return 0; }
int SoftFilterGradientMap(FilterCallRecord *, int, int, int) { return 0; }
int SoftFilterPremultipliedAlpha(FilterCallRecord *) { return 0; }
int SoftFilterInterpolatedAlpha(FilterCallRecord *) { return 0; }

} // namespace Quarn
