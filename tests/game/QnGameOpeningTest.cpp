// The message window and the opening's step machine, run frame by frame
// without a window: the engine's loads and draws fail harmlessly before
// start-up, while the window's reveal and close, the opening's step and
// timer schedule, its texts and its picture movement are read from their
// records. The attack and pause counters are set by hand per frame, as the
// input merge would leave them.

#include "GameInput.h"
#include "GameMessage.h"
#include "GameOpening.h"
#include "File/QnFileHandle.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// A byte in either of these two ranges starts a two-byte character, so the length test below
// checks where such a byte falls and then skips the byte after it, which may itself lie in these
// ranges.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Zeroes every button counter so that a press left over from one test cannot reach the next; both
// fixtures call it in set-up and tear-down.
void ResetInput() { GameInput.buttons = {}; }

// StepMessageWindow works on the global MessageWindow record and reads the global button counters,
// so each test starts from both cleared.
class MessageWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInput();
        MessageWindow = {};
    }
    void TearDown() override { ResetInput(); }

    // Steps frames 1..count; frames on which a reveal happened.
    std::vector<int> RunFrames(int count, int attackFromFrame = 0)
    {
        std::vector<int> reveals;
        for (int frame = 1; frame <= count; ++frame) {
            // The attack counter grows while held: with attackFromFrame 1 it reads 1 on frame 1
            // and 5 on frame 5; 0 means up, and 1 means it went down this frame.
            GameInput.buttons.attack = attackFromFrame > 0 && frame >= attackFromFrame ? frame - attackFromFrame + 1 : 0;
            const int before = MessageWindow.shownLength;
            StepMessageWindow();
            // A reveal is any change in shownLength; frames are counted from 1.
            if (MessageWindow.shownLength != before) reveals.push_back(frame);
        }
        return reveals;
    }
};

} // namespace

TEST_F(MessageWindowTest, TextsHaveTheirLengthsAndKeepDoubleByteCharactersOnEvenOffsets)
{
    // Byte lengths of the seven entries, without the terminating zero.
    const size_t lengths[MESSAGE_TEXT_COUNT] = {66, 88, 36, 58, 88, 74, 128};
    for (int entry = 0; entry < MESSAGE_TEXT_COUNT; ++entry) {
        SCOPED_TRACE(entry);
        const unsigned char *text = reinterpret_cast<const unsigned char *>(MessageTexts[entry]);
        EXPECT_EQ(lengths[entry], std::strlen(MessageTexts[entry]));
        // Each two-byte character must start on an even offset; the ++i below steps over its
        // second byte.
        for (size_t i = 0; text[i] != 0; ++i) {
            if (!IsLeadByte(text[i])) continue;
            EXPECT_EQ(0u, i % 2) << "double-byte character at " << i;
            ++i;
        }
        // Everything past the text up to MESSAGE_TEXT_SIZE must be zero, so comparing whole
        // buffers finds the entry.
        for (size_t i = lengths[entry]; i < MESSAGE_TEXT_SIZE; ++i) ASSERT_EQ(0, text[i]);
    }
    // Two single bytes in entry 0, which keep the characters after them on even offsets.
    EXPECT_EQ(0, std::memcmp(MessageTexts[0] + 44, " \n", 2));
}

TEST_F(MessageWindowTest, RevealsAtItsRateAndClosesAfterTheHoldTime)
{
    // Entry 2 is 36 bytes and each reveal adds two, so it takes 18 steps at one every 6 frames:
    // the 18th falls on frame 1 + 6 × 17 = 103.
    StartMessage(32, 176, 6, 900, false, 2);
    EXPECT_TRUE(MessageWindow.active);
    EXPECT_EQ(0, MessageWindow.shownLength);
    const std::vector<int> reveals = RunFrames(102);
    ASSERT_EQ(17u, reveals.size());
    for (size_t i = 0; i < reveals.size(); ++i) EXPECT_EQ(1 + 6 * static_cast<int>(i), reveals[i]);
    EXPECT_FALSE(MessageWindow.complete);

    RunFrames(1);   // frame 103: the 18th step completes the text
    EXPECT_TRUE(MessageWindow.complete);
    EXPECT_EQ(36, MessageWindow.shownLength);
    EXPECT_STREQ(MessageTexts[2], MessageWindow.shown);
    RunFrames(1001 - 103);
    EXPECT_TRUE(MessageWindow.active) << "open through frame 1001";
    RunFrames(1);
    EXPECT_FALSE(MessageWindow.active) << "closed after drawing frame 1002";
    // The whole record is copied and compared byte for byte after more frames, so no field may
    // change once the window is closed.
    const MessageWindowRecord closed = MessageWindow;
    RunFrames(5);
    EXPECT_EQ(0, std::memcmp(&closed, &MessageWindow, sizeof closed)) << "a closed window does nothing";
}

TEST_F(MessageWindowTest, HeldAttackRevealsEveryFrameAndANewPressCloses)
{
    // Entry 6 is 128 bytes: with attack held from frame 1 each frame reveals two bytes, 64 reveals
    // in 64 frames.
    StartMessage(32, 176, 6, 900, true, 6);
    const std::vector<int> reveals = RunFrames(64, 1);
    ASSERT_EQ(64u, reveals.size());
    EXPECT_EQ(64, reveals.back());
    EXPECT_TRUE(MessageWindow.complete);
    for (int frame = 65; frame < 2000; ++frame) {
        // A counter above 1 is a held key, not a new press, so it never closes the window.
        GameInput.buttons.attack = frame;
        StepMessageWindow();
    }
    EXPECT_TRUE(MessageWindow.active) << "no close while attack stays held";
    // Release first, then a counter of exactly 1: only a fresh press closes the complete window.
    GameInput.buttons.attack = 0;
    StepMessageWindow();
    EXPECT_TRUE(MessageWindow.active);
    GameInput.buttons.attack = 1;
    StepMessageWindow();
    EXPECT_FALSE(MessageWindow.active);
}

TEST_F(MessageWindowTest, OnePressDuringTheRevealBringsTheNextStepForward)
{
    StartMessage(32, 176, 6, 900, true, 6);
    std::vector<int> reveals;
    for (int frame = 1; frame <= 30; ++frame) {
        // A single press on frame 9 brings the reveal due on 13 forward to 10, and the 6-frame
        // rhythm runs on from there: 16, 22, 28.
        GameInput.buttons.attack = frame == 9 ? 1 : 0;
        const int before = MessageWindow.shownLength;
        StepMessageWindow();
        if (MessageWindow.shownLength != before) reveals.push_back(frame);
    }
    EXPECT_EQ((std::vector<int>{1, 7, 10, 16, 22, 28}), reveals);
    EXPECT_TRUE(MessageWindow.active);
}

TEST_F(MessageWindowTest, WaitingWindowStaysUpBeyondTheHoldTime)
{
    // Rate 1 and a hold of only 3 frames, but with the waiting flag set the complete window stays
    // up without a press.
    StartMessage(0, 0, 1, 3, true, 2);
    RunFrames(200);
    EXPECT_TRUE(MessageWindow.complete);
    EXPECT_TRUE(MessageWindow.active);
}

TEST_F(MessageWindowTest, EntryOutsideTheTableLeavesTheWindowClosed)
{
    // 7 is one past the last entry, as the seven-length table above shows.
    for (int entry : {-1, 7, 1000}) {
        // Opening a valid entry first makes the rejected start close an open window, not just find
        // it closed.
        StartMessage(32, 176, 6, 900, false, 0);
        StartMessage(32, 176, 6, 900, false, entry);
        EXPECT_FALSE(MessageWindow.active) << entry;
        RunFrames(3);
        EXPECT_EQ(0, MessageWindow.shownLength) << entry;
    }
}

TEST_F(MessageWindowTest, TextWithoutZeroByteStopsInsideTheBuffer)
{
    StartMessage(0, 0, 1, 1000, false, 0);
    // The text buffer is filled with no zero byte at all; the reveal must stop two bytes short and
    // keep shown terminated.
    std::memset(MessageWindow.text, 'a', sizeof MessageWindow.text);
    RunFrames(300);
    EXPECT_TRUE(MessageWindow.complete);
    EXPECT_EQ(MESSAGE_TEXT_SIZE - 2, MessageWindow.shownLength);
    EXPECT_EQ('\0', MessageWindow.shown[MESSAGE_TEXT_SIZE - 2]);
    EXPECT_EQ(MESSAGE_TEXT_SIZE - 2, static_cast<int>(std::strlen(MessageWindow.shown)));
}

// ---- The opening -----------------------------------------------------------

namespace {

// Each test gets a fresh OpeningScene; the opening opens its messages in the same global
// MessageWindow, so that is cleared too.
class OpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetInput();
        MessageWindow = {};
        scene = std::make_unique<OpeningScene>();
    }
    void TearDown() override
    {
        scene.reset();
        ResetInput();
        // The data archive stays cached after its files close, and the file
        // handle table lives until the engine ends.
        Quarn::DropUnusedArchives();
        Quarn::TerminateFileAccess();
    }

    // One frame with the attack counter given (1 = went down this frame).
    bool Frame(int attack = 0)
    {
        GameInput.buttons.attack = attack;
        ++frame;
        // Update returns true on the frame the opening has finished and the title should follow.
        return scene->Update();
    }

    std::unique_ptr<OpeningScene> scene;
    int frame = 0;
};

} // namespace

TEST_F(OpeningTest, ConstructionStartsInTheCaptionStep)
{
    EXPECT_EQ(0, scene->step);
    EXPECT_EQ(0, scene->stepTimer);
    EXPECT_EQ(10, scene->fadeIn);
    EXPECT_EQ(0, scene->fadeOut);
    EXPECT_EQ(0, scene->captureGraph);
    for (int i = 0; i < OPENING_PICTURE_COUNT; ++i) {
        ASSERT_NE(nullptr, scene->pictures[i]);
        EXPECT_EQ(50, scene->pictures[i]->kind) << i;
        EXPECT_FALSE(scene->pictures[i]->IsVisible()) << i;
    }
    const struct {
        int index;
        float x, y, vx, vy;
        int cellWidth, cellHeight;
    } rows[] = {{0, 32, 32, 0, 0, 256, 128},    {4, -224, 32, 1, 0, 512, 128}, {5, 32, -96, 0, 0.5f, 256, 256},
                {6, 32, 32, -1, 0, 512, 128},   {7, 32, -96, 0, 0.5f, 256, 256}, {9, 32, 32, 0, 0, 256, 128},
                {31, 32, 32, 0, 0, 256, 128}};
    for (const auto &row : rows) {
        const OpeningPicture &picture = *scene->pictures[row.index];
        EXPECT_EQ(row.x, picture.x) << row.index;
        EXPECT_EQ(row.y, picture.y) << row.index;
        EXPECT_EQ(row.vx, picture.vx) << row.index;
        EXPECT_EQ(row.vy, picture.vy) << row.index;
        EXPECT_EQ(row.cellWidth, picture.cellWidth) << row.index;
        EXPECT_EQ(row.cellHeight, picture.cellHeight) << row.index;
    }
}

TEST_F(OpeningTest, WithoutInputTheStepsFollowTheirScheduleIntoTheTitle)
{
    std::map<int, int> stepStarts;   // step -> first frame
    std::map<int, int> messageStarts;   // entry -> frame the window opened
    std::vector<int> fadeOutStarts;
    int doneFrame = 0;
    int lastStep = -1;
    // The bound stops a scene that never finishes; the schedule ends well before it.
    while (frame < 4000 && doneFrame == 0) {
        const int stepBefore = scene->step;
        const int t = scene->stepTimer;
        const bool wasActive = MessageWindow.active;
        // The step read before a frame differs from the last one seen: that frame is the step's
        // first, and its timer must read 0.
        if (stepBefore != lastStep) {
            stepStarts[stepBefore] = frame + 1;
            lastStep = stepBefore;
            EXPECT_EQ(0, t) << "step " << stepBefore;
        }
        if (Frame()) doneFrame = frame;
        // The window opened in this frame: with the timer at 10 before it, a message opens on its
        // step's eleventh frame, step 1 from 133 giving 143, and the first two bytes already show.
        if (!wasActive && MessageWindow.active) {
            EXPECT_EQ(10, t) << "message of step " << stepBefore;
            EXPECT_EQ(2, MessageWindow.shownLength);
            for (int entry = 0; entry < MESSAGE_TEXT_COUNT; ++entry) {
                if (std::memcmp(MessageWindow.text, MessageTexts[entry], MESSAGE_TEXT_SIZE) == 0)
                    messageStarts[entry] = frame;
            }
        }
        // Each step's closing fade starts 12 frames before its end: step 0 runs 132 frames (1 to
        // 132) and fades from t 120, steps 1 to 5 run 482 and fade from 470, step 6 runs 492 and
        // fades from 480.
        if (scene->fadeOut == 2 && scene->step == stepBefore) fadeOutStarts.push_back(t);
        if (stepBefore == 0 && frame <= 10) {
            EXPECT_EQ(10 - frame, scene->fadeIn) << frame;
        }
    }
    // The closing step runs 12 frames, 3035 to 3046, the last of which returns true.
    const std::map<int, int> expectedSteps = {{0, 1},     {1, 133},   {2, 615},  {3, 1097},
                                              {4, 1579},  {5, 2061},  {6, 2543}, {99, 3035}};
    EXPECT_EQ(expectedSteps, stepStarts);
    EXPECT_EQ(3046, doneFrame);
    const std::map<int, int> expectedMessages = {{0, 143}, {1, 625}, {2, 1107}, {3, 1589}, {4, 2071}, {5, 2553}};
    EXPECT_EQ(expectedMessages, messageStarts);
    EXPECT_EQ((std::vector<int>{120, 470, 470, 470, 470, 470, 480, 0}), fadeOutStarts);
}

TEST_F(OpeningTest, StoryPicturesShowByStepAndTime)
{
    // Frames of step 1 (from 133) and the pictures visible after each.
    while (scene->step == 0) Frame();
    const struct {
        int t;
        int visible;
    } step1[] = {{0, 0}, {119, 0}, {120, 1}, {139, 1}, {140, 2}, {159, 2}, {160, 3}, {481, 3}};
    int t = 0;
    for (const auto &row : step1) {
        while (t < row.t) {
            Frame();
            ++t;
        }
        Frame();
        ++t;
        for (int i = 0; i < OPENING_PICTURE_COUNT; ++i) {
            EXPECT_EQ(i == row.visible, scene->pictures[i]->IsVisible()) << "t " << row.t << " picture " << i;
        }
    }
    EXPECT_EQ(2, scene->step);
    while (scene->step != 6) Frame();
    // The first frame of step 6 shows pictures 8 and 9 together.
    Frame();
    for (int i = 0; i < OPENING_PICTURE_COUNT; ++i) {
        EXPECT_EQ(i == 8 || i == 9, scene->pictures[i]->IsVisible()) << "step 6 picture " << i;
    }
}

TEST_F(OpeningTest, SlidingPictureWaitsItsDelayAndStopsInPlace)
{
    while (scene->step != 2) Frame();
    const OpeningPicture &picture = *scene->pictures[4];
    std::vector<float> xs;
    while (scene->step == 2) {
        // xs[i] is the position after update i + 1 of step 2, which has 482 updates.
        Frame();
        xs.push_back(picture.x);
    }
    ASSERT_EQ(482u, xs.size());
    for (int i = 0; i <= 50; ++i) {
        // The delay holds the picture for 51 updates; from the 52nd it moves 1 each, reaching -224
        // + 256 = 32 at index 306 and staying there.
        EXPECT_EQ(-224.0f, xs[static_cast<size_t>(i)]) << "update " << i;
    }
    EXPECT_EQ(-223.0f, xs[51]);
    EXPECT_EQ(32.0f, xs[51 + 255]);
    EXPECT_EQ(32.0f, xs.back());
}

TEST_F(OpeningTest, AttackSkipsToTheClosingFadeAndAnotherPressRestartsIt)
{
    for (int i = 1; i < 50; ++i) EXPECT_FALSE(Frame());
    // The press switches to the closing step in its own frame, and 12 more frames finish it: 50 +
    // 12 = 62.
    EXPECT_FALSE(Frame(1));   // frame 50
    EXPECT_EQ(OPENING_CLOSING_STEP, scene->step);
    EXPECT_EQ(0, scene->stepTimer);
    int done = 0;
    while (done == 0 && frame < 100)
        if (Frame()) done = frame;
    EXPECT_EQ(62, done);

    // A new scene: a second press during the closing fade starts it over.
    scene = std::make_unique<OpeningScene>();
    frame = 0;
    // The closing timer counts from the press on frame 1; the press on frame 7 sets it back to 0,
    // so the end comes 12 frames later, on 19.
    Frame(1);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Frame());
    EXPECT_EQ(5, scene->stepTimer);
    EXPECT_FALSE(Frame(1));
    EXPECT_EQ(OPENING_CLOSING_STEP, scene->step);
    EXPECT_EQ(0, scene->stepTimer);
    EXPECT_FALSE(MessageWindow.active);
    done = 0;
    while (done == 0 && frame < 100)
        if (Frame()) done = frame;
    EXPECT_EQ(7 + 12, done);
}

TEST_F(OpeningTest, PauseAlsoSkipsAndAStepChangeClosesTheMessage)
{
    while (scene->step != 1 || scene->stepTimer != 20) Frame();
    EXPECT_TRUE(MessageWindow.active);
    // A pause counter of 1 skips just as a fresh attack press does.
    GameInput.buttons.pause = 1;
    Frame();
    GameInput.buttons.pause = 0;
    EXPECT_EQ(OPENING_CLOSING_STEP, scene->step);
    EXPECT_FALSE(MessageWindow.active);
    Frame();
    EXPECT_EQ(0, scene->fadeIn);
    EXPECT_EQ(2, scene->fadeOut);
}
