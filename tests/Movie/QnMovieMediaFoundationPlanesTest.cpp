// The planes form of a Media Foundation movie inside a started library
// (software renderer, real window), on the fake source reader: with the
// recording back end answering shader version 200 the movie fills a one-
// channel luma graph and a two-channel chroma graph with the sample's planes
// and makes no XRGB frame until one is asked for; the software renderer alone
// gets the XRGB frame only.

#include <initguid.h>

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsRecordingBackEnd.h"
#include "Movie/QnMovie.h"
#include "QnGraphicsTestLibrary.h"
#include "QnMovieMfFakes.h"
#include "Quarn.h"
#include "Quarn/QnMemImg.h"
#include "Windows/Movie/QnMovieWinMF.h"

#include <gtest/gtest.h>

using namespace Quarn;

namespace {

const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

TEST(MfMoviePlanes, AShaderModelOf200GetsTheSamplesPlanesAsGraphs)
{
    QnTest::FakeMovieShape shape;
    {
        // The software renderer alone: the XRGB frame, no graphs.
        QnTest::FakeReaderScope fake(shape);
        const int movie = OpenMovieWithSettings(QnTest::FakeReaderScope::FAKE_FILE, nullptr, nullptr, 0);
        ASSERT_NE(movie, -1);
        MovieRecord *m = GetMovieRecord(movie);
        EXPECT_EQ(m->mf.rgbMade, 1);
        EXPECT_EQ(m->mf.planesMade, 0);
        EXPECT_EQ(m->yGraph, -1);
        EXPECT_EQ(m->uvGraph, -1);
        DeleteMovieHandle(movie);
    }
    QnTest::ScopedRecordingBackEnds backEnds(true, false);
    GraphicsPlatformState.backEnd = 1;
    QnTest::RecordingState().answers[{1, "GetShaderVersion"}] = 200;
    {
        QnTest::FakeReaderScope fake(shape);
        const int movie = OpenMovieWithSettings(QnTest::FakeReaderScope::FAKE_FILE, nullptr, nullptr, 0);
        ASSERT_NE(movie, -1);
        MovieRecord *m = GetMovieRecord(movie);
        EXPECT_EQ(m->mf.planesMade, 1);
        EXPECT_EQ(m->mf.rgbMade, 0);
        ASSERT_EQ(SeekMovieToFrame(movie, 5), 0);
        SyncMovieFrame(movie, nullptr);
        const int y = m->yGraph, uv = m->uvGraph;
        ASSERT_NE(y, -1);
        ASSERT_NE(uv, -1);
        int w = 0, h = 0;
        EXPECT_EQ(QueryGraphSize(y, &w, &h), 0);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        EXPECT_EQ(QueryGraphSize(uv, &w, &h), 0);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 24);
        // Sample 5's planes: the software graph keeps the first channel in
        // the low byte and the second in the top byte.
        const MEMIMG *luma = GetGraphMemImg(y), *chroma = GetGraphMemImg(uv);
        ASSERT_NE(luma, nullptr);
        ASSERT_NE(chroma, nullptr);
        for (int py = 0; py < 48; ++py)
            for (int px = 0; px < 64; ++px)
                ASSERT_EQ(GetMemImgPixel(luma, px, py) & 0xFF, QnTest::PatternY(px, py, 5)) << px << "," << py;
        for (int py = 0; py < 24; ++py)
            for (int px = 0; px < 32; ++px) {
                const uint32_t pair = GetMemImgPixel(chroma, px, py);
                ASSERT_EQ(pair & 0xFF, QnTest::PatternU(px, py, 5)) << px << "," << py;
                ASSERT_EQ(pair >> 24, QnTest::PatternV(px, py, 5)) << px << "," << py;
            }
        EXPECT_EQ(m->mf.rgbMade, 0);
        // The XRGB form on request, from the same sample.
        EXPECT_NE(GetMovieFrameImage(movie, nullptr, 0), nullptr);
        EXPECT_EQ(m->mf.rgbMade, 1);
        DeleteMovieHandle(movie);
    }
    // The movie gave back every reader and buffer it had.
    EXPECT_EQ(QnTest::FakeReadersAlive, 0);
    EXPECT_EQ(QnTest::FakeBuffersAlive, 0);
    GraphicsPlatformState.backEnd = 0;
}

} // namespace
