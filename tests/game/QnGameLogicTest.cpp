// The game's logic without the engine's window: the random generator, the
// input counters and the button merge, the settings file, the scene machine
// over recording scenes (this program defines the scene table's three
// functions, so the game's own table is not linked) and the frame pacing on a
// fake clock.

#include "GameInput.h"
#include "GameMain.h"
#include "GameOptions.h"
#include "GameRandom.h"
#include "GameRunState.h"
#include "GameSceneTable.h"
#include "GameSeams.h"
#include "QnGameRecordingScenes.h"
#include "QnGameTestSupport.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using QnGameTest::FakeScenes;

// ---- Random numbers ------------------------------------------------------------

TEST(GameRandomTest, StartsFromStateOneAndStepsTheKnownSequence)
{
    GameRandomState.state = 1;
    EXPECT_EQ(GameRandom(), 41);
    EXPECT_EQ(GameRandom(), 18467);
    EXPECT_EQ(GameRandom(), 6334);
}

// ---- Input counters and buttons --------------------------------------------------

namespace {

using QnGameTest::ScriptedInput;

// One frame of the main loop's input steps.
void InputFrame()
{
    UpdateKeyCounters(GameInput.keyCounters);
    UpdatePadCounters(GameInput.padCounters);
    UpdateButtons(GameInput.padCounters, GameInput.keyCounters);
}

class GameInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::UseScriptedInput();
        GameInput = {};
        // The default assignment, as the settings file's defaults give it.
        const int32_t pads[16] = {0, 1, 3, 2, 0, 7, 6, 11, 12, 13};
        const int32_t keys[16] = {0, 0xCB, 0xC8, 0xCD, 0xD0, 0x2D, 0x2C, 0x2A, 0x39, 0x1C};
        SetButtonAssignment(pads, keys);
    }
    void TearDown() override { ResetGameSeams(); }
};

} // namespace

TEST_F(GameInputTest, KeyHeldThreeFramesCountsOneTwoThreeThenZero)
{
    std::vector<int32_t> seen;
    for (int frame = 0; frame < 4; ++frame) {
        ScriptedInput.keys[0x2C] = frame < 3 ? 1 : 0;
        InputFrame();
        seen.push_back(GameInput.keyCounters[0x2C]);
        EXPECT_EQ(GameInput.buttons.jump, seen.back());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 0}));
    // Only a state byte of exactly 1 counts as down.
    ScriptedInput.keys[0x2C] = 2;
    InputFrame();
    EXPECT_EQ(GameInput.keyCounters[0x2C], 0);
}

TEST_F(GameInputTest, EachButtonTakesTheLongerHeldOfItsPadBitAndItsKey)
{
    struct Case {
        int button;
        int keyCode;
        int padBit;
        int keyFrom;   // frame the key goes down (-1 never)
        int padFrom;   // frame the pad bit is set (-1 never)
        int32_t expected;   // after frame 4
    };
    const Case cases[] = {
        {BUTTON_JUMP, 0x2C, 6, 3, 0, 5},     // pad 5 beats key 2
        {BUTTON_JUMP, 0x2C, 6, 0, 3, 5},     // key 5 beats pad 2
        {BUTTON_LEFT, 0xCB, 1, 2, 2, 3},     // equal: either
        {BUTTON_DOWN, 0xD0, 0, -1, 4, 1},
        {BUTTON_ITEM, 0x1C, 13, 4, -1, 1},
        {BUTTON_DASH, 0x2A, 11, -1, -1, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        for (int frame = 0; frame < 5; ++frame) {
            ScriptedInput.keys[c.keyCode] = c.keyFrom >= 0 && frame >= c.keyFrom ? 1 : 0;
            ScriptedInput.padBits = c.padFrom >= 0 && frame >= c.padFrom ? 1u << c.padBit : 0;
            InputFrame();
        }
        EXPECT_EQ(ButtonCounter(c.button), c.expected) << "button " << c.button;
        for (int other = 1; other <= 9; ++other)
            if (other != c.button) { EXPECT_EQ(ButtonCounter(other), 0) << "button " << other; }
    }
    // Only the first pad is read, once per bit.
    EXPECT_EQ(ScriptedInput.otherPadReads, 0);
    EXPECT_EQ(ScriptedInput.padReads, 5 * 32);
}

TEST_F(GameInputTest, EveryPadBitCountsIncludingTheTopOne)
{
    ScriptedInput.padBits = 0x80000001u;
    InputFrame();
    InputFrame();
    EXPECT_EQ(GameInput.padCounters[0], 2);
    EXPECT_EQ(GameInput.padCounters[31], 2);
    EXPECT_EQ(GameInput.padCounters[1], 0);
}

TEST_F(GameInputTest, AssignmentsOutsideTheTablesNeverPress)
{
    // Values a settings file may hold: no key or pad bit reaches them.
    const int32_t pads[16] = {0, 32, -1, 1000000, 0x7FFFFFFF, -2147483647 - 1, 6, 11, 12, 13};
    const int32_t keys[16] = {0, 256, -1, 100000, 0x7FFFFFFF, -2147483647 - 1, 0x2C, 0x2A, 0x39, 0x1C};
    SetButtonAssignment(pads, keys);
    std::memset(ScriptedInput.keys, 1, sizeof(ScriptedInput.keys));
    ScriptedInput.padBits = 0xFFFFFFFFu;
    InputFrame();
    for (int button = BUTTON_LEFT; button <= BUTTON_ATTACK; ++button) EXPECT_EQ(ButtonCounter(button), 0) << button;
    EXPECT_EQ(GameInput.buttons.jump, 1);
    // Entries 0 and 10-15 are never touched.
    int32_t fresh[16];
    for (int i = 0; i < 16; ++i) fresh[i] = 100 + i;
    SetButtonAssignment(fresh, fresh);
    EXPECT_EQ(GetKeyAssignment().entries[0], 0);
    EXPECT_EQ(GetKeyAssignment().entries[10], 0);
    EXPECT_EQ(GetPadAssignment().entries[9], 109);
    EXPECT_EQ(GetKeyAssignment().entries[1], 101);
}

TEST_F(GameInputTest, OneAttackPressWalksTheHistoryAndLeaves)
{
    for (int frame = 0; frame < 8; ++frame) {
        ScriptedInput.keys[0x2D] = frame == 0 ? 1 : 0;
        InputFrame();
        for (int entry = 0; entry < ATTACK_HISTORY_SIZE; ++entry)
            EXPECT_EQ(GameInput.buttons.attackHistory[entry], entry == frame ? 1 : 0)
                << "frame " << frame << " entry " << entry;
    }
}

TEST_F(GameInputTest, RepeatFiresAtOneThirtyOneThenEverySixthFromSixtyOne)
{
    std::vector<int> fired;
    for (int frame = 1; frame <= 80; ++frame) {
        ScriptedInput.keys[0xD0] = 1;
        InputFrame();
        if (RepeatDown()) fired.push_back(frame);
        EXPECT_FALSE(RepeatUp() || RepeatLeft() || RepeatRight());
    }
    EXPECT_EQ(fired, (std::vector<int>{1, 31, 61, 67, 73, 79}));
}

TEST(GameKeyTableTest, LooksUpCodesAndIndexes)
{
    EXPECT_EQ(KeyCodeAt(87), 0x2D);   // X
    EXPECT_EQ(KeyCodeAt(13), 0xCB);
    EXPECT_EQ(KeyCodeAt(99), 0x0A);
    EXPECT_EQ(KeyCodeAt(100), 0);
    EXPECT_EQ(KeyCodeAt(255), 0);
    EXPECT_EQ(KeyTableIndexOf(0), 100);
    EXPECT_EQ(KeyTableIndexOf(0xFF), -1);
    // Every used entry is a distinct key: each code finds its own index.
    for (int i = 0; i < 100; ++i) {
        EXPECT_NE(KeyCodeAt(i), 0) << i;
        EXPECT_EQ(KeyTableIndexOf(KeyCodeAt(i)), i) << i;
    }
}

// ---- Settings file ----------------------------------------------------------------------

namespace {

constexpr char DefaultFile[] = "0,1,2,3,6,7,11,12,13\r\n208,203,205,200,44,45,42,57,28\r\n2\r\n";

class GameOptionsTest : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::RecordMessages();
        GameInput.assignment = {};
        GameOptions.magnification = 1;
    }
    void TearDown() override { ResetGameSeams(); }

    void Load(const std::string &content)
    {
        ASSERT_TRUE(QnGameTest::WriteWholeFile(folder_.file(L"option.ini"), content));
        LoadOptions();
    }
    std::string Saved()
    {
        EXPECT_TRUE(SaveOptions());
        return QnGameTest::ReadWholeFile(folder_.file(L"option.ini"));
    }

    QnGameTest::WorkFolder folder_;
};

} // namespace

TEST_F(GameOptionsTest, MissingFileShowsTheBoxAndGivesTheDefaults)
{
    LoadOptions();
    ASSERT_EQ(QnGameTest::Messages.texts.size(), 1u);
    EXPECT_EQ(QnGameTest::Messages.texts[0], "オプション設定の読み込みに失敗しました。デフォルト設定をロードします。");
    EXPECT_EQ(GameOptions.magnification, 2);
    EXPECT_EQ(GameInput.assignment.keyCodes[BUTTON_ATTACK], 0x2D);
    EXPECT_EQ(GameInput.assignment.padBits[BUTTON_LEFT], 1);
    EXPECT_EQ(Saved(), DefaultFile);
}

// An empty file leaves every key code 0: those buttons take their default
// keys, so the game stays playable and the file written back holds keys
// that work. Pad bits keep the 0 read (a real pad button).
TEST_F(GameOptionsTest, EmptyFileGivesZeroPadBitsDefaultKeysAndMagnificationOne)
{
    GameInput.assignment.keyCodes[BUTTON_UP] = 0;
    Load("");
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());
    EXPECT_EQ(GameOptions.magnification, 1);
    EXPECT_EQ(Saved(), "0,0,0,0,0,0,0,0,0\r\n208,203,205,200,44,45,42,57,28\r\n1\r\n");
}

// Each key field that is no key of the key table takes that button's
// default; a key of the table stays, whatever button it is on.
TEST_F(GameOptionsTest, KeyCodesOutsideTheKeyTableTakeTheirButtonsDefaults)
{
    struct Case {
        const char *keyLine;
        const char *saved;
    };
    const Case cases[] = {
        {"0,0,0,0,0,0,0,0,0\n", "208,203,205,200,44,45,42,57,28"},
        {"30,48,46,32,18,33,34,35,23\n", "30,48,46,32,18,33,34,35,23"},    // letters, all kept
        {"30,300,-7,0,256,x,,2147483647,28\n", "30,203,205,200,44,45,42,57,28"},
        {"84,85,86,87,88,89,90,91,92\n", "208,203,205,87,88,45,42,57,28"},   // only 87 and 88 (F11, F12) are keys
    };
    for (const Case &c : cases) {
        GameInput.assignment = {};
        Load(std::string("0,1,0,3,0,7,0,12,0\n") + c.keyLine + "2\n");
        EXPECT_EQ(Saved(), std::string("0,1,0,3,0,7,0,12,0\r\n") + c.saved + "\r\n2\r\n") << c.keyLine;
    }
}

TEST_F(GameOptionsTest, ThirdLineGivesTheMagnificationWrappingAtTheEnds)
{
    struct Case {
        const char *thirdLine;
        int32_t expected;
    };
    const Case cases[] = {
        {"1\n", 1}, {"2\n", 2}, {"3\n", 3}, {"5\n", 1}, {"4\r\n", 1}, {"0\n", 3}, {"-2\n", 3},
        {"2", 1},          // no final line feed: the field is never read
        {"x\n", 3},        // no digits reads 0
        {"  +2z\n", 2},    // blanks, a sign, digits up to the first other character
        {"1,3\n", 3},      // every field of the third line stores, the last wins
        {"99999999999999999999\n", 1},
        {"-99999999999999999999\n", 3},
    };
    for (const Case &c : cases) {
        GameOptions.magnification = 1;
        Load(std::string("0,1,2,3,6,7,11,12,13\n208,203,205,200,44,45,42,57,28\n") + c.thirdLine);
        EXPECT_EQ(GameOptions.magnification, c.expected) << c.thirdLine;
    }
}

TEST_F(GameOptionsTest, ExtraFieldsAndLinesAreIgnoredAndMissingOnesKeepTheirValues)
{
    Load("1,2,3,4,5,6,7,8,9,10,11\n21,22,23,24,25,26,27,28,29,30\n3\n7\n8,8,8\n");
    EXPECT_EQ(Saved(), "1,2,3,4,5,6,7,8,9\r\n21,22,23,24,25,26,27,28,29\r\n3\r\n");
    Load("5,5\n");
    EXPECT_EQ(Saved(), "5,5,3,4,5,6,7,8,9\r\n21,22,23,24,25,26,27,28,29\r\n3\r\n");
}

TEST_F(GameOptionsTest, LongFieldsKeepTheirFirstNinetyNineCharacters)
{
    // 98 blanks and "4" fill the buffer; the "9" after them is cut off.
    Load(std::string(98, ' ') + "49,7\n" + std::string(500, '1') + "\n2\n");
    EXPECT_EQ(GameInput.assignment.padBits[BUTTON_DOWN], 4);
    EXPECT_EQ(GameInput.assignment.padBits[BUTTON_LEFT], 7);
    EXPECT_EQ(GameInput.assignment.keyCodes[BUTTON_DOWN], 208);   // no key: the default
    EXPECT_EQ(GameOptions.magnification, 2);
}

TEST_F(GameOptionsTest, WhatIsSavedLoadsBackTheSame)
{
    const int32_t pads[16] = {0, 40, -1, 31, 0, 5, 6, 7, 8, 9};
    const int32_t keys[16] = {0, 0x2C, 0x1E, 0xC8, 1, 2, 3, 4, 5, 0x39};
    SetButtonAssignment(pads, keys);
    GameOptions.magnification = 3;
    const std::string first = Saved();
    GameInput.assignment = {};
    GameOptions.magnification = 1;
    LoadOptions();
    EXPECT_EQ(GetPadAssignment().entries[1], 40);
    EXPECT_EQ(GetKeyAssignment().entries[2], 0x1E);
    EXPECT_EQ(GetKeyAssignment().entries[9], 0x39);
    EXPECT_EQ(GameOptions.magnification, 3);
    EXPECT_EQ(Saved(), first);
}

TEST_F(GameOptionsTest, SaveReportsAFileThatCannotBeWritten)
{
    // A folder of that name cannot be opened as a file.
    ASSERT_TRUE(CreateDirectoryW(folder_.file(L"option.ini").c_str(), nullptr));
    EXPECT_FALSE(SaveOptions());
}

TEST_F(GameOptionsTest, MutatedFilesLoadAndSaveWithoutHarm)
{
    const char *seeds[] = {DefaultFile, "", "1,2\n3", "\n\n\n\n", "99999999999999999999,-5\n,,,,,,,,,,\n-0\n"};
    struct {
        uint64_t state = 0x6F7074696F6E;
        uint32_t Below(uint32_t n) { return static_cast<uint32_t>(QnTest::SplitMix(state) % n); }
    } random;
    // QUARN_FUZZ_ROUNDS gives the long form.
    char env[32] = {};
    const int rounds = GetEnvironmentVariableA("QUARN_FUZZ_ROUNDS", env, sizeof env) > 0 ? std::atoi(env) : 10000;
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = seeds[round % (sizeof(seeds) / sizeof(seeds[0]))];
        const int edits = 1 + static_cast<int>(random.Below(8));
        for (int e = 0; e < edits; ++e) {
            const uint32_t kind = random.Below(6);
            const size_t at = bytes.empty() ? 0 : random.Below(static_cast<uint32_t>(bytes.size()));
            if (kind == 0 && !bytes.empty()) bytes[at] = static_cast<char>(random.Below(256));
            else if (kind == 1) bytes.insert(at, 1, static_cast<char>(random.Below(256)));
            else if (kind == 2 && !bytes.empty()) bytes.erase(at, 1);
            else if (kind == 3) bytes.insert(at, std::string(1 + random.Below(300), static_cast<char>('0' + random.Below(10))));
            else if (kind == 4) bytes.resize(at);
            else bytes.insert(at, random.Below(2) ? "," : "\n");
        }
        GameInput.assignment = {};
        GameOptions.magnification = 1;
        Load(bytes);
        ASSERT_GE(GameOptions.magnification, 1) << "round " << round;
        ASSERT_LE(GameOptions.magnification, 3) << "round " << round;
        ASSERT_TRUE(SaveOptions()) << "round " << round;
        // What was saved reads back to the same values (checked on every
        // eighth round: file opening is slow under the test system).
        if (round % 8 != 0) continue;
        const ButtonAssignment saved = GameInput.assignment;
        const int32_t magnification = GameOptions.magnification;
        GameInput.assignment = {};
        LoadOptions();
        ASSERT_EQ(std::memcmp(&saved, &GameInput.assignment, sizeof(saved)), 0) << "round " << round;
        ASSERT_EQ(GameOptions.magnification, magnification) << "round " << round;
    }
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());
}

// ---- Scene machine ------------------------------------------------------------------------

namespace {

class GameSceneMachineTest : public testing::Test {
protected:
    void SetUp() override
    {
        FakeScenes = {};
        RunState = {};
    }
    void TearDown() override { FakeScenes = {}; }
};

} // namespace

TEST_F(GameSceneMachineTest, ChangeSceneFollowsTheTable)
{
    struct Case {
        int32_t scene, lives, stage;
        bool nineLives;
        // expected afterwards
        int32_t newScene, newLives, newStage, newProgress;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {0, 2, 1, false, 1, 2, 1, 5, {"delete 0", "new 1"}},
        {1, 2, 1, false, 2, 2, 1, 5, {"delete 1", "new 2"}},
        {2, -1, 1, false, 3, -1, 1, 0, {"delete 2", "new 3"}},
        {2, 1, 2, false, 4, 1, 2, 5, {"delete 2", "new 4"}},
        {2, 0, 3, true, 4, 0, 3, 5, {"delete 2", "new 4"}},
        {2, 0, 1, false, 2, 0, 1, 5, {"delete 2", "new 2"}},
        {3, -1, 99, true, 1, 2, 1, 0, {"delete 3", "new 1"}},
        {3, -1, 3, true, 2, 9, 3, 0, {"delete 3", "new 2"}},
        {3, -1, 1, false, 2, 2, 1, 0, {"delete 3", "new 2"}},
        {4, 1, 2, true, 1, 2, 1, 0, {"delete 4", "new 1"}},
        {5, 1, 2, false, 5, 1, 2, 5, {}},
        {-1, 1, 2, false, -1, 1, 2, 5, {}},
    };
    for (const Case &c : cases) {
        SetUp();
        RunState.scene = c.scene;
        RunState.lives = c.lives;
        RunState.stage = c.stage;
        RunState.nineLives = c.nineLives;
        RunState.progress = 5;
        RunState.items = 3;
        if (c.scene >= 0 && c.scene <= 4) FakeScenes.alive[c.scene] = true;
        ChangeScene();
        const std::string row = "from scene " + std::to_string(c.scene) + ", stage " + std::to_string(c.stage);
        EXPECT_EQ(RunState.scene, c.newScene) << row;
        EXPECT_EQ(RunState.lives, c.newLives) << row;
        EXPECT_EQ(RunState.stage, c.newStage) << row;
        EXPECT_EQ(RunState.progress, c.newProgress) << row;
        EXPECT_EQ(FakeScenes.log, c.log) << row;
        const bool reset = c.newScene == 1 && c.scene >= 3;
        EXPECT_EQ(RunState.items, reset ? 0 : 3) << row;
        if (reset) { EXPECT_FALSE(RunState.nineLives) << row; }
        // Constructors see the new scene number.
        if (!c.log.empty()) { EXPECT_EQ(FakeScenes.sceneSeenAtCreate, c.newScene) << row; }
    }
}

TEST_F(GameSceneMachineTest, ReturnToTitleDeletesEverySceneButTheOpeningInOrder)
{
    for (bool &alive : FakeScenes.alive) alive = true;
    RunState.scene = SCENE_GAME;
    RunState.stage = 4;
    RunState.lives = 0;
    RunState.items = 2;
    RunState.progress = 3;
    RunState.nineLives = true;
    RunState.phase = 7;
    ReturnToTitle();
    EXPECT_EQ(FakeScenes.log, (std::vector<std::string>{"delete 1", "delete 2", "delete 3", "delete 4", "new 1"}));
    EXPECT_TRUE(FakeScenes.alive[SCENE_OPENING]);
    EXPECT_EQ(FakeScenes.sceneSeenAtCreate, SCENE_TITLE);
    EXPECT_EQ(RunState.stage, 1);
    EXPECT_EQ(RunState.lives, 2);
    EXPECT_EQ(RunState.items, 0);
    EXPECT_EQ(RunState.progress, 0);
    EXPECT_FALSE(RunState.nineLives);
    EXPECT_EQ(RunState.phase, 7);   // only the five reset fields change
}

TEST_F(GameSceneMachineTest, PhaseAndFlashHelpersSetTheirFields)
{
    RunState.phaseTimer = 9;
    RunState.subPhase = 4;
    SetPhase(3);
    EXPECT_EQ(RunState.phase, 3);
    EXPECT_EQ(RunState.phaseTimer, 0);
    EXPECT_EQ(RunState.subPhase, 0);
    RunState.phaseTimer = 9;
    SetSubPhase(2);
    EXPECT_EQ(RunState.phase, 3);
    EXPECT_EQ(RunState.phaseTimer, 0);
    EXPECT_EQ(RunState.subPhase, 2);
    RequestFlash(1, 2, 3, 4);
    EXPECT_TRUE(RunState.flashRequested);
    EXPECT_EQ(RunState.flashColor[3], 4);
}

// ---- Frame pacing ------------------------------------------------------------------------

namespace {

class GamePacingTest : public testing::Test {
protected:
    void SetUp() override
    {
        GameLoop = {};
        QnGameTest::UseFakeClock(5000000);
    }
    void TearDown() override { ResetGameSeams(); }

    // Present decisions of n frames at refresh rate r, 5 ms of work a frame.
    static std::string Presents(int32_t rate, int frames)
    {
        GameLoop = {};
        std::string shown;
        for (int i = 0; i < frames; ++i) {
            WaitFrame(rate);
            shown += GameLoop.flipPending ? 'P' : '.';
            QnGameTest::FakeClock.now += 5000;
        }
        return shown;
    }
};

using QnGameTest::FakeClock;

} // namespace

TEST_F(GamePacingTest, RefreshRateDecidesWhichFramesArePresented)
{
    struct Case {
        int32_t rate;
        const char *expected;
    };
    const Case cases[] = {
        {60, "PPPPPPPPP"}, {144, "PPPPPPPPP"}, {61, "PPPPPPPPP"}, {31, "PPPPPPPPP"},
        // A virtual display reports 1, some drivers 0: taken as 60.
        {1, "PPPPPPPPP"},  {0, "PPPPPPPPP"},   {-5, "PPPPPPPPP"},
        {30, ".P.P.P.P."}, {21, ".P.P.P.P."},  {20, "..P..P..P"}, {16, "..P..P..P"}, {15, "...P...P."},
    };
    for (const Case &c : cases) EXPECT_EQ(Presents(c.rate, 9), c.expected) << "rate " << c.rate;
}

TEST_F(GamePacingTest, FramesFollowTheClockExactlyWithoutWakingEarly)
{
    std::vector<int64_t> returns;
    for (int i = 0; i <= 60; ++i) {
        WaitFrame(60);
        returns.push_back(FakeClock.now);
        FakeClock.now += 5000;
    }
    EXPECT_EQ(returns[60] - returns[0], 1000000);
    for (int i = 1; i <= 60; ++i) EXPECT_EQ(returns[i], returns[0] + i * 1000000 / 60) << "frame " << i;
    // Whole milliseconds first, never past the deadline; the first frame
    // does not wait.
    ASSERT_FALSE(FakeClock.sleeps.empty());
    EXPECT_EQ(FakeClock.sleeps[0], 11);
    for (int ms : FakeClock.sleeps) EXPECT_LE(ms, 11);
}

TEST_F(GamePacingTest, LongStallsAreNotCaughtUpShortOnesAre)
{
    std::vector<int64_t> returns;
    auto frame = [&returns](int64_t work) {
        WaitFrame(60);
        returns.push_back(FakeClock.now);
        FakeClock.now += work;
    };
    for (int i = 0; i < 5; ++i) frame(5000);
    const int64_t start = returns[0];
    // 250 ms late: the next frames run at once until the schedule is met.
    frame(250000);
    for (int i = 0; i < 20; ++i) frame(1000);
    EXPECT_EQ(returns[6], returns[5] + 250000);   // late frame returns at once
    EXPECT_EQ(returns.back(), start + 25 * 1000000 / 60);
    // 750 ms late: one frame at once, then whole frame periods again.
    frame(750000);
    const size_t stalled = returns.size();
    for (int i = 0; i < 4; ++i) frame(1000);
    EXPECT_EQ(returns[stalled], returns[stalled - 1] + 750000);
    for (size_t i = stalled + 1; i < returns.size(); ++i) {
        EXPECT_GE(returns[i] - returns[i - 1], 16666) << i;
        EXPECT_LE(returns[i] - returns[i - 1], 16667) << i;
    }
}

// A machine too busy to present every frame: a present costs 40 ms, a frame
// without one 5 ms. Late frames are not presented, so the updates keep to 60
// a second, while the screen still changes at least every sixth frame; once
// presenting is cheap again every frame is presented.
TEST_F(GamePacingTest, LateFramesSkipTheirPresentAndKeepTheClock)
{
    std::string shown;
    const int64_t start = FakeClock.now;
    int updates = 0;
    while (FakeClock.now - start < 3000000) {
        WaitFrame(60);
        ++updates;
        shown += GameLoop.flipPending ? 'P' : '.';
        FakeClock.now += GameLoop.flipPending ? 40000 : 5000;
    }
    EXPECT_GE(updates, 175);
    EXPECT_EQ(shown.find("......"), std::string::npos) << shown;
    EXPECT_GE(std::count(shown.begin(), shown.end(), 'P'), updates / 6) << shown;

    std::string after;
    for (int i = 0; i < 40; ++i) {
        WaitFrame(60);
        after += GameLoop.flipPending ? 'P' : '.';
        FakeClock.now += 1000;
    }
    EXPECT_EQ(after.substr(after.size() - 20), std::string(20, 'P')) << after;
}

// A clock that goes back (a counter that wrapped, a seam that was reset)
// must not leave the loop waiting for the old time to come round again.
TEST_F(GamePacingTest, AClockThatGoesBackRestartsTheDeadlines)
{
    for (int i = 0; i < 5; ++i) {
        WaitFrame(60);
        FakeClock.now += 5000;
    }
    FakeClock.now -= 4000000;   // the fake clock starts at 5 s
    FakeClock.sleeps.clear();
    std::vector<int64_t> returns;
    for (int i = 0; i < 4; ++i) {
        WaitFrame(60);
        returns.push_back(FakeClock.now);
        EXPECT_TRUE(GameLoop.flipPending);
        FakeClock.now += 1000;
    }
    int64_t slept = 0;
    for (int ms : FakeClock.sleeps) slept += ms;
    EXPECT_LE(slept, 3 * 17);
    for (size_t i = 1; i < returns.size(); ++i) {
        EXPECT_GE(returns[i] - returns[i - 1], 16666) << i;
        EXPECT_LE(returns[i] - returns[i - 1], 16667) << i;
    }
}

namespace {
int64_t ClockUnavailable() { return -1; }
} // namespace

TEST_F(GamePacingTest, WithoutAClockEachFrameSleepsOneTick)
{
    GameSeams.readMicroseconds = ClockUnavailable;
    for (int i = 0; i < 3; ++i) WaitFrame(60);
    EXPECT_EQ(FakeClock.sleeps, (std::vector<int>{16, 16, 16}));
    EXPECT_TRUE(GameLoop.flipPending);
}
