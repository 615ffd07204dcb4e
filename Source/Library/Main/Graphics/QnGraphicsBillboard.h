// The billboard plane shared by the front end's 3D graph drawing and the back
// ends' billboards: a point (x, y) of the plane around a position lies at
// position + x R + y U, with R and U the camera's right and up axes (rows 0
// and 1 of the billboard matrix), y growing upward. Float arithmetic, so that
// every renderer puts a billboard's corners in the same place. The corners
// of one graph piece on a billboard (a graph standing upright at a size and
// angle, or stretched over four free corners) come from here for both device
// back ends, which then write them in their own vertex formats.
#pragma once

#include "Quarn/QnMath.h"

namespace Quarn {

struct GRAPHDATA;
struct GRAPHDRAWPIECE;

VEC3F BillboardCorner(const VEC3F &position, float x, float y);

// One graph piece on a billboard, corners top-left, top-right, bottom-left,
// bottom-right of the piece: world positions, texture coordinates, and the
// corners' positions in the graph's own pixels (which the blend texture
// coordinates of a graph-bound blend graph start from).
struct BillboardPieceQuad {
    VEC3F world[4];
    float u[4], v[4];
    float graphX[4], graphY[4];
};

// The upright billboard: a world width of size for the graph's width (its
// height in proportion), the point (centreX, centreY) of the graph (as
// fractions, y counted from the bottom edge) at the position, turned by
// angle radians about it; turned exchanges the left and right texture u.
void PlaceBillboardPiece(const VEC3F &position, const GRAPHDATA &graph, const GRAPHDRAWPIECE &piece, float centreX,
                         float centreY, float size, float angle, bool turned, BillboardPieceQuad *quad);

// The free billboard: the image's top-left, top-right, bottom-right and
// bottom-left corners at corners[0..7] (x, y pairs in the billboard plane).
// A graph in several pieces places each piece where its part of the image
// falls inside the quadrilateral.
void PlaceQuadBillboardPiece(const VEC3F &position, const float *corners, const GRAPHDATA &graph,
                             const GRAPHDRAWPIECE &piece, BillboardPieceQuad *quad);

// A billboard piece on the screen through the world-to-screen matrix: x and
// y of every corner and the one depth and rhw of the top-left corner, which
// serve all four (a quad facing the camera lies at one depth).
struct BillboardScreenQuad {
    float x[4], y[4];
    float z, rhw;
};
void ProjectBillboardPiece(const BillboardPieceQuad &quad, BillboardScreenQuad *screen);

} // namespace Quarn
