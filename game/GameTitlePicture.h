// The title's pictures: one per kind 0-46, each set up from the kind's row
// (sheet, animation pair, position, cell), the key configuration's name
// pictures from the sheets the scene loaded once. The title scene makes them
// visible per mode and runs their update, which applies the kind's rule to
// the scene's current fields, advances and draws the picture.
#pragma once

#include "GameAnimation.h"
#include "GameInput.h"
#include "GameScenePicture.h"

#include <cstdint>

constexpr int TITLE_PICTURE_DIGITS = 4;
constexpr int TITLE_PICTURE_USED = 10;

// The sheets and tables of the joypad and key name pictures (kinds 20-46),
// loaded by the scene before its pictures and copied into each of them.
struct TitleSharedSheets {
    int32_t padSheet{};
    const Animation *padAnimations{};
    int32_t keySheet{};
    int32_t keyHighlightSheet{};
    const Animation *keyAnimations{};
};

// A copy of the scene's fields from its cursor to the captured codes: what
// the kinds' rules read.
struct TitlePictureFields {
    int32_t cursor{};
    int32_t subState{};
    int32_t digits[TITLE_PICTURE_DIGITS]{};
    int32_t configDevice{};
    int32_t configStep{};
    int32_t editPadBits[ASSIGNMENT_SIZE]{};
    int32_t editKeyCodes[ASSIGNMENT_SIZE]{};
    int32_t usedPadBits[TITLE_PICTURE_USED]{};
    int32_t usedKeyCodes[TITLE_PICTURE_USED]{};
};

// Queues every own sheet of the title's pictures (see GamePreload.h).
void PreloadTitlePictureFiles();

class TitlePicture : public ScenePicture {
public:
    TitlePicture(int pictureKind, const TitleSharedSheets &shared);

    // Timer 0 and animation 0, as on every mode switch.
    void RestartAnimation();
    // The kind's rule, one animation tick, the drawing (unless the rule hid
    // the picture this frame) and the picture's timer.
    void UpdateTitlePicture(int32_t mode, TitlePictureFields fields);

    bool hideThisFrame = false;

private:
    void ApplyRule(const TitlePictureFields &fields);
    // Switches to the numbered animation unless it already shows; a number
    // the table lacks leaves the current one.
    void ShowAnimation(int32_t number);
};
