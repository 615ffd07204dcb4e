// Temporary window pump for the blocking waits until the start-up sequence
// exists: there is no window to serve, so it only reports an end once one
// was requested, as the real pump does without a window.

#include "QnLibraryFlags.h"

namespace Quarn {

int PumpWindowMessagesLocked()
{
    return LibraryFlags.quitRequested == 1 ? -1 : 0;
}

} // namespace Quarn
