// The billboard plane shared by the front end's 3D graph drawing and the back
// ends' billboards: a point (x, y) of the plane around a position lies at
// position + x R + y U, with R and U the camera's right and up axes (rows 0
// and 1 of the billboard matrix), y growing upward. Float arithmetic, so that
// every renderer puts a billboard's corners in the same place.
#pragma once

#include "Quarn/QnMath.h"

namespace Quarn {

VEC3F BillboardCorner(const VEC3F &position, float x, float y);

} // namespace Quarn
