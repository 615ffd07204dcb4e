// Graph textures, uploads and read-back of the Direct3D 11 back end on
// Wine's real device: the piece objects of plain, drawable, cube and
// mip-mapped images and their release; the single-level upload with its
// edge repeat; the mip levels' subresources; DXT uploads (refused when
// partial, whole ones of odd sizes and pitches under a guard page); the DXT
// check; the graph lock of a divided graph, also for writing only; the
// one-pixel reads of float targets; and the rectangle copy into a plain
// graph. Texels are read back through staging copies.

#include "Windows/D3D11/QnD3D11Texture.h"

#include "QnApiObserver.h"
#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "QnTestGuardPage.h"
#include "Graphics/QnGraphTestImage.h"
#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphUpload.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

constexpr int RGBA8_INDEX = 9;   // engine colour-format index of 32-bit colour with alpha
constexpr int BC1_INDEX = 12;
constexpr int RGBA16F_INDEX = 23;
constexpr int R32F_INDEX = 28;

void Observe(D3D11ApiCall &call) { QnTest::ObservedCalls<D3D11ApiCall>::Add(call); }
struct ObserverScope : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver> {
    ObserverScope() : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver>(SetD3D11ApiObserver, Observe) {}
};
// The calls of one method among those seen so far (which are forgotten).
std::vector<D3D11ApiCall> Calls(const char *method)
{
    std::vector<D3D11ApiCall> picked;
    for (const D3D11ApiCall &call : QnTest::ObservedCalls<D3D11ApiCall>::Take())
        if (std::strcmp(call.method, method) == 0) picked.push_back(call);
    return picked;
}
int CountOf(const std::vector<D3D11ApiCall> &calls, const char *method)
{
    int n = 0;
    for (const D3D11ApiCall &call : calls) n += std::strcmp(call.method, method) == 0;
    return n;
}

// An A8R8G8B8 image whose pixel (x, y) is Texel(x, y); the same texel as
// an R8G8B8A8 texture holds it (bytes R, G, B, A read as one word).
uint32_t Texel(int x, int y) { return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 3) << 8 | uint32_t(x + y); }
uint32_t AsRgba(uint32_t argb)
{
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16;
}
BASEIMAGE MakeImage(int width, int height, uint32_t (*texel)(int, int) = Texel)
{
    return QnTest::MakePatternImage(width, height, texel);
}

struct OneImage : QnTest::OnePieceImage<G_D3D11_ReleaseGraphTextures> {
    using OnePieceImage::OnePieceImage;
    D3D11TexturePieceObjects *Objects() { return D3D11PieceObjects(&piece); }
    ID3D11Texture2D *Texture() { return Objects()->texture; }
};

const COLORFORMAT *FormatOf(const OneImage &one) { return G_D3D11_GetFormatColorData(G_D3D11_ImageFormat(&one.image)); }

// The library on the software renderer with the device made as start-up
// makes it, and the front end's hardware path pointed at this back end.
class D3D11TextureTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(StartWindowedLibrary(), 0);
        ASSERT_EQ(CreateDrawingDevice(), 0);
    }
    static void TearDownTestSuite()
    {
        ReleaseDrawingDevice();
        // The shut-down gave the uploads' common buffer back too.
        EXPECT_EQ(D3D11TextureStaging.commonBuffer, nullptr);
        EXPECT_EQ(D3D11TextureStaging.commonBufferSize, 0);
        for (int kind = 0; kind < D3D11_OBJECT_KIND_COUNT; ++kind)
            EXPECT_EQ(D3D11DeviceState.objectCounts[kind], 0) << "kind " << kind;
        EndLibraryLocked();
    }
    void SetUp() override
    {
        ASSERT_EQ(G_D3D11_ResetDeviceStates(), 0);
        saved_ = GraphicsState;
        savedBackEnd_ = GraphicsPlatformState.backEnd;
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D11, &Direct3D11BackEndRecord);
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D11;
        GraphicsState.hardware = 1;
        GraphicsState.colorBits = 32;
        GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 4096;
        for (int kind = 0; kind < D3D11_OBJECT_KIND_COUNT; ++kind) counts_[kind] = D3D11DeviceState.objectCounts[kind];
    }
    void TearDown() override
    {
        ReleaseAllGraphs(0);
        GraphicsPlatformState.backEnd = savedBackEnd_;
        GraphicsState = saved_;
        // Every graph and read-back gave back what it made.
        for (int kind = 0; kind < D3D11_OBJECT_KIND_COUNT; ++kind)
            EXPECT_EQ(D3D11DeviceState.objectCounts[kind], counts_[kind]) << "kind " << kind;
    }
    int Made(int kind) const { return D3D11DeviceState.objectCounts[kind] - counts_[kind]; }

    GraphicsStateRecord saved_;
    int savedBackEnd_ = 0;
    int counts_[D3D11_OBJECT_KIND_COUNT] = {};
};

} // namespace

// ---- Piece objects ---------------------------------------------------------------------------------------

// A cube render target with three levels gets one view per face and level,
// its own depth with a view per level, and everything cleared; objects that
// exist are kept by a second creation, and the release gives all back.
TEST_F(D3D11TextureTest, ACubeTargetWithThreeLevelsMakesEighteenTargetViewsAndThreeDepthViews)
{
    {
        OneImage cube(RGBA8_INDEX, 16, 16, 16, 16);
        cube.image.request.cubeMap = 1;
        cube.image.request.renderTarget = 1;
        cube.image.hardware.mipCount = 3;
        cube.image.depthBuffer = 1;
        ObserverScope observer;
        ASSERT_EQ(G_D3D11_CreateGraphTextures(&cube.image, 0), 0);
        EXPECT_EQ(Made(D3D11_OBJECT_RenderTargetView), 18);
        EXPECT_EQ(Made(D3D11_OBJECT_DepthStencilView), 3);
        EXPECT_EQ(Made(D3D11_OBJECT_Texture2D), 2);
        EXPECT_EQ(Made(D3D11_OBJECT_ShaderResourceView), 1);
        const std::vector<D3D11ApiCall> calls = QnTest::ObservedCalls<D3D11ApiCall>::Take();
        EXPECT_EQ(CountOf(calls, "ClearRenderTargetView"), 18);
        EXPECT_EQ(CountOf(calls, "ClearDepthStencilView"), 3);
        D3D11_TEXTURE2D_DESC desc = {};
        cube.Texture()->GetDesc(&desc);
        EXPECT_EQ(desc.ArraySize, 6u);
        EXPECT_EQ(desc.MipLevels, 3u);
        EXPECT_EQ(desc.MiscFlags, UINT(D3D11_RESOURCE_MISC_TEXTURECUBE));
        // Face 4, level 2 is entry 4 x 3 + 2 and names that slice and level.
        D3D11_RENDER_TARGET_VIEW_DESC view = {};
        cube.Objects()->renderTargetViews[14]->GetDesc(&view);
        EXPECT_EQ(view.Texture2DArray.FirstArraySlice, 4u);
        EXPECT_EQ(view.Texture2DArray.MipSlice, 2u);

        // Only the depth (needed again) is made anew.
        ASSERT_EQ(G_D3D11_CreateGraphTextures(&cube.image, 0), 0);
        EXPECT_EQ(Made(D3D11_OBJECT_RenderTargetView), 18);
        EXPECT_EQ(Made(D3D11_OBJECT_Texture2D), 2);
    }
    EXPECT_EQ(Made(D3D11_OBJECT_RenderTargetView), 0);
}

// A plain image without a format refuses with its text; a released view
// leaves no slot that held it.
TEST_F(D3D11TextureTest, AMissingFormatIsRefusedAndAReleasedViewIsUnbound)
{
    {
        OneImage none(17, 8, 8, 8, 8);   // entries 17-21 are never written
        QnTest::LogCapture log;
        EXPECT_EQ(G_D3D11_CreateGraphTextures(&none.image, 0), -1);
        EXPECT_TRUE(log.contains(L"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
    }
    OneImage plain(RGBA8_INDEX, 8, 8, 8, 8);
    ASSERT_EQ(G_D3D11_CreateGraphTextures(&plain.image, 0), 0);
    ID3D11ShaderResourceView *view = plain.Objects()->shaderResourceView;
    ID3D11ShaderResourceView *views[2] = {view, view};
    G_D3D11_StateSetShaderResources(3, 2, views);
    G_D3D11_ReleaseGraphTextures(&plain.image);
    EXPECT_EQ(D3D11BoundState.shaderResources[3], nullptr);
    EXPECT_EQ(D3D11BoundState.shaderResources[4], nullptr);
    EXPECT_EQ(plain.Objects()->texture, nullptr);
}

// ---- Uploads ---------------------------------------------------------------------------------------------

// A 100 x 60 image in a 128 x 64 piece: the column at 100 repeats column
// 99, the row at 60 repeats row 59, the corner repeats (99, 59).
TEST_F(D3D11TextureTest, TheUnusedEdgeRepeatsTheLastColumnAndRow)
{
    OneImage one(RGBA8_INDEX, 128, 64, 100, 60);
    ASSERT_EQ(G_D3D11_CreateGraphTextures(&one.image, 0), 0);
    BASEIMAGE image = MakeImage(100, 60);
    const RECT whole = {0, 0, 100, 60};
    ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&one.image, &whole, &whole, one.Texture(), 128, 64,
                                                                   100, 60, &image, nullptr, FormatOf(one), 0, 0, 0),
              0);
    const std::vector<uint32_t> texels = ReadPixels(one.Texture());
    ASSERT_EQ(texels.size(), 128u * 64u);
    auto at = [&](int x, int y) { return texels[size_t(y) * 128 + x]; };
    for (int y : {0, 31, 59})
        for (int x : {0, 50, 99}) EXPECT_EQ(at(x, y), AsRgba(Texel(x, y))) << x << "," << y;
    for (int y : {0, 30, 59}) EXPECT_EQ(at(100, y), at(99, y)) << y;
    for (int x : {0, 40, 99}) EXPECT_EQ(at(x, 60), at(x, 59)) << x;
    EXPECT_EQ(at(100, 60), at(99, 59));
    FreeBaseImagePixels(&image);
}

namespace {

uint32_t FaceTexel(int face) { return 0xFF000000u | uint32_t(face * 40) << 16 | 0x3300u | uint32_t(255 - face * 30); }

} // namespace

// A cube map with three levels through the conversion path: level k of
// face f lands in subresource f x 3 + k, each level the face's colour.
TEST_F(D3D11TextureTest, CubeLevelsLandInFaceTimesLevelsPlusLevel)
{
    OneImage cube(RGBA8_INDEX, 8, 8, 8, 8);
    cube.image.request.cubeMap = 1;
    cube.image.hardware.mipCount = 3;
    ASSERT_EQ(G_D3D11_CreateGraphTextures(&cube.image, 0), 0);
    BASEIMAGE faces = {};
    CreateArgb8BaseImage(8, 8 * 6, &faces);
    for (int f = 0; f < 6; ++f) FillBaseImageRect(&faces, 0, f * 8, 8, 8, int(FaceTexel(f) >> 16 & 0xFF),
                                                  int(FaceTexel(f) >> 8 & 0xFF), int(FaceTexel(f) & 0xFF), 255);
    faces.height = 8;
    faces.faceCount = 6;
    const RECT whole = {0, 0, 8, 8};
    ObserverScope observer;
    ASSERT_EQ(G_D3D11_MipBltToTexture(&cube.image, &whole, &whole, cube.Texture(), 8, 8, &faces, nullptr,
                                      FormatOf(cube), 0, 0, 0),
              0);
    std::vector<int> subresources;
    for (const D3D11ApiCall &call : Calls("UpdateSubresource")) subresources.push_back(int(call.arguments[1]));
    std::vector<int> expected;
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 3; ++k) expected.push_back(f * 3 + k);
    EXPECT_EQ(subresources, expected);
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 3; ++k) {
            const std::vector<uint8_t> bytes = ReadSubresource(cube.Texture(), UINT(f * 3 + k));
            ASSERT_GE(bytes.size(), 4u);
            uint32_t first;
            std::memcpy(&first, bytes.data(), 4);
            EXPECT_EQ(first, AsRgba(FaceTexel(f))) << f << "/" << k;
        }
    faces.height = 48;
    FreeBaseImagePixels(&faces);
}

namespace {

// A DXT1 image of the size whose blocks are numbered 0, 1, 2 …, its rows
// pitch bytes apart (at least the blocks' bytes), placed so that its last
// byte is the last one before a guard page.
struct GuardedDxt1 {
    QnTest::BytesBeforeGuardPage pages{4096};
    BASEIMAGE image = {};
    GuardedDxt1(int width, int height, int pitch)
    {
        SetArgb8ColorFormat(&image.format);
        image.format.compressedCode = 1;
        image.width = width;
        image.height = height;
        image.pitch = pitch;
        const int rowBytes = DxtBlocks(width) * 8, rows = DxtBlocks(height);
        const int stride = pitch > rowBytes ? pitch : rowBytes;
        std::vector<uint8_t> bytes(size_t(stride) * rows, 0);
        for (int y = 0; y < rows; ++y)
            for (int i = 0; i < rowBytes; ++i) bytes[size_t(y) * stride + i] = uint8_t(y * 31 + i);
        image.pixels = const_cast<uint8_t *>(pages.Put(bytes));
    }
};

} // namespace

// Whole DXT1 images of sizes that are no whole number of blocks, and with
// wider rows, reach the texture block for block and never read past their
// last byte; a part of a BC1 texture is refused with the DXT text.
TEST_F(D3D11TextureTest, Dxt1ImagesGoWholeAndNeverReadPastTheirBlocks)
{
    struct Case {
        int size;
        int pitch;
    };
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{5, 0}, Case{6, 0}, Case{5, 24}, Case{6, 27}}) {
        SCOPED_TRACE(c.size * 100 + c.pitch);
        const int side = DxtBlocks(c.size) * 4;
        OneImage one(BC1_INDEX, side, side, side, side);
        ASSERT_EQ(G_D3D11_CreateGraphTextures(&one.image, 0), 0);
        GuardedDxt1 dxt(c.size, c.size, c.pitch);
        const RECT whole = {0, 0, side, side};
        ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&one.image, &whole, &whole, one.Texture(),
                                                                       side, side, side, side, &dxt.image, nullptr,
                                                                       nullptr, 0, 0, 0),
                  0);
        UINT row = 0;
        const std::vector<uint8_t> blocks = ReadSubresource(one.Texture(), 0, &row);
        const int stride = c.pitch > DxtBlocks(c.size) * 8 ? c.pitch : DxtBlocks(c.size) * 8;
        ASSERT_EQ(blocks.size(), size_t(row) * DxtBlocks(c.size));
        for (int y = 0; y < DxtBlocks(c.size); ++y)
            EXPECT_EQ(std::memcmp(&blocks[size_t(y) * row], static_cast<const uint8_t *>(dxt.image.pixels) + y * stride,
                                  row),
                      0);
    }
    OneImage part(BC1_INDEX, 8, 8, 8, 8);
    ASSERT_EQ(G_D3D11_CreateGraphTextures(&part.image, 0), 0);
    GuardedDxt1 dxt(8, 8, 0);
    const RECT corner = {0, 0, 4, 4};
    QnTest::LogCapture log;
    ObserverScope observer;
    EXPECT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&part.image, &corner, &corner, part.Texture(), 8, 8,
                                                                   8, 8, &dxt.image, nullptr, nullptr, 0, 0, 0),
              0);
    EXPECT_TRUE(log.contains(L"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"));
    EXPECT_TRUE(Calls("UpdateSubresource").empty());
}

// Which DXT sources must be decoded: the premultiplied kinds always, the
// others unless the texture holds their kind; none without a hardware texture.
TEST_F(D3D11TextureTest, TheDxtCheckAsksForDecodingWhereTheTextureCannotTakeTheKind)
{
    OneImage bc1(BC1_INDEX, 8, 8, 8, 8);
    struct Case {
        int kind;
        int hardware;
        int decode;
    };
    for (const Case c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{2, 1, 1}, Case{3, 1, 1}, Case{4, 1, 1}, Case{5, 1, 1},
                         Case{6, 1, 0}, Case{1, 0, 1}}) {
        bc1.image.request.hardware = uint8_t(c.hardware);
        int color = -1, alpha = -1;
        EXPECT_EQ(G_D3D11_CheckDxtFormats(&bc1.image, c.kind, &color, -1, &alpha), 0);
        EXPECT_EQ(color, c.decode) << c.kind << "/" << c.hardware;
        EXPECT_EQ(alpha, 0);
        EXPECT_EQ(G_D3D11_CheckDxtFormats(&bc1.image, 1, c.kind), c.decode) << c.kind;
    }
    bc1.image.request.hardware = 1;

    // A block-compressed graph cannot be locked; an image without pieces
    // makes nothing.
    ASSERT_EQ(G_D3D11_CreateGraphTextures(&bc1.image, 0), 0);
    GRAPHDATA graph = {};
    graph.image = &bc1.image;
    graph.width = graph.height = 8;
    const COLORFORMAT *format = nullptr;
    EXPECT_EQ(G_D3D11_LockGraphPixels(&graph, &format, 0), -1);
    EXPECT_EQ(graph.lockPixels, nullptr);
    OneImage empty(RGBA8_INDEX, 8, 8, 8, 8);
    empty.image.hardware.pieceCount = 0;
    EXPECT_EQ(G_D3D11_CreateGraphTextures(&empty.image, 0), 0);
    EXPECT_EQ(empty.Texture(), nullptr);
}

// ---- Locks, pixel reads and copies through the front end -----------------------------------------------------

namespace {

GRAPHDATA *Record(int graph) { return LookupGraph(graph, 0); }

} // namespace

// A graph in two pieces locked, changed and unlocked shows the change in
// both pieces; a lock for writing only reads nothing back.
TEST_F(D3D11TextureTest, ALockedTwoPieceGraphTakesItsChangesBack)
{
    SetNewGraphMaxTextureSize(64);
    BASEIMAGE image = MakeImage(96, 40);
    const int graph = MakeGraphFromBaseImage(&image);
    SetNewGraphMaxTextureSize(0);
    FreeBaseImagePixels(&image);
    ASSERT_GT(graph, 0);
    GRAPHDATA *record = Record(graph);
    ASSERT_EQ(record->image->hardware.pieceCount, 2);
    int pitch = 0;
    void *pixels = nullptr;
    const COLORFORMAT *format = nullptr;
    ASSERT_EQ(LockGraphImage(graph, &pitch, &pixels, &format, 0), 0);
    ASSERT_EQ(format->bytesPerPixel, 4);
    auto pixel = [&](int x, int y) -> uint32_t & {
        return *reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + size_t(pitch) * y + x * 4u);
    };
    for (int x : {0, 63, 64, 95}) EXPECT_EQ(pixel(x, 20), AsRgba(Texel(x, 20))) << x;
    EXPECT_EQ(LockGraphImage(graph, &pitch, &pixels, &format, 0), -1);
    pixel(10, 5) = 0xFF0000FFu;
    pixel(90, 30) = 0xFF00FF00u;
    ASSERT_EQ(UnlockGraphImage(graph), 0);
    const TEXTUREPIECE *pieces = OrigImagePieces(record->image);
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint32_t> texels = ReadPixels(D3D11PieceObjects(&pieces[i])->texture);
        const int x = i == 0 ? 10 : 90 - pieces[1].x, y = i == 0 ? 5 : 30;
        EXPECT_EQ(texels[size_t(y) * pieces[i].textureWidth + x], i == 0 ? 0xFF0000FFu : 0xFF00FF00u) << i;
    }

    ObserverScope observer;
    ASSERT_EQ(LockGraphImage(graph, &pitch, &pixels, &format, 1), 0);
    EXPECT_TRUE(Calls("CopyResource").empty());
    ASSERT_EQ(UnlockGraphImage(graph), 0);
    ReleaseGraph(graph);
}

namespace {

// A drawable graph of the format index, cleared to the colour and made the
// draw target of the front end.
int FloatTarget(int formatIndex, const FLOAT color[4])
{
    const int graph = CreateScreenGraph(8, 8, 1);
    if (graph <= 0) return -1;
    ORIGIMAGE *image = Record(graph)->image;
    G_D3D11_ReleaseGraphTextures(image);
    image->formatIndex = formatIndex;
    if (G_D3D11_CreateGraphTextures(image, 0) != 0) return -1;
    G_D3D11_ApiClearRenderTargetView(D3D11PieceObjects(OrigImagePieces(image))->renderTargetViews[0], color);
    GraphicsState.renderTargets[0] = graph;
    GraphicsState.renderTargetSurface[0] = 0;
    GraphicsState.renderTargetMip[0] = 0;
    return graph;
}

} // namespace

// A half-red FP16 target reads 0xFF7F0000; an R32F target reads (v, 1, 1, 1)
// as floats; a point outside the target reads -1.
TEST_F(D3D11TextureTest, FloatTargetsReadBackAsTheFrontEndExpects)
{
    const FLOAT halfRed[4] = {0.5f, 0.0f, 0.0f, 0.25f};
    const int half = FloatTarget(RGBA16F_INDEX, halfRed);
    ASSERT_GT(half, 0);
    EXPECT_EQ(G_D3D11_ReadPixel(3, 4), static_cast<int>(0xFF7F0000u));
    EXPECT_EQ(G_D3D11_ReadPixel(8, 0), -1);
    EXPECT_EQ(G_D3D11_ReadPixel(0, -1), -1);
    // A second lock of the draw target while one is held is refused.
    const RECT one = {0, 0, 1, 1};
    BASEIMAGE locked = {}, again = {};
    ASSERT_EQ(LockTargetScreenPixels(&one, &locked, -1, -1, -1, 1, 0), 0);
    EXPECT_EQ(G_D3D11_LockDrawTarget(&one, &again, half, Record(half), 0, 0, 1, 0), -1);
    UnlockTargetScreenPixels();
    EXPECT_EQ(D3D11ScreenBuffers.drawTargetLock, nullptr);
    ReleaseGraph(half);

    const FLOAT value[4] = {0.375f, 0.0f, 0.0f, 0.0f};
    const int single = FloatTarget(R32F_INDEX, value);
    ASSERT_GT(single, 0);
    float color[4] = {};
    ASSERT_EQ(G_D3D11_ReadPixelF(color, 7, 7), color);
    EXPECT_FLOAT_EQ(color[0], 0.375f);
    EXPECT_FLOAT_EQ(color[1], 1.0f);
    EXPECT_FLOAT_EQ(color[2], 1.0f);
    EXPECT_FLOAT_EQ(color[3], 1.0f);
    G_D3D11_ReadPixelF(color, 9, 0);
    EXPECT_FLOAT_EQ(color[0], -1.0f);
    EXPECT_EQ(G_D3D11_UnlockDrawTarget(), 0);
    ReleaseGraph(single);
}

// A rectangle of a drawable graph copied into a plain graph arrives there
// exactly, the rest of the plain graph untouched.
TEST_F(D3D11TextureTest, ARectangleCopiedIntoAPlainGraphArrivesExactly)
{
    const int source = CreateScreenGraph(16, 16, 1);
    ASSERT_GT(source, 0);
    BASEIMAGE pattern = MakeImage(16, 16);
    const RECT whole = {0, 0, 16, 16};
    ASSERT_EQ(G_D3D11_BltImageToGraph(&whole, 0, 0, source, &pattern, nullptr, 0, 0, 0, 0), 0);
    BASEIMAGE blank = MakeImage(16, 16, [](int, int) { return 0xFF000000u; });
    const int destination = MakeGraphFromBaseImage(&blank);
    ASSERT_GT(destination, 0);
    ASSERT_EQ(G_D3D11_CopyGraphRect(Record(destination), Record(source), source, 0, 0, 0, 0, 2, 3, 10, 9, 4, 5), 0);
    const std::vector<uint32_t> texels = ReadPixels(static_cast<ID3D11Texture2D *>(
        const_cast<void *>(G_D3D11_GetGraphTexture(Record(destination)))));
    D3D11_TEXTURE2D_DESC desc = {};
    static_cast<ID3D11Texture2D *>(const_cast<void *>(G_D3D11_GetGraphTexture(Record(destination))))->GetDesc(&desc);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 5 && y < 11;
            const uint32_t expected = inside ? AsRgba(Texel(x - 2, y - 2)) : 0xFF000000u;
            ASSERT_EQ(texels[size_t(y) * desc.Width + x], expected) << x << "," << y;
        }
    // Into a drawable graph the copy is a draw through the transfer: nothing is read back.
    const int drawable = CreateScreenGraph(16, 16, 1);
    ASSERT_GT(drawable, 0);
    {
        ObserverScope observer;
        EXPECT_EQ(G_D3D11_CopyGraphRect(Record(drawable), Record(source), source, 0, 0, 0, 0, 2, 3, 10, 9, 4, 5), 0);
        const std::vector<D3D11ApiCall> calls = QnTest::ObservedCalls<D3D11ApiCall>::Take();
        EXPECT_EQ(CountOf(calls, "CopyResource"), 0);
        EXPECT_EQ(CountOf(calls, "CreateTexture2D"), 0);
        EXPECT_GE(CountOf(calls, "Draw"), 1);
    }
    // The transfer's vertices went through the general buffer, which draws keep.
    G_D3D11_ReleaseGeneralVertexBuffer();
    FreeBaseImagePixels(&pattern);
    FreeBaseImagePixels(&blank);
    ReleaseGraph(drawable);
    ReleaseGraph(destination);
    ReleaseGraph(source);
}

// A multisampled render target reads back resolved, a level of a mip-mapped
// texture as that level; each read-back gives back what it made.
TEST_F(D3D11TextureTest, MultisampledAndMipSourcesReadBackThroughAPlainCopy)
{
    OneImage samples(RGBA8_INDEX, 8, 8, 8, 8);
    samples.image.request.renderTarget = 1;
    samples.image.request.multisampleCount = 4;
    ASSERT_EQ(G_D3D11_CreateGraphTextures(&samples.image, 0), 0);
    ASSERT_NE(samples.Objects()->multisampleTexture, nullptr);
    const FLOAT green[4] = {0, 1, 0, 1};
    G_D3D11_ApiClearRenderTargetView(samples.Objects()->renderTargetViews[0], green);
    BASEIMAGE image = {};
    ID3D11Texture2D *staging = nullptr;
    const RECT one = {5, 6, 7, 8};
    ASSERT_EQ(G_D3D11_ReadBackTexture(samples.Objects()->multisampleTexture, nullptr, 0, 0, &one, &image, &staging),
              0);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(*static_cast<const uint32_t *>(image.pixels), 0xFF00FF00u);
    G_D3D11_ReleaseReadBackTexture(staging);

    OneImage levels(RGBA8_INDEX, 8, 8, 8, 8);
    levels.image.hardware.mipCount = 4;
    ASSERT_EQ(G_D3D11_CreateGraphTextures(&levels.image, 0), 0);
    BASEIMAGE pattern = MakeImage(8, 8, [](int, int) { return 0xFF336699u; });
    const RECT whole = {0, 0, 8, 8};
    ASSERT_EQ(G_D3D11_MipBltToTexture(&levels.image, &whole, &whole, levels.Texture(), 8, 8, &pattern, nullptr,
                                      FormatOf(levels), 0, 0, 0),
              0);
    ObserverScope observer;
    ASSERT_EQ(G_D3D11_ReadBackTexture(levels.Texture(), nullptr, 0, 2, nullptr, &image, &staging), 0);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(*static_cast<const uint32_t *>(image.pixels), AsRgba(0xFF336699u));
    const std::vector<D3D11ApiCall> calls = QnTest::ObservedCalls<D3D11ApiCall>::Take();
    EXPECT_EQ(CountOf(calls, "CopySubresourceRegion"), 1);
    EXPECT_EQ(CountOf(calls, "ResolveSubresource"), 0);
    G_D3D11_ReleaseReadBackTexture(staging);
    EXPECT_EQ(G_D3D11_ReadBackTexture(levels.Texture(), nullptr, 0, 4, nullptr, &image, &staging), -1);
    FreeBaseImagePixels(&pattern);
}

// A drawable graph fills with the colour; a plain one answers 2.
TEST_F(D3D11TextureTest, OnlyDrawableGraphsFill)
{
    const int target = CreateScreenGraph(8, 8, 1);
    ASSERT_GT(target, 0);
    EXPECT_EQ(G_D3D11_FillGraphSolid(Record(target), 10, 20, 30, 40, 0), 0);
    EXPECT_EQ(ReadPixels(static_cast<ID3D11Texture2D *>(const_cast<void *>(G_D3D11_GetGraphTexture(Record(target))))),
              std::vector<uint32_t>(64, 0x281E140Au));
    BASEIMAGE image = MakeImage(8, 8);
    const int plain = MakeGraphFromBaseImage(&image);
    FreeBaseImagePixels(&image);
    ASSERT_GT(plain, 0);
    EXPECT_EQ(G_D3D11_FillGraphSolid(Record(plain), 10, 20, 30, 40, 0), 2);
    ReleaseGraph(plain);
    ReleaseGraph(target);
}
