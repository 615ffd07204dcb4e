// Software blits: the scaled and mirrored memory-image blit and the blend
// modes on the sprites, positions and destinations of the
// workload description, against pixman's composite of the same pixels (or
// memcpy of the same rows where pixman has no counterpart), engine and
// reference alternating in one process.

#include "QnBench.h"
#include "QnBenchSprites.h"
#include "Image/QnMemImg.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"
#include "Software/QnMemImgDrawForms.h"
#include "Quarn.h"

#ifdef QN_BENCH_PIXMAN
#include <pixman.h>
#endif

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Quarn::MEMIMG;

constexpr int kDestW = QnBench::kBlitDestW, kDestH = QnBench::kBlitDestH, kDraws = QnBench::kBlitDraws;
using Position = QnBench::BlitPosition;
using QnBench::Rgb565;
using QnBench::SpriteWords;

using QnBench::SpriteKind;
using QnBench::MakeSprite;
using enum QnBench::SpriteKind;

// The MMX flag as start-up sets it: 1 where the processor has MMX.
int StartupMmxFlag()
{
    uint32_t cpuid[4] = {};
    return Quarn::ReadCpuid(1, cpuid) != 0 && ((cpuid[3] >> 23) & 1) != 0 ? 1 : 0;
}

#ifdef QN_BENCH_PIXMAN
struct PixmanImage {
    pixman_image_t *image = nullptr;
    PixmanImage(pixman_format_code_t format, int w, int h, void *bits, int pitch)
        : image(pixman_image_create_bits(format, w, h, static_cast<uint32_t *>(bits), pitch))
    {
    }
    ~PixmanImage() { pixman_image_unref(image); }
    PixmanImage(const PixmanImage &) = delete;
    PixmanImage &operator=(const PixmanImage &) = delete;
};

// Nearest sampling through a transform mapping destination to source.
void SetNearestTransform(pixman_image_t *image, double sx, double sy, bool mirror, int width)
{
    pixman_transform_t t;
    if (mirror) {
        pixman_transform_init_identity(&t);
        t.matrix[0][0] = pixman_int_to_fixed(-1);
        t.matrix[0][2] = pixman_int_to_fixed(width);
    } else {
        pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    }
    pixman_image_set_transform(image, &t);
    pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
}
#endif

struct Fixture {
    std::vector<Position> positions = QnBench::BlitPositions();
    std::vector<uint32_t> words = SpriteWords();
    MEMIMG sprites[6]{};
    MEMIMG dest32{}, dest16{};
    // pixman twins: premultiplied sprite, x8r8g8b8 sprite, destinations.
    std::vector<uint32_t> premultiplied = std::vector<uint32_t>(64 * 64);
    std::vector<uint32_t> opaque = std::vector<uint32_t>(64 * 64);
    std::vector<uint32_t> pixDest32 = std::vector<uint32_t>(kDestW * kDestH);
    std::vector<uint16_t> pixDest16 = std::vector<uint16_t>(kDestW * kDestH);

    Fixture()
    {
        for (int k = 0; k < 6; ++k) MakeSprite(&sprites[k], SpriteKind(k), words);
        Quarn::CreateMemImg(&dest32, kDestW, kDestH, 1);
        Quarn::CreateMemImg(&dest16, kDestW, kDestH, 0);
        premultiplied = QnBench::PremultipliedWords(words);
        opaque = words;
        const RECT all = {0, 0, kDestW, kDestH};
        Quarn::SetMemImgDrawArea(&all);
        Quarn::SetMemImgDrawBright(0xFFFFFF);
        Quarn::WindowState.mmxUsable = StartupMmxFlag();
    }
    ~Fixture()
    {
        for (MEMIMG &m : sprites) Quarn::ReleaseMemImg(&m);
        Quarn::ReleaseMemImg(&dest32);
        Quarn::ReleaseMemImg(&dest16);
    }
    void Refill()
    {
        QnBench::FillBlitBackground(&dest32);
        QnBench::FillBlitBackground(&dest16);
        for (int y = 0; y < kDestH; ++y)
            for (int x = 0; x < kDestW; ++x) {
                std::memcpy(&pixDest32[size_t(y) * kDestW + x], static_cast<uint8_t *>(dest32.pixels) + y * dest32.store->pitch + x * 4, 4);
                std::memcpy(&pixDest16[size_t(y) * kDestW + x], static_cast<uint8_t *>(dest16.pixels) + y * dest16.store->pitch + x * 2, 2);
            }
    }
};

void PrintPair(const std::string &name, double engine, const std::string &referenceName, double reference)
{
    QnBench::PrintCompared("Software blits " + name, engine, referenceName, reference, "Mpix/s");
}

// memcpy of the rows a draw of w x h covers at (x, y), from a sprite of the
// given bytes per pixel into a destination of destBytes per pixel.
void CopyRows(uint8_t *dest, int destPitch, const uint8_t *src, int srcPitch, int x, int y, int w, int h, int bytes)
{
    for (int r = 0; r < h; ++r) std::memcpy(dest + (y + r) * destPitch + x * bytes, src + r * srcPitch, size_t(w) * bytes);
}

void RunScaled(const QnBench::Options &options)
{
    Fixture f;
    const bool quick = options.quick;
    Quarn::SetMemImgDrawBlendMode(0, 255);
    const std::vector<Position> &pos = f.positions;

#ifdef QN_BENCH_PIXMAN
    PixmanImage pixOpaque(PIXMAN_x8r8g8b8, 64, 64, f.opaque.data(), 64 * 4);
    PixmanImage pixPremul(PIXMAN_a8r8g8b8, 64, 64, f.premultiplied.data(), 64 * 4);
    PixmanImage pixPremulMirror(PIXMAN_a8r8g8b8, 64, 64, f.premultiplied.data(), 64 * 4);
    PixmanImage pixD32(PIXMAN_a8r8g8b8, kDestW, kDestH, f.pixDest32.data(), kDestW * 4);
    SetNearestTransform(pixOpaque.image, 64.0 / 96.0, 64.0 / 96.0, false, 64);
    SetNearestTransform(pixPremul.image, 64.0 / 96.0, 64.0 / 96.0, false, 64);
    SetNearestTransform(pixPremulMirror.image, 1, 1, true, 64);
#endif
    struct Case {
        const char *name;
        MEMIMG *sprite;
        int transparent;
        bool up;   // 64 -> 96, else mirrored at its own size
#ifdef QN_BENCH_PIXMAN
        pixman_op_t op;
        pixman_image_t *twin;
#endif
    };
    const Case cases[] = {
#ifdef QN_BENCH_PIXMAN
        {"opaque32 64 to 96", &f.sprites[OPAQUE32], 0, true, PIXMAN_OP_SRC, pixOpaque.image},
        {"alpha32 64 to 96", &f.sprites[ALPHA32], 1, true, PIXMAN_OP_OVER, pixPremul.image},
        {"alpha32 mirrored", &f.sprites[ALPHA32], 1, false, PIXMAN_OP_OVER, pixPremulMirror.image},
#else
        {"opaque32 64 to 96", &f.sprites[OPAQUE32], 0, true},
        {"alpha32 64 to 96", &f.sprites[ALPHA32], 1, true},
        {"alpha32 mirrored", &f.sprites[ALPHA32], 1, false},
#endif
    };
    for (const Case &c : cases) {
        f.Refill();
        const double pixels = c.up ? 96.0 * 96.0 : 64.0 * 64.0;
        const auto engine = [&](int i) {
            if (c.up)
                Quarn::MemImageBlitRect(&f.dest32, c.sprite, pos[i].x96, pos[i].y96, pos[i].x96 + 96, pos[i].y96 + 96,
                                        c.transparent, nullptr);
            else
                Quarn::MemImageBlitFlipped(&f.dest32, c.sprite, 1, 0, pos[i].x64, pos[i].y64, c.transparent, nullptr);
        };
#ifdef QN_BENCH_PIXMAN
        // Engine and pixman in alternating rounds, the ratio the median of
        // the rounds' ratios.
        const QnBench::PairedFigures figures = QnBench::PairedBlitRate(pixels, kDraws, engine, [&](int i) {
            const int x = c.up ? pos[i].x96 : pos[i].x64, y = c.up ? pos[i].y96 : pos[i].y64, n = c.up ? 96 : 64;
            pixman_image_composite32(c.op, c.twin, nullptr, pixD32.image, 0, 0, 0, 0, x, y, n, n);
        }, quick);
        QnBench::PrintPaired(std::string("Software blits ") + c.name, figures, "pixman 0.42.2 nearest", "Mpix/s");
#else
        QnBench::PrintFigure(std::string("Software blits ") + c.name, QnBench::BlitRate(pixels, kDraws, engine, quick),
                             "Mpix/s");
#endif
    }

    // The game's turned sprites: 16-bit keyed and alpha, mirrored at their
    // own size, against memcpy of the same rows in alternating rounds.
    for (SpriteKind kind : {KEY16, ALPHA16}) {
        f.Refill();
        MEMIMG *sprite = &f.sprites[kind];
        uint8_t *dest = reinterpret_cast<uint8_t *>(f.pixDest16.data());
        const QnBench::PairedFigures figures = QnBench::PairedBlitRate(4096, kDraws, [&](int i) {
            Quarn::MemImageBlitFlipped(&f.dest16, sprite, 1, 0, pos[i].x64, pos[i].y64, 1, nullptr);
        }, [&](int i) {
            CopyRows(dest, kDestW * 2, static_cast<const uint8_t *>(sprite->pixels), sprite->store->pitch, pos[i].x64,
                     pos[i].y64, 64, 64, 2);
        }, quick);
        QnBench::PrintPaired(kind == KEY16 ? "Software blits key16 mirrored" : "Software blits alpha16 mirrored", figures,
                             "memcpy of the rows", "Mpix/s");
    }

    // The image-like data: 1024 x 1024 shrunk to 320 x 240, and its 160 x 120
    // corner doubled.
    const std::vector<unsigned char> data = QnBench::ImageLikeData();
    MEMIMG image{}, corner{};
    Quarn::CreateMemImg(&image, 1024, 1024, 1);
    std::vector<uint32_t> words(1024 * 1024);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            const unsigned char *p = &data[(size_t(y) * 1024 + x) * 4];
            const uint32_t v = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            words[size_t(y) * 1024 + x] = v;
            std::memcpy(static_cast<uint8_t *>(image.pixels) + y * image.store->pitch + x * 4, &v, 4);
        }
    Quarn::DeriveMemImgRect(&corner, &image, 0, 0, 160, 120);
#ifdef QN_BENCH_PIXMAN
    PixmanImage pixImage(PIXMAN_x8r8g8b8, 1024, 1024, words.data(), 1024 * 4);
    PixmanImage pixCorner(PIXMAN_x8r8g8b8, 160, 120, words.data(), 1024 * 4);
    PixmanImage pixD(PIXMAN_x8r8g8b8, kDestW, kDestH, f.pixDest32.data(), kDestW * 4);
    SetNearestTransform(pixImage.image, 1024.0 / 320.0, 1024.0 / 240.0, false, 0);
    SetNearestTransform(pixCorner.image, 0.5, 0.5, false, 0);
#endif
    for (int up = 0; up < 2; ++up) {
        MEMIMG *src = up ? &corner : &image;
        const auto engine = [&](int) { Quarn::MemImageBlitRect(&f.dest32, src, 0, 0, kDestW, kDestH, 0, nullptr); };
        const std::string name = std::string("Software blits ") + (up ? "image 160x120 doubled" : "image 1024 to 320x240");
#ifdef QN_BENCH_PIXMAN
        pixman_image_t *twin = up ? pixCorner.image : pixImage.image;
        const QnBench::PairedFigures figures = QnBench::PairedBlitRate(76800, 100, engine, [&](int) {
            pixman_image_composite32(PIXMAN_OP_SRC, twin, nullptr, pixD.image, 0, 0, 0, 0, 0, 0, kDestW, kDestH);
        }, quick);
        QnBench::PrintPaired(name, figures, "pixman 0.42.2 SRC nearest", "Mpix/s");
#else
        QnBench::PrintFigure(name, QnBench::BlitRate(76800, 100, engine, quick), "Mpix/s");
#endif
    }
    Quarn::ReleaseMemImg(&corner);
    Quarn::ReleaseMemImg(&image);
}

// Blend mode 1 on the unscaled blit at the 64 x 64 positions.
void RunBlend(const QnBench::Options &options)
{
    Fixture f;
    const bool quick = options.quick;
    const std::vector<Position> &pos = f.positions;
#ifdef QN_BENCH_PIXMAN
    PixmanImage pixOpaque(PIXMAN_x8r8g8b8, 64, 64, f.opaque.data(), 64 * 4);
    PixmanImage pixPremul(PIXMAN_a8r8g8b8, 64, 64, f.premultiplied.data(), 64 * 4);
    PixmanImage pixD32(PIXMAN_a8r8g8b8, kDestW, kDestH, f.pixDest32.data(), kDestW * 4);
    PixmanImage pixD16(PIXMAN_r5g6b5, kDestW, kDestH, f.pixDest16.data(), kDestW * 2);
#endif
    struct Case {
        const char *name;
        SpriteKind kind;
        int p, transparent;
        uint32_t bright;
    };
    const Case cases[] = {
        {"mode 1 alpha32 p 128", ALPHA32, 128, 1, 0xFFFFFF}, {"mode 1 alpha32 p 200", ALPHA32, 200, 1, 0xFFFFFF},
        {"mode 1 opaque32 p 128", OPAQUE32, 128, 0, 0xFFFFFF}, {"mode 1 opaque32 p 77", OPAQUE32, 77, 0, 0xFFFFFF},
        {"mode 1 key16 p 128", KEY16, 128, 1, 0xFFFFFF},       {"mode 1 key16 p 77", KEY16, 77, 1, 0xFFFFFF},
        {"mode 1 alpha16 p 116 bright red", ALPHA16, 116, 1, 0xFF0000},
    };
    // Engine and references in alternating rounds, the ratio the median of
    // the rounds' ratios.
    for (const Case &c : cases) {
        f.Refill();
        const bool is32 = c.kind <= KEY32;
        MEMIMG *dest = is32 ? &f.dest32 : &f.dest16;
        MEMIMG *sprite = &f.sprites[c.kind];
        const std::function<void(int)> engine = [&](int i) {
            Quarn::MemImageBlit(dest, sprite, pos[i].x64, pos[i].y64, c.transparent, nullptr);
        };
        auto paired = [&](const std::string &name, const std::string &referenceName,
                          const std::function<void(int)> &reference) {
            Quarn::SetMemImgDrawBlendMode(1, c.p);
            Quarn::SetMemImgDrawBright(c.bright);
            const QnBench::PairedFigures figures = QnBench::PairedBlitRate(4096, kDraws, engine, reference, quick);
            Quarn::SetMemImgDrawBlendMode(0, 255);
            Quarn::SetMemImgDrawBright(0xFFFFFF);
            QnBench::PrintPaired("Software blits " + name, figures, referenceName, "Mpix/s");
        };
#ifdef QN_BENCH_PIXMAN
        pixman_color_t colour = {0, 0, 0, uint16_t(c.p * 257)};
        pixman_image_t *mask = pixman_image_create_solid_fill(&colour);
        pixman_image_t *twin = c.kind == OPAQUE32 ? pixOpaque.image : pixPremul.image;
        pixman_image_t *target = is32 ? pixD32.image : pixD16.image;
        paired(c.name, "pixman 0.42.2 OVER with a solid mask", [&](int i) {
            pixman_image_composite32(PIXMAN_OP_OVER, twin, mask, target, 0, 0, 0, 0, pos[i].x64, pos[i].y64, 64, 64);
        });
        pixman_image_unref(mask);
#endif
        if (!is32) {
            uint8_t *to = reinterpret_cast<uint8_t *>(f.pixDest16.data());
            paired(std::string(c.name) + " vs memcpy", "memcpy of the rows", [&](int i) {
                CopyRows(to, kDestW * 2, static_cast<const uint8_t *>(sprite->pixels), sprite->store->pitch, pos[i].x64,
                         pos[i].y64, 64, 64, 2);
            });
        }
    }
}

// One draw of a case list: a sprite in a mode at p, with bright and MMX
// flag; keyLoop takes the colour-key loop instead of the run walk.
struct ModeCase {
    const char *name;
    SpriteKind kind;
    int mode, p;
    uint32_t bright;
    int mmx;
    bool keyLoop;
};

// The unscaled blit at the 64 x 64 positions: each case against pixman's
// nearest counterpart of the same sprite (SRC for mode 0 copies and colour
// keys, OVER of the premultiplied sprite for mode 0 alpha draws, ADD for the add and
// subtract, MULTIPLY and OVER for the multiply, OVER with a solid mask for
// the steps by p), and the 16-bit draws also against memcpy of the same rows
// (in mode 10 also against the same draw of the 32-bit twin).
void RunModeCases(const QnBench::Options &options, const std::vector<ModeCase> &cases)
{
    Fixture f;
    const bool quick = options.quick;
    const std::vector<Position> &pos = f.positions;
    const int startMmx = Quarn::WindowState.mmxUsable;

    // keyLoop: the sprite's run table set aside, so that the whole-sprite
    // draw takes the colour-key loop (where the fast loops are). Runs
    // measure(draw) with the engine's state set for the case, draw(i) being
    // the engine's draw at position i, and returns what it measured.
    auto withEngine = [&](SpriteKind kind, int mode, int p, uint32_t bright, int mmx, bool keyLoop, auto measure) {
        f.Refill();
        const bool is32 = kind <= KEY32;
        MEMIMG *dest = is32 ? &f.dest32 : &f.dest16;
        MEMIMG *sprite = &f.sprites[kind];
        Quarn::SetMemImgDrawBlendMode(mode, p);
        Quarn::SetMemImgDrawBright(bright);
        Quarn::WindowState.mmxUsable = mmx;
        const int transparent = kind == OPAQUE32 || kind == OPAQUE16 ? 0 : 1;
        const int32_t runs = sprite->store->runTableValid;
        if (keyLoop) sprite->store->runTableValid = 0;
        const auto result = measure(std::function<void(int)>([&](int i) {
            Quarn::MemImageBlit(dest, sprite, pos[i].x64, pos[i].y64, transparent, nullptr);
        }));
        Quarn::SetMemImgDrawBlendMode(0, 255);
        Quarn::SetMemImgDrawBright(0xFFFFFF);
        Quarn::WindowState.mmxUsable = startMmx;
        sprite->store->runTableValid = runs;
        return result;
    };
    auto engine = [&](SpriteKind kind, int mode, int p, uint32_t bright, int mmx, bool keyLoop) {
        return withEngine(kind, mode, p, bright, mmx, keyLoop,
                          [&](const std::function<void(int)> &draw) { return QnBench::BlitRate(4096, kDraws, draw, quick); });
    };
    // The memcpy of a sprite's rows at position i.
    auto copyDraw = [&](SpriteKind kind) {
        uint8_t *to = reinterpret_cast<uint8_t *>(f.pixDest16.data());
        const MEMIMG *sprite = &f.sprites[kind];
        return std::function<void(int)>([&pos, to, sprite](int i) {
            CopyRows(to, kDestW * 2, static_cast<const uint8_t *>(sprite->pixels), sprite->store->pitch, pos[i].x64,
                     pos[i].y64, 64, 64, 2);
        });
    };
    auto copy = [&](SpriteKind kind) { return QnBench::BlitRate(4096, kDraws, copyDraw(kind), quick); };

#ifdef QN_BENCH_PIXMAN
    std::vector<uint16_t> words16(64 * 64);
    for (size_t i = 0; i < words16.size(); ++i)
        words16[i] = uint16_t(Rgb565(f.words[i] >> 16 & 0xFF, f.words[i] >> 8 & 0xFF, f.words[i] & 0xFF));
    PixmanImage pixPremul(PIXMAN_a8r8g8b8, 64, 64, f.premultiplied.data(), 64 * 4);
    PixmanImage pix565(PIXMAN_r5g6b5, 64, 64, words16.data(), 64 * 2);
    PixmanImage pixD32(PIXMAN_a8r8g8b8, kDestW, kDestH, f.pixDest32.data(), kDestW * 4);
    PixmanImage pixD16(PIXMAN_r5g6b5, kDestW, kDestH, f.pixDest16.data(), kDestW * 2);
    PixmanImage pixOpaque(PIXMAN_x8r8g8b8, 64, 64, f.opaque.data(), 64 * 4);
    const std::string ADD = "pixman 0.42.2 ADD", OVER = "pixman 0.42.2 OVER", MULTIPLY = "pixman 0.42.2 MULTIPLY";
    const std::string MASKED = "pixman 0.42.2 OVER with a solid mask";
    // pixman's draw of an image at position i onto the 16- or 32-bit
    // destination, without mask.
    auto pixmanDrawFrom = [&](pixman_op_t op, pixman_image_t *from, bool to16) {
        pixman_image_t *dst = to16 ? pixD16.image : pixD32.image;
        return std::function<void(int)>([&pos, op, from, dst](int i) {
            pixman_image_composite32(op, from, nullptr, dst, 0, 0, 0, 0, pos[i].x64, pos[i].y64, 64, 64);
        });
    };
    // pixman's draw of the sprite's twin at position i, without mask.
    auto pixmanDraw = [&](pixman_op_t op, bool to16) {
        return pixmanDrawFrom(op, to16 ? pix565.image : pixPremul.image, to16);
    };
#endif
    for (const ModeCase &c : cases) {
#ifdef QN_BENCH_PIXMAN
        const bool to16 = c.kind >= ALPHA16;
        auto paired = [&](const std::string &name, const std::string &referenceName,
                          const std::function<void(int)> &reference) {
            const QnBench::PairedFigures figures =
                withEngine(c.kind, c.mode, c.p, c.bright, c.mmx, c.keyLoop, [&](const std::function<void(int)> &draw) {
                    return QnBench::PairedBlitRate(4096, kDraws, draw, reference, quick);
                });
            QnBench::PrintPaired("Software blits " + name, figures, referenceName, "Mpix/s");
        };
        // Replace, add, subtract and multiply: engine and reference in
        // alternating rounds, the ratio the median of the rounds' ratios.
        if (c.mode == 0 || (c.mode >= 2 && c.mode <= 4)) {
            if (c.mode == 0) {
                // Copies and colour keys against SRC of the opaque twin (the
                // goals' reference for both), alpha sprites against OVER.
                if (c.kind != ALPHA32 && c.kind != ALPHA16)
                    paired(c.name, to16 ? "pixman 0.42.2 SRC r5g6b5" : "pixman 0.42.2 SRC",
                           pixmanDrawFrom(PIXMAN_OP_SRC, to16 ? pix565.image : pixOpaque.image, to16));
                else
                    paired(c.name, to16 ? OVER + " onto r5g6b5" : OVER, pixmanDrawFrom(PIXMAN_OP_OVER, pixPremul.image, to16));
            } else if (c.mode == 4) {
                paired(c.name, MULTIPLY, pixmanDraw(PIXMAN_OP_MULTIPLY, false));
                paired(c.name, OVER, pixmanDraw(PIXMAN_OP_OVER, false));
            } else {
                paired(c.name, to16 ? ADD + " r5g6b5" : ADD, pixmanDraw(PIXMAN_OP_ADD, to16));
            }
            if (to16) paired(std::string(c.name) + " vs memcpy", "memcpy of the rows", copyDraw(c.kind));
            continue;
        }
        // The steps by p the same way: the 32-bit draws against pixman's OVER
        // with a solid mask of alpha p, the 16-bit ones against memcpy and
        // the same draw of the 32-bit twin.
        if (c.mode == 10 || c.mode == 11) {
            if (!to16) {
                pixman_color_t colour = {0, 0, 0, uint16_t(c.p * 257)};
                pixman_image_t *mask = pixman_image_create_solid_fill(&colour);
                paired(c.name, MASKED, [&](int i) {
                    pixman_image_composite32(PIXMAN_OP_OVER, pixPremul.image, mask, pixD32.image, 0, 0, 0, 0, pos[i].x64,
                                             pos[i].y64, 64, 64);
                });
                pixman_image_unref(mask);
                continue;
            }
            paired(std::string(c.name) + " vs memcpy", "memcpy of the rows", copyDraw(c.kind));
            if (c.mode == 10) {
                MEMIMG *twin = &f.sprites[c.kind == KEY16 ? KEY32 : ALPHA32];
                paired(std::string(c.name) + " vs 32-bit", "the same draw of the 32-bit sprite",
                       [&](int i) { Quarn::MemImageBlit(&f.dest32, twin, pos[i].x64, pos[i].y64, 1, nullptr); });
            }
            continue;
        }
#endif
        const double rate = engine(c.kind, c.mode, c.p, c.bright, c.mmx, c.keyLoop);
        const bool is16 = c.kind >= ALPHA16;
#ifndef QN_BENCH_PIXMAN
        if (!is16) QnBench::PrintFigure(std::string("Software blits ") + c.name, rate, "Mpix/s");
#endif
        if (is16) {
            PrintPair(std::string(c.name) + " vs memcpy", rate, "memcpy of the rows", copy(c.kind));
            if (c.mode == 10) {
                const SpriteKind twin = c.kind == KEY16 ? KEY32 : ALPHA32;
                PrintPair(std::string(c.name) + " vs 32-bit", rate, "the same draw of the 32-bit sprite",
                          engine(twin, c.mode, c.p, c.bright, c.mmx, c.keyLoop));
            }
        }
    }
}

// Windows of the 1024 x 1024 image-like data, drawn unclipped-to-clipped
// at 1,000 offsets into the whole destination, in both colour types,
// against memcpy of the 240 rows.
void RunImageWindows(const QnBench::Options &options)
{
    Fixture f;
    const std::vector<unsigned char> data = QnBench::ImageLikeData();
    QnBench::SplitMix64 rng(0x5C2E);
    std::vector<std::pair<int, int>> offsets(1000);
    for (auto &o : offsets) {
        o.first = int(rng.Below(705));
        o.second = int(rng.Below(785));
    }
    Quarn::SetMemImgDrawBlendMode(0, 255);
    for (int type : {1, 0}) {
        MEMIMG image{};
        Quarn::CreateMemImg(&image, 1024, 1024, type);
        const int bytes = type == 1 ? 4 : 2;
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x) {
                const unsigned char *p = &data[(size_t(y) * 1024 + x) * 4];
                const uint32_t v = type == 1 ? 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2] : Rgb565(p[0], p[1], p[2]);
                std::memcpy(static_cast<uint8_t *>(image.pixels) + y * image.store->pitch + x * bytes, &v, size_t(bytes));
            }
        MEMIMG *dest = type == 1 ? &f.dest32 : &f.dest16;
        f.Refill();
        // Engine and memcpy in alternating rounds: the windows stream
        // through the caches, where a loaded machine's noise would hide the
        // ratio.
        const QnBench::PairedFigures figures = QnBench::PairedBlitRate(76800, 1000, [&](int i) {
            Quarn::MemImageBlit(dest, &image, -offsets[size_t(i)].first, -offsets[size_t(i)].second, 0, nullptr);
        }, [&](int i) {
            const uint8_t *from = static_cast<const uint8_t *>(image.pixels) + offsets[size_t(i)].second * image.store->pitch +
                                  offsets[size_t(i)].first * bytes;
            CopyRows(static_cast<uint8_t *>(dest->pixels), dest->store->pitch, from, image.store->pitch, 0, 0, kDestW, kDestH, bytes);
        }, options.quick);
        QnBench::PrintPaired(type == 1 ? "Software blits image windows 32-bit" : "Software blits image windows 16-bit", figures,
                             "memcpy of the rows", "Mpix/s");
        Quarn::ReleaseMemImg(&image);
    }
}

// The game's road: a 256 x 256 keyed 16-bit sheet drawn through a 16 x 16
// clip per cell, 300 cells per pass, against memcpy of each cell's rows.
void RunTileCells(const QnBench::Options &options)
{
    Fixture f;
    const std::vector<unsigned char> data = QnBench::ImageLikeData();
    Quarn::BASEIMAGE base{};
    Quarn::CreateBaseImageOfFormat(256, 256, Quarn::GetMemImgColorFormat(0, 0, 0), &base);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const unsigned char *p = &data[(size_t(y) * 1024 + x) * 4];
            const uint16_t v = uint16_t((x & 15) + (y & 15) < 6 ? 0xF81Fu : Rgb565(p[0], p[1], p[2]));
            std::memcpy(static_cast<uint8_t *>(base.pixels) + y * base.pitch + x * 2, &v, 2);
        }
    MEMIMG sheet{};
    Quarn::SetupMemImg(&sheet, 256, 256, -1, 0xF81F, 0, 0, 0, 1, nullptr);
    Quarn::CopyBaseImageToMemImg(&base, nullptr, &sheet, 0, 0, 256, 256, 0, 0, 1);
    Quarn::DiscardBaseImage(&base);
    const std::vector<QnBench::TileCell> cells = QnBench::TileCells();
    Quarn::SetMemImgDrawBlendMode(0, 255);
    f.Refill();
    // Engine and memcpy in alternating rounds: a cell costs tens of
    // nanoseconds, where a loaded machine's noise would hide the ratio.
    const QnBench::PairedFigures figures = QnBench::PairedBlitRate(256, 300, [&](int k) {
        const QnBench::TileCell &c = cells[size_t(k)];
        const RECT area = {c.dx, c.dy, c.dx + 16, c.dy + 16};
        Quarn::SetMemImgDrawArea(&area);
        Quarn::MemImageBlit(&f.dest16, &sheet, c.dx - c.sx, c.dy - c.sy, 1, nullptr);
    }, [&](int k) {
        const QnBench::TileCell &c = cells[size_t(k)];
        const uint8_t *from = static_cast<const uint8_t *>(sheet.pixels) + c.sy * sheet.store->pitch + c.sx * 2;
        CopyRows(static_cast<uint8_t *>(f.dest16.pixels), f.dest16.store->pitch, from, sheet.store->pitch, c.dx, c.dy, 16, 16, 2);
    }, options.quick);
    const RECT all = {0, 0, kDestW, kDestH};
    Quarn::SetMemImgDrawArea(&all);
    QnBench::PrintPaired("Software blits tile cells", figures, "memcpy of the rows", "Mpix/s");
    Quarn::ReleaseMemImg(&sheet);
}

// Mode 0: the opaque loop's copies, and the run walk and colour-key loop of
// keyed and alpha sprites.
void RunReplace(const QnBench::Options &options)
{
    const int mmx = StartupMmxFlag();
    const uint32_t WHITE = 0xFFFFFF;
    RunModeCases(options, {
        {"mode 0 opaque32", OPAQUE32, 0, 255, WHITE, mmx, false},
        {"mode 0 key32 run walk", KEY32, 0, 255, WHITE, mmx, false},
        {"mode 0 key32 colour-key loop", KEY32, 0, 255, WHITE, mmx, true},
        {"mode 0 alpha32 run walk", ALPHA32, 0, 255, WHITE, mmx, false},
        {"mode 0 alpha32 colour-key loop", ALPHA32, 0, 255, WHITE, mmx, true},
        {"mode 0 opaque16", OPAQUE16, 0, 255, WHITE, mmx, false},
        {"mode 0 key16 run walk", KEY16, 0, 255, WHITE, mmx, false},
        {"mode 0 key16 colour-key loop", KEY16, 0, 255, WHITE, mmx, true},
        {"mode 0 alpha16 run walk", ALPHA16, 0, 255, WHITE, mmx, false},
        {"mode 0 alpha16 colour-key loop", ALPHA16, 0, 255, WHITE, mmx, true},
    });
    RunImageWindows(options);
    RunTileCells(options);
}

// Blend modes 2, 3, 4, 10 and 11.
void RunModes(const QnBench::Options &options)
{
    const int mmx = StartupMmxFlag();
    const uint32_t WHITE = 0xFFFFFF, GREEN = 0x00FF00;
    RunModeCases(options, {
        {"mode 2 key32 p 255 colour-key loop MMX 1", KEY32, 2, 255, WHITE, 1, true},
        {"mode 2 key32 p 255 colour-key loop MMX 0", KEY32, 2, 255, WHITE, 0, true},
        {"mode 2 alpha32 p 255", ALPHA32, 2, 255, WHITE, mmx, false},
        {"mode 2 key16 p 255 colour-key loop", KEY16, 2, 255, WHITE, mmx, true},
        {"mode 2 alpha16 p 255 bright green", ALPHA16, 2, 255, GREEN, mmx, false},
        {"mode 3 key32 p 255 colour-key loop MMX 1", KEY32, 3, 255, WHITE, 1, true},
        {"mode 3 key32 p 255 colour-key loop MMX 0", KEY32, 3, 255, WHITE, 0, true},
        {"mode 3 alpha32 p 200", ALPHA32, 3, 200, WHITE, mmx, false},
        {"mode 4 alpha32", ALPHA32, 4, 255, WHITE, mmx, false},
        {"mode 4 key32", KEY32, 4, 255, WHITE, mmx, false},
        {"mode 10 alpha32 p 128", ALPHA32, 10, 128, WHITE, mmx, false},
        {"mode 11 alpha32 p 128", ALPHA32, 11, 128, WHITE, mmx, false},
        {"mode 10 key16 p 255 bright green", KEY16, 10, 255, GREEN, mmx, false},
        {"mode 10 alpha16 p 255 bright green", ALPHA16, 10, 255, GREEN, mmx, false},
    });
}

QnBench::Register replace("blit-replace", RunReplace);
QnBench::Register scaled("blit-scaled", RunScaled);
QnBench::Register blend("blit-blend", RunBlend);
QnBench::Register modes("blit-modes", RunModes);

} // namespace
