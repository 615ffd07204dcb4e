// The cores of the tiled, chip-map and gauge drawing (QnGraphicsTile.cpp),
// the hardware halves beside the software bridges of QnGraphicsSoftBridge.h.
// The public calls have checked the handles and run the bracket before.
#pragma once

#include <cstdint>

namespace Quarn {

struct GRAPHDATA;

int DrawGraphTiledHardware(int x1, int y1, int x2, int y2, int originX, int originY, double scale, double angle,
                           GRAPHDATA *graph, GRAPHDATA *blendGraph, int transFlag);
// -1 without a device or for a bad chip.
int DrawChipMapHardware(int x, int y, int columns, int rows, const int32_t *map, int mapStride, int mapWidth,
                        const int32_t *chipTable, int transFlag);

// One triangle of a gauge: centre and two rim points relative to (cx, cy),
// with the graph's texture mapping.
struct GaugeMapping {
    float inverseWidth;
    float scaleU, scaleV, offsetU, offsetV;
};
int DrawGaugeTriangle(int graph, int cx, int cy, const float (&points)[3][2], const GaugeMapping &mapping);

} // namespace Quarn
