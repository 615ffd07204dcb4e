// Temporary platform layer under the movie handles until the DirectShow path
// exists: movies open through Media Foundation only, and every operation on
// a record without a reader answers as for a bad handle.

#include "Movie/QnMoviePlatform.h"
#include "Windows/Movie/QnMediaFoundationStart.h"
#include "Windows/Movie/QnMovieWinMF.h"

namespace Quarn {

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

int MoviePlatformOpen(MovieRecord *movie, const MovieOpenParams *, const wchar_t *path, int *width, int *height, int,
                      int asyncContext)
{
    movie->mf.temporaryFile = 0;
    return OpenMfMovie(movie, path, width, height, asyncContext) == 0 ? 0 : -1;
}

void MoviePlatformRelease(MovieRecord *movie) { ReleaseMfMovie(movie); }
int MoviePlatformPlay(MovieRecord *m, int, int) { return IsMfMovie(m) ? MfMoviePlay(m) : -1; }
int MoviePlatformPause(MovieRecord *m, int) { return IsMfMovie(m) ? MfMoviePause(m) : -1; }
int MoviePlatformSeekTime(MovieRecord *m, int ms) { return IsMfMovie(m) ? MfMovieSeekTime(m, ms) : -1; }
int MoviePlatformSeekFrame(MovieRecord *m, int frame) { return IsMfMovie(m) ? MfMovieSeekFrame(m, frame) : -1; }
int MoviePlatformSetVolume(MovieRecord *m, int volume) { return IsMfMovie(m) ? MfMovieSetVolume(m, volume) : -1; }
int MoviePlatformSetRate(MovieRecord *m, double rate) { return IsMfMovie(m) ? MfMovieSetRate(m, rate) : -1; }
int MoviePlatformGetPlayState(MovieRecord *m) { return IsMfMovie(m) ? m->playing : -1; }
int MoviePlatformGetFrameCount(MovieRecord *m) { return IsMfMovie(m) ? MfMovieGetFrameCount(m) : -1; }
int64_t MoviePlatformGetFrameTime(MovieRecord *m) { return IsMfMovie(m) ? MfMovieGetFrameTime(m) : -1; }
int MoviePlatformGetTimeMs(MovieRecord *m) { return IsMfMovie(m) ? MfMovieGetTimeMs(m) : -1; }
int MoviePlatformGetFrameIndex(MovieRecord *m) { return IsMfMovie(m) ? MfMovieGetFrameIndex(m) : -1; }
BASEIMAGE *MoviePlatformGetFrameImage(MovieRecord *m, int *changed, int noImage)
{
    return IsMfMovie(m) ? MfMovieGetFrameImage(m, changed, noImage) : nullptr;
}
int MoviePlatformSync(MovieRecord *m, GRAPHDATA *) { return IsMfMovie(m) ? MfMovieSync(m) : -1; }

} // namespace Quarn
