// Matrices by value, rotations about any axis and between two directions,
// and the axis-angle quaternion. The value forms take and return whole
// records; where a builder already exists they run it, so both styles give
// the same bits. The graphics front end builds its 3D shapes' placement with
// MatrixFromAxes; the rest are public operations for programs.

#include "Math/QnMathCore.h"

namespace Quarn {

namespace {

// Calls a builder that writes through a pointer and hands back the record.
template <typename R, typename... Args, typename... Values> R Built(int (*builder)(R *, Args...), Values... values)
{
    R r;
    builder(&r, values...);
    return r;
}

template <typename T> Mat44Of<T> AddT(const Mat44Of<T> &a, const Mat44Of<T> &b)
{
    Mat44Of<T> r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[i][j] + b.m[i][j];
    return r;
}

template <typename T> Mat44Of<T> ScaledT(const Mat44Of<T> &m, T s)
{
    Mat44Of<T> r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[i][j] * s;
    return r;
}

// Built from an orthonormal frame (e, g, n) around the axis n: each column
// turns its e and g parts by the angle and keeps its n part. With a too-short
// axis n becomes (-1, -1, -1) and the construction goes on regardless.
template <typename T> Mat44Of<T> RotationAxisT(const Vec3Of<T> &axis, T angle)
{
    const T threshold = MathTypes<T>::unitThreshold;
    const Vec3Of<T> n = UnitOr(axis, threshold);
    // Near the Y axis, crossing with Y would lose the frame's precision.
    const Vec3Of<T> helper = n.x * n.x + n.z * n.z < T(1e-5) ? Vec3Of<T>{0, 0, 1} : Vec3Of<T>{0, 1, 0};
    const Vec3Of<T> c = Cross3(n, helper);
    const Vec3Of<T> g = UnitOr(c, threshold);
    const Vec3Of<T> e = UnitOr(Cross3(c, n), threshold);
    T s, k;
    SinCos(angle, &s, &k);
    const T ec[3] = {e.x, e.y, e.z}, gc[3] = {g.x, g.y, g.z}, nc[3] = {n.x, n.y, n.z};
    Mat44Of<T> r = IdentityOf<T>();
    for (int j = 0; j < 3; ++j) {
        const T eTurned = k * ec[j] + s * gc[j];
        const T gTurned = k * gc[j] - s * ec[j];
        for (int i = 0; i < 3; ++i) r.m[i][j] = eTurned * ec[i] + gTurned * gc[i] + nc[j] * nc[i];
    }
    return r;
}

template <typename T> Mat44Of<T> RotationBetweenT(const Vec3Of<T> &from, const Vec3Of<T> &to)
{
    Vec3Of<T> axis = Cross3(from, to);
    // Parallel or opposite directions: any axis will do, and X is the agreed one.
    if (Dot3(axis, axis) < T(1e-7)) axis = {1, 0, 0};
    T cosine;
    if constexpr (sizeof(T) == sizeof(float))
        cosine = VectorAngleCos(from, to);
    else
        cosine = VectorAngleCosD(from, to);
    return RotationAxisT<T>(axis, Acos(cosine));
}

template <typename T> Mat44Of<T> RotationPartT(Mat44Of<T> m)
{
    m.m[0][3] = m.m[1][3] = m.m[2][3] = T(0);
    m.m[3][0] = m.m[3][1] = m.m[3][2] = T(0);
    m.m[3][3] = T(1);
    return m;
}

template <typename T> Mat44Of<T> FromAxesT(const Vec3Of<T> &x, const Vec3Of<T> &y, const Vec3Of<T> &z, const Vec3Of<T> &p)
{
    const Vec3Of<T> rows[4] = {x, y, z, p};
    Mat44Of<T> m;
    for (int i = 0; i < 4; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
        m.m[i][3] = T(0);
    }
    m.m[3][3] = T(1);
    return m;
}

template <typename T> Vec3Of<T> ColumnLengthsT(const Mat44Of<T> &m)
{
    T lengths[3];
    for (int j = 0; j < 3; ++j) lengths[j] = Sqrt(m.m[0][j] * m.m[0][j] + m.m[1][j] * m.m[1][j] + m.m[2][j] * m.m[2][j]);
    return {lengths[0], lengths[1], lengths[2]};
}

// The axis test stays at 1e-7 in double too.
template <typename T> QuatOf<T> AxisAngleQuatT(T x, T y, T z, T angle)
{
    const T q = x * x + y * y + z * z;
    if (q < T(1e-7)) return {T(-1), T(-1), T(-1), T(-1)};
    const T length = Sqrt(q);
    T s, c;
    SinCos(angle / T(2), &s, &c);
    return {x / length * s, y / length * s, z / length * s, c};
}

} // namespace

MAT44F MatrixIdentity() { return IdentityOf<float>(); }
MAT44D MatrixIdentityD() { return IdentityOf<double>(); }
MAT44F MatrixAdd(MAT44F a, MAT44F b) { return AddT<float>(a, b); }
MAT44D MatrixAddD(MAT44D a, MAT44D b) { return AddT<double>(a, b); }
MAT44F MatrixProduct(MAT44F a, MAT44F b) { return ProductOf<float>(a, b); }
MAT44D MatrixProductD(MAT44D a, MAT44D b) { return ProductOf<double>(a, b); }
MAT44F MatrixScaled(MAT44F m, float s) { return ScaledT<float>(m, s); }
MAT44D MatrixScaledD(MAT44D m, double s) { return ScaledT<double>(m, s); }
MAT44F MatrixTransposed(MAT44F m) { return Built(TransposeMatrixInto, &m); }
MAT44D MatrixTransposedD(MAT44D m) { return Built(TransposeMatrixIntoD, &m); }

MAT44F MatrixInverse(MAT44F m)
{
    MAT44F r;
    return InvertMatrix(&r, &m) == 0 ? r : IdentityOf<float>();
}
MAT44D MatrixInverseD(MAT44D m)
{
    MAT44D r;
    return InvertMatrixD(&r, &m) == 0 ? r : IdentityOf<double>();
}

MAT44F MatrixTranslation(VEC3F t) { return Built(MakeTranslationMatrix, t.x, t.y, t.z); }
MAT44D MatrixTranslationD(VEC3D t) { return Built(MakeTranslationMatrixD, t.x, t.y, t.z); }
MAT44F MatrixScaling(VEC3F s) { return Built(MakeScalingMatrix, s.x, s.y, s.z); }
MAT44D MatrixScalingD(VEC3D s) { return Built(MakeScalingMatrixD, s.x, s.y, s.z); }
MAT44F MatrixRotationX(float angle) { return Built(MakeRotationXMatrix, angle); }
MAT44D MatrixRotationXD(double angle) { return Built(MakeRotationXMatrixD, angle); }
MAT44F MatrixRotationY(float angle) { return Built(MakeRotationYMatrix, angle); }
MAT44D MatrixRotationYD(double angle) { return Built(MakeRotationYMatrixD, angle); }
MAT44F MatrixRotationZ(float angle) { return Built(MakeRotationZMatrix, angle); }
MAT44D MatrixRotationZD(double angle) { return Built(MakeRotationZMatrixD, angle); }
MAT44F MatrixRotationAxis(VEC3F axis, float angle) { return RotationAxisT<float>(axis, angle); }
MAT44D MatrixRotationAxisD(VEC3D axis, double angle) { return RotationAxisT<double>(axis, angle); }
MAT44F MatrixRotationBetween(VEC3F from, VEC3F to) { return RotationBetweenT<float>(from, to); }
MAT44D MatrixRotationBetweenD(VEC3D from, VEC3D to) { return RotationBetweenT<double>(from, to); }
MAT44F MatrixRotationPart(MAT44F m) { return RotationPartT<float>(m); }
MAT44D MatrixRotationPartD(MAT44D m) { return RotationPartT<double>(m); }
MAT44F MatrixFromAxes(VEC3F xAxis, VEC3F yAxis, VEC3F zAxis, VEC3F position) { return FromAxesT<float>(xAxis, yAxis, zAxis, position); }
MAT44D MatrixFromAxesD(VEC3D xAxis, VEC3D yAxis, VEC3D zAxis, VEC3D position) { return FromAxesT<double>(xAxis, yAxis, zAxis, position); }

MAT44F MatrixToAxesFrame(VEC3F xAxis, VEC3F yAxis, VEC3F zAxis, VEC3F origin)
{
    const VEC3F axes[3] = {xAxis, yAxis, zAxis};
    return AxesFrameOf<float>(axes, origin);
}
MAT44D MatrixToAxesFrameD(VEC3D xAxis, VEC3D yAxis, VEC3D zAxis, VEC3D origin)
{
    const VEC3D axes[3] = {xAxis, yAxis, zAxis};
    return AxesFrameOf<double>(axes, origin);
}

VEC3F MatrixColumnLengths(MAT44F m) { return ColumnLengthsT<float>(m); }
VEC3D MatrixColumnLengthsD(MAT44D m) { return ColumnLengthsT<double>(m); }
QUATF MakeAxisAngleQuat(float x, float y, float z, float angle) { return AxisAngleQuatT<float>(x, y, z, angle); }
QUATD MakeAxisAngleQuatD(double x, double y, double z, double angle) { return AxisAngleQuatT<double>(x, y, z, angle); }

} // namespace Quarn
