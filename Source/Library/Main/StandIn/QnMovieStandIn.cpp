// Temporary movie start and end until the movie area exists: no "Movie" type
// to register, every step succeeds, and no frame ever needs bringing up to
// date.

#include "QnMovie.h"

namespace Quarn {

int SetupMovieSystem() { return 0; }
int ShutdownMovieSystem() { return 0; }
int SetupOggGlue() { return 0; }
int PauseAllMoviePlayback() { return 0; }
int ResumeAllMoviePlayback() { return 0; }
int PrepareMoviesForDisplayChange() { return 0; }
int RestoreMoviesAfterModeChange() { return 0; }
int SyncMovieFrame(int, GRAPHDATA *) { return 0; }

} // namespace Quarn
