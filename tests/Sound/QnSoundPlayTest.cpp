// Playing, stopping and the settings of buffered sounds with the library
// started (no window): the round robin over the buffers with and without
// restart (in the software-mix mode, where positions are exact), one-shot
// next-play values, the volume and pan laws, frequencies, positions and
// lengths, the millisecond conversions, the playing query on DirectSound,
// play type 0, PlaySoundFile, an MP3 through the system codecs, the same
// calls and loop points on stream sounds, and bad arguments.

#include "QnTestProcess.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "QnSoundTestSupport.h"
#include "QnTestRandom.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;
using Bytes = std::vector<unsigned char>;

namespace {

const testing::Environment *const Library =
    testing::AddGlobalTestEnvironment(new QnTest::SoundLibraryEnvironment);

Bytes Wav(int channels, int bits, int rate, int frames)
{
    const int align = channels * bits / 8;
    Bytes b(44 + static_cast<size_t>(frames) * align);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    std::memcpy(&b[0], "RIFF", 4);
    put32(4, static_cast<uint32_t>(b.size() - 8));
    std::memcpy(&b[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, static_cast<uint16_t>(channels));
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate * align));
    put16(32, static_cast<uint16_t>(align));
    put16(34, static_cast<uint16_t>(bits));
    std::memcpy(&b[36], "data", 4);
    put32(40, static_cast<uint32_t>(frames * align));
    uint64_t seed = 0x91A7;
    for (size_t i = 44; i < b.size(); ++i) b[i] = static_cast<unsigned char>(QnTest::SplitMix(seed) >> 20);
    return b;
}

struct Playing : testing::Test {
    int allocationsBefore = GetAllocationCount();
    void TearDown() override
    {
        DeleteAllSoundHandles();
        DeleteAllMusicHandles();
        SetSoundSoftwareMixMode(0);
        SetSoundVolumeScaleFlag(0);
        SetCreate3DSoundFlag(0);
        SetCreateSoundDataType(0);
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
    static int Load(const Bytes &image, int buffers)
    {
        return LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), buffers);
    }
};

TEST_F(Playing, RoundRobinRestartsTheOldestBufferOnlyWithRestart)
{
    SetSoundSoftwareMixMode(1);
    const Bytes image = Wav(2, 16, 44100, 44100);
    // A new sound's round robin stands at buffer 0, so plays take 1, 2, 0, 1 ...
    for (int restart : {1, 0}) {
        const int handle = Load(image, 3);
        SoundRecord *sound = LookupSoundRecord(handle, 0);
        ASSERT_NE(sound, nullptr);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        EXPECT_EQ(sound->currentBuffer, 0);
        for (int i = 0; i < 3; ++i) SoundBufferMix(&sound->buffers[i], 1000, nullptr);
        // The 4th play comes to the buffer of the 1st.
        EXPECT_EQ(PlaySoundHandle(handle, 1, restart), 0);
        EXPECT_EQ(sound->currentBuffer, 1);
        EXPECT_EQ(sound->buffers[1].playPosition, restart ? 0 : 1000) << restart;
        EXPECT_EQ(sound->buffers[1].playing, 1);
        if (!restart) {
            // The index has moved on: a 5th play tries the next buffer.
            EXPECT_EQ(PlaySoundHandle(handle, 1, 0), 0);
            EXPECT_EQ(sound->currentBuffer, 2);
            EXPECT_EQ(sound->buffers[2].playPosition, 1000);
        }
        DeleteSoundHandle(handle);
    }

    // One stopped buffer continues where it was with restart 0.
    const int single = Load(image, 1);
    SoundRecord *sound = LookupSoundRecord(single, 0);
    PlaySoundHandle(single, 1, 1);
    SoundBufferMix(&sound->buffers[0], 500, nullptr);
    EXPECT_EQ(StopSoundHandle(single), 0);
    EXPECT_EQ(IsSoundHandlePlaying(single), 0);
    PlaySoundHandle(single, 1, 0);
    EXPECT_EQ(sound->buffers[0].playPosition, 500);
    EXPECT_EQ(sound->buffers[0].loop, 0);
    StopSoundHandle(single);
    PlaySoundHandle(single, 3, 1);
    EXPECT_EQ(sound->buffers[0].playPosition, 0);
    EXPECT_EQ(sound->buffers[0].loop, 1);
}

TEST_F(Playing, VolumePanAndFrequencyLaws)
{
    const int handle = Load(Wav(2, 16, 44100, 4410), 2);
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    struct Volume {
        int value, flag, level, companion;
    };
    const Volume volumes[] = {{255, 0, 0, 255},      {128, 0, -1496, 128}, {128, 1, -299, 128}, {0, 0, -10000, 0},
                              {-5, 0, -10000, 0},    {300, 0, 352, 300},   {1, 0, -10000, 1},   {1000000, 0, 17967, 1000000}};
    for (const Volume &v : volumes) {
        SetSoundVolumeScaleFlag(v.flag);
        ASSERT_EQ(SetSoundHandleVolume(v.value, handle), 0);
        EXPECT_EQ(sound->channelVolume[7], v.level) << v.value;
        EXPECT_EQ(sound->channelVolume255[7], v.companion) << v.value;
        EXPECT_EQ(sound->buffers[1].channelVolume[0], v.level) << v.value;
    }
    SetSoundVolumeScaleFlag(0);
    SetSoundHandleVolume(255, handle);
    EXPECT_EQ(GetSoundHandleVolume(handle), 256);
    EXPECT_EQ(GetSoundHandleVolumeHundredthDb(handle), 10000);
    SetSoundHandleVolumeHundredthDb(9400, handle);
    EXPECT_EQ(sound->channelVolume[0], -600);
    EXPECT_EQ(GetSoundHandleVolumeHundredthDb(handle), 9400);
    EXPECT_EQ(SetSoundHandleChannelVolume(8, 100, handle), -1);
    EXPECT_EQ(SetSoundHandleChannelVolume(-1, 100, handle), -1);
    EXPECT_EQ(SetSoundHandleChannelVolume(1, 128, handle), 0);
    EXPECT_EQ(sound->channelVolume[1], -1496);
    EXPECT_EQ(GetSoundHandleChannelVolume(8, handle), -1);

    const int pans[][2] = {{255, 10000}, {-255, -10000}, {0, 0}, {128, 1513}, {-128, -1513}, {1000000, 10000}, {-1000000, -10000}};
    for (const auto &p : pans) {
        ASSERT_EQ(SetSoundHandlePan(p[0], handle), 0);
        EXPECT_EQ(sound->pan, p[1]) << p[0];
        EXPECT_EQ(GetSoundHandlePan(handle), p[1]) << p[0];
    }

    for (int hz : {-1, 0}) {
        SetSoundHandleFrequency(30000, handle);
        EXPECT_EQ(GetSoundHandleFrequency(handle), 30000);
        SetSoundHandleFrequency(hz, handle);
        EXPECT_EQ(sound->frequency, 0);
        EXPECT_EQ(GetSoundHandleFrequency(handle), 44100) << hz;
    }
    SetSoundHandleFrequency(22050, handle);
    ResetSoundHandleFrequency(handle);
    EXPECT_EQ(GetSoundHandleFrequency(handle), 44100);
}

// Only the channel-volume setters stop at a buffer that refuses: the buffers
// before it keep the new value and the record stores nothing. The volume
// setter goes on over every buffer and stores its value.
TEST_F(Playing, ChannelVolumeStopsAtTheFirstRefusingBuffer)
{
    const int handle = Load(Wav(2, 16, 44100, 4410), 3);
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    sound->buffers[1].valid = 0;
    EXPECT_EQ(SetSoundHandleChannelVolume(2, 128, handle), -1);
    EXPECT_EQ(sound->buffers[0].channelVolume[2], -1496);
    EXPECT_EQ(sound->buffers[2].channelVolume[2], 0);
    EXPECT_EQ(sound->channelVolume[2], 0);
    EXPECT_EQ(sound->channelVolume255[2], 255);
    EXPECT_EQ(SetSoundHandleChannelVolumeHundredthDb(3, 9000, handle), -1);
    EXPECT_EQ(sound->channelVolume[3], 0);
    EXPECT_EQ(SetSoundHandleVolume(128, handle), 0);
    EXPECT_EQ(sound->buffers[2].channelVolume[0], -1496);
    EXPECT_EQ(sound->channelVolume[5], -1496);
    sound->buffers[1].valid = 1;
}

TEST_F(Playing, NextPlayValuesApplyToOnePlayOnly)
{
    SetSoundSoftwareMixMode(1);
    const int handle = Load(Wav(2, 16, 44100, 4410), 2);
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    SetSoundHandleVolume(128, handle);
    ASSERT_EQ(SetNextPlayVolume(300, handle), 0);
    ASSERT_EQ(SetNextPlayPan(-255, handle), 0);
    ASSERT_EQ(SetNextPlayFrequency(-1, handle), 0);
    EXPECT_EQ(sound->nextPlayFrequency, 0);
    PlaySoundHandle(handle, 1, 1);
    EXPECT_EQ(sound->buffers[1].channelVolume[0], 0);
    EXPECT_EQ(sound->buffers[1].pan, -10000);
    EXPECT_EQ(sound->buffers[1].softwareVolumeFactor, 256);
    EXPECT_EQ(sound->nextPlayChannelVolumeSet[0], 0);
    PlaySoundHandle(handle, 1, 1);
    EXPECT_EQ(sound->buffers[0].channelVolume[0], -1496);
    EXPECT_EQ(sound->buffers[0].pan, 0);
    EXPECT_EQ(sound->channelVolume[0], -1496) << "the kept value is untouched";
    EXPECT_EQ(SetNextPlayChannelVolume(8, 100, handle), -1);
    SetNextPlayVolumeHundredthDb(12000, handle);
    EXPECT_EQ(sound->nextPlayChannelVolume[3], 0);
    SetNextPlayVolumeHundredthDb(-3000, handle);
    EXPECT_EQ(sound->nextPlayChannelVolume[3], -10000);
}

TEST(SoundConversions, MillisecondsAndSamplesExactly)
{
    EXPECT_EQ(MillisecondsToSamples(44100, 1500), 66150);
    EXPECT_EQ(SamplesToMilliseconds(44100, 66150), 1500);
    EXPECT_EQ(MillisecondsToSamples(48000, 1), 48);
    EXPECT_EQ(SamplesToMilliseconds(44100, 44099), 999);
    EXPECT_EQ(MillisecondsToSamples(44100, 2000000), static_cast<int>(88200000000LL / 1000));
    EXPECT_EQ(SamplesToMilliseconds(0, 100), 0);
    EXPECT_EQ(SamplesToMilliseconds(-5, 100), 0);
    EXPECT_EQ(MillisecondsToSamples(0, 100), 0);
}

TEST_F(Playing, PositionsAndLengthAgree)
{
    const int handle = Load(Wav(2, 16, 44100, 44100), 1);
    EXPECT_EQ(GetSoundHandleSampleCount(handle), 44100);
    EXPECT_EQ(GetSoundHandleLengthMs(handle), 1000);
    ASSERT_EQ(SetSoundHandlePositionMs(500, handle), 0);
    EXPECT_EQ(GetSoundHandlePosition(handle), 88200);
    EXPECT_EQ(GetSoundHandlePositionSamples(handle), 22050);
    EXPECT_EQ(GetSoundHandlePositionMs(handle), 500);
    SetSoundHandlePositionSamples(4410, handle);
    EXPECT_EQ(GetSoundHandlePosition(handle), 17640);
    SetSoundHandlePosition(4000, handle);
    EXPECT_EQ(GetSoundHandlePositionMs(handle), 22);
    EXPECT_EQ(SetSoundHandlePosition(-1, handle), 0);
    EXPECT_EQ(GetSoundHandlePosition(handle), 4000);
}

TEST_F(Playing, PlayingQueryPlayTypeZeroAndFileSounds)
{
    const int handle = Load(Wav(2, 16, 44100, 22050), 3);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    // The bound only catches a sound that never ends.
    QnTest::PollUntil([handle] { return IsSoundHandlePlaying(handle) != 1; });
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);

    ASSERT_EQ(PlaySoundHandle(handle, 0, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0) << "play type 0 returns after the end";
    PlaySoundHandle(handle, 3, 1);
    EXPECT_EQ(StopSoundHandle(handle), 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);

    // While the program ends, play type 0 returns at once.
    WindowState.endRequested = 1;
    EXPECT_EQ(PlaySoundHandle(handle, 0, 1), 0);
    WindowState.endRequested = 0;
    StopSoundHandle(handle);

    QnTest::TemporaryFolder folder;
    const Bytes wav = Wav(1, 16, 22050, 2205);
    const std::wstring path = folder.file(L"file.wav");
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, wav.data(), static_cast<DWORD>(wav.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(PlaySoundFileW(path.c_str(), 1), 0);
    const int first = SoundSystem.playFileHandle;
    EXPECT_EQ(LookupSoundRecord(first, 0)->bufferCount, 1);
    ASSERT_EQ(PlaySoundFileW(path.c_str(), 1), 0);
    EXPECT_EQ(LookupSoundRecord(first, 0), nullptr) << "the previous file sound was replaced";
    EXPECT_EQ(StopSoundFile(), 0);
    EXPECT_EQ(IsSoundFilePlaying(), 0);
    EXPECT_EQ(PlaySoundFileW(folder.file(L"none.wav").c_str(), 1), -1);
    EXPECT_EQ(IsSoundFilePlaying(), 0);
    DeleteFileW(path.c_str());
}

// A file the system codecs decode (the 2-s 44.1-kHz stereo MP3 fixture made
// at build time) loads into a three-buffer handle holding the whole tone,
// and each buffer plays.
TEST_F(Playing, Mp3FileLoadsIntoThreeBuffersThatPlay)
{
    const std::wstring path = QN_SOUND_FIXTURES L"/sine128.mp3";
    const int handle = LoadSoundFileW(path.c_str(), 3, 0);
    ASSERT_NE(handle, -1);
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->bufferCount, 3);
    EXPECT_EQ(sound->format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(sound->format.nChannels, 2);
    EXPECT_EQ(sound->format.nSamplesPerSec, 44100u);
    // The decoder may give a frame more or less than the tone's 88,200 frames.
    const int frames = sound->dataBytes / sound->format.nBlockAlign;
    EXPECT_GE(frames, 88200 - 1152);
    EXPECT_LE(frames, 88200 + 2 * 1152);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(PlaySoundHandle(handle, 1, 0), 0) << "play " << i;
        EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    }
    EXPECT_EQ(StopSoundHandle(handle), 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    EXPECT_EQ(DeleteSoundHandle(handle), 0);
}

// Stream sounds go through the same calls as buffered ones: a play copies
// the kept and one-shot settings into the stream's buffer, PlaySoundHandles
// starts them (looping over the ring buffer) beside buffered sounds, a 3D
// stream joins the playing list, auto-deletion waits for the stream to stop,
// and deletion of a playing stream leaves nothing behind.
TEST_F(Playing, StreamSoundsTakeThePlaySettingsAndTheSharedCalls)
{
    SetSoundSoftwareMixMode(1);
    const Bytes image = Wav(2, 16, 44100, 44100);
    const auto stream = [&] {
        const int handle = NewEmptySoundHandle(-1);
        EXPECT_EQ(AppendStreamImage(image.data(), static_cast<int>(image.size()), 0, handle, 2, -1), 0);
        return handle;
    };
    const int handle = stream();
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->streamFlag, 1);
    SoundBufferRecord *buffer = &sound->buffers[0];

    SetSoundHandleVolume(128, handle);
    SetNextPlayPan(-255, handle);
    SetNextPlayFrequency(22050, handle);
    SetNextPlayChannelVolume(1, 255, handle);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    EXPECT_EQ(buffer->playing, 1);
    EXPECT_EQ(buffer->channelVolume[0], -1496);
    EXPECT_EQ(buffer->channelVolume[1], 0);
    EXPECT_EQ(buffer->pan, -10000);
    EXPECT_EQ(buffer->frequency, 22050);
    EXPECT_EQ(sound->nextPlayPanSet + sound->nextPlayFrequencySet + sound->nextPlayChannelVolumeSet[1], 0);
    EXPECT_EQ(PlaySoundHandle(handle, 1, 0), -1) << "a playing stream played without restart";
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    ASSERT_EQ(StopSoundHandle(handle), 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    EXPECT_EQ(buffer->channelVolume[1], -1496) << "the one-shot values were used once";
    EXPECT_EQ(buffer->pan, 0);
    EXPECT_EQ(buffer->frequency, 44100);
    StopSoundHandle(handle);

    // Together with a buffered sound.
    const int buffered = Load(image, 2);
    SetNextPlayPan(255, handle);
    const int both[] = {handle, -1, buffered};
    ASSERT_EQ(PlaySoundHandles(both, 3, 1, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    EXPECT_EQ(IsSoundHandlePlaying(buffered), 1);
    EXPECT_EQ(buffer->loop, 1) << "a stream loops over its ring buffer";
    EXPECT_EQ(buffer->pan, 10000);
    EXPECT_EQ(LookupSoundRecord(buffered, 0)->buffers[1].loop, 0);

    // The window's suspension holds a stream like any buffer and restarts it.
    ASSERT_EQ(SuspendAllSounds(1), 0);
    EXPECT_EQ(buffer->playing, 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    ASSERT_EQ(SuspendAllSounds(0), 0);
    EXPECT_EQ(buffer->playing, 1);
    EXPECT_EQ(buffer->loop, 1);

    // Auto-deletion waits until the stream stops.
    ASSERT_EQ(SetSoundHandleAutoDelete(1, handle), 0);
    DeleteFinishedAutoDeleteSounds();
    EXPECT_NE(LookupSoundRecord(handle, 0), nullptr);
    StopSoundHandle(handle);
    DeleteFinishedAutoDeleteSounds();
    EXPECT_EQ(LookupSoundRecord(handle, 0), nullptr);

    // A 3D stream made by the loader joins the playing list when played.
    SetCreate3DSoundFlag(1);
    SetCreateSoundDataType(2);
    const int spatial = Load(image, 1);
    SoundRecord *record = LookupSoundRecord(spatial, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->streamFlag, 1);
    ASSERT_EQ(PlaySoundHandle(spatial, 3, 1), 0);
    EXPECT_EQ(record->inPlayingList, 1);

    // Deleting playing streams closes their files and frees everything (the
    // fixture counts the allocations).
    const int playing = stream();
    PlaySoundHandle(playing, 3, 1);
    EXPECT_EQ(DeleteSoundHandle(playing), 0);
    EXPECT_EQ(DeleteSoundHandle(spatial), 0);
    EXPECT_EQ(SoundSystem.playingListHead.next, &SoundSystem.playingListTail);
}

// Loop points in milliseconds on a stream sound, and clearing a loop on a
// buffered sound, which keeps it buffered.
TEST_F(Playing, LoopPointsInMilliseconds)
{
    const Bytes image = Wav(2, 16, 44100, 44100);
    const int handle = NewEmptySoundHandle(-1);
    ASSERT_EQ(AppendStreamImage(image.data(), static_cast<int>(image.size()), 0, handle, 2, -1), 0);
    int start = 0, end = 0;
    ASSERT_EQ(SetSoundHandleLoopStartMs(500, handle), 0);
    ASSERT_EQ(GetSoundHandleLoopSamples(&start, &end, handle), 0);
    EXPECT_EQ(start, 22050);
    EXPECT_EQ(end, -1);
    ASSERT_EQ(GetSoundHandleLoopMs(&start, &end, handle), 0);
    EXPECT_EQ(start, 500);
    EXPECT_EQ(end, -1) << "the end of the file";
    ASSERT_EQ(SetSoundHandleLoopEndMs(800, handle), 0);
    ASSERT_EQ(GetSoundHandleLoopMs(nullptr, &end, handle), 0);
    EXPECT_EQ(end, 800);
    SetSoundHandleLoopEndMs(-1, handle);
    SetSoundHandleLoopStartMs(-1, handle);
    ASSERT_EQ(GetSoundHandleLoopSamples(&start, &end, handle), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(LookupSoundRecord(handle, 0)->files[0].repeatCount, 0);
    EXPECT_EQ(SetSoundHandleLoopStartMs(100, -1), -1);
    EXPECT_EQ(GetSoundHandleLoopMs(&start, &end, -1), -1);

    const int buffered = Load(image, 3);
    EXPECT_EQ(SetSoundHandleLoopStartSamples(-1, buffered), 0);
    EXPECT_EQ(SetSoundHandleLoopEndSamples(-1, buffered), 0);
    EXPECT_EQ(LookupSoundRecord(buffered, 0)->streamFlag, 0);
    EXPECT_EQ(LookupSoundRecord(buffered, 0)->bufferCount, 3);
    EXPECT_EQ(GetSoundHandleLoopMs(&start, &end, buffered), -1) << "a buffered sound has no loop";
}

// What the file layer hands out while a stream loads: every read goes
// through the counting twin of the table's own.
struct ReadCounter {
    static inline size_t bytes = 0;
    static inline size_t (*real)(void *, size_t, size_t, intptr_t) = nullptr;
    static size_t Read(void *buffer, size_t size, size_t count, intptr_t handle)
    {
        const size_t items = real(buffer, size, count, handle);
        bytes += items * size;
        return items;
    }
    ReadCounter()
    {
        bytes = 0;
        real = GetFileAccessFunctions()->Read;
        GetFileAccessFunctions()->Read = &Read;
    }
    ~ReadCounter() { GetFileAccessFunctions()->Read = real; }
};

// A 20-s file streamed from disk with a loop range ending at 2 s: the loop
// is in place before the first fill, so loading and playing it read the
// file up to the loop end (the buffer's first fill follows the loop),
// instead of 12.75 s straight on at the load and the loop again at the play.
TEST_F(Playing, AStreamFromDiskWithALoopReadsItsFirstFillOnce)
{
    QnTest::TemporaryFolder folder;
    const std::wstring path = folder.file(L"loop.wav");
    const Bytes image = Wav(2, 16, 44100, 20 * 44100);
    {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &done, nullptr);
        CloseHandle(file);
    }
    ASSERT_EQ(SetCreateSoundDataType(3), 0);
    ASSERT_EQ(SetCreateSoundLoopSamples(44100, 2 * 44100), 0);
    size_t read = 0;
    int handle = -1;
    {
        ReadCounter counter;
        handle = LoadSoundFileW(path.c_str(), 1, -1);
        EXPECT_EQ(PlaySoundHandle(handle, 3, 1), 0);
        read = ReadCounter::bytes;
    }
    SetCreateSoundLoopSamples(0, 0);
    ASSERT_NE(handle, -1);
    StopSoundHandle(handle);
    int start = 0, end = 0;
    ASSERT_EQ(GetSoundHandleLoopSamples(&start, &end, handle), 0);
    EXPECT_EQ(start, 44100);
    EXPECT_EQ(end, 2 * 44100);
    EXPECT_GE(read, 2u * 176400u);
    EXPECT_LT(read, 3u * 176400u) << "the first fill ran before the loop was set";
}

// A stream playing through another's buffer, while the window is inactive,
// counts as playing as it did before, and the owner (not the buffer's user)
// as not playing; stopped meanwhile, it stays stopped when the window is
// back.
TEST_F(Playing, AStreamSharingABufferKeepsItsStatusWhileSuspended)
{
    SetCreateSoundDataType(2);
    const Bytes image = Wav(2, 16, 44100, 44100);
    const int owner = Load(image, 1);
    const int sharer = LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 1, owner);
    ASSERT_NE(owner, -1);
    ASSERT_NE(sharer, -1);
    ASSERT_EQ(LookupSoundRecord(sharer, 0)->bufferOwner, owner);
    const SoundBufferRecord *buffer = &LookupSoundRecord(owner, 0)->buffers[0];
    ASSERT_EQ(PlaySoundHandle(sharer, 3, 1), 0);
    ASSERT_EQ(IsSoundHandlePlaying(sharer), 1);

    ASSERT_EQ(SuspendAllSounds(1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sharer), 1);
    EXPECT_EQ(IsSoundHandlePlaying(owner), 0);
    ASSERT_EQ(SuspendAllSounds(0), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sharer), 1) << "resumed";

    ASSERT_EQ(SuspendAllSounds(1), 0);
    ASSERT_EQ(StopSoundHandle(sharer), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sharer), 0);
    ASSERT_EQ(SuspendAllSounds(0), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sharer), 0) << "a stop while suspended holds";
    EXPECT_NE(SoundBufferGetStatus(const_cast<SoundBufferRecord *>(buffer)), 1);
}

TEST_F(Playing, BadHandlesAndArgumentsAreRefused)
{
    const int live = Load(Wav(1, 8, 8000, 800), 2);
    const int deleted = Load(Wav(1, 8, 8000, 800), 1);
    DeleteSoundHandle(deleted);
    const int loading = CreateSoundHandle(0, 0, 1);
    const int music = CreateMusicHandle();
    for (int handle : {-1, 0, deleted, loading, music}) {
        EXPECT_EQ(PlaySoundHandle(handle, 1, 1), -1) << handle;
        EXPECT_EQ(StopSoundHandle(handle), -1) << handle;
        EXPECT_EQ(IsSoundHandlePlaying(handle), -1) << handle;
        EXPECT_EQ(SetSoundHandleVolume(100, handle), -1) << handle;
        EXPECT_EQ(GetSoundHandleVolume(handle), -1) << handle;
        EXPECT_EQ(SetSoundHandlePan(10, handle), -1) << handle;
        EXPECT_EQ(SetSoundHandleFrequency(100, handle), -1) << handle;
        EXPECT_EQ(GetSoundHandlePosition(handle), -1) << handle;
        EXPECT_EQ(SetSoundHandlePosition(0, handle), -1) << handle;
        EXPECT_EQ(GetSoundHandleLengthMs(handle), -1) << handle;
        EXPECT_EQ(SetNextPlayVolume(1, handle), -1) << handle;
    }
    EndHandleAsyncLoad(loading);
    // Odd values on a live handle: no crash, the documented results.
    EXPECT_EQ(SetSoundHandleFrequency(-2, live), 0);
    EXPECT_EQ(SetSoundHandleFrequency(10000000, live), 0);
    EXPECT_EQ(SetSoundHandlePosition(1 << 30, live), 0);
    EXPECT_EQ(SetSoundHandleVolume(1000000, live), 0);
    EXPECT_EQ(PlaySoundHandle(live, 1, 1), 0);
    StopSoundHandle(live);

    // Many handles at once, some invalid, over the 256 kept on the stack.
    std::vector<int> handles;
    for (int i = 0; i < 300; ++i) handles.push_back(i % 7 == 0 ? -1 : live);
    EXPECT_EQ(PlaySoundHandles(handles.data(), 300, 1, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(live), 1);
    EXPECT_EQ(PlaySoundHandles(nullptr, 5, 1, 1), 0);
    EXPECT_EQ(PlaySoundHandles(handles.data(), 0, 1, 1), 0);
    StopSoundHandle(live);
}

} // namespace
