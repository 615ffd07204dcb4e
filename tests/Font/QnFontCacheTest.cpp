// The glyph cache and its rasteriser: cache sizing, the texture cache's
// graphs (made on a pretend device), lookups with their
// fall-backs, the ring and the list above 0xFFFF, bound glyphs and
// substitution fonts, every source kind into every cache format, edges, and
// bad input (random bitmaps and codes). Synthetic caches are FontRecords
// set up directly; real glyphs come from Wine's GDI.

#include "QnFontTestSupport.h"
#include "QnLogCapture.h"
#include "QnTestRandom.h"

#include "Font/QnFont.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphTestDevice.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Tests the font glyph cache, both on font records built by hand (SyntheticCache) and on fonts
// made through the font system (FontCacheSystemTest). The tests check cache sizes, the graphs a
// texture cache requests, how each source kind is encoded into each cache format, edge drawing,
// and the lookup tables that ring eviction, the list above 0xFFFF, bound glyphs and substitution
// fonts leave behind. SyntheticCache writes the pretend device's flag and the global palette
// setting before SetupFontGlyphCache runs, so those must be in place before setup. The system
// tests swap the glyph outline function with SetGlyphOutlineFunction to count or refuse GDI
// requests, then put the previous one back.
constexpr wchar_t MonoFace[] = L"DejaVu Sans Mono";

// ---- Synthetic caches ------------------------------------------------------------------------

struct CacheSpec {
    // Requested cell side in pixels; setup may enlarge it, as the sizing cases show 21 becoming 32
    // with edge 2 and 8 becoming 14 for height 13.
    int cellSize;
    int height;
    // Copied unchanged into typeFlags; the edge-graph and cell-bound checks read bit 0 (type & 1)
    // as the edged flag.
    int type;
    // Edge brush radius: a brush of size n spans 2n + 1 pixels and widens a glyph by 2n.
    int edgeSize;
    int texture;        // a device exists and makes graphs
    // Passed to setup as params.premultipliedCache.
    int premultiplied;
    // Written into the global GraphicsState.palette4Textures, not into the font record; every
    // SyntheticCache sets it again from its own spec.
    int paletted;
    // Passed as params.no32BitCache; the encoding cases set it to get 16-bit (4444) texels.
    int no32Bit;
    // Wished cell count (params.cacheCharCount); 0 lets setup derive the count, which the sizing
    // cases show following the screen and texture limits.
    int cacheCharCount;
};

// A font record with only what the cache reads, its cache set up.
class SyntheticCache {
public:
    // device_ is declared before font_, so the pretend device already exists when the body sets
    // its flag and calls setup.
    explicit SyntheticCache(const CacheSpec &spec) : font_(new FontRecord())
    {
        QnTest::GraphDevice().device = spec.texture;
        // Global state that outlives this object; each SyntheticCache overwrites it from its spec.
        GraphicsState.palette4Textures = spec.paletted;
        FontRecord *f = font_.get();
        // Setup and release reach GDI data through this pointer, so it points at the record's own
        // block.
        f->gdi = &f->gdiBlock;
        // -1 marks "no graph yet", so release has nothing to free when setup falls back to a
        // memory cache.
        f->cacheGraph = f->edgeGraph = -1;
        for (HandleValue &graph : f->quadGraphs) graph = -1;
        f->cellSize = static_cast<uint16_t>(spec.cellSize);
        f->height = static_cast<uint16_t>(spec.height);
        f->typeFlags = static_cast<uint32_t>(spec.type);
        f->edgeSize = spec.edgeSize;
        FontCreateParams params = {};
        params.premultipliedCache = spec.premultiplied;
        params.no32BitCache = spec.no32Bit;
        params.cacheCharCount = spec.cacheCharCount;
        // The result is kept rather than asserted so that tests can check it; the tests treat 0 as
        // success.
        result_ = SetupFontGlyphCache(&params, f, 0);
    }
    // Runs before the members are destroyed, so the pretend device (device_) is still alive while
    // the cache's graphs are released.
    ~SyntheticCache()
    {
        ReleaseFontGlyphCache(font_.get());
    }
    // Lets tests read and change record fields directly, for example cacheBits or maxPaletteIndex,
    // between setup and storing.
    FontRecord *operator->() const { return font_.get(); }
    FontRecord *get() const { return font_.get(); }
    int result() const { return result_; }

private:
    // Destroyed after font_ because members are destroyed in reverse declaration order.
    QnTest::PretendGraphDevice device_;
    std::unique_ptr<FontRecord> font_;
    int result_ = 0;
};

// Sizing depends on the screen mode, so each test runs at 320 x 240 and the mode goes back to 640
// x 480 afterwards.
class FontCacheTest : public testing::Test {
protected:
    void SetUp() override { RequestScreenMode(320, 240, 16, 60); }
    void TearDown() override { RequestScreenMode(640, 480, 16, 60); }
};

// Copies bytesPerPixel bytes into the low end of a zeroed 32-bit value (little-endian on this
// platform), so a 16-bit texel reads as 0..0xFFFF and a 32-bit one reads as-is.
uint32_t TexturePixel(const FontRecord *font, int x, int y)
{
    const BASEIMAGE &image = font->cacheImage;
    const uint8_t *p = static_cast<const uint8_t *>(image.pixels) + y * image.pitch + x * image.format.bytesPerPixel;
    uint32_t value = 0;
    std::memcpy(&value, p, image.format.bytesPerPixel);
    return value;
}

// Where a glyph's top-left pixel lands in a texture cache (one pixel of margin).
int CellLeft(const FontRecord *font, const FontGlyphEntry *entry) { return entry->column * font->cellSize + 1; }
// With a 16-pixel cell, row 2 starts at pixel 33; texture cells are laid out by column and row,
// with a one-pixel margin inside each cell.
int CellTop(const FontRecord *font, const FontGlyphEntry *entry) { return entry->row * font->cellSize + 1; }

// A memory cache stacks its cells in one column, so only entry->row matters. x is a byte index
// within the row, so in a 1-bit cache (pitch 2) it selects a byte, not a pixel. Example: row 1,
// cell 16, y 0 reads byte row 16.
uint8_t MemoryPixel(const FontRecord *font, const FontGlyphEntry *entry, int x, int y)
{
    return font->memoryPixels[(static_cast<size_t>(entry->row) * font->cellSize + y) * font->memoryPitch + x];
}

// One row of levels as an 8-bit source.
int StoreLevels(FontRecord *font, int kind, const std::vector<uint8_t> &levels, int width, int height, int yOffset = 0)
{
    // Every call stores into glyphs[0] as 'X', with the source pitch and the advance both equal to
    // width, so consecutive calls overwrite the same cell.
    return StoreGlyphInCache(font, &font->glyphs[0], 'X', 0, kind, levels.data(), width, height, width, 0, yOffset,
                             width, 0);
}

// ---- Sizing -------------------------------------------------------------------------------------

TEST_F(FontCacheTest, SizingFollowsScreenCountsAndLimits)
{
    // One row per sizing scenario: the spec, the device's texture limit, and the fields expected
    // after setup.
    struct Case {
        const char *name;
        CacheSpec spec;
        int maxTexture;
        int cellSize, height, cacheWidth, cacheHeight, cells, perColumn, texture;
    };
    // Worked rows: a 24-pixel cell in a 256 x 128 texture gives 256/24 = 10 columns of 128/24 = 5
    // cells, so 50 cells, more than the 30 wished; a 64 limit gives 2 x 2 = 4. A wish of 3000 and
    // the derived count for 8-pixel memory cells both end at 2024. Memory caches are one cell wide
    // and cells x cellSize tall.
    const Case cases[] = {
        {"texture, screen share", {24, 20, 2, 0, 1, 0, 0, 0, 0}, 4096, 24, 20, 256, 256, 100, 10, 1},
        {"texture, 3000 wished", {24, 20, 2, 0, 1, 0, 0, 0, 3000}, 4096, 24, 20, 2048, 1024, 2024, 42, 1},
        {"texture, 30 wished", {24, 20, 2, 0, 1, 0, 0, 0, 30}, 4096, 24, 20, 256, 128, 50, 5, 1},
        {"texture, device limit", {24, 20, 2, 0, 1, 0, 0, 0, 0}, 64, 24, 20, 64, 64, 4, 2, 1},
        {"memory, small cells", {8, 8, 0, 0, 0, 0, 0, 0, 0}, 4096, 8, 8, 8, 2024 * 8, 2024, 2024, 0},
        {"memory, large cells", {256, 200, 2, 0, 0, 0, 0, 0, 0}, 4096, 256, 200, 256, 20 * 256, 20, 20, 0},
        {"memory, wished", {16, 16, 2, 0, 0, 0, 0, 0, 50}, 4096, 16, 16, 16, 50 * 16, 50, 50, 0},
        {"edge 2 grows cell and height", {21, 17, 1, 2, 0, 0, 0, 0, 10}, 4096, 32, 22, 32, 320, 10, 10, 0},
        {"cell never below height", {8, 13, 0, 0, 0, 0, 0, 0, 10}, 4096, 14, 14, 14, 140, 10, 10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCache cache(c.spec);
        // Written after the constructor has already sized the cache, so cases with a smaller limit
        // release and set up again to have the limit take effect.
        GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = c.maxTexture;
        if (c.maxTexture != 4096) {
            // Sized again under the smaller limit.
            ReleaseFontGlyphCache(cache.get());
            // Setup may have enlarged cellSize and height, so the spec's values are restored
            // before sizing again.
            cache->cellSize = static_cast<uint16_t>(c.spec.cellSize);
            cache->height = static_cast<uint16_t>(c.spec.height);
            FontCreateParams params = {};
            // The second setup gets zeroed params, so no wished count or premultiplied flag is
            // applied again; the only case that takes this path has both at 0 anyway.
            ASSERT_EQ(SetupFontGlyphCache(&params, cache.get(), 0), 0);
        }
        // This is the constructor's first setup result, not the re-setup's.
        ASSERT_EQ(cache.result(), 0);
        EXPECT_EQ(cache->textureCache, c.texture);
        EXPECT_EQ(cache->cellSize, c.cellSize);
        EXPECT_EQ(cache->height, c.height);
        EXPECT_EQ(cache->cacheWidth, c.cacheWidth);
        EXPECT_EQ(cache->cacheHeight, c.cacheHeight);
        EXPECT_EQ(cache->cellCount, c.cells);
        EXPECT_EQ(cache->cellsPerColumn, c.perColumn);
        // Cells run down each column; the one after the last is the sentinel.
        const FontGlyphEntry &last = cache->glyphs[c.cells - 1];
        // Cells are numbered down each column: with 2 per column, the device-limit case's cell 3
        // sits at column 1, row 1.
        EXPECT_EQ(last.column, (c.cells - 1) / c.perColumn);
        EXPECT_EQ(last.row, (c.cells - 1) % c.perColumn);
        // glyphs has one entry past cellCount whose cell is -1, marking the end.
        EXPECT_EQ(cache->glyphs[c.cells].cell, -1);
    }
}

TEST_F(FontCacheTest, MemoryCacheBitsFollowTheType)
{
    // Every type with bit 0 set also gets edge size 1 through type & 1 below.
    for (const int type : {0, 1, 2, 3, 0x12, 0x13, 0x22, 0x23}) {
        SCOPED_TRACE(type);
        SyntheticCache cache({16, 16, type, type & 1, 0, 0, 0, 0, 20});
        ASSERT_EQ(cache.result(), 0);
        // Only type 0 is stored at 1 bit per pixel: 16 pixels fit a 2-byte pitch. Every other type
        // uses one byte per pixel, so the pitch equals the (possibly enlarged) cellSize.
        EXPECT_EQ(cache->memoryBits, type == 0 ? 1 : 8);
        EXPECT_EQ(cache->memoryPitch, type == 0 ? 2 : cache->cellSize);
        // A memory cache still reports 16 cache bits.
        EXPECT_EQ(cache->cacheBits, 16);
    }
}

TEST_F(FontCacheTest, TextureCacheAsksForItsGraph)
{
    struct Case {
        const char *name;
        CacheSpec spec;
        // fill is the value the whole texture starts as: transparent white in straight formats
        // (0x00FFFFFF, 0x0FFF, 0x7FFF), and 0 in premultiplied and paletted ones.
        int bits, alphaChannel, alphaTest, paletteBits, imageWidth, fill;
    };
    // Edged type 3 doubles the image width to 256 so that the edge plane sits in the right half;
    // the palette size follows the type, 256 entries for anti-aliased type 2 and 16 for plain type
    // 0.
    const Case cases[] = {
        {"anti-aliased, 32 bits", {16, 16, 2, 0, 1, 0, 0, 0, 20}, 32, 1, 0, 0, 128, 0x00FFFFFF},
        {"anti-aliased, 16 bits", {16, 16, 2, 0, 1, 0, 0, 1, 20}, 16, 1, 0, 0, 128, 0x0FFF},
        {"premultiplied", {16, 16, 2, 0, 1, 1, 0, 0, 20}, 32, 1, 0, 0, 128, 0},
        {"plain", {16, 16, 0, 0, 1, 0, 0, 0, 20}, 16, 0, 1, 0, 128, 0x7FFF},
        {"edged: twice as wide", {16, 16, 3, 1, 1, 0, 0, 0, 20}, 32, 1, 0, 0, 256, 0x00FFFFFF},
        {"palette of 256", {16, 16, 2, 0, 1, 0, 1, 0, 20}, 16, 1, 0, 8, 128, 0},
        {"palette of 16", {16, 16, 0, 0, 1, 0, 1, 0, 20}, 16, 1, 0, 4, 128, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCache cache(c.spec);
        ASSERT_EQ(cache.result(), 0);
        ASSERT_EQ(cache->textureCache, 1);
        const GRAPHDATA *graph = LookupLoadedGraph(cache->cacheGraph);
        ASSERT_NE(graph, nullptr);
        const TEXFORMATREQUEST &request = graph->image->request;
        EXPECT_EQ(graph->width, c.imageWidth);
        EXPECT_EQ(graph->height, cache->cacheHeight);
        // A paletted cache requests palette index bits (8 or 4) instead of colour bits.
        EXPECT_EQ(request.colorBits, c.paletteBits != 0 ? c.paletteBits : c.bits);
        EXPECT_EQ(request.alphaChannel, c.alphaChannel);
        EXPECT_EQ(request.alphaTest, c.alphaTest);
        // The graph is requested with keep and reserved both set to 1.
        EXPECT_EQ(graph->keep, 1);
        EXPECT_EQ(request.reserved, 1);
        // An edged font gets a second graph over the same image, starting at x = cacheWidth and
        // cacheWidth wide, that is, the right half.
        if (c.spec.type & 1) {
            const GRAPHDATA *edge = LookupLoadedGraph(cache->edgeGraph);
            ASSERT_NE(edge, nullptr);
            EXPECT_EQ(edge->image, graph->image);
            EXPECT_EQ(edge->x, cache->cacheWidth);
            EXPECT_EQ(edge->width, cache->cacheWidth);
        } else {
            EXPECT_EQ(cache->edgeGraph, -1);
        }
        // The graph's lost flag points at the record's cacheGraphNeedsCreation field.
        EXPECT_EQ(graph->lostFlag, &cache->cacheGraphNeedsCreation);
        EXPECT_EQ(cache->textureWidth, c.imageWidth);
        EXPECT_FLOAT_EQ(cache->textureWidthInverse, 1.0f / static_cast<float>(c.imageWidth));
        EXPECT_EQ(cache->cacheImage.width, c.imageWidth);
        // Checking opposite corners shows the fill covers the whole image, edge half included.
        EXPECT_EQ(TexturePixel(cache.get(), 0, 0), static_cast<uint32_t>(c.fill));
        EXPECT_EQ(TexturePixel(cache.get(), c.imageWidth - 1, cache->cacheHeight - 1), static_cast<uint32_t>(c.fill));
        if (c.spec.paletted) {
            // Entry 1's alpha is one step of the ramp: 0x01 for 256 entries and 0x11 for 16, since
            // 0x11 x 15 = 0xFF is the top entry's alpha.
            const int top = cache->cacheImage.format.maxPaletteIndex;
            EXPECT_EQ(top, c.paletteBits == 8 ? 255 : 15);
            EXPECT_EQ(cache->cacheImage.format.palette[top], 0xFFFFFFFFu);
            EXPECT_EQ(cache->cacheImage.format.palette[1], c.paletteBits == 8 ? 0x01FFFFFFu : 0x11FFFFFFu);
        }
    }
}

TEST_F(FontCacheTest, CacheGraphIsMadeWithHardwareRequested)
{
    // A program that asked for software rendering: the request is raised while
    // the cache graph (and an edged font's derived graph) is made, and comes
    // back afterwards, also when making the graph fails.
    struct Case {
        const char *name;
        // 1 lets the pretend device make the graph; 0 makes it refuse.
        int makeTextures;
    };
    const Case cases[] = {{"graph made", 1}, {"graph refused", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QnTest::LogCapture log;
        // Restored after the inner scope, so the pretend device is gone before the setting comes
        // back.
        const int32_t saved = GraphicsState.noHardware;
        GraphicsState.noHardware = 1;
        {
            // A fresh device per case resets its created and noHardwareAtCreate counters.
            QnTest::PretendGraphDevice device;
            QnTest::GraphDevice().makeTextures = c.makeTextures;
            auto font = std::unique_ptr<FontRecord>(new FontRecord());
            font->gdi = &font->gdiBlock;
            font->cacheGraph = font->edgeGraph = -1;
            for (HandleValue &graph : font->quadGraphs) graph = -1;
            font->cellSize = 16;
            font->height = 16;
            // Type 3 with edge 1 is edged, so the derived edge graph is made under the raised
            // request as well.
            font->typeFlags = 3;
            font->edgeSize = 1;
            FontCreateParams params = {};
            ASSERT_EQ(SetupFontGlyphCache(&params, font.get(), 0), 0);
            // Exactly one creation is counted in both cases, including when it is refused.
            EXPECT_EQ(QnTest::GraphDevice().created, 1);
            // The device saw noHardware as 0 at the moment of creation, even though the program
            // set it to 1.
            EXPECT_EQ(QnTest::GraphDevice().noHardwareAtCreate, 0);
            // Once setup returns, the program's setting of 1 is back.
            EXPECT_EQ(GraphicsState.noHardware, 1);
            // A refused graph leaves the font with a memory cache (textureCache 0) while setup
            // still returns 0.
            EXPECT_EQ(font->textureCache, c.makeTextures);
            ReleaseFontGlyphCache(font.get());
        }
        GraphicsState.noHardware = saved;
    }
}

TEST_F(FontCacheTest, FailedTextureFallsBackToMemory)
{
    QnTest::LogCapture log;
    QnTest::PretendGraphDevice device;
    QnTest::GraphDevice().makeTextures = 0;   // a device, but graphs cannot be made
    auto font = std::unique_ptr<FontRecord>(new FontRecord());
    font->gdi = &font->gdiBlock;
    font->cacheGraph = font->edgeGraph = -1;
    font->cellSize = 16;
    font->height = 16;
    font->typeFlags = 2;
    FontCreateParams params = {};
    ASSERT_EQ(SetupFontGlyphCache(&params, font.get(), 0), 0);
    // Setup still succeeds: the texture path is abandoned, the image pixels stay null, and memory
    // pixels are allocated instead.
    EXPECT_EQ(font->textureCache, 0);
    EXPECT_EQ(font->cacheImage.pixels, nullptr);
    EXPECT_NE(font->memoryPixels, nullptr);
    // The failure is logged exactly once.
    EXPECT_EQ(log.count(L"テクスチャ文字キャッシュの作成に失敗しました\n"), 1);
    ReleaseFontGlyphCache(font.get());
    // Release leaves no graphs behind after the fallback.
    EXPECT_EQ(GetGraphCount(), 0);
}

// ---- Encodings -------------------------------------------------------------------------------------

TEST_F(FontCacheTest, LevelsEncodeIntoEveryFormat)
{
    struct Case {
        const char *name;
        CacheSpec spec;
        int kind;
        std::vector<uint8_t> levels;
        std::vector<uint32_t> pixels;
    };
    // Worked rows: straight 4444 takes alpha = level - 1 (floored at 0), so 8 gives 0x7FFF and 1
    // equals 0; premultiplied repeats the level, capped at 15, in all four nibbles. 64 levels
    // store (level - 1) << 2 straight, so 32 gives 0x7C, and level x 4 capped at 0xFF
    // premultiplied. A 256-entry palette takes level x 16 - 1 or level x 4 - 1. Any set raster bit
    // becomes the top index or 0xFFFF.
    const Case cases[] = {
        {"16 levels, 4444 straight", {16, 16, 2, 0, 1, 0, 0, 1, 20}, GLYPH_KIND_LEVELS_16,
         {0, 1, 8, 15, 16}, {0x0FFF, 1 * 4096 - 1, 8 * 4096 - 1, 15 * 4096 - 1, 16 * 4096 - 1}},
        {"16 levels, 4444 premultiplied", {16, 16, 2, 0, 1, 1, 0, 1, 20}, GLYPH_KIND_LEVELS_16,
         {0, 1, 8, 15, 16}, {0, 0x1111, 0x8888, 0xFFFF, 0xFFFF}},
        {"64 levels, 8888 straight", {16, 16, 2, 0, 1, 0, 0, 0, 20}, GLYPH_KIND_LEVELS_64,
         {0, 1, 32, 64}, {0x00FFFFFF, 0x00FFFFFF, 0x7CFFFFFF, 0xFCFFFFFF}},
        {"64 levels, 8888 premultiplied", {16, 16, 2, 0, 1, 1, 0, 0, 20}, GLYPH_KIND_LEVELS_64,
         {0, 1, 32, 64}, {0, 0x04040404, 0x80808080, 0xFFFFFFFF}},
        {"256 levels, 8888 straight", {16, 16, 2, 0, 1, 0, 0, 0, 20}, GLYPH_KIND_LEVELS_256,
         {0, 1, 128, 255}, {0x00FFFFFF, 0x01FFFFFF, 0x80FFFFFF, 0xFFFFFFFF}},
        {"256 levels, palette 256", {16, 16, 2, 0, 1, 0, 1, 0, 20}, GLYPH_KIND_LEVELS_256,
         {0, 1, 128, 255}, {0, 1, 128, 255}},
        {"16 levels, palette 256", {16, 16, 2, 0, 1, 0, 1, 0, 20}, GLYPH_KIND_LEVELS_16,
         {0, 1, 8, 16}, {0, 15, 127, 255}},
        {"64 levels, palette 256", {16, 16, 2, 0, 1, 0, 1, 0, 20}, GLYPH_KIND_LEVELS_64,
         {0, 1, 32, 64}, {0, 3, 127, 255}},
        {"set bits, palette 16", {16, 16, 0, 0, 1, 0, 1, 0, 20}, GLYPH_KIND_RASTER, {0, 9}, {0, 15}},
        {"set bits, 1555 straight", {16, 16, 0, 0, 1, 0, 0, 0, 20}, GLYPH_KIND_RASTER, {0, 9}, {0x7FFF, 0xFFFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCache cache(c.spec);
        ASSERT_EQ(cache->textureCache, 1);
        const int width = static_cast<int>(c.levels.size());
        // One row, stored into glyphs[0], so the pixels land at the first cell's margin, (1, 1)
        // onward.
        ASSERT_EQ(StoreLevels(cache.get(), c.kind, c.levels, width, 1), 0);
        const FontGlyphEntry *entry = &cache->glyphs[0];
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(TexturePixel(cache.get(), CellLeft(cache.get(), entry) + x, CellTop(cache.get(), entry)),
                      c.pixels[x])
                << x;
    }
    // 256 levels into a palette of 16 take the top nibble.
    SyntheticCache palette16({16, 16, 2, 0, 1, 0, 1, 0, 20});
    // Forcing the top index to 15 on a 256-entry cache makes 256-level input use the 16-entry
    // mapping, level >> 4: 15 gives 0, 16 gives 1, 255 gives 15.
    palette16->cacheImage.format.maxPaletteIndex = 15;
    ASSERT_EQ(StoreLevels(palette16.get(), GLYPH_KIND_LEVELS_256, {0, 15, 16, 255}, 4, 1), 0);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(TexturePixel(palette16.get(), 1 + x, 1), std::vector<uint32_t>({0, 0, 1, 15})[x]) << x;
}

TEST_F(FontCacheTest, SupersampledSourcesBecomeLevels)
{
    // A 4 x 4 source of 8 set bits in its first two rows; yOffset 6 puts the
    // glyph one row down and starts the 4-row sampling grid 2 rows above it.
    const std::vector<uint8_t> bits = {0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char *name;
        CacheSpec spec;
        int level, clear;
    };
    const Case cases[] = {
        {"memory: 16 levels", {16, 16, 0x12, 0, 0, 0, 0, 0, 20}, 8 - 1, 0},
        {"16-bit texture: 16 levels", {16, 16, 0x12, 0, 1, 0, 0, 1, 20}, 0x7FFF, 0x0FFF},             // alpha 8 - 1
        {"32-bit texture: 64 levels", {16, 16, 0x12, 0, 1, 0, 0, 0, 20}, 0x7CFFFFFF, 0x00FFFFFF},   // (32 - 1) << 2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticCache cache(c.spec);
        // Texture cases set cacheBits from the spec's depth, and the case names tie that depth to
        // the 16- or 64-level output.
        if (c.spec.texture) cache->cacheBits = c.spec.no32Bit ? 16 : 32;
        FontGlyphEntry *entry = &cache->glyphs[0];
        // Source 4 x 4 with pitch 4, xOrigin 2, yOffset 6 and advance 37 in source pixels; the
        // stored metrics are those divided by 4 with rounding, as checked below.
        ASSERT_EQ(StoreGlyphInCache(cache.get(), entry, 'X', 0, GLYPH_KIND_BITS_4X4, bits.data(), 4, 4, 4, 2, 6, 37, 0),
                  0);
        EXPECT_EQ(entry->yOffset, 1);
        // (2 + 1) / 4 = 0 and (37 + 1) / 4 = 9: x origin and advance round to the nearest output
        // pixel.
        EXPECT_EQ(entry->xOffset, (2 + 1) / 4);
        EXPECT_EQ(entry->width, 1);
        EXPECT_EQ(entry->height, 2);   // (4 + 2 + 3) / 4
        EXPECT_EQ(entry->advance, (37 + 1) / 4);
        // The first output pixel gathers 8 set bits of 16 samples: level 8, stored as 7 in memory,
        // as alpha 7 in 4444, and as (32 - 1) << 2 in 8888, since 64 levels double the count.
        const int first = c.spec.texture ? static_cast<int>(TexturePixel(cache.get(), 1, 1)) : MemoryPixel(cache.get(), entry, 0, 0);
        // The row below samples only clear source rows, so it keeps the cache's clear value.
        const int second = c.spec.texture ? static_cast<int>(TexturePixel(cache.get(), 1, 2)) : MemoryPixel(cache.get(), entry, 0, 1);
        EXPECT_EQ(first, c.level);
        EXPECT_EQ(second, c.clear);
    }
    // 8 x 8: 16 set bits of 64 are a quarter, 4 of 16 levels.
    SyntheticCache eight({16, 16, 0x22, 0, 0, 0, 0, 0, 20});
    // One byte per row, pitch 1: two 0xFF rows are 16 set bits of the 8 x 8 grid's 64, a quarter
    // of 16 levels, stored as 4 - 1.
    std::vector<uint8_t> block(8, 0);
    block[0] = block[1] = 0xFF;
    ASSERT_EQ(StoreGlyphInCache(eight.get(), &eight->glyphs[0], 'X', 0, GLYPH_KIND_BITS_8X8, block.data(), 8, 8, 1, 0,
                                0, 8, 0),
              0);
    EXPECT_EQ(MemoryPixel(eight.get(), &eight->glyphs[0], 0, 0), 4 - 1);
}

TEST_F(FontCacheTest, SpacesAndEmptyGlyphsStoreOnlyMetrics)
{
    // Memory cache, type 0x13 with edge 2, so stored metrics include the edge.
    SyntheticCache cache({16, 16, 0x13, 2, 0, 0, 0, 0, 20});
    FontGlyphEntry *entry = &cache->glyphs[0];
    // A null image with zero size stores metrics only; the advance is (37 + 1) / 4 = 9 plus 2 x
    // edge 2 = 13.
    ASSERT_EQ(StoreGlyphInCache(cache.get(), entry, ' ', 1, GLYPH_KIND_BITS_4X4, nullptr, 0, 0, 0, 0, 0, 37, 0), 0);
    EXPECT_EQ(entry->advance, (37 + 1) / 4 + 2 * 2);
    EXPECT_EQ(entry->width, 0);
    EXPECT_EQ(entry->valid, 1);
    EXPECT_EQ(cache->codeTable[' '].entry, entry);
    // The same entry reused for 0xA0 with the fourth argument 0 records no advance and no x
    // offset, whatever the inputs say.
    ASSERT_EQ(StoreGlyphInCache(cache.get(), entry, 0xA0, 0, GLYPH_KIND_BITS_4X4, nullptr, 0, 0, 0, 5, 5, 37, 0), 0);
    EXPECT_EQ(entry->advance, 0);
    EXPECT_EQ(entry->xOffset, 0);
    // The space the entry held before is gone from the table.
    EXPECT_EQ(cache->codeTable[' '].present, 0);
    EXPECT_EQ(cache->codeTable[0xA0].entry, entry);
}

// ---- Edges ---------------------------------------------------------------------------------------

TEST_F(FontCacheTest, EdgeBrushesHaveTheirShapes)
{
    // Expected brush masks for edge sizes 1 to 5, each 2n + 1 square; size 5 is a full 11 x 11
    // square.
    const std::vector<std::vector<std::string>> brushes = {
        {"010", "111", "010"},
        {"01110", "11111", "11111", "11111", "01110"},
        {"0001000", "0111110", "0111110", "1111111", "0111110", "0111110", "0001000"},
        {"001111100", "011111110", "111111111", "111111111", "111111111", "111111111", "111111111", "011111110",
         "001111100"},
        std::vector<std::string>(11, std::string(11, '1')),
    };
    for (int edge = 1; edge <= 5; ++edge) {
        SCOPED_TRACE(edge);
        // A 24-pixel memory cell holds the widest brush, 11 pixels, with room to spare.
        SyntheticCache cache({24, 24, 1, edge, 0, 0, 0, 0, 20});
        FontGlyphEntry *entry = &cache->glyphs[0];
        // A single set raster pixel, so the stored cell shows the brush alone, centred on the
        // body.
        const uint8_t dot = 1;
        ASSERT_EQ(StoreGlyphInCache(cache.get(), entry, 'X', 0, GLYPH_KIND_RASTER, &dot, 1, 1, 1, 0, 0, 1, 0), 0);
        // Body and advance both grow by 2 x edge, and the body pixel moves to (edge, edge).
        EXPECT_EQ(entry->width, 1 + 2 * edge);
        EXPECT_EQ(entry->advance, 1 + 2 * edge);
        const std::vector<std::string> &brush = brushes[edge - 1];
        for (int y = 0; y < cache->cellSize; ++y)
            for (int x = 0; x < cache->cellSize; ++x) {
                const bool inBrush = x < 2 * edge + 1 && y < 2 * edge + 1;
                // Expected memory values: 1 for the body pixel, 2 where the brush covers it, 0
                // elsewhere, outside the brush's square too.
                const int expected = x == edge && y == edge ? 1 : inBrush && brush[y][x] == '1' ? 2 : 0;
                ASSERT_EQ(MemoryPixel(cache.get(), entry, x, y), expected) << x << "," << y;
            }
    }
    // Size 0 draws no edge.
    SyntheticCache none({24, 24, 1, 0, 0, 0, 0, 0, 20});
    const uint8_t dot = 1;
    ASSERT_EQ(StoreGlyphInCache(none.get(), &none->glyphs[0], 'X', 0, GLYPH_KIND_RASTER, &dot, 1, 1, 1, 0, 0, 1, 0), 0);
    // Without an edge the body stays at (0, 0), with nothing beside it.
    EXPECT_EQ(MemoryPixel(none.get(), &none->glyphs[0], 0, 0), 1);
    EXPECT_EQ(MemoryPixel(none.get(), &none->glyphs[0], 1, 0), 0);
}

TEST_F(FontCacheTest, EdgePlanesCombineAndFullBodiesHideTheEdge)
{
    // Texture, 32-bit straight: a full pixel and a half pixel side by side.
    SyntheticCache cache({16, 16, 3, 1, 1, 0, 0, 1, 20});
    cache->cacheBits = 16;
    // An alpha width of 4 means 4444 texels, so the alpha is read below with >> 12.
    ASSERT_EQ(cache->cacheImage.format.alphaWidth, 4);
    // Body levels 16, 0 and 8 in one row; the edge offset puts them at x = 1, 2 and 3.
    const std::vector<uint8_t> levels = {16, 0, 8};
    ASSERT_EQ(StoreLevels(cache.get(), GLYPH_KIND_LEVELS_16, levels, 3, 1), 0);
    // The edge plane is the right half of the image, starting cacheWidth pixels in.
    const int half = cache->cacheWidth;
    auto glyph = [&](int x, int y) { return TexturePixel(cache.get(), 1 + x, 1 + y) >> 12; };
    auto edge = [&](int x, int y) { return TexturePixel(cache.get(), half + 1 + x, 1 + y) >> 12; };
    // Body and edge start one pixel in (the edge size).
    EXPECT_EQ(glyph(1, 1), 15u);
    EXPECT_EQ(edge(1, 1), 0u);   // full body: no edge under it
    EXPECT_EQ(glyph(3, 1), 7u);  // half body ...
    EXPECT_EQ(edge(3, 1), 7u);   // ... and half edge: (256 - 8 * 16) / 16 = 8
    // Between them both brushes meet: 16, then 8 combined into the edge.
    EXPECT_EQ(glyph(2, 1), 0u);
    // The edge between the two bodies takes the stronger brush: the full pixel's 16, shown as
    // alpha 15.
    EXPECT_EQ(edge(2, 1), 15u);
    EXPECT_EQ(edge(1, 0), 15u);
    EXPECT_EQ(edge(0, 0), 0u);   // outside the brush's disc
    // Edged cells are cleared to 0, not to transparent white.
    EXPECT_EQ(TexturePixel(cache.get(), 0, 0), 0u);
}

TEST_F(FontCacheTest, MemoryEdgesOfGreyFontsKeepTwoNibbles)
{
    // An edged grey memory cache keeps the body in the low nibble and the edge in the high nibble
    // of each byte.
    SyntheticCache cache({16, 16, 3, 1, 0, 0, 0, 0, 20});
    FontGlyphEntry *entry = &cache->glyphs[0];
    ASSERT_EQ(StoreLevels(cache.get(), GLYPH_KIND_LEVELS_16, {10, 4}, 2, 1), 0);
    // Body 10 is stored as 9, and its edge, not hidden by a body below 16, is also 9.
    EXPECT_EQ(MemoryPixel(cache.get(), entry, 1, 1), (9 << 4) | 9);
    // Body 4 is stored as 3, under an edge of 9 spread from its neighbour of level 10.
    EXPECT_EQ(MemoryPixel(cache.get(), entry, 2, 1), (9 << 4) | 3);
    EXPECT_EQ(MemoryPixel(cache.get(), entry, 3, 1), 3 << 4);
    EXPECT_EQ(MemoryPixel(cache.get(), entry, 1, 0), 9 << 4);
    EXPECT_EQ(MemoryPixel(cache.get(), entry, 0, 0), 0);
}

// An anti-aliased memory cache takes level kinds, and a plain one takes raster bits; a mismatch
// returns -1.
TEST_F(FontCacheTest, KindsAMemoryCacheCannotHoldAreRefused)
{
    SyntheticCache grey({16, 16, 2, 0, 0, 0, 0, 0, 20});
    SyntheticCache plain({16, 16, 0, 0, 0, 0, 0, 0, 20});
    const std::vector<uint8_t> image(64, 0xFF);
    EXPECT_EQ(StoreLevels(grey.get(), GLYPH_KIND_BITS, image, 4, 4), -1);
    EXPECT_EQ(StoreLevels(grey.get(), GLYPH_KIND_RASTER, image, 4, 4), -1);
    EXPECT_EQ(StoreLevels(plain.get(), GLYPH_KIND_LEVELS_16, image, 4, 4), -1);
    EXPECT_EQ(StoreLevels(plain.get(), GLYPH_KIND_BITS_4X4, image, 4, 4), -1);
    // A refused store leaves the entry invalid.
    EXPECT_EQ(grey->glyphs[0].valid, 0);
    EXPECT_EQ(StoreLevels(grey.get(), GLYPH_KIND_LEVELS_64, image, 4, 4), 0);
    EXPECT_EQ(StoreLevels(plain.get(), GLYPH_KIND_RASTER, image, 4, 4), 0);
}

// ---- Bad input ------------------------------------------------------------------------------------------

// Random bitmaps of every kind and size up to four cells into every cache
// format: nothing outside the cell (and its edge twin) changes, and the heap
// stays whole.
TEST_F(FontCacheTest, RandomBitmapsStayInsideTheirCell)
{
    const CacheSpec specs[] = {
        {16, 16, 0, 0, 0, 0, 0, 0, 4},      {16, 16, 1, 2, 0, 0, 0, 0, 4},      {16, 16, 2, 0, 0, 0, 0, 0, 4},
        {16, 16, 3, 1, 0, 0, 0, 0, 4},      {16, 16, 0x13, 3, 0, 0, 0, 0, 4},   {16, 16, 0, 0, 1, 0, 0, 0, 4},
        {16, 16, 2, 0, 1, 0, 0, 0, 4},      {16, 16, 2, 0, 1, 1, 0, 1, 4},      {16, 16, 3, 2, 1, 0, 0, 0, 4},
        {16, 16, 3, 5, 1, 1, 0, 0, 4},      {16, 16, 2, 0, 1, 0, 1, 0, 4},      {16, 16, 1, 1, 1, 0, 1, 0, 4},
    };
    // Source kinds fed at random; the same seed gives the same run each time.
    const int kinds[] = {0, 1, 2, 4, 5, 6, 7, 8};
    uint64_t seed = 0x5EED0F0417;
    for (const CacheSpec &spec : specs) {
        SCOPED_TRACE(testing::Message() << "type " << spec.type << " edge " << spec.edgeSize << " texture "
                                        << spec.texture << " palette " << spec.paletted);
        SyntheticCache cache(spec);
        ASSERT_EQ(cache.result(), 0);
        FontRecord *f = cache.get();
        const bool texture = f->textureCache != 0;
        uint8_t *pixels = texture ? static_cast<uint8_t *>(f->cacheImage.pixels) : f->memoryPixels;
        const size_t bytes = texture ? static_cast<size_t>(f->cacheImage.pitch) * f->cacheImage.height
                                     : static_cast<size_t>(f->memoryPitch) * f->cacheHeight;
        const int bpp = texture ? f->cacheImage.format.bytesPerPixel : 0;
        for (int round = 0; round < 40; ++round) {
            // The last cell is used, so any spill past it would reach the end of the pixel buffer.
            FontGlyphEntry *entry = &f->glyphs[f->cellCount - 1];
            // Each byte is set to 0xA5 ^ i, so a stray write outside the cell stands out even when
            // it writes a common value.
            for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(0xA5 ^ i);
            const int kind = kinds[QnTest::SplitMix(seed) % 8];
            // Sizes from 0 up to four cells wide, far larger than one cell can hold.
            const int width = static_cast<int>(QnTest::SplitMix(seed) % (4 * f->cellSize + 1));
            const int height = static_cast<int>(QnTest::SplitMix(seed) % (4 * f->cellSize + 1));
            const int pitch = width + 8;
            // At least one row is allocated, so data() points at real bytes when height is 0.
            std::vector<uint8_t> image(static_cast<size_t>(pitch) * std::max(height, 1));
            for (uint8_t &b : image) b = static_cast<uint8_t>(QnTest::SplitMix(seed));
            // Offsets from -8 to 31 vertically and -4 to 15 horizontally push glyphs across every
            // side of the cell.
            const int yOffset = static_cast<int>(QnTest::SplitMix(seed) % 40) - 8;
            const int xOrigin = static_cast<int>(QnTest::SplitMix(seed) % 20) - 4;
            // The result is ignored: refused kinds and accepted ones alike must stay inside the
            // cell.
            StoreGlyphInCache(f, entry, 'Q', 0, kind, image.data(), width, height, pitch, xOrigin, yOffset, width, 1);
            // The cell's byte range: rows of the cell, columns of the cell
            // (and of its twin in the edge half).
            const int left = texture ? entry->column * f->cellSize : 0;
            const int top = entry->row * f->cellSize;
            for (size_t i = 0; i < bytes; ++i) {
                const int pitchBytes = texture ? f->cacheImage.pitch : f->memoryPitch;
                const int y = static_cast<int>(i / pitchBytes);
                const int x = texture ? static_cast<int>(i % pitchBytes) / bpp : 0;
                const bool inRows = y >= top && y < top + f->cellSize;
                // An edged texture cell also owns its twin cacheWidth pixels to the right, in the
                // edge plane.
                const bool inColumns = !texture || (x >= left && x < left + f->cellSize) ||
                                       ((f->typeFlags & 1) && x >= left + f->cacheWidth &&
                                        x < left + f->cacheWidth + f->cellSize);
                if (!(inRows && inColumns)) {
                    ASSERT_EQ(pixels[i], static_cast<uint8_t>(0xA5 ^ i)) << i << " kind " << kind;
                }
            }
            // Stored metrics are clipped to the cell, however large the source.
            ASSERT_LE(entry->width, f->cellSize);
            ASSERT_LE(entry->height, f->cellSize);
        }
    }
    // A write past any allocation would show up in the heap check.
    EXPECT_EQ(CheckAllHeaps(), 0);
}

// ---- Real glyphs through the cache ---------------------------------------------------------------------

class FontCacheSystemTest : public QnTest::FontSuite {
protected:
    // Settings are zeroed before setup and again after shutdown, so settings from one test do not
    // reach the next.
    void SetUp() override
    {
        RequestScreenMode(320, 240, 16, 60);
        FontSystem.settings = {};
        ASSERT_EQ(SetupFontSystem(), 0);
    }
    void TearDown() override
    {
        ShutdownFontSystem();
        FontSystem.settings = {};
        RequestScreenMode(640, 480, 16, 60);
    }
};

// Counts the codes the glyph source asks GDI for: every fetch ends in one
// request with a buffer.
std::vector<UINT> Fetched;
// Size queries pass a null buffer and are not counted, so Fetched holds one code per actual glyph
// fetch.
DWORD WINAPI CountingOutline(HDC dc, UINT code, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                             const MAT2 *matrix)
{
    if (buffer != nullptr) Fetched.push_back(code);
    return GetGlyphOutlineW(dc, code, format, metrics, size, buffer, matrix);
}

class CountingSeam {
public:
    // Installing clears Fetched, so counts start from zero for each seam.
    CountingSeam() : previous_(SetGlyphOutlineFunction(CountingOutline)) { Fetched.clear(); }
    // Puts back whichever outline function was installed before this one.
    ~CountingSeam() { SetGlyphOutlineFunction(previous_); }

private:
    GlyphOutlineFunction previous_;
};

// Substitutes locals for any output the caller leaves null, so FindFontGlyph always gets valid
// pointers; bound passes through and the last argument is fixed at 0.
FontGlyphEntry *Find(FontRecord *font, uint32_t code, FontRecord **holder = nullptr, int *x = nullptr,
                     int *y = nullptr, int bound = 0)
{
    FontRecord *h = nullptr;
    int a = 0, b = 0;
    return FindFontGlyph(font, code, holder ? holder : &h, x ? x : &a, y ? y : &b, bound, 0);
}

TEST_F(FontCacheSystemTest, TheRingEvictsTheOldestGlyph)
{
    // Set before the font is created, so its record gets exactly 20 cells.
    SetFontCacheCharCount(20);
    const int font = CreateFontToHandleW(MonoFace, 12, -1, 0, 0);
    FontRecord *f = LookupFontRecord(font);
    ASSERT_EQ(f->cellCount, 20);
    CountingSeam seam;
    // 21 codes from 'A' to 'U', one more than the ring holds, each fetched once.
    for (uint32_t code = 'A'; code <= 'A' + 20u; ++code) ASSERT_NE(Find(f, code), nullptr) << code;
    EXPECT_EQ(Fetched.size(), 21u);
    // The 21st glyph took the first cell.
    EXPECT_EQ(f->codeTable['A'].present, 0);
    EXPECT_EQ(f->codeTable['A' + 20].entry, &f->glyphs[0]);
    EXPECT_EQ(f->nextSlot, 1);
    // Looking the first up again fetches it anew, into the next cell.
    const FontGlyphEntry *again = Find(f, 'A');
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Fetched.size(), 22u);
    EXPECT_EQ(again, &f->glyphs[1]);
    EXPECT_EQ(f->codeTable['B'].present, 0);
    // 'C' is still in cell 2, so no fetch is counted.
    EXPECT_EQ(Find(f, 'C'), &f->glyphs[2]);
    EXPECT_EQ(Fetched.size(), 22u);
    // Emptying the cache starts over.
    EXPECT_EQ(ClearFontGlyphCache(font), 0);
    EXPECT_EQ(f->codeTable['C'].present, 0);
    EXPECT_EQ(f->nextSlot, 0);
    // A handle of -1 also returns 0.
    EXPECT_EQ(ClearFontGlyphCache(-1), 0);
}

// Every request for glyph outlines, and a switch that refuses a request with
// a buffer unless a size query of the same code came just before it, as a
// glyph too large for the first request's buffer is refused.
struct OutlineRequest {
    // Code passed to the outline function.
    UINT code;
    // False for a size query (null buffer).
    bool buffered;
};
std::vector<OutlineRequest> Requests;
// When set, a buffered request is refused with GDI_ERROR unless the previous request was a size
// query for the same code.
bool RefuseUnsizedFetches = false;
DWORD WINAPI RecordingOutline(HDC dc, UINT code, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                              const MAT2 *matrix)
{
    // Computed before this request is pushed, so it looks at the request just before this one.
    const bool sized = !Requests.empty() && Requests.back().code == code && !Requests.back().buffered;
    Requests.push_back({code, buffer != nullptr});
    if (RefuseUnsizedFetches && buffer != nullptr && !sized) return GDI_ERROR;
    return GetGlyphOutlineW(dc, code, format, metrics, size, buffer, matrix);
}

// A glyph is fetched with one request; one that the first request cannot
// take is sized and fetched again, and both ways store the same cell.
TEST_F(FontCacheSystemTest, OneRequestFetchesAGlyphAndALargeOneTakesThree)
{
    // Restored at the end of the test.
    const GlyphOutlineFunction previous = SetGlyphOutlineFunction(RecordingOutline);
    for (const int type : {FONT_TYPE_PLAIN, FONT_TYPE_ANTIALIAS, FONT_TYPE_ANTIALIAS_EDGE}) {
        const int font = CreateFontToHandleW(MonoFace, 16, -1, type, 0);
        FontRecord *f = LookupFontRecord(font);
        ASSERT_NE(f, nullptr);
        // Bytes of the first memory cell, the only one these fetches write.
        const size_t cellBytes = static_cast<size_t>(f->cellSize) * f->memoryPitch;
        for (const uint32_t code : {uint32_t('A'), uint32_t('g'), uint32_t('@')}) {
            SCOPED_TRACE("type " + std::to_string(type) + " code " + std::to_string(code));
            struct Fetch {
                std::vector<uint8_t> cell;
                FontGlyphEntry entry;
                size_t requests;
            };
            // Each fetch clears the cache so the glyph goes to glyphs[0], and pre-fills the cell
            // with 0x5A so that both runs start from the same bytes.
            const auto fetch = [&](bool refuse) {
                ClearFontGlyphCache(font);
                std::memset(f->memoryPixels, 0x5A, cellBytes);
                Requests.clear();
                RefuseUnsizedFetches = refuse;
                const FontGlyphEntry *entry = Find(f, code);
                RefuseUnsizedFetches = false;
                EXPECT_EQ(entry, &f->glyphs[0]);
                return Fetch{std::vector<uint8_t>(f->memoryPixels, f->memoryPixels + cellBytes),
                             entry != nullptr ? *entry : FontGlyphEntry{}, Requests.size()};
            };
            const Fetch once = fetch(false), sized = fetch(true);
            EXPECT_EQ(once.requests, 1u);
            // Refused buffered request, size query, then buffered retry: 3 requests.
            EXPECT_EQ(sized.requests, 3u);
            // Both paths must store identical bytes and metrics.
            EXPECT_TRUE(once.cell == sized.cell);
            EXPECT_GT(once.entry.width, 0);
            EXPECT_EQ(once.entry.width, sized.entry.width);
            EXPECT_EQ(once.entry.height, sized.entry.height);
            EXPECT_EQ(once.entry.xOffset, sized.entry.xOffset);
            EXPECT_EQ(once.entry.yOffset, sized.entry.yOffset);
            EXPECT_EQ(once.entry.advance, sized.entry.advance);
        }
        DeleteFontHandle(font);
    }
    // A glyph of tens of kilobytes: refused by the first request for real.
    const int large = CreateFontToHandleW(MonoFace, 240, -1, FONT_TYPE_ANTIALIAS, 0);
    FontRecord *f = LookupFontRecord(large);
    ASSERT_NE(f, nullptr);
    Requests.clear();
    const FontGlyphEntry *entry = Find(f, 'W');
    ASSERT_NE(entry, nullptr);
    EXPECT_GT(entry->width * entry->height, 20000);
    EXPECT_EQ(Requests.size(), 3u);
    DeleteFontHandle(large);
    SetGlyphOutlineFunction(previous);
}

TEST_F(FontCacheSystemTest, TheListAboveFfffHoldsAThousandAndTwentyFour)
{
    // Enough cells that ring eviction does not interfere; the list limit alone is being tested.
    SetFontCacheCharCount(1100);
    // Logging is off while the loop runs.
    SetLogFileOutput(0);
    const int font = CreateFontToHandleW(MonoFace, 8, -1, 0, 0);
    FontRecord *f = LookupFontRecord(font);
    std::vector<const FontGlyphEntry *> entries;
    // One code more than the list above 0xFFFF can hold.
    for (uint32_t i = 0; i < FONT_WIDE_CODE_MAXIMUM + 1; ++i) entries.push_back(Find(f, 0x10000 + i));
    SetLogFileOutput(1);
    ASSERT_NE(entries.front(), nullptr);
    ASSERT_NE(entries.back(), nullptr);
    // The list stays at its maximum: the oldest entry was invalidated, the list now starts at the
    // second code, and the newest is last.
    EXPECT_EQ(f->wideCodeCount, FONT_WIDE_CODE_MAXIMUM);
    EXPECT_EQ(entries.front()->valid, 0);
    EXPECT_EQ(f->wideCodes[0], entries[1]);
    EXPECT_EQ(f->wideCodes[FONT_WIDE_CODE_MAXIMUM - 1], entries.back());
}

TEST_F(FontCacheSystemTest, BoundGlyphsWinOnlyWhenAskedFor)
{
    // Three 16 x 16 graphs to bind; the font itself keeps its glyphs in memory.
    QnTest::PretendGraphDevice device;
    // No device for the font, so its own glyphs go to a memory cache while the bound graphs still
    // come from the pretend device.
    QnTest::GraphDevice().device = 0;
    GRAPHCREATEPARAM param;
    InitPlainGraphCreateParams(&param, 32, 1, 0);
    int graphs[3];
    for (int &graph : graphs) ASSERT_NE(graph = CreateGraphFromParams(&param, 16, 16, 0, 0, 0, 0, 0), -1);
    const int font = CreateFontToHandleW(MonoFace, 12, -1, 0, 0);
    FontRecord *f = LookupFontRecord(font);
    const FontGlyphEntry *own = Find(f, 'A');
    ASSERT_NE(own, nullptr);
    // The last argument becomes the bound glyph's advance, 9 as checked below.
    ASSERT_EQ(BindFontGlyphGraphW(font, L"A", graphs[0], 1, 2, 9), 0);
    // Only a lookup with bound set to 1 returns the bound graph; the plain lookup below still
    // returns the font's own glyph.
    const FontGlyphEntry *bound = Find(f, 'A', nullptr, nullptr, nullptr, 1);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->userBound, 1);
    EXPECT_EQ(bound->cell, graphs[0]);
    EXPECT_EQ(bound->advance, 9);
    EXPECT_EQ(bound->width, 16);
    EXPECT_EQ(Find(f, 'A'), own);
    // Binding the same character again takes the same entry.
    ASSERT_EQ(BindFontGlyphGraph(font, "A", graphs[1], 0, 0, 4), 0);
    EXPECT_EQ(f->boundGlyphCount, 1);
    EXPECT_EQ(f->boundGlyphs[0].cell, graphs[1]);
    // Fills the bound list from code 0x100 upward until it is full.
    for (uint32_t code = 0x100; f->boundGlyphCount < FONT_BOUND_GLYPH_MAXIMUM; ++code) {
        const wchar_t text[2] = {static_cast<wchar_t>(code), 0};
        ASSERT_EQ(BindFontGlyphGraphW(font, text, graphs[2], 0, 0, 1), 0);
    }
    // A full list refuses a new character, and a graph handle of -1 is refused too.
    EXPECT_EQ(BindFontGlyphGraphW(font, L"B", graphs[2], 0, 0, 1), -1);
    EXPECT_EQ(BindFontGlyphGraphW(font, L"C", -1, 0, 0, 1), -1);
    // Unbinding moves the later entries down.
    const uint32_t second = f->boundGlyphs[1].code;
    EXPECT_EQ(UnbindFontGlyphGraphW(font, L"A"), 0);
    EXPECT_EQ(f->boundGlyphCount, FONT_BOUND_GLYPH_MAXIMUM - 1);
    EXPECT_EQ(f->boundGlyphs[0].code, second);
    // A second unbind of the same character finds nothing and returns -1.
    EXPECT_EQ(UnbindFontGlyphGraphW(font, L"A"), -1);
    // With the binding gone, a bound lookup falls back to the font's own glyph.
    EXPECT_EQ(Find(f, 'A', nullptr, nullptr, nullptr, 1), own);
    EXPECT_EQ(BindFontGlyphGraphW(-1, L"A", graphs[0], 0, 0, 1), -1);
    DeleteFontHandle(font);
    for (const int graph : graphs) ReleaseGraph(graph, 0);
}

TEST_F(FontCacheSystemTest, SubstitutionFontsAreSearchedInOrder)
{
    const int font = CreateFontToHandleW(MonoFace, 12, -1, 0, 0);
    const int middle = CreateFontToHandleW(MonoFace, 14, -1, 0, 0);
    const int japanese = CreateFontToHandleW(L"IPAGothic", 16, -1, 0, FONT_CHARSET_SHIFTJIS);
    // The two numbers are offsets added along the chain: 1 + 3 = 4 across and 2 + 4 = 6 down when
    // a glyph is found two levels away.
    ASSERT_EQ(AddSubstitutionFont(font, middle, 1, 2), 0);
    ASSERT_EQ(AddSubstitutionFont(middle, japanese, 3, 4), 0);
    FontRecord *holder = nullptr;
    int x = 0, y = 0;
    // 0x3042 is looked up through the middle font to the Shift-JIS one, which holds it.
    const FontGlyphEntry *glyph = Find(LookupFontRecord(font), 0x3042, &holder, &x, &y);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(holder, LookupFontRecord(japanese));
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 6);
    int gx = 0, gy = 0, advance = 0, width = 0, height = 0;
    ASSERT_EQ(GetFontGlyphInfoW(font, L"\u3042", &gx, &gy, &advance, &width, &height), 0);
    EXPECT_EQ(gx, glyph->xOffset + 4);
    // The vertical position also subtracts half of the asking font's leadingExtra.
    EXPECT_EQ(gy, glyph->yOffset + 6 - LookupFontRecord(font)->leadingExtra / 2);
    EXPECT_EQ(advance, glyph->advance);
    EXPECT_EQ(width, glyph->width);

    // Sixteen at most, the same font twice allowed.
    for (int i = 1; i < FONT_SUBSTITUTION_MAXIMUM; ++i) ASSERT_EQ(AddSubstitutionFont(font, middle, 0, 0), 0);
    EXPECT_EQ(AddSubstitutionFont(font, middle, 0, 0), -1);
    // Removes one occurrence of middle, so one fewer than the maximum remain.
    EXPECT_EQ(RemoveSubstitutionFont(font, middle), 0);
    EXPECT_EQ(LookupFontRecord(font)->substitutionCount, FONT_SUBSTITUTION_MAXIMUM - 1);
    // japanese is a substitute of middle, not of font, so removing it from font fails.
    EXPECT_EQ(RemoveSubstitutionFont(font, japanese), -1);

    // A deleted substitute is dropped by the next lookup that reaches it.
    DeleteFontHandle(middle);
    // Every remaining entry named middle, so after the delete the lookup finds nothing and the
    // count falls to 0.
    EXPECT_EQ(Find(LookupFontRecord(font), 0x3044), nullptr);
    EXPECT_EQ(LookupFontRecord(font)->substitutionCount, 0);
}

TEST_F(FontCacheSystemTest, SubstitutionLoopsEnd)
{
    const int a = CreateFontToHandleW(MonoFace, 12, -1, 0, 0);
    const int b = CreateFontToHandleW(MonoFace, 13, -1, 0, 0);
    // a and b name each other, and a names itself, so the substitution search forms a cycle.
    ASSERT_EQ(AddSubstitutionFont(a, b, 0, 0), 0);
    ASSERT_EQ(AddSubstitutionFont(b, a, 0, 0), 0);
    ASSERT_EQ(AddSubstitutionFont(a, a, 0, 0), 0);
    QnTest::LogCapture log;
    FontRecord *holder = nullptr;
    int x = 0, y = 0;
    // The last argument is 1 here, unlike Find's 0; the lookup must still end, returning null and
    // logging one line.
    EXPECT_EQ(FindFontGlyph(LookupFontRecord(a), 0x3042, &holder, &x, &y, 0, 1), nullptr);
    EXPECT_EQ(log.count(L"テキストキャッシュの追加に失敗しました"), 1);
}

TEST_F(FontCacheSystemTest, TextureBatchesUploadOnce)
{
    QnTest::PretendGraphDevice device;
    const int graphsBefore = GetGraphCount();
    for (const int type : {2, 3}) {
        SCOPED_TRACE(type);
        // The extra last argument gives this font a texture cache, which the next line asserts.
        const int font = CreateFontToHandleW(MonoFace, 16, -1, type, 0, 1);
        FontRecord *f = LookupFontRecord(font);
        ASSERT_EQ(f->textureCache, 1);
        ASSERT_EQ(f->cacheBits, 32);
        std::vector<QnTest::GraphTransfer> &transfers = QnTest::GraphDevice().transfers;
        transfers.clear();
        const uint32_t codes[] = {'A', 'B', 'C'};
        // Adds three glyphs in one batch and returns the entry of the last one.
        const FontGlyphEntry *last = AddFontGlyphs(3, codes, f, 1);
        ASSERT_EQ(last, &f->glyphs[2]);
        // One upload for the glyph plane, plus one for the edge plane when the font is edged.
        ASSERT_EQ(transfers.size(), (type & 1) ? 2u : 1u);
        const QnTest::GraphTransfer &upload = transfers[0];
        EXPECT_EQ(upload.graph, f->cacheGraph);
        EXPECT_EQ(upload.pixels, f->cacheImage.pixels);
        // Three cells down the first column, merged.
        EXPECT_EQ(upload.x, 0);
        EXPECT_EQ(upload.y, 0);
        EXPECT_EQ(upload.source.right - upload.source.left, f->cellSize);
        EXPECT_EQ(upload.source.bottom - upload.source.top, 3 * f->cellSize);
        EXPECT_EQ(upload.source.left, 0);
        if (type & 1) {
            const QnTest::GraphTransfer &edge = transfers[1];
            EXPECT_EQ(edge.x, f->cacheWidth);
            EXPECT_EQ(edge.source.left, f->cacheWidth);
            EXPECT_EQ(edge.source.bottom - edge.source.top, 3 * f->cellSize);
        }
        // Nothing is left waiting for upload after the batch.
        EXPECT_EQ(f->uploadPending, 0);
        // 64 levels of GGO_GRAY8 into 8888: a full pixel of 'B' has alpha 252.
        bool full = false;
        const FontGlyphEntry &b = f->glyphs[1];
        for (int y = 0; y < b.height && !full; ++y)
            for (int x = 0; x < b.width && !full; ++x)
                full = TexturePixel(f, CellLeft(f, &b) + x, CellTop(f, &b) + y) == 0xFCFFFFFFu;
        EXPECT_TRUE(full);
        // Without a device the texture cache takes no glyphs.
        QnTest::GraphDevice().device = 0;
        const uint32_t d = 'D';
        EXPECT_EQ(AddFontGlyphs(1, &d, f, 1), nullptr);
        QnTest::GraphDevice().device = 1;
        DeleteFontHandle(font);
    }
    // Deleting the fonts released their graphs.
    EXPECT_EQ(GetGraphCount(), graphsBefore);
    EXPECT_EQ(QnTest::GraphDevice().released, QnTest::GraphDevice().created);
}

TEST_F(FontCacheSystemTest, RandomCodesKeepTheTablesConsistent)
{
    // 300 cells, so 10000 lookups go round the ring many times.
    SetFontCacheCharCount(300);
    // No face name, with the Shift-JIS charset, anti-aliased type 2.
    const int font = CreateFontToHandleW(nullptr, 12, -1, 2, FONT_CHARSET_SHIFTJIS);
    FontRecord *f = LookupFontRecord(font);
    uint64_t seed = 0xC0DE5;
    SetLogFileOutput(0);
    // Edge codes: zero, the ends of the surrogate ranges, 0xFFFF, the top of Unicode, and values
    // beyond it.
    const uint32_t fixed[] = {0, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF, 0x10FFFF, 0x110000, 0xFFFFFFFF};
    for (int i = 0; i < 10000; ++i) {
        const uint64_t r = QnTest::SplitMix(seed);
        uint32_t code;
        // A quarter each: edge codes, codes up to 0xFFFF, codes from 0x10000 to 0x10FFFF, and any
        // 32-bit value.
        switch (r % 4) {
        case 0: code = fixed[(r >> 8) % 9]; break;
        case 1: code = static_cast<uint32_t>(r >> 16) % 0x10000; break;
        case 2: code = 0x10000 + static_cast<uint32_t>(r >> 16) % 0x100000; break;
        default: code = static_cast<uint32_t>(r >> 32); break;
        }
        Find(f, code);
    }
    SetLogFileOutput(1);
    int present = 0;
    for (uint32_t code = 0; code < FONT_CODE_TABLE_SIZE; ++code) {
        const FontCodeSlot &slot = f->codeTable[code];
        if (!slot.present) continue;
        ++present;
        // Every live slot and its entry must point at each other and agree on the code.
        ASSERT_NE(slot.entry, nullptr);
        ASSERT_EQ(slot.entry->slot, &slot) << code;
        ASSERT_EQ(slot.entry->code, code);
        ASSERT_EQ(slot.entry->valid, 1);
    }
    for (int i = 0; i < f->wideCodeCount; ++i) {
        // The wide list holds only codes above 0xFFFF, and its entries have no table slot.
        ASSERT_GT(f->wideCodes[i]->code, 0xFFFFu);
        ASSERT_EQ(f->wideCodes[i]->valid, 1);
        ASSERT_EQ(f->wideCodes[i]->slot, nullptr);
    }
    // Each live glyph occupies its own cell, so together they cannot exceed cellCount.
    EXPECT_LE(present + f->wideCodeCount, f->cellCount);
    EXPECT_GT(present, 0);
}

TEST_F(FontCacheSystemTest, HugeFontsFailWithTheAllocationMessage)
{
    QnTest::LogCapture log;
    const int blocks = GetAllocationCount();
    // A height of 100000 cannot have its cache allocated, so font creation fails with -1.
    EXPECT_EQ(CreateFontToHandleW(MonoFace, 100000, -1, 2, 0), -1);
    EXPECT_EQ(log.count(L"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle"), 1);
    // The allocation count is unchanged, so the failed creation leaves no blocks behind.
    EXPECT_EQ(GetAllocationCount(), blocks);
}

} // namespace
