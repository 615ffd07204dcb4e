// The ending's frame: its one story step with the closing text, the picture
// frame drawn between the illustration and the caption strip, the fades with
// the music and the capture that starts the closing fade.

#include "GameEnding.h"

#include "GameInput.h"
#include "GameMessage.h"
#include "GameRunState.h"
#include "GameScreen.h"
#include "GameTitle.h"
#include "Quarn.h"

namespace {

constexpr int FadeSteps = 10;
constexpr int MusicSlot = 0;
constexpr int SoundBuffers = 3;
constexpr int TextStartsAt = 10;   // stepTimer of the text's first frame
constexpr int ClosingFrames = 10;   // the closing step ends when its timer passes this
constexpr int MessageX = 32;
constexpr int MessageY = 176;
constexpr int MessageRate = 6;
constexpr int MessageHold = 900;
constexpr int ClosingEntry = 6;
constexpr int IllustrationKind = 0;
constexpr int CaptionKind = 1;

} // namespace

EndingScene::EndingScene() : pictures()
{
    RunState.music[MusicSlot] = Quarn::LoadSoundFile("GameData/bgm/02option.mp3", SoundBuffers, -1);
    frameGraph = Quarn::LoadImageAsGraph("GameData/img/op/frame.png", 0);
    for (int kind = 0; kind < ENDING_PICTURE_COUNT; ++kind) pictures[kind] = new EndingPicture(kind);
}

EndingScene::~EndingScene()
{
    DeletePicturesAndReleaseAll(pictures);
}

bool EndingScene::Update()
{
    const int32_t t = stepTimer;
    stepChanged = false;
    for (EndingPicture *picture : pictures)
        if (picture != nullptr) picture->SetVisible(false);
    bool done = false;
    if (step == 0) {
        pictures[IllustrationKind]->SetVisible(true);
        pictures[CaptionKind]->SetVisible(true);
        if (t == TextStartsAt) StartMessage(MessageX, MessageY, MessageRate, MessageHold, true, ClosingEntry);
    } else if (step == STORY_CLOSING_STEP) {
        if (t == 0) {
            // The title's files load while the ending closes.
            PreloadTitleScene();
            MessageWindow.active = false;
            fadeIn = 0;
            fadeOut = 1;
        }
        done = t > ClosingFrames;
    }
    if (!stepChanged) stepTimer += 1;
    // The frame covers the illustration's edges but not the caption strip above it.
    for (int kind = 0; kind < ENDING_PICTURE_COUNT; ++kind) {
        EndingPicture *picture = pictures[kind];
        if (picture != nullptr && picture->IsVisible()) picture->Update();
        if (kind == IllustrationKind) Quarn::PutGraph(0, 0, frameGraph, 1);
    }
    StepMessageWindow();
    if (step == STORY_CLOSING_STEP) Quarn::PutGraph(0, 0, captureGraph, 0);
    if (fadeIn == FadeSteps) PlayMusicLoop(MusicSlot);
    StepSceneFades(fadeIn, fadeOut, true);
    // The window's step above runs first, so the press that closes the
    // complete text also starts the closing fade.
    const GameButtons &buttons = GameInput.buttons;
    if (buttons.pause == 1 || (t > TextStartsAt && buttons.attack == 1 && !MessageWindow.active) ||
        (step == STORY_CLOSING_STEP && stepTimer == 0))
        CaptureAndClose();
    return done;
}
