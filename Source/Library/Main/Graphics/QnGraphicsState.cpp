// Storage of the graphics front end's state record and of the Z-buffer
// bracket's saved draw state. Zero at process start; the front end sets
// their fields during start-up, mode changes and Z-buffer draws.

#include "Graphics/QnGraphicsState.h"

namespace Quarn {

GraphicsStateRecord GraphicsState = {};
ZBufferDrawSaveRecord ZBufferDrawSave = {};

} // namespace Quarn
