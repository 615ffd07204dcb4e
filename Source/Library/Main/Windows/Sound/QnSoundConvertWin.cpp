// The Windows half of the decoder layer. SetupSoundDecoders loads the Audio
// Compression Manager by name; SetupSoundDecoder calls the platform chain
// once the engine's own readers refused a stream: compressed RIFF WAVE and
// MP3 through the ACM, then the system media frameworks. The ACM decoders
// keep the whole compressed region in memory and convert it in steps of at
// most 2,048 bytes, on a main stream for reads and on a second stream that
// runs ahead to just short of the loop start, so a looping stream sound
// jumps back by swapping streams instead of decoding from the beginning.

#include "Windows/Sound/QnSoundConvertWin.h"

#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <cstddef>
#include <cstring>

namespace Quarn {

// Decodes compressed audio through the Audio Compression Manager, reached only through the
// function table in AcmFunctions that SetupSoundDecodersPlatform fills, with every ACM call made
// under that table's tracked lock. An opener zeroes the decoder's ACM state, reads the whole
// compressed region into memory, builds a source format and calls FinishAcmOpen, which gets a PCM
// output format, opens the main and second streams and sets the decoder's method. The dispatchers
// route read, seek, total and close by that method. Read position is kept as outputPosition (PCM
// bytes before the buffer's current byte), readOffset and bytesLeft in the work buffer.
AcmFunctionsRecord AcmFunctions = {};

namespace {

// Must stay in the order of the function-pointer fields that follow the module handle, because
// setup copies the found addresses over those fields as one block.
constexpr const char *AcmFunctionNames[] = {
    "acmFormatSuggest",       "acmStreamOpen",         "acmStreamClose",           "acmMetrics",
    "acmStreamPrepareHeader", "acmStreamConvert",      "acmStreamUnprepareHeader", "acmStreamSize",
};

// Caps the compressed bytes handed to the codec in one conversion step; the PCM made is further
// capped by the destination size.
constexpr int ACM_STEP_SOURCE_BYTES = 2048;
// The second stream stops this many PCM bytes (or fewer) short of the loop start.
constexpr int PRE_DECODE_MARGIN = 10240;
// An ID3v1 tag is a fixed 128-byte block at the very end of the file, starting with "TAG".
constexpr int ID3V1_TAG_SIZE = 128;
// Written into the MP3 source format's nCodecDelay field.
constexpr uint16_t MP3_CODEC_DELAY = 700;

// kbit/s by [MPEG-2][layer index][bitrate index]; index 0 is free format.
constexpr int16_t Mp3Bitrates[2][3][15] = {
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    },
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    },
};
// Indexed by [lowSamplingFrequency][sample-rate index]: an MPEG-1 header with rate index 0 gives
// 44100.
constexpr int32_t Mp3SampleRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

// Holds the codec manager's lock for a scope; the enterer's line is recorded.
class AcmSerialised {
public:
    // The constructor enters the lock and records this file and the given line.
    explicit AcmSerialised(int line) { TrackedLockEnter(&AcmFunctions.lock, __FILE__, line); }
    // The destructor leaves it, so every early return inside a guarded scope still releases the
    // lock; in ConvertStep a failed prepare returns -1 with the lock released.
    ~AcmSerialised() { TrackedLockLeave(&AcmFunctions.lock); }
    // Copying is deleted so one guard can never leave the lock twice.
    AcmSerialised(const AcmSerialised &) = delete;
    AcmSerialised &operator=(const AcmSerialised &) = delete;
};

// Pointers are copied into the table only after all eight names were found, and StreamSize is the
// last of them, so one non-null check stands for the whole table.
bool AcmLoaded()
{
    return AcmFunctions.StreamSize != nullptr;
}

SoundDecodeAcmState &Acm(SoundDecoder *decoder)
{
    return decoder->state.acm;
}

// Lets StreamOpen write its handle straight into the decoder's void* field.
HACMSTREAM *StreamSlot(void **slot)
{
    return reinterpret_cast<HACMSTREAM *>(slot);
}

int OpenAcmStream(SoundDecoder *decoder, void **slot)
{
    *slot = nullptr;
    // The slot is cleared before locking, so a failed open leaves null, which CloseAcmStream then
    // skips.
    const AcmSerialised serialised(__LINE__);
    // Uses the decoder's sourceFormat and outputFormat, so the output format must be filled before
    // either stream is opened.
    const MMRESULT result =
        AcmFunctions.StreamOpen(StreamSlot(slot), nullptr, static_cast<WAVEFORMATEX *>(Acm(decoder).sourceFormat),
                                &decoder->outputFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (result != 0) *slot = nullptr;
    return result == 0 ? 0 : -1;
}

// A null slot is left alone; the slot always ends null, so closing twice does nothing more.
void CloseAcmStream(void **slot)
{
    if (*slot != nullptr) {
        const AcmSerialised serialised(__LINE__);
        AcmFunctions.StreamClose(*StreamSlot(slot), 0);
    }
    *slot = nullptr;
}

// One conversion step of at most 2,048 source bytes from *sourcePosition;
// adds the source bytes used and returns the PCM bytes made, or -1 when
// the header cannot be prepared.
int ConvertStep(SoundDecoder *decoder, void *stream, int32_t *sourcePosition, uint8_t *destination,
                int destinationBytes)
{
    SoundDecodeAcmState &acm = Acm(decoder);
    // Compressed bytes still unread from this stream's position: with compressedSize 5,000 and
    // position 4,096, left is 904 and the step hands over 904 bytes instead of 2,048.
    const int left = acm.compressedSize - *sourcePosition;
    ACMSTREAMHEADER header;
    std::memset(&header, 0, sizeof(header));
    header.cbStruct = sizeof(header);
    header.pbSrc = acm.compressedData + *sourcePosition;
    header.cbSrcLength = static_cast<DWORD>(left < ACM_STEP_SOURCE_BYTES ? left : ACM_STEP_SOURCE_BYTES);
    header.pbDst = destination;
    header.cbDstLength = static_cast<DWORD>(destinationBytes);
    const HACMSTREAM has = static_cast<HACMSTREAM>(stream);
    const AcmSerialised serialised(__LINE__);
    // A failed prepare returns before any conversion and leaves the source position unchanged.
    if (AcmFunctions.StreamPrepareHeader(has, &header, 0) != 0) return -1;
    // The result code is not checked; progress is judged from the used and made counts read back
    // from the header.
    AcmFunctions.StreamConvert(has, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
    // A codec never reports more than it was given; clamp in case one does.
    const DWORD used = header.cbSrcLengthUsed < header.cbSrcLength ? header.cbSrcLengthUsed : header.cbSrcLength;
    const DWORD made = header.cbDstLengthUsed < header.cbDstLength ? header.cbDstLengthUsed : header.cbDstLength;
    *sourcePosition += static_cast<int32_t>(used);
    AcmFunctions.StreamUnprepareHeader(has, &header, 0);
    // Zero is possible when the codec made no PCM from the bytes given.
    return static_cast<int>(made);
}

// Refill of the main stream: bytes left = the PCM made; -1 at the end.
int MainConversion(SoundDecoder *decoder)
{
    SoundDecodeAcmState &acm = Acm(decoder);
    // At the region's end it returns -1 without touching bytesLeft.
    if (acm.mainSourcePosition >= acm.compressedSize) return -1;
    const int made = ConvertStep(decoder, acm.mainStream, &acm.mainSourcePosition, decoder->workBuffer,
                                 decoder->workSize);
    // No PCM, or a failed step, is taken as the end: the position is forced to the region's end so
    // the next call returns -1 at once.
    if (made <= 0) {
        decoder->bytesLeft = 0;
        acm.mainSourcePosition = acm.compressedSize;
        return -1;
    }
    decoder->bytesLeft = made;
    return 0;
}

// Output format, both streams and the second stream's buffer, once the
// source format and the compressed data are in place. The work size is
// `numerator` / `denominator` seconds of output.
int FinishAcmOpen(SoundDecoder *decoder, int numerator, int denominator)
{
    SoundDecodeAcmState &acm = Acm(decoder);
    WAVEFORMATEX &out = decoder->outputFormat;
    std::memset(&out, 0, sizeof(out));
    // With the PCM tag set and ACM_FORMATSUGGESTF_WFORMATTAG, the codec is asked for the PCM
    // format it would produce from the source.
    out.wFormatTag = WAVE_FORMAT_PCM;
    {
        const AcmSerialised serialised(__LINE__);
        if (AcmFunctions.FormatSuggest(nullptr, static_cast<WAVEFORMATEX *>(acm.sourceFormat), &out, sizeof(out),
                                       ACM_FORMATSUGGESTF_WFORMATTAG) != 0)
            return -1;
    }
    // A zero block alignment or byte rate would give an unusable work size and seek arithmetic;
    // rates above this bound are refused as well.
    if (out.nBlockAlign == 0 || out.nAvgBytesPerSec == 0 || out.nAvgBytesPerSec > 0x10000000) return -1;
    if (OpenAcmStream(decoder, &acm.mainStream) != 0) return -1;
    // Both streams convert from the same source to the same output, so either can take the other's
    // place in a seek.
    if (OpenAcmStream(decoder, &acm.preDecodeStream) != 0) return -1;
    // For 16-bit stereo at 44,100 Hz (176,400 bytes per second) the MP3 ratio 4/3 gives 235,200
    // bytes; the WAVE ratio 1/1 gives one second.
    decoder->workSize = static_cast<int32_t>(static_cast<int64_t>(out.nAvgBytesPerSec) * numerator / denominator);
    // Never less than one output block.
    if (decoder->workSize < out.nBlockAlign) decoder->workSize = out.nBlockAlign;
    // The second stream's output is written here from the start on each step; what it keeps is the
    // byte count in preDecodeOutput.
    acm.preDecodeBuffer = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(decoder->workSize)));
    if (acm.preDecodeBuffer == nullptr) return -1;
    acm.mainSourcePosition = 0;
    acm.preDecodeSourcePosition = 0;
    acm.preDecodeOutput = 0;
    // Set only after every step succeeded, so the dispatchers route to the ACM functions only for
    // a fully opened decoder.
    decoder->method = SoundDecodeMethodAcm;
    return 0;
}

// Frees what an ACM opener took; the result of a failed open.
int FailAcmOpen(SoundDecoder *decoder)
{
    // Because the openers zero the ACM state first, fields not yet set are null when this runs,
    // and close works on a partly built state.
    SoundDecodeCloseAcm(decoder);
    return -1;
}

// Each of the four bytes carries seven bits: bytes 00 00 02 01 give 2 << 7 | 1 = 257.
uint32_t SyncsafeSize(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0] & 0x7F) << 21 | static_cast<uint32_t>(p[1] & 0x7F) << 14 |
           static_cast<uint32_t>(p[2] & 0x7F) << 7 | static_cast<uint32_t>(p[3] & 0x7F);
}

} // namespace

// ---- Loading the ACM ------------------------------------------------------------------------

int SetupSoundDecodersPlatform()
{
    // Already loaded: a second call does nothing.
    if (AcmFunctions.module != nullptr) return 0;
    // The lock is made once and marked, so a retry after a failed load does not create it again.
    if (!AcmFunctions.lockMade) {
        TrackedLockInit(&AcmFunctions.lock);
        AcmFunctions.lockMade = 1;
    }
    AcmFunctions.module = LoadLibraryW(L"msacm32.dll");
    if (AcmFunctions.module == nullptr) return -1;
    // The pointers follow the module handle in the order of the names.
    auto **slots = reinterpret_cast<FARPROC *>(&AcmFunctions.FormatSuggest);
    // Checks that the eight pointers sit directly between the module handle and the lock, which
    // the block copy below relies on.
    static_assert(offsetof(AcmFunctionsRecord, lock) ==
                  sizeof(HMODULE) + sizeof(AcmFunctionNames) / sizeof(char *) * sizeof(FARPROC));
    FARPROC found[sizeof(AcmFunctionNames) / sizeof(char *)];
    for (size_t i = 0; i < sizeof(AcmFunctionNames) / sizeof(char *); ++i) {
        found[i] = GetProcAddress(AcmFunctions.module, AcmFunctionNames[i]);
        // A missing name returns before any pointer is written, so AcmLoaded stays false; the
        // module handle stays set until shutdown.
        if (found[i] == nullptr) return -1;
    }
    std::memcpy(slots, found, sizeof(found));
    return 0;
}

int ShutdownSoundDecodersPlatform()
{
    // Clearing the whole record also clears lockMade and the module, so a later setup loads again
    // and makes a fresh lock.
    if (AcmFunctions.module != nullptr) FreeLibrary(AcmFunctions.module);
    if (AcmFunctions.lockMade) TrackedLockDelete(&AcmFunctions.lock);
    AcmFunctions = {};
    return 0;
}

// ---- The platform chain ----------------------------------------------------------------------

int SoundDecodeOpenPlatform(SoundDecoder *decoder, const STREAMACCESS *, int disableMask)
{
    const STREAMACCESS &s = decoder->stream;
    // The WAVE opener has read from the stream, so a failure rewinds it before the next opener.
    if (!(disableMask & SoundDecoderDisableAcmWave)) {
        if (SoundDecodeOpenAcmWave(decoder) == 0) return 0;
        SoundStreamSeek(s, 0, 0);
    }
    // The MP3 opener and the next one position the stream themselves.
    if (!(disableMask & SoundDecoderDisableAcmMp3) && SoundDecodeOpenAcmMp3(decoder) == 0) return 0;
    if (!(disableMask & SoundDecoderDisableDirectShow) && SoundDecodeOpenDirectShow(decoder) == 0) return 0;
    if (!(disableMask & SoundDecoderDisableMediaFoundation)) {
        // After a Media Foundation failure the stream is rewound for whatever the caller tries
        // next.
        if (SoundDecodeOpenMediaFoundation(decoder) == 0) return 0;
        SoundStreamSeek(s, 0, 0);
    }
    return -1;
}

int SoundDecodeReadPlatform(SoundDecoder *decoder)
{
    // The method is set by a successful opener; any other value reads as failure.
    switch (decoder->method) {
    case SoundDecodeMethodAcm: return SoundDecodeReadAcm(decoder);
    case SoundDecodeMethodMemoryPcm: return SoundDecodeReadMemoryPcm(decoder);
    case SoundDecodeMethodMediaFoundation: return SoundDecodeReadMediaFoundation(decoder);
    default: return -1;
    }
}

int SoundDecodeSeekPlatform(SoundDecoder *decoder, int samplePosition)
{
    switch (decoder->method) {
    case SoundDecodeMethodAcm: return SoundDecodeSeekAcm(decoder, samplePosition);
    case SoundDecodeMethodMemoryPcm: return SoundDecodeSeekMemoryPcm(decoder, samplePosition);
    case SoundDecodeMethodMediaFoundation: return SoundDecodeSeekMediaFoundation(decoder, samplePosition);
    default: return -1;
    }
}

int SoundDecodeTotalPlatform(SoundDecoder *decoder)
{
    // An unknown method reports a total of 0.
    switch (decoder->method) {
    case SoundDecodeMethodAcm: return SoundDecodeTotalAcm(decoder);
    case SoundDecodeMethodMemoryPcm: return SoundDecodeTotalMemoryPcm(decoder);
    case SoundDecodeMethodMediaFoundation: return SoundDecodeTotalMediaFoundation(decoder);
    default: return 0;
    }
}

int SoundDecodeClosePlatform(SoundDecoder *decoder)
{
    switch (decoder->method) {
    case SoundDecodeMethodAcm: return SoundDecodeCloseAcm(decoder);
    case SoundDecodeMethodMemoryPcm: return SoundDecodeCloseMemoryPcm(decoder);
    case SoundDecodeMethodMediaFoundation: return SoundDecodeCloseMediaFoundation(decoder);
    default: return 0;
    }
}

// ---- MP3 ----------------------------------------------------------------------------------------

int ParseMp3FrameHeader(const uint8_t header[4], MpegFrameHeader *out)
{
    // Requires twelve set sync bits; a header with the twelfth bit clear returns -2, while other
    // bad fields return -1.
    if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) return -2;
    // 1 when the version bit is clear, choosing the MPEG-2 rows of the tables.
    const int lsf = 1 - ((header[1] >> 3) & 1);
    // Maps the layer field so that 0 is Layer I, 1 Layer II and 2 Layer III; the reserved field
    // value becomes 3 and is refused.
    const int layerIndex = 3 - ((header[1] >> 1) & 3);
    if (layerIndex == 3) return -1;
    const int bitrateIndex = header[2] >> 4;
    if (bitrateIndex == 15) return -1;
    const int rateIndex = (header[2] >> 2) & 3;
    if (rateIndex == 3) return -1;
    const uint32_t padding = (header[2] >> 1) & 1;
    const uint32_t bitrate = static_cast<uint32_t>(Mp3Bitrates[lsf][layerIndex][bitrateIndex]);
    const uint32_t rate = static_cast<uint32_t>(Mp3SampleRates[lsf][rateIndex]);

    out->layerIndex = static_cast<uint8_t>(layerIndex);
    out->lowSamplingFrequency = static_cast<uint8_t>(lsf);
    out->bitrateIndex = static_cast<uint8_t>(bitrateIndex);
    out->sampleRateIndex = static_cast<uint8_t>(rateIndex);
    out->padding = static_cast<uint8_t>(padding);
    // Channel mode 3 is single channel; every other mode is taken as two channels.
    out->channels = static_cast<uint8_t>((header[3] >> 6) == 3 ? 1 : 2);
    out->sampleRate = static_cast<int32_t>(rate);
    out->bitrate = static_cast<int32_t>(bitrate);
    if (layerIndex == 0) {
        out->frameLength = static_cast<int32_t>((12000 * bitrate / rate + padding) * 4);
        out->samplesPerFrame = 384;
    } else if (layerIndex == 2 && lsf) {
        out->frameLength = static_cast<int32_t>(72000 * bitrate / rate + padding);
        out->samplesPerFrame = 576;
    } else {
        // MPEG-1 Layer III at 128 kbit/s and 44,100 Hz without padding gives 144000 × 128 / 44100
        // = 417 bytes after truncation.
        out->frameLength = static_cast<int32_t>(144000 * bitrate / rate + padding);
        out->samplesPerFrame = 1152;
    }
    return 0;
}

int64_t Id3v2TagBytes(const uint8_t header[10])
{
    // No "ID3" marker means no bytes to skip.
    if (std::memcmp(header, "ID3", 3) != 0) return 0;
    // The size excludes the ten-byte header: a size of 257 gives 267.
    int64_t bytes = static_cast<int64_t>(SyncsafeSize(header + 6)) + 10;
    // Version 4 may close the tag with a footer of the header's size.
    if (header[3] == 4 && (header[5] & 0x10)) bytes += 10;
    return bytes;
}

// The audio region lies between a leading ID3v2 tag and a trailing ID3v1
// "TAG" block. It is read into memory whole and scanned frame by frame: a
// bad header anywhere refuses the file; the audio ends at the region's end
// or after the last whole frame.
int SoundDecodeOpenAcmMp3(SoundDecoder *decoder)
{
    SoundDecodeAcmState &acm = Acm(decoder);
    std::memset(&acm, 0, sizeof(acm));
    if (!AcmLoaded()) return -1;
    const STREAMACCESS &s = decoder->stream;
    const int64_t fileSize = SoundStreamSize(s);
    // The region's size and offsets are held in 32-bit signed values.
    if (fileSize <= 0 || fileSize > 0x7FFFFFFF) return -1;
    SoundStreamSeek(s, 0, 0);

    int64_t tagEnd = 0;
    uint8_t id3[10];
    // A short read leaves the tag end at 0.
    if (SoundStreamRead(s, id3, 10) == 10) tagEnd = Id3v2TagBytes(id3);
    // Short files have no room for a trailing tag: their audio runs to the end.
    int64_t regionEnd = fileSize;
    if (fileSize > ID3V1_TAG_SIZE) {
        uint8_t tag[3];
        SoundStreamSeek(s, fileSize - ID3V1_TAG_SIZE, 0);
        if (SoundStreamRead(s, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0) regionEnd = fileSize - ID3V1_TAG_SIZE;
    }
    // A file that is all tags has no audio.
    if (tagEnd >= regionEnd) return -1;

    const int32_t regionSize = static_cast<int32_t>(regionEnd - tagEnd);
    uint8_t *region = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(regionSize)));
    if (region == nullptr) return -1;
    acm.compressedData = region;
    SoundStreamSeek(s, tagEnd, 0);
    if (SoundStreamRead(s, region, static_cast<size_t>(regionSize)) != static_cast<size_t>(regionSize))
        return FailAcmOpen(decoder);

    int32_t first = -1;
    int32_t audioEnd = -1;
    int32_t lastWholeEnd = -1;
    int64_t totalSamples = 0;
    MpegFrameHeader frame = {};
    MpegFrameHeader firstFrame = {};
    int32_t i = 0;
    while (audioEnd < 0) {
        while (i < regionSize && region[i] != 0xFF) ++i;
        // A sync byte with no byte after it ends the scan.
        if (i + 1 >= regionSize) break;
        i += 2;
        // Not a sync pair: scanning goes on past both bytes.
        if ((region[i - 1] & 0xF0) != 0xF0) continue;
        // Fewer than four header bytes remain from the frame start.
        if (i + 2 > regionSize) break;
        const int32_t start = i - 2;
        i += 2;
        // Free-format frames carry no length: they cannot be delimited.
        if (ParseMp3FrameHeader(region + start, &frame) != 0 || frame.frameLength == 0 || frame.bitrateIndex == 0)
            return FailAcmOpen(decoder);
        // The first frame alone decides channels, rate, bitrate and block size of the source
        // format.
        if (first < 0) {
            first = start;
            firstFrame = frame;
        }
        totalSamples += frame.samplesPerFrame;
        const int64_t next = static_cast<int64_t>(start) + frame.frameLength;
        // A frame reaching or passing the region's end ends the audio at the region's end, so a
        // cut last frame is kept.
        if (next >= regionSize) {
            audioEnd = regionSize;
        } else {
            // Jumps to where the next frame should start; any bytes there before a sync byte are
            // skipped by the scan.
            i = static_cast<int32_t>(next);
            lastWholeEnd = i;
        }
    }
    if (first < 0) return FailAcmOpen(decoder);
    // The scan stopped without a frame reaching the end, so the audio ends after the last whole
    // frame.
    if (audioEnd < 0) audioEnd = lastWholeEnd;
    // The sample total must fit the 32-bit field.
    if (audioEnd <= first || totalSamples > 0x7FFFFFFF) return FailAcmOpen(decoder);

    // The codec manager may raise this to its largest format size; it is never allowed below the
    // MP3 record.
    DWORD formatSize = 32;
    {
        const AcmSerialised serialised(__LINE__);
        AcmFunctions.Metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatSize);
    }
    if (formatSize < sizeof(MPEGLAYER3WAVEFORMAT)) formatSize = sizeof(MPEGLAYER3WAVEFORMAT);
    auto *format = static_cast<MPEGLAYER3WAVEFORMAT *>(QN_ALLOC_ZEROED(formatSize));
    if (format == nullptr) return FailAcmOpen(decoder);
    acm.sourceFormat = format;
    format->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    format->wfx.nChannels = firstFrame.channels;
    format->wfx.nSamplesPerSec = static_cast<DWORD>(firstFrame.sampleRate);
    // kbit/s to bytes per second: 128 kbit/s gives 16,000.
    format->wfx.nAvgBytesPerSec = static_cast<DWORD>(firstFrame.bitrate * 1000 / 8);
    format->wfx.nBlockAlign = 1;
    format->wfx.wBitsPerSample = 0;
    format->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    format->wID = MPEGLAYER3_ID_MPEG;
    format->fdwFlags = firstFrame.padding;
    // The first frame's length, 417 bytes in the worked example above.
    format->nBlockSize = static_cast<WORD>(firstFrame.frameLength);
    format->nFramesPerBlock = 1;
    format->nCodecDelay = MP3_CODEC_DELAY;

    // An absolute offset in the file: tag bytes plus the first frame's offset in the region.
    decoder->dataStart = static_cast<int32_t>(tagEnd + first);
    decoder->dataSize = audioEnd - first;
    acm.compressedSize = decoder->dataSize;
    acm.totalSamples = static_cast<int32_t>(totalSamples);
    // Moves the audio to the buffer's start so source positions count from the first frame.
    MemMove(region, region + first, static_cast<size_t>(acm.compressedSize));
    SoundStreamSeek(s, decoder->dataStart, 0);
    if (FinishAcmOpen(decoder, 4, 3) != 0) return FailAcmOpen(decoder);
    return 0;
}

// ---- Compressed RIFF WAVE --------------------------------------------------------------------

// Only a "fmt " in first place, or right after a "bext", is taken.
int SoundDecodeOpenAcmWave(SoundDecoder *decoder)
{
    SoundDecodeAcmState &acm = Acm(decoder);
    std::memset(&acm, 0, sizeof(acm));
    // -1 marks the sample count as unknown, so SoundDecodeTotalAcm asks the codec instead.
    acm.totalSamples = -1;
    if (!AcmLoaded()) return -1;
    const STREAMACCESS &s = decoder->stream;
    const int64_t streamSize = SoundStreamSize(s);
    uint8_t header[12];
    if (SoundStreamRead(s, header, 12) != 12) return -1;
    // The RIFF size field at bytes 4 to 7 is not checked.
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return -1;
    if (SoundStreamRead(s, header, 8) != 8) return -1;
    uint32_t size = 0;
    std::memcpy(&size, header + 4, 4);
    if (std::memcmp(header, "bext", 4) == 0) {
        // Chunks are padded to even sizes: a bext chunk of 603 bytes is skipped as 604.
        const int64_t next = SoundStreamTell(s) + size + (size & 1);
        if (next > streamSize || SoundStreamSeek(s, next, 0) != 0) return -1;
        if (SoundStreamRead(s, header, 8) != 8) return -1;
        std::memcpy(&size, header + 4, 4);
    }
    if (std::memcmp(header, "fmt ", 4) != 0) return -1;
    const int64_t formatPosition = SoundStreamTell(s);
    // A format chunk holds at least the 16 bytes of a PCM format and must lie within the stream.
    if (size < 16 || size > streamSize - formatPosition) return -1;
    // At least a full WAVEFORMATEX is allocated and zeroed, so a 16-byte chunk still has a cbSize
    // field, left 0.
    const size_t formatBytes = size < sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : size;
    auto *format = static_cast<WAVEFORMATEX *>(QN_ALLOC_ZEROED(formatBytes));
    if (format == nullptr) return -1;
    acm.sourceFormat = format;
    if (SoundStreamRead(s, format, size) != size) return FailAcmOpen(decoder);
    decoder->formatChunkPosition = static_cast<int32_t>(formatPosition);
    decoder->formatChunkSize = static_cast<int32_t>(size);
    // For a plain 16-byte PCM chunk the bit depth comes from block alignment: 4 bytes over 2
    // channels gives 16.
    if (size == 16 && format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels != 0) {
        format->wBitsPerSample = static_cast<WORD>(format->nBlockAlign / format->nChannels * 8);
        format->cbSize = 0;
    }
    // The codec reads cbSize bytes after the record: never more than the chunk holds.
    if (size < sizeof(WAVEFORMATEX)) format->cbSize = 0;
    else if (format->cbSize > size - sizeof(WAVEFORMATEX)) format->cbSize = static_cast<WORD>(size - sizeof(WAVEFORMATEX));

    // Skips the format chunk with its pad byte before searching for the data chunk.
    const int64_t afterFormat = formatPosition + size + (size & 1);
    uint32_t dataChunkSize = 0;
    if (afterFormat > streamSize || SoundStreamSeek(s, afterFormat, 0) != 0 ||
        !FindRiffChunk(s, "data", streamSize, &dataChunkSize))
        return FailAcmOpen(decoder);
    // The stream stands at the data chunk's contents after the search, so its position is the data
    // start.
    const int64_t dataStart = SoundStreamTell(s);
    const int64_t present = streamSize - dataStart;
    if (dataStart > 0x7FFFFFFF) return FailAcmOpen(decoder);
    decoder->dataStart = static_cast<int32_t>(dataStart);
    // The declared size is cut to the bytes present: a chunk claiming 1,000,000 with 600,000 left
    // gives 600,000.
    decoder->dataSize = static_cast<int32_t>(dataChunkSize < present ? dataChunkSize : present);
    acm.compressedSize = decoder->dataSize;
    acm.compressedData = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(acm.compressedSize) + 1));
    if (acm.compressedData == nullptr) return FailAcmOpen(decoder);
    if (SoundStreamRead(s, acm.compressedData, static_cast<size_t>(acm.compressedSize)) !=
        static_cast<size_t>(acm.compressedSize))
        return FailAcmOpen(decoder);
    // Leaves the stream at the data start.
    SoundStreamSeek(s, dataStart, 0);
    if (FinishAcmOpen(decoder, 1, 1) != 0) return FailAcmOpen(decoder);
    return 0;
}

// ---- Refill, seek, total, close ----------------------------------------------------------------

int SoundDecodeReadAcm(SoundDecoder *decoder)
{
    SoundDecodeAcmState &acm = Acm(decoder);
    // The loop start in PCM bytes that the second stream is driven toward.
    const int32_t target = decoder->loopStartBytes;
    if (target != acm.preDecodeOutput) {
        // The second stream can only run forward, so a target behind it needs a fresh stream.
        if (acm.preDecodeOutput > target) {
            // The loop start moved back: the second stream starts over.
            CloseAcmStream(&acm.preDecodeStream);
            if (OpenAcmStream(decoder, &acm.preDecodeStream) != 0) return -1;
            acm.preDecodeSourcePosition = 0;
            acm.preDecodeOutput = 0;
        }
        // One step per read, only while more than the margin short: target 100,000 and output
        // 80,000 give 100,000 − 10,240 = 89,760 > 80,000, so up to 20,000 bytes, capped at the
        // work size, are made.
        if (target - PRE_DECODE_MARGIN > acm.preDecodeOutput && acm.preDecodeSourcePosition < acm.compressedSize) {
            const int room = target - acm.preDecodeOutput;
            const int made = ConvertStep(decoder, acm.preDecodeStream, &acm.preDecodeSourcePosition,
                                         acm.preDecodeBuffer, room < decoder->workSize ? room : decoder->workSize);
            // Zero PCM from the second stream is not an error; only a failed prepare stops the
            // read.
            if (made < 0) return -1;
            acm.preDecodeOutput += made;
        }
    }
    // The main refill runs after the second stream's step on each read.
    return MainConversion(decoder);
}

int SoundDecodeSeekAcm(SoundDecoder *decoder, int samplePosition)
{
    SoundDecodeAcmState &acm = Acm(decoder);
    // Negative positions count as 0.
    const int64_t position = samplePosition < 0 ? 0 : samplePosition;
    // Samples to PCM bytes: 1,000 samples at a block alignment of 4 give 4,000 bytes.
    const int64_t goal64 = position * decoder->outputFormat.nBlockAlign;
    const int32_t goal = static_cast<int32_t>(goal64 > 0x7FFFFFFF ? 0x7FFFFFFF : goal64);
    const int32_t current = decoder->outputPosition;
    // The goal is inside what is already decoded: the read point just moves forward in the buffer.
    if (goal >= current && goal <= current + decoder->bytesLeft) {
        decoder->readOffset += goal - current;
        decoder->bytesLeft -= goal - current;
        decoder->outputPosition = goal;
        return 0;
    }
    if (goal < current) {
        // The second stream has made no more than the goal, so it can carry on from where it
        // stands.
        if (goal >= acm.preDecodeOutput) {
            // The second stream stands short of the goal: it becomes the main
            // one, and the former main one starts over as the second.
            void *former = acm.mainStream;
            acm.mainStream = acm.preDecodeStream;
            acm.mainSourcePosition = acm.preDecodeSourcePosition;
            decoder->outputPosition = acm.preDecodeOutput;
            acm.preDecodeStream = former;
            // The former main stream is closed and reopened, starting over as the second.
            CloseAcmStream(&acm.preDecodeStream);
            OpenAcmStream(decoder, &acm.preDecodeStream);
        } else {
            CloseAcmStream(&acm.mainStream);
            OpenAcmStream(decoder, &acm.mainStream);
            // No stream is near: both start over from the data start.
            SoundStreamSeek(decoder->stream, decoder->dataStart, 0);
            acm.mainSourcePosition = 0;
            decoder->outputPosition = 0;
            CloseAcmStream(&acm.preDecodeStream);
            OpenAcmStream(decoder, &acm.preDecodeStream);
        }
        acm.preDecodeSourcePosition = 0;
        acm.preDecodeOutput = 0;
        decoder->bytesLeft = 0;
        decoder->readOffset = 0;
        // A failed reopen leaves a null stream, and the decoder is marked as ended.
        if (acm.mainStream == nullptr || acm.preDecodeStream == nullptr) {
            decoder->end = 1;
            return 0;
        }
    }
    // Decodes forward, dropping whole buffers, until the goal lies inside the buffer.
    while (decoder->outputPosition + decoder->bytesLeft < goal) {
        decoder->outputPosition += decoder->bytesLeft;
        decoder->bytesLeft = 0;
        decoder->readOffset = 0;
        // Reaching the end before the goal marks the decoder as ended with nothing buffered.
        if (MainConversion(decoder) != 0) {
            decoder->end = 1;
            decoder->bytesLeft = 0;
            return 0;
        }
    }
    // Skips the part of the final buffer before the goal.
    decoder->bytesLeft -= goal - decoder->outputPosition;
    decoder->readOffset += goal - decoder->outputPosition;
    decoder->outputPosition = goal;
    return 0;
}

int SoundDecodeTotalAcm(SoundDecoder *decoder)
{
    SoundDecodeAcmState &acm = Acm(decoder);
    // MP3 counts samples while scanning: 100 frames of 1,152 samples at a block alignment of 4
    // give 460,800 bytes.
    if (acm.totalSamples >= 0) {
        const int64_t total = static_cast<int64_t>(acm.totalSamples) * decoder->outputFormat.nBlockAlign;
        return static_cast<int>(total > 0x7FFFFFFF ? 0x7FFFFFFF : total);
    }
    // Otherwise the codec is asked for the PCM size of the whole compressed region; failure or no
    // main stream gives 0.
    DWORD size = 0;
    const AcmSerialised serialised(__LINE__);
    if (acm.mainStream == nullptr ||
        AcmFunctions.StreamSize(static_cast<HACMSTREAM>(acm.mainStream), static_cast<DWORD>(acm.compressedSize), &size,
                                ACM_STREAMSIZEF_SOURCE) != 0)
        return 0;
    return static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
}

// Frees the buffers and closes both streams; each pointer is reset to null, so a second close does
// no further work.
int SoundDecodeCloseAcm(SoundDecoder *decoder)
{
    SoundDecodeAcmState &acm = Acm(decoder);
    QN_FREE(acm.sourceFormat);
    acm.sourceFormat = nullptr;
    QN_FREE(acm.preDecodeBuffer);
    acm.preDecodeBuffer = nullptr;
    CloseAcmStream(&acm.mainStream);
    CloseAcmStream(&acm.preDecodeStream);
    QN_FREE(acm.compressedData);
    acm.compressedData = nullptr;
    return 0;
}

} // namespace Quarn
