// Neutral mask screen until masks exist: no mask screen is ever made, so the
// mask is never active, mask drawing stays off and the draw bracket does
// nothing.

#include "QnMask.h"

namespace Quarn {

MaskScreenStateRecord MaskScreenState = {};

int InitMaskModule() { return 0; }
int TermMaskModule() { return 0; }
int CreateMaskScreenBuffer(int, int, int) { return 0; }
int IsMaskDrawEnabled() { return 0; }
int EnableMaskDraw(int) { return 0; }
void SaveMaskAreaBeforeDraw(int, int, int, int) {}
void ApplyMaskAfterDraw(int, int, int, int) {}

} // namespace Quarn
