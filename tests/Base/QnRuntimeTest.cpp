// Default encoding choice and the runtime primitives.

#include "Base/QnRuntime.h"

#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Quarn;

namespace {

// Read by FakeOemQuery for the whole process, not reset by SetUp, so every test that changes it
// puts 437 back before it ends.
UINT FakeOemCodePage = 437;
UINT FakeOemQuery() { return FakeOemCodePage; }

// The encoding globals live for the process; each test starts from "nothing chosen".
class EncodingStateTest : public testing::Test {
protected:
    // Clears the three encoding globals to 0 and swaps in the fake OEM query, keeping the replaced
    // query in previous so TearDown can restore it.
    void SetUp() override
    {
        SetNarrowTextEncoding(0);
        SetCharSetId(0);
        SetWideTextEncoding(0);
        previous = SetOemCodePageQuery(&FakeOemQuery);
    }
    // Restores the saved query first, then zeros the globals again so a choice made here does not
    // reach the next test.
    void TearDown() override
    {
        SetOemCodePageQuery(previous);
        SetNarrowTextEncoding(0);
        SetCharSetId(0);
        SetWideTextEncoding(0);
    }
    // The query that was in effect before SetUp; it stays null until SetUp runs.
    OemCodePageQuery previous = nullptr;
};

} // namespace

TEST_F(EncodingStateTest, OemCodePageChoosesTheNarrowEncoding)
{
    struct Case {
        UINT oem;
        TextEncoding narrow;
        int32_t id;
    };
    // Each row gives the OEM page reported, the narrow encoding expected and the id expected.
    // Pages 936, 949, 950, 1252 and 32764 are kept, with ids 4, 2, 3, 5 and 6. Every other page
    // here (437, 850, 932, 65001, 1250) gives 932 with id 1, and the wide encoding is 1200 in
    // every row.
    const Case cases[] = {
        {437, 932, 1},   {850, 932, 1},     {932, 932, 1},    {936, 936, 4},
        {949, 949, 2},   {950, 950, 3},     {1252, 1252, 5},  {32764, 32764, 6},
        {65001, 932, 1}, {1250, 932, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.oem);
        // Cleared on each pass because an existing choice blocks the default, as the next tests
        // show; without this, the first row would decide all the rest.
        SetNarrowTextEncoding(0);
        SetCharSetId(0);
        SetWideTextEncoding(0);
        FakeOemCodePage = c.oem;
        InitDefaultTextEncoding();
        EXPECT_EQ(GetNarrowTextEncodingRaw(), c.narrow);
        EXPECT_EQ(GetCharSetId(), c.id);
        EXPECT_EQ(GetWideTextEncodingRaw(), 1200);
    }
    // Puts back the value that SetUp's fake expects, since the variable outlives the test.
    FakeOemCodePage = 437;
}

TEST_F(EncodingStateTest, ExplicitChoiceWinsOverTheDefault)
{
    // An explicit 65001 returns 1200 and sets id 7. A later default pass, even with OEM 936,
    // leaves both untouched.
    EXPECT_EQ(SetNarrowTextEncoding(65001), 1200);
    EXPECT_EQ(GetCharSetId(), 7);
    FakeOemCodePage = 936;
    InitDefaultTextEncoding();
    EXPECT_EQ(GetNarrowTextEncodingRaw(), 65001);
    EXPECT_EQ(GetCharSetId(), 7);
    FakeOemCodePage = 437;
}

TEST_F(EncodingStateTest, UnknownNarrowEncodingKeepsOrSetsTheId)
{
    // A page outside the table (1250) is stored as given and gets id 1 when no id is set. An id
    // already set (5) survives setting another unlisted page (1251).
    SetNarrowTextEncoding(1250);
    EXPECT_EQ(GetNarrowTextEncodingRaw(), 1250);
    EXPECT_EQ(GetCharSetId(), 1);

    SetCharSetId(5);
    SetNarrowTextEncoding(1251);
    EXPECT_EQ(GetCharSetId(), 5);
}

TEST_F(EncodingStateTest, CharSetIdAloneBlocksTheDefault)
{
    // An id alone counts as a choice, so the default leaves both encodings at 0. Setting the
    // narrow encoding then fills in the wide one as 1200. The checked setter returns 0 and moves
    // the id to 4 for 936, as in the default table.
    SetCharSetId(3);
    InitDefaultTextEncoding();
    EXPECT_EQ(GetNarrowTextEncodingRaw(), 0);
    EXPECT_EQ(GetWideTextEncodingRaw(), 0);
    SetNarrowTextEncoding(950);
    EXPECT_EQ(GetWideTextEncodingRaw(), 1200);
    EXPECT_EQ(SetNarrowTextEncodingChecked(936), 0);
    EXPECT_EQ(GetCharSetId(), 4);
}

TEST_F(EncodingStateTest, FirstWideQueryChoosesTheDefault)
{
    // Unlike the Raw getter, this getter makes the default choice on first use: with fake OEM 437,
    // the narrow encoding becomes 932.
    EXPECT_EQ(GetWideTextEncoding(), 1200);
    EXPECT_EQ(GetNarrowTextEncodingRaw(), 932);
}

TEST_F(EncodingStateTest, CurrentFolderRoundTripsInBothEncodings)
{
    SetNarrowTextEncoding(932);
    wchar_t saved[1024];
    GetCurrentDirWide(saved, sizeof(saved));
    ASSERT_NE(saved[0], 0);

    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    ASSERT_EQ(SetCurrentDirWide(temp), 0);
    wchar_t now[1024];
    GetCurrentDirWide(now, sizeof(now));
    // GetTempPathW ends its path with a backslash, and the current folder may come back with or
    // without it, so both forms are accepted, ignoring case.
    EXPECT_EQ(_wcsicmp(now, std::wstring(temp).substr(0, wcslen(temp) - 1).c_str()) == 0 || _wcsicmp(now, temp) == 0,
              true);

    char narrow[1024];
    // On success the narrow getter returns the buffer it was given, and the narrow setter must
    // accept the 932-encoded path it wrote.
    EXPECT_EQ(GetCurrentDirNarrow(narrow, sizeof(narrow)), narrow);
    EXPECT_EQ(SetCurrentDirNarrow(narrow), 0);

    // Folders that do not exist give -1 through both setters.
    EXPECT_EQ(SetCurrentDirWide(L"Z:\\no\\such\\folder\\here"), -1);
    EXPECT_EQ(SetCurrentDirNarrow("Q:\\missing"), -1);

    // A buffer too small still comes back terminated.
    char tiny[4];
    // The 'x' fill shows that the final 0 was written by the call, not left over.
    std::memset(tiny, 'x', sizeof(tiny));
    GetCurrentDirNarrow(tiny, sizeof(tiny));
    EXPECT_EQ(tiny[3], 0);

    ASSERT_EQ(SetCurrentDirWide(saved), 0);
}

// Any difference gives 1 whichever area comes first. Equal areas, a count of 0, or a count that
// stops before the differing byte give 0.
TEST(MemoryPrimitives, CompareAnswersOnlyEquality)
{
    const unsigned char a[] = {1, 2, 3};
    const unsigned char b[] = {1, 9, 3};
    EXPECT_EQ(MemCompare(a, b, 3), 1);
    EXPECT_EQ(MemCompare(b, a, 3), 1);
    EXPECT_EQ(MemCompare(a, b, 1), 0);
    EXPECT_EQ(MemCompare(a, b, 0), 0);
}

TEST(MemoryPrimitives, MoveHandlesOverlapBothWays)
{
    // The destination is one byte above the source, so a front-to-back byte copy would repeat 1
    // across the buffer; {1,1,2,...,7} needs the copy to run from the end.
    unsigned char up[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemMove(up + 1, up, 7);
    const unsigned char upWant[8] = {1, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(std::memcmp(up, upWant, 8), 0);

    unsigned char down[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The destination is two bytes below the source, so the last two bytes keep their old 7 and 8.
    MemMove(down, down + 2, 6);
    const unsigned char downWant[8] = {3, 4, 5, 6, 7, 8, 7, 8};
    EXPECT_EQ(std::memcmp(down, downWant, 8), 0);

    MemMove(down, down, 8);
    EXPECT_EQ(std::memcmp(down, downWant, 8), 0);
}

TEST(MemoryPrimitives, CopyAndFill)
{
    unsigned char buffer[11];
    std::memset(buffer, 0xEE, sizeof(buffer));
    // Only the low byte of the value is used: 0x1AB writes 0xAB into ten bytes, and the eleventh
    // byte keeps 0xEE.
    MemFill(buffer, 0x1AB, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], 0xAB);
    EXPECT_EQ(buffer[10], 0xEE);
    MemFill(buffer, 0, 0);
    EXPECT_EQ(buffer[0], 0xAB);

    const char text[] = "abcdefghij";
    MemCopy(buffer, text, 10);
    EXPECT_EQ(std::memcmp(buffer, text, 10), 0);
    EXPECT_EQ(buffer[10], 0xEE);

    // Whole words at an odd address.
    alignas(4) unsigned char words[14] = {};
    // Three words from words+1 cover bytes 1 to 12. Bytes 0 and 13 stay zero, and the word at byte
    // 5 reads back whole in host byte order.
    MemFill32(words + 1, 0x11223344u, 3);
    EXPECT_EQ(words[0], 0);
    uint32_t second;
    std::memcpy(&second, words + 5, 4);
    EXPECT_EQ(second, 0x11223344u);
    EXPECT_EQ(words[13], 0);
}

// The primitives work in wide pieces with separate paths by size; each size
// 0-300 at several alignments of source and destination must give exactly
// what a plain byte loop gives, with the bytes around the destination left
// alone.
namespace {

// MAX_SIZE bounds the counts, GUARD is the margin kept before each area, and the offsets shift
// source and destination off a 16-byte boundary.
constexpr size_t MAX_SIZE = 300;
constexpr size_t GUARD = 32;
constexpr size_t SOURCE_OFFSETS[] = {0, 1, 3, 8, 15};
constexpr size_t DESTINATION_OFFSETS[] = {0, 1, 7, 12};

struct PrimitiveBuffers {
    std::vector<unsigned char> source, got, want;
    // Sized for MemFill32's 4*MAX_SIZE bytes plus guards and spare. The seeded SplitMix fill gives
    // every run the same source bytes.
    PrimitiveBuffers() : source(MAX_SIZE * 4 + 2 * GUARD + 64), got(source.size()), want(source.size())
    {
        uint64_t seed = 0x3E3;
        for (unsigned char &b : source) b = static_cast<unsigned char>(QnTest::SplitMix(seed));
    }
    // Both destinations refilled with the same marker; returns the offset
    // of the destination area within them (16-byte aligned plus `offset`).
    size_t Reset(size_t offset)
    {
        std::fill(got.begin(), got.end(), 0xEE);
        std::fill(want.begin(), want.end(), 0xEE);
        const uintptr_t at = reinterpret_cast<uintptr_t>(got.data()) + GUARD;
        // Rounds got's address up to a 16-byte boundary. For example, if got.data()+32 ends in 9,
        // (16-9)&15 = 7, so the area starts at 32+7+offset. want uses the same index, since the
        // whole vectors are compared index by index.
        return GUARD + ((16 - (at & 15)) & 15) + offset;
    }
    const unsigned char *Source(size_t offset)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(source.data());
        // Applies the same rounding to source's own address before adding the offset.
        return source.data() + ((16 - (at & 15)) & 15) + offset;
    }
};

} // namespace

// got receives the primitive's output and want receives a byte loop's, and whole vectors are
// compared, so a byte written outside the area fails the check too.
TEST(MemoryPrimitives, EverySizeAndAlignmentMatchesByteLoops)
{
    PrimitiveBuffers b;
    for (size_t sourceOffset : SOURCE_OFFSETS) {
        for (size_t destinationOffset : DESTINATION_OFFSETS) {
            const unsigned char *s = b.Source(sourceOffset);
            for (size_t n = 0; n <= MAX_SIZE; ++n) {
                SCOPED_TRACE(testing::Message() << "size " << n << " offsets " << sourceOffset << ", " << destinationOffset);
                size_t at = b.Reset(destinationOffset);
                for (size_t i = 0; i < n; ++i) b.want[at + i] = s[i];
                MemCopy(b.got.data() + at, s, n);
                ASSERT_EQ(b.got, b.want) << "MemCopy";
                at = b.Reset(destinationOffset);
                for (size_t i = 0; i < n; ++i) b.want[at + i] = s[i];
                MemMove(b.got.data() + at, s, n);
                ASSERT_EQ(b.got, b.want) << "MemMove without overlap";

                at = b.Reset(destinationOffset);
                // The 0x300 above the low byte checks that MemFill drops the high bits; the low
                // byte changes with n.
                const int value = 0x300 | static_cast<int>(n & 0x7F);
                for (size_t i = 0; i < n; ++i) b.want[at + i] = static_cast<unsigned char>(value);
                MemFill(b.got.data() + at, value, n);
                ASSERT_EQ(b.got, b.want) << "MemFill";

                // The same count of words as of bytes above: up to 1,200 bytes.
                at = b.Reset(destinationOffset);
                // The word varies with n & 7, and want lays it out low byte first: byte i takes
                // bits 8*(i&3).
                const uint32_t word = 0x01020304u * static_cast<uint32_t>(1 + (n & 7)) ^ 0x80F0A050u;
                for (size_t i = 0; i < 4 * n; ++i) b.want[at + i] = static_cast<unsigned char>(word >> (8 * (i & 3)));
                MemFill32(b.got.data() + at, word, n);
                ASSERT_EQ(b.got, b.want) << "MemFill32";
                at = b.Reset(destinationOffset);
                for (size_t i = 0; i < 4 * n; ++i) b.want[at + i] = 0x77;
                MemFill32(b.got.data() + at, 0x77777777u, n);
                ASSERT_EQ(b.got, b.want) << "MemFill32 of four equal bytes";

                // Equal areas, then one differing byte at every position.
                at = b.Reset(destinationOffset);
                // memcpy makes the areas equal, so only MemCompare is tested here. Each byte in
                // turn gets bit k&7 flipped, must give 1 in both argument orders, and is restored
                // before the next.
                std::memcpy(b.got.data() + at, s, n);
                ASSERT_EQ(MemCompare(b.got.data() + at, s, n), 0);
                for (size_t k = 0; k < n; ++k) {
                    b.got[at + k] ^= static_cast<unsigned char>(1 << (k & 7));
                    ASSERT_EQ(MemCompare(b.got.data() + at, s, n), 1) << "difference at " << k;
                    ASSERT_EQ(MemCompare(s, b.got.data() + at, n), 1) << "difference at " << k;
                    b.got[at + k] = s[k];
                }
            }
        }
    }
}

// Overlapping moves at distances 1-64 in both directions, each size 0-300,
// against a move through a separate copy.
TEST(MemoryPrimitives, MoveOverlapsAtEveryShortDistance)
{
    PrimitiveBuffers b;
    // area holds the largest move: start is at most 32+15, and adding 64+300 gives 411, below its
    // 428 bytes.
    std::vector<unsigned char> area(MAX_SIZE + 64 + 2 * GUARD), want(area.size()), copy(MAX_SIZE);
    for (size_t distance = 1; distance <= 64; ++distance) {
        for (const bool up : {true, false}) {
            for (size_t n = 0; n <= MAX_SIZE; ++n) {
                // start moves with n+distance, so the moves begin at 16 different indices. Going
                // up means the destination lies above the source.
                const size_t start = GUARD + (n + distance) % 16;
                const size_t from = up ? start : start + distance;
                const size_t to = up ? start + distance : start;
                std::memcpy(area.data(), b.Source(0), area.size());
                want = area;
                // want is moved through a separate copy, giving what a move without overlap would
                // give.
                std::memcpy(copy.data(), want.data() + from, n);
                std::memcpy(want.data() + to, copy.data(), n);
                MemMove(area.data() + to, area.data() + from, n);
                ASSERT_EQ(area, want) << "distance " << distance << (up ? " up" : " down") << " size " << n;
            }
        }
    }
}

TEST(WideIntegers, DivisionEdgeCases)
{
    // Limbs run from the lowest 32 bits up, so {0,0,1,0} is 2^64, and halving it gives 2^63. q
    // starts at 99 so that a quotient left unwritten would show.
    const uint32_t twoTo64[4] = {0, 0, 1, 0};
    uint64_t two = 2, eight = 8, q = 99;
    DivideU128ByU64(twoTo64, &two, &q);
    EXPECT_EQ(q, 1ull << 63);
    const uint32_t seven[4] = {7, 0, 0, 0};
    // A dividend below the divisor (7/8) and a zero dividend both give 0.
    DivideU128ByU64(seven, &eight, &q);
    EXPECT_EQ(q, 0u);
    const uint32_t zero[4] = {0, 0, 0, 0};
    DivideU128ByU64(zero, &eight, &q);
    EXPECT_EQ(q, 0u);
}

TEST(WideIntegers, MultiplyAndDivideMatchTheCompiler)
{
#ifndef __SIZEOF_INT128__
    GTEST_SKIP() << "this compiler has no 128-bit integer to compare with";
#else
    // Checked against the compiler's unsigned __int128. Iterations with i%4 == 1 shrink a by 40
    // bits, those with i%4 == 2 shift b by i%63, and b is kept nonzero.
    uint64_t s = 12345;
    for (int i = 0; i < 20000; ++i) {
        uint64_t a = QnTest::SplitMix(s), b = QnTest::SplitMix(s);
        if (i % 4 == 1) a >>= 40;          // mix small and large operands
        if (i % 4 == 2) b >>= (i % 63);
        if (b == 0) b = 1;
        uint32_t p[4];
        MultiplyU64ToU128(&a, &b, p);
        const unsigned __int128 expect = static_cast<unsigned __int128>(a) * b;
        ASSERT_EQ(p[0], static_cast<uint32_t>(expect));
        ASSERT_EQ(p[1], static_cast<uint32_t>(expect >> 32));
        ASSERT_EQ(p[2], static_cast<uint32_t>(expect >> 64));
        ASSERT_EQ(p[3], static_cast<uint32_t>(expect >> 96));

        // Dividends below 2^127, divisors of every width.
        uint32_t n[4] = {static_cast<uint32_t>(QnTest::SplitMix(s)), static_cast<uint32_t>(QnTest::SplitMix(s)),
                         static_cast<uint32_t>(QnTest::SplitMix(s)), static_cast<uint32_t>(QnTest::SplitMix(s)) & 0x7FFFFFFF};
        // Shifting by i%64 gives divisors from 64 bits wide down to one bit; a 0 is replaced by 3.
        uint64_t d = QnTest::SplitMix(s) >> (i % 64);
        if (d == 0) d = 3;
        uint64_t q;
        DivideU128ByU64(n, &d, &q);
        const unsigned __int128 dividend = (static_cast<unsigned __int128>(n[3]) << 96) |
                                           (static_cast<unsigned __int128>(n[2]) << 64) |
                                           (static_cast<unsigned __int128>(n[1]) << 32) | n[0];
        ASSERT_EQ(q, static_cast<uint64_t>(dividend / d)) << "i=" << i;
    }
#endif
}

TEST(WideIntegers, ScalesACounterExactly)
{
    // 2^60 ticks of a 10 MHz counter in microseconds.
    const uint64_t ticks = 1ull << 60, million = 1000000, frequency = 10000000;
    uint32_t p[4];
    // 2^60 × 10^6 (about 1.15e24) does not fit in 64 bits, hence the 128-bit product; its floor
    // divided by 10^7 equals (2^60)/10.
    MultiplyU64ToU128(&ticks, &million, p);
    uint64_t us;
    DivideU128ByU64(p, &frequency, &us);
    EXPECT_EQ(us, (1ull << 60) / 10);
}

TEST(WideIntegers, Shifts)
{
    uint64_t v = 0x8000000000000001ull;
    // The top bit is dropped and bit 0 moves to bit 1, giving 2.
    ShiftLeftU64(&v, 1);
    EXPECT_EQ(v, 2u);
    v = 0x8000000000000000ull;
    // Bit 63 moves down 31 places to bit 32.
    ShiftRightU64(&v, 31);
    EXPECT_EQ(v, 1ull << 32);
}

TEST(SineTable, KeyEntries)
{
    // Index i stands for the angle i·2π/65536, so 16384, 32768 and 49152 are the quarter, half and
    // three-quarter turns. Entry 32768 equals the sine of π rounded to float, not 0. Every 997th
    // entry is within 1e-6 of the double sine.
    ASSERT_EQ(BuildSineTable(), 0);
    EXPECT_EQ(SineTable[0], 0.0f);
    EXPECT_EQ(SineTable[16384], 1.0f);
    EXPECT_EQ(SineTable[32768], -8.742278e-08f);
    EXPECT_EQ(SineTable[32768], static_cast<float>(std::sin(static_cast<long double>(3.14159274f))));
    EXPECT_EQ(SineTable[49152], -1.0f);
    for (int i = 0; i < SINE_TABLE_SIZE; i += 997)
        EXPECT_NEAR(SineTable[i], std::sin(i * 2.0 * 3.14159265358979 / 65536.0), 1e-6) << i;
}

TEST(FloatingPoint, ClassBits)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int bits;
    };
    // DBL_MIN/4 is subnormal, so it covers the denormal classes.
    const Case cases[] = {
        {std::numeric_limits<double>::signaling_NaN(), FPCLASS_SNAN},
        {std::numeric_limits<double>::quiet_NaN(), FPCLASS_QNAN},
        {-inf, FPCLASS_NINF},
        {-1.5, FPCLASS_NN},
        {-DBL_MIN / 4, FPCLASS_ND},
        {-0.0, FPCLASS_NZ},
        {0.0, FPCLASS_PZ},
        {DBL_MIN / 4, FPCLASS_PD},
        {2.0, FPCLASS_PN},
        {inf, FPCLASS_PINF},
    };
    // Each class is one bit, from 0x0001 for a signaling NaN up to 0x0200 for +inf, so the
    // constants' values are pinned as well as DoubleFpClass.
    const int expectBits[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0200};
    int i = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(DoubleFpClass(c.value), c.bits) << i;
        EXPECT_EQ(c.bits, expectBits[i]);
        ++i;
    }
}

TEST(FloatingPoint, Conversions)
{
    const DoubleRect d = {-1.5, 2.5, 3.9, -0.2};
    RECT r;
    // Truncates toward zero: -1.5 gives -1, 3.9 gives 3 and -0.2 gives 0.
    DoubleRectToIntRect(&d, &r);
    EXPECT_EQ(r.left, -1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 0);

    const DoubleRect outside = {3e9, -3e9, std::numeric_limits<double>::quiet_NaN(), 2147483647.9};
    // Values beyond int range and NaN give INT_MIN, while 2147483647.9 truncates to INT_MAX, which
    // fits.
    DoubleRectToIntRect(&outside, &r);
    EXPECT_EQ(r.left, INT_MIN);
    EXPECT_EQ(r.top, INT_MIN);
    EXPECT_EQ(r.right, INT_MIN);
    EXPECT_EQ(r.bottom, INT_MAX);

    const FloatRect f = {-2147483648.0f, 2147483648.0f, 7.99f, -7.99f};
    // 2147483648.0f is one past INT_MAX and gives INT_MIN; -2147483648.0f is exactly INT_MIN.
    FloatRectToIntRect(&f, &r);
    EXPECT_EQ(r.left, INT_MIN);
    EXPECT_EQ(r.top, INT_MIN);
    EXPECT_EQ(r.right, 7);
    EXPECT_EQ(r.bottom, -7);

    // Truncates as well, and 1e19 lies beyond int64, giving INT64_MIN. The literal 2^53+1 cannot
    // be held by a double, so it is already 2^53 before the call.
    EXPECT_EQ(DoubleToInt64(-2.9), -2);
    EXPECT_EQ(DoubleToInt64(1e19), INT64_MIN);
    EXPECT_EQ(DoubleToInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(DoubleToInt64(9007199254740993.0), 9007199254740992LL);
}

TEST(FloatingPoint, WrappersFollowTheDoubleRoutines)
{
    // Compared exactly with the float nearest √2; the others are checked within float or double
    // tolerance, and out-of-domain sqrt and acos give NaN.
    EXPECT_EQ(FloatSqrt(2.0f), 1.41421354f);
    EXPECT_EQ(FloatPow(2.0f, 10.0f), 1024.0f);
    EXPECT_FLOAT_EQ(FloatAtan2(1.0f, 1.0f), 0.785398163f);
    EXPECT_FLOAT_EQ(FloatAcos(0.0f), 1.57079633f);
    EXPECT_FLOAT_EQ(FloatAsin(1.0f), 1.57079633f);
    EXPECT_FLOAT_EQ(FloatExp(1.0f), 2.71828183f);
    EXPECT_DOUBLE_EQ(DoubleLog10(1000.0), 3.0);
    EXPECT_TRUE(std::isnan(DoubleSqrt(-1.0)));
    EXPECT_TRUE(std::isnan(DoubleAcos(2.0)));
    EXPECT_DOUBLE_EQ(DoubleExp(0.0), 1.0);
    EXPECT_DOUBLE_EQ(DoublePow(3.0, 2.0), 9.0);
    EXPECT_DOUBLE_EQ(DoubleAsin(0.0), 0.0);
    EXPECT_DOUBLE_EQ(DoubleAtan2(0.0, -1.0), 3.141592653589793);
}
