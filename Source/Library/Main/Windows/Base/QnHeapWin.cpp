// The page allocator under the engine heaps: committed read-write regions from
// VirtualAlloc, measured with VirtualQuery so the heap uses every byte the
// system really gave. The tracked allocator hands these four functions to both
// of its heaps.
//
// A heap gives an area back the moment its last block is freed. Mapping fresh
// pages is expensive (every first touch of a page faults), and a game tends to
// free and rebuild the same working set every scene, so released regions are
// kept committed, up to PAGE_CACHE_LIMIT bytes, and handed out again to the
// next request they can hold. A region is zeroed as it enters the cache, so
// every region handed out reads as zeros like fresh pages, and the clearing
// happens when a heap gives an area back rather than when one is needed. Only
// the part the heap says it wrote is cleared: a 32 MB area that held one
// 2 MB block would otherwise cost a 32 MB clear at every give-back, more than
// the work done in it (a sound decoded and freed again, say).
// FlushPageBlockCache returns them to the system; the memory system calls it
// when it shuts down.

#include "Base/QnHeap.h"
#include "Base/QnRuntime.h"

#include <windows.h>

namespace Quarn {

namespace {

constexpr size_t PAGE_CACHE_SLOTS = 16;
constexpr size_t PAGE_GRANULE = 1u << 20;
constexpr size_t PAGE_CACHE_LIMIT = 128u << 20;

struct PageCacheRecord {
    SRWLOCK lock = SRWLOCK_INIT;
    void *base[PAGE_CACHE_SLOTS] = {};
    size_t size[PAGE_CACHE_SLOTS] = {};
    size_t total = 0;
};

PageCacheRecord PageCache;

// Takes the smallest cached region that holds `size` bytes.
bool TakeCached(size_t size, void **base, size_t *regionSize)
{
    AcquireSRWLockExclusive(&PageCache.lock);
    size_t best = PAGE_CACHE_SLOTS;
    for (size_t i = 0; i < PAGE_CACHE_SLOTS; ++i)
        if (PageCache.base[i] != nullptr && PageCache.size[i] >= size && (best == PAGE_CACHE_SLOTS || PageCache.size[i] < PageCache.size[best]))
            best = i;
    if (best != PAGE_CACHE_SLOTS) {
        *base = PageCache.base[best];
        *regionSize = PageCache.size[best];
        PageCache.total -= PageCache.size[best];
        PageCache.base[best] = nullptr;
        PageCache.size[best] = 0;
    }
    ReleaseSRWLockExclusive(&PageCache.lock);
    return best != PAGE_CACHE_SLOTS;
}

// Keeps a released region. The most recent releases are the likeliest to be
// asked for again, so older, larger regions make room for them.
bool PutCached(void *base, size_t size)
{
    if (size > PAGE_CACHE_LIMIT) return false;
    void *evicted[PAGE_CACHE_SLOTS];
    size_t evictedCount = 0;
    bool kept = false;
    AcquireSRWLockExclusive(&PageCache.lock);
    for (;;) {
        size_t free = PAGE_CACHE_SLOTS, largest = PAGE_CACHE_SLOTS;
        for (size_t i = 0; i < PAGE_CACHE_SLOTS; ++i) {
            if (PageCache.base[i] == nullptr) free = i;
            else if (largest == PAGE_CACHE_SLOTS || PageCache.size[i] > PageCache.size[largest]) largest = i;
        }
        if (free != PAGE_CACHE_SLOTS && PageCache.total + size <= PAGE_CACHE_LIMIT) {
            PageCache.base[free] = base;
            PageCache.size[free] = size;
            PageCache.total += size;
            kept = true;
            break;
        }
        if (largest == PAGE_CACHE_SLOTS) break;
        evicted[evictedCount++] = PageCache.base[largest];
        PageCache.total -= PageCache.size[largest];
        PageCache.base[largest] = nullptr;
        PageCache.size[largest] = 0;
    }
    ReleaseSRWLockExclusive(&PageCache.lock);
    for (size_t i = 0; i < evictedCount; ++i) VirtualFree(evicted[i], 0, MEM_RELEASE);
    return kept;
}

} // namespace

int AllocPageBlock(void *, PageBlock *block, uint32_t requested)
{
    // Whole mebibytes, so that an area a heap gives back fits the next one of
    // about the same need; the heap uses the region's full size either way.
    const size_t size = (static_cast<size_t>(requested) + PAGE_GRANULE - 1) & ~(PAGE_GRANULE - 1);
    void *base = nullptr;
    size_t regionSize = 0;
    // A cached region is handed out only when it is not much larger than asked
    // for, so that a small area never pins a large one.
    if (TakeCached(size, &base, &regionSize)) {
        if (regionSize <= size * 2) {
            block->words[0] = reinterpret_cast<uintptr_t>(base);
            block->words[1] = static_cast<uintptr_t>(regionSize);
            return 0;
        }
        if (!PutCached(base, regionSize)) VirtualFree(base, 0, MEM_RELEASE);
    }
    base = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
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
    void *base = reinterpret_cast<void *>(block->words[0]);
    const size_t size = static_cast<size_t>(block->words[1]);
    const size_t written = static_cast<size_t>(block->words[PAGE_BLOCK_WRITTEN_WORD]);
    if (size <= PAGE_CACHE_LIMIT) MemFill(base, 0, written != 0 && written < size ? written : size);
    if (!PutCached(base, size)) VirtualFree(base, 0, MEM_RELEASE);
}

int FlushPageBlockCache()
{
    for (;;) {
        void *base = nullptr;
        size_t size = 0;
        if (!TakeCached(0, &base, &size)) return 0;
        VirtualFree(base, 0, MEM_RELEASE);
    }
}

} // namespace Quarn
