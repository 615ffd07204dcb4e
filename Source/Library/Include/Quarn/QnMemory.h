// The engine's tracked allocator. Every engine allocation passes the caller's
// source file and line; blocks live on two engine heaps (small and large), so
// that every block still allocated can be listed in the allocation dump, which
// at library end is the leak report. Use the QN_ALLOC family to pass file and
// line automatically. C++ new and delete do not come through here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quarn {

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

} // namespace Quarn

#define QN_ALLOC(size) ::Quarn::TrackedAlloc((size), __FILE__, __LINE__)
#define QN_ALLOC_ZEROED(size) ::Quarn::TrackedAllocZeroed((size), __FILE__, __LINE__)
#define QN_REALLOC(block, size) ::Quarn::TrackedRealloc((block), (size), __FILE__, __LINE__)
#define QN_FREE(block) ::Quarn::TrackedFree(block)
