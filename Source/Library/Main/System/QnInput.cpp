// The input front end: the queries a program calls every frame (key table,
// joypad bits with the keyboard mapping, analogue sticks, hats, mouse buttons,
// the pointer's point, touch points and logs), the move of the cursor to a
// point of the drawing screen, joypad vibration requests with their timing, the
// touch frames the window procedure hands over, and the conversions from
// device readings to the engine's joypad form. It reads what the back end
// leaves in InputState and asks it to poll on demand. Called by programs, by
// the per-frame pump (keyboard, mouse and vibration) and by the window
// procedure (touch, system keys).

#include "Base/QnCharWide.h"
#include "System/QnInput.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"

#include <cstring>

namespace Quarn {

// The one record shared by front end and back end: the back end leaves device readings here, and
// every query in this file answers from it.
InputStateRecord InputState;

namespace {

// Full deflection in the joypad form. Every axis conversion below yields values in -AXIS_FULL ..
// AXIS_FULL.
constexpr int AXIS_FULL = 1000;
constexpr int KEY_CAPS_LOCK = 58;
constexpr int KEY_KANA = 112;
constexpr int KEY_KANJI = 148;
constexpr int KEY_F10 = 68;
// Each direction has two key codes, and AnyKeyDown counts the direction as held when either code
// is down.
constexpr int KEY_LEFT[] = {75, 203};
constexpr int KEY_RIGHT[] = {77, 205};
constexpr int KEY_DOWN[] = {80, 208};
constexpr int KEY_UP[] = {72, 200};

// Pad 1's mapping, written once: result bit, then its keys.
struct DefaultMappingRow {
    int bit;
    int keys[2];
};
// Rows 0 to 3 reuse the codes of KEY_DOWN, KEY_LEFT, KEY_RIGHT and KEY_UP, which matches the
// direction bits 1, 2, 4 and 8 of JoypadStateToInputBits. A second key of 0 means none, because
// MappedKeyBits skips codes of 0 or less.
constexpr DefaultMappingRow DEFAULT_MAPPING[] = {
    {0, {80, 208}}, {1, {75, 203}}, {2, {77, 205}}, {3, {72, 200}}, {4, {44, 0}},  {5, {45, 0}},  {6, {46, 0}},
    {7, {30, 0}},   {8, {31, 0}},   {9, {32, 0}},   {10, {16, 0}},  {11, {17, 0}}, {12, {1, 0}},  {13, {57, 0}},
};

// Set when a refresh is running, so that one started by the pump inside
// another refresh returns at once.
int RefreshBusy = 0;

// Codes outside 0..255 read as up instead of indexing past the table. Bit 7 of an entry marks the
// key as down.
bool KeyDown(int code) { return code >= 0 && code < 256 && (InputState.keyTable[code] & 0x80) != 0; }

template <size_t N> bool AnyKeyDown(const int (&codes)[N])
{
    for (int code : codes)
        if (KeyDown(code)) return true;
    return false;
}

// Every public query starts here: it waits while the window is in the
// background and starts input on demand. False when the query must return
// *result instead of its own value.
bool InputPrologue(int *result)
{
    // A query made while the window is in the background blocks until the window is active again,
    // unless an activation is already in progress.
    if (!WindowState.active && !WindowState.activationInProgress) WaitWhileInactive();
    if (InputState.initialised) return true;
    *result = EnsureInputInitialised();
    return false;
}

// The pad record for a pad number 1..count, or null.
PADSTATE *ExistingPad(int pad)
{
    // The keyboard flag is masked off and pad numbers are 1-based: pad 1 is index 0, and pad 0
    // gives -1, which is refused.
    const int index = (pad & ~PAD_KEYBOARD_FLAG) - 1;
    if (index < 0 || index >= InputState.padCount) return nullptr;
    return &InputState.pads[index];
}

// Runs the prologue and finds the pad. Null when the query must return
// *result: the prologue's value, or badPad for a pad that does not exist.
PADSTATE *ProloguedPad(int pad, int badPad, int *result)
{
    if (!InputPrologue(result)) return nullptr;
    PADSTATE *p = ExistingPad(pad);
    if (p == nullptr) *result = badPad;
    return p;
}

void StopMotor(PADSTATE *pad, int motor)
{
    PADMOTOR &m = pad->motors[motor];
    // A motor that is unusable or already idle is left alone, so a repeated stop sends no output
    // refresh.
    if (!IsMotorUsable(pad, motor) || !m.playing) return;
    m.playing = 0;
    // Power goes back to full, so a later StartMotor with a negative power starts at 10000 rather
    // than at the stopped value.
    m.power = 10000;
    RefreshVibrationOutput();
}

void StartMotor(PADSTATE *pad, int motor, int power, int time)
{
    if (!IsMotorUsable(pad, motor)) return;
    PADMOTOR &m = pad->motors[motor];
    // Programs give 0..1000 and motors store 0..10000: 450 becomes 4500, and 1200 is capped at
    // 10000. A negative power keeps the stored one.
    int value = power < 0 ? m.power : (power * 10 < 10000 ? power * 10 : 10000);
    // Zero power is treated as a stop, not as a silent play.
    if (value == 0) {
        StopMotor(pad, motor);
        return;
    }
    // The timing restarts on every call, even when the motor already runs at this power, so a
    // repeated request extends the vibration.
    m.lastTimeStamp = static_cast<uint32_t>(GetMillisecondCount());
    m.playTime = time;
    m.elapsed = 0;
    // When the device would see no change, only the output update is skipped; the timing above has
    // already been reset.
    if (m.playing && m.power == value) return;
    m.playing = 1;
    m.power = value;
    RefreshVibrationOutput();
}

// ---- Touch logs ----------------------------------------------------------------------

template <class Entry> void AppendTouch(TouchLogRecord<Entry> &log, const Entry &entry)
{
    // While there is room, the new entry goes after the last one, counting round the ring from
    // start.
    if (log.count < TOUCH_LOG_MAX) {
        log.entries[(log.start + log.count) % TOUCH_LOG_MAX] = entry;
        ++log.count;
    } else {
        // When the ring is full, the slot at start holds the oldest entry, so it is overwritten
        // and start moves on. count stays at TOUCH_LOG_MAX.
        log.entries[log.start] = entry;
        log.start = (log.start + 1) % TOUCH_LOG_MAX;
    }
}

template <class Entry> int ReadTouchLog(TouchLogRecord<Entry> &log, Entry *out, int maximum, int peek)
{
    // At most the stored count is copied. An empty log, or a maximum of 0 or less, returns 0 and
    // writes nothing.
    const int n = maximum < log.count ? maximum : log.count;
    if (n <= 0) return 0;
    for (int i = 0; i < n; ++i) out[i] = log.entries[(log.start + i) % TOUCH_LOG_MAX];
    // With peek set the entries stay for the next read; otherwise they are consumed from the
    // oldest end.
    if (!peek) {
        log.start = (log.start + n) % TOUCH_LOG_MAX;
        log.count -= n;
    }
    return n;
}

template <class Entry> Entry ReadTouchLogOne(TouchLogRecord<Entry> &log, int peek)
{
    // The entry is zero-initialised, so an empty log yields an all-zero entry rather than stale
    // data.
    Entry entry = {};
    ReadTouchLog(log, &entry, 1, peek);
    return entry;
}

template <class Entry> int ClearTouchLog(TouchLogRecord<Entry> &log)
{
    log.count = 0;
    log.start = 0;
    return 0;
}

bool FrameHasId(const TOUCHINPUTDATA &frame, int32_t id)
{
    for (int i = 0; i < frame.pointCount; ++i)
        if (frame.points[i].id == id) return true;
    return false;
}

bool HasPrimaryTouch()
{
    // A primary touch counts only while the current frame has points and UpdateTouchInput has
    // chosen one. An empty frame resets primaryId to -1.
    return InputState.currentTouch.pointCount > 0 && InputState.primaryId >= 0;
}

} // namespace

// ---- Conversions ----------------------------------------------------------------------

int JoystickApiAxisToRange(uint32_t value, uint32_t deadZone)
{
    // The two ends and the centre value are exact, so full deflection and rest read as -1000, 0
    // and 1000 whatever the dead zone.
    if (value == 0) return -AXIS_FULL;
    if (value == 0x7FFF) return 0;
    if (value == 0xFFFF) return AXIS_FULL;
    // zone is half the 16.16 dead zone: the default 22937 gives 11468. edge, the live span on each
    // side, is then 32768 - 11468 = 21300.
    const uint32_t zone = (deadZone << 15) >> 16;
    const uint32_t edge = 0x8000 - zone;
    // Below the dead zone, 0x4000 (16384) gives -(21300 - 16384) * 1000 / 21300 = -230.
    if (value < edge) return -static_cast<int>((edge - value) * 1000 / edge);
    // Above it, the same span is measured from 0x8000 + zone: 0xC000 (49152) gives ((49152 -
    // 11468) * 1000 - 32768000) / 21300 = 230, mirroring the low side.
    if (value > zone + 0x8000) return static_cast<int>(((value - zone) * 1000 - 32768000) / edge);
    return 0;
}

int XInputStickToRange(int16_t value, uint32_t deadZone)
{
    if (value == -32768) return -AXIS_FULL;
    if (value == 32767) return AXIS_FULL;
    // With the default dead zone 22937, zone is (22937 * 32767) >> 16 = 11468, so a stick value of
    // 16384 becomes (16384 - 11468) * 1000 / 21299 = 230.
    const int zone = static_cast<int16_t>((deadZone * 32767) >> 16);
    if (value < -zone) return (value + zone) * 1000 / (32767 - zone);
    if (value > zone) return (value - zone) * 1000 / (32767 - zone);
    return 0;
}

int XInputTriggersToZ(uint8_t left, uint8_t right, uint32_t deadZone)
{
    // With the default dead zone the threshold is (22937 * 255) >> 16 = 89. A left trigger at 200
    // gives 111 * 1000 / 166 = 668 and a right one at 200 gives -668, so both pressed equally
    // cancel to 0.
    const int threshold = static_cast<int>((deadZone * 255) >> 16);
    int z = 0;
    if (left > threshold) z = (left - threshold) * 1000 / (255 - threshold);
    if (right > threshold) z += (threshold - right) * 1000 / (255 - threshold);
    return z;
}

uint32_t XInputDpadToHat(uint16_t buttons)
{
    // Conditions are tried in order, so up and down held together without left or right read as
    // up, and each diagonal is checked before the single directions that follow it.
    const bool up = buttons & 1, down = buttons & 2, left = buttons & 4, right = buttons & 8;
    if (up && !left && !right) return 0;
    if (up && right) return 4500;
    if (right && !up && !down) return 9000;
    if (down && right) return 13500;
    if (down && !left && !right) return 18000;
    if (down && left) return 22500;
    if (left && !up && !down) return 27000;
    if (up && left) return 31500;
    return HAT_CENTRED;
}

void XInputToJoypadState(uint16_t buttons, uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftX, int16_t leftY,
                         int16_t rightX, int16_t rightY, uint32_t deadZone, JOYPADSTATE *state,
                         XINPUTPADSTATE *xinput)
{
    // The XInput form keeps each of the 16 button bits as its own 0 or 1 entry, bit k at index k.
    for (int k = 0; k < 16; ++k) xinput->Buttons[k] = (buttons >> k) & 1;
    xinput->LeftTrigger = leftTrigger;
    xinput->RightTrigger = rightTrigger;
    xinput->ThumbLX = leftX;
    xinput->ThumbLY = leftY;
    xinput->ThumbRX = rightX;
    xinput->ThumbRY = rightY;

    // Y runs downward in the joypad form, upward on the controller.
    state->X = XInputStickToRange(leftX, deadZone);
    state->Y = -XInputStickToRange(leftY, deadZone);
    state->Rx = XInputStickToRange(rightX, deadZone);
    state->Ry = -XInputStickToRange(rightY, deadZone);
    state->Z = XInputTriggersToZ(leftTrigger, rightTrigger, deadZone);
    // A, B, X, Y, shoulders, Back, Start, thumbs.
    constexpr uint16_t BUTTON_MASKS[] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100,
                                         0x0200, 0x0020, 0x0010, 0x0040, 0x0080};
    // Only ten buttons are written, in the order of BUTTON_MASKS. Each held button is stored as
    // 0x80, the down bit that JoypadStateToInputBits tests.
    for (int k = 0; k < 10; ++k) state->Buttons[k] = (buttons & BUTTON_MASKS[k]) ? 0x80 : 0;
    state->POV[0] = XInputDpadToHat(buttons);
    // XInput has one d-pad, so the other hats are forced to centred and add no direction bits.
    state->POV[1] = state->POV[2] = state->POV[3] = HAT_CENTRED;
}

int HatToDirectionBits(uint32_t hat)
{
    // Only the eight exact hat angles add bits; centred and any in-between value add none.
    switch (hat) {
    case 0: return 8;
    case 4500: return 8 | 4;
    case 9000: return 4;
    case 13500: return 4 | 1;
    case 18000: return 1;
    case 22500: return 1 | 2;
    case 27000: return 2;
    case 31500: return 2 | 8;
    default: return 0;
    }
}

int JoypadStateToInputBits(const JOYPADSTATE &state)
{
    // Inside the dead zone the axes already read 0, so any value counts.
    int bits = 0;
    // Left is 2, right 4, up 8 and down 1, the same bits a hat sets, so stick and hat directions
    // merge into one set.
    if (state.X < 0) bits |= 2;
    if (state.X > 0) bits |= 4;
    if (state.Y < 0) bits |= 8;
    if (state.Y > 0) bits |= 1;
    bits |= HatToDirectionBits(state.POV[0]);
    // Button k becomes bit k + 4: button 0 is bit 4 and button 23 is bit 27.
    for (int k = 0; k < 24; ++k)
        if (state.Buttons[k] & 0x80) bits |= 1 << (k + 4);
    return bits;
}

int MappedKeyBits(const int32_t mapping[KEY_MAPPING_ROWS][KEY_MAPPING_KEYS], const uint8_t keyTable[256])
{
    int bits = 0;
    // Row r of the mapping sets bit r when any of its keys is down. The unsigned shift lets row 31
    // set the top bit.
    for (int row = 0; row < KEY_MAPPING_ROWS; ++row)
        for (int k = 0; k < KEY_MAPPING_KEYS; ++k) {
            const int code = mapping[row][k];
            if (code > 0 && code < 256 && (keyTable[code] & 0x80)) bits |= static_cast<int>(1u << row);
        }
    return bits;
}

// ---- Start and end ------------------------------------------------------------------------

int InitializeInput()
{
    // A second call does nothing and reports success.
    if (InputState.initialised) return 0;
    // The flag is set before the back end starts, so a query reached during start-up passes
    // InputPrologue instead of starting input again. It is cleared again if start-up fails.
    InputState.initialised = 1;
    if (StartupInputDevices() != 0) {
        InputState.initialised = 0;
        return -1;
    }
    // Hats start centred because 0 is the up angle and would read as up until the first poll.
    for (PADSTATE &pad : InputState.pads)
        for (uint32_t &hat : pad.state.POV) hat = HAT_CENTRED;
    return 0;
}

int TerminateInput()
{
    if (!InputState.initialised) return 0;
    // When the back end fails to shut down, input stays marked as started and -1 is returned.
    if (ShutdownInputDevices() != 0) return -1;
    InputState.initialised = 0;
    return 0;
}

// Called by the back end's start-up once per run of the program.
void WriteDefaultKeyMapping()
{
    InputSettingsRecord &s = InputState.settings;
    // The flag sits in the settings, which survive a restart of input, so the defaults never
    // overwrite a mapping the program has set.
    if (s.mappingDefaultsSet) return;
    s.mappingDefaultsSet = 1;
    for (const DefaultMappingRow &row : DEFAULT_MAPPING) {
        // Only the first two keys of each row are written; the third and fourth stay as they were.
        s.keyMapping[0][row.bit][0] = row.keys[0];
        s.keyMapping[0][row.bit][1] = row.keys[1];
    }
}

// ---- Keyboard -----------------------------------------------------------------------------

int RefreshKeyboardMouseGuarded(int pumpFirst)
{
    // A nested call returns 0 without refreshing, and the outer refresh's table is used instead.
    if (RefreshBusy) return 0;
    RefreshBusy = 1;
    const int result = RefreshKeyboardMouse(pumpFirst);
    RefreshBusy = 0;
    return result;
}

int IsKeyDown(int keyCode)
{
    int result;
    if (!InputPrologue(&result)) return result;
    // The key table is refreshed before every query, so the answer reflects the keyboard now, not
    // its state at the last pump.
    RefreshKeyboardMouseGuarded(1);
    return KeyDown(keyCode) ? 1 : 0;
}

int GetKeyStateAll(uint8_t keys[256])
{
    int result;
    if (!InputPrologue(&result)) return result;
    RefreshKeyboardMouseGuarded(1);
    // Each entry is written as 1 or 0, not as the raw table byte.
    for (int i = 0; i < 256; ++i) keys[i] = KeyDown(i) ? 1 : 0;
    return 0;
}

int CheckAnyInput(int flags)
{
    // Without a main window the check fails with -1 before input is started.
    if (WindowState.mainWindow == nullptr) return -1;
    int result;
    if (!InputPrologue(&result)) return result;
    // Flag 1 checks keys and returns the first code that is down. Flags 2 and 4 check pads and
    // mouse buttons, and each returns -1 when something is held.
    if (flags & 1) {
        RefreshKeyboardMouseGuarded(1);
        for (int code = 0; code < 256; ++code) {
            // These stay "down" while their mode is on.
            if (code == KEY_CAPS_LOCK || code == KEY_KANA || code == KEY_KANJI) continue;
            if (KeyDown(code)) return code;
        }
        // A pending system key flag reports as F10 even when no key in the table is down.
        if (InputState.sysKeyFlagA) return KEY_F10;
    }
    if (flags & 2) {
        for (int pad = 1; pad <= InputState.padCount; ++pad)
            if (GetJoypadInputBits(pad) != 0) return -1;
    }
    if (flags & 4) {
        int x = 0, y = 0;
        GetPointerPosition(&x, &y);
        int left = 0, top = 0, right = 0, bottom = 0;
        GetClientScreenRect(&left, &top, &right, &bottom);
        // Mouse buttons count only while the pointer lies within the client area's size and the
        // window is active.
        if (x >= 0 && y >= 0 && WindowState.active && x <= right - left && y <= bottom - top &&
            GetMouseButtons() != 0) {
            return -1;
        }
    }
    return 0;
}

// ---- Joypads ------------------------------------------------------------------------------

int GetJoypadCount()
{
    int result;
    if (!InputPrologue(&result)) return result;
    return InputState.padCount;
}

int GetJoypadInputBits(int pad)
{
    int result;
    if (!InputPrologue(&result)) return result;
    // Index -1 is pad 0, which names no pad. With the keyboard flag, pad 0 still reads the
    // keyboard through mapping 0.
    const int index = (pad & ~PAD_KEYBOARD_FLAG) - 1;
    const int count = InputState.padCount;
    const bool withKeyboard = (pad & PAD_KEYBOARD_FLAG) != 0;
    // Without the keyboard flag, a pad number out of range gives 0 when pads exist. When there are
    // no pads at all, the steps below simply skip polling.
    if ((index < -1 || index >= count) && count != 0 && !withKeyboard) return 0;
    int bits = 0;
    if (index != -1 && count != 0 && index >= 0 && index < count) {
        PollJoypad(index);
        bits = JoypadStateToInputBits(InputState.pads[index].state);
    }
    if (withKeyboard) {
        // Pad 0 and pad 1 both use mapping 0. For example, PAD_KEYBOARD_FLAG | 2 polls pad 2 and
        // adds the keys of mapping 1.
        const int mappingPad = index > 0 ? index : 0;
        // Pads beyond the mapping table have no keys.
        if (mappingPad < JOYPAD_MAX) {
            RefreshKeyboardMouseGuarded(1);
            bits |= MappedKeyBits(InputState.settings.keyMapping[mappingPad], InputState.keyTable);
        }
    }
    return bits;
}

int GetJoypadAnalogInput(int *x, int *y, int pad)
{
    if (x != nullptr) *x = 0;
    if (y != nullptr) *y = 0;
    int result;
    if (!InputPrologue(&result)) return result;
    const int index = (pad & ~PAD_KEYBOARD_FLAG) - 1;
    const int count = InputState.padCount;
    const bool withKeyboard = (pad & PAD_KEYBOARD_FLAG) != 0;
    if ((index < -1 || index >= count) && count != 0 && !withKeyboard) return 0;
    // Only pads that exist are polled, also when the keyboard is asked too.
    if (index >= 0 && index < count) {
        PollJoypad(index);
        if (x != nullptr) *x = InputState.pads[index].state.X;
        if (y != nullptr) *y = InputState.pads[index].state.Y;
    }
    if (withKeyboard) {
        RefreshKeyboardMouseGuarded(1);
        if (x != nullptr) {
            // Keys override the stick with full deflection. When opposite keys are both held, the
            // later test wins, so right beats left and up beats down.
            if (AnyKeyDown(KEY_LEFT)) *x = -AXIS_FULL;
            if (AnyKeyDown(KEY_RIGHT)) *x = AXIS_FULL;
        }
        if (y != nullptr) {
            if (AnyKeyDown(KEY_DOWN)) *y = AXIS_FULL;
            if (AnyKeyDown(KEY_UP)) *y = -AXIS_FULL;
        }
    }
    return 0;
}

int GetJoypadAnalogInputRight(int *x, int *y, int pad)
{
    if (x != nullptr) *x = 0;
    if (y != nullptr) *y = 0;
    int result;
    PADSTATE *p = ProloguedPad(pad, 0, &result);
    if (p == nullptr) return result;
    // The pad's index is its distance from the start of pads.
    PollJoypad(static_cast<int>(p - InputState.pads));
    const bool xinput = p->xinputUserIndex >= 0;
    // XInput pads keep the right stick in Rx and Ry; other pads are read from Z and Rz.
    if (x != nullptr) *x = xinput ? p->state.Rx : p->state.Z;
    if (y != nullptr) *y = xinput ? p->state.Ry : p->state.Rz;
    return 0;
}

int GetJoypadState(int pad, JOYPADSTATE *state)
{
    int result;
    if (!InputPrologue(&result)) return result;
    PADSTATE *p = ExistingPad(pad);
    if (p == nullptr) {
        if (state != nullptr) {
            *state = {};
            for (uint32_t &hat : state->POV) hat = HAT_CENTRED;
        }
        return -1;
    }
    PollJoypad(static_cast<int>(p - InputState.pads));
    if (state != nullptr) *state = p->state;
    return 0;
}

int GetJoypadPov(int pad, int hat)
{
    int result;
    if (!InputPrologue(&result)) return result;
    PADSTATE *p = ExistingPad(pad);
    if (p == nullptr || hat < 0 || hat >= 4) return -1;
    PollJoypad(static_cast<int>(p - InputState.pads));
    const uint32_t value = p->state.POV[hat];
    // A centred hat is HAT_CENTRED. Testing only the low 16 bits maps any such value to -1.
    return (value & 0xFFFF) == 0xFFFF ? -1 : static_cast<int>(value);
}

int GetJoypadXInputState(int pad, XINPUTPADSTATE *state)
{
    int result;
    if (!InputPrologue(&result)) return result;
    PADSTATE *p = ExistingPad(pad);
    // A pad that has no XInput user index has no XInput state and is refused like a missing pad.
    if (p == nullptr || p->xinputUserIndex < 0) {
        if (state != nullptr) *state = {};
        return -1;
    }
    PollJoypad(static_cast<int>(p - InputState.pads));
    if (state != nullptr) *state = p->xinputState;
    return 0;
}

int IsJoypadXInput(int pad)
{
    int result;
    const PADSTATE *p = ProloguedPad(pad, -1, &result);
    if (p == nullptr) return result;
    return p->xinputUserIndex >= 0 ? 1 : 0;
}

int GetJoypadNameW(int pad, wchar_t *instanceName, wchar_t *productName)
{
    int result;
    const PADSTATE *p = ProloguedPad(pad, -1, &result);
    if (p == nullptr) return result;
    // Pads of the system joystick API carry no names.
    if (p->device == nullptr && p->xinputUserIndex < 0) return -1;
    // Whole arrays are copied, so each caller buffer must hold JOYPAD_NAME_UNITS wide characters.
    if (instanceName != nullptr) std::memcpy(instanceName, p->instanceName, sizeof p->instanceName);
    if (productName != nullptr) std::memcpy(productName, p->productName, sizeof p->productName);
    return 0;
}

int GetJoypadName(int pad, char *instanceName, char *productName)
{
    wchar_t instance[JOYPAD_NAME_UNITS], product[JOYPAD_NAME_UNITS];
    const int result = GetJoypadNameW(pad, instance, product);
    if (result != 0) return result;
    // JOYPAD_NAME_UNITS is the size handed over for each caller buffer, so narrow buffers must be
    // at least that large.
    if (instanceName != nullptr) PathToNarrow(instance, instanceName, JOYPAD_NAME_UNITS);
    if (productName != nullptr) PathToNarrow(product, productName, JOYPAD_NAME_UNITS);
    return 0;
}

int SetJoypadKeyMapping(int pad, int bits, int key1, int key2, int key3, int key4)
{
    const int index = (pad & ~PAD_KEYBOARD_FLAG) - 1;
    // There is no prologue, so the mapping can be set before input starts. Pads out of range are
    // ignored and the call still returns 0.
    if (index < 0 || index >= JOYPAD_MAX) return 0;
    for (int row = 0; row < KEY_MAPPING_ROWS; ++row) {
        // bits picks the rows: 0x5 rewrites rows 0 and 2. All four keys of a chosen row are
        // replaced, so pass 0 for unused slots.
        if ((static_cast<unsigned>(bits) & (1u << row)) == 0) continue;
        int32_t *keys = InputState.settings.keyMapping[index][row];
        keys[0] = key1;
        keys[1] = key2;
        keys[2] = key3;
        keys[3] = key4;
    }
    return 0;
}

int SetJoypadDeadZone(int pad, double zone)
{
    int result;
    PADSTATE *p = ProloguedPad(pad, 0, &result);
    if (p == nullptr) return result;
    // Outside 0 .. 1 the 16.16 value would wrap.
    if (zone < 0.0) zone = 0.0;
    if (zone > 1.0) zone = 1.0;
    // Converted to 16.16: 0.35 gives 22937, the default, and 1.0 gives 65536.
    const uint32_t value = static_cast<uint32_t>(zone * 65536.0);
    // An unchanged value skips reapplying the dead zone to the device.
    if (value == p->deadZone) return 0;
    p->deadZone = value;
    ApplyJoypadDeadZone(p);
    return 0;
}

// A pad number that names no pad, or a motor other than -1, 0 and 1, is
// refused with -1 rather than reported as done.
int StartJoypadVibration(int pad, int power, int time, int motor)
{
    int result;
    PADSTATE *p = ProloguedPad(pad, -1, &result);
    if (p == nullptr) return result;
    if (motor < -1 || motor > 1) return -1;
    if (motor == -1) {
        // One power drives motor 0 over 0..500 and motor 1 over 500..1000.
        int power0 = -1, power1 = -1;   // negative: each motor keeps its power
        if (power >= 0) {
            // For example, power 300 gives motor 0 600 and motor 1 0, while power 750 gives motor
            // 0 1000 and motor 1 500.
            power0 = power * 2 < 1000 ? power * 2 : 1000;
            power1 = power * 2 - 1000;
            if (power1 < 0) power1 = 0;
            if (power1 > 1000) power1 = 1000;
        }
        // With a negative power, both motors keep their stored power but restart their timing.
        StartMotor(p, 0, power0, time);
        StartMotor(p, 1, power1, time);
    } else if (motor == 0 || motor == 1) {
        StartMotor(p, motor, power, time);
    }
    return 0;
}

int StopJoypadVibration(int pad, int motor)
{
    int result;
    PADSTATE *p = ProloguedPad(pad, -1, &result);
    if (p == nullptr) return result;
    if (motor < -1 || motor > 1) return -1;
    if (motor == -1 || motor == 0) StopMotor(p, 0);
    if (motor == -1 || motor == 1) StopMotor(p, 1);
    return 0;
}

int UpdateJoypadVibration()
{
    if (!InputState.initialised) return 0;
    const uint32_t now = static_cast<uint32_t>(GetMillisecondCount());
    for (int i = 0; i < InputState.padCount; ++i) {
        PADSTATE *pad = &InputState.pads[i];
        for (int motor = 0; motor < 2; ++motor) {
            PADMOTOR &m = pad->motors[motor];
            // Skipped here: motors with no time limit, idle or unusable ones, and ones already
            // accounted for at this millisecond.
            if (!IsMotorUsable(pad, motor) || !m.playing || m.playTime < 0 || m.lastTimeStamp == now) continue;
            // After the 32-bit clock wraps, the interval since the last stamp counts as zero
            // rather than as a huge unsigned difference.
            if (now < m.lastTimeStamp) m.lastTimeStamp = now;   // the clock wrapped
            m.elapsed += static_cast<int32_t>(now - m.lastTimeStamp);
            m.lastTimeStamp = now;
            // A motor stops once its played time reaches the request: a 500 ms request stops on
            // the first update at which elapsed reaches 500 or more.
            if (m.elapsed >= m.playTime) StopMotor(pad, motor);
        }
    }
    // The devices are updated on every call, not only when a motor stopped.
    return ApplyJoypadVibration();
}

int RefreshVibrationOutput()
{
    // Before input starts, nothing is sent to the devices.
    if (InputState.initialised) ApplyJoypadVibration();
    return 0;
}

int SetUseJoypadVibration(int flag)
{
    // The flag is stored inverted, so a nonzero flag enables vibration.
    InputState.settings.vibrationOff = !flag;
    return 0;
}

int ResetupJoypads()
{
    // The call fails when input has not started, without starting it. The log line is written only
    // on success.
    if (!InputState.initialised || SetupJoypads() != 0) return -1;
    WriteLogTextUtf16(L"ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

int ReleaseAllJoypads()
{
    if (!InputState.initialised) return -1;
    // Any nonzero back-end result becomes -1.
    return ReleaseJoypads() != 0 ? -1 : 0;
}

// ---- Mouse and touch ------------------------------------------------------------------------

int GetMouseButtons()
{
    int buttons = GetMouseButtonsRaw();
    // A primary touch adds button bit 1 to the buttons the back end reports.
    if (HasPrimaryTouch()) buttons |= 1;
    return buttons;
}

int GetPointerPosition(int *x, int *y)
{
    // A primary touch replaces the mouse position. Unlike the pad queries, this query never runs
    // the prologue.
    if (HasPrimaryTouch() && InputState.primaryIndex >= 0) {
        const TOUCHINPUTPOINT &p = InputState.currentTouch.points[InputState.primaryIndex];
        if (x != nullptr) *x = p.x;
        if (y != nullptr) *y = p.y;
        return 0;
    }
    int px = 0, py = 0;
    GetMousePoint(&px, &py);
    if (x != nullptr) *x = px;
    if (y != nullptr) *y = py;
    return 0;
}

int SetMousePosition(int x, int y) { return SetMousePoint(x, y); }

int UpdateTouchInput(const TOUCHINPUTDATA *frame)
{
    InputStateRecord &s = InputState;
    const TOUCHINPUTDATA &current = s.currentTouch;
    // Points that appeared or went away, matched by id alone.
    if (s.touchSnapshots.count == 0) {
        for (int i = 0; i < frame->pointCount; ++i) AppendTouch(s.touchChanges, frame->points[i]);
    } else {
        // New ids are logged first, then the ids that have vanished from the current frame.
        for (int i = 0; i < frame->pointCount; ++i)
            if (!FrameHasId(current, frame->points[i].id)) AppendTouch(s.touchChanges, frame->points[i]);
        for (int i = 0; i < current.pointCount; ++i)
            if (!FrameHasId(*frame, current.points[i].id)) AppendTouch(s.touchChanges, current.points[i]);
    }
    AppendTouch(s.touchSnapshots, *frame);
    s.currentTouch = *frame;

    // An empty frame drops the primary touch.
    if (frame->pointCount <= 0) {
        s.primaryDevice = s.primaryId = s.primaryIndex = -1;
        return 0;
    }
    for (int i = 0; i < frame->pointCount; ++i) {
        // The primary keeps its identity across frames by device and id; only its index is
        // refreshed as the points reorder.
        if (frame->points[i].device == s.primaryDevice && frame->points[i].id == s.primaryId) {
            s.primaryIndex = i;
            return 0;
        }
    }
    // When the primary has gone, the frame's first point becomes the new primary.
    s.primaryDevice = frame->points[0].device;
    s.primaryId = frame->points[0].id;
    s.primaryIndex = 0;
    return 0;
}

int GetTouchPointCount() { return InputState.currentTouch.pointCount; }

int GetTouchPoint(int index, int *x, int *y, int *id, int *device)
{
    // Indices refer to the current frame only.
    if (index < 0 || index >= InputState.currentTouch.pointCount) return -1;
    const TOUCHINPUTPOINT &p = InputState.currentTouch.points[index];
    if (x != nullptr) *x = p.x;
    if (y != nullptr) *y = p.y;
    if (id != nullptr) *id = p.id;
    if (device != nullptr) *device = p.device;
    return 0;
}

int ReadTouchSnapshots(TOUCHINPUTDATA *out, int maximum, int peek)
{
    return ReadTouchLog(InputState.touchSnapshots, out, maximum, peek);
}
int ReadTouchChangeLog(TOUCHINPUTPOINT *out, int maximum, int peek)
{
    return ReadTouchLog(InputState.touchChanges, out, maximum, peek);
}
int ReadTouchAuxLog(TOUCHINPUTPOINT *out, int maximum, int peek)
{
    return ReadTouchLog(InputState.touchAux, out, maximum, peek);
}
TOUCHINPUTDATA ReadTouchSnapshotOne(int peek) { return ReadTouchLogOne(InputState.touchSnapshots, peek); }
TOUCHINPUTPOINT ReadTouchChangeLogOne(int peek) { return ReadTouchLogOne(InputState.touchChanges, peek); }
TOUCHINPUTPOINT ReadTouchAuxLogOne(int peek) { return ReadTouchLogOne(InputState.touchAux, peek); }
int GetTouchSnapshotCount() { return InputState.touchSnapshots.count; }
int GetTouchChangeLogCount() { return InputState.touchChanges.count; }
int GetTouchAuxLogCount() { return InputState.touchAux.count; }
int ClearTouchSnapshotLog() { return ClearTouchLog(InputState.touchSnapshots); }
int ClearTouchChangeLog() { return ClearTouchLog(InputState.touchChanges); }
int ClearTouchAuxLog() { return ClearTouchLog(InputState.touchAux); }

// ---- System keys ----------------------------------------------------------------------------

int SetSysKeyFlagA()
{
    // CheckAnyInput reports this flag as F10 until it is cleared.
    InputState.sysKeyFlagA = 1;
    return 0;
}
int ClearSysKeyFlagA()
{
    InputState.sysKeyFlagA = 0;
    return 0;
}
int SetSysKeyFlagB()
{
    InputState.sysKeyFlagB = 1;
    return 0;
}
int ClearSysKeyFlagB()
{
    InputState.sysKeyFlagB = 0;
    return 0;
}

} // namespace Quarn
