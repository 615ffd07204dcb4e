// The whole game end to end on the real engine: the committed input script
// "continue" (scripts/continue.txt, made by tools/QnGameScriptBot.cpp)
// replayed from StartGame through the per-frame key seam alone, in a copy
// of the game's folder, on the software renderer at magnification 2 with
// sound into the null device: every life lost, the game-over screen, a
// continue, every life lost again and back to the title. The replay's log
// of run-state changes is compared whole with the committed one
// (scripts/continue.log), naming the first frame that differs; on the way
// the window is captured, saved as PNG files in the "GameEndToEnd" folder
// beside the program and checked: the title menu and the game-over screen
// against the generator's expected frames, the banner, the HUD and the
// pause sign by their opaque pixels. Esc leaves the game scene and the
// game-over screen for a fresh title and does nothing in the opening.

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
#include <string>
#include <vector>

namespace {

using QnGameScript::ScriptLine;

constexpr int HUD_HEIGHT = 20;
constexpr uint16_t WHITE = 0xFFFF;

std::vector<ScriptLine> LoadScript(const std::wstring &name)
{
    std::vector<ScriptLine> lines;
    int bad = 0;
    const std::string text = QnGameTest::ReadWholeFile(std::wstring(QN_GAME_SCRIPTS_DIR) + L"/" + name + L".txt");
    EXPECT_FALSE(text.empty()) << "no script";
    EXPECT_TRUE(QnGameScript::ParseScript(text, &lines, &bad)) << "line " << bad;
    return lines;
}

std::vector<std::string> LoadLog(const std::wstring &name)
{
    std::vector<std::string> lines;
    const std::string text = QnGameTest::ReadWholeFile(std::wstring(QN_GAME_SCRIPTS_DIR) + L"/" + name + L".log");
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The whole log against the expected one: the first line that differs, by
// its frame.
testing::AssertionResult SameLog(const std::vector<std::string> &got, const std::vector<std::string> &expected)
{
    for (size_t i = 0; i < got.size() || i < expected.size(); ++i) {
        const std::string a = i < got.size() ? got[i] : "(none)";
        const std::string b = i < expected.size() ? expected[i] : "(none)";
        if (a == b) continue;
        const int frame = std::min(i < got.size() ? std::atoi(a.c_str()) : INT32_MAX,
                                   i < expected.size() ? std::atoi(b.c_str()) : INT32_MAX);
        return testing::AssertionFailure() << "the logs part at frame " << frame << ": \"" << a << "\", expected \""
                                           << b << "\"";
    }
    return testing::AssertionSuccess();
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

uint32_t HeldButtons;

int ReadHeldKeys(uint8_t keys[256])
{
    QnGameScript::PressButtons(HeldButtons, keys);
    return 0;
}

class GameEndToEndTest : public QnGameTest::RealGameTest {
protected:
    void SetUp() override
    {
        // The random numbers start as the program's do.
        GameRandomState = {1};
        HeldButtons = 0;
        QnGameTest::RealGameTest::SetUp();
        GameSeams.readKeyState = ReadHeldKeys;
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

    QnGameScript::SceneLog log;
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
