// The shape frame, pixels, boxes and lines: the blend anchors per colour
// type, every (type, mode) pair's pixel and span loops against a reference
// written from the formula table, the long spans in each vector form the
// processor runs, the draw-area edges of each operation, the
// line walk's pixels and its clipping, and a seeded loop of random calls on
// images with a guard frame.

#include "Software/QnMemImgDrawForms.h"
#include "Software/QnMemImgDrawFunction3Shape.h"
#include "QnMemImgShapeTestSupport.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

using namespace Quarn;
using namespace QnShapeTest;

namespace {

// A form the long spans can take: the vector form and whether long fills
// may take the string store.
struct SpanForm {
    int wide;
    bool stringFill;
    // Chooses it in the blits' record of forms.
    void Select() const
    {
        SelectMemImgDrawForm(wide);
        MemImgDrawForms.stringFill = stringFill ? 1 : 0;
    }
};

// The forms the long spans can take here, narrowest first: each vector form
// up to the widest found at start-up, then the widest with string fills
// where the processor has them.
std::vector<SpanForm> SpanForms()
{
    static const SpanForm found = {MemImgDrawForms.widest, MemImgDrawForms.stringFill != 0};
    std::vector<SpanForm> forms;
    for (int wide = 0; wide <= found.wide; ++wide) forms.push_back({wide, false});
    if (found.stringFill) forms.push_back({found.wide, true});
    return forms;
}

class Shapes : public ShapeTest {
protected:
    static void SetUpTestSuite()
    {
        SpanForms();
        ShapeTest::SetUpTestSuite();
    }
    void TearDown() override
    {
        SpanForms().back().Select();
        ShapeTest::TearDown();
    }
};

// ---- The reference: one pixel from the formula table ----------------------------

int Field(uint32_t v, int type, int c)
{
    if (type == 1) return int(v >> (8 * c) & 0xFF);
    const int shift[3] = {0, 5, 11}, mask[3] = {31, 63, 31};
    return int(v >> shift[c]) & mask[c];
}

uint32_t Compose(uint32_t d, int type, const int c[3])
{
    if (type == 1) return (d & 0xFF000000u) | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
    return uint32_t(c[2]) << 11 | uint32_t(c[1]) << 5 | uint32_t(c[0]);
}

uint32_t Prepared(uint32_t colour, int type, uint32_t bright)
{
    if (type == 0) colour &= 0xFFFF;
    if ((bright & 0xFFFFFF) == 0xFFFFFF) return colour;
    int c[3];
    for (int i = 0; i < 3; ++i) c[i] = Field(colour, type, i) * int(bright >> (8 * i) & 0xFF) >> 8;
    return Compose(colour, type, c);
}

uint32_t Reference(int type, int mode, int p, uint32_t d, uint32_t s)
{
    const int bits[3] = {5, 6, 5};
    auto scaled = [&](int c) { return p * Field(s, type, c) / 255; };
    int c[3];
    switch (mode) {
    case 0: return type == 1 ? s : s & 0xFFFF;
    case 2:
    case 3: {
        const uint32_t S = type == 1 ? uint32_t(scaled(2)) << 16 | uint32_t(scaled(1)) << 8 | uint32_t(scaled(0))
                                     : uint32_t(scaled(2)) << 11 | uint32_t(scaled(1)) << 5 | uint32_t(scaled(0));
        if (type == 1 && mode == 2) {
            const uint32_t sum = (d & 0x00FEFEFF) + (S & 0x00FEFEFF), carry = sum & 0x01010100;
            return sum | ((d | S) & 0x00010100) | (carry - (carry >> 8));
        }
        if (type == 1) {
            const uint32_t e = (d | 0x01010100) - (S & 0xFEFEFEFF), borrow = e & 0x01010100;
            return e & (borrow - (borrow >> 8));
        }
        if (mode == 2) {
            const uint32_t sum = (d & 0xF7DF) + (S & 0xF7DF), carry = sum & 0x08210820;
            return (sum | ((d | S) & 0x0820) | (carry - (carry >> 5))) & 0xFFFF;
        }
        const uint32_t e = (d | 0x08210820) - (S & 0xF7DEF7DF), borrow = e & 0x08210820;
        return (e & (borrow - (borrow >> 5))) & 0xFFFF;
    }
    default: break;
    }
    for (int i = 0; i < 3; ++i) {
        const int dc = Field(d, type, i), full = type == 1 ? 255 : (1 << bits[i]) - 1;
        int sc = Field(s, type, i);
        if (mode == 10) sc = full - sc;
        const int product = type == 1 ? dc * sc >> 8 : dc * sc >> bits[i];
        const int target = mode == 11 ? product : sc;
        if (mode == 4) c[i] = product;
        else if (type == 1) c[i] = (dc * 256 + (target - dc) * p) >> 8;
        else c[i] = dc + p * (target - dc) / 255;   // C++ division truncates toward zero
    }
    return Compose(d, type, c);
}

// ---- Blends ------------------------------------------------------------------------

struct BlendCase {
    int type, mode, param;
    uint32_t bright, dest, colour, expected;
};

TEST_F(Shapes, BlendAnchors)
{
    const BlendCase cases[] = {
        // 32-bit: mode 1 scales by p / 256; at 255 it replaces, top byte included.
        {1, 1, 128, 0xFFFFFF, 0xAB000000, 0x00FFFFFF, 0xAB7F7F7F},
        {1, 1, 255, 0xFFFFFF, 0x11223344, 0xCCDDEEFF, 0xCCDDEEFF},
        {1, 1, 0, 0xFFFFFF, 0x11223344, 0xCCDDEEFF, 0x11223344},
        // Packed add: red's carry lands in the top byte.
        {1, 2, 255, 0xFFFFFF, 0x00F0F010, 0x00202020, 0x01FFFF30},
        {1, 2, 255, 0xFFFFFF, 0x00102030, 0x00010203, 0x00112233},
        // Packed subtract: the guard bits of green and red.
        {1, 3, 255, 0xFFFFFF, 0x00102030, 0x00204010, 0x00000020},
        {1, 3, 255, 0xFFFFFF, 0x00F0F0F0, 0x00101010, 0x00E1E1E0},
        {1, 3, 255, 0xFFFFFF, 0x00101010, 0x00101010, 0x00010100},
        {1, 2, 0, 0xFFFFFF, 0x00102030, 0x00010203, 0x00102030},
        {1, 3, 0, 0xFFFFFF, 0x00102030, 0x00010203, 0x00102030},
        {1, 4, 0, 0xFFFFFF, 0x5A808080, 0x00808080, 0x5A404040},
        {1, 10, 0, 0xFFFFFF, 0x00808080, 0x00123456, 0x00808080},
        {1, 11, 0, 0xFFFFFF, 0x00808080, 0x00123456, 0x00808080},
        {1, 5, 128, 0xFFFFFF, 0x00808080, 0x00FFFFFF, 0x00808080},
        {1, 9, 128, 0xFFFFFF, 0x00808080, 0x00FFFFFF, 0x00808080},
        {1, 12, 128, 0xFFFFFF, 0x00808080, 0x00FFFFFF, 0x00808080},
        {1, -1, 128, 0xFFFFFF, 0x00808080, 0x00FFFFFF, 0x00808080},
        // Bright: each byte times the bright byte, >> 8; 0xFFFFFF in the low
        // bits means none, whatever the top byte.
        {1, 0, 255, 0x808080, 0, 0x00FFFFFF, 0x007F7F7F},
        {1, 0, 255, 0x00FFFFFF, 0, 0x00123456, 0x00123456},
        {1, 0, 255, 0xFFFFFFFF, 0, 0x00123456, 0x00123456},
        // 16-bit: mode 1 by p / 255 through the signed table.
        {0, 1, 128, 0xFFFFFF, 0x0000, 0xF800, 0x7800},
        {0, 2, 255, 0xFFFFFF, 0x001F, 0x0001, 0x003F},
        {0, 2, 255, 0xFFFFFF, 0xF800, 0x0800, 0xF800},
        {0, 3, 255, 0xFFFFFF, 0x0010, 0x0020, 0x0810},
        {0, 4, 0, 0xFFFFFF, 0xFFFF, 0x8410, 0x7BEF},
        {0, 10, 0, 0xFFFFFF, 0x1234, 0xFFFF, 0x1234},
        {0, 11, 0, 0xFFFFFF, 0x1234, 0xFFFF, 0x1234},
        {0, 7, 128, 0xFFFFFF, 0x1234, 0xFFFF, 0x1234},
        {0, 0, 255, 0x808080, 0x0000, 0xF800, 0x7800},
        {0, 0, 255, 0xFFFFFFFF, 0x0000, 0x1234, 0x1234},
    };
    for (const BlendCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode << " p " << c.param
                                        << " colour " << std::hex << c.colour);
        Canvas canvas(c.type, 3, 3, 2, c.dest);
        Draw(c.mode, c.param, c.bright);
        MemImagePlot(&canvas.view, 1, 1, c.colour);
        EXPECT_EQ(c.expected, canvas.Get(1, 1));
        // The box loops give the same pixel.
        canvas.Set(1, 1, c.dest);
        MemImageFillBox(&canvas.view, 1, 1, 2, 2, c.colour);
        EXPECT_EQ(c.expected, canvas.Get(1, 1));
        canvas.Set(1, 1, c.dest);
        EXPECT_EQ(canvas.Drawn(c.dest).size(), 0u);
    }
}

// Every (type, mode) pair, through the pixel loop (MemImagePlot) and the span
// loop (rows of a box, which take the vector paths), against the reference.
TEST_F(Shapes, EveryModeMatchesTheReference)
{
    uint64_t rng = 0x5A4E;
    const int modes[] = {0, 1, 2, 3, 4, 10, 11};
    const int params[] = {1, 37, 128, 200, 254, 255};
    const uint32_t brights[] = {0xFFFFFF, 0x80C040, 0x00FF00FF};
    for (int type = 0; type < 2; ++type)
        for (int mode : modes)
            for (int p : params)
                for (uint32_t bright : brights) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode << " p " << p
                                                    << " bright " << std::hex << bright);
                    Canvas canvas(type, 13, 4, 2);
                    std::vector<uint32_t> dest(13 * 4);
                    for (int i = 0; i < 13 * 4; ++i) {
                        dest[size_t(i)] = uint32_t(QnTest::SplitMix(rng));
                        if (type == 0) dest[size_t(i)] &= 0xFFFF;
                        canvas.Set(i % 13, i / 13, dest[size_t(i)]);
                    }
                    const uint32_t colour = uint32_t(QnTest::SplitMix(rng)) & (type == 0 ? 0xFFFF : 0xFFFFFFFF);
                    Draw(mode, p, bright);
                    MemImageFillBox(&canvas.view, 0, 0, 13, 3, colour);   // spans of 13: vectors and a tail
                    for (int x = 0; x < 13; ++x) MemImagePlot(&canvas.view, x, 3, colour);
                    const uint32_t s = Prepared(colour, type, bright);
                    const int effective = mode == 1 && p == 255 ? 0 : mode;
                    for (int i = 0; i < 13 * 4; ++i)
                        ASSERT_EQ(Reference(type, effective, p, dest[size_t(i)], s), canvas.Get(i % 13, i / 13))
                            << "at " << i % 13 << ", " << i / 13 << " dest " << std::hex << dest[size_t(i)];
                }
}

// The 32-bit alpha blends (modes 1 and 10) in each span form against the
// reference: rows of 1 to 100 pixels at varied starts, random destinations
// with any top byte, and the parameters at both ends (mode 10 at p 0 weighs
// the destination by a full 256).
TEST_F(Shapes, AlphaSpansMatchTheReferenceInEveryForm)
{
    for (const SpanForm &form : SpanForms()) {
        form.Select();
        uint64_t rng = 0xA1FA;
        for (int round = 0; round < 300; ++round) {
            const int W = 1 + int(QnTest::SplitMix(rng) % 100), H = 3;
            const int mode = round & 1 ? 10 : 1;
            const int params[] = {0, 1, 128, 254, 255};
            const int p = round % 3 == 0 ? params[round / 3 % 5] : int(QnTest::SplitMix(rng) % 256);
            const uint32_t colour = uint32_t(QnTest::SplitMix(rng));
            SCOPED_TRACE(testing::Message() << "form " << form.wide << " mode " << mode << " p " << p << " width " << W
                                            << " colour " << std::hex << colour);
            Canvas canvas(1, W, H, 1);
            std::vector<uint32_t> dest(size_t(W) * H);
            for (int i = 0; i < W * H; ++i) {
                dest[size_t(i)] = uint32_t(QnTest::SplitMix(rng));
                canvas.Set(i % W, i / W, dest[size_t(i)]);
            }
            Draw(mode, p, 0xFFFFFF);
            MemImageFillBox(&canvas.view, 0, 0, W, H, colour);
            const int effective = mode == 1 && p == 255 ? 0 : mode;
            for (int i = 0; i < W * H; ++i) {
                const uint32_t expected = mode == 1 && p == 0 ? dest[size_t(i)] : Reference(1, effective, p, dest[size_t(i)], colour);
                ASSERT_EQ(expected, canvas.Get(i % W, i / W)) << "at " << i % W << ", " << i / W;
            }
        }
    }
}

// The packed add and subtract spans against the plain formula where they
// can go wrong: every channel of the destination drawn from the values
// around its carry or borrow (255 - c .. 256 - c, c and c +- 1 for the
// scaled source channel c), 0 and 255, with any top byte, and sources with
// odd and even, zero and full channels. Rows of 1 to 100 pixels, starting
// at varied 4-byte steps of a register, take each vector form's unrolled
// registers, its single ones, the narrower forms' heads and the scalar tail
// in every mix; the whole run is repeated in each form.
TEST_F(Shapes, PackedSpansMatchTheFormulaAtEveryCarry)
{
    for (const SpanForm &form : SpanForms()) {
        form.Select();
        SCOPED_TRACE(testing::Message() << "form " << form.wide);
        uint64_t rng = 0xADD5;
        constexpr int H = 6;
        for (int round = 0; round < 1500; ++round) {
            const int W = 1 + int(QnTest::SplitMix(rng) % (round % 3 == 0 ? 100 : 40));
            const int type = round & 1, mode = 2 + (round >> 1 & 1);
            const int p = round % 7 == 0 ? 255 : 1 + int(QnTest::SplitMix(rng) % 255);
            uint32_t colour = uint32_t(QnTest::SplitMix(rng));
            if (round % 5 == 0) colour = 0xFFFFFFFF;
            if (round % 11 == 0) colour &= 0xFF00FF00;
            if (type == 0) colour &= 0xFFFF;
            const uint32_t s = Prepared(colour, type, 0xFFFFFF);
            SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode << " p " << p << " colour "
                                            << std::hex << colour);
            Canvas canvas(type, W, H, 1);
            std::vector<uint32_t> dest(W * H);
            for (int i = 0; i < W * H; ++i) {
                uint32_t d = uint32_t(QnTest::SplitMix(rng));
                for (int c = 0; c < 3; ++c) {
                    const int full = type == 1 ? 255 : c == 1 ? 63 : 31;
                    const int sc = p * Field(s, type, c) / 255;
                    const int pick = int(QnTest::SplitMix(rng) % 8);
                    int v = pick == 0 ? 0 : pick == 1 ? full : pick < 4 ? Field(d, type, c)
                          : pick < 6 ? full - sc + pick - 4 : sc + pick - 7;
                    v = std::clamp(v, 0, full);
                    const int shift = type == 1 ? 8 * c : c == 0 ? 0 : c == 1 ? 5 : 11;
                    d = (d & ~(uint32_t(full) << shift)) | uint32_t(v) << shift;
                }
                dest[size_t(i)] = type == 0 ? d & 0xFFFF : d;
                canvas.Set(i % W, i / W, dest[size_t(i)]);
            }
            Draw(mode, p, 0xFFFFFF);
            MemImageFillBox(&canvas.view, 0, 0, W, H, colour);
            for (int i = 0; i < W * H; ++i)
                ASSERT_EQ(Reference(type, mode, p, dest[size_t(i)], s), canvas.Get(i % W, i / W))
                    << "at " << i % W << ", " << i / W << " dest " << std::hex << dest[size_t(i)];
        }
    }
}

// ---- Pixels ------------------------------------------------------------------------

TEST_F(Shapes, PlotStaysInsideTheDrawArea)
{
    for (int type = 0; type < 2; ++type) {
        Canvas canvas(type, 12, 12, 2);
        Area(2, 3, 10, 9);
        const auto before = canvas.Snapshot();
        MemImagePlot(&canvas.view, 9, 8, 0x1234);
        for (auto [x, y] : {std::pair{10, 8}, {9, 9}, {1, 8}, {9, 2}, {INT_MIN, 8}, {9, INT_MAX}})
            MemImagePlot(&canvas.view, x, y, 0x1234);
        EXPECT_EQ(canvas.Changes(before), Pixels({{9, 8}}, 0x1234));
    }
    // Palette and alpha images take no plot; the raw batch is not asked about
    // the flags, but a 16-bit image with alpha has 4-byte pixels, which no
    // shape reads or writes.
    Canvas alpha16(0, 4, 4, 1, 0, 1);
    const auto before = alpha16.Snapshot();
    MemImagePlot(&alpha16.view, 1, 1, 0x1234);
    const PLOTPOINT one = {1, 1, 0x1234, 0};
    MemImagePlotBatch(&alpha16.view, &one, 1);
    MemImageLine(&alpha16.view, 0, 0, 3, 3, 0x1234);
    MemImageFillRect(&alpha16.view, nullptr, 0x1234);
    EXPECT_TRUE(alpha16.Changes(before).empty());
    Canvas alpha32(1, 4, 4, 1, 0, 1);
    MemImagePlot(&alpha32.view, 1, 1, 0x1234);
    MemImageFillRect(&alpha32.view, nullptr, 0x1234);
    EXPECT_TRUE(alpha32.Drawn().empty());

    MEMIMG palette{};
    ASSERT_EQ(0, SetupMemImg(&palette, 4, 4, -1, 0, 1, 1, 0, 0, nullptr));
    std::memset(palette.pixels, 0, size_t(palette.store->pitch) * 4);
    const RECT all = {0, 0, 4, 4};
    SetMemImgDrawArea(&all);
    MemImagePlot(&palette, 1, 1, 7);
    MemImageFillRect(&palette, nullptr, 7);
    MemImagePlotBatch(&palette, &one, 1);
    for (int i = 0; i < palette.store->pitch * 4; ++i) EXPECT_EQ(0, static_cast<uint8_t *>(palette.pixels)[i]);
    ReleaseMemImg(&palette);
}

TEST_F(Shapes, PlotBatchStoresRawValues)
{
    const PLOTPOINT records[] = {
        {1, 1, 0x8899AABB, 0xDEAD}, {2, 1, 0x00010203, 0}, {1, 1, 0x11223344, 0},   // the later wins
        {5, 1, 0xFFFFFFFF, 0},                                                      // x2: outside
        {0, 0, 0xFFFFFFFF, 0}, {-1, 2, 0xFFFFFFFF, 0}, {INT_MAX, INT_MIN, 1, 0},
    };
    for (int type = 0; type < 2; ++type) {
        Canvas canvas(type, 6, 4, 2);
        Area(1, 1, 5, 3);
        Draw(2, 37, 0x102030);   // neither the mode nor the bright colour applies
        MemImagePlotBatch(&canvas.view, records, 0);
        MemImagePlotBatch(&canvas.view, records, -5);
        EXPECT_TRUE(canvas.Drawn().empty());
        MemImagePlotBatch(&canvas.view, records, int(std::size(records)));
        const uint32_t mask = type == 0 ? 0xFFFF : 0xFFFFFFFF;
        PixelMap expected = {{{1, 1}, 0x11223344 & mask}, {{2, 1}, 0x00010203 & mask}};
        EXPECT_EQ(canvas.Drawn(), expected);
    }
}

// ---- Boxes -------------------------------------------------------------------------

TEST_F(Shapes, FillRectOrdersClipsAndFills)
{
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        Canvas canvas(type, 12, 10, 3);
        const RECT reversed = {5, 5, 2, 8};
        MemImageFillRect(&canvas.view, &reversed, 0x1234);
        PixelMap expected;
        AddBox(expected, 2, 5, 4, 7, 0x1234);
        EXPECT_EQ(canvas.Drawn(), expected);

        canvas.Clear(0);
        const RECT flat = {3, 3, 3, 9}, thin = {1, 4, 9, 4};
        MemImageFillRect(&canvas.view, &flat, 0x1234);
        MemImageFillRect(&canvas.view, &thin, 0x1234);
        MemImageFillBox(&canvas.view, 8, 8, 8, 1, 0x1234);
        EXPECT_TRUE(canvas.Drawn().empty());

        // Null: the whole image, clipped to the draw area; a rectangle beyond
        // the image and the int range's edges is clipped as well.
        Area(1, 2, 11, 9);
        MemImageFillRect(&canvas.view, nullptr, 0x1234);
        expected.clear();
        AddBox(expected, 1, 2, 10, 8, 0x1234);
        EXPECT_EQ(canvas.Drawn(), expected);
        canvas.Clear(0);
        MemImageFillBox(&canvas.view, INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0x1234);
        EXPECT_EQ(canvas.Drawn(), expected);
    }
    // 16-bit rows are stored in pairs: odd widths at every start column end
    // at right - 1.
    for (int left = 0; left < 4; ++left)
        for (int width = 1; width <= 9; width += 2) {
            Canvas canvas(0, 14, 3, 2);
            Area(0, 0, 14, 3);
            MemImageFillBox(&canvas.view, left, 1, left + width, 2, 0xABCD);
            PixelMap expected;
            AddBox(expected, left, 1, left + width - 1, 1, 0xABCD);
            EXPECT_EQ(canvas.Drawn(), expected) << "left " << left << " width " << width;
        }
}

// The replacing fill in each span form: rows of lengths around the
// register sizes and the unrolled steps, starting at each 4-byte step of the
// widest register, and rows past 16 KB, which may take the string store
// (16-bit ones from odd columns as well, off the 4-byte grid), and 32-bit
// images at odd addresses. Exactly the row's pixels change.
TEST_F(Shapes, FillsMatchInEveryForm)
{
    const int widths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 129, 255, 300};
    for (const SpanForm &form : SpanForms()) {
        form.Select();
        for (int type = 0; type < 2; ++type) {
            const uint32_t colour = type == 1 ? 0x12345678u : 0xABCDu;
            std::vector<std::pair<int, int>> rows;   // width, start columns
            for (int width : widths) rows.push_back({width, type == 1 ? 16 : 32});
            rows.push_back({type == 1 ? 4100 : 8200, 4});
            for (const auto &[width, starts] : rows)
                for (int left = 0; left < starts; ++left) {
                    SCOPED_TRACE(testing::Message() << "form " << form.wide << (form.stringFill ? " string" : "")
                                                    << " type " << type << " width " << width << " left " << left);
                    Canvas canvas(type, left + width + 1, 3, 1);
                    MemImageFillBox(&canvas.view, left, 1, left + width, 2, colour);
                    PixelMap expected;
                    AddBox(expected, left, 1, left + width - 1, 1, colour);
                    ASSERT_EQ(canvas.Drawn(), expected);
                }
        }
        // 32-bit pixels off the 4-byte grid (a caller's block at an odd
        // address): the pattern must keep its phase from the first pixel.
        for (const int width : {37, 64 * 70})
            for (size_t offset = 1; offset < 4; ++offset) {
                SCOPED_TRACE(testing::Message() << "form " << form.wide << " width " << width << " offset " << offset);
                std::vector<uint8_t> block(size_t(width) * 4 + 72, 0xEE);
                MEMIMG image{};
                ASSERT_EQ(0, SetupMemImg(&image, width, 1, width * 4, 0, 1, 0, 0, 0, block.data() + 64 + offset));
                Area(0, 0, width, 1);
                MemImageFillRect(&image, nullptr, 0x12345678u);
                ReleaseMemImg(&image);
                for (size_t i = 0; i < block.size(); ++i) {
                    const bool inside = i >= 64 + offset && i < 64 + offset + size_t(width) * 4;
                    ASSERT_EQ(inside ? uint8_t(0x12345678u >> 8 * ((i - 64 - offset) & 3)) : 0xEE, block[i]) << "at " << i;
                }
            }
    }
}

// An image whose rows follow each other without a gap is filled as one
// span: the same pixels as one plot each.
TEST_F(Shapes, GaplessRowsFillAsPlotted)
{
    uint64_t rng = 0x6A9;
    for (int type = 0; type < 2; ++type)
        for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
            MEMIMG filled{}, plotted{};
            ASSERT_EQ(0, SetupMemImg(&filled, 8, 5, -1, 0, type, 0, 0, 0, nullptr));
            ASSERT_EQ(0, SetupMemImg(&plotted, 8, 5, -1, 0, type, 0, 0, 0, nullptr));
            ASSERT_EQ(filled.store->pitch, 8 * (type == 1 ? 4 : 2));
            const size_t bytes = size_t(filled.store->pitch) * 5;
            for (size_t i = 0; i < bytes; ++i) static_cast<uint8_t *>(filled.pixels)[i] = uint8_t(QnTest::SplitMix(rng));
            std::memcpy(plotted.pixels, filled.pixels, bytes);
            Area(0, 0, 8, 5);
            Draw(mode, 100, 0xFFFFFF);
            MemImageFillRect(&filled, nullptr, 0x00C0A050);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 8; ++x) MemImagePlot(&plotted, x, y, 0x00C0A050);
            EXPECT_EQ(0, std::memcmp(filled.pixels, plotted.pixels, bytes)) << "type " << type << " mode " << mode;
            ReleaseMemImg(&filled);
            ReleaseMemImg(&plotted);
        }
}

// ---- Lines -------------------------------------------------------------------------

struct LineCase {
    int x1, y1, x2, y2;
    std::vector<std::pair<int, int>> pixels;
};

// Lines in mode 2 with colour 1 on zeros: every pixel holds how often it
// was drawn.
TEST_F(Shapes, LinePixels)
{
    const LineCase cases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        {5, 5, 5, 5, {}},
        {2, 3, 2, 7, {{2, 3}, {2, 4}, {2, 5}, {2, 6}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {6, 1, 1, 1, {{6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {1, 7, 3, 2, {{1, 7}, {1, 6}, {2, 5}, {2, 4}, {3, 3}}},
    };
    for (int type = 0; type < 2; ++type)
        for (const LineCase &c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << type << " (" << c.x1 << ", " << c.y1 << ")-(" << c.x2
                                            << ", " << c.y2 << ")");
            Canvas canvas(type, 10, 10, 2);
            Draw(2, 255, 0xFFFFFF);
            MemImageLine(&canvas.view, c.x1, c.y1, c.x2, c.y2, 1);
            PixelMap expected;
            for (auto p : c.pixels) expected[p] = 1;
            EXPECT_EQ(canvas.Drawn(), expected);
        }
}

TEST_F(Shapes, ClippedLines)
{
    for (int type = 0; type < 2; ++type) {
        Canvas canvas(type, 100, 12, 3);
        Draw(2, 255, 0xFFFFFF);
        MemImageLine(&canvas.view, -10, 5, 10, 5, 1);
        PixelMap expected;
        AddBox(expected, 0, 5, 9, 5, 1);
        EXPECT_EQ(canvas.Drawn(), expected);
        canvas.Clear(0);
        MemImageLine(&canvas.view, 10, 5, -10, 5, 1);
        AddBox(expected, 10, 5, 10, 5, 1);
        EXPECT_EQ(canvas.Drawn(), expected);

        // Lines whose differences do not fit 32 bits, and lines far outside.
        canvas.Clear(0);
        MemImageLine(&canvas.view, INT_MIN, 6, INT_MAX, 6, 1);
        expected.clear();
        AddBox(expected, 0, 6, 99, 6, 1);
        EXPECT_EQ(canvas.Drawn(), expected);
        canvas.Clear(0);
        MemImageLine(&canvas.view, INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX, 1);
        MemImageLine(&canvas.view, 0, 20, 99, 20, 1);
        MemImageLine(&canvas.view, 100, 0, 100, 11, 1);
        EXPECT_TRUE(canvas.Drawn().empty());
    }
}

// A line wholly inside the area draws max(|dx|, |dy|) pixels, each once, the
// start included and the end not; clipped lines stay inside their area.
TEST_F(Shapes, LineCountsAndClipping)
{
    uint64_t rng = 0x11E5;
    for (int i = 0; i < 2000; ++i) {
        const int type = i & 1;
        Canvas canvas(type, 40, 30, 4);
        Draw(2, 255, 0xFFFFFF);
        auto coord = [&](int size) { return int(QnTest::SplitMix(rng) % uint64_t(size)); };
        const int x1 = coord(40), y1 = coord(30), x2 = coord(40), y2 = coord(30);
        MemImageLine(&canvas.view, x1, y1, x2, y2, 1);
        const PixelMap drawn = canvas.Drawn();
        ASSERT_EQ(drawn.size(), size_t(std::max(std::abs(x2 - x1), std::abs(y2 - y1))));
        for (const auto &[p, v] : drawn) ASSERT_EQ(v, 1u);
        if (!drawn.empty()) {
            EXPECT_EQ(1u, drawn.count({x1, y1}));
            EXPECT_EQ(0u, drawn.count({x2, y2}));
        }

        canvas.Clear(0);
        const RECT area = {coord(20), coord(15), 20 + coord(21), 15 + coord(16)};
        SetMemImgDrawArea(&area);
        MemImageLine(&canvas.view, coord(80) - 20, coord(70) - 20, coord(80) - 20, coord(70) - 20, 1);
        ASSERT_TRUE(ChangesInside(canvas.Drawn(), area));
    }
}

TEST_F(Shapes, LineRectAndBatch)
{
    for (int type = 0; type < 2; ++type) {
        Canvas canvas(type, 8, 8, 2);
        Draw(2, 255, 0xFFFFFF);
        MemImageLineRect(&canvas.view, 0, 0, 4, 3, 1);
        PixelMap expected;
        AddBox(expected, 0, 0, 3, 2, 1);
        expected.erase({1, 1});
        expected.erase({2, 1});
        EXPECT_EQ(canvas.Drawn(), expected);

        canvas.Clear(0);
        const PLOTSEGMENT lines[] = {{0, 2, 6, 2, 1, 0}, {3, 0, 3, 6, 1, 0}, {0, 5, 4, 5, 2, 0}};
        MemImageLineBatch(&canvas.view, lines, 0);
        EXPECT_TRUE(canvas.Drawn().empty());
        MemImageLineBatch(&canvas.view, lines, 3);
        expected.clear();
        AddBox(expected, 0, 2, 5, 2, 1);
        AddBox(expected, 3, 0, 3, 5, 1);
        AddBox(expected, 0, 5, 3, 5, 2);
        expected[{3, 2}] = 2;   // shared: blended once per line
        expected[{3, 5}] = 3;
        EXPECT_EQ(canvas.Drawn(), expected);
    }
}

// ---- Bad input ---------------------------------------------------------------------

TEST_F(Shapes, RandomCallsStayInsideTheDrawArea)
{
    uint64_t rng = 0xBAD5;
    Canvas images[2] = {Canvas(0, 23, 17, 5), Canvas(1, 23, 17, 5)};
    for (int i = 0; i < 100000; ++i) {
        Canvas &c = images[QnTest::SplitMix(rng) & 1];
        const uint64_t r = QnTest::SplitMix(rng);
        const RECT area = RandomArea(r, c.w, c.h);
        SetMemImgDrawArea(&area);
        Draw(int((r >> 40) % 19) - 3, int(r >> 48 & 511) % 311 - 10, (r >> 57 & 1) ? 0xFFFFFF : uint32_t(r));
        const uint32_t colour = uint32_t(QnTest::SplitMix(rng));
        auto p = [&](int size) { return RandomCoordinate(rng, size); };
        const auto before = c.Snapshot();
        switch (r >> 60) {
        case 0:
        case 1: MemImagePlot(&c.view, p(c.w), p(c.h), colour); break;
        case 2:
        case 3: {
            PLOTPOINT batch[5];
            for (PLOTPOINT &b : batch) b = {p(c.w), p(c.h), uint32_t(QnTest::SplitMix(rng)), 0};
            MemImagePlotBatch(&c.view, batch, int(r >> 2 & 7) - 2);
            break;
        }
        case 4:
        case 5: {
            const RECT box = {p(c.w), p(c.h), p(c.w), p(c.h)};
            MemImageFillRect(&c.view, (r & 3) == 0 ? nullptr : &box, colour);
            break;
        }
        case 6: MemImageFillBox(&c.view, p(c.w), p(c.h), p(c.w), p(c.h), colour); break;
        case 7:
        case 8:
        case 9:
        case 10: MemImageLine(&c.view, p(c.w), p(c.h), p(c.w), p(c.h), colour); break;
        case 11:
        case 12: MemImageLineRect(&c.view, p(c.w), p(c.h), p(c.w), p(c.h), colour); break;
        default: {
            PLOTSEGMENT batch[3];
            for (PLOTSEGMENT &b : batch) b = {p(c.w), p(c.h), p(c.w), p(c.h), uint32_t(QnTest::SplitMix(rng)), 0};
            MemImageLineBatch(&c.view, batch, int(r & 3));
        }
        }
        ASSERT_TRUE(ChangesInside(c.Changes(before), area)) << "call " << i << " kind " << (r >> 60);
    }
}

} // namespace
