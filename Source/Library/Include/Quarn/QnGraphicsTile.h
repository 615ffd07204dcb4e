// Public header of pictures built from many draws of graphs: a rectangle
// tiled with one graph (shifted, scaled and turned as one pattern), a grid of
// chips from an index map (a side-scroller's tile map in one call), and the
// pie sector of a graph a clock hand sweeps (gauges).
#pragma once

#include <cstdint>

namespace Quarn {

// Fills (x1, y1)-(x2, y2) with copies of the graph, the pattern moved by
// (originX, originY) and scaled and turned about the rectangle's centre.
// -1 for a bad graph; 0 otherwise (nothing is drawn for tiles smaller than a
// pixel or a non-finite scale or angle).
int PutGraphTiled(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle, int graph,
                  int transFlag);
// Cells of columns x rows from the map (row after row, mapStride values
// apart), each the chip table's graph of the cell's value or nothing for -1,
// the first at (x, y); the cell size is that of table[0]. -1 for a bad chip
// (the cells before it stay drawn).
int PutChipMap(int x, int y, int columns, int rows, const int32_t *map, int mapWidth, int mapStride,
               const int32_t *chipTable, int transFlag);
// The window of columns x rows cells from (firstColumn, firstRow) of a map of
// mapWidth x mapHeight cells stored stride values a row, cut to the map, at
// (screenX, screenY).
int PutChipMapWindow(int mapWidth, int mapHeight, const int32_t *map, int stride, const int32_t *chipTable,
                     int transFlag, int firstColumn, int firstRow, int columns, int rows, int screenX, int screenY);
// The sector from start to end percent (clockwise from straight up) of the
// graph centred on (x, y); more than 100 percent between them draws the
// whole circle. Only a hardware back end draws it.
int PutCircleGauge(int x, int y, double endPercent, int graph, double startPercent);

} // namespace Quarn
