// The hardware dispatchers: every G_Hw_ operation of the front end picks the
// back end by backEnd and forwards its arguments unchanged to that back end's
// entry, or returns its fixed value when no back end runs (the software
// renderer). The rule-following dispatchers are generated from the list in
// QnGraphicsHwList.h; the exceptions to the rule are written out below.
// The records come from the device choice's table; tests may put their own
// in place of a built-in one here.

#include "Windows/Graphics/QnDDraw7.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Filter/QnGraphFilter.h"
#include "Windows/Graphics/QnGraphicsWin.h"

namespace Quarn {

GraphicsPlatformStateRecord GraphicsPlatformState = {};

const GraphicsBackEndRecord *RegisterGraphicsBackEnd(int backEnd, const GraphicsBackEndRecord *record)
{
    if (backEnd != GRAPHICS_BACKEND_D3D9 && backEnd != GRAPHICS_BACKEND_D3D11) return nullptr;
    const GraphicsBackEndRecord *previous = GraphicsPlatformState.backEnds[backEnd];
    GraphicsPlatformState.backEnds[backEnd] = record;
    return previous;
}

const GraphicsBackEndRecord *GetGraphicsBackEnd(int backEnd)
{
    if (backEnd != GRAPHICS_BACKEND_D3D9 && backEnd != GRAPHICS_BACKEND_D3D11) return nullptr;
    const GraphicsBackEndRecord *replacement = GraphicsPlatformState.backEnds[backEnd];
    return replacement != nullptr ? replacement : BuiltInGraphicsBackEnd(backEnd);
}

const GraphicsBackEndRecord *ActiveGraphicsBackEnd() { return GetGraphicsBackEnd(GraphicsPlatformState.backEnd); }

namespace {

const GraphicsBackEndRecord *D3D9BackEnd() { return GetGraphicsBackEnd(GRAPHICS_BACKEND_D3D9); }
const GraphicsBackEndRecord *D3D11BackEnd() { return GetGraphicsBackEnd(GRAPHICS_BACKEND_D3D11); }

// The back end a rule-following dispatcher reaches, by its rule.
const GraphicsBackEndRecord *RuleBackEnd() { return ActiveGraphicsBackEnd(); }
const GraphicsBackEndRecord *D3D9AlwaysBackEnd() { return D3D9BackEnd(); }
const GraphicsBackEndRecord *D3D11AlwaysBackEnd() { return D3D11BackEnd(); }
const GraphicsBackEndRecord *D3D9OnlyBackEnd()
{
    return GraphicsPlatformState.backEnd == GRAPHICS_BACKEND_D3D9 ? D3D9BackEnd() : nullptr;
}
const GraphicsBackEndRecord *D3D11OnlyBackEnd()
{
    return GraphicsPlatformState.backEnd == GRAPHICS_BACKEND_D3D11 ? D3D11BackEnd() : nullptr;
}

} // namespace

// ---- The rule-following dispatchers, from the list ------------------------------------------

#define QN_HW_DISPATCH_ONE(pick, name, result, noBackEnd, params, args)                                                \
    result G_Hw_##name params                                                                                          \
    {                                                                                                                  \
        const GraphicsBackEndRecord *backEnd = pick##BackEnd();                                                        \
        if (backEnd != nullptr && backEnd->name != nullptr) return backEnd->name args;                                \
        return noBackEnd;                                                                                              \
    }
#define QN_HW_DISPATCH_Rule(name, result, noBackEnd, params, args)                                                     \
    QN_HW_DISPATCH_ONE(Rule, name, result, noBackEnd, params, args)
#define QN_HW_DISPATCH_D3D9Always(name, result, noBackEnd, params, args)                                               \
    QN_HW_DISPATCH_ONE(D3D9Always, name, result, noBackEnd, params, args)
#define QN_HW_DISPATCH_D3D11Always(name, result, noBackEnd, params, args)                                              \
    QN_HW_DISPATCH_ONE(D3D11Always, name, result, noBackEnd, params, args)
#define QN_HW_DISPATCH_D3D9Only(name, result, noBackEnd, params, args)                                                 \
    QN_HW_DISPATCH_ONE(D3D9Only, name, result, noBackEnd, params, args)
#define QN_HW_DISPATCH_D3D11Only(name, result, noBackEnd, params, args)                                                \
    QN_HW_DISPATCH_ONE(D3D11Only, name, result, noBackEnd, params, args)
// Settings both back ends keep, so they are in place whichever device start-up makes.
#define QN_HW_DISPATCH_Both(name, result, noBackEnd, params, args)                                                     \
    result G_Hw_##name params                                                                                          \
    {                                                                                                                  \
        if (D3D9BackEnd() != nullptr && D3D9BackEnd()->name != nullptr) D3D9BackEnd()->name args;                     \
        if (D3D11BackEnd() != nullptr && D3D11BackEnd()->name != nullptr) D3D11BackEnd()->name args;                  \
        return 0;                                                                                                      \
    }
#define QN_HW_DISPATCH_Own(name, result, noBackEnd, params, args)
#define QN_HW_DISPATCH_EntryOnly(name, result, noBackEnd, params, args)
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    QN_HW_DISPATCH_##rule(name, result, noBackEnd, params, args)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP

// ---- The exceptions ---------------------------------------------------------------------------

void *G_Hw_GetDirectDraw() { return G_DDraw7_GetObject(); }

namespace {

// A graph's record for the Direct3D 11 queries: a live "Graph" that is not
// loading, while the library runs on Direct3D 11.
GRAPHDATA *Direct3D11GraphRecord(int graph)
{
    if (!LibraryFlags.initialised || GraphicsPlatformState.backEnd != GRAPHICS_BACKEND_D3D11) return nullptr;
    return ReadyHandleRecord<GRAPHDATA>(graph, HANDLE_TYPE_GRAPH);
}

} // namespace

const void *G_Hw_GetD3D11GraphTexture(int graph)
{
    GRAPHDATA *record = Direct3D11GraphRecord(graph);
    if (record == nullptr || D3D11BackEnd() == nullptr || D3D11BackEnd()->GetD3D11GraphTexture == nullptr)
        return nullptr;
    return D3D11BackEnd()->GetD3D11GraphTexture(record);
}

const void *G_Hw_GetD3D11GraphRtv(int graph)
{
    GRAPHDATA *record = Direct3D11GraphRecord(graph);
    if (record == nullptr || D3D11BackEnd() == nullptr || D3D11BackEnd()->GetD3D11GraphRtv == nullptr) return nullptr;
    return D3D11BackEnd()->GetD3D11GraphRtv(record);
}

int G_Hw_GetApiKind()
{
    // Direct3D 9 answers for its object (plain or extended), Direct3D 11 for
    // its device.
    if (D3D9BackEnd() != nullptr && D3D9BackEnd()->GetApiKind != nullptr) {
        const int kind = D3D9BackEnd()->GetApiKind();
        if (kind != GRAPHICS_API_KIND_NONE) return kind;
    }
    if (D3D11BackEnd() != nullptr && D3D11BackEnd()->GetApiKind != nullptr) return D3D11BackEnd()->GetApiKind();
    return GRAPHICS_API_KIND_NONE;
}

int G_Hw_TerminateHardware()
{
    int result = 0;
    const GraphicsBackEndRecord *backEnd = ActiveGraphicsBackEnd();
    if (backEnd != nullptr && backEnd->TerminateHardware != nullptr) {
        const int twinResult = backEnd->TerminateHardware();
        if (GraphicsPlatformState.backEnd == GRAPHICS_BACKEND_D3D11) result = twinResult;
    }
    // The software renderer's timing object goes with graphics: kept, it
    // would outlive COM and be released by the next start-up after COM ended.
    if (GraphicsPlatformState.backEnd != GRAPHICS_BACKEND_D3D9 && GraphicsPlatformState.backEnd != GRAPHICS_BACKEND_D3D11)
        G_DDraw7_Release();
    FreeMonitorTable();
    return result;
}

int G_Hw_SetBackgroundColor(int, int, int) { return 0; }

float *G_Hw_ReadPixelF(float *color, int x, int y)
{
    const GraphicsBackEndRecord *backEnd = ActiveGraphicsBackEnd();
    if (backEnd != nullptr && backEnd->ReadPixelF != nullptr) return backEnd->ReadPixelF(color, x, y);
    color[0] = color[1] = color[2] = color[3] = -1.0f;
    return color;
}

int G_Hw_SetZBufferFormat(int width, int height, int bits)
{
    const GraphicsBackEndRecord *backEnd = ActiveGraphicsBackEnd();
    if (backEnd != nullptr) return backEnd->SetZBufferFormat != nullptr ? backEnd->SetZBufferFormat(width, height, bits) : 0;
    // Before a device exists both back ends keep the setting for their start-up.
    if (D3D9BackEnd() != nullptr && D3D9BackEnd()->SetZBufferFormat != nullptr)
        D3D9BackEnd()->SetZBufferFormat(width, height, bits);
    if (D3D11BackEnd() != nullptr && D3D11BackEnd()->SetZBufferFormat != nullptr)
        D3D11BackEnd()->SetZBufferFormat(width, height, bits);
    return 0;
}

void G_Hw_ReleaseIdleStagingTextures()
{
    const GraphicsBackEndRecord *backEnd = D3D9OnlyBackEnd();
    if (backEnd == nullptr) return;
    // The idle textures go before the idle surfaces.
    if (backEnd->TrimStagingTextures != nullptr) backEnd->TrimStagingTextures();
    if (backEnd->TrimStagingSurfaces != nullptr) backEnd->TrimStagingSurfaces();
}

int G_Hw_FlushVertexBatch(int postToMainThread)
{
    const GraphicsBackEndRecord *backEnd = ActiveGraphicsBackEnd();
    if (backEnd == nullptr || backEnd->FlushVertexBatch == nullptr) return 0;
    return backEnd->FlushVertexBatch(-1, postToMainThread);
}

int G_Hw_FilterBegin(FilterCallRecord *info, GraphFilterParamBlock *params)
{
    const GraphicsBackEndRecord *backEnd = ActiveGraphicsBackEnd();
    if (backEnd != nullptr) return backEnd->FilterBegin != nullptr ? backEnd->FilterBegin(info, params) : 0;
    // The software loops finish in one call; a work copy is only needed when
    // the result moves.
    info->passCount = 1;
    info->workCopy = info->sourceRect[0] != info->destX || info->sourceRect[1] != info->destY ? 1 : 0;
    return 0;
}

int G_Hw_FilterPrepareGraphs(FilterCallRecord *info, int *source, int *work)
{
    const GraphicsBackEndRecord *backEnd = ActiveGraphicsBackEnd();
    if (backEnd != nullptr)
        return backEnd->FilterPrepareGraphs != nullptr ? backEnd->FilterPrepareGraphs(info, source, work) : 0;
    *work = info->destination;
    return 0;
}

} // namespace Quarn
