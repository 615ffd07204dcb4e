// The thick circle and ellipse span builders: the records they leave per row,
// the runs those records draw by the shared drawing rule, the ring width on
// the axis rows, the disc of an over-thick circle, the refused ellipses and
// the rows outside the draw area that must stay untouched.

#include "Graphics/QnGraphicsState.h"
#include "Graphics/QnGraphicsThickSpans.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

// The number of records in the buffer. The draw areas used here stay within it, so no builder may
// write past row 99.
constexpr int ROWS = 100;

// A cleared buffer of ROWS records with rows [top, bottom) as the draw area.
struct SpanBuffer {
    // The records start zeroed, so rows a builder skips have flags 0.
    std::vector<ThickSpanRecord> rows = std::vector<ThickSpanRecord>(ROWS);
    // The draw area is saved when the member is initialised, before the constructor body replaces
    // it.
    RECT savedArea = GraphicsState.drawArea;

    // The draw area covers x 0 to 320 and the rows from top up to, but not including, bottom.
    explicit SpanBuffer(int top = 0, int bottom = 80) { GraphicsState.drawArea = RECT{0, top, 320, bottom}; }
    ~SpanBuffer() { GraphicsState.drawArea = savedArea; }

    // Fills every byte of every record, so a test can tell rows a builder wrote from rows it left
    // alone.
    void FillWith(uint8_t byte) { std::memset(rows.data(), byte, rows.size() * sizeof(ThickSpanRecord)); }
    const ThickSpanRecord &operator[](int y) const { return rows[static_cast<size_t>(y)]; }
};

// The runs a record draws under the rule every caller follows.
std::vector<std::pair<int, int>> Runs(const ThickSpanRecord &span)
{
    // A record with flags 0 draws nothing.
    if (span.flags == 0) return {};
    // A record with a hole draws two runs, from the outer left to the inner left and from the
    // inner right to the outer right; without a hole it draws one run edge to edge.
    if (ThickSpanHasHole(span)) return {{span.outerLeft, span.innerLeft}, {span.innerRight, span.outerRight}};
    return {{span.outerLeft, span.outerRight}};
}

std::string Describe(const ThickSpanRecord &span)
{
    // The outer pair is shown only when THICK_SPAN_OUTER_LEFT is set and the inner pair only when
    // THICK_SPAN_INNER is set, so flags 3 shows the outer pair alone.
    std::string text = "flags " + std::to_string(span.flags);
    if (span.flags & THICK_SPAN_OUTER_LEFT)
        text += " outer " + std::to_string(span.outerLeft) + ".." + std::to_string(span.outerRight);
    if (span.flags & THICK_SPAN_INNER)
        text += " inner " + std::to_string(span.innerLeft) + ".." + std::to_string(span.innerRight);
    return text;
}

// The first and last row whose flags have any of the bits.
std::pair<int, int> RowRange(const SpanBuffer &buffer, int bits)
{
    // Both values stay -1 when no row has any of the bits.
    int first = -1, last = -1;
    for (int y = 0; y < ROWS; ++y) {
        if ((buffer[y].flags & bits) == 0) continue;
        if (first < 0) first = y;
        last = y;
    }
    return {first, last};
}

using Runs_ = std::vector<std::pair<int, int>>;

} // namespace

TEST(ThickSpans, RecordIsTenBytesOfFiveFieldsInOrder)
{
    // Five 16-bit fields with no padding make 10 bytes.
    EXPECT_EQ(sizeof(ThickSpanRecord), 10u);
    EXPECT_EQ(offsetof(ThickSpanRecord, outerLeft), 0u);
    EXPECT_EQ(offsetof(ThickSpanRecord, outerRight), 2u);
    EXPECT_EQ(offsetof(ThickSpanRecord, innerLeft), 4u);
    EXPECT_EQ(offsetof(ThickSpanRecord, innerRight), 6u);
    EXPECT_EQ(offsetof(ThickSpanRecord, flags), 8u);
}

TEST(ThickSpans, OddThicknessCircleHasARingThreePixelsWide)
{
    SpanBuffer b;
    // Thickness 3 gives a half of 1: the outer radius is 11, covering rows 29 to 51, and the inner
    // radius is 9, covering rows 31 to 49. On the centre row, 50 - 11 = 39 and 50 - 9 = 41.
    ASSERT_EQ(ComputeCircleThicknessSpans(50, 40, 10, 3, b.rows.data()), 0);
    EXPECT_EQ(RowRange(b, THICK_SPAN_OUTER_LEFT), std::make_pair(29, 51));
    EXPECT_EQ(RowRange(b, THICK_SPAN_INNER), std::make_pair(31, 49));

    EXPECT_EQ(Describe(b[40]), "flags 15 outer 39..61 inner 41..59");
    EXPECT_EQ(Runs(b[40]), (Runs_{{39, 41}, {59, 61}}));
    // The extreme rows carry only the outer pair (flags 3), so they draw one run.
    for (int y : {29, 51}) {
        EXPECT_EQ(Describe(b[y]), "flags 3 outer 47..53") << "row " << y;
        EXPECT_EQ(Runs(b[y]), (Runs_{{47, 53}}));
    }
    // An inner pair of one pixel is no hole: one run from edge to edge.
    for (int y : {31, 49}) {
        EXPECT_EQ(b[y].innerLeft, 50);
        EXPECT_EQ(b[y].innerRight, 50);
        EXPECT_EQ(Runs(b[y]), (Runs_{{44, 56}})) << "row " << y;
    }
    // The ring is symmetric about the centre row.
    for (int d = 1; d <= 11; ++d) EXPECT_EQ(Describe(b[40 - d]), Describe(b[40 + d])) << "offset " << d;
}

TEST(ThickSpans, EvenThicknessMovesTheInnerCurveOut)
{
    SpanBuffer b;
    ComputeCircleThicknessSpans(50, 40, 10, 2, b.rows.data());
    EXPECT_EQ(RowRange(b, THICK_SPAN_OUTER_LEFT), std::make_pair(29, 51));   // outer radius 11
    EXPECT_EQ(RowRange(b, THICK_SPAN_INNER), std::make_pair(30, 50));        // inner radius 10
    EXPECT_EQ(Runs(b[40]), (Runs_{{39, 40}, {60, 61}}));
}

TEST(ThickSpans, CircleThickerThanItsDiameterIsADisc)
{
    // Thickness 7 on radius 2: inner radius 2 - 3 = -1.
    SpanBuffer b;
    ComputeCircleThicknessSpans(50, 40, 2, 7, b.rows.data());
    // The outer radius is 2 + 3 = 5, so the rows run from 35 to 45.
    EXPECT_EQ(RowRange(b, THICK_SPAN_OUTER_LEFT), std::make_pair(35, 45));
    // With no inner curve, no row has a hole, so every row draws one run from its outer left to
    // its outer right.
    for (int y = 35; y <= 45; ++y) {
        const std::vector<std::pair<int, int>> runs = Runs(b[y]);
        ASSERT_EQ(runs.size(), 1u) << "row " << y << ": " << Describe(b[y]);
        EXPECT_EQ(runs[0], std::make_pair(int{b[y].outerLeft}, int{b[y].outerRight}));
    }
    EXPECT_EQ(Runs(b[40]), (Runs_{{45, 55}}));
}

TEST(ThickSpans, EllipseOfEqualCurvesDrawsOnlyItsOutline)
{
    SpanBuffer b;
    // Thickness 1 has a half of 0, so the inner curve equals the outer one. The record still
    // counts as having a hole, so each row draws only its two edge pixels.
    ASSERT_EQ(ComputeOvalThicknessSpans(50, 40, 10, 5, 1, b.rows.data()), 0);
    EXPECT_EQ(Describe(b[40]), "flags 15 outer 40..60 inner 40..60");
    EXPECT_EQ(Runs(b[40]), (Runs_{{40, 40}, {60, 60}}));
    EXPECT_EQ(Describe(b[36]), "flags 15 outer 44..56 inner 47..53");
    EXPECT_EQ(Runs(b[36]), (Runs_{{44, 47}, {53, 56}}));
    for (int y : {35, 45}) EXPECT_EQ(Describe(b[y]), "flags 15 outer 48..52 inner 50..50") << "row " << y;
    for (int y : {34, 46}) EXPECT_EQ(b[y].flags, 0) << "row " << y;
}

TEST(ThickSpans, UnitEllipseLeavesItsCentreEmpty)
{
    SpanBuffer b;
    // Radii 1 and 1 give a centre row whose runs are pixels 49 and 51, leaving 50 empty, plus
    // single-pixel rows above and below it.
    ASSERT_EQ(ComputeOvalThicknessSpans(50, 40, 1, 1, 1, b.rows.data()), 0);
    EXPECT_EQ(Runs(b[40]), (Runs_{{49, 49}, {51, 51}}));
    EXPECT_EQ(Runs(b[39]), (Runs_{{50, 50}}));
    EXPECT_EQ(Runs(b[41]), (Runs_{{50, 50}}));
    // 0xF matches any flag bit, so no row outside 39 to 41 was written.
    EXPECT_EQ(RowRange(b, 0xF), std::make_pair(39, 41));
}

// Both passes (tall and wide) trace a closed, symmetric curve whose extreme
// rows and centre row sit at the radii and whose rows narrow away from the
// centre.
TEST(ThickSpans, EllipsesOfEveryShapeAreClosedAndSymmetric)
{
    // Each shape is tried tall and wide, with odd and even thicknesses.
    const struct {
        int rx, ry, thickness;
    } cases[] = {{10, 5, 1}, {5, 10, 1}, {5, 10, 3}, {3, 20, 2}, {20, 3, 2}, {7, 7, 1}, {30, 12, 4}, {12, 30, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rx) + "x" + std::to_string(c.ry) + " t" + std::to_string(c.thickness));
        SpanBuffer b;
        ASSERT_EQ(ComputeOvalThicknessSpans(50, 40, c.rx, c.ry, c.thickness, b.rows.data()), 0);
        // The outer radii are the radii plus half the thickness: 30 x 12 with thickness 4 gives 32
        // x 14, so rows 26 to 54 and x 18 to 82.
        const int half = c.thickness / 2;
        const int outerX = c.rx + half, outerY = c.ry + half;
        EXPECT_EQ(RowRange(b, THICK_SPAN_OUTER_LEFT), std::make_pair(40 - outerY, 40 + outerY));
        EXPECT_EQ(b[40].outerLeft, 50 - outerX);
        EXPECT_EQ(b[40].outerRight, 50 + outerX);
        int width = outerX * 2 + 1;
        for (int d = 0; d <= outerY; ++d) {
            EXPECT_EQ(Describe(b[40 - d]), Describe(b[40 + d])) << "offset " << d;
            const ThickSpanRecord &row = b[40 + d];
            // Left plus right equal to 100 means each row is centred on x = 50.
            EXPECT_EQ(row.outerLeft + row.outerRight, 100) << "offset " << d;
            const int rowWidth = row.outerRight - row.outerLeft + 1;
            // Row widths never grow when moving away from the centre row.
            EXPECT_LE(rowWidth, width) << "offset " << d;
            width = rowWidth;
        }
    }
}

TEST(ThickSpans, EllipseWithoutAnInnerRadiusIsRefusedUntouched)
{
    const struct {
        int radius, thickness, result;
    } cases[] = {
        {3, 7, -1},   // inner 3 - 3 + 0 = 0
        {4, 7, 0},    // inner 1
        {4, 8, 0},    // inner 4 - 4 + 1 = 1
        {0, 1, -1},   // outer 0
        {-5, 1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + " thickness " + std::to_string(c.thickness));
        // Each radius is tried on both axes, with the other radius fixed at 30.
        for (const bool wide : {false, true}) {
            SpanBuffer b;
            b.FillWith(0x5A);
            const int rx = wide ? 30 : c.radius, ry = wide ? c.radius : 30;
            EXPECT_EQ(ComputeOvalThicknessSpans(50, 40, rx, ry, c.thickness, b.rows.data()), c.result);
            // A refused ellipse must leave every byte as it was filled.
            if (c.result < 0) {
                const std::vector<uint8_t> bytes(ROWS * sizeof(ThickSpanRecord), 0x5A);
                EXPECT_EQ(std::memcmp(b.rows.data(), bytes.data(), bytes.size()), 0);
            }
        }
    }
}

TEST(ThickSpans, RowsOutsideTheDrawAreaStayUntouched)
{
    for (const bool ellipse : {false, true}) {
        SCOPED_TRACE(ellipse ? "ellipse" : "circle");
        // The draw area is rows 30 to 44, inside the ellipse's and circle's row ranges, so rows on
        // both sides are outside it.
        SpanBuffer b(30, 45);
        b.FillWith(0xA5);
        if (ellipse) ASSERT_EQ(ComputeOvalThicknessSpans(50, 40, 20, 15, 3, b.rows.data()), 0);
        else ComputeCircleThicknessSpans(50, 40, 15, 3, b.rows.data());
        for (int y = 0; y < ROWS; ++y) {
            const bool inside = y >= 30 && y < 45;
            const ThickSpanRecord &row = b[y];
            // An int16 filled with 0xA5 bytes is what an untouched flags field holds.
            int16_t sentinel;
            std::memset(&sentinel, 0xA5, sizeof sentinel);
            // Every row inside the area must have been written, and every row outside must still
            // hold the fill.
            if (inside) EXPECT_NE(row.flags, sentinel) << "row " << y;
            else EXPECT_EQ(row.flags, sentinel) << "row " << y;
        }
    }
}

TEST(ThickSpans, CentresFarOffTheScreenWriteNothing)
{
    SpanBuffer b;
    // The centres lie about 2^31 rows above and below the buffer. Even with radius 100 no row
    // reaches the 0 to 80 draw area, so nothing may be written.
    ComputeCircleThicknessSpans(0, 0x7FFFFFF0, 100, 3, b.rows.data());
    ComputeCircleThicknessSpans(0, -0x7FFFFFF0, 100, 3, b.rows.data());
    ASSERT_EQ(ComputeOvalThicknessSpans(0, 0x7FFFFFF0, 100, 50, 3, b.rows.data()), 0);
    ASSERT_EQ(ComputeOvalThicknessSpans(0, -0x7FFFFFF0, 50, 100, 3, b.rows.data()), 0);
    EXPECT_EQ(RowRange(b, 0xF), std::make_pair(-1, -1));
}
