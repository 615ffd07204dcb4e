// Neutral versions of what the shapes and the switches need from areas not
// built yet: the 2D vertex list draws nothing, no program shader exists, and
// no graph can be drawn.

#include "QnGraph.h"
#include "QnGraphicsObjects.h"
#include "QnGraphicsPolygon.h"

namespace Quarn {

int DrawSimpleVertexList2D(const VTX2D_SIMPLE *, int, int, int, int, int) { return 0; }

SHADERDATA *LookupUserShader(int, int) { return nullptr; }

int PutGraph(int, int, int, int) { return -1; }

} // namespace Quarn
