// Soft sounds a program calls: blocks of PCM samples in memory ("SoftSound"
// handles) that it creates, loads from any sound file the decoders read,
// reads and writes sample by sample, converts, analyses, saves as a WAVE
// file and turns into a playable "Sound"; soft-sound players, which play
// frames queued while the program runs; and sounds made of an intro played
// once followed by a part that loops.
#pragma once

namespace Quarn {

// Creation: the new handle or -1. Samples start undefined.
int NewSoftSoundMono16Bit22KHz(int frames);
int NewSoftSoundMono16Bit44KHz(int frames);
int NewSoftSoundMono8Bit22KHz(int frames);
int NewSoftSoundMono8Bit44KHz(int frames);
int NewSoftSoundStereo16Bit22KHz(int frames);
int NewSoftSoundStereo16Bit44KHz(int frames);
int NewSoftSoundStereo8Bit22KHz(int frames);
int NewSoftSoundStereo8Bit44KHz(int frames);
int NewSoftSoundLike(int softSound, int frames);
// floatFlag set: 32-bit float samples whatever bits asks for.
int NewSoftSoundOfFormat(int channels, int bits, int rate, int frames, int floatFlag);

// Loading a sound file (path in the current narrow encoding, UTF-16, or an
// image in memory); the new handle or -1.
int OpenSoftSoundFile(const char *path);
int OpenSoftSoundFileW(const wchar_t *path);
int OpenSoftSoundImage(const void *image, int imageBytes);

// Queries.
void *GetSoftSoundSamplePointer(int softSound);   // null for a bad handle or a player
int QuerySoftSoundFormat(int softSound, int *channels, int *bits, int *rate, int *isFloat);
int GetSoftSoundLength(int softSound);             // frames, or -1

// One frame's samples. Raw: 8-bit 0..255, 16-bit signed, float data times
// 32,768; the float forms: -1..1 (8-bit zero level 127). The second value
// of mono data reads 127 (8-bit raw) or 0, and is ignored when written.
int GetSoftSoundSample(int softSound, int frame, int *first, int *second);
int GetSoftSoundSampleF(int softSound, int frame, float *first, float *second);
int PutSoftSoundSample(int softSound, int frame, int first, int second);
int PutSoftSoundSampleF(int softSound, int frame, float first, float second);

// Between soft sounds of equal frames and channels.
int ConvertSoftSoundFloatToPcm(int source, int destination);
int ConvertSoftSoundPcmToFloat(int source, int destination);
int CopySoftSoundSamples(int source, int destination);   // also equal bits and sample kind

// The magnitude spectrum of frames (256 .. 16,384, a power of two) from the
// first frame, of one channel or (-1) both, resampled to outCount values.
int ComputeSoftSoundSpectrum(int softSound, int channel, int firstFrame, int frames, float *out, int outCount);

// Saves the samples as a WAVE file, replacing any file of that name.
int WriteSoftSoundWavFile(int softSound, const char *path);
int WriteSoftSoundWavFileW(int softSound, const wchar_t *path);

// Players: frames the program queues while it runs, heard continuously with
// 47 to 94 ms of latency. Creation gives a stopped player with an empty queue.
int NewSoftSoundPlayerMono16Bit22KHz();
int NewSoftSoundPlayerMono16Bit44KHz();
int NewSoftSoundPlayerMono8Bit22KHz();
int NewSoftSoundPlayerMono8Bit44KHz();
int NewSoftSoundPlayerStereo16Bit22KHz();
int NewSoftSoundPlayerStereo16Bit44KHz();
int NewSoftSoundPlayerStereo8Bit22KHz();
int NewSoftSoundPlayerStereo8Bit44KHz();
int NewSoftSoundPlayerLike(int softSound);
int NewSoftSoundPlayerOfFormat(int channels, int bits, int rate);
int DeleteSoftSoundPlayerHandle(int player);   // -1 for anything but a player
int QuerySoftSoundPlayerFormat(int player, int *channels, int *bits, int *rate);
// Frames of a soft sound of the same channels, bits and rate; raw frames
// from memory; one frame (clamped; the second value for two channels only).
int QueueSoftSoundRange(int player, int softSound, int firstFrame, int frames);
int QueueSoftSoundBytes(int player, const void *data, int frames);
int QueueSoftSoundFrame(int player, int first, int second);
int GetSoftSoundPlayerQueuedFrames(int player);
int IsSoftSoundPlayerRunning(int player);
// 1 once nothing is queued and everything queued has been heard.
int IsSoftSoundPlayerDrained(int player);
int RunSoftSoundPlayer(int player);
int HaltSoftSoundPlayer(int player);     // stops; the queue stays
int ClearSoftSoundPlayer(int player);    // stops, empties the queue, back to the buffer's start

// A "Sound" of a soft sound's samples, with that many buffers; -1 on failure.
int LoadSoundFromSoftSound(int softSound, int bufferCount);
// A stream sound of an intro played once, then a loop part repeated for ever
// (both of one format); such a sound refuses loop points.
int LoadIntroLoopSoundFiles(const char *introPath, const char *loopPath);
int LoadIntroLoopSoundFilesW(const wchar_t *introPath, const wchar_t *loopPath);
int LoadIntroLoopSoundImages(const void *introImage, int introBytes, const void *loopImage, int loopBytes);

} // namespace Quarn
