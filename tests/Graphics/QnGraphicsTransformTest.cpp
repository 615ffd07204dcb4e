// Transforms and conversions: identity round trips, the pixel camera's
// mapping both ways, singular chains and a w of 0, points nearer than the
// near plane, depth-linear conversion onto the near and far planes, the
// texture transform's order, the billboard, the local view frame; and the
// view-volume tests against the planes the refresh builds.

#include "QnGraphics3DTestSupport.h"

using namespace Graphics3DTest;

namespace {

// Each test sets a camera, a matrix or the view planes, then converts or classifies points with
// the double and float members and compares the results with values worked by hand.
// ResetCameraForDrawTarget(-2) gives most tests a known pixel camera over a 640 x 480 area. A
// conversion that cannot be done gives the triple -1, -1, -1, or a return of -1 with the outputs
// left as they were. The view planes are rebuilt when the world matrix is assigned, and a change
// to the draw area alone does not rebuild them.
constexpr double Pi = 3.14159265358979323846;

using TransformTest = Graphics3DFixture;

TEST_F(TransformTest, IdentityChainMapsPointsToThemselvesBothWays)
{
    // The points cover the origin, fractional values and z = 1. The float members lose precision
    // in the conversion, so they get 1e-5 where the double members get 1e-12.
    for (const VEC3D p : {VEC3D{0, 0, 0}, VEC3D{12.5, -7, 0.25}, VEC3D{640, 480, 1}}) {
        ExpectNear3(WorldToScreenD(p), p, 1e-12);
        ExpectNear3(ScreenToWorldD(p), p, 1e-12);
        const VEC3F f = {float(p.x), float(p.y), float(p.z)};
        const VEC3F s = WorldToScreen(f), w = ScreenToWorld(f);
        ExpectNear3({s.x, s.y, s.z}, p, 1e-5);
        ExpectNear3({w.x, w.y, w.z}, p, 1e-5);
    }
}

TEST_F(TransformTest, PixelCameraMapsThePlaneZeroOneUnitPerPixel)
{
    ResetCameraForDrawTarget(-2);
    const VEC3D screen = WorldToScreenD({100, 50, 0});
    // The eye distance is formed in single precision, so the plane z = 0
    // lands within rounding of whole pixels.
    EXPECT_NEAR(screen.x, 100, 1e-3);
    // The pixel camera flips y: world y 50 lands 50 pixels above the bottom of the 480-high area,
    // at 480 - 50 = 430.
    EXPECT_NEAR(screen.y, 430, 1e-3);
    ExpectNear3(ScreenToWorldD(screen), {100, 50, 0}, 1e-3);
    // The float inverse reuses the depth that the double conversion produced, and single precision
    // widens the tolerance to 1e-2.
    const VEC3F back = ScreenToWorld({100, 430, float(screen.z)});
    ExpectNear3({back.x, back.y, back.z}, {100, 50, 0}, 1e-2);
    float x = -7, y = -7;
    const VEC3F corner = {640, 0, 0};
    // A return of 0 means the point was projected. The world corner (640, 0) is the screen's
    // bottom-right corner, (640, 480).
    EXPECT_EQ(ProjectToScreenXY(&corner, &x, &y), 0);
    EXPECT_NEAR(x, 640, 1e-3);
    EXPECT_NEAR(y, 480, 1e-3);
}

TEST_F(TransformTest, SingularChainGivesMinusOnesUntilAValidProjection)
{
    ResetCameraForDrawTarget(-2);
    // An all-zero projection makes the chain singular, so the inverse members have no matrix to
    // invert.
    MAT44D zero = {};
    SetCustomProjectionMatrixD(zero);
    // Each inverse member, double, depth-linear and float, answers exactly -1 in every component.
    ExpectNear3(ScreenToWorldD({100, 100, 0.5}), {-1, -1, -1}, 0);
    ExpectNear3(ScreenToWorldZLinearD({100, 100, 0.5}), {-1, -1, -1}, 0);
    const VEC3F f = ScreenToWorld({100, 100, 0.5f});
    ExpectNear3({f.x, f.y, f.z}, {-1, -1, -1}, 0);
    // A field of view builds a valid projection again, and round trips work once more, so the
    // singular state does not persist.
    SetCameraFieldOfViewD(Pi / 3);
    ExpectNear3(ScreenToWorldD(WorldToScreenD({100, 50, 0})), {100, 50, 0}, 1e-3);
}

TEST_F(TransformTest, WOfZeroIsNeverDividedBy)
{
    // A projection that swaps z and w: the point's w is its z.
    MAT44D swap = {};
    // The ones at [2][3] and [3][2] exchange z and w, so a point with z = 0 gets w = 0.
    swap.m[0][0] = swap.m[1][1] = swap.m[2][3] = swap.m[3][2] = 1;
    AssignProjectionMatrixD(swap);
    // With w = 0 both directions return the -1 triple instead of dividing by zero.
    ExpectNear3(WorldToScreenD({3, 4, 0}), {-1, -1, -1}, 0);
    ExpectNear3(ScreenToWorldD({3, 4, 0}), {-1, -1, -1}, 0);
    const VEC3F f = WorldToScreen({3, 4, 0});
    ExpectNear3({f.x, f.y, f.z}, {-1, -1, -1}, 0);
    double x = 9, y = 9;
    const VEC3D p = {3, 4, 0};
    // The refused projection returns -1 and does not write to x or y.
    EXPECT_EQ(ProjectToScreenXYD(&p, &x, &y), -1);
    EXPECT_EQ(x, 9);
    // At z = 2, w is 2: (3, 4) / 2 gives (1.5, 2), and the new z, the original w of 1, gives 1 / 2
    // = 0.5.
    ExpectNear3(WorldToScreenD({3, 4, 2}), {1.5, 2, 0.5}, 1e-12);
    // The homogeneous member returns the point without dividing, so w stays 0 and z holds the
    // original w of 1.
    const VEC4D h = WorldToScreenHomogeneousD({3, 4, 0});
    EXPECT_EQ(h.w, 0);
    EXPECT_EQ(h.z, 1);
}

TEST_F(TransformTest, ProjectToScreenRefusesPointsNearerThanTheNearPlane)
{
    ResetCameraForDrawTarget(-2);
    const double eyeZ = QueryCameraPositionD().z;
    struct Case {
        double z;
        int result;
    } cases[] = {{eyeZ + 20, -1}, {eyeZ + QueryCameraNearD() + 1, 0}, {0, 0}, {1000, 0}};
    for (const Case &c : cases) {
        const VEC3D p = {200, 100, c.z};
        double x = 12345, y = 54321;
        EXPECT_EQ(ProjectToScreenXYD(&p, &x, &y), c.result) << c.z;
        // Refused points must leave the sentinel outputs untouched. Accepted points must give
        // exactly the x and y that WorldToScreenD gives.
        if (c.result < 0) {
            EXPECT_EQ(x, 12345);
            EXPECT_EQ(y, 54321);
        } else {
            const VEC3D s = WorldToScreenD(p);
            EXPECT_DOUBLE_EQ(x, s.x);
            EXPECT_DOUBLE_EQ(y, s.y);
        }
    }
    // A null point returns -1, while null outputs with a valid point still return 0.
    EXPECT_EQ(ProjectToScreenXYD(nullptr, nullptr, nullptr), -1);
    const VEC3D p = {1, 2, 3};
    EXPECT_EQ(ProjectToScreenXYD(&p, nullptr, nullptr), 0);
}

TEST_F(TransformTest, DepthLinearConversionLandsOnTheNearAndFarPlanes)
{
    ResetCameraForDrawTarget(-2);
    struct Camera {
        const char *name;
        // Each entry's setter runs before the conversions. The perspective entry narrows the clip
        // range to 10..20, and the orthographic entry uses a height of 480 with a wide range.
        void (*set)();
    } cameras[] = {{"perspective 10..20", [] { SetCameraClipRangeD(10, 20); }},
                   {"orthographic", [] {
                        SetCameraOrthoHeightD(480);
                        SetCameraClipRangeD(1, 20000);
                    }}};
    for (const Camera &camera : cameras) {
        camera.set();
        const double nearZ = QueryCameraNearD(), farZ = QueryCameraFarD();
        // The tolerance scales with the depth span: 10 / 100000 = 1e-4 for 10..20, and about 0.2
        // for 1..20000.
        const double tolerance = (farZ - nearZ) / 100000;
        for (const VEC3D screen : {VEC3D{320, 240, 0}, VEC3D{10, 470, 0}, VEC3D{600, 30, 0}}) {
            for (const double zl : {0.0, 1.0, 0.25}) {
                const VEC3D world = ScreenToWorldZLinearD({screen.x, screen.y, zl});
                // A linear depth of 0 lands on the near plane and 1 on the far plane. A depth of
                // 0.25 on 10..20 gives view z 10 + 10 * 0.25 = 12.5.
                EXPECT_NEAR(WorldToViewD(world).z, nearZ + (farZ - nearZ) * zl, tolerance) << camera.name;
                // Screen x and y must come back unchanged at every depth, in both camera kinds.
                const VEC3D back = WorldToScreenD(world);
                EXPECT_NEAR(back.x, screen.x, 1e-6) << camera.name;
                EXPECT_NEAR(back.y, screen.y, 1e-6) << camera.name;
            }
        }
    }
}

TEST_F(TransformTest, TextureTransformRotatesThenTranslatesThenScales)
{
    const MAT44F before = GraphicsState.transforms.textureTransform;
    // Turning the transform off returns 0 and leaves the stored matrix byte for byte as it was.
    EXPECT_EQ(SetTextureTransform(0, 0, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(GraphicsState.transforms.textureTransformOn, 0);
    EXPECT_EQ(std::memcmp(&before, &GraphicsState.transforms.textureTransform, sizeof before), 0);

    SetTextureTransform(1, 0, 2, 3, 0.5f, 0.5f, float(Pi / 2));
    EXPECT_EQ(GraphicsState.transforms.textureTransformOn, 1);
    // (1, 0.5) turns a quarter about (0.5, 0.5) to (0.5, 1), moves to (1.5, 1)
    // and scales to (3, 3).
    VEC3F uv = {1, 0.5f, 0}, out;
    TransformPointInto(&out, &uv, &GraphicsState.transforms.textureTransform);
    EXPECT_NEAR(out.x, 3, 1e-5);
    EXPECT_NEAR(out.y, 3, 1e-5);
    // Reset both turns the transform off and writes an identity matrix, compared byte for byte.
    ResetTextureTransform();
    EXPECT_EQ(GraphicsState.transforms.textureTransformOn, 0);
    MAT44F identity;
    SetIdentityMatrix(&identity);
    EXPECT_EQ(std::memcmp(&identity, &GraphicsState.transforms.textureTransform, sizeof identity), 0);
}

TEST_F(TransformTest, BillboardIsTheViewRotationTransposedWithZeroCorner)
{
    // Angles on all three axes give a rotation whose entries are mostly nonzero, so a transpose is
    // told apart from a copy.
    PlaceCameraByAnglesD({5, 6, 7}, 0.3, -1.1, 0.4);
    const MAT44D view = QueryCameraViewMatrixD(), board = QueryCameraBillboardMatrixD();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(board.m[r][c], r < 3 && c < 3 ? view.m[c][r] : 0.0) << r << c;
    EXPECT_EQ(QueryCameraBillboardMatrix().m[3][3], 0.0f);
}

TEST_F(TransformTest, LocalViewFrameKeepsWherePointsLand)
{
    ResetCameraForDrawTarget(-2);
    // A translation makes the saved world matrix differ from identity, so the check of save[0]
    // means something.
    AssignWorldMatrixD(Translation(3, -4, 5));
    const MAT44D world = QueryWorldTransformD(), view = QueryViewTransformD();
    // The origin lies far from zero and has fractional parts, and p sits a short distance from it.
    const VEC3D origin = {100000.5, -200000.25, 3000};
    const VEC3D p = {100010, -200020, 3050};
    const VEC3D expected = WorldToScreenD(p);
    MAT44D save[2];
    // The call returns 0, stores the world matrix in save[0] and the view in save[1], and leaves
    // the view transform at identity.
    EXPECT_EQ(BeginLocalViewFrame(save, origin.x, origin.y, origin.z), 0);
    ExpectMatrixNear(save[0], world, 0);
    ExpectMatrixNear(save[1], view, 0);
    ExpectMatrixNear(QueryViewTransformD(), Identity(), 0);
    // The point, given relative to the origin, lands within 1e-6 of where p landed before the
    // call.
    ExpectNear3(WorldToScreenD({p.x - origin.x, p.y - origin.y, p.z - origin.z}), expected, 1e-6);
}

// ---- View volume -------------------------------------------------------------------

using ViewVolumeTest = Graphics3DFixture;

TEST_F(ViewVolumeTest, OutcodesNameThePlanesAPointIsOutside)
{
    ResetCameraForDrawTarget(-2);
    const double eyeZ = QueryCameraPositionD().z;
    struct Case {
        VEC3D point;
        int code;
    } cases[] = {
        {{320, 240, 0}, 0},       {{-100, 240, 0}, 1},      {{740, 240, 0}, 2},
        {{320, -100, 0}, 4},      {{320, 580, 0}, 8},       {{320, 240, eyeZ + 20}, 16},
        {{320, 240, 30000}, 32},  {{-1e6, -1e6, 0}, 1 | 4}, {{0.5, 0.5, 0}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ViewOutcodeD(c.point), c.code) << c.point.x << "," << c.point.y << "," << c.point.z;
        // The outside check answers 1 exactly when any bit is set, in double and in float.
        EXPECT_EQ(IsPointOutsideViewD(c.point), c.code != 0 ? 1 : 0);
        const VEC3F f = {float(c.point.x), float(c.point.y), float(c.point.z)};
        EXPECT_EQ(ViewOutcode(f), c.code);
        EXPECT_EQ(IsPointOutsideView(f), c.code != 0 ? 1 : 0);
    }
}

TEST_F(ViewVolumeTest, BoxIsOutsideOnlyWhenOnePlaneHasEveryCorner)
{
    ResetCameraForDrawTarget(-2);
    struct Case {
        VEC3D a, b;
        int outside;
    } cases[] = {
        {{300, 200, 30000}, {340, 260, 31000}, 1},   // beyond the far plane
        {{-1e5, -1e5, -1e5}, {1e5, 1e5, 1e5}, 0},    // around the camera, no corner inside
        {{-500, 200, 0}, {-100, 260, 10}, 1},        // left of the area
        {{-500, 200, 0}, {1200, 260, 10}, 0},        // left and right corners, none inside
        {{310, 230, 0}, {330, 250, 10}, 0},          // inside
    };
    // A box is outside only when all its corners lie outside one and the same plane. Corners
    // spread over the left and right planes with none inside still count as not outside.
    for (const Case &c : cases) {
        EXPECT_EQ(IsBoxOutsideViewD(c.a, c.b), c.outside) << c.a.x << " " << c.b.x;
        // The order of the two corners must not change the answer.
        EXPECT_EQ(IsBoxOutsideViewD(c.b, c.a), c.outside);
        EXPECT_EQ(IsBoxOutsideView({float(c.a.x), float(c.a.y), float(c.a.z)}, {float(c.b.x), float(c.b.y), float(c.b.z)}),
                  c.outside);
    }
}

TEST_F(ViewVolumeTest, PointOnAPlaneIsInside)
{
    // The planes are written directly here. An all-zero plane evaluates to 0 for every point,
    // which counts as inside.
    VEC4D *planes = GraphicsState.transforms.viewPlanes;
    for (int i = 0; i < 6; ++i) planes[i] = {};
    planes[2] = {0, 1, 0, -2};   // inside where y >= 2
    EXPECT_EQ(ViewOutcodeD({5, 2, 5}), 0);
    // Plane index 2 gives bit 1 << 2 = 4. A y just below 2 has a slightly negative distance and is
    // outside.
    EXPECT_EQ(ViewOutcodeD({5, 1.9999999, 5}), 4);
    // The box's top y of 1.5 puts all its corners below the plane.
    EXPECT_EQ(IsBoxOutsideViewD({0, 0, 0}, {1, 1.5, 1}), 1);
    // The top corners at y = 2 lie on the plane, so the box is not outside.
    EXPECT_EQ(IsBoxOutsideViewD({0, 0, 0}, {1, 2, 1}), 0);
}

TEST_F(ViewVolumeTest, EmptyDrawAreaPutsEverythingInside)
{
    ResetCameraForDrawTarget(-2);
    // The integer rectangle and its float copy are both given zero width.
    GraphicsState.drawArea.right = GraphicsState.drawArea.left;
    GraphicsState.drawAreaF[2] = GraphicsState.drawAreaF[0];
    // Assigning the world matrix rebuilds the planes from the empty area, after which every point
    // and box counts as inside.
    AssignWorldMatrixD(Identity());
    for (const VEC3D p : {VEC3D{320, 240, 0}, VEC3D{-1e9, 5, 1e9}, VEC3D{0, 0, -1e9}}) {
        EXPECT_EQ(ViewOutcodeD(p), 0);
        EXPECT_EQ(IsPointOutsideViewD(p), 0);
    }
    EXPECT_EQ(IsBoxOutsideViewD({1e8, 1e8, 1e8}, {2e8, 2e8, 2e8}), 0);
}

TEST_F(ViewVolumeTest, WorldMatrixMovesTheVolumeIntoModelSpace)
{
    ResetCameraForDrawTarget(-2);
    // x = -50 lies left of the area.
    EXPECT_EQ(IsPointOutsideViewD({-50, 240, 0}), 1);
    AssignWorldMatrixD(Translation(100, 0, 0));
    // With the model shifted by 100, x = -50 maps to 50, which is inside, and x = 600 maps to 700,
    // which is outside on the right.
    EXPECT_EQ(IsPointOutsideViewD({-50, 240, 0}), 0);
    EXPECT_EQ(IsPointOutsideViewD({600, 240, 0}), 1);
}

TEST_F(ViewVolumeTest, DrawAreaChangeAloneLeavesThePlanes)
{
    ResetCameraForDrawTarget(-2);
    // The left half, without a matrix change.
    GraphicsState.drawArea.right = 320;
    GraphicsState.drawAreaF[2] = 320;
    // The planes still reflect the full width, so x = 500 remains inside.
    EXPECT_EQ(IsPointOutsideViewD({500, 240, 0}), 0);
    AssignWorldMatrixD(Identity());
    // Assigning the world matrix rebuilds the planes for the left half, and x = 500 now sets the
    // right bit, 2.
    EXPECT_EQ(ViewOutcodeD({500, 240, 0}), 2);
    EXPECT_EQ(IsPointOutsideViewD({300, 240, 0}), 0);
}

} // namespace
