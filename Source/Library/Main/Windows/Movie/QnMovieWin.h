// The Windows movie layer's internal header: the engine's movie renderer
// filter (Windows/Movie/QnMovieWinRenderer.cpp), the DirectShow graph a
// movie file plays in (QnMovieWinDirectShow.cpp) and the pieces the
// operation table (QnMovieWin.cpp) shares between the system paths: the
// temporary copy of a movie file and the graph's objects. Tests of the
// renderer reach it here.
#pragma once

#include "Movie/QnMovie.h"
#include "Quarn/QnImage.h"
#include "Windows/Movie/QnStrm.h"

#include <cstdint>

namespace Quarn {

// What a connected stream's samples hold, in the order the renderer's
// accepted subtypes are numbered.
enum MovieRendererFormat {
    MOVIE_RENDERER_RGB24,
    MOVIE_RENDERER_RGB32,
    MOVIE_RENDERER_YV12,
    MOVIE_RENDERER_NV12,
    MOVIE_RENDERER_YUY2,
    MOVIE_RENDERER_UYVY,
    MOVIE_RENDERER_YVYU,
    MOVIE_RENDERER_NV11,
};

// The media-type GUID a four-character code names (subtypes, and the video
// major type "vids"), as both system media paths use them.
constexpr GUID FourCcGuid(char a, char b, char c, char d)
{
    return {static_cast<unsigned long>(uint8_t(a) | uint8_t(b) << 8 | uint8_t(c) << 16 | uint32_t(uint8_t(d)) << 24),
            0x0000,
            0x0010,
            {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr GUID MovieMajorVideo = FourCcGuid('v', 'i', 'd', 's');

// The checks a movie file passes before the system's media paths see it
// (QnMovieFileCheck.cpp): a container's head, an ISO box file's head, and
// a movie box ("moov", whole): its boxes, headers, descriptions and tables,
// the tables against the file's size.
bool HeadIsMovieContainer(const uint8_t *head, size_t size);
bool HeadIsBoxFile(const uint8_t *head, size_t size);
bool MovieBoxFits(const uint8_t *moov, size_t size, int64_t fileSize);
bool FileFitsSystemMoviePaths(const wchar_t *path);

constexpr CLSID MovieRendererClassId = {0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

// The graph's end of a movie: keeps the newest sample as a frame. RGB
// samples are copied as delivered (bottom-up ones flipped); YUV samples are
// converted to 32-bit XRGB with the limited-range rule and, when the back
// end converts YUV in a shader, also split into a luma and an interleaved
// chroma plane.
//
// Frames pass from the streaming thread to the movie under one lock: the
// sample is written into the back buffer, and TakeFrame swaps it to the
// front, which only the movie's thread reads. So the movie's frame image
// never shows a half-written frame, and the front buffer lives until the
// next media type or the renderer's destruction. The record owns the
// renderer and deletes it after the graph is gone; Release only forwards.
class D_CMovieRender : public D_CBaseVideoRenderer {
public:
    D_CMovieRender(IUnknown *outer, HRESULT *result);
    ~D_CMovieRender() override;

    // The Release of all four of its interfaces: forwards and frees nothing
    // (the buffers go with the media type or the renderer).
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT StoreMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT RenderSample(IMediaSample *sample) override;
    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override;
    // Makes whichever buffers the stored type needs and does not have.
    void AllocateFrameBuffers();

    // What the movie reads, between LockFrame and UnlockFrame.
    struct Frame {
        int kind;
        int width, height, outputPitch;
        void *rgb;                     // the front XRGB/RGB buffer, NULL before a type
        const uint8_t *yPlane, *uvPlane;   // NULL without planes
        int yWidth, yHeight, yPitch, uvWidth, uvHeight, uvPitch;
        int newFrame;                  // a sample arrived since the last TakeFrame
        int64_t sampleStart;           // stream time of the newest frame, -1 when unknown
    };
    // Under the frame lock: the frame as it stands, with the newest RGB
    // frame brought to the front and the new-frame flag cleared.
    void LockFrame();
    Frame TakeFrame();
    Frame PeekFrame() const;
    void UnlockFrame();

    void SetRgbWanted() { rgbWanted = 1; }
    // The next sample is converted to RGB too, as the first one is, even
    // where the planes go to a shader: a paused movie run briefly for its
    // frame image.
    void WantRgbOnce();
    bool RgbWanted() const { return rgbWanted != 0; }
    // Signalled each time a sample became a frame (auto reset: the movie's
    // thread is its one waiter).
    D_CWin32Event &NewFrameEvent() { return newFrameEvent; }
    // The renderer's held sample (the one a paused graph shows).
    BOOL HoldsSample() { return HasHeldSample(); }

private:
    void FreeFrameBuffers();
    Frame Describe() const;

    D_CCritSec frameLock;
    D_CWin32Event newFrameEvent{FALSE};
    int32_t typeSet;
    int32_t noPlanes;
    int32_t rgbMadeOnce;
    volatile LONG rgbWanted;
    int32_t convertYuv;
    int32_t kind;
    uint8_t *outputBuffer;     // written by RenderSample
    uint8_t *frontBuffer;      // what the movie shows
    int32_t outputFresh;       // outputBuffer holds a frame newer than the front
    uint8_t *planeBuffer;      // luma then chroma, for the shaders
    uint8_t *uvPlane;
    uint8_t *workBuffer;       // planes for the processor conversion without shader planes
    uint8_t *packedBuffer;     // a padded sample's rows, repacked
    int32_t newFrame;
    int64_t sampleStart;
    int32_t bottomUp;
    int32_t width, height, outputPitch;
    int32_t yWidth, yHeight, yPitch, uvWidth, uvHeight, uvPitch;
};

// operator new (zero-filled) and the constructor; NULL when there is no
// memory.
D_CMovieRender *CreateMovieRenderer(IUnknown *outer, HRESULT *result);

// Planes of luma and interleaved (U, V) pairs into 32-bit XRGB with the
// limited-range rule the Theora frames use: pixel (x, y) takes the pair at
// (x × uvWidth / width, y × uvHeight / height).
void ConvertLimitedPlanesToXrgb(const uint8_t *yPlane, int yPitch, const uint8_t *uvPlane, int uvPitch, int width,
                                int height, int uvWidth, int uvHeight, uint8_t *dest, int destPitch);
// A YV12 frame (Y, then V, then U, rows packed) into XRGB by the same rule,
// bit for bit what SplitYv12FrameToPlanes and ConvertLimitedPlanesToXrgb
// give, without writing the planes: each chroma row is interleaved once into
// `pairs` (room for width bytes).
void ConvertYv12FrameToXrgb(const uint8_t *frame, int width, int height, uint8_t *pairs, uint8_t *dest,
                            int destPitch);

// The temporary copy of a file a system component must open by name: the
// caller's path read through the file-access layer into a new file in the
// temporary folder, whose path goes to the record's path buffer (the
// temporary-file flag set while it exists). 0, or -1 with nothing left over
// (a short read or write deletes the copy).
int CopyMovieToTemporaryFile(MovieRecord *movie, const wchar_t *path);
// Deletes the temporary copy, when the record names one.
void DeleteMovieTemporaryCopy(MovieRecord *movie);
// The path buffer from the caller's path with every "/" turned into "\".
void SetMoviePathBuffer(MovieRecord *movie, const wchar_t *path);

int OpenDirectShowMovie(MovieRecord *movie, const wchar_t *path, int *width, int *height, int flag,
                        int asyncContext);
// The DirectShow half of the release: the interfaces, the graph, then the
// renderer.
void ReleaseDirectShowMovie(MovieRecord *movie);
// The record's frame image from the renderer's front frame, in the format
// of its kind (frame kind 1 for RGB32 with the frame-alpha open setting).
void ShowRendererFrame(MovieRecord *movie, const D_CMovieRender::Frame &frame);
// The graph branches of the platform operations (the record's graph set).
int DirectShowPlay(MovieRecord *movie);
int DirectShowPause(MovieRecord *movie);
int DirectShowSeekFrame(MovieRecord *movie, int frame);
int DirectShowSeekTime(MovieRecord *movie, int milliseconds);
int DirectShowSetVolume(MovieRecord *movie, int volume);
int DirectShowSetRate(MovieRecord *movie, double rate);
int DirectShowPlayState(MovieRecord *movie);
int DirectShowTimeMs(MovieRecord *movie);
int DirectShowFrameIndex(MovieRecord *movie);
BASEIMAGE *DirectShowFrameImage(MovieRecord *movie, int *frameChanged, int noImage);
// New frames to the update callback, and the end of the movie.
int DirectShowSync(MovieRecord *movie);

} // namespace Quarn
