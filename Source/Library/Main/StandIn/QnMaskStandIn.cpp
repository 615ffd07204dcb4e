// Neutral mask screen until masks exist: no mask screen is ever made, so the
// mask is never active and mask drawing stays off. The draw bracket's two
// steps draw nothing; they note their rectangles (StandIn/QnMaskStandIn.h)
// for tests that raise maskActive themselves.

#include "QnMask.h"
#include "QnMaskStandIn.h"

namespace Quarn {

MaskScreenStateRecord MaskScreenState = {};
MaskStandInRecord MaskStandIn = {};

namespace {

void Note(int after, int x1, int y1, int x2, int y2)
{
    MaskStandInRecord &r = MaskStandIn;
    if (r.callCount < MASK_STANDIN_CALLS) r.calls[r.callCount] = {after, RECT{x1, y1, x2, y2}};
    r.callCount += 1;
}

} // namespace

int InitMaskModule() { return 0; }
int TermMaskModule() { return 0; }
int CreateMaskScreenBuffer(int, int, int) { return 0; }
int IsMaskDrawEnabled() { return 0; }
int EnableMaskDraw(int) { return 0; }
void SaveMaskAreaBeforeDraw(int x1, int y1, int x2, int y2) { Note(0, x1, y1, x2, y2); }
void ApplyMaskAfterDraw(int x1, int y1, int x2, int y2) { Note(1, x1, y1, x2, y2); }

} // namespace Quarn
