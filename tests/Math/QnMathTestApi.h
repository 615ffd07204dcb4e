// The float and double forms of the math functions under one name per
// precision (with the engine's own type mapping), so that each behaviour is written once as a typed test and run
// against both forms.
#pragma once

#include "Graphics/QnGraphics.h"
#include "Math/QnMath.h"
#include "Math/QnMathCore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MathTest {

using namespace Quarn;

// Pi in double, used as an expected value and as an angle; it is narrowed to TypeParam wherever a
// typed function takes it.
constexpr double Pi = 3.14159265358979323846;

// Each expansion declares a static constexpr pointer whose type `auto` deduces from the function
// itself, so a test calls A::Name with exactly that function's signature; QN_MATH_APID binds the
// name with a D appended.
#define QN_MATH_API(name) static constexpr auto name = &Quarn::name
#define QN_MATH_APID(name) static constexpr auto name = &Quarn::name##D

// Both specializations expand this one list, so the float and double Api carry the same member
// names; an entry added here needs both the plain and the D-suffixed function to exist or neither
// specialization compiles.
#define QN_MATH_FUNCTIONS(API)                                                                                  \
    API(UnitVector); API(VectorLength); API(VectorAngleCos); API(VectorAngle); API(RotateVectorAxisAngle);       \
    API(AddVectorInto); API(SubVectorInto); API(MulVectorInto); API(ScaleVectorInto); API(DotVectors);          \
    API(CrossVectorInto); API(NormalizeVectorInto); API(RotateVectorXInto); API(RotateVectorYInto);             \
    API(RotateVectorZInto); API(TransformPointInto); API(TransformDirectionInto); API(TransformVec4Into);       \
    API(SetIdentityMatrix); API(InvertMatrix); API(MultiplyMatrices); API(TransposeMatrixInto);                 \
    API(MakeNormalizedPlane); API(MakeLookAtMatrix); API(MakeLookAtMatrixRH); API(MakeLookAtMatrixFromAngles);  \
    API(MakeOrthoMatrix); API(MakeOrthoMatrixRH); API(MakePerspectiveMatrix); API(MakePerspectiveMatrixRH);     \
    API(MakeRotationXMatrix); API(MakeRotationYMatrix); API(MakeRotationZMatrix);                               \
    API(MakeRotationXYZMatrix); API(MakeRotationXZYMatrix); API(MakeRotationYXZMatrix);                         \
    API(MakeRotationYZXMatrix); API(MakeRotationZXYMatrix); API(MakeRotationZYXMatrix);                         \
    API(MakeScalingMatrix); API(MakeTranslationMatrix); API(MakeViewportMatrix);                                \
    API(MatrixToEulerXYZ); API(MatrixToEulerXZY); API(MatrixToEulerYXZ); API(MatrixToEulerYZX);                 \
    API(MatrixToEulerZXY); API(MatrixToEulerZYX);                                                               \
    API(MatrixIdentity); API(MatrixAdd); API(MatrixProduct); API(MatrixScaled); API(MatrixTransposed);          \
    API(MatrixInverse); API(MatrixTranslation); API(MatrixScaling); API(MatrixRotationX); API(MatrixRotationY); \
    API(MatrixRotationZ); API(MatrixRotationAxis); API(MatrixRotationBetween); API(MatrixRotationPart);         \
    API(MatrixFromAxes); API(MatrixToAxesFrame); API(MatrixColumnLengths); API(MakeAxisAngleQuat);              \
    API(ClosestPointOnSegment); API(SegmentPointDistanceSq); API(SegmentPointDistance);                         \
    API(NearestSegmentPoint); API(SegmentSegmentDistanceSq); API(SegmentSegmentDistance);                       \
    API(NearestSegmentSegment); API(LineLineClosestRates); API(PlanePlaneIntersectLine);                        \
    API(NearestPlanePoint); API(PlanePointDistance); API(ClosestPointOnPlane);                                 \
    API(TriangleWeights); API(TriangleWeightsRef); API(ClosestPointOnTriangle); API(TrianglePointDistanceSq);  \
    API(TrianglePointDistance); API(NearestTrianglePoint); API(IntersectSegmentTriangle);                      \
    API(IntersectSegmentTriangleEx); API(SegmentTriangleDistanceSq); API(SegmentTriangleDistance);             \
    API(NearestSegmentTriangle); API(TriangleTriangleDistanceSq); API(TriangleTriangleDistance);               \
    API(TestSphereSphere); API(TestSphereCapsule); API(TestSegmentSphere); API(TestSphereTriangle);            \
    API(TestCapsuleCapsule); API(TestCapsuleTriangle); API(TestSegmentBox); API(TestTriangleTriangle);         \
    API(TestTriangleTriangleXY)

// Left undefined, so Api exists only for float and double and any other type fails to compile.
template <typename T> struct Api;

// The type names the tests use through A (Vec3, Mat44, the nearest-point records) come from the
// MathTypes base.
template <> struct Api<float> : MathTypes<float> {
    static constexpr float tolerance = 1e-5f;
    QN_MATH_FUNCTIONS(QN_MATH_API);
};

template <> struct Api<double> : MathTypes<double> {
    // The double tolerance is seven orders tighter than the float one, matching the extra
    // precision of the D forms.
    static constexpr double tolerance = 1e-12;
    QN_MATH_FUNCTIONS(QN_MATH_APID);
};

using Precisions = testing::Types<float, double>;

// A matrix from its sixteen elements, row by row.
template <typename M> M MatrixOf(std::initializer_list<double> elements)
{
    // Value-initialised, so a list shorter than sixteen leaves the remaining elements zero.
    M r{};
    int k = 0;
    for (double e : elements) {
        // The `+ 0` turns the element into a value, so decltype gives the element's own type
        // rather than a reference; k = 6 lands in row 1, column 2.
        r.m[k / 4][k % 4] = static_cast<decltype(r.m[0][0] + 0)>(e);
        ++k;
    }
    return r;
}

template <typename M> M Filled(double value)
{
    // No initialiser is needed because every element is written below.
    M r;
    for (auto &row : r.m)
        for (auto &e : row) e = static_cast<decltype(r.m[0][0] + 0)>(value);
    return r;
}

// Only x, y and z are compared; a tolerance of 0 demands exact equality, which the tests use for
// the (-1, -1, -1) fallback.
template <typename V> void ExpectVecNear(const V &actual, const V &expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

template <typename M> void ExpectMatNear(const M &actual, const M &expected, double tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "element " << i << j;
}

// The smallest value of a convex function over [0, 1]: the best point of a
// dense grid, refined by golden section between its neighbours. The distance
// from a point moving along a segment to a convex set is such a function.
template <typename F> double MinimumOverUnitInterval(F f)
{
    // 201 grid points 0.005 apart; the strict comparison keeps the first of equal minima.
    constexpr int Steps = 200;
    int best = 0;
    for (int i = 1; i <= Steps; ++i)
        if (f(double(i) / Steps) < f(double(best) / Steps)) best = i;
    // The bracket is the grid neighbours of the best point, clamped to [0, 1]; for best = 0 it is
    // [0, 0.005], and convexity puts the true minimum inside.
    double lo = (best > 0 ? best - 1 : 0) / double(Steps), hi = (best < Steps ? best + 1 : Steps) / double(Steps);
    // Each step keeps about 0.618 of the bracket, so 80 steps shrink it by roughly 2e-17, below
    // double resolution.
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 80; ++i) {
        const double m1 = hi - ratio * (hi - lo), m2 = lo + ratio * (hi - lo);
        // When f(m1) < f(m2), convexity rules out any minimum to the right of m2.
        if (f(m1) < f(m2)) hi = m2;
        else lo = m1;
    }
    // Taking the smaller of the bracket ends and the grid best means the result never exceeds the
    // best sample.
    const double ends = f(lo) < f(hi) ? f(lo) : f(hi);
    return ends < f(double(best) / Steps) ? ends : f(double(best) / Steps);
}

// Exact comparison, for results that must match bit for bit; a NaN element never compares equal.
template <typename M> bool SameMatrix(const M &a, const M &b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}

} // namespace MathTest
