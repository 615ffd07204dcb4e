// The page allocator under the engine heaps: committed read-write regions from
// VirtualAlloc, measured with VirtualQuery so the heap uses every byte the
// system really gave. The tracked allocator hands these four functions to both
// of its heaps; the memory system's end calls FlushPageBlockCache.
//
// The rule for regions a heap gives back. Fresh pages are dear (every first
// touch of one faults, 12-16 us under Wine), and a program frees and asks
// again for areas of the same sizes all the time (a decoded picture, a
// scene's loads), so a region given back is kept, committed, for reuse:
// - the regions kept add up to at most the budget, the smaller of
//   PAGE_CACHE_BUDGET (128 MiB) and the most bytes the heaps ever held from
//   here at one time, so keeping never more than doubles what the program
//   once used; a region larger than the budget goes back at once, and when
//   one more region passes the budget, the oldest kept go back first. The
//   budget holds a whole working set of areas: the large heap grows by
//   32 MiB areas, so a program that uses some 60 MiB holds two of those and
//   a few small-heap areas, and a budget that keeps only part of them makes
//   every round of its work fault in tens of MiB of fresh pages again;
// - a kept region is handed out only to a request it holds with at most a
//   quarter of the request to spare (the smallest such region, the newest of
//   equals), so that a small area never pins a large region;
// - every region handed out reads as zeros, like fresh pages: a region is
//   cleared as it is kept, and only as far as its heap says it wrote (the
//   written mark in the page block); a region fresh from the system is
//   already zeros and is not touched;
// - FlushPageBlockCache gives every kept region back to the system; the
//   memory system's end calls it, so nothing stays mapped after the library.
// Requests are rounded up to whole mebibytes, so that areas of about the same
// need come back at the same size and fit each other's regions.

#include "Base/QnHeap.h"
#include "Base/QnRuntime.h"

#include <windows.h>

namespace Quarn {

namespace {

constexpr size_t PAGE_GRANULE = size_t{1} << 20;
constexpr size_t PAGE_CACHE_BUDGET = size_t{128} << 20;
constexpr size_t PAGE_CACHE_SLOTS = 16;

struct PageCacheRecord {
    SRWLOCK lock = SRWLOCK_INIT;
    void *base[PAGE_CACHE_SLOTS] = {};
    size_t size[PAGE_CACHE_SLOTS] = {};
    uint64_t age[PAGE_CACHE_SLOTS] = {};   // when kept; larger is newer
    uint64_t clock = 0;
    size_t held = 0;         // bytes of the regions kept
    size_t handedOut = 0;    // bytes of the regions the heaps hold now
    size_t peak = 0;         // the most handedOut ever was
};

PageCacheRecord PageCache;

size_t BudgetLocked()
{
    return PageCache.peak < PAGE_CACHE_BUDGET ? PageCache.peak : PAGE_CACHE_BUDGET;
}

// Takes the kept region that suits a request of `size` bytes, if any.
bool TakeKept(size_t size, void **base, size_t *regionSize)
{
    AcquireSRWLockExclusive(&PageCache.lock);
    size_t best = PAGE_CACHE_SLOTS;
    for (size_t i = 0; i < PAGE_CACHE_SLOTS; ++i) {
        if (PageCache.base[i] == nullptr || PageCache.size[i] < size || PageCache.size[i] - size > size / 4) continue;
        if (best == PAGE_CACHE_SLOTS || PageCache.size[i] < PageCache.size[best] ||
            (PageCache.size[i] == PageCache.size[best] && PageCache.age[i] > PageCache.age[best]))
            best = i;
    }
    const bool found = best != PAGE_CACHE_SLOTS;
    if (found) {
        *base = PageCache.base[best];
        *regionSize = PageCache.size[best];
        PageCache.held -= PageCache.size[best];
        PageCache.base[best] = nullptr;
        PageCache.size[best] = 0;
    }
    ReleaseSRWLockExclusive(&PageCache.lock);
    return found;
}

// Counts a region handed to a heap (`out`) or given back by one.
void CountHandedOut(size_t size, bool out)
{
    AcquireSRWLockExclusive(&PageCache.lock);
    if (out) {
        PageCache.handedOut += size;
        if (PageCache.handedOut > PageCache.peak) PageCache.peak = PageCache.handedOut;
    } else {
        PageCache.handedOut -= size;
    }
    ReleaseSRWLockExclusive(&PageCache.lock);
}

// Keeps a cleared region, giving the oldest kept ones back while the total
// passes the budget. False when the region itself is larger than the budget.
bool Keep(void *base, size_t size)
{
    void *evicted[PAGE_CACHE_SLOTS];
    size_t evictedCount = 0;
    bool kept = false;
    AcquireSRWLockExclusive(&PageCache.lock);
    const size_t budget = BudgetLocked();
    if (size <= budget) {
        for (;;) {
            size_t empty = PAGE_CACHE_SLOTS, oldest = PAGE_CACHE_SLOTS;
            for (size_t i = 0; i < PAGE_CACHE_SLOTS; ++i) {
                if (PageCache.base[i] == nullptr) empty = i;
                else if (oldest == PAGE_CACHE_SLOTS || PageCache.age[i] < PageCache.age[oldest]) oldest = i;
            }
            if (empty != PAGE_CACHE_SLOTS && PageCache.held + size <= budget) {
                PageCache.base[empty] = base;
                PageCache.size[empty] = size;
                PageCache.age[empty] = ++PageCache.clock;
                PageCache.held += size;
                kept = true;
                break;
            }
            evicted[evictedCount++] = PageCache.base[oldest];
            PageCache.held -= PageCache.size[oldest];
            PageCache.base[oldest] = nullptr;
            PageCache.size[oldest] = 0;
        }
    }
    ReleaseSRWLockExclusive(&PageCache.lock);
    for (size_t i = 0; i < evictedCount; ++i) VirtualFree(evicted[i], 0, MEM_RELEASE);
    return kept;
}

bool FitsBudget(size_t size)
{
    AcquireSRWLockShared(&PageCache.lock);
    const bool fits = size <= BudgetLocked();
    ReleaseSRWLockShared(&PageCache.lock);
    return fits;
}

} // namespace

int AllocPageBlock(void *, PageBlock *block, uint32_t requested)
{
    const size_t size = (static_cast<size_t>(requested) + PAGE_GRANULE - 1) & ~(PAGE_GRANULE - 1);
    void *base = nullptr;
    size_t regionSize = 0;
    if (!TakeKept(size, &base, &regionSize)) {
        base = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
        if (base == nullptr) return -1;
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(base, &info, sizeof(info)) == 0) {
            VirtualFree(base, 0, MEM_RELEASE);
            return -1;
        }
        regionSize = info.RegionSize;
    }
    CountHandedOut(regionSize, true);
    block->words[0] = reinterpret_cast<uintptr_t>(base);
    block->words[1] = static_cast<uintptr_t>(regionSize);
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
    CountHandedOut(size, false);
    if (FitsBudget(size)) {
        MemFill(base, 0, written != 0 && written < size ? written : size);
        if (Keep(base, size)) return;
    }
    VirtualFree(base, 0, MEM_RELEASE);
}

int FlushPageBlockCache()
{
    for (;;) {
        void *base = nullptr;
        AcquireSRWLockExclusive(&PageCache.lock);
        for (size_t i = 0; i < PAGE_CACHE_SLOTS && base == nullptr; ++i) {
            if (PageCache.base[i] == nullptr) continue;
            base = PageCache.base[i];
            PageCache.held -= PageCache.size[i];
            PageCache.base[i] = nullptr;
            PageCache.size[i] = 0;
        }
        ReleaseSRWLockExclusive(&PageCache.lock);
        if (base == nullptr) return 0;
        VirtualFree(base, 0, MEM_RELEASE);
    }
}

size_t GetPageBlockCacheBytes()
{
    AcquireSRWLockShared(&PageCache.lock);
    const size_t held = PageCache.held;
    ReleaseSRWLockShared(&PageCache.lock);
    return held;
}

size_t GetPageBlockCacheBudget()
{
    AcquireSRWLockShared(&PageCache.lock);
    const size_t budget = BudgetLocked();
    ReleaseSRWLockShared(&PageCache.lock);
    return budget;
}

} // namespace Quarn
