// A pretend hardware device for graph tests: a back end that answers whether
// a device exists, makes texture pieces (or refuses to), and notes every image
// transfer, texture release and pixel lock, so that graphs take the hardware road without
// Direct3D. Its limits (maximum texture size, powers of two, square textures,
// palette textures) are GraphicsState's device fields, set by the test. The
// "Graph" handle type is registered for the scope when graphics has not done
// it.

#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Windows/Graphics/QnGraphicsWin.h"

#include <vector>

namespace QnTest {

struct GraphTransfer {
    RECT source;
    int x, y, graph;
    const void *pixels;   // the transferred image's pixels
    int width, height;    // the transferred image's size
    int wholeImage;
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
