// Real output through XAudio2: this program runs on an ALSA sink that
// appends everything played to a raw 16-bit stereo 44,100-Hz file, where
// XAudio2's samples arrive bit-exact. Sounds loaded from WAVE images and
// played through their handles must arrive sample for sample: once, looped
// without a gap, from a position set before the play, as mono on both
// sides, and scaled by a volume or a pan. A played Ogg Vorbis file arrives
// as the library decodes it. The system's mixer, late on a busy machine,
// fills what it misses with silence; the random sounds have no silent frame
// of their own, so the checks read the capture without its silent frames.

#include "Sound/QnSound.h"
#include "QnSoundOggBare.h"
#include "QnSoundCaptureSupport.h"
#include "QnSoundTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

using QnTest::CaptureFileWindowsPath;
using QnTest::RandomFrames;
using QnTest::ReadCapture;
using QnTest::WaveOf;
using QnTest::WithoutSilentFrames;

// The sound system on XAudio2 over a fresh capture file; the capture is
// read once the output has ended.
struct XAudio2Capture : testing::Test {
    QnTest::ComScope com;
    void SetUp() override
    {
        DeleteFileW(CaptureFileWindowsPath().c_str());
        SetUseXAudio2(1);
        SetupSoundDecoders();
        ASSERT_EQ(SetupSoundSystem(), 0);
        ASSERT_EQ(SoundOutputState.xaudio2Version, 8);
    }
    void TearDown() override
    {
        if (SoundSystemFlags.setUp) ShutdownSoundSystem();
        ShutdownSoundDecoders();
        SetUseXAudio2(0);
        DeleteFileW(CaptureFileWindowsPath().c_str());
    }
    int Load(const std::vector<int16_t> &samples, int channels)
    {
        const QnTest::Bytes wave = WaveOf(samples, channels);
        return LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 3, -1);
    }
    // Waits until the sound has ended and the capture holds `samples`
    // sounding samples followed by at least 0.1 s of silence, then returns
    // its sounding frames. The bounds only keep a fault from hanging the run.
    static std::vector<int16_t> CaptureUntil(int handle, size_t samples)
    {
        for (int i = 0; i < 6000 && IsSoundHandlePlaying(handle) == 1; ++i) Sleep(5);
        std::vector<int16_t> sounding;
        for (int i = 0; i < 6000; ++i) {
            const std::vector<int16_t> raw = ReadCapture();
            sounding = WithoutSilentFrames(raw);
            if (sounding.size() >= samples && QnTest::QuietSamplesAtTheEnd(raw) >= 2 * 4410) break;
            Sleep(5);
        }
        return sounding;
    }
};

// The sounding frames are the data's own sounding frames sample for sample,
// and nothing sounds after them.
void ExpectExactly(const std::vector<int16_t> &sounding, const std::vector<int16_t> &data)
{
    const std::vector<int16_t> pcm = WithoutSilentFrames(data);
    ASSERT_GE(sounding.size(), pcm.size());
    EXPECT_EQ(QnTest::CountDiffering(sounding, pcm, pcm.size()), 0u);
    EXPECT_EQ(sounding.size(), pcm.size()) << "nothing follows the data";
}

TEST_F(XAudio2Capture, AStereoSoundPlayedOnceArrivesSampleForSample)
{
    const std::vector<int16_t> pcm = RandomFrames(44100, 2, 0x57E);
    const int handle = Load(pcm, 2);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    ExpectExactly(CaptureUntil(handle, WithoutSilentFrames(pcm).size()), pcm);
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
    ExpectExactly(CaptureUntil(handle, WithoutSilentFrames(pcm).size()), pcm);
}

TEST_F(XAudio2Capture, AMonoSoundArrivesEqualOnBothSides)
{
    const std::vector<int16_t> pcm = RandomFrames(22050 + 7, 1, 0x30A0);
    const int handle = Load(pcm, 1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    std::vector<int16_t> both(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) both[i * 2] = both[i * 2 + 1] = pcm[i];
    ExpectExactly(CaptureUntil(handle, WithoutSilentFrames(both).size()), both);
}

TEST_F(XAudio2Capture, ALoopingPlayRepeatsTheDataWithoutAGap)
{
    // Not a multiple of the 1/60-s chunk, so each wrap falls inside a pass.
    const std::vector<int16_t> pcm = RandomFrames(5000, 2, 0x1009);
    const int handle = Load(pcm, 2);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, 3, 1), 0);
    std::vector<int16_t> sounding;
    for (int i = 0; i < 6000 && sounding.size() < pcm.size() * 4; ++i) {
        sounding = WithoutSilentFrames(ReadCapture());
        Sleep(5);
    }
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    ShutdownSoundSystem();
    ASSERT_GE(sounding.size(), pcm.size() * 4);
    size_t differing = 0;
    for (size_t i = 0; i < pcm.size() * 4; ++i) differing += sounding[i] != pcm[i % pcm.size()] ? 1 : 0;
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
    ExpectExactly(CaptureUntil(handle, secondHalf.size()), secondHalf);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    EXPECT_EQ(GetSoundHandlePosition(handle), 20000 * 4) << "the record's play position reached the end";
}

// Volume and pan scale each sample: round(s x gain) within one step.
TEST_F(XAudio2Capture, VolumeAndPanScaleEachSample)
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
        if (!SoundSystemFlags.setUp) {
            DeleteFileW(CaptureFileWindowsPath().c_str());
            ASSERT_EQ(SetupSoundSystem(), 0);
        }
        const std::vector<int16_t> pcm = RandomFrames(11025, 2, 0x6A1);
        const int handle = Load(pcm, 2);
        ASSERT_NE(handle, -1);
        if (c.bufferPan == 0) {
            ASSERT_EQ(SetSoundHandleVolumeHundredthDb(c.hundredthDb, handle), 0);
            ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        } else {
            // The pan goes on a buffer through the layer, which plays it.
            SoundBufferRecord *buffer = &LookupSoundRecord(handle, 0)->buffers[0];
            ASSERT_EQ(SoundBufferSetPan(buffer, c.bufferPan), 0);
            ASSERT_EQ(SoundBufferPlay(buffer, 0), 0);
        }
        // No frame of the data scales to silence on both sides.
        const std::vector<int16_t> captured = CaptureUntil(handle, pcm.size());
        ASSERT_EQ(captured.size(), pcm.size());
        size_t outside = 0;
        for (size_t i = 0; i < pcm.size(); ++i) {
            const double gain = i % 2 == 0 ? c.left : c.right;
            const long expected = std::lround(pcm[i] * gain);
            outside += std::labs(captured[i] - expected) > 1 ? 1 : 0;
        }
        EXPECT_EQ(outside, 0u);
        if (c.right == 1.0) {
            size_t differing = 0;
            for (size_t i = 1; i < pcm.size(); i += 2) differing += captured[i] != pcm[i] ? 1 : 0;
            EXPECT_EQ(differing, 0u) << "the right side is exact";
        }
        ShutdownSoundSystem();
    }
}

// A 1-s stereo 44,100-Hz Vorbis file (made at build time) loaded and played
// once: the sink receives the library's own decode of the file sample for
// sample, then silence.
TEST_F(XAudio2Capture, APlayedVorbisFileArrivesAsTheLibraryDecodesIt)
{
    std::wstring wide = L"Z:";
    for (const char *c = QN_OGG_CAPTURE_FIXTURE; *c != '\0'; ++c) wide += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    const QnTest::Bytes file = QnTest::ReadFixture(std::string(wide.begin(), wide.end()).c_str());
    const QnTest::Bytes bytes = QnTest::VorbisBare(file);
    ASSERT_EQ(bytes.size(), 44100u * 4);
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), bytes.size());
    const int handle = LoadSoundFromMemImage(file.data(), static_cast<int>(file.size()), 1, -1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    ExpectExactly(CaptureUntil(handle, WithoutSilentFrames(pcm).size()), pcm);
}

// An MP3 given as music: the sequencer cannot open it, so it becomes a sound
// background, and the sink records the file's 440-Hz tone at -6 dB.
TEST_F(XAudio2Capture, AnMp3GivenAsMusicIsHeardAsASound)
{
    ASSERT_EQ(PlayMusicFileW(QN_SOUND_FIXTURES L"/sine128.mp3", 1), 0);
    ASSERT_EQ(MusicState.backgroundIsSound, 1);
    const int handle = MusicState.backgroundHandle;
    EXPECT_EQ(IsBackgroundMusicPlaying(), 1);
    // Half a second of the left side after the encoder's quiet start:
    // 440 sign changes, peaks of about half the full scale. The capture is
    // read without silent frames, which a late system mixer may put in. The
    // bound only keeps a fault from hanging.
    constexpr size_t HALF_SECOND = 44100, START = 8820;
    std::vector<int16_t> captured;
    for (int i = 0; i < 6000 && captured.size() < START + HALF_SECOND; ++i) {
        captured = WithoutSilentFrames(ReadCapture());
        Sleep(5);
    }
    ASSERT_GE(captured.size(), START + HALF_SECOND);
    int crossings = 0, peak = 0;
    for (size_t i = START + 2; i < START + HALF_SECOND; i += 2) {
        crossings += (captured[i - 2] < 0) != (captured[i] < 0) ? 1 : 0;
        peak = std::max(peak, std::abs(static_cast<int>(captured[i])));
    }
    EXPECT_NEAR(crossings, 440, 9);
    EXPECT_NEAR(peak, 16384, 1640);
    EXPECT_EQ(StopBackgroundMusic(), 0);
    EXPECT_EQ(LookupSoundRecord(handle, 1), nullptr);
    EXPECT_EQ(IsBackgroundMusicPlaying(), 0);
}

} // namespace
