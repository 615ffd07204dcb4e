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

} // namespace Quarn
