// Temporary on-screen log start and end until the on-screen log exists:
// nothing is drawn, so there is nothing to set up and never a line to show.

#include "QnScreenLog.h"

namespace Quarn {

int SetupScreenLog() { return 0; }
int EndScreenLog() { return 0; }
int IsScreenLogInUse() { return 0; }
int RenderScreenLog() { return 0; }

} // namespace Quarn
