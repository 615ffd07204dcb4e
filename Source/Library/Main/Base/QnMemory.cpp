// The tracked allocator: the one memory system every engine subsystem
// allocates from. It owns the small-block and large-block heaps, the memory
// lock, the live count and byte total, and the debug switches (check both
// heaps on every call, log calls of one size or all of them, log the totals).
// It starts itself on the first allocation, even before library start-up,
// and starts again if anything allocates after ShutdownMemorySystem. Library
// end writes the allocation dump as the leak report, then shuts it down.

#include "Base/QnMemory.h"

#include "Base/QnLog.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"

namespace Quarn {

MemoryStateRecord MemoryState;

namespace {

// Created on first use: the first allocation may come before anything else
// runs, and from several threads at once (a program may convert text or
// allocate on its own threads before library start-up), so creation is a
// one-time initialisation that the others wait for.
BOOL CALLBACK CreateMemoryLock(PINIT_ONCE, PVOID, PVOID *)
{
    TrackedLockInit(&MemoryState.lock);
    return TRUE;
}

class MemoryLock {
public:
    MemoryLock(const char *file, int line)
    {
        InitOnceExecuteOnce(&MemoryState.lockOnce, CreateMemoryLock, nullptr, nullptr);
        TrackedLockEnter(&MemoryState.lock, file, line);
    }
    ~MemoryLock() { TrackedLockLeave(&MemoryState.lock); }
    MemoryLock(const MemoryLock &) = delete;
    MemoryLock &operator=(const MemoryLock &) = delete;
};

#define QN_MEMORY_LOCK() MemoryLock memoryLock(__FILE__, __LINE__)

bool IsWatched(size_t size)
{
    const int32_t watch = MemoryState.watchSize;
    return watch < 0 || (watch > 0 && static_cast<size_t>(watch) == size) || MemoryState.logEveryAllocation == 1;
}

void LogCall(const wchar_t *what, void *block)
{
    WriteLogTextWide(what);
    LogMemTag(block, 0);
}

TlsfHeap *HeapFor(size_t size)
{
    return size <= SMALL_BLOCK_LIMIT ? &MemoryState.smallHeap : &MemoryState.largeHeap;
}

// Heap alignments are 32-bit; anything wider cannot be honoured.
bool NarrowAlignment(size_t alignment, uint32_t *out)
{
    if (alignment > 0x80000000u) return false;
    *out = static_cast<uint32_t>(alignment);
    return true;
}

int SwapSwitch(int32_t *field, int value)
{
    const int previous = *field;
    *field = value;
    return previous;
}

} // namespace

int InitMemorySystem()
{
    QN_MEMORY_LOCK();
    if (MemoryState.initialised) return 0;
    MemoryState.initialised = 1;
    PlatformMemoryInit();
    CreateTlsfHeap(&MemoryState.smallHeap, 16, 1, SMALL_HEAP_GROW_UNIT, nullptr, AllocPageBlock, GetPageBlockAddress,
                   GetPageBlockSize, FreePageBlock);
    CreateTlsfHeap(&MemoryState.largeHeap, 16, 1, LARGE_HEAP_GROW_UNIT, nullptr, AllocPageBlock, GetPageBlockAddress,
                   GetPageBlockSize, FreePageBlock);
    return 0;
}

int UpdateMemoryClock()
{
    QN_MEMORY_LOCK();
    const uint16_t seconds = static_cast<uint16_t>(GetMillisecondCount() / 1000);
    if (MemoryState.initialised) {
        SetHeapClock(&MemoryState.smallHeap, seconds);
        SetHeapClock(&MemoryState.largeHeap, seconds);
    }
    PlatformMemoryUpdate();
    return 0;
}

int ShutdownMemorySystem()
{
    QN_MEMORY_LOCK();
    if (!MemoryState.initialised) return 0;
    MemoryState.initialised = 0;
    ReleaseTlsfHeap(&MemoryState.smallHeap);
    ReleaseTlsfHeap(&MemoryState.largeHeap);
    PlatformMemoryEnd();
    return 0;
}

namespace {

// The allocation steps shared by the plain and the zero-filled allocation; a
// zero-filled block is cleared by its heap, which knows which of its bytes
// never held anything.
void *AllocateTracked(size_t size, size_t alignment, bool zeroed, const char *file, int line)
{
    QN_MEMORY_LOCK();
    if (!MemoryState.initialised) InitMemorySystem();
    uint32_t heapAlignment;
    void *block = nullptr;
    if (NarrowAlignment(alignment, &heapAlignment))
        block = zeroed ? HeapAllocateZeroed(HeapFor(size), size, heapAlignment, file, line)
                       : HeapAllocate(HeapFor(size), size, heapAlignment, 0, file, line);
    if (block == nullptr) {
        DumpAllocations();
        CheckAllHeaps();
        return nullptr;
    }
    if (IsWatched(size)) LogCall(L"mem alloc  ", block);
    MemoryState.allocatedTotal += static_cast<int32_t>(GetAllocSize(block, 0));
    MemoryState.allocationCount += 1;
    if (MemoryState.logTotals == 1) LogAllocationTotals();
    if (MemoryState.heapCheckEveryCall == 1) CheckAllHeaps();
    return block;
}

} // namespace

void *TrackedAllocAligned(size_t size, size_t alignment, const char *file, int line)
{
    return AllocateTracked(size, alignment, false, file, line);
}

void *TrackedAlloc(size_t size, const char *file, int line)
{
    return AllocateTracked(size, 0, false, file, line);
}

void *TrackedAllocZeroed(size_t size, const char *file, int line)
{
    return AllocateTracked(size, 0, true, file, line);
}

void *TrackedReallocAligned(void *block, size_t size, size_t alignment, const char *file, int line)
{
    if (block == nullptr) return TrackedAllocAligned(size, alignment, file, line);
    QN_MEMORY_LOCK();
    const uint32_t oldSize = GetAllocSize(block, 0);
    uint32_t heapAlignment;
    void *resized = NarrowAlignment(alignment, &heapAlignment)
                        ? ReallocMemory(block, 0, size, heapAlignment, file, line)
                        : nullptr;
    if (resized == nullptr) {
        DumpAllocations();
        return nullptr;
    }
    MemoryState.allocatedTotal += static_cast<int32_t>(GetAllocSize(resized, 0) - oldSize);
    if (IsWatched(size)) LogCall(L"mem realloc  ", resized);
    if (MemoryState.logTotals == 1) LogAllocationTotals();
    if (MemoryState.heapCheckEveryCall == 1) CheckAllHeaps();
    return resized;
}

void *TrackedRealloc(void *block, size_t size, const char *file, int line)
{
    return TrackedReallocAligned(block, size, 0, file, line);
}

void TrackedFree(void *block)
{
    if (block == nullptr) return;
    QN_MEMORY_LOCK();
    if (MemoryState.heapCheckEveryCall == 1) CheckAllHeaps();
    const uint32_t size = GetAllocSize(block, 0);
    MemoryState.allocatedTotal -= static_cast<int32_t>(size);
    MemoryState.allocationCount -= 1;
    if (IsWatched(size)) LogCall(L"mem free  ", block);
    FreeMemory(block, 0);
    if (MemoryState.logTotals == 1) LogAllocationTotals();
}

int GetAllocationCount()
{
    return MemoryState.allocationCount;
}

int GetAllocatedTotal()
{
    return MemoryState.allocatedTotal;
}

int LogAllocationTotals()
{
    const float kilobytes = static_cast<float>(MemoryState.allocatedTotal) * 0.0009765625f;
    WriteLogFormatWide(L"\tTotal size:%d(%.3fkb)  Alloc num:%d", MemoryState.allocatedTotal,
                       static_cast<double>(kilobytes), MemoryState.allocationCount);
    return 0;
}

int DumpAllocations()
{
    QN_MEMORY_LOCK();
    WriteLogTextWide(L"\n");
    WriteLogTextWide(L"Alloc memory dump\n");
    if (MemoryState.initialised) {
        DumpHeapTags(&MemoryState.smallHeap);
        DumpHeapTags(&MemoryState.largeHeap);
    }
    LogAllocationTotals();
    PlatformMemoryDump();
    WriteLogTextWide(L"\n");
    return 0;
}

int CheckAllHeaps()
{
    QN_MEMORY_LOCK();
    if (MemoryState.initialised) {
        HeapErrorCheck(&MemoryState.smallHeap);
        HeapErrorCheck(&MemoryState.largeHeap);
    }
    return 0;
}

int SetHeapCheckEveryCall(int value) { return SwapSwitch(&MemoryState.heapCheckEveryCall, value); }
int SetLogEveryAllocation(int value) { return SwapSwitch(&MemoryState.logEveryAllocation, value); }
int SetLogAllocationTotals(int value) { return SwapSwitch(&MemoryState.logTotals, value); }
int SetAllocationWatchSize(int size) { return SwapSwitch(&MemoryState.watchSize, size); }

int DrawHeapUsage(int x, int y, int width, int height)
{
    QN_MEMORY_LOCK();
    if (!MemoryState.initialised) return 0;
    const uint64_t small = GetHeapTotalSize(&MemoryState.smallHeap);
    const uint64_t both = small + GetHeapTotalSize(&MemoryState.largeHeap);
    const int smallHeight = both == 0 ? 0 : static_cast<int>(static_cast<uint64_t>(height) * small / both);
    DrawHeapUsageBar(&MemoryState.smallHeap, x, y, width, smallHeight);
    DrawHeapUsageBar(&MemoryState.largeHeap, x, y + smallHeight, width, height - smallHeight);
    return 0;
}

// Rows of 16 bytes; a short last row is built by hand because its length varies.
void LogHexDump(const void *address, size_t size)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(address);
    WriteLogTextWide(L"\n");
    size_t offset = 0;
    for (; offset + 16 <= size; offset += 16) {
        const uint8_t *b = bytes + offset;
        WriteLogFormatWide(
            L"%08x : %02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x  %02x %02x %02x %02x : "
            L"%C%C%C%C %C%C%C%C %C%C%C%C %C%C%C%C\n",
            static_cast<unsigned int>(reinterpret_cast<uintptr_t>(b)), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7],
            b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8],
            b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    }
    if (offset == size) return;

    static const wchar_t HEX[] = L"0123456789abcdef";
    wchar_t row[8 + 3 + 16 * 3 + 2 + 16 + 2];
    int length = 0;
    const uint32_t rowAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes + offset));
    for (int shift = 28; shift >= 0; shift -= 4) row[length++] = HEX[(rowAddress >> shift) & 15];
    row[length++] = L' ';
    row[length++] = L':';
    row[length++] = L' ';
    for (size_t i = offset; i < size; ++i) {
        row[length++] = HEX[bytes[i] >> 4];
        row[length++] = HEX[bytes[i] & 15];
        row[length++] = L' ';
    }
    row[length++] = L':';
    row[length++] = L' ';
    for (size_t i = offset; i < size; ++i) row[length++] = static_cast<wchar_t>(bytes[i]);
    row[length++] = L'\n';
    row[length] = L'\0';
    WriteLogTextWide(row);
}

} // namespace Quarn
