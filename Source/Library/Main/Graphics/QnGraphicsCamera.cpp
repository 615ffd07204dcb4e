// The camera: setters and getters over the projection group and the pose
// group that build the view, projection and viewport matrices for programs,
// and the pixel camera that every change of draw target puts back (plane
// z = 0 covers the target one unit per pixel, y growing upwards). Every
// setter ends in a transform setter; none fails.

#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsState.h"
#include "Math/QnMathCore.h"

#include <initializer_list>

namespace Quarn {

namespace {

// These constants fit together for the pixel camera: at distance d = (h / 2) / Tan30, a vertical
// field of DefaultFieldOfView spans exactly h units of the plane z = 0, so for h = 480 the eye
// stands about 415.7 units back.
constexpr double Pi = 3.14159265358979323846;
// 60 degrees as the camera keeps it: rounded to single precision, widened.
constexpr double DefaultFieldOfView = double(float(Pi / 3.0));
// tan 30 degrees in single precision (the float nearest 1/sqrt(3)).
constexpr float Tan30 = 0.577350269f;

// Every camera function reaches the shared graphics state through these two. Cam holds the
// projection settings (kind, field of view, ortho height, clip range, pixel aspect); Pose holds
// the placement, the angles and the projection centre.
CameraStateRecord &Cam() { return GraphicsState.cameraState; }
CameraPoseRecord &Pose() { return GraphicsState.cameraPose; }

// The float entry points widen their arguments and call the double forms, so each rule lives in
// one place; the float getters narrow the stored doubles.
VEC3D Widen(const VEC3F &v) { return {v.x, v.y, v.z}; }
VEC3F Narrow(const VEC3D &v) { return {float(v.x), float(v.y), float(v.z)}; }
MAT44D Widen(const MAT44F &m)
{
    MAT44D r;
    CopyMatrixFloatToDouble(&r, &m);
    return r;
}
MAT44F Narrow(const MAT44D &m)
{
    MAT44F r;
    CopyMatrixDoubleToFloat(&r, &m);
    return r;
}

// Keeps a copy of the view in the pose as well as assigning it; position, target and up are stored
// by the callers, PlaceCameraByAnglesD and SetCameraLookAtD.
void AssignCameraView(const VEC3D &position, const VEC3D &target, const VEC3D &up)
{
    MAT44D view;
    MakeLookAtMatrixD(&view, &position, &target, &up);
    AssignViewMatrixD(view);
    Pose().viewMatrix = view;
}

// The viewport around the projection centre. The sizes are formed in single
// precision, as the device would.
void RebuildCameraViewport(double centreX, double centreY)
{
    // For a 640 by 480 target at scale 1.5 the sizes passed are 960 by 720, while the centre is
    // passed as given, unscaled.
    const float width = float(GraphicsState.targetWidth) * GraphicsState.scale3D;
    const float height = float(GraphicsState.targetHeight) * GraphicsState.scale3D;
    MAT44D viewport;
    MakeViewportMatrixD(&viewport, centreX, centreY, width, height);
    AssignViewportMatrixD(viewport);
}

VEC3D UnitOf(const VEC3D &v) { return UnitVectorD(v.x, v.y, v.z); }
double Magnitude(double x) { return x < 0.0 ? -x : x; }

} // namespace

// The angles are stored as given, not derived back from the view. Pitch 0, yaw 0, roll 0 gives
// direction (0, 0, 1) and up (0, 1, 0); a positive pitch turns the direction towards -y, so pitch
// pi/2 with yaw and roll 0 gives direction (0, -1, 0) and up (0, 0, 1).
int PlaceCameraByAnglesD(VEC3D position, double pitch, double yaw, double roll)
{
    CameraPoseRecord &pose = Pose();
    pose.pitch = pitch;
    pose.yaw = yaw;
    pose.roll = roll;
    pose.position = position;
    double sp, cp, sy, cy, sr, cr;
    DoubleSinCos(pitch, &sp, &cp);
    DoubleSinCos(yaw, &sy, &cy);
    DoubleSinCos(roll, &sr, &cr);
    // The direction has unit length (cp^2 sy^2 + sp^2 + cp^2 cy^2 = 1), so the stored target lies
    // one unit ahead of the position; roll only turns the up vector.
    const VEC3D direction = {cp * sy, -sp, cp * cy};
    const VEC3D up = {sp * sy * cr - cy * sr, cp * cr, sp * cy * cr + sy * sr};
    const VEC3D target = Add3(position, direction);
    AssignCameraView(position, target, up);
    pose.target = target;
    pose.up = up;
    return 0;
}
int PlaceCameraByAngles(VEC3F position, float pitch, float yaw, float roll)
{
    return PlaceCameraByAnglesD(Widen(position), pitch, yaw, roll);
}

// The up hint need not be perpendicular: for position (0, 0, 0), target (0, 0, 5) and hint (0, 1,
// 1), forward x hint is (-5, 0, 0), crossing that with forward gives (0, 25, 0), stored as (0, 1,
// 0). The angles are then read back from the view by DeriveCameraAngles, after the view is
// assigned.
int SetCameraLookAtD(VEC3D position, VEC3D target, VEC3D up)
{
    CameraPoseRecord &pose = Pose();
    pose.position = position;
    pose.target = target;
    // The hint made perpendicular to the viewing direction.
    const VEC3D forward = Sub3(target, position);
    pose.up = UnitOf(Cross3(Cross3(forward, up), forward));
    AssignCameraView(position, target, pose.up);
    DeriveCameraAngles();
    return 0;
}
int SetCameraLookAt(VEC3F position, VEC3F target, VEC3F up)
{
    return SetCameraLookAtD(Widen(position), Widen(target), Widen(up));
}
int SetCameraLookAtUpYD(VEC3D position, VEC3D target) { return SetCameraLookAtD(position, target, {0.0, 1.0, 0.0}); }
int SetCameraLookAtUpY(VEC3F position, VEC3F target) { return SetCameraLookAtUpYD(Widen(position), Widen(target)); }

// Only the view and its pose copy change; position, target, up and the angles keep their last
// values, so those getters no longer match this matrix.
int LoadCameraViewMatrixD(MAT44D matrix)
{
    AssignViewMatrixD(matrix);
    Pose().viewMatrix = matrix;
    return 0;
}
int LoadCameraViewMatrix(MAT44F matrix) { return LoadCameraViewMatrixD(Widen(matrix)); }

// The aspect is height over width times the pixel aspect: 480 / 640 x 1.0 = 0.75 for a 640 by 480
// target. Kind 2 builds nothing and assigns the stored custom matrix again.
int RefreshCameraProjection()
{
    CameraStateRecord &cam = Cam();
    const double aspect = double(GraphicsState.targetHeight) / double(GraphicsState.targetWidth) * cam.pixelAspect;
    // A builder that refuses its input leaves the previous matrix, which is
    // then assigned again.
    if (cam.projectionKind == 0)
        MakePerspectiveMatrixD(&cam.projectionMatrix, cam.fieldOfView, cam.nearZ, cam.farZ, aspect);
    else if (cam.projectionKind == 1)
        MakeOrthoMatrixD(&cam.projectionMatrix, cam.orthoHeight, cam.nearZ, cam.farZ, aspect);
    AssignProjectionMatrixD(cam.projectionMatrix);
    return 0;
}

// The clip range and pixel aspect keep the current kind; under kind 2 they are stored but leave
// the assigned matrix unchanged until a field of view or ortho height is set.
int SetCameraClipRangeD(double nearZ, double farZ)
{
    Cam().nearZ = nearZ;
    Cam().farZ = farZ;
    return RefreshCameraProjection();
}
int SetCameraClipRange(float nearZ, float farZ) { return SetCameraClipRangeD(nearZ, farZ); }

int SetCameraPixelAspectD(double ratio)
{
    Cam().pixelAspect = ratio;
    return RefreshCameraProjection();
}
int SetCameraPixelAspect(float ratio) { return SetCameraPixelAspectD(ratio); }

// Setting a field of view switches to perspective (kind 0); the ortho height stays stored for a
// later switch back.
int SetCameraFieldOfViewD(double angle)
{
    Cam().projectionKind = 0;
    Cam().fieldOfView = angle;
    return RefreshCameraProjection();
}
int SetCameraFieldOfView(float angle) { return SetCameraFieldOfViewD(angle); }

// Switches to orthographic (kind 1); the field of view stays stored for a later switch back.
int SetCameraOrthoHeightD(double height)
{
    Cam().projectionKind = 1;
    Cam().orthoHeight = height;
    return RefreshCameraProjection();
}
int SetCameraOrthoHeight(float height) { return SetCameraOrthoHeightD(height); }

// Kind 2 keeps the matrix as given; the Load forms below are aliases of this setter.
int SetCustomProjectionMatrixD(MAT44D matrix)
{
    Cam().projectionKind = 2;
    Cam().projectionMatrix = matrix;
    return RefreshCameraProjection();
}
int SetCustomProjectionMatrix(MAT44F matrix) { return SetCustomProjectionMatrixD(Widen(matrix)); }
int LoadCameraProjectionMatrixD(MAT44D matrix) { return SetCustomProjectionMatrixD(matrix); }
int LoadCameraProjectionMatrix(MAT44F matrix) { return SetCustomProjectionMatrix(matrix); }

// The centre is stored so that SetProjectionScale3D can rebuild the viewport around it.
int SetProjectionCenterD(double x, double y)
{
    Pose().projectionCenterX = x;
    Pose().projectionCenterY = y;
    RebuildCameraViewport(x, y);
    return 0;
}
int SetProjectionCenter(float x, float y) { return SetProjectionCenterD(x, y); }

int SetProjectionScale3D(float scale)
{
    // A scale within 0.00001 of zero, such as 0.000005, becomes 1, since a zero scale would give
    // the viewport zero width and height.
    if (scale > -0.00001f && scale < 0.00001f) scale = 1.0f;
    GraphicsState.scale3D = scale;
    RebuildCameraViewport(Pose().projectionCenterX, Pose().projectionCenterY);
    return 0;
}

// This reset assigns the view directly, so the pose, its view copy, the angles and the stored
// projection centre keep their previous values. For h = 480, dist = 240 / 0.5236, about 458.4,
// near about 45.8 and far about 1458.4; h / 2 is integer division.
int ResetDefaultTransforms()
{
    const int32_t w = GraphicsState.targetWidth, h = GraphicsState.targetHeight;
    AssignWorldMatrixD(IdentityOf<double>());
    RebuildCameraViewport(w * 0.5, h * 0.5);
    // This reset divides by pi/6 itself (not its tangent) and reaches 1000
    // beyond the eye distance, unlike the draw-target reset.
    const double dist = (h / 2) / 0.5235987755982989;
    const VEC3D eye = {w * 0.5, h * 0.5, -dist}, target = {w * 0.5, h * 0.5, 1.0 - dist}, up = {0.0, 1.0, 0.0};
    MAT44D view;
    MakeLookAtMatrixD(&view, &eye, &target, &up);
    AssignViewMatrixD(view);
    // The matrix is built into the camera record and kind 2 is set, so the refresh assigns it
    // again instead of rebuilding it from the stored field of view and clip range.
    MakePerspectiveMatrixD(&Cam().projectionMatrix, Pi / 3.0, dist * 0.1, dist + 1000.0, -1.0);
    Cam().projectionKind = 2;
    return RefreshCameraProjection();
}

int ResetDrawSettingsOnTargetChange(int flag)
{
    // Stored inverted: a nonzero flag means reset and is kept as keepSettingsOnTargetChange = 0,
    // which ResetCameraForDrawTarget tests; the getter below inverts it back.
    GraphicsState.keepSettingsOnTargetChange = flag == 0 ? 1 : 0;
    return 0;
}

int GetResetDrawSettingsOnTargetChange() { return GraphicsState.keepSettingsOnTargetChange == 0 ? 1 : 0; }

// For a 640 by 480 target: centre (320, 240), dist = 240 / Tan30, about 415.7, eye (320, 240,
// -415.7) looking along +z, near about 41.6 and far about 20415.7. h / 2 is integer division, so a
// height of 481 also gives 240.
int ResetCameraForDrawTarget(int target)
{
    (void)target;   // the size of the current target is already stored
    if (GraphicsState.keepSettingsOnTargetChange == 1) return 0;
    CameraStateRecord &cam = Cam();
    const int32_t w = GraphicsState.targetWidth, h = GraphicsState.targetHeight;
    cam.pixelAspect = 1.0;
    RefreshCameraProjection();
    AssignWorldMatrixF(IdentityOf<float>());
    // The world and the projection centre are reset before the view; of the three refreshes, only
    // the last uses the new clip range.
    SetProjectionCenterD(w * 0.5, h * 0.5);
    const float dist = float(h / 2) / Tan30;
    const float cx = float(w) * 0.5f, cy = float(h) * 0.5f;
    // SetCameraLookAt also stores position, target and up in the pose and derives the angles from
    // the new view.
    SetCameraLookAt({cx, cy, -dist}, {cx, cy, 1.0f - dist}, {0.0f, 1.0f, 0.0f});
    cam.projectionKind = 0;
    cam.fieldOfView = DefaultFieldOfView;
    RefreshCameraProjection();
    cam.nearZ = dist * 0.1f;
    cam.farZ = dist + 20000.0f;
    return RefreshCameraProjection();
}

// Inverts the formulas of PlaceCameraByAnglesD: the forward column (v02, v12, v22) gives yaw from
// its x and z parts and pitch from its y part, then the right column, turned back by yaw and
// pitch, gives roll. Forward (0, 0, 1) gives yaw atan2(0, 1) = 0, q = 1 and pitch atan2(0, 1) = 0.
void DeriveCameraAngles()
{
    // Columns 0, 1 and 2 of the view are the camera's right, up and forward.
    const MAT44D &v = GraphicsState.transforms.view.d;
    CameraPoseRecord &pose = Pose();
    const double v00 = v.m[0][0], v01 = v.m[0][1], v02 = v.m[0][2];
    const double v10 = v.m[1][0], v11 = v.m[1][1], v12 = v.m[1][2];
    const double v20 = v.m[2][0], v21 = v.m[2][1], v22 = v.m[2][2];
    // Both horizontal parts of forward below 1e-8 means it points along y: v12 < 0 means pitch
    // pi/2 (looking down), otherwise -pi/2.
    if (Magnitude(v02) < 1e-8 && Magnitude(v22) < 1e-8) {
        // Straight up or down: yaw is free, so it is 0 and roll takes the turn.
        pose.yaw = 0.0;
        if (v12 < 0.0) {
            pose.pitch = Pi / 2.0;
            pose.roll = DoubleAtan2(-v01, v21);
        } else {
            pose.pitch = -Pi / 2.0;
            pose.roll = DoubleAtan2(-v01, -v21);
        }
        return;
    }
    // v11 is cos pitch times cos roll; when it is negative, yaw comes from the reversed forward
    // and pitch is moved past plus or minus pi/2.
    const bool upsideDown = v11 < 0.0;
    pose.yaw = upsideDown ? DoubleAtan2(-v02, -v22) : DoubleAtan2(v02, v22);
    double s, c;
    DoubleSinCos(-pose.yaw, &s, &c);
    // a and b are the right column's z and x parts after undoing the yaw; q is forward's z part
    // after undoing it, which equals cos pitch when not upside down.
    const double a = c * v20 - s * v00;
    const double b = s * v20 + c * v00;
    const double q = c * v22 - s * v02;
    if (!upsideDown) pose.pitch = DoubleAtan2(-v12, q);
    else if (v12 > 0.0) pose.pitch = -DoubleAtan2(-q, v12) - Pi / 2.0;
    else pose.pitch = DoubleAtan2(-q, -v12) + Pi / 2.0;
    double s2, c2;
    DoubleSinCos(-pose.pitch, &s2, &c2);
    // With the pitch undone as well, the right vector is turned only by roll, so roll is the angle
    // of its y part against its x part.
    pose.roll = DoubleAtan2(c2 * v10 - s2 * a, b);
}

// ---- Getters ---------------------------------------------------------------------

VEC3D QueryCameraPositionD() { return Pose().position; }
// After LoadCameraViewMatrix these still describe the last placement, not the loaded matrix.
VEC3F QueryCameraPosition() { return Narrow(Pose().position); }
VEC3D QueryCameraTargetD() { return Pose().target; }
VEC3F QueryCameraTarget() { return Narrow(Pose().target); }
VEC3D QueryCameraUpD() { return Pose().up; }
VEC3F QueryCameraUp() { return Narrow(Pose().up); }
VEC3D QueryCameraDownD() { return Scale3(Pose().up, -1.0); }
VEC3F QueryCameraDown() { return Narrow(QueryCameraDownD()); }
// Right is up x forward, so with up (0, 1, 0) and forward (0, 0, 1) it is (1, 0, 0); left uses the
// reversed forward and comes out as its negation.
VEC3D QueryCameraForwardD() { return UnitOf(Sub3(Pose().target, Pose().position)); }
VEC3F QueryCameraForward() { return Narrow(QueryCameraForwardD()); }
VEC3D QueryCameraBackwardD() { return UnitOf(Sub3(Pose().position, Pose().target)); }
VEC3F QueryCameraBackward() { return Narrow(QueryCameraBackwardD()); }
VEC3D QueryCameraRightD() { return UnitOf(Cross3(Pose().up, Sub3(Pose().target, Pose().position))); }
VEC3F QueryCameraRight() { return Narrow(QueryCameraRightD()); }
VEC3D QueryCameraLeftD() { return UnitOf(Cross3(Pose().up, Sub3(Pose().position, Pose().target))); }
VEC3F QueryCameraLeft() { return Narrow(QueryCameraLeftD()); }

// The angles are those given to PlaceCameraByAngles or those derived by SetCameraLookAt, whichever
// ran last.
double QueryCameraYawD() { return Pose().yaw; }
float QueryCameraYaw() { return float(Pose().yaw); }
double QueryCameraPitchD() { return Pose().pitch; }
float QueryCameraPitch() { return float(Pose().pitch); }
double QueryCameraRollD() { return Pose().roll; }
float QueryCameraRoll() { return float(Pose().roll); }
double QueryCameraNearD() { return Cam().nearZ; }
float QueryCameraNear() { return float(Cam().nearZ); }
double QueryCameraFarD() { return Cam().farZ; }
float QueryCameraFar() { return float(Cam().farZ); }
double QueryCameraFieldOfViewD() { return Cam().fieldOfView; }
float QueryCameraFieldOfView() { return float(Cam().fieldOfView); }
double QueryCameraOrthoHeightD() { return Cam().orthoHeight; }
float QueryCameraOrthoHeight() { return float(Cam().orthoHeight); }
double QueryCameraPixelAspectD() { return Cam().pixelAspect; }
float QueryCameraPixelAspect() { return float(Cam().pixelAspect); }

// A null pointer skips that coordinate, so either one may be queried alone.
int QueryProjectionCenterD(double *x, double *y)
{
    if (x != nullptr) *x = Pose().projectionCenterX;
    if (y != nullptr) *y = Pose().projectionCenterY;
    return 0;
}
int QueryProjectionCenter(float *x, float *y)
{
    if (x != nullptr) *x = float(Pose().projectionCenterX);
    if (y != nullptr) *y = float(Pose().projectionCenterY);
    return 0;
}

// The float view is narrowed from the double matrix, while the other float getters return the
// stored float matrices.
MAT44D QueryCameraViewMatrixD() { return GraphicsState.transforms.view.d; }
MAT44F QueryCameraViewMatrix() { return Narrow(GraphicsState.transforms.view.d); }
MAT44D QueryCameraProjectionMatrixD() { return GraphicsState.transforms.projection.d; }
MAT44F QueryCameraProjectionMatrix() { return GraphicsState.transforms.projection.f; }
MAT44D QueryCameraViewportMatrixD() { return GraphicsState.transforms.viewport.d; }
MAT44F QueryCameraViewportMatrix() { return GraphicsState.transforms.viewport.f; }
MAT44D QueryCameraBillboardMatrixD() { return GraphicsState.transforms.billboard.d; }
MAT44F QueryCameraBillboardMatrix() { return GraphicsState.transforms.billboard.f; }
MAT44D QueryCameraAreaViewportMatrixD() { return GraphicsState.transforms.areaViewport.d; }
MAT44F QueryCameraAreaViewportMatrix() { return GraphicsState.transforms.areaViewport.f; }

// ---- Start values ------------------------------------------------------------------

void ResetTransformCameraDefaults()
{
    // Every matrix pair becomes identity in both precisions, and the 2D and texture transforms are
    // switched off before the derived matrices are refreshed from them.
    TransformsRecord &t = GraphicsState.transforms;
    for (MatrixPair *pair : {&t.world, &t.view, &t.projection, &t.viewport, &t.blend, &t.inverseBlend,
                             &t.areaViewport, &t.inverseAreaViewport, &t.transform2D}) {
        pair->d = IdentityOf<double>();
        pair->f = IdentityOf<float>();
    }
    t.worldView = t.viewProjViewport = t.inverseProjViewport = IdentityOf<double>();
    t.textureTransform = IdentityOf<float>();
    t.transform2DOn = 0;
    t.textureTransformOn = 0;
    t.blendValid = 0;
    RefreshDerivedMatrices();
    // The camera record gets its defaults, but no projection is built or assigned here; the
    // identity set above stays until a camera setter or reset refreshes it.
    CameraStateRecord &cam = Cam();
    cam.projectionKind = 0;
    cam.nearZ = 10.0;
    cam.farZ = 10000.0;
    cam.pixelAspect = 1.0;
    cam.fieldOfView = DefaultFieldOfView;
    cam.orthoHeight = 1.0;
    cam.projectionMatrix = IdentityOf<double>();
    LightTableRecord &lights = GraphicsState.lightTable;
    lights.materialChanged = 1;
    lights.material = {{0.8f, 0.8f, 0.8f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.8f, 0.8f, 0.8f, 0.0f},
                       {0.0f, 0.0f, 0.0f, 0.0f}, 20.0f};
    // scale3D returns to 1 without a viewport rebuild, unlike in SetProjectionScale3D.
    GraphicsState.scale3D = 1.0f;
    GraphicsState.drawSettingsChanged = 1;
}

} // namespace Quarn
