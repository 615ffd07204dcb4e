// Tones through the DirectSound and XAudio2 outputs, their buffers read as
// the system's audio thread would read them, a pass at a time, with the
// stream service refilling them between passes as the pump runs it
// (QnSoundDevicePass.h). What a tone's buffer gives the device must be its
// one-period table over and over, without a gap or a stale stretch where
// the service refills the buffer, so that a 1,000-Hz tone sounds at
// 44,100 / 44 Hz; a frequency change carries the beep on in another buffer
// at the new pitch.

#include "Sound/QnSound.h"
#include "QnSoundDevicePass.h"
#include "QnSoundTestSupport.h"
#include "Quarn.h"
#include "Quarn/QnRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Rising zero crossings per second of the left channel.
double CrossingRate(const std::vector<int16_t> &samples)
{
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = 1; i < samples.size() / 2; ++i) {
        if (samples[(i - 1) * 2] < 0 && samples[i * 2] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * 44100.0 / static_cast<double>(last - first);
}

// Frames of a tone's stream that are not its table's sample at that place,
// on either side.
size_t FramesOffTheTable(const std::vector<int16_t> &stream, const ToneRecord &tone)
{
    size_t off = 0;
    for (size_t i = 0; i < stream.size() / 2; ++i) {
        const int16_t expected = tone.waveTable[i % static_cast<size_t>(tone.waveLength)];
        off += stream[i * 2] != expected || stream[i * 2 + 1] != expected ? 1 : 0;
    }
    return off;
}

struct ToneOutput : testing::TestWithParam<int>, QnTest::DevicePassOutput {
    void SetUp() override
    {
        BuildSineTable();   // a step of the library's start-up, which this test skips
        StartOutput(GetParam());
    }
    void TearDown() override { StopOutput(); }
    // Passes, the stream service after each, until the buffer that sounds
    // has given `frames` frames; its stream.
    std::vector<int16_t> Heard(const ToneRecord &tone, size_t frames)
    {
        EXPECT_TRUE(device->PassUntil([] { ServiceStreamSounds(); },
                                      [&] { return device->StreamOf(&tone.buffer).size() / 2 >= frames; }));
        return device->StreamOf(&tone.buffer);
    }
};

TEST_P(ToneOutput, ToneSoundsAtItsPeriodWithoutGapsAndFollowsAFrequencyChange)
{
    ASSERT_EQ(SetToneFrequency(1000), 0);
    ASSERT_EQ(StartTone(), 0);
    // Over a second: two laps of the half-second buffer, eight refills.
    const ToneRecord &first = ToneState.records[ToneState.current];
    const std::vector<int16_t> low = Heard(first, 50000);
    ASSERT_GE(low.size() / 2, 50000u);
    EXPECT_EQ(first.waveLength, 44);
    EXPECT_EQ(FramesOffTheTable(low, first), 0u) << "a gap or a stale stretch in the tone";
    EXPECT_NEAR(CrossingRate(low), 44100.0 / 44, 44100.0 / 44 * 0.005);

    ASSERT_EQ(SetToneFrequency(2000), 0);
    const ToneRecord &second = ToneState.records[ToneState.current];
    ASSERT_NE(&second, &first) << "the new pitch sounds in another buffer";
    EXPECT_EQ(SoundBufferGetStatus(const_cast<SoundBufferRecord *>(&second.buffer)), 1) << "the beep goes on";
    const std::vector<int16_t> high = Heard(second, 30000);
    ASSERT_GE(high.size() / 2, 30000u);
    EXPECT_EQ(second.waveLength, 22);
    EXPECT_EQ(FramesOffTheTable(high, second), 0u) << "a gap after the change";
    EXPECT_NEAR(CrossingRate(high), 44100.0 / 22, 44100.0 / 22 * 0.005);
    ASSERT_EQ(StopTone(), 0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ToneOutput, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(info.param ? "XAudio2" : "DirectSound");
                         });

} // namespace
