// The movie area's engine-only functions: what library start-up and end
// call, and what graphs ask of movies (opening a file that no image reader
// takes, the frame-update callback, deleting a graph's movie). Provided by
// StandIn/QnMovieStandIn.cpp until the movie handles are built; SetupOggGlue
// lives with the Theora streams (QnUseCLibOggTheora.cpp).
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

// The three movie-open settings a graph load copies: frames holding colour
// left and alpha right, the alpha choice with the platform frame kind, and a
// third kept with the movie.
struct MovieOpenParams {
    int32_t colorAndAlphaSideBySide;
    int32_t alphaFromFrame;
    int32_t spare;
};
int InitMovieOpenParams(MovieOpenParams *params);

struct MOVIEDATA;
using MovieUpdateCallback = void (*)(MOVIEDATA *movie, void *userValue);

// -1 when the data is no movie it can open.
int OpenMovieHandle(const MovieOpenParams *params, const wchar_t *path, const void *fileImage, int fileImageSize,
                    int *width, int *height, int movieFlag, int asyncFlag);
MOVIEDATA *GetMovieRecord(int movie);
int SetMovieUpdateCallback(int movie, MovieUpdateCallback callback, void *userValue);
int DeleteMovieHandle(int movie);   // -1 for -1

} // namespace Quarn
