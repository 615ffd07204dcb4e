// The opening and the title made with a plain new: each initialises every
// member itself, so the storage it is built in makes no difference. Each
// scene is built in storage filled with 0x00, 0xA5 and 0xFF in turn and run
// the same frames; the engine calls it makes and where it ends must be the
// same every time. (Only the game scene is made in zero-filled storage.)

#include "GameInput.h"
#include "GameOpening.h"
#include "GameRunState.h"
#include "GameTitle.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// What one run of a scene left: its calls, then its end state.
struct SceneRun {
    std::vector<std::string> calls;
    std::vector<int32_t> state;
};

// Builds Scene in storage filled with the byte, runs the frames (the
// script may press buttons on a frame), and deletes it.
template <typename Scene, typename Read, typename Script>
SceneRun RunInFilledStorage(uint8_t fill, int frames, Read read, Script script)
{
    QnGameTest::ResetRecordingEngine(100);
    RunState = {};
    ResetRunState();
    GameInput = {};
    void *storage = ::operator new(sizeof(Scene));
    std::memset(storage, fill, sizeof(Scene));
    Scene *scene = new (storage) Scene();
    SceneRun run;
    for (int frame = 1; frame <= frames; ++frame) {
        script(frame);
        if (scene->Update()) break;
    }
    run.state = read(*scene);
    scene->~Scene();
    ::operator delete(storage);
    run.calls = QnGameTest::CallLog.calls;
    QnGameTest::ResetRecordingEngine();
    return run;
}

template <typename Scene, typename Read, typename Script>
void ExpectSameInAnyStorage(int frames, Read read, Script script)
{
    const SceneRun zero = RunInFilledStorage<Scene>(0x00, frames, read, script);
    ASSERT_FALSE(zero.calls.empty());
    for (uint8_t fill : {0xA5, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(fill));
        const SceneRun other = RunInFilledStorage<Scene>(fill, frames, read, script);
        EXPECT_EQ(zero.state, other.state);
        ASSERT_EQ(zero.calls.size(), other.calls.size());
        for (size_t i = 0; i < zero.calls.size(); ++i) ASSERT_EQ(zero.calls[i], other.calls[i]) << "call " << i;
    }
}

} // namespace

TEST(SceneStorage, OpeningRunsTheSameInAnyStorage)
{
    // Through the caption and the first story screens, attack tapped once
    // to skip a step.
    ExpectSameInAnyStorage<OpeningScene>(
        400,
        [](const OpeningScene &s) {
            return std::vector<int32_t>{s.step, s.stepTimer, s.fadeIn, s.fadeOut, s.captureGraph, s.stepChanged};
        },
        [](int frame) { GameInput.buttons.attack = frame == 200 ? 1 : 0; });
}

TEST(SceneStorage, TitleRunsTheSameInAnyStorage)
{
    // The fade-in and the cursor moved down twice on the menu.
    ExpectSameInAnyStorage<TitleScene>(
        40,
        [](const TitleScene &s) {
            return std::vector<int32_t>{s.mode, s.modeTimer, s.fadeIn, s.fadeOut, s.cursor, s.subState, s.modeChanged};
        },
        [](int frame) {
            GameInput.buttons.down = frame == 15 || frame == 20 ? 1 : 0;
        });
}
