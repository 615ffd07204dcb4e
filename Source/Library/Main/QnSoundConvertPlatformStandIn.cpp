// Temporary platform half of the decoder layer until the system codecs are
// wired in: set-up succeeds with nothing loaded and every stream is refused.

#include "QnSoundConvert.h"

namespace Quarn {

int SetupSoundDecodersPlatform() { return 0; }
int ShutdownSoundDecodersPlatform() { return 0; }
int SoundDecodeOpenPlatform(SoundDecoder *, const STREAMACCESS *, int) { return -1; }
int SoundDecodeReadPlatform(SoundDecoder *) { return -1; }
int SoundDecodeSeekPlatform(SoundDecoder *, int) { return -1; }
int SoundDecodeTotalPlatform(SoundDecoder *) { return 0; }
int SoundDecodeClosePlatform(SoundDecoder *) { return 0; }

} // namespace Quarn
