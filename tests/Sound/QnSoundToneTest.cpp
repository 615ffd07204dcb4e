// Tones and the captured software mix, in the software-mix mode with the
// clock the tone service reads driven by the test: the one-period tables, the
// rotation of the three records, the muted start and the quiet stop, the
// refills that keep a playing tone unbroken, the window's suspension, and
// the WAVE file a capture writes, checked sample by sample against the
// sounds that were mixed.

#include "Base/QnLateBoundApi.h"
#include "Base/QnMemory.h"
#include "QnLogCapture.h"
#include "QnSoundTestSupport.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Quarn/QnRuntime.h"
#include "Sound/QnSound.h"
#include "System/QnWindow.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// The millisecond value FakeClock returns; tests set it directly or through PumpAt before any call
// that reads the clock.
DWORD FakeNow = 0;

// True when any captured entry contains the text anywhere, so a message still matches with text
// before or after it.
bool Logged(const QnTest::LogCapture &log, const std::wstring &text)
{
    for (const std::wstring &entry : log.entries())
        if (entry.find(text) != std::wstring::npos) return true;
    return false;
}

// Stored in the late-bound table's timeGetTime slot, so its signature must match that slot's type,
// WINAPI included.
DWORD WINAPI FakeClock() { return FakeNow; }

// The sound system in the software-mix mode without a sound thread, so that
// only the test runs the service, with the millisecond clock at FakeNow.
struct ToneSystem : testing::Test {
    // Constructed before SetUp and destroyed after TearDown, so the late-bound table is already
    // loaded when SetUp swaps the clock entry, and is freed only after TearDown puts the real one
    // back.
    QnTest::ComScope com;
    // Taken before SetupSoundSystem and compared after ShutdownSoundSystem, so every test must
    // free whatever its sounds, tones and captures allocate.
    int allocationsBefore = GetAllocationCount();
    // SetUp overwrites this shared WindowState value with 1; it is kept here so TearDown can
    // restore it.
    int savedProcessors = WindowState.logicalProcessorCount;
    decltype(LateBoundApi.timeGetTime) realClock = nullptr;
    void SetUp() override
    {
        // Saved before the swap so TearDown can restore the real clock.
        realClock = LateBoundApi.timeGetTime;
        LateBoundApi.timeGetTime = &FakeClock;
        FakeNow = 5000;
        BuildSineTable();   // a step of the library's start-up, which these tests skip
        WindowState.logicalProcessorCount = 1;
        // The mode is chosen before SetupSoundSystem so that the system comes up in the
        // software-mix mode.
        SetSoundSoftwareMixMode(1);
        ASSERT_EQ(SetupSoundSystem(), 0);
    }
    void TearDown() override
    {
        // The shutdown runs while still in the software-mix mode and with the fake clock, undoing
        // SetUp in reverse order before the allocation count is checked.
        ShutdownSoundSystem();
        SetSoundSoftwareMixMode(0);
        WindowState.logicalProcessorCount = savedProcessors;
        LateBoundApi.timeGetTime = realClock;
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
    // SetToneFrequency can move ToneState.current, so a reference taken before a frequency change
    // still names the old record.
    static ToneRecord &Current() { return ToneState.records[ToneState.current]; }
    // The delayed unmute and stop only take effect here, when the service runs and compares its
    // start time with the clock.
    static void PumpAt(DWORD now)
    {
        FakeNow = now;
        ServiceStreamSounds();
    }
    // The frame the tone buffer holds at a position.
    static int16_t BufferFrame(const ToneRecord &tone, int frame)
    {
        // The buffer holds 22050 mono frames, 44100 bytes at 2 bytes a frame, so positions wrap as
        // the looping buffer does: frame 22051 reads frame 1.
        return static_cast<const int16_t *>(tone.buffer.wave->data)[frame % 22050];
    }
};

TEST_F(ToneSystem, RecordsAreHalfSecondMono16BitLoopingBuffers)
{
    for (const ToneRecord &tone : ToneState.records) {
        ASSERT_EQ(tone.buffer.valid, 1);
        EXPECT_EQ(tone.buffer.length, 22050);
        EXPECT_EQ(tone.buffer.frequency, -1);
        EXPECT_EQ(tone.buffer.wave->size, 44100);
        const WAVEFORMATEX &f = tone.buffer.format;
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, 1);
        EXPECT_EQ(f.nSamplesPerSec, 44100u);
        EXPECT_EQ(f.nAvgBytesPerSec, 88200u);
        EXPECT_EQ(f.nBlockAlign, 2);
        EXPECT_EQ(f.wBitsPerSample, 16);
    }
    // A second set-up over valid records is refused with its message.
    QnTest::LogCapture log;
    // The records are already valid from SetupSoundSystem, so building them again is refused.
    EXPECT_EQ(SetupToneBuffers(), -1);
    EXPECT_TRUE(Logged(log, L"BEEP音用のサウンドバッファの作成に失敗しました\n"));
}

TEST_F(ToneSystem, FrequencyMakesOnePeriodTableAndFillsAQuarterBuffer)
{
    struct Case {
        int hz, result, length;
    };
    // Length is 44100 / hz rounded down, for example 1500 Hz gives 29.4 and so 29, and 1000 Hz
    // gives 44. Only 1 to 22050 is accepted, which keeps a period at least 2 frames long.
    const Case cases[] = {
        {1000, 0, 44}, {22050, 0, 2}, {1, 0, 44100}, {1500, 0, 29}, {441, 0, 100},
        {0, -1, 0},    {-1, -1, 0},   {22051, -1, 0}, {INT_MIN, -1, 0}, {INT_MAX, -1, 0},
    };
    for (const Case &c : cases) {
        const int before = ToneState.current;
        ASSERT_EQ(SetToneFrequency(c.hz), c.result) << c.hz;
        // A refused frequency leaves the current record as it was.
        if (c.result != 0) {
            EXPECT_EQ(ToneState.current, before) << c.hz;
            continue;
        }
        const ToneRecord &tone = Current();
        EXPECT_EQ(ToneState.frequency, c.hz);
        ASSERT_EQ(tone.waveLength, c.length) << c.hz;
        EXPECT_GE(tone.waveCapacity, c.length * 2);
        // 5512 is a quarter of 22050 rounded down. The table position is taken modulo the length:
        // at 1000 Hz, 5512 % 44 = 12.
        EXPECT_EQ(tone.writePosition, 5512) << c.hz;
        EXPECT_EQ(tone.wavePosition, 5512 % c.length) << c.hz;
        for (int i = 0; i < 5512; ++i) ASSERT_EQ(BufferFrame(tone, i), tone.waveTable[i % c.length]) << c.hz << " " << i;
    }
    // The same frequency again changes nothing.
    const int current = ToneState.current;
    // 441 was the last frequency accepted in the cases above, so this call repeats it.
    EXPECT_EQ(SetToneFrequency(441), 0);
    EXPECT_EQ(ToneState.current, current);

    ASSERT_EQ(SetToneFrequency(1000), 0);
    // With 44 frames a period, frames 11, 22 and 33 fall at a quarter, a half and three quarters
    // of a turn.
    const int16_t *table = Current().waveTable;
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[11], 32765);    // a quarter turn
    EXPECT_EQ(table[22], 0);
    EXPECT_EQ(table[33], -32765);
    EXPECT_GT(table[5], 0);
    EXPECT_LT(table[40], 0);
}

TEST_F(ToneSystem, FrequencyChangesRotateThroughTheThreeRecords)
{
    // Each accepted change moves to the next record modulo 3; going back to 440 is still a change
    // and rotates too.
    EXPECT_EQ(ToneState.current, 0);
    const int expected[] = {1, 2, 0, 1};
    const int hz[] = {440, 880, 1760, 440};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(SetToneFrequency(hz[i]), 0);
        EXPECT_EQ(ToneState.current, expected[i]);
    }
}

// No frequency was set, so StartTone uses 1500 Hz, which gives a 29-frame table.
TEST_F(ToneSystem, StartsMutedUnmutesAfter16MsAndStopsQuietly)
{
    ASSERT_EQ(StartTone(), 0);
    EXPECT_EQ(ToneState.frequency, 1500);
    EXPECT_EQ(Current().waveLength, 29);
    ToneRecord &tone = Current();
    EXPECT_EQ(tone.buffer.playing, 1);
    EXPECT_EQ(tone.buffer.loop, 1);
    EXPECT_EQ(tone.buffer.channelVolume[0], -10000);

    // Twice starts once: the unmute keeps its first time.
    PumpAt(5010);
    EXPECT_EQ(StartTone(), 0);
    PumpAt(5015);
    EXPECT_EQ(tone.buffer.channelVolume[0], -10000);
    PumpAt(5016);
    EXPECT_EQ(tone.buffer.channelVolume[0], 0);
    EXPECT_EQ(tone.unmuteRequest, 0);

    PumpAt(6000);
    // The stop first drops the volume to -5000 and leaves the buffer playing; it halts 16 ms
    // later, at 6016.
    EXPECT_EQ(StopTone(), 0);
    EXPECT_EQ(tone.buffer.channelVolume[0], -5000);
    EXPECT_EQ(tone.buffer.playing, 1);
    PumpAt(6015);
    EXPECT_EQ(tone.buffer.playing, 1);
    PumpAt(6016);
    EXPECT_EQ(tone.buffer.playing, 0);
    EXPECT_EQ(tone.stopRequest, 0);

    // Stopping while stopped does nothing.
    EXPECT_EQ(StopTone(), 0);
    EXPECT_EQ(tone.buffer.channelVolume[0], -5000);
    EXPECT_EQ(tone.stopRequest, 0);
}

TEST_F(ToneSystem, DelayedStepsSurviveTheClockWrap)
{
    // The start falls just before the clock's value passes 0x7FFFFFFF, so the pending unmute must
    // still fire after the wrap.
    FakeNow = 0x7FFFFFF8;
    ASSERT_EQ(StartTone(), 0);
    PumpAt(0x7FFFFFFF);
    EXPECT_EQ(Current().buffer.channelVolume[0], -10000);
    PumpAt(0x80000003);   // the clock reads 3 after its wrap
    EXPECT_EQ(Current().buffer.channelVolume[0], 0);
}

TEST_F(ToneSystem, AFrequencyChangeWhileSoundingHandsOverToTheNewPitch)
{
    // The change comes at 5020, after the unmute at 5016, so the old record is sounding at full
    // volume.
    ASSERT_EQ(SetToneFrequency(1000), 0);
    ASSERT_EQ(StartTone(), 0);
    PumpAt(5020);
    ToneRecord &old = Current();
    ASSERT_EQ(SetToneFrequency(2000), 0);
    ToneRecord &now = Current();
    ASSERT_NE(&now, &old);
    // The old record is muted at once and flagged to stop; the new one starts muted, and both
    // settle 16 ms later at 5036.
    EXPECT_EQ(old.buffer.channelVolume[0], -10000);
    EXPECT_EQ(old.stopRequest, 1);
    EXPECT_EQ(now.buffer.playing, 1);
    EXPECT_EQ(now.buffer.loop, 1);
    EXPECT_EQ(now.buffer.channelVolume[0], -10000);
    EXPECT_EQ(ToneState.playing, 1);
    PumpAt(5036);
    EXPECT_EQ(old.buffer.playing, 0);
    EXPECT_EQ(now.buffer.playing, 1);
    EXPECT_EQ(now.buffer.channelVolume[0], 0);
    // 44100 / 2000 = 22.05, so 22 frames.
    EXPECT_EQ(now.waveLength, 22);
}

// The tone played for three seconds in steps of 735 frames, a service after
// each step: every frame heard is the table's next one, across the refills
// and the buffer's wrap.
TEST_F(ToneSystem, RefillsKeepThePlayingToneUnbroken)
{
    // At 22050 Hz the table has 2 frames, so its quarter index, 2 / 4, is 0 and holds 0 instead of
    // the peak.
    for (int hz : {1000, 441, 22050}) {
        ASSERT_EQ(SetToneFrequency(hz), 0);
        ASSERT_EQ(StartTone(), 0);
        ToneRecord &tone = Current();
        const int length = tone.waveLength;
        ASSERT_EQ(tone.waveTable[length / 4], hz == 22050 ? 0 : 32765);
        int heard = 0;
        // 180 steps of 735 frames, 1/60 s each, make 132300 frames, three seconds, which wraps the
        // 22050-frame buffer six times.
        for (int step = 0; step < 180; ++step) {
            for (int i = 0; i < 735; ++i, ++heard)
                ASSERT_EQ(BufferFrame(tone, heard), tone.waveTable[heard % length]) << hz << " frame " << heard;
            // Advances the buffer by the step's 735 frames, giving the next service run a new part
            // to refill.
            ASSERT_EQ(SoundBufferMix(&tone.buffer, 735, nullptr), 0);
            PumpAt(FakeNow + 16);
        }
        // The pump lets the delayed stop finish before the next frequency's record starts.
        ASSERT_EQ(StopTone(), 0);
        PumpAt(FakeNow + 16);
    }
}

TEST_F(ToneSystem, WindowSuspensionStopsAndRestartsTheSoundingTone)
{
    ASSERT_EQ(StartTone(), 0);
    ToneRecord &tone = Current();
    // Suspension halts the playing buffer, and ending it restarts it looping.
    ASSERT_EQ(SuspendAllSounds(1), 0);
    EXPECT_EQ(tone.buffer.playing, 0);
    ASSERT_EQ(SuspendAllSounds(0), 0);
    EXPECT_EQ(tone.buffer.playing, 1);
    EXPECT_EQ(tone.buffer.loop, 1);

    // A stopped tone stays stopped through a suspension.
    ASSERT_EQ(StopTone(), 0);
    PumpAt(FakeNow + 16);
    ASSERT_EQ(SuspendAllSounds(1), 0);
    ASSERT_EQ(SuspendAllSounds(0), 0);
    EXPECT_EQ(tone.buffer.playing, 0);
}

// ---- Capture ------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// Interleaved stereo, two samples a frame, each taken from the top 16 bits of a SplitMix value.
std::vector<int16_t> RandomFrames(int frames, uint64_t seed)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (int16_t &s : samples) s = static_cast<int16_t>(QnTest::SplitMix(seed) >> 48);
    return samples;
}

Bytes ReadWhole(const std::wstring &path)
{
    const std::string text = QnTest::ReadFileBytes(path);
    return Bytes(text.begin(), text.end());
}

// The top byte is widened to uint32_t before its 24-bit shift, so a high bit does not land in a
// signed int.
uint32_t Le32(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// Expects the capture's 46-byte header: 12 bytes of RIFF and WAVE, 26 of the 18-byte "fmt " chunk,
// 8 of the data chunk header. The file must be at least that long.
std::vector<int16_t> CapturedSamples(const Bytes &file)
{
    std::vector<int16_t> samples((file.size() - 46) / 2);
    std::memcpy(samples.data(), file.data() + 46, samples.size() * 2);
    return samples;
}

struct Capture : ToneSystem {
    QnTest::TemporaryFolder folder;
    std::wstring path = folder.file(L"capture.wav");

    // A sound of 16-bit samples at a rate, played once at full volume.
    static int PlayPcm(const std::vector<int16_t> &samples, int channels, int rate)
    {
        const WAVEFORMATEX format = QnTest::PcmFormat(channels, 16, rate);
        const int handle =
            LoadSoundFromPcm(samples.data(), static_cast<int>(samples.size() * 2), &format, sizeof format);
        EXPECT_NE(handle, -1);
        EXPECT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        return handle;
    }
    void MixSteps(int steps, int frames)
    {
        for (int i = 0; i < steps; ++i) ASSERT_EQ(MixSoftwareSounds(frames), 0);
    }
};

TEST_F(Capture, OneSecondSoundIsRecordedSampleForSample)
{
    // 44100 stereo frames make one second at 44100 Hz.
    const std::vector<int16_t> pcm = RandomFrames(44100, 137);
    PlayPcm(pcm, 2, 44100);
    ASSERT_EQ(BeginSoundCapture(path.c_str()), 0);
    // 60 steps of 735 frames give 44100 frames, the whole sound.
    MixSteps(60, 735);
    ASSERT_EQ(FinishSoundCapture(), 0);

    const Bytes file = ReadWhole(path);
    // 46 header bytes plus 44100 frames of 4 bytes each.
    ASSERT_EQ(file.size(), 176446u);
    // Fields in order: 18-byte fmt, PCM, 2 channels, 44100 Hz, 176400 bytes a second, 4-byte
    // blocks, 16 bits, extra size 0, then 176400 data bytes.
    const uint8_t header[46] = {'R', 'I', 'F', 'F', 0x36, 0xB1, 0x02, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                18,  0,   0,   0,   1,    0,    2,    0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 0x02, 0,
                                4,   0,   16,  0,   0,    0,    'd',  'a', 't', 'a', 0x10, 0xB1, 0x02, 0};
    // The RIFF size counts everything after its first 8 bytes: 176446 - 8.
    EXPECT_EQ(Le32(file, 4), 176438u);
    EXPECT_EQ(Le32(file, 42), 176400u);
    EXPECT_EQ(std::memcmp(file.data(), header, 46), 0);
    EXPECT_EQ(CapturedSamples(file), pcm);
}

TEST_F(Capture, MixesSaturateHalfRateGivesMidpointsAndStoppedSoundsAddNothing)
{
    // Two loud constant sounds, a 22,050-Hz ramp, and one that was stopped.
    const std::vector<int16_t> loud(4 * 2, 20000), low(4 * 2, -30000);
    // The two loud sounds last 4 frames, exactly the first step, so they are done when the two low
    // ones start.
    PlayPcm(loud, 2, 44100);
    PlayPcm(loud, 2, 44100);
    const int stopped = PlayPcm(std::vector<int16_t>(8, 1234), 2, 44100);
    ASSERT_EQ(StopSoundHandle(stopped), 0);
    ASSERT_EQ(BeginSoundCapture(path.c_str()), 0);
    MixSteps(1, 4);
    PlayPcm(low, 2, 44100);
    PlayPcm(low, 2, 44100);
    MixSteps(1, 4);
    // Three frames at 22050 Hz stretch over 6 output frames: 0, the midpoint 50, 100, the midpoint
    // 200, 300, and 300 again at the end.
    PlayPcm({0, 0, 100, 100, 300, 300}, 2, 22050);
    MixSteps(1, 6);
    ASSERT_EQ(FinishSoundCapture(), 0);

    const std::vector<int16_t> expected = {
        32767,  32767,  32767,  32767,  32767,  32767,  32767,  32767,    // 40,000 saturates
        -32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768,   // -60,000 too
        0,      0,      50,     50,     100,    100,    200,    200,      // each frame, then the midpoint
        300,    300,    300,    300};
    const Bytes file = ReadWhole(path);
    // 4 + 4 + 6 mixed frames at 4 bytes each.
    ASSERT_EQ(file.size(), 46u + 14 * 4);
    std::vector<int16_t> got = CapturedSamples(file);
    // The size is checked above, so this only guards the comparison against running past the
    // captured samples.
    got.resize(expected.size() > got.size() ? got.size() : expected.size());
    EXPECT_EQ(got, std::vector<int16_t>(expected.begin(), expected.begin() + static_cast<long>(got.size())));
}

TEST_F(Capture, RefusalsLeaveNoCaptureAndNoCrash)
{
    // Bad frame counts are refused whether capturing or not.
    for (int frames : {0, -1, INT_MIN, 1000000000, INT_MAX / 4 + 1}) EXPECT_EQ(MixSoftwareSounds(frames), -1) << frames;
    // Finishing without a capture open is refused.
    EXPECT_EQ(FinishSoundCapture(), -1);

    {
        QnTest::LogCapture log;
        EXPECT_EQ(BeginSoundCapture(folder.file(L"no-such-folder\\x.wav").c_str()), -1);
        EXPECT_TRUE(Logged(log, L"サウンドキャプチャ保存用のファイルが開けませんでした。"));
    }
    // The failed open leaves no capture running.
    EXPECT_EQ(CaptureState.capturing, 0);
    EXPECT_EQ(BeginSoundCapture(nullptr), -1);

    ASSERT_EQ(BeginSoundCapture(path.c_str()), 0);
    EXPECT_EQ(BeginSoundCapture(folder.file(L"second.wav").c_str()), -1);
    // Refused mixes write no frames, so the finished file is just the 46-byte header.
    for (int frames : {0, -1, 1000000000}) EXPECT_EQ(MixSoftwareSounds(frames), -1) << frames;
    ASSERT_EQ(FinishSoundCapture(), 0);
    EXPECT_EQ(ReadWhole(path).size(), 46u);
    EXPECT_EQ(FinishSoundCapture(), -1);

    // Outside the software-mix mode there is nothing to mix or capture.
    SetSoundSoftwareMixMode(0);
    EXPECT_EQ(BeginSoundCapture(folder.file(L"platform.wav").c_str()), -1);
    EXPECT_EQ(MixSoftwareSounds(735), -1);
    SetSoundSoftwareMixMode(1);
}

TEST_F(Capture, TheSoundSystemsEndFinishesAnOpenCapture)
{
    const std::vector<int16_t> pcm = RandomFrames(735, 9);
    PlayPcm(pcm, 2, 44100);
    ASSERT_EQ(BeginSoundCapture(path.c_str()), 0);
    MixSteps(1, 735);
    // The shutdown closes the open capture itself and writes its sizes into the header.
    ASSERT_EQ(ShutdownSoundSystem(), 0);
    EXPECT_EQ(CaptureState.capturing, 0);
    const Bytes file = ReadWhole(path);
    ASSERT_EQ(file.size(), 46u + 735 * 4);
    // RIFF size is the file size less 8: 735 × 4 + 46 - 8.
    EXPECT_EQ(Le32(file, 4), 735u * 4 + 38);
    EXPECT_EQ(Le32(file, 42), 735u * 4);
    EXPECT_EQ(CapturedSamples(file), pcm);
    // TearDown calls ShutdownSoundSystem again, so the system is brought back up here first.
    ASSERT_EQ(SetupSoundSystem(), 0);
}

} // namespace
