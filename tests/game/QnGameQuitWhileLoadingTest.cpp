// Esc on the title while it fades out after START, when the game scene's
// files are being made ahead on the loading threads: on the software
// renderer, Direct3D 9 and Direct3D 11 the program ends as it ends from a
// still title, and no tracked block is left. The committed "clear" script
// brings the title and presses START (X); Esc follows on a frame of the
// 30-frame fade-out, before the game scene is built. The short form tries
// each renderer at two frames of the fade-out; QN_QUIT_TRIES=n tries n
// frames spread over it (the long form, GameQuitWhileLoadingLongTest).

#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"
#include "QnGameRenderers.h"
#include "QnGameScript.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using QnGameTest::NameOf;
using QnGameTest::Renderer;

constexpr int FADE_OUT_FRAMES = 30;   // START's fade-out before the game scene is built
constexpr int SHORT_TRIES = 2;
constexpr uint32_t ATTACK = QnGameScript::Bit(5);   // X, the menu's decision

// The frame of the script whose buttons press START on the title: the
// second press of the attack button (the first skips the opening).
int StartFrame(const std::vector<QnGameScript::ScriptLine> &script)
{
    int presses = 0;
    for (const QnGameScript::ScriptLine &line : script)
        if ((line.buttons & ATTACK) != 0 && ++presses == 2) return line.frame;
    return -1;
}

int Tries()
{
    const char *tries = std::getenv("QN_QUIT_TRIES");
    return tries != nullptr && std::atoi(tries) > 0 ? std::atoi(tries) : SHORT_TRIES;
}

// The frame of the fade-out that try `t` of `tries` presses Esc on, from the
// one right after START to the last before the game scene: the short form
// takes the first and the ninth.
int EscOffset(int t, int tries)
{
    if (tries == SHORT_TRIES) return t == 0 ? 1 : 9;
    return 1 + t * (FADE_OUT_FRAMES - 2) / (tries - 1 > 0 ? tries - 1 : 1);
}

} // namespace

TEST(GameQuitWhileLoading, EscDuringStartsFadeOutEndsTheProgramOnEveryRenderer)
{
    const std::vector<QnGameScript::ScriptLine> script = QnGameTest::LoadScript(L"clear");
    const int start = StartFrame(script);
    ASSERT_GT(start, 0);
    const int tries = Tries();
    for (Renderer renderer : QnGameTest::RENDERERS) {
        for (int t = 0; t < tries; ++t) {
            const int esc = start + EscOffset(t, tries);
            SCOPED_TRACE(testing::Message() << NameOf(renderer) << ", Esc on frame " << esc);
            int pending = -1;
            {
                QnGameTest::GameRun run(renderer);
                ASSERT_TRUE(run.Started());
                ASSERT_TRUE(QnGameTest::DrawsWith(renderer));
                run.Replay(script, esc, [&](int frame) {
                    if (frame == start) {
                        EXPECT_EQ(SCENE_TITLE, RunState.scene) << "START is pressed on the title";
                    }
                    if (frame == esc - 1) {
                        // Still the title's fade-out: the game scene is not built.
                        EXPECT_EQ(SCENE_TITLE, RunState.scene);
                        EXPECT_EQ(nullptr, GameSceneObject());
                        pending = Quarn::GetPendingAsyncLoadCount();
                        run.AddButtons(QnGameScript::ESCAPE_BIT);
                    }
                    return true;
                });
                EXPECT_TRUE(run.Ended()) << "Esc on the title ends the program";
                EXPECT_EQ(SCENE_QUIT, RunState.scene);
            }
            EXPECT_EQ(Quarn::GetAllocationCount(), 0) << "tracked blocks left by the end";
            std::printf("%s, Esc on frame %d: %d loads pending at the Esc\n", NameOf(renderer), esc, pending);
        }
    }
    for (const std::string &text : QnGameTest::Messages.texts) ADD_FAILURE() << "message box: " << text;
}
