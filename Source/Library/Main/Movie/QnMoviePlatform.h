// The platform layer under the movie handles: movies the engine does not
// decode itself go to the system's media components. Movie/QnMovie.cpp calls
// these for every record whose Theora flag is 0; the Windows half
// (Windows/Movie/QnMovieWin.cpp) provides them.
#pragma once

#include "Movie/QnMovie.h"

namespace Quarn {

int SetupMoviePlatform();
int ShutdownMoviePlatform();
// Fills the record's frame image and size; -1 when it cannot open the file.
int MoviePlatformOpen(MovieRecord *movie, const MovieOpenParams *params, const wchar_t *path, int *width,
                      int *height, int platformFlag, int asyncContext);
void MoviePlatformRelease(MovieRecord *movie);
int MoviePlatformPlay(MovieRecord *movie, int playType, int resumeOnly);
int MoviePlatformPause(MovieRecord *movie, int keepPlayState);
int MoviePlatformSeekTime(MovieRecord *movie, int milliseconds);
int MoviePlatformSeekFrame(MovieRecord *movie, int frame);
int MoviePlatformSetVolume(MovieRecord *movie, int volume);
int MoviePlatformSetRate(MovieRecord *movie, double rate);
int MoviePlatformGetPlayState(MovieRecord *movie);
int MoviePlatformGetFrameCount(MovieRecord *movie);
int64_t MoviePlatformGetFrameTime(MovieRecord *movie);   // 100-ns units
int MoviePlatformGetTimeMs(MovieRecord *movie);
int MoviePlatformGetFrameIndex(MovieRecord *movie);
BASEIMAGE *MoviePlatformGetFrameImage(MovieRecord *movie, int *frameChanged, int noImage);
int MoviePlatformSync(MovieRecord *movie, GRAPHDATA *graph);

} // namespace Quarn
