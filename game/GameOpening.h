// The opening, scene 0: the maker's caption, six illustrated story steps with
// typewriter texts under a picture frame, and a closing fade of a captured
// screen into the title. Attack or pause skips to the closing fade. The
// scene table creates it at start-up and deletes it when Update reports done.
#pragma once

#include "GameScenePicture.h"

#include <cstdint>

constexpr int OPENING_PICTURE_COUNT = 32;
constexpr int OPENING_CLOSING_STEP = 99;

class OpeningScene {
public:
    OpeningScene();
    ~OpeningScene();
    OpeningScene(const OpeningScene &) = delete;
    OpeningScene &operator=(const OpeningScene &) = delete;

    // One frame; true when the opening is done.
    bool Update();
    void SetStep(int32_t n);

    OpeningPicture *pictures[OPENING_PICTURE_COUNT]{};
    int32_t frameGraph{};
    int32_t step{};          // 0-6, or 99 for the closing fade
    int32_t stepTimer{};     // frames in the current step
    int32_t captureGraph{};  // the screen shown during the closing fade, 0 for none
    int32_t fadeIn{};
    int32_t fadeOut{};
    bool stepChanged{};      // the step changed during this frame's update

private:
    bool RunStep(int32_t t);
    void StoryStep(int32_t t, int entry, int32_t fadeAt, int32_t next);
    void CaptureAndClose();
};
