// The game's generated font as the game uses it: registered privately from
// "font\PixelMplus10-Regular.ttf" beside the game, selected by its face name
// through plain GDI at 10 pixels. Its glyphs must come out exactly as the
// source bitmaps (the generator writes those to fontcheck.txt), its metrics
// must be the ones the game's text layout counts on, and every character of
// the game's own texts must have a glyph.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The path is relative, so registration only finds the font when the working directory is the
// game's folder. Removal has to pass this same string, with the same FR_PRIVATE flag, to match the
// registration.
const char kFontPath[] = "font\\PixelMplus10-Regular.ttf";

// One record of fontcheck.txt. `left` is the x of the first column from the pen, `ascent` is the y
// of the top row above the baseline, and `rows` holds the bitmap with its top row first, where '#'
// marks a lit pixel.
struct ExpectedGlyph {
    wchar_t code = 0;
    int left = 0, ascent = 0, advance = 0;
    std::vector<std::string> rows;
};

// Each record is a hex code, left, ascent, advance and a row count, followed by that many
// whitespace-separated row tokens. Reading stops at the first record whose five numbers do not
// parse. A file that cannot be opened gives an empty list, which the caller's size check reports.
std::vector<ExpectedGlyph> ReadExpectedGlyphs()
{
    std::vector<ExpectedGlyph> glyphs;
    FILE *f = _wfopen(QN_GAMEDATA_DIR L"\\fontcheck.txt", L"rb");
    if (f == nullptr) return glyphs;
    unsigned code = 0;
    int left = 0, ascent = 0, advance = 0, rows = 0;
    // fscanf returns how many fields it filled, so the loop ends at end of file or at a malformed
    // record.
    while (std::fscanf(f, "%x %d %d %d %d", &code, &left, &ascent, &advance, &rows) == 5) {
        ExpectedGlyph g;
        g.code = static_cast<wchar_t>(code);
        g.left = left;
        g.ascent = ascent;
        g.advance = advance;
        char row[64];
        // A row token longer than 63 characters is read in pieces, and each piece counts as a row.
        // A record with fewer tokens than its count is still kept.
        for (int r = 0; r < rows && std::fscanf(f, "%63s", row) == 1; ++r) g.rows.emplace_back(row);
        glyphs.push_back(g);
    }
    std::fclose(f);
    return glyphs;
}

// Lit pixels as (x from the pen, y up from the baseline).
using PixelSet = std::set<std::pair<int, int>>;

// Row r, column c maps to (left + c, ascent - r). For example, with left 1 and ascent 7, a '#' at
// row 0, column 2 becomes (3, 7), and one at row 8 becomes (x, -1), below the baseline.
PixelSet ExpectedPixels(const ExpectedGlyph &g)
{
    PixelSet lit;
    for (size_t r = 0; r < g.rows.size(); ++r)
        for (size_t c = 0; c < g.rows[r].size(); ++c)
            if (g.rows[r][c] == '#') lit.insert({g.left + static_cast<int>(c), g.ascent - static_cast<int>(r)});
    return lit;
}

// The first call passes no buffer and only measures the bitmap. The second call fills it. The
// advance comes from gmCellIncX even when the glyph has no pixels.
PixelSet RenderedPixels(HDC dc, wchar_t ch, int *advance)
{
    // MAT2 entries are FIXED values {fract, value}, so {0, 1} is 1.0 and this is the identity
    // transform.
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm = {};
    const DWORD size = GetGlyphOutlineW(dc, ch, GGO_BITMAP, &gm, 0, nullptr, &identity);
    PixelSet lit;
    *advance = gm.gmCellIncX;
    // A glyph with no black pixels, such as a space, reports size 0. Both that case and GDI_ERROR
    // give an empty set.
    if (size == GDI_ERROR || size == 0) return lit;
    std::vector<unsigned char> bits(size);
    GetGlyphOutlineW(dc, ch, GGO_BITMAP, &gm, size, bits.data(), &identity);
    // GGO_BITMAP rows are 1 bit per pixel, padded to whole DWORDs. For example, a black box 7 wide
    // gives (7 + 31) / 32 * 4 = 4 bytes per row.
    const UINT pitch = (gm.gmBlackBoxX + 31) / 32 * 4;
    for (UINT y = 0; y < gm.gmBlackBoxY; ++y)
        for (UINT x = 0; x < gm.gmBlackBoxX; ++x)
            if (bits[y * pitch + x / 8] & (0x80 >> (x % 8)))
                lit.insert({gm.gmptGlyphOrigin.x + static_cast<int>(x), gm.gmptGlyphOrigin.y - static_cast<int>(y)});
    return lit;
}

// Draws the window x 0..10, y 9 down to -2 as text, top row first. Only pixels inside it take part
// in a comparison, and a failure prints both grids.
std::string Picture(const PixelSet &lit)
{
    std::string out;
    for (int y = 9; y >= -2; --y) {
        for (int x = 0; x < 11; ++x) out += lit.count({x, y}) ? '#' : '.';
        out += '\n';
    }
    return out;
}

// A negative height requests a character height in pixels, a positive one a cell height.
// NONANTIALIASED_QUALITY keeps the output one bit deep. If the face is not registered, GDI maps
// the name to another font, which the face-name check catches.
HFONT CreateGameFont(int height)
{
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"PixelMplus10");
}

// The texts the game draws or shows: caption and messages of its start and
// end, the opening's and ending's story texts, the opening's caption, the
// option screen's help texts.
const wchar_t *const kGameTexts[] = {
    L"霧山奇譚_体験版", L"フォント読込失敗", L"remove failure", L"オプション設定の保存に失敗しました。",
    L"オプション設定の読み込みに失敗しました。デフォルト設定をロードします。",
    L"時は平安の世、穏やかな日々を送る東の国の都に", L"忍び寄る影があった。",
    L"活発になる妖怪達の動き…その勢力は都付近にまで及び、", L"都の防衛突破も時間の問題であった。",
    L"明確な指揮系統に従い行動する妖怪達…", L"その背後にある親玉の影を追い、", L"動き出す精鋭の討魔剣士達。",
    L"妖怪の親玉、その名は”鵺”", L"その姿を見たものは、", L"誰一人生きて帰ってくることはなかった…",
    L"事態を重く見た帝は、", L"最強の討魔剣士、アカネに鵺の討伐を命じるのであった。",
    L"体験版で遊べるのはここまでです。", L"製品版では全５ステージに加え、",
    L"いくつかのおまけ要素を用意する予定です。", L"製品版をお楽しみに！", L"鈴鳴工房 Presents",
    L"左に歩く／カーソルの移動", L"カーソルの移動", L"右に歩く／カーソルの移動", L"攻撃／項目の決定",
    L"ジャンプ／項目のキャンセル", L"ダッシュ", L"ポーズ／項目の決定", L"回復アイテムの使用",
    L"START:確定　ATTACK:やりなおす　JUMP:キャンセル", L"キーコンフィグ画面に移動",
    L"ウィンドウサイズの変更（次回起動時に反映されます。）", L"タイトル画面に戻る",
};

class GameFont : public testing::Test {
protected:
    void SetUp() override
    {
        // Holds the number of fonts added, or 0 on failure. Each test asserts at least 1 before
        // using it.
        added_ = AddFontResourceExA(kFontPath, FR_PRIVATE, nullptr);
        dc_ = CreateCompatibleDC(nullptr);
    }
    void TearDown() override
    {
        DeleteDC(dc_);
        // Removal is skipped when nothing was added. RemovesWhatItAdded also zeroes added_, so the
        // font is not removed twice.
        if (added_ > 0) RemoveFontResourceExA(kFontPath, FR_PRIVATE, nullptr);
    }
    int added_ = 0;
    HDC dc_ = nullptr;
};

} // namespace

TEST_F(GameFont, RegistersAndDrawsTheSourceBitmapsAtTenPixels)
{
    ASSERT_GE(added_, 1) << "the font beside the game could not be registered";
    // At a character height of 10 the cell must be 11 pixels high, with 9 of them at or above the
    // baseline.
    const HFONT font = CreateGameFont(-10);
    const HGDIOBJ old = SelectObject(dc_, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc_, LF_FACESIZE, face);
    EXPECT_STREQ(face, L"PixelMplus10");
    TEXTMETRICW tm = {};
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    EXPECT_EQ(tm.tmHeight, 11);
    EXPECT_EQ(tm.tmAscent, 9);

    const std::vector<ExpectedGlyph> expected = ReadExpectedGlyphs();
    // Exactly five records are expected. A missing file yields zero records and fails here, before
    // any glyph is checked.
    ASSERT_EQ(expected.size(), 5u) << "fontcheck.txt is missing or incomplete";
    for (const ExpectedGlyph &g : expected) {
        int advance = 0;
        const PixelSet got = RenderedPixels(dc_, g.code, &advance);
        const PixelSet want = ExpectedPixels(g);
        // This guards against a record with no '#', where two empty pictures would compare equal
        // and pass.
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(Picture(got), Picture(want)) << "U+" << std::hex << static_cast<unsigned>(g.code);
        EXPECT_EQ(advance, g.advance) << "U+" << std::hex << static_cast<unsigned>(g.code);
    }
    // The previous object is selected back before the font is deleted, because a font still
    // selected into a DC should not be deleted.
    SelectObject(dc_, old);
    DeleteObject(font);
}

TEST_F(GameFont, CellHeightTenKeepsOnePixelOfLeading)
{
    ASSERT_GE(added_, 1);
    const HFONT font = CreateGameFont(10);
    const HGDIOBJ old = SelectObject(dc_, font);
    TEXTMETRICW tm = {};
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    EXPECT_EQ(tm.tmHeight, 10);
    // A cell height of 10 with 1 pixel of internal leading leaves a character height of 9.
    EXPECT_EQ(tm.tmInternalLeading, 1);
    SelectObject(dc_, old);
    DeleteObject(font);
}

TEST_F(GameFont, EveryCharacterOfTheGameTextsHasAGlyph)
{
    ASSERT_GE(added_, 1);
    const HFONT font = CreateGameFont(-10);
    const HGDIOBJ old = SelectObject(dc_, font);
    for (const wchar_t *text : kGameTexts) {
        const int length = static_cast<int>(wcslen(text));
        std::vector<WORD> indices(static_cast<size_t>(length));
        // With GGI_MARK_NONEXISTING_GLYPHS, a character the font lacks gets index 0xFFFF instead
        // of the default glyph's index. The call returns the number of indices written.
        ASSERT_EQ(GetGlyphIndicesW(dc_, text, length, indices.data(), GGI_MARK_NONEXISTING_GLYPHS),
                  static_cast<DWORD>(length));
        for (int i = 0; i < length; ++i)
            EXPECT_NE(indices[static_cast<size_t>(i)], 0xFFFF)
                << "no glyph for U+" << std::hex << static_cast<unsigned>(text[i]) << " in the text " << i;
    }
    SelectObject(dc_, old);
    DeleteObject(font);
}

TEST_F(GameFont, RemovesWhatItAdded)
{
    ASSERT_GE(added_, 1);
    // Zeroing added_ afterwards keeps TearDown from removing the font a second time.
    EXPECT_NE(RemoveFontResourceExA(kFontPath, FR_PRIVATE, nullptr), 0);
    added_ = 0;
}
