// The test kit's memory-image blit reference: one pixel at a time, written
// from the blend modes' formula tables (the packed add and subtract from
// their channel-by-channel results), reading the software renderer's draw
// state as the blits do. The blit tests compare the blits with it over
// random fixtures; the blit screenshot test draws the expected picture of
// the real window with it.
#pragma once

#include "Image/QnMemImg.h"
#include "Quarn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace QnTest {
namespace BlitReference {

using namespace Quarn;

inline int Field(uint32_t v, int type, int c)
{
    if (type == 1) return int(v >> (8 * c) & 0xFF);
    const int shift[3] = {0, 5, 11}, mask[3] = {31, 63, 31};
    return int(v >> shift[c]) & mask[c];
}

inline uint32_t Put(uint32_t d, int type, const int c[3])
{
    if (type == 1) return (d & 0xFF000000u) | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
    return uint32_t(c[2]) << 11 | uint32_t(c[1]) << 5 | uint32_t(c[0]);
}

enum RefLoop { UNSCALED, RUNS, SCALED };

// floor(num / 2^k) for a signed num.
inline int64_t FloorShift(int64_t num, int k)
{
    const int64_t den = int64_t(1) << k;
    return num >= 0 ? num / den : -((-num + den - 1) / den);
}

// The saturating addition of modes 2 and 3, channel by channel as its
// packed form works out: blue exact, green and red added by halves with
// the carry of the channel below (and, with lowBits, an odd operand) in
// their lowest bit, byte 3 of a 32-bit pixel the carry out of red.
inline uint32_t ReferenceAdd(uint32_t u, uint32_t d, int type, bool lowBits)
{
    const int top = type == 1 ? 255 : 31, half = (top + 1) / 2, greenHalf = type == 1 ? 128 : 32;
    auto f = [&](uint32_t v, int k) { return Field(v, type, k); };
    const int hB = f(u, 0) + f(d, 0), hG = (f(u, 1) >> 1) + (f(d, 1) >> 1), hR = (f(u, 2) >> 1) + (f(d, 2) >> 1);
    auto odd = [&](int k) { return lowBits && ((f(u, k) | f(d, k)) & 1); };
    int c[3];
    c[0] = hB > top ? top : hB;
    const int greenBase = hG >= greenHalf ? (type == 1 ? 255 : 62) : 2 * hG;
    c[1] = type == 1 && hG >= greenHalf ? 255 : greenBase + (hB > top || odd(1));
    c[2] = hR >= half ? top : 2 * hR + (hG >= greenHalf || odd(2));
    return Put(type == 1 && hR >= half ? 0x01000000u : 0u, type, c);
}

// The floor subtraction, channel by channel: blue exact, green and red by
// halves with a 1 in the lowest bit where the channel below did not floor
// (never in 16-bit green), byte 3 of a 32-bit pixel cleared.
inline uint32_t ReferenceSub(uint32_t u, uint32_t d, int type)
{
    auto f = [&](uint32_t v, int k) { return Field(v, type, k); };
    int c[3];
    bool floored[3];
    floored[0] = f(d, 0) < f(u, 0);
    c[0] = floored[0] ? 0 : f(d, 0) - f(u, 0);
    for (int k = 1; k < 3; ++k) {
        floored[k] = (f(d, k) >> 1) < (f(u, k) >> 1);
        const bool carry = !(type == 0 && k == 1) && !floored[k - 1];
        c[k] = floored[k] ? 0 : 2 * ((f(d, k) >> 1) - (f(u, k) >> 1)) + carry;
    }
    return Put(0, type, c);
}

// Two 16-bit pixels of the fast loops done as one word: the left pixel as
// alone, the right one with its blue by halves and its blue's lowest bit
// carrying the left pixel's red overflow (or borrow).
inline void ReferencePair(bool subtract, uint32_t sL, uint32_t dL, uint32_t sR, uint32_t dR, uint32_t &left, uint32_t &right)
{
    auto f = [](uint32_t v, int k) { return Field(v, 0, k); };
    if (!subtract) {
        left = ReferenceAdd(sL, dL, 0, false);
        const uint32_t alone = ReferenceAdd(sR, dR, 0, false);
        const int hB = (f(sR, 0) >> 1) + (f(dR, 0) >> 1), leftRedOver = (f(sL, 2) >> 1) + (f(dL, 2) >> 1) >= 16;
        const int hG = (f(sR, 1) >> 1) + (f(dR, 1) >> 1);
        const int c[3] = {hB >= 16 ? 31 : 2 * hB + leftRedOver, (hG >= 32 ? 62 : 2 * hG) + (hB >= 16), f(alone, 2)};
        right = Put(0, 0, c);
    } else {
        left = ReferenceSub(sL, dL, 0);
        const uint32_t alone = ReferenceSub(sR, dR, 0);
        const bool leftRedFloored = (f(dL, 2) >> 1) < (f(sL, 2) >> 1);
        const int blue = (f(dR, 0) >> 1) < (f(sR, 0) >> 1) ? 0 : (f(dR, 0) | 1) - (f(sR, 0) & 30) - leftRedFloored;
        const int c[3] = {blue, f(alone, 1), f(alone, 2)};
        right = Put(0, 0, c);
    }
}

// Whether modes 2 and 3 take their fast loops at p = 255: no blend graph,
// bright off, no alpha, the unscaled colour-key and opaque loops (32-bit
// subtraction also the scaled ones).
inline bool FastLoop(int type, bool plain, RefLoop loop)
{
    const MemImgDrawStateRecord &st = MemImgDrawState;
    if (st.blendParam != 255 || !plain) return false;
    if (st.blendMode == 2) return loop == UNSCALED;
    return st.blendMode == 3 && (loop == UNSCALED || (type == 1 && loop == SCALED));
}

// Modes 2, 3, 4, 10 and 11 of one pixel from their formula tables.
inline uint32_t ReferenceMode(uint32_t colour, uint32_t d, int type, int a, int g, bool graph, bool translucent, bool plain,
                       RefLoop loop)
{
    const MemImgDrawStateRecord &st = MemImgDrawState;
    const int mode = st.blendMode, p = st.blendParam;
    const bool bright = (st.brightColor & 0xFFFFFF) != 0xFFFFFF;
    auto B = [&](int k, int64_t x) { return bright ? int(int64_t(st.brightColor >> (8 * k) & 0xFF) * x / 255) : int(x); };
    const int bits[3] = {type == 1 ? 8 : 5, type == 1 ? 8 : 6, type == 1 ? 8 : 5};
    if (mode == 2 || mode == 3) {
        if (FastLoop(type, plain, loop)) {
            if (type == 1 && GetMmxUsableFlag() == 1) {
                uint32_t out = 0;
                for (int k = 0; k < 4; ++k) {
                    const int s = int(colour >> (8 * k) & 0xFF), dv = int(d >> (8 * k) & 0xFF);
                    out |= uint32_t(mode == 2 ? std::min(255, s + dv) : std::max(0, dv - s)) << (8 * k);
                }
                return out;
            }
            return mode == 2 ? ReferenceAdd(colour, d, type, false) : ReferenceSub(colour, d, type);
        }
        int u[3];
        for (int k = 0; k < 3; ++k) {
            const int64_t s = Field(colour, type, k);
            if (type == 1) {
                const int64_t b = B(k, s);
                u[k] = int(!graph && !translucent ? p * b / 255 : !graph ? a * b * p >> 16 : !translucent ? g * b * p >> 16 : a * b * g * p >> 24);
            } else {
                const int64_t v = !graph && !translucent ? B(k, s) : !graph ? B(k, s * a / 256) : !translucent ? g * B(k, s) / 256 : g * B(k, s) * a / 65536;
                u[k] = int(p * v / 255);
            }
        }
        const uint32_t amount = Put(0, type, u);
        return mode == 2 ? ReferenceAdd(amount, d, type, true) : ReferenceSub(amount, d, type);
    }
    int c[3];
    for (int k = 0; k < 3; ++k) {
        const int s = Field(colour, type, k), dv = Field(d, type, k);
        if (mode == 4) {
            c[k] = int(int64_t(B(k, s)) * (graph ? g : 1) * (translucent ? a : 1) * dv >> (bits[k] + 8 * graph + 8 * translucent));
            continue;
        }
        const int t = mode == 10 ? B(k, (1 << bits[k]) - 1 - s) : B(k, s) * dv >> bits[k];
        auto W = [&](int64_t w, int shift) { return dv + int(FloorShift(int64_t(t - dv) * w, shift)); };
        if (translucent) c[k] = graph ? W(int64_t(p) * g * a, 24) : W(int64_t(p) * a, 16);
        else if (graph) c[k] = W(int64_t(p) * g, 16);
        else if (type == 1) c[k] = W(p, 8);
        else c[k] = dv + p * (t - dv) / 255;   // truncated toward zero
        if (mode == 11 && type == 0 && k == 1 && translucent && !graph && !bright)
            c[k] = int(FloorShift((int64_t(dv) << 21) + ((s * dv >> 1) - 32 * dv) * int64_t(p) * a, 21));
    }
    return Put(d, type, c);
}

// Draws source pixel (i, j) into destination pixel (X, Y) by the formula
// tables of the modes, for the loop the blit takes.
inline void ReferencePixel(MEMIMG *dest, const MEMIMG *src, int64_t X, int64_t Y, int i, int j, bool keyed,
                    const MEMIMG *graph, RefLoop loop)
{
    const MemImgDrawStateRecord &st = MemImgDrawState;
    const MEMIMGSTORE &ss = *src->store;
    const int type = ss.colorType;
    if (X < st.clipRect.left || X >= st.clipRect.right || Y < st.clipRect.top || Y >= st.clipRect.bottom || X < 0 ||
        Y < 0 || X >= dest->width || Y >= dest->height)
        return;
    const bool bright = (st.brightColor & 0xFFFFFF) != 0xFFFFFF;
    const int p = st.blendParam;
    const bool blend = st.blendMode == 1 && p != 255;
    const bool alphaSource = ss.alphaFlag && !ss.paletteFlag;
    const int db = type == 1 ? 4 : 2, sb = ss.colorFormat->bytesPerPixel;
    const uint8_t *sp = static_cast<const uint8_t *>(src->pixels) + j * ss.pitch + i * sb;
    uint8_t *dp = static_cast<uint8_t *>(dest->pixels) + Y * dest->store->pitch + X * db;
    uint32_t raw = 0, colour = 0, d = 0;
    std::memcpy(&raw, sp, size_t(sb));
    std::memcpy(&d, dp, size_t(db));
    int a = 255;
    if (ss.paletteFlag)
        std::memcpy(&colour, static_cast<const uint8_t *>(ss.palette) + raw * db, size_t(db));
    else
        colour = type == 0 ? raw & 0xFFFF : raw;
    if (alphaSource) a = type == 1 ? int(raw >> 24) : int(raw >> 16 & 0xFF);
    const int g = graph ? st.blendGraphTable[static_cast<const uint8_t *>(graph->pixels)[j * graph->store->pitch + i]] : 0;
    if (st.blendMode >= 2) {
        // From mode 2 on: the key compared in all its bits; an alpha source
        // takes the translucent formula on every pixel it draws, except a =
        // 255 where the colour key is tested.
        if (alphaSource ? keyed && a == 0 : keyed && raw == ss.transparentColor) return;
        const bool translucent = alphaSource && (!keyed || a != 255);
        const uint32_t out = ReferenceMode(colour, d, type, a, g, graph != nullptr, translucent,
                                           !graph && !bright && !alphaSource, loop);
        std::memcpy(dp, &out, size_t(db));
        return;
    }
    // Mode 1's short forms: the unscaled colour-key and opaque loops without
    // graph, bright or alpha; they compare the key in the pixel's width.
    const bool shortForms = blend && loop == UNSCALED && !graph && !bright && !alphaSource;

    bool translucent = false;
    if (alphaSource) {
        if (keyed && a == 0) return;
        translucent = keyed ? a != 255 : (graph || bright || loop == SCALED || blend);
        if (!blend && !keyed && !translucent) {
            std::memcpy(dp, &colour, size_t(db));   // the unscaled opaque loop copies
            return;
        }
    } else {
        const uint32_t key = shortForms ? ss.transparentColor & (ss.paletteFlag ? 0xFFu : type == 0 ? 0xFFFFu : ~0u)
                                        : ss.transparentColor;
        if (keyed && raw == key) return;
    }
    if (!blend && !translucent && !graph && !bright) {
        std::memcpy(dp, &colour, size_t(db));   // R0
        return;
    }
    int c[3];
    uint32_t keep = d;
    for (int k = 0; k < 3; ++k) {
        int s = Field(colour, type, k);
        const int dv = Field(d, type, k);
        if (bright) s = int(int64_t(st.brightColor >> (8 * k) & 0xFF) * s / 255);
        auto W = [&](int64_t w, int shift) { return dv + int(FloorShift(int64_t(s - dv) * w, shift)); };
        if (!blend) {
            // R1 bright copy, R2 graph, R3 alpha, R4 graph and alpha.
            if (translucent) c[k] = graph ? W(int64_t(g) * a, 16) : W(a, 8);
            else c[k] = graph ? W(g, 8) : s;
        } else if (translucent) {
            c[k] = graph ? W(int64_t(p) * g * a, 24) : W(int64_t(p) * a, 16);
        } else if (graph) {
            c[k] = W(int64_t(p) * g, 16);
        } else if (shortForms && p == 128) {
            c[k] = s / 2 + dv / 2;
            if (type == 1) keep = 0;
        } else if (shortForms && type == 0) {
            c[k] = (s * (p / 4) + dv * (63 - p / 4)) / 63;
        } else if (type == 1) {
            c[k] = W(p, 8);
        } else {
            c[k] = dv + p * (s - dv) / 255;   // truncated toward zero
        }
    }
    const uint32_t out = Put(keep, type, c);
    std::memcpy(dp, &out, size_t(db));
}

inline bool ReferenceRefuses(const MEMIMG *dest, const MEMIMG *src)
{
    const MemImgDrawStateRecord &st = MemImgDrawState;
    if (src->store->colorType != dest->store->colorType || dest->store->paletteFlag || dest->store->alphaFlag)
        return true;
    const int p = st.blendParam;
    switch (st.blendMode) {
    case 0:
    case 4: return false;
    case 1:
    case 2: return p <= 0 || p > 255;
    case 3: return p < 0 || p > 255 || (p == 0 && !src->store->paletteFlag);
    case 10:
    case 11: return p < 0 || p > 255;
    default: return true;
    }
}

inline void ReferenceBlit(MEMIMG *dest, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *graph)
{
    if (ReferenceRefuses(dest, src)) return;
    const MEMIMGSTORE &ss = *src->store;
    const bool keyed = transparent && ss.transparentEnable;
    // A whole store with a fresh run table: the run walk, which agrees with
    // the colour-key loop except in mode 1's forms.
    const RECT &c = MemImgDrawState.clipRect;
    const bool whole = x >= std::max<int64_t>(c.left, 0) && y >= std::max<int64_t>(c.top, 0) &&
                       int64_t(x) + src->width <= std::min<int64_t>(c.right, dest->width) &&
                       int64_t(y) + src->height <= std::min<int64_t>(c.bottom, dest->height);
    const bool runs = keyed && whole && ss.runTableValid && ss.runTable != nullptr && src->pixels == ss.pixels &&
                      src->width == ss.width && src->height == ss.height;
    const MemImgDrawStateRecord &st = MemImgDrawState;
    const bool plain = !graph && (st.brightColor & 0xFFFFFF) == 0xFFFFFF && !(ss.alphaFlag && !ss.paletteFlag);
    if (!runs && ss.colorType == 0 && FastLoop(0, plain, UNSCALED)) {
        // The 16-bit fast loops of modes 2 and 3 take pairs from each row's
        // first drawn pixel.
        const int64_t x1 = std::max<int64_t>({x, c.left, 0}), y1 = std::max<int64_t>({y, c.top, 0});
        const int64_t x2 = std::min<int64_t>({int64_t(x) + src->width, c.right, dest->width});
        const int64_t y2 = std::min<int64_t>({int64_t(y) + src->height, c.bottom, dest->height});
        const int sb = ss.colorFormat->bytesPerPixel;
        auto at = [&](int64_t X, int64_t Y, uint32_t &raw, uint32_t &colour, uint8_t *&dp) {
            raw = 0;
            std::memcpy(&raw, static_cast<const uint8_t *>(src->pixels) + (Y - y) * ss.pitch + (X - x) * sb, size_t(sb));
            colour = raw;
            if (ss.paletteFlag) std::memcpy(&colour, static_cast<const uint8_t *>(ss.palette) + raw * 2, 2);
            dp = static_cast<uint8_t *>(dest->pixels) + Y * dest->store->pitch + X * 2;
            return keyed && raw == ss.transparentColor;
        };
        for (int64_t Y = y1; Y < y2; ++Y)
            for (int64_t X = x1; X < x2; X += 2) {
                uint32_t rawL, sL, rawR, sR;
                uint8_t *dL, *dR;
                const bool keyL = at(X, Y, rawL, sL, dL);
                if (X + 1 == x2 || keyL || at(X + 1, Y, rawR, sR, dR)) {
                    ReferencePixel(dest, src, X, Y, int(X - x), int(Y - y), keyed, graph, UNSCALED);
                    if (X + 1 < x2) ReferencePixel(dest, src, X + 1, Y, int(X + 1 - x), int(Y - y), keyed, graph, UNSCALED);
                    continue;
                }
                uint16_t dl, dr;
                std::memcpy(&dl, dL, 2);
                std::memcpy(&dr, dR, 2);
                uint32_t left, right;
                ReferencePair(st.blendMode == 3, sL, dl, sR, dr, left, right);
                std::memcpy(dL, &left, 2);
                std::memcpy(dR, &right, 2);
            }
        return;
    }
    for (int j = 0; j < src->height; ++j)
        for (int i = 0; i < src->width; ++i)
            ReferencePixel(dest, src, int64_t(x) + i, int64_t(y) + j, i, j, keyed, graph, runs ? RUNS : UNSCALED);
}

// The scaled blit in closed form: destination column i of the normalised
// rectangle, counted from its unclipped left edge, takes source column
// floor(i * 65536 / xstep), counted from the right edge when mirrored.
inline void ReferenceScaled(MEMIMG *dest, const MEMIMG *src, const RECT &rect, int transparent, const MEMIMG *graph)
{
    const int64_t left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
    const int64_t top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
    const bool mirrorX = rect.left > rect.right, mirrorY = rect.top > rect.bottom;
    const int64_t w = right - left, h = bottom - top;
    if (w == 0 || h == 0) return;
    if (w == src->width && h == src->height && !mirrorX && !mirrorY) {
        ReferenceBlit(dest, src, int(left), int(top), transparent, graph);
        return;
    }
    if (ReferenceRefuses(dest, src) || w >= 65536 || h >= 65536) return;
    const uint32_t xstep = uint32_t(w * 65536) / uint32_t(src->width);
    const uint32_t ystep = uint32_t(h * 65536) / uint32_t(src->height);
    const bool keyed = transparent && src->store->transparentEnable;
    const int64_t x1 = std::max<int64_t>(left, 0), x2 = std::min<int64_t>(right, dest->width);
    const int64_t y1 = std::max<int64_t>(top, 0), y2 = std::min<int64_t>(bottom, dest->height);
    for (int64_t Y = y1; Y < y2; ++Y)
        for (int64_t X = x1; X < x2; ++X) {
            const int sc = int((X - left) * 65536 / xstep), sr = int((Y - top) * 65536 / ystep);
            ReferencePixel(dest, src, X, Y, mirrorX ? src->width - 1 - sc : sc, mirrorY ? src->height - 1 - sr : sr,
                           keyed, graph, SCALED);
        }
}

} // namespace BlitReference
} // namespace QnTest
