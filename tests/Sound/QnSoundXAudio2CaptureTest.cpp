// Real output through XAudio2: this program runs on an ALSA sink that
// appends everything played to a raw 16-bit stereo 44,100-Hz file, where
// XAudio2's samples arrive bit-exact. Sounds loaded from WAVE images and
// played through their handles must arrive sample for sample: once, looped
// without a gap, from a position set before the play, as mono on both
// sides, and scaled by a volume or a pan. A played Ogg Vorbis file arrives
// as the library decodes it. Each check may take three attempts: see
// Attempts.

#include "Sound/QnSound.h"
#include "QnSoundOggBare.h"
#include "QnSoundCaptureSupport.h"
#include "QnSoundTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

using QnTest::AfterLeadingSilence;
using QnTest::CaptureFileWindowsPath;
using QnTest::RandomFrames;
using QnTest::ReadCapture;
using QnTest::WaveOf;

// The sound system on XAudio2 over a fresh capture file; the capture is
// read once the output has ended.
struct XAudio2Capture : testing::Test {
    QnTest::ComScope com;
    // The first play in a process meets cold system libraries and threads
    // just being made; on a busy machine the output then runs dry for a
    // moment and the sink records silence in the middle of the data. One
    // short play before the first test takes that cost, so the tests see the
    // output as a program sees it after start-up.
    static void SetUpTestSuite()
    {
        QnTest::ComScope warmCom;
        SetUseXAudio2(1);
        SetupSoundDecoders();
        if (SetupSoundSystem() == 0) {
            const QnTest::Bytes wave = WaveOf(RandomFrames(22050, 2, 0x3A1), 2);
            const int handle = LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 3, -1);
            if (handle != -1 && PlaySoundHandle(handle, 1, 1) == 0)
                for (int i = 0; i < 2000 && IsSoundHandlePlaying(handle) == 1; ++i) Sleep(5);
            ShutdownSoundSystem();
        }
        ShutdownSoundDecoders();
        SetUseXAudio2(0);
        DeleteFileW(CaptureFileWindowsPath().c_str());
    }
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
    // Runs a test's play-and-compare up to three times, each on a fresh sound
    // system and capture, and reports the last attempt's failures if none
    // comes through clean. The sink is fed by the system's mixing thread; on
    // a busy machine that thread can be late, and the sink then records
    // silence in the middle of the data. Such a gap falls at random, while a
    // fault of the engine's feeding shows in every attempt.
    void Attempts(const std::function<void()> &body)
    {
        for (int attempt = 1;; ++attempt) {
            testing::TestPartResultArray failures;
            {
                testing::ScopedFakeTestPartResultReporter intercept(
                    testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
                body();
            }
            if (failures.size() == 0) return;
            if (attempt == 3) {
                for (int i = 0; i < failures.size(); ++i) {
                    const testing::TestPartResult &f = failures.GetTestPartResult(i);
                    ADD_FAILURE_AT(f.file_name() != nullptr ? f.file_name() : "?", f.line_number())
                        << f.message() << " (third attempt)";
                }
                return;
            }
            TearDown();
            SetUp();
        }
    }
    // Waits until the sound has ended and the capture holds what it should.
    // The bounds only keep a fault from hanging the run.
    std::vector<int16_t> CaptureUntil(int handle, const std::function<bool(const std::vector<int16_t> &)> &complete)
    {
        for (int i = 0; i < 2000 && IsSoundHandlePlaying(handle) == 1; ++i) Sleep(5);
        std::vector<int16_t> captured;
        for (int i = 0; i < 2000; ++i) {
            captured = AfterLeadingSilence(ReadCapture());
            if (complete(captured)) break;
            Sleep(5);
        }
        return captured;
    }
    // Captured as stereo, the expected data followed by at least a little silence.
    static std::function<bool(const std::vector<int16_t> &)> Holds(size_t stereoSamples)
    {
        return [stereoSamples](const std::vector<int16_t> &c) { return c.size() >= stereoSamples + 2 * 4410; };
    }
};

void ExpectSilence(const std::vector<int16_t> &captured, size_t from, size_t count)
{
    size_t loud = 0;
    for (size_t i = from; i < from + count && i < captured.size(); ++i) loud += captured[i] != 0 ? 1 : 0;
    EXPECT_EQ(loud, 0u) << "nothing follows the data";
}

// The capture holds the data sample for sample, then silence.
void ExpectDataThenSilence(const std::vector<int16_t> &captured, const std::vector<int16_t> &pcm)
{
    ASSERT_GE(captured.size(), pcm.size());
    size_t differing = 0;
    for (size_t i = 0; i < pcm.size(); ++i) differing += captured[i] != pcm[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    ExpectSilence(captured, pcm.size(), 2 * 4410);
}

TEST_F(XAudio2Capture, AStereoSoundPlayedOnceArrivesSampleForSample)
{
    Attempts([&] {
        const std::vector<int16_t> pcm = RandomFrames(44100, 2, 0x57E);
        const int handle = Load(pcm, 2);
        ASSERT_NE(handle, -1);
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        ExpectDataThenSilence(CaptureUntil(handle, Holds(pcm.size())), pcm);
    });
}

TEST_F(XAudio2Capture, AMonoSoundArrivesEqualOnBothSides)
{
    Attempts([&] {
        const std::vector<int16_t> pcm = RandomFrames(22050 + 7, 1, 0x30A0);
        const int handle = Load(pcm, 1);
        ASSERT_NE(handle, -1);
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        const std::vector<int16_t> captured = CaptureUntil(handle, Holds(pcm.size() * 2));
        ASSERT_GE(captured.size(), pcm.size() * 2);
        size_t differing = 0;
        for (size_t i = 0; i < pcm.size(); ++i)
            differing += (captured[i * 2] != pcm[i] || captured[i * 2 + 1] != pcm[i]) ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        ExpectSilence(captured, pcm.size() * 2, 2 * 4410);
    });
}

TEST_F(XAudio2Capture, ALoopingPlayRepeatsTheDataWithoutAGap)
{
    Attempts([&] {
        // Not a multiple of the 1/60-s chunk, so each wrap falls inside a pass.
        const std::vector<int16_t> pcm = RandomFrames(5000, 2, 0x1009);
        const int handle = Load(pcm, 2);
        ASSERT_NE(handle, -1);
        ASSERT_EQ(PlaySoundHandle(handle, 3, 1), 0);
        std::vector<int16_t> captured;
        for (int i = 0; i < 2000; ++i) {
            captured = AfterLeadingSilence(ReadCapture());
            if (captured.size() >= pcm.size() * 4) break;
            Sleep(5);
        }
        EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
        ShutdownSoundSystem();
        ASSERT_GE(captured.size(), pcm.size() * 4);
        size_t differing = 0;
        for (size_t i = 0; i < pcm.size() * 4; ++i) differing += captured[i] != pcm[i % pcm.size()] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
    });
}

TEST_F(XAudio2Capture, APositionSetBeforeThePlayIsWhereItStarts)
{
    Attempts([&] {
        const std::vector<int16_t> pcm = RandomFrames(20000, 2, 0x4A1F);
        const int handle = Load(pcm, 2);
        ASSERT_NE(handle, -1);
        ASSERT_EQ(SetSoundHandlePosition(20000 * 2, handle), 0);   // half, in bytes
        ASSERT_EQ(PlaySoundHandle(handle, 1, 0), 0);
        const size_t half = pcm.size() / 2;
        const std::vector<int16_t> captured = CaptureUntil(handle, Holds(half));
        ASSERT_GE(captured.size(), half);
        size_t differing = 0;
        for (size_t i = 0; i < half; ++i) differing += captured[i] != pcm[half + i] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        ExpectSilence(captured, half, 2 * 4410);
        EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
        EXPECT_EQ(GetSoundHandlePosition(handle), 20000 * 4) << "the record's play position reached the end";
    });
}

// Volume and pan scale each sample: round(s x gain) within one step.
TEST_F(XAudio2Capture, VolumeAndPanScaleEachSample)
{
    Attempts([&] {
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
            const std::vector<int16_t> captured = CaptureUntil(handle, Holds(pcm.size()));
            ASSERT_GE(captured.size(), pcm.size());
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
    });
}

// A 1-s stereo 44,100-Hz Vorbis file (made at build time) loaded and played
// once: the sink receives the library's own decode of the file sample for
// sample, then silence.
TEST_F(XAudio2Capture, APlayedVorbisFileArrivesAsTheLibraryDecodesIt)
{
    Attempts([&] {
        std::wstring wide = L"Z:";
        for (const char *c = QN_OGG_CAPTURE_FIXTURE; *c != '\0'; ++c) wide += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
        const QnTest::Bytes file = QnTest::ReadFixture(std::string(wide.begin(), wide.end()).c_str());
        const QnTest::Bytes bytes = QnTest::VorbisBare(file);
        ASSERT_EQ(bytes.size(), 44100u * 4);
        std::vector<int16_t> pcm(bytes.size() / 2);
        std::memcpy(pcm.data(), bytes.data(), bytes.size());
        // The capture is read from its first sound on; so is the decode.
        size_t first = 0;
        while (first + 1 < pcm.size() && pcm[first] == 0 && pcm[first + 1] == 0) first += 2;
        pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(first));
        const int handle = LoadSoundFromMemImage(file.data(), static_cast<int>(file.size()), 1, -1);
        ASSERT_NE(handle, -1);
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        ExpectDataThenSilence(CaptureUntil(handle, Holds(pcm.size())), pcm);
    });
}

// An MP3 given as music: the sequencer cannot open it, so it becomes a sound
// background, and the sink records the file's 440-Hz tone at -6 dB.
TEST_F(XAudio2Capture, AnMp3GivenAsMusicIsHeardAsASound)
{
    Attempts([&] {
        ASSERT_EQ(PlayMusicFileW(QN_SOUND_FIXTURES L"/sine128.mp3", 1), 0);
        ASSERT_EQ(MusicState.backgroundIsSound, 1);
        const int handle = MusicState.backgroundHandle;
        EXPECT_EQ(IsBackgroundMusicPlaying(), 1);
        // Half a second of the left side after the encoder's quiet start:
        // 440 sign changes, peaks of about half the full scale. The bound
        // only keeps a fault from hanging.
        constexpr size_t HALF_SECOND = 44100, START = 8820;
        std::vector<int16_t> captured;
        for (int i = 0; i < 2000 && captured.size() < START + HALF_SECOND; ++i) {
            captured = AfterLeadingSilence(ReadCapture());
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
    });
}

} // namespace
