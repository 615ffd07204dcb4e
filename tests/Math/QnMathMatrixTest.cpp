// Matrix builders and Euler angles in both precisions: inverse and product
// with aliasing and failure, planes, views, projections with the screen-size
// aspect, single-axis and Euler rotations, the viewport's y sign, and Euler
// extraction round trips including gimbal lock.

#include "QnMathTestApi.h"

#include <vector>

using namespace MathTest;

namespace {

template <typename T> class MathMatrixTest : public testing::Test {
protected:
    // Runs after every test, whether or not it changed anything. The projection screen size and
    // the viewport y-sign flag are process-wide state that the ortho, perspective and viewport
    // tests read, so both go back to zero here. Without this, a size set by one test would change
    // the aspect seen by the next.
    void TearDown() override
    {
        SetProjectionScreenSize(0, 0);
        GraphicsState.ViewportYSignFlag = 0;
    }
};
// Each TYPED_TEST below runs once for every type in Precisions, with TypeParam as that scalar type
// and Api<TypeParam> giving the matching functions.
TYPED_TEST_SUITE(MathMatrixTest, Precisions);

TYPED_TEST(MathMatrixTest, InvertRefusesNearSingularAndLeavesTheResult)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    // Every element is 7, so a refused inversion that writes anything at all is caught by
    // SameMatrix.
    const M sentinel = Filled<M>(7);
    // These are an all-zero matrix, a diagonal whose determinant is only 5e-8, and a matrix whose
    // second row is twice the first ({2,4,6,8} = 2 x {1,2,3,4}). InvertMatrix must return -1 for
    // each of them in both precisions.
    const M singular[] = {Filled<M>(0), MatrixOf<M>({5e-8, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
                          MatrixOf<M>({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 1})};
    for (const M &m : singular) {
        M out = sentinel;
        EXPECT_EQ(A::InvertMatrix(&out, &m), -1);
        // On failure the output must be left exactly as it was, not partly written.
        EXPECT_TRUE(SameMatrix(out, sentinel));
    }
    M identity, out;
    A::SetIdentityMatrix(&identity);
    EXPECT_EQ(A::InvertMatrix(&out, &identity), 0);
    EXPECT_TRUE(SameMatrix(out, identity));

    // A general matrix, inverted in place, times the original is the identity.
    const M m = MatrixOf<M>({2, 1, 0, 0.5, -1, 3, 1, 0, 0.5, 0, 4, 1, 3, -2, 1, 2});
    M inverse = m;
    // The same pointer is passed as output and input, so the inverse must be computed without
    // overwriting elements it still needs to read.
    EXPECT_EQ(A::InvertMatrix(&inverse, &inverse), 0);
    M product;
    // Both m x inverse and inverse x m are checked, because a one-sided inverse would pass only
    // one of them.
    A::MultiplyMatrices(&product, &m, &inverse);
    ExpectMatNear(product, identity, 1e-5);
    A::MultiplyMatrices(&product, &inverse, &m);
    ExpectMatNear(product, identity, 1e-5);
}

TYPED_TEST(MathMatrixTest, MultiplyAndTransposeAllowAliasing)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    using V = typename A::Vec3;
    const M a = MatrixOf<M>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const M b = MatrixOf<M>({2, 0, 1, 0, 0, 1, 0, 3, 1, 0, -1, 0, 0, 2, 0, 1});
    // Element [i][j] is the sum over k of a[i][k] x b[k][j]. For example, [0][0] = 1·2 + 2·0 + 3·1
    // + 4·0 = 5.
    const M expected = MatrixOf<M>({5, 10, -2, 10, 17, 22, -2, 26, 29, 34, -2, 42, 41, 46, -2, 58});
    M out;
    EXPECT_EQ(A::MultiplyMatrices(&out, &a, &b), 0);
    // The inputs are small integers, so the products are exact and the tolerance is 0.
    ExpectMatNear(out, expected, 0);
    M left = a, right = b;
    // The output aliases the left operand here and the right operand on the next line. Each must
    // give the same result as the separate-output call.
    A::MultiplyMatrices(&left, &left, &b);
    A::MultiplyMatrices(&right, &a, &right);
    ExpectMatNear(left, expected, 0);
    ExpectMatNear(right, expected, 0);
    M square = a;
    // All three pointers are the same, the hardest aliasing case. The result is checked against a
    // product written into a separate matrix.
    A::MultiplyMatrices(&square, &square, &square);
    M expectedSquare;
    A::MultiplyMatrices(&expectedSquare, &a, &a);
    ExpectMatNear(square, expectedSquare, 0);
    // A null output is accepted and the call still returns 0.
    EXPECT_EQ(A::MultiplyMatrices(nullptr, &a, &b), 0);

    // Row vectors: p x (T x R) translates first, then rotates.
    M t, r, tr;
    A::MakeTranslationMatrix(&t, 1, 0, 0);
    A::MakeRotationZMatrix(&r, TypeParam(Pi / 2));
    // Points are row vectors, so p x T x R moves the origin to (1,0,0) first. The quarter turn
    // about z then carries it to (0,1,0).
    A::MultiplyMatrices(&tr, &t, &r);
    const V origin{0, 0, 0};
    V p;
    A::TransformPointInto(&p, &origin, &tr);
    ExpectVecNear(p, V{0, 1, 0}, 1e-6);

    M transposed = a;
    // The transpose is done in place, so each pair must be swapped once and not twice.
    EXPECT_EQ(A::TransposeMatrixInto(&transposed, &transposed), 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(transposed.m[i][j], a.m[j][i]);
}

TYPED_TEST(MathMatrixTest, SimpleBuildersAndCopies)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    M out;
    EXPECT_EQ(A::MakeScalingMatrix(&out, 2, 3, 4), 0);
    ExpectMatNear(out, MatrixOf<M>({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0);
    EXPECT_EQ(A::MakeTranslationMatrix(&out, 5, 6, 7), 0);
    // The translation sits in the bottom row, which fits the row-vector convention of p x M.
    ExpectMatNear(out, MatrixOf<M>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}), 0);

    const MAT44D d = MatrixOf<MAT44D>({0.1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1e20});
    MAT44F f;
    // 1e20 is still inside float range, so m[3][3] converts to a finite 1e20f.
    EXPECT_EQ(CopyMatrixDoubleToFloat(&f, &d), 0);
    EXPECT_EQ(f.m[0][0], 0.1f);
    EXPECT_EQ(f.m[3][3], 1e20f);
    MAT44D back;
    EXPECT_EQ(CopyMatrixFloatToDouble(&back, &f), 0);
    // Widening back to double gives the float value of 0.1, not 0.1 itself: the precision lost in
    // the float copy is not recovered.
    EXPECT_EQ(back.m[0][0], static_cast<double>(0.1f));
    EXPECT_EQ(back.m[2][1], 10.0);
}

TYPED_TEST(MathMatrixTest, NormalizedPlane)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    using P = typename A::Vec4;
    struct Case {
        V point, normal;
        P expected;
    };
    // The plane is (unit normal, -dot(unit normal, point)). For example, normal (3,0,4) has length
    // 5, giving (0.6,0,0.8), and d = -(0.6·1 + 0.8·3) = -3. A zero normal gives (-1,-1,-1,-1)
    // instead of a failure code.
    const Case cases[] = {{{0, 0, 5}, {0, 0, 2}, {0, 0, 1, -5}},
                          {{1, 2, 3}, {0, 0, 0}, {-1, -1, -1, -1}},
                          {{1, 2, 3}, {3, 0, 4}, {0.6, 0, 0.8, -3}}};
    for (const Case &c : cases) {
        P plane;
        A::MakeNormalizedPlane(&plane, &c.point, &c.normal);
        EXPECT_NEAR(plane.x, c.expected.x, A::tolerance);
        EXPECT_NEAR(plane.y, c.expected.y, A::tolerance);
        EXPECT_NEAR(plane.z, c.expected.z, A::tolerance);
        EXPECT_NEAR(plane.w, c.expected.w, A::tolerance);
    }
    // Squared normal length 5e-9: too short for float, long enough for double.
    const V point{0, 0, 0};
    const V tiny{0, TypeParam(std::sqrt(5e-9)), 0};
    P plane;
    A::MakeNormalizedPlane(&plane, &point, &tiny);
    // Double normalises the short normal to y = 1. Float takes the zero-normal result, whose y is
    // -1.
    EXPECT_NEAR(plane.y, sizeof(TypeParam) == sizeof(double) ? 1 : -1, A::tolerance);
}

TYPED_TEST(MathMatrixTest, LookAtPutsTheTargetOnTheViewAxis)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    using M = typename A::Mat44;
    // Target is 10 units ahead of the eye along +z. The point called right is the eye moved by +1
    // in x.
    const V eye{1, 2, -5}, target{1, 2, 5}, up{0, 1, 0}, right{2, 2, -5};
    M view;
    V p;
    EXPECT_EQ(A::MakeLookAtMatrix(&view, &eye, &target, &up), 0);
    A::TransformPointInto(&p, &target, &view);
    // In the left-handed view the target lies on the view's +z axis at its distance, 10.
    ExpectVecNear(p, V{0, 0, 10}, 1e-5);
    A::TransformPointInto(&p, &right, &view);
    ExpectVecNear(p, V{1, 0, 0}, 1e-5);
    // The last column stays (0,0,0,1), so the view matrix is affine.
    EXPECT_EQ(view.m[3][3], 1);
    EXPECT_EQ(view.m[0][3], 0);

    // The right-handed view looks down its own -z.
    EXPECT_EQ(A::MakeLookAtMatrixRH(&view, &eye, &target, &up), 0);
    A::TransformPointInto(&p, &target, &view);
    ExpectVecNear(p, V{0, 0, -10}, 1e-5);
    A::TransformPointInto(&p, &right, &view);
    ExpectVecNear(p, V{-1, 0, 0}, 1e-5);

    // Angles (0, 0) look along +x with +y up; others agree with the explicit look-at.
    const V ahead{2, 2, -5}, above{1, 3, -5};
    // Both angles zero look along +x with +y up. So the point one step along +x maps to view
    // (0,0,1), and the point one step up maps to (0,1,0).
    EXPECT_EQ(A::MakeLookAtMatrixFromAngles(&view, &eye, 0.0, 0.0), 0);
    A::TransformPointInto(&p, &ahead, &view);
    ExpectVecNear(p, V{0, 0, 1}, 1e-6);
    A::TransformPointInto(&p, &above, &view);
    ExpectVecNear(p, V{0, 1, 0}, 1e-6);
    const double a = 0.7, b = -0.3;
    // The view direction is (cos a cos b, sin b, sin a cos b). tilted is perpendicular to it:
    // their dot product reduces to -sin b cos b + cos b sin b = 0.
    const V towards{TypeParam(1 + std::cos(a) * std::cos(b)), TypeParam(2 + std::sin(b)), TypeParam(-5 + std::sin(a) * std::cos(b))};
    const V tilted{TypeParam(-std::cos(a) * std::sin(b)), TypeParam(std::cos(b)), TypeParam(-std::sin(a) * std::sin(b))};
    M expected;
    A::MakeLookAtMatrix(&expected, &eye, &towards, &tilted);
    A::MakeLookAtMatrixFromAngles(&view, &eye, a, b);
    // Building from the angles must match an explicit look-at along that direction with that up
    // vector.
    ExpectMatNear(view, expected, 1e-5);
}

TYPED_TEST(MathMatrixTest, OrthoAspectFollowsTheProjectionScreenSize)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    struct Case {
        int width, height;
        bool set;
        double aspect;
    };
    // The expected aspect is height / width, for example 720/1280 = 0.5625. If either dimension is
    // 0, the expected aspect falls back to 0.75.
    const Case cases[] = {{0, 0, false, 0.75}, {640, 480, true, 0.75},   {800, 600, true, 0.75},
                          {1280, 720, true, 0.5625}, {0, 720, true, 0.75}, {1280, 0, true, 0.75}};
    for (const Case &c : cases) {
        SetProjectionScreenSize(c.width, c.height);
        M m;
        // A negative last argument makes the builder take the aspect from the projection screen
        // size.
        EXPECT_EQ(A::MakeOrthoMatrix(&m, 480, 1, 101, -1), 0);
        // The view width is height / aspect. For 1280x720 that is 480 / 0.5625 ≈ 853.3, so m[0][0]
        // ≈ 2 / 853.3 ≈ 0.00234.
        EXPECT_NEAR(m.m[0][0], 2 / (480 / c.aspect), 1e-7) << c.width << "x" << c.height;
        EXPECT_NEAR(m.m[1][1], 2.0 / 480, 1e-7);
        // With near 1 and far 101, depth scales by 1/(101-1) = 0.01 and is offset by
        // -near/(far-near) = -0.01.
        EXPECT_NEAR(m.m[2][2], 0.01, 1e-7);
        EXPECT_NEAR(m.m[3][2], -0.01, 1e-7);
        EXPECT_EQ(m.m[3][3], 1);
        EXPECT_EQ(m.m[2][3], 0);
        EXPECT_EQ(A::MakeOrthoMatrixRH(&m, 480, 1, 101, -1), 0);
        // The right-handed form only negates the depth scale.
        EXPECT_NEAR(m.m[2][2], -0.01, 1e-7);
    }
    // A non-negative aspect is used as given.
    M m;
    A::MakeOrthoMatrix(&m, 100, 0, 10, TypeParam(0.5));
    // 2 / (100 / 0.5) = 0.01.
    EXPECT_NEAR(m.m[0][0], 0.01, 1e-7);

    const M sentinel = Filled<M>(7);
    M out = sentinel;
    // A depth range of only 5e-5, and a zero depth range, are both refused without writing the
    // output.
    EXPECT_EQ(A::MakeOrthoMatrix(&out, 480, 10, TypeParam(10.00005), 1), -1);
    EXPECT_EQ(A::MakeOrthoMatrixRH(&out, 480, 3, 3, 1), -1);
    EXPECT_TRUE(SameMatrix(out, sentinel));
}

TYPED_TEST(MathMatrixTest, PerspectiveMapsNearAndFarAndRefusesBadInput)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    using V = typename A::Vec3;
    const M sentinel = Filled<M>(7);
    M out = sentinel;
    // The four calls are refused for a near-empty depth range, a zero field of view, a 1e-4 field
    // of view, and near equal to far. None of them may touch out.
    EXPECT_EQ(A::MakePerspectiveMatrix(&out, 1, 10, TypeParam(10.00005), 1), -1);
    EXPECT_EQ(A::MakePerspectiveMatrix(&out, 0, 1, 100, 1), -1);
    EXPECT_EQ(A::MakePerspectiveMatrixRH(&out, TypeParam(1e-4), 1, 100, 1), -1);
    EXPECT_EQ(A::MakePerspectiveMatrixRH(&out, 1, 5, 5, 1), -1);
    EXPECT_TRUE(SameMatrix(out, sentinel));

    SetProjectionScreenSize(1280, 720);
    M m;
    EXPECT_EQ(A::MakePerspectiveMatrix(&m, TypeParam(Pi / 2), 1, 100, -1), 0);
    // With a field of view of pi/2, the y scale is 1/tan(pi/4) = 1. The x scale is that times the
    // screen aspect 720/1280 = 0.5625.
    EXPECT_NEAR(m.m[0][0], 0.5625, 1e-6);
    EXPECT_NEAR(m.m[1][1], 1, 1e-6);
    // The matrix copies view z into w (m[2][3] = 1, m[3][3] = 0), which is what makes the later
    // division a perspective divide.
    EXPECT_EQ(m.m[2][3], 1);
    EXPECT_EQ(m.m[3][3], 0);
    // Points on the near and far planes land at depth 0 and 1 after the divide.
    for (auto [z, depth] : {std::pair{1.0, 0.0}, std::pair{100.0, 1.0}}) {
        const V p{0, 0, TypeParam(z)};
        V q;
        TypeParam w = 1;
        A::TransformVec4Into(&q, &w, &p, &w, &m);
        EXPECT_NEAR(q.z / w, depth, 1e-6);
    }
    EXPECT_EQ(A::MakePerspectiveMatrixRH(&m, TypeParam(Pi / 2), 1, 100, 2), 0);
    // A positive aspect, here 2, is used directly in place of the screen size: 1 x 2 = 2.
    EXPECT_NEAR(m.m[0][0], 2, 1e-6);
    // w becomes -z, so the right-handed frustum lies along negative z.
    EXPECT_EQ(m.m[2][3], -1);
    for (auto [z, depth] : {std::pair{-1.0, 0.0}, std::pair{-100.0, 1.0}}) {
        const V p{0, 0, TypeParam(z)};
        V q;
        TypeParam w = 1;
        A::TransformVec4Into(&q, &w, &p, &w, &m);
        EXPECT_NEAR(q.z / w, depth, 1e-6);
    }
}

TYPED_TEST(MathMatrixTest, RotationsTurnTheDocumentedWay)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    using V = typename A::Vec3;
    struct Case {
        // Every single-axis builder has this signature, so one table drives all three.
        int (*build)(M *, TypeParam);
        V from, to;
    };
    const Case cases[] = {{A::MakeRotationZMatrix, {1, 0, 0}, {0, 1, 0}},
                          {A::MakeRotationXMatrix, {0, 1, 0}, {0, 0, 1}},
                          {A::MakeRotationYMatrix, {1, 0, 0}, {0, 0, -1}}};
    for (const Case &c : cases) {
        M r;
        EXPECT_EQ(c.build(&r, TypeParam(Pi / 2)), 0);
        V out;
        A::TransformDirectionInto(&out, &c.from, &r);
        ExpectVecNear(out, c.to, 1e-6);
        EXPECT_EQ(r.m[3][3], 1);
    }

    const TypeParam x = TypeParam(0.3), y = TypeParam(-1.1), z = TypeParam(2.2);
    M rx, ry, rz, euler, product;
    A::MakeRotationXMatrix(&rx, x);
    A::MakeRotationYMatrix(&ry, y);
    A::MakeRotationZMatrix(&rz, z);
    A::MakeRotationXYZMatrix(&euler, x, 0, 0);
    // With the other two angles zero, the Euler builder must equal the plain X rotation exactly.
    EXPECT_TRUE(SameMatrix(euler, rx));
    // Each order is the product of the single-axis rotations in that order.
    struct Order {
        int (*build)(M *, TypeParam, TypeParam, TypeParam);
        const M *first, *second, *third;
    };
    // Each builder's letters name the multiplication order. With row vectors, the first letter's
    // rotation is applied to a point first.
    const Order orders[] = {{A::MakeRotationXYZMatrix, &rx, &ry, &rz}, {A::MakeRotationXZYMatrix, &rx, &rz, &ry},
                            {A::MakeRotationYXZMatrix, &ry, &rx, &rz}, {A::MakeRotationYZXMatrix, &ry, &rz, &rx},
                            {A::MakeRotationZXYMatrix, &rz, &rx, &ry}, {A::MakeRotationZYXMatrix, &rz, &ry, &rx}};
    for (const Order &o : orders) {
        EXPECT_EQ(o.build(&euler, x, y, z), 0);
        A::MultiplyMatrices(&product, o.first, o.second);
        // The aliased multiply is fine here because MultiplyAndTransposeAllowAliasing checks that
        // it works.
        A::MultiplyMatrices(&product, &product, o.third);
        ExpectMatNear(euler, product, 1e-6);
    }
    A::MakeRotationXYZMatrix(&euler, x, y, z);
    // These are closed-form entries of Rx x Ry x Rz, checked with the same angles.
    EXPECT_NEAR(euler.m[0][0], std::cos(y) * std::cos(z), 1e-6);
    EXPECT_NEAR(euler.m[0][2], -std::sin(y), 1e-6);
    EXPECT_NEAR(euler.m[1][2], std::sin(x) * std::cos(y), 1e-6);
    EXPECT_NEAR(euler.m[2][0], std::cos(x) * std::sin(y) * std::cos(z) + std::sin(x) * std::sin(z), 1e-6);
}

TYPED_TEST(MathMatrixTest, ViewportYSignOnlyInTheFloatForm)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    M m;
    for (int flag : {0, 1, -3}) {
        GraphicsState.ViewportYSignFlag = flag;
        EXPECT_EQ(A::MakeViewportMatrix(&m, 320, 240, 640, 480), 0);
        // Any non-zero flag, including -3, flips m[1][1] from -240 to 240, but only in the float
        // form. The double form ignores the flag.
        const bool flipped = flag != 0 && sizeof(TypeParam) == sizeof(float);
        EXPECT_EQ(m.m[1][1], flipped ? 240 : -240) << flag;
        // Every other element is fixed: 320 on the diagonal, 1 for depth, and (320,240,0,1) in the
        // bottom row.
        ExpectMatNear(m, MatrixOf<M>({320, 0, 0, 0, 0, m.m[1][1], 0, 0, 0, 0, 1, 0, 320, 240, 0, 1}), 0);
    }
}

// ---- Euler angles -----------------------------------------------------------

template <typename T> struct EulerOrder {
    const char *name;
    // Builds a rotation from the three angles in X, Y, Z argument order.
    int (*build)(typename Api<T>::Mat44 *, T, T, T);
    // Recovers the three angles into the same argument slots. It returns -1 at gimbal lock.
    int (*extract)(const typename Api<T>::Mat44 *, T *, T *, T *);
    int middle;  // index of the middle axis: the one that locks at +-pi/2
};

template <typename T> std::vector<EulerOrder<T>> EulerOrders()
{
    using A = Api<T>;
    // The middle index is the axis of each order's second letter: XYZ → Y (1), XZY → Z (2), YXZ →
    // X (0), and so on.
    return {{"XYZ", A::MakeRotationXYZMatrix, A::MatrixToEulerXYZ, 1}, {"XZY", A::MakeRotationXZYMatrix, A::MatrixToEulerXZY, 2},
            {"YXZ", A::MakeRotationYXZMatrix, A::MatrixToEulerYXZ, 0}, {"YZX", A::MakeRotationYZXMatrix, A::MatrixToEulerYZX, 2},
            {"ZXY", A::MakeRotationZXYMatrix, A::MatrixToEulerZXY, 0}, {"ZYX", A::MakeRotationZYXMatrix, A::MatrixToEulerZYX, 1}};
}

TYPED_TEST(MathMatrixTest, EulerRoundTripsInEveryOrder)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    // pi/2 on an outer axis drives the cosine below 1e-6 and takes the sine branch.
    const double outer[] = {-3.0, -1.9, -Pi / 2, -0.6, 0.0, 0.25, 1.3, Pi / 2, 2.8};
    // Middle angles stay strictly inside ±pi/2 (1.55 < 1.5708), and the outer ones stay inside
    // ±pi. So each triple is the representation the extraction is expected to return. Exactly pi/2
    // in the middle is the gimbal case, tested below.
    const double middle[] = {-1.5, -1.0, -0.3, 0.0, 0.45, 1.2, 1.55};
    for (const auto &order : EulerOrders<TypeParam>()) {
        for (double first : outer)
            for (double mid : middle)
                for (double last : outer) {
                    double in[3];
                    // The middle angle goes to its own slot, and first and last fill the next two
                    // slots cyclically. For XZY (middle 2): in[2] = mid, in[0] = first, in[1] =
                    // last.
                    in[order.middle] = mid;
                    in[(order.middle + 1) % 3] = first;
                    in[(order.middle + 2) % 3] = last;
                    M m;
                    order.build(&m, TypeParam(in[0]), TypeParam(in[1]), TypeParam(in[2]));
                    TypeParam out[3];
                    // ASSERT ends the test at the first failed extraction rather than reporting
                    // all 567 triples of a broken order.
                    ASSERT_EQ(order.extract(&m, &out[0], &out[1], &out[2]), 0) << order.name;
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(out[k], TypeParam(in[k]), A::tolerance)
                            << order.name << " (" << in[0] << ", " << in[1] << ", " << in[2] << ") axis " << k;
                }
    }
}

TYPED_TEST(MathMatrixTest, EulerGimbalLockReportsAndStillWritesAngles)
{
    using A = Api<TypeParam>;
    using M = typename A::Mat44;
    M m;
    // A y of pi/2 locks XYZ: the x and z turns then act about the same axis.
    A::MakeRotationXYZMatrix(&m, TypeParam(0.4), TypeParam(Pi / 2), 0);
    TypeParam x = 9, y = 9, z = 9;
    EXPECT_EQ(A::MatrixToEulerXYZ(&m, &x, &y, &z), -1);
    // At lock x is zeroed, and the whole combined twist moves to z with the opposite sign (-0.4).
    EXPECT_EQ(x, 0);
    EXPECT_NEAR(y, Pi / 2, A::tolerance);
    EXPECT_NEAR(z, -0.4, 1e-6);
    // Null outputs are allowed, and the return value still reports whether the matrix is locked.
    EXPECT_EQ(A::MatrixToEulerXYZ(&m, nullptr, nullptr, nullptr), -1);
    A::MakeRotationXYZMatrix(&m, TypeParam(0.1), TypeParam(0.2), TypeParam(0.3));
    EXPECT_EQ(A::MatrixToEulerXYZ(&m, nullptr, nullptr, nullptr), 0);

    // In every order, the locked angles rebuild the same rotation.
    for (const auto &order : EulerOrders<TypeParam>()) {
        for (double sign : {1.0, -1.0}) {
            TypeParam in[3] = {TypeParam(0.7), TypeParam(-0.35), TypeParam(1.1)};
            // The locked middle angle is set to +pi/2 on one pass and -pi/2 on the other.
            in[order.middle] = TypeParam(sign * Pi / 2);
            order.build(&m, in[0], in[1], in[2]);
            TypeParam out[3] = {9, 9, 9};
            EXPECT_EQ(order.extract(&m, &out[0], &out[1], &out[2]), -1) << order.name;
            EXPECT_NEAR(out[order.middle], sign * Pi / 2, A::tolerance) << order.name;
            // One of the two outer angles is zeroed, depending on the order.
            EXPECT_TRUE(out[(order.middle + 1) % 3] == 0 || out[(order.middle + 2) % 3] == 0) << order.name;
            M rebuilt;
            order.build(&rebuilt, out[0], out[1], out[2]);
            // At lock the outer angles are not unique, so only the rebuilt matrix, not the angles,
            // must match the original.
            ExpectMatNear(rebuilt, m, 1e-6);
        }
    }
}

} // namespace
