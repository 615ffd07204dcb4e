// Real output through the DirectSound device DirectMusic makes in MIDI mode
// 1, on the ALSA sink that appends everything played to a raw file: a WAV
// tone loaded after start-up arrives with its length, frequency and level,
// within the tolerances of DirectSound's mixing. A program of its own:
// Wine's DirectMusic keeps two references to that device after its end, so
// the device stays open on the sink until the process ends, and a later
// output in the same process could not open the sink again.

#include "QnSoundCaptureSupport.h"
#include "QnSoundTestSupport.h"
#include "Sound/QnSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Quarn;

namespace {

TEST(DirectMusicCapture, ASoundPlaysThroughTheDeviceDirectMusicMade)
{
    const std::wstring path = QnTest::CaptureFileWindowsPath();
    DeleteFileW(path.c_str());
    {
        QnTest::ComScope com;
        SetupSoundDecoders();
        ASSERT_EQ(SetMidiMode(1), 0);
        ASSERT_EQ(SetupSoundSystem(), 0);
        EXPECT_NE(SoundOutputState.musicPerformance, nullptr);
        const QnTest::Bytes wav = QnTest::ToneWav();
        const int handle = LoadSoundFromMemImage(wav.data(), static_cast<int>(wav.size()), 1, -1);
        ASSERT_NE(handle, -1);
        EXPECT_TRUE(QnTest::PlayOnceToTheEnd(handle));
        DeleteSoundHandle(handle);
        ShutdownSoundSystem();
        SetMidiMode(0);
        ShutdownSoundDecoders();
    }
    const std::vector<int16_t> samples = QnTest::WithoutSilentFrames(QnTest::ReadCapture());
    ASSERT_GT(samples.size(), 88200u) << "nothing captured";
    const double level = 16000.0 / std::sqrt(2.0);
    for (int channel = 0; channel < 2; ++channel) {
        const QnTest::ToneMeasure m = QnTest::Measure(samples, channel);
        EXPECT_NEAR(m.frames, 44100, 882) << channel;
        EXPECT_NEAR(m.hz, 440.0, 8.8) << channel;
        EXPECT_NEAR(m.rms, level, level * 0.1) << channel;
    }
    DeleteFileW(path.c_str());
}

} // namespace
