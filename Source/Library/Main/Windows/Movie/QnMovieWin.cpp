// The platform layer under the movie handles (Movie/QnMoviePlatform.h): every
// movie that is not an Ogg Theora stream opens here, first on a Media
// Foundation source reader (QnMovieWinMF.cpp), else in the system's filter
// graph (QnMovieWinDirectShow.cpp), and each operation goes to the branch
// of the system path whose objects the record holds. This file also owns
// what the system paths share: the path buffer, the temporary copy of a
// file a system component must open by name (a movie inside an archive),
// the Media Foundation start's live and end marks, and the release order.
// Movie/QnMovie.cpp calls it.

#include "Movie/QnMoviePlatform.h"

#include "File/QnFile.h"
#include "File/QnFileOutput.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"
#include "Windows/Movie/QnMediaFoundationStart.h"
#include "Windows/Movie/QnMovieWin.h"
#include "Windows/Movie/QnMovieWinMF.h"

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
    // A short read or write fails the copy: a cut copy would open as a
    // different (damaged) movie.
    bool whole = size >= 0;
    for (int64_t copied = 0; whole && copied < size;) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(size - copied, COPY_PIECE_BYTES));
        const size_t read = FileAccessRead(buffer, 1, piece, source);
        int written = 0;
        whole = read == piece && WriteOutputFile(copy, buffer, static_cast<int>(read), &written) == 0 &&
                written == static_cast<int>(read);
        copied += static_cast<int64_t>(read);
    }
    FileAccessClose(source);
    CloseOutputFile(copy);
    TrackedFree(buffer);
    if (!whole) {
        DeleteMovieTemporaryCopy(m);
        return -1;
    }
    return 0;
}

void DeleteMovieTemporaryCopy(MovieRecord *m)
{
    if (!m->temporaryFile) return;
    DeleteFileW(m->path);
    m->temporaryFile = 0;
}

int SetupMoviePlatform()
{
    MarkMediaFoundationLive();
    return 0;
}

// Media Foundation ends once the sounds and movies that hold it are gone too.
int ShutdownMoviePlatform()
{
    MarkMediaFoundationEnd();
    return 0;
}

// Media Foundation first, then the filter graph. A failed Media Foundation
// attempt has released everything it obtained, its temporary copy included.
// A file that is no movie container the system paths read (an Ogg file the
// Theora reader refused among them), or whose tables point past its end,
// fails as the graph would fail it (QnMovieFileCheck.cpp).
int MoviePlatformOpen(MovieRecord *m, const MovieOpenParams *, const wchar_t *path, int *width, int *height,
                      int platformFlag, int asyncContext)
{
    m->temporaryFile = 0;
    if (!FileFitsSystemMoviePaths(path)) {
        WriteLogFormatUtf16(L"Movie File Open Error : %s\n", path);
        return -1;
    }
    if (OpenMfMovie(m, path, width, height, asyncContext) == 0) return 0;
    return OpenDirectShowMovie(m, path, width, height, platformFlag, asyncContext) == -1 ? -1 : 0;
}

// Each path's objects, then the temporary copy: the reader and the sound
// track read it until they are released.
void MoviePlatformRelease(MovieRecord *m)
{
    ReleaseMfMovie(m);
    ReleaseDirectShowMovie(m);
    DeleteMovieTemporaryCopy(m);
}

int MoviePlatformPlay(MovieRecord *m, int, int)
{
    return IsMfMovie(m) ? MfMoviePlay(m) : m->graph != nullptr ? DirectShowPlay(m) : 0;
}
int MoviePlatformPause(MovieRecord *m, int)
{
    return IsMfMovie(m) ? MfMoviePause(m) : m->graph != nullptr ? DirectShowPause(m) : -1;
}
int MoviePlatformSeekTime(MovieRecord *m, int milliseconds)
{
    return IsMfMovie(m) ? MfMovieSeekTime(m, milliseconds) : m->graph != nullptr ? DirectShowSeekTime(m, milliseconds) : -1;
}
int MoviePlatformSeekFrame(MovieRecord *m, int frame)
{
    return IsMfMovie(m) ? MfMovieSeekFrame(m, frame) : m->graph != nullptr ? DirectShowSeekFrame(m, frame) : -1;
}
int MoviePlatformSetVolume(MovieRecord *m, int volume)
{
    return IsMfMovie(m) ? MfMovieSetVolume(m, volume) : m->graph != nullptr ? DirectShowSetVolume(m, volume) : -1;
}
int MoviePlatformSetRate(MovieRecord *m, double rate)
{
    return IsMfMovie(m) ? MfMovieSetRate(m, rate) : m->graph != nullptr ? DirectShowSetRate(m, rate) : -1;
}
int MoviePlatformGetPlayState(MovieRecord *m)
{
    return IsMfMovie(m) ? m->playing : m->graph != nullptr ? DirectShowPlayState(m) : m->playing;
}
int MoviePlatformGetFrameCount(MovieRecord *m) { return IsMfMovie(m) ? MfMovieGetFrameCount(m) : -1; }
int64_t MoviePlatformGetFrameTime(MovieRecord *m) { return m->frameDuration; }
int MoviePlatformGetTimeMs(MovieRecord *m)
{
    return IsMfMovie(m) ? MfMovieGetTimeMs(m) : m->graph != nullptr ? DirectShowTimeMs(m) : -1;
}
int MoviePlatformGetFrameIndex(MovieRecord *m)
{
    return IsMfMovie(m) ? MfMovieGetFrameIndex(m) : m->graph != nullptr ? DirectShowFrameIndex(m) : -1;
}
BASEIMAGE *MoviePlatformGetFrameImage(MovieRecord *m, int *frameChanged, int noImage)
{
    return IsMfMovie(m)           ? MfMovieGetFrameImage(m, frameChanged, noImage)
           : m->graph != nullptr ? DirectShowFrameImage(m, frameChanged, noImage)
                                 : nullptr;
}
int MoviePlatformSync(MovieRecord *m, GRAPHDATA *)
{
    return IsMfMovie(m) ? MfMovieSync(m) : m->graph != nullptr ? DirectShowSync(m) : 0;
}

} // namespace Quarn
