// Temporary time stretch and pitch shift until they exist: applying a rate
// is refused with -1, so a load that asks for a pitch or a time stretch fails.

#include "Sound/QnSound.h"

namespace Quarn {

int ApplySoftSoundRates(int, const SoundLoadParams *, int, int, int) { return -1; }

} // namespace Quarn
