// Public header of shadow maps: depth images rendered from a directional
// light, which the standard 3D shaders of a hardware back end test every
// drawn pixel against. A program creates a map, points its light, optionally
// gives the world-space box it must cover, draws its shadow casters between
// StartShadowMapDraw and FinishShadowMapDraw, and binds the map to one of
// three use slots (BindShadowMapSlot) for the scene. Shadow maps need a
// hardware device: on the software renderer no map can be made.
#pragma once

#include "Quarn/QnMath.h"

namespace Quarn {

// A new map of width x height pixels, lit from above; -1 without a device,
// for a size not above 0 or when the device objects cannot be made.
int CreateShadowMapHandle(int width, int height);
int DeleteShadowMapHandle(int shadowMap);

// The direction the light shines in (any length but zero).
int SetShadowMapLightVector(int shadowMap, VEC3F direction);
// The world-space box the map covers, from two opposite corners; -1 for a
// box without extent along an axis. Without a box the map covers what the
// camera sees when the draw starts.
int SetShadowMapArea(int shadowMap, VEC3F minimum, VEC3F maximum);
int ClearShadowMapArea(int shadowMap);
// The two values the back ends' shadow test reads (by default 0.002 and
// 0.0007), and the Gaussian blur strength applied after each draw (0 none).
int SetShadowMapShaderParam1(int shadowMap, float value);
int SetShadowMapBlur(int shadowMap, int strength);
int SetShadowMapShaderParam2(int shadowMap, float value);
// The light's view x projection matrix; a null out is allowed.
int GetShadowMapViewProjection(int shadowMap, MAT44F *out);

// The map becomes the draw target, cleared to white, with the light's view
// and projection in place of the camera's; any use slot holding the map is
// emptied, and another map's draw is finished first. -1 when the map is
// already being drawn. Selecting any draw target finishes the draw too.
int StartShadowMapDraw(int shadowMap);
// Puts back the draw targets, mask, fog and camera of the start and blurs
// the map when asked; -1 when no draw is in progress.
int FinishShadowMapDraw();

// Shows the map's depth image in the rectangle of the draw target, for
// checking what was rendered; 0 without a device.
int DrawShadowMapPreview(int shadowMap, int x1, int y1, int x2, int y2);

} // namespace Quarn
