// The input back end on Windows: opens, reads and releases the devices behind
// InputState. XInput controllers come first, then DirectInput 8 game
// controllers, keyboard and mouse; without DirectInput the joypads come from
// the system joystick API and the keys from the system key state. Every
// interface is reached at run time (XInput by LoadLibraryW, DirectInput
// through COM, winmm through the late-bound table), so the executable gains
// no import. Called by the input front end, the pump and the activation
// handling.

#define DIRECTINPUT_VERSION 0x0800

#include "System/QnInput.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"

#include <dinput.h>
#include <xinput.h>

#include <cstring>
#include <cwchar>

namespace Quarn {

// PollDirectInputPad copies a DIJOYSTATE straight into pad.state, so the two layouts must match in
// size.
static_assert(sizeof(JOYPADSTATE) == sizeof(DIJOYSTATE), "the joypad form is DirectInput's joystick state");

namespace {

// Tried in this order; the first that loads is used.
constexpr const wchar_t *XINPUT_LIBRARIES[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"};
// Given as both instance and product name to every XInput pad.
constexpr wchar_t XINPUT_PAD_NAME[] = L"Controller (XBOX 360 For Windows)";
// Used for DirectInput pads and, when requested, the keyboard. ReacquireInputDevices falls back to
// the shared level while inactive.
constexpr DWORD COOPERATIVE_EXCLUSIVE_FOREGROUND = DISCL_EXCLUSIVE | DISCL_FOREGROUND;
// The mouse always uses this; the keyboard uses it unless exclusiveKeyboard is set.
constexpr DWORD COOPERATIVE_SHARED_BACKGROUND = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
constexpr int DIRECTINPUT_DEAD_ZONE = 3499;   // of 10000: the default 0.35 after the range

// Windows virtual keys and the DirectInput key codes they fill. Lookups stop
// at the first matching row; the last row is the answer for no match.
struct KeyCodeRow {
    // Index into GetKeyboardState's 256-byte array.
    uint16_t virtualKey;
    // Index into InputState.keyTable.
    uint16_t keyCode;
};
// Virtual key 13 appears twice, at 28 and 156. VirtualKeyToKeyCode(13) gives 28, while the
// system-state fill copies system[13] into both keyTable[28] and keyTable[156]. The last row,
// 0xFFFF, is the no-match answer.
constexpr KeyCodeRow KEY_CODES[] = {
    {'A', 30},  {'B', 48},  {'C', 46},  {'D', 32},  {'E', 18},  {'F', 33},  {'G', 34},  {'H', 35},  {'I', 23},
    {'J', 36},  {'K', 37},  {'L', 38},  {'M', 50},  {'N', 49},  {'O', 24},  {'P', 25},  {'Q', 16},  {'R', 19},
    {'S', 31},  {'T', 20},  {'U', 22},  {'V', 47},  {'W', 17},  {'X', 45},  {'Y', 21},  {'Z', 44},  {'0', 11},
    {'1', 2},   {'2', 3},   {'3', 4},   {'4', 5},   {'5', 6},   {'6', 7},   {'7', 8},   {'8', 9},   {'9', 10},
    {37, 203},  {38, 200},  {39, 205},  {40, 208},  {187, 39},  {186, 146}, {219, 26},  {221, 27},  {192, 145},
    {226, 43},  {188, 51},  {222, 144}, {189, 12},  {220, 125}, {190, 52},  {191, 53},  {46, 211},  {27, 1},
    {32, 57},   {8, 14},    {9, 15},    {13, 28},   {144, 69},  {96, 82},   {97, 79},   {98, 80},   {99, 81},
    {100, 75},  {101, 76},  {102, 77},  {103, 71},  {104, 72},  {105, 73},  {106, 55},  {107, 78},  {109, 74},
    {110, 83},  {111, 181}, {13, 156},  {160, 42},  {161, 54},  {162, 29},  {163, 157}, {33, 201},  {34, 209},
    {35, 207},  {36, 199},  {45, 210},  {164, 56},  {165, 184}, {145, 70},  {93, 221},  {20, 58},   {44, 183},
    {19, 197},  {91, 219},  {92, 220},  {244, 148}, {28, 121},  {29, 123},  {242, 112}, {112, 59},  {113, 60},
    {114, 61},  {115, 62},  {116, 63},  {117, 64},  {118, 65},  {119, 66},  {120, 67},  {121, 68},  {122, 87},
    {123, 88},  {0xFFFF, 0xFFFF},
};
// The sentinel row is excluded from the count, so loops over KEY_CODE_ROWS never treat it as a
// key.
constexpr int KEY_CODE_ROWS = static_cast<int>(sizeof KEY_CODES / sizeof KEY_CODES[0]) - 1;
static_assert(KEY_CODE_ROWS == 109, "the key-code table has 109 rows");

// Each of these six axes gets a ±1000 range and the default dead zone when a DirectInput pad is
// set up.
constexpr int JOYPAD_AXIS_OFFSETS[] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ};
// The axes whose dead zone a program may change (not Rx and Ry).
constexpr int DEAD_ZONE_AXIS_OFFSETS[] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RZ};

// Keeps the start-up from being entered again while it pumps messages.
int SetupBusy = 0;

// Milliseconds, or 0 when timeGetTime is unavailable. Polls and refreshes compare it for equality
// to run at most once per tick.
uint32_t Now() { return LateBoundApi.timeGetTime != nullptr ? LateBoundApi.timeGetTime() : 0; }

bool HasDirectInput() { return InputState.directInput != nullptr; }

// Keyboard and mouse go through DirectInput only before Vista, unless the
// program asked for DirectInput.
bool DirectInputForKeysAndMouse()
{
    return InputState.settings.useDirectInputValue != 0 || WindowState.osVersionCode < 0x108;
}

// A zero timeout: it tests the event without blocking, and a null event counts as not signalled.
bool Signalled(HANDLE event) { return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

template <class T> void Release(T *&object)
{
    // Nulls the pointer after releasing, so a second call does nothing.
    if (object != nullptr) object->Release();
    object = nullptr;
}

void CentreHats(JOYPADSTATE &state)
{
    // Every hat is set to centred, meaning no direction is held.
    for (uint32_t &hat : state.POV) hat = HAT_CENTRED;
}

HRESULT SetAxisProperty(IDirectInputDevice8W *device, REFGUID property, int offset, DIPROPHEADER *header)
{
    header->dwHeaderSize = sizeof(DIPROPHEADER);
    header->dwObj = static_cast<DWORD>(offset);
    // DIPH_BYOFFSET names the axis by its data-format offset, so SetDataFormat must already have
    // run; OnJoypadDeviceFound keeps that order.
    header->dwHow = DIPH_BYOFFSET;
    return device->SetProperty(property, header);
}

HRESULT SetAxisRange(IDirectInputDevice8W *device, int offset)
{
    DIPROPRANGE range = {};
    range.diph.dwSize = sizeof range;
    range.lMin = -1000;
    // Axis readings come back scaled to -1000..1000.
    range.lMax = 1000;
    return SetAxisProperty(device, DIPROP_RANGE, offset, &range.diph);
}

HRESULT SetAxisDeadZone(IDirectInputDevice8W *device, int offset, DWORD zone)
{
    DIPROPDWORD value = {};
    value.diph.dwSize = sizeof value;
    // The zone is in DirectInput's units of 0..10000 of the axis range.
    value.dwData = zone;
    return SetAxisProperty(device, DIPROP_DEADZONE, offset, &value.diph);
}

// The two force-feedback motors of a DirectInput pad: motor 1 a slow sine
// under an envelope, motor 0 a constant force, both on X and Y, playing until
// stopped at full gain. A motor whose effect cannot be made stays unusable.
void CreateMotorEffects(IDirectInputDevice8W *device, PADSTATE &pad)
{
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG directions[2] = {0, 0};
    DIEFFECT effect = {};
    effect.dwSize = sizeof effect;
    effect.dwDuration = INFINITE;
    effect.dwGain = DI_FFNOMINALMAX;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = axes;
    effect.rglDirection = directions;

    // Attack level 0 over 500000 µs and fade level 0 over 1000000 µs, so the sine rises from and
    // falls to silence.
    DIENVELOPE envelope = {sizeof envelope, 0, 500000, 0, 1000000};
    // Magnitude 10000, no offset or phase, and a period of 1500000 µs (1.5 s).
    DIPERIODIC periodic = {10000, 0, 0, 1500000};
    effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
    effect.lpEnvelope = &envelope;
    effect.cbTypeSpecificParams = sizeof periodic;
    effect.lpvTypeSpecificParams = &periodic;
    // On failure the handle is nulled, which IsMotorUsable and the apply functions read as "no
    // motor".
    if (FAILED(device->CreateEffect(GUID_Sine, &effect, &pad.motors[1].effect, nullptr))) pad.motors[1].effect = nullptr;

    DICONSTANTFORCE constant = {10000};
    effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
    effect.lpEnvelope = nullptr;
    effect.cbTypeSpecificParams = sizeof constant;
    effect.lpvTypeSpecificParams = &constant;
    if (FAILED(device->CreateEffect(GUID_ConstantForce, &effect, &pad.motors[0].effect, nullptr))) {
        pad.motors[0].effect = nullptr;
        WriteLogTextUtf16(L"周期的エフェクトの作成に失敗しました。\n");
    }
}

// Sets an effect's one type-specific value (its magnitude), with the given
// extra flags (DIEP_START starts it in the same call).
HRESULT SetEffectMagnitude(IDirectInputEffect *effect, LONG value, DWORD flags)
{
    DIEFFECT parameters = {};
    parameters.dwSize = sizeof parameters;
    parameters.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
    parameters.cbTypeSpecificParams = sizeof value;
    parameters.lpvTypeSpecificParams = &value;
    // Only the type-specific parameters change, plus whatever `flags` adds.
    return effect->SetParameters(&parameters, DIEP_TYPESPECIFICPARAMS | flags);
}

void ReleaseMotorEffects(PADSTATE &pad)
{
    for (PADMOTOR &motor : pad.motors) {
        if (motor.effect == nullptr) continue;
        // Each effect is stopped and unloaded before its last reference is dropped. Null motors
        // are skipped.
        motor.effect->Stop();
        motor.effect->Unload();
        Release(motor.effect);
    }
}

BOOL CALLBACK OnJoypadDeviceFound(const DIDEVICEINSTANCEW *instance, void *)
{
    InputStateRecord &s = InputState;
    // Called once per attached game controller, filling the next free slot. With every slot taken,
    // the enumeration stops.
    if (s.padCount >= JOYPAD_MAX) return DIENUM_STOP;
    PADSTATE &pad = s.pads[s.padCount];
    // Marks the slot as not an XInput pad; ReleaseJoypads and PollJoypad branch on this.
    pad.xinputUserIndex = -1;
    IDirectInputDevice8W *device = nullptr;
    if (FAILED(s.directInput->CreateDevice(instance->guidInstance, &device, nullptr)) || device == nullptr) {
        WriteLogTextUtf16(L"入力装置の取得に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    DIDEVICEINSTANCEW info = {};
    info.dwSize = sizeof info;
    device->GetDeviceInfo(&info);
    // A controller XInput already serves is not added twice.
    if (wcsstr(info.tszInstanceName, L"XBOX 360 For Windows") != nullptr) {
        // Skipped when any XInput pad is already listed; SetupJoypads adds those before this
        // enumeration.
        for (int i = 0; i < s.padCount; ++i)
            if (s.pads[i].xinputUserIndex >= 0) {
                device->Release();
                return DIENUM_CONTINUE;
            }
    }
    WriteLogTextUtf16(L"入力装置を見つけました\n");
    wcsncpy(pad.instanceName, info.tszInstanceName, 259);
    wcsncpy(pad.productName, info.tszProductName, 259);
    WriteLogFormatUtf16(L"Device Instance Name : %s", pad.instanceName);
    WriteLogFormatUtf16(L"Device Product Name  : %s", pad.productName);
    // A device that rejects the joystick data format is released and skipped.
    if (FAILED(device->SetDataFormat(&c_dfDIJoystick))) {
        device->Release();
        WriteLogTextUtf16(L"ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
        return DIENUM_CONTINUE;
    }
    // A failed cooperative level is only logged; the pad is still added.
    if (FAILED(device->SetCooperativeLevel(WindowState.mainWindow, COOPERATIVE_EXCLUSIVE_FOREGROUND)))
        WriteLogTextUtf16(L"ジョイパッドデバイスの協調レベルの設定に失敗しました\n");
    for (int offset : JOYPAD_AXIS_OFFSETS) {
        const HRESULT result = SetAxisRange(device, offset);
        if (FAILED(result) && offset == DIJOFS_X) WriteLogTextUtf16(L"ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n");
        if (FAILED(result) && offset == DIJOFS_Y) WriteLogTextUtf16(L"ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n");
    }
    pad.deadZone = DEFAULT_DEAD_ZONE;
    for (int offset : JOYPAD_AXIS_OFFSETS) {
        const HRESULT result = SetAxisDeadZone(device, offset, DIRECTINPUT_DEAD_ZONE);
        if (FAILED(result) && offset == DIJOFS_X)
            WriteLogTextUtf16(L"ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n");
        if (FAILED(result) && offset == DIJOFS_Y)
            WriteLogTextUtf16(L"ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n");
    }
    for (PADMOTOR &motor : pad.motors) motor = {0, 10000, 0, 0, 0, 0, 0, nullptr};
    // Effects are made only when vibration is not switched off, so otherwise both motors stay
    // unusable.
    if (!s.settings.vibrationOff) CreateMotorEffects(device, pad);
    // A manual-reset event: PollDirectInputPad resets it itself after reading.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HRESULT notified = device->SetEventNotification(event);
    // A polled device returns DI_POLLEDDEVICE and is accepted too.
    if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
        WriteLogTextUtf16(L"ジョイパッドイベントのセットアップが失敗しました\n");
        ReleaseMotorEffects(pad);
        device->Release();
        if (event != nullptr) CloseHandle(event);
        return DIENUM_CONTINUE;
    }
    device->Acquire();
    pad.device = device;
    pad.event = event;
    pad.state = {};
    // The count rises only on success, so a rejected device leaves no gap in the slots.
    ++s.padCount;
    WriteLogTextUtf16(L"ジョイパッドの追加は正常に終了しました\n");
    return s.padCount < JOYPAD_MAX ? DIENUM_CONTINUE : DIENUM_STOP;
}

void LoadXInput()
{
    InputStateRecord &s = InputState;
    WriteLogTextUtf16(L"XInput DLL の読み込み中... ");
    // The first library that loads wins.
    for (const wchar_t *name : XINPUT_LIBRARIES) {
        s.xinputModule = LoadLibraryW(name);
        if (s.xinputModule != nullptr) break;
    }
    if (s.xinputModule == nullptr) {
        WriteLogTextUtf16(L"失敗、XInputは使用しません\n");
        return;
    }
    WriteLogTextUtf16(L"成功\n");
    // The XInput library keeps a device thread of its own that can outlive
    // our use of it: unloading the library under that thread crashes the
    // program, so it stays loaded (the FreeLibrary at the end only drops our
    // reference).
    HMODULE pinned = nullptr;
    // The module handle is passed as an address inside the module so that the pin applies to this
    // very library.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(s.xinputModule), &pinned);
    // Either entry point may be null; every caller checks before calling.
    s.xinputGetState = reinterpret_cast<XInputGetStateFunction>(
        reinterpret_cast<void *>(GetProcAddress(s.xinputModule, "XInputGetState")));
    s.xinputSetState = reinterpret_cast<XInputSetStateFunction>(
        reinterpret_cast<void *>(GetProcAddress(s.xinputModule, "XInputSetState")));
}

// The DirectInput 8 object, or null after logging why not.
IDirectInput8W *CreateDirectInput()
{
    WriteLogTextUtf16(L"DirectInput7 の取得中... ");
    WriteLogTextUtf16(L"DirectInput8 の取得を試みます...");
    IDirectInput8W *object = nullptr;
    const HRESULT created = LateBoundApi.CoCreateInstance != nullptr
                                ? LateBoundApi.CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER,
                                                                IID_IDirectInput8W, reinterpret_cast<void **>(&object))
                                : E_NOTIMPL;
    if (FAILED(created) || object == nullptr) {
        WriteLogTextUtf16(L"取得に失敗。");
        return nullptr;
    }
    WriteLogTextUtf16(L"成功\n");
    WriteLogTextUtf16(L"引き続き初期化処理... ");
    // A DirectInput object made through COM must be initialised with the module handle and version
    // before use.
    if (FAILED(object->Initialize(GetModuleHandleW(nullptr), 0x0800))) {
        WriteLogTextUtf16(L"初期化に失敗。");
        object->Release();
        return nullptr;
    }
    WriteLogTextUtf16(L"初期化成功\n");
    // DirectInput's own helper thread can outlive the last object; the
    // library must not be unloaded under it when COM ends.
    HMODULE pinned = nullptr;
    // Pinned by name, so it stays loaded however the object was reached.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"dinput8.dll", &pinned);
    return object;
}

void CreateMouseDevice()
{
    InputStateRecord &s = InputState;
    WriteLogTextUtf16(L"マウスデバイスの初期化... ");
    IDirectInputDevice8W *mouse = nullptr;
    // If the format or level cannot be set, the device is released and mouseDevice stays null;
    // GetMouseButtonsRaw then uses the system state.
    if (SUCCEEDED(s.directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr)) && mouse != nullptr) {
        if (FAILED(mouse->SetDataFormat(&c_dfDIMouse2)) ||
            FAILED(mouse->SetCooperativeLevel(WindowState.mainWindow, COOPERATIVE_SHARED_BACKGROUND)))
            Release(mouse);
    }
    s.mouseDevice = mouse;
    WriteLogTextUtf16(mouse != nullptr ? L"初期化成功\n" : L"マウスデバイスの取得に失敗しました\n");
}

void CreateKeyboardDevice()
{
    InputStateRecord &s = InputState;
    WriteLogTextUtf16(L"キーボードデバイスの初期化... ");
    IDirectInputDevice8W *keyboard = nullptr;
    if (SUCCEEDED(s.directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) && keyboard != nullptr) {
        const DWORD level = s.settings.exclusiveKeyboard ? COOPERATIVE_EXCLUSIVE_FOREGROUND : COOPERATIVE_SHARED_BACKGROUND;
        if (FAILED(keyboard->SetDataFormat(&c_dfDIKeyboard)) ||
            FAILED(keyboard->SetCooperativeLevel(WindowState.mainWindow, level))) {
            Release(keyboard);
        }
    }
    if (keyboard != nullptr) {
        DIPROPDWORD buffer = {};
        buffer.diph.dwSize = sizeof buffer;
        buffer.diph.dwHeaderSize = sizeof buffer.diph;
        buffer.diph.dwHow = DIPH_DEVICE;
        // A 100-record buffer is what lets FlushKeyboardBuffer read buffered data.
        buffer.dwData = 100;
        if (FAILED(keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph)))
            WriteLogTextUtf16(L"キーボードのプロパティ設定に失敗しました\n");
        // RefreshKeyboardMouse tests this event to read the keyboard between millisecond ticks.
        s.keyboardEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HRESULT notified = keyboard->SetEventNotification(s.keyboardEvent);
        if (notified != DI_OK && notified != DI_POLLEDDEVICE) {
            WriteLogTextUtf16(L"キーボードイベントのセットアップが失敗しました\n");
            Release(keyboard);
        } else if (FAILED(keyboard->Acquire()) && FAILED(keyboard->Acquire())) {
            Release(keyboard);
        }
    }
    s.keyboardDevice = keyboard;
    WriteLogTextUtf16(keyboard != nullptr ? L"初期化成功\n" : L"キーボードデバイスの取得に失敗しました\n");
}

void StartJoystickApiMode()
{
    InputStateRecord &s = InputState;
    // The joystick API numbers devices from 0, and each pad's index doubles as its joystick id.
    s.padCount = 0;
    while (s.padCount < JOYPAD_MAX && LateBoundApi.joyGetDevCapsW != nullptr) {
        JOYCAPSW caps = {};
        if (LateBoundApi.joyGetDevCapsW(static_cast<UINT_PTR>(s.padCount), &caps, sizeof caps) != JOYERR_NOERROR) break;
        PADSTATE &pad = s.pads[s.padCount++];
        pad.xinputUserIndex = -1;
        // Z and R are read only when the device reports both.
        pad.hasZAndR = (caps.wCaps & JOYCAPS_HASZ) && (caps.wCaps & JOYCAPS_HASR);
        pad.deadZone = DEFAULT_DEAD_ZONE;
    }
    WriteLogFormatUtf16(L"パッドの数は %d 個です\n", s.padCount);
    // Set even with no pads found, so StartupInputDevices does not run again.
    s.joystickApiMode = 1;
    WriteLogTextUtf16(L"入力関連の初期化をしました\n");
}

void PollJoystickApiPad(PADSTATE &pad, int index)
{
    JOYINFOEX info = {};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    if (LateBoundApi.joyGetPosEx == nullptr ||
        LateBoundApi.joyGetPosEx(static_cast<UINT>(index), &info) != JOYERR_NOERROR) {
        pad.state = {};
        CentreHats(pad.state);
        return;
    }
    const uint32_t zone = pad.deadZone;
    pad.state.X = JoystickApiAxisToRange(info.dwXpos, zone);
    pad.state.Y = JoystickApiAxisToRange(info.dwYpos, zone);
    pad.state.Z = pad.hasZAndR ? JoystickApiAxisToRange(info.dwZpos, zone) : 0;
    pad.state.Rz = pad.hasZAndR ? JoystickApiAxisToRange(info.dwRpos, zone) : 0;
    // The U axis fills Rx.
    pad.state.Rx = pad.hasZAndR ? JoystickApiAxisToRange(info.dwUpos, zone) : 0;
    // Bit k of the button mask becomes byte k: 0x80 when pressed, 0 otherwise.
    for (int k = 0; k < 24; ++k) pad.state.Buttons[k] = (info.dwButtons >> k) & 1 ? 0x80 : 0;
}

// -1 when the pump reported the end or DirectInput went away meanwhile.
int PollDirectInputPad(PADSTATE &pad)
{
    if (pad.device == nullptr) return 0;
    const bool signalled = Signalled(pad.event);
    // Needed for polled devices; the read below then gets fresh data.
    pad.device->Poll();
    DIJOYSTATE state;
    HRESULT read = pad.device->GetDeviceState(sizeof state, &state);
    if (FAILED(read)) {
        // A failed read usually means the device was lost. Messages are pumped, and the pump may
        // end the program or shut DirectInput down, so both are checked before the retry.
        if (PumpWindowMessages() != 0 || !HasDirectInput()) return -1;
        if (SUCCEEDED(pad.device->Acquire())) {
            if (PumpWindowMessages() != 0 || !HasDirectInput()) return -1;
            read = pad.device->GetDeviceState(sizeof state, &state);
        }
    }
    // The read goes to a local, so pad.state changes only when a read succeeds.
    if (SUCCEEDED(read)) std::memcpy(&pad.state, &state, sizeof state);
    // The event is reset after the read, so the next signal means new data.
    if (signalled) ResetEvent(pad.event);
    return 0;
}

void PollXInputPad(PADSTATE &pad)
{
    XINPUT_STATE state = {};
    if (InputState.xinputGetState == nullptr ||
        InputState.xinputGetState(static_cast<DWORD>(pad.xinputUserIndex), &state) != ERROR_SUCCESS) {
        // Axes and buttons keep their last values.
        pad.xinputState = {};
        CentreHats(pad.state);
        return;
    }
    const XINPUT_GAMEPAD &g = state.Gamepad;
    // The XInput values are turned into the DIJOYSTATE form, with the pad's dead zone applied, and
    // the raw XInput state is kept as well.
    XInputToJoypadState(g.wButtons, g.bLeftTrigger, g.bRightTrigger, g.sThumbLX, g.sThumbLY, g.sThumbRX, g.sThumbRY,
                        pad.deadZone, &pad.state, &pad.xinputState);
}

bool ReadKeyboardDevice()
{
    IDirectInputDevice8W *keyboard = InputState.keyboardDevice;
    // One reacquire and retry if the first read fails. The caller must ensure keyboardDevice is
    // not null.
    if (SUCCEEDED(keyboard->GetDeviceState(sizeof InputState.keyTable, InputState.keyTable))) return true;
    return SUCCEEDED(keyboard->Acquire()) &&
           SUCCEEDED(keyboard->GetDeviceState(sizeof InputState.keyTable, InputState.keyTable));
}

// Silences every motor without forgetting the request, so that the next
// active call starts them again.
void SilenceMotors()
{
    for (int i = 0; i < InputState.padCount; ++i) {
        PADSTATE &pad = InputState.pads[i];
        if (pad.xinputUserIndex >= 0) {
            // Zero speeds are sent only when a motor actually had power.
            if ((pad.motors[0].appliedPower != 0 || pad.motors[1].appliedPower != 0) &&
                InputState.xinputSetState != nullptr) {
                XINPUT_VIBRATION speeds = {0, 0};
                InputState.xinputSetState(static_cast<DWORD>(pad.xinputUserIndex), &speeds);
            }
        } else {
            for (PADMOTOR &motor : pad.motors) {
                if (motor.effect == nullptr || (motor.appliedPower == 0 && motor.appliedPlaying == 0)) continue;
                motor.effect->Stop();
                SetEffectMagnitude(motor.effect, 0, 0);
            }
        }
        // Only the applied values are cleared; `playing` and `power` stay, so the next
        // ApplyJoypadVibration restarts the motors.
        for (PADMOTOR &motor : pad.motors) motor.appliedPlaying = motor.appliedPower = 0;
    }
}

void ApplyXInputMotors(PADSTATE &pad)
{
    int values[2];
    bool changed = false;
    for (int i = 0; i < 2; ++i) {
        PADMOTOR &motor = pad.motors[i];
        // XInput has no separate start and stop, so a stopped motor is sent as power 0.
        values[i] = motor.playing ? motor.power : 0;
        motor.appliedPlaying = motor.playing;
        if (motor.appliedPower != values[i]) changed = true;
    }
    // The pad is written to only when a speed changed.
    if (!changed) return;
    pad.motors[0].appliedPower = values[0];
    pad.motors[1].appliedPower = values[1];
    if (InputState.xinputSetState == nullptr) return;
    XINPUT_VIBRATION speeds;
    // 0..10000 is scaled to 0..0xFFFF; for example, power 5000 gives 32767. Motor 0 is the left
    // motor and motor 1 the right.
    speeds.wLeftMotorSpeed = static_cast<WORD>(values[0] * 0xFFFF / 10000);
    speeds.wRightMotorSpeed = static_cast<WORD>(values[1] * 0xFFFF / 10000);
    InputState.xinputSetState(static_cast<DWORD>(pad.xinputUserIndex), &speeds);
}

// A DirectInput pad's effects follow their motors: a new magnitude is sent
// only when it changed, an effect starts when its motor begins to play and
// stops when it ends.
void ApplyDirectInputMotors(PADSTATE &pad)
{
    for (PADMOTOR &motor : pad.motors) {
        if (motor.effect == nullptr) continue;
        const int value = motor.playing ? motor.power : 0;
        // Nothing is sent when both the magnitude and the playing state already match.
        if (value == motor.appliedPower && motor.appliedPlaying == (value > 0 ? 1 : 0)) continue;
        const bool changed = value != motor.appliedPower;
        if (value > 0 && motor.appliedPlaying) {
            // Already playing: a new magnitude is sent with DIEP_START, which restarts the effect
            // in the same call.
            if (changed) SetEffectMagnitude(motor.effect, value, DIEP_START);
        } else if (value > 0) {
            if (changed) SetEffectMagnitude(motor.effect, value, 0);
            // Not yet playing: the magnitude is set, then the effect runs until it is stopped.
            motor.effect->Start(INFINITE, 0);
        } else {
            // Stopping: Stop is called only on an effect that was playing, and its magnitude is
            // zeroed if it changed.
            if (motor.appliedPlaying) motor.effect->Stop();
            if (changed) SetEffectMagnitude(motor.effect, 0, 0);
        }
        motor.appliedPower = value;
        motor.appliedPlaying = motor.playing;
    }
}

} // namespace

// ---- Start and end ------------------------------------------------------------------------

int StartupInputDevices()
{
    InputStateRecord &s = InputState;
    // Runs once: an existing DirectInput object, joystick-API mode or a start-up already in
    // progress returns at once.
    if (s.directInput != nullptr || s.joystickApiMode || SetupBusy) return 0;
    SetupBusy = 1;
    const int32_t initialised = s.initialised;
    // The program's settings and the initialised flag survive the wipe of the whole record below.
    const InputSettingsRecord settings = s.settings;
    std::memset(static_cast<void *>(&s), 0, sizeof s);
    s.initialised = initialised;
    s.settings = settings;
    s.directInput8 = 1;
    // -1 marks no primary device yet.
    s.primaryDevice = s.primaryId = s.primaryIndex = -1;

    if (!s.settings.noDirectInput) {
        WriteLogTextUtf16(L"DirectInput関係初期化処理\n");
        // XInput is loaded first, so the game-controller enumeration can skip controllers that
        // XInput already serves.
        if (!s.settings.noXInput) LoadXInput();
        s.directInput = CreateDirectInput();
        if (s.directInput == nullptr) {
            WriteLogTextUtf16(L"DirectInput を使用しません。\n");
            // If DirectInput is unavailable, this is recorded and the joystick-API fallback below
            // takes over.
            s.settings.noDirectInput = 1;
        } else {
            // Pumps messages during start-up; SetupBusy keeps this function from being entered
            // again meanwhile.
            PumpWindowMessages();
            ResetupJoypads();
            CreateMouseDevice();
            s.lastKeyboardRefresh = Now();
            if (!s.settings.keyboardNotDirectInput) CreateKeyboardDevice();
            s.lastKeyboardRefresh = Now();
            WriteLogTextUtf16(L"DirectInput 関連の初期化は正常に終了しました\n");
        }
    }
    if (s.directInput == nullptr) StartJoystickApiMode();
    WriteDefaultKeyMapping();
    SetupBusy = 0;
    return 0;
}

int ShutdownInputDevices()
{
    InputStateRecord &s = InputState;
    if (s.joystickApiMode) {
        WriteLogTextUtf16(L"入力関連の終了処理... 完了\n");
        // Joystick-API mode holds no devices, so clearing the flag is all it takes.
        s.joystickApiMode = 0;
        return 0;
    }
    if (s.directInput == nullptr) return 0;
    WriteLogTextUtf16(L"DirectInput 関連の終了処理... 完了\n");
    ReleaseJoypads();
    if (s.keyboardDevice != nullptr) {
        // Notification is removed before the device is released and before its event is closed.
        s.keyboardDevice->SetEventNotification(nullptr);
        s.keyboardDevice->Unacquire();
        Release(s.keyboardDevice);
    }
    if (s.keyboardEvent != nullptr) CloseHandle(s.keyboardEvent);
    s.keyboardEvent = nullptr;
    if (s.mouseDevice != nullptr) {
        s.mouseDevice->Unacquire();
        Release(s.mouseDevice);
    }
    Release(s.directInput);
    // Only drops this reference; LoadXInput pinned the library.
    if (s.xinputModule != nullptr) FreeLibrary(s.xinputModule);
    s.xinputModule = nullptr;
    s.xinputGetState = nullptr;
    s.xinputSetState = nullptr;
    return 0;
}

int EnsureInputInitialised()
{
    // When the library is built without input, this succeeds without doing anything.
    if (LibraryFlags.notInput) return 0;
    return InitializeInput();
}

// ---- Joypads --------------------------------------------------------------------------------

int SetupJoypads()
{
    InputStateRecord &s = InputState;
    // Only meaningful with DirectInput; otherwise -1.
    if (s.directInput == nullptr || s.joystickApiMode) return -1;
    ReleaseJoypads();
    WriteLogTextUtf16(L"ジョイパッドの初期化... \n");
    s.padCount = 0;
    if (s.xinputModule != nullptr && s.xinputGetState != nullptr) {
        // XInput users that answer take the first slots, in user order; DirectInput pads are
        // appended after them.
        for (DWORD user = 0; user < XUSER_MAX_COUNT; ++user) {
            XINPUT_STATE state = {};
            if (s.xinputGetState(user, &state) != ERROR_SUCCESS) continue;
            WriteLogFormatUtf16(L"ジョイパッドナンバー %d は Xbox360 Controller です", s.padCount);
            PADSTATE &pad = s.pads[s.padCount++];
            pad = {};
            pad.xinputUserIndex = static_cast<int32_t>(user);
            pad.deadZone = DEFAULT_DEAD_ZONE;
            wcscpy(pad.instanceName, XINPUT_PAD_NAME);
            wcscpy(pad.productName, XINPUT_PAD_NAME);
        }
    }
    s.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, OnJoypadDeviceFound, nullptr, DIEDFL_ATTACHEDONLY);
    return 0;
}

int ReleaseJoypads()
{
    InputStateRecord &s = InputState;
    if (s.directInput == nullptr || s.joystickApiMode) return -1;
    // Every slot is cleared, not just the first padCount. XInput pads hold no device and only have
    // their slot reset.
    for (PADSTATE &pad : s.pads) {
        if (pad.xinputUserIndex == -1 && pad.device != nullptr) {
            pad.device->Unacquire();
            pad.device->SetEventNotification(nullptr);
            ReleaseMotorEffects(pad);
            Release(pad.device);
        }
        if (pad.event != nullptr) CloseHandle(pad.event);
        pad = {};
    }
    s.padCount = 0;
    return 0;
}

int PollJoypad(int index)
{
    // The range is checked against JOYPAD_MAX, not padCount, so an empty slot reads its zeroed
    // state.
    if (index < 0 || index >= JOYPAD_MAX) return -1;
    PADSTATE &pad = InputState.pads[index];
    const uint32_t now = Now();
    if (InputState.joystickApiMode) {
        // Polled at most once per millisecond tick.
        if (pad.lastPollTime == now) return 0;
        pad.lastPollTime = now;
        PollJoystickApiPad(pad, index);
        return 0;
    }
    if (pad.xinputUserIndex < 0) {
        // A DirectInput pad is read again within the same tick only when its event is signalled.
        if (pad.lastPollTime == now && !Signalled(pad.event)) return 0;
        pad.lastPollTime = now;
        return PollDirectInputPad(pad);
    }
    if (pad.lastPollTime == now) return 0;
    pad.lastPollTime = now;
    PollXInputPad(pad);
    return 0;
}

int IsMotorUsable(const PADSTATE *pad, int motor)
{
    // XInput pads always report both motors as usable; DirectInput pads need a device and a
    // created effect.
    if (pad->xinputUserIndex >= 0) return 1;
    return pad->device != nullptr && pad->motors[motor].effect != nullptr;
}

int ApplyJoypadVibration()
{
    InputStateRecord &s = InputState;
    if (s.directInput == nullptr || s.joystickApiMode) return 0;
    // While the window is inactive every motor is silenced, but the program's request is kept.
    if (!WindowState.active) {
        SilenceMotors();
        return 0;
    }
    for (int i = 0; i < s.padCount; ++i) {
        PADSTATE &pad = s.pads[i];
        if (pad.xinputUserIndex >= 0) ApplyXInputMotors(pad);
        else if (pad.device != nullptr) ApplyDirectInputMotors(pad);
    }
    return 0;
}

int ApplyJoypadDeadZone(PADSTATE *pad)
{
    if (pad->device == nullptr) return 0;
    // deadZone is scaled from 0..65536 to DirectInput's 0..10000; for example, 32768 gives 5000.
    const DWORD zone = pad->deadZone * 10000 >> 16;
    // Needs a DirectInput device, so XInput and joystick-API pads are left unchanged.
    for (int offset : DEAD_ZONE_AXIS_OFFSETS) SetAxisDeadZone(pad->device, offset, zone);
    return 0;
}

int FlushKeyboardBuffer()
{
    IDirectInputDevice8W *keyboard = InputState.keyboardDevice;
    if (keyboard == nullptr) return 0;
    DIDEVICEOBJECTDATA records[5];
    for (;;) {
        DWORD count = 5;
        // Records are read five at a time and discarded until a read fails or returns fewer than
        // five, which empties the buffer.
        if (FAILED(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0)) || count < 5) return 0;
    }
}

int GetJoypadGuids(int index, GUID *instance, GUID *product)
{
    if (index < 0 || index >= InputState.padCount) return -1;
    IDirectInputDevice8W *device = InputState.pads[index].device;
    // XInput pads have no device, so they give -1. Either output pointer may be null.
    if (device == nullptr) return -1;
    DIDEVICEINSTANCEW info = {};
    info.dwSize = sizeof info;
    if (FAILED(device->GetDeviceInfo(&info))) return -1;
    if (instance != nullptr) *instance = info.guidInstance;
    if (product != nullptr) *product = info.guidProduct;
    return 0;
}

int ReacquireInputDevices()
{
    InputStateRecord &s = InputState;
    if (s.directInput == nullptr || s.joystickApiMode) return 0;
    const DWORD level = WindowState.active ? COOPERATIVE_EXCLUSIVE_FOREGROUND : COOPERATIVE_SHARED_BACKGROUND;
    for (int i = 0; i < s.padCount; ++i) {
        IDirectInputDevice8W *device = s.pads[i].device;
        if (device == nullptr) continue;
        // The cooperative level can be changed only while the device is unacquired, hence
        // Unacquire first.
        device->Unacquire();
        device->SetCooperativeLevel(WindowState.mainWindow, level);
        device->Acquire();
    }
    if (s.keyboardDevice != nullptr) {
        s.keyboardDevice->Unacquire();
        // The keyboard's level is left as it was set; it is only reacquired.
        s.keyboardDevice->Acquire();
    }
    return 0;
}

// ---- Keyboard and mouse ---------------------------------------------------------------------

int RefreshKeyboardMouse(int pumpFirst)
{
    InputStateRecord &s = InputState;
    const uint32_t now = Now();
    if (HasDirectInput() && !s.settings.keyboardNotDirectInput && s.keyboardDevice != nullptr &&
        DirectInputForKeysAndMouse()) {
        const bool signalled = Signalled(s.keyboardEvent);
        // Read at most once per tick unless the keyboard event says new data arrived.
        if (now == s.lastKeyboardRefresh && !signalled) return 0;
        // A pump that reports the end stops the refresh, and 0 is returned.
        if (pumpFirst && PumpWindowMessages() != 0) return 0;
        if (!HasDirectInput() || s.keyboardDevice == nullptr || !ReadKeyboardDevice()) return 0;
        s.lastKeyboardRefresh = now;
        if (signalled) ResetEvent(s.keyboardEvent);
        // DirectInput misses the right Shift on some systems; the system's
        // own state has it.
        BYTE system[256];
        GetKeyboardState(system);
        // Key code 54 is the right Shift row of KEY_CODES (virtual key 161).
        s.keyTable[54] = system[VK_RSHIFT];
        return 1;
    }
    // The system key state belongs to the thread that made the window.
    if (GetCurrentThreadId() != WindowState.windowThreadId) return 0;
    if (now == s.lastKeyboardRefresh) return 0;
    if (pumpFirst && PumpWindowMessages() != 0) return 0;
    s.lastKeyboardRefresh = now;
    BYTE system[256];
    GetKeyboardState(system);
    // The table is cleared first, so keys outside KEY_CODES always read as up.
    std::memset(s.keyTable, 0, sizeof s.keyTable);
    for (int i = 0; i < KEY_CODE_ROWS; ++i) s.keyTable[KEY_CODES[i].keyCode] = system[KEY_CODES[i].virtualKey];
    // Shifting by 7 turns each pressed bit into 0 or 1.
    s.systemMouseButtons[0] = system[VK_LBUTTON] >> 7;
    s.systemMouseButtons[1] = system[VK_RBUTTON] >> 7;
    s.systemMouseButtons[2] = system[VK_MBUTTON] >> 7;
    // The X buttons are read only from version code 0x108 upward.
    if (WindowState.osVersionCode >= 0x108) {
        s.systemMouseButtons[3] = system[VK_XBUTTON1] >> 7;
        s.systemMouseButtons[4] = system[VK_XBUTTON2] >> 7;
    }
    s.systemMouseValid = 1;
    return 1;
}

int UsesDirectInputMouse()
{
    return HasDirectInput() && InputState.mouseDevice != nullptr && DirectInputForKeysAndMouse() ? 1 : 0;
}

int GetMouseButtonsRaw()
{
    InputStateRecord &s = InputState;
    // DirectInput is read only while the window is active.
    if (UsesDirectInputMouse() && WindowState.active) {
        DIMOUSESTATE2 state = {};
        if (FAILED(s.mouseDevice->GetDeviceState(sizeof state, &state)) &&
            (FAILED(s.mouseDevice->Acquire()) || FAILED(s.mouseDevice->GetDeviceState(sizeof state, &state)))) {
            return 0;
        }
        int buttons = 0;
        // Bit k is set for each pressed DirectInput button, up to 8.
        for (int k = 0; k < 8; ++k)
            if (state.rgbButtons[k] & 0x80) buttons |= 1 << k;
        // The wheel movement since the last read adds to the accumulator that the wheel getters
        // divide.
        s.wheelAccumulator += state.lZ;
        return buttons;
    }
    RefreshKeyboardMouseGuarded(1);
    const bool extra = WindowState.osVersionCode >= 0x108;
    if (s.systemMouseValid) {
        const uint8_t *b = s.systemMouseButtons;
        // Bits: left 1, right 2, middle 4, X1 8, X2 16.
        return (b[0] ? 1 : 0) | (b[1] ? 2 : 0) | (b[2] ? 4 : 0) | (extra && b[3] ? 8 : 0) | (extra && b[4] ? 16 : 0);
    }
    BYTE system[256];
    GetKeyboardState(system);
    return (system[VK_LBUTTON] & 0x80 ? 1 : 0) | (system[VK_RBUTTON] & 0x80 ? 2 : 0) |
           (system[VK_MBUTTON] & 0x80 ? 4 : 0) | (extra && (system[VK_XBUTTON1] & 0x80) ? 8 : 0) |
           (extra && (system[VK_XBUTTON2] & 0x80) ? 16 : 0);
}

int GetDirectInputWheel(int reset)
{
    GetMouseButtons();
    // Division truncates toward zero: 250 gives 2 notches and leaves 10 after reset, while -130
    // gives -1 and leaves -10.
    const int notches = InputState.wheelAccumulator / 120;
    if (reset) InputState.wheelAccumulator -= notches * 120;
    return notches;
}

float GetDirectInputWheelF(int reset)
{
    GetMouseButtons();
    const float notches = static_cast<float>(InputState.wheelAccumulator / 120.0);
    // Unlike the integer form, reset clears the whole accumulator, fractions included.
    if (reset) InputState.wheelAccumulator = 0;
    return notches;
}

// ---- Key codes ------------------------------------------------------------------------------

int KeyCodeToVirtualKey(int keyCode)
{
    // Linear search where the first row wins; for example, code 28 and code 156 both give 13. An
    // unknown code gives 0xFFFF.
    for (int i = 0; i < KEY_CODE_ROWS; ++i)
        if (KEY_CODES[i].keyCode == keyCode) return KEY_CODES[i].virtualKey;
    return KEY_CODES[KEY_CODE_ROWS].virtualKey;
}

int VirtualKeyToKeyCode(int virtualKey)
{
    for (int i = 0; i < KEY_CODE_ROWS; ++i)
        if (KEY_CODES[i].virtualKey == virtualKey) return KEY_CODES[i].keyCode;
    return KEY_CODES[KEY_CODE_ROWS].keyCode;
}

// ---- Settings -------------------------------------------------------------------------------

int SetUseDirectInput(int flag)
{
    // Read by StartupInputDevices; devices already made are not changed.
    InputState.settings.useDirectInputValue = flag;
    InputState.settings.noDirectInput = !flag;
    return 0;
}

int SetUseXInput(int flag)
{
    InputState.settings.noXInput = !flag;
    return 0;
}

int SetKeyboardNotDirectInput(int flag)
{
    InputState.settings.keyboardNotDirectInput = flag ? 1 : 0;
    return 0;
}

int SetKeyboardExclusive(int mode)
{
    InputStateRecord &s = InputState;
    // With no keyboard, or the same mode, the setting is only recorded for the next
    // CreateKeyboardDevice.
    if (s.keyboardDevice == nullptr || mode == s.settings.exclusiveKeyboard) {
        s.settings.exclusiveKeyboard = mode;
        return 0;
    }
    s.keyboardDevice->Unacquire();
    s.keyboardDevice->SetCooperativeLevel(WindowState.mainWindow,
                                          mode == 1 ? COOPERATIVE_EXCLUSIVE_FOREGROUND : COOPERATIVE_SHARED_BACKGROUND);
    // Acquire is tried twice. On failure, -1 is returned and the stored setting keeps its old
    // value.
    if (FAILED(s.keyboardDevice->Acquire()) && FAILED(s.keyboardDevice->Acquire())) {
        WriteLogTextUtf16(L"キーボードデバイスの取得に失敗しました");
        return -1;
    }
    s.settings.exclusiveKeyboard = mode;
    return 0;
}

} // namespace Quarn
