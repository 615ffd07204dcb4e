// Temporary painting, window region, inactive picture and layered-window
// update until they exist: there is no region or picture, a layered window is
// never updated, and painting only records that it happened and, before the
// library is up, fills the damaged part black.

#include "QnLibraryFlags.h"
#include "QnWindow.h"

namespace Quarn {

int PaintWindow(HDC dc, const RECT *updateRect, int force)
{
    if (WindowState.paintDisabled) return 0;
    if (!LibraryFlags.initialised || force) FillRect(dc, updateRect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return 0;
}

int DrawInactivePicture() { return -1; }
int HasInactivePicture() { return 0; }
int DiscardInactivePicture() { return 0; }
int RemoveWindowRegion() { return 0; }
int UpdateLayeredWindowFromImage(const BASEIMAGE *, const RECT *, const void *, int, int) { return 0; }

} // namespace Quarn
