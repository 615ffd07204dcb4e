// Software triangles and rotated blits: the "tri-fill" and "rotate-blit"
// workloads of the benchmark description on both destination depths,
// against pixman's triangles and transformed composites of the same pixels,
// engine and reference alternating in one process.

#include "QnBench.h"
#include "QnBenchSprites.h"
#include "Quarn.h"
#include "Quarn/QnMemImgTriangle.h"

#ifdef QN_BENCH_PIXMAN
#include <pixman.h>
#endif

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Quarn::MEMIMG;
using QnBench::MakeSprite;
using QnBench::SpriteKind;
// The destination size is 320 x 240, taken from the shared blit constants.
constexpr int kW = QnBench::kBlitDestW, kH = QnBench::kBlitDestH;

struct Triangle {
    // Each vertex has x, y in the destination and u, v as a texel of the 64 x 64 sprite.
    Quarn::MemImgTriVertex v[3];
};

// 2,000 large triangles, then 2,000 small ones from the same stream.
void Triangles(std::vector<Triangle> *large, std::vector<Triangle> *small)
{
    // The large set is drawn first and the small set continues the same stream, so both sets
    // depend on this order as well as on the seed.
    QnBench::SplitMix64 rng(0x7A1);
    large->resize(2000);
    small->resize(2000);
    for (Triangle &t : *large)
        for (auto &c : t.v) {
            // x ranges over −16..335 and y over −16..255, so large triangles can run 16 pixels
            // past every edge; u and v range over 0..63.
            c.x = int(rng.Below(352)) - 16;
            c.y = int(rng.Below(272)) - 16;
            c.u = int(rng.Below(64));
            c.v = int(rng.Below(64));
        }
    for (Triangle &t : *small) {
        // bx is 0..303 and by is 0..223; adding 0..15 keeps every small triangle inside a 16 x 16
        // box within the destination, up to (318, 238).
        const int bx = int(rng.Below(304)), by = int(rng.Below(224));
        for (auto &c : t.v) {
            c.x = bx + int(rng.Below(16));
            c.y = by + int(rng.Below(16));
            c.u = int(rng.Below(64));
            c.v = int(rng.Below(64));
        }
    }
}

// Holds the engine's two destinations and six sprites, plus the plain arrays that pixman's images
// wrap. The in-class initialisers run before the constructor body, so words is filled before the
// sprites are made from it.
struct Destinations {
    MEMIMG dest32{}, dest16{};
    std::vector<uint32_t> words = QnBench::SpriteWords();
    MEMIMG sprites[6]{};
    std::vector<uint32_t> premultiplied = std::vector<uint32_t>(64 * 64), opaque = std::vector<uint32_t>(64 * 64);
    std::vector<uint16_t> opaque16 = std::vector<uint16_t>(64 * 64);
    std::vector<uint32_t> pix32 = std::vector<uint32_t>(kW * kH);
    std::vector<uint16_t> pix16 = std::vector<uint16_t>(kW * kH);
    Destinations()
    {
        // Sprite k is made of SpriteKind(k), so the array is indexed by the enum values.
        for (int k = 0; k < 6; ++k) MakeSprite(&sprites[k], SpriteKind(k), words);
        Quarn::CreateMemImg(&dest32, kW, kH, 1);
        Quarn::CreateMemImg(&dest16, kW, kH, 0);
        premultiplied = QnBench::PremultipliedWords(words);
        for (size_t i = 0; i < words.size(); ++i) {
            const uint32_t w = words[i];
            // opaque forces alpha to 0xFF, and opaque16 drops alpha to R5G6B5, matching the opaque
            // twins' formats.
            opaque[i] = w | 0xFF000000u;
            opaque16[i] = uint16_t(QnBench::Rgb565(w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF));
        }
        const RECT all = {0, 0, kW, kH};
        // The draw area and brightness are global draw state of the engine. They are set once here
        // to the whole destination and full white.
        Quarn::SetMemImgDrawArea(&all);
        Quarn::SetMemImgDrawBright(0xFFFFFF);
    }
    ~Destinations()
    {
        for (MEMIMG &m : sprites) Quarn::ReleaseMemImg(&m);
        Quarn::ReleaseMemImg(&dest32);
        Quarn::ReleaseMemImg(&dest16);
    }
    // Resets both engine destinations to the background, then copies them row by row into pix32
    // and pix16 at a pitch of kW, so pixman's destinations start from the same pixels. The
    // engine's own pitch may differ.
    void Refill()
    {
        QnBench::FillBlitBackground(&dest32);
        QnBench::FillBlitBackground(&dest16);
        for (int y = 0; y < kH; ++y) {
            std::memcpy(&pix32[size_t(y) * kW], static_cast<uint8_t *>(dest32.pixels) + y * dest32.store->pitch, kW * 4);
            std::memcpy(&pix16[size_t(y) * kW], static_cast<uint8_t *>(dest16.pixels) + y * dest16.store->pitch, kW * 2);
        }
    }
};

#ifdef QN_BENCH_PIXMAN
// Owns one pixman image reference and drops it on destruction. Copying is deleted so the reference
// is dropped only once.
struct PixmanImage {
    pixman_image_t *image;
    PixmanImage(pixman_format_code_t format, int w, int h, void *bits, int pitch)
        : image(pixman_image_create_bits(format, w, h, static_cast<uint32_t *>(bits), pitch))
    {
    }
    explicit PixmanImage(pixman_image_t *made) : image(made) {}
    ~PixmanImage() { pixman_image_unref(image); }
    PixmanImage(const PixmanImage &) = delete;
    PixmanImage &operator=(const PixmanImage &) = delete;
};

// The affine map from destination (x, y) to source (u, v) of a triangle;
// the identity for a degenerate one.
pixman_transform_t TriangleTransform(const Triangle &t)
{
    // Solves u = a·x + b·y + c and v = d·x + e·y + f from the three vertices by Cramer's rule. For
    // example, (0,0), (10,0), (0,10) with (u,v) of (0,0), (10,0), (0,10) give det 100, a = e = 1
    // and b = d = 0, which is the identity.
    pixman_transform_t m;
    pixman_transform_init_identity(&m);
    const double x0 = t.v[0].x, y0 = t.v[0].y, x1 = t.v[1].x - x0, y1 = t.v[1].y - y0, x2 = t.v[2].x - x0,
                 y2 = t.v[2].y - y0;
    // det is twice the signed area; it is zero when the vertices are collinear, and then the
    // identity returned above stands.
    const double det = x1 * y2 - x2 * y1;
    if (det == 0) return m;
    const double u1 = t.v[1].u - t.v[0].u, u2 = t.v[2].u - t.v[0].u, v1 = t.v[1].v - t.v[0].v, v2 = t.v[2].v - t.v[0].v;
    const double a = (u1 * y2 - u2 * y1) / det, b = (u2 * x1 - u1 * x2) / det;
    const double d = (v1 * y2 - v2 * y1) / det, e = (v2 * x1 - v1 * x2) / det;
    m.matrix[0][0] = pixman_double_to_fixed(a);
    m.matrix[0][1] = pixman_double_to_fixed(b);
    // The constant terms make vertex 0 map exactly to its own (u, v).
    m.matrix[0][2] = pixman_double_to_fixed(t.v[0].u - a * x0 - b * y0);
    m.matrix[1][0] = pixman_double_to_fixed(d);
    m.matrix[1][1] = pixman_double_to_fixed(e);
    m.matrix[1][2] = pixman_double_to_fixed(t.v[0].v - d * x0 - e * y0);
    return m;
}

// pixman's images of the same sprites and destinations, sampled nearest.
struct Twins {
    PixmanImage opaque32, opaque16, premul, d32, d16;
    explicit Twins(Destinations &f)
        : opaque32(PIXMAN_x8r8g8b8, 64, 64, f.opaque.data(), 64 * 4),
          opaque16(PIXMAN_r5g6b5, 64, 64, f.opaque16.data(), 64 * 2),
          premul(PIXMAN_a8r8g8b8, 64, 64, f.premultiplied.data(), 64 * 4),
          d32(PIXMAN_x8r8g8b8, kW, kH, f.pix32.data(), kW * 4), d16(PIXMAN_r5g6b5, kW, kH, f.pix16.data(), kW * 2)
    {
        // Only the three sources are set to nearest filtering; the destinations are only written.
        for (pixman_image_t *s : {opaque32.image, opaque16.image, premul.image})
            pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
};

pixman_triangle_t PixmanTriangle(const Triangle &t)
{
    pixman_triangle_t p;
    // Integer vertices become 16.16 fixed point, so pixman rasterises the same corners.
    p.p1 = {pixman_int_to_fixed(t.v[0].x), pixman_int_to_fixed(t.v[0].y)};
    p.p2 = {pixman_int_to_fixed(t.v[1].x), pixman_int_to_fixed(t.v[1].y)};
    p.p3 = {pixman_int_to_fixed(t.v[2].x), pixman_int_to_fixed(t.v[2].y)};
    return p;
}
#endif

void RunTriangles(const QnBench::Options &options)
{
    Destinations f;
    std::vector<Triangle> large, small;
    Triangles(&large, &small);
#ifdef QN_BENCH_PIXMAN
    std::vector<pixman_transform_t> transforms, smallTransforms;
    std::vector<pixman_triangle_t> tris, smallTris;
    // Transforms and pixman triangles are built before any timing.
    for (const Triangle &t : large) transforms.push_back(TriangleTransform(t)), tris.push_back(PixmanTriangle(t));
    for (const Triangle &t : small)
        smallTransforms.push_back(TriangleTransform(t)), smallTris.push_back(PixmanTriangle(t));
    const Twins twins(f);
    // pixman channels are 16-bit, and × 257 maps 0..255 onto 0..65535. halfColour is premultiplied
    // at alpha 128, so its colour channels are halved.
    const pixman_color_t flatColour = {200 * 257, 120 * 257, 40 * 257, 0xFFFF};
    const pixman_color_t halfColour = {200 * 257 / 2, 120 * 257 / 2, 40 * 257 / 2, 128 * 257};
    PixmanImage solid(pixman_image_create_solid_fill(&flatColour)), half(pixman_image_create_solid_fill(&halfColour));
#endif
    for (int depth : {32, 16}) {
        const bool is32 = depth == 32;
        MEMIMG *dest = is32 ? &f.dest32 : &f.dest16;
        MEMIMG *opaqueSprite = &f.sprites[is32 ? QnBench::OPAQUE32 : QnBench::OPAQUE16];
        MEMIMG *alphaSprite = &f.sprites[is32 ? QnBench::ALPHA32 : QnBench::ALPHA16];
        // The same RGB (200, 120, 40) as flatColour: 0xC8, 0x78, 0x28 in 32-bit, and packed for
        // 16-bit.
        const uint32_t flat = is32 ? 0x00C87828u : QnBench::Rgb565(200, 120, 40);
        struct Case {
            const char *name;
            MEMIMG *sprite;   // null: flat
            int transparent, mode, param;
            bool small;
#ifdef QN_BENCH_PIXMAN
            pixman_op_t op;
            pixman_image_t *twin;
#endif
        };
#ifdef QN_BENCH_PIXMAN
// QN_TWIN adds the pixman fields only in builds with pixman, so one table serves both builds.
#define QN_TWIN(op, image) , op, image
#else
#define QN_TWIN(op, image)
#endif
        const Case cases[] = {
            {"mode 0 opaque", opaqueSprite, 0, 0, 255, false QN_TWIN(PIXMAN_OP_SRC, is32 ? twins.opaque32.image : twins.opaque16.image)},
            {"mode 0 alpha", alphaSprite, 1, 0, 255, false QN_TWIN(PIXMAN_OP_OVER, twins.premul.image)},
            {"mode 2 opaque", opaqueSprite, 0, 2, 255, false QN_TWIN(PIXMAN_OP_ADD, is32 ? twins.opaque32.image : twins.opaque16.image)},
            {"small mode 0 opaque", opaqueSprite, 0, 0, 255, true QN_TWIN(PIXMAN_OP_SRC, is32 ? twins.opaque32.image : twins.opaque16.image)},
            {"flat mode 0", nullptr, 0, 0, 255, false QN_TWIN(PIXMAN_OP_SRC, solid.image)},
            {"flat mode 1 p 128", nullptr, 0, 1, 128, false QN_TWIN(PIXMAN_OP_OVER, half.image)},
        };
#undef QN_TWIN
        for (const Case &c : cases) {
            // Each case starts from a fresh background on both the engine and the pixman side.
            f.Refill();
            // The blend mode is global state, so it is restored to 0, 255 after all cases.
            Quarn::SetMemImgDrawBlendMode(c.mode, c.param);
            const std::vector<Triangle> &set = c.small ? small : large;
            const auto engine = [&](int i) {
                // flat is passed on every call; the engine's cases rely on it when sprite is null.
                Quarn::MemImageTriangle(dest, c.sprite, set[size_t(i)].v, c.transparent, nullptr, flat);
            };
            const std::string name = "Software triangles " + std::to_string(depth) + "-bit " + c.name;
#ifdef QN_BENCH_PIXMAN
            pixman_image_t *pd = is32 ? twins.d32.image : twins.d16.image;
            const std::vector<pixman_transform_t> &ts = c.small ? smallTransforms : transforms;
            const std::vector<pixman_triangle_t> &ps = c.small ? smallTris : tris;
            // With 1 pixel per draw the figure counts millions of triangles per second over 2,000
            // draws per pass.
            const QnBench::PairedFigures figures = QnBench::PairedBlitRate(1, 2000, engine, [&](int i) {
                // Solid-fill sources take no transform; only sprite twins follow the triangle's
                // map.
                if (c.sprite != nullptr) pixman_image_set_transform(c.twin, &ts[size_t(i)]);
                // One triangle per call, rasterised with an a1 mask, that is, without
                // antialiasing.
                pixman_composite_triangles(c.op, c.twin, pd, PIXMAN_a1, 0, 0, 0, 0, 1, &ps[size_t(i)]);
            }, options.quick);
            QnBench::PrintPaired(name, figures, "pixman 0.42.2 triangles", "Mtri/s");
#else
            QnBench::PrintFigure(name, QnBench::BlitRate(1, 2000, engine, options.quick), "Mtri/s");
#endif
        }
    }
    Quarn::SetMemImgDrawBlendMode(0, 255);
}

void RunRotated(const QnBench::Options &options)
{
    Destinations f;
    struct Draw {
        int cx, cy;
        float angle;
    };
    // The angles step by 0.1 through i % 63, covering 0 to 6.2 radians.
    std::vector<Draw> draws(1000);
    QnBench::SplitMix64 rng(0x40A7);
    for (size_t i = 0; i < draws.size(); ++i) {
        draws[i].cx = int(rng.Below(320));
        draws[i].cy = int(rng.Below(240));
        draws[i].angle = float(int(i % 63)) * 0.1f;
    }
#ifdef QN_BENCH_PIXMAN
    // The inverse of the rotation and scale about the sprite's centre placed
    // at the draw's centre, and the destination box of the turned sprite.
    std::vector<pixman_transform_t> transforms(draws.size());
    std::vector<RECT> boxes(draws.size());
    for (size_t i = 0; i < draws.size(); ++i) {
        // k = 1.5 is the scale. The matrix maps destination to source: a rotation by −a scaled by
        // 1/k. The offset sends (cx, cy) to the sprite centre (32, 32); at (cx, cy) the u row
        // gives (c·cx + s·cy)/k + 32 − (c·cx + s·cy)/k = 32.
        const double a = draws[i].angle, c = std::cos(a), s = std::sin(a), k = 1.5;
        const double cx = draws[i].cx, cy = draws[i].cy;
        pixman_transform_t &m = transforms[i];
        pixman_transform_init_identity(&m);
        m.matrix[0][0] = pixman_double_to_fixed(c / k);
        m.matrix[0][1] = pixman_double_to_fixed(s / k);
        m.matrix[0][2] = pixman_double_to_fixed(32 - (c * cx + s * cy) / k);
        m.matrix[1][0] = pixman_double_to_fixed(-s / k);
        m.matrix[1][1] = pixman_double_to_fixed(c / k);
        m.matrix[1][2] = pixman_double_to_fixed(32 - (-s * cx + c * cy) / k);
        // 48 is half of 64 × 1.5. At angle 0 half is 48, giving a 96 x 96 box; the box is then
        // clamped to the destination.
        const double half = 48.0 * (std::fabs(c) + std::fabs(s));
        boxes[i] = {LONG(std::max(0.0, std::floor(cx - half))), LONG(std::max(0.0, std::floor(cy - half))),
                    LONG(std::min(double(kW), std::ceil(cx + half))), LONG(std::min(double(kH), std::ceil(cy + half)))};
    }
    const Twins twins(f);
    const pixman_color_t maskColour = {0, 0, 0, 128 * 257};
    PixmanImage mask(pixman_image_create_solid_fill(&maskColour));
#endif
    for (int depth : {32, 16})
        for (int mode : {0, 1})
            for (const char *kind : {"opaque", "keyed", "alpha"}) {
                const bool is32 = depth == 32;
                // The first letter picks k: 0 for opaque, 1 for keyed, 2 for alpha. k != 0 also
                // turns transparency on below.
                const int k = kind[0] == 'o' ? 0 : kind[0] == 'k' ? 1 : 2;
                const SpriteKind sprites32[3] = {QnBench::OPAQUE32, QnBench::KEY32, QnBench::ALPHA32};
                const SpriteKind sprites16[3] = {QnBench::OPAQUE16, QnBench::KEY16, QnBench::ALPHA16};
                MEMIMG *sprite = &f.sprites[is32 ? sprites32[k] : sprites16[k]];
                MEMIMG *dest = is32 ? &f.dest32 : &f.dest16;
                f.Refill();
                // Mode 1 runs with parameter 128, which the pixman side matches with a mask of
                // alpha 128.
                Quarn::SetMemImgDrawBlendMode(mode, mode == 0 ? 255 : 128);
                const auto engine = [&](int i) {
                    const Draw &d = draws[size_t(i)];
                    Quarn::MemImageBlitRotated(dest, sprite, d.cx, d.cy, d.angle, 1.5f, 1.5f, k != 0, 0, nullptr);
                };
                const std::string name = "Software rotated blits " + std::to_string(depth) + "-bit " + kind + " mode " +
                                         std::to_string(mode);
#ifdef QN_BENCH_PIXMAN
                // Keyed and alpha both use the premultiplied twin, so keyed pixels are composited
                // with the sprite's alpha.
                pixman_image_t *twin = k == 0 ? (is32 ? twins.opaque32.image : twins.opaque16.image) : twins.premul.image;
                pixman_image_t *pd = is32 ? twins.d32.image : twins.d16.image;
                // SRC is used only for opaque in mode 0; every other case uses OVER.
                const pixman_op_t op = k == 0 && mode == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
                // 9,216 = 96 × 96 is the area of the scaled, unturned sprite, counted as the
                // pixels of each draw.
                const QnBench::PairedFigures figures = QnBench::PairedBlitRate(9216, 1000, engine, [&](int i) {
                    const RECT &b = boxes[size_t(i)];
                    pixman_image_set_transform(twin, &transforms[size_t(i)]);
                    pixman_image_composite32(op, twin, mode == 1 ? mask.image : nullptr, pd, b.left, b.top, 0, 0,
                                             b.left, b.top, b.right - b.left, b.bottom - b.top);
                }, options.quick);
                QnBench::PrintPaired(name, figures, "pixman 0.42.2 nearest", "Mpix/s");
#else
                QnBench::PrintFigure(name, QnBench::BlitRate(9216, 1000, engine, options.quick), "Mpix/s");
#endif
            }
    // The blend mode is restored to its plain setting after all cases.
    Quarn::SetMemImgDrawBlendMode(0, 255);
}

// The workloads are registered under these names.
QnBench::Register triangles("tri-fill", RunTriangles);
QnBench::Register rotated("rotate-blit", RunRotated);

} // namespace
