// The anti-aliased shapes and their two drawing cores. With the recording
// back end standing in for Direct3D 9 (pixel-centre flag 0) or 11 (flag 1)
// and the pattern graphs marked as having device textures, the corner lists
// that reach the back end are read while the dispatcher runs: layouts,
// counts, clamps, the colour as bright colour, the blend substitutions and
// the state put back afterwards. With the software renderer (no device
// texture) the shapes must leave the screen alone, except small triangles,
// which draw the plain triangle; an active mask brackets the cores with the
// box of the first primitive.

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "QnGraphicsRecordingBackEnd.h"
#include "Base/QnLibraryFlags.h"
#include "Filter/QnMask.h"
#include "Filter/QnMaskTestSupport.h"
#include "Image/QnMemImg.h"
#include "QnSoftwareScreen.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// The software screen started in SetUp has this size, and Screen() reads back exactly SCREEN_W by
// SCREEN_H pixels, so both calls stay in step through these two constants.
constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 240;

// One textured primitive list as the back end received it, with the draw
// state in force at that moment.
struct DrawnList {
    // One of the two list operation names the capture is installed for. It decides whether each
    // primitive has four corners or three.
    std::string op;
    int graph;
    int transFlag;
    // Copied out of the caller's array while the draw runs, so later edits to that array do not
    // change what was recorded.
    std::vector<TEXCORNER> corners;
    // Read from GraphicsState during the draw. This is the only way to see the substitutions a
    // shape makes just for the draw and undoes afterwards.
    int blendMode, blendParam, filter;
    uint32_t bright;
};

// A function-local static, so the capture lambdas, which capture nothing of the fixture, and the
// tests share one list. It outlives each test, which is why SetUp and RecordedDevice both clear
// it.
std::vector<DrawnList> &Drawn()
{
    static std::vector<DrawnList> drawn;
    return drawn;
}

struct SmoothShapeTest : testing::Test {
    void SetUp() override
    {
        // The depth of 16 matches the uint16_t pixels that Screen() reads back.
        ASSERT_TRUE(QnTest::StartSoftwareScreen(SCREEN_W, SCREEN_H, 16));
        // The shapes draw to the back screen, and that is the screen Screen() reads.
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        Drawn().clear();
    }
    void TearDown() override
    {
        // A test that turns the mask on may stop at a failed ASSERT before turning it off.
        // Clearing it here keeps the next test from starting with a mask.
        MaskScreenState.maskActive = 0;
        QnTest::EndSoftwareScreen();
    }

    // Returns a full copy, so a snapshot taken before a draw can be compared with one taken after
    // it using ==.
    static std::vector<uint16_t> Screen() { return QnTest::ReadScreenPixels16(SCREEN_W, SCREEN_H); }
};

// The recording back end of one kind as the drawing device, the patterns
// marked as textured, and the lists captured as they arrive.
class RecordedDevice {
public:
    // The kind picks which recording back end ScopedRecordingBackEnds installs, 1 or 2. The same
    // kind also selects the pixel-centre offset further down.
    explicit RecordedDevice(int kind) : backEnds_(kind == 1, kind == 2), kind_(kind)
    {
        // The patterns are made by the software renderer, then marked.
        for (int premultiplied : {0, 1})
            for (auto pattern : {GetSquarePatternGraph8, GetLinePatternGraph8, GetOutlinePatternGraph16,
                                 GetRingPatternGraph16})
                LookupGraph(pattern(premultiplied), 0)->image->request.software = 0;
        // Routes the graphics calls to the back end of this kind. hardware = 1 makes the shapes
        // take the device path instead of the software one.
        GraphicsPlatformState.backEnd = kind;
        GraphicsState.hardware = 1;
        // With subtraction available, BLEND_SUB goes straight through.
        // CoresCheckTheirGraphAndBracketTheFirstPrimitive clears this flag to see the emulated
        // path.
        GraphicsState.canSubtractBlend = 1;
        GraphicsState.pixelCenterOffset = kind == 2 ? 1 : 0;
        // Installs, for each list operation on this kind, an effect that runs when the back end
        // receives the operation. The lambda captures op, a string literal.
        for (const char *op : {"DrawGraphQuadList", "DrawGraphTriangleList"}) {
            QnTest::RecordingState().effects[{kind, op}] = [op] {
                // calls.back() is the call being handled, so the effect relies on the call being
                // recorded before the effect runs.
                const QnTest::HwCall &call = QnTest::RecordingState().calls.back();
                // The first argument carries the list pointer as an integer, so it is turned back
                // into a pointer through uintptr_t.
                const auto *list = reinterpret_cast<const TEXPRIMLIST *>(static_cast<uintptr_t>(call.args[0]));
                // count counts primitives, not corners. For example, 9 quadrangles give 9 × 4 = 36
                // corners.
                const int per = std::string(op) == "DrawGraphQuadList" ? 4 : 3;
                const GraphicsStateRecord &g = GraphicsState;
                Drawn().push_back({op, list->graph, list->transFlag,
                                   std::vector<TEXCORNER>(list->corners, list->corners + list->count * per),
                                   g.blendMode, g.blendParam, g.textureFilterMode, g.brightColor});
            };
        }
        // Setting up the patterns and state may have recorded calls. Dropping them leaves tests
        // counting only what their own draws send.
        QnTest::RecordingState().calls.clear();
        Drawn().clear();
    }
    // Marks the patterns as software again and turns off hardware and the pixel-centre offset. A
    // later software test in the same process then sees the software path.
    ~RecordedDevice()
    {
        for (int premultiplied : {0, 1})
            for (auto pattern : {GetSquarePatternGraph8, GetLinePatternGraph8, GetOutlinePatternGraph16,
                                 GetRingPatternGraph16})
                LookupGraph(pattern(premultiplied), 0)->image->request.software = 1;
        GraphicsState.hardware = 0;
        GraphicsState.pixelCenterOffset = 0;
    }
    // A copy would run the restoring destructor a second time.
    RecordedDevice(const RecordedDevice &) = delete;
    RecordedDevice &operator=(const RecordedDevice &) = delete;

    // The operations that reached the device, by name.
    static std::vector<std::string> Ops()
    {
        // Keeps the order of arrival. An empty result means nothing at all reached the device,
        // including no state changes.
        std::vector<std::string> ops;
        for (const QnTest::HwCall &call : QnTest::RecordingState().calls) ops.push_back(call.op);
        return ops;
    }
    static int Count(const std::string &op)
    {
        int n = 0;
        for (const QnTest::HwCall &call : QnTest::RecordingState().calls) n += call.op == op ? 1 : 0;
        return n;
    }
    int kind() const { return kind_; }

private:
    // Members are destroyed after the destructor body runs, so the patterns are restored while the
    // recording back ends are still installed.
    QnTest::ScopedRecordingBackEnds backEnds_;
    int kind_;
};

// The draw state a caller may have set, read back field by field.
struct DrawStateSnapshot {
    int blendMode, blendParam, filter;
    uint32_t bright;
    // The four fields that the shapes change for the duration of a draw. Comparing a Take() from
    // before a draw with one from after shows that everything was put back.
    static DrawStateSnapshot Take()
    {
        const GraphicsStateRecord &g = GraphicsState;
        return {g.blendMode, g.blendParam, g.textureFilterMode, g.brightColor};
    }
    // All four fields must match. There is no operator!=, so the tests write EXPECT_TRUE(a == b).
    bool operator==(const DrawStateSnapshot &o) const
    {
        return blendMode == o.blendMode && blendParam == o.blendParam && filter == o.filter && bright == o.bright;
    }
};

// EXPECT_FLOAT_EQ allows a few units in the last place. The exact layout values, such as 10.5 or
// 0.375, must therefore come out essentially exactly. `what` labels the failing corner.
void ExpectCorner(const TEXCORNER &c, float x, float y, float u, float v, const std::string &what)
{
    EXPECT_FLOAT_EQ(c.x, x) << what;
    EXPECT_FLOAT_EQ(c.y, y) << what;
    EXPECT_FLOAT_EQ(c.u, u) << what;
    EXPECT_FLOAT_EQ(c.v, v) << what;
}

} // namespace

// ---- Layouts on a device ---------------------------------------------------------------------------

TEST_F(SmoothShapeTest, FilledRectangleIsNineCellsOnTheEdgeLines)
{
    {
        // Kind 1 has pixel-centre offset 0. Here the whole layout sits 0.5 lower in x and y than
        // on kind 2.
        RecordedDevice device(1);
        EXPECT_EQ(FillSmoothRectangle(10, 10, 20, 20, 0xFFFFFF), 0);
        ASSERT_EQ(Drawn().size(), 1u);
        const DrawnList &list = Drawn()[0];
        EXPECT_EQ(list.op, "DrawGraphQuadList");
        EXPECT_EQ(list.graph, GetSquarePatternGraph8(0));
        EXPECT_EQ(list.transFlag, 1);
        // Nine cells, each of 4 corners, make 36 corners: a 3 × 3 grid of a corner, an edge and a
        // corner cell in each row, with the middle cell covering the inside.
        ASSERT_EQ(list.corners.size(), 36u);
        // Each quadrangle lists right top, left top, right bottom, left bottom. The edge line x =
        // 10 gives a cell running from 10 − 2 − 0.5 = 7.5 to 10 + 1 − 0.5 = 10.5, with u going
        // from 0 outside to 0.375 at the inner side.
        ExpectCorner(list.corners[0], 10.5f, 7.5f, 0.375f, 0.0f, "first quad, right top");
        ExpectCorner(list.corners[1], 7.5f, 7.5f, 0.0f, 0.0f, "first quad, left top");
        ExpectCorner(list.corners[2], 10.5f, 10.5f, 0.375f, 0.375f, "first quad, right bottom");
        ExpectCorner(list.corners[3], 7.5f, 10.5f, 0.0f, 0.375f, "first quad, left bottom");
        // Index 34 is the third corner, right bottom, of the ninth quadrangle. It lies at 20 + 2 −
        // 0.5 = 21.5 with texel (1, 1).
        ExpectCorner(list.corners[34], 21.5f, 21.5f, 1.0f, 1.0f, "last quad, right bottom");
        // Drawn with bilinear filtering, the caller's point filtering back after.
        EXPECT_EQ(list.filter, 1);
        EXPECT_EQ(GraphicsState.textureFilterMode, 0);
    }
    {
        // Kind 2 has offset 1, so no 0.5 is taken off.
        RecordedDevice device(2);
        // A filled DrawSmoothRectangle gives the same nine-cell layout as FillSmoothRectangle.
        EXPECT_EQ(DrawSmoothRectangle(10, 10, 20, 20, 0xFFFFFF, 1, 1.0f), 0);
        ASSERT_EQ(Drawn().size(), 1u);
        // Collects the distinct x and y values of all corners. The edges 10 and 20 give cell
        // bounds 2 pixels out and 1 pixel in: 8 and 11, then 19 and 22.
        std::vector<float> xs, ys;
        for (const TEXCORNER &c : Drawn()[0].corners) {
            if (std::find(xs.begin(), xs.end(), c.x) == xs.end()) xs.push_back(c.x);
            if (std::find(ys.begin(), ys.end(), c.y) == ys.end()) ys.push_back(c.y);
        }
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        EXPECT_EQ(xs, (std::vector<float>{8, 11, 19, 22}));
        EXPECT_EQ(ys, (std::vector<float>{8, 11, 19, 22}));
    }
}

TEST_F(SmoothShapeTest, PrimitiveCountsAndPatterns)
{
    // count is in primitives of op. pattern is called with 0 to get the non-premultiplied graph
    // that each case expects.
    struct Case {
        const char *name;
        std::function<int()> draw;
        const char *op;   // nullptr: nothing reaches the device
        int count;
        int (*pattern)(int);
    };
    const uint32_t c = 0x336699;
    // The counts follow from the segments. Filled circles use 3 triangles per segment (10 → 30),
    // with 300 clamped to 256 (→ 768). Thin circle outlines use one quad per segment. Rounded
    // fills use 12 triangles per segment plus 6, so 2 segments give 30.
    const Case cases[] = {
        {"thin rectangle outline", [&] { return DrawSmoothRectangle(10, 10, 50, 40, c, 0, 1.0f); },
         "DrawGraphQuadList", 8, GetOutlinePatternGraph16},
        {"thick rectangle outline", [&] { return DrawSmoothRectangle(10, 10, 50, 40, c, 0, 6.0f); },
         "DrawGraphQuadList", 20, GetRingPatternGraph16},
        {"thin line", [&] { return DrawSmoothLine(10, 10, 50, 40, c, 1.0f); }, "DrawGraphQuadList", 3,
         GetLinePatternGraph8},
        {"thick line", [&] { return DrawSmoothLine(10, 10, 50, 40, c, 4.0f); }, "DrawGraphQuadList", 9,
         GetSquarePatternGraph8},
        {"filled circle", [&] { return DrawSmoothCircle(50, 50, 20, 10, c, 1, 1.0f); }, "DrawGraphTriangleList", 30,
         GetSquarePatternGraph8},
        {"300 segments are 256", [&] { return DrawSmoothCircle(50, 50, 20, 300, c, 1, 1.0f); },
         "DrawGraphTriangleList", 768, GetSquarePatternGraph8},
        {"no segments", [&] { return DrawSmoothCircle(50, 50, 20, 0, c, 1, 1.0f); }, nullptr, 0, nullptr},
        {"negative segments", [&] { return DrawSmoothCircle(50, 50, 20, -5, c, 0, 1.0f); }, nullptr, 0, nullptr},
        {"thin circle outline", [&] { return DrawSmoothCircle(50, 50, 20, 12, c, 0, 1.0f); }, "DrawGraphQuadList",
         12, GetLinePatternGraph8},
        {"thick circle outline", [&] { return DrawSmoothCircle(50, 50, 20, 300, c, 0, 3.0f); },
         "DrawGraphQuadList", 768, GetSquarePatternGraph8},
        {"filled ellipse", [&] { return DrawSmoothEllipse(50, 50, 20, 8, 16, c, 1, 1.0f); },
         "DrawGraphTriangleList", 48, GetSquarePatternGraph8},
        {"thick ellipse outline", [&] { return DrawSmoothEllipse(50, 50, 20, 8, 16, c, 0, 2.0f); },
         "DrawGraphQuadList", 48, GetSquarePatternGraph8},
        {"filled triangle", [&] { return DrawSmoothTriangle(10, 10, 200, 20, 60, 180, c, 1, 1.0f); },
         "DrawGraphTriangleList", 13, GetSquarePatternGraph8},
        {"thin triangle outline", [&] { return DrawSmoothTriangle(10, 10, 200, 20, 60, 180, c, 0, 1.0f); },
         "DrawGraphQuadList", 6, GetOutlinePatternGraph16},
        {"thick triangle outline", [&] { return DrawSmoothTriangle(10, 10, 200, 20, 60, 180, c, 0, 5.0f); },
         "DrawGraphQuadList", 36, GetRingPatternGraph16},
        {"filled quadrangle", [&] { return DrawSmoothQuad(10, 10, 100, 20, 90, 90, 5, 80, c, 1, 1.0f); },
         "DrawGraphQuadList", 9, GetSquarePatternGraph8},
        {"thin quadrangle outline", [&] { return DrawSmoothQuad(10, 10, 100, 20, 90, 90, 5, 80, c, 0, 1.0f); },
         "DrawGraphQuadList", 8, GetOutlinePatternGraph16},
        {"thick quadrangle outline", [&] { return DrawSmoothQuad(10, 10, 100, 20, 90, 90, 5, 80, c, 0, 3.0f); },
         "DrawGraphQuadList", 48, GetRingPatternGraph16},
        {"rounded, 1 segment is 2", [&] { return DrawSmoothRoundedRectangle(10, 10, 90, 60, 8, 6, 1, c, 1, 1); },
         "DrawGraphTriangleList", 30, GetSquarePatternGraph8},
        {"rounded, 100 segments are 64",
         [&] { return DrawSmoothRoundedRectangle(10, 10, 90, 60, 8, 6, 100, c, 1, 1); }, "DrawGraphTriangleList",
         12 * 64 + 6, GetSquarePatternGraph8},
        {"thin rounded outline", [&] { return DrawSmoothRoundedRectangle(10, 10, 90, 60, 8, 6, 5, c, 0, 1); },
         "DrawGraphQuadList", 20, GetLinePatternGraph8},
        {"thick rounded outline", [&] { return DrawSmoothRoundedRectangle(90, 60, 10, 10, 8, 6, 5, c, 0, 3); },
         "DrawGraphQuadList", 60, GetSquarePatternGraph8},
    };
    // One device serves all cases of a kind. Drawn and calls are cleared per case, so each case
    // sees only its own list.
    for (int kind : {1, 2}) {
        RecordedDevice device(kind);
        for (const Case &k : cases) {
            Drawn().clear();
            QnTest::RecordingState().calls.clear();
            const DrawStateSnapshot before = DrawStateSnapshot::Take();
            EXPECT_EQ(k.draw(), 0) << k.name;
            // Whatever a shape changed for its draw, the snapshot afterwards must equal the one
            // from before.
            EXPECT_TRUE(DrawStateSnapshot::Take() == before) << k.name;
            // Zero or negative segment counts return 0 with no list sent.
            if (k.op == nullptr) {
                EXPECT_TRUE(Drawn().empty()) << k.name;
                continue;
            }
            ASSERT_EQ(Drawn().size(), 1u) << k.name;
            const DrawnList &list = Drawn()[0];
            EXPECT_EQ(list.op, k.op) << k.name;
            // Checks the corner count against the primitive count, using 4 corners for quadrangle
            // lists and 3 for triangle lists.
            EXPECT_EQ(static_cast<int>(list.corners.size()), k.count * (list.op == "DrawGraphQuadList" ? 4 : 3))
                << k.name;
            EXPECT_EQ(list.graph, k.pattern(0)) << k.name;
            // Every corner must be finite and have texels within [0, 1]. This also holds for the
            // clamped segment counts.
            for (const TEXCORNER &corner : list.corners) {
                ASSERT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y)) << k.name;
                ASSERT_TRUE(corner.u >= 0.0f && corner.u <= 1.0f && corner.v >= 0.0f && corner.v <= 1.0f) << k.name;
            }
        }
    }
}

TEST_F(SmoothShapeTest, CentreShiftAndRoundedRadiusOfZero)
{
    // Circle centres address pixel centres: shifted on Direct3D 11 only. The
    // third corner of the first segment's fan is the centre.
    for (int kind : {1, 2}) {
        // Each kind gets its own device, destroyed at the end of the iteration before the next one
        // is made.
        RecordedDevice device(kind);
        FillSmoothCircle(40, 30, 10, 8, 0xFFFFFF);
        ASSERT_EQ(Drawn().size(), 1u);
        // Unlike the rectangle, kind 1 leaves the centre as given and only kind 2 adds 0.5.
        const float shift = kind == 2 ? 0.5f : 0.0f;
        // Filled circles send three triangles per segment, so index 8 is the last corner of the
        // first segment's third triangle. Its texel is the inner (0.375, 0.375).
        ExpectCorner(Drawn()[0].corners[8], 40 + shift, 30 + shift, 0.375f, 0.375f, "centre");
        // The first outer point lies at angle 0, R + 2 = r + 2.5 out.
        ExpectCorner(Drawn()[0].corners[1], 40 + shift + 12.5f, 30 + shift, 0.375f, 0.0f, "outer point");
    }
    // A radius of 0 or less is 1: the top left corner's centre (the middle's
    // last triangle, second corner) lies 1.5 in from the shifted edge.
    RecordedDevice device(1);
    // Both radii, 0 and −3, become 1, and 4 segments are asked for. On kind 1 the edges 10 and 20
    // become 9.5 and 19.5.
    DrawSmoothRoundedRectangle(10, 20, 90, 60, 0, -3, 4, 0xFFFFFF, 1, 1.0f);
    ASSERT_EQ(Drawn().size(), 1u);
    const std::vector<TEXCORNER> &corners = Drawn()[0].corners;
    // Worked: 9.5 + 1.5 = 11 and 19.5 + 1.5 = 21.
    ExpectCorner(corners[corners.size() - 2], 9.5f + 1.5f, 19.5f + 1.5f, 0.375f, 0.375f, "top left centre");
}

TEST_F(SmoothShapeTest, PolygonsRunClockwiseAndMeetAtTheirCorners)
{
    RecordedDevice device(2);
    // Given anticlockwise, the triangle is turned round: its inner triangle
    // (the last) lies one pixel inside each edge, 2 pixels out the corner
    // cells begin.
    FillSmoothTriangle(0, 0, 0, 100, 100, 0, 0xFFFFFF);
    ASSERT_EQ(Drawn().size(), 1u);
    const std::vector<TEXCORNER> &t = Drawn()[0].corners;
    // 13 triangles of 3 corners: 12 around the edges and corners, then the inner one starting at
    // index 36 = 12 × 3.
    ASSERT_EQ(t.size(), 39u);
    const TEXCORNER *inner = &t[36];
    float minX = 1e9f, minY = 1e9f;
    for (int i = 0; i < 3; ++i) {
        minX = std::min(minX, inner[i].x);
        minY = std::min(minY, inner[i].y);
        EXPECT_FLOAT_EQ(inner[i].u, 0.375f);
    }
    // The edges x = 0 and y = 0 give the inner triangle a minimum of 1, one pixel inside. Kind 2
    // adds no half-pixel shift to these.
    EXPECT_FLOAT_EQ(minX, 1.0f);
    EXPECT_FLOAT_EQ(minY, 1.0f);
    // The corner cell at (0, 0) reaches 2 pixels out: O at (-2, -2), (0, 0) texels.
    bool outerCorner = false;
    // An exact float comparison is enough here because the expected values are whole numbers.
    for (const TEXCORNER &c : t)
        if (c.x == -2.0f && c.y == -2.0f && c.u == 0.0f && c.v == 0.0f) outerCorner = true;
    EXPECT_TRUE(outerCorner);

    // Degenerate polygons draw nothing and still put everything back.
    SelectBlendMode(BLEND_INVSRC, 90);
    const DrawStateSnapshot before = DrawStateSnapshot::Take();
    // The first quadrangle repeats the corner (10, 10). The second has three corners on y = 10, so
    // its corner at (50, 10) is straight.
    for (const auto &draw : std::vector<std::function<int()>>{
             [] { return FillSmoothQuad(10, 10, 10, 10, 90, 90, 5, 80, 0xFFFFFF); },
             [] { return OutlineSmoothQuad(10, 10, 50, 10, 90, 10, 5, 80, 0xFFFFFF, 3.0f); },   // straight corner
         }) {
        Drawn().clear();
        QnTest::RecordingState().calls.clear();
        EXPECT_EQ(draw(), 0);
        EXPECT_TRUE(Drawn().empty());
        // One ApplyBlendMode sets the substitute and one puts the caller's mode back. The draw
        // between them is skipped.
        EXPECT_EQ(RecordedDevice::Count("ApplyBlendMode"), 2) << "substituted and put back";
        EXPECT_TRUE(DrawStateSnapshot::Take() == before);
    }
}

// ---- The colour and the blend mode --------------------------------------------------------------

TEST_F(SmoothShapeTest, ColourBecomesBrightAndBlendModesAreSubstituted)
{
    // mode and param are what the caller selects. drawnMode, drawnParam and bright are read during
    // the draw. premultiplied picks which square pattern graph must be used.
    struct Case {
        int mode, param;
        int drawnMode, drawnParam;
        uint32_t bright;      // what the draw sees
        bool premultiplied;
    };
    // 0xDFBF9F is 0xFFFFFF − 0x204060, the colour inverted. The modes with a premultiplied pattern
    // are given as raw numbers and are compared as such.
    const Case cases[] = {
        {BLEND_ALPHA, 200, BLEND_ALPHA, 200, 0x204060, false},
        {BLEND_INVSRC, 77, BLEND_ALPHA, 77, 0xDFBF9F, false},
        {BLEND_MUL, 30, BLEND_MULA, 255, 0x204060, false},
        {20, 40, 17, 40, 0xDFBF9F, true},
        {18, 50, 18, 50, 0x204060, true},
        {BLEND_SUB, 60, BLEND_SUB, 60, 0x204060, false},
    };
    RecordedDevice device(1);
    for (const Case &k : cases) {
        SelectBlendMode(k.mode, k.param);
        // A filter mode other than 0 and 1. The draw must still use 1, and 2 must come back
        // afterwards.
        SetTextureFilterMode(2);
        Drawn().clear();
        QnTest::RecordingState().calls.clear();
        EXPECT_EQ(FillSmoothRectangle(10, 10, 30, 30, 0x204060), 0);
        ASSERT_EQ(Drawn().size(), 1u) << k.mode;
        const DrawnList &list = Drawn()[0];
        EXPECT_EQ(list.blendMode, k.drawnMode) << k.mode;
        EXPECT_EQ(list.blendParam, k.drawnParam) << k.mode;
        EXPECT_EQ(list.bright, k.bright) << k.mode;
        EXPECT_EQ(list.graph, GetSquarePatternGraph8(k.premultiplied ? 1 : 0)) << k.mode;
        EXPECT_EQ(list.filter, 1);
        // Afterwards the caller's state, and the device told so.
        int mode = -1, param = -1;
        GetBlendModeAndParam(&mode, &param);
        EXPECT_EQ(mode, k.mode);
        EXPECT_EQ(param, k.param);
        EXPECT_EQ(GraphicsState.textureFilterMode, 2);
        // The colour is sent as the bright colour during the draw, then the bright colour goes
        // back to white.
        EXPECT_EQ(GraphicsState.brightColor, 0xFFFFFFu);
        // The last recorded ApplyBlendMode and RefreshDrawColor are the restoring ones, so their
        // arguments must be the caller's values.
        const QnTest::HwCall *lastBlend = nullptr, *lastBright = nullptr;
        for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
            if (call.op == "ApplyBlendMode") lastBlend = &call;
            if (call.op == "RefreshDrawColor") lastBright = &call;
        }
        // Only cases whose mode or parameter was substituted need a restoring blend call.
        if (k.drawnMode != k.mode || k.drawnParam != k.param) {
            ASSERT_NE(lastBlend, nullptr);
            EXPECT_EQ(lastBlend->args, QnTest::HwPack(k.mode, k.param));
        }
        ASSERT_NE(lastBright, nullptr);
        EXPECT_EQ(lastBright->args, QnTest::HwPack(0xFFFFFFu));
    }

    // A bright colour other than white scales the colour; an unchanged
    // bright colour is not sent at all.
    SelectBlendMode(BLEND_ALPHA, 255);
    // Worked: 0xFF × 128 / 255 = 0x80, 0x80 × 128 / 255 = 0x40, and 0 stays 0, giving 0x804000.
    SetBrightColor(128, 128, 128);
    Drawn().clear();
    FillSmoothRectangle(10, 10, 30, 30, 0xFF8000);
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].bright, 0x804000u);
    // With a white bright colour and a white draw colour, the draw bright colour equals the
    // current one, so RefreshDrawColor is never sent.
    SetBrightColor(255, 255, 255);
    QnTest::RecordingState().calls.clear();
    FillSmoothRectangle(10, 10, 30, 30, 0xFFFFFF);
    EXPECT_EQ(RecordedDevice::Count("RefreshDrawColor"), 0);
}

TEST_F(SmoothShapeTest, RejectedInputChangesNothing)
{
    RecordedDevice device(1);
    // A substituted mode and a non-white bright colour, so that any change a rejected call made
    // would show in the snapshot.
    SelectBlendMode(BLEND_INVSRC, 33);
    SetBrightColor(10, 20, 30);
    const DrawStateSnapshot before = DrawStateSnapshot::Take();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::function<int()>> draws = {
        [] { return FillSmoothRectangle(10, 10, 10, 20, 0xFFFFFF); },
        [] { return FillSmoothRectangle(10, 20, 30, 20, 0xFFFFFF); },
        [] { return OutlineSmoothRectangle(30, 10, 10, 20, 0xFFFFFF, 1.0f); },
        [] { return DrawSmoothLine(10, 10, 11.9f, 10, 0xFFFFFF, 1.0f); },
        [] { return DrawSmoothLine(10, 10, 10, 10, 0xFFFFFF, 4.0f); },
        [=] { return FillSmoothRectangle(nan, 10, 20, 20, 0xFFFFFF); },
        [=] { return DrawSmoothLine(0, 0, inf, 10, 0xFFFFFF, 1.0f); },
        [=] { return DrawSmoothCircle(50, 50, nan, 16, 0xFFFFFF, 1, 1.0f); },
        [=] { return DrawSmoothEllipse(50, 50, 10, 10, 16, 0xFFFFFF, 0, inf); },
        [=] { return DrawSmoothTriangle(0, 0, nan, 10, 10, 10, 0xFFFFFF, 1, 1.0f); },
        [=] { return DrawSmoothQuad(0, 0, 10, 0, 10, -inf, 0, 10, 0xFFFFFF, 0, 1.0f); },
        [=] { return DrawSmoothRoundedRectangle(0, 0, 50, 50, inf, 4, 8, 0xFFFFFF, 1, 1.0f); },
    };
    // Each rejected call returns 0 and sends no operation at all, not even the blend substitution.
    // The input is therefore checked before any state is changed.
    for (size_t i = 0; i < draws.size(); ++i) {
        QnTest::RecordingState().calls.clear();
        EXPECT_EQ(draws[i](), 0) << i;
        EXPECT_EQ(RecordedDevice::Ops(), std::vector<std::string>{}) << i;
        EXPECT_TRUE(DrawStateSnapshot::Take() == before) << i;
    }
    // Huge radii and thicknesses are drawn as laid out, within the arrays.
    QnTest::RecordingState().calls.clear();
    // The segment counts, 1 << 30 and INT32_MAX, lie far above the limits seen in
    // PrimitiveCountsAndPatterns. The calls must still return 0 and leave the snapshot as it was.
    EXPECT_EQ(DrawSmoothRoundedRectangle(0, 0, 1e30f, 1e30f, 1e29f, 1e29f, 1 << 30, 0xFFFFFF, 0, 1e20f), 0);
    EXPECT_EQ(DrawSmoothCircle(0, 0, 3e38f, INT32_MAX, 0xFFFFFF, 0, 3.0f), 0);
    EXPECT_TRUE(DrawStateSnapshot::Take() == before);
}

// ---- The drawing cores --------------------------------------------------------------------------------

TEST_F(SmoothShapeTest, CoresCheckTheirGraphAndBracketTheFirstPrimitive)
{
    // The first quadrangle has fractional corners, to show truncation in the mask box. The second
    // lies far away and must not widen that box.
    TEXCORNER corners[8] = {{10.5f, 7.5f, 0, 0}, {7.9f, 7.5f, 0, 0}, {10.5f, 12.2f, 0, 0}, {7.5f, 10.5f, 0, 0},
                            {100, 100, 0, 0},    {200, 200, 0, 0},   {300, 200, 0, 0},    {100, 200, 0, 0}};
    // Two quadrangles from the eight corners, on the unpremultiplied square pattern, with
    // transFlag 1.
    TEXPRIMLIST list = {2, corners, GetSquarePatternGraph8(0), 1};
    RecordedDevice device(1);
    // Sets the recording back end's return value for quadrangle lists. The core hands that value
    // back unchanged.
    QnTest::RecordingState().answers[{1, "DrawGraphQuadList"}] = 5;
    EXPECT_EQ(DrawTexturedQuadF(&list), 5) << "the back end's result";
    // Over the same corners, the triangle core returns the back end's default result for triangle
    // lists.
    EXPECT_EQ(DrawTexturedTrianglesF(&list), QnTest::HwDefaultResult<int>(1, "DrawGraphTriangleList"));

    // A negative graph handle and one that names no graph are both refused with −1.
    TEXPRIMLIST bad = list;
    bad.graph = -1;
    EXPECT_EQ(DrawTexturedQuadF(&bad), -1);
    bad.graph = list.graph + 1000;
    EXPECT_EQ(DrawTexturedTrianglesF(&bad), -1);
    // A list with no primitives returns 0 without calling the back end.
    TEXPRIMLIST empty = list;
    empty.count = 0;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawTexturedQuadF(&empty), 0);
    EXPECT_EQ(RecordedDevice::Count("DrawGraphQuadList"), 0);

    // The mask bracket: the truncated box of the first quadrangle only.
    const auto maskCalls = [] {
        std::string seen;
        for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
            if (call.op != "MaskBeginDraw" && call.op != "MaskEndDraw") continue;
            const RECT &r = call.rects.at(0);
            seen += std::string(call.op == "MaskBeginDraw" ? "before " : "after ") + std::to_string(r.left) + "," +
                    std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + ";";
        }
        return seen;
    };
    MaskScreenState.maskActive = 1;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawTexturedQuadF(&list), 5);
    // Worked: x runs 7.5..10.5 and y runs 7.5..12.2, which truncate to 7, 7, 10, 12. The second
    // quadrangle at 100..300 is left out.
    EXPECT_EQ(maskCalls(), "before 7,7,10,12;after 7,7,10,12;");
    // Off the target's edge: the mask steps clamp it on their side.
    corners[0].x = -30.0f;
    QnTest::RecordingState().calls.clear();
    DrawTexturedTrianglesF(&list);
    EXPECT_EQ(maskCalls(), "before 0,7,10,12;after 0,7,10,12;");
    MaskScreenState.maskActive = 0;

    // Subtraction where the device cannot: the draw between the inversions.
    SelectBlendMode(BLEND_SUB, 100);
    GraphicsState.canSubtractBlend = 0;
    QnTest::RecordingState().calls.clear();
    DrawTexturedQuadF(&list);
    std::vector<std::string> blends;
    for (const QnTest::HwCall &call : QnTest::RecordingState().calls)
        if (call.op == "ApplyBlendMode" || call.op == "DrawGraphQuadList") blends.push_back(call.op);
    EXPECT_EQ(blends, (std::vector<std::string>{"ApplyBlendMode", "ApplyBlendMode", "DrawGraphQuadList",
                                                "ApplyBlendMode", "ApplyBlendMode"}));
    // Restores the device's subtraction so the remaining steps see the default.
    GraphicsState.canSubtractBlend = 1;

    // An empty draw area draws nothing; before start-up the cores refuse.
    GraphicsState.drawAreaEmpty = 1;
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(DrawTexturedQuadF(&list), 0);
    EXPECT_EQ(RecordedDevice::Count("DrawGraphQuadList"), 0);
    GraphicsState.drawAreaEmpty = 0;
    // Not initialised means −1. The flag is set back so teardown runs as normal.
    LibraryFlags.initialised = 0;
    EXPECT_EQ(DrawTexturedQuadF(&list), -1);
    LibraryFlags.initialised = 1;
}

// ---- The software renderer ------------------------------------------------------------------------

TEST_F(SmoothShapeTest, SoftwareDrawsNothingButSmallTriangles)
{
    // Without a device the patterns have no device texture, so these draws go through the software
    // renderer.
    const uint32_t white = PackScreenColor(255, 255, 255);
    SetScreenClearColor(0, 0, 0);
    ClearTargetScreen(nullptr);
    const std::vector<uint16_t> blank = Screen();
    // A substituted mode again, so the snapshot also shows that the software path puts state back.
    SelectBlendMode(BLEND_INVSRC, 40);
    const DrawStateSnapshot before = DrawStateSnapshot::Take();
    // The last triangle's cross product is 200. Half its square is 20,000, which is not below
    // 7,500, so it does not fall back.
    const std::vector<std::function<int()>> draws = {
        [&] { return DrawSmoothRectangle(10, 10, 60, 50, white, 1, 1); },
        [&] { return DrawSmoothRectangle(10, 10, 60, 50, white, 0, 1); },
        [&] { return DrawSmoothRectangle(10, 10, 60, 50, white, 0, 5); },
        [&] { return DrawSmoothLine(10, 10, 60, 50, white, 1); },
        [&] { return DrawSmoothLine(10, 10, 60, 50, white, 3); },
        [&] { return DrawSmoothCircle(160, 120, 50, 64, white, 1, 1); },
        [&] { return DrawSmoothCircle(160, 120, 50, 64, white, 0, 1); },
        [&] { return DrawSmoothCircle(160, 120, 50, 64, white, 0, 4); },
        [&] { return DrawSmoothEllipse(160, 120, 50, 20, 64, white, 1, 1); },
        [&] { return DrawSmoothEllipse(160, 120, 50, 20, 64, white, 0, 2); },
        [&] { return DrawSmoothTriangle(10, 10, 300, 20, 100, 200, white, 1, 1); },
        [&] { return DrawSmoothTriangle(10, 10, 300, 20, 100, 200, white, 0, 1); },
        [&] { return DrawSmoothTriangle(10, 10, 300, 20, 100, 200, white, 0, 3); },
        [&] { return DrawSmoothQuad(10, 10, 300, 20, 250, 200, 20, 180, white, 1, 1); },
        [&] { return DrawSmoothQuad(10, 10, 300, 20, 250, 200, 20, 180, white, 0, 1); },
        [&] { return DrawSmoothQuad(10, 10, 300, 20, 250, 200, 20, 180, white, 0, 3); },
        [&] { return DrawSmoothRoundedRectangle(10, 10, 200, 100, 20, 10, 8, white, 1, 1); },
        [&] { return DrawSmoothRoundedRectangle(10, 10, 200, 100, 20, 10, 8, white, 0, 1); },
        [&] { return DrawSmoothRoundedRectangle(10, 10, 200, 100, 20, 10, 8, white, 0, 3); },
        // Twice the area 100: beyond the fallback.
        [&] { return DrawSmoothTriangle(10, 10, 30, 10, 10, 20, white, 1, 1); },
    };
    // Each call returns 0 and leaves both the screen and the state exactly as before.
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i](), 0) << i;
        EXPECT_TRUE(Screen() == blank) << i;
        EXPECT_TRUE(DrawStateSnapshot::Take() == before) << i;
    }

    // A mask brackets the cores over the first quadrangle's box.
    SelectBlendMode(BLEND_ALPHA, 255);
    // Opened() must succeed before Arm(). Only calls made after Arm() appear in Calls().
    QnTest::MaskBracketProbe probe;
    ASSERT_TRUE(probe.Opened());
    probe.Arm();
    EXPECT_EQ(FillSmoothRectangle(10, 10, 20, 20, white), 0);
    // The first cell again runs 7.5..10.5 in both axes, truncated to 7, 7, 10, 10.
    EXPECT_EQ(probe.Calls(), "before 7,7,10,10;after 7,7,10,10;");
}

TEST_F(SmoothShapeTest, SmallTrianglesFallBackToThePlainTriangle)
{
    // Area 50 (twice the area 100): half its square, 5,000, is below 7,500.
    const uint32_t white = PackScreenColor(255, 255, 255);
    struct Case {
        bool fill;
        float x[3], y[3];
    };
    // The first case's fractional corners truncate to (40, 30), (50, 30), (40, 40). The plain
    // triangle drawn from the truncated values must match the smooth one's fallback pixel for
    // pixel.
    const Case cases[] = {
        {false, {40.7f, 50.2f, 40.1f}, {30.9f, 30.3f, 40.5f}},
        {true, {40, 40, 50}, {30, 40, 30}},   // anticlockwise
    };
    for (const Case &k : cases) {
        SetScreenClearColor(0, 0, 0);
        ClearTargetScreen(nullptr);
        // Draws the reference with the plain triangle, then keeps its pixels as the expected
        // result.
        DrawTriangleShape(static_cast<int>(k.x[0]), static_cast<int>(k.y[0]), static_cast<int>(k.x[1]),
                          static_cast<int>(k.y[1]), static_cast<int>(k.x[2]), static_cast<int>(k.y[2]), white,
                          k.fill ? 1 : 0);
        const std::vector<uint16_t> expected = Screen();
        // The screen is cleared again before the smooth draw, and the reference must differ from
        // blank so the comparison means something.
        ClearTargetScreen(nullptr);
        const std::vector<uint16_t> blank = Screen();
        ASSERT_FALSE(expected == blank);
        EXPECT_EQ(DrawSmoothTriangle(k.x[0], k.y[0], k.x[1], k.y[1], k.x[2], k.y[2], white, k.fill ? 1 : 0, 1.0f),
                  0);
        EXPECT_TRUE(Screen() == expected) << "fill " << k.fill;
    }
    // On a device the fallback's colour loses the spare bits.
    RecordedDevice device(1);
    DrawSmoothTriangle(40, 30, 50, 30, 40, 40, 0xFF123456u, 1, 1.0f);
    EXPECT_TRUE(Drawn().empty());
    bool plain = false;
    for (const QnTest::HwCall &call : QnTest::RecordingState().calls)
        if (call.op == "DrawTriangle2D") {
            // 0xFF123456 arrives as 0x123456, with the fill flag 1 last.
            EXPECT_EQ(call.args, QnTest::HwPack(40, 30, 50, 30, 40, 40, 0x123456u, 1));
            plain = true;
        }
    EXPECT_TRUE(plain);
}
