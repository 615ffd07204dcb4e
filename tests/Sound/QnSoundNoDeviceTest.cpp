// The DirectSound output when the system has no default sound device (this
// program runs with an ALSA configuration that defines none): the start
// fails with -1 after its failure lines, and nothing is left running.

#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "QnSoundTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

using namespace Quarn;

namespace {

TEST(SoundWithoutDevice, StartFailsAndLeavesNothing)
{
    QnTest::ComScope com;
    QnTest::LogCapture log;
    const int before = GetAllocationCount();
    EXPECT_EQ(InitSoundOutput(), -1);
    EXPECT_EQ(IsSoundOutputReady(), 0);
    EXPECT_EQ(GetSoundDeviceInterface(), nullptr);
    EXPECT_EQ(StopSoundStreamThread(), -1);
    EXPECT_EQ(ShutdownSoundOutput(), 0);
    EXPECT_EQ(GetAllocationCount(), before);
    EXPECT_TRUE(log.contains(L"DirectSound の初期化を行います\n"));
    EXPECT_TRUE(log.contains(L"初期化に失敗しました\n") || log.contains(L"DirectSoundインターフェースの取得に失敗しました\n"))
        << testing::PrintToString(log.joined());
    EXPECT_FALSE(log.contains(L"DirectSound の初期化は正常に終了しました"));
    EXPECT_FALSE(log.contains(L"DirectSound の終了処理は正常に終了しました"));
    // A second try fails the same way, without a device left from the first.
    EXPECT_EQ(InitSoundOutput(), -1);
}

// The sound system cannot start: nothing of it stays registered, every sound
// call refuses, and the library itself starts and ends silent.
TEST(SoundWithoutDevice, SoundSystemFailsAndTheLibraryRunsSilent)
{
    {
        QnTest::ComScope com;
        const int before = GetAllocationCount();
        EXPECT_EQ(SetupSoundSystem(), -1);
        EXPECT_EQ(SoundSystemFlags.setUp, 0);
        for (int type : {HANDLE_TYPE_SOUND, HANDLE_TYPE_SOFTSOUND, HANDLE_TYPE_MUSIC})
            EXPECT_EQ(HandleTypeManagers[type].setUp, 0) << type;
        EXPECT_EQ(CreateSoundHandle(0, 0, 0), -1);
        EXPECT_EQ(CreateMusicHandle(), -1);
        EXPECT_EQ(DeleteAllSoundHandles(), -1);
        EXPECT_EQ(DeleteAllSoftSounds(), -1);
        EXPECT_EQ(SuspendAllSounds(1), -1);
        EXPECT_EQ(SetSoundHandleAutoDelete(1, 0), -1);
        EXPECT_EQ(ShutdownSoundSystem(), -1);
        EXPECT_EQ(GetAllocationCount(), before);
    }
    SetSkipWindow(1);
    EXPECT_EQ(InitLibraryLocked(), 0);
    EXPECT_EQ(IsSoundOutputReady(), 0);
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    // Music and 3D sound refuse too.
    const unsigned char midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 96};
    ReverbParams params = {};
    EXPECT_EQ(OpenMusicImage(midi, sizeof midi), -1);
    EXPECT_EQ(PlayMusicImage(midi, sizeof midi, 1), -1);
    EXPECT_EQ(PlayMusicFileW(L"none.mid", 1), -1);
    EXPECT_EQ(IsMusicHandlePlaying(1), -1);
    EXPECT_EQ(LoadSoundFileAsMusicW(L"none.wav"), -1);
    EXPECT_EQ(LoadMusicFromResourceW(MAKEINTRESOURCEW(1), L"MIDI"), -1);
    EXPECT_EQ(IsBackgroundMusicPlaying(), 0);
    EXPECT_EQ(SetSoundListenerPoseUpY({0, 0, 0}, {0, 0, 1}), -1);
    EXPECT_EQ(SetSoundListenerConeAngles(1.0f, 2.0f), -1);
    EXPECT_EQ(GetReverbPresetParams(&params, 0), -1);
    EXPECT_EQ(SetAllSoundsReverbPreset(0, 0), -1);
    EXPECT_EQ(SetSound3DOneMetre(2.0f), 0) << "stored for the next start";
    EXPECT_EQ(SetSound3DOneMetre(0.0f), 0);
    EXPECT_EQ(EndLibraryLocked(), 0);
    SetSkipWindow(0);
}

} // namespace
