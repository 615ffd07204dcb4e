// Public header of the software renderer's shapes: pixels, boxes, lines,
// circles, ellipses and flood fills drawn into 16-bit (colour type 0) and
// 32-bit (colour type 1) memory images. Colours are raw pixel values of the
// destination. Every shape is clipped to the draw area set with
// SetMemImgDrawArea and, except the raw stores of MemImagePlotBatch and
// MemImageFloodFill, drawn in the blend mode of SetMemImgDrawBlendMode
// through the bright colour of SetMemImgDrawBright. Nothing is reported: a
// refused call draws nothing.
#pragma once

#include "Quarn/QnMemImg.h"

#include <cstdint>

namespace Quarn {

// One pixel of a pixel array and one line of a line array: the records the
// front end's PlotPixels and DrawLineSegments take and hand on unchanged to
// the hardware back ends and to these batches.
struct PLOTPOINT {
    int32_t x;
    int32_t y;
    uint32_t color;   // colour code: a raw pixel value here
    int32_t alpha;    // 0-255; the hardware back ends' vertex alpha, not read here
};
static_assert(sizeof(PLOTPOINT) == 16);

struct PLOTSEGMENT {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    uint32_t color;   // colour code: a raw pixel value here
    int32_t alpha;    // 0-255; the hardware back ends' vertex alpha, not read here
};
static_assert(sizeof(PLOTSEGMENT) == 24);

void MemImagePlot(MEMIMG *dest, int x, int y, uint32_t color);
// Stores the records' colours as they are (no blend mode, no bright colour);
// a later record at the same place wins.
void MemImagePlotBatch(MEMIMG *dest, const PLOTPOINT *records, int count);
// rect null: the whole image. The corners may come in any order; the right
// column and the bottom row are not part of the rectangle.
void MemImageFillRect(MEMIMG *dest, const RECT *rect, uint32_t color);
void MemImageFillBox(MEMIMG *dest, int x1, int y1, int x2, int y2, uint32_t color);
// From (x1, y1) to (x2, y2): the start point is drawn, the end point is not.
void MemImageLine(MEMIMG *dest, int x1, int y1, int x2, int y2, uint32_t color);
// The outline of x1 <= x < x2, y1 <= y < y2, each pixel once.
void MemImageLineRect(MEMIMG *dest, int x1, int y1, int x2, int y2, uint32_t color);
void MemImageLineBatch(MEMIMG *dest, const PLOTSEGMENT *records, int count);
// fill nonzero: spans, each row once; zero: the outline as points. The
// even-size flags fx and fy pull the right half in by one column and the
// lower half up by one row, so the shape covers an even number of them.
void MemImageCircle(MEMIMG *dest, int x, int y, int radius, uint32_t color, int fill, int fx, int fy);
void MemImageEllipse(MEMIMG *dest, int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int fx,
                     int fy);
// The 4-connected region around (x, y): with both border halves
// 0xFFFFFFFF the pixels of the start pixel's colour, otherwise everything up
// to pixels of the border colour (the low half).
void MemImageFloodFill(MEMIMG *dest, int x, int y, uint32_t fillColor, uint32_t borderLow, uint32_t borderHigh);

} // namespace Quarn
