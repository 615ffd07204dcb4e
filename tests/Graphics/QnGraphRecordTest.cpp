// Graph records without a window: the division of image sides into texture
// sizes and the piece grid under injected device limits, draw lists of
// hardware graphs on a pretend device (derived graphs across pieces, float
// rectangles, record enlargement), the texture-format request and index
// table, the transfer-rectangle intersections, and the creation settings with
// their inverted and clamped storage.

#include "QnGraphTestDevice.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Quarn;
using QnTest::PretendGraphDevice;

namespace {

std::vector<int> Divide(int size, int maximum, int singlePreferred = 1, int force = 0, int block = 0)
{
    uint16_t list[GRAPH_DIVIDE_MAX] = {};
    const int count = DivideTextureSize(size, list, singlePreferred, force, maximum, block);
    if (count < 0) return {-1};
    return std::vector<int>(list, list + count);
}

// A hardware graph of the given size made with plain parameters.
int MakeGraph(int width, int height)
{
    GRAPHCREATEPARAM param;
    InitPlainGraphCreateParams(&param, 32, 1, 0);
    return CreateGraphFromParams(&param, width, height, 0, 0, 0, 0, 0);
}

} // namespace

// ---- Division -----------------------------------------------------------------------------------

TEST(GraphDivision, SidesSplitIntoPowersOfTwo)
{
    PretendGraphDevice device(2048);
    GraphicsState.pow2TexturesOnly = 1;
    GraphicsState.graphWidth = 640;
    struct Case {
        const char *name;
        int size, maximum, singlePreferred, force, block;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"300 -> one 512", 300, 0, 1, 0, 0, {512}},
        {"exactly a power of two", 512, 0, 1, 0, 0, {512}},
        {"3000 -> 2048 + 1024", 3000, 0, 1, 0, 0, {2048, 1024}},
        {"5000 -> 2048, 2048, 1024", 5000, 0, 1, 0, 0, {2048, 2048, 1024}},
        {"below the block minimum", 3, 0, 1, 0, 1, {4}},
        {"a given maximum splits without the single preference", 400, 512, 0, 0, 0, {256, 128, 16}},
        {"the same with the single preference", 400, 512, 1, 0, 0, {512}},
        {"a side above the screen width splits", 700, 0, 0, 0, 0, {512, 128, 64}},
        {"the rest doubled when above three quarters", 3000, 0, 0, 0, 0, {2048, 1024}},
        {"the final merge of two equal sizes", 13, 64, 0, 0, 1, {8, 8}},
        {"more than 32 textures per side is refused", 33 * 16, 16, 1, 0, 0, {-1}},
        {"zero is refused", 0, 0, 1, 0, 0, {-1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Divide(c.size, c.maximum, c.singlePreferred, c.force, c.block), c.expected);
    }
    // Without the power-of-two rule a side within the maximum is its own size
    // (a multiple of 4 for block-compressed data); forcing brings the rule back.
    GraphicsState.pow2TexturesOnly = 0;
    EXPECT_EQ(Divide(300, 0), std::vector<int>{300});
    EXPECT_EQ(Divide(30, 0, 1, 0, 1), std::vector<int>{32});
    EXPECT_EQ(Divide(300, 0, 1, 1), std::vector<int>{512});
}

TEST(GraphDivision, PieceGridCoversTheImage)
{
    PretendGraphDevice device(2048);
    GraphicsState.pow2TexturesOnly = 1;
    TEXTUREPIECE pieces[GRAPH_PIECE_MAX];
    ASSERT_EQ(BuildTexturePieceGrid(300, 200, 0, 0, pieces), 1);
    EXPECT_EQ(pieces[0].textureWidth, 512);
    EXPECT_EQ(pieces[0].textureHeight, 256);
    EXPECT_EQ(pieces[0].usedWidth, 300);
    EXPECT_EQ(pieces[0].usedHeight, 200);

    ASSERT_EQ(BuildTexturePieceGrid(5000, 100, 0, 0, pieces), 3);
    const int xs[] = {0, 2048, 4096}, widths[] = {2048, 2048, 1024}, used[] = {2048, 2048, 904};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pieces[i].x, xs[i]);
        EXPECT_EQ(pieces[i].textureWidth, widths[i]);
        EXPECT_EQ(pieces[i].usedWidth, used[i]);
    }

    // Square-only devices: the 512 x 256 piece becomes two 256 squares, the
    // second appended after the grid.
    GraphicsState.squareTexturesOnly = 1;
    ASSERT_EQ(BuildTexturePieceGrid(300, 200, 0, 0, pieces), 2);
    EXPECT_EQ(pieces[0].x, 0);
    EXPECT_EQ(pieces[1].x, 256);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pieces[i].textureWidth, 256);
        EXPECT_EQ(pieces[i].textureHeight, 256);
    }
    EXPECT_EQ(pieces[1].usedWidth, 44);

    // More than 256 pieces: the set-up is refused and nothing is made.
    GraphicsState.squareTexturesOnly = 0;
    EXPECT_EQ(BuildTexturePieceGrid(17 * 16, 17 * 16, 16, 0, nullptr), -1);
    const int before = GetGraphCount();
    GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 16;
    EXPECT_EQ(MakeGraph(17 * 16, 17 * 16), -1);
    EXPECT_EQ(GetGraphCount(), before);
}

// ---- Draw lists ---------------------------------------------------------------------------------

TEST(GraphDrawList, DerivedGraphSpansTwoPieces)
{
    PretendGraphDevice device(2048);
    GraphicsState.pow2TexturesOnly = 1;
    const int base = MakeGraph(5000, 100);
    ASSERT_NE(base, -1);
    const int derived = DeriveGraphFromRect(2000, 0, 100, 50, base);
    ASSERT_NE(derived, -1);
    GRAPHDATA *graph = LookupLoadedGraph(derived);
    ASSERT_EQ(graph->drawList.count, 2);
    const GRAPHDRAWPIECE *e = GraphDrawPieces(graph);
    EXPECT_EQ(e[0].destX, 0);
    EXPECT_EQ(e[0].textureX, 2000);
    EXPECT_EQ(e[0].width, 48);
    EXPECT_EQ(e[1].destX, 48);
    EXPECT_EQ(e[1].textureX, 0);
    EXPECT_EQ(e[1].width, 52);
    // Vertices: x relative to the graph, u over the piece's texture width.
    EXPECT_FLOAT_EQ(e[1].vertices[1][0], 100.0f);
    EXPECT_FLOAT_EQ(e[1].vertices[1][2], 52.0f / 2048.0f);
    EXPECT_FLOAT_EQ(e[0].vertices[0][2], 2000.0f / 2048.0f);
    // The diagonal from bottom-left to top-right: the top-left corner lies on
    // its upper side, the bottom-right corner below it.
    EXPECT_EQ(e[0].diagonal[0], 1);
    EXPECT_EQ(e[1].diagonal[3], 0);
    EXPECT_EQ(e[1].piece, &OrigImagePieces(graph->image)[1]);
    EXPECT_EQ(graph->image->referenceCount, 2);

    // Deleting one user of the image keeps the textures; the last releases them.
    EXPECT_EQ(ReleaseGraph(base, 0), 0);
    EXPECT_EQ(QnTest::GraphDevice().released, 0);
    EXPECT_EQ(graph->image->referenceCount, 1);
    EXPECT_EQ(ReleaseGraph(derived, 0), 0);
    EXPECT_EQ(QnTest::GraphDevice().released, 1);
    EXPECT_EQ(ReleaseGraph(derived, 0), -1);
}

TEST(GraphDrawList, FloatRectanglesRoundTheirWidthsUp)
{
    PretendGraphDevice device(2048);
    const int base = MakeGraph(100, 100);
    ASSERT_NE(base, -1);
    // Position 10.5, width 20.25: texture x 10, span 20.75 -> 21; a fraction
    // of 0.005 adds nothing; a width clamped at the edge stays inside.
    struct Case {
        float x, width;
        int textureX, expectedWidth;
    };
    const Case cases[] = {{10.5f, 20.25f, 10, 21}, {10.0f, 20.005f, 10, 20}, {90.5f, 9.5f, 90, 10}};
    for (const Case &c : cases) {
        const int derived = DeriveGraphFromFloatRect(c.x, 0.0f, c.width, 10.0f, base);
        ASSERT_NE(derived, -1);
        GRAPHDATA *graph = LookupLoadedGraph(derived);
        ASSERT_EQ(graph->drawList.count, 1);
        const GRAPHDRAWPIECE &e = GraphDrawPieces(graph)[0];
        EXPECT_EQ(e.textureX, c.textureX);
        EXPECT_EQ(e.width, c.expectedWidth) << c.x << " " << c.width;
        EXPECT_FLOAT_EQ(e.textureXF, c.x);
        EXPECT_FLOAT_EQ(e.widthF, c.width);
        ReleaseGraph(derived, 0);
    }
    // A float position outside the graph is refused.
    EXPECT_EQ(DeriveGraphFromFloatRect(100.0f, 0.0f, 1.0f, 1.0f, base), -1);
    EXPECT_EQ(DeriveGraphFromFloatRect(-0.5f, 0.0f, 1.0f, 1.0f, base), -1);
    ReleaseGraph(base, 0);
}

TEST(GraphDrawList, MoreThanFourPiecesEnlargeTheRecord)
{
    PretendGraphDevice device(64);
    // 64-pixel pieces: a 128 x 128 graph has four, a 192 x 128 graph six.
    for (const int width : {128, 192}) {
        const int graph = MakeGraph(width, 128);
        ASSERT_NE(graph, -1);
        GRAPHDATA *record = LookupLoadedGraph(graph);
        const int pieces = width == 128 ? 4 : 6;
        EXPECT_EQ(record->drawList.count, pieces);
        EXPECT_EQ(record->header.recordSize,
                  static_cast<int>(sizeof(GRAPHDATA) + (pieces - 4) * sizeof(GRAPHDRAWPIECE)));
        // Every entry lies inside the graph, in piece order.
        for (int i = 0; i < pieces; ++i) {
            const GRAPHDRAWPIECE &e = GraphDrawPieces(record)[i];
            EXPECT_EQ(e.destX, e.piece->x);
            EXPECT_EQ(e.destY, e.piece->y);
            EXPECT_EQ(e.width, 64);
        }
        ReleaseGraph(graph, 0);
    }
}

TEST(GraphDrawList, TransferRectanglesClipToPieces)
{
    const TEXTUREPIECE piece = {nullptr, 256, 0, 44, 200, 256, 256};
    const POINT offset = {10, 20};
    RECT inPiece, inSource;
    ASSERT_EQ(IntersectOrigTexturePiece(&piece, &offset, 100, 50, 250, 5, &inPiece, &inSource, 0), 0);
    EXPECT_EQ(inPiece.left, 0);
    EXPECT_EQ(inPiece.right, 44);
    EXPECT_EQ(inPiece.top, 5);
    EXPECT_EQ(inSource.left, 16);
    EXPECT_EQ(inSource.right, 60);
    EXPECT_EQ(inSource.top, 20);
    EXPECT_EQ(IntersectOrigTexturePiece(&piece, &offset, 6, 6, 0, 0, &inPiece, &inSource, 0), -1);
    // Block data: every coordinate rounded up to a multiple of 4.
    ASSERT_EQ(IntersectOrigTexturePiece(&piece, &offset, 100, 50, 250, 5, &inPiece, &inSource, 1), 0);
    EXPECT_EQ(inPiece.top, 8);
    EXPECT_EQ(inSource.left, 16);
    EXPECT_EQ(inSource.top, 20);
    EXPECT_EQ(inSource.right, 60);
    // A draw entry offsets by its texture position.
    GRAPHDRAWPIECE entry = {};
    entry.destX = 48;
    entry.width = 52;
    entry.height = 50;
    entry.textureX = 0;
    const POINT none = {0, 0};
    ASSERT_EQ(IntersectDrawTexturePiece(&entry, &none, 100, 50, 0, 0, &inPiece, &inSource, 0), 0);
    EXPECT_EQ(inPiece.left, 0);
    EXPECT_EQ(inSource.left, 48);
    EXPECT_EQ(inSource.right, 100);
}

// ---- Formats -------------------------------------------------------------------------------------------

TEST(GraphFormats, RequestsSelectTheirIndex)
{
    struct Case {
        const char *name;
        TEXFORMATREQUEST request;
        int index;
    };
    auto make = [](int bits, int alpha, int test, int rt, int compression = 0, int channels = 0, int channelBits = 0,
                   int flt = 0) {
        TEXFORMATREQUEST r = {};
        r.colorBits = uint8_t(bits);
        r.alphaChannel = uint8_t(alpha);
        r.alphaTest = uint8_t(test);
        r.renderTarget = uint8_t(rt);
        r.compression = uint8_t(compression);
        r.channelCount = uint8_t(channels);
        r.channelBits = uint8_t(channelBits);
        r.floatFlag = uint8_t(flt);
        return r;
    };
    const Case cases[] = {
        {"16-bit alpha test", make(16, 0, 1, 0), 10},
        {"16-bit alpha", make(16, 1, 0, 0), 8},
        {"16-bit plain", make(16, 0, 0, 0), 6},
        {"32-bit alpha", make(32, 1, 0, 0), 9},
        {"32-bit alpha test", make(32, 0, 1, 0), 11},
        {"32-bit render target with alpha", make(32, 1, 0, 1), 35},
        {"32-bit render target", make(32, 0, 0, 1), 34},
        {"16-bit render target", make(16, 0, 0, 1), 33},
        {"DXT5 whatever else", make(16, 1, 1, 1, 5), 16},
        {"DXT1", make(32, 0, 0, 0, 1), 12},
        {"palette 8 with alpha", make(8, 1, 0, 0), 3},
        {"palette 4 alpha test", make(4, 0, 1, 0), 4},
        {"one channel 16-bit float", make(16, 0, 0, 0, 0, 1, 16, 1), 27},
        {"one channel 32-bit float", make(32, 0, 0, 0, 0, 1, 32, 1), 28},
        {"two channels 8-bit render target", make(16, 0, 0, 1, 0, 2, 8), 43},
        {"two channels from colour bits 32", make(32, 0, 0, 0, 0, 2, 0), 30},
        {"four channels 16-bit float render target", make(64, 0, 0, 1, 0, 0, 16, 1), 37},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectTextureFormatIndex(&c.request), c.index);
    }
    EXPECT_EQ(GetColorFormatByIndex(47), nullptr);
    EXPECT_EQ(GetColorFormatByIndex(-1), nullptr);
    const COLORFORMAT *a1r5g5b5 = GetColorFormatByIndex(10);
    ASSERT_NE(a1r5g5b5, nullptr);
    EXPECT_EQ(a1r5g5b5->alphaMask, 0x8000u);
    EXPECT_EQ(a1r5g5b5->redMask, 0x7C00u);
    EXPECT_EQ(GetColorFormatByIndex(12)->colorBits, 4);
    EXPECT_EQ(GetColorFormatByIndex(12)->compressedCode, 1);
    // What the fonts ask: 16-bit with alpha is A4R4G4B4.
    const COLORFORMAT argb4 = QueryTextureColorFormat(1, 0, 0, 0);
    EXPECT_EQ(argb4.alphaMask, 0xF000u);
}

TEST(GraphFormats, RequestsFollowTheParameters)
{
    GRAPHCREATEPARAM param;
    InitPlainGraphCreateParams(&param, 16, 0, 1);
    param.mipCount = -1;
    TEXFORMATREQUEST request;
    {
        PretendGraphDevice device;
        // The full mip chain of 256 x 64: 256, 128, ... 1 is nine levels.
        BuildTextureFormatRequest(&request, &param, 256, 64, 0, 0, 0, 0, -1);
        EXPECT_EQ(request.mipCount, 9);
        EXPECT_EQ(request.hardware, 1);
        EXPECT_EQ(request.alphaTest, 1);
        EXPECT_EQ(SelectTextureFormatIndex(&request), 10);
        // An alpha channel clears the alpha test; colour depth 0 with alpha is 32.
        param.colorBits = 0;
        BuildTextureFormatRequest(&request, &param, 8, 8, 1, 0, 0, 0, 3);
        EXPECT_EQ(request.alphaTest, 0);
        EXPECT_EQ(request.colorBits, 32);
        EXPECT_EQ(request.mipCount, 3);
        // A render target takes its own mip count and multisampling.
        param.renderTarget = 1;
        param.renderTargetAlpha = 1;
        param.renderTargetMipCount = 0;
        param.multisampleCount = 4;
        BuildTextureFormatRequest(&request, &param, 8, 8, 0, 0, 0, 0, -1);
        EXPECT_EQ(request.renderTarget, 1);
        EXPECT_EQ(request.alphaChannel, 1);
        EXPECT_EQ(request.mipCount, 1);
        EXPECT_EQ(request.managed, 0);
        EXPECT_EQ(request.multisampleCount, 4);
    }
    // The software renderer: drawable unless a blend graph, no compression.
    InitPlainGraphCreateParams(&param, 32, 1, 0);
    BuildTextureFormatRequest(&request, &param, 8, 8, 1, 1, 8, 5, -1);
    EXPECT_EQ(request.software, 1);
    EXPECT_EQ(request.renderTarget, 1);
    EXPECT_EQ(request.compression, 0);
    EXPECT_EQ(request.palette, 1);
    EXPECT_EQ(request.mipCount, 0);
    param.blendGraph = 1;
    BuildTextureFormatRequest(&request, &param, 8, 8, 1, 0, 0, 0, -1);
    EXPECT_EQ(request.renderTarget, 0);
}

// ---- Settings ------------------------------------------------------------------------------------------------

TEST(GraphSettings, SettersStoreWhatTheParametersTake)
{
    const GraphicsStateRecord saved = GraphicsState;
    EXPECT_EQ(SetNewGraphMultisample(32, 3), 0);
    EXPECT_EQ(GraphicsState.createMultisampleCount, 16);
    EXPECT_EQ(SetTransparentColorKey(0x1FF, 0, 0x80), 0);
    EXPECT_EQ(GraphicsState.transparentColor, 0xFF0080u);
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(GetTransparentColorRGB(&r, &g, &b), 0);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(b, 0x80);

    struct MaxCase {
        int given, stored;
    };
    for (const MaxCase c : {MaxCase{300, 512}, {0, 0}, {1, 1}, {-5, 1}, {1024, 1024}, {(1 << 30) + 1, 1 << 30},
                            {0x7FFFFFFF, 1 << 30}}) {
        SetNewGraphMaxTextureSize(c.given);
        EXPECT_EQ(GraphicsState.createMaxTextureSize, c.stored) << c.given;
    }

    // Setters that take a use flag store its negation.
    SetNewGraphAlphaFileLookup(0);
    SetNewGraphPalette(0);
    SetNewGraphTransparentTransfer(0);
    SetNewGraphRestoreData(0);
    SetNewGraphRenderTargetDepthBuffer(0);
    SetNewGraphUnmanaged(1);
    SetNewGraphAlpha(1);
    SetNewGraphCubeMap(7);
    GRAPHCREATEPARAMSWITCHES param;
    InitGraphCreateParamsWithSwitches(&param);
    EXPECT_EQ(param.param.noAlphaFile, 1);
    EXPECT_EQ(param.param.noPalette, 1);
    EXPECT_EQ(param.noTransparentTransfer, 1);
    EXPECT_EQ(param.param.renderTargetDepth, 0);
    EXPECT_EQ(param.param.managed, 0);
    EXPECT_EQ(param.param.alphaChannel, 1);
    EXPECT_EQ(param.param.cubeMap, 1);
    EXPECT_EQ(param.param.colorKey, 0xFF0080u);
    EXPECT_EQ(IsRestoreDataKept(), 0);
    int out = -1;
    EXPECT_EQ(GetNoRestoreDataSetting(&out), 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(GetNewGraphRenderTargetDepthBuffer(), 0);
    EXPECT_EQ(GetNewGraphRenderTargetDepthBits(), 16);
    SetNewGraphRenderTargetDepthBits(24);
    EXPECT_EQ(GetNewGraphRenderTargetDepthBits(), 24);
    GraphicsState = saved;
}

TEST(GraphTransfer, BlockDataTravelsInWholeBlocks)
{
    PretendGraphDevice device;
    // DXT1 30 x 30: the device takes the blocks as they are, 32 x 32.
    BASEIMAGE dxt = {};
    dxt.format = *GetColorFormatByIndex(12);
    dxt.width = dxt.height = 30;
    std::vector<uint8_t> blocks(8 * 8 * 8, 0);
    dxt.pixels = blocks.data();
    const int graph = NewGraphFromBaseImage(&dxt, nullptr);
    ASSERT_NE(graph, -1);
    const GRAPHDATA *record = LookupLoadedGraph(graph);
    EXPECT_EQ(record->width, 30);
    EXPECT_EQ(record->image->request.compression, 1);
    EXPECT_EQ(record->image->formatIndex, 12);
    const std::vector<QnTest::GraphTransfer> &transfers = QnTest::GraphDevice().transfers;
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].width, 32);
    EXPECT_EQ(transfers[0].height, 32);
    EXPECT_EQ(transfers[0].source.right, 32);
    EXPECT_EQ(transfers[0].source.bottom, 32);
    EXPECT_EQ(transfers[0].pixels, blocks.data());
    // A cube image into a graph made without faces is refused.
    dxt.faceCount = 6;
    EXPECT_EQ(BltBaseImageToGraph(&dxt, nullptr, 0, 0, graph, 0), -1);
    ReleaseGraph(graph, 0);
}

TEST(GraphSettings, ScreenOptionsOfTheFamily)
{
    const GraphicsStateRecord saved = GraphicsState;
    SetScreenModeChangeOption(0);
    EXPECT_EQ(GraphicsState.modeChangeByReset, 1);
    SetScreenModeChangeOption(1);
    EXPECT_EQ(GraphicsState.modeChangeByReset, 0);
    SetDrawDepth2D(0.75f);
    EXPECT_EQ(GraphicsState.depth2D, 0.75f);
    EXPECT_EQ(SetScreenDisplayRect(10, 20, 110, 220), 0);
    EXPECT_EQ(GraphicsState.presentSourceRectOn, 1);
    EXPECT_EQ(GraphicsState.presentSourceRect.right, 110);
    EXPECT_EQ(SetScreenDisplayRect(10, 20, 10, 220), -1);
    EXPECT_EQ(GraphicsState.presentSourceRectOn, 0);
    EXPECT_EQ(GetNewGraphZeroSetting(), 0);
    GraphicsState = saved;
}

// A hardware graph is marked locked only when the device copied its pixels
// out, and an unlock the device fails is reported; the screen is never a
// memory image a program can lock with a device.
TEST(GraphLock, HardwareLocksFollowTheDevicesAnswer)
{
    PretendGraphDevice device;
    const int graph = MakeGraph(16, 8);
    ASSERT_NE(graph, -1);
    QnTest::GraphDevice().lockAnswer = -1;
    int pitch = 0;
    void *pixels = nullptr;
    EXPECT_EQ(LockGraphImage(graph, &pitch, &pixels, nullptr, 0), -1);
    EXPECT_EQ(LookupLoadedGraph(graph)->locked, 0);
    EXPECT_EQ(UnlockGraphImage(graph), -1);
    EXPECT_EQ(QnTest::GraphDevice().unlocks, 0);

    // The next lock asks the device again.
    QnTest::GraphDevice().lockAnswer = 0;
    EXPECT_EQ(LockGraphImage(graph, &pitch, &pixels, nullptr, 0), 0);
    EXPECT_EQ(QnTest::GraphDevice().locks, 2);
    EXPECT_EQ(LockGraphImage(graph, &pitch, &pixels, nullptr, 0), -1) << "already locked";
    QnTest::GraphDevice().unlockAnswer = -1;
    EXPECT_EQ(UnlockGraphImage(graph), -1);
    EXPECT_EQ(LookupLoadedGraph(graph)->locked, 0);
    EXPECT_EQ(LockGraphImage(SCREEN_BACK, &pitch, &pixels, nullptr, 0), -1);
    EXPECT_EQ(LockGraphImage(SCREEN_FRONT, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetGraphMipCount(graph), LookupLoadedGraph(graph)->image->hardware.mipCount);
    ReleaseGraph(graph, 0);
}
