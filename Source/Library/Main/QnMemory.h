// The engine's tracked allocator. Every engine allocation passes the caller's
// source file and line so that blocks still live at the end can be listed in
// the leak report. Use the QN_ALLOC family to pass them automatically.
#pragma once

#include <cstddef>

namespace Quarn {

void *TrackedAlloc(size_t size, const char *file, int line);
void *TrackedAllocAligned(size_t size, size_t alignment, const char *file, int line);
void *TrackedAllocZeroed(size_t size, const char *file, int line);
void *TrackedRealloc(void *block, size_t size, const char *file, int line);
void *TrackedReallocAligned(void *block, size_t size, size_t alignment, const char *file, int line);
void TrackedFree(void *block);

int GetAllocationCount();   // live tracked blocks
int GetAllocatedTotal();    // their user bytes
int DumpAllocations();      // writes the leak report to the log

} // namespace Quarn

#define QN_ALLOC(size) ::Quarn::TrackedAlloc((size), __FILE__, __LINE__)
#define QN_ALLOC_ZEROED(size) ::Quarn::TrackedAllocZeroed((size), __FILE__, __LINE__)
#define QN_REALLOC(block, size) ::Quarn::TrackedRealloc((block), (size), __FILE__, __LINE__)
#define QN_FREE(block) ::Quarn::TrackedFree(block)
