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

// Loading. Paths in the narrow encoding are converted and handled by the
// UTF-16 forms. A buffered sound has up to ten buffers sharing its PCM; the
// buffer owner names a stream sound to play through (-1: its own buffer).
int LoadSoundFile(const char *path, int bufferCount, int bufferOwner);
int LoadSoundFileW(const wchar_t *path, int bufferCount, int bufferOwner);
int LoadSoundFileBuffers(const char *path, int bufferCount);
int LoadSoundFileBuffersW(const wchar_t *path, int bufferCount);
int LoadSoundFromMemImage(const void *image, int imageBytes, int bufferCount, int bufferOwner);
int LoadSoundFromMemImage(const void *image, int imageBytes, int bufferCount);
int LoadSoundFromPcm(const void *pcm, int pcmBytes, const void *format, int formatBytes);
int DuplicateSoundHandle(int handle, int bufferCount);

// Settings read by every later load.
int SetCreate3DSoundFlag(int flag);
int SetCreateSoundDataType(int type);   // 0 buffers, 2 stream from memory, 3 stream from the file
int GetCreateSoundDataType();
int SetCreateSoundPitchRate(float cents);
float GetCreateSoundPitchRate();
int SetCreateSoundTimeStretchRate(float rate);
float GetCreateSoundTimeStretchRate();
int SetCreateSoundLoopSamples(int loopStart, int loopEnd);
int GetCreateSoundLoopSamples(int *loopStart, int *loopEnd);
int SetCreateSoundLoopMs(int loopStartMs, int loopEndMs);
int GetCreateSoundLoopMs(int *loopStartMs, int *loopEndMs);
int SetCreateSoundIgnoreLoopTags(int flag);
int GetCreateSoundIgnoreLoopTags();
int SetCreateSoundDecoderDisableMask(int mask);
int GetCreateSoundDecoderDisableMask();

} // namespace Quarn
