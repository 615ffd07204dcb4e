// What the triangle's and the rotated blit's tests share: raw pixel access
// to memory images, random pictures of every source kind, and the expected
// pixel for a texel read from real images through the channel-by-channel
// reference.
#pragma once

#include "Image/QnMemImg.h"
#include "QnMemImgTriangleReference.h"
#include "QnTestRandom.h"

#include <cstdint>
#include <cstring>

namespace QnTest::TriangleReference {

inline uint32_t PixelAt(const Quarn::MEMIMG *m, int x, int y)
{
    const int bytes = Quarn::MemImgBytesPerPixel(*m->store);
    const uint8_t *p = static_cast<const uint8_t *>(m->pixels) + ptrdiff_t(y) * m->store->pitch + x * bytes;
    uint32_t v = 0;
    std::memcpy(&v, p, size_t(bytes));
    return v;
}

inline void PutPixel(Quarn::MEMIMG *m, int x, int y, uint32_t v)
{
    const int bytes = Quarn::MemImgBytesPerPixel(*m->store);
    uint8_t *p = static_cast<uint8_t *>(m->pixels) + ptrdiff_t(y) * m->store->pitch + x * bytes;
    std::memcpy(p, &v, size_t(bytes));
}

// Random pixels for an image of the kind: with alpha, 0 and 255 often; a
// palette image gets indices 0-15 and a random palette.
inline void Scatter(Quarn::MEMIMG *m, Kind kind, int depth, uint64_t &seed)
{
    auto rnd = [&](uint32_t n) { return uint32_t(SplitMix(seed) % n); };
    for (int y = 0; y < m->height; ++y)
        for (int x = 0; x < m->width; ++x) {
            uint32_t v = uint32_t(SplitMix(seed));
            if (kind == ALPHA) {
                const uint32_t a = rnd(3) == 0 ? 0 : rnd(2) ? 255 : rnd(256);
                v = depth == 32 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFF00FFFF) | a << 16;
            } else if (kind == PALETTE) {
                v &= 15;
            }
            PutPixel(m, x, y, v);
        }
    if (kind == PALETTE) {
        uint8_t *palette = static_cast<uint8_t *>(m->store->palette);
        for (int i = 0; i < 256 * 4; ++i) palette[i] = uint8_t(SplitMix(seed));
    }
}

// A random blend image and blend-graph table, weights 0 and 255 often.
inline void ScatterBlend(Quarn::MEMIMG *blend, uint64_t &seed)
{
    auto rnd = [&](uint32_t n) { return uint32_t(SplitMix(seed) % n); };
    for (int y = 0; y < blend->height; ++y)
        for (int x = 0; x < blend->width; ++x) PutPixel(blend, x, y, rnd(256));
    for (int i = 0; i < 256; ++i)
        Quarn::MemImgDrawState.blendGraphTable[i] = uint8_t(rnd(4) == 0 ? 0 : rnd(4) == 0 ? 255 : rnd(256));
}

// The pixel d becomes when texel (tx, ty) of src (null: the flat colour) is
// drawn with blend image blend (or null).
inline uint32_t Expected(const Rules &r, uint32_t d, const Quarn::MEMIMG *src, const Quarn::MEMIMG *blend, int tx,
                         int ty, uint32_t flat)
{
    uint32_t raw = 0, entry = 0;
    if (src != nullptr) {
        raw = PixelAt(src, tx, ty);
        if (r.kind == PALETTE)
            std::memcpy(&entry, static_cast<const uint8_t *>(src->store->palette) + raw * (r.depth / 8), size_t(r.depth / 8));
    }
    const int g = blend != nullptr ? Quarn::MemImgDrawState.blendGraphTable[PixelAt(blend, tx, ty)] : 0;
    return Pixel(r, d, raw, entry, g, flat);
}

} // namespace QnTest::TriangleReference
