// Vector functions in both precisions: degenerate-length thresholds, angles,
// axis rotations against the matrix builders, the Into arithmetic with the
// result aliasing an input, and transforms by a matrix.

#include "QnMathTestApi.h"

using namespace MathTest;

namespace {

// An empty fixture, run for float and for double.
template <typename T> class MathVectorTest : public testing::Test {};
TYPED_TEST_SUITE(MathVectorTest, Precisions);

TYPED_TEST(MathVectorTest, UnitVectorFallsBackBelowItsThreshold)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    // A zero vector yields the fallback exactly, hence a tolerance of 0.
    ExpectVecNear(A::UnitVector(0, 0, 0), V{-1, -1, -1}, 0);
    // (3, 0, 4) has length 5.
    ExpectVecNear(A::UnitVector(3, 0, 4), V{0.6, 0, 0.8}, A::tolerance);
    // Squared lengths 5e-10 and 2e-9: the double form divides the latter.
    ExpectVecNear(A::UnitVector(TypeParam(std::sqrt(5e-10)), 0, 0), V{-1, -1, -1}, 0);
    const V justAbove = A::UnitVector(0, TypeParam(std::sqrt(2e-9)), 0);
    // The branch is chosen at run time, so both expectations compile for both types.
    if (sizeof(TypeParam) == sizeof(double))
        ExpectVecNear(justAbove, V{0, 1, 0}, A::tolerance);
    else
        ExpectVecNear(justAbove, V{-1, -1, -1}, 0);
}

TYPED_TEST(MathVectorTest, VectorLengthUsesTheSameThresholdInBothForms)
{
    using A = Api<TypeParam>;
    // Squared length 5e-8 gives exactly 0 while 2e-7 gives its length, so both forms place the
    // cutoff between these two.
    EXPECT_EQ(A::VectorLength(TypeParam(std::sqrt(5e-8)), 0, 0), 0);
    // An absolute 1e-9 against a length of about 4.5e-4, well within float precision.
    EXPECT_NEAR(A::VectorLength(0, TypeParam(std::sqrt(2e-7)), 0), std::sqrt(2e-7), 1e-9);
    // 3² + 4² + 12² = 169, a length of 13.
    EXPECT_NEAR(A::VectorLength(3, 4, 12), 13, A::tolerance);
}

TYPED_TEST(MathVectorTest, VectorAngleClampsAndTreatsZeroAsMinusOnes)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const TypeParam t = A::tolerance;
    // Parallel vectors whose unit dot product rounds above 1 must not give NaN.
    const V skew{TypeParam(0.1), TypeParam(0.7), TypeParam(0.3)};
    // Exactly three times skew, so the true angle is 0 and the unit dot product can round just
    // past 1.
    const V skewScaled{TypeParam(0.3), TypeParam(2.1), TypeParam(0.9)};
    EXPECT_FALSE(std::isnan(A::VectorAngle(skew, skewScaled)));
    // The 1e-3 allows for acos magnifying a rounding error near 0.
    EXPECT_NEAR(A::VectorAngle(skew, skewScaled), 0, 1e-3);
    EXPECT_LE(A::VectorAngleCos(skew, skewScaled), 1);
    // Opposite vectors give Pi; acos is just as ill-conditioned near −1, hence 1e-3.
    EXPECT_NEAR(A::VectorAngle(V{1, 2, 3}, V{-1, -2, -3}), Pi, 1e-3);
    EXPECT_NEAR(A::VectorAngle(V{1, 0, 0}, V{0, 5, 0}), Pi / 2, t);
    // A zero vector yields a cosine of −1, not a NaN.
    EXPECT_NEAR(A::VectorAngleCos(V{0, 0, 0}, V{1, 0, 0}), -1, t);
    // 45 degrees, cosine √0.5.
    EXPECT_NEAR(A::VectorAngleCos(V{1, 1, 0}, V{1, 0, 0}), std::sqrt(0.5), t);
}

TYPED_TEST(MathVectorTest, RotateVectorAxisAngleMatchesTheBuilders)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    using M = typename A::Mat44;
    // The Y and Z axes have lengths 3 and 2, so the axis must be normalised before rotating.
    struct Case {
        V axis;
        // The pointer type must match the builder exactly: int(M *, TypeParam).
        int (*build)(M *, TypeParam);
    };
    const Case cases[] = {{{1, 0, 0}, A::MakeRotationXMatrix}, {{0, 3, 0}, A::MakeRotationYMatrix}, {{0, 0, 2}, A::MakeRotationZMatrix}};
    const V v{TypeParam(0.3), TypeParam(-1.2), TypeParam(2.5)};
    for (const Case &c : cases) {
        // The angles span negative, zero, right and beyond-right angles.
        for (double angle : {-2.0, -0.5, 0.0, 0.7, Pi / 2, 3.0}) {
            M r;
            c.build(&r, TypeParam(angle));
            V expected;
            // The reference is the builder's matrix applied as a direction, with no translation.
            A::TransformDirectionInto(&expected, &v, &r);
            ExpectVecNear(A::RotateVectorAxisAngle(v, c.axis, TypeParam(angle)), expected, 1e-5);
        }
    }
    // A positive angle about z turns x toward y.
    ExpectVecNear(A::RotateVectorAxisAngle(V{1, 0, 0}, V{0, 0, 1}, TypeParam(0.4)), V{std::cos(0.4), std::sin(0.4), 0}, 1e-6);
    // A zero axis yields the minus-ones fallback.
    ExpectVecNear(A::RotateVectorAxisAngle(v, V{0, 0, 0}, 1), V{-1, -1, -1}, 0);
    // The axis test stays at 1e-7 in double: squared length 5e-8 is refused.
    ExpectVecNear(A::RotateVectorAxisAngle(v, V{TypeParam(std::sqrt(5e-8)), 0, 0}, 1), V{-1, -1, -1}, 0);
}

TYPED_TEST(MathVectorTest, AxisRotationIntoTurnsXAndYOppositeToTheBuilders)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    using M = typename A::Mat44;
    const V yAxis{0, 1, 0};
    V out;
    // Rotating y by +90° about X gives −z here, while the builder's matrix below gives +z.
    A::RotateVectorXInto(&out, &yAxis, Pi / 2);
    ExpectVecNear(out, V{0, 0, -1}, 1e-6);
    M r;
    A::MakeRotationXMatrix(&r, TypeParam(Pi / 2));
    A::TransformDirectionInto(&out, &yAxis, &r);
    ExpectVecNear(out, V{0, 0, 1}, 1e-6);

    struct Case {
        // These take a double angle in both precisions.
        int (*rotate)(V *, const V *, double);
        int (*build)(M *, TypeParam);
        // The sign applied to the builder's angle: the X and Y Into rotations match the builder at
        // the negated angle, Z at the same angle.
        double matrixSense;
    };
    const Case cases[] = {{A::RotateVectorXInto, A::MakeRotationXMatrix, -1},
                          {A::RotateVectorYInto, A::MakeRotationYMatrix, -1},
                          {A::RotateVectorZInto, A::MakeRotationZMatrix, 1}};
    const V v{TypeParam(0.3), TypeParam(-1.2), TypeParam(2.5)};
    for (const Case &c : cases) {
        for (double angle : {-1.0, 0.6, 2.5}) {
            c.build(&r, TypeParam(c.matrixSense * angle));
            V expected;
            A::TransformDirectionInto(&expected, &v, &r);
            V rotated = v;
            // Rotated in place: out and input share storage, and the return is 0.
            EXPECT_EQ(c.rotate(&rotated, &rotated, angle), 0);
            ExpectVecNear(rotated, expected, 1e-5);
        }
    }
}

// Every Into function, once with fresh storage and once writing over the
// input it reads: the two results must agree.
TYPED_TEST(MathVectorTest, IntoFunctionsComputeAndAllowAliasing)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const V a{1, -2, 3};
    const V b{4, TypeParam(0.5), -6};
    const TypeParam t = A::tolerance;
    using Binary = int (*)(V *, const V *, const V *);
    struct Case {
        Binary f;
        V expected;
    };
    // Cross traced: (−2·−6 − 3·0.5, 3·4 − 1·−6, 1·0.5 − (−2)·4) = (10.5, 18, 8.5); Mul is
    // componentwise.
    const Case cases[] = {{A::AddVectorInto, {5, -1.5, -3}},
                          {A::SubVectorInto, {-3, -2.5, 9}},
                          {A::MulVectorInto, {4, -1, -18}},
                          {A::CrossVectorInto, {10.5, 18, 8.5}}};
    for (const Case &c : cases) {
        V out;
        EXPECT_EQ(c.f(&out, &a, &b), 0);
        ExpectVecNear(out, c.expected, t);
        // Aliasing the first input and then the second: a form that writes a component before
        // reading every input, as cross would, fails here.
        V first = a;
        c.f(&first, &first, &b);
        ExpectVecNear(first, c.expected, t);
        V second = b;
        c.f(&second, &a, &second);
        ExpectVecNear(second, c.expected, t);
    }
    // 4 − 1 − 18 = −15.
    EXPECT_NEAR(A::DotVectors(&a, &b), -15, t);

    V v = a;
    EXPECT_EQ(A::ScaleVectorInto(&v, &v, TypeParam(-2)), 0);
    ExpectVecNear(v, V{-2, 4, -6}, t);
    v = V{0, 3, 4};
    // (0, 3, 4) has length 5, so in place it becomes (0, 0.6, 0.8).
    EXPECT_EQ(A::NormalizeVectorInto(&v, &v), 0);
    ExpectVecNear(v, V{0, 0.6, 0.8}, t);
}

TYPED_TEST(MathVectorTest, TransformsReadRowsTheRowVectorWay)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    using M = typename A::Mat44;
    // Rows 1-4, 5-8, 9-12, 13-16.
    const M m = MatrixOf<M>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const V p{1, -1, 2};
    const TypeParam t = A::tolerance;
    V point = p, direction = p;
    EXPECT_EQ(A::TransformPointInto(&point, &point, &m), 0);
    // Row-vector product with w = 1: 1·row0 − 1·row1 + 2·row2 + row3.
    ExpectVecNear(point, V{1 - 5 + 18 + 13, 2 - 6 + 20 + 14, 3 - 7 + 22 + 15}, t);
    EXPECT_EQ(A::TransformDirectionInto(&direction, &direction, &m), 0);
    // A direction drops row3: (1 − 5 + 18, 2 − 6 + 20, 3 − 7 + 22) = (14, 16, 18).
    ExpectVecNear(direction, V{14, 16, 18}, t);

    // w = 0 and w = 1 reproduce the direction and the point; all of out, w
    // and the inputs may be the same storage.
    for (TypeParam w : {TypeParam(0), TypeParam(1), TypeParam(-2)}) {
        V v = p;
        TypeParam vw = w;
        EXPECT_EQ(A::TransformVec4Into(&v, &vw, &v, &vw, &m), 0);
        // For w = −2 the result is the direction plus −2·row3: (14 − 26, 16 − 28, 18 − 30).
        const V expected = w == 0 ? direction : w == 1 ? point : V{14 - 26, 16 - 28, 18 - 30};
        ExpectVecNear(v, expected, t);
        // The output w is the fourth column: 1·4 − 1·8 + 2·12 + w·16.
        EXPECT_NEAR(vw, 4 - 8 + 24 + 16 * w, t);
    }
}

TEST(MathVectorConversion, ConvertsBetweenPrecisions)
{
    const VEC3D d{0.1, -2.5, 1e10};
    VEC3F f;
    EXPECT_EQ(VectorDoubleToFloat(&f, &d), 0);
    // Compared with float literals because 0.1 and 1e10 round when narrowed to float.
    EXPECT_EQ(f.x, 0.1f);
    EXPECT_EQ(f.y, -2.5f);
    EXPECT_EQ(f.z, 1e10f);
    VEC3D back;
    EXPECT_EQ(VectorFloatToDouble(&back, &f), 0);
    // Widening is exact, so the result equals the float value, not 0.1.
    EXPECT_EQ(back.x, static_cast<double>(0.1f));
    EXPECT_EQ(back.z, static_cast<double>(1e10f));
}

} // namespace
