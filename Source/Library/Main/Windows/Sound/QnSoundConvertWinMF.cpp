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

// The "fmt " chunk's fields the checks below read: the WAVEFORMATEX record
// and the first two words after it (the ADPCM kinds' samples per block and
// coefficient count).
constexpr uint32_t FORMAT_RECORD_BYTES = 18;
constexpr uint32_t FORMAT_READ_BYTES = FORMAT_RECORD_BYTES + 4;
constexpr uint16_t FORMAT_PCM = 1, FORMAT_MS_ADPCM = 2, FORMAT_FLOAT = 3, FORMAT_IMA_ADPCM = 0x11,
                   FORMAT_EXTENSIBLE = 0xFFFE;
constexpr uint16_t MAX_CHANNELS = 8;
constexpr uint32_t MAX_RATE = 768000;
// Wine's pipeline never returns from a compressed WAVE whose blocks are
// longer than this, even when every other field agrees with them.
constexpr uint16_t MAX_COMPRESSED_BLOCK = 4096;

bool PlainSampleTag(uint16_t tag) { return tag == FORMAT_PCM || tag == FORMAT_FLOAT || tag == FORMAT_EXTENSIBLE; }

// Whether a record of plain samples has sizes that agree: integer or float
// samples of whole bytes, the block one sample of every channel, the byte
// rate the block rate.
bool PlainSampleFormatConsistent(const uint8_t *format)
{
    const uint16_t channels = ReadLe16(format + 2);
    const uint32_t rate = ReadLe32(format + 4), bytesPerSecond = ReadLe32(format + 8);
    const uint16_t block = ReadLe16(format + 12), bits = ReadLe16(format + 14);
    if (channels == 0 || channels > MAX_CHANNELS || rate == 0 || rate > MAX_RATE) return false;
    if (bits == 0 || bits % 8 != 0 || bits > 64) return false;
    return block == channels * (bits / 8) && bytesPerSecond == block * rate;
}

// Whether a compressed format record (`size` bytes of chunk, the first
// FORMAT_READ_BYTES of them or all there are in `format`) agrees with
// itself: a channel count, rate, byte rate and block of sizes a codec
// writes, an extra part the chunk holds, and for the two ADPCM kinds the
// samples per block their block holds, 4-bit samples and, for Microsoft's,
// its coefficient table inside the extra part.
bool CompressedFormatConsistent(const uint8_t *format, uint32_t size)
{
    if (size < FORMAT_RECORD_BYTES) return false;
    const uint16_t tag = ReadLe16(format), channels = ReadLe16(format + 2);
    const uint32_t rate = ReadLe32(format + 4), bytesPerSecond = ReadLe32(format + 8);
    const uint16_t block = ReadLe16(format + 12), bits = ReadLe16(format + 14), extra = ReadLe16(format + 16);
    if (channels == 0 || channels > MAX_CHANNELS || rate == 0 || rate > MAX_RATE || bytesPerSecond == 0) return false;
    if (block == 0 || block > MAX_COMPRESSED_BLOCK || FORMAT_RECORD_BYTES + extra > size) return false;
    const uint32_t samplesPerBlock = extra >= 2 ? ReadLe16(format + 18) : 0;
    if (tag == FORMAT_MS_ADPCM) {
        // A block opens with 7 header bytes a channel, which carry two samples.
        constexpr uint32_t HEADER = 7, COEFFICIENT_PAIRS = 7;
        const uint32_t pairs = extra >= 4 ? ReadLe16(format + 20) : 0;
        return bits == 4 && block > HEADER * channels && pairs >= COEFFICIENT_PAIRS && extra >= 4 + 4 * pairs &&
               samplesPerBlock == (block - HEADER * channels) * 2 / channels + 2;
    }
    if (tag == FORMAT_IMA_ADPCM) {
        // A block opens with 4 header bytes a channel, which carry one sample;
        // the rest is 4-byte words of eight samples, a channel in turn.
        const uint32_t word = 4u * channels;
        return bits == 4 && block > word && block % word == 0 && samplesPerBlock == (block - word) * 2 / channels + 1;
    }
    return true;
}

// A RIFF WAVE image the system's pipeline is not to see: one whose chunk list
// lacks the format or the data chunk, one of plain samples whose sizes do
// not agree, and compressed WAVE unless its chunks, its format record and
// its blocks agree: the format ahead of a whole data chunk that the RIFF
// size covers, the data whole blocks. Wine's pipeline crashes the process on
// some of the rest and never returns from others (ADPCM whose blocks do not
// match its format, or are longer than 4,096 bytes). Intact compressed WAVE
// it decodes: that is what a program that switched the codec manager off
// asks of it. Once the format is read, `compressed` tells whether it is of
// compressed blocks.
bool WaveKeptFromPipeline(const STREAMACCESS &stream, int64_t size, bool *compressed)
{
    constexpr int64_t CHUNK_LIST = 12;
    uint8_t riff[CHUNK_LIST];
    SoundStreamSeek(stream, 0, 0);
    if (SoundStreamRead(stream, riff, sizeof riff) != sizeof riff) return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;
    uint32_t formatSize = 0, dataSize = 0;
    uint8_t format[FORMAT_READ_BYTES] = {};
    if (!FindRiffChunk(stream, "fmt ", size, &formatSize) || formatSize < 16) return true;
    const int64_t formatAt = SoundStreamTell(stream);
    const size_t formatBytes = formatSize < FORMAT_READ_BYTES ? formatSize : FORMAT_READ_BYTES;
    if (SoundStreamRead(stream, format, formatBytes) != formatBytes) return true;
    *compressed = !PlainSampleTag(ReadLe16(format));
    SoundStreamSeek(stream, CHUNK_LIST, 0);
    if (!FindRiffChunk(stream, "data", size, &dataSize)) return true;
    if (!*compressed) return !PlainSampleFormatConsistent(format);
    const int64_t dataAt = SoundStreamTell(stream);
    const int64_t dataEnd = dataAt + dataSize;
    const uint16_t block = ReadLe16(format + 12);
    const bool chunksAgree = formatAt < dataAt && dataEnd <= size && dataEnd <= int64_t{ReadLe32(riff + 4)} + 8;
    return !chunksAgree || !CompressedFormatConsistent(format, formatSize) || dataSize == 0 ||
           dataSize % block != 0;
}

// Whether the stream's data (the byte stream serves it from offset 0) is to be
// kept away from the system's pipeline; the position is kept. `compressedWave`
// tells whether the data is a WAVE image of compressed blocks (ADPCM and the
// like): the system's decoders of such blocks may stamp each with a duration
// short of the frames it holds (Wine's counts 2,034 frames for an MS ADPCM
// block of 2,036), so that their time stamps, and what a seek by time
// delivers, drift from the data by a few frames a block. Their seeks count
// frames instead: the blocks are cheap to decode.
bool KeptFromMediaFoundation(const STREAMACCESS &stream, int64_t size, bool *compressedWave)
{
    const int64_t position = SoundStreamTell(stream);
    uint8_t start[8] = {};
    SoundStreamSeek(stream, 0, 0);
    const size_t got = SoundStreamRead(stream, start, sizeof start);
    *compressedWave = false;
    bool kept = got == 0 || WaveKeptFromPipeline(stream, size, compressedWave);
    for (const RefusedStart &refused : RefusedStarts) {
        if (got >= refused.length && std::memcmp(start, refused.bytes, refused.length) == 0) kept = true;
    }
    SoundStreamSeek(stream, position, 0);
    return kept;
}

// The PCM bytes the reader's duration covers, in whole frames: the byte
// count of a duration in 100-ns units seldom ends on a frame, and a sound
// decoded to that count would end in part of one.
int32_t DurationBytes(const SoundDecoder *decoder)
{
    const WAVEFORMATEX &f = decoder->outputFormat;
    int64_t bytes = MulDiv64(f.nAvgBytesPerSec, decoder->state.mediaFoundation.duration, UNITS_PER_SECOND);
    if (bytes > INT_MAX) bytes = INT_MAX;
    return static_cast<int32_t>(bytes - bytes % f.nBlockAlign);
}

// The frame a sample's time stamp (100-ns units) starts on, rounded to the
// nearest: a seek's time is truncated to 100-ns units, so a sample that
// starts on the target frame is stamped a fraction of a frame before it.
int64_t FrameOfTime(int64_t timestamp, uint32_t rate)
{
    if (timestamp <= 0) return 0;
    return (MulDiv64(2 * timestamp, rate, UNITS_PER_SECOND) + 1) / 2;
}

// Copies the sample's bytes into the copy buffer, which grows to hold them;
// -1 when the sample cannot be read or is empty.
int CopySample(SoundDecodeMediaFoundationState &s, IMFSample *sample)
{
    IMFMediaBuffer *buffer = nullptr;
    BYTE *data = nullptr;
    DWORD bytes = 0;
    int result = -1;
    if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer)) && SUCCEEDED(buffer->Lock(&data, nullptr, &bytes))) {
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
    return result;
}

// Reads the next sample and copies it out; -1 at the end or on any failure.
// After a seek the reading lands on the target frame: samples that end at or
// before it are dropped whole, and of the one that covers it only the bytes
// from the target on are delivered, so that the first frame read is the
// target's and the output position stays true. Where a sample starts is its
// time stamp's frame, or, for a source whose seeks count frames, the frames
// taken before it.
int TakeNextSample(SoundDecoder *decoder)
{
    SoundDecodeMediaFoundationState &s = State(decoder);
    const WAVEFORMATEX &format = decoder->outputFormat;
    for (;;) {
        DWORD flags = 0;
        LONGLONG timestamp = 0;
        IMFSample *sample = nullptr;
        if (FAILED(Reader(decoder)->ReadSample(FIRST_AUDIO_STREAM, 0, nullptr, &flags, &timestamp, &sample)) ||
            (flags & READ_FAILED) != 0 || sample == nullptr) {
            if (sample != nullptr) sample->Release();
            return -1;
        }
        const int result = CopySample(s, sample);
        sample->Release();
        if (result != 0) return -1;
        const int64_t frames = s.copySize / format.nBlockAlign;
        const int64_t first = s.countsFrames ? s.takenFrames : FrameOfTime(timestamp, format.nSamplesPerSec);
        s.takenFrames += frames;
        // Only a seek drops what lies before its target. Reading on, every
        // sample is taken whole: the time stamps of some codecs' samples fall
        // a few frames behind the PCM delivered, and dropping such a sample
        // would cut a whole block out of the sound.
        if (!s.landing) return 0;
        const int64_t target = decoder->outputPosition / format.nBlockAlign;
        if (first + frames <= target) continue;
        s.landing = 0;
        if (first < target) s.copyPosition = static_cast<int32_t>((target - first) * format.nBlockAlign);
        return 0;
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
    bool compressedWave = false;
    if (size <= 0 || KeptFromMediaFoundation(stream, size, &compressedWave) || AcquireMediaFoundation() != 0) return -1;
    s.holdsMediaFoundation = 1;
    s.countsFrames = compressedWave ? 1 : 0;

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
        decoder->dataSize = DurationBytes(decoder);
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

// Moves the system's reader to the time (100-ns units) given.
void SetReaderPosition(SoundDecoder *decoder, int64_t time)
{
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.hVal.QuadPart = time;
    Reader(decoder)->SetCurrentPosition(GUID_NULL, position);
}

int SoundDecodeSeekMediaFoundation(SoundDecoder *decoder, int samplePosition)
{
    SoundDecodeMediaFoundationState &s = State(decoder);
    const int frame = decoder->outputFormat.nBlockAlign;
    const int64_t target = samplePosition < 0 ? 0 : samplePosition;
    decoder->bytesLeft = 0;
    decoder->readOffset = 0;
    decoder->outputPosition = static_cast<int32_t>(target * frame);
    if (!s.countsFrames) {
        SetReaderPosition(decoder, MulDiv64(target, UNITS_PER_SECOND, decoder->outputFormat.nSamplesPerSec));
        s.landing = 1;
        s.copyPosition = s.copySize = 0;
        return 0;
    }
    // Counting: a target inside the sample still held is reached there, one
    // ahead by reading on, one behind by reading from the start again.
    const int64_t heldFrom = s.takenFrames - s.copySize / frame;
    if (target >= heldFrom && target < s.takenFrames) {
        s.copyPosition = static_cast<int32_t>((target - heldFrom) * frame);
        return 0;
    }
    if (target < heldFrom) {
        SetReaderPosition(decoder, 0);
        s.takenFrames = 0;
    }
    s.landing = 1;
    s.copyPosition = s.copySize = 0;
    return 0;
}

int SoundDecodeTotalMediaFoundation(SoundDecoder *decoder)
{
    return DurationBytes(decoder);
}

int SoundDecodeCloseMediaFoundation(SoundDecoder *decoder)
{
    ReleaseAll(decoder);
    return 0;
}

} // namespace Quarn
