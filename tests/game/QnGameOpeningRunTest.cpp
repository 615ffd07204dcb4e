// The opening inside the real game: the engine started as the game starts
// it, the game's own scene table, unpaced frames without input, in a copy of
// the game's folder. The music slot, the closing fade's volumes and the hand
// over to the title are read from the engine and the run state.

#include "GameRunState.h"
#include "QnGameRealEngine.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class GameOpeningRunTest : public QnGameTest::RealGameTest {};

} // namespace

TEST_F(GameOpeningRunTest, WithoutInputTheOpeningPlaysItsMusicFadesItAndHandsOverToTheTitle)
{
    ASSERT_EQ(SCENE_OPENING, RunState.scene);
    const int music = RunState.music[0];
    EXPECT_GT(music, 0) << "slot 0 holds the opening music";
    // The generator's opening piece: fifteen bars and an ending of four beats
    // at 84 beats a minute, 45.7 s; every other piece is shorter.
    EXPECT_NEAR(64 * 60000 / 84, Quarn::GetSoundHandleLengthMs(music), 100);
    EXPECT_EQ(0, Quarn::IsSoundHandlePlaying(music));

    std::vector<int> closingVolumes;
    for (int frame = 1; frame <= 3046; ++frame) {
        ASSERT_TRUE(RunGameFrame()) << "frame " << frame;
        if (frame == 132) {
            EXPECT_EQ(0, Quarn::IsSoundHandlePlaying(music)) << "not before step 1";
        }
        if (frame == 133) {
            EXPECT_EQ(1, Quarn::IsSoundHandlePlaying(music)) << "played at the start of step 1";
        }
        if (frame >= 3035 && frame < 3046) closingVolumes.push_back(Quarn::GetSoundHandleVolume(music));
        if (frame < 3046) {
            ASSERT_EQ(SCENE_OPENING, RunState.scene) << "frame " << frame;
        }
    }
    EXPECT_EQ(SCENE_TITLE, RunState.scene) << "the title from frame 3047";
    ASSERT_EQ(11u, closingVolumes.size());
    for (size_t i = 0; i + 1 < closingVolumes.size(); ++i) {
        EXPECT_EQ(230 - 25 * static_cast<int>(i), closingVolumes[i]) << "closing frame " << i;
    }
    // 255 - 11 x 25 is below zero: the engine reads it back as its own silence.
    EXPECT_LT(closingVolumes.back(), 5);
    EXPECT_TRUE(QnGameTest::Messages.texts.empty());
}
