// Public header of drawing in the 3D scene: graphs as billboards facing the
// camera, graphs projected into the scene as screen-space quads, and the
// width in pixels a billboard will cover. Positions are in model space;
// angles are radians. Only a hardware back end draws; on the software
// renderer every draw returns 0 (-1 for a bad graph), and the shader form -1.
#pragma once

#include "Quarn/QnMath.h"

namespace Quarn {

// ---- Billboards, built by the back end in world space ----
// centreX and centreY: fractions of the graph's width and height (0.5 the
// middle), y measured upward from the bottom edge; size: the drawn width in
// world units; turnFlag mirrors left and right.
int DrawBillboardGraph(VEC3F position, float centreX, float centreY, float size, float angle, int graph,
                       int transFlag, int turnFlag);
// Where the graph's top-left, top-right, bottom-right and bottom-left corners
// go in the billboard plane, relative to the position (y upward).
int DrawBillboardGraphQuad(VEC3F position, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, int graph, int transFlag);
// Drawn with the program's shaders, the graph bound as user texture 0; -1
// without a device.
int DrawBillboardGraphShader(float x, float y, float z, float centreX, float centreY, float size, float angle,
                             int graph, int transFlag, int turnFlag);

// ---- Graphs projected into the scene, one world unit per graph pixel ----
int DrawGraphAt3D(VEC3F position, int graph, int transFlag);
int DrawGraphAt3DScaled(VEC3F position, double scaleX, double scaleY, int graph, int transFlag);
// centreX, centreY in graph pixels from the left and from the bottom edge.
int DrawGraphAt3DRotated(double x, double y, double z, double centreX, double centreY, double scaleX,
                         double scaleY, double angle, int graph, int transFlag, int turnFlag);
// Centred on the position, size times the graph's size, turned by angle.
int DrawGraphAt3DRotatedCentred(float x, float y, float z, double size, double angle, int graph, int transFlag,
                                int turnFlag);

// Screen pixels across a billboard of the world width at the position.
double QueryBillboardPixelWidthD(VEC3D position, double width);
float QueryBillboardPixelWidth(VEC3F position, float width);

} // namespace Quarn
