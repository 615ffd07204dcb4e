// The title's password entry, mode 1: four digits chosen with the direction
// buttons and looked up in the stage password table on decide. An accepted
// password sets the stage (and nine lives), fades the music out and then the
// screen, and starts the game; a wrong one returns to the entry with the
// digits kept. Entered through SetTitleMode (1); TitleScene::Update runs it.

#include "GamePassword.h"
#include "GameRunState.h"
#include "GameScreen.h"
#include "GameTitle.h"

namespace {

constexpr int FirstPicture = 3;
constexpr int LastPicture = 11;
constexpr int CursorPicture = 11;
constexpr int MusicFadeFrames = 60;   // the accepted code's music fades over these
constexpr int FadeOutFrom = 90;       // the accepted code's screen fade starts after this
constexpr int WrongFrames = 60;       // the wrong code's state lasts past this
constexpr int NineLives = 9;

// subState of the password entry.
enum PasswordState : int32_t {
    PASSWORD_ENTRY = 0,
    PASSWORD_ACCEPTED = 1,
    PASSWORD_WRONG = 2,
};

} // namespace

bool TitleScene::UpdatePassword()
{
    for (int kind = FirstPicture; kind <= LastPicture; ++kind) pictures[kind]->SetVisible(true);
    if (fadeIn == TITLE_FADE_STEPS - 1 && !MusicSlotPlaying(TITLE_OPTION_MUSIC_SLOT))
        PlayMusicLoop(TITLE_OPTION_MUSIC_SLOT);
    if (fadeIn == 0 && fadeOut == 0) {
        if (subState == PASSWORD_ACCEPTED) {
            if (modeTimer < MusicFadeFrames) SetMusicVolume((MusicFadeFrames - modeTimer) * 255 / MusicFadeFrames);
            if (modeTimer == MusicFadeFrames) StopAllMusic();
            if (modeTimer > FadeOutFrom) fadeOut = 1;
        } else if (subState == PASSWORD_WRONG) {
            if (modeTimer > WrongFrames) subState = PASSWORD_ENTRY;
        } else if (subState == PASSWORD_ENTRY) {
            // Each move restarts the cursor's blink with the move sound.
            auto moved = [this] {
                pictures[CursorPicture]->RestartAnimation();
                PlayTitleSound(TITLE_SOUND_MOVE);
            };
            if (RepeatRight()) {
                cursor = WrapIntoRange(cursor + 1, 0, TITLE_DIGIT_COUNT - 1);
                moved();
            }
            if (RepeatLeft()) {
                cursor = WrapIntoRange(cursor - 1, 0, TITLE_DIGIT_COUNT - 1);
                moved();
            }
            if (RepeatUp()) {
                digits[cursor] = WrapIntoRange(digits[cursor] + 1, 0, 9);
                moved();
            }
            if (RepeatDown()) {
                digits[cursor] = WrapIntoRange(digits[cursor] - 1, 0, 9);
                moved();
            }
            const GameButtons &buttons = GameInput.buttons;
            const bool decided = buttons.attack == 1 || buttons.pause == 1;
            if (decided) {
                const PasswordRow *row = FindPassword(PasswordNumber(digits));
                if (row != nullptr) {
                    RunState.stage = row->stage;
                    if (row->nineLives) {
                        RunState.nineLives = true;
                        RunState.lives = NineLives;
                    }
                    subState = PASSWORD_ACCEPTED;
                    PlayTitleSound(TITLE_SOUND_ACCEPTED);
                } else {
                    subState = PASSWORD_WRONG;
                    PlayTitleSound(TITLE_SOUND_REFUSED);
                }
                modeTimer = 0;
            }
            // A jump with a decide is ignored: after a wrong code the fade
            // would end on a state with no way on.
            if (buttons.jump == 1 && !decided) {
                fadeOut = 1;
                PlayTitleSound(TITLE_SOUND_CANCEL);
            }
        }
    }
    if (fadeOut > TITLE_MODE_SWITCH_AFTER) {
        if (subState == PASSWORD_ACCEPTED) return true;
        if (subState == PASSWORD_ENTRY) SetTitleMode(TITLE_MODE_MENU);
    }
    return false;
}
