// Temporary tone and capture services of the sound system until tones and
// sound capture exist: there is never a tone to set up, stop or restart, and
// nothing is being captured.

#include "Sound/QnSound.h"

namespace Quarn {

int SetupToneBuffers() { return 0; }
int ShutdownToneBuffers() { return 0; }
int FinishSoundCapture() { return -1; }
int SuspendToneBuffer(int) { return 0; }

} // namespace Quarn
