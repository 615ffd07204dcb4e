// Triangle queries in both precisions: weights, the nearest point by region,
// segment crossings, segment-triangle and triangle-triangle distances, and
// random cross-checks of the segment-triangle distance in double.

#include "QnMathTestApi.h"

#include <random>

using namespace MathTest;

namespace {

// An empty fixture: TYPED_TEST_SUITE runs each test once for float and once for double.
template <typename T> class MathTriangleTest : public testing::Test {};
TYPED_TEST_SUITE(MathTriangleTest, Precisions);

// Componentwise w1 T1 + w2 T2 + w3 T3; the weights are not normalised, so this also turns a weight
// triple back into a point for checking.
template <typename V, typename T> V Weighted(const V &t1, const V &t2, const V &t3, T w1, T w2, T w3)
{
    return {w1 * t1.x + w2 * t2.x + w3 * t3.x, w1 * t1.y + w2 * t2.y + w3 * t3.y, w1 * t1.z + w2 * t2.z + w3 * t3.z};
}

// A fixed 1e-5 for both precisions, loose enough for float.
template <typename T> void ExpectWeightsNear(T w1, T w2, T w3, double e1, double e2, double e3)
{
    EXPECT_NEAR(w1, e1, 1e-5);
    EXPECT_NEAR(w2, e2, 1e-5);
    EXPECT_NEAR(w3, e3, 1e-5);
}

TYPED_TEST(MathTriangleTest, WeightsOfThePointsProjection)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    // A slanted triangle with normal (6, 3, 2): the last case sits half a
    // normal off the plane above 0.2 T1 + 0.3 T2 + 0.5 T3.
    const V t1{1, 0, 0}, t2{0, 2, 0}, t3{0, 0, 3};
    // Computed in TypeParam so the point's components are formed in the triangle's own precision.
    const TypeParam third = TypeParam(1) / 3;
    struct Case {
        V point;
        double w1, w2, w3;
    };
    // The third case is the centroid (1/3, 2/3, 1) plus the normal (6, 3, 2), so its weights stay
    // a third each. The fourth is (0.2, 0.6, 1.5) plus half the normal, (3, 1.5, 1). The last, -T1
    // + 2 T2, shows that weights outside the triangle come back negative, not clamped.
    const Case cases[] = {{t1, 1, 0, 0},
                          {{third, 2 * third, 1}, third, third, third},
                          {{third + 6, 2 * third + 3, 1 + 2}, third, third, third},
                          {{3.2f, 2.1f, 2.5f}, 0.2, 0.3, 0.5},
                          {{-1, 4, 0}, -1, 2, 0}};
    for (const Case &c : cases) {
        // Seeded with 9 so an output the function never writes fails the check.
        TypeParam w1 = 9, w2 = 9, w3 = 9;
        A::TriangleWeights(t1, t2, t3, c.point, &w1, &w2, &w3);
        ExpectWeightsNear(w1, w2, w3, c.w1, c.w2, c.w3);
        TypeParam r1 = 9, r2 = 9, r3 = 9;
        A::TriangleWeightsRef(&t1, &t2, &t3, &c.point, &r1, &r2, &r3);
        // Exact equality: the pointer form must give the same bits as the by-value form.
        EXPECT_EQ(r1, w1);
        EXPECT_EQ(r2, w2);
        EXPECT_EQ(r3, w3);
    }
}

TYPED_TEST(MathTriangleTest, NearestPointByRegion)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    // A right triangle in the z = 0 plane, so each expected distance is the in-plane offset plus
    // the height.
    const V t1{0, 0, 0}, t2{1, 0, 0}, t3{0, 1, 0};
    struct Case {
        V point, pos;
        double w1, w2, w3, distSq;
    };
    // For (0.75, 0.5, 0), beyond the hypotenuse x + y = 1, the foot is p minus 0.125 (1, 1),
    // giving (0.625, 0.375), weights w2 = x and w3 = y, and a squared distance of 2 × 0.125² =
    // 0.03125. Inside the face, w1 = 1 − x − y.
    const Case cases[] = {
        {{-1, -1, 0}, t1, 1, 0, 0, 2},                    // corner T1
        {{2, -0.5f, 0}, t2, 0, 1, 0, 1.25},               // corner T2
        {{0.5f, -1, 0}, {0.5f, 0, 0}, 0.5, 0.5, 0, 1},    // edge T1-T2
        {{-0.5f, 2, 1}, t3, 0, 0, 1, 2.25},               // corner T3
        {{-1, 0.25f, 0}, {0, 0.25f, 0}, 0.75, 0, 0.25, 1}, // edge T1-T3
        {{1, 1, 0}, {0.5f, 0.5f, 0}, 0, 0.5, 0.5, 0.5},   // edge T2-T3
        {{0.75f, 0.5f, 0}, {0.625f, 0.375f, 0}, 0, 0.625, 0.375, 0.03125},
        {{0.25f, 0.25f, 3}, {0.25f, 0.25f, 0}, 0.5, 0.25, 0.25, 9}, // face
        {{0.1f, 0.7f, -2}, {0.1f, 0.7f, 0}, 0.2, 0.1, 0.7, 4},
    };
    for (const Case &c : cases) {
        ExpectVecNear(A::ClosestPointOnTriangle(c.point, t1, t2, t3), c.pos, 1e-6);
        EXPECT_NEAR(A::TrianglePointDistanceSq(t1, t2, t3, c.point), c.distSq, 1e-5);
        EXPECT_NEAR(A::TrianglePointDistance(t1, t2, t3, c.point), std::sqrt(c.distSq), 1e-5);
        typename A::TriPointNearest r;
        // A return of 0 is the success code.
        EXPECT_EQ(A::NearestTrianglePoint(&t1, &t2, &t3, &c.point, &r), 0);
        ExpectVecNear(r.pos, c.pos, 1e-6);
        ExpectWeightsNear(r.w1, r.w2, r.w3, c.w1, c.w2, c.w3);
        EXPECT_NEAR(r.distSq, c.distSq, 1e-5);
    }
}

TYPED_TEST(MathTriangleTest, SegmentCrossingATriangle)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const V t1{0, 0, 0}, t2{1, 0, 0}, t3{0, 1, 0};
    // The position expected whenever the segment does not cross, matching the minus-ones
    // convention.
    const V missed{-1, -1, -1};
    struct Case {
        V start, end;
        int hit;
        // Whether the infinite line meets the triangle, which decides whether the weights are
        // written even when hit is 0.
        bool lineMeets;
        V pos;
        double w1, w2, w3;
    };
    // In the fifth case z reaches 0 at rate 0.25, where x = −0.5 + 0.25 × 2 = 0, so the crossing
    // lies on edge T1-T3 with weights (0.5, 0, 0.5). The last case starts on the plane and rises
    // only 1e-9, and counts as no crossing with no weights.
    const Case cases[] = {
        {{0.25f, 0.25f, -1}, {0.25f, 0.25f, 1}, 1, true, {0.25f, 0.25f, 0}, 0.5, 0.25, 0.25},
        // The line meets the triangle beyond the end: weights still written.
        {{0.25f, 0.25f, 1}, {0.25f, 0.25f, 2}, 0, true, {0.25f, 0.25f, 0}, 0.5, 0.25, 0.25},
        {{0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, 1, true, {0.25f, 0.25f, 0}, 0.5, 0.25, 0.25},
        // Through the edge T1-T2: a zero weight goes with either sign.
        {{0.5f, 0, -1}, {0.5f, 0, 1}, 1, true, {0.5f, 0, 0}, 0.5, 0.5, 0},
        {{-0.5f, 0.5f, -1}, {1.5f, 0.5f, 3}, 1, true, {0, 0.5f, 0}, 0.5, 0, 0.5},
        {{2, 2, -1}, {2, 2, 1}, 0, false, missed, 0, 0, 0},
        {{-1, 0.25f, 0}, {2, 0.25f, 0}, 0, false, missed, 0, 0, 0}, // in the plane
        {{0.2f, 0.2f, 0}, {0.3f, 0.2f, 1e-9f}, 0, false, missed, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Either face counts: the reversed corner order gives the same crossing.
        for (bool reversed : {false, true}) {
            // When the line misses, all three must still read 9 afterwards.
            TypeParam w[3] = {9, 9, 9};
            // The reversed call swaps T2 and T3 and also the w2 and w3 outputs, so w[] always
            // lines up with the unreversed corners.
            const auto r = reversed ? A::IntersectSegmentTriangleEx(c.start, c.end, t1, t3, t2, &w[0], &w[2], &w[1])
                                    : A::IntersectSegmentTriangleEx(c.start, c.end, t1, t2, t3, &w[0], &w[1], &w[2]);
            EXPECT_EQ(r.hit, c.hit) << c.start.x << " " << reversed;
            ExpectVecNear(r.pos, c.pos, 1e-6);
            const double expected[3] = {c.w1, c.w2, c.w3};
            // EXPECT_NEAR accepts a zero weight of either sign.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], c.lineMeets ? expected[i] : 9, 1e-6);
        }
        const auto plain = A::IntersectSegmentTriangle(c.start, c.end, t1, t2, t3);
        EXPECT_EQ(plain.hit, c.hit);
        ExpectVecNear(plain.pos, c.pos, 1e-6);
        // Null weight pointers must be accepted; only the hit flag is checked.
        EXPECT_EQ(A::IntersectSegmentTriangleEx(c.start, c.end, t1, t2, t3, nullptr, nullptr, nullptr).hit, c.hit);
    }
}

TYPED_TEST(MathTriangleTest, SegmentAgainstTriangle)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const V t1{0, 0, 0}, t2{1, 0, 0}, t3{0, 1, 0};
    struct Case {
        V start, end;
        double distSq, rate;
        V segPos;
        double w1, w2, w3;
        V triPos;
    };
    // The first case rises away from the face, so its start is nearest: rate 0, distance 1, and w1
    // = 1 − 0.2 − 0.2 = 0.6. The second crosses z = 0 halfway, at (0.25, 0.25, 0). The edge case
    // starting at (2, 0, 1) is nearest to corner T2: 1 + 1 = 2. In the last case the height grows
    // from 0.5, so the start gives 0.25.
    const Case cases[] = {
        {{0.2f, 0.2f, 1}, {0.3f, 0.3f, 2}, 1, 0, {0.2f, 0.2f, 1}, 0.6, 0.2, 0.2, {0.2f, 0.2f, 0}},
        {{0.2f, 0.2f, -1}, {0.3f, 0.3f, 1}, 0, 0.5, {0.25f, 0.25f, 0}, 0.5, 0.25, 0.25, {0.25f, 0.25f, 0}},
        {{0.2f, 0.2f, 1}, {0.2f, 0.2f, 3}, 1, 0, {0.2f, 0.2f, 1}, 0.6, 0.2, 0.2, {0.2f, 0.2f, 0}},
        {{0.2f, 0.2f, 1}, {0.2f, 0.2f, -1}, 0, 0.5, {0.2f, 0.2f, 0}, 0.6, 0.2, 0.2, {0.2f, 0.2f, 0}},
        // Parallel at height 1 with both feet inside: the end wins the tie.
        {{0.1f, 0.1f, 1}, {0.3f, 0.2f, 1}, 1, 1, {0.3f, 0.2f, 1}, 0.5, 0.3, 0.2, {0.3f, 0.2f, 0}},
        // Nearest to an edge, one per edge, to pin each edge's weights.
        {{2, 0, 1}, {3, 0, 1}, 2, 0, {2, 0, 1}, 0, 1, 0, t2},
        {{1, 1, 1}, {1, 1, -1}, 0.5, 0.5, {1, 1, 0}, 0, 0.5, 0.5, {0.5f, 0.5f, 0}},
        {{-1, 0.25f, 1}, {-1, 0.25f, -1}, 1, 0.5, {-1, 0.25f, 0}, 0.75, 0, 0.25, {0, 0.25f, 0}},
        // One foot inside, the other beyond an edge, same side.
        {{0.1f, 0.1f, 0.5f}, {3, 0.1f, 2}, 0.25, 0, {0.1f, 0.1f, 0.5f}, 0.8, 0.1, 0.1, {0.1f, 0.1f, 0}},
    };
    for (const Case &c : cases) {
        // Streaming start.x labels which case failed.
        EXPECT_NEAR(A::SegmentTriangleDistanceSq(c.start, c.end, t1, t2, t3), c.distSq, 1e-5) << c.start.x;
        EXPECT_NEAR(A::SegmentTriangleDistance(c.start, c.end, t1, t2, t3), std::sqrt(c.distSq), 1e-5);
        typename A::SegTriNearest r;
        // A return of 0 is the success code, as for the point query.
        EXPECT_EQ(A::NearestSegmentTriangle(&c.start, &c.end, &t1, &t2, &t3, &r), 0);
        EXPECT_NEAR(r.distSq, c.distSq, 1e-5) << c.start.x;
        EXPECT_NEAR(r.rate, c.rate, 1e-6);
        ExpectVecNear(r.segPos, c.segPos, 1e-6);
        ExpectWeightsNear(r.w1, r.w2, r.w3, c.w1, c.w2, c.w3);
        ExpectVecNear(r.triPos, c.triPos, 1e-6);
    }
}

TYPED_TEST(MathTriangleTest, TriangleAgainstTriangle)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const V a1{0, 0, 0}, a2{1, 0, 0}, a3{0, 1, 0};
    // About 2.24e-4, a squared separation of 5e-8.
    const TypeParam nearlyTouching = TypeParam(std::sqrt(5e-8));
    struct Case {
        V b1, b2, b3;
        double distSq;
    };
    // In the last case the corner (2, 2, 1) is (2 + 2 − 1)/√2 from the line x + y = 1 in the
    // plane, squared 4.5, plus a height of 1 squared, giving 5.5. The coplanar pair is separated
    // by 1.5 − 1, squared 0.25.
    const Case cases[] = {
        {{0.2f, 0.2f, -1}, {0.3f, 0.2f, 1}, {0.2f, 0.3f, 1}, 0}, // crossing
        {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, 4},                   // the copy moved up by 2
        {{1.5f, 0, 0}, {3, 0, 0}, {1.5f, 1, 0}, 0.25},          // coplanar, apart
        {{0.2f, 0.2f, 0}, {0.4f, 0.2f, 0}, {0.2f, 0.4f, 0}, 0}, // coplanar, inside
        {{2, 2, 1}, {3, 2, 1}, {2, 3, 1}, 5.5},                 // corner (2, 2, 1) to the hypotenuse
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(A::TriangleTriangleDistanceSq(a1, a2, a3, c.b1, c.b2, c.b3), c.distSq, 1e-5) << c.b1.x;
        // Swapping the two triangles must give the same distance.
        EXPECT_NEAR(A::TriangleTriangleDistanceSq(c.b1, c.b2, c.b3, a1, a2, a3), c.distSq, 1e-5) << c.b1.x;
        EXPECT_NEAR(A::TriangleTriangleDistance(a1, a2, a3, c.b1, c.b2, c.b3), std::sqrt(c.distSq), 1e-5);
    }
    // Closer than the touch tolerance counts as touching.
    EXPECT_EQ(A::TriangleTriangleDistanceSq(a1, a2, a3, V{0, 0, nearlyTouching}, V{1, 0, nearlyTouching}, V{0, 1, nearlyTouching}), 0);
}

double RandomCoordinate(std::mt19937 &random)
{
    // A fresh distribution each call, uniform on [-1, 1).
    return std::uniform_real_distribution<double>(-1, 1)(random);
}

VEC3D RandomPoint(std::mt19937 &random)
{
    // The three coordinates are drawn in x, y, z order, so each seed gives a fixed sequence of
    // points.
    const double x = RandomCoordinate(random), y = RandomCoordinate(random);
    return {x, y, RandomCoordinate(random)};
}

TEST(MathTriangleCrossCheck, NearestPointIsNoFartherThanAnySample)
{
    // A fixed seed, so every run checks the same 300 cases.
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        const VEC3D t1 = RandomPoint(random), t2 = RandomPoint(random), t3 = RandomPoint(random);
        // The query point is drawn from [-2, 2) per axis, so it often lies outside the triangle's
        // box.
        const VEC3D p = {2 * RandomCoordinate(random), 2 * RandomCoordinate(random), 2 * RandomCoordinate(random)};
        TRIPOINTNEARESTD r;
        NearestTrianglePointD(&t1, &t2, &t3, &p, &r);
        // The weights must form a convex combination: summing to 1 and each non-negative within
        // 1e-12.
        ASSERT_NEAR(r.w1 + r.w2 + r.w3, 1, 1e-9);
        ASSERT_GE(r.w1, -1e-12);
        ASSERT_GE(r.w2, -1e-12);
        ASSERT_GE(r.w3, -1e-12);
        ExpectVecNear(r.pos, Weighted(t1, t2, t3, r.w1, r.w2, r.w3), 1e-9);
        // a + b ≤ 40 gives 861 sample points spread over the triangle; the reported nearest point
        // must be no farther than any of them.
        constexpr int Steps = 40;
        for (int a = 0; a <= Steps; ++a)
            for (int b = 0; a + b <= Steps; ++b) {
                const VEC3D q = Weighted(t1, t2, t3, double(a) / Steps, double(b) / Steps, double(Steps - a - b) / Steps);
                const double dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
                // The 1e-12 slack absorbs rounding in the sample's own distance.
                ASSERT_LE(r.distSq, dx * dx + dy * dy + dz * dz + 1e-12) << "case " << i;
            }
    }
}

// Both segment-triangle forms against each other and against the distance
// from the segment's points to the nearest triangle point, minimised over the
// rate; the nearest-points record must also describe its own points.
TEST(MathTriangleCrossCheck, SegmentTriangleDistancesAgree)
{
    // Seed 11 and 10000 cases, all in double through the D forms.
    std::mt19937 random(11);
    for (int i = 0; i < 10000; ++i) {
        const VEC3D t1 = RandomPoint(random), t2 = RandomPoint(random), t3 = RandomPoint(random);
        const VEC3D s = RandomPoint(random), e = RandomPoint(random);
        const double plain = SegmentTriangleDistanceSqD(s, e, t1, t2, t3);
        SEGTRINEARESTD r;
        NearestSegmentTriangleD(&s, &e, &t1, &t2, &t3, &r);
        // A relative 1e-6 plus an absolute 1e-15, so two zero distances still compare.
        ASSERT_NEAR(plain, r.distSq, 1e-6 * std::max(plain, r.distSq) + 1e-15) << "case " << i;
        // The squared distance from the moving point to the triangle is convex in the rate, which
        // MinimumOverUnitInterval requires.
        const double brute = MinimumOverUnitInterval([&](double rate) {
            const VEC3D p{s.x + rate * (e.x - s.x), s.y + rate * (e.y - s.y), s.z + rate * (e.z - s.z)};
            return TrianglePointDistanceSqD(t1, t2, t3, p);
        });
        ASSERT_NEAR(r.distSq, brute, 1e-9) << "case " << i;
        // The rate must stay within the segment, [0, 1].
        ASSERT_GE(r.rate, 0);
        ASSERT_LE(r.rate, 1);
        ExpectVecNear(r.segPos, VEC3D{s.x + r.rate * (e.x - s.x), s.y + r.rate * (e.y - s.y), s.z + r.rate * (e.z - s.z)}, 1e-9);
        ExpectVecNear(r.triPos, Weighted(t1, t2, t3, r.w1, r.w2, r.w3), 1e-9);
        const double dx = r.segPos.x - r.triPos.x, dy = r.segPos.y - r.triPos.y, dz = r.segPos.z - r.triPos.z;
        // The reported distance must match the distance between the record's own two points.
        ASSERT_NEAR(r.distSq, dx * dx + dy * dy + dz * dz, 1e-9);
    }
}

} // namespace
