// Ogg Vorbis and Opus decoding: loop comments, output formats and totals,
// PCM equal to the libraries' own decode, seeks, masks and broken files. The
// fixtures are made at build time by the encoders from sine tones.

#include "QnLogCapture.h"
#include "QnSoundTestWave.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace Quarn;
using namespace QnTest;

namespace {

Bytes ReadFixture(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The libraries called directly on a copy of the bytes.
struct Cursor {
    const Bytes *bytes;
    size_t at;
};

size_t CursorRead(void *buffer, size_t size, size_t count, void *source)
{
    auto *c = static_cast<Cursor *>(source);
    const size_t n = std::min(size * count, c->bytes->size() - c->at);
    std::memcpy(buffer, c->bytes->data() + c->at, n);
    c->at += n;
    return size == 0 ? 0 : n / size;
}

int CursorSeek(void *source, ogg_int64_t offset, int origin)
{
    auto *c = static_cast<Cursor *>(source);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(c->at) : static_cast<int64_t>(c->bytes->size());
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(c->bytes->size())) return -1;
    c->at = static_cast<size_t>(to);
    return 0;
}

long CursorTell(void *source)
{
    return static_cast<long>(static_cast<Cursor *>(source)->at);
}

Bytes VorbisBare(const Bytes &file)
{
    Cursor cursor = {&file, 0};
    OggVorbis_File vf;
    const ov_callbacks callbacks = {CursorRead, CursorSeek, nullptr, CursorTell};
    Bytes out;
    if (ov_open_callbacks(&cursor, &vf, nullptr, 0, callbacks) != 0) return out;
    char buffer[4096];
    int link = 0;
    long n;
    while ((n = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, &link)) != 0)
        if (n > 0) out.insert(out.end(), buffer, buffer + n);
    ov_clear(&vf);
    return out;
}

int OpusCursorRead(void *source, unsigned char *buffer, int bytes)
{
    return static_cast<int>(CursorRead(buffer, 1, static_cast<size_t>(bytes), source));
}

int OpusCursorSeek(void *source, opus_int64 offset, int origin)
{
    return CursorSeek(source, offset, origin);
}

opus_int64 OpusCursorTell(void *source)
{
    return CursorTell(source);
}

Bytes OpusBare(const Bytes &file, int *channels)
{
    Cursor cursor = {&file, 0};
    const OpusFileCallbacks callbacks = {OpusCursorRead, OpusCursorSeek, OpusCursorTell, nullptr};
    Bytes out;
    OggOpusFile *of = op_open_callbacks(&cursor, &callbacks, nullptr, 0, nullptr);
    if (of == nullptr) return out;
    *channels = op_channel_count(of, -1);
    opus_int16 buffer[4096];
    int n;
    while ((n = op_read(of, buffer, 4096, nullptr)) != 0) {
        if (n < 0) continue;
        const auto *b = reinterpret_cast<const uint8_t *>(buffer);
        out.insert(out.end(), b, b + n * *channels * 2);
    }
    op_free(of);
    return out;
}

// Largest difference between the 16-bit samples of `a` and those of `b`
// from byte `offset`; a length mismatch counts as 65536.
int MaxDifference(const Bytes &a, const Bytes &b, size_t offset)
{
    if (offset + a.size() > b.size() || (offset == 0 && a.size() != b.size())) return 65536;
    int worst = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        int16_t x, y;
        std::memcpy(&x, &a[i], 2);
        std::memcpy(&y, &b[offset + i], 2);
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

bool FormatIs(const WAVEFORMATEX &f, WORD channels, DWORD rate)
{
    return f.wFormatTag == 1 && f.nChannels == channels && f.nSamplesPerSec == rate && f.wBitsPerSample == 16 &&
           f.nBlockAlign == channels * 2 && f.nAvgBytesPerSec == rate * channels * 2 && f.cbSize == 0;
}

} // namespace

// LOOPSTART and LOOPLENGTH, upper case only; the tone is 154,350 samples.
TEST(SoundDecodeOgg, LoopComments)
{
    struct Case {
        const char *file;
        int result, start, end;
    };
    for (const Case &c : {Case{"loop-both.ogg", 0, 44100, 132300}, Case{"loop-start.ogg", 0, 1000, 154350},
                          Case{"loop-length.ogg", 0, 0, 5000}, Case{"loop-lower.ogg", -1, -1, -1},
                          Case{"loop-absurd.ogg", 0, 154350, 154350}, Case{"mono22.ogg", -1, -1, -1}}) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFixture(c.file);
        MemoryStream stream(file);
        ScopedDecoder decoder(stream.access());
        ASSERT_EQ(decoder.result(), 0);
        EXPECT_EQ(decoder.get()->method, SoundDecodeMethodOggVorbis);
        int start = 7, end = 7;
        EXPECT_EQ(GetSoundDecoderLoopPoints(decoder.get(), &start, &end), c.result);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

// Mono 22,050-Hz Vorbis, a chained file and stereo Opus: format, total and
// PCM equal to the library's own decode, whole, in pieces and after a seek.
TEST(SoundDecodeOgg, DecodesLikeTheLibraries)
{
    struct Case {
        const char *file;
        WORD channels;
        DWORD rate;
        int total;
    };
    for (const Case &c : {Case{"mono22.ogg", 1, 22050, 154350 * 2}, Case{"chained.ogg", 1, 22050, 2 * 154350 * 2},
                          Case{"stereo48.opus", 2, 48000, 192000}}) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFixture(c.file);
        int channels = 0;
        const bool opus = std::strstr(c.file, ".opus") != nullptr;
        const Bytes bare = opus ? OpusBare(file, &channels) : VorbisBare(file);
        EXPECT_EQ(static_cast<int>(bare.size()), c.total);

        MemoryStream stream(file);
        ScopedDecoder decoder(stream.access());
        ASSERT_EQ(decoder.result(), 0);
        EXPECT_EQ(decoder.get()->method, opus ? SoundDecodeMethodOpus : SoundDecodeMethodOggVorbis);
        EXPECT_EQ(GetSoundDecoderTotalBytes(decoder.get()), c.total);
        WAVEFORMATEX format = {};
        EXPECT_TRUE(decoder.DecodeAll(&format) == bare);
        EXPECT_TRUE(FormatIs(format, c.channels, c.rate));

        SeekSoundDecoder(decoder.get(), 0);
        // Opus restarts its decoder with a pre-roll after a seek: the samples
        // come back close to, not equal to, a decode from the start.
        const int tolerance = opus ? 256 : 0;
        EXPECT_LE(MaxDifference(decoder.ReadAll(1000), bare, 0), tolerance);
        EXPECT_EQ(IsSoundDecoderAtEnd(decoder.get()), 1);
        const int frame = 12345;
        EXPECT_EQ(SeekSoundDecoder(decoder.get(), frame), 0);
        EXPECT_EQ(IsSoundDecoderAtEnd(decoder.get()), 0);
        Bytes piece(8000);
        ASSERT_EQ(ReadSoundDecoder(decoder.get(), piece.data(), 8000), 8000);
        EXPECT_LE(MaxDifference(piece, bare, static_cast<size_t>(frame) * c.channels * 2), tolerance);
    }
}

TEST(SoundDecodeOgg, Masks)
{
    const Bytes vorbis = ReadFixture("mono22.ogg");
    const Bytes opus = ReadFixture("stereo48.opus");
    struct Case {
        const Bytes *file;
        int mask, result;
    };
    for (const Case &c : {Case{&vorbis, 0x7D, 0}, Case{&vorbis, 0x02, -1}, Case{&opus, 0x7B, 0},
                          Case{&opus, 0x04, -1}}) {
        MemoryStream stream(*c.file);
        ScopedDecoder decoder(stream.access(), c.mask);
        EXPECT_EQ(decoder.result(), c.result) << c.mask;
    }
}

// Every cut of a short file of each kind and seeded mutations: refused, or
// at most the total decoded, and a read in pieces that ends. More rounds
// with QN_SOUND_FUZZ_ROUNDS set.
TEST(SoundDecodeOgg, TruncatedAndMutatedFiles)
{
    const char *rounds = std::getenv("QN_SOUND_FUZZ_ROUNDS");
    const int mutations = rounds != nullptr ? std::atoi(rounds) : 10000;
    auto check = [](const Bytes &image) {
        MemoryStream stream(image);
        ScopedDecoder decoder(stream.access());
        if (decoder.result() != 0) return;
        const int total = GetSoundDecoderTotalBytes(decoder.get());
        ASSERT_GE(total, 0);
        ASSERT_LE(decoder.DecodeAll().size(), static_cast<size_t>(total));
        SeekSoundDecoder(decoder.get(), 0);
        decoder.ReadAll(4096, static_cast<size_t>(total) + (1u << 20));
    };
    uint64_t seed = 0x0665;
    for (const char *name : {"short.ogg", "short.opus"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFixture(name);
        for (size_t cut = 0; cut <= file.size(); ++cut) check(Bytes(file.begin(), file.begin() + cut));
        for (int round = 0; round < mutations; ++round) {
            Bytes b = file;
            const int flips = 1 + static_cast<int>(SplitMix(seed) % 4);
            for (int f = 0; f < flips; ++f) b[SplitMix(seed) % b.size()] = static_cast<uint8_t>(SplitMix(seed));
            if (round % 3 == 0) b.resize(b.size() - SplitMix(seed) % b.size());
            check(b);
        }
    }
}
