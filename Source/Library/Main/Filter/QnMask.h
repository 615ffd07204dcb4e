// The mask screen: one byte per pixel that decides which drawn pixels reach
// the draw target. Owns its state (MaskScreenState), the byte buffer, the
// software work image and the "Mask" handle type. The graphics start-up and
// end open and close the module, the draw-target switch grows the buffer, and
// every 2D draw of the front end and of the font drawing runs the
// before/after bracket while the mask is active. The records of "Mask"
// handles (MASKIMAGE) are filled and drawn by QnMaskHandle.cpp; the public
// operations are declared in Quarn/QnMask.h.
#pragma once

#include "Base/QnHandle.h"
#include "Quarn/QnMask.h"
#include "Quarn/QnMemImg.h"

#include <cstdint>

namespace Quarn {

struct GRAPHDATA;

constexpr int MASK_HANDLE_MAX = 512;

struct MaskScreenStateRecord {
    int32_t initialised;
    int32_t width;
    int32_t height;
    uint8_t *buffer;             // height rows of pitch bytes, or null
    int32_t pitch;               // width raised to a multiple of 4
    int32_t maskGraph;           // hardware path: graph whose channel is the mask; 0 none
    int32_t maskGraphChannel;    // 0 alpha, 1 red, 2 green, 3 blue
    int32_t reverse;             // software path: only 1 reverses the test
    int32_t maskScreenCreated;
    int32_t useMask;
    int32_t maskActive;          // use and created both set: what the draws test
    int32_t depth;               // open before-draw brackets
    int32_t maskImageMade;
    MEMIMG maskImage;            // software work image, width x height, the screen's format
    int32_t deferredPending;     // never raised: the mask is applied at once
};
extern MaskScreenStateRecord MaskScreenState;

int InitMaskModule();
int TermMaskModule();
int CreateMaskScreenBuffer(int flag, int width, int height);
// Right and bottom exclusive; the corners may come in any order.
int SaveMaskAreaBeforeDraw(int x1, int y1, int x2, int y2);
int ApplyMaskAfterDraw(int x1, int y1, int x2, int y2);
int RestoreMaskScreen();
int FreeMaskScreenMemory();

// ---- What both hardware back ends ask of the mask screen ----

// An update of the device copy: the rectangle clipped to the draw area and
// to what both the byte buffer and the device copy (copyWidth x copyHeight)
// hold, since a draw area may be larger than the mask screen; false when
// nothing is left or there is no buffer.
bool ClipMaskUpdateRect(const RECT *rect, int copyWidth, int copyHeight, RECT *clipped);
// What a fill of the device copy covers: the graph mode, no more than the
// device copy (copyWidth x copyHeight) holds; the graph mode may be larger
// than a mask screen made for a smaller target. A copy filled from the
// buffer reads no more than the buffer holds either.
void MaskFillSize(int copyWidth, int copyHeight, int *width, int *height);
// The graph whose channel is the mask on the hardware path, or null; a
// handle that no longer names a loaded graph is dropped from the setting,
// so that the mask screen's own bytes decide again.
GRAPHDATA *ResolveMaskSourceGraph();

// ---- Mask handles (QnMaskHandle.cpp) ----

// The record of a "Mask" handle: height rows of pitch bytes, freed by the
// handle type's delete callback.
struct MASKIMAGE {
    HandleHeader header;
    uint8_t *bytes;
    int32_t pitch;   // width raised to a multiple of 4
    int32_t width;
    int32_t height;
};

} // namespace Quarn
