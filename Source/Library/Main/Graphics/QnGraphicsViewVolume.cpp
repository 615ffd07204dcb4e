// The view volume: the frustum that the world, view, projection and viewport
// matrices cut out of space behind the draw area, between the near and the
// far plane. The transform refresh rebuilds it; programs ask whether a point
// or a box lies outside it to skip drawing what the camera cannot see. The
// tests never touch the device.

#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsState.h"

namespace Quarn {

namespace {

VEC3D Minus(const VEC3D &a, const VEC3D &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

VEC4D PlaneThrough(const VEC3D &point, const VEC3D &toA, const VEC3D &toB)
{
    VEC3D normal;
    CrossVectorIntoD(&normal, &toA, &toB);
    VEC4D plane;
    MakeNormalizedPlaneD(&plane, &point, &normal);
    return plane;
}

} // namespace

void RebuildViewVolume()
{
    TransformsRecord &t = GraphicsState.transforms;
    const RECT &area = GraphicsState.drawArea;
    if (area.left == area.right || area.top == area.bottom) {
        // No area: zero planes put every point inside.
        for (VEC3D &corner : t.viewCorners) corner = {};
        for (VEC4D &plane : t.viewPlanes) plane = {};
        return;
    }
    const float *f = GraphicsState.drawAreaF;
    for (int i = 0; i < 8; ++i) {
        const VEC3D screen = {(i & 1) ? f[2] : f[0], (i & 2) ? f[3] : f[1], (i & 4) ? 1.0 : 0.0};
        t.viewCorners[i] = ScreenToWorldD(screen);
    }
    const VEC3D *c = t.viewCorners;
    // Each pair of edges is ordered so that the inside lies on the positive
    // side of the plane with the left-handed matrices the camera builds.
    t.viewPlanes[0] = PlaneThrough(c[0], Minus(c[4], c[0]), Minus(c[2], c[0]));
    t.viewPlanes[1] = PlaneThrough(c[1], Minus(c[3], c[1]), Minus(c[5], c[1]));
    t.viewPlanes[2] = PlaneThrough(c[2], Minus(c[6], c[2]), Minus(c[3], c[2]));
    t.viewPlanes[3] = PlaneThrough(c[0], Minus(c[1], c[0]), Minus(c[4], c[0]));
    t.viewPlanes[4] = PlaneThrough(c[0], Minus(c[2], c[0]), Minus(c[1], c[0]));
    t.viewPlanes[5] = PlaneThrough(c[4], Minus(c[5], c[4]), Minus(c[6], c[4]));
}

int ViewOutcodeD(VEC3D point)
{
    int code = 0;
    const VEC4D *planes = GraphicsState.transforms.viewPlanes;
    for (int i = 0; i < 6; ++i) {
        const VEC4D &p = planes[i];
        if (p.x * point.x + p.y * point.y + p.z * point.z + p.w < 0.0) code |= 1 << i;
    }
    return code;
}

int IsPointOutsideViewD(VEC3D point) { return ViewOutcodeD(point) != 0 ? 1 : 0; }

int IsBoxOutsideViewD(VEC3D corner1, VEC3D corner2)
{
    int common = 0x3F;
    for (int i = 0; i < 8; ++i) {
        const VEC3D corner = {(i & 1) ? corner2.x : corner1.x, (i & 2) ? corner2.y : corner1.y,
                              (i & 4) ? corner2.z : corner1.z};
        const int code = ViewOutcodeD(corner);
        if (code == 0) return 0;
        common &= code;
    }
    return common != 0 ? 1 : 0;
}

int ViewOutcode(VEC3F point) { return ViewOutcodeD({point.x, point.y, point.z}); }
int IsPointOutsideView(VEC3F point) { return IsPointOutsideViewD({point.x, point.y, point.z}); }
int IsBoxOutsideView(VEC3F corner1, VEC3F corner2)
{
    return IsBoxOutsideViewD({corner1.x, corner1.y, corner1.z}, {corner2.x, corner2.y, corner2.z});
}

} // namespace Quarn
