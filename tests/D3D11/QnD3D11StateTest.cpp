// The Direct3D 11 back end's device state on Wine's real device: the
// bound-state setters and what they send (counted with the wrappers'
// observer, read back from the context), the four state-object caches and
// their ready tables, the constant buffers, and the lights, fog, material and
// matrices as they land in the base buffers' system copies. Calls that would
// reach the device with stand-in objects are answered by the observer.

#include "Windows/D3D11/QnD3D11State.h"

#include "../Base/QnASyncLoadTestSupport.h"
#include "QnApiObserver.h"
#include "QnD3D11TestSupport.h"
#include "QnLogCapture.h"
#include "QnOtherWindow.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <d3dcommon.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;
using namespace QnD3D11Test;

namespace {

// ---- What the observer saw ---------------------------------------------------------------------

// Methods the observer answers itself: binding stand-in objects the device never made.
std::vector<std::string> Answered;
// A creator the observer fails.
std::string Failing;

void Observe(D3D11ApiCall &call)
{
    QnTest::ObservedCalls<D3D11ApiCall>::Add(call);
    const std::string method = call.method;
    for (const std::string &name : Answered)
        if (name == method) call.answered = 1;
    if (method == Failing) {
        call.answered = 1;
        call.result = E_FAIL;
    }
}

// Installs Observe for as long as the object lives. SetUp makes a new scope after the reset, and
// TearDown deletes it, so each test counts only its own calls.
struct ObserverScope : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver> {
    ObserverScope() : QnTest::ObserverScope<D3D11ApiCall, D3D11ApiObserver>(SetD3D11ApiObserver, Observe) {}
};

// Hands back the calls seen since the last Take and clears the list. Tests call it once before the
// step they measure, so calls made while building fixtures are not counted.
std::vector<D3D11ApiCall> Take() { return QnTest::ObservedCalls<D3D11ApiCall>::Take(); }

// Keeps the calls whose method string matches exactly, in the order they were made, so
// arguments[0] of the first match is the first call's first argument.
std::vector<D3D11ApiCall> Named(const std::vector<D3D11ApiCall> &calls, const char *method)
{
    std::vector<D3D11ApiCall> found;
    for (const D3D11ApiCall &call : calls)
        if (std::string(call.method) == method) found.push_back(call);
    return found;
}

int CountOf(const std::vector<D3D11ApiCall> &calls, const char *method)
{
    return static_cast<int>(Named(calls, method).size());
}

// Builds a non-null pointer the device never made. For example, 0x51 becomes 0x510, which is
// aligned to 16 bytes. Such pointers may only reach methods listed in Answered, or code that never
// calls the device.
template <class T> T *Fake(uintptr_t n) { return reinterpret_cast<T *>(n << 4); }

float Float(const float *f, int i) { return f[i]; }
// Reads a slot of a float buffer as its raw 32-bit pattern, for slots that hold integers such as a
// light type or a comparison function. memcpy avoids reading the float through an int pointer.
int32_t Bits(const float *f, int i)
{
    int32_t bits;
    std::memcpy(&bits, &f[i], sizeof bits);
    return bits;
}

// A small texture with a shader-resource view and a render-target view.
struct Target {
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *srv = nullptr;
    ID3D11RenderTargetView *rtv = nullptr;

    // Creates one R8G8B8A8 texture that can be both sampled and drawn into. The shader-resource
    // view covers every mip level. The render-target view covers only the rtvMip level, so a 64 x
    // 32 texture viewed at mip 1 draws into a 32 x 16 surface.
    Target(int width, int height, int mips = 1, int rtvMip = 0)
    {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = static_cast<UINT>(mips);
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        EXPECT_EQ(G_D3D11_ApiCreateTexture2D(&desc, nullptr, &texture), S_OK);
        EXPECT_EQ(G_D3D11_ApiCreateShaderResourceView(texture, nullptr, &srv), S_OK);
        D3D11_RENDER_TARGET_VIEW_DESC view = {};
        view.Format = desc.Format;
        view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipSlice = static_cast<UINT>(rtvMip);
        EXPECT_EQ(G_D3D11_ApiCreateRenderTargetView(texture, &view, &rtv), S_OK);
    }
    // Releases the views before the texture they were made from, the reverse of creation order.
    // This keeps the suite's final live-object count at zero.
    ~Target()
    {
        ReleaseInto(rtv, G_D3D11_ApiReleaseRenderTargetView);
        ReleaseInto(srv, G_D3D11_ApiReleaseShaderResourceView);
        ReleaseInto(texture, G_D3D11_ApiReleaseTexture2D);
    }
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;
};


// The library runs on the software renderer; the suite makes the device and
// its base buffers as start-up will, each test starts from the default
// states, and the suite ends with everything released to zero live objects.
class D3D11StateTest : public testing::Test {
protected:
    // The device and the base constant buffers are made once for the whole suite and shared by
    // every test, so a test that changes device-wide records must put them back.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(StartWindowedLibrary(), 0);
        ASSERT_EQ(QnD3D11Test::CreateDevice(), 0);
        ASSERT_EQ(G_D3D11_CreateBaseConstantBuffers(), 0);
    }
    // Releases everything, then dumps the object counts. The last logged line must report a total
    // of 0, and the list of constant buffers must be empty. A test that leaks a view or buffer
    // fails here rather than in its own body.
    static void TearDownTestSuite()
    {
        ReleaseStatesAndDevice();
        {
            QnTest::LogCapture log;
            G_D3D11_ApiDumpObjectCounts();
            EXPECT_FALSE(log.entries().empty());
            if (!log.entries().empty()) {
                EXPECT_EQ(log.entries().back(), L"Direct3D11 のオブジェクト合計数 : 0\n");
            }
        }
        EXPECT_EQ(D3D11BaseConstantBuffers.listCount, 0);
        EndLibraryLocked();
    }
    void SetUp() override
    {
        Answered.clear();
        Failing.clear();
        // The bound-state, vertex-batch, draw-mode and lighting records are cleared before the
        // reset, so each test sees the defaults the reset writes and not what the previous test
        // left.
        D3D11BoundState = {};
        D3D11VertexBatch = {};
        D3D11DrawMode = {};
    D3D11DrawMode = {};
        D3D11Lighting3D = {};
        ASSERT_EQ(G_D3D11_ResetDeviceStates(), 0);
        // The refresh leaves the samplers to go out with the first draw.
        ASSERT_EQ(G_D3D11_ApplyPendingStates(), 0);
        // The observer goes in only after the reset and the first apply, so their calls are not
        // counted against the test.
        observer_ = new ObserverScope();
    }
    void TearDown() override { delete observer_; }
    ObserverScope *observer_ = nullptr;
};

} // namespace

// ---- Defaults ---------------------------------------------------------------------------------------

TEST_F(D3D11StateTest, DefaultsAreBoundOnTheContext)
{
    // Reads the bound state back from the context itself rather than from the library's records.
    // This checks what the reset really sent.
    ID3D11DeviceContext *context = D3D11DeviceState.context;
    const D3D11OutputWindow &main = D3D11DeviceState.outputWindows[0];
    ID3D11RenderTargetView *rtv = nullptr;
    context->OMGetRenderTargets(1, &rtv, nullptr);
    EXPECT_EQ(rtv, main.backBufferRtv);
    if (rtv != nullptr) rtv->Release();
    D3D11_VIEWPORT viewport = {};
    UINT count = 1;
    context->RSGetViewports(&count, &viewport);
    // 320 x 240 is the size of the main window's back buffer, which the reset binds to slot 0.
    EXPECT_EQ(viewport.Width, 320.0f);
    EXPECT_EQ(viewport.Height, 240.0f);

    ID3D11RasterizerState *rasterizer = nullptr;
    context->RSGetState(&rasterizer);
    ASSERT_NE(rasterizer, nullptr);
    D3D11_RASTERIZER_DESC r = {};
    rasterizer->GetDesc(&r);
    rasterizer->Release();
    EXPECT_EQ(r.CullMode, D3D11_CULL_NONE);
    EXPECT_EQ(r.FillMode, D3D11_FILL_SOLID);
    EXPECT_TRUE(r.MultisampleEnable);

    ID3D11DepthStencilState *depth = nullptr;
    context->OMGetDepthStencilState(&depth, nullptr);
    ASSERT_NE(depth, nullptr);
    D3D11_DEPTH_STENCIL_DESC d = {};
    depth->GetDesc(&d);
    depth->Release();
    EXPECT_FALSE(d.DepthEnable);   // the runtime reads a disabled depth test back as its own defaults
    // The cached description keeps LESS_EQUAL ready for when depth is turned on, even though the
    // context reports the test as disabled.
    EXPECT_EQ(D3D11DepthStencilStateCache.desc.DepthFunc, D3D11_COMPARISON_LESS_EQUAL);

    ID3D11SamplerState *samplers[16] = {};
    context->PSGetSamplers(0, 16, samplers);
    for (int slot = 0; slot < 16; ++slot) {
        ASSERT_NE(samplers[slot], nullptr) << slot;
        D3D11_SAMPLER_DESC s = {};
        samplers[slot]->GetDesc(&s);
        samplers[slot]->Release();
        EXPECT_EQ(s.Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
        EXPECT_EQ(s.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
        // MaxAnisotropy is checked in the library's cache and not on the context. The point filter
        // ignores it there.
        EXPECT_EQ(D3D11SamplerStateCache.descs[slot].MaxAnisotropy, 16u);
    }
    // Every slot shares the one ready sampler of that description.
    EXPECT_EQ(D3D11SamplerStateCache.current[0], D3D11SamplerStateCache.current[15]);

    const float *lights = G_D3D11_BaseConstants(D3D11_CB_LIGHTS);
    // Base-buffer slots 168, 180 and 184 are read again by the material and fog tests, which write
    // the values these defaults are compared against.
    EXPECT_EQ(Float(lights, 168), 0.8f);
    EXPECT_EQ(Float(lights, 180), 20.0f);
    EXPECT_EQ(Float(lights, 184), 1.0f);   // fog 0 .. 1
    EXPECT_EQ(D3D11VertexBatch.drawColor, 0xFFFFFFFFu);
    EXPECT_EQ(D3D11BoundState.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

// ---- Bound objects -----------------------------------------------------------------------------------

TEST_F(D3D11StateTest, RenderTargetsAreCommittedOnceAndOnlyWhenTheSizesAgree)
{
    const D3D11OutputWindow &main = D3D11DeviceState.outputWindows[0];
    ID3D11DeviceContext *context = D3D11DeviceState.context;
    Target small(128, 128);
    Target same(320, 240);
    Take();

    // Slot 0 already holds the back buffer after the reset, so binding it again sends nothing.
    EXPECT_EQ(G_D3D11_StateSetRenderTarget(main.backBuffer, main.backBufferRtv, 0), 0);
    EXPECT_EQ(CountOf(Take(), "OMSetRenderTargets"), 0);

    // A 128 x 128 target beside the 320 x 240 one is kept but not sent.
    EXPECT_EQ(G_D3D11_StateSetRenderTarget(small.texture, small.rtv, 1), 0);
    EXPECT_EQ(CountOf(Take(), "OMSetRenderTargets"), 0);
    EXPECT_EQ(D3D11BoundState.targetTextures[1], small.texture);
    EXPECT_EQ(D3D11BoundState.targetDescs[1].Width, 128u);
    ID3D11RenderTargetView *bound[2] = {};
    context->OMGetRenderTargets(2, bound, nullptr);
    EXPECT_EQ(bound[0], main.backBufferRtv);
    EXPECT_EQ(bound[1], nullptr);
    for (ID3D11RenderTargetView *view : bound)
        if (view != nullptr) view->Release();

    // Once the sizes agree the whole set goes in one call.
    EXPECT_EQ(G_D3D11_StateSetRenderTarget(same.texture, same.rtv, 1), 0);
    EXPECT_EQ(CountOf(Take(), "OMSetRenderTargets"), 1);
    context->OMGetRenderTargets(2, bound, nullptr);
    EXPECT_EQ(bound[0], main.backBufferRtv);
    EXPECT_EQ(bound[1], same.rtv);
    for (ID3D11RenderTargetView *view : bound)
        if (view != nullptr) view->Release();

    // Slot 8 is past the eight render-target slots 0..7 and is refused with -1.
    EXPECT_EQ(G_D3D11_StateSetRenderTarget(same.texture, same.rtv, 8), -1);
    // A null target in slot 1 clears it with 0, so later tests do not find this test's texture
    // bound when the Target objects release it.
    EXPECT_EQ(G_D3D11_StateSetRenderTarget(nullptr, nullptr, 1), 0);
}

TEST_F(D3D11StateTest, SlotZeroTakesTheViewportOfTheViewsMipLevel)
{
    const D3D11OutputWindow &main = D3D11DeviceState.outputWindows[0];
    // The view is of mip 1 of a 64 x 32 texture, so the viewport must come out as 32 x 16: each
    // level halves both sides.
    Target mipped(64, 32, 3, 1);
    ASSERT_EQ(G_D3D11_StateSetRenderTarget(mipped.texture, mipped.rtv, 0), 0);
    D3D11_VIEWPORT viewport = {};
    UINT count = 1;
    D3D11DeviceState.context->RSGetViewports(&count, &viewport);
    EXPECT_EQ(viewport.Width, 32.0f);
    EXPECT_EQ(viewport.Height, 16.0f);
    // Setting the back buffer again restores the 320 x 240 viewport that the defaults test
    // expects.
    EXPECT_EQ(G_D3D11_StateSetRenderTarget(main.backBuffer, main.backBufferRtv, 0), 0);
    EXPECT_EQ(D3D11BoundState.viewport.Width, 320.0f);
}

TEST_F(D3D11StateTest, ShaderResourcesGoOutAsOneSpanFromFirstToLastChange)
{
    Target a(4, 4), b(4, 4), c(4, 4), x(4, 4), y(4, 4);
    ID3D11ShaderResourceView *first[3] = {a.srv, b.srv, c.srv};
    // The first bind fills slots 0..2. Take then discards that call, so each case measures only
    // the difference from the set before it.
    ASSERT_EQ(G_D3D11_StateSetShaderResources(0, 3, first), 0);
    Take();

    struct Case {
        ID3D11ShaderResourceView *views[3];
        UINT start, count;
    };
    // Each case lists the views, the start slot and the count of the single PSSetShaderResources
    // call expected. The range runs from the first changed slot to the last changed slot, and
    // every slot between them is sent.
    const Case cases[] = {
        {{a.srv, x.srv, c.srv}, 1, 1},   // only the middle one changed
        {{x.srv, b.srv, y.srv}, 0, 3},   // both ends changed: the middle goes again
    };
    // Cases run in order, and each compares against the set the case before it left. Case two
    // therefore compares {x, b, y} with {a, x, c}: slots 0 and 2 differ, so slots 0..2 go out in
    // one call with count 3.
    for (const Case &k : cases) {
        ASSERT_EQ(G_D3D11_StateSetShaderResources(0, 3, k.views), 0);
        const std::vector<D3D11ApiCall> sent = Named(Take(), "PSSetShaderResources");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].arguments[0], k.start);
        EXPECT_EQ(sent[0].arguments[1], k.count);
        ID3D11ShaderResourceView *bound[3] = {};
        D3D11DeviceState.context->PSGetShaderResources(0, 3, bound);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(bound[i], k.views[i]) << i;
            if (bound[i] != nullptr) bound[i]->Release();
        }
    }
    // Repeating the last set exactly makes no call at all.
    ASSERT_EQ(G_D3D11_StateSetShaderResources(0, 3, cases[1].views), 0);
    EXPECT_TRUE(Take().empty());
    ID3D11ShaderResourceView *none[3] = {};
    // The views are unbound before the Target destructors release the textures.
    EXPECT_EQ(G_D3D11_StateSetShaderResources(0, 3, none), 0);
}

TEST_F(D3D11StateTest, KeptVertexShaderSurvivesAKeepingResetOnly)
{
    Answered = {"VSSetShader", "IASetInputLayout"};
    auto *shader = Fake<ID3D11VertexShader>(0x51);
    auto *layout = Fake<ID3D11InputLayout>(0x52);
    // The second argument marks the shader as kept, which the reset below tests.
    ASSERT_EQ(G_D3D11_StateSetVertexShader(shader, 1), 0);
    ASSERT_EQ(G_D3D11_StateSetInputLayout(layout), 0);
    EXPECT_EQ(CountOf(Take(), "VSSetShader"), 1);
    // The same shader again sends nothing.
    EXPECT_EQ(G_D3D11_StateSetVertexShader(shader, 1), 0);
    EXPECT_TRUE(Take().empty());

    // A reset with 1 leaves a kept shader bound and makes no call.
    EXPECT_EQ(G_D3D11_StateResetVertexShader(1), 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(D3D11BoundState.vertexShader, shader);

    // A reset with 0 clears the shader and the input layout together. Each clearing call carries a
    // null first argument, and the kept flag is cleared as well.
    EXPECT_EQ(G_D3D11_StateResetVertexShader(0), 0);
    const std::vector<D3D11ApiCall> calls = Take();
    ASSERT_EQ(CountOf(calls, "VSSetShader"), 1);
    EXPECT_EQ(Named(calls, "VSSetShader")[0].arguments[0], 0u);
    ASSERT_EQ(CountOf(calls, "IASetInputLayout"), 1);
    EXPECT_EQ(Named(calls, "IASetInputLayout")[0].arguments[0], 0u);
    EXPECT_EQ(D3D11BoundState.vertexShader, nullptr);
    EXPECT_EQ(D3D11BoundState.inputLayout, nullptr);
    EXPECT_EQ(D3D11BoundState.vertexShaderKept, 0);
}

TEST_F(D3D11StateTest, BadShaderHandlesBindNothing)
{
    // The handles cover negative, zero, an arbitrary large value and the largest int. Each must be
    // refused by both setters before any call reaches the device.
    const int handles[] = {-1, 0, 0x12345678, 0x7FFFFFFF};
    for (int handle : handles) {
        EXPECT_EQ(G_D3D11_StateSetPixelShaderHandle(handle), -1) << handle;
        EXPECT_EQ(G_D3D11_StateSetVertexShaderHandle(handle), -1) << handle;
    }
    EXPECT_TRUE(Take().empty());
}

TEST_F(D3D11StateTest, SettingsCompareAfterTheirMapping)
{
    D3D11RasterizerStateCacheRecord &r = D3D11RasterizerStateCache;
    D3D11DepthStencilStateCacheRecord &d = D3D11DepthStencilStateCache;

    // Settings are compared after they are mapped to Direct3D values, not as the raw numbers
    // passed in. Here 1 maps to back culling, 2 to front culling, and 5 to no culling.
    ASSERT_EQ(G_D3D11_StateSetCullMode(1), 0);
    EXPECT_EQ(r.desc.CullMode, D3D11_CULL_BACK);
    // statesChanged is cleared by hand after the apply so the next lines can show that a setter
    // which changes nothing leaves it at 0.
    G_D3D11_ApplyPendingStates();
    D3D11DrawMode.statesChanged = 0;
    EXPECT_EQ(G_D3D11_StateSetCullMode(1), 0);
    EXPECT_EQ(r.dirty, 0);
    EXPECT_EQ(D3D11DrawMode.statesChanged, 0);
    EXPECT_EQ(G_D3D11_StateSetCullMode(2), 0);
    EXPECT_EQ(r.desc.CullMode, D3D11_CULL_FRONT);
    EXPECT_EQ(G_D3D11_StateSetCullMode(5), 0);
    EXPECT_EQ(r.desc.CullMode, D3D11_CULL_NONE);
    EXPECT_EQ(D3D11DrawMode.statesChanged, 1);

    // Any non-zero depth-write value maps to writing everything, so 7 and then 1 both give ALL.
    // After the apply, the second call finds the description unchanged and leaves the cache clean.
    ASSERT_EQ(G_D3D11_StateSetDepthWrite(7), 0);
    EXPECT_EQ(d.desc.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
    G_D3D11_ApplyPendingStates();
    EXPECT_EQ(G_D3D11_StateSetDepthWrite(1), 0);
    EXPECT_EQ(d.dirty, 0);

    // An unknown filter mode changes nothing.
    EXPECT_EQ(G_D3D11_StateSetFilterMode(3), -1);
    EXPECT_EQ(D3D11SamplerStateCache.filterMode, 0);
    EXPECT_EQ(D3D11SamplerStateCache.anyDirty, 0);
    // Mode 1 writes the linear filter into the descriptions of all slots.
    EXPECT_EQ(G_D3D11_StateSetFilterMode(1), 0);
    for (const D3D11_SAMPLER_DESC &s : D3D11SamplerStateCache.descs) EXPECT_EQ(s.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    // One slot alone makes the filter mode mixed.
    EXPECT_EQ(G_D3D11_StateSetSamplerFilter(D3D11_FILTER_ANISOTROPIC, 3), 0);
    EXPECT_EQ(D3D11SamplerStateCache.filterMode, -1);
    EXPECT_EQ(G_D3D11_StateSetSamplerFilter(D3D11_FILTER_ANISOTROPIC, 16), 0);

    // Slot 16 is past slots 0..15, the 16 slots the defaults test reads. The address and
    // anisotropy setters return -1 for it.
    EXPECT_EQ(G_D3D11_StateSetTextureAddress(1, 16), -1);
    EXPECT_EQ(G_D3D11_StateSetMaxAnisotropy(4, 16), -1);
    // Anisotropy 0 or less means 1.
    EXPECT_EQ(G_D3D11_StateSetMaxAnisotropy(0, 2), 0);
    EXPECT_EQ(D3D11SamplerStateCache.descs[2].MaxAnisotropy, 1u);
}

TEST_F(D3D11StateTest, RefreshAllSendsEverythingAgain)
{
    Take();
    // The refresh sends each listed piece of bound state at least once. It also uploads each base
    // constant buffer exactly once and clears the refreshAll flag.
    ASSERT_EQ(G_D3D11_StateRefreshAll(), 0);
    const std::vector<D3D11ApiCall> calls = Take();
    for (const char *method : {"RSSetViewports", "GSSetShader", "HSSetShader", "DSSetShader", "CSSetShader",
                               "PSSetSamplers", "RSSetState", "OMSetDepthStencilState", "OMSetBlendState",
                               "IASetPrimitiveTopology", "VSSetShader", "PSSetShader", "VSSetConstantBuffers",
                               "PSSetConstantBuffers"})
        EXPECT_GE(CountOf(calls, method), 1) << method;
    EXPECT_EQ(CountOf(calls, "UpdateSubresource"), D3D11_BASE_CONSTANT_BUFFER_COUNT);
    EXPECT_EQ(D3D11BoundState.refreshAll, 0);

    ID3D11Buffer *vs[4] = {};
    ID3D11Buffer *ps[4] = {};
    D3D11DeviceState.context->VSGetConstantBuffers(0, 4, vs);
    D3D11DeviceState.context->PSGetConstantBuffers(0, 4, ps);
    // Vertex-shader slots 0..3 hold base buffers 0..3. Pixel-shader slots 0..3 hold base buffers
    // 0, 4, 5 and 6, so buffer 0 is shared by both stages.
    const int psBase[4] = {0, 4, 5, 6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vs[i], D3D11BaseConstantBuffers.buffers[i]->buffer) << i;
        EXPECT_EQ(ps[i], D3D11BaseConstantBuffers.buffers[psBase[i]]->buffer) << i;
        if (vs[i] != nullptr) vs[i]->Release();
        if (ps[i] != nullptr) ps[i]->Release();
    }

    // The filter mode and the rasterizer and depth settings are re-stored
    // after the caches were resolved: they go out once more with the next
    // draw, then nothing.
    G_D3D11_ApplyPendingStates();
    // After the refresh, the next apply must send exactly these three calls, in this order. A
    // second apply must send nothing.
    EXPECT_EQ(Methods(Take()), (std::vector<std::string>{"PSSetSamplers", "RSSetState", "OMSetDepthStencilState"}));
    G_D3D11_ApplyPendingStates();
    EXPECT_TRUE(Take().empty());
}

TEST_F(D3D11StateTest, WithoutADeviceSettersRefuseAndRefreshDoesNothing)
{
    // The device pointer is saved and cleared so the setters see no device. It is put back before
    // anything is checked, so later tests keep the shared device.
    ID3D11Device *device = D3D11DeviceState.device;
    D3D11DeviceState.device = nullptr;
    const LIGHTPARAM light = {};
    EXPECT_EQ(G_D3D11_StateSetCullMode(2), -1);
    EXPECT_EQ(G_D3D11_StateSetRenderTarget(nullptr, nullptr, 0), -1);
    EXPECT_EQ(G_D3D11_StateSetLight(0, &light), -1);
    EXPECT_EQ(G_D3D11_StateSetFogRange(0.0f, 5.0f), -1);
    // ApplyFogRange and StateRefreshAll return 0 without a device, while the setter and
    // RefreshAllStates return -1. In every case no call is made.
    EXPECT_EQ(G_D3D11_ApplyFogRange(0.0f, 5.0f), 0);
    EXPECT_EQ(G_D3D11_StateRefreshAll(), 0);
    EXPECT_EQ(G_D3D11_RefreshAllStates(), -1);
    D3D11DeviceState.device = device;
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(D3D11RasterizerStateCache.desc.CullMode, D3D11_CULL_NONE);
    // The fog end stays at its default of 1, so the refused range 0..5 never reached the lighting
    // record.
    EXPECT_EQ(D3D11Lighting3D.fogEnd, 1.0f);
}

// ---- State-object caches -------------------------------------------------------------------------------

TEST_F(D3D11StateTest, ResolvingTwiceSendsOnce)
{
    // The fill mode marks the rasterizer cache dirty. The first apply clears the flag after
    // sending the state, so the second apply finds nothing to send.
    ASSERT_EQ(G_D3D11_StateSetFillMode(D3D11_FILL_WIREFRAME), 0);
    G_D3D11_ApplyPendingStates();
    EXPECT_EQ(CountOf(Take(), "RSSetState"), 1);
    G_D3D11_ApplyPendingStates();
    EXPECT_TRUE(Take().empty());
}

TEST_F(D3D11StateTest, DepthBiasTakesAOneOffObjectThatTheNextResolveReleases)
{
    D3D11RasterizerStateCacheRecord &r = D3D11RasterizerStateCache;
    // The count is read before the test, so the check is relative to the objects that already
    // exist.
    const int before = D3D11DeviceState.objectCounts[D3D11_OBJECT_RasterizerState];
    // A non-zero bias has no entry in the ready table, so resolving it creates a separate one-off
    // object and the live count rises by one.
    ASSERT_EQ(G_D3D11_StateSetDepthBias(1), 0);
    ASSERT_EQ(G_D3D11_ApplyRasterizerState(), 0);
    EXPECT_EQ(r.oneOff, 1);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_RasterizerState], before + 1);

    ASSERT_EQ(G_D3D11_StateSetDepthBias(0), 0);
    // Going back to bias 0 releases the one-off object, returning the count to its earlier value,
    // and selects the table entry again.
    ASSERT_EQ(G_D3D11_ApplyRasterizerState(), 0);
    EXPECT_EQ(r.oneOff, 0);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_RasterizerState], before);
    // Cull none (1), solid (3), depth clip and multisampling on.
    EXPECT_EQ(r.current, r.ready[1 * 16 + 3 * 4 + 2 + 1]);
}

TEST_F(D3D11StateTest, DepthFunctionsOutsideTheTableTakeOneOffObjects)
{
    D3D11DepthStencilStateCacheRecord &d = D3D11DepthStencilStateCache;
    // Every depth-stencil creation fails while this name is set. Each resolve below must return -1
    // and log a failure.
    Failing = "CreateDepthStencilState";
    // The comparison functions run from NEVER (1) to ALWAYS (8). The values 0, 9 and 1000 lie
    // outside that range and cannot index the table.
    for (int func : {0, 9, 1000}) {
        ASSERT_EQ(G_D3D11_StateSetDepthFunc(func), 0);
        QnTest::LogCapture log;
        EXPECT_EQ(G_D3D11_ApplyDepthStencilState(), -1) << func;
        // The one-off road, not an entry past the table.
        ASSERT_FALSE(log.entries().empty());
        EXPECT_EQ(log.entries().back(), L"ID3D11DepthStencilState の作成に失敗しました　箇所１\n") << func;
    }
    Failing.clear();
    // GREATER is inside the table. With creation allowed again, it resolves to ready[GREATER] and
    // leaves no one-off object behind.
    ASSERT_EQ(G_D3D11_StateSetDepthFunc(D3D11_COMPARISON_GREATER), 0);
    ASSERT_EQ(G_D3D11_ApplyDepthStencilState(), 0);
    EXPECT_EQ(d.oneOff, 0);
    EXPECT_EQ(d.current, d.ready[D3D11_COMPARISON_GREATER]);
}

TEST_F(D3D11StateTest, OneSlotsAnisotropyGetsItsOwnSampler)
{
    D3D11SamplerStateCacheRecord &s = D3D11SamplerStateCache;
    // Anisotropy 4 on slot 2 alone differs from the shared description, so that slot gets its own
    // sampler. Exactly one CreateSamplerState is made and one PSSetSamplers is sent, starting at
    // slot 2 with a count of 1.
    ASSERT_EQ(G_D3D11_StateSetMaxAnisotropy(4, 2), 0);
    ASSERT_EQ(G_D3D11_ApplySamplerStates(), 0);
    const std::vector<D3D11ApiCall> calls = Take();
    EXPECT_EQ(CountOf(calls, "CreateSamplerState"), 1);
    const std::vector<D3D11ApiCall> sent = Named(calls, "PSSetSamplers");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].arguments[0], 2u);
    EXPECT_EQ(sent[0].arguments[1], 1u);
    for (int slot = 0; slot < D3D11_SAMPLER_SLOTS; ++slot) EXPECT_EQ(s.oneOff[slot], slot == 2 ? 1 : 0) << slot;
    // Like the filter mode, the cache's maxAnisotropy reads -1 once the slots no longer agree.
    EXPECT_EQ(s.maxAnisotropy, -1);
}

TEST_F(D3D11StateTest, ChangedSamplersGoOutInRuns)
{
    // Unlike shader resources, changed samplers are sent in runs of neighbouring slots. Slots 0, 1
    // and 5 give two calls, (start 0, count 2) and (start 5, count 1), rather than one span from 0
    // to 5.
    for (int slot : {0, 1, 5}) ASSERT_EQ(G_D3D11_StateSetTextureAddress(D3D11_TEXTURE_ADDRESS_WRAP, slot), 0);
    ASSERT_EQ(G_D3D11_ApplyPendingStates(), 0);
    const std::vector<D3D11ApiCall> sent = Named(Take(), "PSSetSamplers");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].arguments[0], 0u);
    EXPECT_EQ(sent[0].arguments[1], 2u);
    EXPECT_EQ(sent[1].arguments[0], 5u);
    EXPECT_EQ(sent[1].arguments[1], 1u);

    // U and V apart: every slot ends wrap / clamp.
    ASSERT_EQ(G_D3D11_StateSetTextureAddressU(D3D11_TEXTURE_ADDRESS_WRAP, -1), 0);
    ASSERT_EQ(G_D3D11_StateSetTextureAddressV(D3D11_TEXTURE_ADDRESS_CLAMP, -1), 0);
    for (const D3D11_SAMPLER_DESC &desc : D3D11SamplerStateCache.descs) {
        EXPECT_EQ(desc.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
        EXPECT_EQ(desc.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
    }
}

TEST_F(D3D11StateTest, BlendModeSixteenSubtractsInEveryTarget)
{
    // Mode 16 must produce the same subtracting description in all eight render-target entries.
    // The test reads the state back from the context after the apply.
    ASSERT_EQ(G_D3D11_StateSetBlendMode(16), 0);
    ASSERT_EQ(G_D3D11_ApplyPendingStates(), 0);
    ID3D11BlendState *state = nullptr;
    D3D11DeviceState.context->OMGetBlendState(&state, nullptr, nullptr);
    ASSERT_NE(state, nullptr);
    D3D11_BLEND_DESC desc = {};
    state->GetDesc(&desc);
    state->Release();
    for (const D3D11_RENDER_TARGET_BLEND_DESC &target : desc.RenderTarget) {
        EXPECT_TRUE(target.BlendEnable);
        EXPECT_EQ(target.SrcBlend, D3D11_BLEND_SRC_ALPHA);
        EXPECT_EQ(target.DestBlend, D3D11_BLEND_ONE);
        EXPECT_EQ(target.BlendOp, D3D11_BLEND_OP_REV_SUBTRACT);
        EXPECT_EQ(target.BlendOpAlpha, D3D11_BLEND_OP_REV_SUBTRACT);
        EXPECT_EQ(target.RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_ALL);
    }
}

TEST_F(D3D11StateTest, AFailedBlendStateIsLoggedAndLeavesTheOldOneBound)
{
    Failing = "CreateBlendState";
    // Mode 9 has no ready object yet, so the apply has to create one, and that creation fails.
    ASSERT_EQ(G_D3D11_StateSetBlendMode(9), 0);
    QnTest::LogCapture log;
    EXPECT_EQ(G_D3D11_ApplyBlendState(), -1);
    ASSERT_FALSE(log.entries().empty());
    EXPECT_EQ(log.entries().back(), L"ID3D11BlendState の作成に失敗しました　箇所２\n");
    // A failed creation leaves the table entry empty. No OMSetBlendState is sent, so the earlier
    // blend state stays bound.
    EXPECT_EQ(D3D11BlendStateCache.ready[9], nullptr);
    EXPECT_EQ(CountOf(Take(), "OMSetBlendState"), 0);
    // Clean after the failure: the next resolve waits for a change.
    Failing.clear();
    EXPECT_EQ(G_D3D11_ApplyBlendState(), 0);
    EXPECT_EQ(D3D11BlendStateCache.ready[9], nullptr);
}

// ---- Constant buffers ----------------------------------------------------------------------------------

TEST_F(D3D11StateTest, ConstantBufferSizesThatCannotBeMadeLeaveNothing)
{
    // The buffer count and list length are read first, so the test can show that each failed size
    // leaves both exactly as they were.
    const int buffers = D3D11DeviceState.objectCounts[D3D11_OBJECT_Buffer];
    const int listed = D3D11BaseConstantBuffers.listCount;
    struct Case {
        int size;
        const wchar_t *message;
    };
    // 100 is not a multiple of 16, and -16 fails that check as well. Size 0 passes the check, so
    // it is the device creation that fails, which is why a different message is logged.
    const Case cases[] = {
        {100, L"定数バッファのサイズは１６の倍数である必要があります\n"},
        {-16, L"定数バッファのサイズは１６の倍数である必要があります\n"},
        {0, L"定数バッファ用の ID3D11Buffer の作成に失敗しました\n"},
    };
    for (const Case &k : cases) {
        QnTest::LogCapture log;
        EXPECT_EQ(G_D3D11_CreateConstantBufferObject(k.size, 0), nullptr) << k.size;
        ASSERT_FALSE(log.entries().empty());
        EXPECT_EQ(log.entries().back(), k.message) << k.size;
    }
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Buffer], buffers);
    EXPECT_EQ(D3D11BaseConstantBuffers.listCount, listed);
}

TEST_F(D3D11StateTest, ConstantBufferCopySitsBehindItsHeader)
{
    // The header and its system copy come from one allocation, with the copy starting right after
    // the header. A new object goes to the front of the list.
    D3D11ConstantBuffer *object = G_D3D11_CreateConstantBufferObject(48, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->systemCopy, reinterpret_cast<unsigned char *>(object) + sizeof(D3D11ConstantBuffer));
    EXPECT_EQ(D3D11BaseConstantBuffers.listHead, object);
    EXPECT_EQ(object->dirty, 0);
    EXPECT_EQ(G_D3D11_DestroyConstantBufferObject(object), 0);
    // After it is destroyed, the list head is again base buffer 6, the last base buffer made at
    // start-up.
    EXPECT_EQ(D3D11BaseConstantBuffers.listHead, D3D11BaseConstantBuffers.buffers[6]);
}

TEST_F(D3D11StateTest, ProgramBuffersBindUploadAndForgetTheirSlots)
{
    SHADERCBDATA record = {};
    // Each record's back-end pointer must point at its own embedded data before a device buffer
    // can be attached.
    record.backEnd = &record.backEndData;
    SHADERCBDATA other = {};
    other.backEnd = &other.backEndData;
    record.backEnd->deviceBuffer = G_D3D11_CreateConstantBufferObject(32, 0);
    other.backEnd->deviceBuffer = G_D3D11_CreateConstantBufferObject(32, 0);
    auto *object = static_cast<D3D11ConstantBuffer *>(record.backEnd->deviceBuffer);
    ASSERT_NE(object, nullptr);
    Take();

    // Neither of these binds is sent. Slot 14 is past the 14 constant-buffer slots 0..13 that each
    // Direct3D 11 stage has.
    EXPECT_EQ(G_D3D11_BindConstantBuffer(&record, 1, 14), 0);
    EXPECT_EQ(G_D3D11_BindConstantBuffer(&record, 2, 3), 0);
    EXPECT_TRUE(Take().empty());

    // The first bind to slot 3 is sent. Binding the same buffer again is compared with the record
    // and sends nothing, so the count is 1.
    EXPECT_EQ(G_D3D11_BindConstantBuffer(&record, 1, 3), 0);
    EXPECT_EQ(G_D3D11_BindConstantBuffer(&record, 1, 3), 0);
    EXPECT_EQ(CountOf(Take(), "PSSetConstantBuffers"), 1);
    // The device buffer is saved before the release so the test can check it existed while bound.
    ID3D11Buffer *device = object->buffer;

    // A clean buffer is not uploaded; the program's upload always is.
    EXPECT_EQ(G_D3D11_UploadConstantBufferObject(object), 0);
    EXPECT_EQ(CountOf(Take(), "UpdateSubresource"), 0);
    // The write goes through the record's system memory. The two program uploads that follow are
    // both sent, one UpdateSubresource each.
    static_cast<float *>(G_D3D11_GetConstantBufferMemory(&record))[0] = 1.5f;
    EXPECT_EQ(G_D3D11_UploadConstantBuffer(&record), 0);
    EXPECT_EQ(G_D3D11_UploadConstantBuffer(&record), 0);
    EXPECT_EQ(CountOf(Take(), "UpdateSubresource"), 2);

    // Destroyed while bound: the copy forgets the slot, the device is not called.
    EXPECT_EQ(G_D3D11_ReleaseConstantBuffer(&record), 0);
    EXPECT_EQ(record.backEnd->deviceBuffer, nullptr);
    EXPECT_EQ(D3D11BoundState.psConstantBuffers[3], nullptr);
    EXPECT_EQ(CountOf(Take(), "PSSetConstantBuffers"), 0);
    ID3D11Buffer *still = nullptr;
    D3D11DeviceState.context->PSGetConstantBuffers(3, 1, &still);
    EXPECT_NE(still, nullptr);
    EXPECT_NE(device, nullptr);
    if (still != nullptr) still->Release();
    // So binding that slot again is sent.
    EXPECT_EQ(G_D3D11_BindConstantBuffer(&other, 1, 3), 0);
    EXPECT_EQ(CountOf(Take(), "PSSetConstantBuffers"), 1);
    EXPECT_EQ(G_D3D11_ReleaseConstantBuffer(&other), 0);
    // A second release of a record whose buffer is already gone still returns 0.
    EXPECT_EQ(G_D3D11_ReleaseConstantBuffer(&other), 0);
}

// ---- Lights, fog, material and matrices --------------------------------------------------------------

TEST_F(D3D11StateTest, FogAndMaterialConstants)
{
    // For the range 0..100, the expected values 1.0 and -0.01 at slots 184 and 185 fit end / (end
    // - start) and -1 / (end - start). The restore test's 10..30 gives 30 / 20 = 1.5 at slot 184.
    ASSERT_EQ(G_D3D11_ApplyFogRange(0.0f, 100.0f), 0);
    ASSERT_EQ(G_D3D11_ApplyFogDensity(0.25f), 0);
    // The colour 0x336699 is split into bytes, each byte is divided by 255, and alpha is 1.
    ASSERT_EQ(G_D3D11_ApplyFogColor(0x336699), 0);
    const float *f = G_D3D11_BaseConstants(D3D11_CB_LIGHTS);
    EXPECT_EQ(Float(f, 184), 1.0f);
    EXPECT_EQ(Float(f, 185), -0.01f);
    EXPECT_EQ(Float(f, 186), 0.25f);
    EXPECT_EQ(Float(f, 187), 2.7182817f);
    EXPECT_EQ(Float(f, 188), 0x33 / 255.0f);
    EXPECT_EQ(Float(f, 189), 0x66 / 255.0f);
    EXPECT_EQ(Float(f, 190), 0x99 / 255.0f);
    EXPECT_EQ(Float(f, 191), 1.0f);

    // Positionally, the material holds four colours and then a power of 0. The expected value at
    // slot 180 shows that a power of 0 is stored as 1e-11 and not as zero.
    MATERIALPARAM material = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.5f, 0.5f, 1.0f}, {1, 1, 1, 1}, {0.1f, 0, 0, 0}, 0.0f};
    const COLOR4F ambient = {0.4f, 0.2f, 0.0f, 1.0f};
    ASSERT_EQ(G_D3D11_StateSetMaterial(&material), 0);
    ASSERT_EQ(G_D3D11_SetGlobalAmbient(&ambient), 0);
    EXPECT_EQ(Float(f, 168), 0.1f);
    EXPECT_EQ(Float(f, 171), 0.4f);
    EXPECT_EQ(Float(f, 172), 1.0f);
    EXPECT_EQ(Float(f, 180), 1e-11f);
    // Slots 176 and 177 hold the global ambient times the material's second colour, plus its
    // fourth colour. Red is 0.4 × 0.5 + 0.1, and green is 0.2 × 0.5 + 0.
    EXPECT_EQ(Float(f, 176), 0.4f * 0.5f + 0.1f);
    EXPECT_EQ(Float(f, 177), 0.2f * 0.5f);
    EXPECT_EQ(Float(f, 179), 1.0f);

    // Any number of writes: one upload of that buffer before the draw.
    Take();
    G_D3D11_ApplyPendingStates();
    const std::vector<D3D11ApiCall> uploads = Named(Take(), "UpdateSubresource");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].arguments[0], reinterpret_cast<uintptr_t>(D3D11BaseConstantBuffers.buffers[0]->buffer));
}

// The refresh after every flip sends all base buffers and then writes many
// of their settings again with the same values: the next draw sends none of
// them that the frame before left as they are. Only a copy that differs from what the device holds goes out, also
// when a value was changed and changed back between two draws.
TEST_F(D3D11StateTest, ADrawSendsOnlyConstantsTheDeviceDoesNotHold)
{
    // Steady state: the second of two refreshes with draws after them.
    ASSERT_EQ(G_D3D11_RefreshAllStates(), 0);
    G_D3D11_ApplyPendingStates();
    ASSERT_EQ(G_D3D11_RefreshAllStates(), 0);
    Take();
    G_D3D11_ApplyPendingStates();
    EXPECT_EQ(CountOf(Take(), "UpdateSubresource"), 0);

    // The value the device now holds is read once. Each case below is measured against what the
    // case before it left on the device.
    const float held = G_D3D11_BaseConstants(D3D11_CB_DRAW2D)[5];
    struct Case {
        const char *what;
        std::vector<float> writes;   // float 5 of the 2D parameters, in order, between two draws
        int uploads;
    };
    const Case cases[] = {
        {"the same value", {held}, 0},
        {"changed and changed back", {held + 1.0f, held}, 0},
        {"changed", {held + 0.5f}, 1},
        {"the changed value again", {held + 0.5f}, 0},
        {"back to the first value", {held}, 1},
    };
    for (const Case &c : cases) {
        // Writes go through WriteBaseConstants. A write can mark the buffer dirty, but the apply
        // uploads only if the copy really differs from what the device holds: held + 1 and then
        // held again uploads nothing.
        for (float value : c.writes) G_D3D11_WriteBaseConstants(D3D11_CB_DRAW2D)[5] = value;
        G_D3D11_ApplyPendingStates();
        const std::vector<D3D11ApiCall> uploads = Named(Take(), "UpdateSubresource");
        ASSERT_EQ(static_cast<int>(uploads.size()), c.uploads) << c.what;
        if (c.uploads > 0) {
            EXPECT_EQ(uploads[0].arguments[0],
                      reinterpret_cast<uintptr_t>(D3D11BaseConstantBuffers.buffers[D3D11_CB_DRAW2D]->buffer))
                << c.what;
        }
        // After every apply the buffer is clean, whether or not an upload was needed.
        EXPECT_EQ(D3D11BaseConstantBuffers.buffers[D3D11_CB_DRAW2D]->dirty, 0) << c.what;
    }

    // The refresh itself still sends every buffer, unchanged or not.
    ASSERT_EQ(G_D3D11_StateRefreshAll(), 0);
    EXPECT_EQ(CountOf(Take(), "UpdateSubresource"), D3D11_BASE_CONSTANT_BUFFER_COUNT);
}

TEST_F(D3D11StateTest, AViewChangeMovesTheLightsWithoutALightCall)
{
    LIGHTPARAM light = {};
    light.type = 1;
    light.position = {1.0f, 2.0f, 3.0f};
    light.direction = {0.0f, 0.0f, 1.0f};
    light.range = 10.0f;
    light.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    // Each light slot takes 28 floats of the lights buffer, so slot 2 starts at float 56.
    ASSERT_EQ(G_D3D11_SetLightParam(2, &light), 0);
    const float *f = G_D3D11_BaseConstants(D3D11_CB_LIGHTS) + 28 * 2;
    EXPECT_EQ(Bits(f, 0), 1);
    // A range of 10 is stored squared, as 100. Diffuse green, 0.5, lands at float 13.
    EXPECT_EQ(Float(f, 7), 100.0f);
    EXPECT_EQ(Float(f, 13), 0.5f);

    MAT44F view = {};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0f;
    // The view moves x by 10. The position (1, 2, 3) becomes (11, 2, 3) at floats 4..6, while the
    // direction (0, 0, 1) at floats 8..10 stays as it was.
    view.m[3][0] = 10.0f;   // moves points, not directions
    ASSERT_EQ(G_D3D11_ApplyViewMatrix(&view), 0);
    EXPECT_EQ(Float(f, 4), 11.0f);
    EXPECT_EQ(Float(f, 5), 2.0f);
    EXPECT_EQ(Float(f, 6), 3.0f);
    EXPECT_EQ(Float(f, 8), 0.0f);
    EXPECT_EQ(Float(f, 10), 1.0f);
    // The view goes into buffer 1 transposed, three rows.
    const float *m = G_D3D11_BaseConstants(D3D11_CB_MATRICES);
    // Transposed, the view's m[3][0] lands in row 0, column 3, which is float 35 of the matrices
    // buffer.
    EXPECT_EQ(Float(m, 32 + 3), 10.0f);
    EXPECT_EQ(Float(m, 32 + 0), 1.0f);

    // Slots past 5 are refused before the copy is touched.
    EXPECT_EQ(G_D3D11_SetLightParam(6, &light), -1);
    EXPECT_EQ(G_D3D11_SetLightParam(-1, &light), -1);
    EXPECT_EQ(G_D3D11_EnableLight(6, 1), -1);
}

TEST_F(D3D11StateTest, TheHighestEnabledLightStepsDownPastDisabledOnes)
{
    struct Step {
        int slot, flag, highest;
    };
    // Each step gives slot, flag and the expected highest enabled slot. Turning off 3 while 1 and
    // 2 are off drops the highest to 0. Turning off 0 leaves it at 0. Turning off 4 with 1 on
    // drops it to 1.
    const Step steps[] = {{0, 1, 0}, {3, 1, 3}, {3, 0, 0}, {0, 0, 0}, {1, 1, 1}, {4, 1, 4}, {4, 0, 1}};
    for (const Step &s : steps) {
        ASSERT_EQ(G_D3D11_EnableLight(s.slot, s.flag), 0);
        EXPECT_EQ(D3D11Lighting3D.highestLight, s.highest) << s.slot << " " << s.flag;
    }
}

TEST_F(D3D11StateTest, TextureTransformKeepsItsMatrixOnlyForEnableOne)
{
    MAT44F matrix = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix.m[r][c] = static_cast<float>(r * 4 + c + 1);
    const float *f = G_D3D11_BaseConstants(D3D11_CB_SHADOW_MATRICES);

    // Enable 1 stores the first two rows of the transpose at floats 48..55.
    ASSERT_EQ(G_D3D11_ApplyTextureTransform(1, &matrix, 5), 0);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(Float(f, 48 + r * 4 + c), matrix.m[c][r]) << r << c;

    // Enable 2 is recorded, but floats 48..55 get identity rows instead of the matrix.
    ASSERT_EQ(G_D3D11_ApplyTextureTransform(2, &matrix, 0), 0);
    EXPECT_EQ(D3D11Lighting3D.textureTransformEnable, 2);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(Float(f, 48 + r * 4 + c), r == c ? 1.0f : 0.0f) << r << c;
}

TEST_F(D3D11StateTest, ProjectionAndScreenMatricesGoInTransposed)
{
    MAT44F matrix = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix.m[r][c] = static_cast<float>(r * 4 + c);
    // The same matrix goes to all three setters, so each block must equal its transpose. Floats
    // 0..15 and 16..31 hold four rows each, and floats 44..55 hold only three rows.
    ASSERT_EQ(G_D3D11_ApplyProjectionMatrix(&matrix), 0);
    ASSERT_EQ(G_D3D11_StateSetScreenMatrix(matrix), 0);
    ASSERT_EQ(G_D3D11_ApplyWorldMatrix(&matrix), 0);
    const float *f = G_D3D11_BaseConstants(D3D11_CB_MATRICES);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(Float(f, r * 4 + c), matrix.m[c][r]);
            EXPECT_EQ(Float(f, 16 + r * 4 + c), matrix.m[c][r]);
            if (r < 3) {
                EXPECT_EQ(Float(f, 44 + r * 4 + c), matrix.m[c][r]);
            }
        }
}

// ---- 2D drawing constants and the packed draw colour ---------------------------------------------------

TEST_F(D3D11StateTest, AlphaTestAndBlendGraphConstants)
{
    ASSERT_EQ(G_D3D11_StateSetAlphaTestFunc(D3D11_COMPARISON_GREATER), 0);
    ASSERT_EQ(G_D3D11_StateSetAlphaTestRef(51), 0);
    // 0x3F000000 is the bit pattern of 0.5f. The words are stored as raw bits, so slot 2 reads
    // back as 0.5 and slot 0 as the integer 1.
    const uint32_t words[4] = {1, 2, 0x3F000000, 4};
    ASSERT_EQ(G_D3D11_StateSetBlendGraphParams(words), 0);
    const float *f = G_D3D11_BaseConstants(D3D11_CB_DRAW2D);
    EXPECT_EQ(Bits(f, 8), D3D11_COMPARISON_GREATER);
    // The reference value 51 is stored divided by 255, which is 0.2. The comparison function at
    // slot 8 is stored as integer bits.
    EXPECT_EQ(Float(f, 5), 51 / 255.0f);
    EXPECT_EQ(Bits(f, 0), 1);
    EXPECT_EQ(Float(f, 2), 0.5f);
    // Unchanged values leave the buffer clean.
    G_D3D11_ApplyPendingStates();
    // After the apply, setting the same reference value and the same words again must leave the 2D
    // buffer clean.
    ASSERT_EQ(G_D3D11_StateSetAlphaTestRef(51), 0);
    ASSERT_EQ(G_D3D11_StateSetBlendGraphParams(words), 0);
    EXPECT_EQ(D3D11BaseConstantBuffers.buffers[D3D11_CB_DRAW2D]->dirty, 0);
}

TEST_F(D3D11StateTest, DrawColourPacksBrightAndParameterInTheDevicesOrder)
{
    GraphicsStateRecord &g = GraphicsState;
    // GraphicsState is shared with the rest of the library, so the five fields are saved and
    // written back after the cases.
    const int32_t saved[4] = {g.blendMode, g.blendParam, g.paramAsAlpha, g.vertexColorBgra};
    const uint32_t savedBright = g.brightColor;
    struct Case {
        int blendMode, blendParam, paramAsAlpha, bgra;
        uint32_t bright, expected;
    };
    // With blending on, the alpha byte is the parameter: 128 is 0x80. With vertexColorBgra 0, red
    // and blue swap, so 0xFF0000 becomes 0x0000FF. With mode 0, alpha is 0xFF unless paramAsAlpha
    // is set, in which case 77 gives 0x4D.
    const Case cases[] = {
        {1, 128, 0, 1, 0xFF0000, 0x80FF0000u},
        {1, 128, 0, 0, 0xFF0000, 0x800000FFu},
        {0, 128, 0, 1, 0x102030, 0xFF102030u},   // no blending: opaque
        {0, 77, 1, 1, 0x102030, 0x4D102030u},    // unless the parameter is the alpha
        {2, 0, 0, 0, 0x112233, 0x00332211u},
    };
    for (const Case &k : cases) {
        g.blendMode = k.blendMode;
        g.blendParam = k.blendParam;
        g.paramAsAlpha = k.paramAsAlpha;
        g.vertexColorBgra = k.bgra;
        g.brightColor = k.bright;
        EXPECT_EQ(G_D3D11_ComputeDrawColor(), k.expected) << k.blendMode << " " << k.bgra;
        // ApplyBlendMode must store the same packed colour as ComputeDrawColor in the vertex
        // batch.
        EXPECT_EQ(G_D3D11_ApplyBlendMode(k.blendMode, k.blendParam), 0);
        EXPECT_EQ(D3D11VertexBatch.drawColor, k.expected);
    }
    g.blendMode = saved[0];
    g.blendParam = saved[1];
    g.paramAsAlpha = saved[2];
    g.vertexColorBgra = saved[3];
    g.brightColor = savedBright;
}

// ---- What a person sees ------------------------------------------------------------------------------

namespace {

using CompileFn = HRESULT(WINAPI *)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO *, ID3DInclude *, LPCSTR, LPCSTR,
                                    UINT, UINT, ID3DBlob **, ID3DBlob **);

// Raw quads: clip-space positions and the packed vertex colour, as they are.
const char RAW_QUAD_HLSL[] = "struct V { float2 p : POSITION; float4 c : COLOR; };"
                             "struct P { float4 p : SV_POSITION; float4 c : COLOR; };"
                             "P vs(V v) { P o; o.p = float4(v.p, 0, 1); o.c = v.c; return o; }"
                             "float4 ps(P i) : SV_TARGET { return i.c; }";

// The source length leaves out the trailing NUL. Any error text is discarded, and a failed compile
// returns null, which the caller checks.
ID3DBlob *Compile(CompileFn compile, const char *entry, const char *target)
{
    ID3DBlob *code = nullptr;
    ID3DBlob *errors = nullptr;
    compile(RAW_QUAD_HLSL, sizeof RAW_QUAD_HLSL - 1, "quad", nullptr, nullptr, entry, target, 0, 0, &code, &errors);
    if (errors != nullptr) errors->Release();
    return code;
}

} // namespace

// Red drawn at alpha blending with parameter 128 over blue, through the
// setters, the blend-mode table and the packed draw colour.
TEST_F(D3D11StateTest, AlphaBlendedRedOverBlueReadsHalfAndHalf)
{
    // The shader compiler is loaded at run time and only D3DCompile is looked up. The library is
    // freed at the end of the test.
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    ASSERT_NE(compiler, nullptr);
    const auto compile = reinterpret_cast<CompileFn>(reinterpret_cast<void *>(GetProcAddress(compiler, "D3DCompile")));
    ASSERT_NE(compile, nullptr);
    ID3DBlob *vsCode = Compile(compile, "vs", "vs_4_0");
    ID3DBlob *psCode = Compile(compile, "ps", "ps_4_0");
    ASSERT_NE(vsCode, nullptr);
    ASSERT_NE(psCode, nullptr);

    ID3D11VertexShader *vs = nullptr;
    ID3D11PixelShader *ps = nullptr;
    ID3D11InputLayout *layout = nullptr;
    ID3D11Buffer *vertices = nullptr;
    ASSERT_EQ(G_D3D11_ApiCreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, &vs), S_OK);
    ASSERT_EQ(G_D3D11_ApiCreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &ps), S_OK);
    // The packed colour's byte order follows the feature level.
    const DXGI_FORMAT colorFormat =
        GraphicsState.vertexColorBgra ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
    const D3D11_INPUT_ELEMENT_DESC elements[2] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, colorFormat, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ASSERT_EQ(G_D3D11_ApiCreateInputLayout(elements, 2, vsCode->GetBufferPointer(), vsCode->GetBufferSize(), &layout),
              S_OK);
    vsCode->Release();
    psCode->Release();

    GraphicsStateRecord &g = GraphicsState;
    // The blend fields are saved so the shared GraphicsState can be restored at the end. The
    // bright colour is kept in the int array through a cast.
    const int32_t saved[3] = {g.blendMode, g.blendParam, static_cast<int32_t>(g.brightColor)};
    g.blendMode = 1;
    g.blendParam = 128;
    g.brightColor = 0xFF0000;
    // Alpha blending with parameter 128 over red packs the draw colour that each of the four
    // vertices takes.
    ASSERT_EQ(G_D3D11_ApplyBlendMode(1, 128), 0);
    struct Vertex {
        float x, y;
        uint32_t color;
    };
    const uint32_t color = D3D11VertexBatch.drawColor;
    const Vertex quad[4] = {{-1, 1, color}, {1, 1, color}, {-1, -1, color}, {1, -1, color}};
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = sizeof quad;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    const D3D11_SUBRESOURCE_DATA data = {quad, 0, 0};
    ASSERT_EQ(G_D3D11_ApiCreateBuffer(&desc, &data, &vertices), S_OK);

    Target target(8, 8);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The target starts fully blue. Red drawn with alpha 128/255 leaves red at 255 × 128/255 = 128
    // and blue at 255 × (1 − 128/255) = 127, with green at 0.
    G_D3D11_ApiClearRenderTargetView(target.rtv, blue);
    ASSERT_EQ(G_D3D11_StateSetRenderTarget(target.texture, target.rtv, 0), 0);
    ASSERT_EQ(G_D3D11_StateSetVertexShader(vs, 1), 0);
    ASSERT_EQ(G_D3D11_StateSetPixelShader(ps, 1), 0);
    ASSERT_EQ(G_D3D11_StateSetInputLayout(layout), 0);
    ASSERT_EQ(G_D3D11_StateSetVertexBuffer(vertices, sizeof(Vertex)), 0);
    ASSERT_EQ(G_D3D11_StateSetTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP), 0);
    ASSERT_EQ(G_D3D11_StateSetBlendMode(1), 0);
    ASSERT_EQ(G_D3D11_ApplyPendingStates(), 0);
    // Four vertices in a strip cover the whole target, so the centre pixel (4, 4) of the 8 x 8
    // target is drawn.
    G_D3D11_ApiDraw(4, 0);

    // Little-endian R8G8B8A8: red in the low byte.
    const uint32_t pixel = ReadPixel(target.texture, 4, 4);
    EXPECT_EQ(pixel & 0xFF, 128u);
    EXPECT_EQ((pixel >> 8) & 0xFF, 0u);
    EXPECT_EQ((pixel >> 16) & 0xFF, 127u);

    g.blendMode = saved[0];
    g.blendParam = saved[1];
    g.brightColor = static_cast<uint32_t>(saved[2]);
    // The back buffer, shaders and vertex buffer are set back through the setters before the
    // objects are released. Nothing the next test binds then refers to a released object.
    const D3D11OutputWindow &main = D3D11DeviceState.outputWindows[0];
    G_D3D11_StateSetRenderTarget(main.backBuffer, main.backBufferRtv, 0);
    G_D3D11_StateResetVertexShader(0);
    G_D3D11_StateResetPixelShader(0);
    G_D3D11_StateSetVertexBuffer(nullptr, 0);
    G_D3D11_ApiReleaseBuffer(vertices);
    G_D3D11_ApiReleaseInputLayout(layout);
    G_D3D11_ApiReleasePixelShader(ps);
    G_D3D11_ApiReleaseVertexShader(vs);
    FreeLibrary(compiler);
}

// ---- Output windows ----------------------------------------------------------------------------------

TEST_F(D3D11StateTest, OutputWindowIsTheMainOneOrAnotherByItsRecord)
{
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    QnTest::OtherWindow other;
    // A second window takes output slot 1 and records its handle in that slot's swap-chain
    // description.
    ASSERT_EQ(G_D3D11_SetOutputWindow(other.window, 1.0, 1.0), 0);
    EXPECT_EQ(d.currentOutputWindow, 1);
    EXPECT_EQ(d.outputWindows[1].swapChainDesc.OutputWindow, other.window);
    // A null window switches back to the main window at slot 0. The other window's record stays,
    // so the count is still 2 until slot 1 is released.
    ASSERT_EQ(G_D3D11_SetOutputWindow(nullptr, 1.0, 1.0), 0);
    EXPECT_EQ(d.currentOutputWindow, 0);
    EXPECT_EQ(d.outputWindowCount, 2);
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(nullptr, 1), 0);
}

// ---- Settings kept for reset --------------------------------------------------------------------------

TEST_F(D3D11StateTest, RestoreBringsBackTheFrontEndsFogAndTheLights)
{
    GraphicsStateRecord &g = GraphicsState;
    const FogStateRecord savedFog = g.fog;
    // The front end's fog is enabled with mode 3, colour 0xFF204060, range 10..30 and density 0.5.
    // The restore keeps only the low 24 bits of the colour.
    g.fog = {1, 3, 0xFF204060u, 10.0f, 30.0f, 0.5f};
    LIGHTPARAM light = {};
    light.type = 3;
    light.direction = {0.0f, -1.0f, 0.0f};
    ASSERT_EQ(G_D3D11_SetLightParam(4, &light), 0);
    ASSERT_EQ(G_D3D11_EnableLight(4, 1), 0);
    // The device's copy of the light block is lost with the device.
    float *block = G_D3D11_WriteBaseConstants(D3D11_CB_LIGHTS) + 28 * 4;
    // Light slot 4's 28 floats are wiped to zero. The restore can then only bring them back from
    // the kept light settings, not from the copy.
    std::memset(block, 0, 28 * sizeof(float));

    ASSERT_EQ(G_D3D11_RestoreDeviceStates(), 0);
    const D3D11Lighting3DRecord &l = D3D11Lighting3D;
    EXPECT_EQ(l.fogEnable, 1);
    EXPECT_EQ(l.fogMode, 3);
    EXPECT_EQ(l.fogColor, 0x204060u);
    EXPECT_EQ(l.fogDensity, 0.5f);
    const float *f = G_D3D11_BaseConstants(D3D11_CB_LIGHTS);
    // For the range 10..30 the restore writes 30 / (30 − 10) = 1.5. It also puts back light 4's
    // type and direction, keeps 4 as the highest light, and clears refreshAll.
    EXPECT_EQ(Float(f, 184), 1.5f);
    EXPECT_EQ(Bits(f, 28 * 4), 3);
    EXPECT_EQ(Float(f, 28 * 4 + 9), -1.0f);
    EXPECT_EQ(l.highestLight, 4);
    EXPECT_EQ(D3D11BoundState.refreshAll, 0);
    g.fog = savedFog;
}

TEST_F(D3D11StateTest, BlendGraphWithoutTexturesForgetsTheBlendTexture)
{
    D3D11DrawModeRecord &m = D3D11DrawMode;
    m.blendTexture = Fake<ID3D11Texture2D>(0x61);
    m.blendTextureView = Fake<ID3D11ShaderResourceView>(0x62);
    m.shadingDirty = 0;
    // With no textures, the blend graph is set to -1. The blend texture and its view are
    // forgotten, and both shading and the texture are marked changed.
    EXPECT_EQ(G_D3D11_SetBlendGraph(nullptr, 0, nullptr), 0);
    EXPECT_EQ(m.blendTexture, nullptr);
    EXPECT_EQ(m.blendTextureView, nullptr);
    EXPECT_EQ(m.shadingDirty, 1);
    EXPECT_EQ(m.textureChanged, 1);
    EXPECT_EQ(GraphicsState.blendGraph, -1);
    EXPECT_TRUE(Take().empty());
}

TEST_F(D3D11StateTest, CallbacksAndTheLevelTenOptionAreKept)
{
    void (*const lost)(void *) = [](void *) {};
    int argument = 0;
    EXPECT_EQ(G_D3D11_StoreLostCallback(lost, &argument), 0);
    EXPECT_EQ(D3D11Callbacks.lostCallback, lost);
    EXPECT_EQ(D3D11Callbacks.lostArgument, &argument);
    // The callback is stored as given and then cleared with nulls, so no later test can reach the
    // lambda.
    EXPECT_EQ(G_D3D11_StoreLostCallback(nullptr, nullptr), 0);

    D3D11DeviceStateRecord &d = D3D11DeviceState;
    const D3D_FEATURE_LEVEL level = d.featureLevel;
    EXPECT_EQ(G_D3D11_SetLevel10Option(5), 0);
    EXPECT_EQ(d.level10Option, 5);
    // The feature level is forced down to 9_3 to show that a level-9 device stores 0 in place of
    // the option. The real level is put back afterwards.
    d.featureLevel = D3D_FEATURE_LEVEL_9_3;   // a level-9 device drops it
    EXPECT_EQ(G_D3D11_SetLevel10Option(5), 0);
    EXPECT_EQ(d.level10Option, 0);
    d.featureLevel = level;
}

// ---- A loader's constant buffer --------------------------------------------------------------------------

namespace {

struct WorkerBuffer {
    // The worker sets the flag with InterlockedExchange. The main thread reads it through a
    // volatile load while it serves requests.
    volatile LONG done = 0;
    D3D11ConstantBuffer *object = nullptr;
};

int CreateBufferOnWorker(AsyncLoadItem *item)
{
    auto *work = static_cast<WorkerBuffer *>(QnTest::ReadTestLoad(item).context);
    // The second argument 1 marks the buffer as made from the worker. The test expects the device
    // buffer to be created on the main thread.
    work->object = G_D3D11_CreateConstantBufferObject(64, 1);
    InterlockedExchange(&work->done, 1);
    return 0;
}

} // namespace

// The worker waits for the main thread to make its device buffer; meanwhile
// the main thread makes a buffer of its own, which needs the list's lock.
TEST_F(D3D11StateTest, ALoaderWaitingForItsBufferDoesNotHoldTheListLock)
{
    const int listed = D3D11BaseConstantBuffers.listCount;
    WorkerBuffer work;
    ASSERT_GE(QnTest::QueueTestLoad(CreateBufferOnWorker, -1, &work), 0);
    // The test waits until the worker has posted its request to the main thread, which means the
    // worker is now waiting.
    ASSERT_TRUE(QnTest::WaitUntil([] { return QnTest::PostedRequestCount() > 0; }));
    // This creation needs the list's lock. If the waiting worker held it, the call would never
    // return and ServeUntil would not be reached.
    D3D11ConstantBuffer *mine = G_D3D11_CreateConstantBufferObject(16, 0);
    ASSERT_NE(mine, nullptr);
    // Serving the posted requests lets the main thread make the worker's device buffer. The
    // CreateBuffer calls observed in the test must carry the main thread's id.
    ASSERT_TRUE(QnTest::ServeUntil([&] { return work.done != 0; }));
    ASSERT_NE(work.object, nullptr);
    EXPECT_NE(work.object->buffer, nullptr);
    EXPECT_EQ(D3D11BaseConstantBuffers.listCount, listed + 2);
    EXPECT_EQ(Named(Take(), "CreateBuffer")[0].threadId, GetCurrentThreadId());
    G_D3D11_DestroyConstantBufferObject(work.object);
    G_D3D11_DestroyConstantBufferObject(mine);
    EXPECT_EQ(D3D11BaseConstantBuffers.listCount, listed);
}

TEST_F(D3D11StateTest, ConstantBufferHandlesGetTheirObjectOrMinusOne)
{
    // The handle is created directly, and then its record is read so that the back-end calls can
    // be given the record itself.
    const int handle = CreateHandle(HANDLE_TYPE_SHADER_CONSTANT_BUFFER, 0, -1);
    ASSERT_GE(handle, 0);
    auto *record = ReadyHandleRecord<SHADERCBDATA>(handle, HANDLE_TYPE_SHADER_CONSTANT_BUFFER);
    ASSERT_NE(record, nullptr);

    // Handle -1 and size 100 are both refused. The record is left without a device buffer and with
    // no memory to write to.
    EXPECT_EQ(G_D3D11_CreateConstantBuffer(-1, 32, 0), -1);
    EXPECT_EQ(G_D3D11_CreateConstantBuffer(handle, 100, 0), -1);
    EXPECT_EQ(record->backEnd->deviceBuffer, nullptr);
    EXPECT_EQ(G_D3D11_GetConstantBufferMemory(record), nullptr);
    EXPECT_EQ(G_D3D11_CreateConstantBuffer(handle, 32, 0), 0);
    auto *object = static_cast<D3D11ConstantBuffer *>(record->backEnd->deviceBuffer);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->size, 32);
    // After a successful creation, the memory the record hands out is the object's system copy,
    // right behind its header.
    EXPECT_EQ(G_D3D11_GetConstantBufferMemory(record), object->systemCopy);
    EXPECT_EQ(G_D3D11_ReleaseConstantBuffer(record), 0);
    EXPECT_EQ(record->backEnd->deviceBuffer, nullptr);
    // The buffer is released before the handle is deleted, so the record never points at a
    // destroyed object.
    EXPECT_EQ(DeleteHandle(handle), 0);
}

TEST_F(D3D11StateTest, AddressModesOutsideTheTableTakeOneOffSamplers)
{
    D3D11SamplerStateCacheRecord &s = D3D11SamplerStateCache;
    // The device refuses such a sampler: the refusal is the one-off road's.
    for (int mode : {0, 6}) {
        ASSERT_EQ(G_D3D11_StateSetTextureAddressW(mode, 4), 0);
        QnTest::LogCapture log;
        EXPECT_EQ(G_D3D11_ApplySamplerStates(), -1) << mode;
        ASSERT_FALSE(log.entries().empty());
        EXPECT_EQ(log.entries().back(), L"ID3D11SamplerState の作成に失敗しました　箇所１\n") << mode;
    }
    // MIRROR is inside the table. Resolving it again clears slot 4's one-off sampler.
    ASSERT_EQ(G_D3D11_StateSetTextureAddressW(D3D11_TEXTURE_ADDRESS_MIRROR, 4), 0);
    ASSERT_EQ(G_D3D11_ApplySamplerStates(), 0);
    EXPECT_EQ(s.oneOff[4], 0);
}
