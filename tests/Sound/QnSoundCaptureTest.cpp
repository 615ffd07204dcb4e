// Real output through DirectSound: this program runs on an ALSA sink that
// appends everything played to a raw 16-bit stereo 44,100-Hz file. A 1-s
// 440-Hz tone played once through the buffer layer must arrive with its
// length, frequency and level, within the tolerances of DirectSound's own
// mixing (it drops a few leading frames and shifts values slightly), and so
// must the game's road for a WAV and for an MP3 through the system codecs,
// and a sine fed to a soft-sound player while it plays. A played Ogg Vorbis
// file is compared with the library's own decode of it.

#include "Sound/QnSound.h"
#include "Quarn.h"
#include "QnSoundOggBare.h"
#include "QnSoundCaptureSupport.h"
#include "QnSoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr double PI = 3.14159265358979323846;

using QnTest::ReadCapture;
using QnTest::WindowsPath;
using QnTest::CaptureFileWindowsPath;

using QnTest::Measure;
using QnTest::PlayOnceToTheEnd;
using QnTest::QUIET_AFTER;
using QnTest::QUIET_LEVEL;
using QnTest::ToneMeasure;
using QnTest::ToneWav;

// The capture holds a 1-s 440-Hz sine of the given peak on both sides,
// within DirectSound's tolerances. The silence a late system mixer or
// service puts in the middle is left out.
void ExpectOneSecondSineCaptured(double peak)
{
    const std::vector<int16_t> samples = QnTest::WithoutSilentFrames(QnTest::ReadCapture());
    ASSERT_GT(samples.size(), 88200u) << "nothing captured";
    for (int channel = 0; channel < 2; ++channel) {
        const ToneMeasure m = Measure(samples, channel);
        EXPECT_NEAR(m.frames, 44100, 882) << channel;
        EXPECT_NEAR(m.hz, 440.0, 8.8) << channel;
        EXPECT_NEAR(m.rms, peak / std::sqrt(2.0), peak / std::sqrt(2.0) * 0.1) << channel;
    }
}

TEST(SoundCapture, OneSecondToneArrivesWithItsLengthFrequencyAndLevel)
{
    const std::wstring path = CaptureFileWindowsPath();
    DeleteFileW(path.c_str());
    {
        QnTest::ComScope com;
        ASSERT_EQ(InitSoundOutput(), 0);
        SoundBufferRecord buffer = {};
        const WAVEFORMATEX format = QnTest::PcmFormat(2, 16, 44100);
        ASSERT_EQ(SoundBufferCreate(&buffer, 176400, &format, nullptr, 1, 0, 0), 0);
        std::vector<int16_t> tone(88200);
        for (size_t i = 0; i < 44100; ++i) {
            const int16_t v = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * PI * 440.0 * i / 44100.0)));
            tone[i * 2] = v;
            tone[i * 2 + 1] = v;
        }
        ASSERT_TRUE(QnTest::WriteBufferBytes(&buffer, tone.data(), 176400));
        ASSERT_EQ(SoundBufferPlay(&buffer, 0), 0);
        const DWORD start = GetTickCount();
        while (SoundBufferGetStatus(&buffer) == 1 && GetTickCount() - start < 30000) Sleep(5);
        EXPECT_EQ(SoundBufferGetStatus(&buffer), 0);
        EXPECT_TRUE(QnTest::WaitForSoundThenQuiet(22050, QUIET_AFTER, QUIET_LEVEL));
        SoundBufferRelease(&buffer);
        ShutdownSoundOutput();
    }
    ExpectOneSecondSineCaptured(16000.0);
    DeleteFileW(path.c_str());
}

// A 1-s 440-Hz sine queued to a player in 20 pieces of 2,205 frames while
// the service runs as the pump calls it: through DirectSound it arrives
// with the sine's length, frequency and level on both sides, within
// DirectSound's tolerances. A piece is queued whenever fewer than five
// remain, so the fill never runs dry for want of data. The player's buffer
// loops, so once everything has been heard it is halted, as a program
// does: a looping buffer nobody fills any more plays its old contents
// again, and the capture would never fall quiet.
TEST(SoundCapture, APlayerFedWhileItPlaysArrivesWithTheSinesLengthFrequencyAndLevel)
{
    constexpr int PIECE = 2205, PIECES = 20;
    constexpr double LEVEL = 12000.0;
    std::vector<int16_t> sine(static_cast<size_t>(PIECE) * PIECES * 2);
    for (int i = 0; i < PIECE * PIECES; ++i)
        sine[static_cast<size_t>(i) * 2] = sine[static_cast<size_t>(i) * 2 + 1] =
            static_cast<int16_t>(std::lround(LEVEL * std::sin(2.0 * PI * 440.0 * i / 44100.0)));
    const std::wstring path = CaptureFileWindowsPath();
    DeleteFileW(path.c_str());
    {
        QnTest::ComScope com;
        ASSERT_EQ(SetupSoundSystem(), 0);
        const int player = NewSoftSoundPlayerStereo16Bit44KHz();
        ASSERT_NE(player, -1);
        int queued = 0;
        const auto queuePiece = [&] {
            return QueueSoftSoundBytes(player, sine.data() + static_cast<size_t>(queued++) * PIECE * 2, PIECE);
        };
        for (int i = 0; i < 10; ++i) ASSERT_EQ(queuePiece(), 0);
        ASSERT_EQ(RunSoftSoundPlayer(player), 0);
        // The bounds only catch a player that never takes its data.
        for (int i = 0; i < 60000 && queued < PIECES; ++i) {
            ServiceSoftSoundPlayers();
            if (GetSoftSoundPlayerQueuedFrames(player) < 5 * PIECE) {
                ASSERT_EQ(queuePiece(), 0);
            }
            Sleep(1);
        }
        ASSERT_EQ(queued, PIECES);
        // Each question runs a fill, so the player stays serviced until its
        // play position has passed the end of the data.
        for (int i = 0; i < 60000 && IsSoftSoundPlayerDrained(player) != 1; ++i) Sleep(1);
        ASSERT_EQ(IsSoftSoundPlayerDrained(player), 1);
        EXPECT_EQ(HaltSoftSoundPlayer(player), 0);
        EXPECT_TRUE(QnTest::WaitForSoundThenQuiet(22050, QUIET_AFTER, QUIET_LEVEL));
        EXPECT_EQ(DeleteSoftSoundPlayerHandle(player), 0);
        ShutdownSoundSystem();
    }
    ExpectOneSecondSineCaptured(LEVEL);
    DeleteFileW(path.c_str());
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
         const QnTest::Bytes wav = ToneWav();
         return LoadSoundFromMemImage(wav.data(), static_cast<int>(wav.size()), 3, -1);
     }},
    {"mp3", [] { return LoadSoundFileW(QN_SOUND_FIXTURES L"/sine128.mp3", 3, -1); }},
};

class GamesRoad : public testing::TestWithParam<GamesRoadSource> {};

// The game's road: a sound loaded with three buffers and played with
// PlaySoundHandle(h, 1, 1), at full volume, at volume 128 and at pan 255.
// What arrives is held to the sound's own decoded PCM. The three tones are
// told apart by the silence between them.
TEST_P(GamesRoad, FullVolumeHalfVolumeAndFullRightPanArriveAsLoaded)
{
    const std::wstring path = CaptureFileWindowsPath();
    DeleteFileW(path.c_str());
    ToneMeasure loaded;
    {
        QnTest::ComScope com;
        SetupSoundDecoders();
        ASSERT_EQ(SetupSoundSystem(), 0);
        const int handle = GetParam().load();
        ASSERT_NE(handle, -1);
        const SoundRecord *sound = LookupSoundRecord(handle, 0);
        ASSERT_EQ(sound->bufferCount, 3);
        ASSERT_EQ(sound->format.nChannels, 2);
        ASSERT_EQ(sound->format.nSamplesPerSec, 44100u);
        const int16_t *pcm = static_cast<const int16_t *>(sound->pcm);
        loaded = Measure(std::vector<int16_t>(pcm, pcm + sound->dataBytes / 2), 0);
        for (int step = 0; step < 3; ++step) {
            if (step == 1) SetSoundHandleVolume(128, handle);
            if (step == 2) {
                SetSoundHandleVolume(255, handle);
                SetSoundHandlePan(255, handle);
            }
            ASSERT_TRUE(PlayOnceToTheEnd(handle));
        }
        DeleteSoundHandle(handle);
        ShutdownSoundSystem();
        ShutdownSoundDecoders();
    }
    ASSERT_GT(loaded.frames, 44100 - 2048) << "the loaded tone";
    const std::vector<int16_t> samples = QnTest::ReadCapture();
    // Split into the stretches where either channel sounds.
    std::vector<std::vector<int16_t>> tones;
    size_t silent = 1 << 30;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        const bool sounds = std::abs(samples[i]) > 100 || std::abs(samples[i + 1]) > 100;
        if (sounds) {
            if (silent > 4410) tones.emplace_back();
            silent = 0;
        } else {
            ++silent;
        }
        if (!tones.empty() && silent <= 4410) {
            tones.back().push_back(samples[i]);
            tones.back().push_back(samples[i + 1]);
        }
    }
    ASSERT_EQ(tones.size(), 3u) << "three tones with silence between them";
    // Without the silence a late system mixer puts in the middle.
    for (std::vector<int16_t> &tone : tones) tone = QnTest::WithoutSilentFrames(tone);
    const ToneMeasure full = Measure(tones[0], 0);
    EXPECT_NEAR(full.frames, loaded.frames, loaded.frames * 0.02);
    EXPECT_NEAR(full.hz, loaded.hz, loaded.hz * 0.02);
    EXPECT_NEAR(full.rms, loaded.rms, loaded.rms * 0.1);
    double rms[2] = {};
    for (int channel = 0; channel < 2; ++channel) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = static_cast<size_t>(channel); i < tones[1].size(); i += 2, ++n) sum += double(tones[1][i]) * tones[1][i];
        rms[channel] = std::sqrt(sum / (n > 0 ? n : 1));
    }
    // The RMS of a whole stretch includes the quiet edges that the measure
    // above leaves out, so the half-volume level is held to the full one
    // taken the same way.
    double fullWhole = 0;
    for (size_t i = 0; i < tones[0].size(); i += 2) fullWhole += double(tones[0][i]) * tones[0][i];
    fullWhole = std::sqrt(fullWhole / static_cast<double>(tones[0].size() / 2));
    const double half = std::pow(10.0, -14.96 / 20.0);
    for (double r : rms) EXPECT_NEAR(r / fullWhole, half, half * 0.1);
    double peakLeft = 0, peakRight = 0;
    for (size_t i = 0; i + 1 < tones[2].size(); i += 2) {
        peakLeft = std::max(peakLeft, std::abs(double(tones[2][i])));
        peakRight = std::max(peakRight, std::abs(double(tones[2][i + 1])));
    }
    EXPECT_GT(peakRight, loaded.rms);
    EXPECT_LT(peakLeft, loaded.rms * std::sqrt(2.0) * std::pow(10.0, -60.0 / 20.0)) << "the left channel stays below -60 dB";
    DeleteFileW(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(SoundCapture, GamesRoad, testing::ValuesIn(GamesRoadSources),
                         [](const testing::TestParamInfo<GamesRoadSource> &info) { return std::string(info.param.name); });

// The library's decode of the 1-s stereo 44,100-Hz Vorbis fixture.
std::vector<int16_t> DecodedFixture(QnTest::Bytes *file)
{
    const std::wstring wide = WindowsPath(QN_OGG_CAPTURE_FIXTURE);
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

// The same file played through DirectSound to the capturing sink. Wine's
// DirectSound path filters what it passes on (a tone's onset arrives with
// pre-ringing), so the real output is held to the decode window by window:
// each 10-ms stretch of the sound carries the decode's level on both
// channels, and the sound lasts as long as the decode.
TEST(SoundCapture, APlayedVorbisFileArrivesWithTheDecodesLevelAndLength)
{
    QnTest::Bytes file;
    const std::vector<int16_t> decodedWhole = DecodedFixture(&file);
    ASSERT_EQ(decodedWhole.size(), 44100u * 2);
    const std::wstring path = CaptureFileWindowsPath();
    DeleteFileW(path.c_str());
    {
        QnTest::ComScope com;
        SetupSoundDecoders();
        ASSERT_EQ(SetupSoundSystem(), 0);
        const int handle = LoadSoundFromMemImage(file.data(), static_cast<int>(file.size()), 1, -1);
        ASSERT_NE(handle, -1);
        ASSERT_TRUE(PlayOnceToTheEnd(handle));
        DeleteSoundHandle(handle);
        ShutdownSoundSystem();
        ShutdownSoundDecoders();
    }
    // Both without silent frames: the capture may hold a late system
    // mixer's silence in the middle.
    const std::vector<int16_t> captured = QnTest::WithoutSilentFrames(ReadCapture(path));
    const std::vector<int16_t> decoded = QnTest::WithoutSilentFrames(decodedWhole);
    DeleteFileW(path.c_str());
    for (int channel = 0; channel < 2; ++channel) {
        const ToneMeasure played = Measure(captured, channel);
        const ToneMeasure expected = Measure(decoded, channel);
        EXPECT_NEAR(played.frames, expected.frames, expected.frames * 0.02) << channel;
        EXPECT_NEAR(played.hz, expected.hz, expected.hz * 0.02) << channel;
    }
    size_t first = 0;
    while (first < captured.size() && std::abs(captured[first]) <= 1000) ++first;
    size_t decodedFirst = 0;
    while (decodedFirst < decoded.size() && std::abs(decoded[decodedFirst]) <= 1000) ++decodedFirst;
    first &= ~size_t{1};
    decodedFirst &= ~size_t{1};
    constexpr size_t WINDOW = 441 * 2;
    int windows = 0;
    for (size_t at = WINDOW; decodedFirst + at + WINDOW <= decoded.size() - WINDOW; at += WINDOW, ++windows) {
        ASSERT_LE(first + at + WINDOW, captured.size()) << "the sound ends early";
        for (size_t channel = 0; channel < 2; ++channel) {
            double sumPlayed = 0, sumDecoded = 0;
            for (size_t i = channel; i < WINDOW; i += 2) {
                sumPlayed += double(captured[first + at + i]) * captured[first + at + i];
                sumDecoded += double(decoded[decodedFirst + at + i]) * decoded[decodedFirst + at + i];
            }
            EXPECT_NEAR(std::sqrt(sumPlayed), std::sqrt(sumDecoded), std::sqrt(sumDecoded) * 0.05) << at / 2;
        }
    }
    EXPECT_GT(windows, 90);
}

} // namespace
