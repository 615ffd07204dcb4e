// Tones through real output, DirectSound and XAudio2: this program runs on
// an ALSA sink that appends everything played to a raw 16-bit stereo
// 44,100-Hz file. A 1,000-Hz tone must arrive at 44,100 / 44 Hz without a
// gap where the sound thread refills its buffer, and a frequency change must
// carry the beep on at the new pitch. The test waits on the capture itself
// (until enough of the tone has arrived), bounded in time.

#include "Sound/QnSound.h"
#include "QnSoundCaptureSupport.h"
#include "QnSoundTestSupport.h"
#include "Quarn.h"
#include "Quarn/QnRuntime.h"
#include "System/QnWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace Quarn;

namespace {

using QnTest::AfterLeadingSilence;
using QnTest::CaptureFileWindowsPath;
using QnTest::ReadCapture;

// Frames after the first sounding one, once at least `frames` have arrived
// (at most 10 s of waiting).
std::vector<int16_t> WaitForCapturedFrames(size_t frames)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < 2000; ++i) {
        samples = AfterLeadingSilence(ReadCapture());
        if (samples.size() / 2 >= frames) break;
        Sleep(5);
    }
    return samples;
}

// Rising zero crossings per second of the left channel over [from, to).
double CrossingRate(const std::vector<int16_t> &samples, size_t from, size_t to)
{
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[(i - 1) * 2] < 0 && samples[i * 2] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * 44100.0 / static_cast<double>(last - first);
}

// The first frame at full level on the left channel: the muted start of a
// tone is not silent, only very quiet.
size_t FirstLoudFrame(const std::vector<int16_t> &samples, size_t from)
{
    size_t i = from;
    while (i < samples.size() / 2 && std::abs(samples[i * 2]) < 3000) ++i;
    return i;
}

// The longest run of frames near silence on the left channel in [from, to).
int LongestQuietRun(const std::vector<int16_t> &samples, size_t from, size_t to)
{
    int longest = 0, run = 0;
    for (size_t i = from; i < to; ++i) {
        run = std::abs(samples[i * 2]) < 300 ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    return longest;
}

struct ToneOutput : testing::TestWithParam<int> {
    QnTest::ComScope com;
    int savedProcessors = WindowState.logicalProcessorCount;
    void SetUp() override
    {
        DeleteFileW(CaptureFileWindowsPath().c_str());
        BuildSineTable();   // a step of the library's start-up, which this test skips
        // The sound thread refills the tone, as in a running program.
        WindowState.logicalProcessorCount = 2;
        SetUseXAudio2(GetParam());
        ASSERT_EQ(SetupSoundSystem(), 0);
    }
    void TearDown() override
    {
        if (SoundSystemFlags.setUp) ShutdownSoundSystem();
        SetUseXAudio2(0);
        WindowState.logicalProcessorCount = savedProcessors;
        DeleteFileW(CaptureFileWindowsPath().c_str());
    }
};

TEST_P(ToneOutput, ToneSoundsAtItsPeriodWithoutGapsAndFollowsAFrequencyChange)
{
    ASSERT_EQ(SetToneFrequency(1000), 0);
    ASSERT_EQ(StartTone(), 0);
    // Wait for the muted start and then over half a second of tone, four
    // refills of 5,512 frames.
    const std::vector<int16_t> first = WaitForCapturedFrames(40000);
    ASSERT_EQ(SetToneFrequency(2000), 0);
    const std::vector<int16_t> both = WaitForCapturedFrames(first.size() / 2 + 40000);
    ASSERT_EQ(StopTone(), 0);
    ASSERT_EQ(ShutdownSoundSystem(), 0);

    ASSERT_GE(first.size() / 2, 40000u) << "the tone did not arrive";
    // Skip the muted start; 22,050 frames of steady tone follow.
    const size_t from = FirstLoudFrame(first, 0) + 50, to = from + 22050;
    ASSERT_LE(to, first.size() / 2);
    EXPECT_NEAR(CrossingRate(first, from, to), 44100.0 / 44, 44100.0 / 44 * 0.005);
    EXPECT_LE(LongestQuietRun(first, from, to), 3) << "a gap in the tone";

    ASSERT_GE(both.size() / 2, first.size() / 2 + 40000u) << "the tone stopped at the frequency change";
    const size_t later = FirstLoudFrame(both, first.size() / 2 + 8000) + 50;
    ASSERT_LE(later + 11025, both.size() / 2);
    EXPECT_NEAR(CrossingRate(both, later, later + 11025), 44100.0 / 22, 44100.0 / 22 * 0.005);
    EXPECT_LE(LongestQuietRun(both, later, later + 11025), 3) << "a gap after the change";
}

INSTANTIATE_TEST_SUITE_P(Outputs, ToneOutput, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param ? "XAudio2" : "DirectSound");
                         });

} // namespace
