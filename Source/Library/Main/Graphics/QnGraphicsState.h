// The graphics front end's state record, GraphicsState: every drawing call,
// both hardware back ends and the software renderer's bridges read and write
// it. One statically allocated record, zero at process start; its groups are
// listed below in the order they lie in memory. The draw-state reset zeroes
// everything from the Z switches to the end of the 3D groups in one go, so a
// field of the run state belongs between zEnable2D and drawSettingsChanged
// and a setting that survives start-up before them.
#pragma once

#include "Graphics/QnGraphics3D.h"
#include "Math/QnMath.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnMemImg.h"

#include <cstdint>
#include <windows.h>

namespace Quarn {

constexpr int RENDER_TARGET_SLOTS = 8;
constexpr int TEXTURE_STAGES = 16;
constexpr int SHADOW_MAP_SLOTS = 3;
constexpr int MONITOR_NAME_UNITS = 128;

// One monitor of the monitor table: where it lies on the desktop, its current
// resolution and every display mode of its device with 16 or more colour bits.
struct MONITORDATA {
    RECT rect;                         // desktop coordinates
    int32_t width;                     // HORZRES, VERTRES
    int32_t height;
    int32_t desktopWidth;              // DESKTOPHORZRES, DESKTOPVERTRES (width, height when not above 0)
    int32_t desktopHeight;
    int32_t colorBits;
    int32_t refreshRate;
    wchar_t deviceName[MONITOR_NAME_UNITS];
    int32_t displayModeCount;
    DISPLAYMODEDATA *displayModes;     // in the order the system lists them
};

// Fog of 3D drawing.
struct FogStateRecord {
    int32_t fogEnabled;
    int32_t fogMode;      // 0 none, 1 exponential, 2 squared exponential, 3 linear
    uint32_t fogColor;    // 0xAARRGGBB
    float fogStart;
    float fogEnd;
    float fogDensity;
};

struct GraphicsStateRecord {
    // ---- life ----
    int32_t started;                   // from a successful device choice until ShutdownGraphics
    int (*graphRestoreHandler)();      // run after a device loss; ReloadAllGraphs unless the program set one
    int32_t hardware;                  // 1 while a hardware back end draws (set by the back end)
    int32_t noHardware;                // setting: never try a hardware back end
    int32_t modeChangeByReset;         // setting: a mode change resets the device and keeps every handle

    // ---- back-buffer multisampling ----
    int32_t backBufferSamples;
    int32_t backBufferQuality;

    // ---- device capabilities: written by the back end when it makes its device ----
    int32_t canSubtractBlend;          // 0 makes the front end emulate blend mode 3
    int32_t squareTexturesOnly;
    int32_t pow2TexturesOnly;
    int32_t nonPow2Conditional;
    int32_t renderTargetSlotCount;     // at most RENDER_TARGET_SLOTS
    int32_t palette4Textures;          // neither back end sets it
    int32_t maxTextureSize;
    int32_t maxTextureWidth;
    int32_t maxTextureHeight;
    int32_t maxPrimitiveCount;
    int32_t maxVertexIndex;
    int32_t shaderPipeline;            // the programmable-shader path is in use
    int32_t pixelCenterOffset;         // 0 on Direct3D 9, 1 on Direct3D 11; the smooth shapes' offsets
    int32_t movieTextures;             // set by the Direct3D 9 back end
    int32_t vertexColorBgra;           // packed vertex colours are B8G8R8A8 (else R8G8B8A8)
    // 0 by default; a back end whose screen y runs upwards sets 1, which flips
    // the float viewport matrix's y scale to +height / 2.
    int32_t ViewportYSignFlag;

    // ---- screen memory images (software renderer) ----
    MEMIMG screenImage;                // the software screen, graph-mode size
    MEMIMG auxScreenImage;             // scaled sub-rectangle when only part of the screen is presented
    MEMIMG fontWorkImage;              // the font renderer's working images
    MEMIMG fontWorkAlphaImage;
    MEMIMG *softDrawImage;             // what software drawing writes into
    MEMIMG *softBlendGraphImage;       // the current blend graph's image, or null

    // ---- screen mode ----
    int32_t graphWidth;                // the size the program draws on; 0 until set
    int32_t graphHeight;
    int32_t mainWidth;                 // the same, 640 x 480 while unset
    int32_t mainHeight;
    int32_t colorBits;                 // 8, 16 or 32; 0 until set (read as 16)
    int32_t refreshRate;               // 0 any
    int32_t emulate320x240;
    int32_t requestedScalingMode;
    int32_t scalingMode;
    int32_t scalingFilter;
    int32_t scalingFilterSpare;        // stored beside the filter and read nowhere
    RECT outputRect;
    POINT outputOrigin;

    // ---- presentation ----
    int32_t noVSync;
    int32_t presentSourceRectOn;
    RECT presentSourceRect;
    int32_t clearColorSet;
    int32_t clearColor[3];             // red, green, blue of the background colour
    int32_t presenting;
    int32_t drawingScreenLog;          // 1 while the flip draws the on-screen log over the picture
    int32_t changingMode;              // 1 for the whole of a screen-mode change

    // ---- monitors and display modes ----
    // The table and the mode arrays come from the process heap; built on
    // first need, freed at the end of graphics.
    MONITORDATA *monitors;
    int32_t monitorCount;
    int32_t monitorIndex;              // the full-screen monitor while useMonitorIndex is set, else 0
    int32_t useMonitorIndex;
    DISPLAYMODEDATA displayMode;       // the chosen full-screen display mode

    // ---- lock ----
    int32_t targetLocked;

    // ---- graph creation settings ----
    int32_t createColorBits;           // 0: the screen's depth
    int32_t createAlpha;               // SetNewGraphAlpha
    int32_t createAlphaTest;           // SetNewGraphTransparency
    int32_t createBlendGraph;
    int32_t createUnmanagedTexture;
    int32_t createTextureOption;
    int32_t noRestoreData;
    int32_t createChannelBits;
    int32_t createCubeMap;
    int32_t createRenderTarget;
    int32_t createRenderTargetAlpha;
    int32_t createRenderTargetFloat;
    int32_t createRenderTargetNoDepth;   // stored as the negation of the setter's flag
    int32_t createRenderTargetMipCount;
    int32_t createRenderTargetChannelCount;
    int32_t createRenderTargetDepthBits;
    int32_t createMultisampleCount;      // at most 16
    int32_t createMultisampleQuality;
    int32_t createMaxTextureSize;        // 0 or a power of two
    int32_t createSpare;
    int32_t createNoAlphaFile;
    int32_t createNoPalette;
    int32_t createKeep;                  // new graphs survive ReleaseAllGraphs
    uint32_t transparentColor;           // 0x00RRGGBB of new graphs
    int32_t noTransparentTransfer;
    int32_t keyToAlpha;
    int32_t topLeftKey;

    // ---- work buffers ----
    uint32_t workBufferSize;
    void *workBuffer;
    void *tempBuffers[3];              // the draw scratch buffers, grown by ReserveDrawScratchBuffer
    uint32_t tempBufferSizes[3];
    int32_t scratchGrowthFailuresForTest;   // growths still to refuse, for tests of the failure path

    // ================= run state: zeroed by the draw-state reset from here =================

    // ---- Z and 3D switches ----
    int32_t zEnable2D;
    int32_t zWrite2D;
    int32_t zCompare2D;                // 1 never .. 8 always; 4 less or equal
    int32_t zBias2D;
    int32_t zEnable3D;
    int32_t zWrite3D;
    int32_t zCompare3D;
    int32_t zBias3D;
    int32_t textureAddressU[TEXTURE_STAGES];   // 3 clamp after the reset
    int32_t textureAddressV[TEXTURE_STAGES];
    int32_t textureAddressW[TEXTURE_STAGES];
    FogStateRecord fog;
    int32_t cullMode;
    int32_t fillMode;                  // 1 point, 2 wireframe, 3 solid
    int32_t noSpecular;
    int32_t maxAnisotropy;
    int32_t userVertexShader;
    int32_t userPixelShader;
    int32_t userTextures[TEXTURE_STAGES];
    int32_t shadowMapSlots[SHADOW_MAP_SLOTS];
    int32_t shadowMapSlotCount;
    int32_t doublePrecision3D;         // kept by the reset
    float depth2D;                     // depth value of 2D drawing

    // ---- draw state ----
    int32_t drawAreaEmpty;             // every 2D draw returns 0 at once while it is 1
    int32_t paramAsAlpha;
    int32_t textureFilterMode;         // 0 point, 1 bilinear, 2 anisotropic
    int32_t blendMode;                 // BlendModeId
    int32_t blendParam;                // 0..255
    int32_t blendGraph;                // graph handle, -1 none
    int32_t blendBorderPos;
    int32_t blendBorderRange;
    int32_t blendGraphX;
    int32_t blendGraphY;
    int32_t blendGraphPosMode;
    int32_t alphaTestMode;             // -1 the back end's own test
    int32_t alphaTestParam;
    uint32_t brightColor;              // 0x00RRGGBB
    int32_t ignoreGraphColor;
    int32_t textDrawing;               // 1 while the text core lays out or draws
    RECT requestedDrawArea;            // as last requested; kept by the reset
    RECT drawArea;                     // normalised and clamped into the target
    float drawAreaF[4];

    // ---- shadow-map drawing ----
    int32_t shadowMapSetUp;            // a shadow-map draw is being set up
    int32_t shadowMapDrawing;
    int32_t shadowMapTarget;

    // ---- draw targets ----
    int32_t renderTargets[RENDER_TARGET_SLOTS];        // slot 0 is the draw target
    int32_t renderTargetSurface[RENDER_TARGET_SLOTS];  // cube-map face
    int32_t renderTargetMip[RENDER_TARGET_SLOTS];
    int32_t depthGraph;                // 0 or -1: the screen's own depth buffer
    int32_t targetWidth;
    int32_t targetHeight;
    int32_t targetKeepsAlpha;          // the hardware target keeps the drawn alpha (its back end says)

    // ---- transforms, camera, lights and material ----
    int32_t defaultLight;              // handle of the default directional light, -1 none
    TransformsRecord transforms;
    CameraStateRecord cameraState;     // the camera's projection group
    CameraPoseRecord cameraPose;
    float scale3D;                     // viewport scale of the camera, 1.0 after the reset

    // ================= run state ends here =================

    // Kept over the reset: the setting, and the light records that only
    // DeleteLight and graphics end may free.
    int32_t keepSettingsOnTargetChange;   // 1: a draw-target change keeps draw area and camera
    LightTableRecord lightTable;

    // Raised by the setters that change what a back end programs before its
    // next draw; the back end clears it.
    int32_t drawSettingsChanged;
};
extern GraphicsStateRecord GraphicsState;

// What BeginZBufferDraw changes and EndZBufferDraw puts back. One record, so
// the bracket does not nest.
struct ZBufferDrawSaveRecord {
    float depth2D;
    int32_t blendMode;
    int32_t blendParam;
    int32_t alphaTestMode;
    int32_t alphaTestParam;
    int32_t zCompare2D;
    int32_t zWrite2D;
    int32_t zCompare3D;
    int32_t zWrite3D;
};
extern ZBufferDrawSaveRecord ZBufferDrawSave;

} // namespace Quarn
