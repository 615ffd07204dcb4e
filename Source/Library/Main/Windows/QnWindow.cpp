// The window layer's global record. It starts zeroed; window-system start-up
// resets it, keeping the system report's results and the API lock.

#include "../QnWindow.h"

namespace Quarn {

WindowStateRecord WindowState;

} // namespace Quarn
