// The Windows page allocator under the heaps: committed regions of at least
// the size asked for, reported at their true size and zero-filled; regions a
// heap gives back kept for reuse within the budget, handed out again as zeros
// only to requests they fit, and all given back to the system when the
// library ends (in a fresh child, so that nothing else holds regions).

#include "Base/QnHeap.h"
#include "QnLogCapture.h"
#include "QnTestProcess.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace Quarn;

namespace {

DWORD RegionState(uintptr_t base)
{
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(reinterpret_cast<void *>(base), &info, sizeof(info)) != 0 ? info.State : 0;
}

size_t NonZeroBytes(const PageBlock &block)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(block.words[0]);
    size_t dirty = 0;
    for (size_t i = 0; i < block.words[1]; ++i) dirty += bytes[i] != 0 ? 1 : 0;
    return dirty;
}

PageBlock Region(uint32_t size)
{
    PageBlock block = {};
    EXPECT_EQ(AllocPageBlock(nullptr, &block, size), 0) << size;
    return block;
}

// Fills a region as a heap would have written it, up to `mark` bytes (0: all
// of it, with no mark given), and gives it back.
void WriteAndFree(PageBlock block, size_t mark)
{
    unsigned char *bytes = reinterpret_cast<unsigned char *>(block.words[0]);
    const size_t end = mark == 0 ? block.words[1] : mark;
    for (size_t i = 0; i < end; ++i) bytes[i] = static_cast<unsigned char>(i | 1);
    block.words[PAGE_BLOCK_WRITTEN_WORD] = mark;
    FreePageBlock(nullptr, &block);
}

} // namespace

TEST(PageBlocks, FreshRegionsAreCommittedPageAlignedZeros)
{
    FlushPageBlockCache();
    for (uint32_t size : {uint32_t{0x100010}, uint32_t{0x200000}, uint32_t{0x2345678}}) {
        PageBlock block = Region(size);
        const uintptr_t base = block.words[0];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(GetPageBlockAddress(nullptr, &block)), base);
        EXPECT_EQ(base % 4096, 0u);
        EXPECT_EQ(RegionState(base), static_cast<DWORD>(MEM_COMMIT));
        const uint32_t regionSize = GetPageBlockSize(nullptr, &block);
        EXPECT_GE(regionSize, size);
        EXPECT_EQ(regionSize % 4096, 0u);
        MEMORY_BASIC_INFORMATION info;
        ASSERT_NE(VirtualQuery(reinterpret_cast<void *>(base), &info, sizeof(info)), 0u);
        EXPECT_EQ(info.RegionSize, regionSize) << "the size is what the system mapped";
        EXPECT_EQ(NonZeroBytes(block), 0u) << size;
        WriteAndFree(block, 0);
    }
    FlushPageBlockCache();
}

// A region given back and asked for again comes back at the same address and
// reads as zeros, whatever its heap wrote: with a written mark only that much
// was cleared, without one the whole region.
TEST(PageBlocks, ARegionFreedAndAskedForAgainComesBackZeroFilled)
{
    for (size_t mark : {size_t{0}, size_t{0x1000}, size_t{0x12345}, size_t{0x1FFFFF}, size_t{0x200000}}) {
        FlushPageBlockCache();
        PageBlock first = Region(0x200000);
        const uintptr_t base = first.words[0];
        WriteAndFree(first, mark);
        EXPECT_EQ(RegionState(base), static_cast<DWORD>(MEM_COMMIT)) << "kept for reuse";
        EXPECT_EQ(GetPageBlockCacheBytes(), first.words[1]);
        PageBlock again = Region(0x1C0000);
        EXPECT_EQ(again.words[0], base) << mark;
        EXPECT_EQ(again.words[1], first.words[1]);
        EXPECT_EQ(NonZeroBytes(again), 0u) << mark;
        EXPECT_EQ(GetPageBlockCacheBytes(), 0u);
        FreePageBlock(nullptr, &again);
    }
    FlushPageBlockCache();
}

// A kept region goes only to a request it holds with at most a quarter of the
// request to spare; of several, the smallest that fits.
TEST(PageBlocks, KeptRegionsGoOnlyToRequestsTheyFit)
{
    FlushPageBlockCache();
    PageBlock four = Region(4u << 20);
    PageBlock eight = Region(8u << 20);
    PageBlock ten = Region(10u << 20);
    const uintptr_t fourBase = four.words[0], eightBase = eight.words[0], tenBase = ten.words[0];
    for (PageBlock *b : {&four, &eight, &ten}) WriteAndFree(*b, 0x3000);
    const struct {
        uint32_t request;
        uintptr_t expected;   // 0: a fresh region
    } cases[] = {
        {12u << 20, 0},            // larger than every kept region
        {2u << 20, 0},             // the 4 MiB region would waste half
        {7u << 20, eightBase},     // 8 MiB spares 1: within a quarter of 7; 10 would not be
        {(3u << 20) + 1, fourBase},   // rounded to 4 MiB: the exact fit
        {9u << 20, tenBase},
    };
    std::vector<PageBlock> taken;
    for (const auto &c : cases) {
        PageBlock block = Region(c.request);
        if (c.expected != 0) EXPECT_EQ(block.words[0], c.expected) << c.request;
        else EXPECT_TRUE(block.words[0] != fourBase && block.words[0] != eightBase && block.words[0] != tenBase)
            << c.request;
        EXPECT_EQ(NonZeroBytes(block), 0u) << c.request;
        taken.push_back(block);
    }
    EXPECT_EQ(GetPageBlockCacheBytes(), 0u);
    for (PageBlock &b : taken) FreePageBlock(nullptr, &b);
    FlushPageBlockCache();
    for (const PageBlock &b : taken) EXPECT_EQ(RegionState(b.words[0]), static_cast<DWORD>(MEM_FREE));
}

// More given back than the budget holds: the total kept never passes it, the
// oldest go back to the system first, the newest stays, and a region larger
// than the whole budget is not kept at all.
TEST(PageBlocks, WhatIsKeptNeverPassesTheBudget)
{
    FlushPageBlockCache();
    // Ten 16 MiB regions held at once: the peak passes 128 MiB, so the budget
    // is the fixed one.
    std::vector<PageBlock> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(Region(16u << 20));
    const size_t budget = GetPageBlockCacheBudget();
    EXPECT_EQ(budget, size_t{128} << 20);
    const size_t regionSize = blocks[0].words[1];
    for (PageBlock &b : blocks) {
        WriteAndFree(b, 0x1000);
        EXPECT_LE(GetPageBlockCacheBytes(), budget);
    }
    const size_t keepable = budget / regionSize;
    EXPECT_EQ(GetPageBlockCacheBytes(), keepable * regionSize);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(RegionState(blocks[i].words[0]),
                  static_cast<DWORD>(i + keepable < blocks.size() ? MEM_FREE : MEM_COMMIT))
            << "region " << i;

    PageBlock huge = Region(144u << 20);
    const uintptr_t hugeBase = huge.words[0];
    WriteAndFree(huge, 0x1000);
    EXPECT_EQ(RegionState(hugeBase), static_cast<DWORD>(MEM_FREE));
    EXPECT_EQ(GetPageBlockCacheBytes(), keepable * regionSize) << "nothing was evicted for it";

    EXPECT_EQ(FlushPageBlockCache(), 0);
    EXPECT_EQ(GetPageBlockCacheBytes(), 0u);
    for (const PageBlock &b : blocks) EXPECT_EQ(RegionState(b.words[0]), static_cast<DWORD>(MEM_FREE));
}

// ---- Through the tracked allocator and the library's end ---------------------
// A child starts the library without a window; large blocks filled and freed
// come back as zeros when asked for zero-filled, whether their area was kept
// alive or went to the cache and back; regions given back stay kept until the
// library ends, and then every one of them is released. Its exit code names
// the first thing that went wrong.

int KeepThenEndLibrary(const std::wstring &folder)
{
    SetLogFolderWide(folder.c_str());
    SetLogFileNameWide(L"Log.txt");
    SetSkipWindow(1);
    SetSkipSound(1);
    if (InitLibraryLocked() != 0) return 2;
    for (size_t size : {size_t{0x10001}, size_t{0x200000}, size_t{0x1800000}}) {
        unsigned char *block = static_cast<unsigned char *>(QN_ALLOC(size));
        if (block == nullptr) return 3;
        for (size_t i = 0; i < size; ++i) block[i] = 0xC5;
        QN_FREE(block);
        unsigned char *zeroed = static_cast<unsigned char *>(QN_ALLOC_ZEROED(size));
        if (zeroed == nullptr) return 4;
        for (size_t i = 0; i < size; ++i)
            if (zeroed[i] != 0) return 5;
        QN_FREE(zeroed);
    }
    std::vector<uintptr_t> kept;
    for (uint32_t size : {uint32_t{0x200000}, uint32_t{0x800000}, uint32_t{0x1000000}}) {
        PageBlock block = Region(size);
        kept.push_back(block.words[0]);
        WriteAndFree(block, 0x4000);
        if (RegionState(kept.back()) != MEM_COMMIT) return 6;
    }
    if (GetPageBlockCacheBytes() < size_t{0x1A00000}) return 7;
    if (EndLibraryLocked() != 0) return 8;
    if (GetPageBlockCacheBytes() != 0) return 9;
    for (uintptr_t base : kept)
        if (RegionState(base) != MEM_FREE) return 10;
    return 0;
}

QnTest::FreshChild keepThenEndChild(L"keep-then-end", KeepThenEndLibrary);

TEST(PageBlocks, KeptRegionsAreReleasedWhenTheLibraryEnds)
{
    const QnTest::TemporaryFolder folder;
    EXPECT_EQ(QnTest::RunFreshChild(L"keep-then-end", folder.path(), QnTest::HANG_BOUND_MS), 0u);
}
