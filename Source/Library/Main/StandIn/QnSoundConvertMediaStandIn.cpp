// Temporary system media-framework decoders until their area exists: the
// DirectShow conversion and Media Foundation refuse every stream, and their
// methods have nothing to read.

#include "Windows/Sound/QnSoundConvertWin.h"

namespace Quarn {

int SoundDecodeOpenDirectShow(SoundDecoder *) { return -1; }
int SoundDecodeReadMemoryPcm(SoundDecoder *) { return -1; }
int SoundDecodeSeekMemoryPcm(SoundDecoder *, int) { return -1; }
int SoundDecodeTotalMemoryPcm(SoundDecoder *) { return 0; }
int SoundDecodeCloseMemoryPcm(SoundDecoder *) { return 0; }

int SoundDecodeOpenMediaFoundation(SoundDecoder *) { return -1; }
int SoundDecodeReadMediaFoundation(SoundDecoder *) { return -1; }
int SoundDecodeSeekMediaFoundation(SoundDecoder *, int) { return -1; }
int SoundDecodeTotalMediaFoundation(SoundDecoder *) { return 0; }
int SoundDecodeCloseMediaFoundation(SoundDecoder *) { return 0; }

} // namespace Quarn
