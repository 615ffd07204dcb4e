// Closest points between points, segments, lines and planes in both
// precisions, and a brute-force cross-check of the segment pair in double.

#include "QnMathTestApi.h"

#include <algorithm>
#include <random>

using namespace MathTest;

namespace {

template <typename T> class MathNearestTest : public testing::Test {};
// Each test below runs once for every type in Precisions.
TYPED_TEST_SUITE(MathNearestTest, Precisions);

TYPED_TEST(MathNearestTest, PointAgainstSegment)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    struct Case {
        V point, start, end;
        double rate;
        V pos;
        double distSq;
    };
    // Closest points are clamped to the segment. For example, (5,5,0) lies past the end (2,0,0),
    // so the rate is 1 and distSq = 3² + 5² = 34. A segment whose start equals its end gives rate
    // 0 and the distance to that point, 2² + 3² + 4² = 29.
    const Case cases[] = {{{5, 5, 0}, {0, 0, 0}, {2, 0, 0}, 1, {2, 0, 0}, 34},
                          {{1, 3, 0}, {0, 0, 0}, {2, 0, 0}, 0.5, {1, 0, 0}, 9},
                          {{-1, 1, 0}, {0, 0, 0}, {2, 0, 0}, 0, {0, 0, 0}, 2},
                          {{3, 4, 5}, {1, 1, 1}, {1, 1, 1}, 0, {1, 1, 1}, 29},
                          // A tiny but non-zero segment is still a segment here.
                          {{1, 1, 0}, {0, 0, 0}, {1e-5f, 0, 0}, 1, {1e-5f, 0, 0}, 1 + (1 - 1e-5) * (1 - 1e-5)}};
    for (const Case &c : cases) {
        // The free function, the two distance forms and the struct result must all agree for each
        // case.
        ExpectVecNear(A::ClosestPointOnSegment(c.point, c.start, c.end), c.pos, 1e-6);
        EXPECT_NEAR(A::SegmentPointDistanceSq(c.start, c.end, c.point), c.distSq, 1e-5);
        EXPECT_NEAR(A::SegmentPointDistance(c.start, c.end, c.point), std::sqrt(c.distSq), 1e-5);
        typename A::SegPointNearest r;
        EXPECT_EQ(A::NearestSegmentPoint(&c.start, &c.end, &c.point, &r), 0);
        EXPECT_NEAR(r.rate, c.rate, 1e-6);
        ExpectVecNear(r.pos, c.pos, 1e-6);
        EXPECT_NEAR(r.distSq, c.distSq, 1e-5);
    }
}

TYPED_TEST(MathNearestTest, SegmentAgainstSegment)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    // The segment built with this has squared length 5e-9.
    const TypeParam tiny = TypeParam(std::sqrt(5e-9));
    struct Case {
        V s1, e1, s2, e2;
        double rate1, rate2;
        V pos1, pos2;
        double distSq;
    };
    // Rates run from 0 at a start to 1 at an end. The zero-length and 5e-9-length first segments
    // both give rate1 0, that is, they are treated as points. In the seventh case distSq = (3-1)²
    // + 1² + 1² = 6.
    const Case cases[] = {
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, 0.5, 0.5, {0, 0, 0}, {0, 0, 1}, 1},
        {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 1, 0}, 0.5, 0, {1, 0, 0}, {1, 1, 0}, 1},
        {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {2, 0, 0}, 0, 0.5, {1, 1, 1}, {1, 0, 0}, 2},
        {{1, 1, 1}, {1 + tiny, 1, 1}, {0, 0, 0}, {2, 0, 0}, 0, 0.5, {1, 1, 1}, {1, 0, 0}, 2},
        {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}, {1, 3, 0}, 0.5, 0, {1, 0, 0}, {1, 3, 0}, 9},
        {{1, 2, 3}, {1, 2, 3}, {0, 2, 3}, {0, 2, 3}, 0, 0, {1, 2, 3}, {0, 2, 3}, 1},
        // Crossing lines whose nearest points lie beyond both ends.
        {{0, 0, 0}, {1, 0, 0}, {3, -2, 1}, {3, -1, 1}, 1, 1, {1, 0, 0}, {3, -1, 1}, 6},
        // Collinear and apart: the parallel branch slides along segment 2.
        {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, 1, 0, {1, 0, 0}, {3, 0, 0}, 4},
    };
    for (const Case &c : cases) {
        typename A::SegSegNearest r;
        EXPECT_EQ(A::NearestSegmentSegment(&c.s1, &c.e1, &c.s2, &c.e2, &r), 0);
        EXPECT_NEAR(r.rate1, c.rate1, 1e-6);
        EXPECT_NEAR(r.rate2, c.rate2, 1e-6);
        ExpectVecNear(r.pos1, c.pos1, 1e-6);
        ExpectVecNear(r.pos2, c.pos2, 1e-6);
        EXPECT_NEAR(r.distSq, c.distSq, 1e-5);
        // EXPECT_EQ, not NEAR: the squared-distance helper must give exactly the struct's value.
        EXPECT_EQ(A::SegmentSegmentDistanceSq(c.s1, c.e1, c.s2, c.e2), r.distSq);
        EXPECT_NEAR(A::SegmentSegmentDistance(c.s1, c.e1, c.s2, c.e2), std::sqrt(c.distSq), 1e-5);
    }
}

TYPED_TEST(MathNearestTest, LinesAndPlanes)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    TypeParam r1 = 9, r2 = 9;
    EXPECT_EQ(A::LineLineClosestRates(V{1, 0, 0}, V{0, 0, 0}, &r1, V{0, 1, 0}, V{3, 0, 1}, &r2), 0);
    EXPECT_NEAR(r1, 3, 1e-6);
    EXPECT_NEAR(r2, 0, 1e-6);
    // Rates count in units of the direction vector: 4 + r2·2 = 0 gives r2 = -2. A null rate
    // pointer is skipped.
    EXPECT_EQ(A::LineLineClosestRates(V{1, 0, 0}, V{0, 0, 0}, nullptr, V{0, 2, 0}, V{3, 4, 1}, &r2), 0);
    EXPECT_NEAR(r2, -2, 1e-6);
    EXPECT_EQ(A::LineLineClosestRates(V{1, 0, 0}, V{0, 0, 0}, nullptr, V{0, 1, 0}, V{3, 0, 1}, nullptr), 0);

    V direction{9, 9, 9}, point{9, 9, 9};
    // The planes are n·p = d, here z = 2 and y = 3. The direction is (0,0,1) x (0,1,0) = (-1,0,0),
    // and the point (0,3,2) lies on both planes.
    EXPECT_EQ(A::PlanePlaneIntersectLine(V{0, 0, 1}, 2, V{0, 1, 0}, 3, &direction, &point), 0);
    ExpectVecNear(direction, V{-1, 0, 0}, 0);
    ExpectVecNear(point, V{0, 3, 2}, 1e-6);
    point = V{9, 9, 9};
    // For parallel planes the call returns -1, zeroes the direction and leaves the point
    // unwritten.
    EXPECT_EQ(A::PlanePlaneIntersectLine(V{0, 0, 1}, 2, V{0, 0, -3}, 1, &direction, &point), -1);
    ExpectVecNear(direction, V{0, 0, 0}, 0);
    ExpectVecNear(point, V{9, 9, 9}, 0);

    const V q{0, 0, 0}, n{0, 0, 2}, p{1, 1, -3}, on{4, -1, 0};
    typename A::PlanePointNearest r;
    // The normal (0,0,2) is not unit length, yet distSq 9 is the true squared distance of a point
    // 3 below the plane. Because it is below, front is 0.
    EXPECT_EQ(A::NearestPlanePoint(&q, &n, &p, &r), 0);
    EXPECT_EQ(r.front, 0);
    EXPECT_NEAR(r.distSq, 9, 1e-6);
    ExpectVecNear(r.pos, V{1, 1, 0}, 1e-6);
    A::NearestPlanePoint(&q, &n, &on, &r);
    // A point lying on the plane counts as front.
    EXPECT_EQ(r.front, 1);
    EXPECT_EQ(r.distSq, 0);
    EXPECT_NEAR(A::PlanePointDistance(q, n, p), 3, 1e-6);
    // A point 2.2e-4 off the plane is reported at a distance of exactly 0 in both precisions.
    EXPECT_EQ(A::PlanePointDistance(q, n, V{1, 1, TypeParam(std::sqrt(5e-8))}), 0);
    // Here the plane passes through (0,0,1) with normal (0,3,0), that is y = 0. So the query only
    // loses its y.
    ExpectVecNear(A::ClosestPointOnPlane(V{0, 0, 1}, V{0, 3, 0}, V{2, 5, -1}), V{2, 0, -1}, 1e-6);
}

// The squared distance between the segments, minimised over the first rate;
// for each rate the nearest point of segment 2 is found directly.
double BruteSegmentDistanceSq(const VEC3D &s1, const VEC3D &e1, const VEC3D &s2, const VEC3D &e2)
{
    // This is segment 2's direction. Its squared length is recomputed inside the lambda for every
    // rate.
    const VEC3D d2{e2.x - s2.x, e2.y - s2.y, e2.z - s2.z};
    return MinimumOverUnitInterval([&](double s) {
        const VEC3D p{s1.x + s * (e1.x - s1.x), s1.y + s * (e1.y - s1.y), s1.z + s * (e1.z - s1.z)};
        const double dd = d2.x * d2.x + d2.y * d2.y + d2.z * d2.z;
        // This projects p onto segment 2's direction. A zero-length segment 2 falls back to its
        // start.
        double t = dd > 0 ? ((p.x - s2.x) * d2.x + (p.y - s2.y) * d2.y + (p.z - s2.z) * d2.z) / dd : 0;
        // Clamping keeps the foot on the segment, the same rule NearestSegmentSegment is checked
        // against.
        t = std::clamp(t, 0.0, 1.0);
        const double gx = p.x - s2.x - t * d2.x, gy = p.y - s2.y - t * d2.y, gz = p.z - s2.z - t * d2.z;
        return gx * gx + gy * gy + gz * gz;
    });
}

TEST(MathNearestCrossCheck, SegmentPairsMatchBruteForce)
{
    // A fixed seed makes the 10000 pairs, and any failing index, reproducible.
    std::mt19937 random(15);
    std::uniform_real_distribution<double> coordinate(-1, 1);
    const auto point = [&] { return VEC3D{coordinate(random), coordinate(random), coordinate(random)}; };
    for (int i = 0; i < 10000; ++i) {
        const VEC3D s1 = point(), e1 = point(), s2 = point(), e2 = point();
        SEGSEGNEARESTD r;
        NearestSegmentSegmentD(&s1, &e1, &s2, &e2, &r);
        const double brute = BruteSegmentDistanceSq(s1, e1, s2, e2);
        // The brute-force value is the reference, so a gap above 1e-9 means NearestSegmentSegmentD
        // missed the true minimum.
        ASSERT_NEAR(r.distSq, brute, 1e-9) << "pair " << i;
        // The rates must also stay within 0..1, so the reported points lie on the segments.
        ASSERT_GE(r.rate1, 0);
        ASSERT_LE(r.rate1, 1);
        ASSERT_GE(r.rate2, 0);
        ASSERT_LE(r.rate2, 1);
    }
}

} // namespace
