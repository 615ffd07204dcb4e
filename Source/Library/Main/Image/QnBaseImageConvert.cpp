// The format-converting blit: ConvertImagePixels moves a rectangle of pixels
// from one COLORFORMAT into another, with an optional separate alpha image,
// colour key to alpha, skipped transparent pixels, mirrored rows, dithering
// and palette remapping. Texture and memory-image uploads, glyph copies and
// the BASEIMAGE rectangle copies below all come through here.
//
// The decisions are taken once per call, in a fixed order: plain byte copies
// of matching per-channel formats, 4-bit and palette destinations, identical
// packed formats, the skip-transparent and colour-key special cases, the fast
// pairings, and finally the general path, one template over the pixel kinds
// of the two sides. The fast pairings widen by a left shift (zero low bits)
// where the general path widens exactly; callers and stored pictures rely on
// both results.

#include "Image/QnBaseImage.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

// ---- Layouts the special cases recognise -------------------------------------------

enum class Layout {
    // Anything no special case handles: compressed formats, per-channel formats other than one or
    // two 8-bit channels, and packed masks not listed below. Only the general path takes it.
    Other,
    // Every 8-bit packed format, whatever its masks; LayoutOf does not look at masks at that
    // depth.
    Palette,
    Gray8,     // one 8-bit channel
    Gray8x2,   // two 8-bit channels
    R5G6B5,
    X1R5G5B5,
    A1R5G5B5,
    R5G5B5A1,
    R8G8B8,
    X8R8G8B8,
    A8R8G8B8,
    // Same colour masks as X8R8G8B8, but an alpha mask that is neither 0 nor 0xFF000000. No fast
    // pairing has this as a source, and the only special case that writes it is the 8-bit-channel
    // and 24-bit copy into any 32-bit layout.
    Rgb32,     // 32-bit, R G B as X8R8G8B8, another alpha mask
    X8B8G8R8,
    A8B8G8R8,
    Bgr32,     // 32-bit, B G R order, another alpha mask
};

// Compares only the depth and the four colour masks. The spare mask and the stored widths and
// shifts are not looked at, so formats that differ only there share a layout.
bool MasksAre(const COLORFORMAT &f, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return f.colorBits == bits && f.redMask == r && f.greenMask == g && f.blueMask == b && f.alphaMask == a;
}

// Checks run in this order: compressed first, then per-channel formats, then packed depths. A
// per-channel format never reaches the mask tests, even when its mask fields are set.
Layout LayoutOf(const COLORFORMAT &f)
{
    if (f.compressedCode != 0) return Layout::Other;
    // Only unsigned 8-bit channels count as grey layouts; float or 16-bit channels of any count
    // fall to Other on the next line.
    if (f.channelCount != 0 && f.channelBits == 8 && f.floatFlag == 0) {
        if (f.channelCount == 1) return Layout::Gray8;
        if (f.channelCount == 2) return Layout::Gray8x2;
        return Layout::Other;
    }
    if (f.channelCount != 0) return Layout::Other;
    switch (f.colorBits) {
    case 8: return Layout::Palette;
    case 16:
        if (MasksAre(f, 16, 0xF800, 0x07E0, 0x001F, 0)) return Layout::R5G6B5;
        if (MasksAre(f, 16, 0x7C00, 0x03E0, 0x001F, 0)) return Layout::X1R5G5B5;
        if (MasksAre(f, 16, 0x7C00, 0x03E0, 0x001F, 0x8000)) return Layout::A1R5G5B5;
        if (MasksAre(f, 16, 0xF800, 0x07C0, 0x003E, 0x0001)) return Layout::R5G5B5A1;
        return Layout::Other;
    case 24:
        return MasksAre(f, 24, 0xFF0000, 0xFF00, 0xFF, 0) ? Layout::R8G8B8 : Layout::Other;
    case 32:
        // Red in bits 16 to 23 decides the byte order. The alpha mask then picks the variant, and
        // a 32-bit format with no alpha mask is X8R8G8B8 whatever its spare mask holds.
        if (f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF)
            return f.alphaMask == 0 ? Layout::X8R8G8B8 : f.alphaMask == 0xFF000000u ? Layout::A8R8G8B8 : Layout::Rgb32;
        if (f.redMask == 0xFF && f.greenMask == 0xFF00 && f.blueMask == 0xFF0000)
            return f.alphaMask == 0 ? Layout::X8B8G8R8 : f.alphaMask == 0xFF000000u ? Layout::A8B8G8R8 : Layout::Bgr32;
        return Layout::Other;
    default: return Layout::Other;
    }
}

// True for the six 32-bit layouts of both byte orders, including the ones whose alpha mask is
// neither 0 nor 0xFF000000.
bool IsAny32(Layout l)
{
    return l == Layout::X8R8G8B8 || l == Layout::A8R8G8B8 || l == Layout::Rgb32 || l == Layout::X8B8G8R8 ||
           l == Layout::A8B8G8R8 || l == Layout::Bgr32;
}

// Channel masks of the fixed layouts, for the fast pairings; the compiler
// folds every shift below into constants.
struct LayoutMasks {
    int bytes;
    uint32_t r, g, b, a;
};

// Only the layouts that take part in fast pairings have masks here. Rgb32, Bgr32, X8B8G8R8, the
// grey layouts and Other give zero bytes and zero masks, so they must never be passed to
// RunFastRows.
constexpr LayoutMasks MasksOf(Layout l)
{
    switch (l) {
    // A palette source is one index byte per pixel, but FastPixel sees the palette entry masked to
    // 0xFFFFFF, read with red in bits 16 to 23.
    case Layout::Palette: return {1, 0xFF0000, 0xFF00, 0xFF, 0};   // the palette word
    case Layout::R5G6B5: return {2, 0xF800, 0x07E0, 0x001F, 0};
    case Layout::X1R5G5B5: return {2, 0x7C00, 0x03E0, 0x001F, 0};
    case Layout::A1R5G5B5: return {2, 0x7C00, 0x03E0, 0x001F, 0x8000};
    case Layout::R5G5B5A1: return {2, 0xF800, 0x07C0, 0x003E, 0x0001};
    case Layout::R8G8B8: return {3, 0xFF0000, 0xFF00, 0xFF, 0};
    case Layout::X8R8G8B8: return {4, 0xFF0000, 0xFF00, 0xFF, 0};
    case Layout::A8R8G8B8: return {4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    case Layout::A8B8G8R8: return {4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u};
    default: return {0, 0, 0, 0, 0};
    }
}

// Position of the lowest set bit, and 0 for an empty mask. Example: 0x07E0 gives 5.
constexpr int LowBit(uint32_t m)
{
    int s = 0;
    while (m != 0 && ((m >> s) & 1u) == 0) ++s;
    return s;
}
// Counts every set bit, gaps included, where PlaceOfMask stops at the first gap. The two agree
// only for contiguous masks such as those in MasksOf; 0xF800 gives 5 either way.
constexpr int BitCount(uint32_t m)
{
    int n = 0;
    for (; m != 0; m &= m - 1) ++n;
    return n;
}

// One channel from mask s to mask d: truncated down, shifted up (zero low bits).
template <uint32_t S, uint32_t D>
inline uint32_t MoveChannel(uint32_t v)
{
    // A channel missing on either side contributes nothing; alpha is handled apart by FastPixel.
    if constexpr (S == 0 || D == 0) {
        return 0;
    } else {
        // Example: R5G6B5 green (0x07E0) into X8R8G8B8 green (0xFF00) has sw 6, dw 8, ss 5, ds 8.
        // The full value 63 becomes 63 << 2 = 252, placed at bit 8, so the fast paths never reach
        // 255 when they widen.
        constexpr int sw = BitCount(S), dw = BitCount(D), ss = LowBit(S), ds = LowBit(D);
        const uint32_t c = (v & S) >> ss;
        if constexpr (sw >= dw)
            return (c >> (sw - dw)) << ds;
        else
            return (c << (dw - sw)) << ds;
    }
}

inline uint32_t Read24(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
inline void Write24(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}
// memcpy reads four bytes at any alignment in the host's order, which is little-endian on the SSE2
// targets this code is built for. That matches Read16 and Read24.
inline uint32_t Read32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Write32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t Read16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// Keeps the low 16 bits of v; higher bits such as a spare mask beyond 16 bits are dropped.
inline void Write16(uint8_t *p, uint32_t v)
{
    const uint16_t h = uint16_t(v);
    std::memcpy(p, &h, 2);
}

// The byte count is fixed at compile time for each fast pairing. Any count other than 1 to 3 reads
// four bytes.
template <int Bytes>
inline uint32_t ReadRaw(const uint8_t *p)
{
    if constexpr (Bytes == 1) return p[0];
    else if constexpr (Bytes == 2) return Read16(p);
    else if constexpr (Bytes == 3) return Read24(p);
    else return Read32(p);
}
template <int Bytes>
inline void WriteRaw(uint8_t *p, uint32_t v)
{
    if constexpr (Bytes == 1) p[0] = uint8_t(v);
    else if constexpr (Bytes == 2) Write16(p, v);
    else if constexpr (Bytes == 3) Write24(p, v);
    else Write32(p, v);
}

// ---- The call's geometry, shared by every path ---------------------------------------

struct Geometry {
    // dst and src already point at the rectangle's top-left pixel, so every path counts x and y
    // from zero.
    uint8_t *dst;          // first destination pixel of the rectangle
    const uint8_t *src;    // first source pixel of the rectangle
    // Row y starts pitch × y bytes from the first pixel; the pitches are kept as ptrdiff_t so that
    // product does not overflow int.
    ptrdiff_t dstPitch, srcPitch;
    int width, height;
    // Taken from the formats' bytesPerPixel. The fast pairings use their own layout constants
    // instead, and only the general path and the 4-bit case read these.
    int dstBpp, srcBpp;
};

// One row of bytes unchanged. Rows that do not overlap go through 64-byte
// SSE2 steps that fetch the source ahead when the SIMD flag allows; a row
// overlapping its source (a copy within one image) keeps memmove's order.
inline void CopyRowBytes(uint8_t *d, const uint8_t *s, size_t bytes, bool simd)
{
    // Rows under 16 bytes cannot take the SSE2 path, because its final store reaches back 16 bytes
    // from the row's end. Ranges that intersect in either direction also go to memmove.
    if (!simd || bytes < 16 || (d < s + bytes && s < d + bytes)) {
        std::memmove(d, s, bytes);
        return;
    }
    size_t i = 0;
    // Four loads before four stores per 64 bytes, so rows that do not overlap can be loaded and
    // stored in any order.
    for (; i + 64 <= bytes; i += 64) {
        // A prefetch is only a hint and does not fault, so fetching 1024 bytes past the current
        // step is harmless at the end of the image.
        _mm_prefetch(reinterpret_cast<const char *>(s + i + 1024), _MM_HINT_T0);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i + 48), e);
    }
    // Whole 16-byte steps follow. The tail then overlaps: for a 40-byte row the first loop does
    // nothing, this loop copies bytes 0 to 31, and the last store copies bytes 24 to 39.
    for (; i + 16 <= bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
    // The last piece ends where the row ends, over bytes already copied.
    if (i < bytes)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + bytes - 16)));
}

// Row copies of the whole rectangle.
void CopyRows(const Geometry &g, size_t rowBytes)
{
    // The SIMD flag is read once per call, not once per row.
    const bool simd = GetMmxUsableFlag() != 0;
    for (int y = 0; y < g.height; ++y) CopyRowBytes(g.dst + g.dstPitch * y, g.src + g.srcPitch * y, rowBytes, simd);
}

template <typename RowFn>
void ForRows(const Geometry &g, RowFn fn)
{
    // The row index goes to the callback for the ordered-dither row and for paths that address a
    // third image or a byte offset of their own.
    for (int y = 0; y < g.height; ++y) fn(g.dst + g.dstPitch * y, g.src + g.srcPitch * y, y);
}

// ---- Fast pairings --------------------------------------------------------------------

enum class TopRule { Spare, Zero, Whole };

// Decides what a fast pairing puts in the destination bits outside its channels. Whole copies the
// pixel unchanged, Zero leaves those bits 0, and Spare ORs in the destination's spare mask.
template <Layout S, Layout D>
constexpr TopRule TopRuleOf()
{
    // A8R8G8B8 into X8R8G8B8 keeps the source alpha byte in the unused top byte. The R5G6B5
    // pairings into X1R5G5B5 or X8R8G8B8 leave the top bits zero, because their SIMD forms do not
    // OR the spare mask and the scalar tail must give the same bits.
    if constexpr (S == Layout::A8R8G8B8 && D == Layout::X8R8G8B8) return TopRule::Whole;
    else if constexpr (S == Layout::R5G6B5 && (D == Layout::X1R5G5B5 || D == Layout::X8R8G8B8)) return TopRule::Zero;
    else return TopRule::Spare;
}

// One pixel of a fast pairing of fixed layouts. Keyed forms give alpha 0 to
// the key and full alpha to everything else.
template <Layout S, Layout D, bool Keyed>
inline uint32_t FastPixel(uint32_t v, uint32_t keyInSource, uint32_t dstSpare)
{
    // Both mask sets are compile-time constants, so every MoveChannel below reduces to fixed masks
    // and shifts.
    constexpr LayoutMasks s = MasksOf(S), d = MasksOf(D);
    if constexpr (TopRuleOf<S, D>() == TopRule::Whole) {
        return v;
    } else {
        // Example: R5G6B5 into X1R5G5B5 keeps red at 5 bits (0xF800 to 0x7C00) and drops green's
        // lowest bit (6 bits into 5).
        uint32_t out = MoveChannel<s.r, d.r>(v) | MoveChannel<s.g, d.g>(v) | MoveChannel<s.b, d.b>(v);
        if constexpr (Keyed) {
            // The key is compared on the colour bits only, so source alpha never affects the
            // match. A matching pixel gets no alpha bits; every other pixel gets the whole
            // destination alpha mask.
            if ((v & (s.r | s.g | s.b)) != keyInSource) out |= d.a;
        } else if constexpr (d.a != 0) {
            // A source with no alpha gives full alpha. A one-bit alpha such as A1R5G5B5's 0x8000
            // becomes all or none of the destination mask (0xFF000000 for A8B8G8R8). Wider alpha
            // moves like a colour channel.
            if constexpr (s.a == 0) out |= d.a;
            else if constexpr (BitCount(s.a) == 1) out |= (v & s.a) != 0 ? d.a : 0;   // one alpha bit: all or nothing
            else out |= MoveChannel<s.a, d.a>(v);
        }
        // Spare bits are ORed in after the channels, so a destination spare mask is set in every
        // pixel these pairings write.
        if constexpr (TopRuleOf<S, D>() == TopRule::Spare) out |= dstSpare;
        return out;
    }
}

// SIMD forms of the 16-bit pairings, eight pixels per step (four for 32-bit
// sides), bit for bit the scalar FastPixel results; the row's tail runs
// scalar. Returns the number of pixels done.
template <Layout S, Layout D, bool Keyed>
inline int FastSimdSpan(uint8_t *d, const uint8_t *s, int width)
{
    // Keyed pairings have no SIMD form. Returning 0 leaves the whole row to the scalar loop.
    if constexpr (Keyed) {
        return 0;
    } else if constexpr (S == Layout::R5G6B5 && D == Layout::X1R5G5B5) {
        // The SIMD and scalar forms meet at x, so the loop stops at the last whole group of eight
        // and the scalar tail takes the rest.
        int x = 0;
        // After the right shift by 1, red sits in bits 10 to 14 and green's top five bits in 5 to
        // 9; 0x7FE0 keeps exactly those. Green's lowest bit lands in bit 4 and is cut, and bit 15
        // stays zero, as TopRule::Zero requires.
        const __m128i rg = _mm_set1_epi16(0x7FE0), b = _mm_set1_epi16(0x001F);
        for (; x + 8 <= width; x += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * x));
            // Blue comes from the unshifted value, since its place is the same in both formats.
            const __m128i out = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 1), rg), _mm_and_si128(v, b));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * x), out);
        }
        return x;
    } else if constexpr (S == Layout::X1R5G5B5 && D == Layout::R5G6B5) {
        int x = 0;
        // After the left shift by 1, red sits in 11 to 15 and green in 6 to 10. The X bit is
        // shifted out, and 0xFFC0 clears bit 5 so green's new low bit is zero, as MoveChannel's
        // widening gives.
        const __m128i rg = _mm_set1_epi16(short(0xFFC0)), b = _mm_set1_epi16(0x001F);
        for (; x + 8 <= width; x += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * x));
            const __m128i out = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 1), rg), _mm_and_si128(v, b));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * x), out);
        }
        return x;
    } else if constexpr (S == Layout::R5G6B5 && D == Layout::X8R8G8B8) {
        // Each 16-bit pixel is widened into a 32-bit lane. Red × 256, green × 32 and blue × 8 put
        // each channel's top bits in place, so 0xFFFF becomes 0x00F8FCF8 with a zero top byte.
        int x = 0;
        const __m128i zero = _mm_setzero_si128(), r = _mm_set1_epi32(0xF800), g = _mm_set1_epi32(0x07E0),
                      b = _mm_set1_epi32(0x001F);
        for (; x + 8 <= width; x += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * x));
            // Unpacking against zero splits the eight pixels into two sets of four 32-bit lanes,
            // in pixel order.
            const __m128i halves[2] = {_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)};
            for (int h = 0; h < 2; ++h) {
                const __m128i w = halves[h];
                const __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(w, r), 8),
                                                              _mm_slli_epi32(_mm_and_si128(w, g), 5)),
                                                 _mm_slli_epi32(_mm_and_si128(w, b), 3));
                // Half h holds pixels x + 4h to x + 4h + 3, 16 destination bytes each.
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * (x + 4 * h)), out);
            }
        }
        return x;
    } else if constexpr (S == Layout::X8R8G8B8 && D == Layout::R5G6B5) {
        // One multiply-add puts red and blue in place (the result 5 bits
        // high), green is already there; the shift pair sign-extends so that
        // the pack keeps every bit. The loop does so little per byte that it
        // waits on the source unless the next lines are fetched ahead.
        int x = 0;
        // The masks keep red's top five bits (19 to 23), blue's top five (3 to 7) and green's top
        // six (10 to 15). The multiplier 0x20000004 holds 8192 in its high 16-bit half and 4 in
        // its low half.
        const __m128i redBlue = _mm_set1_epi32(0x00F800F8), green = _mm_set1_epi32(0x0000FC00),
                      scale = _mm_set1_epi32(0x20000004);   // red x 8192, blue x 4
        // The signed multiply-add multiplies the red half by 8192 and the blue half by 4 and sums
        // them. Blue lands in bits 5 to 9 and red in 16 to 20, green already sits in 10 to 15, so
        // t holds the R5G6B5 value shifted left by 5.
        auto narrow = [&](__m128i v) {
            const __m128i t = _mm_or_si128(_mm_madd_epi16(_mm_and_si128(v, redBlue), scale), _mm_and_si128(v, green));
            // Shifting left by 11 puts the 16-bit value in the top half. The arithmetic right
            // shift by 16 brings it back sign-extended, so the saturating pack passes it through
            // unchanged even when red's top bit is set.
            return _mm_srai_epi32(_mm_slli_epi32(t, 11), 16);
        };
        // Sixteen pixels take 64 source bytes per step, read as four 16-byte loads.
        for (; x + 16 <= width; x += 16) {
            const __m128i *in = reinterpret_cast<const __m128i *>(s + 4 * x);
            _mm_prefetch(reinterpret_cast<const char *>(s + 4 * x + 1024), _MM_HINT_T0);
            const __m128i a = _mm_packs_epi32(narrow(_mm_loadu_si128(in)), narrow(_mm_loadu_si128(in + 1)));
            const __m128i b = _mm_packs_epi32(narrow(_mm_loadu_si128(in + 2)), narrow(_mm_loadu_si128(in + 3)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * x), a);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * x + 16), b);
        }
        // A last group of eight when fewer than sixteen remain; the scalar tail takes anything
        // under eight.
        for (; x + 8 <= width; x += 8) {
            const __m128i *in = reinterpret_cast<const __m128i *>(s + 4 * x);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 2 * x),
                             _mm_packs_epi32(narrow(_mm_loadu_si128(in)), narrow(_mm_loadu_si128(in + 1))));
        }
        return x;
    } else {
        return 0;
    }
}

template <Layout S, Layout D, bool Keyed>
void RunFastRows(const Geometry &g, const COLORFORMAT &src, const COLORFORMAT &dst, uint32_t keyInSource)
{
    // Bytes per pixel of each side, fixed by the layouts rather than read from the formats.
    constexpr int sb = MasksOf(S).bytes, db = MasksOf(D).bytes;
    const uint32_t spare = dst.spareMask;
    if constexpr (TopRuleOf<S, D>() == TopRule::Whole) {
        // Whole means the pixel goes over unchanged, so the rows copy as bytes: 4 × width each.
        CopyRows(g, size_t(g.width) * sb);
    } else if constexpr (S == Layout::Palette) {
        // 256 results once, then one lookup per pixel.
        uint32_t table[256];
        // Each entry is built from the palette word's low 24 bits. In the keyed forms the compare
        // uses the same 24 bits, so the palette's top byte never matters.
        for (int i = 0; i < 256; ++i) table[i] = FastPixel<S, D, Keyed>(src.palette[i] & 0xFFFFFF, keyInSource, spare);
        ForRows(g, [&](uint8_t *d, const uint8_t *s, int) {
            // Each source byte is a palette index.
            for (int x = 0; x < g.width; ++x) WriteRaw<db>(d + x * db, table[s[x]]);
        });
    } else {
        const bool simd = GetMmxUsableFlag() != 0;
        ForRows(g, [&](uint8_t *d, const uint8_t *s, int) {
            // The SIMD span returns how many pixels it wrote, and the scalar loop continues from
            // there.
            int x = simd ? FastSimdSpan<S, D, Keyed>(d, s, g.width) : 0;
            for (; x < g.width; ++x)
                WriteRaw<db>(d + x * db, FastPixel<S, D, Keyed>(ReadRaw<sb>(s + x * sb), keyInSource, spare));
        });
    }
}

// R8G8B8 into any 32-bit layout of either byte order: top byte 0xFF.
void RunRgb24To32(const Geometry &g, bool swap)
{
    // Used for every 32-bit destination, including X layouts and the Rgb32 and Bgr32 variants.
    // Their masks are not consulted beyond the byte order.
    ForRows(g, [&](uint8_t *d, const uint8_t *s, int) {
        for (int x = 0; x < g.width; ++x) {
            const uint32_t v = Read24(s + 3 * x);
            // With swap set, bytes 0 and 2 are exchanged. Example: 0x112233 becomes 0x332211,
            // giving B G R order.
            const uint32_t rgb = swap ? (v & 0xFF00) | (v >> 16 & 0xFF) | (v & 0xFF) << 16 : v;
            // The top byte is always 0xFF, whether it is the destination's alpha, spare or unused.
            Write32(d + 4 * x, rgb | 0xFF000000u);
        }
    });
}

// One- and two-channel 8-bit sources.
void RunGrayRows(const Geometry &g, Layout s, Layout d)
{
    ForRows(g, [&](uint8_t *dr, const uint8_t *sr, int) {
        for (int x = 0; x < g.width; ++x) {
            // A one-channel source supplies its single byte as both c0 and c1.
            const uint8_t c0 = s == Layout::Gray8 ? sr[x] : sr[2 * x];
            const uint8_t c1 = s == Layout::Gray8 ? sr[x] : sr[2 * x + 1];
            if (d == Layout::Gray8) {
                dr[x] = c0;
            } else if (d == Layout::Gray8x2) {
                dr[2 * x] = c0;
                dr[2 * x + 1] = c1;
            } else {
                // For any 32-bit destination the bytes go c0, c1, c0, c1, whatever its masks.
                // Example: the two-channel pixel (10, 20) writes 10, 20, 10, 20, and a grey 7
                // writes four 7s.
                dr[4 * x] = c0;
                dr[4 * x + 1] = c1;
                dr[4 * x + 2] = c0;
                dr[4 * x + 3] = c1;
            }
        }
    });
}

// The key (0xRRGGBB) truncated into the source layout's colour bits.
uint32_t KeyInLayout(Layout s, uint32_t key)
{
    // Each channel keeps its top bits, so the key matches the way FastPixel sees source pixels.
    // Example for R5G6B5: 0xFF8040 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
    const LayoutMasks m = MasksOf(s);
    auto place = [&](uint32_t channel, uint32_t mask) -> uint32_t {
        if (mask == 0) return 0;
        const int width = BitCount(mask);
        // This assumes channel widths of at most 8 bits, which holds for every layout that reaches
        // the keyed pairings.
        return (channel >> (8 - width)) << LowBit(mask);
    };
    return place(key >> 16 & 0xFF, m.r) | place(key >> 8 & 0xFF, m.g) | place(key & 0xFF, m.b);
}

// Each use tests one exact pair of layouts and returns true once its rows are done. The pairs in
// each list are all different, so their order does not matter.
#define QN_FAST(S, D, K)                                                                                  \
    if (sl == Layout::S && dl == Layout::D) {                                                             \
        RunFastRows<Layout::S, Layout::D, K>(g, src, dst, keyInSource);                                   \
        return true;                                                                                      \
    }

// Returns false when no fixed routine matches, and the caller then falls through to the general
// path. The unkeyed and keyed lists are separate because keyed forms set alpha from the key.
bool TryFastPairing(const Geometry &g, const COLORFORMAT &src, const COLORFORMAT &dst, bool keyed, uint32_t key)
{
    const Layout sl = LayoutOf(src), dl = LayoutOf(dst);
    if (!keyed) {
        // A one-channel source may go into Gray8 or Gray8x2 or any 32-bit layout. A two-channel
        // source goes only into Gray8x2 or a 32-bit layout (next test), never into Gray8.
        const bool grayDest = dl == Layout::Gray8x2 || (dl == Layout::Gray8 && sl == Layout::Gray8) ||
                              dl == Layout::X8R8G8B8 || dl == Layout::A8R8G8B8 || dl == Layout::Rgb32 ||
                              dl == Layout::X8B8G8R8 || dl == Layout::A8B8G8R8 || dl == Layout::Bgr32;
        if (sl == Layout::Gray8 && grayDest) {
            RunGrayRows(g, sl, dl);
            return true;
        }
        if (sl == Layout::Gray8x2 && (dl == Layout::Gray8x2 || IsAny32(dl))) {
            RunGrayRows(g, sl, dl);
            return true;
        }
        if (sl == Layout::R8G8B8 && IsAny32(dl)) {
            RunRgb24To32(g, dl == Layout::X8B8G8R8 || dl == Layout::A8B8G8R8 || dl == Layout::Bgr32);
            return true;
        }
        // Unkeyed pairings never compare against the key, so zero is passed.
        const uint32_t keyInSource = 0;
        QN_FAST(Palette, R5G6B5, false)
        QN_FAST(Palette, X1R5G5B5, false)
        QN_FAST(Palette, X8R8G8B8, false)
        QN_FAST(A8R8G8B8, A8B8G8R8, false)
        QN_FAST(A8R8G8B8, X8R8G8B8, false)
        QN_FAST(R8G8B8, R5G6B5, false)
        QN_FAST(R8G8B8, X1R5G5B5, false)
        QN_FAST(X8R8G8B8, R5G6B5, false)
        QN_FAST(A1R5G5B5, A8B8G8R8, false)
        QN_FAST(R5G6B5, X1R5G5B5, false)
        QN_FAST(R5G6B5, R8G8B8, false)
        QN_FAST(R5G6B5, X8R8G8B8, false)
        QN_FAST(X1R5G5B5, R5G6B5, false)
        return false;
    }
    // Palette sources compare the palette word's low 24 bits with the key as given. Packed sources
    // compare against the key cut to their own channel widths.
    const uint32_t keyInSource = sl == Layout::Palette ? key & 0xFFFFFF : KeyInLayout(sl, key);
    QN_FAST(Palette, A1R5G5B5, true)
    QN_FAST(Palette, A8R8G8B8, true)
    QN_FAST(Palette, A8B8G8R8, true)
    QN_FAST(R8G8B8, A1R5G5B5, true)
    QN_FAST(R8G8B8, A8R8G8B8, true)
    QN_FAST(R8G8B8, A8B8G8R8, true)
    QN_FAST(X8R8G8B8, A8B8G8R8, true)
    QN_FAST(R5G6B5, R5G5B5A1, true)
    QN_FAST(R5G6B5, A1R5G5B5, true)
    QN_FAST(R5G6B5, A8R8G8B8, true)
    QN_FAST(R5G6B5, A8B8G8R8, true)
    QN_FAST(X1R5G5B5, R5G5B5A1, true)
    QN_FAST(X1R5G5B5, A8R8G8B8, true)
    QN_FAST(X1R5G5B5, A8B8G8R8, true)
    return false;
}

#undef QN_FAST

// ---- The general path ----------------------------------------------------------------------

enum class Kind { None, P16, P24, P32, Pal, F16, F32, U16 };

// Float channels of any width and 16-bit integer channels count as wide; 8-bit channel formats do
// not.
bool IsWideChannel(const COLORFORMAT &f)
{
    return f.channelCount != 0 && f.channelBits != 0 && (f.floatFlag != 0 || f.channelBits == 16);
}

// The destination flag changes two outcomes. An 8-bit channel format, or a packed depth not
// listed, reads as None when it is the source but is written as a packed value of its byte size
// when it is the destination.
Kind KindOf(const COLORFORMAT &f, bool destination)
{
    if (f.channelCount != 0 && f.channelBits != 0) {
        // Float channels of a width other than 16 or 32 give None.
        if (f.floatFlag != 0) return f.channelBits == 16 ? Kind::F16 : f.channelBits == 32 ? Kind::F32 : Kind::None;
        if (f.channelBits == 16) return Kind::U16;
        // 8-bit channels read as 0; as a destination they take the bytes of
        // a packed value of their size.
        if (!destination) return Kind::None;
    } else {
        switch (f.colorBits) {
        case 8: return Kind::Pal;
        case 16: return Kind::P16;
        case 24: return Kind::P24;
        case 32: return Kind::P32;
        // A source depth not listed reads as None, and GeneralPixel then sees every pixel as 0.
        default: if (!destination) return Kind::None;
        }
    }
    // Example: a Gray8x2 destination of 2 bytes per pixel becomes P16, so the A8R8G8B8 masks' bits
    // are cut by its own masks and stored as 16 bits.
    switch (f.bytesPerPixel) {
    case 1: return Kind::Pal;
    case 2: return Kind::P16;
    case 3: return Kind::P24;
    case 4: return Kind::P32;
    default: return Kind::None;
    }
}

// Packed kinds go through the channel steps with masks; per-channel kinds go through float or
// 16-bit values.
constexpr bool IsPackedKind(Kind k) { return k == Kind::P16 || k == Kind::P24 || k == Kind::P32 || k == Kind::Pal; }
constexpr bool IsChannelKind(Kind k) { return k == Kind::F16 || k == Kind::F32 || k == Kind::U16; }

// A 4 × 4 ordered-dither matrix holding each value from 0 to 15 once, read at (y & 3) × 4 + (x &
// 3).
constexpr uint8_t kOrderedDither[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// One channel's mask with its shift and width by the mask rule; a zero mask gives all zeros.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;
};

// The mask is kept whole for extracting values. Example: 0x07E0 gives shift 5 and width 6.
Channel ChannelOf(uint32_t mask)
{
    const MaskPlace p = PlaceOfMask(mask);
    return {mask, p.shift, p.width};
}

// Built once per call by ConvertImagePixels and then only read by the per-pixel routines. The one
// exception is the carry array, which RunGeneral keeps apart.
struct GeneralPlan {
    Geometry g;
    const COLORFORMAT *src;
    const COLORFORMAT *dst;
    // srcChannels is the source's channel count; dstChannels is capped at 4, so channels beyond
    // the fourth stay untouched.
    int srcChannels, dstChannels;
    bool mirror;
    // Index 0 is red, 1 green, 2 blue and 3 alpha, in both arrays and in every array below.
    Channel s[4], d[4];      // source channels (the alpha entry is where alpha comes from) and destination
    // srcMax uses the width the value actually comes from: the alpha image's red width or the
    // source red width when alpha comes from there. dstMax is the largest value of each
    // destination channel's width.
    uint32_t srcMax[4], dstMax[4];
    bool rescale;
    // Source width minus destination width: positive narrows with truncation or dithering,
    // negative widens exactly, zero leaves the value alone.
    int diff[4];
    bool useAlphaImage;
    const uint8_t *alpha;    // first alpha-image pixel of the rectangle
    ptrdiff_t alphaPitch;
    int alphaBpp;
    Kind alphaKind;
    const COLORFORMAT *alphaFormat;
    Channel alphaRed;
    bool keyToAlpha;
    // The key's red, green and blue in source channel units. For palette sources they come from
    // the palette word.
    uint32_t keyChannel[3];
    bool skip;
    // skipMask covers all four source masks. A pixel whose masked value equals skipKey leaves the
    // destination untouched; for palette sources skipKey is compared with the index byte instead.
    uint32_t skipKey, skipMask;
    bool zeroColor, alphaFromRed, srcHasAlpha, dstHasAlpha;
    // 0 none, 1 ordered, 2 carried error. It is always 0 when rescale is off.
    int dither;
    uint32_t dstSpare, dstAllMasks;
};

// Reads the alpha image's red channel at column x of row y.
uint32_t ReadAlphaImage(const GeneralPlan &p, int x, int y)
{
    // The alpha image shares the source rectangle's coordinates; alpha already points at its
    // top-left pixel. x is the source column, so mirroring does not move it.
    const uint8_t *a = p.alpha + p.alphaPitch * y + ptrdiff_t(x) * p.alphaBpp;
    uint32_t v = 0;
    switch (p.alphaKind) {
    // A palette alpha image reads the palette word, and its red is taken from that.
    case Kind::Pal: v = p.alphaFormat->palette[a[0]]; break;
    case Kind::P16: v = Read16(a); break;
    case Kind::P24: v = Read24(a); break;
    case Kind::P32: v = Read32(a); break;
    // Any other kind of alpha image reads 0, which gives fully transparent pixels.
    default: break;
    }
    // The result is in the alpha image's red units; the rescale step widens or narrows it by
    // alphaRed's width.
    return (v & p.alphaRed.mask) >> p.alphaRed.shift;
}

// A float or 16-bit integer channel of a per-channel source; a channel the
// format lacks reads as full.
template <Kind S>
inline float SourceFloat(const uint8_t *px, int i, int count)
{
    // A channel past the source's count reads as full, so a two-channel source gives opaque alpha
    // and full blue.
    if (i >= count) return 1.0f;
    if constexpr (S == Kind::F32) {
        float v;
        std::memcpy(&v, px + 4 * i, 4);
        return v;
    } else if constexpr (S == Kind::F16) {
        uint16_t h;
        std::memcpy(&h, px + 2 * i, 2);
        return HalfFloatToFloat(h);
    } else {
        uint16_t h;
        std::memcpy(&h, px + 2 * i, 2);
        // 16-bit integers become fractions of 65535.
        return float(h) / 65535.0f;
    }
}

template <Kind S>
inline uint32_t SourceU16(const uint8_t *px, int i, int count)
{
    // A missing channel reads as the top 16-bit value, matching SourceFloat's 1.0.
    if (i >= count) return 65535;
    uint16_t h;
    std::memcpy(&h, px + 2 * i, 2);
    return h;
}

// Clamps to 0..maximum and truncates: 0.5 × 255 = 127.5 gives 127. A NaN fails both tests and
// gives 0.
inline uint32_t FloatToUnit(float v, uint32_t maximum)
{
    // Values above 1 take the top value exactly, without a float multiply.
    if (v > 1.0f) return maximum;
    if (v > 0.0f) return uint32_t(v * float(maximum));
    return 0;
}

// ---- SSE2 form of the general path ---------------------------------------------------

// Packed 16- and 32-bit sides, and palettes as sources, with only the
// channel steps (no skip, key to alpha, alpha image, alpha from red, zero
// colour or mirror) run four pixels at a time, for dither modes 0 and 1 and
// contiguous masks that narrow or keep their width. An ordered-dithered
// channel c of a pixel whose dropped bits exceed the threshold t rounds up:
// (c >> d) + ((c & low) > t) equals (c + low - t) >> d, one addition with the
// threshold's complement per matrix column.
struct GeneralSimdChannel {
    // The SSE2 variable shifts take their count from the low 64 bits, hence counts in the low
    // lane.
    __m128i mask, shift, drop, max, place;   // counts in the low lane
    // round[row] lane k holds the value to add before the shift for matrix column k. This works
    // because each step of four starts at a multiple of 4, so lane k is always column k.
    __m128i round[4];                        // low - threshold per matrix row, lane k = column k
};

struct GeneralSimdPlan {
    int count = 0;             // channels that reach the destination
    GeneralSimdChannel channel[4];
    __m128i fixed;             // constant channels and spare bits
};

// True only when the mask is one unbroken run. Example: 0x0505 has shift 0 and width 1, so 1 ≠
// 0x0505 and the SIMD path is refused.
inline bool IsContiguousMask(const Channel &c) { return c.mask == ChannelMax32(c.width) << c.shift; }

template <Kind S, Kind D, int Dither>
bool PrepareGeneralSimd(const GeneralPlan &p, GeneralSimdPlan &plan)
{
    // Only 16-bit, 32-bit and palette sources and 16- or 32-bit destinations have a SIMD form.
    // Carried error depends on the previous pixel, so it stays scalar.
    if constexpr ((S != Kind::P16 && S != Kind::P32 && S != Kind::Pal) || (D != Kind::P16 && D != Kind::P32) ||
                  Dither == 2) {
        return false;
    } else {
        // Each extra step below works per pixel or changes the column order, so any of them sends
        // the whole call to the scalar loop.
        if (GetMmxUsableFlag() == 0 || p.g.width < 4 || p.skip || p.keyToAlpha || p.useAlphaImage ||
            p.alphaFromRed || p.zeroColor || p.mirror)
            return false;
        uint32_t fixed = p.dstSpare;
        for (int i = 0; i < 4; ++i) {
            const Channel &s = p.s[i], &d = p.d[i];
            // Channels with no destination mask are not counted, so count may be below 4.
            if (d.mask == 0) continue;   // nothing of it reaches the destination
            // Alpha with one side lacking it is the same for every pixel. A source without alpha
            // gives full destination alpha, and a destination without alpha gives 0, as
            // GeneralPixel's c[3] choices do.
            if (i == 3 && (!p.srcHasAlpha || !p.dstHasAlpha)) {
                fixed |= ((p.srcHasAlpha ? 0u : p.dstMax[3]) << d.shift) & d.mask;
                continue;
            }
            // Widths above 16 are refused, and non-contiguous masks are refused because the
            // shifted value would keep bits from past the gap.
            if (!IsContiguousMask(s) || !IsContiguousMask(d) || s.width > 16 || d.width > 16) return false;
            int drop = 0;
            // Narrowing becomes a drop of diff bits. Widening (negative diff) needs the scalar
            // path's divide, so the SIMD form declines.
            if (p.rescale && p.srcMax[i] != 0 && p.diff[i] != 0) {
                if (p.diff[i] < 0) return false;   // widening divides
                drop = p.diff[i];
            }
            GeneralSimdChannel &c = plan.channel[plan.count++];
            c.mask = _mm_set1_epi32(int(s.mask));
            c.shift = _mm_cvtsi32_si128(s.shift);
            c.drop = _mm_cvtsi32_si128(drop);
            c.max = _mm_set1_epi32(int(p.dstMax[i]));
            c.place = _mm_cvtsi32_si128(d.shift);
            for (int row = 0; row < 4; ++row) {
                int32_t round[4];
                for (int k = 0; k < 4; ++k) {
                    // Example: a drop of 3 (8 bits into 5) at matrix value 12 gives threshold (8 ×
                    // 12) >> 4 = 6 and round 7 − 6 = 1. (c + 1) >> 3 then rounds up exactly when
                    // the dropped bits exceed 6.
                    const uint32_t threshold = ((1u << drop) * kOrderedDither[row * 4 + k]) >> 4;
                    // Without ordered dithering, or with nothing dropped, round is 0 and the add
                    // changes nothing.
                    round[k] = Dither == 1 && drop > 0 ? int32_t(((1u << drop) - 1) - threshold) : 0;
                }
                c.round[row] = _mm_setr_epi32(round[0], round[1], round[2], round[3]);
            }
        }
        // The constant alpha and the destination's spare bits are ORed into every pixel.
        plan.fixed = _mm_set1_epi32(int(fixed));
        return true;
    }
}

// Converts the row's first pixels in steps of four; returns how many.
template <Kind S, Kind D, int Dither>
int GeneralSimdSpan(const GeneralPlan &p, const GeneralSimdPlan &plan, uint8_t *drow, const uint8_t *srow, int y)
{
    // Width rounded down to a multiple of 4; RunGeneral's scalar loop takes the rest.
    const int width = p.g.width & ~3;
    // The dither row matches GeneralPixel's (y & 3).
    const int row = y & 3;
    const __m128i zero = _mm_setzero_si128();
    for (int x = 0; x < width; x += 4) {
        __m128i v;
        if constexpr (S == Kind::P32) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(srow + 4 * x));
        } else if constexpr (S == Kind::P16) {
            // Four 16-bit pixels widened into 32-bit lanes.
            v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(srow + 2 * x)), zero);
        } else {
            const uint32_t *palette = p.src->palette;
            // Palette lookups stay scalar, four per step.
            v = _mm_setr_epi32(int(palette[srow[x]]), int(palette[srow[x + 1]]), int(palette[srow[x + 2]]),
                               int(palette[srow[x + 3]]));
        }
        __m128i out = plan.fixed;
        for (int i = 0; i < plan.count; ++i) {
            const GeneralSimdChannel &c = plan.channel[i];
            __m128i value = _mm_srl_epi32(_mm_and_si128(v, c.mask), c.shift);
            if constexpr (Dither == 1) {
                // Adding round before the shift does the threshold test for all four lanes. At the
                // top it can overshoot: 255 + 7 >> 3 = 32 against a maximum of 31.
                value = _mm_srl_epi32(_mm_add_epi32(value, c.round[row]), c.drop);
                // The compare gives −1 in lanes above max, so adding it brings 32 back to 31, as
                // the scalar path's std::min does.
                value = _mm_add_epi32(value, _mm_cmpgt_epi32(value, c.max));   // one past the top steps back
            } else {
                // Without rescaling a wider source keeps only the bits the
                // destination mask has room for.
                value = _mm_and_si128(_mm_srl_epi32(value, c.drop), c.max);
            }
            // Each channel is moved to its destination shift and ORed over the constant bits.
            out = _mm_or_si128(out, _mm_sll_epi32(value, c.place));
        }
        if constexpr (D == Kind::P32) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(drow + 4 * x), out);
        } else {
            // The saturating pack keeps a sign-extended 16-bit value unchanged.
            out = _mm_srai_epi32(_mm_slli_epi32(out, 16), 16);   // sign-extend so the pack keeps the bits
            _mm_storel_epi64(reinterpret_cast<__m128i *>(drow + 2 * x), _mm_packs_epi32(out, out));
        }
    }
    return width;
}

// One pixel of the general path: sp and dp are its source and destination
// bytes, (x, y) its place in the rectangle.
template <Kind S, Kind D, int Dither>
inline void GeneralPixel(const GeneralPlan &p, const uint8_t *sp, uint8_t *dp, int x, int y, uint32_t carry[4])
{
    // Bytes of a packed source. Palette and per-channel kinds use 1, but those never read through
    // it.
    constexpr int srcBytes = S == Kind::P16 ? 2 : S == Kind::P24 ? 3 : S == Kind::P32 ? 4 : 1;

    // Per-channel destinations: floats or 16-bit integers straight from the source.
    if constexpr (IsChannelKind(D)) {
        float f[4];
        uint32_t u[4];
        for (int i = 0; i < 4; ++i) {
            if constexpr (IsChannelKind(S)) {
                if constexpr (D == Kind::U16) {
                    if constexpr (S == Kind::U16) u[i] = SourceU16<S>(sp, i, p.srcChannels);
                    else u[i] = FloatToUnit(SourceFloat<S>(sp, i, p.srcChannels), 65535);
                } else {
                    f[i] = SourceFloat<S>(sp, i, p.srcChannels);
                }
            } else {
                uint32_t v = 0;
                // A palette source goes through its palette word. A None source leaves v at 0, so
                // every channel reads as 0.
                if constexpr (S == Kind::Pal) v = p.src->palette[sp[0]];
                else if constexpr (S != Kind::None) v = ReadRaw<srcBytes>(sp);
                const Channel &c = p.s[i];
                const uint32_t value = (v & c.mask) >> c.shift;
                // Packed values scale to 0..65535 through their own maximum. Example: 5-bit red 31
                // gives 65535. A channel with no mask reads as full.
                if constexpr (D == Kind::U16) u[i] = c.width == 0 ? 65535 : uint32_t(uint64_t(value) * 65535 / p.srcMax[i]);
                else f[i] = c.width == 0 ? 1.0f : float(value) / float(p.srcMax[i]);
            }
        }
        // Alpha is taken from red before zeroColor clears red, so the alpha survives. The packed
        // path keeps the same order.
        if (p.alphaFromRed) {
            f[3] = f[0];
            u[3] = u[0];
        }
        if (p.zeroColor) {
            f[0] = f[1] = f[2] = 0.0f;
            u[0] = u[1] = u[2] = 0;
        }
        // Only the destination's own channels are written, at most four, in channel order.
        for (int i = 0; i < p.dstChannels; ++i) {
            if constexpr (D == Kind::F32) std::memcpy(dp + 4 * i, &f[i], 4);
            else if constexpr (D == Kind::F16) {
                const uint16_t h = FloatToHalfFloat(f[i]);
                std::memcpy(dp + 2 * i, &h, 2);
            } else {
                const uint16_t h = uint16_t(u[i]);
                std::memcpy(dp + 2 * i, &h, 2);
            }
        }
    } else {
        // Packed destinations: channels in source units, then rescaled.
        uint32_t c[4];
        if constexpr (IsChannelKind(S)) {
            for (int i = 0; i < 4; ++i) {
                // 16-bit integers keep their top byte and floats scale to 0..255. Both become the
                // 8-bit units of the A8R8G8B8 masks that per-channel sources take on.
                if constexpr (S == Kind::U16) c[i] = SourceU16<S>(sp, i, p.srcChannels) >> 8;
                else c[i] = FloatToUnit(SourceFloat<S>(sp, i, p.srcChannels), 255);
            }
        } else {
            uint32_t v = 0;
            if constexpr (S == Kind::Pal) {
                // Palette skipping compares the index itself, before the lookup. The early return
                // leaves the destination pixel as it was.
                if (p.skip && sp[0] == p.skipKey) return;
                v = p.src->palette[sp[0]];
            } else if constexpr (S != Kind::None) {
                v = ReadRaw<srcBytes>(sp);
                // Packed skipping compares only the masked bits, so spare bits in the source never
                // block a match.
                if (p.skip && (v & p.skipMask) == p.skipKey) return;
            }
            for (int i = 0; i < 4; ++i) c[i] = (v & p.s[i].mask) >> p.s[i].shift;
        }
        // Alpha is chosen in this order: key, alpha image, full when the source has none, 0 when
        // the destination has none, and otherwise the source alpha as read.
        if (p.keyToAlpha) {
            c[3] = (c[0] == p.keyChannel[0] && c[1] == p.keyChannel[1] && c[2] == p.keyChannel[2]) ? 0 : p.dstMax[3];
        } else if (p.useAlphaImage) {
            c[3] = ReadAlphaImage(p, x, y);
        } else if (!p.srcHasAlpha) {
            c[3] = p.dstMax[3];
        } else if (!p.dstHasAlpha) {
            c[3] = 0;
        }
        // Alpha from red overrides every choice above, in red's units; its srcMax and diff were
        // set from red's width.
        if (p.alphaFromRed) c[3] = c[0];
        bool dithered = false;
        if (p.rescale) {
            for (int i = 0; i < 4; ++i) {
                const int dd = p.diff[i];
                // Channels with no source width or the same width on both sides stay as they are.
                if (p.srcMax[i] == 0 || dd == 0) continue;
                // A difference of 32 or more would shift by the whole word, which C++ leaves
                // undefined, so the channel becomes 0.
                if (dd >= 32 || dd <= -32) {   // masks no real format has
                    c[i] = 0;
                    continue;
                }
                if (dd > 0) {
                    // low holds the bits the narrowing drops. Example: 8 bits into 5 drops 3 bits,
                    // so low = 7.
                    const uint32_t low = (1u << dd) - 1;
                    const uint32_t dropped = c[i] & low;
                    c[i] >>= dd;
                    if constexpr (Dither == 1) {
                        // Example: dd = 3 at x = 1, y = 0 reads matrix value 8, so threshold = (8
                        // × 8) >> 4 = 4. Dropped bits 5 round up; dropped bits 4 do not.
                        const uint32_t threshold = ((1u << dd) * kOrderedDither[(y & 3) * 4 + (x & 3)]) >> 4;
                        if (dropped > threshold) ++c[i];
                        dithered = true;
                    } else if constexpr (Dither == 2) {
                        // The error is carried per channel across pixels, rows and the whole call.
                        // Example with low = 7: carries of 5 and then 5 make 10, which adds 1 and
                        // keeps 10 & 7 = 2.
                        carry[i] += dropped;
                        if (carry[i] > low) {
                            ++c[i];
                            carry[i] &= low;
                        }
                        dithered = true;
                    }
                } else {
                    // Shifts left and fills the new low bits in proportion to the value, so 0
                    // stays 0 and the maximum becomes the new maximum. Example 5 bits into 8: 31
                    // gives 248 + 7 = 255, and 16 gives 128 + 3 = 131.
                    c[i] = (c[i] << -dd) + uint32_t(uint64_t(c[i]) * ((1u << -dd) - 1) / p.srcMax[i]);
                }
            }
        }
        // Colour is cleared after rescaling, so the alpha still follows its own rules.
        if (p.zeroColor) c[0] = c[1] = c[2] = 0;
        // Only dithering can round past the top (31 >> 0 plus one gives 32 in 5 bits), so only
        // then are the values clamped.
        if (dithered)
            for (int i = 0; i < 4; ++i) c[i] = std::min(c[i], p.dstMax[i]);
        uint32_t out = 0;
        // Each channel is masked in place, so bits beyond a channel's width are cut rather than
        // spilling into its neighbour.
        for (int i = 0; i < 4; ++i) out |= (c[i] << p.d[i].shift) & p.d[i].mask;
        if constexpr (D == Kind::Pal) {
            // A 1-byte destination takes the low byte and never receives spare bits.
            dp[0] = uint8_t(out);
        } else {
            out |= p.dstSpare;
            if constexpr (D == Kind::P16) Write16(dp, out);
            else if constexpr (D == Kind::P24) Write24(dp, out);
            else Write32(dp, out);
        }
    }
}

template <Kind S, Kind D, int Dither>
void RunGeneral(GeneralPlan &p)
{
    const Geometry &g = p.g;
    // Declared outside the row loop, so carried error runs from one row into the next.
    uint32_t carry[4] = {0, 0, 0, 0};   // carried dither error, once per call
    GeneralSimdPlan simd;
    // Whether SIMD applies is decided once per call from the plan.
    const bool useSimd = PrepareGeneralSimd<S, D, Dither>(p, simd);
    for (int y = 0; y < g.height; ++y) {
        const uint8_t *srow = g.src + g.srcPitch * y;
        uint8_t *drow = g.dst + g.dstPitch * y;
        // The SIMD span is only used without mirroring, so its x and the destination column agree.
        int x = useSimd ? GeneralSimdSpan<S, D, Dither>(p, simd, drow, srow, y) : 0;
        // The source is read left to right; with mirror the destination column is width − 1 − x.
        for (; x < g.width; ++x)
            GeneralPixel<S, D, Dither>(p, srow + ptrdiff_t(x) * g.srcBpp,
                                       drow + ptrdiff_t(p.mirror ? g.width - 1 - x : x) * g.dstBpp, x, y, carry);
    }
}

// Packed destinations get one loop per dither mode; the others never dither.
template <Kind S, Kind D>
void DispatchDither(GeneralPlan &p)
{
    // Only packed destinations reach this, so the three dither instantiations exist only for them.
    switch (p.dither) {
    case 1: RunGeneral<S, D, 1>(p); break;
    case 2: RunGeneral<S, D, 2>(p); break;
    default: RunGeneral<S, D, 0>(p); break;
    }
}

template <Kind S>
void DispatchDest(GeneralPlan &p, Kind d)
{
    switch (d) {
    case Kind::P16: DispatchDither<S, Kind::P16>(p); break;
    case Kind::P24: DispatchDither<S, Kind::P24>(p); break;
    case Kind::P32: DispatchDither<S, Kind::P32>(p); break;
    case Kind::Pal: DispatchDither<S, Kind::Pal>(p); break;
    // Per-channel destinations ignore dithering, since the plan's rescale is off for them.
    case Kind::F16: RunGeneral<S, Kind::F16, 0>(p); break;
    case Kind::F32: RunGeneral<S, Kind::F32, 0>(p); break;
    case Kind::U16: RunGeneral<S, Kind::U16, 0>(p); break;
    default: break;
    }
}

void RunGeneralPath(GeneralPlan &p, Kind s, Kind d)
{
    switch (s) {
    case Kind::P16: DispatchDest<Kind::P16>(p, d); break;
    case Kind::P24: DispatchDest<Kind::P24>(p, d); break;
    case Kind::P32: DispatchDest<Kind::P32>(p, d); break;
    case Kind::Pal: DispatchDest<Kind::Pal>(p, d); break;
    case Kind::F16: DispatchDest<Kind::F16>(p, d); break;
    case Kind::F32: DispatchDest<Kind::F32>(p, d); break;
    case Kind::U16: DispatchDest<Kind::U16>(p, d); break;
    // Sources of no known kind still run, each pixel reading as 0.
    default: DispatchDest<Kind::None>(p, d); break;
    }
}

// ---- Whole-row special cases ------------------------------------------------------------------

template <int Bytes>
void CopyIdenticalRows(const Geometry &g, bool mirror, bool skip, uint32_t key)
{
    // With neither mirror nor skip, the rows are plain byte copies.
    if (!mirror && !skip) {
        CopyRows(g, size_t(g.width) * Bytes);
        return;
    }
    ForRows(g, [&](uint8_t *d, const uint8_t *s, int) {
        for (int x = 0; x < g.width; ++x) {
            const uint32_t v = ReadRaw<Bytes>(s + x * Bytes);
            // The skip test compares the whole raw value, alpha and spare bits included, with the
            // key cut to the depth.
            if (skip && v == key) continue;
            // Mirrored pixels go to width − 1 − x of the same row.
            WriteRaw<Bytes>(d + (mirror ? g.width - 1 - x : x) * Bytes, v);
        }
    });
}

// The key is taken as a raw pixel value, not a colour. Example at 16 bits: 0x00FF8040 gives
// 0x8040.
uint32_t NarrowKeyToDepth(uint32_t key, int bits) { return key & DepthBits(bits); }

} // namespace

// Returns −1 for an empty rectangle or an unsupported 4-bit request. A palette-to-palette copy
// returns the highest index it copied, and every other path returns 0.
int ConvertImagePixels(const IMAGECONVERTPARAM *param)
{
    const IMAGECONVERTPARAM &a = *param;
    const COLORFORMAT &dst = *a.destFormat;
    const COLORFORMAT &src = *a.srcFormat;
    static const COLORFORMAT kZeroFormat{};
    const COLORFORMAT &alphaFormat = a.alphaFormat != nullptr ? *a.alphaFormat : kZeroFormat;
    // Right and bottom are exclusive. Example: left 10 and right 14 give a width of 4.
    const int width = a.srcRight - a.srcLeft, height = a.srcBottom - a.srcTop;

    // 1. Empty rectangle.
    if (width <= 0 || height <= 0) return -1;

    // 2. Flags that hold for the whole call.
    const bool dstHasAlpha = dst.alphaWidth != 0;
    // An alpha image is used only when the destination has alpha and the source has none.
    bool useAlphaImage = dstHasAlpha && a.alphaPixels != nullptr && src.alphaWidth == 0;
    // Key to alpha gives way to an alpha image and to alpha from red, and needs a destination with
    // alpha and a source without.
    bool keyToAlpha = a.keyToAlpha != 0 && dstHasAlpha && src.alphaWidth == 0 && a.alphaPixels == nullptr &&
                      a.alphaFromRed == 0;
    const bool mirror = a.mirror != 0;
    // Mirroring turns skipping off for the whole call.
    bool skip = a.skipTransparent != 0 && !mirror;
    const bool zeroColor = a.zeroColor != 0, alphaFromRed = a.alphaFromRed != 0;

    Geometry g;
    g.srcBpp = src.bytesPerPixel;
    g.dstBpp = dst.bytesPerPixel;
    g.srcPitch = a.srcPitch;
    g.dstPitch = a.destPitch;
    g.width = width;
    g.height = height;
    // The source pointer moves to the rectangle's corner once, so every path below counts from
    // zero.
    g.src = static_cast<const uint8_t *>(a.srcPixels) + ptrdiff_t(a.srcTop) * a.srcPitch + ptrdiff_t(a.srcLeft) * g.srcBpp;
    g.dst = static_cast<uint8_t *>(a.destPixels) + ptrdiff_t(a.destY) * a.destPitch + ptrdiff_t(a.destX) * g.dstBpp;

    // 3. Float and 16-bit integer channels: a byte copy when both sides agree.
    if (IsWideChannel(src) || IsWideChannel(dst)) {
        // A request to skip is not tested here; per-channel formats never skip, so equal layouts
        // are copied whole.
        if (!keyToAlpha && !useAlphaImage && !zeroColor && !alphaFromRed && !mirror &&
            src.floatFlag == dst.floatFlag && src.channelBits == dst.channelBits &&
            src.channelCount == dst.channelCount && src.bytesPerPixel == dst.bytesPerPixel) {
            CopyRows(g, size_t(width) * g.srcBpp);
            return 0;
        }
        // The general path with wide sides supports none of these, so they are cleared before it
        // runs.
        keyToAlpha = skip = useAlphaImage = false;
    } else {
        // 4. 4-bit destinations: two 8-bit source pixels per byte, the first
        // in the low nibble.
        if (dst.colorBits == 4) {
            // Only 8-bit packed sources at an even destination x; anything else fails with −1.
            if (src.colorBits != 8 || src.channelCount != 0 || (a.destX & 1) != 0) return -1;
            // The destination byte of the pair is destX / 2, counted from the row start rather
            // than from g.dst.
            uint8_t *dbase = static_cast<uint8_t *>(a.destPixels) + ptrdiff_t(a.destY) * a.destPitch + a.destX / 2;
            ForRows(g, [&](uint8_t *, const uint8_t *s, int y) {
                uint8_t *d = dbase + g.dstPitch * y;
                int x = 0;
                // The second pixel's low 4 bits go into the high nibble. Example: source bytes 3
                // and 0x1A give 0xA3.
                for (; x + 1 < width; x += 2) d[x / 2] = uint8_t(s[x + 1] << 4 | (s[x] & 0x0F));
                // With an odd width the last pixel writes its whole source byte, so that byte's
                // high nibble takes the source's high bits.
                if (x < width) d[x / 2] = s[x];
            });
            return 0;
        }

        // 5. Palette destinations.
        if (dst.colorBits == 8 && dst.channelCount == 0) {
            // Decides whether the source pixels are indexes too.
            const bool srcPalette = src.colorBits == 8 && src.channelCount == 0;
            // Remapping applies only when the palettes differ byte for byte; equal palettes fall
            // to the plain index copy below.
            if (a.paletteRemap != 0 && srcPalette && !mirror &&
                std::memcmp(src.palette, dst.palette, sizeof src.palette) != 0) {
                uint8_t remap[256];
                for (int i = 0; i < 256; ++i) {
                    const uint32_t e = src.palette[i];
                    // Each source entry is mapped once through PackFormatColor into the
                    // destination, and each pixel is then one lookup.
                    remap[i] = uint8_t(PackFormatColor(&dst, int(e >> 16 & 0xFF), int(e >> 8 & 0xFF), int(e & 0xFF), 0));
                }
                ForRows(g, [&](uint8_t *d, const uint8_t *s, int) {
                    for (int x = 0; x < width; ++x) d[x] = remap[s[x]];
                });
                return 0;
            }
            // Packed 16-, 24- and 32-bit sources are packed into the destination pixel by pixel
            // through PackFormatColor. With alpha from red or mirroring they go to the general
            // path instead.
            if (src.channelCount == 0 && (src.colorBits == 16 || src.colorBits == 24 || src.colorBits == 32)) {
                if (!alphaFromRed && !mirror) {
                    const Channel r = ChannelOf(src.redMask), gr = ChannelOf(src.greenMask), b = ChannelOf(src.blueMask);
                    ForRows(g, [&](uint8_t *d, const uint8_t *s, int) {
                        for (int x = 0; x < width; ++x) {
                            // The value is read in ReadPixelValue's little-endian order for the
                            // source's byte count.
                            const uint32_t v = ReadPixelValue(s + x * g.srcBpp, g.srcBpp);
                            d[x] = uint8_t(PackFormatColor(&dst, int((v & r.mask) >> r.shift), int((v & gr.mask) >> gr.shift),
                                                           int((v & b.mask) >> b.shift), 0));
                        }
                    });
                    return 0;
                }
            } else if (!srcPalette) {
                // Per-channel sources and other depths write nothing into a palette destination
                // and still return 0.
                return 0;
            } else if (!zeroColor && !skip && !alphaFromRed && !mirror) {
                // highest collects the largest index over the whole rectangle, which becomes the
                // return value.
                int highest = 0;
                ForRows(g, [&](uint8_t *d, const uint8_t *s, int) {
                    std::memmove(d, s, size_t(width));
                    // The scan reads the source after memmove, so a copy within one image may see
                    // indexes already overwritten.
                    for (int x = 0; x < width; ++x) highest = std::max<int>(highest, s[x]);
                });
                return highest;
            }
        }

        // 6. Identical packed formats: row copies.
        if (src.channelCount == 0 && dst.channelCount == 0 && src.colorBits == dst.colorBits &&
            src.redMask == dst.redMask && src.greenMask == dst.greenMask && src.blueMask == dst.blueMask &&
            src.alphaMask == dst.alphaMask && !keyToAlpha && !useAlphaImage && !zeroColor && !alphaFromRed) {
            // The spare mask is not compared between the formats, and the key is cut to the shared
            // depth.
            const uint32_t key = NarrowKeyToDepth(a.key, src.colorBits);
            switch (src.colorBits) {
            case 8: CopyIdenticalRows<1>(g, mirror, skip, key); return 0;
            case 16: CopyIdenticalRows<2>(g, mirror, skip, key); return 0;
            case 24: CopyIdenticalRows<3>(g, mirror, skip, key); return 0;
            case 32: CopyIdenticalRows<4>(g, mirror, skip, key); return 0;
            default: break;
            }
        }

        // 7. X8R8G8B8 over A8R8G8B8 leaving the key's pixels alone; any
        // other skip goes straight to the general path.
        if (skip) {
            // Only this pairing has a skipping routine of its own. Every other skip continues to
            // the general path, which skips pixels one at a time.
            if (LayoutOf(src) == Layout::X8R8G8B8 && LayoutOf(dst) == Layout::A8R8G8B8 && a.alphaPixels == nullptr && !keyToAlpha &&
                !zeroColor && !alphaFromRed) {
                const uint32_t key = a.key & 0xFFFFFF;
                const __m128i low24 = _mm_set1_epi32(0x00FFFFFF), keys = _mm_set1_epi32(int(key)),
                              opaque = _mm_set1_epi32(int(0xFF000000u));
                ForRows(g, [&](uint8_t *d, const uint8_t *s, int) {
                    int x = 0;
                    // Four at a time: keyed lanes keep the destination's own bytes.
                    for (; x + 4 <= width; x += 4) {
                        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 4 * x));
                        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 4 * x));
                        // Lanes whose colour bits equal the key become all ones.
                        const __m128i keyed = _mm_cmpeq_epi32(_mm_and_si128(v, low24), keys);
                        // Lanes not keyed take the source with full alpha. Keyed lanes store back
                        // the destination bytes just loaded, so they come out unchanged.
                        const __m128i out = _mm_or_si128(_mm_andnot_si128(keyed, _mm_or_si128(v, opaque)),
                                                         _mm_and_si128(keyed, old));
                        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 4 * x), out);
                    }
                    for (; x < width; ++x) {
                        const uint32_t v = Read32(s + 4 * x);
                        // The scalar tail leaves keyed pixels unwritten.
                        if ((v & 0xFFFFFF) != key) Write32(d + 4 * x, v | 0xFF000000u);
                    }
                });
                return 0;
            }
        } else {
            // 8. Colour key to alpha between formats of the same colour layout.
            if (keyToAlpha && !zeroColor && !alphaFromRed && src.channelCount == 0 && dst.channelCount == 0 &&
                src.colorBits == dst.colorBits && src.redMask == dst.redMask && src.greenMask == dst.greenMask &&
                src.blueMask == dst.blueMask && (src.colorBits == 16 || src.colorBits == 24 || src.colorBits == 32)) {
                // The key is packed into the destination format with alpha 255; the colour masks
                // are equal on both sides, so the compare is in source bits as well.
                const uint32_t keyPixel = PackFormatColor(&dst, int(a.key >> 16 & 0xFF), int(a.key >> 8 & 0xFF), int(a.key & 0xFF), 255);
                // Every bit outside the colour masks: alpha, spare and unused.
                const uint32_t outside = ~(dst.redMask | dst.greenMask | dst.blueMask);
                const int bytes = src.bytesPerPixel;
                ForRows(g, [&](uint8_t *d, const uint8_t *s, int) {
                    for (int x = 0; x < width; ++x) {
                        uint32_t v = ReadPixelValue(s + x * bytes, bytes);
                        // Four-byte pixels have every outside bit set before the compare, so their
                        // source alpha and spare bits are not what decide the match.
                        if (bytes == 4) v |= outside;
                        // A matching pixel loses all its alpha bits; every other pixel gets the
                        // full alpha mask.
                        v = v == keyPixel ? v & ~dst.alphaMask : v | dst.alphaMask;
                        WritePixelValue(d + (mirror ? width - 1 - x : x) * bytes, bytes, v);
                    }
                });
                return 0;
            }
            // 9. Fast pairings.
            if (a.ditherMode == 0 && !zeroColor && !alphaFromRed && !mirror && a.alphaPixels == nullptr &&
                TryFastPairing(g, src, dst, keyToAlpha, a.key))
                return 0;
        }
    }

    // 10. The general path.
    GeneralPlan p{};
    // Geometry is copied whole; the general path adds the per-channel and alpha details below.
    p.g = g;
    p.src = &src;
    p.dst = &dst;
    p.srcChannels = src.channelCount;
    // Destination channels beyond four are never written.
    p.dstChannels = std::min<int>(dst.channelCount, 4);
    p.mirror = mirror;
    // The source is read with the source rules and the destination with the destination rules of
    // KindOf.
    const Kind sk = KindOf(src, false), dk = KindOf(dst, true);
    // Built once, on first use, and shared by every later call.
    static const COLORFORMAT kIntermediate = [] {
        COLORFORMAT f{};
        SetArgb8ColorFormat(&f);
        return f;
    }();
    // Per-channel sides take part in the packed steps as A8R8G8B8.
    const COLORFORMAT &sm = IsChannelKind(sk) ? kIntermediate : src;
    // Per-channel sides take the A8R8G8B8 masks, so the packed steps see 8-bit channel values.
    const COLORFORMAT &dm = IsChannelKind(dk) ? kIntermediate : dst;
    const uint32_t srcMasks[4] = {sm.redMask, sm.greenMask, sm.blueMask, sm.alphaMask};
    const uint32_t dstMasks[4] = {dm.redMask, dm.greenMask, dm.blueMask, dm.alphaMask};
    for (int i = 0; i < 4; ++i) {
        p.s[i] = ChannelOf(srcMasks[i]);
        p.d[i] = ChannelOf(dstMasks[i]);
        p.dstMax[i] = ChannelMax32(p.d[i].width);
    }
    // Alpha presence is taken from the format actually used for masks, so a per-channel side
    // counts as having alpha.
    p.srcHasAlpha = sm.alphaWidth != 0;
    p.dstHasAlpha = dm.alphaWidth != 0;
    p.useAlphaImage = useAlphaImage;
    p.alphaFromRed = alphaFromRed;
    // Alpha's source width starts as the source's own alpha width, and the alpha image or red may
    // replace it below.
    int alphaSourceWidth = p.s[3].width;
    // The alpha image's red channel supplies alpha. Its own kind and pitch are kept so
    // ReadAlphaImage can address it.
    if (useAlphaImage) {
        p.alphaFormat = &alphaFormat;
        p.alphaRed = ChannelOf(alphaFormat.redMask);
        p.alphaBpp = alphaFormat.bytesPerPixel;
        p.alphaKind = KindOf(alphaFormat, false);
        p.alphaPitch = a.alphaPitch;
        // The alpha image starts at the same corner as the source rectangle, addressed with its
        // own pitch and byte size.
        p.alpha = static_cast<const uint8_t *>(a.alphaPixels) + ptrdiff_t(a.srcTop) * a.alphaPitch +
                  ptrdiff_t(a.srcLeft) * p.alphaBpp;
        alphaSourceWidth = p.alphaRed.width;
    }
    // Alpha taken from red is a red value and narrows or widens as one.
    if (alphaFromRed) alphaSourceWidth = p.s[0].width;
    // Only the alpha entry differs from the source masks' own widths.
    const int srcWidths[4] = {p.s[0].width, p.s[1].width, p.s[2].width, alphaSourceWidth};
    for (int i = 0; i < 4; ++i) {
        p.srcMax[i] = ChannelMax32(srcWidths[i]);
        // Example for R5G6B5 into A8R8G8B8: red −3, green −2 and blue −3 widen, while alpha has no
        // source width and is skipped by the rescale step.
        p.diff[i] = srcWidths[i] - p.d[i].width;
    }
    // Rescaling turns on only when red or green widths differ, or the alpha image's red differs
    // from destination alpha. Example: R5G6B5 into X1R5G5B5 rescales because green goes from 6
    // bits to 5.
    p.rescale = !IsChannelKind(dk) && (p.s[0].width != p.d[0].width || p.s[1].width != p.d[1].width ||
                                       (useAlphaImage && p.alphaRed.width != p.d[3].width));
    // Dithering is requested by the caller but applies only when rescaling; equal widths have
    // nothing to round.
    p.dither = p.rescale ? a.ditherMode : 0;
    p.zeroColor = zeroColor;
    p.dstSpare = dst.spareMask;
    // Only packed and palette sources can skip.
    p.skip = skip && IsPackedKind(sk);
    if (p.skip) {
        // The key is cut to the source's depth: 8 bits for a palette, otherwise the pixel size.
        p.skipKey = NarrowKeyToDepth(a.key, sk == Kind::Pal ? 8 : sk == Kind::P16 ? 16 : sk == Kind::P24 ? 24 : 32);
        p.skipMask = src.redMask | src.greenMask | src.blueMask | src.alphaMask;
        // Packed keys also lose bits outside the masks, as the pixels do before the compare.
        // Palette keys stay indexes.
        if (sk != Kind::Pal) p.skipKey &= p.skipMask;
    }
    p.keyToAlpha = keyToAlpha && IsPackedKind(sk);
    if (p.keyToAlpha) {
        const int kr = int(a.key >> 16 & 0xFF), kg = int(a.key >> 8 & 0xFF), kb = int(a.key & 0xFF);
        // The key is packed in source terms with alpha 255, and then split by the source channel
        // masks.
        uint32_t packed = PackFormatColor(&src, kr, kg, kb, 255);
        // For a palette source the packed value is an index, so the colour compared is that
        // entry's palette word.
        if (sk == Kind::Pal) packed = src.palette[packed & 0xFF];
        // Only red, green and blue are compared; GeneralPixel then sets alpha.
        for (int i = 0; i < 3; ++i) p.keyChannel[i] = (packed & p.s[i].mask) >> p.s[i].shift;
    }
    RunGeneralPath(p, sk, dk);
    return 0;
}

// ---- BASEIMAGE rectangle operations ------------------------------------------------------------

namespace {

// Source corner, size and destination corner, as callers give them and then as clipped.
struct CopyRect {
    int sx, sy, w, h, dx, dy;
};

// The shared clip: source edges first, then destination edges, then the
// sizes against both images. False when nothing is left.
bool ClipCopyRect(CopyRect &r, const BASEIMAGE &src, const BASEIMAGE &dst)
{
    // 64-bit arithmetic keeps sums such as w + sx, or a subtraction from a large width, from
    // overflowing int.
    int64_t sx = r.sx, sy = r.sy, w = r.w, h = r.h, dx = r.dx, dy = r.dy;
    // Each edge trim moves the other corner with it. Example: sx = −3, w = 10 and dx = 5 become sx
    // = 0, w = 7 and dx = 8.
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    if (dx < 0) { w += dx; sx -= dx; dx = 0; }
    if (dy < 0) { h += dy; sy -= dy; dy = 0; }
    // Sizes are then cut to what fits in the destination and in the source from the trimmed
    // corners.
    w = std::min<int64_t>(w, int64_t(dst.width) - dx);
    h = std::min<int64_t>(h, int64_t(dst.height) - dy);
    w = std::min<int64_t>(w, int64_t(src.width) - sx);
    h = std::min<int64_t>(h, int64_t(src.height) - sy);
    // Nothing is left when either size reaches zero or below.
    if (w <= 0 || h <= 0) return false;
    // Every value now lies within an image's int width or height, so narrowing back to int keeps
    // it.
    r = {int(sx), int(sy), int(w), int(h), int(dx), int(dy)};
    return true;
}

// Both images are decompressed before their pixels are used. A failure on the source stops before
// the destination is touched.
int DecodeBoth(BASEIMAGE *src, BASEIMAGE *dst)
{
    if (DecompressDxtBaseImage(src, 1) != 0) return -1;
    return DecompressDxtBaseImage(dst, 1);
}

// Builds the converter's arguments for a clipped rectangle, with palette remapping on and every
// other option left zero.
IMAGECONVERTPARAM CopyParam(const CopyRect &r, const BASEIMAGE &src, BASEIMAGE &dst)
{
    IMAGECONVERTPARAM p{};
    p.destPixels = dst.pixels;
    p.destPitch = dst.pitch;
    p.destFormat = &dst.format;
    p.srcPixels = src.pixels;
    p.srcPitch = src.pitch;
    p.srcFormat = &src.format;
    p.destX = r.dx;
    p.destY = r.dy;
    p.srcLeft = r.sx;
    p.srcTop = r.sy;
    p.srcRight = r.sx + r.w;
    p.srcBottom = r.sy + r.h;
    p.paletteRemap = 1;
    return p;
}

// The rectangle is taken by value and clipped locally. A rectangle clipped to nothing returns 0
// without calling the converter.
int CopyRectWith(CopyRect r, BASEIMAGE *src, BASEIMAGE *dst, bool keyed, uint32_t key)
{
    if (DecodeBoth(src, dst) != 0) return -1;
    if (src->pixels == nullptr || dst->pixels == nullptr) return -1;
    if (!ClipCopyRect(r, *src, *dst)) return 0;
    IMAGECONVERTPARAM p = CopyParam(r, *src, *dst);
    if (keyed) {
        // The key goes to the converter as a raw value, cut there to the source's depth, and
        // pixels equal to it are skipped.
        p.skipTransparent = 1;
        p.key = key;
    }
    // Any non-negative result, including a palette copy's highest index, becomes 0.
    return ConvertImagePixels(&p) < 0 ? -1 : 0;
}

} // namespace

int CopyBaseImageRect(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE *src, BASEIMAGE *dest)
{
    return CopyRectWith({srcX, srcY, width, height, destX, destY}, src, dest, false, 0);
}

int CopyBaseImageWhole(int destX, int destY, BASEIMAGE *src, BASEIMAGE *dest)
{
    // The whole source, clipped against the destination by CopyBaseImageRect.
    return CopyBaseImageRect(0, 0, src->width, src->height, destX, destY, src, dest);
}

int CopyBaseImageRectKeyed(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE *src,
                           BASEIMAGE *dest, int r, int g, int b, int a)
{
    // Each part is clamped to 0..255 and packed as 0xAARRGGBB. Example: r 300, g −5, b 16 and a 0
    // give 0x00FF0010. The alpha byte takes part in the compare for sources that have an alpha
    // mask.
    const uint32_t key = uint32_t(std::clamp(a, 0, 255)) << 24 | uint32_t(std::clamp(r, 0, 255)) << 16 |
                         uint32_t(std::clamp(g, 0, 255)) << 8 | uint32_t(std::clamp(b, 0, 255));
    return CopyRectWith({srcX, srcY, width, height, destX, destY}, src, dest, true, key);
}

int BlendBaseImageRect(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE *src, BASEIMAGE *dest,
                       int opacity)
{
    if (DecodeBoth(src, dest) != 0) return -1;
    // Only A8R8G8B8 destinations are supported; any other layout fails after decompression.
    if (LayoutOf(dest->format) != Layout::A8R8G8B8 || dest->pixels == nullptr || src->pixels == nullptr) return -1;
    // Nothing to blend at zero opacity, and values above 255 count as 255.
    if (opacity <= 0) return 0;
    opacity = std::min(opacity, 255);

    // Sources other than A8R8G8B8 and X8R8G8B8 go through a temporary 32-bit
    // image of one of the two.
    BASEIMAGE temp{};
    const BASEIMAGE *from = src;
    Layout sl = LayoutOf(src->format);
    // Sources with alpha become A8R8G8B8 and those without become X8R8G8B8, so the loop below only
    // deals with those two.
    if (sl != Layout::A8R8G8B8 && sl != Layout::X8R8G8B8) {
        const bool alpha = src->format.alphaWidth != 0;
        // On either failure the temporary is freed before returning −1.
        if ((alpha ? CreateArgb8BaseImage(src->width, src->height, &temp) : CreateXrgb8BaseImage(src->width, src->height, &temp)) != 0) {
            FreeBaseImagePixels(&temp);
            return -1;
        }
        if (CopyBaseImageWhole(0, 0, src, &temp) != 0) {
            FreeBaseImagePixels(&temp);
            return -1;
        }
        from = &temp;
        // From here on the layout is that of the temporary.
        sl = alpha ? Layout::A8R8G8B8 : Layout::X8R8G8B8;
    }
    // Clipping runs against the temporary, which has the source's size.
    CopyRect r{srcX, srcY, width, height, destX, destY};
    if (ClipCopyRect(r, *from, *dest)) {
        for (int y = 0; y < r.h; ++y) {
            // Four bytes per pixel, in the order blue, green, red, alpha.
            const uint8_t *s = static_cast<const uint8_t *>(from->pixels) + ptrdiff_t(r.sy + y) * from->pitch + ptrdiff_t(r.sx) * 4;
            uint8_t *d = static_cast<uint8_t *>(dest->pixels) + ptrdiff_t(r.dy + y) * dest->pitch + ptrdiff_t(r.dx) * 4;
            for (int x = 0; x < r.w; ++x, s += 4, d += 4) {
                int f;
                if (sl == Layout::A8R8G8B8) {
                    // f is the source pixel's weight: its alpha scaled by opacity over 256.
                    // Example: alpha 200 at opacity 128 gives 25600 >> 8 = 100, and a weight of 0
                    // leaves the pixel untouched.
                    f = opacity == 255 ? s[3] : (s[3] * opacity) >> 8;
                    if (f == 0) continue;
                    // Full opacity and full alpha replace the destination pixel outright.
                    if (opacity == 255 && f == 255) {
                        std::memcpy(d, s, 4);
                        continue;
                    }
                } else {
                    // An X8R8G8B8 source at full opacity copies its colour and sets alpha to 255,
                    // ignoring its top byte.
                    if (opacity == 255) {
                        d[0] = s[0];
                        d[1] = s[1];
                        d[2] = s[2];
                        d[3] = 255;
                        continue;
                    }
                    // Without alpha, each pixel weighs the opacity.
                    f = opacity;
                }
                // The new alpha adds f's share of what the destination lacks. Example: destination
                // alpha 0 with f 100 gives 100; destination alpha 255 gives 255 + (1 × 100 >> 8) =
                // 255.
                const int outAlpha = d[3] + (((256 - d[3]) * f) >> 8);
                // h is the source's share of the new colour in 256ths. outAlpha is at least 1
                // because f is at least 1. Example: destination alpha 0 gives h = 256, a full
                // replace, and destination alpha 255 with f 100 gives h = 25600 / 255 = 100.
                const int h = (f << 8) / outAlpha;
                // Each colour moves h/256 of the way from the destination toward the source.
                for (int c = 0; c < 3; ++c) d[c] = uint8_t(d[c] + (((s[c] - d[c]) * h) >> 8));
                d[3] = uint8_t(outAlpha);
            }
        }
    }
    // The temporary is freed on every path that gets here, whether or not it was filled; it was
    // zero-initialised.
    FreeBaseImagePixels(&temp);
    return 0;
}

} // namespace Quarn
