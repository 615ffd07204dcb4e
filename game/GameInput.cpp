// Input counters and logical buttons, updated once per frame by the main
// loop before any scene runs, so that every reader in a frame sees the same
// values. Key and pad states come through the game's input seams (the engine
// in the shipped game).

#include "GameInput.h"

#include "GameSeams.h"

GameInputRecord GameInput;

namespace {

// The keys the key configuration can show, in its order; the rest are 0.
constexpr int32_t KeyCodeTableEntries[] = {
    0x0E, 0x0F, 0x1C, 0x2A, 0x36, 0x1D, 0x9D, 0x01, 0x39, 0xC9,   // 0-9
    0xD1, 0xCF, 0xC7, 0xCB, 0xC8, 0xCD, 0xD0, 0xD2, 0xD3, 0x0C,   // 10-19
    0x7D, 0x90, 0x34, 0x35, 0x38, 0xB8, 0x46, 0x27, 0x92, 0x1A,   // 20-29
    0x1B, 0x91, 0x2B, 0x33, 0x3A, 0xC5,                           // 30-35
    0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49,   // 36-45 numeric pad 0-9
    0x37, 0x4E, 0x4A, 0x53, 0xB5, 0x9C,                           // 46-51 numeric pad * + - . / Enter
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,   // 52-61 F1-F10
    0x57, 0x58,                                                   // 62-63 F11, F12
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24,   // 64-73 A-J
    0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14,   // 74-83 K-T
    0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,                           // 84-89 U-Z
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,   // 90-99 digits 0-9
};
static_assert(sizeof(KeyCodeTableEntries) / sizeof(KeyCodeTableEntries[0]) == 100);

// The merge order of the buttons; it is also the order of the settings file.
constexpr int MergeOrder[] = {BUTTON_DOWN, BUTTON_LEFT,   BUTTON_RIGHT, BUTTON_UP,  BUTTON_JUMP,
                              BUTTON_ATTACK, BUTTON_DASH, BUTTON_PAUSE, BUTTON_ITEM};

int32_t *ButtonSlot(int button)
{
    GameButtons &b = GameInput.buttons;
    switch (button) {
    case BUTTON_LEFT: return &b.left;
    case BUTTON_UP: return &b.up;
    case BUTTON_RIGHT: return &b.right;
    case BUTTON_DOWN: return &b.down;
    case BUTTON_ATTACK: return &b.attack;
    case BUTTON_JUMP: return &b.jump;
    case BUTTON_DASH: return &b.dash;
    case BUTTON_PAUSE: return &b.pause;
    case BUTTON_ITEM: return &b.item;
    default: return nullptr;
    }
}

// A key code or pad bit outside its table never counts as pressed (the
// settings file may hold anything).
int32_t CounterAt(const int32_t *counters, int count, int32_t index)
{
    return index >= 0 && index < count ? counters[index] : 0;
}

} // namespace

int UpdateKeyCounters(int32_t keyCounters[KEY_COUNTER_COUNT])
{
    uint8_t keys[KEY_COUNTER_COUNT] = {};
    GameSeams.readKeyState(keys);
    for (int code = 0; code < KEY_COUNTER_COUNT; ++code) keyCounters[code] = keys[code] == 1 ? keyCounters[code] + 1 : 0;
    return 0;
}

void UpdatePadCounters(int32_t padCounters[PAD_COUNTER_COUNT])
{
    // The pad is read once per bit, as the counters always were.
    for (int bit = 0; bit < PAD_COUNTER_COUNT; ++bit) {
        const uint32_t bits = static_cast<uint32_t>(GameSeams.readPadBits(1));
        padCounters[bit] = (bits & (1u << bit)) != 0 ? padCounters[bit] + 1 : 0;
    }
}

void UpdateButtons(const int32_t padCounters[PAD_COUNTER_COUNT], const int32_t keyCounters[KEY_COUNTER_COUNT])
{
    const ButtonAssignment &a = GameInput.assignment;
    for (int button : MergeOrder) {
        const int32_t p = CounterAt(padCounters, PAD_COUNTER_COUNT, a.padBits[button]);
        const int32_t k = CounterAt(keyCounters, KEY_COUNTER_COUNT, a.keyCodes[button]);
        *ButtonSlot(button) = p > k ? p : k;
    }
    int32_t *history = GameInput.buttons.attackHistory;
    for (int i = ATTACK_HISTORY_SIZE - 1; i > 0; --i) history[i] = history[i - 1];
    history[0] = GameInput.buttons.attack;
}

int32_t ButtonCounter(int button)
{
    const int32_t *slot = ButtonSlot(button);
    return slot != nullptr ? *slot : 0;
}

AssignmentArray GetKeyAssignment()
{
    AssignmentArray copy;
    for (int i = 0; i < ASSIGNMENT_SIZE; ++i) copy.entries[i] = GameInput.assignment.keyCodes[i];
    return copy;
}

AssignmentArray GetPadAssignment()
{
    AssignmentArray copy;
    for (int i = 0; i < ASSIGNMENT_SIZE; ++i) copy.entries[i] = GameInput.assignment.padBits[i];
    return copy;
}

void SetButtonAssignment(const int32_t padBits[ASSIGNMENT_SIZE], const int32_t keyCodes[ASSIGNMENT_SIZE])
{
    for (int button = BUTTON_LEFT; button <= BUTTON_ITEM; ++button) GameInput.assignment.padBits[button] = padBits[button];
    for (int button = BUTTON_LEFT; button <= BUTTON_ITEM; ++button)
        GameInput.assignment.keyCodes[button] = keyCodes[button];
}

int32_t KeyCodeAt(int index)
{
    constexpr int used = static_cast<int>(sizeof(KeyCodeTableEntries) / sizeof(KeyCodeTableEntries[0]));
    return index >= 0 && index < used ? KeyCodeTableEntries[index] : 0;
}

int KeyTableIndexOf(int32_t code)
{
    for (int index = 0; index < KEY_CODE_TABLE_SIZE; ++index)
        if (KeyCodeAt(index) == code) return index;
    return -1;
}

bool RepeatCounter(int32_t counter)
{
    return counter % 30 == 1 || (counter >= 60 && counter % 6 == 1);
}

bool RepeatUp() { return RepeatCounter(GameInput.buttons.up); }
bool RepeatDown() { return RepeatCounter(GameInput.buttons.down); }
bool RepeatLeft() { return RepeatCounter(GameInput.buttons.left); }
bool RepeatRight() { return RepeatCounter(GameInput.buttons.right); }
