// Matrix builders of the math subsystem: conversion, identity, inverse,
// product and transpose, planes, look-at views, orthographic and perspective
// projections, rotations about one axis and in the six Euler orders, scaling,
// translation and the viewport; and Euler angles recovered from a rotation.
// Owns the projection screen size (MathState), which the graphics front end
// sets and the projections read for their default aspect. The front end builds
// its camera matrices here and the Direct3D back ends multiply and transpose.

#include "Graphics/QnGraphics.h"
#include "Math/QnMath.h"
#include "Math/QnMathCore.h"

namespace Quarn {

// Both sizes stay 0 until SetProjectionScreenSize runs. While either is 0, EffectiveAspect ignores
// them and falls back to 0.75.
MathStateRecord MathState = {0, 0};

// Stores both values as given, with no checks. A zero in either one keeps the projections on the
// 0.75 default, and the projections read the new size on their next call.
void SetProjectionScreenSize(int32_t width, int32_t height)
{
    MathState.projectionScreenWidth = width;
    MathState.projectionScreenHeight = height;
}

namespace {

// Singular below this in either precision.
constexpr double DeterminantThreshold = 1e-7;
// Near and far planes, and the half field of view's sine, must be this far from 0.
constexpr double DepthThreshold = 1e-4;

// Laplace expansion along the top two rows: s0..s5 are the 2x2 minors of rows 0-1 and c0..c5 those
// of rows 2-3. The determinant sums each s times its complementary c, and each adjugate element
// reuses the same twelve minors. The result is built in r and copied out at the end, so out may
// point at the same matrix as in.
template <typename T> int InvertT(Mat44Of<T> *out, const Mat44Of<T> &in)
{
    const T(&a)[4][4] = in.m;
    const T s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const T s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const T s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const T s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const T s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const T s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const T c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const T c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const T c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const T c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const T c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const T c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const T det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The threshold is absolute, not relative to the matrix's scale. For example, diag(0.001,
    // 0.001, 0.001, 1) has det 1e-9 and returns -1 although it is invertible. On that return *out
    // is left untouched.
    if (det > -T(DeterminantThreshold) && det < T(DeterminantThreshold)) return -1;
    const T inv = T(1) / det;
    Mat44Of<T> r;
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv;
    *out = r;
    return 0;
}

// Goes through the local r, so an in-place transpose (out == in) reads no element after it has
// been overwritten.
template <typename T> int TransposeT(Mat44Of<T> *out, const Mat44Of<T> &in)
{
    Mat44Of<T> r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = in.m[j][i];
    *out = r;
    return 0;
}

// Writes the plane as (n, w) with n of unit length and w = -dot(n, point), so dot(n, x) + w is the
// signed distance of x. For example, point (0, 0, 5) with normal (0, 0, 2) gives (0, 0, 1, -5).
template <typename T> void PlaneT(Vec4Of<T> *out, const Vec3Of<T> &point, const Vec3Of<T> &normal)
{
    // Checked here as well as in UnitOr, so that a too-short normal also sets w to -1 rather than
    // deriving it from UnitOr's (-1, -1, -1).
    if (Dot3(normal, normal) < MathTypes<T>::unitThreshold) {
        *out = {T(-1), T(-1), T(-1), T(-1)};
        return;
    }
    const Vec3Of<T> n = UnitOr(normal, MathTypes<T>::unitThreshold);
    *out = {n.x, n.y, n.z, -Dot3(n, point)};
}

// The three camera axes go into the columns, so that a world point times the
// matrix lands in view space. Nothing is tested: a degenerate eye, target or
// up gives non-finite elements, as callers expect to avoid those themselves.
template <typename T> int LookAtT(Mat44Of<T> *out, const Vec3Of<T> &eye, const Vec3Of<T> &d, const Vec3Of<T> &up)
{
    // r = up x d is the camera's right. v = d x r is then the up direction made exactly
    // perpendicular to d, so the up argument need not be orthogonal to the view direction.
    const Vec3Of<T> r = Cross3(up, d);
    const Vec3Of<T> v = Cross3(d, r);
    // Each axis is divided by its own length, so eye, target and up may be any distance apart.
    // With d and r of unit length, v would already be of unit length.
    const Vec3Of<T> axes[3] = {Scale3(r, T(1) / Sqrt(Dot3(r, r))), Scale3(v, T(1) / Sqrt(Dot3(v, v))),
                               Scale3(d, T(1) / Sqrt(Dot3(d, d)))};
    *out = AxesFrameOf<T>(axes, eye);
    return 0;
}

// Looking along (cos a cos b, sin b, sin a cos b) with the up vector tilted
// back by b; in the matrix's own precision whatever the angles' type.
template <typename T> int LookAtFromAnglesT(Mat44Of<T> *out, const Vec3Of<T> &eye, double horizontal, double vertical)
{
    // Angles are in radians and are narrowed to T before the sine and cosine, so the float form
    // computes its trigonometry in float.
    T sa, ca, sb, cb;
    SinCos(static_cast<T>(horizontal), &sa, &ca);
    SinCos(static_cast<T>(vertical), &sb, &cb);
    // The direction is of unit length, since cos^2 b (cos^2 a + sin^2 a) + sin^2 b = 1. For
    // example, a = b = 0 looks along +X with up (0, 1, 0).
    const Vec3Of<T> direction = {ca * cb, sb, sa * cb};
    const Vec3Of<T> up = {-ca * sb, cb, -sa * sb};
    // The target is formed and subtracted back in the same way as MakeLookAtMatrix does, so the
    // direction passed on may differ from `direction` by rounding when the eye is far from the
    // origin.
    const Vec3Of<T> target = Add3(eye, direction);
    return LookAtT<T>(out, eye, Sub3(target, eye), up);
}

// The aspect here is height over width. Any value >= 0, including 0, is used as given. A negative
// value asks for the screen size: 1920 x 1080 gives 1080 / 1920 = 0.5625. An unset size gives
// 0.75.
template <typename T> T EffectiveAspect(T aspect)
{
    if (aspect >= T(0)) return aspect;
    if (MathState.projectionScreenWidth != 0 && MathState.projectionScreenHeight != 0)
        return static_cast<T>(MathState.projectionScreenHeight) / static_cast<T>(MathState.projectionScreenWidth);
    return T(0.75);
}

// Returns -1 with *out untouched when near and far are within 1e-4 of each other; height and
// aspect are not checked.
template <typename T> int OrthoT(Mat44Of<T> *out, T height, T nearZ, T farZ, T aspect, bool rightHanded)
{
    const T depth = nearZ - farZ;
    if (depth > -T(DepthThreshold) && depth < T(DepthThreshold)) return -1;
    const T k = EffectiveAspect(aspect);
    SetZeroMatrix<T>(out);
    // The view width is height / k. For example, height 10 with k = 0.75 is 13.33 wide, so this
    // element is 0.15.
    out->m[0][0] = T(2) / (height / k);
    out->m[1][1] = T(2) / height;
    // The left-handed form maps z = near to 0 and z = far to 1. For example, near 1 and far 11
    // give z' = (z - 1) / 10. The right-handed form does the same for z = -near and z = -far.
    out->m[2][2] = rightHanded ? T(1) / (nearZ - farZ) : T(1) / (farZ - nearZ);
    out->m[3][2] = nearZ / (nearZ - farZ);
    out->m[3][3] = T(1);
    return 0;
}

// Both failure checks run before SetZeroMatrix, so a -1 return leaves *out as it was.
template <typename T> int PerspectiveT(Mat44Of<T> *out, T fovY, T nearZ, T farZ, T aspect, bool rightHanded)
{
    const T depth = farZ - nearZ;
    if (depth > -T(DepthThreshold) && depth < T(DepthThreshold)) return -1;
    T s, c;
    SinCos(fovY / T(2), &s, &c);
    // This rejects a field of view near 0 (or a whole turn), where the cotangent below would
    // divide by nearly zero.
    if (s > -T(DepthThreshold) && s < T(DepthThreshold)) return -1;
    const T cot = c / s;
    const T k = EffectiveAspect(aspect);
    SetZeroMatrix<T>(out);
    // A 90-degree fovY gives cot 1, so with k = 0.75 this element is 0.75 and m[1][1] is 1.
    out->m[0][0] = cot * k;
    out->m[1][1] = cot;
    if (rightHanded) {
        out->m[2][2] = farZ / (nearZ - farZ);
        out->m[2][3] = T(-1);
        out->m[3][2] = nearZ * farZ / (nearZ - farZ);
    } else {
        // With w = z (m[2][3] = 1), z = near gives 0 after the divide and z = far gives far(far -
        // near)/(far - near)/far = 1. The right-handed branch uses w = -z and maps z = -near and z
        // = -far in the same way.
        out->m[2][2] = farZ / (farZ - nearZ);
        out->m[2][3] = T(1);
        out->m[3][2] = -nearZ * farZ / (farZ - nearZ);
    }
    return 0;
}

enum { AxisX = 0, AxisY = 1, AxisZ = 2 };

// A positive angle turns Y towards Z about X, Z towards X about Y (so X
// towards -Z) and X towards Y about Z.
template <typename T> Mat44Of<T> AxisRotation(int axis, T angle)
{
    T s, c;
    SinCos(angle, &s, &c);
    // Rows a and b are the images of the two other axes under row-vector multiplication. For the Y
    // axis, a = Z and b = X, which is why the sign falls on m[2][0].
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    Mat44Of<T> r = IdentityOf<T>();
    r.m[a][a] = c;
    r.m[a][b] = s;
    r.m[b][a] = -s;
    r.m[b][b] = c;
    return r;
}

// Axis letters in order of application; angles are indexed by axis.
template <typename T> int EulerRotationT(Mat44Of<T> *out, const char *order, T x, T y, T z)
{
    const T angles[3] = {x, y, z};
    // Each letter minus 'X' gives the axis index 0..2. The order must consist of three characters
    // from 'X', 'Y' and 'Z'; every caller passes a literal. Under row vectors the leftmost factor
    // acts first, so order[0] is applied first.
    Mat44Of<T> r = AxisRotation<T>(order[0] - 'X', angles[order[0] - 'X']);
    r = ProductOf<T>(r, AxisRotation<T>(order[1] - 'X', angles[order[1] - 'X']));
    *out = ProductOf<T>(r, AxisRotation<T>(order[2] - 'X', angles[order[2] - 'X']));
    return 0;
}

// Element by element with static_cast, so double to float rounds each entry. The source is read as
// From, so either record type converts to either precision.
template <typename To, typename From> int ConvertT(Mat44Of<To> *out, const From &in)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = static_cast<To>(in.m[i][j]);
    return 0;
}

template <typename T> int ScalingT(Mat44Of<T> *out, T sx, T sy, T sz)
{
    *out = IdentityOf<T>();
    out->m[0][0] = sx;
    out->m[1][1] = sy;
    out->m[2][2] = sz;
    return 0;
}

template <typename T> int TranslationT(Mat44Of<T> *out, T x, T y, T z)
{
    *out = IdentityOf<T>();
    // The translation goes in row 3 because points are multiplied as row vectors, matching
    // AxesFrameOf and the projections.
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return 0;
}

// NDC x in [-1, 1] maps to centreX -/+ width/2. For example, width 800 with centreX 400 sends -1
// to 0 and +1 to 800. y is scaled by ySign * height/2, and z passes through unchanged.
template <typename T> int ViewportT(Mat44Of<T> *out, T centreX, T centreY, T width, T height, T ySign)
{
    SetZeroMatrix<T>(out);
    out->m[0][0] = width / T(2);
    out->m[1][1] = ySign * height / T(2);
    out->m[2][2] = T(1);
    out->m[3][0] = centreX;
    out->m[3][1] = centreY;
    out->m[3][3] = T(1);
    return 0;
}

// One matrix element with a sign, as the Euler recipes name them.
struct Term {
    // Only the sign's sign matters to Read: a negative value negates the element, and anything
    // else reads it as stored.
    int8_t sign;
    uint8_t row, column;
};
template <typename T> T Read(const Mat44Of<T> &m, Term t) { return t.sign < 0 ? -m.m[t.row][t.column] : m.m[t.row][t.column]; }

// How one Euler order is undone. `middle` reads the sine of the middle angle
// (sign-corrected); the outer angles come from arc tangents of element pairs,
// and the middle angle's cosine from P / sin(g) or Q / cos(g), whichever
// divides by the larger value.
struct EulerRecipe {
    // Each axis field is an index 0..2 into the angle array. The lock fields are used only in the
    // gimbal case and the first, second, p and q fields only in the general case.
    Term middle;
    int middleAxis;
    int lockZeroAxis, lockOtherAxis;
    Term lockY, lockX;
    int firstAxis;
    Term firstY, firstX;
    int secondAxis;
    Term secondY, secondX;
    Term p, q;
};

constexpr Term P(int r, int c) { return {1, uint8_t(r), uint8_t(c)}; }
constexpr Term N(int r, int c) { return {-1, uint8_t(r), uint8_t(c)}; }

// For XYZ, m[0][2] = -sin y, which is why the middle term is negated. m[1][2] / m[2][2] give x,
// and m[0][1] / m[0][0] give z.
constexpr EulerRecipe EulerXYZ = {N(0, 2), AxisY, AxisX, AxisZ, N(1, 0), P(1, 1), AxisX, P(1, 2), P(2, 2), AxisZ, P(0, 1), P(0, 0), P(0, 1), P(0, 0)};
constexpr EulerRecipe EulerXZY = {P(0, 1), AxisZ, AxisX, AxisY, P(2, 0), P(2, 2), AxisY, N(0, 2), P(0, 0), AxisX, N(2, 1), P(1, 1), N(2, 1), P(1, 1)};
constexpr EulerRecipe EulerYXZ = {P(1, 2), AxisX, AxisY, AxisZ, P(0, 1), P(0, 0), AxisZ, N(1, 0), P(1, 1), AxisY, N(0, 2), P(2, 2), N(0, 2), P(2, 2)};
constexpr EulerRecipe EulerYZX = {N(1, 0), AxisZ, AxisY, AxisX, N(2, 1), P(2, 2), AxisX, P(1, 2), P(1, 1), AxisY, P(2, 0), P(0, 0), P(2, 0), P(0, 0)};
constexpr EulerRecipe EulerZXY = {N(2, 1), AxisX, AxisZ, AxisY, N(0, 2), P(0, 0), AxisY, P(2, 0), P(2, 2), AxisZ, P(0, 1), P(1, 1), P(0, 1), P(1, 1)};
constexpr EulerRecipe EulerZYX = {P(2, 0), AxisY, AxisZ, AxisX, P(1, 2), P(1, 1), AxisX, N(2, 1), P(2, 2), AxisZ, N(1, 0), P(0, 0), N(1, 0), P(0, 0)};

template <typename T> int EulerAnglesT(const Mat44Of<T> &m, const EulerRecipe &recipe, T *x, T *y, T *z)
{
    constexpr T HalfPi = T(1.57079632679489661923);
    T angles[3];
    int result = 0;
    const T s = Read<T>(m, recipe.middle);
    // The window also accepts values slightly beyond +-1 from rounding. For example, s = 0.999995
    // counts as locked and y becomes +pi/2.
    if ((s > T(0.99999) && s < T(1.000001)) || (s > T(-1.000001) && s < T(-0.99999))) {
        angles[recipe.middleAxis] = s > T(0.5) ? HalfPi : -HalfPi;
        // Once locked, only the sum or difference of the outer angles is determined. One of them
        // is set to 0 and the other takes the whole rotation: for XYZ at y = +pi/2, z receives z -
        // x from atan2(-m[1][0], m[1][1]).
        angles[recipe.lockZeroAxis] = T(0);
        angles[recipe.lockOtherAxis] = Atan2(Read<T>(m, recipe.lockY), Read<T>(m, recipe.lockX));
        result = -1;
    } else {
        angles[recipe.firstAxis] = Atan2(Read<T>(m, recipe.firstY), Read<T>(m, recipe.firstX));
        const T g = Atan2(Read<T>(m, recipe.secondY), Read<T>(m, recipe.secondX));
        angles[recipe.secondAxis] = g;
        T sg, cg;
        SinCos(g, &sg, &cg);
        // When g is near +-pi/2 its cosine is tiny, so the sine is used instead. Because g comes
        // from the same element pair that p and q read, cm comes out as the middle angle's cosine
        // without its sign, keeping the middle angle within [-pi/2, pi/2].
        const T cm = (cg > T(-1e-6) && cg < T(1e-6)) ? Read<T>(m, recipe.p) / sg : Read<T>(m, recipe.q) / cg;
        angles[recipe.middleAxis] = Atan2(s, cm);
    }
    // Any output pointer may be null, and only that angle is then skipped. The angles are written
    // even when -1 reports gimbal lock.
    if (x) *x = angles[0];
    if (y) *y = angles[1];
    if (z) *z = angles[2];
    return result;
}

} // namespace

int CopyMatrixDoubleToFloat(MAT44F *out, const MAT44D *in) { return ConvertT<float>(out, *in); }
int CopyMatrixFloatToDouble(MAT44D *out, const MAT44F *in) { return ConvertT<double>(out, *in); }

int SetIdentityMatrix(MAT44F *out) { *out = IdentityOf<float>(); return 0; }
int SetIdentityMatrixD(MAT44D *out) { *out = IdentityOf<double>(); return 0; }
int InvertMatrix(MAT44F *out, const MAT44F *in) { return InvertT<float>(out, *in); }
int InvertMatrixD(MAT44D *out, const MAT44D *in) { return InvertT<double>(out, *in); }

// The product is computed before the store, so out may point at a or b. A null out computes
// nothing but still returns 0.
int MultiplyMatrices(MAT44F *out, const MAT44F *a, const MAT44F *b)
{
    if (out) *out = ProductOf<float>(*a, *b);
    return 0;
}
int MultiplyMatricesD(MAT44D *out, const MAT44D *a, const MAT44D *b)
{
    if (out) *out = ProductOf<double>(*a, *b);
    return 0;
}

int TransposeMatrixInto(MAT44F *out, const MAT44F *in) { return TransposeT<float>(out, *in); }
int TransposeMatrixIntoD(MAT44D *out, const MAT44D *in) { return TransposeT<double>(out, *in); }
void MakeNormalizedPlane(VEC4F *out, const VEC3F *point, const VEC3F *normal) { PlaneT<float>(out, *point, *normal); }
void MakeNormalizedPlaneD(VEC4D *out, const VEC3D *point, const VEC3D *normal) { PlaneT<double>(out, *point, *normal); }

int MakeLookAtMatrix(MAT44F *out, const VEC3F *eye, const VEC3F *target, const VEC3F *up) { return LookAtT<float>(out, *eye, Sub3(*target, *eye), *up); }
int MakeLookAtMatrixD(MAT44D *out, const VEC3D *eye, const VEC3D *target, const VEC3D *up) { return LookAtT<double>(out, *eye, Sub3(*target, *eye), *up); }
// The right-handed forms pass eye - target as the third axis, so the same LookAtT puts the view
// looking down its -Z.
int MakeLookAtMatrixRH(MAT44F *out, const VEC3F *eye, const VEC3F *target, const VEC3F *up) { return LookAtT<float>(out, *eye, Sub3(*eye, *target), *up); }
int MakeLookAtMatrixRHD(MAT44D *out, const VEC3D *eye, const VEC3D *target, const VEC3D *up) { return LookAtT<double>(out, *eye, Sub3(*eye, *target), *up); }
int MakeLookAtMatrixFromAngles(MAT44F *out, const VEC3F *eye, double horizontal, double vertical) { return LookAtFromAnglesT<float>(out, *eye, horizontal, vertical); }
int MakeLookAtMatrixFromAnglesD(MAT44D *out, const VEC3D *eye, double horizontal, double vertical) { return LookAtFromAnglesT<double>(out, *eye, horizontal, vertical); }

// T is deduced from the arguments, so these calls instantiate OrthoT and PerspectiveT in the
// caller's precision. A negative aspect asks for the screen-size default.
int MakeOrthoMatrix(MAT44F *out, float height, float nearZ, float farZ, float aspect) { return OrthoT(out, height, nearZ, farZ, aspect, false); }
int MakeOrthoMatrixD(MAT44D *out, double height, double nearZ, double farZ, double aspect) { return OrthoT(out, height, nearZ, farZ, aspect, false); }
int MakeOrthoMatrixRH(MAT44F *out, float height, float nearZ, float farZ, float aspect) { return OrthoT(out, height, nearZ, farZ, aspect, true); }
int MakeOrthoMatrixRHD(MAT44D *out, double height, double nearZ, double farZ, double aspect) { return OrthoT(out, height, nearZ, farZ, aspect, true); }
int MakePerspectiveMatrix(MAT44F *out, float fovY, float nearZ, float farZ, float aspect) { return PerspectiveT(out, fovY, nearZ, farZ, aspect, false); }
int MakePerspectiveMatrixD(MAT44D *out, double fovY, double nearZ, double farZ, double aspect) { return PerspectiveT(out, fovY, nearZ, farZ, aspect, false); }
int MakePerspectiveMatrixRH(MAT44F *out, float fovY, float nearZ, float farZ, float aspect) { return PerspectiveT(out, fovY, nearZ, farZ, aspect, true); }
int MakePerspectiveMatrixRHD(MAT44D *out, double fovY, double nearZ, double farZ, double aspect) { return PerspectiveT(out, fovY, nearZ, farZ, aspect, true); }

// The single-axis builders have no failure case and always return 0.
int MakeRotationXMatrix(MAT44F *out, float angle) { *out = AxisRotation<float>(AxisX, angle); return 0; }
int MakeRotationXMatrixD(MAT44D *out, double angle) { *out = AxisRotation<double>(AxisX, angle); return 0; }
int MakeRotationYMatrix(MAT44F *out, float angle) { *out = AxisRotation<float>(AxisY, angle); return 0; }
int MakeRotationYMatrixD(MAT44D *out, double angle) { *out = AxisRotation<double>(AxisY, angle); return 0; }
int MakeRotationZMatrix(MAT44F *out, float angle) { *out = AxisRotation<float>(AxisZ, angle); return 0; }
int MakeRotationZMatrixD(MAT44D *out, double angle) { *out = AxisRotation<double>(AxisZ, angle); return 0; }

// The name's letter order is the order in which the rotations are applied. The x, y and z
// arguments still go to the X, Y and Z rotations whatever that order is.
int MakeRotationXYZMatrix(MAT44F *out, float x, float y, float z) { return EulerRotationT<float>(out, "XYZ", x, y, z); }
int MakeRotationXYZMatrixD(MAT44D *out, double x, double y, double z) { return EulerRotationT<double>(out, "XYZ", x, y, z); }
int MakeRotationXZYMatrix(MAT44F *out, float x, float y, float z) { return EulerRotationT<float>(out, "XZY", x, y, z); }
int MakeRotationXZYMatrixD(MAT44D *out, double x, double y, double z) { return EulerRotationT<double>(out, "XZY", x, y, z); }
int MakeRotationYXZMatrix(MAT44F *out, float x, float y, float z) { return EulerRotationT<float>(out, "YXZ", x, y, z); }
int MakeRotationYXZMatrixD(MAT44D *out, double x, double y, double z) { return EulerRotationT<double>(out, "YXZ", x, y, z); }
int MakeRotationYZXMatrix(MAT44F *out, float x, float y, float z) { return EulerRotationT<float>(out, "YZX", x, y, z); }
int MakeRotationYZXMatrixD(MAT44D *out, double x, double y, double z) { return EulerRotationT<double>(out, "YZX", x, y, z); }
int MakeRotationZXYMatrix(MAT44F *out, float x, float y, float z) { return EulerRotationT<float>(out, "ZXY", x, y, z); }
int MakeRotationZXYMatrixD(MAT44D *out, double x, double y, double z) { return EulerRotationT<double>(out, "ZXY", x, y, z); }
int MakeRotationZYXMatrix(MAT44F *out, float x, float y, float z) { return EulerRotationT<float>(out, "ZYX", x, y, z); }
int MakeRotationZYXMatrixD(MAT44D *out, double x, double y, double z) { return EulerRotationT<double>(out, "ZYX", x, y, z); }

int MakeScalingMatrix(MAT44F *out, float sx, float sy, float sz) { return ScalingT<float>(out, sx, sy, sz); }
int MakeScalingMatrixD(MAT44D *out, double sx, double sy, double sz) { return ScalingT<double>(out, sx, sy, sz); }
int MakeTranslationMatrix(MAT44F *out, float x, float y, float z) { return TranslationT<float>(out, x, y, z); }
int MakeTranslationMatrixD(MAT44D *out, double x, double y, double z) { return TranslationT<double>(out, x, y, z); }

// Only the float form follows the graphics state's y direction: the front end
// builds its own viewport with the double form and passes a signed height.
int MakeViewportMatrix(MAT44F *out, float centreX, float centreY, float width, float height)
{
    // A nonzero flag keeps y as is. Zero makes the y scale -height/2, so NDC y = +1 lands at
    // centreY - height/2.
    return ViewportT(out, centreX, centreY, width, height, GraphicsState.ViewportYSignFlag != 0 ? 1.0f : -1.0f);
}
int MakeViewportMatrixD(MAT44D *out, double centreX, double centreY, double width, double height)
{
    // Always flips y; callers wanting the other direction pass a negative height.
    return ViewportT(out, centreX, centreY, width, height, -1.0);
}

// Returns 0 normally and -1 at gimbal lock, where the recovered angles still reproduce the
// rotation but one outer angle has been forced to 0.
int MatrixToEulerXYZ(const MAT44F *matrix, float *x, float *y, float *z) { return EulerAnglesT(*matrix, EulerXYZ, x, y, z); }
int MatrixToEulerXYZD(const MAT44D *matrix, double *x, double *y, double *z) { return EulerAnglesT(*matrix, EulerXYZ, x, y, z); }
int MatrixToEulerXZY(const MAT44F *matrix, float *x, float *y, float *z) { return EulerAnglesT(*matrix, EulerXZY, x, y, z); }
int MatrixToEulerXZYD(const MAT44D *matrix, double *x, double *y, double *z) { return EulerAnglesT(*matrix, EulerXZY, x, y, z); }
int MatrixToEulerYXZ(const MAT44F *matrix, float *x, float *y, float *z) { return EulerAnglesT(*matrix, EulerYXZ, x, y, z); }
int MatrixToEulerYXZD(const MAT44D *matrix, double *x, double *y, double *z) { return EulerAnglesT(*matrix, EulerYXZ, x, y, z); }
int MatrixToEulerYZX(const MAT44F *matrix, float *x, float *y, float *z) { return EulerAnglesT(*matrix, EulerYZX, x, y, z); }
int MatrixToEulerYZXD(const MAT44D *matrix, double *x, double *y, double *z) { return EulerAnglesT(*matrix, EulerYZX, x, y, z); }
int MatrixToEulerZXY(const MAT44F *matrix, float *x, float *y, float *z) { return EulerAnglesT(*matrix, EulerZXY, x, y, z); }
int MatrixToEulerZXYD(const MAT44D *matrix, double *x, double *y, double *z) { return EulerAnglesT(*matrix, EulerZXY, x, y, z); }
int MatrixToEulerZYX(const MAT44F *matrix, float *x, float *y, float *z) { return EulerAnglesT(*matrix, EulerZYX, x, y, z); }
int MatrixToEulerZYXD(const MAT44D *matrix, double *x, double *y, double *z) { return EulerAnglesT(*matrix, EulerZYX, x, y, z); }

} // namespace Quarn
