// Temporary loading of pictures as graphs until the graph area loads files:
// every load fails with the engine's failure value, so a caller's graph
// draws nothing. The game's stages load their sheets with it.

#include "Quarn/QnGraph.h"

namespace Quarn {

int LoadImageAsGraph(const char *, int) { return -1; }

} // namespace Quarn
