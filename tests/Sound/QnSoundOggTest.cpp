// Ogg Vorbis and Opus decoding: loop comments, output formats and totals,
// PCM equal to the libraries' own decode, seeks, masks and broken files, and
// the engine's own Vorbis reader against the library on single, chained and
// video-multiplexed files. The fixtures are made at build time by the
// encoders from sine tones; the video stream is made here by libtheora.

#include "QnLogCapture.h"
#include "QnSoundOggBare.h"
#include "QnVorbisSetupFixture.h"
#include "QnSoundTestWave.h"
#include "QnTestRandom.h"

#include <theora/theoraenc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace Quarn;
using namespace QnTest;

namespace {

// The pages of an Ogg file, each as its bytes.
std::vector<Bytes> Pages(const Bytes &file)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    std::vector<Bytes> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        Bytes b(page.header, page.header + page.header_len);
        b.insert(b.end(), page.body, page.body + page.body_len);
        pages.push_back(std::move(b));
    }
    ogg_sync_clear(&sync);
    return pages;
}

void AppendPage(std::vector<Bytes> &pages, const ogg_page &page)
{
    Bytes b(page.header, page.header + page.header_len);
    b.insert(b.end(), page.body, page.body + page.body_len);
    pages.push_back(std::move(b));
}

// A movie's layout: a 16x16 Theora video of 40 frames made by the project's
// libtheora, its opening page in front of the Vorbis one, its headers next,
// then one video page after each page of `vorbis`.
Bytes WithTheoraStream(const Bytes &vorbis)
{
    th_info info;
    th_info_init(&info);
    info.frame_width = info.pic_width = 16;
    info.frame_height = info.pic_height = 16;
    info.fps_numerator = 25;
    info.fps_denominator = 1;
    info.aspect_numerator = info.aspect_denominator = 1;
    info.pixel_fmt = TH_PF_420;
    info.quality = 16;
    th_enc_ctx *encoder = th_encode_alloc(&info);
    EXPECT_NE(encoder, nullptr);
    if (encoder == nullptr) return {};
    th_comment comment;
    th_comment_init(&comment);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7E0);
    std::vector<Bytes> opening, headers, frames;
    ogg_packet packet;
    ogg_page page;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_flush(&stream, &page) != 0) AppendPage(opening.empty() ? opening : headers, page);
    }
    uint8_t luma[16 * 16], chroma[8 * 8];
    std::memset(chroma, 128, sizeof(chroma));
    th_ycbcr_buffer picture = {{16, 16, 16, luma}, {8, 8, 8, chroma}, {8, 8, 8, chroma}};
    constexpr int FRAMES = 40;
    for (int frame = 0; frame < FRAMES; ++frame) {
        for (int i = 0; i < 256; ++i) luma[i] = static_cast<uint8_t>(frame * 5 + i);
        th_encode_ycbcr_in(encoder, picture);
        while (th_encode_packetout(encoder, frame == FRAMES - 1, &packet) > 0) ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_flush(&stream, &page) != 0) AppendPage(frames, page);
    }
    th_encode_free(encoder);
    th_comment_clear(&comment);
    th_info_clear(&info);
    ogg_stream_clear(&stream);

    const std::vector<Bytes> audio = Pages(vorbis);
    EXPECT_GT(audio.size(), 2u);
    Bytes out;
    auto add = [&out](const Bytes &b) { out.insert(out.end(), b.begin(), b.end()); };
    for (const Bytes &b : opening) add(b);
    add(audio.at(0));
    for (const Bytes &b : headers) add(b);
    for (size_t i = 1; i < audio.size(); ++i) {
        add(audio[i]);
        if (i - 1 < frames.size()) add(frames[i - 1]);
    }
    for (size_t i = audio.size() - 1; i < frames.size(); ++i) add(frames[i]);
    return out;
}

// Up to `count` bytes through ReadSoundDecoder.
Bytes ReadBytes(SoundDecoder *decoder, size_t count)
{
    Bytes out(count);
    size_t have = 0;
    while (have < count) {
        const int n = ReadSoundDecoder(decoder, out.data() + have, static_cast<int>(count - have));
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    out.resize(have);
    return out;
}

bool FormatIs(const WAVEFORMATEX &f, WORD channels, DWORD rate)
{
    return f.wFormatTag == 1 && f.nChannels == channels && f.nSamplesPerSec == rate && f.wBitsPerSample == 16 &&
           f.nBlockAlign == channels * 2 && f.nAvgBytesPerSec == rate * channels * 2 && f.cbSize == 0;
}

// A damaged image through one reader: refused, or at most the total
// decoded, and a read in pieces that ends.
void DecodeIfOpened(const Bytes &image, int variant)
{
    MemoryStream stream(image);
    ScopedDecoder decoder(stream.access(), 0, 2, variant);
    if (decoder.result() != 0) return;
    const int total = GetSoundDecoderTotalBytes(decoder.get());
    ASSERT_GE(total, 0);
    ASSERT_LE(decoder.DecodeAll().size(), static_cast<size_t>(total));
    SeekSoundDecoder(decoder.get(), 0);
    decoder.ReadAll(4096, static_cast<size_t>(total) + (1u << 20));
}

// Whether libvorbis itself takes the three headers of the file's first
// Vorbis stream.
bool LibraryTakesHeaders(const Bytes &file)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::memcpy(ogg_sync_buffer(&sync, static_cast<long>(file.size())), file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    ogg_stream_state stream;
    int serial = -1, taken = 0;
    ogg_page page;
    while (taken < 3 && ogg_sync_pageout(&sync, &page) == 1) {
        if (serial < 0 && ogg_page_bos(&page) && page.body_len >= 7 && std::memcmp(page.body, "\x01vorbis", 7) == 0) {
            serial = ogg_page_serialno(&page);
            ogg_stream_init(&stream, serial);
        }
        if (serial < 0 || ogg_page_serialno(&page) != serial) continue;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (taken < 3 && ogg_stream_packetout(&stream, &packet) == 1 &&
               vorbis_synthesis_headerin(&info, &comment, &packet) == 0)
            ++taken;
    }
    if (serial >= 0) ogg_stream_clear(&stream);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ogg_sync_clear(&sync);
    return taken == 3;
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
        const bool opus = std::strstr(c.file, ".opus") != nullptr;
        // The library's own decode; after a seek, its own seek of the same
        // file, done on a handle with the same history as the decoder's
        // (Opus restarts its decoder with a pre-roll there, so the samples
        // need not match a decode from the start).
        BareOggReader library(file, opus);
        const Bytes bare = library.Read();
        EXPECT_EQ(static_cast<int>(bare.size()), c.total);

        MemoryStream stream(file);
        ScopedDecoder decoder(stream.access());
        ASSERT_EQ(decoder.result(), 0);
        EXPECT_EQ(decoder.get()->method, opus ? SoundDecodeMethodOpus : SoundDecodeMethodOggVorbis);
        EXPECT_EQ(GetSoundDecoderTotalBytes(decoder.get()), c.total);
        WAVEFORMATEX format = {};
        EXPECT_TRUE(decoder.DecodeAll(&format) == bare);
        EXPECT_TRUE(FormatIs(format, c.channels, c.rate));

        EXPECT_EQ(SeekSoundDecoder(decoder.get(), 0), 0);
        library.Seek(0);
        EXPECT_TRUE(decoder.ReadAll(1000) == library.Read());
        EXPECT_EQ(IsSoundDecoderAtEnd(decoder.get()), 1);
        // Pieces of random sizes mix reads straight into the caller's block
        // (a whole work size or more asked for) with reads through the work
        // buffer; the bytes stay the library's.
        EXPECT_EQ(SeekSoundDecoder(decoder.get(), 0), 0);
        library.Seek(0);
        uint64_t seed = 0x0991E5 + static_cast<uint64_t>(c.total);
        Bytes pieces;
        for (;;) {
            Bytes piece(1 + SplitMix(seed) % 10000);
            const int n = ReadSoundDecoder(decoder.get(), piece.data(), static_cast<int>(piece.size()));
            if (n <= 0) break;
            pieces.insert(pieces.end(), piece.begin(), piece.begin() + n);
        }
        EXPECT_TRUE(pieces == library.Read());
        for (int frame : {12345, 1, c.total / c.channels / 2 - 3000}) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(SeekSoundDecoder(decoder.get(), frame), 0);
            EXPECT_EQ(IsSoundDecoderAtEnd(decoder.get()), 0);
            library.Seek(frame);
            EXPECT_TRUE(ReadBytes(decoder.get(), 8000) == library.Read(8000));
        }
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

// Every cut of a short file of each kind and seeded mutations, Vorbis through
// both readers: refused, or at most the total decoded, and a read in pieces
// that ends. More rounds
// with QN_SOUND_FUZZ_ROUNDS set.
TEST(SoundDecodeOgg, TruncatedAndMutatedFiles)
{
    const char *rounds = std::getenv("QN_SOUND_FUZZ_ROUNDS");
    const int mutations = rounds != nullptr ? std::atoi(rounds) : 10000;
    auto checkWith = [](const Bytes &image, int variant) { DecodeIfOpened(image, variant); };
    uint64_t seed = 0x0665;
    struct Case {
        const char *name;
        int variant;
    };
    for (const Case &c : {Case{"short.ogg", 0}, Case{"short.ogg", 1}, Case{"short.opus", 0}}) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.variant);
        const Bytes file = ReadFixture(c.name);
        auto check = [&](const Bytes &image) { checkWith(image, c.variant); };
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

// Set-up headers the library's own checks take and that later make it
// divide by zero: a residue that decodes with a book of no dimension, and a
// codebook whose code has too many leaves (the library fails to start its
// decoder, keeps the half-built books and decodes with them on the next
// read). Both readers refuse such a file alone and behind a video stream; as
// the second link of a chain the library's reader refuses the file and the
// engine's own reader leaves that link out.
TEST(SoundDecodeOgg, SetUpHeadersTheLibraryWouldDivideByZeroWithAreRefused)
{
    struct Damage {
        const char *name;
        Bytes (*make)(const Bytes &);
    };
    const Damage damages[] = {{"stage book of no dimension", WithDimensionlessStageBook},
                              {"overfull codebook", WithOverfullCodebook}};
    for (const Damage &damage : damages) {
        for (const char *name : {"short.ogg", "stereo44.ogg"}) {
            SCOPED_TRACE(testing::Message() << damage.name << ", " << name);
            const Bytes sound = ReadFixture(name);
            const Bytes damaged = damage.make(sound);
            ASSERT_FALSE(damaged.empty());
            ASSERT_TRUE(LibraryTakesHeaders(damaged));
            Bytes joined = sound;
            joined.insert(joined.end(), damaged.begin(), damaged.end());
            const Bytes chained = joined;
            const Bytes withVideo = WithTheoraStream(damaged);
            for (const Bytes *file : {&damaged, &withVideo, &chained}) {
                for (int variant : {0, 1}) {
                    MemoryStream stream(*file);
                    ScopedDecoder decoder(stream.access(), 0, 2, variant);
                    if (file == &chained && variant == 1) {
                        MemoryStream alone(sound);
                        ScopedDecoder first(alone.access(), 0, 2, 1);
                        ASSERT_EQ(decoder.result(), 0);
                        EXPECT_EQ(decoder.DecodeAll(), first.DecodeAll());
                        continue;
                    }
                    EXPECT_EQ(decoder.result(), -1) << "variant " << variant << ", " << file->size() << " bytes";
                }
            }
        }
    }
}

// Seeded byte changes in the headers of a short file with the checksums
// made to fit, so that every change reaches the readers' header checks and
// the decoders: nothing crashes or hangs, and what opens decodes at most its
// total. 2,000 files a reader with QUARN_LONG_FUZZ set.
TEST(SoundDecodeOgg, HeaderDamageWithFittingChecksums)
{
    const int rounds = std::getenv("QUARN_LONG_FUZZ") != nullptr ? 2000 : 150;
    const Bytes file = ReadFixture("short.ogg");
    // The first two pages hold the three headers.
    size_t headerEnd = 0;
    for (int page = 0; page < 2; ++page) {
        const size_t segments = file.at(headerEnd + 26);
        size_t body = 0;
        for (size_t k = 0; k < segments; ++k) body += file.at(headerEnd + 27 + k);
        headerEnd += 27 + segments + body;
    }
    uint64_t seed = 0x5E7A;
    for (int round = 0; round < rounds; ++round) {
        Bytes b = file;
        const int changes = 1 + static_cast<int>(SplitMix(seed) % 7);
        for (int k = 0; k < changes; ++k) b[28 + SplitMix(seed) % (headerEnd - 28)] ^= static_cast<uint8_t>(1 + SplitMix(seed) % 255);
        RechecksumPages(b);
        for (int variant : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", variant " << variant);
            DecodeIfOpened(b, variant);
        }
    }
}

// The engine's own reader and the library on the same files: a single link,
// a chained file, loop comments and a video stream in front of the sound.
// Totals, formats, loop points and the whole decode (16- and 8-bit) are the
// same, and a seek lands on the samples the library's own seek gives.
TEST(SoundDecodeOgg, VariantDecodesLikeTheLibrary)
{
    struct Case {
        const char *name;
        Bytes file;
    };
    const Case cases[] = {{"mono22.ogg", ReadFixture("mono22.ogg")},
                          {"chained.ogg", ReadFixture("chained.ogg")},
                          {"loop-both.ogg", ReadFixture("loop-both.ogg")},
                          {"theora + loop-both.ogg", WithTheoraStream(ReadFixture("loop-both.ogg"))}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bare = VorbisBare(c.file);
        ASSERT_FALSE(bare.empty());
        for (int bytes : {2, 1}) {
            SCOPED_TRACE(bytes);
            MemoryStream libraryStream(c.file), variantStream(c.file);
            ScopedDecoder library(libraryStream.access(), 0, bytes, 0);
            ScopedDecoder variant(variantStream.access(), 0, bytes, 1);
            ASSERT_EQ(library.result(), 0);
            ASSERT_EQ(variant.result(), 0);
            EXPECT_EQ(variant.get()->method, SoundDecodeMethodOggVorbis);
            const int total = GetSoundDecoderTotalBytes(library.get());
            EXPECT_EQ(GetSoundDecoderTotalBytes(variant.get()), total);
            EXPECT_EQ(static_cast<size_t>(total), bare.size() / 2 * static_cast<size_t>(bytes));
            int loop[2][2] = {{7, 7}, {7, 7}};
            EXPECT_EQ(GetSoundDecoderLoopPoints(variant.get(), &loop[1][0], &loop[1][1]),
                      GetSoundDecoderLoopPoints(library.get(), &loop[0][0], &loop[0][1]));
            EXPECT_EQ(loop[1][0], loop[0][0]);
            EXPECT_EQ(loop[1][1], loop[0][1]);
            WAVEFORMATEX formats[2] = {};
            const Bytes fromLibrary = library.DecodeAll(&formats[0]);
            EXPECT_TRUE(variant.DecodeAll(&formats[1]) == fromLibrary);
            EXPECT_EQ(std::memcmp(&formats[0], &formats[1], sizeof(WAVEFORMATEX)), 0);
            if (bytes == 2) {
                EXPECT_TRUE(fromLibrary == bare);
            }
        }
        MemoryStream stream(c.file);
        ScopedDecoder variant(stream.access(), 0, 2, 1);
        const int frames = static_cast<int>(bare.size() / 2);
        for (int frame : {12345, 1, frames / 2 + 7, frames - 100, 0}) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(SeekSoundDecoder(variant.get(), frame), 0);
            EXPECT_TRUE(ReadBytes(variant.get(), 8000) == VorbisBare(c.file, frame, 8000));
        }
    }
}
