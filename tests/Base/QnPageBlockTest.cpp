// The Windows page allocator under the heaps: regions a heap gives back stay
// committed for the next area that fits, and go back to the system on flush.

#include "Base/QnHeap.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace Quarn;

namespace {

bool IsReleased(uintptr_t base)
{
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(reinterpret_cast<void *>(base), &info, sizeof(info)) != 0 && info.State == MEM_FREE;
}

} // namespace

TEST(PageBlocks, ReleasedRegionsAreReusedThenFlushed)
{
    FlushPageBlockCache();
    PageBlock first = {};
    ASSERT_EQ(AllocPageBlock(nullptr, &first, 0x200000), 0);
    const uintptr_t base = first.words[0];
    ASSERT_GE(GetPageBlockSize(nullptr, &first), 0x200000u);
    unsigned char *bytes = static_cast<unsigned char *>(GetPageBlockAddress(nullptr, &first));
    for (size_t at : {size_t{0}, size_t{0x1234}, size_t{0xFFFFF}, size_t{0x1FFFFF}}) bytes[at] = 7;
    FreePageBlock(nullptr, &first);
    EXPECT_FALSE(IsReleased(base)) << "a freed region is kept for reuse";

    // A request the region holds gets it back, as clean as fresh pages.
    PageBlock again = {};
    ASSERT_EQ(AllocPageBlock(nullptr, &again, 0x180000), 0);
    EXPECT_EQ(again.words[0], base);
    EXPECT_EQ(GetPageBlockSize(nullptr, &again), GetPageBlockSize(nullptr, &first));
    const unsigned char *reused = static_cast<const unsigned char *>(GetPageBlockAddress(nullptr, &again));
    size_t dirty = 0;
    for (size_t i = 0; i < GetPageBlockSize(nullptr, &again); ++i) dirty += reused[i] != 0 ? 1 : 0;
    EXPECT_EQ(dirty, 0u) << "a recycled region must read as zeros";

    // A larger request cannot use it.
    PageBlock larger = {};
    ASSERT_EQ(AllocPageBlock(nullptr, &larger, 0x400000), 0);
    EXPECT_NE(larger.words[0], base);

    FreePageBlock(nullptr, &again);
    FreePageBlock(nullptr, &larger);
    EXPECT_EQ(FlushPageBlockCache(), 0);
    EXPECT_TRUE(IsReleased(base));
    EXPECT_TRUE(IsReleased(larger.words[0]));
}

// A heap that gives a region back says how far it wrote; with the writes
// below that mark, the region comes back as zeros like fresh pages.
TEST(PageBlocks, RegionsGivenBackWithAWrittenMarkReturnAsZeros)
{
    for (uintptr_t mark : {uintptr_t{0x1000}, uintptr_t{0x12345}, uintptr_t{0x1FFFFF}}) {
        FlushPageBlockCache();
        PageBlock first = {};
        ASSERT_EQ(AllocPageBlock(nullptr, &first, 0x200000), 0);
        unsigned char *bytes = static_cast<unsigned char *>(GetPageBlockAddress(nullptr, &first));
        for (uintptr_t i = 0; i < mark; ++i) bytes[i] = static_cast<unsigned char>(i | 1);
        first.words[PAGE_BLOCK_WRITTEN_WORD] = mark;
        FreePageBlock(nullptr, &first);

        PageBlock again = {};
        ASSERT_EQ(AllocPageBlock(nullptr, &again, 0x200000), 0);
        ASSERT_EQ(again.words[0], first.words[0]) << mark;
        const unsigned char *reused = static_cast<const unsigned char *>(GetPageBlockAddress(nullptr, &again));
        size_t dirty = 0;
        for (size_t i = 0; i < GetPageBlockSize(nullptr, &again); ++i) dirty += reused[i] != 0 ? 1 : 0;
        EXPECT_EQ(dirty, 0u) << mark;
        FreePageBlock(nullptr, &again);
    }
    FlushPageBlockCache();
}

TEST(PageBlocks, SmallRequestsDoNotPinLargeRegions)
{
    FlushPageBlockCache();
    PageBlock big = {};
    ASSERT_EQ(AllocPageBlock(nullptr, &big, 0x2000000), 0);
    const uintptr_t base = big.words[0];
    FreePageBlock(nullptr, &big);
    PageBlock small = {};
    ASSERT_EQ(AllocPageBlock(nullptr, &small, 0x100010), 0);
    EXPECT_NE(small.words[0], base);
    FreePageBlock(nullptr, &small);
    FlushPageBlockCache();
    EXPECT_TRUE(IsReleased(base));
}

TEST(PageBlocks, RetentionIsBoundedAndFavoursTheNewest)
{
    FlushPageBlockCache();
    // Three 48 MiB regions cannot all stay: at least one goes back to the system,
    // and the last one released is always kept.
    PageBlock blocks[3] = {};
    for (PageBlock &b : blocks) ASSERT_EQ(AllocPageBlock(nullptr, &b, 48u << 20), 0);
    for (PageBlock &b : blocks) FreePageBlock(nullptr, &b);
    int released = 0;
    for (PageBlock &b : blocks) released += IsReleased(b.words[0]) ? 1 : 0;
    EXPECT_GE(released, 1);
    EXPECT_FALSE(IsReleased(blocks[2].words[0]));
    FlushPageBlockCache();
    for (PageBlock &b : blocks) EXPECT_TRUE(IsReleased(b.words[0]));
}
