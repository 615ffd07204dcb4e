// Stream sounds a program builds and steers itself: a "Sound" handle made
// empty, up to three files appended to it (each with a repeat count: -1
// loops from its loop start for ever, n plays it n + 1 times), played
// through one buffer that is refilled while it plays; the loop points of a
// sound (which turn a buffered sound into a stream sound first).
#pragma once

namespace Quarn {

// An empty "Sound" handle, with the wished value when it is free (-1: any).
int NewEmptySoundHandle(int wished);
// Data type 2 keeps the file image in memory, 3 reads the file while it
// plays, 0 decodes it whole first; the buffer owner is not used (-1).
int AppendStreamFile(const char *path, int repeatCount, int handle, int dataType, int bufferOwner);
int AppendStreamFileW(const wchar_t *path, int repeatCount, int handle, int dataType, int bufferOwner);
int AppendStreamImage(const void *image, int imageBytes, int repeatCount, int handle, int dataType, int bufferOwner);
// A buffered sound becomes a stream sound under the same handle value,
// keeping its volume, position, frequency and pan; a stream sound stays.
int ConvertSoundToStream(int handle);
// One refill pass; -1 while the play position is outside the refill window.
int RefillStreamSoundHandle(int handle);
// Every playing stream's refill; the message pump or the stream thread
// calls it.
int ServiceStreamSounds();

// Loop points in sample frames (or milliseconds), start below end; -1 for
// one end clears it.
int SetSoundHandleLoopSamples(int loopStart, int loopEnd, int handle);
int SetSoundHandleLoopMs(int loopStartMs, int loopEndMs, int handle);
int SetSoundHandleLoopStartSamples(int loopStart, int handle);
int SetSoundHandleLoopEndSamples(int loopEnd, int handle);
int GetSoundHandleLoopSamples(int *loopStart, int *loopEnd, int handle);
int SetSoundHandleLoopStartMs(int loopStartMs, int handle);
int SetSoundHandleLoopEndMs(int loopEndMs, int handle);
int GetSoundHandleLoopMs(int *loopStartMs, int *loopEndMs, int handle);

} // namespace Quarn
