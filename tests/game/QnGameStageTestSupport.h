// What the stage's test files share: a stage between guard bytes, the run
// state set for one build and restored after it, an empty stage to paint on,
// and the fixture that builds the generated stage from the game's archive.
// The program defines QN_GAME_DIR, the folder of Game.exe and its archive.
#pragma once

#include "GameRunState.h"
#include "GameStage.h"

#include "File/QnFileHandleTestSupport.h"
#include "QnGameDataTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

namespace QnGameTest {

using GuardedStage = Guarded<Stage>;

// Saves RunState and sets the stage number; restores it at the end.
class RunStateScope {
public:
    explicit RunStateScope(int stage, int progress = 0) : saved(RunState)
    {
        RunState.stage = stage;
        RunState.progress = progress;
        RunState.phase = 0;
        RunState.bossGauge = false;
    }
    ~RunStateScope() { RunState = saved; }

private:
    RunStateRecord saved;
};

inline std::unique_ptr<GuardedStage> EmptyStage()
{
    RunStateScope scope(0);
    return std::make_unique<GuardedStage>();
}

// Builds stages from GameData.qna in the game's folder.
class GeneratedStage : public QnTest::FileHandleFixture {
protected:
    void SetUp() override
    {
        GetCurrentDirectoryW(MAX_PATH, here);
        ASSERT_TRUE(SetCurrentDirectoryW(QN_GAME_DIR));
        Quarn::SetUseArchive(1);
    }
    void TearDown() override
    {
        Quarn::DropUnusedArchives();
        Quarn::SetUseArchive(0);
        SetCurrentDirectoryW(here);
        FileHandleFixture::TearDown();
    }
    wchar_t here[MAX_PATH];
};

} // namespace QnGameTest
