// Shared by the 3D state tests: a fixture that puts the 3D groups of the
// graphics state back to their start values around every test, with a draw
// target of a chosen size, and small comparison helpers.
#pragma once

#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace Graphics3DTest {

using namespace Quarn;

// Makes the target w x h with the whole of it as the draw area, as a change
// of draw target leaves it before the camera reset.
inline void UseTarget(int w, int h)
{
    GraphicsState.targetWidth = w;
    GraphicsState.targetHeight = h;
    GraphicsState.drawArea = {0, 0, w, h};
    const float area[4] = {0, 0, float(w), float(h)};
    for (int i = 0; i < 4; ++i) GraphicsState.drawAreaF[i] = area[i];
}

class Graphics3DFixture : public testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override
    {
        DeleteEveryLight();
        ResetAll();
    }
    static void ResetAll()
    {
        std::memset(&GraphicsState.transforms, 0, sizeof GraphicsState.transforms);
        std::memset(&GraphicsState.cameraState, 0, sizeof GraphicsState.cameraState);
        std::memset(&GraphicsState.cameraPose, 0, sizeof GraphicsState.cameraPose);
        std::memset(&GraphicsState.lightTable, 0, sizeof GraphicsState.lightTable);
        GraphicsState.lightTable.highestLightIndex = -1;
        GraphicsState.keepSettingsOnTargetChange = 0;
        GraphicsState.defaultLight = -1;
        UseTarget(640, 480);
        ResetTransformCameraDefaults();
    }
};

inline void ExpectNear3(VEC3D actual, VEC3D expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectMatrixNear(const MAT44D &actual, const MAT44D &expected, double tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "m" << r << c;
}

inline MAT44D Identity()
{
    MAT44D m;
    SetIdentityMatrixD(&m);
    return m;
}

inline MAT44D Translation(double x, double y, double z)
{
    MAT44D m;
    MakeTranslationMatrixD(&m, x, y, z);
    return m;
}

} // namespace Graphics3DTest
