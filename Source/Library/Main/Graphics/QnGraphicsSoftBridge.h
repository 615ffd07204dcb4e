// The software renderer's twins of the 2D hardware dispatchers: each G_Sw_
// bridge bears its G_Hw_ dispatcher's operation name and adds what the memory
// images need and the draw calls do not pass (the software draw target, the
// graph's memory image, the blend-graph image), shaping the arguments the
// memory-image functions' way. The draw calls have run their handle checks,
// subtraction emulation and mask bracket before; the bridges test nothing.
#pragma once

namespace Quarn {

struct GRAPHDATA;

// The graph unscaled with its top-left corner at (x, y). Always 0.
int G_Sw_DrawGraphAtPoint(int x, int y, GRAPHDATA *graph, int transFlag);
// The graph stretched onto (x1, y1)-(x2, y2), right and bottom exclusive; a
// corner pair given reversed mirrors that axis. Always 0.
int G_Sw_DrawGraphStretched(int x1, int y1, int x2, int y2, GRAPHDATA *graph, int transFlag);

} // namespace Quarn
