// The platform half of the graph filters: the hooks the shader-cache reset
// and the refresh entry call. The Windows side keeps nothing of its own for
// the filters, so both do nothing.

#include "Filter/QnGraphFilter.h"

namespace Quarn {

int ResetGraphFilterShaderCachePlatform() { return 0; }
int GraphFilterPlatformHook() { return 0; }

} // namespace Quarn
