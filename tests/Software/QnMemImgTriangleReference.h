// A plain reference of the triangle's pixel rules, written channel by channel
// from the formula tables: what one covered destination pixel becomes for a
// texel (or the flat colour) in a blend mode, with or without blend weight,
// bright colour, alpha channel and transparent flag, on 16-bit (R5G6B5) and
// 32-bit pixels. The packed add and subtract are written from their
// per-channel results, not from the carry masks. Shared by the triangle's
// tests and the rotated blit's, which draws by the same rules.
#pragma once

#include <cstdint>

namespace QnTest::TriangleReference {

enum Kind { DIRECT, ALPHA, PALETTE, FLAT };

struct Rules {
    int depth = 32;          // 16 or 32
    Kind kind = DIRECT;
    int mode = 0;            // blend mode id
    int param = 255;
    uint32_t bright = 0xFFFFFF;
    bool transparent = false;   // after the store's switch
    uint32_t key = 0;           // transparent colour, or index
    bool graph = false;         // a blend weight g is given
};

inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int Product(int i, int j) { return i * j / 255; }   // the product table, i, j >= 0

inline int Width(int depth, int c) { return depth == 32 ? 8 : (c == 1 ? 6 : 5); }
inline int Shift(int depth, int c) { return depth == 32 ? 8 * c : (c == 0 ? 0 : c == 1 ? 5 : 11); }
inline int Chan(int depth, uint32_t v, int c) { return int(v >> Shift(depth, c)) & ((1 << Width(depth, c)) - 1); }
inline int BrightOf(uint32_t bright, int c) { return int(bright >> (8 * c) & 0xFF); }
inline bool BrightOn(uint32_t bright) { return (bright & 0xFFFFFF) != 0xFFFFFF; }

// The flat colour after the bright colour.
inline uint32_t Modulated(int depth, uint32_t color, uint32_t bright)
{
    uint32_t out = depth == 32 ? color & 0xFF000000u : 0;
    if (depth == 16) color &= 0xFFFF;
    for (int c = 0; c < 3; ++c)
        out |= uint32_t(Product(BrightOf(bright, c), Chan(depth, color, c))) << Shift(depth, c);
    return out;
}

// Saturating-ish add of the packed word, channel by channel.
inline uint32_t AddChannels(int depth, uint32_t d, const int t[3])
{
    const int db = Chan(depth, d, 0), dg = Chan(depth, d, 1), dr = Chan(depth, d, 2);
    if (depth == 32) {
        const int blue = t[0] + db > 255 ? 255 : t[0] + db;
        const bool ob = t[0] + db >= 256;
        const int hg = (t[1] >> 1) + (dg >> 1);
        const bool og = hg >= 128;
        const int green = og ? 255 : 2 * hg + ((ob || (t[1] & 1) || (dg & 1)) ? 1 : 0);
        const int hr = (t[2] >> 1) + (dr >> 1);
        const bool orr = hr >= 128;
        const int red = orr ? 255 : 2 * hr + ((og || (t[2] & 1) || (dr & 1)) ? 1 : 0);
        return uint32_t(orr ? 1 : 0) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    }
    const int blue = t[0] + db > 31 ? 31 : t[0] + db;
    const bool ob = t[0] + db > 31;
    const int hg = (t[1] >> 1) + (dg >> 1);
    const bool og = hg > 31;
    const int green = (og ? 31 : hg) * 2 + ((ob || (t[1] & 1) || (dg & 1)) ? 1 : 0);
    const int hr = (t[2] >> 1) + (dr >> 1);
    const int red = hr > 15 ? 31 : 2 * hr + ((og || (t[2] & 1) || (dr & 1)) ? 1 : 0);
    return uint32_t(red) << 11 | uint32_t(green) << 5 | uint32_t(blue);
}

inline uint32_t SubChannels(int depth, uint32_t d, const int t[3])
{
    const int db = Chan(depth, d, 0), dg = Chan(depth, d, 1), dr = Chan(depth, d, 2);
    if (depth == 32) {
        const int blue = db >= t[0] ? db - t[0] : 0;
        const int fb = db >= t[0] ? 1 : 0;
        const int yg = (dg | 1) - (t[1] & 0xFE) - (1 - fb);
        const int green = yg >= 0 ? yg : 0, fg = yg >= 0 ? 1 : 0;
        const int yr = (dr | 1) - (t[2] & 0xFE) - (1 - fg);
        const int red = yr >= 0 ? yr : 0;
        return uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    }
    const int blue = db >= t[0] ? db - t[0] : 0;
    const int hg = (dg >> 1) - (t[1] >> 1);
    const int green = 2 * (hg > 0 ? hg : 0);
    const int hr = (dr >> 1) - (t[2] >> 1);
    const int red = hr < 0 ? 0 : 2 * hr + ((dg >> 1) >= (t[1] >> 1) ? 1 : 0);
    return uint32_t(red) << 11 | uint32_t(green) << 5 | uint32_t(blue);
}

// The new destination pixel d for the texel: raw is the texel as read (the
// colour word; with an alpha channel the 4-byte word; for a palette source
// the index), entry the palette entry of that index, g the blend weight,
// flat the (unmodulated) flat colour.
inline uint32_t Pixel(const Rules &r, uint32_t d, uint32_t raw, uint32_t entry, int g, uint32_t flat)
{
    int mode = r.mode, p = r.param;
    if (mode == 1 && p == 255) mode = 0;
    const bool known = mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 10 || mode == 11;
    if (!known) return d;
    if ((mode == 1 || mode == 2) && p == 0) return d;
    if (mode == 3 && p == 0 && r.kind != PALETTE) return d;

    const int depth = r.depth;
    const bool flatKind = r.kind == FLAT;
    const bool bright = !flatKind && BrightOn(r.bright);
    const bool graph = !flatKind && r.graph;
    const bool trans = !flatKind && r.transparent;
    uint32_t s;
    int a = 255;
    bool alpha = false;   // the alpha weight takes part
    switch (r.kind) {
    case FLAT: s = Modulated(depth, flat, r.bright); break;
    case PALETTE:
        if (trans && raw == r.key) return d;
        s = entry;
        break;
    case ALPHA:
        a = depth == 32 ? int(raw >> 24) : int(raw >> 16 & 0xFF);
        s = depth == 32 ? raw : raw & 0xFFFF;
        alpha = true;
        if (trans) {
            const bool skips = mode <= 3 || (mode == 10 && depth == 16);
            if (a == 0 && skips) return d;
            if (a == 255) alpha = false;
        }
        break;
    default:
        s = raw;
        if (trans && raw == r.key) return d;
        break;
    }

    // The weight product and its power of two.
    int64_t w = 1;
    int shift = 0;
    if (graph) w *= g, shift += 8;
    if (alpha) w *= a, shift += 8;
    const bool plain = !graph && !alpha;

    if (mode == 0 && plain && !bright) return depth == 32 ? s : s & 0xFFFF;

    int out[3];
    for (int c = 0; c < 3; ++c) {
        const int wd = Width(depth, c), top = (1 << wd) - 1;
        const int sc = Chan(depth, s, c), dc = Chan(depth, d, c), k = BrightOf(r.bright, c);
        if (mode == 2 || mode == 3) {
            int t;
            if (depth == 32) {
                const int x = bright ? Product(k, sc) : sc;
                t = plain ? Product(p, x) : int(FloorDiv(x * w * p, int64_t(1) << (shift + 8)));
            } else {
                int y;
                if (graph) {
                    const int b = bright ? Product(k, sc) : sc;
                    y = int(FloorDiv(b * w, int64_t(1) << shift));
                } else {
                    const int scaled = int(FloorDiv(sc * w, int64_t(1) << shift));
                    y = bright ? Product(k, scaled) : scaled;
                }
                t = Product(p, y);
            }
            out[c] = t;
            continue;
        }
        int x = mode == 10 ? top - sc : sc;
        if (bright) x = Product(k, x);
        int v;
        switch (mode) {
        case 0: v = plain ? x : dc + int(FloorDiv(int64_t(x - dc) * w, int64_t(1) << shift)); break;
        case 4: v = int(FloorDiv(int64_t(x) * dc * w, int64_t(1) << (wd + shift))); break;
        default: {
            const int target = mode == 11 ? int(FloorDiv(x * dc, int64_t(1) << wd)) : x;
            if (plain)
                v = depth == 32 ? dc + int(FloorDiv((target - dc) * p, 256)) : dc + p * (target - dc) / 255;
            else if (mode == 11 && depth == 16 && alpha && !graph && !bright && c == 1)
                v = dc + int(FloorDiv((int64_t(sc * dc / 2) - 32 * dc) * a * p, int64_t(1) << 21));
            else
                v = dc + int(FloorDiv(int64_t(target - dc) * w * p, int64_t(1) << (shift + 8)));
        }
        }
        out[c] = v;
    }
    if (mode == 2) return AddChannels(depth, d, out);
    if (mode == 3) return SubChannels(depth, d, out);
    uint32_t result = depth == 32 ? d & 0xFF000000u : 0;
    for (int c = 0; c < 3; ++c) result |= uint32_t(out[c]) << Shift(depth, c);
    return result;
}

} // namespace QnTest::TriangleReference
