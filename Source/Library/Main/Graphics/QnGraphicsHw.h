// The graphics front end's door to the device back ends: the G_Hw_
// dispatchers, the twins' declarations and the back-end record, all made from
// the one list in QnGraphicsHwList.h. The front end calls only the
// dispatchers; a back end implements its twins in its own sources and fills a
// GraphicsBackEndRecord with them (QN_HW_BACKEND_RECORD), which the device
// choice's table names. No Direct3D type appears here: device objects travel
// as opaque pointers.
#pragma once

#include "Math/QnMath.h"
#include "Quarn/QnImage.h"

#include <cstdint>
#include <windows.h>

namespace Quarn {

// Records of other areas that travel through the dispatchers by pointer.
struct GRAPHDATA;
struct ORIGIMAGE;
struct SHADERDATA;
struct SHADERCBDATA;
using CONSTANTBUFFERDATA = SHADERCBDATA;
struct SHADOWMAPDATA;
struct VERTEXBUFFERDATA;
struct INDEXBUFFERDATA;
struct TEXPRIMLIST;
struct LIGHTPARAM;
struct COLOR4F;
struct PLOTPOINT;
struct PLOTSEGMENT;
struct VTX2D_TEX;
struct VTX2D_BLEND;
struct VTX3D_TEX;
struct VTX3D_LIT;
struct VTX3D_SHADER;
struct FilterCallRecord;
struct GraphFilterParamBlock;

// Which back end draws: GraphicsPlatformState.backEnd and the index of the
// back-end records.
constexpr int GRAPHICS_BACKEND_NONE = 0;
constexpr int GRAPHICS_BACKEND_D3D9 = 1;
constexpr int GRAPHICS_BACKEND_D3D11 = 2;

// What G_Hw_GetApiKind answers: the kind of device object that exists.
constexpr int GRAPHICS_API_KIND_NONE = 0;
constexpr int GRAPHICS_API_KIND_D3D9 = 1;     // a plain Direct3D 9 object
constexpr int GRAPHICS_API_KIND_D3D9EX = 2;   // the extended Direct3D 9 object
constexpr int GRAPHICS_API_KIND_D3D11 = 3;    // a Direct3D 11 device

// ---- Helpers of the generators ------------------------------------------------------------

#define QN_HW_CAT_(a, b) a##b
#define QN_HW_CAT(a, b) QN_HW_CAT_(a, b)
#define QN_HW_SECOND_(a, b, ...) b
#define QN_HW_SECOND(...) QN_HW_SECOND_(__VA_ARGS__, )
// 0 for the NoTwin placeholder, 1 for a real twin name.
#define QN_HW_TWIN_PROBE_NoTwin ~, 0
#define QN_HW_HAS_TWIN(twin) QN_HW_SECOND(QN_HW_CAT(QN_HW_TWIN_PROBE_, twin), 1)
#define QN_HW_UNPAREN(...) __VA_ARGS__

// ---- The back-end record --------------------------------------------------------------------

// One entry per row of the list; a back end leaves an entry empty only where
// its twin column says NoTwin.
struct GraphicsBackEndRecord {
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin) result(*name) params;
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
};

constexpr int GRAPHICS_HW_OP_COUNT = 0
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin) +1
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
    ;
static_assert(sizeof(GraphicsBackEndRecord) == GRAPHICS_HW_OP_COUNT * sizeof(void (*)()),
              "every row of the list is one entry of the back-end record");

// A back end's record, filled from its twin column of the list:
//
//     const GraphicsBackEndRecord Direct3D9BackEndRecord = {
//     #define QN_HW_OP QN_HW_BACKEND_RECORD(D3D9)
//     #include "Graphics/QnGraphicsHwList.h"
//     #undef QN_HW_OP
//     };
//
// A named twin enters by address, so a twin that no source defines fails the
// link; a NoTwin column leaves the entry null.
#define QN_HW_RECORD_ENTRY_0(twin) nullptr,
#define QN_HW_RECORD_ENTRY_1(twin) &twin,
#define QN_HW_RECORD_ENTRY(twin) QN_HW_CAT(QN_HW_RECORD_ENTRY_, QN_HW_HAS_TWIN(twin))(twin)
#define QN_HW_BACKEND_RECORD_D3D9(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                    \
    QN_HW_RECORD_ENTRY(d3d9Twin)
#define QN_HW_BACKEND_RECORD_D3D11(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                   \
    QN_HW_RECORD_ENTRY(d3d11Twin)
#define QN_HW_BACKEND_RECORD(column) QN_HW_BACKEND_RECORD_##column

// For tests: puts a record in place of the built-in back end of kind 1
// (Direct3D 9) or 2 (Direct3D 11) of the device choice; null takes the
// replacement away again. Returns the record it replaced. GetGraphicsBackEnd
// answers the replacement, else the built-in record, else null.
const GraphicsBackEndRecord *RegisterGraphicsBackEnd(int backEnd, const GraphicsBackEndRecord *record);
const GraphicsBackEndRecord *GetGraphicsBackEnd(int backEnd);

// ---- The twins --------------------------------------------------------------------------------

#define QN_HW_TWIN_DECL_0(twin, result, params)
#define QN_HW_TWIN_DECL_1(twin, result, params) result twin params;
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    QN_HW_CAT(QN_HW_TWIN_DECL_, QN_HW_HAS_TWIN(d3d9Twin))(d3d9Twin, result, params)                                      \
        QN_HW_CAT(QN_HW_TWIN_DECL_, QN_HW_HAS_TWIN(d3d11Twin))(d3d11Twin, result, params)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP

// ---- The dispatchers ----------------------------------------------------------------------------

// Every rule-following dispatcher, declared from the list.
#define QN_HW_DECLARE_Rule(name, result, params) result G_Hw_##name params;
#define QN_HW_DECLARE_D3D9Always QN_HW_DECLARE_Rule
#define QN_HW_DECLARE_D3D11Always QN_HW_DECLARE_Rule
#define QN_HW_DECLARE_D3D9Only QN_HW_DECLARE_Rule
#define QN_HW_DECLARE_D3D11Only QN_HW_DECLARE_Rule
#define QN_HW_DECLARE_Both QN_HW_DECLARE_Rule
#define QN_HW_DECLARE_Own(name, result, params)
#define QN_HW_DECLARE_EntryOnly(name, result, params)
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    QN_HW_DECLARE_##rule(name, result, params)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP

// The dispatchers written by hand (rule Own in the list).
void *G_Hw_GetDirectDraw();   // the software renderer's DirectDraw 7 object, or null
// Presenting: the back end's twin by backEnd, else the software renderer's path.
int G_Hw_PresentFrame();
int G_Hw_BltScreenToWindow(HWND window, const RECT *source, const RECT *destination);
int G_Hw_SetFrontScreenMode(int target);
int G_Hw_SetOutputWindow(HWND window, double scaleX, double scaleY);
int G_Hw_SetOutputWindowAlt(HWND window, double scaleX, double scaleY);
const void *G_Hw_GetD3D11GraphTexture(int graph);
const void *G_Hw_GetD3D11GraphRtv(int graph);
int G_Hw_GetApiKind();        // a GRAPHICS_API_KIND_ value
int G_Hw_InitializeHardware();
int G_Hw_TerminateHardware();
int G_Hw_ResetScreen(int sizeFlag, int width, int height, int colorBits, int refreshRate);
int G_Hw_SetBackgroundColor(int red, int green, int blue);
float *G_Hw_ReadPixelF(float *color, int x, int y);
int G_Hw_SetZBufferFormat(int width, int height, int bits);
void G_Hw_ReleaseIdleStagingTextures();
// Graph filters: the back end's twin, else the software renderer's one pass
// on the destination itself.
int G_Hw_FilterBegin(FilterCallRecord *info, GraphFilterParamBlock *params);
int G_Hw_FilterPrepareGraphs(FilterCallRecord *info, int *source, int *work);
int G_Hw_FlushVertexBatch(int postToMainThread);

// The rule behind both back ends' RefreshTargetAlpha: the target keeps the
// drawn alpha only while no other slot than the first is set (the front end
// leaves 0 or -1 there) and graph, the first slot's graph as the back end
// looks it up, is a hardware graph with an alpha channel. Stores the answer
// in GraphicsState.targetKeepsAlpha; true when it changed (the draw settings
// are then marked changed, and the back end marks its own shading stale).
bool StoreTargetKeepsAlpha(const GRAPHDATA *graph);

} // namespace Quarn
