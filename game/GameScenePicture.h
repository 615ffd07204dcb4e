// The pictures of the front-end scenes (opening, title, ending, game over):
// an Actor with the picture's kind and a visible flag the owning scene sets
// each frame. Each scene has its own variant with one constructor that sets
// the picture up from its kind and one update; this header holds the common
// class and the opening's variant.
#pragma once

#include "GameActor.h"

#include <cstdint>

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
};

// A picture of the opening's story steps: it waits its delay, then slides
// into place and stays there.
class OpeningPicture : public ScenePicture {
public:
    explicit OpeningPicture(int pictureIndex);
    void Update();
};
