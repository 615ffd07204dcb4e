// The archive LZ codec and the packed binary text.

#include "File/QnArchive_Codec.h"

#include "QnTestFence.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Encode(const Bytes &data)
{
    Bytes out(2 * data.size() + ARCHIVE_LZ_HEADER_SIZE);
    const int n = EncodeArchiveLz(data.data(), static_cast<int>(data.size()), out.data());
    EXPECT_GE(n, ARCHIVE_LZ_HEADER_SIZE);
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes Decode(const Bytes &block)
{
    const int size = DecodeArchiveLz(block.data(), nullptr);
    Bytes out(static_cast<size_t>(size) + 1, 0xEE);
    EXPECT_EQ(DecodeArchiveLz(block.data(), out.data()), size);
    EXPECT_EQ(out.back(), 0xEE) << "decoder wrote past the decoded size";
    out.pop_back();
    return out;
}


Bytes RandomBytes(size_t n, uint64_t seed)
{
    Bytes b(n);
    for (auto &x : b) x = static_cast<unsigned char>(QnTest::SplitMix(seed) >> 56);
    return b;
}

Bytes Text(size_t n)
{
    const std::string words = "the quick brown fox jumps over the lazy dog while the mist rolls down the mountain; ";
    Bytes b;
    uint64_t seed = 7;
    while (b.size() < n) {
        const size_t at = QnTest::SplitMix(seed) % words.size();
        for (size_t i = at; i < words.size() && b.size() < n; ++i) b.push_back(static_cast<unsigned char>(words[i]));
    }
    return b;
}

uint32_t U32(const Bytes &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

} // namespace

TEST(ArchiveLz, EmptyDataIsAHeaderOnly)
{
    const Bytes block = Encode({});
    ASSERT_EQ(block.size(), 9u);
    EXPECT_EQ(U32(block, 0), 0u);
    EXPECT_EQ(U32(block, 4), 9u);
    EXPECT_EQ(block[8], 255);
    EXPECT_EQ(DecodeArchiveLz(block.data(), nullptr), 0);
    unsigned char sentinel = 0xEE;
    EXPECT_EQ(DecodeArchiveLz(block.data(), &sentinel), 0);
    EXPECT_EQ(sentinel, 0xEE);
}

TEST(ArchiveLz, KeyChoice)
{
    Bytes all;
    for (int r = 0; r < 3; ++r)
        for (int v = 0; v < 256; ++v) all.push_back(static_cast<unsigned char>(v));
    EXPECT_EQ(Encode(all)[8], 255);

    // Every value but 0x41 and 0x42 appears; the higher rare value wins.
    Bytes rare;
    for (int v = 0; v < 256; ++v)
        if (v != 0x41 && v != 0x42) rare.push_back(static_cast<unsigned char>(v));
    EXPECT_EQ(Encode(rare)[8], 0x42);

    // A byte equal to the key is written twice: here the data holds each value
    // once, so 255 is the key and no match is long enough to be taken.
    const Bytes block = Encode(all.size() ? Bytes(all.begin(), all.begin() + 256) : Bytes{});
    EXPECT_EQ(block[8], 0xFF);
    ASSERT_EQ(block.size(), 9u + 256u + 1u);
    EXPECT_EQ(block[9 + 255], 0xFF);
    EXPECT_EQ(block[9 + 256], 0xFF);
    EXPECT_EQ(Decode(block), Bytes(all.begin(), all.begin() + 256));
}

TEST(ArchiveLz, LongRunIsOneLiteralAndNearMatches)
{
    const Bytes run(10000, 'x');
    const Bytes block = Encode(run);
    const int key = block[8];
    ASSERT_NE(key, 'x');
    size_t i = 9;
    ASSERT_EQ(block[i++], 'x');
    size_t produced = 1;
    while (i < block.size()) {
        ASSERT_EQ(block[i], key);
        int code = block[i + 1];
        if (code > key) --code;
        i += 2;
        size_t length = static_cast<size_t>((code >> 3) & 31);
        if (code & 4) length |= static_cast<size_t>(block[i++]) << 5;
        length += 4;
        ASSERT_EQ(code & 3, 0) << "distance 1 needs one byte";
        EXPECT_EQ(block[i++], 0) << "distance - 1";
        EXPECT_LE(length, 8195u);
        produced += length;
    }
    EXPECT_EQ(produced, run.size());
    EXPECT_EQ(Decode(block), run);
}

TEST(ArchiveLz, RoundTrips)
{
    const Bytes samples[] = {
        {}, {1}, {1, 2, 3}, {9, 9, 9, 9}, {5, 5, 5, 5, 5}, Text(1024), Text(200000),
        RandomBytes(3u << 20, 42),
    };
    for (const Bytes &data : samples) {
        SCOPED_TRACE(data.size());
        const Bytes block = Encode(data);
        EXPECT_EQ(U32(block, 0), data.size());
        EXPECT_EQ(U32(block, 4), block.size());
        EXPECT_EQ(Decode(block), data);
    }
    // Text shrinks; random data grows by at most the escapes it needs.
    EXPECT_LT(Encode(Text(200000)).size(), 200000u / 3);
}

TEST(ArchiveLz, HandWrittenTokens)
{
    // key 0x10: "ab", a match of 6 at distance 2 (overlapping), a literal key,
    // then a match of 40 (extra length byte) at distance 300 reaching back
    // over the zeros that follow "ab".
    Bytes block = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 'a', 'b'};
    block.push_back(0x10);
    block.push_back(static_cast<unsigned char>((6 - 4) << 3));   // code 0x10 would equal the key...
    block.push_back(1);                                             // distance - 1
    block.push_back(0x10);
    block.push_back(0x10);                                          // literal key
    Bytes expected = {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 0x10};
    // Pad with literals so that distance 300 is valid, then copy 40 bytes.
    for (int i = 0; i < 300; ++i) {
        block.push_back(static_cast<unsigned char>(0x20 + i % 50));
        expected.push_back(static_cast<unsigned char>(0x20 + i % 50));
    }
    const int extra = 40 - 4;   // 36: low five bits 4, flag, high part 1
    int code = ((extra & 31) << 3) | 4 | 1;
    if (code >= 0x10) ++code;
    block.push_back(0x10);
    block.push_back(static_cast<unsigned char>(code));
    block.push_back(static_cast<unsigned char>(extra >> 5));
    block.push_back((300 - 1) & 0xFF);
    block.push_back((300 - 1) >> 8);
    const size_t start = expected.size() - 300;
    for (int i = 0; i < 40; ++i) expected.push_back(expected[start + i]);
    // The code byte 0x10 above equals the key, so it must have been written as 0x11.
    block[12] = 0x11;
    const uint32_t decoded = static_cast<uint32_t>(expected.size());
    const uint32_t encoded = static_cast<uint32_t>(block.size());
    std::memcpy(block.data(), &decoded, 4);
    std::memcpy(block.data() + 4, &encoded, 4);
    EXPECT_EQ(Decode(block), expected);
}

TEST(ArchiveLz, DamagedBlocksFailCleanly)
{
    const Bytes data = Text(5000);
    const Bytes block = Encode(data);
    Bytes out(data.size() + 64);

    struct Case {
        const char *what;
        Bytes block;
    };
    Bytes shortHeader(block.begin(), block.begin() + 5);
    Bytes truncated(block.begin(), block.begin() + static_cast<long>(block.size() / 2));
    Bytes sizeTooLarge = block;
    sizeTooLarge[0] ^= 0x40;
    Bytes distanceClass3 = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 'a', 0x10, 3, 0, 0, 0, 0};
    Bytes farDistance = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 'a', 0x10, 0x00, 5};
    Bytes danglingKey = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 'a', 0x10};
    const Case cases[] = {
        {"header only partly there", shortHeader},
        {"truncated block", truncated},
        {"decoded size disagrees with the tokens", sizeTooLarge},
        {"distance class 3", distanceClass3},
        {"distance beyond the output", farDistance},
        {"escape byte at the very end", danglingKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = c.block;
        if (b.size() >= 9 && c.block.size() != shortHeader.size() && &c != &cases[1] && &c != &cases[2]) {
            const uint32_t encoded = static_cast<uint32_t>(b.size());
            const uint32_t decoded = 5;
            std::memcpy(b.data(), &decoded, 4);
            std::memcpy(b.data() + 4, &encoded, 4);
        }
        EXPECT_EQ(DecodeArchiveLzBounded(b.data(), b.size(), out.data(), out.size()), -1);
    }
    // The truncated block's header still names the whole size: the bounded form refuses it.
    EXPECT_EQ(DecodeArchiveLzBounded(truncated.data(), truncated.size(), out.data(), out.size()), -1);
    // Output too small for the decoded size.
    EXPECT_EQ(DecodeArchiveLzBounded(block.data(), block.size(), out.data(), data.size() - 1), -1);
}

TEST(ArchiveLz, MutatedBlocksNeverOverrun)
{
    const Bytes data = Text(4000);
    const Bytes block = Encode(data);
    uint64_t seed = 0xF022;
    Bytes out(data.size() + 16);
    for (int round = 0; round < 10000; ++round) {
        Bytes b = block;
        const int flips = 1 + static_cast<int>(QnTest::SplitMix(seed) % 4);
        for (int f = 0; f < flips; ++f) b[QnTest::SplitMix(seed) % b.size()] = static_cast<unsigned char>(QnTest::SplitMix(seed));
        b.resize(b.size() - QnTest::SplitMix(seed) % (round % 3 == 0 ? b.size() : 2));
        std::fill(out.begin(), out.end(), 0xEE);
        const int n = DecodeArchiveLzBounded(b.data(), b.size(), out.data(), data.size());
        ASSERT_TRUE(n == -1 || (n >= 0 && static_cast<size_t>(n) <= data.size()));
        for (size_t i = data.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
    }
}

// ---- The decoder against a plain byte-by-byte reference -----------------------

namespace {

// Decodes token by token, one byte at a time, with every bound tested: the
// behaviour the fast decoder must keep (-1 for anything it cannot do within
// the block and the output).
int ReferenceDecode(const unsigned char *block, size_t blockBytes, unsigned char *out, size_t capacity)
{
    if (blockBytes < 9) return -1;
    const Bytes header(block, block + 9);
    const size_t decoded = U32(header, 0);
    const size_t encoded = U32(header, 4);
    if (decoded > 0x7FFFFFFF || encoded < 9 || encoded > blockBytes || decoded > capacity) return -1;
    const int key = block[8];
    size_t in = 9, at = 0;
    while (in < encoded) {
        if (block[in] != key) {
            if (at == decoded) return -1;
            out[at++] = block[in++];
            continue;
        }
        if (encoded - in < 2) return -1;
        int code = block[in + 1];
        in += 2;
        if (code == key) {
            if (at == decoded) return -1;
            out[at++] = static_cast<unsigned char>(key);
            continue;
        }
        if (code > key) --code;
        size_t length = static_cast<size_t>((code >> 3) & 31);
        if (code & 4) {
            if (in == encoded) return -1;
            length |= static_cast<size_t>(block[in++]) << 5;
        }
        length += 4;
        const size_t distanceBytes = static_cast<size_t>(code & 3) + 1;
        if (distanceBytes == 4 || encoded - in < distanceBytes) return -1;
        size_t distance = 1;
        for (size_t i = 0; i < distanceBytes; ++i) distance += static_cast<size_t>(block[in + i]) << (8 * i);
        in += distanceBytes;
        if (distance > at || length > decoded - at) return -1;
        for (size_t i = 0; i < length; ++i, ++at) out[at] = out[at - distance];
    }
    return at == decoded ? static_cast<int>(decoded) : -1;
}

void AppendMatch(Bytes &block, int key, size_t length, size_t distance)
{
    const size_t extra = length - 4;
    const int distanceClass = distance - 1 < 256 ? 0 : distance - 1 < 65536 ? 1 : 2;
    int code = static_cast<int>(((extra & 31) << 3) | (extra >= 32 ? 4 : 0)) | distanceClass;
    if (code >= key) ++code;
    block.push_back(static_cast<unsigned char>(key));
    block.push_back(static_cast<unsigned char>(code));
    if (extra >= 32) block.push_back(static_cast<unsigned char>(extra >> 5));
    for (int i = 0; i <= distanceClass; ++i) block.push_back(static_cast<unsigned char>((distance - 1) >> (8 * i)));
}

void AppendLiteral(Bytes &block, int key, unsigned char byte)
{
    block.push_back(byte);
    if (byte == key) block.push_back(byte);
}

void SetHeader(Bytes &block, size_t decoded)
{
    const uint32_t sizes[2] = {static_cast<uint32_t>(decoded), static_cast<uint32_t>(block.size())};
    std::memcpy(block.data(), sizes, 8);
}

} // namespace

// Every distance 1-70 (the short ones repeat a pattern shorter than the
// decoder's 16-byte pieces) with every length 4-300, followed by a few
// literals or none, so the match ends exactly at the output's end, just
// before it, or far enough away for the wide copy. Block and output both end
// at a guard page.
TEST(ArchiveLz, EveryShortDistanceAndLength)
{
    QnTest::FencedBuffer blockFence(1024), outFence(1024);
    uint64_t seed = 0x1D57;
    for (size_t distance = 1; distance <= 70; ++distance) {
        const int key = static_cast<int>((distance * 37) & 0xFF);
        Bytes prefix(70);
        for (unsigned char &b : prefix) b = static_cast<unsigned char>(key + 1 + QnTest::SplitMix(seed) % 255);
        for (size_t length = 4; length <= 300; ++length) {
            for (size_t tail : {0, 1, 15, 16, 17, 40}) {
                Bytes block(9, 0), expected;
                block[8] = static_cast<unsigned char>(key);
                for (unsigned char b : prefix) {
                    AppendLiteral(block, key, b);
                    expected.push_back(b);
                }
                AppendMatch(block, key, length, distance);
                for (size_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
                for (size_t i = 0; i < tail; ++i) {
                    AppendLiteral(block, key, static_cast<unsigned char>(i * 7));
                    expected.push_back(static_cast<unsigned char>(i * 7));
                }
                SetHeader(block, expected.size());
                unsigned char *in = blockFence.Last(block.size());
                std::memcpy(in, block.data(), block.size());
                unsigned char *out = outFence.Last(expected.size());
                ASSERT_EQ(DecodeArchiveLzBounded(in, block.size(), out, expected.size()),
                          static_cast<int>(expected.size()))
                    << "distance " << distance << " length " << length << " tail " << tail;
                ASSERT_EQ(std::memcmp(out, expected.data(), expected.size()), 0)
                    << "distance " << distance << " length " << length << " tail " << tail;
            }
        }
    }
}

// Random token streams (literal runs with escaped keys, matches of any
// length and of distances near and far) decode exactly as the reference
// decodes them, at every output capacity around the decoded size.
TEST(ArchiveLz, RandomTokenStreamsMatchTheReference)
{
    uint64_t seed = 0x70CE;
    for (int round = 0; round < 300; ++round) {
        const int key = static_cast<int>(QnTest::SplitMix(seed) & 0xFF);
        Bytes block(9, 0);
        block[8] = static_cast<unsigned char>(key);
        size_t produced = 0;
        const int tokens = 1 + static_cast<int>(QnTest::SplitMix(seed) % 60);
        for (int t = 0; t < tokens; ++t) {
            const uint64_t draw = QnTest::SplitMix(seed);
            if (produced == 0 || draw % 3 == 0) {
                const size_t run = 1 + (draw >> 8) % 40;
                for (size_t i = 0; i < run; ++i) {
                    // Now and then a key byte, which must come doubled.
                    const unsigned char b = (draw >> (16 + i % 40)) % 9 == 0 ? static_cast<unsigned char>(key)
                                                                               : static_cast<unsigned char>(QnTest::SplitMix(seed));
                    AppendLiteral(block, key, b);
                }
                produced += run;
            } else {
                const size_t length = 4 + ((draw >> 8) % 4 == 0 ? (draw >> 16) % 8192 : (draw >> 16) % 40);
                const size_t distance = 1 + ((draw >> 40) % 2 == 0 ? (draw >> 42) % 20 : (draw >> 42) % produced);
                AppendMatch(block, key, length, distance < produced ? distance : produced);
                produced += length;
            }
        }
        SetHeader(block, produced);
        Bytes want(produced);
        ASSERT_EQ(ReferenceDecode(block.data(), block.size(), want.data(), want.size()), static_cast<int>(produced));
        for (size_t capacity : {produced, produced + 1, produced + 100}) {
            Bytes got(capacity + 32, 0xEE);
            ASSERT_EQ(DecodeArchiveLzBounded(block.data(), block.size(), got.data(), capacity),
                      static_cast<int>(produced));
            EXPECT_EQ(std::memcmp(got.data(), want.data(), produced), 0) << "round " << round;
            for (size_t i = produced; i < got.size(); ++i) ASSERT_EQ(got[i], 0xEE) << "round " << round;
        }
    }
}

namespace {

// A token stream that changes character along the way, as archives holding
// both text and pictures do: stretches of short literal runs between short
// matches, stretches of matches back to back, and stretches of literal runs
// longer than the decoder looks ahead for the key, all with literal keys
// among the literals and with near and far distances. The decoder changes
// its way of reading the stream with the stretches, so every kind of token
// meets both ways, and both ways meet the ends of the block and the output.
// Each stream starts at a new key.
Bytes MixedStream(uint64_t &seed, size_t &produced)
{
    const int key = static_cast<int>(QnTest::SplitMix(seed) & 0xFF);
    Bytes block(9, 0);
    block[8] = static_cast<unsigned char>(key);
    produced = 0;
    const int stretches = 1 + static_cast<int>(QnTest::SplitMix(seed) % 6);
    for (int s = 0; s < stretches; ++s) {
        const uint64_t kind = QnTest::SplitMix(seed) % 3;
        const int tokens = 1 + static_cast<int>(QnTest::SplitMix(seed) % 300);
        for (int t = 0; t < tokens; ++t) {
            const uint64_t draw = QnTest::SplitMix(seed);
            size_t run = kind == 0   ? (draw % 10 == 0 ? 0 : 1 + (draw >> 8) % 12)
                         : kind == 1 ? (draw % 10 == 0 ? 1 + (draw >> 8) % 3 : 0)
                                     : 20 + (draw >> 8) % 60;
            if (produced == 0 && run == 0) run = 1;
            for (size_t i = 0; i < run; ++i) {
                const uint64_t b = QnTest::SplitMix(seed);
                AppendLiteral(block, key, b % 16 == 0 ? static_cast<unsigned char>(key) : static_cast<unsigned char>(b >> 8));
            }
            produced += run;
            const size_t length = 4 + ((draw >> 16) % 8 == 0 ? (draw >> 20) % 300 : (draw >> 20) % 6);
            const size_t distance = 1 + ((draw >> 32) % 2 ? (draw >> 40) % 40 : (draw >> 40) % produced);
            AppendMatch(block, key, length, distance < produced ? distance : produced);
            produced += length;
        }
    }
    // Half of them end on a match that reaches into the output's last 32
    // bytes, most often followed by 30 or 31 literal keys: then its 5-byte
    // token starts before the block's last 64 bytes, and the decoder meets
    // it while still reading widely.
    const uint64_t draw = QnTest::SplitMix(seed);
    if (draw % 2) {
        const size_t length = 36 + (draw >> 8) % 90;
        const size_t distance = produced > 256 ? 257 + (draw >> 20) % (produced - 256) : 1 + (draw >> 20) % produced;
        AppendMatch(block, key, length, distance);
        produced += length;
        if ((draw >> 50) % 4 != 0) {
            const size_t keys = 30 + (draw >> 52) % 2;
            for (size_t i = 0; i < keys; ++i) AppendLiteral(block, key, static_cast<unsigned char>(key));
            produced += keys;
        }
    }
    SetHeader(block, produced);
    return block;
}

} // namespace

// Mixed streams decode as the reference decodes them, with the block and the
// output each ending at a guard page; so do damaged and truncated copies.
TEST(ArchiveLz, MixedStreamsMatchTheReference)
{
    uint64_t seed = 0x31CED;
    QnTest::FencedBuffer blockFence(1 << 20), outFence(1 << 20), wantFence(1 << 20);
    for (int round = 0; round < 200; ++round) {
        size_t produced = 0;
        const Bytes block = MixedStream(seed, produced);
        ASSERT_LE(produced, size_t(1) << 20);
        unsigned char *want = wantFence.Last(produced);
        ASSERT_EQ(ReferenceDecode(block.data(), block.size(), want, produced), static_cast<int>(produced));
        unsigned char *in = blockFence.Last(block.size());
        std::memcpy(in, block.data(), block.size());
        unsigned char *out = outFence.Last(produced);
        ASSERT_EQ(DecodeArchiveLzBounded(in, block.size(), out, produced), static_cast<int>(produced)) << "round " << round;
        ASSERT_EQ(std::memcmp(out, want, produced), 0) << "round " << round;

        for (int damage = 0; damage < 20; ++damage) {
            Bytes b = block;
            const int flips = static_cast<int>(QnTest::SplitMix(seed) % 4);
            for (int f = 0; f < flips; ++f)
                b[9 + QnTest::SplitMix(seed) % (b.size() - 9)] = static_cast<unsigned char>(QnTest::SplitMix(seed));
            const size_t cut = damage % 2 ? b.size() - 8 : std::min<size_t>(40, b.size() - 8);
            b.resize(b.size() - QnTest::SplitMix(seed) % cut);
            if (b.size() >= 9) {
                // Keep the header's word on the size, so that the tokens are read.
                const uint32_t encoded = static_cast<uint32_t>(b.size());
                std::memcpy(b.data() + 4, &encoded, 4);
            }
            in = blockFence.Last(b.size());
            std::memcpy(in, b.data(), b.size());
            const int expected = ReferenceDecode(in, b.size(), want, produced);
            const int n = DecodeArchiveLzBounded(in, b.size(), out, produced);
            ASSERT_EQ(n, expected) << "round " << round << " damage " << damage;
            if (n > 0) {
                ASSERT_EQ(std::memcmp(out, want, static_cast<size_t>(n)), 0) << "round " << round;
            }
        }
    }
}

// Damaged blocks of text, runs and noise, each in memory that ends at a guard
// page with an output that does too: the decoder agrees with the reference
// on every one (the same bytes, or -1) and never touches a byte beyond
// either buffer.
TEST(ArchiveLz, MutatedBlocksStayInsideTheirBuffers)
{
    Bytes data = Text(3000);
    const Bytes noise = RandomBytes(1500, 0xA11);
    data.insert(data.end(), noise.begin(), noise.end());
    data.insert(data.end(), 700, 'z');
    for (int i = 0; i < 400; ++i) data.push_back(static_cast<unsigned char>("abc"[i % 3]));
    const Bytes block = Encode(data);
    QnTest::FencedBuffer blockFence(block.size()), outFence(data.size()), wantFence(data.size());
    uint64_t seed = 0xFE7CE;
    for (int round = 0; round < 10000; ++round) {
        Bytes b = block;
        const int flips = 1 + static_cast<int>(QnTest::SplitMix(seed) % 4);
        for (int f = 0; f < flips; ++f) b[QnTest::SplitMix(seed) % b.size()] = static_cast<unsigned char>(QnTest::SplitMix(seed));
        b.resize(b.size() - QnTest::SplitMix(seed) % (round % 3 == 0 ? b.size() : 2));
        // The output capacity is the undamaged size, whatever the header says now.
        unsigned char *in = blockFence.Last(b.size());
        std::memcpy(in, b.data(), b.size());
        unsigned char *out = outFence.Last(data.size());
        unsigned char *want = wantFence.Last(data.size());
        const int expected = ReferenceDecode(in, b.size(), want, data.size());
        const int n = DecodeArchiveLzBounded(in, b.size(), out, data.size());
        ASSERT_EQ(n, expected) << "round " << round;
        if (n > 0) {
            ASSERT_EQ(std::memcmp(out, want, static_cast<size_t>(n)), 0) << "round " << round;
        }
    }
}

TEST(BinaryText, LengthsAndRoundTrips)
{
    struct Case {
        int size, length;
    };
    for (const Case &c : {Case{0, 5}, Case{7, 13}, Case{8, 15}, Case{1, 7}, Case{14, 21}})
        EXPECT_EQ(EncodeBinaryText(nullptr, c.size, nullptr), c.length) << c.size;

    for (int size = 0; size <= 20; ++size) {
        const Bytes data = RandomBytes(static_cast<size_t>(size), 100 + static_cast<uint64_t>(size));
        std::string text(static_cast<size_t>(EncodeBinaryText(data.data(), size, nullptr)), '\0');
        ASSERT_EQ(EncodeBinaryText(data.data(), size, text.data()), static_cast<int>(text.size()));
        EXPECT_EQ(DecodeBinaryText(text.data(), nullptr), size);
        Bytes out(static_cast<size_t>(size) + 1, 0xEE);
        EXPECT_EQ(DecodeBinaryText(text.data(), out.data()), size);
        EXPECT_EQ(out.back(), 0xEE);
        out.pop_back();
        EXPECT_EQ(out, data) << size;

        // In place over the packed characters.
        std::string inPlace = text;
        EXPECT_EQ(DecodeBinaryText(inPlace.data(), inPlace.data()), size);
        EXPECT_EQ(std::memcmp(inPlace.data(), data.data(), data.size()), 0) << size;
    }
}

// A text that ends before its header's size is refused at every cut, in
// the header or in any group, and nothing past its end is read (the cut
// text sits in a buffer of exactly its length).
TEST(BinaryText, TextCutShortIsRefused)
{
    const Bytes data = RandomBytes(30, 7);
    std::string text(static_cast<size_t>(EncodeBinaryText(data.data(), 30, nullptr)), '\0');
    EncodeBinaryText(data.data(), 30, text.data());
    for (size_t cut = 0; cut < text.size(); ++cut) {
        std::vector<char> shortText(text.begin(), text.begin() + static_cast<ptrdiff_t>(cut));
        shortText.push_back('\0');
        Bytes out(30, 0);
        EXPECT_EQ(DecodeBinaryText(shortText.data(), out.data()), -1) << cut;
    }
}

TEST(BinaryText, AlphabetIsPrintableOrHigh)
{
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    std::string text(static_cast<size_t>(EncodeBinaryText(all.data(), 256, nullptr)), '\0');
    EncodeBinaryText(all.data(), 256, text.data());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        EXPECT_TRUE((c > 0x20 && c < 0x7F && c != '"' && c != '\\') || c >= 0xC0) << int(c);
    }
}

TEST(BinaryText, PackedLzBlockUnpacksInOrder)
{
    const Bytes data = Text(3000);
    const Bytes block = Encode(data);
    std::string text(static_cast<size_t>(EncodeBinaryText(block.data(), static_cast<int>(block.size()), nullptr)), '\0');
    EncodeBinaryText(block.data(), static_cast<int>(block.size()), text.data());
    Bytes unpacked(static_cast<size_t>(DecodeBinaryText(text.data(), nullptr)));
    DecodeBinaryText(text.data(), unpacked.data());
    EXPECT_EQ(Decode(unpacked), data);
}
