// Temporary copy of the draw target into a graph until the graph front end
// provides it: it copies nothing and reports failure. The game's opening
// captures its screen with it.

#include "Quarn/QnGraph.h"

namespace Quarn {

int CopyScreenToGraph(int, int, int, int, int) { return -1; }

} // namespace Quarn
