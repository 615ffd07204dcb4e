// Temporary sound services for library start-up, end and the pump until the
// decoders, stream sounds, soft-sound players and music exist: each step
// succeeds and does nothing.

#include "QnSystemServices.h"

namespace Quarn {

int SetupSoundDecoders() { return 0; }
int ShutdownSoundDecoders() { return 0; }
int StopBackgroundMusic() { return 0; }
int ServiceStreamSounds() { return 0; }
int ServiceSoftSoundPlayers() { return 0; }
int UpdateMusicPlayState() { return 0; }

} // namespace Quarn
