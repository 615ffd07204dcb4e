// What the triangle's and the rotated blit's tests share: raw pixel access
// to memory images, random pictures of every source kind, and the expected
// pixel for a texel read from real images through the channel-by-channel
// reference.
#pragma once

#include "Image/QnMemImg.h"
#include "QnMemImgTriangleReference.h"
#include "QnTestGuardPage.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>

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

// A fixture that keeps the draw state as it found it and releases the
// images it made. The state is set directly, not through the setters,
// which clamp: the drawing must cope with whatever the state holds.
class DrawStateTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Quarn::InitMemImgModule(); }
    void SetUp() override
    {
        saved_ = Quarn::MemImgDrawState;
        SetDraw(0, 255, 0xFFFFFF);
        Clip(0, 0, 10000, 10000);
    }
    void TearDown() override
    {
        Quarn::MemImgDrawState = saved_;
        for (Quarn::MEMIMG &m : images_) Quarn::ReleaseMemImg(&m);
    }
    static void SetDraw(int mode, int param, uint32_t bright)
    {
        Quarn::MemImgDrawState.blendMode = mode;
        Quarn::MemImgDrawState.blendParam = param;
        Quarn::MemImgDrawState.brightColor = bright;
    }
    static void Clip(int x1, int y1, int x2, int y2) { Quarn::MemImgDrawState.clipRect = RECT{x1, y1, x2, y2}; }
    // A new image, every byte zero.
    Quarn::MEMIMG *Image(int type, int width, int height, int palette = 0, int alpha = 0, uint32_t key = 0)
    {
        images_.push_back(Quarn::MEMIMG{});
        Quarn::MEMIMG *m = &images_.back();
        EXPECT_EQ(0, Quarn::SetupMemImg(m, width, height, -1, key, type, palette, alpha, 0, nullptr));
        std::memset(m->store->pixels, 0, size_t(m->store->pitch) * height);
        return m;
    }
    // A view of a rectangle of image.
    Quarn::MEMIMG *View(const Quarn::MEMIMG *image, int x, int y, int width, int height)
    {
        images_.push_back(Quarn::MEMIMG{});
        Quarn::DeriveMemImgRect(&images_.back(), image, x, y, width, height);
        return &images_.back();
    }
    std::deque<Quarn::MEMIMG> images_;   // stable addresses
    Quarn::MemImgDrawStateRecord saved_;
};

// The random calls of the bad-input tests. Each batch draws into a 40 x 40
// view of a canvas whose 8-pixel band must stay as it was; each call gets
// a source of 1 x 1 to 64 x 64 pixels of any kind in guarded memory (some
// of the other depth, some views of a part), sometimes a blend image that
// may be a pixel smaller than the source, a random clip rectangle and draw
// state. The draw picks the rest (corners, angles) from Rnd.
class RandomCalls {
public:
    using Draw = std::function<void(Quarn::MEMIMG *dst, const Quarn::MEMIMG *source, const Quarn::MEMIMG *blend)>;
    explicit RandomCalls(uint64_t seed) : seed_(seed) {}
    uint32_t Rnd(uint32_t n) { return uint32_t(SplitMix(seed_) % n); }
    uint32_t Word() { return uint32_t(SplitMix(seed_)); }

    void Run(int batches, int calls, const Draw &draw)
    {
        using namespace Quarn;
        constexpr int GUARD = 8, SIDE = 40 + 2 * GUARD;
        for (int batch = 0; batch < batches; ++batch) {
            const int type = int(Rnd(2)), bytes = type ? 4 : 2;
            MEMIMG canvas = {}, dst = {};
            ASSERT_EQ(0, SetupMemImg(&canvas, SIDE, SIDE, -1, 0, type, 0, 0, 0, nullptr));
            std::memset(canvas.pixels, 0xA5, size_t(canvas.store->pitch) * SIDE);
            DeriveMemImgRect(&dst, &canvas, GUARD, GUARD, 40, 40);
            for (int i = 0; i < calls; ++i) {
                const int kind = int(Rnd(3)), w = 1 + int(Rnd(64)), h = 1 + int(Rnd(64));
                const int srcType = Rnd(8) == 0 ? 1 - type : type;
                const int texel = kind == 2 ? 1 : kind == 1 || srcType == 1 ? 4 : 2;
                uint8_t *pixels = Rnd(2) ? srcBlock_.AtStart() : srcBlock_.AtEnd() + 64 * 64 * 4 - size_t(w) * h * texel;
                MEMIMG src = {}, view = {}, blend = {};
                ASSERT_EQ(0, SetupMemImg(&src, w, h, w * texel, Rnd(300), srcType, kind == 2, kind == 1, 0, pixels));
                src.store->transparentEnable = int(Rnd(2));
                const MEMIMG *source = &src;
                if (Rnd(3) == 0 && w > 2 && h > 2) {
                    DeriveMemImgRect(&view, &src, int(Rnd(uint32_t(w / 2))), int(Rnd(uint32_t(h / 2))), w / 2, h / 2);
                    source = &view;
                }
                const MEMIMG *blendImage = nullptr;
                const int bw = w + int(Rnd(3)) - 1, bh = h + int(Rnd(3)) - 1;
                if (Rnd(3) == 0 && bw > 0 && bh > 0) {
                    ASSERT_EQ(0, SetupMemImg(&blend, bw, bh, bw, 0, 2, 0, 0, 0, blendBlock_.AtEnd() + 64 * 64 - size_t(bw) * bh));
                    blendImage = &blend;
                }
                MemImgDrawState.clipRect = RECT{LONG(Rnd(120)) - 40, LONG(Rnd(120)) - 40, LONG(Rnd(120)) - 20, LONG(Rnd(120)) - 20};
                if (Rnd(50) == 0) MemImgDrawState.clipRect = RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
                MemImgDrawState.blendMode = int(Rnd(15)) - 1;
                MemImgDrawState.blendParam = int(Rnd(256));
                MemImgDrawState.brightColor = Rnd(2) ? 0xFFFFFF : Word();
                draw(&dst, source, blendImage);
                ReleaseMemImg(&blend);
                ReleaseMemImg(&view);
                ReleaseMemImg(&src);
            }
            for (int y = 0; y < SIDE; ++y)
                for (int x = 0; x < SIDE; ++x) {
                    const bool inside = x >= GUARD && x < SIDE - GUARD && y >= GUARD && y < SIDE - GUARD;
                    if (!inside && PixelAt(&canvas, x, y) != (bytes == 4 ? 0xA5A5A5A5u : 0xA5A5u)) {
                        ADD_FAILURE() << "guard band written at " << x << "," << y << ", batch " << batch;
                        x = y = SIDE;
                    }
                }
            ReleaseMemImg(&dst);
            ReleaseMemImg(&canvas);
        }
    }

private:
    uint64_t seed_;
    GuardedPixels srcBlock_{64 * 64 * 4}, blendBlock_{64 * 64};
};

} // namespace QnTest::TriangleReference
