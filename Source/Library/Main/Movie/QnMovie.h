// The movie area's engine-only half (Movie/QnMovie.cpp): the "Movie" handle
// record, the area's state record with the play clock's time source, what
// library start-up and end call, and what graphs ask of movies (opening a
// file that no image reader takes, the frame-update callback, the frame sync
// before each draw, deleting a graph's movie). The operations programs call
// are in Quarn/QnMovie.h; the platform layer's hooks in Movie/QnMoviePlatform.h;
// SetupOggGlue lives with the Theora streams (QnUseCLibOggTheora.cpp).
#pragma once

#include "Base/QnHandle.h"
#include "Quarn/QnImage.h"
#include "Quarn/QnMovie.h"

#include <cstdint>

struct IGraphBuilder;
struct IMediaControl;
struct IMediaSeeking;
struct IBasicAudio;
struct IMFSourceReader;
struct IMFMediaType;

namespace Quarn {

struct TheoraStream;
class D_CMovieRender;

// Movie paths the platform layer hands to system components, in UTF-16 units.
constexpr int MOVIE_PATH_UNITS = 1536;

int SetupMovieSystem();
int ShutdownMovieSystem();
int SetupOggGlue();

// Paused while the window is inactive, and readied for a display change.
int PauseAllMoviePlayback();
int ResumeAllMoviePlayback();
int PrepareMoviesForDisplayChange();
// After a screen-mode change or device reset.
int RestoreMoviesAfterModeChange();

// The three movie-open settings a graph load copies: frames holding colour
// left and alpha right, the alpha choice with the platform frame kind, and
// the option handed to the Theora stream.
struct MovieOpenParams {
    int32_t colorAndAlphaSideBySide;
    int32_t alphaFromFrame;
    int32_t theoraOption;
};
int InitMovieOpenParams(MovieOpenParams *params);

// The Media Foundation block of a movie (Windows/Movie/QnMovieWinMF.cpp).
// The clock stamp, play time, sound track and rate are the record's own, and
// so are the frame duration, the path and the temporary copy the system
// paths share.
struct MovieMediaFoundationBlock {
    IMFSourceReader *reader;     // its presence selects the Media Foundation branch
    IMFMediaType *nativeType;    // the first video stream's type as opened
    IMFMediaType *outputType;    // the IYUV type set on the reader
    uint32_t width;
    uint32_t height;
    uint32_t rateNumerator;
    uint32_t rateDenominator;
    uint32_t aspectNumerator;
    uint32_t aspectDenominator;
    int64_t lastSampleTime;      // 100-ns units; -1 after open and seeks
    int32_t lastReadFrame;       // -1 after open and seeks
    int64_t duration;            // 100-ns units
    int32_t frameCount;
    uint8_t *xrgb;               // the frame image's pixels
    int32_t currentFrame;        // the frame the clock shows
    uint8_t *yPlane;
    uint8_t *uvPlane;            // (U, V) pairs
    int32_t yWidth, yHeight, yPitch;
    int32_t uvWidth, uvHeight, uvPitch;
    int32_t rgbMade;             // the frame image holds the current frame
    int32_t planesMade;          // the Y and UV graphs hold it
    int32_t holdsMediaFoundation;
};

struct MovieRecord;
using MovieUpdateCallback = void (*)(MovieRecord *movie, void *userValue);

struct MovieRecord {
    HandleHeader header;
    int32_t playType;            // 1 play and return, 3 loop (bit 1 = loop); never 0
    int32_t theora;              // 1 when a Theora stream plays it
    TheoraStream *stream;
    uint64_t clockStamp;         // microsecond count at the last clock update
    int64_t playTime;            // microseconds of movie time played
    int32_t totalTimeMs;
    intptr_t fileStream;         // what the Theora stream reads
    int32_t fileStreamIsMemory;
    double frameRate;
    int32_t soundLongerThanMovie;
    int32_t frameUploaded;       // set by the graph's frame transfer
    int32_t sound;               // "Sound" handle of the track, -1 when none
    int32_t soundFrequency;
    int32_t soundLengthMs;
    double rate;
    uint64_t lastFrameChange;
    int64_t stopPosition;        // platform movies, 100-ns units
    int32_t width;
    int32_t height;
    MovieOpenParams openParams;
    int32_t playing;             // the user's play state
    int32_t stopped;             // 1 while the clock does not run
    int32_t callbackRan;
    int32_t frameKind;           // 1: a platform frame whose alpha graphs use
    BASEIMAGE frameImage;        // the platform paths' frame
    int32_t framePixelsBorrowed;
    int32_t frameChanged;
    BASEIMAGE *currentFrameImage;   // borrowed: the stream's image or frameImage
    int32_t yGraph;
    int32_t uvGraph;
    MovieUpdateCallback updateCallback;
    void *userValue;

    // A movie the system's filter graph plays (Windows/Movie); the graph is
    // NULL for every other movie.
    IGraphBuilder *graph;
    IMediaControl *control;
    IMediaSeeking *seeking;
    IBasicAudio *audio;
    D_CMovieRender *renderer;    // owned by the record
    uint64_t stopReachedTick;    // GetTickCount64 when the position first reached the stop; 0 before
    // Shared by the system paths.
    int64_t frameDuration;       // 100-ns units
    int32_t temporaryFile;       // 1 while the path buffer names a copy to delete
    wchar_t path[MOVIE_PATH_UNITS];
    // A movie a Media Foundation source reader decodes; its reader is NULL
    // for every other movie.
    MovieMediaFoundationBlock mf;
};

// Settings that survive start-up and end: what InitMovieOpenParams copies.
struct MovieOpenSettingsRecord {
    int32_t rightHalfAlpha;
    int32_t useFrameAlpha;
    int32_t theoraOption;        // stored negated
};

struct MovieSystemRecord {
    int32_t setUp;
    MovieOpenSettingsRecord openSettings;
    // The play clock's microsecond count; tests put their own clock here.
    int64_t (*clock)();
};
extern MovieSystemRecord MovieSystem;

// -1 when the data is no movie it can open. asyncContext non-zero: the open
// runs in a load worker, which ends the handle's load.
int OpenMovieHandle(const MovieOpenParams *params, const wchar_t *path, const void *fileImage, int fileImageSize,
                    int *width, int *height, int platformFlag, int asyncContext);
MovieRecord *GetMovieRecord(int movie);
int SetMovieUpdateCallback(int movie, MovieUpdateCallback callback, void *userValue);
// The frame kept up to date for the elapsed play time, then the update
// callback. The graph record is for platform movies; the Theora clock
// ignores it. 0, or -1 for a bad movie handle.
struct GRAPHDATA;
int SyncMovieFrame(int movie, GRAPHDATA *graph);
// The clock's rule, shared by every movie the engine times itself: the play
// time advances by the elapsed microseconds, scaled by the rate in 16.16
// fixed point unless the rate is 1; the clock stamp becomes now, which is
// returned.
uint64_t AdvanceMoviePlayTime(MovieRecord *movie);
// a × b / divisor with the product held exactly in 128 bits; the low 64 bits
// of the quotient.
uint64_t MovieMulDiv(uint64_t a, uint64_t b, uint64_t divisor);
// frameChanged receives 1 when the frame changed since it was last read.
BASEIMAGE *GetMovieFrameImage(int movie, int *frameChanged, int noImage);
int InvalidateMovieSurface(int movie);

// A frame's luma (one 8-bit channel) or interleaved chroma (two) plane.
struct MoviePlane {
    const uint8_t *pixels;
    int width, height, pitch;
};
// Both planes whole into their graphs, each made (and tied to its field
// with the delete-flag pointer) while the field is -1. Theora streams and
// platform movies whose back end converts YUV in a shader call it.
void UploadMoviePlanes(int32_t *yGraph, int32_t *uvGraph, const MoviePlane &luma, const MoviePlane &chroma, int async);

} // namespace Quarn
