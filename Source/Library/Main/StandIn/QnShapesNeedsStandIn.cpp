// Neutral versions of what the shapes and the switches need from areas not
// built yet: the 2D vertex list draws nothing and no program shader exists.

#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsPolygon.h"

namespace Quarn {

int DrawSimpleVertexList2D(const VTX2D_SIMPLE *, int, int, int, int, int) { return 0; }

SHADERDATA *LookupUserShader(int, int) { return nullptr; }

} // namespace Quarn
