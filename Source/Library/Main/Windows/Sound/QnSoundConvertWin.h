// The Windows half of the decoder layer: the Audio Compression Manager
// (msacm32.dll, loaded by name at start-up) and the platform chain that the
// frame tries after its own readers, with the MP3 frame-header parser.
#pragma once

#include "Base/QnThread.h"
#include "Sound/QnSoundConvert.h"

#include <cstdint>

#include <windows.h>
#include <mmreg.h>
#include <msacm.h>
#include <strmif.h>

namespace Quarn {

struct AcmFunctionsRecord {
    HMODULE module;
    decltype(&acmFormatSuggest) FormatSuggest;
    decltype(&acmStreamOpen) StreamOpen;
    decltype(&acmStreamClose) StreamClose;
    decltype(&acmMetrics) Metrics;
    decltype(&acmStreamPrepareHeader) StreamPrepareHeader;
    decltype(&acmStreamConvert) StreamConvert;
    decltype(&acmStreamUnprepareHeader) StreamUnprepareHeader;
    decltype(&acmStreamSize) StreamSize;
    // The system's codec manager is not safe to enter from several threads
    // at once, and sounds load on the asynchronous workers: every call into
    // it (open, suggest, convert, size, close) runs under this lock.
    TrackedLock lock;
    int32_t lockMade;
};
extern AcmFunctionsRecord AcmFunctions;

struct MpegFrameHeader {
    uint8_t layerIndex;           // 0 Layer I, 1 Layer II, 2 Layer III
    uint8_t lowSamplingFrequency; // 0 MPEG-1, 1 MPEG-2
    uint8_t bitrateIndex;
    uint8_t sampleRateIndex;
    uint8_t padding;
    uint8_t channels;
    int32_t sampleRate;           // Hz
    int32_t bitrate;              // kbit/s
    int32_t frameLength;          // bytes, header included
    int32_t samplesPerFrame;
};

// 0 valid, -1 a reserved or forbidden field, -2 no frame sync.
int ParseMp3FrameHeader(const uint8_t header[4], MpegFrameHeader *out);
// Bytes a leading ID3v2 tag takes, given the file's first ten; 0 without one.
int64_t Id3v2TagBytes(const uint8_t header[10]);

int SoundDecodeOpenAcmWave(SoundDecoder *decoder);
int SoundDecodeOpenAcmMp3(SoundDecoder *decoder);
int SoundDecodeReadAcm(SoundDecoder *decoder);
int SoundDecodeSeekAcm(SoundDecoder *decoder, int samplePosition);
int SoundDecodeTotalAcm(SoundDecoder *decoder);
int SoundDecodeCloseAcm(SoundDecoder *decoder);

// The system media frameworks: a conversion held in memory (method 4) and a
// source reader pulled on demand (method 5).
int SoundDecodeOpenDirectShow(SoundDecoder *decoder);
int SoundDecodeReadMemoryPcm(SoundDecoder *decoder);
int SoundDecodeSeekMemoryPcm(SoundDecoder *decoder, int samplePosition);
int SoundDecodeTotalMemoryPcm(SoundDecoder *decoder);
int SoundDecodeCloseMemoryPcm(SoundDecoder *decoder);
int SoundDecodeOpenMediaFoundation(SoundDecoder *decoder);
int SoundDecodeReadMediaFoundation(SoundDecoder *decoder);
int SoundDecodeSeekMediaFoundation(SoundDecoder *decoder, int samplePosition);
int SoundDecodeTotalMediaFoundation(SoundDecoder *decoder);
int SoundDecodeCloseMediaFoundation(SoundDecoder *decoder);

// ---- The DirectShow conversion's pieces -------------------------------------------------------

// The grabber's callback: appends the sample's bytes to the decoder's PCM
// block (the context), growing it in 1-MiB steps; a block that cannot grow is
// freed and left null. Always S_OK, so that the graph runs to its end.
HRESULT DirectShowPcmSampleCallback(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                    BOOL typeChanged, DWORD_PTR context);
// The filter's first pin of that direction (0 input, 1 output) with a
// reference held, or null.
IPin *FindPinByDirection(IBaseFilter *filter, int direction);

// The conversion's one seam: the callback it gives the grabber.
struct SoundDirectShowRecord {
    HRESULT (*sampleCallback)(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop, BOOL typeChanged,
                              DWORD_PTR context);
};
extern SoundDirectShowRecord SoundDirectShow;

} // namespace Quarn
