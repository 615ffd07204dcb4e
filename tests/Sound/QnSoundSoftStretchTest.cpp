// Time stretch and pitch shift, in the soft-sound test program: lengths and
// frequencies (zero crossings over the middle 80 %) of stretched and
// pitched sines in every sample format, the resampler on constant signals,
// the pitch passes, the loader's way from a pitch setting to the sound that
// is heard, failures at each step, and extreme rates on tiny sources.

#include "Base/QnHandle.h"
#include "Base/QnMemory.h"
#include "QnSoundTestSupport.h"
#include "Quarn.h"
#include "Sound/QnSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Quarn;

namespace {

constexpr double PI = 3.14159265358979323846;

// A 44,100-Hz sine soft sound of one or two channels (frequencies per
// channel), of 8 or 16 bits or floats.
int Sine(int frames, int bits, bool isFloat, std::vector<double> hz, double amplitude = 0.5)
{
    // The channel count is the number of frequencies given. v has two slots because
    // PutSoftSoundSampleF takes two values, so for mono the second stays 0.
    const int channels = static_cast<int>(hz.size());
    const int handle = NewSoftSoundOfFormat(channels, bits, 44100, frames, isFloat ? 1 : 0);
    for (int i = 0; i < frames; ++i) {
        float v[2] = {};
        // Each channel is amplitude·sin(2π·f·i/44,100). At 440 Hz a cycle spans about 100.2
        // frames, and the default amplitude of 0.5 is half of full scale.
        for (int c = 0; c < channels; ++c)
            v[c] = static_cast<float>(amplitude * std::sin(2 * PI * hz[static_cast<size_t>(c)] * i / 44100.0));
        PutSoftSoundSampleF(handle, i, v[0], v[1]);
    }
    return handle;
}

std::vector<float> Channel(int handle, int channel)
{
    // Every frame is read back through the float accessor, so 8-bit, 16-bit and float sounds all
    // come out on the same scale. One side of each pair is kept.
    std::vector<float> out(static_cast<size_t>(GetSoftSoundLength(handle)));
    for (size_t i = 0; i < out.size(); ++i) {
        float a = 0, b = 0;
        GetSoftSoundSampleF(handle, static_cast<int>(i), &a, &b);
        out[i] = channel == 0 ? a : b;
    }
    return out;
}

// Zero crossings over the middle 80 %, as a frequency.
double Frequency(const std::vector<float> &samples, int rate = 44100)
{
    // For 44,100 samples the range is 4,410 to 39,690: 35,280 samples, or 0.8 s. A 440-Hz sine
    // crosses zero about 704 times there, and 704 / 2 / 0.8 gives 440.
    const size_t from = samples.size() / 10, to = samples.size() - samples.size() / 10;
    int crossings = 0;
    // A sample of exactly 0 counts as non-negative, so a crossing is a change between below 0 and
    // 0-or-above.
    for (size_t i = from + 1; i < to; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(to - from) / rate);
}

double Rms(const std::vector<float> &samples)
{
    const size_t from = samples.size() / 10, to = samples.size() - samples.size() / 10;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    // Measured over the same middle 80 %. A sine of amplitude 0.5 gives about 0.354 (0.5/√2), the
    // level the stretch tests compare against.
    return std::sqrt(sum / static_cast<double>(to - from));
}

std::vector<float> FromPcm16(const void *pcm, int frames, int channels, int channel)
{
    std::vector<float> out(static_cast<size_t>(frames));
    const int16_t *s = static_cast<const int16_t *>(pcm);
    // The PCM is interleaved 16-bit, with frame i's channel at i·channels+channel. It is scaled by
    // 1/32,768 to the float range that Channel gives.
    for (int i = 0; i < frames; ++i) out[static_cast<size_t>(i)] = s[i * channels + channel] / 32768.0f;
    return out;
}

struct Stretching : testing::Test {
    // Taken when the fixture is built, before the test body allocates, so TearDown can require
    // that every allocation the test made has been given back.
    int allocationsBefore = GetAllocationCount();
    void TearDown() override
    {
        // Puts back the hook counters and failure step and the loader's pitch and stretch settings
        // that tests change. It then deletes every soft sound, player and sound left behind, so
        // the soft-sound count must come to 0.
        SoftSoundRatesHooks = {};
        SetCreateSoundPitchRate(0);
        SetCreateSoundTimeStretchRate(1);
        DeleteAllSoftSounds();
        DeleteAllSoftSoundPlayers();
        DeleteAllSoundHandles();
        EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].count, 0);
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
    // ApplySoftSoundRates into a new sound; its 16-bit PCM as floats.
    static int Apply(int soft, int pitchFlag, float pitch, int stretchFlag, float stretch, int *sound)
    {
        SoundLoadParams params;
        InitSoundLoadParams(&params);
        params.pitchFlag = pitchFlag;
        params.pitchRate = pitch;
        params.timeStretchFlag = stretchFlag;
        params.timeStretchRate = stretch;
        *sound = CreateSoundHandle(0, 0, 0);
        // Returns ApplySoftSoundRates's code, 0 or a negative step number. The sound handle is
        // made before the call, so it exists even when the call fails, and the caller can delete
        // it.
        return ApplySoftSoundRates(*sound, &params, soft, 1, 0);
    }
    static std::vector<float> Heard(int sound, int channel = 0)
    {
        const SoundRecord *s = LookupSoundRecord(sound, 0);
        // The frame count is dataBytes over nBlockAlign: for the mono 16-bit sources here, 88,200
        // bytes give 44,100 frames.
        return FromPcm16(s->pcm, s->dataBytes / s->format.nBlockAlign, s->format.nChannels, channel);
    }
};

TEST_F(Stretching, AStretchedSineKeepsItsPitchAtTheAskedLength)
{
    const int sine = Sine(44100, 16, false, {440});
    struct Case {
        int frames;
    };
    // The lengths are double, half and one and a half the source's 44,100 frames, plus 44,055 and
    // 44,077. The result's length is set by the destination sound, not by a rate.
    for (const Case c : {Case{88200}, Case{22050}, Case{66150}, Case{44055}, Case{44077}}) {
        const int out = NewSoftSoundMono16Bit44KHz(c.frames);
        ASSERT_EQ(TimeStretchSoftSound(sine, out), 0);
        const std::vector<float> heard = Channel(out, 0);
        EXPECT_EQ(heard.size(), static_cast<size_t>(c.frames));
        EXPECT_NEAR(Frequency(heard), 440, 4.4) << c.frames;
        // The level must stay within 10 % of the source's, so the stretch keeps loudness as well
        // as pitch.
        EXPECT_NEAR(Rms(heard), Rms(Channel(sine, 0)), 0.1 * Rms(Channel(sine, 0))) << c.frames;
        DeleteSoftSoundHandle(out);
    }
    // A source shorter than the fast phase's reach, lengthened: the tail
    // phase alone, and silence once the source has run out.
    const int shortSine = Sine(1000, 16, false, {440});
    const int longer = NewSoftSoundMono16Bit44KHz(5000);
    ASSERT_EQ(TimeStretchSoftSound(shortSine, longer), 0);
    int a = 1, b = 1;
    // Frame 4999 lies past the 1,000 source frames. a and b start at 1, so a read that left them
    // untouched would not pass for silence.
    GetSoftSoundSample(longer, 4999, &a, &b);
    EXPECT_EQ(a, 0);

    // Each refused destination soft sound is left for TearDown to delete.
    EXPECT_EQ(TimeStretchSoftSound(sine, NewSoftSoundMono16Bit44KHz(44100)), -1) << "equal lengths";
    EXPECT_EQ(TimeStretchSoftSound(sine, NewSoftSoundMono8Bit44KHz(100)), -1) << "other bits";
    EXPECT_EQ(TimeStretchSoftSound(sine, NewSoftSoundMono16Bit22KHz(100)), -1) << "other rate";
    EXPECT_EQ(TimeStretchSoftSound(sine, NewSoftSoundStereo16Bit44KHz(100)), -1) << "other channels";
    EXPECT_EQ(TimeStretchSoftSound(sine, NewSoftSoundOfFormat(1, 16, 44100, 100, 1)), -1) << "floats";
    EXPECT_EQ(TimeStretchSoftSound(sine, NewSoftSoundPlayerMono16Bit44KHz()), -1) << "a player";
    // An invalid source handle is refused.
    EXPECT_EQ(TimeStretchSoftSound(-1, sine), -1);
}

TEST_F(Stretching, EveryFormatAndChannelKeepsItsOwnFrequency)
{
    struct Case {
        int bits;
        bool isFloat;
    };
    for (const Case c : {Case{8, false}, Case{16, false}, Case{32, true}}) {
        const int stereo = Sine(44100, c.bits, c.isFloat, {440, 660});
        // Stretched by 1.5 in each format, both channels must keep their own pitch within 1 %.
        const int out = NewSoftSoundOfFormat(2, c.bits, 44100, 66150, c.isFloat ? 1 : 0);
        ASSERT_EQ(TimeStretchSoftSound(stereo, out), 0);
        EXPECT_NEAR(Frequency(Channel(out, 0)), 440, 4.4) << c.bits;
        EXPECT_NEAR(Frequency(Channel(out, 1)), 660, 6.6) << c.bits;
        const int resampled = NewSoftSoundOfFormat(2, c.bits, 44100, 22050, c.isFloat ? 1 : 0);
        // Resampling to half the frames at the same rate plays the sine twice as fast, so 440 and
        // 660 Hz come out as 880 and 1,320.
        ASSERT_EQ(ResampleSoftSound(stereo, resampled), 0);
        EXPECT_NEAR(Frequency(Channel(resampled, 0)), 880, 8.8) << c.bits;
        EXPECT_NEAR(Frequency(Channel(resampled, 1)), 1320, 13.2) << c.bits;
    }
}

TEST_F(Stretching, TheResamplerKeepsAConstantOnEveryChannel)
{
    // Three channels of 0.5, -0.25 and 0.125, from 1,000 to 1,500 frames.
    const int from = NewSoftSoundOfFormat(3, 32, 44100, 1000, 1);
    float *in = static_cast<float *>(GetSoftSoundSamplePointer(from));
    const float levels[3] = {0.5f, -0.25f, 0.125f};
    // 3,000 floats are 1,000 frames of three interleaved channels; i%3 picks each value's channel.
    for (int i = 0; i < 3000; ++i) in[i] = levels[i % 3];
    const int to = NewSoftSoundOfFormat(3, 32, 44100, 1500, 1);
    ASSERT_EQ(ResampleSoftSound(from, to), 0);
    const float *out = static_cast<const float *>(GetSoftSoundSamplePointer(to));
    // Only frames 100 to 1,399 of the 1,500 are checked, leaving out the first and last 100.
    for (int j = 100; j < 1400; ++j)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(out[j * 3 + c], levels[c], 0.01f) << j << " " << c;
    EXPECT_EQ(ResampleSoftSound(from, NewSoftSoundOfFormat(3, 32, 44100, 1000, 1)), -1) << "equal lengths";
    EXPECT_EQ(ResampleSoftSound(from, NewSoftSoundOfFormat(2, 32, 44100, 1500, 1)), -1) << "other channels";
}

TEST_F(Stretching, PitchRunsOctavePassesThenAFinalOne)
{
    const int sine = Sine(44100, 16, false, {440});
    struct Case {
        float rate;
        double hz, tolerance;
        int doublings;
    };
    // By the expected counts, a rate of 2 takes the final pass alone, and 8 takes two octave
    // passes before the final one. 0.5 and one cent down, 2^(-1/1200), take no octave pass; one
    // cent down from 440 is about 439.75 Hz, inside the 1 % bound.
    const Case cases[] = {{2.0f, 880, 0.01, 0}, {8.0f, 3520, 0.02, 2}, {0.5f, 220, 0.01, 0},
                          {std::pow(2.0f, -1 / 1200.0f), 440, 0.01, 0}};
    for (const Case &c : cases) {
        SoftSoundRatesHooks = {};
        int sound = -1;
        ASSERT_EQ(Apply(sine, 1, c.rate, 0, 1.0f, &sound), 0) << c.rate;
        const std::vector<float> heard = Heard(sound);
        // Pitch alone keeps the length: 44,100 frames whatever the rate.
        EXPECT_EQ(heard.size(), 44100u) << c.rate;
        EXPECT_NEAR(Frequency(heard), c.hz, c.hz * c.tolerance) << c.rate;
        EXPECT_EQ(SoftSoundRatesHooks.doublingPasses, c.doublings) << c.rate;
        EXPECT_EQ(SoftSoundRatesHooks.finalPasses, 1) << c.rate;
        DeleteSoundHandle(sound);
    }
    // Exactly 1: the samples are unchanged.
    int sound = -1;
    ASSERT_EQ(Apply(sine, 1, 1.0f, 0, 1.0f, &sound), 0);
    const SoundRecord *record = LookupSoundRecord(sound, 0);
    ASSERT_EQ(record->dataBytes, 88200);
    // At a rate of exactly 1, the 88,200 bytes (the source's 44,100 16-bit frames) must match the
    // source byte for byte.
    EXPECT_EQ(std::memcmp(record->pcm, GetSoftSoundSamplePointer(sine), 88200), 0);
    // Stretch rates just below 1 give the asked length.
    for (float rate : {0.999f, 0.9995f}) {
        int stretched = -1;
        ASSERT_EQ(Apply(sine, 0, 1.0f, 1, rate, &stretched), 0) << rate;
        // The asked length is 44,100 × rate, truncated: 44,055.9 gives 44,055, and 44,077.95 gives
        // 44,077.
        EXPECT_EQ(Heard(stretched).size(), static_cast<size_t>(44100.0f * rate)) << rate;
    }
}

TEST_F(Stretching, EachFailedStepHasItsCodeAndLeavesNoSoftSound)
{
    const int sine = Sine(4410, 16, false, {440});
    for (int step = 1; step <= 7; ++step) {
        SoftSoundRatesHooks = {};
        // failStep makes the step of that number fail, and Apply must return its negation: step 3
        // gives -3.
        SoftSoundRatesHooks.failStep = step;
        int sound = -1;
        // A pitch above 2 and a stretch, so that every step is reached.
        EXPECT_EQ(Apply(sine, 1, 3.0f, 1, 1.5f, &sound), -step);
        // Only the source sine may be left, so whatever soft sounds the failed step made are gone.
        EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].count, 1) << step;
        DeleteSoundHandle(sound);
    }
    SoftSoundRatesHooks = {};
    int sound = -1;
    EXPECT_EQ(Apply(sine, 1, 3.0f, 1, 1.5f, &sound), 0);
    // Pitch keeps the length, and the stretch of 1.5 turns 4,410 frames into 6,615.
    EXPECT_EQ(Heard(sound).size(), static_cast<size_t>(4410 * 1.5f));
    // A bad source gives -1. The sound made by this call is left for TearDown.
    EXPECT_EQ(Apply(-1, 1, 2.0f, 0, 1.0f, &sound), -1);
}

// Extreme rates on tiny sources: a valid sound or a refusal, never a crash
// or an allocation past INT_MAX.
TEST_F(Stretching, ExtremeRatesOnTinySourcesGiveASoundOrARefusal)
{
    // The rates cover the vanishingly small and the huge, zero, negative and NaN.
    const float rates[] = {1e-6f, 1e6f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int frames : {0, 1, 100}) {
        const int soft = NewSoftSoundMono16Bit44KHz(frames);
        // The source is filled with 0x11 bytes so it is not silent; for 0 frames nothing is
        // written.
        std::memset(GetSoftSoundSamplePointer(soft), 0x11, static_cast<size_t>(frames) * 2);
        for (float rate : rates) {
            for (int pitch : {0, 1}) {
                int sound = -1;
                // Pitch 0 runs the stretch alone at the rate; pitch 1 runs the pitch passes alone,
                // with stretching off.
                const int result = Apply(soft, pitch, rate, 1 - pitch, rate, &sound);
                EXPECT_TRUE(result == 0 || (result <= -1 && result >= -7)) << frames << " " << rate;
                if (result == 0) {
                    EXPECT_NE(LookupSoundRecord(sound, 0), nullptr);
                }
                DeleteSoundHandle(sound);
                // Whatever the result, deleting the sound must leave only the source soft sound,
                // so no intermediate soft sound outlives a call.
                EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].count, 1) << frames << " " << rate << " " << pitch;
            }
        }
        DeleteSoftSoundHandle(soft);
    }
}

// The loader's way: a pitch of 1,200 cents makes LoadSoundFile give a sound
// of the file's length an octave up, as the software mix plays it.
TEST_F(Stretching, ALoadWithAPitchSettingIsHeardAnOctaveUp)
{
    const int sine = Sine(44100, 16, false, {440});
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"qn-pitch.wav";
    ASSERT_EQ(WriteSoftSoundWavFileW(sine, path.c_str()), 0);
    SetSoundSoftwareMixMode(1);
    // 1,200 cents is an octave. The setting is held only around the load and put back to 0 right
    // after it.
    SetCreateSoundPitchRate(1200.0f);
    const int sound = LoadSoundFileW(path.c_str(), 1, -1);
    SetCreateSoundPitchRate(0.0f);
    ASSERT_NE(sound, -1);
    // Pitching must keep the file's 44,100 frames.
    EXPECT_EQ(GetSoundHandleSampleCount(sound), 44100);
    ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    // One second of zeroed stereo 16-bit for the mix to add into; its left channel must measure
    // 880 Hz.
    std::vector<int16_t> mixed(44100 * 2, 0);
    SoundBufferMix(&LookupSoundRecord(sound, 0)->buffers[0], 44100, mixed.data());
    EXPECT_NEAR(Frequency(FromPcm16(mixed.data(), 44100, 2, 0)), 880, 8.8);
    SetSoundSoftwareMixMode(0);
    DeleteFileW(path.c_str());
}

} // namespace
