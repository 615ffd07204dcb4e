// The game's one run state and the scene machine over it: which scene runs,
// the stage and restart point reached, the game scene's phase machine, lives,
// items, the flags several objects read and the eight music slots. The main
// loop changes scenes through ChangeScene and ReturnToTitle; every scene reads
// and writes the fields it owns directly.
#pragma once

#include <cstdint>

enum SceneId : int32_t {
    SCENE_QUIT = -1,
    SCENE_OPENING = 0,
    SCENE_TITLE = 1,
    SCENE_GAME = 2,
    SCENE_GAME_OVER = 3,
    SCENE_ENDING = 4,
};

// The game scene's phases (RunState.phase): ordinary play, or one of the
// events of a stage that take the world out of it.
enum ScenePhase : int32_t {
    PHASE_PLAY = 0,
    PHASE_SECTION_TRANSITION = 1,   // a gate reached: the view scrolls into the next section
    PHASE_BOSS_ENTRANCE = 2,
    PHASE_AFTER_BOSS = 3,           // the boss defeated, until its object is gone
    PHASE_STAGE_CLEAR = 4,
};

constexpr int MUSIC_SLOT_COUNT = 8;
// Stage number the game-over screen sets when the player goes back to the title.
constexpr int32_t STAGE_BACK_TO_TITLE = 99;

struct RunStateRecord {
    int32_t scene{};           // a SceneId
    int32_t stage{};           // 1-5, or STAGE_BACK_TO_TITLE
    int32_t progress{};        // restart point within the stage
    int32_t phase{};           // the game scene's ScenePhase
    int32_t phaseTimer{};
    int32_t subPhase{};
    int32_t lives{};           // below 0 when the game scene ends: game over
    int32_t items{};
    bool nineLives{};
    bool freeze{};
    bool bossGauge{};
    int32_t frameCounter{};
    bool flashRequested{};     // cleared by the main loop at the start of every frame
    int32_t flashColor[4]{};   // red, green, blue, alpha
    int32_t music[MUSIC_SLOT_COUNT]{};   // sound handles of the current scene
};

// All zero at program start; the game's start-up sets scene and the rest.
extern RunStateRecord RunState;

// stage 1, progress 0, lives 2, items 0, nine lives off; nothing else.
void ResetRunState();
void SetPhase(int32_t phase);
void SetSubPhase(int32_t subPhase);
void RequestFlash(int32_t red, int32_t green, int32_t blue, int32_t alpha);

// Deletes the scene whose update reported it is done and makes the next one.
void ChangeScene();
// Esc from any scene above the opening: back to a fresh title.
void ReturnToTitle();
