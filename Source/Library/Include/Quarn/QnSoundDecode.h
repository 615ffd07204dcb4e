// Sound decoding to PCM, as programs and the sound loaders call it: a
// SoundDecoder sits on a stream, recognises the format by trying each decoder
// in turn (RIFF WAVE, Ogg Vorbis, Opus, then the system's codecs) and hands
// out PCM on demand, in pieces or as one block. The record belongs to the
// caller; the stream too (a decoder never closes it).
#pragma once

#include "QnFile.h"

#include <cstdint>

#include <windows.h>
#include <mmsystem.h>

namespace Quarn {

enum SoundDecodeMethod : int32_t {
    SoundDecodeMethodWave = 0,
    SoundDecodeMethodOggVorbis = 1,
    SoundDecodeMethodOpus = 2,
    SoundDecodeMethodAcm = 3,
    SoundDecodeMethodMemoryPcm = 4,
    SoundDecodeMethodMediaFoundation = 5,
};

// Bits of the disable mask given to SetupSoundDecoder: a set bit switches one
// decoder off. 0 tries every decoder.
enum SoundDecoderDisableMask : int32_t {
    SoundDecoderDisableWave = 0x01,
    SoundDecoderDisableOggVorbis = 0x02,
    SoundDecoderDisableOpus = 0x04,
    SoundDecoderDisableAcmWave = 0x08,
    SoundDecoderDisableAcmMp3 = 0x10,
    SoundDecoderDisableDirectShow = 0x20,
    SoundDecoderDisableMediaFoundation = 0x40,
};

// The RIFF WAVE reader's own state.
struct SoundDecodeWaveState {
    float *floatBuffer;         // null unless the data is IEEE float
    int32_t floatBufferSize;
    int32_t loopStart;          // sample frames of the "smpl" loop; -1 without one
    int32_t loopEnd;
    uint8_t sourceFormat[18];   // the file's "fmt " body, at most 18 bytes, zero past it
};

// The system codec (ACM) state: the whole compressed region in memory, a main
// conversion stream for reads and a second one run ahead toward the loop
// start, so a jump back to it decodes little. Stream handles are the
// codec layer's own (HACMSTREAM).
struct SoundDecodeAcmState {
    void *sourceFormat;         // the compressed format record
    void *mainStream;
    void *preDecodeStream;
    uint8_t *compressedData;
    int32_t compressedSize;
    int32_t mainSourcePosition;
    int32_t totalSamples;       // from the MP3 frame headers; -1 for compressed WAVE
    int32_t preDecodeSourcePosition;
    int32_t preDecodeOutput;    // PCM bytes the second stream produced from the start
    uint8_t *preDecodeBuffer;
};

// Ogg Vorbis: the reader's file record (allocated while open) and the loop
// its comments carry.
struct SoundDecodeOggVorbisState {
    int32_t opened;
    void *file;                 // the Vorbis reader's file record
    int32_t bytesPerSample;
    int32_t loopStart;          // sample frames; -1 without a loop
    int32_t loopEnd;
};

struct SoundDecodeOpusState {
    int32_t opened;
    void *file;                 // the Opus reader's handle
    int32_t frameBytes;         // channels × 2
};

// DirectShow: the whole sound converted when the decoder opens, kept as one
// PCM block and served from it like a buffer.
struct SoundDecodeMemoryPcmState {
    uint8_t *pcm;               // null once growing it failed
    int32_t capacity;           // bytes
    int32_t size;               // PCM bytes written
    int32_t readPosition;
};

// Media Foundation: a source reader over the engine's own stream, and the
// last sample copied out of it. The objects are the system's.
struct SoundDecodeMediaFoundationState {
    void *reader;               // IMFSourceReader
    void *currentType;          // IMFMediaType as the reader delivers it
    void *requestedType;        // IMFMediaType asked for
    void *byteStream;           // the engine's byte stream over the stream
    int64_t duration;           // 100-ns units
    int32_t copyCapacity;
    uint8_t *copyBuffer;
    int32_t copyPosition;
    int32_t copySize;
    int32_t holdsMediaFoundation;   // one reference of the shared start while open
    int32_t landing;                // a seek's samples before its target are still to be dropped
    int32_t countsFrames;           // seeks count frames from the start instead of reading time stamps
    int64_t takenFrames;            // when counting: frames of the samples taken since the start
};

struct SoundDecoder {
    int32_t ready;
    int32_t end;                // a read ran dry; cleared by a seek that moves
    int32_t method;             // SoundDecodeMethod
    STREAMACCESS stream;
    int32_t formatChunkPosition;
    int32_t formatChunkSize;
    int32_t dataStart;          // stream position of the audio data
    int32_t dataSize;
    WAVEFORMATEX outputFormat;  // always PCM
    union {
        SoundDecodeWaveState wave;
        SoundDecodeAcmState acm;
        SoundDecodeOggVorbisState oggVorbis;
        SoundDecodeOpusState opus;
        SoundDecodeMemoryPcmState memoryPcm;
        SoundDecodeMediaFoundationState mediaFoundation;
    } state;
    uint8_t *workBuffer;        // PCM of the last refill
    int32_t workSize;
    int32_t bytesLeft;          // undelivered bytes in the work buffer
    int32_t readOffset;         // next undelivered byte in it
    int32_t outputPosition;     // PCM byte position of the next byte delivered
    int32_t loopStartBytes;
    int32_t oggBytesPerSample;
    int32_t vorbisVariantFlag;
};

// Every call returns -1 for a decoder that is not open unless said otherwise.
int SetupSoundDecoder(SoundDecoder *decoder, const STREAMACCESS *stream, int disableMask, int oggBytesPerSample,
                      int vorbisVariantFlag);
int ReadSoundDecoder(SoundDecoder *decoder, void *destination, int byteCount);   // bytes delivered
int SeekSoundDecoder(SoundDecoder *decoder, int samplePosition);                  // sample frames
int GetSoundDecoderFormat(SoundDecoder *decoder, WAVEFORMATEX *format);
int GetSoundDecoderTotalBytes(SoundDecoder *decoder);
int GetSoundDecoderLoopPoints(SoundDecoder *decoder, int *loopStart, int *loopEnd);
int IsSoundDecoderAtEnd(SoundDecoder *decoder);
int SetSoundDecoderLoopStart(SoundDecoder *decoder, int samplePosition);
// The whole sound as one tracked block (TrackedFree it); the decoder stays open.
int DecodeSoundToMemory(SoundDecoder *decoder, WAVEFORMATEX *format, void **pcm, int *size);
int TerminateSoundDecoder(SoundDecoder *decoder);

} // namespace Quarn
