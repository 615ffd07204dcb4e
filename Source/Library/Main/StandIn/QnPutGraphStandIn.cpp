// Temporary rectangle drawing of graphs until the graph draw calls exist: it
// succeeds and draws nothing. The game's actors draw their sheet cells with it.

#include "QnGraphics.h"

namespace Quarn {

int PutGraphRect(int, int, int, int, int, int, int, int, int) { return 0; }

} // namespace Quarn
