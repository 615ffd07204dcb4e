// The sound area's engine-only functions: what library start-up, end and
// the per-frame pump call. Provided by StandIn/QnSoundStandIn.cpp until the
// area is built.
#pragma once

#include <cstdint>

namespace Quarn {

int SetupSoundDecoders();
int SetupSoundSystem();
int ShutdownSoundDecoders();
int ShutdownSoundSystem();
int StopBackgroundMusic();
int ServiceStreamSounds();
int ServiceSoftSoundPlayers();
int PrunePlayingSoundList();
int DeleteFinishedAutoDeleteSounds();
int UpdateMusicPlayState();

} // namespace Quarn
