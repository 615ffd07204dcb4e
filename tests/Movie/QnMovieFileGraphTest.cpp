// Movie files the system's filter graph plays, shown through graphs, with
// one suite on every renderer (QnEveryRenderer.h: software, Direct3D 9,
// Direct3D 11): a freshly loaded movie graph draws its first frame, from
// the filter graph as from a Theora clip; Direct3D 9 makes every Theora
// graph a render target, and a side-by-side one still draws with its
// alpha; clip A loaded as a graph and played, a frame at a time on its
// graph's clock, draws blue at the centre of where it was drawn while its
// frame index reads 8-11 (on the
// devices through the luma and chroma planes and the conversion filter);
// the full-colour copy of the paused graph shows the frame sought to and
// leaves the movie's time; a Theora clip's and clip A's graph shows the
// movie's own conversion of its frame on every renderer (the devices'
// shader conversion takes the movie's limited-range rule); clip E, whose 32-bit frames carry alpha, gives
// with the use-frame-alpha setting a graph with that alpha (no render
// target) and without it an opaque one. Media Foundation is passed over
// (QnMovieClips.h); every case ends with its graphs and their movies
// deleted, the framework objects back at their count and no temporary copy.

#include "Filter/QnGraphFilter.h"
#include "Graphics/QnGraph.h"
#include "Movie/QnMovie.h"
#include "QnEveryRenderer.h"
#include "QnLimitedRangeRule.h"
#include "QnLogCapture.h"
#include "QnMovieClips.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;
using QnTest::ClipColour;

namespace {

// The temporary copies counted are this program's alone.
const QnTest::OwnTemporaryFolder OwnTemporary;

template <class Renderer> class FileMovieGraph : public QnTest::LibraryOnEveryRenderer<Renderer> {
protected:
    // A clip loaded as a graph in the filter graph, released at the end.
    int LoadClip(const wchar_t *path)
    {
        const int graph = this->Keep(LoadImageAsGraphW(path, 0));
        EXPECT_GT(graph, 0) << "loading a clip";
        const GRAPHDATA *record = LookupLoadedGraph(graph);
        const MovieRecord *movie = record != nullptr ? GetMovieRecord(record->movie) : nullptr;
        EXPECT_TRUE(movie != nullptr && movie->graph != nullptr) << "not a movie of the filter graph";
        return graph;
    }
    static int MovieOf(int graph) { return LookupLoadedGraph(graph)->movie; }

    // Destroyed after TearDown has released the graphs.
    QnTest::FilterGraphCase case_;
};
TYPED_TEST_SUITE(FileMovieGraph, QnTest::EveryRenderer, QnTest::RendererName);

uint32_t ScreenPixel(int x, int y)
{
    const std::vector<uint32_t> pixels = QnTest::ScreenPixels(x, y, 1, 1);
    return pixels.empty() ? 0xBAD0BAD0u : pixels[0] & 0xFFFFFF;
}

} // namespace

// Before it is played or its frame image is asked for, a movie graph's
// first draw shows the movie's first frame (clip A's and clip e's are red),
// and the movie stays stopped on frame 0.
TYPED_TEST(FileMovieGraph, AFreshlyLoadedGraphDrawsItsFirstFrame)
{
    struct Case {
        const wchar_t *clip;
        bool filterGraph;
    };
    for (const Case c : {Case{L"a-h264.mp4", true}, Case{L"a-mjpeg.avi", true}, Case{L"e.ogv", false}}) {
        SCOPED_TRACE(testing::Message() << "clip " << testing::PrintToString(std::wstring(c.clip)));
        this->case_.Progress();
        const int graph = this->Keep(LoadImageAsGraphW(c.clip, 0));
        ASSERT_GT(graph, 0);
        const MovieRecord *movie = GetMovieRecord(this->MovieOf(graph));
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->graph != nullptr, c.filterGraph);
        int w = 0, h = 0;
        ASSERT_EQ(QueryGraphSize(graph, &w, &h), 0);
        ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 0)), 0);
        ASSERT_EQ(PutGraph(0, 0, graph, 0), 0);
        const uint32_t pixel = ScreenPixel(w / 2, h / 2);
        EXPECT_EQ(QnTest::ColourOf(pixel), ClipColour::Red) << std::hex << pixel;
        EXPECT_EQ(GetGraphMovieState(graph), 0);
        EXPECT_EQ(GetGraphMovieFrameIndex(graph), 0);
    }
}

// Direct3D 9 makes every Theora movie graph a render target, also one whose
// frames hold colour and alpha side by side, which no other renderer makes
// one; that one keeps its alpha. Drawn with its alpha over black, frame 2
// of clip e is blue, and of clip f blue at the alpha of luma 160 (about
// two thirds).
TYPED_TEST(FileMovieGraph, Direct3D9MakesEveryTheoraGraphARenderTarget)
{
    struct Case {
        const wchar_t *clip;
        int sideBySide;
        QnTest::Tolerance renderTarget;
        int blueLow, blueHigh;
    };
    const Case cases[] = {
        {L"e.ogv", 0, {{0, 1, 1}}, 200, 255},
        {L"f.ogv", 1, {{0, 1, 0}}, 135, 185},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "colour and alpha side by side " << c.sideBySide);
        SetMovieRightHalfAlpha(c.sideBySide);
        const int graph = this->Keep(LoadImageAsGraphW(c.clip, 0));
        SetMovieRightHalfAlpha(0);
        ASSERT_GT(graph, 0);
        EXPECT_EQ(LookupLoadedGraph(graph)->image->drawable, this->ToleranceOf(c.renderTarget));
        ASSERT_EQ(SeekGraphMovieFrame(graph, 2), 0);
        ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 0)), 0);
        ASSERT_EQ(PutGraph(0, 0, graph, 1), 0);
        const uint32_t pixel = ScreenPixel(8, 8);
        const int blue = int(pixel & 0xFF);
        EXPECT_TRUE(int(pixel >> 16) < 40 && int(pixel >> 8 & 0xFF) < 40 && blue >= c.blueLow && blue <= c.blueHigh)
            << std::hex << pixel;
    }
}

TYPED_TEST(FileMovieGraph, ClipADrawsBlueWhileItsFrameIndexReadsEightToEleven)
{
    const int graph = this->LoadClip(L"a-h264.mp4");
    ASSERT_GT(graph, 0);
    int w = 0, h = 0;
    ASSERT_EQ(QueryGraphSize(graph, &w, &h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    const int movie = this->MovieOf(graph);
    QnTest::SteppedGraphClock clock(movie);
    ASSERT_EQ(StartGraphMovie(graph, 1, 0), 0);
    QnTest::Watchdog watchdog;
    bool sawBlue = false;
    for (int frame = 0; !watchdog.expired() && !sawBlue && GetGraphMovieState(graph) == 1 && frame < 24; ++frame) {
        clock.ShowFrame(frame, watchdog);
        const int before = GetGraphMovieFrameIndex(graph);
        if (before < 8 || before > 11) {
            SyncMovieFrame(movie, nullptr);
            continue;
        }
        // The renderer catches up with the index, as time would let it.
        clock.ShowFrame(before, watchdog);
        ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 0)), 0);
        ASSERT_EQ(PutGraph(0, 0, graph, 0), 0);
        const int after = GetGraphMovieFrameIndex(graph);
        const uint32_t pixel = ScreenPixel(32, 24);
        const ClipColour shown = QnTest::ColourOf(pixel);
        EXPECT_TRUE(shown == QnTest::ColourOfFrame(before) || shown == QnTest::ColourOfFrame(after))
            << QnTest::NameOf(shown) << " (" << std::hex << pixel << std::dec << ") between frames " << before
            << " and " << after;
        sawBlue = shown == ClipColour::Blue;
    }
    EXPECT_TRUE(sawBlue) << "no blue frame drawn before the movie ended or the watchdog's time";
    // The devices were given the frames as planes.
    EXPECT_EQ(GetMovieRecord(movie)->yGraph != -1, this->Hardware());
}

TYPED_TEST(FileMovieGraph, TheFullColourCopyOfAPausedGraphShowsTheFrameSoughtTo)
{
    const int graph = this->LoadClip(L"a-h264.mp4");
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SeekGraphMovieFrame(graph, 12), 0);
    const int time = GetGraphMovieTimeMs(graph);
    const auto *block = static_cast<const uint32_t *>(GetGraphFullColorImage(graph));
    ASSERT_NE(block, nullptr);
    const uint32_t centre = block[24 * 64 + 32] & 0xFFFFFF;
    EXPECT_EQ(QnTest::ColourOf(centre), ClipColour::White) << std::hex << centre;
    EXPECT_EQ(GetGraphMovieTimeMs(graph), time);
    EXPECT_EQ(GetGraphMovieFrameIndex(graph), 12);
    EXPECT_EQ(GetGraphMovieState(graph), 0);
}

// A movie looks the same on every renderer: drawn unscaled, its graph shows
// the movie's own conversion of the frame (the software renderer's copy),
// within a step of rounding, also where the devices convert the luma and
// chroma planes in a shader. Theora clips in 4:2:0 (colours and a white
// square), 4:2:2 and 4:4:4 (noise, every pixel its own chroma), and clip A
// from the filter graph on its blue and grey frames; all are limited-range
// video, whose blue a full-range conversion would show near 239 and whose
// greys it would darken.
TYPED_TEST(FileMovieGraph, AMovieGraphShowsTheMoviesOwnConversionOfItsFrame)
{
    struct Case {
        const wchar_t *clip;
        int frame;
    };
    const Case cases[] = {{L"a.ogv", 2}, {L"b.ogv", 1}, {L"c.ogv", 3}, {L"a-h264.mp4", 9}, {L"a-h264.mp4", 21}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.clip)) << " frame " << c.frame);
        this->case_.Progress();
        const int graph = this->Keep(LoadImageAsGraphW(c.clip, 0));
        ASSERT_GT(graph, 0);
        int w = 0, h = 0;
        ASSERT_EQ(QueryGraphSize(graph, &w, &h), 0);
        ASSERT_EQ(SeekGraphMovieFrame(graph, c.frame), 0);
        // The paused movie's frame reaches its frame image and its graph
        // through a brief run.
        const BASEIMAGE *frame = GetGraphMovieFrameImage(graph, nullptr, 0);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(0, 0, 0)), 0);
        ASSERT_EQ(PutGraph(0, 0, graph, 0), 0);
        const std::vector<uint32_t> shown = QnTest::ScreenPixels(0, 0, w, h);
        ASSERT_EQ(shown.size(), size_t(w) * h);
        ASSERT_GE(frame->width, w);
        ASSERT_GE(frame->height, h);
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = static_cast<const uint8_t *>(frame->pixels) + ptrdiff_t(y) * frame->pitch + x * 4;
                const uint32_t own = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                const uint32_t drawn = shown[size_t(y) * w + x] | 0xFF000000u;
                if (!QnTest::Near(drawn, own) && ++differing <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": drawn " << drawn << ", the movie's "
                                  << own;
            }
        EXPECT_EQ(differing, 0) << "of " << w * h;
    }

    // Clip f carries an alpha picture at the right of its frames: the graph
    // holds the colour of the left half and, as alpha, the red of the right.
    SetMovieRightHalfAlpha(1);
    const int graph = this->Keep(LoadImageAsGraphW(L"f.ogv", 0));
    SetMovieRightHalfAlpha(0);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SeekGraphMovieFrame(graph, 2), 0);
    const BASEIMAGE *frame = GetGraphMovieFrameImage(graph, nullptr, 0);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(PutGraph(0, 0, graph, 1), 0);   // brings the frame to the graph
    BASEIMAGE pixels = {};
    ASSERT_EQ(CopyGraphToBaseImage(graph, &pixels, nullptr), 0);
    int differing = 0;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const uint8_t *p = static_cast<const uint8_t *>(frame->pixels) + ptrdiff_t(y) * frame->pitch + x * 4;
            const uint8_t alpha = p[(frame->width / 2) * 4 + 2];
            const uint32_t own = uint32_t(alpha) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            uint32_t held;
            std::memcpy(&held, static_cast<const uint8_t *>(pixels.pixels) + ptrdiff_t(y) * pixels.pitch + x * 4, 4);
            if (!QnTest::Near(held, own) && ++differing <= 3)
                ADD_FAILURE() << "side by side, pixel " << x << "," << y << std::hex << ": held " << held
                              << ", the movie's " << own;
        }
    FreeBaseImagePixels(&pixels);
    EXPECT_EQ(differing, 0);
}

// Clip E is red whose alpha is eight times the column. Drawn with its
// alpha over white, column x shows (255, 255 - 8x, 255 - 8x); opaque, red.
TYPED_TEST(FileMovieGraph, FramesWithAlphaGiveTheGraphTheirAlphaWhenAsked)
{
    struct Case {
        int useFrameAlpha;
    };
    for (const Case c : {Case{1}, Case{0}}) {
        SCOPED_TRACE(testing::Message() << "use frame alpha " << c.useFrameAlpha);
        SetMovieUseFrameAlpha(c.useFrameAlpha);
        const int graph = this->LoadClip(L"e-bgra.avi");
        SetMovieUseFrameAlpha(0);
        ASSERT_GT(graph, 0);
        const GRAPHDATA *record = LookupLoadedGraph(graph);
        EXPECT_EQ(GetMovieRecord(record->movie)->frameKind, c.useFrameAlpha);
        EXPECT_EQ(record->image->request.alphaChannel, c.useFrameAlpha);
        EXPECT_EQ(record->image->drawable, this->Hardware() && !c.useFrameAlpha ? 1 : 0);
        // The paused movie's frame reaches the graph through a brief run.
        ASSERT_NE(GetGraphMovieFrameImage(graph, nullptr, 0), nullptr);
        ASSERT_EQ(FillRectangle(0, 0, 320, 240, PackScreenColor(255, 255, 255)), 0);
        ASSERT_EQ(PutGraph(0, 0, graph, 1), 0);
        for (const int x : {2, 10, 16, 24, 30}) {
            const uint32_t pixel = ScreenPixel(x, 8);
            const int rest = c.useFrameAlpha ? 255 - 8 * x : 0;
            EXPECT_GE(int(pixel >> 16), 250) << "column " << x << std::hex << ": " << pixel;
            EXPECT_LE(std::abs(int(pixel >> 8 & 0xFF) - rest), 4) << "column " << x << std::hex << ": " << pixel;
            EXPECT_LE(std::abs(int(pixel & 0xFF) - rest), 4) << "column " << x << std::hex << ": " << pixel;
        }
    }
}
