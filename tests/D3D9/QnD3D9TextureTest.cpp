// Graph textures and the staging pools of the Direct3D 9 back end on Wine's
// device, through the plain and the extended object: the pools' loans,
// limits, idle trim, eviction and failure reports (time taken over by the
// test clock); the piece objects of plain and drawable images; the uploads
// with their edge copy, DXT refusal and mip levels, read back by locking a
// managed texture or by drawing a default-pool one; fills; and a PNG
// loaded as a graph on the main thread and through an asynchronous load.

#include "Windows/D3D9/QnD3D9Texture.h"

#include "QnApiObserver.h"
#include "QnD3D9TestDevice.h"
#include "QnLogCapture.h"
#include "QnTestClock.h"
#include "QnTestGuardPage.h"
#include "Graphics/QnGraphTestImage.h"
#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn;

namespace {

constexpr int ARGB8_INDEX = 9;   // engine colour-format index of 32-bit colour with alpha
// Engine colour-format index that SetUp asserts maps to D3DFMT_DXT1 on the test device; the DXT
// cases build their images with it so the back end picks a block-compressed texture.
constexpr int DXT1_INDEX = 12;

using ObserverScope = QnTest::D3D9ObserverScope;
// Takes the calls the live ObserverScope recorded under the given method name. The tests also pass
// nullptr and then check each returned call's method field themselves.
std::vector<D3D9ApiCall> Calls(const char *method) { return QnTest::TakeD3D9Calls(method); }

// An A8R8G8B8 image whose pixel (x, y) is Texel(x, y).
uint32_t Texel(int x, int y)
{
    // Red is 2x, green 2y, blue (x + y) masked to a byte, and alpha is always opaque. For example,
    // Texel(7, 15) is 0xFF000000 | 0x0E << 16 | 0x1E << 8 | 0x16, which is 0xFF0E1E16. With
    // coordinates below 128, 2x and 2y each fit in a byte, so every pixel of the sizes used here
    // (at most 100) reads back distinctly.
    return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | uint32_t((x + y) & 0xFF);
}
// The pattern image's pixels are freed by the caller with FreeBaseImagePixels, as each test does
// before it returns.
BASEIMAGE MakeImage(int width, int height) { return QnTest::MakePatternImage(width, height, Texel); }

// An ORIGIMAGE of one piece with its object block, as graph set-up makes it.
struct OneImage : QnTest::OnePieceImage<G_D3D9_ReleaseGraphTextures> {
    using OnePieceImage::OnePieceImage;
    // The object block belongs to the single piece, so the face, texture, multisample and depth
    // pointers the tests check all come from here.
    D3D9TexturePieceObjects *Objects() { return D3D9PieceObjects(&piece); }
    // Casts the base texture to a 2D texture, so it suits only images that were not made as cube
    // maps.
    IDirect3DTexture9 *Texture() { return static_cast<IDirect3DTexture9 *>(Objects()->texture); }
};

// The rows of a locked rectangle of 32-bit pixels.
std::vector<uint32_t> LockedPixels(const D3DLOCKED_RECT &locked, int width, int height)
{
    // One uint32_t per pixel, row-major with no padding, so callers index a pixel as y * width +
    // x.
    std::vector<uint32_t> pixels(size_t(width) * height);
    // Copies row by row because the lock's Pitch can be wider than width * 4; a single memcpy
    // would pull padding bytes into the result.
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[size_t(y) * width], static_cast<const uint8_t *>(locked.pBits) + size_t(locked.Pitch) * y,
                    size_t(width) * 4);
    return pixels;
}

// The pixels of a drawable surface, read back through system memory.
std::vector<uint32_t> ReadTarget(IDirect3DSurface9 *surface, int width, int height)
{
    // The surface's contents are returned row-major, width * height pixels, and the surface itself
    // is left unchanged.
    return QnTest::ReadD3D9Surface(surface, width, height);
}
IDirect3DSurface9 *FirstFace(const GRAPHDATA *graph)
{
    // Face 0 of the graph's first piece, which for a drawable graph is the surface the tests read
    // back with ReadTarget.
    return D3D9PieceObjects(OrigImagePieces(graph->image))->faces[0];
}

// The texels of level 0 of a texture: a managed or system-memory one is
// locked; a default-pool one is drawn point-sampled into a render target
// and read back.
std::vector<uint32_t> ReadTexels(IDirect3DTexture9 *texture, int width, int height)
{
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    // Prefilled with 0xDEADBEEF so a failed lock leaves a value that no Texel pattern or black
    // pixel can match, and the test's comparison fails.
    std::vector<uint32_t> texels(size_t(width) * height, 0xDEADBEEFu);
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked = {};
    // Managed and system-memory textures can be locked directly. A default-pool one cannot, so it
    // is drawn instead.
    if (desc.Pool != D3DPOOL_DEFAULT) {
        if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
            texels = LockedPixels(locked, width, height);
            texture->UnlockRect(0);
        }
        return texels;
    }
    IDirect3DSurface9 *target = nullptr, *previous = nullptr;
    // The render target has exactly the texture's level-0 size, so one pixel maps to one texel.
    device->CreateRenderTarget(UINT(width), UINT(height), D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                               nullptr);
    // GetRenderTarget adds a reference to the current target; that reference is dropped after the
    // target is restored at the end.
    device->GetRenderTarget(0, &previous);
    device->SetRenderTarget(0, target);
    // Detaches the depth surface so its size need not match the new target. Z testing is switched
    // off below as well.
    device->SetDepthStencilSurface(nullptr);
    const D3DVIEWPORT9 viewport = {0, 0, DWORD(width), DWORD(height), 0.0f, 1.0f};
    device->SetViewport(&viewport);
    // Fixed-function state with lighting, blending, alpha test, culling and scissor all off, so
    // nothing but the sampled texel reaches the pixel.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, texture);
    // Point sampling with no mip filter, so each pixel takes exactly one level-0 texel with no
    // blending of neighbours.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // Colour and alpha both pass the texture through unchanged, and stage 1 is disabled so nothing
    // modulates the result.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Pre-transformed vertices with a single set of texture coordinates, matching the six floats
    // per vertex in the quad below.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // The quad spans -0.5 to size - 0.5 so pixel centres fall on texel centres. For width 16 it
    // runs from -0.5 to 15.5, and pixel x samples u = (x + 0.5) / 16, the centre of texel x.
    const float w = float(width) - 0.5f, h = float(height) - 0.5f;
    // Each vertex holds x, y, z, rhw, u, v. The strip order is top-left, top-right, bottom-left,
    // bottom-right, which makes two triangles covering the target.
    const float quad[4][6] = {
        {-0.5f, -0.5f, 0, 1, 0, 0}, {w, -0.5f, 0, 1, 1, 0}, {-0.5f, h, 0, 1, 0, 1}, {w, h, 0, 1, 1, 1}};
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    device->EndScene();
    texels = ReadTarget(target, width, height);
    // Unbinds the texture and restores the previous render target, so the device is left as it was
    // found apart from the state changed above.
    device->SetTexture(0, nullptr);
    device->SetRenderTarget(0, previous);
    previous->Release();
    target->Release();
    return texels;
}

// The library on the software renderer with the test's own device made as
// start-up makes it, plain or extended, and the front end's hardware path
// pointed at this back end.
class D3D9TextureTest : public testing::TestWithParam<bool> {
protected:
    // Prepares the library and starts it beside the test device. Any failed step is asserted, so
    // set-up problems show here rather than in individual cases.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(QnTest::PrepareD3D9TestLibrary(), 0);
        ASSERT_TRUE(QnTest::StartLibraryBesideD3D9TestDevice(1));
    }
    static void TearDownTestSuite()
    {
        // Undoes the suite set-up: the device goes first, then the library ends, then the graphics
        // API selection is reset.
        QnTest::ReleaseD3D9Device();
        EndLibraryLocked();
        SelectGraphicsApi(0);
    }
    void SetUp() override
    {
        // The parameter chooses the device: false selects the plain one, true the extended one.
        ASSERT_TRUE(QnTest::UseD3D9TestDevice(GetParam()));
        // A copy of the graphics state so TearDown can put back the fields the cases change, such
        // as backBufferSamples.
        saved_ = GraphicsState;
        savedBackEnd_ = QnTest::PointFrontEndAtD3D9();
        // A return of -1 means the front end could not be pointed at this back end, so the case
        // stops here.
        ASSERT_NE(savedBackEnd_, -1);
        // The index constants above must match this device's format table, or every case that
        // builds images with them would test the wrong format.
        ASSERT_EQ(D3D9DeviceState.textureFormats.formats[ARGB8_INDEX], D3DFMT_A8R8G8B8);
        ASSERT_EQ(D3D9DeviceState.textureFormats.formats[DXT1_INDEX], D3DFMT_DXT1);
        // Empties the whole staging table so entry indices start at 0 in each case. The staging
        // tests rely on this when they expect the first loan to be index 0.
        D3D9StagingPool = {};
    }
    void TearDown() override
    {
        ReleaseAllGraphs(0);
        // Entries a case left lent go too: no upload runs any more.
        G_D3D9_ReleaseAllStagingTextures(0);
        G_D3D9_ReleaseAllStagingSurfaces(0);
        // After every graph and every staging entry is released, both pools must be empty,
        // whatever state a case left them in.
        EXPECT_EQ(D3D9StagingPool.surfaceCount, 0);
        EXPECT_EQ(D3D9StagingPool.textureCount, 0);
        GraphicsPlatformState.backEnd = savedBackEnd_;
        // Unregisters the D3D9 back end after restoring the saved selection.
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        // Only these fields are restored, not the whole record, so any other GraphicsState field a
        // case changes stays changed.
        GraphicsState.hardware = saved_.hardware;
        GraphicsState.colorBits = saved_.colorBits;
        GraphicsState.maxTextureWidth = saved_.maxTextureWidth;
        GraphicsState.maxTextureHeight = saved_.maxTextureHeight;
        GraphicsState.backBufferSamples = saved_.backBufferSamples;
    }
    // True on the extended device, where textures stay in the default pool and uploads go through
    // staged copies.
    bool Extended() const { return GetParam(); }

    GraphicsStateRecord saved_ = {};
    int savedBackEnd_ = 0;
};

// The plain device's tests all run first, then the extended device's.
INSTANTIATE_TEST_SUITE_P(Plain, D3D9TextureTest, testing::Values(false));
// Values(true) runs every case again on the extended device.
INSTANTIATE_TEST_SUITE_P(Ex, D3D9TextureTest, testing::Values(true));

// ---- Staging pools ------------------------------------------------------------------------------

TEST_P(D3D9TextureTest, TheSeventeenthLoanOfAKeyWaitsForAReturn)
{
    std::vector<int> lent;
    // Each loan is the same key, 8 x 8 A8R8G8B8. It is never returned, so every one takes a new
    // entry, indexed 0 to 15 in order.
    for (int i = 0; i < D3D9_STAGING_KEY_MAX; ++i)
        lent.push_back(G_D3D9_AcquireStagingSurface(8, 8, D3DFMT_A8R8G8B8, 0));
    for (int i = 0; i < D3D9_STAGING_KEY_MAX; ++i) {
        ASSERT_EQ(lent[i], i);
        EXPECT_NE(D3D9StagingPool.surfaces[i].surface, nullptr);
    }
    // The seventeenth loan of a key with all of its entries out is refused with -1; no new entry
    // is made for it.
    EXPECT_EQ(G_D3D9_AcquireStagingSurface(8, 8, D3DFMT_A8R8G8B8, 0), -1);
    // Another key has room of its own.
    EXPECT_EQ(G_D3D9_AcquireStagingSurface(8, 4, D3DFMT_A8R8G8B8, 0), 16);
    // Returning entry 5 makes it idle. The next loan of the same key reuses that entry and raises
    // its useCount from 1 to 2.
    EXPECT_EQ(G_D3D9_ReleaseStagingSurface(5, 0), 0);
    EXPECT_EQ(G_D3D9_AcquireStagingSurface(8, 8, D3DFMT_A8R8G8B8, 0), 5);
    EXPECT_EQ(D3D9StagingPool.surfaces[5].useCount, 2u);
    // The count is 16 entries of the 8 x 8 key plus the one 8 x 4 entry, giving 17.
    EXPECT_EQ(D3D9StagingPool.surfaceCount, 17);

    // Textures key on cube flag and level count too.
    const int plain = G_D3D9_AcquireStagingTexture(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0);
    // A level count of 4 instead of 1 makes a different key, so it gets the next index in the
    // texture table, which is separate from the surface table.
    const int levels = G_D3D9_AcquireStagingTexture(0, 8, 8, 4, D3DFMT_A8R8G8B8, 0);
    const int cube = G_D3D9_AcquireStagingTexture(1, 8, 8, 1, D3DFMT_A8R8G8B8, 0);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(levels, 1);
    EXPECT_EQ(cube, 2);
    IDirect3DCubeTexture9 *asCube = nullptr;
    // The cube-flagged entry must really be a cube texture; the reference QueryInterface adds is
    // dropped straight away.
    ASSERT_EQ(D3D9StagingPool.textures[cube].texture->QueryInterface(IID_IDirect3DCubeTexture9,
                                                                     reinterpret_cast<void **>(&asCube)),
              S_OK);
    asCube->Release();
    EXPECT_EQ(D3D9StagingPool.textures[levels].texture->GetLevelCount(), 4u);
    D3DSURFACE_DESC desc = {};
    static_cast<IDirect3DTexture9 *>(D3D9StagingPool.textures[plain].texture)->GetLevelDesc(0, &desc);
    // Staging textures live in system memory and are created dynamic.
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(desc.Usage & D3DUSAGE_DYNAMIC, DWORD(D3DUSAGE_DYNAMIC));
    // A return of an entry not lent changes nothing.
    EXPECT_EQ(G_D3D9_ReleaseStagingTexture(plain, 0), 0);
    // The first return stamps lastReturn. The second return of an already idle entry, and a return
    // of an index past the table, both report 0 and leave that stamp unchanged.
    const uint32_t stamp = D3D9StagingPool.textures[plain].lastReturn;
    EXPECT_EQ(G_D3D9_ReleaseStagingTexture(plain, 0), 0);
    EXPECT_EQ(G_D3D9_ReleaseStagingTexture(700, 0), 0);
    EXPECT_EQ(D3D9StagingPool.textures[plain].lastReturn, stamp);
}

TEST_P(D3D9TextureTest, TheTrimReleasesWhatIsIdleTwoSecondsTexturesThenSurfaces)
{
    // Pins the millisecond clock at 50000, so the return stamps and idle times below are exact.
    QnTest::FakeClockScope clock(50000);
    const int idleSurface = G_D3D9_AcquireStagingSurface(4, 4, D3DFMT_A8R8G8B8, 0);
    const int lentSurface = G_D3D9_AcquireStagingSurface(4, 4, D3DFMT_A8R8G8B8, 0);
    const int idleTexture = G_D3D9_AcquireStagingTexture(0, 4, 4, 1, D3DFMT_A8R8G8B8, 0);
    const uintptr_t texture =
        reinterpret_cast<uintptr_t>(static_cast<IUnknown *>(D3D9StagingPool.textures[idleTexture].texture));
    const uintptr_t surface =
        reinterpret_cast<uintptr_t>(static_cast<IUnknown *>(D3D9StagingPool.surfaces[idleSurface].surface));
    const uint32_t t = static_cast<uint32_t>(GetMillisecondCount());
    G_D3D9_ReleaseStagingSurface(idleSurface, 0);
    G_D3D9_ReleaseStagingTexture(idleTexture, 0);
    // A return stamps the entry with the clock's millisecond count at that moment.
    EXPECT_EQ(D3D9StagingPool.surfaces[idleSurface].lastReturn, t);

    // Off the main thread the trims refuse and change nothing.
    int fromWorker[2] = {};
    // Calls both trims from a thread that is not the main thread. Each must answer -1 and release
    // nothing.
    std::thread([&] {
        fromWorker[0] = G_D3D9_TrimStagingSurfaces();
        fromWorker[1] = G_D3D9_TrimStagingTextures();
    }).join();
    EXPECT_EQ(fromWorker[0], -1);
    EXPECT_EQ(fromWorker[1], -1);

    // 1999 ms after the return nothing is idle long enough. Both surfaces, the idle one and the
    // lent one, and the one texture all remain.
    QnTest::FakeNow = t + 1999;
    G_Hw_ReleaseIdleStagingTextures();
    EXPECT_EQ(D3D9StagingPool.surfaceCount, 2);
    EXPECT_EQ(D3D9StagingPool.textureCount, 1);

    // At exactly 2000 ms the idle entries go, so the two-second limit includes its boundary.
    QnTest::FakeNow = t + 2000;
    ObserverScope observer;
    G_Hw_ReleaseIdleStagingTextures();
    // Exactly two releases: the idle texture first, then the idle surface. The lent surface makes
    // no call.
    const std::vector<D3D9ApiCall> releases = Calls("Release");
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].arguments[0], texture) << "textures first";
    EXPECT_EQ(releases[1].arguments[0], surface);
    EXPECT_EQ(D3D9StagingPool.surfaceCount, 1);
    EXPECT_EQ(D3D9StagingPool.textureCount, 0);
    // A released slot has its occupied flag cleared; the lent slot keeps its flag.
    EXPECT_EQ(D3D9StagingPool.surfaces[idleSurface].occupied, 0);
    EXPECT_EQ(D3D9StagingPool.surfaces[lentSurface].occupied, 1);

    // A lent entry stays however long it is out.
    QnTest::FakeNow = t + 600000;
    G_Hw_ReleaseIdleStagingTextures();
    EXPECT_EQ(D3D9StagingPool.surfaceCount, 1);
}

// Releasing every graph empties the pool of what is idle but leaves an
// entry an upload still holds (one running on a loading thread locks it
// next): it goes once returned.
TEST_P(D3D9TextureTest, ReleasingAllGraphsLeavesTheStagingEntriesStillLent)
{
    const int lentTexture = G_D3D9_AcquireStagingTexture(0, 4, 4, 1, D3DFMT_A8R8G8B8, 0);
    const int idleTexture = G_D3D9_AcquireStagingTexture(0, 4, 4, 1, D3DFMT_A8R8G8B8, 0);
    const int lentSurface = G_D3D9_AcquireStagingSurface(4, 4, D3DFMT_A8R8G8B8, 0);
    G_D3D9_ReleaseStagingTexture(idleTexture, 0);
    ReleaseAllGraphs(0);
    EXPECT_EQ(D3D9StagingPool.textureCount, 1);
    EXPECT_EQ(D3D9StagingPool.surfaceCount, 1);
    // The lent entries keep their objects through ReleaseAllGraphs.
    ASSERT_NE(D3D9StagingPool.textures[lentTexture].texture, nullptr);
    ASSERT_NE(D3D9StagingPool.surfaces[lentSurface].surface, nullptr);
    IDirect3DTexture9 *lent = static_cast<IDirect3DTexture9 *>(D3D9StagingPool.textures[lentTexture].texture);
    D3DLOCKED_RECT locked = {};
    // Locking the kept texture still succeeds, so an upload that is under way can go on using it.
    ASSERT_EQ(G_D3D9_ApiTextureLockRectDirect(lent, 0, &locked, nullptr, 0), S_OK);
    G_D3D9_ApiTextureUnlockRectDirect(lent, 0);
    G_D3D9_ReleaseStagingTexture(lentTexture, 0);
    G_D3D9_ReleaseStagingSurface(lentSurface, 0);
    // Once both entries have been returned, the next ReleaseAllGraphs releases them and both
    // counts fall to 0.
    ReleaseAllGraphs(0);
    EXPECT_EQ(D3D9StagingPool.textureCount, 0);
    EXPECT_EQ(D3D9StagingPool.surfaceCount, 0);
}

TEST_P(D3D9TextureTest, AFullTableMakesRoomFromTheLeastUsedIdleEntry)
{
    // A table of 2,048 idle entries without objects, use counts 5 but for
    // two entries of 2 (the later one wins) and one lent entry of 1.
    D3D9StagingPoolRecord &pool = D3D9StagingPool;
    for (int i = 0; i < D3D9_STAGING_ENTRIES; ++i) {
        D3D9StagingSurfaceEntry &e = pool.surfaces[i];
        // Entry i gets the size (1 + i % 100) x (1 + i / 100), so all 2,048 sizes differ, and the
        // R5G6B5 format means none of them matches the 16 x 16 A8R8G8B8 request below.
        e = {1, 0, int16_t(1 + i % 100), int16_t(1 + i / 100), D3DFMT_R5G6B5, 5, 0, nullptr};
    }
    pool.surfaces[300].useCount = 2;
    pool.surfaces[1700].useCount = 2;
    // Entry 900 has the lowest count, but it is lent, so it cannot be taken.
    pool.surfaces[900].useCount = 1;
    pool.surfaces[900].inUse = 1;
    pool.surfaceCount = D3D9_STAGING_ENTRIES;
    const int index = G_D3D9_AcquireStagingSurface(16, 16, D3DFMT_A8R8G8B8, 0);
    // Of the two idle entries with count 2, the later index, 1700, is chosen. It is reused in
    // place, so the count stays at 2,048.
    EXPECT_EQ(index, 1700);
    EXPECT_EQ(pool.surfaceCount, D3D9_STAGING_ENTRIES);
    EXPECT_EQ(pool.surfaces[1700].width, 16);
    // The reused entry takes the new key, and its useCount restarts at 1.
    EXPECT_EQ(pool.surfaces[1700].useCount, 1u);
    EXPECT_NE(pool.surfaces[1700].surface, nullptr);

    // Every entry lent: nothing can be had.
    for (D3D9StagingSurfaceEntry &e : pool.surfaces) e.inUse = 1;
    EXPECT_EQ(G_D3D9_AcquireStagingSurface(32, 32, D3DFMT_A8R8G8B8, 0), -1);
    G_D3D9_ReleaseStagingSurface(1700, 0);
    // Releasing all with argument 0 empties even entries still marked lent, so the count falls to
    // 0 although the loop above lent every entry.
    G_D3D9_ReleaseAllStagingSurfaces(0);
    EXPECT_EQ(pool.surfaceCount, 0);
}

TEST_P(D3D9TextureTest, AFailedCreationGivesBackTheIdleEntriesAndReportsInFullOnce)
{
    QnTest::LogCapture log;
    const int lent = G_D3D9_AcquireStagingSurface(4, 4, D3DFMT_A8R8G8B8, 0);
    const int idle = G_D3D9_AcquireStagingSurface(8, 8, D3DFMT_A8R8G8B8, 0);
    // One lent 4 x 4 surface and one idle 8 x 8 surface, so the failure below has an idle entry it
    // can give back.
    G_D3D9_ReleaseStagingSurface(idle, 0);
    // A format no surface can have fails both tries.
    EXPECT_EQ(G_D3D9_AcquireStagingSurface(4, 4, D3DFMT_UNKNOWN, 0), -1);
    // Only the idle entry was given back; the lent one stays occupied.
    EXPECT_EQ(D3D9StagingPool.surfaceCount, 1);
    EXPECT_EQ(D3D9StagingPool.surfaces[lent].occupied, 1);
    EXPECT_EQ(D3D9StagingPool.surfaces[idle].occupied, 0);
    // The PosNo.1 line appears twice and the PosNo.2 line once, while the size line comes with all
    // three.
    EXPECT_EQ(log.count(L"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x"), 2) << log.joined();
    EXPECT_EQ(log.count(L"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x"), 1);
    EXPECT_EQ(log.count(L"SizeX:4 SizeY:4 Format:0 総メモリ確保数:"), 3);
    // The dump shows the table as the first try left it, the idle entry still in.
    EXPECT_EQ(log.count(L"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：2"), 1) << log.joined();
    EXPECT_EQ(log.count(L"No0. UseFlag:1 UseCount:1 SizeX:4 SizeY:4 Format:21"), 1);
    EXPECT_EQ(log.count(L"No1. UseFlag:0 UseCount:1 SizeX:8 SizeY:8 Format:21"), 1);
    // A repeat failure writes PosNo.1 twice more, bringing it to 4, but no second PosNo.2 line, so
    // the full report and table dump come only once.
    EXPECT_EQ(G_D3D9_AcquireStagingSurface(4, 4, D3DFMT_UNKNOWN, 0), -1);
    EXPECT_EQ(log.count(L"PosNo.2"), 1);
    EXPECT_EQ(log.count(L"PosNo.1"), 4);

    // Textures: the plain failure twice with the dump once; a cube map only its line.
    const int texture = G_D3D9_AcquireStagingTexture(0, 4, 4, 2, D3DFMT_A8R8G8B8, 0);
    EXPECT_EQ(G_D3D9_AcquireStagingTexture(0, 4, 4, 1, D3DFMT_UNKNOWN, 0), -1);
    EXPECT_EQ(log.count(L"メモリテクスチャの作成に失敗しました  エラーコード:0x"), 3);
    EXPECT_EQ(log.count(L"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：1"), 1);
    EXPECT_EQ(log.count(L"No0. UseFlag:1 UseCount:1 CubeMap:0 SizeX:4 SizeY:4 MipMapCount:2 Format:21"), 1);
    // A cube map that fails writes its own failure line twice and adds no dump, so the texture
    // dump's header still appears only once.
    EXPECT_EQ(G_D3D9_AcquireStagingTexture(1, 4, 4, 1, D3DFMT_UNKNOWN, 0), -1);
    EXPECT_EQ(log.count(L"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x"), 2);
    EXPECT_EQ(log.count(L"テクスチャの数"), 1);
    EXPECT_EQ(D3D9StagingPool.textures[texture].occupied, 1);
    G_D3D9_ReleaseStagingTexture(texture, 0);
    G_D3D9_ReleaseStagingSurface(lent, 0);
}

// ---- Piece objects ----------------------------------------------------------------------------------

TEST_P(D3D9TextureTest, TheExtendedDeviceKeepsEveryTextureInTheDefaultPool)
{
    OneImage one(ARGB8_INDEX, 16, 16, 16, 16);
    // The request asks for a managed texture on both devices.
    one.image.request.managed = 1;
    ASSERT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), 0);
    D3DSURFACE_DESC desc = {};
    one.Texture()->GetLevelDesc(0, &desc);
    // The extended device ignores the request and puts the texture in the default pool, and it
    // clears request.managed to 0. The plain device keeps both the managed pool and the flag.
    EXPECT_EQ(desc.Pool, Extended() ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
    EXPECT_EQ(one.image.request.managed, Extended() ? 0 : 1);
    EXPECT_NE(one.Objects()->faces[0], nullptr);
    EXPECT_EQ(one.Objects()->multisample, nullptr);

    // A whole-texture upload: a pooled staging texture sent with UpdateTexture
    // on the extended device, the managed texture locked on the plain one.
    BASEIMAGE image = MakeImage(16, 16);
    const RECT rect = {0, 0, 16, 16};
    // On the extended device a pooled staging texture for the piece is borrowed. On the plain
    // device -1 marks that none is used.
    const int staging = Extended() ? G_D3D9_AcquirePieceStagingTexture(&one.image, &one.piece, 0) : -1;
    IDirect3DBaseTexture9 *into = Extended() ? D3D9StagingPool.textures[staging].texture : one.Objects()->texture;
    {
        ObserverScope observer;
        ASSERT_EQ(G_D3D9_UploadImageToTexture(&one.image, &rect, &rect, 0, into, 16, 16, 16, 16, &image, nullptr,
                                              G_D3D9_GetFormatColorData(D3DFMT_A8R8G8B8), 0, 0, 0),
                  0);
        // Every lock during the upload hits the target it was given, so the default-pool texture
        // itself is never locked.
        for (const D3D9ApiCall &call : Calls("TextureLockRect"))
            EXPECT_EQ(call.arguments[0], reinterpret_cast<uintptr_t>(static_cast<IUnknown *>(into)));
    }
    if (Extended()) {
        // The staged texels reach the default-pool texture only through UpdateTexture, and the
        // loan is returned afterwards.
        EXPECT_EQ(G_D3D9_ApiUpdateTexture(into, one.Objects()->texture, 0), D3D_OK);
        G_D3D9_ReleaseStagingTexture(staging, 0);
    }
    const std::vector<uint32_t> texels = ReadTexels(one.Texture(), 16, 16);
    EXPECT_EQ(texels[0], Texel(0, 0));
    // Index 15 * 16 + 7 is row 15, column 7.
    EXPECT_EQ(texels[15 * 16 + 7], Texel(7, 15));
    FreeBaseImagePixels(&image);

    // Releasing: faces, then the multisample and depth surfaces, then the texture.
    one.Objects()->multisample = nullptr;
    ObserverScope observer;
    IUnknown *face = one.Objects()->faces[0], *texture = one.Objects()->texture;
    EXPECT_EQ(G_D3D9_ReleaseGraphTextures(&one.image), 0);
    const std::vector<D3D9ApiCall> releases = Calls("Release");
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].arguments[0], reinterpret_cast<uintptr_t>(face));
    EXPECT_EQ(releases[1].arguments[0], reinterpret_cast<uintptr_t>(texture));
    // Release clears the pointers, so a second release finds nothing to free.
    EXPECT_EQ(one.Objects()->texture, nullptr);
    EXPECT_EQ(one.Objects()->faces[0], nullptr);
}

TEST_P(D3D9TextureTest, DrawableImagesGetTheirSurfacesAndStartTransparentBlack)
{
    struct Case {
        // samples and depthBuffer are the image's request, screenSamples is the back buffer's
        // sample count, and the three booleans are the expected outcome.
        int samples, depthBuffer, screenSamples;
        bool refused, multisample, depth;
    };
    // Wine takes 4 samples and lowers 3 to the non-maskable kind; a refusing
    // object lowers every count to none.
    for (const Case &c :
         {Case{0, 0, 0, false, false, false}, Case{3, 0, 0, false, true, true}, Case{3, 0, 0, true, false, false},
          Case{3, 1, 0, true, false, true}, Case{4, 0, 0, false, true, true}, Case{4, 0, 4, false, true, false},
          Case{0, 0, 4, false, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.samples << " " << c.depthBuffer << " " << c.screenSamples << " "
                                        << c.refused);
        // The back buffer's sample count decides whether the image needs a depth surface of its
        // own. With 4 samples on a 4-sample screen none is made, while a 0-sample image on that
        // screen gets one.
        GraphicsState.backBufferSamples = c.screenSamples;
        OneImage one(ARGB8_INDEX, 8, 8, 8, 8);
        one.image.request.renderTarget = 1;
        one.image.request.multisampleCount = uint8_t(c.samples);
        one.image.depthBuffer = c.depthBuffer;
        IDirect3D9 *real = D3D9DeviceState.object;
        QnTest::CapsObject refusing(0x300, 0x300);
        // The refusing object is put in only for the creation call and restored before any
        // assertion, so a failed ASSERT cannot leave it in place.
        if (c.refused) D3D9DeviceState.object = &refusing;
        const int created = G_D3D9_CreateGraphTextures(&one.image, 0);
        D3D9DeviceState.object = real;
        ASSERT_EQ(created, 0);
        EXPECT_EQ(one.Objects()->multisample != nullptr, c.multisample);
        EXPECT_EQ(one.Objects()->depth != nullptr, c.depth);
        // A second call keeps what exists and makes the depth surface anew.
        IDirect3DSurface9 *multisample = one.Objects()->multisample, *texture = one.Objects()->faces[0];
        // On a second call the multisample surface and face 0 keep their pointers; only whether a
        // depth surface exists is checked again.
        ASSERT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), 0);
        EXPECT_EQ(one.Objects()->multisample, multisample);
        EXPECT_EQ(one.Objects()->faces[0], texture);
        EXPECT_EQ(one.Objects()->depth != nullptr, c.depth);

        // All 64 pixels must be 0: a new drawable image starts transparent black.
        EXPECT_EQ(ReadTarget(one.Objects()->faces[0], 8, 8), std::vector<uint32_t>(64, 0u));
    }
}

TEST_P(D3D9TextureTest, WithoutADeviceOrAFormatNothingIsMade)
{
    QnTest::LogCapture log;
    OneImage one(ARGB8_INDEX, 8, 8, 8, 8);
    one.image.request.hardware = 0;
    // With hardware off, the call succeeds but makes no texture.
    EXPECT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), 0);
    EXPECT_EQ(one.Objects()->texture, nullptr);
    one.image.request.hardware = 1;
    one.image.formatIndex = 0;
    D3D9DeviceState.textureFormats.formats[0] = D3DFMT_UNKNOWN;
    // A format index whose table entry is D3DFMT_UNKNOWN fails with -1 and logs one line.
    EXPECT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), -1);
    EXPECT_EQ(log.count(L"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"), 1);
    // An image of no pieces makes nothing.
    one.image.formatIndex = ARGB8_INDEX;
    one.image.hardware.pieceCount = 0;
    // No pieces: success with nothing made.
    EXPECT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), 0);
    EXPECT_EQ(one.Objects()->texture, nullptr);
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    D3D9DeviceState.device = nullptr;
    // Without a device, creation fails with -1; the device pointer is put back straight after.
    EXPECT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), -1);
    D3D9DeviceState.device = device;

    // After the device (and with it "d3d9.dll") is gone, a release only
    // forgets the objects.
    one.image.hardware.pieceCount = 1;
    ASSERT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), 0);
    IDirect3DBaseTexture9 *texture = one.Objects()->texture;
    IDirect3DSurface9 *face = one.Objects()->faces[0];
    ObserverScope observer;
    D3D9DeviceState.device = nullptr;
    EXPECT_EQ(G_D3D9_ReleaseGraphTextures(&one.image), 0);
    D3D9DeviceState.device = device;
    // With no device, the release makes no Release call and only clears the pointers. The test
    // then drops the two objects itself at the end.
    EXPECT_TRUE(Calls("Release").empty());
    EXPECT_EQ(one.Objects()->texture, nullptr);
    EXPECT_EQ(one.Objects()->faces[0], nullptr);
    face->Release();
    texture->Release();
}

TEST_P(D3D9TextureTest, TheDxtCheckAsksForDecodingWhereTheTextureDiffers)
{
    OneImage one(DXT1_INDEX, 8, 8, 8, 8);
    struct Case {
        // hardware is the request flag, colorKind and alphaKind are the kinds passed in, and color
        // and alpha are the expected outputs, each 0 or 1.
        int hardware, colorKind, alphaKind, color, alpha;
    };
    for (const Case &c : {Case{1, 1, -1, 0, 0}, Case{1, 3, 1, 1, 0}, Case{1, 0, 5, 0, 1}, Case{0, 1, 0, 1, 0},
                          Case{0, 0, 2, 0, 1}, Case{1, 6, -1, 0, 0}}) {
        one.image.request.hardware = uint8_t(c.hardware);
        // Both outputs start at 7, so a call that skipped writing one would fail the checks that
        // expect 0 or 1.
        int color = 7, alpha = 7;
        EXPECT_EQ(G_D3D9_CheckDxtFormats(&one.image, c.colorKind, &color, c.alphaKind, &alpha), 0);
        EXPECT_EQ(color, c.color) << c.hardware << " " << c.colorKind;
        EXPECT_EQ(alpha, c.alpha) << c.hardware << " " << c.alphaKind;
        // The overload without output pointers returns color | alpha, so it is nonzero whenever
        // either part needs decoding.
        EXPECT_EQ(G_D3D9_CheckDxtFormats(&one.image, c.colorKind, c.alphaKind), c.color | c.alpha);
    }
    // Null output pointers are accepted, and the call returns 0.
    EXPECT_EQ(G_D3D9_CheckDxtFormats(&one.image, 1, nullptr, 1, nullptr), 0);
    // Spot-checks three entries of the explicit format table.
    EXPECT_EQ(D3D9ExplicitFormatTable[0], D3DFMT_UNKNOWN);
    EXPECT_EQ(D3D9ExplicitFormatTable[12], D3DFMT_G16R16);
    EXPECT_EQ(D3D9ExplicitFormatTable[22], D3DFMT_A32B32G32R32F);
}

// ---- Uploads -------------------------------------------------------------------------------------

TEST_P(D3D9TextureTest, AnImageSmallerThanItsTextureRepeatsItsLastColumnAndRow)
{
    // The image is 100 x 100 and its texture is 128 x 128, which leaves 28 columns and rows of
    // edge to fill.
    OneImage one(ARGB8_INDEX, 128, 128, 100, 100);
    one.image.request.managed = 1;
    ASSERT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), 0);
    BASEIMAGE image = MakeImage(100, 100);
    const RECT rect = {0, 0, 100, 100};
    // A managed texture is locked directly (staging 0). On the extended device creation clears
    // managed, so staging is 1.
    const int staging = one.image.request.managed ? 0 : 1;
    ObserverScope observer;
    ASSERT_EQ(G_D3D9_UploadImageToTexture(&one.image, &rect, &rect, staging, one.Objects()->texture, 128, 128, 100,
                                          100, &image, nullptr, G_D3D9_GetFormatColorData(D3DFMT_A8R8G8B8), 0, 0, 0),
              0);
    // The extended device sends one pooled staging surface with UpdateSurface; the plain device
    // uses neither.
    EXPECT_EQ(Calls("UpdateSurface").size(), Extended() ? 1u : 0u);
    EXPECT_EQ(D3D9StagingPool.surfaceCount, Extended() ? 1 : 0);
    const std::vector<uint32_t> texels = ReadTexels(one.Texture(), 128, 128);
    // Checks i = 0, 33, 66 and 99. Column 100 of row i holds the image's column 99, and row 100 of
    // column i holds its row 99.
    for (int i = 0; i < 100; i += 33) {
        EXPECT_EQ(texels[size_t(i) * 128 + 100], Texel(99, i)) << "column 100, row " << i;
        EXPECT_EQ(texels[size_t(100) * 128 + i], Texel(i, 99)) << "row 100, column " << i;
        EXPECT_EQ(texels[size_t(i) * 128 + i], Texel(i, i));
    }
    EXPECT_EQ(texels[size_t(100) * 128 + 100], Texel(99, 99));
    FreeBaseImagePixels(&image);
}

TEST_P(D3D9TextureTest, ADxtTextureTakesNoPlainImage)
{
    QnTest::LogCapture log;
    OneImage one(DXT1_INDEX, 8, 8, 8, 8);
    ASSERT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), 0);
    // A graph handle is built by hand around the test's DXT image, with one draw piece covering
    // all 8 x 8 pixels.
    const int handle = AddGraphHandle(0);
    ASSERT_NE(handle, -1);
    GRAPHDATA *graph = LookupGraph(handle, 1);
    graph->image = &one.image;
    graph->width = graph->height = 8;
    graph->drawList.count = 1;
    graph->drawList.pieces[0] = {};
    graph->drawList.pieces[0].width = graph->drawList.pieces[0].height = 8;
    graph->drawList.pieces[0].piece = &one.piece;
    BASEIMAGE image = MakeImage(8, 8);
    const RECT rect = {0, 0, 8, 8};
    {
        ObserverScope observer;
        // The blit still returns 0, but no upload call of any kind reaches the device.
        EXPECT_EQ(G_D3D9_BltImageToGraph(&rect, 0, 0, handle, &image, nullptr, 0, 0, 0, 0), 0);
        for (const D3D9ApiCall &call : Calls(nullptr)) {
            EXPECT_STRNE(call.method, "UpdateTexture");
            EXPECT_STRNE(call.method, "UpdateSurface");
            EXPECT_STRNE(call.method, "TextureLockRect");
        }
    }
    EXPECT_EQ(log.count(L"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"), 1);
    // Fills take drawable graphs only.
    EXPECT_EQ(G_D3D9_FillGraphSolid(graph, 1, 2, 3, 4, 0), 2);
    // The image belongs to one, so it is detached before the handle is deleted.
    graph->image = nullptr;
    DeleteHandle(handle);
    FreeBaseImagePixels(&image);
}

TEST_P(D3D9TextureTest, DxtBlocksOfAnySizeStayInsideTheirBuffers)
{
    // DXT1 data of 1-6 pixels a side, the last byte before an untouchable page.
    for (int side : {1, 2, 3, 5, 6}) {
        SCOPED_TRACE(side);
        // The texture side is rounded up to a multiple of 4. For example, side 5 gives 8.
        const int texture = (side + 3) / 4 * 4;
        OneImage one(DXT1_INDEX, texture, texture, texture, texture);
        one.image.request.managed = 1;
        ASSERT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), 0);
        // Each 4 x 4 block of DXT1 takes 8 bytes. For side 5 that is 2 * 2 blocks * 8 = 32 bytes,
        // which end right before the guard page, so any read past them faults.
        const size_t bytes = size_t((side + 3) / 4) * ((side + 3) / 4) * 8;
        QnTest::BytesBeforeGuardPage guard(bytes);
        BASEIMAGE image = {};
        image.format.compressedCode = 1;
        image.format.colorBits = 4;
        image.width = image.height = side;
        image.pixels = const_cast<uint8_t *>(guard.Put(std::vector<uint8_t>(bytes, 0x5A)));
        const RECT whole = {0, 0, texture, texture};
        const int staging = one.image.request.managed ? 0 : 1;
        EXPECT_EQ(G_D3D9_UploadImageToTexture(&one.image, &whole, &whole, staging, one.Objects()->texture, texture,
                                              texture, texture, texture, &image, nullptr, nullptr, 0, 0, 0),
                  0);
        // The mip path is run once more with a single level, over the same guarded buffer.
        one.image.hardware.mipCount = 1;
        image.mipCount = 1;
        EXPECT_EQ(G_D3D9_UploadMipImageToTexture(&one.image, &whole, &whole, staging, one.Objects()->texture,
                                                 texture, texture, &image, nullptr, nullptr, 0, 0, 0),
                  0);
    }
}

TEST_P(D3D9TextureTest, MipLevelsAreHalvedUnlessTheImageBringsFittingOnes)
{
    OneImage one(ARGB8_INDEX, 4, 4, 4, 4);
    one.image.request.managed = 1;
    one.image.hardware.mipCount = 3;
    ASSERT_EQ(G_D3D9_CreateGraphTextures(&one.image, 0), 0);
    const COLORFORMAT *format = G_D3D9_GetFormatColorData(D3DFMT_A8R8G8B8);
    const int staging = one.image.request.managed ? 0 : 1;
    // Levels are read on the plain device, where the texture is managed.
    auto level = [&](int k, int x, int y) {
        // 0xDEADBEEF is returned on the extended device or when the lock fails. Pitch / 4 turns
        // the lock's byte pitch into a pixel stride.
        uint32_t value = 0xDEADBEEFu;
        D3DLOCKED_RECT locked = {};
        if (Extended() || FAILED(one.Texture()->LockRect(UINT(k), &locked, nullptr, D3DLOCK_READONLY))) return value;
        value = static_cast<const uint32_t *>(locked.pBits)[y * locked.Pitch / 4 + x];
        one.Texture()->UnlockRect(UINT(k));
        return value;
    };
    // The left half black, the right half blue 0xFC; the image's rows are
    // padded to 20 bytes and end where reading must stop.
    std::vector<uint8_t> pixels(80, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 4; ++x) pixels[size_t(y) * 20 + x * 4] = 0xFC;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) pixels[size_t(y) * 20 + x * 4 + 3] = 0xFF;
    QnTest::BytesBeforeGuardPage guard(pixels.size());
    BASEIMAGE image = {};
    image.format = *format;
    image.width = image.height = 4;
    image.pitch = 20;
    image.pixels = const_cast<uint8_t *>(guard.Put(pixels));
    const RECT whole = {0, 0, 4, 4};
    auto upload = [&](const BASEIMAGE &source) {
        return G_D3D9_UploadMipImageToTexture(&one.image, &whole, &whole, staging, one.Objects()->texture, 4, 4,
                                              &source, nullptr, format, 0, 0, 0);
    };
    // One level, or three that are not packed: the levels are made by
    // averaging 2 x 2 blocks from the top one.
    for (int levels : {1, 3}) {
        // Level 1 averages 2 x 2 blocks: its pixel (0, 0) is all black and (1, 1) all blue. Level
        // 2 is (0 + 0xFC) / 2 = 0x7E.
        image.mipCount = levels;
        ASSERT_EQ(upload(image), 0);
        if (Extended()) continue;
        EXPECT_EQ(level(0, 3, 3), 0xFF0000FCu);
        EXPECT_EQ(level(1, 0, 0), 0xFF000000u);
        EXPECT_EQ(level(1, 1, 1), 0xFF0000FCu);
        EXPECT_EQ(level(2, 0, 0), 0xFF00007Eu);
    }
    // Ready levels in another format are converted from the top one too.
    std::vector<uint8_t> sixteen(size_t(16 + 4 + 1) * 2, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 4; ++x) sixteen[size_t(y) * 8 + x * 2] = 0x1F;   // R5G6B5 blue
    QnTest::BytesBeforeGuardPage sixteenGuard(sixteen.size());
    BASEIMAGE small = {};
    // R5G6B5 has no alpha bits, so the converted levels come out opaque.
    SetupColorFormat(&small.format, 16, 0xF800, 0x07E0, 0x001F, 0);
    small.width = small.height = 4;
    small.pitch = 8;
    small.mipCount = 3;
    small.pixels = const_cast<uint8_t *>(sixteenGuard.Put(sixteen));
    ASSERT_EQ(upload(small), 0);
    if (!Extended()) {
        // Blue 0x1F in five bits widens to 0xFF. Level 2 averages 0 and 0xFF down to 0x7F.
        EXPECT_EQ(level(1, 1, 0), 0xFF0000FFu);
        EXPECT_EQ(level(2, 0, 0), 0xFF00007Fu);
    }
    // Packed levels in the texture's format are copied as they are.
    std::vector<uint8_t> chain(size_t(16 + 4 + 1) * 4, 0);
    for (size_t i = 0; i < chain.size(); i += 4) chain[i + 3] = 0xFF;
    // Byte 80 starts the level-2 pixel, after the 16 + 4 pixels before it, and its byte 1 is
    // green.
    chain[size_t(16 + 4) * 4 + 1] = 0x33;   // level 2 green 0x33
    QnTest::BytesBeforeGuardPage chainGuard(chain.size());
    image.pixels = const_cast<uint8_t *>(chainGuard.Put(chain));
    // A pitch of 16 means the rows are packed with no padding, so the three levels are copied as
    // they stand. Averaging level 0 would give black at level 2, not 0x33.
    image.pitch = 16;
    image.mipCount = 3;
    ASSERT_EQ(upload(image), 0);
    if (!Extended()) {
        EXPECT_EQ(level(0, 3, 3), 0xFF000000u);
        EXPECT_EQ(level(2, 0, 0), 0xFF003300u);
    }
}

// ---- Through the front end ----------------------------------------------------------------------

TEST_P(D3D9TextureTest, ASourcePartlyOutsideTheImageOrTheGraphIsClipped)
{
    const int graph = CreateBlankGraph(8, 8);
    ASSERT_GT(graph, 0);
    GRAPHDATA *record = LookupGraph(graph, 0);
    // The texture can be wider than the graph, so texels are indexed with the piece's textureWidth
    // as the row pitch.
    const TEXTUREPIECE *piece = OrigImagePieces(record->image);
    auto texels = [&] {
        return ReadTexels(static_cast<IDirect3DTexture9 *>(D3D9PieceObjects(piece)->texture), piece->textureWidth,
                          piece->textureHeight);
    };
    BASEIMAGE image = MakeImage(8, 8);
    const RECT whole = {0, 0, 8, 8};
    ASSERT_EQ(G_D3D9_BltImageToGraph(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
    const int pitch = piece->textureWidth;
    // Two columns and rows before the image: its pixel (0, 0) lands at (2, 2).
    const RECT before = {-2, -2, 3, 3};
    // The source is clipped to start at column and row 0. The destination moves from (4, 4) to (6,
    // 6), and anything past column and row 8 is clipped too.
    ASSERT_EQ(G_D3D9_BltImageToGraph(&before, 4, 4, graph, &image, nullptr, 0, 0, 0, 0), 0);
    std::vector<uint32_t> t = texels();
    EXPECT_EQ(t[size_t(6) * pitch + 6], Texel(0, 0));
    EXPECT_EQ(t[size_t(7) * pitch + 7], Texel(1, 1));
    // (5, 5) still holds the first full blit's Texel(5, 5).
    EXPECT_EQ(t[size_t(5) * pitch + 5], Texel(5, 5)) << "left as it was";
    // Past the image's right edge and the graph's bottom: only what overlaps.
    const RECT after = {6, 0, 12, 8};
    // Only source columns 6 and 7 lie inside the image, and only rows 5 to 7 of the graph, so
    // source rows 0 to 2 are copied.
    ASSERT_EQ(G_D3D9_BltImageToGraph(&after, 0, 5, graph, &image, nullptr, 0, 0, 0, 0), 0);
    t = texels();
    EXPECT_EQ(t[size_t(5) * pitch + 0], Texel(6, 0));
    EXPECT_EQ(t[size_t(7) * pitch + 1], Texel(7, 2));
    EXPECT_EQ(t[size_t(7) * pitch + 2], Texel(2, 7)) << "left as it was";
    // Nothing of the source inside the image: nothing happens.
    const RECT outside = {20, 20, 30, 30};
    // A source wholly outside the image returns 0 and changes nothing.
    EXPECT_EQ(G_D3D9_BltImageToGraph(&outside, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
    FreeBaseImagePixels(&image);
    ReleaseGraph(graph);
}

TEST_P(D3D9TextureTest, ADrawableGraphTakesItsImageThroughAStagedSurface)
{
    const int graph = CreateScreenGraph(8, 8, 1);
    ASSERT_GT(graph, 0);
    GRAPHDATA *record = LookupGraph(graph, 0);
    BASEIMAGE image = MakeImage(8, 8);
    const RECT part = {2, 1, 6, 4};
    ObserverScope observer;
    for (int coordinates : {0, 1})
        ASSERT_EQ(G_D3D9_BltImageToGraph(&part, 6 * coordinates, 4, graph, &image, nullptr, 0, 0, coordinates, 0), 0);
    // One system-memory surface of the source's size per transfer, sent
    // with UpdateSurface, and nothing pooled.
    int staged = 0;
    for (const D3D9ApiCall &call : Calls(nullptr)) {
        // Each of the two transfers makes one 4 x 3 system-memory surface, the size of part;
        // arguments 0, 1 and 3 are width, height and pool.
        if (std::strcmp(call.method, "CreateOffscreenPlainSurface") != 0) continue;
        ++staged;
        EXPECT_EQ(call.arguments[0], 4u);
        EXPECT_EQ(call.arguments[1], 3u);
        EXPECT_EQ(call.arguments[3], uintptr_t(D3DPOOL_SYSTEMMEM));
    }
    EXPECT_EQ(staged, 2);
    // The staged surfaces are not pooled: both tables stay empty.
    EXPECT_EQ(D3D9StagingPool.surfaceCount + D3D9StagingPool.textureCount, 0);
    const std::vector<uint32_t> pixels = ReadTarget(FirstFace(record), 8, 8);
    auto at = [&](int x, int y) { return pixels[size_t(y) * 8 + x]; };
    EXPECT_EQ(at(0, 4), Texel(2, 1));
    EXPECT_EQ(at(3, 6), Texel(5, 3));
    // Both transfers are 4 x 3. The first lands on columns 0 to 3 and rows 4 to 6; the second
    // starts at column 6 and keeps only columns 6 and 7.
    EXPECT_EQ(at(7, 6), Texel(3, 3)) << "the second transfer, clipped at the graph's edge";
    EXPECT_EQ(at(3, 5), Texel(5, 2));
    // (5, 5) lies between the two transfers and (0, 3) above both, so both keep the starting
    // transparent black.
    EXPECT_EQ(at(5, 5), 0u);
    EXPECT_EQ(at(0, 3), 0u);
    FreeBaseImagePixels(&image);
    ReleaseGraph(graph);
}

TEST_P(D3D9TextureTest, ARectangleOfOneDrawableGraphIsCopiedIntoAnother)
{
    const int from = CreateScreenGraph(8, 8, 1), to = CreateScreenGraph(8, 8, 1);
    ASSERT_GT(from, 0);
    ASSERT_GT(to, 0);
    GRAPHDATA *source = LookupGraph(from, 0), *destination = LookupGraph(to, 0);
    EXPECT_EQ(FillGraphColor(from, 200, 100, 50, 255, 0), 0);
    // The filled source is copied with its top-left at (5, 6) in the destination, and the
    // destination's 8 x 8 edge clips it.
    EXPECT_EQ(G_D3D9_CopyGraphRect(destination, source, -1, 0, 0, 8, 8, 1, 1, 4, 3, 5, 6), 0);
    const std::vector<uint32_t> pixels = ReadTarget(FirstFace(destination), 8, 8);
    auto at = [&](int x, int y) { return pixels[size_t(y) * 8 + x]; };
    // 200, 100 and 50 are 0xC8, 0x64 and 0x32, with alpha 255.
    EXPECT_EQ(at(5, 6), 0xFFC86432u);
    EXPECT_EQ(at(7, 7), 0xFFC86432u);
    // (4, 6) lies left of the copied rectangle and (5, 5) above it, so both keep the starting 0.
    EXPECT_EQ(at(4, 6), 0u);
    EXPECT_EQ(at(5, 5), 0u);
    ReleaseGraph(from);
    ReleaseGraph(to);
}

TEST_P(D3D9TextureTest, TheScreenIsCopiedFromTheSubBackBufferWhenThereIsOne)
{
    const int to = CreateScreenGraph(8, 8, 1);
    ASSERT_GT(to, 0);
    GRAPHDATA *destination = LookupGraph(to, 0);
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    IDirect3DSurface9 *back = nullptr, *sub = nullptr;
    // GetBackBuffer adds a reference, which is dropped at the end of the test.
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &sub, nullptr), D3D_OK);
    // (10, 20, 30) is 0x0A141E and (40, 50, 60) is 0x28323C.
    device->ColorFill(back, nullptr, D3DCOLOR_XRGB(10, 20, 30));
    device->ColorFill(sub, nullptr, D3DCOLOR_XRGB(40, 50, 60));
    D3D9DeviceState.backBuffer = back;
    struct Case {
        IDirect3DSurface9 *sub;
        uint32_t color;
    };
    for (const Case &c : {Case{nullptr, 0xFF0A141Eu}, Case{sub, 0xFF28323Cu}}) {
        D3D9DeviceState.subBackBufferSurface = c.sub;
        // With no sub back buffer the copy reads the back buffer; with one set, it reads the sub
        // back buffer instead.
        EXPECT_EQ(G_D3D9_CopyGraphRect(destination, nullptr, SCREEN_BACK, 0, 0, 320, 240, 0, 0, 2, 2, 1, 1), 0);
        const std::vector<uint32_t> pixels = ReadTarget(FirstFace(destination), 8, 8);
        // X8 formats leave alpha undefined, so alpha is forced to 0xFF before comparing. (3, 3)
        // lies outside the copied pixels and stays 0.
        EXPECT_EQ(pixels[size_t(1) * 8 + 1] | 0xFF000000u, c.color);
        EXPECT_EQ(pixels[size_t(2) * 8 + 2] | 0xFF000000u, c.color);
        EXPECT_EQ(pixels[size_t(3) * 8 + 3], 0u);
    }
    // Both device-state pointers are cleared before the surfaces are released, so no freed surface
    // stays referenced.
    D3D9DeviceState.subBackBufferSurface = nullptr;
    D3D9DeviceState.backBuffer = nullptr;
    sub->Release();
    back->Release();
    ReleaseGraph(to);
}

} // namespace
