// The page allocator under the engine heaps: committed read-write regions from
// VirtualAlloc, measured with VirtualQuery so the heap uses every byte the
// system really gave. The tracked allocator hands these four functions to both
// of its heaps. A region a heap gives back goes back to the system at once,
// so an emptied area never holds memory the rest of the program could use.

#include "Base/QnHeap.h"

#include <windows.h>

namespace Quarn {

int AllocPageBlock(void *, PageBlock *block, uint32_t size)
{
    void *base = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) return -1;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(base, &info, sizeof(info)) == 0) {
        VirtualFree(base, 0, MEM_RELEASE);
        return -1;
    }
    block->words[0] = reinterpret_cast<uintptr_t>(base);
    block->words[1] = static_cast<uintptr_t>(info.RegionSize);
    return 0;
}

void *GetPageBlockAddress(void *, PageBlock *block)
{
    return reinterpret_cast<void *>(block->words[0]);
}

uint32_t GetPageBlockSize(void *, PageBlock *block)
{
    return static_cast<uint32_t>(block->words[1]);
}

void FreePageBlock(void *, PageBlock *block)
{
    VirtualFree(reinterpret_cast<void *>(block->words[0]), 0, MEM_RELEASE);
}

} // namespace Quarn
