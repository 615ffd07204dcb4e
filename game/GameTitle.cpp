// The title scene's construction and frame: its sounds, music, shared name
// sheets and 47 pictures; the per-frame order (hide every picture, run the
// mode, draw the shown pictures in kind order, the option screen's help bar,
// the fades); the mode switch; and the menu of mode 0. The option screen
// (GameTitleOptions.cpp) and the password entry (GameTitlePassword.cpp) are
// modes of their own in sources of their own.

#include "GameTitle.h"

#include "GamePreload.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameScreen.h"
#include "Quarn.h"

#include <initializer_list>

namespace {

// The menu starts the title music only on frames where fadeIn still holds this starting value.
constexpr int FadeSteps = TITLE_FADE_STEPS;
constexpr int ModeSwitchAfter = TITLE_MODE_SWITCH_AFTER;
constexpr int StartGameAfter = 30;    // fade-out frames before the game starts
constexpr int IdleBeforeLoop = 3000;  // frames of silence on the menu before the option music loops
constexpr int MenuItemCount = 3;
constexpr int TitleMusicSlot = TITLE_MUSIC_SLOT;
constexpr int OptionMusicSlot = TITLE_OPTION_MUSIC_SLOT;
constexpr int SoundBuffers = 3;
constexpr int SoundPlayOnce = 1;

// The help bar is a strip from y 224 to the bottom of the 320 x 240 screen, drawn at alpha 128 of
// 255, with its text 3 pixels below the strip's top.
constexpr int HelpBarTop = 224;
constexpr int HelpBarAlpha = 128;
constexpr int HelpTextX = 16;
constexpr int HelpTextY = 227;
constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 240;

constexpr const char *TitleMusic = "GameData/bgm/01title.mp3";
constexpr const char *OptionMusic = "GameData/bgm/02option.mp3";
constexpr const char *PadNameSheet = "GameData/img/title/keycon04.png";
constexpr const char *KeyNameSheet = "GameData/img/title/keycon05.png";
constexpr const char *KeyNameHighlightSheet = "GameData/img/title/keycon06.png";

// The constructor fills titleSounds slot i from entry i, so the TITLE_SOUND_* number passed to
// PlayTitleSound selects the file at that position.
const char *const TitleSoundPaths[] = {
    "GameData/se/title/cursor00.wav", "GameData/se/title/cursor01.wav", "GameData/se/title/cursor02.wav",
    "GameData/se/title/cursor03.wav", "GameData/se/title/cursor04.wav",
};

// Indexed by the option screen's cursor; the key-config texts below are indexed by configStep.
const char *const OptionItemHelpTexts[] = {
    "キーコンフィグ画面に移動",
    "ウィンドウサイズの変更（次回起動時に反映されます。）",
    "タイトル画面に戻る",
};

const char *const KeyConfigStepHelpTexts[] = {
    "左に歩く／カーソルの移動",
    "カーソルの移動",
    "カーソルの移動",
    "右に歩く／カーソルの移動",
    "攻撃／項目の決定",
    "ジャンプ／項目のキャンセル",
    "ダッシュ",
    "ポーズ／項目の決定",
    "回復アイテムの使用",
    "START:確定　ATTACK:やりなおす　JUMP:キャンセル",
};

// N is deduced from the array, and a negative index is rejected before the cast to size_t can turn
// it into a huge value; out of range gives nullptr, and DrawHelpBar then draws no text.
template <size_t N> const char *TextAt(const char *const (&texts)[N], int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < N ? texts[index] : nullptr;
}

} // namespace

// The engine may report other values than 0 and 1 (errors); only 1 is playing.
bool TitleScene::MusicSlotPlaying(int slot)
{
    return Quarn::IsSoundHandlePlaying(RunState.music[slot]) == 1;
}

const char *OptionItemHelpText(int32_t item) { return TextAt(OptionItemHelpTexts, item); }

const char *KeyConfigStepHelpText(int32_t step) { return TextAt(KeyConfigStepHelpTexts, step); }

// Names the same sound, music and sheet paths that the constructor later takes, plus the title
// pictures' own files.
void PreloadTitleScene()
{
    for (const char *sound : TitleSoundPaths) PreloadSound(sound, SoundBuffers);
    PreloadSound(TitleMusic, SoundBuffers);
    PreloadSound(OptionMusic, SoundBuffers);
    for (const char *sheet : {PadNameSheet, KeyNameSheet, KeyNameHighlightSheet}) PreloadGraph(sheet);
    PreloadTitlePictureFiles();
}

// Both music slots and the five sounds are taken before the pictures are built, and fadeIn is set
// in the body so that the first frame begins a full fade-in, the same way SetTitleMode begins each
// later mode.
TitleScene::TitleScene()
    : pictures(), mode(TITLE_MODE_MENU), modeTimer(0), fadeIn(0), fadeOut(0), cursor(0), subState(0), digits(),
      configDevice(0), configStep(0), editPadBits(), editKeyCodes(), usedPadBits(), usedKeyCodes(), titleSounds(),
      padNameSheet(), keyNameSheet(0), keyNameHighlightSheet(0), keyNameAnimations(), modeChanged(false)
{
    fadeIn = FadeSteps;
    ResetTitleInputs();
    for (int i = 0; i < static_cast<int>(sizeof TitleSoundPaths / sizeof TitleSoundPaths[0]); ++i)
        titleSounds[i] = TakeSound(TitleSoundPaths[i], SoundBuffers);
    RunState.music[TitleMusicSlot] = TakeSound(TitleMusic, SoundBuffers);
    RunState.music[OptionMusicSlot] = TakeSound(OptionMusic, SoundBuffers);
    // The name tables' paths carry a doubled separator, as the game always
    // opened them; the file layer reads them like single ones.
    padNameSheet.graph = TakeGraph(PadNameSheet);
    LoadAnimation(padNameSheet.animations, "GameData/data/title//keycon04anim.csv",
                  "GameData/data/title//keycon04elem.csv");
    keyNameSheet = TakeGraph(KeyNameSheet);
    keyNameHighlightSheet = TakeGraph(KeyNameHighlightSheet);
    LoadAnimation(keyNameAnimations, "GameData/data/title//keycon05anim.csv", "GameData/data/title//keycon05elem.csv");
    const TitleSharedSheets shared = {padNameSheet.graph, padNameSheet.animations, keyNameSheet, keyNameHighlightSheet,
                                      keyNameAnimations};
    // One picture per kind, from 0 to TITLE_PICTURE_COUNT - 1, all sharing the same sheets; the
    // destructor deletes them.
    for (int kind = 0; kind < TITLE_PICTURE_COUNT; ++kind) pictures[kind] = new TitlePicture(kind, shared);
}

TitleScene::~TitleScene()
{
    DeletePicturesAndReleaseAll(pictures);
}

void TitleScene::ResetTitleInputs()
{
    cursor = 0;
    subState = 0;
    for (int32_t &digit : digits) digit = 0;
    configDevice = 0;
    configStep = 0;
}

void TitleScene::SetTitleMode(int32_t newMode)
{
    // Inputs are reset first, because otherwise the reset would clear the cursor set on the next
    // line; a return to the menu puts the cursor on the item whose number equals the mode being
    // left.
    ResetTitleInputs();
    if (newMode == TITLE_MODE_MENU) cursor = mode;
    mode = newMode;
    modeTimer = 0;
    fadeIn = FadeSteps;
    fadeOut = 0;
    // Keeps Update from counting this frame, so the new mode's first full frame sees modeTimer at
    // 0.
    modeChanged = true;
    for (TitlePicture *picture : pictures) picture->RestartAnimation();
}

// Up and down move the cursor with the move sound; it comes round at either end.
void TitleScene::MoveMenuCursor(int32_t itemCount)
{
    if (RepeatUp()) {
        cursor -= 1;
        PlayTitleSound(TITLE_SOUND_MOVE);
    }
    if (RepeatDown()) {
        cursor += 1;
        PlayTitleSound(TITLE_SOUND_MOVE);
    }
    // For example, with 3 items, Up at item 0 gives -1, which wraps to 2.
    cursor = WrapIntoRange(cursor, 0, itemCount - 1);
}

void TitleScene::PlayTitleSound(int sound)
{
    // The handle is stopped before each play, so a press made while the sound is still playing
    // starts it again.
    Quarn::StopSoundHandle(titleSounds[sound]);
    Quarn::PlaySoundHandle(titleSounds[sound], SoundPlayOnce, 1);
}

// Copies the scene's menu, password and key-config state after the mode has run, and every visible
// picture reads this one copy for the frame.
TitlePictureFields TitleScene::PictureFields() const
{
    TitlePictureFields fields = {};
    fields.cursor = cursor;
    fields.subState = subState;
    for (int i = 0; i < TITLE_DIGIT_COUNT; ++i) fields.digits[i] = digits[i];
    fields.configDevice = configDevice;
    fields.configStep = configStep;
    for (int i = 0; i < ASSIGNMENT_SIZE; ++i) {
        fields.editPadBits[i] = editPadBits[i];
        fields.editKeyCodes[i] = editKeyCodes[i];
    }
    for (int i = 0; i < TITLE_USED_COUNT; ++i) {
        fields.usedPadBits[i] = usedPadBits[i];
        fields.usedKeyCodes[i] = usedKeyCodes[i];
    }
    return fields;
}

bool TitleScene::Update()
{
    modeChanged = false;
    // Every picture is hidden here, and the running mode shows only the ones it needs; only those
    // are then updated with the mode and the fields.
    for (TitlePicture *picture : pictures) picture->SetVisible(false);
    bool done = false;
    switch (mode) {
    case TITLE_MODE_MENU:
        done = UpdateMenu();
        break;
    case TITLE_MODE_PASSWORD:
        done = UpdatePassword();
        break;
    case TITLE_MODE_OPTIONS:
        done = UpdateOptions();
        break;
    default:
        break;
    }
    if (!modeChanged) modeTimer += 1;
    const TitlePictureFields fields = PictureFields();
    for (TitlePicture *picture : pictures)
        if (picture->IsVisible()) picture->UpdateTitlePicture(mode, fields);
    if (mode == TITLE_MODE_OPTIONS) DrawHelpBar();
    // The third argument is true only while a fade-out runs and the title music is still playing.
    StepSceneFades(fadeIn, fadeOut, fadeOut > 0 && MusicSlotPlaying(TitleMusicSlot));
    return done;
}

void TitleScene::DrawHelpBar()
{
    Quarn::SelectBlendMode(Quarn::BLEND_ALPHA, HelpBarAlpha);
    Quarn::DrawRectangle(0, HelpBarTop, ScreenWidth, ScreenHeight, Quarn::PackScreenColor(0, 0, 0), 1);
    Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
    // At subState 0 or 1 the bar explains the option item under the cursor; at later subStates it
    // explains the current key-config step.
    const char *text = subState <= 1 ? OptionItemHelpText(cursor) : KeyConfigStepHelpText(configStep);
    if (text != nullptr) Quarn::DrawDefaultFontText(HelpTextX, HelpTextY, text, Quarn::PackScreenColor(255, 255, 255), 0);
}

bool TitleScene::UpdateMenu()
{
    pictures[0]->SetVisible(true);
    pictures[1]->SetVisible(true);
    pictures[2]->SetVisible(true);
    // Acts only when the Escape counter is exactly 1; the rest of the menu still runs on this
    // frame.
    if (GameInput.keyCounters[KEY_CODE_ESCAPE] == 1) RunState.scene = SCENE_QUIT;
    // When the menu is reached with the option music still playing, that music carries on, and the
    // title music is not started over it.
    if (fadeIn == FadeSteps && !MusicSlotPlaying(OptionMusicSlot)) PlayMusicOnce(TitleMusicSlot);
    // After 3000 menu frames with neither track playing, the option music starts looping.
    if (modeTimer > IdleBeforeLoop && !MusicSlotPlaying(TitleMusicSlot) && !MusicSlotPlaying(OptionMusicSlot))
        PlayMusicLoop(OptionMusicSlot);
    // Cursor moves and choices are accepted only when no fade is running.
    if (fadeIn == 0 && fadeOut == 0) {
        MoveMenuCursor(MenuItemCount);
        const GameButtons &buttons = GameInput.buttons;
        if (buttons.attack == 1 || buttons.pause == 1) {
            // The password item only plays the refusal sound and starts no fade.
            if (cursor == TITLE_ITEM_PASSWORD) {
                PlayTitleSound(TITLE_SOUND_REFUSED);
            } else {
                PlayTitleSound(TITLE_SOUND_DECIDE);
                fadeOut = 1;
                // The game scene's files load while the title fades out.
                if (cursor == TITLE_ITEM_START) PreloadGameScene();
            }
        }
    }
    // Once fadeOut passes ModeSwitchAfter, the start item reports done only after frame 30 of the
    // fade-out, while the options item switches mode at once.
    if (fadeOut > ModeSwitchAfter) {
        if (cursor == TITLE_ITEM_START) return fadeOut > StartGameAfter;
        if (cursor == TITLE_ITEM_OPTIONS) SetTitleMode(TITLE_MODE_OPTIONS);
    }
    return false;
}
