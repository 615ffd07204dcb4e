// Shared inside the math sources: the mapping from a scalar type to its
// vector, matrix and quaternion records, the runtime wrappers chosen by
// scalar type, and the small vector helpers every algorithm needs. Each
// algorithm is written once as a template over the scalar and instantiated by
// the float and double entry points.
#pragma once

#include "Quarn/QnMath.h"
#include "Base/QnRuntime.h"

namespace Quarn {

template <typename T> struct MathTypes;
template <> struct MathTypes<float> {
    using Vec3 = VEC3F;
    using Vec4 = VEC4F;
    using Mat44 = MAT44F;
    using Quat = QUATF;
    using SegPointNearest = SEGPOINTNEAREST;
    using SegSegNearest = SEGSEGNEAREST;
    using PlanePointNearest = PLANEPOINTNEAREST;
    using SegHit = SEGHIT;
    using TriPointNearest = TRIPOINTNEAREST;
    using SegTriNearest = SEGTRINEAREST;
    // Squared lengths below this are too short to divide by.
    static constexpr float unitThreshold = 1e-7f;
};
template <> struct MathTypes<double> {
    using Vec3 = VEC3D;
    using Vec4 = VEC4D;
    using Mat44 = MAT44D;
    using Quat = QUATD;
    using SegPointNearest = SEGPOINTNEARESTD;
    using SegSegNearest = SEGSEGNEARESTD;
    using PlanePointNearest = PLANEPOINTNEARESTD;
    using SegHit = SEGHITD;
    using TriPointNearest = TRIPOINTNEARESTD;
    using SegTriNearest = SEGTRINEARESTD;
    static constexpr double unitThreshold = 1e-9;
};
template <typename T> using Vec3Of = typename MathTypes<T>::Vec3;
template <typename T> using Vec4Of = typename MathTypes<T>::Vec4;
template <typename T> using Mat44Of = typename MathTypes<T>::Mat44;
template <typename T> using QuatOf = typename MathTypes<T>::Quat;
template <typename T> using SegPointOf = typename MathTypes<T>::SegPointNearest;
template <typename T> using SegSegOf = typename MathTypes<T>::SegSegNearest;
template <typename T> using PlanePointOf = typename MathTypes<T>::PlanePointNearest;
template <typename T> using SegHitOf = typename MathTypes<T>::SegHit;
template <typename T> using TriPointOf = typename MathTypes<T>::TriPointNearest;
template <typename T> using SegTriOf = typename MathTypes<T>::SegTriNearest;

// The public functions one math source builds on from another, under one name
// per scalar type so that the templates can call them.
#define QN_MATH_CALLS(CALL)                                                                        \
    CALL(SegmentPointDistanceSq); CALL(SegmentSegmentDistanceSq); CALL(NearestSegmentSegment);     \
    CALL(LineLineClosestRates); CALL(PlanePlaneIntersectLine); CALL(ClosestPointOnTriangle);       \
    CALL(IntersectSegmentTriangle); CALL(SegmentTriangleDistanceSq)
#define QN_MATH_CALL(name) static constexpr auto name = &Quarn::name
#define QN_MATH_CALLD(name) static constexpr auto name = &Quarn::name##D
template <typename T> struct MathCalls;
template <> struct MathCalls<float> {
    QN_MATH_CALLS(QN_MATH_CALL);
};
template <> struct MathCalls<double> {
    QN_MATH_CALLS(QN_MATH_CALLD);
};
#undef QN_MATH_CALL
#undef QN_MATH_CALLD
#undef QN_MATH_CALLS

inline float Sqrt(float x) { return FloatSqrt(x); }
inline double Sqrt(double x) { return DoubleSqrt(x); }
inline float Acos(float x) { return FloatAcos(x); }
inline double Acos(double x) { return DoubleAcos(x); }
inline float Atan2(float y, float x) { return FloatAtan2(y, x); }
inline double Atan2(double y, double x) { return DoubleAtan2(y, x); }
inline void SinCos(float angle, float *sine, float *cosine) { FloatSinCos(angle, sine, cosine); }
inline void SinCos(double angle, double *sine, double *cosine) { DoubleSinCos(angle, sine, cosine); }

template <typename V> inline V Add3(const V &a, const V &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
template <typename V> inline V Sub3(const V &a, const V &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
template <typename V, typename T> inline V Scale3(const V &a, T s) { return {a.x * s, a.y * s, a.z * s}; }
template <typename V> inline auto Dot3(const V &a, const V &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <typename V> inline V Cross3(const V &a, const V &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <typename V> inline auto DistanceSq3(const V &a, const V &b)
{
    const V gap = Sub3(a, b);
    return Dot3(gap, gap);
}
template <typename T> inline T Smaller(T a, T b) { return b < a ? b : a; }
template <typename T> inline T Larger(T a, T b) { return a < b ? b : a; }

// v / |v|, or (-1, -1, -1) when the squared length is below the threshold
// (a length exactly at the threshold still divides).
template <typename V, typename T> inline V UnitOr(const V &v, T threshold)
{
    const T lengthSq = Dot3(v, v);
    if (lengthSq < threshold) return {T(-1), T(-1), T(-1)};
    const T length = Sqrt(lengthSq);
    return {v.x / length, v.y / length, v.z / length};
}

template <typename T> inline void SetZeroMatrix(Mat44Of<T> *out)
{
    for (auto &row : out->m)
        for (T &e : row) e = T(0);
}

template <typename T> inline Mat44Of<T> IdentityOf()
{
    Mat44Of<T> r;
    SetZeroMatrix<T>(&r);
    r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = T(1);
    return r;
}

template <typename T> inline Mat44Of<T> ProductOf(const Mat44Of<T> &a, const Mat44Of<T> &b)
{
    Mat44Of<T> r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// The axes as columns and row 3 = (-dot(origin, axis) ...), so that a point
// times the matrix gives its coordinates in the frame: look-at views and
// MatrixToAxesFrame share it.
template <typename T> inline Mat44Of<T> AxesFrameOf(const Vec3Of<T> (&axes)[3], const Vec3Of<T> &origin)
{
    Mat44Of<T> m;
    for (int j = 0; j < 3; ++j) {
        m.m[0][j] = axes[j].x;
        m.m[1][j] = axes[j].y;
        m.m[2][j] = axes[j].z;
        m.m[3][j] = -Dot3(axes[j], origin);
    }
    m.m[0][3] = m.m[1][3] = m.m[2][3] = T(0);
    m.m[3][3] = T(1);
    return m;
}

} // namespace Quarn
