// Neutral stand-in of the Direct3D 11 twins not built yet: one function per
// Direct3D 11 twin of the hardware list, made from the list itself, each
// answering its row's value without a back end, so that the back end's record
// links and every front-end path behaves as on the software renderer. A source that builds twins of its own lists them
// below, and the stand-in leaves them out; the last one deletes this file.
// The stubs it still makes are named in D3D11StandInTwins for the tests.

#include "Graphics/QnGraphicsHw.h"
#include "Windows/D3D11/QnD3D11State.h"

namespace Quarn {

// Twins not made from the list: QN_D3D11_OWN_<twin> marks them; they are
// built in the back end's sources.
// Windows/D3D11/QnD3D11Device.cpp
#define QN_D3D11_OWN_G_D3D11_GetDevice ~, 1
// Each marker expands to two elements, ~ and 1, when its twin's name is pasted after
// QN_D3D11_OWN_, while an unmarked twin stays one undefined token. The skip test that gets these
// prefixes tells the two apart, and a marked twin gets no stub here.
#define QN_D3D11_OWN_G_D3D11_GetContext ~, 1
#define QN_D3D11_OWN_G_D3D11_HasDevice ~, 1
#define QN_D3D11_OWN_G_D3D11_GetApiKind ~, 1
#define QN_D3D11_OWN_G_D3D11_GetFeatureLevel ~, 1

// Windows/D3D11/QnD3D11State.cpp
#define QN_D3D11_OWN_G_D3D11_SetDefaultStates ~, 1
// Every twin marked in this block must be defined by the named source: a marked twin defined
// nowhere leaves the record's reference to it unresolved at link time.
#define QN_D3D11_OWN_G_D3D11_SetLevel10Option ~, 1
#define QN_D3D11_OWN_G_D3D11_RefreshAllStates ~, 1
#define QN_D3D11_OWN_G_D3D11_StoreLostCallback ~, 1
#define QN_D3D11_OWN_G_D3D11_StoreRestoreCallback ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyBlendMode ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyDrawBright ~, 1
#define QN_D3D11_OWN_G_D3D11_RefreshDrawColor ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyAlphaTest ~, 1
#define QN_D3D11_OWN_G_D3D11_SetBlendGraph ~, 1
#define QN_D3D11_OWN_G_D3D11_SetOutputWindow ~, 1
#define QN_D3D11_OWN_G_D3D11_SetSampleFilter ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyTextureAddress ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyTextureAddressUV ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyMaxAnisotropy ~, 1
#define QN_D3D11_OWN_G_D3D11_FloodFill ~, 1
// Windows/D3D11/QnD3D11DrawGraph.cpp
#define QN_D3D11_OWN_G_D3D11_DrawGraphAtPoint ~, 1
// Dropping a marker while its source still defines the twin makes this file emit a function of the
// same name, and the two definitions clash at link time.
#define QN_D3D11_OWN_G_D3D11_DrawGraphStretched ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawGraphRotated ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawGraphRotatedF ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawGraphQuadList ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawGraphTriangleList ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawGraphVertices2D ~, 1
// Windows/D3D11/QnD3D11DrawQuad.cpp
#define QN_D3D11_OWN_G_D3D11_SetQuadDrawMode ~, 1
// Markers are keyed on the twin's name exactly as the hardware list spells it; a marker under any
// other name matches no row and changes nothing.
#define QN_D3D11_OWN_G_D3D11_DrawGraphQuad ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawGraphQuadF ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawVertices2D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawIndexedVertices2D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawGraphBillboard ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawGraphQuadBillboard ~, 1
// Windows/D3D11/QnD3D11Lighting.cpp
#define QN_D3D11_OWN_G_D3D11_ApplyTextureTransform ~, 1
// Order and grouping mean nothing to the preprocessor; a marker only has to be defined before the
// hardware list is included below.
#define QN_D3D11_OWN_G_D3D11_ApplyWorldMatrix ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyViewMatrix ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyProjectionMatrix ~, 1
#define QN_D3D11_OWN_G_D3D11_RefreshWorldMatrix ~, 1
#define QN_D3D11_OWN_G_D3D11_RefreshViewMatrix ~, 1
#define QN_D3D11_OWN_G_D3D11_SetLightingEnable ~, 1
#define QN_D3D11_OWN_G_D3D11_SetGlobalAmbient ~, 1
#define QN_D3D11_OWN_G_D3D11_EnableLight ~, 1
#define QN_D3D11_OWN_G_D3D11_SetLightParam ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyFogEnable ~, 1
#define QN_D3D11_OWN_G_D3D11_RefreshFogEnable ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyFogMode ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyFogColor ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyFogRange ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyFogDensity ~, 1
// Windows/D3D11/QnD3D11ConstantBuffer.cpp
#define QN_D3D11_OWN_G_D3D11_CreateConstantBuffer ~, 1
#define QN_D3D11_OWN_G_D3D11_GetConstantBufferMemory ~, 1
#define QN_D3D11_OWN_G_D3D11_BindConstantBuffer ~, 1
#define QN_D3D11_OWN_G_D3D11_UploadConstantBuffer ~, 1
#define QN_D3D11_OWN_G_D3D11_ReleaseConstantBuffer ~, 1

// Windows/D3D11/QnD3D11Batch.cpp
#define QN_D3D11_OWN_G_D3D11_FlushVertexBatch ~, 1
// Windows/D3D11/QnD3D11Startup.cpp
#define QN_D3D11_OWN_G_D3D11_InitializeHardware ~, 1
// With these marked, this file makes no start-up or shutdown function, so whatever those twins
// return comes from the named source.
#define QN_D3D11_OWN_G_D3D11_PostInitialize ~, 1
#define QN_D3D11_OWN_G_D3D11_TerminateHardware ~, 1
#define QN_D3D11_OWN_G_D3D11_SetMinFeatureLevel ~, 1
#define QN_D3D11_OWN_G_D3D11_NotifyGraphCreateOption ~, 1
#define QN_D3D11_OWN_G_D3D11_CheckDeviceLost ~, 1
#define QN_D3D11_OWN_G_D3D11_ReleaseDeviceObjects ~, 1
#define QN_D3D11_OWN_G_D3D11_ResetScreen ~, 1
#define QN_D3D11_OWN_G_D3D11_InvalidateDrawStates ~, 1
#define QN_D3D11_OWN_G_D3D11_CheckDepthBufferGraph ~, 1
#define QN_D3D11_OWN_G_D3D11_CopyZBufferImage ~, 1
#define QN_D3D11_OWN_G_D3D11_ReleaseStagingPool ~, 1
// Windows/D3D11/QnD3D11Present.cpp
#define QN_D3D11_OWN_G_D3D11_PresentFrame ~, 1
#define QN_D3D11_OWN_G_D3D11_WaitVBlank ~, 1
#define QN_D3D11_OWN_G_D3D11_SetupSubBackBuffer ~, 1
#define QN_D3D11_OWN_G_D3D11_BltScreenToWindow ~, 1
// Windows/D3D11/QnD3D11Target.cpp
#define QN_D3D11_OWN_G_D3D11_SetFrontScreenMode ~, 1
// The marker carries no result type or parameters; only the list row does, so getters such as
// GetScreenRtv are marked the same way as draw calls.
#define QN_D3D11_OWN_G_D3D11_ClearDrawTarget ~, 1
#define QN_D3D11_OWN_G_D3D11_ClearZBuffer ~, 1
#define QN_D3D11_OWN_G_D3D11_SetRenderTargetGraph ~, 1
#define QN_D3D11_OWN_G_D3D11_SetRenderTargetSlot ~, 1
#define QN_D3D11_OWN_G_D3D11_RefreshTargetAlpha ~, 1
#define QN_D3D11_OWN_G_D3D11_BindDepthBuffer ~, 1
#define QN_D3D11_OWN_G_D3D11_SetZBufferFormat ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyDrawArea ~, 1
#define QN_D3D11_OWN_G_D3D11_RefreshProjectionMatrix ~, 1
#define QN_D3D11_OWN_G_D3D11_ApplyProjectionSetting ~, 1
#define QN_D3D11_OWN_G_D3D11_GetScreenTexture ~, 1
#define QN_D3D11_OWN_G_D3D11_GetScreenRtv ~, 1
#define QN_D3D11_OWN_G_D3D11_GetDepthTexture ~, 1
#define QN_D3D11_OWN_G_D3D11_SetDrawTargetView ~, 1

// Windows/D3D11/QnD3D11Texture.cpp
#define QN_D3D11_OWN_G_D3D11_CreateGraphTextures ~, 1
// Marking a twin here also removes its entry from StandInTwins below, because the array's rows use
// the same two marker prefixes.
#define QN_D3D11_OWN_G_D3D11_ReleaseGraphTextures ~, 1
#define QN_D3D11_OWN_G_D3D11_CheckDxtFormats ~, 1
#define QN_D3D11_OWN_G_D3D11_FillGraphSolid ~, 1
#define QN_D3D11_OWN_G_D3D11_GetGraphTexture ~, 1
#define QN_D3D11_OWN_G_D3D11_GetGraphRtv ~, 1
#define QN_D3D11_OWN_G_D3D11_GetScreenColorData ~, 1
#define QN_D3D11_OWN_G_D3D11_GetDisplayColorData ~, 1
#define QN_D3D11_OWN_G_D3D11_QueryMultiSampleLevels ~, 1
#define QN_D3D11_OWN_G_D3D11_CopyMovieFrame ~, 1
// Windows/D3D11/QnD3D11Upload.cpp
#define QN_D3D11_OWN_G_D3D11_BltImageToGraph ~, 1
// Windows/D3D11/QnD3D11ReadBack.cpp
#define QN_D3D11_OWN_G_D3D11_LockDrawTarget ~, 1
#define QN_D3D11_OWN_G_D3D11_UnlockDrawTarget ~, 1
#define QN_D3D11_OWN_G_D3D11_ReadPixel ~, 1
#define QN_D3D11_OWN_G_D3D11_ReadPixelF ~, 1
#define QN_D3D11_OWN_G_D3D11_CopyGraphRect ~, 1
#define QN_D3D11_OWN_G_D3D11_LockGraphPixels ~, 1
#define QN_D3D11_OWN_G_D3D11_UnlockGraphPixels ~, 1
// Windows/D3D11/QnD3D11Buffer.cpp
#define QN_D3D11_OWN_G_D3D11_CreateVertexBufferObject ~, 1
#define QN_D3D11_OWN_G_D3D11_UpdateVertexBufferObject ~, 1
#define QN_D3D11_OWN_G_D3D11_ReleaseVertexBufferObject ~, 1
#define QN_D3D11_OWN_G_D3D11_CreateIndexBufferObject ~, 1
#define QN_D3D11_OWN_G_D3D11_UpdateIndexBufferObject ~, 1
#define QN_D3D11_OWN_G_D3D11_ReleaseIndexBufferObject ~, 1
#define QN_D3D11_OWN_G_D3D11_CreateUserShader ~, 1
#define QN_D3D11_OWN_G_D3D11_ReleaseUserShader ~, 1
#define QN_D3D11_OWN_G_D3D11_GetShaderVersion ~, 1
#define QN_D3D11_OWN_G_D3D11_GetShaderConstIndex ~, 1
#define QN_D3D11_OWN_G_D3D11_GetShaderConstDefault ~, 1
#define QN_D3D11_OWN_G_D3D11_GetShaderConstCount ~, 1
#define QN_D3D11_OWN_G_D3D11_SetShaderConstants ~, 1
#define QN_D3D11_OWN_G_D3D11_ResetShaderConstants ~, 1
// Windows/D3D11/QnD3D11ShadowMap.cpp
#define QN_D3D11_OWN_G_D3D11_CreateShadowMap ~, 1
#define QN_D3D11_OWN_G_D3D11_ReleaseShadowMap ~, 1
#define QN_D3D11_OWN_G_D3D11_BeginShadowMapDraw ~, 1
#define QN_D3D11_OWN_G_D3D11_EndShadowMapDraw ~, 1
#define QN_D3D11_OWN_G_D3D11_UpdateShadowMapParams ~, 1
#define QN_D3D11_OWN_G_D3D11_UpdateShadowMapMatrices ~, 1

// Windows/D3D11/QnD3D11Filter.cpp
#define QN_D3D11_OWN_G_D3D11_FilterBegin ~, 1
// With every filter twin marked, the filter paths reach the named source and none of them gets
// this file's neutral answer.
#define QN_D3D11_OWN_G_D3D11_FilterPrepareGraphs ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterTransferResult ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterEnd ~, 1
#define QN_D3D11_OWN_G_D3D11_BlendBasic ~, 1
#define QN_D3D11_OWN_G_D3D11_BlendRgbaMix ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterMono ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterGauss ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterDownScale ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterBrightClip ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterBrightScale ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterHsb ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterInvert ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterLevel ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterTwoColor ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterGradientMap ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterPremulAlpha ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterInterpAlpha ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterYuvToRgb ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterBicubic ~, 1
#define QN_D3D11_OWN_G_D3D11_FilterLanczos3 ~, 1
// Windows/D3D11/QnD3D11Shapes.cpp
#define QN_D3D11_OWN_G_D3D11_FillBox ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawBoxOutline ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawSegment ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawLineList ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawPoint ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawPointList ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawTriangle2D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawQuad ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawCircle ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawCircleThick ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawEllipse ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawEllipseThick ~, 1
// Windows/D3D11/QnD3D11Mask.cpp
#define QN_D3D11_OWN_G_D3D11_MaskScreenSetupStep0 ~, 1
#define QN_D3D11_OWN_G_D3D11_MaskScreenSetupStep1 ~, 1
#define QN_D3D11_OWN_G_D3D11_MaskScreenSetupStep2 ~, 1
#define QN_D3D11_OWN_G_D3D11_MaskBeginDraw ~, 1
#define QN_D3D11_OWN_G_D3D11_MaskEndDraw ~, 1
#define QN_D3D11_OWN_G_D3D11_MaskFillScreen ~, 1
#define QN_D3D11_OWN_G_D3D11_MaskUpdateTexture ~, 1
#define QN_D3D11_OWN_G_D3D11_MaskSetDrawTarget ~, 1
#define QN_D3D11_OWN_G_D3D11_MaskReleaseSurfaces ~, 1

// Windows/D3D11/QnD3D11Draw3D.cpp
#define QN_D3D11_OWN_G_D3D11_DrawPoint3D ~, 1
// When every twin of the list is marked here or on a shared row, StandInTwins holds only its
// closing nullptr and the tests see a count of 0.
#define QN_D3D11_OWN_G_D3D11_DrawSegment3D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawSpaceTriangle ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawVertices3D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawIndexedVertices3D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawVertices3DLit ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawIndexedVertices3DLit ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawVertexBuffer3D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawIndexedVertexBuffer3D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawVerticesUserShader2D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawIndexedVerticesUserShader2D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawVerticesUserShader3D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawIndexedVerticesUserShader3D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawVertexBufferUserShader3D ~, 1
#define QN_D3D11_OWN_G_D3D11_DrawIndexedVertexBufferUserShader3D ~, 1

// Rows whose twin an earlier row already names: defined once, for that row.
#define QN_D3D11_SHARED_ROW_SetOutputWindowAlt ~, 1

// Each row of the hardware list goes to QN_HW_STANDIN with both marker prefixes, the row name and
// its Direct3D 11 twin; rule and d3d9Twin are ignored. QN_HW_OP is bound only for this include and
// unbound just after, so the same list can be included again below with another meaning.
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    QN_HW_STANDIN(QN_D3D11_OWN_, QN_D3D11_SHARED_ROW_, name, d3d11Twin, result, noBackEnd, params, args)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP

// The twins above, named in D3D11StandInTwins for the tests' walk of the
// record (the last entry only ends the list).
#define QN_D3D11_STANDIN_ADDRESS_1(twin)
// Twin not skipped: its address cast to one common function-pointer type, so that twins of any
// signature fit in one array, and a trailing comma so that entries chain. A call through this type
// would first need a cast back to the twin's own type.
#define QN_D3D11_STANDIN_ADDRESS_0(twin) reinterpret_cast<void (*)()>(&twin),
// Row without a Direct3D 11 twin: no entry.
#define QN_D3D11_STANDIN_ROW_0(name, twin)
// Row with a twin: QN_HW_STANDIN_SKIPPED, given the same prefixes that QN_HW_STANDIN got above,
// picks ADDRESS_1, which emits nothing, or ADDRESS_0.
#define QN_D3D11_STANDIN_ROW_1(name, twin)                                                                             \
    QN_HW_CAT(QN_D3D11_STANDIN_ADDRESS_, QN_HW_STANDIN_SKIPPED(QN_D3D11_OWN_, QN_D3D11_SHARED_ROW_, name, twin))(twin)
// Filled entirely by the preprocessor: one entry per twin left unmarked, then nullptr. The closing
// nullptr also keeps the array from being empty, which C++ forbids, once no twin remains.
static void (*const StandInTwins[])() = {
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    QN_HW_CAT(QN_D3D11_STANDIN_ROW_, QN_HW_HAS_TWIN(d3d11Twin))(name, d3d11Twin)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
    nullptr};
// Never read: it exists so that its initializer runs once during this file's dynamic
// initialization and stores the array in D3D11StandInTwins; [[maybe_unused]] covers the otherwise
// unreferenced variable.
[[maybe_unused]] static const int StandInTwinsNamed = [] {
    // The count leaves out the closing nullptr: with three twins the array has four entries and 4
    // - 1 gives 3, and with none it has one entry and the count is 0.
    D3D11StandInTwins = {StandInTwins, static_cast<int32_t>(sizeof StandInTwins / sizeof StandInTwins[0]) - 1};
    return 0;
}();

} // namespace Quarn
