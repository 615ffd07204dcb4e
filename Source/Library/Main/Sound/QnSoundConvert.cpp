// The decoder frame and the RIFF WAVE reader. SetupSoundDecoder recognises a
// stream by trying the decoders in a fixed order (WAVE, Ogg Vorbis, Opus, then
// the platform chain of Windows/Sound/QnSoundConvertWin), and the frame then hands
// out PCM through a work buffer that the accepting decoder refills. Sound
// loading decodes whole sounds with DecodeSoundToMemory; stream sounds pull
// pieces with ReadSoundDecoder and SeekSoundDecoder. Library start-up and end
// call SetupSoundDecoders and ShutdownSoundDecoders. Decoders log nothing: a
// refused stream is the caller's to report.

#include "Sound/QnSoundConvert.h"

#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Sound/QnSound.h"

#include <emmintrin.h>

#include <cstring>

namespace Quarn {

SoundDecodeLayerRecord SoundDecodeLayer = {};

namespace {

constexpr int SEEK_NO_OP_BYTES = 15;
// Stored PCM asked for in pieces at least this large goes from the stream
// straight to the caller (a stream refill, say): one copy instead of two.
// Smaller pieces still come through the work buffer, so that a reader taking
// a few bytes at a time does not make as many stream reads.
constexpr int DIRECT_READ_BYTES = 1024;
constexpr uint16_t WAVE_TAG_PCM = 1;
constexpr uint16_t WAVE_TAG_IEEE_FLOAT = 3;
// One refill never holds more than this, however absurd the rate a file names.
constexpr int64_t MAX_REFILL_BYTES = 1 << 24;
// A "smpl" body: a 36-byte header, then loop records of 24 bytes; the first
// record's start and end frames sit at body offsets 44 and 48.
constexpr uint32_t SMPL_MIN_SIZE_WITH_LOOP = 60;
constexpr int SMPL_LOOP_START_OFFSET = 44;
constexpr int SMPL_LOOP_END_OFFSET = 48;

bool IsFloatSource(const SoundDecoder *decoder)
{
    return ReadLe16(decoder->state.wave.sourceFormat) == WAVE_TAG_IEEE_FLOAT;
}

// Stored PCM is its own output, so it may skip the work buffer.
bool IsStoredPcm(const SoundDecoder *decoder)
{
    return decoder->method == SoundDecodeMethodWave && !IsFloatSource(decoder);
}

bool IsOgg(const SoundDecoder *decoder)
{
    return decoder->method == SoundDecodeMethodOggVorbis || decoder->method == SoundDecodeMethodOpus;
}

// An Ogg refill step straight into the caller's block, which has room for a
// whole work size: the libraries decode into their own buffers in any case,
// so the work buffer would only add a copy.
int ReadOggInto(SoundDecoder *decoder, uint8_t *target)
{
    return decoder->method == SoundDecodeMethodOpus ? SoundDecodeReadOpusInto(decoder, target)
                                                    : SoundDecodeReadOggVorbisInto(decoder, target);
}

// Stored PCM from where the stream stands, at most `limit` bytes and never
// past the data chunk; 0 at its end.
size_t ReadStoredPcm(SoundDecoder *decoder, void *destination, int64_t limit)
{
    const int64_t position = SoundStreamTell(decoder->stream) - decoder->dataStart;
    if (position < 0 || position >= decoder->dataSize) return 0;
    const int64_t remaining = decoder->dataSize - position;
    return SoundStreamRead(decoder->stream, destination, static_cast<size_t>(remaining < limit ? remaining : limit));
}

uint16_t SourceBlockAlign(const SoundDecoder *decoder)
{
    return ReadLe16(decoder->state.wave.sourceFormat + 12);
}

// Reads the first loop of a "smpl" chunk whose body the stream stands at.
// A chunk too short for one loop record, or cut off by the end of the
// stream, carries no loop.
void ReadSampleLoop(SoundDecoder *decoder, uint32_t chunkSize, int64_t streamSize)
{
    if (chunkSize < SMPL_MIN_SIZE_WITH_LOOP) return;
    if (chunkSize > streamSize - SoundStreamTell(decoder->stream)) return;
    uint8_t body[SMPL_LOOP_END_OFFSET + 4];
    if (SoundStreamRead(decoder->stream, body, sizeof(body)) != sizeof(body)) return;
    decoder->state.wave.loopStart = static_cast<int32_t>(ReadLe32(body + SMPL_LOOP_START_OFFSET));
    decoder->state.wave.loopEnd = static_cast<int32_t>(ReadLe32(body + SMPL_LOOP_END_OFFSET));
}

// float → 16-bit: trunc(sample × 32768), clamped; NaN gives 0. Eight samples
// at a time through SSE2, the tail one by one with the same rule.
int16_t FloatSampleToPcm16(float sample)
{
    const float v = sample * 32768.0f;
    if (v != v) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

void ConvertFloatToPcm16(const float *source, int16_t *destination, size_t count)
{
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128 a = _mm_mul_ps(_mm_loadu_ps(source + i), scale);
        __m128 b = _mm_mul_ps(_mm_loadu_ps(source + i + 4), scale);
        a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
        b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
        a = _mm_max_ps(_mm_min_ps(a, high), low);
        b = _mm_max_ps(_mm_min_ps(b, high), low);
        const __m128i packed = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i), packed);
    }
    for (; i < count; ++i) destination[i] = FloatSampleToPcm16(source[i]);
}

// Empties the work buffer and restarts the method at the sample position.
int SeekMethod(SoundDecoder *decoder, int samplePosition)
{
    switch (decoder->method) {
    case SoundDecodeMethodWave: return SoundDecodeSeekWave(decoder, samplePosition);
    case SoundDecodeMethodOggVorbis: return SoundDecodeSeekOggVorbis(decoder, samplePosition);
    case SoundDecodeMethodOpus: return SoundDecodeSeekOpus(decoder, samplePosition);
    default: return SoundDecodeSeekPlatform(decoder, samplePosition);
    }
}

int RefillMethod(SoundDecoder *decoder)
{
    switch (decoder->method) {
    case SoundDecodeMethodWave: return SoundDecodeReadWave(decoder);
    case SoundDecodeMethodOggVorbis: return SoundDecodeReadOggVorbis(decoder);
    case SoundDecodeMethodOpus: return SoundDecodeReadOpus(decoder);
    default: return SoundDecodeReadPlatform(decoder);
    }
}

void CloseMethod(SoundDecoder *decoder)
{
    switch (decoder->method) {
    case SoundDecodeMethodWave:
        QN_FREE(decoder->state.wave.floatBuffer);
        decoder->state.wave.floatBuffer = nullptr;
        break;
    case SoundDecodeMethodOggVorbis: SoundDecodeCloseOggVorbis(decoder); break;
    case SoundDecodeMethodOpus: SoundDecodeCloseOpus(decoder); break;
    default: SoundDecodeClosePlatform(decoder); break;
    }
}

} // namespace

// ---- Stream helpers ----------------------------------------------------------------

uint16_t ReadLe16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t ReadLe32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int64_t SoundStreamTell(const STREAMACCESS &stream)
{
    return stream.ops.Tell(stream.handle);
}

int SoundStreamSeek(const STREAMACCESS &stream, int64_t offset, int origin)
{
    return stream.ops.Seek(stream.handle, FileOffsetLow(offset), FileOffsetHigh(offset), origin);
}

// One-byte items, so the count is the bytes that arrived.
size_t SoundStreamRead(const STREAMACCESS &stream, void *buffer, size_t bytes)
{
    if (bytes == 0) return 0;
    return stream.ops.Read(buffer, 1, bytes, stream.handle);
}

int64_t SoundStreamSize(const STREAMACCESS &stream)
{
    const int64_t position = SoundStreamTell(stream);
    SoundStreamSeek(stream, 0, 2);
    const int64_t size = SoundStreamTell(stream);
    SoundStreamSeek(stream, position, 0);
    return size;
}

// Sizes are unsigned and a skip past the limit ends the search, so sizes near
// 4 GiB can neither loop nor run backwards.
bool FindRiffChunk(const STREAMACCESS &stream, const char *id, int64_t limit, uint32_t *size)
{
    int64_t position = SoundStreamTell(stream);
    while (position + 8 <= limit) {
        uint8_t header[8];
        if (SoundStreamRead(stream, header, 8) != 8) return false;
        const uint32_t chunkSize = ReadLe32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *size = chunkSize;
            return true;
        }
        const int64_t next = position + 8 + chunkSize + (chunkSize & 1);
        if (next > limit) return false;
        if (SoundStreamSeek(stream, next, 0) != 0) return false;
        position = next;
    }
    return false;
}

// ---- Decoder layer -------------------------------------------------------------------

int SetupSoundDecoders()
{
    if (SoundDecodeLayer.setupFlag) return -1;
    if (SetupSoundDecodersPlatform() != 0) return -1;
    SoundDecodeLayer.setupFlag = 1;
    return 0;
}

int ShutdownSoundDecoders()
{
    if (!SoundDecodeLayer.setupFlag) return -1;
    ShutdownSoundDecodersPlatform();
    SoundDecodeLayer.setupFlag = 0;
    return 0;
}

// ---- The frame -------------------------------------------------------------------------

int SetupSoundDecoder(SoundDecoder *decoder, const STREAMACCESS *stream, int disableMask, int oggBytesPerSample,
                      int vorbisVariantFlag)
{
    // A record that was never opened may hold anything; a failed set-up
    // leaves it closed.
    decoder->ready = 0;
    decoder->workBuffer = nullptr;
    decoder->oggBytesPerSample = oggBytesPerSample;
    decoder->vorbisVariantFlag = vorbisVariantFlag;
    decoder->stream = *stream;
    decoder->loopStartBytes = 0;
    const STREAMACCESS &s = decoder->stream;
    // Every opener starts from the first byte, whatever the one before read.
    SoundStreamSeek(s, 0, 0);
    bool opened = false;
    if (!(disableMask & SoundDecoderDisableWave)) {
        opened = SoundDecodeOpenWave(decoder) == 0;
        if (!opened) SoundStreamSeek(s, 0, 0);
    }
    if (!opened && !(disableMask & SoundDecoderDisableOggVorbis)) {
        opened = SoundDecodeOpenOggVorbis(decoder) == 0;
        if (!opened) SoundStreamSeek(s, 0, 0);
    }
    if (!opened && !(disableMask & SoundDecoderDisableOpus)) {
        opened = SoundDecodeOpenOpus(decoder) == 0;
        if (!opened) SoundStreamSeek(s, 0, 0);
    }
    if (!opened && SoundDecodeOpenPlatform(decoder, &decoder->stream, disableMask) != 0) return -1;

    decoder->ready = 0;
    decoder->end = 0;
    decoder->workBuffer = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(decoder->workSize)));
    if (decoder->workBuffer == nullptr) {
        CloseMethod(decoder);
        return -1;
    }
    decoder->bytesLeft = 0;
    decoder->readOffset = 0;
    decoder->outputPosition = 0;
    decoder->ready = 1;
    return 0;
}

int ReadSoundDecoder(SoundDecoder *decoder, void *destination, int byteCount)
{
    if (!decoder->ready) return -1;
    if (decoder->end || byteCount <= 0) return 0;
    auto *out = static_cast<uint8_t *>(destination);
    int delivered = 0;
    while (delivered < byteCount) {
        const int wanted = byteCount - delivered;
        if (decoder->bytesLeft == 0) {
            decoder->readOffset = 0;
            if (wanted >= DIRECT_READ_BYTES && IsStoredPcm(decoder)) {
                const size_t got = ReadStoredPcm(decoder, out + delivered, wanted);
                if (got == 0) {
                    decoder->end = 1;
                    break;
                }
                decoder->outputPosition += static_cast<int32_t>(got);
                delivered += static_cast<int>(got);
                continue;
            }
            if (wanted >= decoder->workSize && IsOgg(decoder)) {
                const int got = ReadOggInto(decoder, out + delivered);
                if (got < 0) {
                    decoder->end = 1;
                    break;
                }
                decoder->outputPosition += got;
                delivered += got;
                continue;
            }
            if (RefillMethod(decoder) != 0) {
                decoder->end = 1;
                break;
            }
        }
        const int n = decoder->bytesLeft < wanted ? decoder->bytesLeft : wanted;
        MemCopy(out + delivered, decoder->workBuffer + decoder->readOffset, static_cast<size_t>(n));
        decoder->bytesLeft -= n;
        decoder->readOffset += n;
        decoder->outputPosition += n;
        delivered += n;
    }
    return delivered;
}

int SeekSoundDecoder(SoundDecoder *decoder, int samplePosition)
{
    if (!decoder->ready) return -1;
    const int64_t goal = static_cast<int64_t>(samplePosition) * decoder->outputFormat.nBlockAlign;
    const int64_t distance = goal - decoder->outputPosition;
    if (distance >= -SEEK_NO_OP_BYTES && distance <= SEEK_NO_OP_BYTES) return 0;
    // Cleared first: a step that lands past the end sets it again.
    decoder->end = 0;
    return SeekMethod(decoder, samplePosition);
}

int GetSoundDecoderFormat(SoundDecoder *decoder, WAVEFORMATEX *format)
{
    *format = decoder->outputFormat;
    return 0;
}

int GetSoundDecoderTotalBytes(SoundDecoder *decoder)
{
    switch (decoder->method) {
    case SoundDecodeMethodWave: {
        const uint16_t tag = ReadLe16(decoder->state.wave.sourceFormat);
        if (tag == WAVE_TAG_PCM) return decoder->dataSize;
        if (tag != WAVE_TAG_IEEE_FLOAT) return -1;
        const int bits = ReadLe16(decoder->state.wave.sourceFormat + 14);
        return decoder->dataSize / (bits / 16);
    }
    case SoundDecodeMethodOggVorbis: return SoundDecodeTotalOggVorbis(decoder);
    case SoundDecodeMethodOpus: return SoundDecodeTotalOpus(decoder);
    default: return SoundDecodeTotalPlatform(decoder);
    }
}

int GetSoundDecoderLoopPoints(SoundDecoder *decoder, int *loopStart, int *loopEnd)
{
    if (loopStart != nullptr) *loopStart = -1;
    if (loopEnd != nullptr) *loopEnd = -1;
    if (decoder->method == SoundDecodeMethodOggVorbis)
        return SoundDecodeLoopPointsOggVorbis(decoder, loopStart, loopEnd);
    if (decoder->method != SoundDecodeMethodWave) return -1;
    const SoundDecodeWaveState &wave = decoder->state.wave;
    if (wave.loopStart < 0 || wave.loopEnd < 0) return -1;
    if (loopStart != nullptr) *loopStart = wave.loopStart;
    if (loopEnd != nullptr) *loopEnd = wave.loopEnd;
    return 0;
}

int IsSoundDecoderAtEnd(SoundDecoder *decoder)
{
    return decoder->end;
}

int SetSoundDecoderLoopStart(SoundDecoder *decoder, int samplePosition)
{
    const int64_t bytes = static_cast<int64_t>(samplePosition) * decoder->outputFormat.nBlockAlign;
    decoder->loopStartBytes = static_cast<int32_t>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes);
    return 0;
}

// Rewinds the method itself rather than through SeekSoundDecoder: after a
// few bytes were read, that seek would be a no-op and the sound would start
// at whatever the stream or the work buffer held.
int DecodeSoundToMemory(SoundDecoder *decoder, WAVEFORMATEX *format, void **pcm, int *size)
{
    if (!decoder->ready) return -1;
    const int total = GetSoundDecoderTotalBytes(decoder);
    if (total < 0) return -1;
    auto *block = static_cast<uint8_t *>(QN_ALLOC(total > 0 ? static_cast<size_t>(total) : 1));
    if (block == nullptr) return -1;
    SeekMethod(decoder, 0);
    decoder->end = 0;
    int bytes = 0;
    if (decoder->method == SoundDecodeMethodWave && !IsFloatSource(decoder)) {
        // Stored PCM is the output: one stream read of the whole data chunk.
        bytes = static_cast<int>(SoundStreamRead(decoder->stream, block, static_cast<size_t>(total)));
        decoder->outputPosition = bytes;
        if (bytes < total) decoder->end = 1;
    } else {
        bytes = ReadSoundDecoder(decoder, block, total);
    }
    *format = decoder->outputFormat;
    *pcm = block;
    *size = bytes;
    return 0;
}

int TerminateSoundDecoder(SoundDecoder *decoder)
{
    if (!decoder->ready) return -1;
    CloseMethod(decoder);
    QN_FREE(decoder->workBuffer);
    decoder->workBuffer = nullptr;
    decoder->ready = 0;
    return 0;
}

// ---- RIFF WAVE --------------------------------------------------------------------------

// Accepts PCM as stored (8 to 32 bits) and 32-bit IEEE float, which is
// delivered as 16-bit PCM. Sizes in the file are never trusted beyond the
// bytes the stream holds.
int SoundDecodeOpenWave(SoundDecoder *decoder)
{
    SoundDecodeWaveState &wave = decoder->state.wave;
    std::memset(&wave, 0, sizeof(wave));
    wave.loopStart = -1;
    wave.loopEnd = -1;
    const STREAMACCESS &s = decoder->stream;
    const int64_t streamSize = SoundStreamSize(s);

    uint8_t riff[12];
    if (SoundStreamRead(s, riff, 12) != 12) return -1;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return -1;
    const int64_t chunkListStart = SoundStreamTell(s);

    uint32_t formatSize = 0;
    if (!FindRiffChunk(s, "fmt ", streamSize, &formatSize)) return -1;
    const int64_t formatPosition = SoundStreamTell(s);
    if (formatSize < 16 || formatSize > streamSize - formatPosition) return -1;
    uint8_t format[18] = {};
    const size_t kept = formatSize < 18 ? formatSize : 18;
    if (SoundStreamRead(s, format, kept) != kept) return -1;
    decoder->formatChunkPosition = static_cast<int32_t>(formatPosition);
    decoder->formatChunkSize = static_cast<int32_t>(formatSize);

    const uint16_t tag = ReadLe16(format);
    const uint16_t channels = ReadLe16(format + 2);
    const uint32_t rate = ReadLe32(format + 4);
    const uint32_t bytesPerSecond = ReadLe32(format + 8);
    const uint16_t blockAlign = ReadLe16(format + 12);
    const uint16_t bits = ReadLe16(format + 14);
    // A zero field would divide by zero further on, or size an empty work
    // buffer that is then refilled forever.
    if (channels == 0 || rate == 0 || bytesPerSecond == 0 || blockAlign == 0) return -1;
    if (static_cast<int64_t>(rate) * blockAlign > 0x7FFFFFFF) return -1;

    WAVEFORMATEX &out = decoder->outputFormat;
    std::memset(&out, 0, sizeof(out));
    if (tag == WAVE_TAG_PCM) {
        std::memcpy(&out, format, kept);
        if (formatSize == 16) out.wBitsPerSample = static_cast<WORD>(blockAlign / channels * 8);
        out.cbSize = 0;
    } else if (tag == WAVE_TAG_IEEE_FLOAT) {
        // The conversion reads one 32-bit float per channel of every frame.
        if (bits != 32 || blockAlign != channels * 4) return -1;
        out.wFormatTag = WAVE_TAG_PCM;
        out.nChannels = channels;
        out.nSamplesPerSec = rate;
        out.wBitsPerSample = 16;
        out.nBlockAlign = static_cast<WORD>(channels * 2);
        out.nAvgBytesPerSec = out.nBlockAlign * rate;
    } else {
        return -1;
    }
    std::memcpy(wave.sourceFormat, format, kept);

    // One second of output per refill, from rate × block align rather than
    // the file's own byte rate, which nothing checks.
    int64_t framesPerRefill = rate;
    if (framesPerRefill * blockAlign > MAX_REFILL_BYTES) framesPerRefill = MAX_REFILL_BYTES / blockAlign;

    const int64_t afterFormat = formatPosition + formatSize + (formatSize & 1);
    if (afterFormat > streamSize || SoundStreamSeek(s, afterFormat, 0) != 0) return -1;
    uint32_t dataChunkSize = 0;
    if (!FindRiffChunk(s, "data", streamSize, &dataChunkSize)) return -1;
    const int64_t dataStart = SoundStreamTell(s);
    if (dataStart > 0x7FFFFFFF) return -1;
    // A data chunk longer than the file holds ends where the file does.
    const int64_t present = streamSize - dataStart;
    decoder->dataStart = static_cast<int32_t>(dataStart);
    decoder->dataSize = static_cast<int32_t>(dataChunkSize < present ? dataChunkSize : present);
    decoder->workSize = static_cast<int32_t>(framesPerRefill * out.nBlockAlign);

    // Loops: a "smpl" after the data first, else one between the chunk list's
    // start and the data.
    uint32_t sampleSize = 0;
    const int64_t afterData = dataStart + dataChunkSize + (dataChunkSize & 1);
    bool found = afterData <= streamSize && SoundStreamSeek(s, afterData, 0) == 0 &&
                 FindRiffChunk(s, "smpl", streamSize, &sampleSize);
    if (!found) {
        found = SoundStreamSeek(s, chunkListStart, 0) == 0 && FindRiffChunk(s, "smpl", dataStart, &sampleSize);
    }
    if (found) ReadSampleLoop(decoder, sampleSize, streamSize);

    if (tag == WAVE_TAG_IEEE_FLOAT) {
        wave.floatBufferSize = static_cast<int32_t>(framesPerRefill * blockAlign);
        wave.floatBuffer = static_cast<float *>(QN_ALLOC(static_cast<size_t>(wave.floatBufferSize)));
        if (wave.floatBuffer == nullptr) return -1;
    }
    SoundStreamSeek(s, dataStart, 0);
    decoder->method = SoundDecodeMethodWave;
    return 0;
}

int SoundDecodeReadWave(SoundDecoder *decoder)
{
    if (!IsFloatSource(decoder)) {
        const size_t got = ReadStoredPcm(decoder, decoder->workBuffer, decoder->workSize);
        if (got == 0) return -1;
        decoder->bytesLeft = static_cast<int32_t>(got);
        return 0;
    }
    const int64_t position = SoundStreamTell(decoder->stream) - decoder->dataStart;
    if (position < 0 || position >= decoder->dataSize) return -1;
    const int64_t remaining = decoder->dataSize - position;
    SoundDecodeWaveState &wave = decoder->state.wave;
    const int64_t n = remaining < wave.floatBufferSize ? remaining : wave.floatBufferSize;
    const size_t got = SoundStreamRead(decoder->stream, wave.floatBuffer, static_cast<size_t>(n));
    if (got == 0) return -1;
    const size_t frames = got / SourceBlockAlign(decoder);
    ConvertFloatToPcm16(wave.floatBuffer, reinterpret_cast<int16_t *>(decoder->workBuffer),
                        frames * decoder->outputFormat.nChannels);
    decoder->bytesLeft = static_cast<int32_t>(frames * decoder->outputFormat.nBlockAlign);
    return 0;
}

// A position past the data lands at its end, where the next refill finds
// nothing.
int SoundDecodeSeekWave(SoundDecoder *decoder, int samplePosition)
{
    const int64_t sourceAlign = SourceBlockAlign(decoder);
    const int64_t frames = (decoder->dataSize + sourceAlign - 1) / sourceAlign;
    int64_t position = samplePosition < 0 ? 0 : samplePosition;
    if (position > frames) position = frames;
    SoundStreamSeek(decoder->stream, decoder->dataStart + position * sourceAlign, 0);
    decoder->outputPosition = static_cast<int32_t>(position * decoder->outputFormat.nBlockAlign);
    decoder->bytesLeft = 0;
    decoder->readOffset = 0;
    return 0;
}

} // namespace Quarn
