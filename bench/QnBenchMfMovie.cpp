// Media Foundation movie: the 240-frame 640 x 480 H.264 clip made at build
// time beside the program (bench-movie.mp4), opened as a movie handle
// (untimed) and played frame by frame by driving the movie clock's time
// source (41,667 µs a step, the sync, the frame image in XRGB), against a
// bare loop of the system's source reader reading the same file as IYUV in
// the same run (no conversion); and the planes-to-XRGB conversion alone on
// one 640 x 480 frame against memcpy of the same output bytes.

#include "Base/QnLateBoundApi.h"
#include "Image/QnBaseImage.h"
#include "Movie/QnMovie.h"
#include "Movie/QnTheora.h"
#include "QnBench.h"
#include "QnBenchMovie.h"
#include "Quarn.h"
#include "Windows/Movie/QnMediaFoundationStart.h"

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int64_t BenchNow = 0;
int64_t BenchClock() { return BenchNow; }

// Every picture of the file read as IYUV by a source reader of its own; the
// number of samples read.
int BareReads(const std::wstring &path)
{
    constexpr GUID MEDIA_TYPE_VIDEO = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    constexpr GUID VIDEO_FORMAT_IYUV = {0x56555949, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    constexpr GUID KEY_FRAME_SIZE = {0x1652C33D, 0xD6B2, 0x4012, {0xB8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xA3, 0x7D}};
    constexpr DWORD FIRST_VIDEO_STREAM = 0xFFFFFFFC;
    IMFSourceReader *reader = nullptr;
    if (FAILED(Quarn::LateBoundApi.MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader))) return 0;
    IMFMediaType *type = nullptr;
    Quarn::LateBoundApi.MFCreateMediaType(&type);
    type->SetGUID(Quarn::MF_KEY_MAJOR_TYPE, MEDIA_TYPE_VIDEO);
    type->SetGUID(Quarn::MF_KEY_SUBTYPE, VIDEO_FORMAT_IYUV);
    type->SetUINT64(KEY_FRAME_SIZE, 640ULL << 32 | 480);
    int samples = 0;
    if (SUCCEEDED(reader->SetCurrentMediaType(FIRST_VIDEO_STREAM, nullptr, type))) {
        for (;;) {
            DWORD flags = 0;
            LONGLONG time = 0;
            IMFSample *sample = nullptr;
            if (FAILED(reader->ReadSample(FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample)) ||
                sample == nullptr || (flags & 2) != 0) {
                if (sample != nullptr) sample->Release();
                break;
            }
            ++samples;
            sample->Release();
        }
    }
    type->Release();
    reader->Release();
    return samples;
}

void RunMfMovie(const QnBench::Options &options)
{
    const QnBench::MovieLibrary library("Media Foundation movie");
    if (!library.Started()) return;
    const std::wstring &path = library.Path();
    int64_t (*savedClock)() = Quarn::MovieSystem.clock;
    Quarn::MovieSystem.clock = BenchClock;
    const int frames = 239;
    const int passes = options.quick ? 1 : 3;
    double engine = 1e300, reference = 1e300;
    int shown = 0, bare = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const int movie = Quarn::OpenMovieWithSettings(path.c_str(), nullptr, nullptr, 0);
        if (movie == -1) break;
        Quarn::StartMoviePlayback(movie, 1, 0);
        const double e = QnBench::BestOf(1, [&] {
            shown = 0;
            for (int f = 0; f < frames; ++f) {
                BenchNow += 41667;
                Quarn::SyncMovieFrame(movie, nullptr);
                shown += Quarn::GetMovieFrameImage(movie, nullptr, 0) != nullptr ? 1 : 0;
            }
        });
        const int last = Quarn::GetMovieFrameIndex(movie);
        Quarn::DeleteMovieHandle(movie);
        const double r = QnBench::BestOf(1, [&] { bare = BareReads(path); });
        if (last != frames) shown = 0;
        if (e < engine) engine = e;
        if (r < reference) reference = r;
    }
    if (shown != frames || bare < frames) {
        std::printf("Media Foundation movie: FAILED (%d frames shown, %d samples bare)\n", shown, bare);
    } else {
        QnBench::PrintCompared("Media Foundation movie", frames / engine, "source reader bare", bare / reference,
                               "frames/s");
    }

    // The conversion alone on one frame of planes.
    std::vector<uint8_t> y(640 * 480), uv(640 * 240);
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    for (size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    Quarn::TheoraFrameStockEntry planes = {};
    planes.y = y.data(), planes.uv = uv.data();
    planes.yWidth = 640, planes.yHeight = 480, planes.yStride = 640;
    planes.uvWidth = 320, planes.uvHeight = 240, planes.uvPitch = 640;
    const size_t bytes = 640 * 480 * 4;
    std::vector<unsigned char> out(bytes), from(bytes, 0x5A), to(bytes);
    Quarn::BASEIMAGE image = {};
    Quarn::SetXrgb8ColorFormat(&image.format);
    image.width = 640, image.height = 480, image.pitch = 640 * 4, image.pixels = out.data();
    const int calls = options.quick ? 5 : 100;
    const double convert = QnBench::BestOf(3, [&] {
        for (int i = 0; i < calls; ++i) Quarn::ConvertYuvPlanesToXrgb(planes, 0, 0, image);
    });
    const double copy = QnBench::BestOf(3, [&] {
        for (int i = 0; i < calls; ++i) std::memcpy(to.data() + (i & 1), from.data(), bytes - 1);
    });
    QnBench::PrintCompared("Media Foundation frame conversion", calls * bytes / convert / 1e6, "memcpy",
                           calls * bytes / copy / 1e6, "MB/s");

    Quarn::MovieSystem.clock = savedClock;
}

QnBench::Register reg("mf-movie", RunMfMovie);

} // namespace
