// Media Foundation movies (Windows/Movie/QnMovieWinMF.cpp): a source reader
// decodes the pictures, the engine times them with the same clock rule as
// Theora movies, and the sound track is a "Sound" handle of the same file.
// The platform layer's open tries OpenMfMovie first and each platform
// operation calls its Media Foundation branch for a record that holds a
// reader.
#pragma once

#include "Movie/QnMovie.h"

namespace Quarn {

// 0, or -1 (everything it obtained released, a temporary copy deleted).
// The path goes through the record's path buffer ("/" turned into "\").
int OpenMfMovie(MovieRecord *movie, const wchar_t *path, int *width, int *height, int asyncContext);
// Reads up to the current frame and makes the forms asked for; 0, or -1
// when the reader failed or ended (the forms keep the last good frame).
int ReadMfFrame(MovieRecord *movie, int rgb, int planes, int asyncContext);
int AdvanceMfFrames(MovieRecord *movie, int count);
// Whether the record is a Media Foundation movie.
inline bool IsMfMovie(const MovieRecord *movie) { return movie->mf.reader != nullptr; }
// The Media Foundation items of the release: the sound track, the reader and
// its types, the buffers, the shared start's reference (the platform layer
// deletes the temporary copy after both paths' objects).
void ReleaseMfMovie(MovieRecord *movie);

// The Media Foundation branch of each platform operation.
int MfMoviePlay(MovieRecord *movie);
int MfMoviePause(MovieRecord *movie);
int MfMovieSeekFrame(MovieRecord *movie, int frame);
int MfMovieSeekTime(MovieRecord *movie, int milliseconds);
int MfMovieSetVolume(MovieRecord *movie, int volume);
int MfMovieSetRate(MovieRecord *movie, double rate);
int MfMovieGetFrameIndex(MovieRecord *movie);
int MfMovieGetTimeMs(MovieRecord *movie);
int MfMovieGetFrameCount(MovieRecord *movie);
BASEIMAGE *MfMovieGetFrameImage(MovieRecord *movie, int *frameChanged, int noImage);
// The clock, then the update callback.
int MfMovieSync(MovieRecord *movie);

} // namespace Quarn
