// The ending, scene 4: a picture in the picture frame under a caption strip
// and the closing text in the typewriter window, which waits for the attack
// button; closing it (or pause at any time) fades a capture of the screen
// out with the music, and the title follows. Built like the opening, with
// one story step and the closing fade. The scene table creates it after a
// cleared stage.
#pragma once

#include "GameOpening.h"
#include "GameScenePicture.h"

constexpr int ENDING_PICTURE_COUNT = 32;

class EndingScene : public StoryScene {
public:
    EndingScene();
    ~EndingScene();
    EndingScene(const EndingScene &) = delete;
    EndingScene &operator=(const EndingScene &) = delete;

    // One frame; true when the ending is done.
    bool Update();

    EndingPicture *pictures[ENDING_PICTURE_COUNT]{};
};
