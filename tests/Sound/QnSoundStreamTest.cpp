// Stream sounds through XAudio2, refilled by the stream service as the
// message pump would call it between the passes of the voice's callback,
// which the test runs as the system's audio thread would
// (QnSoundDevicePass.h): an introduction then a looping part, one file
// looping or ending by the play type, a loop end and a deferred jump back,
// all compared sample by sample with what the voice is given; a stream
// decoded by Media Foundation looping without a frame missing or doubled; a
// long sound streamed from disk that never holds more than its buffer; the
// conversion of a buffered sound; two streams sharing one buffer; Ogg
// Vorbis and Opus files streamed from disk against the libraries' own
// decode, with the Vorbis loop comments; and the bad input a stream is given
// (a fourth file, another format, a missing file, damaged files).

#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "QnSoundDevicePass.h"
#include "QnSoundPcmSupport.h"
#include "QnSoundOggBare.h"
#include "QnSoundTestSupport.h"
#include "QnTestProcess.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;
using QnTest::Bytes;

namespace {

std::vector<int16_t> Concat(std::initializer_list<std::vector<int16_t>> parts)
{
    std::vector<int16_t> all;
    for (const std::vector<int16_t> &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<int16_t> Frames(const std::vector<int16_t> &pcm, int from, int to)
{
    return std::vector<int16_t>(pcm.begin() + from * 2, pcm.begin() + to * 2);
}

// The data exactly, then only the silence written after it until the
// service saw the play position pass its end and stopped the buffer.
void ExpectDataThenSilence(const std::vector<int16_t> &heard, const std::vector<int16_t> &pcm)
{
    ASSERT_GE(heard.size(), pcm.size());
    EXPECT_EQ(QnTest::CountDiffering(heard, pcm, pcm.size()), 0u);
    EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(pcm.size()), heard.end(),
                            [](int16_t v) { return v == 0; }))
        << "nothing but silence after the data";
}

struct StreamCapture : testing::Test {
    QnTest::ComScope com;
    std::unique_ptr<QnTest::DevicePass> device;
    int allocationsBefore = 0;
    void SetUp() override
    {
        SetUseXAudio2(1);
        SetupSoundDecoders();
        allocationsBefore = GetAllocationCount();
        ASSERT_EQ(SetupSoundSystem(), 0);
        ASSERT_EQ(SoundOutputState.xaudio2Version, 8);
        device = std::make_unique<QnTest::DevicePass>();
    }
    void TearDown() override
    {
        ShutdownSoundSystem();
        device.reset();
        EXPECT_EQ(GetAllocationCount(), allocationsBefore) << "the streams left nothing behind";
        ShutdownSoundDecoders();
        SetUseXAudio2(0);
        SetCreateSoundDataType(0);
    }
    // Passes of the voices, each followed by the stream service as the pump
    // runs it, until the voices have been given `samples` samples (or, with
    // 0, until the sound has stopped); what they were given.
    std::vector<int16_t> Serve(int handle, size_t samples)
    {
        const auto service = [] { ServiceStreamSounds(); };
        if (samples == 0)
            EXPECT_TRUE(device->PassUntil(service, [&] { return IsSoundHandlePlaying(handle) == 0; }));
        else
            EXPECT_TRUE(device->PassUntil(service, [&] { return device->heard.size() >= samples; }));
        return device->heard;
    }
    // A number of passes, the stream service after each.
    void Passes(int count)
    {
        for (int i = 0; i < count; ++i) {
            device->Pass(441);
            ServiceStreamSounds();
        }
    }
    static int Append(int handle, const std::vector<int16_t> &pcm, int repeat, int channels = 2)
    {
        const Bytes wave = QnTest::WaveOf(pcm, channels);
        return AppendStreamImage(wave.data(), static_cast<int>(wave.size()), repeat, handle, 2, -1);
    }
};

TEST_F(StreamCapture, AnIntroductionPlaysOnceThenTheLoopRepeats)
{
    const std::vector<int16_t> intro = QnTest::RandomFrames(9000, 2, 0x1A7);
    const std::vector<int16_t> loop = QnTest::RandomFrames(7000, 2, 0x100B);
    const int handle = NewEmptySoundHandle(-1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(Append(handle, intro, 0), 0);
    ASSERT_EQ(Append(handle, loop, -1), 0);
    EXPECT_EQ(GetSoundHandleSampleCount(handle), 16000);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    const std::vector<int16_t> expected = Concat({intro, loop, loop, loop});
    const std::vector<int16_t> captured = Serve(handle, expected.size());
    ASSERT_GE(captured.size(), expected.size());
    EXPECT_EQ(QnTest::CountDiffering(captured, expected, expected.size()), 0u);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    EXPECT_EQ(StopSoundHandle(handle), 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
}

// The intro-loop loaders build the same stream from two images or files in
// one call; such a sound refuses loop points, and a failed load leaves no
// handle.
TEST_F(StreamCapture, IntroLoopLoadersPlayTheIntroOnceThenTheLoopWithoutAGap)
{
    QnTest::LogCapture log;
    const std::vector<int16_t> intro = QnTest::RandomFrames(6000, 2, 0x17A0);
    const std::vector<int16_t> loop = QnTest::RandomFrames(5000, 2, 0x1008);
    const Bytes introWave = QnTest::WaveOf(intro, 2), loopWave = QnTest::WaveOf(loop, 2);
    const int handle = LoadIntroLoopSoundImages(introWave.data(), static_cast<int>(introWave.size()), loopWave.data(),
                                                static_cast<int>(loopWave.size()));
    ASSERT_NE(handle, -1);
    EXPECT_EQ(GetSoundHandleSampleCount(handle), 11000);
    EXPECT_EQ(SetSoundHandleLoopSamples(100, 200, handle), -1);
    EXPECT_TRUE(log.contains(L"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません"));
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    const std::vector<int16_t> expected = Concat({intro, loop, loop, loop});
    const std::vector<int16_t> captured = Serve(handle, expected.size());
    ASSERT_GE(captured.size(), expected.size());
    EXPECT_EQ(QnTest::CountDiffering(captured, expected, expected.size()), 0u);
    DeleteSoundHandle(handle);

    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring introPath = std::wstring(folder) + L"qn-intro.wav", loopPath = std::wstring(folder) + L"qn-loop.wav";
    QnTest::WriteWholeFile(introPath, introWave);
    QnTest::WriteWholeFile(loopPath, loopWave);
    const int fromFiles = LoadIntroLoopSoundFilesW(introPath.c_str(), loopPath.c_str());
    ASSERT_NE(fromFiles, -1);
    EXPECT_EQ(LookupSoundRecord(fromFiles, 0)->fileCount, 2);
    EXPECT_EQ(LookupSoundRecord(fromFiles, 0)->files[0].repeatCount, 0);
    EXPECT_EQ(LookupSoundRecord(fromFiles, 0)->files[1].repeatCount, -1);
    EXPECT_EQ(GetSoundHandleSampleCount(fromFiles), 11000);
    DeleteSoundHandle(fromFiles);

    const Bytes mono = QnTest::WaveOf(QnTest::RandomFrames(100, 1, 0x3), 1);
    EXPECT_EQ(LoadIntroLoopSoundImages(introWave.data(), static_cast<int>(introWave.size()), mono.data(),
                                       static_cast<int>(mono.size())),
              -1);
    EXPECT_EQ(LoadIntroLoopSoundFilesW(introPath.c_str(), L"Z:\\no\\such\\loop.wav"), -1);
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOUND].count, 0);
    DeleteFileW(introPath.c_str());
    DeleteFileW(loopPath.c_str());
}

// A player fed in pieces while it plays is heard as one unbroken sine.
TEST_F(StreamCapture, APlayerFedWhileItPlaysIsHeardUnbroken)
{
    QnTest::ExpectAPlayerFedWhileItPlaysGivesTheSineWhole(device.get());
}

TEST_F(StreamCapture, OneFileLoopsWithPlayType3AndEndsOtherwise)
{
    const std::vector<int16_t> pcm = QnTest::RandomFrames(12000, 2, 0x3E3);
    for (int playType : {3, 1}) {
        SCOPED_TRACE(playType);
        device->heard.clear();
        const int handle = NewEmptySoundHandle(-1);
        ASSERT_EQ(Append(handle, pcm, 0), 0);
        ASSERT_EQ(PlaySoundHandle(handle, playType, 1), 0);
        if (playType == 3) {
            const std::vector<int16_t> expected = Concat({pcm, pcm, pcm});
            const std::vector<int16_t> captured = Serve(handle, expected.size());
            ASSERT_GE(captured.size(), expected.size());
            EXPECT_EQ(QnTest::CountDiffering(captured, expected, expected.size()), 0u);
            EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
        } else {
            const std::vector<int16_t> heard = Serve(handle, 0);
            EXPECT_EQ(IsSoundHandlePlaying(handle), 0) << "the stream ended after its data";
            EXPECT_EQ(LookupSoundRecord(handle, 0)->streamActive, 0);
            ExpectDataThenSilence(heard, pcm);
        }
        DeleteSoundHandle(handle);
    }
}

// A loop end stops decoding exactly there; a loop shorter than one refill
// makes the second jump back wait for the first to be heard, losing nothing.
TEST_F(StreamCapture, LoopPointsJumpBackExactlyAndADeferredJumpLosesNothing)
{
    const std::vector<int16_t> pcm = QnTest::RandomFrames(20000, 2, 0x5A5);
    struct Loop {
        int start;
        int end;
    };
    for (const Loop &l : {Loop{3000, 12000}, Loop{3000, 7410}}) {
        SCOPED_TRACE(l.end);
        device->heard.clear();
        const int handle = NewEmptySoundHandle(-1);
        ASSERT_EQ(Append(handle, pcm, 0), 0);
        ASSERT_EQ(SetSoundHandleLoopSamples(l.start, l.end, handle), 0);
        int start = 0, end = 0;
        ASSERT_EQ(GetSoundHandleLoopSamples(&start, &end, handle), 0);
        EXPECT_EQ(start, l.start);
        EXPECT_EQ(end, l.end);
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        const std::vector<int16_t> part = Frames(pcm, l.start, l.end);
        const std::vector<int16_t> expected = Concat({Frames(pcm, 0, l.end), part, part, part});
        const std::vector<int16_t> captured = Serve(handle, expected.size());
        ASSERT_GE(captured.size(), expected.size());
        EXPECT_EQ(QnTest::CountDiffering(captured, expected, expected.size()), 0u);
        DeleteSoundHandle(handle);
    }
}

// A stream that Media Foundation decodes (every other decoder off) loops as
// the engine's own reader does: its loop start lies off the system reader's
// 100-ns units and inside one of its samples, and every jump back lands on
// it with no frame missing or doubled.
TEST_F(StreamCapture, AStreamDecodedByMediaFoundationLoopsWithNoFrameMissingOrDoubled)
{
    constexpr int ONLY_MEDIA_FOUNDATION = 0x3F;
    constexpr int LOOP_START = 3000, LOOP_END = 12345;
    const std::vector<int16_t> pcm = QnTest::RandomFrames(20000, 2, 0x3F5);
    const int before = GetAllocationCount();
    const int handle = NewEmptySoundHandle(-1);
    ASSERT_EQ(SetCreateSoundDecoderDisableMask(ONLY_MEDIA_FOUNDATION), 0);
    const int appended = Append(handle, pcm, 0);
    SetCreateSoundDecoderDisableMask(0);
    ASSERT_EQ(appended, 0);
    ASSERT_EQ(LookupSoundRecord(handle, 0)->files[0].decoder.method, SoundDecodeMethodMediaFoundation);
    ASSERT_EQ(SetSoundHandleLoopSamples(LOOP_START, LOOP_END, handle), 0);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    const std::vector<int16_t> part = Frames(pcm, LOOP_START, LOOP_END);
    const std::vector<int16_t> expected = Concat({Frames(pcm, 0, LOOP_END), part, part, part});
    const std::vector<int16_t> captured = Serve(handle, expected.size());
    ASSERT_GE(captured.size(), expected.size());
    EXPECT_EQ(QnTest::CountDiffering(captured, expected, expected.size()), 0u);
    DeleteSoundHandle(handle);
    // The system's pipeline lets go of its byte stream on a worker of its own.
    EXPECT_TRUE(QnTest::PollUntil([&] { return GetAllocationCount() <= before; })) << "the reader is gone";
}

TEST_F(StreamCapture, ALongFileStreamsFromDiskWithinItsBuffer)
{
    QnTest::TemporaryFolder folder;
    // 181 s of 44,100-Hz stereo: one second repeated, written once.
    const std::vector<int16_t> second = QnTest::RandomFrames(44100, 2, 0x181);
    const std::wstring path = folder.file(L"long.wav");
    {
        Bytes header = QnTest::WaveOf({}, 2);
        const uint32_t dataBytes = 181u * 176400u;
        const uint32_t riffBytes = static_cast<uint32_t>(header.size()) - 8 + dataBytes;
        std::memcpy(&header[4], &riffBytes, 4);
        std::memcpy(&header[header.size() - 4], &dataBytes, 4);
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        WriteFile(file, header.data(), static_cast<DWORD>(header.size()), &done, nullptr);
        for (int s = 0; s < 181; ++s) WriteFile(file, second.data(), 176400, &done, nullptr);
        CloseHandle(file);
    }
    const int bytesBefore = GetAllocatedTotal();
    ASSERT_EQ(SetCreateSoundDataType(3), 0);
    const int handle = LoadSoundFileW(path.c_str(), 1, -1);
    ASSERT_NE(handle, -1);
    const SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_EQ(sound->streamFlag, 1);
    EXPECT_EQ(sound->largeBufferFlag, 1);
    EXPECT_EQ(sound->bufferSize, 13 * 176400) << "13 s of buffer";
    EXPECT_EQ(GetSoundHandleSampleCount(handle), 181 * 44100);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    const std::vector<int16_t> expected = Concat({second, second, second});
    const std::vector<int16_t> captured = Serve(handle, expected.size());
    const int held = GetAllocatedTotal() - bytesBefore;
    EXPECT_LT(held, 13 * 176400 + 512 * 1024) << "never more than the buffer and the decoder's own work area";
    ASSERT_GE(captured.size(), expected.size());
    EXPECT_EQ(QnTest::CountDiffering(captured, expected, expected.size()), 0u);
    DeleteSoundHandle(handle);
}

TEST_F(StreamCapture, ABufferedSoundTurnsIntoAStreamKeepingItsSettings)
{
    const std::vector<int16_t> pcm = QnTest::RandomFrames(30000, 2, 0xC0);
    const Bytes wave = QnTest::WaveOf(pcm, 2);
    const int handle = LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 2, -1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(LookupSoundRecord(handle, 0)->streamFlag, 0);
    SetSoundHandleVolumeHundredthDb(9000, handle);
    SetSoundHandlePosition(4000, handle);
    SetSoundHandleFrequency(22050, handle);
    SetSoundHandlePanHundredthDb(-3000, handle);
    ASSERT_EQ(ConvertSoundToStream(handle), 0);
    const SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_NE(sound, nullptr) << "the same handle value";
    EXPECT_EQ(sound->streamFlag, 1);
    EXPECT_EQ(GetSoundHandleVolumeHundredthDb(handle), 9000);
    EXPECT_EQ(GetSoundHandlePosition(handle), 4000);
    EXPECT_EQ(GetSoundHandleFrequency(handle), 22050);
    EXPECT_EQ(sound->pan, -3000);
    EXPECT_EQ(GetSoundHandleSampleCount(handle), 30000);
    EXPECT_EQ(ConvertSoundToStream(handle), 0) << "a stream stays as it is";
}

// Two streams through one buffer, loaded as the game loads them: starting
// the sharer takes the buffer from the owner, and the sharer's data plays
// through it whole; the owner, never heard yet, then takes it back and
// plays from its start. Deleting the owner while the sharer plays is put
// off: the sharer plays on, and the owner goes with it.
TEST_F(StreamCapture, TwoStreamsShareOneBuffer)
{
    const std::vector<int16_t> first = QnTest::RandomFrames(44100, 2, 0x0A);
    const std::vector<int16_t> second = QnTest::RandomFrames(9000, 2, 0x0B);
    const Bytes firstWave = QnTest::WaveOf(first, 2);
    const Bytes secondWave = QnTest::WaveOf(second, 2);
    ASSERT_EQ(SetCreateSoundDataType(2), 0);
    auto load = [](const Bytes &wave, int owner) {
        return LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 1, owner);
    };
    const int owner = load(firstWave, -1);
    ASSERT_NE(owner, -1);
    const int sharer = load(secondWave, owner);
    ASSERT_NE(sharer, -1);
    const SoundRecord *ownerRecord = LookupSoundRecord(owner, 0);
    const SoundRecord *sharerRecord = LookupSoundRecord(sharer, 0);
    EXPECT_EQ(sharerRecord->bufferOwner, owner);
    EXPECT_EQ(sharerRecord->buffers[0].valid, 0) << "no buffer of its own";
    EXPECT_EQ(ownerRecord->sharerCount, 1);
    EXPECT_EQ(GetSoundHandleSampleCount(sharer), 9000);

    // Another format, or a sharer as the owner, gives the sound its own buffer.
    const int mono = NewEmptySoundHandle(-1);
    ASSERT_EQ(Append(mono, QnTest::RandomFrames(4410, 1, 0x1), 0, 1), 0);
    const int third = load(secondWave, sharer);
    for (int own : {mono, third}) {
        ASSERT_EQ(LookupSoundRecord(own, 0)->bufferOwner, -1) << own;
        EXPECT_EQ(LookupSoundRecord(own, 0)->buffers[0].valid, 1) << own;
        DeleteSoundHandle(own);
    }
    EXPECT_EQ(ownerRecord->sharerCount, 1);

    // Each play's data is given whole, and nothing else.
    auto expectPlayedWhole = [&](int handle, const std::vector<int16_t> &pcm) {
        ExpectDataThenSilence(Serve(handle, 0), pcm);
        device->heard.clear();
    };
    ASSERT_EQ(PlaySoundHandle(sharer, 1, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sharer), 1);
    expectPlayedWhole(sharer, second);
    EXPECT_EQ(IsSoundHandlePlaying(sharer), 0) << "the sharer played to its end";
    ASSERT_EQ(PlaySoundHandle(owner, 1, 0), 0);
    EXPECT_EQ(IsSoundHandlePlaying(owner), 1);
    expectPlayedWhole(owner, first);

    ASSERT_EQ(PlaySoundHandle(sharer, 3, 1), 0);
    EXPECT_EQ(DeleteSoundHandle(owner), 0);
    ASSERT_EQ(LookupSoundRecord(owner, 0), ownerRecord) << "kept while its sharer lives";
    EXPECT_EQ(ownerRecord->deletionDeferred, 1);
    Passes(30);
    EXPECT_EQ(IsSoundHandlePlaying(sharer), 1) << "the sharer plays on";
    EXPECT_EQ(DeleteSoundHandle(sharer), 0);
    EXPECT_EQ(LookupSoundRecord(owner, 1), nullptr) << "the owner went with its last sharer";

    // A delete-all finishes with an owner whose deletion waits on a sharer.
    const int again = load(firstWave, -1);
    const int with = load(secondWave, again);
    ASSERT_EQ(DeleteSoundHandle(again), 0);
    ASSERT_NE(LookupSoundRecord(again, 0), nullptr);
    EXPECT_EQ(DeleteAllSoundHandles(), 0);
    EXPECT_EQ(LookupSoundRecord(again, 1), nullptr);
    EXPECT_EQ(LookupSoundRecord(with, 1), nullptr);
}

// Ogg files load from disk as stream sounds. Once playing and refilled, the
// buffer holds the library's own decode: for the Vorbis file up to the loop
// end its comments give (LOOPSTART=44100, LOOPLENGTH=88200), then, from the
// library's own seek to the loop start, the looping part once, after which
// the second jump back waits to be heard; the Opus file, without loop
// comments, whole.
TEST_F(StreamCapture, OggFilesStreamTheLibrarysDecodeUpToTheirCommentLoop)
{
    struct Case {
        const char *file;
        bool opus;
        int frames, loopStart, loopEnd;
    };
    for (const Case &c : {Case{"loop-both.ogg", false, 154350, 44100, 132300}, Case{"stereo48.opus", true, 48000, 0, 0}}) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(QN_OGG_FIXTURES) + "/" + c.file;
        const Bytes file = QnTest::ReadFixture(path.c_str());
        QnTest::BareOggReader bare(file, c.opus);
        ASSERT_TRUE(bare.open());
        const Bytes decoded = bare.Read();

        ASSERT_EQ(SetCreateSoundDataType(3), 0);
        std::wstring widePath = L"Z:";
        for (char ch : path) widePath += ch == '/' ? L'\\' : static_cast<wchar_t>(ch);
        const int handle = LoadSoundFileW(widePath.c_str(), 1, -1);
        ASSERT_NE(handle, -1);
        const SoundRecord *sound = LookupSoundRecord(handle, 0);
        ASSERT_EQ(sound->streamFlag, 1);
        const int frameBytes = sound->format.nBlockAlign;
        ASSERT_EQ(decoded.size(), static_cast<size_t>(c.frames) * frameBytes);
        EXPECT_EQ(GetSoundHandleSampleCount(handle), c.frames);
        int loopStart = -1, loopEnd = -1;
        GetSoundHandleLoopSamples(&loopStart, &loopEnd, handle);
        Bytes expected = decoded;
        if (c.loopEnd > 0) {
            EXPECT_EQ(loopStart, c.loopStart);
            EXPECT_EQ(loopEnd, c.loopEnd);
            expected.resize(static_cast<size_t>(c.loopEnd) * frameBytes);
            const Bytes after = QnTest::VorbisBare(file, c.loopStart);
            expected.insert(expected.end(), after.begin(), after.begin() + (c.loopEnd - c.loopStart) * frameBytes);
        }
        ASSERT_LE(expected.size(), static_cast<size_t>(sound->bufferSize));
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        for (int i = 0; i < 4 && sound->writePosition < static_cast<int>(expected.size()); ++i) ServiceStreamSounds();
        SoundBufferRecord *buffer = LookupSoundRecord(handle, 0)->buffers;
        void *p1 = nullptr, *p2 = nullptr;
        int n1 = 0, n2 = 0;
        ASSERT_EQ(SoundBufferLock(buffer, 0, static_cast<int>(expected.size()), &p1, &n1, &p2, &n2), 0);
        Bytes held(static_cast<const uint8_t *>(p1), static_cast<const uint8_t *>(p1) + n1);
        SoundBufferUnlock(buffer, p1, n1, p2, n2);
        EXPECT_TRUE(held == expected) << "the stream's PCM differs from the library's decode";
        EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
        DeleteSoundHandle(handle);
    }
}

TEST_F(StreamCapture, BadInputIsRefusedWithItsMessage)
{
    QnTest::LogCapture log;
    const std::vector<int16_t> pcm = QnTest::RandomFrames(4410, 2, 0xBAD);
    const int handle = NewEmptySoundHandle(-1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Append(handle, pcm, 0), 0) << i;
    EXPECT_EQ(Append(handle, pcm, 0), -1);
    EXPECT_TRUE(log.contains(L"ストリーム風サウンドの制御データ領域がいっぱいです\n"));
    EXPECT_EQ(LookupSoundRecord(handle, 0)->fileCount, 3);

    const int other = NewEmptySoundHandle(-1);
    ASSERT_EQ(Append(other, pcm, 0), 0);
    EXPECT_EQ(Append(other, QnTest::RandomFrames(4410, 1, 0x1), 0, 1), -1);
    EXPECT_TRUE(log.contains(L"フォーマットの違う音声データは同時に使うことは出来ません\n"));
    EXPECT_EQ(LookupSoundRecord(other, 0)->fileCount, 1);
    EXPECT_EQ(GetSoundHandleSampleCount(other), 4410);

    EXPECT_EQ(AppendStreamFileW(L"Z:\\no\\such\\file.wav", 0, other, 3, -1), -1);
    EXPECT_TRUE(log.contains(L"Sound File Open Error : Z:\\no\\such\\file.wav \n"));
    EXPECT_EQ(LookupSoundRecord(other, 0)->fileCount, 1);
}

// Damaged files play what decodes and end; a file that gives nothing at
// all ends its stream instead of keeping it going.
TEST_F(StreamCapture, DamagedFilesPlayWhatDecodesAndEnd)
{
    const int before = GetAllocationCount();
    const Bytes good = QnTest::WaveOf(QnTest::RandomFrames(6000, 2, 0xD4), 2);
    uint64_t seed = 0xDA3A6ED;
    for (int round = 0; round < 12; ++round) {
        Bytes image = good;
        if (round % 2 == 0) {
            image.resize(QnTest::SplitMix(seed) % image.size());
        } else {
            for (int k = 0; k < 8; ++k) image[QnTest::SplitMix(seed) % 64] ^= static_cast<uint8_t>(QnTest::SplitMix(seed));
        }
        const int handle = NewEmptySoundHandle(-1);
        if (AppendStreamImage(image.data(), static_cast<int>(image.size()), round % 3 == 0 ? -1 : 0, handle, 2, -1) ==
            0) {
            PlaySoundHandle(handle, 1, 1);
            Passes(50);
        }
        DeleteSoundHandle(handle);
    }
    // Only a header: the data chunk promises bytes that are not there.
    Bytes empty = QnTest::WaveOf({}, 2);
    const uint32_t promised = 40000;
    std::memcpy(&empty[empty.size() - 4], &promised, 4);
    const int handle = NewEmptySoundHandle(-1);
    if (AppendStreamImage(empty.data(), static_cast<int>(empty.size()), -1, handle, 2, -1) == 0) {
        ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
        Serve(handle, 0);
        EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
        EXPECT_EQ(LookupSoundRecord(handle, 0)->streamActive, 0);
    }
    DeleteSoundHandle(handle);
    // A copy no other decoder takes reaches Media Foundation, whose pipeline
    // lets go of the byte stream on a worker of its own, a little after.
    EXPECT_TRUE(QnTest::PollUntil([&] { return GetAllocationCount() <= before; })) << "every decoder is gone";
}

} // namespace
