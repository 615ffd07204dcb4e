// Presentation on the Direct3D 11 back end: the sub back buffer the screen is
// drawn into whenever the window's back buffer has another size, the simple
// transfer that copies a texture rectangle into another texture (every flip,
// and the filter and mask passes) with the objects it binds, the flip that
// places the screen in the output window and presents, the 32 ms timer that
// keeps the front screen visible and the vertical-blank wait. The front
// end's presenting dispatchers call the twins; start-up makes the transfer
// objects (and in full screen the sub back buffer).

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnWindow.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace Quarn {

// Holds the blend, sampler, rasterizer and depth-stencil objects that the simple transfer binds.
// It starts zeroed, and G_D3D11_SetupSimpleTransfer creates only the members that are still null.
D3D11SimpleTransferRecord D3D11SimpleTransfer = {};

namespace {

void SleepFrame(DWORD milliseconds) { Sleep(milliseconds); }
// WaitOneBlank calls this when it cannot wait on an output. SetD3D11FrameSleep can replace it; by
// default it is a plain Sleep.
D3D11FrameSleep FrameSleep = SleepFrame;

bool NoDevice() { return !G_D3D11_ApiHasDevice(); }


// A null texture yields an all-zero description. This is how an absent second texture reaches
// SimpleTransfer with zero width and height.
D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D *texture)
{
    D3D11_TEXTURE2D_DESC desc = {};
    if (texture != nullptr) G_D3D11_ApiTexture2DGetDesc(texture, &desc);
    return desc;
}

// Builds a rectangle covering the whole texture, used wherever a caller passes a null rectangle.
RECT WholeOf(const D3D11_TEXTURE2D_DESC &desc)
{
    return RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

// The four corners of the strip: left-top, right-top, left-bottom, right-bottom.
struct Corners {
    float x[4], y[4];
    float u[4], v[4];
    float u1[4], v1[4];
};

// Divides the rectangle by the texture size. With clip set, the result goes into clip space with y
// flipped; for example, {0,0,320,240} in 640x480 gives x -1 and 0, y 1 and 0. Without clip, the
// values stay as 0..1 texture coordinates with y growing downward. The four outputs follow the
// Corners order, which a triangle strip turns into two triangles.
void PlaceCorners(float *x, float *y, const RECT &r, UINT width, UINT height, bool clip)
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float left = static_cast<float>(r.left) / w, right = static_cast<float>(r.right) / w;
    const float top = static_cast<float>(r.top) / h, bottom = static_cast<float>(r.bottom) / h;
    const float xs[4] = {left, right, left, right};
    const float ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        x[i] = clip ? xs[i] * 2.0f - 1.0f : xs[i];
        y[i] = clip ? -(ys[i] * 2.0f - 1.0f) : ys[i];
    }
}

// Clamp addressing keeps linear filtering at an edge from pulling texels in from the opposite
// side. The anisotropy value only matters for anisotropic filters, and the LOD range is left fully
// open.
D3D11_SAMPLER_DESC TransferSampler(D3D11_FILTER filter)
{
    D3D11_SAMPLER_DESC desc = {};
    desc.Filter = filter;
    desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MaxAnisotropy = 16;
    desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    desc.MinLOD = -FLT_MAX;
    desc.MaxLOD = FLT_MAX;
    return desc;
}

// The copy state writes ONE*source + ZERO*destination on all eight targets, so the source replaces
// what was there. The alpha variant blends target 0 only, giving source*a + destination*(1-a), and
// the alpha channel is blended the same way.
D3D11_BLEND_DESC TransferBlend(bool alpha)
{
    D3D11_BLEND_DESC desc = {};
    for (D3D11_RENDER_TARGET_BLEND_DESC &target : desc.RenderTarget) {
        target.SrcBlend = target.SrcBlendAlpha = D3D11_BLEND_ONE;
        target.DestBlend = target.DestBlendAlpha = D3D11_BLEND_ZERO;
        target.BlendOp = target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
    if (alpha) {
        D3D11_RENDER_TARGET_BLEND_DESC &first = desc.RenderTarget[0];
        first.BlendEnable = TRUE;
        first.SrcBlend = first.SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
        first.DestBlend = first.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    }
    return desc;
}

// Sends the cached copy of everything the transfer changed back to the device.
void RestoreBoundState(bool second)
{
    // Puts back exactly what SimpleTransfer overwrote, taken from D3D11BoundState and the caches'
    // current objects, so the caches still match the device. When second is set, two sampler and
    // resource slots are restored instead of one, because the transfer bound two.
    const D3D11BoundStateRecord &b = D3D11BoundState;
    const UINT stride = static_cast<UINT>(b.vertexStride), offset = 0;
    G_D3D11_ApiIASetVertexBuffers(0, 1, &b.vertexBuffer, &stride, &offset);
    G_D3D11_ApiVSSetShader(b.vertexShader, nullptr, 0);
    G_D3D11_ApiPSSetShader(b.pixelShader, nullptr, 0);
    G_D3D11_ApiIASetInputLayout(b.inputLayout);
    G_D3D11_ApiIASetPrimitiveTopology(static_cast<D3D11_PRIMITIVE_TOPOLOGY>(b.topology));
    const FLOAT factor[4] = {0, 0, 0, 0};
    G_D3D11_ApiOMSetBlendState(D3D11BlendStateCache.current, factor, 0xFFFFFFFF);
    G_D3D11_ApiOMSetDepthStencilState(D3D11DepthStencilStateCache.current, 0);
    G_D3D11_ApiRSSetState(D3D11RasterizerStateCache.current);
    G_D3D11_ApiPSSetSamplers(0, second ? 2 : 1, D3D11SamplerStateCache.current);
    // The transfer bound its destination view as the only render target; this call sends the
    // cached targets back.
    G_D3D11_StateCommitRenderTargets();
    G_D3D11_ApiRSSetViewports(1, &b.viewport);
    G_D3D11_ApiPSSetShaderResources(0, second ? 2 : 1, b.shaderResources);
}

// Source and destination of the flip: the screen's part shown and where it
// goes in a back buffer of width x height. False when the part is empty.
bool FlipRectangles(int width, int height, RECT &source, RECT &destination)
{
    // By default the source is the whole graph screen. A present source rectangle replaces it and
    // is clipped to the screen; if nothing remains, the function returns false and nothing is
    // flipped.
    const GraphicsStateRecord &g = GraphicsState;
    const RECT screen = {0, 0, g.graphWidth, g.graphHeight};
    source = screen;
    if (g.presentSourceRectOn) {
        source = g.presentSourceRect;
        ClipRectToRect(&source, &screen);
        if (source.right <= source.left || source.bottom <= source.top) return false;
    }
    if (GetWindowModeFlag() != 0) {
        destination = WindowedPresentDestination();
        // Applies only to output window 0 in window mode. It doubles a 320x240 part to 640x480.
        if (g.emulate320x240 && D3D11DeviceState.currentOutputWindow == 0) {
            source = {0, 0, 320, 240};
            destination = {0, 0, 640, 480};
        }
    } else if (g.scalingMode == 0 || g.scalingMode == 2) {
        ComputeScreenLetterbox();
        destination = g.outputRect;
    } else if (g.scalingMode == 1) {
        destination = screen;
    } else {
        destination = {};
    }
    // What would fall outside the back buffer is cut from the source in proportion.
    if (destination.right > width && destination.right > 0) {
        // Worked example: with destination.right 800, width 640 and source.right 400, the source
        // loses 160*400/800 = 80 and ends at 320. The integer division truncates. The
        // destination.right > 0 test keeps the divisor nonzero.
        source.right -= (destination.right - width) * source.right / destination.right;
        destination.right = width;
    }
    if (destination.bottom > height && destination.bottom > 0) {
        source.bottom -= (destination.bottom - height) * source.bottom / destination.bottom;
        destination.bottom = height;
    }
    return true;
}

// One blank of this output, or a frame's sleep when it cannot wait for it.
void WaitOneBlank(IDXGIOutput *output)
{
    if (output != nullptr && SUCCEEDED(G_D3D11_ApiOutputWaitForVBlank(output))) return;
    // A refresh rate of 0 or below counts as 60. The sleep is rounded to the nearest millisecond:
    // 60 Hz gives (1000+30)/60 = 17, and 144 Hz gives 1072/144 = 7.
    const int rate = GraphicsState.refreshRate > 0 ? GraphicsState.refreshRate : 60;
    FrameSleep(static_cast<DWORD>((1000 + rate / 2) / rate));
}

} // namespace

D3D11FrameSleep SetD3D11FrameSleep(D3D11FrameSleep sleep)
{
    // Returns the previous function so a caller can put it back. Passing null restores SleepFrame.
    const D3D11FrameSleep previous = FrameSleep;
    FrameSleep = sleep != nullptr ? sleep : SleepFrame;
    return previous;
}

// ---- The sub back buffer -----------------------------------------------------------------------------

int G_D3D11_CreateSubBackBuffer()
{
    D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    const GraphicsStateRecord &g = GraphicsState;
    // An existing sub back buffer is kept as it is, without checking its size.
    if (s.subTexture != nullptr) return 0;
    if (NoDevice()) return -1;
    // Pending batched vertices are drawn first, while the old render target is still bound.
    G_D3D11_FlushVertexBatch(-1, 0);
    // The sub buffer takes the graph screen's size, not the window's.
    const int width = g.graphWidth, height = g.graphHeight;
    const DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;

    int count = 1, quality = 0;
    // Multisampling is requested only from feature level 10_0 upward. Count and quality are passed
    // by address to the check, and whatever they hold afterwards goes into the description.
    if (g.backBufferSamples > 1 && D3D11DeviceState.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
        count = g.backBufferSamples;
        quality = g.backBufferQuality;
        G_D3D11_ApiCheckMultiSampleParam(format, &count, &quality, 0);
    }
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = static_cast<UINT>(count);
    desc.SampleDesc.Quality = static_cast<UINT>(quality);
    desc.Usage = D3D11_USAGE_DEFAULT;
    // The buffer is drawn into as a render target, and read back as a shader resource when
    // PresentFrame copies it to the window.
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    // Releases whatever was already created, so a half-built buffer never passes the null test at
    // the top. It then logs the format and size.
    const auto fail = [&](const wchar_t *text) {
        ReleaseInto(s.subSrv, G_D3D11_ApiReleaseShaderResourceView);
        ReleaseInto(s.subRtv, G_D3D11_ApiReleaseRenderTargetView);
        ReleaseInto(s.subTexture, G_D3D11_ApiReleaseTexture2D);
        return WriteLogFormatUtf16(text, static_cast<int>(format), width, height);
    };
    if (G_D3D11_ApiCreateTexture2D(&desc, nullptr, &s.subTexture) != S_OK) {
        // Nulled so the lambda's release does not act on whatever a failed create left in the
        // member.
        s.subTexture = nullptr;
        return fail(L"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    D3D11_RENDER_TARGET_VIEW_DESC rtv = {};
    rtv.Format = format;
    // The view dimension has to match the texture: a multisampled texture needs the MS dimension.
    rtv.ViewDimension = count > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
    if (G_D3D11_ApiCreateRenderTargetView(s.subTexture, &rtv, &s.subRtv) != S_OK) {
        s.subRtv = nullptr;
        return fail(L"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = format;
    srv.ViewDimension = count > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
    srv.Texture2D.MostDetailedMip = 0;
    srv.Texture2D.MipLevels = 1;
    if (G_D3D11_ApiCreateShaderResourceView(s.subTexture, &srv, &s.subSrv) != S_OK) {
        s.subSrv = nullptr;
        return fail(L"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n");
    }
    // PresentFrame compares these against the back buffer size to decide whether to clear it
    // before the flip.
    s.subWidth = width;
    s.subHeight = height;

    // What the window shows already carries over.
    const D3D11OutputWindow &main = D3D11DeviceState.outputWindows[0];
    // Copies only the overlap. For example, an 800x600 back buffer and a 640x480 graph give a
    // 640x480 part, copied point-filtered and unblended. The back buffer is then cleared, because
    // from here on it only receives flips.
    if (main.backBuffer != nullptr && main.backBufferSrv != nullptr && main.backBufferRtv != nullptr) {
        const LONG w = std::min<LONG>(static_cast<LONG>(main.backBufferDesc.Width), width);
        const LONG h = std::min<LONG>(static_cast<LONG>(main.backBufferDesc.Height), height);
        const RECT part = {0, 0, w, h};
        G_D3D11_SimpleTransfer(main.backBuffer, main.backBufferSrv, &part, s.subTexture, s.subRtv, &part, 0, 0,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        const FLOAT black[4] = {0, 0, 0, 0};
        G_D3D11_ApiClearRenderTargetView(main.backBufferRtv, black);
    }
    // refreshAll is 1 only for this one SetRenderTarget call, which makes the sub buffer the
    // target for all later drawing.
    D3D11BoundState.refreshAll = 1;
    G_D3D11_StateSetRenderTarget(s.subTexture, s.subRtv, 0);
    D3D11BoundState.refreshAll = 0;
    return 0;
}

int G_D3D11_SetupSubBackBuffer(int)
{
    // Creates the sub back buffer up front only in full screen. In window mode, PresentFrame
    // creates it when the window and screen differ in size. The argument is unused.
    if (GetWindowModeFlag() == 0) G_D3D11_CreateSubBackBuffer();
    return 0;
}

// ---- The simple transfer --------------------------------------------------------------------------------

int G_D3D11_SetupSimpleTransfer()
{
    D3D11SimpleTransferRecord &t = D3D11SimpleTransfer;
    WriteLogTextUtf16(L"画像の単純転送処理の初期化... ");
    const D3D11_BLEND_DESC copy = TransferBlend(false), alpha = TransferBlend(true);
    // Each object is created only while its member is null. A repeated setup after a failure
    // therefore builds only what is missing. The first failure logs a message and returns without
    // trying the rest.
    if (t.copyBlend == nullptr && G_D3D11_ApiCreateBlendState(&copy, &t.copyBlend) != S_OK) {
        t.copyBlend = nullptr;
        return WriteLogTextUtf16(L"単純転送用の ID3D11BlendState の作成に失敗しました\n");
    }
    if (t.alphaBlend == nullptr && G_D3D11_ApiCreateBlendState(&alpha, &t.alphaBlend) != S_OK) {
        t.alphaBlend = nullptr;
        return WriteLogTextUtf16(L"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
    }
    const D3D11_SAMPLER_DESC point = TransferSampler(D3D11_FILTER_MIN_MAG_MIP_POINT);
    const D3D11_SAMPLER_DESC linear = TransferSampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    if (t.pointSampler == nullptr && G_D3D11_ApiCreateSamplerState(&point, &t.pointSampler) != S_OK) {
        t.pointSampler = nullptr;
        return WriteLogTextUtf16(L"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n");
    }
    if (t.linearSampler == nullptr && G_D3D11_ApiCreateSamplerState(&linear, &t.linearSampler) != S_OK) {
        t.linearSampler = nullptr;
        return WriteLogTextUtf16(L"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n");
    }
    D3D11_RASTERIZER_DESC rasterizer = {};
    rasterizer.FillMode = D3D11_FILL_SOLID;
    // The strip's first triangle, left-top, right-top, left-bottom, winds clockwise on screen,
    // which is Direct3D's default front face, so back culling keeps the quad. A destination
    // rectangle with left greater than right would wind the other way and be culled.
    rasterizer.CullMode = D3D11_CULL_BACK;
    rasterizer.DepthClipEnable = TRUE;
    if (t.rasterizer == nullptr && G_D3D11_ApiCreateRasterizerState(&rasterizer, &t.rasterizer) != S_OK) {
        t.rasterizer = nullptr;
        return WriteLogTextUtf16(L"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
    }
    D3D11_DEPTH_STENCIL_DESC depth = {};
    // The zeroed description leaves DepthEnable and StencilEnable FALSE, so depth and stencil
    // testing are both off. The other fields only hold valid values.
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    depth.StencilReadMask = depth.StencilWriteMask = 0xFF;
    depth.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    depth.BackFace = depth.FrontFace;
    if (t.depthStencil == nullptr && G_D3D11_ApiCreateDepthStencilState(&depth, &t.depthStencil) != S_OK) {
        t.depthStencil = nullptr;
        return WriteLogTextUtf16(L"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
    }
    WriteLogTextUtf16(L"成功\n");
    return 0;
}

int G_D3D11_ReleaseSimpleTransfer()
{
    D3D11SimpleTransferRecord &t = D3D11SimpleTransfer;
    // Each object is released on its own; none depends on another.
    ReleaseInto(t.pointSampler, G_D3D11_ApiReleaseSamplerState);
    ReleaseInto(t.linearSampler, G_D3D11_ApiReleaseSamplerState);
    ReleaseInto(t.rasterizer, G_D3D11_ApiReleaseRasterizerState);
    ReleaseInto(t.depthStencil, G_D3D11_ApiReleaseDepthStencilState);
    ReleaseInto(t.copyBlend, G_D3D11_ApiReleaseBlendState);
    ReleaseInto(t.alphaBlend, G_D3D11_ApiReleaseBlendState);
    return 0;
}

int G_D3D11_SimpleTransfer(ID3D11Texture2D *source, ID3D11ShaderResourceView *sourceView, const RECT *sourceRect,
                           ID3D11Texture2D *destination, ID3D11RenderTargetView *destinationView,
                           const RECT *destinationRect, int filter, int blend, ID3D11VertexShader *vertexShader,
                           ID3D11PixelShader *pixelShader, ID3D11Texture2D *second, ID3D11ShaderResourceView *secondView,
                           const RECT *secondRect, const VERTEX2D_8UV *vertices8)
{
    const D3D11SimpleTransferRecord &t = D3D11SimpleTransfer;
    const D3D11ShaderObjectsRecord &o = D3D11ShaderObjects;
    // Batched vertices go to the target that was bound before, ahead of the transfer rebinding
    // everything.
    G_D3D11_FlushVertexBatch(-1, 0);
    const D3D11_TEXTURE2D_DESC sourceDesc = DescOf(source), destinationDesc = DescOf(destination);
    const D3D11_TEXTURE2D_DESC secondDesc = DescOf(second);
    // A null rectangle means the whole texture, in the source's or the destination's own size.
    const RECT s = sourceRect != nullptr ? *sourceRect : WholeOf(sourceDesc);
    const RECT d = destinationRect != nullptr ? *destinationRect : WholeOf(destinationDesc);
    const bool eight = vertices8 != nullptr;

    // Zeroed, so the second texture's coordinates stay at 0 when there is none.
    Corners c = {};
    PlaceCorners(c.x, c.y, d, destinationDesc.Width, destinationDesc.Height, true);
    PlaceCorners(c.u, c.v, s, sourceDesc.Width, sourceDesc.Height, false);
    // The second texture's coordinates use its own rectangle and its own size, independent of the
    // first.
    if (second != nullptr)
        PlaceCorners(c.u1, c.v1, secondRect != nullptr ? *secondRect : WholeOf(secondDesc), secondDesc.Width,
                     secondDesc.Height, false);
    VTXFILTER_2UV plain[4];
    VTXFILTER_8UV withEight[4];
    // With vertices8, only the positions come from the corners. The eight coordinate pairs are
    // taken from the caller's first four vertices, in the same corner order.
    for (int i = 0; i < 4; ++i) {
        plain[i] = {c.x[i], c.y[i], {{c.u[i], c.v[i]}, {c.u1[i], c.v1[i]}}};
        if (eight) {
            withEight[i].x = c.x[i];
            withEight[i].y = c.y[i];
            std::memcpy(withEight[i].uv, vertices8[i].uv, sizeof withEight[i].uv);
        }
    }
    const int stride = eight ? static_cast<int>(sizeof(VTXFILTER_8UV)) : static_cast<int>(sizeof(VTXFILTER_2UV));
    // If the general buffer cannot be reserved or mapped, the function returns 0 without drawing.
    if (G_D3D11_ReserveGeneralVertexBuffer(stride * 4) != 0) return 0;
    ID3D11Buffer *buffer = D3D11GeneralBuffers.vertexBuffer;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // WRITE_DISCARD gives a fresh region, so vertices still in use by earlier draws are not
    // overwritten.
    if (G_D3D11_ApiMap(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK || mapped.pData == nullptr) return 0;
    std::memcpy(mapped.pData, eight ? static_cast<const void *>(withEight) : static_cast<const void *>(plain),
                static_cast<size_t>(stride) * 4);
    G_D3D11_ApiUnmap(buffer, 0);

    // No depth view is bound; only the destination's render target.
    G_D3D11_ApiOMSetRenderTargets(1, &destinationView, nullptr);
    ID3D11ShaderResourceView *const views[2] = {sourceView, secondView};
    G_D3D11_ApiPSSetShaderResources(0, second != nullptr ? 2 : 1, views);
    // The viewport covers the whole destination, because the corners were placed relative to its
    // full size.
    const D3D11_VIEWPORT viewport = {0.0f, 0.0f, static_cast<float>(destinationDesc.Width),
                                     static_cast<float>(destinationDesc.Height), 0.0f, 1.0f};
    G_D3D11_ApiRSSetViewports(1, &viewport);
    // A nonzero filter selects linear sampling and zero selects point. Both slots get the same
    // sampler.
    ID3D11SamplerState *sampler = filter != 0 ? t.linearSampler : t.pointSampler;
    ID3D11SamplerState *const samplers[2] = {sampler, sampler};
    G_D3D11_ApiPSSetSamplers(0, second != nullptr ? 2 : 1, samplers);
    G_D3D11_ApiRSSetState(t.rasterizer);
    G_D3D11_ApiOMSetDepthStencilState(t.depthStencil, 0);
    const FLOAT factor[4] = {0, 0, 0, 0};
    // A nonzero blend selects the alpha state, and zero selects the plain copy.
    G_D3D11_ApiOMSetBlendState(blend != 0 ? t.alphaBlend : t.copyBlend, factor, 0xFFFFFFFF);
    G_D3D11_ApiIASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    G_D3D11_ApiIASetInputLayout(eight ? o.transfer8UVLayout : o.transferLayout);
    // Custom shaders replace the built-in transfer pair. The input layout still follows vertices8.
    G_D3D11_ApiPSSetShader(pixelShader != nullptr ? pixelShader : o.transferPixel, nullptr, 0);
    G_D3D11_ApiVSSetShader(vertexShader != nullptr ? vertexShader
                           : eight                 ? o.transfer8UVVertex
                                                   : o.transferVertex,
                           nullptr, 0);
    const UINT strideBytes = static_cast<UINT>(stride), offset = 0;
    G_D3D11_ApiIASetVertexBuffers(0, 1, &buffer, &strideBytes, &offset);
    // Four strip vertices draw two triangles covering the destination rectangle.
    G_D3D11_ApiDraw(4, 0);
    RestoreBoundState(second != nullptr);
    return 0;
}

// ---- The flip -----------------------------------------------------------------------------------------

int G_D3D11_PresentFrame()
{
    const WindowStateRecord &w = WindowState;
    const GraphicsStateRecord &g = GraphicsState;
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    if (NoDevice()) return -1;
    // The window shows its inactive picture meanwhile.
    if (!w.active && HasInactivePicture() && !w.drawingInactivePicture) return 0;
    // In full screen, scaling modes other than 1, or a source rectangle, require the screen to be
    // drawn into a separate texture so the flip can scale or crop it.
    if (GetWindowModeFlag() == 0 && (g.scalingMode != 1 || g.presentSourceRectOn)) G_D3D11_CreateSubBackBuffer();

    const int index = d.currentOutputWindow;
    D3D11OutputWindow &out = d.outputWindows[index];
    RECT client = {};
    // Window 0 uses the client rectangle kept in WindowState. Any other output window queries its
    // own client area.
    if (index == 0)
        client = {0, 0, w.clientScreenRect.right - w.clientScreenRect.left,
                  w.clientScreenRect.bottom - w.clientScreenRect.top};
    else
        GetClientRect(out.swapChainDesc.OutputWindow, &client);
    const int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    // A minimised window has no client area to resize to.
    if (clientWidth > 0 && clientHeight > 0 &&
        (static_cast<UINT>(clientWidth) != out.backBufferDesc.Width ||
         static_cast<UINT>(clientHeight) != out.backBufferDesc.Height)) {
        // The sub back buffer is made before the resize, so the current back buffer content is
        // copied into it while it still exists.
        G_D3D11_CreateSubBackBuffer();
        G_D3D11_ResizeOutputWindow(index, clientWidth, clientHeight);
    }

    const D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
    // Without a sub back buffer, drawing went straight into the back buffer, and no transfer is
    // needed.
    if (s.subTexture != nullptr && out.backBuffer != nullptr) {
        RECT source = {}, destination = {};
        const int width = static_cast<int>(out.backBufferDesc.Width);
        const int height = static_cast<int>(out.backBufferDesc.Height);
        // An empty source part fails the frame before anything is presented.
        if (!FlipRectangles(width, height, source, destination)) return -1;
        if (out.backBufferDesc.Width != static_cast<UINT>(s.subWidth) ||
            out.backBufferDesc.Height != static_cast<UINT>(s.subHeight)) {
            // When the sizes differ, the area outside the destination shows clearColor, scaled
            // from 0..255 to 0..1. For example, {255,128,0} becomes 1.0, about 0.502 and 0.
            const FLOAT background[4] = {static_cast<float>(g.clearColor[0]) / 255.0f,
                                         static_cast<float>(g.clearColor[1]) / 255.0f,
                                         static_cast<float>(g.clearColor[2]) / 255.0f, 0.0f};
            G_D3D11_ApiClearRenderTargetView(out.backBufferRtv, background);
        }
        G_D3D11_SimpleTransfer(s.subTexture, s.subSrv, &source, out.backBuffer, out.backBufferRtv, &destination,
                               g.scalingFilter == 0 ? 1 : 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    G_D3D11_FlushVertexBatch(-1, 0);

    if (Direct3DLayeredWindow()) {
        // A layered window is updated without a swap chain, so vertical sync is a separate blank
        // wait taken first.
        if (!g.noVSync) WaitOneBlank(d.outputWindows[0].output);
        if (PresentScreenToLayeredWindow() != 0) return -1;
    } else if (out.swapChain != nullptr) {
        // A minimised window is not presented, but it still waits one blank when vertical sync is
        // on, which keeps the frame pace.
        if (w.minimised) {
            if (!g.noVSync) WaitOneBlank(out.output);
        } else if (FAILED(G_D3D11_ApiSwapChainPresent(out.swapChain, g.noVSync ? 0 : 1, 0))) {
            return -1;
        }
    }
    // Presenting may leave device state different from the caches, so all of it is sent again.
    G_Hw_RefreshAllStates();
    return 0;
}

// Has no effect on this back end and always returns 0.
int G_D3D11_BltScreenToWindow(HWND, const RECT *, const RECT *) { return 0; }

// ---- Vertical blank and the front screen -----------------------------------------------------------------

int G_D3D11_WaitVBlank(int count)
{
    IDXGIOutput *output = D3D11DeviceState.outputWindows[0].output;
    // Always waits on output window 0's output. A count of zero or less returns at once.
    for (int i = 0; i < count; ++i) WaitOneBlank(output);
    return 0;
}

// Runs on the 32 ms timer and passes its own address to TickDirect3DFrontScreen.
void CALLBACK G_D3D11_FrontScreenTimerProc(HWND, UINT, UINT_PTR, DWORD) { TickDirect3DFrontScreen(G_D3D11_FrontScreenTimerProc); }

} // namespace Quarn
