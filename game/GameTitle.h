// The title, scene 1: the title picture with its three-item menu (start,
// password, options), and the option screen and password entry it switches
// to as modes. It owns 47 pictures whose kind decides what each shows; every
// frame it hides them all, lets the current mode show the ones it needs and
// draws those in kind order. The scene table creates it after the opening,
// after game over or the ending, and on Esc from a later scene; Update
// reports when the game is to start.
//
// With 47 pictures of half a megabyte each the scene is large: it lives on
// the heap.
#pragma once

#include "GameAnimation.h"
#include "GameInput.h"
#include "GameTitlePicture.h"

#include <cstdint>

constexpr int TITLE_PICTURE_COUNT = 47;
constexpr int TITLE_SOUND_COUNT = 30;   // 0-4 used
constexpr int TITLE_USED_COUNT = 10;
constexpr int TITLE_DIGIT_COUNT = 4;
constexpr int TITLE_FADE_STEPS = 10;          // fade-in frames after every mode switch
constexpr int TITLE_MODE_SWITCH_AFTER = 10;   // fade-out frames before a mode switch
constexpr int TITLE_MUSIC_SLOT = 0;
constexpr int TITLE_OPTION_MUSIC_SLOT = 1;

enum TitleMode : int32_t {
    TITLE_MODE_MENU = 0,
    TITLE_MODE_PASSWORD = 1,
    TITLE_MODE_OPTIONS = 2,
};

// The menu's items, and the password digit or option item in other modes.
enum TitleMenuItem : int32_t {
    TITLE_ITEM_START = 0,
    TITLE_ITEM_PASSWORD = 1,
    TITLE_ITEM_OPTIONS = 2,
};

enum TitleSound : int {
    TITLE_SOUND_MOVE = 0,
    TITLE_SOUND_DECIDE = 1,
    TITLE_SOUND_ACCEPTED = 2,
    TITLE_SOUND_REFUSED = 3,
    TITLE_SOUND_CANCEL = 4,
};

// A sheet with its own animation table, shared by several pictures.
struct TitleSheet {
    int32_t graph{};
    Animation animations[ANIMATION_SLOT_COUNT]{};
};

// Queues the title's sounds, music and sheets while the scene before it
// closes (see GamePreload.h).
void PreloadTitleScene();

class TitleScene {
public:
    TitleScene();
    ~TitleScene();
    TitleScene(const TitleScene &) = delete;
    TitleScene &operator=(const TitleScene &) = delete;

    // One frame; true when the game is to start.
    bool Update();
    // Switches modes with a fresh fade-in; back on the menu the cursor rests
    // on the item of the mode that was left.
    void SetTitleMode(int32_t newMode);
    void ResetTitleInputs();

    TitlePicture *pictures[TITLE_PICTURE_COUNT]{};   // index = kind
    int32_t mode{};          // a TitleMode
    int32_t modeTimer{};     // frames in the current mode
    int32_t fadeIn{};        // 10 after construction and every mode switch, counts down
    int32_t fadeOut{};       // 0 none; 1 starts a fade-out, then counts up
    int32_t cursor{};        // menu item, password digit or option item
    int32_t subState{};      // per mode
    int32_t digits[TITLE_DIGIT_COUNT]{};   // password, thousands first
    int32_t configDevice{};  // key configuration: 0 none yet, 1 joypad, 2 keyboard
    int32_t configStep{};    // key configuration: 0-8 capturing, 9 confirm
    int32_t editPadBits[ASSIGNMENT_SIZE]{};    // working copy of the assignment, entries 1-9
    int32_t editKeyCodes[ASSIGNMENT_SIZE]{};
    int32_t usedPadBits[TITLE_USED_COUNT]{};   // captured in the current pass, -1 free
    int32_t usedKeyCodes[TITLE_USED_COUNT]{};
    int32_t titleSounds[TITLE_SOUND_COUNT]{};
    TitleSheet padNameSheet{};
    int32_t keyNameSheet{};
    int32_t keyNameHighlightSheet{};
    Animation keyNameAnimations[ANIMATION_SLOT_COUNT]{};
    bool modeChanged{};      // the mode was switched during this frame

private:
    bool UpdateMenu();
    bool UpdatePassword();
    bool UpdateOptions();
    void UpdateOptionMenu();
    // The key configuration: a fresh pass over the current assignment, one
    // frame of it, and the two capture steps (true when they handled a
    // button that went down this frame).
    void BeginKeyConfig();
    void UpdateKeyConfig();
    bool CapturePadButton();
    bool CaptureKey();
    bool CaptureInput(const int32_t *counters, int count, int32_t *used, int32_t *edited, int32_t device);
    void DrawHelpBar();
    void PlayTitleSound(int sound);
    void MoveMenuCursor(int32_t itemCount);
    static bool MusicSlotPlaying(int slot);
    TitlePictureFields PictureFields() const;
};

// The key configuration's device once its first capture decided it.
enum KeyConfigDevice : int32_t {
    KEY_CONFIG_UNDECIDED = 0,
    KEY_CONFIG_JOYPAD = 1,
    KEY_CONFIG_KEYBOARD = 2,
};
constexpr int KEY_CONFIG_CONFIRM_STEP = 9;
// The button each capture step assigns (left, up, down, right, attack,
// jump, dash, pause, item).
int32_t KeyConfigStepButton(int32_t step);

// A menu value one step past either end comes round to the other end.
inline int32_t WrapIntoRange(int32_t value, int32_t low, int32_t high)
{
    return value > high ? low : value < low ? high : value;
}

// The help bar's texts of the option screen: by option item, and by capture
// step of the key configuration (9 = the confirm screen). Null outside.
const char *OptionItemHelpText(int32_t item);
const char *KeyConfigStepHelpText(int32_t step);
