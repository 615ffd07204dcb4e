// Text into images without the graphics front end (no draw state, blend
// mode or bright colour). DrawFontTextToMemImageW writes a string of a
// memory-cached font straight into the pixels of a caller's BASEIMAGE of 8,
// 16 or 32 bits: glyph pixels take the colour or the edge colour as raw
// values of the image's format, and grey fonts blend into 16- and 32-bit
// images by their coverage; the mask screen's text functions write their
// mask values through it. DrawFontTextToBaseImageW copies the glyphs of a
// texture-cached font out of its cache image into an image of any format
// (and the edges into a second one), so that text can be baked into images.
// Both lay the text out by one walk, the text core's in whole pixels except
// that vertical text keeps its glyphs upright.

#include "Font/QnFont.h"

#include "Base/QnMemory.h"
#include "Quarn/QnImage.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

constexpr uint32_t LINE_FEED = 10;
constexpr uint32_t SPACE = 32;

// What one text writes with: the image, its clip and the colours.
struct ImageTextTarget {
    uint8_t *pixels;
    int64_t pitch;
    int bytes;               // 1, 2 or 4; 0: nothing is written
    RECT clip;
    uint32_t colour, edge;
};

uint32_t Load(const uint8_t *p, int bytes)
{
    if (bytes == 1) return *p;
    if (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store(uint8_t *p, int bytes, uint32_t v)
{
    if (bytes == 1) *p = static_cast<uint8_t>(v);
    else if (bytes == 2) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// The target moved toward the colour by coverage / 256 on each channel:
// 5-6-5 for 16 bits, four bytes for 32.
uint32_t BlendCoverage(uint32_t target, uint32_t colour, int coverage, int bytes)
{
    if (coverage >= 256) return colour;
    const auto mix = [&](uint32_t mask) {
        const int64_t t = target & mask, c = colour & mask;
        return static_cast<uint32_t>(t + (c - t) * coverage / 256) & mask;
    };
    if (bytes == 2) return mix(0xF800) | mix(0x07E0) | mix(0x001F);
    return mix(0xFF000000u) | mix(0x00FF0000u) | mix(0x0000FF00u) | mix(0x000000FFu);
}

// Body level b over edge level e (0-15 each, 15 full), as the memory-image
// writer mixes them: the colour of the mix and its coverage out of 256.
uint32_t MixBodyOverEdge(int b, int e, uint32_t colour, uint32_t edge, int bytes, int *coverage)
{
    if (b == 15) {
        *coverage = 256;
        return colour;
    }
    const int alpha = (15 - b) * e + 16 * b;   // out of 240
    *coverage = alpha * 256 / 240;
    if (alpha == 0) return edge;
    return BlendCoverage(edge, colour, b * 16 * 256 / alpha, bytes);
}

// Writes the glyph's pixels from (i0, j0) to (i1, j1) at dest.
void WriteGlyphPixels(const FontRecord *font, const FontGlyphEntry *glyph, const ImageTextTarget &t, int i0, int i1,
                      int j0, int j1, uint8_t *dest)
{
    const uint32_t kind = font->typeFlags;
    const bool grey = (kind & 2) != 0, edged = (kind & 1) != 0;
    if (grey && t.bytes == 1) return;
    const int column = glyph->column * font->cellSize;
    for (int j = j0; j < j1; ++j) {
        const uint8_t *row = font->memoryPixels + static_cast<size_t>(glyph->row * font->cellSize + j) * font->memoryPitch;
        uint8_t *d = dest + (j - j0) * t.pitch;
        for (int i = i0; i < i1; ++i, d += t.bytes) {
            const int c = column + i;
            if (font->memoryBits == 1) {
                if (row[c >> 3] & (0x80 >> (c & 7))) Store(d, t.bytes, t.colour);
                continue;
            }
            const int s = row[c];
            if (s == 0) continue;
            if (!grey) {
                Store(d, t.bytes, s == 1 ? t.colour : t.edge);
            } else if (!edged) {
                // Levels 1-16 are kept as 0-15 (0 stays empty): coverage 16 per level.
                Store(d, t.bytes, BlendCoverage(Load(d, t.bytes), t.colour, (s + 1) * 16, t.bytes));
            } else {
                int coverage = 0;
                const uint32_t mixed = MixBodyOverEdge(s & 15, s >> 4, t.colour, t.edge, t.bytes, &coverage);
                Store(d, t.bytes, BlendCoverage(Load(d, t.bytes), mixed, coverage, t.bytes));
            }
        }
    }
}

// Writes one upright glyph with its box's top left at (left, top), clipped.
void WriteGlyph(const FontRecord *font, const FontGlyphEntry *glyph, int64_t left, int64_t top,
                const ImageTextTarget &t)
{
    if (t.bytes == 0) return;
    const int64_t l = std::max<int64_t>(left, t.clip.left), tp = std::max<int64_t>(top, t.clip.top);
    const int64_t r = std::min<int64_t>(left + glyph->width, t.clip.right);
    const int64_t b = std::min<int64_t>(top + glyph->height, t.clip.bottom);
    if (l >= r || tp >= b) return;
    uint8_t *dest = t.pixels + tp * t.pitch + l * t.bytes;
    WriteGlyphPixels(font, glyph, t, static_cast<int>(l - left), static_cast<int>(r - left), static_cast<int>(tp - top),
                     static_cast<int>(b - top), dest);
}

// What a walk over a text reports: the last line's length and the sizes.
struct ImageTextLayout {
    int64_t along = 0, maxA = 0, maxB = 0;
};

// Lays the text out from (x, y) and hands every glyph that shows to
// put(holder, glyph, left, top), its box's top left. -1 when a code has no
// glyph (the glyphs before it were handed on) or memory runs out.
template <class Put>
int WalkImageText(FontRecord *font, int x, int y, const wchar_t *text, int vertical, ImageTextLayout *out, Put put)
{
    int length = 0;
    while (text[length] != 0) ++length;
    uint32_t *codes = FontSystem.textScratch.preparedCodes;
    void *allocated = nullptr;
    if (length >= FONT_TEXT_STATIC_UNITS) {
        allocated = QN_ALLOC(static_cast<size_t>(length) * 4);
        if (allocated == nullptr) return -1;
        codes = static_cast<uint32_t *>(allocated);
    }
    int count = 0;
    if (PrepareFontTextCodes(font, text, -1, codes, &count) != 0) {
        QN_FREE(allocated);
        return -1;
    }

    const int ownShift = font->leadingExtra / 2;
    const int64_t step = font->lineSpacingSet ? font->lineSpacing : font->height;
    int64_t px = x, py = y, across = 0;
    ImageTextLayout &l = *out;
    int result = 0;
    for (int n = 0; n < count; ++n) {
        const uint32_t code = codes[n];
        if (code == LINE_FEED) {
            if (vertical) {
                px -= step;
                py = y;
            } else {
                py += step;
                px = x;
            }
            across += step;
            l.along = 0;
        } else {
            FontRecord *holder = nullptr;
            int outX = 0, outY = 0;
            const FontGlyphEntry *glyph = FindFontGlyph(font, code, &holder, &outX, &outY, 0, 0);
            if (glyph == nullptr) {
                result = -1;
                break;
            }
            int64_t penX = px, penY = py;
            if (holder != font) {
                penX += vertical ? outY : outX;
                penY += vertical ? outX : outY;
            }
            const int shift = holder == font ? ownShift : holder->leadingExtra / 2;
            if (vertical) penX -= shift;
            else penY -= shift;
            if (code != SPACE && code != FontSystem.fullWidthSpace && (glyph->width != 0 || glyph->height != 0))
                put(holder, glyph, penX + glyph->xOffset, penY + glyph->yOffset);
            const int64_t d = glyph->advance + holder->charSpacing;
            if (vertical) {
                py += d;
                across = std::max<int64_t>(across, glyph->xOffset + glyph->width);
            } else {
                px += d;
                across = std::max<int64_t>(across, glyph->yOffset + glyph->height);
            }
            l.along += d;
        }
        l.maxA = std::max(l.maxA, vertical ? across : l.along);
        l.maxB = std::max(l.maxB, vertical ? l.along : across);
    }
    QN_FREE(allocated);
    return result;
}

int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The font of a text-into-image call: -2 is the default font.
FontRecord *ImageTextFont(int font)
{
    if (font == FONT_DEFAULT_HANDLE) {
        EnsureDefaultFont();
        font = FontSystem.defaultHandle;
    }
    return LookupFontRecord(font);
}

} // namespace

int DrawFontTextToMemImageW(int x, int y, const wchar_t *text, uint32_t colour, uint32_t edgeColour,
                            const BASEIMAGE *target, const RECT *clip, int font, int vertical, int *outSize)
{
    FontRecord *record = ImageTextFont(font);
    if (record == nullptr || record->textureCache) return -1;
    if (target == nullptr || target->pixels == nullptr || target->width <= 0 || target->height <= 0) return -1;
    const int bytes = target->format.bytesPerPixel;
    if (target->pitch < int64_t(target->width) * bytes) return -1;
    if (text == nullptr || text[0] == 0) return 0;

    ImageTextTarget t;
    t.pixels = static_cast<uint8_t *>(target->pixels);
    t.pitch = target->pitch;
    t.bytes = bytes == 1 || bytes == 2 || bytes == 4 ? bytes : 0;
    // The caller's clip, never beyond the image.
    t.clip = {0, 0, target->width, target->height};
    if (clip != nullptr)
        t.clip = {std::max<LONG>(clip->left, 0), std::max<LONG>(clip->top, 0), std::min<LONG>(clip->right, target->width),
                  std::min<LONG>(clip->bottom, target->height)};
    t.colour = bytes == 1 ? colour & 0xFF : bytes == 2 ? colour & 0xFFFF : colour;
    t.edge = bytes == 1 ? edgeColour & 0xFF : bytes == 2 ? edgeColour & 0xFFFF : edgeColour;
    if (bytes == 4 && (record->typeFlags & 3) == 1) t.edge &= 0xFFFFFF;

    ImageTextLayout layout;
    const int result = WalkImageText(record, x, y, text, vertical, &layout,
                                     [&](const FontRecord *holder, const FontGlyphEntry *glyph, int64_t left, int64_t top) {
                                         // A font that supplies the glyph from a texture has no pixels here.
                                         if (!holder->textureCache) WriteGlyph(holder, glyph, left, top, t);
                                     });
    if (result < 0) return -1;
    if (outSize != nullptr) {
        outSize[0] = ClampToInt(layout.maxA);
        outSize[1] = ClampToInt(layout.maxB);
    }
    return ClampToInt(layout.along);
}

int DrawFontTextToBaseImageW(int x, int y, const wchar_t *text, BASEIMAGE *image, BASEIMAGE *edgeImage, int font,
                             int vertical)
{
    FontRecord *record = ImageTextFont(font);
    if (record == nullptr || image == nullptr) return -1;
    if (edgeImage != nullptr && (edgeImage->width != image->width || edgeImage->height != image->height)) return -1;
    if (!record->textureCache) return -1;
    if (image->pixels == nullptr || image->width <= 0 || image->height <= 0 ||
        image->pitch < int64_t(image->width) * image->format.bytesPerPixel)
        return -1;
    if (edgeImage != nullptr && (edgeImage->pixels == nullptr ||
                                 edgeImage->pitch < int64_t(edgeImage->width) * edgeImage->format.bytesPerPixel))
        return -1;
    if (text == nullptr || text[0] == 0) return 0;

    ImageTextLayout layout;
    return WalkImageText(
        record, x, y, text, vertical, &layout,
        [&](const FontRecord *holder, const FontGlyphEntry *glyph, int64_t left, int64_t top) {
            // A font that supplies the glyph from a memory cache has no cache image.
            if (!holder->textureCache || holder->cacheImage.pixels == nullptr) return;
            const int64_t l = std::max<int64_t>(left, 0), t = std::max<int64_t>(top, 0);
            const int64_t r = std::min<int64_t>(left + glyph->width, image->width);
            const int64_t b = std::min<int64_t>(top + glyph->height, image->height);
            if (l >= r || t >= b) return;
            const int cellLeft = glyph->column * holder->cellSize + 1, cellTop = glyph->row * holder->cellSize + 1;
            IMAGECONVERTPARAM p = {};
            p.srcPixels = holder->cacheImage.pixels;
            p.srcPitch = holder->cacheImage.pitch;
            p.srcFormat = &holder->cacheImage.format;
            p.srcLeft = cellLeft + static_cast<int>(l - left);
            p.srcTop = cellTop + static_cast<int>(t - top);
            p.srcRight = cellLeft + static_cast<int>(r - left);
            p.srcBottom = cellTop + static_cast<int>(b - top);
            p.destX = static_cast<int>(l);
            p.destY = static_cast<int>(t);
            p.ditherMode = GetImageDitherMode();
            p.destPixels = image->pixels;
            p.destPitch = image->pitch;
            p.destFormat = &image->format;
            ConvertImagePixels(&p);
            if (edgeImage != nullptr && (holder->typeFlags & 1) != 0) {
                const int half = holder->cacheImage.width / 2;
                p.srcLeft += half;
                p.srcRight += half;
                p.destPixels = edgeImage->pixels;
                p.destPitch = edgeImage->pitch;
                p.destFormat = &edgeImage->format;
                ConvertImagePixels(&p);
            }
        });
}

int DrawDefaultFontTextToBaseImageW(int x, int y, const wchar_t *text, BASEIMAGE *image, BASEIMAGE *edgeImage,
                                    int vertical)
{
    return DrawFontTextToBaseImageW(x, y, text, image, edgeImage, FONT_DEFAULT_HANDLE, vertical);
}

int DrawFontTextToBaseImage(int x, int y, const char *text, BASEIMAGE *image, BASEIMAGE *edgeImage, int font,
                            int vertical)
{
    const FontWideText wide(font, text);
    if (!wide.ok()) return -1;
    return DrawFontTextToBaseImageW(x, y, wide.text(), image, edgeImage, wide.font(), vertical);
}

int DrawDefaultFontTextToBaseImage(int x, int y, const char *text, BASEIMAGE *image, BASEIMAGE *edgeImage,
                                   int vertical)
{
    return DrawFontTextToBaseImage(x, y, text, image, edgeImage, FONT_DEFAULT_HANDLE, vertical);
}

int DrawFontTextToMemImage(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour,
                           const BASEIMAGE *target, const RECT *clip, int font, int vertical, int *outSize)
{
    const FontWideText wide(font, text);
    if (!wide.ok()) return -1;
    return DrawFontTextToMemImageW(x, y, wide.text(), colour, edgeColour, target, clip, wide.font(), vertical, outSize);
}

} // namespace Quarn
