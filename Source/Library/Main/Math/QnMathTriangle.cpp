// Triangle queries in float and double: the weights of a point, the nearest
// point of a triangle, where a segment crosses a triangle, and the nearest
// points and distances between a segment or a triangle and a triangle. A
// triangle is its corners T1, T2, T3, and a point in its plane is
// w1 T1 + w2 T2 + w3 T3 with the weights summing to 1. Public operations; the
// hit checks are built on them, and they build on the segment functions.

#include "Math/QnMathCore.h"

namespace Quarn {

namespace {

// Below this every triple product of a segment against a triangle counts as
// 0: the line lies in the plane, or the triangle is degenerate.
constexpr double InPlaneTolerance = 1e-7;
// Triangle pairs closer than this (squared) count as touching.
constexpr double TouchTolerance = 1e-7;

// w1 is derived as 1 - w2 - w3, so the three sum to 1 up to rounding.
template <typename T> struct Weights {
    T w1, w2, w3;
};

// Solves p - T1 = w2 (T2 - T1) + w3 (T3 - T1) in least squares, so a point off the plane gets the
// weights of its projection: for T1 = (0,0,0), T2 = (1,0,0), T3 = (0,1,0) and p = (0.25,0.5,7),
// den = 1, w2 = 0.25, w3 = 0.5 and w1 = 0.25.
template <typename T> Weights<T> WeightsT(const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3, const Vec3Of<T> &p)
{
    const Vec3Of<T> e1 = Sub3(t2, t1), e2 = Sub3(t3, t1), q = Sub3(p, t1);
    const T a = Dot3(e1, e1), b = Dot3(e1, e2), c = Dot3(e2, e2), p1 = Dot3(q, e1), p2 = Dot3(q, e2);
    const T den = a * c - b * b;
    Weights<T> w;
    w.w2 = (c * p1 - b * p2) / den;
    w.w3 = (a * p2 - b * p1) / den;
    w.w1 = T(1) - w.w2 - w.w3;
    return w;
}

// closed accepts weights of exactly 0 or 1, so points on edges and corners are inside; open
// rejects them.
template <typename T> bool WeightsWithin(const Weights<T> &w, bool closed)
{
    const auto in = [closed](T x) { return closed ? x >= T(0) && x <= T(1) : x > T(0) && x < T(1); };
    return in(w.w1) && in(w.w2) && in(w.w3);
}

// Any null output pointer is skipped; the return value is 0.
template <typename T> int WriteWeights(const Weights<T> &w, T *w1, T *w2, T *w3)
{
    if (w1) *w1 = w.w1;
    if (w2) *w2 = w.w2;
    if (w3) *w3 = w.w3;
    return 0;
}

template <typename T> struct TrianglePoint {
    Vec3Of<T> pos;
    Weights<T> w;
};

// Voronoi regions in a fixed order, so that a point on a boundary goes to the
// earlier region: corner T1, corner T2, edge T1-T2, corner T3, edge T1-T3,
// edge T2-T3, then the face.
template <typename T>
TrianglePoint<T> ClosestOnTriangleT(const Vec3Of<T> &p, const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3)
{
    // d1 to d6 project p - T1, p - T2 and p - T3 onto the edges T1T2 and T1T3; every region test
    // below reads only these and their combinations va, vb and vc.
    const Vec3Of<T> ab = Sub3(t2, t1), ac = Sub3(t3, t1);
    const Vec3Of<T> p1 = Sub3(p, t1), p2 = Sub3(p, t2), p3 = Sub3(p, t3);
    const T d1 = Dot3(ab, p1), d2 = Dot3(ac, p1);
    // Neither projection from T1 is positive: p lies beyond T1 along both edges.
    if (d1 <= T(0) && d2 <= T(0)) return {t1, {T(1), T(0), T(0)}};
    const T d3 = Dot3(ab, p2), d4 = Dot3(ac, p2);
    if (d3 >= T(0) && d4 <= d3) return {t2, {T(0), T(1), T(0)}};
    const T vc = d1 * d4 - d3 * d2;
    // vc <= 0 puts p outside edge T1T2, and v = d1 / (d1 - d3) is the rate along it: for T1 =
    // (0,0,0), T2 = (1,0,0), T3 = (0,1,0) and p = (0.5,-1,0), d1 = 0.5, d3 = -0.5, vc = -1, so the
    // result is (0.5,0,0) with weights (0.5,0.5,0).
    if (vc <= T(0) && d1 >= T(0) && d3 <= T(0)) {
        const T v = d1 / (d1 - d3);
        return {Add3(t1, Scale3(ab, v)), {T(1) - v, v, T(0)}};
    }
    const T d5 = Dot3(ab, p3), d6 = Dot3(ac, p3);
    if (d6 >= T(0) && d5 <= d6) return {t3, {T(0), T(0), T(1)}};
    const T vb = d5 * d2 - d1 * d6;
    if (vb <= T(0) && d2 >= T(0) && d6 <= T(0)) {
        const T w = d2 / (d2 - d6);
        return {Add3(t1, Scale3(ac, w)), {T(1) - w, T(0), w}};
    }
    const T va = d3 * d6 - d5 * d4;
    // For edge T2T3, w is the rate from T2 toward T3, built from differences of the projections.
    if (va <= T(0) && d4 - d3 >= T(0) && d5 - d6 >= T(0)) {
        const T w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return {Add3(t2, Scale3(Sub3(t3, t2), w)), {T(0), T(1) - w, w}};
    }
    // Inside the face va, vb and vc are proportional to the weights of T1, T2 and T3: for p =
    // (0.25,0.25,5) over the same triangle va = 0.5 and vb = vc = 0.25, so the point is
    // (0.25,0.25,0) with weights (0.5,0.25,0.25).
    const T s = T(1) / (va + vb + vc);
    const T v = vb * s, w = vc * s;
    return {Add3(t1, Add3(Scale3(ab, v), Scale3(ac, w))), {T(1) - v - w, v, w}};
}

// Takes the query point last, while ClosestOnTriangleT takes it first; distSq is measured to the
// returned point.
template <typename T> int NearestTrianglePointT(const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3, const Vec3Of<T> &p, TriPointOf<T> *out)
{
    const TrianglePoint<T> n = ClosestOnTriangleT<T>(p, t1, t2, t3);
    out->distSq = DistanceSq3(n.pos, p);
    out->w1 = n.w.w1;
    out->w2 = n.w.w2;
    out->w3 = n.w.w3;
    out->pos = n.pos;
    return 0;
}

template <typename T> T Triple(const Vec3Of<T> &x, const Vec3Of<T> &y, const Vec3Of<T> &z) { return Dot3(Cross3(x, y), z); }

// hit is 0 unless pos lies on the segment; pos and the weights are left alone
// when the line misses the triangle or lies in its plane.
template <typename T>
SegHitOf<T> IntersectT(const Vec3Of<T> &s, const Vec3Of<T> &e, const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3, T *w1, T *w2, T *w3)
{
    // A miss returns hit 0 with pos at (-1,-1,-1).
    SegHitOf<T> r;
    r.hit = 0;
    r.pos = {T(-1), T(-1), T(-1)};
    const Vec3Of<T> g = Sub3(e, s), q1 = Sub3(t1, s), q2 = Sub3(t2, s), q3 = Sub3(t3, s);
    // Triple products of the segment direction with the corners seen from s: each sign tells which
    // side of an edge the line passes, and u, v, w are proportional to the weights of T1, T2, T3
    // at the crossing.
    const T u = Triple<T>(g, q2, q3), v = Triple<T>(g, q3, q1), w = Triple<T>(g, q1, q2);
    const bool below = u < T(0) || v < T(0) || w < T(0);
    const bool above = u > T(0) || v > T(0) || w > T(0);
    // Mixed signs mean the line passes outside an edge; an exact 0 counts as neither sign, so a
    // line through an edge or corner goes on.
    if (below && above) return r;
    const T tolerance = T(InPlaneTolerance);
    const auto tiny = [tolerance](T x) { return x > -tolerance && x < tolerance; };
    // All three near 0: the line lies in the plane or the triangle has no area, so there is no
    // single crossing point.
    if (tiny(u) && tiny(v) && tiny(w)) return r;
    const T k = T(1) / (u + v + w);
    const Weights<T> weights{u * k, v * k, w * k};
    r.pos = Add3(Add3(Scale3(t1, weights.w1), Scale3(t2, weights.w2)), Scale3(t3, weights.w3));
    // The vectors from pos to the two ends point opposite ways, or one is zero, only when pos lies
    // between s and e: for s = (0,0,-1), e = (0,0,1) and pos at the origin the dot is -1.
    if (Dot3(Sub3(e, r.pos), Sub3(s, r.pos)) <= T(0)) r.hit = 1;
    // Weights are written whenever the line crosses, even when the segment stops short and hit
    // stays 0.
    WriteWeights(weights, w1, w2, w3);
    return r;
}

// A segment end against the triangle's plane: its signed height along the
// unit normal, its foot on the plane and the foot's weights.
template <typename T> struct PlaneFoot {
    // Positive on the side the normal passed to FootT points to.
    T height;
    Vec3Of<T> pos;
    Weights<T> w;
};

// The normal follows the right-hand rule over T1, T2, T3, so reversing the corner order flips
// every height's sign.
template <typename T> Vec3Of<T> UnitNormal(const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3)
{
    const Vec3Of<T> n = Cross3(Sub3(t2, t1), Sub3(t3, t1));
    return Scale3(n, T(1) / Sqrt(Dot3(n, n)));
}

template <typename T>
PlaneFoot<T> FootT(const Vec3Of<T> &p, const Vec3Of<T> &n, const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3)
{
    PlaneFoot<T> f;
    // The foot is p moved back along the unit normal by its height, so it lies in the plane and
    // WeightsT needs no further projection.
    f.height = Dot3(n, Sub3(p, t1));
    f.pos = Sub3(p, Scale3(n, f.height));
    f.w = WeightsT<T>(t1, t2, t3, f.pos);
    return f;
}

// A height of exactly 0 counts with the positive side: 0 and 1 are the same side, 0 and -1
// opposite.
template <typename T> bool OppositeSides(T h1, T h2) { return (h1 < T(0)) != (h2 < T(0)); }

// The plain distance treats a foot on an edge as outside, leaving it to the
// edge distances; the crossing test already returned 0 for a piercing segment.
template <typename T>
T SegmentTriangleDistanceSqT(const Vec3Of<T> &s, const Vec3Of<T> &e, const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3)
{
    if (IntersectT<T>(s, e, t1, t2, t3, nullptr, nullptr, nullptr).hit) return T(0);
    const Vec3Of<T> n = UnitNormal<T>(t1, t2, t3);
    const PlaneFoot<T> fs = FootT<T>(s, n, t1, t2, t3), fe = FootT<T>(e, n, t1, t2, t3);
    const bool sInside = WeightsWithin(fs.w, false), eInside = WeightsWithin(fe.w, false);
    const T ds = DistanceSq3(s, fs.pos), de = DistanceSq3(e, fe.pos);
    // Both feet strictly inside: ends on opposite sides give 0, otherwise the end with the smaller
    // squared height wins.
    if (sInside && eInside) return OppositeSides(fs.height, fe.height) ? T(0) : Smaller(ds, de);
    const auto edge = MathCalls<T>::SegmentSegmentDistanceSq;
    // Otherwise the result is the nearest of the three edges, or an end's squared height if that
    // end's foot is inside and closer.
    T best = Smaller(Smaller(edge(s, e, t1, t2), edge(s, e, t2, t3)), edge(s, e, t3, t1));
    if (sInside) best = Smaller(best, ds);
    if (eInside) best = Smaller(best, de);
    return best;
}

template <typename T> void SetSegTri(SegTriOf<T> *out, T distSq, T rate, const Vec3Of<T> &segPos, const Weights<T> &w, const Vec3Of<T> &triPos)
{
    out->distSq = distSq;
    out->rate = rate;
    out->segPos = segPos;
    out->w1 = w.w1;
    out->w2 = w.w2;
    out->w3 = w.w3;
    out->triPos = triPos;
}

// Here a foot on an edge counts as inside, and a segment that crosses the
// plane inside the triangle is found directly rather than by the crossing test.
template <typename T>
int NearestSegmentTriangleT(const Vec3Of<T> &s, const Vec3Of<T> &e, const Vec3Of<T> &t1, const Vec3Of<T> &t2, const Vec3Of<T> &t3, SegTriOf<T> *out)
{
    const Vec3Of<T> n = UnitNormal<T>(t1, t2, t3);
    const PlaneFoot<T> fs = FootT<T>(s, n, t1, t2, t3), fe = FootT<T>(e, n, t1, t2, t3);
    // Absolute heights; ends on opposite sides have one strictly negative height, so hs + he below
    // is above 0.
    const T hs = fs.height < T(0) ? -fs.height : fs.height, he = fe.height < T(0) ? -fe.height : fe.height;
    if (OppositeSides(fs.height, fe.height)) {
        // m is where the height reaches 0 along the segment: hs = 1 and he = 3 give m = 0.25.
        const T m = hs / (hs + he);
        const Vec3Of<T> x = Add3(s, Scale3(Sub3(e, s), m));
        const Weights<T> w = WeightsT<T>(t1, t2, t3, x);
        // Closed test: a crossing on an edge counts, and a crossing outside the triangle falls
        // through to the search below.
        if (WeightsWithin(w, true)) {
            SetSegTri<T>(out, T(0), m, x, w, x);
            return 0;
        }
    }
    const bool sInside = WeightsWithin(fs.w, true), eInside = WeightsWithin(fe.w, true);
    if (sInside && eInside) {
        // A tie goes to e, since only a strictly smaller hs picks s.
        if (hs < he) SetSegTri<T>(out, hs * hs, T(0), s, fs.w, fs.pos);
        else SetSegTri<T>(out, he * he, T(1), e, fe.w, fe.pos);
        return 0;
    }
    // Each edge runs from its first listed corner, which decides how rate2 maps to weights below.
    const Vec3Of<T> edges[3][2] = {{t1, t2}, {t2, t3}, {t3, t1}};
    for (int i = 0; i < 3; ++i) {
        SegSegOf<T> r;
        MathCalls<T>::NearestSegmentSegment(&s, &e, &edges[i][0], &edges[i][1], &r);
        // The first edge always writes out, so later comparisons read a set distSq; a later edge
        // replaces it only when strictly closer.
        if (i > 0 && !(r.distSq < out->distSq)) continue;
        const T t = r.rate2;
        // rate2 t runs from the edge's first corner: on T3T1, t = 0.25 gives weights
        // (0.25,0,0.75).
        const Weights<T> w = i == 0 ? Weights<T>{T(1) - t, t, T(0)} : i == 1 ? Weights<T>{T(0), T(1) - t, t} : Weights<T>{t, T(0), T(1) - t};
        SetSegTri<T>(out, r.distSq, r.rate1, r.pos1, w, r.pos2);
    }
    // An end whose foot is inside can beat every edge; the strict comparison keeps the edge result
    // on a tie.
    if (sInside && hs * hs < out->distSq) SetSegTri<T>(out, hs * hs, T(0), s, fs.w, fs.pos);
    if (eInside && he * he < out->distSq) SetSegTri<T>(out, he * he, T(1), e, fe.w, fe.pos);
    return 0;
}

template <typename T>
T TriangleTriangleDistanceSqT(const Vec3Of<T> &a1, const Vec3Of<T> &a2, const Vec3Of<T> &a3, const Vec3Of<T> &b1, const Vec3Of<T> &b2, const Vec3Of<T> &b3)
{
    const Vec3Of<T> a[3] = {a1, a2, a3}, b[3] = {b1, b2, b3};
    // best starts at 0 but is always overwritten by the first edge tested, side 0 edge 0.
    T best = T(0);
    // Each triangle's three edges are measured against the other triangle, six segment distances
    // in all.
    for (int side = 0; side < 2; ++side) {
        const Vec3Of<T>(&edges)[3] = side == 0 ? a : b;
        const Vec3Of<T>(&other)[3] = side == 0 ? b : a;
        for (int i = 0; i < 3; ++i) {
            const T d = SegmentTriangleDistanceSqT<T>(edges[i], edges[(i + 1) % 3], other[0], other[1], other[2]);
            // A distance under the touch tolerance ends the loop with exactly 0, skipping the
            // remaining edges.
            if (d < T(TouchTolerance)) return T(0);
            if ((side == 0 && i == 0) || d < best) best = d;
        }
    }
    return best;
}

} // namespace

// Weights of the point's projection onto the triangle's plane; null outputs are skipped.
void TriangleWeights(VEC3F t1, VEC3F t2, VEC3F t3, VEC3F point, float *w1, float *w2, float *w3) { WriteWeights(WeightsT<float>(t1, t2, t3, point), w1, w2, w3); }
void TriangleWeightsD(VEC3D t1, VEC3D t2, VEC3D t3, VEC3D point, double *w1, double *w2, double *w3) { WriteWeights(WeightsT<double>(t1, t2, t3, point), w1, w2, w3); }
void TriangleWeightsRef(const VEC3F *t1, const VEC3F *t2, const VEC3F *t3, const VEC3F *point, float *w1, float *w2, float *w3) { WriteWeights(WeightsT<float>(*t1, *t2, *t3, *point), w1, w2, w3); }
void TriangleWeightsRefD(const VEC3D *t1, const VEC3D *t2, const VEC3D *t3, const VEC3D *point, double *w1, double *w2, double *w3) { WriteWeights(WeightsT<double>(*t1, *t2, *t3, *point), w1, w2, w3); }

VEC3F ClosestPointOnTriangle(VEC3F point, VEC3F t1, VEC3F t2, VEC3F t3) { return ClosestOnTriangleT<float>(point, t1, t2, t3).pos; }
VEC3D ClosestPointOnTriangleD(VEC3D point, VEC3D t1, VEC3D t2, VEC3D t3) { return ClosestOnTriangleT<double>(point, t1, t2, t3).pos; }
float TrianglePointDistanceSq(VEC3F t1, VEC3F t2, VEC3F t3, VEC3F point) { return DistanceSq3(ClosestOnTriangleT<float>(point, t1, t2, t3).pos, point); }
double TrianglePointDistanceSqD(VEC3D t1, VEC3D t2, VEC3D t3, VEC3D point) { return DistanceSq3(ClosestOnTriangleT<double>(point, t1, t2, t3).pos, point); }
float TrianglePointDistance(VEC3F t1, VEC3F t2, VEC3F t3, VEC3F point) { return FloatSqrt(TrianglePointDistanceSq(t1, t2, t3, point)); }
double TrianglePointDistanceD(VEC3D t1, VEC3D t2, VEC3D t3, VEC3D point) { return DoubleSqrt(TrianglePointDistanceSqD(t1, t2, t3, point)); }
int NearestTrianglePoint(const VEC3F *t1, const VEC3F *t2, const VEC3F *t3, const VEC3F *point, TRIPOINTNEAREST *result) { return NearestTrianglePointT<float>(*t1, *t2, *t3, *point, result); }
int NearestTrianglePointD(const VEC3D *t1, const VEC3D *t2, const VEC3D *t3, const VEC3D *point, TRIPOINTNEARESTD *result) { return NearestTrianglePointT<double>(*t1, *t2, *t3, *point, result); }

SEGHIT IntersectSegmentTriangle(VEC3F start, VEC3F end, VEC3F t1, VEC3F t2, VEC3F t3) { return IntersectT<float>(start, end, t1, t2, t3, nullptr, nullptr, nullptr); }
SEGHITD IntersectSegmentTriangleD(VEC3D start, VEC3D end, VEC3D t1, VEC3D t2, VEC3D t3) { return IntersectT<double>(start, end, t1, t2, t3, nullptr, nullptr, nullptr); }
SEGHIT IntersectSegmentTriangleEx(VEC3F start, VEC3F end, VEC3F t1, VEC3F t2, VEC3F t3, float *w1, float *w2, float *w3) { return IntersectT<float>(start, end, t1, t2, t3, w1, w2, w3); }
SEGHITD IntersectSegmentTriangleExD(VEC3D start, VEC3D end, VEC3D t1, VEC3D t2, VEC3D t3, double *w1, double *w2, double *w3) { return IntersectT<double>(start, end, t1, t2, t3, w1, w2, w3); }

float SegmentTriangleDistanceSq(VEC3F start, VEC3F end, VEC3F t1, VEC3F t2, VEC3F t3) { return SegmentTriangleDistanceSqT<float>(start, end, t1, t2, t3); }
double SegmentTriangleDistanceSqD(VEC3D start, VEC3D end, VEC3D t1, VEC3D t2, VEC3D t3) { return SegmentTriangleDistanceSqT<double>(start, end, t1, t2, t3); }
float SegmentTriangleDistance(VEC3F start, VEC3F end, VEC3F t1, VEC3F t2, VEC3F t3) { return FloatSqrt(SegmentTriangleDistanceSqT<float>(start, end, t1, t2, t3)); }
double SegmentTriangleDistanceD(VEC3D start, VEC3D end, VEC3D t1, VEC3D t2, VEC3D t3) { return DoubleSqrt(SegmentTriangleDistanceSqT<double>(start, end, t1, t2, t3)); }
// Pointer forms dereference every input, so none may be null; the return value is 0.
int NearestSegmentTriangle(const VEC3F *start, const VEC3F *end, const VEC3F *t1, const VEC3F *t2, const VEC3F *t3, SEGTRINEAREST *result) { return NearestSegmentTriangleT<float>(*start, *end, *t1, *t2, *t3, result); }
int NearestSegmentTriangleD(const VEC3D *start, const VEC3D *end, const VEC3D *t1, const VEC3D *t2, const VEC3D *t3, SEGTRINEARESTD *result) { return NearestSegmentTriangleT<double>(*start, *end, *t1, *t2, *t3, result); }

// 0 whenever any edge of either triangle comes within the touch tolerance of the other.
float TriangleTriangleDistanceSq(VEC3F a1, VEC3F a2, VEC3F a3, VEC3F b1, VEC3F b2, VEC3F b3) { return TriangleTriangleDistanceSqT<float>(a1, a2, a3, b1, b2, b3); }
double TriangleTriangleDistanceSqD(VEC3D a1, VEC3D a2, VEC3D a3, VEC3D b1, VEC3D b2, VEC3D b3) { return TriangleTriangleDistanceSqT<double>(a1, a2, a3, b1, b2, b3); }
float TriangleTriangleDistance(VEC3F a1, VEC3F a2, VEC3F a3, VEC3F b1, VEC3F b2, VEC3F b3) { return FloatSqrt(TriangleTriangleDistanceSqT<float>(a1, a2, a3, b1, b2, b3)); }
double TriangleTriangleDistanceD(VEC3D a1, VEC3D a2, VEC3D a3, VEC3D b1, VEC3D b2, VEC3D b3) { return DoubleSqrt(TriangleTriangleDistanceSqT<double>(a1, a2, a3, b1, b2, b3)); }

} // namespace Quarn
