// The glyph rasteriser: StoreGlyphInCache turns one glyph bitmap from the GDI
// glyph source or a font data file into its cache cell. It works out the
// entry's metrics, reduces supersampled and packed sources to coverage
// levels, grows the edge of edged fonts with a disc-shaped brush, and writes
// the cell in the cache's format (palette index, 16- or 32-bit colour with
// straight or premultiplied alpha, or the 1- and 8-bit memory cache). It is
// the only writer of cache pixels; the glyph cache (QnFontCache.cpp) calls it
// through the glyph sources and registers nothing itself.

#include "Font/QnFont.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Quarn {

namespace {

// ---- Level tables ----------------------------------------------------------------------

constexpr std::array<uint8_t, 256> BitCount = [] {
    // Each entry counts the set bits of its index, so 0xB4 (10110100) maps to 4; CountBits adds up
    // whole masked bytes through it.
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        for (int bit = 0; bit < 8; ++bit) table[i] = static_cast<uint8_t>(table[i] + ((i >> bit) & 1));
    return table;
}();
// Zero stays 0 and nibbles 1..15 become 2..16, so the top nibble reaches the full level 16 while
// level 1 never occurs.
constexpr std::array<uint8_t, 16> NibbleTo16 = [] {
    std::array<uint8_t, 16> table{};
    for (int i = 1; i < 16; ++i) table[i] = static_cast<uint8_t>(i + 1);
    return table;
}();
// Scales a byte to 0..16 by 16*i/255, truncating: 255 gives 16, 128 gives 8, and anything below 16
// gives 0.
constexpr std::array<uint8_t, 256> ByteTo16 = [] {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(16 * i / 255);
    return table;
}();
// Scales a nibble to 0..64 by 64*i/15: 15 gives 64, 8 gives 34, 1 gives 4.
constexpr std::array<uint8_t, 16> NibbleTo64 = [] {
    std::array<uint8_t, 16> table{};
    for (int i = 0; i < 16; ++i) table[i] = static_cast<uint8_t>(64 * i / 15);
    return table;
}();

// ---- Edge brushes ----------------------------------------------------------------------------
// Rows of the brushes of sizes 1-4, centre in the middle; larger sizes use
// the full square.

constexpr const char *Brush1[] = {"010", "111", "010"};
constexpr const char *Brush2[] = {"01110", "11111", "11111", "11111", "01110"};
constexpr const char *Brush3[] = {"0001000", "0111110", "0111110", "1111111", "0111110", "0111110", "0001000"};
constexpr const char *Brush4[] = {"001111100", "011111110", "111111111", "111111111", "111111111",
                                  "111111111", "111111111", "011111110", "001111100"};
// Indexed by brush size; slot 0 is empty because GrowEdge only runs when the edge size is above
// zero.
constexpr const char *const *Brushes[] = {nullptr, Brush1, Brush2, Brush3, Brush4};

bool BrushCovers(int size, int dx, int dy)
{
    // Looks up row dy + size and column dx + size of the brush, so the centre of size 1 is
    // Brush1[1][1]; offsets must lie in -size..size.
    if (size > 4) return true;
    return Brushes[size][dy + size][dx + size] == '1';
}

// ---- Level images ------------------------------------------------------------------------------
// Every source becomes a plane of levels 0..full, one byte per pixel: full is
// 1 for set/clear sources, else 16, 64 or 255.

struct LevelPlane {
    // Row-major, width bytes per row with no padding.
    uint8_t *pixels;
    int width;    // the plane, edge border included
    int height;
    int border;   // the glyph starts at (border, border)
    int full;
};

// Rounds toward negative infinity where C++ division truncates: -5 / 4 gives -2, not -1. The
// divisor is taken to be positive.
int FloorDivide(int value, int divisor)
{
    const int quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

// Set bits of a 1-bit source row between two pixel columns.
int CountBits(const uint8_t *row, int from, int to)
{
    // Works a byte at a time, most significant bit first; for columns 5 to 13 the first byte is
    // masked with 0x07 and the second with 0xF8.
    int count = 0;
    for (int x = from; x < to;) {
        const int inByte = x & 7;
        const int take = std::min(8 - inByte, to - x);
        const uint8_t mask = static_cast<uint8_t>((0xFF >> inByte) & (0xFF << (8 - inByte - take)));
        count += BitCount[row[x >> 3] & mask];
        x += take;
    }
    return count;
}

// The bitmap handed in by the caller, plus the factor and row shift that map it onto output
// pixels.
struct GlyphSource {
    int kind;
    const uint8_t *image;
    int width;   // source pixels
    int height;
    int pitch;
    int factor;  // supersampling: 4 or 8, else 1
    int shift;   // empty source rows above the first sampling block
};

// The level of output pixel (x, y) and the plane's full level.
template <int Kind> int LevelAt(const GlyphSource &s, int x, int y, int scale64, int memory)
{
    if constexpr (Kind == GLYPH_KIND_BITS) {
        // Bits are packed most significant first, eight pixels per byte.
        return (s.image[y * s.pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
    } else if constexpr (Kind == GLYPH_KIND_RASTER) {
        // Any non-zero byte counts as set.
        return s.image[y * s.pitch + x] != 0 ? 1 : 0;
    } else if constexpr (Kind == GLYPH_KIND_BITS_4X4 || Kind == GLYPH_KIND_BITS_8X8) {
        // An output pixel covers a t x t block of source bits, moved up by shift rows and clipped
        // to the source. A full 4x4 block counts 16 and an 8x8 block 64, so the 64-level scale
        // multiplies 4x4 counts by 4 and the 16-level scale divides 8x8 counts by 4: 40 set bits
        // of an 8x8 block give 40 or 10.
        const int t = s.factor;
        const int top = std::max(0, y * t - s.shift), bottom = std::min(s.height, y * t - s.shift + t);
        const int left = x * t, right = std::min(s.width, x * t + t);
        int count = 0;
        for (int row = top; row < bottom; ++row) count += CountBits(s.image + row * s.pitch, left, right);
        if (Kind == GLYPH_KIND_BITS_4X4) return scale64 ? count * 4 : count;
        return scale64 ? count : count / 4;
    } else if constexpr (Kind == GLYPH_KIND_NIBBLES) {
        // The even column sits in the high nibble.
        const int nibble = (s.image[y * s.pitch + (x >> 1)] >> ((x & 1) ? 0 : 4)) & 15;
        return memory ? NibbleTo16[nibble] : NibbleTo64[nibble];
    } else if constexpr (Kind == GLYPH_KIND_LEVELS_16) {
        // Values above 16 are clamped to the full level.
        return std::min<int>(s.image[y * s.pitch + x], 16);
    } else if constexpr (Kind == GLYPH_KIND_LEVELS_64) {
        // The memory cache keeps 16 levels, so 64 becomes 16.
        const int level = std::min<int>(s.image[y * s.pitch + x], 64);
        return memory ? level / 4 : level;
    } else {
        const int level = s.image[y * s.pitch + x];
        return memory ? ByteTo16[level] : level;
    }
}

// Writes inside the border only; border pixels keep the zeros the caller cleared them to. The
// template settles the kind at compile time, so the per-pixel loop carries no switch.
template <int Kind> void FillPlane(const GlyphSource &s, LevelPlane &plane, int width, int height, int scale64, int memory)
{
    for (int y = 0; y < height; ++y) {
        uint8_t *out = plane.pixels + (y + plane.border) * plane.width + plane.border;
        for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(LevelAt<Kind>(s, x, y, scale64, memory));
    }
}

void ReduceToLevels(const GlyphSource &s, LevelPlane &plane, int width, int height, int scale64, int memory)
{
    switch (s.kind) {
    case GLYPH_KIND_BITS: FillPlane<GLYPH_KIND_BITS>(s, plane, width, height, scale64, memory); break;
    case GLYPH_KIND_BITS_4X4: FillPlane<GLYPH_KIND_BITS_4X4>(s, plane, width, height, scale64, memory); break;
    case GLYPH_KIND_BITS_8X8: FillPlane<GLYPH_KIND_BITS_8X8>(s, plane, width, height, scale64, memory); break;
    case GLYPH_KIND_NIBBLES: FillPlane<GLYPH_KIND_NIBBLES>(s, plane, width, height, scale64, memory); break;
    case GLYPH_KIND_RASTER: FillPlane<GLYPH_KIND_RASTER>(s, plane, width, height, scale64, memory); break;
    case GLYPH_KIND_LEVELS_16: FillPlane<GLYPH_KIND_LEVELS_16>(s, plane, width, height, scale64, memory); break;
    case GLYPH_KIND_LEVELS_64: FillPlane<GLYPH_KIND_LEVELS_64>(s, plane, width, height, scale64, memory); break;
    // Covers GLYPH_KIND_LEVELS_256 and every kind not listed above.
    default: FillPlane<GLYPH_KIND_LEVELS_256>(s, plane, width, height, scale64, memory); break;
    }
}

int FullLevelOf(int kind, int scale64, int memory)
{
    // Must agree with the largest value LevelAt returns for the same kind and flags, because the
    // encoders treat a level equal to full as complete cover.
    switch (kind) {
    case GLYPH_KIND_BITS:
    case GLYPH_KIND_RASTER: return 1;
    case GLYPH_KIND_BITS_4X4:
    case GLYPH_KIND_BITS_8X8: return scale64 ? 64 : 16;
    case GLYPH_KIND_NIBBLES: return memory ? 16 : 64;
    case GLYPH_KIND_LEVELS_16: return 16;
    case GLYPH_KIND_LEVELS_64: return memory ? 16 : 64;
    default: return memory ? 16 : 255;
    }
}

// The edge plane: every glyph pixel stamps the brush, combining its level
// into what is there per level scale (for the memory cache of anti-aliased
// fonts, the largest level reaching the pixel).
void GrowEdge(const LevelPlane &glyph, LevelPlane &edge, int brush, bool keepLargest)
{
    // The edge plane has the glyph plane's size, border included, so brush stamps that fall
    // outside it are dropped by the bounds test.
    std::memset(edge.pixels, 0, static_cast<size_t>(edge.width) * edge.height);
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x) {
            const int c = glyph.pixels[y * glyph.width + x];
            if (c == 0) continue;
            for (int dy = -brush; dy <= brush; ++dy)
                for (int dx = -brush; dx <= brush; ++dx) {
                    const int ex = x + dx, ey = y + dy;
                    if (!BrushCovers(brush, dx, dy) || ex < 0 || ey < 0 || ex >= edge.width || ey >= edge.height)
                        continue;
                    uint8_t &e = edge.pixels[ey * edge.width + ex];
                    int value;
                    // The level-scale rules join coverages like overlapping layers: on 16 levels c
                    // = 8 over e = 8 gives (256 - 64) / 16 = 12, and on 64 levels 32 over 32 gives
                    // 48.
                    if (keepLargest) value = std::max<int>(e, c);
                    else if (glyph.full == 1) value = 1;
                    else if (glyph.full == 16) value = (256 - (16 - c) * (16 - e)) / 16;
                    else if (glyph.full == 64) value = e + (64 - e) * c / 64;
                    else value = e + (255 - e) * c / 256;
                    e = static_cast<uint8_t>(value);
                }
        }
}

// ---- Cell encodings -------------------------------------------------------------------------------

int Shift(int value, int count) { return count >= 0 ? value << count : value >> -count; }

// The number of bits in a level scale; 1 and 255 both count as 8. Channel shifts by the
// difference, so level 10 of 16 in an 8-bit channel becomes 160.
int ScaleBits(int full)
{
    switch (full) {
    case 16: return 4;
    case 64: return 6;
    default: return 8;
    }
}

// How the cache stores a level.
struct CellEncoding {
    // The palette forms store a level as an index, STRAIGHT keeps colour white and puts coverage
    // in alpha, and PREMULTIPLIED puts the same level in every channel.
    enum Form { PALETTE_16, PALETTE_256, STRAIGHT, PREMULTIPLIED } form;
    const COLORFORMAT *format;
    uint32_t white;   // every colour bit
    uint32_t all;     // every channel bit

    uint32_t Channel(int level, int full, int width, uint32_t mask, int shift) const
    {
        if (width == 0) return 0;
        // A complete level saturates the mask, since 16 shifted into 8 bits would be 256 and lose
        // its top bit.
        if (level >= full) return mask;
        return (static_cast<uint32_t>(Shift(level, width - ScaleBits(full))) << shift) & mask;
    }

    uint32_t Encode(int level, int full) const
    {
        const COLORFORMAT &f = *format;
        switch (form) {
        case PALETTE_16:
            // Maps every scale onto indices 0..15: level 16 of 16 gives 15, levels below 5 of 64
            // give 0, and 255 gives 15.
            if (full == 1) return level ? 15 : 0;
            if (full == 16) return level ? level - 1 : 0;
            if (full == 64) return level < 5 ? 0 : level / 4 - 1;
            return level / 16;
        case PALETTE_256:
            // Maps every scale onto 0..255, with the top level of 16 or 64 landing on 255 (16 x 16
            // - 1, 4 x 64 - 1).
            if (full == 1) return level ? 255 : 0;
            if (full == 16) return level ? 16 * level - 1 : 0;
            if (full == 64) return level ? 4 * level - 1 : 0;
            return level;
        case STRAIGHT: {
            if (full == 1) return level ? white | f.alphaMask : white;
            int alpha = 0;
            if (level > 0) {
                // With 8 alpha bits, level 16 gives 256 - 1 = 255 and level 64 gives 63 << 2 =
                // 252; narrow alpha fields shift right instead.
                if (full == 16) alpha = Shift(level, f.alphaWidth - 4) - 1;
                else if (full == 64) alpha = Shift(level - 1, f.alphaWidth - 6);
                else alpha = Shift(level, f.alphaWidth - 8);
            }
            // The clamp keeps narrow fields from going negative: one alpha bit and level 1 of 16
            // give (1 >> 3) - 1 = -1, stored as 0.
            return white | ((static_cast<uint32_t>(std::max(alpha, 0)) << f.alphaShift) & f.alphaMask);
        }
        default:
            if (full == 1) return level ? all : 0;
            return Channel(level, full, f.redWidth, f.redMask, f.redShift) |
                   Channel(level, full, f.greenWidth, f.greenMask, f.greenShift) |
                   Channel(level, full, f.blueWidth, f.blueMask, f.blueShift) |
                   Channel(level, full, f.alphaWidth, f.alphaMask, f.alphaShift);
        }
    }
};

CellEncoding EncodingOf(const FontRecord *font)
{
    const COLORFORMAT &f = font->cacheImage.format;
    CellEncoding encoding = {CellEncoding::STRAIGHT, &f, f.redMask | f.greenMask | f.blueMask,
                             f.redMask | f.greenMask | f.blueMask | f.alphaMask};
    // A one-byte format is a palette: 256 entries when the largest index is 255, else 16.
    // Otherwise STRAIGHT, unless the font is premultiplied.
    if (f.bytesPerPixel == 1) encoding.form = f.maxPaletteIndex == 255 ? CellEncoding::PALETTE_256 : CellEncoding::PALETTE_16;
    else if (font->premultiplied) encoding.form = CellEncoding::PREMULTIPLIED;
    return encoding;
}

void PutPixel(BASEIMAGE &image, int x, int y, uint32_t value)
{
    uint8_t *p = static_cast<uint8_t *>(image.pixels) + static_cast<size_t>(y) * image.pitch +
                 static_cast<size_t>(x) * image.format.bytesPerPixel;
    // Formats of 2 bytes store the low 16 bits; the copies need no alignment, and any size other
    // than 1 or 2 writes 4 bytes.
    switch (image.format.bytesPerPixel) {
    case 1: *p = static_cast<uint8_t>(value); break;
    case 2: {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
        break;
    }
    default: std::memcpy(p, &value, 4); break;
    }
}

void FillCell(BASEIMAGE &image, int left, int top, int size, uint32_t value)
{
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) PutPixel(image, left + x, top + y, value);
}

// ---- Writing cells -----------------------------------------------------------------------------------

void WriteTextureCell(FontRecord *font, const FontGlyphEntry *entry, const LevelPlane &glyph, const LevelPlane *edge,
                      bool upload)
{
    BASEIMAGE &image = font->cacheImage;
    const CellEncoding encoding = EncodingOf(font);
    const int cellLeft = entry->column * font->cellSize, cellTop = entry->row * font->cellSize;
    const bool edged = edge != nullptr;
    // Straight cells without an edge clear to white with zero alpha, which matches the colour of
    // the glyph's own pixels; every other form clears to 0.
    const bool clearToZero = encoding.form != CellEncoding::STRAIGHT || edged;
    const uint32_t clear = clearToZero ? 0 : encoding.white;
    FillCell(image, cellLeft, cellTop, font->cellSize, clear);
    // The edge image lies cacheWidth pixels to the right of the glyph cell in the same image, so
    // its cell is cleared as well.
    if (edged) FillCell(image, cellLeft + font->cacheWidth, cellTop, font->cellSize, clear);
    // One pixel of margin keeps filtered sampling off the neighbouring cells.
    const int left = cellLeft + 1, top = cellTop + 1;
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x) {
            const int c = glyph.pixels[y * glyph.width + x];
            if (!edged) {
                PutPixel(image, left + x, top + y, encoding.Encode(c, glyph.full));
                continue;
            }
            // Under a fully covered glyph pixel no edge shows.
            const int e = c >= glyph.full ? 0 : edge->pixels[y * edge->width + x];
            PutPixel(image, left + x, top + y, encoding.Encode(c, glyph.full));
            // The edge level is encoded on the glyph's scale, because GrowEdge kept the glyph's
            // full level.
            PutPixel(image, left + font->cacheWidth + x, top + y, encoding.Encode(e, glyph.full));
        }
    // Only this cell is marked; with uploadNow zero nothing is marked here.
    if (upload) {
        const RECT cell = {cellLeft, cellTop, cellLeft + font->cellSize, cellTop + font->cellSize};
        MarkFontCacheDirty(font, &cell);
    }
}

void WriteMemoryCell(FontRecord *font, const FontGlyphEntry *entry, const LevelPlane &glyph, const LevelPlane *edge)
{
    const int pitch = font->memoryPitch;
    // Memory cells are stacked one per row of cells, so only entry->row places the cell; each
    // spans cellSize rows of memoryPitch bytes.
    uint8_t *cell = font->memoryPixels + static_cast<size_t>(entry->row) * font->cellSize * pitch;
    std::memset(cell, 0, static_cast<size_t>(font->cellSize) * pitch);
    for (int y = 0; y < glyph.height; ++y) {
        uint8_t *row = cell + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < glyph.width; ++x) {
            const int c = glyph.pixels[y * glyph.width + x];
            if (font->memoryBits == 1) {
                // One bit per pixel, most significant first; any non-zero level sets it.
                if (c) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else if (glyph.full == 1) {
                // 1 marks the glyph and 2 the edge; the glyph wins where both are set.
                row[x] = static_cast<uint8_t>(c ? 1 : edge != nullptr && edge->pixels[y * edge->width + x] ? 2 : 0);
            } else if (edge == nullptr) {
                // Levels are stored minus one so 16 fits in 15; level 1 and empty both store 0.
                row[x] = static_cast<uint8_t>(c ? c - 1 : 0);
            } else {
                const int e = edge->pixels[y * edge->width + x];
                // Edge in the high nibble, glyph in the low: c = 16 with e = 5 stores 0x4F.
                row[x] = static_cast<uint8_t>((e ? e - 1 : 0) << 4 | (c ? c - 1 : 0));
            }
        }
    }
}

void Evict(FontRecord *font, FontGlyphEntry *entry)
{
    // Undoes Register: a code-table entry clears its slot, and an entry above 0xFFFF leaves the
    // list, which stays oldest first.
    if (!entry->valid) return;
    if (entry->slot != nullptr) {
        entry->slot->present = 0;
        entry->slot->entry = nullptr;
    } else {
        for (int i = 0; i < font->wideCodeCount; ++i)
            if (font->wideCodes[i] == entry) {
                std::memmove(&font->wideCodes[i], &font->wideCodes[i + 1],
                             sizeof font->wideCodes[0] * static_cast<size_t>(font->wideCodeCount - i - 1));
                --font->wideCodeCount;
                break;
            }
    }
    entry->slot = nullptr;
    entry->valid = 0;
}

void Register(FontRecord *font, FontGlyphEntry *entry, uint32_t code)
{
    entry->code = code;
    entry->userBound = 0;
    // Codes up to 0xFFFF index the code table directly; higher codes are appended to the end of
    // wideCodes.
    if (code <= 0xFFFF) {
        FontCodeSlot &slot = font->codeTable[code];
        slot.present = 1;
        slot.entry = entry;
        entry->slot = &slot;
    } else {
        entry->slot = nullptr;
        if (font->wideCodeCount >= FONT_WIDE_CODE_MAXIMUM) {
            // The oldest other entry above 0xFFFF makes room.
            int victim = font->wideCodes[0] == entry ? 1 : 0;
            font->wideCodes[victim]->valid = 0;
            std::memmove(&font->wideCodes[victim], &font->wideCodes[victim + 1],
                         sizeof font->wideCodes[0] * static_cast<size_t>(font->wideCodeCount - victim - 1));
            --font->wideCodeCount;
        }
        font->wideCodes[font->wideCodeCount++] = entry;
    }
    entry->valid = 1;
}

} // namespace

int StoreGlyphInCache(FontRecord *font, FontGlyphEntry *entry, uint32_t code, int isSpace, int kind,
                      const uint8_t *image, int width, int height, int pitch, int xOrigin, int yOffset, int advance,
                      int uploadNow)
{
    // Bit 2 of typeFlags marks anti-aliased fonts and bit 1 edged ones; scale64 holds only for
    // 32-bit texture caches.
    const bool antialiased = (font->typeFlags & 2) != 0;
    const bool memory = !font->textureCache;
    const bool scale64 = font->textureCache && font->cacheBits == 32;
    const int full = FullLevelOf(kind, scale64, memory);
    // A memory cache keeps 16 levels for anti-aliased fonts and bits for the
    // others; nothing else fits it.
    if (memory && image != nullptr && !isSpace && (antialiased ? full != 16 : full != 1)) return -1;

    Evict(font, entry);
    const int edgeSize = (font->typeFlags & 1) ? font->edgeSize : 0;
    // t is the supersampling factor: source pixels per output pixel in each direction.
    const int t = kind == GLYPH_KIND_BITS_4X4 ? 4 : kind == GLYPH_KIND_BITS_8X8 ? 8 : 1;
    entry->xOffset = entry->yOffset = entry->advance = 0;
    entry->width = entry->height = 0;
    if (isSpace) {
        // Rounds the advance to output pixels up from three quarters of a block (t = 4: 10 gives
        // 2, 11 gives 3) and adds the edge on both sides.
        entry->advance = static_cast<int16_t>((advance + t / 4) / t + 2 * edgeSize);
        Register(font, entry, code);
        return 0;
    }
    if (image == nullptr) {
        // No bitmap registers an empty glyph with zero size and advance.
        Register(font, entry, code);
        return 0;
    }
    // rowsAbove is yOffset mod t, never negative: yOffset -5 with t = 4 gives -5 + 8 = 3, so a
    // 10-row source spans (10 + 3 + 3) / 4 = 4 output rows.
    const int rowsAbove = yOffset - FloorDivide(yOffset, t) * t;
    int glyphWidth = (width + t - 1) / t;
    int glyphHeight = (height + rowsAbove + t - 1) / t;
    // A bitmap larger than its cell is cut to the cell, less margin and edge.
    const int room = std::max(0, font->cellSize - (memory ? 0 : 1) - 2 * edgeSize);
    glyphWidth = std::clamp(glyphWidth, 0, room);
    glyphHeight = std::clamp(glyphHeight, 0, room);

    // workBuffer holds the glyph plane and, right after it, the edge plane of the same size, so it
    // needs 2 x width x height bytes.
    LevelPlane glyph = {font->workBuffer, glyphWidth + 2 * edgeSize, glyphHeight + 2 * edgeSize, edgeSize, full};
    std::memset(glyph.pixels, 0, static_cast<size_t>(glyph.width) * glyph.height);
    const GlyphSource source = {kind, image, width, height, pitch, t, rowsAbove};
    ReduceToLevels(source, glyph, glyphWidth, glyphHeight, scale64, memory);

    // The edge plane copies the glyph's size, border and full level; only its pixels move.
    LevelPlane edge = glyph;
    edge.pixels = font->workBuffer + static_cast<size_t>(glyph.width) * glyph.height;
    // Only anti-aliased memory fonts combine by the largest level, matching their 4-bit edge
    // nibble.
    if (edgeSize > 0) GrowEdge(glyph, edge, edgeSize, memory && antialiased);
    if (memory)
        WriteMemoryCell(font, entry, glyph, edgeSize > 0 ? &edge : nullptr);
    else
        WriteTextureCell(font, entry, glyph, edgeSize > 0 ? &edge : nullptr, uploadNow != 0);

    // The x offset uses the same rounding as the advance; the y offset is the block row that
    // rowsAbove was measured from.
    entry->xOffset = static_cast<int16_t>((xOrigin + t / 4) / t);
    entry->yOffset = static_cast<int16_t>(FloorDivide(yOffset, t));
    entry->advance = static_cast<int16_t>((advance + t / 4) / t + 2 * edgeSize);
    entry->width = static_cast<uint16_t>(glyphWidth + 2 * edgeSize);
    entry->height = static_cast<uint16_t>(glyphHeight + 2 * edgeSize);
    // Registered last, so the entry becomes valid only once its pixels and metrics are written.
    Register(font, entry, code);
    return 0;
}

} // namespace Quarn
