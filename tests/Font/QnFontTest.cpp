// Font handles, the font system's start and end, the default font, the
// settings and queries, and the GDI glyph source, checked against what GDI
// itself reports for the same fonts. Wine's GDI sees fontconfig's fonts:
// "DejaVu Sans Mono" and IPAGothic are installed, fonts-wine's tahoma.ttf is
// unseen until registered.

#include "Base/QnASyncLoadTestSupport.h"
#include "QnFontTestSupport.h"
#include "QnLogCapture.h"

#include "Font/QnFont.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Tests the font module through its public calls and a few of its internal records, comparing what
// it stores with what GDI returns when the test builds its own HFONT for the same face and height.
// FontTest resets the shared FontSystem settings and a 640x480 16-bit screen around every test.
// FontSystemTest also starts the font system, so each of its tests begins with one default font of
// size 16. The helpers read GDI text metrics, glyph outlines and text extents into plain values,
// and repeat the glyph cache's rounding so that expected heights and cell sizes can be computed
// from GDI's numbers. OutlineSeam swaps the glyph outline function for one scope: fonts created
// meanwhile take the raster path, and fetches made meanwhile fail.
constexpr wchar_t MonoFace[] = L"DejaVu Sans Mono";
constexpr wchar_t DefaultFace[] = L"\uFF2D\uFF33\u0020\u30B4\u30B7\u30C3\u30AF";   // "ＭＳ ゴシック"
// Passed to every GetGlyphOutlineW call so the glyph comes back untransformed. Each FIXED is
// written {fract, value}, so {0, 1} is 1.0 on the diagonal.
constexpr MAT2 Identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Every test starts from the settings a program that set nothing has.
class FontTest : public QnTest::FontSuite {
protected:
    void SetUp() override
    {
        // Clearing the settings and the charset-change counter first keeps a size, face or flag
        // set by an earlier test out of this one. The screen mode matters because an 8-bit screen
        // changes the type a new font gets (see the creation cases).
        FontSystem.settings = {};
        FontSystem.charsetChanged = 0;
        RequestScreenMode(640, 480, 16, 60);
    }
    void TearDown() override
    {
        ShutdownFontSystem();
        FontSystem.settings = {};
        RequestScreenMode(640, 480, 16, 60);
    }
};

class FontSystemTest : public FontTest {
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        // An ASSERT in SetUp stops the test before its body runs if start-up fails.
        ASSERT_EQ(SetupFontSystem(), 0);
    }
};

FontRecord *Record(int font) { return LookupFontRecord(font); }

// The count of live font handles, the default font included.
int FontCount() { return HandleTypeManagers[HANDLE_TYPE_FONT].count; }

// The text metrics of the font's own HFONT, read by the test.
TEXTMETRICA MetricsOf(HFONT font)
{
    // A memory DC is enough to read metrics. The previous object is selected back before DeleteDC
    // so the HFONT is not left selected in a deleted DC.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return metrics;
}

// The glyph cache rounds the line height up to even and the cell up to a
// multiple of 8, at least the line height.
int CachedHeight(int height) { return (height + 1) & ~1; }
// Worked example: CachedCell(13, 19) rounds 13 up to 16 and 19 up to 20, then takes the larger,
// 20. CachedCell(21, 15) gives max(24, 16) = 24.
int CachedCell(int cell, int height) { return std::max((cell + 7) & ~7, CachedHeight(height)); }

HFONT MakeReferenceFont(int height, const wchar_t *face)
{
    // A positive height asks for the cell height, at weight 600, without anti-aliasing and at
    // fixed pitch. Every metric comparison below assumes the module's own HFONT for the same face
    // and height measures the same as this one.
    return CreateFontW(height, 0, 0, 0, 600, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// What GetGlyphOutlineW gives for a code in the font: metrics and bitmap.
struct ReferenceGlyph {
    // Filled by GetGlyphOutlineW. It stays zeroed if the call fails.
    GLYPHMETRICS metrics;
    // The raw outline buffer, DWORD-aligned per row. It is empty when GDI reports an error or a
    // size of 0, as it does for a glyph with no pixels.
    std::vector<uint8_t> bits;
    // The font's tmAscent, used to turn the glyph origin's y into an offset from the top of the
    // line.
    int ascent;
};

ReferenceGlyph OutlineOf(HFONT font, UINT code, UINT format)
{
    // Zero-initialised, so a failed lookup yields zero metrics and no bits rather than garbage.
    ReferenceGlyph glyph = {};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    glyph.ascent = metrics.tmAscent;
    // The first call, with no buffer, only returns the size needed. It returns GDI_ERROR on
    // failure and 0 for a blank glyph.
    const DWORD size = GetGlyphOutlineW(dc, code, format, &glyph.metrics, 0, nullptr, &Identity);
    if (size != GDI_ERROR && size != 0) {
        glyph.bits.resize(size);
        // The second call fills the buffer sized by the first call, with the same format and
        // matrix.
        GetGlyphOutlineW(dc, code, format, &glyph.metrics, size, glyph.bits.data(), &Identity);
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    return glyph;
}

std::wstring FaceOf(int font)
{
    // Zeroed, so a failed query leaves an empty string. The other outputs are null, so only the
    // face name is asked for.
    wchar_t face[FONT_FACE_NAME_UNITS] = {};
    GetFontHandleInfoW(face, nullptr, nullptr, font, nullptr, nullptr, nullptr, nullptr);
    return face;
}

// ---- Start and end ----------------------------------------------------------------------

TEST_F(FontTest, StartsOnceLogsAndEndsOnce)
{
    // Collects the log entries made while it lives, which here are the start-up messages.
    QnTest::LogCapture log;
    ASSERT_EQ(SetupFontSystem(), 0);
    const std::vector<std::wstring> entries = log.entries();
    ASSERT_GE(entries.size(), 2u);
    // Only the first and last entries of the start-up log are fixed. Any number of lines may come
    // between them.
    EXPECT_EQ(entries.front(), L"フォントの初期化を行います\n");
    EXPECT_EQ(entries.back(), L"フォントの初期化は正常に終了しました\n");
    // A second start while the system runs is refused with -1.
    EXPECT_EQ(SetupFontSystem(), -1);
    // Start-up made the default font.
    EXPECT_NE(QueryDefaultFontHandle(), -1);
    // Right after start-up, the default font is the only handle.
    EXPECT_EQ(FontCount(), 1);
    EXPECT_EQ(ShutdownFontSystem(), 0);
    EXPECT_EQ(ShutdownFontSystem(), -1);
    // After shutdown, creation fails, and so does a query on -2: the default font is not remade.
    EXPECT_EQ(CreateFontToHandleW(MonoFace, 16, -1), -1);
    EXPECT_EQ(QueryFontSize(-2), -1);
}

// ---- Creation values --------------------------------------------------------------------------

TEST_F(FontSystemTest, NullFaceTakesDefaults)
{
    // -1 for size and thickness asks for the defaults. The checks below show they resolve to 16
    // and 6 from the settings that SetUp cleared.
    const int font = CreateFontToHandle(nullptr, -1, -1, 0, 0, -1, 0, -1);
    ASSERT_NE(font, -1);
    int size = 0, thickness = 0, type = -1, charSet = -1, edge = -1, italic = -1;
    // A null face pointer is allowed; only the other outputs are filled, and the call returns 0.
    ASSERT_EQ(GetFontHandleInfoW(nullptr, &size, &thickness, font, &type, &charSet, &edge, &italic), 0);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(thickness, 6);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(edge, 0);
    EXPECT_EQ(charSet, 0);
    EXPECT_EQ(italic, 0);
    EXPECT_EQ(FaceOf(font), DefaultFace);
    // With no face given, the record takes the narrow code page, the same as an explicit char set
    // 0 does in the creation cases.
    EXPECT_EQ(Record(font)->codePage, FONT_CODE_PAGE_NARROW);
    EXPECT_EQ(DeleteFontHandle(font), 0);
}

// The inputs are type, char set, edge, forced anti-aliasing and screen bits. The expected results
// are type flags, edge, char set and code page.
struct CreationCase {
    const char *name;
    int type, charSetId, edgeSize;
    int forceAntialias, screenBits;
    int expectType, expectEdge, expectCharSet, expectCodePage;
};

TEST_F(FontSystemTest, CreationValuesFollowTheRules)
{
    // LANG=C: the narrow encoding is 1252, char set id 5.
    const CreationCase cases[] = {
        {"char set 9 follows the narrow encoding", 0, 9, -1, 0, 16, 0, 0, 5, 0xFFFF},
        {"char set -1 counts as above 7", 0, -1, -1, 0, 16, 0, 0, 5, 0xFFFF},
        {"char set 0", 0, 0, -1, 0, 16, 0, 0, 0, 0xFFFF},
        {"char set 1", 0, 1, -1, 0, 16, 0, 0, 1, 932},
        {"char set 6", 0, 6, -1, 0, 16, 0, 0, 6, 32764},
        {"edged keeps its edge", 1, 0, 3, 0, 16, 1, 3, 0, 0xFFFF},
        {"edge -1 is 1", 1, 0, -1, 0, 16, 1, 1, 0, 0xFFFF},
        {"unedged drops the edge", 0, 0, 3, 0, 16, 0, 0, 0, 0xFFFF},
        {"forced anti-aliasing, edged", 1, 0, 2, 1, 16, 3, 2, 0, 0xFFFF},
        {"forced anti-aliasing, default type", -1, 0, -1, 1, 16, 2, 0, 0, 0xFFFF},
        {"forced anti-aliasing, supersampled", 0x22, 0, -1, 1, 16, 2, 0, 0, 0xFFFF},
        {"8-bit screen: grey levels go", 2, 0, -1, 0, 8, 0, 0, 0, 0xFFFF},
        {"8-bit screen: edged supersampled", 0x13, 0, 2, 0, 8, 1, 2, 0, 0xFFFF},
        {"supersampled", 0x12, 0, -1, 0, 16, 0x12, 0, 0, 0xFFFF},
    };
    // The table states the rules. Char sets above 7, and -1, become 5. Only edged types keep an
    // edge, and edge -1 becomes 1. Forcing anti-aliasing turns 1 into 3, and turns -1 and 0x22
    // into 2. An 8-bit screen turns 2 into 0 and 0x13 into 1.
    for (const CreationCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both the forced anti-aliasing setting and the screen mode persist until TearDown, so
        // each case sets its own.
        SetFontForceAntialias(c.forceAntialias);
        RequestScreenMode(640, 480, c.screenBits, 60);
        const int font = CreateFontToHandleW(MonoFace, 12, -1, c.type, c.charSetId, c.edgeSize);
        ASSERT_NE(font, -1);
        const FontRecord *f = Record(font);
        EXPECT_EQ(f->typeFlags, static_cast<uint32_t>(c.expectType));
        EXPECT_EQ(QueryFontEdgeSize(font), c.expectEdge);
        EXPECT_EQ(f->charSetId, c.expectCharSet);
        EXPECT_EQ(f->codePage, c.expectCodePage);
        // Code page 0xFFFF means the font follows the narrow encoding, which the query reports as
        // 1252 under this locale.
        EXPECT_EQ(QueryFontTextEncoding(font), c.expectCodePage == 0xFFFF ? 1252 : c.expectCodePage);
        EXPECT_EQ(FaceOf(font), MonoFace);
        DeleteFontHandle(font);
    }
}

TEST_F(FontSystemTest, TypesOutsideTheEightAreRefused)
{
    const int before = FontCount();
    for (const int type : {4, 0x10, 0x11, 0x32, 0x7FFFFFFF}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(CreateFontToHandleW(MonoFace, 12, -1, type), -1);
        EXPECT_EQ(SetDefaultFontType(type), -1);
        EXPECT_EQ(ConfigureDefaultFontW(MonoFace, 12, -1, type, 0, -1, 0), -1);
    }
    EXPECT_EQ(FontCount(), before);
    EXPECT_EQ(FontSystem.settings.defaults.type, 0);
}

TEST_F(FontSystemTest, SizesCreateAndDeleteWithoutLeaks)
{
    // Comparing the allocation count before and after the loop shows that each delete freed what
    // its create allocated, even at size 1000 and for type 0x13.
    const int blocks = GetAllocationCount();
    for (const int size : {0, 1, 1000}) {
        SCOPED_TRACE(size);
        for (const int type : {0, 0x13}) {
            const int font = CreateFontToHandleW(MonoFace, size, -1, type);
            ASSERT_NE(font, -1);
            // Size 0 is kept as 0, unlike -1, which takes the default.
            EXPECT_EQ(QueryFontSize(font), size);
            EXPECT_GT(QueryFontMaxWidth(font), 0);
            EXPECT_EQ(DeleteFontHandle(font), 0);
        }
    }
    EXPECT_EQ(GetAllocationCount(), blocks);
}

// ---- Metrics against GDI ----------------------------------------------------------------------

TEST_F(FontSystemTest, MetricsMatchGdiWithoutLeadingCompensation)
{
    // Off, so the module's HFONT is the requested height and can be compared directly with a
    // reference font of the same height.
    SetFontLeadingCompensation(0);
    const int font = CreateFontToHandleW(MonoFace, 16, -1, 0, 0);
    ASSERT_NE(font, -1);
    const FontRecord *f = Record(font);
    HFONT reference = MakeReferenceFont(16, MonoFace);
    const TEXTMETRICA tm = MetricsOf(reference);
    DeleteObject(reference);
    // Height and ascent are one more than GDI's. For example, a tmHeight of 19 and a
    // tmMaxCharWidth of 10 would give height CachedHeight(20) = 20 and cell CachedCell(14, 20) =
    // 20.
    EXPECT_EQ(f->height, CachedHeight(tm.tmHeight + 1));
    EXPECT_EQ(f->ascent, tm.tmAscent + 1);
    EXPECT_EQ(f->cellSize, CachedCell(tm.tmMaxCharWidth + 4, tm.tmHeight + 1));
    EXPECT_EQ(f->leadingExtra, 0);
    EXPECT_EQ(QueryFontLineHeight(font), f->height);
    EXPECT_EQ(QueryFontAscent(font), tm.tmAscent + 1);
    EXPECT_EQ(QueryFontMaxWidth(font), f->cellSize);
}

TEST_F(FontSystemTest, LeadingCompensationMakesTheFontAgainTaller)
{
    HFONT first = MakeReferenceFont(16, MonoFace);
    const TEXTMETRICA tm1 = MetricsOf(first);
    DeleteObject(first);
    // Compensation needs leading to work with. With none, the two fonts would be equal and the
    // test would show nothing.
    const int leading = tm1.tmInternalLeading + tm1.tmExternalLeading;
    ASSERT_GT(leading, 0) << "the test font needs leading";
    // The request is scaled up so that the part left after the leading is 16. For example,
    // tmHeight 20 with leading 4 gives 16 / 0.8 = 20. The int cast then truncates any fraction, as
    // the module's request is expected to.
    const float scaled = 16.0f / (1.0f - static_cast<float>(leading) / static_cast<float>(tm1.tmHeight));
    HFONT second = MakeReferenceFont(static_cast<int>(scaled), MonoFace);
    const TEXTMETRICA tm2 = MetricsOf(second);
    DeleteObject(second);

    const int font = CreateFontToHandleW(MonoFace, 16, -1, 0, 0);
    ASSERT_NE(font, -1);
    const FontRecord *f = Record(font);
    // The module's HFONT must be the taller font, and leadingExtra records how much taller it is
    // than the plain request.
    EXPECT_EQ(MetricsOf(f->gdi->font).tmHeight, tm2.tmHeight);
    EXPECT_EQ(f->leadingExtra, tm2.tmHeight - tm1.tmHeight);
    EXPECT_EQ(f->height, CachedHeight(tm2.tmHeight + 1));
    EXPECT_EQ(f->ascent, tm2.tmAscent + 1);
    EXPECT_EQ(f->cellSize, CachedCell(tm2.tmMaxCharWidth + 4, tm2.tmHeight + 1));
}

TEST_F(FontSystemTest, SupersampledMetricsAreDividedByTheFactor)
{
    SetFontLeadingCompensation(0);
    // Type 0x22 draws through an HFONT eight times the size, so the reference is made at 16 * 8.
    const int font = CreateFontToHandleW(MonoFace, 16, -1, 0x22, 0);
    ASSERT_NE(font, -1);
    const FontRecord *f = Record(font);
    HFONT reference = MakeReferenceFont(16 * 8, MonoFace);
    const TEXTMETRICA tm = MetricsOf(reference);
    DeleteObject(reference);
    EXPECT_EQ(MetricsOf(f->gdi->font).tmHeight, tm.tmHeight);
    // Height and width are divided with truncation, but the ascent rounds to nearest. For example,
    // a tmAscent of 101 gives 12 + (101 % 8 = 5 >= 4), which is 13.
    EXPECT_EQ(f->height, CachedHeight(tm.tmHeight / 8 + 1));
    EXPECT_EQ(f->cellSize, CachedCell(tm.tmMaxCharWidth / 8 + 4, tm.tmHeight / 8 + 1));
    EXPECT_EQ(f->ascent, tm.tmAscent / 8 + (tm.tmAscent % 8 >= 4 ? 1 : 0));
}

TEST_F(FontSystemTest, JapaneseFaceAtShiftJisGetsAJapaneseFont)
{
    // Which installed font stands in for the face is the system's choice
    // (IPAGothic, or a fallback font where one is installed); it has kana.
    const int font = CreateFontToHandleW(DefaultFace, 16, -1, 0, FONT_CHARSET_SHIFTJIS);
    ASSERT_NE(font, -1);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, Record(font)->gdi->font);
    WORD glyph = 0;
    // With GGI_MARK_NONEXISTING_GLYPHS, a code the font lacks comes back as index 0xFFFF. That is
    // the failure checked against below.
    GetGlyphIndicesW(dc, L"\u3042", 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, previous);
    DeleteDC(dc);
    EXPECT_NE(glyph, 0xFFFF);
    // The record keeps the requested face name even when GDI substituted another font.
    EXPECT_EQ(FaceOf(font), DefaultFace);
    EXPECT_EQ(QueryFontTextEncoding(font), 932);
}

// ---- The default font ----------------------------------------------------------------------

TEST_F(FontTest, DefaultSizeSetBeforeStartupSurvivesIt)
{
    // Before start-up this only records the size. No default font exists yet to remake.
    EXPECT_EQ(SetDefaultFontSize(20), 0);
    EXPECT_EQ(QueryDefaultFontHandle(), -1);
    ASSERT_EQ(SetupFontSystem(), 0);
    EXPECT_EQ(QueryDefaultFontSize(), 20);
    // Values nobody set start over.
    EXPECT_EQ(FontSystem.settings.defaults.thickness, 6);
    // Char set 5 is the narrow encoding's id under this locale, as in the creation cases.
    EXPECT_EQ(FontSystem.settings.defaults.charSetId, 5);
}

TEST_F(FontSystemTest, DefaultSizeAfterStartupRemakesTheFontOnce)
{
    ASSERT_EQ(QueryDefaultFontSize(), 16);
    const int before = QueryDefaultFontHandle();
    ASSERT_NE(before, -1);
    // Changing the size after start-up deletes the old default font and makes a new one. The old
    // handle becomes invalid.
    EXPECT_EQ(SetDefaultFontSize(20), 0);
    const int after = QueryDefaultFontHandle();
    EXPECT_NE(after, -1);
    EXPECT_NE(after, before);
    EXPECT_EQ(IsFontHandleValid(before), 0);
    EXPECT_EQ(QueryFontSize(after), 20);
    // Setting the same size again does not remake the font. The handle stays the same, and the
    // count stays 1.
    EXPECT_EQ(SetDefaultFontSize(20), 0);
    EXPECT_EQ(QueryDefaultFontHandle(), after);
    EXPECT_EQ(QueryDefaultFontSize(), 20);
    EXPECT_EQ(QueryDefaultFontHandle(), after);
    EXPECT_EQ(FontCount(), 1);
}

TEST_F(FontSystemTest, DefaultFontFollowsItsSettings)
{
    ASSERT_EQ(ConfigureDefaultFontW(MonoFace, 14, 4, -1, 0, 3, 0), 0);
    // -2 stands for the default font in these calls.
    EXPECT_EQ(FaceOf(-2), MonoFace);
    EXPECT_EQ(QueryDefaultFontSize(), 14);
    // Type "any" with an edge above 1 becomes edged.
    EXPECT_EQ(Record(-2)->typeFlags, 1u);
    EXPECT_EQ(QueryDefaultFontEdgeSize(), 3);
    EXPECT_EQ(SetDefaultFontCharSpacing(2), 0);
    EXPECT_EQ(SetDefaultFontLineSpacing(30), 0);
    EXPECT_EQ(QueryDefaultFontCharSpacing(), 2);
    EXPECT_EQ(QueryDefaultFontLineHeight(), 30);
    // A new default font gets the default spacing again.
    EXPECT_EQ(SetDefaultFontThickness(8), 0);
    EXPECT_EQ(QueryDefaultFontCharSpacing(), 2);
    EXPECT_EQ(QueryDefaultFontLineHeight(), 30);
    EXPECT_EQ(SetDefaultFontTextEncoding(65001), 0);
    EXPECT_EQ(QueryFontTextEncoding(QueryDefaultFontHandle()), 65001);
    // Compared as a narrow string; the face is ASCII, so its narrow form is the same bytes.
    EXPECT_EQ(std::string(QueryDefaultFontName()), "DejaVu Sans Mono");
    // A deleted default font is made again on the next use of -2.
    const int old = QueryDefaultFontHandle();
    DeleteFontHandle(old);
    // After deletion no default handle is reported until some call uses -2 again.
    EXPECT_EQ(QueryDefaultFontHandle(), -1);
    // This size query is that use: it remakes the font from the stored settings, so the count is
    // again 1.
    EXPECT_EQ(QueryDefaultFontSize(), 14);
    EXPECT_NE(QueryDefaultFontHandle(), -1);
    EXPECT_EQ(FontCount(), 1);
}

// ---- Re-creating every font -------------------------------------------------------------------

TEST_F(FontSystemTest, RecreatingKeepsHandlesAndSettings)
{
    const int a = CreateFontToHandleW(MonoFace, 16, -1, 2, 0);
    // Null face, edged type 1, char set 9 (which becomes 5) and edge 2.
    const int b = CreateFontToHandleW(nullptr, 12, -1, 1, 9, 2);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    SetFontCharSpacing(3, a);
    SetFontLineSpacing(21, a);
    SetFontTextEncoding(932, b);
    int lostA = 5, lostB = 5;
    AttachFontLostFlag(a, &lostA);
    AttachFontLostFlag(b, &lostB);
    EXPECT_EQ(lostA, 0);
    ASSERT_EQ(QueryDefaultFontSize(), 16);
    const int oldDefault = QueryDefaultFontHandle();

    ASSERT_EQ(RecreateAllFontHandles(), 0);
    EXPECT_EQ(lostA, 1);
    EXPECT_EQ(lostB, 1);
    EXPECT_EQ(IsFontHandleValid(a), 1);
    EXPECT_EQ(IsFontHandleValid(b), 1);
    EXPECT_EQ(QueryFontCharSpacing(a), 3);
    EXPECT_EQ(QueryFontLineHeight(a), 21);
    // Font a never had an encoding set, so it still reports 1252. Font b keeps its explicit 932
    // while its record's code page stays narrow, so the two are held separately.
    EXPECT_EQ(QueryFontTextEncoding(a), 1252);
    EXPECT_EQ(QueryFontTextEncoding(b), 932);
    EXPECT_EQ(Record(b)->codePage, FONT_CODE_PAGE_NARROW);
    EXPECT_EQ(Record(b)->typeFlags, 1u);
    EXPECT_EQ(QueryFontEdgeSize(b), 2);
    EXPECT_EQ(FaceOf(a), MonoFace);
    EXPECT_EQ(QueryFontSize(b), 12);
    // The former default font is still a live handle, but no longer the
    // default: the next use of -2 makes a new one and lets the old one go.
    EXPECT_EQ(QueryDefaultFontHandle(), -1);
    EXPECT_EQ(IsFontHandleValid(oldDefault), 1);
    EXPECT_EQ(QueryDefaultFontSize(), 16);
    EXPECT_NE(QueryDefaultFontHandle(), -1);
    EXPECT_EQ(IsFontHandleValid(oldDefault), 0);
    EXPECT_EQ(FontCount(), 3);

    // Each round orphans the default font, and the size query remakes it. The count stays 3, so
    // orphaned fonts are released rather than piling up toward the handle limit.
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(RecreateAllFontHandles(), 0);
        ASSERT_EQ(QueryDefaultFontSize(), 16) << round;
    }
    EXPECT_EQ(FontCount(), 3);
}

TEST_F(FontSystemTest, FortyFontsAtMost)
{
    std::vector<int> fonts;
    // Creates fonts until creation is refused, keeping every handle it got.
    for (int font; (font = CreateFontToHandleW(MonoFace, 10, -1)) != -1;) fonts.push_back(font);
    EXPECT_EQ(FontCount(), FONT_HANDLE_MAXIMUM);
    // One handle short of the maximum, because the default font takes one.
    EXPECT_EQ(fonts.size(), static_cast<size_t>(FONT_HANDLE_MAXIMUM - 1));   // the default font is one
    EXPECT_EQ(CreateFontToHandleW(MonoFace, 10, -1), -1);
    // Recreation must succeed even with the table full, and must keep every handle valid.
    EXPECT_EQ(RecreateAllFontHandles(), 0);
    EXPECT_EQ(FontCount(), FONT_HANDLE_MAXIMUM);
    for (const int font : fonts) EXPECT_EQ(IsFontHandleValid(font), 1);
}

// ---- Queued creation and bad handles ------------------------------------------------------------

int WaitForGate(AsyncLoadItem *item)
{
    // Blocks the worker thread until the test opens the gate. It returns 0 as its result.
    static_cast<QnTest::Gate *>(QnTest::ReadTestLoad(item).context)->wait();
    return 0;
}

TEST_F(FontSystemTest, QueuedCreationIsRefusedUntilLoaded)
{
    QnTest::AsyncWorkers workers(4, 1);
    ASSERT_TRUE(workers.started());
    QnTest::Gate gate;
    // The one awake worker waits at the gate, so the font stays queued.
    ASSERT_GE(QnTest::QueueTestLoad(WaitForGate, -1, &gate), 0);
    // Asynchronous loading is on only around this one call, so every other call runs
    // synchronously.
    SetAsyncLoadEnabled(1);
    const int font = CreateFontToHandleW(MonoFace, 18, -1, 2, 0);
    SetAsyncLoadEnabled(0);
    ASSERT_NE(font, -1);
    // While loading, the handle exists, but every query refuses it.
    EXPECT_EQ(IsHandleLoading(font), 1);
    EXPECT_EQ(QueryFontSize(font), -1);
    EXPECT_EQ(IsFontHandleValid(font), 0);
    gate.open();
    // Keeps serving loads until the handle finishes. The ASSERT stops the test if that never
    // happens.
    ASSERT_TRUE(QnTest::ServeUntil([&] { return IsHandleLoading(font) == 0; }));
    EXPECT_EQ(QueryFontSize(font), 18);
    EXPECT_EQ(FaceOf(font), MonoFace);
    EXPECT_EQ(Record(font)->typeFlags, 2u);

    // A type no font has is refused before a handle is queued.
    const int before = FontCount();
    SetAsyncLoadEnabled(1);
    EXPECT_EQ(CreateFontToHandleW(MonoFace, 18, -1, 5, 0), -1);
    SetAsyncLoadEnabled(0);
    EXPECT_EQ(FontCount(), before);
}

TEST_F(FontSystemTest, BadHandlesChangeNothing)
{
    const int deleted = CreateFontToHandleW(MonoFace, 12, -1);
    ASSERT_NE(deleted, -1);
    DeleteFontHandle(deleted);
    // A handle of another type, and a font whose load has not ended.
    ASSERT_EQ(InitHandleType(HANDLE_TYPE_SOUND, sizeof(HandleHeader), 4, nullptr, nullptr, L"Sound"), 0);
    const int sound = CreateHandle(HANDLE_TYPE_SOUND, 0, -1);
    // A bare font handle that is marked as loading and never gets a record.
    const int loading = CreateHandle(HANDLE_TYPE_FONT, 0, -1);
    ASSERT_EQ(BeginHandleAsyncLoad(loading, -1), 0);
    ASSERT_EQ(QueryFontSize(-2), 16);
    const int defaultFont = QueryDefaultFontHandle();
    const FontRecord *current = Record(defaultFont);
    const int spacingBefore = current->charSpacing, lineSpacingBefore = current->lineSpacingSet,
              encodingBefore = current->textEncoding;

    // Neither the default font nor -2 is in this list. Every call below must fail and must leave
    // its outputs as they were.
    for (const int bad : {-1, -3, 0, deleted, sound, loading}) {
        SCOPED_TRACE(bad);
        int value = 7;
        wchar_t face[FONT_FACE_NAME_UNITS] = L"unchanged";
        EXPECT_EQ(SetFontCharSpacing(5, bad), -1);
        EXPECT_EQ(SetFontLineSpacing(5, bad), -1);
        EXPECT_EQ(SetFontTextEncoding(932, bad), -1);
        EXPECT_EQ(AttachFontLostFlag(bad, &value), -1);
        EXPECT_EQ(value, 7);
        EXPECT_EQ(QueryFontCharSpacing(bad), -1);
        EXPECT_EQ(QueryFontLineHeight(bad), -1);
        EXPECT_EQ(QueryFontTextEncoding(bad), -1);
        EXPECT_EQ(QueryFontSize(bad), -1);
        EXPECT_EQ(QueryFontMaxWidth(bad), -1);
        EXPECT_EQ(QueryFontAscent(bad), -1);
        EXPECT_EQ(QueryFontEdgeSize(bad), -1);
        EXPECT_EQ(QueryFontName(bad), nullptr);
        EXPECT_EQ(GetFontHandleInfoW(face, &value, &value, bad, &value, &value, &value, &value), -1);
        EXPECT_EQ(std::wstring(face), L"unchanged");
        EXPECT_EQ(value, 7);
        EXPECT_EQ(IsFontTextureCached(bad), -1);
        EXPECT_EQ(CheckFontTextureCached(bad), -1);
        EXPECT_EQ(IsFontHandleValid(bad), 0);
        EXPECT_EQ(LookupFontRecord(bad), nullptr);
        // The loading handle is released at the end, after its load is ended.
        if (bad != loading) {
            EXPECT_EQ(DeleteFontHandle(bad), -1);
        }
    }
    // -2 is the default font everywhere but in the encoding query.
    EXPECT_EQ(QueryFontTextEncoding(-2), -1);
    EXPECT_EQ(QueryFontSize(-2), 16);
    const FontRecord *after = Record(defaultFont);
    EXPECT_EQ(after->charSpacing, spacingBefore);
    EXPECT_EQ(after->lineSpacingSet, lineSpacingBefore);
    EXPECT_EQ(after->textEncoding, encodingBefore);
    // The default font's record is unchanged, and no lost flag reached it through a bad handle.
    EXPECT_EQ(after->lostFlag, nullptr);
    EXPECT_EQ(QueryDefaultFontHandle(), defaultFont);

    EndHandleAsyncLoad(loading);
    DeleteHandle(loading);
    DeleteHandle(sound);
    TerminateHandleType(HANDLE_TYPE_SOUND);
}

// ---- Text in other encodings ---------------------------------------------------------------------

TEST_F(FontTest, Utf32FaceNamesAreNeverCut)
{
    // Restores the narrow encoding when the test returns, even after a failed ASSERT.
    struct NarrowEncodingScope {
        TextEncoding saved = GetNarrowTextEncoding();
        ~NarrowEncodingScope() { SetNarrowTextEncoding(saved); }
    } restore;
    SetNarrowTextEncoding(ENCODING_UTF32LE);
    // 120 characters above 0xFFFF: 480 bytes narrow, 240 UTF-16 units.
    std::vector<uint32_t> longName(120, 0x20000);
    longName.push_back(0);
    EXPECT_EQ(SetDefaultFontName(reinterpret_cast<const char *>(longName.data()), 0), 0);
    std::wstring expected;
    // U+20000 is the surrogate pair D840 DC00 in UTF-16, so the whole name is 240 units. All 240
    // must be stored.
    for (int i = 0; i < 120; ++i) expected += L"\xD840\xDC00";
    EXPECT_EQ(std::wstring(FontSystem.settings.defaults.faceName), expected);

    // Cleared so that the long name does not become the default face at start-up.
    FontSystem.settings = {};
    ASSERT_EQ(SetupFontSystem(), 0);
    // Each UTF-16 unit is widened to 32 bits. For this ASCII face, that is its UTF-32 form,
    // terminator included.
    std::vector<uint32_t> mono(MonoFace, MonoFace + std::wcslen(MonoFace) + 1);
    const int font = CreateFontToHandle(reinterpret_cast<const char *>(mono.data()), 12, -1);
    ASSERT_NE(font, -1);
    const char *name = QueryFontName(font);
    ASSERT_NE(name, nullptr);
    // The name comes back in the narrow encoding, byte for byte the same as the UTF-32 input,
    // terminator included.
    EXPECT_EQ(std::memcmp(name, mono.data(), mono.size() * 4), 0);
}

TEST_F(FontTest, MultiByteCharTestByCharSet)
{
    const char kana[] = "\x82\xA0";   // HIRAGANA A in code page 932
    EXPECT_EQ(IsMultiByteCharInCharSet(kana, FONT_CHARSET_SHIFTJIS), 1);
    // The default char set accepts the same double-byte character that Shift-JIS does.
    EXPECT_EQ(IsMultiByteCharInCharSet(kana, FONT_CHARSET_DEFAULT), 1);
    EXPECT_EQ(IsMultiByteCharInCharSet(kana, FONT_CHARSET_WINDOWS_1252), 0);
    EXPECT_EQ(IsMultiByteCharInCharSet("A", FONT_CHARSET_SHIFTJIS), 0);
    EXPECT_EQ(IsMultiByteCharInCharSet("\xC3\xA9", FONT_CHARSET_UTF8), 1);
    // Ids -1, 8 and 9 are errors here, although creation accepts -1 and 9 by mapping them to 5.
    for (const int id : {-1, 8, 9})
        EXPECT_EQ(IsMultiByteCharInCharSet(kana, id), -1) << id;
}

// ---- Glyph fetching ----------------------------------------------------------------------------

// One code through the glyph source into the font's next cell.
FontGlyphEntry *Fetch(FontRecord *font, uint32_t code)
{
    // Returns the new entry, or nullptr when no glyph could be made for the code.
    return AddFontGlyphs(1, &code, font, 1);
}

// A memory-cache cell's row.
const uint8_t *CellRow(const FontRecord *font, const FontGlyphEntry *entry, int y)
{
    return font->memoryPixels + (static_cast<size_t>(entry->row) * font->cellSize + y) * font->memoryPitch;
}

TEST_F(FontSystemTest, CachedGlyphsAreWhatGdiDraws)
{
    struct Case {
        const char *name;
        int type;
        uint32_t code;
        UINT format;
    };
    const Case cases[] = {
        {"plain A", 0, 'A', GGO_BITMAP},
        {"plain g", 0, 'g', GGO_BITMAP},
        {"grey A", 2, 'A', GGO_GRAY4_BITMAP},
        {"grey j", 2, 'j', GGO_GRAY4_BITMAP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int font = CreateFontToHandleW(MonoFace, 16, -1, c.type, 0);
        ASSERT_NE(font, -1);
        FontRecord *f = Record(font);
        // 0 means the glyphs go to the memory cache, which is what CellRow reads.
        ASSERT_EQ(f->textureCache, 0);
        const ReferenceGlyph expected = OutlineOf(f->gdi->font, c.code, c.format);
        const int rows = static_cast<int>(expected.metrics.gmBlackBoxY);
        const int columns = static_cast<int>(expected.metrics.gmBlackBoxX);
        ASSERT_GT(rows, 0);
        // GDI pads each row to a DWORD. `/` binds before `&`, so a 40-byte buffer of 10 rows gives
        // a pitch of 4.
        const int pitch = static_cast<int>(expected.bits.size()) / rows & ~3;
        FontRecord *holder = nullptr;
        int x = 0, y = 0;
        // The holder receives the font that actually owns the glyph, and x and y receive that
        // font's offsets. Here it must be f itself.
        const FontGlyphEntry *entry = FindFontGlyph(f, c.code, &holder, &x, &y, 0, 1);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(holder, f);
        EXPECT_EQ(entry->code, c.code);
        EXPECT_EQ(entry->width, columns);
        EXPECT_EQ(entry->height, rows);
        EXPECT_EQ(entry->xOffset, expected.metrics.gmptGlyphOrigin.x);
        // The offset is measured from the top of the line. For example, ascent 15 with origin y 12
        // gives 3.
        EXPECT_EQ(entry->yOffset, expected.ascent - expected.metrics.gmptGlyphOrigin.y);
        EXPECT_EQ(entry->advance, expected.metrics.gmCellIncX);
        for (int row = 0; row < rows; ++row) {
            const uint8_t *cell = CellRow(f, entry, row);
            const uint8_t *source = expected.bits.data() + row * pitch;
            for (int column = 0; column < columns; ++column) {
                if (c.format == GGO_BITMAP) {
                    // One bit per pixel, most significant bit first, in both the GDI rows and the
                    // cache.
                    const int bit = (source[column >> 3] >> (7 - (column & 7))) & 1;
                    ASSERT_EQ((cell[column >> 3] >> (7 - (column & 7))) & 1, bit) << row << "," << column;
                } else {
                    const int level = source[column];
                    // GGO_GRAY4 levels run from 0 to 16. The cache stores level - 1 for any
                    // non-zero level, so 16 becomes 15 and 1 becomes 0.
                    ASSERT_EQ(cell[column], level ? level - 1 : 0) << row << "," << column;
                }
            }
        }
        // The same code again is a table hit, not a second fetch.
        const int slot = f->nextSlot;
        EXPECT_EQ(FindFontGlyph(f, c.code, &holder, &x, &y, 0, 1), entry);
        EXPECT_EQ(f->nextSlot, slot);
        DeleteFontHandle(font);
    }
}

TEST_F(FontSystemTest, SpacesStoreOnlyTheirAdvance)
{
    // Default face, edged type 1, Shift-JIS and edge 2. Code 0x3000 is the ideographic space.
    const int font = CreateFontToHandleW(nullptr, 16, -1, 1, FONT_CHARSET_SHIFTJIS, 2);
    ASSERT_NE(font, -1);
    FontRecord *f = Record(font);
    for (const uint32_t code : {0x20u, 0x3000u}) {
        SCOPED_TRACE(code);
        const ReferenceGlyph expected = OutlineOf(f->gdi->font, code, GGO_BITMAP);
        const FontGlyphEntry *entry = Fetch(f, code);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->width, 0);
        EXPECT_EQ(entry->height, 0);
        // An edged font adds its edge on both sides.
        EXPECT_EQ(entry->advance, expected.metrics.gmCellIncX + 4);
    }
}

TEST_F(FontSystemTest, CodesAboveFfffGoThroughTheirGlyphIndex)
{
    const int font = CreateFontToHandleW(MonoFace, 16, -1, 0, 0);
    FontRecord *f = Record(font);
    // Wine does not join the surrogate pair: the placement gives glyph 0,
    // the font's missing-glyph box.
    const ReferenceGlyph expected = OutlineOf(f->gdi->font, 0, GGO_BITMAP | GGO_GLYPH_INDEX);
    const FontGlyphEntry *entry = Fetch(f, 0x1F600);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->code, 0x1F600u);
    // A code above 0xFFFF has no slot. It is kept in the separate wideCodes list instead.
    EXPECT_EQ(entry->slot, nullptr);
    EXPECT_EQ(entry->width, static_cast<int>(expected.metrics.gmBlackBoxX));
    EXPECT_EQ(entry->advance, expected.metrics.gmCellIncX);
    ASSERT_EQ(f->wideCodeCount, 1);
    EXPECT_EQ(f->wideCodes[0], entry);
}

TEST_F(FontSystemTest, MissingCodeComesFromTheSubstitutionFont)
{
    const int font = CreateFontToHandleW(MonoFace, 16, -1, 0, 0);
    const int japanese = CreateFontToHandleW(L"IPAGothic", 16, -1, 0, FONT_CHARSET_SHIFTJIS);
    FontRecord *f = Record(font);
    // Without the font's Unicode ranges, a missing code could not be told apart, and the
    // substitution test would prove nothing.
    ASSERT_NE(f->gdi->unicodeRanges, nullptr);
    ASSERT_EQ(AddSubstitutionFont(font, japanese, 3, -2), 0);
    QnTest::LogCapture log;
    // The font itself fails quietly ...
    EXPECT_EQ(Fetch(f, 0x3042), nullptr);
    EXPECT_EQ(f->glyphs[0].valid, 0);
    EXPECT_TRUE(log.entries().empty());
    // ... so that the lookup finds the character in the substitute.
    FontRecord *holder = nullptr;
    int x = 0, y = 0;
    const FontGlyphEntry *entry = FindFontGlyph(f, 0x3042, &holder, &x, &y, 0, 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(holder, Record(japanese));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -2);
    EXPECT_GT(entry->width, 0);
    EXPECT_TRUE(log.entries().empty());
    // A code the font has is still its own.
    EXPECT_NE(Fetch(f, 'A'), nullptr);
}

// Fails every outline request: fonts made meanwhile look like raster fonts,
// and fetches fail.
DWORD WINAPI NoOutlines(HDC, UINT, UINT, LPGLYPHMETRICS, DWORD, LPVOID, const MAT2 *) { return GDI_ERROR; }

class OutlineSeam {
public:
    // Saves the previous function and restores it in the destructor, so only this scope sees
    // failing outlines.
    explicit OutlineSeam(GlyphOutlineFunction function = NoOutlines) : previous_(SetGlyphOutlineFunction(function)) {}
    ~OutlineSeam() { SetGlyphOutlineFunction(previous_); }

private:
    GlyphOutlineFunction previous_;
};

// The extent GDI measures for the text in the font's own HFONT.
SIZE MeasuredExtent(const FontRecord *f, const wchar_t *text)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, f->gdi->font);
    SIZE extent = {};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &extent);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return extent;
}

TEST_F(FontSystemTest, RasterFontsDrawIntoTheirDib)
{
    int font;
    {
        // The seam lives only during creation, so the font is made as a raster font, while later
        // fetches use real GDI.
        OutlineSeam seam;
        font = CreateFontToHandleW(MonoFace, 16, -1, 3, 0, 1);
    }
    ASSERT_NE(font, -1);
    FontRecord *f = Record(font);
    EXPECT_EQ(f->gdi->rasterFont, 1);
    // Type 3 was asked for, but a raster font keeps only the edge bit.
    EXPECT_EQ(f->typeFlags, 1u);   // never anti-aliased
    // The cache bits are checked as 16 for this raster font, although the font was created with
    // type 3.
    EXPECT_EQ(f->cacheBits, 16);
    ASSERT_NE(f->gdi->dib, nullptr);
    EXPECT_GE(f->gdi->dibPitch, 1);

    const SIZE extent = MeasuredExtent(f, L"A");

    const FontGlyphEntry *entry = Fetch(f, 'A');
    ASSERT_NE(entry, nullptr);
    // Drawn at the cell's top left; edge 1 on each side.
    EXPECT_EQ(entry->xOffset, 0);
    EXPECT_EQ(entry->yOffset, 0);
    EXPECT_EQ(entry->width, extent.cx + 2);
    EXPECT_EQ(entry->height, extent.cy + 2);
    EXPECT_EQ(entry->advance, extent.cx + 2);
    int body = 0, edge = 0;
    for (int y = 0; y < entry->height; ++y)
        for (int x = 0; x < entry->width; ++x) {
            const uint8_t v = CellRow(f, entry, y)[x];
            // Counts the pixels by cache value: 1 for body and 2 for edge. Both must be plentiful
            // for the drawing to count as real.
            body += v == 1;
            edge += v == 2;
        }
    EXPECT_GT(body, 10);
    EXPECT_GT(edge, body / 2);
    EXPECT_EQ(DeleteFontHandle(font), 0);
}

// A face whose line is taller than its widest character plus four (Courier
// 13: "M" measures 7 x 14): a raster glyph keeps the whole measured height,
// plus the edge on both sides.
TEST_F(FontSystemTest, RasterGlyphsKeepTheirMeasuredHeight)
{
    for (const int edge : {0, 1, 2}) {
        SCOPED_TRACE(edge);
        int font;
        {
            OutlineSeam seam;
            font = CreateFontToHandleW(L"Courier", 13, -1, edge > 0 ? 1 : 0, 0, edge);
        }
        ASSERT_NE(font, -1);
        FontRecord *f = Record(font);
        ASSERT_EQ(f->gdi->rasterFont, 1);
        const SIZE extent = MeasuredExtent(f, L"M");
        // Guards the premise. If the face's M were not taller than it is wide plus four, the test
        // would no longer cover this case.
        ASSERT_GT(extent.cy, extent.cx + 4) << "the face no longer shows the case";

        const FontGlyphEntry *entry = Fetch(f, 'M');
        ASSERT_NE(entry, nullptr);
        // The width, height and advance all add the edge twice. Edge 0 gives the bare measured
        // extent.
        EXPECT_EQ(entry->width, extent.cx + 2 * edge);
        EXPECT_EQ(entry->height, extent.cy + 2 * edge);
        EXPECT_EQ(entry->advance, extent.cx + 2 * edge);
        EXPECT_EQ(DeleteFontHandle(font), 0);
    }
}

TEST_F(FontSystemTest, FailedOutlinesAreLoggedAndSkipped)
{
    const int font = CreateFontToHandleW(MonoFace, 16, -1, 0, 0);
    FontRecord *f = Record(font);
    QnTest::LogCapture log;
    {
        OutlineSeam seam;
        EXPECT_EQ(Fetch(f, 'A'), nullptr);
    }
    // A failed outline uses no slot and leaves no code-table entry. It writes exactly one log
    // line.
    EXPECT_EQ(f->nextSlot, 0);
    EXPECT_EQ(f->codeTable['A'].present, 0);
    EXPECT_EQ(log.count(L"Win32API GetGlyphOutline が失敗しました\n"), 1);
}

// ---- Registered faces and face names -------------------------------------------------------------

TEST_F(FontSystemTest, RegisteredFontFileIsSelectableByName)
{
    // Registered before any font asks for "Tahoma": Wine keeps the face it
    // first chose for a request.
    const wchar_t *path = L"Z:\\usr\\share\\wine\\fonts\\tahoma.ttf";
    const HANDLE registration = AddFontFileW(path);
    // The registration handle is released through RemoveFontMemory at the end.
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(CheckFontNameW(L"Tahoma", FONT_CHARSET_WINDOWS_1252), 1);
    const int font = CreateFontToHandleW(L"Tahoma", 16, -1, 0, FONT_CHARSET_WINDOWS_1252);
    ASSERT_NE(font, -1);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, Record(font)->gdi->font);
    wchar_t face[LF_FACESIZE] = {};
    // GetTextFaceW reports the face GDI actually selected, not the requested name.
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, previous);
    DeleteDC(dc);
    EXPECT_EQ(std::wstring(face), L"Tahoma");
    DeleteFontHandle(font);
    EXPECT_EQ(RemoveFontMemory(registration), 0);
}

TEST_F(FontSystemTest, FontFilesThatAreNoFontsGiveNothing)
{
    QnTest::TemporaryFolder folder;
    const std::wstring missing = folder.file(L"missing.ttf");
    QnTest::LogCapture log;
    EXPECT_EQ(AddFontFileW(missing.c_str()), nullptr);
    // A missing file logs its full path once.
    EXPECT_EQ(log.count(L"Font File Open Error : " + missing + L"\n"), 1);

    const std::wstring empty = folder.file(L"empty.ttf");
    const std::wstring garbage = folder.file(L"garbage.ttf");
    HANDLE file = CreateFileW(empty.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    file = CreateFileW(garbage.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string bytes(4096, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 3);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // An empty file, a file that is not a font, a memory block of size 0 and a null path all give
    // nullptr.
    EXPECT_EQ(AddFontFileW(empty.c_str()), nullptr);
    EXPECT_EQ(AddFontFileW(garbage.c_str()), nullptr);
    EXPECT_EQ(AddFontMemory(bytes.data(), 0), nullptr);
    EXPECT_EQ(AddFontFileW(nullptr), nullptr);
}

TEST_F(FontSystemTest, FaceNamesAreCheckedPerCharSet)
{
    EXPECT_EQ(CheckFontNameW(MonoFace, FONT_CHARSET_WINDOWS_1252), 1);
    EXPECT_EQ(CheckFontName("DejaVu Sans Mono", FONT_CHARSET_DEFAULT), 1);
    EXPECT_EQ(CheckFontNameW(L"IPAGothic", FONT_CHARSET_SHIFTJIS), 1);
    EXPECT_EQ(CheckFontNameW(L"No Such Face Anywhere", FONT_CHARSET_WINDOWS_1252), 0);
    // A null name is not an error code; it simply finds nothing.
    EXPECT_EQ(CheckFontNameW(nullptr, 0), 0);
    // Listing without a filter finds the installed families once each.
    std::vector<wchar_t> names(256 * FONT_ENUM_NAME_UNITS);
    const int count = ListFontNamesW(names.data(), 256, 0);
    int mono = 0;
    // Exactly one match, so a family that GDI reports more than once is listed only once.
    for (int i = 0; i < count; ++i) mono += std::wstring(&names[static_cast<size_t>(i) * FONT_ENUM_NAME_UNITS]) == MonoFace;
    EXPECT_EQ(mono, 1);
    // A maximum stops the listing.
    EXPECT_EQ(ListFontNamesW(names.data(), 2, 0), 2);
}

} // namespace
