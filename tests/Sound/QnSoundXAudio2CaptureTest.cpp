// What the engine gives XAudio2: sounds loaded from WAVE images and played
// through their handles, their voices fed from the engine's pass callback,
// which the test runs as the system's audio thread would, 10 ms a time
// (QnSoundDevicePass.h). What the callback submits must be the sound's PCM
// sample for sample: once, looped without a gap, from a position set before
// the play, as mono on both sides; a volume or a pan reaches the voice as
// its channel gains. A played Ogg Vorbis file is submitted as the library
// decodes it, and an MP3 given as music is heard as a sound.

#include "Sound/QnSound.h"
#include "QnSoundDevicePass.h"
#include "QnSoundOggBare.h"
#include "QnSoundPcmSupport.h"
#include "QnSoundTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

using QnTest::RandomFrames;
using QnTest::WaveOf;

// The sound system on XAudio2, its audio thread played by the test.
struct XAudio2Capture : testing::Test, QnTest::DevicePassOutput {
    void SetUp() override { StartOutput(1); }
    void TearDown() override { StopOutput(); }
    int Load(const std::vector<int16_t> &samples, int channels)
    {
        const QnTest::Bytes wave = WaveOf(samples, channels);
        return LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 3, -1);
    }
};

// The data exactly, and nothing after it.
void ExpectExactly(const std::vector<int16_t> &heard, const std::vector<int16_t> &data)
{
    ASSERT_GE(heard.size(), data.size());
    EXPECT_EQ(QnTest::CountDiffering(heard, data, data.size()), 0u);
    EXPECT_EQ(heard.size(), data.size()) << "nothing follows the data";
}

TEST_F(XAudio2Capture, AStereoSoundPlayedOnceArrivesSampleForSample)
{
    const std::vector<int16_t> pcm = RandomFrames(44100, 2, 0x57E);
    const int handle = Load(pcm, 2);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    ExpectExactly(PlayedUntilItStops(handle), pcm);
}

// With every other decoder switched off the system's media framework decodes
// the WAVE image, and what it gave plays as it was.
TEST_F(XAudio2Capture, AWavDecodedByMediaFoundationArrivesSampleForSample)
{
    const std::vector<int16_t> pcm = RandomFrames(22050, 2, 0x142);
    ASSERT_EQ(SetCreateSoundDecoderDisableMask(0x3F), 0);
    const int handle = Load(pcm, 2);
    SetCreateSoundDecoderDisableMask(0);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    ExpectExactly(PlayedUntilItStops(handle), pcm);
}

TEST_F(XAudio2Capture, AMonoSoundArrivesEqualOnBothSides)
{
    const std::vector<int16_t> pcm = RandomFrames(22050 + 7, 1, 0x30A0);
    const int handle = Load(pcm, 1);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(LookupSoundRecord(handle, 0)->buffers[0].voiceChannels, 2) << "a stereo voice";
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    std::vector<int16_t> both(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) both[i * 2] = both[i * 2 + 1] = pcm[i];
    ExpectExactly(PlayedUntilItStops(handle), both);
}

TEST_F(XAudio2Capture, ALoopingPlayRepeatsTheDataWithoutAGap)
{
    // Not a multiple of the 1/60-s chunk nor of a pass, so each wrap falls
    // inside a pass.
    const std::vector<int16_t> pcm = RandomFrames(5000, 2, 0x1009);
    const int handle = Load(pcm, 2);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, 3, 1), 0);
    ASSERT_TRUE(device->PassUntil([] {}, [&] { return device->heard.size() >= pcm.size() * 4; }));
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    size_t differing = 0;
    for (size_t i = 0; i < pcm.size() * 4; ++i) differing += device->heard[i] != pcm[i % pcm.size()] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

TEST_F(XAudio2Capture, APositionSetBeforeThePlayIsWhereItStarts)
{
    const std::vector<int16_t> pcm = RandomFrames(20000, 2, 0x4A1F);
    const int handle = Load(pcm, 2);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(SetSoundHandlePosition(20000 * 2, handle), 0);   // half, in bytes
    ASSERT_EQ(PlaySoundHandle(handle, 1, 0), 0);
    const std::vector<int16_t> secondHalf(pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() / 2), pcm.end());
    ExpectExactly(PlayedUntilItStops(handle), secondHalf);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    EXPECT_EQ(GetSoundHandlePosition(handle), 20000 * 4) << "the record's play position reached the end";
}

// A level or a pan is not written into the PCM: the voice is given it as
// its two channel gains, which XAudio2 applies to each sample; the PCM
// submitted stays the sound's own.
TEST_F(XAudio2Capture, VolumeAndPanReachTheVoiceAsChannelGains)
{
    struct Scaled {
        const char *name;
        int hundredthDb;   // through the handle, 10000 = full
        int bufferPan;     // through the layer
        double left;
        double right;
    };
    const Scaled cases[] = {
        {"level -600", 9400, 0, std::pow(10.0, -0.3), std::pow(10.0, -0.3)},
        {"pan 2000", 10000, 2000, 0.1, 1.0},
    };
    for (const Scaled &c : cases) {
        SCOPED_TRACE(c.name);
        device->heard.clear();
        const std::vector<int16_t> pcm = RandomFrames(11025, 2, 0x6A1);
        const int handle = Load(pcm, 2);
        ASSERT_NE(handle, -1);
        SoundBufferRecord *buffer = &LookupSoundRecord(handle, 0)->buffers[0];
        if (c.bufferPan == 0) {
            ASSERT_EQ(SetSoundHandleVolumeHundredthDb(c.hundredthDb, handle), 0);
            ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        } else {
            // The pan goes on a buffer through the layer, which plays it.
            ASSERT_EQ(SoundBufferSetPan(buffer, c.bufferPan), 0);
            ASSERT_EQ(SoundBufferPlay(buffer, 0), 0);
        }
        float gains[2] = {};
        static_cast<D_IXAudio2SourceVoice *>(buffer->platformObject)->GetChannelVolumes(2, gains);
        EXPECT_NEAR(gains[0], c.left, c.left * 1e-4);
        EXPECT_NEAR(gains[1], c.right, c.right * 1e-4);
        ExpectExactly(PlayedUntilItStops(handle), pcm);
        DeleteSoundHandle(handle);
    }
}

// A 1-s stereo 44,100-Hz Vorbis file (made at build time) loaded and played
// once: the voice is given the library's own decode of the file sample for
// sample, and nothing after it.
TEST_F(XAudio2Capture, APlayedVorbisFileArrivesAsTheLibraryDecodesIt)
{
    const std::wstring wide = QnTest::WindowsPath(QN_OGG_CAPTURE_FIXTURE);
    const QnTest::Bytes file = QnTest::ReadFixture(std::string(wide.begin(), wide.end()).c_str());
    const QnTest::Bytes bytes = QnTest::VorbisBare(file);
    ASSERT_EQ(bytes.size(), 44100u * 4);
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), bytes.size());
    const int handle = LoadSoundFromMemImage(file.data(), static_cast<int>(file.size()), 1, -1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    ExpectExactly(PlayedUntilItStops(handle), pcm);
}

// An MP3 given as music: the sequencer cannot open it, so it becomes a sound
// background, and the voice is given the file's 440-Hz tone at -6 dB.
TEST_F(XAudio2Capture, AnMp3GivenAsMusicIsHeardAsASound)
{
    ASSERT_EQ(PlayMusicFileW(QN_SOUND_FIXTURES L"/sine128.mp3", 1), 0);
    ASSERT_EQ(MusicState.backgroundIsSound, 1);
    const int handle = MusicState.backgroundHandle;
    EXPECT_EQ(IsBackgroundMusicPlaying(), 1);
    // Half a second of the left side after the encoder's quiet start: 440
    // sign changes, peaks of about half the full scale.
    constexpr size_t HALF_SECOND = 44100, START = 8820;
    ASSERT_TRUE(device->PassUntil([] {}, [&] { return device->heard.size() >= START + HALF_SECOND; }));
    const std::vector<int16_t> &heard = device->heard;
    int crossings = 0, peak = 0;
    for (size_t i = START + 2; i < START + HALF_SECOND; i += 2) {
        crossings += (heard[i - 2] < 0) != (heard[i] < 0) ? 1 : 0;
        peak = std::max(peak, std::abs(static_cast<int>(heard[i])));
    }
    EXPECT_NEAR(crossings, 440, 9);
    EXPECT_NEAR(peak, 16384, 1640);
    EXPECT_EQ(StopBackgroundMusic(), 0);
    EXPECT_EQ(LookupSoundRecord(handle, 1), nullptr);
    EXPECT_EQ(IsBackgroundMusicPlaying(), 0);
}

} // namespace
