// The unscaled memory-image blit in the replace mode: a plain per-pixel
// reference written from the mode's formula table, compared over random
// fixtures of every source kind, loop, blend graph and bright setting; the
// formula anchors; and the frame's refusals, paths and clipping.

#include "QnGraphics.h"
#include "QnMemImg.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

// The three source kinds: direct colour, per-pixel alpha and palette indices. MakeSource picks the
// base-image format and the palette and alpha flags of SetupMemImg from the kind.
enum Kind { DIRECT, ALPHA, PALETTE };

// Each test starts in mode 0 with bright 0xFFFFFF and a clip area covering any destination used
// here. The whole draw state is saved first and put back afterwards. Changes to mode, bright, clip
// or a directly written blendGraphTable therefore end with the test.
class MemImgBlit : public testing::Test {
protected:
    static void SetUpTestSuite() { InitMemImgModule(); }
    void SetUp() override
    {
        // The snapshot is taken before SetDraw and SetMemImgDrawArea, so TearDown restores what
        // the suite had, not the fixture's defaults.
        saved_ = MemImgDrawState;
        SetDraw(0, 0, 0xFFFFFF);
        const RECT all = {0, 0, 10000, 10000};
        SetMemImgDrawArea(&all);
    }
    void TearDown() override { MemImgDrawState = saved_; }
    // Sets the mode and parameter first, then bright. A bright whose low 24 bits are all ones
    // means no tint, as ReferenceBlit tests it.
    static void SetDraw(int mode, int param, uint32_t bright)
    {
        SetMemImgDrawBlendMode(mode, param);
        SetMemImgDrawBright(bright);
    }
    MemImgDrawStateRecord saved_;
};

// Owns every image a test makes and releases each at scope end. That includes views and images
// left as MEMIMG{} when setup was skipped.
struct Images {
    std::vector<MEMIMG> list;
    MEMIMG *Add()
    {
        // Reserving before the push keeps pointers from earlier Add calls valid while at most 16
        // images are added; the tests here add at most six.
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
        // Every one of the 256 entries gets a colour computed from its index with alpha 255, so
        // the indices 0 to 5 used by the tests map to distinct colours.
        for (int i = 0; i < 256; ++i) SetBaseImagePaletteEntry(&base, i, (i * 37) & 0xFF, (i * 91) & 0xFF, 255 - i, 255);
    } else if (kind == ALPHA) {
        ASSERT_EQ(0, CreateArgb8BaseImage(width, height, &base));
    } else if (type == 0) {
        ASSERT_EQ(0, CreateR5g6b5BaseImage(width, height, &base));
    } else {
        ASSERT_EQ(0, CreateXrgb8BaseImage(width, height, &base));
    }
    // Copies the low bytesPerPixel bytes of pick's value in memory order. For example, 0xFF123456
    // in an XRGB8 image is stored as 56 34 12 FF.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = static_cast<uint8_t *>(base.pixels) + y * base.pitch + x * base.format.bytesPerPixel;
            const uint32_t v = pick(x, y);
            std::memcpy(p, &v, base.format.bytesPerPixel);
        }
    ASSERT_EQ(0, SetupMemImg(image, width, height, -1, key, type, kind == PALETTE, kind == ALPHA, work, nullptr));
    // The source is filled through an upload, with the random or given transparency argument.
    // AStaleRunTableIsFollowed relies on the run table recorded at this upload.
    ASSERT_EQ(0, CopyBaseImageToMemImg(&base, nullptr, image, 0, 0, width, height, 0, 0, transparency));
    DiscardBaseImage(&base);
}

// ---- The reference: one pixel at a time, from the formula table -------------------------

int Field(uint32_t v, int type, int c)
{
    // For 32-bit pixels channel c is byte c (0 blue, 1 green, 2 red). For 5-6-5 pixels they are 5,
    // 6 and 5 bits at shifts 0, 5 and 11, so Field(0xF800, 0, 2) is 31.
    if (type == 1) return int(v >> (8 * c) & 0xFF);
    const int shift[3] = {0, 5, 11}, mask[3] = {31, 63, 31};
    return int(v >> shift[c]) & mask[c];
}

// A 32-bit result keeps the destination's top byte and replaces the three colour bytes. That is
// why FormulaAnchors masks it off before comparing.
uint32_t Put(uint32_t d, int type, const int c[3])
{
    if (type == 1) return (d & 0xFF000000u) | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
    return uint32_t(c[2]) << 11 | uint32_t(c[1]) << 5 | uint32_t(c[0]);
}

// Computes per pixel what MemImageBlit should leave, from the clip, the key and the formula
// choice. It returns without drawing in the cases the blit is expected to refuse: a type mismatch,
// a palette or alpha destination, or a mode other than 0 and (1, 255).
void ReferenceBlit(MEMIMG *dest, const MEMIMG *src, int x, int y, int transparent, const MEMIMG *graph)
{
    const MemImgDrawStateRecord &st = MemImgDrawState;
    const MEMIMGSTORE &ss = *src->store;
    const int type = ss.colorType;
    if (type != dest->store->colorType || dest->store->paletteFlag || dest->store->alphaFlag) return;
    // Mode 1 with parameter 255 is treated exactly as mode 0;
    // EveryParameterDrawsOneModeZeroPicture checks the same.
    if (!(st.blendMode == 0 || (st.blendMode == 1 && st.blendParam == 255))) return;
    // Keys apply only when both the call's transparent argument and the store's enable are set.
    const bool keyed = transparent && ss.transparentEnable;
    const bool bright = (st.brightColor & 0xFFFFFF) != 0xFFFFFF;
    // The destination pixel size comes from the type (4 or 2 bytes). The source size comes from
    // its format, so a palette source reads its index width.
    const int db = type == 1 ? 4 : 2, sb = ss.colorFormat->bytesPerPixel;
    for (int j = 0; j < src->height; ++j)
        for (int i = 0; i < src->width; ++i) {
            // 64-bit coordinates keep x + i from overflowing for positions near INT_MAX.
            const int64_t X = int64_t(x) + i, Y = int64_t(y) + j;
            if (X < st.clipRect.left || X >= st.clipRect.right || Y < st.clipRect.top || Y >= st.clipRect.bottom ||
                X < 0 || Y < 0 || X >= dest->width || Y >= dest->height)
                continue;
            // The pitch comes from the store, so a derived view steps rows by its parent's pitch
            // from its own pixel pointer.
            const uint8_t *sp = static_cast<const uint8_t *>(src->pixels) + j * ss.pitch + i * sb;
            uint8_t *dp = static_cast<uint8_t *>(dest->pixels) + Y * dest->store->pitch + X * db;
            uint32_t raw = 0, colour = 0, d = 0;
            std::memcpy(&raw, sp, size_t(sb));
            std::memcpy(&d, dp, size_t(db));
            int a = 255;
            // A palette entry has the destination type's width, so the index is scaled by db.
            if (ss.paletteFlag)
                std::memcpy(&colour, static_cast<const uint8_t *>(ss.palette) + raw * db, size_t(db));
            else
                colour = type == 0 ? raw & 0xFFFF : raw;
            if (ss.alphaFlag) a = type == 1 ? int(raw >> 24) : int(raw >> 16 & 0xFF);
            // The graph is read at source coordinates (i, j), so its origin follows the source,
            // not the destination position.
            const int g = graph ? st.blendGraphTable[static_cast<const uint8_t *>(graph->pixels)[j * graph->store->pitch + i]] : 0;

            // R0 R1 R2 R3 R4 by the table's variants.
            int formula;
            // Worked choices: a keyed alpha source with a = 128 and no graph takes R3, and with a
            // graph R4. An unkeyed alpha source without graph or tint takes R0, copied unblended
            // even at alpha 0. An unkeyed alpha source with a tint takes R3 using its alpha.
            if (ss.alphaFlag) {
                if (keyed) {
                    if (a == 0) continue;
                    formula = a == 255 ? (graph ? 2 : bright ? 1 : 0) : (graph ? 4 : 3);
                } else {
                    formula = graph ? 4 : bright ? 3 : 0;
                }
            } else {
                // The key is compared with the raw value: the index for palettes, all 32 bits for
                // 32-bit direct pixels including the top byte.
                if (keyed && raw == ss.transparentColor) continue;
                formula = graph ? 2 : bright ? 1 : 0;
            }
            uint32_t out;
            if (formula == 0) {
                out = colour;
            } else {
                int c[3];
                for (int k = 0; k < 3; ++k) {
                    int s = Field(colour, type, k);
                    const int dv = Field(d, type, k);
                    // The tint scales before blending and truncates: red 31 with bright byte 0x80
                    // gives 31 * 128 / 255 = 15.
                    if (bright) s = int(int64_t(st.brightColor >> (8 * k) & 0xFF) * s / 255);
                    switch (formula) {
                    case 1: c[k] = s; break;
                    // With g = 255, s = 255 and dv = 0 this gives 65025 / 256 = 254. A negative
                    // difference truncates toward zero: dv = 31, s = 0, g = 128 gives 3968 / 256 =
                    // 15.
                    case 2: c[k] = (dv * 256 + (s - dv) * g) / 256; break;
                    case 3: c[k] = (dv * 256 + (s - dv) * a) / 256; break;
                    // Both weights over 65536: s = 255, dv = 0, g = 255, a = 200 gives 13005000 /
                    // 65536 = 198 (0xC6). The product needs 64 bits.
                    default: c[k] = int((int64_t(dv) * 65536 + int64_t(s - dv) * g * a) / 65536); break;
                    }
                }
                out = Put(d, type, c);
            }
            std::memcpy(dp, &out, size_t(db));
        }
}

// Copies the whole store, pitch times height, so for a view it covers the parent's border too.
std::vector<uint8_t> Bytes(const MEMIMG &image)
{
    const uint8_t *p = static_cast<const uint8_t *>(image.store->pixels);
    return std::vector<uint8_t>(p, p + size_t(image.store->pitch) * image.store->height);
}

// The vector must come from Bytes of the same store, so its size matches.
void Restore(MEMIMG &image, const std::vector<uint8_t> &bytes)
{
    std::memcpy(image.store->pixels, bytes.data(), bytes.size());
}

} // namespace

// ---- Randomised comparison with the reference -----------------------------------------------

TEST_F(MemImgBlit, MatchesTheReference)
{
    // A fixed seed makes each run draw the same sequence; SCOPED_TRACE names the failing
    // iteration.
    uint64_t seed = 0x5EED0039;
    auto rnd = [&](int n) { return int(QnTest::SplitMix(seed) % uint64_t(n)); };
    const int widths[] = {1, 2, 3, 63, 64, 65};
    for (int iter = 0; iter < 2500; ++iter) {
        const int type = rnd(2);
        const Kind kind = Kind(rnd(3));
        const int w = widths[rnd(6)], h = 1 + rnd(4);
        // In one case out of four the source is a w by h view at (2, 1) of a bigger image, whose
        // pitch exceeds the view's width.
        const bool derived = rnd(4) == 0;
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " type " << type << " kind " << kind << " width "
                                        << w << " derived " << derived);
        // Few distinct values, so that keys and every alpha class occur.
        const uint32_t colours[4] = {0xFF123456, 0xFFFFFFFF, 0xFF00FF00, uint32_t(QnTest::SplitMix(seed)) | 0xFF000000};
        // Alpha 0, 255 and 128 hit the skipped, opaque and translucent classes that choose
        // formulas in the reference.
        const uint8_t alphas[4] = {0, 255, 128, uint8_t(rnd(256))};
        auto pick = [&](int, int) -> uint32_t {
            if (kind == PALETTE) return uint32_t(rnd(6));
            const uint32_t c = colours[rnd(4)];
            if (kind == ALPHA) return (c & 0xFFFFFF) | uint32_t(alphas[rnd(4)]) << 24;
            // Keeps the top 5, 6 and 5 bits of red, green and blue. For example, 0xFF123456
            // becomes 0x11AA.
            if (type == 0) return (c >> 8 & 0xF800) | (c >> 5 & 0x7E0) | (c >> 3 & 0x1F);
            return c;
        };
        // 0xFF123456 matches a listed colour in all 32 bits and 0x00123456 only in the low 24, so
        // both key comparisons occur.
        const uint32_t keys[4] = {0xFF123456, 0x00123456, 3, type == 0 ? 0x1B4Au : 0xFF00FF00};
        const uint32_t key = kind == PALETTE ? uint32_t(rnd(6)) : keys[rnd(4)];
        Images images;
        MEMIMG *whole = images.Add();
        // Three more columns and two more rows leave room for the view at (2, 1): 2 + w <= w + 3
        // and 1 + h <= h + 2.
        const int sw = derived ? w + 3 : w, sh = derived ? h + 2 : h;
        MakeSource(whole, type, kind, sw, sh, key, rnd(4) != 0, rnd(4) != 0, pick);
        const MEMIMG *src = whole;
        if (derived) {
            MEMIMG *view = images.Add();
            DeriveMemImgRect(view, whole, 2, 1, w, h);
            src = view;
        }
        MEMIMG *graph = nullptr;
        if (rnd(3) == 0) {
            graph = images.Add();
            // The graph is 8-bit and may be up to two pixels larger than the source on each axis.
            // RefusalsLeaveTheDestination uses the graphs that must be refused.
            ASSERT_EQ(0, CreateMemImg(graph, w + rnd(3), h + rnd(3), 2));
            for (int y = 0; y < graph->height; ++y)
                for (int x = 0; x < graph->width; ++x)
                    static_cast<uint8_t *>(graph->pixels)[y * graph->store->pitch + x] = uint8_t(rnd(256));
            BuildMemImgBlendGraphTable(rnd(256), rnd(256));
        }
        // The destination is a view inside a larger store, whose border
        // must stay untouched.
        MEMIMG *destStore = images.Add();
        MEMIMG *dest = images.Add();
        // Random bytes fill every row up to the pitch. The 80 by 8 view at (5, 2) leaves five
        // columns at each side and two rows above and below as a border.
        ASSERT_EQ(0, CreateMemImg(destStore, 90, 12, type));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < destStore->store->pitch; ++x)
                static_cast<uint8_t *>(destStore->pixels)[y * destStore->store->pitch + x] = uint8_t(rnd(256));
        DeriveMemImgRect(dest, destStore, 5, 2, 80, 8);
        // left runs -5 to 34, top -1 to 3, right 40 to 89 and bottom 3 to 10, so the clip can pass
        // the destination on every side.
        const RECT clip = {rnd(40) - 5, rnd(5) - 1, 40 + rnd(50), 3 + rnd(8)};
        SetMemImgDrawArea(&clip);
        // No tint, a random tint with the top byte set, a tint with top byte 0, and all ones,
        // which counts as no tint.
        const uint32_t brights[4] = {0xFFFFFF, 0xFF000000 | uint32_t(rnd(1 << 24)), 0x00804020, 0xFFFFFFFF};
        // Mode 1 comes in one call out of five, and parameter 255 in about a third of calls, so
        // both mode-1 outcomes occur.
        SetDraw(rnd(5) == 0 ? 1 : 0, rnd(3) == 0 ? 255 : rnd(256), brights[rnd(4)]);
        const int x = rnd(100) - 20, y = rnd(14) - 5, t = rnd(3) != 0;

        // The blit and the reference start from the same bytes, and the whole store is compared,
        // so a stray write into the border also fails.
        const std::vector<uint8_t> before = Bytes(*destStore);
        MemImageBlit(dest, src, x, y, t, graph);
        const std::vector<uint8_t> got = Bytes(*destStore);
        Restore(*destStore, before);
        // Run walk and colour-key path agree while the run table is fresh,
        // so the reference knows only the latter.
        ReferenceBlit(dest, src, x, y, t, graph);
        ASSERT_EQ(Bytes(*destStore), got);
    }
}

// ---- Anchors of the formulas ------------------------------------------------------------------

TEST_F(MemImgBlit, FormulaAnchors)
{
    // Inputs are given as channel values. The expected result is worked in the trailing comment of
    // each case.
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
        // The widened ARGB form is used only for an alpha or 32-bit base image. A 16-bit direct
        // source receives c.src as it is.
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
            // Setting all 256 entries makes g independent of the graph pixel value 7.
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
        // Transparent 0 disables keys, so a graph selects R4 whatever the alpha.
        MemImageBlit(dst, src, 0, 0, 0, graph);   // opaque loop: R4 on every pixel
        EXPECT_EQ(want, GetMemImgPixel(dst, 0, 0) & 0xFF);
    }
}

// ---- The frame ------------------------------------------------------------------------------------

TEST_F(MemImgBlit, RefusalsLeaveTheDestination)
{
    Images images;
    MEMIMG *src32 = images.Add(), *src16 = images.Add(), *dst32 = images.Add(), *alphaDst = images.Add();
    // The destinations are zeroed, so any refused call that still wrote would show as a non-zero
    // pixel.
    MakeSource(src32, 1, DIRECT, 4, 4, 0, 1, 0, [](int, int) { return 0xFF808080u; });
    MakeSource(src16, 0, DIRECT, 4, 4, 0, 1, 0, [](int, int) { return 0x1234u; });
    ASSERT_EQ(0, CreateMemImg(dst32, 8, 8, 1));
    ASSERT_EQ(0, SetupMemImg(alphaDst, 8, 8, -1, 0, 1, 0, 1, 0, nullptr));
    FillMemImgRect(dst32, nullptr, 0);
    FillMemImgRect(alphaDst, nullptr, 0);
    // Modes 7, 12, -1 and 2, and mode 1 with parameter 254, must all draw nothing.
    for (int mode : {7, 12, -1, 2, 1}) {
        SetDraw(mode, 254, 0xFFFFFF);
        MemImageBlit(dst32, src32, 0, 0, 0, nullptr);
    }
    SetDraw(0, 0, 0xFFFFFF);
    MemImageBlit(alphaDst, src32, 0, 0, 0, nullptr);
    MemImageBlit(dst32, src16, 0, 0, 0, nullptr);
    // 2147483646 + 4 passes INT_MAX, and the call must not draw anything.
    MemImageBlit(dst32, src32, INT_MAX - 1, 0, 0, nullptr);   // x + width past the int range
    MemImageBlit(dst32, src32, 0, INT_MIN + 1, 0, nullptr);
    // A zero-initialised image, never set up, as either source or destination.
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
    // Random 32-bit values give each pixel a random alpha byte.
    MakeSource(src, 0, ALPHA, 9, 3, 0, 1, 0, [&](int, int) { return uint32_t(QnTest::SplitMix(seed)); });
    ASSERT_EQ(0, CreateMemImg(dst, 9, 3, 0));
    FillMemImgRect(dst, nullptr, 0x1234);
    SetDraw(0, 0, 0x80FF40);
    // Brightness 0x80FF40 tints the picture, so only the mode parameter varies between the blits
    // compared.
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
    // The key 0x00FF0000 differs from pixel 0 only in byte 3, so pixel 0 is drawn.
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
    // Indices are 1, 2 and 3 with key 2, so pixel 1 must keep 0xAA and pixel 0 must change.
    MakeSource(pal, 1, PALETTE, 3, 1, 2, 1, 1, [](int x, int) { return uint32_t(x + 1); });
    // A clip of 3 keeps the whole source; a clip of 2 cuts the last pixel, taking the other path.
    // Both must skip index 2.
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
    // With transparent 0 the 32-bit pixels are copied with their alpha bytes, including alpha 0.
    MakeSource(alpha, 1, ALPHA, 2, 1, 0, 1, 0, [](int x, int) { return x == 0 ? 0x00102030u : 0x80405060u; });
    FillMemImgRect(dst, nullptr, 0xFFFFFFFF);
    MemImageBlit(dst, alpha, 0, 0, 0, nullptr);
    EXPECT_EQ(0x00102030u, GetMemImgPixel(dst, 0, 0));
    EXPECT_EQ(0x80405060u, GetMemImgPixel(dst, 1, 0));
}

TEST_F(MemImgBlit, AStaleRunTableIsFollowed)
{
    // Drawing into an image keeps its run table: a later whole blit with the
    // transparent flag still skips by the runs recorded at the last upload.
    Images images;
    MEMIMG *src = images.Add(), *dst = images.Add(), *paint = images.Add();
    // Pixels 0 and 1 equal the key when uploaded, so the runs mark them as skipped.
    MakeSource(src, 1, DIRECT, 4, 1, 0xFF000000, 1, 1, [](int x, int) { return x < 2 ? 0xFF000000u : 0xFF0000FFu; });
    ASSERT_EQ(0, CreateMemImg(paint, 2, 1, 1));
    FillMemImgRect(paint, nullptr, 0xFF00FF00);
    // Drawing over the source's first two pixels leaves the run table marked valid.
    MemImageBlit(src, paint, 0, 0, 0, nullptr);   // the key pixels become green
    EXPECT_EQ(1, src->store->runTableValid);
    ASSERT_EQ(0, CreateMemImg(dst, 4, 1, 1));
    FillMemImgRect(dst, nullptr, 0);
    MemImageBlit(dst, src, 0, 0, 1, nullptr);
    EXPECT_EQ(0u, GetMemImgPixel(dst, 0, 0));   // still skipped by the stale runs
    EXPECT_EQ(0xFF0000FFu, GetMemImgPixel(dst, 2, 0));
    MEMIMG *view = images.Add();
    // The view covers only part of the store. Its pixels are compared with the key as they are
    // now, and green differs from the key.
    DeriveMemImgRect(view, src, 0, 0, 3, 1);   // a part of the store: the colour-key loop
    MemImageBlit(dst, view, 0, 0, 1, nullptr);
    EXPECT_EQ(0xFF00FF00u, GetMemImgPixel(dst, 0, 0));
}

TEST_F(MemImgBlit, RandomCallsStayInsideTheirImages)
{
    uint64_t seed = 0xC0FFEE;
    auto rnd = [&](int n) { return int(QnTest::SplitMix(seed) % uint64_t(n)); };
    for (int iter = 0; iter < 20000; ++iter) {
        Images images;
        const int type = rnd(2);
        MEMIMG *canvas = images.Add(), *dst = images.Add(), *src = images.Add(), *graph = nullptr;
        // Every byte of the canvas, padding included, starts as 0x5A. The destination is the 70 by
        // 70 view at (10, 10).
        ASSERT_EQ(0, SetupMemImg(canvas, 90, 90, -1, 0, type, 0, 0, 0, nullptr));
        std::memset(canvas->pixels, 0x5A, size_t(canvas->store->pitch) * 90);
        // A zero width or height leaves the source as MEMIMG{}, so blits from an unset image are
        // mixed in.
        const int w = rnd(71), h = rnd(71);
        DeriveMemImgRect(dst, canvas, 10, 10, 70, 70);
        const Kind kind = Kind(rnd(3));
        if (w > 0 && h > 0) {
            // In one case out of four the source type differs from the destination. Keys run 0 to
            // 2 and palette indices 0 to 3.
            MakeSource(src, rnd(4) == 0 ? 1 - type : type, kind, w, h, uint32_t(rnd(3)), rnd(2), rnd(2),
                       [&](int, int) { return uint32_t(QnTest::SplitMix(seed)) & (kind == PALETTE ? 3u : ~0u); });
            if (kind == PALETTE && rnd(2)) src->store->paletteEntriesUsed = 1000;   // clamped
        }
        if (rnd(3) == 0) {
            graph = images.Add();
            // Graphs of 1 to 72 pixels, some 32-bit, cover both usable and refused graphs.
            ASSERT_EQ(0, CreateMemImg(graph, 1 + rnd(72), 1 + rnd(72), rnd(4) == 0 ? 1 : 2));
        }
        // The clip can be inverted or lie wholly off the image.
        const RECT clip = {rnd(200) - 100, rnd(200) - 100, rnd(200) - 50, rnd(200) - 50};
        SetMemImgDrawArea(&clip);
        SetDraw(rnd(15) - 1, rnd(256), rnd(2) ? 0xFFFFFF : uint32_t(rnd(1 << 24)));
        // The first call uses offsets up to 100000 away; the second stays near the destination.
        MemImageBlit(dst, src, rnd(200001) - 100000, rnd(200001) - 100000, rnd(2), graph);
        MemImageBlit(dst, src, rnd(100) - 30, rnd(100) - 30, rnd(2), graph);
        const uint8_t *p = static_cast<const uint8_t *>(canvas->pixels);
        const int pitch = canvas->store->pitch, bytes = type == 1 ? 4 : 2;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < pitch; ++x) {
                // The view's bytes are columns 10 * bytes to 80 * bytes of rows 10 to 79. Any
                // other canvas byte must still hold 0x5A.
                const bool inside = y >= 10 && y < 80 && x >= 10 * bytes && x < 80 * bytes;
                if (!inside && p[y * pitch + x] != 0x5A) FAIL() << "canary at " << x << "," << y << " iteration " << iter;
            }
    }
}
