// The decoder frame and the RIFF WAVE reader: stored PCM and float data come
// out exactly, from memory and from files; chunk layouts, loops, reads past
// the end and seeks behave; broken files are refused or decode at most what
// they hold, without hanging.

#include "QnLogCapture.h"
#include "QnSoundTestWave.h"
#include "Sound/QnSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Quarn;
using namespace QnTest;

namespace {

Bytes Int16Samples(std::initializer_list<int16_t> values)
{
    Bytes b;
    for (int16_t v : values) PutLe16(b, static_cast<uint16_t>(v));
    return b;
}

Bytes FloatSamples(const std::vector<float> &values)
{
    Bytes b(values.size() * 4);
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

bool SameFormat(const WAVEFORMATEX &f, WORD channels, DWORD rate, WORD bits)
{
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return f.wFormatTag == 1 && f.nChannels == channels && f.nSamplesPerSec == rate && f.wBitsPerSample == bits &&
           f.nBlockAlign == align && f.nAvgBytesPerSec == rate * align && f.cbSize == 0;
}

} // namespace

TEST(SoundDecoders, SetUpAndShutDownOnce)
{
    ASSERT_EQ(SetupSoundDecoders(), 0);
    EXPECT_EQ(SetupSoundDecoders(), -1);
    EXPECT_EQ(ShutdownSoundDecoders(), 0);
    EXPECT_EQ(ShutdownSoundDecoders(), -1);
}

// Stored PCM of every width comes out byte for byte, whole and in pieces that
// cross the one-second refills, from memory and through the file table.
TEST(SoundDecodeWave, StoredPcmDecodesExactly)
{
    struct Case {
        WORD channels, bits;
        DWORD rate;
        int frames;
    };
    const TemporaryFolder folder;
    for (const Case &c : {Case{1, 8, 8000, 20011}, Case{2, 16, 11025, 25000}, Case{2, 24, 4000, 9001},
                          Case{1, 32, 3000, 7000}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.bits << " bits");
        const Bytes data = RandomBytes(static_cast<size_t>(c.frames) * c.channels * c.bits / 8, c.bits);
        const Bytes image = SimpleWave(PcmFormat(c.channels, c.rate, c.bits), data);
        const std::wstring path = folder.file(L"pcm" + std::to_wstring(c.bits) + L".wav");
        WriteWholeFile(path, image);

        MemoryStream memory(image);
        FileStream file(path);
        for (const STREAMACCESS *stream : {memory.access(), file.access()}) {
            ScopedDecoder whole(stream);
            ASSERT_EQ(whole.result(), 0);
            EXPECT_EQ(whole.get()->method, SoundDecodeMethodWave);
            EXPECT_EQ(GetSoundDecoderTotalBytes(whole.get()), static_cast<int>(data.size()));
            WAVEFORMATEX format = {};
            EXPECT_EQ(whole.DecodeAll(&format), data);
            EXPECT_TRUE(SameFormat(format, c.channels, c.rate, c.bits));

            ScopedDecoder pieces(stream);
            ASSERT_EQ(pieces.result(), 0);
            EXPECT_EQ(pieces.ReadAll(3001), data);
            EXPECT_EQ(IsSoundDecoderAtEnd(pieces.get()), 1);
        }
    }
}

// Float samples become trunc(v × 32768), clamped; NaN becomes 0.
TEST(SoundDecodeWave, FloatBecomesSixteenBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = {1.5f, 1.0f, 0.5f, -1.0f, -1.5f, 0.99999f, -0.99999f, 0.0f, inf, -inf, nan, 1e-6f};
    const Bytes want = Int16Samples({32767, 32767, 16384, -32768, -32768, 32767, -32767, 0, 32767, -32768, 0, 0});
    // Repeated so the sound spans several refills, the tail not a multiple of
    // the eight-sample steps.
    std::vector<float> samples;
    Bytes expected;
    for (int i = 0; i < 301; ++i) {
        samples.insert(samples.end(), in.begin(), in.end());
        expected.insert(expected.end(), want.begin(), want.end());
    }
    for (bool extra : {false, true}) {
        const Bytes image = SimpleWave(FormatBody(3, 2, 1000, 8000, 8, 32, extra), FloatSamples(samples));
        MemoryStream stream(image);
        ScopedDecoder decoder(stream.access());
        ASSERT_EQ(decoder.result(), 0);
        EXPECT_EQ(GetSoundDecoderTotalBytes(decoder.get()), static_cast<int>(expected.size()));
        WAVEFORMATEX format = {};
        EXPECT_EQ(decoder.DecodeAll(&format), expected);
        EXPECT_TRUE(SameFormat(format, 2, 1000, 16));
        SeekSoundDecoder(decoder.get(), 0);
        EXPECT_EQ(decoder.ReadAll(777), expected);
    }
}

// Where the chunks sit, and what "fmt " and "smpl" say.
TEST(SoundDecodeWave, ChunkLayoutsAndLoops)
{
    const Bytes data = RandomBytes(4000, 7);
    const Bytes format = PcmFormat(2, 22050, 16);
    const Bytes list = RandomBytes(13, 8);   // odd: a pad byte follows
    struct Case {
        const char *name;
        Bytes image;
        int loopResult, loopStart, loopEnd;
    };
    const Case cases[] = {
        {"fmt after LIST", WaveImage().Chunk("LIST", list).Chunk("fmt ", format).Chunk("data", data).Build(), -1, -1,
         -1},
        {"smpl before data",
         WaveImage().Chunk("fmt ", format).Chunk("smpl", SampleChunkBody(60, 100, 900)).Chunk("data", data).Build(), 0,
         100, 900},
        {"smpl after data",
         WaveImage().Chunk("fmt ", format).Chunk("data", data).Chunk("LIST", list)
             .Chunk("smpl", SampleChunkBody(84, 5, 600)).Build(),
         0, 5, 600},
        {"smpl after data wins",
         WaveImage().Chunk("smpl", SampleChunkBody(60, 1, 2)).Chunk("fmt ", format).Chunk("data", data)
             .Chunk("smpl", SampleChunkBody(60, 3, 4)).Build(),
         0, 3, 4},
        {"59-byte smpl", WaveImage().Chunk("fmt ", format).Chunk("data", data)
             .Chunk("smpl", SampleChunkBody(59, 10, 20)).Build(), -1, -1, -1},
        {"36-byte smpl", WaveImage().Chunk("fmt ", format).Chunk("smpl", SampleChunkBody(36, 10, 20))
             .Chunk("data", data).Build(), -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.image);
        ScopedDecoder decoder(stream.access());
        ASSERT_EQ(decoder.result(), 0);
        int start = 77, end = 77;
        EXPECT_EQ(GetSoundDecoderLoopPoints(decoder.get(), &start, &end), c.loopResult);
        EXPECT_EQ(start, c.loopStart);
        EXPECT_EQ(end, c.loopEnd);
        EXPECT_EQ(GetSoundDecoderLoopPoints(decoder.get(), nullptr, nullptr), c.loopResult);
        EXPECT_EQ(decoder.DecodeAll(), data);
    }

    // A 16-byte "fmt " is trusted for its block align, not its bits.
    const Bytes wrongBits = FormatBody(1, 2, 8000, 32000, 4, 12);
    const Bytes image = SimpleWave(wrongBits, data);
    MemoryStream stream(image);
    ScopedDecoder decoder(stream.access());
    ASSERT_EQ(decoder.result(), 0);
    WAVEFORMATEX out = {};
    GetSoundDecoderFormat(decoder.get(), &out);
    EXPECT_EQ(out.wBitsPerSample, 16);
    EXPECT_EQ(out.cbSize, 0);
}

TEST(SoundDecodeWave, ReadsAndSeeks)
{
    const Bytes data = RandomBytes(4000, 11);   // 1,000 stereo 16-bit frames
    const Bytes image = SimpleWave(PcmFormat(2, 500, 16), data);
    MemoryStream stream(image);
    ScopedDecoder decoder(stream.access());
    ASSERT_EQ(decoder.result(), 0);
    SoundDecoder *d = decoder.get();
    Bytes buffer(6000);

    // Past the end: the remainder and the end flag, then nothing.
    ASSERT_EQ(ReadSoundDecoder(d, buffer.data(), 3000), 3000);
    EXPECT_EQ(IsSoundDecoderAtEnd(d), 0);
    ASSERT_EQ(ReadSoundDecoder(d, buffer.data(), 3000), 1000);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1000, data.begin() + 3000));
    EXPECT_EQ(IsSoundDecoderAtEnd(d), 1);
    EXPECT_EQ(ReadSoundDecoder(d, buffer.data(), 3000), 0);
    // A seek within 15 bytes keeps the flag; a real one clears it.
    EXPECT_EQ(SeekSoundDecoder(d, 997), 0);
    EXPECT_EQ(IsSoundDecoderAtEnd(d), 1);
    EXPECT_EQ(SeekSoundDecoder(d, 0), 0);
    EXPECT_EQ(IsSoundDecoderAtEnd(d), 0);
    ASSERT_EQ(ReadSoundDecoder(d, buffer.data(), 100), 100);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 100, data.begin()));

    // A seek to where reading stands changes nothing; one further on moves.
    EXPECT_EQ(SeekSoundDecoder(d, 25), 0);
    ASSERT_EQ(ReadSoundDecoder(d, buffer.data(), 100), 100);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 100, data.begin() + 100));
    EXPECT_EQ(SeekSoundDecoder(d, 700), 0);
    ASSERT_EQ(ReadSoundDecoder(d, buffer.data(), 40), 40);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 40, data.begin() + 2800));
    // Past the data: nothing left to read.
    EXPECT_EQ(SeekSoundDecoder(d, 5000), 0);
    EXPECT_EQ(ReadSoundDecoder(d, buffer.data(), 40), 0);
    EXPECT_EQ(IsSoundDecoderAtEnd(d), 1);

    // After a small read the whole sound still starts at its first byte.
    SeekSoundDecoder(d, 0);
    ASSERT_EQ(ReadSoundDecoder(d, buffer.data(), 4), 4);
    EXPECT_EQ(decoder.DecodeAll(), data);

    EXPECT_EQ(TerminateSoundDecoder(d), 0);
    EXPECT_EQ(TerminateSoundDecoder(d), -1);
    EXPECT_EQ(ReadSoundDecoder(d, buffer.data(), 4), -1);
    EXPECT_EQ(SetupSoundDecoder(d, stream.access(), 0, 2, 0), 0);   // the scope terminates it
}

// Formats the reader refuses (the other decoders switched off) and masks
// that switch it off.
// Stored PCM is read both through the work buffer and, for large pieces,
// straight from the stream: random piece sizes on both sides of that line and
// random seeks (those within 15 bytes do nothing) must give the data in order,
// from memory and from a file, and end with the remainder and the end flag.
TEST(SoundDecodeWave, PiecesOfAnySizeFollowTheData)
{
    const Bytes data = RandomBytes(4 * 60000 + 4 * 7, 0x51CE);
    const Bytes image = SimpleWave(PcmFormat(2, 22050, 16), data);
    const TemporaryFolder folder;
    const std::wstring path = folder.file(L"pieces.wav");
    WriteWholeFile(path, image);
    MemoryStream memory(image);
    FileStream file(path);
    uint64_t seed = 0x9E37;
    for (const STREAMACCESS *stream : {memory.access(), file.access()}) {
        ScopedDecoder decoder(stream);
        ASSERT_EQ(decoder.result(), 0);
        SoundDecoder *d = decoder.get();
        size_t at = 0;
        Bytes piece;
        for (int step = 0; step < 400; ++step) {
            const uint64_t draw = SplitMix(seed);
            if (draw % 7 == 0) {
                // Half the seeks land near where reading stands.
                const int nearby = static_cast<int>(at / 4) + static_cast<int>((draw >> 8) % 9) - 4;
                const int frame = draw % 2 == 0 ? static_cast<int>((draw >> 8) % (data.size() / 4))
                                                : (nearby < 0 ? 0 : nearby);
                const int64_t distance = static_cast<int64_t>(frame) * 4 - static_cast<int64_t>(at);
                ASSERT_EQ(SeekSoundDecoder(d, frame), 0);
                // A seek past the data lands at its end.
                if (distance < -15 || distance > 15) at = std::min(static_cast<size_t>(frame) * 4, data.size());
                continue;
            }
            const int sizes[] = {1, 3, 64, 1023, 1024, 1025, 4096, 30000};
            const int size = sizes[(draw >> 16) % 8] + static_cast<int>((draw >> 32) % 5);
            piece.assign(static_cast<size_t>(size), 0);
            const int got = ReadSoundDecoder(d, piece.data(), size);
            const size_t expected = std::min(static_cast<size_t>(size), data.size() - at);
            ASSERT_EQ(got, static_cast<int>(expected)) << "step " << step;
            ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + got, data.begin() + static_cast<long>(at)))
                << "step " << step;
            at += expected;
            EXPECT_EQ(IsSoundDecoderAtEnd(d), expected < static_cast<size_t>(size) ? 1 : 0) << "step " << step;
        }
    }
}

TEST(SoundDecodeWave, RefusedStreams)
{
    const int waveOnly = 0x7E;
    const Bytes data = RandomBytes(400, 12);
    const Bytes format = PcmFormat(2, 8000, 16);
    const Bytes good = SimpleWave(format, data);
    struct Case {
        const char *name;
        Bytes image;
        int mask;
    };
    const Case cases[] = {
        {"format tag 2", SimpleWave(FormatBody(2, 2, 8000, 4096, 1024, 4), data), waveOnly},
        {"every decoder off but Ogg Vorbis", good, 0x7D},
        {"WAVE off", good, 0x7F},
        {"no channels", SimpleWave(FormatBody(1, 0, 8000, 32000, 4, 16), data), waveOnly},
        {"no rate", SimpleWave(FormatBody(1, 2, 0, 32000, 4, 16), data), waveOnly},
        {"no byte rate", SimpleWave(FormatBody(1, 2, 8000, 0, 4, 16), data), waveOnly},
        {"no block align", SimpleWave(FormatBody(1, 2, 8000, 32000, 0, 16), data), waveOnly},
        {"64-bit float", SimpleWave(FormatBody(3, 2, 8000, 128000, 16, 64), data), waveOnly},
        {"float block align short of the channels", SimpleWave(FormatBody(3, 2, 8000, 32000, 4, 32), data), waveOnly},
        {"14-byte fmt", SimpleWave(Bytes(format.begin(), format.begin() + 14), data), waveOnly},
        {"no data chunk", WaveImage().Chunk("fmt ", PcmFormat(2, 8000, 16)).Build(), waveOnly},
        {"not RIFF", Bytes(good.begin() + 1, good.end()), waveOnly},
        {"LIST of 0xFFFFFFFF before fmt",
         [&] {
             Bytes b = WaveImage().Chunk("LIST", Bytes(4, 0)).Chunk("fmt ", PcmFormat(2, 8000, 16))
                           .Chunk("data", data).Build();
             std::memset(b.data() + 16, 0xFF, 4);
             return b;
         }(),
         waveOnly},
        {"LIST of 0x80000000 before data",
         [&] {
             Bytes b = WaveImage().Chunk("fmt ", PcmFormat(2, 8000, 16)).Chunk("LIST", Bytes(4, 0))
                           .Chunk("data", data).Build();
             const uint32_t size = 0x80000000u;
             std::memcpy(b.data() + 40, &size, 4);
             return b;
         }(),
         waveOnly},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.image);
        ScopedDecoder decoder(stream.access(), c.mask);
        EXPECT_EQ(decoder.result(), -1);
        EXPECT_EQ(decoder.get()->ready, 0);
    }
}

// A data chunk that claims more than the file holds delivers what is there.
TEST(SoundDecodeWave, DataChunkLongerThanTheFile)
{
    const Bytes data = RandomBytes(1000, 13);
    Bytes image = SimpleWave(PcmFormat(1, 8000, 16), data);
    const uint32_t claimed = 1000000;
    std::memcpy(image.data() + 40, &claimed, 4);
    MemoryStream stream(image);
    ScopedDecoder decoder(stream.access());
    ASSERT_EQ(decoder.result(), 0);
    EXPECT_EQ(GetSoundDecoderTotalBytes(decoder.get()), 1000);
    EXPECT_EQ(decoder.DecodeAll(), data);
    SeekSoundDecoder(decoder.get(), 0);
    EXPECT_EQ(decoder.ReadAll(256), data);
}

namespace {

struct CountingStream {
    static inline int reads = 0;
    static inline size_t lastBytes = 0;
    static size_t Read(void *buffer, size_t itemSize, size_t itemCount, intptr_t stream)
    {
        ++reads;
        lastBytes = itemSize * itemCount;
        return MemStreamRead(buffer, itemSize, itemCount, stream);
    }
};

} // namespace

TEST(SoundDecodeWave, WholePcmIsOneStreamRead)
{
    const Bytes data = RandomBytes(300000, 14);   // several seconds at this rate
    const Bytes image = SimpleWave(PcmFormat(2, 8000, 16), data);
    STREAMACCESS access = {};
    access.ops = *GetMemStreamOps();
    access.ops.Read = CountingStream::Read;
    access.handle = MemStreamOpen(image.data(), static_cast<int>(image.size()));
    {
        ScopedDecoder decoder(&access);
        ASSERT_EQ(decoder.result(), 0);
        CountingStream::reads = 0;
        EXPECT_EQ(decoder.DecodeAll(), data);
        EXPECT_EQ(CountingStream::reads, 1);
        EXPECT_EQ(CountingStream::lastBytes, data.size());
    }
    MemStreamClose(access.handle);
}

// Broken files: every truncation and seeded mutations of a few valid files,
// from memory (and a share of them from files). Each is refused or decodes at
// most the bytes it holds, whole, in pieces and after a seek. More rounds with
// QN_SOUND_FUZZ_ROUNDS set.
TEST(SoundDecodeWave, TruncatedAndMutatedFiles)
{
    const Bytes list = RandomBytes(9, 21);
    const std::vector<Bytes> seeds = {
        SimpleWave(PcmFormat(1, 8000, 8), RandomBytes(301, 22)),
        WaveImage().Chunk("LIST", list).Chunk("fmt ", PcmFormat(2, 4000, 16))
            .Chunk("smpl", SampleChunkBody(60, 3, 90)).Chunk("data", RandomBytes(800, 23)).Build(),
        WaveImage().Chunk("fmt ", FormatBody(3, 1, 1000, 4000, 4, 32, true))
            .Chunk("data", FloatSamples({0.5f, -2.0f, 0.25f, 1.0f, -0.125f, 0.0f, 0.75f}))
            .Chunk("odd ", RandomBytes(5, 24)).Chunk("smpl", SampleChunkBody(60, 1, 5)).Build(),
    };
    const char *rounds = std::getenv("QN_SOUND_FUZZ_ROUNDS");
    const int mutations = rounds != nullptr ? std::atoi(rounds) : 10000;
    const TemporaryFolder folder;
    const std::wstring path = folder.file(L"fuzz.wav");

    const int waveOnly = 0x7E;
    auto check = [waveOnly](const STREAMACCESS *stream, size_t imageSize) {
        ScopedDecoder whole(stream, waveOnly);
        if (whole.result() != 0) return;
        const size_t limit = imageSize;   // nothing decodes to more than the image
        const int total = GetSoundDecoderTotalBytes(whole.get());
        ASSERT_GE(total, 0);
        ASSERT_LE(static_cast<size_t>(total), limit);
        const Bytes all = whole.DecodeAll();
        ASSERT_LE(all.size(), static_cast<size_t>(total));
        ScopedDecoder pieces(stream, waveOnly);
        ASSERT_EQ(pieces.result(), 0);
        ASSERT_EQ(pieces.ReadAll(4096, limit), all);
        SeekSoundDecoder(pieces.get(), 3);
        ASSERT_LE(pieces.ReadAll(100, limit).size(), limit);
    };

    uint64_t seed = 0x5EED51;
    for (const Bytes &valid : seeds) {
        for (size_t length = 0; length <= valid.size(); ++length) {
            const Bytes cut(valid.begin(), valid.begin() + static_cast<long>(length));
            MemoryStream stream(cut);
            check(stream.access(), cut.size());
        }
        for (int round = 0; round < mutations; ++round) {
            Bytes b = valid;
            const uint64_t kind = SplitMix(seed) % 4;
            const size_t at = SplitMix(seed) % b.size();
            if (kind == 0) {
                for (int f = 0; f < 3; ++f) b[SplitMix(seed) % b.size()] ^= static_cast<uint8_t>(SplitMix(seed));
            } else if (kind == 1) {
                // A chunk size, or any four bytes, set to a troublesome value.
                static constexpr uint32_t sizes[] = {0, 1, 7, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
                const uint32_t v = sizes[SplitMix(seed) % 6];
                const size_t where = SplitMix(seed) % 2 ? at : 4 + (SplitMix(seed) % (b.size() / 4)) * 4;
                for (size_t i = 0; i < 4 && where + i < b.size(); ++i) b[where + i] = static_cast<uint8_t>(v >> (8 * i));
            } else if (kind == 2) {
                // A "fmt " field zeroed.
                const size_t fmt = std::search(b.begin(), b.end(), "fmt ", "fmt " + 4) - b.begin();
                const size_t field = fmt + 8 + (SplitMix(seed) % 8) * 2;
                if (field + 2 <= b.size()) b[field] = b[field + 1] = 0;
            } else {
                b[at] = static_cast<uint8_t>(SplitMix(seed));
                b.resize(b.size() - SplitMix(seed) % (b.size() / 2 + 1));
            }
            MemoryStream stream(b);
            check(stream.access(), b.size());
            if (round % 50 == 0) {
                WriteWholeFile(path, b);
                FileStream file(path);
                check(file.access(), b.size());
            }
        }
    }
}
