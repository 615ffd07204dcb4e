// The Media Foundation decoder, the last of the platform chain: a source
// reader over the movie area's byte stream on the decoder's own stream asks
// for 16-bit PCM of the first audio stream and hands out its samples one at
// a time (method 5), so that whatever the system's media framework reads
// plays, from a file, an archive or memory. The platform chain
// (QnSoundConvertWin.cpp) calls these.

#include "Base/QnLateBoundApi.h"
#include "Base/QnMemory.h"
#include "Quarn/QnRuntime.h"
#include "Windows/Movie/QnMediaFoundationStart.h"
#include "Windows/Movie/QnMovieMFByteStream.h"
#include "Windows/Sound/QnSoundConvertWin.h"

#include <climits>
#include <cstring>

#include <mfidl.h>
#include <mfreadwrite.h>

namespace Quarn {

namespace {

constexpr DWORD FIRST_AUDIO_STREAM = 0xFFFFFFFD;   // MF_SOURCE_READER_FIRST_AUDIO_STREAM
constexpr DWORD READ_FAILED = 0x1 | 0x2 | 0x20;    // error, end of stream, media type changed
constexpr int WORK_SIZE = 4096;
constexpr int64_t UNITS_PER_SECOND = 10000000;

constexpr GUID MEDIA_TYPE_AUDIO = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID AUDIO_FORMAT_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

SoundDecodeMediaFoundationState &State(SoundDecoder *decoder) { return decoder->state.mediaFoundation; }
IMFSourceReader *Reader(SoundDecoder *decoder) { return static_cast<IMFSourceReader *>(State(decoder).reader); }

template <class T>
void ReleaseField(void *&field)
{
    if (field != nullptr) static_cast<T *>(field)->Release();
    field = nullptr;
}

void ReleaseAll(SoundDecoder *decoder)
{
    SoundDecodeMediaFoundationState &s = State(decoder);
    ReleaseField<IMFSourceReader>(s.reader);
    ReleaseField<IMFMediaType>(s.currentType);
    ReleaseField<IMFMediaType>(s.requestedType);
    ReleaseField<D_SoundConvertMFByteStream>(s.byteStream);
    if (s.copyBuffer != nullptr) QN_FREE(s.copyBuffer);
    s.copyBuffer = nullptr;
    // Only once every object of the decoder is gone: this may be the last
    // reference, which shuts Media Foundation down.
    if (s.holdsMediaFoundation) ReleaseMediaFoundation();
    s.holdsMediaFoundation = 0;
}

bool EntryPointsPresent()
{
    const LateBoundApiTable &api = LateBoundApi;
    return api.mfplat != nullptr && api.mfreadwrite != nullptr && api.MFStartup != nullptr &&
           api.MFCreateSourceReaderFromByteStream != nullptr && api.MFCreateMediaType != nullptr &&
           api.MFCreateAttributes != nullptr && api.MFCreateAsyncResult != nullptr &&
           api.MFInvokeCallback != nullptr && api.MFCreateWaveFormatExFromMFMediaType != nullptr;
}

// a x b / c exactly, for non-negative values.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c)
{
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b), uc = static_cast<uint64_t>(c);
    uint32_t product[4];
    MultiplyU64ToU128(&ua, &ub, product);
    uint64_t quotient = 0;
    DivideU128ByU64(product, &uc, &quotient);
    return static_cast<int64_t>(quotient);
}

// Beginnings of data the system's media pipeline must never be handed. Under
// Wine its media source, given a picture (PNG, JPEG) or a damaged Ogg stream,
// never returns from creating the reader, and every later creation then
// waits behind it, so such data would hang a load for good. None of it is a
// sound the system codecs decode: pictures are not sounds, and Ogg streams are
// the engine's own decoders' work, which already refused this one.
struct RefusedStart {
    uint8_t bytes[8];
    uint8_t length;
};
constexpr RefusedStart RefusedStarts[] = {
    {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 8},   // PNG
    {{0xFF, 0xD8, 0xFF}, 3},                              // JPEG
    {{'G', 'I', 'F', '8'}, 4},                            // GIF
    {{'B', 'M'}, 2},                                      // BMP
    {{'I', 'I', 0x2A, 0x00}, 4},                          // TIFF, little-endian
    {{'M', 'M', 0x00, 0x2A}, 4},                          // TIFF, big-endian
    {{'D', 'D', 'S', ' '}, 4},                            // DirectDraw surface
    {{'O', 'g', 'g', 'S'}, 4},                            // Ogg page
};

// Whether a WAVE format record describes plain samples whose sizes agree:
// integer or float samples of whole bytes, the block one sample of every
// channel, the byte rate the block rate.
bool PlainSampleFormat(const uint8_t *format)
{
    constexpr uint16_t PCM = 1, FLOAT = 3, EXTENSIBLE = 0xFFFE;
    constexpr uint16_t MAX_CHANNELS = 8;
    constexpr uint32_t MAX_RATE = 768000;
    const uint16_t tag = static_cast<uint16_t>(format[0] | format[1] << 8);
    const uint16_t channels = static_cast<uint16_t>(format[2] | format[3] << 8);
    uint32_t rate, bytesPerSecond;
    std::memcpy(&rate, format + 4, 4);
    std::memcpy(&bytesPerSecond, format + 8, 4);
    const uint16_t block = static_cast<uint16_t>(format[12] | format[13] << 8);
    const uint16_t bits = static_cast<uint16_t>(format[14] | format[15] << 8);
    if (tag != PCM && tag != FLOAT && tag != EXTENSIBLE) return false;
    if (channels == 0 || channels > MAX_CHANNELS || rate == 0 || rate > MAX_RATE) return false;
    if (bits == 0 || bits % 8 != 0 || bits > 64) return false;
    return block == channels * (bits / 8) && bytesPerSecond == block * rate;
}

// A RIFF WAVE image the system's pipeline is not to see: one whose chunk list
// lacks the format or the data chunk, or whose format is not plain samples
// with sizes that agree. Compressed WAVE is the Audio Compression Manager's,
// which had it first; Wine's pipeline crashes the process on some of the
// rest and never returns from others (damaged ADPCM files among them).
bool WaveKeptFromPipeline(const STREAMACCESS &stream, int64_t size)
{
    constexpr int64_t CHUNK_LIST = 12;
    constexpr uint32_t FORMAT_BYTES = 16;
    uint8_t riff[CHUNK_LIST];
    SoundStreamSeek(stream, 0, 0);
    if (SoundStreamRead(stream, riff, sizeof riff) != sizeof riff) return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;
    uint32_t chunkSize = 0;
    uint8_t format[FORMAT_BYTES];
    if (!FindRiffChunk(stream, "fmt ", size, &chunkSize) || chunkSize < FORMAT_BYTES ||
        SoundStreamRead(stream, format, FORMAT_BYTES) != FORMAT_BYTES || !PlainSampleFormat(format))
        return true;
    SoundStreamSeek(stream, CHUNK_LIST, 0);
    return !FindRiffChunk(stream, "data", size, &chunkSize);
}

// Whether the stream's data (the byte stream serves it from offset 0) is to be
// kept away from the system's pipeline; the position is kept.
bool KeptFromMediaFoundation(const STREAMACCESS &stream, int64_t size)
{
    const int64_t position = SoundStreamTell(stream);
    uint8_t start[8] = {};
    SoundStreamSeek(stream, 0, 0);
    const size_t got = SoundStreamRead(stream, start, sizeof start);
    bool kept = got == 0 || WaveKeptFromPipeline(stream, size);
    for (const RefusedStart &refused : RefusedStarts) {
        if (got >= refused.length && std::memcmp(start, refused.bytes, refused.length) == 0) kept = true;
    }
    SoundStreamSeek(stream, position, 0);
    return kept;
}

// Reads samples until one starts at or after the output position, and copies
// it out; -1 at the end or on any failure.
int TakeNextSample(SoundDecoder *decoder)
{
    SoundDecodeMediaFoundationState &s = State(decoder);
    for (;;) {
        DWORD flags = 0;
        LONGLONG timestamp = 0;
        IMFSample *sample = nullptr;
        if (FAILED(Reader(decoder)->ReadSample(FIRST_AUDIO_STREAM, 0, nullptr, &flags, &timestamp, &sample)) ||
            (flags & READ_FAILED) != 0 || sample == nullptr) {
            if (sample != nullptr) sample->Release();
            return -1;
        }
        const int64_t byteTime =
            timestamp < 0 ? 0 : MulDiv64(timestamp, decoder->outputFormat.nAvgBytesPerSec, UNITS_PER_SECOND);
        if (byteTime < decoder->outputPosition) {
            sample->Release();
            continue;
        }
        IMFMediaBuffer *buffer = nullptr;
        BYTE *data = nullptr;
        DWORD bytes = 0;
        int result = -1;
        if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer)) &&
            SUCCEEDED(buffer->Lock(&data, nullptr, &bytes))) {
            // A sample too large for the copy buffer's size to be an int is
            // refused rather than let that size wrap.
            if (bytes > 0 && bytes <= static_cast<DWORD>(INT_MAX - WORK_SIZE)) {
                if (static_cast<int>(bytes) > s.copyCapacity) {
                    uint8_t *larger = static_cast<uint8_t *>(QN_ALLOC(bytes + WORK_SIZE));
                    if (larger != nullptr) {
                        QN_FREE(s.copyBuffer);
                        s.copyBuffer = larger;
                        s.copyCapacity = static_cast<int32_t>(bytes + WORK_SIZE);
                    }
                }
                if (static_cast<int>(bytes) <= s.copyCapacity) {
                    std::memcpy(s.copyBuffer, data, bytes);
                    s.copySize = static_cast<int32_t>(bytes);
                    s.copyPosition = 0;
                    result = 0;
                }
            }
            if (FAILED(buffer->Unlock())) result = -1;
        }
        if (buffer != nullptr) buffer->Release();
        sample->Release();
        return result;
    }
}

} // namespace

int SoundDecodeOpenMediaFoundation(SoundDecoder *decoder)
{
    if (!EntryPointsPresent()) return -1;
    const STREAMACCESS &stream = decoder->stream;
    const int64_t size = SoundStreamSize(stream);
    SoundDecodeMediaFoundationState &s = State(decoder);
    s = SoundDecodeMediaFoundationState{};
    if (size <= 0 || KeptFromMediaFoundation(stream, size) || AcquireMediaFoundation() != 0) return -1;
    s.holdsMediaFoundation = 1;

    D_SoundConvertMFByteStream *byteStream = CreateSoundConvertMFByteStream(
        &decoder->stream, static_cast<uint32_t>(size & 0xFFFFFFFF), static_cast<uint32_t>(size >> 32));
    if (byteStream == nullptr) {
        ReleaseAll(decoder);
        return -1;
    }
    s.byteStream = byteStream;
    byteStream->StartReadThread();

    const LateBoundApiTable &api = LateBoundApi;
    IMFSourceReader *reader = nullptr;
    IMFMediaType *requested = nullptr, *current = nullptr;
    WAVEFORMATEX *format = nullptr;
    UINT32 formatSize = 0;
    PROPVARIANT duration;
    PropVariantInit(&duration);
    bool ok = SUCCEEDED(api.MFCreateSourceReaderFromByteStream(byteStream, nullptr, &reader)) && reader != nullptr;
    s.reader = reader;
    ok = ok && SUCCEEDED(api.MFCreateMediaType(&requested)) && requested != nullptr;
    s.requestedType = requested;
    ok = ok && SUCCEEDED(requested->SetGUID(MF_KEY_MAJOR_TYPE, MEDIA_TYPE_AUDIO)) &&
         SUCCEEDED(requested->SetGUID(MF_KEY_SUBTYPE, AUDIO_FORMAT_PCM)) &&
         SUCCEEDED(reader->SetCurrentMediaType(FIRST_AUDIO_STREAM, nullptr, requested));
    ok = ok && SUCCEEDED(reader->GetCurrentMediaType(FIRST_AUDIO_STREAM, &current)) && current != nullptr;
    s.currentType = current;
    ok = ok && SUCCEEDED(reader->SetStreamSelection(FIRST_AUDIO_STREAM, TRUE)) &&
         SUCCEEDED(api.MFCreateWaveFormatExFromMFMediaType(current, &format, &formatSize, 0)) && format != nullptr;
    ok = ok && SUCCEEDED(reader->GetPresentationAttribute(MF_READER_MEDIA_SOURCE, MF_KEY_DURATION, &duration)) &&
         duration.vt == VT_UI8;
    ok = ok && format->nChannels > 0 && format->wBitsPerSample >= 8 && format->nSamplesPerSec > 0;
    if (ok) {
        s.duration = static_cast<int64_t>(duration.uhVal.QuadPart);
        s.copyCapacity = WORK_SIZE;
        s.copyBuffer = static_cast<uint8_t *>(QN_ALLOC(WORK_SIZE));
        ok = s.copyBuffer != nullptr;
    }
    if (ok) {
        WAVEFORMATEX &out = decoder->outputFormat;
        out.wFormatTag = WAVE_FORMAT_PCM;
        out.nChannels = format->nChannels;
        out.nSamplesPerSec = format->nSamplesPerSec;
        out.wBitsPerSample = format->wBitsPerSample;
        out.nBlockAlign = static_cast<WORD>(format->wBitsPerSample / 8 * format->nChannels);
        out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
        out.cbSize = 0;
        decoder->workSize = WORK_SIZE;
        const int64_t dataSize = MulDiv64(out.nAvgBytesPerSec, s.duration, UNITS_PER_SECOND);
        decoder->dataSize = static_cast<int32_t>(dataSize < INT_MAX ? dataSize : INT_MAX);
        decoder->method = SoundDecodeMethodMediaFoundation;
    }
    if (format != nullptr && LateBoundApi.CoTaskMemFree != nullptr) LateBoundApi.CoTaskMemFree(format);
    if (!ok) ReleaseAll(decoder);
    return ok ? 0 : -1;
}

int SoundDecodeReadMediaFoundation(SoundDecoder *decoder)
{
    SoundDecodeMediaFoundationState &s = State(decoder);
    if (s.copyPosition >= s.copySize && TakeNextSample(decoder) != 0) return -1;
    // Whole frames only, at most the work buffer: a frame size that does not
    // divide it moves the largest multiple that fits.
    const int frame = decoder->outputFormat.nBlockAlign;
    int n = s.copySize - s.copyPosition;
    if (n > decoder->workSize) n = decoder->workSize;
    n -= n % frame;
    if (n <= 0) return -1;
    std::memcpy(decoder->workBuffer, s.copyBuffer + s.copyPosition, static_cast<size_t>(n));
    s.copyPosition += n;
    decoder->bytesLeft = n;
    decoder->readOffset = 0;
    return 0;
}

int SoundDecodeSeekMediaFoundation(SoundDecoder *decoder, int samplePosition)
{
    SoundDecodeMediaFoundationState &s = State(decoder);
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.hVal.QuadPart = MulDiv64(samplePosition, UNITS_PER_SECOND, decoder->outputFormat.nSamplesPerSec);
    Reader(decoder)->SetCurrentPosition(GUID_NULL, position);
    s.copyPosition = s.copySize = 0;
    decoder->bytesLeft = 0;
    decoder->readOffset = 0;
    decoder->outputPosition = samplePosition * decoder->outputFormat.nBlockAlign;
    return 0;
}

int SoundDecodeTotalMediaFoundation(SoundDecoder *decoder)
{
    const int64_t total =
        MulDiv64(decoder->outputFormat.nAvgBytesPerSec, State(decoder).duration, UNITS_PER_SECOND);
    return static_cast<int>(total < INT_MAX ? total : INT_MAX);
}

int SoundDecodeCloseMediaFoundation(SoundDecoder *decoder)
{
    ReleaseAll(decoder);
    return 0;
}

} // namespace Quarn
