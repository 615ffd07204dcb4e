// The 3D groups of the graphics state record: the transform matrices with
// their derived matrices and sent flags, the view volume, the camera's
// projection and pose groups, and the light table with the material. The
// transform, camera and light sources own them; the back ends read them
// before 3D drawing, and the draw-state reset, the draw-area setter and the
// draw-target change write the parts named below.
#pragma once

#include <cstdint>

#include "Quarn/QnGraphics3D.h"

namespace Quarn {

// One matrix held twice: the double master for every front-end computation
// and the float copy the back ends receive.
struct MatrixPair {
    MAT44D d;
    MAT44F f;
};

template <typename T> struct PairPick;
template <> struct PairPick<float> {
    static const MAT44F &Of(const MatrixPair &pair) { return pair.f; }
};
template <> struct PairPick<double> {
    static const MAT44D &Of(const MatrixPair &pair) { return pair.d; }
};
template <typename T> inline const auto &Pick(const MatrixPair &pair) { return PairPick<T>::Of(pair); }

// The transforms group.
struct TransformsRecord {
    MatrixPair world;
    MatrixPair view;
    MatrixPair projection;
    MatrixPair viewport;
    MAT44D worldView;          // world x view
    MAT44D viewProjViewport;   // view x projection x viewport
    MatrixPair blend;          // model space straight to pixels
    MatrixPair inverseBlend;   // computed on the first conversion from the screen
    MAT44D inverseProjViewport;
    MatrixPair billboard;      // the view's rotation transposed, m33 0
    // The draw area's viewport and its inverse, written by the draw-area setter.
    MatrixPair areaViewport;
    MatrixPair inverseAreaViewport;
    MatrixPair transform2D;
    MAT44F textureTransform;
    int32_t blendValid;
    int32_t inverseBlendValid;
    int32_t inverseProjViewportValid;
    int32_t worldSent;
    int32_t viewSent;
    int32_t projectionSent;
    int32_t state3DSent;
    int32_t state2DSent;
    int32_t transform2DOn;
    int32_t textureTransformOn;
    int32_t textureTransformSent;
    // The view volume in model space, rebuilt by every refresh: the draw
    // area's corners on the near (0-3) and far (4-7) planes, and the six
    // planes with the inside on their positive side.
    VEC3D viewCorners[8];
    VEC4D viewPlanes[6];
    // While a shape draws in its local frame (BeginLocalViewFrame until the
    // next view assignment), the world matrix carries the view too: what it
    // gives is a view-space position, and the inverse of the view folded in
    // takes it back to the world for the shadow maps' projections.
    int32_t localFrame;
    MAT44D localFrameInverseView;
};

// The camera's projection group.
struct CameraStateRecord {
    int32_t projectionKind;   // 0 perspective, 1 orthographic, 2 explicit matrix
    double nearZ;
    double farZ;
    double pixelAspect;
    double fieldOfView;
    double orthoHeight;
    MAT44D projectionMatrix;
};

// The camera's pose group.
struct CameraPoseRecord {
    VEC3D position;
    VEC3D target;
    VEC3D up;
    double yaw;
    double pitch;
    double roll;
    MAT44D viewMatrix;
    double projectionCenterX;
    double projectionCenterY;
};

constexpr int LIGHT_MAX = 4096;
constexpr int LIGHT_HARDWARE_MAX = 256;

struct LIGHTDATA {
    int32_t checkNumber;
    int32_t handle;
    LIGHTPARAM param;
    int32_t hardwareIndex;   // -1 none
    int32_t enabled;
    int32_t changed;         // param or enabled changed since the last hand-over
    int32_t noShadowMap[3];
};

// The light table and the material.
struct LightTableRecord {
    LIGHTDATA *lightSlots[LIGHT_MAX];
    int32_t lightCount;
    int32_t lightSlotEnd;
    int32_t lightCheckCounter;
    int32_t enabledLightCount;
    int32_t highestLightIndex;
    int32_t enabledLightSlots[LIGHT_HARDWARE_MAX];
    int32_t lightsChanged;
    int32_t resendAllLights;
    int32_t lightingOff;
    MATERIALPARAM material;
    int32_t materialChanged;
    int32_t noVertexDiffuse;
    int32_t noVertexSpecular;
};

// Recomputes the derived matrices and the view volume unless blendValid is 1.
void RefreshDerivedMatrices();
void RebuildViewVolume();
// The projection a hardware back end draws with: the 2D transform, or
// projection x viewport, taken back out of the draw area's viewport.
MAT44F ComputeDrawProjection();
// The start values of the transforms, the camera's projection group, the
// material and scale3D (the draw-state reset runs it).
void ResetTransformCameraDefaults();
// Graphics end: every light, then the default light.
void DeleteEveryLight();

} // namespace Quarn
