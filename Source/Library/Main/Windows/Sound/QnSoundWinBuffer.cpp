// The DirectSound output's record of buffer operations: each one on a
// DirectSound secondary buffer, with the engine's units (hundredths of a
// decibel, pan -10000..10000, Hz) turned into DirectSound's. Also the choice
// of the record the buffer layer (QnSoundBuffer.cpp) calls through, made
// from the software-mix flag and the output Windows/Sound/QnSoundWin.cpp
// started, and the two entries DirectSound and XAudio2 share; and the made
// buffers kept for reuse once their sounds are deleted, which the output's
// end releases. Only the buffer layer calls the entries.

#include "Windows/Sound/QnSoundWinXAudio2.h"

#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"

#include <dsound.h>

#include <cmath>
#include <cstring>

namespace Quarn {

namespace {

IDirectSound *Device() { return static_cast<IDirectSound *>(static_cast<void *>(SoundOutputState.deviceInterface)); }

IDirectSoundBuffer *Object(const SoundBufferRecord *buffer)
{
    return static_cast<IDirectSoundBuffer *>(buffer->platformObject);
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

DWORD LocationFlag() { return SoundOutputState.useSoftwareSoundBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC; }

// The memory of a buffer CreateSoundBuffer made, shared by that buffer and
// every duplicate of it. Making a buffer is by far the dearest step of
// loading a sound: DirectSound takes fresh pages for it and clears them
// (Wine: several milliseconds for ten seconds of CD-quality sound, ten times
// the decoding). So when the last object playing the memory goes, the made
// buffer is kept, stopped, for the next buffer of the same format and size.
struct DsBufferMemory {
    IDirectSoundBuffer *owner;
    volatile LONG users;   // records whose object plays this memory
    DWORD flags;
    DWORD bytes;
    WAVEFORMATEX format;
};

DsBufferMemory *Memory(const SoundBufferRecord *buffer) { return static_cast<DsBufferMemory *>(buffer->platformMemory); }

SoundSpareBuffer *Spares() { return SoundOutputState.spareBuffers; }

// Takes slot i out, closing the gap.
SoundSpareBuffer RemoveSpare(int i)
{
    const SoundSpareBuffer taken = Spares()[i];
    for (int j = i; j + 1 < SOUND_SPARE_BUFFERS; ++j) Spares()[j] = Spares()[j + 1];
    Spares()[SOUND_SPARE_BUFFERS - 1] = {};
    return taken;
}

IDirectSoundBuffer *SpareObject(const SoundSpareBuffer &spare) { return static_cast<IDirectSoundBuffer *>(spare.object); }

// A kept buffer of this shape made to look new: rewound, at full volume,
// centred, at its data's rate and silent. Null when none is kept.
IDirectSoundBuffer *TakeSpareBuffer(DWORD flags, DWORD bytes, const WAVEFORMATEX &format)
{
    IDirectSoundBuffer *object = nullptr;
    AcquireSRWLockExclusive(&SoundOutputState.spareLock);
    for (int i = 0; i < SOUND_SPARE_BUFFERS && Spares()[i].object != nullptr; ++i) {
        const SoundSpareBuffer &spare = Spares()[i];
        if (spare.flags == flags && spare.bytes == bytes && std::memcmp(&spare.format, &format, sizeof format) == 0) {
            object = SpareObject(RemoveSpare(i));
            break;
        }
    }
    ReleaseSRWLockExclusive(&SoundOutputState.spareLock);
    if (object == nullptr) return nullptr;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(object->Lock(0, bytes, &p1, &n1, &p2, &n2, 0))) {
        object->Release();
        return nullptr;
    }
    const int silence = format.wBitsPerSample == 8 ? 0x80 : 0;
    MemFill(p1, silence, n1);
    if (p2 != nullptr) MemFill(p2, silence, n2);
    object->Unlock(p1, n1, p2, n2);
    object->SetCurrentPosition(0);
    object->SetVolume(DSBVOLUME_MAX);
    if (flags & DSBCAPS_CTRLPAN) object->SetPan(DSBPAN_CENTER);
    if (flags & DSBCAPS_CTRLFREQUENCY) object->SetFrequency(DSBFREQUENCY_ORIGINAL);
    return object;
}

// Nothing plays the memory any more: the made buffer joins the kept ones,
// which give up their oldest to stay within their count and bytes.
void KeepSpareBuffer(DsBufferMemory *memory)
{
    IDirectSoundBuffer *object = memory->owner;
    const SoundSpareBuffer kept = {object, memory->flags, memory->bytes, memory->format};
    QN_FREE(memory);
    object->Stop();
    if (kept.bytes > SOUND_SPARE_BYTES_LIMIT) {
        object->Release();
        return;
    }
    SoundSpareBuffer evicted[SOUND_SPARE_BUFFERS] = {};
    int evictedCount = 0;
    AcquireSRWLockExclusive(&SoundOutputState.spareLock);
    for (;;) {
        uint64_t total = kept.bytes;
        int used = 0;
        for (; used < SOUND_SPARE_BUFFERS && Spares()[used].object != nullptr; ++used) total += Spares()[used].bytes;
        if (used < SOUND_SPARE_BUFFERS && total <= SOUND_SPARE_BYTES_LIMIT) {
            Spares()[used] = kept;
            break;
        }
        evicted[evictedCount++] = RemoveSpare(0);
    }
    ReleaseSRWLockExclusive(&SoundOutputState.spareLock);
    for (int i = 0; i < evictedCount; ++i) SpareObject(evicted[i])->Release();
}

int DsBufferCreate(SoundBufferRecord *buffer, int bytes, const WAVEFORMATEX *format, SoundBufferRecord *source, int)
{
    IDirectSound *device = Device();
    if (device == nullptr) return -1;
    if (source != nullptr) {
        // A DirectSound duplicate plays the source's own memory, as every
        // duplicate shares its source's PCM: no second allocation, which
        // DirectSound would clear, and the loader's write into it puts the
        // same bytes where they already are. A source that cannot be
        // duplicated gets a buffer of its own, which the loader fills.
        IDirectSoundBuffer *twin = nullptr;
        if (Object(source) != nullptr && SUCCEEDED(device->DuplicateSoundBuffer(Object(source), &twin)) &&
            twin != nullptr) {
            buffer->platformObject = twin;
            buffer->platformMemory = source->platformMemory;
            if (Memory(source) != nullptr) InterlockedIncrement(&Memory(source)->users);
            buffer->voiceChannels = source->format.nChannels;
            return 0;
        }
        bytes = source->format.nBlockAlign * source->length;
        format = &source->format;
    }

    WAVEFORMATEX waveFormat = *format;
    waveFormat.cbSize = 0;
    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                          DSBCAPS_GETCURRENTPOSITION2 | LocationFlag();
    description.dwBufferBytes = static_cast<DWORD>(bytes);
    description.lpwfxFormat = &waveFormat;
    IDirectSoundBuffer *object = TakeSpareBuffer(description.dwFlags, description.dwBufferBytes, waveFormat);
    if (object == nullptr && FAILED(device->CreateSoundBuffer(&description, &object, nullptr))) {
        object = nullptr;
        description.dwFlags = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | LocationFlag();
        if (FAILED(device->CreateSoundBuffer(&description, &object, nullptr))) return -1;
    }
    // Without its record the buffer is simply released with its last object.
    auto *memory = static_cast<DsBufferMemory *>(QN_ALLOC(sizeof(DsBufferMemory)));
    if (memory == nullptr) {
        buffer->platformObject = object;
        buffer->voiceChannels = format->nChannels;
        return 0;
    }
    *memory = {object, 1, description.dwFlags, description.dwBufferBytes, waveFormat};
    buffer->platformObject = memory->owner;
    buffer->platformMemory = memory;
    buffer->voiceChannels = format->nChannels;
    return 0;
}

int DsBufferRelease(SoundBufferRecord *buffer)
{
    IDirectSoundBuffer *object = Object(buffer);
    DsBufferMemory *memory = Memory(buffer);
    buffer->platformObject = nullptr;
    buffer->platformMemory = nullptr;
    if (memory == nullptr) {
        if (object != nullptr) object->Release();
        return 0;
    }
    // The made buffer lives on while duplicates play its memory, silent as
    // if it were gone.
    if (object != memory->owner) object->Release();
    else object->Stop();
    if (InterlockedDecrement(&memory->users) == 0) KeepSpareBuffer(memory);
    return 0;
}

int DsBufferPlay(SoundBufferRecord *buffer, int loop)
{
    if (buffer->platformObject == nullptr) return -1;
    return FAILED(Object(buffer)->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)) ? -1 : 0;
}

int DsBufferStop(SoundBufferRecord *buffer, int)
{
    if (buffer->platformObject != nullptr) Object(buffer)->Stop();
    return 0;
}

int DsBufferGetStatus(SoundBufferRecord *buffer)
{
    if (buffer->platformObject == nullptr) return -1;
    DWORD status = 0;
    if (FAILED(Object(buffer)->GetStatus(&status))) return -1;
    return (status & DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

int DsBufferGetPosition(SoundBufferRecord *buffer, int *playOffset, int *writeOffset)
{
    if (buffer->platformObject == nullptr) return -1;
    DWORD play = 0, write = 0;
    Object(buffer)->GetCurrentPosition(&play, &write);
    if (playOffset != nullptr) *playOffset = static_cast<int>(play);
    if (writeOffset != nullptr) *writeOffset = static_cast<int>(write);
    return 0;
}

int DsBufferSetPosition(SoundBufferRecord *buffer, int byteOffset)
{
    if (buffer->platformObject == nullptr) return -1;
    Object(buffer)->SetCurrentPosition(static_cast<DWORD>(byteOffset));
    return 0;
}

int DsBufferGetFrequency(SoundBufferRecord *buffer, int *hz)
{
    if (buffer->platformObject == nullptr) return -1;
    DWORD frequency = 0;
    if (FAILED(Object(buffer)->GetFrequency(&frequency))) return -1;
    if (hz != nullptr) *hz = static_cast<int>(frequency);
    return 0;
}

int DsBufferSetFrequency(SoundBufferRecord *buffer, int hz)
{
    if (buffer->platformObject == nullptr) return -1;
    // 0 and -1 both mean the data's own rate.
    Object(buffer)->SetFrequency(hz == -1 ? DSBFREQUENCY_ORIGINAL : static_cast<DWORD>(hz));
    return 0;
}

float LinearGain(int level) { return static_cast<float>(std::pow(10.0, level / 2000.0)); }

int LevelOf(float gain)
{
    if (!(gain > 0.0f)) return DSBVOLUME_MIN;
    return Clamp(static_cast<int>(100.0f * 20.0f * std::log10(gain)), DSBVOLUME_MIN, DSBVOLUME_MAX);
}

// A 3D buffer's level and pan from its two channel volumes, its stored pan
// and the two results of the engine's model: the levels of both sides, the
// louder one the volume and their difference the pan.
void Levels3D(const SoundBufferRecord *buffer, int *level, int *pan)
{
    const float p = buffer->pan3D, f = buffer->volume3D;
    float left = LinearGain(buffer->channelVolume[0]) * (p < 0.0f ? 1.0f + p : 1.0f);
    float right = LinearGain(buffer->channelVolume[buffer->format.nChannels > 1 ? 1 : 0]) * (p > 0.0f ? 1.0f - p : 1.0f);
    const int storedPan = Clamp(buffer->pan, -SOUND_PAN_LIMIT, SOUND_PAN_LIMIT);
    if (storedPan > 0) left *= LinearGain(-storedPan);
    if (storedPan < 0) right *= LinearGain(storedPan);
    const int leftLevel = LevelOf(f * left), rightLevel = LevelOf(f * right);
    *level = leftLevel > rightLevel ? leftLevel : rightLevel;
    *pan = Clamp(rightLevel - leftLevel, -SOUND_PAN_LIMIT, SOUND_PAN_LIMIT);
}

int DsBufferApplyVolumePan(SoundBufferRecord *buffer)
{
    if (buffer->platformObject == nullptr) return -1;
    IDirectSoundBuffer *object = Object(buffer);
    if (buffer->format.nChannels > 2) {
        object->SetVolume(Clamp(buffer->channelVolume[0], DSBVOLUME_MIN, DSBVOLUME_MAX));
        object->SetPan(buffer->pan);
        return 0;
    }
    int volume = 0, pan = 0;
    if (buffer->is3D) {
        Levels3D(buffer, &volume, &pan);
        object->SetPan(pan);
        object->SetVolume(volume);
        return 0;
    }
    DirectSoundVolumePan(buffer->channelVolume[0], Clamp(buffer->pan, -SOUND_PAN_LIMIT, SOUND_PAN_LIMIT), &volume,
                         &pan);
    object->SetPan(pan);
    object->SetVolume(volume);
    return 0;
}

int DsBufferLock(SoundBufferRecord *buffer, int offset, int bytes, void **pointer1, int *size1, void **pointer2,
                       int *size2)
{
    if (buffer->platformObject == nullptr || offset < 0 || bytes < 0) return -1;
    DWORD n1 = 0, n2 = 0;
    void *p1 = nullptr, *p2 = nullptr;
    if (FAILED(Object(buffer)->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(bytes), &p1, &n1, &p2, &n2, 0)))
        return -1;
    *pointer1 = p1;
    *size1 = static_cast<int>(n1);
    *pointer2 = p2;
    *size2 = static_cast<int>(n2);
    return 0;
}

int DsBufferUnlock(SoundBufferRecord *buffer, void *pointer1, int size1, void *pointer2, int size2)
{
    if (buffer->platformObject == nullptr) return -1;
    return FAILED(Object(buffer)->Unlock(pointer1, static_cast<DWORD>(size1), pointer2, static_cast<DWORD>(size2)))
               ? -1
               : 0;
}

// DirectSound has no 3D of its own here: the engine's model gives the
// buffer's volume and pan.
int DsBufferCalc3D(SoundBufferRecord *buffer)
{
    Calc3DVolumePan(buffer);
    return DsBufferApplyVolumePan(buffer);
}

// No reverb without XAudio2.
int DsBufferSetReverb(SoundBufferRecord *, const ReverbParams *) { return 0; }

} // namespace

void DirectSoundVolumePan(int level, int pan, int *platformVolume, int *platformPan)
{
    const int v = Clamp(level, DSBVOLUME_MIN, DSBVOLUME_MAX) + 10000;
    const int leftFactor = pan < 0 ? 10000 + pan : 10000;
    const int rightFactor = pan < 0 ? 10000 : 10000 - pan;
    const int a = v * rightFactor / 10000;
    const int b = v * leftFactor / 10000;
    // The ratio of the quieter side is taken in single precision.
    if (a > b) {
        *platformVolume = a - 10000;
        *platformPan = static_cast<int>(10000.0f / static_cast<float>(a) * static_cast<float>(b)) - 10000;
    } else if (a < b) {
        *platformVolume = b - 10000;
        *platformPan = 10000 - static_cast<int>(10000.0f / static_cast<float>(b) * static_cast<float>(a));
    } else {
        *platformVolume = a - 10000;
        *platformPan = 0;
    }
}

// Only a 3D buffer under XAudio2 has a reverb: it stays on for a while
// after the buffer stops, so that its tail is heard. 0 while that is
// pending, -1 once nothing is.
int WinSoundBufferReverbTail(SoundBufferRecord *buffer)
{
    constexpr int32_t TAIL_MS = 3000;
    if (SoundOutputState.xaudio2Version == 0 || buffer->reverbSubmixVoice == nullptr || buffer->reverbTailState == 0)
        return -1;
    if (buffer->playing) return 0;
    const int32_t now = GetMillisecondCount();
    if (buffer->reverbTailState == 1) {
        buffer->reverbTailState = 2;
        buffer->reverbTailStart = now;
        return 0;
    }
    int64_t elapsed = static_cast<int64_t>(now) - buffer->reverbTailStart;
    if (now < buffer->reverbTailStart) elapsed += 0x7FFFFFFF;
    if (elapsed < TAIL_MS) return 0;
    buffer->reverbTailState = 0;
    static_cast<D_IXAudio2SubmixVoice *>(buffer->reverbSubmixVoice)->DisableEffect(0, D_XAUDIO2_COMMIT_NOW);
    return -1;
}

int WinSoundBufferHasObject(SoundBufferRecord *buffer) { return buffer->platformObject != nullptr ? 1 : 0; }

void ReleaseSpareSoundBuffers()
{
    SoundSpareBuffer kept[SOUND_SPARE_BUFFERS];
    AcquireSRWLockExclusive(&SoundOutputState.spareLock);
    for (int i = 0; i < SOUND_SPARE_BUFFERS; ++i) kept[i] = RemoveSpare(0);
    ReleaseSRWLockExclusive(&SoundOutputState.spareLock);
    for (const SoundSpareBuffer &spare : kept)
        if (spare.object != nullptr) SpareObject(spare)->Release();
}

const SoundOutputRecord DirectSoundOutput = {
    .Create = DsBufferCreate,
    .Init3D = WinSoundBufferInit3D,
    .Release = DsBufferRelease,
    .Play = DsBufferPlay,
    .Stop = DsBufferStop,
    .GetStatus = DsBufferGetStatus,
    .SetPosition = DsBufferSetPosition,
    .GetPosition = DsBufferGetPosition,
    .SetFrequency = DsBufferSetFrequency,
    .GetFrequency = DsBufferGetFrequency,
    .ApplyVolumePan = DsBufferApplyVolumePan,
    .Lock = DsBufferLock,
    .Unlock = DsBufferUnlock,
    .ReverbTail = WinSoundBufferReverbTail,
    .HasObject = WinSoundBufferHasObject,
    .Mix = NoSoundBufferMix,
    .Calc3D = DsBufferCalc3D,
    .SetReverb = DsBufferSetReverb,
};

const SoundOutputRecord *GetSoundOutputRecord(int kind)
{
    switch (kind) {
    case SOUND_OUTPUT_SOFTWARE_MIX: return &SoftwareMixSoundOutput;
    case SOUND_OUTPUT_DIRECTSOUND: return &DirectSoundOutput;
    case SOUND_OUTPUT_XAUDIO2: return &XAudio2SoundOutput;
    default: return nullptr;
    }
}

// The one place that asks which output runs.
const SoundOutputRecord *ChooseSoundOutput()
{
    int kind = SOUND_OUTPUT_DIRECTSOUND;
    if (SoundSystemFlags.softwareMixMode)
        kind = SOUND_OUTPUT_SOFTWARE_MIX;
    else if (SoundOutputState.useXAudio2 != 0 && SoundOutputState.xaudio2Version != 0)
        kind = SOUND_OUTPUT_XAUDIO2;
    SoundSystemFlags.output = GetSoundOutputRecord(kind);
    return SoundSystemFlags.output;
}

} // namespace Quarn
