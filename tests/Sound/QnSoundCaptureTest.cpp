// What the engine gives DirectSound, each buffer read as the system's audio
// thread would read it, a pass at a time (QnSoundDevicePass.h): a sine fed
// to a soft-sound player while it plays, the game's road for a WAV and for
// an MP3 through the system codecs at full volume, at half volume and
// panned right, and a played Ogg Vorbis file, which must also mix in the
// software mix mode as the library decodes it. The PCM is held sample by
// sample; a level or a pan reaches the buffer as its DirectSound volume and
// pan.

#include "Sound/QnSound.h"
#include "Quarn.h"
#include "QnSoundDevicePass.h"
#include "QnSoundOggBare.h"
#include "QnSoundPcmSupport.h"
#include "QnSoundTestSupport.h"

#include <gtest/gtest.h>

#include <dsound.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// The sound system on DirectSound, its audio thread played by the test.
struct DirectSoundPlay : testing::Test, QnTest::DevicePassOutput {
    void SetUp() override { StartOutput(0); }
    void TearDown() override { StopOutput(); }
};

// A player fed in pieces while it plays gives the device its sine whole.
TEST_F(DirectSoundPlay, APlayerFedWhileItPlaysGivesTheSineWhole)
{
    QnTest::ExpectAPlayerFedWhileItPlaysGivesTheSineWhole(device.get());
}

// How the game's sounds are made: a WAV from memory, or an MP3 file that
// the system codecs decode.
struct GamesRoadSource {
    const char *name;
    int (*load)();
};

const GamesRoadSource GamesRoadSources[] = {
    {"wav",
     [] {
         const QnTest::Bytes wav = QnTest::ToneWav();
         return LoadSoundFromMemImage(wav.data(), static_cast<int>(wav.size()), 3, -1);
     }},
    {"mp3", [] { return LoadSoundFileW(QN_SOUND_FIXTURES L"/sine128.mp3", 3, -1); }},
};

class GamesRoad : public DirectSoundPlay, public testing::WithParamInterface<GamesRoadSource> {};

// The gains of a DirectSound buffer's two sides, from its volume and pan
// (hundredths of a decibel; a pan quietens the other side).
void SideGains(IDirectSoundBuffer *object, double *left, double *right)
{
    LONG volume = 0, pan = 0;
    ASSERT_EQ(object->GetVolume(&volume), DS_OK);
    ASSERT_EQ(object->GetPan(&pan), DS_OK);
    *left = std::pow(10.0, (volume - (pan > 0 ? pan : 0)) / 2000.0);
    *right = std::pow(10.0, (volume + (pan < 0 ? pan : 0)) / 2000.0);
}

// The game's road: a sound loaded with three buffers and played with
// PlaySoundHandle(h, 1, 1), at full volume, at volume 128 and at pan 255.
// Each play gives the device the sound's own decoded PCM, whole; the level
// and the pan reach the buffer that plays: 128 is -14.96 dB on both sides,
// and pan 255 leaves the left side below -60 dB.
TEST_P(GamesRoad, FullVolumeHalfVolumeAndFullRightPanArriveAsLoaded)
{
    const int handle = GetParam().load();
    ASSERT_NE(handle, -1);
    const SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_EQ(sound->bufferCount, 3);
    ASSERT_EQ(sound->format.nChannels, 2);
    ASSERT_EQ(sound->format.nSamplesPerSec, 44100u);
    const int16_t *pcm = static_cast<const int16_t *>(sound->pcm);
    const std::vector<int16_t> loaded(pcm, pcm + sound->dataBytes / 2);
    ASSERT_GT(loaded.size(), 2u * (44100 - 2048)) << "the loaded tone";
    const double half = std::pow(10.0, -14.96 / 20.0);
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        if (step == 1) SetSoundHandleVolume(128, handle);
        if (step == 2) {
            SetSoundHandleVolume(255, handle);
            SetSoundHandlePan(255, handle);
        }
        device->heard.clear();
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        const SoundBufferRecord *playing = nullptr;
        for (const SoundBufferRecord &b : sound->buffers)
            if (b.valid && SoundBufferGetStatus(const_cast<SoundBufferRecord *>(&b)) == 1) playing = &b;
        ASSERT_NE(playing, nullptr);
        double left = 0, right = 0;
        SideGains(static_cast<IDirectSoundBuffer *>(playing->platformObject), &left, &right);
        if (step == 0) {
            EXPECT_DOUBLE_EQ(left, 1.0);
            EXPECT_DOUBLE_EQ(right, 1.0);
        } else if (step == 1) {
            EXPECT_NEAR(left, half, half * 0.01);
            EXPECT_NEAR(right, half, half * 0.01);
        } else {
            EXPECT_DOUBLE_EQ(right, 1.0);
            EXPECT_LT(left, std::pow(10.0, -60.0 / 20.0)) << "the left side stays below -60 dB";
        }
        EXPECT_EQ(PlayedUntilItStops(handle), loaded);
    }
    DeleteSoundHandle(handle);
}

INSTANTIATE_TEST_SUITE_P(SoundCapture, GamesRoad, testing::ValuesIn(GamesRoadSources),
                         [](const testing::TestParamInfo<GamesRoadSource> &info) { return std::string(info.param.name); });

// The library's decode of the 1-s stereo 44,100-Hz Vorbis fixture.
std::vector<int16_t> DecodedFixture(QnTest::Bytes *file)
{
    const std::wstring wide = QnTest::WindowsPath(QN_OGG_CAPTURE_FIXTURE);
    *file = QnTest::ReadFixture(std::string(wide.begin(), wide.end()).c_str());
    const QnTest::Bytes bytes = QnTest::VorbisBare(*file);
    std::vector<int16_t> decoded(bytes.size() / 2);
    std::memcpy(decoded.data(), bytes.data(), bytes.size());
    return decoded;
}

// The Vorbis fixture loaded and played once at full volume in the software
// mix mode: what the mixer makes of it, 1/60 s at a time as the game pulls
// it, is the library's decode sample for sample, then silence.
TEST(SoundCapture, APlayedVorbisFileMixesAsTheLibraryDecodesIt)
{
    QnTest::Bytes file;
    const std::vector<int16_t> decoded = DecodedFixture(&file);
    ASSERT_EQ(decoded.size(), 44100u * 2);
    std::vector<int16_t> mixed;
    {
        QnTest::ComScope com;
        SetupSoundDecoders();
        SetSoundSoftwareMixMode(1);
        ASSERT_EQ(SetupSoundSystem(), 0);
        const int handle = LoadSoundFromMemImage(file.data(), static_cast<int>(file.size()), 1, -1);
        SoundRecord *sound = LookupSoundRecord(handle, 0);
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        int16_t pass[735 * 2];
        for (int i = 0; i < 70; ++i) {
            std::memset(pass, 0, sizeof(pass));
            SoundBufferMix(&sound->buffers[0], 735, pass);
            mixed.insert(mixed.end(), pass, pass + 735 * 2);
        }
        EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
        DeleteSoundHandle(handle);
        SetSoundSoftwareMixMode(0);
        ShutdownSoundSystem();
        ShutdownSoundDecoders();
    }
    ASSERT_GT(mixed.size(), decoded.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), mixed.begin()));
    EXPECT_TRUE(std::all_of(mixed.begin() + static_cast<ptrdiff_t>(decoded.size()), mixed.end(),
                            [](int16_t v) { return v == 0; }));
}

// The same file played through DirectSound: the device reads the decode
// sample for sample, and nothing after it.
TEST_F(DirectSoundPlay, APlayedVorbisFileArrivesAsTheLibraryDecodesIt)
{
    QnTest::Bytes file;
    const std::vector<int16_t> decoded = DecodedFixture(&file);
    ASSERT_EQ(decoded.size(), 44100u * 2);
    const int handle = LoadSoundFromMemImage(file.data(), static_cast<int>(file.size()), 1, -1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    EXPECT_EQ(PlayedUntilItStops(handle), decoded);
    DeleteSoundHandle(handle);
}

} // namespace
