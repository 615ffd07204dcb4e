// Masked drawing on Direct3D 9. The mask screen of the mask module is a byte
// per pixel in memory; this back end keeps a device copy of it in the alpha
// of a dynamic texture (the image texture) and a screen-sized render target
// (the work surface) that every 2D draw goes into while a mask is active.
// Each masked draw starts by copying the rectangle it covers from the real
// target into the work surface and ends by drawing that rectangle back onto
// the target through the mask: an alpha test against the image texture, or
// a blend by a drawable graph chosen as the mask. Owns D3D9MaskScreenObjects.
// The mask module calls these through the mask dispatchers of the hardware
// list; the draw-target binding and the clears look up the work surface.

#include "Windows/D3D9/QnD3D9Mask.h"

#include "Filter/QnMask.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Windows/D3D9/QnD3D9Texture.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Quarn {

D3D9MaskScreenObjectsRecord D3D9MaskScreenObjects = {};

namespace {

constexpr int SCREEN_TARGET_FORMAT = 47;   // format entries of the screen's depth
constexpr int ALPHA_TEST_FORMAT = 48;
constexpr uint16_t LEAVE = 0xFFFF;
constexpr DWORD MASK_QUAD_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// The pre-transformed vertex of the pass: the work surface's coordinates,
// then the mask's.
struct MaskVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(MaskVertex) == 40, "the pass's vertex is 40 bytes");

template <class T> void ReleaseSlot(T *&slot)
{
    if (slot != nullptr) G_D3D9_ApiReleaseDirect(slot);
    slot = nullptr;
}

int PowerOfTwoAtLeast(int size)
{
    int power = 1;
    while (power < size && power < (1 << 30)) power <<= 1;
    return power;
}

// Bytes per pixel of the mask formats the fill and the update know; 0 for any other.
int MaskPixelBytes(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: return 4;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    default: return 0;
    }
}

bool MaskActive() { return MaskScreenState.maskActive != 0 && D3D9MaskScreenObjects.screenSurface != nullptr; }

// The first piece of a loaded graph, null without a device texture.
const TEXTUREPIECE *FirstPiece(const GRAPHDATA *graph)
{
    if (graph == nullptr || graph->image == nullptr || graph->drawList.count <= 0) return nullptr;
    const TEXTUREPIECE *piece = graph->drawList.pieces[0].piece;
    if (piece == nullptr || piece->deviceObjects == nullptr || piece->deviceObjects[0] == nullptr) return nullptr;
    return piece;
}

// The rectangle inside the mask screen's textures; false when nothing is left.
bool ClipToMaskTextures(const RECT *rect, RECT *clipped)
{
    const D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    const RECT limit = {0, 0, m.textureWidth, m.textureHeight};
    return IntersectRect(clipped, rect, &limit) != FALSE;
}

// The draw area as the viewport, sent even when the cache holds it: the
// device resets its viewport with every render-target change.
void SetDrawAreaViewport()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    const RECT &a = GraphicsState.drawArea;
    const int32_t refresh = c.refreshAll;
    c.refreshAll = 1;
    G_D3D9_SetViewportRect(a.left, a.top, a.right, a.bottom);
    c.refreshAll = refresh;
}

// The three stages of the pass: the work surface's colour, then the mask's
// alpha (of the image texture, or of the mask graph's texture turned into a
// blend weight), and an end.
D3D9StageProgram MaskProgramme(IDirect3DBaseTexture9 *graphTexture, bool reversed)
{
    const D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    D3D9StageProgram p = {};
    // Kept: the alpha and blend switches as the device has them, the blend
    // factors left alone.
    std::copy_n(D3D9StateCache.currentProgram.renderStates, 4, p.renderStates);
    for (int n = 6; n < 12; ++n) p.renderStates[n] = -1;
    p.renderStates[1] = 0;              // alpha reference
    p.renderStates[4] = FALSE;          // separate alpha blending
    p.renderStates[5] = static_cast<int32_t>(0xFFFFFFFFu);
    if (graphTexture == nullptr) {
        p.renderStates[0] = TRUE;
        p.renderStates[2] = reversed ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL;
        p.renderStates[3] = FALSE;
    } else {
        p.renderStates[0] = FALSE;
        p.renderStates[3] = TRUE;
        p.renderStates[6] = D3DBLEND_SRCALPHA;
        p.renderStates[7] = D3DBLEND_INVSRCALPHA;
        p.renderStates[8] = D3DBLENDOP_ADD;
    }
    p.stageCount = 3;
    for (D3D9StageRecord &stage : p.stages) stage = {nullptr, -1, -1, LEAVE, LEAVE, LEAVE, LEAVE, LEAVE, LEAVE};
    p.stages[0] = {m.screenTexture, 0, 0, D3DTA_CURRENT, LEAVE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, LEAVE,
                   D3DTOP_SELECTARG1};
    if (graphTexture == nullptr)
        p.stages[1] = {m.imageTexture, 1, 0, D3DTA_TEXTURE, LEAVE, D3DTOP_SELECTARG1, D3DTA_CURRENT, LEAVE,
                       D3DTOP_SELECTARG1};
    else if (reversed)
        p.stages[1] = {graphTexture, 1, 0, D3DTA_TEXTURE, LEAVE, D3DTOP_SELECTARG1, D3DTA_CURRENT, LEAVE,
                       D3DTOP_SELECTARG1};
    else
        p.stages[1] = {graphTexture, 1, 0, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTOP_SUBTRACT, D3DTA_CURRENT, LEAVE,
                       D3DTOP_SELECTARG1};
    p.stages[2] = {nullptr, -1, 0, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT,
                   D3DTOP_DISABLE};
    return p;
}

} // namespace

IDirect3DSurface9 *G_D3D9_ActiveMaskSurface() { return MaskActive() ? D3D9MaskScreenObjects.screenSurface : nullptr; }

int G_D3D9_MaskScreenSetupStep0()
{
    D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    m.keptImageTexture = std::exchange(m.imageTexture, nullptr);
    m.keptScreenTexture = std::exchange(m.screenTexture, nullptr);
    m.keptScreenSurface = std::exchange(m.screenSurface, nullptr);
    return 0;
}

int G_D3D9_MaskScreenSetupStep1(int width, int height)
{
    D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    const D3DFORMAT *formats = d.textureFormats.formats;
    if (formats[SCREEN_TARGET_FORMAT] == D3DFMT_UNKNOWN)
        return WriteLogTextUtf16(L"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    if (formats[ALPHA_TEST_FORMAT] == D3DFMT_UNKNOWN)
        return WriteLogTextUtf16(L"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    if (d.device == nullptr || width <= 0 || height <= 0) return -1;
    m.textureWidth = PowerOfTwoAtLeast(width);
    m.textureHeight = PowerOfTwoAtLeast(height);
    const UINT w = static_cast<UINT>(m.textureWidth), h = static_cast<UINT>(m.textureHeight);

    if (m.imageTexture == nullptr) {
        if (FAILED(G_D3D9_ApiCreateTextureDirect(w, h, 1, D3DUSAGE_DYNAMIC, formats[ALPHA_TEST_FORMAT],
                                                 D3DPOOL_DEFAULT, &m.imageTexture, nullptr))) {
            m.imageTexture = nullptr;
            return WriteLogTextUtf16(L"マスク用イメージテクスチャの作成に失敗しました");
        }
        m.imageFormat = formats[ALPHA_TEST_FORMAT];
        // A new texture holds whatever the driver left: every mask value starts at 0.
        const COLORFORMAT *format = G_D3D9_GetFormatColorData(m.imageFormat);
        D3DLOCKED_RECT locked = {};
        if (format != nullptr && SUCCEEDED(G_D3D9_ApiTextureLockRectDirect(m.imageTexture, 0, &locked, nullptr, 0))) {
            for (UINT y = 0; y < h; ++y)
                std::memset(static_cast<uint8_t *>(locked.pBits) + static_cast<ptrdiff_t>(locked.Pitch) * y, 0,
                            size_t(w) * format->bytesPerPixel);
            G_D3D9_ApiTextureUnlockRectDirect(m.imageTexture, 0);
        }
    }
    if (m.screenTexture == nullptr &&
        FAILED(G_D3D9_ApiCreateTextureDirect(w, h, 1, D3DUSAGE_RENDERTARGET, d.screenFormat, D3DPOOL_DEFAULT,
                                             &m.screenTexture, nullptr))) {
        m.screenTexture = nullptr;
        return WriteLogTextUtf16(L"マスク用スクリーンテクスチャの作成に失敗しました");
    }
    if (m.screenSurface == nullptr && FAILED(G_D3D9_ApiTextureGetSurfaceLevelDirect(m.screenTexture, 0,
                                                                                    &m.screenSurface)))
        m.screenSurface = nullptr;
    return 0;
}

int G_D3D9_MaskScreenSetupStep2(int oldWidth, int oldHeight)
{
    D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    const RECT kept = {0, 0, oldWidth, oldHeight};
    if (m.imageTexture != nullptr) G_D3D9_MaskUpdateTexture(&kept);
    ReleaseSlot(m.keptImageTexture);
    if (m.keptScreenSurface != nullptr && m.screenSurface != nullptr) {
        G_Hw_FlushVertexBatch(0);
        G_D3D9_EndSceneIfNeeded();
        G_D3D9_ApiStretchRect(m.keptScreenSurface, &kept, m.screenSurface, &kept, D3DTEXF_NONE);
        for (int slot = 0; slot < D3D9_RENDER_TARGETS; ++slot)
            if (D3D9StateCache.renderTargets[slot] == m.keptScreenSurface)
                G_D3D9_SetRenderTarget(m.screenSurface, slot);
    }
    ReleaseSlot(m.keptScreenSurface);
    ReleaseSlot(m.keptScreenTexture);
    return 0;
}

int G_D3D9_MaskBeginDraw(const RECT *rect)
{
    D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    if (!MaskActive() || rect == nullptr) return 0;
    m.workSurface = m.screenSurface;
    m.targetSurface = G_D3D9_DrawTargetSurface();
    RECT area;
    if (m.targetSurface == nullptr || !ClipToMaskTextures(rect, &area)) return 0;
    // What the work surface still has pending belongs to the previous draw.
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    G_D3D9_ApiStretchRect(m.targetSurface, &area, m.workSurface, &area, D3DTEXF_NONE);
    return 0;
}

int G_D3D9_MaskEndDraw(const RECT *rect)
{
    D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    MaskScreenStateRecord &s = MaskScreenState;
    if (!MaskActive() || rect == nullptr || m.targetSurface == nullptr) return 0;
    RECT area;
    if (!ClipToMaskTextures(rect, &area)) return 0;

    // A mask graph without a device texture is dropped as a deleted one is.
    const TEXTUREPIECE *graphPiece = FirstPiece(ResolveMaskSourceGraph());
    if (graphPiece == nullptr) s.maskGraph = 0;
    const bool reversed = s.reverse == 1;

    G_Hw_FlushVertexBatch(0);
    G_D3D9_SetRenderTarget(m.targetSurface, 0);
    G_D3D9_BeginSceneIfNeeded();
    const int32_t zEnable = D3D9StateCache.zEnable;
    G_D3D9_SetZEnable(0);
    G_D3D9_ResetVertexShader(0);
    G_D3D9_ResetPixelShader(0);
    G_D3D9_SetStreamSource(nullptr, 0);
    G_D3D9_SetIndexBuffer(nullptr);
    SetDrawAreaViewport();

    IDirect3DBaseTexture9 *graphTexture =
        graphPiece != nullptr ? static_cast<IDirect3DBaseTexture9 *>(graphPiece->deviceObjects[0]) : nullptr;
    const D3D9StageProgram programme = MaskProgramme(graphTexture, reversed);
    G_D3D9_ApplyStageProgram(&programme, 0, 0, 0);
    const int channel = s.maskGraphChannel;
    if (graphTexture != nullptr && GraphicsState.shaderPipeline && !D3D9DeviceState.shaderPipelineOff &&
        channel >= 1 && channel <= 3)
        if (IDirect3DPixelShader9 *shader = G_D3D9_MaskPixelShader(channel, reversed))
            G_D3D9_SetPixelShader(shader, 0);

    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_SetFvf(MASK_QUAD_FVF);
    const float left = static_cast<float>(area.left), top = static_cast<float>(area.top);
    const float right = static_cast<float>(area.right), bottom = static_cast<float>(area.bottom);
    const float screenU = 1.0f / static_cast<float>(m.textureWidth), screenV = 1.0f / static_cast<float>(m.textureHeight);
    const float maskU = graphPiece != nullptr ? 1.0f / static_cast<float>(graphPiece->textureWidth) : screenU;
    const float maskV = graphPiece != nullptr ? 1.0f / static_cast<float>(graphPiece->textureHeight) : screenV;
    const auto corner = [&](float x, float y) {
        return MaskVertex{x - 0.5f, y - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0, x * screenU, y * screenV, x * maskU,
                          y * maskV};
    };
    const MaskVertex quad[4] = {corner(left, top), corner(right, top), corner(left, bottom), corner(right, bottom)};
    G_D3D9_ApiDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MaskVertex));

    G_D3D9_EndSceneIfNeeded();
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_SetZEnable(zEnable);
    G_D3D9_SetRenderTarget(m.screenSurface, 0);
    SetDrawAreaViewport();
    return 0;
}

int G_D3D9_MaskFillScreen(int flag)
{
    const D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    const int bytes = MaskPixelBytes(m.imageFormat);
    if (m.imageTexture == nullptr) return 0;
    D3DLOCKED_RECT locked = {};
    if (FAILED(G_D3D9_ApiTextureLockRectDirect(m.imageTexture, 0, &locked, nullptr, 0))) return 0;
    int width = 0, height = 0;
    MaskFillSize(m.textureWidth, m.textureHeight, &width, &height);
    if (bytes != 0)
        for (int y = 0; y < height; ++y)
            std::memset(static_cast<uint8_t *>(locked.pBits) + static_cast<ptrdiff_t>(locked.Pitch) * y,
                        flag != 0 ? 0xFF : 0, size_t(width) * bytes);
    G_D3D9_ApiTextureUnlockRectDirect(m.imageTexture, 0);
    return 0;
}

int G_D3D9_MaskReleaseSurfaces()
{
    D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    ReleaseSlot(m.imageTexture);
    ReleaseSlot(m.screenSurface);
    ReleaseSlot(m.screenTexture);
    m.workSurface = m.targetSurface = nullptr;
    return 0;
}

int G_D3D9_MaskSetDrawTarget()
{
    const GraphicsStateRecord &g = GraphicsState;
    if (D3D9DeviceState.device == nullptr) return 0;
    G_Hw_FlushVertexBatch(0);
    IDirect3DSurface9 *target = G_D3D9_ActiveMaskSurface();
    if (target == nullptr && g.shadowMapDrawing)
        if (const SHADOWMAPDATA *map = LookupShadowMap(g.shadowMapTarget, 0); map != nullptr && map->backEnd != nullptr)
            target = static_cast<IDirect3DSurface9 *>(map->backEnd->surface);
    if (target == nullptr)
        if (const TEXTUREPIECE *piece = FirstPiece(LookupLoadedGraph(g.renderTargets[0])))
            target = D3D9PieceObjects(piece)->multisample;
    if (target == nullptr) target = G_D3D9_DrawTargetSurface();
    if (target != nullptr) G_D3D9_SetRenderTarget(target, 0);
    G_Hw_BindDepthBuffer();
    SetDrawAreaViewport();
    return 0;
}

int G_D3D9_MaskUpdateTexture(const RECT *rect)
{
    const D3D9MaskScreenObjectsRecord &m = D3D9MaskScreenObjects;
    const MaskScreenStateRecord &s = MaskScreenState;
    RECT area;
    if (!ClipMaskUpdateRect(rect, m.textureWidth, m.textureHeight, &area)) return 0;
    if (m.imageTexture == nullptr) return -1;
    D3DLOCKED_RECT locked = {};
    if (FAILED(G_D3D9_ApiTextureLockRectDirect(m.imageTexture, 0, &locked, &area, 0))) return -1;
    const int bytes = MaskPixelBytes(m.imageFormat);
    if (bytes != 0)
        for (LONG y = area.top; y < area.bottom; ++y) {
            const uint8_t *from = s.buffer + static_cast<ptrdiff_t>(s.pitch) * y + area.left;
            uint8_t *to = static_cast<uint8_t *>(locked.pBits) + static_cast<ptrdiff_t>(locked.Pitch) * (y - area.top);
            for (LONG x = 0; x < area.right - area.left; ++x) to[x * bytes + bytes - 1] = from[x];
        }
    G_D3D9_ApiTextureUnlockRectDirect(m.imageTexture, 0);
    return 0;
}

} // namespace Quarn
