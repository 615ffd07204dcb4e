// The glyph cache of each font: square cells in a texture (a "Graph" over a
// base image kept in memory and uploaded in rectangles) or, without hardware
// drawing, in a plain 1- or 8-bit memory image. This source sizes and makes
// the cache, empties it, finds glyphs (user-bound glyphs, the direct code
// table, the list above 0xFFFF, then substitution fonts), fills cells in
// batches from the glyph source with the oldest cell reused first, and keeps
// the pending upload rectangle. Font creation sets the cache up; the text
// functions look glyphs up; the rasteriser (QnFontRaster.cpp) writes cells.

#include "Font/QnFont.h"

#include "Base/QnCharWide.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

constexpr int TEXTURE_START_SIDE = 8;
constexpr int MEMORY_CACHE_AREA = 0x50000;   // pixels a memory cache aims at
// With a 16-pixel cell the area gives 0x50000 / 256 = 1280 cells; with a 200-pixel cell it gives
// 8, so this minimum of 20 applies instead.
constexpr int MEMORY_CACHE_MINIMUM_CELLS = 20;
// Without a wished count, a texture cache stops growing once its area reaches 85% of the main
// screen's pixels and it holds at least SCREEN_SHARE_MINIMUM_CELLS cells.
constexpr int SCREEN_SHARE_PERCENT = 85;
constexpr int SCREEN_SHARE_MINIMUM_CELLS = 10;

// Bit 0 of typeFlags marks an edged font and bit 1 an antialiased one; ParseFontDataFile sets bit
// 0 when its edge size is positive.
bool Edged(const FontRecord *font) { return (font->typeFlags & 1) != 0; }
bool Antialiased(const FontRecord *font) { return (font->typeFlags & 2) != 0; }

// Hardware drawing: a device exists that a texture cache is filled for.
bool TextureDeviceReady() { return G_Hw_HasDevice() != 0; }

// The cache side grows, width first, until it holds the wished cells, or
// covers most of the screen with at least a few cells, or reaches the
// device's limit.
void SizeTextureCache(const FontCreateParams *params, FontRecord *font)
{
    const int cell = font->cellSize;
    int width = TEXTURE_START_SIDE, height = TEXTURE_START_SIDE;
    // Integer division drops partial cells, so a side smaller than one cell holds none.
    int64_t cells = static_cast<int64_t>(width / cell) * (height / cell);
    int screenWidth = 0, screenHeight = 0;
    GetMainScreenSize(&screenWidth, &screenHeight);
    const int64_t screenShare = static_cast<int64_t>(screenWidth) * screenHeight * SCREEN_SHARE_PERCENT / 100;
    const int maximum = QueryMaxTextureSize();
    // Width doubles when the sides are equal and height otherwise, so width stays equal to or
    // twice the height. Example, cell 16 and 100 wished cells: 8x8, 16x8, 16x16, 32x16 up to
    // 128x128 hold 0 to 64 cells; 256x128 holds 16 x 8 = 128, which ends the loop with 8 cells per
    // column.
    while (cells < FONT_CACHE_CELL_MAXIMUM) {
        if (params->cacheCharCount > 0) {
            if (cells >= params->cacheCharCount) break;
        } else if (static_cast<int64_t>(width) * height >= screenShare && cells >= SCREEN_SHARE_MINIMUM_CELLS) {
            break;
        }
        // Growth stops on size only once both sides are at the device limit; until then the
        // shorter side keeps doubling.
        if (width >= maximum && height >= maximum) break;
        if (width > height) height *= 2;
        else width *= 2;
        cells = static_cast<int64_t>(width / cell) * (height / cell);
    }
    font->cacheWidth = width;
    font->cacheHeight = height;
    // The last doubling can pass the cell maximum, so the stored count is clamped while the image
    // keeps its full size.
    font->cellCount = static_cast<int32_t>(std::min<int64_t>(cells, FONT_CACHE_CELL_MAXIMUM));
    // Cells are numbered down each column first; ResetFontGlyphCache derives each cell's column
    // and row from this count.
    font->cellsPerColumn = height / cell;
}

// Picks the cache image's pixel format: the device's texture format when palettes are not in use,
// otherwise a palette whose index is the glyph's coverage level.
COLORFORMAT CacheImageFormat(const FontRecord *font)
{
    if (!IsPalettedTextureInUse())
        return QueryTextureColorFormat(Antialiased(font), !Antialiased(font), font->cacheBits == 32, 0);
    COLORFORMAT format = {};
    SetPaletteColorFormat(&format);
    // 256 levels for an antialiased font that is not from a data file, or for a data font whose
    // image kind is 8; every other case gets 16 levels.
    const bool levels256 = Antialiased(font) && (!font->fromDataFile || font->dataImageKind == 8);
    format.maxPaletteIndex = levels256 ? 255 : 15;
    for (int i = 0; i <= format.maxPaletteIndex; ++i) {
        // Sixteen levels are spread over 0 to 255: index 8 gives 8 * 255 / 15 = 136, index 15
        // gives 255.
        const int v = levels256 ? i : i * 255 / 15;
        // Premultiplied entries carry grey equal to the alpha; straight ones are white with the
        // level as alpha only.
        format.palette[i] = font->premultiplied ? PackArgbBytes(v, v, v, v) : PackArgbBytes(255, 255, 255, v);
    }
    return format;
}

// The cache image of a texture cache; its pixels start empty.
int CreateCacheImage(FontRecord *font)
{
    BASEIMAGE &image = font->cacheImage;
    image = {};
    image.format = CacheImageFormat(font);
    // An edged font doubles the width: the right half, from x = cacheWidth, is where the edge
    // graph is cut from and what FlushFontCacheTexture uploads a second time.
    image.width = (Edged(font) ? 2 : 1) * font->cacheWidth;
    image.height = font->cacheHeight;
    image.pitch = image.format.bytesPerPixel * image.width;
    const int64_t bytes = static_cast<int64_t>(image.pitch) * image.height;
    // Sizes above INT32_MAX are refused like a failed allocation, which logs and fails the set-up.
    image.pixels = bytes <= INT32_MAX ? QN_ALLOC(static_cast<size_t>(bytes)) : nullptr;
    if (image.pixels == nullptr)
        return WriteLogTextUtf16(L"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
    // Zero bytes are an empty cell for palette index 0 and for premultiplied pixels;
    // straight-alpha pixels are cleared to white with zero alpha instead, the colour straight
    // glyph pixels carry.
    if (image.format.bytesPerPixel == 1 || font->premultiplied)
        std::memset(image.pixels, 0, static_cast<size_t>(bytes));
    else
        FillBaseImage(&image, 255, 255, 255, 0);
    return 0;
}

// Sets up the cache used without hardware drawing: one column of cells in plain memory, 1 bit per
// pixel for a plain font and 8 for the others.
int CreateMemoryCache(const FontCreateParams *params, FontRecord *font)
{
    const int cell = font->cellSize;
    font->memoryBits = font->typeFlags == FONT_TYPE_PLAIN ? 1 : 8;
    // A wished count wins; otherwise the count aims at MEMORY_CACHE_AREA pixels but never drops
    // below 20 cells.
    int64_t cells = params->cacheCharCount > 0
                        ? params->cacheCharCount
                        : std::max<int64_t>(MEMORY_CACHE_MINIMUM_CELLS, MEMORY_CACHE_AREA / (static_cast<int64_t>(cell) * cell));
    cells = std::min<int64_t>(cells, FONT_CACHE_CELL_MAXIMUM);
    font->cellCount = static_cast<int32_t>(cells);
    font->cacheWidth = cell;
    font->cacheHeight = static_cast<int32_t>(std::min<int64_t>(cells * cell, INT32_MAX));
    font->cellsPerColumn = font->cellCount;
    // Rows are rounded up to whole bytes: a 1-bit cell of 24 pixels takes (24 + 7) / 8 = 3 bytes
    // per row, an 8-bit one takes 24.
    font->memoryPitch = (font->memoryBits * cell + 7) / 8;
    // Every cell is cell rows of memoryPitch bytes stacked in one column; the total is checked
    // against INT32_MAX before allocating.
    const int64_t bytes = cells * cell * font->memoryPitch;
    font->memoryPixels = bytes <= INT32_MAX ? static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(bytes))) : nullptr;
    if (font->memoryPixels == nullptr)
        return WriteLogTextUtf16(L"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    return 0;
}

// Releases a graph the font holds and marks the handle as none (-1), so a second call does
// nothing.
void ReleaseGraphHandle(HandleValue &graph)
{
    if (graph != -1) ReleaseGraph(graph, 0);
    graph = -1;
}

// Linear search of the user-bound glyphs by code; the first match wins.
FontGlyphEntry *FindBoundGlyph(FontRecord *font, uint32_t code)
{
    for (int i = 0; i < font->boundGlyphCount; ++i)
        if (font->boundGlyphs[i].code == code) return &font->boundGlyphs[i];
    return nullptr;
}

// Removes a substitution font by handle, shifting later ones down so the search order is kept; -1
// when it is not listed.
int RemoveSubstitution(FontRecord *font, HandleValue other)
{
    for (int i = 0; i < font->substitutionCount; ++i)
        if (font->substitutions[i].font == other) {
            std::memmove(&font->substitutions[i], &font->substitutions[i + 1],
                         sizeof font->substitutions[0] * static_cast<size_t>(font->substitutionCount - i - 1));
            --font->substitutionCount;
            return 0;
        }
    return -1;
}

// The fonts one lookup has searched already. Substitution fonts may refer
// back to each other (or to themselves); a font searched once cannot supply
// the code on a second visit, so each is searched at most once per lookup.
struct SearchedFonts {
    // Fonts visited so far in this lookup; the first count entries are valid.
    const FontRecord *fonts[FONT_HANDLE_MAXIMUM];
    int count;

    // True the first time a font is met in this lookup and false after; a font is recorded only
    // while there is room.
    bool Visit(const FontRecord *font)
    {
        for (int i = 0; i < count; ++i)
            if (fonts[i] == font) return false;
        if (count < FONT_HANDLE_MAXIMUM) fonts[count++] = font;
        return true;
    }
};

// Looks one code up in a font, then depth first through its substitution fonts; outX and outY
// collect the substitution offsets along the path to the font that supplied the glyph.
FontGlyphEntry *FindGlyph(FontRecord *font, uint32_t code, FontRecord **outFont, int *outX, int *outY,
                          int useBoundGlyphs, SearchedFonts &searched)
{
    *outFont = font;
    *outX = *outY = 0;
    // A repeat visit ends this branch, which also stops cycles among substitution fonts.
    if (!searched.Visit(font)) return nullptr;
    if (useBoundGlyphs)
        if (FontGlyphEntry *bound = FindBoundGlyph(font, code)) return bound;
    // Codes above 0xFFFF sit in a short list searched linearly; the rest index the 65,536-entry
    // code table directly.
    if (code > 0xFFFF) {
        for (int i = 0; i < font->wideCodeCount; ++i)
            if (font->wideCodes[i]->code == code) return font->wideCodes[i];
    } else if (font->codeTable[code].present) {
        return font->codeTable[code].entry;
    }
    // Not cached yet: the font's own source is asked to render the code into the next cell; null
    // means the source has no such glyph.
    FontGlyphEntry *added = AddFontGlyphs(1, &code, font, 1);
    if (added != nullptr) return added;
    for (int i = 0; i < font->substitutionCount;) {
        const FontSubstitution substitution = font->substitutions[i];
        FontRecord *other = LookupFontRecord(substitution.font);
        // A substitution whose handle no longer resolves is dropped, and the scan restarts from
        // the first entry because removal shifts the array; fonts already searched return at once
        // on the rescan.
        if (other == nullptr) {
            RemoveSubstitution(font, substitution.font);
            i = 0;
            continue;
        }
        FontRecord *holder = nullptr;
        int x = 0, y = 0;
        // Offsets add up along the chain: A substituting B at (2, 0) and B substituting C at (1,
        // 3), with the glyph in C, give A an offset of (3, 3).
        if (FontGlyphEntry *found = FindGlyph(other, code, &holder, &x, &y, useBoundGlyphs, searched)) {
            *outX += substitution.xOffset + x;
            *outY += substitution.yOffset + y;
            *outFont = holder;
            return found;
        }
        ++i;
    }
    return nullptr;
}

} // namespace

// ---- Set-up and release ----------------------------------------------------------------------

int SetupFontGlyphCache(const FontCreateParams *params, FontRecord *font, int asyncData)
{
    // The edge needs room on both sides of the glyph, so cell and line height each grow by twice
    // the edge size.
    if (Edged(font)) {
        font->cellSize = static_cast<uint16_t>(font->cellSize + 2 * font->edgeSize);
        font->height = static_cast<uint16_t>(font->height + 2 * font->edgeSize);
    }
    // The cell is rounded up to a multiple of 8 and the height to an even number, then the cell
    // widens to the height if needed: cell 21, height 20 and edge 2 become 25 and 24, then 32 and
    // 24.
    font->cellSize = static_cast<uint16_t>((font->cellSize + 7) & ~7);
    font->height = static_cast<uint16_t>((font->height + 1) & ~1);
    if (font->cellSize < font->height) font->cellSize = font->height;

    // A texture cache is used only when a device exists and the parameters allow one.
    font->textureCache = TextureDeviceReady() && params->noTextureCache == 0;
    // 32-bit cells are chosen only for an antialiased, texture-cached font that the parameters do
    // not restrict to 16 bits.
    font->cacheBits = font->textureCache && Antialiased(font) && params->no32BitCache == 0 ? 32 : 16;
    font->premultiplied = params->premultipliedCache != 0;
    // No upload is pending on a fresh cache; the first MarkFontCacheDirty call starts a new
    // rectangle.
    font->uploadPending = 0;
    font->uploadRect = {};

    if (font->textureCache) {
        SizeTextureCache(params, font);
        if (CreateCacheImage(font) != 0) return -1;
        // Raising the flag makes CreateFontCacheGraph build the graph; that call clears the flag
        // itself.
        font->cacheGraphNeedsCreation = 1;
        if (CreateFontCacheGraph(font, asyncData) != 0) {
            WriteLogTextUtf16(L"テクスチャ文字キャッシュの作成に失敗しました\n");
            // On failure the font falls back to the memory cache below, and the base image is
            // freed because only texture caches use it.
            font->textureCache = 0;
            QN_FREE(font->cacheImage.pixels);
            font->cacheImage = {};
        }
    }
    if (!font->textureCache) {
        if (CreateMemoryCache(params, font) != 0) return -1;
        if (CreateFontCacheGraph(font, asyncData) != 0)
            return WriteLogTextUtf16(L"フォント用描画スクリーンの作成に失敗しました\n");
    }
    // Room for the glyph's level plane and its edge plane, at least the
    // (cellSize + 4)^2 bytes the reductions were laid out for.
    const int64_t cell = font->cellSize;
    // Example: a 32-pixel cell needs max(36 * 36, 2 * 32 * 32) = 2048 bytes, an 8-pixel cell
    // max(144, 128) = 144.
    const int64_t bytes = std::max((cell + 4) * (cell + 4), 2 * cell * cell);
    font->workBuffer = bytes <= INT32_MAX ? static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(bytes))) : nullptr;
    if (font->workBuffer == nullptr) return WriteLogTextUtf16(L"フォントの作業用バッファの作成に失敗しました\n");
    font->workBufferSize = static_cast<int32_t>(bytes);
    // Ends by laying the empty cells out over the cache, so glyphs can be stored from cell 0 on.
    return ResetFontGlyphCache(font, asyncData);
}

// Builds the cache graph only while cacheGraphNeedsCreation is set; the flag is cleared first and
// then attached to the new graph further down.
int CreateFontCacheGraph(FontRecord *font, int asyncData)
{
    if (!font->cacheGraphNeedsCreation) return 0;
    font->cacheGraphNeedsCreation = 0;
    GRAPHCREATEPARAM param;
    int paletteBits = 0;
    // A 1-byte cache image means the paletted format, whose graph uses 8 palette bits for 256
    // levels and 4 for 16.
    const bool paletted = font->cacheImage.format.bytesPerPixel == 1;
    if (paletted) {
        InitPlainGraphCreateParams(&param, 16, 1, 0);
        paletteBits = Antialiased(font) && font->cacheImage.format.maxPaletteIndex == 255 ? 8 : 4;
    } else if (Antialiased(font)) {
        InitPlainGraphCreateParams(&param, font->cacheBits, 1, 0);
    } else {
        InitPlainGraphCreateParams(&param, 16, 0, 1);
    }
    // Kept by ReleaseAllGraphs: the font owns it.
    param.keep = 1;
    param.reserved = 1;
    // The cache graph is made with the hardware-rendering request raised, so a
    // program that asked for software rendering still gets a cache graph of the
    // kind the font's cache chose; the program's own request comes back after.
    const int32_t requestedNoHardware = GraphicsState.noHardware;
    GraphicsState.noHardware = 0;
    font->cacheGraph = CreateGraphFromParams(&param, (Edged(font) ? 2 : 1) * font->cacheWidth, font->cacheHeight, 0,
                                             paletted, paletteBits, 0, asyncData);
    // The edge graph covers the right half of the cache graph, from x = cacheWidth, with the same
    // size as the glyph half.
    font->edgeGraph = -1;
    if (font->cacheGraph != -1 && Edged(font)) {
        const int w = font->cacheWidth, h = font->cacheHeight;
        font->edgeGraph = DeriveGraphFromRectF(0, w, static_cast<float>(w), 0, 0.0f, w, static_cast<float>(w), h,
                                               static_cast<float>(h), font->cacheGraph, asyncData);
        // An edged font keeps both graphs or neither: when the edge graph cannot be derived, the
        // cache graph is released and the call fails.
        if (font->edgeGraph == -1) {
            ReleaseGraphHandle(font->cacheGraph);
            font->cacheGraph = -1;
        }
    }
    // The program's own request is restored on every path, failure included, before returning.
    GraphicsState.noHardware = requestedNoHardware;
    if (font->cacheGraph == -1) return -1;
    AttachGraphLostFlag(font->cacheGraph, &font->cacheGraphNeedsCreation);
    if (QueryGraphTextureSize(font->cacheGraph, &font->textureWidth, &font->textureHeight) == 0 &&
        font->textureWidth > 0 && font->textureHeight > 0) {
        // Stored only when the size query succeeds with both sides positive, so no division by
        // zero happens.
        font->textureWidthInverse = 1.0f / static_cast<float>(font->textureWidth);
        font->textureHeightInverse = 1.0f / static_cast<float>(font->textureHeight);
    }
    // A new graph starts empty, so every cached glyph is forgotten and the cells are laid out
    // again.
    return ResetFontGlyphCache(font, asyncData);
}

// Frees every buffer and graph of the cache and nulls them; the quad graphs go first, then the
// edge graph, then the cache graph it was derived from.
int ReleaseFontGlyphCache(FontRecord *font)
{
    QN_FREE(font->memoryPixels);
    font->memoryPixels = nullptr;
    QN_FREE(font->workBuffer);
    font->workBuffer = nullptr;
    font->workBufferSize = 0;
    for (HandleValue &graph : font->quadGraphs) ReleaseGraphHandle(graph);
    ReleaseGraphHandle(font->edgeGraph);
    ReleaseGraphHandle(font->cacheGraph);
    QN_FREE(font->cacheImage.pixels);
    font->cacheImage.pixels = nullptr;
    return 0;
}

int ResetFontGlyphCache(FontRecord *font, int)
{
    // Every present pair of the code table belongs to a valid entry, so
    // clearing the pairs the entries point at empties the table without
    // sweeping all 65,536 of them.
    for (FontGlyphEntry &entry : font->glyphs)
        if (entry.slot != nullptr) *entry.slot = {};
    // With the table pairs cleared, all entries, their slot pointers included, are zeroed before
    // the cells are renumbered.
    std::memset(font->glyphs, 0, sizeof font->glyphs);
    std::memset(font->wideCodes, 0, sizeof font->wideCodes);
    font->wideCodeCount = 0;
    // Guards the division when cellsPerColumn is 0.
    const int perColumn = std::max(font->cellsPerColumn, 1);
    // Cells run down each column first: with 8 cells per column, cell 19 is column 2, row 3.
    for (int n = 0; n < font->cellCount; ++n) {
        font->glyphs[n].cell = n;
        font->glyphs[n].column = n / perColumn;
        font->glyphs[n].row = n % perColumn;
    }
    // The entry after the last cell is marked with cell -1.
    font->glyphs[font->cellCount].cell = -1;
    // Filling restarts from cell 0.
    font->nextSlot = 0;
    return 0;
}

int ClearFontGlyphCache(int font)
{
    // An unknown handle is ignored, and the call still returns 0.
    if (FontRecord *record = LookupFontRecord(font)) ResetFontGlyphCache(record, 0);
    return 0;
}

// ---- Finding and adding glyphs -------------------------------------------------------------------

FontGlyphEntry *FindFontGlyph(FontRecord *font, uint32_t code, FontRecord **outFont, int *outX, int *outY,
                              int useBoundGlyphs, int logFailure)
{
    // Each lookup starts with an empty visited list, so a font can be searched again by the next
    // lookup.
    SearchedFonts searched = {};
    FontGlyphEntry *found = FindGlyph(font, code, outFont, outX, outY, useBoundGlyphs, searched);
    if (found == nullptr && logFailure) WriteLogTextUtf16(L"テキストキャッシュの追加に失敗しました");
    return found;
}

FontGlyphEntry *LookupFontGlyph(FontRecord *font, uint32_t code, FontRecord **outFont, int *outX, int *outY,
                                int useBoundGlyphs, int logFailure)
{
    // The same lookup as FindFontGlyph under a second name.
    return FindFontGlyph(font, code, outFont, outX, outY, useBoundGlyphs, logFailure);
}

FontGlyphEntry *AddFontGlyphs(int count, const uint32_t *codes, FontRecord *font, int uploadNow)
{
    // With no cells, or with a texture cache whose device has gone, nothing can be stored.
    if (font->cellCount <= 0) return nullptr;
    if (font->textureCache && !TextureDeviceReady()) return nullptr;
    // Glyphs come from the font's data file, or from its GDI font.
    const bool data = font->fromDataFile != 0;
    // A GDI source is opened for the whole batch and closed after it; a data file needs neither
    // step.
    if (!data && BeginGlyphFetch(font) != 0) return nullptr;
    const auto fetch = data ? FetchFontDataGlyph : FetchGdiGlyph;
    FontGlyphEntry *last = nullptr;
    for (int i = 0; i < count; ++i) {
        // Each code goes into the cell at nextSlot, which cycles through all cells, so the cell
        // filled longest ago is overwritten first: with 4 cells and nextSlot 3, two codes land in
        // cells 3 and 0.
        FontGlyphEntry *entry = &font->glyphs[font->nextSlot];
        // last is reset for every code, so a failed last code makes the result null even when
        // earlier codes were stored.
        last = nullptr;
        // A failed or invalid fetch does not advance nextSlot, so the next code reuses the same
        // cell.
        if (fetch(font, entry, codes[i], uploadNow) != 0 || !entry->valid) continue;
        last = entry;
        font->nextSlot = (font->nextSlot + 1) % font->cellCount;
    }
    // All cells written in the batch reach the texture in one upload of their combined rectangle.
    FlushFontCacheTexture(font);
    if (!data && EndGlyphFetch(font) != 0) return nullptr;
    return last;
}

// ---- Texture uploads ---------------------------------------------------------------------------------

int MarkFontCacheDirty(FontRecord *font, const RECT *cell)
{
    // The first cell of a batch starts the rectangle and later ones widen it to the bounding box:
    // pending {0,0,16,16} and cell {32,16,48,32} give {0,0,48,32}.
    if (!font->uploadPending) {
        font->uploadRect = *cell;
        font->uploadPending = 1;
        return 0;
    }
    RECT &r = font->uploadRect;
    r.left = std::min(r.left, cell->left);
    r.top = std::min(r.top, cell->top);
    r.right = std::max(r.right, cell->right);
    r.bottom = std::max(r.bottom, cell->bottom);
    return 0;
}

int FlushFontCacheTexture(FontRecord *font)
{
    if (!font->uploadPending) return 0;
    // The flag is cleared first, so the next dirty cell starts a fresh rectangle.
    font->uploadPending = 0;
    const RECT r = font->uploadRect;
    // The rectangle is copied to the same position in the cache graph.
    BltBaseImageToGraphAt(&font->cacheImage, nullptr, &r, r.left, r.top, font->cacheGraph, 0);
    if (Edged(font)) {
        // Edged fonts also copy the matching rectangle of the right half, half the image width
        // further right.
        const int half = font->cacheImage.width / 2;
        const RECT shifted = {r.left + half, r.top, r.right + half, r.bottom};
        BltBaseImageToGraphAt(&font->cacheImage, nullptr, &shifted, shifted.left, shifted.top, font->cacheGraph, 0);
    }
    return 0;
}

// ---- Bound glyphs and substitution fonts -----------------------------------------------------------

int BindFontGlyphGraph(int font, const char *text, int graph, int xOffset, int yOffset, int advance)
{
    if (LookupFontRecord(font) == nullptr || text == nullptr) return -1;
    // The narrow text is converted with the font's text encoding before binding.
    const WideText wide(text, QueryFontTextEncoding(LookupFontRecord(font)->header.handle));
    if (wide.failed()) return -1;
    return BindFontGlyphGraphW(font, wide.get(), graph, xOffset, yOffset, advance);
}

int BindFontGlyphGraphW(int font, const wchar_t *text, int graph, int xOffset, int yOffset, int advance)
{
    FontRecord *record = LookupFontRecord(font);
    if (record == nullptr || text == nullptr) return -1;
    // Only the first character of the text is bound.
    return BindGlyphGraphToRecord(record, ReadCharCode(text, GetWideTextEncoding(), nullptr), graph, xOffset, yOffset,
                                  advance);
}

int BindGlyphGraphToRecord(FontRecord *record, uint32_t code, int graph, int xOffset, int yOffset, int advance)
{
    // Binding a code again replaces its entry instead of adding a second one.
    FontGlyphEntry *entry = FindBoundGlyph(record, code);
    if (entry == nullptr) {
        if (record->boundGlyphCount >= FONT_BOUND_GLYPH_MAXIMUM) return -1;
        entry = &record->boundGlyphs[record->boundGlyphCount];
    }
    int width = 0, height = 0;
    if (QueryGraphSize(graph, &width, &height) < 0) return -1;
    // The count grows only after the graph size is known, so a failed bind of a new code leaves
    // the list unchanged.
    if (entry == &record->boundGlyphs[record->boundGlyphCount]) ++record->boundGlyphCount;
    *entry = {};
    entry->code = code;
    entry->xOffset = static_cast<int16_t>(xOffset);
    entry->yOffset = static_cast<int16_t>(yOffset);
    entry->advance = static_cast<int16_t>(advance);
    entry->valid = 1;
    entry->userBound = 1;
    entry->width = static_cast<uint16_t>(width);
    entry->height = static_cast<uint16_t>(height);
    // For a bound glyph the cell field holds the graph handle instead of a cache cell number.
    entry->cell = graph;
    return 0;
}

int UnbindFontGlyphGraph(int font, const char *text)
{
    if (LookupFontRecord(font) == nullptr || text == nullptr) return -1;
    const WideText wide(text, QueryFontTextEncoding(LookupFontRecord(font)->header.handle));
    if (wide.failed()) return -1;
    return UnbindFontGlyphGraphW(font, wide.get());
}

int UnbindFontGlyphGraphW(int font, const wchar_t *text)
{
    FontRecord *record = LookupFontRecord(font);
    if (record == nullptr || text == nullptr) return -1;
    // As with binding, only the first character of the text is looked up.
    FontGlyphEntry *entry = FindBoundGlyph(record, ReadCharCode(text, GetWideTextEncoding(), nullptr));
    if (entry == nullptr) return -1;
    const size_t index = static_cast<size_t>(entry - record->boundGlyphs);
    // The remaining entries shift down one place, keeping the bound glyphs in order.
    std::memmove(entry, entry + 1, sizeof *entry * (static_cast<size_t>(record->boundGlyphCount) - index - 1));
    --record->boundGlyphCount;
    return 0;
}

int AddSubstitutionFont(int font, int otherFont, int xOffset, int yOffset)
{
    FontRecord *record = LookupFontRecord(font);
    // Substitutions are searched in the order they were added; neither the other handle nor
    // duplicates are checked here, and dead handles are dropped during lookups.
    if (record == nullptr || record->substitutionCount >= FONT_SUBSTITUTION_MAXIMUM) return -1;
    record->substitutions[record->substitutionCount++] = {otherFont, xOffset, yOffset};
    return 0;
}

int RemoveSubstitutionFont(int font, int otherFont)
{
    FontRecord *record = LookupFontRecord(font);
    return record != nullptr ? RemoveSubstitution(record, otherFont) : -1;
}

int GetFontGlyphInfoW(int font, const wchar_t *text, int *x, int *y, int *advance, int *width, int *height)
{
    FontRecord *record = LookupFontRecord(font);
    if (record == nullptr || text == nullptr) return -1;
    FontRecord *holder = nullptr;
    int offsetX = 0, offsetY = 0;
    const FontGlyphEntry *glyph = FindFontGlyph(record, ReadCharCode(text, GetWideTextEncoding(), nullptr), &holder,
                                                &offsetX, &offsetY, 0, 0);
    if (glyph == nullptr) return -1;
    if (x != nullptr) *x = glyph->xOffset + offsetX;
    // Bound glyphs are skipped (0 is passed); positions include substitution offsets, and y is
    // reduced by half the extra leading, rounded down, so 5 gives 2.
    if (y != nullptr) *y = glyph->yOffset + offsetY - record->leadingExtra / 2;
    if (advance != nullptr) *advance = glyph->advance;
    if (width != nullptr) *width = glyph->width;
    if (height != nullptr) *height = glyph->height;
    return 0;
}

} // namespace Quarn
