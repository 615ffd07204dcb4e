// The software renderer's twins of the 2D hardware dispatchers: each G_Sw_
// bridge bears its G_Hw_ dispatcher's operation name and adds what the memory
// images need and the draw calls do not pass (the software draw target, the
// graph's memory image, the blend-graph image), shaping the arguments the
// memory-image functions' way. The draw calls have run their handle checks,
// subtraction emulation and mask bracket before; the bridges test nothing.
#pragma once

#include <cstdint>

namespace Quarn {

struct GRAPHDATA;

// The graph unscaled with its top-left corner at (x, y). Always 0.
int G_Sw_DrawGraphAtPoint(int x, int y, GRAPHDATA *graph, int transFlag);
// The graph stretched onto (x1, y1)-(x2, y2), right and bottom exclusive; a
// corner pair given reversed mirrors that axis. Always 0.
int G_Sw_DrawGraphStretched(int x1, int y1, int x2, int y2, GRAPHDATA *graph, int transFlag);
// The graph mapped onto a quadrangle whose corners come top-left, top-right,
// bottom-left, bottom-right, as the two triangles 1-2-3 and 2-3-4; a null
// graph fills them with colour 0; a corner beyond +-8191 pixels draws
// nothing. Always 0.
int G_Sw_DrawGraphQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPHDATA *graph,
                       int transFlag);
// The same with each corner truncated toward zero (held inside the int range).
int G_Sw_DrawGraphQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                        GRAPHDATA *graph, int transFlag);
// The graph rotated by angle about its centre, placed at the truncated centre
// (cx, cy), scaled by scale along both axes; turn mirrors it. An angle of
// exactly 0 at scale 1 is the unscaled or mirrored blit at the graph's
// top-left corner about the centre. Always 0.
int G_Sw_DrawGraphRotated(float cx, float cy, double scale, double angle, GRAPHDATA *graph, int transFlag,
                          int turnFlag);
int G_Sw_DrawGraphRotatedF(float cx, float cy, float scale, float angle, GRAPHDATA *graph, int transFlag,
                           int turnFlag);
// The rectangle tiled with the graph (angle exactly 0: scaled blits, else
// quadrangles). Always 0.
int G_Sw_DrawGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                        GRAPHDATA *graph, int transFlag);
// The chip map cell by cell, each chip as G_Sw_DrawGraphAtPoint draws a
// graph, the draw target read once per map; -1 for a bad chip (mapWidth is
// not read).
int G_Sw_DrawChipMap(int x, int y, int columns, int rows, const int32_t *map, int mapStride, int mapWidth,
                     const int32_t *chipTable, int transFlag);

} // namespace Quarn
