// Temporary Ogg Vorbis and Opus decoders until their area exists: every
// stream is refused, so the decoder chain goes on to the system codecs.

#include "QnSoundConvert.h"

namespace Quarn {

int SoundDecodeOpenOggVorbis(SoundDecoder *) { return -1; }
int SoundDecodeReadOggVorbis(SoundDecoder *) { return -1; }
int SoundDecodeSeekOggVorbis(SoundDecoder *, int) { return -1; }
int SoundDecodeTotalOggVorbis(SoundDecoder *) { return 0; }
int SoundDecodeLoopPointsOggVorbis(SoundDecoder *, int *, int *) { return -1; }
int SoundDecodeCloseOggVorbis(SoundDecoder *) { return 0; }

int SoundDecodeOpenOpus(SoundDecoder *) { return -1; }
int SoundDecodeReadOpus(SoundDecoder *) { return -1; }
int SoundDecodeSeekOpus(SoundDecoder *, int) { return -1; }
int SoundDecodeTotalOpus(SoundDecoder *) { return 0; }
int SoundDecodeCloseOpus(SoundDecoder *) { return 0; }

} // namespace Quarn
