// The opening's step machine: which pictures show in which step, when each
// text starts, the fades, the hand-over from step to step and the skip into
// the closing fade, which captures the screen and fades it out with the music.
// The step change and the capture are shared with the ending.

#include "GameOpening.h"

#include "GameInput.h"
#include "GameMessage.h"
#include "GameRunState.h"
#include "GameScreen.h"
#include "GameTitle.h"
#include "Quarn.h"

namespace {

constexpr int FadeStrength = 25;
constexpr int MessageX = 32;
constexpr int MessageY = 176;
constexpr int MessageRate = 6;
constexpr int MessageHold = 900;
constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 240;

// Story steps 1-5 show one picture each.
constexpr int StoryPictureOfStep[7] = {-1, -1, 4, 5, 6, 7, -1};

} // namespace

OpeningScene::OpeningScene() : pictures()
{
    RunState.music[0] = Quarn::LoadSoundFile("GameData/bgm/00opening.mp3", 3, -1);
    frameGraph = Quarn::LoadImageAsGraph("GameData/img/op/frame.png", 0);
    for (int i = 0; i < OPENING_PICTURE_COUNT; ++i) pictures[i] = new OpeningPicture(i);
}

OpeningScene::~OpeningScene()
{
    DeletePicturesAndReleaseAll(pictures);
}

void StoryScene::SetStep(int32_t n)
{
    step = n;
    stepTimer = 0;
    fadeIn = 10;
    fadeOut = 0;
    MessageWindow.active = false;
    stepChanged = true;
}

void OpeningScene::StoryStep(int32_t t, int entry, int32_t fadeAt, int32_t next)
{
    if (t == 10) StartMessage(MessageX, MessageY, MessageRate, MessageHold, false, entry);
    if (t == fadeAt) fadeOut = 1;
    if (t > fadeAt + 10) SetStep(next);
}

// The step's row is chosen before SetStep may change the step.
bool OpeningScene::RunStep(int32_t t)
{
    switch (step) {
    case 0:
        Quarn::DrawDefaultFontText(117, 100, "鈴鳴工房 Presents", Quarn::PackScreenColor(255, 255, 255), 0);
        if (t == 120) fadeOut = 1;
        if (t > 130) SetStep(1);
        return false;
    case 1: {
        const int shown = t < 120 ? 0 : t < 140 ? 1 : t < 160 ? 2 : 3;
        pictures[shown]->SetVisible(true);
        if (t == 0) PlayMusicOnce(0);
        StoryStep(t, 0, 470, 2);
        return false;
    }
    case 2:
    case 3:
    case 4:
    case 5:
        pictures[StoryPictureOfStep[step]]->SetVisible(true);
        StoryStep(t, step - 1, 470, step + 1);
        return false;
    case 6:
        pictures[8]->SetVisible(true);
        pictures[9]->SetVisible(true);
        StoryStep(t, 5, 480, OPENING_CLOSING_STEP);
        return false;
    case OPENING_CLOSING_STEP:
        if (t == 0) {
            // The title's files load while the opening closes.
            if (!titlePreloaded) PreloadTitleScene();
            titlePreloaded = true;
            MessageWindow.active = false;
            fadeIn = 0;
            fadeOut = 1;
        }
        SetMusicVolume(255 - (t + 1) * FadeStrength);
        return t > 10;
    default:
        return false;
    }
}

// A new capture replaces the previous one, so repeated skips keep one graph.
void StoryScene::CaptureAndClose()
{
    if (captureGraph != 0) Quarn::ReleaseGraph(captureGraph);
    captureGraph = Quarn::CreateBlankGraph(ScreenWidth, ScreenHeight, 0);
    Quarn::CopyScreenToGraph(0, 0, ScreenWidth, ScreenHeight, captureGraph);
    SetStep(STORY_CLOSING_STEP);
}

bool OpeningScene::Update()
{
    const int32_t t = stepTimer;
    stepChanged = false;
    for (OpeningPicture *picture : pictures)
        if (picture != nullptr) picture->SetVisible(false);
    const bool done = RunStep(t);
    if (!stepChanged) stepTimer += 1;
    if (step > 0) {
        for (OpeningPicture *picture : pictures)
            if (picture != nullptr && picture->IsVisible()) picture->Update();
        Quarn::PutGraph(0, 0, frameGraph, 1);
    }
    StepMessageWindow();
    if (step == OPENING_CLOSING_STEP) Quarn::PutGraph(0, 0, captureGraph, 0);
    // The closing step takes the music down by its own timer.
    StepSceneFades(fadeIn, fadeOut, false);
    const GameButtons &buttons = GameInput.buttons;
    if (buttons.pause == 1 || buttons.attack == 1 || (step == OPENING_CLOSING_STEP && stepTimer == 0)) CaptureAndClose();
    return done;
}
