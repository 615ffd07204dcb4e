// Neutral mask screen until masks exist: no mask screen is ever made, so the
// mask is never active and mask drawing stays off; the draw bracket keeps
// nothing but the rectangles it was given (MaskStandIn).

#include "QnMask.h"
#include "QnMaskStandIn.h"

namespace Quarn {

MaskScreenStateRecord MaskScreenState = {};
MaskStandInRecord MaskStandIn = {};

int InitMaskModule() { return 0; }
int TermMaskModule() { return 0; }
int CreateMaskScreenBuffer(int, int, int) { return 0; }
int IsMaskDrawEnabled() { return 0; }
int EnableMaskDraw(int) { return 0; }

void SaveMaskAreaBeforeDraw(int x1, int y1, int x2, int y2)
{
    ++MaskStandIn.saves;
    MaskStandIn.saved = {x1, y1, x2, y2};
}

void ApplyMaskAfterDraw(int x1, int y1, int x2, int y2)
{
    ++MaskStandIn.applies;
    MaskStandIn.applied = {x1, y1, x2, y2};
}

} // namespace Quarn
