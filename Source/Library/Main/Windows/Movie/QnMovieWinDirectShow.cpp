// Movies in the system's filter graph: the file is rendered by the system's
// source, splitter and decoders into the engine's movie renderer, and the
// graph keeps the time. This file opens such a movie, gives every platform
// operation its graph branch (play, pause, seeks, volume, rate, state,
// positions, frame image, sync) and releases the graph; the operation table
// in QnMovieWin.cpp calls these for a record whose graph is set.

#include "Windows/Movie/QnMovieWin.h"

#include "Base/QnLateBoundApi.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMovie.h"

#include <control.h>

#include <cmath>
#include <cstdio>

namespace Quarn {

namespace {

constexpr CLSID FilterGraphClass = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID GraphBuilderInterface = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID BasicAudioInterface = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID MediaControlInterface = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID MediaSeekingInterface = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
// One sixtieth of a second, for a stream that names no frame duration.
constexpr int64_t DEFAULT_FRAME_DURATION = 166666;
// How long the graph is given to reach a state it was asked for, and a play
// of a paused graph to have its renderer show the sample it holds.
constexpr DWORD HELD_FRAME_WAIT_MS = 1000;
// How long a frame request of a playing movie waits for the renderer to
// reach the position the graph reports.
constexpr ULONGLONG CATCH_UP_MS = 500;
// How long a movie at its stop position waits for the renderer to show its
// last frames before it ends without them (a stream that never ends).
constexpr ULONGLONG LAST_FRAMES_MS = 1000;

// Graph, control, seeking, audio: the order every failed open and the
// release let them go in.
void ReleaseGraphInterfaces(MovieRecord *m)
{
    ReleaseInterface(m->graph);
    ReleaseInterface(m->control);
    ReleaseInterface(m->seeking);
    ReleaseInterface(m->audio);
}

int FailOpen(MovieRecord *m, const wchar_t *message)
{
    ReleaseGraphInterfaces(m);
    WriteLogTextWide(message);
    return -1;
}

// The renderer's connected stream's frame duration: the video-info
// header's AvgTimePerFrame.
int64_t ConnectedFrameDuration(D_CMovieRender *renderer)
{
    AM_MEDIA_TYPE type = {};
    IPin *pin = renderer->InputPin();
    if (pin == nullptr || pin->ConnectionMediaType(&type) != S_OK) return 0;
    int64_t duration = 0;
    if (type.pbFormat != nullptr && type.cbFormat >= sizeof(VIDEOINFOHEADER))
        duration = reinterpret_cast<const VIDEOINFOHEADER *>(type.pbFormat)->AvgTimePerFrame;
    if (type.pbFormat != nullptr) LateBoundApi.CoTaskMemFree(type.pbFormat);
    if (type.pUnk != nullptr) type.pUnk->Release();
    return duration;
}

// The graph's position, or -1 when it cannot be had.
int64_t CurrentPosition(MovieRecord *m)
{
    LONGLONG position = 0;
    if (m->seeking == nullptr || FAILED(m->seeking->GetCurrentPosition(&position))) return -1;
    return position;
}

// The graph is stopped for a seek and then put back in the state it had.
// Under Wine a seek of a paused or running graph leaves one of the system
// splitter's stream threads asleep where its own Stop never wakes it: a
// later Stop of the graph returns from this renderer at once and then waits
// for that thread for ever. A stopped splitter has no threads to leave so.
int SetPosition(MovieRecord *m, int64_t position)
{
    if (m->seeking == nullptr) return -1;
    OAFilterState state = State_Stopped;
    if (m->control != nullptr) {
        m->control->GetState(HELD_FRAME_WAIT_MS, &state);
        if (state != State_Stopped) m->control->Stop();
    }
    LONGLONG start = position, stop = 0;
    m->seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning);
    if (state == State_Running) m->control->Run();
    if (state == State_Paused) m->control->Pause();
    return 0;
}

int HandleOf(const MovieRecord *m) { return static_cast<int>(m->header.handle); }

// A freshly opened movie shows its first frame, as a Theora or Media
// Foundation movie does from its open. The graph is paused so that the
// renderer receives its first sample (a paused renderer only holds it), the
// held sample is rendered, and the graph is stopped again. The frame stays
// new in the renderer: the first sync hands it to the update callback, so a
// movie graph's first draw shows it. A stream that delivers nothing within
// the bound leaves the frame black.
void CueFirstFrame(MovieRecord *m)
{
    D_CMovieRender *renderer = m->renderer;
    m->control->Pause();
    FILTER_STATE state = State_Stopped;
    renderer->AsFilter()->GetState(HELD_FRAME_WAIT_MS, &state);
    if (IMediaSample *held = renderer->GetHeldSample()) {
        renderer->RenderSample(held);
        held->Release();
    }
    m->control->Stop();
}

// The graph reports positions ahead of the sample it shows (by its start-up
// latency, about 150 ms under Wine), so a frame asked for at a position may
// not have been rendered yet: wait for it, a bounded time, on the
// renderer's frame event.
void WaitForFrameAtPosition(MovieRecord *m)
{
    const int64_t position = CurrentPosition(m);
    if (position <= 0 || m->frameDuration <= 0) return;
    const int64_t due = position / m->frameDuration * m->frameDuration - m->frameDuration / 4;
    const ULONGLONG deadline = GetTickCount64() + CATCH_UP_MS;
    for (;;) {
        m->renderer->LockFrame();
        const int64_t shown = m->renderer->PeekFrame().sampleStart;
        m->renderer->UnlockFrame();
        const ULONGLONG now = GetTickCount64();
        if (shown >= due || now >= deadline) return;
        WaitForSingleObject(m->renderer->NewFrameEvent().Handle(), static_cast<DWORD>(deadline - now));
    }
}

} // namespace

void ShowRendererFrame(MovieRecord *m, const D_CMovieRender::Frame &f)
{
    BASEIMAGE &image = m->frameImage;
    image.width = f.width;
    image.height = f.height;
    image.pitch = f.outputPitch;
    image.pixels = f.rgb;
    m->framePixelsBorrowed = 1;
    if (f.kind == MOVIE_RENDERER_RGB24) {
        SetRgb8ColorFormat(&image.format);
    } else if (f.kind == MOVIE_RENDERER_RGB32 && m->openParams.alphaFromFrame) {
        // Graphs read the movie's alpha only from a frame of kind 1.
        SetArgb8ColorFormat(&image.format);
        m->frameKind = 1;
    } else {
        SetXrgb8ColorFormat(&image.format);
    }
    m->currentFrameImage = &image;
}

int OpenDirectShowMovie(MovieRecord *m, const wchar_t *path, int *width, int *height, int, int asyncContext)
{
    m->frameImage.pixels = nullptr;
    m->callbackRan = 0;
    if (FAILED(CoCreateInstanceOnMainThread(&FilterGraphClass, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                            &GraphBuilderInterface, reinterpret_cast<void **>(&m->graph),
                                            asyncContext != 0 ? 1 : 0)) ||
        m->graph == nullptr) {
        m->graph = nullptr;
        return FailOpen(m, L"CoCreateInstance Error : CLSID_FilterGraph\n");
    }
    HRESULT created = S_OK;
    if (m->renderer == nullptr) m->renderer = CreateMovieRenderer(nullptr, &created);
    if (m->renderer == nullptr || FAILED(created) ||
        FAILED(m->graph->AddFilter(static_cast<IBaseFilter *>(m->renderer), L"MovieRenderer")))
        return FailOpen(m, L"Could not add renderer filter to graph!\n");
    if (FAILED(m->graph->QueryInterface(BasicAudioInterface, reinterpret_cast<void **>(&m->audio))))
        return FailOpen(m, L"QueryInterface Error : IID_IBasicAudio\n");
    if (FAILED(m->graph->QueryInterface(MediaControlInterface, reinterpret_cast<void **>(&m->control))))
        return FailOpen(m, L"QueryInterface Error : IID_IMediaControl\n");
    if (FAILED(m->graph->QueryInterface(MediaSeekingInterface, reinterpret_cast<void **>(&m->seeking))))
        return FailOpen(m, L"QueryInterface Error : IID_IMediaSeeking\n");

    SetMoviePathBuffer(m, path);
    HRESULT rendered = m->graph->RenderFile(m->path, nullptr);
    if (FAILED(rendered) && !m->temporaryFile && CopyMovieToTemporaryFile(m, path) == 0) {
        rendered = m->graph->RenderFile(m->path, nullptr);
        if (FAILED(rendered)) DeleteMovieTemporaryCopy(m);
    }
    // A file whose video never reached the renderer has no picture to show:
    // it fails like one the graph cannot render.
    if (SUCCEEDED(rendered)) {
        m->renderer->LockFrame();
        const D_CMovieRender::Frame f = m->renderer->PeekFrame();
        m->renderer->UnlockFrame();
        if (f.rgb == nullptr) rendered = VFW_E_CANNOT_RENDER;
    }
    if (FAILED(rendered)) {
        WriteLogFormatUtf16(L"Movie File Open Error : %s\n", path);
        ReleaseGraphInterfaces(m);
        return -1;
    }

    m->frameDuration = ConnectedFrameDuration(m->renderer);
    if (m->frameDuration <= 0) m->frameDuration = DEFAULT_FRAME_DURATION;
    LONGLONG stop = 0;
    m->seeking->GetStopPosition(&stop);
    m->stopPosition = stop;
    CueFirstFrame(m);
    m->renderer->LockFrame();
    const D_CMovieRender::Frame f = m->renderer->PeekFrame();
    m->renderer->UnlockFrame();
    ShowRendererFrame(m, f);
    if (width != nullptr) *width = f.width;
    if (height != nullptr) *height = f.height;
    return 0;
}

void ReleaseDirectShowMovie(MovieRecord *m)
{
    if (m->control != nullptr) m->control->Stop();
    ReleaseInterface(m->audio);
    ReleaseInterface(m->seeking);
    ReleaseInterface(m->control);
    ReleaseInterface(m->graph);
    // The graph is gone, so nothing streams into the renderer any more.
    delete m->renderer;
    m->renderer = nullptr;
}

int DirectShowPause(MovieRecord *m)
{
    if (m->control == nullptr) return -1;
    m->control->Pause();
    return 0;
}

// A paused graph renders its held sample on the streaming thread only after
// Run has returned; waiting for that frame here lets a caller that runs a
// movie briefly (the frame-image request) see the frame it sought to. A
// stopped graph is paused first so that the renderer holds one.
int DirectShowPlay(MovieRecord *m)
{
    if (m->control == nullptr) return 0;
    OAFilterState state = State_Stopped;
    m->control->GetState(HELD_FRAME_WAIT_MS, &state);
    if (state == State_Stopped && m->renderer != nullptr) {
        m->control->Pause();
        m->control->GetState(HELD_FRAME_WAIT_MS, &state);
    }
    const bool waitForHeld = state != State_Running && m->renderer != nullptr && m->renderer->HoldsSample();
    if (waitForHeld) m->renderer->NewFrameEvent().Reset();
    m->control->Run();
    if (waitForHeld) m->renderer->NewFrameEvent().Wait(HELD_FRAME_WAIT_MS);
    return 0;
}

int DirectShowSeekFrame(MovieRecord *m, int frame)
{
    return SetPosition(m, static_cast<int64_t>(static_cast<double>(m->frameDuration) * frame));
}

int DirectShowSeekTime(MovieRecord *m, int milliseconds) { return SetPosition(m, int64_t(milliseconds) * 10000); }

int DirectShowSetVolume(MovieRecord *m, int volume)
{
    if (m->audio == nullptr) return -1;
    return SUCCEEDED(m->audio->put_Volume(volume - 10000)) ? 0 : -1;
}

int DirectShowSetRate(MovieRecord *m, double rate)
{
    if (m->seeking == nullptr) return -1;
    return SUCCEEDED(m->seeking->SetRate(rate)) ? 0 : -1;
}

int DirectShowPlayState(MovieRecord *m)
{
    if (m->seeking == nullptr || m->control == nullptr) return m->playing;
    OAFilterState state = State_Stopped;
    if (m->control->GetState(1000, &state) != S_OK) return m->playing;
    const int64_t position = CurrentPosition(m);
    if ((m->playType & 2) != 0) return m->playing;
    if (position >= m->stopPosition && state == State_Stopped) {
        m->playing = 0;
        m->stopped = 1;
    }
    return m->playing;
}

int DirectShowTimeMs(MovieRecord *m)
{
    const int64_t position = CurrentPosition(m);
    return position < 0 ? -1 : static_cast<int>(std::trunc(position / 10000.0));
}

int DirectShowFrameIndex(MovieRecord *m)
{
    const int64_t position = CurrentPosition(m);
    // A quarter-frame bias: the graph reports the position of a frame sought
    // to a little before its start.
    return position < 0 ? -1 : static_cast<int>((position + m->frameDuration / 4) / m->frameDuration);
}

BASEIMAGE *DirectShowFrameImage(MovieRecord *m, int *frameChanged, int noImage)
{
    if (m->renderer == nullptr) return nullptr;
    const int movie = HandleOf(m);
    if (!m->playing) {
        if (!noImage) m->renderer->WantRgbOnce();
        const int time = GetMovieTimeMs(movie);
        StartMoviePlayback(movie, 1, 0);
        SyncMovieFrame(movie, nullptr);
        PauseMoviePlayback(movie, 0);
        SeekMovieToTime(movie, time);
    } else {
        if (!noImage) {
            m->renderer->SetRgbWanted();
            WaitForFrameAtPosition(m);
        }
        SyncMovieFrame(movie, nullptr);
    }
    if (frameChanged != nullptr) *frameChanged = m->frameChanged;
    m->frameChanged = 0;
    return &m->frameImage;
}

namespace {

// Whether a movie at its stop position may end: the graph reports
// positions ahead of the sample it shows, so the renderer may still hold
// the last frames; the movie ends once the renderer has passed the end of
// its stream (rendererDone) or after a bounded wait.
bool MayEndAtStop(MovieRecord *m, bool rendererDone)
{
    const ULONGLONG now = GetTickCount64();
    if (m->stopReachedTick == 0) m->stopReachedTick = now;
    return rendererDone || now - m->stopReachedTick >= LAST_FRAMES_MS;
}

} // namespace

int DirectShowSync(MovieRecord *m)
{
    // Read before the frame is taken: once the renderer has passed its end,
    // the frame taken below is the last one.
    const bool rendererDone = m->renderer == nullptr || m->renderer->IsEndDelivered();
    if (m->renderer != nullptr) {
        m->renderer->LockFrame();
        const D_CMovieRender::Frame f = m->renderer->TakeFrame();
        // The front frame changes only here, so the frame image follows it.
        if (f.rgb != nullptr) ShowRendererFrame(m, f);
        const bool planes = f.newFrame && m->updateCallback != nullptr && f.yPlane != nullptr;
        if (planes)
            UploadMoviePlanes(&m->yGraph, &m->uvGraph, {f.yPlane, f.yWidth, f.yHeight, f.yPitch},
                              {f.uvPlane, f.uvWidth, f.uvHeight, f.uvPitch}, 0);
        m->renderer->UnlockFrame();
        if (f.newFrame) {
            m->frameChanged = 1;
            if (m->updateCallback != nullptr) {
                if (f.rgb != nullptr && (f.yPlane == nullptr || m->renderer->RgbWanted()))
                    m->updateCallback(m, m->userValue);
                if (planes) m->updateCallback(m, m->userValue);
            }
        }
    }
    if (m->seeking != nullptr && m->control != nullptr) {
        const int64_t position = CurrentPosition(m);
        if (position < m->stopPosition) {
            m->stopReachedTick = 0;
        } else if ((m->playType & 2) != 0) {
            m->stopReachedTick = 0;
            SetPosition(m, 0);
            m->control->Run();
        } else if (MayEndAtStop(m, rendererDone)) {
            m->stopReachedTick = 0;
            m->control->Pause();
            m->playing = 0;
            m->stopped = 1;
        }
    }
    return 0;
}

} // namespace Quarn
