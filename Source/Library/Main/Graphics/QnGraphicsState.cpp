// Storage of the graphics front end's state record. Zero at process start;
// the front end sets its fields during start-up and mode changes.

#include "Graphics/QnGraphicsState.h"

namespace Quarn {

GraphicsStateRecord GraphicsState = {};

} // namespace Quarn
