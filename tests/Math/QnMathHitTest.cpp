// Hit checks in both precisions: touching rules of the sphere and capsule
// tests, the segment against a box given by corners in any order, triangle
// pairs in 3D and in the XY plane, and a random check that triangles reported
// in contact are at distance 0.

#include "QnMathTestApi.h"

#include <random>

using namespace MathTest;

namespace {

template <typename T> class MathHitTest : public testing::Test {};
TYPED_TEST_SUITE(MathHitTest, Precisions);

// Spheres hit when just touching, capsules only when overlapping.
TYPED_TEST(MathHitTest, SpheresAndCapsules)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const V origin{0, 0, 0}, t1{0, 0, 0}, t2{1, 0, 0}, t3{0, 1, 0};
    EXPECT_EQ(A::TestSphereSphere(origin, 1, V{2, 0, 0}, 1), 1);
    EXPECT_EQ(A::TestSphereSphere(origin, 1, V{2.001f, 0, 0}, 1), 0);
    EXPECT_EQ(A::TestSphereSphere(V{1, 1, 1}, 0, V{1, 1, 1}, 0), 1);

    EXPECT_EQ(A::TestSphereCapsule(V{1, 3, 0}, 1, origin, V{2, 0, 0}, 2), 1);
    EXPECT_EQ(A::TestSphereCapsule(V{1, 3, 0}, 1, origin, V{2, 0, 0}, 1.9f), 0);
    EXPECT_EQ(A::TestSphereCapsule(V{4, 0, 0}, 1, origin, V{2, 0, 0}, 1), 1); // beyond the end cap
    EXPECT_EQ(A::TestSphereCapsule(V{4, 0, 0}, 1, origin, V{2, 0, 0}, 0.99f), 0);

    EXPECT_EQ(A::TestSegmentSphere(origin, V{2, 0, 0}, V{1, 1, 0}, 1), 1);
    EXPECT_EQ(A::TestSegmentSphere(origin, V{2, 0, 0}, V{3, 1, 0}, 1), 0);
    EXPECT_EQ(A::TestSegmentSphere(origin, V{2, 0, 0}, V{3, 1, 0}, 1.42f), 1);

    EXPECT_EQ(A::TestSphereTriangle(V{0.25f, 0.25f, 1}, 1, t1, t2, t3), 1);
    EXPECT_EQ(A::TestSphereTriangle(V{0.25f, 0.25f, 1}, 0.999f, t1, t2, t3), 0);
    EXPECT_EQ(A::TestSphereTriangle(V{-1, -1, 0}, 1.42f, t1, t2, t3), 1);
    EXPECT_EQ(A::TestSphereTriangle(V{-1, -1, 0}, 1.41f, t1, t2, t3), 0);

    EXPECT_EQ(A::TestCapsuleCapsule(origin, V{1, 0, 0}, 1, V{0, 2, 0}, V{1, 2, 0}, 1), 0);
    EXPECT_EQ(A::TestCapsuleCapsule(origin, V{1, 0, 0}, 1, V{0, 2, 0}, V{1, 2, 0}, 1.001f), 1);
    EXPECT_EQ(A::TestCapsuleCapsule(origin, V{1, 0, 0}, 0.5f, V{3, -1, 0}, V{3, 1, 0}, 1.4f), 0);
    EXPECT_EQ(A::TestCapsuleCapsule(origin, V{1, 0, 0}, 0.5f, V{3, -1, 0}, V{3, 1, 0}, 1.6f), 1);

    const V below{0.25f, 0.25f, -1}, above{0.25f, 0.25f, 1};
    EXPECT_EQ(A::TestCapsuleTriangle(below, above, 0.001f, t1, t2, t3), 1);
    EXPECT_EQ(A::TestCapsuleTriangle(below, above, 0, t1, t2, t3), 0);
    EXPECT_EQ(A::TestCapsuleTriangle(V{0.2f, 0.2f, 1}, V{0.3f, 0.3f, 2}, 1, t1, t2, t3), 0);
    EXPECT_EQ(A::TestCapsuleTriangle(V{0.2f, 0.2f, 1}, V{0.3f, 0.3f, 2}, 1.001f, t1, t2, t3), 1);
}

TYPED_TEST(MathHitTest, SegmentAgainstBox)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const V missed{-1, -1, -1};
    struct Case {
        V start, end;
        int hit;
        V pos;
    };
    const Case cases[] = {
        {{-1, 0.25f, 0.5f}, {2, 0.25f, 0.5f}, 1, {0, 0.25f, 0.5f}},
        // Reversed: the far face comes first in the list but the near one wins.
        {{2, 0.25f, 0.5f}, {-1, 0.25f, 0.5f}, 1, {1, 0.25f, 0.5f}},
        {{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, 0, {0.2f, 0.2f, 0.2f}}, // wholly inside
        {{2, 0, 0}, {3, 1, 1}, 0, missed},                                  // beyond one face
        {{2.5f, 0, 0.5f}, {0, 2.5f, 0.5f}, 0, missed},                      // passes a corner by
        {{0.5f, 0.5f, 0.5f}, {0.5f, 3, 0.5f}, 1, {0.5f, 1, 0.5f}},          // leaves through the top
        {{0.5f, -1, 0.5f}, {0.5f, 0.5f, 0.5f}, 1, {0.5f, 0, 0.5f}},         // enters through the bottom
        {{0.3f, 0.6f, -2}, {0.3f, 0.6f, 0.5f}, 1, {0.3f, 0.6f, 0}},
        {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 1}, 0, {0.5f, 0.5f, 0.5f}},       // the surface counts as inside
    };
    const V cornerPairs[][2] = {{{0, 0, 0}, {1, 1, 1}}, {{1, 1, 1}, {0, 0, 0}}, {{1, 0, 1}, {0, 1, 0}}, {{0, 1, 1}, {1, 0, 0}}};
    for (const auto &corners : cornerPairs)
        for (const Case &c : cases) {
            const auto r = A::TestSegmentBox(c.start, c.end, corners[0], corners[1]);
            EXPECT_EQ(r.hit, c.hit) << c.start.x << " " << c.start.y << " " << c.start.z;
            ExpectVecNear(r.pos, c.pos, 1e-6);
        }
}

template <typename V> struct TrianglePair {
    V a1, a2, a3, b1, b2, b3;
    int hit;
};

template <typename V> TrianglePair<V> Moved(TrianglePair<V> p, const V &by)
{
    for (V *v : {&p.a1, &p.a2, &p.a3, &p.b1, &p.b2, &p.b3}) *v = {v->x + by.x, v->y + by.y, v->z + by.z};
    return p;
}

TYPED_TEST(MathHitTest, TrianglesIn3D)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const V a1{0, 0, 0}, a2{2, 0, 0}, a3{0, 2, 0};
    const TrianglePair<V> pairs[] = {
        {a1, a2, a3, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {3, 0.5f, 0}, 1},   // piercing
        {a1, a2, a3, {0.5f, 0.5f, 0}, {3, 0.5f, 0}, {0.5f, 3, 0}, 0},       // coplanar, overlapping
        {a1, a2, a3, {1, 3, -1}, {1, 3, 1}, {1, 5, 0}, 0},                  // planes cross, stretches apart
        {a1, a2, a3, {0.5f, 0.5f, 1}, {1, 0.5f, 2}, {0.5f, 1, 1}, 0},       // wholly above
        {a1, a2, a3, {1.5f, 1.5f, -1}, {1.5f, 1.5f, 1}, {3, 3, 0}, 0},      // crosses the plane beyond the hypotenuse
        {a1, a2, a3, {0.5f, 0.25f, -1}, {1.5f, 0.25f, 1}, {0.5f, 3, 0.5f}, 1},
        // Small triangles stay themselves far from the origin too.
        {a1, {0.5f, 0, 0}, {0, 0.5f, 0}, {0.1f, 0.1f, -0.25f}, {0.1f, 0.1f, 0.25f}, {0.3f, 0.1f, 0}, 1},
        {a1, {0.5f, 0, 0}, {0, 0.5f, 0}, {0.5f, 0.5f, -0.25f}, {0.5f, 0.5f, 0.25f}, {0.7f, 0.5f, 0}, 0},
    };
    for (const auto &p : pairs) {
        EXPECT_EQ(A::TestTriangleTriangle(p.a1, p.a2, p.a3, p.b1, p.b2, p.b3), p.hit) << p.b1.x << " " << p.b1.y;
        EXPECT_EQ(A::TestTriangleTriangle(p.b1, p.b2, p.b3, p.a1, p.a2, p.a3), p.hit) << p.b1.x << " " << p.b1.y;
        EXPECT_EQ(A::TestTriangleTriangle(p.a3, p.a1, p.a2, p.b2, p.b1, p.b3), p.hit) << p.b1.x << " " << p.b1.y;
        // Far from the origin: the float form scales large coordinates down.
        for (const V by : {V{5000, 0, 0}, V{-3000, 2000, 1500}}) {
            const TrianglePair<V> q = Moved(p, by);
            EXPECT_EQ(A::TestTriangleTriangle(q.a1, q.a2, q.a3, q.b1, q.b2, q.b3), p.hit) << p.b1.x << " " << by.x;
        }
    }
}

TYPED_TEST(MathHitTest, TrianglesInTheXYPlane)
{
    using A = Api<TypeParam>;
    using V = typename A::Vec3;
    const V a1{0, 0, 0}, a2{2, 0, 0}, a3{0, 2, 0};
    const TrianglePair<V> pairs[] = {
        {a1, a2, a3, {0.5f, 0.5f, 10}, {3, 0.5f, 10}, {0.5f, 3, 10}, 1}, // z ignored
        {a1, a2, a3, {2, 0, 0}, {4, 0, 0}, {2, 2, 5}, 1},                // one shared corner
        {a1, a2, a3, {1, 1, 0}, {3, 1, 0}, {1, 3, 0}, 1},                // a corner touching the hypotenuse
        {a1, a2, a3, {1.5f, 1.5f, 0}, {4, 1.5f, 0}, {1.5f, 4, 0}, 0},
        {a1, a2, a3, {-3, -1, 0}, {-1, -1, 0}, {-1, -3, 0}, 0},
        {a1, a2, a3, {0.2f, 0.2f, 0}, {0.4f, 0.2f, 0}, {0.2f, 0.4f, 0}, 1}, // inside
        // A triangle with two equal corners is a segment.
        {{0, 0, 0}, {0, 0, 0}, {2, 2, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2.5f, 0}, 1},
        {{0, 0, 0}, {0, 0, 0}, {2, 2, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0.5f, 0}, 0},
    };
    for (const auto &p : pairs) {
        EXPECT_EQ(A::TestTriangleTriangleXY(p.a1, p.a2, p.a3, p.b1, p.b2, p.b3), p.hit) << p.b1.x << " " << p.b3.y;
        EXPECT_EQ(A::TestTriangleTriangleXY(p.b1, p.b2, p.b3, p.a1, p.a2, p.a3), p.hit) << p.b1.x << " " << p.b3.y;
    }
}

TEST(MathHitCrossCheck, TrianglesInContactAreAtDistanceZero)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<double> coordinate(-1, 1);
    const auto point = [&] {
        const double x = coordinate(random), y = coordinate(random);
        return VEC3D{x, y, coordinate(random)};
    };
    int contacts = 0;
    for (int i = 0; i < 10000; ++i) {
        const VEC3D a1 = point(), a2 = point(), a3 = point(), b1 = point(), b2 = point(), b3 = point();
        const double distSq = TriangleTriangleDistanceSqD(a1, a2, a3, b1, b2, b3);
        if (!TestTriangleTriangleD(a1, a2, a3, b1, b2, b3)) continue;
        ++contacts;
        ASSERT_EQ(distSq, 0) << "pair " << i;
    }
    // The random pairs must reach the contact branch often, not only miss.
    EXPECT_GT(contacts, 500);
}

} // namespace
