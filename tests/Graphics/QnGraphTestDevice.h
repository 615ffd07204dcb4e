// A pretend hardware device for graph tests: a back end that answers whether
// a device exists, makes texture pieces (or refuses to), and notes every image
// transfer, texture release and pixel lock, so that graphs take the hardware road without
// Direct3D. It also notes every 2D graph draw the front end hands it (with
// the bright colour, draw area and blend graph in force) and every blend mode
// it is told, in one sequence. Its limits (maximum texture size, powers of two, square textures,
// palette textures) are GraphicsState's device fields, set by the test. The
// "Graph" handle type is registered for the scope when graphics has not done
// it.

#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Windows/Graphics/QnGraphicsWin.h"

#include "Quarn/QnGraphicsShape.h"

#include <algorithm>
#include <string>
#include <vector>

namespace QnTest {

struct GraphTransfer {
    RECT source;
    int x, y, graph;
    const void *pixels;   // the transferred image's pixels
    int width, height;    // the transferred image's size
    int wholeImage;
};

// One event at the device: a graph draw ("point", "stretched", "quad",
// "quadF", "list") or a blend mode applied ("blend", mode and parameter in
// at[0] and at[1]).
struct GraphDraw {
    std::string op;
    const Quarn::GRAPHDATA *graph = nullptr;
    RECT source = {};            // the graph's rectangle of its image
    float at[8] = {};            // point: x, y; stretched: x1, y1, x2, y2; quadrangles: four corners
    std::vector<Quarn::TEXCORNER> corners;   // lists: every corner
    int transFlag = 0;
    uint32_t bright = 0;         // 0xRRGGBB in force
    RECT area = {};              // the draw area in force
    bool blendGraph = false;     // a blend graph came along
};

struct GraphDeviceRecord {
    int device = 1;        // HasDevice's answer
    int makeTextures = 1;  // 0: CreateGraphTextures fails
    std::vector<GraphTransfer> transfers;
    int created = 0;
    int noHardwareAtCreate = -1;  // the no-hardware setting when textures were last made
    int released = 0;
    int lockAnswer = 0;    // LockGraphPixels' answer
    int unlockAnswer = 0;  // UnlockGraphPixels' answer
    int locks = 0;
    int unlocks = 0;
    std::vector<GraphDraw> draws;
    uint32_t bright = 0xFFFFFF;   // as last told
};

inline GraphDeviceRecord &GraphDevice()
{
    static GraphDeviceRecord record;
    return record;
}

class PretendGraphDevice {
public:
    explicit PretendGraphDevice(int maxTexture = 4096)
    {
        using namespace Quarn;
        GraphDevice() = GraphDeviceRecord{};
        GraphDevice().bright = GraphicsState.brightColor & 0xFFFFFF;
        saved_ = GraphicsState;
        savedKind_ = GraphicsPlatformState.backEnd;
        previous_ = RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, &BackEnd());
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;
        GraphicsState.hardware = 1;
        GraphicsState.maxTextureSize = GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = maxTexture;
        GraphicsState.pow2TexturesOnly = 0;
        GraphicsState.nonPow2Conditional = 0;
        GraphicsState.squareTexturesOnly = 0;
        if (!HandleTypeManagers[HANDLE_TYPE_GRAPH].setUp) {
            const GraphicsHandleRecordInfo info = GraphHandleRecordInfo();
            InitHandleType(HANDLE_TYPE_GRAPH, info.recordSize, 32768, info.create, info.remove, L"Graph");
            registered_ = true;
        }
    }
    ~PretendGraphDevice()
    {
        using namespace Quarn;
        if (registered_) TerminateHandleType(HANDLE_TYPE_GRAPH);
        RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, previous_);
        GraphicsPlatformState.backEnd = savedKind_;
        GraphicsState.hardware = saved_.hardware;
        GraphicsState.maxTextureSize = saved_.maxTextureSize;
        GraphicsState.maxTextureWidth = saved_.maxTextureWidth;
        GraphicsState.maxTextureHeight = saved_.maxTextureHeight;
        GraphicsState.pow2TexturesOnly = saved_.pow2TexturesOnly;
        GraphicsState.nonPow2Conditional = saved_.nonPow2Conditional;
        GraphicsState.squareTexturesOnly = saved_.squareTexturesOnly;
        GraphicsState.palette4Textures = saved_.palette4Textures;
    }
    PretendGraphDevice(const PretendGraphDevice &) = delete;
    PretendGraphDevice &operator=(const PretendGraphDevice &) = delete;

private:
    static int HasDevice() { return GraphDevice().device; }
    static int CreateTextures(Quarn::ORIGIMAGE *, int)
    {
        ++GraphDevice().created;
        GraphDevice().noHardwareAtCreate = Quarn::GraphicsState.noHardware;
        return GraphDevice().makeTextures ? 0 : -1;
    }
    static int ReleaseTextures(Quarn::ORIGIMAGE *)
    {
        ++GraphDevice().released;
        return 0;
    }
    static int Transfer(const RECT *source, int x, int y, int graph, const Quarn::BASEIMAGE *image,
                        const Quarn::BASEIMAGE *, int, int, int wholeImage, int)
    {
        GraphDevice().transfers.push_back({*source, x, y, graph, image->pixels, image->width, image->height, wholeImage});
        return 0;
    }
    static int LockPixels(Quarn::GRAPHDATA *, const Quarn::COLORFORMAT **, int)
    {
        ++GraphDevice().locks;
        return GraphDevice().lockAnswer;
    }
    static int UnlockPixels(Quarn::GRAPHDATA *)
    {
        ++GraphDevice().unlocks;
        return GraphDevice().unlockAnswer;
    }
    static GraphDraw Noted(const char *op, const Quarn::GRAPHDATA *graph, const Quarn::GRAPHDATA *blend, int transFlag)
    {
        GraphDraw d;
        d.op = op;
        d.graph = graph;
        if (graph != nullptr) d.source = RECT{graph->x, graph->y, graph->x + graph->width, graph->y + graph->height};
        d.transFlag = transFlag;
        d.bright = GraphDevice().bright;
        d.area = Quarn::GraphicsState.drawArea;
        d.blendGraph = blend != nullptr;
        return d;
    }
    static int AtPoint(int, int, float x, float y, Quarn::GRAPHDATA *graph, Quarn::GRAPHDATA *blend, int trans, int)
    {
        GraphDraw d = Noted("point", graph, blend, trans);
        d.at[0] = x;
        d.at[1] = y;
        GraphDevice().draws.push_back(d);
        return 0;
    }
    static int Stretched(int, int, int, int, float x1, float y1, float x2, float y2, Quarn::GRAPHDATA *graph,
                         Quarn::GRAPHDATA *blend, int trans, int)
    {
        GraphDraw d = Noted("stretched", graph, blend, trans);
        const float at[4] = {x1, y1, x2, y2};
        std::copy(at, at + 4, d.at);
        GraphDevice().draws.push_back(d);
        return 0;
    }
    template <class T>
    static int Quad(const char *op, T x1, T y1, T x2, T y2, T x3, T y3, T x4, T y4, Quarn::GRAPHDATA *graph,
                    Quarn::GRAPHDATA *blend, int trans)
    {
        GraphDraw d = Noted(op, graph, blend, trans);
        const T at[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
        for (int i = 0; i < 8; ++i) d.at[i] = static_cast<float>(at[i]);
        GraphDevice().draws.push_back(d);
        return 0;
    }
    static int QuadI(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, Quarn::GRAPHDATA *graph,
                     Quarn::GRAPHDATA *blend, int trans, int)
    {
        return Quad("quad", x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, trans);
    }
    static int QuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     Quarn::GRAPHDATA *graph, Quarn::GRAPHDATA *blend, int trans, int)
    {
        return Quad("quadF", x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, trans);
    }
    static int QuadList(const Quarn::TEXPRIMLIST *list, Quarn::GRAPHDATA *graph, Quarn::GRAPHDATA *blend)
    {
        GraphDraw d = Noted("list", graph, blend, list->transFlag);
        d.corners.assign(list->corners, list->corners + 4 * list->count);
        GraphDevice().draws.push_back(d);
        return 0;
    }
    static int RefreshColor(uint32_t color)
    {
        GraphDevice().bright = color & 0xFFFFFF;
        return 0;
    }
    static int ApplyBright(int red, int green, int blue)
    {
        GraphDevice().bright = static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
                               static_cast<uint32_t>(blue);
        return 0;
    }
    static int ApplyBlend(int mode, int param)
    {
        GraphDraw d = Noted("blend", nullptr, nullptr, 0);
        d.at[0] = static_cast<float>(mode);
        d.at[1] = static_cast<float>(param);
        GraphDevice().draws.push_back(d);
        return 0;
    }
    static const Quarn::GraphicsBackEndRecord &BackEnd()
    {
        static const Quarn::GraphicsBackEndRecord record = [] {
            Quarn::GraphicsBackEndRecord r = {};
            r.HasDevice = HasDevice;
            r.CreateGraphTextures = CreateTextures;
            r.ReleaseGraphTextures = ReleaseTextures;
            r.BltImageToGraph = Transfer;
            r.LockGraphPixels = LockPixels;
            r.UnlockGraphPixels = UnlockPixels;
            r.DrawGraphAtPoint = AtPoint;
            r.DrawGraphStretched = Stretched;
            r.DrawGraphQuad = QuadI;
            r.DrawGraphQuadF = QuadF;
            r.DrawGraphQuadList = QuadList;
            r.RefreshDrawColor = RefreshColor;
            r.ApplyDrawBright = ApplyBright;
            r.ApplyBlendMode = ApplyBlend;
            return r;
        }();
        return record;
    }

    Quarn::GraphicsStateRecord saved_;
    int savedKind_ = 0;
    const Quarn::GraphicsBackEndRecord *previous_ = nullptr;
    bool registered_ = false;
};

} // namespace QnTest
