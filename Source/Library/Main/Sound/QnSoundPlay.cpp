// Playing, stopping and the settings of buffered sounds: each play takes the
// next buffer in turn and copies the handle's kept settings (or its one-shot
// next-play values) into it; stops, the playing query, the file sound of
// PlaySoundFile; volume, channel volume, pan and frequency on the 0..255 and
// 0..10000 scales, positions in bytes, samples and milliseconds, and the
// length. Stream sounds take the same calls: their play, stop, playing query
// and positions go to the stream halves in QnSoundStream.cpp, which apply the
// same play settings to their one buffer.

#include "File/QnFile.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Sound/QnSound.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"

#include <cmath>

namespace Quarn {

namespace {

// Up to this many handles, PlaySoundHandles keeps its buffer pointers and loop flags in stack
// arrays; a longer list takes one heap block for both.
constexpr int PLAY_HANDLES_ON_STACK = 256;

// The multiplier of the decibel conversions: levels are log10 of the ratio times this factor times
// 100. A set scale flag gives 10 and a clear one 50, so with the flag set the same 0..255 step
// gives a level five times smaller.
int Factor() { return SoundSystemFlags.volumeScaleFlag ? 10 : 50; }

// Keeps a pan level within plus or minus SOUND_PAN_LIMIT; the hundredth-dB pan paths and
// ApplySoundPlaySettings pass through it.
int ClampPan(int pan) { return pan < -SOUND_PAN_LIMIT ? -SOUND_PAN_LIMIT : pan > SOUND_PAN_LIMIT ? SOUND_PAN_LIMIT : pan; }

// Maps the 0..10000 scale so that 10000 is level 0 and each step below is one unit lower: 9000
// gives -1000. Anything under SOUND_VOLUME_SILENT + 10000 gives SOUND_VOLUME_SILENT. Values above
// 10000 stay positive here.
int LevelFromHundredthScale(int value) { return value - 10000 < SOUND_VOLUME_SILENT ? SOUND_VOLUME_SILENT : value - 10000; }

// The buffer that the queries read. A stream uses its first buffer from GetStreamSoundBuffer;
// other sounds use the round robin's current buffer, or buffer 0 while currentBuffer is out of
// range. Null when the sound has no buffers.
SoundBufferRecord *CurrentBuffer(SoundRecord *sound)
{
    if (sound->streamFlag) return GetStreamSoundBuffer(sound, 0);
    if (sound->bufferCount <= 0) return nullptr;
    const int index = sound->currentBuffer >= 0 && sound->currentBuffer < sound->bufferCount ? sound->currentBuffer : 0;
    return &sound->buffers[index];
}

// Bytes per sample frame, with 0 taken as 1 so that the sample and length conversions never divide
// by zero.
int BlockAlign(const SoundRecord *sound) { return sound->format.nBlockAlign != 0 ? sound->format.nBlockAlign : 1; }

} // namespace

// Puts a 3D sound into the shared playing list under its lock. inPlayingList keeps a later play
// from inserting the same node again, and non-3D sounds never join.
void JoinSoundPlayingList(SoundRecord *sound, int handle)
{
    if (!sound->is3D || sound->inPlayingList) return;
    TrackedLockEnter(&SoundSystem.playingListLock, __FILE__, __LINE__);
    InsertHandleListNode(&SoundSystem.playingListHead, &sound->playingNode, handle, sound);
    sound->inPlayingList = 1;
    TrackedLockLeave(&SoundSystem.playingListLock);
}

// Copies the handle's kept channel volumes, pan and frequency into the buffer about to play, and
// for 3D sounds its position, range and velocity. Each next-play value replaces its kept value for
// this one play only. Its flag is cleared as it is used, so the following play goes back to the
// kept value.
void ApplySoundPlaySettings(SoundRecord *sound, SoundBufferRecord *buffer)
{
    for (int channel = 0; channel < SOUNDBUFFER_MAX_CHANNELS; ++channel) {
        int volume = sound->channelVolume[channel];
        if (sound->nextPlayChannelVolumeSet[channel]) {
            volume = sound->nextPlayChannelVolume[channel];
            sound->nextPlayChannelVolumeSet[channel] = 0;
        }
        buffer->channelVolume[channel] = volume;
    }
    int pan = sound->pan;
    if (sound->nextPlayPanSet) {
        pan = sound->nextPlayPan;
        sound->nextPlayPanSet = 0;
    }
    buffer->pan = ClampPan(pan);
    // One application gives the platform the final volume and pan of both.
    SoundBufferApplyVolumePan(buffer);
    int frequency = sound->frequency;
    if (sound->nextPlayFrequencySet) {
        frequency = sound->nextPlayFrequency;
        sound->nextPlayFrequencySet = 0;
    }
    // A frequency of 0 is recorded in the buffer as its own sample rate, so buffer->frequency
    // always holds a real rate.
    buffer->frequency = frequency == 0 ? static_cast<int>(buffer->format.nSamplesPerSec) : frequency;
    CurrentSoundOutput().SetFrequency(buffer, frequency);
    // The three 3D values go to the buffer together; the platform update runs only when the buffer
    // is 3D and a setter marked it dirty.
    if (sound->is3D) {
        VEC3F position = sound->position3D, velocity = sound->velocity3D;
        float range = sound->range3D;
        if (sound->nextPlayPositionSet) position = sound->nextPlayPosition;
        if (sound->nextPlayRangeSet) range = sound->nextPlayRange;
        if (sound->nextPlayVelocitySet) velocity = sound->nextPlayVelocity;
        sound->nextPlayPositionSet = sound->nextPlayRangeSet = sound->nextPlayVelocitySet = 0;
        SoundBufferSet3DPosition(buffer, &position);
        SoundBufferSet3DRange(buffer, range);
        SoundBufferSet3DVelocity(buffer, &velocity);
        if (buffer->is3D && buffer->dirty3D) SoundBufferUpdate3D(buffer, 1);
    }
}

// ---- Conversions ------------------------------------------------------------------------

int SetSoundVolumeScaleFlag(int flag)
{
    // Only later conversions use the new factor; levels already stored in sounds keep the values
    // they were converted with.
    SoundSystemFlags.volumeScaleFlag = flag;
    return 0;
}

// Maps 0..255 to log10(volume/255) x factor x 100, truncated toward zero. With factor 50, 128
// gives log10(0.502) = -0.299, times 5000 = -1496, and 255 gives 0. A volume of 0 or less gives
// SOUND_VOLUME_SILENT without the logarithm, and very small volumes are clamped to it.
int VolumeLevelFrom255(int volume)
{
    if (volume <= 0) return SOUND_VOLUME_SILENT;
    const int level = static_cast<int>(std::log10(volume / 255.0) * Factor() * 100.0);
    return level < SOUND_VOLUME_SILENT ? SOUND_VOLUME_SILENT : level;
}

// Turns a level back toward 0..255 through 10^(level / factor / 100) scaled by 256. With factor
// 10, level -2000 gives 10^-2 = 0.01, times 256 = 2.56, truncated to 2.
int VolumeLevelTo255(int level)
{
    const float power = std::pow(10.0f, static_cast<float>(level) / static_cast<float>(Factor()) / 100.0f);
    return static_cast<int>(power / 0.9999999999 * 256.0);
}

// Maps a -255..255 pan to a level. A positive pan p gives -log10((255 - p)/255) x factor x 100,
// and a negative one gives log10((p + 255)/255) x factor x 100, so the sign follows the input.
// With factor 50, 128 gives -log10(0.498) x 5000 = 1513. Each side is clamped to SOUND_PAN_LIMIT,
// and ±255 go straight to the limit before log10(0) could be taken.
int PanFrom255(int pan)
{
    if (pan >= 255) return SOUND_PAN_LIMIT;
    if (pan <= -255) return -SOUND_PAN_LIMIT;
    if (pan == 0) return 0;
    if (pan > 0) {
        const int level = -static_cast<int>(std::log10((255 - pan) / 255.0) * Factor() * 100.0);
        return level > SOUND_PAN_LIMIT ? SOUND_PAN_LIMIT : level;
    }
    const int level = static_cast<int>(std::log10((pan + 255) / 255.0) * Factor() * 100.0);
    return level < -SOUND_PAN_LIMIT ? -SOUND_PAN_LIMIT : level;
}

namespace {

// a x b / c through the 128-bit product, as unsigned numbers; the low 32
// bits of the quotient. A rate of 0 or less gives 0.
int ScaleExactly(int a, int b, int c)
{
    // Each int is sign-extended to 64 bits and then read as unsigned. The product of two
    // non-negative values keeps its full width, so 44100 x 1500 cannot overflow before the
    // division.
    const uint64_t x = static_cast<uint64_t>(static_cast<int64_t>(a));
    const uint64_t y = static_cast<uint64_t>(static_cast<int64_t>(b));
    const uint64_t divisor = static_cast<uint64_t>(static_cast<int64_t>(c));
    uint32_t product[4];
    MultiplyU64ToU128(&x, &y, product);
    uint64_t quotient = 0;
    DivideU128ByU64(product, &divisor, &quotient);
    return static_cast<int>(static_cast<uint32_t>(quotient));
}

} // namespace

// Samples in a time span: rate x milliseconds / 1000, so 1500 ms at 44100 Hz give 66150.
int MillisecondsToSamples(int rate, int milliseconds)
{
    if (rate <= 0) return 0;
    return ScaleExactly(rate, milliseconds, 1000);
}

// Time of a sample count: samples x 1000 / rate, truncated. So 66150 samples at 44100 Hz give 1500
// ms, and 100 samples give 2.
int SamplesToMilliseconds(int rate, int samples)
{
    if (rate <= 0) return 0;
    return ScaleExactly(samples, 1000, rate);
}

// ---- Playing ------------------------------------------------------------------------------

// Waits while a play-type-0 sound sounds: pumping, until the program ends
// or no listed handle plays any more.
void WaitForSounds(const int *handles, int count)
{
    for (;;) {
        // A nonzero return from the message pump ends the wait at once, even if sounds still play.
        if (PumpWindowMessages() != 0) return;
        bool playing = false;
        // Only a status of exactly 1 keeps the wait going; a handle that fails its lookup (-1)
        // counts as silent.
        for (int i = 0; i < count && !playing; ++i) playing = IsSoundHandlePlaying(handles[i]) == 1;
        if (!playing) return;
        Sleep(1);
    }
}

// Moves the handle's round robin to its next buffer and readies it; with 3 buffers and
// currentBuffer 2 the next is 0. Returns -1 for no buffers, an invalid buffer or a failed status.
// Returns 1 when that buffer still plays and restart is 0, and leaves it untouched. Returns 0 once
// the buffer has been stopped if needed, positioned and given its settings.
int PrepareNextSoundBuffer(SoundRecord *sound, int restart)
{
    if (sound->bufferCount <= 0) return -1;
    // A play that continues (restart 0) starts where the previous play's
    // buffer is now, read before the round robin moves on; a restart starts
    // at 0 and spares the platform that query.
    int position = 0;
    if (!restart && sound->currentBuffer >= 0 && sound->currentBuffer < sound->bufferCount)
        SoundBufferGetPosition(&sound->buffers[sound->currentBuffer], &position, nullptr);
    sound->currentBuffer = sound->currentBuffer + 1 >= sound->bufferCount ? 0 : sound->currentBuffer + 1;
    SoundBufferRecord *buffer = &sound->buffers[sound->currentBuffer];
    if (!buffer->valid) return -1;
    const int playing = SoundBufferGetStatus(buffer);
    if (playing == -1) return -1;
    // A restart stops a buffer that still plays so it can begin again; without restart the play is
    // skipped.
    if (playing) {
        if (!restart) return 1;
        SoundBufferStop(buffer, 0);
    }
    SoundBufferSetPosition(buffer, restart ? 0 : position);
    // The one-shot next-play values are consumed only on this path, so a refused or skipped play
    // leaves them for the next one.
    ApplySoundPlaySettings(sound, buffer);
    return 0;
}

// Plays one handle, and stream handles go to the stream half. Other sounds ready their next buffer
// and start it, looping when playType is 3. playType 0 blocks until the sound ends or the pump
// reports the program ending. A next buffer still playing without restart counts as success with
// nothing new started.
int PlaySoundHandle(int handle, int playType, int restart)
{
    if (!IsSoundOutputReady()) return -1;
    // Waits out an inactive window before starting, unless an activation is running at that
    // moment.
    if (!WindowState.activationInProgress) WaitWhileInactive();
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    if (sound->streamFlag) return PlayStreamSoundHandle(handle, playType, restart);
    const int prepared = PrepareNextSoundBuffer(sound, restart);
    if (prepared == -1) return -1;
    if (prepared == 1) return 0;
    if (SoundBufferPlay(&sound->buffers[sound->currentBuffer], playType == 3 ? 1 : 0) != 0) return -1;
    // The sound joins the 3D playing list only after its buffer has started.
    JoinSoundPlayingList(sound, handle);
    if (playType == 0) WaitForSounds(&handle, 1);
    return 0;
}

// Plays many handles at once. Every buffer is readied first and then all are started in one pass,
// both under the sound type lock. Handles that fail their lookup or preparation are skipped
// without failing the call.
int PlaySoundHandles(const int *handles, int count, int playType, int restart)
{
    if (!IsSoundOutputReady()) return -1;
    // An empty or null list is not an error and plays nothing.
    if (handles == nullptr || count <= 0) return 0;
    SoundBufferRecord *stackBuffers[PLAY_HANDLES_ON_STACK];
    int stackLoops[PLAY_HANDLES_ON_STACK];
    SoundBufferRecord **buffers = stackBuffers;
    int *loops = stackLoops;
    void *heap = nullptr;
    if (count > PLAY_HANDLES_ON_STACK) {
        // One block holds count buffer pointers, and the loop flags start right after them at
        // buffers + count.
        heap = QN_ALLOC(static_cast<size_t>(count) * (sizeof(SoundBufferRecord *) + sizeof(int)));
        // A failed allocation is logged and the call returns 0 with nothing played.
        if (heap == nullptr)
            return WriteLogFormatUtf16(L"%d 個のサウンドデータのポインタを格納するメモリ領域の確保に失敗しました", count), 0;
        buffers = static_cast<SoundBufferRecord **>(heap);
        loops = reinterpret_cast<int *>(buffers + count);
    }
    TrackedLockEnter(SoundTypeLock(), __FILE__, __LINE__);
    int started = 0;
    for (int i = 0; i < count; ++i) {
        SoundRecord *sound = LookupSoundRecord(handles[i], 0);
        if (sound == nullptr) continue;
        // Only a readied buffer is started: one that already plays is left
        // as it is, and a refused one may not be valid. A stream always loops
        // over its ring buffer.
        if (sound->streamFlag) {
            if (PrepareStreamSoundPlay(sound, handles[i], playType, restart) != 0) continue;
            // A sharer plays through its owner's buffer.
            buffers[started] = GetStreamSoundBuffer(sound, 0);
            if (buffers[started] == nullptr) continue;
            loops[started++] = 1;
        } else {
            if (PrepareNextSoundBuffer(sound, restart) != 0) continue;
            buffers[started] = &sound->buffers[sound->currentBuffer];
            loops[started++] = playType == 3 ? 1 : 0;
        }
    }
    // The start results are not checked; the call returns 0 however many buffers started.
    for (int i = 0; i < started; ++i) SoundBufferPlay(buffers[i], loops[i]);
    // The lock is left and the heap block freed before a type 0 wait, so other sound calls are not
    // held up while it polls.
    TrackedLockLeave(SoundTypeLock());
    if (heap != nullptr) QN_FREE(heap);
    // The wait polls the whole input list, skipped handles included; those that fail their lookup
    // count as silent.
    if (playType == 0) WaitForSounds(handles, count);
    return 0;
}

// Stops every playing buffer of a non-stream sound, passing 1 to SoundBufferStop. It also clears
// each buffer's suspended and wasPlaying marks, so the playing query no longer reports them. A
// failed status returns -1 at once and leaves the later buffers as they were.
int StopSoundBuffers(SoundRecord *sound)
{
    for (int i = 0; i < sound->bufferCount && i < SOUND_MAX_BUFFERS; ++i) {
        sound->suspended[i] = 0;
        sound->wasPlaying[i] = 0;
        const int status = SoundBufferGetStatus(&sound->buffers[i]);
        if (status == -1) return -1;
        if (status) SoundBufferStop(&sound->buffers[i], 1);
    }
    return 0;
}

int StopSoundHandle(int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    if (sound->streamFlag) return StopStreamSoundHandle(handle);
    return StopSoundBuffers(sound);
}

// Returns 1 when any buffer plays, 0 when none does and -1 for an unknown handle. A suspended
// buffer is not queried: its wasPlaying mark answers instead, so a sound paused while playing
// still reads as playing.
int IsSoundHandlePlaying(int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    if (sound->streamFlag) return IsStreamSoundPlaying(handle);
    for (int i = 0; i < sound->bufferCount; ++i) {
        if (sound->suspended[i]) {
            if (sound->wasPlaying[i]) return 1;
            continue;
        }
        if (SoundBufferGetStatus(&sound->buffers[i]) != 0) return 1;
    }
    return 0;
}

// Loads and plays a file as the single file sound, deleting the previous one first. playFileHandle
// is reset before loading, so a failed load leaves no file sound. The play's own result is not
// passed on; 0 means the load worked.
int PlaySoundFileW(const wchar_t *path, int playType)
{
    if (!IsSoundOutputReady() || path == nullptr) return -1;
    if (SoundSystem.playFileHandle != -1) DeleteSoundHandle(SoundSystem.playFileHandle);
    SoundSystem.playFileHandle = -1;
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    const int handle = CreateSoundHandle(params.is3D, params.keepOnDeleteAll, 0);
    if (handle == -1) return -1;
    wchar_t fullPath[1024];
    // MakeFullPath gets the buffer size in bytes, which here is 1024 wide characters.
    MakeFullPath(path, fullPath, sizeof fullPath, nullptr);
    if (LoadSoundFileWorker(&params, handle, fullPath, 1, -1, 0) != 0) {
        DeleteSoundHandle(handle);
        return -1;
    }
    SoundSystem.playFileHandle = handle;
    PlaySoundHandle(handle, playType, 1);
    return 0;
}

int PlaySoundFile(const char *path, int playType)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    return PlaySoundFileW(PathToWide(path, wide, sizeof wide), playType);
}

// With no file sound there is nothing to stop, and that counts as success.
int StopSoundFile() { return SoundSystem.playFileHandle == -1 ? 0 : StopSoundHandle(SoundSystem.playFileHandle); }

int IsSoundFilePlaying()
{
    return SoundSystem.playFileHandle == -1 ? 0 : IsSoundHandlePlaying(SoundSystem.playFileHandle);
}

// The file sound's volume uses the 0..10000 scale; with no file sound the call does nothing and
// returns 0.
int SetSoundFileVolume(int volume)
{
    return SoundSystem.playFileHandle == -1 ? 0 : SetSoundHandleVolumeHundredthDb(volume, SoundSystem.playFileHandle);
}

// ---- Volume, pan, frequency -----------------------------------------------------------------

namespace {

// Sets one level on every buffer and stores it with its 0..255 companion for every channel, so
// plays started later through ApplySoundPlaySettings use it too.
int SetAllChannels(int handle, int level, int companion)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    for (int i = 0; i < sound->bufferCount; ++i) SoundBufferSetVolume(&sound->buffers[i], level);
    for (int channel = 0; channel < SOUNDBUFFER_MAX_CHANNELS; ++channel) {
        sound->channelVolume[channel] = level;
        sound->channelVolume255[channel] = companion;
    }
    return 0;
}

// Sets one channel on every buffer. The first buffer that refuses ends the call with -1; earlier
// buffers are already changed, and the stored values stay untouched.
int SetOneChannel(int handle, int channel, int level, int companion)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr || channel < 0 || channel >= SOUNDBUFFER_MAX_CHANNELS) return -1;
    for (int i = 0; i < sound->bufferCount; ++i)
        if (SoundBufferSetChannelVolume(&sound->buffers[i], channel, level) != 0) return -1;
    sound->channelVolume[channel] = level;
    sound->channelVolume255[channel] = companion;
    return 0;
}

// Reads the level from the current buffer through the platform, not from the stored channelVolume.
int GetChannelLevel(int handle, int channel, int *level)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr || channel < 0 || channel >= SOUNDBUFFER_MAX_CHANNELS) return -1;
    SoundBufferRecord *buffer = CurrentBuffer(sound);
    if (buffer == nullptr) return -1;
    return SoundBufferGetChannelVolume(buffer, channel, level);
}

// Marks channels first through last, inclusive, for a one-shot level at the next play.
int SetNextPlayLevels(int handle, int first, int last, int level)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr || first < 0 || last >= SOUNDBUFFER_MAX_CHANNELS) return -1;
    for (int channel = first; channel <= last; ++channel) {
        sound->nextPlayChannelVolume[channel] = level;
        sound->nextPlayChannelVolumeSet[channel] = 1;
    }
    return 0;
}

// Sets the pan on every buffer and stores it for later plays; ApplySoundPlaySettings clamps the
// stored pan again when it copies it.
int SetPanLevel(int handle, int pan)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    for (int i = 0; i < sound->bufferCount; ++i) SoundBufferSetPan(&sound->buffers[i], pan);
    sound->pan = pan;
    return 0;
}

int SetNextPanLevel(int handle, int pan)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    sound->nextPlayPan = pan;
    sound->nextPlayPanSet = 1;
    return 0;
}

// Caps only the top; negative volumes reach VolumeLevelFrom255 and become SOUND_VOLUME_SILENT.
int Min255(int volume) { return volume > 255 ? 255 : volume; }

} // namespace

int SetSoundHandleVolume(int volume, int handle)
{
    // The 0..255 companion keeps the given volume, with negatives stored as 0.
    return SetAllChannels(handle, VolumeLevelFrom255(volume), volume < 0 ? 0 : volume);
}

int SetSoundHandleVolumeHundredthDb(int volume, int handle)
{
    const int level = LevelFromHundredthScale(volume);
    // The companion is derived back from the level. 9000 gives level -1000, and with factor 10
    // that is a companion of 10^-1 x 256 = 25.
    return SetAllChannels(handle, level, VolumeLevelTo255(level));
}

int SetSoundHandleChannelVolume(int channel, int volume, int handle)
{
    return SetOneChannel(handle, channel, VolumeLevelFrom255(volume), volume < 0 ? 0 : volume);
}

int SetSoundHandleChannelVolumeHundredthDb(int channel, int volume, int handle)
{
    const int level = LevelFromHundredthScale(volume);
    return SetOneChannel(handle, channel, level, VolumeLevelTo255(level));
}

int GetSoundHandleChannelVolume(int channel, int handle)
{
    int level = 0;
    // The current buffer's platform level, converted back to 0..255; -1 on any failure.
    return GetChannelLevel(handle, channel, &level) != 0 ? -1 : VolumeLevelTo255(level);
}

int GetSoundHandleChannelVolumeHundredthDb(int channel, int handle)
{
    int level = 0;
    // Level 0 reads as 10000 and level -1000 as 9000.
    return GetChannelLevel(handle, channel, &level) != 0 ? -1 : level + 10000;
}

// Channel 0 stands for the whole sound.
int GetSoundHandleVolume(int handle) { return GetSoundHandleChannelVolume(0, handle); }

int GetSoundHandleVolumeHundredthDb(int handle) { return GetSoundHandleChannelVolumeHundredthDb(0, handle); }

// The 0..255 pan goes through the decibel conversion; the hundredth-dB pan is only clamped.
int SetSoundHandlePan(int pan, int handle) { return SetPanLevel(handle, PanFrom255(pan)); }

int SetSoundHandlePanHundredthDb(int pan, int handle) { return SetPanLevel(handle, ClampPan(pan)); }

// Reads the pan from the current buffer through the platform, not from the stored sound->pan.
int GetSoundHandlePan(int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    SoundBufferRecord *buffer = sound != nullptr ? CurrentBuffer(sound) : nullptr;
    int pan = 0;
    if (buffer == nullptr || SoundBufferGetPan(buffer, &pan) != 0) return -1;
    return pan;
}

// Sets channels 0 through 7 for the next play only.
int SetNextPlayVolume(int volume, int handle) { return SetNextPlayLevels(handle, 0, 7, VolumeLevelFrom255(Min255(volume))); }

int SetNextPlayChannelVolume(int channel, int volume, int handle)
{
    if (channel < 0 || channel >= SOUNDBUFFER_MAX_CHANNELS) return -1;
    return SetNextPlayLevels(handle, channel, channel, VolumeLevelFrom255(Min255(volume)));
}

int SetNextPlayVolumeHundredthDb(int volume, int handle)
{
    const int level = LevelFromHundredthScale(volume);
    // A value above 10000 would give a positive level, so it is capped at 0 here; 12000 acts as
    // 10000.
    return SetNextPlayLevels(handle, 0, 7, level > 0 ? 0 : level);
}

int SetNextPlayChannelVolumeHundredthDb(int channel, int volume, int handle)
{
    if (channel < 0 || channel >= SOUNDBUFFER_MAX_CHANNELS) return -1;
    const int level = LevelFromHundredthScale(volume);
    return SetNextPlayLevels(handle, channel, channel, level > 0 ? 0 : level);
}

int SetNextPlayPan(int pan, int handle) { return SetNextPanLevel(handle, PanFrom255(pan)); }

int SetNextPlayPanHundredthDb(int pan, int handle) { return SetNextPanLevel(handle, ClampPan(pan)); }

int SetNextPlayFrequency(int hz, int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    // -1 is stored as 0, which ApplySoundPlaySettings turns into the buffer's own sample rate.
    sound->nextPlayFrequency = hz == -1 ? 0 : hz;
    sound->nextPlayFrequencySet = 1;
    return 0;
}

// Every buffer receives hz as given, while the stored value maps -1 to 0 for later plays.
int SetSoundHandleFrequency(int hz, int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    for (int i = 0; i < sound->bufferCount; ++i) SoundBufferSetFrequency(&sound->buffers[i], hz);
    sound->frequency = hz == -1 ? 0 : hz;
    return 0;
}

int GetSoundHandleFrequency(int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    SoundBufferRecord *buffer = sound != nullptr ? CurrentBuffer(sound) : nullptr;
    int hz = 0;
    if (buffer == nullptr || SoundBufferGetFrequency(buffer, &hz) != 0) return -1;
    return hz;
}

// Sets the frequency back to the sound's own sample rate, on all buffers and for later plays.
int ResetSoundHandleFrequency(int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    return SetSoundHandleFrequency(static_cast<int>(sound->format.nSamplesPerSec), handle);
}

// ---- Position and length --------------------------------------------------------------------

int GetSoundHandlePosition(int handle)
{
    // The byte position of the current buffer only; the other buffers of the round robin are not
    // consulted.
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    if (sound->streamFlag) return GetStreamSoundPosition(handle);
    SoundBufferRecord *buffer = CurrentBuffer(sound);
    int position = 0;
    if (buffer == nullptr || SoundBufferGetPosition(buffer, &position, nullptr) != 0) return -1;
    return position;
}

int GetSoundHandlePositionSamples(int handle)
{
    // Bytes divided by the block align: 8820 bytes of 16-bit stereo (4-byte frames) give 2205
    // samples. A stream's byte position takes the same division.
    const int bytes = GetSoundHandlePosition(handle);
    return bytes < 0 ? -1 : bytes / BlockAlign(LookupSoundRecord(handle, 0));
}

int GetSoundHandlePositionMs(int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    if (sound->streamFlag) return GetStreamSoundPositionMs(handle);
    const int samples = GetSoundHandlePositionSamples(handle);
    // For example, 2205 samples at 44100 Hz give 50 ms.
    return samples < 0 ? -1 : SamplesToMilliseconds(static_cast<int>(sound->format.nSamplesPerSec), samples);
}

int SetSoundHandlePosition(int bytes, int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    if (sound->streamFlag) return SetStreamSoundPosition(bytes, handle);
    SoundBufferRecord *buffer = CurrentBuffer(sound);
    if (buffer == nullptr) return -1;
    // Only the current buffer moves. The platform call's result is not checked, so any found
    // buffer gives 0.
    SoundBufferSetPosition(buffer, bytes);
    return 0;
}

int SetSoundHandlePositionSamples(int samples, int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    // Samples times the block align, as an int: 2205 samples of 4 bytes become 8820. A stream
    // sound then takes the stream branch of SetSoundHandlePosition.
    return SetSoundHandlePosition(samples * BlockAlign(sound), handle);
}

int SetSoundHandlePositionMs(int milliseconds, int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    if (sound->streamFlag) return SetStreamSoundPositionMs(milliseconds, handle);
    return SetSoundHandlePositionSamples(
        MillisecondsToSamples(static_cast<int>(sound->format.nSamplesPerSec), milliseconds), handle);
}

int GetSoundHandleSampleCount(int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    if (sound->streamFlag) return GetStreamSoundTotalFrames(handle);
    // Whole frames of the loaded data: 88200 bytes at 4 bytes a frame give 22050.
    return sound->dataBytes / BlockAlign(sound);
}

int GetSoundHandleLengthMs(int handle)
{
    const int samples = GetSoundHandleSampleCount(handle);
    if (samples < 0) return -1;
    // The record is looked up again for its rate; 22050 samples at 44100 Hz give 500 ms.
    return SamplesToMilliseconds(static_cast<int>(LookupSoundRecord(handle, 0)->format.nSamplesPerSec), samples);
}

} // namespace Quarn
