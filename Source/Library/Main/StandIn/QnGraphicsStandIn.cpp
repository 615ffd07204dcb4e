// Temporary device-loss handling until it exists: there is no restore
// handler to run.

#include "Graphics/QnGraphics.h"

namespace Quarn {

int SetGraphRestoreHandler(void (*)()) { return 0; }

} // namespace Quarn
