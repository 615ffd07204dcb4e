// Game play: the game scene of stage 1 played from its first frame, its
// banner included, on the software renderer at magnification 2 from the
// generated archive, with sound as the game runs it. Each timed frame is
// what the main loop does for it: clear, the scene's update, present. Until
// the committed input script of a whole stage exists, a bot plays: it holds
// right, slashes every sixtieth frame and jumps at walls and gaps (keeping
// the jump held while it rises), and its life is topped up so that it
// reaches the first gate, where the run ends. Figures: the mean, the 99th
// percentile and the worst frame, against the present alone of an
// unchanged screen; then the frames per second of 600 frames paced as the
// game paces them, from a fresh attempt.

#include "GameInput.h"
#include "GameMain.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"

#include "QnBench.h"
#include "QnBenchGame.h"
#include "Quarn.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int MAX_FRAMES = 3600;     // the bot's walk to the gate takes fewer
constexpr int PACED_FRAMES = 600;
constexpr int SLASH_EVERY = 60;

// The bot's buttons of this frame, as held-frame counters.
class GateBot {
public:
    void Press(const GameScene &scene)
    {
        const Player &p = *scene.player;
        const Stage &s = *scene.stage;
        const bool wallAhead = p.wallFront != 0;
        const bool floorAhead = s.TileAttributeAt(p.x + 16.0f * static_cast<float>(p.facing), p.y + 1.0f) != 0;
        bool jump = false;
        if (jumping_ && (p.GetStateNo() == PLAYER_JUMP_SQUAT || (p.IsAirborne() && p.vy < 0.0f))) {
            jump = true;
        } else if (!jumping_ && !p.IsAirborne() && (wallAhead || !floorAhead)) {
            jump = true;
            jumping_ = true;
        } else {
            jumping_ = false;
        }
        GameButtons &b = GameInput.buttons;
        b.right += 1;
        b.jump = jump ? b.jump + 1 : 0;
        b.attack = frame_ % SLASH_EVERY == 0 ? 1 : 0;
        for (int i = ATTACK_HISTORY_SIZE - 1; i > 0; --i) b.attackHistory[i] = b.attackHistory[i - 1];
        b.attackHistory[0] = b.attack;
        ++frame_;
    }

private:
    bool jumping_ = false;
    int frame_ = 0;
};

// A fresh attempt at stage 1, as the title's start makes it.
GameScene *FreshAttempt()
{
    DeleteSceneObject(SCENE_GAME);
    RunState = {};
    ResetRunState();
    RunState.scene = SCENE_GAME;
    GameInput.buttons = {};
    CreateSceneObject(SCENE_GAME);
    return GameSceneObject();
}

// One frame of play: the bot's buttons, clear, update, present. True when
// the scene goes on.
bool PlayFrame(GameScene &scene, GateBot &bot)
{
    bot.Press(scene);
    scene.player->AddLife(scene.player->GetMaxLife());
    Quarn::ClearTargetScreen(nullptr);
    const bool over = scene.Update();
    Quarn::PresentScreenDirect();
    return !over && RunState.phase == 0;
}

void RunGamePlay(const QnBench::Options &options)
{
    const int limit = options.quick ? 200 : MAX_FRAMES;
    const int paced = options.quick ? 60 : PACED_FRAMES;
    if (!QnBench::StartGameEngine("Game play", true)) return;
    {
        GameScene *scene = FreshAttempt();
        if (scene == nullptr) {
            std::printf("Game play: no game scene\n");
        } else {
            GateBot bot;
            std::vector<double> ms;
            ms.reserve(static_cast<size_t>(limit));
            for (int i = 0; i < limit; ++i) {
                const double t0 = QnBench::Seconds();
                const bool goesOn = PlayFrame(*scene, bot);
                ms.push_back((QnBench::Seconds() - t0) * 1000.0);
                if (!goesOn) break;
            }
            const size_t n = ms.size();
            const double present = QnBench::BestOf(1, [&] {
                for (size_t i = 0; i < n; ++i) Quarn::PresentScreenDirect();
            }) * 1000.0 / static_cast<double>(n);
            double sum = 0.0;
            for (double v : ms) sum += v;
            std::vector<double> sorted = ms;
            std::sort(sorted.begin(), sorted.end());
            std::printf("Game play: %zu frames to the first gate (x %.0f)\n", n, static_cast<double>(scene->player->x));
            QnBench::PrintCompared("Game play frame mean (clear, update, present)", sum / static_cast<double>(n),
                                   "PresentScreenDirect alone", present, "ms/frame");
            QnBench::PrintFigure("Game play frame 99th percentile", sorted[(n - 1) * 99 / 100], "ms");
            QnBench::PrintFigure("Game play worst frame", sorted.back(), "ms");

            // Paced as the main loop paces it, from a fresh attempt.
            scene = FreshAttempt();
            GateBot pacedBot;
            GameLoop = {};
            const double t0 = QnBench::Seconds();
            for (int i = 0; i < paced && scene != nullptr; ++i) {
                WaitFrame(60);
                if (!PlayFrame(*scene, pacedBot)) break;
            }
            QnBench::PrintFigure("Game play paced frames per second", paced / (QnBench::Seconds() - t0), "fps");
        }
        DeleteSceneObject(SCENE_GAME);
        RunState = {};
    }
    QnBench::EndGameEngine();
}

QnBench::Register reg("game-play", RunGamePlay);

} // namespace
