// Shadow maps: the "ShadowMap" handle type (registered by graphics start-up
// through its record info), creation with its asynchronous form, the light
// direction and box with the matrices made from them, the draw bracket that
// turns the map into the draw target with the light's view and later puts
// the program's draw targets, mask, fog and camera back, and the preview
// draw. Programs call the public functions; the draw-target change finishes
// a draw in progress and hands a map being set up to BeginShadowMapDrawOn;
// the back ends make the device objects and send each use slot's matrix and
// parameters to their shaders.

#include "Graphics/QnGraphicsShadowMap.h"

#include "Graphics/QnGraphicsDrawGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnASyncLoad.h"
#include "Base/QnHandle.h"
#include "System/QnWindow.h"
#include "Quarn/QnGraphFilter.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnGraphicsPolygon.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnGraphicsSwitch.h"
#include "Quarn/QnLibraryFlags.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMask.h"

#include <algorithm>

namespace Quarn {

namespace {

constexpr int FORMAT_FLAG = 1;
constexpr int DEPTH_BITS = 16;
constexpr float DEFAULT_SHADER_PARAM1 = 0.002f;
constexpr float DEFAULT_SHADER_PARAM2 = 0.0007f;
// A direction this short has none: normalising it would give nonsense.
constexpr float SHORTEST_LIGHT_SQUARED = 1e-12f;
// Below this the cross product with the up axis is too short to trust: the
// light shines (nearly) straight up or down.
constexpr float PARALLEL_SQUARED = 1e-7f;
constexpr float SMALLEST_EXTENT = 1e-8f;
constexpr float CORNER_RANGE = 1e8f;
constexpr int BLUR_KERNEL_WIDTH = 8;

SHADOWMAPDATA *RecordOf(HandleHeader *header) { return reinterpret_cast<SHADOWMAPDATA *>(header); }

VEC3F Cross(const VEC3F &a, const VEC3F &b)
{
    VEC3F out;
    CrossVectorInto(&out, &a, &b);
    return out;
}

float SquaredLength(const VEC3F &v) { return DotVectors(&v, &v); }

VEC3F Unit(const VEC3F &v) { return UnitVector(v.x, v.y, v.z); }

// The light's axes: f along the light, right and up across it; the 3x3 part
// of the light view and of the light rotation takes them as columns.
int ApplyLightVector(SHADOWMAPDATA *r, VEC3F direction)
{
    if (SquaredLength(direction) < SHORTEST_LIGHT_SQUARED) return -1;
    const VEC3F f = Unit(direction);
    VEC3F right = Cross(VEC3F{0.0f, 1.0f, 0.0f}, f);
    if (SquaredLength(right) <= PARALLEL_SQUARED) right = Cross(VEC3F{1.0f, 0.0f, 0.0f}, f);
    const VEC3F up = Unit(Cross(f, right));
    right = Unit(right);
    const VEC3F columns[3] = {right, up, f};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const VEC3F &axis = columns[column];
            const float value = row == 0 ? axis.x : row == 1 ? axis.y : axis.z;
            r->lightView.m[row][column] = value;
            r->lightRotation.m[row][column] = value;
        }
    r->lightDirection = direction;
    if (r->beingDrawn) ComputeShadowMapMatrices(r);
    return 0;
}

bool InUseSlot(int shadowMap)
{
    const GraphicsStateRecord &g = GraphicsState;
    return std::find(g.shadowMapSlots, g.shadowMapSlots + SHADOW_MAP_SLOTS, shadowMap) !=
           g.shadowMapSlots + SHADOW_MAP_SLOTS;
}

void EmptySlotsHolding(int shadowMap)
{
    for (int slot = 0; slot < SHADOW_MAP_SLOTS; ++slot)
        if (GraphicsState.shadowMapSlots[slot] == shadowMap) BindShadowMapSlot(slot, -1);
}

// A setter of one stored value of a ready map.
template <class Store> int WithMap(int shadowMap, Store store)
{
    SHADOWMAPDATA *r = LookupShadowMap(shadowMap, 0);
    if (r == nullptr) return -1;
    return store(r);
}

// ---- Asynchronous creation ----

int ShadowMapCreationJob(AsyncLoadItem *item);
using ShadowMapCreationArguments = AsyncLoadArguments<ShadowMapCreateParams, int32_t, int32_t, int32_t>;

int ShadowMapCreationJob(AsyncLoadItem *item)
{
    const auto [params, shadowMap, width, height] = ShadowMapCreationArguments::Unpack(item);
    // A failed set-up has asked for the handle's deletion already; it
    // happens as the load ends.
    SetupShadowMap(params, shadowMap, width, height, FORMAT_FLAG, DEPTH_BITS, 1);
    EndHandleAsyncLoad(shadowMap);
    return 0;
}

// ---- The draw's saved state ----

void SaveDrawState(SHADOWMAPDATA *r)
{
    const GraphicsStateRecord &g = GraphicsState;
    ShadowMapSavedDrawRecord &s = r->saved;
    std::copy(g.renderTargets, g.renderTargets + RENDER_TARGET_SLOTS, s.renderTargets);
    std::copy(g.renderTargetSurface, g.renderTargetSurface + RENDER_TARGET_SLOTS, s.renderTargetSurface);
    std::copy(g.renderTargetMip, g.renderTargetMip + RENDER_TARGET_SLOTS, s.renderTargetMip);
    s.maskDraw = IsMaskDrawEnabled();
    s.fogEnabled = g.fog.fogEnabled;
    s.cameraPose = g.cameraPose;
    s.cameraProjection = g.cameraState;
    s.view = g.transforms.view.d;
    s.projection = g.transforms.projection.d;
}

void RestoreDrawState(const SHADOWMAPDATA *r)
{
    GraphicsStateRecord &g = GraphicsState;
    const ShadowMapSavedDrawRecord &s = r->saved;
    // Slot 0 selects the saved draw target again; slots the device lacks
    // refuse quietly.
    for (int slot = 0; slot < RENDER_TARGET_SLOTS; ++slot)
        BindRenderTargetSlot(slot, s.renderTargets[slot], s.renderTargetSurface[slot], s.renderTargetMip[slot]);
    EnableMaskDraw(s.maskDraw);
    ToggleFog(s.fogEnabled);
    g.cameraPose = s.cameraPose;
    AssignViewMatrixD(s.view);
    SetProjectionCenterD(s.cameraPose.projectionCenterX, s.cameraPose.projectionCenterY);
    g.cameraState = s.cameraProjection;
    AssignProjectionMatrixD(s.projection);
}

// The camera's view volume at the start, widened so that casters just
// outside the view still throw their shadows into it: sideways by half the
// far plane's width and height, and the near corners back by the view's depth.
void ComputeAutomaticCorners(SHADOWMAPDATA *r)
{
    GraphicsStateRecord &g = GraphicsState;
    RefreshDerivedMatrices();
    const float left = g.drawAreaF[0], top = g.drawAreaF[1], right = g.drawAreaF[2], bottom = g.drawAreaF[3];
    const auto difference = [](VEC3F a, VEC3F b) {
        const VEC3F p = ScreenToWorld(a), q = ScreenToWorld(b);
        return VEC3F{p.x - q.x, p.y - q.y, p.z - q.z};
    };
    const VEC3F v1 = difference({right, 0.0f, 1.0f}, {left, 0.0f, 1.0f});
    const VEC3F v2 = difference({0.0f, top, 1.0f}, {0.0f, bottom, 1.0f});
    const VEC3F v3 = difference({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    for (int i = 0; i < 8; ++i) {
        const VEC3D &c = g.transforms.viewCorners[i];
        VEC3F corner = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)};
        const bool nearPlane = i < 4, rightSide = (i & 1) != 0, bottomSide = (i & 2) != 0;
        const float sideways = rightSide ? 0.5f : -0.5f, upwards = bottomSide ? -0.5f : 0.5f;
        corner.x += v1.x * sideways + v2.x * upwards + (nearPlane ? v3.x : 0.0f);
        corner.y += v1.y * sideways + v2.y * upwards + (nearPlane ? v3.y : 0.0f);
        corner.z += v1.z * sideways + v2.z * upwards + (nearPlane ? v3.z : 0.0f);
        r->autoCorners[i] = corner;
    }
}

void SwitchFogOff()
{
    if (GraphicsState.fog.fogEnabled) ToggleFog(0);
}

// Render-target slots 1 and up are emptied on the device for the map's draw.
void EmptyExtraRenderTargets()
{
    GraphicsStateRecord &g = GraphicsState;
    if (!g.hardware) return;
    const int slots = std::min(g.renderTargetSlotCount, RENDER_TARGET_SLOTS);
    for (int slot = 1; slot < slots; ++slot) {
        g.renderTargets[slot] = -1;
        g.renderTargetSurface[slot] = 0;
        g.renderTargetMip[slot] = 0;
        G_Hw_RefreshTargetAlpha();
        G_Hw_SetRenderTargetSlot(slot, -1, 0, 0);
    }
}

// Every depth starts at the far end: white. The program's background colour
// is left as it was.
void ClearMapToWhite()
{
    GraphicsStateRecord &g = GraphicsState;
    const int saved[3] = {g.clearColor[0], g.clearColor[1], g.clearColor[2]};
    const int savedSet = g.clearColorSet;
    SetScreenClearColor(255, 255, 255);
    ClearTargetScreen(nullptr);
    SetScreenClearColor(saved[0], saved[1], saved[2]);
    g.clearColorSet = savedSet;
}

} // namespace

// ---- Records ----------------------------------------------------------------------------------------

int InitShadowMapRecord(HandleHeader *header)
{
    SHADOWMAPDATA *r = RecordOf(header);
    r->width = -1;
    r->height = -1;
    r->shaderParam1 = DEFAULT_SHADER_PARAM1;
    r->blur = 0;
    r->shaderParam2 = DEFAULT_SHADER_PARAM2;
    r->projection.m[3][3] = 1.0f;
    r->lightRotation.m[3][3] = 1.0f;
    MultiplyMatrices(&r->viewProjection, &r->lightView, &r->projection);
    r->backEnd = &r->backEndData;
    ApplyLightVector(r, VEC3F{0.0f, -1.0f, 0.0f});
    return 0;
}

int ReleaseShadowMapRecord(HandleHeader *header)
{
    SHADOWMAPDATA *r = RecordOf(header);
    EmptySlotsHolding(header->handle);
    if (r->beingDrawn) FinishShadowMapDraw();
    ReleaseShadowMapObjects(r);
    if (r->deletionNotice != nullptr) *r->deletionNotice = 1;
    return 0;
}

GraphicsHandleRecordInfo ShadowMapHandleRecordInfo()
{
    return {static_cast<int32_t>(sizeof(SHADOWMAPDATA)), InitShadowMapRecord, ReleaseShadowMapRecord};
}

SHADOWMAPDATA *LookupShadowMap(int shadowMap, int pendingAllowed)
{
    return pendingAllowed ? HandleRecordOfType<SHADOWMAPDATA>(shadowMap, HANDLE_TYPE_SHADOWMAP)
                          : ReadyHandleRecord<SHADOWMAPDATA>(shadowMap, HANDLE_TYPE_SHADOWMAP);
}

SHADOWMAPDATA *LookupShadowMap(int shadowMap) { return LookupShadowMap(shadowMap, 0); }

int QueryShadowMapSize(int shadowMap, int *width, int *height)
{
    const SHADOWMAPDATA *r = LookupShadowMap(shadowMap, 0);
    if (r == nullptr) return -1;
    if (width != nullptr) *width = r->width;
    if (height != nullptr) *height = r->height;
    return 0;
}

// ---- The back ends' objects -----------------------------------------------------------------------

int CreateShadowMapObjects(SHADOWMAPDATA *record, int inAsyncLoad) { return G_Hw_CreateShadowMap(record, inAsyncLoad); }
int ReleaseShadowMapObjects(SHADOWMAPDATA *record) { return G_Hw_ReleaseShadowMap(record); }
void RefreshShadowMapParams() { G_Hw_UpdateShadowMapParams(); }
void RefreshShadowMapMatrices() { G_Hw_UpdateShadowMapMatrices(); }

MAT44F ShadowMapProjectionFromDrawFrame(const SHADOWMAPDATA *record)
{
    const TransformsRecord &t = GraphicsState.transforms;
    if (!t.localFrame) return record->viewProjection;
    // In double: the inverse view carries the camera's far-off position,
    // which the map's projection takes away again.
    MAT44D projection, product;
    CopyMatrixFloatToDouble(&projection, &record->viewProjection);
    MultiplyMatricesD(&product, &t.localFrameInverseView, &projection);
    MAT44F out;
    CopyMatrixDoubleToFloat(&out, &product);
    return out;
}

// ---- Creation and deletion --------------------------------------------------------------------------

int AddShadowMapHandle(int inAsyncLoad) { return CreateHandle(HANDLE_TYPE_SHADOWMAP, inAsyncLoad, -1); }

int SetupShadowMap(ShadowMapCreateParams, int shadowMap, int width, int height, int formatFlag, int bitDepth,
                   int inAsyncLoad)
{
    SHADOWMAPDATA *r = LookupShadowMap(shadowMap, 1);
    if (r == nullptr) return -1;
    r->formatFlag = formatFlag;
    r->bitDepth = bitDepth;
    r->width = width;
    r->height = height;
    r->lightView.m[3][3] = 1.0f;
    if (CreateShadowMapObjects(r, inAsyncLoad) < 0) {
        // Inside a load the handle goes when the load ends: deleting it now
        // would wait for that very load.
        if (inAsyncLoad) DeleteHandleWhenLoaded(shadowMap);
        else DeleteHandle(shadowMap);
        return -1;
    }
    return 0;
}

int CreateShadowMapCore(ShadowMapCreateParams params, int width, int height, int async, int inAsyncLoad)
{
    if (width <= 0 || height <= 0) return -1;
    WaitWhileInactive();
    const int shadowMap = AddShadowMapHandle(inAsyncLoad);
    if (shadowMap == -1) return -1;
    if (async && !inAsyncLoad) {
        AsyncLoadItem *item =
            ShadowMapCreationArguments::Pack(ShadowMapCreationJob, params, shadowMap, width, height);
        if (QueueHandleAsyncLoad(shadowMap, item) != 0) {
            DeleteHandle(shadowMap);
            return -1;
        }
        return shadowMap;
    }
    const int result = SetupShadowMap(params, shadowMap, width, height, FORMAT_FLAG, DEPTH_BITS, inAsyncLoad);
    if (inAsyncLoad) EndHandleAsyncLoad(shadowMap);
    return result < 0 ? -1 : shadowMap;
}

int CreateShadowMapHandle(int width, int height)
{
    if (!G_Hw_HasDevice()) return -1;
    return CreateShadowMapCore(ShadowMapCreateParams{}, width, height, IsAsyncLoadEnabled(), 0);
}

int DeleteShadowMapHandle(int shadowMap)
{
    if (LookupShadowMap(shadowMap, 1) == nullptr) return -1;
    return DeleteHandle(shadowMap);
}

// ---- Light, area and parameters --------------------------------------------------------------------

int SetShadowMapLightVector(int shadowMap, VEC3F direction)
{
    return WithMap(shadowMap, [&](SHADOWMAPDATA *r) { return ApplyLightVector(r, direction); });
}

int SetShadowMapArea(int shadowMap, VEC3F minimum, VEC3F maximum)
{
    return WithMap(shadowMap, [&](SHADOWMAPDATA *r) {
        const VEC3F low = {std::min(minimum.x, maximum.x), std::min(minimum.y, maximum.y),
                           std::min(minimum.z, maximum.z)};
        const VEC3F high = {std::max(minimum.x, maximum.x), std::max(minimum.y, maximum.y),
                            std::max(minimum.z, maximum.z)};
        r->areaMin = low;
        r->areaMax = high;
        if (high.x - low.x < SMALLEST_EXTENT || high.y - low.y < SMALLEST_EXTENT || high.z - low.z < SMALLEST_EXTENT)
            return -1;
        r->areaSet = 1;
        // Bit 0 of the corner's index picks the x end, bit 1 the y end, bit 2
        // the z end.
        for (int i = 0; i < 8; ++i)
            r->areaCorners[i] = {(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
        if (r->beingDrawn) ComputeShadowMapMatrices(r);
        return 0;
    });
}

int ClearShadowMapArea(int shadowMap)
{
    return WithMap(shadowMap, [](SHADOWMAPDATA *r) {
        if (r->areaSet != 1) return 0;
        r->areaSet = 0;
        if (r->beingDrawn) ComputeShadowMapMatrices(r);
        return 0;
    });
}

int SetShadowMapShaderParam1(int shadowMap, float value)
{
    return WithMap(shadowMap, [&](SHADOWMAPDATA *r) {
        r->shaderParam1 = value;
        if (InUseSlot(shadowMap)) RefreshShadowMapParams();
        return 0;
    });
}

int SetShadowMapShaderParam2(int shadowMap, float value)
{
    return WithMap(shadowMap, [&](SHADOWMAPDATA *r) {
        r->shaderParam2 = value;
        if (InUseSlot(shadowMap)) RefreshShadowMapParams();
        return 0;
    });
}

int SetShadowMapBlur(int shadowMap, int strength)
{
    return WithMap(shadowMap, [&](SHADOWMAPDATA *r) {
        r->blur = strength;
        return 0;
    });
}

int GetShadowMapViewProjection(int shadowMap, MAT44F *out)
{
    return WithMap(shadowMap, [&](SHADOWMAPDATA *r) {
        if (out != nullptr) *out = r->viewProjection;
        return 0;
    });
}

// ---- Matrices ---------------------------------------------------------------------------------------

int ComputeShadowMapMatrices(SHADOWMAPDATA *r)
{
    const VEC3F *corners = r->areaSet == 1 ? r->areaCorners : r->autoCorners;
    VEC3F low = {CORNER_RANGE, CORNER_RANGE, CORNER_RANGE};
    VEC3F high = {-CORNER_RANGE, -CORNER_RANGE, -CORNER_RANGE};
    for (int i = 0; i < 8; ++i) {
        VEC3F t;
        TransformDirectionInto(&t, &corners[i], &r->lightRotation);
        low = {std::min(low.x, t.x), std::min(low.y, t.y), std::min(low.z, t.z)};
        high = {std::max(high.x, t.x), std::max(high.y, t.y), std::max(high.z, t.z)};
    }
    // The box's middle moves to x = y = 0 and its near face to z = 0 ...
    r->lightView.m[3][0] = -(low.x + high.x) * 0.5f;
    r->lightView.m[3][1] = -(low.y + high.y) * 0.5f;
    r->lightView.m[3][2] = -low.z;
    // ... and the projection scales it to -1..1 across and 0..1 in depth.
    r->projection = MAT44F{};
    r->projection.m[0][0] = 2.0f / (high.x - low.x);
    r->projection.m[1][1] = 2.0f / (high.y - low.y);
    r->projection.m[2][2] = 1.0f / (high.z - low.z);
    r->projection.m[3][3] = 1.0f;
    MultiplyMatrices(&r->viewProjection, &r->lightView, &r->projection);

    AssignViewMatrixF(r->lightView);
    CameraStateRecord &camera = GraphicsState.cameraState;
    camera.projectionKind = 2;
    CopyMatrixFloatToDouble(&camera.projectionMatrix, &r->projection);
    RefreshCameraProjection();
    return 0;
}

// ---- The draw bracket --------------------------------------------------------------------------------

int StartShadowMapDraw(int shadowMap)
{
    GraphicsStateRecord &g = GraphicsState;
    SHADOWMAPDATA *r = LookupShadowMap(shadowMap, 0);
    if (r == nullptr) return -1;
    // Drawn into, the map cannot be read by the shaders at the same time.
    EmptySlotsHolding(shadowMap);
    if (r->beingDrawn) return -1;
    if (g.shadowMapDrawing) FinishShadowMapDraw();

    SaveDrawState(r);
    ComputeAutomaticCorners(r);
    EnableMaskDraw(0);
    SwitchFogOff();

    g.shadowMapSetUp = 1;
    if (SelectDrawTarget(shadowMap) < 0) {
        g.shadowMapSetUp = 0;
        EnableMaskDraw(r->saved.maskDraw);
        ToggleFog(r->saved.fogEnabled);
        return -1;
    }
    EmptyExtraRenderTargets();
    ComputeShadowMapMatrices(r);
    r->beingDrawn = 1;
    G_Hw_BeginShadowMapDraw(r);
    ClearMapToWhite();
    return 0;
}

int BeginShadowMapDrawOn(int shadowMap)
{
    GraphicsStateRecord &g = GraphicsState;
    g.shadowMapSetUp = 0;
    g.shadowMapDrawing = 1;
    g.shadowMapTarget = shadowMap;
    return 0;
}

int FinishShadowMapDraw()
{
    GraphicsStateRecord &g = GraphicsState;
    if (!g.shadowMapDrawing) return -1;
    SHADOWMAPDATA *r = LookupShadowMap(g.shadowMapTarget, 0);
    if (r == nullptr) {
        g.shadowMapDrawing = 0;
        return -1;
    }
    if (!r->beingDrawn) return -1;
    r->beingDrawn = 0;
    g.shadowMapDrawing = 0;
    g.shadowMapTarget = 0;

    RestoreDrawState(r);
    G_Hw_EndShadowMapDraw();
    if (r->blur > 0) ApplyGraphFilter(r->header.handle, GRAPH_FILTER_GAUSS, BLUR_KERNEL_WIDTH, r->blur);
    return 0;
}

// ---- Preview --------------------------------------------------------------------------------------------

int DrawShadowMapPreview(int shadowMap, int x1, int y1, int x2, int y2)
{
    WaitWhileInactive();
    SHADOWMAPDATA *r = LookupShadowMap(shadowMap, 0);
    if (r == nullptr) return -1;
    GraphicsStateRecord &g = GraphicsState;
    // Pixel centres lie at .5 on Direct3D 9 and at whole numbers on Direct3D 11.
    const float offset = GetPixelCentreMode() == 1 ? 0.0f : -0.5f;
    const float left = static_cast<float>(x1) + offset, top = static_cast<float>(y1) + offset;
    const float right = static_cast<float>(x2) + offset, bottom = static_cast<float>(y2) + offset;
    const auto corner = [&](float x, float y, float u, float v) {
        return VTX2D_TEX{x, y, g.depth2D, 1.0f, 0xFFFFFFFFu, u, v};
    };
    const VTX2D_TEX vertices[6] = {corner(left, top, 0.0f, 0.0f),     corner(right, top, 1.0f, 0.0f),
                                   corner(left, bottom, 0.0f, 1.0f),  corner(right, bottom, 1.0f, 1.0f),
                                   corner(left, bottom, 0.0f, 1.0f),  corner(right, top, 1.0f, 0.0f)};
    if (g.hardware && !g.transforms.state2DSent) BeginHardware2DDraw();
    return GraphDraw::RunDeviceDrawBracket(
        g.hardware != 0,
        [&] { return GraphDraw::ClampIntoDrawArea(GraphDraw::DrawBounds{x1, y1, x2, y2}); },
        [&] { return G_Hw_DrawGraphVertices2D(vertices, 6, PRIMITIVE_TRIANGLE_LIST, r, 0, 0, 0, 0, 0, 1); });
}

ShadowMapFormats ChooseShadowMapFormats(const SHADOWMAPDATA *record)
{
    if (record->bitDepth != 16) return {42, 2};
    return record->formatFlag ? ShadowMapFormats{41, 0} : ShadowMapFormats{40, 0};
}

ShadowMapFormats KeepShadowMapFormats(SHADOWMAPDATA *record)
{
    const ShadowMapFormats formats = ChooseShadowMapFormats(record);
    record->textureFormatIndex = formats.colour;
    record->depthFormatIndex = formats.depth;
    return formats;
}

int NoShadowMapTextureFormat()
{
    return WriteLogTextUtf16(L"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
}

void WriteShadowMapParams(float *values, int floatsPerSlot)
{
    const int lights = std::min(GraphicsState.lightTable.enabledLightCount, SHADOW_MAP_SHADOWED_LIGHTS);
    for (int slot = 0; slot < SHADOW_MAP_SLOTS; ++slot) {
        float *at = values + slot * floatsPerSlot;
        std::fill(at + 2, at + 2 + SHADOW_MAP_SHADOWED_LIGHTS, 1.0f);
        const SHADOWMAPDATA *map = ShadowMapInSlot(slot);
        if (map == nullptr) {
            at[0] = 1.0f;
            at[1] = 0.0f;
            continue;
        }
        at[0] = map->shaderParam1;
        at[1] = map->shaderParam2;
        for (int j = 0; j < lights; ++j)
            if (ShadowFallsOnLight(slot, j)) at[2 + j] = 0.0f;
    }
}

void WriteShadowMapRows(int slot, float *rows)
{
    const SHADOWMAPDATA *map = ShadowMapInSlot(slot);
    const MAT44F projection = map != nullptr ? ShadowMapProjectionFromDrawFrame(map) : MAT44F{};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) rows[i * 4 + k] = map != nullptr ? projection.m[k][i] : (k == 3 ? -1.0f : 0.0f);
}

SHADOWMAPDATA *ShadowMapInSlot(int slot) { return LookupShadowMap(GraphicsState.shadowMapSlots[slot], 0); }

bool ShadowFallsOnLight(int slot, int j)
{
    const LightTableRecord &t = GraphicsState.lightTable;
    const LIGHTDATA *light = t.lightSlots[t.enabledLightSlots[j]];
    return light == nullptr || light->noShadowMap[slot] == 0;
}

} // namespace Quarn
