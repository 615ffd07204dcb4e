// The PNG, JPEG, TIFF and DDS readers fed every truncation and seeded
// mutations of small fixtures (interlaced PNG, progressive JPEG and LZW TIFF
// among them), each copy ending at a page the process may not touch, with the
// engine's heap checked on every call: the result is -1 or a valid image,
// the pixel block stays within what the stream can hold, and neither the
// engine's heap nor the C runtime's keeps anything afterwards.
// QUARN_FUZZ_ROUNDS sets the mutations per kind (10,000 by default).

#include "QnImageCodecFixtures.h"
#include "QnTestGuardPage.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace Quarn;
using QnTest::Bytes;

namespace {


// Bytes the C runtime's heap has handed out and not taken back.
size_t RuntimeHeapInUse()
{
    _HEAPINFO entry{};
    size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY) used += entry._size;
    return used;
}

// Recomputes the CRC of every whole chunk, so mutated PNG data gets past
// the checksum into the decoder.
void FixPngChunkCrcs(Bytes &f)
{
    size_t at = 8;
    while (at + 12 <= f.size()) {
        const size_t length = size_t(f[at]) << 24 | size_t(f[at + 1]) << 16 | size_t(f[at + 2]) << 8 | f[at + 3];
        if (length > f.size() - at - 12) return;
        const uint32_t crc = uint32_t(crc32(0, f.data() + at + 4, uInt(length + 4)));
        for (int k = 0; k < 4; ++k) f[at + 8 + length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        at += length + 12;
    }
}

Bytes Pattern(int w, int h, int channels)
{
    Bytes p;
    uint64_t rng = 0x51DE;
    for (int i = 0; i < w * h * channels; ++i) p.push_back(uint8_t((i * 13) ^ (QnTest::SplitMix(rng) & 31)));
    return p;
}

Bytes Dds(int w, int h, uint32_t pixelFlags, uint32_t fourCC, uint32_t mips, uint32_t caps2, size_t data)
{
    Bytes b(128, 0);
    auto set = [&](size_t at, uint32_t v) { for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k)); };
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    set(4, 124);
    set(8, mips != 0 ? 0x2100F : 0x100F);
    set(12, uint32_t(h));
    set(16, uint32_t(w));
    set(20, uint32_t(w) * 4);
    set(28, mips);
    set(80, pixelFlags);
    set(84, fourCC);
    set(88, 32);
    set(92, 0xFF0000), set(96, 0xFF00), set(100, 0xFF), set(104, 0xFF000000u);
    set(108, mips != 0 ? 0x401008 : 0x1000);
    set(112, caps2);
    for (size_t i = 0; i < data; ++i) b.push_back(uint8_t(i * 5));
    return b;
}

struct Kind {
    const char *name;
    std::vector<Bytes> fixtures;
    double pixelsPerByte;   // the most pixels an accepted stream byte may bring
};

std::vector<Kind> MakeKinds()
{
    std::vector<Kind> kinds;
    Kind png{"PNG", {}, 8.0 * 1032};   // 1-bit rows unpack to a byte per pixel
    {
        QnTest::PngSpec s;
        s.width = 7, s.height = 5, s.colorType = PNG_COLOR_TYPE_RGB, s.rows = Pattern(7, 5, 3);
        png.fixtures.push_back(QnTest::MakePng(s));
        s.colorType = PNG_COLOR_TYPE_RGB_ALPHA, s.bitDepth = 16, s.interlaced = true, s.rows = Pattern(7, 5, 8);
        png.fixtures.push_back(QnTest::MakePng(s));
        s = QnTest::PngSpec{};
        s.width = 9, s.height = 4, s.colorType = PNG_COLOR_TYPE_PALETTE, s.bitDepth = 2, s.rows = Pattern(3, 4, 1);
        s.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
        s.trnsAlpha = {0, 99};
        png.fixtures.push_back(QnTest::MakePng(s));
        s = QnTest::PngSpec{};
        s.width = 6, s.height = 3, s.colorType = PNG_COLOR_TYPE_GRAY, s.trnsColor = true, s.trns.gray = 13;
        s.rows = Pattern(6, 3, 1);
        png.fixtures.push_back(QnTest::MakePng(s));
    }
    kinds.push_back(png);
    Kind jpeg{"JPEG", {}, 512};
    {
        QnTest::JpegSpec s;
        s.width = 16, s.height = 12, s.pixels = Pattern(16, 12, 3);
        jpeg.fixtures.push_back(QnTest::MakeJpeg(s));
        s.progressive = true;
        jpeg.fixtures.push_back(QnTest::MakeJpeg(s));
        s = QnTest::JpegSpec{};
        s.width = 9, s.height = 9, s.components = 1, s.space = JCS_GRAYSCALE, s.pixels = Pattern(9, 9, 1);
        s.app1 = {'E', 'x', 'i', 'f', 0, 0, 1, 2};
        jpeg.fixtures.push_back(QnTest::MakeJpeg(s));
    }
    kinds.push_back(jpeg);
    Kind tiff{"TIFF", {}, 16384};
    {
        QnTest::TiffSpec s;
        s.width = 6, s.height = 5, s.compression = COMPRESSION_LZW, s.rgb = Pattern(6, 5, 3);
        tiff.fixtures.push_back(QnTest::MakeTiff(s));
        s.compression = COMPRESSION_NONE;
        tiff.fixtures.push_back(QnTest::MakeTiff(s));
        tiff.fixtures.push_back(QnTest::MakeTiffByHand(4, 3, -1, Pattern(4, 3, 3)));
    }
    kinds.push_back(tiff);
    Kind dds{"DDS", {}, 1.0};   // bytes of pixels per stream byte
    dds.fixtures.push_back(Dds(4, 4, 0x41, 0, 3, 0, 64 + 16 + 4));
    dds.fixtures.push_back(Dds(5, 3, 0x4, 0x31545844, 0, 0, 16));   // DXT1
    dds.fixtures.push_back(Dds(2, 2, 0x4, 21, 2, 0xFE00, 6 * 20));  // numeric-code cube with levels
    kinds.push_back(dds);
    return kinds;
}

TEST(ImageCodecRobustness, TruncatedAndMutatedFiles)
{
    const std::vector<Kind> kinds = MakeKinds();
    char env[16] = {};
    const int rounds = GetEnvironmentVariableA("QUARN_FUZZ_ROUNDS", env, sizeof env) > 0 ? std::atoi(env) : 10000;
    const int32_t fields[] = {0, -1, 0x7FFFFFFF, 0x10000};
    const int savedCheck = SetHeapCheckEveryCall(1);
    QnTest::BytesBeforeGuardPage fence(1 << 16);

    // One pass of every reader first: the libraries' one-time set-up is not a leak.
    for (const Kind &kind : kinds) {
        BASEIMAGE warm;
        if (ReadImageMemoryToBaseImage(kind.fixtures[0].data(), int(kind.fixtures[0].size()), &warm, 0) == 0)
            FreeBaseImagePixels(&warm);
    }
    const size_t runtimeBefore = RuntimeHeapInUse();
    ASSERT_GT(runtimeBefore, 0u);   // the walk sees the runtime's heap at all

    for (const Kind &kind : kinds) {
        int accepted = 0;
        double largest = 0;
        auto tryRead = [&](const Bytes &file) {
            const uint8_t *at = fence.Put(file);
            BASEIMAGE image;
            if (ReadImageMemoryToBaseImage(at, int(file.size()), &image, 0) != 0) return;
            ++accepted;
            EXPECT_GT(image.width, 0);
            EXPECT_GT(image.height, 0);
            EXPECT_NE(image.pixels, nullptr);
            const double amount = kind.pixelsPerByte == 1.0
                                      ? double(image.pitch) * image.height * (image.faceCount == 6 ? 6 : 1)
                                      : double(image.width) * image.height;
            largest = std::max(largest, amount / double(std::max<size_t>(file.size(), 1)));
            FreeBaseImagePixels(&image);
        };
        for (const Bytes &f : kind.fixtures)
            for (size_t cut = 0; cut <= f.size(); ++cut) tryRead(Bytes(f.begin(), f.begin() + long(cut)));
        uint64_t rng = 0xC0DEC;
        for (int round = 0; round < rounds; ++round) {
            Bytes f = kind.fixtures[QnTest::SplitMix(rng) % kind.fixtures.size()];
            const int edits = 1 + int(QnTest::SplitMix(rng) % 4);
            for (int e = 0; e < edits && !f.empty(); ++e) {
                const size_t at = size_t(QnTest::SplitMix(rng) % f.size());
                switch (QnTest::SplitMix(rng) % 5) {
                case 0: f[at] ^= uint8_t(1u << (QnTest::SplitMix(rng) % 8)); break;
                case 1: f.insert(f.begin() + long(at), uint8_t(QnTest::SplitMix(rng))); break;
                case 2: f.erase(f.begin() + long(at)); break;
                case 3: f[at] = uint8_t(QnTest::SplitMix(rng)); break;
                default: {   // a field near the start set to 0, -1, the largest int or 65,536
                    const size_t field = size_t(QnTest::SplitMix(rng) % 128) & ~size_t(1);
                    const uint32_t v = uint32_t(fields[QnTest::SplitMix(rng) % 4]);
                    const bool big = (QnTest::SplitMix(rng) & 1) != 0;   // JPEG, TIFF "MM" and PNG are big-endian
                    for (size_t k = 0; k < 4 && field + k < f.size(); ++k)
                        f[field + k] = uint8_t(v >> (8 * (big ? 3 - k : k)));
                }
                }
            }
            if (std::string(kind.name) == "PNG" && (round & 1) != 0) FixPngChunkCrcs(f);
            tryRead(f);
        }
        EXPECT_GT(accepted, 0) << kind.name;
        std::printf("%s: %d accepted, %.1f at most per byte, heap %zu\n", kind.name, accepted, largest, RuntimeHeapInUse());
        EXPECT_LE(largest, kind.pixelsPerByte) << kind.name;
    }
    // What the libraries allocated for refused files went back too.
    EXPECT_LE(RuntimeHeapInUse(), runtimeBefore + 4096);
    SetHeapCheckEveryCall(savedCheck);
}

} // namespace
