// The engine heaps: two-level segregated-fit allocators over memory areas
// obtained from a page allocator, growing on demand and giving an area back as
// soon as it holds no used block. Every block starts with a MemTag naming the
// allocating source file and line and is framed by 0xAA guards; the checks,
// dump lines and block map that read those records live here too. The tracked
// allocator (QnMemory) owns the engine's two heaps; tests build their own over
// a fake page allocator.
#pragma once

#include "Quarn/QnMemory.h"
#include "Base/QnThread.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {

// The page allocator's record of one region; the Windows allocator keeps the
// base address in the first word and the region size in the second. When a
// heap gives a region back, the copy it passes to the free callback carries in
// PAGE_BLOCK_WRITTEN_WORD how many bytes from the base the heap and its blocks
// can have written (0: not known, the whole region), so that an allocator
// that recycles regions as zeros need only clear that much.
struct PageBlock {
    uintptr_t words[32 / sizeof(uintptr_t)];
};
constexpr int PAGE_BLOCK_WRITTEN_WORD = 2;

using PageAllocFunction = int (*)(void *param, PageBlock *block, uint32_t size);   // 0, or negative on failure
using PageAddressFunction = void *(*)(void *param, PageBlock *block);
using PageSizeFunction = uint32_t (*)(void *param, PageBlock *block);
using PageFreeFunction = void (*)(void *param, PageBlock *block);

struct TlsfHeap;
struct HeapMemInfo;

struct MemTag {
    uint32_t MagicID;
    char fileName[18];
    uint8_t flags;
    uint8_t reserved;
    uint8_t FLI;
    uint8_t SLI;
    uint16_t id;
    uint16_t time;
    uint16_t line;
    uint32_t Size;
    void *AllocAddress;
    void *UserAddress;
    uint32_t userSize;
    MemTag *Prev;
    MemTag *Next;
    MemTag *listPrev;
    MemTag *listNext;
    TlsfHeap *heap;
    HeapMemInfo *UseHeapMem;
};

struct HeapMemInfo {
    void *areaAddress;
    uint32_t areaSize;
    void *alignedStart;
    uint32_t alignedSize;
    void *usableStart;
    uint32_t usableSize;
    int32_t UseMemTagCount;
    MemTag *firstTag;
    HeapMemInfo *prev;
    HeapMemInfo *next;
    uint32_t flags;
    // Bytes from areaAddress that can hold anything but zeros: the record,
    // the tags and every block ever handed out lie below it. Regions come
    // from the page allocator zero-filled, so the rest still reads as zeros.
    uint32_t writtenBytes;
    PageBlock pageBlock;
};

struct TlsfHeap {
    int32_t autoGrow;
    uint32_t growUnit;
    void *pageParam;
    PageAllocFunction pageAlloc;
    PageAddressFunction pageAddress;
    PageSizeFunction pageSize;
    PageFreeFunction pageFree;
    uint32_t Aligned;
    uint16_t idCounter;
    uint16_t clock;
    HeapMemInfo *areaList;
    int32_t FreeTagNum;
    uint32_t TotalFreeSize;
    MemTag *tagList;
    int32_t UseTagNum;
    uint32_t TotalUseSize;
    MemTag *usedList;
    TrackedLock lock;
    uint32_t firstLevelBits;
    uint32_t secondLevelBits[32];
    MemTag *freeLists[32][32];
};

// A tag keeps the last MEMTAG_NAME_LENGTH characters of its source file name
// (the allocation macros in Quarn/QnMemory.h pass only that tail).
static_assert(MEMTAG_NAME_LENGTH == sizeof(MemTag::fileName) - 1, "the tag's name field holds the kept tail");

// ---- Block layout ---------------------------------------------------------

constexpr uint32_t MEMTAG_MAGIC = 0x4D454D44;   // "DMEM" in memory order
constexpr uint8_t HEAP_GUARD_BYTE = 0xAA;
constexpr uint32_t HEAP_GUARD_SIZE = 16;

constexpr uint8_t MEMTAG_LINE_HIGH_BITS = 0x03;   // bits 16-17 of the line
constexpr uint8_t MEMTAG_IN_USE = 0x04;
constexpr uint8_t MEMTAG_NEXT_IS_PHYSICAL = 0x08;
constexpr uint8_t MEMTAG_PREV_IS_PHYSICAL = 0x10;

constexpr uint32_t HEAP_AREA_FROM_PAGES = 0x01;

// Front guard right after the tag; the user address leaves room for the
// 32-bit back offset in front of it.
constexpr uint32_t MEMTAG_SIZE = sizeof(MemTag);
constexpr uint32_t HEAP_FRONT_GUARD_OFFSET = MEMTAG_SIZE;
constexpr uint32_t HEAP_USER_MIN_OFFSET = MEMTAG_SIZE + HEAP_GUARD_SIZE + 4;
// The area's first block starts after its record, rounded up to 16.
constexpr uint32_t HEAP_AREA_HEADER_SIZE = (sizeof(HeapMemInfo) + 15) & ~15u;
// Smallest leftover worth splitting off, and the slack the search size adds so
// that the first block of the class found always fits.
constexpr uint32_t HEAP_MIN_SPLIT = MEMTAG_SIZE + 72;
constexpr uint32_t HEAP_MIN_AREA = 0x100000;

#if defined(__i386__)
static_assert(MEMTAG_SIZE == 72, "the 32-bit tag is 72 bytes");
static_assert(HEAP_AREA_HEADER_SIZE == 80, "the 32-bit area's first block is 80 bytes in");
static_assert(HEAP_USER_MIN_OFFSET == 92, "the 32-bit user pointer is at least 92 bytes into its block");
static_assert(HEAP_MIN_SPLIT == 144, "the 32-bit split threshold is 144 bytes");
#endif

// ---- Heap operations (QnHeap.cpp) -----------------------------------------

int CreateTlsfHeap(TlsfHeap *heap, uint32_t alignment, int autoGrow, uint32_t growUnit, void *pageParam,
                   PageAllocFunction pageAlloc, PageAddressFunction pageAddress, PageSizeFunction pageSize,
                   PageFreeFunction pageFree);
int AttachHeapMemory(TlsfHeap *heap, uint32_t size);
void *HeapAllocate(TlsfHeap *heap, size_t size, uint32_t alignment, int placement, const char *file, int line);
// HeapAllocate whose user bytes read as zeros, clearing only what the area
// has held before (the rest is still as the page allocator gave it).
void *HeapAllocateZeroed(TlsfHeap *heap, size_t size, uint32_t alignment, const char *file, int line);
int FreeMemory(void *block, int isTag);
void *ReallocMemory(void *block, int isTag, size_t size, uint32_t alignment, const char *file, int line);
uint32_t GetAllocSize(void *block, int isTag);
MemTag *GetAllocMemTag(void *block, int isTag);
void *GetAllocMemoryAddress(void *block, int isTag);
uint32_t GetHeapTotalSize(TlsfHeap *heap);
int SetHeapClock(TlsfHeap *heap, uint16_t seconds);
int SubHeapMemory(TlsfHeap *heap, void *areaAddress);
int ReleaseTlsfHeap(TlsfHeap *heap);

// ---- Diagnostics (QnHeap.cpp) ---------------------------------------------

int HeapErrorCheck(TlsfHeap *heap);
void LogMemTag(void *block, int isTag);
int DumpHeapTags(TlsfHeap *heap);
int DrawHeapUsageBar(TlsfHeap *heap, int x, int y, int width, int height);

// The class of a size: most significant bit, then the five bits below it.
int HeapSizeMsb(uint32_t size);
int HeapSizeSli(uint32_t size);

// ---- Page allocator (Windows/Base/QnHeapWin.cpp) -------------------------------

int AllocPageBlock(void *param, PageBlock *block, uint32_t size);
void *GetPageBlockAddress(void *param, PageBlock *block);
uint32_t GetPageBlockSize(void *param, PageBlock *block);
void FreePageBlock(void *param, PageBlock *block);
// Gives every region kept for reuse back to the system (the memory system's end).
int FlushPageBlockCache();
// Bytes of the regions kept for reuse now, and the most they may add up to.
size_t GetPageBlockCacheBytes();
size_t GetPageBlockCacheBudget();

} // namespace Quarn
