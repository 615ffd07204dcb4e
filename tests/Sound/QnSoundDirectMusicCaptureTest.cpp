// The DirectSound device DirectMusic makes in MIDI mode 1: a WAV tone loaded
// after start-up is made on that device and gives it its PCM sample for
// sample, the buffer read as the system's audio thread would read it
// (QnSoundDevicePass.h). A program of its own: Wine's DirectMusic keeps two
// references to that device after its end, so the device stays open until
// the process ends, and a later output in the same process could not open
// the sink again.

#include "QnSoundDevicePass.h"
#include "QnSoundPcmSupport.h"
#include "QnSoundTestSupport.h"
#include "Sound/QnSound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

TEST(DirectMusicCapture, ASoundPlaysThroughTheDeviceDirectMusicMade)
{
    QnTest::ComScope com;
    SetupSoundDecoders();
    ASSERT_EQ(SetMidiMode(1), 0);
    ASSERT_EQ(SetupSoundSystem(), 0);
    EXPECT_NE(SoundOutputState.musicPerformance, nullptr);
    EXPECT_NE(SoundOutputState.deviceInterface, nullptr);
    {
        QnTest::DevicePass device;
        const QnTest::Bytes wav = QnTest::ToneWav();
        const int handle = LoadSoundFromMemImage(wav.data(), static_cast<int>(wav.size()), 1, -1);
        ASSERT_NE(handle, -1);
        EXPECT_EQ(SoundBufferHasObject(&LookupSoundRecord(handle, 0)->buffers[0]), 1) << "a buffer of the device";
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        EXPECT_TRUE(device.PassUntil([] {}, [&] { return IsSoundHandlePlaying(handle) != 1; }));
        // The WAVE image's data chunk is its last 176,400 bytes.
        std::vector<int16_t> tone(88200);
        std::memcpy(tone.data(), wav.data() + wav.size() - 176400, 176400);
        EXPECT_EQ(device.heard, tone);
        DeleteSoundHandle(handle);
    }
    ShutdownSoundSystem();
    SetMidiMode(0);
    ShutdownSoundDecoders();
}

} // namespace
