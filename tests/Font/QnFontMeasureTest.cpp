// Measuring text: every member of the family against its UTF-16 worker (the
// default-font members against handle -2, formatted members against their
// text, narrow members against the converted text), the length in UTF-16
// units of the converted text, the size and character records of lines and
// vertical text, the record capacity, the scaled members on a texture cache
// (the pretend graph device) and their refusal on a memory cache, bad
// handles, the narrow conversion's stack limit, and random texts. GDI needs
// no display: the program runs without a window.

#include "QnFontTestSupport.h"
#include "QnLogCapture.h"
#include "QnTestRandom.h"

#include "Font/QnFont.h"
#include "Base/QnHandle.h"
#include "Base/QnMemory.h"
#include "Graphics/QnGraphTestDevice.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Checks the text-measuring family on a 16-pixel monospace face that the fixture creates for each
// test, using the wide width member (through Width) as the reference most results are compared
// against. Members builds a table of lambdas, one per measuring member and its default-font twin,
// all writing into the caller's record array and output ints. MeasureRow resets those buffers,
// runs one lambda and captures its result and every output as a Measured, which compares by value.
// Texture-cache cases need a PretendGraphDevice alive while fonts are created, and the font system
// has to be shut down before that device goes away.
constexpr wchar_t MonoFace[] = L"DejaVu Sans Mono";

// The base SetUp runs first so the font system exists before the handle is made. The ASSERT ends
// the test early if creation fails, and font_ keeps -1 until then.
class FontMeasureTest : public QnTest::FontSystemSuite {
protected:
    void SetUp() override
    {
        FontSystemSuite::SetUp();
        font_ = CreateFontToHandleW(MonoFace, 16, -1, 0, 0);
        ASSERT_GT(font_, 0);
    }
    int font_ = -1;
};


// Length -1 measures up to the terminator, horizontally, since no direction argument is passed.
int Width(const wchar_t *text, int font) { return MeasureFontTextWidthW(text, -1, font); }

// ---- Lengths, lines and records ------------------------------------------------------------------

TEST_F(FontMeasureTest, LengthCountsUnitsOfTheConvertedText)
{
    // Each case gives a text, the length passed to both members, and the text whose full width the
    // result must equal.
    struct Case {
        const wchar_t *text;
        int length;
        const wchar_t *measured;
    };
    // Lengths of -1, or past the end, measure the whole text; 2 stops after "ab"; 0 measures
    // nothing. With a line feed the result is the widest line, so "AB\nABC" measures as "ABC", and
    // length 3 on "ABC\nAB" stops before the line feed.
    const Case cases[] = {
        {L"abc", -1, L"abc"}, {L"abc", 100, L"abc"}, {L"abc", 3, L"abc"},  {L"abc", 2, L"ab"},
        {L"abc", 0, L""},     {L"AB\nABC", -1, L"ABC"}, {L"ABC\nAB", 3, L"ABC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)) + " length " + std::to_string(c.length));
        EXPECT_EQ(MeasureFontTextWidthW(c.text, c.length, font_), Width(c.measured, font_));
        // The narrow member passes the length on unchanged.
        const std::string narrow(c.text, c.text + std::wcslen(c.text));
        // The narrow copy truncates each wide unit to one byte, which keeps the text intact
        // because every case is ASCII.
        EXPECT_EQ(MeasureFontTextWidth(narrow.c_str(), c.length, font_), Width(c.measured, font_));
    }
    EXPECT_EQ(Width(L"", font_), 0);
    EXPECT_GT(Width(L"abc", font_), Width(L"ab", font_));

    // Three double-byte Shift-JIS characters are six bytes but three units:
    // length 4 measures all of them.
    const int gothic = CreateFontToHandleW(L"IPAGothic", 16, -1, 0, FONT_CHARSET_SHIFTJIS);
    ASSERT_GT(gothic, 0);
    // Narrow text on this handle is now decoded as Shift-JIS; 0 is success.
    ASSERT_EQ(SetFontTextEncoding(ENCODING_SHIFTJIS, gothic), 0);
    const char hiragana[] = "\x82\xA0\x82\xA2\x82\xA4";
    const int whole = Width(L"\u3042\u3044\u3046", gothic);
    EXPECT_GT(whole, Width(L"\u3042\u3044", gothic));
    EXPECT_EQ(MeasureFontTextWidth(hiragana, 4, gothic), whole);
    // Length 2 keeps two converted units, which come from the first four bytes.
    EXPECT_EQ(MeasureFontTextWidth(hiragana, 2, gothic), Width(L"\u3042\u3044", gothic));
}

TEST_F(FontMeasureTest, SizeAndRecordsOfLinesInBothDirections)
{
    const FontRecord *f = LookupFontRecord(font_);
    // The line height is the distance between the tops of consecutive lines.
    const int step = f->height;
    const int ab = Width(L"ab", font_), a = Width(L"a", font_), c = Width(L"c", font_);

    // The -1 values show that each output is actually written.
    int w = -1, h = -1, lines = -1;
    // The result is the width of the widest line, "ab", not of "c".
    EXPECT_EQ(MeasureFontTextSizeW(&w, &h, &lines, L"ab\nc", -1, font_), ab);
    EXPECT_EQ(w, ab);
    EXPECT_EQ(h, 2 * step);
    EXPECT_EQ(lines, 2);
    // Null outputs are accepted and leave the result unchanged.
    EXPECT_EQ(MeasureFontTextSizeW(nullptr, nullptr, nullptr, L"ab\nc", -1, font_), ab);

    FontTextCharInfo records[6];
    // The fill pattern marks records that were never written.
    std::memset(records, 0xCD, sizeof records);
    // The count is 4 because the line feed gets a record of its own alongside a, b and c.
    ASSERT_EQ(GetFontTextCharInfoW(records, 6, L"ab\nc", -1, font_), 4);
    EXPECT_EQ(records[1].x - records[0].x, static_cast<float>(a));
    EXPECT_EQ(records[0].width, static_cast<float>(a));
    EXPECT_EQ(records[2].width, 0.0f) << "a line feed does not advance";
    EXPECT_EQ(records[3].x, records[0].x) << "the second line starts at the origin";
    EXPECT_EQ(records[3].y - records[0].y, static_cast<float>(step));
    EXPECT_EQ(records[3].width, static_cast<float>(c));
    EXPECT_EQ(records[3].height, static_cast<float>(step));
    EXPECT_EQ(records[4].byteCount, 0xCD) << "no fifth record";

    // Vertical text swaps the box and the roles in the records.
    int vw = -1, vh = -1;
    // The trailing 1 selects vertical text; the result is still the widest line's advance.
    EXPECT_EQ(MeasureFontTextSizeW(&vw, &vh, &lines, L"ab\nc", -1, font_, 1), ab);
    EXPECT_EQ(vw, h);
    EXPECT_EQ(vh, w);
    FontTextCharInfo turned[4];
    // In vertical records, characters advance along y and lines along x.
    ASSERT_EQ(GetFontTextCharInfoW(turned, 4, L"ab\nc", -1, font_, 1), 4);
    EXPECT_EQ(turned[1].y - turned[0].y, static_cast<float>(a));
    EXPECT_EQ(turned[0].height, static_cast<float>(a));
    EXPECT_EQ(turned[0].width, static_cast<float>(step));
    EXPECT_EQ(turned[2].height, 0.0f);
    EXPECT_EQ(turned[3].y, turned[0].y);
    EXPECT_EQ(turned[3].x - turned[0].x, static_cast<float>(step));
}

TEST_F(FontMeasureTest, RecordsStopAtTheCapacityButTheCountDoesNot)
{
    FontTextCharInfo records[4];
    std::memset(records, 0xAB, sizeof records);
    // Five characters are counted although only two records fit.
    EXPECT_EQ(GetFontTextCharInfoW(records, 2, L"ABCDE", -1, font_), 5);
    const uint8_t *third = reinterpret_cast<const uint8_t *>(&records[2]);
    // Both records past the capacity are checked byte by byte against the fill.
    for (size_t i = 0; i < 2 * sizeof(FontTextCharInfo); ++i) ASSERT_EQ(third[i], 0xAB) << "byte " << i;
    // The character in the narrow encoding, its first three bytes cleared,
    // the two bytes after the count left alone.
    const uint8_t *first = reinterpret_cast<const uint8_t *>(&records[0]);
    EXPECT_EQ(first[0], 0x41);
    EXPECT_EQ(first[1], 0x00);
    EXPECT_EQ(first[2], 0x00);
    EXPECT_EQ(first[3], 0xAB);
    // A one-byte character reports a byte count of 1.
    EXPECT_EQ(records[0].byteCount, 1);
    EXPECT_EQ(first[14], 0xAB);
    EXPECT_EQ(first[15], 0xAB);
    // The text field is NUL-terminated.
    EXPECT_STREQ(records[1].text, "B");

    // No array, or no room: the count alone.
    for (const int capacity : {0, -1}) {
        std::memset(records, 0xAB, sizeof records);
        // A capacity of 0 or -1 writes nothing but still returns the full count.
        EXPECT_EQ(GetFontTextCharInfoW(records, capacity, L"ABC", -1, font_), 3);
        EXPECT_EQ(records[0].byteCount, 0xAB) << capacity;
    }
    // A null array with room is also treated as count-only.
    EXPECT_EQ(GetFontTextCharInfoW(nullptr, 5, L"ABC", -1, font_), 3);

    // Nothing to measure writes no record.
    for (const wchar_t *empty : {static_cast<const wchar_t *>(nullptr), L""}) {
        std::memset(records, 0xAB, sizeof records);
        // The 7s show that the size outputs are zeroed for empty or null text.
        int w = 7, h = 7, lines = 7;
        EXPECT_EQ(GetFontTextCharInfoW(records, 4, empty, -1, font_), 0);
        EXPECT_EQ(records[0].byteCount, 0xAB);
        EXPECT_EQ(MeasureFontTextSizeW(&w, &h, &lines, empty, -1, font_), 0);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(lines, 0);
        EXPECT_EQ(MeasureFontTextWidthW(empty, -1, font_), 0);
    }
}

// ---- Every member ------------------------------------------------------------------------------------

// One row per pair of members: the font member called with a handle, and
// its default-font twin (absent where the family has none), both on the
// text "ab\nc" (formatted members: "%s-%d" of "ab" and 12, horizontally).
struct MemberRow {
    // The label shown in failure traces; rows whose label contains "Scaled" are treated as scaled
    // members.
    const char *name;
    // The member that takes a handle, called with the handle passed in.
    std::function<int(int)> withFont;
    // The default-font twin, or nullptr where the family has none.
    std::function<int()> withDefault;
};

// The lambdas capture the pointers by value, so every row writes into the caller's r, w, h and n,
// and MeasureRow reads them back from there. The record capacity 8 matches the caller's array of
// 8. Scaled rows use 2.0, or 2.0 across and 3.0 down.
std::vector<MemberRow> Members(FontTextCharInfo *r, int *w, int *h, int *n)
{
    // String literals have static storage, so the captured pointers stay valid after Members
    // returns.
    const char *s = "ab\nc";
    const wchar_t *ws = L"ab\nc";
    return {
        {"Width", [=](int f) { return MeasureFontTextWidth(s, -1, f); },
         [=] { return MeasureDefaultFontTextWidth(s, -1); }},
        {"WidthW", [=](int f) { return MeasureFontTextWidthW(ws, -1, f); },
         [=] { return MeasureDefaultFontTextWidthW(ws, -1); }},
        {"WidthFormat", [=](int f) { return MeasureFontTextWidthFormat(f, "%s-%d", "ab", 12); },
         [=] { return MeasureDefaultFontTextWidthFormat("%s-%d", "ab", 12); }},
        {"WidthFormatW", [=](int f) { return MeasureFontTextWidthFormatW(f, L"%s-%d", L"ab", 12); },
         [=] { return MeasureDefaultFontTextWidthFormatW(L"%s-%d", L"ab", 12); }},
        {"WidthScaled", [=](int f) { return MeasureFontTextWidthScaled(2.0, s, -1, f); },
         [=] { return MeasureDefaultFontTextWidthScaled(2.0, s, -1); }},
        {"WidthScaledW", [=](int f) { return MeasureFontTextWidthScaledW(2.0, ws, -1, f); },
         [=] { return MeasureDefaultFontTextWidthScaledW(2.0, ws, -1); }},
        {"WidthScaledFormat", [=](int f) { return MeasureFontTextWidthScaledFormat(2.0, f, "%s-%d", "ab", 12); },
         [=] { return MeasureDefaultFontTextWidthScaledFormat(2.0, "%s-%d", "ab", 12); }},
        {"WidthScaledFormatW", [=](int f) { return MeasureFontTextWidthScaledFormatW(2.0, f, L"%s-%d", L"ab", 12); },
         [=] { return MeasureDefaultFontTextWidthScaledFormatW(2.0, L"%s-%d", L"ab", 12); }},
        {"Size", [=](int f) { return MeasureFontTextSize(w, h, n, s, -1, f); },
         [=] { return MeasureDefaultFontTextSize(w, h, n, s, -1); }},
        {"SizeW", [=](int f) { return MeasureFontTextSizeW(w, h, n, ws, -1, f); }, nullptr},
        {"SizeFormat", [=](int f) { return MeasureFontTextSizeFormat(w, h, n, f, "%s-%d", "ab", 12); },
         [=] { return MeasureDefaultFontTextSizeFormat(w, h, n, "%s-%d", "ab", 12); }},
        {"SizeScaled", [=](int f) { return MeasureFontTextSizeScaled(w, h, n, 2.0, 3.0, s, -1, f); },
         [=] { return MeasureDefaultFontTextSizeScaled(w, h, n, 2.0, 3.0, s, -1); }},
        {"SizeScaledW", [=](int f) { return MeasureFontTextSizeScaledW(w, h, n, 2.0, 3.0, ws, -1, f); }, nullptr},
        {"SizeScaledFormat",
         [=](int f) { return MeasureFontTextSizeScaledFormat(w, h, n, 2.0, 3.0, f, "%s-%d", "ab", 12); },
         [=] { return MeasureDefaultFontTextSizeScaledFormat(w, h, n, 2.0, 3.0, "%s-%d", "ab", 12); }},
        {"CharInfo", [=](int f) { return GetFontTextCharInfo(r, 8, s, -1, f); },
         [=] { return GetDefaultFontTextCharInfo(r, 8, s, -1); }},
        {"CharInfoW", [=](int f) { return GetFontTextCharInfoW(r, 8, ws, -1, f); }, nullptr},
        {"CharInfoFormat", [=](int f) { return GetFontTextCharInfoFormat(r, 8, f, "%s-%d", "ab", 12); },
         [=] { return GetDefaultFontTextCharInfoFormat(r, 8, "%s-%d", "ab", 12); }},
        {"CharInfoScaled", [=](int f) { return GetFontTextCharInfoScaled(r, 8, 2.0, 3.0, s, -1, f); },
         [=] { return GetDefaultFontTextCharInfoScaled(r, 8, 2.0, 3.0, s, -1); }},
        {"CharInfoScaledW", [=](int f) { return GetFontTextCharInfoScaledW(r, 8, 2.0, 3.0, ws, -1, f); }, nullptr},
        {"CharInfoScaledFormat",
         [=](int f) { return GetFontTextCharInfoScaledFormat(r, 8, 2.0, 3.0, f, "%s-%d", "ab", 12); },
         [=] { return GetDefaultFontTextCharInfoScaledFormat(r, 8, 2.0, 3.0, "%s-%d", "ab", 12); }},
    };
}

// What a row measured: its result and every output.
struct Measured {
    // The member's return value and the three size outputs, as left after the call.
    int result, w, h, n;
    // Raw bytes of all 8 records, padding included.
    std::vector<uint8_t> records;
    bool operator==(const Measured &o) const
    {
        return result == o.result && w == o.w && h == o.h && n == o.n && records == o.records;
    }
};

template <class Call> Measured MeasureRow(FontTextCharInfo *r, int *w, int *h, int *n, Call call)
{
    // Every call starts from the same zeroed records and -7 outputs, so a member that leaves an
    // output alone compares equal to its twin. For example, Width rows leave w at -7 both times.
    std::memset(r, 0, 8 * sizeof *r);
    *w = *h = *n = -7;
    Measured m;
    m.result = call();
    m.w = *w;
    m.h = *h;
    m.n = *n;
    // The records are compared as bytes, which is only sound because they were zeroed first.
    m.records.assign(reinterpret_cast<uint8_t *>(r), reinterpret_cast<uint8_t *>(r + 8));
    return m;
}

// Every member: default-font members equal the font members with -2, and
// every bad handle gives -1 without a log line. Run on a memory cache
// (the scaled rows refuse) and on a texture cache (they measure).
TEST_F(FontMeasureTest, EveryMemberForwardsAndRefusesBadHandles)
{
    FontTextCharInfo r[8];
    int w = 0, h = 0, n = 0;
    const std::vector<MemberRow> rows = Members(r, &w, &h, &n);
    // 20 rows give 40 members, and the four rows with a nullptr twin leave 36.
    ASSERT_EQ(rows.size() * 2 - 4, 36u) << "36 members, four of them without a default-font twin";

    // Created and deleted at once, so this handle is stale.
    const int deleted = CreateFontToHandleW(MonoFace, 12, -1, 0, 0);
    DeleteFontHandle(deleted);
    // It has font_'s index but sound type bits, so the lookup must reject it by type alone.
    const int sound = static_cast<int>((static_cast<uint32_t>(font_) & ~HANDLE_TYPE_BITS) |
                                       static_cast<uint32_t>(HANDLE_TYPE_SOUND) << HANDLE_TYPE_SHIFT);
    for (const bool texture : {false, true}) {
        SCOPED_TRACE(texture ? "texture cache" : "memory cache");
        std::unique_ptr<QnTest::PretendGraphDevice> device;
        if (texture) {
            device = std::make_unique<QnTest::PretendGraphDevice>();
            // With the device alive, reinitialising rebuilds the default font on a texture cache,
            // which the next line asserts.
            ReinitFontSystem();
            ASSERT_EQ(LookupFontRecord(FONT_DEFAULT_HANDLE)->textureCache, 1);
        }
        for (const MemberRow &row : rows) {
            SCOPED_TRACE(row.name);
            const Measured withFont = MeasureRow(r, &w, &h, &n, [&] { return row.withFont(FONT_DEFAULT_HANDLE); });
            const bool scaled = std::string(row.name).find("Scaled") != std::string::npos;
            // On a memory cache the scaled rows must return -1; everything else must measure a
            // positive width.
            if (scaled && !texture) EXPECT_EQ(withFont.result, -1);
            else EXPECT_GT(withFont.result, 0);
            if (row.withDefault) {
                // The twin must match the handle member in its result, every output and every
                // record byte.
                EXPECT_TRUE(MeasureRow(r, &w, &h, &n, row.withDefault) == withFont);
            }

            // The capture collects log entries while it lives, so the bad handles below must log
            // nothing.
            QnTest::LogCapture log;
            // -1 and -3 sit on either side of the default handle; deleted and sound fail for stale
            // and wrong-type reasons.
            for (const int bad : {-1, -3, deleted, sound})
                EXPECT_EQ(MeasureRow(r, &w, &h, &n, [&] { return row.withFont(bad); }).result, -1) << bad;
            EXPECT_TRUE(log.entries().empty());
        }
        if (texture) {
            // The texture fonts go while their graphs' type still exists.
            ShutdownFontSystem();
            device.reset();
            // The font system comes back up without a device; 0 is success.
            ASSERT_EQ(SetupFontSystem(), 0);
        }
    }
}

TEST_F(FontMeasureTest, FormattedMembersMeasureTheirText)
{
    // In the wide member %s takes a wide string.
    EXPECT_EQ(MeasureFontTextWidthFormatW(font_, L"%d-%s", 12, L"ab"), Width(L"12-ab", font_));
    EXPECT_EQ(MeasureFontTextWidthFormat(font_, "%d-%s", 12, "ab"), Width(L"12-ab", font_));
    int w = 0, h = 0, n = 0;
    // The result is the wider line "abc", and the box is two lines tall.
    EXPECT_EQ(MeasureFontTextSizeFormat(&w, &h, &n, font_, "%s\n%s", "abc", "a"), Width(L"abc", font_));
    EXPECT_EQ(n, 2);
    EXPECT_EQ(w, Width(L"abc", font_)) << "measured horizontally";
    // "%05d" of 7 formats to five characters; with no array the call only counts.
    EXPECT_EQ(GetFontTextCharInfoFormat(nullptr, 0, font_, "%05d", 7), 5);
}

// ---- Scaled measuring ----------------------------------------------------------------------------------

TEST_F(FontMeasureTest, ScaledMembersScaleATextureCacheAndRefuseAMemoryCache)
{
    // A memory cache neither scales nor ever measures scaled.
    int w = 9, h = 9;
    // font_ was created without a device, so it has a memory cache and the scaled member refuses
    // it.
    EXPECT_EQ(MeasureFontTextWidthScaledW(2.0, L"AB", -1, font_), -1);
    EXPECT_EQ(MeasureFontTextSizeScaledW(&w, &h, nullptr, 2.0, 3.0, L"AB", -1, font_), -1);
    // The outputs are zeroed even when the call is refused.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(GetFontTextCharInfoScaledW(nullptr, 0, 2.0, 3.0, L"AB", -1, font_), -1);

    {
        // Fonts created while this device lives get a texture cache. The font is deleted before
        // the block ends and the device is destroyed.
        QnTest::PretendGraphDevice device;
        const int texture = CreateFontToHandleW(MonoFace, 16, -1, 0, 0);
        ASSERT_EQ(LookupFontRecord(texture)->textureCache, 1);
        const int plain = Width(L"AB\nABC", texture);
        int pw = 0, ph = 0;
        MeasureFontTextSizeW(&pw, &ph, nullptr, L"AB\nABC", -1, texture);
        // Scaled widths may be off by 1 from rounding; a plain width of 30 must give 59 to 61 at
        // 2.0.
        EXPECT_NEAR(MeasureFontTextWidthScaledW(2.0, L"AB\nABC", -1, texture), 2 * plain, 1);
        EXPECT_NEAR(MeasureFontTextWidthScaledW(0.5, L"AB\nABC", -1, texture), plain / 2, 1);
        int lines = 0;
        // The 2.0 factor applies to widths and the 3.0 factor to heights and line counts stay the
        // same.
        EXPECT_NEAR(MeasureFontTextSizeScaledW(&w, &h, &lines, 2.0, 3.0, L"AB\nABC", -1, texture), 2 * plain, 1);
        EXPECT_NEAR(w, 2 * pw, 1);
        EXPECT_NEAR(h, 3 * ph, 1);
        EXPECT_EQ(lines, 2);

        FontTextCharInfo plainRecords[3], scaledRecords[3];
        ASSERT_EQ(GetFontTextCharInfoW(plainRecords, 3, L"A\nB", -1, texture), 3);
        ASSERT_EQ(GetFontTextCharInfoScaledW(scaledRecords, 3, 2.0, 3.0, L"A\nB", -1, texture), 3);
        EXPECT_NEAR(scaledRecords[0].width, 2 * plainRecords[0].width, 0.01);
        EXPECT_NEAR(scaledRecords[0].height, 3 * plainRecords[0].height, 0.01);
        // The spacing between lines scales with the vertical factor.
        EXPECT_NEAR(scaledRecords[2].y - scaledRecords[0].y, 3 * (plainRecords[2].y - plainRecords[0].y), 0.01);

        // Without a device a texture cache measures nothing.
        QnTest::GraphDevice().device = 0;
        EXPECT_EQ(MeasureFontTextWidthW(L"AB", -1, texture), -1);
        w = h = 9;
        EXPECT_EQ(MeasureFontTextSizeW(&w, &h, nullptr, L"AB", -1, texture), -1);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(GetFontTextCharInfoW(nullptr, 0, L"AB", -1, texture), -1);
        QnTest::GraphDevice().device = 1;
        DeleteFontHandle(texture);
    }
}

// ---- Narrow conversion and random input ------------------------------------------------------------------

TEST_F(FontMeasureTest, NarrowTextConvertsOnTheStackUpTo504Units)
{
    const std::string text504(504, 'A'), text505(505, 'A');
    int w504 = 0, w505 = 0;
    // AllocationsOfSize counts allocations of the given size and tag made during the call. 504
    // units would need 504*2+32 = 1040 bytes, and none is made.
    EXPECT_EQ(QnTest::AllocationsOfSize(504 * 2 + 32, L"FontText", [&] { w504 = MeasureFontTextWidth(text504.c_str(), -1, font_); }), 0);
    // One more unit needs a 1042-byte heap buffer, allocated once.
    EXPECT_EQ(QnTest::AllocationsOfSize(505 * 2 + 32, L"FontText", [&] { w505 = MeasureFontTextWidth(text505.c_str(), -1, font_); }), 1);
    // Every glyph in the monospace face is as wide as "A", so the extra character adds exactly one
    // "A" of width, which shows the heap path converts the whole text.
    EXPECT_EQ(w505 - w504, Width(L"A", font_));
    int n = 0;
    // The default-font size member with an explicit length takes the heap path too; with no line
    // feed there is one line.
    EXPECT_EQ(QnTest::AllocationsOfSize(505 * 2 + 32, L"FontText", [&] { MeasureDefaultFontTextSize(nullptr, nullptr, &n, text505.c_str(), 505); }),
              1);
    EXPECT_EQ(n, 1);
}

TEST_F(FontMeasureTest, RandomTextsAndLengthsMeasureSafely)
{
    // A second face with different settings, so random rounds cover both a plain font and a
    // Shift-JIS one.
    const int other = CreateFontToHandleW(L"IPAGothic", 12, -1, FONT_TYPE_ANTIALIAS_EDGE, FONT_CHARSET_SHIFTJIS, 1);
    ASSERT_GT(other, 0);
    // A fixed seed makes every run draw the same texts.
    uint64_t seed = 0x5EA5u;
    std::wstring text;
    FontTextCharInfo records[17];
    for (int round = 0; round < 10000; ++round) {
        const uint64_t r = QnTest::SplitMix(seed);
        // About one round in 16 draws up to 2999 units; the rest stay under 40.
        const size_t units = r % 16 == 0 ? QnTest::SplitMix(seed) % 3000 : QnTest::SplitMix(seed) % 40;
        text.clear();
        for (size_t i = 0; i < units; ++i) {
            const uint64_t k = QnTest::SplitMix(seed);
            switch (k % 6) {
            case 0: text += L'\n'; break;
            // The range D800–DFFF holds both high and low surrogates, so pairs form only by
            // chance.
            case 1: text += static_cast<wchar_t>(0xD800 + k % 0x800); break;   // lone or paired surrogates
            // Units from 0x3000 to 0x31FF.
            case 2: text += static_cast<wchar_t>(0x3000 + (k >> 8) % 0x200); break;
            // Printable ASCII, 0x20 to 0x7E.
            default: text += static_cast<wchar_t>(0x20 + (k >> 8) % 0x5F); break;
            }
        }
        // The length falls in -4 to units+3, so it covers negative values, cuts and lengths past
        // the end.
        const int length = static_cast<int>(QnTest::SplitMix(seed) % (units + 8)) - 4;
        const int font = (r >> 8) % 2 ? font_ : other;
        const int vertical = static_cast<int>((r >> 9) & 1);
        // The capacity runs from -2 to 17, and std::min caps it at 16, which leaves records[16] as
        // a guard.
        const int capacity = static_cast<int>((r >> 10) % 20) - 2;
        // The guard is reset every round so any write past the capacity shows up in that round.
        records[16].byteCount = 0x5A;
        const int width = MeasureFontTextWidthW(text.c_str(), length, font, vertical);
        int w = -1, h = -1, lines = -1;
        const int sized = MeasureFontTextSizeW(&w, &h, &lines, text.c_str(), length, font, vertical);
        const int count = GetFontTextCharInfoW(records, std::min(capacity, 16), text.c_str(), length, font, vertical);
        ASSERT_GE(width, 0);
        // The size member must return the same width as the width member for the same arguments.
        ASSERT_EQ(sized, width);
        ASSERT_GE(count, 0);
        // Each record covers at least one unit, so the count cannot exceed the units drawn.
        ASSERT_LE(count, static_cast<int>(units));
        ASSERT_EQ(records[16].byteCount, 0x5A) << "a record past the capacity was written";
    }
    // After all rounds every heap must pass the library's check.
    EXPECT_EQ(CheckAllHeaps(), 0);
}

} // namespace
