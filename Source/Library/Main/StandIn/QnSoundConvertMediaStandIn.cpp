// Temporary DirectShow conversion until its area exists: it refuses every
// stream, and its method has nothing to read.

#include "Windows/Sound/QnSoundConvertWin.h"

namespace Quarn {

int SoundDecodeOpenDirectShow(SoundDecoder *) { return -1; }
int SoundDecodeReadMemoryPcm(SoundDecoder *) { return -1; }
int SoundDecodeSeekMemoryPcm(SoundDecoder *, int) { return -1; }
int SoundDecodeTotalMemoryPcm(SoundDecoder *) { return 0; }
int SoundDecodeCloseMemoryPcm(SoundDecoder *) { return 0; }

} // namespace Quarn
