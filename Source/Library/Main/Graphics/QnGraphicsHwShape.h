// What both hardware back ends' untextured 2D shapes compute alike: the
// circle and ellipse walks that turn a shape into points or one span per
// row, the thick rings' rows from their span records, the colour of a list
// entry and the colour of a single shape. Each back end only says where a
// point or a span's ends go inside a pixel (its rasteriser's rule) and how a
// chunk of vertices reaches its device; the Direct3D 9 and Direct3D 11
// shapes call these, so both light the same pixels from the same walk.
#pragma once

#include "Quarn/QnGraphicsPolygon.h"

#include <cstdint>

namespace Quarn {

struct COLORFORMAT;

// Most vertices an immediate circle, ellipse or ring sends in one draw; the
// vertices gather in draw scratch buffer 0.
constexpr int HW_SHAPE_CHUNK_VERTICES = 2000;

// A back end's side of the immediate shapes.
struct HwRoundDevice {
    // Where a point's vertex goes: (X + pointX, Y + pointY).
    float pointX, pointY;
    // A filled shape's span of row Y from XL to XR: a line from
    // (XL + fillFrom, Y + fillY) to (XR + 1 + fillPast, Y + fillY).
    float fillFrom, fillPast, fillY;
    // The same for the thick rings' spans.
    float ringFrom, ringPast, ringY;
    // Draws count vertices as a point list, or as a line list when lines.
    void (*draw)(bool lines, const VTX2D_COLOR *vertices, int count);
};

// The circle and ellipse with the adjust flags (the right half one pixel
// left, the lower half one pixel up): outlines as points, filled forms as
// one span per row, each clipped to the draw area and drawn in chunks.
// The back end has emptied its batch and opened its draw; colour is the
// vertices' packed colour. 0, or -1 when a scratch buffer cannot be had
// (the filled forms' row table logs "メモリの確保に失敗しました in
// G_D3D_DrawCircle"). Radii are taken in 64 bits and the walks stop once no
// point still to come can fall inside the draw area. An ellipse takes its
// radii as absolute values and draws nothing for a radius of 0.
int DrawHwCircle(const HwRoundDevice &device, int cx, int cy, int radius, uint32_t colour, int fill, int evenWidth,
                 int evenHeight);
int DrawHwEllipse(const HwRoundDevice &device, int cx, int cy, int radiusX, int radiusY, uint32_t colour, int fill,
                  int evenWidth, int evenHeight);

// Thick rings from the front end's span records: one or two spans per row
// of the draw area, no row table. 0; -1 for a thickness below 2, a scratch
// buffer that cannot be had or an ellipse the span builder refuses.
int DrawHwCircleRing(const HwRoundDevice &device, int cx, int cy, int radius, uint32_t colour, int thickness);
int DrawHwEllipseRing(const HwRoundDevice &device, int cx, int cy, int radiusX, int radiusY, uint32_t colour,
                      int thickness);

// A list entry's colour channels: each of red, green and blue taken from
// the screen colour code with the format's mask and shift and widened to
// 8 bits as (v 256 - 1) / (2^bits - 1), 0 staying 0. Without a format the
// code is read as 0xRRGGBB.
struct HwListChannels {
    uint32_t red, green, blue;
};
HwListChannels WidenListColour(const COLORFORMAT *format, uint32_t code);

// A single shape's vertex colour: each channel of the screen colour code
// times the packed draw colour's channel / 255 (rounded down), the draw
// colour's alpha on top; packed with red in the lowest byte (redLowest) or
// in the third.
uint32_t ModulateShapeColour(uint32_t drawColour, uint32_t code, bool redLowest);

} // namespace Quarn
