// The enemies' and the boss's sounds as the game loads them: by the paths
// its enemy templates and its boss use, from GameData.qna beside the game,
// with the library's own loader and decoders into the null sound device.
// Each must give a handle that holds the generator's whole effect: WAV
// effects at 22,050 Hz, MP3 ones at 44,100 Hz, a few tenths of a second to
// a few seconds long.

#include "File/QnArchive_FileSystem.h"
#include "File/QnFile.h"
#include "Sound/QnSoundTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

namespace {

const testing::Environment *const Library =
    testing::AddGlobalTestEnvironment(new QnTest::SoundLibraryEnvironment);

const char *const EnemySounds[] = {
    "GameData/se/enemy/005fire.wav",       "GameData/se/enemy/006karakasa.wav", "GameData/se/enemy/007datara.wav",
    "GameData/se/enemy/008gaki.wav",       "GameData/se/enemy/013yosuzume.wav", "GameData/se/enemy/014tengu.wav",
    "GameData/se/enemy/015mukade.wav",     "GameData/se/enemy/016ashinaga.wav", "GameData/se/enemy/017tenaga.wav",
    "GameData/se/enemy/019yukionna.mp3",   "GameData/se/enemy/020yukiotoko.wav", "GameData/se/enemy/021yukidama.wav",
    "GameData/se/enemy/021yukidama2.wav",  "GameData/se/boss/000.00itachi.mp3", "GameData/se/boss/000.01itachi.wav",
    "GameData/se/boss/000.02itachi.mp3",   "GameData/se/boss/000.03itachi.mp3", "GameData/se/boss/000.04itachi.wav",
    "GameData/se/boss/000.05itachi.wav",
};

class GameDataSounds : public testing::Test {
protected:
    void TearDown() override
    {
        Quarn::DeleteAllSoundHandles(0);
        Quarn::DropUnusedArchives();
        Quarn::SetUseArchive(0);
    }
};

} // namespace

TEST_F(GameDataSounds, EveryEnemyAndBossSoundLoadsFromTheArchive)
{
    ASSERT_EQ(GetFileAttributesW(L"GameData"), INVALID_FILE_ATTRIBUTES) << "a loose GameData folder would hide the archive";
    Quarn::SetUseArchive(1);
    for (const char *path : EnemySounds) {
        SCOPED_TRACE(path);
        const int handle = Quarn::LoadSoundFile(path, 3, -1);
        ASSERT_NE(handle, -1);
        const bool mp3 = std::strstr(path, ".mp3") != nullptr;
        EXPECT_EQ(Quarn::GetSoundHandleFrequency(handle), mp3 ? 44100 : 22050);
        const int ms = Quarn::GetSoundHandleLengthMs(handle);
        EXPECT_GE(ms, 100);
        EXPECT_LE(ms, 3000);
        EXPECT_EQ(Quarn::DeleteSoundHandle(handle, 0), 0);
    }
    // A name the game does not use is refused, not guessed.
    EXPECT_EQ(Quarn::LoadSoundFile("GameData/se/enemy/018block.wav", 3, -1), -1);
}
