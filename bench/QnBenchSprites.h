// What the blit workloads share: the 64 x 64 sprite's words, the 10,000 blit
// positions, the 320 x 240 destination picture and the draw-rate timing of
// "Software blits" and "Graph draws" (the pixel conversion borrows the
// sprite's alpha).
#pragma once

#include "QnBench.h"
#include "Quarn/QnImage.h"
#include "Quarn/QnMemImg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace QnBench {

constexpr int kBlitDestW = 320, kBlitDestH = 240, kBlitDraws = 10000;

inline int SpriteAlpha(int x, int y)
{
    const double dx = x - 31.5, dy = y - 31.5;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r <= 26.0) return 255;
    if (r >= 31.0) return 0;
    return int(std::lround((31.0 - r) / 5.0 * 255.0));
}

inline uint32_t Rgb565(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3); }

struct BlitPosition {
    int x64, y64, x96, y96;
};

inline std::vector<BlitPosition> BlitPositions()
{
    std::vector<BlitPosition> list(kBlitDraws);
    SplitMix64 rng(0xB117);
    for (BlitPosition &p : list) {
        p.x64 = int(rng.Below(320 - 64 + 1));
        p.y64 = int(rng.Below(240 - 64 + 1));
        p.x96 = int(rng.Below(320 - 96 + 1));
        p.y96 = int(rng.Below(240 - 96 + 1));
    }
    return list;
}

// The tile-cells workload: 300 cells of 16 x 16 filling the destination
// row by row, each showing a cell of the 256 x 256 sheet drawn from seed
// 0x711E.
struct TileCell {
    int dx, dy, sx, sy;
};

inline std::vector<TileCell> TileCells()
{
    std::vector<TileCell> cells(300);
    SplitMix64 rng(0x711E);
    for (int k = 0; k < 300; ++k) {
        const int c = int(rng.Below(256));
        cells[size_t(k)] = {16 * (k % 20), 16 * (k / 20), 16 * (c % 16), 16 * (c / 16)};
    }
    return cells;
}

// The sprite's straight-alpha words A << 24 | R << 16 | G << 8 | B.
inline std::vector<uint32_t> SpriteWords()
{
    std::vector<uint32_t> words(64 * 64);
    SplitMix64 rng(0x5EED);
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    auto noise = [](uint64_t draw, int byte) { return int((draw >> (8 * byte)) & 15) - 8; };
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint64_t draw = rng.Next();
            const uint32_t r = clamp(64 + 2 * x + noise(draw, 0)), g = clamp(64 + 2 * y + noise(draw, 1));
            const uint32_t b = clamp(192 - x - y / 2 + noise(draw, 2));
            words[size_t(y) * 64 + x] = uint32_t(SpriteAlpha(x, y)) << 24 | r << 16 | g << 8 | b;
        }
    return words;
}

enum SpriteKind { ALPHA32, OPAQUE32, KEY32, ALPHA16, OPAQUE16, KEY16 };

// A 64 x 64 memory image of the kind, loaded whole from a base image in the
// store's own format, so that nothing is converted and the run table is
// built.
inline void MakeSprite(Quarn::MEMIMG *image, SpriteKind kind, const std::vector<uint32_t> &words)
{
    const bool is32 = kind <= KEY32, alpha = kind == ALPHA32 || kind == ALPHA16;
    const bool keyed = kind == KEY32 || kind == KEY16;
    const int type = is32 ? 1 : 0;
    Quarn::BASEIMAGE base{};
    Quarn::CreateBaseImageOfFormat(64, 64, Quarn::GetMemImgColorFormat(type, alpha, 0), &base);
    const int bytes = base.format.bytesPerPixel;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t w = words[size_t(y) * 64 + x], a = w >> 24;
            const uint32_t c565 = Rgb565(w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF);
            uint32_t v;
            switch (kind) {
            case ALPHA32: v = w; break;
            case OPAQUE32: v = w; break;
            case KEY32: v = a < 128 ? 0x00FF00FFu : w & 0xFFFFFF; break;
            case ALPHA16: v = a << 16 | c565; break;
            case OPAQUE16: v = c565; break;
            default: v = a < 128 ? 0xF81Fu : c565; break;
            }
            std::memcpy(static_cast<uint8_t *>(base.pixels) + y * base.pitch + x * bytes, &v, size_t(bytes));
        }
    Quarn::SetupMemImg(image, 64, 64, -1, is32 ? 0x00FF00FFu : 0xF81Fu, type, 0, alpha, 1, nullptr);
    Quarn::CopyBaseImageToMemImg(&base, nullptr, image, 0, 0, 64, 64, 0, 0, keyed);
    Quarn::DiscardBaseImage(&base);
}

// The sprite premultiplied (for pixman's OVER), each channel rounded.
inline std::vector<uint32_t> PremultipliedWords(const std::vector<uint32_t> &words)
{
    std::vector<uint32_t> out(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t w = words[i], a = w >> 24;
        uint32_t p = a << 24;
        for (int c = 0; c < 3; ++c) p |= ((w >> (8 * c) & 0xFF) * a + 127) / 255 << (8 * c);
        out[i] = p;
    }
    return out;
}

// The destination picture every blit case starts from, in the image's own
// colour type (1: X8R8G8B8, else R5G6B5).
inline void FillBlitBackground(Quarn::MEMIMG *dest)
{
    for (int y = 0; y < kBlitDestH; ++y)
        for (int x = 0; x < kBlitDestW; ++x) {
            const uint32_t r = uint32_t(x * 255 / 319), g = uint32_t(y * 255 / 239), b = 0x40;
            uint8_t *p = static_cast<uint8_t *>(dest->pixels) + y * dest->store->pitch;
            if (dest->store->colorType == 1) {
                const uint32_t v = 0xFF000000u | r << 16 | g << 8 | b;
                std::memcpy(p + x * 4, &v, 4);
            } else {
                const uint16_t v = uint16_t(Rgb565(r, g, b));
                std::memcpy(p + x * 2, &v, 2);
            }
        }
}

// Mpix/s of draw(i) for i over the draws: 500 warm-up draws, then passes of
// all draws until 0.2 s have passed; the best pass counts.
inline double BlitRate(double pixelsPerDraw, int draws, const std::function<void(int)> &draw, bool quick)
{
    for (int i = 0; i < (quick ? 10 : 500); ++i) draw(i % draws);
    double best = 1e300, total = 0;
    do {
        const double t0 = Seconds();
        for (int i = 0; i < draws; ++i) draw(i);
        const double t = Seconds() - t0;
        best = std::min(best, t);
        total += t;
    } while (!quick && total < 0.2);
    return pixelsPerDraw * draws / best / 1e6;
}

// Mpix/s of engine and reference draws in alternating rounds (TimePairs),
// each round one pass over all draws, after BlitRate's warm-up of both: for
// the figures whose ratio a loaded machine would otherwise hide.
inline PairedFigures PairedBlitRate(double pixelsPerDraw, int draws, const std::function<void(int)> &engine,
                                    const std::function<void(int)> &reference, bool quick)
{
    for (int i = 0; i < (quick ? 10 : 500); ++i) {
        engine(i % draws);
        reference(i % draws);
    }
    auto pass = [draws](const std::function<void(int)> &draw) {
        return [&draw, draws] {
            for (int i = 0; i < draws; ++i) draw(i);
        };
    };
    return TimePairs(quick ? 2 : 21, pixelsPerDraw * draws / 1e6, pass(engine), pass(reference));
}

} // namespace QnBench
