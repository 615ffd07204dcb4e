// The XAudio2 twins of the sound-buffer layer: a buffer is a source voice
// that the engine feeds itself, 1/60 s at a time, from the buffer's PCM (or
// from its stereo copy, for a mono buffer played through a stereo voice) in
// the voice callback SOUNDBUFFER_CALLBACK. The play state and positions live
// in the buffer's record, so the XAudio2 output's record of operations, at
// the end, takes position, frequency and lock from the record's own answers.
// The buffer layer calls through it while the output is XAudio2.

#include "Windows/Sound/QnSoundWinXAudio2.h"

#include "Base/QnMemory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Quarn {

namespace {

D_IXAudio2SourceVoice *Voice(const SoundBufferRecord *buffer)
{
    return static_cast<D_IXAudio2SourceVoice *>(buffer->platformObject);
}

SOUNDBUFFER_CALLBACK *Callback(const SoundBufferRecord *buffer)
{
    return static_cast<SOUNDBUFFER_CALLBACK *>(buffer->voiceCallback);
}

// The voices and effect of a buffer, those that exist.
void DestroyVoices(SoundBufferRecord *buffer)
{
    // DestroyVoice returns once the voice's callbacks are over, so the
    // callback object can go right after.
    if (buffer->platformObject != nullptr) Voice(buffer)->DestroyVoice();
    if (buffer->reverbSubmixVoice != nullptr)
        static_cast<D_IXAudio2SubmixVoice *>(buffer->reverbSubmixVoice)->DestroyVoice();
    if (buffer->reverbEffect != nullptr) static_cast<IUnknown *>(buffer->reverbEffect)->Release();
    buffer->platformObject = nullptr;
    buffer->reverbSubmixVoice = nullptr;
    buffer->reverbEffect = nullptr;
}

void FreeCallback(SoundBufferRecord *buffer)
{
    if (buffer->voiceCallback == nullptr) return;
    SOUNDBUFFER_CALLBACK *callback = Callback(buffer);
    callback->~SOUNDBUFFER_CALLBACK();
    QN_FREE(callback);
    buffer->voiceCallback = nullptr;
}

// What a voice of the engine plays: 8- or 16-bit PCM frames of up to 8
// channels at a rate XAudio2 accepts.
bool IsVoiceFormat(const WAVEFORMATEX &format)
{
    constexpr DWORD MIN_RATE = 1000, MAX_RATE = 200000;
    return (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) && format.nChannels >= 1 &&
           format.nChannels <= SOUNDBUFFER_MAX_CHANNELS && format.nSamplesPerSec >= MIN_RATE &&
           format.nSamplesPerSec <= MAX_RATE && format.nBlockAlign == format.nChannels * format.wBitsPerSample / 8;
}

// A level in hundredths of a decibel as a linear gain.
float Gain(int level) { return static_cast<float>(std::pow(10.0, level / 2000.0)); }

} // namespace

// ---- The voice callback ------------------------------------------------------------

void STDMETHODCALLTYPE SOUNDBUFFER_CALLBACK::OnVoiceProcessingPassStart(UINT32 bytesRequired)
{
    SoundBufferRecord *b = buffer;
    const SoundWaveData *wave = b->wave;
    D_IXAudio2SourceVoice *voice = Voice(b);
    if (wave == nullptr || voice == nullptr) return;
    const uint8_t *data = static_cast<const uint8_t *>(wave->stereoCopy != nullptr ? wave->stereoCopy : wave->data);
    const int frameBytes = b->format.wBitsPerSample * b->voiceChannels / 8;
    int chunk = static_cast<int>(b->format.nSamplesPerSec / 60);
    if (chunk < 1) chunk = 1;
    const int length = b->length;
    if (frameBytes <= 0) return;

    int position = b->submitPosition;
    if (position < 0) position = 0;
    int64_t submitted = 0;
    while (submitted < bytesRequired) {
        // A position past the end (never set so by the engine, but written
        // from another thread) counts as the end too.
        if (position >= length) {
            if (!b->loop || length <= 0) {
                SoundBufferStop(b, 0);
                break;
            }
            position = 0;
        }
        int frames = length - position < chunk ? length - position : chunk;
        if (static_cast<int64_t>(frames) * frameBytes > bytesRequired)
            frames = static_cast<int>(bytesRequired / static_cast<UINT32>(frameBytes));
        if (frames <= 0) break;
        D_XAUDIO2_BUFFER submit = {};
        submit.AudioBytes = static_cast<UINT32>(frames * frameBytes);
        submit.pAudioData = data + static_cast<size_t>(position) * static_cast<size_t>(frameBytes);
        submit.pContext = b;
        const auto hook = SoundOutputState.voiceSubmitHook;
        if (hook != nullptr ? hook(b, submit.pAudioData, static_cast<int>(submit.AudioBytes), submit.pContext) != 0
                            : FAILED(voice->SubmitSourceBuffer(&submit, nullptr)))
            break;
        submitted += submit.AudioBytes;
        position += frames;
    }
    b->submitPosition = position;
}

void STDMETHODCALLTYPE SOUNDBUFFER_CALLBACK::OnBufferEnd(void *context)
{
    // What has been heard reaches the latest submission: the play position
    // moves in steps of up to one chunk.
    SoundBufferRecord *owner = static_cast<SoundBufferRecord *>(context);
    if (owner != nullptr) owner->playPosition = owner->submitPosition;
}

void XAudio2ChannelGains(const SoundBufferRecord *buffer, float *gains)
{
    for (int i = 0; i < SOUNDBUFFER_MAX_CHANNELS; ++i) gains[i] = Gain(buffer->channelVolume[i]);
    if (buffer->format.nChannels > 2) return;
    if (buffer->format.nChannels == 1) gains[1] = gains[0];
    const int pan = buffer->pan;
    if (pan < 0) gains[1] *= Gain(pan);
    if (pan > 0) gains[0] *= Gain(-pan);
}

// ---- The entries --------------------------------------------------------------------

namespace {

int XAudio2BufferCreate(SoundBufferRecord *buffer, int bytes, const WAVEFORMATEX *format,
                             SoundBufferRecord *source, int is3D)
{
    if (source != nullptr) {
        bytes = source->format.nBlockAlign * source->length;
        format = &source->format;
        if (source->wave == nullptr) return -1;
    }
    // Refused here rather than left to the voice, which may take a rate it
    // cannot play: the feeding serves 8- and 16-bit PCM in whole frames.
    if (!IsVoiceFormat(*format)) return -1;
    // Without 3D a mono buffer plays through a stereo voice, fed from a copy
    // holding every sample twice; 3D placement needs the mono voice.
    WAVEFORMATEX voiceFormat = *format;
    voiceFormat.cbSize = 0;
    const bool widen = !is3D && format->nChannels == 1;
    if (widen) {
        voiceFormat.nChannels = 2;
        voiceFormat.nBlockAlign = static_cast<WORD>(2 * format->wBitsPerSample / 8);
        voiceFormat.nAvgBytesPerSec = voiceFormat.nBlockAlign * voiceFormat.nSamplesPerSec;
    }
    buffer->voiceChannels = voiceFormat.nChannels;
    buffer->voiceSettingsKnown = 0;
    buffer->appliedRatio = 0.0f;

    buffer->wave = source != nullptr ? AddSoundWaveDataRef(source->wave) : AllocSoundWaveData(bytes, widen ? 1 : 0);
    if (buffer->wave == nullptr) return -1;

    void *memory = QN_ALLOC(sizeof(SOUNDBUFFER_CALLBACK));
    if (memory == nullptr) return -1;
    buffer->voiceCallback = new (memory) SOUNDBUFFER_CALLBACK(buffer);

    // A 3D voice sends through filters to the mastering voice and to its
    // own reverb submix.
    D_XAUDIO2_SEND_DESCRIPTOR sendList[2] = {};
    D_XAUDIO2_VOICE_SENDS sends = {2, sendList};
    if (is3D) {
        if (FAILED(XAudio2CreateReverbSubmix(buffer, voiceFormat.nChannels))) {
            DestroyVoices(buffer);
            FreeCallback(buffer);
            return -1;
        }
        sendList[0] = {D_XAUDIO2_SEND_USEFILTER, SoundOutputState.masteringVoice};
        sendList[1] = {D_XAUDIO2_SEND_USEFILTER, buffer->reverbSubmixVoice};
    }
    D_IXAudio2SourceVoice *voice = nullptr;
    if (FAILED(XAudio2CreateSourceVoice(&voice, &voiceFormat, Callback(buffer), is3D ? &sends : nullptr)) ||
        voice == nullptr) {
        DestroyVoices(buffer);
        FreeCallback(buffer);
        return -1;
    }
    buffer->platformObject = voice;
    return 0;
}

int XAudio2BufferRelease(SoundBufferRecord *buffer)
{
    DestroyVoices(buffer);
    FreeCallback(buffer);
    return 0;
}

int XAudio2BufferPlay(SoundBufferRecord *buffer, int)
{
    if (buffer->platformObject == nullptr) return -1;
    // Playing is set first: the callback may clear it as soon as the voice
    // runs.
    buffer->playing = 1;
    Voice(buffer)->Start(0, D_XAUDIO2_COMMIT_NOW);
    if (buffer->reverbSubmixVoice != nullptr) {
        static_cast<D_IXAudio2SubmixVoice *>(buffer->reverbSubmixVoice)->EnableEffect(0, D_XAUDIO2_COMMIT_NOW);
        buffer->reverbTailState = 1;
        buffer->reverbTailStart = 0;
    }
    return 0;
}

int XAudio2BufferStop(SoundBufferRecord *buffer, int switchReverbOff)
{
    if (buffer->platformObject == nullptr) return -1;
    Voice(buffer)->Stop(0, D_XAUDIO2_COMMIT_NOW);
    if (switchReverbOff && buffer->reverbSubmixVoice != nullptr)
        static_cast<D_IXAudio2SubmixVoice *>(buffer->reverbSubmixVoice)->DisableEffect(0, D_XAUDIO2_COMMIT_NOW);
    buffer->playing = 0;
    return 0;
}

int XAudio2BufferGetStatus(SoundBufferRecord *buffer)
{
    return buffer->platformObject != nullptr ? buffer->playing : -1;
}

int XAudio2BufferSetPosition(SoundBufferRecord *buffer, int byteOffset)
{
    if (buffer->platformObject == nullptr) return -1;
    // A position past the end is the end: the next pass stops or wraps.
    int frame = byteOffset / buffer->format.nBlockAlign;
    if (frame > buffer->length) frame = buffer->length;
    buffer->playPosition = frame;
    buffer->submitPosition = frame;
    Voice(buffer)->FlushSourceBuffers();
    return 0;
}

int XAudio2BufferSetFrequency(SoundBufferRecord *buffer, int hz)
{
    if (buffer->platformObject == nullptr) return -1;
    // Kept inside what the voice was made for (at most twice the data's
    // rate) and what XAudio2 can play at all.
    constexpr float MAX_RATIO = 2.0f;
    float ratio = hz > 0 ? static_cast<float>(hz) / static_cast<float>(buffer->format.nSamplesPerSec) : 1.0f;
    if (ratio < D_XAUDIO2_MIN_FREQ_RATIO) ratio = D_XAUDIO2_MIN_FREQ_RATIO;
    if (ratio > MAX_RATIO) ratio = MAX_RATIO;
    if (ratio == buffer->appliedRatio) return 0;
    buffer->appliedRatio = ratio;
    Voice(buffer)->SetFrequencyRatio(ratio, D_XAUDIO2_COMMIT_NOW);
    return 0;
}

int XAudio2BufferApplyVolumePan(SoundBufferRecord *buffer)
{
    if (buffer->platformObject == nullptr) return -1;
    if (buffer->voiceSettingsKnown && buffer->appliedPan == buffer->pan &&
        std::memcmp(buffer->appliedVolume, buffer->channelVolume, sizeof buffer->appliedVolume) == 0)
        return 0;
    buffer->voiceSettingsKnown = 1;
    buffer->appliedPan = buffer->pan;
    std::memcpy(buffer->appliedVolume, buffer->channelVolume, sizeof buffer->appliedVolume);
    float gains[SOUNDBUFFER_MAX_CHANNELS];
    XAudio2ChannelGains(buffer, gains);
    int channels = buffer->voiceChannels;
    if (channels > SOUNDBUFFER_MAX_CHANNELS) channels = SOUNDBUFFER_MAX_CHANNELS;
    Voice(buffer)->SetChannelVolumes(static_cast<UINT32>(channels), gains, D_XAUDIO2_COMMIT_NOW);
    return 0;
}

// Doubles the samples of one written region of the PCM into the stereo
// copy; a region that is not inside the PCM is left alone.
void RefreshStereoCopy(const SoundBufferRecord *buffer, const void *region, int bytes)
{
    const SoundWaveData *wave = buffer->wave;
    if (region == nullptr || bytes <= 0) return;
    const uint8_t *data = static_cast<const uint8_t *>(wave->data);
    const uint8_t *from = static_cast<const uint8_t *>(region);
    if (from < data || from + bytes > data + wave->size) return;
    const size_t offset = static_cast<size_t>(from - data);
    if (buffer->format.wBitsPerSample == 8) {
        uint8_t *copy = static_cast<uint8_t *>(wave->stereoCopy);
        for (size_t i = offset; i < offset + static_cast<size_t>(bytes); ++i) copy[i * 2] = copy[i * 2 + 1] = data[i];
    } else if (buffer->format.wBitsPerSample == 16) {
        const int16_t *samples = reinterpret_cast<const int16_t *>(data);
        int16_t *copy = static_cast<int16_t *>(wave->stereoCopy);
        for (size_t i = offset / 2; i < (offset + static_cast<size_t>(bytes)) / 2; ++i)
            copy[i * 2] = copy[i * 2 + 1] = samples[i];
    }
}

int XAudio2BufferUnlock(SoundBufferRecord *buffer, void *pointer1, int size1, void *pointer2, int size2)
{
    if (buffer->wave == nullptr || buffer->wave->stereoCopy == nullptr) return 0;
    RefreshStereoCopy(buffer, pointer1, size1);
    RefreshStereoCopy(buffer, pointer2, size2);
    return 0;
}

} // namespace

const SoundOutputRecord XAudio2SoundOutput = {
    .Create = XAudio2BufferCreate,
    .Init3D = WinSoundBufferInit3D,
    .Release = XAudio2BufferRelease,
    .Play = XAudio2BufferPlay,
    .Stop = XAudio2BufferStop,
    .GetStatus = XAudio2BufferGetStatus,
    .SetPosition = XAudio2BufferSetPosition,
    .GetPosition = RecordSoundBufferGetPosition,
    .SetFrequency = XAudio2BufferSetFrequency,
    .GetFrequency = RecordSoundBufferGetFrequency,
    .ApplyVolumePan = XAudio2BufferApplyVolumePan,
    .Lock = RecordSoundBufferLock,
    .Unlock = XAudio2BufferUnlock,
    .ReverbTail = WinSoundBufferReverbTail,
    .HasObject = WinSoundBufferHasObject,
    .Mix = NoSoundBufferMix,
    .Calc3D = XAudio2BufferCalc3D,
    .SetReverb = XAudio2BufferSetReverb,
};

} // namespace Quarn
