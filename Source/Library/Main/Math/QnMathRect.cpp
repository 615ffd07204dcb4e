// Integer rectangle helpers over the Windows RECT (right and bottom edges
// exclusive): size, corner ordering and clamping into bounds. The image
// subsystem orders and measures the regions it fills; clamping is a public
// operation for programs.

#include "Quarn/QnMath.h"

#include <utility>

namespace Quarn {

int GetRectSize(const RECT *rect, int *width, int *height)
{
    if (width) *width = rect->right - rect->left;
    if (height) *height = rect->bottom - rect->top;
    return 0;
}

int OrderRectCorners(RECT *rect)
{
    if (rect->right < rect->left) std::swap(rect->left, rect->right);
    if (rect->bottom < rect->top) std::swap(rect->top, rect->bottom);
    return 0;
}

namespace {

LONG ClampEdge(LONG value, LONG low, LONG high)
{
    if (high < value) return high;
    if (value < low) return low;
    return value;
}

} // namespace

// An inverted rectangle collapses to empty at its left/top edge instead of
// being swapped; then bottom, top, right and left are clamped in that order.
int ClampRectInto(RECT *rect, const RECT *bounds)
{
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    rect->bottom = ClampEdge(rect->bottom, bounds->top, bounds->bottom);
    rect->top = ClampEdge(rect->top, bounds->top, bounds->bottom);
    rect->right = ClampEdge(rect->right, bounds->left, bounds->right);
    rect->left = ClampEdge(rect->left, bounds->left, bounds->right);
    return 0;
}

} // namespace Quarn
