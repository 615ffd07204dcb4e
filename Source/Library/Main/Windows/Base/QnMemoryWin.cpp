// The memory system's platform hooks. Windows needs none of them: the page
// allocator in QnHeapWin.cpp is all the platform the heaps use. Other
// platforms put their set-up, per-frame, dump and end work here.

#include "Base/QnHeap.h"
#include "Base/QnMemory.h"

namespace Quarn {

int PlatformMemoryInit() { return 0; }
int PlatformMemoryUpdate() { return 0; }
int PlatformMemoryDump() { return 0; }
int PlatformMemoryEnd() { return 0; }

} // namespace Quarn
