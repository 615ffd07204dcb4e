// The record behind "ShadowMap" handles and the engine-only halves of shadow
// maps, for the back ends (which make the device objects, render into the
// map and send each use slot's matrix and parameters to their shaders) and
// for the creation jobs. Programs reach shadow maps through
// Quarn/QnGraphicsShadowMap.h.
#pragma once

#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Quarn/QnGraphicsShadowMap.h"
#include "Quarn/QnMath.h"

#include <cstdint>

namespace Quarn {

// The device objects a back end keeps for one map.
struct SHADOWMAPBACKENDDATA {
    void *texture;
    void *surface;
    void *depthSurface;
    void *moreObjects[2];   // room for a back end that keeps five (its views)
};

// What a shadow-map draw saves on its start and puts back on its finish.
struct ShadowMapSavedDrawRecord {
    int32_t renderTargets[RENDER_TARGET_SLOTS];
    int32_t renderTargetSurface[RENDER_TARGET_SLOTS];
    int32_t renderTargetMip[RENDER_TARGET_SLOTS];
    int32_t maskDraw;
    int32_t fogEnabled;
    CameraPoseRecord cameraPose;          // position, target, up, angles, view matrix, projection centre
    CameraStateRecord cameraProjection;   // projection kind, parameters and matrix
    // The view and projection in force, which a program may have set
    // without the camera.
    MAT44D view;
    MAT44D projection;
};

// Creation parameters: passed along, not used yet.
struct ShadowMapCreateParams {
    uint8_t reserved[4];
};

struct SHADOWMAPDATA {
    HandleHeader header;
    int32_t *deletionNotice;      // set to 1 when the map is deleted; null when nobody asked
    int32_t formatFlag;           // always 1
    int32_t bitDepth;             // always 16
    int32_t textureFormatIndex;   // the back end's choice from the two above
    int32_t depthFormatIndex;
    int32_t areaSet;              // the program's box is in force
    VEC3F areaMin;
    VEC3F areaMax;
    VEC3F areaCorners[8];
    VEC3F autoCorners[8];         // from the camera's view volume at the draw's start
    int32_t width;                // -1 until set up
    int32_t height;
    int32_t beingDrawn;
    MAT44F lightView;
    MAT44F projection;
    MAT44F viewProjection;        // lightView x projection
    float shaderParam1;
    int32_t blur;                 // Gaussian strength applied after drawing; 0 none
    float shaderParam2;
    VEC3F lightDirection;         // as the program gave it
    MAT44F lightRotation;         // the rotation part of lightView
    ShadowMapSavedDrawRecord saved;
    SHADOWMAPBACKENDDATA *backEnd;   // points at backEndData
    SHADOWMAPBACKENDDATA backEndData;
};

// The map, or null; with pendingAllowed a map still loading is returned too.
SHADOWMAPDATA *LookupShadowMap(int shadowMap, int pendingAllowed);

int InitShadowMapRecord(HandleHeader *record);
int ReleaseShadowMapRecord(HandleHeader *record);

int AddShadowMapHandle(int inAsyncLoad);
int CreateShadowMapCore(ShadowMapCreateParams params, int width, int height, int async, int inAsyncLoad);
// Fills a fresh (possibly loading) handle and makes its device objects; on
// failure the handle is deleted and the result is -1.
int SetupShadowMap(ShadowMapCreateParams params, int shadowMap, int width, int height, int formatFlag, int bitDepth,
                   int inAsyncLoad);
// The light view, projection and their product for the map's box (or the
// automatic one); the light view and projection become the current view and
// the camera's projection.
int ComputeShadowMapMatrices(SHADOWMAPDATA *record);

// The back ends' device objects and shader inputs.
int CreateShadowMapObjects(SHADOWMAPDATA *record, int inAsyncLoad);
int ReleaseShadowMapObjects(SHADOWMAPDATA *record);
void RefreshShadowMapParams();
void RefreshShadowMapMatrices();

// What both back ends ask of a map when they make its objects and write its
// shader inputs: the colour-format and depth-format indices of its bit depth
// and format flag, the map of a use slot (null when the slot holds none or
// one still loading), and whether the slot's shadow falls on the j-th
// enabled light.
struct ShadowMapFormats {
    int colour;
    int depth;
};
ShadowMapFormats ChooseShadowMapFormats(const SHADOWMAPDATA *record);
// The choice above, kept in the record's format indices as a back end makes
// the map's objects; and the log line when the chosen colour format has no
// texture on the device (-1).
ShadowMapFormats KeepShadowMapFormats(SHADOWMAPDATA *record);
int NoShadowMapTextureFormat();

// The shader inputs of the three slots as both back ends send them. Per
// slot, floatsPerSlot apart: the map's two parameters (1 and 0 for an empty
// slot), then one flag per shadowed light, 0 where the slot's shadow falls
// on that enabled light (1, the empty slot's value too, keeps the light out
// of the shadow). And the slot's view x projection transposed into four
// rows of four floats (an empty slot's rows 0 but for -1 in the last column).
constexpr int SHADOW_MAP_SHADOWED_LIGHTS = 3;
void WriteShadowMapParams(float *values, int floatsPerSlot);
void WriteShadowMapRows(int slot, float *rows);
SHADOWMAPDATA *ShadowMapInSlot(int slot);
bool ShadowFallsOnLight(int slot, int j);

// The map's view x projection from the frame the world matrix puts
// positions in: the world, or inside a shape's local frame the view, which
// the inverse view takes back to the world first. The back ends send this
// to their shaders.
MAT44F ShadowMapProjectionFromDrawFrame(const SHADOWMAPDATA *record);

} // namespace Quarn
