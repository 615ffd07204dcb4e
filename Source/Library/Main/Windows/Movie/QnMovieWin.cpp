// The platform layer under the movie handles (Movie/QnMoviePlatform.h): every
// movie that is not an Ogg Theora stream opens here in the system's filter
// graph (QnMovieWinDirectShow.cpp), and each operation goes to the branch
// of the system path whose objects the record holds. This file also owns
// what the system paths share: the path buffer, the temporary copy of a
// file a system component must open by name (a movie inside an archive),
// and the release order. Movie/QnMovie.cpp calls it.

#include "Movie/QnMoviePlatform.h"

#include "File/QnFile.h"
#include "File/QnFileOutput.h"
#include "Quarn/QnMemory.h"
#include "Windows/Movie/QnMovieWin.h"

#include <algorithm>
#include <cstdio>

namespace Quarn {

namespace {

constexpr size_t COPY_PIECE_BYTES = 1048576;

} // namespace

void SetMoviePathBuffer(MovieRecord *m, const wchar_t *path)
{
    int i = 0;
    for (; i < MOVIE_PATH_UNITS - 1 && path[i] != L'\0'; ++i) m->path[i] = path[i] == L'/' ? L'\\' : path[i];
    m->path[i] = L'\0';
}

int CopyMovieToTemporaryFile(MovieRecord *m, const wchar_t *path)
{
    const intptr_t source = FileAccessOpen(path, 0, 1, 0);
    if (source == 0) return -1;
    FileAccessSeek(source, 0, 0, SEEK_END);
    const int64_t size = FileAccessTell(source);
    FileAccessSeek(source, 0, 0, SEEK_SET);
    void *buffer = QN_ALLOC(COPY_PIECE_BYTES);
    if (buffer == nullptr) {
        FileAccessClose(source);
        return -1;
    }
    const OutputFileHandle copy = CreateTempFile(m->path, static_cast<int>(sizeof m->path));
    if (copy == nullptr) {
        FileAccessClose(source);
        TrackedFree(buffer);
        return -1;
    }
    m->temporaryFile = 1;
    for (int64_t copied = 0; copied < size;) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(size - copied, COPY_PIECE_BYTES));
        const size_t read = FileAccessRead(buffer, 1, piece, source);
        int written = 0;
        if (read == 0 || WriteOutputFile(copy, buffer, static_cast<int>(read), &written) != 0 ||
            written != static_cast<int>(read))
            break;
        copied += static_cast<int64_t>(read);
    }
    FileAccessClose(source);
    CloseOutputFile(copy);
    TrackedFree(buffer);
    return 0;
}

int SetupMoviePlatform() { return 0; }
int ShutdownMoviePlatform() { return 0; }

int MoviePlatformOpen(MovieRecord *m, const MovieOpenParams *, const wchar_t *path, int *width, int *height,
                      int platformFlag, int asyncContext)
{
    m->temporaryFile = 0;
    return OpenDirectShowMovie(m, path, width, height, platformFlag, asyncContext) == -1 ? -1 : 0;
}

// The temporary copy first (nothing reads it any more), then each path's
// objects.
void MoviePlatformRelease(MovieRecord *m)
{
    if (m->temporaryFile) {
        DeleteFileW(m->path);
        m->temporaryFile = 0;
    }
    ReleaseDirectShowMovie(m);
}

int MoviePlatformPlay(MovieRecord *m, int, int) { return m->graph != nullptr ? DirectShowPlay(m) : 0; }
int MoviePlatformPause(MovieRecord *m, int) { return m->graph != nullptr ? DirectShowPause(m) : -1; }
int MoviePlatformSeekTime(MovieRecord *m, int milliseconds)
{
    return m->graph != nullptr ? DirectShowSeekTime(m, milliseconds) : -1;
}
int MoviePlatformSeekFrame(MovieRecord *m, int frame) { return m->graph != nullptr ? DirectShowSeekFrame(m, frame) : -1; }
int MoviePlatformSetVolume(MovieRecord *m, int volume)
{
    return m->graph != nullptr ? DirectShowSetVolume(m, volume) : -1;
}
int MoviePlatformSetRate(MovieRecord *m, double rate) { return m->graph != nullptr ? DirectShowSetRate(m, rate) : -1; }
int MoviePlatformGetPlayState(MovieRecord *m) { return m->graph != nullptr ? DirectShowPlayState(m) : m->playing; }
int MoviePlatformGetFrameCount(MovieRecord *) { return -1; }
int64_t MoviePlatformGetFrameTime(MovieRecord *m) { return m->frameDuration; }
int MoviePlatformGetTimeMs(MovieRecord *m) { return m->graph != nullptr ? DirectShowTimeMs(m) : -1; }
int MoviePlatformGetFrameIndex(MovieRecord *m) { return m->graph != nullptr ? DirectShowFrameIndex(m) : -1; }
BASEIMAGE *MoviePlatformGetFrameImage(MovieRecord *m, int *frameChanged, int noImage)
{
    return m->graph != nullptr ? DirectShowFrameImage(m, frameChanged, noImage) : nullptr;
}
int MoviePlatformSync(MovieRecord *m, GRAPHDATA *) { return m->graph != nullptr ? DirectShowSync(m) : 0; }

} // namespace Quarn
