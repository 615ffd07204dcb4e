// The graphics front end's state record. The front end owns it and grows it
// as its parts arrive; for now it holds only what the math builders read.
#pragma once

#include <cstdint>

#include "QnGraphics3D.h"

namespace Quarn {

struct GraphicsState {
    // Non-zero flips the float viewport matrix's y scale to +height / 2, for
    // back ends whose screen y runs upwards.
    int32_t ViewportYSignFlag;
    // 1 while a hardware back end draws; colour codes are then 0xFFRRGGBB.
    int32_t hardware;
    // Colour depth of the screen mode (16 or 32).
    int32_t colorBits;
    // Draw state: the draw area in pixels of the target and as floats.
    int32_t drawSettingsChanged;
    int32_t drawArea[4];
    float drawAreaF[4];
    int32_t targetWidth;
    int32_t targetHeight;
    int32_t defaultLight;
    TransformsRecord transforms;
    CameraStateRecord cameraState;
    CameraPoseRecord cameraPose;
    float scale3D;
    int32_t keepSettingsOnTargetChange;
    LightTableRecord lightTable;
};
extern GraphicsState Graphics;

} // namespace Quarn
