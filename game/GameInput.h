// Input counters and logical buttons: once per frame the keyboard and the
// first joypad become held-frame counters (1 = went down this frame), merged
// into nine logical buttons through one key code and one pad bit per button.
// Every scene, the player and the menus read the counters here; the settings
// file and the key configuration fill and read the assignment.
#pragma once

#include <cstdint>

// Button numbers 1-9; the assignment arrays are indexed by them.
enum GameButtonId : int32_t {
    BUTTON_LEFT = 1,
    BUTTON_UP = 2,
    BUTTON_RIGHT = 3,
    BUTTON_DOWN = 4,
    BUTTON_ATTACK = 5,
    BUTTON_JUMP = 6,
    BUTTON_DASH = 7,
    BUTTON_PAUSE = 8,
    BUTTON_ITEM = 9,
};

constexpr int KEY_COUNTER_COUNT = 256;
constexpr int PAD_COUNTER_COUNT = 32;
constexpr int ASSIGNMENT_SIZE = 16;        // entries 1-9 used
constexpr int ATTACK_HISTORY_SIZE = 6;
constexpr int KEY_CODE_TABLE_SIZE = 256;   // entries 0-99 used, the rest 0
constexpr int KEY_CODE_ESCAPE = 0x01;

struct GameButtons {
    int32_t left{}, up{}, right{}, down{}, attack{}, jump{}, dash{}, pause{}, item{};
    // attack counter of this frame (entry 0) and the five frames before
    int32_t attackHistory[ATTACK_HISTORY_SIZE]{};
};

struct ButtonAssignment {
    int32_t keyCodes[ASSIGNMENT_SIZE]{};
    int32_t padBits[ASSIGNMENT_SIZE]{};
};

struct GameInputRecord {
    int32_t keyCounters[KEY_COUNTER_COUNT]{};   // by key code (DirectInput scan code)
    int32_t padCounters[PAD_COUNTER_COUNT]{};   // by bit of the first joypad
    GameButtons buttons{};
    ButtonAssignment assignment{};              // filled by LoadOptions
};

extern GameInputRecord GameInput;

// The main loop's per-frame order: keys, pads, then the merge.
int UpdateKeyCounters(int32_t keyCounters[KEY_COUNTER_COUNT]);   // always 0
void UpdatePadCounters(int32_t padCounters[PAD_COUNTER_COUNT]);
void UpdateButtons(const int32_t padCounters[PAD_COUNTER_COUNT], const int32_t keyCounters[KEY_COUNTER_COUNT]);

// The counter of button 1-9 (left .. item); any other number reads 0.
int32_t ButtonCounter(int button);

// Copies of the 16-entry assignment arrays, and the key configuration's way
// back: entries 1-9 of both arrays, the pad bits first.
struct AssignmentArray {
    int32_t entries[ASSIGNMENT_SIZE]{};
};
AssignmentArray GetKeyAssignment();
AssignmentArray GetPadAssignment();
void SetButtonAssignment(const int32_t padBits[ASSIGNMENT_SIZE], const int32_t keyCodes[ASSIGNMENT_SIZE]);

// The key configuration's table of showable keys.
int32_t KeyCodeAt(int index);        // 0 outside 0-255
int KeyTableIndexOf(int32_t code);   // first index 0-255 holding the code, or -1

// Menu repeat on the direction buttons: the first held frame, frame 31, then
// from frame 61 every sixth frame.
bool RepeatUp();
bool RepeatDown();
bool RepeatLeft();
bool RepeatRight();
bool RepeatCounter(int32_t counter);
