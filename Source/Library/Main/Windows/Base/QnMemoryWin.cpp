// The memory system's platform hooks. Windows needs only the end: the page
// allocator in QnHeapWin.cpp gives the regions it keeps for reuse back to the
// system. Other platforms put their set-up, per-frame, dump and end work here.

#include "Base/QnHeap.h"
#include "Base/QnMemory.h"

namespace Quarn {

int PlatformMemoryInit() { return 0; }
int PlatformMemoryUpdate() { return 0; }
int PlatformMemoryDump() { return 0; }
int PlatformMemoryEnd() { return FlushPageBlockCache(); }

} // namespace Quarn
