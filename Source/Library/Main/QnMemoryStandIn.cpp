// Temporary tracked allocator over the process heap, until the engine's own
// heaps exist. It keeps the live count and byte total so that test programs
// can already insist on an empty leak report; file and line are accepted and
// not recorded.

#include "QnMemory.h"

#include <windows.h>

#include <atomic>

namespace Quarn {

namespace {

std::atomic<int> LiveCount{0};
std::atomic<long long> LiveBytes{0};

// Each block carries its user size in front so that frees keep the total right.
constexpr size_t HEADER = 16;

void *Allocate(size_t size, DWORD flags)
{
    if (size == 0 || size > 0x7FFFFFFF - HEADER) return nullptr;
    unsigned char *raw = static_cast<unsigned char *>(HeapAlloc(GetProcessHeap(), flags, size + HEADER));
    if (raw == nullptr) return nullptr;
    *reinterpret_cast<size_t *>(raw) = size;
    LiveCount.fetch_add(1);
    LiveBytes.fetch_add(static_cast<long long>(size));
    return raw + HEADER;
}

} // namespace

void *TrackedAlloc(size_t size, const char *, int)
{
    return Allocate(size, 0);
}

void *TrackedAllocAligned(size_t size, size_t alignment, const char *, int)
{
    // The process heap aligns to 16 bytes, and so does the header.
    if (alignment > HEADER) return nullptr;
    return Allocate(size, 0);
}

void *TrackedAllocZeroed(size_t size, const char *, int)
{
    return Allocate(size, HEAP_ZERO_MEMORY);
}

void *TrackedReallocAligned(void *block, size_t size, size_t alignment, const char *file, int line)
{
    if (block == nullptr) return TrackedAllocAligned(size, alignment, file, line);
    if (size == 0 || size > 0x7FFFFFFF - HEADER) return nullptr;
    unsigned char *raw = static_cast<unsigned char *>(block) - HEADER;
    const size_t old = *reinterpret_cast<size_t *>(raw);
    unsigned char *grown = static_cast<unsigned char *>(HeapReAlloc(GetProcessHeap(), 0, raw, size + HEADER));
    if (grown == nullptr) return nullptr;
    *reinterpret_cast<size_t *>(grown) = size;
    LiveBytes.fetch_add(static_cast<long long>(size) - static_cast<long long>(old));
    return grown + HEADER;
}

void *TrackedRealloc(void *block, size_t size, const char *file, int line)
{
    return TrackedReallocAligned(block, size, 0, file, line);
}

void TrackedFree(void *block)
{
    if (block == nullptr) return;
    unsigned char *raw = static_cast<unsigned char *>(block) - HEADER;
    LiveCount.fetch_sub(1);
    LiveBytes.fetch_sub(static_cast<long long>(*reinterpret_cast<size_t *>(raw)));
    HeapFree(GetProcessHeap(), 0, raw);
}

int GetAllocationCount()
{
    return LiveCount.load();
}

int GetAllocatedTotal()
{
    return static_cast<int>(LiveBytes.load());
}

int DumpAllocations()
{
    return 0;
}

} // namespace Quarn
