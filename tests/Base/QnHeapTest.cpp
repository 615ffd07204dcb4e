// The engine heap on its own, over a fake page allocator that records every
// request, can refuse them, counts live areas and checks that every region
// given back was written only below the mark the heap reports: classes,
// alignment, split, growth, area release, merging, resizing, the written mark
// and zero-filled blocks under random use, the fatal heap errors and the dump
// line.

#include "Base/QnHeap.h"
#include "QnLogCapture.h"
#include "QnTestGuardPage.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

struct FakePages {
    std::vector<uint32_t> requests;
    int refusals = 0;   // the next this many requests fail
    int liveAreas = 0;
    int unmarkedReleases = 0;   // regions given back without a written mark
    size_t bytesPastMark = 0;   // non-zero bytes at or after a region's mark
};

int FakeAlloc(void *param, PageBlock *block, uint32_t size)
{
    FakePages *pages = static_cast<FakePages *>(param);
    pages->requests.push_back(size);
    if (pages->refusals > 0) {
        pages->refusals -= 1;
        return -1;
    }
    void *base = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) return -1;
    block->words[0] = reinterpret_cast<uintptr_t>(base);
    block->words[1] = size;
    pages->liveAreas += 1;
    return 0;
}

void *FakeAddress(void *, PageBlock *block) { return reinterpret_cast<void *>(block->words[0]); }
uint32_t FakeSize(void *, PageBlock *block) { return static_cast<uint32_t>(block->words[1]); }

// Fresh pages are zeros, so anything non-zero past the mark is a write the
// mark missed: a recycling allocator would hand it out again uncleared.
void FakeFree(void *param, PageBlock *block)
{
    FakePages *pages = static_cast<FakePages *>(param);
    pages->liveAreas -= 1;
    const uint8_t *base = reinterpret_cast<const uint8_t *>(block->words[0]);
    const size_t size = block->words[1];
    const size_t mark = block->words[PAGE_BLOCK_WRITTEN_WORD];
    if (mark == 0 || mark > size) pages->unmarkedReleases += 1;
    for (size_t i = mark; i < size; ++i) pages->bytesPastMark += base[i] != 0 ? 1 : 0;
    VirtualFree(reinterpret_cast<void *>(block->words[0]), 0, MEM_RELEASE);
}

constexpr uint32_t GROW_UNIT = 0x400000;

// Where a 16-aligned user pointer lands in its block, and what a block of
// user size u (a multiple of 16) occupies when it is split off.
constexpr uint32_t USER_OFFSET_16 = (HEAP_USER_MIN_OFFSET + 15) & ~15u;
constexpr uint32_t BLOCK_OVERHEAD_16 = USER_OFFSET_16 + HEAP_GUARD_SIZE;
constexpr uint32_t SPLIT_THRESHOLD_16 = (HEAP_MIN_SPLIT + 15) & ~15u;

class HeapTest : public testing::Test {
protected:
    void SetUp() override
    {
        CreateTlsfHeap(&heap, 0, 1, GROW_UNIT, &pages, FakeAlloc, FakeAddress, FakeSize, FakeFree);
    }
    void TearDown() override
    {
        ReleaseTlsfHeap(&heap);
        EXPECT_EQ(pages.liveAreas, 0);
        EXPECT_EQ(pages.unmarkedReleases, 0);
        EXPECT_EQ(pages.bytesPastMark, 0u);
    }
    void *Alloc(size_t size, uint32_t alignment = 0) { return HeapAllocate(&heap, size, alignment, 0, __FILE__, __LINE__); }
    static MemTag *TagOf(void *p) { return GetAllocMemTag(p, 0); }

    FakePages pages;
    TlsfHeap heap;
    QnTest::LogCapture log;
};

TEST(HeapClass, MsbAndSecondLevelIndex)
{
    struct Case {
        uint32_t size;
        int msb, sli;
    } cases[] = {
        {16, 4, 0}, {17, 4, 2}, {32, 5, 0}, {63, 5, 31}, {144, 7, 4}, {0x10000, 16, 0},
        {0x17FFF, 16, 15}, {0x80000000u, 31, 0}, {0xFFFFFFFFu, 31, 31},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HeapSizeMsb(c.size), c.msb) << c.size;
        EXPECT_EQ(HeapSizeSli(c.size), c.sli) << c.size;
    }
}

TEST_F(HeapTest, FreshHeapPassesTheCheckAndRefusesZeroBytes)
{
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    EXPECT_EQ(Alloc(0), nullptr);
    EXPECT_TRUE(pages.requests.empty());
}

TEST_F(HeapTest, UserAddressesHonourTheAlignment)
{
    std::vector<void *> blocks;
    for (uint32_t alignment : {0u, 8u, 16u, 32u, 64u, 4096u}) {
        for (size_t size : {1u, 100u, 5000u}) {
            void *p = Alloc(size, alignment);
            ASSERT_NE(p, nullptr);
            const uintptr_t want = alignment < 16 ? 16 : alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % want, 0u) << alignment;
            MemTag *tag = TagOf(p);
            EXPECT_GE(static_cast<uint8_t *>(p) - reinterpret_cast<uint8_t *>(tag), HEAP_USER_MIN_OFFSET);
            // A block that made the heap grow records its rounded size.
            EXPECT_GE(tag->userSize, size);
            EXPECT_LT(tag->userSize - size, want);
            std::memset(p, 0x5C, size);
            blocks.push_back(p);
        }
    }
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    for (void *p : blocks) FreeMemory(p, 0);
}

// A hole of exactly the right size between two used blocks: the request
// leaves either the split threshold or 16 bytes less behind.
TEST_F(HeapTest, SplitsOnlyWhenTheLeftoverReachesTheThreshold)
{
    constexpr uint32_t u = 96;
    for (uint32_t leftover : {SPLIT_THRESHOLD_16, SPLIT_THRESHOLD_16 - 16}) {
        const uint32_t holeSize = u + BLOCK_OVERHEAD_16 + leftover;
        void *left = Alloc(32);
        void *hole = Alloc(holeSize - BLOCK_OVERHEAD_16);
        void *right = Alloc(32);
        ASSERT_EQ(TagOf(hole)->Size, holeSize);
        FreeMemory(hole, 0);
        const int freeBefore = heap.FreeTagNum;

        void *p = Alloc(u);
        EXPECT_EQ(p, hole);
        if (leftover >= HEAP_MIN_SPLIT) {
            EXPECT_EQ(TagOf(p)->Size, u + BLOCK_OVERHEAD_16);
            EXPECT_EQ(heap.FreeTagNum, freeBefore);
        } else {
            EXPECT_EQ(TagOf(p)->Size, holeSize);
            EXPECT_EQ(heap.FreeTagNum, freeBefore - 1);
        }
        EXPECT_EQ(HeapErrorCheck(&heap), 0);
        for (void *q : {left, p, right}) FreeMemory(q, 0);
    }
}

TEST_F(HeapTest, FirstAllocationGrowsByNeedPlusUnitAndRefusalsHalveTheUnit)
{
    const uint32_t u = 112;   // 100 rounded up to 16
    const auto request = [](uint32_t unit) { return (u + 0x100000 + unit + 31) & ~15u; };

    pages.refusals = 100;
    EXPECT_EQ(Alloc(100), nullptr);
    EXPECT_EQ(pages.requests, (std::vector<uint32_t>{request(GROW_UNIT), request(GROW_UNIT / 2), request(GROW_UNIT / 4)}));
    EXPECT_EQ(log.count(L"ヒープ用メモリの確保に失敗しました"), 3);

    pages.requests.clear();
    pages.refusals = 2;
    void *p = Alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pages.requests.back(), request(GROW_UNIT / 4));
    EXPECT_EQ(TagOf(p)->userSize, u);   // a block that made the heap grow records the rounded size
    FreeMemory(p, 0);
}

TEST_F(HeapTest, NoGrowthWhenAutoGrowIsOff)
{
    TlsfHeap fixed;
    CreateTlsfHeap(&fixed, 0, 0, GROW_UNIT, &pages, FakeAlloc, FakeAddress, FakeSize, FakeFree);
    EXPECT_EQ(HeapAllocate(&fixed, 100, 0, 0, "x", 1), nullptr);
    EXPECT_EQ(AttachHeapMemory(&fixed, 0x1000), -1);
    EXPECT_TRUE(pages.requests.empty());
    ReleaseTlsfHeap(&fixed);
}

TEST_F(HeapTest, RequestsNearFourGigabytesFailInsteadOfWrapping)
{
    for (size_t size : {size_t{0xFFFFFFFFu}, size_t{0xFFFFFFF8u}, size_t{0xFFFFFF00u}, size_t{0xFFFF0000u}, SIZE_MAX,
                        SIZE_MAX - 100})
        EXPECT_EQ(Alloc(size), nullptr) << size;
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
}

TEST_F(HeapTest, FreeingTheLastBlockReleasesTheArea)
{
    void *a = Alloc(1000);
    void *b = Alloc(2000);
    EXPECT_EQ(pages.liveAreas, 1);
    FreeMemory(a, 0);
    EXPECT_EQ(pages.liveAreas, 1);
    FreeMemory(b, 0);
    EXPECT_EQ(pages.liveAreas, 0);
    EXPECT_EQ(heap.areaList, nullptr);
    EXPECT_EQ(heap.FreeTagNum, 0);
    EXPECT_EQ(GetHeapTotalSize(&heap), 0u);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);

    void *c = Alloc(10);
    EXPECT_EQ(pages.liveAreas, 1);
    FreeMemory(c, 0);
}

TEST_F(HeapTest, FreeingBetweenTwoFreeNeighboursMergesAllThree)
{
    void *a = Alloc(500);
    void *b = Alloc(500);
    void *c = Alloc(500);
    void *d = Alloc(500);
    FreeMemory(a, 0);
    FreeMemory(c, 0);
    const int before = heap.FreeTagNum;
    MemTag *first = TagOf(b)->Prev;
    const uint32_t merged = first->Size + TagOf(b)->Size + TagOf(b)->Next->Size;
    FreeMemory(b, 0);
    EXPECT_EQ(heap.FreeTagNum, before - 1);
    EXPECT_EQ(first->Size, merged);
    EXPECT_EQ(first->Next, TagOf(d));
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(d, 0);
}

TEST_F(HeapTest, ResizeKeepsOrMovesTheBlock)
{
    void *a = Alloc(100);
    void *b = Alloc(100);
    void *c = Alloc(100);
    std::memset(a, 0x11, 100);

    // Same size: same pointer, fresh identity.
    const uint16_t oldId = TagOf(a)->id;
    EXPECT_EQ(ReallocMemory(a, 0, 100, 0, "renamed.cpp", 70000), a);
    EXPECT_NE(TagOf(a)->id, oldId);
    EXPECT_STREQ(TagOf(a)->fileName, "renamed.cpp");

    // Size 0: null, and the block stays.
    EXPECT_EQ(ReallocMemory(a, 0, 0, 0, "x", 1), nullptr);
    EXPECT_EQ(GetAllocSize(a, 0), 100u);

    // Growing into the freed successor keeps the pointer and the contents.
    FreeMemory(b, 0);
    EXPECT_EQ(ReallocMemory(a, 0, 250, 0, "x", 1), a);
    EXPECT_EQ(GetAllocSize(a, 0), 250u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t *>(a)[i], 0x11);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);

    // No room: the whole old capacity moves to a new block.
    MemTag *tag = TagOf(a);
    const uint32_t room = static_cast<uint32_t>(reinterpret_cast<uint8_t *>(tag) + tag->Size - HEAP_GUARD_SIZE -
                                                static_cast<uint8_t *>(a));
    for (uint32_t i = 0; i < room; ++i) static_cast<uint8_t *>(a)[i] = static_cast<uint8_t>(i * 7);
    void *moved = ReallocMemory(a, 0, 5000, 0, "x", 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (uint32_t i = 0; i < room; ++i) ASSERT_EQ(static_cast<uint8_t *>(moved)[i], static_cast<uint8_t>(i * 7)) << i;
    EXPECT_EQ(HeapErrorCheck(&heap), 0);

    // Shrinking stays in place and gives the rest back.
    const int freeBefore = heap.FreeTagNum;
    EXPECT_EQ(ReallocMemory(moved, 0, 16, 0, "x", 1), moved);
    EXPECT_EQ(TagOf(moved)->Size, 16 + BLOCK_OVERHEAD_16);
    EXPECT_GE(heap.FreeTagNum, freeBefore);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);

    FreeMemory(moved, 0);
    FreeMemory(c, 0);
}

// Blocks filled to their last byte, resized in place and by moving, freed in
// random order over several areas, and zero-filled blocks among them that
// must read as zeros wherever they land: every area given back (by the last free
// or by the heap's release at the end) was written only below its mark, and
// the mark stays well short of an area that was barely used.
TEST_F(HeapTest, WrittenMarkCoversEveryBlockEverHandedOut)
{
    uint64_t seed = 0x3A7C;
    std::vector<std::pair<uint8_t *, size_t>> live;
    auto fill = [](uint8_t *p, size_t n) { std::memset(p, 0xFF, n); };
    for (int step = 0; step < 3000; ++step) {
        const uint64_t draw = QnTest::SplitMix(seed);
        const size_t size = draw % 4 == 0 ? 1 + draw % 300000 : 1 + draw % 3000;
        const uint32_t alignment = (draw >> 40) % 3 == 0 ? 256 : 0;
        if (live.empty() || draw % 5 < 2) {
            // Every other allocation asks for zeros: it may land on bytes an
            // earlier block filled, or on bytes the area never held.
            const bool zeroed = (draw >> 33) % 2 == 0;
            uint8_t *p = static_cast<uint8_t *>(zeroed ? HeapAllocateZeroed(&heap, size, alignment, "z", 1)
                                                       : Alloc(size, alignment));
            ASSERT_NE(p, nullptr);
            if (zeroed) {
                size_t dirty = 0;
                for (size_t i = 0; i < size; ++i) dirty += p[i] != 0 ? 1 : 0;
                ASSERT_EQ(dirty, 0u) << "step " << step << ", size " << size;
            }
            fill(p, size);
            live.emplace_back(p, size);
        } else {
            const size_t at = static_cast<size_t>(draw >> 20) % live.size();
            if (draw % 5 == 2) {
                uint8_t *p = static_cast<uint8_t *>(ReallocMemory(live[at].first, 0, size, alignment, "x", 1));
                ASSERT_NE(p, nullptr);
                fill(p, size);
                live[at] = {p, size};
            } else {
                FreeMemory(live[at].first, 0);
                live[at] = live.back();
                live.pop_back();
            }
        }
    }
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    for (size_t i = 0; i < live.size() / 2; ++i) FreeMemory(live[i].first, 0);
    // The rest go with the heap in TearDown, areas and all.

    // A lone small block in a fresh area leaves most of it unwritten.
    TlsfHeap other;
    FakePages otherPages;
    CreateTlsfHeap(&other, 0, 1, GROW_UNIT, &otherPages, FakeAlloc, FakeAddress, FakeSize, FakeFree);
    void *p = HeapAllocate(&other, 1000, 0, 0, __FILE__, __LINE__);
    fill(static_cast<uint8_t *>(p), 1000);
    EXPECT_LT(other.areaList->writtenBytes, 4096u);
    FreeMemory(p, 0);
    EXPECT_EQ(otherPages.liveAreas, 0);
    EXPECT_EQ(otherPages.unmarkedReleases, 0);
    EXPECT_EQ(otherPages.bytesPastMark, 0u);
    ReleaseTlsfHeap(&other);
}

TEST_F(HeapTest, ResizeToAWiderAlignmentMovesAMisalignedBlock)
{
    void *a = Alloc(100);
    void *b = Alloc(100);
    void *p = a;
    if (reinterpret_cast<uintptr_t>(p) % 4096 == 0) p = b;   // want a block that is not 4096-aligned
    std::memset(p, 0x3C, 100);
    void *q = ReallocMemory(p, 0, 200, 4096, "x", 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 4096, 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t *>(q)[i], 0x3C);
    FreeMemory(q, 0);
    FreeMemory(p == a ? b : a, 0);
}

// Fatal heap errors: the message, the dump line where the block is known,
// then the stop.
class HeapFatalTest : public HeapTest {
protected:
    template <typename F> std::wstring StopMessage(F &&action)
    {
        QnTest::FatalStopCatcher catcher;
        log.clear();
        try {
            action();
        } catch (const QnTest::FatalStopped &) {
            return log.entries().empty() ? std::wstring() : log.entries().front();
        }
        ADD_FAILURE() << "no fatal stop";
        return {};
    }
    bool DumpLineFollows() const { return log.entries().size() >= 2 && log.entries()[1].rfind(L"\tsize:", 0) == 0; }
};

TEST_F(HeapFatalTest, OverrunIsReportedByFreeResizeAndCheck)
{
    void *keep = Alloc(64);
    uint8_t *p = static_cast<uint8_t *>(Alloc(40));
    MemTag *tag = TagOf(p);
    uint8_t *endGuard = reinterpret_cast<uint8_t *>(tag) + tag->Size - HEAP_GUARD_SIZE;
    const uint32_t slack = static_cast<uint32_t>(endGuard - p);
    p[slack] = 0;   // one byte past everything the block offers

    struct Case {
        const wchar_t *message;
        void (*action)(void *);
    } cases[] = {
        {L"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\n",
         [](void *q) { FreeMemory(q, 0); }},
        {L"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\n",
         [](void *q) { ReallocMemory(q, 0, 41, 0, "x", 1); }},
        {L"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\n",
         [](void *q) { HeapErrorCheck(GetAllocMemTag(q, 0)->heap); }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StopMessage([&] { c.action(p); }), c.message);
        EXPECT_TRUE(DumpLineFollows());
    }
    // A resize to the same size does not look at the guards.
    EXPECT_EQ(ReallocMemory(p, 0, 40, 0, "x", 1), p);

    p[slack] = HEAP_GUARD_BYTE;
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(p, 0);
    FreeMemory(keep, 0);
}

TEST_F(HeapFatalTest, FreedOrForeignPointersAreFatal)
{
    void *keep = Alloc(64);
    void *p = Alloc(64);
    void *after = Alloc(64);
    FreeMemory(p, 0);

    EXPECT_EQ(StopMessage([&] { FreeMemory(p, 0); }),
              L"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました\n");
    EXPECT_TRUE(DumpLineFollows());
    EXPECT_EQ(StopMessage([&] { ReallocMemory(p, 0, 64, 0, "x", 1); }),
              L"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました\n");
    EXPECT_EQ(StopMessage([&] { GetAllocSize(p, 0); }),
              L"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました\n");
    EXPECT_EQ(StopMessage([&] { GetAllocMemoryAddress(p, 0); }),
              L"GetAllocMemoryAddress Error : 解放済みのメモリに対してメモリアドレスの取得を行おうとしました\n");
    EXPECT_EQ(HeapErrorCheck(&heap), 0);

    alignas(16) uint8_t foreign[256] = {};
    uint32_t back = 128;
    std::memcpy(foreign + 124, &back, 4);
    EXPECT_EQ(StopMessage([&] { FreeMemory(foreign + 128, 0); }),
              L"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています\n");
    EXPECT_FALSE(DumpLineFollows());
    EXPECT_EQ(StopMessage([&] { ReallocMemory(foreign + 128, 0, 8, 0, "x", 1); }),
              L"ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されてい"
              L"ます\n");

    FreeMemory(keep, 0);
    FreeMemory(after, 0);
}

TEST_F(HeapFatalTest, CheckFindsBrokenCounters)
{
    void *p = Alloc(64);
    heap.UseTagNum += 1;
    EXPECT_EQ(StopMessage([&] { HeapErrorCheck(&heap); }),
              L"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:1  Heap->UseTagNum:2\n");
    heap.UseTagNum -= 1;
    heap.TotalFreeSize += 16;
    EXPECT_NE(StopMessage([&] { HeapErrorCheck(&heap); }).find(L"総メモリサイズが一致しません"), std::wstring::npos);
    heap.TotalFreeSize -= 16;
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    FreeMemory(p, 0);
}

// The tag keeps the last 17 characters of the text passed in each call, even
// when the caller reuses one buffer, and reads nothing past a short name.
TEST_F(HeapTest, TagNamesComeFromTheTextOfEachCall)
{
    char buffer[64];
    const struct {
        const char *passed;
        const char *kept;
    } cases[] = {{"second_name.cpp", "second_name.cpp"},
                 {"x.cpp", "x.cpp"},
                 {"C:/tree/Source/Library/Main/QnSomethingLong.cpp", "SomethingLong.cpp"},
                 {"0123456789abcdefg", "0123456789abcdefg"},
                 {"0123456789abcdefgh", "123456789abcdefgh"}};
    std::vector<void *> blocks;
    for (const auto &c : cases) {
        std::strcpy(buffer, c.passed);
        blocks.push_back(HeapAllocate(&heap, 24, 0, 0, buffer, 1));
        EXPECT_STREQ(GetAllocMemTag(blocks.back(), 0)->fileName, c.kept) << c.passed;
    }
    QnTest::TextBeforeGuardPage guarded;
    blocks.push_back(HeapAllocate(&heap, 24, 0, 0, guarded.Put("second_name.cpp"), 2));
    blocks.push_back(HeapAllocate(&heap, 24, 0, 0, guarded.Put("x.cpp"), 3));
    EXPECT_STREQ(GetAllocMemTag(blocks.back(), 0)->fileName, "x.cpp");
    // A resize to the same size stamps the name again.
    std::strcpy(buffer, "renamed.cpp");
    EXPECT_EQ(ReallocMemory(blocks.front(), 0, 24, 0, buffer, 4), blocks.front());
    EXPECT_STREQ(GetAllocMemTag(blocks.front(), 0)->fileName, "renamed.cpp");
    for (void *block : blocks) FreeMemory(block, 0);
}

TEST_F(HeapTest, DumpLineShowsTheBlock)
{
    const char *longName = "C:/work/source/tree/Source/Library/Main/QnSomethingLong.cpp";
    void *primer = Alloc(16);   // takes the growth, so the next blocks keep their own user sizes
    uint8_t *p = static_cast<uint8_t *>(HeapAllocate(&heap, 5, 0, 0, longName, 70000));
    for (int i = 0; i < 5; ++i) p[i] = static_cast<uint8_t>(0xA0 + i);
    uint8_t *q = static_cast<uint8_t *>(HeapAllocate(&heap, 40, 0, 0, nullptr, -5));
    for (int i = 0; i < 40; ++i) q[i] = static_cast<uint8_t>(i);
    log.clear();
    DumpHeapTags(&heap);
    ASSERT_EQ(log.entries().size(), 3u);

    const std::wstring first = log.entries()[1];
    const std::string name(longName + std::strlen(longName) - 17);
    EXPECT_EQ(first.rfind(L"\tsize:", 0), 0u);
    EXPECT_NE(first.find(L"user size:         5(     0.005kb)"), std::wstring::npos) << first.c_str();
    EXPECT_NE(first.find(L"file:" + std::wstring(name.begin(), name.end()) + std::wstring(26 - 17, L' ') + L"  line:70000 "),
              std::wstring::npos)
        << first.c_str();
    EXPECT_EQ(first.substr(first.size() - 24), L"  data:[a0 a1 a2 a3 a4]\n");

    const std::wstring second = log.entries()[2];
    EXPECT_NE(second.find(L"file:NoName "), std::wstring::npos);
    EXPECT_NE(second.find(L"line:0      "), std::wstring::npos);
    EXPECT_EQ(second.substr(second.size() - 57), L"  data:[00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f]\n");

    for (void *block : {primer, static_cast<void *>(p), static_cast<void *>(q)}) FreeMemory(block, 0);
}

} // namespace
