// The stage's drawing and tile animation and the control signs, as the
// engine sees them: this program links the stage and sign sources with the
// recording engine (no engine at all), so each test reads the exact draw
// calls. Its "File" handles serve the generated data tree, so signs load
// their real tables; a sign's pictures are numbered from 1 in load order.

#include "GameControlSign.h"
#include "GameRunState.h"
#include "GameScreen.h"
#include "GameStage.h"

#include "QnGameRecordingEngine.h"
#include "QnGameDataTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

RunStateRecord RunState;

using QnGameTest::RecordCall;
using QnGameTest::TakeCalls;

// The game's screen fade, logged with the engine's calls.
void FadeScreen(int red, int green, int blue, int alpha)
{
    RecordCall("FadeScreen", red, green, blue, alpha);
}

// ---- The stage's layers ----

namespace {

std::unique_ptr<Stage> EmptyStage()
{
    RunState.stage = 0;
    return std::make_unique<Stage>();
}

// Tile n shows sheet cell (n, 2n) on its frame 0 and (n + 1, 3) on frame 1.
void AnimateTiles(Animation (&animations)[STAGE_TILE_COUNT])
{
    for (int t = 0; t < STAGE_TILE_COUNT; ++t) {
        animations[t].frames[0] = AnimFrame{t, 2 * t, 1};
        animations[t].frames[1] = AnimFrame{t + 1, 3, 1};
        animations[t].frames[2] = AnimFrame{FRAME_LIST_END, 0, 0};
    }
}

std::string Quarter(int x, int y, int column, int row, int sheet)
{
    std::ostringstream text;
    text << "PutGraphRect " << x << "," << y << "," << 16 * column << "," << 16 * row << ",16,16," << sheet << ",1,0";
    return text.str();
}

} // namespace

TEST(GameStageDraw, OneCellIsFourQuartersThroughTheCamera)
{
    auto s = EmptyStage();
    AnimateTiles(s->chipAnimations);
    s->chipSheet = 41;
    s->chipPalette[5][0] = 10;
    s->chipPalette[5][1] = 11;
    s->chipPalette[5][2] = 12;
    s->chipPalette[5][3] = 13;
    s->chipLayer[3][4] = 5;   // map pixels (128, 96)
    // The camera's remainder shifts the cells; truncation toward zero makes a
    // negative camera draw from cell 0 shifted right and down.
    const struct {
        int cameraX, cameraY;
        int x, y;   // the cell's top-left on the screen
    } cases[] = {{0, 0, 128, 96}, {37, 45, 91, 51}, {64, 32, 64, 64}, {-40, -20, 168, 116}, {-32, -32, 160, 128},
                 {-70, -95, 198, 191}};
    for (const auto &c : cases) {
        s->cameraX = c.cameraX;
        s->cameraY = c.cameraY;
        s->DrawChipLayer();
        EXPECT_EQ(TakeCalls(), (std::vector<std::string>{Quarter(c.x, c.y, 10, 20, 41), Quarter(c.x + 16, c.y, 11, 22, 41),
                                                         Quarter(c.x, c.y + 16, 12, 24, 41),
                                                         Quarter(c.x + 16, c.y + 16, 13, 26, 41)}))
            << c.cameraX << "," << c.cameraY;
    }
}

TEST(GameStageDraw, EachLayerDrawsItsOwnCellsAndOnlyTheForegroundBlends)
{
    auto s = EmptyStage();
    AnimateTiles(s->wallAnimations);
    AnimateTiles(s->chipAnimations);
    AnimateTiles(s->foregroundAnimations);
    s->wallSheet = 51;
    s->chipSheet = 52;
    s->foregroundSheet = 53;
    for (int q = 0; q < 4; ++q) {
        s->wallPalette[1][q] = 1;
        s->chipPalette[1][q] = 2;
        s->foregroundPalette[1][q] = 3;
    }
    s->wallLayer[0][0] = 1;
    s->chipLayer[0][1] = 1;
    s->foregroundLayer[0][2] = 1;
    s->DrawWallLayer();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{Quarter(0, 0, 1, 2, 51), Quarter(16, 0, 1, 2, 51),
                                                     Quarter(0, 16, 1, 2, 51), Quarter(16, 16, 1, 2, 51)}));
    s->DrawChipLayer();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{Quarter(32, 0, 2, 4, 52), Quarter(48, 0, 2, 4, 52),
                                                     Quarter(32, 16, 2, 4, 52), Quarter(48, 16, 2, 4, 52)}));
    // Every foreground quarter on its own between half blending and none.
    s->DrawForegroundLayer();
    std::vector<std::string> expected;
    for (const auto &at : {std::pair{64, 0}, std::pair{80, 0}, std::pair{64, 16}, std::pair{80, 16}}) {
        expected.push_back("SelectBlendMode 1,128");
        expected.push_back(Quarter(at.first, at.second, 3, 6, 53));
        expected.push_back("SelectBlendMode 0,255");
    }
    EXPECT_EQ(TakeCalls(), expected);

    s->background = 50;
    s->cameraX = 999;
    s->DrawBackground();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"PutGraph 0,0,50,1"}));
}

TEST(GameStageDraw, OnlyCellsInTheWindowAndInTheTablesDraw)
{
    auto s = EmptyStage();
    AnimateTiles(s->chipAnimations);
    s->chipSheet = 7;
    // Palette entry 0 names tiles, but a value-0 cell draws nothing.
    for (int q = 0; q < 4; ++q) s->chipPalette[0][q] = 9;
    s->DrawChipLayer();
    EXPECT_TRUE(TakeCalls().empty());

    // Camera (100, 70): cells c0 - 1 .. c0 + 11 = 2..14 and r0 - 1 .. r0 + 8
    // = 1..10 are looked at.
    s->chipPalette[1][0] = 1;
    s->cameraX = 100;
    s->cameraY = 70;
    const struct {
        int row, column;
        bool drawn;
    } cells[] = {{1, 2, true}, {10, 14, true}, {0, 5, false}, {11, 5, false}, {5, 1, false}, {5, 15, false}};
    for (const auto &c : cells) {
        s->chipLayer[c.row][c.column] = 1;
        s->DrawChipLayer();
        EXPECT_EQ(TakeCalls().size(), c.drawn ? 4u : 0u) << c.row << "," << c.column;
        s->chipLayer[c.row][c.column] = 0;
    }

    // Layer values and palette tile numbers outside 0-255 draw nothing.
    s->cameraX = 0;
    s->cameraY = 0;
    s->chipLayer[0][0] = 300;
    s->chipLayer[0][1] = -2;
    s->chipLayer[0][2] = 1;
    s->chipPalette[1][1] = 256;
    s->chipPalette[1][2] = -1;
    s->chipPalette[1][3] = 255;
    s->DrawChipLayer();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{Quarter(64, 0, 1, 2, 7), Quarter(80, 16, 255, 510, 7)}));

    // Damaged frame cells land far outside the sheet rather than overflowing.
    s->chipAnimations[1].frames[0] = AnimFrame{INT32_MAX, INT32_MIN, 1};
    s->chipPalette[1][3] = 0;
    s->chipLayer[0][2] = 0;
    s->chipLayer[0][3] = 1;
    s->DrawChipLayer();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"PutGraphRect 96,0,2147483647,-2147483648,16,16,7,1,0",
                                                     Quarter(112, 16, 0, 0, 7)}));
}

// ---- Tile animation ----

TEST(GameStageTiles, FramesLastTheirDurationPlusTwoSteps)
{
    auto s = EmptyStage();
    // Tile 1: durations 3 and 0, then the end. Tile 2: frame 1 is the end
    // marker. Tile 3: thirty frames and no end marker.
    s->chipAnimations[1].frames[0] = AnimFrame{4, 0, 3};
    s->chipAnimations[1].frames[1] = AnimFrame{5, 0, 0};
    s->chipAnimations[1].frames[2] = AnimFrame{FRAME_LIST_END, 0, 0};
    s->wallAnimations[2].frames[0] = AnimFrame{6, 0, 0};
    s->wallAnimations[2].frames[1] = AnimFrame{FRAME_LIST_END, 0, 0};
    for (int f = 0; f < ANIMATION_FRAME_COUNT; ++f) s->foregroundAnimations[3].frames[f] = AnimFrame{f, 1, 0};

    std::vector<int> tile1, tile2, tile3;
    for (int step = 0; step < 64; ++step) {
        tile1.push_back(s->chipCursors[1].frameIndex);
        tile2.push_back(s->wallCursors[2].frameIndex);
        tile3.push_back(s->foregroundCursors[3].frameIndex);
        s->StepTileAnimations();
    }
    // Duration 3: five steps on frame 0; duration 0: two steps on frame 1.
    EXPECT_EQ(std::vector<int>(tile1.begin(), tile1.begin() + 15),
              (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0}));
    for (int f : tile2) EXPECT_EQ(f, 0);
    EXPECT_EQ(tile3[57], 28);
    EXPECT_EQ(tile3[58], 29);
    EXPECT_EQ(tile3[59], 29);
    EXPECT_EQ(tile3[60], 0);
    // Tiles without an animation (all-zero frames) step as well, through all
    // thirty frames (column 0 is no end marker), two steps each.
    EXPECT_EQ(s->chipCursors[200].frameIndex, 64 / 2 % 30);

    // The layer shows the tile's current frame.
    s->chipSheet = 3;
    for (int q = 0; q < 4; ++q) s->chipPalette[1][q] = 1;
    s->chipLayer[0][0] = 1;
    s->chipCursors[1] = TileCursor{1, 0};
    s->DrawChipLayer();
    EXPECT_EQ(TakeCalls().front(), Quarter(0, 0, 5, 0, 3));
    // A cursor put outside the frames (it is a public field) draws nothing
    // and the next step starts the tile over.
    s->chipCursors[1] = TileCursor{40, 0};
    s->DrawChipLayer();
    EXPECT_TRUE(TakeCalls().empty());
    s->StepTileAnimations();
    EXPECT_EQ(s->chipCursors[1].frameIndex, 0);
    // A damaged duration at the top of the range holds its frame without
    // the timer overflowing.
    s->wallAnimations[7].frames[0] = AnimFrame{1, 1, INT32_MAX};
    s->wallCursors[7] = TileCursor{0, INT32_MAX - 1};
    for (int i = 0; i < 3; ++i) s->StepTileAnimations();
    EXPECT_EQ(s->wallCursors[7].frameIndex, 0);
    EXPECT_EQ(s->wallCursors[7].timer, INT32_MAX);
}

// ---- Control signs ----

namespace {

struct Drawn {
    int x, y, sx, sy, width, height, graph;
};

// The PutGraphRect calls of one recorded frame, in order.
std::vector<Drawn> DrawsOf(const std::vector<std::string> &calls)
{
    std::vector<Drawn> draws;
    for (const std::string &call : calls) {
        Drawn d{};
        int transFlag = 0, turnFlag = 0;
        if (std::sscanf(call.c_str(), "PutGraphRect %d,%d,%d,%d,%d,%d,%d,%d,%d", &d.x, &d.y, &d.sx, &d.sy, &d.width,
                        &d.height, &d.graph, &transFlag, &turnFlag) == 9)
            draws.push_back(d);
    }
    return draws;
}

// The paths the logged calls of that name opened or loaded, in order.
std::vector<std::string> LoggedPaths(const char *name)
{
    std::vector<std::string> paths;
    for (const std::string &call : QnGameTest::CallsNamed({name})) {
        const size_t start = call.find(' ') + 1;
        paths.push_back(call.substr(start, call.rfind(',') - start));
    }
    return paths;
}

// A visible sign, made with an empty log; its pictures are numbered from 1.
std::unique_ptr<ControlSign> ShownSign(int kind)
{
    QnGameTest::ResetRecordingEngine();
    QnGameTest::Engine.script.LoadImageAsGraph = [](const char *, int) {
        return static_cast<int>(LoggedPaths("LoadImageAsGraph").size());
    };
    auto sign = std::make_unique<ControlSign>(kind);
    sign->SetVisible(true);
    return sign;
}

// The x of each frame's last draw (the sign itself) over n frames.
std::vector<int> DrawnXs(ControlSign &sign, int frames)
{
    std::vector<int> xs;
    for (int i = 0; i < frames; ++i) {
        sign.UpdateAndDraw();
        const std::vector<Drawn> draws = DrawsOf(TakeCalls());
        xs.push_back(draws.empty() ? INT32_MIN : draws.back().x);
    }
    return xs;
}

} // namespace

TEST(GameControlSign, KindsLoadTheirPicturesAndStartInPlace)
{
    const struct {
        int kind;
        const char *picture;
        const char *table;   // the last list file opened
        int x, y, width, height;
    } cases[] = {
        {0, "GameData/img/system/ctrl_000.png", "GameData/data/nullanim.csv", 320, 96, 24, 32},
        {3, "GameData/img/system/ctrl_003.png", "GameData/data/nullanim.csv", 320, 96, 24, 32},
        {4, "GameData/img/system/ctrl_004.png", "GameData/data/nullanim.csv", 320, 96, 24, 32},
        {5, "GameData/img/system/ctrl05.png", "GameData/data/common/ctrl05anim.csv", 224, 112, 48, 16},
        {6, "GameData/img/system/ctrl06.png", "GameData/data/nullanim.csv", 136, 112, 48, 16},
        {7, "GameData/img/system/warning.png", "GameData/data/nullanim.csv", -160, 0, 160, 24},
        {8, "GameData/img/system/warning.png", "GameData/data/nullanim.csv", 320, 216, 160, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        auto sign = ShownSign(c.kind);
        EXPECT_EQ(LoggedPaths("LoadImageAsGraph"), std::vector<std::string>{c.picture});
        const std::vector<std::string> opened = LoggedPaths("OpenFileHandle");
        ASSERT_GE(opened.size(), 2u);
        EXPECT_EQ(opened[opened.size() - 2], c.table);
        EXPECT_FALSE(std::make_unique<ControlSign>(c.kind)->IsVisible());
        TakeCalls();
        sign->UpdateAndDraw();
        const std::vector<Drawn> draws = DrawsOf(TakeCalls());
        ASSERT_FALSE(draws.empty());
        const Drawn &d = draws.back();
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.graph, 1);
    }
    // A kind without a picture loads none and draws from graph 0.
    auto none = ShownSign(9);
    EXPECT_TRUE(LoggedPaths("LoadImageAsGraph").empty());
    TakeCalls();
}

TEST(GameControlSign, LettersFlyInStopAndLeave)
{
    // Letter 0 stops at 104 and is first drawn there on its 12th frame;
    // letter 4 at 200 on its 8th.
    auto letter0 = ShownSign(0);
    const std::vector<int> xs0 = DrawnXs(*letter0, 105);
    EXPECT_EQ(std::vector<int>(xs0.begin(), xs0.begin() + 12),
              (std::vector<int>{320, 304, 287, 269, 250, 230, 209, 187, 164, 140, 115, 104}));
    for (int i = 11; i < 100; ++i) EXPECT_EQ(xs0[i], 104) << i;
    // From timer 100 on it is drawn where the last step left it and
    // accelerates left by 1.5 per frame.
    EXPECT_EQ(std::vector<int>(xs0.begin() + 100, xs0.end()), (std::vector<int>{88, 71, 52, 32, 11}));

    auto letter4 = ShownSign(4);
    const std::vector<int> xs4 = DrawnXs(*letter4, 8);
    EXPECT_EQ(xs4[6], 209);
    EXPECT_EQ(xs4[7], 200);
    EXPECT_EQ(letter4->Timer(), 8);
}

TEST(GameControlSign, TapesWrapForTheirFirst120FramesAndReset)
{
    auto top = ShownSign(7);
    auto bottom = ShownSign(8);
    TakeCalls();
    // Each tape frame: two copies, then the tape itself, 160 and 320 pixels apart.
    top->UpdateAndDraw();
    std::vector<Drawn> draws = DrawsOf(TakeCalls());
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].x, -320);
    EXPECT_EQ(draws[1].x, -480);
    EXPECT_EQ(draws[2].x, -160);
    bottom->UpdateAndDraw();
    draws = DrawsOf(TakeCalls());
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].x, 480);
    EXPECT_EQ(draws[0].y, 216);
    EXPECT_EQ(draws[1].x, 640);
    EXPECT_EQ(draws[2].x, 320);

    const std::vector<int> topXs = DrawnXs(*top, 199);
    const std::vector<int> bottomXs = DrawnXs(*bottom, 199);
    // While wrapping the tapes come back by one copy when they pass their
    // edge (timer 97 for both); index i is timer i + 1.
    for (int i = 0; i < 119; ++i) {
        EXPECT_LE(topXs[i], 320) << i;
        EXPECT_GE(bottomXs[i], -160) << i;
    }
    EXPECT_EQ(topXs[95], 320);
    EXPECT_EQ(topXs[96], 165);
    EXPECT_EQ(bottomXs[96], -5);
    // Past timer 120 they run off at 5 pixels a frame without coming back.
    EXPECT_EQ(topXs[127], 320);
    EXPECT_EQ(topXs[128], 325);
    EXPECT_EQ(topXs[198], 675);
    EXPECT_EQ(bottomXs[198], -515);

    // Reset puts the tapes back; without it they would continue.
    top->Reset();
    bottom->Reset();
    EXPECT_EQ(top->Timer(), 0);
    EXPECT_EQ(DrawnXs(*top, 1)[0], -160);
    EXPECT_EQ(DrawnXs(*bottom, 1)[0], 320);
    auto letter = ShownSign(2);
    DrawnXs(*letter, 3);
    letter->Reset();
    EXPECT_EQ(letter->Timer(), 0);
    EXPECT_EQ(DrawnXs(*letter, 1)[0], 269);   // letters are not moved back
}

TEST(GameControlSign, ScreenEffectsOfPauseAndWarning)
{
    // The top tape's red pulse: a = trunc(120 - sin(timer x pi / 20) x 120).
    auto top = ShownSign(7);
    TakeCalls();
    std::map<int, std::string> fades;
    for (int timer = 0; timer <= 40; ++timer) {
        top->UpdateAndDraw();
        const std::vector<std::string> calls = TakeCalls();
        ASSERT_FALSE(calls.empty());
        fades[timer] = calls.front();
    }
    EXPECT_EQ(fades[0], "FadeScreen 255,0,0,120");
    EXPECT_EQ(fades[10], "FadeScreen 255,0,0,0");
    EXPECT_EQ(fades[20], "FadeScreen 255,0,0,119");
    EXPECT_EQ(fades[30], "FadeScreen 255,0,0,239");
    EXPECT_EQ(fades[40], "FadeScreen 255,0,0,120");   // sin(6.283184) is just below 0

    // The pause sign darkens the screen, then draws itself in place.
    auto pause = ShownSign(6);
    TakeCalls();
    pause->UpdateAndDraw();
    const std::vector<std::string> calls = TakeCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "FadeScreen 0,0,0,125");
    EXPECT_EQ(calls[1], "PutGraphRect 136,112,0,0,48,16,1,1,0");

    // The banner's sign plays its own table: cell 0 for 7 frames, then cell 1.
    auto banner = ShownSign(5);
    TakeCalls();
    std::vector<int> cells;
    for (int i = 0; i < 9; ++i) {
        banner->UpdateAndDraw();
        cells.push_back(DrawsOf(TakeCalls()).back().sx / 48);
    }
    EXPECT_EQ(cells, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(GameControlSign, AHiddenSignNeitherMovesNorCounts)
{
    auto sign = ShownSign(7);
    TakeCalls();
    DrawnXs(*sign, 3);
    sign->SetVisible(false);
    for (int i = 0; i < 10; ++i) sign->UpdateAndDraw();
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(sign->Timer(), 3);
    EXPECT_EQ(sign->X(), -145.0f);
    sign->SetVisible(true);
    EXPECT_EQ(DrawnXs(*sign, 1)[0], -145);
}
