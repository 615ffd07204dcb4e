// Media Foundation movies. A source reader decodes the first video stream to
// IYUV; the engine reads a sample only when its own clock (the Theora
// clock's rule, on the movie system's microsecond source) has moved past the
// last frame read, splits it into a luma plane and an interleaved chroma
// plane, and converts those with the Theora frames' conversion: on the
// processor into the record's XRGB frame image, or as two graphs for the
// back end's shaders. The sound track is the same file as a streamed "Sound"
// handle that only the Media Foundation decoder may take, so rate, volume
// and seeks reach it as for any sound. The platform layer
// (QnMovieWin.cpp) calls in here for every record holding a reader.

#include "Windows/Movie/QnMovieWinMF.h"

#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Movie/QnTheora.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnSound.h"
#include "Sound/QnSound.h"
#include "Windows/Movie/QnMediaFoundationStart.h"
#include "Windows/Movie/QnMovieWin.h"

#include <climits>
#include <cstring>

#include <mfidl.h>
#include <mfreadwrite.h>

namespace Quarn {

namespace {

constexpr DWORD FIRST_VIDEO_STREAM = 0xFFFFFFFC;   // MF_SOURCE_READER_FIRST_VIDEO_STREAM
constexpr DWORD FLAG_END_OF_STREAM = 0x2;
constexpr DWORD FLAG_TYPE_CHANGED = 0x20;
// Type changes in a row that a read accepts before it gives up: a reader
// that announces nothing else would otherwise hold the caller for ever.
constexpr int TYPE_CHANGES_PER_READ = 16;
constexpr uint64_t UNITS_PER_SECOND = 10000000;     // 100-ns units
constexpr uint32_t UNKNOWN_RATE_NUMERATOR = 60;
constexpr uint32_t LARGEST_SIDE = 16384;
// Sound track: every decoder but Media Foundation off, streamed from the file.
constexpr int SOUND_TRACK_DECODERS_OFF = -65;
constexpr int SOUND_DATA_STREAM_FILE = 3;

constexpr GUID KEY_DEFAULT_STRIDE = {0x644B4E48, 0x1E02, 0x4516, {0xB0, 0xEB, 0xC0, 0x1C, 0xA9, 0xD4, 0x9A, 0xC6}};
constexpr GUID KEY_FRAME_RATE = {0xC459A2E8, 0x3D2C, 0x4E44, {0xB1, 0x32, 0xFE, 0xE5, 0x15, 0x6C, 0x7B, 0xB0}};
constexpr GUID KEY_FRAME_SIZE = {0x1652C33D, 0xD6B2, 0x4012, {0xB8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xA3, 0x7D}};
constexpr GUID KEY_ALL_SAMPLES_INDEPENDENT = {0xC9173739, 0x5E56, 0x461C, {0xB7, 0x13, 0x46, 0xFB, 0x99, 0x5C, 0xB9, 0x5F}};
constexpr GUID KEY_PIXEL_ASPECT_RATIO = {0xC6376A1E, 0x8D0A, 0x4027, {0xBE, 0x45, 0x6D, 0x9A, 0x0A, 0xD3, 0x9B, 0xB6}};
constexpr GUID VIDEO_FORMAT_IYUV = FourCcGuid('I', 'Y', 'U', 'V');

MovieMediaFoundationBlock &Mf(MovieRecord *m) { return m->mf; }

bool ShadersReady() { return GetShaderVersion() >= 200; }

bool Loops(const MovieRecord *m) { return (m->playType & 2) != 0; }

uint64_t Pack(uint32_t high, uint32_t low) { return static_cast<uint64_t>(high) << 32 | low; }

template <class T> void ReleaseObject(T *&object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}

void FreeBuffer(uint8_t *&buffer)
{
    if (buffer != nullptr) QN_FREE(buffer);
    buffer = nullptr;
}

// The frame rate as a 16.16 number from the integer ratio.
uint64_t FramesPerSecond16(const MovieMediaFoundationBlock &f)
{
    return (static_cast<uint64_t>(f.rateNumerator) << 16) / f.rateDenominator;
}

// Frame shown at a movie time in microseconds (16.16 rate), never negative.
uint64_t FrameAtMicroseconds(const MovieMediaFoundationBlock &f, int64_t microseconds)
{
    if (microseconds <= 0) return 0;
    return MovieMulDiv(static_cast<uint64_t>(microseconds), FramesPerSecond16(f), 65536000000ULL);
}

// Movie time of a frame in microseconds: the first microsecond at which the
// clock shows it. (The frame's exact start, truncated, lies a fraction of a
// microsecond before that, where the clock still shows the frame before, and
// the next update would step the movie back and restart its sound.)
int64_t MicrosecondsOfFrame(const MovieMediaFoundationBlock &f, int frame)
{
    const uint64_t fps16 = FramesPerSecond16(f);
    if (fps16 == 0 || frame <= 0) return 0;
    uint64_t time = MovieMulDiv(static_cast<uint64_t>(frame), 65536000000ULL, fps16);
    if (FrameAtMicroseconds(f, static_cast<int64_t>(time)) < static_cast<uint64_t>(frame)) ++time;
    return static_cast<int64_t>(time);
}

// Start of a frame in 100-ns units.
int64_t UnitsOfFrame(const MovieMediaFoundationBlock &f, int frame)
{
    return static_cast<int64_t>(MovieMulDiv(static_cast<uint64_t>(frame),
                                            static_cast<uint64_t>(f.rateDenominator) * UNITS_PER_SECOND,
                                            f.rateNumerator));
}

// The frame a sample's time stamp belongs to: a quarter frame of bias counts
// a slightly early stamp as its frame.
int32_t FrameOfSampleTime(const MovieRecord *m, int64_t time)
{
    const MovieMediaFoundationBlock &f = m->mf;
    const int64_t biased = time + m->frameDuration / 4;
    if (biased <= 0) return 0;
    const uint64_t rate12 = (static_cast<uint64_t>(f.rateNumerator) << 12) / f.rateDenominator;
    const uint64_t frame = MovieMulDiv(static_cast<uint64_t>(biased), rate12, UNITS_PER_SECOND << 12);
    return frame > INT_MAX ? INT_MAX : static_cast<int32_t>(frame);
}

int SetPosition(MovieMediaFoundationBlock &f, int64_t units)
{
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.hVal.QuadPart = units;
    return SUCCEEDED(f.reader->SetCurrentPosition(GUID_NULL, position)) ? 0 : -1;
}

// The position a seek leaves: no frame read, the sound at the frame's time.
void SeekState(MovieRecord *m, int frame)
{
    MovieMediaFoundationBlock &f = Mf(m);
    f.currentFrame = frame;
    m->playTime = MicrosecondsOfFrame(f, frame);
    f.lastSampleTime = -1;
    f.lastReadFrame = -1;
    f.rgbMade = f.planesMade = 0;
    SetSoundHandlePositionMs(static_cast<int>(m->playTime / 1000), m->sound);
}

int ReadForTheBackEnd(MovieRecord *m, int asyncContext)
{
    const bool shaders = ShadersReady();
    return ReadMfFrame(m, shaders ? 0 : 1, shaders ? 1 : 0, asyncContext);
}

// The planes of a locked IYUV buffer. The system's decoders hand out two
// layouts: planes padded to 16-byte luma rows and 16-row heights (the chroma
// rows to 8 bytes and 8 rows), and packed planes whose rows are rounded to 4
// bytes. The padded one is taken only when the buffer holds it; a buffer
// that holds neither is skipped and the planes keep the last picture.
bool SplitIyuv(MovieMediaFoundationBlock &f, const uint8_t *data, DWORD length)
{
    const uint64_t h = f.height, uvRows = static_cast<uint64_t>(f.uvHeight);
    const uint64_t h16 = (h + 15) & ~15ULL, h8 = (uvRows + 7) & ~7ULL;
    const uint64_t paddedChroma = (static_cast<uint64_t>(f.uvWidth) + 7) & ~7ULL;
    const uint64_t paddedU = static_cast<uint64_t>(f.yPitch) * h16;
    const uint64_t packedLuma = (static_cast<uint64_t>(f.width) + 3) & ~3ULL;
    const uint64_t packedChroma = (static_cast<uint64_t>(f.uvWidth) + 3) & ~3ULL;
    uint64_t lumaPitch, chromaPitch, uStart, vStart;
    if (paddedU + 2 * paddedChroma * h8 <= length) {
        lumaPitch = static_cast<uint64_t>(f.yPitch), chromaPitch = paddedChroma;
        uStart = paddedU, vStart = paddedU + paddedChroma * h8;
    } else if (packedLuma * h + 2 * packedChroma * uvRows <= length) {
        lumaPitch = packedLuma, chromaPitch = packedChroma;
        uStart = packedLuma * h, vStart = uStart + packedChroma * uvRows;
    } else {
        return false;
    }
    for (uint32_t y = 0; y < f.height; ++y)
        std::memcpy(f.yPlane + static_cast<size_t>(y) * f.yPitch, data + y * lumaPitch, f.width);
    for (int y = 0; y < f.uvHeight; ++y) {
        const uint8_t *u = data + uStart + y * chromaPitch, *v = data + vStart + y * chromaPitch;
        uint8_t *out = f.uvPlane + static_cast<size_t>(y) * f.uvPitch;
        int x = 0;
        for (; x + 8 <= f.uvWidth; x += 8) {
            for (int i = 0; i < 8; ++i) {
                out[2 * (x + i)] = u[x + i];
                out[2 * (x + i) + 1] = v[x + i];
            }
        }
        for (; x < f.uvWidth; ++x) {
            out[2 * x] = u[x];
            out[2 * x + 1] = v[x];
        }
    }
    return true;
}

TheoraFrameStockEntry PlanesOf(MovieMediaFoundationBlock &f)
{
    TheoraFrameStockEntry e = {};
    e.y = f.yPlane, e.uv = f.uvPlane;
    e.yWidth = f.yWidth, e.yHeight = f.yHeight, e.yStride = f.yPitch;
    e.uvWidth = f.uvWidth, e.uvHeight = f.uvHeight, e.uvPitch = f.uvPitch;
    return e;
}

bool EntryPointsPresent()
{
    const LateBoundApiTable &api = LateBoundApi;
    return api.mfplat != nullptr && api.mfreadwrite != nullptr && api.MFStartup != nullptr &&
           api.MFCreateSourceReaderFromURL != nullptr && api.MFCreateMediaType != nullptr;
}

// The output type in the full form, or, where the system refuses that (Wine
// takes no stride or aspect ratio on it), with major type, subtype, size and
// rate alone.
bool SetOutputType(MovieMediaFoundationBlock &f)
{
    for (int full = 1; full >= 0; --full) {
        ReleaseObject(f.outputType);
        IMFMediaType *type = nullptr;
        if (FAILED(LateBoundApi.MFCreateMediaType(&type)) || type == nullptr) return false;
        f.outputType = type;
        const uint64_t rate = Pack(f.rateNumerator, f.rateDenominator), size = Pack(f.width, f.height);
        bool ok = SUCCEEDED(type->SetGUID(MF_KEY_MAJOR_TYPE, MovieMajorVideo)) &&
                  SUCCEEDED(type->SetGUID(MF_KEY_SUBTYPE, VIDEO_FORMAT_IYUV));
        if (full) ok = ok && SUCCEEDED(type->SetUINT32(KEY_DEFAULT_STRIDE, f.width));
        ok = ok && SUCCEEDED(type->SetUINT64(KEY_FRAME_RATE, rate)) && SUCCEEDED(type->SetUINT64(KEY_FRAME_SIZE, size));
        if (full)
            ok = ok && SUCCEEDED(type->SetUINT32(KEY_ALL_SAMPLES_INDEPENDENT, 1)) &&
                 SUCCEEDED(type->SetUINT64(KEY_PIXEL_ASPECT_RATIO, Pack(f.aspectNumerator, f.aspectDenominator)));
        if (ok && f.reader->SetCurrentMediaType(FIRST_VIDEO_STREAM, nullptr, type) == S_OK) return true;
    }
    return false;
}

// Size, rate, aspect ratio and duration of the first video stream.
bool ReadStreamFacts(MovieRecord *m)
{
    MovieMediaFoundationBlock &f = Mf(m);
    if (f.reader->GetCurrentMediaType(FIRST_VIDEO_STREAM, &f.nativeType) != S_OK || f.nativeType == nullptr)
        return false;
    UINT64 value = 0;
    if (f.nativeType->GetUINT64(KEY_FRAME_SIZE, &value) != S_OK) return false;
    f.width = static_cast<uint32_t>(value >> 32), f.height = static_cast<uint32_t>(value);
    if (f.nativeType->GetUINT64(KEY_FRAME_RATE, &value) != S_OK) return false;
    f.rateNumerator = static_cast<uint32_t>(value >> 32), f.rateDenominator = static_cast<uint32_t>(value);
    // Wine's decoders name no aspect ratio: square pixels then.
    f.aspectNumerator = f.aspectDenominator = 1;
    if (f.nativeType->GetUINT64(KEY_PIXEL_ASPECT_RATIO, &value) == S_OK)
        f.aspectNumerator = static_cast<uint32_t>(value >> 32), f.aspectDenominator = static_cast<uint32_t>(value);
    if (f.width == 0 || f.height == 0 || f.width > LARGEST_SIDE || f.height > LARGEST_SIDE) return false;
    // A stream without a usable rate runs at 60 frames per second, which is
    // what its frame duration says too, and nothing divides by 0.
    if (f.rateNumerator == 0 || f.rateDenominator == 0) f.rateNumerator = UNKNOWN_RATE_NUMERATOR, f.rateDenominator = 1;
    m->frameDuration = static_cast<int64_t>(static_cast<uint64_t>(f.rateDenominator) * UNITS_PER_SECOND / f.rateNumerator);

    PROPVARIANT duration;
    PropVariantInit(&duration);
    if (f.reader->GetPresentationAttribute(MF_READER_MEDIA_SOURCE, MF_KEY_DURATION, &duration) != S_OK) return false;
    f.duration = duration.vt == VT_UI8 || duration.vt == VT_I8 ? static_cast<int64_t>(duration.uhVal.QuadPart) : 0;
    if (f.duration < 0) f.duration = 0;
    m->stopPosition = f.duration;
    const uint64_t count = MovieMulDiv(static_cast<uint64_t>(f.duration), f.rateNumerator,
                                       static_cast<uint64_t>(f.rateDenominator) * UNITS_PER_SECOND);
    f.frameCount = count > INT_MAX ? INT_MAX : static_cast<int32_t>(count);
    return true;
}

bool AllocateFrames(MovieRecord *m)
{
    MovieMediaFoundationBlock &f = Mf(m);
    const int32_t width = static_cast<int32_t>(f.width), height = static_cast<int32_t>(f.height);
    const int32_t pitch = (width * 4 + 15) & ~15;
    f.yWidth = width, f.yHeight = height, f.yPitch = (width + 15) & ~15;
    f.uvWidth = width / 2, f.uvHeight = height / 2, f.uvPitch = f.yPitch;
    f.xrgb = static_cast<uint8_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(pitch) * height));
    f.yPlane = static_cast<uint8_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(f.yPitch) * height));
    // Both planes hold at least one row, so that a one-pixel-high movie
    // still has a chroma plane to convert from.
    const int32_t uvRows = f.uvHeight > 0 ? f.uvHeight : 1;
    f.uvPlane = static_cast<uint8_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(f.uvPitch) * uvRows));
    if (f.xrgb == nullptr || f.yPlane == nullptr || f.uvPlane == nullptr) return false;
    BASEIMAGE &image = m->frameImage;
    std::memset(&image, 0, sizeof image);
    SetXrgb8ColorFormat(&image.format);
    image.width = width, image.height = height, image.pitch = pitch, image.pixels = f.xrgb;
    m->framePixelsBorrowed = 1;
    m->currentFrameImage = &m->frameImage;
    m->rate = 1.0;
    m->frameKind = 0;
    return true;
}

void LoadSoundTrack(MovieRecord *m, int asyncContext)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.keepOnDeleteAll = 1;
    params.vorbisVariantFlag = 1;
    params.decoderDisableMask = SOUND_TRACK_DECODERS_OFF;
    params.dataType = SOUND_DATA_STREAM_FILE;
    m->sound = LoadSoundFileWithParams(&params, m->path, 1, -1, 0, asyncContext);
    m->soundLengthMs = m->sound != -1 ? GetSoundHandleLengthMs(m->sound) : 0;
    m->soundFrequency = m->sound != -1 ? GetSoundHandleFrequency(m->sound) : 0;
    m->soundLongerThanMovie = 0;
}

// Everything an open obtained, in the release's order.
void ReleaseOpened(MovieRecord *m)
{
    MovieMediaFoundationBlock &f = Mf(m);
    if (m->sound != -1) DeleteSoundHandle(m->sound, 0);
    m->sound = -1;
    ReleaseObject(f.reader);
    ReleaseObject(f.nativeType);
    ReleaseObject(f.outputType);
    FreeBuffer(f.xrgb);
    FreeBuffer(f.yPlane);
    FreeBuffer(f.uvPlane);
    if (m->currentFrameImage == &m->frameImage) m->currentFrameImage = nullptr;
    m->frameImage.pixels = nullptr;
    // After the reader and the sound's decoder: neither may outlive the start.
    if (f.holdsMediaFoundation) ReleaseMediaFoundation();
    f.holdsMediaFoundation = 0;
}

} // namespace

// ---- Open ------------------------------------------------------------------------------

int OpenMfMovie(MovieRecord *m, const wchar_t *path, int *width, int *height, int asyncContext)
{
    MovieMediaFoundationBlock &f = Mf(m);
    m->frameImage.pixels = nullptr;
    m->callbackRan = 0;
    f.xrgb = f.yPlane = f.uvPlane = nullptr;
    f.lastSampleTime = -1;
    f.lastReadFrame = -1;
    f.currentFrame = 0;
    if (!EntryPointsPresent()) return -1;
    if (AcquireMediaFoundation() != 0) return WriteLogTextUtf16(L"MFStartup Error\n");
    f.holdsMediaFoundation = 1;

    SetMoviePathBuffer(m, path);
    bool ok = SUCCEEDED(LateBoundApi.MFCreateSourceReaderFromURL(m->path, nullptr, &f.reader)) && f.reader != nullptr;
    if (!ok && !m->temporaryFile && CopyMovieToTemporaryFile(m, path) == 0) {
        ReleaseObject(f.reader);
        ok = SUCCEEDED(LateBoundApi.MFCreateSourceReaderFromURL(m->path, nullptr, &f.reader)) && f.reader != nullptr;
    }
    ok = ok && ReadStreamFacts(m) && SetOutputType(f) && AllocateFrames(m);
    // A failed attempt leaves no copy behind for the filter graph's attempt.
    if (!ok) {
        ReleaseOpened(m);
        DeleteMovieTemporaryCopy(m);
        return -1;
    }
    if (width != nullptr) *width = static_cast<int>(f.width);
    if (height != nullptr) *height = static_cast<int>(f.height);
    LoadSoundTrack(m, asyncContext);
    f.rgbMade = f.planesMade = 0;
    ReadForTheBackEnd(m, asyncContext);
    return 0;
}

void ReleaseMfMovie(MovieRecord *m)
{
    if (!IsMfMovie(m) && !Mf(m).holdsMediaFoundation) return;
    ReleaseOpened(m);
}

// ---- Reading frames --------------------------------------------------------------------

int ReadMfFrame(MovieRecord *m, int rgb, int planes, int asyncContext)
{
    MovieMediaFoundationBlock &f = Mf(m);
    if ((!planes || f.planesMade) && (!rgb || f.rgbMade)) return 0;
    IMFSample *sample = nullptr;
    int result = 0;
    int typeChanges = 0;
    while (result == 0 && f.lastReadFrame < f.currentFrame) {
        ReleaseObject(sample);
        DWORD flags = 0;
        LONGLONG time = 0;
        if (f.reader->ReadSample(FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK) {
            result = -1;
        } else if ((flags & FLAG_TYPE_CHANGED) != 0) {
            if (++typeChanges > TYPE_CHANGES_PER_READ) result = -1;
        } else if ((flags & FLAG_END_OF_STREAM) != 0 || sample == nullptr) {
            result = -1;
        } else {
            typeChanges = 0;
            f.lastSampleTime = time;
            f.lastReadFrame = FrameOfSampleTime(m, time);
        }
    }
    if (result == 0 && sample != nullptr) {
        IMFMediaBuffer *buffer = nullptr;
        BYTE *data = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(sample->GetBufferByIndex(0, &buffer)) && buffer != nullptr &&
            SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
            if (data != nullptr) SplitIyuv(f, data, length);
            if (FAILED(buffer->Unlock())) result = -1;
        }
        ReleaseObject(buffer);
    }
    ReleaseObject(sample);
    if (result != 0) return -1;
    if (planes && !f.planesMade && ShadersReady()) {
        UploadMoviePlanes(&m->yGraph, &m->uvGraph, {f.yPlane, f.yWidth, f.yHeight, f.yPitch},
                          {f.uvPlane, f.uvWidth, f.uvHeight, f.uvPitch}, asyncContext != 0 ? 1 : 0);
        f.planesMade = 1;
    }
    if (rgb && !f.rgbMade) {
        ConvertYuvPlanesToXrgb(PlanesOf(f), 0, 0, m->frameImage);
        f.rgbMade = 1;
    }
    return 0;
}

int AdvanceMfFrames(MovieRecord *m, int count)
{
    MovieMediaFoundationBlock &f = Mf(m);
    if (count <= 0) return 0;
    f.currentFrame = count > INT_MAX - f.currentFrame ? INT_MAX : f.currentFrame + count;
    if (f.lastReadFrame >= f.currentFrame) return 0;
    f.rgbMade = f.planesMade = 0;
    return ReadForTheBackEnd(m, 0);
}

// ---- The platform operations -----------------------------------------------------------

int MfMoviePlay(MovieRecord *m)
{
    ReadForTheBackEnd(m, 0);
    PlaySoundHandle(m->sound, 1, 0);
    m->clockStamp = static_cast<uint64_t>(MovieSystem.clock());
    m->playTime = MicrosecondsOfFrame(Mf(m), Mf(m).currentFrame);
    return 0;
}

int MfMoviePause(MovieRecord *m)
{
    StopSoundHandle(m->sound);
    SyncMovieFrame(m->header.handle, nullptr);
    return 0;
}

int MfMovieSeekFrame(MovieRecord *m, int frame)
{
    if (frame < 0) frame = 0;
    SetPosition(Mf(m), UnitsOfFrame(Mf(m), frame));
    SeekState(m, frame);
    return 0;
}

int MfMovieSeekTime(MovieRecord *m, int milliseconds)
{
    if (milliseconds < 0) milliseconds = 0;
    MovieMediaFoundationBlock &f = Mf(m);
    SetPosition(f, static_cast<int64_t>(milliseconds) * 10000);
    const uint64_t frame = FrameAtMicroseconds(f, static_cast<int64_t>(milliseconds) * 1000);
    SeekState(m, static_cast<int>(frame));
    ReadForTheBackEnd(m, 0);
    return 0;
}

int MfMovieSetVolume(MovieRecord *m, int volume)
{
    volume = volume < 0 ? 0 : volume > 10000 ? 10000 : volume;
    SetSoundHandleVolumeHundredthDb(volume, m->sound);
    return 0;
}

int MfMovieSetRate(MovieRecord *m, double rate)
{
    m->rate = rate;
    if (m->sound != -1) SetSoundHandleFrequency(static_cast<int>(m->soundFrequency * rate), m->sound);
    return 0;
}

int MfMovieGetFrameIndex(MovieRecord *m)
{
    SyncMovieFrame(m->header.handle, nullptr);
    return Mf(m).currentFrame;
}

int MfMovieGetTimeMs(MovieRecord *m)
{
    SyncMovieFrame(m->header.handle, nullptr);
    const MovieMediaFoundationBlock &f = Mf(m);
    return static_cast<int>(MovieMulDiv(static_cast<uint64_t>(f.currentFrame),
                                        static_cast<uint64_t>(f.rateDenominator) * 1000, f.rateNumerator));
}

int MfMovieGetFrameCount(MovieRecord *m) { return Mf(m).frameCount; }

BASEIMAGE *MfMovieGetFrameImage(MovieRecord *m, int *frameChanged, int noImage)
{
    SyncMovieFrame(m->header.handle, nullptr);
    if (frameChanged != nullptr) *frameChanged = m->frameChanged;
    m->frameChanged = 0;
    if (noImage) return nullptr;
    if (!Mf(m).rgbMade) ReadMfFrame(m, 1, 0, 0);
    return &m->frameImage;
}

int MfMovieSync(MovieRecord *m)
{
    MovieMediaFoundationBlock &f = Mf(m);
    if (m->stopped) {
        const bool shaders = ShadersReady();
        if (shaders && !f.planesMade) ReadMfFrame(m, 0, 1, 0);
        if (!shaders && !f.rgbMade) ReadMfFrame(m, 1, 0, 0);
    } else {
        const uint64_t now = AdvanceMoviePlayTime(m);
        const int count = f.frameCount;
        uint64_t at = FrameAtMicroseconds(f, m->playTime);
        // A count of 0 shows frame 0 only.
        if (at >= static_cast<uint64_t>(count)) at = count <= 0 ? 0 : Loops(m) ? at % count : count - 1;
        const int frame = static_cast<int>(at);
        if (frame != f.currentFrame) {
            m->frameChanged = 1;
            if (frame < f.currentFrame) {
                // Wrapped: back to the frame, the sound from the top.
                MfMovieSeekFrame(m, frame);
                PlaySoundHandle(m->sound, 1, 1);
            } else {
                int steps = frame - f.currentFrame;
                // Two frames due at once just after a change were one frame
                // late, not two: one step, and the clock catches up next time.
                if (steps == 2) {
                    const int64_t tenth = m->frameDuration / 10 > 0 ? m->frameDuration / 10 : 1;
                    const int64_t q = (m->frameDuration / 100 + static_cast<int64_t>(m->lastFrameChange) -
                                       static_cast<int64_t>(now)) / tenth;
                    if (q < 2) steps = 1;
                }
                AdvanceMfFrames(m, steps);
            }
            m->lastFrameChange = now;
        } else if (frame >= count - 1 && !Loops(m)) {
            if (m->sound == -1 || IsSoundHandlePlaying(m->sound) != 1) {
                m->playing = 0;
                m->stopped = 1;
            }
        }
    }
    if (m->updateCallback != nullptr) {
        m->updateCallback(m, m->userValue);
        m->callbackRan = 1;
    }
    return 0;
}

} // namespace Quarn
