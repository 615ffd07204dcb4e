// The engine's own declarations of the XAudio2 interfaces it calls, for the
// two versions it drives: 2.8 from "XAudio2_8.dll" (made by XAudio2Create)
// and 2.7 through COM. The engine objects differ between them (2.7 lists and
// describes devices and is initialised after creation; 2.8 is initialised
// by its creator and takes a device id and a stream category for its
// mastering voice); the voices share one vtable shape, and only 2.8's
// mastering voice reports its channel mask. Also the voice callback the
// engine implements, the XAudio2 half of the sound output that
// Windows/Sound/QnSoundWin.cpp starts, and the XAudio2 output's record of
// buffer operations.
#pragma once

#include "Sound/QnSound.h"

#include <windows.h>
#include <mmreg.h>
#include <unknwn.h>

#include <cstdint>

namespace Quarn {

// XAudio2 lays its structures out with 1-byte packing, in both versions.
#pragma pack(push, 1)

struct D_XAUDIO2_BUFFER {
    UINT32 Flags;
    UINT32 AudioBytes;
    const BYTE *pAudioData;
    UINT32 PlayBegin;
    UINT32 PlayLength;
    UINT32 LoopBegin;
    UINT32 LoopLength;
    UINT32 LoopCount;
    void *pContext;
};

struct D_XAUDIO2_SEND_DESCRIPTOR {
    UINT32 Flags;
    void *pOutputVoice;
};

struct D_XAUDIO2_VOICE_SENDS {
    UINT32 SendCount;
    D_XAUDIO2_SEND_DESCRIPTOR *pSends;
};

struct D_XAUDIO2_EFFECT_DESCRIPTOR {
    IUnknown *pEffect;
    BOOL InitialState;
    UINT32 OutputChannels;
};

struct D_XAUDIO2_EFFECT_CHAIN {
    UINT32 EffectCount;
    D_XAUDIO2_EFFECT_DESCRIPTOR *pEffectDescriptors;
};

// 2.7 only: what GetDeviceDetails reports of an output device.
struct D_XAUDIO2_DEVICE_DETAILS {
    WCHAR DeviceID[256];
    WCHAR DisplayName[256];
    INT32 Role;
    WAVEFORMATEXTENSIBLE OutputFormat;
};

// The counters of GetPerformanceData (2.8 layout; 2.7 has no XMA fields at
// the end, which the engine never reads).
struct D_XAUDIO2_PERFORMANCE_DATA {
    UINT64 AudioCyclesSinceLastQuery;
    UINT64 TotalCyclesSinceLastQuery;
    UINT32 MinimumCyclesPerQuantum;
    UINT32 MaximumCyclesPerQuantum;
    UINT32 MemoryUsageInBytes;
    UINT32 CurrentLatencyInSamples;
    UINT32 GlitchesSinceEngineStarted;
    UINT32 ActiveSourceVoiceCount;
    UINT32 TotalSourceVoiceCount;
    UINT32 ActiveSubmixVoiceCount;
    UINT32 ActiveResamplerCount;
    UINT32 ActiveMatrixMixCount;
    UINT32 ActiveXmaSourceVoices;
    UINT32 ActiveXmaStreams;
};

struct D_XAUDIO2_FILTER_PARAMETERS {
    int Type;
    float Frequency;
    float OneOverQ;
};

#pragma pack(pop)

constexpr int D_XAUDIO2_LOW_PASS_FILTER = 0;
constexpr UINT32 D_XAUDIO2_COMMIT_NOW = 0;
constexpr UINT32 D_XAUDIO2_DEFAULT_CHANNELS = 0;
constexpr UINT32 D_XAUDIO2_SEND_USEFILTER = 0x80;
constexpr UINT32 D_XAUDIO2_PROCESSOR_2_8 = 0x00000001;   // the first processor
constexpr UINT32 D_XAUDIO2_PROCESSOR_2_7 = 0xFFFFFFFF;   // any processor
constexpr int D_AUDIO_CATEGORY_GAME_EFFECTS = 6;
constexpr float D_XAUDIO2_MIN_FREQ_RATIO = 1.0f / 1024.0f;

// Voices are not COM objects: no IUnknown, destroyed by DestroyVoice.
struct D_IXAudio2Voice {
    virtual void STDMETHODCALLTYPE GetVoiceDetails(void *details) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputVoices(const D_XAUDIO2_VOICE_SENDS *sends) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEffectChain(const D_XAUDIO2_EFFECT_CHAIN *chain) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableEffect(UINT32 index, UINT32 operationSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisableEffect(UINT32 index, UINT32 operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetEffectState(UINT32 index, BOOL *enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEffectParameters(UINT32 index, const void *parameters, UINT32 bytes,
                                                          UINT32 operationSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEffectParameters(UINT32 index, void *parameters, UINT32 bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFilterParameters(const void *parameters, UINT32 operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetFilterParameters(void *parameters) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputFilterParameters(void *destination, const void *parameters,
                                                                UINT32 operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetOutputFilterParameters(void *destination, void *parameters) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVolume(float volume, UINT32 operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetVolume(float *volume) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetChannelVolumes(UINT32 channels, const float *volumes,
                                                        UINT32 operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetChannelVolumes(UINT32 channels, float *volumes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputMatrix(void *destination, UINT32 sourceChannels,
                                                      UINT32 destinationChannels, const float *matrix,
                                                      UINT32 operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetOutputMatrix(void *destination, UINT32 sourceChannels,
                                                   UINT32 destinationChannels, float *matrix) = 0;
    virtual void STDMETHODCALLTYPE DestroyVoice() = 0;
};

struct D_IXAudio2SourceVoice : D_IXAudio2Voice {
    virtual HRESULT STDMETHODCALLTYPE Start(UINT32 flags, UINT32 operationSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop(UINT32 flags, UINT32 operationSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const D_XAUDIO2_BUFFER *buffer, const void *wmaBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE FlushSourceBuffers() = 0;
    virtual HRESULT STDMETHODCALLTYPE Discontinuity() = 0;
    virtual HRESULT STDMETHODCALLTYPE ExitLoop(UINT32 operationSet) = 0;
    // 2.8 takes a flags argument that 2.7 does not: never called, so the
    // slot keeps its place without a signature that fits both.
    virtual void STDMETHODCALLTYPE GetStateSlot() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFrequencyRatio(float ratio, UINT32 operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetFrequencyRatio(float *ratio) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSourceSampleRate(UINT32 rate) = 0;
};

struct D_IXAudio2SubmixVoice : D_IXAudio2Voice {
};

// GetChannelMask exists in 2.8 only.
struct D_IXAudio2MasteringVoice : D_IXAudio2Voice {
    virtual HRESULT STDMETHODCALLTYPE GetChannelMask(DWORD *channelMask) = 0;
};

// Implemented by the engine (Quarn::SOUNDBUFFER_CALLBACK); not COM either.
struct D_IXAudio2VoiceCallback {
    virtual void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32 bytesRequired) = 0;
    virtual void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() = 0;
    virtual void STDMETHODCALLTYPE OnStreamEnd() = 0;
    virtual void STDMETHODCALLTYPE OnBufferStart(void *context) = 0;
    virtual void STDMETHODCALLTYPE OnBufferEnd(void *context) = 0;
    virtual void STDMETHODCALLTYPE OnLoopEnd(void *context) = 0;
    virtual void STDMETHODCALLTYPE OnVoiceError(void *context, HRESULT error) = 0;
};

// The 2.8 engine object.
struct D_IXAudio2_8 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterForCallbacks(void *callback) = 0;
    virtual void STDMETHODCALLTYPE UnregisterForCallbacks(void *callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSourceVoice(D_IXAudio2SourceVoice **voice, const WAVEFORMATEX *format,
                                                        UINT32 flags, float maxFrequencyRatio,
                                                        D_IXAudio2VoiceCallback *callback,
                                                        const D_XAUDIO2_VOICE_SENDS *sends,
                                                        const D_XAUDIO2_EFFECT_CHAIN *chain) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSubmixVoice(D_IXAudio2SubmixVoice **voice, UINT32 inputChannels,
                                                        UINT32 inputSampleRate, UINT32 flags, UINT32 processingStage,
                                                        const D_XAUDIO2_VOICE_SENDS *sends,
                                                        const D_XAUDIO2_EFFECT_CHAIN *chain) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateMasteringVoice(D_IXAudio2MasteringVoice **voice, UINT32 inputChannels,
                                                           UINT32 inputSampleRate, UINT32 flags, LPCWSTR deviceId,
                                                           const D_XAUDIO2_EFFECT_CHAIN *chain,
                                                           int streamCategory) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartEngine() = 0;
    virtual void STDMETHODCALLTYPE StopEngine() = 0;
    virtual HRESULT STDMETHODCALLTYPE CommitChanges(UINT32 operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetPerformanceData(D_XAUDIO2_PERFORMANCE_DATA *data) = 0;
    virtual void STDMETHODCALLTYPE SetDebugConfiguration(const void *configuration, void *reserved) = 0;
};

// The 2.7 engine object: device listing and Initialize come first, and the
// mastering voice takes a device index.
struct D_IXAudio2_7 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDeviceCount(UINT32 *count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceDetails(UINT32 index, D_XAUDIO2_DEVICE_DETAILS *details) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(UINT32 flags, UINT32 processor) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterForCallbacks(void *callback) = 0;
    virtual void STDMETHODCALLTYPE UnregisterForCallbacks(void *callback) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSourceVoice(D_IXAudio2SourceVoice **voice, const WAVEFORMATEX *format,
                                                        UINT32 flags, float maxFrequencyRatio,
                                                        D_IXAudio2VoiceCallback *callback,
                                                        const D_XAUDIO2_VOICE_SENDS *sends,
                                                        const D_XAUDIO2_EFFECT_CHAIN *chain) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSubmixVoice(D_IXAudio2SubmixVoice **voice, UINT32 inputChannels,
                                                        UINT32 inputSampleRate, UINT32 flags, UINT32 processingStage,
                                                        const D_XAUDIO2_VOICE_SENDS *sends,
                                                        const D_XAUDIO2_EFFECT_CHAIN *chain) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateMasteringVoice(D_IXAudio2MasteringVoice **voice, UINT32 inputChannels,
                                                           UINT32 inputSampleRate, UINT32 flags, UINT32 deviceIndex,
                                                           const D_XAUDIO2_EFFECT_CHAIN *chain) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartEngine() = 0;
    virtual void STDMETHODCALLTYPE StopEngine() = 0;
    virtual HRESULT STDMETHODCALLTYPE CommitChanges(UINT32 operationSet) = 0;
    virtual void STDMETHODCALLTYPE GetPerformanceData(D_XAUDIO2_PERFORMANCE_DATA *data) = 0;
    virtual void STDMETHODCALLTYPE SetDebugConfiguration(const void *configuration, void *reserved) = 0;
};

// The voice callback of one buffer: feeds its voice from the buffer's PCM
// on XAudio2's thread, without any engine lock.
class SOUNDBUFFER_CALLBACK final : public D_IXAudio2VoiceCallback {
public:
    explicit SOUNDBUFFER_CALLBACK(SoundBufferRecord *owner) : buffer(owner) {}
    void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32 bytesRequired) override;
    void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override {}
    void STDMETHODCALLTYPE OnStreamEnd() override {}
    void STDMETHODCALLTYPE OnBufferStart(void *) override {}
    void STDMETHODCALLTYPE OnBufferEnd(void *context) override;
    void STDMETHODCALLTYPE OnLoopEnd(void *) override {}
    void STDMETHODCALLTYPE OnVoiceError(void *, HRESULT) override {}

    SoundBufferRecord *buffer;
};

// ---- The XAudio2 halves (Windows/Sound/QnSoundWinXAudio2*.cpp) ---------------------------

// Start-up: 0 with XAudio2 running; -1 when it cannot be used (the flag is
// then cleared and the caller goes on with DirectSound).
int StartXAudio2Output();
int ShutdownXAudio2Output();
// Source voices are made by either engine object through the same slot;
// without sends a voice plays into the mastering voice.
HRESULT XAudio2CreateSourceVoice(D_IXAudio2SourceVoice **voice, const WAVEFORMATEX *format,
                                 D_IXAudio2VoiceCallback *callback, const D_XAUDIO2_VOICE_SENDS *sends = nullptr);

// 3D buffers (Windows/Sound/QnSoundWin3D.cpp): the reverb effect and the
// submix voice it runs on, holding native preset 0 and switched off; a
// native reverb record sent to the submix; the recomputation through
// X3DAudio.
HRESULT XAudio2CreateReverbSubmix(SoundBufferRecord *buffer, UINT32 channels);
int XAudio2BufferSetReverb(SoundBufferRecord *buffer, const ReverbParams *params);
int XAudio2BufferCalc3D(SoundBufferRecord *buffer);

// The XAudio2 output's record of buffer operations; position, frequency and
// lock are the record's own answers.
extern const SoundOutputRecord XAudio2SoundOutput;

// The channel gains a buffer's volumes and pan give (8 entries).
void XAudio2ChannelGains(const SoundBufferRecord *buffer, float *gains);

} // namespace Quarn
