// Theora streams against clips the Debian encoder made at build time, with
// the library started without a window (no hardware back end, so no planes):
// the index and the info, every frame's XRGB image against the reference
// decoder's planes through the 4:2:0 table formula, seeks and advances with
// their clamps and wraps, frame requests that answer 0 once the frame is
// there, damaged files, and open/close cycles with the thread mid-decode.

#include "File/QnArchiveTestTree.h"
#include "File/QnArchive_FileSystem.h"
#include "Image/QnBaseImage.h"
#include "Movie/QnTheora.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Quarn;
using Bytes = std::vector<uint8_t>;

namespace {

struct LibraryEnvironment : testing::Environment {
    void SetUp() override
    {
        SetSkipWindow(1);
        ASSERT_EQ(InitLibraryLocked(), 0);
        // Without drawing the start-up leaves the image tables, which the
        // conversion reads, to whoever draws: movies always come with drawing.
        ASSERT_EQ(InitBaseImageModule(), 0);
    }
    void TearDown() override
    {
        TermBaseImageModule();
        EndLibraryLocked();
        SetSkipWindow(0);
    }
};
const testing::Environment *const Library = testing::AddGlobalTestEnvironment(new LibraryEnvironment);

Bytes ReadAll(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reference decoder's output: a YUV4MPEG2 header line (size and chroma
// layout), then per frame "FRAME\n" and the Y, U and V planes.
struct Planes {
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<Bytes> y, u, v;
};

Planes ReadReference(const char *path)
{
    Planes p;
    const Bytes data = ReadAll(path);
    size_t at = 0;
    std::string header;
    while (at < data.size() && data[at] != '\n') header += static_cast<char>(data[at++]);
    ++at;
    std::sscanf(header.c_str() + header.find(" W"), " W%d", &p.width);
    std::sscanf(header.c_str() + header.find(" H"), " H%d", &p.height);
    const bool c444 = header.find("C444") != std::string::npos, c422 = header.find("C422") != std::string::npos;
    p.chromaWidth = c444 ? p.width : p.width / 2;
    p.chromaHeight = c444 || c422 ? p.height : p.height / 2;
    const size_t ySize = static_cast<size_t>(p.width) * p.height;
    const size_t cSize = static_cast<size_t>(p.chromaWidth) * p.chromaHeight;
    while (at + 6 + ySize + 2 * cSize <= data.size()) {
        at += 6;
        p.y.emplace_back(data.begin() + at, data.begin() + at + ySize);
        at += ySize;
        p.u.emplace_back(data.begin() + at, data.begin() + at + cSize);
        at += cSize;
        p.v.emplace_back(data.begin() + at, data.begin() + at + cSize);
        at += cSize;
    }
    return p;
}

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

uint32_t Xrgb(int r, int g, int b)
{
    return 0xFF000000u | (static_cast<uint32_t>(Clamp(r)) << 16) | (static_cast<uint32_t>(Clamp(g)) << 8) |
           static_cast<uint32_t>(Clamp(b));
}

// 4:2:0 pixels by the 14-bit tables; the other layouts by the float formulas
// truncated, each pixel with its own chroma sample.
uint32_t Expected(const Planes &p, int frame, int x, int y)
{
    const int Y = p.y[frame][y * p.width + x];
    const int c = (y * p.chromaHeight / p.height) * p.chromaWidth + x * p.chromaWidth / p.width;
    const int U = p.u[frame][c], V = p.v[frame][c];
    if (p.chromaWidth * 2 == p.width && p.chromaHeight * 2 == p.height) {
        const int ty = 19070 * (Y - 16);
        return Xrgb((ty + 26148 * (V - 128)) >> 14, (ty - 6406 * (U - 128) - 13320 * (V - 128)) >> 14,
                    (ty + 33062 * (U - 128)) >> 14);
    }
    const double l = 1.164 * (Y - 16);
    return Xrgb(static_cast<int>(l + 1.596 * (V - 128)), static_cast<int>(l - 0.391 * (U - 128) - 0.813 * (V - 128)),
                static_cast<int>(l + 2.018 * (U - 128)));
}

// The image's top-left width x height against the planes from (left, top);
// the first pixel that differs, or an empty string.
std::string CompareFrame(const BASEIMAGE *image, const Planes &ref, int frame, int left = 0, int top = 0,
                         int width = -1, int height = -1)
{
    if (width < 0) width = ref.width, height = ref.height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t got;
            std::memcpy(&got, static_cast<const uint8_t *>(image->pixels) + y * image->pitch + 4 * x, 4);
            const uint32_t want = Expected(ref, frame, x + left, y + top);
            if (got != want)
                return "frame " + std::to_string(frame) + " pixel (" + std::to_string(x) + "," + std::to_string(y) +
                       ") " + std::to_string(got) + " != " + std::to_string(want);
        }
    return "";
}

// The pages of an Ogg image whose header and body lie inside it.
struct PageSpan {
    size_t start, headerLength, bodyLength;
};

std::vector<PageSpan> Pages(const Bytes &b)
{
    std::vector<PageSpan> pages;
    for (size_t at = 0; at + 27 <= b.size(); ++at) {
        if (std::memcmp(b.data() + at, "OggS", 4) != 0) continue;
        const size_t segments = b[at + 26], header = 27 + segments;
        if (at + header > b.size()) break;
        size_t body = 0;
        for (size_t k = 0; k < segments; ++k) body += b[at + 27 + k];
        if (at + header + body > b.size()) continue;
        pages.push_back({at, header, body});
    }
    return pages;
}

// Writes a fresh checksum into a page, so that libogg takes whatever it holds.
void Rechecksum(Bytes &b, const PageSpan &span)
{
    ogg_page page;
    page.header = b.data() + span.start;
    page.header_len = static_cast<long>(span.headerLength);
    page.body = b.data() + span.start + span.headerLength;
    page.body_len = static_cast<long>(span.bodyLength);
    ogg_page_checksum_set(&page);
}

// Clip A with one packet per page, and data frames 5 on given the granules
// of one frame later: time frame 5 has no coded frame of its own.
Bytes WithDroppedFrame(const Bytes &in)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, static_cast<long>(in.size()));
    std::memcpy(buffer, in.data(), in.size());
    ogg_sync_wrote(&sync, static_cast<long>(in.size()));
    ogg_stream_state source, target;
    bool started = false;
    int shift = 6, frame = 0, lastKey = 0;
    Bytes out;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&source, ogg_page_serialno(&page));
            ogg_stream_init(&target, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&source, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&source, &packet) == 1) {
            if (packet.bytes > 0 && (packet.packet[0] & 0x80)) {
                // The identification header holds the key-frame granule shift.
                if (packet.packet[0] == 0x80 && packet.bytes > 41)
                    shift = ((packet.packet[40] & 3) << 3) | (packet.packet[41] >> 5);
            } else {
                if (theora_packet_iskeyframe(&packet) == 1) lastKey = frame;
                const int shown = frame + (frame >= 5 ? 1 : 0), key = lastKey + (lastKey >= 5 ? 1 : 0);
                packet.granulepos = (static_cast<ogg_int64_t>(key + 1) << shift) | (shown - key);
                ++frame;
            }
            ogg_stream_packetin(&target, &packet);
            ogg_page written;
            while (ogg_stream_flush(&target, &written) != 0) {
                out.insert(out.end(), written.header, written.header + written.header_len);
                out.insert(out.end(), written.body, written.body + written.body_len);
            }
        }
    }
    if (started) {
        ogg_stream_clear(&source);
        ogg_stream_clear(&target);
    }
    ogg_sync_clear(&sync);
    return out;
}

// A stream over a memory image; the image outlives the stream.
class Clip {
public:
    explicit Clip(const Bytes &data) : data_(data)
    {
        handle_ = MemStreamOpen(data_.data(), static_cast<int>(data_.size()));
        stream_ = TheoraStreamOpen(GetMemStreamOps(), handle_, 20, 0, 0, nullptr);
    }
    ~Clip()
    {
        TheoraStreamClose(stream_);
        MemStreamClose(handle_);
    }
    Clip(const Clip &) = delete;
    Clip &operator=(const Clip &) = delete;
    TheoraStream *get() const { return stream_; }

private:
    Bytes data_;
    intptr_t handle_;
    TheoraStream *stream_;
};

class TheoraStreamTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clipA = new Bytes(ReadAll("a.ogv"));
        refA = new Planes(ReadReference("a.yuv"));
    }
    static void TearDownTestSuite()
    {
        delete clipA;
        delete refA;
    }
    static Bytes *clipA;
    static Planes *refA;
};
Bytes *TheoraStreamTest::clipA = nullptr;
Planes *TheoraStreamTest::refA = nullptr;

} // namespace

TEST_F(TheoraStreamTest, OpenIndexesTheClipAndHasFrameZeroReady)
{
    ASSERT_GT(clipA->size(), 1000u);
    ASSERT_EQ(refA->y.size(), 16u);
    Clip clip(*clipA);
    ASSERT_NE(clip.get(), nullptr);
    TheoraStreamInfo info = {};
    GetTheoraStreamInfo(clip.get(), &info);
    EXPECT_EQ(info.frameRate, 24.0);
    EXPECT_EQ(info.frameCount, 16);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(GetTheoraFrameIndex(clip.get()), 0);
    // Frame 0 was made ready by the open: asking again produces nothing new.
    EXPECT_EQ(MakeTheoraFrameReady(clip.get(), 1, 0, 0, nullptr), 0);
    EXPECT_EQ(CompareFrame(GetTheoraFrameImage(clip.get()), *refA, 0), "");
    // No hardware back end: no planes.
    EXPECT_EQ(GetTheoraYGraph(clip.get()), -1);
    EXPECT_EQ(GetTheoraUvGraph(clip.get()), -1);
    EXPECT_EQ(GetTheoraMovieSurface(clip.get()), nullptr);
}

TEST_F(TheoraStreamTest, EveryFrameEqualsTheReferenceDecodeThroughTheTables)
{
    Clip clip(*clipA);
    ASSERT_NE(clip.get(), nullptr);
    for (int f = 0; f < 16; ++f) {
        SeekTheoraToFrame(clip.get(), f);
        EXPECT_EQ(MakeTheoraFrameReady(clip.get(), 1, 0, 0, nullptr), f == 0 ? 0 : 1) << f;
        EXPECT_EQ(MakeTheoraFrameReady(clip.get(), 1, 0, 0, nullptr), 0) << f;
        EXPECT_EQ(CompareFrame(GetTheoraFrameImage(clip.get()), *refA, f), "");
    }
    // On past the end one frame at a time: the thread starts over at the first page.
    for (int k = 1; k <= 16; ++k) {
        AdvanceTheoraFrames(clip.get(), 1);
        EXPECT_EQ(MakeTheoraFrameReady(clip.get(), 1, 0, 0, nullptr), 1) << k;
        EXPECT_EQ(GetTheoraFrameIndex(clip.get()), (15 + k) % 16);
        EXPECT_EQ(CompareFrame(GetTheoraFrameImage(clip.get()), *refA, (15 + k) % 16), "") << "after the wrap";
    }
}

TEST_F(TheoraStreamTest, SeeksClampAndAdvancesWrap)
{
    Clip clip(*clipA);
    ASSERT_NE(clip.get(), nullptr);
    TheoraStream *s = clip.get();
    struct Step {
        const char *name;
        void (*move)(TheoraStream *);
        int frame;
    } steps[] = {
        {"seek -5", [](TheoraStream *t) { SeekTheoraToFrame(t, -5); }, 0},
        {"seek 1000", [](TheoraStream *t) { SeekTheoraToFrame(t, 1000); }, 15},
        {"advance 3 from 15", [](TheoraStream *t) { AdvanceTheoraFrames(t, 3); }, 2},
        {"time 250,000 us", [](TheoraStream *t) { SeekTheoraToTime(t, 250000); }, 6},
        {"advance 0", [](TheoraStream *t) { AdvanceTheoraFrames(t, 0); }, 6},
        {"seek 0", [](TheoraStream *t) { SeekTheoraToFrame(t, 0); }, 0},
        {"advance 35 from 0", [](TheoraStream *t) { AdvanceTheoraFrames(t, 35); }, 3},
    };
    for (const Step &step : steps) {
        step.move(s);
        EXPECT_EQ(GetTheoraFrameIndex(s), step.frame) << step.name;
        EXPECT_EQ(CompareFrame(GetTheoraFrameImage(s), *refA, step.frame), "") << step.name;
    }
    // Seeded seeks and advances, each showing its own picture.
    uint64_t seed = 149;
    int frame = GetTheoraFrameIndex(s);
    for (int i = 0; i < 200; ++i) {
        const uint64_t r = QnTest::SplitMix(seed);
        if (r % 2) {
            frame = static_cast<int>(r / 2 % 16);
            SeekTheoraToFrame(s, frame);
        } else {
            const int n = static_cast<int>(r / 2 % 5);
            AdvanceTheoraFrames(s, n);
            frame = (frame + n) % 16;
        }
        ASSERT_EQ(GetTheoraFrameIndex(s), frame) << i;
        ASSERT_EQ(CompareFrame(GetTheoraFrameImage(s), *refA, frame), "") << "step " << i;
    }
}

TEST_F(TheoraStreamTest, DamagedDataGivesNoStreamOrOnlyAnswers)
{
    const char notOgg[] = "RIFF\0\0\0\0WAVEfmt ";
    const Bytes plain(notOgg, notOgg + sizeof notOgg);
    {
        Clip clip(plain);
        EXPECT_EQ(clip.get(), nullptr);
    }
    {
        // The three headers and no data frame: the encoder puts the first
        // header on a page of its own and the other two on the next.
        const std::vector<PageSpan> pages = Pages(*clipA);
        ASSERT_GE(pages.size(), 3u);
        Clip clip(Bytes(clipA->begin(), clipA->begin() + static_cast<long>(pages[2].start)));
        EXPECT_EQ(clip.get(), nullptr);
    }
    {
        // A frame-rate numerator of 0 in the identification header.
        Bytes b = *clipA;
        const PageSpan first = Pages(b).at(0);
        ASSERT_EQ(std::memcmp(b.data() + first.start + first.headerLength, "\x80theora", 7), 0);
        std::memset(b.data() + first.start + first.headerLength + 22, 0, 4);
        Rechecksum(b, first);
        Clip clip(b);
        EXPECT_EQ(clip.get(), nullptr);
    }
    // Cuts at every page boundary and at seeded points, and seeded byte flips.
    std::vector<Bytes> damaged;
    for (size_t at = 4; at + 4 <= clipA->size(); ++at)
        if (std::memcmp(clipA->data() + at, "OggS", 4) == 0) damaged.emplace_back(clipA->begin(), clipA->begin() + at);
    uint64_t seed = 1020;
    for (int i = 0; i < 64; ++i)
        damaged.emplace_back(clipA->begin(), clipA->begin() + static_cast<long>(QnTest::SplitMix(seed) % clipA->size()));
    for (int i = 0; i < 200; ++i) {
        Bytes b = *clipA;
        for (int k = 0; k < 4; ++k) b[QnTest::SplitMix(seed) % b.size()] ^= static_cast<uint8_t>(1 + QnTest::SplitMix(seed) % 255);
        // Half of the pages get a checksum that fits again, so that the
        // flipped bytes reach the decoder.
        for (const PageSpan &span : Pages(b))
            if (QnTest::SplitMix(seed) % 2) Rechecksum(b, span);
        damaged.push_back(b);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        Clip clip(damaged[i]);
        if (clip.get() == nullptr) continue;
        TheoraStreamInfo info = {};
        GetTheoraStreamInfo(clip.get(), &info);
        ASSERT_GT(info.frameCount, 0) << i;
        for (int f = 0; f < info.frameCount && f < 20; ++f) {
            SeekTheoraToFrame(clip.get(), f);
            const int answer = MakeTheoraFrameReady(clip.get(), 1, 0, 0, nullptr);
            ASSERT_TRUE(answer == 0 || answer == 1) << i;
        }
    }
}

TEST_F(TheoraStreamTest, OpenAndCloseWhileTheThreadDecodes)
{
    for (int i = 0; i < 50; ++i) {
        Clip clip(*clipA);
        ASSERT_NE(clip.get(), nullptr);
        AdvanceTheoraFrames(clip.get(), i % 16);
    }
}

TEST_F(TheoraStreamTest, OtherChromaLayoutsAndAPictureInsideItsCodedFrame)
{
    struct Case {
        const char *clip, *planes;
        int width, height;          // the picture the info reports
        int left, top;              // where it lies in the coded frame
    } cases[] = {{"b.ogv", "b.yuv", 32, 32, 0, 0}, {"c.ogv", "c.yuv", 32, 32, 0, 0}, {"d.ogv", "d.yuv", 40, 24, 4, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clip);
        const Planes ref = ReadReference(c.planes);
        ASSERT_EQ(ref.y.size(), 4u);
        Clip clip(ReadAll(c.clip));
        ASSERT_NE(clip.get(), nullptr);
        TheoraStreamInfo info = {};
        GetTheoraStreamInfo(clip.get(), &info);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.frameCount, 4);
        for (int f = 0; f < 4; ++f) {
            SeekTheoraToFrame(clip.get(), f);
            const BASEIMAGE *image = GetTheoraFrameImage(clip.get());
            // The image has the coded size; the picture lands at its top-left.
            EXPECT_EQ(image->width, ref.width);
            EXPECT_EQ(image->height, ref.height);
            EXPECT_EQ(CompareFrame(image, ref, f, c.left, c.top, c.width, c.height), "");
        }
    }
}

TEST_F(TheoraStreamTest, ATimeFrameWithoutACodedFrameShowsTheNextOne)
{
    const Bytes rewritten = WithDroppedFrame(*clipA);
    ASSERT_GT(Pages(rewritten).size(), 16u);
    Clip clip(rewritten);
    ASSERT_NE(clip.get(), nullptr);
    TheoraStreamInfo info = {};
    GetTheoraStreamInfo(clip.get(), &info);
    EXPECT_EQ(info.frameCount, 17);
    // Time frame sought, source picture shown, frame index after the seek: a
    // seek to the data frame already shown changes nothing, not even the index.
    const int shows[][3] = {{4, 4, 4}, {5, 5, 5}, {6, 5, 5}, {7, 6, 7}, {16, 15, 16}, {0, 0, 0}, {6, 5, 6}};
    for (const auto &s : shows) {
        SeekTheoraToFrame(clip.get(), s[0]);
        EXPECT_EQ(GetTheoraFrameIndex(clip.get()), s[2]) << "time frame " << s[0];
        EXPECT_EQ(CompareFrame(GetTheoraFrameImage(clip.get()), *refA, s[1]), "") << "time frame " << s[0];
    }
}

TEST_F(TheoraStreamTest, AClipInsideAnArchiveReadsLikeOneInMemory)
{
    QnTools::ArchiveOptions options;
    options.compress = true;
    const Bytes archive = QnTools::BuildArchive(QnTest::ArchiveFolder(L"", {QnTest::ArchiveFile(L"a.ogv", *clipA)}), options);
    ASSERT_FALSE(archive.empty());
    {
        std::ofstream out("theora-clips.qna", std::ios::binary);
        out.write(reinterpret_cast<const char *>(archive.data()), static_cast<std::streamsize>(archive.size()));
    }
    SetUseArchive(1);
    const intptr_t file = GetFileAccessFunctions()->Open(L"theora-clips\\a.ogv", 0, 0, 0);
    ASSERT_NE(file, 0);
    TheoraStream *s = TheoraStreamOpen(GetFileStreamOps(), file, 20, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CompareFrame(GetTheoraFrameImage(s), *refA, 0), "");
    for (int f : {9, 3, 15}) {
        SeekTheoraToFrame(s, f);
        EXPECT_EQ(CompareFrame(GetTheoraFrameImage(s), *refA, f), "") << f;
    }
    AdvanceTheoraFrames(s, 2);   // past the end: read again from the first page
    EXPECT_EQ(CompareFrame(GetTheoraFrameImage(s), *refA, 1), "");
    TheoraStreamClose(s);
    GetFileStreamOps()->Close(file);
    SetUseArchive(0);
    DropUnusedArchives();
    DeleteFileW(L"theora-clips.qna");
}

// Seven bytes changed in the set-up and first data pages of a 32 x 16 clip,
// the checksums made to fit: the first seed of the table once kept the open
// from returning. Every copy opens to nothing or to a stream whose frames
// all answer. 2,000 seeded copies with QUARN_LONG_FUZZ set.
TEST_F(TheoraStreamTest, SevenBytesChangedInTheSetUpAndFirstDataPages)
{
    const Bytes clip = ReadAll("e.ogv");
    const std::vector<PageSpan> pages = Pages(clip);
    ASSERT_GE(pages.size(), 3u);
    auto damage = [&](uint64_t seed) {
        Bytes b = clip;
        for (int k = 0; k < 7; ++k) {
            const PageSpan &p = pages[1 + QnTest::SplitMix(seed) % 2];
            b[p.start + 4 + QnTest::SplitMix(seed) % (p.headerLength + p.bodyLength - 4)] ^=
                static_cast<uint8_t>(1 + QnTest::SplitMix(seed) % 255);
        }
        for (const PageSpan &span : Pages(b)) Rechecksum(b, span);
        return b;
    };
    std::vector<uint64_t> seeds = {0xF519F86EE2385B79};
    uint64_t seed = 0x7B;
    const int rounds = std::getenv("QUARN_LONG_FUZZ") != nullptr ? 2000 : 100;
    for (int i = 0; i < rounds; ++i) seeds.push_back(QnTest::SplitMix(seed));
    for (uint64_t s : seeds) {
        SCOPED_TRACE(testing::Message() << std::hex << s);
        Clip damaged(damage(s));
        if (damaged.get() == nullptr) continue;
        TheoraStreamInfo info = {};
        GetTheoraStreamInfo(damaged.get(), &info);
        ASSERT_GT(info.frameCount, 0);
        ASSERT_LE(info.frameCount, 4 + 255 * static_cast<int>(pages.size()));
        for (int f = 0; f < info.frameCount && f < 20; ++f) {
            SeekTheoraToFrame(damaged.get(), f);
            const int answer = MakeTheoraFrameReady(damaged.get(), 1, 0, 0, nullptr);
            ASSERT_TRUE(answer == 0 || answer == 1);
        }
    }
}
