// The title's option screen (with the key configuration) and its password
// entry against the recording engine: scripted button, pad and key
// counters per frame, the sounds and volumes each frame asks for, the
// scene's fields and the pictures' rules read back from the pictures.

#include "GameInput.h"
#include "GameOptions.h"
#include "GameRunState.h"
#include "GameTitle.h"
#include "QnGameTitleCallsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture for the option, key-configuration and password modes, on top of TitleCalls; each test
// starts from magnification 2 and the same ten pad bits and key codes, so the expected values
// below can be written as constants.
class TitleModeCalls : public TitleCalls {
protected:
    void SetUp() override
    {
        TitleCalls::SetUp();
        // Starting at 2 lets the cycle test below walk 2, 3, wrap to 1, wrap back to 3, then 2.
        GameOptions.magnification = 2;
        // The defaults "option.ini" gives.
        const int32_t pads[] = {0, 1, 3, 2, 0, 7, 6, 11, 12, 13};
        const int32_t keys[] = {0, 0xCB, 0xC8, 0xCD, 0xD0, 0x2D, 0x2C, 0x2A, 0x39, 0x1C};
        // Both tables hold ten entries, index 0 included, so the loop up to BUTTON_ITEM inclusive
        // expects BUTTON_ITEM to be 9; the expected tables below have ten entries for the same
        // reason.
        for (int b = 0; b <= BUTTON_ITEM; ++b) {
            GameInput.assignment.padBits[b] = pads[b];
            GameInput.assignment.keyCodes[b] = keys[b];
        }
    }
    // Frames without input until no fade runs.
    void Settle()
    {
        // Clears any button left held by the last Tap, so the settling frames move no cursor.
        GameInput.buttons = {};
        // The 40-frame guard makes a fade that never ends fail the asserts below instead of
        // looping forever.
        for (int guard = 0; guard < 40 && (scene->fadeIn > 0 || scene->fadeOut > 0); ++guard) Frame();
        ASSERT_EQ(0, scene->fadeIn);
        ASSERT_EQ(0, scene->fadeOut);
    }
    void EnterOptions()
    {
        // The mode switch starts a fade-in, so the tests only press buttons once Settle has run it
        // out.
        scene->SetTitleMode(TITLE_MODE_OPTIONS);
        Settle();
    }
    // The option menu's item 0 decided, faded out into the key configuration.
    void EnterKeyConfig()
    {
        EnterOptions();
        // The cursor is on item 0 after entering the options, so this decide opens the key
        // configuration; subState 2 is the capture pass.
        Tap(&GameButtons::attack);
        Settle();
        ASSERT_EQ(2, scene->subState);
    }
    // One frame with only this pad bit (or key code) just gone down.
    void PressPad(int bit)
    {
        // A counter of 1 means the bit went down this frame; the captures test shows that 2 (held
        // since earlier) is not taken. Setting it back to 0 afterwards makes the next frame see
        // the bit released.
        GameInput.padCounters[bit] = 1;
        Frame();
        GameInput.padCounters[bit] = 0;
    }
    void PressKey(int code)
    {
        GameInput.keyCounters[code] = 1;
        Frame();
        GameInput.keyCounters[code] = 0;
    }
    // Joins this frame's recorded sound calls, so "" means no sound and a single PlayedSound
    // string means exactly that one sound.
    std::string Sound() const { return Joined(SoundCalls()); }
};

} // namespace

// ---- Option menu ---------------------------------------------------------------------

TEST_F(TitleModeCalls, OptionCursorWrapsAndMagnificationWrapsOnItsItemOnly)
{
    EnterOptions();
    Tap(&GameButtons::up);
    // The menu has items 0 to 2, so up from 0 lands on 2, and down from 2 comes back to 0.
    EXPECT_EQ(2, scene->cursor) << "0 wraps to 2";
    EXPECT_EQ(PlayedSound(TITLE_SOUND_MOVE), Sound());
    Tap(&GameButtons::down);
    EXPECT_EQ(0, scene->cursor) << "2 wraps to 0";
    Tap(&GameButtons::right);
    // Left and right change the magnification only on item 1, and here they play no sound.
    EXPECT_EQ(2, GameOptions.magnification) << "not on item 0";
    EXPECT_EQ("", Sound());
    Tap(&GameButtons::down);
    ASSERT_EQ(1, scene->cursor);
    // The magnification stays within 1 to 3: right from 3 gives 1 and left from 1 gives 3.
    const struct {
        int32_t GameButtons::*button;
        int32_t after;
    } steps[] = {{&GameButtons::right, 3}, {&GameButtons::right, 1}, {&GameButtons::left, 3}, {&GameButtons::left, 2}};
    for (const auto &step : steps) {
        // Set to 7 so a restart can be seen: 0 on the change, then counted to 1 in the same frame.
        scene->pictures[15]->timer = 7;
        Tap(step.button);
        EXPECT_EQ(step.after, GameOptions.magnification);
        EXPECT_EQ(PlayedSound(TITLE_SOUND_MOVE), Sound());
        EXPECT_EQ(1, scene->pictures[15]->timer) << "the arrows restart, then count this frame";
    }
    // Decide on the magnification does nothing.
    for (int32_t GameButtons::*decide : {&GameButtons::attack, &GameButtons::pause}) {
        Tap(decide);
        EXPECT_EQ("", Sound());
        EXPECT_EQ(0, scene->fadeOut);
        EXPECT_EQ(0, scene->subState);
    }
}

TEST_F(TitleModeCalls, DecideOnKeyConfigurationFadesIntoAFreshPassOverTheCurrentAssignment)
{
    EnterOptions();
    // Set to a non-zero step to show that entering the configuration resets it to 0.
    scene->configStep = 4;
    // Tap runs a single frame, so the decide happens on the next frame number.
    const int decided = frame + 1;
    Tap(&GameButtons::pause);
    EXPECT_EQ(PlayedSound(TITLE_SOUND_DECIDE), Sound());
    EXPECT_EQ(1, scene->subState);
    while (scene->subState == 1 && frame < decided + 20) Frame();
    EXPECT_EQ(decided + 10, frame) << "on the frame the fade-out passes 10, as the menu switches modes";
    EXPECT_EQ(2, scene->subState);
    EXPECT_EQ(9, scene->fadeIn) << "10, then this frame's fade step";
    EXPECT_EQ(0, scene->fadeOut);
    EXPECT_EQ(0, scene->configStep);
    EXPECT_EQ(0, scene->configDevice);
    // -1 marks a slot that nothing has taken in this pass yet, so no bit or code is refused at the
    // start.
    for (int i = 0; i < TITLE_USED_COUNT; ++i) {
        EXPECT_EQ(-1, scene->usedPadBits[i]) << i;
        EXPECT_EQ(-1, scene->usedKeyCodes[i]) << i;
    }
    for (int b = BUTTON_LEFT; b <= BUTTON_ITEM; ++b) {
        EXPECT_EQ(GameInput.assignment.padBits[b], scene->editPadBits[b]) << b;
        EXPECT_EQ(GameInput.assignment.keyCodes[b], scene->editKeyCodes[b]) << b;
    }
    EXPECT_EQ(TITLE_MODE_OPTIONS, scene->mode);
}

TEST_F(TitleModeCalls, BackAndJumpReturnToTheTitleMenuOnItsOptionsItem)
{
    // Both ways out are checked: the jump button as a cancel, and deciding on item 2.
    for (bool jump : {false, true}) {
        SCOPED_TRACE(jump ? "jump" : "item 2");
        EnterOptions();
        if (jump) {
            Tap(&GameButtons::jump);
            EXPECT_EQ(PlayedSound(TITLE_SOUND_CANCEL), Sound());
        } else {
            // From item 0, up wraps to item 2.
            Tap(&GameButtons::up);
            Tap(&GameButtons::attack);
            EXPECT_EQ(PlayedSound(TITLE_SOUND_DECIDE), Sound());
        }
        // The fade-out needs ten frames. Frames 1 to 9 stay in the options, and the tenth switches
        // to the menu with its cursor on the options item.
        for (int f = 0; f < 9; ++f) {
            Frame();
            ASSERT_EQ(TITLE_MODE_OPTIONS, scene->mode) << f;
        }
        Frame();
        EXPECT_EQ(TITLE_MODE_MENU, scene->mode);
        EXPECT_EQ(TITLE_ITEM_OPTIONS, scene->cursor);
    }
}

// ---- Key configuration -----------------------------------------------------------------

TEST_F(TitleModeCalls, CapturesDecideTheDeviceAndRefuseWhatThePassAlreadyUsed)
{
    EnterKeyConfig();
    // Pad bit 5 on step 0: the joypad from now on.
    PressPad(5);
    EXPECT_EQ(PlayedSound(TITLE_SOUND_MOVE), Sound());
    // The first capture fixes the device for the whole pass: 1 is the pad, 2 the keyboard, and 0
    // means none chosen yet.
    EXPECT_EQ(1, scene->configDevice);
    EXPECT_EQ(1, scene->configStep);
    EXPECT_EQ(5, scene->editPadBits[BUTTON_LEFT]);
    // Slot 0 records step 0's bit, and that record is what makes step 3 refuse bit 5 below.
    EXPECT_EQ(5, scene->usedPadBits[0]);
    // The keyboard is ignored for the rest of the pass.
    PressKey(0x1E);
    EXPECT_EQ("", Sound());
    EXPECT_EQ(1, scene->configStep);
    // Two bits at once: the lowest.
    GameInput.padCounters[9] = 1;
    GameInput.padCounters[8] = 1;
    Frame();
    GameInput.padCounters[8] = GameInput.padCounters[9] = 0;
    EXPECT_EQ(8, scene->editPadBits[BUTTON_UP]);
    // A bit held since before does not count.
    GameInput.padCounters[20] = 2;
    Frame();
    GameInput.padCounters[20] = 0;
    EXPECT_EQ(2, scene->configStep);
    PressPad(14);
    ASSERT_EQ(3, scene->configStep);
    EXPECT_EQ(14, scene->editPadBits[BUTTON_DOWN]);
    // Bit 5, used on step 0, refused on step 3.
    PressPad(5);
    EXPECT_EQ(PlayedSound(TITLE_SOUND_REFUSED), Sound());
    EXPECT_EQ(3, scene->configStep);
    // A refused capture plays the refused sound, keeps the step, and leaves the button's old bit
    // in place.
    EXPECT_EQ(GameInput.assignment.padBits[BUTTON_RIGHT], scene->editPadBits[BUTTON_RIGHT]);
    // Steps 3 to 8 take these six bits, and step 9 is the confirm screen.
    for (int bit : {15, 16, 17, 18, 19, 21}) PressPad(bit);
    EXPECT_EQ(9, scene->configStep);
    // The table is indexed by button, not by step. The steps go left, up, down, right, so step 2's
    // bit 14 lands at BUTTON_DOWN (index 4) and step 3's bit 15 at BUTTON_RIGHT (index 3).
    const int32_t expected[] = {0, 5, 8, 15, 14, 16, 17, 18, 19, 21};
    for (int b = BUTTON_LEFT; b <= BUTTON_ITEM; ++b) {
        EXPECT_EQ(expected[b], scene->editPadBits[b]) << b;
        EXPECT_EQ(GameInput.assignment.keyCodes[b], scene->editKeyCodes[b]) << "the keys keep theirs, " << b;
    }
}

TEST_F(TitleModeCalls, KeyboardPassNeverTakesEscapeAndEditsOnlyKeyCodes)
{
    EnterKeyConfig();
    // Escape alone chooses no device and advances no step.
    PressKey(KEY_CODE_ESCAPE);
    EXPECT_EQ("", Sound());
    EXPECT_EQ(0, scene->configStep);
    EXPECT_EQ(0, scene->configDevice);
    // With Escape and 0x10 down together, Escape is passed over and 0x10 is taken, which makes
    // this a keyboard pass.
    GameInput.keyCounters[KEY_CODE_ESCAPE] = 1;
    GameInput.keyCounters[0x10] = 1;
    Frame();
    GameInput.keyCounters[KEY_CODE_ESCAPE] = GameInput.keyCounters[0x10] = 0;
    EXPECT_EQ(2, scene->configDevice);
    EXPECT_EQ(0x10, scene->editKeyCodes[BUTTON_LEFT]);
    PressPad(4);
    EXPECT_EQ(1, scene->configStep) << "the pad is ignored in a keyboard pass";
    // 0x10 was taken on step 0, so it is refused here.
    PressKey(0x10);
    EXPECT_EQ(PlayedSound(TITLE_SOUND_REFUSED), Sound());
    for (int code : {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}) PressKey(code);
    EXPECT_EQ(9, scene->configStep);
    for (int b = BUTTON_LEFT; b <= BUTTON_ITEM; ++b)
        EXPECT_EQ(GameInput.assignment.padBits[b], scene->editPadBits[b]) << "the pad keeps its bits, " << b;
    // Step 7's key (0x17) lands on BUTTON_PAUSE.
    EXPECT_EQ(0x17, scene->editKeyCodes[BUTTON_PAUSE]);
}

TEST_F(TitleModeCalls, ConfirmScreenCommitsRestartsOrCancelsWithTheEditedButtons)
{
    enum Choice { Commit, Restart, Cancel };
    for (Choice choice : {Commit, Restart, Cancel}) {
        SCOPED_TRACE(choice);
        // These two keys are restored before each round, because the Commit round overwrites them.
        GameInput.assignment.keyCodes[BUTTON_PAUSE] = 0x39;
        GameInput.assignment.keyCodes[BUTTON_LEFT] = 0xCB;
        EnterKeyConfig();
        // Nine keys fill steps 0 to 8 and reach the confirm screen.
        const int codes[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
        for (int code : codes) PressKey(code);
        ASSERT_EQ(9, scene->configStep);
        // The old buttons no longer answer here: the old pause key does nothing.
        PressKey(0x39);
        EXPECT_EQ("", Sound());
        // attack = step 4's key, jump = step 5's, pause = step 7's.
        const int pressed = choice == Commit ? 0x27 : choice == Restart ? 0x24 : 0x25;
        PressKey(pressed);
        if (choice == Restart) {
            EXPECT_EQ(PlayedSound(TITLE_SOUND_MOVE), Sound());
            EXPECT_EQ(0, scene->configStep);
            EXPECT_EQ(0, scene->configDevice);
            EXPECT_EQ(2, scene->subState);
            EXPECT_EQ(0, scene->fadeOut);
            // Restart begins a new pass without committing anything, so the left key is still the
            // old one.
            EXPECT_EQ(0xCB, GameInput.assignment.keyCodes[BUTTON_LEFT]);
            continue;
        }
        EXPECT_EQ(PlayedSound(choice == Commit ? TITLE_SOUND_DECIDE : TITLE_SOUND_CANCEL), Sound());
        // subState 3 fades back to the option menu. Cancel keeps the old assignment and Commit
        // copies the edited one; for example, step 0's 0x20 becomes left.
        EXPECT_EQ(3, scene->subState);
        EXPECT_EQ(choice == Commit ? 0x20 : 0xCB, GameInput.assignment.keyCodes[BUTTON_LEFT]);
        EXPECT_EQ(choice == Commit ? 0x27 : 0x39, GameInput.assignment.keyCodes[BUTTON_PAUSE]);
        Settle();
        EXPECT_EQ(0, scene->subState) << "back on the option menu";
        EXPECT_EQ(0, scene->cursor) << "on the same item";
        EXPECT_EQ(TITLE_MODE_OPTIONS, scene->mode);
        if (choice == Commit) {
            // The next merge reads the new keys.
            GameInput.keyCounters[0x20] = 1;
            // The merge maps key counters through the assignment, so 0x20 now sets left.
            UpdateButtons(GameInput.padCounters, GameInput.keyCounters);
            GameInput.keyCounters[0x20] = 0;
            EXPECT_EQ(1, GameInput.buttons.left);
        }
    }
}

TEST_F(TitleModeCalls, PicturesFollowTheMagnificationTheStepAndTheDevice)
{
    EnterOptions();
    // Kind 14: magnification - 1, plus 3 on item 1; kind 15 only on item 1.
    Frame();
    // Kind 14 shows magnification minus 1, which is 1 here; after down, on item 1, it shows 2 - 1
    // + 3 = 4.
    EXPECT_EQ(1, scene->pictures[14]->CurrentAnimationNumber());
    EXPECT_TRUE(scene->pictures[15]->hideThisFrame);
    Tap(&GameButtons::down);
    EXPECT_EQ(4, scene->pictures[14]->CurrentAnimationNumber());
    EXPECT_FALSE(scene->pictures[15]->hideThisFrame);
    EXPECT_EQ(1, scene->pictures[13]->CurrentAnimationNumber());

    EnterKeyConfig();
    const struct {
        int32_t device, step;
        int highlightedKeyRow;   // -1 none
    } rows[] = {{0, 0, 0}, {1, 3, -1}, {2, 3, 3}, {2, 8, 8}, {1, 9, -1}, {0, 9, -1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "device " << row.device << " step " << row.step);
        scene->configDevice = row.device;
        scene->configStep = row.step;
        scene->fadeIn = 10;   // keeps the step from being captured
        Frame();
        EXPECT_EQ(row.device, scene->pictures[17]->CurrentAnimationNumber());
        const TitlePicture &mark = *scene->pictures[19];
        EXPECT_EQ(row.step == 9, mark.hideThisFrame);
        if (row.step < 9) {
            EXPECT_EQ(row.step, mark.CurrentAnimationNumber());
            // The step mark moves down 16 pixels per step; for example, step 3 sits at 64 + 48 =
            // 112.
            EXPECT_EQ(static_cast<float>(64 + 16 * row.step), mark.y);
        }
        for (int r = 0; r < 9; ++r) {
            const int32_t button = KeyConfigStepButton(r);
            // A pad row's highlighted animation is its bit plus 32, for example 37 for bit 5, and
            // only outside a keyboard pass.
            const bool padHighlight = row.device != 2 && row.step == r;
            EXPECT_EQ(scene->editPadBits[button] + (padHighlight ? 32 : 0),
                      scene->pictures[20 + r]->CurrentAnimationNumber())
                << "pad row " << r;
            // Key rows show the code's index in the key-name table, not the code itself.
            EXPECT_EQ(KeyTableIndexOf(scene->editKeyCodes[button]), scene->pictures[29 + r]->CurrentAnimationNumber())
                << "key row " << r;
            EXPECT_EQ(r != row.highlightedKeyRow, scene->pictures[38 + r]->hideThisFrame) << "highlight row " << r;
        }
    }
    // A key the table lacks (index -1) leaves the name's animation as it was.
    const int before = scene->pictures[29]->CurrentAnimationNumber();
    // 0xFF is a code the key-name table lacks.
    scene->editKeyCodes[BUTTON_LEFT] = 0xFF;
    scene->fadeIn = 10;
    Frame();
    EXPECT_EQ(before, scene->pictures[29]->CurrentAnimationNumber());
}

// ---- Password entry ----------------------------------------------------------------------

namespace {

// Fixture for the password mode, reusing the option fixture's settle, frame and sound helpers.
class PasswordCalls : public TitleModeCalls {
protected:
    void EnterPassword()
    {
        scene->SetTitleMode(TITLE_MODE_PASSWORD);
        Settle();
    }
    void Enter(std::vector<int32_t> code)
    {
        // Writes the four digits straight into the scene without moving the cursor; the code
        // vector must hold at least four values.
        for (int i = 0; i < 4; ++i) scene->digits[i] = code[static_cast<size_t>(i)];
    }
};

} // namespace

TEST_F(PasswordCalls, EntryStartsAtZeroAndItsDigitsAndCursorWrap)
{
    // Values left over from before, to show that entering the password mode clears them.
    scene->digits[2] = 5;
    scene->cursor = 2;
    EnterPassword();
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0}), std::vector<int32_t>(scene->digits, scene->digits + 4));
    EXPECT_EQ(0, scene->cursor);
    Tap(&GameButtons::down);
    EXPECT_EQ(9, scene->digits[0]) << "0 - 1 is 9";
    EXPECT_EQ(PlayedSound(TITLE_SOUND_MOVE), Sound());
    Tap(&GameButtons::up);
    EXPECT_EQ(0, scene->digits[0]) << "9 + 1 is 0";
    Tap(&GameButtons::left);
    EXPECT_EQ(3, scene->cursor) << "left of 0 is 3";
    EXPECT_EQ(1, scene->pictures[11]->timer) << "each move restarts the cursor";
    // Each digit is 32 pixels wide, so cursor 3 sits at 96 + 96 = 192.
    EXPECT_EQ(static_cast<float>(96 + 32 * 3), scene->pictures[11]->x);
    Tap(&GameButtons::up);
    EXPECT_EQ(1, scene->digits[3]);
    // Picture 9's animation follows digit 3's new value.
    EXPECT_EQ(1, scene->pictures[9]->CurrentAnimationNumber());
    Tap(&GameButtons::right);
    EXPECT_EQ(0, scene->cursor) << "right of 3 is 0";
}

TEST_F(PasswordCalls, DecideLooksTheCodeUpInTheTable)
{
    const struct {
        std::vector<int32_t> code;
        bool accepted;
        int32_t stage, lives;
        bool nineLives;
    } rows[] = {
        {{0, 4, 7, 1}, true, 1, 2, false},
        {{0, 9, 2, 6}, true, 1, 9, true},
        {{0, 7, 9, 3}, true, 2, 2, false},
        {{0, 1, 4, 9}, true, 5, 9, true},
        {{1, 2, 3, 4}, false, 1, 2, false},
        {{0, 0, 0, 0}, false, 1, 2, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.code[0] << row.code[1] << row.code[2] << row.code[3]);
        // Each row starts from the same run state, so a refused code shows up as these values left
        // unchanged.
        RunState.stage = 1;
        RunState.lives = 2;
        RunState.nineLives = false;
        EnterPassword();
        Enter(row.code);
        Tap(&GameButtons::attack);
        EXPECT_EQ(PlayedSound(row.accepted ? TITLE_SOUND_ACCEPTED : TITLE_SOUND_REFUSED), Sound());
        // subState 1 follows an accepted code and 2 a refused one, and picture 10 shows the same 1
        // or 2.
        EXPECT_EQ(row.accepted ? 1 : 2, scene->subState);
        EXPECT_EQ(1, scene->modeTimer) << "0 at the decide, then this frame's count";
        EXPECT_EQ(row.accepted ? 1 : 2, scene->pictures[10]->CurrentAnimationNumber());
        EXPECT_EQ(row.stage, RunState.stage);
        EXPECT_EQ(row.lives, RunState.lives);
        EXPECT_EQ(row.nineLives, RunState.nineLives);
    }
}

TEST_F(PasswordCalls, WrongCodeReturnsToTheEntryAfterSixtyOneFramesWithItsDigits)
{
    EnterPassword();
    Enter({1, 2, 3, 4});
    Tap(&GameButtons::pause);
    ASSERT_EQ(2, scene->subState);
    int back = 0;
    for (int f = 1; f <= 80 && back == 0; ++f) {
        GameInput.buttons.up = 1;   // no digit moves meanwhile
        Frame();
        // Records the first frame on which the entry comes back.
        if (scene->subState == 0) back = f;
    }
    GameInput.buttons = {};
    EXPECT_EQ(61, back);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), std::vector<int32_t>(scene->digits, scene->digits + 4));
}

TEST_F(PasswordCalls, AcceptedCodeFadesTheMusicThenTheScreenAndStartsTheGame)
{
    EnterPassword();
    Enter({0, 7, 9, 3});
    // Marks the title music as playing in the recording engine, so the fade has volume calls to
    // record.
    Engine.playing.insert(RunState.music[1]);
    // Tap's result is false here: the decide frame does not end the scene.
    ASSERT_FALSE(Tap(&GameButtons::attack));
    // Indexed by modeTimer at the start of each frame; -1 means that frame made no volume call.
    std::vector<int> volumes(100, -1);   // by modeTimer at the frame's start
    bool stopped60 = false;
    int fadeFrom = 0, doneAt = 0;
    for (int f = 0; f < 120 && doneAt == 0; ++f) {
        const int t = scene->modeTimer;
        const bool done = Frame();
        for (const std::string &c : calls) {
            // Only volume calls made before the screen fade count; substr(21) skips the
            // 21-character "SetSoundHandleVolume " prefix.
            if (c.rfind("SetSoundHandleVolume ", 0) == 0 && scene->fadeOut == 0)
                volumes[static_cast<size_t>(t)] = std::stoi(c.substr(21));
            if (c == "StopSoundHandle " + std::to_string(RunState.music[1]) && t == 60) stopped60 = true;
        }
        if (fadeFrom == 0 && scene->fadeOut > 0) fadeFrom = t;
        if (done) doneAt = t;
    }
    // The three checks fit a linear fade from 255 over 60 frames, truncated: t = 30 gives 255 × 30
    // / 60 = 127.5, so 127. The music is stopped at t = 60 and gets no volume call then.
    EXPECT_EQ(250, volumes[1]);
    EXPECT_EQ(127, volumes[30]);
    EXPECT_EQ(4, volumes[59]);
    EXPECT_EQ(-1, volumes[60]);
    EXPECT_TRUE(stopped60);
    // The screen fade-out starts at modeTimer 91, and the game starts ten frames later.
    EXPECT_EQ(91, fadeFrom);
    EXPECT_EQ(91 + 10, doneAt) << "the game starts when the fade-out passes 10";
    EXPECT_EQ(2, RunState.stage);
}

TEST_F(PasswordCalls, JumpLeavesForTheMenuButNotTogetherWithADecide)
{
    EnterPassword();
    Enter({1, 2, 3, 4});
    // Jump and attack go down in the same frame: the decide is taken and refuses the code, and the
    // jump is not acted on.
    GameInput.buttons.jump = 1;
    GameInput.buttons.attack = 1;
    Frame();
    GameInput.buttons = {};
    EXPECT_EQ(2, scene->subState);
    EXPECT_EQ(0, scene->fadeOut) << "no fade-out into a state with no way on";
    EXPECT_EQ(PlayedSound(TITLE_SOUND_REFUSED), Sound());
    // The refused state lasts 61 frames before the entry comes back.
    for (int f = 0; f < 61; ++f) Frame();
    ASSERT_EQ(0, scene->subState);
    Tap(&GameButtons::jump);
    EXPECT_EQ(PlayedSound(TITLE_SOUND_CANCEL), Sound());
    // The cancel starts the fade-out at 1, and this frame's step makes it 2.
    EXPECT_EQ(2, scene->fadeOut) << "started, then this frame's fade step";
    for (int f = 0; f < 9; ++f) Frame();
    EXPECT_EQ(TITLE_MODE_PASSWORD, scene->mode);
    Frame();
    EXPECT_EQ(TITLE_MODE_MENU, scene->mode);
    EXPECT_EQ(TITLE_ITEM_PASSWORD, scene->cursor) << "back on the password item";
}
