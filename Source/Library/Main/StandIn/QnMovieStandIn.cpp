// Temporary movie handles until they exist (the Theora streams below them,
// Movie/QnUseCLibOggTheora.cpp, are built): no "Movie" type to register, every
// start and end step succeeds, no frame ever needs bringing up to date, and
// no data is a movie, so a graph load whose file no image reader takes fails
// through the movie fallback.

#include "Movie/QnMovie.h"

namespace Quarn {

int SetupMovieSystem() { return 0; }
int ShutdownMovieSystem() { return 0; }
int PauseAllMoviePlayback() { return 0; }
int ResumeAllMoviePlayback() { return 0; }
int PrepareMoviesForDisplayChange() { return 0; }
int RestoreMoviesAfterModeChange() { return 0; }
int SyncMovieFrame(int, GRAPHDATA *) { return 0; }

int InitMovieOpenParams(MovieOpenParams *params)
{
    *params = {};
    return 0;
}

int OpenMovieHandle(const MovieOpenParams *, const wchar_t *, const void *, int, int *, int *, int, int) { return -1; }
MOVIEDATA *GetMovieRecord(int) { return nullptr; }
int SetMovieUpdateCallback(int, MovieUpdateCallback, void *) { return 0; }
int DeleteMovieHandle(int movie) { return movie == -1 ? -1 : 0; }

} // namespace Quarn
