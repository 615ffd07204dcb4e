// Temporary soft sounds until they exist: opening one is refused with -1,
// so a load that asks for a pitch or a time stretch fails.

#include "Sound/QnSound.h"

namespace Quarn {

int OpenSoftSoundWithParams(const SoundLoadParams *, const wchar_t *, const void *, int, int) { return -1; }
int ApplySoftSoundRates(int, const SoundLoadParams *, int, int, int) { return -1; }

} // namespace Quarn
