// The Media Foundation decoder with every other decoder switched off (mask
// 0x3F): a WAV from memory, from a QNA archive and loaded as a sound, the MP3
// fixture, seeks landing on their target frame in PCM and in ADPCM, Media
// Foundation started once, damaged files; and the byte
// stream under the reader, driven directly in right and wrong orders, its
// asynchronous reads against the synchronous ones and its worker's end.

#include "QnTestProcess.h"
#include "File/QnArchiveTestTree.h"
#include "File/QnArchive_FileSystem.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnMemory.h"
#include "QnHangGuard.h"
#include "QnLogCapture.h"
#include "QnSoundTestSupport.h"
#include "QnSoundTestWave.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Sound/QnSound.h"
#include "Windows/Movie/QnMediaFoundationStart.h"
#include "Windows/Movie/QnMovieMFByteStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using namespace Quarn;
using QnTest::Bytes;

namespace {

constexpr int ONLY_MEDIA_FOUNDATION = 0x3F;
// The engine's own readers and Media Foundation: the codec manager and the
// filter graph off.
constexpr int SYSTEM_DECODERS_OFF =
    SoundDecoderDisableAcmWave | SoundDecoderDisableAcmMp3 | SoundDecoderDisableDirectShow;

const auto *const Registered = testing::AddGlobalTestEnvironment(new QnTest::SoundLibraryEnvironment);

Bytes OneSecondWav(uint64_t seed, Bytes *pcm)
{
    *pcm = QnTest::RandomBytes(176400, seed);
    return QnTest::SimpleWave(QnTest::FormatBody(1, 2, 44100, 176400, 4, 16), *pcm);
}

Bytes ReadWholeFile(const std::wstring &path)
{
    const std::string bytes = QnTest::ReadFileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

// ---- The decoder -------------------------------------------------------------------------------

TEST(MediaFoundationDecoder, AWavFromMemoryDecodesToItsData)
{
    Bytes pcm;
    const Bytes wav = OneSecondWav(0x142, &pcm);
    QnTest::MemoryStream stream(wav);
    QnTest::ScopedDecoder decoder(stream.access(), ONLY_MEDIA_FOUNDATION);
    ASSERT_EQ(decoder.result(), 0);
    EXPECT_EQ(decoder.get()->method, SoundDecodeMethodMediaFoundation);
    const WAVEFORMATEX &f = decoder.get()->outputFormat;
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(GetSoundDecoderTotalBytes(decoder.get()), 176400);
    const Bytes decoded = decoder.DecodeAll();
    ASSERT_EQ(decoded.size(), pcm.size());
    EXPECT_TRUE(decoded == pcm);
}

TEST(MediaFoundationDecoder, SeeksLandOnTheirSample)
{
    Bytes pcm;
    const Bytes wav = OneSecondWav(0x143, &pcm);
    QnTest::MemoryStream stream(wav);
    QnTest::ScopedDecoder decoder(stream.access(), ONLY_MEDIA_FOUNDATION);
    ASSERT_EQ(decoder.result(), 0);
    ASSERT_EQ(SeekSoundDecoder(decoder.get(), 22050), 0);
    const Bytes part = decoder.ReadAll(4096, 8192);
    ASSERT_GE(part.size(), 8192u);
    EXPECT_EQ(std::memcmp(part.data(), pcm.data() + 88200, 8192), 0);
    // Back to the start, and past the end.
    ASSERT_EQ(SeekSoundDecoder(decoder.get(), 0), 0);
    const Bytes all = decoder.ReadAll(65536);
    EXPECT_TRUE(all == pcm);
    ASSERT_EQ(SeekSoundDecoder(decoder.get(), 100000), 0);
    uint8_t buffer[4096];
    EXPECT_EQ(ReadSoundDecoder(decoder.get(), buffer, sizeof buffer), 0);
}

// A 16-bit stereo PCM WAVE at 44,100 Hz whose frame i holds i: the low 16
// bits on the left, the high ones on the right.
Bytes FrameIndexWav(int frames)
{
    Bytes pcm(size_t(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const uint16_t low = uint16_t(i & 0xFFFF), high = uint16_t(i >> 16);
        std::memcpy(&pcm[size_t(i) * 4], &low, 2);
        std::memcpy(&pcm[size_t(i) * 4 + 2], &high, 2);
    }
    return QnTest::SimpleWave(QnTest::FormatBody(1, 2, 44100, 176400, 4, 16), pcm);
}

int FrameIndexAt(const Bytes &pcm, size_t frame)
{
    uint16_t low, high;
    std::memcpy(&low, &pcm[frame * 4], 2);
    std::memcpy(&high, &pcm[frame * 4 + 2], 2);
    return int(low) | int(high) << 16;
}

// One after another on one decoder, as a stream's loops seek: targets whose
// time is a whole number of the system reader's 100-ns units (0, 4,410 and
// 22,050 frames) and targets that are not, inside the reader's samples, at
// the start and at the very end. After each seek the first frame read is the
// target's and every frame after it follows in order (up to 5,000 frames, or
// to the end), and the output position counts exactly what was read.
TEST(MediaFoundationDecoder, ASeekLandsOnItsTargetFrameOnOrOffTheReadersTimeUnits)
{
    constexpr int FRAMES = 60000, WINDOW = 5000;
    const Bytes wav = FrameIndexWav(FRAMES);
    QnTest::MemoryStream stream(wav);
    QnTest::ScopedDecoder decoder(stream.access(), ONLY_MEDIA_FOUNDATION);
    ASSERT_EQ(decoder.result(), 0);
    ASSERT_EQ(decoder.get()->method, SoundDecodeMethodMediaFoundation);
    for (const int target : {1000, 10000, 12345, 30001, 4410, 22050, 1, FRAMES - 1, 0, 1763, 1764, 1765, FRAMES - 1000}) {
        SCOPED_TRACE(testing::Message() << "target " << target);
        ASSERT_EQ(SeekSoundDecoder(decoder.get(), target), 0);
        EXPECT_EQ(decoder.get()->outputPosition, target * 4);
        const size_t wanted = size_t(std::min(WINDOW, FRAMES - target));
        const Bytes read = decoder.ReadAll(4096, wanted * 4);
        ASSERT_GE(read.size(), wanted * 4);
        if (target + int(wanted) == FRAMES) {
            EXPECT_EQ(read.size(), wanted * 4) << "nothing after the last frame";
        }
        EXPECT_EQ(FrameIndexAt(read, 0), target) << "the first frame read";
        size_t differing = 0;
        for (size_t k = 0; k < wanted; ++k) differing += FrameIndexAt(read, k) != target + int(k) ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "frames out of order after the first";
        EXPECT_EQ(decoder.get()->outputPosition, target * 4 + int(read.size()));
    }
}

TEST(MediaFoundationDecoder, TheMp3FixtureDecodesToItsTone)
{
    const Bytes mp3 = ReadWholeFile(QN_SOUND_FIXTURES L"/sine128.mp3");
    ASSERT_FALSE(mp3.empty());
    QnTest::MemoryStream stream(mp3);
    QnTest::ScopedDecoder decoder(stream.access(), ONLY_MEDIA_FOUNDATION);
    ASSERT_EQ(decoder.result(), 0);
    const SoundDecoder &d = *decoder.get();
    ASSERT_EQ(d.outputFormat.nBlockAlign, 4);
    const int64_t duration = d.state.mediaFoundation.duration;
    // The duration's bytes, in whole frames.
    EXPECT_EQ(GetSoundDecoderTotalBytes(decoder.get()), static_cast<int>(176400 * duration / 10000000 / 4 * 4));
    const Bytes decoded = decoder.DecodeAll();
    // 2 s, with the encoder's padding: up to two frames of 1,152 samples more.
    EXPECT_GE(decoded.size(), 352800u);
    EXPECT_LE(decoded.size(), 352800u + 2 * 4608u);
    EXPECT_EQ(decoded.size() % 4, 0u);
    // 440 Hz within 1 %: sign changes of the left side over 1.5 s from 0.25 s.
    const int16_t *samples = reinterpret_cast<const int16_t *>(decoded.data());
    int crossings = 0;
    for (size_t i = 11025 * 2 + 2; i < (11025 + 66150) * 2; i += 2)
        crossings += (samples[i - 2] < 0) != (samples[i] < 0) ? 1 : 0;
    EXPECT_NEAR(crossings, 1320, 13);
}

int StartupCalls = 0;
decltype(LateBoundApi.MFStartup) RealStartup = nullptr;
HRESULT WINAPI CountingStartup(ULONG version, DWORD flags)
{
    ++StartupCalls;
    return RealStartup(version, flags);
}

TEST(MediaFoundationDecoder, MediaFoundationStartsOnceForManyDecoders)
{
    // A new library life for Media Foundation: nothing holds it now.
    MarkMediaFoundationEnd();
    MarkMediaFoundationLive();
    RealStartup = LateBoundApi.MFStartup;
    LateBoundApi.MFStartup = &CountingStartup;
    StartupCalls = 0;
    Bytes pcm;
    const Bytes wav = OneSecondWav(0x144, &pcm);
    for (int i = 0; i < 2; ++i) {
        QnTest::MemoryStream stream(wav);
        QnTest::ScopedDecoder decoder(stream.access(), ONLY_MEDIA_FOUNDATION);
        EXPECT_EQ(decoder.result(), 0);
    }
    LateBoundApi.MFStartup = RealStartup;
    EXPECT_EQ(StartupCalls, 1);
    EXPECT_EQ(MediaFoundationStart.started, 1);
    EXPECT_EQ(MediaFoundationStart.references, 0);
}

TEST(MediaFoundationDecoder, ASoundFromAnArchiveLoadsAndPlays)
{
    QnTest::TemporaryFolder folder;
    Bytes pcm;
    const Bytes wav = OneSecondWav(0x145, &pcm);
    QnTools::ArchiveOptions options;
    const Bytes archive =
        QnTools::BuildArchive(QnTest::ArchiveFolder(L"", {QnTest::ArchiveFile(L"se.wav", wav)}), options);
    ASSERT_FALSE(archive.empty());
    QnTest::WriteWholeFile(folder.file(L"snd.qna"), archive);
    const bool archivesWereOn = GetFileAccessFunctions()->Open == &ArchiveFsOpen;
    SetUseArchive(1);
    ASSERT_EQ(SetCreateSoundDecoderDisableMask(ONLY_MEDIA_FOUNDATION), 0);
    const int handle = LoadSoundFileW(folder.file(L"snd\\se.wav").c_str(), 1, -1);
    SetCreateSoundDecoderDisableMask(0);
    ASSERT_NE(handle, -1);
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->dataBytes, static_cast<int>(pcm.size()));
    EXPECT_EQ(std::memcmp(sound->pcm, pcm.data(), pcm.size()), 0);
    EXPECT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    DeleteSoundHandle(handle);
    SetUseArchive(archivesWereOn ? 1 : 0);
    DropUnusedArchives();
}

TEST(MediaFoundationDecoder, DamagedAndForeignFilesAreRefusedOrCut)
{
    Bytes pcm;
    const Bytes wav = OneSecondWav(0x146, &pcm);
    const Bytes mp3 = ReadWholeFile(QN_SOUND_FIXTURES L"/sine128.mp3");
    ASSERT_FALSE(mp3.empty());
    const Bytes ogg = ReadWholeFile(QN_SOUND_FIXTURES L"/stereo44.ogg");
    ASSERT_FALSE(ogg.empty());
    // An empty file, noise, and what the system's pipeline would never come
    // back from: pictures and Ogg streams (the one given here is damaged in its
    // first page, which the engine's own decoders refuse).
    auto startingWith = [](std::initializer_list<uint8_t> start) {
        Bytes bytes = QnTest::RandomBytes(4096, 9);
        std::copy(start.begin(), start.end(), bytes.begin());
        return bytes;
    };
    Bytes damagedOgg = ogg;
    damagedOgg[40] ^= 0x5A;
    // A WAVE image whose data chunk lost its name: Wine's pipeline crashes on
    // some of these.
    Bytes wavWithoutData =
        QnTest::SimpleWave(QnTest::FormatBody(1, 2, 44100, 176400, 4, 16), QnTest::RandomBytes(2000, 0x147));
    wavWithoutData[38] = 0xB6;
    const Bytes foreigners[] = {
        Bytes{},
        QnTest::RandomBytes(4096, 7),
        startingWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}),
        startingWith({0xFF, 0xD8, 0xFF, 0xE0}),
        startingWith({'G', 'I', 'F', '8', '9', 'a'}),
        damagedOgg,
        wavWithoutData,
    };
    for (const Bytes &foreign : foreigners) {
        QnTest::MemoryStream stream(foreign);
        QnTest::ScopedDecoder decoder(stream.access(), ONLY_MEDIA_FOUNDATION);
        EXPECT_EQ(decoder.result(), -1) << foreign.size();
    }
    const int before = GetAllocationCount();
    uint64_t seed = 0x142;
    for (const Bytes *original : {&wav, &mp3}) {
        for (int i = 0; i < 48; ++i) {
            Bytes damaged = *original;
            if (i % 2 == 0) {
                damaged.resize(QnTest::SplitMix(seed) % damaged.size());
            } else {
                for (int n = 0; n < 16; ++n)
                    damaged[QnTest::SplitMix(seed) % damaged.size()] = static_cast<uint8_t>(QnTest::SplitMix(seed));
            }
            QnTest::MemoryStream stream(damaged);
            QnTest::ScopedDecoder decoder(stream.access(), ONLY_MEDIA_FOUNDATION);
            if (decoder.result() != 0) continue;
            // Never more than a whole decode of the file could give.
            const Bytes decoded = decoder.ReadAll(65536, 4u << 20);
            EXPECT_LE(decoded.size(), 2 * 352800u) << i;
        }
    }
    // The system's pipeline lets go of a byte stream on its own worker, so the
    // last ones (and those of the foreign files above) may go a little after
    // their reader: wait for that rather than for a time.
    EXPECT_TRUE(QnTest::PollUntil([&] { return GetAllocationCount() <= before; }))
        << "every reader and byte stream is gone";
}

// The MS ADPCM fixture (44 blocks of 2,036 frames) with the codec manager's
// WAVE decoder switched off, and the filter graph's conversion too: Media
// Foundation decodes every block, to the PCM the codec manager makes, and
// loads it as a sound.
TEST(MediaFoundationDecoder, AnIntactAdpcmWaveDecodesWholeWithTheCodecManagerOff)
{
    const Bytes ms = ReadWholeFile(QN_SOUND_FIXTURES L"/ms.wav");
    ASSERT_FALSE(ms.empty());
    QnTest::MemoryStream acmStream(ms);
    QnTest::ScopedDecoder acm(acmStream.access());
    ASSERT_EQ(acm.result(), 0);
    ASSERT_EQ(acm.get()->method, SoundDecodeMethodAcm);
    const Bytes reference = acm.ReadAll(65536);
    ASSERT_EQ(reference.size(), 44u * 2036 * 4);
    const int before = GetAllocationCount();
    const int masks[] = {SoundDecoderDisableAcmWave, SoundDecoderDisableAcmWave | SoundDecoderDisableDirectShow};
    for (const int mask : masks) {
        SCOPED_TRACE(testing::Message() << "mask " << mask);
        {
            QnTest::MemoryStream stream(ms);
            QnTest::ScopedDecoder decoder(stream.access(), mask);
            ASSERT_EQ(decoder.result(), 0);
            EXPECT_EQ(decoder.get()->method, SoundDecodeMethodMediaFoundation);
            const WAVEFORMATEX &f = decoder.get()->outputFormat;
            EXPECT_EQ(f.nChannels, 2);
            EXPECT_EQ(f.nSamplesPerSec, 44100u);
            EXPECT_EQ(f.wBitsPerSample, 16);
            const Bytes pcm = decoder.ReadAll(65536);
            EXPECT_EQ(pcm.size(), reference.size());
            EXPECT_TRUE(pcm == reference);
        }
        ASSERT_EQ(SetCreateSoundDecoderDisableMask(mask), 0);
        const int handle = LoadSoundFromMemImage(ms.data(), static_cast<int>(ms.size()), 1);
        SetCreateSoundDecoderDisableMask(0);
        ASSERT_NE(handle, -1);
        const SoundRecord *sound = LookupSoundRecord(handle, 0);
        ASSERT_NE(sound, nullptr);
        // The sound is as long as the reader says the file lasts, within a
        // block of the whole.
        EXPECT_NEAR(sound->dataBytes, static_cast<int>(reference.size()), 2036 * 4);
        EXPECT_EQ(std::memcmp(sound->pcm, reference.data(), std::min<size_t>(sound->dataBytes, reference.size())), 0);
        EXPECT_EQ(DeleteSoundHandle(handle), 0);
    }
    EXPECT_TRUE(QnTest::PollUntil([&] { return GetAllocationCount() <= before; })) << "every reader is gone";
}

// The MS ADPCM fixture through Media Foundation, seeked to block starts
// (whole blocks of 2,036 frames), to frames inside blocks and inside the
// last block: what is read from each target on is what the codec manager
// decodes there, up to 5,000 frames or to the end.
TEST(MediaFoundationDecoder, AnAdpcmWaveSeeksToBlockStartsAndInsideBlocks)
{
    constexpr int BLOCK = 2036, FRAMES = 44 * BLOCK, WINDOW = 5000;
    const Bytes ms = ReadWholeFile(QN_SOUND_FIXTURES L"/ms.wav");
    ASSERT_FALSE(ms.empty());
    QnTest::MemoryStream acmStream(ms);
    QnTest::ScopedDecoder acm(acmStream.access());
    ASSERT_EQ(acm.result(), 0);
    const Bytes reference = acm.ReadAll(65536);
    ASSERT_EQ(reference.size(), size_t(FRAMES) * 4);
    const int masks[] = {SoundDecoderDisableAcmWave, SoundDecoderDisableAcmWave | SoundDecoderDisableDirectShow};
    for (const int mask : masks) {
        QnTest::MemoryStream stream(ms);
        QnTest::ScopedDecoder decoder(stream.access(), mask);
        ASSERT_EQ(decoder.result(), 0);
        ASSERT_EQ(decoder.get()->method, SoundDecodeMethodMediaFoundation);
        for (const int target : {BLOCK, 2 * BLOCK, 3 * BLOCK, 10000, 20000, 30000, 0, 43 * BLOCK, FRAMES - 5}) {
            SCOPED_TRACE(testing::Message() << "mask " << mask << ", target " << target);
            ASSERT_EQ(SeekSoundDecoder(decoder.get(), target), 0);
            const size_t wanted = size_t(std::min(WINDOW, FRAMES - target)) * 4;
            const Bytes read = decoder.ReadAll(4096, wanted);
            ASSERT_GE(read.size(), wanted);
            EXPECT_EQ(std::memcmp(read.data(), reference.data() + size_t(target) * 4, wanted), 0);
            EXPECT_EQ(decoder.get()->outputPosition, target * 4 + int(read.size()));
        }
    }
}

// The first `blocks` blocks of an ADPCM fixture as a whole file: its chunks,
// its frame count and its RIFF size made to fit them.
Bytes FirstBlocks(const Bytes &wave, uint32_t blocks)
{
    auto chunk = [&](const char *id) {
        return static_cast<size_t>(std::search(wave.begin(), wave.end(), id, id + 4) - wave.begin());
    };
    auto put32 = [](Bytes &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    const size_t format = chunk("fmt "), fact = chunk("fact"), data = chunk("data");
    uint16_t block, samplesPerBlock;
    std::memcpy(&block, &wave[format + 8 + 12], 2);
    std::memcpy(&samplesPerBlock, &wave[format + 8 + 18], 2);
    Bytes b(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(data + 8 + blocks * block));
    put32(b, data + 4, blocks * block);
    if (fact < data) put32(b, fact + 8, blocks * samplesPerBlock);
    put32(b, 4, static_cast<uint32_t>(b.size() - 8));
    return b;
}

// The MS ADPCM file changed the ways that under Wine made the system's
// pipeline never return, or that leave its blocks at odds with its format,
// opened with the codec manager and the filter graph off: each is refused
// at once, the whole file decodes.
TEST(MediaFoundationDecoder, AdpcmWavesWhoseBlocksDisagreeAreKeptFromThePipeline)
{
    const Bytes ms = FirstBlocks(ReadWholeFile(QN_SOUND_FIXTURES L"/ms.wav"), 12);
    ASSERT_EQ(ms.size(), 90u + 12 * 2048);
    auto put = [](Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // The format record's fields from offset 20: block align at 32, samples
    // per block at 38, coefficient count at 40; the data chunk's size at 86.
    const struct {
        const char *what;
        Bytes file;
        int result;
    } cases[] = {
        {"the whole file", ms, 0},
        {"a block of 6,912 bytes", put(ms, 32, {0x00, 0x1B}), -1},
        {"blocks of 8,192 bytes, samples per block and data to match",
         put(put(ms, 32, {0x00, 0x20}), 38, {0xF4, 0x1F}), -1},
        {"samples per block that a block does not hold", put(ms, 38, {0x00, 0x04}), -1},
        {"six coefficient pairs", put(ms, 40, {6, 0}), -1},
        {"no channel", put(ms, 22, {0, 0}), -1},
        {"a data chunk running past the file", Bytes(ms.begin(), ms.end() - 100), -1},
        {"data of part of a block", put(ms, 86, {0x00, 0x5F}), -1},
        {"a RIFF size short of the data", put(ms, 4, {0x00, 0x10, 0, 0}), -1},
    };
    const int before = GetAllocationCount();
    for (const auto &c : cases) {
        const QnTest::HangGuard guard(c.what, 60000);
        QnTest::MemoryStream stream(c.file);
        QnTest::ScopedDecoder decoder(stream.access(), SYSTEM_DECODERS_OFF);
        EXPECT_EQ(decoder.result(), c.result) << c.what;
    }
    EXPECT_TRUE(QnTest::PollUntil([&] { return GetAllocationCount() <= before; })) << "every reader is gone";
}

// Cut and changed copies of short, whole IMA and MS ADPCM files: loaded as
// sounds with every decoder on (the codec manager refuses the damaged ones),
// and opened with the codec manager and the filter graph off, so that Media
// Foundation gets every copy whose chunks and format still agree. Under Wine
// the system's pipeline never comes back from some of the rest. Each ends
// with a sound, a decoder or -1, none decodes more than its blocks hold, and
// nothing is left. 2,000 files with QUARN_LONG_FUZZ set.
TEST(MediaFoundationDecoder, DamagedAdpcmWavesLoadOrFailButNeverWait)
{
    const Bytes ima = FirstBlocks(ReadWholeFile(QN_SOUND_FIXTURES L"/ima.wav"), 12);
    const Bytes ms = FirstBlocks(ReadWholeFile(QN_SOUND_FIXTURES L"/ms.wav"), 3);
    ASSERT_EQ(ima.size(), 60u + 12 * 512);
    ASSERT_EQ(ms.size(), 90u + 3 * 2048);
    {
        QnTest::MemoryStream stream(ms);
        QnTest::ScopedDecoder decoder(stream.access(), SYSTEM_DECODERS_OFF);
        ASSERT_EQ(decoder.result(), 0) << "the whole MS ADPCM file reaches Media Foundation";
    }
    const int rounds = std::getenv("QUARN_LONG_FUZZ") != nullptr ? 2000 : 120;
    const int before = GetAllocationCount();
    uint64_t seed = 0xADC210;
    int loaded = 0, throughMediaFoundation = 0;
    QnTest::HangGuard guard("damaged ADPCM files", 60000);
    for (int round = 0; round < rounds; ++round) {
        const bool isMs = round % 2 == 1;
        Bytes b = isMs ? ms : ima;
        switch (QnTest::SplitMix(seed) % 3) {
        case 0: b.resize(QnTest::SplitMix(seed) % b.size()); break;
        case 1:
            // The format and the chunk sizes, where the codec's checks are.
            for (int k = 0; k < 3; ++k) b[4 + QnTest::SplitMix(seed) % 48] = static_cast<uint8_t>(QnTest::SplitMix(seed));
            break;
        default:
            for (int k = 0; k < 8; ++k) b[QnTest::SplitMix(seed) % b.size()] ^= static_cast<uint8_t>(QnTest::SplitMix(seed));
            break;
        }
        guard.Feed("round " + std::to_string(round) + ", every decoder on");
        const int handle = LoadSoundFromMemImage(b.data(), static_cast<int>(b.size()), 1);
        if (handle != -1) {
            ++loaded;
            EXPECT_EQ(DeleteSoundHandle(handle), 0) << "round " << round;
        }
        guard.Feed("round " + std::to_string(round) + ", Media Foundation alone");
        QnTest::MemoryStream stream(b);
        QnTest::ScopedDecoder decoder(stream.access(), SYSTEM_DECODERS_OFF);
        if (decoder.result() != 0) continue;
        if (decoder.get()->method == SoundDecodeMethodMediaFoundation) ++throughMediaFoundation;
        // Never more than the blocks hold, with a block to spare.
        const size_t wholeBytes = isMs ? (3 + 1) * 2036 * 4 : (12 + 1) * 505 * 4;
        EXPECT_LE(decoder.ReadAll(65536, 4 * wholeBytes).size(), wholeBytes) << "round " << round;
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(throughMediaFoundation, 0);
    EXPECT_TRUE(QnTest::PollUntil([&] { return GetAllocationCount() <= before; })) << "every load left nothing";
}

// ---- The byte stream ----------------------------------------------------------------------------

// A reader's callback stand-in: keeps the result of each finished read.
class ReadDone final : public IMFAsyncCallback {
public:
    ReadDone() : done(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~ReadDone() { CloseHandle(done); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD *, DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult *result) override
    {
        finished = result;
        SetEvent(done);
        return S_OK;
    }
    // The finished read's result; the bound only keeps a fault from hanging.
    IMFAsyncResult *Wait()
    {
        WaitForSingleObject(done, QnTest::HANG_BOUND_MS);
        return finished;
    }
    HANDLE done;
    IMFAsyncResult *finished = nullptr;
};

TEST(MediaFoundationByteStream, ReadsAsynchronouslyAsSynchronouslyAndRefusesWrongOrders)
{
    ASSERT_EQ(AcquireMediaFoundation(), 0);
    const Bytes image = QnTest::RandomBytes(10000, 0x16134);
    QnTest::MemoryStream stream(image);
    const int before = GetAllocationCount();
    D_SoundConvertMFByteStream *bs = CreateSoundConvertMFByteStream(stream.access(), 10000, 0);
    ASSERT_NE(bs, nullptr);
    ASSERT_EQ(bs->StartReadThread(), S_OK);
    EXPECT_TRUE(bs->WorkerRunning());

    void *other = nullptr;
    EXPECT_EQ(bs->QueryInterface(IID_IUnknown, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(bs->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    IMFAttributes *attributes = nullptr;
    ASSERT_EQ(bs->QueryInterface(__uuidof(IMFAttributes), reinterpret_cast<void **>(&attributes)), S_OK);
    attributes->Release();
    DWORD capabilities = 0;
    EXPECT_EQ(bs->GetCapabilities(&capabilities), S_OK);
    EXPECT_EQ(capabilities, 5u);
    QWORD length = 0;
    EXPECT_EQ(bs->GetLength(&length), S_OK);
    EXPECT_EQ(length, 10000u);
    EXPECT_EQ(bs->SetLength(5), E_NOTIMPL);
    EXPECT_EQ(bs->Write(nullptr, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(bs->Flush(), E_NOTIMPL);

    // Synchronous: 4,000 bytes from 3,000.
    QWORD position = 0;
    ASSERT_EQ(bs->Seek(msoBegin, 3000, 0, &position), S_OK);
    EXPECT_EQ(position, 3000u);
    EXPECT_EQ(bs->Seek(static_cast<MFBYTESTREAM_SEEK_ORIGIN>(2), 0, 0, &position), E_INVALIDARG);
    std::vector<BYTE> sync(4000), async(4000);
    ULONG read = 0;
    ASSERT_EQ(bs->Read(sync.data(), 4000, &read), S_OK);
    ASSERT_EQ(read, 4000u);
    EXPECT_EQ(std::memcmp(sync.data(), image.data() + 3000, 4000), 0);

    // Asynchronous: the same bytes; nothing else while it is pending.
    ReadDone callback;
    EXPECT_EQ(bs->EndRead(nullptr, &read), E_FAIL) << "no read begun";
    ASSERT_EQ(bs->SetCurrentPosition(3000), S_OK);
    ASSERT_EQ(bs->BeginRead(async.data(), 4000, &callback, nullptr), S_OK);
    EXPECT_EQ(bs->BeginRead(async.data(), 4000, &callback, nullptr), E_FAIL);
    EXPECT_EQ(bs->Read(sync.data(), 10, &read), E_FAIL);
    EXPECT_EQ(bs->Seek(msoBegin, 0, 0, nullptr), S_OK) << "ignored while pending";
    IMFAsyncResult *result = callback.Wait();
    ASSERT_NE(result, nullptr);
    read = 0;
    ASSERT_EQ(bs->EndRead(result, &read), S_OK);
    EXPECT_EQ(read, 4000u);
    EXPECT_EQ(std::memcmp(async.data(), image.data() + 3000, 4000), 0);
    EXPECT_EQ(bs->EndRead(result, &read), E_FAIL) << "ended already";
    BOOL end = TRUE;
    EXPECT_EQ(bs->IsEndOfStream(&end), S_OK);
    EXPECT_FALSE(end);

    EXPECT_EQ(bs->Close(), S_OK);
    EXPECT_FALSE(bs->WorkerRunning());
    EXPECT_EQ(bs->Close(), S_OK);
    EXPECT_EQ(bs->AddRef(), 2u);
    EXPECT_EQ(bs->Release(), 1u);
    EXPECT_EQ(bs->Release(), 0u);
    EXPECT_EQ(GetAllocationCount(), before);
    ReleaseMediaFoundation();
}

} // namespace
