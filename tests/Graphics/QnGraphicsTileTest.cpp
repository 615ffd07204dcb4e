// Tiled, chip-map and gauge drawing inside a started library (real window,
// 320 x 240, 16 bits): the pixels the tiling and the chip maps leave on the
// back screen against the pattern the test computes, the refusals and the
// bounded work; with the recording back end as Direct3D 9 and 11, the tiles'
// quadrangles, the mask rectangle and the gauge's triangles.

#include "QnGraphicsPatternScreen.h"
#include "QnGraphicsRecordedCalls.h"
#include "QnGraphicsTestLibrary.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsPolygon.h"
#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Registering the environment during static initialisation starts the library once before any test
// here runs; gtest owns the environment object.
const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

constexpr int SCREEN_W = 320, SCREEN_H = 240;
constexpr uint16_t BACKGROUND = QnTest::PATTERN_BACKGROUND;

// Two rectangles are the same when all four edges match.
bool Same(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class Tile : public QnTest::PatternGraphScreen {
protected:
    // Pixels inside the rectangle against expected(x, y), BACKGROUND outside;
    // the number of differences.
    static int Differences(const RECT &inside, const std::function<uint16_t(int, int)> &expected)
    {
        // The whole screen is scanned, and a pixel counts as inside only in [left, right) x [top,
        // bottom). An empty rectangle such as {0, 0, 0, 0} therefore expects background
        // everywhere.
        int wrong = 0;
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) {
                const bool in = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
                if (ScreenPixel(x, y) != (in ? expected(x, y) : BACKGROUND)) ++wrong;
            }
        return wrong;
    }
};

} // namespace

// ---- Tiling in software ---------------------------------------------------------------------------

TEST_F(Tile, TheTiledPatternFillsTheRectangleAndNothingElse)
{
    // The pattern repeats every 32 pixels. With the grid starting at -30, screen x 0 is pattern
    // column 30. An x origin of 40 adds 40 mod 32 = 8, giving a shift of 38, and -40 gives 30 - 8
    // = 22.
    const struct {
        const char *name;
        int x1, y1, x2, y2, ox, oy;
        int shiftX, shiftY;   // pattern pixel of screen (x, y): ((x + shiftX) mod 32, (y + shiftY) mod 32)
    } cases[] = {
        // 5 x 5 tiles centred on (50, 30): the grid starts at (-30, -50).
        {"origin 0", 0, 0, 100, 60, 0, 0, 30, 50},
        {"reversed rectangle", 100, 60, 0, 0, 0, 0, 30, 50},
        {"origin 40 moves the pattern 8 left", 0, 0, 100, 60, 40, 0, 38, 50},
        {"origin -40 moves it 8 right", 0, 0, 100, 60, -40, 0, 22, 50},
        {"origin down", 10, 20, 200, 120, 0, 7, 39, 81},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearScreen();
        // Tiling clips to the rectangle yet must leave the draw area as it found it.
        const RECT before = GraphicsState.drawArea;
        ASSERT_EQ(PutGraphTiled(c.x1, c.y1, c.x2, c.y2, c.ox, c.oy, 1.0, 0.0, graph_, 0), 0);
        EXPECT_TRUE(Same(GraphicsState.drawArea, before));
        // The expected region is the same for either order of the corners.
        const RECT inside = {std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::max(c.x1, c.x2), std::max(c.y1, c.y2)};
        EXPECT_EQ(Differences(inside, [&](int x, int y) {
                      return QnTest::PatternPixel((x + c.shiftX) % 32, (y + c.shiftY) % 32);
                  }),
                  0);
    }
}

TEST_F(Tile, TilesTooSmallToSeeAndBadInputDrawNothing)
{
    // Scales that are tiny, negative, zero or NaN return 0 and draw nothing; the check at the end
    // of this test covers them all.
    for (double scale : {0.001, -1.0, 0.0, std::nan(""), 1e-30}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(PutGraphTiled(0, 0, 320, 240, 0, 0, scale, 0.0, graph_, 0), 0);
    }
    // A NaN angle, a zero-width rectangle and a rectangle spanning the whole int range also return
    // 0 and leave the screen as background.
    EXPECT_EQ(PutGraphTiled(0, 0, 320, 240, 0, 0, 1.0, std::nan(""), graph_, 0), 0);
    EXPECT_EQ(PutGraphTiled(0, 0, 0, 240, 0, 0, 1.0, 0.0, graph_, 0), 0);
    EXPECT_EQ(PutGraphTiled(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 1.0, 0.0, graph_, 0), 0);
    EXPECT_EQ(Differences({0, 0, 0, 0}, [](int, int) { return BACKGROUND; }), 0);
    // graph_ + 1 and 12345 are no graphs, so the calls return -1.
    EXPECT_EQ(PutGraphTiled(0, 0, 10, 10, 0, 0, 1.0, 0.0, graph_ + 1, 0), -1);
    EXPECT_EQ(PutGraphTiled(0, 0, 0, 0, 0, 0, 1.0, 0.0, 12345, 0), -1);
}

// ---- Chip maps in software ----------------------------------------------------------------------------

class ChipMap : public Tile {
protected:
    void SetUp() override
    {
        Tile::SetUp();
        // CellShows expects chip v to show pattern pixel (16v + dx, dy), so table_[1] shows
        // pattern columns 16 to 31.
        table_[0] = QnTest::MakePatternGraph(16, 16, 0, 0);
        table_[1] = QnTest::MakePatternGraph(16, 16, 16, 0);
        ASSERT_GT(table_[0], 0);
        ASSERT_GT(table_[1], 0);
    }
    // The cell at (x, y) shows chip value v (-1: nothing).
    static bool CellShows(int x, int y, int v)
    {
        // Nine sample points per cell (corners, middle and edges) stand for the whole 16 x 16
        // cell.
        for (int dy : {0, 7, 15})
            for (int dx : {0, 5, 15}) {
                const uint16_t want = v < 0 ? BACKGROUND : QnTest::PatternPixel(16 * v + dx, dy);
                if (ScreenPixel(x + dx, y + dy) != want) return false;
            }
        return true;
    }

    // The third entry stays -1 unless a test fills it.
    int32_t table_[3] = {-1, -1, -1};
};

TEST_F(ChipMap, CellsComeFromTheTableByTheMapsValues)
{
    const int32_t map[6] = {0, 1, -1, 1, 0, 0};
    // A map value of -1 leaves its cell as background, and each other value picks the table entry
    // it names.
    ASSERT_EQ(PutChipMap(10, 20, 3, 2, map, 3, 3, table_, 0), 0);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(CellShows(10 + 16 * c, 20 + 16 * r, map[r * 3 + c])) << c << "," << r;
    // Pixel 9 is left of the first cell and 58 = 10 + 3 x 16 is right of the last, so nothing is
    // drawn outside the cells.
    EXPECT_EQ(ScreenPixel(9, 20), BACKGROUND);
    EXPECT_EQ(ScreenPixel(58, 20), BACKGROUND);

    // A stride wider than the drawn columns skips the rest of each row.
    ClearScreen();
    // With 2 columns and a stride of 3, row 1 starts at map[3], so its cells show 1 then 0, and
    // column 2 is not drawn.
    ASSERT_EQ(PutChipMap(0, 0, 2, 2, map, 3, 3, table_, 0), 0);
    EXPECT_TRUE(CellShows(0, 16, 1));
    EXPECT_TRUE(CellShows(16, 16, 0));
    EXPECT_TRUE(CellShows(32, 0, -1));

    const int32_t empty[6] = {-1, -1, -1, -1, -1, -1};
    ClearScreen();
    // A map made only of -1 still succeeds and draws nothing.
    EXPECT_EQ(PutChipMap(10, 20, 3, 2, empty, 3, 3, table_, 0), 0);
    EXPECT_EQ(Differences({0, 0, 0, 0}, [](int, int) { return BACKGROUND; }), 0);
}

TEST_F(ChipMap, ABadChipStopsTheMapAfterTheCellsBeforeIt)
{
    // The graph is made and then released, so table_[2] holds a dead handle.
    table_[2] = QnTest::MakePatternGraph(16, 16);
    ASSERT_EQ(ReleaseGraph(table_[2]), 0);
    const int32_t map[6] = {0, 1, 2, 0, 0, 0};
    // The map fails at the dead chip in cell 2 of row 0. Cells 0 and 1 are already drawn, and
    // nothing from cell 2 onwards, including all of row 1, is drawn.
    EXPECT_EQ(PutChipMap(0, 0, 3, 2, map, 3, 3, table_, 0), -1);
    EXPECT_TRUE(CellShows(0, 0, 0));
    EXPECT_TRUE(CellShows(16, 0, 1));
    EXPECT_TRUE(CellShows(32, 0, -1));
    EXPECT_TRUE(CellShows(0, 16, -1));

    // A value of -2 is refused, as are null map and table pointers and a table whose first entry
    // is dead.
    const int32_t below[2] = {0, -2};
    EXPECT_EQ(PutChipMap(0, 100, 2, 1, below, 2, 2, table_, 0), -1);
    EXPECT_EQ(PutChipMap(0, 0, 3, 2, nullptr, 3, 3, table_, 0), -1);
    EXPECT_EQ(PutChipMap(0, 0, 3, 2, map, 3, 3, nullptr, 0), -1);
    const int32_t badFirst[1] = {table_[2]};
    EXPECT_EQ(PutChipMap(0, 0, 1, 1, map, 1, 1, badFirst, 0), -1);
    EXPECT_EQ(PutChipMapWindow(3, 2, nullptr, 3, table_, 0, 0, 0, 3, 2, 0, 0), -1);
}

TEST_F(ChipMap, WindowsAreCutToTheMap)
{
    const int32_t map[6] = {0, 1, 0, 1, 1, 0};
    // Four columns asked of a map three wide: three drawn.
    ASSERT_EQ(PutChipMapWindow(3, 2, map, 3, table_, 0, 0, 0, 4, 2, 100, 50), 0);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(CellShows(100 + 16 * c, 50 + 16 * r, c < 3 ? map[r * 3 + c] : -1)) << c << "," << r;

    // Starting a column before the map: column 0 lands one cell right of the position.
    ClearScreen();
    // The window starts at column -1 and row 1, so the first cell position is empty and map[3] and
    // map[4] land at 116 and 132. Column 2 of the window falls outside the map, leaving 148 empty.
    ASSERT_EQ(PutChipMapWindow(3, 2, map, 3, table_, 0, -1, 1, 3, 5, 100, 50), 0);
    EXPECT_TRUE(CellShows(100, 50, -1));
    EXPECT_TRUE(CellShows(116, 50, map[3]));
    EXPECT_TRUE(CellShows(132, 50, map[4]));
    EXPECT_TRUE(CellShows(148, 50, -1));
    EXPECT_TRUE(CellShows(116, 66, -1)) << "only one row is left below row 1";
}

// ---- What reaches the device ------------------------------------------------------------------------------

class TileHardware : public Tile, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        Tile::SetUp();
        // The parameter picks the back-end kind, and the graph gets a pretend 64 x 64 texture
        // whose record the quadrangles must name.
        device_ = std::make_unique<QnTest::RecordingDeviceScope>(GetParam());
        textured_ = std::make_unique<QnTest::PretendTexturedGraph>(graph_, 64, 64);
        record_ = textured_->record();
        // Each DrawGraphVertices2D call, as it is recorded, copies args[1] vertices from the
        // address in args[0], so triangles_ still holds them after the draw returns.
        QnTest::RecordingState().effects[{GetParam(), "DrawGraphVertices2D"}] = [this] {
            const QnTest::HwCall &call = QnTest::RecordingState().calls.back();
            const auto *v = reinterpret_cast<const VTX2D_TEX *>(static_cast<uintptr_t>(call.args[0]));
            triangles_.emplace_back(v, v + call.args[1]);
        };
        // Calls made while setting up are dropped, so each test sees only its own.
        QnTest::RecordingState().calls.clear();
    }
    void TearDown() override
    {
        // The pretend texture goes first, then the device scope, then the library screen.
        textured_.reset();
        device_.reset();
        Tile::TearDown();
    }

    std::unique_ptr<QnTest::PretendTexturedGraph> textured_;
    GRAPHDATA *record_ = nullptr;
    std::vector<std::vector<VTX2D_TEX>> triangles_;
    std::unique_ptr<QnTest::RecordingDeviceScope> device_;
};

// The suite runs once for kind 1 and once for kind 2, named by BackEndKindName.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, TileHardware, testing::Values(1, 2), QnTest::BackEndKindName);

TEST_P(TileHardware, TilesAreQuadranglesWithTheQuadFlag)
{
    for (double angle : {0.0, 0.3}) {
        SCOPED_TRACE(angle);
        QnTest::RecordingState().calls.clear();
        // A 100 x 60 area at scale 1 needs 5 x 5 tiles of 32 pixels, whether or not the tiles are
        // turned.
        ASSERT_EQ(PutGraphTiled(0, 0, 100, 60, 0, 0, 1.0, angle, graph_, 1), 0);
        const auto quads = QnTest::CallsOf("DrawGraphQuadF");
        ASSERT_EQ(quads.size(), 25u);
        for (const auto &q : quads) {
            // Argument 8 of each quad is the graph's texture record, and arguments 10 and 11 are
            // both expected to be 1.
            EXPECT_EQ(q.args[8], QnTest::HwBits(record_));
            EXPECT_EQ(q.args[10], 1u);
            EXPECT_EQ(q.args[11], 1u);
        }
        if (angle == 0.0) {
            // The first tile at angle 0 is the 32-pixel square from (-30, -50) to (2, -18), with
            // its corners given as top-left, top-right, bottom-left and bottom-right.
            const std::vector<uint64_t> first = {QnTest::HwBits(-30.0f), QnTest::HwBits(-50.0f), QnTest::HwBits(2.0f),
                                                 QnTest::HwBits(-50.0f), QnTest::HwBits(-30.0f), QnTest::HwBits(-18.0f),
                                                 QnTest::HwBits(2.0f),   QnTest::HwBits(-18.0f)};
            EXPECT_EQ(std::vector<uint64_t>(quads[0].args.begin(), quads[0].args.begin() + 8), first);
        }
    }
    // Either order of the corners brackets the same rectangle.
    MaskScreenState.maskActive = 1;
    for (const RECT r : {RECT{0, 0, 100, 60}, RECT{100, 60, 0, 0}}) {
        QnTest::RecordingState().calls.clear();
        ASSERT_EQ(PutGraphTiled(r.left, r.top, r.right, r.bottom, 0, 0, 1.0, 0.0, graph_, 0), 0);
        // With the mask active, the mask steps before and after the tiling both use the corners
        // put in order.
        EXPECT_EQ(QnTest::RecordedMaskSteps(), "before 0,0,100,60;after 0,0,100,60;");
    }
}

TEST_P(TileHardware, GaugeSectorsAreTrianglesFromTheCentre)
{
    // The expected vertices sit half a pixel further when the pixel-centre mode is 0.
    const float d = GetPixelCentreMode() == 0 ? 0.5f : 0.0f;
    // The area of a triangle is half the absolute cross product of two of its edges.
    const auto area = [](const std::vector<VTX2D_TEX> &t) {
        return std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y)) / 2;
    };
    // A quarter: centre, up, right (r = 32 x 0.75 = 24), between two slivers.
    ASSERT_EQ(PutCircleGauge(160, 120, 25.0, graph_, 0.0), 0);
    ASSERT_EQ(triangles_.size(), 3u);
    EXPECT_NEAR(area(triangles_[0]), 0, 1e-3);
    EXPECT_NEAR(area(triangles_[2]), 0, 1e-3);
    const std::vector<VTX2D_TEX> &q = triangles_[1];
    const float cx = 160 + d, cy = 120 + d;
    EXPECT_NEAR(q[0].x, cx, 1e-4);
    EXPECT_NEAR(q[0].y, cy, 1e-4);
    EXPECT_NEAR(q[1].x, cx, 1e-4);
    EXPECT_NEAR(q[1].y, cy - 24, 1e-4);
    EXPECT_NEAR(q[2].x, cx + 24, 1e-4);
    EXPECT_NEAR(q[2].y, cy, 1e-4);
    // Texture: the centre samples the middle of the graph's half of the texture.
    EXPECT_NEAR(q[0].u, 0.25f, 1e-6);
    // The centre samples u 0.25, the middle of the graph's half of the texture. The right vertex
    // samples (24 / 32 + 0.5) x 0.5 = 0.625.
    EXPECT_NEAR(q[2].u, (24.0f / 32 + 0.5f) * 0.5f, 1e-6);

    triangles_.clear();
    // A rate of 150 draws the full circle: six triangles, of which four are quarters of area 24 x
    // 24 / 2 = 288 and two are slivers.
    ASSERT_EQ(PutCircleGauge(160, 120, 150.0, graph_, 0.0), 0);
    ASSERT_EQ(triangles_.size(), 6u);
    int quarters = 0;
    for (const auto &t : triangles_) {
        if (std::fabs(area(t) - 24 * 24 / 2.0f) < 1e-2) ++quarters;
        else EXPECT_NEAR(area(t), 0, 1e-3);
    }
    EXPECT_EQ(quarters, 4);

    triangles_.clear();
    QnTest::RecordingState().calls.clear();
    const RECT before = GraphicsState.drawArea;
    // A rate equal to the start value draws nothing and leaves the draw area as it was.
    EXPECT_EQ(PutCircleGauge(160, 120, 10.0, graph_, 10.0), 0);
    EXPECT_TRUE(triangles_.empty());
    EXPECT_TRUE(Same(GraphicsState.drawArea, before));
    // A handle that is no graph is refused with -1.
    EXPECT_EQ(PutCircleGauge(160, 120, 50.0, graph_ + 1, 0.0), -1);
}

TEST_F(Tile, GaugesDrawNothingInSoftware)
{
    const RECT before = GraphicsState.drawArea;
    // In software the gauge returns 0 without touching the screen or the draw area.
    EXPECT_EQ(PutCircleGauge(160, 120, 75.0, graph_, 0.0), 0);
    EXPECT_TRUE(Same(GraphicsState.drawArea, before));
    EXPECT_EQ(Differences({0, 0, 0, 0}, [](int, int) { return BACKGROUND; }), 0);
}
