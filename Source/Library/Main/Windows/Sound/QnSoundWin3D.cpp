// 3D sound, the Windows half: the published I3DL2 reverb presets and their
// conversion into the native table of the XAudio2 version that runs, the
// X3DAudio listener and each buffer's emitter with its defaults, and under
// XAudio2 a 3D buffer's reverb submix and the recomputation through
// X3DAudioCalculate that sets its voice's frequency ratio, output matrices and
// filters. Output start-up builds the preset table; the buffer layer reaches
// the rest through the XAudio2 output's record and WinSoundBufferInit3D;
// Sound/QnSound3D.cpp calls WinSetListener and WinGetReverbPreset.

#include "Windows/Sound/QnSoundWinXAudio2.h"

#include "Base/QnLateBoundApi.h"

#include <cmath>
#include <cstring>

namespace Quarn {

namespace {

// Single-precision π, used below for the emitter's default inner-radius angle (π/4, a 45°
// half-angle) and for turning X3DAudio's filter coefficients into XAudio2 filter frequencies.
constexpr float PI_F = 3.14159265f;

// I3DL2 presets: WetDryMix, Room, RoomHF, RoomRolloffFactor, DecayTime,
// DecayHFRatio, Reflections, ReflectionsDelay, Reverb, ReverbDelay,
// Diffusion, Density, HFReference.
#define QN_I3DL2(room, roomHF, decay, decayHF, reflections, reflectionsDelay, reverb, reverbDelay, diffusion, \
                 density)                                                                                       \
    {100.0f, room, roomHF, 0.0f, decay, decayHF, reflections, reflectionsDelay, reverb, reverbDelay, diffusion,   \
     density, 5000.0f}

// X3DAudio calculation flags and the speaker bit that asks for the LFE one.
constexpr UINT32 CALCULATE_MATRIX = 0x1;
constexpr UINT32 CALCULATE_LPF_DIRECT = 0x8;
constexpr UINT32 CALCULATE_LPF_REVERB = 0x10;
constexpr UINT32 CALCULATE_REVERB = 0x20;
constexpr UINT32 CALCULATE_DOPPLER = 0x40;
constexpr UINT32 CALCULATE_REDIRECT_TO_LFE = 0x20000;
constexpr DWORD SPEAKER_LFE_BIT = 0x8;
// Capacity of the stack matrix in XAudio2BufferCalc3D, which refuses any source × destination
// count above it: 2 source channels to 8 speakers uses 16 entries, and 8 to 8 uses 64.
constexpr int MATRIX_ENTRIES = 256;

using X3DAudioCalculateFunction = void(__cdecl *)(const BYTE *, const D_X3DAUDIO_LISTENER *,
                                                   const D_X3DAUDIO_EMITTER *, UINT32, D_X3DAUDIO_DSP_SETTINGS *);
using CreateAudioReverbFunction = HRESULT(WINAPI *)(IUnknown **);

// Class id for CoCreateInstance when the running XAudio2 is not version 8, which has no direct
// reverb entry point.
constexpr GUID CLSID_AudioReverb_2_7 = {0x6A93130E, 0x1D53, 0x41D1, {0xA9, 0xCF, 0xE7, 0x58, 0x80, 0x0B, 0xB1, 0x79}};

// The emitter's distance curves, shared by every buffer; X3DAudio only
// reads them.
D_X3DAUDIO_DISTANCE_CURVE_POINT VolumePoints[] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
// With CurveDistanceScaler at its default of 14, the LFE level falls from 1 to 0 by a distance of
// 3.5 (0.25 × 14) and stays at 0 beyond that.
D_X3DAUDIO_DISTANCE_CURVE_POINT LfePoints[] = {{0.0f, 1.0f}, {0.25f, 0.0f}, {1.0f, 0.0f}};
// The reverb send starts at 0.5 next to the listener, reaches 1 at 10.5 units (0.75 × 14) and
// drops to 0 at 14.
D_X3DAUDIO_DISTANCE_CURVE_POINT ReverbPoints[] = {{0.0f, 0.5f}, {0.75f, 1.0f}, {1.0f, 0.0f}};
// Each curve's point count must match its array above, because X3DAudio reads exactly that many
// points.
D_X3DAUDIO_DISTANCE_CURVE VolumeCurve = {VolumePoints, 2};
D_X3DAUDIO_DISTANCE_CURVE LfeCurve = {LfePoints, 3};
D_X3DAUDIO_DISTANCE_CURVE ReverbCurve = {ReverbPoints, 3};

// Under XAudio2 a buffer's platform object is its source voice.
D_IXAudio2SourceVoice *Voice(const SoundBufferRecord *buffer)
{
    return static_cast<D_IXAudio2SourceVoice *>(buffer->platformObject);
}

D_IXAudio2SubmixVoice *Submix(const SoundBufferRecord *buffer)
{
    return static_cast<D_IXAudio2SubmixVoice *>(buffer->reverbSubmixVoice);
}

// The cast goes through a plain function-pointer type, the usual way to turn a FARPROC into a
// typed pointer without a function-cast warning.
template <typename Function>
Function EntryPoint(FARPROC proc)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// Because the test is written as !(v >= low), a NaN fails it and yields low: Clamp(NaN, 0, 2) is
// 0, and Clamp(3, 0, 2) is 2.
float Clamp(float v, float low, float high) { return !(v >= low) ? low : v > high ? high : v; }

} // namespace

// Index order is the preset number used by WinGetReverbPreset, so FOREST is preset 0, the one a
// new reverb submix starts with. Every entry gets WetDryMix 100, RoomRolloffFactor 0 and
// HFReference 5000 from the macro.
const D_XAUDIO2FX_REVERB_I3DL2_PARAMETERS ReverbPresetTable[REVERB_PRESET_COUNT] = {
    QN_I3DL2(-1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f),      // FOREST
    QN_I3DL2(-10000, 0, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100.0f, 100.0f),     // DEFAULT
    QN_I3DL2(-1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f),       // GENERIC
    QN_I3DL2(-1000, -6000, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f),      // PADDEDCELL
    QN_I3DL2(-1000, -454, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f),        // ROOM
    QN_I3DL2(-1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f),       // BATHROOM
    QN_I3DL2(-1000, -6000, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f),    // LIVINGROOM
    QN_I3DL2(-1000, -300, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f),         // STONEROOM
    QN_I3DL2(-1000, -476, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f),       // AUDITORIUM
    QN_I3DL2(-1000, -500, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f),        // CONCERTHALL
    QN_I3DL2(-1000, 0, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f),          // CAVE
    QN_I3DL2(-1000, -698, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f),        // ARENA
    QN_I3DL2(-1000, -1000, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f),      // HANGAR
    QN_I3DL2(-1000, -4000, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f),    // CARPETEDHALLWAY
    QN_I3DL2(-1000, -300, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f),       // HALLWAY
    QN_I3DL2(-1000, -237, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f),       // STONECORRIDOR
    QN_I3DL2(-1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f),        // ALLEY
    QN_I3DL2(-1000, -800, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f),      // CITY
    QN_I3DL2(-1000, -2500, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f),     // MOUNTAINS
    QN_I3DL2(-1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f),     // QUARRY
    QN_I3DL2(-1000, -2000, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f),     // PLAIN
    QN_I3DL2(-1000, 0, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f),        // PARKINGLOT
    QN_I3DL2(-1000, -1000, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f),          // SEWERPIPE
    QN_I3DL2(-1000, -4000, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f),      // UNDERWATER
    QN_I3DL2(-1000, -600, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f),        // SMALLROOM
    QN_I3DL2(-1000, -600, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f),      // MEDIUMROOM
    QN_I3DL2(-1000, -600, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f),     // LARGEROOM
    QN_I3DL2(-1000, -600, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f),      // MEDIUMHALL
    QN_I3DL2(-1000, -600, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f),     // LARGEHALL
    QN_I3DL2(-1000, -200, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f),              // PLATE
};
#undef QN_I3DL2

// ---- Reverb presets ---------------------------------------------------------------------

// XAudio2's published conversion, with the rear delay of outputs other than
// 7.1.
void ConvertI3DL2Preset27(const D_XAUDIO2FX_REVERB_I3DL2_PARAMETERS *preset, ReverbParams *native)
{
    // Millisecond limits: delays at or above them are stored one below, so a 0.300 s
    // ReflectionsDelay becomes 299 and FOREST's 0.088 s ReverbDelay becomes 84.
    constexpr float MAX_REFLECTIONS_DELAY = 300.0f;
    constexpr float MAX_REVERB_DELAY = 85.0f;
    const D_XAUDIO2FX_REVERB_I3DL2_PARAMETERS &p = *preset;
    ReverbParams &n = *native;
    n.RearDelay = 5;
    n.PositionLeft = n.PositionRight = 6;
    n.PositionMatrixLeft = n.PositionMatrixRight = 27;
    n.RoomSize = 100.0f;
    n.LowEQCutoff = 4;
    n.HighEQCutoff = 6;
    // Hundredths of a decibel become decibels: a Room of -1000 gives -10.
    n.RoomFilterMain = static_cast<float>(p.Room) / 100.0f;
    n.RoomFilterHF = static_cast<float>(p.RoomHF) / 100.0f;
    // When the ratio is 1 or more, -4·log10 is zero or negative and the low band is cut. For
    // CAVE's 1.30, -0.46 truncates to 0, so LowEQGain stays 8 and DecayTime becomes 2.91 × 1.30 ≈
    // 3.78.
    if (p.DecayHFRatio >= 1.0f) {
        int index = static_cast<int>(-4.0 * std::log10(p.DecayHFRatio));
        if (index < -8) index = -8;
        n.LowEQGain = static_cast<uint8_t>(index < 0 ? index + 8 : 8);
        n.HighEQGain = 8;
        n.DecayTime = p.DecayTime * p.DecayHFRatio;
    } else {
        // When the ratio is below 1, the high band is cut instead. FOREST's 0.54 gives 4·log10 ≈
        // -1.07, which truncates to -1, so HighEQGain is 7. The -8 floor keeps the gain at 0 or
        // above.
        int index = static_cast<int>(4.0 * std::log10(p.DecayHFRatio));
        if (index < -8) index = -8;
        n.LowEQGain = 8;
        n.HighEQGain = static_cast<uint8_t>(index < 0 ? index + 8 : 8);
        n.DecayTime = p.DecayTime;
    }
    float reflectionsDelay = p.ReflectionsDelay * 1000.0f;
    // ReflectionsDelay also has a floor of 1 ms, so 0.001 s stays 1. ReverbDelay has no floor:
    // 0.002 s gives 2.
    if (reflectionsDelay >= MAX_REFLECTIONS_DELAY)
        reflectionsDelay = MAX_REFLECTIONS_DELAY - 1.0f;
    else if (reflectionsDelay <= 1.0f)
        reflectionsDelay = 1.0f;
    n.ReflectionsDelay = static_cast<uint32_t>(reflectionsDelay);
    float reverbDelay = p.ReverbDelay * 1000.0f;
    if (reverbDelay >= MAX_REVERB_DELAY) reverbDelay = MAX_REVERB_DELAY - 1.0f;
    n.ReverbDelay = static_cast<uint8_t>(reverbDelay);
    n.ReflectionsGain = static_cast<float>(p.Reflections) / 100.0f;
    n.ReverbGain = static_cast<float>(p.Reverb) / 100.0f;
    // Diffusion 0–100 maps to 0–15 by truncation: FOREST's 79 gives 11 and 100 gives 15.
    n.EarlyDiffusion = static_cast<uint8_t>(15.0f * p.Diffusion / 100.0f);
    n.LateDiffusion = n.EarlyDiffusion;
    n.Density = p.Density;
    n.RoomFilterFreq = p.HFReference;
    n.WetDryMix = p.WetDryMix;
}

// The 2.8 layout is the 2.7 parameters plus the late-field switch, which is set here to 0.
void ConvertI3DL2Preset28(const D_XAUDIO2FX_REVERB_I3DL2_PARAMETERS *preset, D_XAUDIO2FX_REVERB_PARAMETERS *native)
{
    ConvertI3DL2Preset27(preset, &native->params);
    native->DisableLateField = 0;
}

void BuildNativeReverbPresets()
{
    // Only the table that matches the running version is filled. Any version other than 8 fills
    // the 2.7 table.
    for (int i = 0; i < REVERB_PRESET_COUNT; ++i) {
        if (SoundOutputState.xaudio2Version == 8)
            ConvertI3DL2Preset28(&ReverbPresetTable[i], &SoundOutputState.reverbPresets28[i]);
        else
            ConvertI3DL2Preset27(&ReverbPresetTable[i], &SoundOutputState.reverbPresets27[i]);
    }
}

// Returns 0 after copying the preset, or -1 for an out-of-range index or an XAudio2 version other
// than 7 or 8; in those cases *out is left untouched.
int WinGetReverbPreset(int preset, ReverbParams *out)
{
    if (preset < 0 || preset >= REVERB_PRESET_COUNT) return -1;
    switch (SoundOutputState.xaudio2Version) {
    case 8: *out = SoundOutputState.reverbPresets28[preset].params; return 0;
    case 7: *out = SoundOutputState.reverbPresets27[preset]; return 0;
    default: return -1;
    }
}

// ---- The listener and the emitters ---------------------------------------------------------

void WinSetListener()
{
    const SoundListenerPoseRecord &l = SoundListener.pose;
    D_X3DAUDIO_LISTENER &x = SoundOutputState.x3dListener;
    // X3DAudio needs a real top: the engine's starts as zero until a pose.
    const bool hasUp = l.up.x != 0.0f || l.up.y != 0.0f || l.up.z != 0.0f;
    x.OrientFront = l.front;
    x.OrientTop = hasUp ? l.up : VEC3F{0.0f, 1.0f, 0.0f};
    x.Position = l.position;
    x.Velocity = l.velocity;
    // The last four fields are, in X3DAudio's cone order, the inner and outer LPF and the inner
    // and outer reverb levels. They are fixed here, while the angles and volumes come from the
    // pose.
    SoundOutputState.x3dListenerCone = {l.coneInnerAngle, l.coneOuterAngle, l.coneInnerVolume, l.coneOuterVolume,
                                        0.0f, 0.25f, 0.708f, 1.0f};
    // X3DAudio keeps only this pointer, so the cone lives in the shared output state rather than
    // on the stack.
    x.pCone = &SoundOutputState.x3dListenerCone;
}

int WinSoundBufferInit3D(SoundBufferRecord *buffer, SoundBufferRecord *source, int)
{
    D_X3DAUDIO_EMITTER &e = buffer->emitter;
    // A duplicate takes the source's emitter, cone and channel azimuths whole, including its
    // ChannelCount.
    if (source != nullptr) {
        e = source->emitter;
        buffer->emitterCone = source->emitterCone;
        std::memcpy(buffer->channelAzimuths, source->channelAzimuths, sizeof buffer->channelAzimuths);
    } else {
        // In X3DAudio's field order: both angles 0, inner volume 0, outer volume 1, outer LPF 1
        // and outer reverb 1.
        buffer->emitterCone = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
        e = D_X3DAUDIO_EMITTER{};
        e.OrientFront = {0.0f, 0.0f, 1.0f};
        e.OrientTop = {0.0f, 1.0f, 0.0f};
        e.InnerRadius = 2.0f;
        e.InnerRadiusAngle = PI_F / 4.0f;
        e.ChannelCount = buffer->format.nChannels;
        e.ChannelRadius = 0.1f;
        std::memset(buffer->channelAzimuths, 0, sizeof buffer->channelAzimuths);
        e.CurveDistanceScaler = 14.0f;
        e.DopplerScaler = 1.0f;
    }
    // Pointers always name this buffer's own records.
    e.pCone = &buffer->emitterCone;
    e.pChannelAzimuths = buffer->channelAzimuths;
    // The curves are shared by every buffer; CurveDistanceScaler stretches them to world distance.
    e.pVolumeCurve = &VolumeCurve;
    e.pLFECurve = &LfeCurve;
    // With no LPF curves, X3DAudio derives the filter coefficients without a distance curve.
    e.pLPFDirectCurve = nullptr;
    e.pLPFReverbCurve = nullptr;
    e.pReverbCurve = &ReverbCurve;
    // XAudio2BufferCalc3D rebuilds the cone, range and inner radius from the placement block, so
    // the placement must be seeded here or the defaults or copied values would be lost on the
    // first recomputation.
    SoundBuffer3DBlock &p = buffer->placement;
    p.coneInnerAngle = buffer->emitterCone.InnerAngle;
    p.coneOuterAngle = buffer->emitterCone.OuterAngle;
    p.coneInnerVolume = buffer->emitterCone.InnerVolume;
    p.coneOuterVolume = buffer->emitterCone.OuterVolume;
    p.range = e.CurveDistanceScaler;
    p.innerRadius = e.InnerRadius;
    return 0;
}

// ---- XAudio2 ---------------------------------------------------------------------------------

HRESULT XAudio2CreateReverbSubmix(SoundBufferRecord *buffer, UINT32 channels)
{
    IUnknown *reverb = nullptr;
    HRESULT result = E_FAIL;
    // Version 8 creates the reverb through the resolved entry point; other versions go through
    // COM. If the needed function is missing, result stays E_FAIL.
    if (SoundOutputState.xaudio2Version == 8) {
        const auto create = EntryPoint<CreateAudioReverbFunction>(SoundOutputState.createAudioReverb);
        if (create != nullptr) result = create(&reverb);
    } else if (LateBoundApi.CoCreateInstance != nullptr) {
        void *object = nullptr;
        result = LateBoundApi.CoCreateInstance(CLSID_AudioReverb_2_7, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                               &object);
        reverb = static_cast<IUnknown *>(object);
    }
    // A success code that still returns no object counts as E_FAIL.
    if (FAILED(result) || reverb == nullptr) return FAILED(result) ? result : E_FAIL;
    buffer->reverbEffect = reverb;

    // The effect starts enabled, with its output channel count equal to the submix's.
    D_XAUDIO2_EFFECT_DESCRIPTOR effect = {reverb, TRUE, channels};
    D_XAUDIO2_EFFECT_CHAIN chain = {1, &effect};
    D_IXAudio2SubmixVoice *submix = nullptr;
    IUnknown *device = SoundOutputState.deviceInterface;
    const UINT32 rate = static_cast<UINT32>(SoundOutputState.outputSampleRate);
    // No send list is given, so the submix feeds XAudio2's mastering voice.
    result = SoundOutputState.xaudio2Version == 8
                 ? static_cast<D_IXAudio2_8 *>(device)->CreateSubmixVoice(&submix, channels, rate, 0, 0, nullptr,
                                                                          &chain)
                 : static_cast<D_IXAudio2_7 *>(device)->CreateSubmixVoice(&submix, channels, rate, 0, 0, nullptr,
                                                                          &chain);
    if (FAILED(result) || submix == nullptr) return FAILED(result) ? result : E_FAIL;
    // Must be stored before the preset is applied, because XAudio2BufferSetReverb does nothing
    // while this is null.
    buffer->reverbSubmixVoice = submix;
    ReverbParams preset0;
    WinGetReverbPreset(0, &preset0);
    XAudio2BufferSetReverb(buffer, &preset0);
    // The submix is left with preset 0 (FOREST) loaded but its effect switched off, and it stays
    // off until something enables it again.
    submix->DisableEffect(0, D_XAUDIO2_COMMIT_NOW);
    return S_OK;
}

int XAudio2BufferSetReverb(SoundBufferRecord *buffer, const ReverbParams *params)
{
    // Without a submix this returns 0 and stores nothing.
    if (buffer->reverbSubmixVoice == nullptr) return 0;
    buffer->reverbParams.params = *params;
    buffer->reverbParams.DisableLateField = 0;
    // Version 8 takes the whole structure including DisableLateField; for 2.7 only the leading
    // ReverbParams part is sent, in the older layout.
    const UINT32 bytes = SoundOutputState.xaudio2Version == 8 ? sizeof(D_XAUDIO2FX_REVERB_PARAMETERS)
                                                               : sizeof(ReverbParams);
    Sound3DHooks.reverbBytesSent = static_cast<int32_t>(bytes);
    // A copy of exactly the bytes handed to XAudio2 is kept in the hooks record, along with their
    // count.
    std::memcpy(Sound3DHooks.reverbSent, &buffer->reverbParams, bytes);
    Submix(buffer)->SetEffectParameters(0, &buffer->reverbParams, bytes, D_XAUDIO2_COMMIT_NOW);
    return 0;
}

int XAudio2BufferCalc3D(SoundBufferRecord *buffer)
{
    const auto calculate = EntryPoint<X3DAudioCalculateFunction>(SoundOutputState.x3dAudioCalculate);
    D_IXAudio2SourceVoice *voice = Voice(buffer);
    const UINT32 source = static_cast<UINT32>(buffer->voiceChannels);
    const UINT32 destination = static_cast<UINT32>(SoundOutputState.outputChannelCount);
    // Returns -1 before touching the emitter or the voice if X3DAudioCalculate was not resolved,
    // there is no voice, either channel count is 0, or the matrix would not fit.
    if (calculate == nullptr || voice == nullptr || source == 0 || destination == 0 ||
        source * destination > MATRIX_ENTRIES)
        return -1;

    // The emitter from the placement, kept inside what X3DAudio accepts; the
    // setters refuse what is not finite.
    const SoundBuffer3DBlock &p = buffer->placement;
    D_X3DAUDIO_EMITTER &e = buffer->emitter;
    D_X3DAUDIO_CONE &cone = buffer->emitterCone;
    e.Position = p.position;
    e.Velocity = p.velocity;
    e.OrientFront = p.front;
    e.OrientTop = p.up;
    e.InnerRadius = Clamp(p.innerRadius, 0.0f, 3.4e38f);
    // The range floor is the smallest normal float, so the scaler is never 0; a NaN range also
    // ends up at that floor.
    e.CurveDistanceScaler = Clamp(p.range, 1.17549435e-38f, 3.4e38f);
    cone.InnerAngle = p.coneInnerAngle;
    cone.OuterAngle = p.coneOuterAngle;
    cone.InnerVolume = Clamp(p.coneInnerVolume, 0.0f, 2.0f);
    cone.OuterVolume = Clamp(p.coneOuterVolume, 0.0f, 2.0f);
    e.pCone = &cone;
    e.pChannelAzimuths = buffer->channelAzimuths;
    e.ChannelCount = source;

    // Zero-filled so that any entries X3DAudio leaves unwritten stay silent.
    float matrix[MATRIX_ENTRIES] = {};
    D_X3DAUDIO_DSP_SETTINGS dsp = {};
    dsp.pMatrixCoefficients = matrix;
    dsp.SrcChannelCount = source;
    dsp.DstChannelCount = destination;
    // Never the delay flag: it needs a delay array.
    UINT32 flags = CALCULATE_MATRIX | CALCULATE_LPF_DIRECT | CALCULATE_LPF_REVERB | CALCULATE_REVERB |
                   CALCULATE_DOPPLER;
    // Redirection to the LFE channel is requested only when the output's channel mask includes the
    // low-frequency speaker.
    if (SoundOutputState.outputChannelMask & SPEAKER_LFE_BIT) flags |= CALCULATE_REDIRECT_TO_LFE;
    calculate(SoundOutputState.x3dAudioInstance, &SoundOutputState.x3dListener, &e, flags, &dsp);

    // The Doppler factor takes the place of any ratio the frequency set.
    constexpr float MAX_RATIO = 2.0f;
    // A Doppler factor of 2.7 is applied as 2.0, and a NaN factor as XAudio2's minimum ratio.
    const float ratio = Clamp(dsp.DopplerFactor, D_XAUDIO2_MIN_FREQ_RATIO, MAX_RATIO);
    buffer->appliedRatio = ratio;
    voice->SetFrequencyRatio(ratio, D_XAUDIO2_COMMIT_NOW);
    voice->SetOutputMatrix(SoundOutputState.masteringVoice, source, destination, matrix, D_XAUDIO2_COMMIT_NOW);
    // X3DAudio's coefficient 0..1 becomes XAudio2's radian frequency 2·sin(π/6·c): 1 gives 1.0, a
    // fully open filter, and 0.5 gives about 0.52. The last field sets 1/Q to 1.
    const D_XAUDIO2_FILTER_PARAMETERS direct = {D_XAUDIO2_LOW_PASS_FILTER,
                                                2.0f * std::sin(PI_F / 6.0f * dsp.LPFDirectCoefficient), 1.0f};
    voice->SetOutputFilterParameters(SoundOutputState.masteringVoice, &direct, D_XAUDIO2_COMMIT_NOW);
    if (buffer->reverbSubmixVoice != nullptr) {
        float reverbMatrix[SOUNDBUFFER_MAX_CHANNELS * SOUNDBUFFER_MAX_CHANNELS];
        // Every source channel feeds every submix channel at the same ReverbLevel: for stereo, all
        // four entries are equal. The array is sized for up to SOUNDBUFFER_MAX_CHANNELS source
        // channels.
        for (UINT32 i = 0; i < source * source; ++i) reverbMatrix[i] = dsp.ReverbLevel;
        // The submix was made with the buffer's channel count, so this matrix is source × source.
        voice->SetOutputMatrix(buffer->reverbSubmixVoice, source, source, reverbMatrix, D_XAUDIO2_COMMIT_NOW);
        const D_XAUDIO2_FILTER_PARAMETERS reverb = {D_XAUDIO2_LOW_PASS_FILTER,
                                                    2.0f * std::sin(PI_F / 6.0f * dsp.LPFReverbCoefficient), 1.0f};
        voice->SetOutputFilterParameters(buffer->reverbSubmixVoice, &reverb, D_XAUDIO2_COMMIT_NOW);
    }
    return 0;
}

} // namespace Quarn
