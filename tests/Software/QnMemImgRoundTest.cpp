// Circles and ellipses: the anchor shapes as pixel sets, filled rows against
// the outline's points over a range of radii and every flag pair, the
// ellipse against the circle at equal radii and against its own transpose,
// clipping, and a seeded loop of random calls on images with a guard frame.
// Shapes are drawn in mode 2 with colour 1 on zeros, so every pixel holds
// how often it was blended.

#include "QnLogCapture.h"
#include "QnMemImgShapeTestSupport.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <climits>

using namespace Quarn;
using namespace QnShapeTest;

namespace {

class Rounds : public ShapeTest {
protected:
    void SetUp() override
    {
        ShapeTest::SetUp();
        Draw(2, 255, 0xFFFFFF);
    }
};

constexpr int C = 50;   // the centre of the 101 x 101 canvases

PixelMap CircleMap(int type, int r, int fill, int fx, int fy, int x = C, int y = C)
{
    Canvas canvas(type, 2 * C + 1, 2 * C + 1, 2);
    MemImageCircle(&canvas.view, x, y, r, 1, fill, fx, fy);
    return canvas.Drawn();
}

PixelMap EllipseMap(int type, int rx, int ry, int fill, int fx, int fy)
{
    Canvas canvas(type, 2 * C + 1, 2 * C + 1, 2);
    MemImageEllipse(&canvas.view, C, C, rx, ry, 1, fill, fx, fy);
    return canvas.Drawn();
}

// Rows of (dy, x1, x2) relative to the centre, every pixel 1.
PixelMap Rows(std::initializer_list<std::array<int, 3>> rows)
{
    PixelMap out;
    for (const auto &r : rows) AddBox(out, C + r[1], C + r[0], C + r[2], C + r[0], 1);
    return out;
}

// A filled shape is, row by row, the span from the leftmost to the
// rightmost point of its outline, each pixel blended once.
testing::AssertionResult FilledSpansOutline(const PixelMap &filled, const PixelMap &outline)
{
    std::map<int, std::pair<int, int>> extent;
    for (const auto &[p, v] : outline) {
        auto it = extent.find(p.second);
        if (it == extent.end()) extent[p.second] = {p.first, p.first};
        else it->second = {std::min(it->second.first, p.first), std::max(it->second.second, p.first)};
    }
    PixelMap expected;
    for (const auto &[y, e] : extent) AddBox(expected, e.first, y, e.second, y, 1);
    if (filled == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "filled " << filled.size() << " pixels, outline extent " << expected.size();
}

struct ShapeCase {
    int r, fx, fy;
    PixelMap expected;
};

TEST_F(Rounds, CircleAnchors)
{
    const ShapeCase filled[] = {
        {0, 0, 0, Rows({{0, 0, 0}})},
        {1, 0, 0, Rows({{-1, 0, 0}, {0, -1, 1}, {1, 0, 0}})},
        {2, 0, 0, Rows({{-2, -1, 1}, {-1, -2, 2}, {0, -2, 2}, {1, -2, 2}, {2, -1, 1}})},
        {2, 1, 1, Rows({{-2, -1, 0}, {-1, -2, 1}, {0, -2, 1}, {1, -1, 0}})},
        {1, 1, 0, Rows({{0, -1, 0}})},
    };
    for (int type = 0; type < 2; ++type)
        for (const ShapeCase &c : filled)
            EXPECT_EQ(CircleMap(type, c.r, 1, c.fx, c.fy), c.expected)
                << "type " << type << " R " << c.r << " fx " << c.fx << " fy " << c.fy;

    for (int type = 0; type < 2; ++type) {
        EXPECT_EQ(CircleMap(type, 0, 0, 0, 0), PixelMap({{{C, C}, 4}}));
        const PixelMap r1 = Pixels({{C - 1, C}, {C + 1, C}, {C, C + 1}, {C, C - 1}}, 1);
        EXPECT_EQ(CircleMap(type, 1, 0, 0, 0), r1);
        const PixelMap r3 = CircleMap(type, 3, 0, 0, 0);
        for (auto p : {std::pair{C - 2, C - 2}, {C + 2, C - 2}, {C - 2, C + 2}, {C + 2, C + 2}})
            EXPECT_EQ(r3.at(p), 2u);
        // Any nonzero flag counts as 1.
        EXPECT_EQ(CircleMap(type, 5, 1, 7, -3), CircleMap(type, 5, 1, 1, 1));
    }
}

TEST_F(Rounds, FilledCirclesSpanTheirOutlines)
{
    for (int type = 0; type < 2; ++type)
        for (int r = 1; r <= 40; ++r)
            for (int flags = 0; flags < 4; ++flags)
                ASSERT_TRUE(FilledSpansOutline(CircleMap(type, r, 1, flags & 1, flags >> 1),
                                               CircleMap(type, r, 0, flags & 1, flags >> 1)))
                    << "type " << type << " R " << r << " flags " << flags;
}

// Clipped shapes are the unclipped ones cut to the draw area, up to x2 - 1
// and y2 - 1, blended no more often.
TEST_F(Rounds, ClippingCutsTheShape)
{
    const RECT area = {40, 38, 57, 55};
    for (int type = 0; type < 2; ++type)
        for (int fill = 0; fill < 2; ++fill)
            for (int shape = 0; shape < 2; ++shape) {
                Canvas canvas(type, 2 * C + 1, 2 * C + 1, 2);
                auto draw = [&] {
                    if (shape == 0) MemImageCircle(&canvas.view, 52, 50, 9, 1, fill, 0, 0);
                    else MemImageEllipse(&canvas.view, 52, 50, 11, 7, 1, fill, 1, 0);
                };
                draw();
                PixelMap expected;
                for (const auto &[p, v] : canvas.Drawn())
                    if (p.first >= area.left && p.first < area.right && p.second >= area.top && p.second < area.bottom)
                        expected[p] = v;
                // The shape reaches the area's last column and row.
                ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const auto &e) { return e.first.first == area.right - 1; }));
                ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const auto &e) { return e.first.second == area.bottom - 1; }));
                canvas.Clear(0);
                SetMemImgDrawArea(&area);
                draw();
                EXPECT_EQ(canvas.Drawn(), expected) << "type " << type << " fill " << fill << " shape " << shape;

                // Wholly outside, and radii the walks refuse.
                canvas.Clear(0);
                MemImageCircle(&canvas.view, 10, 10, 9, 1, fill, 0, 0);
                MemImageEllipse(&canvas.view, 90, 30, 20, 8, 1, fill, 0, 0);
                MemImageCircle(&canvas.view, 50, 50, -3, 1, fill, 0, 0);
                MemImageCircle(&canvas.view, 50, 50, 0x20000000, 1, fill, 0, 0);
                MemImageEllipse(&canvas.view, 50, 50, 46341, 5, 1, fill, 0, 0);
                MemImageEllipse(&canvas.view, 50, 50, 5, 0, 1, fill, 0, 0);
                MemImageEllipse(&canvas.view, 50, 50, 0, 5, 1, fill, 0, 0);
                EXPECT_TRUE(canvas.Drawn().empty());
            }
}

TEST_F(Rounds, EllipseAnchors)
{
    struct EllipseCase {
        int rx, ry, fx, fy;
        PixelMap expected;
    };
    const EllipseCase cases[] = {
        {5, 3, 0, 0, Rows({{-3, -2, 2}, {-2, -4, 4}, {-1, -5, 5}, {0, -5, 5}, {1, -5, 5}, {2, -4, 4}, {3, -2, 2}})},
        {3, 5, 0, 0,
         Rows({{-5, -1, 1}, {-4, -2, 2}, {-3, -2, 2}, {-2, -3, 3}, {-1, -3, 3}, {0, -3, 3}, {1, -3, 3}, {2, -3, 3},
               {3, -2, 2}, {4, -2, 2}, {5, -1, 1}})},
        {6, 1, 0, 0, Rows({{-1, 0, 0}, {0, -6, 6}, {1, 0, 0}})},
        {4, 2, 1, 1, Rows({{-2, -1, 0}, {-1, -3, 2}, {0, -3, 2}, {1, -1, 0}})},
    };
    for (int type = 0; type < 2; ++type)
        for (const EllipseCase &c : cases) {
            EXPECT_EQ(EllipseMap(type, c.rx, c.ry, 1, c.fx, c.fy), c.expected)
                << "type " << type << " " << c.rx << " x " << c.ry;
            // A negative radius is its absolute value.
            EXPECT_EQ(EllipseMap(type, -c.rx, c.ry, 1, c.fx, c.fy), c.expected);
            EXPECT_EQ(EllipseMap(type, c.rx, -c.ry, 1, c.fx, c.fy), c.expected);
        }
    for (int type = 0; type < 2; ++type) {
        PixelMap outline = Pixels({{C - 2, C}, {C + 2, C}, {C, C - 1}, {C, C + 1}}, 1);
        outline[{C - 1, C}] = 2;
        outline[{C + 1, C}] = 2;
        EXPECT_EQ(EllipseMap(type, 2, 1, 0, 0, 0), outline);
        const PixelMap tall = EllipseMap(type, 3, 6, 0, 0, 1);
        EXPECT_TRUE(tall.count({C, C - 6}) && tall.count({C, C + 5}));
        EXPECT_EQ(0u, tall.count({C, C + 6}));
    }
}

// The pixels a shape touches, without how often.
std::set<std::pair<int, int>> Where(const PixelMap &map)
{
    std::set<std::pair<int, int>> out;
    for (const auto &[p, v] : map) out.insert(p);
    return out;
}

// At equal radii the ellipse covers the circle's pixels, filled (each once)
// and outlined (where the circle lists a diagonal point twice, the ellipse
// lists it once); the tall
// outline is the wide one with radii and flags exchanged, mirrored on the
// diagonal.
TEST_F(Rounds, EllipseAgainstCircleAndTranspose)
{
    for (int r = 1; r <= 40; ++r)
        for (int flags = 0; flags < 4; ++flags)
            for (int fill = 0; fill < 2; ++fill) {
                const int fx = flags & 1, fy = flags >> 1, type = (r + flags) & 1;
                const PixelMap ellipse = EllipseMap(type, r, r, fill, fx, fy), circle = CircleMap(type, r, fill, fx, fy);
                if (fill) ASSERT_EQ(ellipse, circle) << "R " << r << " flags " << flags;
                else ASSERT_EQ(Where(ellipse), Where(circle)) << "R " << r << " flags " << flags;
            }
    const std::pair<int, int> radii[] = {{2, 1}, {5, 3}, {7, 2}, {12, 5}, {30, 29}, {40, 9}, {3, 1}, {17, 16}};
    for (auto [a, b] : radii)
        for (int flags = 0; flags < 4; ++flags) {
            const int fx = flags & 1, fy = flags >> 1;
            const PixelMap wide = EllipseMap(1, a, b, 0, fx, fy);
            PixelMap mirrored;
            for (const auto &[p, v] : EllipseMap(1, b, a, 0, fy, fx)) mirrored[{p.second, p.first}] = v;
            ASSERT_EQ(wide, mirrored) << a << " x " << b << " flags " << flags;
            // And the filled ellipse spans its outline when the flags are clear.
            if (flags == 0) {
                ASSERT_TRUE(FilledSpansOutline(EllipseMap(0, a, b, 1, 0, 0), wide)) << a << " x " << b;
                ASSERT_TRUE(FilledSpansOutline(EllipseMap(0, b, a, 1, 0, 0), EllipseMap(0, b, a, 0, 0, 0))) << b << " x " << a;
            }
        }
}

// The blocks a call takes for itself carry the shapes' source name and a
// line of their own in the allocation log, and are gone when it returns.
TEST_F(Rounds, WorkBlocksAreTaggedAndFreed)
{
    struct TagCase {
        const char *what;
        const wchar_t *line;
        void (*draw)(MEMIMG *);
    };
    const TagCase cases[] = {
        {"circle", L"line:1337 ", [](MEMIMG *m) { MemImageCircle(m, 5, 5, 3, 1, 1, 0, 0); }},
        {"ellipse", L"line:2002 ", [](MEMIMG *m) { MemImageEllipse(m, 5, 5, 4, 2, 1, 1, 0, 0); }},
        {"flood fill", L"line:317 ", [](MEMIMG *m) { MemImageFloodFill(m, 5, 5, 7, 0xFFFFFFFF, 0xFFFFFFFF); }},
    };
    for (const TagCase &c : cases) {
        Canvas canvas(1, 12, 12, 2);
        const int live = GetAllocationCount();
        std::vector<std::wstring> entries;
        {
            QnTest::LogCapture log;
            const int saved = SetLogEveryAllocation(1);
            c.draw(&canvas.view);
            SetLogEveryAllocation(saved);
            entries = log.entries();
        }
        EXPECT_EQ(live, GetAllocationCount()) << c.what;
        const bool tagged = std::any_of(entries.begin(), entries.end(), [&](const std::wstring &e) {
            return e.find(c.line) != std::wstring::npos && e.find(L"DrawFunction3") != std::wstring::npos;
        });
        EXPECT_TRUE(tagged) << c.what;
    }
}

// ---- Bad input ---------------------------------------------------------------------

TEST_F(Rounds, RandomCallsStayInsideTheDrawArea)
{
    uint64_t rng = 0xC1C1E;
    Canvas images[2] = {Canvas(0, 37, 29, 6), Canvas(1, 37, 29, 6)};
    const int limits[] = {0x1FFFFFFF, 0x20000000, INT_MAX, INT_MIN, 46340, 46341, -46340};
    for (int i = 0; i < 10000; ++i) {
        Canvas &c = images[i & 1];
        const uint64_t r = QnTest::SplitMix(rng);
        const RECT area = RandomArea(r, c.w, c.h);
        SetMemImgDrawArea(&area);
        Draw(int((r >> 40) % 15) - 2, int(r >> 48 & 511) % 311 - 10, (r >> 57 & 1) ? 0xFFFFFF : uint32_t(r));
        const uint64_t s = QnTest::SplitMix(rng);
        auto centre = [&](int size, int shift) {
            const int v = int(s >> shift & 0xFFFFF);
            return (s >> (shift + 20) & 3) == 0 ? v * 2 - 1000000 : v % (size + 40) - 20;
        };
        auto radius = [&](int shift) {
            const uint64_t k = s >> shift & 0xFFFF;
            // The large limits walk for a long time: only a few calls take them.
            if (k % 1500 == 0) return limits[(k >> 11) % std::size(limits)];
            if (k % 7 == 0) return int(k % 5001);
            return int(k % 40) - (k % 13 == 0 ? 40 : 0);
        };
        const int x = centre(c.w, 0), y = centre(c.h, 22), fill = int(s >> 44 & 1);
        const int fx = int(s >> 45 & 3) - 1, fy = int(s >> 47 & 3) - 1;
        const uint32_t colour = uint32_t(QnTest::SplitMix(rng));
        const auto before = c.Snapshot();
        if (s >> 63) MemImageCircle(&c.view, x, y, radius(49), colour, fill, fx, fy);
        else MemImageEllipse(&c.view, x, y, radius(49), radius(33), colour, fill, fx, fy);
        ASSERT_TRUE(ChangesInside(c.Changes(before), area)) << "call " << i;
    }
}

} // namespace
