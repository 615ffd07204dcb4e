// The opening on the real engine as the player sees it: the game started as
// it starts, frames run unpaced with scripted keys, and the window captured
// under Xvfb and compared pixel for pixel with the screens the data
// generator composes. The skip's screen capture is read back by drawing it
// alone, and repeated skips are counted in the engine's live graphs. The
// music handle's position shows that the opening music is never restarted.
//
// This program keeps its own scene table (the table's three functions are
// defined here, so the game's table is left out at link time): it holds the
// one opening object the test reads, and has no other scenes.

#include "GameOpening.h"
#include "GamePreload.h"
#include "GameSceneTable.h"
#include "QnGameRealEngine.h"
#include "QnGameScreenFixture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct OpeningTableRecord {
    OpeningScene *opening;
};

OpeningTableRecord OpeningTable;

} // namespace

void CreateSceneObject(SceneId scene)
{
    DeleteSceneObject(scene);
    if (scene == SCENE_OPENING) OpeningTable.opening = new OpeningScene();
    // As the game's table does: what was made ahead and not taken goes.
    EndSceneLoads(scene);
}

void DeleteSceneObject(SceneId scene)
{
    if (scene != SCENE_OPENING) return;
    delete OpeningTable.opening;
    OpeningTable.opening = nullptr;
}

bool UpdateSceneObject(SceneId scene)
{
    return scene == SCENE_OPENING && OpeningTable.opening != nullptr && OpeningTable.opening->Update();
}

namespace {

class OpeningScreen : public QnGameTest::RealGameTest {
protected:
    void TearDown() override
    {
        // Released while the engine still runs, like a scene change would.
        DeleteSceneObject(SCENE_OPENING);
        RealGameTest::TearDown();
    }

    OpeningScene &Opening() { return *OpeningTable.opening; }

    // One frame of the game loop, with the attack key down in it or not.
    void Frame(bool attack = false)
    {
        QnGameTest::ScriptedInput.keys[GameInput.assignment.keyCodes[BUTTON_ATTACK]] = attack ? 1 : 0;
        ++frame_;
        ASSERT_TRUE(RunGameFrame()) << "frame " << frame_;
    }
    void RunUntil(int lastFrame)
    {
        while (frame_ < lastFrame && !HasFatalFailure()) Frame();
    }

    static QnGameTest::Capture Shown()
    {
        QnGameTest::Capture shown;
        EXPECT_TRUE(QnGameTest::CaptureWindow(Quarn::GetMainHwnd(), &shown));
        return shown;
    }

    // The graph drawn alone on the cleared screen, opaque, and presented.
    static QnGameTest::Capture ShownAlone(int graph)
    {
        Quarn::ClearTargetScreen(nullptr);
        EXPECT_EQ(0, Quarn::PutGraph(0, 0, graph, 0));
        Quarn::PresentScreenDirect();
        return Shown();
    }

    static QnGameTest::Capture Expected(const wchar_t *name)
    {
        return QnGameTest::ExpectedScreen(name);
    }

    int frame_ = 0;
};

} // namespace

TEST_F(OpeningScreen, SkippedCaptionAndStoryStepShowAndCaptureTheExpectedScreens)
{
    const struct {
        int pressFrame;
        int step;
        int stepTimer;   // at the start of the press frame
        const wchar_t *expected;
    } rows[] = {
        {60, 0, 59, L"opening-caption.png"},   // the caption on black, fade-in over
        {433, 1, 300, L"opening-story.png"},   // op01.3 under the frame, entry 0 complete
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pressFrame);
        if (OpeningTable.opening == nullptr) CreateSceneObject(SCENE_OPENING);
        frame_ = 0;
        RunUntil(row.pressFrame - 1);
        ASSERT_EQ(row.step, Opening().step);
        ASSERT_EQ(row.stepTimer, Opening().stepTimer);
        Frame(true);
        ASSERT_EQ(OPENING_CLOSING_STEP, Opening().step);
        const QnGameTest::Capture expected = Expected(row.expected);
        EXPECT_TRUE(QnGameTest::SameScreen(Shown(), expected)) << "the presented frame";
        ASSERT_NE(0, Opening().captureGraph);
        EXPECT_TRUE(QnGameTest::SameScreen(ShownAlone(Opening().captureGraph), expected)) << "the capture";
        DeleteSceneObject(SCENE_OPENING);
    }
}

TEST_F(OpeningScreen, RepeatedSkipsKeepOneCaptureGraphAndTheLastPressEndsTheOpening)
{
    RunUntil(49);
    const int graphsBefore = Quarn::GetGraphCount();
    Frame(true);   // frame 50
    int capture = Opening().captureGraph;
    ASSERT_NE(0, capture);
    EXPECT_EQ(graphsBefore + 1, Quarn::GetGraphCount());
    // The closing step's first frame makes the title's files ahead, once.
    Frame();
    const int graphsClosing = Quarn::GetGraphCount();
    EXPECT_GT(graphsClosing, graphsBefore + 1);
    for (int press : {53, 56, 59, 62}) {
        SCOPED_TRACE(press);
        RunUntil(press - 1);
        Frame(true);
        EXPECT_EQ(OPENING_CLOSING_STEP, Opening().step);
        EXPECT_EQ(0, Opening().stepTimer);
        EXPECT_NE(capture, Opening().captureGraph);
        EXPECT_EQ(-1, Quarn::PutGraph(0, 0, capture, 0)) << "the previous capture is released";
        Frame();
        EXPECT_EQ(graphsClosing, Quarn::GetGraphCount()) << "one capture, the title's files made once";
        capture = Opening().captureGraph;
    }
    // The closing fade runs its twelve frames from the last press.
    RunUntil(73);
    EXPECT_EQ(SCENE_OPENING, RunState.scene);
    Frame();
    EXPECT_EQ(SCENE_TITLE, RunState.scene);
    EXPECT_EQ(nullptr, OpeningTable.opening);
    EXPECT_EQ(0, Quarn::GetGraphCount()) << "the opening released every graph, the title's made ahead too";
}

TEST_F(OpeningScreen, TheMusicStartsWithTheFirstStoryStepAndIsNeverRestarted)
{
    const int music = RunState.music[0];
    ASSERT_GT(music, 0);
    while (frame_ < 132 && !HasFatalFailure()) {
        Frame();
        ASSERT_EQ(0, Quarn::IsSoundHandlePlaying(music)) << "frame " << frame_;
    }
    Frame();   // frame 133, step 1 at t 0
    ASSERT_EQ(1, Quarn::IsSoundHandlePlaying(music));
    // Moved well into the piece: a second play from the start would take
    // the position back near zero, even after the piece has ended.
    constexpr int Ahead = 20000;
    ASSERT_EQ(0, Quarn::SetSoundHandlePositionMs(Ahead, music));
    int lowest = Ahead;
    while (frame_ < 3045 && !HasFatalFailure()) {
        Frame();
        if (Quarn::IsSoundHandlePlaying(music) != 1) continue;
        const int position = Quarn::GetSoundHandlePositionMs(music);
        if (position < lowest) lowest = position;
    }
    EXPECT_GE(lowest, Ahead) << "the music went back to " << lowest << " ms";
}
