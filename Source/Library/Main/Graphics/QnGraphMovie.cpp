// Movies shown through graphs. A file no image reader takes opens as a movie
// graph (QnGraphLoad.cpp), which registers UpdateMovieGraphFrame with its
// movie: the movie calls it whenever its current frame changes, and it puts
// the frame into the graph's memory image or textures. Here too are the
// calls that play, pause, seek and query a movie through its graph, the
// full-colour copy of a movie graph's frame (GetGraphFullColorImage) and
// PlayMovieFullScreen, which plays a file over the whole back screen until
// it ends or a key cancels it. The movie itself (decoding, clock, sound
// track) belongs to the Movie area.

#include "Graphics/QnGraph.h"

#include "Base/QnCharWide.h"
#include "Filter/QnGraphFilter.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Movie/QnMovie.h"
#include "Movie/QnTheora.h"
#include "Image/QnMemImg.h"
#include "Quarn/QnGraphicsShader.h"
#include "Quarn/QnInput.h"
#include "Quarn/QnSystem.h"
#include "Sound/QnSound.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

// Keyboard, joypads and mouse buttons.
constexpr int ANY_INPUT = 7;
// The platform frame kind whose frames never take the plain row copy.
constexpr int FRAME_KIND_NO_ROW_COPY = 2;
// The rule of every movie's own conversion of its frames (Theora's, the
// movie renderer's, Media Foundation's): limited-range video. The planes a
// device converts take it too, so that a movie looks alike everywhere.
constexpr YuvRange MOVIE_YUV_RANGE = YUV_RANGE_LIMITED;

bool SideBySide(const MovieRecord *movie) { return movie->openParams.colorAndAlphaSideBySide == 1; }

// The frame as an image: a Theora stream converts its current frame on demand.
BASEIMAGE *CurrentFrame(MovieRecord *movie)
{
    if (movie->theora) return GetTheoraFrameImage(movie->stream);
    return movie->currentFrameImage;
}

// The part of a frame image from column x on, width columns wide.
BASEIMAGE FrameColumns(const BASEIMAGE &frame, int x, int width)
{
    BASEIMAGE part = frame;
    part.pixels = static_cast<uint8_t *>(frame.pixels) + ptrdiff_t(x) * frame.format.bytesPerPixel;
    part.width = width;
    return part;
}

// The colour part of a frame: the left half when the right half carries alpha.
int ColourWidth(const MovieRecord *movie, const BASEIMAGE &frame)
{
    return SideBySide(movie) ? frame.width / 2 : frame.width;
}

void CopyFrameToMemImg(GRAPHDATA *graph, MovieRecord *movie, BASEIMAGE *frame)
{
    MEMIMG &view = graph->view;
    if (!IsMemImgValid(&view)) return;
    const MEMIMGSTORE &store = *view.store;
    // A frame smaller than the graph (a platform movie that changed size)
    // gives only what it has.
    const int width = std::min(view.width, ColourWidth(movie, *frame));
    const int height = std::min(view.height, frame->height);
    if (width <= 0 || height <= 0) return;
    if (movie->frameKind != FRAME_KIND_NO_ROW_COPY && store.colorFormat->colorBits == frame->format.colorBits &&
        !SideBySide(movie)) {
        const size_t rowBytes = size_t(width) * store.colorFormat->bytesPerPixel;
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t *>(view.pixels) + ptrdiff_t(y) * store.pitch,
                        static_cast<const uint8_t *>(frame->pixels) + ptrdiff_t(y) * frame->pitch, rowBytes);
        MarkMemImgPixelsChanged(&view);
        return;
    }
    BASEIMAGE colour = FrameColumns(*frame, 0, ColourWidth(movie, *frame));
    BASEIMAGE alpha = FrameColumns(*frame, frame->width / 2, frame->width - frame->width / 2);
    CopyBaseImageToMemImg(&colour, SideBySide(movie) ? &alpha : nullptr, &view, 0, 0, width, height, 0, 0, 0);
}

// Other movies on a hardware graph: the platform's YUV graphs through the
// conversion filter, else the frame image.
void TransferFrameToTextures(int handle, GRAPHDATA *graph, MovieRecord *movie, BASEIMAGE *frame)
{
    if (!movie->theora && movie->yGraph != -1) {
        int width = 0, height = 0;
        QueryGraphSize(movie->yGraph, &width, &height);
        ConvertMoviePlanesToGraph(movie->yGraph, movie->uvGraph, handle, width, height, false, MOVIE_YUV_RANGE);
        return;
    }
    if (frame == nullptr || frame->pixels == nullptr) return;
    BASEIMAGE colour = FrameColumns(*frame, 0, ColourWidth(movie, *frame));
    BASEIMAGE alpha = FrameColumns(*frame, frame->width / 2, frame->width - frame->width / 2);
    const RECT rect = {graph->x, graph->y, std::min(graph->x + graph->width, colour.width),
                       std::min(graph->y + graph->height, colour.height)};
    BltBaseImageRectToGraph(&rect, 0, 0, handle, &colour, SideBySide(movie) ? &alpha : nullptr, 0, 0, 0, 0);
}

void UpdateTheoraTextures(int handle, GRAPHDATA *graph, MovieRecord *movie)
{
    TheoraStream *stream = movie->stream;
    void *surface = GetTheoraMovieSurface(stream);
    const bool useSurface = surface != nullptr && !SideBySide(movie);
    const bool shaders = !useSurface && GraphicsState.shaderPipeline != 0;
    const int newFrame = MakeTheoraFrameReady(stream, !useSurface && !shaders, shaders, surface != nullptr, nullptr);
    if (newFrame == 0 && movie->frameUploaded) return;
    if (useSurface) {
        G_Hw_CopyMovieFrame(graph, surface);
    } else if (shaders) {
        const int y = GetTheoraYGraph(stream), uv = GetTheoraUvGraph(stream);
        int width = movie->width, height = movie->height;
        if (!SideBySide(movie)) QueryGraphSize(y, &width, &height);
        ConvertMoviePlanesToGraph(y, uv, handle, width, height, SideBySide(movie), MOVIE_YUV_RANGE);
    } else {
        TransferFrameToTextures(handle, graph, movie, GetTheoraFrameImage(stream));
    }
    movie->frameUploaded = 1;
}

// The graph of a control call: -1 bad, stale or loading; 0 no movie (the
// call does nothing); 1 with the movie handle in *movie.
int GraphMovie(int graph, int *movie)
{
    const GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr) return -1;
    *movie = record->movie;
    return record->movie != -1 ? 1 : 0;
}

template <class R, class Op> R ForwardToMovie(int graph, Op op)
{
    int movie = -1;
    const int found = GraphMovie(graph, &movie);
    if (found <= 0) return static_cast<R>(found);
    return op(movie);
}

} // namespace

// ---- The frame update ---------------------------------------------------------------------------

void UpdateMovieGraphFrame(MovieRecord *movie, void *userValue)
{
    const int handle = static_cast<int>(reinterpret_cast<intptr_t>(userValue));
    GRAPHDATA *graph = LookupLoadedGraph(handle);
    if (movie == nullptr || graph == nullptr || graph->image == nullptr) return;
    if (IsHardwareOrigImage(graph->image)) {
        if (movie->theora)
            UpdateTheoraTextures(handle, graph, movie);
        else
            TransferFrameToTextures(handle, graph, movie, movie->currentFrameImage);
        return;
    }
    if (movie->theora && MakeTheoraFrameReady(movie->stream, 1, 0, 0, nullptr) == 0) {
        // The frame the stream holds may never have reached the graph: the
        // open converted it before the graph existed.
        if (movie->frameUploaded) return;
        movie->frameUploaded = 1;
    }
    BASEIMAGE *frame = CurrentFrame(movie);
    if (frame == nullptr || frame->pixels == nullptr) return;
    CopyFrameToMemImg(graph, movie, frame);
}

// ---- Control through the graph ----------------------------------------------------------------

int StartGraphMovie(int graph, int playType, int resumeOnly)
{
    return ForwardToMovie<int>(graph, [&](int m) { return StartMoviePlayback(m, playType, resumeOnly); });
}

int PauseGraphMovie(int graph, int keepPlayState)
{
    return ForwardToMovie<int>(graph, [&](int m) { return PauseMoviePlayback(m, keepPlayState); });
}

int GetGraphMovieState(int graph) { return ForwardToMovie<int>(graph, GetMoviePlayState); }
int GetGraphMovieFrameCount(int graph) { return ForwardToMovie<int>(graph, GetMovieFrameCount); }
int64_t GetGraphMovieFrameTimeUs(int graph) { return ForwardToMovie<int64_t>(graph, GetMovieFrameTimeUs); }
int GetGraphMovieTimeMs(int graph) { return ForwardToMovie<int>(graph, GetMovieTimeMs); }
int GetGraphMovieFrameIndex(int graph) { return ForwardToMovie<int>(graph, GetMovieFrameIndex); }

BASEIMAGE *GetGraphMovieFrameImage(int graph, int *frameChanged, int noImage)
{
    int movie = -1;
    if (GraphMovie(graph, &movie) <= 0) return nullptr;
    return GetMovieFrameImage(movie, frameChanged, noImage);
}

int64_t GetGraphMovieLastChangeMs(int graph)
{
    int movie = -1;
    if (GraphMovie(graph, &movie) <= 0) return -1;
    const MovieRecord *record = GetMovieRecord(movie);
    if (record == nullptr) return -1;
    return static_cast<int64_t>(record->lastFrameChange / 1000);
}

int SeekGraphMovieTime(int graph, int milliseconds)
{
    return ForwardToMovie<int>(graph, [&](int m) { return SeekMovieToTime(m, milliseconds); });
}

int SeekGraphMovieFrame(int graph, int frame)
{
    return ForwardToMovie<int>(graph, [&](int m) { return SeekMovieToFrame(m, frame); });
}

int StepGraphMovieFrames(int graph, int count)
{
    return ForwardToMovie<int>(graph, [&](int m) { return StepMovieFrames(m, count); });
}

int SetGraphMovieRate(int graph, double rate)
{
    return ForwardToMovie<int>(graph, [&](int m) { return SetMoviePlaybackRate(m, rate); });
}

int SetGraphMovieVolumeRaw(int volume, int graph)
{
    return ForwardToMovie<int>(graph, [&](int m) { return SetMovieVolume(volume, m); });
}

// 0-255 on the sound handles' curve: 255 is full volume (10000), every step
// down the curve takes hundredths of a decibel off; 0 and below are silent.
int SetGraphMovieVolume(int volume, int graph)
{
    const int level = volume <= 0 ? 0 : 10000 + VolumeLevelFrom255(std::min(volume, 255));
    return SetGraphMovieVolumeRaw(level, graph);
}

// ---- The full-colour copy ---------------------------------------------------------------------

int CopyMovieFrameToFullColorImage(GRAPHDATA *graph)
{
    MovieRecord *movie = GetMovieRecord(graph->movie);
    if (movie == nullptr || movie->frameKind == 1) return -1;
    BASEIMAGE *frame = nullptr;
    if (movie->theora) {
        if (GetMoviePlayState(graph->movie) != 1) {
            // A paused movie has not decoded the frame it stands on. Its time
            // is a whole frame, and a seek to the time in milliseconds can
            // land on the frame before: it goes back by frame.
            const int index = GetMovieFrameIndex(graph->movie);
            StartMoviePlayback(graph->movie, -1, 0);
            SyncMovieFrame(graph->movie, graph);
            PauseMoviePlayback(graph->movie, 0);
            SeekMovieToFrame(graph->movie, index);
        }
        frame = CurrentFrame(movie);
    } else {
        // A platform movie brings its frame image up to date itself (a
        // paused one by the same brief run, keeping its time), and makes it
        // even where the frames otherwise go to a shader as planes only.
        frame = GetMovieFrameImage(graph->movie, nullptr, 0);
    }
    if (frame == nullptr || frame->pixels == nullptr) return -1;
    BASEIMAGE block = {};
    SetArgb8ColorFormat(&block.format);
    block.width = graph->width;
    block.height = graph->height;
    block.pitch = graph->width * 4;
    block.pixels = graph->fullColorImage;
    CopyBaseImageRect(0, 0, graph->width, graph->height, 0, 0, frame, &block);
    return 0;
}

// ---- Playing over the whole screen ------------------------------------------------------------

int PlayMovieFullScreenW(const wchar_t *path, int scale, int cancelMode)
{
    GRAPHLOADPARAM head;
    std::memset(&head, 0, sizeof head);
    InitGraphLoadParamHead(&head);
    const int graph = LoadGraphFromPathBlock(&head, 0, -1, path, 0, 0, 0, 0);
    if (graph == -1) return -1;
    const GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr || record->movie == -1) {
        ReleaseGraph(graph);
        return -1;
    }
    const int movie = record->movie;
    bool startInput = CheckAnyInput(ANY_INPUT) != 0;
    StartMoviePlayback(movie, 1, 0);

    int screenWidth = 0, screenHeight = 0, width = 0, height = 0;
    GetMainScreenSize(&screenWidth, &screenHeight);
    QueryGraphRecordSize(graph, &width, &height);
    const int top = (screenHeight - scale * height) >> 1, left = (screenWidth - scale * width) >> 1;
    const int bottom = top + scale * height, right = left + scale * width;

    const GraphicsStateRecord &g = GraphicsState;
    const int target = g.renderTargets[0], surface = g.renderTargetSurface[0], mip = g.renderTargetMip[0];
    SelectDrawTarget(SCREEN_BACK);
    ClearDrawScreen();
    while (LookupLoadedGraph(graph) != nullptr && GetMoviePlayState(movie) == 1) {
        PutGraphStretched(left, top, right, bottom, graph, 0);
        PresentScreenBase();
        const bool input = CheckAnyInput(ANY_INPUT) != 0;
        if (PumpWindowMessagesLocked() != 0) break;
        // A key held when the movie started cancels nothing until let go.
        if (!input) startInput = false;
        if (cancelMode == 0 && WindowState.active && input && !startInput) break;
    }
    ReleaseGraph(graph);
    BindRenderTargetSlot(0, target, surface, mip);
    return 0;
}

int PlayMovieFullScreen(const char *path, int scale, int cancelMode)
{
    const WideText wide(path);
    if (wide.failed()) return -1;
    return PlayMovieFullScreenW(wide.get(), scale, cancelMode);
}

} // namespace Quarn
