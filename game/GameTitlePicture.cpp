// The title's pictures: the row of each kind (sheet, animation pair,
// position, cell), the name pictures of the key configuration built from
// the scene's shared sheets, and the per-frame update with the kinds' rules
// (the password digits, state and cursor; the option menu's cursor,
// magnification and arrows; the key configuration's device, step mark and
// the pad and key names of the nine rows).
// The title scene creates, shows and updates them.

#include "GameTitlePicture.h"

#include "GameOptions.h"
#include "GamePreload.h"
#include "GameScreen.h"
#include "GameTitle.h"
#include "Quarn.h"

#include <cstring>

namespace {

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 240;
constexpr int OwnRowCount = 20;         // kinds 0-19 load their own sheet
constexpr int PadNameFirst = 20;        // kinds 20-28: joypad bit names
constexpr int KeyNameFirst = 29;        // kinds 29-37: key names
constexpr int KeyHighlightFirst = 38;   // kinds 38-46: the key name being captured
constexpr int NameRows = 9;
constexpr int NameCellWidth = 64;
constexpr int NameCellHeight = 16;
constexpr int NamesTop = 64;
constexpr int PadNameX = 128;
constexpr int KeyNameX = 224;

constexpr int MenuKind = 2;
constexpr int BackKind = 3;
constexpr int DigitFirst = 6;          // kinds 6-9: the password digits
constexpr int PasswordStateKind = 10;
constexpr int DigitCursorKind = 11;
constexpr int DigitCursorLeft = 96;
constexpr int DigitPitch = 32;
constexpr int OptionCursorKind = 13;
constexpr int MagnificationKind = 14;
constexpr int ArrowsKind = 15;
constexpr int DeviceKind = 17;
constexpr int StepMarkKind = 19;
constexpr int MagnificationItem = 1;
constexpr int HighlightedPadName = 32;   // the pad names' second half is highlighted
constexpr int MagnificationHighlight = 3;
constexpr int OptionsMode = 2;         // the option screen darkens its backdrop
constexpr int OptionsDarkening = 125;

struct TitlePictureRow {
    const char *sheet;      // under "GameData/img/title/"
    const char *animList;   // under "GameData/data/title/", or null for none
    const char *animElem;
    int x, y;
    int cellWidth, cellHeight;
};

// Kinds 6-9 share a row: each is 32 pixels right of the one before.
const TitlePictureRow TitlePictureRows[OwnRowCount] = {
    {"GameData/img/title/title00.png", nullptr, nullptr, 0, 0, 320, 240},
    {"GameData/img/title/title01.png", nullptr, nullptr, 36, 16, 248, 80},
    {"GameData/img/title/title02.png", "GameData/data/title/title02anim.csv", "GameData/data/title/title02elem.csv", 64,
     144, 112, 48},
    {"GameData/img/title/back.png", nullptr, nullptr, 0, 0, 320, 240},
    {"GameData/img/title/pass00.png", nullptr, nullptr, 16, 16, 112, 32},
    {"GameData/img/title/pass01.png", nullptr, nullptr, 80, 80, 160, 64},
    {"GameData/img/title/pass02.png", "GameData/data/title/pass02anim.csv", "GameData/data/title/pass02elem.csv", 96,
     96, 32, 32},
    {"GameData/img/title/pass02.png", "GameData/data/title/pass02anim.csv", "GameData/data/title/pass02elem.csv", 128,
     96, 32, 32},
    {"GameData/img/title/pass02.png", "GameData/data/title/pass02anim.csv", "GameData/data/title/pass02elem.csv", 160,
     96, 32, 32},
    {"GameData/img/title/pass02.png", "GameData/data/title/pass02anim.csv", "GameData/data/title/pass02elem.csv", 192,
     96, 32, 32},
    {"GameData/img/title/pass03.png", "GameData/data/title/pass03anim.csv", "GameData/data/title/pass03elem.csv", 224,
     32, 96, 192},
    {"GameData/img/title/pass04.png", "GameData/data/title/cursoranim.csv", "GameData/data/title/pass04elem.csv", 96,
     80, 32, 64},
    {"GameData/img/title/option00.png", nullptr, nullptr, 16, 16, 96, 32},
    {"GameData/img/title/option01.png", "GameData/data/title/option01anim.csv", "GameData/data/title/option01elem.csv",
     48, 64, 112, 48},
    {"GameData/img/title/option02.png", "GameData/data/title/option02anim.csv", "GameData/data/title/option02elem.csv",
     192, 80, 64, 16},
    {"GameData/img/title/option03.png", "GameData/data/title/cursoranim.csv", "GameData/data/title/cursorelem.csv",
     176, 80, 96, 16},
    {"GameData/img/title/keycon00.png", nullptr, nullptr, 16, 16, 128, 32},
    {"GameData/img/title/keycon01.png", "GameData/data/title/keycon01anim.csv", "GameData/data/title/keycon01elem.csv",
     112, 48, 176, 16},
    {"GameData/img/title/keycon02.png", nullptr, nullptr, 48, 64, 64, 144},
    {"GameData/img/title/keycon03.png", "GameData/data/title/keycon03anim.csv", "GameData/data/title/keycon03elem.csv",
     48, 64, 64, 16},
};

} // namespace

void PreloadTitlePictureFiles()
{
    for (const TitlePictureRow &row : TitlePictureRows) PreloadGraph(row.sheet);
}

TitlePicture::TitlePicture(int pictureKind, const TitleSharedSheets &shared)
{
    x = 0;
    y = 0;
    cellWidth = ScreenWidth;
    cellHeight = ScreenHeight;
    timer = 0;
    kind = pictureKind;
    finished = false;
    visible = false;
    LoadNullTableAndSheet(nullptr);
    if (pictureKind >= 0 && pictureKind < OwnRowCount) {
        const TitlePictureRow &row = TitlePictureRows[pictureKind];
        x = static_cast<float>(row.x);
        y = static_cast<float>(row.y);
        cellWidth = row.cellWidth;
        cellHeight = row.cellHeight;
        sheet = TakeGraph(row.sheet);
        if (row.animList != nullptr) LoadAnimation(animations, row.animList, row.animElem);
    } else if (pictureKind >= PadNameFirst && pictureKind < KeyHighlightFirst + NameRows) {
        // The name pictures share the scene's sheets and take a copy of their table.
        const bool padName = pictureKind < KeyNameFirst;
        const int row = padName ? pictureKind - PadNameFirst
                                : (pictureKind - (pictureKind < KeyHighlightFirst ? KeyNameFirst : KeyHighlightFirst));
        x = static_cast<float>(padName ? PadNameX : KeyNameX);
        y = static_cast<float>(NamesTop + NameCellHeight * row);
        cellWidth = NameCellWidth;
        cellHeight = NameCellHeight;
        sheet = padName ? shared.padSheet : pictureKind < KeyHighlightFirst ? shared.keySheet : shared.keyHighlightSheet;
        const Animation *table = padName ? shared.padAnimations : shared.keyAnimations;
        if (table != nullptr) std::memcpy(animations, table, sizeof animations);
    }
    SetAnimation(0);
}

void TitlePicture::RestartAnimation()
{
    timer = 0;
    SetAnimation(0);
}

void TitlePicture::ShowAnimation(int32_t number)
{
    if (CurrentAnimationNumber() != number) SetAnimation(number);
}

// The kind's rule over the scene's fields: which animation shows, where,
// and whether the picture is drawn this frame.
void TitlePicture::ApplyRule(const TitlePictureFields &f)
{
    const bool capturing = f.configStep < KEY_CONFIG_CONFIRM_STEP;
    if (kind == MenuKind) {
        ShowAnimation(f.cursor);
    } else if (kind >= DigitFirst && kind < DigitFirst + TITLE_PICTURE_DIGITS) {
        SetAnimation(f.digits[kind - DigitFirst]);
    } else if (kind == PasswordStateKind) {
        ShowAnimation(f.subState);
    } else if (kind == DigitCursorKind) {
        x = static_cast<float>(DigitCursorLeft + DigitPitch * f.cursor);
    } else if (kind == OptionCursorKind) {
        SetAnimation(f.cursor);
    } else if (kind == MagnificationKind) {
        SetAnimation(GameOptions.magnification - 1 + (f.cursor == MagnificationItem ? MagnificationHighlight : 0));
    } else if (kind == ArrowsKind) {
        if (f.cursor != MagnificationItem) {
            hideThisFrame = true;
            RestartAnimation();
        }
    } else if (kind == DeviceKind) {
        SetAnimation(f.configDevice);
    } else if (kind == StepMarkKind) {
        SetAnimation(f.configStep);
        y = static_cast<float>(NamesTop + NameCellHeight * f.configStep);
        hideThisFrame = !capturing;
    } else if (kind >= PadNameFirst && kind < KeyNameFirst) {
        const int row = kind - PadNameFirst;
        const bool pad = f.configDevice == KEY_CONFIG_UNDECIDED || f.configDevice == KEY_CONFIG_JOYPAD;
        SetAnimation(f.editPadBits[KeyConfigStepButton(row)] + (pad && f.configStep == row ? HighlightedPadName : 0));
    } else if (kind >= KeyNameFirst && kind < KeyHighlightFirst + NameRows) {
        const bool highlight = kind >= KeyHighlightFirst;
        const int row = kind - (highlight ? KeyHighlightFirst : KeyNameFirst);
        SetAnimation(KeyTableIndexOf(f.editKeyCodes[KeyConfigStepButton(row)]));
        const bool keys = f.configDevice == KEY_CONFIG_UNDECIDED || f.configDevice == KEY_CONFIG_KEYBOARD;
        if (highlight && !(keys && f.configStep == row)) hideThisFrame = true;
    }
}

void TitlePicture::UpdateTitlePicture(int32_t mode, TitlePictureFields fields)
{
    hideThisFrame = false;
    ApplyRule(fields);
    AdvanceAnimation();
    if (!hideThisFrame) Draw(0, 0);
    if (kind == BackKind && mode == OptionsMode) FadeScreen(0, 0, 0, OptionsDarkening);
    timer += 1;
}
