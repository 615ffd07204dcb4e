// "Movie" handles and their play clock. A movie is an Ogg Theora stream
// (Movie/QnUseCLibOggTheora.cpp) with its Ogg Vorbis sound track as a "Sound"
// handle, timed here, or anything else the platform layer
// (Movie/QnMoviePlatform.h) can open, which keeps its own time. This file
// owns the handle type, the open settings, the clock that turns elapsed
// microseconds into the stream's current frame, and every public play, pause,
// seek and query. Library start-up and end, the window's activation, the
// graph loaders and the graph draw calls call in here.

#include "Movie/QnMovie.h"

#include "Base/QnLog.h"
#include "Graphics/QnGraph.h"
#include "Movie/QnMoviePlatform.h"
#include "Movie/QnTheora.h"
#include "Quarn/QnFile.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnRuntime.h"
#include "Quarn/QnSound.h"
#include "Quarn/QnSystem.h"
#include "File/QnFile.h"
#include "Sound/QnSound.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace Quarn {

MovieSystemRecord MovieSystem = {0, {0, 0, 0}, GetMicrosecondCount};

namespace {

// Decoded frames the Theora stream keeps around the clock's frame.
constexpr int THEORA_STOCK_FRAMES = 20;
// Decoder-disable mask of the sound track: every decoder but Ogg Vorbis.
constexpr int SOUND_TRACK_DECODERS_OFF = -3;
constexpr int SOUND_DATA_MEM_IMAGE = 2;
constexpr int SOUND_DATA_STREAM_FILE = 3;

MovieRecord *Ready(int movie) { return ReadyHandleRecord<MovieRecord>(movie, HANDLE_TYPE_MOVIE); }

bool Loops(const MovieRecord *m) { return (m->playType & 2) != 0; }


TheoraStreamInfo Info(MovieRecord *m)
{
    TheoraStreamInfo info = {};
    GetTheoraStreamInfo(m->stream, &info);
    return info;
}

// Movie time of the stream's current frame, in microseconds. Rounded up:
// truncated, the clock would read the time as the frame before and step the
// movie back one frame at the next update.
int64_t PlayTimeOfCurrentFrame(MovieRecord *m)
{
    return static_cast<int64_t>(std::ceil(1000000.0 / m->frameRate * GetTheoraFrameIndex(m->stream)));
}

void CloseFileStream(MovieRecord *m)
{
    if (m->fileStream == 0) return;
    if (m->fileStreamIsMemory)
        MemStreamClose(m->fileStream);
    else
        FileAccessClose(m->fileStream);
    m->fileStream = 0;
}

int MovieCreateCallback(HandleHeader *header)
{
    MovieRecord *m = reinterpret_cast<MovieRecord *>(header);
    m->yGraph = m->uvGraph = -1;
    m->sound = -1;
    return 0;
}

int MovieDeleteCallback(HandleHeader *header)
{
    MovieRecord *m = reinterpret_cast<MovieRecord *>(header);
    for (int32_t *graph : {&m->yGraph, &m->uvGraph}) {
        if (*graph != -1) ReleaseGraph(*graph, 0);
        *graph = -1;
    }
    MoviePlatformRelease(m);
    if (m->stream != nullptr) TheoraStreamClose(m->stream);
    m->stream = nullptr;
    CloseFileStream(m);
    if (m->sound != -1) DeleteSoundHandle(m->sound, 0);
    m->sound = -1;
    m->theora = 0;
    if (m->frameImage.pixels != nullptr && !m->framePixelsBorrowed) TrackedFree(m->frameImage.pixels);
    m->frameImage.pixels = nullptr;
    m->currentFrameImage = nullptr;
    return 0;
}

// The sound track from the same file or image; -1 when there is none.
int LoadSoundTrack(const wchar_t *path, const void *fileImage, int fileImageSize, int asyncContext)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.keepOnDeleteAll = 1;
    params.decoderDisableMask = SOUND_TRACK_DECODERS_OFF;
    params.vorbisVariantFlag = 1;
    if (path != nullptr) {
        params.dataType = SOUND_DATA_STREAM_FILE;
        return LoadSoundFileWithParams(&params, path, 1, -1, 0, asyncContext);
    }
    params.dataType = SOUND_DATA_MEM_IMAGE;
    return LoadSoundFromMemImageWithParams(&params, 1, -1, fileImage, fileImageSize, 1, -1, 0, asyncContext);
}

// Steps 2-4 of an open: the file stream, the Theora stream on it and its
// sound track. false when the data holds no Theora stream (nothing is left
// open then).
bool OpenTheora(MovieRecord *m, const wchar_t *path, const void *fileImage, int fileImageSize, int *width,
                int *height, int asyncContext)
{
    const STREAMOPS *ops;
    if (path != nullptr) {
        m->fileStream = FileAccessOpen(path, 0, 1, 0);
        m->fileStreamIsMemory = 0;
        ops = GetFileStreamOps();
    } else {
        m->fileStream = fileImage != nullptr && fileImageSize > 0 ? MemStreamOpen(fileImage, fileImageSize) : 0;
        m->fileStreamIsMemory = 1;
        ops = GetMemStreamOps();
    }
    if (m->fileStream == 0) return false;
    m->stream = TheoraStreamOpen(ops, m->fileStream, THEORA_STOCK_FRAMES, m->openParams.theoraOption, 0,
                                 reinterpret_cast<void *>(static_cast<intptr_t>(asyncContext)));
    if (m->stream == nullptr) {
        CloseFileStream(m);
        return false;
    }
    const TheoraStreamInfo info = Info(m);
    m->width = info.width;
    m->height = info.height;
    if (width != nullptr) *width = info.width;
    if (height != nullptr) *height = info.height;
    m->frameRate = info.frameRate;
    m->totalTimeMs = static_cast<int32_t>(1000.0 / info.frameRate * info.frameCount);
    m->theora = 1;
    m->sound = LoadSoundTrack(path, fileImage, fileImageSize, asyncContext);
    m->soundLengthMs = GetSoundHandleLengthMs(m->sound);
    m->soundFrequency = GetSoundHandleFrequency(m->sound);
    m->rate = 1.0;
    m->soundLongerThanMovie = m->soundLengthMs > m->totalTimeMs ? 1 : 0;
    m->currentFrameImage = GetTheoraFrameImage(m->stream);
    m->frameKind = 0;
    return true;
}

// The Theora clock: elapsed time since the last update, scaled by the rate,
// moves the stream to the frame it gives.
void AdvanceTheoraClock(MovieRecord *m)
{
    const TheoraStreamInfo info = Info(m);
    const uint64_t now = AdvanceMoviePlayTime(m);

    // A clock run back past the start (a negative rate) holds frame 0.
    const uint64_t fps16 = static_cast<uint64_t>(static_cast<int64_t>(info.frameRate * 65536.0));
    int frame = m->playTime <= 0 ? 0
                                 : static_cast<int32_t>(static_cast<uint32_t>(
                                       MovieMulDiv(static_cast<uint64_t>(m->playTime), fps16, 1000000ULL * 65536ULL)));
    if (frame < 0) frame = 0;
    const int count = info.frameCount;
    if (frame >= count) frame = Loops(m) ? frame % count : count - 1;

    const int current = GetTheoraFrameIndex(m->stream);
    if (frame != current) {
        m->frameChanged = 1;
        int steps;
        if (frame < current) {
            steps = count - current + frame;
            if (!m->soundLongerThanMovie) PlaySoundHandle(m->sound, 1, 1);
        } else {
            steps = frame - current;
        }
        AdvanceTheoraFrames(m->stream, steps);
        m->lastFrameChange = now;
    } else if (frame == count - 1 && !Loops(m)) {
        // A sound track longer than the pictures holds the last frame until
        // it has played out.
        if (m->sound == -1 || IsSoundHandlePlaying(m->sound) != 1) {
            m->playing = 0;
            m->stopped = 1;
        }
    }
}

// Every live, ready movie from the lowest used slot to the highest.
template <class Visit> void ForEachMovie(Visit visit)
{
    HandleTypeManager &manager = HandleTypeManagers[HANDLE_TYPE_MOVIE];
    if (manager.slots == nullptr) return;
    for (int i = manager.lowestSlot; i <= manager.highestSlot && i < manager.maximum; ++i) {
        HandleHeader *header = manager.slots[i];
        if (header != nullptr && Ready(header->handle) != nullptr) visit(header->handle);
    }
}

} // namespace

uint64_t MovieMulDiv(uint64_t a, uint64_t b, uint64_t divisor)
{
    uint32_t product[4];
    uint64_t quotient = 0;
    MultiplyU64ToU128(&a, &b, product);
    DivideU128ByU64(product, &divisor, &quotient);
    return quotient;
}

uint64_t AdvanceMoviePlayTime(MovieRecord *m)
{
    const uint64_t now = static_cast<uint64_t>(MovieSystem.clock());
    const uint64_t elapsed = now - m->clockStamp;
    if (m->rate < 0.999999999 || m->rate > 1.0000000001) {
        // 16.16 fixed point; a negative rate takes time off.
        // Rates beyond any use are held where the factor still fits.
        const double clamped = m->rate < -1e9 ? -1e9 : m->rate > 1e9 ? 1e9 : m->rate;
        const int64_t factor = static_cast<int64_t>(clamped * 65536.0);
        const int64_t scaled =
            static_cast<int64_t>(MovieMulDiv(elapsed, static_cast<uint64_t>(std::llabs(factor)), 65536));
        m->playTime += factor < 0 ? -scaled : scaled;
    } else {
        m->playTime += static_cast<int64_t>(elapsed);
    }
    m->clockStamp = now;
    return now;
}

// ---- The system -----------------------------------------------------------------------

int SetupMovieSystem()
{
    if (MovieSystem.setUp) return -1;
    for (const HandleTypeRegistration &r : HandleTypeRegistrations) {
        if (r.type != HANDLE_TYPE_MOVIE) continue;
        if (InitHandleType(r.type, sizeof(MovieRecord), r.maximum, MovieCreateCallback, MovieDeleteCallback,
                           r.name) != 0)
            return -1;
    }
    SetupMoviePlatform();
    MovieSystem.setUp = 1;
    return 0;
}

int ShutdownMovieSystem()
{
    if (!MovieSystem.setUp) return -1;
    if (ShutdownMoviePlatform() != 0) return -1;
    TerminateHandleType(HANDLE_TYPE_MOVIE);
    MovieSystem.setUp = 0;
    return 0;
}

int PrepareMoviesForDisplayChange() { return 0; }
int RestoreMoviesAfterModeChange() { return 0; }

int SetMovieRightHalfAlpha(int flag)
{
    MovieSystem.openSettings.rightHalfAlpha = flag;
    return 1;
}

int SetMovieUseFrameAlpha(int flag)
{
    MovieSystem.openSettings.useFrameAlpha = flag;
    return 1;
}

int SetMovieTheoraOption(int flag)
{
    MovieSystem.openSettings.theoraOption = flag == 0 ? 1 : 0;
    return 1;
}

int InitMovieOpenParams(MovieOpenParams *params)
{
    params->colorAndAlphaSideBySide = MovieSystem.openSettings.rightHalfAlpha;
    params->alphaFromFrame = MovieSystem.openSettings.useFrameAlpha;
    params->theoraOption = MovieSystem.openSettings.theoraOption;
    return 0;
}

// ---- Open and delete --------------------------------------------------------------------

int OpenMovieHandle(const MovieOpenParams *params, const wchar_t *path, const void *fileImage, int fileImageSize,
                    int *width, int *height, int platformFlag, int asyncContext)
{
    const int handle = CreateHandle(HANDLE_TYPE_MOVIE, asyncContext, -1);
    if (handle == -1) return -1;
    MovieRecord *m = HandleRecordOfType<MovieRecord>(handle, HANDLE_TYPE_MOVIE);
    m->openParams = *params;

    bool opened = OpenTheora(m, path, fileImage, fileImageSize, width, height, asyncContext);
    if (!opened) {
        if (path == nullptr) {
            WriteLogTextUtf16(L"ムービーファイルオープン処理時に失敗しました\n");
        } else if (MoviePlatformOpen(m, &m->openParams, path, width, height, platformFlag, asyncContext) == -1) {
            WriteLogTextUtf16(L"ムービーファイルオープン処理時にエラーが発生しました\n");
        } else {
            m->width = m->frameImage.width;
            m->height = m->frameImage.height;
            m->currentFrameImage = &m->frameImage;
            opened = true;
        }
    }
    if (opened) {
        m->frameChanged = 0;
        m->stopped = 1;
        m->playing = 0;
        m->playType = 1;
    }
    if (asyncContext) EndHandleAsyncLoad(handle);
    if (!opened) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int OpenMovieWithSettings(const wchar_t *path, int *width, int *height, int platformFlag)
{
    MovieOpenParams params;
    InitMovieOpenParams(&params);
    return OpenMovieHandle(&params, path, nullptr, 0, width, height, platformFlag, 0);
}

int DeleteMovieHandle(int movie) { return DeleteHandle(movie); }

MovieRecord *GetMovieRecord(int movie) { return Ready(movie); }

int SetMovieUpdateCallback(int movie, MovieUpdateCallback callback, void *userValue)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    m->updateCallback = callback;
    m->userValue = userValue;
    return 0;
}

// ---- Play, pause, seek ------------------------------------------------------------------

int StartMoviePlayback(int movie, int playType, int resumeOnly)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    if (playType == -1) playType = m->playType;
    if (playType == 0) playType = 1;
    if (!m->stopped || (resumeOnly == 1 && m->playing == 0)) return 0;
    m->frameChanged = 0;
    m->stopped = 0;
    m->playType = playType;
    m->playing = 1;
    if (m->theora) {
        m->clockStamp = static_cast<uint64_t>(MovieSystem.clock());
        m->playTime = PlayTimeOfCurrentFrame(m);
        // The track goes on from where it stood.
        PlaySoundHandle(m->sound, m->soundLongerThanMovie ? playType : 1, 0);
    } else {
        MoviePlatformPlay(m, playType, resumeOnly);
    }
    return 0;
}

int PauseMoviePlayback(int movie, int keepPlayState)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    if (m->stopped) return 0;
    if (m->theora) {
        StopSoundHandle(m->sound);
        SyncMovieFrame(movie, nullptr);
    } else if (MoviePlatformPause(m, keepPlayState) < 0) {
        return 0;
    }
    m->stopped = 1;
    if (keepPlayState == 0) m->playing = 0;
    return 0;
}

int PauseAllMoviePlayback()
{
    if (!MovieSystem.setUp) return -1;
    ForEachMovie([](int movie) { PauseMoviePlayback(movie, 1); });
    return 0;
}

int ResumeAllMoviePlayback()
{
    if (!MovieSystem.setUp) return -1;
    ForEachMovie([](int movie) { StartMoviePlayback(movie, -1, 1); });
    return 0;
}

int SeekMovieToTime(int movie, int milliseconds)
{
    if (PauseMoviePlayback(movie, 0) != 0) return -1;
    MovieRecord *m = Ready(movie);
    m->frameChanged = 0;
    if (!m->theora) return MoviePlatformSeekTime(m, milliseconds);
    SeekTheoraToTime(m->stream, static_cast<int64_t>(milliseconds) * 1000);
    m->playTime = PlayTimeOfCurrentFrame(m);
    SetSoundHandlePositionMs(milliseconds, m->sound);
    return 0;
}

int SeekMovieToFrame(int movie, int frame)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    m->frameChanged = 0;
    if (!m->theora) return MoviePlatformSeekFrame(m, frame);
    SeekTheoraToFrame(m->stream, frame);
    m->playTime = PlayTimeOfCurrentFrame(m);
    // The sound follows the frame the stream took, so a frame out of range
    // puts it at the start or the end rather than before the start.
    const int shown = GetTheoraFrameIndex(m->stream);
    SetSoundHandlePositionMs(static_cast<int>(shown * 1000 / m->frameRate), m->sound);
    return 0;
}

int StepMovieFrames(int movie, int count)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    m->frameChanged = 0;
    if (!m->theora || GetMoviePlayState(movie) == 1) return -1;
    AdvanceTheoraFrames(m->stream, count);
    return 0;
}

int SetMovieVolume(int volume, int movie)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    if (!m->theora) return MoviePlatformSetVolume(m, volume);
    if (m->sound != -1) SetSoundHandleVolumeHundredthDb(volume, m->sound);
    return 0;
}

int SetMoviePlaybackRate(int movie, double rate)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    if (!m->theora) return MoviePlatformSetRate(m, rate);
    m->rate = rate;
    if (m->sound != -1) SetSoundHandleFrequency(static_cast<int>(m->soundFrequency * rate), m->sound);
    return 0;
}

// ---- The clock and the queries ---------------------------------------------------------

int SyncMovieFrame(int movie, GRAPHDATA *graph)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    if (!m->theora) return MoviePlatformSync(m, graph);
    if (!m->stopped) AdvanceTheoraClock(m);
    if (m->updateCallback != nullptr) {
        m->updateCallback(m, m->userValue);
        m->callbackRan = 1;
    }
    return 0;
}

int GetMoviePlayState(int movie)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    return m->theora ? m->playing : MoviePlatformGetPlayState(m);
}

int GetMovieFrameCount(int movie)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    return m->theora ? Info(m).frameCount : MoviePlatformGetFrameCount(m);
}

int64_t GetMovieFrameTimeUs(int movie)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    return m->theora ? static_cast<int64_t>(1000000.0 / m->frameRate) : MoviePlatformGetFrameTime(m);
}

int GetMovieTimeMs(int movie)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    if (!m->theora) return MoviePlatformGetTimeMs(m);
    SyncMovieFrame(movie, nullptr);
    return static_cast<int>(GetTheoraFrameIndex(m->stream) * 1000 / m->frameRate);
}

int GetMovieFrameIndex(int movie)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    if (!m->theora) return MoviePlatformGetFrameIndex(m);
    SyncMovieFrame(movie, nullptr);
    return GetTheoraFrameIndex(m->stream);
}

BASEIMAGE *GetMovieFrameImage(int movie, int *frameChanged, int noImage)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return nullptr;
    if (!m->theora) return MoviePlatformGetFrameImage(m, frameChanged, noImage);
    SyncMovieFrame(movie, nullptr);
    if (frameChanged != nullptr) *frameChanged = m->frameChanged;
    m->frameChanged = 0;
    return noImage ? nullptr : GetTheoraFrameImage(m->stream);
}

int InvalidateMovieSurface(int movie)
{
    MovieRecord *m = Ready(movie);
    if (m == nullptr) return -1;
    if (m->theora) InvalidateTheoraSurface(m->stream);
    return 0;
}

} // namespace Quarn
