// The opening, scene 0: the maker's caption, six illustrated story steps with
// typewriter texts under a picture frame, and a closing fade of a captured
// screen into the title. Attack or pause skips to the closing fade. The
// scene table creates it at start-up and deletes it when Update reports done.
#pragma once

#include "GameScenePicture.h"

#include <cstdint>

constexpr int OPENING_PICTURE_COUNT = 32;
constexpr int STORY_CLOSING_STEP = 99;
constexpr int OPENING_CLOSING_STEP = STORY_CLOSING_STEP;

// What the opening and the ending share: the step and its timer, the
// picture frame, the fades and the closing fade over a capture of the screen.
class StoryScene {
public:
    // A new step with a fresh fade-in and the message window closed.
    void SetStep(int32_t n);

    int32_t frameGraph{};
    int32_t step{};          // the story step, or STORY_CLOSING_STEP for the closing fade
    int32_t stepTimer{};     // frames in the current step
    int32_t captureGraph{};  // the screen shown during the closing fade, 0 for none
    int32_t fadeIn{10};
    int32_t fadeOut{};
    bool stepChanged{};      // the step changed during this frame's update

protected:
    // Captures the screen as it is now and starts the closing fade.
    void CaptureAndClose();
};

class OpeningScene : public StoryScene {
public:
    OpeningScene();
    ~OpeningScene();
    OpeningScene(const OpeningScene &) = delete;
    OpeningScene &operator=(const OpeningScene &) = delete;

    // One frame; true when the opening is done.
    bool Update();

    OpeningPicture *pictures[OPENING_PICTURE_COUNT]{};

private:
    bool RunStep(int32_t t);
    bool titlePreloaded{};   // a repeated skip re-enters the closing step
    void StoryStep(int32_t t, int entry, int32_t fadeAt, int32_t next);
};
