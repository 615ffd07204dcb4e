// Drawing into base images: circles (outline against the midpoint walk,
// fills covering their outlines row by row, clipping at the image's edges),
// lines (the end point left out, steep and reversed walks, ends far outside
// the image), and the spare bits of a rectangle of pixels.

#include "Image/QnBaseImage.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

using Points = std::set<std::pair<int, int>>;

struct Canvas {
    BASEIMAGE b{};
    Canvas(int width, int height)
    {
        CreateXrgb8BaseImage(width, height, &b);
        FillBaseImage(&b, 0, 0, 0, 255);
    }
    ~Canvas() { FreeBaseImagePixels(&b); }
    Points set() const
    {
        Points points;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if ((GetBaseImagePixelArgb(&b, x, y) & 0xFFFFFF) != 0) points.insert({x, y});
        return points;
    }
};

// The circle's points by the textbook midpoint walk, before clipping.
Points MidpointCircle(int cx, int cy, int r)
{
    Points points = {{cx + r, cy}, {cx - r, cy}, {cx, cy + r}, {cx, cy - r}};
    int x = 0, y = r, d = 3 - 2 * r;
    if (d >= 0) {
        x = 1;
        y = r - 1;
        d = 7 - 6 * r;
    }
    for (; y >= x; ++x) {
        for (int sy : {-1, 1})
            for (int sx : {-1, 1}) {
                points.insert({cx + sx * x, cy + sy * y});
                points.insert({cx + sx * y, cy + sy * x});
            }
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
    }
    return points;
}

Points Inside(const Points &points, int width, int height)
{
    Points inside;
    for (const auto &p : points)
        if (p.first >= 0 && p.first < width && p.second >= 0 && p.second < height) inside.insert(p);
    return inside;
}

TEST(BaseImageCircle, OutlinesAndFills)
{
    {
        Canvas c(11, 11);
        EXPECT_EQ(DrawCircleBaseImage(&c.b, 5, 5, 0, 255, 255, 255, 255, 1), 0);
        EXPECT_EQ(c.set(), Points({{5, 5}}));
    }
    {
        // The smallest outlines are their axis points alone: the centre of
        // radius 1 stays empty.
        Canvas zero(11, 11), one(11, 11);
        EXPECT_EQ(DrawCircleBaseImage(&zero.b, 5, 5, 0, 255, 255, 255, 255, 0), 0);
        EXPECT_EQ(DrawCircleBaseImage(&one.b, 5, 5, 1, 255, 255, 255, 255, 0), 0);
        EXPECT_EQ(zero.set(), Points({{5, 5}}));
        EXPECT_EQ(one.set(), Points({{4, 5}, {6, 5}, {5, 4}, {5, 6}}));
    }
    {
        // Centred on the corner: only the quarter inside.
        Canvas c(20, 20);
        EXPECT_EQ(DrawCircleBaseImage(&c.b, 0, 0, 10, 255, 255, 255, 255, 0), 0);
        const Points drawn = c.set();
        EXPECT_EQ(drawn, Inside(MidpointCircle(0, 0, 10), 20, 20));
        EXPECT_TRUE(drawn.count({10, 0}) && drawn.count({0, 10}) && drawn.count({7, 7}));
    }
    for (int r : {1, 2, 5, 9}) {
        SCOPED_TRACE(r);
        Canvas outline(24, 24), filled(24, 24);
        DrawCircleBaseImage(&outline.b, 11, 12, r, 255, 0, 0, 255, 0);
        DrawCircleBaseImage(&filled.b, 11, 12, r, 255, 0, 0, 255, 1);
        EXPECT_EQ(outline.set(), MidpointCircle(11, 12, r));
        // The fill covers the outline and every row is one span between it.
        const Points fill = filled.set();
        for (const auto &p : outline.set()) EXPECT_TRUE(fill.count(p)) << p.first << "," << p.second;
        for (int y = 0; y < 24; ++y) {
            int lo = INT_MAX, hi = INT_MIN, count = 0;
            for (const auto &p : fill)
                if (p.second == y) lo = std::min(lo, p.first), hi = std::max(hi, p.first), ++count;
            if (count != 0) {
                EXPECT_EQ(count, hi - lo + 1) << "row " << y;
            }
        }
    }
    {
        // Clipped on every side, far outside, and the radii of the int range.
        Canvas c(8, 8);
        EXPECT_EQ(DrawCircleBaseImage(&c.b, 4, 4, 30, 255, 255, 255, 255, 1), 0);
        EXPECT_EQ(c.set().size(), 64u);
        Canvas d(8, 8);
        EXPECT_EQ(DrawCircleBaseImage(&d.b, INT_MAX, INT_MIN, 5, 255, 255, 255, 255, 1), 0);
        EXPECT_EQ(DrawCircleBaseImage(&d.b, 4, 4, -3, 255, 255, 255, 255, 1), 0);
        EXPECT_EQ(DrawCircleBaseImage(&d.b, 4, 4, -3, 255, 255, 255, 255, 0), 0);
        EXPECT_TRUE(d.set().empty());
        EXPECT_EQ(DrawCircleBaseImage(nullptr, 4, 4, 3, 255, 255, 255, 255, 0), -1);
    }
}

TEST(BaseImageLine, WalksUpToTheEndPoint)
{
    struct Case {
        int x1, y1, x2, y2;
        Points expected;
    } cases[] = {
        {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {3, 3, 0, 0, {{3, 3}, {2, 2}, {1, 1}}},
        {2, 5, 2, 2, {{2, 5}, {2, 4}, {2, 3}}},
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {4, 4, 4, 4, {}},
        {-2, 1, 3, 1, {{0, 1}, {1, 1}, {2, 1}}},
    };
    for (const Case &t : cases) {
        Canvas c(8, 8);
        EXPECT_EQ(DrawLineBaseImage(&c.b, t.x1, t.y1, t.x2, t.y2, 255, 255, 255, 255), 0);
        EXPECT_EQ(c.set(), t.expected) << t.x1 << "," << t.y1 << " - " << t.x2 << "," << t.y2;
    }
}

TEST(BaseImageLine, EndsNearTheIntRangeFinishAtOnce)
{
    // Walks of 2^32 steps would take seconds; only the steps inside are taken.
    Points row2, column3, diagonal;
    for (int k = 0; k < 16; ++k) {
        row2.insert({k, 2});
        column3.insert({3, k});
        diagonal.insert({k, k});
    }
    const struct {
        int x1, y1, x2, y2;
        const Points &expected;
    } cases[] = {
        // Pixel i lies floor(i x 5 / (2^32 - 1)) rows down: row 2 inside the image.
        {INT_MIN, 0, INT_MAX, 5, row2},
        {3, INT_MAX, 3, INT_MIN, column3},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, diagonal},
    };
    const DWORD start = GetTickCount();
    for (const auto &t : cases) {
        Canvas c(16, 16);
        EXPECT_EQ(DrawLineBaseImage(&c.b, t.x1, t.y1, t.x2, t.y2, 255, 255, 255, 255), 0);
        EXPECT_EQ(c.set(), t.expected) << t.x1 << "," << t.y1;
    }
    EXPECT_LT(GetTickCount() - start, 2000u);
}

TEST(BaseImageSpareBits, SetOnlyWhereTheFormatHasThem)
{
    Canvas argb(4, 4);
    FreeBaseImagePixels(&argb.b);
    CreateArgb8BaseImage(4, 4, &argb.b);
    FillBaseImage(&argb.b, 1, 2, 3, 4);
    const RECT all = {0, 0, 4, 4};
    EXPECT_EQ(FillUnusedBitsRect(&all, argb.b.pixels, argb.b.pitch, &argb.b.format, 1), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetBaseImagePixelArgb(&argb.b, x, y), 0x04010203u);

    BASEIMAGE x1 = {};
    CreateX1r5g5b5BaseImage(4, 3, &x1);
    std::memset(x1.pixels, 0, size_t(x1.pitch) * 3);
    const RECT reversed = {3, 2, 1, 0};   // corners put in order: (1, 0)-(3, 2)
    EXPECT_EQ(FillUnusedBitsRect(&reversed, x1.pixels, x1.pitch, &x1.format, 1), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint16_t v = static_cast<const uint16_t *>(x1.pixels)[y * x1.pitch / 2 + x];
            EXPECT_EQ(v, x >= 1 && x < 3 && y < 2 ? 0x8000 : 0) << x << "," << y;
        }
    FreeBaseImagePixels(&x1);

    // X8R8G8B8: the value goes into byte 3 of each pixel inside.
    BASEIMAGE xrgb = {};
    CreateXrgb8BaseImage(2, 1, &xrgb);
    std::memset(xrgb.pixels, 0, 8);
    const RECT one = {0, 0, 1, 1};
    EXPECT_EQ(FillUnusedBitsRect(&one, xrgb.pixels, xrgb.pitch, &xrgb.format, 0xAB), 0);
    EXPECT_EQ(static_cast<const uint8_t *>(xrgb.pixels)[3], 0xAB);
    EXPECT_EQ(static_cast<const uint8_t *>(xrgb.pixels)[7], 0);
    FreeBaseImagePixels(&xrgb);
    EXPECT_EQ(FillUnusedBitsRect(nullptr, xrgb.pixels, 4, &xrgb.format, 1), -1);
}

} // namespace
