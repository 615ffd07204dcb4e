// Hit checks in float and double: yes-or-no contact between spheres,
// capsules, segments, triangles and axis-aligned boxes, and the overlap of two
// triangles seen in the XY plane. A sphere is a centre and a radius, a capsule
// a segment swept by a radius, a box two opposite corners in any order. Public
// operations built on the closest-point and triangle queries; no caller inside
// the engine.

#include "Math/QnMathCore.h"

#include <initializer_list>
#include <type_traits>

namespace Quarn {

namespace {

// Spheres hit when just touching; capsules need a true overlap. Neither takes
// a square root.
template <typename T> int TestSphereSphereT(const Vec3Of<T> &m1, T r1, const Vec3Of<T> &m2, T r2)
{
    return (r1 + r2) * (r1 + r2) >= DistanceSq3(m1, m2) ? 1 : 0;
}

template <typename T> int TestSphereCapsuleT(const Vec3Of<T> &m, T r1, const Vec3Of<T> &s, const Vec3Of<T> &e, T r2)
{
    return (r1 + r2) * (r1 + r2) >= MathCalls<T>::SegmentPointDistanceSq(s, e, m) ? 1 : 0;
}

template <typename T> int TestSegmentSphereT(const Vec3Of<T> &s, const Vec3Of<T> &e, const Vec3Of<T> &m, T r)
{
    return r * r >= MathCalls<T>::SegmentPointDistanceSq(s, e, m) ? 1 : 0;
}

template <typename T> int TestSphereTriangleT(const Vec3Of<T> &m, T r, const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3)
{
    return r * r >= DistanceSq3(MathCalls<T>::ClosestPointOnTriangle(m, t1, t2, t3), m) ? 1 : 0;
}

template <typename T>
int TestCapsuleCapsuleT(const Vec3Of<T> &s1, const Vec3Of<T> &e1, T r1, const Vec3Of<T> &s2, const Vec3Of<T> &e2, T r2)
{
    return (r1 + r2) * (r1 + r2) > MathCalls<T>::SegmentSegmentDistanceSq(s1, e1, s2, e2) ? 1 : 0;
}

template <typename T>
int TestCapsuleTriangleT(const Vec3Of<T> &s, const Vec3Of<T> &e, T r, const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3)
{
    return r * r > MathCalls<T>::SegmentTriangleDistanceSq(s, e, t1, t2, t3) ? 1 : 0;
}

// The box surface as two triangles per face. Corner 4 yl + c: yl picks min or
// max y, c runs (min x, min z), (max x, min z), (min x, max z), (max x, max z).
constexpr int BoxTriangles[12][3] = {{0, 1, 2}, {3, 2, 1}, {4, 5, 6}, {7, 6, 5}, {0, 2, 4}, {6, 4, 2},
                                     {1, 3, 5}, {7, 5, 3}, {1, 0, 5}, {4, 5, 0}, {2, 3, 6}, {7, 6, 3}};

template <typename T> SegHitOf<T> TestSegmentBoxT(const Vec3Of<T> &s, const Vec3Of<T> &e, const Vec3Of<T> &k1, const Vec3Of<T> &k2)
{
    SegHitOf<T> r;
    r.hit = 0;
    r.pos = {T(-1), T(-1), T(-1)};
    const Vec3Of<T> lo{Smaller(k1.x, k2.x), Smaller(k1.y, k2.y), Smaller(k1.z, k2.z)};
    const Vec3Of<T> hi{Larger(k1.x, k2.x), Larger(k1.y, k2.y), Larger(k1.z, k2.z)};
    bool sInside = true, eInside = true;
    for (T Vec3Of<T>::*axis : {&Vec3Of<T>::x, &Vec3Of<T>::y, &Vec3Of<T>::z}) {
        const T a = s.*axis, b = e.*axis, l = lo.*axis, h = hi.*axis;
        if ((a < l && b < l) || (a > h && b > h)) return r;
        sInside = sInside && a >= l && a <= h;
        eInside = eInside && b >= l && b <= h;
    }
    if (sInside && eInside) {
        r.pos = s;
        return r;
    }
    Vec3Of<T> corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = {(i & 1) ? hi.x : lo.x, (i & 4) ? hi.y : lo.y, (i & 2) ? hi.z : lo.z};
    T bestSq = T(0);
    for (const auto &tri : BoxTriangles) {
        const SegHitOf<T> crossing = MathCalls<T>::IntersectSegmentTriangle(s, e, corners[tri[0]], corners[tri[1]], corners[tri[2]]);
        if (!crossing.hit) continue;
        const T distSq = DistanceSq3(crossing.pos, s);
        if (r.hit && !(distSq < bestSq)) continue;
        r.hit = 1;
        r.pos = crossing.pos;
        bestSq = distSq;
    }
    return r;
}

// One triangle's corners against the other's plane. When they straddle it,
// the two edges from the lone corner (the one on its own side) cross the
// plane; each edge is given as its corner pair.
template <typename T> bool CrossingEdges(const Vec3Of<T> (&tri)[3], const Vec3Of<T> &n, T d, Vec3Of<T> (&edges)[2][2])
{
    bool below[3];
    int belowCount = 0;
    for (int i = 0; i < 3; ++i) {
        below[i] = Dot3(n, tri[i]) - d < T(0);
        belowCount += below[i] ? 1 : 0;
    }
    if (belowCount == 0 || belowCount == 3) return false;
    const bool loneBelow = belowCount == 1;
    int lone = 0;
    while (below[lone] != loneBelow) ++lone;
    for (int k = 0; k < 2; ++k) {
        edges[k][0] = tri[lone];
        edges[k][1] = tri[(lone + 1 + k) % 3];
    }
    return true;
}

// Far from the origin the float form's cross products lose the triangles'
// detail, so an axis on which any corner lies beyond +-1000 is moved to put
// A1 at 0 on it. Moving keeps whether the triangles meet and keeps their
// size; scaling the axis down instead would shrink unit-sized triangles below
// the degenerate-normal threshold.
void ConditionAxes(VEC3F (&a)[3], VEC3F (&b)[3])
{
    for (float VEC3F::*axis : {&VEC3F::x, &VEC3F::y, &VEC3F::z}) {
        bool large = false;
        for (int i = 0; i < 3; ++i)
            for (const VEC3F &p : {a[i], b[i]}) large = large || p.*axis > 1000.0f || p.*axis < -1000.0f;
        if (!large) continue;
        const float origin = a[0].*axis;
        for (int i = 0; i < 3; ++i) {
            a[i].*axis -= origin;
            b[i].*axis -= origin;
        }
    }
}

// The triangles meet when the stretches each cuts from the line where their
// planes meet overlap. Non-finite rates (degenerate triangles) give no hit.
template <typename T>
int TestTriangleTriangleT(const Vec3Of<T> &a1, const Vec3Of<T> &a2, const Vec3Of<T> &a3, const Vec3Of<T> &b1, const Vec3Of<T> &b2, const Vec3Of<T> &b3)
{
    Vec3Of<T> a[3] = {a1, a2, a3}, b[3] = {b1, b2, b3};
    if constexpr (std::is_same_v<T, float>) ConditionAxes(a, b);
    const T threshold = MathTypes<T>::unitThreshold;
    const Vec3Of<T> nA = UnitOr(Cross3(Sub3(a[1], a[0]), Sub3(a[2], a[0])), threshold);
    const T dA = Dot3(nA, a[0]);
    Vec3Of<T> edgesB[2][2], edgesA[2][2];
    if (!CrossingEdges<T>(b, nA, dA, edgesB)) return 0;
    const Vec3Of<T> nB = UnitOr(Cross3(Sub3(b[1], b[0]), Sub3(b[2], b[0])), threshold);
    const T dB = Dot3(nB, b[0]);
    if (!CrossingEdges<T>(a, nB, dB, edgesA)) return 0;
    Vec3Of<T> direction, point;
    if (MathCalls<T>::PlanePlaneIntersectLine(nA, dA, nB, dB, &direction, &point) != 0) point = nA;
    const auto stretch = [&](const Vec3Of<T>(&edges)[2][2], T *lo, T *hi) {
        T t[2];
        for (int k = 0; k < 2; ++k)
            MathCalls<T>::LineLineClosestRates(Sub3(edges[k][1], edges[k][0]), edges[k][0], nullptr, direction, point, &t[k]);
        // A NaN lands in lo or hi either way and fails the overlap test below.
        *lo = t[0] < t[1] ? t[0] : t[1];
        *hi = t[0] < t[1] ? t[1] : t[0];
    };
    T loA, hiA, loB, hiB;
    stretch(edgesB, &loB, &hiB);
    stretch(edgesA, &loA, &hiA);
    return loA <= hiB && loB <= hiA ? 1 : 0;
}

// Separating axes in the XY plane: each edge's normal, with (-1, 1) standing
// in for an edge too short to have one.
template <typename T> bool SeparatedXY(const Vec3Of<T> &p, const Vec3Of<T> &q, const Vec3Of<T> &third, const Vec3Of<T> (&other)[3])
{
    const T dx = p.x - q.x, dy = p.y - q.y, lengthSq = dx * dx + dy * dy;
    T ax = T(-1), ay = T(1);
    if (!(lengthSq < MathTypes<T>::unitThreshold)) {
        const T length = Sqrt(lengthSq);
        ax = dy / length;
        ay = -dx / length;
    }
    const auto project = [ax, ay](const Vec3Of<T> &v) { return v.x * ax + v.y * ay; };
    const T p1 = project(p), p2 = project(third);
    const T lo1 = Smaller(p1, p2), hi1 = Larger(p1, p2);
    T lo2 = project(other[0]), hi2 = lo2;
    for (int i = 1; i < 3; ++i) {
        lo2 = Smaller(lo2, project(other[i]));
        hi2 = Larger(hi2, project(other[i]));
    }
    return hi1 < lo2 || hi2 < lo1;
}

template <typename T>
int TestTriangleTriangleXYT(const Vec3Of<T> &a1, const Vec3Of<T> &a2, const Vec3Of<T> &a3, const Vec3Of<T> &b1, const Vec3Of<T> &b2, const Vec3Of<T> &b3)
{
    const Vec3Of<T> a[3] = {a1, a2, a3}, b[3] = {b1, b2, b3};
    for (int side = 0; side < 2; ++side) {
        const Vec3Of<T>(&own)[3] = side == 0 ? a : b;
        const Vec3Of<T>(&other)[3] = side == 0 ? b : a;
        for (int i = 0; i < 3; ++i)
            if (SeparatedXY<T>(own[i], own[(i + 1) % 3], own[(i + 2) % 3], other)) return 0;
    }
    return 1;
}

} // namespace

int TestSphereSphere(VEC3F center1, float radius1, VEC3F center2, float radius2) { return TestSphereSphereT<float>(center1, radius1, center2, radius2); }
int TestSphereSphereD(VEC3D center1, double radius1, VEC3D center2, double radius2) { return TestSphereSphereT<double>(center1, radius1, center2, radius2); }
int TestSphereCapsule(VEC3F center, float radius1, VEC3F start, VEC3F end, float radius2) { return TestSphereCapsuleT<float>(center, radius1, start, end, radius2); }
int TestSphereCapsuleD(VEC3D center, double radius1, VEC3D start, VEC3D end, double radius2) { return TestSphereCapsuleT<double>(center, radius1, start, end, radius2); }
int TestSegmentSphere(VEC3F start, VEC3F end, VEC3F center, float radius) { return TestSegmentSphereT<float>(start, end, center, radius); }
int TestSegmentSphereD(VEC3D start, VEC3D end, VEC3D center, double radius) { return TestSegmentSphereT<double>(start, end, center, radius); }
int TestSphereTriangle(VEC3F center, float radius, VEC3F t1, VEC3F t2, VEC3F t3) { return TestSphereTriangleT<float>(center, radius, t1, t2, t3); }
int TestSphereTriangleD(VEC3D center, double radius, VEC3D t1, VEC3D t2, VEC3D t3) { return TestSphereTriangleT<double>(center, radius, t1, t2, t3); }
int TestCapsuleCapsule(VEC3F start1, VEC3F end1, float radius1, VEC3F start2, VEC3F end2, float radius2) { return TestCapsuleCapsuleT<float>(start1, end1, radius1, start2, end2, radius2); }
int TestCapsuleCapsuleD(VEC3D start1, VEC3D end1, double radius1, VEC3D start2, VEC3D end2, double radius2) { return TestCapsuleCapsuleT<double>(start1, end1, radius1, start2, end2, radius2); }
int TestCapsuleTriangle(VEC3F start, VEC3F end, float radius, VEC3F t1, VEC3F t2, VEC3F t3) { return TestCapsuleTriangleT<float>(start, end, radius, t1, t2, t3); }
int TestCapsuleTriangleD(VEC3D start, VEC3D end, double radius, VEC3D t1, VEC3D t2, VEC3D t3) { return TestCapsuleTriangleT<double>(start, end, radius, t1, t2, t3); }
SEGHIT TestSegmentBox(VEC3F start, VEC3F end, VEC3F corner1, VEC3F corner2) { return TestSegmentBoxT<float>(start, end, corner1, corner2); }
SEGHITD TestSegmentBoxD(VEC3D start, VEC3D end, VEC3D corner1, VEC3D corner2) { return TestSegmentBoxT<double>(start, end, corner1, corner2); }
int TestTriangleTriangle(VEC3F a1, VEC3F a2, VEC3F a3, VEC3F b1, VEC3F b2, VEC3F b3) { return TestTriangleTriangleT<float>(a1, a2, a3, b1, b2, b3); }
int TestTriangleTriangleD(VEC3D a1, VEC3D a2, VEC3D a3, VEC3D b1, VEC3D b2, VEC3D b3) { return TestTriangleTriangleT<double>(a1, a2, a3, b1, b2, b3); }
int TestTriangleTriangleXY(VEC3F a1, VEC3F a2, VEC3F a3, VEC3F b1, VEC3F b2, VEC3F b3) { return TestTriangleTriangleXYT<float>(a1, a2, a3, b1, b2, b3); }
int TestTriangleTriangleXYD(VEC3D a1, VEC3D a2, VEC3D a3, VEC3D b1, VEC3D b2, VEC3D b3) { return TestTriangleTriangleXYT<double>(a1, a2, a3, b1, b2, b3); }

} // namespace Quarn
