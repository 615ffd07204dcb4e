// Neutral stand-in of the Direct3D 9 twins not built yet: one function per
// Direct3D 9 twin of the hardware list, made from the list itself, each
// answering its row's value without a back end, so that the back end's record
// links and every front-end path behaves as on the software renderer. Device
// start-up is built (and passes itself over until the back end draws), so
// graphics start-up falls to the software renderer.
// A source that builds twins of its own lists them below, and the stand-in
// leaves them out; the last one deletes this file.

#include "Graphics/QnGraphicsHw.h"

namespace Quarn {

// Twins not made from the list: QN_D3D9_OWN_<twin> marks them; they are
// built in the back end's sources.
// Windows/D3D9/QnD3D9Startup.cpp
#define QN_D3D9_OWN_G_D3D9_InitializeHardware ~, 1
// Each marker expands to two elements, so the probe in QN_D3D9_SKIPPED reads its 1 as the second
// one; a name without a marker stays a single token, and the probe's default 0 is read instead.
#define QN_D3D9_OWN_G_D3D9_PostInitialize ~, 1
// Windows/D3D9/QnD3D9Depth.cpp
#define QN_D3D9_OWN_G_D3D9_SetZBufferFormat ~, 1
// Windows/D3D9/QnD3D9Device.cpp
#define QN_D3D9_OWN_G_D3D9_SelectDirect3D9 ~, 1
// Markers only need to be defined before the list is included at the end; their order and grouping
// by source file mean nothing to the preprocessor.
#define QN_D3D9_OWN_G_D3D9_ChooseVertexProcessing ~, 1
#define QN_D3D9_OWN_G_D3D9_SetLevel10Option ~, 1
#define QN_D3D9_OWN_G_D3D9_NotifyGraphCreateOption ~, 1
#define QN_D3D9_OWN_G_D3D9_SetOutputWindow ~, 1
#define QN_D3D9_OWN_G_D3D9_GetVideoMemory ~, 1
#define QN_D3D9_OWN_G_D3D9_GetAdapterCount ~, 1
#define QN_D3D9_OWN_G_D3D9_GetAdapterDescription ~, 1
#define QN_D3D9_OWN_G_D3D9_GetAdapterGuid ~, 1
#define QN_D3D9_OWN_G_D3D9_SelectAdapterByGuid ~, 1
#define QN_D3D9_OWN_G_D3D9_GetApiKind ~, 1
#define QN_D3D9_OWN_G_D3D9_HasDevice ~, 1
#define QN_D3D9_OWN_G_D3D9_GetDevice ~, 1
#define QN_D3D9_OWN_G_D3D9_GetBackBuffer ~, 1
// Windows/D3D9/QnD3D9Formats.cpp
#define QN_D3D9_OWN_G_D3D9_GetScreenColorData ~, 1
// Marking a twin that no source defines leaves no definition at all, and the back end's record
// then fails to link against it.
#define QN_D3D9_OWN_G_D3D9_GetDisplayColorData ~, 1
// Windows/D3D9/QnD3D9Batch.cpp
#define QN_D3D9_OWN_G_D3D9_FlushVertexBatch ~, 1
// A twin stays marked for as long as its source defines it; dropping the marker while the function
// remains gives two definitions of one name.
#define QN_D3D9_OWN_G_D3D9_ApplyAlphaTest ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyBlendMode ~, 1
#define QN_D3D9_OWN_G_D3D9_RefreshDrawColor ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyDrawBright ~, 1
// Windows/D3D9/QnD3D9Shape.cpp
#define QN_D3D9_OWN_G_D3D9_FillBox ~, 1
// These markers are keyed on the twin's name and the shared-row markers below on the row's name,
// which can differ from its twin.
#define QN_D3D9_OWN_G_D3D9_DrawBoxOutline ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawSegment ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawPoint ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawTriangle2D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawQuad ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawLineList ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawPointList ~, 1
#define QN_D3D9_OWN_G_D3D9_FloodFill ~, 1
// Windows/D3D9/QnD3D9ShapeCircle.cpp
#define QN_D3D9_OWN_G_D3D_DrawCircle ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawEllipse ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawCircleThick ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawEllipseThick ~, 1
// Windows/D3D9/QnD3D9Blend.cpp
#define QN_D3D9_OWN_G_D3D9_RefreshTargetAlpha ~, 1
#define QN_D3D9_OWN_G_D3D9_SetBlendGraph ~, 1
// Windows/D3D9/QnD3D9ShaderConst.cpp
#define QN_D3D9_OWN_G_D3D9_SetShaderConstants ~, 1
#define QN_D3D9_OWN_G_D3D9_ResetShaderConstants ~, 1
#define QN_D3D9_OWN_G_D3D9_GetShaderVersion ~, 1
// Windows/D3D9/QnD3D9StateBulk.cpp
#define QN_D3D9_OWN_G_D3D9_SetDefaultStates ~, 1
// Every twin not marked in this block and not on a shared row gets a generated function that
// returns its row's noBackEnd value and does no device work.
#define QN_D3D9_OWN_G_D3D9_RefreshAllStates ~, 1
#define QN_D3D9_OWN_G_D3D9_SetUseShaderPipeline ~, 1
#define QN_D3D9_OWN_G_D3D9_SetQuadDrawMode ~, 1
#define QN_D3D9_OWN_G_D3D9_InvalidateDrawStates ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyDrawArea ~, 1
#define QN_D3D9_OWN_G_D3D9_SetSampleFilter ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyMaxAnisotropy ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyTextureAddress ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyTextureAddressUV ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyTextureTransform ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyWorldMatrix ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyViewMatrix ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyProjectionMatrix ~, 1
#define QN_D3D9_OWN_G_D3D9_RefreshWorldMatrix ~, 1
#define QN_D3D9_OWN_G_D3D9_RefreshViewMatrix ~, 1
#define QN_D3D9_OWN_G_D3D9_RefreshProjectionMatrix ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyProjectionSetting ~, 1
#define QN_D3D9_OWN_G_D3D9_SetLightingEnable ~, 1
#define QN_D3D9_OWN_G_D3D9_SetGlobalAmbient ~, 1
#define QN_D3D9_OWN_G_D3D9_EnableLight ~, 1
#define QN_D3D9_OWN_G_D3D9_SetLightParam ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyFogEnable ~, 1
#define QN_D3D9_OWN_G_D3D9_RefreshFogEnable ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyFogMode ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyFogColor ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyFogRange ~, 1
#define QN_D3D9_OWN_G_D3D9_ApplyFogDensity ~, 1
// Windows/D3D9/QnD3D9Texture.cpp
#define QN_D3D9_OWN_G_D3D9_CreateGraphTextures ~, 1
#define QN_D3D9_OWN_G_D3D9_ReleaseGraphTextures ~, 1
#define QN_D3D9_OWN_G_D3D9_CheckDxtFormats ~, 1
#define QN_D3D9_OWN_G_D3D9_CopyGraphRect ~, 1
#define QN_D3D9_OWN_G_D3D9_FillGraphSolid ~, 1
// Windows/D3D9/QnD3D9Upload.cpp
#define QN_D3D9_OWN_G_D3D9_BltImageToGraph ~, 1
// Windows/D3D9/QnD3D9Staging.cpp
#define QN_D3D9_OWN_G_D3D9_ReleaseStagingPool ~, 1
#define QN_D3D9_OWN_G_D3D9_TrimStagingSurfaces ~, 1
#define QN_D3D9_OWN_G_D3D9_TrimStagingTextures ~, 1
// Windows/D3D9/QnD3D9Target.cpp
#define QN_D3D9_OWN_G_D3D9_BindDepthBuffer ~, 1
#define QN_D3D9_OWN_G_D3D9_CheckDepthBufferGraph ~, 1
#define QN_D3D9_OWN_G_D3D9_SetRenderTargetGraph ~, 1
#define QN_D3D9_OWN_G_D3D9_SetRenderTargetSlot ~, 1
#define QN_D3D9_OWN_G_D3D9_ClearZBuffer ~, 1
#define QN_D3D9_OWN_G_D3D9_ClearDrawTarget ~, 1
#define QN_D3D9_OWN_G_D3D9_QueryMultiSampleLevels ~, 1
#define QN_D3D9_OWN_G_D3D9_LockDrawTarget ~, 1
#define QN_D3D9_OWN_G_D3D9_UnlockDrawTarget ~, 1
#define QN_D3D9_OWN_G_D3D9_ReadPixel ~, 1
#define QN_D3D9_OWN_G_D3D9_ReadPixelF ~, 1
#define QN_D3D9_OWN_G_D3D9_CopyMovieFrame ~, 1
#define QN_D3D9_OWN_G_D3D9_CopyZBufferImage ~, 1
#define QN_D3D9_OWN_G_D3D9_LockGraphPixels ~, 1
#define QN_D3D9_OWN_G_D3D9_UnlockGraphPixels ~, 1
// Windows/D3D9/QnD3D9DrawGraph.cpp
#define QN_D3D9_OWN_G_D3D9_DrawGraphAtPoint ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphStretched ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphRotated ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphRotatedF ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphQuadList ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphTriangleList ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphVertices2D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphQuad ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphQuadF ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphBillboard ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawGraphQuadBillboard ~, 1
// Windows/D3D9/QnD3D9Buffer.cpp
#define QN_D3D9_OWN_G_D3D9_CreateVertexBufferObject ~, 1
#define QN_D3D9_OWN_G_D3D9_UpdateVertexBufferObject ~, 1
#define QN_D3D9_OWN_G_D3D9_ReleaseVertexBufferObject ~, 1
#define QN_D3D9_OWN_G_D3D9_CreateIndexBufferObject ~, 1
#define QN_D3D9_OWN_G_D3D9_UpdateIndexBufferObject ~, 1
#define QN_D3D9_OWN_G_D3D9_ReleaseIndexBufferObject ~, 1
#define QN_D3D9_OWN_G_D3D9_CreateConstantBuffer ~, 1
#define QN_D3D9_OWN_G_D3D9_GetConstantBufferMemory ~, 1
#define QN_D3D9_OWN_G_D3D9_BindConstantBuffer ~, 1
#define QN_D3D9_OWN_G_D3D9_UploadConstantBuffer ~, 1
#define QN_D3D9_OWN_G_D3D9_ReleaseConstantBuffer ~, 1
// Windows/D3D9/QnD3D9UserShader.cpp
#define QN_D3D9_OWN_G_D3D9_CreateUserShader ~, 1
#define QN_D3D9_OWN_G_D3D9_ReleaseUserShader ~, 1
#define QN_D3D9_OWN_G_D3D9_GetShaderConstIndex ~, 1
#define QN_D3D9_OWN_G_D3D9_GetShaderConstDefault ~, 1
#define QN_D3D9_OWN_G_D3D9_GetShaderConstCount ~, 1
// Windows/D3D9/QnD3D9ShadowMap.cpp
#define QN_D3D9_OWN_G_D3D9_CreateShadowMap ~, 1
#define QN_D3D9_OWN_G_D3D9_ReleaseShadowMap ~, 1
#define QN_D3D9_OWN_G_D3D9_BeginShadowMapDraw ~, 1
#define QN_D3D9_OWN_G_D3D9_EndShadowMapDraw ~, 1
#define QN_D3D9_OWN_G_D3D9_UpdateShadowMapParams ~, 1
#define QN_D3D9_OWN_G_D3D9_UpdateShadowMapMatrices ~, 1
// Windows/D3D9/QnD3D9Mask.cpp
#define QN_D3D9_OWN_G_D3D9_MaskScreenSetupStep0 ~, 1
#define QN_D3D9_OWN_G_D3D9_MaskScreenSetupStep1 ~, 1
#define QN_D3D9_OWN_G_D3D9_MaskScreenSetupStep2 ~, 1
#define QN_D3D9_OWN_G_D3D9_MaskBeginDraw ~, 1
#define QN_D3D9_OWN_G_D3D9_MaskEndDraw ~, 1
#define QN_D3D9_OWN_G_D3D9_MaskFillScreen ~, 1
#define QN_D3D9_OWN_G_D3D9_MaskReleaseSurfaces ~, 1
#define QN_D3D9_OWN_G_D3D9_MaskSetDrawTarget ~, 1
#define QN_D3D9_OWN_G_D3D9_MaskUpdateTexture ~, 1
// Windows/D3D9/QnD3D9DrawUser.cpp
#define QN_D3D9_OWN_G_D3D9_DrawVertices2D ~, 1
// Either mark alone is enough: QN_D3D9_SKIPPED looks up the twin among these markers and the row
// name among the shared ones.
#define QN_D3D9_OWN_G_D3D9_DrawIndexedVertices2D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawVertices3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawIndexedVertices3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawVertices3DLit ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawIndexedVertices3DLit ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawVertexBuffer3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawIndexedVertexBuffer3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawVerticesUserShader2D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawIndexedVerticesUserShader2D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawVerticesUserShader3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawIndexedVerticesUserShader3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawVertexBufferUserShader3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawIndexedVertexBufferUserShader3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawSegment3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawPoint3D ~, 1
#define QN_D3D9_OWN_G_D3D9_DrawSpaceTriangle ~, 1
// Windows/D3D9/QnD3D9Present.cpp
#define QN_D3D9_OWN_G_D3D9_PresentFrame ~, 1
#define QN_D3D9_OWN_G_D3D9_WaitVBlank ~, 1
#define QN_D3D9_OWN_G_D3D9_SetupSubBackBuffer ~, 1
#define QN_D3D9_OWN_G_D3D9_SetFrontScreenMode ~, 1
#define QN_D3D9_OWN_G_D3D9_BltScreenToWindow ~, 1

// Windows/D3D9/QnD3D9Filter.cpp
#define QN_D3D9_OWN_G_D3D9_FilterBegin ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterPrepareGraphs ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterTransferResult ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterEnd ~, 1
#define QN_D3D9_OWN_G_D3D9_BlendBasic ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterMono ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterBrightClip ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterInvert ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterTwoColor ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterPremulAlpha ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterInterpAlpha ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterDownScale ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterBrightScale ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterLevel ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterGradientMap ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterGauss ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterHsb ~, 1
#define QN_D3D9_OWN_G_D3D9_BlendRgbaMix ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterBicubic ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterLanczos3 ~, 1
#define QN_D3D9_OWN_G_D3D9_FilterYuvToRgb ~, 1
// Windows/D3D9/QnD3D9Reset.cpp
#define QN_D3D9_OWN_G_D3D9_TerminateHardware ~, 1
#define QN_D3D9_OWN_G_D3D9_SetDialogBoxMode ~, 1
#define QN_D3D9_OWN_G_D3D9_CheckDeviceLost ~, 1
#define QN_D3D9_OWN_G_D3D9_ReleaseDeviceObjects ~, 1
#define QN_D3D9_OWN_G_D3D9_ResetScreen ~, 1
#define QN_D3D9_OWN_G_D3D9_StoreLostCallback ~, 1
#define QN_D3D9_OWN_G_D3D9_StoreRestoreCallback ~, 1
// Rows whose twin an earlier row already names: defined once, for that row.
#define QN_D3D9_SHARED_ROW_SetOutputWindowAlt ~, 1

namespace {

// Takes any number of arguments of any type and does nothing; each generated body passes its
// parameters through it so that none goes unused. A row whose args is () calls it with an empty
// pack.
template <class... A> void Unused(A &&...) {}

} // namespace

// Two 0/1 digits pasted together select one of these names: 00 gives 0 and any 1 gives 1. Pasting
// and expanding the name does the OR, because the preprocessor cannot compute on tokens.
#define QN_D3D9_OR_00 0
#define QN_D3D9_OR_01 1
#define QN_D3D9_OR_10 1
#define QN_D3D9_OR_11 1
// 1 when the twin is marked or the row is shared, 0 otherwise. Example: a row whose twin is
// G_D3D9_FillBox finds QN_D3D9_OWN_G_D3D9_FillBox defined, so the first digit is 1; an ordinary
// row name gives 0 as the second, and QN_D3D9_OR_10 gives 1. An unmarked twin on an ordinary row
// reaches QN_D3D9_OR_00 and gives 0. Both probes must give exactly 0 or 1, or the pasted name is
// undefined.
#define QN_D3D9_SKIPPED(name, twin)                                                                                     \
    QN_HW_CAT(QN_D3D9_OR_, QN_HW_CAT(QN_HW_SECOND(QN_HW_CAT(QN_D3D9_OWN_, twin), 0),                                   \
                                     QN_HW_SECOND(QN_HW_CAT(QN_D3D9_SHARED_ROW_, name), 0)))
// Skipped row: its own source or the earlier row defines the twin, so nothing is emitted.
#define QN_D3D9_STUB_1(name, twin, result, noBackEnd, params, args)
// Emits the twin with the row's result type and parameter list; it ignores every argument and
// returns noBackEnd. Example: result int, params (int x, int y), args (x, y) and noBackEnd -1 give
// int twin(int x, int y) { Unused (x, y); return -1; }. A row with result void compiles only with
// an empty or void noBackEnd.
#define QN_D3D9_STUB_0(name, twin, result, noBackEnd, params, args)                                                     \
    result twin params                                                                                                 \
    {                                                                                                                  \
        Unused args;                                                                                                   \
        return noBackEnd;                                                                                              \
    }
// Row without a Direct3D 9 twin: nothing to define.
#define QN_D3D9_TWIN_0(name, twin, result, noBackEnd, params, args)
// Row with a twin: the skip test chooses between emitting nothing and emitting the function.
#define QN_D3D9_TWIN_1(name, twin, result, noBackEnd, params, args)                                                     \
    QN_HW_CAT(QN_D3D9_STUB_, QN_D3D9_SKIPPED(name, twin))(name, twin, result, noBackEnd, params, args)
// Turns each row of the hardware list into at most one function; rule and d3d11Twin are ignored.
// QN_HW_HAS_TWIN must give 0 or 1 for the paste onto QN_D3D9_TWIN_ to name a defined macro.
// QN_HW_OP is bound only for this include, so the same list can drive the Direct3D 11 functions
// with another binding.
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    QN_HW_CAT(QN_D3D9_TWIN_, QN_HW_HAS_TWIN(d3d9Twin))(name, d3d9Twin, result, noBackEnd, params, args)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP

} // namespace Quarn
