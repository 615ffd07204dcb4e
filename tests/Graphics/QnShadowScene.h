// The shadowed scene that the hardware back ends' shadow tests draw: a cube
// standing over a thin plane, lit by one directional light from above and
// behind so that the cube's shadow falls on the plane in front of it, and
// what the test's own rays say each pixel of the screen shows (cube, plane
// in light, plane in shadow, or nothing), with the pixels near an edge of
// any of them left out.

#pragma once

#include "Quarn.h"
#include "Quarn/QnGraphics3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace QnTest::ShadowScene {

using Quarn::VEC3F;

constexpr VEC3F CUBE_LOW = {-1, 1, -1}, CUBE_HIGH = {1, 3, 1};
constexpr VEC3F PLANE_LOW = {-6, -0.1f, -6}, PLANE_HIGH = {6, 0, 6};
constexpr uint32_t PLANE_COLOUR = 0xE0E0E0, CUBE_COLOUR = 0xC08040;
// The camera, its clip range, and the part of the world the shadow map holds.
constexpr VEC3F EYE = {-2, 9, -10}, TARGET = {0.5f, 0, -1};
constexpr float NEAR_Z = 1.0f, FAR_Z = 40.0f;
constexpr VEC3F MAP_LOW = {-6, -1, -6}, MAP_HIGH = {6, 4, 6};

inline VEC3F SceneLight()
{
    const float length = std::sqrt(0.25f + 1.0f + 0.16f);
    return {0.5f / length, -1.0f / length, -0.4f / length};
}

// Where the ray origin + t direction (t >= 0) enters the box; false when it
// misses it.
inline bool RayEntersBox(const double origin[3], const double direction[3], VEC3F low, VEC3F high, double *entry)
{
    const double lows[3] = {low.x, low.y, low.z}, highs[3] = {high.x, high.y, high.z};
    double nearest = 0.0, farthest = 1e30;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(direction[axis]) < 1e-12) {
            if (origin[axis] < lows[axis] || origin[axis] > highs[axis]) return false;
            continue;
        }
        double a = (lows[axis] - origin[axis]) / direction[axis], b = (highs[axis] - origin[axis]) / direction[axis];
        if (a > b) std::swap(a, b);
        nearest = std::max(nearest, a);
        farthest = std::min(farthest, b);
        if (nearest > farthest) return false;
    }
    *entry = nearest;
    return true;
}

enum class Seen { Background, Cube, LitPlane, Shadow };

// What the scene puts at a point of the screen under the current camera:
// the camera's ray through it meets the cube, or the plane (in the cube's
// shadow when the ray from there towards the light meets the cube), or
// nothing.
inline Seen SeenAt(float x, float y)
{
    const VEC3F a = Quarn::ScreenToWorld(VEC3F{x, y, 0.0f}), b = Quarn::ScreenToWorld(VEC3F{x, y, 1.0f});
    const double origin[3] = {a.x, a.y, a.z}, direction[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    double cube = 0.0, plane = 0.0;
    const bool hitsCube = RayEntersBox(origin, direction, CUBE_LOW, CUBE_HIGH, &cube);
    const bool hitsPlane = RayEntersBox(origin, direction, PLANE_LOW, PLANE_HIGH, &plane);
    if (hitsCube && (!hitsPlane || cube <= plane)) return Seen::Cube;
    if (!hitsPlane) return Seen::Background;
    const VEC3F light = SceneLight();
    const double at[3] = {origin[0] + plane * direction[0], origin[1] + plane * direction[1],
                          origin[2] + plane * direction[2]};
    const double towards[3] = {-light.x, -light.y, -light.z};
    double unused = 0.0;
    return RayEntersBox(at, towards, CUBE_LOW, CUBE_HIGH, &unused) ? Seen::Shadow : Seen::LitPlane;
}

// Each pixel's kind where its centre and four points two pixels away
// diagonally agree; Background where they do not (an edge, left out).
inline std::vector<Seen> SureKinds(int width, int height)
{
    std::vector<Seen> kinds(size_t(width) * height, Seen::Background);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const Seen centre = SeenAt(cx, cy);
            bool sure = true;
            for (const auto &[dx, dy] : {std::pair{-2, -2}, {2, -2}, {-2, 2}, {2, 2}})
                sure = sure && SeenAt(cx + float(dx), cy + float(dy)) == centre;
            if (sure) kinds[size_t(y) * width + size_t(x)] = centre;
        }
    return kinds;
}

inline int Brightness(uint32_t pixel) { return int(pixel >> 16 & 0xFF) + int(pixel >> 8 & 0xFF) + int(pixel & 0xFF); }

// How the plane reads with the cube's shadow against without it: of the
// sure plane pixels in shadow, how many are darker (by more than 24 over the
// three channels), and of those in light.
struct ShadowCount {
    int shadow = 0, shadowDarker = 0, lit = 0, litDarker = 0;
};
inline ShadowCount CountShadow(const std::vector<Seen> &kinds, const std::vector<uint32_t> &shadowed,
                               const std::vector<uint32_t> &unshadowed)
{
    ShadowCount n;
    for (size_t i = 0; i < kinds.size() && i < shadowed.size() && i < unshadowed.size(); ++i) {
        const bool darker = Brightness(shadowed[i]) + 24 < Brightness(unshadowed[i]);
        if (kinds[i] == Seen::Shadow) ++n.shadow, n.shadowDarker += darker;
        if (kinds[i] == Seen::LitPlane) ++n.lit, n.litDarker += darker;
    }
    return n;
}

// The cube's shadow where the rays put it: of the sure plane pixels (more
// than 600 in shadow, 20,000 in light), at least 95 % of those in shadow
// darker and at most 1 % of those in light.
inline void ExpectShadowWhereTheRaysSay(const std::vector<Seen> &kinds, const std::vector<uint32_t> &shadowed,
                                        const std::vector<uint32_t> &unshadowed)
{
    ASSERT_EQ(shadowed.size(), kinds.size());
    const ShadowCount n = CountShadow(kinds, shadowed, unshadowed);
    EXPECT_GT(n.shadow, 600);
    EXPECT_GT(n.lit, 20000);
    EXPECT_GE(n.shadowDarker * 100, n.shadow * 95) << n.shadowDarker << " of " << n.shadow;
    EXPECT_LE(n.litDarker * 100, n.lit) << n.litDarker << " of " << n.lit;
}

} // namespace QnTest::ShadowScene
