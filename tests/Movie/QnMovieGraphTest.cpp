// Graphs loaded from Theora clips inside a started library (software
// renderer, real window, sound on the null device): the file no image reader
// takes opens as a movie of the clip's size, colour-and-alpha frames make the
// graph half as wide with its alpha from the right half, the frame a seek
// picks is what a draw puts on the screen, every movie call through a graph,
// the volume curve, the full-colour copy, a frame smaller than its graph, the
// hardware paths on the recording back end, and deleting the graph deleting
// its movie.

#include "Base/QnHandle.h"
#include "Filter/QnGraphFilter.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Movie/QnMovie.h"
#include "Movie/QnTheora.h"
#include "Graphics/QnGraphicsHardwareGraph.h"
#include "QnGraphicsTestLibrary.h"
#include "QnTestGuardPage.h"
#include "Quarn.h"
#include "Sound/QnSound.h"
#include "Graphics/QnGraphPixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment(true));

// Clips e and f show, frame by frame, the source colours of the fixture
// script as RGB: red, green, blue and yellow (the decoder's rounding aside).
const uint32_t FRAME_COLOURS[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
// The right halves of clip f: greys of luma 16, 80, 160 and 235.
const int ALPHA_GREYS[4] = {0, 75, 168, 255};

// Reads the 4 bytes of pixel (x, y) through the frame's pitch and keeps the low 24 bits; memcpy
// avoids an unaligned or aliased load. On a little-endian machine the bytes 40 80 C0 FF give
// 0xFFC08040, which is kept as 0xC08040.
uint32_t FramePixel(const BASEIMAGE *frame, int x, int y)
{
    uint32_t p;
    std::memcpy(&p, static_cast<const uint8_t *>(frame->pixels) + y * frame->pitch + x * 4, 4);
    return p & 0xFFFFFF;
}

// Compares only the three colour bytes, each within the tolerance. For example, 0xF50805 against
// 0xFF0000 at 12 differs by 10, 8 and 5 and passes; the top byte is never looked at.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// An RGB colour as a software graph or screen of this format keeps it.
uint32_t StoredAs(const COLORFORMAT *format, uint32_t rgb)
{
    // Packs the colour at full alpha and unpacks it again, so a format with fewer bits per channel
    // rounds it as a graph of that format would. This is what lets the draw and graph checks
    // demand exact equality.
    int r = 0, g = 0, b = 0, a = 0;
    UnpackFormatColor(format, PackFormatColor(format, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, 255), &r, &g, &b,
                      &a);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

uint32_t ScreenPixel(int x, int y)
{
    // Screen pixels are read through the screen's own colour format, so they come back as 0xRRGGBB
    // like StoredAs.
    const MEMIMG &screen = GraphicsState.screenImage;
    int r = 0, g = 0, b = 0, a = 0;
    UnpackFormatColor(screen.store->colorFormat, GetMemImgPixel(&screen, x, y), &r, &g, &b, &a);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Assumes the graph is a loaded movie graph, since the lookup result is used without a null check.
int MovieOf(int graph) { return LookupLoadedGraph(graph)->movie; }

// A movie graph of a clip, released at the end of the test.
class MovieGraphTest : public testing::Test {
protected:
    // The right-half alpha setting is set only around the load and reset straight after, so it
    // never affects a later load. Every returned handle is kept for TearDown to release.
    int Load(const wchar_t *path, int rightHalfAlpha = 0)
    {
        SetMovieRightHalfAlpha(rightHalfAlpha);
        const int graph = LoadImageAsGraphW(path, 0);
        SetMovieRightHalfAlpha(0);
        EXPECT_NE(graph, -1) << "loading a clip";
        graphs_.push_back(graph);
        return graph;
    }
    void TearDown() override
    {
        for (int graph : graphs_) ReleaseGraph(graph);
    }
    std::vector<int> graphs_;
};

} // namespace

TEST(MovieGraph, AClipLoadsAsAGraphOfItsSize)
{
    struct Case {
        int rightHalfAlpha;
        int width;
    };
    // The clip is 64 x 48; with its alpha on the right half the graph keeps only the left half, 32
    // wide.
    for (const Case &c : {Case{0, 64}, Case{1, 32}}) {
        SCOPED_TRACE(testing::Message() << "right-half alpha " << c.rightHalfAlpha);
        SetMovieRightHalfAlpha(c.rightHalfAlpha);
        // The count is taken inside the loop so each case proves that loading and releasing its
        // own graph frees everything it allocated.
        const int before = GetAllocationCount();
        const int graph = LoadImageAsGraphW(L"a.ogv", 0);
        // The setting is reset before any ASSERT can return, so a failed case cannot leave it on
        // for later tests.
        SetMovieRightHalfAlpha(0);
        ASSERT_NE(graph, -1);
        int w = 0, h = 0;
        EXPECT_EQ(QueryGraphSize(graph, &w, &h), 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 48);
        const int movie = LookupLoadedGraph(graph)->movie;
        EXPECT_EQ(GetMovieFrameCount(movie), 16);
        EXPECT_EQ(GetMovieRecord(movie)->openParams.colorAndAlphaSideBySide, c.rightHalfAlpha);
        EXPECT_EQ(ReleaseGraph(graph), 0);
        // Releasing the graph also deletes its movie, after which the movie record lookup returns
        // null.
        EXPECT_EQ(GetMovieRecord(movie), nullptr);
        EXPECT_EQ(GetAllocationCount(), before);
    }
}

// ---- Control through the graph -------------------------------------------------------------------

TEST_F(MovieGraphTest, MovieCallsOnPlainAndBadGraphs)
{
    // A graph with no movie and a known colour: each movie call on it must return 0 and leave its
    // pixels as they were, as checked at the end.
    const int plain = CreateBlankGraph(8, 8);
    graphs_.push_back(plain);
    PaintGraphColor(plain, 10, 20, 30, 255);
    const std::vector<uint32_t> before = QnTest::GraphPixels(plain);
    // Each call is wrapped to return int64_t so that calls with different argument types fit one
    // table. The volume calls take the graph as their second argument.
    const std::function<int64_t(int)> calls[] = {
        [](int g) { return StartGraphMovie(g, 1, 0); },
        [](int g) { return PauseGraphMovie(g, 0); },
        [](int g) { return GetGraphMovieState(g); },
        [](int g) { return GetGraphMovieFrameCount(g); },
        [](int g) { return GetGraphMovieFrameTimeUs(g); },
        [](int g) { return SeekGraphMovieTime(g, 100); },
        [](int g) { return SeekGraphMovieFrame(g, 2); },
        [](int g) { return StepGraphMovieFrames(g, 1); },
        [](int g) { return SetGraphMovieRate(g, 2.0); },
        [](int g) { return GetGraphMovieTimeMs(g); },
        [](int g) { return GetGraphMovieFrameIndex(g); },
        [](int g) { return SetGraphMovieVolumeRaw(5000, g); },
        [](int g) { return SetGraphMovieVolume(128, g); },
    };
    // Besides -1 and 0, a handle that has been released and one that is still loading must both be
    // refused with -1.
    const int released = CreateBlankGraph(8, 8);
    ReleaseGraph(released);
    const int loading = CreateBlankGraph(8, 8);
    graphs_.push_back(loading);
    // The graph stays marked as loading until EndHandleAsyncLoad, which has to come before
    // TearDown releases it.
    ASSERT_EQ(BeginHandleAsyncLoad(loading, -1), 0);
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i);
        EXPECT_EQ(calls[i](plain), 0);
        for (int bad : {-1, 0, released, loading}) EXPECT_EQ(calls[i](bad), -1) << bad;
    }
    // A sentinel value: a failed frame-image query must not write to the changed flag.
    int changed = 7;
    for (int g : {plain, -1, released, loading}) {
        EXPECT_EQ(GetGraphMovieFrameImage(g, &changed, 0), nullptr) << g;
        EXPECT_EQ(GetGraphMovieLastChangeMs(g), -1) << g;
    }
    EXPECT_EQ(changed, 7);
    EndHandleAsyncLoad(loading);
    EXPECT_EQ(QnTest::GraphPixels(plain), before);
}

TEST_F(MovieGraphTest, CallsReachTheMovie)
{
    // Clip e has four frames, one per colour in FRAME_COLOURS.
    const int graph = Load(L"e.ogv");
    const int movie = MovieOf(graph);
    EXPECT_EQ(GetGraphMovieFrameCount(graph), 4);
    EXPECT_EQ(GetGraphMovieFrameTimeUs(graph), GetMovieFrameTimeUs(movie));
    EXPECT_EQ(SeekGraphMovieFrame(graph, 3), 0);
    EXPECT_EQ(GetGraphMovieFrameIndex(graph), 3);
    EXPECT_EQ(GetGraphMovieTimeMs(graph), GetMovieTimeMs(movie));
    EXPECT_EQ(SeekGraphMovieTime(graph, 50), 0);
    EXPECT_EQ(GetGraphMovieFrameIndex(graph), 1);
    EXPECT_EQ(StepGraphMovieFrames(graph, 1), 0);
    EXPECT_EQ(GetGraphMovieFrameIndex(graph), 2);
    EXPECT_EQ(SetGraphMovieRate(graph, 2.0), 0);
    EXPECT_EQ(GetMovieRecord(movie)->rate, 2.0);
    EXPECT_EQ(StartGraphMovie(graph, 3, 0), 0);
    EXPECT_EQ(GetGraphMovieState(graph), 1);
    EXPECT_EQ(PauseGraphMovie(graph, 0), 0);
    EXPECT_EQ(GetGraphMovieState(graph), 0);
    int changed = -1;
    EXPECT_EQ(GetGraphMovieFrameImage(graph, &changed, 0), GetTheoraFrameImage(GetMovieRecord(movie)->stream));
    EXPECT_NE(changed, -1);
    // The change stamp comes back divided by 1000 with truncation: 123456789 becomes 123456 ms.
    GetMovieRecord(movie)->lastFrameChange = 123456789;
    EXPECT_EQ(GetGraphMovieLastChangeMs(graph), 123456);
}

TEST_F(MovieGraphTest, VolumeFollowsTheSoundCurve)
{
    // A clip with a sound track, so the movie has a sound handle whose volume can be read back.
    const int graph = Load(L"a-sound-1s.ogv");
    const int sound = GetMovieRecord(MovieOf(graph))->sound;
    ASSERT_NE(sound, -1);
    // The curve flag is global state; it is restored after the cases so later tests see it
    // unchanged.
    const int savedFlag = SoundSystemFlags.volumeScaleFlag;
    // Volumes are clamped to 0 through 255, so -1 sends the same value as 0 and 300 the same as
    // 255. The two curves differ only in between, for example 9701 against 8504 at volume 128.
    struct Case {
        int curve, volume, sent;
    } cases[] = {{1, 255, 10000}, {1, 0, 0},    {1, -1, 0},  {1, 300, 10000}, {1, 128, 9701},
                 {0, 255, 10000}, {0, 0, 0},    {0, -1, 0},  {0, 300, 10000}, {0, 128, 8504}};
    for (const Case &c : cases) {
        SetSoundVolumeScaleFlag(c.curve);
        // A raw volume is set before each case so that the reading shows what SetGraphMovieVolume
        // sent, not the value left by the previous case.
        SetGraphMovieVolumeRaw(4321, graph);
        EXPECT_EQ(SetGraphMovieVolume(c.volume, graph), 0);
        EXPECT_EQ(GetSoundHandleVolumeHundredthDb(sound), c.sent) << "curve " << c.curve << ", volume " << c.volume;
    }
    SetSoundVolumeScaleFlag(savedFlag);
    EXPECT_EQ(SetGraphMovieVolumeRaw(5000, graph), 0);
    EXPECT_EQ(GetSoundHandleVolumeHundredthDb(sound), 5000);
}

// ---- The frame on the screen ---------------------------------------------------------------------------

TEST_F(MovieGraphTest, ASeekedFrameIsWhatADrawShows)
{
    // Each frame is drawn at (10, 20) and the 32 x 16 area there must match the frame. The frames
    // are visited out of order so that seeks go backwards as well as forwards.
    const int graph = Load(L"e.ogv");
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    const COLORFORMAT *screen = GraphicsState.screenImage.store->colorFormat;
    for (int frame : {2, 0, 3, 1}) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        ASSERT_EQ(SeekGraphMovieFrame(graph, frame), 0);
        ASSERT_EQ(ClearDrawScreen(), 0);
        ASSERT_EQ(PutGraph(10, 20, graph, 0), 0);
        const BASEIMAGE *image = GetGraphMovieFrameImage(graph, nullptr, 0);
        ASSERT_NE(image, nullptr);
        // (16, 8) is the middle of the 32 x 16 frame, and its colour identifies the frame.
        EXPECT_TRUE(Near(FramePixel(image, 16, 8), FRAME_COLOURS[frame], 12)) << std::hex << FramePixel(image, 16, 8);
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) wrong += ScreenPixel(10 + x, 20 + y) != StoredAs(screen, FramePixel(image, x, y));
        EXPECT_EQ(wrong, 0);
        // The pixel just left of the first row and the one just right of the last row must stay
        // clear, so the draw covers exactly the frame.
        EXPECT_EQ(ScreenPixel(9, 20), 0u);
        EXPECT_EQ(ScreenPixel(42, 35), 0u);
    }
}

TEST_F(MovieGraphTest, SideBySideFramesGiveColourLeftAndAlphaRight)
{
    // Clip f's frames are 32 x 16, with colour on the left and alpha as grey on the right; the
    // graph takes the left half's size.
    const int graph = Load(L"f.ogv", 1);
    int w = 0, h = 0;
    QueryGraphSize(graph, &w, &h);
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 16);
    const COLORFORMAT *format = GetGraphMemImg(graph)->store->colorFormat;
    for (int frame : {1, 3, 0, 2}) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        ASSERT_EQ(SeekGraphMovieFrame(graph, frame), 0);
        ASSERT_EQ(GetGraphMovieFrameIndex(graph), frame);   // brings the graph up to date
        const BASEIMAGE *image = GetGraphMovieFrameImage(graph, nullptr, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(Near(FramePixel(image, 8, 8), FRAME_COLOURS[frame], 12));
        // x = 24 lies in the right half, which holds the alpha grey for this frame.
        EXPECT_TRUE(Near(FramePixel(image, 24, 8), ALPHA_GREYS[frame] * 0x010101u, 8));
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t pixel = QnTest::GraphPixel(graph, x, y);
                // The alpha is compared with the red byte of the matching right-half pixel. The
                // tolerance 255 >> alphaWidth is 0 for an 8-bit alpha and 15 for a 4-bit one.
                const int alpha = int(pixel >> 24), grey = int(FramePixel(image, 16 + x, y) >> 16);
                wrong += (pixel & 0xFFFFFF) != StoredAs(format, FramePixel(image, x, y)) ||
                         std::abs(alpha - grey) > 255 >> format->alphaWidth;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A frame smaller than the graph (a platform movie that changed its size)
// fills the part it covers and leaves the rest.
TEST_F(MovieGraphTest, AFrameSmallerThanItsGraphFillsOnlyWhatItCovers)
{
    const int graph = Load(L"e.ogv");
    // The graph is painted white so that any part the small frame does not cover can be seen to
    // stay unchanged.
    ASSERT_EQ(PaintGraphColor(graph, 255, 255, 255, 255), 0);
    MovieRecord *movie = GetMovieRecord(MovieOf(graph));
    TheoraStream *stream = movie->stream;
    // The 8 x 4 frame, 128 bytes, is placed to end at a guard, so reading past its last row would
    // fault rather than pass unnoticed.
    QnTest::GuardedPixels pixels(8 * 4 * 4);
    BASEIMAGE small = {};
    SetXrgb8ColorFormat(&small.format);
    small.width = 8, small.height = 4, small.pitch = 32, small.pixels = pixels.AtEnd();
    // Bytes 40 80 C0 FF read back as 0xC08040, the colour expected in the covered corner.
    for (int i = 0; i < 32; ++i) std::memcpy(pixels.AtEnd() + i * 4, "\x40\x80\xC0\xFF", 4);
    // The stream's own frame and ready flag are saved and restored right after the update, so the
    // movie is whole again before the graph is released.
    const BASEIMAGE kept = stream->frameImage;
    const int keptReady = stream->rgbReady;
    stream->frameImage = small;
    stream->rgbReady = 1;
    // Clearing the uploaded flag makes the update copy the frame instead of treating it as already
    // done.
    movie->frameUploaded = 0;
    // The graph handle is passed as a pointer-sized integer.
    UpdateMovieGraphFrame(movie, reinterpret_cast<void *>(static_cast<intptr_t>(graph)));
    stream->frameImage = kept;
    stream->rgbReady = keptReady;
    const COLORFORMAT *format = GetGraphMemImg(graph)->store->colorFormat;
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            wrong += (QnTest::GraphPixel(graph, x, y) & 0xFFFFFF) !=
                     StoredAs(format, x < 8 && y < 4 ? 0xC08040u : 0xFFFFFFu);
    EXPECT_EQ(wrong, 0);
}

// Taking the full-colour copy must not move or start a paused movie. The copy is 32 x 16 with
// every alpha byte 0xFF.
TEST_F(MovieGraphTest, TheFullColourCopyOfAPausedMovieKeepsItsTime)
{
    const int graph = Load(L"e.ogv");
    ASSERT_EQ(SeekGraphMovieFrame(graph, 2), 0);
    const int time = GetGraphMovieTimeMs(graph);
    const auto *block = static_cast<const uint32_t *>(GetGraphFullColorImage(graph));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GetGraphMovieTimeMs(graph), time);
    EXPECT_EQ(GetGraphMovieFrameIndex(graph), 2);
    EXPECT_EQ(GetGraphMovieState(graph), 0);
    const BASEIMAGE *image = GetGraphMovieFrameImage(graph, nullptr, 0);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) wrong += block[y * 32 + x] != (0xFF000000u | FramePixel(image, x, y));
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(Near(block[8 * 32 + 16], FRAME_COLOURS[2], 12));

    // With a frame kind of 1 there is no full-colour copy; the kind is set back to 0 afterwards.
    GetMovieRecord(MovieOf(graph))->frameKind = 1;
    EXPECT_EQ(GetGraphFullColorImage(graph), nullptr);
    GetMovieRecord(MovieOf(graph))->frameKind = 0;
}

// ---- Hardware graphs ---------------------------------------------------------------------------------

TEST_F(MovieGraphTest, HardwareGraphsTakeTheSurfaceOrTheConversionFilter)
{
    // A movie without right-half alpha copies straight from the surface when one is available, and
    // otherwise converts its planes through a filter. A right-half alpha movie always takes the
    // filter, whether or not a surface is available.
    struct Case {
        const wchar_t *clip;
        int rightHalfAlpha;
        bool surface;
        const char *expected;   // the operation, or the filter type for "FilterBegin"
        int filterType;
        int width;
    } cases[] = {
        {L"e.ogv", 0, true, "CopyMovieFrame", 0, 0},
        {L"e.ogv", 0, false, "FilterBegin", GRAPH_FILTER_Y2UV1_TO_RGB, 32},
        {L"f.ogv", 1, false, "FilterBegin", GRAPH_FILTER_Y2UV1_TO_RGB_RRA, 16},
        {L"f.ogv", 1, true, "FilterBegin", GRAPH_FILTER_Y2UV1_TO_RGB_RRA, 16},
    };
    // A marker pointer that is only compared with the argument recorded for the copy.
    void *const SURFACE = reinterpret_cast<void *>(0x5A5A0);
    // The shader setting is global state; it is restored at the end of each case.
    const int savedShaders = GraphicsState.shaderPipeline;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "surface " << c.surface << ", right-half alpha " << c.rightHalfAlpha);
        const int graph = Load(c.clip, c.rightHalfAlpha);
        MovieRecord *movie = GetMovieRecord(MovieOf(graph));
        TheoraStream *stream = movie->stream;
        FilterCallRecord seen = {};
        {
            QnTest::HardwareGraphScope hardware(graph);
            GraphicsState.shaderPipeline = 1;
            stream->surfaceAvailable = c.surface ? 1 : 0;
            stream->backEndImageSlot = SURFACE;
            // Runs when FilterBegin is recorded and copies the record its first argument points
            // to, so the test can check it after the call returns.
            QnTest::RecordingState().effects[{1, "FilterBegin"}] = [&seen] {
                seen = *reinterpret_cast<const FilterCallRecord *>(
                    static_cast<uintptr_t>(QnTest::RecordingState().calls.back().args[0]));
            };
            // Forces the update to upload, which then sets the flag back to 1.
            movie->frameUploaded = 0;
            UpdateMovieGraphFrame(movie, reinterpret_cast<void *>(static_cast<intptr_t>(graph)));
            EXPECT_EQ(movie->frameUploaded, 1);
            const QnTest::HwCall *call = nullptr;
            // Takes the first recorded call with the expected operation name.
            for (const QnTest::HwCall &recorded : QnTest::RecordingState().calls)
                if (recorded.op == c.expected && call == nullptr) call = &recorded;
            ASSERT_NE(call, nullptr) << c.expected;
            if (std::string(c.expected) == "CopyMovieFrame") {
                EXPECT_EQ(call->args[0], QnTest::HwBits(LookupLoadedGraph(graph)));
                EXPECT_EQ(call->args[1], QnTest::HwBits(SURFACE));
            } else {
                EXPECT_EQ(seen.type, c.filterType);
                EXPECT_EQ(seen.source, GetTheoraYGraph(stream));
                EXPECT_EQ(seen.destination, graph);
                EXPECT_EQ(seen.sourceRect[2], c.width);
                EXPECT_EQ(seen.sourceRect[3], 16);
            }
            // A second update with no new frame must record no hardware call at all.
            if (!c.surface) {
                // Nothing new: the planes are not converted a second time.
                QnTest::RecordingState().calls.clear();
                UpdateMovieGraphFrame(movie, reinterpret_cast<void *>(static_cast<intptr_t>(graph)));
                EXPECT_TRUE(QnTest::RecordingState().calls.empty());
            }
            // The stream and shader state are reset before the hardware scope ends, so the next
            // case and the release start from the defaults.
            stream->surfaceAvailable = 0;
            stream->backEndImageSlot = nullptr;
            GraphicsState.shaderPipeline = savedShaders;
        }
    }
}
