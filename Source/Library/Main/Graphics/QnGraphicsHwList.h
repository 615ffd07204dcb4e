// The one list of hardware operations. Every operation the graphics front end
// asks of a device back end is one row here; the dispatchers (G_Hw_...), the
// twins' declarations (G_D3D9_..., G_D3D11_...) and the back-end record with
// one entry per operation are all generated from it (QnGraphicsHw.h). A back
// end fills its GraphicsBackEndRecord from its twin column in its own
// sources; only the device choice's table names the records.
//
// A row:
//   QN_HW_OP(rule, name, result, noBackEndValue, (parameters), (arguments), d3d9Twin, d3d11Twin)
// rule says how the dispatcher picks a back end:
//   Rule         backEnd 1: the Direct3D 9 entry, 2: the Direct3D 11 entry, else noBackEndValue
//   D3D9Always   the Direct3D 9 entry whatever backEnd is (it works before a device exists)
//   D3D11Always  the Direct3D 11 entry whatever backEnd is
//   D3D9Only     the Direct3D 9 entry while backEnd is 1, else noBackEndValue
//   D3D11Only    the Direct3D 11 entry while backEnd is 2, else noBackEndValue
//   Both         both entries, whatever backEnd is (settings both back ends keep); 0
//   Own          the dispatcher is written by hand in QnGraphicsWinDispatch.cpp
//   EntryOnly    no dispatcher: an entry another dispatcher calls
// Without a registered record for the chosen kind, or with an empty entry, the
// dispatcher returns noBackEndValue. A twin column holds NoTwin where that back
// end has no side of the operation. Results without a value use void and
// void().
//
// Argument lists are those the calling areas hand over; records that belong to
// other areas travel as pointers to their (here incomplete) types.
//
// The draw-batch flush carries a leading target argument: the front end always
// passes -1 (the current target); only the Direct3D 11 side reads it.

// ---- Adapters and device objects ---------------------------------------------------------
QN_HW_OP(D3D9Always, GetAdapterCount, int, 0, (), (), G_D3D9_GetAdapterCount, NoTwin)
QN_HW_OP(D3D9Always, GetAdapterDescription, int, 0, (int index, void *description), (index, description),
         G_D3D9_GetAdapterDescription, NoTwin)
QN_HW_OP(D3D9Always, GetAdapterGuid, int, 0, (int index, GUID *guid), (index, guid), G_D3D9_GetAdapterGuid, NoTwin)
QN_HW_OP(D3D9Always, SelectAdapterByGuid, int, 0, (const GUID *guid), (guid), G_D3D9_SelectAdapterByGuid, NoTwin)
QN_HW_OP(Own, GetDirectDraw, void *, nullptr, (), (), NoTwin, NoTwin)
QN_HW_OP(D3D9Always, GetVideoMemory, int, 0, (int *total, int *available), (total, available), G_D3D9_GetVideoMemory,
         NoTwin)
QN_HW_OP(D3D9Only, GetD3D9Device, const void *, nullptr, (), (), G_D3D9_GetDevice, NoTwin)
QN_HW_OP(D3D9Only, GetD3D9BackBuffer, const void *, nullptr, (), (), G_D3D9_GetBackBuffer, NoTwin)
QN_HW_OP(D3D11Only, GetD3D11Device, const void *, nullptr, (), (), NoTwin, G_D3D11_GetDevice)
QN_HW_OP(D3D11Only, GetD3D11Context, const void *, nullptr, (), (), NoTwin, G_D3D11_GetContext)
QN_HW_OP(D3D11Always, GetD3D11FeatureLevel, int, -1, (), (), NoTwin, G_D3D11_GetFeatureLevel)
QN_HW_OP(D3D11Only, GetD3D11ScreenTexture, const void *, nullptr, (), (), NoTwin, G_D3D11_GetScreenTexture)
QN_HW_OP(D3D11Only, GetD3D11ScreenRtv, const void *, nullptr, (), (), NoTwin, G_D3D11_GetScreenRtv)
QN_HW_OP(D3D11Only, GetD3D11DepthTexture, const void *, nullptr, (), (), NoTwin, G_D3D11_GetDepthTexture)
QN_HW_OP(Own, GetD3D11GraphTexture, const void *, nullptr, (GRAPHDATA *graph), (graph), NoTwin,
         G_D3D11_GetGraphTexture)
QN_HW_OP(Own, GetD3D11GraphRtv, const void *, nullptr, (GRAPHDATA *graph), (graph), NoTwin, G_D3D11_GetGraphRtv)
QN_HW_OP(D3D11Only, SetD3D11DrawTargetView, int, -1, (void *renderTargetView, void *depthStencilView),
         (renderTargetView, depthStencilView), NoTwin, G_D3D11_SetDrawTargetView)
QN_HW_OP(Own, GetApiKind, int, 0, (), (), G_D3D9_GetApiKind, G_D3D11_GetApiKind)
QN_HW_OP(Rule, HasDevice, int, 0, (), (), G_D3D9_HasDevice, G_D3D11_HasDevice)
QN_HW_OP(Rule, GetShaderVersion, int, 0, (), (), G_D3D9_GetShaderVersion, G_D3D11_GetShaderVersion)
QN_HW_OP(Rule, QueryMultiSampleLevels, int, 0, (int samples), (samples), G_D3D9_QueryMultiSampleLevels,
         G_D3D11_QueryMultiSampleLevels)
QN_HW_OP(Rule, CheckDxtFormats, int, 0, (ORIGIMAGE *image, int colorCompression, int alphaCompression),
         (image, colorCompression, alphaCompression), G_D3D9_CheckDxtFormats, G_D3D11_CheckDxtFormats)

// ---- Set-up, settings and end ------------------------------------------------------------
QN_HW_OP(Own, InitializeHardware, int, 0, (), (), G_D3D9_InitializeHardware, G_D3D11_InitializeHardware)
QN_HW_OP(Rule, PostInitialize, int, 0, (), (), G_D3D9_PostInitialize, G_D3D11_PostInitialize)
QN_HW_OP(Rule, SetDefaultStates, int, 0, (), (), G_D3D9_SetDefaultStates, G_D3D11_SetDefaultStates)
QN_HW_OP(Own, TerminateHardware, int, 0, (), (), G_D3D9_TerminateHardware, G_D3D11_TerminateHardware)
QN_HW_OP(D3D9Always, SelectDirect3D9, int, 0, (int variant), (variant), G_D3D9_SelectDirect3D9, NoTwin)
QN_HW_OP(D3D11Always, SetD3D11MinFeatureLevel, int, 0, (int level), (level), NoTwin, G_D3D11_SetMinFeatureLevel)
QN_HW_OP(D3D9Always, ChooseVertexProcessing, int, 0, (int flag), (flag), G_D3D9_ChooseVertexProcessing, NoTwin)
QN_HW_OP(D3D9Always, SetUseShaderPipeline, int, 0, (int flag), (flag), G_D3D9_SetUseShaderPipeline, NoTwin)
QN_HW_OP(Both, SetLevel10Option, int, 0, (int value), (value), G_D3D9_SetLevel10Option, G_D3D11_SetLevel10Option)
QN_HW_OP(Rule, SetQuadDrawMode, int, 0, (int flag), (flag), G_D3D9_SetQuadDrawMode, G_D3D11_SetQuadDrawMode)
QN_HW_OP(Rule, NotifyGraphCreateOption, int, 0, (int value), (value), G_D3D9_NotifyGraphCreateOption,
         G_D3D11_NotifyGraphCreateOption)
QN_HW_OP(D3D9Always, SetDialogBoxMode, int, 0, (int flag), (flag), G_D3D9_SetDialogBoxMode, NoTwin)

// ---- Device loss -------------------------------------------------------------------------
QN_HW_OP(Rule, CheckDeviceLost, void, void(), (), (), G_D3D9_CheckDeviceLost, G_D3D11_CheckDeviceLost)
QN_HW_OP(Rule, ReleaseDeviceObjects, void, void(), (), (), G_D3D9_ReleaseDeviceObjects,
         G_D3D11_ReleaseDeviceObjects)
QN_HW_OP(Own, ResetScreen, int, 0, (int sizeFlag, int width, int height, int colorBits, int refreshRate),
         (sizeFlag, width, height, colorBits, refreshRate), G_D3D9_ResetScreen, G_D3D11_ResetScreen)
QN_HW_OP(Rule, RefreshAllStates, int, 0, (), (), G_D3D9_RefreshAllStates, G_D3D11_RefreshAllStates)
QN_HW_OP(Rule, InvalidateDrawStates, int, 0, (), (), G_D3D9_InvalidateDrawStates, G_D3D11_InvalidateDrawStates)
QN_HW_OP(Both, StoreLostCallback, int, 0, (void (*callback)(void *), void *argument), (callback, argument),
         G_D3D9_StoreLostCallback, G_D3D11_StoreLostCallback)
QN_HW_OP(Both, StoreRestoreCallback, int, 0, (void (*callback)(void *), void *argument), (callback, argument),
         G_D3D9_StoreRestoreCallback, G_D3D11_StoreRestoreCallback)

// ---- Screen and presentation -------------------------------------------------------------
// The presenting dispatchers carry the software renderer's own paths (the GDI
// flip, the window blit, the front-screen timer, the output window).
QN_HW_OP(Own, PresentFrame, int, 0, (), (), G_D3D9_PresentFrame, G_D3D11_PresentFrame)
QN_HW_OP(Rule, WaitVBlank, int, 0, (int count), (count), G_D3D9_WaitVBlank, G_D3D11_WaitVBlank)
QN_HW_OP(Rule, SetupSubBackBuffer, int, 0, (int option), (option), G_D3D9_SetupSubBackBuffer,
         G_D3D11_SetupSubBackBuffer)
QN_HW_OP(Own, SetFrontScreenMode, int, 0, (int target), (target), G_D3D9_SetFrontScreenMode,
         G_D3D11_SetFrontScreenMode)
QN_HW_OP(Own, SetBackgroundColor, int, 0, (int red, int green, int blue), (red, green, blue), NoTwin, NoTwin)
QN_HW_OP(Own, BltScreenToWindow, int, 0, (HWND window, const RECT *source, const RECT *destination),
         (window, source, destination), G_D3D9_BltScreenToWindow, G_D3D11_BltScreenToWindow)
QN_HW_OP(Own, SetOutputWindow, int, 0, (HWND window, double scaleX, double scaleY), (window, scaleX, scaleY),
         G_D3D9_SetOutputWindow, G_D3D11_SetOutputWindow)
QN_HW_OP(Own, SetOutputWindowAlt, int, 0, (HWND window, double scaleX, double scaleY), (window, scaleX, scaleY),
         G_D3D9_SetOutputWindow, G_D3D11_SetOutputWindow)
QN_HW_OP(Rule, GetScreenColorData, const COLORFORMAT *, nullptr, (), (), G_D3D9_GetScreenColorData,
         G_D3D11_GetScreenColorData)
QN_HW_OP(Rule, GetDisplayColorData, const COLORFORMAT *, nullptr, (), (), G_D3D9_GetDisplayColorData,
         G_D3D11_GetDisplayColorData)
QN_HW_OP(Rule, ClearDrawTarget, int, 0, (const RECT *rect), (rect), G_D3D9_ClearDrawTarget, G_D3D11_ClearDrawTarget)
QN_HW_OP(Rule, ClearZBuffer, int, 0, (const RECT *rect), (rect), G_D3D9_ClearZBuffer, G_D3D11_ClearZBuffer)
QN_HW_OP(Rule, LockDrawTarget, int, 0,
         (const RECT *rect, BASEIMAGE *image, int target, GRAPHDATA *graph, int surface, int mip, int readOnly,
          int reserved),
         (rect, image, target, graph, surface, mip, readOnly, reserved), G_D3D9_LockDrawTarget,
         G_D3D11_LockDrawTarget)
QN_HW_OP(Rule, UnlockDrawTarget, int, 0, (), (), G_D3D9_UnlockDrawTarget, G_D3D11_UnlockDrawTarget)
QN_HW_OP(Rule, ReadPixel, int, 0, (int x, int y), (x, y), G_D3D9_ReadPixel, G_D3D11_ReadPixel)
QN_HW_OP(Own, ReadPixelF, float *, nullptr, (float *color, int x, int y), (color, x, y), G_D3D9_ReadPixelF,
         G_D3D11_ReadPixelF)

// ---- Render targets and depth --------------------------------------------------------------
QN_HW_OP(Rule, SetRenderTargetGraph, int, 0,
         (int target, int previousSurface, int previousMip, GRAPHDATA *graph, GRAPHDATA *previousGraph,
          SHADOWMAPDATA *shadowMap, SHADOWMAPDATA *previousShadowMap),
         (target, previousSurface, previousMip, graph, previousGraph, shadowMap, previousShadowMap),
         G_D3D9_SetRenderTargetGraph, G_D3D11_SetRenderTargetGraph)
QN_HW_OP(Rule, SetRenderTargetSlot, int, 0, (int slot, int graph, int surface, int mip), (slot, graph, surface, mip),
         G_D3D9_SetRenderTargetSlot, G_D3D11_SetRenderTargetSlot)
QN_HW_OP(Rule, RefreshTargetAlpha, int, 0, (), (), G_D3D9_RefreshTargetAlpha, G_D3D11_RefreshTargetAlpha)
QN_HW_OP(Rule, CheckDepthBufferGraph, int, 0, (int graph, GRAPHDATA *record), (graph, record),
         G_D3D9_CheckDepthBufferGraph, G_D3D11_CheckDepthBufferGraph)
QN_HW_OP(Rule, BindDepthBuffer, int, 0, (), (), G_D3D9_BindDepthBuffer, G_D3D11_BindDepthBuffer)
QN_HW_OP(Own, SetZBufferFormat, int, 0, (int width, int height, int bits), (width, height, bits),
         G_D3D9_SetZBufferFormat, G_D3D11_SetZBufferFormat)
QN_HW_OP(Rule, CopyZBufferImage, int, 0, (GRAPHDATA *source, GRAPHDATA *destination), (source, destination),
         G_D3D9_CopyZBufferImage, G_D3D11_CopyZBufferImage)

// ---- Graph images ----------------------------------------------------------------------------
QN_HW_OP(Rule, CreateGraphTextures, int, 0, (ORIGIMAGE *image, int asyncFlag), (image, asyncFlag),
         G_D3D9_CreateGraphTextures, G_D3D11_CreateGraphTextures)
QN_HW_OP(Rule, ReleaseGraphTextures, int, 0, (ORIGIMAGE *image), (image), G_D3D9_ReleaseGraphTextures,
         G_D3D11_ReleaseGraphTextures)
QN_HW_OP(Rule, BltImageToGraph, int, 0,
         (const RECT *source, int x, int y, int graph, const BASEIMAGE *image, const BASEIMAGE *alphaImage,
          int blendGraphFlag, int transparentFlag, int wholeImageFlag, int asyncFlag),
         (source, x, y, graph, image, alphaImage, blendGraphFlag, transparentFlag, wholeImageFlag, asyncFlag),
         G_D3D9_BltImageToGraph, G_D3D11_BltImageToGraph)
QN_HW_OP(Rule, CopyGraphRect, int, 0,
         (GRAPHDATA *destination, GRAPHDATA *source, int sourceId, int surface, int mip, int sourceWidth,
          int sourceHeight, int x1, int y1, int x2, int y2, int destinationX, int destinationY),
         (destination, source, sourceId, surface, mip, sourceWidth, sourceHeight, x1, y1, x2, y2, destinationX,
          destinationY),
         G_D3D9_CopyGraphRect, G_D3D11_CopyGraphRect)
QN_HW_OP(Rule, FillGraphSolid, int, 0, (GRAPHDATA *graph, int red, int green, int blue, int alpha, int asyncFlag),
         (graph, red, green, blue, alpha, asyncFlag), G_D3D9_FillGraphSolid, G_D3D11_FillGraphSolid)
QN_HW_OP(Rule, LockGraphPixels, int, 0, (GRAPHDATA *graph, const COLORFORMAT **format, int flag),
         (graph, format, flag), G_D3D9_LockGraphPixels, G_D3D11_LockGraphPixels)
QN_HW_OP(Rule, UnlockGraphPixels, int, 0, (GRAPHDATA *graph), (graph), G_D3D9_UnlockGraphPixels,
         G_D3D11_UnlockGraphPixels)
QN_HW_OP(Rule, CopyMovieFrame, int, 0, (GRAPHDATA *graph, void *frameSurface), (graph, frameSurface),
         G_D3D9_CopyMovieFrame, G_D3D11_CopyMovieFrame)
QN_HW_OP(Rule, ReleaseStagingPool, int, 0, (), (), G_D3D9_ReleaseStagingPool, G_D3D11_ReleaseStagingPool)
QN_HW_OP(Own, ReleaseIdleStagingTextures, void, void(), (), (), NoTwin, NoTwin)
QN_HW_OP(EntryOnly, TrimStagingSurfaces, int, 0, (), (), G_D3D9_TrimStagingSurfaces, NoTwin)
QN_HW_OP(EntryOnly, TrimStagingTextures, int, 0, (), (), G_D3D9_TrimStagingTextures, NoTwin)

// ---- Draw state ------------------------------------------------------------------------------
QN_HW_OP(Rule, ApplyBlendMode, int, 0, (int mode, int param), (mode, param), G_D3D9_ApplyBlendMode,
         G_D3D11_ApplyBlendMode)
QN_HW_OP(Rule, ApplyDrawBright, int, 0, (int red, int green, int blue), (red, green, blue), G_D3D9_ApplyDrawBright,
         G_D3D11_ApplyDrawBright)
QN_HW_OP(Rule, RefreshDrawColor, int, 0, (uint32_t color), (color), G_D3D9_RefreshDrawColor,
         G_D3D11_RefreshDrawColor)
QN_HW_OP(Rule, ApplyAlphaTest, int, 0, (int mode, int param), (mode, param), G_D3D9_ApplyAlphaTest,
         G_D3D11_ApplyAlphaTest)
QN_HW_OP(Rule, ApplyDrawArea, int, 0, (int x1, int y1, int x2, int y2), (x1, y1, x2, y2), G_D3D9_ApplyDrawArea,
         G_D3D11_ApplyDrawArea)
QN_HW_OP(Rule, SetBlendGraph, int, 0, (GRAPHDATA *blendGraph, int kind, const int *params), (blendGraph, kind, params),
         G_D3D9_SetBlendGraph, G_D3D11_SetBlendGraph)
QN_HW_OP(Rule, SetSampleFilter, int, 0, (int mode), (mode), G_D3D9_SetSampleFilter, G_D3D11_SetSampleFilter)
QN_HW_OP(Rule, ApplyMaxAnisotropy, int, 0, (int value), (value), G_D3D9_ApplyMaxAnisotropy,
         G_D3D11_ApplyMaxAnisotropy)
QN_HW_OP(Rule, ApplyTextureAddress, int, 0, (int mode, int stage), (mode, stage), G_D3D9_ApplyTextureAddress,
         G_D3D11_ApplyTextureAddress)
QN_HW_OP(Rule, ApplyTextureAddressUV, int, 0, (int modeU, int modeV, int stage), (modeU, modeV, stage),
         G_D3D9_ApplyTextureAddressUV, G_D3D11_ApplyTextureAddressUV)
QN_HW_OP(Rule, ApplyTextureTransform, int, 0, (int used, const MAT44F *matrix, int stage), (used, matrix, stage),
         G_D3D9_ApplyTextureTransform, G_D3D11_ApplyTextureTransform)
QN_HW_OP(Own, FlushVertexBatch, int, 0, (int target, int postToMainThread), (target, postToMainThread),
         G_D3D9_FlushVertexBatch, G_D3D11_FlushVertexBatch)

// ---- Transforms --------------------------------------------------------------------------------
QN_HW_OP(Rule, ApplyWorldMatrix, int, 0, (const MAT44F *world), (world), G_D3D9_ApplyWorldMatrix,
         G_D3D11_ApplyWorldMatrix)
QN_HW_OP(Rule, ApplyViewMatrix, int, 0, (const MAT44F *view), (view), G_D3D9_ApplyViewMatrix,
         G_D3D11_ApplyViewMatrix)
QN_HW_OP(Rule, ApplyProjectionMatrix, int, 0, (const MAT44F *projection), (projection),
         G_D3D9_ApplyProjectionMatrix, G_D3D11_ApplyProjectionMatrix)
QN_HW_OP(Rule, RefreshWorldMatrix, int, 0, (const MAT44F *world), (world), G_D3D9_RefreshWorldMatrix,
         G_D3D11_RefreshWorldMatrix)
QN_HW_OP(Rule, RefreshViewMatrix, int, 0, (const MAT44F *view), (view), G_D3D9_RefreshViewMatrix,
         G_D3D11_RefreshViewMatrix)
QN_HW_OP(Rule, RefreshProjectionMatrix, int, 0, (const MAT44F *projection), (projection),
         G_D3D9_RefreshProjectionMatrix, G_D3D11_RefreshProjectionMatrix)
QN_HW_OP(Rule, ApplyProjectionSetting, int, 0, (const MAT44F *viewport), (viewport), G_D3D9_ApplyProjectionSetting,
         G_D3D11_ApplyProjectionSetting)

// ---- Lights and fog ----------------------------------------------------------------------------
QN_HW_OP(Rule, SetLightingEnable, int, 0, (int flag), (flag), G_D3D9_SetLightingEnable, G_D3D11_SetLightingEnable)
QN_HW_OP(Rule, SetGlobalAmbient, int, 0, (const COLOR4F *color), (color), G_D3D9_SetGlobalAmbient,
         G_D3D11_SetGlobalAmbient)
QN_HW_OP(Rule, EnableLight, int, 0, (int index, int flag), (index, flag), G_D3D9_EnableLight, G_D3D11_EnableLight)
QN_HW_OP(Rule, SetLightParam, int, 0, (int index, const LIGHTPARAM *param), (index, param), G_D3D9_SetLightParam,
         G_D3D11_SetLightParam)
QN_HW_OP(Rule, ApplyFogEnable, int, 0, (int flag), (flag), G_D3D9_ApplyFogEnable, G_D3D11_ApplyFogEnable)
QN_HW_OP(Rule, RefreshFogEnable, int, 0, (), (), G_D3D9_RefreshFogEnable, G_D3D11_RefreshFogEnable)
QN_HW_OP(Rule, ApplyFogMode, int, 0, (int mode), (mode), G_D3D9_ApplyFogMode, G_D3D11_ApplyFogMode)
QN_HW_OP(Rule, ApplyFogColor, int, 0, (uint32_t color), (color), G_D3D9_ApplyFogColor, G_D3D11_ApplyFogColor)
QN_HW_OP(Rule, ApplyFogRange, int, 0, (float start, float end), (start, end), G_D3D9_ApplyFogRange,
         G_D3D11_ApplyFogRange)
QN_HW_OP(Rule, ApplyFogDensity, int, 0, (float density), (density), G_D3D9_ApplyFogDensity, G_D3D11_ApplyFogDensity)

// ---- 2D drawing ----------------------------------------------------------------------------------
QN_HW_OP(Rule, DrawGraphAtPoint, int, 0,
         (int x, int y, float xf, float yf, GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag, int intFlag),
         (x, y, xf, yf, graph, blendGraph, transFlag, intFlag), G_D3D9_DrawGraphAtPoint, G_D3D11_DrawGraphAtPoint)
QN_HW_OP(Rule, DrawGraphStretched, int, 0,
         (int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f, GRAPHDATA *graph,
          GRAPHDATA *blendGraph, int transFlag, int intFlag),
         (x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blendGraph, transFlag, intFlag), G_D3D9_DrawGraphStretched,
         G_D3D11_DrawGraphStretched)
QN_HW_OP(Rule, DrawGraphRotated, int, 0,
         (int x, int y, float xf, float yf, double scale, double angle, GRAPHDATA *graph, GRAPHDATA *blendGraph,
          int transFlag, int turnFlag, int intFlag),
         (x, y, xf, yf, scale, angle, graph, blendGraph, transFlag, turnFlag, intFlag), G_D3D9_DrawGraphRotated,
         G_D3D11_DrawGraphRotated)
QN_HW_OP(Rule, DrawGraphRotatedF, int, 0,
         (int x, int y, float xf, float yf, float scale, float angle, GRAPHDATA *graph, GRAPHDATA *blendGraph,
          int transFlag, int turnFlag, int intFlag),
         (x, y, xf, yf, scale, angle, graph, blendGraph, transFlag, turnFlag, intFlag), G_D3D9_DrawGraphRotatedF,
         G_D3D11_DrawGraphRotatedF)
QN_HW_OP(Rule, DrawGraphQuad, int, 0,
         (int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPHDATA *graph, GRAPHDATA *blendGraph,
          int transFlag, int quadFlag),
         (x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transFlag, quadFlag), G_D3D9_DrawGraphQuad,
         G_D3D11_DrawGraphQuad)
QN_HW_OP(Rule, DrawGraphQuadF, int, 0,
         (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GRAPHDATA *graph,
          GRAPHDATA *blendGraph, int transFlag, int quadFlag),
         (x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transFlag, quadFlag), G_D3D9_DrawGraphQuadF,
         G_D3D11_DrawGraphQuadF)
QN_HW_OP(Rule, DrawGraphQuadList, int, 0, (const TEXPRIMLIST *list, GRAPHDATA *graph, GRAPHDATA *blendGraph),
         (list, graph, blendGraph), G_D3D9_DrawGraphQuadList, G_D3D11_DrawGraphQuadList)
QN_HW_OP(Rule, DrawGraphTriangleList, int, 0, (const TEXPRIMLIST *list, GRAPHDATA *graph, GRAPHDATA *blendGraph),
         (list, graph, blendGraph), G_D3D9_DrawGraphTriangleList, G_D3D11_DrawGraphTriangleList)
QN_HW_OP(Rule, DrawGraphVertices2D, int, 0,
         (const VTX2D_TEX *vertices, int count, int primitiveType, void *graphOrShadowMap, int transFlag,
          int textureFit, int mark3D, int turnFlag, int drawPiece, int shadowMapFlag),
         (vertices, count, primitiveType, graphOrShadowMap, transFlag, textureFit, mark3D, turnFlag, drawPiece,
          shadowMapFlag),
         G_D3D9_DrawGraphVertices2D, G_D3D11_DrawGraphVertices2D)
QN_HW_OP(Rule, FillBox, int, 0, (int x1, int y1, int x2, int y2, uint32_t color), (x1, y1, x2, y2, color),
         G_D3D9_FillBox, G_D3D11_FillBox)
QN_HW_OP(Rule, DrawBoxOutline, int, 0, (int x1, int y1, int x2, int y2, uint32_t color), (x1, y1, x2, y2, color),
         G_D3D9_DrawBoxOutline, G_D3D11_DrawBoxOutline)
QN_HW_OP(Rule, DrawPoint, int, 0, (int x, int y, uint32_t color), (x, y, color), G_D3D9_DrawPoint, G_D3D11_DrawPoint)
QN_HW_OP(Rule, DrawPointList, int, 0, (const PLOTPOINT *points, int count), (points, count), G_D3D9_DrawPointList,
         G_D3D11_DrawPointList)
QN_HW_OP(Rule, DrawSegment, int, 0, (int x1, int y1, int x2, int y2, uint32_t color), (x1, y1, x2, y2, color),
         G_D3D9_DrawSegment, G_D3D11_DrawSegment)
QN_HW_OP(Rule, DrawLineList, int, 0, (const PLOTSEGMENT *segments, int count), (segments, count),
         G_D3D9_DrawLineList, G_D3D11_DrawLineList)
QN_HW_OP(Rule, DrawCircle, int, 0,
         (int x, int y, int radius, uint32_t color, int fill, int evenWidth, int evenHeight),
         (x, y, radius, color, fill, evenWidth, evenHeight), G_D3D_DrawCircle, G_D3D11_DrawCircle)
QN_HW_OP(Rule, DrawCircleThick, int, 0, (int x, int y, int radius, uint32_t color, int thickness),
         (x, y, radius, color, thickness), G_D3D9_DrawCircleThick, G_D3D11_DrawCircleThick)
QN_HW_OP(Rule, DrawEllipse, int, 0,
         (int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int evenWidth, int evenHeight),
         (x, y, radiusX, radiusY, color, fill, evenWidth, evenHeight), G_D3D9_DrawEllipse, G_D3D11_DrawEllipse)
QN_HW_OP(Rule, DrawEllipseThick, int, 0, (int x, int y, int radiusX, int radiusY, uint32_t color, int thickness),
         (x, y, radiusX, radiusY, color, thickness), G_D3D9_DrawEllipseThick, G_D3D11_DrawEllipseThick)
QN_HW_OP(Rule, DrawTriangle2D, int, 0,
         (int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill),
         (x1, y1, x2, y2, x3, y3, color, fill), G_D3D9_DrawTriangle2D, G_D3D11_DrawTriangle2D)
QN_HW_OP(Rule, DrawQuad, int, 0,
         (int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t color, int fill),
         (x1, y1, x2, y2, x3, y3, x4, y4, color, fill), G_D3D9_DrawQuad, G_D3D11_DrawQuad)
QN_HW_OP(Rule, FloodFill, int, 0, (int x, int y, uint32_t color, int boundaryLow, int boundaryHigh),
         (x, y, color, boundaryLow, boundaryHigh), G_D3D9_FloodFill, G_D3D11_FloodFill)

// ---- 3D and user-shader drawing ------------------------------------------------------------------
QN_HW_OP(Rule, DrawGraphBillboard, int, 0,
         (const VEC3F *position, float centreX, float centreY, float size, float angle, GRAPHDATA *graph,
          GRAPHDATA *blendGraph, int transFlag, int turnFlag, int mark3D, int reserved),
         (position, centreX, centreY, size, angle, graph, blendGraph, transFlag, turnFlag, mark3D, reserved),
         G_D3D9_DrawGraphBillboard, G_D3D11_DrawGraphBillboard)
QN_HW_OP(Rule, DrawGraphQuadBillboard, int, 0,
         (const VEC3F *position, const float *corners, GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag,
          int mark3D, int reserved),
         (position, corners, graph, blendGraph, transFlag, mark3D, reserved), G_D3D9_DrawGraphQuadBillboard,
         G_D3D11_DrawGraphQuadBillboard)
QN_HW_OP(Rule, DrawPoint3D, int, 0, (const VEC3F *position, uint32_t color), (position, color), G_D3D9_DrawPoint3D,
         G_D3D11_DrawPoint3D)
QN_HW_OP(Rule, DrawSegment3D, int, 0, (const VEC3F *first, const VEC3F *second, uint32_t color),
         (first, second, color), G_D3D9_DrawSegment3D, G_D3D11_DrawSegment3D)
QN_HW_OP(Rule, DrawSpaceTriangle, int, 0,
         (const VEC3F *points, uint32_t color, int fill, int immediate, int reserved),
         (points, color, fill, immediate, reserved), G_D3D9_DrawSpaceTriangle, G_D3D11_DrawSpaceTriangle)
QN_HW_OP(Rule, DrawVertices2D, int, 0,
         (const VTX2D_TEX *vertices, int count, int primitiveType, GRAPHDATA *graph, int transFlag),
         (vertices, count, primitiveType, graph, transFlag), G_D3D9_DrawVertices2D, G_D3D11_DrawVertices2D)
QN_HW_OP(Rule, DrawIndexedVertices2D, int, 0,
         (const VTX2D_TEX *vertices, int vertexCount, const uint16_t *indices, int indexCount, int primitiveType,
          GRAPHDATA *graph, int transFlag),
         (vertices, vertexCount, indices, indexCount, primitiveType, graph, transFlag), G_D3D9_DrawIndexedVertices2D,
         G_D3D11_DrawIndexedVertices2D)
QN_HW_OP(Rule, DrawVertices3D, int, 0,
         (const VTX3D_TEX *vertices, int count, int primitiveType, GRAPHDATA *graph, int transFlag),
         (vertices, count, primitiveType, graph, transFlag), G_D3D9_DrawVertices3D, G_D3D11_DrawVertices3D)
QN_HW_OP(Rule, DrawIndexedVertices3D, int, 0,
         (const VTX3D_TEX *vertices, int vertexCount, const uint16_t *indices, int indexCount, int primitiveType,
          GRAPHDATA *graph, int transFlag),
         (vertices, vertexCount, indices, indexCount, primitiveType, graph, transFlag), G_D3D9_DrawIndexedVertices3D,
         G_D3D11_DrawIndexedVertices3D)
QN_HW_OP(Rule, DrawVertices3DLit, int, 0,
         (const VTX3D_LIT *vertices, int count, int primitiveType, GRAPHDATA *graph, int transFlag),
         (vertices, count, primitiveType, graph, transFlag), G_D3D9_DrawVertices3DLit, G_D3D11_DrawVertices3DLit)
QN_HW_OP(Rule, DrawIndexedVertices3DLit, int, 0,
         (const VTX3D_LIT *vertices, int vertexCount, const uint16_t *indices, int indexCount, int primitiveType,
          GRAPHDATA *graph, int transFlag),
         (vertices, vertexCount, indices, indexCount, primitiveType, graph, transFlag),
         G_D3D9_DrawIndexedVertices3DLit, G_D3D11_DrawIndexedVertices3DLit)
QN_HW_OP(Rule, DrawVertexBuffer3D, int, 0,
         (VERTEXBUFFERDATA *vertexBuffer, int primitiveType, int firstVertex, int vertexCount, GRAPHDATA *graph,
          int transFlag),
         (vertexBuffer, primitiveType, firstVertex, vertexCount, graph, transFlag), G_D3D9_DrawVertexBuffer3D,
         G_D3D11_DrawVertexBuffer3D)
QN_HW_OP(Rule, DrawIndexedVertexBuffer3D, int, 0,
         (VERTEXBUFFERDATA *vertexBuffer, INDEXBUFFERDATA *indexBuffer, int primitiveType, int baseVertex,
          int lowestVertex, int vertexCount, int firstIndex, int indexCount, GRAPHDATA *graph, int transFlag),
         (vertexBuffer, indexBuffer, primitiveType, baseVertex, lowestVertex, vertexCount, firstIndex, indexCount,
          graph, transFlag),
         G_D3D9_DrawIndexedVertexBuffer3D, G_D3D11_DrawIndexedVertexBuffer3D)
QN_HW_OP(Rule, DrawVerticesUserShader2D, int, 0, (const VTX2D_BLEND *vertices, int count, int primitiveType),
         (vertices, count, primitiveType), G_D3D9_DrawVerticesUserShader2D, G_D3D11_DrawVerticesUserShader2D)
QN_HW_OP(Rule, DrawIndexedVerticesUserShader2D, int, 0,
         (const VTX2D_BLEND *vertices, int vertexCount, const uint16_t *indices, int indexCount, int primitiveType),
         (vertices, vertexCount, indices, indexCount, primitiveType), G_D3D9_DrawIndexedVerticesUserShader2D,
         G_D3D11_DrawIndexedVerticesUserShader2D)
QN_HW_OP(Rule, DrawVerticesUserShader3D, int, 0, (const VTX3D_SHADER *vertices, int count, int primitiveType),
         (vertices, count, primitiveType), G_D3D9_DrawVerticesUserShader3D, G_D3D11_DrawVerticesUserShader3D)
QN_HW_OP(Rule, DrawIndexedVerticesUserShader3D, int, 0,
         (const VTX3D_SHADER *vertices, int vertexCount, const uint16_t *indices, int indexCount, int primitiveType),
         (vertices, vertexCount, indices, indexCount, primitiveType), G_D3D9_DrawIndexedVerticesUserShader3D,
         G_D3D11_DrawIndexedVerticesUserShader3D)
QN_HW_OP(Rule, DrawVertexBufferUserShader3D, int, 0,
         (int vertexBuffer, int primitiveType, int firstVertex, int vertexCount),
         (vertexBuffer, primitiveType, firstVertex, vertexCount), G_D3D9_DrawVertexBufferUserShader3D,
         G_D3D11_DrawVertexBufferUserShader3D)
QN_HW_OP(Rule, DrawIndexedVertexBufferUserShader3D, int, 0,
         (int vertexBuffer, int indexBuffer, int primitiveType, int baseVertex, int lowestVertex, int vertexCount,
          int firstIndex, int indexCount),
         (vertexBuffer, indexBuffer, primitiveType, baseVertex, lowestVertex, vertexCount, firstIndex, indexCount),
         G_D3D9_DrawIndexedVertexBufferUserShader3D, G_D3D11_DrawIndexedVertexBufferUserShader3D)

// ---- Vertex and index buffers ----------------------------------------------------------------------
QN_HW_OP(Rule, CreateVertexBufferObject, int, 0, (VERTEXBUFFERDATA *record), (record),
         G_D3D9_CreateVertexBufferObject, G_D3D11_CreateVertexBufferObject)
QN_HW_OP(Rule, UpdateVertexBufferObject, int, 0, (VERTEXBUFFERDATA *record, int first, const void *source, int count),
         (record, first, source, count), G_D3D9_UpdateVertexBufferObject, G_D3D11_UpdateVertexBufferObject)
QN_HW_OP(Rule, ReleaseVertexBufferObject, int, 0, (VERTEXBUFFERDATA *record), (record),
         G_D3D9_ReleaseVertexBufferObject, G_D3D11_ReleaseVertexBufferObject)
QN_HW_OP(Rule, CreateIndexBufferObject, int, 0, (INDEXBUFFERDATA *record), (record), G_D3D9_CreateIndexBufferObject,
         G_D3D11_CreateIndexBufferObject)
QN_HW_OP(Rule, UpdateIndexBufferObject, int, 0, (INDEXBUFFERDATA *record, int first, const void *source, int count),
         (record, first, source, count), G_D3D9_UpdateIndexBufferObject, G_D3D11_UpdateIndexBufferObject)
QN_HW_OP(Rule, ReleaseIndexBufferObject, int, 0, (INDEXBUFFERDATA *record), (record),
         G_D3D9_ReleaseIndexBufferObject, G_D3D11_ReleaseIndexBufferObject)

// ---- Shaders and constants -------------------------------------------------------------------------
QN_HW_OP(Rule, CreateUserShader, int, 0,
         (int handle, int vertexShader, void *byteCode, int size, int freeBlock, int inLoad),
         (handle, vertexShader, byteCode, size, freeBlock, inLoad), G_D3D9_CreateUserShader, G_D3D11_CreateUserShader)
QN_HW_OP(Rule, ReleaseUserShader, int, 0, (SHADERDATA *record), (record), G_D3D9_ReleaseUserShader,
         G_D3D11_ReleaseUserShader)
QN_HW_OP(Rule, GetShaderConstIndex, int, 0, (const wchar_t *name, SHADERDATA *record), (name, record),
         G_D3D9_GetShaderConstIndex, G_D3D11_GetShaderConstIndex)
QN_HW_OP(Rule, GetShaderConstDefault, const float *, nullptr, (const wchar_t *name, SHADERDATA *record),
         (name, record), G_D3D9_GetShaderConstDefault, G_D3D11_GetShaderConstDefault)
QN_HW_OP(Rule, GetShaderConstCount, int, 0, (const wchar_t *name, SHADERDATA *record), (name, record),
         G_D3D9_GetShaderConstCount, G_D3D11_GetShaderConstCount)
QN_HW_OP(Rule, SetShaderConstants, int, 0,
         (int kind, int layer, int firstRegister, const void *values, int registerCount, int updateFlag),
         (kind, layer, firstRegister, values, registerCount, updateFlag), G_D3D9_SetShaderConstants,
         G_D3D11_SetShaderConstants)
QN_HW_OP(Rule, ResetShaderConstants, int, 0, (int kind, int layer, int firstRegister, int registerCount),
         (kind, layer, firstRegister, registerCount), G_D3D9_ResetShaderConstants, G_D3D11_ResetShaderConstants)
QN_HW_OP(Rule, CreateConstantBuffer, int, 0, (int handle, int size, int inLoad), (handle, size, inLoad),
         G_D3D9_CreateConstantBuffer, G_D3D11_CreateConstantBuffer)
QN_HW_OP(Rule, GetConstantBufferMemory, void *, nullptr, (CONSTANTBUFFERDATA *record), (record),
         G_D3D9_GetConstantBufferMemory, G_D3D11_GetConstantBufferMemory)
QN_HW_OP(Rule, BindConstantBuffer, int, 0, (CONSTANTBUFFERDATA *record, int stage, int slot), (record, stage, slot),
         G_D3D9_BindConstantBuffer, G_D3D11_BindConstantBuffer)
QN_HW_OP(Rule, UploadConstantBuffer, int, 0, (CONSTANTBUFFERDATA *record), (record), G_D3D9_UploadConstantBuffer,
         G_D3D11_UploadConstantBuffer)
QN_HW_OP(Rule, ReleaseConstantBuffer, int, 0, (CONSTANTBUFFERDATA *record), (record), G_D3D9_ReleaseConstantBuffer,
         G_D3D11_ReleaseConstantBuffer)

// ---- Shadow maps -----------------------------------------------------------------------------------
QN_HW_OP(Rule, CreateShadowMap, int, 0, (SHADOWMAPDATA *record, int inLoad), (record, inLoad),
         G_D3D9_CreateShadowMap, G_D3D11_CreateShadowMap)
QN_HW_OP(Rule, ReleaseShadowMap, int, 0, (SHADOWMAPDATA *record), (record), G_D3D9_ReleaseShadowMap,
         G_D3D11_ReleaseShadowMap)
QN_HW_OP(Rule, BeginShadowMapDraw, int, 0, (SHADOWMAPDATA *record), (record), G_D3D9_BeginShadowMapDraw,
         G_D3D11_BeginShadowMapDraw)
QN_HW_OP(Rule, EndShadowMapDraw, int, 0, (), (), G_D3D9_EndShadowMapDraw, G_D3D11_EndShadowMapDraw)
QN_HW_OP(Rule, UpdateShadowMapParams, void, void(), (), (), G_D3D9_UpdateShadowMapParams,
         G_D3D11_UpdateShadowMapParams)
QN_HW_OP(Rule, UpdateShadowMapMatrices, void, void(), (), (), G_D3D9_UpdateShadowMapMatrices,
         G_D3D11_UpdateShadowMapMatrices)

// ---- Mask screen ----------------------------------------------------------------------------------
QN_HW_OP(Rule, MaskScreenSetupStep0, int, 0, (), (), G_D3D9_MaskScreenSetupStep0, G_D3D11_MaskScreenSetupStep0)
QN_HW_OP(Rule, MaskScreenSetupStep1, int, 0, (int width, int height), (width, height), G_D3D9_MaskScreenSetupStep1,
         G_D3D11_MaskScreenSetupStep1)
QN_HW_OP(Rule, MaskScreenSetupStep2, int, 0, (int oldWidth, int oldHeight), (oldWidth, oldHeight),
         G_D3D9_MaskScreenSetupStep2, G_D3D11_MaskScreenSetupStep2)
QN_HW_OP(Rule, MaskBeginDraw, int, 0, (const RECT *rect), (rect), G_D3D9_MaskBeginDraw, G_D3D11_MaskBeginDraw)
QN_HW_OP(Rule, MaskEndDraw, int, 0, (const RECT *rect), (rect), G_D3D9_MaskEndDraw, G_D3D11_MaskEndDraw)
QN_HW_OP(Rule, MaskFillScreen, int, 0, (int flag), (flag), G_D3D9_MaskFillScreen, G_D3D11_MaskFillScreen)
QN_HW_OP(Rule, MaskReleaseSurfaces, int, 0, (), (), G_D3D9_MaskReleaseSurfaces, G_D3D11_MaskReleaseSurfaces)
QN_HW_OP(Rule, MaskSetDrawTarget, int, 0, (), (), G_D3D9_MaskSetDrawTarget, G_D3D11_MaskSetDrawTarget)
QN_HW_OP(Rule, MaskUpdateTexture, int, 0, (const RECT *rect), (rect), G_D3D9_MaskUpdateTexture,
         G_D3D11_MaskUpdateTexture)

// ---- Graph filters and blends -----------------------------------------------------------------
// Begin and PrepareGraphs have a software branch (written by hand); the others
// do nothing without a back end. Colours travel as four floats r, g, b, a.
QN_HW_OP(Own, FilterBegin, int, 0, (FilterCallRecord *info, GraphFilterParamBlock *params), (info, params),
         G_D3D9_FilterBegin, G_D3D11_FilterBegin)
QN_HW_OP(Own, FilterPrepareGraphs, int, 0, (FilterCallRecord *info, int *source, int *work), (info, source, work),
         G_D3D9_FilterPrepareGraphs, G_D3D11_FilterPrepareGraphs)
QN_HW_OP(Rule, FilterTransferResult, int, 0, (FilterCallRecord *info, int work, int result), (info, work, result),
         G_D3D9_FilterTransferResult, G_D3D11_FilterTransferResult)
QN_HW_OP(Rule, FilterEnd, int, 0, (), (), G_D3D9_FilterEnd, G_D3D11_FilterEnd)
QN_HW_OP(Rule, BlendBasic, int, 0, (FilterCallRecord *info, int pma), (info, pma), G_D3D9_BlendBasic,
         G_D3D11_BlendBasic)
QN_HW_OP(Rule, BlendRgbaMix, int, 0, (FilterCallRecord *info, int red, int green, int blue, int alpha, int pma),
         (info, red, green, blue, alpha, pma), G_D3D9_BlendRgbaMix, G_D3D11_BlendRgbaMix)
QN_HW_OP(Rule, FilterMono, int, 0, (FilterCallRecord *info, float cb, float cr), (info, cb, cr), G_D3D9_FilterMono,
         G_D3D11_FilterMono)
QN_HW_OP(Rule, FilterGauss, int, 0, (FilterCallRecord *info, int width, float strength, const float *weights),
         (info, width, strength, weights), G_D3D9_FilterGauss, G_D3D11_FilterGauss)
QN_HW_OP(Rule, FilterDownScale, int, 0, (FilterCallRecord *info, int factor), (info, factor), G_D3D9_FilterDownScale,
         G_D3D11_FilterDownScale)
QN_HW_OP(Rule, FilterBrightClip, int, 0,
         (FilterCallRecord *info, int compare, float threshold, int fillFlag, const float *fillColor, int pma),
         (info, compare, threshold, fillFlag, fillColor, pma), G_D3D9_FilterBrightClip, G_D3D11_FilterBrightClip)
QN_HW_OP(Rule, FilterBrightScale, int, 0, (FilterCallRecord *info, int low, int high, int pma),
         (info, low, high, pma), G_D3D9_FilterBrightScale, G_D3D11_FilterBrightScale)
QN_HW_OP(Rule, FilterHsb, int, 0,
         (FilterCallRecord *info, int kind, float hue, float saturation, float brightness, int pma),
         (info, kind, hue, saturation, brightness, pma), G_D3D9_FilterHsb, G_D3D11_FilterHsb)
QN_HW_OP(Rule, FilterInvert, int, 0, (FilterCallRecord *info, int pma), (info, pma), G_D3D9_FilterInvert,
         G_D3D11_FilterInvert)
QN_HW_OP(Rule, FilterLevel, int, 0,
         (FilterCallRecord *info, float inLow, float inHigh, float gamma, float outLow, float outHigh, int pma),
         (info, inLow, inHigh, gamma, outLow, outHigh, pma), G_D3D9_FilterLevel, G_D3D11_FilterLevel)
QN_HW_OP(Rule, FilterTwoColor, int, 0,
         (FilterCallRecord *info, float threshold, const float *lowColor, const float *highColor, int pma),
         (info, threshold, lowColor, highColor, pma), G_D3D9_FilterTwoColor, G_D3D11_FilterTwoColor)
QN_HW_OP(Rule, FilterGradientMap, int, 0, (FilterCallRecord *info, int gradient, int reverse, int pma),
         (info, gradient, reverse, pma), G_D3D9_FilterGradientMap, G_D3D11_FilterGradientMap)
QN_HW_OP(Rule, FilterPremulAlpha, int, 0, (FilterCallRecord *info), (info), G_D3D9_FilterPremulAlpha,
         G_D3D11_FilterPremulAlpha)
QN_HW_OP(Rule, FilterInterpAlpha, int, 0, (FilterCallRecord *info), (info), G_D3D9_FilterInterpAlpha,
         G_D3D11_FilterInterpAlpha)
QN_HW_OP(Rule, FilterYuvToRgb, int, 0, (FilterCallRecord *info, int uvGraph), (info, uvGraph),
         G_D3D9_FilterYuvToRgb, G_D3D11_FilterYuvToRgb)
QN_HW_OP(Rule, FilterBicubic, int, 0, (FilterCallRecord *info, int value1, int value2), (info, value1, value2),
         G_D3D9_FilterBicubic, G_D3D11_FilterBicubic)
QN_HW_OP(Rule, FilterLanczos3, int, 0, (FilterCallRecord *info, int value1, int value2), (info, value1, value2),
         G_D3D9_FilterLanczos3, G_D3D11_FilterLanczos3)
