// Vector functions of the math subsystem: unit vectors, lengths and angles,
// axis rotations, the Into arithmetic over VEC3F / VEC3D, and transforming
// points, directions and four-component vectors by a matrix. Pure functions
// with no state; the graphics front end, the back ends and 3D sound call them.

#include "Math/QnMathCore.h"

namespace Quarn {

namespace {

// The length and axis-angle tests stay at 1e-7 in double too, unlike the
// unit-vector test, which tightens to 1e-9.
constexpr double LengthThreshold = 1e-7;

template <typename T> T VectorLengthT(T x, T y, T z)
{
    const T lengthSq = x * x + y * y + z * z;
    if (lengthSq < T(LengthThreshold)) return T(0);
    return Sqrt(lengthSq);
}

template <typename T> T VectorAngleCosT(const Vec3Of<T> &a, const Vec3Of<T> &b)
{
    const T threshold = MathTypes<T>::unitThreshold;
    const T c = Dot3(UnitOr(a, threshold), UnitOr(b, threshold));
    if (c < T(-1)) return T(-1);
    if (c > T(1)) return T(1);
    return c;
}

// Rotation by the quaternion of half the negated angle: q v q* written out,
// which is v x R for the matrix builders' rotation about the axis.
template <typename T> Vec3Of<T> RotateAxisAngleT(const Vec3Of<T> &v, const Vec3Of<T> &axis, T angle)
{
    const T lengthSq = Dot3(axis, axis);
    if (lengthSq < T(LengthThreshold)) return {T(-1), T(-1), T(-1)};
    const Vec3Of<T> n = Scale3(axis, T(1) / Sqrt(lengthSq));
    T s, qw;
    SinCos(-angle / T(2), &s, &qw);
    const Vec3Of<T> qv = Scale3(n, s);
    const Vec3Of<T> p = Add3(Scale3(v, qw), Cross3(v, qv));
    const T u = Dot3(v, qv);
    return Add3(Add3(Scale3(p, qw), Scale3(qv, u)), Cross3(p, qv));
}

enum class Axis { X, Y, Z };

// Sine and cosine in the vector's own precision, whatever the angle's type.
template <typename T> int RotateAboutAxisT(Vec3Of<T> *out, const Vec3Of<T> *in, double angle, Axis axis)
{
    T s, c;
    SinCos(static_cast<T>(angle), &s, &c);
    const T x = in->x, y = in->y, z = in->z;
    switch (axis) {
    case Axis::X: *out = {x, y * c + z * s, z * c - y * s}; break;
    case Axis::Y: *out = {x * c - z * s, y, z * c + x * s}; break;
    case Axis::Z: *out = {x * c - y * s, y * c + x * s, z}; break;
    }
    return 0;
}

// (x, y, z, w) x M. A NULL w leaves row 3 out altogether (a direction); the
// inputs are copied first so that out may alias in.
template <typename T> void TransformT(Vec3Of<T> *out, T *outW, const Vec3Of<T> &in, const T *w, const Mat44Of<T> &m)
{
    const T x = in.x, y = in.y, z = in.z;
    T r[4];
    for (int j = 0; j < 4; ++j) r[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j];
    if (w) {
        const T wv = *w;
        for (int j = 0; j < 4; ++j) r[j] += wv * m.m[3][j];
    }
    *out = {r[0], r[1], r[2]};
    if (outW) *outW = r[3];
}

} // namespace

VEC3F UnitVector(float x, float y, float z) { return UnitOr(VEC3F{x, y, z}, MathTypes<float>::unitThreshold); }
VEC3D UnitVectorD(double x, double y, double z) { return UnitOr(VEC3D{x, y, z}, MathTypes<double>::unitThreshold); }
float VectorLength(float x, float y, float z) { return VectorLengthT(x, y, z); }
double VectorLengthD(double x, double y, double z) { return VectorLengthT(x, y, z); }
float VectorAngleCos(VEC3F a, VEC3F b) { return VectorAngleCosT<float>(a, b); }
double VectorAngleCosD(VEC3D a, VEC3D b) { return VectorAngleCosT<double>(a, b); }
float VectorAngle(VEC3F a, VEC3F b) { return FloatAcos(VectorAngleCosT<float>(a, b)); }
double VectorAngleD(VEC3D a, VEC3D b) { return DoubleAcos(VectorAngleCosT<double>(a, b)); }
VEC3F RotateVectorAxisAngle(VEC3F v, VEC3F axis, float angle) { return RotateAxisAngleT<float>(v, axis, angle); }
VEC3D RotateVectorAxisAngleD(VEC3D v, VEC3D axis, double angle) { return RotateAxisAngleT<double>(v, axis, angle); }

int AddVectorInto(VEC3F *out, const VEC3F *a, const VEC3F *b) { *out = Add3(*a, *b); return 0; }
int AddVectorIntoD(VEC3D *out, const VEC3D *a, const VEC3D *b) { *out = Add3(*a, *b); return 0; }
int SubVectorInto(VEC3F *out, const VEC3F *a, const VEC3F *b) { *out = Sub3(*a, *b); return 0; }
int SubVectorIntoD(VEC3D *out, const VEC3D *a, const VEC3D *b) { *out = Sub3(*a, *b); return 0; }

int MulVectorInto(VEC3F *out, const VEC3F *a, const VEC3F *b)
{
    *out = {a->x * b->x, a->y * b->y, a->z * b->z};
    return 0;
}
int MulVectorIntoD(VEC3D *out, const VEC3D *a, const VEC3D *b)
{
    *out = {a->x * b->x, a->y * b->y, a->z * b->z};
    return 0;
}

int ScaleVectorInto(VEC3F *out, const VEC3F *in, float scale) { *out = Scale3(*in, scale); return 0; }
int ScaleVectorIntoD(VEC3D *out, const VEC3D *in, double scale) { *out = Scale3(*in, scale); return 0; }
float DotVectors(const VEC3F *a, const VEC3F *b) { return Dot3(*a, *b); }
double DotVectorsD(const VEC3D *a, const VEC3D *b) { return Dot3(*a, *b); }
int CrossVectorInto(VEC3F *out, const VEC3F *a, const VEC3F *b) { *out = Cross3(*a, *b); return 0; }
int CrossVectorIntoD(VEC3D *out, const VEC3D *a, const VEC3D *b) { *out = Cross3(*a, *b); return 0; }
int NormalizeVectorInto(VEC3F *out, const VEC3F *in) { *out = Scale3(*in, 1.0f / FloatSqrt(Dot3(*in, *in))); return 0; }
int NormalizeVectorIntoD(VEC3D *out, const VEC3D *in) { *out = Scale3(*in, 1.0 / DoubleSqrt(Dot3(*in, *in))); return 0; }

int VectorDoubleToFloat(VEC3F *out, const VEC3D *in)
{
    *out = {static_cast<float>(in->x), static_cast<float>(in->y), static_cast<float>(in->z)};
    return 0;
}
int VectorFloatToDouble(VEC3D *out, const VEC3F *in)
{
    *out = {in->x, in->y, in->z};
    return 0;
}

int RotateVectorXInto(VEC3F *out, const VEC3F *in, double angle) { return RotateAboutAxisT<float>(out, in, angle, Axis::X); }
int RotateVectorXIntoD(VEC3D *out, const VEC3D *in, double angle) { return RotateAboutAxisT<double>(out, in, angle, Axis::X); }
int RotateVectorYInto(VEC3F *out, const VEC3F *in, double angle) { return RotateAboutAxisT<float>(out, in, angle, Axis::Y); }
int RotateVectorYIntoD(VEC3D *out, const VEC3D *in, double angle) { return RotateAboutAxisT<double>(out, in, angle, Axis::Y); }
int RotateVectorZInto(VEC3F *out, const VEC3F *in, double angle) { return RotateAboutAxisT<float>(out, in, angle, Axis::Z); }
int RotateVectorZIntoD(VEC3D *out, const VEC3D *in, double angle) { return RotateAboutAxisT<double>(out, in, angle, Axis::Z); }

// Affine: the fourth component is neither computed nor divided by.
int TransformPointInto(VEC3F *out, const VEC3F *in, const MAT44F *matrix)
{
    const float one = 1.0f;
    TransformT<float>(out, nullptr, *in, &one, *matrix);
    return 0;
}
int TransformPointIntoD(VEC3D *out, const VEC3D *in, const MAT44D *matrix)
{
    const double one = 1.0;
    TransformT<double>(out, nullptr, *in, &one, *matrix);
    return 0;
}
int TransformDirectionInto(VEC3F *out, const VEC3F *in, const MAT44F *matrix) { TransformT<float>(out, nullptr, *in, nullptr, *matrix); return 0; }
int TransformDirectionIntoD(VEC3D *out, const VEC3D *in, const MAT44D *matrix) { TransformT<double>(out, nullptr, *in, nullptr, *matrix); return 0; }

int TransformVec4Into(VEC3F *out, float *outW, const VEC3F *in, const float *inW, const MAT44F *matrix)
{
    TransformT<float>(out, outW, *in, inW, *matrix);
    return 0;
}
int TransformVec4IntoD(VEC3D *out, double *outW, const VEC3D *in, const double *inW, const MAT44D *matrix)
{
    TransformT<double>(out, outW, *in, inW, *matrix);
    return 0;
}

} // namespace Quarn
