// The game-over screen's frame: the menu with its wrapping cursor, the
// confirm, the fades (the music falls with the closing one) and the choice
// handed to the scene machine through the run state.

#include "GameOver.h"

#include "GameInput.h"
#include "GameRunState.h"
#include "GameScreen.h"
#include "GameTitle.h"
#include "Quarn.h"

namespace {

constexpr int FadeSteps = 10;
constexpr int DoneAfter = 30;   // fade-out frames before the scene ends
constexpr int SoundBuffers = 3;
constexpr int CursorSound = 0;
constexpr int ConfirmSound = 1;
constexpr int MusicSlot = 0;

} // namespace

GameOverScene::GameOverScene()
    : pictures(), fadeIn(FadeSteps), fadeOut(0), selection(GAME_OVER_CONTINUE), passwordDigits(), sounds()
{
    StagePasswordDigits(RunState.stage, RunState.nineLives, passwordDigits);
    RunState.music[MusicSlot] = Quarn::LoadSoundFile("GameData/bgm/03gameover.mp3", SoundBuffers, -1);
    sounds[CursorSound] = Quarn::LoadSoundFile("GameData/se/title/cursor00.wav", SoundBuffers, -1);
    sounds[ConfirmSound] = Quarn::LoadSoundFile("GameData/se/title/cursor01.wav", SoundBuffers, -1);
    for (int kind = 0; kind < GAME_OVER_PICTURE_COUNT; ++kind) pictures[kind] = new GameOverPicture(kind);
}

GameOverScene::~GameOverScene()
{
    DeletePicturesAndReleaseAll(pictures);
}

// A sound starts again from the top when it is played while still playing.
void GameOverScene::RestartSound(int slot)
{
    Quarn::StopSoundHandle(sounds[slot]);
    Quarn::PlaySoundHandle(sounds[slot], 1, 1);
}

bool GameOverScene::Update()
{
    for (GameOverPicture *picture : pictures) picture->SetVisible(true);
    if (fadeIn == FadeSteps) PlayMusicLoop(MusicSlot);
    if (fadeIn == 0 && fadeOut == 0) {
        // Up and down held together both fire: the cursor ends where it was.
        if (RepeatUp()) {
            selection -= 1;
            RestartSound(CursorSound);
        }
        if (RepeatDown()) {
            selection += 1;
            RestartSound(CursorSound);
        }
        if (selection > GAME_OVER_TO_TITLE) selection = GAME_OVER_CONTINUE;
        if (selection < GAME_OVER_CONTINUE) selection = GAME_OVER_TO_TITLE;
        if (GameInput.buttons.attack == 1 || GameInput.buttons.pause == 1) {
            RestartSound(ConfirmSound);
            fadeOut = 1;
            // Back to the title: its files load while this screen fades out
            // (a continue builds the stage from what it kept).
            if (selection == GAME_OVER_TO_TITLE) PreloadTitleScene();
        }
    }
    // Tested before this frame's fade step: the scene ends 30 frames after the confirm.
    bool done = false;
    if (fadeOut > DoneAfter) {
        if (selection == GAME_OVER_TO_TITLE) RunState.stage = STAGE_BACK_TO_TITLE;
        done = true;
    }
    for (GameOverPicture *picture : pictures)
        if (picture->IsVisible()) picture->Update(selection, passwordDigits);
    StepSceneFades(fadeIn, fadeOut, true);
    return done;
}
