// The engine heaps: two-level segregated-fit allocation with a tag in front of
// every block, the heap consistency check and the dump lines (the block map
// is drawn by QnHeapBlockMap.cpp).
// Allocation and freeing run in constant time apart from growth: a size's
// class comes from bit operations, the search size is pushed one class up so
// the first block of the list found always fits, and physical neighbours are
// merged through the tag links. Any inconsistency is a fatal heap error that
// logs in Japanese and stops the program. The tracked allocator (QnMemory)
// is the only caller besides tests.

#include "Base/QnHeap.h"
#include "Quarn/QnMemImg.h"

#include "Base/QnLog.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace Quarn {

namespace {

// Upper bound for every block size and every request plus its slack, since tag sizes and area
// sizes are held in 32 bits; the checks compare against it in 64-bit arithmetic so that they
// cannot wrap themselves.
constexpr uint32_t LARGEST_SIZE = 0xFFFFFFFFu;

// Addresses in the dump lines: 8 digits as ever, more where pointers are wider.
#if defined(__i386__)
#define QN_HEAP_ADDR_FORMAT "%08x"
#define QN_HEAP_ADDR_WIDE_FORMAT L"%08x"
using AddressPrint = unsigned int;
#else
// Wider targets print addresses through unsigned long long, with at least 8 hex digits, so the
// full pointer shows.
#define QN_HEAP_ADDR_FORMAT "%08llx"
#define QN_HEAP_ADDR_WIDE_FORMAT L"%08llx"
using AddressPrint = unsigned long long;
#endif

inline uint8_t *Bytes(void *p) { return static_cast<uint8_t *>(p); }
inline uintptr_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }
// Turns a computed integer address back into a typed pointer; tags, remainders and area headers
// are all placed this way.
template <typename T> inline T *At(uintptr_t address) { return reinterpret_cast<T *>(address); }

// Alignments are powers of two in practice; the division keeps any other value honest.
inline uintptr_t RoundUp(uintptr_t value, uintptr_t alignment)
{
    // A power of two has no bits in common with itself minus one, so a mask is enough: 37 with
    // alignment 16 gives (37 + 15) & ~15 = 48.
    if ((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~(alignment - 1);
    // Any other alignment is rounded by division: 37 with alignment 24 gives (37 + 23) / 24 * 24 =
    // 48.
    return (value + alignment - 1) / alignment * alignment;
}

inline uintptr_t RoundDown(uintptr_t value, uintptr_t alignment)
{
    // 37 rounded down to 16 gives 32; to 24 it gives 24.
    if ((alignment & (alignment - 1)) == 0) return value & ~(alignment - 1);
    return value / alignment * alignment;
}

inline bool InUse(const MemTag *tag) { return (tag->flags & MEMTAG_IN_USE) != 0; }

// Rebuilds the line that StampIdentity split: the low 16 bits come from `line`, the bits above
// them from the MEMTAG_LINE_HIGH_BITS part of the flags, shifted back up by 16.
inline uint32_t Line18(const MemTag *tag)
{
    return tag->line | (static_cast<uint32_t>(tag->flags & MEMTAG_LINE_HIGH_BITS) << 16);
}

// A user address carries, in the four bytes just before it, its distance back to its tag (written
// by CommitBlock). Subtracting that distance finds the tag.
MemTag *FindTag(void *block, int isTag)
{
    if (isTag) return static_cast<MemTag *>(block);
    uint32_t back;
    // Read through memcpy so the bytes are taken without reinterpreting the block's memory as a
    // uint32_t object.
    std::memcpy(&back, Bytes(block) - 4, 4);
    return reinterpret_cast<MemTag *>(Bytes(block) - back);
}

// Holds a heap's lock for a scope, so a fatal stop that a test turns into an
// exception leaves the heap usable.
class HeapLock {
public:
    // Entering in the constructor and leaving in the destructor means every return and every
    // exception leaves the lock released.
    explicit HeapLock(TlsfHeap *heap) : heap_(heap) { TrackedLockEnter(&heap_->lock, __FILE__, __LINE__); }
    ~HeapLock() { TrackedLockLeave(&heap_->lock); }
    HeapLock(const HeapLock &) = delete;
    HeapLock &operator=(const HeapLock &) = delete;

private:
    TlsfHeap *heap_;
};

// The message is already in the log; the dump line follows it, then the stop,
// which logs nothing more and touches no heap.
[[noreturn]] void StopOnHeapError(const wchar_t *message, const MemTag *dumpTag)
{
    // The tag is dumped before the stop so the log shows the block the error concerns; callers
    // pass null when no single tag is to blame.
    if (dumpTag != nullptr) LogMemTag(const_cast<MemTag *>(dumpTag), 1);
    FatalStopNow(message);
}

[[noreturn]] void HeapError(const wchar_t *message, const MemTag *dumpTag)
{
    // Logs the message first, then stops; callers that need extra numbers in the log write their
    // own formatted line and call StopOnHeapError directly.
    WriteLogFormatUtf16(message);
    StopOnHeapError(message, dumpTag);
}

// ---- Guards and tag stamping ----------------------------------------------

constexpr uint8_t GUARD_PATTERN[HEAP_GUARD_SIZE] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                                    0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

// Size counts from the tag itself, so the back guard occupies the last guard-sized bytes of the
// block. Any change to Size must be followed by this call, or the guard check reads user or
// neighbour bytes as the guard.
void WriteGuards(MemTag *tag)
{
    std::memcpy(Bytes(tag) + HEAP_FRONT_GUARD_OFFSET, GUARD_PATTERN, HEAP_GUARD_SIZE);
    std::memcpy(Bytes(tag) + tag->Size - HEAP_GUARD_SIZE, GUARD_PATTERN, HEAP_GUARD_SIZE);
}

// Both guards must match the pattern byte for byte; the callers turn a mismatch into a fatal heap
// error.
bool GuardsIntact(MemTag *tag)
{
    return std::memcmp(Bytes(tag) + HEAP_FRONT_GUARD_OFFSET, GUARD_PATTERN, HEAP_GUARD_SIZE) == 0 &&
           std::memcmp(Bytes(tag) + tag->Size - HEAP_GUARD_SIZE, GUARD_PATTERN, HEAP_GUARD_SIZE) == 0;
}

// Measured from the text on every call: a caller may pass the same buffer
// with new contents, and nothing past its terminator may be read.
void StampFileName(MemTag *tag, const char *file)
{
    // A null file name is recorded as "NoName" rather than read.
    if (file == nullptr) file = "NoName";
    size_t length = std::strlen(file);
    // A name longer than the field keeps its tail: a path three characters over MEMTAG_NAME_LENGTH
    // loses its first three. The file's own name is at the end of a path, so it survives.
    if (length > MEMTAG_NAME_LENGTH) {
        file += length - MEMTAG_NAME_LENGTH;
        length = MEMTAG_NAME_LENGTH;
    }
    std::memcpy(tag->fileName, file, length);
    // The index reaches MEMTAG_NAME_LENGTH at most, so fileName must hold that many characters
    // plus the terminator.
    tag->fileName[length] = '\0';
}

// Who and when: written whenever a block is committed or re-stamped.
void StampIdentity(TlsfHeap *heap, MemTag *tag, const char *file, int line)
{
    // Stamped again on every commit and on a same-size reallocation, so a block always names its
    // latest allocating call.
    tag->MagicID = MEMTAG_MAGIC;
    StampFileName(tag, file);
    tag->reserved = 0;
    tag->heap = heap;
    // Negative line numbers are stored as 0.
    const uint32_t stored = line < 0 ? 0u : static_cast<uint32_t>(line);
    tag->line = static_cast<uint16_t>(stored);
    // Only the line's high bits are replaced; the in-use and neighbour bits in the same byte stay
    // as they were.
    tag->flags = static_cast<uint8_t>((tag->flags & ~MEMTAG_LINE_HIGH_BITS) | ((stored >> 16) & MEMTAG_LINE_HIGH_BITS));
    // Each stamp, used or free, takes the next id, so ids order the stamps within one heap; time
    // is whatever SetHeapClock last set.
    tag->id = heap->idCounter++;
    tag->time = heap->clock;
}

// The flags are replaced outright, which clears the in-use bit and any line bits; the caller
// supplies the neighbour bits. The guards are written for the given size.
void StampFreeTag(TlsfHeap *heap, MemTag *tag, uint32_t size, HeapMemInfo *area, uint8_t flags)
{
    tag->MagicID = MEMTAG_MAGIC;
    std::memcpy(tag->fileName, "Free", 5);
    tag->flags = flags;
    tag->reserved = 0;
    tag->line = 0;
    tag->heap = heap;
    tag->id = heap->idCounter++;
    tag->time = heap->clock;
    tag->Size = size;
    tag->UseHeapMem = area;
    WriteGuards(tag);
}

// ---- Lists -----------------------------------------------------------------

void FileFreeBlock(TlsfHeap *heap, MemTag *tag)
{
    // The class is the size's most significant bit and the five bits below it. For example, 1000
    // has its top bit at 9, and 1000 ^ 512 = 488, and 488 >> 4 = 30, so the block goes to list (9,
    // 30). The class is stored in the tag for unfiling.
    const int i = HeapSizeMsb(tag->Size);
    const int j = HeapSizeSli(tag->Size);
    tag->FLI = static_cast<uint8_t>(i);
    tag->SLI = static_cast<uint8_t>(j);
    MemTag *head = heap->freeLists[i][j];
    tag->listPrev = nullptr;
    tag->listNext = head;
    if (head != nullptr) head->listPrev = tag;
    heap->freeLists[i][j] = tag;
    // Both bitmaps are set so FindFreeBlock can locate a non-empty list with bit scans instead of
    // walking the lists.
    heap->firstLevelBits |= 1u << i;
    heap->secondLevelBits[i] |= 1u << j;
}

// Uses the class stored at filing time, not one recomputed from Size. Callers therefore unfile a
// block before changing its size, as ReleaseBlock does before each merge.
void UnfileFreeBlock(TlsfHeap *heap, MemTag *tag)
{
    const int i = tag->FLI;
    const int j = tag->SLI;
    if (tag->listPrev != nullptr) tag->listPrev->listNext = tag->listNext;
    else heap->freeLists[i][j] = tag->listNext;
    if (tag->listNext != nullptr) tag->listNext->listPrev = tag->listPrev;
    // A second-level bit is cleared only when its list empties, and the first-level bit only when
    // the whole second-level word is zero.
    if (heap->freeLists[i][j] == nullptr) {
        heap->secondLevelBits[i] &= ~(1u << j);
        if (heap->secondLevelBits[i] == 0) heap->firstLevelBits &= ~(1u << i);
    }
}

// The tag list links every tag of every area. Areas are added at its head, so Prev and Next can
// cross into another area; the PREV/NEXT_IS_PHYSICAL flags say whether the linked tag is really
// adjacent in memory.
void UnlinkFromTagList(TlsfHeap *heap, MemTag *tag)
{
    if (tag->Prev != nullptr) tag->Prev->Next = tag->Next;
    else heap->tagList = tag->Next;
    if (tag->Next != nullptr) tag->Next->Prev = tag->Prev;
}

void LinkAfterInTagList(MemTag *before, MemTag *tag)
{
    tag->Prev = before;
    tag->Next = before->Next;
    if (before->Next != nullptr) before->Next->Prev = tag;
    before->Next = tag;
}

// The used list follows tag-list order, so a block goes in right after the
// nearest used block before it.
void InsertIntoUsedList(TlsfHeap *heap, MemTag *tag)
{
    // Walks back over free tags to the nearest used one, so the used list keeps the tag list's
    // order without a separate sort.
    MemTag *before = tag->Prev;
    while (before != nullptr && !InUse(before)) before = before->Prev;
    if (before == nullptr) {
        tag->listPrev = nullptr;
        tag->listNext = heap->usedList;
        if (heap->usedList != nullptr) heap->usedList->listPrev = tag;
        heap->usedList = tag;
        return;
    }
    tag->listPrev = before;
    tag->listNext = before->listNext;
    if (before->listNext != nullptr) before->listNext->listPrev = tag;
    before->listNext = tag;
}

// The head pointer is updated when the first used block leaves.
void RemoveFromUsedList(TlsfHeap *heap, MemTag *tag)
{
    if (tag->listPrev != nullptr) tag->listPrev->listNext = tag->listNext;
    else heap->usedList = tag->listNext;
    if (tag->listNext != nullptr) tag->listNext->listPrev = tag->listPrev;
}

// ---- Commit and release ----------------------------------------------------

// What a tag at some address writes: itself and its front guard.
constexpr uint32_t TAG_WRITTEN_BYTES = MEMTAG_SIZE + HEAP_GUARD_SIZE;

// Raises the area's written mark to cover block B and the tag that may follow
// it (the split-off remainder, stamped right where B ends). Every tag but the
// first starts out as such a remainder, so the mark covers every tag, and
// every free block's back guard but the one at the area's end.
void MarkWritten(const MemTag *b)
{
    // The mark is an offset from the area's start, computed in 64 bits. For example, an area at
    // 0x10000 with B at 0x10100 and B's Size 0x200 gives 0x300 plus TAG_WRITTEN_BYTES. It is
    // capped at the area size and only ever rises.
    HeapMemInfo *area = b->UseHeapMem;
    const uint64_t end = Address(b) + uint64_t{b->Size} + TAG_WRITTEN_BYTES - Address(area->areaAddress);
    const uint32_t capped = end < area->areaSize ? static_cast<uint32_t>(end) : area->areaSize;
    if (capped > area->writtenBytes) area->writtenBytes = capped;
}

// The copy of an area's page block that goes back to the page allocator. The
// guard at the area's end, the one write past the mark, is wiped first.
PageBlock ReturnedPageBlock(HeapMemInfo *area)
{
    // The guard that ends the usable range is the one byte range written past the mark.
    MemFill(Bytes(area->usableStart) + area->usableSize - HEAP_GUARD_SIZE, 0, HEAP_GUARD_SIZE);
    PageBlock pageBlock = area->pageBlock;
    // The page allocator receives the mark in the page block's written word, so it knows how far
    // the area was touched.
    pageBlock.words[PAGE_BLOCK_WRITTEN_WORD] = area->writtenBytes;
    return pageBlock;
}

// Hands free block B out at user address P for n requested bytes (U rounded).
void CommitBlock(TlsfHeap *heap, MemTag *b, uint8_t *p, uint32_t n, uint32_t u, const char *file, int line)
{
    // The used-tag counters move before the split. A split adds one free tag while removing B from
    // the free lists, so the free count is unchanged in that case. Only the no-split branch lowers
    // it.
    heap->UseTagNum += 1;
    b->UseHeapMem->UseMemTagCount += 1;
    b->userSize = n;
    b->UserAddress = p;
    // P always lies at least HEAP_USER_MIN_OFFSET past the tag, so the four distance bytes before
    // P fall inside B, after its tag. FindTag reads them back.
    const uint32_t back = static_cast<uint32_t>(p - Bytes(b));
    std::memcpy(p - 4, &back, 4);

    // Unfiled while B's size still matches its stored class.
    UnfileFreeBlock(heap, b);
    b->flags |= MEMTAG_IN_USE;
    StampIdentity(heap, b, file, line);
    InsertIntoUsedList(heap, b);

    // The remainder starts after the user bytes and the back guard, rounded up to 16, so every tag
    // stays 16-aligned, as HeapErrorCheck demands. For example, P at 0x1040 with U of 0x30 puts it
    // at 0x1070 plus the guard size, rounded up to 16.
    const uintptr_t rest = (Address(p) + u + HEAP_GUARD_SIZE + 15) & ~uintptr_t{15};
    const uintptr_t end = Address(b) + b->Size;
    const uint32_t leftover = static_cast<uint32_t>(end - rest);
    // rest is compared with end first, since the unsigned leftover would wrap if rest lay past the
    // block. A leftover below HEAP_MIN_SPLIT stays inside B as slack.
    if (rest <= end && leftover >= HEAP_MIN_SPLIT) {
        MemTag *r = At<MemTag>(rest);
        // The remainder follows B physically, and it inherits whatever physically followed B.
        StampFreeTag(heap, r, leftover, b->UseHeapMem,
                     static_cast<uint8_t>(MEMTAG_PREV_IS_PHYSICAL | (b->flags & MEMTAG_NEXT_IS_PHYSICAL)));
        LinkAfterInTagList(b, r);
        b->flags |= MEMTAG_NEXT_IS_PHYSICAL;
        FileFreeBlock(heap, r);
        // B shrinks to end where the remainder begins, and its back guard is rewritten at that new
        // end.
        b->Size = static_cast<uint32_t>(rest - Address(b));
        WriteGuards(b);
    } else {
        heap->FreeTagNum -= 1;
    }
    // The mark is raised only after B's final size is known, so it also covers a split-off
    // remainder's tag.
    MarkWritten(b);
    heap->TotalFreeSize -= b->Size;
    heap->TotalUseSize += b->Size;
}

// Returns B to the free lists. Freeing also merges with a free predecessor and
// gives an emptied area back; resizing does neither, since it commits the same
// block again at once. The surviving outer guards stay as they are.
void ReleaseBlock(TlsfHeap *heap, MemTag *b, bool freeing)
{
    // The counters move by B's full size, slack included, mirroring CommitBlock.
    HeapMemInfo *area = b->UseHeapMem;
    heap->UseTagNum -= 1;
    area->UseMemTagCount -= 1;
    heap->FreeTagNum += 1;
    heap->TotalUseSize -= b->Size;
    heap->TotalFreeSize += b->Size;
    b->flags &= ~MEMTAG_IN_USE;
    RemoveFromUsedList(heap, b);

    // Merging into the predecessor would move the block's tag, so a resize, which commits B again
    // at the same address, skips it.
    if (freeing && (b->flags & MEMTAG_PREV_IS_PHYSICAL) && !InUse(b->Prev)) {
        MemTag *prev = b->Prev;
        UnfileFreeBlock(heap, prev);
        // prev was unfiled just above, under its old class; the new size is filed after the
        // merges.
        prev->Size += b->Size;
        UnlinkFromTagList(heap, b);
        // The merged block ends where B ended, so it takes over B's next-neighbour bit.
        prev->flags = static_cast<uint8_t>((prev->flags & ~MEMTAG_NEXT_IS_PHYSICAL) | (b->flags & MEMTAG_NEXT_IS_PHYSICAL));
        heap->FreeTagNum -= 1;
        b = prev;
    }
    // Absorbing a free physical successor is done for a resize as well; this is how ReallocMemory
    // grows a block in place.
    if ((b->flags & MEMTAG_NEXT_IS_PHYSICAL) && !InUse(b->Next)) {
        MemTag *next = b->Next;
        UnfileFreeBlock(heap, next);
        b->Size += next->Size;
        UnlinkFromTagList(heap, next);
        b->flags = static_cast<uint8_t>((b->flags & ~MEMTAG_NEXT_IS_PHYSICAL) | (next->flags & MEMTAG_NEXT_IS_PHYSICAL));
        heap->FreeTagNum -= 1;
    }
    FileFreeBlock(heap, b);

    // After the merges, an area with no used tags is one free tag, which is what SubHeapMemory
    // checks before handing the pages back.
    if (freeing && area->UseMemTagCount == 0 && (area->flags & HEAP_AREA_FROM_PAGES))
        SubHeapMemory(heap, area->areaAddress);
}

// ---- Allocation --------------------------------------------------------------

inline uint32_t EffectiveAlignment(const TlsfHeap *heap, uint32_t alignment)
{
    // Zero asks for the heap's default; anything below 16 becomes 16, since tags and remainders
    // are 16-aligned. So 8 gives 16 and 64 stays 64.
    if (alignment == 0) return heap->Aligned;
    return alignment < 16 ? 16 : alignment;
}

// A size whose rounding and search slack would pass 32 bits cannot be served;
// refusing it here keeps a near-4 GiB request from wrapping into a tiny block.
inline bool RequestFits(uint64_t size, uint32_t alignment)
{
    // Compared by subtraction: a size near the top of a 64-bit size_t must not wrap.
    return size <= LARGEST_SIZE && HEAP_MIN_SPLIT + 2 * static_cast<uint64_t>(alignment) <= LARGEST_SIZE - size;
}

// The first free block of the class just above S, or null.
MemTag *FindFreeBlock(TlsfHeap *heap, uint32_t searchSize)
{
    // The search starts one class above the size's own class, so every block found is at least the
    // next class boundary, larger than the search size. For example, 1000 is class (9, 30); the
    // search starts at (9, 31), whose blocks are at least 512 + 31 * 16 = 1008.
    int i = HeapSizeMsb(searchSize);
    int j = HeapSizeSli(searchSize) + 1;
    // Past the last second-level class the search moves to the next first level; above level 31
    // nothing is left.
    if (j == 32) {
        j = 0;
        i += 1;
        if (i == 32) return nullptr;
    }
    // Keeps only the non-empty lists at or above j in the same first level; the lowest of them is
    // the best fit.
    const uint32_t sameWord = heap->secondLevelBits[i] & (~0u << j);
    if (sameWord != 0) return heap->freeLists[i][std::countr_zero(sameWord)];
    // The shift by 32 is avoided for the top level, where nothing lies above anyway.
    const uint32_t above = i == 31 ? 0u : heap->firstLevelBits & (~0u << (i + 1));
    if (above == 0) return nullptr;
    i = std::countr_zero(above);
    // The first non-empty first level above i; any of its lists holds blocks larger than the
    // search size, and its smallest class is taken.
    return heap->freeLists[i][std::countr_zero(heap->secondLevelBits[i])];
}

// With `zeroed` the user bytes come back as zeros: only those below the
// area's written mark are cleared, the rest never held anything.
void *AllocateWithoutGrowth(TlsfHeap *heap, uint32_t size, uint32_t a, uint32_t u, bool zeroed, const char *file,
                            int line)
{
    // The slack added to U is HEAP_MIN_SPLIT plus up to two alignments, minus one, rounded down to
    // the alignment. With a = 16 and u = 48, that is 48 + HEAP_MIN_SPLIT + 31 rounded down to 16.
    const uint32_t searchSize = static_cast<uint32_t>(RoundDown(u + HEAP_MIN_SPLIT + 2 * a - 1, a));
    MemTag *b = FindFreeBlock(heap, searchSize);
    if (b == nullptr) return nullptr;
    // The first a-aligned address at least HEAP_USER_MIN_OFFSET past the tag.
    uint8_t *p = At<uint8_t>(RoundUp(Address(b) + HEAP_USER_MIN_OFFSET, a));
    // The class search is meant to guarantee room for the user bytes and the back guard. A block
    // without that room means the size classes are inconsistent, and the program stops.
    if (Address(b) + b->Size < Address(p) + static_cast<uint64_t>(u) + HEAP_GUARD_SIZE) {
        WriteLogFormatUtf16(L"TLSF カテゴリ構造エラー 2  MemTag->Size %d", static_cast<int>(b->Size));
        StopOnHeapError(L"TLSF カテゴリ構造エラー 2", nullptr);
    }
    // The mark is read before CommitBlock, which raises it over this very block.
    const uintptr_t clean = Address(b->UseHeapMem->areaAddress) + b->UseHeapMem->writtenBytes;
    CommitBlock(heap, b, p, size, u, file, line);
    // Only bytes below the old mark can hold old contents. With 40 bytes between P and the mark
    // and a size of 100, the first 40 are cleared.
    if (zeroed && Address(p) < clean) MemFill(p, 0, clean - Address(p) < size ? clean - Address(p) : size);
    return p;
}

inline int Msb64(uint64_t value) { return static_cast<int>(std::bit_width(value)) - 1; }

// Grows the heap by an area big enough for U and allocates again; the block
// then records U as its user size.
void *GrowAndAllocate(TlsfHeap *heap, uint32_t a, uint32_t u, bool zeroed, const char *file, int line)
{
    // The class just above U, computed the same way FindFreeBlock computes its starting class.
    int i = HeapSizeMsb(u);
    int j = HeapSizeSli(u) + 1;
    if (j == 32) {
        j = 0;
        i += 1;
    }
    uint64_t need = u;
    for (;;) {
        // need grows by 1 percent or by HEAP_MIN_AREA, whichever is more, until it reaches that
        // class or beyond. This way the new area's single free block is found by the search that
        // follows.
        need += need / 100 > HEAP_MIN_AREA ? need / 100 : HEAP_MIN_AREA;
        if (need > LARGEST_SIZE) return nullptr;
        if (Msb64(need) > i || HeapSizeSli(static_cast<uint32_t>(need)) >= j) break;
    }
    // Tries the growth unit on top of need, halving it after each failure, and gives up once the
    // unit drops below HEAP_MIN_AREA.
    for (uint32_t unit = heap->growUnit;; unit /= 2) {
        if (unit < HEAP_MIN_AREA) return nullptr;
        // The 31 bytes held back leave room for AttachHeapMemory's own rounding. AttachHeapMemory
        // takes the heap lock again while the caller holds it, so the lock must be re-entrant.
        if (need + unit <= LARGEST_SIZE - 31 && AttachHeapMemory(heap, static_cast<uint32_t>(need + unit)) == 0) break;
    }
    // U is passed as the size too, which is why such a block records its rounded size.
    return AllocateWithoutGrowth(heap, u, a, u, zeroed, file, line);
}

void *AllocateLocked(TlsfHeap *heap, size_t size, uint32_t alignment, bool zeroed, const char *file, int line)
{
    // A zero-byte request returns null rather than a block.
    if (size == 0) return nullptr;
    const uint32_t a = EffectiveAlignment(heap, alignment);
    if (!RequestFits(size, a)) return nullptr;
    // After RequestFits, both U and the truncated size fit in 32 bits.
    const uint32_t u = static_cast<uint32_t>(RoundUp(size, a));
    void *p = AllocateWithoutGrowth(heap, static_cast<uint32_t>(size), a, u, zeroed, file, line);
    // Growth is tried only on a heap that may grow; otherwise a failed search returns null.
    if (p == nullptr && heap->autoGrow) p = GrowAndAllocate(heap, a, u, zeroed, file, line);
    return p;
}

void FreeLocked(TlsfHeap *heap, MemTag *tag, const wchar_t *guardMessage, const wchar_t *freeMessage)
{
    // The block's state is checked before its guards, so freeing an already freed block reports
    // that error, not a guard error.
    if (!InUse(tag)) HeapError(freeMessage, tag);
    if (!GuardsIntact(tag)) HeapError(guardMessage, tag);
    ReleaseBlock(heap, tag, true);
}

constexpr const wchar_t *FREE_BAD_MAGIC =
    L"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
constexpr const wchar_t *FREE_BAD_GUARD =
    L"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます";
constexpr const wchar_t *FREE_ALREADY_FREE = L"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました";

// The getters share one shape: find the tag, insist on a live block.
MemTag *LiveTagFor(void *block, int isTag, const wchar_t *badMagic, const wchar_t *freeBlock)
{
    // Shared by the three getters: the magic is checked first, then the in-use bit; either failure
    // is fatal.
    MemTag *tag = FindTag(block, isTag);
    if (tag->MagicID != MEMTAG_MAGIC) HeapError(badMagic, nullptr);
    if (!InUse(tag)) HeapError(freeBlock, tag);
    return tag;
}

// A list's block count and byte total against the heap's own counters.
void CheckListTotals(int count, int32_t heapCount, const wchar_t *countFormat, long long total, uint32_t heapTotal,
                     const wchar_t *totalFormat)
{
    // Any mismatch between a list walk and the heap's counters logs both numbers and stops.
    if (count != heapCount) {
        WriteLogFormatUtf16(countFormat, count, heapCount);
        StopOnHeapError(countFormat, nullptr);
    }
    if (total != static_cast<long long>(heapTotal)) {
        WriteLogFormatUtf16(totalFormat, total, static_cast<long long>(heapTotal));
        StopOnHeapError(totalFormat, nullptr);
    }
}

} // namespace

// ---- Size classes ------------------------------------------------------------

int HeapSizeMsb(uint32_t size)
{
    // bit_width minus one: 1000 gives 9, 1 gives 0, and 0 gives -1.
    return static_cast<int>(std::bit_width(size)) - 1;
}

int HeapSizeSli(uint32_t size)
{
    const int msb = HeapSizeMsb(size);
    const uint32_t rest = size ^ (1u << msb);
    // The five bits under the top bit, giving 32 second-level classes per first level. Sizes whose
    // top bit is below 5 are shifted up instead: 20 (top bit 4, rest 4) gives 4 << 1 = 8.
    return static_cast<int>(msb >= 5 ? rest >> (msb - 5) : rest << (5 - msb));
}

// ---- Set-up, areas and release ----------------------------------------------

int CreateTlsfHeap(TlsfHeap *heap, uint32_t alignment, int autoGrow, uint32_t growUnit, void *pageParam,
                   PageAllocFunction pageAlloc, PageAddressFunction pageAddress, PageSizeFunction pageSize,
                   PageFreeFunction pageFree)
{
    // Everything starts zeroed: no areas, empty lists and bitmaps. The first allocation therefore
    // finds nothing and grows the heap, if the heap may grow.
    MemFill(heap, 0, sizeof(*heap));
    TrackedLockInit(&heap->lock);
    heap->autoGrow = autoGrow;
    heap->growUnit = growUnit;
    heap->pageParam = pageParam;
    heap->pageAlloc = pageAlloc;
    heap->pageAddress = pageAddress;
    heap->pageSize = pageSize;
    heap->pageFree = pageFree;
    // The default alignment is at least 16 and a multiple of 16: 0 gives 16, 24 gives 32.
    heap->Aligned = alignment == 0 ? 16 : static_cast<uint32_t>(RoundUp(alignment, 16));
    return 0;
}

int AttachHeapMemory(TlsfHeap *heap, uint32_t size)
{
    HeapLock lock(heap);
    // A heap created without growth takes no areas at all, even when called directly.
    if (!heap->autoGrow) return -1;
    // The size is raised to HEAP_MIN_AREA, then 31 is added and the sum rounded down to 16. This
    // adds 16 to 31 bytes, enough for the up to 15 bytes lost by aligning the area's base; 1000
    // (if at least the minimum) becomes 1024.
    const uint64_t request = ((size < HEAP_MIN_AREA ? HEAP_MIN_AREA : uint64_t{size}) + 31) & ~uint64_t{15};
    PageBlock pageBlock{};
    // A request over 32 bits or a failing page allocator is logged, and the log call's return
    // value is returned as the result.
    if (request > LARGEST_SIZE || heap->pageAlloc(heap->pageParam, &pageBlock, static_cast<uint32_t>(request)) < 0)
        return WriteLogFormatUtf16(L"ヒープ用メモリの確保に失敗しました");

    const uintptr_t base = Address(heap->pageAddress(heap->pageParam, &pageBlock));
    const uint32_t areaSize = heap->pageSize(heap->pageParam, &pageBlock);
    const uintptr_t end = base + areaSize;
    // The area header sits at the base rounded up to 16; SubHeapMemory finds it again the same
    // way.
    HeapMemInfo *area = At<HeapMemInfo>(RoundUp(base, 16));
    MemFill(area, 0, sizeof(*area));
    area->flags = HEAP_AREA_FROM_PAGES;
    area->pageBlock = pageBlock;
    area->areaAddress = At<void>(base);
    area->areaSize = areaSize;
    area->alignedStart = area;
    area->alignedSize = static_cast<uint32_t>(RoundDown(end, 16) - Address(area));
    area->usableStart = Bytes(area) + HEAP_AREA_HEADER_SIZE;
    // The usable range is rounded down to 16, so the last tag ends on a 16-byte boundary.
    area->usableSize = static_cast<uint32_t>(RoundDown(end - Address(area->usableStart), 16));
    area->prev = nullptr;
    area->next = heap->areaList;
    if (heap->areaList != nullptr) heap->areaList->prev = area;
    heap->areaList = area;

    MemTag *tag = static_cast<MemTag *>(area->usableStart);
    // One free tag spans the whole usable range. Its flags are 0: it has no physical neighbours.
    StampFreeTag(heap, tag, area->usableSize, area, 0);
    area->firstTag = tag;
    // The mark starts at the end of this tag and its front guard; the back guard at the area's end
    // stays outside it.
    area->writtenBytes = static_cast<uint32_t>(Address(tag) + TAG_WRITTEN_BYTES - base);
    tag->Prev = nullptr;
    // The new area's tag joins the head of the heap-wide tag list.
    tag->Next = heap->tagList;
    if (heap->tagList != nullptr) heap->tagList->Prev = tag;
    heap->tagList = tag;
    heap->FreeTagNum += 1;
    heap->TotalFreeSize += tag->Size;
    FileFreeBlock(heap, tag);
    return 0;
}

int SubHeapMemory(TlsfHeap *heap, void *areaAddress)
{
    HeapLock lock(heap);
    // Recomputes the header address exactly as AttachHeapMemory placed it.
    HeapMemInfo *area = At<HeapMemInfo>(RoundUp(Address(areaAddress), 16));
    if (area->UseMemTagCount != 0) {
        WriteLogFormatUtf16(L"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
                            L"HeapMemInfo->UseMemTagCount:%d",
                            area->UseMemTagCount);
        StopOnHeapError(L"SubHeapMemory Error", nullptr);
    }
    MemTag *tag = area->firstTag;
    if (InUse(tag))
        HeapError(L"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした", tag);
    if (tag->UseHeapMem != area) {
        WriteLogFormatUtf16(L"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一"
                            L"致しません MemTag->UseHeapMem:0x%ll016x  HeapMemInfo:0x%ll016x",
                            static_cast<unsigned long long>(Address(tag->UseHeapMem)),
                            static_cast<unsigned long long>(Address(area)));
        StopOnHeapError(L"SubHeapMemory Error", tag);
    }
    // An emptied area has been merged back into one tag, so a first tag with a physical successor
    // means the area still holds more than one tag.
    if (tag->flags & MEMTAG_NEXT_IS_PHYSICAL)
        HeapError(L"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります", tag);

    heap->TotalFreeSize -= tag->Size;
    heap->FreeTagNum -= 1;
    UnlinkFromTagList(heap, tag);
    UnfileFreeBlock(heap, tag);
    if (area->prev != nullptr) area->prev->next = area->next;
    else heap->areaList = area->next;
    if (area->next != nullptr) area->next->prev = area->prev;
    // Only areas that came from the page allocator go back to it.
    if (area->flags & HEAP_AREA_FROM_PAGES) {
        PageBlock pageBlock = ReturnedPageBlock(area);   // the record goes with the pages
        heap->pageFree(heap->pageParam, &pageBlock);
    }
    return 0;
}

int ReleaseTlsfHeap(TlsfHeap *heap)
{
    // A heap never set up has no page allocator and nothing to release.
    if (heap->pageAlloc == nullptr) return 0;   // never set up
    TrackedLockEnter(&heap->lock, __FILE__, __LINE__);
    // Each page area goes back whatever blocks it still holds; addresses handed out from this heap
    // are no longer backed after this.
    for (HeapMemInfo *area = heap->areaList; area != nullptr;) {
        HeapMemInfo *next = area->next;
        if (area->flags & HEAP_AREA_FROM_PAGES) {
            PageBlock pageBlock = ReturnedPageBlock(area);
            heap->pageFree(heap->pageParam, &pageBlock);
        }
        area = next;
    }
    TrackedLockLeave(&heap->lock);
    TrackedLockDelete(&heap->lock);
    // The zeroing also clears pageAlloc, so a second release, check or dump returns at once.
    MemFill(heap, 0, sizeof(*heap));
    return 0;
}

// ---- Allocation, freeing and resizing ------------------------------------------

void *HeapAllocate(TlsfHeap *heap, size_t size, uint32_t alignment, int, const char *file, int line)
{
    HeapLock lock(heap);
    return AllocateLocked(heap, size, alignment, false, file, line);
}

void *HeapAllocateZeroed(TlsfHeap *heap, size_t size, uint32_t alignment, const char *file, int line)
{
    HeapLock lock(heap);
    return AllocateLocked(heap, size, alignment, true, file, line);
}

int FreeMemory(void *block, int isTag)
{
    // Freeing null is a no-op returning 0.
    if (block == nullptr) return 0;
    MemTag *tag = FindTag(block, isTag);
    // The magic is checked before locking, because the heap to lock is read from the tag itself.
    if (tag->MagicID != MEMTAG_MAGIC) HeapError(FREE_BAD_MAGIC, nullptr);
    HeapLock lock(tag->heap);
    FreeLocked(tag->heap, tag, FREE_BAD_GUARD, FREE_ALREADY_FREE);
    return 0;
}

void *ReallocMemory(void *block, int isTag, size_t size, uint32_t alignment, const char *file, int line)
{
    // A null block is not allocated here; null comes back.
    if (block == nullptr) return nullptr;
    MemTag *b = FindTag(block, isTag);
    if (b->MagicID != MEMTAG_MAGIC)
        HeapError(L"ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが"
                  L"破壊されています",
                  nullptr);
    TlsfHeap *heap = b->heap;
    HeapLock lock(heap);
    if (size == 0) return nullptr;
    // A freed block is refused before anything else: re-stamping it as used
    // would leave it in a free list.
    if (!InUse(b)) HeapError(L"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました", b);

    const uint32_t a = EffectiveAlignment(heap, alignment);
    if (!RequestFits(size, a)) return nullptr;
    uint8_t *p = static_cast<uint8_t *>(b->UserAddress);
    // The block can stay where it is only if its address honours the alignment asked for.
    const bool aligned = Address(p) % a == 0;
    // Same size at an acceptable address: only the identity is re-stamped, so the block records
    // the latest call. Its guards are not checked on this path.
    if (size == b->userSize && aligned) {
        b->flags |= MEMTAG_IN_USE;
        StampIdentity(heap, b, file, line);
        return p;
    }
    if (!GuardsIntact(b))
        HeapError(L"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられ"
                  L"ます",
                  b);

    // m is the new size rounded to the alignment; room is the current space from P to the back
    // guard.
    const uint32_t m = static_cast<uint32_t>(RoundUp(size, a));
    const uint32_t room = static_cast<uint32_t>(Address(b) + b->Size - HEAP_GUARD_SIZE - Address(p));
    const bool fitsNow = RoundDown(room, a) >= m;
    // The free physical successor can be absorbed, since ReleaseBlock merges forward even on a
    // resize.
    const bool fitsWithNext = (b->flags & MEMTAG_NEXT_IS_PHYSICAL) && !InUse(b->Next) &&
                              RoundDown(uint64_t{room} + b->Next->Size, a) >= m;
    // In place, the block is released without freeing and committed again at P; the commit splits
    // off any excess. For example, with room 96, a = 16 and size 40, m is 48, which fits now; the
    // rest is split off if it reaches HEAP_MIN_SPLIT.
    if (aligned && (fitsNow || fitsWithNext)) {
        ReleaseBlock(heap, b, false);
        CommitBlock(heap, b, p, static_cast<uint32_t>(size), m, file, line);
        return p;
    }

    // Otherwise a new block is taken, which may grow the heap. A failure returns null and leaves
    // the old block as it was.
    void *moved = AllocateLocked(heap, size, a, false, file, line);
    if (moved == nullptr) return nullptr;
    // The old block's whole capacity moves, but never more than the new block holds.
    MemCopy(moved, p, room < m ? room : m);
    // The old block is freed only after the copy, with merging and possible area return.
    ReleaseBlock(heap, b, true);
    return moved;
}

uint32_t GetAllocSize(void *block, int isTag)
{
    // The recorded user size: the size asked for, or the rounded size for a block served after
    // growth.
    return LiveTagFor(block, isTag,
                      L"GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが"
                      L"破壊されています",
                      L"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました")
        ->userSize;
}

MemTag *GetAllocMemTag(void *block, int isTag)
{
    return LiveTagFor(block, isTag,
                      L"GetAllocMemTag Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモ"
                      L"リが破壊されています",
                      L"GetAllocMemTag Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
}

void *GetAllocMemoryAddress(void *block, int isTag)
{
    return LiveTagFor(block, isTag,
                      L"GetAllocMemoryAddress Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか"
                      L"、メモリが破壊されています",
                      L"GetAllocMemoryAddress Error : 解放済みのメモリに対してメモリアドレスの取得を行おうとしました")
        ->UserAddress;
}

// The sum of every tag's size, which HeapErrorCheck also requires to equal the usable size of all
// areas.
uint32_t GetHeapTotalSize(TlsfHeap *heap)
{
    return heap->TotalUseSize + heap->TotalFreeSize;
}

// Every tag stamped afterwards, used or free, records this value as its time.
int SetHeapClock(TlsfHeap *heap, uint16_t seconds)
{
    heap->clock = seconds;
    return 0;
}

// ---- Consistency check ----------------------------------------------------------

int HeapErrorCheck(TlsfHeap *heap)
{
    if (heap->pageAlloc == nullptr) return 0;   // never set up: nothing to check
    HeapLock lock(heap);

    // The first pass checks each tag's magic, that it lies inside its area's usable range, and
    // that its guards are intact.
    for (MemTag *tag = heap->tagList; tag != nullptr; tag = tag->Next) {
        if (tag->MagicID != MEMTAG_MAGIC)
            HeapError(L"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリ"
                      L"が破壊されています",
                      nullptr);
        const HeapMemInfo *area = tag->UseHeapMem;
        if (Address(tag) < Address(area->usableStart) ||
            Address(tag) + tag->Size > Address(area->usableStart) + area->usableSize)
            HeapError(L"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                      L"Heap->UseSeparateInfo = FALSE",
                      tag);
        if (!GuardsIntact(tag))
            HeapError(L"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考"
                      L"えられます",
                      tag);
    }
    // Tags must sit on 16-byte boundaries, as CommitBlock's rounding and AttachHeapMemory's layout
    // place them.
    for (MemTag *tag = heap->tagList; tag != nullptr; tag = tag->Next)
        if (Address(tag) % 16 != 0)
            HeapError(L"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE", tag);

    long long tagTotal = 0;
    // The tags' sizes must add up both to the used and free totals and to the areas' usable sizes.
    for (MemTag *tag = heap->tagList; tag != nullptr; tag = tag->Next) tagTotal += tag->Size;
    const long long heapTotal = static_cast<long long>(heap->TotalUseSize) + heap->TotalFreeSize;
    if (tagTotal != heapTotal) {
        WriteLogFormatUtf16(L"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize "
                            L"+ Heap->TotalFreeSize ):%lld",
                            tagTotal, heapTotal);
        StopOnHeapError(L"HeapErrorCheck Error : 総メモリサイズが一致しません", nullptr);
    }
    long long areaTotal = 0;
    for (HeapMemInfo *area = heap->areaList; area != nullptr; area = area->next) areaTotal += area->usableSize;
    if (tagTotal != areaTotal) {
        WriteLogFormatUtf16(L"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                            tagTotal, areaTotal);
        StopOnHeapError(L"HeapErrorCheck Error : 総メモリサイズが一致しません", nullptr);
    }

    for (MemTag *tag = heap->tagList; tag != nullptr; tag = tag->Next) {
        // Each neighbour flag must match real adjacency: the predecessor ends exactly at this tag,
        // and this tag ends exactly at its successor.
        if ((tag->flags & MEMTAG_PREV_IS_PHYSICAL) && Address(tag->Prev) + tag->Prev->Size != Address(tag)) {
            WriteLogFormatUtf16(L"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + "
                                L"MemTag->Prev->Size ):0x%ll016x  MemTag:0x%ll016x",
                                static_cast<unsigned long long>(Address(tag->Prev) + tag->Prev->Size),
                                static_cast<unsigned long long>(Address(tag)));
            StopOnHeapError(L"HeapErrorCheck Error : メモリタグの連結情報が不正です", tag);
        }
        if ((tag->flags & MEMTAG_NEXT_IS_PHYSICAL) && Address(tag) + tag->Size != Address(tag->Next)) {
            WriteLogFormatUtf16(L"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%ll016x  ( "
                                L"MemTag + MemTag->Size ):0x%ll016x",
                                static_cast<unsigned long long>(Address(tag->Next)),
                                static_cast<unsigned long long>(Address(tag) + tag->Size));
            StopOnHeapError(L"HeapErrorCheck Error : メモリタグの連結情報が不正です", tag);
        }
    }
    // Merging means no two free tags are ever physical neighbours.
    for (MemTag *tag = heap->tagList; tag != nullptr; tag = tag->Next) {
        if (InUse(tag)) continue;
        if ((tag->flags & MEMTAG_PREV_IS_PHYSICAL) && !InUse(tag->Prev))
            HeapError(L"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています", tag);
        if ((tag->flags & MEMTAG_NEXT_IS_PHYSICAL) && !InUse(tag->Next))
            HeapError(L"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています", tag);
    }

    int usedCount = 0;
    long long usedTotal = 0;
    // The used list may hold only used tags, and its count and bytes must match UseTagNum and
    // TotalUseSize.
    for (MemTag *tag = heap->usedList; tag != nullptr; tag = tag->listNext) {
        if (!InUse(tag))
            HeapError(L"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました", tag);
        usedCount += 1;
        usedTotal += tag->Size;
    }
    CheckListTotals(usedCount, heap->UseTagNum,
                    L"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", usedTotal,
                    heap->TotalUseSize,
                    L"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld");

    int freeCount = 0;
    long long freeTotal = 0;
    // Walks every list the bitmaps mark as non-empty.
    for (int i = 0; i < 32; ++i) {
        if (!(heap->firstLevelBits & (1u << i))) continue;
        for (int j = 0; j < 32; ++j) {
            if (!(heap->secondLevelBits[i] & (1u << j))) continue;
            // A set second-level bit must have a non-empty list.
            if (heap->freeLists[i][j] == nullptr)
                HeapError(L"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー", nullptr);
            for (MemTag *tag = heap->freeLists[i][j]; tag != nullptr; tag = tag->listNext) {
                const int msb = HeapSizeMsb(tag->Size);
                const int sli = HeapSizeSli(tag->Size);
                if (msb != i || sli != j) {
                    WriteLogFormatUtf16(L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  "
                                        L"SLI:%d  j:%d",
                                        msb, i, sli, j);
                    StopOnHeapError(L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー", nullptr);
                }
                // Each free tag's size class and its stored FLI/SLI must both equal the list it is
                // in.
                if (tag->FLI != msb || tag->SLI != sli) {
                    WriteLogFormatUtf16(L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  "
                                        L"MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                                        tag->FLI, msb, tag->SLI, sli);
                    StopOnHeapError(L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー", nullptr);
                }
                if (InUse(tag))
                    HeapError(L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていま"
                              L"した",
                              tag);
                freeCount += 1;
                freeTotal += tag->Size;
            }
        }
        // A set first-level bit must have at least one second-level bit.
        if (heap->secondLevelBits[i] == 0)
            HeapError(L"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー", nullptr);
    }
    CheckListTotals(freeCount, heap->FreeTagNum,
                    L"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", freeTotal,
                    heap->TotalFreeSize,
                    L"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld");

    for (MemTag *tag = heap->usedList; tag != nullptr; tag = tag->listNext) {
        // Every user address must be a multiple of the heap's default alignment, and its stored
        // back distance must lead to its own tag.
        if (Address(tag->UserAddress) % heap->Aligned != 0) {
            WriteLogFormatUtf16(L"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
                                L"MemTag->UserAddress:0x%ll016x  Heap->Aligned:0x%08x",
                                static_cast<unsigned long long>(Address(tag->UserAddress)), heap->Aligned);
            StopOnHeapError(L"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります", tag);
        }
        if (FindTag(tag->UserAddress, 0) != tag)
            HeapError(L"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                      L"Heap->UseSeparateInfo = FALSE",
                      tag);
    }
    return 0;
}

// ---- Dump lines ------------------------------------------------------------------

void LogMemTag(void *block, int isTag)
{
    const MemTag *tag = FindTag(block, isTag);
    // The name is copied and terminated, so a damaged tag cannot make the print read past its
    // field.
    char name[sizeof(tag->fileName)];
    std::memcpy(name, tag->fileName, sizeof(name));
    name[sizeof(name) - 1] = '\0';

    char line[512];
    int length = std::snprintf(
        line, sizeof(line),
        "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  "
        "addr:" QN_HEAP_ADDR_FORMAT,
        static_cast<int>(tag->Size), static_cast<double>(static_cast<float>(tag->Size) * 0.0009765625f),
        static_cast<int>(tag->userSize), static_cast<double>(static_cast<float>(tag->userSize) * 0.0009765625f),
        tag->time, name, static_cast<int>(Line18(tag)), tag->id, static_cast<AddressPrint>(Address(tag->UserAddress)));
    // The prefix is clamped to 400 characters, so the tail of at most 8 + 16 * 3 - 1 + 3 = 58
    // bytes ends by 458, inside the 512-byte line.
    if (length < 0 || length > 400) length = 400;

    static const char HEX[] = "0123456789abcdef";
    const uint8_t *data = static_cast<const uint8_t *>(tag->UserAddress);
    // At most the first 16 user bytes, as hex pairs separated by blanks.
    const uint32_t count = tag->userSize < 16 ? tag->userSize : 16;
    std::memcpy(line + length, "  data:[", 8);
    length += 8;
    for (uint32_t i = 0; i < count; ++i) {
        line[length++] = HEX[data[i] >> 4];
        line[length++] = HEX[data[i] & 15];
        line[length++] = ' ';
    }
    if (count > 0) length -= 1;   // the last byte's blank gives way to the bracket
    std::memcpy(line + length, "]\n", 3);
    WriteLogTextSjis(line);
}

int DumpHeapTags(TlsfHeap *heap)
{
    // A heap never set up has nothing to dump.
    if (heap->pageAlloc == nullptr) return 0;
    HeapLock lock(heap);
    // One line for each used block, in used-list order.
    for (MemTag *tag = heap->usedList; tag != nullptr; tag = tag->listNext) LogMemTag(tag, 1);
    return 0;
}

} // namespace Quarn
