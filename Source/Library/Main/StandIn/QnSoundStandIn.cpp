// Temporary sound services for library start-up, end, the pump and the
// window's activation until music exists: each step succeeds and does
// nothing.

#include "Sound/QnSound.h"

namespace Quarn {

int StopBackgroundMusic() { return 0; }
int UpdateMusicPlayState() { return 0; }
int OnMidiMciNotify(WPARAM, LPARAM) { return 0; }

} // namespace Quarn
