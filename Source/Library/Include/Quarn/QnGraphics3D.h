// The graphics front end's 3D state as programs see it: the four transform
// matrices and the conversions between model space and screen pixels, the 2D
// and texture transforms, the view-volume tests, the camera that builds the
// view, projection and viewport matrices, and fixed-function lights with the
// global material. Space is left-handed with row vectors; angles are radians.
// Every setter returns 0 unless it says otherwise; the double forms (names
// ending in D) do the work and the float forms widen and narrow.
#pragma once

#include <cstdint>

#include "Quarn/QnMath.h"

namespace Quarn {

// ---- Transforms and conversions ---------------------------------------------

int AssignWorldMatrixF(MAT44F matrix);
int AssignWorldMatrixD(MAT44D matrix);
int AssignViewMatrixF(MAT44F matrix);
int AssignViewMatrixD(MAT44D matrix);
int AssignViewportMatrixF(MAT44F matrix);
int AssignViewportMatrixD(MAT44D matrix);
int AssignProjectionMatrixD(MAT44D matrix);

// Hand a matrix to the device without storing it; the next 3D draw re-sends
// the stored one.
int SendWorldMatrixDirect(MAT44F matrix);
int SendTextureTransformDirect(int use, MAT44F matrix, int stage);

int SetTransform2D(MAT44F matrix);
int SetTransform2DD(MAT44D matrix);
int ResetTransform2D();

// Rotation about (centreU, centreV) first, then the translation, then the
// scale. All-neutral arguments while no transform is set do nothing at all.
int SetTextureTransform(float translateU, float translateV, float scaleU, float scaleV, float centreU,
                        float centreV, float angle);
int SetTextureTransformMatrix(MAT44F matrix);
int ResetTextureTransform();

// Saves world and view into save[0] and save[1], then folds the translation
// to (x, y, z) into the world matrix in double precision and makes the view
// the identity: model points are then given relative to (x, y, z).
int BeginLocalViewFrame(MAT44D *save, double x, double y, double z);

// Screen to model space: (x, y) in pixels, z the device depth 0..1.
// (-1, -1, -1) when the chain cannot be inverted or w comes out 0.
VEC3F ScreenToWorld(VEC3F screen);
VEC3D ScreenToWorldD(VEC3D screen);
// As ScreenToWorld with z the linear view depth: 0 the near plane, 1 the far.
VEC3F ScreenToWorldZLinear(VEC3F screen);
VEC3D ScreenToWorldZLinearD(VEC3D screen);
// Model space to pixels (z the depth); (-1, -1, -1) when w comes out 0.
VEC3F WorldToScreen(VEC3F point);
VEC3D WorldToScreenD(VEC3D point);
VEC4F WorldToScreenHomogeneous(VEC3F point);
VEC4D WorldToScreenHomogeneousD(VEC3D point);
VEC3F WorldToView(VEC3F point);
VEC3D WorldToViewD(VEC3D point);
// -1, writing nothing, for a null point, a w of 0 or a point whose projected
// depth is below 0 (nearer than the near plane).
int ProjectToScreenXY(const VEC3F *point, float *x, float *y);
int ProjectToScreenXYD(const VEC3D *point, double *x, double *y);

MAT44F QueryWorldTransform();
MAT44D QueryWorldTransformD();
MAT44F QueryViewTransform();
MAT44D QueryViewTransformD();
MAT44F QueryProjectionTransform();
MAT44D QueryProjectionTransformD();
MAT44F QueryViewportTransform();
MAT44D QueryViewportTransformD();
MAT44F QueryAreaViewportTransform();
MAT44D QueryAreaViewportTransformD();

// ---- View volume -------------------------------------------------------------

int IsPointOutsideView(VEC3F point);
int IsPointOutsideViewD(VEC3D point);
// 1 only when all eight corners lie outside one and the same plane.
int IsBoxOutsideView(VEC3F corner1, VEC3F corner2);
int IsBoxOutsideViewD(VEC3D corner1, VEC3D corner2);
// Bits: 1 left edge, 2 right edge, 4 bottom edge, 8 top edge, 16 near, 32 far.
int ViewOutcode(VEC3F point);
int ViewOutcodeD(VEC3D point);

// ---- Camera --------------------------------------------------------------------

int PlaceCameraByAngles(VEC3F position, float pitch, float yaw, float roll);
int PlaceCameraByAnglesD(VEC3D position, double pitch, double yaw, double roll);
int SetCameraLookAt(VEC3F position, VEC3F target, VEC3F up);
int SetCameraLookAtD(VEC3D position, VEC3D target, VEC3D up);
int SetCameraLookAtUpY(VEC3F position, VEC3F target);
int SetCameraLookAtUpYD(VEC3D position, VEC3D target);
int LoadCameraViewMatrix(MAT44F matrix);
int LoadCameraViewMatrixD(MAT44D matrix);
int SetCameraClipRange(float nearZ, float farZ);
int SetCameraClipRangeD(double nearZ, double farZ);
int SetCameraPixelAspect(float ratio);
int SetCameraPixelAspectD(double ratio);
int SetCameraFieldOfView(float angle);
int SetCameraFieldOfViewD(double angle);
int SetCameraOrthoHeight(float height);
int SetCameraOrthoHeightD(double height);
int SetCustomProjectionMatrix(MAT44F matrix);
int SetCustomProjectionMatrixD(MAT44D matrix);
int LoadCameraProjectionMatrix(MAT44F matrix);
int LoadCameraProjectionMatrixD(MAT44D matrix);
int SetProjectionCenter(float x, float y);
int SetProjectionCenterD(double x, double y);
// A scale within 0.00001 of 0 is taken as 1.
int SetProjectionScale3D(float scale);
int ResetDefaultTransforms();
// 1 (the default): every change of draw target resets draw area and camera.
int ResetDrawSettingsOnTargetChange(int flag);
int GetResetDrawSettingsOnTargetChange();
int RefreshCameraProjection();
void DeriveCameraAngles();
int ResetCameraForDrawTarget(int target);

VEC3F QueryCameraPosition();
VEC3D QueryCameraPositionD();
VEC3F QueryCameraTarget();
VEC3D QueryCameraTargetD();
VEC3F QueryCameraUp();
VEC3D QueryCameraUpD();
VEC3F QueryCameraDown();
VEC3D QueryCameraDownD();
VEC3F QueryCameraForward();
VEC3D QueryCameraForwardD();
VEC3F QueryCameraBackward();
VEC3D QueryCameraBackwardD();
VEC3F QueryCameraRight();
VEC3D QueryCameraRightD();
VEC3F QueryCameraLeft();
VEC3D QueryCameraLeftD();
float QueryCameraYaw();
double QueryCameraYawD();
float QueryCameraPitch();
double QueryCameraPitchD();
float QueryCameraRoll();
double QueryCameraRollD();
float QueryCameraNear();
double QueryCameraNearD();
float QueryCameraFar();
double QueryCameraFarD();
float QueryCameraFieldOfView();
double QueryCameraFieldOfViewD();
float QueryCameraOrthoHeight();
double QueryCameraOrthoHeightD();
float QueryCameraPixelAspect();
double QueryCameraPixelAspectD();
int QueryProjectionCenter(float *x, float *y);
int QueryProjectionCenterD(double *x, double *y);
MAT44F QueryCameraViewMatrix();
MAT44D QueryCameraViewMatrixD();
MAT44F QueryCameraProjectionMatrix();
MAT44D QueryCameraProjectionMatrixD();
MAT44F QueryCameraViewportMatrix();
MAT44D QueryCameraViewportMatrixD();
MAT44F QueryCameraBillboardMatrix();
MAT44D QueryCameraBillboardMatrixD();
MAT44F QueryCameraAreaViewportMatrix();
MAT44D QueryCameraAreaViewportMatrixD();

// ---- Lights and material ---------------------------------------------------------

struct COLOR4F {
    float r, g, b, a;
};

// One light's parameters, laid out as the device's own light record.
struct LIGHTPARAM {
    int32_t type;   // 1 point, 2 spot, 3 directional
    COLOR4F diffuse;
    COLOR4F specular;
    COLOR4F ambient;
    VEC3F position;
    VEC3F direction;
    float range;
    float falloff;
    float attenuation0;
    float attenuation1;
    float attenuation2;
    float theta;   // inner cone angle
    float phi;     // outer cone angle
};

struct MATERIALPARAM {
    COLOR4F diffuse;
    COLOR4F ambient;
    COLOR4F specular;
    COLOR4F emissive;
    float power;
};

// Light handles; -1 on failure (a zero direction, a full table).
int CreateDirectionalLight(VEC3F direction);
int CreatePointLight(VEC3F position, float range, float attenuation0, float attenuation1, float attenuation2);
int CreateSpotLight(VEC3F position, VEC3F direction, float outerAngle, float innerAngle, float range,
                    float attenuation0, float attenuation1, float attenuation2);
int DeleteLight(int light);
int DeleteAllLights();

// Colour setters store r, g, b with alpha 0. Each returns -1 on an invalid
// handle and changes nothing.
int SetLightType(int light, int type);
int SetLightDiffuse(int light, COLOR4F color);
int SetLightSpecular(int light, COLOR4F color);
int SetLightAmbient(int light, COLOR4F color);
int SetLightPosition(int light, VEC3F position);
int SetLightDirection(int light, VEC3F direction);
int SetLightCone(int light, float outerAngle, float innerAngle);
int SetLightRangeAttenuation(int light, float range, float attenuation0, float attenuation1, float attenuation2);
int SetLightEnabled(int light, int flag);
int SetLightShadowMapUse(int light, int slot, int flag);

int SetDefaultLightDiffuse(COLOR4F color);
int SetDefaultLightSpecular(COLOR4F color);
int SetDefaultLightAmbient(COLOR4F color);
int SetDefaultLightPosition(VEC3F position);
int SetDefaultLightDirection(VEC3F direction);
int SetDefaultLightCone(float outerAngle, float innerAngle);
int SetDefaultLightRangeAttenuation(float range, float attenuation0, float attenuation1, float attenuation2);
int SetDefaultLightEnabled(int flag);
int SetDefaultLightShadowMapUse(int slot, int flag);
int MakeDefaultLightDirectional(VEC3F direction);
int MakeDefaultLightPoint(VEC3F position, float range, float attenuation0, float attenuation1, float attenuation2);
int MakeDefaultLightSpot(VEC3F position, VEC3F direction, float outerAngle, float innerAngle, float range,
                         float attenuation0, float attenuation1, float attenuation2);

int QueryLightType(int light);
int QueryLightEnabled(int light);
COLOR4F QueryLightDiffuse(int light);
COLOR4F QueryLightSpecular(int light);
COLOR4F QueryLightAmbient(int light);
VEC3F QueryLightPosition(int light);
VEC3F QueryLightDirection(int light);
int QueryLightCone(int light, float *outerAngle, float *innerAngle);
int QueryLightRangeAttenuation(int light, float *range, float *attenuation0, float *attenuation1,
                               float *attenuation2);
int QueryDefaultLightType();
int QueryDefaultLightEnabled();
COLOR4F QueryDefaultLightDiffuse();
COLOR4F QueryDefaultLightSpecular();
COLOR4F QueryDefaultLightAmbient();
VEC3F QueryDefaultLightPosition();
VEC3F QueryDefaultLightDirection();
int QueryDefaultLightCone(float *outerAngle, float *innerAngle);
int QueryDefaultLightRangeAttenuation(float *range, float *attenuation0, float *attenuation1, float *attenuation2);

int CountEnabledLights();
int QueryEnabledLight(int index);

int SetMaterial(MATERIALPARAM material);
int UseVertexDiffuseColor(int flag);
int UseVertexSpecularColor(int flag);
int SetGlobalAmbientLight(COLOR4F color);
int ToggleLighting(int flag);
int ApplyLightsToHardware();

} // namespace Quarn
