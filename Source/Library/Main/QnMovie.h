// The movie area's engine-only functions: what library start-up and end
// call. Provided by StandIn/QnMovieStandIn.cpp until the area is built.
#pragma once

#include <cstdint>

namespace Quarn {

int SetupMovieSystem();
int ShutdownMovieSystem();
int SetupOggGlue();

// Paused while the window is inactive, and readied for a display change.
int PauseAllMoviePlayback();
int ResumeAllMoviePlayback();
int PrepareMoviesForDisplayChange();
// After a screen-mode change or device reset.
int RestoreMoviesAfterModeChange();

struct GRAPHDATA;
// Brings the movie's frame up to date for the elapsed play time before a
// graph showing it is drawn (the draw calls pass no graph record). 0, or -1
// for a bad movie handle.
int SyncMovieFrame(int movie, GRAPHDATA *graph);

} // namespace Quarn
