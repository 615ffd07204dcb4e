// The Windows half of the graphics front end: its globals
// (GraphicsPlatformState: which back end runs, the device-choice settings,
// the extra output window) and what the front end's shared half calls in it.
// The dispatchers themselves are declared in QnGraphicsHw.h.
#pragma once

#include "Graphics/QnGraphicsHw.h"

#include "Quarn/QnImage.h"

#include <cstdint>
#include <windows.h>

struct _DDPIXELFORMAT;

namespace Quarn {

struct GraphicsPlatformStateRecord {
    // 1 after the software renderer changed the display mode for full screen.
    int32_t displayModeChanged;
    // 0 default, 1 keep desktop composition, 2 turn it off while the device exists.
    int32_t desktopCompositionOption;
    int32_t backEnd;                   // GRAPHICS_BACKEND_NONE, _D3D9 or _D3D11
    int32_t noDirect3D11;              // setting: start-up never tries Direct3D 11
    int32_t multiThreadedDevice;       // setting: a device usable from several threads
    int32_t adapterIndex;              // setting: the adapter chosen by its identifier ...
    int32_t adapterChosen;             // ... once one was chosen, else the default adapter
    HWND outputWindow;                 // extra window the picture is presented to
    double outputScaleX;
    double outputScaleY;
    int32_t blackFrameCount;           // frames that still paint the full-screen border black
    int32_t gdiDrawing;                // the program draws with GDI onto the window

    // Records tests put in place of the built-in back ends, by backEnd
    // (entry 0 stays null).
    const GraphicsBackEndRecord *backEnds[3];
};
extern GraphicsPlatformStateRecord GraphicsPlatformState;

// The built-in back ends' records, each filled in its own folder.
extern const GraphicsBackEndRecord Direct3D9BackEndRecord;
extern const GraphicsBackEndRecord Direct3D11BackEndRecord;
// The device choice's record of a back-end kind, null for a kind it has no
// row for (the table beside G_Hw_InitializeHardware, which start-up walks).
const GraphicsBackEndRecord *BuiltInGraphicsBackEnd(int backEnd);

// The back end that backEnd names, or null (no back end, or none registered).
const GraphicsBackEndRecord *ActiveGraphicsBackEnd();

// Shows the back screen in the layered window (paced unless vertical sync is
// off): read through LockTargetScreenPixels, handed to
// UpdateLayeredWindowFromImage; 0, or -1 when it cannot be read. The flips
// of the software renderer and of Direct3D 9 call it.
int PresentScreenToLayeredWindow();
// The windowed flip's destination in the output window, for both hardware
// renderers: an extra output window's scaled size, the main window's
// magnified screen at the top-left, centred in a maximised window that fits
// its picture (PresentFitsMaximisedWindow), or above the tool bar.
RECT WindowedPresentDestination();
bool PresentFitsMaximisedWindow();
// Arms the 32 ms front-screen timer on the main window with the renderer's
// procedure; nothing before the window exists.
void ArmFrontScreenTimer(TIMERPROC procedure);

// Full-screen display mode of the software renderer; 0 or -1.
int ApplyFullScreenDisplayMode();

// The colour bits, bytes per pixel, masks (the spare bits those of the depth
// in no channel) with their widths and shifts of a DirectDraw surface format;
// the format's other fields are left as they are. 0.
int ColorFormatFromPixelFormat(const _DDPIXELFORMAT *pixelFormat, COLORFORMAT *format);

} // namespace Quarn
