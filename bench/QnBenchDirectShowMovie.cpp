// DirectShow movie: the 240-frame 640 x 480 H.264 clip of the Media
// Foundation workload (bench-movie.mp4, made at build time beside the
// program) opened as a movie handle in the system's filter graph (untimed,
// with Media Foundation's reader entry cleared so that the open falls
// through to the graph), its clock removed and RGB wanted, and played from
// the start to EC_COMPLETE; against the same file in a bare system graph
// ending in the system's null renderer, without a clock, in the same run.
// Then the renderer's YV12-to-XRGB conversion alone on one 640 x 480 frame
// against memcpy of the same output bytes.

#include "Base/QnLateBoundApi.h"
#include "Movie/QnMovie.h"
#include "QnBench.h"
#include "QnBenchMovie.h"
#include "QnSystemVideoGraph.h"
#include "Quarn.h"
#include "Windows/Movie/QnMovieWin.h"

#include <windows.h>
#include <control.h>
#include <evcode.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int FRAMES = 240;
// A run that has not ended by then has stalled.
constexpr long RUN_BOUND_MS = 120000;

// The engine's movie of the file, played through from its start without a
// clock; the seconds to EC_COMPLETE, or 0 when it did not get there with
// the last picture shown.
double EngineRun(const std::wstring &path)
{
    const int movie = Quarn::OpenMovieWithSettings(path.c_str(), nullptr, nullptr, 0);
    if (movie == -1) return 0;
    Quarn::MovieRecord *m = Quarn::GetMovieRecord(movie);
    double seconds = 0;
    IMediaFilter *filter = nullptr;
    IMediaEvent *events = nullptr;
    if (m->graph != nullptr && SUCCEEDED(m->graph->QueryInterface(__uuidof(IMediaFilter), reinterpret_cast<void **>(&filter))) &&
        SUCCEEDED(m->graph->QueryInterface(QnTools::MediaEventInterface, reinterpret_cast<void **>(&events)))) {
        filter->SetSyncSource(nullptr);
        m->renderer->SetRgbWanted();
        long code = 0;
        const double t0 = QnBench::Seconds();
        Quarn::StartMoviePlayback(movie, 1, 0);
        const bool ended = events->WaitForCompletion(RUN_BOUND_MS, &code) == S_OK && code == EC_COMPLETE;
        seconds = QnBench::Seconds() - t0;
        m->renderer->LockFrame();
        const int64_t last = m->renderer->PeekFrame().sampleStart;
        m->renderer->UnlockFrame();
        // Sample times are the frame index times the exact duration, which
        // the header rounds to 100 ns.
        if (!ended || last + m->frameDuration / 2 < (FRAMES - 1) * m->frameDuration) seconds = 0;
    }
    if (events != nullptr) events->Release();
    if (filter != nullptr) filter->Release();
    Quarn::DeleteMovieHandle(movie);
    return seconds;
}

// The bare system graph of the file; the seconds from Run to EC_COMPLETE,
// or 0 when it did not get there with every picture decoded.
double ReferenceRun(const std::wstring &path)
{
    QnTools::SystemVideoGraph graph(path.c_str(), false);
    if (!graph.Ready()) return 0;
    const double t0 = QnBench::Seconds();
    const bool ended = graph.RunToEnd(RUN_BOUND_MS);
    const double seconds = QnBench::Seconds() - t0;
    return ended && graph.SamplesSeen() == FRAMES ? seconds : 0;
}

void RunDirectShowMovie(const QnBench::Options &options)
{
    const QnBench::MovieLibrary library("DirectShow movie");
    if (!library.Started()) return;
    const std::wstring &path = library.Path();
    auto &urlReader = Quarn::LateBoundApi.MFCreateSourceReaderFromURL;
    const auto savedUrlReader = urlReader;
    urlReader = nullptr;
    // Rounds alternate which side goes first; each side's best run counts.
    const int rounds = options.quick ? 1 : 3;
    double engine = 1e300, reference = 1e300;
    bool engineFailed = false, referenceFailed = false;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool engineTurn = (side ^ round) & 1;
            const double s = engineTurn ? EngineRun(path) : ReferenceRun(path);
            (engineTurn ? engineFailed : referenceFailed) |= s <= 0;
            double &best = engineTurn ? engine : reference;
            if (s > 0 && s < best) best = s;
        }
    }
    urlReader = savedUrlReader;
    if (engineFailed || referenceFailed) {
        std::printf("DirectShow movie: FAILED (%s did not play to its end)\n",
                    engineFailed ? "the engine's movie" : "the bare graph");
    } else {
        QnBench::PrintCompared("DirectShow movie", FRAMES / engine, "system graph to the null renderer",
                               FRAMES / reference, "frames/s");
    }

    // The conversion alone: one YV12 frame as the decoder delivers it,
    // converted to XRGB as the renderer does when no one takes the planes.
    constexpr int W = 640, H = 480;
    std::vector<uint8_t> frame(W * H * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    std::vector<uint8_t> pairs(W);
    const size_t bytes = size_t(W) * H * 4;
    std::vector<uint8_t> out(bytes), from(bytes, 0x5A), to(bytes);
    volatile uint8_t sink = 0;
    const int calls = options.quick ? 5 : 100;
    const double convert = QnBench::BestOf(3, [&] {
        for (int i = 0; i < calls; ++i) Quarn::ConvertYv12FrameToXrgb(frame.data(), W, H, pairs.data(), out.data(), W * 4);
    });
    const double copy = QnBench::BestOf(3, [&] {
        for (int i = 0; i < calls; ++i) {
            std::memcpy(to.data(), from.data(), bytes);
            sink = to[size_t(i) % bytes];
        }
    });
    QnBench::PrintCompared("DirectShow YV12 frame conversion", calls * bytes / convert / 1e6, "memcpy",
                           calls * bytes / copy / 1e6, "MB/s");
}

QnBench::Register reg("ds-movie", RunDirectShowMovie);

} // namespace
