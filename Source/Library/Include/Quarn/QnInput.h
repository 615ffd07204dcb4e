// Public header of the input area: the key table (DirectInput key codes),
// joypads with their keyboard mapping, analogue sticks, hats and vibration,
// mouse buttons, touch points and their logs, and the input settings. A
// program reads these once per frame; the engine refreshes the devices.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Quarn {

// Added to a pad number: the joypad queries that support it include the
// keyboard through the pad's key mapping; alone it means the keyboard only.
constexpr int PAD_KEYBOARD_FLAG = 0x1000;
constexpr int JOYPAD_MAX = 16;
constexpr int TOUCH_POINT_MAX = 16;
constexpr int TOUCH_LOG_MAX = 120;

// One joypad's state: axes -1000 .. 1000 (0 centred, Y positive downward),
// hats in hundredths of a degree clockwise from up (-1 centred), buttons with
// bit 7 set while down.
struct JOYPADSTATE {
    int32_t X, Y, Z;
    int32_t Rx, Ry, Rz;
    int32_t Slider[2];
    uint32_t POV[4];
    uint8_t Buttons[32];
};

// An XInput controller's reading: byte k of Buttons is bit k of its button
// word (1 = down); sticks as the controller reports them.
struct XINPUTPADSTATE {
    uint8_t Buttons[16];
    uint8_t LeftTrigger;
    uint8_t RightTrigger;
    int16_t ThumbLX, ThumbLY;
    int16_t ThumbRX, ThumbRY;
};

// One touch point in drawing-screen coordinates.
struct TOUCHINPUTPOINT {
    int32_t device;   // 0 as the window fills it
    int32_t id;       // the system's touch id
    int32_t x;
    int32_t y;
};

// One touch frame: its time in microseconds and the points still down.
struct TOUCHINPUTDATA {
    uint64_t time;
    int32_t pointCount;
    TOUCHINPUTPOINT points[TOUCH_POINT_MAX];
};

// ---- Keyboard -------------------------------------------------------------------

int IsKeyDown(int keyCode);              // 1 while down
int GetKeyStateAll(uint8_t keys[256]);   // 1 per key that is down, else 0
// The lowest key code down (Caps Lock, Kana and Kanji excepted) for flag 1,
// -1 for a joypad (2) or a mouse button (4), else 0; -1 without a window.
int CheckAnyInput(int flags);
int KeyCodeToVirtualKey(int keyCode);      // 0xFFFF when unknown
int VirtualKeyToKeyCode(int virtualKey);   // 0xFFFF when unknown

// ---- Joypads --------------------------------------------------------------------

int GetJoypadCount();
int GetJoypadInputBits(int pad);   // 1 down, 2 left, 4 right, 8 up, 16.. buttons
int GetJoypadAnalogInput(int *x, int *y, int pad);
int GetJoypadAnalogInputRight(int *x, int *y, int pad);
int GetJoypadState(int pad, JOYPADSTATE *state);   // -1 for a bad pad
int GetJoypadPov(int pad, int hat);                // -1 when centred or bad
int GetJoypadXInputState(int pad, XINPUTPADSTATE *state);
int IsJoypadXInput(int pad);   // 1 XInput, 0 other, -1 bad number
// The names the device reports (a fixed name for XInput pads), each into
// JOYPAD_NAME_UNITS units (the narrow form: bytes, cut to fit); -1 for a
// bad number or a pad of the system joystick API.
constexpr int JOYPAD_NAME_UNITS = 260;
int GetJoypadNameW(int pad, wchar_t *instanceName, wchar_t *productName);
int GetJoypadName(int pad, char *instanceName, char *productName);
// The DirectInput instance and product GUIDs of the pad at `index` (from 0);
// -1 past the last pad or for a pad without a DirectInput device.
int GetJoypadGuids(int index, GUID *instance, GUID *product);
// For every set bit of `bits`, up to four key codes (0 or less: none).
int SetJoypadKeyMapping(int pad, int bits, int key1, int key2, int key3, int key4);
int SetJoypadDeadZone(int pad, double zone);   // zone 0 .. 1 of full deflection
// power 0 .. 1000, time in ms (negative: until stopped), motor 0, 1 or -1 both.
int StartJoypadVibration(int pad, int power, int time, int motor);
int StopJoypadVibration(int pad, int motor);
int SetUseJoypadVibration(int flag);
int ResetupJoypads();
int ReleaseAllJoypads();

// ---- Mouse and touch -----------------------------------------------------------

int GetMouseButtons();   // 1 left, 2 right, 4 middle, 8 and 16 extra buttons
int GetPointerPosition(int *x, int *y);
// Moves the cursor to a point of the drawing screen, kept within the
// window's client area (window mode).
int SetMousePosition(int x, int y);
int GetTouchPointCount();
int GetTouchPoint(int index, int *x, int *y, int *id, int *device);   // -1 for a bad index

int ReadTouchSnapshots(TOUCHINPUTDATA *out, int maximum, int peek);
int ReadTouchChangeLog(TOUCHINPUTPOINT *out, int maximum, int peek);
int ReadTouchAuxLog(TOUCHINPUTPOINT *out, int maximum, int peek);
TOUCHINPUTDATA ReadTouchSnapshotOne(int peek);
TOUCHINPUTPOINT ReadTouchChangeLogOne(int peek);
TOUCHINPUTPOINT ReadTouchAuxLogOne(int peek);
int GetTouchSnapshotCount();
int GetTouchChangeLogCount();
int GetTouchAuxLogCount();
int ClearTouchSnapshotLog();
int ClearTouchChangeLog();
int ClearTouchAuxLog();

// ---- Settings (taking effect at the next start-up) ----------------------------

int SetUseDirectInput(int flag);
int SetUseXInput(int flag);
int SetKeyboardNotDirectInput(int flag);
int SetKeyboardExclusive(int mode);

} // namespace Quarn
