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

} // namespace Quarn
