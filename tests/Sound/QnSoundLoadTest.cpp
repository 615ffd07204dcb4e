// Loading sounds with the library started (no window; DirectSound on the
// null sink): WAV files and images into buffers that read back the data
// chunk, buffer counts, duplication sharing the PCM, the temporary WAV image,
// the create-time settings, a deleted sound's buffer serving the next, loop-point text files in every encoding, the
// choice of streaming (loop text, "smpl", 181 s), queued loads, a WAV inside
// an archive standing for its folder, and damaged files.

#include "QnTestProcess.h"
#include "../Base/QnASyncLoadTestSupport.h"
#include "File/QnArchiveTestTree.h"
#include "File/QnArchive_FileSystem.h"
#include "File/QnFile.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "QnSoundTestSupport.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <dsound.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;
using Bytes = std::vector<unsigned char>;

namespace {

// Starts the sound library once for every test here, through a global environment that gtest takes
// ownership of; the constant only keeps the registration at namespace scope.
const testing::Environment *const Library =
    testing::AddGlobalTestEnvironment(new QnTest::SoundLibraryEnvironment);

// Appends the value little-endian, lowest byte first, so 0x00AC44 (44100) becomes 44 AC 00 00, the
// order every WAV field uses.
void Put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put16(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
// Copies the characters without the terminating NUL, as chunk IDs like "RIFF" and "data" must be
// exactly four bytes.
void PutText(Bytes &b, const char *text) { b.insert(b.end(), text, text + std::strlen(text)); }

// A PCM WAV file: "fmt " of 16 bytes, "data", and a "smpl" loop when asked.
Bytes Wav(int channels, int bits, int rate, const Bytes &pcm, int loopStart = -1, int loopEnd = -1)
{
    Bytes b;
    PutText(b, "RIFF");
    // A placeholder size, patched once the whole image is known.
    Put32(b, 0);
    PutText(b, "WAVEfmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, static_cast<uint16_t>(channels));
    Put32(b, static_cast<uint32_t>(rate));
    // Bytes per second, e.g. 44100 × 2 channels × 16 bits / 8 = 176400, which is also one second
    // of the PCM used in the first test.
    Put32(b, static_cast<uint32_t>(rate * channels * bits / 8));
    // Block align: bytes per frame, 4 for 16-bit stereo and 1 for 8-bit mono.
    Put16(b, static_cast<uint16_t>(channels * bits / 8));
    Put16(b, static_cast<uint16_t>(bits));
    if (loopStart >= 0) {
        PutText(b, "smpl");
        // 60 is nine 32-bit header fields (36 bytes) plus one 24-byte loop record, matching the
        // fields written below.
        Put32(b, 60);
        for (int i = 0; i < 7; ++i) Put32(b, 0);
        Put32(b, 1);   // one loop
        Put32(b, 0);
        Put32(b, 0);   // cue id
        Put32(b, 0);   // type
        // Loop start and end are written as given, in frames, and the stream tests expect to read
        // them back unchanged.
        Put32(b, static_cast<uint32_t>(loopStart));
        Put32(b, static_cast<uint32_t>(loopEnd));
        Put32(b, 0);
        Put32(b, 0);
    }
    PutText(b, "data");
    Put32(b, static_cast<uint32_t>(pcm.size()));
    b.insert(b.end(), pcm.begin(), pcm.end());
    // An odd PCM length gets a pad byte so any later chunk would start on an even offset; the data
    // size above still counts only the PCM.
    if (pcm.size() % 2) b.push_back(0);
    // The RIFF size counts everything after its own eight-byte header; memcpy writes it in host
    // order, which is little-endian on Windows.
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    std::memcpy(&b[4], &riff, 4);
    return b;
}

Bytes RandomBytes(size_t n, uint64_t seed)
{
    Bytes b(n);
    // Each byte takes bits 24 to 31 of a SplitMix value, so the same seed always gives the same
    // PCM.
    for (unsigned char &c : b) c = static_cast<unsigned char>(QnTest::SplitMix(seed) >> 24);
    return b;
}

void WriteFileBytes(const std::wstring &path, const Bytes &bytes)
{
    // CREATE_ALWAYS truncates an existing file, so tests can rewrite the same name (such as the
    // loop text) between cases.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // On failure this assertion returns from the helper only, leaving the calling test to fail on
    // the load that follows.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// The buffer, read back through the lock, equals the PCM.
void ExpectBufferHolds(SoundBufferRecord *buffer, const Bytes &pcm)
{
    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    // Locks exactly the PCM's length from offset 0.
    ASSERT_EQ(SoundBufferLock(buffer, 0, static_cast<int>(pcm.size()), &p1, &n1, &p2, &n2), 0);
    // The whole length must come back in the first region; a wrapped second region would mean the
    // buffer is smaller than the PCM.
    ASSERT_EQ(n1, static_cast<int>(pcm.size()));
    EXPECT_EQ(std::memcmp(p1, pcm.data(), pcm.size()), 0);
    SoundBufferUnlock(buffer, p1, n1, p2, n2);
}

// Each buffer of the sound equals the PCM.
void ExpectBuffersHold(int handle, const Bytes &pcm, int count)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_NE(sound, nullptr);
    // The count is checked before indexing so a shorter buffer array is never read past its end.
    ASSERT_EQ(sound->bufferCount, count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("buffer " + std::to_string(i));
        ExpectBufferHolds(&sound->buffers[i], pcm);
    }
}

// A stream sound from the file image in memory, looping between the frames.
void ExpectStreamWithLoop(int handle, int loopStart, int loopEnd)
{
    ASSERT_NE(handle, -1);
    const SoundRecord *sound = LookupSoundRecord(handle, 0);
    EXPECT_EQ(sound->streamFlag, 1);
    // Data type 2 is the value the create settings below also report once a loop range forces
    // streaming.
    EXPECT_EQ(sound->files[0].dataType, 2);
    EXPECT_EQ(sound->files[0].repeatCount, -1);
    int start = 0, end = 0;
    ASSERT_EQ(GetSoundHandleLoopSamples(&start, &end, handle), 0);
    EXPECT_EQ(start, loopStart);
    EXPECT_EQ(end, loopEnd);
}

struct SoundLoading : testing::Test {
    QnTest::TemporaryFolder folder;
    // Taken when the fixture is built, before the test body, so every allocation a test makes must
    // be gone by TearDown.
    int allocationsBefore = GetAllocationCount();
    void TearDown() override
    {
        // The create-time settings are process-wide, so each is put back to its default here;
        // otherwise one test's pitch, loop or data type would shape the next test's loads.
        DeleteAllSoundHandles();
        SetAsyncLoadEnabled(0);
        SetCreateSoundLoopSamples(0, 0);
        SetCreateSoundIgnoreLoopTags(0);
        SetCreateSoundDataType(0);
        SetCreateSoundPitchRate(0.0f);
        SetCreateSoundTimeStretchRate(1.0f);
        for (const std::wstring &name : folder.Files()) DeleteFileW(folder.file(name).c_str());
        // Queued loads still pending would otherwise hold allocations and make the count
        // comparison below fail.
        EXPECT_TRUE(QnTest::ServeUntilQueueEmpty());
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
    std::wstring Write(const std::wstring &name, const Bytes &bytes)
    {
        const std::wstring path = folder.file(name);
        WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_F(SoundLoading, AWavFileFillsEveryBufferWithItsData)
{
    // 176400 bytes is one second of 16-bit stereo at 44100 Hz.
    const Bytes pcm = RandomBytes(176400, 0x5E);
    const std::wstring path = Write(L"se.wav", Wav(2, 16, 44100, pcm));
    const int handle = LoadSoundFileW(path.c_str(), 3, -1);
    ASSERT_NE(handle, -1);
    ExpectBuffersHold(handle, pcm, 3);
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    EXPECT_EQ(sound->frequency, 44100);
    // A freshly loaded sound is the only owner of its PCM.
    EXPECT_EQ(*sound->pcmRefCount, 1);
    int hz = 0;
    SoundBufferGetFrequency(&sound->buffers[2], &hz);
    EXPECT_EQ(hz, 44100);

    // The narrow form and the buffer counts.
    char narrow[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow, MAX_PATH, nullptr, nullptr);
    // Asking for 15 buffers yields 10, the most a file load gives.
    const int many = LoadSoundFile(narrow, 15, -1);
    ExpectBuffersHold(many, pcm, 10);
    const int one = LoadSoundFileBuffers(narrow, 1);
    ExpectBuffersHold(one, pcm, 1);
    // Zero and negative counts still load, but with no buffers at all.
    for (int count : {0, -1}) {
        const int h = LoadSoundFileW(path.c_str(), count, -1);
        ASSERT_NE(h, -1) << count;
        EXPECT_EQ(LookupSoundRecord(h, 0)->bufferCount, 0) << count;
    }
    const Bytes image = Wav(2, 16, 44100, pcm);
    // Unlike the file load, the memory image refuses counts above 10 outright instead of capping
    // them.
    EXPECT_EQ(LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 15, -1), -1);
    EXPECT_EQ(LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 11), -1);
    const int fromImage = LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 10);
    ExpectBuffersHold(fromImage, pcm, 10);
}

TEST_F(SoundLoading, DuplicatesShareThePcmAndOutliveTheSource)
{
    // 8820 bytes is 0.2 s of 16-bit mono at 22050 Hz.
    const Bytes pcm = RandomBytes(8820, 0xD0);
    const Bytes image = Wav(1, 16, 22050, pcm);
    const int source = LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 2);
    ASSERT_NE(source, -1);
    const int copy = DuplicateSoundHandle(source, 3);
    ASSERT_NE(copy, -1);
    EXPECT_EQ(LookupSoundRecord(copy, 0)->pcm, LookupSoundRecord(source, 0)->pcm);
    // The copy reuses the source's PCM and raises the shared counter instead of copying the data.
    EXPECT_EQ(*LookupSoundRecord(copy, 0)->pcmRefCount, 2);
    EXPECT_EQ(LookupSoundRecord(copy, 0)->frequency, 22050);
    const int withBoth = GetAllocationCount();
    EXPECT_EQ(DeleteSoundHandle(source), 0);
    // Deleting one sharer frees a single allocation; the PCM and counter are freed only when the
    // last sharer goes.
    EXPECT_EQ(GetAllocationCount(), withBoth - 1);   // only the record went: the PCM and its counter stay
    ExpectBuffersHold(copy, pcm, 3);
    EXPECT_EQ(*LookupSoundRecord(copy, 0)->pcmRefCount, 1);
    // A duplicate's buffer count is capped at 10 like a file load's.
    EXPECT_EQ(LookupSoundRecord(DuplicateSoundHandle(copy, 15), 0)->bufferCount, 10);
    // The deleted source's handle no longer resolves, so duplicating it fails just as -1 does.
    EXPECT_EQ(DuplicateSoundHandle(source, 1), -1);
    EXPECT_EQ(DuplicateSoundHandle(-1, 1), -1);
}

IDirectSoundBuffer *DsObject(int handle, int buffer)
{
    return static_cast<IDirectSoundBuffer *>(LookupSoundRecord(handle, 0)->buffers[buffer].platformObject);
}

// A deleted sound's buffer serves the next sound of the same format and
// size, looking new (silent, rewound, stopped, full volume, centred, own
// rate), but never while a duplicate elsewhere still plays its memory.
TEST_F(SoundLoading, ADeletedSoundsBufferServesTheNextOfItsShapeOnceNothingPlaysIt)
{
    const Bytes first = RandomBytes(8820, 0xA1), second = RandomBytes(8820, 0xA2), third = RandomBytes(8820, 0xA3);
    auto load = [](const Bytes &pcm, int buffers) {
        const Bytes image = Wav(1, 16, 22050, pcm);
        return LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), buffers);
    };
    const int a = load(first, 2);
    ASSERT_NE(a, -1);
    IDirectSoundBuffer *made = DsObject(a, 0);
    // These changes make the buffer visibly used, so the later checks can tell whether reuse
    // really reset it.
    made->SetVolume(-1200);
    made->SetPan(700);
    made->SetFrequency(11025);
    made->Play(0, 0, DSBPLAY_LOOPING);
    // The duplicate shares a's PCM with one buffer of its own, keeping a's memory in play after a
    // is deleted.
    const int b = DuplicateSoundHandle(a, 1);
    ASSERT_NE(b, -1);
    ASSERT_EQ(DeleteSoundHandle(a), 0);

    // b still plays a's memory: a new sound of that shape gets a buffer of its own.
    const int c = load(second, 1);
    ASSERT_NE(c, -1);
    EXPECT_NE(DsObject(c, 0), made);
    ExpectBuffersHold(b, first, 1);
    ExpectBuffersHold(c, second, 1);

    ASSERT_EQ(DeleteSoundHandle(b), 0);
    // 8824 bytes differs from 8820, so this sound may not take the kept buffer even though format
    // and channels match.
    const Bytes longer = RandomBytes(8824, 0xA4);
    const int other = load(longer, 1);
    EXPECT_NE(DsObject(other, 0), made);   // another size
    const int d = load(third, 2);
    ASSERT_NE(d, -1);
    // Once nothing plays the kept memory, the next sound with the same format and 8820-byte size
    // is given the same DirectSound object.
    EXPECT_EQ(DsObject(d, 0), made);
    ExpectBuffersHold(d, third, 2);
    // The outputs start at non-default values, so a getter that wrote nothing could not pass the
    // checks below by accident.
    LONG volume = 1, pan = 1;
    DWORD frequency = 0, status = 1, play = 1, write = 1;
    made->GetVolume(&volume);
    made->GetPan(&pan);
    made->GetFrequency(&frequency);
    made->GetStatus(&status);
    made->GetCurrentPosition(&play, &write);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(pan, 0);
    // The reused buffer takes the new sound's rate, not the 11025 set on it earlier.
    EXPECT_EQ(frequency, 22050u);
    EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
    EXPECT_EQ(play, 0u);

    // A buffer made bare from a kept one reads as silence.
    ASSERT_EQ(DeleteSoundHandle(d), 0);
    SoundBufferRecord bare = {};
    const WAVEFORMATEX format = QnTest::PcmFormat(1, 16, 22050);
    // A null data pointer asks for an empty buffer; it still receives the kept object and must
    // read as zeros, not as the third sound's PCM.
    ASSERT_EQ(SoundBufferCreate(&bare, 8820, &format, nullptr, 1, 0, 0), 0);
    EXPECT_EQ(bare.platformObject, made);
    ExpectBufferHolds(&bare, Bytes(8820, 0));
    SoundBufferRelease(&bare);
}

TEST_F(SoundLoading, PcmIsWrappedInATemporaryWavImage)
{
    const WAVEFORMATEX format = QnTest::PcmFormat(1, 8, 8000);
    const unsigned char pcm[5] = {1, 2, 3, 4, 5};
    void *image = nullptr;
    int bytes = 0;
    ASSERT_EQ(BuildWavImage(&image, &bytes, &format, 18, pcm, 5), 0);
    // 51 bytes = 12 (RIFF, size, WAVE) + 8 (fmt header) + 18 (WAVEFORMATEX) + 8 (data header) + 5
    // PCM, with no pad byte after the odd data.
    ASSERT_EQ(bytes, 51);
    const unsigned char *b = static_cast<const unsigned char *>(image);
    uint32_t v = 0;
    EXPECT_EQ(std::memcmp(b, "RIFF", 4), 0);
    std::memcpy(&v, b + 4, 4);
    // 43 is the total 51 minus the eight-byte RIFF header.
    EXPECT_EQ(v, 43u);
    EXPECT_EQ(std::memcmp(b + 8, "WAVEfmt ", 8), 0);
    std::memcpy(&v, b + 16, 4);
    EXPECT_EQ(v, 18u);
    // The format block is copied verbatim, including the cbSize tail, because 18 was passed as its
    // size.
    EXPECT_EQ(std::memcmp(b + 20, &format, 18), 0);
    EXPECT_EQ(std::memcmp(b + 38, "data", 4), 0);
    std::memcpy(&v, b + 42, 4);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(std::memcmp(b + 46, pcm, 5), 0);
    // The image is allocated by the library's allocator, so it is freed with QN_FREE to keep the
    // allocation count balanced.
    QN_FREE(image);

    const Bytes frames = RandomBytes(4000, 0xF);
    const WAVEFORMATEX stereo = QnTest::PcmFormat(2, 16, 44100);
    const int handle = LoadSoundFromPcm(frames.data(), 4000, &stereo, 18);
    ExpectBuffersHold(handle, frames, 1);
}

TEST_F(SoundLoading, CreateTimeSettings)
{
    // Values 1 and 3 are accepted with 0 but read back as 0, while 2 reads back as set.
    EXPECT_EQ(SetCreateSoundDataType(3), 0);
    EXPECT_EQ(SetCreateSoundDataType(1), 0);
    EXPECT_EQ(GetCreateSoundDataType(), 0);
    SetCreateSoundDataType(2);
    // Out-of-range values return -1 and leave the previous setting (2) in place.
    EXPECT_EQ(SetCreateSoundDataType(4), -1);
    EXPECT_EQ(SetCreateSoundDataType(-1), -1);
    EXPECT_EQ(GetCreateSoundDataType(), 2);
    SetCreateSoundDataType(0);

    int start = -1, end = -1;
    SetCreateSoundLoopSamples(10, 20);
    // A millisecond range whose end precedes its start clears both the millisecond and the sample
    // loop settings, erasing the earlier 10 to 20.
    SetCreateSoundLoopMs(100, 50);
    GetCreateSoundLoopMs(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    GetCreateSoundLoopSamples(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    EXPECT_EQ(params.dataType, 0);
    SetCreateSoundLoopMs(100, 500);
    InitSoundLoadParams(&params);
    // Any valid loop range sets data type 2 in freshly initialised load parameters.
    EXPECT_EQ(params.dataType, 2) << "a loop range streams";
    SetCreateSoundLoopMs(0, 0);

    // A rate this close to zero counts as no pitch change.
    SetCreateSoundPitchRate(5e-8f);
    EXPECT_EQ(SoundCreateSettings.pitchFlag, 0);
    SetCreateSoundPitchRate(1200.0f);
    EXPECT_EQ(SoundCreateSettings.pitchFlag, 1);
    // 1200 cents is one octave, so the stored ratio is 2.
    EXPECT_FLOAT_EQ(SoundCreateSettings.pitchRate, 2.0f);
    EXPECT_FLOAT_EQ(GetCreateSoundPitchRate(), 1200.0f);
    SetCreateSoundPitchRate(0.0f);
    // This literal rounds to exactly 1.0f as a float, so the flag stays clear.
    SetCreateSoundTimeStretchRate(1.00000005f);
    EXPECT_EQ(SoundCreateSettings.timeStretchFlag, 0);
    SetCreateSoundTimeStretchRate(1.5f);
    EXPECT_EQ(SoundCreateSettings.timeStretchFlag, 1);
    SetCreateSoundTimeStretchRate(1.0f);
}

TEST(LoopText, KeywordsValuesAndRefusals)
{
    struct Case {
        const wchar_t *text;
        int start, end;   // -1: no loop points
    };
    // LOOPLENGTH makes end = start + length, e.g. 44100 + 88200 = 132300; anything between a
    // keyword and its digits is skipped, a minus sign is dropped, and an end at or before the
    // start refuses the text.
    const Case cases[] = {
        {L"LOOPSTART=44100\r\nLOOPLENGTH=88200", 44100, 132300},
        {L"LOOPSTART=1000\nLOOPEND=5000", 1000, 5000},
        {L"LOOPSTART = x 12 y LOOPEND: = 34", 12, 34},
        {L"LOOPSTART=-5 LOOPEND=10", 5, 10},
        {L"LOOPSTART=1000\nLOOPEND=500", -1, -1},
        {L"LOOPSTART=1000\nLOOPEND=1000", -1, -1},
        {L"; Loop points\nLOOPSTART=1\nLOOPEND=5", -1, -1},
        {L"LOOPSTART=44100", -1, -1},
        {L"LOOPSTART=10 LOOPXYZ=20", -1, -1},
        {L"LOOPSTART=10 no end", -1, -1},
        {L"LOOPSTART=", -1, -1},
        {L"no loop here", -1, -1},
        {L"", -1, -1},
        {L"LOOPSTART=999999999999999999999999999999 LOOPEND=5", -1, -1},
        {L"LOOPSTART=1 LOOPEND=999999999999999999999999999999", -1, -1},
        {L"LOOPSTART=2147483000 LOOPLENGTH=1000", -1, -1},
    };
    for (const Case &c : cases) {
        // The outputs are only compared on success, so -7 merely fills them.
        int start = -7, end = -7;
        const int result = ParseLoopText(c.text, &start, &end);
        EXPECT_EQ(result, c.start < 0 ? -1 : 0) << testing::PrintToString(std::wstring(c.text));
        if (c.start >= 0) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        }
    }
    wchar_t name[64];
    // The extension is replaced by "_loop.txt", and a name without one simply has it appended.
    ASSERT_EQ(MakeLoopTextFileName(L"C:\\snd\\se.wav", name, sizeof name), 0);
    EXPECT_EQ(std::wstring(name), L"C:\\snd\\se_loop.txt");
    ASSERT_EQ(MakeLoopTextFileName(L"C:\\snd\\se", name, sizeof name), 0);
    EXPECT_EQ(std::wstring(name), L"C:\\snd\\se_loop.txt");
    // The resulting 27-character name cannot fit in a size of 20, so the call fails.
    EXPECT_EQ(MakeLoopTextFileName(L"C:\\a\\very\\long\\name.wav", name, 20), -1);
}

TEST_F(SoundLoading, LoopTextFilesInEveryEncoding)
{
    const char ascii[] = "LOOPSTART=44100\r\nLOOPLENGTH=88200";
    // Each encoding begins with its byte-order mark, which the reader must recognise and skip.
    Bytes utf16le = {0xFF, 0xFE}, utf16be = {0xFE, 0xFF}, utf8 = {0xEF, 0xBB, 0xBF};
    for (const char *c = ascii; *c; ++c) {
        utf16le.push_back(static_cast<unsigned char>(*c));
        utf16le.push_back(0);
        utf16be.push_back(0);
        utf16be.push_back(static_cast<unsigned char>(*c));
        utf8.push_back(static_cast<unsigned char>(*c));
    }
    // Shift-JIS: a leading "キ" (83 4C) whose second byte is an "L".
    Bytes sjis;
    sjis.push_back(0x83);
    sjis.push_back(0x4C);
    sjis.insert(sjis.end(), ascii, ascii + std::strlen(ascii));
    // Every encoding must yield the same points, 44100 and 44100 + 88200.
    for (const Bytes *file : {&utf16le, &utf16be, &utf8, &sjis}) {
        const std::wstring path = Write(L"t_loop.txt", *file);
        int start = 0, end = 0;
        EXPECT_EQ(ReadLoopTextFile(path.c_str(), &start, &end), 0) << file - &utf16le;
        EXPECT_EQ(start, 44100);
        EXPECT_EQ(end, 132300);
    }

    struct Case {
        Bytes file;
        int result, start, end;
    };
    // 478 spaces push LOOPSTART=1 into bytes 478 to 488, across the 480-byte limit, while 200
    // spaces leave it well inside.
    Bytes late(478, ' '), early(200, ' '), odd = {0xFF, 0xFE};
    PutText(late, "LOOPSTART=1 LOOPEND=9");
    PutText(early, "LOOPSTART=1 LOOPEND=9");
    for (const char *c = "LOOPSTART=1 LOOPEND=9"; *c; ++c) {
        odd.push_back(static_cast<unsigned char>(*c));
        odd.push_back(0);
    }
    // This stray byte pairs with an implied zero to form the UTF-16 character '5', turning
    // LOOPEND=9 into 95.
    odd.push_back('5');
    Bytes nul;
    PutText(nul, "LOOPSTART=10");
    nul.push_back(0);
    PutText(nul, "LOOPEND=20");
    const Case cases[] = {
        {late, -1, 0, 0},      // the values lie past byte 480
        {early, 0, 1, 9},
        {odd, 0, 1, 95},       // an odd UTF-16 length: the last byte pairs with a zero
        {nul, -1, 0, 0},       // the text ends at the NUL
        {Bytes{'L', 'O'}, -1, 0, 0},
        {Bytes{}, -1, 0, 0},
    };
    for (const Case &c : cases) {
        const std::wstring path = Write(L"t_loop.txt", c.file);
        int start = 0, end = 0;
        EXPECT_EQ(ReadLoopTextFile(path.c_str(), &start, &end), c.result) << c.file.size();
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
    int start = 0, end = 0;
    // A missing loop file reports -1 just like an unreadable one.
    EXPECT_EQ(ReadLoopTextFile(folder.file(L"missing_loop.txt").c_str(), &start, &end), -1);
}

TEST_F(SoundLoading, LoopPointsAndLongSoundsTakeTheStreamBranch)
{
    QnTest::LogCapture log;
    const Bytes pcm = RandomBytes(8000, 0x1);
    const std::wstring path = Write(L"se.wav", Wav(1, 8, 8000, pcm));
    // The loop text beside se.wav, named as MakeLoopTextFileName derives it, is picked up by a
    // plain file load and makes the sound stream.
    Write(L"se_loop.txt", Bytes{'L', 'O', 'O', 'P', 'S', 'T', 'A', 'R', 'T', '=', '1', '0', '0', '0', ' ', 'L', 'O',
                                'O', 'P', 'E', 'N', 'D', '=', '5', '0', '0', '0'});
    const int streamed = LoadSoundFileW(path.c_str(), 3, -1);
    ExpectStreamWithLoop(streamed, 1000, 5000);
    DeleteSoundHandle(streamed);

    // An impossible range in the text gives plain buffers.
    Write(L"se_loop.txt", Bytes{'L', 'O', 'O', 'P', 'S', 'T', 'A', 'R', 'T', '=', '9', ' ', 'L', 'O', 'O', 'P', 'E',
                                'N', 'D', '=', '5'});
    const int plain = LoadSoundFileW(path.c_str(), 1, -1);
    ExpectBuffersHold(plain, pcm, 1);
    DeleteFileW(folder.file(L"se_loop.txt").c_str());

    // A "smpl" loop streams unless the tags are ignored.
    const std::wstring looped = Write(L"smpl.wav", Wav(1, 8, 8000, pcm, 100, 4000));
    log.clear();
    const int tagged = LoadSoundFileW(looped.c_str(), 3, -1);
    ExpectStreamWithLoop(tagged, 100, 4000);
    DeleteSoundHandle(tagged);
    // With the smpl tags ignored, the same file loads into buffers.
    SetCreateSoundIgnoreLoopTags(1);
    ExpectBuffersHold(LoadSoundFileW(looped.c_str(), 2, -1), pcm, 2);
    SetCreateSoundIgnoreLoopTags(0);

    // 180 whole seconds (and one frame short of 181) stay in buffers; 181 stream.
    const Bytes justUnder = Bytes(180 * 8000 + 7999, 0x80);
    const Bytes image = Wav(1, 8, 8000, justUnder);
    const int under = LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 1);
    EXPECT_NE(under, -1);
    EXPECT_EQ(LookupSoundRecord(under, 0)->dataBytes, 180 * 8000 + 7999);
    const Bytes longImage = Wav(1, 8, 8000, Bytes(181 * 8000, 0x80));
    const int over = LoadSoundFromMemImage(longImage.data(), static_cast<int>(longImage.size()), 1);
    ASSERT_NE(over, -1);
    EXPECT_EQ(LookupSoundRecord(over, 0)->streamFlag, 1);
    EXPECT_EQ(LookupSoundRecord(over, 0)->files[0].dataType, 2);
    // One byte per frame, so the sample count equals the byte length.
    EXPECT_EQ(GetSoundHandleSampleCount(over), 181 * 8000);
}

TEST_F(SoundLoading, QueuedLoadsReturnAtOnceAndFinishOnAWorker)
{
    QnTest::LogCapture log;
    const Bytes pcm = RandomBytes(44100, 0xA5);
    const std::wstring path = Write(L"async.wav", Wav(1, 16, 22050, pcm));
    SetAsyncLoadEnabled(1);
    // With queueing on, the handle comes back before the data is read; WaitHandleAsyncLoad blocks
    // until the worker finishes.
    const int handle = LoadSoundFileW(path.c_str(), 2, -1);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(WaitHandleAsyncLoad(handle), 0);
    EXPECT_EQ(IsHandleLoading(handle), 0);
    ExpectBuffersHold(handle, pcm, 2);

    const Bytes image = Wav(1, 16, 22050, pcm);
    const int fromImage = LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 3);
    ASSERT_NE(fromImage, -1);
    WaitHandleAsyncLoad(fromImage);
    ExpectBuffersHold(fromImage, pcm, 3);

    const std::wstring missing = folder.file(L"missing.wav");
    // A missing file still gets a handle at once, because the failure is found only on the worker.
    const int failing = LoadSoundFileW(missing.c_str(), 1, -1);
    ASSERT_NE(failing, -1);
    WaitHandleAsyncLoad(failing);
    // The failed handle is removed by the worker after the wait returns, so the test polls rather
    // than checking once.
    QnTest::PollUntil([failing] { return LookupSoundRecord(failing, 1) == nullptr; });
    EXPECT_EQ(LookupSoundRecord(failing, 1), nullptr);
    SetAsyncLoadEnabled(0);
    EXPECT_TRUE(log.contains(L"File Open Error : " + missing + L"\n"));
    EXPECT_TRUE(log.contains(L"Sound File Load Error : " + missing + L"\n"));
}

// Sounds made while new sounds are kept survive deleting all sounds, also
// while their load still runs; cleared again, one goes with the next.
TEST_F(SoundLoading, KeptSoundsSurviveDeletingAllEvenWhileLoading)
{
    const Bytes pcm = RandomBytes(88200, 0x3C);
    const std::wstring path = Write(L"kept.wav", Wav(2, 16, 22050, pcm));
    SetAsyncLoadEnabled(1);
    // Only sounds created while this flag is set are kept, so second is kept as well and plain is
    // not.
    SetCreateSoundKeep(1);
    const int kept = LoadSoundFileW(path.c_str(), 3, -1);
    const int second = LoadSoundFileW(path.c_str(), 1, -1);
    SetCreateSoundKeep(0);
    const int plain = LoadSoundFileW(path.c_str(), 1, -1);
    ASSERT_NE(kept, -1);
    ASSERT_NE(plain, -1);
    // This runs while the loads may still be queued, which is the case the keeping must survive.
    DeleteAllSoundHandles();
    SetAsyncLoadEnabled(0);
    EXPECT_EQ(WaitHandleAsyncLoad(kept), 0);
    ExpectBuffersHold(kept, pcm, 3);
    QnTest::PollUntil([plain] { return LookupSoundRecord(plain, 1) == nullptr; });
    EXPECT_EQ(LookupSoundRecord(plain, 1), nullptr) << "a sound made without the flag went";
    EXPECT_EQ(SetSoundHandleKeep(kept, 0), 0);
    EXPECT_EQ(SetSoundHandleKeep(-3, 1), -1);
    // With its flag cleared, kept now goes with the next delete-all, while second stays.
    DeleteAllSoundHandles();
    EXPECT_EQ(LookupSoundRecord(kept, 1), nullptr);
    EXPECT_EQ(WaitHandleAsyncLoad(second), 0);
    EXPECT_NE(LookupSoundRecord(second, 0), nullptr);
    // second is still kept, so TearDown's delete-all would leave it and its allocations would fail
    // the count check; it is deleted explicitly here.
    DeleteSoundHandle(second);
}

TEST_F(SoundLoading, AWavInsideAnArchiveStandingForItsFolderLoadsTheSameBytes)
{
    const Bytes pcm = RandomBytes(17640, 0xAC);
    QnTools::ArchiveOptions options;
    const Bytes archive =
        QnTools::BuildArchive(QnTest::ArchiveFolder(L"", {QnTest::ArchiveFile(L"se.wav", Wav(2, 16, 44100, pcm))}),
                              options);
    ASSERT_FALSE(archive.empty());
    Write(L"snd.qna", archive);
    // The archive-aware open function shows whether archives were already on, so the setting can
    // be restored afterwards.
    const bool archivesWereOn = GetFileAccessFunctions()->Open == &ArchiveFsOpen;
    SetUseArchive(1);
    // No snd folder exists; the path resolves through snd.qna, the archive standing in for that
    // folder.
    const std::wstring path = folder.file(L"snd\\se.wav");
    const int handle = LoadSoundFileW(path.c_str(), 3, -1);
    ASSERT_NE(handle, -1);
    ExpectBuffersHold(handle, pcm, 3);
    DeleteSoundHandle(handle);
    SetUseArchive(archivesWereOn ? 1 : 0);
    // Archives still held open would otherwise count against the allocation check in TearDown.
    DropUnusedArchives();
}

// Damaged WAV files: each loads or fails with the setup message, leaving no
// handle behind.
TEST_F(SoundLoading, MutatedWavFilesLoadOrFailCleanly)
{
    QnTest::LogCapture log;
    const Bytes good = Wav(2, 16, 22050, RandomBytes(2000, 0x77));
    uint64_t seed = 0xBAD5EED;
    const int rounds = 150;
    for (int round = 0; round < rounds; ++round) {
        Bytes file = good;
        // One to four random bytes are overwritten, and in one round of three the file is also cut
        // short at a random length.
        const int edits = 1 + static_cast<int>(QnTest::SplitMix(seed) % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = QnTest::SplitMix(seed) % file.size();
            file[at] = static_cast<unsigned char>(QnTest::SplitMix(seed));
        }
        if (QnTest::SplitMix(seed) % 3 == 0) file.resize(QnTest::SplitMix(seed) % file.size());
        const std::wstring path = Write(L"m.wav", file);
        log.clear();
        const int handle = LoadSoundFileW(path.c_str(), 2, -1);
        if (handle == -1) {
            EXPECT_TRUE(log.contains(L"Sound File Setup Error : " + path + L"\n") ||
                        log.contains(L"Sound File Load Error : " + path + L"\n"))
                << round;
            // A failed load must leave no sound handle; successful rounds delete theirs, so the
            // count is zero at the start of each round.
            EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOUND].count, 0) << round;
        } else {
            DeleteSoundHandle(handle);
        }
    }
}

} // namespace
