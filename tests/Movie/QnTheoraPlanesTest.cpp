// The planes form of a Theora stream inside a started library (software
// renderer, real window) whose recording back end answers shader version
// 200: a luma graph of the Y plane's size and a chroma graph of the UV
// plane's, filled with the decoded planes, and a released luma graph leaves
// the stream's handle at -1. Without a shader model of 200 no planes are made.

#include "Graphics/QnGraph.h"
#include "Quarn/QnMemImg.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsRecordingBackEnd.h"
#include "Movie/QnTheora.h"
#include "QnGraphicsTestLibrary.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

using namespace Quarn;

namespace {

const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

std::vector<uint8_t> ReadAll(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct OpenClip {
    explicit OpenClip(const std::vector<uint8_t> &data)
    {
        memory = MemStreamOpen(data.data(), static_cast<int>(data.size()));
        stream = TheoraStreamOpen(GetMemStreamOps(), memory, 20, 0, 0, nullptr);
    }
    ~OpenClip()
    {
        TheoraStreamClose(stream);
        MemStreamClose(memory);
    }
    intptr_t memory;
    TheoraStream *stream;
};

} // namespace

TEST(TheoraPlanes, AShaderModelOf200GetsALumaAndAChromaGraph)
{
    const std::vector<uint8_t> clip = ReadAll("a.ogv");
    ASSERT_GT(clip.size(), 1000u);
    {
        // The software renderer alone: no planes.
        OpenClip plain(clip);
        ASSERT_NE(plain.stream, nullptr);
        EXPECT_EQ(GetTheoraYGraph(plain.stream), -1);
        EXPECT_EQ(GetTheoraUvGraph(plain.stream), -1);
    }
    QnTest::ScopedRecordingBackEnds backEnds(true, false);
    GraphicsPlatformState.backEnd = 1;
    QnTest::RecordingState().answers[{1, "GetShaderVersion"}] = 200;
    {
        OpenClip shaded(clip);
        ASSERT_NE(shaded.stream, nullptr);
        const int y = GetTheoraYGraph(shaded.stream), uv = GetTheoraUvGraph(shaded.stream);
        ASSERT_NE(y, -1);
        ASSERT_NE(uv, -1);
        int w = 0, h = 0;
        EXPECT_EQ(QueryGraphSize(y, &w, &h), 0);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        EXPECT_EQ(QueryGraphSize(uv, &w, &h), 0);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 24);
        // A later frame refills the same graphs.
        SeekTheoraToFrame(shaded.stream, 7);
        EXPECT_EQ(MakeTheoraFrameReady(shaded.stream, 0, 1, 0, nullptr), 1);
        EXPECT_EQ(GetTheoraYGraph(shaded.stream), y);
        EXPECT_EQ(GetTheoraUvGraph(shaded.stream), uv);
        const MEMIMG *luma = GetGraphMemImg(y), *chroma = GetGraphMemImg(uv);
        ASSERT_NE(luma, nullptr);
        ASSERT_NE(chroma, nullptr);
        // The reference decoder's frame 7: the luma graph holds its Y plane,
        // the chroma graph its (U, V) pairs (the software graph keeps the
        // first channel in the low byte and the second in the top byte).
        const std::vector<uint8_t> reference = ReadAll("a.yuv");
        size_t at = 0;
        while (at < reference.size() && reference[at] != '\n') ++at;
        const size_t frameBytes = 6 + 64 * 48 * 3 / 2, plane = at + 1 + 7 * frameBytes + 6;
        ASSERT_LE(plane + 64 * 48 * 3 / 2, reference.size());
        for (int py = 0; py < 48; ++py)
            for (int px = 0; px < 64; ++px)
                ASSERT_EQ(GetMemImgPixel(luma, px, py) & 0xFF, reference[plane + py * 64 + px]) << px << "," << py;
        for (int py = 0; py < 24; ++py)
            for (int px = 0; px < 32; ++px) {
                const uint32_t pair = GetMemImgPixel(chroma, px, py);
                ASSERT_EQ(pair & 0xFF, reference[plane + 64 * 48 + py * 32 + px]) << px << "," << py;
                ASSERT_EQ(pair >> 24, reference[plane + 64 * 48 + 32 * 24 + py * 32 + px]) << px << "," << py;
            }
        // Releasing the luma graph leaves the stream's handle at -1.
        EXPECT_EQ(ReleaseGraph(y, 0), 0);
        EXPECT_EQ(GetTheoraYGraph(shaded.stream), -1);
    }
    GraphicsPlatformState.backEnd = 0;
}
