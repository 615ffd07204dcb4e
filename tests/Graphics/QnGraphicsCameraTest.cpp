// The camera: views from angles and from look-at input, the angles derived
// back from a view (upside down and straight down included), the pixel
// camera of a draw-target change against the fixed default reset, refused
// projections, the projection scale and the keep-settings switch.

#include "QnGraphics3DTestSupport.h"
#include "QnTestRandom.h"

using namespace Graphics3DTest;

namespace {

// Exercises the 3D camera of the test fixture by setting it one way (angles, look-at, a
// draw-target reset, the default transforms, a loaded matrix) and reading it back through the
// query calls and the fields of GraphicsState. Tests that use ResetCameraForDrawTarget(-2) rely on
// the fixture's target, whose centre (320, 240) and viewport implies 640 x 480 until UseTarget
// changes it. Float results are compared by exact equality against the same float arithmetic cast
// to double, with a looser EXPECT_NEAR beside them as a readable check of the value.
constexpr double Pi = 3.14159265358979323846;

using CameraTest = Graphics3DFixture;

TEST_F(CameraTest, AnglesZeroAtTheOriginGiveTheIdentityView)
{
    // Zero angles at the origin must give the identity both from the query and in the stored pose,
    // with forward along +z and up along +y.
    PlaceCameraByAnglesD({0, 0, 0}, 0, 0, 0);
    ExpectMatrixNear(QueryCameraViewMatrixD(), Identity(), 1e-15);
    ExpectMatrixNear(GraphicsState.cameraPose.viewMatrix, Identity(), 1e-15);
    ExpectNear3(QueryCameraTargetD(), {0, 0, 1}, 1e-15);
    ExpectNear3(QueryCameraUpD(), {0, 1, 0}, 1e-15);
}

TEST_F(CameraTest, DirectionsFollowTheAngles)
{
    // Each case turns one angle a quarter turn and names the forward and up vectors it must give;
    // the eye sits at (1, 2, 3), so the directions must not depend on the position.
    struct Case {
        double pitch, yaw, roll;
        VEC3D forward, up;
    } cases[] = {
        {Pi / 2, 0, 0, {0, -1, 0}, {0, 0, 1}},    // positive pitch looks down
        {0, Pi / 2, 0, {1, 0, 0}, {0, 1, 0}},     // positive yaw turns towards +x
        {0, 0, Pi / 2, {0, 0, 1}, {-1, 0, 0}},    // roll turns the up vector
    };
    for (const Case &c : cases) {
        PlaceCameraByAnglesD({1, 2, 3}, c.pitch, c.yaw, c.roll);
        ExpectNear3(QueryCameraForwardD(), c.forward, 1e-12);
        ExpectNear3(QueryCameraBackwardD(), {-c.forward.x, -c.forward.y, -c.forward.z}, 1e-12);
        ExpectNear3(QueryCameraUpD(), c.up, 1e-12);
        ExpectNear3(QueryCameraDownD(), {-c.up.x, -c.up.y, -c.up.z}, 1e-12);
        // The angles come back exactly as given, so placing by angles keeps them rather than
        // deriving them again from the matrix.
        EXPECT_EQ(QueryCameraPitchD(), c.pitch);
        EXPECT_EQ(QueryCameraYawD(), c.yaw);
        EXPECT_EQ(QueryCameraRollD(), c.roll);
        // The view takes the eye to the origin and the forward axis to +z.
        ExpectNear3(WorldToViewD({1 + c.forward.x, 2 + c.forward.y, 3 + c.forward.z}), {0, 0, 1}, 1e-12);
    }
    // Right and left are checked only at zero angles, where they are plain +x and -x.
    PlaceCameraByAnglesD({0, 0, 0}, 0, 0, 0);
    ExpectNear3(QueryCameraRightD(), {1, 0, 0}, 1e-15);
    ExpectNear3(QueryCameraLeftD(), {-1, 0, 0}, 1e-15);
}

// The angles derived from a look-at view rebuild the same view.
void ExpectAnglesRebuildView(VEC3D position, VEC3D target, VEC3D hint)
{
    // The look-at view is recorded, then rebuilt from its derived pitch, yaw and roll at the same
    // eye; 1e-9 allows for the rounding of the trigonometry on both paths.
    SetCameraLookAtD(position, target, hint);
    const MAT44D view = QueryCameraViewMatrixD();
    PlaceCameraByAnglesD(position, QueryCameraPitchD(), QueryCameraYawD(), QueryCameraRollD());
    ExpectMatrixNear(QueryCameraViewMatrixD(), view, 1e-9);
}

TEST_F(CameraTest, DerivedAnglesRebuildTheLookAtView)
{
    uint64_t seed = 32;
    // The top 53 bits of each SplitMix output scaled by 2^-53 give [0, 1), mapped to [-1, 1); the
    // fixed seed makes every run draw the same 300 cases.
    const auto next = [&] { return double(QnTest::SplitMix(seed) >> 11) / double(1ull << 53) * 2 - 1; };
    for (int i = 0; i < 300; ++i) {
        const VEC3D position = {next() * 100, next() * 100, next() * 100};
        const VEC3D target = {position.x + next(), position.y + next(), position.z + next()};
        // Every third case asks for a camera upside down.
        const VEC3D hint = i % 3 == 0 ? VEC3D{next() * 0.3, -1, next() * 0.3} : VEC3D{next(), next(), next()};
        SCOPED_TRACE(i);
        ExpectAnglesRebuildView(position, target, hint);
    }
    // Two fixed upside-down cases: the hint exactly -y with a view along +z, and a tilted -y hint
    // with an oblique view.
    ExpectAnglesRebuildView({0, 0, 0}, {0, 0, 1}, {0, -1, 0});
    ExpectAnglesRebuildView({0, 0, 0}, {0, 1, 1}, {0.2, -1, 0.1});
}

TEST_F(CameraTest, StraightDownAndUpTakeYawZero)
{
    // Looking straight down leaves yaw undefined, so it is taken as 0 with pitch pi / 2, and the
    // whole hint must go into roll; the rebuild check uses another hint to show roll still carries
    // it.
    SetCameraLookAtD({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(QueryCameraYawD(), 0);
    EXPECT_DOUBLE_EQ(QueryCameraPitchD(), Pi / 2);
    ExpectAnglesRebuildView({0, 10, 0}, {0, 0, 0}, {1, 0, 1});
    SetCameraLookAtD({0, 0, 0}, {0, 10, 0}, {0, 0, 1});
    EXPECT_EQ(QueryCameraYawD(), 0);
    EXPECT_DOUBLE_EQ(QueryCameraPitchD(), -Pi / 2);
    ExpectAnglesRebuildView({0, 0, 0}, {0, 10, 0}, {-1, 0, 0.5});
}

TEST_F(CameraTest, TargetResetIsAOnePixelPerUnitCamera)
{
    ResetCameraForDrawTarget(-2);
    // Half the target height over tan(pi / 6) in float: 240 / 0.577350269 gives about 415.692, the
    // distance at which one world unit covers one pixel.
    const float dist = 240.0f / 0.577350269f;
    double cx = 0, cy = 0;
    QueryProjectionCenterD(&cx, &cy);
    EXPECT_EQ(cx, 320);
    EXPECT_EQ(cy, 240);
    ExpectNear3(QueryCameraPositionD(), {320, 240, -double(dist)}, 0);
    EXPECT_NEAR(QueryCameraPositionD().z, -415.692, 1e-3);
    // Near is a tenth of the distance (about 41.569) and far the distance plus 20000 (about
    // 20415.692), both computed in float.
    EXPECT_EQ(QueryCameraNearD(), double(dist * 0.1f));
    EXPECT_NEAR(QueryCameraNearD(), 41.569, 1e-3);
    EXPECT_EQ(QueryCameraFarD(), double(dist + 20000.0f));
    EXPECT_NEAR(QueryCameraFarD(), 20415.692, 1e-2);
    EXPECT_EQ(QueryCameraFieldOfViewD(), double(float(Pi / 3)));
    EXPECT_EQ(GraphicsState.cameraState.projectionKind, 0);
    ExpectMatrixNear(QueryWorldTransformD(), Identity(), 0);
    // The viewport spans the whole target around its centre.
    const MAT44D viewport = QueryCameraViewportMatrixD();
    // Half the width across and minus half the height down, so screen y grows downward.
    EXPECT_EQ(viewport.m[0][0], 320);
    EXPECT_EQ(viewport.m[1][1], -240);

    // With height 481 the centre moves to 240.5 but the distance stays that of 480, so the
    // distance comes from a half height of 240 while the centre keeps the exact half.
    UseTarget(640, 481);
    ResetCameraForDrawTarget(-2);
    EXPECT_EQ(QueryCameraPositionD().z, -double(dist));
    EXPECT_EQ(QueryCameraPositionD().y, 240.5);
}

TEST_F(CameraTest, DefaultTransformsDivideByPiOverSix)
{
    ResetDefaultTransforms();
    // These defaults divide by the angle pi / 6 itself, not its tangent, giving about 458.37
    // rather than 415.69.
    const double dist = 240 / (Pi / 6);
    const MAT44D view = QueryViewTransformD(), projection = QueryProjectionTransformD();
    // The translation sits in the last row, so points are row vectors multiplied on the left.
    EXPECT_NEAR(view.m[3][2], dist, 1e-9);
    EXPECT_NEAR(view.m[3][0], -320, 1e-9);
    EXPECT_EQ(GraphicsState.cameraState.projectionKind, 2);
    // m22 = f / (f - n) and m32 = -n f / (f - n).
    const double nearZ = -projection.m[3][2] / projection.m[2][2];
    // From m22 = f / (f - n): m22 (f - n) = f, so f (m22 - 1) = m22 n and f = m22 n / (m22 - 1).
    const double farZ = projection.m[2][2] * nearZ / (projection.m[2][2] - 1);
    EXPECT_NEAR(nearZ, dist * 0.1, 1e-9);
    EXPECT_NEAR(farZ, dist + 1000, 1e-6);
    EXPECT_NEAR(projection.m[1][1], 1 / std::tan(Pi / 6), 1e-12);
    // The x term carries the aspect 480 / 640 = 0.75 of the target.
    EXPECT_NEAR(projection.m[0][0], 0.75 / std::tan(Pi / 6), 1e-12);
    // The pose is not touched.
    ExpectNear3(QueryCameraPositionD(), {0, 0, 0}, 0);
}

TEST_F(CameraTest, RefusedProjectionKeepsThePreviousMatrix)
{
    ResetCameraForDrawTarget(-2);
    const MAT44D before = QueryProjectionTransformD();
    // Equal near and far give a zero depth range: near is stored as 5, but the projection is left
    // as it was.
    SetCameraClipRange(5, 5);
    EXPECT_EQ(QueryCameraNearD(), 5);
    ExpectMatrixNear(QueryProjectionTransformD(), before, 0);
    SetCameraFieldOfViewD(0);
    ExpectMatrixNear(QueryProjectionTransformD(), before, 0);
    SetCameraFieldOfViewD(Pi / 3);
    // With a valid field of view and range the projection is rebuilt, so m22 changes.
    SetCameraClipRangeD(1, 100);
    EXPECT_NE(QueryProjectionTransformD().m[2][2], before.m[2][2]);
}

TEST_F(CameraTest, ProjectionKindsBuildTheirMatrices)
{
    UseTarget(400, 200);
    // On 400 x 200 the aspect is 0.5: m00 = 2 * 0.5 / 50 = 0.02, m11 = 2 / 50 and m22 = 1 / (12 -
    // 2) = 0.1.
    SetCameraClipRangeD(2, 12);
    SetCameraOrthoHeightD(50);
    MAT44D projection = QueryProjectionTransformD();
    EXPECT_EQ(GraphicsState.cameraState.projectionKind, 1);
    EXPECT_DOUBLE_EQ(projection.m[0][0], 2 * 0.5 / 50);
    EXPECT_DOUBLE_EQ(projection.m[1][1], 2.0 / 50);
    EXPECT_DOUBLE_EQ(projection.m[2][2], 0.1);
    // A pixel aspect of 2 doubles the x term to 2 * 1.0 / 50.
    SetCameraPixelAspectD(2);
    EXPECT_DOUBLE_EQ(QueryProjectionTransformD().m[0][0], 2 * 1.0 / 50);
    MAT44F custom;
    SetIdentityMatrix(&custom);
    custom.m[3][0] = 7;
    // A custom matrix reports kind 2, the kind of the default transforms, and clip-range changes
    // then leave it untouched.
    SetCustomProjectionMatrix(custom);
    EXPECT_EQ(GraphicsState.cameraState.projectionKind, 2);
    EXPECT_EQ(QueryCameraProjectionMatrix().m[3][0], 7);
    SetCameraClipRangeD(3, 30);   // an explicit matrix is kept as it is
    EXPECT_EQ(QueryCameraProjectionMatrixD().m[3][0], 7);
}

TEST_F(CameraTest, ProjectionScaleZeroIsOne)
{
    SetProjectionCenterD(100, 50);
    struct Case {
        float scale, stored;
    } cases[] = {{0, 1}, {0.000009f, 1}, {-0.000009f, 1}, {2, 2}, {-0.5f, -0.5f}};
    for (const Case &c : cases) {
        SetProjectionScale3D(c.scale);
        EXPECT_EQ(GraphicsState.scale3D, c.stored);
        const MAT44D viewport = QueryViewportTransformD();
        // The viewport's half width is 640 times the stored scale over 2 in float, while the
        // centre stays where SetProjectionCenterD put it.
        EXPECT_EQ(viewport.m[0][0], double(640.0f * c.stored) / 2);
        EXPECT_EQ(viewport.m[3][0], 100);
        EXPECT_EQ(viewport.m[3][1], 50);
    }
}

TEST_F(CameraTest, KeepingSettingsLeavesTheCameraOnTargetChange)
{
    PlaceCameraByAnglesD({1, 2, 3}, 0.1, 0.2, 0.3);
    const MAT44D view = QueryViewTransformD();
    // The argument and the stored field have opposite senses: 0 means keep, so the field becomes 1
    // while the getter reports 0; any nonzero argument, 5 here, reads back as 1.
    ResetDrawSettingsOnTargetChange(0);
    EXPECT_EQ(GraphicsState.keepSettingsOnTargetChange, 1);
    EXPECT_EQ(GetResetDrawSettingsOnTargetChange(), 0);
    // While settings are kept, a target change leaves the view bit for bit.
    ResetCameraForDrawTarget(-2);
    ExpectMatrixNear(QueryViewTransformD(), view, 0);
    ResetDrawSettingsOnTargetChange(5);
    EXPECT_EQ(GetResetDrawSettingsOnTargetChange(), 1);
    ResetCameraForDrawTarget(-2);
    // Once resets are enabled again, the target change brings back the pixel camera at z of about
    // -415.692.
    EXPECT_NEAR(QueryCameraPositionD().z, -415.692, 1e-3);
}

TEST_F(CameraTest, LoadedViewLeavesThePose)
{
    PlaceCameraByAnglesD({1, 2, 3}, 0.1, 0.2, 0.3);
    const VEC3D position = QueryCameraPositionD();
    // Loading a matrix replaces both the view transform and the pose's matrix but keeps the
    // position and the stored angles.
    LoadCameraViewMatrixD(Translation(4, 5, 6));
    ExpectMatrixNear(QueryViewTransformD(), Translation(4, 5, 6), 0);
    ExpectMatrixNear(GraphicsState.cameraPose.viewMatrix, Translation(4, 5, 6), 0);
    ExpectNear3(QueryCameraPositionD(), position, 0);
    EXPECT_EQ(QueryCameraPitchD(), 0.1);
}

} // namespace
