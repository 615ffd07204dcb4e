// MP3 and compressed WAVE through the system codecs: frame headers, tag
// skipping, the exact PCM the codec makes (compared with msacm32 called
// directly), loop-start seeks, masks, and broken files. The fixtures are made
// at build time from one sine tone (a 2-s 44,100-Hz stereo WAV): two MP3s and
// IMA and MS ADPCM WAVs.

#include "QnLogCapture.h"
#include "QnSoundTestWave.h"
#include "Sound/QnSound.h"
#include "Windows/Sound/QnSoundConvertWin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <iterator>
#include <thread>

using namespace Quarn;
using namespace QnTest;

namespace {

Bytes ReadFixture(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The decoder layer is up for the whole program, as after library start-up.
class AcmEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(SetupSoundDecoders(), 0); }
    void TearDown() override { ShutdownSoundDecoders(); }
};
const testing::Environment *const acmEnvironment = testing::AddGlobalTestEnvironment(new AcmEnvironment);

struct FrameScan {
    int frames = 0;
    int samplesPerFrame = 0;
    size_t first = 0;
};

// Counts the frames of a clean MP3 (no tags) by walking frame lengths.
FrameScan ScanFrames(const Bytes &mp3)
{
    FrameScan scan;
    size_t at = 0;
    MpegFrameHeader h = {};
    while (at + 4 <= mp3.size() && ParseMp3FrameHeader(&mp3[at], &h) == 0) {
        ++scan.frames;
        scan.samplesPerFrame = h.samplesPerFrame;
        at += static_cast<size_t>(h.frameLength);
    }
    return scan;
}

// msacm32 called directly: `source` converted in 2,048-byte steps with the
// block-align flag into a buffer of `bufferBytes`.
Bytes ConvertBare(WAVEFORMATEX *sourceFormat, const uint8_t *data, size_t size, WAVEFORMATEX *pcm, int numerator,
                  int denominator)
{
    std::memset(pcm, 0, sizeof(*pcm));
    pcm->wFormatTag = WAVE_FORMAT_PCM;
    EXPECT_EQ(acmFormatSuggest(nullptr, sourceFormat, pcm, sizeof(*pcm), ACM_FORMATSUGGESTF_WFORMATTAG), 0u);
    HACMSTREAM stream = nullptr;
    EXPECT_EQ(acmStreamOpen(&stream, nullptr, sourceFormat, pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), 0u);
    Bytes out;
    if (stream == nullptr) return out;
    Bytes buffer(static_cast<size_t>(pcm->nAvgBytesPerSec) * numerator / denominator);
    size_t position = 0;
    while (position < size) {
        ACMSTREAMHEADER header = {};
        header.cbStruct = sizeof(header);
        header.pbSrc = const_cast<uint8_t *>(data) + position;
        header.cbSrcLength = static_cast<DWORD>(std::min<size_t>(2048, size - position));
        header.pbDst = buffer.data();
        header.cbDstLength = static_cast<DWORD>(buffer.size());
        acmStreamPrepareHeader(stream, &header, 0);
        acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
        acmStreamUnprepareHeader(stream, &header, 0);
        if (header.cbDstLengthUsed == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + header.cbDstLengthUsed);
        position += header.cbSrcLengthUsed;
    }
    acmStreamClose(stream, 0);
    return out;
}

Bytes ConvertMp3Bare(const Bytes &mp3, WAVEFORMATEX *pcm)
{
    MpegFrameHeader h = {};
    EXPECT_EQ(ParseMp3FrameHeader(mp3.data(), &h), 0);
    MPEGLAYER3WAVEFORMAT format = {};
    format.wfx = {WAVE_FORMAT_MPEGLAYER3, h.channels, static_cast<DWORD>(h.sampleRate),
                  static_cast<DWORD>(h.bitrate * 1000 / 8), 1, 0, MPEGLAYER3_WFX_EXTRA_BYTES};
    format.wID = MPEGLAYER3_ID_MPEG;
    format.fdwFlags = h.padding;
    format.nBlockSize = static_cast<WORD>(h.frameLength);
    format.nFramesPerBlock = 1;
    format.nCodecDelay = 700;
    return ConvertBare(&format.wfx, mp3.data(), mp3.size(), pcm, 4, 3);
}

// Frequency of the left channel of 16-bit PCM from its rising zero crossings.
double LeftFrequency(const Bytes &pcm, const WAVEFORMATEX &format)
{
    const size_t frames = pcm.size() / format.nBlockAlign;
    int crossings = 0;
    size_t firstCrossing = 0, lastCrossing = 0;
    int16_t previous = 0;
    for (size_t i = frames / 10; i < frames - frames / 10; ++i) {
        int16_t v;
        std::memcpy(&v, &pcm[i * format.nBlockAlign], 2);
        if (previous < 0 && v >= 0) {
            if (crossings == 0) firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
        previous = v;
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(format.nSamplesPerSec) / static_cast<double>(lastCrossing - firstCrossing);
}

Bytes Id3v2Tag(int version, bool footer, size_t bodySize)
{
    Bytes tag = {'I', 'D', '3', static_cast<uint8_t>(version), 0, static_cast<uint8_t>(footer ? 0x10 : 0)};
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<uint8_t>((bodySize >> shift) & 0x7F));
    // A body full of false frame syncs: read as audio it would refuse the file.
    tag.insert(tag.end(), bodySize, 0xFF);
    if (footer) tag.insert(tag.end(), 10, 0xFF);
    return tag;
}

Bytes TrailingTag()
{
    Bytes tag(128, 0xFF);
    std::memcpy(tag.data(), "TAG", 3);
    return tag;
}

} // namespace

TEST(Mp3FrameHeader, FieldsAndRefusals)
{
    struct Case {
        uint8_t b1, b2, b3;
        int result, length, samples, rate, bitrate, channels;
    };
    const Case cases[] = {
        {0xFB, 0x90, 0x44, 0, 417, 1152, 44100, 128, 2},   // MPEG-1 L3 128 kbit/s 44,100 Hz
        {0xFB, 0x92, 0x44, 0, 418, 1152, 44100, 128, 2},   // padded
        {0xF3, 0x80, 0xC4, 0, 208, 576, 22050, 64, 1},     // MPEG-2 L3 64 kbit/s 22,050 Hz mono
        {0xFD, 0xA4, 0x00, 0, 576, 1152, 48000, 192, 2},   // MPEG-1 L2 192 kbit/s 48 kHz
        {0xFF, 0x10, 0x00, 0, 32, 384, 44100, 32, 2},      // MPEG-1 L1 32 kbit/s 44,100 Hz
        {0xFB, 0xF0, 0x00, -1, 0, 0, 0, 0, 0},             // bitrate index 15
        {0xFB, 0x9C, 0x00, -1, 0, 0, 0, 0, 0},             // rate index 3
        {0xF9, 0x90, 0x00, -1, 0, 0, 0, 0, 0},             // layer bits 00
        {0xE3, 0x90, 0x00, -2, 0, 0, 0, 0, 0},             // MPEG 2.5: no 12-bit sync
        {0x7B, 0x90, 0x00, -2, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const uint8_t header[4] = {0xFF, c.b1, c.b2, c.b3};
        MpegFrameHeader h = {};
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b1) << " " << int(c.b2));
        ASSERT_EQ(ParseMp3FrameHeader(header, &h), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(h.frameLength, c.length);
        EXPECT_EQ(h.samplesPerFrame, c.samples);
        EXPECT_EQ(h.sampleRate, c.rate);
        EXPECT_EQ(h.bitrate, c.bitrate);
        EXPECT_EQ(h.channels, c.channels);
    }
    const uint8_t noSync[4] = {0xFE, 0xFB, 0x90, 0x44};
    MpegFrameHeader h = {};
    EXPECT_EQ(ParseMp3FrameHeader(noSync, &h), -2);
}

// Both MP3s, bare and inside tags, decode to every frame's samples, the same
// bytes msacm32 makes from the frames, at the tone's pitch.
TEST(SoundDecodeAcm, Mp3MatchesTheCodecDirectly)
{
    for (const char *name : {"sine128.mp3", "sine64m.mp3"}) {
        SCOPED_TRACE(name);
        const Bytes mp3 = ReadFixture(name);
        const FrameScan scan = ScanFrames(mp3);
        ASSERT_GT(scan.frames, 10);
        WAVEFORMATEX bareFormat = {};
        const Bytes bare = ConvertMp3Bare(mp3, &bareFormat);
        const size_t expectedSize = static_cast<size_t>(scan.frames) * scan.samplesPerFrame * bareFormat.nBlockAlign;
        EXPECT_EQ(bare.size(), expectedSize);

        Bytes v23 = Id3v2Tag(3, false, 300);
        v23.insert(v23.end(), mp3.begin(), mp3.end());
        Bytes v24 = Id3v2Tag(4, true, 301);
        v24.insert(v24.end(), mp3.begin(), mp3.end());
        Bytes trailing = mp3;
        const Bytes tag = TrailingTag();
        trailing.insert(trailing.end(), tag.begin(), tag.end());
        for (const Bytes *image : {&mp3, static_cast<const Bytes *>(&v23), static_cast<const Bytes *>(&v24),
                                   static_cast<const Bytes *>(&trailing)}) {
            MemoryStream stream(*image);
            ScopedDecoder decoder(stream.access());
            ASSERT_EQ(decoder.result(), 0);
            EXPECT_EQ(decoder.get()->method, SoundDecodeMethodAcm);
            EXPECT_EQ(GetSoundDecoderTotalBytes(decoder.get()), static_cast<int>(expectedSize));
            WAVEFORMATEX format = {};
            const Bytes pcm = decoder.DecodeAll(&format);
            EXPECT_EQ(pcm.size(), expectedSize);
            EXPECT_TRUE(pcm == bare);
            EXPECT_EQ(std::memcmp(&format, &bareFormat, sizeof(format)), 0);
            EXPECT_NEAR(LeftFrequency(pcm, format), 440.0, 4.4);
        }
    }
}

// A jump back to the loop start gives the bytes a straight decode has there,
// whether the second stream ran ahead (far loop start) or not (near one).
TEST(SoundDecodeAcm, SeekBackToTheLoopStart)
{
    const Bytes mp3 = ReadFixture("sine128.mp3");
    MemoryStream reference(mp3);
    ScopedDecoder straight(reference.access());
    ASSERT_EQ(straight.result(), 0);
    const Bytes whole = straight.DecodeAll();
    const int align = 4;
    ASSERT_GT(whole.size(), 70000u * align);

    for (int loopStart : {30000, 1000}) {
        SCOPED_TRACE(loopStart);
        MemoryStream stream(mp3);
        ScopedDecoder decoder(stream.access());
        ASSERT_EQ(decoder.result(), 0);
        SoundDecoder *d = decoder.get();
        SetSoundDecoderLoopStart(d, loopStart);
        // Small reads, so the second stream gets many steps before the jump.
        Bytes piece(4096);
        size_t read = 0;
        while (read < 60000u * align) {
            ASSERT_EQ(ReadSoundDecoder(d, piece.data(), static_cast<int>(piece.size())), 4096);
            ASSERT_EQ(std::memcmp(piece.data(), &whole[read], piece.size()), 0) << read;
            read += piece.size();
        }
        for (int jump = 0; jump < 3; ++jump) {
            ASSERT_EQ(SeekSoundDecoder(d, loopStart), 0);
            Bytes after(40000u * align);
            ASSERT_EQ(ReadSoundDecoder(d, after.data(), static_cast<int>(after.size())), static_cast<int>(after.size()));
            EXPECT_EQ(std::memcmp(after.data(), &whole[static_cast<size_t>(loopStart) * align], after.size()), 0);
        }
    }

    // Forward past the end: the end flag, and nothing more to read.
    MemoryStream stream(mp3);
    ScopedDecoder decoder(stream.access());
    ASSERT_EQ(decoder.result(), 0);
    EXPECT_EQ(SeekSoundDecoder(decoder.get(), static_cast<int>(whole.size() / align) + 5000), 0);
    EXPECT_EQ(IsSoundDecoderAtEnd(decoder.get()), 1);
    uint8_t byte;
    EXPECT_EQ(ReadSoundDecoder(decoder.get(), &byte, 1), 0);
    // And back again.
    EXPECT_EQ(SeekSoundDecoder(decoder.get(), 100), 0);
    Bytes again(4000);
    ASSERT_EQ(ReadSoundDecoder(decoder.get(), again.data(), 4000), 4000);
    EXPECT_EQ(std::memcmp(again.data(), &whole[400], 4000), 0);
}

// Compressed WAVE: what acmStreamSize predicts, equal to the bare
// conversion; where "fmt " may sit; masks.
TEST(SoundDecodeAcm, AdpcmWaves)
{
    for (const char *name : {"ima.wav", "ms.wav"}) {
        SCOPED_TRACE(name);
        const Bytes image = ReadFixture(name);
        ASSERT_GT(image.size(), 1000u);
        // The fixture is RIFF, WAVE, "fmt ", perhaps "fact", then "data".
        uint32_t formatSize;
        std::memcpy(&formatSize, &image[16], 4);
        Bytes format(image.begin() + 20, image.begin() + 20 + formatSize);
        format.resize(std::max<size_t>(format.size(), sizeof(WAVEFORMATEX)));
        const size_t data = std::search(image.begin(), image.end(), "data", "data" + 4) - image.begin();
        uint32_t dataSize;
        std::memcpy(&dataSize, &image[data + 4], 4);
        WAVEFORMATEX pcmFormat = {};
        const Bytes bare = ConvertBare(reinterpret_cast<WAVEFORMATEX *>(format.data()), &image[data + 8], dataSize,
                                       &pcmFormat, 1, 1);

        MemoryStream stream(image);
        ScopedDecoder decoder(stream.access());
        ASSERT_EQ(decoder.result(), 0);
        EXPECT_EQ(decoder.get()->method, SoundDecodeMethodAcm);
        const int total = GetSoundDecoderTotalBytes(decoder.get());
        if (std::strcmp(name, "ima.wav") == 0) {
            EXPECT_EQ(total, 353500);
        }
        const Bytes pcm = decoder.DecodeAll();
        EXPECT_EQ(static_cast<int>(pcm.size()), total);
        EXPECT_TRUE(pcm == bare);

        // With the codec manager's WAVE decoder and Media Foundation off,
        // nothing else takes it.
        ScopedDecoder masked(stream.access(), 0x48);
        EXPECT_EQ(masked.result(), -1);

        // "bext" ahead of "fmt " is passed over; "LIST" there is not.
        const Bytes chunks(image.begin() + 12, image.end());
        for (const char *first : {"bext", "LIST"}) {
            Bytes moved = WaveImage().Chunk(first, RandomBytes(33, 5)).Build();
            moved.insert(moved.end(), chunks.begin(), chunks.end());
            const uint32_t riffSize = static_cast<uint32_t>(moved.size() - 8);
            std::memcpy(&moved[4], &riffSize, 4);
            MemoryStream movedStream(moved);
            ScopedDecoder only(movedStream.access(), 0x77);
            if (std::strcmp(first, "bext") == 0) {
                ASSERT_EQ(only.result(), 0);
                EXPECT_TRUE(only.DecodeAll() == bare);
            } else {
                EXPECT_EQ(only.result(), -1);
            }
        }
    }
    const Bytes mp3 = ReadFixture("sine128.mp3");
    MemoryStream stream(mp3);
    ScopedDecoder masked(stream.access(), 0x10);
    EXPECT_EQ(masked.result(), -1);
}

// Broken files: each is refused or decodes at most its total. Every open the
// codec accepts costs tens of milliseconds under Wine (more on a loaded
// machine), so CI cuts the first 4 KB at every 32nd offset and 50 times
// later, and makes 300 mutations, spread over four threads;
// QN_SOUND_FUZZ_ROUNDS=n cuts at every offset and 200 times later, and
// makes n mutations.
TEST(SoundDecodeAcm, TruncatedAndMutatedFiles)
{
    const char *rounds = std::getenv("QN_SOUND_FUZZ_ROUNDS");
    const int mutations = rounds != nullptr ? std::atoi(rounds) : 300;
    const size_t cutStep = rounds != nullptr ? 1 : 32;
    const int laterCuts = rounds != nullptr ? 200 : 50;
    std::vector<Bytes> cases;

    // The whole tone cut in its first 4 KB and at later offsets.
    const Bytes full = ReadFixture("sine128.mp3");
    for (size_t cut = 0; cut <= 4096; cut += cutStep) cases.emplace_back(full.begin(), full.begin() + cut);
    uint64_t seed = 0xACE56;
    for (int i = 0; i < laterCuts; ++i) {
        const size_t cut = 4096 + SplitMix(seed) % (full.size() - 4096);
        cases.emplace_back(full.begin(), full.begin() + cut);
    }
    // Files of 0 to 200 bytes: noise, and false syncs.
    for (size_t size = 0; size <= 200; ++size) {
        cases.push_back(RandomBytes(size, size));
        Bytes small(size, 0xFF);
        if (size >= 4) {
            small[1] = 0xFB;
            small[2] = 0x90;
        }
        cases.push_back(small);
    }

    // Mutations of a short MP3 (6 frames behind an ID3v2.3 tag, a trailing
    // tag after them) and of the start of the IMA ADPCM file.
    Bytes mp3 = Id3v2Tag(3, false, 20);
    mp3.insert(mp3.end(), full.begin(), full.begin() + 6 * 418);
    const Bytes tag = TrailingTag();
    mp3.insert(mp3.end(), tag.begin(), tag.end());
    const Bytes ima = ReadFixture("ima.wav");
    const Bytes imaShort(ima.begin(), ima.begin() + std::min<size_t>(ima.size(), 6200));
    for (int round = 0; round < mutations; ++round) {
        const bool wave = round % 4 == 3;
        Bytes b = wave ? imaShort : mp3;
        const uint64_t kind = SplitMix(seed) % 5;
        if (kind == 0) {
            for (int f = 0; f < 3; ++f) b[SplitMix(seed) % b.size()] ^= static_cast<uint8_t>(SplitMix(seed));
        } else if (kind == 1 && !wave) {
            // ID3 flags and size.
            for (size_t i = 5; i < 10; ++i) b[i] = static_cast<uint8_t>(SplitMix(seed) & (i == 5 ? 0xFF : 0x7F));
        } else if (kind == 2 && !wave) {
            // One frame header: sync, bitrate 0 or 15, rate index 3, layer 00.
            const size_t frame = 30 + 418 * (SplitMix(seed) % 5);
            static constexpr uint8_t bytes1[] = {0xFB, 0xF9, 0xEB, 0x7B};
            static constexpr uint8_t bytes2[] = {0x00, 0xF0, 0x9C, 0x92};
            if (SplitMix(seed) % 2) {
                b[frame + 1] = bytes1[SplitMix(seed) % 4];
            } else {
                b[frame + 2] = bytes2[SplitMix(seed) % 4];
            }
        } else if (kind == 3) {
            // A chunk or tag size set to a troublesome value.
            const size_t at = 4 + (SplitMix(seed) % (wave ? 12 : 2)) * 4;
            static constexpr uint32_t sizes[] = {0, 1, 7, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
            const uint32_t v = sizes[SplitMix(seed) % 6];
            std::memcpy(&b[at], &v, 4);
        } else {
            b.resize(b.size() - SplitMix(seed) % b.size());
        }
        cases.push_back(std::move(b));
    }

    // Each case: refused, or at most its total decoded. Failures are
    // collected by index and reported here.
    std::vector<int> outcome(cases.size(), 0);
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < cases.size(); i = next++) {
            MemoryStream stream(cases[i]);
            ScopedDecoder decoder(stream.access());
            if (decoder.result() != 0) continue;
            const int total = GetSoundDecoderTotalBytes(decoder.get());
            const Bytes pcm = decoder.DecodeAll();
            outcome[i] = total >= 0 && pcm.size() <= static_cast<size_t>(total) ? 1 : -1;
        }
    };
    // Four decoders opening, converting and closing at once, as sounds load
    // on the asynchronous workers: the system's codec manager crashes when
    // it is entered from several threads, so this also checks that the
    // engine never does.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(worker);
    for (std::thread &t : threads) t.join();
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_NE(outcome[i], -1) << "case " << i;
    // Some of them did decode.
    EXPECT_GT(std::count(outcome.begin(), outcome.end(), 1), 50);
}
