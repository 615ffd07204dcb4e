// Temporary sound services for library start-up, end and the pump until the
// sound area exists: the program runs silent, and every step succeeds.

#include "QnSystemServices.h"

namespace Quarn {

int SetupSoundSystem() { return 0; }
int ShutdownSoundSystem() { return 0; }
int StopBackgroundMusic() { return 0; }
int ServiceStreamSounds() { return 0; }
int ServiceSoftSoundPlayers() { return 0; }
int PrunePlayingSoundList() { return 0; }
int DeleteFinishedAutoDeleteSounds() { return 0; }
int UpdateMusicPlayState() { return 0; }

} // namespace Quarn

// Activation pauses and resumes every sound; nothing plays yet.
namespace Quarn {

int SuspendAllSounds(int) { return 0; }
int SuspendSoftSoundPlayers(int) { return 0; }
int OnMidiMciNotify(WPARAM, LPARAM) { return 0; }

} // namespace Quarn
