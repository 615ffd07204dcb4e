// Neutral versions of what the shapes and the switches need from areas not
// built yet: the thick-ring span builders write no runs (a thick circle or
// ellipse draws nothing), the 2D vertex list draws nothing, no program shader
// exists, and no graph can be made from an image nor drawn.

#include "QnGraph.h"
#include "QnGraphicsObjects.h"
#include "QnGraphicsPolygon.h"
#include "QnGraphicsThickSpans.h"

namespace Quarn {

int ComputeCircleThicknessSpans(int, int, int, int, ThickSpanRecord *) { return 0; }
int ComputeOvalThicknessSpans(int, int, int, int, int, ThickSpanRecord *) { return 0; }

int DrawSimpleVertexList2D(const VTX2D_SIMPLE *, int, int, int, int, int) { return 0; }

SHADERDATA *LookupUserShader(int, int) { return nullptr; }

int NewGraphFromBaseImage(const BASEIMAGE *, const BASEIMAGE *, int, int) { return -1; }
int PutGraph(int, int, int, int) { return -1; }

} // namespace Quarn
