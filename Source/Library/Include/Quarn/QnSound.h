// Sound functions a program calls: how the sound output is chosen before the
// sound system starts, and whether it is running.
#pragma once

namespace Quarn {

// Stored while the sound system is not set up (-1 otherwise); XAudio2 is
// tried before DirectSound when set.
int SetUseXAudio2(int flag);
// How music plays: 0 through the MCI sequencer, 1 and 2 through DirectMusic
// (1 with the shared stereo-plus-reverb path, 2 with a dynamic stereo path).
// -1 outside 0..2; a new mode while sound runs restarts the sound system,
// and every sound handle is lost.
int SetMidiMode(int mode);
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
// Sounds made while the flag is set survive DeleteAllSoundHandles (0 at
// start); one loaded sound's flag is changed by the second call.
int SetCreateSoundKeep(int flag);
int SetSoundHandleKeep(int handle, int flag);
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

// Playing: play type 0 waits for the end, 1 returns at once, 3 loops; each
// play of a buffered sound takes its next buffer in turn. Restart 0 leaves a
// playing buffer alone and otherwise continues from the current position.
int PlaySoundHandle(int handle, int playType, int restart);
int PlaySoundHandles(const int *handles, int count, int playType, int restart);
int StopSoundHandle(int handle);
int IsSoundHandlePlaying(int handle);   // 1, 0, or -1 for a bad handle
int PlaySoundFile(const char *path, int playType);
int PlaySoundFileW(const wchar_t *path, int playType);
int StopSoundFile();
int IsSoundFilePlaying();
int SetSoundFileVolume(int volume);   // 0..10000

// Settings. Volumes on the 0..255 scale (or 0..10000 for the HundredthDb
// forms), pans -255..255 (or -10000..10000), frequencies in Hz (0 or -1:
// the data's own rate); the next-play values apply to the next play only.
int SetSoundVolumeScaleFlag(int flag);
int SetSoundHandleVolume(int volume, int handle);
int SetSoundHandleVolumeHundredthDb(int volume, int handle);
int SetSoundHandleChannelVolume(int channel, int volume, int handle);
int SetSoundHandleChannelVolumeHundredthDb(int channel, int volume, int handle);
int GetSoundHandleVolume(int handle);
int GetSoundHandleVolumeHundredthDb(int handle);
int GetSoundHandleChannelVolume(int channel, int handle);
int GetSoundHandleChannelVolumeHundredthDb(int channel, int handle);
int SetSoundHandlePan(int pan, int handle);
int SetSoundHandlePanHundredthDb(int pan, int handle);
int GetSoundHandlePan(int handle);
int SetNextPlayVolume(int volume, int handle);
int SetNextPlayVolumeHundredthDb(int volume, int handle);
int SetNextPlayChannelVolume(int channel, int volume, int handle);
int SetNextPlayChannelVolumeHundredthDb(int channel, int volume, int handle);
int SetNextPlayPan(int pan, int handle);
int SetNextPlayPanHundredthDb(int pan, int handle);
int SetNextPlayFrequency(int hz, int handle);
int SetSoundHandleFrequency(int hz, int handle);
int GetSoundHandleFrequency(int handle);
int ResetSoundHandleFrequency(int handle);
int GetSoundHandlePosition(int handle);   // bytes
int GetSoundHandlePositionSamples(int handle);
int GetSoundHandlePositionMs(int handle);
int SetSoundHandlePosition(int bytes, int handle);
int SetSoundHandlePositionSamples(int samples, int handle);
int SetSoundHandlePositionMs(int milliseconds, int handle);
int GetSoundHandleSampleCount(int handle);
int GetSoundHandleLengthMs(int handle);
int MillisecondsToSamples(int rate, int milliseconds);
int SamplesToMilliseconds(int rate, int samples);


// Tones: a continuous sine beep of 1..22,050 Hz (1,500 Hz when none was set).
int SetToneFrequency(int hz);
int StartTone();
int StopTone();

// Software-mix mode only: advances every playing sound by that many frames,
// appending their 16-bit stereo 44,100-Hz mix to the open capture file.
int BeginSoundCapture(const wchar_t *path);
int MixSoftwareSounds(int frames);
int FinishSoundCapture();

} // namespace Quarn
