// The pictures of the front-end scenes (opening, title, ending, game over):
// an Actor with the picture's kind and a visible flag the owning scene sets
// each frame. Each scene has its own variant with one constructor that sets
// the picture up from its kind and one update; this header holds the common
// class and the variants of the opening, the game-over screen and the ending
// (the title's has a header of its own).
#pragma once

#include "GameActor.h"

#include <cstddef>
#include <cstdint>

// Releases every graph and every sound handle of the engine.
void ReleaseEveryGraphAndSound();

// How every front-end scene ends: its pictures are deleted, then every graph
// and every sound handle of the engine is released.
template <typename Picture, size_t N> void DeletePicturesAndReleaseAll(Picture *(&pictures)[N])
{
    for (Picture *&picture : pictures) {
        delete picture;
        picture = nullptr;
    }
    ReleaseEveryGraphAndSound();
}

// A picture's sheet, position, cell and table, by kind (GameScenePicture.cpp).
struct FixedPictureRow;

class ScenePicture : public Actor {
public:
    ScenePicture() = default;

    void SetVisible(bool flag) { visible = flag; }
    bool IsVisible() const { return visible; }

    int32_t kind = 0;      // index in its scene; the opening keeps its movement delay here
    bool visible = false;

protected:
    // The common set-up after the variant's position and cell: the null
    // animation table first, then the sheet (none for an empty path).
    void LoadNullTableAndSheet(const char *sheetPath);
    // Kind, flags, then position, cell, sheet and table from the kind's row
    // (a kind past the rows keeps the position and cell set before, and has
    // no sheet), then animation 0.
    void SetUpFromRow(int pictureKind, const FixedPictureRow *rows, int rowCount);
};

// A picture of the opening's story steps: it waits its delay, then slides
// into place and stays there.
class OpeningPicture : public ScenePicture {
public:
    explicit OpeningPicture(int pictureIndex);
    void Update();
};

// A picture of the game-over screen: the backdrop, the caption, the menu
// cursor (kind 2) and the four password digits (kinds 4-7).
class GameOverPicture : public ScenePicture {
public:
    explicit GameOverPicture(int pictureKind);
    // The cursor shows the selection and each digit its value; both are set
    // anew every frame, so they always show their first frame.
    void Update(int32_t selection, const int32_t digits[4]);
    void Restart();
};

// A picture of the ending: the illustration (kind 0) and the caption strip
// (kind 1); kinds 2-31 have no sheet.
class EndingPicture : public ScenePicture {
public:
    explicit EndingPicture(int pictureKind);
    void Update();
};
