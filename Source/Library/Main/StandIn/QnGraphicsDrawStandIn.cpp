// Temporary graphics services for the heap block map until the graphics front
// end exists: every call succeeds and draws nothing, and the saved state reads
// back as the defaults (blend mode 0, white, empty draw area).

#include "QnGraphics.h"

namespace Quarn {

int GetBlendModeAndParam(int *mode, int *param)
{
    *mode = 0;
    *param = 255;
    return 0;
}

int SelectBlendMode(int, int) { return 0; }

int GetBrightColorRGB(int *red, int *green, int *blue)
{
    *red = *green = *blue = 255;
    return 0;
}

int SetBrightColor(int, int, int) { return 0; }

int GetDrawClipRect(RECT *rect)
{
    *rect = RECT{0, 0, 0, 0};
    return 0;
}

int SetDrawClipRect(const RECT *) { return 0; }

int DrawRectangle(int, int, int, int, uint32_t, int) { return 0; }

} // namespace Quarn
