// The Windows page allocator under the heaps: committed regions of at least
// the size asked for, reported at their true size, zero-filled, and given back
// to the system the moment a heap frees them.

#include "Base/QnHeap.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace Quarn;

namespace {

DWORD RegionState(uintptr_t base)
{
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(reinterpret_cast<void *>(base), &info, sizeof(info)) != 0 ? info.State : 0;
}

} // namespace

TEST(PageBlocks, RegionsAreCommittedZerosAndReleasedAtOnce)
{
    for (uint32_t size : {uint32_t{0x100010}, uint32_t{0x200000}, uint32_t{0x2345678}}) {
        PageBlock block = {};
        ASSERT_EQ(AllocPageBlock(nullptr, &block, size), 0) << size;
        const uintptr_t base = block.words[0];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(GetPageBlockAddress(nullptr, &block)), base);
        EXPECT_EQ(base % 4096, 0u);
        EXPECT_EQ(RegionState(base), static_cast<DWORD>(MEM_COMMIT));
        const uint32_t regionSize = GetPageBlockSize(nullptr, &block);
        EXPECT_GE(regionSize, size);
        EXPECT_EQ(regionSize % 4096, 0u);
        unsigned char *bytes = static_cast<unsigned char *>(GetPageBlockAddress(nullptr, &block));
        size_t dirty = 0;
        for (size_t i = 0; i < regionSize; i += 512) dirty += bytes[i] != 0 ? 1 : 0;
        EXPECT_EQ(dirty, 0u) << size;
        bytes[0] = 7;
        bytes[regionSize - 1] = 7;
        FreePageBlock(nullptr, &block);
        EXPECT_EQ(RegionState(base), static_cast<DWORD>(MEM_FREE)) << size;
    }
}

// A region freed and a new one of the same size asked for: the new one is
// fresh pages again, whatever the old one held.
TEST(PageBlocks, ARegionAfterAFreeReadsAsZeros)
{
    PageBlock first = {};
    ASSERT_EQ(AllocPageBlock(nullptr, &first, 0x200000), 0);
    unsigned char *bytes = static_cast<unsigned char *>(GetPageBlockAddress(nullptr, &first));
    for (size_t i = 0; i < GetPageBlockSize(nullptr, &first); i += 97) bytes[i] = 0x5A;
    FreePageBlock(nullptr, &first);
    PageBlock again = {};
    ASSERT_EQ(AllocPageBlock(nullptr, &again, 0x200000), 0);
    const unsigned char *reused = static_cast<const unsigned char *>(GetPageBlockAddress(nullptr, &again));
    size_t dirty = 0;
    for (size_t i = 0; i < GetPageBlockSize(nullptr, &again); ++i) dirty += reused[i] != 0 ? 1 : 0;
    EXPECT_EQ(dirty, 0u);
    FreePageBlock(nullptr, &again);
}

// Through the tracked allocator: a block of the large-block heap that is the
// only one in its area takes the area's pages with it when it is freed, and
// nothing stays committed at that address.
TEST(PageBlocks, FreeingTheLastLargeBlockReleasesItsPages)
{
    for (size_t size : {size_t{0x10001}, size_t{0x200000}, size_t{0x1800000}}) {
        void *block = QN_ALLOC(size);
        ASSERT_NE(block, nullptr) << size;
        static_cast<unsigned char *>(block)[size - 1] = 1;
        MEMORY_BASIC_INFORMATION info;
        ASSERT_NE(VirtualQuery(block, &info, sizeof(info)), 0u);
        ASSERT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
        const uintptr_t base = reinterpret_cast<uintptr_t>(info.AllocationBase);
        QN_FREE(block);
        EXPECT_EQ(RegionState(base), static_cast<DWORD>(MEM_FREE)) << size;
        EXPECT_EQ(RegionState(reinterpret_cast<uintptr_t>(block)), static_cast<DWORD>(MEM_FREE)) << size;
    }
}
