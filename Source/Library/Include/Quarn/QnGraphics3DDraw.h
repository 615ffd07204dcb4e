// Public header of drawing in the 3D scene: graphs as billboards facing the
// camera, graphs projected into the scene as screen-space quads, the width
// in pixels a billboard will cover, ready-made shapes (sphere, capsule, cone,
// box, segment, point, triangle) and the tangent builder of normal-mapped
// vertices. Positions are in model space; angles are radians. Only a
// hardware back end draws; on the software renderer every draw returns 0
// (-1 for a bad graph), and the shader billboard -1.
#pragma once

#include "Quarn/QnGraphicsPolygon.h"
#include "Quarn/QnMath.h"

#include <cstdint>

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

// ---- Shapes ----
// Colours are colour codes of the screen (PackScreenColor). The meshes use
// div + 4 segments around their axis, are drawn filled (fill flag not 0; the
// box only for exactly 1) or as lines, and always return 0; a negative div,
// or one needing more than 65,536 vertices, draws nothing. The float forms
// widen and call the double ones.
int DrawSphereMesh(VEC3F centre, float radius, int div, uint32_t diffuse, uint32_t specular, int fill);
int DrawSphereMeshD(VEC3D centre, double radius, int div, uint32_t diffuse, uint32_t specular, int fill);
int DrawCapsuleMesh(VEC3F first, VEC3F second, float radius, int div, uint32_t diffuse, uint32_t specular,
                    int fill);
int DrawCapsuleMeshD(VEC3D first, VEC3D second, double radius, int div, uint32_t diffuse, uint32_t specular,
                     int fill);
int DrawConeMesh(VEC3F apex, VEC3F baseCentre, float radius, int div, uint32_t diffuse, uint32_t specular, int fill);
int DrawConeMeshD(VEC3D apex, VEC3D baseCentre, double radius, int div, uint32_t diffuse, uint32_t specular,
                  int fill);
int DrawBoxMesh(VEC3F first, VEC3F second, uint32_t diffuse, uint32_t specular, int fill);
int DrawBoxMeshD(VEC3D first, VEC3D second, uint32_t diffuse, uint32_t specular, int fill);
// -1 before start-up or with a blend graph set; 0 on an empty draw area.
int DrawSegmentIn3D(VEC3F first, VEC3F second, uint32_t color);
int DrawSegmentIn3DD(VEC3D first, VEC3D second, uint32_t color);
int DrawPointIn3D(VEC3F position, uint32_t color);
int DrawPointIn3DD(VEC3D position, uint32_t color);
int DrawTriangleIn3D(VEC3F first, VEC3F second, VEC3F third, uint32_t color, int fill);
int DrawTriangleIn3DD(VEC3D first, VEC3D second, VEC3D third, uint32_t color, int fill);

// ---- Tangents ----
// Fills the tangent and binormal of every vertex the triangles use from
// their positions and texture coordinates; normals stay. Vertices 3i, 3i + 1,
// 3i + 2 form triangle i, or the indices do. -1 (nothing written) for a null
// array, a negative count or an index past the vertices.
int BuildTangentsForTriangles(VTX3D_SHADER *vertices, int triangleCount);
int BuildTangentsForIndexedTriangles(VTX3D_SHADER *vertices, int vertexCount, const uint16_t *indices,
                                     int triangleCount);

} // namespace Quarn
