// The memory-image blits, unscaled and scaled, in every blend mode: a plain
// per-pixel reference written from the modes' formula tables (the packed
// add and subtract from their channel-by-channel results), compared over
// random fixtures of every source kind, loop, blend graph, bright setting,
// parameter and MMX flag; the formula anchors; the fast loops' pairs; the
// run walk's stretches; and the frame's refusals, paths and clipping.

#include "Graphics/QnGraphics.h"
#include "Image/QnMemImg.h"
#include "QnMemImgBlitReference.h"
#include "Software/QnMemImgDrawForms.h"
#include "Software/QnMemImgDrawPacked.h"
#include "Software/QnMemImgDrawReplace.h"
#include "System/QnWindow.h"
#include "QnTestGuardPage.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

using namespace Quarn;
using namespace QnTest::BlitReference;

namespace {

enum Kind { DIRECT, ALPHA, PALETTE };

// The widest row form the processor runs, as found at start-up.
int32_t WideRowsAvailable() { return MemImgDrawForms.widest; }

// The loop forms a blit can take: 0 the scalar loops (MMX flag 0), 1 the
// SSE2 bodies, 2 and on the wider replace rows this processor runs.
int LoopForms() { return 2 + WideRowsAvailable(); }

// The processor check's MMX flag, which the blits follow as the rest of the
// engine does.
void SetMmxFlag(int flag) { WindowState.mmxUsable = flag; }

void SetLoopForm(int form)
{
    SetMmxFlag(form != 0);
    SelectMemImgDrawForm(std::max(form - 1, 0));
}

class MemImgBlit : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WideRowsAvailable();
        InitMemImgModule();
    }
    void SetUp() override
    {
        std::fill(std::begin(MemImgDrawForms.pathCounts), std::end(MemImgDrawForms.pathCounts), 0u);
        saved_ = MemImgDrawState;
        SetDraw(0, 0, 0xFFFFFF);
        const RECT all = {0, 0, 10000, 10000};
        SetMemImgDrawArea(&all);
    }
    void TearDown() override
    {
        MemImgDrawState = saved_;
        SetMmxFlag(savedMmx_);
        SelectMemImgDrawForm(WideRowsAvailable());
    }
    static void SetDraw(int mode, int param, uint32_t bright)
    {
        SetMemImgDrawBlendMode(mode, param);
        SetMemImgDrawBright(bright);
    }
    // Every path named was taken by some blit of the test so far: the
    // test's fixtures reach the code they are meant to compare.
    static void ExpectPathsTaken(std::initializer_list<MemImgBlitPath> paths)
    {
        static constexpr const char *NAMES[] = {"blend rows", "fast rows", "masked runs", "packed rows", "run stretches",
                                                "replace runs", "run walk", "replace rows", "copy rows", "repeat rows",
                                                "half sum", "fast row", "span", "scalar"};
        static_assert(std::size(NAMES) == size_t(MemImgBlitPath::Count));
        for (MemImgBlitPath path : paths)
            EXPECT_NE(0u, MemImgDrawForms.pathCounts[int(path)]) << "never took the " << NAMES[int(path)] << " path";
    }
    MemImgDrawStateRecord saved_;
    int32_t savedMmx_ = WindowState.mmxUsable;
};

using Path = MemImgBlitPath;

struct Images {
    std::vector<MEMIMG> list;
    MEMIMG *Add()
    {
        list.reserve(16);
        list.push_back(MEMIMG{});
        return &list.back();
    }
    ~Images()
    {
        for (MEMIMG &m : list) ReleaseMemImg(&m);
    }
};

// A source image of the kind, uploaded whole from a base image whose pixels
// come from pick(x, y) (0xAARRGGBB, or an index for palettes).
template <class Pick>
void MakeSource(MEMIMG *image, int type, Kind kind, int width, int height, uint32_t key, int work, int transparency,
                Pick pick)
{
    BASEIMAGE base = {};
    if (kind == PALETTE) {
        COLORFORMAT format;
        SetPaletteColorFormat(&format);
        ASSERT_EQ(0, CreateBaseImageOfFormat(width, height, &format, &base));
        for (int i = 0; i < 256; ++i) SetBaseImagePaletteEntry(&base, i, (i * 37) & 0xFF, (i * 91) & 0xFF, 255 - i, 255);
    } else if (kind == ALPHA) {
        ASSERT_EQ(0, CreateArgb8BaseImage(width, height, &base));
    } else if (type == 0) {
        ASSERT_EQ(0, CreateR5g6b5BaseImage(width, height, &base));
    } else {
        ASSERT_EQ(0, CreateXrgb8BaseImage(width, height, &base));
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = static_cast<uint8_t *>(base.pixels) + y * base.pitch + x * base.format.bytesPerPixel;
            const uint32_t v = pick(x, y);
            std::memcpy(p, &v, base.format.bytesPerPixel);
        }
    ASSERT_EQ(0, SetupMemImg(image, width, height, -1, key, type, kind == PALETTE, kind == ALPHA, work, nullptr));
    ASSERT_EQ(0, CopyBaseImageToMemImg(&base, nullptr, image, 0, 0, width, height, 0, 0, transparency));
    DiscardBaseImage(&base);
}

std::vector<uint8_t> Bytes(const MEMIMG &image)
{
    const uint8_t *p = static_cast<const uint8_t *>(image.store->pixels);
    return std::vector<uint8_t>(p, p + size_t(image.store->pitch) * image.store->height);
}

void Restore(MEMIMG &image, const std::vector<uint8_t> &bytes)
{
    std::memcpy(image.store->pixels, bytes.data(), bytes.size());
}

// A keyed blit at (x, y) in every loop form, each from the destination
// bytes before, compared with want; with want empty, with what the first
// form (the scalar bodies) drew.
void ExpectEveryForm(MEMIMG *dst, const MEMIMG *src, int x, int y, const std::vector<uint8_t> &before,
                     std::vector<uint8_t> want, const char *what)
{
    for (int form = 0; form < LoopForms(); ++form) {
        SetLoopForm(form);
        Restore(*dst, before);
        MemImageBlit(dst, src, x, y, 1, nullptr);
        if (want.empty()) want = Bytes(*dst);
        EXPECT_EQ(want, Bytes(*dst)) << what << ", loop form " << form;
    }
}

// Every byte of an image's store from the generator, row by row.
void Scramble(MEMIMG &image, uint64_t &seed)
{
    uint8_t *p = static_cast<uint8_t *>(image.store->pixels);
    for (size_t i = 0, n = size_t(image.store->pitch) * image.store->height; i < n; ++i) p[i] = uint8_t(QnTest::SplitMix(seed));
}

} // namespace

// ---- Randomised comparison with the reference -----------------------------------------------

// Random fixtures: a source of few distinct values (so that keys and every
// alpha class occur), sometimes a view inside a larger store whose border
// must never be read; a blend graph; a destination view inside a larger
// store whose border must stay untouched; a clip rectangle and draw state.
struct RandomBlit {
    explicit RandomBlit(uint64_t &s) : seed(s) {}
    uint64_t &seed;
    Images images;
    MEMIMG *src = nullptr, *graph = nullptr, *destStore = nullptr, *dest = nullptr;
    int type = 0;
    Kind kind = DIRECT;

    int Rnd(int n) { return int(QnTest::SplitMix(seed) % uint64_t(n)); }

    // A source of any kind, or of the kind given.
    void MakeSource(int w, int h, int onlyKind = -1)
    {
        type = Rnd(2);
        kind = Kind(Rnd(3));
        if (onlyKind >= 0) kind = Kind(onlyKind);
        const bool derived = Rnd(4) == 0;
        const uint32_t colours[4] = {0xFF123456, 0xFFFFFFFF, 0xFF00FF00, uint32_t(QnTest::SplitMix(seed)) | 0xFF000000};
        const uint8_t alphas[4] = {0, 255, 128, uint8_t(Rnd(256))};
        auto pick = [&](int, int) -> uint32_t {
            if (kind == PALETTE) return uint32_t(Rnd(6));
            const uint32_t c = colours[Rnd(4)];
            if (kind == ALPHA) return (c & 0xFFFFFF) | uint32_t(alphas[Rnd(4)]) << 24;
            if (type == 0) return (c >> 8 & 0xF800) | (c >> 5 & 0x7E0) | (c >> 3 & 0x1F);
            return c;
        };
        // The last key is the green colour in the pixel's own format, so
        // that keyed pixels occur in both colour types.
        const uint32_t keys[4] = {0xFF123456, 0x00123456, 3, type == 0 ? 0x07E0u : 0xFF00FF00};
        const uint32_t key = kind == PALETTE ? uint32_t(Rnd(6)) : keys[Rnd(4)];
        MEMIMG *whole = images.Add();
        const int sw = derived ? w + 3 : w, sh = derived ? h + 2 : h;
        ::MakeSource(whole, type, kind, sw, sh, key, Rnd(4) != 0, Rnd(4) != 0, pick);
        src = whole;
        if (derived) {
            // The border around the view gets values the view never has.
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x)
                    if (x < 2 || y < 1 || x >= 2 + w || y >= 1 + h)
                        std::memset(static_cast<uint8_t *>(whole->pixels) + y * whole->store->pitch +
                                        x * whole->store->colorFormat->bytesPerPixel,
                                    kind == PALETTE ? 7 : 0x5A, size_t(whole->store->colorFormat->bytesPerPixel));
            MEMIMG *view = images.Add();
            DeriveMemImgRect(view, whole, 2, 1, w, h);
            src = view;
        }
        if (Rnd(3) == 0) {
            graph = images.Add();
            ASSERT_EQ(0, CreateMemImg(graph, w + Rnd(3), h + Rnd(3), 2));
            for (int y = 0; y < graph->height; ++y)
                for (int x = 0; x < graph->width; ++x)
                    static_cast<uint8_t *>(graph->pixels)[y * graph->store->pitch + x] = uint8_t(Rnd(256));
            BuildMemImgBlendGraphTable(Rnd(256), Rnd(256));
        }
    }

    void MakeDest(int w, int h)
    {
        destStore = images.Add();
        dest = images.Add();
        ASSERT_EQ(0, CreateMemImg(destStore, w + 10, h + 4, type));
        for (int y = 0; y < h + 4; ++y)
            for (int x = 0; x < destStore->store->pitch; ++x)
                static_cast<uint8_t *>(destStore->pixels)[y * destStore->store->pitch + x] = uint8_t(Rnd(256));
        DeriveMemImgRect(dest, destStore, 5, 2, w, h);
    }

    void SetState()
    {
        const uint32_t brights[5] = {0xFFFFFF, 0xFF000000 | uint32_t(Rnd(1 << 24)), 0x00804020, 0xFFFFFFFF, 0};
        // The parameters where the modes' forms change, and anywhere.
        const int params[] = {0, 1, 2, 3, 4, 77, 100, 127, 128, 129, 200, 251, 252, 253, 254, 255, Rnd(256)};
        const int modes[] = {0, 1, 2, 3, 4, 10, 11};
        const int mode = modes[Rnd(7)];
        SetMemImgDrawBlendMode(mode, mode == 0 ? (Rnd(3) == 0 ? 255 : Rnd(256)) : params[Rnd(17)]);
        SetMemImgDrawBright(brights[Rnd(5)]);
        SetLoopForm(Rnd(LoopForms()));
    }

    // Runs the blit and then the reference on the same start picture.
    template <class Blit, class Reference> void Compare(Blit blit, Reference reference)
    {
        const std::vector<uint8_t> before = Bytes(*destStore);
        blit();
        const std::vector<uint8_t> got = Bytes(*destStore);
        Restore(*destStore, before);
        reference();
        ASSERT_EQ(Bytes(*destStore), got);
    }
};

TEST_F(MemImgBlit, MatchesTheReference)
{
    uint64_t seed = 0x5EED0039;
    // Narrow cells (one register's row at most) and rows around 64 pixels.
    const int widths[] = {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65};
    for (int iter = 0; iter < 5000; ++iter) {
        RandomBlit f(seed);
        const int w = widths[f.Rnd(12)], h = 1 + f.Rnd(4);
        f.MakeSource(w, h);
        f.MakeDest(80, 8);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " type " << f.type << " kind " << f.kind
                                        << " width " << w);
        const RECT clip = {f.Rnd(40) - 5, f.Rnd(5) - 1, 40 + f.Rnd(50), 3 + f.Rnd(8)};
        SetMemImgDrawArea(&clip);
        f.SetState();
        const int x = f.Rnd(100) - 20, y = f.Rnd(14) - 5, t = f.Rnd(3) != 0;
        // Run walk and colour-key path agree while the run table is fresh,
        // so the reference knows only the latter.
        f.Compare([&] { MemImageBlit(f.dest, f.src, x, y, t, f.graph); },
                  [&] { ReferenceBlit(f.dest, f.src, x, y, t, f.graph); });
    }
    ExpectPathsTaken({Path::BlendRows, Path::PackedRows, Path::RunStretches, Path::RunWalk, Path::ReplaceRows, Path::CopyRows,
                      Path::FastRow, Path::Span, Path::Scalar});
}

// The plain draws the frame makes itself (mode 0 of direct sources, keyed
// or not), as a tile map draws them: a cell of a larger sheet through a
// clip of the cell's size, sometimes the whole sheet or a cell cut by the
// destination's edges, in every loop form, at the widths where each form's
// rows change (one register's row of either pixel size and its
// neighbours).
TEST_F(MemImgBlit, PlainCellsMatchTheReference)
{
    uint64_t seed = 0xCE115EED;
    const int widths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33};
    for (int iter = 0; iter < 3000; ++iter) {
        RandomBlit f(seed);
        const int w = widths[f.Rnd(12)], h = 1 + f.Rnd(18);
        const bool whole = f.Rnd(6) == 0;
        f.MakeSource(whole ? w : w + f.Rnd(40), whole ? h : h + f.Rnd(6), DIRECT);
        f.MakeDest(80, 24);
        const int cx = f.Rnd(90) - 5, cy = f.Rnd(28) - 2;
        const RECT clip = {cx, cy, cx + w, cy + h};
        SetMemImgDrawArea(&clip);
        SetDraw(f.Rnd(4) == 0 ? 1 : 0, f.Rnd(4) == 0 ? f.Rnd(256) : 255, f.Rnd(2) ? 0xFFFFFF : 0xFFFFFFFF);
        SetLoopForm(f.Rnd(LoopForms()));
        const int x = cx - f.Rnd(f.src->width - w + 1), y = cy - f.Rnd(f.src->height - h + 1), t = f.Rnd(4) != 0;
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " type " << f.type << " width " << w << " height "
                                        << h << " key " << f.src->store->transparentColor);
        f.Compare([&] { MemImageBlit(f.dest, f.src, x, y, t, nullptr); },
                  [&] { ReferenceBlit(f.dest, f.src, x, y, t, nullptr); });
    }
}

TEST_F(MemImgBlit, ScaledMatchesTheReference)
{
    uint64_t seed = 0x5CA1ED40;
    for (int iter = 0; iter < 3000; ++iter) {
        RandomBlit f(seed);
        const int w = 1 + f.Rnd(67), h = 1 + f.Rnd(67);
        f.MakeSource(w, h);
        f.MakeDest(150, 120);
        // Extents 1-200 each way, or the source's own size (the hand-over
        // and the plain mirror); either axis mirrored.
        const int entry = f.Rnd(3);
        const bool own = entry == 2 || f.Rnd(5) == 0;
        const int ew = own ? w : 1 + f.Rnd(200), eh = own ? h : 1 + f.Rnd(200);
        const bool mirrorX = f.Rnd(2) != 0, mirrorY = f.Rnd(2) != 0;
        const int x = f.Rnd(180) - 40, y = f.Rnd(150) - 40;
        const RECT rect = {mirrorX ? x + ew : x, mirrorY ? y + eh : y, mirrorX ? x : x + ew, mirrorY ? y : y + eh};
        // Clips that cut each edge, and some beyond the destination.
        const RECT clip = {f.Rnd(60) - 10, f.Rnd(50) - 10, 90 + f.Rnd(80), 70 + f.Rnd(70)};
        SetMemImgDrawArea(&clip);
        f.SetState();
        const int t = f.Rnd(3) != 0;
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " type " << f.type << " kind " << f.kind
                                        << " source " << w << "x" << h << " rect " << rect.left << "," << rect.top
                                        << "," << rect.right << "," << rect.bottom << " entry " << entry);
        f.Compare(
            [&] {
                if (entry == 0) MemImageBlitScaled(f.dest, f.src, &rect, t, f.graph);
                if (entry == 1) MemImageBlitRect(f.dest, f.src, rect.left, rect.top, rect.right, rect.bottom, t, f.graph);
                if (entry == 2) MemImageBlitFlipped(f.dest, f.src, mirrorX, mirrorY, x, y, t, f.graph);
            },
            [&] { ReferenceScaled(f.dest, f.src, rect, t, f.graph); });
    }
    ExpectPathsTaken({Path::RepeatRows, Path::Span, Path::Scalar});
}

TEST_F(MemImgBlit, ScaledOwnWidthRows)
{
    // A scaled blit as wide as its source and of another height, mirrored
    // across or not, in mode 0: the replace rows draw each row with no
    // column mapping, in every form, against the reference.
    uint64_t seed = 0x0E1D7;
    for (int type = 0; type < 2; ++type)
        for (Kind kind : {DIRECT, ALPHA})
            for (int t : {0, 1})
                for (int mirror : {0, 1})
                    for (int height : {1, 5, 9}) {
                        SCOPED_TRACE(testing::Message() << "type " << type << " kind " << kind << " t " << t << " mirror "
                                                        << mirror << " height " << height);
                        Images images;
                        MEMIMG *src = images.Add(), *dst = images.Add();
                        const uint32_t key = type == 0 ? 0xF81F : 0x00FF00FF;
                        MakeSource(src, type, kind, 37, 4, key, 1, kind != ALPHA, [&](int, int) -> uint32_t {
                            const uint32_t v = uint32_t(QnTest::SplitMix(seed));
                            if (v % 4 == 0) return kind == ALPHA ? v & 0x00FFFFFF : key;
                            if (kind == ALPHA) return v % 3 == 0 ? v | 0xFF000000 : v;
                            return type == 0 ? v & 0xFFFF : v;
                        });
                        ASSERT_EQ(0, CreateMemImg(dst, 45, 12, type));
                        Scramble(*dst, seed);
                        const RECT rect = {mirror ? 40 : 3, 1, mirror ? 3 : 40, 1 + height};
                        const std::vector<uint8_t> before = Bytes(*dst);
                        ReferenceScaled(dst, src, rect, t, nullptr);
                        const std::vector<uint8_t> want = Bytes(*dst);
                        for (int form = 0; form < LoopForms(); ++form) {
                            SetLoopForm(form);
                            Restore(*dst, before);
                            MemImageBlitScaled(dst, src, &rect, t, nullptr);
                            EXPECT_EQ(want, Bytes(*dst)) << "loop form " << form;
                        }
                    }
    ExpectPathsTaken({Path::ReplaceRows, Path::RepeatRows, Path::Scalar});
}

TEST_F(MemImgBlit, RunWalkOfWideRows)
{
    // The run walk over rows wider than 64 pixels, whose runs are split at
    // 64 and cross the 64-pixel stretches the vector forms gather them in:
    // stretches of random kind and length 1-90, in mode 0 through every loop
    // form, against the reference of the colour-key path (the table is
    // fresh).
    uint64_t seed = 0x3A11E5;
    for (int width : {64, 65, 127, 130, 200})
        for (int type = 0; type < 2; ++type)
            for (Kind kind : {DIRECT, ALPHA}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " type " << type << " kind " << kind);
                Images images;
                MEMIMG *src = images.Add(), *dst = images.Add();
                const uint32_t key = type == 0 ? 0xF81F : 0x00FF00FF;
                int left = 0, stretchKind = 0;
                MakeSource(src, type, kind, width, 3, key, 1, kind != ALPHA, [&](int, int) -> uint32_t {
                    if (left-- == 0) {
                        left = int(QnTest::SplitMix(seed) % 90);
                        stretchKind = int(QnTest::SplitMix(seed) % 3);
                    }
                    const uint32_t v = uint32_t(QnTest::SplitMix(seed));
                    if (stretchKind == 0) return kind == ALPHA ? v & 0x00FFFFFF : key;
                    if (kind == ALPHA) return stretchKind == 1 ? v | 0xFF000000 : (v & 0x7FFFFFFF) | 0x01000000;
                    return type == 0 ? (v & 0xFFFF) == key ? 0 : v & 0xFFFF : v == key ? 0 : v;
                });
                ASSERT_EQ(1, src->store->runTableValid);
                src->store->transparentEnable = 1;
                ASSERT_EQ(0, CreateMemImg(dst, width + 7, 5, type));
                Scramble(*dst, seed);
                const std::vector<uint8_t> before = Bytes(*dst);
                ReferenceBlit(dst, src, 3, 1, 1, nullptr);
                ExpectEveryForm(dst, src, 3, 1, before, Bytes(*dst), "reference");
            }
    ExpectPathsTaken({Path::RunWalk});
    // Only the widest form walks mode 0's runs by the table's masks.
    if (WideRowsAvailable() == MEMIMG_FORM_AVX512) ExpectPathsTaken({Path::ReplaceRuns});
}

TEST_F(MemImgBlit, MirroredSpritesMatchTheReference)
{
    // Sprite-like sources at their own size, mirrored or not (then the
    // unscaled blit's colour-key loop where a clip cuts the source, its run
    // walk where none does): rows of a clear edge, a translucent (direct:
    // keyed) stretch and an opaque middle, mirrored at the row's centre, or
    // stretches of random kind and length, so that whole vector groups come
    // out opaque, clear or mixed and the two ends' translucent pixels share
    // lanes or not. Widths around the groups' sizes, clips cutting each edge,
    // with and without the transparent flag, through every loop form,
    // against the reference.
    uint64_t seed = 0x3144E5;
    auto rnd = [&](int n) { return int(QnTest::SplitMix(seed) % uint64_t(n)); };
    const int height = 5, x = 6, y = 3;
    for (int width : {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 129})
        for (int type = 0; type < 2; ++type)
            for (Kind kind : {DIRECT, ALPHA})
                for (int shape = 0; shape < 2; ++shape) {
                    SCOPED_TRACE(testing::Message() << "width " << width << " type " << type << " kind " << kind
                                                    << " shape " << shape);
                    Images images;
                    MEMIMG *src = images.Add(), *dst = images.Add();
                    const uint32_t key = type == 0 ? 0xF81F : 0x00FF00FF;
                    int left = 0, stretchKind = 0;
                    // 0 clear (keyed), 1 opaque, 2 translucent.
                    auto classOf = [&](int px, int py) {
                        if (shape == 1) {
                            if (left-- == 0) {
                                left = rnd(40);
                                stretchKind = rnd(3);
                            }
                            return stretchKind;
                        }
                        const int edge = std::min(px, width - 1 - px), clear = (py + 1) % 4, ring = 1 + py * 5 % 7;
                        return edge < clear ? 0 : edge < clear + ring ? 2 : 1;
                    };
                    MakeSource(src, type, kind, width, height, key, 1, kind != ALPHA, [&](int px, int py) -> uint32_t {
                        const int c = classOf(px, py);
                        const uint32_t v = uint32_t(QnTest::SplitMix(seed));
                        if (kind == ALPHA)
                            return c == 0 ? v & 0x00FFFFFF : c == 1 ? v | 0xFF000000 : (v & 0x00FFFFFF) | uint32_t(1 + rnd(254)) << 24;
                        if (c == 0) return key;
                        return type == 0 ? (v & 0xFFFF) == key ? 0 : v & 0xFFFF : v == key ? 0 : v;
                    });
                    src->store->transparentEnable = 1;
                    ASSERT_EQ(0, CreateMemImg(dst, width + 12, height + 6, type));
                    Scramble(*dst, seed);
                    const std::vector<uint8_t> before = Bytes(*dst);
                    const int third = std::max(width / 3, 1);
                    const RECT clips[] = {{0, 0, 10000, 10000}, {x + 1, 0, 10000, 10000}, {0, 0, x + width - 1, 10000},
                                          {0, y + 1, 10000, 10000}, {0, 0, 10000, y + height - 1},
                                          {x + third, y + 1, x + width - third, y + height - 1}};
                    for (int mirror = 0; mirror < 4; ++mirror)
                        for (const RECT &clip : clips)
                            for (int t = 0; t < 2; ++t) {
                                const bool mirrorX = mirror & 1, mirrorY = mirror & 2;
                                SetMemImgDrawArea(&clip);
                                const RECT rect = {mirrorX ? x + width : x, mirrorY ? y + height : y, mirrorX ? x : x + width,
                                                   mirrorY ? y : y + height};
                                Restore(*dst, before);
                                ReferenceScaled(dst, src, rect, t, nullptr);
                                const std::vector<uint8_t> want = Bytes(*dst);
                                for (int form = 0; form < LoopForms(); ++form) {
                                    SetLoopForm(form);
                                    Restore(*dst, before);
                                    MemImageBlitFlipped(dst, src, mirrorX, mirrorY, x, y, t, nullptr);
                                    ASSERT_EQ(want, Bytes(*dst)) << "mirror " << mirror << " clip " << clip.left << ","
                                                                 << clip.top << "," << clip.right << "," << clip.bottom
                                                                 << " transparent " << t << " loop form " << form;
                                }
                            }
                }
}

TEST_F(MemImgBlit, TurnedSpritesInEveryLoopForm)
{
    // A flipped blit at the own size in mode 0, through every loop form
    // (with the MMX flag a turned sprite skips the scaled blit's general
    // frame): a destination with alpha or a palette and a source of the
    // other colour type are refused, the key is skipped only while enabled,
    // and a turned sprite clipped on the left shows its far columns.
    Images images;
    MEMIMG *src32 = images.Add(), *src16 = images.Add(), *dst32 = images.Add(), *alphaDst = images.Add(),
           *paletteDst = images.Add();
    MakeSource(src32, 1, DIRECT, 4, 2, 0x00FF00FF, 1, 0,
               [](int x, int y) { return x == 1 ? 0x00FF00FFu : 0xFF000000u | uint32_t(16 * y + x + 1); });
    MakeSource(src16, 0, DIRECT, 4, 2, 0xF81F, 1, 0, [](int, int) { return 0x1234u; });
    ASSERT_EQ(0, CreateMemImg(dst32, 8, 4, 1));
    ASSERT_EQ(0, SetupMemImg(alphaDst, 8, 4, -1, 0, 1, 0, 1, 0, nullptr));
    ASSERT_EQ(0, SetupMemImg(paletteDst, 8, 4, -1, 0, 1, 1, 0, 0, nullptr));
    const std::vector<uint8_t> paletteBefore = Bytes(*paletteDst);
    for (int form = 0; form < LoopForms(); ++form) {
        SCOPED_TRACE(testing::Message() << "loop form " << form);
        SetLoopForm(form);
        const RECT all = {0, 0, 10000, 10000};
        SetMemImgDrawArea(&all);
        FillMemImgRect(dst32, nullptr, 0);
        FillMemImgRect(alphaDst, nullptr, 0);
        MemImageBlitFlipped(alphaDst, src32, 1, 0, 0, 0, 1, nullptr);
        MemImageBlitFlipped(paletteDst, src32, 1, 1, 0, 0, 1, nullptr);
        MemImageBlitFlipped(dst32, src16, 0, 1, 0, 0, 1, nullptr);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(0u, GetMemImgPixel(dst32, x, y)) << x << "," << y;
                EXPECT_EQ(0u, GetMemImgPixel(alphaDst, x, y)) << x << "," << y;
            }
        EXPECT_EQ(paletteBefore, Bytes(*paletteDst));

        // Source column 1 is keyed: mirrored it lands on column 2.
        src32->store->transparentEnable = 1;
        MemImageBlitFlipped(dst32, src32, 1, 0, 0, 0, 1, nullptr);
        EXPECT_EQ(0u, GetMemImgPixel(dst32, 2, 0));
        EXPECT_EQ(0xFF000004u, GetMemImgPixel(dst32, 0, 0));
        EXPECT_EQ(0xFF000011u, GetMemImgPixel(dst32, 3, 1));
        src32->store->transparentEnable = 0;
        MemImageBlitFlipped(dst32, src32, 1, 0, 0, 0, 1, nullptr);
        EXPECT_EQ(0x00FF00FFu, GetMemImgPixel(dst32, 2, 0));
        src32->store->transparentEnable = 1;

        // Clipped at column 5 and row 1, flipped both ways from (3, 0):
        // destination (5, 1) shows source (1, 0) (keyed, left), (6, 1)
        // source (0, 0).
        const RECT cut = {5, 1, 10000, 10000};
        SetMemImgDrawArea(&cut);
        FillMemImgRect(dst32, nullptr, 0);
        MemImageBlitFlipped(dst32, src32, 1, 1, 3, 0, 1, nullptr);
        EXPECT_EQ(0u, GetMemImgPixel(dst32, 4, 1));
        EXPECT_EQ(0u, GetMemImgPixel(dst32, 5, 1));
        EXPECT_EQ(0xFF000001u, GetMemImgPixel(dst32, 6, 1));
        EXPECT_EQ(0u, GetMemImgPixel(dst32, 6, 0));
        EXPECT_EQ(0u, GetMemImgPixel(dst32, 7, 1));
    }
}

// ---- The differential table ---------------------------------------------------------------------
// Every setting of the MMX flag (and with it set, every row form the
// processor runs) against every blend mode, parameter class, source kind,
// pixel size, way into the blits and transparent flag, each blit against
// the reference: a path that a flag or a form chooses can change no pixel
// unnoticed. The sources' byte 3 varies (palette entries' too) and the
// destination holds random bytes, so that the rules for byte 3 show.
TEST_F(MemImgBlit, DifferentialTableOfFlagModeAndSourceKind)
{
    enum Way { AT_POINT, RUN_TABLE, SOURCE_RECT, STRETCHED, TURNED, TURNED_OVER };
    static constexpr const char *WAYS[] = {"at a point", "run walk", "source rectangle", "stretched", "turned",
                                           "turned over"};
    uint64_t seed = 0xD1FF7AB1E;
    auto rnd = [&](int n) { return int(QnTest::SplitMix(seed) % uint64_t(n)); };
    // Wider than an AVX-512 register of 32-bit pixels, with a tail.
    constexpr int W = 21, H = 3;
    for (int form = 0; form < LoopForms(); ++form)
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            for (int p : {255, 128, 77})
                for (Kind kind : {DIRECT, ALPHA, PALETTE})
                    for (int type : {0, 1})
                        for (Way way : {AT_POINT, RUN_TABLE, SOURCE_RECT, STRETCHED, TURNED, TURNED_OVER})
                            for (int t : {0, 1}) {
                                if (way == RUN_TABLE && t == 0) continue;
                                SCOPED_TRACE(testing::Message() << "form " << form << " mode " << mode << " p " << p
                                                                << " kind " << kind << " type " << type << " "
                                                                << WAYS[way] << " transparent " << t);
                                Images images;
                                MEMIMG *whole = images.Add(), *dst = images.Add();
                                const uint32_t key = kind == PALETTE ? 2u : type == 1 ? 0x5A00FF00u : 0x07E0u;
                                const uint32_t values[5] = {0x00000000u, 0xC81E1E1Eu, 0x64030300u, key,
                                                            uint32_t(QnTest::SplitMix(seed))};
                                const uint8_t alphas[4] = {0, 255, 128, uint8_t(1 + rnd(254))};
                                const bool view = way == SOURCE_RECT;
                                MakeSource(whole, type, kind, view ? W + 4 : W, view ? H + 2 : H, key, 1, 1,
                                           [&](int, int) -> uint32_t {
                                               if (kind == PALETTE) return uint32_t(rnd(6));
                                               const uint32_t v = values[rnd(5)];
                                               if (kind == ALPHA) return (v & 0xFFFFFF) | uint32_t(alphas[rnd(4)]) << 24;
                                               return type == 1 ? v : v & 0xFFFF;
                                           });
                                if (kind == PALETTE)
                                    for (int i = 0; i < 6; ++i) {
                                        const uint32_t entry = values[rnd(5)];
                                        std::memcpy(static_cast<uint8_t *>(whole->store->palette) + i * (type == 1 ? 4 : 2),
                                                    &entry, type == 1 ? 4 : 2);
                                    }
                                MEMIMG *src = whole;
                                if (view) {
                                    src = images.Add();
                                    DeriveMemImgRect(src, whole, 3, 1, W, H);
                                }
                                if (way != RUN_TABLE) whole->store->runTableValid = 0;
                                ASSERT_EQ(0, CreateMemImg(dst, 64, 12, type));
                                Scramble(*dst, seed);
                                const RECT clip = {2, 1, 62, 11};
                                SetMemImgDrawArea(&clip);
                                SetDraw(mode, p, 0xFFFFFF);
                                SetLoopForm(form);
                                // At a point the blit is cut by the clip on the left.
                                const int x = way == AT_POINT ? 0 : 5, y = 2;
                                const RECT rect = way == STRETCHED     ? RECT{x, y, x + 2 * W + 1, y + 2 * H}
                                                  : way == TURNED      ? RECT{x + W, y, x, y + H}
                                                  : way == TURNED_OVER ? RECT{x + W, y + H, x, y}
                                                                       : RECT{x, y, x + W, y + H};
                                const std::vector<uint8_t> before = Bytes(*dst);
                                if (way == TURNED || way == TURNED_OVER)
                                    MemImageBlitFlipped(dst, src, 1, way == TURNED_OVER, x, y, t, nullptr);
                                else if (way == STRETCHED)
                                    MemImageBlitScaled(dst, src, &rect, t, nullptr);
                                else
                                    MemImageBlit(dst, src, x, y, t, nullptr);
                                const std::vector<uint8_t> got = Bytes(*dst);
                                Restore(*dst, before);
                                ReferenceScaled(dst, src, rect, t, nullptr);
                                ASSERT_EQ(Bytes(*dst), got);
                            }
    ExpectPathsTaken({Path::BlendRows, Path::FastRows, Path::MaskedRuns, Path::PackedRows, Path::RunStretches,
                      Path::RunWalk, Path::ReplaceRows, Path::CopyRows, Path::HalfSum, Path::FastRow, Path::Span,
                      Path::Scalar});
    // Only the widest form walks mode 0's runs by the table's masks, and a
    // processor without it never has that form.
    if (WideRowsAvailable() == MEMIMG_FORM_AVX512) ExpectPathsTaken({Path::ReplaceRuns});
}

// ---- Anchors of the formulas ------------------------------------------------------------------

TEST_F(MemImgBlit, FormulaAnchors)
{
    struct Case {
        int type;
        Kind kind;
        bool graph;
        uint32_t bright;
        int g, a;             // blend-graph table value for the pixel, source alpha
        uint32_t src, dst, want;
    };
    // 32-bit values are 0x00RRGGBB with only blue set where it matters.
    const Case cases[] = {
        {1, DIRECT, true, 0xFFFFFF, 255, 255, 0x0000FF, 0x000000, 0x0000FE},   // R2: 254
        {1, DIRECT, true, 0xFFFFFF, 255, 255, 0x000000, 0x0000FF, 0x000000},   // R2: 0
        {1, ALPHA, true, 0xFFFFFF, 255, 200, 0x0000FF, 0x000000, 0x0000C6},    // R4: 255 x 255 x 200 / 65536
        {1, ALPHA, false, 0xFFFFFF, 0, 128, 0x0000FF, 0x000000, 0x00007F},     // R3: 127
        {1, ALPHA, false, 0xFFFFFF, 0, 128, 0x000000, 0x0000FF, 0x00007F},     // R3: 127
        {0, DIRECT, false, 0x800000, 0, 255, 0xF800, 0x0000, 0x7800},          // bright red 128: 31 -> 15
        {0, DIRECT, false, 0x008000, 0, 255, 0x07E0, 0x0000, 0x03E0},          // bright green 128: 63 -> 31
        {0, DIRECT, true, 0xFFFFFF, 128, 255, 0x0000, 0xF800, 0x7800},         // 16-bit R2 g 128: 31 -> 15
        {0, DIRECT, true, 0xFFFFFF, 128, 255, 0xF800, 0x0000, 0x7800},         // 0 -> 15
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind << " src " << std::hex << c.src);
        Images images;
        MEMIMG *src = images.Add(), *dst = images.Add(), *graph = nullptr;
        const uint32_t argb = c.type == 1 ? (c.src | uint32_t(c.a) << 24)
                                          : ((c.src >> 11 & 31) * 255 / 31) << 16 | ((c.src >> 5 & 63) * 255 / 63) << 8 |
                                                (c.src & 31) * 255 / 31 | uint32_t(c.a) << 24;
        MakeSource(src, c.type, c.kind, 1, 1, 0x12345, 0, 0, [&](int, int) {
            return c.kind == ALPHA || c.type == 1 ? argb : c.src;
        });
        ASSERT_EQ(0, CreateMemImg(dst, 1, 1, c.type));
        FillMemImgRect(dst, nullptr, c.dst);
        if (c.graph) {
            graph = images.Add();
            ASSERT_EQ(0, CreateMemImg(graph, 1, 1, 2));
            FillMemImgRect(graph, nullptr, 7);
            std::memset(MemImgDrawState.blendGraphTable, c.g, 256);
        }
        SetDraw(0, 0, c.bright);
        MemImageBlit(dst, src, 0, 0, 1, graph);
        EXPECT_EQ(c.want, GetMemImgPixel(dst, 0, 0) & (c.type == 1 ? 0xFFFFFF : 0xFFFF));
    }
    // R4 with g = a = 255 is one product over 65,536: 253 and 1.
    for (const auto &[s, d, want] : {std::tuple{0xFFu, 0x00u, 253u}, std::tuple{0x00u, 0xFFu, 1u}}) {
        Images images;
        MEMIMG *src = images.Add(), *dst = images.Add(), *graph = images.Add();
        MakeSource(src, 1, ALPHA, 1, 1, 0, 0, 0, [&](int, int) { return 0xFE000000u | s; });
        // Alpha 254 takes the translucent formula; turn it into 255 in place.
        static_cast<uint8_t *>(src->pixels)[3] = 255;
        ASSERT_EQ(0, CreateMemImg(dst, 1, 1, 1));
        ASSERT_EQ(0, CreateMemImg(graph, 1, 1, 2));
        FillMemImgRect(dst, nullptr, d);
        std::memset(MemImgDrawState.blendGraphTable, 255, 256);
        MemImageBlit(dst, src, 0, 0, 0, graph);   // opaque loop: R4 on every pixel
        EXPECT_EQ(want, GetMemImgPixel(dst, 0, 0) & 0xFF);
    }
}

// ---- The frame ------------------------------------------------------------------------------------

TEST_F(MemImgBlit, RefusalsLeaveTheDestination)
{
    Images images;
    MEMIMG *src32 = images.Add(), *src16 = images.Add(), *dst32 = images.Add(), *alphaDst = images.Add();
    MakeSource(src32, 1, DIRECT, 4, 4, 0, 1, 0, [](int, int) { return 0xFF808080u; });
    MakeSource(src16, 0, DIRECT, 4, 4, 0, 1, 0, [](int, int) { return 0x1234u; });
    ASSERT_EQ(0, CreateMemImg(dst32, 8, 8, 1));
    ASSERT_EQ(0, SetupMemImg(alphaDst, 8, 8, -1, 0, 1, 0, 1, 0, nullptr));
    FillMemImgRect(dst32, nullptr, 0);
    FillMemImgRect(alphaDst, nullptr, 0);
    // Modes without an operation; mode 1 at 0 and with a parameter outside
    // the tables' rows.
    for (const auto &[mode, param] : {std::pair{7, 254}, {12, 254}, {-1, 254}, {5, 254}, {9, 254}, {1, 0}, {1, 256}, {1, -1},
                                      {2, 0}, {3, 0}, {2, 256}, {3, -1}, {10, 256}, {11, -1}}) {
        SetDraw(mode, param, 0xFFFFFF);
        MemImageBlit(dst32, src32, 0, 0, 0, nullptr);
        MemImageBlitFlipped(dst32, src32, 1, 1, 0, 0, 0, nullptr);
    }
    SetDraw(0, 0, 0xFFFFFF);
    MemImageBlit(alphaDst, src32, 0, 0, 0, nullptr);
    MemImageBlit(dst32, src16, 0, 0, 0, nullptr);
    MemImageBlit(dst32, src32, INT_MAX - 1, 0, 0, nullptr);   // x + width past the int range
    MemImageBlit(dst32, src32, 0, INT_MIN + 1, 0, nullptr);
    MEMIMG unset = {};
    MemImageBlit(dst32, &unset, 0, 0, 0, nullptr);
    MemImageBlit(&unset, src32, 0, 0, 0, nullptr);
    MemImageBlit(nullptr, src32, 0, 0, 0, nullptr);
    MEMIMG *wide = images.Add(), *small = images.Add();
    ASSERT_EQ(0, CreateMemImg(wide, 4, 4, 1));   // not 1 byte per pixel
    ASSERT_EQ(0, CreateMemImg(small, 3, 4, 2));  // smaller than the source
    MemImageBlit(dst32, src32, 0, 0, 0, wide);
    MemImageBlit(dst32, src32, 0, 0, 0, small);
    // An empty clip rectangle (the state at start) and a source outside it.
    const RECT empty = {0, 0, 0, 0}, corner = {6, 6, 8, 8};
    SetMemImgDrawArea(&empty);
    MemImageBlit(dst32, src32, 0, 0, 0, nullptr);
    SetMemImgDrawArea(&corner);
    MemImageBlit(dst32, src32, 0, 0, 0, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(0u, GetMemImgPixel(dst32, x, y)) << x << "," << y;
            EXPECT_EQ(0u, GetMemImgPixel(alphaDst, x, y));
        }
    // The clip rectangle is kept inside the destination.
    const RECT beyond = {-100, -100, 100, 100};
    SetMemImgDrawArea(&beyond);
    MemImageBlit(dst32, src32, 6, 6, 0, nullptr);
    EXPECT_EQ(0xFF808080u, GetMemImgPixel(dst32, 7, 7));
}

TEST_F(MemImgBlit, EveryParameterDrawsOneModeZeroPicture)
{
    Images images;
    MEMIMG *src = images.Add(), *dst = images.Add();
    uint64_t seed = 7;
    MakeSource(src, 0, ALPHA, 9, 3, 0, 1, 0, [&](int, int) { return uint32_t(QnTest::SplitMix(seed)); });
    ASSERT_EQ(0, CreateMemImg(dst, 9, 3, 0));
    FillMemImgRect(dst, nullptr, 0x1234);
    SetDraw(0, 0, 0x80FF40);
    MemImageBlit(dst, src, 0, 0, 1, nullptr);
    const std::vector<uint8_t> first = Bytes(*dst);
    for (int p : {1, 128, 255}) {
        FillMemImgRect(dst, nullptr, 0x1234);
        SetDraw(0, p, 0x80FF40);
        MemImageBlit(dst, src, 0, 0, 1, nullptr);
        EXPECT_EQ(first, Bytes(*dst)) << p;
    }
    FillMemImgRect(dst, nullptr, 0x1234);
    SetDraw(1, 255, 0x80FF40);
    MemImageBlit(dst, src, 0, 0, 1, nullptr);
    EXPECT_EQ(first, Bytes(*dst));
}

TEST_F(MemImgBlit, KeysAndPaths)
{
    Images images;
    MEMIMG *dst = images.Add();
    ASSERT_EQ(0, CreateMemImg(dst, 4, 1, 1));

    // A 32-bit pixel equal to the key but in byte 3 is drawn; one equal in
    // all 32 bits is not.
    MEMIMG *direct = images.Add();
    MakeSource(direct, 1, DIRECT, 2, 1, 0x00FF0000, 0, 1, [](int x, int) { return x == 0 ? 0xFFFF0000u : 0xFF00FF00u; });
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlit(dst, direct, 0, 0, 1, nullptr);
    EXPECT_EQ(0xFFFF0000u, GetMemImgPixel(dst, 0, 0));
    direct->store->transparentColor = 0xFFFF0000;
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlit(dst, direct, 0, 0, 1, nullptr);   // no run table: the colour-key loop
    EXPECT_EQ(0u, GetMemImgPixel(dst, 0, 0));
    EXPECT_EQ(0xFF00FF00u, GetMemImgPixel(dst, 1, 0));

    // A palette index equal to the key is skipped in both paths; flag 1 with
    // the transparent-colour enable off draws everything.
    MEMIMG *pal = images.Add();
    MakeSource(pal, 1, PALETTE, 3, 1, 2, 1, 1, [](int x, int) { return uint32_t(x + 1); });
    for (int clipRight : {3, 2}) {   // whole: run walk; one pixel clipped: colour-key loop
        const RECT clip = {0, 0, clipRight, 1};
        SetMemImgDrawArea(&clip);
        FillMemImgRect(dst, nullptr, 0xAA);
        MemImageBlit(dst, pal, 0, 0, 1, nullptr);
        EXPECT_EQ(0xAAu, GetMemImgPixel(dst, 1, 0)) << clipRight;
        EXPECT_NE(0xAAu, GetMemImgPixel(dst, 0, 0)) << clipRight;
    }
    pal->store->transparentEnable = 0;
    FillMemImgRect(dst, nullptr, 0xAA);
    MemImageBlit(dst, pal, 0, 0, 1, nullptr);
    EXPECT_NE(0xAAu, GetMemImgPixel(dst, 1, 0));

    // The opaque loop shows an alpha source unblended, alpha 0 included.
    MEMIMG *alpha = images.Add();
    MakeSource(alpha, 1, ALPHA, 2, 1, 0, 1, 0, [](int x, int) { return x == 0 ? 0x00102030u : 0x80405060u; });
    FillMemImgRect(dst, nullptr, 0xFFFFFFFF);
    MemImageBlit(dst, alpha, 0, 0, 0, nullptr);
    EXPECT_EQ(0x00102030u, GetMemImgPixel(dst, 0, 0));
    EXPECT_EQ(0x80405060u, GetMemImgPixel(dst, 1, 0));
}

TEST_F(MemImgBlit, DrawingIntoAnImageMarksItsRunTableStale)
{
    // A blit into an image leaves its run table behind its pixels: the table
    // is marked stale, and a later whole blit with the transparent flag tests
    // the pixels instead of skipping by the runs of the last upload.
    Images images;
    MEMIMG *src = images.Add(), *dst = images.Add(), *paint = images.Add();
    MakeSource(src, 1, DIRECT, 4, 1, 0xFF000000, 1, 1, [](int x, int) { return x < 2 ? 0xFF000000u : 0xFF0000FFu; });
    ASSERT_EQ(0, CreateMemImg(paint, 2, 1, 1));
    FillMemImgRect(paint, nullptr, 0xFF00FF00);
    ASSERT_EQ(1, src->store->runTableValid);
    MemImageBlit(src, paint, 0, 0, 0, nullptr);   // the key pixels become green
    EXPECT_EQ(0, src->store->runTableValid);
    ASSERT_EQ(0, CreateMemImg(dst, 4, 1, 1));
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlit(dst, src, 0, 0, 1, nullptr);
    EXPECT_EQ(0xFF00FF00u, GetMemImgPixel(dst, 0, 0));
    EXPECT_EQ(0xFF0000FFu, GetMemImgPixel(dst, 2, 0));
    // A table that claims to be valid is what a whole blit follows.
    src->store->runTableValid = 1;
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlit(dst, src, 0, 0, 1, nullptr);
    EXPECT_EQ(0u, GetMemImgPixel(dst, 0, 0));   // skipped by the old runs
    MEMIMG *view = images.Add();
    DeriveMemImgRect(view, src, 0, 0, 3, 1);   // a part of the store: the colour-key loop
    MemImageBlit(dst, view, 0, 0, 1, nullptr);
    EXPECT_EQ(0xFF00FF00u, GetMemImgPixel(dst, 0, 0));
}

TEST_F(MemImgBlit, AStaleTranslucentRunStaysTranslucent)
{
    // An alpha source's translucent runs take the translucent formula on
    // every pixel, whatever alpha it has now: a pixel made opaque after the
    // upload is blended at a = 255, one made clear is left. Every loop form
    // (scalar, SSE2, AVX2) draws the same; pixels 2-11 form the run, long
    // enough for a whole group and a remainder.
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        Images images;
        MEMIMG *src = images.Add(), *dst = images.Add();
        MakeSource(src, type, ALPHA, 16, 1, 0, 1, 1,
                   [](int x, int) { return x < 2 ? 0u : x < 12 ? 0x80FFFFFFu : 0xFFFFFFFFu; });
        ASSERT_EQ(1, src->store->runTableValid);
        const int alphaByte = type == 1 ? 3 : 2, bytes = src->store->colorFormat->bytesPerPixel;
        for (int x : {3, 11}) static_cast<uint8_t *>(src->pixels)[x * bytes + alphaByte] = 255;
        static_cast<uint8_t *>(src->pixels)[9 * bytes + alphaByte] = 0;
        ASSERT_EQ(0, CreateMemImg(dst, 16, 1, type));
        std::vector<uint8_t> first;
        for (int form = 0; form < LoopForms(); ++form) {
            SetLoopForm(form);
            FillMemImgRect(dst, nullptr, type == 1 ? 0x00204060u : 0x0841u);
            MemImageBlit(dst, src, 0, 0, 1, nullptr);
            if (first.empty()) first = Bytes(*dst);
            EXPECT_EQ(first, Bytes(*dst)) << "loop form " << form;
        }
        const uint32_t white = type == 1 ? 0xFFFFFFu : 0xFFFFu;
        EXPECT_NE(white, GetMemImgPixel(dst, 3, 0) & white);    // blended at a = 255, not copied
        EXPECT_NE(white, GetMemImgPixel(dst, 11, 0) & white);
        EXPECT_EQ(type == 1 ? 0x00204060u : 0x0841u, GetMemImgPixel(dst, 9, 0));   // a = 0 leaves it
        EXPECT_EQ(white, GetMemImgPixel(dst, 12, 0) & white);
    }
}

TEST_F(MemImgBlit, AddSubtractMultiplyRunWalkFollowsTheTable)
{
    // Modes 2, 3 and 4 on a 32-bit alpha source walk the run table in every
    // loop form: random stretches of clear, opaque and translucent pixels
    // (runs split at 64, groups cut at every edge) against the reference
    // while the table is fresh; then with pixels repainted after the
    // upload, where each form must draw what the scalar walk of the stale
    // table draws.
    uint64_t seed = 0xADDA1;
    for (int width : {1, 2, 3, 15, 16, 17, 63, 64, 65, 130})
        for (int mode : {2, 3, 4})
            for (int p : {255, 200, 77}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " mode " << mode << " p " << p);
                Images images;
                MEMIMG *src = images.Add(), *dst = images.Add();
                int left = 0, kind = 0;
                MakeSource(src, 1, ALPHA, width, 3, 0, 1, 1, [&](int, int) -> uint32_t {
                    if (left-- == 0) {
                        left = int(QnTest::SplitMix(seed) % 20);
                        kind = int(QnTest::SplitMix(seed) % 3);
                    }
                    const uint32_t v = uint32_t(QnTest::SplitMix(seed));
                    return kind == 0 ? v & 0x00FFFFFF : kind == 1 ? v | 0xFF000000 : (v & 0x7FFFFFFF) | 0x01000000;
                });
                ASSERT_EQ(1, src->store->runTableValid);
                ASSERT_EQ(0, CreateMemImg(dst, width + 7, 5, 1));
                Scramble(*dst, seed);
                SetDraw(mode, p, 0xFFFFFF);
                const std::vector<uint8_t> before = Bytes(*dst);
                ReferenceBlit(dst, src, 3, 1, 1, nullptr);
                ExpectEveryForm(dst, src, 3, 1, before, Bytes(*dst), "fresh table");
                // Every alpha class moved into every kind of run.
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x)
                        if (QnTest::SplitMix(seed) % 3 == 0) {
                            const uint8_t alphas[3] = {0, 255, 128};
                            static_cast<uint8_t *>(src->pixels)[y * src->store->pitch + x * 4 + 3] =
                                alphas[QnTest::SplitMix(seed) % 3];
                        }
                ExpectEveryForm(dst, src, 3, 1, before, {}, "stale table");
            }
}

TEST_F(MemImgBlit, AddSubtractRunWalkOfTranslucentEdges)
{
    // Sprite-like rows at p = 255 and below: a few translucent pixels at each end and
    // an opaque middle, the translucent pixels of neighbouring 16-pixel
    // groups in different lanes; and the same with one row whose translucent
    // stretch of 24 pixels crosses from one group into the next, so that
    // both hold translucent pixels in the same lanes. Every loop form against
    // the reference with the table fresh, and against the scalar walk once
    // the alphas are repainted.
    struct Case {
        int width;
        int wideRow;   // the row with the long stretch, -1 none
    };
    const Case cases[] = {{16, -1}, {40, -1}, {64, -1}, {100, -1}, {130, -1}, {64, 2}, {130, 5}};
    uint64_t seed = 0xED6E5;
    for (const Case &c : cases)
        for (int mode : {2, 3})
            for (int p : {255, 200}) {
                SCOPED_TRACE(testing::Message()
                             << "width " << c.width << " wide row " << c.wideRow << " mode " << mode << " p " << p);
                const int height = 8;
                Images images;
                MEMIMG *src = images.Add(), *dst = images.Add();
                MakeSource(src, 1, ALPHA, c.width, height, 0, 1, 1, [&](int x, int y) -> uint32_t {
                    const uint32_t v = uint32_t(QnTest::SplitMix(seed)) & 0x00FFFFFF;
                    const int inset = y % 4, edge = y == c.wideRow ? 24 : 1 + y % 5;
                    if (x < inset || x >= c.width - inset) return v;
                    if (x < inset + edge || x >= c.width - inset - edge) return v | uint32_t(1 + x * 37 % 254) << 24;
                    return v | 0xFF000000;
                });
                ASSERT_EQ(1, src->store->runTableValid);
                ASSERT_EQ(0, CreateMemImg(dst, c.width + 5, height + 2, 1));
                Scramble(*dst, seed);
                SetDraw(mode, p, 0xFFFFFF);
                const std::vector<uint8_t> before = Bytes(*dst);
                ReferenceBlit(dst, src, 2, 1, 1, nullptr);
                ExpectEveryForm(dst, src, 2, 1, before, Bytes(*dst), "fresh table");
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < c.width; ++x)
                        static_cast<uint8_t *>(src->pixels)[y * src->store->pitch + x * 4 + 3] = uint8_t(QnTest::SplitMix(seed));
                ExpectEveryForm(dst, src, 2, 1, before, {}, "stale table");
            }
}

TEST_F(MemImgBlit, AddRunWalkTakesTheFormulaOfTheRun)
{
    // A stale table decides the formula, not the alpha the pixel has now:
    // white pixels in mode 2 at p = 255 onto black with byte 3 0xC0. Pixels
    // 2-11 form a translucent run (alpha 0x80), 12-15 an opaque one.
    Images images;
    MEMIMG *src = images.Add(), *dst = images.Add();
    MakeSource(src, 1, ALPHA, 16, 1, 0, 1, 1,
               [](int x, int) { return x < 2 ? 0x00FFFFFFu : x < 12 ? 0x80FFFFFFu : 0xFFFFFFFFu; });
    ASSERT_EQ(1, src->store->runTableValid);
    uint8_t *alpha = static_cast<uint8_t *>(src->pixels) + 3;
    alpha[0 * 4] = 255;    // in the clear run: still left
    alpha[3 * 4] = 255;    // translucent run: (255 * 255 * 255) >> 16 = 253
    alpha[9 * 4] = 0;      // translucent run: 0 added, byte 3 still rewritten
    alpha[13 * 4] = 128;   // opaque run: the whole 255
    ASSERT_EQ(0, CreateMemImg(dst, 16, 1, 1));
    SetDraw(2, 255, 0xFFFFFF);
    struct Want {
        int x;
        uint32_t pixel;
    };
    const Want wants[] = {{0, 0xC0000000}, {2, 0x007F7F7F}, {3, 0x00FDFDFD}, {9, 0}, {13, 0x00FFFFFF}};
    for (int form = 0; form < LoopForms(); ++form) {
        SetLoopForm(form);
        FillMemImgRect(dst, nullptr, 0xC0000000);
        MemImageBlit(dst, src, 0, 0, 1, nullptr);
        for (const Want &w : wants) EXPECT_EQ(w.pixel, GetMemImgPixel(dst, w.x, 0)) << "pixel " << w.x << " loop form " << form;
    }
}

TEST_F(MemImgBlit, RandomCallsStayInsideTheirImages)
{
    uint64_t seed = 0xC0FFEE;
    auto rnd = [&](int n) { return int(QnTest::SplitMix(seed) % uint64_t(n)); };
    for (int iter = 0; iter < 20000; ++iter) {
        Images images;
        const int type = rnd(2);
        MEMIMG *canvas = images.Add(), *dst = images.Add(), *src = images.Add(), *graph = nullptr;
        ASSERT_EQ(0, SetupMemImg(canvas, 90, 90, -1, 0, type, 0, 0, 0, nullptr));
        std::memset(canvas->pixels, 0x5A, size_t(canvas->store->pitch) * 90);
        const int w = rnd(71), h = rnd(71);
        DeriveMemImgRect(dst, canvas, 10, 10, 70, 70);
        const Kind kind = Kind(rnd(3));
        if (w > 0 && h > 0) {
            MakeSource(src, rnd(4) == 0 ? 1 - type : type, kind, w, h, uint32_t(rnd(3)), rnd(2), rnd(2),
                       [&](int, int) { return uint32_t(QnTest::SplitMix(seed)) & (kind == PALETTE ? 3u : ~0u); });
            if (kind == PALETTE && rnd(2)) src->store->paletteEntriesUsed = 1000;   // clamped
        }
        if (rnd(3) == 0) {
            graph = images.Add();
            ASSERT_EQ(0, CreateMemImg(graph, 1 + rnd(72), 1 + rnd(72), rnd(4) == 0 ? 1 : 2));
        }
        const RECT clip = {rnd(200) - 100, rnd(200) - 100, rnd(200) - 50, rnd(200) - 50};
        SetMemImgDrawArea(&clip);
        SetDraw(rnd(15) - 1, rnd(256), rnd(2) ? 0xFFFFFF : uint32_t(rnd(1 << 24)));
        SetLoopForm(rnd(LoopForms()));
        MemImageBlit(dst, src, rnd(200001) - 100000, rnd(200001) - 100000, rnd(2), graph);
        MemImageBlit(dst, src, rnd(100) - 30, rnd(100) - 30, rnd(2), graph);
        // The scaled entries: corners near the int range's ends, reversed,
        // empty and wholly outside rectangles, a null rectangle.
        const int edges[] = {INT_MIN, INT_MIN + 1, -70000, -1, 0, 35, 69, 70, 71, 65600, INT_MAX - 1, INT_MAX};
        auto corner = [&] { return rnd(3) == 0 ? edges[rnd(12)] : rnd(160) - 40; };
        const RECT rect = {corner(), corner(), corner(), corner()};
        MemImageBlitScaled(dst, src, rnd(20) == 0 ? nullptr : &rect, rnd(2), graph);
        MemImageBlitRect(dst, src, corner(), corner(), corner(), corner(), rnd(2), graph);
        MemImageBlitFlipped(dst, src, rnd(2), rnd(2), corner(), corner(), rnd(2), graph);
        const uint8_t *p = static_cast<const uint8_t *>(canvas->pixels);
        const int pitch = canvas->store->pitch, bytes = type == 1 ? 4 : 2;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < pitch; ++x) {
                const bool inside = y >= 10 && y < 80 && x >= 10 * bytes && x < 80 * bytes;
                if (!inside && p[y * pitch + x] != 0x5A) FAIL() << "canary at " << x << "," << y << " iteration " << iter;
            }
    }
}

using QnTest::GuardedPixels;

TEST_F(MemImgBlit, ReadsStayInsideTheSource)
{
    uint64_t seed = 0x6A4D;
    auto rnd = [&](int n) { return int(QnTest::SplitMix(seed) % uint64_t(n)); };
    for (int iter = 0; iter < 3000; ++iter) {
        const int type = rnd(2), kind = rnd(3), w = 1 + rnd(40), h = 1 + rnd(40);
        const int bytes = kind == PALETTE ? 1 : (kind == ALPHA || type == 1) ? 4 : 2;
        GuardedPixels block(size_t(w) * h * bytes);
        uint8_t *pixels = rnd(2) ? block.AtStart() : block.AtEnd();
        std::memset(pixels, rnd(256), size_t(w) * h * bytes);
        Images images;
        MEMIMG *src = images.Add(), *dst = images.Add(), *graphStore = nullptr, *graph = nullptr;
        ASSERT_EQ(0, SetupMemImg(src, w, h, w * bytes, 0, type, kind == PALETTE, kind == ALPHA, 0, pixels));
        ASSERT_EQ(0, CreateMemImg(dst, 100, 100, type));
        if (rnd(3) == 0) {
            // A blend graph of the source's size, read through the same guard.
            static GuardedPixels graphBlock(64 * 64);
            graphStore = images.Add();
            ASSERT_EQ(0, SetupMemImg(graphStore, w, h, w, 0, 2, 0, 0, 0, graphBlock.AtEnd() + 64 * 64 - w * h));
            graph = graphStore;
        }
        const RECT all = {0, 0, 100, 100};
        SetMemImgDrawArea(&all);
        SetLoopForm(rnd(LoopForms()));
        RECT rect = {rnd(140) - 20, rnd(140) - 20, rnd(140) - 20, rnd(140) - 20};
        if (rnd(2)) {
            // The own size, mirrored on either axis: rows read backwards.
            rect.right = rect.left + w;
            rect.bottom = rect.top + h;
            if (rnd(2)) std::swap(rect.left, rect.right);
            if (rnd(2)) std::swap(rect.top, rect.bottom);
        }
        src->store->transparentEnable = rnd(2);
        MemImageBlitScaled(dst, src, &rect, rnd(2), graph);
        MemImageBlit(dst, src, rect.left, rect.top, rnd(2), graph);
    }
}

// ---- The scaled blit's mapping, transparency and frame ------------------------------------------

TEST_F(MemImgBlit, ScaledColumnsAndRows)
{
    struct Case {
        int size, from, to, clipStart;
        std::vector<int> want;   // source column per destination pixel from 0, -1 where untouched
    };
    const Case cases[] = {
        {3, 0, 10, 0, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2}},
        {3, 10, 0, 0, {2, 2, 2, 2, 1, 1, 1, 0, 0, 0}},
        {8, 0, 4, 0, {0, 2, 4, 6, -1}},
        {8, 4, 0, 0, {7, 5, 3, 1, -1}},
        {5, 5, 0, 0, {4, 3, 2, 1, 0}},
        {3, 0, 10, 5, {-1, -1, -1, -1, -1, 1, 1, 2, 2, 2}},   // clipping keeps the sampling
        {3, 10, 0, 5, {-1, -1, -1, -1, -1, 1, 1, 0, 0, 0}},
        {3, 4, 4, 0, {-1, -1, -1, -1, -1, -1}},               // equal corners draw nothing
        {2, -3, 3, 0, {1, 1, 1, -1}},                         // 6 wide from x = -3
    };
    for (int axis = 0; axis < 2; ++axis)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " size " << c.size << " " << c.from << " to " << c.to);
            Images images;
            MEMIMG *src = images.Add(), *dst = images.Add();
            const int sw = axis == 0 ? c.size : 1, sh = axis == 0 ? 1 : c.size;
            MakeSource(src, 1, DIRECT, sw, sh, 0, 0, 0, [](int x, int y) { return 0xFF000001u + uint32_t(x + y); });
            const int n = int(c.want.size());
            ASSERT_EQ(0, CreateMemImg(dst, axis == 0 ? n : 1, axis == 0 ? 1 : n, 1));
            FillMemImgRect(dst, nullptr, 0);
            const RECT clip = {axis == 0 ? c.clipStart : 0, axis == 0 ? 0 : c.clipStart, 100, 100};
            SetMemImgDrawArea(&clip);
            if (axis == 0)
                MemImageBlitRect(dst, src, c.from, 0, c.to, 1, 0, nullptr);
            else
                MemImageBlitRect(dst, src, 0, c.from, 1, c.to, 0, nullptr);
            std::vector<int> got;
            for (int i = 0; i < n; ++i)
                got.push_back(int(GetMemImgPixel(dst, axis == 0 ? i : 0, axis == 0 ? 0 : i) & 0xFF) - 1);
            EXPECT_EQ(c.want, got);
        }
}

TEST_F(MemImgBlit, ScaledTransparency)
{
    Images images;
    MEMIMG *dst = images.Add();
    ASSERT_EQ(0, CreateMemImg(dst, 4, 1, 1));

    // An alpha source without the transparent flag blends every pixel, a =
    // 255 included, where the unscaled blit copies.
    MEMIMG *alpha = images.Add();
    MakeSource(alpha, 1, ALPHA, 2, 1, 0, 1, 0, [](int x, int) { return x == 0 ? 0xFF0000FFu : 0x000000FFu; });
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlitFlipped(dst, alpha, 1, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(0x00u, GetMemImgPixel(dst, 0, 0));   // a = 0: unchanged
    EXPECT_EQ(0xFEu, GetMemImgPixel(dst, 1, 0));   // 255 over 0 at a = 255
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlitFlipped(dst, alpha, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(0xFF0000FFu, GetMemImgPixel(dst, 0, 0));
    // With the flag on, a = 0 is skipped and a = 255 drawn whole.
    FillMemImgRect(dst, nullptr, 0x11);
    MemImageBlitRect(dst, alpha, 4, 0, 0, 1, 1, nullptr);
    EXPECT_EQ(0x11u, GetMemImgPixel(dst, 0, 0));
    EXPECT_EQ(0x11u, GetMemImgPixel(dst, 1, 0));
    EXPECT_EQ(0xFF0000FFu, GetMemImgPixel(dst, 2, 0));
    EXPECT_EQ(0xFF0000FFu, GetMemImgPixel(dst, 3, 0));

    // The key is compared in all 32 bits; with the enable off nothing is
    // skipped.
    MEMIMG *direct = images.Add();
    MakeSource(direct, 1, DIRECT, 2, 1, 0x00FF0000, 0, 1, [](int x, int) { return x == 0 ? 0xFFFF0000u : 0xFF00FF00u; });
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlitFlipped(dst, direct, 1, 0, 0, 0, 1, nullptr);
    EXPECT_EQ(0xFFFF0000u, GetMemImgPixel(dst, 1, 0));
    direct->store->transparentColor = 0xFFFF0000;
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlitFlipped(dst, direct, 1, 0, 0, 0, 1, nullptr);
    EXPECT_EQ(0u, GetMemImgPixel(dst, 1, 0));
    EXPECT_EQ(0xFF00FF00u, GetMemImgPixel(dst, 0, 0));
    direct->store->transparentEnable = 0;
    MemImageBlitFlipped(dst, direct, 1, 0, 0, 0, 1, nullptr);
    EXPECT_EQ(0xFFFF0000u, GetMemImgPixel(dst, 1, 0));
}

TEST_F(MemImgBlit, ScaledBlendGraphFollowsTheSource)
{
    // A 2 x 2 white source stretched to 4 x 4: each blend-graph byte serves
    // a 2 x 2 block, and mirrored it is read mirrored.
    Images images;
    MEMIMG *src = images.Add(), *dst = images.Add(), *graph = images.Add();
    MakeSource(src, 1, DIRECT, 2, 2, 0, 0, 0, [](int, int) { return 0xFFFFFFFFu; });
    ASSERT_EQ(0, CreateMemImg(dst, 4, 4, 1));
    ASSERT_EQ(0, CreateMemImg(graph, 2, 2, 2));
    for (int i = 0; i < 4; ++i) static_cast<uint8_t *>(graph->pixels)[(i / 2) * graph->store->pitch + i % 2] = uint8_t(i);
    const uint8_t table[4] = {0, 64, 128, 255};
    std::memcpy(MemImgDrawState.blendGraphTable, table, 4);
    const uint32_t blockOf[4] = {0, 63, 127, 254};   // 255 g / 256 over 0
    for (const auto &[mirrorX, mirrorY] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        FillMemImgRect(dst, nullptr, 0);
        MemImageBlitRect(dst, src, mirrorX ? 4 : 0, mirrorY ? 4 : 0, mirrorX ? 0 : 4, mirrorY ? 0 : 4, 0, graph);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int gx = mirrorX ? 1 - x / 2 : x / 2, gy = mirrorY ? 1 - y / 2 : y / 2;
                EXPECT_EQ(blockOf[gy * 2 + gx], GetMemImgPixel(dst, x, y) & 0xFF) << x << "," << y << " " << mirrorX << mirrorY;
            }
    }
}

TEST_F(MemImgBlit, ScaledFrame)
{
    Images images;
    MEMIMG *src = images.Add(), *dst = images.Add();
    MakeSource(src, 1, DIRECT, 4, 1, 0xFF000000, 1, 1, [](int x, int) { return x < 2 ? 0xFF000000u : 0xFF0000FFu; });
    ASSERT_EQ(0, CreateMemImg(dst, 8, 2, 1));

    // The own size unmirrored is the unscaled blit, its run walk included:
    // paint over the key pixels and keep the table claiming to be valid, and
    // the old runs still skip them.
    MEMIMG *paint = images.Add();
    ASSERT_EQ(0, CreateMemImg(paint, 2, 1, 1));
    FillMemImgRect(paint, nullptr, 0xFF00FF00);
    MemImageBlit(src, paint, 0, 0, 0, nullptr);
    src->store->runTableValid = 1;
    for (int entry = 0; entry < 2; ++entry) {
        FillMemImgRect(dst, nullptr, 0);
        if (entry == 0) MemImageBlitRect(dst, src, 1, 1, 5, 2, 1, nullptr);
        if (entry == 1) MemImageBlitFlipped(dst, src, 0, 0, 1, 1, 1, nullptr);
        EXPECT_EQ(0u, GetMemImgPixel(dst, 1, 1)) << entry;
        EXPECT_EQ(0xFF0000FFu, GetMemImgPixel(dst, 3, 1)) << entry;
    }
    // Mirrored, the scaled loop tests the pixels themselves.
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlitFlipped(dst, src, 1, 0, 0, 0, 1, nullptr);
    EXPECT_EQ(0xFF00FF00u, GetMemImgPixel(dst, 3, 0));

    // Refusals draw nothing: another colour type, a destination with alpha,
    // a blend mode without an operation, a blend graph smaller than the
    // source, extents and sources of 65,536 or more, a null rectangle.
    MEMIMG *src16 = images.Add(), *alphaDst = images.Add(), *small = images.Add(), *tall = images.Add();
    MakeSource(src16, 0, DIRECT, 2, 2, 0, 0, 0, [](int, int) { return 0x1234u; });
    ASSERT_EQ(0, SetupMemImg(alphaDst, 8, 2, -1, 0, 1, 0, 1, 0, nullptr));
    ASSERT_EQ(0, CreateMemImg(small, 3, 1, 2));
    ASSERT_EQ(0, CreateMemImg(tall, 1, 65536, 1));
    FillMemImgRect(tall, nullptr, 0xFFFFFFFF);
    FillMemImgRect(dst, nullptr, 0);
    FillMemImgRect(alphaDst, nullptr, 0);
    MemImageBlitRect(dst, src16, 0, 0, 8, 2, 0, nullptr);
    MemImageBlitRect(alphaDst, src, 0, 0, 8, 2, 0, nullptr);
    MemImageBlitRect(dst, src, 0, 0, 8, 2, 0, small);
    MemImageBlitRect(dst, src, 0, 0, 65536, 2, 0, nullptr);
    MemImageBlitRect(dst, src, 8, 2, -65528, 0, 0, nullptr);
    MemImageBlitRect(dst, tall, 0, 0, 1, 2, 0, nullptr);
    MemImageBlitScaled(dst, src, nullptr, 0, nullptr);
    for (int mode : {5, -1, 12}) {
        SetDraw(mode, 128, 0xFFFFFF);
        MemImageBlitRect(dst, src, 0, 0, 8, 2, 0, nullptr);
    }
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(0u, GetMemImgPixel(dst, x, y)) << x << "," << y;
            EXPECT_EQ(0u, GetMemImgPixel(alphaDst, x, y));
        }
    // Start offsets past 32,768 keep the closed-form mapping: 3 columns over
    // 60,000 pixels, clipped to the last 8.
    SetDraw(0, 0, 0xFFFFFF);
    MEMIMG *three = images.Add(), *wide = images.Add();
    MakeSource(three, 1, DIRECT, 3, 1, 0, 0, 0, [](int x, int) { return 0xFF000001u + uint32_t(x); });
    ASSERT_EQ(0, CreateMemImg(wide, 8, 1, 1));
    MemImageBlitRect(wide, three, -59992, 0, 8, 1, 0, nullptr);
    for (int x = 0; x < 8; ++x) {
        const int64_t i = x + 59992;
        EXPECT_EQ(uint32_t(i * 65536 / (int64_t(60000) * 65536 / 3)), (GetMemImgPixel(wide, x, 0) & 0xFF) - 1) << x;
    }

    // The scaled blit copies a palette into its own work copy.
    MEMIMG *pal = images.Add();
    MakeSource(pal, 1, PALETTE, 2, 1, 0, 0, 0, [](int x, int) { return uint32_t(x); });
    std::memset(MemImgDrawState.paletteWork, 0xEE, sizeof MemImgDrawState.paletteWork);
    MemImageBlitFlipped(dst, pal, 1, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(0, std::memcmp(MemImgDrawState.paletteWorkScaled, pal->store->palette,
                             size_t(pal->store->paletteEntriesUsed) * 4));
    EXPECT_EQ(0xEE, MemImgDrawState.paletteWork[0]);
    EXPECT_EQ(GetMemImgPixel(dst, 0, 0), static_cast<const uint32_t *>(pal->store->palette)[1]);
}

// ---- Mode 1 --------------------------------------------------------------------------------------

namespace {

// One anchor of a mode's formulas: a two-pixel source of one value drawn
// over a destination of one value through the named loop.
enum Entry { OPAQUE_LOOP, KEY_LOOP, RUN_WALK, SCALED_LOOP };
struct Anchor {
    const char *what;
    int type;
    Kind kind;
    Entry entry;
    int p;
    uint32_t bright;
    int g;   // blend-graph table value, -1 without a graph
    int a;   // source alpha for alpha sources
    uint32_t src, dst, want;   // 32-bit 0xAARRGGBB (byte 3 of src only for direct sources) or 16-bit values
};

uint32_t DrawAnchor(int mode, const Anchor &c)
{
    Images images;
    MEMIMG *src = images.Add(), *dst = images.Add(), *graph = nullptr;
    // Two pixels, so that the scaled entry mirrors them.
    auto word = [&](int, int) -> uint32_t {
        if (c.kind == PALETTE) return 1;
        if (c.kind == ALPHA) {
            if (c.type == 1) return (c.src & 0xFFFFFF) | uint32_t(c.a) << 24;
            const uint32_t r = (c.src >> 11 & 31) * 255 / 31, g = (c.src >> 5 & 63) * 255 / 63, b = (c.src & 31) * 255 / 31;
            return uint32_t(c.a) << 24 | r << 16 | g << 8 | b;
        }
        return c.src;
    };
    MakeSource(src, c.type, c.kind, 2, 1, 0x0BADBAD, 1, 1, word);
    src->store->transparentEnable = 1;
    if (c.kind == PALETTE) std::memcpy(static_cast<uint8_t *>(src->store->palette) + (c.type == 1 ? 4 : 2), &c.src, c.type == 1 ? 4 : 2);
    EXPECT_EQ(0, CreateMemImg(dst, 2, 1, c.type));
    FillMemImgRect(dst, nullptr, c.dst);
    if (c.g >= 0) {
        graph = images.Add();
        EXPECT_EQ(0, CreateMemImg(graph, 2, 1, 2));
        FillMemImgRect(graph, nullptr, 9);
        std::memset(MemImgDrawState.blendGraphTable, c.g, 256);
    }
    SetMemImgDrawBlendMode(mode, c.p);
    SetMemImgDrawBright(c.bright);
    src->store->runTableValid = c.entry == RUN_WALK;
    if (c.entry == SCALED_LOOP)
        MemImageBlitFlipped(dst, src, 1, 0, 0, 0, 0, graph);
    else
        MemImageBlit(dst, src, 0, 0, c.entry != OPAQUE_LOOP, graph);
    return GetMemImgPixel(dst, 0, 0) & (c.type == 1 ? ~0u : 0xFFFFu);
}

} // namespace

TEST_F(MemImgBlit, BlendAnchors)
{
    const Anchor cases[] = {
        {"half sum clears byte 3", 1, DIRECT, OPAQUE_LOOP, 128, 0xFFFFFF, -1, 255, 0xFFFFFFFF, 0xFFFFFFFF, 0x00FEFEFE},
        {"half sum of ones", 1, DIRECT, KEY_LOOP, 128, 0xFFFFFF, -1, 255, 0xFF010101, 0xFF010101, 0x00000000},
        {"bright keeps byte 3", 1, DIRECT, OPAQUE_LOOP, 128, 0x00FFFFFE, -1, 255, 0xFFFFFFFF, 0x80000000, 0x807F7F7F},
        {"W(128, 8) in the run walk", 1, DIRECT, RUN_WALK, 128, 0xFFFFFF, -1, 255, 0xFFFFFFFF, 0xAA000000, 0xAA7F7F7F},
        {"W(254, 8)", 1, DIRECT, OPAQUE_LOOP, 254, 0xFFFFFF, -1, 255, 0xFF0000FF, 0x00000000, 0x000000FD},
        {"translucent at a = 255", 1, ALPHA, OPAQUE_LOOP, 254, 0xFFFFFF, -1, 255, 0x0000FF, 0x000000, 0x0000FC},
        {"opaque at a = 255", 1, ALPHA, KEY_LOOP, 254, 0xFFFFFF, -1, 255, 0x0000FF, 0x000000, 0x0000FD},
        {"W(1, 8) above drops 1", 1, DIRECT, OPAQUE_LOOP, 1, 0xFFFFFF, -1, 255, 0xFF102030, 0x00FF2040, 0x00FE203F},
        {"W(1, 8) below stays", 1, DIRECT, SCALED_LOOP, 1, 0xFFFFFF, -1, 255, 0xFFFFFFFF, 0x00102030, 0x00102030},
        {"graph entry 0", 1, DIRECT, OPAQUE_LOOP, 200, 0xFFFFFF, 0, 255, 0xFFFFFFFF, 0x00102030, 0x00102030},
        {"W(p g a, 24)", 1, ALPHA, OPAQUE_LOOP, 254, 0xFFFFFF, 255, 255, 0x0000FF, 0x000000, 0x0000FB},
        {"16-bit p = 1", 0, DIRECT, OPAQUE_LOOP, 1, 0xFFFFFF, -1, 255, 0xFFFF, 0x0000, 0x0000},
        {"16-bit p = 3", 0, PALETTE, KEY_LOOP, 3, 0xFFFFFF, -1, 255, 0xF800, 0x07E0, 0x07E0},
        {"16-bit p = 252", 0, DIRECT, KEY_LOOP, 252, 0xFFFFFF, -1, 255, 0x1234, 0xFFFF, 0x1234},
        {"16-bit p = 254", 0, DIRECT, OPAQUE_LOOP, 254, 0xFFFFFF, -1, 255, 0xABCD, 0x0000, 0xABCD},
        {"16-bit p = 200 red", 0, DIRECT, OPAQUE_LOOP, 200, 0xFFFFFF, -1, 255, 0xF800, 0x0000, 0xC000},
        {"16-bit half sum", 0, DIRECT, OPAQUE_LOOP, 128, 0xFFFFFF, -1, 255, 0xFFFF, 0xFFFF, 0xF7DE},
        {"16-bit T in the run walk", 0, DIRECT, RUN_WALK, 254, 0xFFFFFF, -1, 255, 0x001F, 0x0000, 0x001E},
        {"16-bit T scaled", 0, DIRECT, SCALED_LOOP, 254, 0xFFFFFF, -1, 255, 0x001F, 0x0000, 0x001E},
        {"16-bit T with bright", 0, DIRECT, OPAQUE_LOOP, 254, 0x00FFFFFE, -1, 255, 0xF800, 0x0000, 0xF000},
        {"16-bit alpha T at a = 255", 0, ALPHA, KEY_LOOP, 254, 0xFFFFFF, -1, 255, 0x001F, 0x0000, 0x001E},
        {"16-bit alpha W(p a, 16)", 0, ALPHA, OPAQUE_LOOP, 200, 0xFFFFFF, -1, 128, 0x001F, 0x0000, 0x000C},
        {"16-bit alpha run walk with bright", 0, ALPHA, RUN_WALK, 254, 0x00FFFFFE, -1, 255, 0xF800, 0x0000, 0xF000},
    };
    for (int mmx = 0; mmx < 2; ++mmx) {
        for (const Anchor &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " MMX flag " << mmx);
            SetMmxFlag(mmx);
            EXPECT_EQ(c.want, DrawAnchor(1, c));
        }
    }
}

TEST_F(MemImgBlit, BlendKeysAndExits)
{
    Images images;
    // A 16-bit source with a key above 16 bits: the short-form loops test
    // its low 16 bits, every other loop the whole value.
    MEMIMG *src = images.Add(), *dst = images.Add();
    MakeSource(src, 0, DIRECT, 3, 1, 0x1F81F, 0, 1, [](int x, int) { return x == 1 ? 0xF81Fu : 0xFFFFu; });
    src->store->transparentColor = 0x1F81F;
    ASSERT_EQ(0, CreateMemImg(dst, 3, 1, 0));
    for (const auto &[p, bright, skipped] : {std::tuple{128, 0xFFFFFFu, true}, {77, 0xFFFFFFu, true}, {77, 0x00FFFFFEu, false}}) {
        FillMemImgRect(dst, nullptr, 0);
        SetDraw(1, p, bright);
        MemImageBlit(dst, src, 0, 0, 1, nullptr);
        EXPECT_EQ(skipped, GetMemImgPixel(dst, 1, 0) == 0) << p;
        EXPECT_NE(0u, GetMemImgPixel(dst, 0, 0)) << p;
        EXPECT_NE(0u, GetMemImgPixel(dst, 2, 0)) << p;   // the odd last pixel alone
    }

    // With the transparent flag an alpha source draws key-coloured pixels
    // whose a is not 0 and skips a = 0, in both blits.
    MEMIMG *alpha = images.Add(), *dst32 = images.Add();
    MakeSource(alpha, 1, ALPHA, 2, 1, 0x00FF00FF, 0, 0,
               [](int x, int) { return x == 0 ? 0x80FF00FFu : 0x00FFFFFFu; });
    alpha->store->transparentColor = 0x80FF00FF;
    alpha->store->transparentEnable = 1;
    ASSERT_EQ(0, CreateMemImg(dst32, 2, 1, 1));
    for (int scaled = 0; scaled < 2; ++scaled) {
        FillMemImgRect(dst32, nullptr, 0);
        SetDraw(1, 200, 0xFFFFFF);
        if (scaled)
            MemImageBlitFlipped(dst32, alpha, 1, 0, 0, 0, 1, nullptr);   // source pixel 0 lands at 1
        else
            MemImageBlit(dst32, alpha, 0, 0, 1, nullptr);
        EXPECT_NE(0u, GetMemImgPixel(dst32, scaled, 0)) << scaled;
        EXPECT_EQ(0u, GetMemImgPixel(dst32, 1 - scaled, 0)) << scaled;
    }

    // p = 0 leaves everything as it was, in every loop and both blits.
    for (int t = 0; t < 2; ++t) {
        FillMemImgRect(dst32, nullptr, 0x123456);
        SetDraw(1, 0, 0xFFFFFF);
        MemImageBlit(dst32, alpha, 0, 0, t, nullptr);
        MemImageBlitFlipped(dst32, alpha, 1, 0, 0, 0, t, nullptr);
        EXPECT_EQ(0x123456u, GetMemImgPixel(dst32, 0, 0));
        EXPECT_EQ(0x123456u, GetMemImgPixel(dst32, 1, 0));
    }
}

TEST_F(MemImgBlit, ModeRowsMatchTheReference)
{
    // Long odd rows through every form of modes 0 to 11 in both formats and
    // source kinds, the vector bodies and fast loops (MMX flag 1) and the
    // scalar ones, with keyed pixels scattered through the groups and pairs
    // the fast loops take at once. Columns 16-31 hold whole groups: keyed
    // or clear in row 0, drawn whole (alpha 255) in row 1.
    uint64_t seed = 0xB1E4D;
    for (int mode : {0, 1, 2, 3, 4, 10, 11})
        for (int type = 0; type < 2; ++type)
            for (Kind kind : {DIRECT, ALPHA, PALETTE})
                for (int p : {128, 77, 200, 1, 254, 255, 0})
                    for (int bright : {0, 1})
                        for (int t : {0, 1})
                            for (int form = 0; form < LoopForms(); ++form) {
                                SCOPED_TRACE(testing::Message() << "mode " << mode << " type " << type << " kind " << kind << " p " << p << " bright "
                                                                << bright << " t " << t << " loop form " << form);
                                SetLoopForm(form);
                                Images images;
                                MEMIMG *src = images.Add(), *dst = images.Add();
                                const uint32_t key = kind == PALETTE ? 2 : type == 0 ? 0xF81F : 0x00FF00FF;
                                MakeSource(src, type, kind, 45, 3, key, 1, kind != ALPHA, [&](int x, int y) -> uint32_t {
                                    const uint32_t v = uint32_t(QnTest::SplitMix(seed));
                                    const uint32_t keyed = kind == ALPHA ? v & 0x00FFFFFF : key;
                                    const bool band = x >= 16 && x < 32;
                                    if (band && y == 0) return keyed;
                                    if (band && y == 1) return kind == PALETTE ? 3 : kind == ALPHA ? v | 0xFF000000 : type == 0 ? v & 0x7FFF : v & 0x7FFFFFFF;
                                    if (kind == PALETTE) return v % 4;
                                    if (v % 5 == 0) return keyed;
                                    if (kind == ALPHA) return v % 3 == 0 ? v | 0xFF000000 : v;
                                    return type == 0 ? v & 0xFFFF : v;
                                });
                                src->store->transparentEnable = 1;
                                ASSERT_EQ(0, CreateMemImg(dst, 45, 3, type));
                                Scramble(*dst, seed);
                                SetDraw(mode, p, bright ? 0x00C08040u : 0xFFFFFFu);
                                const std::vector<uint8_t> before = Bytes(*dst);
                                const int32_t runTable = src->store->runTableValid;
                                // 0: the run walk where t = 1, 1: the mirrored scaled
                                // blit, 2: the colour-key loop (run table set aside).
                                for (int scaled = 0; scaled < 3; ++scaled) {
                                    Restore(*dst, before);
                                    src->store->runTableValid = scaled == 2 ? 0 : runTable;
                                    if (scaled == 1)
                                        MemImageBlitFlipped(dst, src, 1, 0, 0, 0, t, nullptr);
                                    else
                                        MemImageBlit(dst, src, 0, 0, t, nullptr);
                                    const std::vector<uint8_t> got = Bytes(*dst);
                                    Restore(*dst, before);
                                    if (scaled == 1) {
                                        const RECT rect = {45, 0, 0, 3};
                                        ReferenceScaled(dst, src, rect, t, nullptr);
                                    } else {
                                        ReferenceBlit(dst, src, 0, 0, t, nullptr);
                                    }
                                    ASSERT_EQ(Bytes(*dst), got) << "scaled " << scaled;
                                }
                            }
    ExpectPathsTaken({Path::BlendRows, Path::FastRows, Path::MaskedRuns, Path::PackedRows, Path::RunStretches, Path::RunWalk,
                      Path::ReplaceRows, Path::CopyRows, Path::RepeatRows, Path::HalfSum, Path::FastRow, Path::Span,
                      Path::Scalar});
}

// ---- Modes 2, 3, 4, 10 and 11 ----------------------------------------------------------------

TEST_F(MemImgBlit, ModeAnchors)
{
    struct Case {
        int mode;
        int mmx;   // -1: the same under both flags
        Anchor c;
    };
    const Case cases[] = {
        // Add: the guarded sum of the general loops (the run walk at p = 255).
        {2, -1, {"add white, byte 3 takes red's carry", 1, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0x00FFFFFF, 0xC8FFFFFF, 0x01FFFFFF}},
        {2, -1, {"add, blue's carry is green's low bit", 1, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0x006464C8, 0x4D1C1B64, 0x00807FFF}},
        {2, -1, {"add, two odd operands lose one", 1, DIRECT, SCALED_LOOP, 255, 0xFFFFFF, -1, 255, 0x00030300, 0x00030300, 0x00050500}},
        {2, 1, {"add fast, bytes saturate", 1, DIRECT, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 255, 0xC8030300, 0x64030300, 0xFF060600}},
        {2, 1, {"add fast, keyed loop", 1, DIRECT, KEY_LOOP, 255, 0xFFFFFF, -1, 255, 0xC8030300, 0x64030300, 0xFF060600}},
        {2, 0, {"add fast, guarded", 1, DIRECT, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 255, 0xC8030300, 0x64030300, 0x00040400}},
        {2, 0, {"add fast, guarded palette", 1, PALETTE, KEY_LOOP, 255, 0xFFFFFF, -1, 255, 0xC8030300, 0x64030300, 0x00040400}},
        {2, 1, {"add fast through the run walk", 1, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0xC8030300, 0x64030300, 0x00050500}},
        {2, 1, {"add fast through the scaled blit", 1, DIRECT, SCALED_LOOP, 255, 0xFFFFFF, -1, 255, 0xC8030300, 0x64030300, 0x00050500}},
        {2, -1, {"add 16, green saturates at 62", 0, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0x0440, 0x03C0, 0x0FC0}},
        {2, -1, {"add 16, blue saturates", 0, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0x0010, 0x0010, 0x003F}},
        {2, -1, {"add 16, odd operands", 0, DIRECT, SCALED_LOOP, 255, 0xFFFFFF, -1, 255, 0x1863, 0x1863, 0x28A6}},
        {2, -1, {"add alpha 255 in the opaque loop: u 253", 1, ALPHA, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 255, 0x0000FF, 0x00000000, 0x000000FD}},
        {2, -1, {"add alpha 0 still writes", 1, ALPHA, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 0, 0x0000FF, 0xFF000010, 0x00000010}},
        {2, -1, {"add 16 alpha before bright: u 12", 0, ALPHA, KEY_LOOP, 255, 0x80FFFF, -1, 200, 0xF800, 0x0000, 0x6000}},
        {2, -1, {"add p 128 scales by the table", 1, DIRECT, OPAQUE_LOOP, 128, 0xFFFFFF, -1, 255, 0x000000FF, 0x00000000, 0x00000080}},
        {2, -1, {"add graph 128, p 255", 1, DIRECT, OPAQUE_LOOP, 255, 0xFFFFFF, 128, 255, 0x000000FF, 0x00000000, 0x0000007F}},
        // Subtract.
        {3, -1, {"sub, blue floors, red gains one", 1, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0x00000014, 0x8064640A, 0x00656400}},
        {3, -1, {"sub 0, byte 3 cleared", 1, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0x00000000, 0xFFC8C8C8, 0x00C9C9C8}},
        {3, 1, {"sub fast, bytes floor", 1, DIRECT, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 255, 0xFF1E1E1E, 0xC83C2814, 0x001E0A00}},
        {3, 1, {"sub fast, black keeps all four bytes", 1, DIRECT, KEY_LOOP, 255, 0xFFFFFF, -1, 255, 0x00000000, 0xC83C2814, 0xC83C2814}},
        {3, 1, {"sub fast in the scaled blit", 1, DIRECT, SCALED_LOOP, 255, 0xFFFFFF, -1, 255, 0x00000000, 0xC83C2814, 0xC83C2814}},
        {3, 1, {"sub through the run walk", 1, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0x00000000, 0xC83C2814, 0x003D2914}},
        {3, -1, {"sub 16, 0 from white", 0, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0x0000, 0xFFFF, 0xFFDF}},
        {3, -1, {"sub 16", 0, DIRECT, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 255, 0x2943, 0xA50A, 0x8BC7}},
        {3, -1, {"sub palette at p 0: guards only", 1, PALETTE, OPAQUE_LOOP, 0, 0xFFFFFF, -1, 255, 0x00FFFFFF, 0x80102030, 0x00112130}},
        {3, -1, {"sub 16 palette at p 0", 0, PALETTE, KEY_LOOP, 0, 0xFFFFFF, -1, 255, 0xFFFF, 0x07FF, 0x0FDF}},
        // Multiply.
        {4, -1, {"mul white over white", 1, DIRECT, OPAQUE_LOOP, 0, 0xFFFFFF, -1, 255, 0x00FFFFFF, 0x80FFFFFF, 0x80FEFEFE}},
        {4, -1, {"mul p 255 alike", 1, DIRECT, KEY_LOOP, 255, 0xFFFFFF, -1, 255, 0x00FFFFFF, 0x80FFFFFF, 0x80FEFEFE}},
        {4, -1, {"mul 16 white over white", 0, DIRECT, OPAQUE_LOOP, 128, 0xFFFFFF, -1, 255, 0xFFFF, 0xFFFF, 0xF7DE}},
        {4, -1, {"mul alpha 0, flag off: black", 1, ALPHA, OPAQUE_LOOP, 128, 0xFFFFFF, -1, 0, 0xFFFFFF, 0x11FFFFFF, 0x11000000}},
        {4, -1, {"mul alpha 255, flag off", 1, ALPHA, OPAQUE_LOOP, 128, 0xFFFFFF, -1, 255, 0x0000FF, 0x000000FF, 0x000000FD}},
        {4, -1, {"mul alpha 128, flag off", 1, ALPHA, SCALED_LOOP, 128, 0xFFFFFF, -1, 128, 0x0000FF, 0x000000FF, 0x0000007F}},
        {4, -1, {"mul alpha 255, flag on", 1, ALPHA, KEY_LOOP, 128, 0xFFFFFF, -1, 255, 0x0000FF, 0x000000FF, 0x000000FE}},
        {4, -1, {"mul bright green", 1, DIRECT, RUN_WALK, 128, 0x00FF00, -1, 255, 0x00FFFFFF, 0x00FFFFFF, 0x0000FE00}},
        {4, -1, {"mul graph entry 0", 1, DIRECT, OPAQUE_LOOP, 128, 0xFFFFFF, 0, 255, 0x00FFFFFF, 0x12FFFFFF, 0x12000000}},
        // Blend towards the inverted source.
        {10, -1, {"inv black over black", 1, DIRECT, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 255, 0x00000000, 0x7F000000, 0x7FFEFEFE}},
        {10, -1, {"inv white over white", 1, DIRECT, KEY_LOOP, 255, 0xFFFFFF, -1, 255, 0x00FFFFFF, 0x7FFFFFFF, 0x7F000000}},
        {10, -1, {"inv 16 p 255 is exact", 0, DIRECT, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 255, 0x0000, 0x0000, 0xFFFF}},
        {10, -1, {"inv 16 truncates toward zero", 0, DIRECT, RUN_WALK, 100, 0xFFFFFF, -1, 255, 0xDFFF, 0xA000, 0x7000}},
        {10, -1, {"inv 16 p 128", 0, PALETTE, SCALED_LOOP, 128, 0xFFFFFF, -1, 255, 0x2FFF, 0x5000, 0x9000}},
        {10, -1, {"inv graph opaque", 1, DIRECT, OPAQUE_LOOP, 200, 0xFFFFFF, 128, 255, 0x00FFFF32, 0x00000064, 0x0000008D}},
        {10, -1, {"inv graph translucent", 1, ALPHA, OPAQUE_LOOP, 255, 0xFFFFFF, 255, 255, 0x000000, 0x00000000, 0x00FCFCFC}},
        {10, -1, {"inv bright applies to the inverse", 1, DIRECT, OPAQUE_LOOP, 255, 0xFFFF80, -1, 255, 0x00FFFF00, 0x00000028, 0x0000007F}},
        {10, -1, {"inv p 0 keeps", 1, DIRECT, OPAQUE_LOOP, 0, 0xFFFFFF, -1, 255, 0x00000000, 0x80102030, 0x80102030}},
        {10, -1, {"inv graph entry 0 keeps", 1, ALPHA, KEY_LOOP, 255, 0xFFFFFF, 0, 200, 0x000000, 0x80102030, 0x80102030}},
        // Multiply faded by p.
        {11, -1, {"fade p 255 is mode 4", 1, DIRECT, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 255, 0x00FFFFFF, 0x80FFFFFF, 0x80FEFEFE}},
        {11, -1, {"fade p 255 with g 255", 1, DIRECT, OPAQUE_LOOP, 255, 0xFFFFFF, 255, 255, 0x00000000, 0x00FFFFFF, 0x00010101}},
        {11, -1, {"fade p 128 black over white", 1, DIRECT, KEY_LOOP, 128, 0xFFFFFF, -1, 255, 0x00000000, 0x00FFFFFF, 0x007F7F7F}},
        {11, -1, {"fade 16 truncates toward zero", 0, DIRECT, OPAQUE_LOOP, 128, 0xFFFFFF, -1, 255, 0x07FF, 0xF800, 0x8000}},
        {11, -1, {"fade 16 white below 255", 0, DIRECT, OPAQUE_LOOP, 254, 0xFFFFFF, -1, 255, 0xFFFF, 0xFFFF, 0xFFFF}},
        {11, -1, {"fade 16 white at 255", 0, DIRECT, RUN_WALK, 255, 0xFFFFFF, -1, 255, 0xFFFF, 0xFFFF, 0xF7DE}},
        {11, -1, {"fade 16 finer green", 0, ALPHA, OPAQUE_LOOP, 255, 0xFFFFFF, -1, 255, 0x0020, 0x0580, 0x0020}},
        {11, -1, {"fade graph entry 0 keeps", 1, DIRECT, SCALED_LOOP, 255, 0xFFFFFF, 0, 255, 0x00000000, 0x80102030, 0x80102030}},
    };
    for (const Case &k : cases)
        for (int mmx = 0; mmx < 2; ++mmx) {
            if (k.mmx >= 0 && k.mmx != mmx) continue;
            SCOPED_TRACE(testing::Message() << "mode " << k.mode << ": " << k.c.what << ", MMX flag " << mmx);
            SetMmxFlag(mmx);
            EXPECT_EQ(k.c.want, DrawAnchor(k.mode, k.c)) << std::hex << k.c.want;
        }
}

TEST(MemImgRunWalk, StretchesFollowTheTable)
{
    // The vector rows find a row's stretches from one load where the row is
    // plain (at most 15 runs covering the width, transparent ones only at
    // its ends) and walk the runs otherwise; both must give what walking
    // the table byte by byte gives, whatever the table holds.
    constexpr int W = 40;
    auto T = [](int n) { return uint8_t(n - 1); };
    auto O = [](int n) { return uint8_t(0x40 | (n - 1)); };
    auto A = [](int n) { return uint8_t(0x80 | (n - 1)); };
    std::vector<std::vector<uint8_t>> rows = {
        {T(5), A(3), O(24), A(3), T(5)},   // a sprite's row
        {O(40)},
        {T(40)},
        {T(10), O(30)},
        {O(30), T(10)},
        {O(10), T(5), O(25)},   // a hole: two stretches
        {T(5), T(5), O(30)},    // the edge in two runs
        {O(30)},                // short of the width
        {O(30), A(20)},         // past it: cut at the row end
        {},                     // no run at all
        {T(2), O(3), T(1), O(4), T(30)},
    };
    // Fifteen and sixteen runs, the first and last transparent.
    for (int runs : {15, 16}) {
        std::vector<uint8_t> row = {T(1)};
        for (int k = 0; k < runs - 2; ++k) row.push_back(k % 2 ? A(2) : O(2));
        row.push_back(T(W - 1 - 2 * (runs - 2)));
        rows.push_back(row);
    }
    std::vector<uint8_t> table;
    for (const auto &row : rows) {
        table.insert(table.end(), row.begin(), row.end());
        table.push_back(0xC0 | uint8_t(table.size() % 64));
    }
    // The last row ends with the table, without its end byte, close enough
    // to the end that no 16-byte load fits.
    table.push_back(O(12));
    const int height = int(rows.size()) + 2;
    std::vector<std::pair<int, int>> want, got;
    const uint8_t *run = table.data(), *end = table.data() + table.size();
    for (int row = 0; row < height; ++row) {
        int x = 0, from = 0;
        while (run < end) {
            const uint8_t code = *run++;
            if (code >= 0xC0) break;
            const int n = std::min((code & 63) + 1, W - x);
            if (code >> 6 == 0) {
                if (x > from) want.push_back({row * 1000 + from, x - from});
                from = x + n;
            }
            x += n;
        }
        if (x > from) want.push_back({row * 1000 + from, x - from});
    }
    ForEachStretch(table.data(), end, W, height, [&](int row, int from, int n) { got.push_back({row * 1000 + from, n}); });
    EXPECT_EQ(want, got);
}

TEST_F(MemImgBlit, GuardedFastRowsInEveryWidth)
{
    // The 32-bit fast loops of modes 2 and 3 without the MMX flag take the
    // guarded forms in whatever register width the processor runs: rows of
    // every length up to a few registers, keyed pixels scattered, against
    // the reference in the opaque and the colour-key loop.
    uint64_t seed = 0x6A2D;
    for (int wide = 0; wide <= WideRowsAvailable(); ++wide)
        for (int mode : {2, 3})
            for (int width : {1, 3, 7, 8, 15, 17, 33, 50})
                for (int t : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "wide " << wide << " mode " << mode << " width " << width << " t " << t);
                    SetMmxFlag(0);
                    SelectMemImgDrawForm(wide);
                    Images images;
                    MEMIMG *src = images.Add(), *dst = images.Add();
                    const uint32_t key = 0x00FF00FF;
                    MakeSource(src, 1, DIRECT, width, 2, key, 1, 1, [&](int, int) -> uint32_t {
                        const uint32_t v = uint32_t(QnTest::SplitMix(seed));
                        return v % 4 == 0 ? key : v;
                    });
                    src->store->runTableValid = 0;
                    ASSERT_EQ(0, CreateMemImg(dst, width, 2, 1));
                    Scramble(*dst, seed);
                    SetDraw(mode, 255, 0xFFFFFF);
                    const std::vector<uint8_t> before = Bytes(*dst);
                    MemImageBlit(dst, src, 0, 0, t, nullptr);
                    const std::vector<uint8_t> got = Bytes(*dst);
                    Restore(*dst, before);
                    ReferenceBlit(dst, src, 0, 0, t, nullptr);
                    ASSERT_EQ(Bytes(*dst), got);
                }
}

TEST_F(MemImgBlit, FastPairs16)
{
    // The 16-bit fast loops of modes 2 and 3 take pairs from each row's
    // first drawn pixel: the right pixel's blue depends on being paired.
    auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; };
    struct Case {
        int mode;
        uint32_t sL, dL, sR, dR, wantL, wantR, wantAlone;
    };
    const Case cases[] = {
        {2, rgb(20, 10, 5), rgb(20, 10, 5), rgb(3, 3, 3), rgb(3, 3, 3), rgb(31, 20, 10), rgb(4, 4, 5), rgb(4, 4, 6)},
        {3, rgb(25, 10, 3), rgb(20, 40, 10), rgb(5, 10, 3), rgb(20, 40, 10), rgb(0, 30, 7), rgb(17, 30, 8), rgb(17, 30, 7)},
    };
    const uint32_t key = 0xF81F;
    for (const Case &c : cases)
        for (Kind kind : {DIRECT, PALETTE})
            for (int t = 0; t < 2; ++t) {
                SCOPED_TRACE(testing::Message() << "mode " << c.mode << " kind " << kind << " transparent " << t);
                // Sources: the key, then the pair; and the key, then the
                // right pixel alone.
                Images images;
                MEMIMG *pair = images.Add(), *lone = images.Add(), *dst = images.Add();
                const uint32_t pairColours[3] = {key, c.sL, c.sR}, loneColours[2] = {key, c.sR};
                for (auto [image, colours, n] : {std::tuple{pair, pairColours, 3}, std::tuple{lone, loneColours, 2}}) {
                    MakeSource(image, 0, kind, n, 1, kind == PALETTE ? 0 : key, 1, 1,
                               [&](int x, int) { return kind == PALETTE ? uint32_t(x) : colours[x]; });
                    if (kind == PALETTE)
                        for (int i = 0; i < n; ++i) std::memcpy(static_cast<uint8_t *>(image->store->palette) + 2 * i, &colours[i], 2);
                    image->store->runTableValid = 0;
                }
                ASSERT_EQ(0, CreateMemImg(dst, 4, 1, 0));
                const uint16_t start[4] = {0, uint16_t(c.dL), uint16_t(c.dR), 0};
                SetDraw(c.mode, 255, 0xFFFFFF);
                // Clipped from column 1: the pair starts at the first drawn
                // pixel, in the colour-key and the opaque loop alike.
                std::memcpy(dst->pixels, start, 8);
                const RECT fromOne = {1, 0, 4, 1};
                SetMemImgDrawArea(&fromOne);
                MemImageBlit(dst, pair, 0, 0, t, nullptr);
                EXPECT_EQ(c.wantL, GetMemImgPixel(dst, 1, 0));
                EXPECT_EQ(c.wantR, GetMemImgPixel(dst, 2, 0));
                // Paired with a keyed pixel, the right one goes alone.
                if (t == 0) continue;
                std::memcpy(dst->pixels, start, 8);
                const RECT all = {0, 0, 4, 1};
                SetMemImgDrawArea(&all);
                MemImageBlit(dst, lone, 1, 0, 1, nullptr);
                EXPECT_EQ(c.dL, GetMemImgPixel(dst, 1, 0));
                EXPECT_EQ(c.wantAlone, GetMemImgPixel(dst, 2, 0));
            }
}
