// Music as programs see it: "Music" handles holding a MIDI file image, played
// through the system's MIDI player, and one background music started from a
// file, an image or a resource, which plays as a sound when its data is not
// MIDI. Play types as for sounds: 0 waits for the end, 1 returns at once, 3
// loops. Functions on a handle return -1 while the sound output is down or
// for a bad handle.
#pragma once

namespace Quarn {

int OpenMusicFile(const char *path);   // narrow encoding
int OpenMusicFileW(const wchar_t *path);
int OpenMusicFileWithFlag(const wchar_t *path, int asyncFlag);
int OpenMusicImage(const void *image, int size);
int OpenMusicImageWithFlag(const void *image, int size, int asyncFlag);
int PlayMusicHandle(int handle, int playType);
int StopMusicHandle(int handle);
int IsMusicHandlePlaying(int handle);
int GetMusicHandlePositionMs(int handle);
int SetMusicHandleVolume(int volume, int handle);   // 0..255

// The background music: a new one deletes the one before.
int PlayMusicFile(const char *path, int playType);
int PlayMusicFileW(const wchar_t *path, int playType);
int PlayMusicImage(const void *image, int size, int playType);
int StopBackgroundMusic();
int IsBackgroundMusicPlaying();
int GetBackgroundMusicPositionMs();
int SetBackgroundMusicVolume(int volume);   // 0..255
// A sound for background use: streamed from a WAV file, else kept as the
// file image.
int LoadSoundFileAsMusic(const char *path);
int LoadSoundFileAsMusicW(const wchar_t *path);

// From the program's resources; names and types up to 0xFFFF are ids.
int LoadSoundFromResource(const char *name, const char *type, int bufferCount);
int LoadSoundFromResourceW(const wchar_t *name, const wchar_t *type, int bufferCount);
int LoadMusicFromResource(const char *name, const char *type);
int LoadMusicFromResourceW(const wchar_t *name, const wchar_t *type);
int LoadMusicFromResourceEx(const wchar_t *name, const wchar_t *type, int asyncFlag);
int PlayMusicFromResource(const char *name, const char *type, int playType);
int PlayMusicFromResourceW(const wchar_t *name, const wchar_t *type, int playType);

} // namespace Quarn
