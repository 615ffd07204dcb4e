// DirectMusic, the output of MIDI modes 1 and 2: its start-up (which makes the
// DirectSound device every sound then uses), its end, and the DirectMusic
// halves of the music operations. The output device (QnSoundWin.cpp) and the
// MIDI player (QnSoundWinMidi.cpp) call these.
#pragma once

#include "Sound/QnSound.h"

namespace Quarn {

// 0 with the DirectSound device in the device slot; 1 when DirectMusic cannot
// be created (the MIDI mode is then 0 and the caller starts over); -1 when a
// later step failed, with everything made released.
int StartDirectMusicOutput();
// Stops the performance and releases it and the loader.
int ShutdownDirectMusicOutput();

int DirectMusicCreateSegment(MusicRecord *music);
int DirectMusicReleaseSegment(MusicRecord *music);
int DirectMusicPlay(MusicRecord *music, int playType);
int DirectMusicStop(MusicRecord *music);
int DirectMusicUpdateState(MusicRecord *music);
int DirectMusicPosition(MusicRecord *music);
int DirectMusicPlayPosition();
int DirectMusicSetVolume(int volume);

} // namespace Quarn
