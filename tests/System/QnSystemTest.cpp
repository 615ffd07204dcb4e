// Clocks, dates, the random generator, the system report and the fatal exit.
// The system report is read back from a log file of its own.

#include "Base/QnLateBoundApi.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "System/QnSystem.h"
#include "System/QnUseCLib.h"
#include "System/QnWindow.h"

#include <gtest/gtest.h>

#include <cpuid.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

using namespace Quarn;

// ---- Clocks -----------------------------------------------------------------

TEST(ClockTest, CounterConversionIsExactFarAbove32Bits)
{
    // Each case is counter × 1,000,000 / frequency, truncated. For example, 2^60 × 10^6 / 10^7 =
    // 115292150460684697.6 becomes 115292150460684697. The intermediate product reaches about
    // 2^80, so a plain 64-bit multiply would overflow. A zero frequency gives -1 instead of
    // dividing.
    const struct {
        uint64_t counter, frequency;
        int64_t expected;
    } cases[] = {
        {1ull << 60, 10000000, 115292150460684697},       // the product needs 80 bits
        {1ull << 50, 3579545, 314537156773451},           // odd frequency, product above 2^64
        {12345678901234ull, 2929687, 4213992450809},
        {0x7FFFFFFFFFFFFFFFull, 1000000000, 9223372036854775},
        {3, 3, 1000000},
        {0, 10000000, 0},
        {12345, 0, -1},                                   // no frequency: no clock
    };
    for (const auto &c : cases)
        EXPECT_EQ(CounterToMicroseconds(c.counter, c.frequency), c.expected) << c.counter << " / " << c.frequency;
}

// The frequency and the use-counter flag are written straight into WindowState so the clocks read
// the performance counter. Both are reset at the end, and the late-bound APIs are freed so later
// tests start clean.
TEST(ClockTest, CountsAdvanceWithRealTime)
{
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    WindowState.performanceFrequency = frequency.QuadPart;
    WindowState.usePerformanceCounter = 1;
    const int32_t ms0 = GetMillisecondCount();
    const int64_t us0 = GetMicrosecondCount();
    Sleep(50);
    const int32_t ms1 = GetMillisecondCount();
    const int64_t us1 = GetMicrosecondCount();
    ASSERT_GE(ms0, 0);
    ASSERT_GE(ms1, 0);
    // The mask keeps a 31-bit modular difference, so a wrap still gives the real span. For
    // example, 0x7FFFFFF0 to 0x20 is 32 − 2147483632 = −2147483600, which masks to 48. The 40–2000
    // window leaves slack for the 50 ms sleep.
    EXPECT_GE((ms1 - ms0) & 0x7FFFFFFF, 40);
    EXPECT_LT((ms1 - ms0) & 0x7FFFFFFF, 2000);
    EXPECT_GE(us1 - us0, 40000);
    EXPECT_LT(us1 - us0, 2000000);
    WindowState.usePerformanceCounter = 0;
    FreeLateBoundApis();
}

TEST(DateTest, FileTimeBecomesLocalDateFields)
{
    // The fields are year, month, weekday, day, hour, minute, second and millisecond: Thursday 29
    // February 2024, 13:45:30 local. The time is turned into UTC first, so the record must come
    // back in local time to match.
    const SYSTEMTIME local = {2024, 2, 4, 29, 13, 45, 30, 0};
    FILETIME localFile, utcFile;
    ASSERT_TRUE(SystemTimeToFileTime(&local, &localFile));
    ASSERT_TRUE(LocalFileTimeToFileTime(&localFile, &utcFile));
    DATETIMERECORD record;
    ASSERT_EQ(FileTimeToDateTimeRecord(&utcFile, &record), 0);
    EXPECT_EQ(record.Year, 2024);
    EXPECT_EQ(record.Mon, 2);
    EXPECT_EQ(record.Day, 29);
    EXPECT_EQ(record.Hour, 13);
    EXPECT_EQ(record.Min, 45);
    EXPECT_EQ(record.Sec, 30);

    // An all-ones FILETIME has the top bit set, which the conversion is expected to reject. Year
    // is preset to 99 to show that the record is cleared to zero on failure.
    const FILETIME unconvertible = {0xFFFFFFFF, 0xFFFFFFFF};
    record.Year = 99;
    EXPECT_EQ(FileTimeToDateTimeRecord(&unconvertible, &record), -1);
    EXPECT_EQ(record.Year, 0);

    DATETIMERECORD now;
    EXPECT_EQ(GetLocalDateTime(&now), 0);
    EXPECT_GE(now.Year, 2020);
    EXPECT_TRUE(now.Mon >= 1 && now.Mon <= 12);
}

// ---- Random numbers ---------------------------------------------------------

namespace {

// The recurrence as first published: two 69069 steps per seeded word, and a
// generator that twists in place and wraps to word 0 for the last word.
class ReferenceMt {
public:
    // Each seeded word takes the top 16 bits of two successive 69069·s+1 states: the first in the
    // high half, the second shifted into the low half.
    explicit ReferenceMt(uint32_t seed)
    {
        for (int i = 0; i < N; ++i) {
            mt_[i] = seed & 0xFFFF0000;
            seed = 69069 * seed + 1;
            mt_[i] |= (seed & 0xFFFF0000) >> 16;
            seed = 69069 * seed + 1;
        }
    }
    // The refill twists all 624 words in place. The modulo makes word 623 pair with word 0 and
    // lets k+397 wrap, so later words read already-twisted ones. The four shifts and masks that
    // follow temper the output word.
    uint32_t Next()
    {
        if (index_ >= N) {
            for (int k = 0; k < N; ++k) {
                const uint32_t y = (mt_[k] & 0x80000000) | (mt_[(k + 1) % N] & 0x7FFFFFFF);
                mt_[k] = mt_[(k + 397) % N] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DF : 0);
            }
            index_ = 0;
        }
        uint32_t y = mt_[index_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680;
        y ^= (y << 15) & 0xEFC60000;
        y ^= y >> 18;
        return y;
    }

private:
    static constexpr int N = 624;
    uint32_t mt_[N];
    // Starting at N forces a twist before the first output.
    int index_ = N;
};

// This resets the engine's generator to an unseeded state with the position at the end, so the
// next draw must seed and refill first.
void ForgetSeed()
{
    MtRandom.seeded = 0;
    MtRandom.position = MT_WORDS;
}

} // namespace

// The first draws after seed 4357 are checked against fixed values. Then 2000 draws per seed cross
// three refills (3 × 624 = 1872), including the edge seeds 0 and 0xFFFFFFFF.
TEST(RandomTest, SeededSequenceMatchesTheReferenceAcrossRefills)
{
    SeedRandom(4357);
    const uint32_t firstOutputs[] = {0xAAE64AC3, 0x5E7C47DA, 0xB98E8121, 0xB010F327, 0x92DA86B4, 0xCF8F28C4};
    for (uint32_t expected : firstOutputs) EXPECT_EQ(NextMtRandom(), expected);

    for (uint32_t seed : {4357u, 0u, 1u, 0xFFFFFFFFu, 19650218u}) {
        SeedMtRandom(seed);
        ReferenceMt reference(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(NextMtRandom(), reference.Next()) << "seed " << seed << " draw " << i;
    }
}

TEST(RandomTest, UnseededGeneratorStartsAsSeed4357)
{
    ForgetSeed();
    // 700 draws pass the 624-word refill, so the comparison covers a twist as well as the first
    // block.
    uint32_t unseeded[700];
    for (uint32_t &value : unseeded) value = NextMtRandom();
    EXPECT_EQ(MtRandom.seeded, 1);
    SeedRandom(4357);
    for (uint32_t value : unseeded) ASSERT_EQ(NextMtRandom(), value);
}

TEST(RandomTest, GetRandomIntScalesTheOutputInto0ToMax)
{
    const int maxima[] = {1, 6, 100, 65535, INT_MAX};
    for (int max : maxima) {
        SeedRandom(77);
        ReferenceMt reference(77);
        for (int i = 0; i < 200; ++i) {
            // Multiply-shift scaling maps a 32-bit output onto 0..max. For example, output
            // 0x80000000 with max 6 gives 2^31 × 7 >> 32 = 3. For INT_MAX, max + 1 = 2^31, which
            // fits in the 64-bit product.
            const uint64_t expected = (static_cast<uint64_t>(reference.Next()) * (static_cast<uint64_t>(max) + 1)) >> 32;
            ASSERT_EQ(GetRandomInt(max), static_cast<int>(expected)) << "max " << max;
        }
    }
    // Zero and negative maxima both give 0 on every draw.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(GetRandomInt(0), 0);
        ASSERT_EQ(GetRandomInt(-1), 0);
    }
    // Over 100000 draws into 101 values, both endpoints should appear, which shows the top of the
    // range is reachable.
    bool sawZero = false, sawMax = false;
    for (int i = 0; i < 100000; ++i) {
        const int value = GetRandomInt(100);
        ASSERT_TRUE(value >= 0 && value <= 100) << value;
        sawZero |= value == 0;
        sawMax |= value == 100;
    }
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawMax);
}

// ---- System report ----------------------------------------------------------

namespace {

std::wstring ToWide(const char *text)
{
    std::wstring wide;
    // Each byte is widened as its own code point; the vendor text is ASCII.
    for (; *text != 0; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

// The system's own answer, which GetVersionExW may hide.
RTL_OSVERSIONINFOW TrueOsVersion()
{
    RTL_OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    using RtlGetVersionFunction = LONG(WINAPI *)(RTL_OSVERSIONINFOW *);
    const auto rtlGetVersion =
        reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    // If ntdll lacks the export, the result stays zeroed apart from its size field.
    if (rtlGetVersion != nullptr) rtlGetVersion(&version);
    return version;
}

} // namespace

TEST(SystemReportTest, LogsTheMachineAndFillsThePcInformation)
{
    // The capture collects the log lines written while it lives; joined() gives them as one text.
    QnTest::LogCapture capture;
    EXPECT_EQ(LogSystemInformation(), 0);
    const std::wstring log = capture.joined();

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // CPUID leaf 0 returns the twelve vendor characters in EBX, EDX, ECX order. The buffer has 13
    // bytes so the text ends in a terminator.
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(0, &a, &b, &c, &d));
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);

    const std::wstring expectedLines[] = {
        L"システムの情報を出力します\n",
        L"ＱＮライブラリ Ver1.00\n",
        L"論理プロセッサの数 : " + std::to_wstring(system.dwNumberOfProcessors) + L"\n",
        L"ＯＳ  Windows ",
        L" ( Build " + std::to_wstring(TrueOsVersion().dwBuildNumber) + L" ",
        L"ＭＭＸ命令を使用します\n",
        L"ＳＳＥ命令が使用可能です\n",
        L"ＳＳＥ２命令が使用可能です\n",
        L"ＣＰＵベンダ：" + ToWide(vendor) + L"\n",
        L"ＣＰＵ名：",
    };
    // Each expected piece is searched from the end of the previous match, so the pieces must
    // appear in this order. A missing piece does not advance the search, so the pieces after it
    // are still found.
    size_t from = 0;
    for (const std::wstring &line : expectedLines) {
        const size_t at = log.find(line, from);
        EXPECT_NE(at, std::wstring::npos) << "missing: " << testing::PrintToString(line);
        if (at != std::wstring::npos) from = at + line.size();
    }

    EXPECT_EQ(WindowState.logicalProcessorCount, static_cast<int32_t>(system.dwNumberOfProcessors));
    int library = 0, directX = 0, os = 0;
    EXPECT_EQ(GetVersionInfo(&library, &directX, &os), 0);
    EXPECT_EQ(directX, 0x70000);
    const RTL_OSVERSIONINFOW version = TrueOsVersion();
    // A major version of 10 maps to 0x10C. Otherwise the code is 0x100 + major + 2 + minor; for
    // example, 6.1 gives 0x109.
    const int expectedOs = version.dwMajorVersion == 10 ? 0x10C : 0x100 + static_cast<int>(version.dwMajorVersion) + 2 +
                                                                    static_cast<int>(version.dwMinorVersion);
    EXPECT_EQ(os, expectedOs) << version.dwMajorVersion << "." << version.dwMinorVersion;
    EXPECT_EQ(WindowState.mmxUsable, 1);
    EXPECT_EQ(WindowState.sse2Usable, 1);

    const size_t speedAt = log.find(L"現時点のＣＰＵ動作速度：大体");
    ASSERT_NE(speedAt, std::wstring::npos);
    double gigahertz = 0;
    // The offset 14 skips the fourteen characters of the prefix so the scan starts at the number.
    ASSERT_EQ(std::swscanf(log.c_str() + speedAt + 14, L"%lfGHz", &gigahertz), 1);
    EXPECT_GT(gigahertz, 0.2);
    EXPECT_LT(gigahertz, 10.0);
    // The logged GHz must agree with cpuMhz within 10 MHz. The time-stamp rate must agree within
    // 1% plus 1 MHz.
    EXPECT_NEAR(gigahertz * 1000, WindowState.pcInformation.cpuMhz, 10.0);
    EXPECT_NEAR(static_cast<double>(WindowState.timeStampCountsPerSecond) / 1e6, WindowState.pcInformation.cpuMhz,
                WindowState.pcInformation.cpuMhz * 0.01 + 1);

    wchar_t osText[256], cpuName[256];
    int mhz = 0;
    // Starting at −1 means a result of 0.0 shows the value was written. Null pointers mark the
    // outputs that are not wanted.
    double total = -1;
    EXPECT_EQ(GetPcInformation(osText, nullptr, cpuName, &mhz, nullptr, &total, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_STREQ(osText, WindowState.pcInformation.osText);
    EXPECT_NE(log.find(std::wstring(L"ＣＰＵ名：") + cpuName + L"\n"), std::wstring::npos);
    EXPECT_EQ(mhz, WindowState.pcInformation.cpuMhz);
    EXPECT_EQ(total, 0.0);   // filled by window-system start-up, not by the report
    EXPECT_EQ(GetPcInformationBlock(), &WindowState.pcInformation);
    FreeLateBoundApis();
}

// ---- Fatal exit -------------------------------------------------------------

namespace {

struct FatalStop {
    std::wstring message;
};

// Throwing instead of ending the process lets the test go on. The message is copied into the
// exception before the stack unwinds.
void ThrowFatalStop(const wchar_t *message)
{
    throw FatalStop{message};
}

} // namespace

TEST(FatalExitTest, Utf16MessageReachesTheStopIntactAtAnyLength)
{
    const FatalStopHook previous = SetFatalStopHook(ThrowFatalStop);
    for (size_t length : {0, 40, 496, 497, 3000}) {
        std::wstring message;
        // Every character is a BMP code point from U+3042 onward, cycling over 80 values.
        for (size_t i = 0; i < length; ++i) message += static_cast<wchar_t>(0x3042 + i % 80);
        const int allocationsBefore = GetAllocationCount();
        try {
            FatalErrorExitUtf16(message.c_str());
            ADD_FAILURE() << "returned";
        } catch (const FatalStop &stop) {
            EXPECT_EQ(stop.message, message) << "length " << length;
        }
        // The allocation count must be unchanged after each fatal path, even though the call never
        // returns normally.
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
    // The earlier hook is restored so other tests see the usual fatal exit.
    SetFatalStopHook(previous);
}
