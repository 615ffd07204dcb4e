// The graph filters and blends on the Direct3D 9 device. The front end's
// filter dispatcher (Filter/QnGraphFilter.cpp) calls, per filter or blend
// call: G_D3D9_FilterBegin, then for each pass G_D3D9_FilterPrepareGraphs
// and the type's function (reached through the per-type software function
// while the shader pipeline is up), then G_D3D9_FilterEnd and
// G_D3D9_FilterTransferResult. Begin sets the draw state aside and draws
// plainly (overwrite, bilinear, no tests, no depth surface); PrepareGraphs
// picks each pass's input and output graph, taking square work textures
// from a cache when the result cannot be drawn straight into the
// destination; every pass draws one screen-aligned quad with the type's
// pixel shader from the filter archive, its parameters in layer 1 of the
// pixel constants; the transfer copies a work texture's result into the
// destination. Shaders are loaded on first use into the front end's slots,
// which forget a shader whose handle is deleted and are reset with every
// device. The channel mixes take their shaders from the positional pack
// when every channel comes from one graph, else by composed name; the
// resamplings draw eight-tap quads over the output size they are asked for.

#include "Windows/D3D9/QnD3D9Filter.h"

#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9Shader.h"
#include "Windows/D3D9/QnD3D9Texture.h"
#include "Quarn/QnGraph.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnGraphicsSwitch.h"
#include "Quarn/QnLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace Quarn {

D3D9FilterRecord D3D9Filter = {};

namespace {

// Names are plain ASCII bytes, looked up as such.
constexpr TextEncoding ARCHIVE_NAME_BYTES = static_cast<TextEncoding>(32765);

// The filter archive's file of each shader slot; null where a slot has no
// file (the level filter's curve graph and gamma, blend types 1 and 18).
constexpr int NAMED_SLOTS = 77;
constexpr const char *SLOT_FILES[NAMED_SLOTS] = {
    "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
    "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso", "BrightnessScale_PMA.pso",
    "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso",
    "Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso",
    "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso",
    "Mono.pso",
    "Invert.pso", "Invert_PMA.pso",
    "Level.pso", "Level_PMA.pso",
    nullptr, nullptr,
    "TwoColor.pso", "TwoColor_PMA.pso",
    "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso",
    "PremultipliedAlpha.pso",
    "InterpolatedAlpha.pso",
    "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso",
    "Bicubic.pso",
    "Lanczos3.pso",
    "BasBF_Normal.pso", nullptr, "BasBF_Multiple.pso", "BasBF_Difference.pso", "BasBF_Add.pso", "BasBF_Screen.pso",
    "BasBF_Overlay.pso", "BasBF_Dodge.pso", "BasBF_Burn.pso", "BasBF_Darken.pso", "BasBF_Lighten.pso",
    "BasBF_SoftLight.pso", "BasBF_HardLight.pso", "BasBF_Exclusion.pso", "BasBF_Normal_AlphaCh.pso",
    "BasBF_Add_AlphaCh.pso", "BasBF_Multiple_AOnly.pso",
    "BasBF_Normal_PMA.pso", nullptr, "BasBF_Multiple_PMA.pso", "BasBF_Difference_PMA.pso", "BasBF_Add_PMA.pso",
    "BasBF_Screen_PMA.pso", "BasBF_Overlay_PMA.pso", "BasBF_Dodge_PMA.pso", "BasBF_Burn_PMA.pso",
    "BasBF_Darken_PMA.pso", "BasBF_Lighten_PMA.pso", "BasBF_SoftLight_PMA.pso", "BasBF_HardLight_PMA.pso",
    "BasBF_Exclusion_PMA.pso", "BasBF_Normal_AlphaCh_PMA.pso", "BasBF_Add_AlphaCh_PMA.pso",
    "BasBF_Multiple_AOnly_PMA.pso",
};

// The channel mixes: the general shader, the named ones (red, green and blue
// of the source, or one of its channels as grey, with a channel of the
// blend graph as alpha), then the pack's positional ones.
constexpr int SLOT_MIX_BASE = 77, SLOT_MIX_KEEP = 79, SLOT_MIX_GREY = 87, SLOT_MIX_PACK = 119;
constexpr char CHANNEL_LETTERS[4] = {'R', 'G', 'B', 'A'};

constexpr int SLOT_GAUSS = 0, SLOT_BRIGHT_CLIP = 3, SLOT_BRIGHTNESS_SCALE = 11, SLOT_DOWN_SCALE = 13, SLOT_HSB = 16, SLOT_MONO = 22, SLOT_INVERT = 23, SLOT_LEVEL = 25;
constexpr int SLOT_TWO_COLOR = 29, SLOT_GRADIENT_MAP = 31;
constexpr int SLOT_PREMULTIPLIED_ALPHA = 35, SLOT_INTERPOLATED_ALPHA = 36, SLOT_YUV = 37, SLOT_BICUBIC = 41;
constexpr int SLOT_LANCZOS3 = 42;
constexpr int SLOT_BASIC_BLEND = 43;

constexpr float LUMA[4] = {0.299f, 0.587f, 0.114f, 0.0f};

// The quads a pass draws: pre-transformed, two triangles of a strip.
struct StandardFilterVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(StandardFilterVertex) == 40, "the standard filter vertex is 40 bytes");
constexpr uint32_t STANDARD_FILTER_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
struct EightTapFilterVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float uv[8][2];
};
static_assert(sizeof(EightTapFilterVertex) == 84, "the eight-tap filter vertex is 84 bytes");
constexpr UINT EIGHT_TAP_STRIDE = sizeof(EightTapFilterVertex);
constexpr uint32_t EIGHT_TAP_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8;

bool ShadersInUse() { return GraphicsState.shaderPipeline == 1; }

// How a graph's pixels are stored, for the work textures that take them.
struct FormatClass {
    int floatFlag = 0;
    int bits = 8;
};

// The class of a graph or shadow map; false for anything else.
bool ClassOf(int handle, FormatClass &out)
{
    if (GRAPHDATA *graph = LookupLoadedGraph(handle)) {
        const int explicitFormat = graph->image->request.textureOption;
        if (explicitFormat >= 17 && explicitFormat <= 19) {
            out = {1, 16};
        } else if (explicitFormat >= 20 && explicitFormat <= 22) {
            out = {1, 32};
        } else {
            const COLORFORMAT *format = GetColorFormatByIndex(graph->image->formatIndex);
            out = format != nullptr ? FormatClass{format->floatFlag, format->channelBits} : FormatClass{};
        }
        return true;
    }
    if (const SHADOWMAPDATA *map = LookupShadowMap(handle)) {
        out = {map->formatFlag, 16};
        return true;
    }
    return false;
}

const GRAPHDRAWPIECE &FirstEntry(const GRAPHDATA *graph) { return graph->drawList.pieces[0]; }

// The size of a graph or shadow map, or of the texture it is sampled from.
bool SizeOf(int handle, bool texture, int &width, int &height)
{
    if (GRAPHDATA *graph = LookupLoadedGraph(handle)) {
        const TEXTUREPIECE *piece = FirstEntry(graph).piece;
        if (texture && piece == nullptr) return false;
        width = texture ? piece->textureWidth : graph->width;
        height = texture ? piece->textureHeight : graph->height;
        return true;
    }
    if (const SHADOWMAPDATA *map = LookupShadowMap(handle)) {
        width = map->width, height = map->height;
        return true;
    }
    return false;
}
bool TextureSize(int handle, int &width, int &height) { return SizeOf(handle, true, width, height); }

// The surface a pass draws into: a multisampled graph's own surface, else
// level 0 of its (or the shadow map's) texture.
IDirect3DSurface9 *DrawableSurface(int handle)
{
    if (GRAPHDATA *graph = LookupLoadedGraph(handle)) {
        if (graph->drawList.count <= 0 || FirstEntry(graph).piece == nullptr) return nullptr;
        const D3D9TexturePieceObjects *objects = D3D9PieceObjects(FirstEntry(graph).piece);
        if (objects == nullptr) return nullptr;
        return objects->multisample != nullptr ? objects->multisample : objects->faces[0];
    }
    if (const SHADOWMAPDATA *map = LookupShadowMap(handle))
        return map->backEnd != nullptr ? static_cast<IDirect3DSurface9 *>(map->backEnd->surface) : nullptr;
    return nullptr;
}

void ResolveIfMultisampled(int handle, int surface)
{
    GRAPHDATA *graph = LookupLoadedGraph(handle);
    if (graph == nullptr || graph->drawList.count <= 0 || FirstEntry(graph).piece == nullptr) return;
    if (D3D9PieceObjects(FirstEntry(graph).piece)->multisample == nullptr) return;
    G_D3D9_EndSceneIfNeeded();
    G_D3D9_ResolveGraphMultisample(FirstEntry(graph).piece, surface);
}

int PassCount(const FilterCallRecord &info, const GraphFilterParamBlock &params)
{
    if (!ShadersInUse() || info.kind == 1) return 1;
    switch (info.type) {
    case GRAPH_FILTER_GAUSS: return 2;
    case GRAPH_FILTER_HSB:
    case GRAPH_FILTER_PMA_HSB: return params.ints[0] == 1 ? 1 : 2;   // hue lock is one pass
    default: return 1;
    }
}

// Draws every piece of the graph into the bound target at its own place,
// so that the copy holds the whole graph from (0, 0).
void DrawPiecesInto(GRAPHDATA *graph)
{
    for (int i = 0; i < graph->drawList.count; ++i) {
        const GRAPHDRAWPIECE &entry = graph->drawList.pieces[i];
        VTX2D_TEX quad[4];
        for (int k = 0; k < 4; ++k)
            quad[k] = {entry.vertices[k][0] - 0.5f, entry.vertices[k][1] - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu,
                       entry.vertices[k][2], entry.vertices[k][3]};
        // Drawn with its alpha, which the overwriting blend keeps.
        G_D3D9_DrawGraphVertices2D(quad, 4, D3DPT_TRIANGLESTRIP, graph, 1, 0, 0, 0, i, 0);
    }
    G_Hw_FlushVertexBatch(0);
}

// The filter shader of a slot, loaded on first use; -1 after logging.
int SlotShader(int slot)
{
    int32_t &cached = GraphFilterShaderCache()[slot];
    if (cached != -1 && LookupShader(cached, 0) != nullptr) return cached;
    const char *name = slot < NAMED_SLOTS ? SLOT_FILES[slot] : nullptr;
    const int shader = name != nullptr ? G_D3D9_LoadFilterShader(name, 0) : -1;
    if (shader < 0) {
        wchar_t wide[128] = {};
        for (int i = 0; name != nullptr && name[i] != '\0' && i < 127; ++i) wide[i] = static_cast<unsigned char>(name[i]);
        return WriteLogFormatUtf16(L"フィルター用シェーダーの作成に失敗しました %s", wide);
    }
    cached = shader;
    SetHandleDeleteFlagPointer(shader, &cached);
    return shader;
}

// One pass of a filter with the shader given (0: none bound): its
// constants in layer 1 from c0, an optional second texture, the quad.
// Point sampling unless the filter samples between texels.
int DrawPass(FilterCallRecord *info, int shader, bool pointSampling, const float (*constants)[4], int registers,
             int secondTexture, const void *eightTapVertices = nullptr)
{
    if (pointSampling) SetTextureFilterMode(0);
    D3D9FilterUserShaderState saved = {};
    GraphicsStateRecord &g = GraphicsState;
    saved.vertexShader = g.userVertexShader;
    saved.pixelShader = g.userPixelShader;
    saved.textures[0] = g.userTextures[0];
    saved.textures[1] = g.userTextures[1];
    saved.textureCount = secondTexture > 0 || info->kind == 1 ? 2 : 1;

    G_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstantSet, 3);
    if (registers > 0) G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, 3, 1, 0, constants, registers, 0);
    BindUserPixelShader(shader);
    if (info->kind == 1) BindUserTexture(1, info->blendGraph);
    else if (secondTexture > 0) BindUserTexture(1, secondTexture);
    const int drawn = G_D3D9_FilterDrawQuad(info, info->scaleFactor, eightTapVertices);
    G_D3D9_FilterRestoreUserShaderState(&saved);
    if (registers > 0) G_D3D9_ShaderConstResetRange(&D3D9ShaderConstantSet, 3, 1, 0, registers);
    return drawn;
}

// One pass with the filter archive's shader of the slot.
int RunPass(FilterCallRecord *info, int slot, bool pointSampling, const float (*constants)[4], int registers,
            int secondTexture, const void *eightTapVertices = nullptr)
{
    if (pointSampling) SetTextureFilterMode(0);
    const int shader = SlotShader(slot);
    if (shader < 0) return -1;
    return DrawPass(info, shader, pointSampling, constants, registers, secondTexture, eightTapVertices);
}

} // namespace

// ---- The call's frame ----------------------------------------------------------------------------

int G_D3D9_FilterBegin(FilterCallRecord *info, GraphFilterParamBlock *params)
{
    info->passCount = PassCount(*info, *params);
    info->workCopy = 1;
    // A gradient the target has drawn into is read as drawn.
    if (info->kind == 0 && (info->type == GRAPH_FILTER_GRADIENT_MAP || info->type == GRAPH_FILTER_PMA_GRADIENT_MAP)) {
        const int gradient = params->ints[0];
        if (gradient == GraphicsState.renderTargets[0] && GraphHasMultisample(gradient))
            ResolveIfMultisampled(gradient, GraphicsState.renderTargetSurface[0]);
    }
    const bool brightClip = info->kind == 0 && (info->type == GRAPH_FILTER_BRIGHT_CLIP ||
                                                info->type == GRAPH_FILTER_PMA_BRIGHT_CLIP);
    D3D9Filter.keepsTarget = brightClip && params->ints[1] != 1 ? 1 : 0;
    // A resampling's result has the size asked, not the rectangle's; it is
    // kept, and copied, only as far as the destination reaches.
    D3D9Filter.resultWidth = D3D9Filter.resultHeight = 0;
    if (info->kind == 0 && (info->type == GRAPH_FILTER_BICUBIC || info->type == GRAPH_FILTER_LANCZOS3)) {
        int width = 0, height = 0;
        if (SizeOf(info->destination, false, width, height)) {
            D3D9Filter.resultWidth = std::max(0, std::min(params->ints[0], width - info->destX));
            D3D9Filter.resultHeight = std::max(0, std::min(params->ints[1], height - info->destY));
        }
    }
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_FilterPushDrawParams(&D3D9Filter.drawState);
    return 0;
}

int G_D3D9_FilterEnd() { return G_D3D9_FilterPopDrawParams(&D3D9Filter.drawState); }

int G_D3D9_FilterPushDrawParams(D3D9FilterDrawStateRecord *state)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    GraphicsStateRecord &g = GraphicsState;
    std::copy_n(c.renderTargets, D3D9_RENDER_TARGETS, state->targets);
    for (int slot = 1; slot < D3D9_RENDER_TARGETS; ++slot)
        if (c.renderTargets[slot] != nullptr) G_D3D9_SetRenderTarget(nullptr, slot);
    state->viewport = c.viewport;
    state->blendMode = g.blendMode, state->blendParam = g.blendParam;
    state->alphaTestMode = g.alphaTestMode, state->alphaTestParam = g.alphaTestParam;
    state->zEnable3D = g.zEnable3D;
    state->textureFilterMode = g.textureFilterMode;
    state->fogEnabled = g.fog.fogEnabled;
    state->lightingEnabled = g.lightTable.lightingOff == 0 ? 1 : 0;
    EnableZBufferFor3D(0);
    SelectBlendMode(14, 255);   // the pass's colour and alpha replace the target's
    SetTextureFilterMode(1);
    SetAlphaTestMode(8, 0);
    ToggleFog(0);
    ToggleLighting(0);
    state->depth = nullptr;
    if (D3D9DeviceState.device != nullptr) {
        G_D3D9_ApiGetDepthStencilSurface(&state->depth);
        G_D3D9_ApiSetDepthStencilSurface(nullptr);
    }
    return 0;
}

int G_D3D9_FilterPopDrawParams(D3D9FilterDrawStateRecord *state)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (D3D9DeviceState.device != nullptr) {
        G_Hw_FlushVertexBatch(0);
        G_D3D9_ApiSetDepthStencilSurface(state->depth);
        if (state->depth != nullptr) G_D3D9_ApiReleaseDirect(state->depth);
        state->depth = nullptr;
        for (int slot = 0; slot < D3D9_RENDER_TARGETS; ++slot)
            if (slot > 0 || state->targets[slot] != nullptr) G_D3D9_SetRenderTarget(state->targets[slot], slot);
        // The target's change set the whole surface as viewport; the draw
        // area's comes back.
        const int32_t refresh = c.refreshAll;
        c.refreshAll = 1;
        G_D3D9_SetViewport(&state->viewport);
        c.refreshAll = refresh;
    }
    ToggleLighting(state->lightingEnabled);
    ToggleFog(state->fogEnabled);
    SetAlphaTestMode(state->alphaTestMode, state->alphaTestParam);
    SetTextureFilterMode(state->textureFilterMode);
    SelectBlendMode(state->blendMode, state->blendParam);
    EnableZBufferFor3D(state->zEnable3D);
    return 0;
}

int G_D3D9_FilterRestoreUserShaderState(const D3D9FilterUserShaderState *state)
{
    for (int stage = 0; stage < state->textureCount; ++stage)
        BindUserTexture(stage, state->textures[stage] == 0 ? -1 : state->textures[stage]);
    GraphicsState.userVertexShader = state->vertexShader;
    GraphicsState.userPixelShader = state->pixelShader;
    return 0;
}

// ---- Work graphs -------------------------------------------------------------------------------------

int G_D3D9_GetFilterWorkTexture(int floatFlag, int bits, int width, int height, int slot)
{
    int side = 1, log2 = 0;
    while (side < std::max(width, height) && log2 < D3D9_FILTER_WORK_SIDES) side <<= 1, ++log2;
    if (log2 >= D3D9_FILTER_WORK_SIDES || slot < 0 || slot > 1)
        return WriteLogFormatUtf16(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", side, side);
    const int isFloat = floatFlag != 0 ? 1 : 0, float32 = isFloat && bits == 32 ? 1 : 0;
    int32_t &entry = D3D9Filter.workTextures[isFloat][float32][log2][slot];
    if (entry > 0 && LookupLoadedGraph(entry) != nullptr) return entry;
    GRAPHCREATEPARAM param = {};
    InitDrawableGraphCreateParams(&param, 32, 1);
    if (isFloat) {
        param.floatFlag = 1;
        param.channelCount = 4;
        param.channelBits = bits;
    }
    const int graph = CreateGraphFromParams(&param, side, side, 0, 0, 0, 0, 0);
    if (graph < 0) return WriteLogFormatUtf16(L"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", side, side);
    entry = graph;
    SetHandleDeleteFlagPointer(graph, &entry);
    return graph;
}

int G_D3D9_FilterPrepareGraphs(FilterCallRecord *info, int *source, int *work)
{
    const int destination = *work;
    GRAPHDATA *sourceGraph = LookupLoadedGraph(*source);
    FormatClass sourceClass, destClass;
    if (!ClassOf(*source, sourceClass) || !ClassOf(destination, destClass)) return -1;
    if (!ShadersInUse()) {
        *work = destination;
        return 0;
    }
    const GRAPHDATA *destGraph = LookupLoadedGraph(destination);
    const bool needsWork =
        sourceGraph != nullptr &&
        (*source == destination || (destGraph != nullptr && destGraph->image->request.renderTarget == 0));
    const bool pingPong = info->passIndex % 2 == info->passCount % 2;
    const bool needsCopy = sourceGraph != nullptr && info->passIndex == 0 &&
                           (sourceGraph->drawList.count > 1 || FirstEntry(sourceGraph).textureX != 0 ||
                            FirstEntry(sourceGraph).textureY != 0);
    int width = 0, height = 0;
    if (needsCopy) {
        width = sourceGraph->width, height = sourceGraph->height;
    } else if (!TextureSize(*source, width, height)) {
        return -1;
    }
    if (D3D9Filter.resultWidth > 0) {
        // The result stands at its place in the work texture as it will in
        // the destination.
        width = std::max(width, info->destX + D3D9Filter.resultWidth);
        height = std::max(height, info->destY + D3D9Filter.resultHeight);
    }
    if (needsWork || pingPong) {
        *work = G_D3D9_GetFilterWorkTexture(destClass.floatFlag, destClass.bits, width, height, needsWork && !pingPong);
        if (*work < 0) return -1;
    } else {
        *work = destination;
    }
    if (*work != destination && D3D9Filter.keepsTarget) {
        // The pixels the pass leaves alone show what the destination holds
        // once the result is copied back.
        const int w = info->sourceRect[2] - info->sourceRect[0], h = info->sourceRect[3] - info->sourceRect[1];
        BltScreenToGraph(destination, 0, 0, info->destX, info->destY, info->destX + w, info->destY + h, info->destX,
                         info->destY, *work);
    }
    if (!needsCopy) return 0;
    const int copy = G_D3D9_GetFilterWorkTexture(sourceClass.floatFlag, sourceClass.bits, sourceGraph->width,
                                                 sourceGraph->height, pingPong ? 1 : 0);
    if (copy < 0) return -1;
    G_D3D9_SetRenderTarget(DrawableSurface(copy), 0);
    DrawPiecesInto(sourceGraph);
    *source = copy;
    return 0;
}

int G_D3D9_FilterTransferResult(FilterCallRecord *info, int work, int result)
{
    if (result < 0 || !ShadersInUse()) return 0;
    if (work == info->destination) return 0;
    const int divisor = std::max(info->scaleFactor, 1);
    const bool resampled = D3D9Filter.resultWidth > 0;
    const int w = resampled ? D3D9Filter.resultWidth : (info->sourceRect[2] - info->sourceRect[0]) / divisor;
    const int h = resampled ? D3D9Filter.resultHeight : (info->sourceRect[3] - info->sourceRect[1]) / divisor;
    BltScreenToGraph(work, 0, 0, info->destX, info->destY, info->destX + w, info->destY + h, info->destX, info->destY,
                     info->destination);
    return 0;
}

// ---- Drawing a pass ----------------------------------------------------------------------------------

int G_D3D9_LoadFilterShader(const char *name, int kind)
{
    if (!D3D9ShaderArchive.baseUnpacked || name == nullptr) return -1;
    ARCHIVEDATA *archive = &D3D9ShaderArchive.filterArchive;
    uint64_t offset = 0, size = 0;
    if (GetArchiveFileInfo(archive, ARCHIVE_NAME_BYTES, name, &offset, &size) != 0 || size == 0) return -1;
    const void *code = static_cast<const unsigned char *>(GetArchiveMemoryImage(archive)) + offset;
    return CreateShaderFromMemoryCore(kind, code, static_cast<int>(size), 0, 0, 0);
}

int G_D3D9_FilterDrawQuad(FilterCallRecord *info, int divisor, const void *eightTapVertices)
{
    int sourceWidth = 0, sourceHeight = 0;
    if (!TextureSize(info->source, sourceWidth, sourceHeight)) return -1;
    IDirect3DSurface9 *target = DrawableSurface(info->destination);
    if (target == nullptr || D3D9DeviceState.device == nullptr) return -1;
    G_D3D9_SetRenderTarget(target, 0);

    StandardFilterVertex quad[4];
    if (eightTapVertices == nullptr) {
        const int *r = info->sourceRect;
        const float scale = divisor > 1 ? 1.0f / static_cast<float>(divisor) : 1.0f;
        const float w = static_cast<float>(r[2] - r[0]), h = static_cast<float>(r[3] - r[1]);
        const float left = static_cast<float>(info->destX), top = static_cast<float>(info->destY);
        // A down-scale's result is the divided size at the destination.
        const float xs[2] = {left - 0.5f, left + w * scale - 0.5f};
        const float ys[2] = {top - 0.5f, top + h * scale - 0.5f};
        const float us[2] = {r[0] / float(sourceWidth), r[2] / float(sourceWidth)};
        const float vs[2] = {r[1] / float(sourceHeight), r[3] / float(sourceHeight)};
        float bu[2] = {0.0f, 0.0f}, bv[2] = {0.0f, 0.0f};
        if (info->kind == 1) {
            int bw = 0, bh = 0;
            GRAPHDATA *blend = LookupLoadedGraph(info->blendGraph);
            if (blend == nullptr || !TextureSize(info->blendGraph, bw, bh)) return -1;
            if (info->blendPosFlag == 1) {
                bu[0] = info->blendX / float(bw), bu[1] = (info->blendX + w) / float(bw);
                bv[0] = info->blendY / float(bh), bv[1] = (info->blendY + h) / float(bh);
            } else {
                const GRAPHDRAWPIECE &entry = FirstEntry(blend);
                bu[0] = entry.vertices[0][2], bu[1] = entry.vertices[3][2];
                bv[0] = entry.vertices[0][3], bv[1] = entry.vertices[3][3];
            }
        }
        for (int k = 0; k < 4; ++k) {
            const int right = k & 1, bottom = k >> 1;
            quad[k] = {xs[right], ys[bottom], 0.0f, 1.0f, 0xFFFFFFFFu, 0u, us[right], vs[bottom], bu[right], bv[bottom]};
        }
    }
    BindUserTexture(0, info->source);
    G_Hw_FlushVertexBatch(0);
    G_D3D9_BeginSceneIfNeeded();
    G_D3D9_PrepareUserShaderDraw(0, 0, 1, 1);
    // The quad is pre-transformed: no vertex shader, the program's neither.
    G_D3D9_ResetVertexShader(0);
    const bool eightTap = eightTapVertices != nullptr;
    G_D3D9_SetFvf(eightTap ? EIGHT_TAP_FVF : STANDARD_FILTER_FVF);
    G_D3D9_ApiDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, eightTap ? eightTapVertices : quad,
                              eightTap ? EIGHT_TAP_STRIDE : sizeof(StandardFilterVertex));
    ResolveIfMultisampled(info->destination, 0);
    return 0;
}

// ---- The filters -------------------------------------------------------------------------------------

int G_D3D9_FilterMono(FilterCallRecord *info, float cb, float cr)
{
    const float constants[2][4] = {{LUMA[0], LUMA[1], LUMA[2], LUMA[3]},
                                   {1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f}};
    return RunPass(info, SLOT_MONO, true, constants, 2, 0);
}

int G_D3D9_FilterInvert(FilterCallRecord *info, int pma)
{
    return RunPass(info, SLOT_INVERT + (pma != 0), true, nullptr, 0, 0);
}

int G_D3D9_FilterPremulAlpha(FilterCallRecord *info)
{
    return RunPass(info, SLOT_PREMULTIPLIED_ALPHA, true, nullptr, 0, 0);
}

int G_D3D9_FilterInterpAlpha(FilterCallRecord *info)
{
    return RunPass(info, SLOT_INTERPOLATED_ALPHA, true, nullptr, 0, 0);
}

int G_D3D9_FilterTwoColor(FilterCallRecord *info, float threshold, const float *lowColor, const float *highColor,
                          int pma)
{
    if (lowColor == nullptr || highColor == nullptr) return -1;
    const float constants[3][4] = {{LUMA[0], LUMA[1], LUMA[2], threshold / 255.0f},
                                   {lowColor[0], lowColor[1], lowColor[2], lowColor[3]},
                                   {highColor[0], highColor[1], highColor[2], highColor[3]}};
    return RunPass(info, SLOT_TWO_COLOR + (pma != 0), true, constants, 3, 0);
}

int G_D3D9_FilterBrightClip(FilterCallRecord *info, int compare, float threshold, int fillFlag, const float *fillColor,
                            int pma)
{
    const bool fill = fillFlag == 1 && fillColor != nullptr;
    const int slot = SLOT_BRIGHT_CLIP + (compare == 5 ? 4 : 0) + (fill ? 2 : 0) + (pma != 0);
    float constants[3][4] = {{threshold, threshold, threshold, threshold}, {LUMA[0], LUMA[1], LUMA[2], LUMA[3]}, {}};
    if (fill) std::copy_n(fillColor, 4, constants[2]);
    return RunPass(info, slot, true, constants, 3, 0);
}

int G_D3D9_FilterBrightScale(FilterCallRecord *info, int low, int high, int pma)
{
    // The front end keeps the range non-empty.
    const float constants[1][4] = {
        {static_cast<float>(low) / 255.0f, 255.0f / static_cast<float>(high != low ? high - low : 1), 0.0f, 0.0f}};
    return RunPass(info, SLOT_BRIGHTNESS_SCALE + (pma != 0), true, constants, 1, 0);
}

int G_D3D9_FilterDownScale(FilterCallRecord *info, int factor)
{
    int width = 0, height = 0;
    if (LookupLoadedGraph(info->source) == nullptr || !TextureSize(info->source, width, height)) return -1;
    // One bilinear tap reads four texels: factor 2 takes one at the block's
    // centre, 4 and 8 take 4 and 16 around it, odd texels away.
    float offsets[16][4] = {};
    const int side = factor == 8 ? 4 : factor == 4 ? 2 : 1;
    for (int row = 0; row < side && side > 1; ++row)
        for (int column = 0; column < side; ++column) {
            float *offset = offsets[row * side + column];
            offset[0] = static_cast<float>(2 * column - (side - 1)) / static_cast<float>(width);
            offset[1] = static_cast<float>(2 * row - (side - 1)) / static_cast<float>(height);
        }
    const int slot = SLOT_DOWN_SCALE + (factor == 4 ? 1 : factor == 8 ? 2 : 0);
    // Blocks are averaged between texels: the bilinear mode stays.
    return RunPass(info, slot, false, offsets, side * side, 0);
}

int G_D3D9_FilterLevel(FilterCallRecord *info, float inLow, float inHigh, float, float outLow, float outHigh, int pma)
{
    const int curve = GraphFilterShaderCache()[LEVEL_GAMMA_GRAPH_SLOT];
    if (LookupLoadedGraph(curve) == nullptr) return -1;
    // An empty input range is a step at its one value: every channel from
    // there on is past it.
    const bool empty = !(inHigh > inLow);
    const float constants[1][4] = {
        {empty ? inLow - 0.5f / 255.0f : inLow, empty ? 1.0e6f : 1.0f / (inHigh - inLow), outLow, outHigh}};
    // The curve is read at its texel centres: the bilinear mode stays.
    return RunPass(info, SLOT_LEVEL + (pma != 0), false, constants, 1, curve);
}

int G_D3D9_FilterGradientMap(FilterCallRecord *info, int gradient, int reverse, int pma)
{
    if (LookupLoadedGraph(gradient) == nullptr) return -1;
    const float constants[1][4] = {{LUMA[0], LUMA[1], LUMA[2], LUMA[3]}};
    return RunPass(info, SLOT_GRADIENT_MAP + (reverse != 0 ? 2 : 0) + (pma != 0), true, constants, 1, gradient);
}

namespace {

// Below the rectangle a pass filtered, the output repeats its last row down
// to the texture's end, so that the vertical pass reads the edge there.
void StretchLastRow(const FilterCallRecord &info, int output)
{
    GRAPHDATA *graph = LookupLoadedGraph(output);
    int tw = 0, th = 0;
    if (graph == nullptr || !TextureSize(output, tw, th)) return;
    const int w = info.sourceRect[2] - info.sourceRect[0], h = info.sourceRect[3] - info.sourceRect[1];
    const int top = info.destY + h;
    if (top >= th) return;
    const float left = static_cast<float>(info.destX), right = static_cast<float>(info.destX + w);
    const float v = (static_cast<float>(top) - 0.5f) / static_cast<float>(th);
    VTX2D_TEX quad[4];
    for (int k = 0; k < 4; ++k) {
        const float x = (k & 1) != 0 ? right : left, y = static_cast<float>((k >> 1) != 0 ? th : top);
        quad[k] = {x - 0.5f, y - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, x / static_cast<float>(tw), v};
    }
    G_D3D9_DrawGraphVertices2D(quad, 4, D3DPT_TRIANGLESTRIP, graph, 1, 0, 0, 0, 0, 0);
    G_Hw_FlushVertexBatch(0);
}

} // namespace

int G_D3D9_FilterGauss(FilterCallRecord *info, int width, float, const float *weights)
{
    int tw = 0, th = 0;
    if (weights == nullptr || !TextureSize(info->source, tw, th)) return -1;
    // Constants: the texture size, the 16 weights, then one offset per tap,
    // the k-th between the neighbours 2k - 1 and 2k texels away.
    float constants[21][4] = {{static_cast<float>(tw), static_cast<float>(th), 0.0f, 0.0f}};
    std::copy_n(weights, 16, &constants[1][0]);
    const bool across = info->passIndex == 0;
    for (int k = 1; k < 16; ++k) {
        const float offset = 2.0f * static_cast<float>(k) - 0.5f;
        constants[5 + k][0] = across ? offset / static_cast<float>(tw) : 0.0f;
        constants[5 + k][1] = across ? 0.0f : offset / static_cast<float>(th);
    }
    const int slot = SLOT_GAUSS + (width == 16 ? 1 : width == 32 ? 2 : 0);
    // The taps read between texel pairs: the bilinear mode stays.
    const int drawn = RunPass(info, slot, false, constants, 21, 0);
    if (drawn == 0 && across) StretchLastRow(*info, info->destination);
    return drawn;
}

int G_D3D9_FilterHsb(FilterCallRecord *info, int kind, float hue, float saturation, float brightness, int pma)
{
    // The hue lock is one pass; otherwise the first brightens, the second
    // turns the hue and scales the saturation.
    const int stage = kind == 1 ? 4 : info->passIndex == 0 ? 0 : 2;
    const float constants[3][4] = {{hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f},
                                   {0.5f, 0.5f, 0.5f, 0.5f},
                                   {1.0f, 1.0f, 1.0f, 1.0f}};
    return RunPass(info, SLOT_HSB + stage + (pma != 0), true, constants, 3, 0);
}

int G_D3D9_BlendBasic(FilterCallRecord *info, int)
{
    if (info->type < 0 || info->type >= GRAPH_BLEND_TYPE_COUNT) return -1;
    const float ratio = info->blendRatio;
    const float constants[2][4] = {{ratio, ratio, ratio, ratio}, {1.0f, 1.0f, 1.0f, 1.0f}};
    // Blends sample between texels like any scaled draw.
    return RunPass(info, SLOT_BASIC_BLEND + info->type, false, constants, 2, 0);
}

namespace {

// Whether a UV graph of that size has a layout the conversion knows: full,
// half or quarter width, full or half height, as the software filter's.
bool ChromaLayoutKnown(int width, int height, int uvWidth, int uvHeight)
{
    const int layouts[5][2] = {{width, height}, {width / 2, height / 2}, {width / 2, height}, {width, height / 2},
                               {width / 4, height}};
    return std::any_of(std::begin(layouts), std::end(layouts),
                       [&](const int *l) { return l[0] == uvWidth && l[1] == uvHeight; });
}

} // namespace

int G_D3D9_FilterYuvToRgb(FilterCallRecord *info, int uvGraph)
{
    const bool rra = info->type == GRAPH_FILTER_Y2UV2_TO_RGB_RRA || info->type == GRAPH_FILTER_Y2UV1_TO_RGB_RRA;
    // Without a UV graph nothing says where the chroma lies: refused, as
    // the software conversion refuses it, the destination untouched.
    const GRAPHDATA *uv = LookupLoadedGraph(uvGraph);
    const GRAPHDATA *luma = info->sourceGraph;
    int tw = 0, th = 0, utw = 0, uth = 0;
    if (uv == nullptr || luma == nullptr || !TextureSize(info->source, tw, th) || !TextureSize(uvGraph, utw, uth))
        return -1;
    const int w = luma->width, h = luma->height;
    if (!ChromaLayoutKnown(w, h, uv->width, uv->height)) return -1;
    // The RRA forms convert exactly the left half: the alpha picture is the
    // right one.
    const int *r = info->sourceRect;
    if (rra && (r[0] != 0 || r[1] != 0 || r[2] != w / 2 || r[3] != h)) return -1;
    // The luma's and the UV graph's used shares of their textures (a copied
    // source keeps the graph's size at the work texture's corner).
    const float d = float(w) / float(tw), e = float(h) / float(th);
    const float f = float(uv->width) / float(utw), g = float(uv->height) / float(uth);
    const float constants[1][4] = {{f / d, g / e, 0.5f * d, 0.5f * f}};
    return RunPass(info, SLOT_YUV + (rra ? 2 : 0) + 1, true, constants, 1, uvGraph);
}

namespace {

// Resamples the source rectangle into a width x height rectangle at the
// destination position: each corner of the output carries the reads around
// the matching corner of the source rectangle (texels: bicubic two columns
// 1.5 and 0.5 left, each with four rows 1.5 above to 1.5 below; Lanczos-3
// one column 0.5 left with six rows 2.5 above to 2.5 below); the shader
// steps across to the other columns. Reads are point-sampled.
int Resample(FilterCallRecord *info, int slot, int width, int height, bool lanczos)
{
    int tw = 0, th = 0;
    if (width <= 0 || height <= 0 || !TextureSize(info->source, tw, th)) return -1;
    const float fw = static_cast<float>(tw), fh = static_cast<float>(th);
    const float constants[2][4] = {{fw, fh, 0.0f, 0.0f}, {(lanczos ? 1.0f : 2.0f) / fw, 0.0f, 0.0f, 0.0f}};
    const int *r = info->sourceRect;
    EightTapFilterVertex quad[4] = {};
    for (int k = 0; k < 4; ++k) {
        const int right = k & 1, bottom = k >> 1;
        EightTapFilterVertex &v = quad[k];
        v.x = static_cast<float>(info->destX + (right != 0 ? width : 0)) - 0.5f;
        v.y = static_cast<float>(info->destY + (bottom != 0 ? height : 0)) - 0.5f;
        v.rhw = 1.0f;
        v.diffuse = 0xFFFFFFFFu;
        const float u = static_cast<float>(right != 0 ? r[2] : r[0]), t = static_cast<float>(bottom != 0 ? r[3] : r[1]);
        for (int i = 0; i < (lanczos ? 6 : 8); ++i) {
            const float column = lanczos ? -0.5f : i < 4 ? -1.5f : -0.5f;
            const float row = lanczos ? static_cast<float>(i) - 2.5f : static_cast<float>(i % 4) - 1.5f;
            v.uv[i][0] = (u + column) / fw;
            v.uv[i][1] = (t + row) / fh;
        }
    }
    return RunPass(info, slot, true, constants, 2, 0, quad);
}

} // namespace

int G_D3D9_FilterBicubic(FilterCallRecord *info, int width, int height)
{
    return Resample(info, SLOT_BICUBIC, width, height, false);
}

int G_D3D9_FilterLanczos3(FilterCallRecord *info, int width, int height)
{
    return Resample(info, SLOT_LANCZOS3, width, height, true);
}

namespace {

// A channel-mix shader of the filter archive by its composed name, loaded
// into its slot on first use; -1 after logging.
int NamedMixShader(int slot, const char *name)
{
    int32_t &cached = GraphFilterShaderCache()[slot];
    if (cached != -1 && LookupShader(cached, 0) != nullptr) return cached;
    const int shader = G_D3D9_LoadFilterShader(name, 0);
    if (shader < 0) {
        wchar_t wide[64] = {};
        for (int i = 0; name[i] != '\0' && i < 63; ++i) wide[i] = static_cast<unsigned char>(name[i]);
        return WriteLogFormatUtf16(L"RGBAMixS フィルター用シェーダーの作成に失敗しました %s", wide);
    }
    cached = shader;
    SetHandleDeleteFlagPointer(shader, &cached);
    return shader;
}

// The channel-mix pack's shader of an entry; 0 (the pass runs with no
// shader of its own) while the pack is not unpacked; -1 after logging.
int PackMixShader(int entry)
{
    int32_t &cached = GraphFilterShaderCache()[SLOT_MIX_PACK + entry];
    if (cached != -1 && LookupShader(cached, 0) != nullptr) return cached;
    if (!D3D9ShaderArchive.baseUnpacked) return 0;
    const void *code = D3D9ShaderArchive.channelMixCode[entry];
    const int shader = code != nullptr ? CreatePixelShaderFromMemory(code, D3D9ShaderArchive.channelMixSize[entry]) : -1;
    if (shader < 0) return WriteLogTextUtf16(L"RGBAMixS フィルター用シェーダーの作成に失敗しました\n");
    cached = shader;
    SetHandleDeleteFlagPointer(shader, &cached);
    return shader;
}

} // namespace

int G_D3D9_BlendRgbaMix(FilterCallRecord *info, int red, int green, int blue, int alpha, int pma)
{
    int k[4] = {red, green, blue, alpha};
    // Every channel is written: a selector must name one of the eight.
    if (std::any_of(k, k + 4, [](int n) { return n < 0 || n > 7; })) return -1;
    const int p = pma != 0 ? 1 : 0;
    bool swapped = false;
    // All from the blend graph: the same mix from the source, graphs swapped.
    if (std::all_of(k, k + 4, [](int n) { return n >= 4; })) {
        for (int &n : k) n -= 4;
        swapped = true;
    }
    int shader = -1;
    if (std::all_of(k, k + 4, [](int n) { return n < 4; })) {
        shader = PackMixShader(p + 2 * (k[3] + 4 * (k[2] + 4 * (k[1] + 4 * k[0]))));
    } else {
        const bool grey = k[0] == k[1] && k[1] == k[2] && (k[0] & 3) != 3;
        const bool keep = (k[0] & 3) == 0 && (k[1] & 3) == 1 && (k[2] & 3) == 2 && k[0] == k[1] - 1 &&
                          k[1] == k[2] - 1;
        char name[64] = {};
        int slot = SLOT_MIX_BASE + p;
        if (grey || keep) {
            // Colour from the source, alpha from the blend graph.
            if (k[0] >= 4) {
                for (int c = 0; c < 3; ++c) k[c] -= 4;
                k[3] += 4;
                swapped = true;
            }
            const int a = k[3] - 4;
            std::snprintf(name, sizeof name, "RGBAMix_S%cS%cS%cB%c%s.pso", CHANNEL_LETTERS[k[0]],
                          CHANNEL_LETTERS[k[1]], CHANNEL_LETTERS[k[2]], CHANNEL_LETTERS[a], p != 0 ? "_PMA" : "");
            slot = keep ? SLOT_MIX_KEEP + a * 2 + p : SLOT_MIX_GREY + (k[0] * 4 + a) * 2 + p;
        } else {
            std::snprintf(name, sizeof name, "RGBAMix_Base%s.pso", p != 0 ? "_PMA" : "");
        }
        shader = NamedMixShader(slot, name);
    }
    if (shader < 0) return -1;
    const float ratio = info->blendRatio;
    const float constants[2][4] = {{ratio, ratio, ratio, ratio},
                                   {k[0] + 0.5f, k[1] + 0.5f, k[2] + 0.5f, k[3] + 0.5f}};
    if (swapped) SwapFilterMixGraphs(info);
    const int drawn = DrawPass(info, shader, true, constants, 2, 0);
    if (swapped) SwapFilterMixGraphs(info);
    return drawn;
}

} // namespace Quarn
