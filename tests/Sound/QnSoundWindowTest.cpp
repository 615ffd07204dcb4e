// Sounds and the main window under Xvfb: deactivating the engine's window
// (another window takes the foreground) stops exactly the buffers and the
// soft-sound players that play, and activating it again restarts those,
// through the window's own activation handling.

#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Sound/QnSound.h"
#include "QnOtherWindow.h"
#include "QnSoundTestSupport.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

using namespace Quarn;

namespace {

using QnTest::OtherWindow;

// The library with its window in front.
struct SoundAndWindow : testing::Test {
    void SetUp() override
    {
        SetRunWhileInactive(0);
        ChangeWindowMode(1);
        ASSERT_EQ(InitLibraryLocked(), 0);
        ASSERT_EQ(IsSoundOutputReady(), 1);
        Activate();
    }
    void TearDown() override { EXPECT_EQ(EndLibraryLocked(), 0); }
    static void Activate()
    {
        SetForegroundWindow(GetMainHwnd());
        EXPECT_EQ(PumpWindowMessagesLocked(), 0);
        ASSERT_EQ(IsWindowActive(), 1);
    }
};

TEST_F(SoundAndWindow, DeactivationSuspendsAndActivationResumesThePlayingBuffers)
{

    const int handle = CreateSoundHandle(0, 0, 0);
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_NE(sound, nullptr);
    const WAVEFORMATEX format = QnTest::PcmFormat(2, 16, 44100);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(SoundBufferCreate(&sound->buffers[i], 176400, &format, nullptr, 1, 0, 0), 0);
    sound->bufferCount = 5;
    for (int i : {0, 1, 3}) ASSERT_EQ(SoundBufferPlay(&sound->buffers[i], 1), 0);

    const OtherWindow other;
    ASSERT_NE(other.window, nullptr);
    SetForegroundWindow(other.window);
    ASSERT_EQ(IsWindowActive(), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(SoundBufferGetStatus(&sound->buffers[i]), 0) << i;
        EXPECT_EQ(sound->suspended[i], 1) << i;
        EXPECT_EQ(sound->wasPlaying[i], i == 0 || i == 1 || i == 3 ? 1 : 0) << i;
    }

    Activate();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(SoundBufferGetStatus(&sound->buffers[i]), i == 0 || i == 1 || i == 3 ? 1 : 0) << i;
        EXPECT_EQ(sound->suspended[i], 0) << i;
    }
}

// A running player stops with the window and starts again with it; a
// halted one stays halted through both.
TEST_F(SoundAndWindow, DeactivationStopsAPlayingPlayerAndActivationRestartsIt)
{
    const auto bufferOf = [](int player) {
        return &HandleRecordOfType<SoftSoundRecord>(player, HANDLE_TYPE_SOFTSOUND)->buffer;
    };
    const int playing = NewSoftSoundPlayerStereo16Bit44KHz();
    const int halted = NewSoftSoundPlayerMono8Bit22KHz();
    ASSERT_NE(playing, -1);
    ASSERT_NE(halted, -1);
    for (int p : {playing, halted}) ASSERT_EQ(RunSoftSoundPlayer(p), 0);
    ASSERT_EQ(HaltSoftSoundPlayer(halted), 0);
    ASSERT_EQ(SoundBufferGetStatus(bufferOf(playing)), 1);

    const OtherWindow other;
    ASSERT_NE(other.window, nullptr);
    SetForegroundWindow(other.window);
    ASSERT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(SoundBufferGetStatus(bufferOf(playing)), 0) << "stopped with the window";
    EXPECT_EQ(SoundBufferGetStatus(bufferOf(halted)), 0);
    EXPECT_EQ(IsSoftSoundPlayerRunning(playing), 1) << "a suspension is not a halt";

    Activate();
    EXPECT_EQ(SoundBufferGetStatus(bufferOf(playing)), 1) << "started again with the window";
    EXPECT_EQ(SoundBufferGetStatus(bufferOf(halted)), 0) << "a halted player stays halted";
    EXPECT_EQ(IsSoftSoundPlayerRunning(halted), 0);
    for (int p : {playing, halted}) EXPECT_EQ(DeleteSoftSoundPlayerHandle(p), 0);
}

} // namespace
