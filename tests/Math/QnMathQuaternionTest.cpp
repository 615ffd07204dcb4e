// Matrices by value, axis rotations, rotation between directions, the
// axis-angle quaternion and the projection screen size, in both precisions.

#include "QnMathTestApi.h"

using namespace MathTest;

namespace {

template <typename T> class MathValueTest : public testing::Test {};
// Each test below runs once for every type in Precisions.
TYPED_TEST_SUITE(MathValueTest, Precisions);

TYPED_TEST(MathValueTest, ValueFormsAgreeWithTheBuilders)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    using V = typename A::Vec3;
    const M a = MatrixOf<M>({2, 1, 0, 0.5, -1, 3, 1, 0, 0.5, 0, 4, 1, 3, -2, 1, 2});
    const M b = MatrixOf<M>({1, 0, 2, 0, 0, 1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1});
    M expected;
    A::MultiplyMatrices(&expected, &a, &b);
    // Tolerance 0: each value form must give bit-for-bit what the pointer builder writes.
    ExpectMatNear(A::MatrixProduct(a, b), expected, 0);
    A::InvertMatrix(&expected, &a);
    ExpectMatNear(A::MatrixInverse(a), expected, 0);
    // A singular input makes the value-form inverse return the identity instead of an error code.
    ExpectMatNear(A::MatrixInverse(Filled<M>(0)), A::MatrixIdentity(), 0);
    A::TransposeMatrixInto(&expected, &a);
    ExpectMatNear(A::MatrixTransposed(a), expected, 0);
    const M sum = A::MatrixAdd(a, b);
    // These are element-wise sums: 0.5 + 3 = 3.5 and 2 + 1 = 3.
    EXPECT_EQ(sum.m[2][0], 3.5);
    EXPECT_EQ(sum.m[3][3], 3);
    // The scale reaches all sixteen elements, including m[3][3].
    EXPECT_EQ(A::MatrixScaled(A::MatrixIdentity(), 2).m[3][3], 2);
    for (TypeParam angle : {TypeParam(-0.8), TypeParam(2)}) {
        A::MakeRotationXMatrix(&expected, angle);
        ExpectMatNear(A::MatrixRotationX(angle), expected, 0);
        A::MakeRotationYMatrix(&expected, angle);
        ExpectMatNear(A::MatrixRotationY(angle), expected, 0);
        A::MakeRotationZMatrix(&expected, angle);
        ExpectMatNear(A::MatrixRotationZ(angle), expected, 0);
    }
    A::MakeTranslationMatrix(&expected, 1, 2, 3);
    ExpectMatNear(A::MatrixTranslation(V{1, 2, 3}), expected, 0);
    // Taking the rotation part drops the translation row, leaving the identity.
    ExpectMatNear(A::MatrixRotationPart(A::MatrixTranslation(V{1, 2, 3})), A::MatrixIdentity(), 0);
    A::MakeScalingMatrix(&expected, 2, 3, 4);
    ExpectMatNear(A::MatrixScaling(V{2, 3, 4}), expected, 0);
}

TYPED_TEST(MathValueTest, RotationAboutAnAxis)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    using V = typename A::Vec3;
    const TypeParam t = TypeParam(0.9);
    ExpectMatNear(A::MatrixRotationAxis(V{0, 0, 1}, TypeParam(Pi / 2)), A::MatrixRotationZ(TypeParam(Pi / 2)), 1e-6);
    // Axis length does not matter: (0,0,5) gives the same matrix as the unit z axis.
    ExpectMatNear(A::MatrixRotationAxis(V{0, 0, 5}, t), A::MatrixRotationZ(t), 1e-6);
    ExpectMatNear(A::MatrixRotationAxis(V{2, 0, 0}, t), A::MatrixRotationX(t), 1e-6);
    ExpectMatNear(A::MatrixRotationAxis(V{0, 1, 0}, t), A::MatrixRotationY(t), 1e-6);

    // A tilted axis (also one that takes the Z helper) turns vectors as the
    // quaternion-based vector rotation does, and keeps the axis fixed.
    for (const V axis : {V{0.001f, 1, 0}, V{1, 2, -0.5}, V{-0.3f, 0.1f, 0.9f}}) {
        const M r = A::MatrixRotationAxis(axis, t);
        for (const V v : {V{1, 0, 0}, V{0.2f, -0.7f, 1.5f}, axis}) {
            V turned;
            A::TransformDirectionInto(&turned, &v, &r);
            ExpectVecNear(turned, A::RotateVectorAxisAngle(v, axis, t), 1e-5);
        }
    }

    // The zero axis becomes (-1, -1, -1): no failure, an unnormalised frame.
    const M zero = A::MatrixRotationAxis(V{0, 0, 0}, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(zero.m[i][j], i == j ? 5.0 / 3 : 2.0 / 3, 1e-6);
    // Squared length 5e-8: below the float threshold, normalised in double.
    const M tiny = A::MatrixRotationAxis(V{0, 0, TypeParam(std::sqrt(5e-8))}, t);
    // Only double normalises the short axis. In float the expected m[0][0] starts from the
    // zero-axis diagonal 5/3 and is adjusted for the angle 0.9, with a looser tolerance.
    if (sizeof(TypeParam) == sizeof(double))
        ExpectMatNear(tiny, A::MatrixRotationZ(t), 1e-9);
    else
        EXPECT_NEAR(tiny.m[0][0], 5.0 / 3 - (1 - std::cos(0.9)) * 2.0 / 3, 1e-3);
}

TYPED_TEST(MathValueTest, RotationBetweenDirections)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    using M = typename A::Mat44;
    // Turning x onto y is a quarter turn about z.
    ExpectMatNear(A::MatrixRotationBetween(V{1, 0, 0}, V{0, 1, 0}), A::MatrixRotationZ(TypeParam(Pi / 2)), 1e-6);
    // Equal directions give the identity, checked only to 1e-3.
    ExpectMatNear(A::MatrixRotationBetween(V{1, 2, 3}, V{1, 2, 3}), A::MatrixIdentity(), 1e-3);
    // Opposite directions give a half turn about x, which negates y and z.
    ExpectMatNear(A::MatrixRotationBetween(V{1, 0, 0}, V{-1, 0, 0}), MatrixOf<M>({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}), 1e-6);
    const V from{1, 2, -0.5f}, to{-3, 0.5f, 2};
    V turned;
    const M r = A::MatrixRotationBetween(from, to);
    A::TransformDirectionInto(&turned, &from, &r);
    // The rotation keeps length, so the turned vector lies along to with from's length: scale =
    // sqrt(5.25 / 13.25).
    const TypeParam scale = std::sqrt(A::DotVectors(&from, &from) / A::DotVectors(&to, &to));
    ExpectVecNear(turned, V{to.x * scale, to.y * scale, to.z * scale}, 1e-5);
}

TYPED_TEST(MathValueTest, AxesFramesAndColumnLengths)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const TypeParam c = std::cos(TypeParam(0.5)), s = std::sin(TypeParam(0.5));
    const V x{c, s, 0}, y{-s, c, 0}, z{0, 0, 1}, o{4, -2, 7};
    // The axes are orthonormal, so MatrixToAxesFrame acts as the inverse of MatrixFromAxes.
    ExpectMatNear(A::MatrixProduct(A::MatrixFromAxes(x, y, z, o), A::MatrixToAxesFrame(x, y, z, o)), A::MatrixIdentity(), 1e-6);
    // The origin goes in the bottom row, and the top three rows end in 0.
    EXPECT_EQ(A::MatrixFromAxes(x, y, z, o).m[3][2], 7);
    EXPECT_EQ(A::MatrixFromAxes(x, y, z, o).m[1][3], 0);

    // Rotating and then scaling gives columns of lengths 2, 3 and 4.
    ExpectVecNear(A::MatrixColumnLengths(A::MatrixProduct(A::MatrixRotationZ(TypeParam(0.5)), A::MatrixScaling(V{2, 3, 4}))), V{2, 3, 4}, 1e-5);
    // Scaling first, then rotating, mixes the scales across columns, so x is no longer 2.
    const V rowsScaled = A::MatrixColumnLengths(A::MatrixProduct(A::MatrixScaling(V{2, 3, 4}), A::MatrixRotationZ(TypeParam(0.5))));
    EXPECT_GT(std::abs(rowsScaled.x - 2), 0.1);
    // A zero scale simply reports a zero length.
    ExpectVecNear(A::MatrixColumnLengths(A::MatrixScaling(V{2, 0, 4})), V{2, 0, 4}, 0);
}

TYPED_TEST(MathValueTest, AxisAngleQuaternion)
{
    using A = Api<TypeParam>;
    // A zero axis gives the quaternion with x and w set to -1 rather than failing.
    const auto zero = A::MakeAxisAngleQuat(0, 0, 0, 1);
    EXPECT_EQ(zero.x, -1);
    EXPECT_EQ(zero.w, -1);
    // The 1e-7 axis test holds in double too.
    EXPECT_EQ(A::MakeAxisAngleQuat(TypeParam(std::sqrt(5e-8)), 0, 0, 1).w, -1);
    // The axis (0,0,2) is normalised first. A half turn then gives z = sin(pi/2) = 1 and w =
    // cos(pi/2) = 0.
    const auto half = A::MakeAxisAngleQuat(0, 0, 2, TypeParam(Pi));
    EXPECT_NEAR(half.z, 1, 1e-6);
    EXPECT_NEAR(half.w, 0, 1e-6);
    EXPECT_EQ(half.x, 0);
    // The axis (1,2,2) has length 3, so y = 2/3 · sin(0.6/2) and w = cos(0.3).
    const auto q = A::MakeAxisAngleQuat(1, 2, 2, TypeParam(0.6));
    EXPECT_NEAR(q.y, 2.0 / 3 * std::sin(0.3), 1e-6);
    EXPECT_NEAR(q.w, std::cos(0.3), 1e-6);
}

} // namespace
