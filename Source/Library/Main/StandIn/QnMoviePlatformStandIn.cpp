// Temporary platform layer under the movie handles until the system media
// paths exist: set-up and end succeed, no file opens, releasing has nothing
// to free, and every query or command answers as for a bad handle. Only
// Ogg Theora movies play meanwhile.

#include "Movie/QnMoviePlatform.h"

namespace Quarn {

int SetupMoviePlatform() { return 0; }
int ShutdownMoviePlatform() { return 0; }
int MoviePlatformOpen(MovieRecord *, const MovieOpenParams *, const wchar_t *, int *, int *, int, int) { return -1; }
void MoviePlatformRelease(MovieRecord *) {}
int MoviePlatformPlay(MovieRecord *, int, int) { return -1; }
int MoviePlatformPause(MovieRecord *, int) { return -1; }
int MoviePlatformSeekTime(MovieRecord *, int) { return -1; }
int MoviePlatformSeekFrame(MovieRecord *, int) { return -1; }
int MoviePlatformSetVolume(MovieRecord *, int) { return -1; }
int MoviePlatformSetRate(MovieRecord *, double) { return -1; }
int MoviePlatformGetPlayState(MovieRecord *) { return -1; }
int MoviePlatformGetFrameCount(MovieRecord *) { return -1; }
int64_t MoviePlatformGetFrameTime(MovieRecord *) { return -1; }
int MoviePlatformGetTimeMs(MovieRecord *) { return -1; }
int MoviePlatformGetFrameIndex(MovieRecord *) { return -1; }
BASEIMAGE *MoviePlatformGetFrameImage(MovieRecord *, int *, int) { return nullptr; }
int MoviePlatformSync(MovieRecord *, GRAPHDATA *) { return -1; }

} // namespace Quarn
