// Stage: the map, palette and tile-animation file rules, construction and
// start points, the probes, MapCollide against small painted maps (walls,
// ceilings, floors, platforms, slopes, hurting blocks and the player's
// events), the generated stage 1, and seeded mutations of its files followed
// by every probe, a collision sweep, the camera and the layer drawing.

#include "GameRunState.h"
#include "GameStage.h"

#include "File/QnArchive_FileSystem.h"
#include "File/QnFileHandleTestSupport.h"
#include "QnGameDataTestSupport.h"
#include "QnGameStageTestSupport.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

float F32(int v)
{
    return static_cast<float>(v);
}

using QnGameTest::EmptyStage;
using QnGameTest::GeneratedStage;
using QnGameTest::GuardedStage;
using QnGameTest::Repeat;
using QnGameTest::RunStateScope;

struct TextSource {
    explicit TextSource(const std::string &text)
        : memory{reinterpret_cast<const uint8_t *>(text.data()), static_cast<int64_t>(text.size()), 0}
    {
    }
    DataByteSource Source() { return MemoryByteSource(&memory); }
    DataMemorySource memory;
};

void ReadMap(Stage &s, const std::string &text)
{
    TextSource t(text);
    s.ReadMap(t.Source());
}

void ReadPalette(Stage &s, int32_t (*palette)[PALETTE_QUARTERS], const std::string &text)
{
    TextSource t(text);
    s.ReadPalette(palette, t.Source());
}

void ReadTiles(Stage &s, Stage::TileKind kind, const std::string &text)
{
    TextSource t(text);
    s.ReadTileAnimations(kind, t.Source());
}

std::string Row(int columns, const std::string &value)
{
    std::string row;
    for (int c = 0; c < columns; ++c) row += (c ? "," : "") + value;
    return row + "\n";
}

} // namespace

TEST(GameStageFiles, MapBlocksRowsAndEndMarkers)
{
    auto g = EmptyStage();
    Stage &s = g->value;
    // Wall, chip and foreground blocks closed by "e", "end" and "exit".
    ReadMap(s, "1,2\n3\ne\n4\nend\n5\r\n\r\nexit\n6\ne\n7\ne\n");
    EXPECT_EQ(s.wallLayer[0][0], 1);
    EXPECT_EQ(s.wallLayer[0][1], 2);
    EXPECT_EQ(s.wallLayer[1][0], 3);
    EXPECT_EQ(s.chipLayer[0][0], 4);
    EXPECT_EQ(s.foregroundLayer[0][0], 5);
    EXPECT_EQ(s.foregroundLayer[1][0], 0);   // "\r" reads 0
    EXPECT_EQ(s.enemyLayer[0][0], 6);
    EXPECT_EQ(s.eventLayer[0][0], 7);
    EXPECT_TRUE(g->GuardsIntact());

    // A 17th row in the chip block ends the whole read.
    auto h = EmptyStage();
    ReadMap(h->value, "e\n" + Repeat(Row(3, "9"), 16) + "8\ne\n7\ne\n6\ne\n");
    EXPECT_EQ(h->value.chipLayer[15][2], 9);
    EXPECT_EQ(h->value.foregroundLayer[0][0], 0);
    EXPECT_EQ(h->value.eventLayer[0][0], 0);

    // Columns past 199 are dropped; the last value without a line feed is lost.
    auto k = EmptyStage();
    ReadMap(k->value, Row(250, "3") + "e\n1,2");
    EXPECT_EQ(k->value.wallLayer[0][199], 3);
    EXPECT_EQ(k->value.wallLayer[1][0], 0);
    EXPECT_EQ(k->value.chipLayer[0][0], 1);
    EXPECT_EQ(k->value.chipLayer[0][1], 0);
    EXPECT_TRUE(k->GuardsIntact());
}

TEST(GameStageFiles, ValuesOutsideTheTablesReadEmpty)
{
    auto g = EmptyStage();
    Stage &s = g->value;
    ReadMap(s, "-1,256,70000,255\ne\n-1,256,70000,255\ne\n-1,256\ne\n-1,256\ne\n-1,256,70000\ne\n");
    const int32_t expected[4] = {0, 0, 0, 255};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(s.wallLayer[0][c], expected[c]) << c;
        EXPECT_EQ(s.chipLayer[0][c], expected[c]) << c;
    }
    EXPECT_EQ(s.foregroundLayer[0][0], 0);
    EXPECT_EQ(s.enemyLayer[0][1], 0);
    // Event values are level x 16 + kind, not indexes: kept as read.
    EXPECT_EQ(s.eventLayer[0][0], -1);
    EXPECT_EQ(s.eventLayer[0][2], 70000);

    ReadPalette(s, s.chipPalette, "1,300,-4,e\n" + Repeat("7,7,7,7,7,7\n", 300));
    EXPECT_EQ(s.chipPalette[0][0], 1);
    EXPECT_EQ(s.chipPalette[0][1], 0);
    EXPECT_EQ(s.chipPalette[0][2], 0);
    EXPECT_EQ(s.chipPalette[0][3], 0);   // "e" is the value 0 in a palette
    EXPECT_EQ(s.chipPalette[255][3], 7);
    TextSource enemies("5,6,7\n-2\n1,2");
    s.ReadEnemyPalette(enemies.Source());
    EXPECT_EQ(s.enemyPalette[0][0], 5);
    EXPECT_EQ(s.enemyPalette[0][1], 6);
    EXPECT_EQ(s.enemyPalette[1][0], -2);   // a kind, not an index
    EXPECT_EQ(s.enemyPalette[2][0], 1);
    EXPECT_EQ(s.enemyPalette[2][1], 0);    // no final line feed
    EXPECT_TRUE(g->GuardsIntact());
}

TEST(GameStageFiles, TileAnimationBlocks)
{
    auto g = EmptyStage();
    Stage &s = g->value;
    ReadTiles(s, Stage::TileKind::Chip, "21\n4,0,20\n4,1,20\n-1,0,0\ne\n7\nend\n3\n" + Repeat("1,2,3\n", 40) + "e\n");
    EXPECT_EQ(s.chipValues[0], 21);
    EXPECT_EQ(s.chipAnimations[0].frames[1].row, 1);
    EXPECT_EQ(s.chipAnimations[0].frames[2].column, -1);
    EXPECT_EQ(s.chipValues[1], 7);   // a header-only block: frame (0, 0, 0)
    EXPECT_EQ(s.chipAnimations[1].frames[0].column, 0);
    EXPECT_EQ(s.chipAnimations[1].frames[0].duration, 0);
    EXPECT_EQ(s.chipAnimations[2].frames[29].duration, 3);   // frames past 30 dropped

    ReadTiles(s, Stage::TileKind::Wall, "2.5\n0,0,1\ne\n-1e1x\ne\n");
    EXPECT_EQ(s.wallValues[0], 2.5f);
    EXPECT_EQ(s.wallValues[1], -10.0f);
    // Foreground values start at 1.0; the file's values replace them.
    EXPECT_EQ(s.foregroundValues[0], 1.0f);
    ReadTiles(s, Stage::TileKind::Foreground, "0.5\n1,0,10\n2,0,10\n-1,0,0\ne\n" + Repeat("1.0\ne\n", 300));
    EXPECT_EQ(s.foregroundValues[0], 0.5f);
    EXPECT_EQ(s.foregroundAnimations[0].frames[1].column, 2);
    EXPECT_EQ(s.foregroundValues[255], 1.0f);
    EXPECT_TRUE(g->GuardsIntact());

    const struct {
        const char *text;
        float value;
    } reals[] = {{"1.0\r", 1.0f}, {" -0.25", -0.25f}, {"3e2", 300.0f}, {"4e", 4.0f}, {".5", 0.5f},
                 {"x", 0.0f},     {"0x10", 0.0f},    {"inf", 0.0f},   {"7.e-1", 0.7f}};
    for (const auto &r : reals) EXPECT_EQ(DataFieldReal(r.text), r.value) << r.text;
}

// ---- Construction ----

namespace {

// A temporary folder with its own GameData tree, switched into while a stage
// is built from it.
class StageFolder : public QnTest::FileHandleFixture {
protected:
    void SetUp() override
    {
        GetCurrentDirectoryW(MAX_PATH, here);
        Quarn::SetUseArchive(0);
    }
    void TearDown() override
    {
        SetCurrentDirectoryW(here);
        FileHandleFixture::TearDown();
    }
    void WriteStageFile(const std::wstring &name, const std::string &text)
    {
        CreateDirectoryW(folder_.file(L"GameData").c_str(), nullptr);
        CreateDirectoryW(folder_.file(L"GameData/data").c_str(), nullptr);
        CreateDirectoryW(folder_.file(L"GameData/data/stage01").c_str(), nullptr);
        Write(L"GameData/data/stage01/" + name, text);
    }
    std::unique_ptr<GuardedStage> Build(int stage, int progress)
    {
        SetCurrentDirectoryW(folder_.path().c_str());
        RunStateScope scope(stage, progress);
        auto built = std::make_unique<GuardedStage>();
        builtProgress = RunState.progress;
        SetCurrentDirectoryW(here);
        return built;
    }
    wchar_t here[MAX_PATH];
    int builtProgress = 0;
};

void ExpectEmptyStage(const Stage &s)
{
    for (float x : {-40.0f, 0.0f, 100.0f, 6399.0f})
        for (float y : {0.0f, 100.0f, 511.0f}) {
            EXPECT_EQ(s.TileAttributeAt(x, y), x < -31.0f ? -1 : 0) << x << "," << y;
            EXPECT_EQ(s.MediumAt(x, y), 1.0f);
            EXPECT_EQ(s.EventCellAt(x, y), x < -31.0f ? -1 : 0);
        }
    EXPECT_EQ(s.StartX(), 0);
    EXPECT_EQ(s.StartY(), 0);
    EXPECT_EQ(s.StartFacing(), 0);
    EXPECT_EQ(s.cameraX + s.cameraY + s.followX + s.followY, 0);
    EXPECT_EQ(s.MapColumns(), 200);
    EXPECT_EQ(s.MapRows(), 16);
}

} // namespace

TEST_F(StageFolder, StagesWithoutDataAreEmpty)
{
    for (int stage : {4, 5, 0, 99}) {
        SCOPED_TRACE(stage);
        auto g = Build(stage, 0);
        ExpectEmptyStage(g->value);
        EXPECT_EQ(g->value.background, 0);
    }
}

TEST_F(StageFolder, StageOneReadsItsFilesAndPicksTheRestartPoint)
{
    WriteStageFile(L"bganim.csv", "0\n0,0,1\n-1,0,0\ne\n1\n1,0,1\n-1,0,0\ne\n");
    WriteStageFile(L"fganim.csv", "1.0\ne\n0.5\ne\n");
    WriteStageFile(L"stage01chippal.csv", "0,0,0,0\n0,0,1,1\n");
    WriteStageFile(L"stage01fgpal.csv", "0,0,0,0\n1,1,1,1\n");
    WriteStageFile(L"stage01enemypal.csv", "0,0\n0,7\n");
    WriteStageFile(L"stage01map.csv", "e\n0,1\ne\n0,0,1\ne\n0,0,0,1\ne\n" + Row(200, "6") + "e\n");
    // No wall files at all: they read as empty files.
    const struct {
        int progress;
        int cameraX, cameraY, startX, startY, progressAfter;
    } cases[] = {
        {0, 0, 103, 160, 255, 0}, {1, 2688, 48, 2848, 255, 1}, {2, 5760, 48, 5920, 255, 2},
        {3, 5760, 48, 5920, 255, 2}, {-4, 0, 103, 160, 255, -4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.progress);
        auto g = Build(1, c.progress);
        const Stage &s = g->value;
        EXPECT_EQ(s.cameraX, c.cameraX);
        EXPECT_EQ(s.cameraY, c.cameraY);
        EXPECT_EQ(s.StartX(), c.startX);
        EXPECT_EQ(s.StartY(), c.startY);
        EXPECT_EQ(s.StartFacing(), 1);
        EXPECT_EQ(s.followX + s.followY, 2);
        EXPECT_EQ(builtProgress, c.progressAfter);
        // Cell (0, 1): quarters 2 and 3 are tile 1, attribute 1.
        EXPECT_EQ(s.TileAttributeAt(40, 10), 0);
        EXPECT_EQ(s.TileAttributeAt(40, 20), 1);
        EXPECT_EQ(s.TileAttributeAt(63.9f, 31.9f), 1);
        EXPECT_EQ(s.MediumAt(70, 5), 0.5f);
        EXPECT_EQ(s.MediumAt(50, 5), 1.0f);
        EXPECT_EQ(s.EnemyCellAt(0, 3, 0), 0);
        EXPECT_EQ(s.EnemyCellAt(0, 3, 1), 1);
        EXPECT_EQ(s.EnemyPaletteEntry(1, 1), 7);
        EXPECT_EQ(s.EventCellAt(6399, 0), 6);
        EXPECT_EQ(s.EventCellAt(6400, 0), -1);
        EXPECT_EQ(s.background, -1);   // no pictures here: the failure handle
        EXPECT_TRUE(g->GuardsIntact());
    }
}

TEST(GameStageProbes, TruncationAtTheMapEdges)
{
    auto g = EmptyStage();
    Stage &s = g->value;
    for (int i = 0; i < STAGE_TILE_COUNT; ++i) s.chipValues[i] = i;
    s.chipPalette[0][0] = 10;
    s.chipPalette[0][1] = 11;
    s.chipPalette[0][2] = 12;
    s.chipPalette[0][3] = 13;
    const struct {
        float x, y;
        int32_t attribute;
    } cases[] = {
        {-0.5f, 0, 10},    {-31.9f, 20, 12}, {-32.0f, 0, -1}, {15.9f, 15.9f, 10}, {16, 16, 13},
        {6399.9f, 511.9f, 13}, {6400, 0, -1},  {0, 512, -1},    {0, -0.9f, 10},     {0, -32, -1},
        {NAN, 0, -1},      {3e9f, 0, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(s.TileAttributeAt(c.x, c.y), c.attribute) << c.x << "," << c.y;
}

// ---- Collision on painted maps ----

namespace {

// Paints quarter tiles by quarter coordinates; tile n has attribute n, and
// every painted cell gets a palette entry of its own.
class PaintedMap {
public:
    PaintedMap() : g(EmptyStage())
    {
        for (int i = 0; i < STAGE_TILE_COUNT; ++i) g->value.chipValues[i] = i;
    }
    Stage &stage() { return g->value; }

    // The quarter holding pixel (x, y).
    void Quarter(int x, int y, int attribute)
    {
        Stage &s = g->value;
        const int row = y / 32;
        const int column = x / 32;
        int32_t &cell = s.chipLayer[row][column];
        if (cell == 0) {
            cell = ++entries;
            std::memcpy(s.chipPalette[cell], s.chipPalette[0], sizeof s.chipPalette[0]);
        }
        s.chipPalette[cell][(x % 32 >= 16 ? 1 : 0) + (y % 32 >= 16 ? 2 : 0)] = attribute;
    }
    // Every quarter of the pixel rectangle [x1, x2) x [y1, y2).
    void Fill(int x1, int y1, int x2, int y2, int attribute)
    {
        for (int y = y1; y < y2; y += 16)
            for (int x = x1; x < x2; x += 16) Quarter(x, y, attribute);
    }

private:
    std::unique_ptr<GuardedStage> g;
    int entries = 0;
};

struct Move {
    float left, right, top, bottom;   // the box
    float x, y;                       // the character's point
    float vx, vy;
    int airborne;
    int eventChecks;
};

MapHitCheck Collide(Stage &s, const Move &m, MapHitCheck record = MapHitCheck{})
{
    const float xPair[2] = {m.left, m.right};
    const float yPair[2] = {m.top, m.bottom};
    const float returned = s.MapCollide(static_cast<uint8_t>(m.eventChecks), record, xPair, yPair, m.x, m.y, m.vx,
                                        m.vy, static_cast<uint8_t>(m.airborne), 0);
    EXPECT_EQ(returned, record.moveX);
    return record;
}

// A point-sized box at (x, y): left = right = x, top = bottom = y.
Move Point(float x, float y, float vx, float vy, int airborne = 1)
{
    return Move{x, x, y, y, x, y, vx, vy, airborne, 0};
}

} // namespace

TEST(GameStageCollide, SolidQuarterStopsEveryDirection)
{
    PaintedMap map;
    map.Fill(64, 64, 80, 80, 1);    // a solid quarter spanning 64-79 on both axes
    map.Fill(64, 200, 80, 216, 1);  // another one lower down, for the rightward contact
    Stage &s = map.stage();

    // Right from 50 by 20 stops at 63; left from 90 by -12 at 81.
    MapHitCheck r = Collide(s, Point(50, 70, 20, 0));
    EXPECT_EQ(r.moveX, 13.0f);
    EXPECT_EQ(r.wallRight, 3.0f);   // cut, and solid just right of the box
    EXPECT_EQ(r.wallLeft, 0.0f);
    r = Collide(s, Point(90, 70, -12, 0));
    EXPECT_EQ(r.moveX, -9.0f);
    EXPECT_EQ(r.wallLeft, 3.0f);    // cut, and solid two pixels left of the box (79)
    EXPECT_EQ(r.wallRight, 0.0f);
    // Falling feet from 50 by 20 land at 63; rising heads from 90 by -12 stop at 81.
    r = Collide(s, Move{70, 70, 20, 50, 70, 50, 0, 20, 1, 0});
    EXPECT_EQ(r.moveY, 13.0f);
    EXPECT_EQ(r.landed, 1.0f);
    EXPECT_EQ(r.airborne, 0.0f);
    r = Collide(s, Move{70, 70, 90, 120, 70, 120, 0, -12, 1, 0});
    EXPECT_EQ(r.moveY, -9.0f);
    EXPECT_EQ(r.ceiling, 1.0f);
    EXPECT_EQ(r.airborne, 1.0f);
    // The right edge of the map: x 6390 by +20 stops at 6399, whatever the direction.
    EXPECT_EQ(Collide(s, Point(6390, 300, 20, 0)).moveX, 9.0f);
    EXPECT_EQ(Collide(s, Point(6420, 300, 5, 0)).moveX, -21.0f);
    // Nothing on the left edge: a point in (-32, 0) reads column 0.
    EXPECT_EQ(Collide(s, Point(10, 300, -40, 0)).moveX, -40.0f);
}

TEST(GameStageCollide, OneWayPlatform)
{
    PaintedMap map;
    map.Fill(64, 64, 96, 80, 2);
    Stage &s = map.stage();
    // Rising through it: head and feet pass.
    EXPECT_EQ(Collide(s, Move{70, 70, 90, 90, 70, 90, 0, -12, 1, 0}).moveY, -12.0f);
    // Falling from above: caught at 63.
    MapHitCheck r = Collide(s, Move{70, 70, 20, 50, 70, 50, 0, 20, 1, 0});
    EXPECT_EQ(r.moveY, 13.0f);
    EXPECT_EQ(r.landed, 1.0f);
    // Falling from inside it (feet below its top row): passes.
    r = Collide(s, Move{70, 70, 40, 66, 70, 66, 0, 5, 1, 0});
    EXPECT_EQ(r.moveY, 5.0f);
    EXPECT_EQ(r.landed, 0.0f);
    // A hurting platform (22) is solid from below and hurts.
    PaintedMap hurting;
    hurting.Fill(64, 64, 96, 80, 22);
    r = Collide(hurting.stage(), Move{70, 70, 90, 90, 70, 90, 0, -12, 1, 0});
    EXPECT_EQ(r.moveY, -9.0f);
    EXPECT_EQ(r.hazard, 1.0f);
}

TEST(GameStageCollide, GroundedOnA45DegreeSlope)
{
    PaintedMap map;
    map.Fill(64, 64, 80, 80, 7);     // rising to the right: S = 64 + 15 - o
    map.Fill(64, 80, 80, 96, 1);
    Stage &s = map.stage();
    // At x 70 (o 6) the surface is 73: below it is lifted to 72, more than a
    // pixel above it is pulled down to 73, within one pixel it stays.
    const struct {
        float y;
        float after;
    } cases[] = {{76, 72}, {74, 72}, {73, 73}, {72, 72}, {71, 73}, {69, 73}};
    for (const auto &c : cases) {
        const MapHitCheck r = Collide(s, Move{70, 70, 40, c.y, 70, c.y, 0, 0, 0, 0});
        EXPECT_EQ(c.y + r.moveY, c.after) << c.y;
        EXPECT_EQ(r.airborne, 0.0f) << c.y;
        EXPECT_EQ(r.landed, 0.0f) << c.y;
    }
    // Walking down the slope to the left keeps the feet on it: x 74 -> 70.
    const MapHitCheck walk = Collide(s, Move{74, 74, 37, 68, 74, 68, -4, 0, 0, 0});
    EXPECT_EQ(68 + walk.moveY, 73.0f);
    // Falling onto it from the air lands with 2.0.
    const MapHitCheck fall = Collide(s, Move{70, 70, 30, 60, 70, 60, 0, 14, 1, 0});
    EXPECT_EQ(fall.moveY, 12.0f);   // feet at U - 1 = 72
    EXPECT_EQ(fall.landed, 2.0f);
    EXPECT_EQ(fall.airborne, 0.0f);
}

TEST(GameStageCollide, HurtingSolidBlocksAndHurts)
{
    PaintedMap map;
    map.Fill(64, 64, 80, 80, 21);
    Stage &s = map.stage();
    const MapHitCheck r = Collide(s, Point(50, 70, 20, 0));
    EXPECT_EQ(r.moveX, 13.0f);
    EXPECT_EQ(r.hazard, 1.0f);
    // Far from it nothing hurts.
    EXPECT_EQ(Collide(s, Point(10, 70, 5, 0)).hazard, 0.0f);
}

TEST(GameStageCollide, PresetRecordFields)
{
    PaintedMap map;
    Stage &s = map.stage();
    MapHitCheck preset{};
    preset.airborne = -1.0f;
    preset.dropThrough = -1.0f;
    preset.standingOn = 5.0f;
    preset.wallLeft = 7.0f;
    const MapHitCheck r = Collide(s, Point(100, 100, 3, 3), preset);
    EXPECT_EQ(r.airborne, 0.0f);
    EXPECT_EQ(r.dropThrough, -1.0f);
    EXPECT_EQ(r.standingOn, 5.0f);
    EXPECT_EQ(r.wallLeft, 7.0f);   // never cleared
    // Without the presets: over nothing the box is airborne and may drop.
    const MapHitCheck plain = Collide(s, Point(100, 100, 3, 3));
    EXPECT_EQ(plain.airborne, 1.0f);
    EXPECT_EQ(plain.dropThrough, 1.0f);
}

TEST(GameStageCollide, PlayerEvents)
{
    PaintedMap map;
    Stage &s = map.stage();
    s.eventLayer[3][2] = 2 * 16 + 6;   // checkpoint, level 2, at x 64-95, y 96-127
    s.eventLayer[3][5] = 3;            // barrier kind 3, level 0, at x 160-191
    s.eventLayer[3][8] = 1 * 16 + 7;   // gate, level 1, at x 256-287
    s.eventLayer[3][10] = 1;           // fall zone
    auto playerAt = [](float x, float vx) { return Move{x - 8, x + 8, 80, 110, x, 110, vx, 0, 0, 1}; };
    {
        RunStateScope scope(1, 0);
        Collide(s, playerAt(80, 0));
        EXPECT_EQ(RunState.progress, 3);
        Collide(s, playerAt(80, 0));
        EXPECT_EQ(RunState.progress, 3);
        // Others than the player run no events.
        RunState.progress = 0;
        Move enemy = playerAt(80, 0);
        enemy.eventChecks = 0;
        Collide(s, enemy);
        EXPECT_EQ(RunState.progress, 0);
    }
    {
        // Entered from the right: the box (197-213) ends one pixel left of the
        // cell (160-191); the left edge is checked first, then the right.
        RunStateScope scope(1, 0);
        EXPECT_EQ(Collide(s, playerAt(205, -20)).moveX, 159.0f - 213.0f);
        RunState.progress = 5;
        EXPECT_EQ(Collide(s, playerAt(205, -20)).moveX, 159.0f - 213.0f);   // level 0 is always closed
        EXPECT_EQ(Collide(s, playerAt(205, -5)).moveX, -5.0f);              // short of it
    }
    {
        RunStateScope scope(1, 1);
        Collide(s, playerAt(270, 0));
        EXPECT_EQ(RunState.phase, 1);
        RunState.phase = 0;
        RunState.bossGauge = true;
        Collide(s, playerAt(270, 0));
        EXPECT_EQ(RunState.phase, 0);
        RunState.bossGauge = false;
        RunState.progress = 2;
        Collide(s, playerAt(270, 0));
        EXPECT_EQ(RunState.phase, 0);
    }
    {
        RunStateScope scope(1, 0);
        EXPECT_EQ(Collide(s, playerAt(330, 0)).hazard, 2.0f);
        EXPECT_EQ(Collide(s, Move{92, 108, 530, 560, 100, 560, 0, 15, 1, 1}).hazard, 2.0f);
        EXPECT_EQ(Collide(s, Move{92, 108, 500, 530, 100, 530, 0, 15, 1, 1}).hazard, 0.0f);
    }
}

// ---- The generated stage 1 ----

namespace {

bool Terminated(const Animation &a)
{
    for (const AnimFrame &f : a.frames)
        if (f.column == FRAME_LIST_END) return true;
    return false;
}

} // namespace

TEST_F(GeneratedStage, StageOneFromTheArchive)
{
    ASSERT_EQ(GetFileAttributesW(L"GameData"), INVALID_FILE_ATTRIBUTES) << "a loose GameData folder would hide the archive";
    RunStateScope scope(1, 0);
    auto g = std::make_unique<GuardedStage>();
    const Stage &s = g->value;
    for (float x : {160.0f, 2848.0f, 5920.0f, 6368.0f}) {
        EXPECT_EQ(s.TileAttributeAt(x, 255), 0) << x;
        EXPECT_EQ(s.TileAttributeAt(x, 256), 1) << x;
    }
    // Every value in use has a palette entry whose tiles are animated to an end.
    const struct {
        const int32_t (*layer)[MAP_COLUMNS];
        const int32_t (*palette)[PALETTE_QUARTERS];
        const Animation *animations;
    } layers[] = {{s.wallLayer, s.wallPalette, s.wallAnimations},
                  {s.chipLayer, s.chipPalette, s.chipAnimations},
                  {s.foregroundLayer, s.foregroundPalette, s.foregroundAnimations}};
    int used = 0;
    for (const auto &l : layers)
        for (int r = 0; r < MAP_ROWS; ++r)
            for (int c = 0; c < MAP_COLUMNS; ++c) {
                const int32_t v = l.layer[r][c];
                if (v == 0) continue;
                ++used;
                bool any = false;
                for (int q = 0; q < PALETTE_QUARTERS; ++q) {
                    any = any || l.palette[v][q] != 0;
                    EXPECT_TRUE(Terminated(l.animations[l.palette[v][q]])) << r << "," << c << " quarter " << q;
                }
                EXPECT_TRUE(any) << "value " << v << " at " << r << "," << c << " has an empty palette entry";
            }
    EXPECT_GT(used, 1000);
    for (int r = 0; r < MAP_ROWS; ++r)
        for (int c = 0; c < MAP_COLUMNS; ++c)
            if (s.enemyLayer[r][c] != 0) {
                EXPECT_TRUE(s.EnemyCellAt(r, c, 0) != 0 || s.EnemyCellAt(r, c, 1) != 0) << r << "," << c;
            }
    // The generator's event cells: gates, the camera floor and the one-way walls.
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(s.EventCellAt(84 * 32, r * 32), 7);
        EXPECT_EQ(s.EventCellAt(180 * 32 + 31, r * 32 + 31), 1 * 16 + 7);
        EXPECT_EQ(s.EventCellAt(195 * 32, r * 32), 2 * 16 + 7);
    }
    for (int r = 0; r < MAP_ROWS; ++r) {
        EXPECT_EQ(s.EventCellAt(83 * 32, r * 32), 10);
        if (r != 9) {
            EXPECT_EQ(s.EventCellAt(179 * 32, r * 32), 1 * 16 + 10);
            EXPECT_EQ(s.EventCellAt(189 * 32, r * 32), 2 * 16 + 10);
        }
    }
    EXPECT_EQ(s.EventCellAt(85 * 32, 9 * 32), 8);
    EXPECT_EQ(s.EventCellAt(199 * 32, 9 * 32), 8);
    EXPECT_EQ(s.MediumAt(160, 200), 1.0f);
    EXPECT_TRUE(g->GuardsIntact());
}

// ---- Damaged files ----

namespace {

std::string Mutate(std::string text, uint64_t &seed)
{
    auto next = [&]() { return QnTest::SplitMix(seed); };
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t at = text.empty() ? 0 : static_cast<size_t>(next() % text.size());
        const size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        const size_t lineEnd = text.find('\n', at);
        switch (next() % 9) {
        case 0: if (!text.empty()) text[at] = static_cast<char>(next()); break;
        case 1: {
            static const char *const values[] = {"-1", "256", "70000", "-70000", "2147483647", "1e9", "e", "\xFF"};
            text.insert(at, values[next() % 8]);
            break;
        }
        case 2:   // more rows or tiles
            if (lineEnd != std::string::npos)
                text.insert(lineStart, Repeat(text.substr(lineStart, lineEnd + 1 - lineStart), 1 + next() % 300));
            break;
        case 3:   // more columns
            if (lineEnd != std::string::npos) text.insert(lineEnd, Repeat(",21", 1 + next() % 250));
            break;
        case 4: {   // end markers dropped
            const size_t marker = text.find("e\n", at);
            if (marker != std::string::npos) text.erase(marker, 2);
            break;
        }
        case 5: text.resize(at); break;
        case 6: {   // binary
            std::string noise(1 + next() % 64, '\0');
            for (char &c : noise) c = static_cast<char>(next());
            text.insert(at, noise);
            break;
        }
        case 7: text.insert(at, std::string(1500, '8')); break;
        default: {
            for (size_t i = at; i < text.size(); ++i)
                if (text[i] == '\n') {
                    text.erase(i, 1);
                    break;
                }
            break;
        }
        }
    }
    return text;
}

// MapCollide of a 16 x 32 box with its feet at (x, y) in each of eight
// directions at the given speed; checks the result stays a number where the
// input was one.
void CollideAround(Stage &s, float x, float y, float speed, int airborne, int eventChecks)
{
    static const int directions[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto &d : directions) {
        const Move m{x - 8, x + 8, y - 32, y, x, y, speed * F32(d[0]), speed * F32(d[1]), airborne, eventChecks};
        const MapHitCheck r = Collide(s, m);
        ASSERT_FALSE(std::isnan(r.moveX));
        ASSERT_FALSE(std::isnan(r.moveY));
    }
}

} // namespace

TEST(GameStageFiles, MutatedStageOneFilesBuildAndCollideCleanly)
{
    const char *const names[] = {"bganim.csv", "wallanim.csv", "fganim.csv", "stage01chippal.csv",
                                 "stage01wallpal.csv", "stage01fgpal.csv", "stage01enemypal.csv", "stage01map.csv"};
    std::vector<std::string> files;
    for (const char *name : names) {
        files.push_back(QnGameTest::ReadGeneratedFile(L"GameData/data/stage01/" + std::wstring(name, name + std::strlen(name))));
        ASSERT_FALSE(files.back().empty()) << name;
    }
    RunStateScope scope(1, 0);
    auto g = EmptyStage();
    Stage &s = g->value;
    uint64_t seed = 0x72;
    const int rounds = QnGameTest::FuzzRounds();
    for (int round = 0; round < rounds; ++round) {
        const uint64_t roundSeed = seed;
        std::vector<std::string> damaged = files;
        const int victims = 1 + static_cast<int>(QnTest::SplitMix(seed) % 3);
        for (int v = 0; v < victims; ++v) {
            std::string &file = damaged[QnTest::SplitMix(seed) % damaged.size()];
            file = Mutate(file, seed);
        }
        // The tile tables keep the last round's values (any value is as good
        // as another); the palettes and layers start empty.
        std::memset(static_cast<void *>(s.chipPalette), 0,
                    reinterpret_cast<char *>(&s.followX) - reinterpret_cast<char *>(s.chipPalette));
        ReadTiles(s, Stage::TileKind::Chip, damaged[0]);
        ReadTiles(s, Stage::TileKind::Wall, damaged[1]);
        ReadTiles(s, Stage::TileKind::Foreground, damaged[2]);
        ReadPalette(s, s.chipPalette, damaged[3]);
        ReadPalette(s, s.wallPalette, damaged[4]);
        ReadPalette(s, s.foregroundPalette, damaged[5]);
        TextSource enemies(damaged[6]);
        s.ReadEnemyPalette(enemies.Source());
        ReadMap(s, damaged[7]);
        ASSERT_TRUE(g->GuardsIntact()) << "round " << round << " seed " << roundSeed;
        // Every probe of every cell and enemy half.
        for (int r = 0; r < MAP_ROWS; ++r)
            for (int c = 0; c < MAP_COLUMNS; ++c) {
                (void)s.TileAttributeAt(F32(c * 32 + 20), F32(r * 32 + 20));
                (void)s.MediumAt(F32(c * 32 + 4), F32(r * 32 + 4));
                (void)s.EventCellAt(F32(c * 32), F32(r * 32));
                (void)s.EnemyCellAt(r, c, 0);
                (void)s.EnemyCellAt(r, c, 1);
            }
        // A few boxes per round; every 2000th round sweeps the whole map at
        // every speed 0-20, each sweep on another pixel alignment.
        RunState.progress = round % 4;
        if (round % 2000 == 0) {
            const int shift = round / 2000 * 7 % 32;
            for (int y = shift; y <= 544; y += 32)
                for (int x = shift - 16; x <= 6416; x += 32)
                    for (int speed = 0; speed <= 20; ++speed)
                        CollideAround(s, F32(x), F32(y), F32(speed), (x + y + speed) % 2, 1);
        } else {
            for (int k = 0; k < 8; ++k) {
                const uint64_t r = QnTest::SplitMix(seed);
                CollideAround(s, F32(static_cast<int>(r % 6500) - 40), F32(static_cast<int>((r >> 16) % 600) - 40),
                              F32(static_cast<int>((r >> 32) % 21)), static_cast<int>((r >> 40) % 2),
                              static_cast<int>((r >> 41) % 2));
            }
        }
        // The camera over the damaged event layer, the tile step over the
        // damaged frame lists and the three layers drawn where it stops.
        if (round % 8 == 0) {
            const uint64_t r = QnTest::SplitMix(seed);
            const float x = F32(static_cast<int>(r % 6600) - 100);
            const float y = F32(static_cast<int>((r >> 16) % 700) - 100);
            for (int k = 0; k < 4; ++k) s.UpdateCamera(x, y);
            s.StepTileAnimations();
            s.DrawWallLayer();
            s.DrawChipLayer();
            s.DrawForegroundLayer();
            ASSERT_TRUE(g->GuardsIntact()) << "round " << round << " seed " << roundSeed;
        }
        if (HasFatalFailure()) return;
    }
}
