// Neutral version of what the switches need from an area not built yet: no
// program shader exists.

#include "Graphics/QnGraphicsObjects.h"

namespace Quarn {

SHADERDATA *LookupUserShader(int, int) { return nullptr; }

} // namespace Quarn
