// The memory-image glyph writer: the text core (QnFontText.cpp) calls it for
// each glyph of a font whose cache is a memory image when the request names a
// target image. It places the glyph (turned a quarter turn clockwise for
// vertical text), clips it, and stores each pixel as a raw value of the
// screen's format: text colour, edge colour, 0 for an empty pixel when the
// caller asks for it, or, for anti-aliased fonts, a colour with an alpha
// value for the alpha work image. Nothing is blended here; the draw paths
// (QnFontTextPath.cpp) write straight into the screen only when that gives
// the same result, and blit a work image otherwise.
//
// One loop template covers every colour depth, cache kind, transparent flag
// and orientation; the choice is made once per glyph.

#include "Font/QnFont.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Image/QnMemImg.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

// How the cache stores a glyph pixel.
enum class CellKind {
    Bits,         // type 0: one bit, most significant first
    BodyOrEdge,   // type 1: 0 empty, 1 body, anything else edge
    Levels,       // anti-aliased: coverage 0-15
    BodyOverEdge, // anti-aliased edged: body level low nibble, edge level high nibble
};

CellKind KindOf(uint32_t typeFlags)
{
    if (typeFlags & 2) return (typeFlags & 1) ? CellKind::BodyOverEdge : CellKind::Levels;
    return (typeFlags & 1) ? CellKind::BodyOrEdge : CellKind::Bits;
}


// The mix of body over edge: each channel moves from the edge colour toward
// the text colour by the body's share, rounded toward minus infinity.
template <int Depth> uint32_t MixBodyOverEdge(int body, int edge, uint32_t c, uint32_t e)
{
    const int alpha = (15 - body) * edge + 16 * body;
    const int share = body * 4096 / alpha;
    const auto mix = [&](int shift, int mask) {
        const int from = static_cast<int>(e >> shift) & mask, to = static_cast<int>(c >> shift) & mask;
        return static_cast<uint32_t>(from + ((to - from) * share >> 8)) << shift;
    };
    if constexpr (Depth == 32) return static_cast<uint32_t>(alpha) << 24 | mix(16, 0xFF) | mix(8, 0xFF) | mix(0, 0xFF);
    else return static_cast<uint32_t>(alpha) << 16 | mix(11, 0x1F) | mix(5, 0x3F) | mix(0, 0x1F);
}

// The value of a byte-per-pixel source, or false for an empty pixel.
template <int Depth, CellKind Kind> bool ByteValue(uint8_t s, uint32_t c, uint32_t e, uint32_t *value)
{
    if (s == 0) return false;
    if constexpr (Kind == CellKind::BodyOrEdge) {
        *value = s == 1 ? c : e;
    } else if constexpr (Kind == CellKind::Levels) {
        *value = Depth == 32 ? static_cast<uint32_t>(s) << 28 | c : static_cast<uint32_t>(s) << 20 | (c & 0xFFFF);
    } else {
        const int body = s & 15, edge = s >> 4;
        if (body == 15) *value = Depth == 32 ? c | 0xFF000000u : (c & 0xFFFF) | 0xFF0000u;
        else if (body == 0) *value = static_cast<uint32_t>(edge * 16) << (Depth == 32 ? 24 : 16) | (Depth == 32 ? e : e & 0xFFFF);
        else *value = MixBodyOverEdge<Depth>(body, edge, c, e);
    }
    return true;
}

// Anti-aliased pixels at depth 16 are four bytes of which the fourth is
// left as it was.
template <int Depth, CellKind Kind> void Store(uint8_t *d, uint32_t value)
{
    constexpr bool alpha16 = Depth == 16 && (Kind == CellKind::Levels || Kind == CellKind::BodyOverEdge);
    if constexpr (alpha16) {
        const uint16_t low = static_cast<uint16_t>(value);
        std::memcpy(d, &low, 2);
        d[2] = static_cast<uint8_t>(value >> 16);
    } else if constexpr (Depth == 8) {
        *d = static_cast<uint8_t>(value);
    } else if constexpr (Depth == 16) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(d, &v, 2);
    } else {
        std::memcpy(d, &value, 4);
    }
}

// An empty pixel written as 0 clears the whole pixel, alpha work image included.
template <int Depth, CellKind Kind> void StoreEmpty(uint8_t *d)
{
    if constexpr (Kind == CellKind::Levels || Kind == CellKind::BodyOverEdge) std::memset(d, 0, 4);
    else Store<Depth, Kind>(d, 0);
}

template <int Depth, CellKind Kind> constexpr int DestBytes()
{
    if constexpr (Kind == CellKind::Levels || Kind == CellKind::BodyOverEdge) return 4;
    else return Depth / 8;
}

// Eight pixels of a 1-bit source byte at once on horizontal text: lane j is
// all ones where bit 7 - j is set, and the colour replaces exactly those
// pixels of the destination.
template <typename Pixel> struct ByteMasks {
    alignas(16) Pixel lanes[256][8];
};
template <typename Pixel> constexpr ByteMasks<Pixel> MakeByteMasks()
{
    ByteMasks<Pixel> masks = {};
    for (int value = 0; value < 256; ++value)
        for (int lane = 0; lane < 8; ++lane)
            masks.lanes[value][lane] = (value >> (7 - lane) & 1) ? static_cast<Pixel>(~Pixel(0)) : Pixel(0);
    return masks;
}
constexpr ByteMasks<uint16_t> ByteMasks16 = MakeByteMasks<uint16_t>();
constexpr ByteMasks<uint32_t> ByteMasks32 = MakeByteMasks<uint32_t>();

inline __m128i MaskedPut(__m128i mask, const uint8_t *at, __m128i colour)
{
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    return _mm_or_si128(_mm_andnot_si128(mask, old), _mm_and_si128(mask, colour));
}

template <int Depth> void PutEightPixels(uint8_t *at, unsigned bits, __m128i colour)
{
    if constexpr (Depth == 16) {
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i *>(ByteMasks16.lanes[bits]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at), MaskedPut(mask, at, colour));
    } else {
        const __m128i *mask = reinterpret_cast<const __m128i *>(ByteMasks32.lanes[bits]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at), MaskedPut(_mm_load_si128(mask), at, colour));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 16), MaskedPut(_mm_load_si128(mask + 1), at + 16, colour));
    }
}

template <int Depth, CellKind Kind, bool Transparent, bool Vertical> void WriteGlyph(const FontGlyphJob &job)
{
    constexpr int bytes = DestBytes<Depth, Kind>();
    // Horizontal text walks the destination row along the glyph row; turned
    // text walks down a column, and each glyph row is one column further left.
    const ptrdiff_t stepI = Vertical ? job.destPitch : bytes;
    const ptrdiff_t stepJ = Vertical ? -bytes : job.destPitch;
    const uint8_t *row = job.source;
    uint8_t *destRow = job.dest;
    for (int j = job.j0; j < job.j1; ++j, row += job.sourcePitch, destRow += stepJ) {
        if constexpr (Kind == CellKind::Bits && Transparent && !Vertical && Depth != 8) {
            // Whole source bytes whose eight destination pixels lie inside
            // the clip are put at once; the others bit by bit.
            const __m128i colour = Depth == 16 ? _mm_set1_epi16(static_cast<short>(job.c))
                                               : _mm_set1_epi32(static_cast<int>(job.c));
            const int first = job.sourceColumn + job.i0, last = job.sourceColumn + job.i1;
            for (int k = first >> 3; k <= (last - 1) >> 3; ++k) {
                unsigned bits = row[k];
                const int low = k * 8;
                if (first > low) bits &= 0xFFu >> (first - low);
                if (last < low + 8) bits &= 0xFFu << (low + 8 - last) & 0xFFu;
                if (bits == 0) continue;
                const int offset = low - first;   // glyph column of the byte's first bit, from i0
                if (offset + job.i0 >= job.safeI0 && offset + job.i0 + 8 <= job.safeI1) {
                    PutEightPixels<Depth>(destRow + offset * bytes, bits, colour);
                    continue;
                }
                while (bits != 0) {
                    const int bit = 31 - __builtin_clz(bits);
                    bits &= ~(1u << bit);
                    Store<Depth, Kind>(destRow + (offset + 7 - bit) * bytes, job.c);
                }
            }
        } else if constexpr (Kind == CellKind::Bits && Transparent) {
            // Only set bits cost anything: up to 32 columns are read as one
            // word, most significant bit first, and its set bits walked.
            const int first = job.sourceColumn + job.i0, last = job.sourceColumn + job.i1;
            const int lastByte = (last - 1) >> 3;
            for (int low = first & ~7; low < last; low += 32) {
                uint32_t word = 0;
                for (int b = 0; b < 4 && (low >> 3) + b <= lastByte; ++b)
                    word |= static_cast<uint32_t>(row[(low >> 3) + b]) << (24 - 8 * b);
                if (first > low) word &= 0xFFFFFFFFu >> (first - low);
                if (last < low + 32) word &= ~(0xFFFFFFFFu >> (last - low));
                const int offset = low - first;   // glyph column of the word's first bit, from i0
                while (word != 0) {
                    const int bit = __builtin_clz(word);
                    word &= ~(0x80000000u >> bit);
                    Store<Depth, Kind>(destRow + (offset + bit) * stepI, job.c);
                }
            }
        } else {
            uint8_t *d = destRow;
            for (int i = job.i0; i < job.i1; ++i, d += stepI) {
                const int column = job.sourceColumn + i;
                uint32_t value = 0;
                bool set;
                if constexpr (Kind == CellKind::Bits) {
                    set = (row[column >> 3] >> (7 - (column & 7)) & 1) != 0;
                    value = job.c;
                } else {
                    set = ByteValue<Depth, Kind>(row[column], job.c, job.e, &value);
                }
                if (set) Store<Depth, Kind>(d, value);
                else if (!Transparent) StoreEmpty<Depth, Kind>(d);
            }
        }
    }
}

// ---- Grey text blended straight onto the screen ------------------------------------------------
// Anti-aliased text drawn in blend mode 0 without a blend graph would be
// written into the alpha work image and blitted; the blit's key loop draws
// each pixel of the stored value by its alpha byte alone, so when no two
// glyphs share a pixel, the same arithmetic applied at once gives the same
// screen without the image's clearing, writing and reading.

// One stored value as that blit draws it: alpha 0 leaves the pixel, 255
// replaces it with the colour (a 32-bit pixel takes the value's fourth byte
// too), anything between moves every channel to (d (256 - a) + s a) / 256,
// rounded down, and a 32-bit pixel keeps its fourth byte.
template <int Depth> void BlendValue(uint8_t *d, uint32_t value)
{
    const uint32_t a = Depth == 32 ? value >> 24 : value >> 16 & 0xFF;
    if (a == 0) return;
    const auto step = [a](uint32_t from, uint32_t to) { return (from * (256 - a) + to * a) >> 8; };
    if constexpr (Depth == 32) {
        uint32_t out = value;
        if (a != 255) {
            uint32_t old;
            std::memcpy(&old, d, 4);
            out = old & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) out |= step(old >> shift & 0xFF, value >> shift & 0xFF) << shift;
        }
        std::memcpy(d, &out, 4);
    } else {
        uint16_t out = static_cast<uint16_t>(value);
        if (a != 255) {
            uint16_t old;
            std::memcpy(&old, d, 2);
            out = static_cast<uint16_t>(step(old >> 11u, value >> 11 & 0x1F) << 11 |
                                        step(old >> 5u & 0x3F, value >> 5 & 0x3F) << 5 | step(old & 0x1Fu, value & 0x1F));
        }
        std::memcpy(d, &out, 2);
    }
}

// Eight 16-bit pixels of plain levels at once. A level's alpha is its low
// nibble times 16, never 255, and alpha 0 gives the pixel back unchanged, so
// one formula serves all eight lanes; no channel product passes 63 x 256.
struct Levels16Colour {
    __m128i red, green, blue;
    explicit Levels16Colour(uint32_t c)
        : red(_mm_set1_epi16(static_cast<short>(c >> 11 & 0x1F))), green(_mm_set1_epi16(static_cast<short>(c >> 5 & 0x3F))),
          blue(_mm_set1_epi16(static_cast<short>(c & 0x1F)))
    {
    }
};

inline void BlendEightLevels16(uint8_t *d, const uint8_t *s, const Levels16Colour &c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i levels = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(levels, zero)) == 0xFFFF) return;
    const __m128i alpha = _mm_and_si128(_mm_slli_epi16(_mm_unpacklo_epi8(levels, zero), 4), _mm_set1_epi16(0xFF));
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), alpha);
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    const auto step = [&](__m128i from, __m128i to) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(from, keep), _mm_mullo_epi16(to, alpha)), 8);
    };
    const __m128i red = step(_mm_srli_epi16(old, 11), c.red);
    const __m128i green = step(_mm_and_si128(_mm_srli_epi16(old, 5), _mm_set1_epi16(0x3F)), c.green);
    const __m128i blue = step(_mm_and_si128(old, _mm_set1_epi16(0x1F)), c.blue);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                     _mm_or_si128(_mm_or_si128(_mm_slli_epi16(red, 11), _mm_slli_epi16(green, 5)), blue));
}

template <int Depth, CellKind Kind, bool Vertical> void BlendGlyph(const FontGlyphJob &job)
{
    constexpr int bytes = Depth / 8;
    const ptrdiff_t stepI = Vertical ? job.destPitch : bytes;
    const ptrdiff_t stepJ = Vertical ? -bytes : job.destPitch;
    const uint8_t *row = job.source + job.sourceColumn;
    uint8_t *destRow = job.dest;
    [[maybe_unused]] const Levels16Colour colour16(job.c);
    for (int j = job.j0; j < job.j1; ++j, row += job.sourcePitch, destRow += stepJ) {
        int i = job.i0;
        uint8_t *d = destRow;
        if constexpr (Depth == 16 && Kind == CellKind::Levels && !Vertical)
            for (; i + 8 <= job.i1; i += 8, d += 16) BlendEightLevels16(d, row + i, colour16);
        for (; i < job.i1; ++i, d += stepI) {
            uint32_t value;
            if (ByteValue<Depth, Kind>(row[i], job.c, job.e, &value)) BlendValue<Depth>(d, value);
        }
    }
}

template <int Depth, CellKind Kind> FontGlyphWriterFunction PickWriter(int transparent, bool vertical)
{
    if constexpr (Kind == CellKind::Levels || Kind == CellKind::BodyOverEdge)
        if (transparent == FONT_GLYPH_BLEND) return vertical ? BlendGlyph<Depth, Kind, true> : BlendGlyph<Depth, Kind, false>;
    if (transparent) return vertical ? WriteGlyph<Depth, Kind, true, true> : WriteGlyph<Depth, Kind, true, false>;
    return vertical ? WriteGlyph<Depth, Kind, false, true> : WriteGlyph<Depth, Kind, false, false>;
}

template <int Depth> FontGlyphWriterFunction PickWriter(CellKind kind, int transparent, bool vertical)
{
    switch (kind) {
    case CellKind::Bits: return PickWriter<Depth, CellKind::Bits>(transparent, vertical);
    case CellKind::BodyOrEdge: return PickWriter<Depth, CellKind::BodyOrEdge>(transparent, vertical);
    case CellKind::Levels: return PickWriter<Depth, CellKind::Levels>(transparent, vertical);
    default: return PickWriter<Depth, CellKind::BodyOverEdge>(transparent, vertical);
    }
}

// The glyph's box on the target, unclipped: horizontal glyph pixel (i, j)
// goes to (X + i, Y + j), turned glyph pixel (i, j) to (R - 1 - j, T + i).
FontGlyphBox PlaceGlyph(const FontGlyphWriter &writer, const FontGlyphEntry *glyph, int penX, int penY, double advance,
                        double lineOffset)
{
    const int64_t w = glyph->width, h = glyph->height;
    const int64_t along = static_cast<int64_t>(advance), across = static_cast<int64_t>(lineOffset);
    FontGlyphBox box;
    if (writer.vertical) {
        box.right = penX - across + writer.font->height - glyph->yOffset;
        box.top = penY + along + glyph->xOffset;
        box.left = box.right - h;
        box.bottom = box.top + w;
    } else {
        box.left = penX + along + glyph->xOffset;
        box.top = penY + across + glyph->yOffset;
        box.right = box.left + w;
        box.bottom = box.top + h;
    }
    return box;
}

bool ClipGlyphBox(const FontGlyphWriter &writer, const FontGlyphBox &box, FontGlyphBox *out)
{
    *out = {std::max(box.left, writer.clipLeft), std::max(box.top, writer.clipTop), std::min(box.right, writer.clipRight),
            std::min(box.bottom, writer.clipBottom)};
    return out->right > out->left && out->bottom > out->top;
}

} // namespace

int PrepareFontGlyphWriter(const FontRecord *font, int vertical, MEMIMG *target, const RECT *clip, int transparent,
                           uint32_t pixel, uint32_t edgePixel, FontGlyphWriter *out)
{
    *out = {};
    out->font = font;
    if (font->memoryPixels == nullptr || target == nullptr || clip == nullptr || !IsMemImgValid(target) ||
        target->pixels == nullptr)
        return -1;
    const int depth = QueryColorBitDepth();
    const CellKind kind = KindOf(font->typeFlags);
    const bool antialiased = kind == CellKind::Levels || kind == CellKind::BodyOverEdge;
    const bool blend = transparent == FONT_GLYPH_BLEND;
    if (depth != 8 && depth != 16 && depth != 32) return -1;
    if (depth == 8 && antialiased) return -1;
    if (blend && (!antialiased || target->store->alphaFlag)) return -1;
    // The target must have the pixel size the writer stores.
    const int bytes = antialiased && !blend ? 4 : depth / 8;
    if (MemImgBytesPerPixel(*target->store) != bytes) return -1;

    // The clip rectangle and, whatever that says, the image.
    out->clipLeft = std::max<int64_t>(clip->left, 0);
    out->clipTop = std::max<int64_t>(clip->top, 0);
    out->clipRight = std::min<int64_t>(clip->right, target->width);
    out->clipBottom = std::min<int64_t>(clip->bottom, target->height);
    out->pixels = static_cast<uint8_t *>(target->pixels);
    out->pitch = target->store->pitch;
    out->bytes = bytes;
    out->vertical = vertical != 0;
    out->c = depth == 8 ? pixel & 0xFF : depth == 16 ? pixel & 0xFFFF : pixel;
    out->e = depth == 8 ? edgePixel & 0xFF : depth == 16 ? edgePixel & 0xFFFF : edgePixel;
    if (depth == 32 && kind == CellKind::BodyOrEdge) out->e &= 0xFFFFFF;
    switch (depth) {
    case 8: out->write = PickWriter<8>(kind, transparent, vertical != 0); break;
    case 16: out->write = PickWriter<16>(kind, transparent, vertical != 0); break;
    default: out->write = PickWriter<32>(kind, transparent, vertical != 0); break;
    }
    return 0;
}

void WriteFontGlyph(const FontGlyphWriter &writer, const FontGlyphEntry *glyph, int penX, int penY, double advance,
                    double lineOffset)
{
    if (writer.write == nullptr || glyph->userBound) return;
    const FontRecord *font = writer.font;
    const FontGlyphBox box = PlaceGlyph(writer, glyph, penX, penY, advance, lineOffset);
    const int64_t left = box.left, top = box.top, right = box.right;
    FontGlyphBox clipped;
    if (!ClipGlyphBox(writer, box, &clipped)) return;
    const int64_t cl = clipped.left, ct = clipped.top, cr = clipped.right, cb = clipped.bottom;

    FontGlyphJob job = {};
    int64_t destX, destY;
    if (writer.vertical) {
        job.i0 = static_cast<int>(ct - top);
        job.i1 = static_cast<int>(cb - top);
        job.j0 = static_cast<int>(right - cr);
        job.j1 = static_cast<int>(right - cl);
        destX = cr - 1;
        destY = ct;
    } else {
        job.i0 = static_cast<int>(cl - left);
        job.i1 = static_cast<int>(cr - left);
        // Glyph columns whose destination is inside the clip, beyond the
        // glyph's own box too: whole-byte puts may rewrite those unchanged.
        job.safeI0 = static_cast<int>(std::max<int64_t>(writer.clipLeft - left, INT32_MIN));
        job.safeI1 = static_cast<int>(std::min<int64_t>(writer.clipRight - left, INT32_MAX));
        job.j0 = static_cast<int>(ct - top);
        job.j1 = static_cast<int>(cb - top);
        destX = cl;
        destY = ct;
    }
    const int64_t cellTop = static_cast<int64_t>(glyph->row) * font->cellSize;
    job.sourcePitch = font->memoryPitch;
    job.source = font->memoryPixels + (cellTop + job.j0) * font->memoryPitch;
    job.sourceColumn = glyph->column * font->cellSize;
    job.destPitch = writer.pitch;
    job.dest = writer.pixels + destY * writer.pitch + destX * writer.bytes;
    job.c = writer.c;
    job.e = writer.e;
    writer.write(job);
}

bool FontGlyphClippedBox(const FontGlyphWriter &writer, const FontGlyphEntry *glyph, int penX, int penY,
                         double advance, double lineOffset, FontGlyphBox *out)
{
    if (writer.write == nullptr || glyph->userBound) return false;
    return ClipGlyphBox(writer, PlaceGlyph(writer, glyph, penX, penY, advance, lineOffset), out);
}

void WriteFontGlyphToMemImg(const FontGlyphEntry *glyph, const FontRecord *font, int penX, int penY, double advance,
                            double lineOffset, int vertical, MEMIMG *target, const RECT *clip, int transparent,
                            uint32_t pixel, uint32_t edgePixel)
{
    FontGlyphWriter writer;
    if (glyph == nullptr || PrepareFontGlyphWriter(font, vertical, target, clip, transparent, pixel, edgePixel, &writer) != 0)
        return;
    WriteFontGlyph(writer, glyph, penX, penY, advance, lineOffset);
}

void DrawBoundGlyphToMemImg(const FontGlyphEntry *glyph, int penX, int penY, double advance, double lineOffset,
                            int vertical, MEMIMG *target, const RECT *clip, uint32_t bright)
{
    const MEMIMG *source = GetGraphMemImg(glyph->cell);
    if (source == nullptr || target == nullptr || clip == nullptr) return;
    // Bound glyphs stay upright: along the line they start at the pen, across
    // it at the line's offset (vertical lines go to the left).
    const int64_t along = static_cast<int64_t>(advance), across = static_cast<int64_t>(lineOffset);
    const int64_t x = int64_t(penX) + glyph->xOffset + (vertical ? -across : along);
    const int64_t y = int64_t(penY) + glyph->yOffset + (vertical ? along : across);
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
    MemImgDrawStateRecord &state = MemImgDrawState;
    const RECT savedClip = state.clipRect;
    const int32_t savedMode = state.blendMode, savedParam = state.blendParam;
    const uint32_t savedBright = state.brightColor;
    state.clipRect = {std::max<LONG>(clip->left, 0), std::max<LONG>(clip->top, 0),
                      std::min<LONG>(clip->right, target->width), std::min<LONG>(clip->bottom, target->height)};
    state.blendMode = 0;
    state.blendParam = 255;
    SetMemImgDrawBright(bright);
    MemImageBlit(target, source, static_cast<int>(x), static_cast<int>(y), 1, nullptr);
    state.clipRect = savedClip;
    state.blendMode = savedMode;
    state.blendParam = savedParam;
    SetMemImgDrawBright(savedBright);
}

} // namespace Quarn
