// Integer rectangle size, corner ordering and clamping.

#include "Quarn/QnMath.h"

#include <gtest/gtest.h>

using namespace Quarn;

namespace {

bool SameRect(const RECT &a, const RECT &b)
{
    // Compares all four edges.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(MathRect, SizeDoesNotOrderAndSkipsNullOutputs)
{
    // right < left. Width is right - left = 5 - 10 = -5, with no reordering; height is 30 - 20 =
    // 10.
    const RECT r = {10, 20, 5, 30};
    int width = 0, height = 0;
    EXPECT_EQ(GetRectSize(&r, &width, &height), 0);
    EXPECT_EQ(width, -5);
    EXPECT_EQ(height, 10);
    height = 77;
    // A null output is skipped, and the caller's height stays 77.
    EXPECT_EQ(GetRectSize(&r, &width, nullptr), 0);
    EXPECT_EQ(height, 77);
    EXPECT_EQ(GetRectSize(&r, nullptr, nullptr), 0);
}

TEST(MathRect, OrderCornersSwapsOnlyInvertedPairs)
{
    // Left/right and top/bottom are swapped independently, only when inverted. Equal edges are
    // left alone.
    const struct {
        RECT in, expected;
    } cases[] = {{{10, 20, 5, 30}, {5, 20, 10, 30}},
                 {{10, 40, 50, 30}, {10, 30, 50, 40}},
                 {{9, 8, 7, 6}, {7, 6, 9, 8}},
                 {{1, 2, 3, 4}, {1, 2, 3, 4}},
                 {{5, 5, 5, 5}, {5, 5, 5, 5}}};
    for (const auto &c : cases) {
        RECT r = c.in;
        EXPECT_EQ(OrderRectCorners(&r), 0);
        EXPECT_TRUE(SameRect(r, c.expected)) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
    }
}

TEST(MathRect, ClampCollapsesInvertedAndPinsToTheBounds)
{
    // Each edge is pinned inside bounds, and an inverted pair collapses. For example,
    // {100,500,200,400} pins top to 480, and bottom then meets it, giving 480 as well.
    const RECT bounds = {0, 0, 640, 480};
    const struct {
        RECT in, expected;
    } cases[] = {{{-5, -5, 700, 500}, {0, 0, 640, 480}},
                 {{10, 10, 5, 20}, {10, 10, 10, 20}},
                 {{700, 10, 800, 20}, {640, 10, 640, 20}},
                 {{-50, -60, -10, -20}, {0, 0, 0, 0}},
                 {{100, 500, 200, 400}, {100, 480, 200, 480}},
                 {{20, 30, 40, 50}, {20, 30, 40, 50}}};
    for (const auto &c : cases) {
        RECT r = c.in;
        EXPECT_EQ(ClampRectInto(&r, &bounds), 0);
        EXPECT_TRUE(SameRect(r, c.expected)) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
    }
}

} // namespace
