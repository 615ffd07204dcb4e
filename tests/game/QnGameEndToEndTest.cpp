// The whole game end to end on the real engine: the committed input scripts
// (scripts/*.txt, made by tools/QnGameScriptBot.cpp) replayed from StartGame
// through the per-frame key seam alone, in a copy of the game's folder, on
// the software renderer at magnification 2 with sound into the null device.
// "continue": every life lost, the game-over screen, a continue, every life
// lost again and back to the title. "clear": stage 1 through both gates, the
// boss fight, the clear, the ending, the title and Esc on it. Each replay's
// log of run-state changes is compared whole with the committed one
// (scripts/*.log), naming the first frame that differs; on the way the
// window is captured, saved as PNG files in the "GameEndToEnd" folder beside
// the program and checked: the opening, the title menu, the game-over screen
// and the ending against the generator's expected frames, the banner, the
// HUD, the pause sign, the boss's gauge, the boss and its warning by their
// opaque pixels, the boss's defeat flash as white below the HUD strip. Esc
// leaves the game scene and the game-over screen for a fresh title and does
// nothing in the opening.

#include "GameInput.h"
#include "GameMain.h"
#include "GameRandom.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"
#include "QnGameRealEngine.h"
#include "QnGameScreenFixture.h"
#include "QnGameScript.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using QnGameScript::ScriptLine;

constexpr int HUD_HEIGHT = 20;
constexpr uint16_t WHITE = 0xFFFF;
constexpr int WARNING_COVERED = 32;   // of the 640 pixels of the sign checked

using QnGameTest::LoadScript;

std::vector<std::string> LoadLog(const std::wstring &name)
{
    return QnGameScript::LogLines(QnGameTest::ReadWholeFile(std::wstring(QN_GAME_SCRIPTS_DIR) + L"/" + name + L".log"));
}

// The whole log against the expected one: the first line that differs, by
// its frame.
testing::AssertionResult SameLog(const std::vector<std::string> &got, const std::vector<std::string> &expected)
{
    int frame = 0;
    const int i = QnGameScript::FirstDifference(got, expected, &frame);
    if (i < 0) return testing::AssertionSuccess();
    const size_t at = static_cast<size_t>(i);
    return testing::AssertionFailure() << "the logs part at frame " << frame << ": \""
                                       << (at < got.size() ? got[at] : "(none)") << "\", expected \""
                                       << (at < expected.size() ? expected[at] : "(none)") << "\"";
}

std::wstring CaptureFolder()
{
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::wstring path = program;
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"GameEndToEnd";
}

QnGameTest::Capture Shown(const wchar_t *savedAs)
{
    QnGameTest::Capture shown;
    EXPECT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown, GameOptions.magnification));
    EXPECT_TRUE(QnGameTest::SaveCapturePng(shown, CaptureFolder(), savedAs)) << "saving a capture";
    return shown;
}

using QnGameScript::HeldButtons;

class GameEndToEndTest : public QnGameTest::RealGameTest {
protected:
    void SetUp() override
    {
        // The random numbers start as the program's do.
        GameRandomState = {1};
        HeldButtons = 0;
        QnGameTest::RealGameTest::SetUp();
        GameSeams.readKeyState = QnGameScript::ReadHeldKeys;
    }

    // Replays the script from the start: after every frame the log is kept
    // and the watcher sees the frame's number; it may add buttons to the
    // next frame (extra) or stop the replay. Stops at the script's end, after frame `last`, when the loop
    // ends (then the game is ended as the program ends it) or on a fatal
    // failure. The frames run.
    int Replay(const std::vector<ScriptLine> &script, int last = INT32_MAX,
               const std::function<void(int frame)> &watch = nullptr)
    {
        size_t next = 0;
        uint32_t held = 0;
        const int end = script.empty() ? 0 : script.back().frame;
        int frame = 0;
        for (; frame < end && frame <= last && !stop && !HasFatalFailure(); ++frame) {
            while (next < script.size() && script[next].frame <= frame) held = script[next++].buttons;
            HeldButtons = held | extra;
            extra = 0;
            if (!RunGameFrame()) {
                log.Observe(frame);
                EndGame();
                started_ = false;
                ended = true;
                return frame + 1;
            }
            log.Observe(frame);
            if (watch) watch(frame);
        }
        return frame;
    }

    // The frame the log first shows the scene, from the frame given; -1.
    int FirstFrameOf(int32_t scene, int from = 0) const
    {
        for (const std::string &line : log.lines) {
            const int frame = std::atoi(line.c_str());
            if (frame >= from && line.find(" scene " + std::to_string(scene) + " ") != std::string::npos) return frame;
        }
        return -1;
    }

    // Captures the window; true, and the capture saved, when it passes the
    // check. The last failure of each capture is kept for the report.
    bool Seen(const wchar_t *savedAs, const std::function<testing::AssertionResult(const QnGameTest::Capture &)> &check)
    {
        QnGameTest::Capture shown;
        if (!QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown, GameOptions.magnification)) return false;
        const testing::AssertionResult passed = check(shown);
        if (!passed) {
            misses[savedAs] = passed.message();
            return false;
        }
        EXPECT_TRUE(QnGameTest::SaveCapturePng(shown, CaptureFolder(), savedAs)) << "saving a capture";
        return true;
    }

    QnGameScript::SceneLog log;
    std::map<std::wstring, std::string> misses;   // why the last check of each capture failed
    uint32_t extra = 0;   // buttons added to the script's in the coming frame
    bool stop = false;    // set by a watcher: the replay ends after this frame
    bool ended = false;
};

} // namespace

TEST_F(GameEndToEndTest, ContinueLosesEveryLifeContinuesAndLosesAgainToTheTitle)
{
    const std::vector<ScriptLine> script = LoadScript(L"continue");
    const std::vector<std::string> expected = LoadLog(L"continue");
    int title = -1, game = -1, gameOver = -1, paused = -1;
    bool pauseSeen = false;
    Replay(script, INT32_MAX, [&](int frame) {
        const int32_t scene = RunState.scene;
        if (scene == SCENE_TITLE && title < 0) title = frame;
        if (scene == SCENE_GAME && game < 0) game = frame;
        if (scene == SCENE_GAME_OVER && gameOver < 0) gameOver = frame;
        if (scene == SCENE_TITLE && title >= 0 && frame == title + 20 && gameOver < 0) {
            EXPECT_TRUE(QnGameTest::SameScreen(Shown(L"title-menu.png"), QnGameTest::ExpectedScreen(L"title-menu-0.png")));
        }
        if (game >= 0 && frame == game + 60) {
            // The banner's letters and sign, the HUD's lives and items.
            const QnGameTest::Capture shown = Shown(L"game-banner.png");
            for (int k = 0; k < 5; ++k) {
                const std::string letter = "system/ctrl_00" + std::to_string(k) + ".png";
                EXPECT_TRUE(QnGameTest::ShowsCell(shown, letter.c_str(), 0, 0, 24, 32, 104 + 24 * k, 96));
            }
            EXPECT_TRUE(QnGameTest::ShowsCell(shown, "system/ctrl05.png", 0, 0, 48, 16, 224, 112));
            EXPECT_TRUE(QnGameTest::ShowsCell(shown, "item/item.png", 0, 0, 16, 16, 2, 2));
            EXPECT_TRUE(QnGameTest::ShowsCell(shown, "system/number.png", 2 * 8, 0, 8, 8, 26, 10)) << "two lives";
        }
        const GameScene *s = GameSceneObject();
        if (s != nullptr && s->paused && paused < 0) paused = frame;
        if (paused >= 0 && frame == paused + 5) {
            pauseSeen = true;
            EXPECT_TRUE(s != nullptr && s->paused);
            EXPECT_TRUE(QnGameTest::ShowsCell(Shown(L"game-paused.png"), "system/ctrl06.png", 0, 0, 48, 16, 136, 112));
        }
        if (gameOver >= 0 && frame == gameOver + 20 && log.lines.size() < 8) {
            // Stage 1's password, 0 4 7 1, under the menu.
            EXPECT_TRUE(QnGameTest::SameScreen(Shown(L"game-over.png"), QnGameTest::ExpectedScreen(L"game-over.png")));
        }
    });
    EXPECT_TRUE(SameLog(log.lines, expected));
    EXPECT_TRUE(pauseSeen);
    EXPECT_FALSE(ended) << "the program goes on on the title";
    QnGameTest::ExpectAFreshTitle();
    for (const std::string &text : QnGameTest::Messages.texts) ADD_FAILURE() << "message box: " << text;
}

TEST_F(GameEndToEndTest, EscOnTheGameOverScreenReturnsToAFreshTitle)
{
    int gameOver = -1;
    Replay(LoadScript(L"continue"), INT32_MAX, [&](int frame) {
        if (RunState.scene == SCENE_GAME_OVER && gameOver < 0) gameOver = frame;
        if (gameOver >= 0 && frame == gameOver + 10) extra = QnGameScript::ESCAPE_BIT;
        if (gameOver >= 0 && frame == gameOver + 11) {
            QnGameTest::ExpectAFreshTitle();
            stop = true;
        }
    });
    ASSERT_GT(gameOver, 0);
    EXPECT_TRUE(stop);
}

TEST_F(GameEndToEndTest, EscInTheOpeningDoesNothingAndInTheGameSceneReturnsToAFreshTitle)
{
    const std::vector<ScriptLine> script = LoadScript(L"continue");
    const std::vector<std::string> expected = LoadLog(L"continue");
    const int game = std::atoi(expected.at(2).c_str());
    ASSERT_EQ(SCENE_GAME, std::atoi(expected.at(2).substr(expected.at(2).find("scene ") + 6).c_str()));
    int escaped = -1;
    Replay(script, game + 300, [&](int frame) {
        if (frame == 10) extra = QnGameScript::ESCAPE_BIT;   // in the opening: nothing happens
        if (frame == 12) {
            EXPECT_EQ(SCENE_OPENING, RunState.scene);
        }
        if (frame == game + 200) {
            ASSERT_EQ(SCENE_GAME, RunState.scene);
            extra = QnGameScript::ESCAPE_BIT;
            escaped = frame + 1;
        }
        if (escaped >= 0 && frame == escaped) {
            QnGameTest::ExpectAFreshTitle();
            stop = true;
        }
    });
    ASSERT_GT(escaped, 0);
    EXPECT_TRUE(stop);
    // Up to the Esc the log is the script's own: the opening ignored it.
    ASSERT_GE(log.lines.size(), 4u);
    const std::vector<std::string> before(log.lines.begin(), log.lines.begin() + 3);
    EXPECT_TRUE(SameLog(before, std::vector<std::string>(expected.begin(), expected.begin() + 3)));
}

TEST_F(GameEndToEndTest, ClearPlaysStageOneThroughTheBossAndTheEndingAndQuitsOnTheTitle)
{
    const std::vector<ScriptLine> script = LoadScript(L"clear");
    const std::vector<std::string> expected = LoadLog(L"clear");
    // The settings file is written again when the program ends.
    ASSERT_TRUE(DeleteFileW(folder_->file(L"option.ini").c_str()));
    int ending = -1, titles = 0;
    int32_t scene = RunState.scene;
    bool gaugeSeen = false, bossGone = false, warningSeen = false, flashSeen = false, bossSeen = false;
    Replay(script, INT32_MAX, [&](int frame) {
        if (RunState.scene != scene) {
            scene = RunState.scene;
            if (scene == SCENE_TITLE) ++titles;
            if (scene == SCENE_ENDING) ending = frame;
        }
        if (frame == 59) {
            EXPECT_TRUE(QnGameTest::SameScreen(Shown(L"opening.png"), QnGameTest::ExpectedScreen(L"opening-caption.png")));
        }
        if (ending >= 0 && frame == ending + 400) {
            EXPECT_EQ(2, RunState.stage) << "the stage after the cleared one";
            EXPECT_TRUE(QnGameTest::SameScreen(Shown(L"ending.png"), QnGameTest::ExpectedScreen(L"ending.png")));
        }
        GameScene *s = GameSceneObject();
        if (s == nullptr || RunState.progress < 3) return;
        // The gauge, the warning and the boss pass under the warning's red
        // pulse and the fight's effects: each is to show whole in one frame
        // at least.
        if (RunState.bossGauge && !gaugeSeen && s->boss != nullptr) {
            gaugeSeen = Seen(L"game-boss-gauge.png", [](const QnGameTest::Capture &shown) {
                // The gauge's frame is drawn over the icon's top two rows.
                return QnGameTest::ShowsCell(shown, "system/boss.png", 0, 2, 32, 8, 286, 12);
            });
        }
        if (s->boss != nullptr && RunState.phase == 2 && RunState.subPhase == 2 && !warningSeen) {
            // The upper sign below the HUD strip (the HUD is drawn over its
            // top and the stage's foreground over the lower sign); a few of
            // its pixels may lie under what the stage draws in front.
            const ControlSign *sign = s->signs[7];
            if (sign != nullptr && sign->x > -160.0f && sign->x < 320.0f) {
                warningSeen = Seen(L"game-warning.png", [sign](const QnGameTest::Capture &shown) {
                    return QnGameTest::ShowsCell(shown, "system/warning.png", 0, HUD_HEIGHT, 160, 24 - HUD_HEIGHT,
                                                 static_cast<int>(sign->x), HUD_HEIGHT, false, WARNING_COVERED);
                });
            }
        }
        if (s->boss != nullptr && s->boss->GetStateNo() != STATE_PARKED && !bossSeen && RunState.phase == 0 &&
            !RunState.flashRequested) {
            const Boss &boss = *s->boss;
            const AnimFrame &cell = boss.CurrentAnimation().frames[boss.CurrentFrame()];
            const int bx = TruncToInt(boss.x) + boss.offsetX - s->stage->CameraX();
            const int by = TruncToInt(boss.y) + boss.offsetY - s->stage->CameraY();
            if (bx >= 0 && bx + boss.cellWidth <= 320 && by >= HUD_HEIGHT && by + boss.cellHeight <= 240 &&
                !boss.hidden) {
                bossSeen = Seen(L"game-boss.png", [&](const QnGameTest::Capture &shown) {
                    return QnGameTest::ShowsCell(shown, "boss/boss00.png", cell.column * boss.cellWidth,
                                                 cell.row * boss.cellHeight, boss.cellWidth, boss.cellHeight, bx, by,
                                                 boss.facing < 0);
                });
            }
        }
        if (RunState.flashRequested && RunState.flashColor[3] >= 255 && !flashSeen) {
            flashSeen = true;
            const QnGameTest::Capture shown = Shown(L"game-defeat-flash.png");
            int notWhite = 0;
            for (int y = HUD_HEIGHT; y < shown.height; ++y)
                for (int x = 0; x < shown.width; ++x) notWhite += shown.at(x, y) != WHITE;
            EXPECT_EQ(0, notWhite) << "pixels below the HUD strip that are not white";
        }
        if (RunState.progress > 3 && s->boss == nullptr) bossGone = true;   // deleted after its defeat
    });
    EXPECT_TRUE(SameLog(log.lines, expected));
    EXPECT_TRUE(gaugeSeen) << "the boss's gauge: " << misses[L"game-boss-gauge.png"];
    EXPECT_TRUE(warningSeen) << "the warning: " << misses[L"game-warning.png"];
    EXPECT_TRUE(bossSeen) << "the boss in the fight: " << misses[L"game-boss.png"];
    EXPECT_TRUE(flashSeen) << "the defeat flash at full strength";
    EXPECT_TRUE(bossGone) << "the boss deleted";
    EXPECT_GT(ending, 0);
    EXPECT_EQ(2, titles) << "after the opening and after the ending";
    EXPECT_TRUE(ended) << "Esc on the title ends the program";
    EXPECT_EQ(SCENE_QUIT, RunState.scene);
    bool written = false;
    QnGameTest::ReadWholeFile(folder_->file(L"option.ini"), &written);
    EXPECT_TRUE(written) << "option.ini";
    for (const std::string &text : QnGameTest::Messages.texts) ADD_FAILURE() << "message box: " << text;
}
