// The tracked allocator: heap choice, statistics, the debug switches, the
// allocation dump and hex dump, shutdown and restart, fatal misuse, heap
// damage while the library runs (in child processes, since it ends them), the
// first allocation made by many threads at once in fresh processes, and a
// long randomised run against a shadow model.

#include "Base/QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "QnTestProcess.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

std::wstring Widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

std::wstring LastChars(const char *path, size_t count)
{
    const size_t length = std::strlen(path);
    return Widen(length > count ? path + length - count : path);
}

TEST(TrackedAlloc, ZeroBytesFailsWithTheDump)
{
    QnTest::LogCapture log;
    EXPECT_EQ(QN_ALLOC(0), nullptr);
    EXPECT_EQ(log.count(L"Alloc memory dump\n"), 1);
    EXPECT_EQ(GetAllocationCount(), 0);
}

TEST(TrackedAlloc, SizeChoosesTheHeapAndTotalsReturnToZero)
{
    void *small = QN_ALLOC(0x10000);
    void *large = QN_ALLOC(0x10001);
    void *zeroed = QN_ALLOC_ZEROED(3000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(GetAllocMemTag(small, 0)->heap, &MemoryState.smallHeap);
    EXPECT_EQ(GetAllocMemTag(large, 0)->heap, &MemoryState.largeHeap);
    EXPECT_EQ(GetAllocationCount(), 3);
    // The large block made its heap grow, so it records its size rounded up to 16.
    EXPECT_EQ(GetAllocatedTotal(), 0x10000 + 0x10010 + 3000);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(static_cast<uint8_t *>(zeroed)[i], 0) << i;

    // Resizing keeps a block on its own heap.
    large = QN_REALLOC(large, 100);
    EXPECT_EQ(GetAllocMemTag(large, 0)->heap, &MemoryState.largeHeap);
    EXPECT_EQ(GetAllocatedTotal(), 0x10000 + 100 + 3000);

    for (void *p : {small, large, zeroed}) QN_FREE(p);
    QN_FREE(nullptr);
    EXPECT_EQ(GetAllocationCount(), 0);
    EXPECT_EQ(GetAllocatedTotal(), 0);
    QnTest::LogCapture log;
    DumpAllocations();
    EXPECT_EQ(log.count(L"\tsize:"), 0);
    EXPECT_TRUE(log.contains(L"\tTotal size:0(0.000kb)  Alloc num:0\n"));
}

TEST(TrackedAlloc, AlignedRequestsAndResizeCornerCases)
{
    for (size_t alignment : {0u, 8u, 16u, 32u, 64u, 4096u}) {
        void *p = TrackedAllocAligned(300, alignment, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (alignment < 16 ? 16 : alignment), 0u) << alignment;
        QN_FREE(p);
    }

    void *p = QN_REALLOC(nullptr, 48);   // null resizes as an allocation
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetAllocationCount(), 1);
    std::memset(p, 0x77, 48);
    {
        QnTest::LogCapture log;
        EXPECT_EQ(QN_REALLOC(p, 0), nullptr);
        EXPECT_EQ(log.count(L"Alloc memory dump\n"), 1);
    }
    EXPECT_EQ(GetAllocSize(p, 0), 48u);
    EXPECT_EQ(static_cast<uint8_t *>(p)[47], 0x77);
    EXPECT_EQ(GetAllocatedTotal(), 48);
    QN_FREE(p);
}

TEST(TrackedAlloc, WatchSizeLogsOnlyMatchingCalls)
{
    QnTest::LogCapture log;
    SetAllocationWatchSize(100);
    void *a = QN_ALLOC(100);
    void *b = QN_ALLOC(50);
    b = QN_REALLOC(b, 100);
    a = QN_REALLOC(a, 60);
    QN_FREE(b);
    QN_FREE(a);
    EXPECT_EQ(SetAllocationWatchSize(-1), 100);
    EXPECT_EQ(log.count(L"mem alloc  "), 1);
    EXPECT_EQ(log.count(L"mem realloc  "), 1);
    EXPECT_EQ(log.count(L"mem free  "), 1);
    // Each call log is followed on the same line by the block's dump line.
    EXPECT_EQ(log.count(L"\tsize:"), 3);

    log.clear();
    void *c = QN_ALLOC(7);
    c = QN_REALLOC(c, 9);
    QN_FREE(c);
    EXPECT_EQ(SetAllocationWatchSize(0), -1);
    EXPECT_EQ(log.count(L"mem "), 3);
}

TEST(TrackedAlloc, TotalsSwitchLogsAfterEveryCall)
{
    QnTest::LogCapture log;
    SetLogAllocationTotals(1);
    void *p = QN_ALLOC(2048);
    QN_FREE(p);
    SetLogAllocationTotals(0);
    EXPECT_EQ(log.entries(), (std::vector<std::wstring>{L"\tTotal size:2048(2.000kb)  Alloc num:1\n",
                                                         L"\tTotal size:0(0.000kb)  Alloc num:0\n"}));
}

TEST(TrackedAlloc, HexDumpWritesFullRowsThenTheRest)
{
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>('A' + i);
    QnTest::LogCapture log;
    LogHexDump(bytes, 20);
    ASSERT_EQ(log.entries().size(), 3u);
    wchar_t address[16];
    swprintf(address, 16, L"%08x", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(bytes)));
    EXPECT_EQ(log.entries()[0], L"\n");
    EXPECT_EQ(log.entries()[1], std::wstring(address) +
                                    L" : 41 42 43 44  45 46 47 48  49 4a 4b 4c  4d 4e 4f 50 : ABCD EFGH IJKL MNOP\n\n");
    swprintf(address, 16, L"%08x", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(bytes + 16)));
    EXPECT_EQ(log.entries()[2], std::wstring(address) + L" : 51 52 53 54 : QRST\n");
}

TEST(TrackedAlloc, LeakIsListedInTheDump)
{
    UpdateMemoryClock();
    const int line = __LINE__ + 1;
    uint8_t *leak = static_cast<uint8_t *>(QN_ALLOC(32));
    for (int i = 0; i < 32; ++i) leak[i] = static_cast<uint8_t>(i + 1);
    const int id = GetAllocMemTag(leak, 0)->id;
    const int stamp = GetAllocMemTag(leak, 0)->time;

    QnTest::LogCapture log;
    DumpAllocations();
    QN_FREE(leak);

    const std::vector<std::wstring> &entries = log.entries();
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[0], L"\n");
    EXPECT_EQ(entries[1], L"Alloc memory dump\n");
    const std::wstring dump = entries[2];
    EXPECT_NE(dump.find(L"user size:        32(     0.031kb)"), std::wstring::npos) << dump.c_str();
    EXPECT_NE(dump.find(L"file:" + LastChars(__FILE__, 17) + L" "), std::wstring::npos) << dump.c_str();
    EXPECT_NE(dump.find(L"line:" + std::to_wstring(line) + L" "), std::wstring::npos) << dump.c_str();
    EXPECT_NE(dump.find(L"ID:" + std::to_wstring(id) + L" "), std::wstring::npos) << dump.c_str();
    wchar_t time[16];
    swprintf(time, 16, L"time:%05d", stamp);
    EXPECT_NE(dump.find(time), std::wstring::npos) << dump.c_str();
    EXPECT_NE(dump.find(L"data:[01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10]\n"), std::wstring::npos);
    EXPECT_EQ(entries[3], L"\tTotal size:32(0.031kb)  Alloc num:1\n");
    EXPECT_EQ(entries.back(), L"\n");
}

TEST(TrackedAlloc, RestartsAfterShutdown)
{
    ASSERT_EQ(GetAllocationCount(), 0);
    void *p = QN_ALLOC(10);
    QN_FREE(p);
    EXPECT_EQ(ShutdownMemorySystem(), 0);
    EXPECT_EQ(MemoryState.initialised, 0);
    EXPECT_EQ(ShutdownMemorySystem(), 0);
    CheckAllHeaps();
    p = QN_ALLOC(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemoryState.initialised, 1);
    EXPECT_EQ(CheckAllHeaps(), 0);
    QN_FREE(p);
}

TEST(TrackedAlloc, MisuseIsFatal)
{
    QnTest::FatalStopCatcher catcher;
    QnTest::LogCapture log;
    void *keep = QN_ALLOC(64);
    uint8_t *p = static_cast<uint8_t *>(QN_ALLOC(64));
    void *after = QN_ALLOC(64);
    QN_FREE(p);
    const int count = GetAllocationCount();
    EXPECT_THROW(QN_FREE(p), QnTest::FatalStopped);
    EXPECT_TRUE(log.contains(L"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました\n"));
    EXPECT_EQ(GetAllocationCount(), count);

    // With the check on every call, an overrun is found by the next call of any kind.
    uint8_t *q = static_cast<uint8_t *>(QN_ALLOC(48));
    q[48] = 0;   // the first byte of a 48-byte block's end guard
    SetHeapCheckEveryCall(1);
    log.clear();
    EXPECT_THROW(QN_ALLOC(8), QnTest::FatalStopped);
    SetHeapCheckEveryCall(0);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries()[0].rfind(L"HeapErrorCheck Error : デバッグ領域の破壊を確認しました", 0), 0u);
    q[48] = HEAP_GUARD_BYTE;
    EXPECT_EQ(GetAllocationCount(), count + 2);   // the checked allocation had already succeeded

    // Clean up: the allocation that the check interrupted is the newest used block.
    for (MemTag *tag = MemoryState.smallHeap.usedList; tag != nullptr; tag = tag->listNext)
        if (tag->userSize == 8) {
            QN_FREE(tag->UserAddress);
            break;
        }
    for (void *r : {keep, after, static_cast<void *>(q)}) QN_FREE(r);
    EXPECT_EQ(CheckAllHeaps(), 0);
}

// 10^5 random allocations, resizes and frees over both heaps, each block
// filled with its own byte; contents, statistics and both heaps are checked.
TEST(TrackedAlloc, RandomisedRunMatchesTheShadowModel)
{
    struct Slot {
        uint8_t *block = nullptr;
        size_t size = 0;
        uint8_t fill = 0;
        uint32_t recorded = 0;   // the user size the heap keeps, which counts in the totals
    };
    std::vector<Slot> slots(600);
    std::mt19937 random(0xA110C);
    const auto pickSize = [&]() -> size_t {
        const unsigned roll = random() % 100;
        if (roll < 75) return 1 + random() % 2000;
        if (roll < 95) return 2000 + random() % 70000;
        return 60000 + random() % 400000;
    };
    const auto verify = [](const Slot &s, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (s.block[i] != s.fill) return false;
        return true;
    };
    long long total = 0;
    int live = 0;
    for (int op = 1; op <= 100000; ++op) {
        Slot &s = slots[random() % slots.size()];
        if (s.block == nullptr) {
            static const size_t ALIGNMENTS[] = {0, 0, 0, 16, 64, 256};
            const size_t alignment = ALIGNMENTS[random() % 6];
            s.size = pickSize();
            s.block = static_cast<uint8_t *>(TrackedAllocAligned(s.size, alignment, __FILE__, __LINE__));
            ASSERT_NE(s.block, nullptr);
            if (alignment != 0) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(s.block) % alignment, 0u);
            }
            s.fill = static_cast<uint8_t>(random());
            std::memset(s.block, s.fill, s.size);
            s.recorded = GetAllocSize(s.block, 0);
            ASSERT_GE(s.recorded, s.size);
            total += s.recorded;
            live += 1;
        } else if (random() % 2 == 0) {
            const size_t newSize = pickSize();
            uint8_t *resized = static_cast<uint8_t *>(QN_REALLOC(s.block, newSize));
            ASSERT_NE(resized, nullptr);
            s.block = resized;
            ASSERT_TRUE(verify(s, newSize < s.size ? newSize : s.size)) << "op " << op;
            total -= s.recorded;
            s.recorded = GetAllocSize(s.block, 0);
            total += s.recorded;
            s.size = newSize;
            s.fill = static_cast<uint8_t>(random());
            std::memset(s.block, s.fill, s.size);
        } else {
            ASSERT_TRUE(verify(s, s.size)) << "op " << op;
            QN_FREE(s.block);
            total -= s.recorded;
            live -= 1;
            s = Slot();
        }
        if (op % 1000 == 0) {
            ASSERT_EQ(HeapErrorCheck(&MemoryState.smallHeap), 0);
            ASSERT_EQ(HeapErrorCheck(&MemoryState.largeHeap), 0);
            ASSERT_EQ(GetAllocationCount(), live);
            ASSERT_EQ(GetAllocatedTotal(), total);
        }
    }
    for (Slot &s : slots) {
        if (s.block == nullptr) continue;
        ASSERT_TRUE(verify(s, s.size));
        QN_FREE(s.block);
    }
    EXPECT_EQ(GetAllocationCount(), 0);
    EXPECT_EQ(GetAllocatedTotal(), 0);
    EXPECT_EQ(CheckAllHeaps(), 0);
    // Every area went back as it emptied.
    EXPECT_EQ(MemoryState.smallHeap.areaList, nullptr);
    EXPECT_EQ(MemoryState.largeHeap.areaList, nullptr);
}

// ---- Heap damage while the library runs -----------------------------------------
// A child starts the library, damages a block and checks both heaps. The stop
// must end the process with -1 right after the message and its dump line:
// the library's end would write more lines, and its leak report would walk
// the damaged used list (here pointing at an unmapped address).

int DamageHeapWhileRunning(const std::wstring &argument)
{
    const size_t space = argument.find(L' ');
    const std::wstring kind = argument.substr(0, space);
    SetLogFolderWide(argument.substr(space + 1).c_str());
    SetLogFileNameWide(L"Log.txt");
    SetSkipWindow(1);
    SetSkipSound(1);
    if (InitLibraryLocked() != 0) return 2;
    void *keep = QN_ALLOC(64);
    uint8_t *p = static_cast<uint8_t *>(QN_ALLOC(40));
    MemTag *tag = GetAllocMemTag(p, 0);
    if (kind == L"guard") {
        p[reinterpret_cast<uint8_t *>(tag) + tag->Size - HEAP_GUARD_SIZE - p] = 0;
    } else {
        tag->Prev = tag;   // no longer its physical predecessor
        tag->listNext = reinterpret_cast<MemTag *>(static_cast<uintptr_t>(0x10));
    }
    CheckAllHeaps();
    QN_FREE(keep);
    return 3;   // the check did not stop the program
}

QnTest::FreshChild damageChild(L"heap-damage", DamageHeapWhileRunning);

TEST(TrackedAllocFatal, HeapDamageWhileTheLibraryRunsEndsTheProcessAtOnce)
{
    const struct {
        const wchar_t *kind;
        const wchar_t *message;
    } cases[] = {
        {L"guard", L"HeapErrorCheck Error : デバッグ領域の破壊を確認しました"},
        {L"link", L"HeapErrorCheck Error : メモリタグの連結情報が不正です"},
    };
    for (const auto &c : cases) {
        const QnTest::TemporaryFolder folder;
        const DWORD code = QnTest::RunFreshChild(L"heap-damage", std::wstring(c.kind) + L" " + folder.path(), QnTest::HANG_BOUND_MS);
        EXPECT_EQ(code, 0xFFFFFFFFu) << c.kind;
        const std::wstring text = QnTest::ReadLogFileText(folder.file(L"Log.txt"));
        const size_t at = text.find(c.message);
        ASSERT_NE(at, std::wstring::npos) << c.kind;
        EXPECT_EQ(text.find(c.message, at + 1), std::wstring::npos) << c.kind << ": the message is written once";
        const std::wstring after = text.substr(at);
        EXPECT_NE(after.find(L"\tsize:"), std::wstring::npos) << c.kind << ": the block's dump line follows";
        for (const wchar_t *ending : {L"Alloc memory dump", L"ＣＯＭを終了"})
            EXPECT_EQ(after.find(ending), std::wstring::npos) << c.kind << ": nothing of the end runs";
    }
}

// ---- The first allocation from many threads ---------------------------------------
// 32 threads of a fresh process make their first tracked allocation together:
// the memory system must start exactly once. Each thread then allocates,
// fills and frees a few blocks; the child fails on any mismatch, and a hang
// is a child that does not end.

int FirstAllocationsTogether(const std::wstring &)
{
    volatile LONG failures = 0;
    QnTest::RunTogether(32, [&](int index) {
        for (int round = 0; round < 8; ++round) {
            const size_t size = 16 + static_cast<size_t>(index) * 97 + static_cast<size_t>(round) * 4096;
            uint8_t *block = static_cast<uint8_t *>(TrackedAllocAligned(size, 64, QN_SOURCE_TAIL, __LINE__));
            if (block == nullptr || reinterpret_cast<uintptr_t>(block) % 64 != 0) {
                InterlockedIncrement(&failures);
                continue;
            }
            std::memset(block, index, size);
            for (size_t i = 0; i < size; ++i)
                if (block[i] != static_cast<uint8_t>(index)) {
                    InterlockedIncrement(&failures);
                    break;
                }
            QN_FREE(block);
        }
    });
    if (failures != 0) return 4;
    if (GetAllocationCount() != 0 || GetAllocatedTotal() != 0) return 5;
    return CheckAllHeaps() == 0 ? 0 : 6;
}

QnTest::FreshChild firstAllocationsChild(L"first-allocations", FirstAllocationsTogether);

TEST(TrackedAllocThreads, FirstAllocationsFromManyThreadsInFreshProcesses)
{
    const QnTest::ChildTally tally = QnTest::Tally(QnTest::RunFreshChildren(L"first-allocations", L"", 50, 5, QnTest::HANG_BOUND_MS));
    EXPECT_EQ(tally.hung, 0) << "of 50 processes";
    EXPECT_EQ(tally.failed, 0) << "of 50 processes";
}

} // namespace
