// What the graphics front end uses of the mask screen: its state, its set-up
// and end, the mask buffer that follows the draw target, the switch of mask
// drawing and the bracket every 2D draw runs while a mask is active.
#pragma once

#include "Quarn/QnMemImg.h"

#include <cstdint>

namespace Quarn {

struct MaskScreenStateRecord {
    int32_t maskActive;          // a mask screen exists and its use is on
    int32_t useMask;
    int32_t maskScreenCreated;
    int32_t deferredPending;     // never raised: the mask is applied at once
    MEMIMG maskImage;
};
extern MaskScreenStateRecord MaskScreenState;

int InitMaskModule();
int TermMaskModule();
int CreateMaskScreenBuffer(int flag, int width, int height);
int IsMaskDrawEnabled();
int EnableMaskDraw(int flag);
void SaveMaskAreaBeforeDraw(int x1, int y1, int x2, int y2);
void ApplyMaskAfterDraw(int x1, int y1, int x2, int y2);

} // namespace Quarn
