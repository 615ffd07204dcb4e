// The device choice and its settings: which back end graphics start-up tries
// (Direct3D 11, then Direct3D 9, else the software renderer timed by the
// DirectDraw 7 object), the settings programs give before library start-up,
// the device-loss callbacks and the questions "hardware or software?", and
// the colour format of a DirectDraw surface format. Graphics start-up calls
// G_Hw_InitializeHardware; programs call the rest.

#include "Base/QnASyncLoad.h"
#include "Image/QnBaseImage.h"
#include "Windows/Graphics/QnDDraw7.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "System/QnWindow.h"
#include "Quarn/QnGraphics.h"
#include "Windows/Graphics/QnGraphicsWin.h"

#include <ddraw.h>
#include <initializer_list>

namespace Quarn {

namespace {

// The software renderer's screen: the timing object first, then the
// full-screen display mode, then the refresh interval.
int StartSoftwareScreen()
{
    if (G_DDraw7_Create(GetMainHwnd()) < 0) return -1;
    if (WindowState.windowModeFlag == 0 && ApplyFullScreenDisplayMode() < 0) {
        G_DDraw7_Release();
        return -1;
    }
    G_DDraw7_MeasureRefresh();
    return 0;
}

// The built-in back ends in the order start-up tries them: Direct3D 11
// first wherever a device exists, then Direct3D 9; the first whose start
// succeeds draws. A row with a switch is skipped while its switch in
// GraphicsPlatformState is on (SelectGraphicsApi, SetDirect3D11Allowed).
struct BackEndChoice {
    int backEnd;
    const GraphicsBackEndRecord *record;
    int32_t GraphicsPlatformStateRecord::*skip;   // null: never skipped
};
constexpr BackEndChoice BACK_END_CHOICES[] = {
    {GRAPHICS_BACKEND_D3D11, &Direct3D11BackEndRecord, &GraphicsPlatformStateRecord::noDirect3D11},
    {GRAPHICS_BACKEND_D3D9, &Direct3D9BackEndRecord, nullptr},
};

} // namespace

const GraphicsBackEndRecord *BuiltInGraphicsBackEnd(int backEnd)
{
    for (const BackEndChoice &choice : BACK_END_CHOICES)
        if (choice.backEnd == backEnd) return choice.record;
    return nullptr;
}

int G_Hw_InitializeHardware()
{
    GraphicsPlatformStateRecord &platform = GraphicsPlatformState;
    // No back end is chosen until one starts: the one of an earlier start
    // would otherwise stay in charge of a software screen.
    platform.backEnd = GRAPHICS_BACKEND_NONE;
    // The back end that succeeds sets hardware itself. A record a test put in
    // place of a row runs instead of it; one without a row adds none.
    if (!GraphicsState.noHardware) {
        for (const BackEndChoice &choice : BACK_END_CHOICES) {
            if (choice.skip != nullptr && platform.*choice.skip != 0) continue;
            const GraphicsBackEndRecord *record = GetGraphicsBackEnd(choice.backEnd);
            if (record == nullptr || record->InitializeHardware == nullptr) continue;
            platform.backEnd = choice.backEnd;
            if (record->InitializeHardware() == 0) return 0;
        }
        platform.backEnd = GRAPHICS_BACKEND_NONE;
    }

    return StartSoftwareScreen();
}

// ---- Settings, before library start-up only ---------------------------------------------------

namespace {

bool LibraryStarted() { return LibraryFlags.initialised != 0; }

// Direct3D 9 with the plain (0) or extended (1) device. The back end stores
// its variant; the two front-end settings are the same either way, so they
// hold also when no Direct3D 9 back end exists and start-up falls to software.
int ChooseDirect3D9(int variant)
{
    GraphicsState.noHardware = 0;
    GraphicsPlatformState.noDirect3D11 = 1;
    return G_Hw_SelectDirect3D9(variant);
}

} // namespace

int SelectGraphicsApi(int kind)
{
    if (LibraryStarted()) return -1;
    switch (kind) {
    case GRAPHICS_API_SOFTWARE:
        GraphicsState.noHardware = 1;
        GraphicsPlatformState.noDirect3D11 = 1;
        return 0;
    case GRAPHICS_API_D3D9:
        return ChooseDirect3D9(0);
    case GRAPHICS_API_D3D9_EXTENDED:
        return ChooseDirect3D9(1);
    case GRAPHICS_API_ANY:
        GraphicsState.noHardware = 0;
        GraphicsPlatformState.noDirect3D11 = 0;
        return 0;
    default:
        return -1;
    }
}

int EnableDirect3DRendering(int flag)
{
    if (LibraryStarted()) return -1;
    GraphicsState.noHardware = flag == 0;
    if (flag == 0) {
        ChooseDirect3D9(0);
        GraphicsState.noHardware = 1;
    }
    return 0;
}

int SetDirect3D11Allowed(int flag)
{
    if (LibraryStarted()) return -1;
    GraphicsPlatformState.noDirect3D11 = flag == 0;
    return 0;
}

int EnableHardwareRenderingAlt(int flag)
{
    if (LibraryStarted()) return -1;
    GraphicsState.noHardware = flag == 0;
    return 0;
}

int SetUseMultiThreadedDevice(int flag)
{
    if (LibraryStarted()) return -1;
    GraphicsPlatformState.multiThreadedDevice = flag;
    return 0;
}

int SetDisableDesktopComposition(int flag)
{
    if (LibraryStarted()) return -1;
    GraphicsPlatformState.desktopCompositionOption = flag != 0 ? 2 : 1;
    return 0;
}

int SetDisableDesktopCompositionAlt(int flag) { return SetDisableDesktopComposition(flag); }

// ---- Callbacks and questions ----------------------------------------------------------------------

int SetDeviceLostCallback(void (*callback)(void *), void *argument)
{
    return G_Hw_StoreLostCallback(callback, argument);
}

int SetDeviceRestoreCallback(void (*callback)(void *), void *argument)
{
    return G_Hw_StoreRestoreCallback(callback, argument);
}

int IsHardwareRendering()
{
    if (!LibraryStarted()) return GraphicsState.noHardware == 0;
    return GraphicsState.hardware;
}

int IsSoftwareRendering() { return GraphicsState.hardware == 0; }


// ---- Screen-mode change and device restore -------------------------------------------------------

int G_Hw_ResetScreen(int sizeFlag, int width, int height, int colorBits, int refreshRate)
{
    // The device must not change under a load still running on a worker.
    WaitForAsyncLoads();
    const GraphicsBackEndRecord *backEnd = ActiveGraphicsBackEnd();
    if (backEnd != nullptr)
        return backEnd->ResetScreen != nullptr ? backEnd->ResetScreen(sizeFlag, width, height, colorBits, refreshRate)
                                               : 0;

    if (!LibraryFlags.notDraw) G_DDraw7_Release();
    if (sizeFlag == 1) {
        StoreScreenSize(width, height);
        GraphicsState.colorBits = colorBits;
        GraphicsState.refreshRate = refreshRate;
    }
    if (LibraryFlags.notDraw) return 0;
    GraphicsState.scalingMode = GraphicsState.requestedScalingMode;
    return StartSoftwareScreen();
}

// ---- Surface formats ----------------------------------------------------------------------------------

int ColorFormatFromPixelFormat(const DDPIXELFORMAT *pixelFormat, COLORFORMAT *format)
{
    const int bits = static_cast<int>(pixelFormat->dwRGBBitCount);
    const uint32_t red = pixelFormat->dwRBitMask, green = pixelFormat->dwGBitMask, blue = pixelFormat->dwBBitMask;
    const uint32_t alpha = pixelFormat->dwRGBAlphaBitMask;
    PlaceColorMasks(*format, bits, red, green, blue, alpha, DepthBits(bits) & ~(red | green | blue | alpha));
    return 0;
}

} // namespace Quarn
