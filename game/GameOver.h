// The game-over screen, scene 3: the game-over picture, a two-item menu
// (continue, back to the title) and the password of the stage being played.
// Up and down move the cursor, attack or pause confirms; after a fade to
// black Update reports done and the scene machine continues the stage or
// returns to the title. The scene table creates it after a lost game.
#pragma once

#include "GamePassword.h"
#include "GameScenePicture.h"

#include <cstdint>

constexpr int GAME_OVER_PICTURE_COUNT = 8;
constexpr int GAME_OVER_SOUND_COUNT = 30;   // 0 cursor, 1 confirm

enum GameOverChoice : int32_t {
    GAME_OVER_CONTINUE = 0,
    GAME_OVER_TO_TITLE = 1,
};

class GameOverScene {
public:
    GameOverScene();
    ~GameOverScene();
    GameOverScene(const GameOverScene &) = delete;
    GameOverScene &operator=(const GameOverScene &) = delete;

    // One frame; true once the confirmed choice has faded out.
    bool Update();

    GameOverPicture *pictures[GAME_OVER_PICTURE_COUNT]{};   // index = kind
    int32_t fadeIn{};
    int32_t fadeOut{};
    int32_t selection{};   // a GameOverChoice
    int32_t passwordDigits[PASSWORD_DIGIT_COUNT]{};
    int32_t sounds[GAME_OVER_SOUND_COUNT]{};

private:
    void RestartSound(int slot);
};
