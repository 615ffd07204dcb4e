// The DirectSound output's record of buffer operations: each one on a
// DirectSound secondary buffer, with the engine's units (hundredths of a
// decibel, pan -10000..10000, Hz) turned into DirectSound's. Also the choice
// of the record the buffer layer (QnSoundBuffer.cpp) calls through, made
// from the software-mix flag and the output Windows/Sound/QnSoundWin.cpp
// started, and the two entries DirectSound and XAudio2 share. Only the
// buffer layer calls the entries.

#include "Windows/Sound/QnSoundWinXAudio2.h"

#include <dsound.h>

namespace Quarn {

namespace {

IDirectSound *Device() { return static_cast<IDirectSound *>(static_cast<void *>(SoundOutputState.deviceInterface)); }

IDirectSoundBuffer *Object(const SoundBufferRecord *buffer)
{
    return static_cast<IDirectSoundBuffer *>(buffer->platformObject);
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

DWORD LocationFlag() { return SoundOutputState.useSoftwareSoundBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC; }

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
    IDirectSoundBuffer *object = nullptr;
    if (FAILED(device->CreateSoundBuffer(&description, &object, nullptr))) {
        object = nullptr;
        description.dwFlags = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | LocationFlag();
        if (FAILED(device->CreateSoundBuffer(&description, &object, nullptr))) return -1;
    }
    buffer->platformObject = object;
    buffer->voiceChannels = format->nChannels;
    return 0;
}

int DsBufferRelease(SoundBufferRecord *buffer)
{
    if (buffer->platformObject != nullptr) Object(buffer)->Release();
    buffer->platformObject = nullptr;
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

// Only a 3D buffer under XAudio2 has a reverb whose tail is waited for, and
// 3D buffers get plain voices for now: nothing is ever pending.
int WinSoundBufferReverbTail(SoundBufferRecord *buffer)
{
    (void)buffer;
    return -1;
}

int WinSoundBufferHasObject(SoundBufferRecord *buffer) { return buffer->platformObject != nullptr ? 1 : 0; }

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
