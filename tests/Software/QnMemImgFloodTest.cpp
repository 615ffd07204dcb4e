// The flood fill: its two modes against a breadth-first reference on random
// mazes, the anchor cases (diagonals, fills that change nothing, the border
// colour as fill colour, repainting, the draw area's edges, the border
// halves), a run that leaves more seeds pending than the first seed block
// holds, and a seeded loop of random fills on images with a guard frame.

#include "QnMemImgShapeTestSupport.h"

#include <deque>

using namespace Quarn;
using namespace QnShapeTest;

namespace {

class Flood : public ShapeTest {};

constexpr uint32_t REGION = 0xFFFFFFFF;

// The region the fill should paint: 4-connected inside the draw area, of the
// start pixel's value (region mode) or of any value but the border's.
PixelMap ReferenceFill(const Canvas &c, const RECT &area, int x, int y, uint32_t fill, bool border,
                       uint32_t borderColour)
{
    const uint32_t mask = c.type == 0 ? 0xFFFF : 0xFFFFFFFF;
    PixelMap out;
    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) return out;
    const uint32_t start = c.Get(x, y);
    auto fillable = [&](int px, int py) {
        return border ? c.Get(px, py) != (borderColour & mask) : c.Get(px, py) == start;
    };
    if (!fillable(x, y) || (!border && (fill & mask) == start)) return out;
    std::deque<std::pair<int, int>> queue = {{x, y}};
    out[{x, y}] = fill & mask;
    while (!queue.empty()) {
        const auto [px, py] = queue.front();
        queue.pop_front();
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const int nx = px + dx, ny = py + dy;
            if (nx < area.left || nx >= area.right || ny < area.top || ny >= area.bottom) continue;
            if (out.count({nx, ny}) || !fillable(nx, ny)) continue;
            out[{nx, ny}] = fill & mask;
            queue.push_back({nx, ny});
        }
    }
    // Pixels that already hold the fill colour do not show as changes.
    for (auto it = out.begin(); it != out.end();)
        it = c.Get(it->first.first, it->first.second) == it->second ? out.erase(it) : std::next(it);
    return out;
}

void Maze(Canvas &c, uint64_t &rng, const uint32_t *colours, int count)
{
    for (int y = -c.guard; y < c.h + c.guard; ++y)
        for (int x = -c.guard; x < c.w + c.guard; ++x)
            c.Set(x, y, colours[QnTest::SplitMix(rng) % uint64_t(count)]);
}

TEST_F(Flood, MatchesTheReferenceOnMazes)
{
    uint64_t rng = 0xF100D;
    for (int i = 0; i < 400; ++i) {
        const int type = i & 1;
        Canvas c(type, 29, 21, 3);
        const uint32_t colours[] = {0x1111, 0x1111, 0x1111, 0x2222, 0x7777, 0x1111};
        Maze(c, rng, colours, (i >> 1 & 1) ? 6 : 4);
        RECT area = {0, 0, 29, 21};
        if (i % 3 == 1) area = {3, 2, 25, 17};
        SetMemImgDrawArea(&area);
        const int x = int(QnTest::SplitMix(rng) % 29), y = int(QnTest::SplitMix(rng) % 21);
        const bool border = (i >> 2 & 1) != 0;
        const uint32_t fill = (i >> 3 & 1) ? 0x7777 : 0x5555;
        const auto before = c.Snapshot();
        const PixelMap expected = ReferenceFill(c, area, x, y, fill, border, 0x2222);
        MemImageFloodFill(&c.view, x, y, fill, border ? 0x2222 : REGION, border ? 0 : REGION);
        ASSERT_EQ(c.Changes(before), expected) << "maze " << i << " from " << x << ", " << y;
    }
}

TEST_F(Flood, Anchors)
{
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(type);
        // A one-pixel diagonal: only its start.
        Canvas c(type, 8, 8, 2);
        for (int i = 0; i < 8; ++i) c.Set(i, i, 5);
        auto before = c.Snapshot();
        MemImageFloodFill(&c.view, 3, 3, 9, REGION, REGION);
        EXPECT_EQ(c.Changes(before), Pixels({{3, 3}}, 9));

        // Fills that change nothing: fill = start colour; a border-mode start
        // on the border; a start outside the draw area.
        before = c.Snapshot();
        MemImageFloodFill(&c.view, 0, 5, 0, REGION, REGION);
        MemImageFloodFill(&c.view, 5, 5, 9, 5, 0);
        MemImageFloodFill(&c.view, 8, 2, 9, REGION, REGION);
        MemImageFloodFill(&c.view, -1, 2, 9, 5, 0);
        Area(2, 2, 6, 6);
        MemImageFloodFill(&c.view, 1, 1, 9, REGION, REGION);
        Area(2, 2, 2, 6);
        MemImageFloodFill(&c.view, 2, 3, 9, REGION, REGION);
        EXPECT_TRUE(c.Changes(before).empty());

        // The border colour as fill colour: one pass, then it ends.
        Canvas box(type, 10, 10, 2);
        for (int i = 2; i <= 7; ++i) box.Set(i, 2, 7), box.Set(i, 7, 7), box.Set(2, i, 7), box.Set(7, i, 7);
        box.Set(4, 4, 3);   // already the fill colour: repainted all the same
        before = box.Snapshot();
        MemImageFloodFill(&box.view, 5, 5, 7, 7, 0);
        PixelMap inside;
        AddBox(inside, 3, 3, 6, 6, 7);
        EXPECT_EQ(box.Changes(before), inside);
        // Border mode passes through pixels of the fill colour (a column of
        // them here) and stops only at the border.
        Canvas edge(type, 10, 8, 2);
        for (int i = 0; i < 10; ++i) edge.Set(i, 3, 4);
        for (int i = 0; i < 3; ++i) edge.Set(5, i, 6);
        before = edge.Snapshot();
        MemImageFloodFill(&edge.view, 0, 0, 6, 4, 0);
        PixelMap top;
        AddBox(top, 0, 0, 9, 2, 6);
        for (int i = 0; i < 3; ++i) top.erase({5, i});
        EXPECT_EQ(edge.Changes(before), top);

        // A region touching the draw area's edges stops at x2 - 1, y2 - 1.
        Canvas open(type, 12, 10, 3);
        Area(2, 1, 9, 7);
        MemImageFloodFill(&open.view, 4, 4, 0x21, REGION, REGION);
        PixelMap area;
        AddBox(area, 2, 1, 8, 6, 0x21);
        EXPECT_EQ(open.Drawn(), area);
    }
}

// Both halves set: region mode; any other high half: the low half is a
// border colour, on 16-bit images compared at 16 bits, so colours of
// 0x10000 and more still stop the fill and mark what it painted.
TEST_F(Flood, BorderHalves)
{
    Canvas c(1, 6, 6, 2, 0xFFFFFFFF);
    for (int i = 0; i < 6; ++i) c.Set(3, i, 0x00FFFFFF);
    MemImageFloodFill(&c.view, 0, 0, 0x12, REGION, REGION);
    PixelMap left;
    AddBox(left, 0, 0, 2, 5, 0x12);
    PixelMap leftAndWall = left;
    AddBox(leftAndWall, 3, 0, 3, 5, 0x00FFFFFF);
    EXPECT_EQ(c.Drawn(0xFFFFFFFF), leftAndWall);

    Canvas d(1, 6, 6, 2, 0);
    for (int i = 0; i < 6; ++i) d.Set(3, i, 0xFFFFFFFF);
    d.Set(1, 1, 0x00FFFFFF);
    auto before = d.Snapshot();
    MemImageFloodFill(&d.view, 0, 0, 0x12, 0xFFFFFFFF, 0);
    EXPECT_EQ(d.Changes(before), left);

    Canvas e(0, 6, 6, 2, 0);
    for (int i = 0; i < 6; ++i) e.Set(3, i, 0x0005);
    before = e.Snapshot();
    MemImageFloodFill(&e.view, 0, 0, 0x30012, 0x10005, 0);
    PixelMap left16;
    AddBox(left16, 0, 0, 2, 5, 0x0012);
    EXPECT_EQ(e.Changes(before), left16);
    // Region mode with a fill colour whose low 16 bits are the start colour
    // has nothing to change.
    before = e.Snapshot();
    MemImageFloodFill(&e.view, 0, 0, 0x10000 | e.Get(0, 0), REGION, REGION);
    EXPECT_TRUE(e.Changes(before).empty());
}

// One run along the open middle row leaves a seed for every other pixel of
// the rows above and below: 16,384 pending at once, twice the first block.
TEST_F(Flood, ManyPendingSeedsFillEverything)
{
    for (int border = 0; border < 2; ++border) {
        Canvas c(1, 16384, 3, 1, 0);
        for (int x = 0; x < 16384; x += 2) c.Set(x + 1, 0, 0x99), c.Set(x + 1, 2, 0x99);
        MemImageFloodFill(&c.view, 100, 1, 0x44, border ? 0x99 : REGION, border ? 0 : REGION);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 16384; ++x)
                ASSERT_EQ(c.Get(x, y), (y != 1 && (x & 1)) ? 0x99u : 0x44u) << x << ", " << y;
    }
    // Too wide for 16-bit seeds: no fill.
    Canvas wide(0, 32768, 1, 1, 0);
    MemImageFloodFill(&wide.view, 5, 0, 0x44, REGION, REGION);
    EXPECT_TRUE(wide.Drawn().empty());
}

// ---- Bad input ---------------------------------------------------------------------

TEST_F(Flood, RandomFillsStayInsideTheDrawArea)
{
    uint64_t rng = 0xF1F1;
    for (int i = 0; i < 10000; ++i) {
        const int type = i & 1;
        Canvas c(type, 19, 13, 3);
        const uint32_t colours[] = {0, 0, 0x10001, 0xFFFF, 0xFFFFFFFF, 0};
        Maze(c, rng, colours, 6);
        const uint64_t r = QnTest::SplitMix(rng);
        const RECT area = RandomArea(r, c.w, c.h);
        SetMemImgDrawArea(&area);
        const int x = RandomCoordinate(rng, c.w), y = RandomCoordinate(rng, c.h);
        const uint32_t fill = colours[r >> 40 & 3], low = colours[(r >> 42) % 6];
        const uint32_t high = (r >> 50 & 1) ? 0xFFFFFFFF : uint32_t(r >> 51 & 1);
        const bool border = !(low == REGION && high == REGION);
        const PixelMap expected = ReferenceFill(c, area, x, y, fill, border, low);
        const auto before = c.Snapshot();
        MemImageFloodFill(&c.view, x, y, fill, low, high);
        const PixelMap changes = c.Changes(before);
        ASSERT_TRUE(ChangesInside(changes, area)) << "fill " << i;
        ASSERT_EQ(changes, expected) << "fill " << i;
    }
}

} // namespace
