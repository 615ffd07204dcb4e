// Closest points and distances between points, segments, infinite lines and
// planes, in float and double. Segments are S + r (E - S) with the rate r in
// [0, 1]. These are public operations and the building blocks of the triangle
// queries and hit checks.

#include "Math/QnMathCore.h"

namespace Quarn {

namespace {

// Below this a segment counts as a point, and two segments as parallel.
constexpr double SegmentTolerance = 1e-8;

// Result of projecting a point onto a segment: rate in [0, 1], pos = s + rate (e - s), and distSq
// the squared distance from the query point to pos.
template <typename T> struct SegmentPoint {
    T rate;
    Vec3Of<T> pos;
    T distSq;
};

// Only an exactly zero-length segment is a point here; the segment-pair code
// has its own tolerance.
template <typename T> SegmentPoint<T> SegmentPointT(const Vec3Of<T> &s, const Vec3Of<T> &e, const Vec3Of<T> &p)
{
    // k is the projection of p - s onto d scaled by dd, so k / dd is the unclamped rate; for s =
    // (0,0,0), e = (2,0,0) and p = (1,1,0) that gives k = 2, dd = 4, rate 0.5, pos (1,0,0) and
    // distSq 1.
    const Vec3Of<T> d = Sub3(e, s);
    const T k = Dot3(Sub3(p, s), d);
    const T dd = Dot3(d, d);
    SegmentPoint<T> r;
    // A projection falling before the start clamps to s; a zero-length segment also lands here, so
    // no division by dd = 0 happens.
    if (k <= T(0) || dd == T(0)) {
        r.rate = T(0);
        r.pos = s;
    } else if (k > dd) {
        r.rate = T(1);
        r.pos = e;
    } else {
        r.rate = k / dd;
        r.pos = Add3(s, Scale3(d, r.rate));
    }
    const Vec3Of<T> gap = Sub3(p, r.pos);
    r.distSq = Dot3(gap, gap);
    return r;
}

template <typename T> T Clamp01(T x) { return x > T(1) ? T(1) : x < T(0) ? T(0) : x; }

// Writes every field of out. The minimum of the two infinite lines is found first; a rate outside
// [0, 1] is then fixed at the nearer end and the other rate recomputed as the nearest point to it,
// and if that rate leaves [0, 1] too it is clamped and the first recomputed once more.
template <typename T>
void SegmentSegmentT(const Vec3Of<T> &s1, const Vec3Of<T> &e1, const Vec3Of<T> &s2, const Vec3Of<T> &e2, SegSegOf<T> *out)
{
    const Vec3Of<T> d1 = Sub3(e1, s1), d2 = Sub3(e2, s2), w = Sub3(s1, s2);
    // With w = s1 - s2, a and e are the squared lengths, b couples the directions, and c and f
    // project w; they are the terms of the equations setting the derivatives of |w + s d1 - t
    // d2|^2 to zero.
    const T a = Dot3(d1, d1), e = Dot3(d2, d2), b = Dot3(d1, d2), c = Dot3(d1, w), f = Dot3(d2, w);
    const T tolerance = T(SegmentTolerance);
    // The test is on squared length, so a segment shorter than about 1e-4 counts as a point.
    const auto isPoint = [tolerance](T lengthSq) { return lengthSq > -tolerance && lengthSq < tolerance; };
    if (isPoint(a)) {
        out->rate1 = T(0);
        out->pos1 = s1;
        if (isPoint(e)) {
            out->rate2 = T(0);
            out->pos2 = s2;
            const Vec3Of<T> gap = Sub3(s1, s2);
            out->distSq = Dot3(gap, gap);
        } else {
            // Segment 2 is known to be longer than the tolerance here, so its exact zero-length
            // test does not matter.
            const SegmentPoint<T> n = SegmentPointT<T>(s2, e2, s1);
            out->rate2 = n.rate;
            out->pos2 = n.pos;
            out->distSq = n.distSq;
        }
        return;
    }
    if (isPoint(e)) {
        const SegmentPoint<T> n = SegmentPointT<T>(s1, e1, s2);
        out->rate1 = n.rate;
        out->pos1 = n.pos;
        out->rate2 = T(0);
        out->pos2 = s2;
        out->distSq = n.distSq;
        return;
    }
    // Nearly parallel segments start from s = 0 and slide t along segment 2.
    const T denom = a * e - b * b;
    // Starting s below 0 sends a too-small denom into the clamp branch below, which sets s to 0
    // and derives t from it.
    T s = T(-1), t = T(0);
    if (denom >= tolerance) {
        // Cramer's rule on a s - b t = -c and b s - e t = -f: for segment 1 from (0,0,0) to
        // (1,0,0) and segment 2 from (0.5,1,-1) to (0.5,1,1), a = 1, e = 4, b = 0, c = -0.5, f = 2
        // and denom = 4, so s = t = 0.5, giving (0.5,0,0), (0.5,1,0) and distSq 1.
        s = (b * f - c * e) / denom;
        t = (a * f - b * c) / denom;
    }
    if (s > T(1) || s < T(0)) {
        s = s > T(1) ? T(1) : T(0);
        t = (b * s + f) / e;
        if (t > T(1) || t < T(0)) {
            t = Clamp01(t);
            s = Clamp01((b * t - c) / a);
        }
    } else if (t > T(1) || t < T(0)) {
        t = t > T(1) ? T(1) : T(0);
        s = (b * t - c) / a;
        if (s > T(1) || s < T(0)) {
            s = Clamp01(s);
            t = Clamp01((b * s + f) / e);
        }
    }
    out->rate1 = s;
    out->rate2 = t;
    out->pos1 = Add3(s1, Scale3(d1, s));
    out->pos2 = Add3(s2, Scale3(d2, t));
    const Vec3Of<T> gap = Sub3(out->pos1, out->pos2);
    out->distSq = Dot3(gap, gap);
}

template <typename T> T SegmentSegmentDistanceSqT(const Vec3Of<T> &s1, const Vec3Of<T> &e1, const Vec3Of<T> &s2, const Vec3Of<T> &e2)
{
    SegSegOf<T> r;
    SegmentSegmentT<T>(s1, e1, s2, e2, &r);
    return r.distSq;
}

// Lines are p + rate d with any direction length; the same two equations as the segment case give
// unclamped rates, a null rate pointer is skipped, and the return value is 0.
template <typename T>
int LineLineT(const Vec3Of<T> &d1, const Vec3Of<T> &p1, T *rate1, const Vec3Of<T> &d2, const Vec3Of<T> &p2, T *rate2)
{
    const Vec3Of<T> w = Sub3(p1, p2);
    const T a = Dot3(d1, d1), b = Dot3(d1, d2), c = Dot3(d2, d2), p = Dot3(d1, w), q = Dot3(d2, w);
    const T den = a * c - b * b;
    if (rate1) *rate1 = (b * q - c * p) / den;
    if (rate2) *rate2 = (a * q - b * p) / den;
    return 0;
}

// Planes are n . x = d. direction is written before the check, so it is set even when nearly
// parallel normals return -1 and leave point unwritten. point = k1 n1 + k2 n2 satisfies both
// equations: n1 = (1,0,0), d1 = 2, n2 = (0,1,0), d2 = 3 give direction (0,0,1), det = 1 and point
// (2,3,0).
template <typename T>
int PlanePlaneT(const Vec3Of<T> &n1, T d1, const Vec3Of<T> &n2, T d2, Vec3Of<T> *direction, Vec3Of<T> *point)
{
    const Vec3Of<T> line = Cross3(n1, n2);
    *direction = line;
    if (Dot3(line, line) < T(1e-6)) return -1;
    const T a = Dot3(n1, n1), b = Dot3(n1, n2), c = Dot3(n2, n2);
    const T det = a * c - b * b;
    const T k1 = (c * d1 - b * d2) / det;
    const T k2 = (a * d2 - b * d1) / det;
    *point = Add3(Scale3(n1, k1), Scale3(n2, k2));
    return 0;
}

// The offset u n from the plane to the point, with k = dot(n, P - Q) giving the side.
template <typename T> Vec3Of<T> PlaneOffset(const Vec3Of<T> &q, const Vec3Of<T> &n, const Vec3Of<T> &p, T *k)
{
    *k = Dot3(n, Sub3(p, q));
    // Dividing by dot(n, n) lets n have any nonzero length: for Q = 0, n = (0,0,2) and P =
    // (1,1,3), k = 6 and the offset is (0,0,3), so the foot is (1,1,0).
    return Scale3(n, *k / Dot3(n, n));
}

template <typename T> int NearestPlanePointT(const Vec3Of<T> &q, const Vec3Of<T> &n, const Vec3Of<T> &p, PlanePointOf<T> *out)
{
    T k;
    const Vec3Of<T> offset = PlaneOffset(q, n, p, &k);
    // A point lying on the plane (k = 0) counts as in front.
    out->front = k >= T(0) ? 1 : 0;
    out->distSq = Dot3(offset, offset);
    out->pos = Sub3(p, offset);
    return 0;
}

template <typename T> T PlanePointDistanceT(const Vec3Of<T> &q, const Vec3Of<T> &n, const Vec3Of<T> &p)
{
    T k;
    const Vec3Of<T> offset = PlaneOffset(q, n, p, &k);
    const T s = Dot3(offset, offset);
    // Squared distances below 1e-7, a length of about 3.2e-4, are reported as exactly 0; the
    // result carries no side.
    return s < T(1e-7) ? T(0) : Sqrt(s);
}

template <typename T> Vec3Of<T> ClosestPointOnPlaneT(const Vec3Of<T> &q, const Vec3Of<T> &n, const Vec3Of<T> &p)
{
    T k;
    return Sub3(p, PlaneOffset(q, n, p, &k));
}

template <typename T> int NearestSegmentPointT(const Vec3Of<T> &s, const Vec3Of<T> &e, const Vec3Of<T> &p, SegPointOf<T> *out)
{
    const SegmentPoint<T> n = SegmentPointT<T>(s, e, p);
    out->distSq = n.distSq;
    out->rate = n.rate;
    out->pos = n.pos;
    return 0;
}

} // namespace

// The public wrappers keep their own argument order: the query point comes first here but last in
// SegmentPointT.
VEC3F ClosestPointOnSegment(VEC3F point, VEC3F start, VEC3F end) { return SegmentPointT<float>(start, end, point).pos; }
VEC3D ClosestPointOnSegmentD(VEC3D point, VEC3D start, VEC3D end) { return SegmentPointT<double>(start, end, point).pos; }
float SegmentPointDistanceSq(VEC3F start, VEC3F end, VEC3F point) { return SegmentPointT<float>(start, end, point).distSq; }
double SegmentPointDistanceSqD(VEC3D start, VEC3D end, VEC3D point) { return SegmentPointT<double>(start, end, point).distSq; }
float SegmentPointDistance(VEC3F start, VEC3F end, VEC3F point) { return FloatSqrt(SegmentPointT<float>(start, end, point).distSq); }
double SegmentPointDistanceD(VEC3D start, VEC3D end, VEC3D point) { return DoubleSqrt(SegmentPointT<double>(start, end, point).distSq); }
// Pointer forms dereference every input, so none may be null.
int NearestSegmentPoint(const VEC3F *start, const VEC3F *end, const VEC3F *point, SEGPOINTNEAREST *result) { return NearestSegmentPointT<float>(*start, *end, *point, result); }
int NearestSegmentPointD(const VEC3D *start, const VEC3D *end, const VEC3D *point, SEGPOINTNEARESTD *result) { return NearestSegmentPointT<double>(*start, *end, *point, result); }

float SegmentSegmentDistanceSq(VEC3F start1, VEC3F end1, VEC3F start2, VEC3F end2) { return SegmentSegmentDistanceSqT<float>(start1, end1, start2, end2); }
double SegmentSegmentDistanceSqD(VEC3D start1, VEC3D end1, VEC3D start2, VEC3D end2) { return SegmentSegmentDistanceSqT<double>(start1, end1, start2, end2); }
float SegmentSegmentDistance(VEC3F start1, VEC3F end1, VEC3F start2, VEC3F end2) { return FloatSqrt(SegmentSegmentDistanceSqT<float>(start1, end1, start2, end2)); }
double SegmentSegmentDistanceD(VEC3D start1, VEC3D end1, VEC3D start2, VEC3D end2) { return DoubleSqrt(SegmentSegmentDistanceSqT<double>(start1, end1, start2, end2)); }

int NearestSegmentSegment(const VEC3F *start1, const VEC3F *end1, const VEC3F *start2, const VEC3F *end2, SEGSEGNEAREST *result)
{
    SegmentSegmentT<float>(*start1, *end1, *start2, *end2, result);
    return 0;
}
int NearestSegmentSegmentD(const VEC3D *start1, const VEC3D *end1, const VEC3D *start2, const VEC3D *end2, SEGSEGNEARESTD *result)
{
    SegmentSegmentT<double>(*start1, *end1, *start2, *end2, result);
    return 0;
}

int LineLineClosestRates(VEC3F direction1, VEC3F point1, float *rate1, VEC3F direction2, VEC3F point2, float *rate2) { return LineLineT<float>(direction1, point1, rate1, direction2, point2, rate2); }
int LineLineClosestRatesD(VEC3D direction1, VEC3D point1, double *rate1, VEC3D direction2, VEC3D point2, double *rate2) { return LineLineT<double>(direction1, point1, rate1, direction2, point2, rate2); }
// Returns -1 for nearly parallel planes, with direction still written.
int PlanePlaneIntersectLine(VEC3F normal1, float d1, VEC3F normal2, float d2, VEC3F *direction, VEC3F *point) { return PlanePlaneT<float>(normal1, d1, normal2, d2, direction, point); }
int PlanePlaneIntersectLineD(VEC3D normal1, double d1, VEC3D normal2, double d2, VEC3D *direction, VEC3D *point) { return PlanePlaneT<double>(normal1, d1, normal2, d2, direction, point); }

// The normal need not be unit length; front is 1 on the side the normal points to.
int NearestPlanePoint(const VEC3F *planePoint, const VEC3F *normal, const VEC3F *point, PLANEPOINTNEAREST *result) { return NearestPlanePointT<float>(*planePoint, *normal, *point, result); }
int NearestPlanePointD(const VEC3D *planePoint, const VEC3D *normal, const VEC3D *point, PLANEPOINTNEARESTD *result) { return NearestPlanePointT<double>(*planePoint, *normal, *point, result); }
float PlanePointDistance(VEC3F planePoint, VEC3F normal, VEC3F point) { return PlanePointDistanceT<float>(planePoint, normal, point); }
double PlanePointDistanceD(VEC3D planePoint, VEC3D normal, VEC3D point) { return PlanePointDistanceT<double>(planePoint, normal, point); }
VEC3F ClosestPointOnPlane(VEC3F planePoint, VEC3F normal, VEC3F point) { return ClosestPointOnPlaneT<float>(planePoint, normal, point); }
VEC3D ClosestPointOnPlaneD(VEC3D planePoint, VEC3D normal, VEC3D point) { return ClosestPointOnPlaneT<double>(planePoint, normal, point); }

} // namespace Quarn
