// Neutral graph records until graphs exist: the "Graph" type is registered
// with records of the handle header alone, no graph is drawable or has an
// image, and sizes are those of the mip chain rule.

#include "QnGraph.h"

#include "QnHandle.h"

namespace Quarn {

GraphicsHandleRecordInfo GraphHandleRecordInfo() { return {static_cast<int32_t>(sizeof(HandleHeader)), nullptr, nullptr}; }
int IsGraphKept(HandleHeader *) { return 0; }
GRAPHDATA *LookupLoadedGraph(int) { return nullptr; }
int IsDrawableGraph(int) { return 0; }
int QueryGraphRecordSize(int, int *, int *) { return -1; }
int QueryGraphRecordSizeF(int, float *, float *) { return -1; }
int QueryLoadedGraphSize(int, int *, int *) { return -1; }
MEMIMG *GetGraphMemImg(int) { return nullptr; }

int CalcMipLevelSize(int size, int mip)
{
    for (int level = 0; level < mip && size > 1; ++level) size /= 2;
    return size;
}

} // namespace Quarn
