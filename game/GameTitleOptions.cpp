// The title's option screen, mode 2: the option menu (key configuration,
// window magnification, back to the title menu) and the key configuration,
// which captures button by button the joypad bit or the key that is to
// drive each of the nine buttons and makes the result the current
// assignment. The magnification is written to the settings file when the
// program ends. TitleScene::Update runs it; the help bar and the fades stay
// there.

#include "GameTitle.h"

#include "GameOptions.h"
#include "GameScreen.h"

namespace {

constexpr int OptionItemCount = 3;
constexpr int OptionKeyConfig = 0;
constexpr int OptionMagnification = 1;
constexpr int MagnificationMax = 3;
constexpr int BackPicture = 3;
constexpr int OptionPictureFirst = 12;
constexpr int OptionPictureLast = 15;
constexpr int ArrowsPicture = 15;
constexpr int KeyConfigPictureFirst = 16;

// subState of the option screen.
enum OptionState : int32_t {
    OPTION_MENU = 0,
    OPTION_TO_KEY_CONFIG = 1,   // the key configuration was chosen; fading out
    OPTION_KEY_CONFIG = 2,
    OPTION_FROM_KEY_CONFIG = 3,   // confirmed or cancelled; fading out
};

constexpr int32_t StepButtons[KEY_CONFIG_CONFIRM_STEP] = {BUTTON_LEFT,   BUTTON_UP,   BUTTON_DOWN,
                                                          BUTTON_RIGHT,  BUTTON_ATTACK, BUTTON_JUMP,
                                                          BUTTON_DASH,   BUTTON_PAUSE,  BUTTON_ITEM};

bool WentDown(int32_t counter) { return counter == 1; }

// The counter behind an assignment entry; the settings file may hold
// anything, and what lies outside the table never goes down.
int32_t CounterOf(const int32_t *counters, int count, int32_t index)
{
    return index >= 0 && index < count ? counters[index] : 0;
}

} // namespace

int32_t KeyConfigStepButton(int32_t step)
{
    return step >= 0 && step < KEY_CONFIG_CONFIRM_STEP ? StepButtons[step] : 0;
}

bool TitleScene::UpdateOptions()
{
    pictures[BackPicture]->SetVisible(true);
    const int first = subState > OPTION_TO_KEY_CONFIG ? KeyConfigPictureFirst : OptionPictureFirst;
    const int last = subState > OPTION_TO_KEY_CONFIG ? TITLE_PICTURE_COUNT - 1 : OptionPictureLast;
    for (int kind = first; kind <= last; ++kind) pictures[kind]->SetVisible(true);
    if (!MusicSlotPlaying(TITLE_OPTION_MUSIC_SLOT)) PlayMusicLoop(TITLE_OPTION_MUSIC_SLOT);
    if (fadeIn == 0 && fadeOut == 0) {
        if (subState == OPTION_MENU) UpdateOptionMenu();
        else if (subState == OPTION_KEY_CONFIG) UpdateKeyConfig();
    }
    if (fadeOut > TITLE_MODE_SWITCH_AFTER) {
        if (subState == OPTION_MENU) {
            SetTitleMode(TITLE_MODE_MENU);
        } else if (subState == OPTION_TO_KEY_CONFIG) {
            subState = OPTION_KEY_CONFIG;
            BeginKeyConfig();
            fadeIn = TITLE_FADE_STEPS;
            fadeOut = 0;
        } else if (subState == OPTION_FROM_KEY_CONFIG) {
            // Back on the option menu, on the same item.
            subState = OPTION_MENU;
            fadeIn = TITLE_FADE_STEPS;
            fadeOut = 0;
        }
    }
    return false;
}

void TitleScene::UpdateOptionMenu()
{
    MoveMenuCursor(OptionItemCount);
    if (cursor == OptionMagnification) {
        // Takes effect at the next start, when the settings file is read.
        int32_t &magnification = GameOptions.magnification;
        if (RepeatRight()) {
            magnification += 1;
            pictures[ArrowsPicture]->RestartAnimation();
            PlayTitleSound(TITLE_SOUND_MOVE);
        }
        if (RepeatLeft()) {
            magnification -= 1;
            pictures[ArrowsPicture]->RestartAnimation();
            PlayTitleSound(TITLE_SOUND_MOVE);
        }
        magnification = WrapIntoRange(magnification, 1, MagnificationMax);
    }
    const GameButtons &buttons = GameInput.buttons;
    if ((WentDown(buttons.attack) || WentDown(buttons.pause)) && cursor != OptionMagnification) {
        PlayTitleSound(TITLE_SOUND_DECIDE);
        fadeOut = 1;
        if (cursor == OptionKeyConfig) subState = OPTION_TO_KEY_CONFIG;
    }
    if (WentDown(buttons.jump)) {
        fadeOut = 1;
        PlayTitleSound(TITLE_SOUND_CANCEL);
    }
}

void TitleScene::BeginKeyConfig()
{
    configDevice = KEY_CONFIG_UNDECIDED;
    configStep = 0;
    for (int i = 0; i < TITLE_USED_COUNT; ++i) {
        usedPadBits[i] = -1;
        usedKeyCodes[i] = -1;
    }
    const AssignmentArray pads = GetPadAssignment();
    const AssignmentArray keys = GetKeyAssignment();
    for (int button = BUTTON_LEFT; button <= BUTTON_ITEM; ++button) {
        editPadBits[button] = pads.entries[button];
        editKeyCodes[button] = keys.entries[button];
    }
}

void TitleScene::UpdateKeyConfig()
{
    if (configStep == KEY_CONFIG_CONFIRM_STEP) {
        // The edited assignment is what the player just chose, so its
        // buttons answer here, on either device.
        auto pressed = [this](int button) {
            return WentDown(CounterOf(GameInput.padCounters, PAD_COUNTER_COUNT, editPadBits[button])) ||
                   WentDown(CounterOf(GameInput.keyCounters, KEY_COUNTER_COUNT, editKeyCodes[button]));
        };
        if (pressed(BUTTON_PAUSE)) {
            PlayTitleSound(TITLE_SOUND_DECIDE);
            fadeOut = 1;
            subState = OPTION_FROM_KEY_CONFIG;
            SetButtonAssignment(editPadBits, editKeyCodes);
        } else if (pressed(BUTTON_ATTACK)) {
            PlayTitleSound(TITLE_SOUND_MOVE);
            configDevice = KEY_CONFIG_UNDECIDED;
            configStep = 0;
        } else if (pressed(BUTTON_JUMP)) {
            PlayTitleSound(TITLE_SOUND_CANCEL);
            fadeOut = 1;
            subState = OPTION_FROM_KEY_CONFIG;
        }
        return;
    }
    if (configDevice == KEY_CONFIG_UNDECIDED) {
        if (!CapturePadButton()) CaptureKey();
    } else if (configDevice == KEY_CONFIG_JOYPAD) {
        CapturePadButton();
    } else if (configDevice == KEY_CONFIG_KEYBOARD) {
        CaptureKey();
    }
}

bool TitleScene::CapturePadButton()
{
    return CaptureInput(GameInput.padCounters, PAD_COUNTER_COUNT, usedPadBits, editPadBits, KEY_CONFIG_JOYPAD);
}

// Escape is kept out of the copy: it always leads back to the title.
bool TitleScene::CaptureKey()
{
    int32_t counters[KEY_COUNTER_COUNT];
    for (int code = 0; code < KEY_COUNTER_COUNT; ++code) counters[code] = GameInput.keyCounters[code];
    counters[KEY_CODE_ESCAPE] = 0;
    return CaptureInput(counters, KEY_COUNTER_COUNT, usedKeyCodes, editKeyCodes, KEY_CONFIG_KEYBOARD);
}

// The lowest input that went down this frame goes to the step's button,
// unless this pass already gave it to an earlier one.
bool TitleScene::CaptureInput(const int32_t *counters, int count, int32_t *used, int32_t *edited, int32_t device)
{
    int32_t q = -1;
    for (int i = 0; i < count && q < 0; ++i)
        if (WentDown(counters[i])) q = i;
    if (q < 0) return false;
    for (int step = 0; step < configStep; ++step) {
        if (used[step] == q) {
            PlayTitleSound(TITLE_SOUND_REFUSED);
            return true;
        }
    }
    edited[StepButtons[configStep]] = q;
    if (configStep == 0) configDevice = device;
    used[configStep] = q;
    configStep += 1;
    PlayTitleSound(TITLE_SOUND_MOVE);
    return true;
}
