// The engine's tracked allocator. Every engine allocation passes the caller's
// source file and line; blocks live on two engine heaps (small and large), so
// that every block still allocated can be listed in the allocation dump, which
// at library end is the leak report. Use the QN_ALLOC family to pass file and
// line automatically. C++ new and delete do not come through here.
#pragma once

#include "QnHeap.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {

// Requests up to this many bytes go to the small-block heap.
constexpr size_t SMALL_BLOCK_LIMIT = 0x10000;
constexpr uint32_t SMALL_HEAP_GROW_UNIT = 0x400000;
constexpr uint32_t LARGE_HEAP_GROW_UNIT = 0x2000000;

struct MemorySystemState {
    int32_t initialised;
    TlsfHeap smallHeap;
    TlsfHeap largeHeap;
    INIT_ONCE lockOnce;   // the lock is created once, by whichever thread comes first
    TrackedLock lock;
    int32_t allocatedTotal;      // user bytes of live tracked blocks
    int32_t allocationCount;     // live tracked blocks
    int32_t heapCheckEveryCall;  // switches: only 1 turns them on
    int32_t logEveryAllocation;
    int32_t logTotals;
    int32_t watchSize;           // calls of this size are logged; negative logs all
};
extern MemorySystemState MemoryState;

void *TrackedAlloc(size_t size, const char *file, int line);
void *TrackedAllocAligned(size_t size, size_t alignment, const char *file, int line);
void *TrackedAllocZeroed(size_t size, const char *file, int line);
void *TrackedRealloc(void *block, size_t size, const char *file, int line);
void *TrackedReallocAligned(void *block, size_t size, size_t alignment, const char *file, int line);
void TrackedFree(void *block);

int GetAllocationCount();   // live tracked blocks
int GetAllocatedTotal();    // their user bytes
int LogAllocationTotals();
int DumpAllocations();      // writes the allocation dump (the leak report at the end)
int CheckAllHeaps();
int SetHeapCheckEveryCall(int value);   // each setter returns the previous value
int SetLogEveryAllocation(int value);
int SetLogAllocationTotals(int value);
int SetAllocationWatchSize(int size);
int DrawHeapUsage(int x, int y, int width, int height);
void LogHexDump(const void *address, size_t size);

int InitMemorySystem();
int UpdateMemoryClock();
int ShutdownMemorySystem();

// ---- Platform half (Windows/QnMemoryWin.cpp) -------------------------------

int PlatformMemoryInit();
int PlatformMemoryUpdate();
int PlatformMemoryDump();
int PlatformMemoryEnd();

} // namespace Quarn

// The calling source's name as far as a tag keeps it (see MemTagNameTailOffset).
#define QN_SOURCE_TAIL (__FILE__ + ::Quarn::MemTagNameTailOffset(sizeof(__FILE__)))

#define QN_ALLOC(size) ::Quarn::TrackedAlloc((size), QN_SOURCE_TAIL, __LINE__)
#define QN_ALLOC_ZEROED(size) ::Quarn::TrackedAllocZeroed((size), QN_SOURCE_TAIL, __LINE__)
#define QN_REALLOC(block, size) ::Quarn::TrackedRealloc((block), (size), QN_SOURCE_TAIL, __LINE__)
#define QN_FREE(block) ::Quarn::TrackedFree(block)
