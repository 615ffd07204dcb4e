// The engine's tracked allocator. Every engine allocation passes the caller's
// source file and line; blocks live on two engine heaps (small and large), so
// that every block still allocated can be listed in the allocation dump, which
// at library end is the leak report. Use the QN_ALLOC family to pass file and
// line automatically. C++ new and delete do not come through here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quarn {

// A block's tag keeps the last this-many characters of its source file name.
constexpr size_t MEMTAG_NAME_LENGTH = 17;

// Where the kept tail of a name of `sizeWithTerminator` bytes starts. The
// allocation macros hand over only that tail of __FILE__, found at compile
// time, so the heap never measures a whole path.
constexpr size_t MemTagNameTailOffset(size_t sizeWithTerminator)
{
    return sizeWithTerminator > MEMTAG_NAME_LENGTH + 1 ? sizeWithTerminator - 1 - MEMTAG_NAME_LENGTH : 0;
}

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

// The calling source's name as far as a tag keeps it (see MemTagNameTailOffset).
#define QN_SOURCE_TAIL (__FILE__ + ::Quarn::MemTagNameTailOffset(sizeof(__FILE__)))

#define QN_ALLOC(size) ::Quarn::TrackedAlloc((size), QN_SOURCE_TAIL, __LINE__)
#define QN_ALLOC_ZEROED(size) ::Quarn::TrackedAllocZeroed((size), QN_SOURCE_TAIL, __LINE__)
#define QN_REALLOC(block, size) ::Quarn::TrackedRealloc((block), (size), QN_SOURCE_TAIL, __LINE__)
#define QN_FREE(block) ::Quarn::TrackedFree(block)
