// Movies: "Movie" handles played by the engine's clock (Ogg Theora with its
// Ogg Vorbis sound track) or by the system's media components, and the
// settings later opens take. A movie opened as a graph is drawn like any
// graph; these calls play, pause, seek and query it by its movie handle.
#pragma once

#include <cstdint>

namespace Quarn {

// Settings for later opens; each returns 1.
int SetMovieRightHalfAlpha(int flag);   // frames carry colour left, alpha right
int SetMovieUseFrameAlpha(int flag);    // 32-bit frames keep their alpha
int SetMovieTheoraOption(int flag);

// -1 when the file is no movie that can be opened.
int OpenMovieWithSettings(const wchar_t *path, int *width, int *height, int platformFlag);
int DeleteMovieHandle(int movie);   // -1 for -1

// playType 1 play and return, 3 loop, -1 the stored one; resumeOnly 1 starts
// only a movie that was paused without the user asking.
int StartMoviePlayback(int movie, int playType, int resumeOnly);
// keepPlayState 0: the movie counts as stopped by the user.
int PauseMoviePlayback(int movie, int keepPlayState);
int SeekMovieToTime(int movie, int milliseconds);   // leaves the movie paused
int SeekMovieToFrame(int movie, int frame);         // keeps it running
int StepMovieFrames(int movie, int count);          // only while not playing
int SetMovieVolume(int volume, int movie);          // volume 0..10000 first
int SetMoviePlaybackRate(int movie, double rate);

int GetMoviePlayState(int movie);   // 1 playing, 0 not, -1 bad handle
int GetMovieFrameCount(int movie);
// Microseconds for engine-decoded movies, 100-ns units for the others.
int64_t GetMovieFrameTimeUs(int movie);
int GetMovieTimeMs(int movie);
int GetMovieFrameIndex(int movie);

} // namespace Quarn
