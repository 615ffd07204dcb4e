// The movie renderer filter: the video end of the filter graph a movie file
// plays in (QnMovieWinDirectShow.cpp adds it before rendering the file). It
// accepts video-info RGB and YUV types, keeps the newest sample as a frame
// for the movie (RGB as delivered, YUV converted to XRGB with the
// limited-range rule) and, when the back end converts YUV in a shader, as a
// luma and an interleaved chroma plane; YV12 that only the processor shows
// is converted straight from the sample. The base video renderer calls
// AcceptMediaType and StoreMediaType during connection and RenderSample on
// the upstream filter's streaming thread; the movie takes the frames on its
// own thread through LockFrame/TakeFrame.

#include "Windows/Movie/QnMovieWin.h"

#include "Graphics/QnGraphicsHw.h"
#include "Image/QnBaseImage.h"
#include "Image/QnYuvLimited.h"
#include "Quarn/QnMemory.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace Quarn {

namespace {

constexpr GUID FormatVideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Subtypes in the order they are tested, each with the kind it gives.
struct AcceptedSubtype {
    GUID subtype;
    MovieRendererFormat kind;
};
constexpr AcceptedSubtype AcceptedSubtypes[] = {
    {FourCcGuid('N', 'V', '1', '1'), MOVIE_RENDERER_NV11},
    {FourCcGuid('Y', 'V', 'Y', 'U'), MOVIE_RENDERER_YVYU},
    {FourCcGuid('U', 'Y', 'V', 'Y'), MOVIE_RENDERER_UYVY},
    {FourCcGuid('Y', 'U', 'Y', '2'), MOVIE_RENDERER_YUY2},
    {FourCcGuid('N', 'V', '1', '2'), MOVIE_RENDERER_NV12},
    {FourCcGuid('Y', 'V', '1', '2'), MOVIE_RENDERER_YV12},
    {{0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, MOVIE_RENDERER_RGB32},
    {{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}, MOVIE_RENDERER_RGB24},
};

using SplitFunction = int (*)(const void *, int, int, void *, void *);
// By kind, from YV12 on.
constexpr SplitFunction SplitByKind[] = {SplitYv12FrameToPlanes, SplitNv12FrameToPlanes, SplitYuy2FrameToPlanes,
                                         SplitUyvyFrameToPlanes, SplitYvyuFrameToPlanes, SplitNv11FrameToPlanes};

// A video-info type's header, or NULL when the block is missing or short.
const VIDEOINFOHEADER *VideoInfoOf(const AM_MEDIA_TYPE *type)
{
    if (type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER *>(type->pbFormat);
}

// Geometry of a stream of one kind and size: the output pitch, and for YUV
// the planes as the split functions write them (rows of Y width bytes, and
// the chroma rows as wide as those functions step them).
struct Geometry {
    int64_t outputPitch;
    int yWidth, yHeight, yPitch, uvWidth, uvHeight, uvPitch;
};
Geometry GeometryOf(int kind, int64_t width, int64_t height)
{
    Geometry g = {};
    if (kind == MOVIE_RENDERER_RGB24) {
        g.outputPitch = ((width + 1) * 3) & ~int64_t(3);
        return g;
    }
    g.outputPitch = kind == MOVIE_RENDERER_RGB32 ? (width * 4 + 3) & ~int64_t(3) : width * 4;
    if (kind == MOVIE_RENDERER_RGB32) return g;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    g.yWidth = w;
    g.yHeight = h;
    g.yPitch = w;
    if (kind == MOVIE_RENDERER_NV11) {
        g.uvWidth = w / 4;
        g.uvHeight = h;
        g.uvPitch = w / 2;
    } else {
        g.uvWidth = w / 2;
        g.uvHeight = kind == MOVIE_RENDERER_YV12 || kind == MOVIE_RENDERER_NV12 ? h / 2 : h;
        g.uvPitch = w;
    }
    return g;
}

// The planes of one sample: rows of rowBytes as the unpack and split
// functions read them, and as a splitter that rounds every row to 4 bytes
// (and odd sizes up) delivers them.
struct SamplePlane {
    int rows, rowBytes, paddedRows, paddedStride;
};
int Pad4(int bytes) { return (bytes + 3) & ~3; }
int SamplePlanes(int kind, int w, int h, SamplePlane (&planes)[3])
{
    switch (kind) {
    case MOVIE_RENDERER_YV12:
        planes[0] = {h, w, h, Pad4(w)};
        planes[1] = planes[2] = {h / 2, w / 2, (h + 1) / 2, Pad4((w + 1) / 2)};
        return 3;
    case MOVIE_RENDERER_NV12:
        planes[0] = {h, w, h, Pad4(w)};
        planes[1] = {h / 2, w, (h + 1) / 2, Pad4((w + 1) / 2 * 2)};
        return 2;
    case MOVIE_RENDERER_NV11:
        planes[0] = {h, w, h, Pad4(w)};
        planes[1] = {h, w / 2, h, Pad4((w + 3) / 4 * 2)};
        return 2;
    default:   // the 4:2:2 packings, 4 bytes per 2 pixels
        planes[0] = {h, w * 2, h, (w + 1) / 2 * 4};
        return 1;
    }
}

// One row through the limited-range rule; Shift gives the chroma pair of
// pixel x as x >> Shift. Pairs shared by two pixels go eight pixels at a
// time.
template <int Shift>
void ConvertRow(const uint8_t *yRow, const uint8_t *uvRow, int width, uint32_t *out)
{
    int x = 0;
    if constexpr (Shift == 1)
        for (; x + 8 <= width; x += 8) ConvertEightLimitedPixels(yRow + x, uvRow + x, out + x);
    for (; x < width; ++x) {
        const int pair = x >> Shift;
        out[x] = LimitedYuvPixel(yRow[x], uvRow[2 * pair], uvRow[2 * pair + 1]);
    }
}

// One row of a picture whose chroma rows hold uvWidth pairs.
void ConvertLimitedRow(const uint8_t *yRow, const uint8_t *uvRow, int width, int uvWidth, uint32_t *out)
{
    if (uvWidth * 2 == width) {
        ConvertRow<1>(yRow, uvRow, width, out);
    } else if (uvWidth * 4 == width) {
        ConvertRow<2>(yRow, uvRow, width, out);
    } else {
        // Odd widths: the last pixels share the last pair.
        const int even = std::min(width, uvWidth * 2) & ~1;
        ConvertRow<1>(yRow, uvRow, even, out);
        for (int x = even; x < width; ++x) {
            const int pair = static_cast<int>(int64_t(x) * uvWidth / width);
            ConvertRow<0>(yRow + x, uvRow + 2 * pair, 1, out + x);
        }
    }
}

} // namespace

void ConvertLimitedPlanesToXrgb(const uint8_t *yPlane, int yPitch, const uint8_t *uvPlane, int uvPitch, int width,
                                int height, int uvWidth, int uvHeight, uint8_t *dest, int destPitch)
{
    if (width <= 0 || height <= 0 || uvWidth <= 0 || uvHeight <= 0) return;
    for (int y = 0; y < height; ++y)
        ConvertLimitedRow(yPlane + ptrdiff_t(y) * yPitch, uvPlane + ptrdiff_t(int64_t(y) * uvHeight / height) * uvPitch,
                          width, uvWidth, reinterpret_cast<uint32_t *>(dest + ptrdiff_t(y) * destPitch));
}

void ConvertYv12FrameToXrgb(const uint8_t *frame, int width, int height, uint8_t *pairs, uint8_t *dest,
                            int destPitch)
{
    const int uvWidth = width / 2, uvHeight = height / 2;
    if (width <= 0 || height <= 0 || uvWidth <= 0 || uvHeight <= 0) return;
    const uint8_t *vPlane = frame + ptrdiff_t(width) * height;
    const uint8_t *uPlane = vPlane + ptrdiff_t(uvWidth) * uvHeight;
    int interleaved = -1;
    for (int y = 0; y < height; ++y) {
        const int row = static_cast<int>(int64_t(y) * uvHeight / height);
        if (row != interleaved) {
            InterleaveChromaRow(uPlane + ptrdiff_t(row) * uvWidth, vPlane + ptrdiff_t(row) * uvWidth, uvWidth, pairs);
            interleaved = row;
        }
        ConvertLimitedRow(frame + ptrdiff_t(y) * width, pairs, width, uvWidth,
                          reinterpret_cast<uint32_t *>(dest + ptrdiff_t(y) * destPitch));
    }
}

D_CMovieRender *CreateMovieRenderer(IUnknown *outer, HRESULT *result)
{
    D_CMovieRender *renderer = new D_CMovieRender(outer, result);
    if (renderer == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
    return renderer;
}

// The object comes zero-filled from the family's allocator, so every own
// field starts at 0.
D_CMovieRender::D_CMovieRender(IUnknown *outer, HRESULT *result)
    : D_CBaseVideoRenderer(MovieRendererClassId, nullptr, outer, result)
{
    if (result != nullptr) *result = S_OK;
}

D_CMovieRender::~D_CMovieRender() { FreeFrameBuffers(); }

ULONG STDMETHODCALLTYPE D_CMovieRender::Release() { return Owner()->Release(); }

void D_CMovieRender::FreeFrameBuffers()
{
    for (uint8_t **buffer : {&outputBuffer, &frontBuffer, &planeBuffer, &packedBuffer}) {
        if (*buffer != nullptr) TrackedFree(*buffer);
        *buffer = nullptr;
    }
    uvPlane = nullptr;
    outputFresh = 0;
}

HRESULT D_CMovieRender::AcceptMediaType(const AM_MEDIA_TYPE *type)
{
    if (type == nullptr) return E_POINTER;
    if (!GuidsEqual(type->formattype, FormatVideoInfo)) return E_INVALIDARG;
    if (!GuidsEqual(type->majortype, MovieMajorVideo)) return E_FAIL;
    const AcceptedSubtype *accepted = nullptr;
    for (const AcceptedSubtype &candidate : AcceptedSubtypes)
        if (GuidsEqual(type->subtype, candidate.subtype)) {
            accepted = &candidate;
            break;
        }
    if (accepted == nullptr) return E_FAIL;
    // A size the buffers cannot hold is no picture to show.
    const VIDEOINFOHEADER *info = VideoInfoOf(type);
    if (info == nullptr) return E_FAIL;
    const int64_t width = info->bmiHeader.biWidth, height = std::abs(int64_t(info->bmiHeader.biHeight));
    if (width <= 0 || height <= 0) return E_FAIL;
    const Geometry g = GeometryOf(accepted->kind, width, std::min<int64_t>(height, INT_MAX));
    const int64_t planes = int64_t(g.yPitch) * g.yHeight + int64_t(g.uvPitch) * g.uvHeight;
    if (width > INT_MAX / 4 || height > INT_MAX || g.outputPitch * height > INT_MAX || planes > INT_MAX) return E_FAIL;
    kind = accepted->kind;
    return S_OK;
}

HRESULT D_CMovieRender::StoreMediaType(const AM_MEDIA_TYPE *type)
{
    if (type == nullptr) return E_POINTER;
    const HRESULT accepted = AcceptMediaType(type);
    if (FAILED(accepted)) return accepted;
    const VIDEOINFOHEADER *info = VideoInfoOf(type);
    D_CLockGuard guard(&frameLock);
    width = info->bmiHeader.biWidth;
    bottomUp = info->bmiHeader.biHeight >= 0;
    height = static_cast<int32_t>(std::abs(int64_t(info->bmiHeader.biHeight)));
    const Geometry g = GeometryOf(kind, width, height);
    outputPitch = static_cast<int32_t>(g.outputPitch);
    yWidth = g.yWidth;
    yHeight = g.yHeight;
    yPitch = g.yPitch;
    uvWidth = g.uvWidth;
    uvHeight = g.uvHeight;
    uvPitch = g.uvPitch;
    convertYuv = kind >= MOVIE_RENDERER_YV12;
    if (convertYuv) {
        bottomUp = 0;
        noPlanes = G_Hw_GetShaderVersion() < 200;
    }
    FreeFrameBuffers();
    rgbMadeOnce = 0;
    sampleStart = -1;
    typeSet = 1;
    AllocateFrameBuffers();
    newFrame = 0;
    return S_OK;
}

void D_CMovieRender::AllocateFrameBuffers()
{
    if (!typeSet) return;
    const size_t outputBytes = size_t(outputPitch) * size_t(height);
    for (uint8_t **buffer : {&outputBuffer, &frontBuffer})
        if (*buffer == nullptr) *buffer = static_cast<uint8_t *>(QN_ALLOC_ZEROED(outputBytes));
    // YUV goes through the planes on its way to XRGB, so they exist for
    // every YUV kind; only with a shader model of 2.0 are they handed on.
    if (planeBuffer == nullptr && convertYuv) {
        const size_t lumaBytes = size_t(yPitch) * size_t(yHeight);
        planeBuffer = static_cast<uint8_t *>(QN_ALLOC_ZEROED(lumaBytes + size_t(uvPitch) * size_t(uvHeight)));
        uvPlane = planeBuffer != nullptr ? planeBuffer + lumaBytes : nullptr;
    }
}

HRESULT D_CMovieRender::RenderSample(IMediaSample *sample)
{
    if (sample == nullptr) return E_POINTER;
    D_CLockGuard guard(&frameLock);
    AllocateFrameBuffers();
    BYTE *data = nullptr;
    if (!typeSet || FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
    const int64_t length = sample->GetActualDataLength();

    // The layout the sample's length says it has; a sample shorter than
    // the type needs is skipped.
    const uint8_t *frame = data;
    if (convertYuv) {
        SamplePlane planes[3];
        const int count = SamplePlanes(kind, width, height, planes);
        int64_t packedBytes = 0, paddedBytes = 0;
        for (int i = 0; i < count; ++i) {
            packedBytes += int64_t(planes[i].rows) * planes[i].rowBytes;
            paddedBytes += int64_t(planes[i].paddedRows) * planes[i].paddedStride;
        }
        if (length == paddedBytes && paddedBytes != packedBytes) {
            if (packedBuffer == nullptr) packedBuffer = static_cast<uint8_t *>(QN_ALLOC(size_t(packedBytes)));
            if (packedBuffer == nullptr) return S_OK;
            const uint8_t *from = data;
            uint8_t *to = packedBuffer;
            for (int i = 0; i < count; ++i) {
                for (int row = 0; row < planes[i].rows; ++row, to += planes[i].rowBytes)
                    std::memcpy(to, from + ptrdiff_t(row) * planes[i].paddedStride, size_t(planes[i].rowBytes));
                from += ptrdiff_t(planes[i].paddedRows) * planes[i].paddedStride;
            }
            frame = packedBuffer;
        } else if (length < packedBytes) {
            return S_OK;
        }
        if (planeBuffer == nullptr) return S_OK;
    } else if (length < int64_t(outputPitch) * height) {
        return S_OK;
    }

    const bool planesHandedOn = convertYuv && !noPlanes;
    bool split = false;
    bool made = false;
    if (outputBuffer != nullptr && (rgbWanted || !planesHandedOn || !rgbMadeOnce)) {
        rgbMadeOnce = 1;
        if (convertYuv && kind == MOVIE_RENDERER_YV12 && !planesHandedOn) {
            // No one takes the planes: the luma is read from the sample
            // itself, and the plane buffer's chroma holds one row of pairs.
            ConvertYv12FrameToXrgb(frame, width, height, uvPlane, outputBuffer, outputPitch);
        } else if (convertYuv) {
            SplitByKind[kind - MOVIE_RENDERER_YV12](frame, width, height, planeBuffer, uvPlane);
            split = true;
            ConvertLimitedPlanesToXrgb(planeBuffer, yPitch, uvPlane, uvPitch, width, height, uvWidth, uvHeight,
                                       outputBuffer, outputPitch);
        } else if (bottomUp) {
            for (int row = 0; row < height; ++row)
                std::memcpy(outputBuffer + ptrdiff_t(height - 1 - row) * outputPitch,
                            frame + ptrdiff_t(row) * outputPitch, size_t(outputPitch));
        } else {
            std::memcpy(outputBuffer, frame, size_t(outputPitch) * size_t(height));
        }
        outputFresh = 1;
        made = true;
    }
    if (planesHandedOn) {
        if (!split) SplitByKind[kind - MOVIE_RENDERER_YV12](frame, width, height, planeBuffer, uvPlane);
        made = true;
    }
    if (made) {
        REFERENCE_TIME start = 0, stop = 0;
        sampleStart = SUCCEEDED(sample->GetTime(&start, &stop)) ? start : -1;
        newFrame = 1;
        newFrameEvent.Set();
    }
    return S_OK;
}

void D_CMovieRender::WantRgbOnce()
{
    D_CLockGuard guard(&frameLock);
    rgbMadeOnce = 0;
}

void D_CMovieRender::LockFrame() { frameLock.Lock(); }
void D_CMovieRender::UnlockFrame() { frameLock.Unlock(); }

D_CMovieRender::Frame D_CMovieRender::Describe() const
{
    Frame f = {};
    f.kind = kind;
    f.width = width;
    f.height = height;
    f.outputPitch = outputPitch;
    f.rgb = frontBuffer;
    if (convertYuv && !noPlanes && planeBuffer != nullptr) {
        f.yPlane = planeBuffer;
        f.uvPlane = uvPlane;
    }
    f.yWidth = yWidth;
    f.yHeight = yHeight;
    f.yPitch = yPitch;
    f.uvWidth = uvWidth;
    f.uvHeight = uvHeight;
    f.uvPitch = uvPitch;
    f.newFrame = newFrame;
    f.sampleStart = sampleStart;
    return f;
}

D_CMovieRender::Frame D_CMovieRender::PeekFrame() const { return Describe(); }

D_CMovieRender::Frame D_CMovieRender::TakeFrame()
{
    if (outputFresh) {
        std::swap(outputBuffer, frontBuffer);
        outputFresh = 0;
    }
    const Frame f = Describe();
    newFrame = 0;
    return f;
}

} // namespace Quarn
