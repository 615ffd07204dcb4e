// Keyboard, joypad, mouse and touch input: what the window procedure, the
// activation handling and the per-frame pump hand to the input area, and the
// touch frame they exchange.
#pragma once

#include <cstdint>

namespace Quarn {

constexpr int TOUCH_POINT_MAX = 16;

// One touch point in drawing-screen coordinates.
struct TOUCHINPUTPOINT {
    int32_t device;   // 0 as the window procedure fills it
    int32_t id;       // the system's touch id
    int32_t x;
    int32_t y;
};

// One touch message: its time in microseconds and the points still down.
struct TOUCHINPUTDATA {
    uint64_t time;
    int32_t pointCount;
    TOUCHINPUTPOINT points[TOUCH_POINT_MAX];
};

int UpdateTouchInput(const TOUCHINPUTDATA *frame);
int SetSysKeyFlagA();
int ClearSysKeyFlagA();
int SetSysKeyFlagB();
int ClearSysKeyFlagB();
int UsesDirectInputMouse();
int GetDirectInputWheel(int reset);
float GetDirectInputWheelF(int reset);
// Devices are given up while inactive and taken again on activation.
int ReacquireInputDevices();
int RefreshVibrationOutput();

} // namespace Quarn
