// The sound-buffer layer in the software-mix mode, where a buffer lives in
// its record: the circular lock view, creation refusals, settings, shared PCM
// between duplicates, the software factors and the PCM the mixer really adds
// to an accumulator; also the wave-data block's layout and the silence writer.

#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "QnSoundTestSupport.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Quarn;
using QnTest::PcmFormat;

namespace {

// Each test runs in a software-mix scope with two zeroed records. TearDown releases whichever
// record is still valid and requires the allocation count to equal the one taken when the fixture
// was built, so a wave block left behind by any test fails that test.
struct RecordBuffers : testing::Test {
    QnTest::SoftwareMixScope mix;
    SoundBufferRecord buffer = {};
    SoundBufferRecord other = {};
    int allocationsBefore = GetAllocationCount();
    void TearDown() override
    {
        if (buffer.valid) SoundBufferRelease(&buffer);
        if (other.valid) SoundBufferRelease(&other);
        // A global flag, put back to zero so a value set in one test cannot reach the next.
        SoundSystemFlags.volumeScaleFlag = 0;
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }

    // A playing buffer holding the given 16-bit samples.
    void Make16(int channels, int rate, const std::vector<int16_t> &samples, int loop)
    {
        const WAVEFORMATEX format = PcmFormat(channels, 16, rate);
        const int bytes = static_cast<int>(samples.size() * 2);
        // Creation into a record that is still valid is refused, so every loop that calls Make16
        // more than once releases the buffer at the end of each pass.
        ASSERT_EQ(SoundBufferCreate(&buffer, bytes, &format, nullptr, 1, 0, 0), 0);
        ASSERT_TRUE(QnTest::WriteBufferBytes(&buffer, samples.data(), bytes));
        ASSERT_EQ(SoundBufferPlay(&buffer, loop), 0);
    }
};

TEST_F(RecordBuffers, LockGivesACircularViewInWholeFrames)
{
    const WAVEFORMATEX format = PcmFormat(2, 16, 44100);
    // 440 bytes of 16-bit stereo is 110 frames of 4 bytes, and every lock offset and size below is
    // measured against that.
    ASSERT_EQ(SoundBufferCreate(&buffer, 440, &format, nullptr, 1, 0, 0), 0);
    uint8_t *data = static_cast<uint8_t *>(buffer.wave->data);
    struct Case {
        int offset, bytes, result;
        int first, size1;   // first region's offset into the data
        bool second;
        int size2;
    };
    // The byte count is cut to whole 4-byte frames before the split. 400+102 becomes 400+100,
    // which gives 40 bytes up to the end (440 - 400) and 60 from the start. 436+6 becomes 4 bytes,
    // which end exactly at the end, so no second region is given.
    const Case cases[] = {
        {400, 100, 0, 400, 40, true, 60},   // wraps
        {400, 102, 0, 400, 40, true, 60},   // the partial frame is ignored
        {0, 440, 0, 0, 440, false, 0},      // the whole buffer
        {100, 40, 0, 100, 40, false, 0},
        {436, 6, 0, 436, 4, false, 0},      // never past the data
        {440, 4, -1, 0, 0, false, 0},       // at the end
        {0, 444, -1, 0, 0, false, 0},       // longer than the buffer
        {-4, 4, -1, 0, 0, false, 0},
        {0, -4, -1, 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        void *p1 = nullptr, *p2 = nullptr;
        // The sizes start at -7 so a lock that left them unwritten could not match the expected
        // sizes by accident.
        int n1 = -7, n2 = -7;
        ASSERT_EQ(SoundBufferLock(&buffer, c.offset, c.bytes, &p1, &n1, &p2, &n2), c.result) << c.offset << "+" << c.bytes;
        if (c.result != 0) continue;
        EXPECT_EQ(p1, data + c.first) << c.offset << "+" << c.bytes;
        EXPECT_EQ(n1, c.size1) << c.offset << "+" << c.bytes;
        EXPECT_EQ(p2, c.second ? data : nullptr) << c.offset << "+" << c.bytes;
        EXPECT_EQ(n2, c.size2) << c.offset << "+" << c.bytes;
        EXPECT_EQ(SoundBufferUnlock(&buffer, p1, n1, p2, n2), 0);
    }
}

TEST_F(RecordBuffers, CreationRefusesUnusableFormatsAndSizes)
{
    WAVEFORMATEX noChannels = PcmFormat(2, 16, 44100);
    noChannels.nChannels = 0;
    WAVEFORMATEX noAlign = PcmFormat(2, 16, 44100);
    noAlign.nBlockAlign = 0;
    const WAVEFORMATEX good = PcmFormat(2, 16, 44100);
    struct Case {
        const WAVEFORMATEX *format;
        int bytes;
    };
    // These cases have no channels, no block align, no format, a negative size and a size of
    // 0x7FFFFFFF. Each must leave the record invalid with no wave block, and allocate nothing, as
    // the count check after the loop shows.
    const Case refused[] = {{&noChannels, 400}, {&noAlign, 400}, {nullptr, 400}, {&good, -4}, {&good, 0x7FFFFFFF}};
    for (const Case &c : refused) {
        EXPECT_EQ(SoundBufferCreate(&buffer, c.bytes, c.format, nullptr, 1, 0, 0), -1) << c.bytes;
        EXPECT_EQ(buffer.valid, 0);
        EXPECT_EQ(buffer.wave, nullptr);
    }
    EXPECT_EQ(GetAllocationCount(), allocationsBefore);

    // A size that is not whole frames keeps its whole frames; a second
    // creation into a valid record is refused.
    ASSERT_EQ(SoundBufferCreate(&buffer, 443, &good, nullptr, 1, 0, 0), 0);
    // The length is counted in frames: 443 bytes hold 110 whole 4-byte frames, and the 3 spare
    // bytes are dropped.
    EXPECT_EQ(buffer.length, 110);
    // The refusal leaves the first buffer intact; TearDown releases it.
    EXPECT_EQ(SoundBufferCreate(&buffer, 400, &good, nullptr, 1, 0, 0), -1);
    // Odd layouts are held but only advance when mixed.
    const WAVEFORMATEX oddLayouts[] = {PcmFormat(1, 24, 44100), PcmFormat(2, 16, 0), PcmFormat(2, 16, 10000000)};
    for (const WAVEFORMATEX &format : oddLayouts) {
        ASSERT_EQ(SoundBufferCreate(&other, 0, &format, nullptr, 1, 0, 0), 0);
        EXPECT_EQ(other.length, 0);
        void *p1, *p2;
        int n1, n2;
        // These buffers were made with zero bytes, and a zero-byte lock at offset 0 of an empty
        // buffer is refused.
        EXPECT_EQ(SoundBufferLock(&other, 0, 0, &p1, &n1, &p2, &n2), -1);
        SoundBufferPlay(&other, 1);
        std::vector<int16_t> accumulator(2000, 0);
        EXPECT_EQ(SoundBufferMix(&other, 1000, accumulator.data()), 0);
        EXPECT_EQ(SoundBufferRelease(&other), 0);
    }
}

TEST_F(RecordBuffers, SettingsAreKeptAndClamped)
{
    const WAVEFORMATEX format = PcmFormat(2, 16, 22050);
    ASSERT_EQ(SoundBufferCreate(&buffer, 4000, &format, nullptr, 1, 0, 0), 0);
    int value = 0;
    EXPECT_EQ(SoundBufferGetFrequency(&buffer, &value), 0);
    EXPECT_EQ(value, 22050);
    // A rate of 0 puts back the rate from the creation format, 22,050 here.
    SoundBufferSetFrequency(&buffer, 30000);
    SoundBufferGetFrequency(&buffer, &value);
    EXPECT_EQ(value, 30000);
    SoundBufferSetFrequency(&buffer, 0);
    SoundBufferGetFrequency(&buffer, &value);
    EXPECT_EQ(value, 22050);

    // Pans are clamped to the range -10,000 to 10,000, and values inside it are kept unchanged.
    const int pans[][2] = {{20000, 10000}, {-20000, -10000}, {123, 123}};
    for (const auto &p : pans) {
        SoundBufferSetPan(&buffer, p[0]);
        SoundBufferGetPan(&buffer, &value);
        EXPECT_EQ(value, p[1]);
    }
    // Channel indices 8 and -1 are outside the accepted range, for setting and for reading.
    EXPECT_EQ(SoundBufferSetChannelVolume(&buffer, 8, -100), -1);
    EXPECT_EQ(SoundBufferSetChannelVolume(&buffer, -1, -100), -1);
    EXPECT_EQ(SoundBufferSetChannelVolume(&buffer, 1, -600), 0);
    EXPECT_EQ(SoundBufferGetChannelVolume(&buffer, 1, &value), 0);
    EXPECT_EQ(value, -600);
    EXPECT_EQ(SoundBufferGetChannelVolume(&buffer, 8, &value), -1);

    // Positions go in and come out in bytes and are cut to whole frames: 402 becomes 400, which is
    // frame 100. Both the play and the write position report it.
    EXPECT_EQ(SoundBufferSetPosition(&buffer, 402), 0);
    int play = 0, write = 0;
    EXPECT_EQ(SoundBufferGetPosition(&buffer, &play, &write), 0);
    EXPECT_EQ(play, 400);
    EXPECT_EQ(write, 400);
    EXPECT_EQ(SoundBufferSetPosition(&buffer, -1), -1);

    // Every operation refuses a released record.
    SoundBufferRelease(&buffer);
    // After release the record is invalid, and every call below checks that before it touches the
    // wave block.
    EXPECT_EQ(SoundBufferPlay(&buffer, 0), -1);
    EXPECT_EQ(SoundBufferGetStatus(&buffer), -1);
    EXPECT_EQ(SoundBufferSetPan(&buffer, 0), -1);
    EXPECT_EQ(SoundBufferRelease(&buffer), -1);
    EXPECT_EQ(SoundBufferHasObject(&buffer), 0);
    EXPECT_EQ(SoundBufferMix(&buffer, 10, nullptr), -1);
}

TEST_F(RecordBuffers, DuplicateSharesThePcmAndOutlivesItsSource)
{
    const std::vector<int16_t> samples = {1000, -1000, 2000, -2000};
    Make16(2, 44100, samples, 0);
    // A pan of -500 gives a pan factor of -12, so the right side would be scaled by 244/256. It is
    // set here only to show the duplicate copies it, and it is cleared on the duplicate before
    // mixing.
    SoundBufferSetPan(&buffer, -500);
    ASSERT_EQ(SoundBufferDuplicate(&other, &buffer, 0), 0);
    EXPECT_EQ(other.wave, buffer.wave);
    // Both records point at one wave block, which counts its sharers.
    EXPECT_EQ(buffer.wave->refCount, 2);
    EXPECT_EQ(other.pan, -500);
    EXPECT_EQ(other.length, 2);
    EXPECT_EQ(other.playing, 0);
    const int withBoth = GetAllocationCount();
    SoundBufferRelease(&buffer);
    // Releasing the source only drops the block's count from 2 to 1, so the allocation count does
    // not move.
    EXPECT_EQ(GetAllocationCount(), withBoth);   // the PCM stays for the duplicate
    SoundBufferPlay(&other, 0);
    std::vector<int16_t> accumulator(4, 0);
    SoundBufferSetPan(&other, 0);
    SoundBufferMix(&other, 2, accumulator.data());
    // With pan 0 and no volume set, the samples land unchanged in the zeroed accumulator. This
    // proves the duplicate still reads the released source's PCM.
    EXPECT_EQ(accumulator, samples);
    SoundBufferRelease(&other);
    // Releasing the last sharer frees the block, one allocation fewer than with both records held.
    EXPECT_EQ(GetAllocationCount(), withBoth - 1);   // the last sharer took it
    // A duplicate of an invalid record is refused.
    EXPECT_EQ(SoundBufferDuplicate(&other, &buffer, 0), -1);
}

TEST(SoftwareFactors, VolumeAndPanLaws)
{
    struct Case {
        int volume, scale, factor;
    };
    // Volume 0 and above gives the full factor 256, and -10,000 or lower gives 0. A volume of -1
    // gives 255, which the mixer law treats as 256. A volume of -600 gives 194, or 64 when the
    // scale argument is 1.
    const Case volumes[] = {{-10000, 0, 0}, {-20000, 0, 0}, {0, 0, 256}, {500, 0, 256},
                            {-600, 0, 194}, {-600, 1, 64},   {-1, 0, 255}, {-9999, 1, 0}};
    for (const Case &c : volumes) EXPECT_EQ(SoftwareVolumeFactor(c.volume, c.scale), c.factor) << c.volume;
    // The pan factor is pan * 256 / 10,000 cut toward zero. 5,000 gives 128; -39 gives -0.998,
    // which becomes 0; -40 gives -1.024, which becomes -1; 9,999 gives 255.97, which becomes 255.
    const int pans[][2] = {{-10000, -256}, {10000, 256}, {0, 0}, {5000, 128}, {-39, 0}, {-40, -1}, {9999, 255}};
    for (const auto &p : pans) EXPECT_EQ(SoftwarePanFactor(p[0]), p[1]) << p[0];
}

TEST_F(RecordBuffers, MixAddsScaledSaturatedFrames)
{
    struct Case {
        const char *name;
        int volume, pan;
        std::vector<int16_t> source;    // one stereo frame
        std::vector<int16_t> before;
        std::vector<int16_t> after;
    };
    // Traced through the law: at volume -600 (factor 194), 1000 * 194 >> 8 = 757, while -194000 >>
    // 8 floors to -758. Pan 10,000 (factor 256) leaves the left side at 256 - 256 = 0, and pan
    // 5,000 (factor 128) halves the left side, 1000 to 500. In the saturating case, 30000 + 10000
    // is held at 32767.
    const Case cases[] = {
        {"plain", 0, 0, {1000, -1000}, {5, 5}, {1005, -995}},
        {"saturates up", 0, 0, {30000, -30000}, {10000, -10000}, {32767, -32768}},
        {"volume -600", -600, 0, {1000, -1000}, {0, 0}, {757, -758}},
        {"pan left only", 0, -10000, {1000, 1000}, {0, 0}, {1000, 0}},
        {"pan right only", 0, 10000, {1000, 1000}, {0, 0}, {0, 1000}},
        {"pan half right", 0, 5000, {1000, 1000}, {0, 0}, {500, 1000}},
        {"silent", -10000, 0, {1000, 1000}, {3, 3}, {3, 3}},
    };
    for (const Case &c : cases) {
        Make16(2, 44100, c.source, 0);
        SoundBufferSetVolume(&buffer, c.volume);
        SoundBufferSetPan(&buffer, c.pan);
        std::vector<int16_t> accumulator = c.before;
        EXPECT_EQ(SoundBufferMix(&buffer, 1, accumulator.data()), 0);
        EXPECT_EQ(accumulator, c.after) << c.name;
        SoundBufferRelease(&buffer);
    }
}

// The per-frame law of the mixer for 16-bit stereo: each side scaled by the
// volume factor (255 counts as 256), then by its pan side, and added to the
// accumulator with saturation.
namespace {
void MixByTheLaw(const std::vector<int16_t> &source, int start, int volumeFactor, int panFactor,
                 std::vector<int16_t> *accumulator)
{
    // Volume factor 255, which comes from volume -1, counts as full scale. Without this the law
    // would disagree with the mixer by one step on most samples.
    const int volume = volumeFactor == 255 ? 256 : volumeFactor;
    // A positive pan lowers the left side and a negative pan lowers the right side; the side
    // toward the pan stays at 256.
    const int sideFactor[2] = {panFactor > 0 ? 256 - panFactor : 256, panFactor < 0 ? 256 + panFactor : 256};
    const size_t frames = source.size() / 2;
    for (size_t frame = 0; frame < accumulator->size() / 2; ++frame) {
        for (int side = 0; side < 2; ++side) {
            // The source is read modulo its frame count from the start frame, as a looping buffer
            // plays. The accumulator's size alone decides how many frames are mixed.
            const int sample = source[(frame + static_cast<size_t>(start)) % frames * 2 + static_cast<size_t>(side)];
            // Two separate flooring shifts, not one product shifted by 16, and the results can
            // differ. For a sample of 2 with volume 200 and side factor 200, 400 >> 8 = 1 and then
            // 200 >> 8 = 0, whereas 80000 >> 16 = 1.
            const int scaled = ((sample * volume) >> 8) * sideFactor[side] >> 8;
            int16_t &out = (*accumulator)[frame * 2 + static_cast<size_t>(side)];
            const int sum = out + scaled;
            // The sum is clamped to the int16 range instead of wrapping, matching the mixer's
            // saturating add.
            out = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
        }
    }
}
} // namespace

// Long runs go several frames at a time through vector arithmetic: the
// result must equal the per-frame law for every volume and pan, including
// the saturating add.
TEST_F(RecordBuffers, LongStereoRunsFollowTheSameLaw)
{
    uint64_t seed = 0x313;
    std::vector<int16_t> source(2 * 1001);
    for (int16_t &v : source) v = static_cast<int16_t>(QnTest::SplitMix(seed));
    const int settings[][2] = {{0, 0}, {-600, 3000}, {-300, -7000}, {-10000, 0}, {0, 10000}, {-1, -10000}};
    for (const auto &setting : settings) {
        // The buffer loops, so the run can pass the end of the data.
        Make16(2, 44100, source, 1);
        SoundBufferSetVolume(&buffer, setting[0]);
        SoundBufferSetPan(&buffer, setting[1]);
        // 12 bytes is frame 3. Mixing 999 frames from frame 3 of 1,001 covers frames 3 to 1,000
        // and then wraps to frame 0 inside the one long run.
        SoundBufferSetPosition(&buffer, 4 * 3);
        std::vector<int16_t> accumulator(2 * 999), expected(2 * 999);
        // Random accumulator contents push many sums past the int16 limits, so the saturating path
        // is exercised.
        for (size_t i = 0; i < accumulator.size(); ++i)
            accumulator[i] = expected[i] = static_cast<int16_t>(QnTest::SplitMix(seed));
        // The expected result uses the factors the setters stored on the record. This checks the
        // mixing against the law, while the volume-to-factor and pan-to-factor conversions are
        // checked on their own.
        MixByTheLaw(source, 3, buffer.softwareVolumeFactor, buffer.softwarePanFactor, &expected);
        SoundBufferMix(&buffer, 999, accumulator.data());
        EXPECT_EQ(accumulator, expected) << setting[0] << "/" << setting[1];
        SoundBufferRelease(&buffer);
    }
}

// Every 16-bit sample on both sides through every volume factor, every pan
// factor, and pairs of both: the vector scaling matches the law exactly,
// including -32768, 32767 and the factors 0, 255 and 256.
TEST_F(RecordBuffers, EveryFactorScalesEverySampleExactly)
{
    std::vector<int16_t> source(2 * 65536);
    for (int i = 0; i < 65536; ++i) {
        // The left side runs up through every int16 value and the right side runs down, so both
        // ends, -32768 and 32767, pass through both sides.
        source[static_cast<size_t>(i) * 2] = static_cast<int16_t>(i - 32768);
        source[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(32767 - i);
    }
    Make16(2, 44100, source, 1);
    std::vector<std::pair<int, int>> factors;   // volume, pan
    // 257 volume factors at pan 0, 513 pan factors at full volume, and 30 mixed pairs: 800 passes
    // in all.
    for (int v = 0; v <= 256; ++v) factors.emplace_back(v, 0);
    for (int p = -256; p <= 256; ++p) factors.emplace_back(256, p);
    for (int v : {1, 127, 128, 200, 255})
        for (int p : {-255, -129, -1, 1, 100, 256}) factors.emplace_back(v, p);
    for (const auto &[volume, pan] : factors) {
        // The factors are written straight into the record, past the setters, so every factor
        // value can be reached even where no volume or pan produces it.
        buffer.softwareVolumeFactor = volume;
        buffer.softwarePanFactor = pan;
        // Each pass restarts at frame 0 so the mixer and the law read the same frames.
        SoundBufferSetPosition(&buffer, 0);
        std::vector<int16_t> accumulator(source.size(), 0), expected(source.size(), 0);
        MixByTheLaw(source, 0, volume, pan, &expected);
        SoundBufferMix(&buffer, 65536, accumulator.data());
        ASSERT_EQ(accumulator, expected) << "volume factor " << volume << ", pan factor " << pan;
    }
}

TEST_F(RecordBuffers, MixReadsEightBitAndMono)
{
    const WAVEFORMATEX format = PcmFormat(1, 8, 44100);
    ASSERT_EQ(SoundBufferCreate(&buffer, 3, &format, nullptr, 1, 0, 0), 0);
    const uint8_t samples[] = {0x80, 0x00, 0xFF};
    ASSERT_TRUE(QnTest::WriteBufferBytes(&buffer, samples, 3));
    SoundBufferPlay(&buffer, 0);
    std::vector<int16_t> accumulator(6, 0);
    SoundBufferMix(&buffer, 3, accumulator.data());
    // The mono sample is added to both sides. The byte values 0x00 and 0xFF reach the two int16
    // ends, and 0x80 gives 128.
    EXPECT_EQ(accumulator, (std::vector<int16_t>{128, 128, -32768, -32768, 32767, 32767}));
}

TEST_F(RecordBuffers, MixPlaysHalfRateWithMidpoints)
{
    struct Case {
        int loop, start, frames;
        std::vector<int16_t> after;
        int position;
    };
    // A 22,050-Hz source under the mix gives two mixed frames for each source frame: the frame
    // itself, then the midpoint with the next one. So {100, 200} gives 100, 150, 200. playPosition
    // is then counted in source frames: 3 mixed frames consume 1.5 source frames, which reads as
    // 1.
    const Case cases[] = {
        {0, 0, 3, {100, 150, 200}, 1},
        {0, 0, 4, {100, 150, 200, 200}, 2},      // no next frame: the last one again
        {1, 0, 4, {100, 150, 200, 150}, 0},      // the next frame of a loop is the first
        {1, 1, 3, {150, 100, 150}, 0},           // an odd position starts with a midpoint
    };
    for (const Case &c : cases) {
        Make16(1, 22050, {100, 200}, c.loop);
        SoundBufferSetPosition(&buffer, c.start * 2);
        std::vector<int16_t> accumulator(static_cast<size_t>(c.frames) * 2, 0);
        SoundBufferMix(&buffer, c.frames, accumulator.data());
        std::vector<int16_t> left;
        for (int i = 0; i < c.frames; ++i) {
            left.push_back(accumulator[static_cast<size_t>(i) * 2]);
            EXPECT_EQ(accumulator[static_cast<size_t>(i) * 2], accumulator[static_cast<size_t>(i) * 2 + 1]);
        }
        EXPECT_EQ(left, c.after) << c.loop << " " << c.start << " " << c.frames;
        EXPECT_EQ(buffer.playPosition, c.position);
        SoundBufferRelease(&buffer);
    }
}

TEST_F(RecordBuffers, MixWrapsLoopsAndStopsAtTheEnd)
{
    // Left channel 1, 2, 3, 4; right 0.
    const std::vector<int16_t> frames = {1, 0, 2, 0, 3, 0, 4, 0};
    Make16(2, 44100, frames, 1);
    // 8 bytes is frame 2, whose left value is 3.
    SoundBufferSetPosition(&buffer, 8);
    std::vector<int16_t> accumulator(12, 0);
    SoundBufferMix(&buffer, 6, accumulator.data());
    // Six frames from frame 2 of a 4-frame loop read 3, 4, 1, 2, 3, 4 and end at (2 + 6) % 4 = 0,
    // still playing.
    EXPECT_EQ(accumulator, (std::vector<int16_t>{3, 0, 4, 0, 1, 0, 2, 0, 3, 0, 4, 0}));
    EXPECT_EQ(buffer.playPosition, 0);
    EXPECT_EQ(SoundBufferGetStatus(&buffer), 1);
    SoundBufferRelease(&buffer);

    Make16(2, 44100, frames, 0);
    SoundBufferSetPosition(&buffer, 8);
    accumulator.assign(12, 0);
    SoundBufferMix(&buffer, 6, accumulator.data());
    // Without a loop, only frames 2 and 3 are added. Play and submit positions both stop at the
    // end, 4, and the status becomes stopped, which is 0.
    EXPECT_EQ(accumulator, (std::vector<int16_t>{3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(buffer.playPosition, 4);
    EXPECT_EQ(buffer.submitPosition, 4);
    EXPECT_EQ(SoundBufferGetStatus(&buffer), 0);
    // A stopped buffer adds nothing.
    accumulator.assign(12, 0);
    SoundBufferMix(&buffer, 6, accumulator.data());
    EXPECT_EQ(accumulator, std::vector<int16_t>(12, 0));
}

TEST_F(RecordBuffers, OtherRatesOnlyAdvance)
{
    // 200 samples of stereo is 100 frames, at a rate the mixer does not read. The position
    // advances, but nothing is added.
    Make16(2, 48000, std::vector<int16_t>(200, 1000), 1);
    std::vector<int16_t> accumulator(60, 0);
    SoundBufferMix(&buffer, 30, accumulator.data());
    EXPECT_EQ(accumulator, std::vector<int16_t>(60, 0));
    EXPECT_EQ(buffer.playPosition, 30);
    // 30 + 80 = 110 frames wraps to 10 in the 100-frame loop.
    SoundBufferMix(&buffer, 80, nullptr);   // no accumulator: advance, wrapping
    EXPECT_EQ(buffer.playPosition, 10);
    // Zero frames and a million frames are both handled.
    EXPECT_EQ(SoundBufferMix(&buffer, 0, accumulator.data()), 0);
    EXPECT_EQ(buffer.playPosition, 10);
    SoundBufferRelease(&buffer);
    Make16(2, 44100, std::vector<int16_t>(200, 1000), 1);
    std::vector<int16_t> big(2000000, 0);
    EXPECT_EQ(SoundBufferMix(&buffer, 1000000, big.data()), 0);
    EXPECT_EQ(big.front(), 1000);
    EXPECT_EQ(big.back(), 1000);
    // A million frames is 10,000 whole passes over 100 frames, so the run ends back at frame 0.
    // The first and last values show it added at full scale the whole way.
    EXPECT_EQ(buffer.playPosition, 1000000 % 100);
}

TEST(SoundWaveDataBlock, LayoutAndReferences)
{
    const int before = GetAllocationCount();
    SoundWaveData *plain = AllocSoundWaveData(1000, 0);
    ASSERT_NE(plain, nullptr);
    const uintptr_t base = reinterpret_cast<uintptr_t>(plain);
    const uintptr_t data = reinterpret_cast<uintptr_t>(plain->data);
    // The PCM starts on a 16-byte boundary within the 16 bytes after the header.
    EXPECT_EQ(data % 16, 0u);
    EXPECT_GE(data, base + sizeof(SoundWaveData));
    EXPECT_LT(data, base + sizeof(SoundWaveData) + 16);
    EXPECT_EQ(plain->stereoCopy, nullptr);
    EXPECT_EQ(plain->size, 1000);
    EXPECT_EQ(plain->refCount, 1);
    EXPECT_EQ(AddSoundWaveDataRef(plain), plain);
    EXPECT_EQ(ReleaseSoundWaveData(plain), 0);
    // One reference is still held after the first release, so the block stays allocated.
    EXPECT_EQ(GetAllocationCount(), before + 1);
    EXPECT_EQ(ReleaseSoundWaveData(plain), 0);
    EXPECT_EQ(GetAllocationCount(), before);

    SoundWaveData *copy = AllocSoundWaveData(1001, 1);
    ASSERT_NE(copy, nullptr);
    const uintptr_t copyData = reinterpret_cast<uintptr_t>(copy->data);
    const uintptr_t stereo = reinterpret_cast<uintptr_t>(copy->stereoCopy);
    EXPECT_EQ(stereo % 16, 0u);
    // With the copy flag, a second area starts 16-aligned just past the 1,001 data bytes, and the
    // bound below shows it holds 2,002 bytes, twice the data.
    EXPECT_GE(stereo, copyData + 1001);
    EXPECT_LT(stereo, copyData + 1001 + 16);
    // The block holds the copy's last byte.
    EXPECT_LE(stereo + 2002, reinterpret_cast<uintptr_t>(copy) + 1001 * 3 + SOUND_WAVE_COPY_EXTRA);
    copy->refCount = 0;
    // A block whose count is already 0 is refused with -1 and not freed.
    EXPECT_EQ(ReleaseSoundWaveData(copy), -1);
    EXPECT_EQ(GetAllocationCount(), before + 1);
    copy->refCount = 1;
    EXPECT_EQ(ReleaseSoundWaveData(copy), 0);
    // A negative size, and 0x7FFFFFFF with the copy, are both refused without allocating.
    EXPECT_EQ(AllocSoundWaveData(-1, 0), nullptr);
    EXPECT_EQ(AllocSoundWaveData(0x7FFFFFFF, 1), nullptr);
    EXPECT_EQ(GetAllocationCount(), before);
}

TEST(FillBufferSilence, FillsBothRegionsAndStopsWhenFull)
{
    // The first region has 2 of 8 bytes written and 6 left; the second 4 left.
    struct Case {
        int bits, bytes;
        int wrote1, wrote2;
    };
    // Each case lists the bit depth, the bytes asked for, and the bytes expected in each region. 5
    // bytes fit in the first region's 6. 10 bytes fill 6 and then 4. 100 bytes are capped at the
    // 10 free bytes and still return 0. 0 bytes writes nothing.
    const Case cases[] = {{8, 5, 5, 0}, {8, 10, 6, 4}, {16, 100, 6, 4}, {16, 0, 0, 0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> one(8, 0xEE), two(8, 0xEE);
        BufferWriteCursor cursor = {};
        cursor.region1 = one.data();
        cursor.region2 = two.data();
        cursor.written1 = 2;
        cursor.left1 = 6;
        cursor.left2 = 4;
        const WAVEFORMATEX format = PcmFormat(1, c.bits, 44100);
        EXPECT_EQ(FillBufferSilence(&format, &cursor, c.bytes), 0);
        // The test expects 0x7F as 8-bit silence and 0x00 as 16-bit silence.
        const uint8_t silence = c.bits == 8 ? 0x7F : 0x00;
        EXPECT_EQ(cursor.written1, 2 + c.wrote1) << c.bits << "/" << c.bytes;
        EXPECT_EQ(cursor.written2, c.wrote2) << c.bits << "/" << c.bytes;
        EXPECT_EQ(cursor.left1, 6 - c.wrote1);
        EXPECT_EQ(cursor.left2, 4 - c.wrote2);
        for (int i = 0; i < 8; ++i) {
            // Bytes outside the written span keep 0xEE, so nothing is written before the cursor's
            // written count or past the free bytes.
            EXPECT_EQ(one[static_cast<size_t>(i)], i >= 2 && i < 2 + c.wrote1 ? silence : 0xEE) << i;
            EXPECT_EQ(two[static_cast<size_t>(i)], i < c.wrote2 ? silence : 0xEE) << i;
        }
    }
}

} // namespace

// ---- The outputs' records -------------------------------------------------------------

TEST(SoundOutputs, EveryOutputFillsEveryEntry)
{
    for (int kind = 0; kind < SOUND_OUTPUT_KIND_COUNT; ++kind) {
        const SoundOutputRecord *output = GetSoundOutputRecord(kind);
        ASSERT_NE(output, nullptr) << kind;
// QN_SOUND_OP expands once for each operation named in the list header, so an operation added
// there is checked here with no change to this test.
#define QN_SOUND_OP(name, result, params) EXPECT_NE(output->name, nullptr) << "output " << kind << ": " #name;
#include "Sound/QnSoundOutputList.h"
#undef QN_SOUND_OP
    }
    // Kinds outside the range 0 to SOUND_OUTPUT_KIND_COUNT - 1 give no record.
    EXPECT_EQ(GetSoundOutputRecord(-1), nullptr);
    EXPECT_EQ(GetSoundOutputRecord(SOUND_OUTPUT_KIND_COUNT), nullptr);
}

TEST(SoundOutputs, TheChoiceFollowsTheMixFlagThenTheOutputThatStarted)
{
    struct Case {
        int softwareMix, useXAudio2, version, kind;
    };
    // The software-mix flag decides first. Otherwise XAudio2 is chosen only when it is asked for
    // and a version is set, 7 or 8 alike. Every other case falls back to DirectSound.
    const Case cases[] = {
        {0, 0, 0, SOUND_OUTPUT_DIRECTSOUND}, {0, 1, 0, SOUND_OUTPUT_DIRECTSOUND},   // XAudio2 asked, not running
        {0, 0, 8, SOUND_OUTPUT_DIRECTSOUND}, {0, 1, 8, SOUND_OUTPUT_XAUDIO2},
        {0, 1, 7, SOUND_OUTPUT_XAUDIO2},     {1, 1, 8, SOUND_OUTPUT_SOFTWARE_MIX},
        {1, 0, 0, SOUND_OUTPUT_SOFTWARE_MIX},
    };
    for (const Case &c : cases) {
        SoundSystemFlags.softwareMixMode = c.softwareMix;
        SoundOutputState.useXAudio2 = c.useXAudio2;
        SoundOutputState.xaudio2Version = c.version;
        EXPECT_EQ(ChooseSoundOutput(), GetSoundOutputRecord(c.kind)) << c.softwareMix << c.useXAudio2 << c.version;
        // The chosen record becomes the current output.
        EXPECT_EQ(&CurrentSoundOutput(), GetSoundOutputRecord(c.kind));
    }
    // The globals are put back and the output is chosen again, so later tests start from
    // DirectSound and not from the last case here.
    SoundSystemFlags.softwareMixMode = 0;
    SoundOutputState.useXAudio2 = 0;
    SoundOutputState.xaudio2Version = 0;
    ChooseSoundOutput();
}
