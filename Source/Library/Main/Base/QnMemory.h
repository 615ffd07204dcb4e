// The tracked allocator's state: its two engine heaps, its lock and its
// switches, and the start, clock and end that library start-up and end call.
// Internal to the engine.
#pragma once

#include "Quarn/QnMemory.h"
#include "Base/QnHeap.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {

// Requests up to this many bytes go to the small-block heap.
constexpr size_t SMALL_BLOCK_LIMIT = 0x10000;
constexpr uint32_t SMALL_HEAP_GROW_UNIT = 0x400000;
constexpr uint32_t LARGE_HEAP_GROW_UNIT = 0x2000000;

struct MemoryStateRecord {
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
extern MemoryStateRecord MemoryState;

int InitMemorySystem();
int UpdateMemoryClock();
int ShutdownMemorySystem();

// ---- Platform half (Windows/Base/QnMemoryWin.cpp) -------------------------------

int PlatformMemoryInit();
int PlatformMemoryUpdate();
int PlatformMemoryDump();
int PlatformMemoryEnd();

} // namespace Quarn
