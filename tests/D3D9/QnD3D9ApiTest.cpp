// The Direct3D 9 interface wrappers on a real device under Wine: the
// forwarding forms against their direct twins, the refusal off a worker, the
// round trip from an asynchronous-load worker to the main thread, the buffer
// creations' own answers, a real lost device, and the releases that log once.
// The library starts with Direct3D 9 selected (plain and extended); the
// device is made by the test itself through the back end's state record.

#include "Windows/D3D9/QnD3D9.h"

#include "../Base/QnASyncLoadTestSupport.h"
#include "QnApiObserver.h"
#include "QnD3D9TestDevice.h"
#include "QnLogCapture.h"
#include "Base/QnLog.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// ---- What the observer saw ---------------------------------------------------------------------

void Observe(D3D9ApiCall &call) { QnTest::ObservedCalls<D3D9ApiCall>::Add(call); }
std::vector<D3D9ApiCall> TakeObserved() { return QnTest::ObservedCalls<D3D9ApiCall>::Take(); }

// Hands SetD3D9ApiObserver and Observe to the shared base, so wrapper calls reported while a scope
// lives land in the ObservedCalls list that TakeObserved reads; tests that check what reached the
// device open one first.
struct ObserverScope : QnTest::ObserverScope<D3D9ApiCall, D3D9ApiObserver> {
    ObserverScope() : QnTest::ObserverScope<D3D9ApiCall, D3D9ApiObserver>(SetD3D9ApiObserver, Observe) {}
};

bool MakeDevice(bool extended) { return QnTest::MakeD3D9Device(extended); }
void ReleaseDevice() { QnTest::ReleaseD3D9Device(); }

// One test variant: api goes to StartLibraryBesideD3D9TestDevice, and extended picks which device
// MakeDevice builds, so that G_D3D9_ApiHasObjectEx answers 1 only in the extended variant.
struct Variant {
    const char *name;
    int api;   // for SelectGraphicsApi
    bool extended;
};

// The library runs on the software renderer; each test makes its device and
// releases it.
class D3D9ApiTest : public testing::TestWithParam<Variant> {
protected:
    // Runs once for the whole suite, before either variant; every test below depends on the
    // prepared library returning 0 here.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(QnTest::PrepareD3D9TestLibrary(), 0);
    }
    // The library is started before the device is made, because the device is built through the
    // back end's state record; the last check confirms the extended object exists exactly when the
    // variant asks for it.
    void SetUp() override
    {
        ASSERT_TRUE(QnTest::StartLibraryBesideD3D9TestDevice(GetParam().api));
        ASSERT_TRUE(MakeDevice(GetParam().extended));
        ASSERT_EQ(G_D3D9_ApiHasObjectEx(), GetParam().extended ? 1 : 0);
    }
    // Undoes SetUp in reverse: device first, then the library, then the API selection reset to 0.
    // The lost-device test repeats this same ending by hand.
    void TearDown() override
    {
        ReleaseDevice();
        EndLibraryLocked();
        SelectGraphicsApi(0);
    }
};

// Two instances, Plain with api 1 and Extended with api 2; the name lambda makes the variant's
// name the suffix of each generated test name.
INSTANTIATE_TEST_SUITE_P(Devices, D3D9ApiTest,
                         testing::Values(Variant{"Plain", 1, false}, Variant{"Extended", 2, true}),
                         [](const testing::TestParamInfo<Variant> &info) { return std::string(info.param.name); });

// ---- Flag 0 is the direct call -----------------------------------------------------------------

TEST_P(D3D9ApiTest, ForwardingWithFlagZeroAnswersAsTheDirectTwin)
{
    IDirect3DTexture9 *texture = nullptr;
    // A one-level 64x64 texture in system memory, made with flag 0; the pairs below run against it
    // and against the 16x16 surface.
    ASSERT_EQ(G_D3D9_ApiCreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texture, nullptr, 0), D3D_OK);
    IDirect3DSurface9 *plain = nullptr;
    ASSERT_EQ(G_D3D9_ApiCreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plain, nullptr, 0),
              D3D_OK);
    IDirect3DSurface9 *level = nullptr;
    IDirect3DTexture9 *unused = nullptr;
    D3DLOCKED_RECT locked = {};
    // Lies wholly past the 16x16 surface, so both forms of the fill must fail the same way.
    const RECT outside = {60, 60, 70, 70};
    struct Pair {
        const char *what;
        std::function<HRESULT()> forwarded, direct;
    };
    // Each pair leaves the resources as it found them, so both sides meet the same state.
    const Pair pairs[] = {
        {"a texture of width 0",
         [&] { return G_D3D9_ApiCreateTexture(0, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &unused, nullptr, 0); },
         [&] { return G_D3D9_ApiCreateTextureDirect(0, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &unused, nullptr); }},
        {"level 3 of a one-level texture", [&] { return G_D3D9_ApiTextureGetSurfaceLevel(texture, 3, &level, 0); },
         [&] { return G_D3D9_ApiTextureGetSurfaceLevelDirect(texture, 3, &level); }},
        {"unlocking what is not locked", [&] { return G_D3D9_ApiTextureUnlockRect(texture, 0, 0); },
         [&] { return G_D3D9_ApiTextureUnlockRectDirect(texture, 0); }},
        {"a colour fill outside the surface", [&] { return G_D3D9_ApiColorFill(plain, &outside, 0xFF00FF, 0); },
         [&] { return G_D3D9_ApiColorFillDirect(plain, &outside, 0xFF00FF); }},
        {"a colour fill", [&] { return G_D3D9_ApiColorFill(plain, nullptr, 0xFF00FF, 0); },
         [&] { return G_D3D9_ApiColorFillDirect(plain, nullptr, 0xFF00FF); }},
        {"a reference taken and given back",
         [&] { texture->AddRef(); return static_cast<HRESULT>(G_D3D9_ApiRelease(texture, 0)); },
         [&] { texture->AddRef(); return static_cast<HRESULT>(G_D3D9_ApiReleaseDirect(texture)); }},
        {"a lock and its unlock",
         [&] {
             // The read-only lock is followed by its unlock only on success, so a failed lock
             // returns its own code and leaves nothing locked for the direct side.
             const HRESULT lock = G_D3D9_ApiSurfaceLockRect(plain, &locked, nullptr, D3DLOCK_READONLY, 0);
             return lock == D3D_OK ? G_D3D9_ApiSurfaceUnlockRect(plain, 0) : lock;
         },
         [&] {
             const HRESULT lock = G_D3D9_ApiSurfaceLockRectDirect(plain, &locked, nullptr, D3DLOCK_READONLY);
             return lock == D3D_OK ? G_D3D9_ApiSurfaceUnlockRectDirect(plain) : lock;
         }},
    };
    // Failure codes count too: a pair passes only if the flag-0 form returns the device's HRESULT
    // unchanged, error or not.
    for (const Pair &pair : pairs) EXPECT_EQ(pair.forwarded(), pair.direct()) << pair.what;
    // Both width-0 creations were refused, so no texture came back through unused.
    EXPECT_EQ(unused, nullptr);
    // Release answers the remaining reference count; 0 here shows every AddRef in the pairs was
    // balanced by a release.
    EXPECT_EQ(G_D3D9_ApiRelease(plain, 0), 0u);
    EXPECT_EQ(G_D3D9_ApiRelease(texture, 0), 0u);
}

// ---- Off the main thread -----------------------------------------------------------------------

DWORD WINAPI CreateTextureOnPlainThread(void *context)
{
    // Flag 1 asks for the call to be carried over to the main thread; from a thread that is not an
    // asynchronous-load worker the wrapper refuses and its -1 becomes the thread's return value.
    auto *texture = static_cast<IDirect3DTexture9 **>(context);
    return static_cast<DWORD>(
        G_D3D9_ApiCreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, texture, nullptr, 1));
}

TEST_P(D3D9ApiTest, FlagSetOnAPlainThreadIsRefusedWithoutCallingTheDevice)
{
    ObserverScope observer;
    QnTest::LogCapture log;
    // A non-null value the refused call must leave untouched, which shows the out pointer was
    // never written.
    IDirect3DTexture9 *untouched = reinterpret_cast<IDirect3DTexture9 *>(uintptr_t{0x5A5A});
    EXPECT_EQ(QnTest::RunOnPlainThread(CreateTextureOnPlainThread, &untouched), -1);
    EXPECT_EQ(untouched, reinterpret_cast<IDirect3DTexture9 *>(uintptr_t{0x5A5A}));
    // An empty observer list shows the device method was never reached, not merely that it failed.
    EXPECT_TRUE(TakeObserved().empty());
}

// A worker creates a texture, locks it, writes a texel, unlocks and releases it.
struct WorkerTexture {
    // Set last by InterlockedExchange, after every other field has been written, so the main
    // thread may read the results once it sees 1.
    volatile LONG done = 0;
    // The results start at 1, not 0, so a step that never ran cannot pass for success.
    int created = 1, locked = 1, unlocked = 1;
    ULONG released = 1;
    IDirect3DTexture9 *texture = nullptr;
    int pitch = 0;
};

// Each step runs only if the previous one returned 0, and the texture is released even when the
// lock failed, so a created texture is always given back.
int UseTextureOnWorker(AsyncLoadItem *item)
{
    auto *work = static_cast<WorkerTexture *>(QnTest::ReadTestLoad(item).context);
    work->created = G_D3D9_ApiCreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &work->texture, nullptr, 1);
    if (work->created == 0) {
        D3DLOCKED_RECT locked = {};
        work->locked = G_D3D9_ApiTextureLockRect(work->texture, 0, &locked, nullptr, 0, 1);
        if (work->locked == 0) {
            work->pitch = locked.Pitch;
            // A8R8G8B8 holds one 32-bit texel per four bytes, so the first texel is written as a
            // uint32_t at the start of the locked rows.
            static_cast<uint32_t *>(locked.pBits)[0] = 0xFF102030;
            work->unlocked = G_D3D9_ApiTextureUnlockRect(work->texture, 0, 1);
        }
        work->released = G_D3D9_ApiRelease(work->texture, 1);
    }
    InterlockedExchange(&work->done, 1);
    return 0;
}

TEST_P(D3D9ApiTest, FromAWorkerTheCallRunsOnTheMainThread)
{
    ObserverScope observer;
    WorkerTexture work;
    ASSERT_GE(QnTest::QueueTestLoad(UseTextureOnWorker, -1, &work), 0);
    // The main thread serves the forwarded calls while it waits; the worker's flag-1 calls can
    // only complete through this loop.
    ASSERT_TRUE(QnTest::ServeUntil([&] { return work.done != 0; }));
    EXPECT_EQ(work.created, 0);
    EXPECT_NE(work.texture, nullptr);
    EXPECT_EQ(work.locked, 0);
    // A 64-texel row of 4-byte texels needs at least 256 bytes, and the row pitch may be wider
    // than that.
    EXPECT_GE(work.pitch, 64 * 4);
    EXPECT_EQ(work.unlocked, 0);
    EXPECT_EQ(work.released, 0u);

    const std::vector<D3D9ApiCall> calls = TakeObserved();
    std::vector<std::string> methods;
    for (const D3D9ApiCall &call : calls) {
        methods.push_back(call.method);
        // The calls were issued on the worker, yet each was observed on this thread, the main
        // thread that served them.
        EXPECT_EQ(call.threadId, GetCurrentThreadId()) << call.method;
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"CreateTexture", "TextureLockRect", "TextureUnlockRect", "Release"}));
    ASSERT_FALSE(calls.empty());
    // The eight recorded arguments are the direct form's: width, height, levels, usage, format,
    // pool, out pointer and shared handle. The flag is not among them, so index 0 holds the width
    // of 64 and index 4 holds the format.
    EXPECT_EQ(calls[0].argumentCount, 8);
    EXPECT_EQ(calls[0].arguments[0], 64u);
    EXPECT_EQ(calls[0].arguments[4], static_cast<uintptr_t>(D3DFMT_A8R8G8B8));
    // The lock was made on the very texture that the worker received from the forwarded creation.
    EXPECT_EQ(calls[1].arguments[0], reinterpret_cast<uintptr_t>(work.texture));
}

// ---- Buffers ------------------------------------------------------------------------------------

TEST_P(D3D9ApiTest, BufferCreationAnswersZeroOrMinusOne)
{
    IDirect3DVertexBuffer9 *vertices = nullptr;
    IDirect3DIndexBuffer9 *indices = nullptr;
    // Length 0 is refused by the device: -1, not its HRESULT.
    EXPECT_EQ(G_D3D9_ApiCreateVertexBuffer(0, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices, 0), -1);
    EXPECT_EQ(G_D3D9_ApiCreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, 0), -1);
    // The direct form passes the device's failing HRESULT through, and that code is not -1; the
    // forwarding form collapses any failure to -1 instead.
    const HRESULT refused = G_D3D9_ApiCreateVertexBufferDirect(0, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices, nullptr);
    EXPECT_TRUE(FAILED(refused));
    EXPECT_NE(refused, -1);
    EXPECT_EQ(vertices, nullptr);

    ASSERT_EQ(G_D3D9_ApiCreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices, 0), 0);
    ASSERT_EQ(G_D3D9_ApiCreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, 0), 0);
    void *data = nullptr;
    // Offset 0 with size 0 locks the whole buffer, so a non-null data pointer comes back.
    EXPECT_EQ(G_D3D9_ApiVertexBufferLock(vertices, 0, 0, &data, 0, 0), D3D_OK);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(G_D3D9_ApiVertexBufferUnlock(vertices, 0), D3D_OK);
    EXPECT_EQ(G_D3D9_ApiIndexBufferLock(indices, 0, 0, &data, 0, 0), D3D_OK);
    EXPECT_EQ(G_D3D9_ApiIndexBufferUnlock(indices, 0), D3D_OK);
    EXPECT_EQ(G_D3D9_ApiRelease(vertices, 0), 0u);
    EXPECT_EQ(G_D3D9_ApiRelease(indices, 0), 0u);

    // Without a device the device is not reached at all.
    IDirect3DDevice9 *device = D3D9DeviceState.device;
    // With the device pointer cleared, both flag values answer -1 before anything is observed. The
    // pointer is put back at the end so TearDown releases the real device.
    D3D9DeviceState.device = nullptr;
    ObserverScope observer;
    vertices = nullptr;
    EXPECT_EQ(G_D3D9_ApiCreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vertices, 0), -1);
    EXPECT_EQ(G_D3D9_ApiCreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices, 1), -1);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_TRUE(TakeObserved().empty());
    D3D9DeviceState.device = device;
}

// ---- Formats and the scene ------------------------------------------------------------------------

TEST_P(D3D9ApiTest, FormatColorDataDepthChecksAndTheMultisampleSearch)
{
    // channelCount 0 marks a format checked by its total bit count and masks; any other value
    // selects the per-channel checks.
    struct ColorCase {
        D3DFORMAT format;
        int colorBits, channelCount, channelBits, floatFlag;
        uint32_t red, alpha;
    };
    const ColorCase colors[] = {
        {D3DFMT_X8R8G8B8, 32, 0, 0, 0, 0xFF0000, 0},
        {D3DFMT_A4R4G4B4, 16, 0, 0, 0, 0xF00, 0xF000},
        {D3DFMT_A8B8G8R8, 32, 0, 0, 0, 0xFF, 0xFF000000},
        {D3DFMT_G16R16F, 0, 2, 16, 1, 0, 0},
        {D3DFMT_L8, 0, 1, 8, 0, 0, 0},
    };
    for (const ColorCase &c : colors) {
        const COLORFORMAT *data = G_D3D9_GetFormatColorData(c.format);
        ASSERT_NE(data, nullptr) << c.format;
        // A second lookup returns the same address as the first.
        EXPECT_EQ(G_D3D9_GetFormatColorData(c.format), data);
        if (c.channelCount == 0) {
            EXPECT_EQ(data->colorBits, c.colorBits) << c.format;
            EXPECT_EQ(data->redMask, c.red) << c.format;
            EXPECT_EQ(data->alphaMask, c.alpha) << c.format;
        } else {
            EXPECT_EQ(data->channelCount, c.channelCount) << c.format;
            EXPECT_EQ(data->channelBits, c.channelBits) << c.format;
            EXPECT_EQ(data->floatFlag, c.floatFlag) << c.format;
        }
    }
    // Block-compressed, depth and unknown formats carry no colour data and return null.
    for (D3DFORMAT none : {D3DFMT_DXT1, D3DFMT_DXT5, D3DFMT_D16, D3DFMT_UNKNOWN})
        EXPECT_EQ(G_D3D9_GetFormatColorData(none), nullptr) << none;

    // Measured here: D32 refused, D24X8 and D16 accepted against the 32-bit screen.
    EXPECT_EQ(G_D3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X8), 0);
    EXPECT_EQ(G_D3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), 0);
    EXPECT_EQ(G_D3D9_CheckDepthFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D32), -1);

    // Only 4 samples with one quality level: 8 comes down to 4, quality to 0.
    int count = 8, quality = 5;
    EXPECT_EQ(G_D3D9_ApiFindMultiSampleQuality(D3DFMT_X8R8G8B8, &count, &quality, 0, 0), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(quality, 0);
    count = 8;
    quality = 5;
    // With its last argument set to 1 this form answers -1 and leaves the count at 8, yet it still
    // resets the quality to 0.
    EXPECT_EQ(G_D3D9_FindMultiSampleQuality(D3DFMT_X8R8G8B8, &count, &quality, 1), -1);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(quality, 0);
    count = 0;
    quality = 3;
    // A count of 0 succeeds and likewise brings the quality to 0.
    EXPECT_EQ(G_D3D9_FindMultiSampleQuality(D3DFMT_X8R8G8B8, &count, &quality, 0), 0);
    EXPECT_EQ(quality, 0);
}

TEST_P(D3D9ApiTest, TheSceneOpensAndClosesOnce)
{
    ObserverScope observer;
    // Forced closed so the first call below really opens a scene; the second must see inScene 1
    // and do nothing, leaving one BeginScene and one EndScene in the observer.
    D3D9DeviceState.inScene = 0;
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_BeginSceneIfNeeded();
    EXPECT_EQ(D3D9DeviceState.inScene, 1);
    G_D3D9_EndSceneIfNeeded();
    G_D3D9_EndSceneIfNeeded();
    EXPECT_EQ(D3D9DeviceState.inScene, 0);
    std::vector<std::string> methods;
    for (const D3D9ApiCall &call : TakeObserved()) methods.push_back(call.method);
    EXPECT_EQ(methods, (std::vector<std::string>{"BeginScene", "EndScene"}));
}

// ---- Releases -----------------------------------------------------------------------------------

TEST_P(D3D9ApiTest, ReleasesDoNothingTheSecondTime)
{
    QnTest::LogCapture log;
    // 0 means the freshly made device is usable.
    EXPECT_EQ(G_D3D9_ApiTestCooperativeLevel(), 0);
    // While the object lives it names its kind, whatever back end draws.
    const int kind = GetParam().extended ? GRAPHICS_API_KIND_D3D9EX : GRAPHICS_API_KIND_D3D9;
    EXPECT_EQ(G_D3D9_GetApiKind(), kind);
    EXPECT_EQ(G_Hw_GetApiKind(), kind);
    EXPECT_EQ(G_D3D9_GetDevice(), D3D9DeviceState.device);
    EXPECT_EQ(G_D3D9_HasDevice(), 1);
    // The second round must return the same answers and must not log again; the counts of 1 below
    // prove each release logged only on the first round.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(G_D3D9_ApiReleaseDeviceAndSwapChain(), 0);
        EXPECT_EQ(G_D3D9_ApiReleaseObject(), 0u);
        EXPECT_EQ(G_D3D9_ApiFreeLibrary(), 0);
    }
    EXPECT_EQ(log.count(L"d3d9.dll の解放 1"), 1) << log.joined();
    EXPECT_EQ(log.count(L"Direct3DDevice9 の解放 2"), 1) << log.joined();
    EXPECT_EQ(G_D3D9_ApiHasDevice(), 0);
    EXPECT_EQ(G_D3D9_ApiHasObject(), 0);
    EXPECT_EQ(G_D3D9_ApiGetDevice(), nullptr);
    EXPECT_EQ(D3D9DeviceState.swapChain, nullptr);
    // The extended pointer is left to the next creation.
    EXPECT_EQ(G_D3D9_ApiHasObjectEx(), GetParam().extended ? 1 : 0);
    // Once the objects are gone, the hardware layer reports no API kind, while the extended
    // pointer above still remains.
    EXPECT_EQ(G_Hw_GetApiKind(), GRAPHICS_API_KIND_NONE);
}

// ---- A lost device --------------------------------------------------------------------------------

// A Reset while a default-pool render target lives fails and leaves the plain
// device lost until it is made again.
TEST(D3D9ApiLostTest, ResetWithALiveRenderTargetLeavesThePlainDeviceLost)
{
    // Sound and input are skipped, and a 320x240 32-bit window mode is requested before the
    // library starts, giving the plain device (api 1) its screen.
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    ASSERT_EQ(RequestScreenMode(320, 240, 32, 0), 0);
    ASSERT_TRUE(QnTest::StartLibraryBesideD3D9TestDevice(1));
    ASSERT_TRUE(MakeDevice(false));
    EXPECT_EQ(G_D3D9_ApiTestCooperativeLevel(), 0);
    IDirect3DSurface9 *target = nullptr;
    ASSERT_EQ(G_D3D9_ApiCreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr, 0),
              D3D_OK);
    D3DPRESENT_PARAMETERS parameters = QnTest::D3D9PresentParameters();
    // A default-pool render target is still alive, so Reset fails with D3DERR_INVALIDCALL.
    EXPECT_EQ(D3D9DeviceState.device->Reset(&parameters), D3DERR_INVALIDCALL);
    // The direct form reports D3DERR_DEVICENOTRESET, and the wrapper turns that lost state into 1.
    EXPECT_EQ(G_D3D9_ApiTestCooperativeLevelDirect(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(G_D3D9_ApiTestCooperativeLevel(), 1);
    // The target must be released before the device is made anew.
    G_D3D9_ApiRelease(target, 0);
    // Never a second Reset: the device is made anew.
    ReleaseDevice();
    ASSERT_TRUE(MakeDevice(false));
    EXPECT_EQ(G_D3D9_ApiTestCooperativeLevel(), 0);
    ReleaseDevice();
    EndLibraryLocked();
    SelectGraphicsApi(0);
}

} // namespace
