// The decoder layer's engine side: its start-up flag, the operations each
// decoder plugs into the frame (open, refill step, seek, total, close) and
// the platform hooks that Windows/Sound/QnSoundConvertWin provides. Only the frame
// (QnSoundConvert.cpp) and the decoders themselves call these.
#pragma once

#include "Quarn/QnSoundDecode.h"

#include <cstdint>

namespace Quarn {

struct SoundDecodeLayerRecord {
    int32_t setupFlag;   // SetupSoundDecoders succeeded
};
extern SoundDecodeLayerRecord SoundDecodeLayer;

// SetupSoundDecoders and ShutdownSoundDecoders, which library start-up and
// end call, are declared with the other start-up services (QnSound.h).

// An opener returns 0 having set the method, the output format, the work
// size, the data size and its own state, or -1 having released what it took.
// A refill step fills the work buffer from its start and sets bytes left, or
// returns -1 when no PCM is left. A seek step positions the method, empties
// the work buffer and sets the output position.
int SoundDecodeOpenWave(SoundDecoder *decoder);
int SoundDecodeReadWave(SoundDecoder *decoder);
int SoundDecodeSeekWave(SoundDecoder *decoder, int samplePosition);

int SoundDecodeOpenOggVorbis(SoundDecoder *decoder);
int SoundDecodeReadOggVorbis(SoundDecoder *decoder);
int SoundDecodeSeekOggVorbis(SoundDecoder *decoder, int samplePosition);
int SoundDecodeTotalOggVorbis(SoundDecoder *decoder);
int SoundDecodeLoopPointsOggVorbis(SoundDecoder *decoder, int *loopStart, int *loopEnd);
int SoundDecodeCloseOggVorbis(SoundDecoder *decoder);

int SoundDecodeOpenOpus(SoundDecoder *decoder);
int SoundDecodeReadOpus(SoundDecoder *decoder);
int SoundDecodeSeekOpus(SoundDecoder *decoder, int samplePosition);
int SoundDecodeTotalOpus(SoundDecoder *decoder);
int SoundDecodeCloseOpus(SoundDecoder *decoder);

// The Ogg refill steps into any block of at least the work size: the same
// library calls as a refill of the work buffer, so a reader asking for whole
// work sizes gets the same PCM without the copy. Bytes written, or -1 at the
// end.
int SoundDecodeReadOggVorbisInto(SoundDecoder *decoder, void *target);
int SoundDecodeReadOpusInto(SoundDecoder *decoder, void *target);

// ---- Platform half ------------------------------------------------------------

int SetupSoundDecodersPlatform();
int ShutdownSoundDecodersPlatform();
// Methods 3-5: the system codecs, tried after the engine's own readers.
int SoundDecodeOpenPlatform(SoundDecoder *decoder, const STREAMACCESS *stream, int disableMask);
int SoundDecodeReadPlatform(SoundDecoder *decoder);
int SoundDecodeSeekPlatform(SoundDecoder *decoder, int samplePosition);
int SoundDecodeTotalPlatform(SoundDecoder *decoder);
int SoundDecodeClosePlatform(SoundDecoder *decoder);

// Stream helpers the decoders share: positions and sizes as 64-bit values,
// reads counted in bytes.
int64_t SoundStreamTell(const STREAMACCESS &stream);
int SoundStreamSeek(const STREAMACCESS &stream, int64_t offset, int origin);
size_t SoundStreamRead(const STREAMACCESS &stream, void *buffer, size_t bytes);
int64_t SoundStreamSize(const STREAMACCESS &stream);   // restores the position

// Little-endian fields of a RIFF header or format record.
uint16_t ReadLe16(const uint8_t *p);
uint32_t ReadLe32(const uint8_t *p);

// Finds a RIFF chunk from the stream's position, skipping others (with the
// pad byte of odd sizes); false when a header or a skip would pass `limit`.
// On success the stream stands at the body and *size holds the stored size.
bool FindRiffChunk(const STREAMACCESS &stream, const char *id, int64_t limit, uint32_t *size);

} // namespace Quarn
