// Sound functions a program calls: how the sound output is chosen before the
// sound system starts, and whether it is running.
#pragma once

namespace Quarn {

// Stored while the sound system is not set up (-1 otherwise); XAudio2 is
// tried before DirectSound when set.
int SetUseXAudio2(int flag);
// DirectSound buffers made afterwards are software buffers when set.
int SetUseSoftwareSoundBuffers(int flag);
// 1 while the sound output runs; every sound call refuses work otherwise.
int IsSoundOutputReady();

// Sound handles. The unused arguments are kept for callers that pass them.
int DeleteSoundHandle(int handle, int unused = 0);
int ReleaseSoundHandle(int handle);
int DeleteAllSoundHandles(int unused = 0);
int DeleteAllSoftSounds();
int DeleteAllSoftSoundPlayers();
int DeleteAllMusicHandles();
int DeleteSoftSoundHandle(int handle);
// A changed flag deletes every sound handle not kept on delete-all first.
int SetSoundSoftwareMixMode(int flag);
// Deletes the sound once all its buffers have stopped (checked every frame).
int SetSoundHandleAutoDelete(int flag, int handle);

} // namespace Quarn
