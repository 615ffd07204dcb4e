// The game-over screen and the ending as the engine sees them: this program
// links the two scenes and the game sources they need with the recording
// engine. Loads return handles numbered from 100 and are logged with their
// paths; "File" handles read the generated loose tree, so the pictures carry
// their real animation tables. Input is set on the button counters per
// frame, as the merge would leave them.

#include "GameEnding.h"
#include "GameInput.h"
#include "GameMessage.h"
#include "GameOver.h"
#include "GamePassword.h"
#include "GameRunState.h"
#include "GameSeams.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The input merge is not run here; the record only has to exist.
GameSeamsRecord GameSeams;

namespace {

using QnGameTest::CallLog;
using QnGameTest::Engine;

// The calls of one frame, less the white colour every plain draw leaves.
std::vector<std::string> Logged()
{
    std::vector<std::string> kept;
    // Only the exact white call is dropped. A SetBrightColor with any other colour stays in the
    // list, so tinted draws still show in the tests.
    for (const std::string &call : CallLog.calls)
        if (call != "SetBrightColor 255,255,255") kept.push_back(call);
    return kept;
}

// What both scenes' tests share: a fresh recording engine, run state and
// input, frames that keep their calls, and readings of those calls.
class EndSceneCalls : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before anything else runs. Each test therefore starts with an empty call
        // log and the same handle numbering, which is what lets the expected call strings below
        // name handles and paths exactly.
        QnGameTest::ResetRecordingEngine(100);
        RunState = {};
        // Stage 1 is the default run, so its password 0 4 7 1 is what the game-over screen shows
        // unless a test sets another stage before making the scene.
        RunState.stage = 1;
        GameInput = {};
        MessageWindow = {};
        // The frame count restarts with each test; Step raises it before the scene runs, so the
        // first Step makes it 1.
        frame = 0;
    }
    void TearDown() override { QnGameTest::ResetRecordingEngine(); }

    // The log is cleared before Update and filtered after it, so `calls` holds only this frame's
    // calls. `frame` then names the 1-based frame just run: after three Steps it is 3.
    template <typename Scene> bool Step(Scene &scene)
    {
        CallLog.calls.clear();
        ++frame;
        const bool done = scene.Update();
        calls = Logged();
        return done;
    }
    // A counter counts the frames its button has been down in a row. Holding three frames gives 1,
    // 2, 3, and releasing sets it to 0. A value of 1 therefore reads as a new press.
    static void Hold(int32_t &counter, bool down) { counter = down ? counter + 1 : 0; }
    bool Has(const std::string &call) const
    {
        for (const std::string &c : calls)
            if (c == call) return true;
        return false;
    }
    // The frame's calls whose name starts with one of these.
    std::vector<std::string> Named(std::initializer_list<const char *> names) const
    {
        std::vector<std::string> out;
        for (const std::string &c : calls)
            for (const char *name : names)
                if (c.rfind(std::string(name) + " ", 0) == 0) out.push_back(c);
        return out;
    }
    // The volume the frame gave the music, or -1 when it gave none.
    int MusicVolume() const
    {
        const std::string prefix = "SetSoundHandleVolume ";
        for (const std::string &c : calls)
            if (c.rfind(prefix, 0) == 0) return std::stoi(c.substr(prefix.size()));
        return -1;
    }
    static std::string Restarted(int handle)
    {
        // This is the expected pair for a sound restarted once, written in the same "|"-joined
        // form SoundCalls builds.
        return "StopSoundHandle " + std::to_string(handle) + "|PlaySoundHandle " + std::to_string(handle) + ",1,1";
    }
    std::string SoundCalls() const
    {
        std::string out;
        // Joined in call order, one string compares both the order and the number of play and stop
        // calls.
        for (const std::string &c : Named({"PlaySoundHandle", "StopSoundHandle"})) out += (out.empty() ? "" : "|") + c;
        return out;
    }

    std::vector<std::string> calls;
    int frame = 0;
};

// ---- Game over -------------------------------------------------------------------

class GameOverCalls : public EndSceneCalls {
protected:
    void Make()
    {
        scene = std::make_unique<GameOverScene>();
        // The scene's loads must be read here, before the first Frame, because Step clears the
        // call log.
        loads = Logged();
    }
    void TearDown() override
    {
        // The scene is destroyed while the recording engine is still set up, so its release calls
        // are logged. They are checked after scene.reset() in the construction tests.
        scene.reset();
        EndSceneCalls::TearDown();
    }
    bool Frame() { return Step(*scene); }
    void PastFadeIn()
    {
        while (frame < 10) Frame();
    }

    std::unique_ptr<GameOverScene> scene;
    std::vector<std::string> loads;
};

} // namespace

TEST(StagePasswords, ShowTheStagesPasswordAndReadBackToTheSameStage)
{
    // Each row gives a stage, its nine-lives flag and the four digits expected. Stages outside 1
    // to 5 expect 0 0 0 0.
    const struct {
        int32_t stage;
        bool nineLives;
        int32_t digits[4];
    } rows[] = {
        {1, false, {0, 4, 7, 1}}, {1, true, {0, 9, 2, 6}}, {2, false, {0, 7, 9, 3}}, {2, true, {0, 2, 5, 8}},
        {3, false, {0, 3, 8, 4}}, {3, true, {0, 6, 1, 7}}, {4, false, {0, 7, 1, 4}}, {4, true, {0, 5, 3, 6}},
        {5, false, {0, 8, 6, 2}}, {5, true, {0, 1, 4, 9}}, {7, false, {0, 0, 0, 0}}, {0, true, {0, 0, 0, 0}},
        {99, false, {0, 0, 0, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "stage " << row.stage << " nine lives " << row.nineLives);
        // The digits start at 9, so a row passes only if StagePasswordDigits writes all four
        // digits, the unknown stages included.
        int32_t digits[4] = {9, 9, 9, 9};
        StagePasswordDigits(row.stage, row.nineLives, digits);
        EXPECT_EQ(0, std::memcmp(row.digits, digits, sizeof digits));
        const PasswordRow *found = FindPassword(PasswordNumber(digits));
        // Only stages 1 to 5 must read back to their own row; the all-zero password must find
        // none.
        if (row.stage >= 1 && row.stage <= 5) {
            ASSERT_NE(nullptr, found);
            EXPECT_EQ(row.stage, found->stage);
            EXPECT_EQ(row.nineLives, found->nineLives);
        } else {
            EXPECT_EQ(nullptr, found) << "0000 opens nothing";
        }
    }
    EXPECT_EQ(nullptr, FindPassword(1234));
}

TEST_F(GameOverCalls, ConstructionLoadsMusicSoundsAndPicturesAtTheirPlaces)
{
    // Stage 3 with nine lives must give the digits 0 6 1 7, the same as that row in the password
    // table above.
    RunState.stage = 3;
    RunState.nineLives = true;
    Make();
    const std::vector<std::string> first = {
        "LoadSoundFile GameData/bgm/03gameover.mp3,3,-1", "LoadSoundFile GameData/se/title/cursor00.wav,3,-1",
        "LoadSoundFile GameData/se/title/cursor01.wav,3,-1", "OpenFileHandle GameData/data/nullanim.csv,0",
        "OpenFileHandle GameData/data/nullelem.csv,0", "LoadImageAsGraph GameData/img/gameover/gameover00.png,0"};
    ASSERT_GE(loads.size(), first.size());
    // Only the first six loads are pinned, in order. Loads after them may change without failing
    // this check.
    EXPECT_EQ(first, std::vector<std::string>(loads.begin(), loads.begin() + static_cast<long>(first.size())));
    // Engine.sounds maps a handle back to the path it was loaded from, so a stored handle is
    // checked by its file.
    EXPECT_EQ("GameData/bgm/03gameover.mp3", Engine.sounds[RunState.music[0]]);
    EXPECT_EQ("GameData/se/title/cursor00.wav", Engine.sounds[scene->sounds[0]]);
    EXPECT_EQ("GameData/se/title/cursor01.wav", Engine.sounds[scene->sounds[1]]);
    // Sound slots past the two cursor sounds are never loaded and keep 0.
    for (int slot = 2; slot < GAME_OVER_SOUND_COUNT; ++slot) EXPECT_EQ(0, scene->sounds[slot]) << slot;
    EXPECT_EQ((std::vector<int32_t>{0, 6, 1, 7}),
              std::vector<int32_t>(scene->passwordDigits, scene->passwordDigits + 4));
    EXPECT_EQ(10, scene->fadeIn);
    EXPECT_EQ(0, scene->fadeOut);
    EXPECT_EQ(GAME_OVER_CONTINUE, scene->selection);

    const struct {
        const char *sheet;
        int x, y, cellWidth, cellHeight;
        std::vector<int> numbers;   // animation numbers of the first slots
    } rows[GAME_OVER_PICTURE_COUNT] = {
        {"gameover00.png", 0, 0, 320, 240, {0}},      {"gameover01.png", 16, 16, 112, 32, {0}},
        {"gameover02.png", 48, 64, 80, 32, {0, 1}},   {"gameover03.png", 216, 176, 80, 16, {0}},
        {"gameover04.png", 224, 192, 16, 32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"gameover04.png", 240, 192, 16, 32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"gameover04.png", 256, 192, 16, 32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"gameover04.png", 272, 192, 16, 32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (int kind = 0; kind < GAME_OVER_PICTURE_COUNT; ++kind) {
        SCOPED_TRACE(kind);
        const GameOverPicture &p = *scene->pictures[kind];
        EXPECT_EQ(kind, p.kind);
        EXPECT_EQ(static_cast<float>(rows[kind].x), p.x);
        EXPECT_EQ(static_cast<float>(rows[kind].y), p.y);
        EXPECT_EQ(rows[kind].cellWidth, p.cellWidth);
        EXPECT_EQ(rows[kind].cellHeight, p.cellHeight);
        const std::vector<int> &handles = Engine.graphs[std::string("GameData/img/gameover/") + rows[kind].sheet];
        ASSERT_FALSE(handles.empty());
        // Pictures 0 to 3 each use the first handle of their sheet. The four digit pictures take
        // successive handles recorded for gameover04.png: kind 6 expects handles[2].
        EXPECT_EQ(handles[static_cast<size_t>(kind < 4 ? 0 : kind - 4)], p.sheet);
        for (size_t slot = 0; slot < rows[kind].numbers.size(); ++slot)
            EXPECT_EQ(rows[kind].numbers[slot], p.animations[slot].number) << "slot " << slot;
    }

    scene.reset();
    ASSERT_GE(CallLog.calls.size(), 2u);
    // Destroying the scene ends with ReleaseAllGraphs and then DeleteAllSoundHandles, in that
    // order, as the last two calls.
    EXPECT_EQ("ReleaseAllGraphs", CallLog.calls[CallLog.calls.size() - 2]);
    EXPECT_EQ("DeleteAllSoundHandles", CallLog.calls.back());
}

TEST_F(GameOverCalls, PicturesDrawTheChosenItemAndTheDigitsFirstCells)
{
    Make();
    PastFadeIn();
    const int cursorSheet = scene->pictures[2]->sheet;
    for (int32_t selection : {0, 1}) {
        SCOPED_TRACE(selection);
        scene->selection = selection;
        Frame();
        const std::vector<std::string> draws = Named({"PutGraphRect"});
        // Eight draws means one per picture; the cursor picture (kind 2) is the third.
        ASSERT_EQ(8u, draws.size());
        // The cursor's source x is 80 times the selection, so selection 1 draws the second 80-wide
        // cell of its sheet.
        EXPECT_EQ("PutGraphRect 48,64," + std::to_string(80 * selection) + ",0,80,32," + std::to_string(cursorSheet) +
                      ",1,0",
                  draws[2]);
        // Stage 1's 0 4 7 1, each the first frame of its digit's animation.
        const int digits[4] = {0, 4, 7, 1};
        // Digit k is drawn at x 224 + 16k from source x 16 × digit. Stage 1's third digit, 7, is
        // drawn at x 256 from source x 112.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ("PutGraphRect " + std::to_string(224 + 16 * k) + ",192," + std::to_string(16 * digits[k]) +
                          ",0,16,32," + std::to_string(scene->pictures[4 + k]->sheet) + ",1,0",
                      draws[static_cast<size_t>(4 + k)]);
    }
}

TEST_F(GameOverCalls, FadeInIgnoresInputThenHeldUpMovesAtTheRepeatFramesWrapping)
{
    Make();
    for (int f = 1; f <= 10; ++f) {
        GameInput.buttons.attack = 1;
        GameInput.buttons.up = 1;
        Frame();
        // The fade-in blend value falls by 25 a frame from 250: frame 1 gives 250 and frame 10
        // gives 25.
        EXPECT_TRUE(Has("SelectBlendMode 1," + std::to_string(250 - 25 * (f - 1)))) << "frame " << f;
        EXPECT_EQ(GAME_OVER_CONTINUE, scene->selection) << "frame " << f;
        EXPECT_EQ(0, scene->fadeOut) << "frame " << f;
        if (f == 1) {
            EXPECT_TRUE(Has("PlaySoundHandle " + std::to_string(RunState.music[0]) + ",3,1")) << "the music loops";
        } else {
            EXPECT_TRUE(Named({"PlaySoundHandle"}).empty()) << "frame " << f;
        }
    }
    GameInput.buttons = {};
    std::vector<int> moves;
    std::vector<int32_t> selections;
    // Up is held for 70 frames with its counter rising from 1. Only frames that play a sound count
    // as moves.
    for (int hold = 1; hold <= 70; ++hold) {
        Hold(GameInput.buttons.up, true);
        Frame();
        if (!SoundCalls().empty()) {
            EXPECT_EQ(Restarted(scene->sounds[0]), SoundCalls()) << "hold " << hold;
            moves.push_back(hold);
            selections.push_back(scene->selection);
        }
    }
    // The cursor moves on the first press, again 30 frames later and 30 after that, then every 6
    // frames. With two items it alternates 1, 0, 1, 0.
    EXPECT_EQ((std::vector<int>{1, 31, 61, 67}), moves);
    EXPECT_EQ((std::vector<int32_t>{1, 0, 1, 0}), selections);
    // Both held: both fire, the cursor stays and its sound restarts twice.
    GameInput.buttons.up = 1;
    // Setting both counters to 1 makes each button a new press in the same frame.
    GameInput.buttons.down = 1;
    Frame();
    EXPECT_EQ(GAME_OVER_CONTINUE, scene->selection);
    EXPECT_EQ(Restarted(scene->sounds[0]) + "|" + Restarted(scene->sounds[0]), SoundCalls());
    EXPECT_FALSE(Has("SelectBlendMode 1,0")) << "no fade once the fade-in is over";
}

TEST_F(GameOverCalls, ConfirmFadesScreenAndMusicAndEndsThirtyFramesLater)
{
    const struct {
        int32_t selection;
        // A member pointer picks which button confirms: attack on Continue, pause on To Title.
        int32_t GameButtons::*button;
        int32_t stageAfter;
    } rows[] = {{GAME_OVER_CONTINUE, &GameButtons::attack, 1}, {GAME_OVER_TO_TITLE, &GameButtons::pause, 99}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.selection);
        // The stage is reset for every row because the first row's continue leaves RunState as
        // that row's scene left it.
        RunState.stage = 1;
        frame = 0;
        Make();
        PastFadeIn();
        scene->selection = row.selection;
        GameInput.buttons.*row.button = 1;
        // The confirm frame itself does not end the scene.
        ASSERT_FALSE(Frame());
        const int confirm = frame;
        GameInput.buttons = {};
        EXPECT_EQ(Restarted(scene->sounds[1]), SoundCalls());
        // The confirm frame's own volume is the first entry, 230.
        std::vector<int> volumes = {MusicVolume()};
        int doneAt = 0;
        // The bound of 40 frames makes a scene that never ends fail here instead of looping
        // forever.
        while (doneAt == 0 && frame < confirm + 40) {
            GameInput.buttons.down = frame == confirm + 3 ? 1 : 0;   // ignored while fading
            if (Frame()) doneAt = frame;
            else volumes.push_back(MusicVolume());
            EXPECT_EQ(row.selection, scene->selection);
        }
        // With the confirm on frame c, Update first returns true on frame c + 30.
        EXPECT_EQ(confirm + 30, doneAt);
        // Each fade frame lowers the volume by 25. The eleventh value, -20, is the first below
        // zero.
        EXPECT_EQ((std::vector<int>{230, 205, 180, 155, 130, 105, 80, 55, 30, 5}),
                  std::vector<int>(volumes.begin(), volumes.begin() + 10));
        EXPECT_EQ(-20, volumes[10]) << "silent from the tenth fade frame on";
        // After a continue the stage stays 1; after To Title it is 99.
        EXPECT_EQ(row.stageAfter, RunState.stage);
        scene.reset();
    }
}

// ---- Ending ------------------------------------------------------------------------

namespace {

class EndingCalls : public EndSceneCalls {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the engine and run state are reset before the ending is
        // built and its loads are logged.
        EndSceneCalls::SetUp();
        scene = std::make_unique<EndingScene>();
        loads = Logged();
    }
    void TearDown() override
    {
        scene.reset();
        EndSceneCalls::TearDown();
    }
    // Both counters are set outright each frame. Passing 1 every frame is a new press each time,
    // while a rising value is a held button.
    bool Frame(int32_t attack = 0, int32_t pause = 0)
    {
        GameInput.buttons.attack = attack;
        GameInput.buttons.pause = pause;
        return Step(*scene);
    }
    bool Captured() const { return !Named({"CopyScreenToGraph"}).empty(); }

    std::unique_ptr<EndingScene> scene;
    std::vector<std::string> loads;
};

} // namespace

TEST_F(EndingCalls, ConstructionLoadsMusicFrameAndTwoPictures)
{
    ASSERT_GE(loads.size(), 2u);
    EXPECT_EQ("LoadSoundFile GameData/bgm/02option.mp3,3,-1", loads[0]);
    EXPECT_EQ("LoadImageAsGraph GameData/img/op/frame.png,0", loads[1]);
    EXPECT_EQ("GameData/bgm/02option.mp3", Engine.sounds[RunState.music[0]]);
    EXPECT_EQ(Engine.graphs["GameData/img/op/frame.png"].at(0), scene->frameGraph);
    EXPECT_EQ(0, scene->step);
    EXPECT_EQ(10, scene->fadeIn);
    EXPECT_EQ(0, scene->captureGraph);
    const struct {
        int kind;
        const char *sheet;
        float x, y;
        int cellWidth, cellHeight;
    } rows[] = {{0, "GameData/img/op/op01.0.png", 32, 32, 256, 128},
                {1, "GameData/img/ed/t_ed00.png", 24, 0, 320, 32},
                {2, nullptr, 32, 32, 256, 128},
                {31, nullptr, 32, 32, 256, 128}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.kind);
        const EndingPicture &p = *scene->pictures[row.kind];
        EXPECT_EQ(row.kind, p.kind);
        EXPECT_EQ(row.x, p.x);
        EXPECT_EQ(row.y, p.y);
        EXPECT_EQ(row.cellWidth, p.cellWidth);
        EXPECT_EQ(row.cellHeight, p.cellHeight);
        EXPECT_EQ(row.sheet != nullptr ? Engine.graphs[row.sheet].at(0) : 0, p.sheet);
    }
    scene.reset();
    ASSERT_GE(CallLog.calls.size(), 2u);
    EXPECT_EQ("ReleaseAllGraphs", CallLog.calls[CallLog.calls.size() - 2]);
    EXPECT_EQ("DeleteAllSoundHandles", CallLog.calls.back());
}

TEST_F(EndingCalls, FrameCoversTheIllustrationButNotTheCaptionAndTheMusicLoopsFromTheFirstFrame)
{
    Frame();
    const std::vector<std::string> draws = Named({"PutGraphRect", "PutGraph"});
    const std::string illustration = std::to_string(scene->pictures[0]->sheet);
    const std::string caption = std::to_string(scene->pictures[1]->sheet);
    // The order is part of the check: the illustration, then the frame over it, then the caption
    // on top.
    EXPECT_EQ((std::vector<std::string>{"PutGraphRect 32,32,0,0,256,128," + illustration + ",1,0",
                                        "PutGraph 0,0," + std::to_string(scene->frameGraph) + ",1",
                                        "PutGraphRect 24,0,0,0,320,32," + caption + ",1,0"}),
              draws);
    EXPECT_TRUE(Has("PlaySoundHandle " + std::to_string(RunState.music[0]) + ",3,1"));
    EXPECT_TRUE(Has("SelectBlendMode 1,250"));
    for (int f = 2; f <= 10; ++f) {
        Frame();
        EXPECT_TRUE(Named({"PlaySoundHandle"}).empty()) << "frame " << f;
    }
}

TEST_F(EndingCalls, HeldAttackRevealsTheTextWhichOnlyANewPressClosesStartingTheFade)
{
    // Attack pressed anew before t 11 does nothing: the text has not started.
    for (int f = 1; f <= 10; ++f) {
        Frame(1);
        EXPECT_FALSE(Captured()) << "frame " << f;
        EXPECT_FALSE(MessageWindow.active) << "frame " << f;
    }
    // Then held from t 10: the text starts, two bytes a frame.
    int32_t held = 1;
    // `held` becomes 1 here and then rises, so from now on attack counts as held, not pressed
    // anew.
    Frame(held++);
    ASSERT_TRUE(MessageWindow.active);
    // All MESSAGE_TEXT_SIZE bytes are compared, not just the string, so the bytes after the text
    // must match too.
    EXPECT_EQ(0, std::memcmp(MessageWindow.text, MessageTexts[6], MESSAGE_TEXT_SIZE));
    EXPECT_EQ(32, MessageWindow.x);
    EXPECT_EQ(176, MessageWindow.y);
    const int32_t length = static_cast<int32_t>(std::strlen(MessageTexts[6]));
    // The shown length is checked before every frame: it must rise by 2 each frame until it
    // reaches the text's length.
    for (int32_t shown = MessageWindow.shownLength; shown < length; shown += 2) {
        ASSERT_EQ(shown, MessageWindow.shownLength);
        Frame(held++);
    }
    EXPECT_EQ(length, MessageWindow.shownLength);
    for (int f = 0; f < 1000; ++f) Frame(held++);
    EXPECT_TRUE(MessageWindow.active) << "held, the complete text stays past its hold time";
    EXPECT_EQ(0, scene->step);
    // Releasing attack alone does not close the window; only a counter back at 1 afterwards does.
    Frame(0);
    EXPECT_TRUE(MessageWindow.active);
    // The new press closes the window and captures in the same frame.
    Frame(1);
    EXPECT_FALSE(MessageWindow.active);
    EXPECT_TRUE(Captured());
    EXPECT_EQ(STORY_CLOSING_STEP, scene->step);
    const int press = frame;
    std::vector<int> volumes;
    int doneAt = 0;
    while (doneAt == 0 && frame < press + 20) {
        if (Frame()) doneAt = frame;
        volumes.push_back(MusicVolume());
        // Each frame of the closing fade draws the captured screen full size with its transparency
        // flag 0.
        EXPECT_TRUE(Has("PutGraph 0,0," + std::to_string(scene->captureGraph) + ",0")) << "frame " << frame;
    }
    // The closing fade ends on its twelfth frame. Its twelve volumes keep falling by 25, down to
    // -45.
    EXPECT_EQ(press + 12, doneAt);
    EXPECT_EQ((std::vector<int>{230, 205, 180, 155, 130, 105, 80, 55, 30, 5, -20, -45}), volumes);
}

TEST_F(EndingCalls, PauseOnTheFirstFrameCapturesTheDarkScreenAndEndsTwelveFramesLater)
{
    Frame(0, 1);
    ASSERT_TRUE(Captured());
    const std::vector<std::string> order = Named({"SelectBlendMode", "CreateBlankGraph", "CopyScreenToGraph"});
    ASSERT_GE(order.size(), 4u);
    // The fade-in's 250 blend comes before the capture, so the copy holds the first, darkest
    // fade-in frame; order[order.size() - 3] is not checked.
    EXPECT_EQ("SelectBlendMode 1,250", order[order.size() - 4]) << "the first fade-in frame is captured";
    EXPECT_EQ("CreateBlankGraph 320,240", order[order.size() - 2]);
    EXPECT_EQ("CopyScreenToGraph 0,0,320,240," + std::to_string(scene->captureGraph), order.back());
    int doneAt = 0;
    while (doneAt == 0 && frame < 30)
        if (Frame()) doneAt = frame;
    // Counting from the capture on frame 1, the scene ends twelve frames later, on frame 13.
    EXPECT_EQ(13, doneAt);
    EXPECT_TRUE(Named({"PlaySoundHandle"}).empty()) << "the music is not restarted";
}

TEST_F(EndingCalls, EachNewCaptureReleasesThePreviousOne)
{
    for (int f = 1; f <= 15; ++f) Frame();
    // The first pause, on frame 16, captures without a ReleaseGraph because no capture existed
    // before it.
    Frame(0, 1);
    const int first = scene->captureGraph;
    ASSERT_NE(0, first);
    EXPECT_TRUE(Named({"ReleaseGraph"}).empty());
    Frame();
    // A second pause two frames later releases the first capture, makes a new one and restarts the
    // step timer.
    Frame(0, 1);
    EXPECT_EQ((std::vector<std::string>{"ReleaseGraph " + std::to_string(first)}), Named({"ReleaseGraph"}));
    EXPECT_NE(first, scene->captureGraph);
    EXPECT_EQ(0, scene->stepTimer) << "the closing fade starts over";
}
