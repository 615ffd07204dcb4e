// The input area's state record, InputState, with one PADSTATE per joypad,
// the key mapping and the touch logs; the conversions from device readings
// to the engine's joypad form; and what the window procedure, the activation
// handling and the per-frame pump call. The front end (QnInput.cpp) answers
// the program's queries from the record; the Windows back end
// (Windows/System/QnInputWin.cpp) opens, reads and releases the devices behind it.
#pragma once

#include "Quarn/QnInput.h"

#include <cstdint>

#include <windows.h>

struct IDirectInput8W;
struct IDirectInputDevice8W;
struct IDirectInputEffect;
struct _XINPUT_STATE;
struct _XINPUT_VIBRATION;

namespace Quarn {

constexpr uint32_t DEFAULT_DEAD_ZONE = 22937;   // 0.35 of full deflection, 16.16
constexpr int KEY_MAPPING_ROWS = 32;
constexpr int KEY_MAPPING_KEYS = 4;
constexpr uint32_t HAT_CENTRED = 0xFFFFFFFF;

// One vibration motor: what the program asked for and what was last sent.
struct PADMOTOR {
    int32_t playing;
    int32_t power;          // 0 .. 10000
    int32_t playTime;       // ms; negative: until stopped
    int32_t elapsed;        // ms
    uint32_t lastTimeStamp;
    int32_t appliedPlaying;
    int32_t appliedPower;
    IDirectInputEffect *effect;
};

struct PADSTATE {
    uint32_t lastPollTime;   // polled at most once per millisecond value
    PADMOTOR motors[2];
    uint32_t deadZone;       // 16.16 fraction of full deflection
    JOYPADSTATE state;
    XINPUTPADSTATE xinputState;
    int32_t xinputUserIndex;   // 0..3, -1 when not an XInput pad
    IDirectInputDevice8W *device;
    HANDLE event;
    int32_t hasZAndR;          // joystick-API pads
    wchar_t instanceName[JOYPAD_NAME_UNITS];
    wchar_t productName[JOYPAD_NAME_UNITS];
};

// A ring of TOUCH_LOG_MAX entries; appending to a full ring overwrites the
// oldest.
template <class Entry> struct TouchLogRecord {
    int32_t count;
    Entry entries[TOUCH_LOG_MAX];
    int32_t start;
};

using XInputGetStateFunction = DWORD(WINAPI *)(DWORD, _XINPUT_STATE *);
using XInputSetStateFunction = DWORD(WINAPI *)(DWORD, _XINPUT_VIBRATION *);

// What survives a restart of input: the program's settings and mapping.
struct InputSettingsRecord {
    int32_t vibrationOff;
    int32_t mappingDefaultsSet;
    int32_t keyMapping[JOYPAD_MAX][KEY_MAPPING_ROWS][KEY_MAPPING_KEYS];   // a code <= 0 is none
    int32_t noXInput;
    int32_t noDirectInput;
    int32_t useDirectInputValue;
    int32_t exclusiveKeyboard;
    int32_t keyboardNotDirectInput;
};

struct InputStateRecord {
    int32_t initialised;
    InputSettingsRecord settings;
    uint32_t lastKeyboardRefresh;   // timeGetTime of the last key-table read
    uint8_t keyTable[256];          // by DirectInput key code; bit 7 down
    int32_t systemMouseValid;
    uint8_t systemMouseButtons[5];  // left, right, middle, two extra: 1 down
    int32_t wheelAccumulator;       // DirectInput wheel, 120 per notch
    int32_t padCount;
    PADSTATE pads[JOYPAD_MAX];
    int32_t sysKeyFlagA;            // reads as F10 (68) for CheckAnyInput
    int32_t sysKeyFlagB;
    TouchLogRecord<TOUCHINPUTDATA> touchSnapshots;
    TouchLogRecord<TOUCHINPUTPOINT> touchAux;
    TouchLogRecord<TOUCHINPUTPOINT> touchChanges;
    int32_t primaryDevice;          // the touch that stands for the mouse; -1 none
    int32_t primaryId;
    int32_t primaryIndex;
    TOUCHINPUTDATA currentTouch;

    // Back end.
    HMODULE xinputModule;
    XInputGetStateFunction xinputGetState;
    XInputSetStateFunction xinputSetState;
    int32_t directInput8;
    IDirectInput8W *directInput;
    int32_t joystickApiMode;        // no DirectInput: pads from winmm, keys from the system
    IDirectInputDevice8W *mouseDevice;
    IDirectInputDevice8W *keyboardDevice;
    HANDLE keyboardEvent;
};
extern InputStateRecord InputState;

// ---- Conversions from device readings ------------------------------------------

// A winmm joystick axis (0 .. 0xFFFF) to -1000 .. 1000 with the dead zone,
// in unsigned 32-bit arithmetic.
int JoystickApiAxisToRange(uint32_t value, uint32_t deadZone);
// An XInput stick value to -1000 .. 1000 with the dead zone.
int XInputStickToRange(int16_t value, uint32_t deadZone);
// The Z axis from the triggers: the left one adds, the right one subtracts.
int XInputTriggersToZ(uint8_t left, uint8_t right, uint32_t deadZone);
// Hat 0 from the d-pad bits of an XInput button word.
uint32_t XInputDpadToHat(uint16_t buttons);
// A whole XInput reading into the joypad form and the XInput form.
void XInputToJoypadState(uint16_t buttons, uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftX, int16_t leftY,
                         int16_t rightX, int16_t rightY, uint32_t deadZone, JOYPADSTATE *state,
                         XINPUTPADSTATE *xinput);
// The direction bits a hat adds (1 down, 2 left, 4 right, 8 up).
int HatToDirectionBits(uint32_t hat);
// The joypad bits of a state: directions from the stick and hat 0, buttons
// 0..23 as bits 4..27.
int JoypadStateToInputBits(const JOYPADSTATE &state);
// The rows of a pad's mapping whose keys are down in the key table.
int MappedKeyBits(const int32_t mapping[KEY_MAPPING_ROWS][KEY_MAPPING_KEYS], const uint8_t keyTable[256]);

// ---- Front end services ------------------------------------------------------------

int InitializeInput();   // -1 on failure
int TerminateInput();
int RefreshKeyboardMouseGuarded(int pumpFirst);
int UpdateJoypadVibration();
int RefreshVibrationOutput();
int UpdateTouchInput(const TOUCHINPUTDATA *frame);
// The default keyboard mapping of pad 1, written once per program run.
void WriteDefaultKeyMapping();
int SetSysKeyFlagA();
int ClearSysKeyFlagA();
int SetSysKeyFlagB();
int ClearSysKeyFlagB();

// ---- Back end --------------------------------------------------------------------------

int StartupInputDevices();
int ShutdownInputDevices();
int EnsureInputInitialised();
int SetupJoypads();
int ReleaseJoypads();
int PollJoypad(int index);
int RefreshKeyboardMouse(int pumpFirst);
int GetMouseButtonsRaw();
int UsesDirectInputMouse();
int GetDirectInputWheel(int reset);
float GetDirectInputWheelF(int reset);
int ApplyJoypadVibration();
int ApplyJoypadDeadZone(PADSTATE *pad);
int IsMotorUsable(const PADSTATE *pad, int motor);
// Devices are given up while inactive and taken again on activation.
int ReacquireInputDevices();
int FlushKeyboardBuffer();   // empties the DirectInput keyboard's buffered data

} // namespace Quarn
