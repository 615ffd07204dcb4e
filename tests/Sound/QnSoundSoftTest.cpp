// Soft sounds with the library started (no window; DirectSound on the null
// sink): the formats the creators make and the sizes they refuse, sample
// reads and writes with their zero levels and clamping, conversions and
// copies, the spectrum against a known sine, the WAVE file writer read back
// by the engine's own loader, loading WAV and MP3 files (directly and
// queued), a "Sound" made from a soft sound, and damaged files.

#include "QnTestProcess.h"
#include "../Base/QnASyncLoadTestSupport.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnMemory.h"
#include "QnLogCapture.h"
#include "QnSoundPcmSupport.h"
#include "QnSoundTestSupport.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Sound/QnSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Quarn;
using QnTest::Bytes;

namespace {

// Registered during static initialisation, so gtest runs the sound-library environment around
// every test of this program. The pointer is kept only so the registration happens.
const testing::Environment *const Library =
    testing::AddGlobalTestEnvironment(new QnTest::SoundLibraryEnvironment);

const SoftSoundRecord *Record(int handle) { return LookupPlainSoftSound(handle, 0); }

std::wstring TempPath(const wchar_t *name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

Bytes ReadFileBytes(const std::wstring &path)
{
    Bytes bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    // The size is read once, and the vector is cut to what ReadFile delivered, so a short or
    // failed read gives fewer bytes rather than trailing zeros.
    const DWORD size = GetFileSize(file, nullptr);
    bytes.resize(size);
    DWORD got = 0;
    ReadFile(file, bytes.data(), size, &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

uint32_t Le32(const Bytes &b, size_t at)
{
    // Little-endian. The top byte is widened to uint32_t before the shift by 24, so a byte of 0x80
    // or more does not shift into an int's sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A "Sound" handle, to be refused where a soft sound is asked for.
int SoundOfSilence()
{
    const WAVEFORMATEX format = QnTest::PcmFormat(1, 16, 44100);
    const std::vector<int16_t> pcm(8);
    // Eight silent mono 16-bit frames, 16 bytes, loaded as an ordinary Sound.
    return LoadSoundFromPcm(pcm.data(), 16, &format, 18);
}

constexpr double PI = 3.14159265358979323846;

struct SoftSounds : testing::Test {
    // Counted when the fixture is built; TearDown requires the same count after its cleanup.
    int allocationsBefore = GetAllocationCount();
    void TearDown() override
    {
        // Deletes everything the test left, turns queued loading off and serves the queue until it
        // is empty, so no queued job finishes inside a later test. After that, no soft sound and
        // no extra allocation may remain.
        DeleteAllSoftSounds();
        DeleteAllSoundHandles();
        SetAsyncLoadEnabled(0);
        EXPECT_TRUE(QnTest::ServeUntilQueueEmpty());
        EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].count, 0);
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
    // A soft sound holding these 16-bit samples.
    static int Holding(const std::vector<int16_t> &samples, int channels, int rate = 44100)
    {
        // Frames are samples over channels: 6,000 stereo samples give 3,000 frames. The copy is
        // samples·2 bytes and is skipped when creation failed.
        const int frames = static_cast<int>(samples.size()) / channels;
        const int handle = NewSoftSoundOfFormat(channels, 16, rate, frames, 0);
        if (handle != -1) std::memcpy(GetSoftSoundSamplePointer(handle), samples.data(), samples.size() * 2);
        return handle;
    }
};

// ---- Creation -------------------------------------------------------------------------

TEST_F(SoftSounds, CreatorsMakeTheirFormats)
{
    struct Case {
        int (*create)(int);
        int channels, bits, rate;
    };
    // The eight fixed creators each take a length in frames and make integer PCM of their own
    // channels, bits and rate.
    const Case cases[] = {
        {NewSoftSoundMono16Bit22KHz, 1, 16, 22050},   {NewSoftSoundMono16Bit44KHz, 1, 16, 44100},
        {NewSoftSoundMono8Bit22KHz, 1, 8, 22050},     {NewSoftSoundMono8Bit44KHz, 1, 8, 44100},
        {NewSoftSoundStereo16Bit22KHz, 2, 16, 22050}, {NewSoftSoundStereo16Bit44KHz, 2, 16, 44100},
        {NewSoftSoundStereo8Bit22KHz, 2, 8, 22050},   {NewSoftSoundStereo8Bit44KHz, 2, 8, 44100},
    };
    for (const Case &c : cases) {
        const int handle = c.create(10);
        ASSERT_NE(handle, -1);
        const SoftSoundRecord *s = Record(handle);
        EXPECT_EQ(s->format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(s->format.nChannels, c.channels);
        EXPECT_EQ(s->format.wBitsPerSample, c.bits);
        EXPECT_EQ(static_cast<int>(s->format.nSamplesPerSec), c.rate);
        // Block align and byte rate follow from the format: stereo 16-bit is 4 bytes a frame, and
        // 176,400 bytes a second at 44,100 Hz.
        EXPECT_EQ(s->format.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(static_cast<int>(s->format.nAvgBytesPerSec), c.rate * c.channels * c.bits / 8);
        EXPECT_EQ(GetSoftSoundLength(handle), 10);
        // A copy of the format with its own length.
        const int like = NewSoftSoundLike(handle, 3);
        ASSERT_NE(like, -1);
        // The whole WAVEFORMATEX must match byte for byte; only the length differs.
        EXPECT_EQ(std::memcmp(&Record(like)->format, &s->format, sizeof s->format), 0);
        EXPECT_EQ(GetSoftSoundLength(like), 3);
    }
    // The float flag gives 32-bit floats whatever bits were asked.
    const int floats = NewSoftSoundOfFormat(2, 16, 44100, 100, 1);
    ASSERT_NE(floats, -1);
    int channels = 0, bits = 0, rate = 0, isFloat = 0;
    ASSERT_EQ(QuerySoftSoundFormat(floats, &channels, &bits, &rate, &isFloat), 0);
    // Tag 3 is IEEE float. Two channels of 4-byte floats give a block of 8 even though 16 bits
    // were asked.
    EXPECT_EQ(Record(floats)->format.wFormatTag, 3);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(isFloat, 1);
    EXPECT_EQ(Record(floats)->format.nBlockAlign, 8);
    // Zero frames is an accepted length.
    EXPECT_EQ(NewSoftSoundOfFormat(1, 8, 8000, 0, 0) != -1, true) << "an empty soft sound";
}

TEST_F(SoftSounds, SizesAndFormatsTheSoundLayerCannotHoldAreRefused)
{
    struct Case {
        int channels, bits, rate, frames, floatFlag;
    };
    // Refused: channel counts of 0 and 9; integer bit depths of 0, 12 and 24; a zero rate; a
    // negative length; 2^30 stereo 16-bit frames (4 GiB). Also refused: 8 float channels of 2^26
    // frames, 8 × 4 × 2^26 = 2^31 bytes.
    const Case cases[] = {
        {0, 16, 44100, 10, 0}, {9, 16, 44100, 10, 0},  {2, 0, 44100, 10, 0},   {2, 12, 44100, 10, 0},
        {2, 24, 44100, 10, 0}, {2, 16, 0, 10, 0},      {2, 16, 44100, -1, 0},  {2, 16, 44100, 1 << 30, 0},
        {8, 0, 44100, 1 << 26, 1},   // 2 GiB of floats
    };
    for (const Case &c : cases) {
        EXPECT_EQ(NewSoftSoundOfFormat(c.channels, c.bits, c.rate, c.frames, c.floatFlag), -1)
            << c.channels << " " << c.bits << " " << c.rate << " " << c.frames;
        // The queued form refuses the same before anything is queued.
        SetAsyncLoadEnabled(1);
        // With queued loading on, the same arguments must still give -1 at once rather than a
        // handle whose load fails later.
        EXPECT_EQ(NewSoftSoundOfFormat(c.channels, c.bits, c.rate, c.frames, c.floatFlag), -1);
        SetAsyncLoadEnabled(0);
    }
    // The record filler refuses them too, whoever calls it.
    const int handle = NewSoftSoundMono16Bit44KHz(4);
    // On a live record, a too-large fill or a zero-channel fill is refused.
    EXPECT_EQ(AddSoftSoundData(handle, 0, 2, 16, 44100, 0, 1 << 30, 0), -1);
    EXPECT_EQ(AddSoftSoundData(handle, 0, 0, 16, 44100, 0, 10, 0), -1);
    EXPECT_EQ(GetSoftSoundLength(handle), 4) << "a refused fill leaves the record as it was";
    const int sound = SoundOfSilence();
    ASSERT_NE(sound, -1);
    EXPECT_EQ(NewSoftSoundLike(-1, 10), -1);
    EXPECT_EQ(NewSoftSoundLike(sound, 10), -1) << "a Sound handle is no format source";
    // Only the 4-frame sound was made; none of the refused calls left a soft sound behind.
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].count, 1);
}

TEST_F(SoftSounds, QueuedCreationIsRefusedUntilItHasRun)
{
    SetAsyncLoadEnabled(1);
    // With queued loading on, creation returns a handle at once. Its length is read only after
    // WaitHandleAsyncLoad reports 0.
    const int handle = NewSoftSoundStereo16Bit44KHz(500);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(WaitHandleAsyncLoad(handle), 0);
    EXPECT_EQ(GetSoftSoundLength(handle), 500);
    const int like = NewSoftSoundLike(handle, 7);
    // The like-copy made while queuing is on is waited for too before its length is read.
    WaitHandleAsyncLoad(like);
    EXPECT_EQ(GetSoftSoundLength(like), 7);
}

// ---- Samples ---------------------------------------------------------------------------

TEST_F(SoftSounds, SamplesReadAndWriteWithTheirZeroLevelsAndClamping)
{
    const int mono8 = NewSoftSoundMono8Bit44KHz(2);
    const int mono16 = NewSoftSoundMono16Bit44KHz(2);
    const int monoF = NewSoftSoundOfFormat(1, 32, 44100, 2, 1);
    const int stereo8 = NewSoftSoundStereo8Bit44KHz(2);
    const int stereo16 = NewSoftSoundStereo16Bit44KHz(2);
    const int stereoF = NewSoftSoundOfFormat(2, 32, 44100, 2, 1);
    // Raw writes, then raw and float reads.
    struct Case {
        int handle;
        int put1, put2;     // PutSoftSoundSample
        int raw1, raw2;     // GetSoftSoundSample
        float f1, f2;       // GetSoftSoundSampleF
    };
    // mono8: 300 clamps to 255, which reads as the float (255 − 127) / 128 = 1.0. The second value
    // of a mono sound reads back as the zero level: 127 for 8 bits, 0 otherwise. stereo8: −5
    // clamps to 0, which is −127/128. 16-bit clamps to −32,768..32,767, and −32,768 reads as −1.0.
    const Case cases[] = {
        {mono8, 300, 5, 255, 127, 1.0f, 0.0f},          {mono8, 127, 0, 127, 127, 0.0f, 0.0f},
        {mono16, 40000, 9, 32767, 0, 32767 / 32768.0f, 0.0f},
        {monoF, 16384, 9, 16384, 0, 0.5f, 0.0f},
        {stereo8, -5, 0, 0, 0, -127 / 128.0f, -127 / 128.0f},
        {stereo16, 40000, -40000, 32767, -32768, 32767 / 32768.0f, -1.0f},
        // Float data takes raw values divided by 32,768, unclamped.
        {stereoF, 65536, -98304, 65536, -98304, 2.0f, -3.0f},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(PutSoftSoundSample(c.handle, 1, c.put1, c.put2), 0);
        int a = -7, b = -7;
        float fa = -7, fb = -7;
        ASSERT_EQ(GetSoftSoundSample(c.handle, 1, &a, &b), 0);
        ASSERT_EQ(GetSoftSoundSampleF(c.handle, 1, &fa, &fb), 0);
        EXPECT_EQ(a, c.raw1) << c.handle << " " << c.put1;
        EXPECT_EQ(b, c.raw2) << c.handle << " " << c.put1;
        EXPECT_FLOAT_EQ(fa, c.f1) << c.handle << " " << c.put1;
        EXPECT_FLOAT_EQ(fb, c.f2) << c.handle << " " << c.put1;
    }
    // Float writes: truncated, clamped, the same on both channels.
    struct FloatCase {
        int handle;
        float put1, put2;
        int raw1, raw2;
    };
    // Float writes scale by 32,768 and truncate: −0.99999 gives −32,767.67, which becomes −32,767.
    // 8-bit is 127 + 128·v, so 0.5 gives 191 and −0.5 gives 63, while ±1.5 clamp to 255 and 0.
    // Float sounds keep the scaled value unclamped, so 1.0 reads back as 32,768. A NaN on mono
    // 8-bit reads back as 0.
    const FloatCase floatCases[] = {
        {mono16, 1.5f, 0.0f, 32767, 0},        {mono16, -0.99999f, 0.0f, -32767, 0},
        {stereo8, 1.5f, -1.5f, 255, 0},        {stereo8, 0.5f, -0.5f, 191, 63},
        {stereo16, 0.25f, -2.0f, 8192, -32768}, {monoF, 0.5f, 0.0f, 16384, 0},
        {stereoF, -1.0f, 1.0f, -32768, 32768},  {mono8, std::nanf(""), 0.0f, 0, 127},
    };
    for (const FloatCase &c : floatCases) {
        ASSERT_EQ(PutSoftSoundSampleF(c.handle, 0, c.put1, c.put2), 0);
        int a = -7, b = -7;
        ASSERT_EQ(GetSoftSoundSample(c.handle, 0, &a, &b), 0);
        EXPECT_EQ(a, c.raw1) << c.handle << " " << c.put1;
        EXPECT_EQ(b, c.raw2) << c.handle << " " << c.put1;
    }
}

TEST_F(SoftSounds, BadHandlesKindsFramesAndLoadingAreRefused)
{
    const int soft = NewSoftSoundStereo16Bit44KHz(4);
    const int sound = SoundOfSilence();
    ASSERT_NE(sound, -1);
    int a = 0, b = 0;
    float fa = 0, fb = 0;
    // All four sample accessors must refuse the handle and frame given.
    auto refusedEverywhere = [&](int handle, int frame, const char *what) {
        EXPECT_EQ(GetSoftSoundSample(handle, frame, &a, &b), -1) << what;
        EXPECT_EQ(GetSoftSoundSampleF(handle, frame, &fa, &fb), -1) << what;
        EXPECT_EQ(PutSoftSoundSample(handle, frame, 1, 1), -1) << what;
        EXPECT_EQ(PutSoftSoundSampleF(handle, frame, 0.1f, 0.1f), -1) << what;
    };
    // Tried here: −1, a Sound handle, and the number one past the soft sound's handle.
    for (int bad : {-1, sound, soft + 1}) {
        refusedEverywhere(bad, 0, "bad handle");
        EXPECT_EQ(GetSoftSoundLength(bad), -1);
        EXPECT_EQ(GetSoftSoundSamplePointer(bad), nullptr);
        EXPECT_EQ(QuerySoftSoundFormat(bad, &a, &a, &a, &a), -1);
        EXPECT_EQ(WriteSoftSoundWavFileW(bad, TempPath(L"never.wav").c_str()), -1);
        EXPECT_EQ(LoadSoundFromSoftSound(bad, 1), -1);
        EXPECT_EQ(DeleteSoftSoundHandle(bad), -1);
    }
    refusedEverywhere(soft, -1, "frame -1");
    // Frames run from 0 to length − 1, so both −1 and 4 lie outside the 4-frame sound.
    refusedEverywhere(soft, 4, "frame = length");
    // A handle whose load still runs: the sample functions refuse it, the
    // pointer query answers.
    ASSERT_EQ(BeginHandleAsyncLoad(soft, -1), 0);
    refusedEverywhere(soft, 0, "loading");
    // The length query is refused during the load, like the sample functions.
    EXPECT_EQ(GetSoftSoundLength(soft), -1);
    EXPECT_EQ(LoadSoundFromSoftSound(soft, 1), -1);
    EXPECT_NE(GetSoftSoundSamplePointer(soft), nullptr);
    // Ending the load makes the sound usable again, and a write to its last frame, 3, succeeds.
    EndHandleAsyncLoad(soft);
    EXPECT_EQ(PutSoftSoundSample(soft, 3, 1, 2), 0);
    EXPECT_EQ(DeleteSoftSoundHandle(soft), 0);
    // After deletion the same handle is refused everywhere.
    refusedEverywhere(soft, 0, "deleted");
}

// ---- Conversions and copies ---------------------------------------------------------------

TEST_F(SoftSounds, ConversionsRoundTripAndCopiesNeedEqualFormats)
{
    const int frames = 2000;
    std::vector<int16_t> ramp(static_cast<size_t>(frames) * 2);
    // i·33 − 65,000 wraps when cast to int16_t: i = 0 gives 536 (−65,000 + 65,536). The 4,000
    // samples sweep the 16-bit range about twice.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(static_cast<int>(i) * 33 - 65000);
    const int pcm = Holding(ramp, 2);
    const int floats = NewSoftSoundOfFormat(2, 32, 44100, frames, 1);
    const int back = NewSoftSoundStereo16Bit44KHz(frames);
    ASSERT_EQ(ConvertSoftSoundPcmToFloat(pcm, floats), 0);
    ASSERT_EQ(ConvertSoftSoundFloatToPcm(floats, back), 0);
    // PCM to float and back must restore every 16-bit value exactly.
    EXPECT_EQ(std::memcmp(GetSoftSoundSamplePointer(back), ramp.data(), ramp.size() * 2), 0);

    // 8-bit: 0..255 back to itself through the 127 zero level.
    const int bytes = NewSoftSoundMono8Bit44KHz(256);
    // The mono 8-bit sound holds each byte value from 0 to 255 once.
    for (int i = 0; i < 256; ++i) PutSoftSoundSample(bytes, i, i, 0);
    const int floats8 = NewSoftSoundOfFormat(1, 8, 44100, 256, 1);
    const int bytesBack = NewSoftSoundMono8Bit22KHz(256);
    ASSERT_EQ(ConvertSoftSoundPcmToFloat(bytes, floats8), 0);
    float f = 0;
    GetSoftSoundSampleF(floats8, 0, &f, nullptr);
    // Byte 0 becomes (0 − 127) / 128.
    EXPECT_FLOAT_EQ(f, -127 / 128.0f);
    ASSERT_EQ(ConvertSoftSoundFloatToPcm(floats8, bytesBack), 0);
    // The destination runs at 22,050 Hz, so the rate is not compared; the 256 bytes come back
    // unchanged.
    EXPECT_EQ(std::memcmp(GetSoftSoundSamplePointer(bytesBack), GetSoftSoundSamplePointer(bytes), 256), 0);

    // Wrong directions, lengths and channels.
    const int shorter = NewSoftSoundStereo16Bit44KHz(frames - 1);
    const int mono = NewSoftSoundOfFormat(1, 32, 44100, frames, 1);
    // Each direction needs its own kinds of source and destination, and the channels and lengths
    // must match.
    EXPECT_EQ(ConvertSoftSoundPcmToFloat(floats, back), -1);
    EXPECT_EQ(ConvertSoftSoundFloatToPcm(pcm, back), -1);
    EXPECT_EQ(ConvertSoftSoundPcmToFloat(pcm, mono), -1);
    EXPECT_EQ(ConvertSoftSoundFloatToPcm(floats, shorter), -1);

    const int copy = NewSoftSoundStereo16Bit22KHz(frames);
    // Copies need equal channels, bits, float-ness and length, but not equal rates; the bytes are
    // taken as they are.
    ASSERT_EQ(CopySoftSoundSamples(pcm, copy), 0) << "the rate does not matter";
    EXPECT_EQ(std::memcmp(GetSoftSoundSamplePointer(copy), ramp.data(), ramp.size() * 2), 0);
    EXPECT_EQ(CopySoftSoundSamples(pcm, NewSoftSoundStereo8Bit44KHz(frames)), -1) << "other bits";
    EXPECT_EQ(CopySoftSoundSamples(pcm, floats), -1) << "float against integer";
    EXPECT_EQ(CopySoftSoundSamples(pcm, shorter), -1);
    EXPECT_EQ(CopySoftSoundSamples(-1, copy), -1);
}

// ---- Spectrum ---------------------------------------------------------------------------------

TEST_F(SoftSounds, SpectrumOfASineAndItsSizeRules)
{
    // Amplitude 16,384 at bin 32 of a 1,024-frame window.
    const int frames = 4096;
    std::vector<int16_t> sine(frames);
    // 32 cycles in every 1,024 frames put the sine exactly on bin 32. The expected bin value 0.5
    // is 16,384 / 32,768.
    for (int i = 0; i < frames; ++i)
        sine[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * PI * 32 * i / 1024.0)));
    const int mono = Holding(sine, 1);
    // Filled with −1 so that a bin the call leaves unwritten would fail the checks.
    std::vector<float> bins(512, -1.0f);
    // Channel −1 on a mono sound, from frame 0, over a 1,024-frame window, into 512 values: one
    // per bin.
    ASSERT_EQ(ComputeSoftSoundSpectrum(mono, -1, 0, 1024, bins.data(), 512), 0);
    for (int k = 0; k < 512; ++k) {
        if (k == 32)
            EXPECT_NEAR(bins[32], 0.5f, 0.01f);
        else
            EXPECT_LT(bins[static_cast<size_t>(k)], 0.01f) << k;
    }
    // 128 values over 512 bins: groups of four averaged.
    std::vector<float> grouped(128);
    ASSERT_EQ(ComputeSoftSoundSpectrum(mono, 0, 0, 1024, grouped.data(), 128), 0);
    // Value j is the mean of bins 4j to 4j + 3 of the full spectrum.
    for (int j = 0; j < 128; ++j)
        EXPECT_NEAR(grouped[static_cast<size_t>(j)],
                    (bins[j * 4u] + bins[j * 4u + 1] + bins[j * 4u + 2] + bins[j * 4u + 3]) / 4, 1e-5f)
            << j;

    // Stereo: -1 is the mean of the channels, 1 the right one alone.
    std::vector<int16_t> stereo(static_cast<size_t>(frames) * 2);
    // Left holds the sine; right stays 0.
    for (int i = 0; i < frames; ++i) stereo[static_cast<size_t>(i) * 2] = sine[static_cast<size_t>(i)];
    const int twoChannels = Holding(stereo, 2);
    ASSERT_EQ(ComputeSoftSoundSpectrum(twoChannels, -1, 0, 1024, bins.data(), 512), 0);
    // The mean of the two channels halves the sine's bin to 0.25.
    EXPECT_NEAR(bins[32], 0.25f, 0.01f);
    ASSERT_EQ(ComputeSoftSoundSpectrum(twoChannels, 1, 0, 1024, bins.data(), 512), 0);
    EXPECT_LT(bins[32], 1e-6f);

    // 16,384 frames asked 300 before the end: 256 are used.
    std::vector<float> shrunk(128), direct(128);
    // After frame 3,796 only 300 frames remain. Just 256 are used, the same as asking for 256
    // directly.
    ASSERT_EQ(ComputeSoftSoundSpectrum(mono, 0, frames - 300, 16384, shrunk.data(), 128), 0);
    ASSERT_EQ(ComputeSoftSoundSpectrum(mono, 0, frames - 300, 256, direct.data(), 128), 0);
    EXPECT_EQ(shrunk, direct);
    // A negative first frame counts as 0.
    ASSERT_EQ(ComputeSoftSoundSpectrum(mono, 0, -50, 256, shrunk.data(), 128), 0);
    ASSERT_EQ(ComputeSoftSoundSpectrum(mono, 0, 0, 256, direct.data(), 128), 0);
    EXPECT_EQ(shrunk, direct);

    // Float data gives zeros.
    const int floats = NewSoftSoundOfFormat(1, 32, 44100, 1024, 1);
    for (int i = 0; i < 1024; ++i) PutSoftSoundSampleF(floats, i, 0.5f, 0);
    ASSERT_EQ(ComputeSoftSoundSpectrum(floats, 0, 0, 1024, bins.data(), 512), 0);
    // The float sound's spectrum comes back as all zeros, and the call still succeeds.
    for (float v : bins) EXPECT_EQ(v, 0.0f);

    struct Bad {
        int handle, channel, first, frames, outCount;
    };
    // Window sizes must be powers of two from 256 to 16,384 and the channel −1, 0 or 1. The first
    // frame must lie inside the sound with at least 256 frames from it (frames − 255 leaves 255),
    // and at least one value must be asked.
    const Bad bad[] = {
        {mono, 0, 0, 1000, 500},            // not a power of two
        {mono, 0, 0, 128, 64},              // below 256
        {mono, 0, 0, 32768, 64},            // above 16,384
        {mono, 2, 0, 256, 128},             // channel above 1
        {mono, 0, frames, 256, 128},        // first frame past the end
        {mono, 0, frames - 255, 256, 128},  // even 256 frames do not fit
        {mono, 0, 0, 256, 0},               // no values asked
        {-1, 0, 0, 256, 128},
    };
    for (const Bad &c : bad) {
        // At least one element, so data() has storage even when 0 values are asked.
        std::vector<float> out(static_cast<size_t>(c.outCount > 0 ? c.outCount : 1), 9.0f);
        EXPECT_EQ(ComputeSoftSoundSpectrum(c.handle, c.channel, c.first, c.frames, out.data(), c.outCount), -1)
            << c.frames << " " << c.channel << " " << c.first;
    }
    // A null output is refused.
    EXPECT_EQ(ComputeSoftSoundSpectrum(mono, 0, 0, 256, nullptr, 128), -1);
}

// ---- WAVE files and loading ---------------------------------------------------------------------

TEST_F(SoftSounds, WavFilesWriteTheirHeaderAndLoadBack)
{
    // 1,000 random stereo frames, seeded so every run writes the same file.
    const std::vector<int16_t> samples = QnTest::RandomFrames(1000, 2, 0x5AFE);
    const int soft = Holding(samples, 2);
    const std::wstring path = TempPath(L"qn-soft.wav");
    // An existing longer file is replaced.
    {
        std::ofstream old(std::string(path.begin(), path.end()), std::ios::binary);
        // A 9,000-byte file is already there; the 4,046-byte result shows the writer truncates it
        // rather than writing over its start.
        old << std::string(9000, 'x');
    }
    ASSERT_EQ(WriteSoftSoundWavFileW(soft, path.c_str()), 0);
    const Bytes file = ReadFileBytes(path);
    // 46 header bytes (12 for RIFF, 26 for an 18-byte fmt chunk with its head, 8 for the data
    // chunk head) plus 1,000 × 4 data bytes. The RIFF size is 4,046 − 8 = 4,038.
    ASSERT_EQ(file.size(), 4046u);
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(Le32(file, 4), 4038u);
    EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    // The fmt chunk is 18 bytes: tag 1 (PCM), 2 channels, 44,100 Hz, 176,400 bytes a second, block
    // 4, 16 bits. The data chunk follows at offset 38.
    EXPECT_EQ(Le32(file, 16), 18u);
    EXPECT_EQ(file[20] | file[21] << 8, 1);
    EXPECT_EQ(file[22], 2);
    EXPECT_EQ(Le32(file, 24), 44100u);
    EXPECT_EQ(Le32(file, 28), 176400u);
    EXPECT_EQ(file[32], 4);
    EXPECT_EQ(file[34], 16);
    EXPECT_EQ(std::memcmp(file.data() + 38, "data", 4), 0);
    EXPECT_EQ(Le32(file, 42), 4000u);
    EXPECT_EQ(std::memcmp(file.data() + 46, samples.data(), 4000), 0);

    // The engine's own reader takes the file back, directly and queued.
    const int loaded = OpenSoftSoundFileW(path.c_str());
    ASSERT_NE(loaded, -1);
    EXPECT_EQ(GetSoftSoundLength(loaded), 1000);
    EXPECT_EQ(std::memcmp(GetSoftSoundSamplePointer(loaded), samples.data(), 4000), 0);
    SetAsyncLoadEnabled(1);
    // With queued loading on, the open returns a handle at once, and the data is there after the
    // wait.
    const int queued = OpenSoftSoundFileW(path.c_str());
    ASSERT_NE(queued, -1);
    EXPECT_EQ(WaitHandleAsyncLoad(queued), 0);
    EXPECT_EQ(GetSoftSoundLength(queued), 1000);
    EXPECT_EQ(std::memcmp(GetSoftSoundSamplePointer(queued), samples.data(), 4000), 0);
    const int missing = OpenSoftSoundFileW(TempPath(L"qn-soft-missing.wav").c_str());
    ASSERT_NE(missing, -1) << "a queued load returns its handle at once";
    WaitHandleAsyncLoad(missing);
    // A queued open of a missing file still returns a handle. Once the load fails, the handle's
    // record goes away, and the poll waits for that.
    QnTest::PollUntil([missing] { return HandleRecordOfType<SoftSoundRecord>(missing, HANDLE_TYPE_SOFTSOUND) == nullptr; });
    EXPECT_EQ(HandleRecordOfType<SoftSoundRecord>(missing, HANDLE_TYPE_SOFTSOUND), nullptr);
    SetAsyncLoadEnabled(0);
    // Without queuing, the missing file fails at once.
    EXPECT_EQ(OpenSoftSoundFileW(TempPath(L"qn-soft-missing.wav").c_str()), -1);

    // A float soft sound writes tag 3 and 32 bits.
    const int floats = NewSoftSoundOfFormat(1, 32, 22050, 3, 1);
    PutSoftSoundSampleF(floats, 0, 0.25f, 0);
    PutSoftSoundSampleF(floats, 1, -1.5f, 0);
    PutSoftSoundSampleF(floats, 2, 0.0f, 0);
    ASSERT_EQ(WriteSoftSoundWavFileW(floats, path.c_str()), 0);
    const Bytes floatFile = ReadFileBytes(path);
    // Three 4-byte float frames give 46 + 12 = 58 bytes. Byte 20 holds the format tag and byte 34
    // the bit depth.
    ASSERT_EQ(floatFile.size(), 58u);
    EXPECT_EQ(floatFile[20], 3);
    EXPECT_EQ(floatFile[34], 32);
    DeleteFileW(path.c_str());
    // The folder does not exist, so the file cannot be created and the write fails with -1.
    EXPECT_EQ(WriteSoftSoundWavFileW(soft, L"Z:\\no-such-folder\\x\\out.wav"), -1);
}

TEST_F(SoftSounds, AnMp3DecodesAsTheDecoderGivesIt)
{
    const std::wstring mp3 = std::wstring(QN_SOUND_FIXTURES) + L"/sine128.mp3";
    const int soft = OpenSoftSoundFileW(mp3.c_str());
    ASSERT_NE(soft, -1);
    // The same decode through the decoder itself.
    Bytes image = ReadFileBytes(mp3);
    ASSERT_FALSE(image.empty());
    const intptr_t memory = MemStreamOpen(image.data(), static_cast<int>(image.size()));
    // A memory stream over the same bytes, fed to the decoder by hand to get the reference PCM.
    STREAMACCESS stream = {*GetMemStreamOps(), memory};
    SoundDecoder decoder;
    std::memset(&decoder, 0, sizeof decoder);
    ASSERT_EQ(SetupSoundDecoder(&decoder, &stream, 0, 2, 0), 0);
    WAVEFORMATEX format = {};
    void *pcm = nullptr;
    int bytes = 0;
    ASSERT_EQ(DecodeSoundToMemory(&decoder, &format, &pcm, &bytes), 0);
    TerminateSoundDecoder(&decoder);
    MemStreamClose(memory);
    EXPECT_EQ(format.nChannels, 2);
    // The decoder gives 2 channels. The soft sound's frames times 4 bytes must equal the decoder's
    // byte count, and the bytes must match exactly.
    EXPECT_EQ(GetSoftSoundLength(soft) * 4, bytes);
    EXPECT_EQ(std::memcmp(GetSoftSoundSamplePointer(soft), pcm, static_cast<size_t>(bytes)), 0);
    // The decoded buffer goes back through QN_FREE; otherwise TearDown's allocation check would
    // fail.
    QN_FREE(pcm);
    // The same file opened from memory must decode to the same length.
    const int fromImage = OpenSoftSoundImage(image.data(), static_cast<int>(image.size()));
    EXPECT_EQ(GetSoftSoundLength(fromImage), GetSoftSoundLength(soft));
}

TEST_F(SoftSounds, ASoundMadeFromASoftSoundHoldsItsSamples)
{
    const std::vector<int16_t> samples = QnTest::RandomFrames(3000, 2, 0x50F7);
    const int soft = Holding(samples, 2);
    // A stream-from-file setting becomes a buffered load.
    SetCreateSoundDataType(3);
    // The 3 becomes the Sound's buffer count. Despite the stream type set just before, streamFlag
    // stays 0 and the PCM is held in memory.
    const int sound = LoadSoundFromSoftSound(soft, 3);
    SetCreateSoundDataType(0);
    ASSERT_NE(sound, -1);
    SoundRecord *record = LookupSoundRecord(sound, 0);
    ASSERT_EQ(record->bufferCount, 3);
    EXPECT_EQ(record->streamFlag, 0);
    // 3,000 stereo 16-bit frames are 12,000 bytes, identical to the soft sound's.
    EXPECT_EQ(record->dataBytes, 12000);
    EXPECT_EQ(std::memcmp(record->pcm, samples.data(), 12000), 0);
    EXPECT_EQ(GetSoundHandleSampleCount(sound), 3000);
    DeleteSoundHandle(sound);
}

// Damaged WAV, MP3 and Ogg images: each gives a soft sound of what decodes
// or -1, and leaves nothing behind.
TEST_F(SoftSounds, DamagedImagesLoadOrFailCleanly)
{
    QnTest::LogCapture log;
    // A generated WAV of 500 random stereo frames and two fixture files. Each round damages a
    // fresh copy of the intact image.
    const Bytes wav = QnTest::WaveOf(QnTest::RandomFrames(500, 2, 0xD0), 2);
    const Bytes mp3 = ReadFileBytes(std::wstring(QN_SOUND_FIXTURES) + L"/sine64m.mp3");
    const Bytes ogg = ReadFileBytes(std::wstring(QN_SOUND_FIXTURES) + L"/stereo44.ogg");
    ASSERT_FALSE(mp3.empty());
    ASSERT_FALSE(ogg.empty());
    uint64_t seed = 0x50F750F7;
    struct Source {
        const Bytes *good;
        int rounds;
    };
    // An image the engine's own readers refuse goes on to the system's media
    // framework, which builds a whole decoding pipeline for it: that costs a
    // moment alone and far more on a loaded machine. The normal run keeps a
    // seeded sample of each kind; the long form runs behind QUARN_LONG_FUZZ.
    const bool longForm = std::getenv("QUARN_LONG_FUZZ") != nullptr;
    const int scale = longForm ? 8 : 1;
    for (const Source &source : {Source{&wav, 120 * scale}, Source{&mp3, 40 * scale}, Source{&ogg, 60 * scale}}) {
        for (int round = 0; round < source.rounds; ++round) {
            Bytes image = *source.good;
            // Half the rounds cut the image to a random length below its size, possibly 0; the
            // rest overwrite 1 to 8 random bytes with random values.
            if (QnTest::SplitMix(seed) % 2 == 0) {
                image.resize(QnTest::SplitMix(seed) % image.size());
            } else {
                const int edits = 1 + static_cast<int>(QnTest::SplitMix(seed) % 8);
                for (int e = 0; e < edits; ++e)
                    image[QnTest::SplitMix(seed) % image.size()] = static_cast<unsigned char>(QnTest::SplitMix(seed));
            }
            const int soft = OpenSoftSoundImage(image.data(), static_cast<int>(image.size()));
            // A soft sound that does decode must have a readable last frame, and it is deleted at
            // once.
            if (soft != -1) {
                const int frames = GetSoftSoundLength(soft);
                EXPECT_GE(frames, 0);
                int a = 0, b = 0;
                if (frames > 0) {
                    EXPECT_EQ(GetSoftSoundSample(soft, frames - 1, &a, &b), 0);
                }
                DeleteSoftSoundHandle(soft);
            }
            // A success, once deleted, and a failure must both leave the count at 0 after every
            // round.
            ASSERT_EQ(HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].count, 0) << round;
        }
    }
    // A null image or a zero size is refused.
    EXPECT_EQ(OpenSoftSoundImage(nullptr, 100), -1);
    EXPECT_EQ(OpenSoftSoundImage(wav.data(), 0), -1);
}

} // namespace

namespace {

// ---- Players ------------------------------------------------------------------------------------

SoftSoundRecord *Player(int handle) { return HandleRecordOfType<SoftSoundRecord>(handle, HANDLE_TYPE_SOFTSOUND); }

// Players in the software mix, where the test moves the play position
// itself: each step mixes one 60th of a second, then runs the service.
struct SoftSoundPlayers : SoftSounds {
    // Software mix mode leaves the play position to the test, which moves it through
    // SoundBufferMix. The mode is turned off again before the base TearDown cleans up.
    void SetUp() override { SetSoundSoftwareMixMode(1); }
    void TearDown() override
    {
        SetSoundSoftwareMixMode(0);
        SoftSounds::TearDown();
    }
    // Mixes `steps` passes of 735 frames, servicing after each, and appends
    // what was heard.
    static void Listen(int player, int steps, std::vector<int16_t> *heard, std::vector<int> *drained = nullptr)
    {
        for (int i = 0; i < steps; ++i) {
            // 735 frames are 1/60 s at 44,100 Hz. A fresh zeroed accumulator each step keeps each
            // step's output separate.
            std::vector<int16_t> accumulator(735 * 2, 0);
            SoundBufferMix(&Player(player)->buffer, 735, accumulator.data());
            heard->insert(heard->end(), accumulator.begin(), accumulator.end());
            // The service after each mix refills the buffer from the queue.
            ServiceSoftSoundPlayers();
            if (drained != nullptr) drained->push_back(IsSoftSoundPlayerDrained(player));
        }
    }
};

std::vector<int16_t> Ramp(int frames, int start)
{
    // Left holds start + i and right its negative, so each frame's place in the ramp can be read
    // from either side.
    std::vector<int16_t> ramp(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        ramp[static_cast<size_t>(i) * 2] = static_cast<int16_t>(start + i);
        ramp[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(-(start + i));
    }
    return ramp;
}

TEST_F(SoftSoundPlayers, QueuedFramesAreHeardInOrderThenSilenceAndTheEndIsReported)
{
    const int player = NewSoftSoundPlayerStereo16Bit44KHz();
    ASSERT_NE(player, -1);
    // One second of stereo 16-bit at 44,100 Hz is 176,400 bytes. The lead of 8,272 bytes is 2,068
    // frames.
    EXPECT_EQ(Player(player)->bufferSize, 176400);
    EXPECT_EQ(Player(player)->lead, 8272);
    const std::vector<int16_t> ramp = Ramp(10000, 1);
    ASSERT_EQ(QueueSoftSoundBytes(player, ramp.data(), 10000), 0);
    EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 10000);
    // Queuing does not start the player.
    EXPECT_EQ(IsSoftSoundPlayerRunning(player), 0);
    ASSERT_EQ(RunSoftSoundPlayer(player), 0);
    EXPECT_EQ(IsSoftSoundPlayerRunning(player), 1);
    // The first fill put two leads ahead of the play position.
    EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 10000 - 2 * 2068);

    std::vector<int16_t> heard;
    std::vector<int> drained;
    // 20 steps of 735 are 14,700 frames: the 10,000 queued ones, then silence.
    Listen(player, 20, &heard, &drained);
    ASSERT_EQ(heard.size(), 20u * 735 * 2);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), heard.begin())) << "the ramp without a gap or a repeat";
    // Sample 20,000 is where the 10,000 stereo frames end.
    EXPECT_TRUE(std::all_of(heard.begin() + 20000, heard.end(), [](int16_t v) { return v == 0; }));
    // Drained turns to 1 at step 13, once 735 × 14 = 10,290 frames have played past the queue's
    // 10,000; before that it is 0.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(drained[static_cast<size_t>(i)], 735 * (i + 1) >= 10000 ? 1 : 0) << i;

    // Queued again: not drained, and the new frames follow the silence.
    const std::vector<int16_t> more = Ramp(1000, 20000);
    ASSERT_EQ(QueueSoftSoundBytes(player, more.data(), 1000), 0);
    // New data clears the drained state at once, before any of it is played.
    EXPECT_EQ(IsSoftSoundPlayerDrained(player), 0);
    std::vector<int16_t> after;
    Listen(player, 12, &after);
    // The new ramp's first left value, 20,000, marks where it begins in the output.
    const auto start = std::find(after.begin(), after.end(), static_cast<int16_t>(20000));
    ASSERT_NE(start, after.end());
    EXPECT_TRUE(std::all_of(after.begin(), start, [](int16_t v) { return v == 0; }));
    ASSERT_GE(after.end() - start, 2000);
    EXPECT_TRUE(std::equal(more.begin(), more.end(), start));
    EXPECT_TRUE(std::all_of(start + 2000, after.end(), [](int16_t v) { return v == 0; }));
    // 12 steps give 8,820 frames, room for silence before and after the 1,000 new frames.
    EXPECT_EQ(IsSoftSoundPlayerDrained(player), 1);
}

// A service that comes late lets the play position run past everything
// written: what it passes over is lost to the ear, but the queue is not,
// and the writing starts again where the buffer plays instead of a lap
// later, after a second of old contents.
TEST_F(SoftSoundPlayers, ALateServiceGoesOnWhereTheBufferPlays)
{
    const int player = NewSoftSoundPlayerStereo16Bit44KHz();
    ASSERT_NE(player, -1);
    const std::vector<int16_t> ramp = Ramp(10000, 1);
    ASSERT_EQ(QueueSoftSoundBytes(player, ramp.data(), 10000), 0);
    // What the buffer holds from before, told apart from silence.
    std::memset(Player(player)->buffer.wave->data, 0x11, 176400);
    ASSERT_EQ(RunSoftSoundPlayer(player), 0);
    // The run writes two leads, 4,136 frames. Six mixes with no service pass 4,410 frames, so 274
    // frames of the old contents are played.
    constexpr size_t WRITTEN = 2 * 2068, PASSED = 6 * 735;
    std::vector<int16_t> heard(PASSED * 2, 0);
    for (size_t at = 0; at < heard.size(); at += 735 * 2) SoundBufferMix(&Player(player)->buffer, 735, &heard[at]);
    // Mixing alone takes nothing from the queue; frames leave it only when they are written to the
    // buffer.
    EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), static_cast<int>(10000 - WRITTEN)) << "nothing taken unheard";
    ServiceSoftSoundPlayers();
    std::vector<int> drained;
    Listen(player, 12, &heard, &drained);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.begin() + WRITTEN * 2, heard.begin()));
    EXPECT_TRUE(std::all_of(heard.begin() + WRITTEN * 2, heard.begin() + PASSED * 2,
                            [](int16_t v) { return v == 0x1111; }))
        << "the passed stretch as the buffer held it";
    EXPECT_TRUE(std::equal(ramp.begin() + WRITTEN * 2, ramp.end(), heard.begin() + PASSED * 2)) << "the rest at once";
    // Silence begins after 4,410 + 5,864 frames: the passed stretch, then the rest of the queue.
    EXPECT_TRUE(std::all_of(heard.begin() + (PASSED + 10000 - WRITTEN) * 2, heard.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(drained.back(), 1);
}

// The play position runs past everything written before the service comes
// (a stalled service, or a device ahead of the clock): the next service
// writes at the play position, so the queue goes on from where it was
// instead of the buffer repeating what it held.
TEST_F(SoftSoundPlayers, APlayPositionThatOvertookTheDataIsCaughtUp)
{
    const int player = NewSoftSoundPlayerStereo16Bit44KHz();
    ASSERT_NE(player, -1);
    const std::vector<int16_t> ramp = Ramp(20000, 1);
    ASSERT_EQ(QueueSoftSoundBytes(player, ramp.data(), 20000), 0);
    ASSERT_EQ(RunSoftSoundPlayer(player), 0);
    // Three leads mixed with no service between: the last lead is stale.
    std::vector<int16_t> stalled(3 * 2068 * 2, 0);
    // 6,204 frames are mixed at once: the two written leads, then a third that was never written.
    SoundBufferMix(&Player(player)->buffer, 3 * 2068, stalled.data());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.begin() + 2 * 2068 * 2, stalled.begin()));
    ServiceSoftSoundPlayers();
    std::vector<int16_t> heard;
    Listen(player, 4, &heard);
    // The queue goes on at its next frame, the one after the two leads.
    ASSERT_EQ(heard.size(), 4u * 735 * 2);
    // The next frame heard is ramp frame 4,136, the one after the two leads.
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), ramp.begin() + 2 * 2068 * 2));
}

TEST_F(SoftSoundPlayers, SilenceAndSingleFramesTakeEachFormatsZeroAndClamp)
{
    const int eight = NewSoftSoundPlayerMono8Bit22KHz();
    ASSERT_NE(eight, -1);
    // 1,034 bytes are 1,034 mono 8-bit frames.
    EXPECT_EQ(Player(eight)->lead, 1034);
    ASSERT_EQ(RunSoftSoundPlayer(eight), 0);
    const uint8_t *data = static_cast<const uint8_t *>(Player(eight)->buffer.wave->data);
    // With nothing queued, both leads are filled with the 8-bit zero level, 127.
    EXPECT_TRUE(std::all_of(data, data + 2 * 1034, [](uint8_t v) { return v == 127; }));

    struct Case {
        int player, first, second;
        std::vector<uint8_t> bytes;
    };
    const int stereo16 = NewSoftSoundPlayerStereo16Bit44KHz();
    const int mono16 = NewSoftSoundPlayerMono16Bit44KHz();
    const int four8 = NewSoftSoundPlayerOfFormat(4, 8, 44100);
    const int floats = NewSoftSoundPlayerLike(NewSoftSoundOfFormat(2, 32, 44100, 1, 1));
    ASSERT_NE(floats, -1);
    // The bytes of the single frame queued. 8-bit values clamp to 0..255. 16-bit −40,000 and
    // 40,000 clamp to 0x8000 and 0x7FFF, stored low byte first, and 258 is 0x0102. The
    // four-channel player puts the first value on channel 0 and 127 on the rest. The float
    // player's frame is 8 zero bytes.
    const Case cases[] = {
        {eight, 300, 0, {255}},
        {eight, -3, 0, {0}},
        {stereo16, -40000, 40000, {0x00, 0x80, 0xFF, 0x7F}},
        {mono16, 258, 999, {0x02, 0x01}},
        {four8, 10, 20, {10, 127, 127, 127}},   // the second value only for two channels
        {floats, 5, 5, std::vector<uint8_t>(8, 0)},
    };
    for (const Case &c : cases) {
        SoftSoundRecord *p = Player(c.player);
        const int before = RingBufferDataSize(&p->queue);
        ASSERT_EQ(QueueSoftSoundFrame(c.player, c.first, c.second), 0);
        // The count is the frames queued before (bytes over nBlockAlign) plus this one.
        EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(c.player), before / p->format.nBlockAlign + 1);
        std::vector<uint8_t> queued(static_cast<size_t>(before) + c.bytes.size());
        // Reads the earlier bytes and the new frame together, then compares only the new frame.
        ASSERT_EQ(RingBufferRead(&p->queue, queued.data(), static_cast<int>(queued.size()), 1), 0);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), queued.begin() + before)) << c.first;
    }
    // A float player writes 0.0f where silence is due.
    ASSERT_EQ(ClearSoftSoundPlayer(floats), 0);
    // The 64 bytes of 0x55 must be overwritten by the run with float silence, all zero bytes.
    std::memset(Player(floats)->buffer.wave->data, 0x55, 64);
    ASSERT_EQ(RunSoftSoundPlayer(floats), 0);
    const uint8_t *floatData = static_cast<const uint8_t *>(Player(floats)->buffer.wave->data);
    EXPECT_TRUE(std::all_of(floatData, floatData + 64, [](uint8_t v) { return v == 0; }));
}

TEST_F(SoftSoundPlayers, RangesRunHaltAndClear)
{
    const int player = NewSoftSoundPlayerStereo16Bit44KHz();
    const int soft = Holding(Ramp(100, 1), 2);
    ASSERT_EQ(QueueSoftSoundRange(player, soft, 10, 90), 0);
    // Frames 10 to 99 of the 100-frame ramp. The first queued left sample is 11, since the ramp
    // starts at 1.
    EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 90);
    int16_t first[2] = {};
    ASSERT_EQ(RingBufferRead(&Player(player)->queue, first, 4, 1), 0);
    EXPECT_EQ(first[0], 11);

    const int mono = NewSoftSoundMono16Bit44KHz(100);
    const int eight = NewSoftSoundStereo8Bit44KHz(100);
    const int slow = NewSoftSoundStereo16Bit22KHz(100);
    struct Bad {
        int softSound, first, frames;
    };
    // Zero or negative counts, a negative first frame, ranges past frame 100, and a start whose
    // end would wrap past INT_MAX. Also sources of another channel count, bit depth or rate, a
    // player as source, and -1.
    const Bad bad[] = {
        {soft, 0, 0}, {soft, 0, -1}, {soft, -1, 10}, {soft, 50, 51}, {soft, 100, 1},
        {soft, INT_MAX - 5, 10},   // would wrap to a small end
        {mono, 0, 10}, {eight, 0, 10}, {slow, 0, 10}, {player, 0, 1}, {-1, 0, 1},
    };
    for (const Bad &c : bad) {
        EXPECT_EQ(QueueSoftSoundRange(player, c.softSound, c.first, c.frames), -1) << c.first << " " << c.frames;
        // A refused range must add nothing to the queue.
        EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 90);
    }
    EXPECT_EQ(QueueSoftSoundBytes(player, nullptr, 1), -1);
    EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 90);

    ASSERT_EQ(RunSoftSoundPlayer(player), 0);
    std::vector<int16_t> heard;
    Listen(player, 1, &heard);
    ASSERT_EQ(QueueSoftSoundRange(player, soft, 0, 100), 0);
    // A copy of the record, to show a second run changes neither the write position nor the count.
    const SoftSoundRecord state = *Player(player);
    EXPECT_EQ(RunSoftSoundPlayer(player), 0) << "already running";
    EXPECT_EQ(Player(player)->writePosition, state.writePosition);
    EXPECT_EQ(Player(player)->queuedFrames, state.queuedFrames);
    EXPECT_EQ(SoundBufferGetStatus(&Player(player)->buffer), 1);

    ASSERT_EQ(HaltSoftSoundPlayer(player), 0);
    EXPECT_EQ(SoundBufferGetStatus(&Player(player)->buffer), 0);
    EXPECT_EQ(IsSoftSoundPlayerRunning(player), 0);
    EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 100) << "halting keeps the queue";

    ASSERT_EQ(ClearSoftSoundPlayer(player), 0);
    EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 0);
    EXPECT_EQ(RingBufferDataSize(&Player(player)->queue), 0);
    int position = -1;
    ASSERT_EQ(SoundBufferGetPosition(&Player(player)->buffer, &position, nullptr), 0);
    // Clearing also puts the buffer's play position back to 0.
    EXPECT_EQ(position, 0);
    // After a clear the next start is not drained while its data plays.
    ASSERT_EQ(QueueSoftSoundRange(player, soft, 0, 100), 0);
    ASSERT_EQ(RunSoftSoundPlayer(player), 0);
    // A null accumulator moves the play position by 50 frames with no output.
    SoundBufferMix(&Player(player)->buffer, 50, nullptr);
    EXPECT_EQ(IsSoftSoundPlayerDrained(player), 0);
}

TEST_F(SoftSoundPlayers, EveryFunctionRefusesWhatIsNotALivePlayer)
{
    const int plain = NewSoftSoundStereo16Bit44KHz(10);
    const int sound = SoundOfSilence();
    const int player = NewSoftSoundPlayerStereo16Bit44KHz();
    const int deleted = NewSoftSoundPlayerStereo16Bit44KHz();
    // Each kind has its own delete: a player refuses the soft-sound delete, and a plain soft sound
    // refuses the player delete.
    ASSERT_EQ(DeleteSoftSoundHandle(player), -1) << "players are deleted as players";
    ASSERT_EQ(DeleteSoftSoundPlayerHandle(plain), -1);
    ASSERT_EQ(DeleteSoftSoundPlayerHandle(deleted), 0);
    const int16_t frame[2] = {};
    int a = 0;
    for (int bad : {plain, sound, -1, deleted}) {
        EXPECT_EQ(QueueSoftSoundRange(bad, plain, 0, 1), -1);
        EXPECT_EQ(QueueSoftSoundBytes(bad, frame, 1), -1);
        EXPECT_EQ(QueueSoftSoundFrame(bad, 0, 0), -1);
        EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(bad), -1);
        EXPECT_EQ(IsSoftSoundPlayerRunning(bad), -1);
        EXPECT_EQ(IsSoftSoundPlayerDrained(bad), -1);
        EXPECT_EQ(RunSoftSoundPlayer(bad), -1);
        EXPECT_EQ(HaltSoftSoundPlayer(bad), -1);
        EXPECT_EQ(ClearSoftSoundPlayer(bad), -1);
        EXPECT_EQ(QuerySoftSoundPlayerFormat(bad, &a, &a, &a), -1);
        EXPECT_EQ(DeleteSoftSoundPlayerHandle(bad), -1);
    }
    // A player is no soft sound for the sample functions.
    EXPECT_EQ(GetSoftSoundLength(player), -1);
    EXPECT_EQ(GetSoftSoundSamplePointer(player), nullptr);
    EXPECT_EQ(LoadSoundFromSoftSound(player, 1), -1);
    int channels = 0, bits = 0, rate = 0;
    ASSERT_EQ(QuerySoftSoundPlayerFormat(player, &channels, &bits, &rate), 0);
    // 2, 16 and 44,100 are packed as 2·100,000 + 16·1,000 + 441 = 216,441.
    EXPECT_EQ(channels * 100000 + bits * 1000 + rate / 100, 216441);
    EXPECT_EQ(NewSoftSoundPlayerOfFormat(0, 16, 44100), -1);
    EXPECT_EQ(NewSoftSoundPlayerOfFormat(2, 12, 44100), -1);
    EXPECT_EQ(NewSoftSoundPlayerLike(-1), -1);
    // Deleting releases the queue and the buffer.
    ASSERT_EQ(QueueSoftSoundBytes(player, std::vector<int16_t>(20000).data(), 10000), 0);
    ASSERT_EQ(RunSoftSoundPlayer(player), 0);
    EXPECT_EQ(DeleteSoftSoundPlayerHandle(player), 0);
    // With both players deleted, the list head links straight to its tail.
    EXPECT_EQ(SoundSystem.softSoundPlayerListHead.next, &SoundSystem.softSoundPlayerListTail);
}

// What the window's deactivation and activation call: a playing player
// stops and starts again; a halted one stays halted; a player stopped by
// the suspension and halted meanwhile is not restarted.
TEST_F(SoftSoundPlayers, SuspensionStopsPlayingPlayersAndRestartsOnlyThose)
{
    const int playing = NewSoftSoundPlayerStereo16Bit44KHz();
    const int halted = NewSoftSoundPlayerStereo16Bit44KHz();
    const int haltedWhileSuspended = NewSoftSoundPlayerStereo16Bit44KHz();
    for (int p : {playing, halted, haltedWhileSuspended}) ASSERT_EQ(RunSoftSoundPlayer(p), 0);
    ASSERT_EQ(HaltSoftSoundPlayer(halted), 0);
    ASSERT_EQ(SuspendSoftSoundPlayers(1), 0);
    // Suspension stops every buffer, the halted player's included.
    for (int p : {playing, halted, haltedWhileSuspended}) EXPECT_EQ(SoundBufferGetStatus(&Player(p)->buffer), 0);
    EXPECT_EQ(IsSoftSoundPlayerRunning(playing), 1) << "suspension is not a halt";
    ASSERT_EQ(HaltSoftSoundPlayer(haltedWhileSuspended), 0);
    ASSERT_EQ(SuspendSoftSoundPlayers(0), 0);
    // Resuming restarts only the player that was playing when suspended and was not halted since,
    // and it loops again.
    EXPECT_EQ(SoundBufferGetStatus(&Player(playing)->buffer), 1);
    EXPECT_EQ(Player(playing)->buffer.loop, 1);
    EXPECT_EQ(SoundBufferGetStatus(&Player(halted)->buffer), 0);
    EXPECT_EQ(SoundBufferGetStatus(&Player(haltedWhileSuspended)->buffer), 0);
    for (int p : {playing, halted, haltedWhileSuspended}) EXPECT_EQ(Player(p)->suspended, 0);
}

// Seeded steps on two players against a model of their queued counts: a
// count only grows by what a queue call added, only a fill lowers it, and
// it always matches the bytes the queue holds.
TEST_F(SoftSoundPlayers, SeededStepsKeepTheQueuedCountsTrue)
{
    const int players[2] = {NewSoftSoundPlayerStereo16Bit44KHz(), NewSoftSoundPlayerMono8Bit22KHz()};
    // The model bounds each player's count from above: each queue call raises it, and after every
    // step it is reset to the real count.
    int model[2] = {0, 0};
    const std::vector<uint8_t> data(40000, 0x42);
    uint64_t seed = 0x9A7E;
    for (int step = 0; step < 10000; ++step) {
        const int which = static_cast<int>(QnTest::SplitMix(seed) % 2);
        const int player = players[which];
        // Two actions in nine queue bytes and one queues a single frame. The others run, halt,
        // clear (one time in eight), service, or suspend and resume; the rest mix a random stretch
        // with no output.
        const uint64_t action = QnTest::SplitMix(seed) % 9;
        switch (action) {
        case 0:
        case 1: {
            const int frames = static_cast<int>(QnTest::SplitMix(seed) % 3000);
            ASSERT_EQ(QueueSoftSoundBytes(player, data.data(), frames), 0);
            model[which] += frames;
            break;
        }
        // The result of QueueSoftSoundFrame is not checked. Counting the frame anyway keeps the
        // model an upper bound either way.
        case 2: QueueSoftSoundFrame(player, 1, 2), ++model[which]; break;
        case 3: RunSoftSoundPlayer(player); break;
        case 4: HaltSoftSoundPlayer(player); break;
        case 5:
            if (QnTest::SplitMix(seed) % 8 == 0) {
                ClearSoftSoundPlayer(player);
                model[which] = 0;
            }
            break;
        case 6: ServiceSoftSoundPlayers(); break;
        case 7: SuspendSoftSoundPlayers(static_cast<int>(QnTest::SplitMix(seed) % 2)); break;
        default:
            SoundBufferMix(&Player(player)->buffer, static_cast<int>(QnTest::SplitMix(seed) % 3000), nullptr);
            break;
        }
        // Under the type's lock: the streaming thread fills too.
        TrackedLockEnter(SoftSoundTypeLock(), __FILE__, __LINE__);
        for (int i = 0; i < 2; ++i) {
            const SoftSoundRecord *p = Player(players[i]);
            // Only fills can lower the count, so the real count never passes the model and never
            // drops below 0.
            ASSERT_LE(p->queuedFrames, model[i]) << step;
            ASSERT_GE(p->queuedFrames, 0) << step;
            // The ring must hold exactly the count times nBlockAlign bytes.
            ASSERT_EQ(RingBufferDataSize(&p->queue), p->queuedFrames * p->format.nBlockAlign) << step;
            model[i] = p->queuedFrames;
        }
        TrackedLockLeave(SoftSoundTypeLock());
    }
    // Resumes the players in case the last step left them suspended.
    SuspendSoftSoundPlayers(0);
}

} // namespace
