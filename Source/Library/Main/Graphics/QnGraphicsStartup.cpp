// Start-up and end of the graphics system, and the draw-state reset that
// gives every field of GraphicsState its start value. Library start-up runs
// StartupGraphics after the image module and movies; library end and a full
// screen-mode change run ShutdownGraphics. Here too: the software renderer's
// screen images, the snapshot of the screen draw settings that foreign drawing
// saves and restores, the hardware preambles every draw runs first, and the
// emulation of subtractive blending on devices that cannot subtract.

#include "Graphics/QnGraphics.h"

#include "Base/QnASyncLoad.h"
#include "Windows/Graphics/QnDDraw7.h"
#include "Font/QnFont.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Image/QnBaseImage.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Filter/QnMask.h"
#include "Math/QnMath.h"
#include "Image/QnMemImg.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace Quarn {

namespace {

// The six handle types graphics owns, in the order they are registered.
struct GraphicsHandleType {
    HandleType type;
    GraphicsHandleRecordInfo (*info)();
};
constexpr GraphicsHandleType GraphicsHandleTypes[] = {
    {HANDLE_TYPE_GRAPH, GraphHandleRecordInfo},
    {HANDLE_TYPE_SHADER, ShaderHandleRecordInfo},
    {HANDLE_TYPE_SHADER_CONSTANT_BUFFER, ConstantBufferHandleRecordInfo},
    {HANDLE_TYPE_VERTEX_BUFFER, VertexBufferHandleRecordInfo},
    {HANDLE_TYPE_INDEX_BUFFER, IndexBufferHandleRecordInfo},
    {HANDLE_TYPE_SHADOWMAP, ShadowMapHandleRecordInfo},
};

const HandleTypeRegistration &RegistrationOf(HandleType type)
{
    for (const HandleTypeRegistration &r : HandleTypeRegistrations)
        if (r.type == type) return r;
    return HandleTypeRegistrations[0];
}

void RegisterGraphicsHandleTypes()
{
    for (const GraphicsHandleType &t : GraphicsHandleTypes) {
        const GraphicsHandleRecordInfo info = t.info();
        const HandleTypeRegistration &r = RegistrationOf(t.type);
        InitHandleType(t.type, info.recordSize, r.maximum, info.create, info.remove, r.name);
    }
}

void UnregisterGraphicsHandleTypes()
{
    for (HandleType type : {HANDLE_TYPE_SHADOWMAP, HANDLE_TYPE_VERTEX_BUFFER, HANDLE_TYPE_INDEX_BUFFER,
                            HANDLE_TYPE_SHADER, HANDLE_TYPE_SHADER_CONSTANT_BUFFER, HANDLE_TYPE_GRAPH})
        TerminateHandleType(type);
}

int KeepGraph(HandleHeader *record) { return IsGraphKept(record); }

int FailStartup()
{
    // A failed device choice leaves graphics unstarted, where the end only
    // stops the fonts: the handle types registered just before go here, so a
    // failed start leaves nothing behind.
    const bool started = GraphicsState.started != 0;
    ShutdownGraphics();
    if (!started) UnregisterGraphicsHandleTypes();
    return -1;
}

} // namespace

// ---- Screen images -------------------------------------------------------------------------

int CreateScreenMemImgs()
{
    GraphicsStateRecord &g = GraphicsState;
    const int type = g.colorBits != 16 ? MEMIMG_COLOR_32 : MEMIMG_COLOR_16;
    if (CreateMemImg(&g.screenImage, g.graphWidth, g.graphHeight, type) < 0)
        return WriteLogTextUtf16(L"仮画面用の MEMIMG の作成に失敗しました\n");
    if (CreateMemImg(&g.auxScreenImage, g.graphWidth, g.graphHeight, type) < 0)
        return WriteLogTextUtf16(L"補助用の MEMIMG の作成に失敗しました\n");
    g.fontWorkImage = {};
    g.fontWorkAlphaImage = {};
    SetupMemImg(&g.fontWorkImage, g.graphWidth, g.graphHeight, -1, 0, type, 0, 0, 0, nullptr);
    SetupMemImg(&g.fontWorkAlphaImage, g.graphWidth, g.graphHeight, -1, 0, type, 0, 1, 0, nullptr);
    const RECT whole = {0, 0, g.graphWidth, g.graphHeight};
    FillMemImgRect(&g.screenImage, &whole, PackClearColor(&g.screenImage));
    g.softDrawImage = &g.screenImage;
    return 0;
}

int ReleaseScreenMemImgs()
{
    GraphicsStateRecord &g = GraphicsState;
    ReleaseMemImg(&g.screenImage);
    ReleaseMemImg(&g.auxScreenImage);
    ReleaseMemImg(&g.fontWorkImage);
    ReleaseMemImg(&g.fontWorkAlphaImage);
    if (g.softDrawImage == &g.screenImage) g.softDrawImage = nullptr;
    return 0;
}

int FreeGraphicsTempBuffers()
{
    GraphicsStateRecord &g = GraphicsState;
    for (int i = 0; i < 3; ++i) {
        if (g.tempBuffers[i] != nullptr) TrackedFree(g.tempBuffers[i]);
        g.tempBuffers[i] = nullptr;
        g.tempBufferSizes[i] = 0;
    }
    return 0;
}

// ---- Start-up and end ------------------------------------------------------------------------

int StartupGraphics()
{
    GraphicsStateRecord &g = GraphicsState;
    if (g.started) return 0;
    if (g.graphWidth == 0 || g.graphHeight == 0) StoreScreenSize(640, 480);
    if (g.colorBits == 0) {
        g.colorBits = 16;
        SetMemImgDefaultColorType(MEMIMG_COLOR_16);
    }
    RegisterGraphicsHandleTypes();
    if (G_Hw_InitializeHardware() < 0) return FailStartup();
    g.started = 1;
    if (g.hardware) G_Hw_SetDefaultStates();
    else CreateScreenMemImgs();
    ResetDrawStateDefaults();
    InitMemImgModule();
    SetupFontSystem();
    InitMaskModule();
    if (G_Hw_PostInitialize() < 0) return FailStartup();
    return 0;
}

int ShutdownGraphics()
{
    GraphicsStateRecord &g = GraphicsState;
    // No load may run past the device: one still on a worker would post its
    // texture work after the device, or free its graph under it. A kept
    // graph's load in particular outlives the release of every graph below.
    WaitForAsyncLoads();
    ShutdownFontSystem();
    if (!g.started) return 0;
    TermMaskModule();
    DeleteAllHandles(HANDLE_TYPE_GRAPH, KeepGraph);
    DeleteAllHandles(HANDLE_TYPE_SHADOWMAP, nullptr);
    G_Hw_ReleaseStagingPool();
    for (HandleType type : {HANDLE_TYPE_VERTEX_BUFFER, HANDLE_TYPE_INDEX_BUFFER, HANDLE_TYPE_SHADER_CONSTANT_BUFFER,
                            HANDLE_TYPE_SHADER})
        DeleteAllHandles(type, nullptr);
    DeleteEveryLight();
    g.defaultLight = -1;
    ReleaseScreenMemImgs();
    G_Hw_TerminateHardware();
    // The next start's device begins at its own defaults: forget the bright
    // colour and the fog this one was sent, as a new process would, so that
    // the start sends them again.
    g.brightColor = 0;
    g.fog = {};
    if (g.workBuffer != nullptr) TrackedFree(g.workBuffer);
    g.workBuffer = nullptr;
    g.workBufferSize = 0;
    UnregisterGraphicsHandleTypes();
    FreeGraphicsTempBuffers();
    g.started = 0;
    return 0;
}

// ---- The draw-state reset ----------------------------------------------------------------------

int ResetDrawStateDefaults()
{
    GraphicsStateRecord &g = GraphicsState;
    // Everything from the Z switches to the end of the 3D groups starts at
    // zero, except the requested draw area and the double-precision switch.
    const RECT requestedArea = g.requestedDrawArea;
    const int32_t doublePrecision = g.doublePrecision3D;
    const uint32_t bright = g.brightColor;
    const FogStateRecord fog = g.fog;
    constexpr size_t first = offsetof(GraphicsStateRecord, zEnable2D);
    constexpr size_t last = offsetof(GraphicsStateRecord, keepSettingsOnTargetChange);
    std::memset(reinterpret_cast<char *>(&g) + first, 0, last - first);
    g.requestedDrawArea = requestedArea;
    g.doublePrecision3D = doublePrecision;

    for (int stage = 0; stage < TEXTURE_STAGES; ++stage) {
        for (int32_t *table : {g.textureAddressU, g.textureAddressV, g.textureAddressW})
            if (table[stage] == 0) table[stage] = 3;
    }
    g.blendGraph = -1;
    g.softBlendGraphImage = nullptr;
    g.zCompare2D = 4;
    g.zCompare3D = 4;
    g.drawSettingsChanged = 1;
    g.depth2D = 0.2f;
    g.textureFilterMode = 0;
    g.createAlphaTest = 1;
    BaseImageModuleState.transparentToAlpha = 1;
    g.maxAnisotropy = 1;
    g.fillMode = 3;
    g.blendMode = BLEND_NONE;
    g.alphaTestMode = -1;

    // The bright colour and the fog reach the device only when they change.
    g.brightColor = bright;
    if (g.brightColor != 0xFFFFFFu) {
        g.brightColor = 0xFFFFFFu;
        if (g.hardware) G_Hw_ApplyDrawBright(255, 255, 255);
        else SetMemImgDrawBright(0xFFFFFFu);
    }
    g.fog = fog;
    if (g.fog.fogMode != 3) {
        G_Hw_FlushVertexBatch(0);
        g.fog.fogMode = 3;
        if (g.hardware) G_Hw_ApplyFogMode(3);
    }
    if (g.fog.fogColor != 0xFFFFFFFFu) {
        G_Hw_FlushVertexBatch(0);
        g.fog.fogColor = 0xFFFFFFFFu;
        if (g.hardware) G_Hw_ApplyFogColor(0xFFFFFFFFu);
    }
    if (g.fog.fogStart != 0.0f || g.fog.fogEnd != 1500.0f) {
        G_Hw_FlushVertexBatch(0);
        g.fog.fogStart = 0.0f;
        g.fog.fogEnd = 1500.0f;
        if (g.hardware) G_Hw_ApplyFogRange(0.0f, 1500.0f);
    }
    g.fog.fogEnabled = 0;
    g.fog.fogDensity = 0.0f;

    g.createColorBits = 0;
    MaskScreenState.useMask = 1;
    MaskScreenState.maskActive = 0;

    g.renderTargets[0] = SCREEN_BACK;
    g.renderTargetSurface[0] = 0;
    g.renderTargetMip[0] = 0;
    SelectDrawTarget(SCREEN_FRONT);
    int width = 0, height = 0;
    QueryDrawTargetSize(&width, &height);
    SetDrawClipRect(0, 0, width, height);

    g.lightTable.lightsChanged = 1;
    g.defaultLight = CreateDirectionalLight(VEC3F{1.0f, -1.0f, 1.0f});
    ResetTransformCameraDefaults();
    g.drawSettingsChanged = 1;
    return 0;
}

// ---- Saved screen draw settings ----------------------------------------------------------------

void SaveDrawSettings(SCREENDRAWSETTINGS *out)
{
    const GraphicsStateRecord &g = GraphicsState;
    *out = {};
    out->hardware = LibraryFlags.initialised ? g.hardware : g.noHardware == 0;
    out->reserved = 0;
    for (int i = 0; i < 3; ++i) out->backgroundColor[i] = g.clearColor[i];
    out->blendMode = g.blendMode;
    out->blendParam = g.blendParam;
    out->filterMode = g.textureFilterMode;
    out->vsyncWait = g.noVSync == 0;
    out->drawScreen = g.renderTargets[0];
    out->view = g.transforms.view.d;
    out->projection = g.transforms.projection.d;
    out->viewport = g.transforms.viewport.d;
    out->world = g.transforms.world.d;
    out->projectionKind = g.cameraState.projectionKind;
    out->fieldOfView = g.cameraState.fieldOfView;
    out->orthoHeight = g.cameraState.orthoHeight;
    out->nearZ = g.cameraState.nearZ;
    out->farZ = g.cameraState.farZ;
    out->pixelAspect = g.cameraState.pixelAspect;
    out->projectionMatrix = g.cameraState.projectionMatrix;
    out->drawArea = g.drawArea;
}

int RestoreDrawSettings(const SCREENDRAWSETTINGS *in)
{
    GraphicsStateRecord &g = GraphicsState;
    for (int i = 0; i < 3; ++i) g.clearColor[i] = in->backgroundColor[i];
    g.clearColorSet = 1;
    if (g.hardware) G_Hw_SetBackgroundColor(in->backgroundColor[0], in->backgroundColor[1], in->backgroundColor[2]);
    SelectBlendMode(in->blendMode, in->blendParam);
    if (in->filterMode != g.textureFilterMode) {
        g.textureFilterMode = in->filterMode;
        g.drawSettingsChanged = 1;
        if (g.hardware) G_Hw_SetSampleFilter(in->filterMode);
    }
    if (!LibraryFlags.initialised) g.noVSync = in->vsyncWait == 0;
    SelectDrawTarget(in->drawScreen);
    if (!LibraryFlags.initialised) g.noHardware = in->hardware == 0;
    SetDrawClipRect(in->drawArea.left, in->drawArea.top, in->drawArea.right, in->drawArea.bottom);
    AssignWorldMatrixD(in->world);
    AssignViewMatrixD(in->view);
    switch (in->projectionKind) {
    case 2: SetCustomProjectionMatrixD(in->projectionMatrix); break;
    case 1: SetCameraOrthoHeightD(in->orthoHeight); break;
    default: SetCameraFieldOfViewD(in->fieldOfView); break;
    }
    SetCameraClipRangeD(in->nearZ, in->farZ);
    SetCameraPixelAspectD(in->pixelAspect);
    AssignViewportMatrixD(in->viewport);
    return 0;
}

// ---- Hardware preambles -------------------------------------------------------------------------------

int BeginHardware2DDraw()
{
    TransformsRecord &t = GraphicsState.transforms;
    if (!GraphicsState.hardware || t.state2DSent) return 0;
    G_Hw_FlushVertexBatch(0);
    t.state2DSent = 1;
    t.state3DSent = 0;
    t.projectionSent = 0;
    G_Hw_RefreshProjectionMatrix(&t.transform2D.f);
    return 0;
}

void BeginHardware3DDraw(int keepWorld)
{
    TransformsRecord &t = GraphicsState.transforms;
    if (!GraphicsState.hardware || t.state3DSent) return;
    if (!t.worldSent && keepWorld == 0) {
        G_Hw_ApplyWorldMatrix(&t.world.f);
        t.worldSent = 1;
    }
    if (!t.viewSent) {
        G_Hw_ApplyViewMatrix(&t.view.f);
        t.viewSent = 1;
    }
    if (!t.projectionSent) {
        G_Hw_FlushVertexBatch(0);
        t.state2DSent = 0;
        t.projectionSent = 1;
        G_Hw_RefreshProjectionMatrix(&t.projection.f);
    }
    if (!t.textureTransformSent) {
        G_Hw_ApplyTextureTransform(t.textureTransformOn, &t.textureTransform, -1);
        t.textureTransformSent = 1;
    }
    // A draw that keeps its own world matrix leaves the next 3D draw to send it.
    t.state3DSent = t.worldSent ? 1 : 0;
}

// ---- Subtraction on devices that cannot subtract --------------------------------------------------------

namespace {

void HandOnBright(uint32_t color)
{
    if (GraphicsState.hardware) G_Hw_RefreshDrawColor(color);
    else SetMemImgDrawBright(color);
}

// Inverts the rectangle with a white fill in mode 3 (source x (1 - destination)
// on such a device); returns the parameter that was in force.
int InvertRectangle(int x1, int y1, int x2, int y2)
{
    GraphicsStateRecord &g = GraphicsState;
    const uint32_t white = PackScreenColor(255, 255, 255);
    const uint32_t savedBright = g.brightColor;
    const int savedParam = g.blendParam;
    if (g.brightColor != 0xFFFFFFu) {
        g.brightColor = 0xFFFFFFu;
        HandOnBright(g.brightColor);
    }
    if (g.blendMode != BLEND_SUB || g.blendParam != 255) {
        if (CheckInactiveWait()) WaitWhileInactive();
        if (g.blendMode != BLEND_SUB) g.drawSettingsChanged = 1;
        g.blendMode = BLEND_SUB;
        g.blendParam = 255;
        SetMemImgDrawBlendMode(BLEND_SUB, 255);
        if (g.hardware) G_Hw_ApplyBlendMode(BLEND_SUB, 255);
    }
    G_Hw_FillBox(x1, y1, x2, y2, white);
    g.brightColor = savedBright & 0xFFFFFFu;
    HandOnBright(g.brightColor);
    return savedParam;
}

} // namespace

// The graph is drawn additively between two inversions:
// 1 - ((1 - d) + s) = d - s, the addition's saturation giving the floor at 0.
void BeginSubtractBlendEmulation(int x1, int y1, int x2, int y2)
{
    const int param = InvertRectangle(x1, y1, x2, y2);
    SelectBlendMode(BLEND_ADD2, param);
}

void EndSubtractBlendEmulation(int x1, int y1, int x2, int y2)
{
    const int param = InvertRectangle(x1, y1, x2, y2);
    SelectBlendMode(BLEND_SUB, param);
}

} // namespace Quarn
