// The sound area's internal declarations: the sound-buffer layer (one
// playable copy of PCM data, kept in the record in software-mix mode and
// handed to the chosen output's record of operations otherwise), the shared
// reference-counted PCM block behind it, the sound output device with its
// streaming thread, and the record each output fills. The sound handles, loaders and
// players build on these; programs see only Quarn/QnSound.h.
#pragma once

#include "Quarn/QnFile.h"
#include "Quarn/QnSound.h"
#include "Quarn/QnSound3D.h"
#include "Quarn/QnSoundMusic.h"
#include "Quarn/QnSoundDecode.h"
#include "Quarn/QnSoundStream.h"
#include "Quarn/QnSoundSoft.h"
#include "Base/QnHandle.h"
#include "Quarn/QnMath.h"
#include "Base/QnThread.h"
#include "Base/QnRingBuffer.h"

#include <cstddef>
#include <cstdint>

#include <windows.h>
#include <mmsystem.h>
#include <unknwn.h>

namespace Quarn {

// ---- Shared PCM ----------------------------------------------------------------

// One allocation: this header, then the PCM at the first 16-byte boundary
// after it, then (mono buffers played as stereo only) a copy of twice the
// size at the next 16-byte boundary.
struct SoundWaveData {
    void *data;
    void *stereoCopy;   // null when none
    int32_t size;       // data bytes
    int32_t refCount;
};

// Room before the data and after it, derived from the header's own size so
// that the 64-bit twin (24-byte header) gets the same guarantees.
constexpr size_t SOUND_WAVE_HEADER_ROOM = (sizeof(SoundWaveData) + 15) & ~static_cast<size_t>(15);
constexpr size_t SOUND_WAVE_PLAIN_EXTRA = SOUND_WAVE_HEADER_ROOM + 16;
constexpr size_t SOUND_WAVE_COPY_EXTRA = SOUND_WAVE_PLAIN_EXTRA + 32;
#if defined(__i386__)
static_assert(sizeof(SoundWaveData) == 16, "the 32-bit wave-data header is 16 bytes");
static_assert(SOUND_WAVE_PLAIN_EXTRA == 32 && SOUND_WAVE_COPY_EXTRA == 64,
              "32-bit blocks are size + 32, or size x 3 + 64 with a stereo copy");
#endif

SoundWaveData *AllocSoundWaveData(int size, int withStereoCopy);   // null on failure
SoundWaveData *AddSoundWaveDataRef(SoundWaveData *wave);
int ReleaseSoundWaveData(SoundWaveData *wave);   // -1 when the count was already 0 or less

// ---- Sound buffers -------------------------------------------------------------

constexpr int SOUNDBUFFER_MAX_CHANNELS = 8;
constexpr int SOUND_VOLUME_SILENT = -10000;   // hundredths of a decibel
constexpr int SOUND_PAN_LIMIT = 10000;

// The 3D placement of one buffer, in metres and radians. Stored here and
// copied into duplicates; only the 3D model reads it.
struct SoundBuffer3DBlock {
    VEC3F position;
    VEC3F front;
    VEC3F up;
    VEC3F velocity;
    float coneInnerAngle;
    float coneOuterAngle;
    float coneInnerVolume;
    float coneOuterVolume;
    float range;
    float innerRadius;
};

// ---- 3D records laid out as X3DAudio and the XAudio2 reverb expect them ----------
//
// MinGW ships no X3DAudio header: the records are declared here, packed to
// one byte as the library reads them.
#pragma pack(push, 1)
struct D_X3DAUDIO_CONE {
    float InnerAngle, OuterAngle;
    float InnerVolume, OuterVolume;
    float InnerLPF, OuterLPF;
    float InnerReverb, OuterReverb;
};
struct D_X3DAUDIO_DISTANCE_CURVE_POINT {
    float Distance;
    float DSPSetting;
};
struct D_X3DAUDIO_DISTANCE_CURVE {
    D_X3DAUDIO_DISTANCE_CURVE_POINT *pPoints;
    UINT32 PointCount;
};
struct D_X3DAUDIO_LISTENER {
    VEC3F OrientFront;
    VEC3F OrientTop;
    VEC3F Position;
    VEC3F Velocity;
    D_X3DAUDIO_CONE *pCone;
};
struct D_X3DAUDIO_EMITTER {
    D_X3DAUDIO_CONE *pCone;
    VEC3F OrientFront;
    VEC3F OrientTop;
    VEC3F Position;
    VEC3F Velocity;
    float InnerRadius;
    float InnerRadiusAngle;
    UINT32 ChannelCount;
    float ChannelRadius;
    float *pChannelAzimuths;
    D_X3DAUDIO_DISTANCE_CURVE *pVolumeCurve;
    D_X3DAUDIO_DISTANCE_CURVE *pLFECurve;
    D_X3DAUDIO_DISTANCE_CURVE *pLPFDirectCurve;
    D_X3DAUDIO_DISTANCE_CURVE *pLPFReverbCurve;
    D_X3DAUDIO_DISTANCE_CURVE *pReverbCurve;
    float CurveDistanceScaler;
    float DopplerScaler;
};
struct D_X3DAUDIO_DSP_SETTINGS {
    float *pMatrixCoefficients;
    float *pDelayTimes;
    UINT32 SrcChannelCount;
    UINT32 DstChannelCount;
    float LPFDirectCoefficient;
    float LPFReverbCoefficient;
    float ReverbLevel;
    float DopplerFactor;
    float EmitterToListenerAngle;
    float EmitterToListenerDistance;
    float EmitterVelocityComponent;
    float ListenerVelocityComponent;
};
// The published I3DL2 form of a reverb preset.
struct D_XAUDIO2FX_REVERB_I3DL2_PARAMETERS {
    float WetDryMix;
    INT32 Room;
    INT32 RoomHF;
    float RoomRolloffFactor;
    float DecayTime;
    float DecayHFRatio;
    INT32 Reflections;
    float ReflectionsDelay;
    INT32 Reverb;
    float ReverbDelay;
    float Diffusion;
    float Density;
    float HFReference;
};
// The native reverb record of XAudio2 2.8; 2.7's is the same without its
// last field.
struct D_XAUDIO2FX_REVERB_PARAMETERS {
    ReverbParams params;
    BOOL DisableLateField;
};
#pragma pack(pop)
#if defined(__x86_64__)
static_assert(sizeof(D_X3DAUDIO_LISTENER) == 56 && sizeof(D_X3DAUDIO_EMITTER) == 128 &&
                  sizeof(D_X3DAUDIO_DSP_SETTINGS) == 56,
              "the 64-bit X3DAudio records");
#else
static_assert(sizeof(D_X3DAUDIO_LISTENER) == 52 && sizeof(D_X3DAUDIO_EMITTER) == 100 &&
                  sizeof(D_X3DAUDIO_DSP_SETTINGS) == 48,
              "the 32-bit X3DAudio records");
#endif
static_assert(sizeof(ReverbParams) == 52 && sizeof(D_XAUDIO2FX_REVERB_PARAMETERS) == 56,
              "the native reverb record is 52 bytes for 2.7 and 56 for 2.8");
static_assert(sizeof(D_XAUDIO2FX_REVERB_I3DL2_PARAMETERS) == 52, "an I3DL2 preset is 52 bytes");

struct SoundBufferRecord {
    int32_t valid;
    int32_t pan;                                  // -10000 left only .. 10000 right only
    int32_t channelVolume[SOUNDBUFFER_MAX_CHANNELS];   // hundredths of a decibel
    int32_t frequency;                            // Hz; -1 = the data's own rate
    int32_t length;                               // sample frames
    WAVEFORMATEX format;
    int32_t callerTag;
    int32_t streamFlag;
    SoundWaveData *wave;                          // record modes only
    int32_t playing;                              // record modes only
    int32_t playPosition;                         // frames
    int32_t submitPosition;                       // frames
    int32_t loop;
    int32_t softwarePanFactor;                    // -256..256
    int32_t softwareVolumeFactor;                 // 0..256
    int32_t reverbTailState;
    int32_t reverbTailStart;
    int32_t is3D;
    SoundBuffer3DBlock placement;
    int32_t dirty3D;
    float volume3D;                               // the engine's own 3D model
    float pan3D;
    // X3DAudio's view of the buffer; its pointers are set before each
    // calculation, so that a record may move.
    D_X3DAUDIO_EMITTER emitter;
    D_X3DAUDIO_CONE emitterCone;
    float channelAzimuths[SOUNDBUFFER_MAX_CHANNELS];
    void *platformObject;                         // IDirectSoundBuffer (or a voice)
    void *platformMemory;                         // DirectSound: the memory record its object plays
    void *reverbSubmixVoice;
    void *reverbEffect;
    void *voiceCallback;
    D_XAUDIO2FX_REVERB_PARAMETERS reverbParams;   // 2.7 sends the first 52 bytes
    int32_t voiceChannels;
    // XAudio2: the volumes, pan and frequency ratio the voice was last
    // given, so that a play repeating them makes no voice call.
    int32_t voiceSettingsKnown;
    int32_t appliedVolume[SOUNDBUFFER_MAX_CHANNELS];
    int32_t appliedPan;
    float appliedRatio;
};

// The stream refill's view of a locked buffer: one or two regions, the
// second always starting at buffer offset 0.
struct BufferWriteCursor {
    int32_t startOffset;
    int32_t size1;
    int32_t size2;
    uint8_t *region1;
    uint8_t *region2;
    int32_t written1;
    int32_t written2;
    int32_t left1;
    int32_t left2;
};

int SoundBufferCreate(SoundBufferRecord *buffer, int bytes, const WAVEFORMATEX *format, SoundBufferRecord *source,
                      int callerTag, int streamFlag, int is3D);
int SoundBufferDuplicate(SoundBufferRecord *destination, SoundBufferRecord *source, int is3D);
int SoundBufferRelease(SoundBufferRecord *buffer);
int SoundBufferPlay(SoundBufferRecord *buffer, int loop);
int SoundBufferStop(SoundBufferRecord *buffer, int switchReverbOff);
int SoundBufferGetStatus(SoundBufferRecord *buffer);   // 1 playing, 0 not, -1 invalid
int SoundBufferSetPosition(SoundBufferRecord *buffer, int byteOffset);
int SoundBufferGetPosition(SoundBufferRecord *buffer, int *playOffset, int *writeOffset);
int SoundBufferSetFrequency(SoundBufferRecord *buffer, int hz);
int SoundBufferGetFrequency(SoundBufferRecord *buffer, int *hz);
int SoundBufferSetPan(SoundBufferRecord *buffer, int pan);
int SoundBufferGetPan(SoundBufferRecord *buffer, int *pan);
int SoundBufferSetVolume(SoundBufferRecord *buffer, int volume);
int SoundBufferSetChannelVolume(SoundBufferRecord *buffer, int channel, int volume);
int SoundBufferGetChannelVolume(SoundBufferRecord *buffer, int channel, int *volume);
int SoundBufferApplyVolumePan(SoundBufferRecord *buffer);
int SoundBufferLock(SoundBufferRecord *buffer, int offset, int bytes, void **pointer1, int *size1, void **pointer2,
                    int *size2);
int SoundBufferUnlock(SoundBufferRecord *buffer, void *pointer1, int size1, void *pointer2, int size2);
int SoundBufferReverbTail(SoundBufferRecord *buffer);
int SoundBufferHasObject(SoundBufferRecord *buffer);
// Adds frames of a playing buffer to a 16-bit stereo accumulator (null only
// advances); software-mix mode only, 0 at once otherwise.
int SoundBufferMix(SoundBufferRecord *buffer, int frames, int16_t *accumulator);

// The software factors for a level in hundredths of a decibel and a pan.
int SoftwareVolumeFactor(int volume, int scaleFlag);
int SoftwarePanFactor(int pan);

// Where the next byte through a cursor goes: the first region while it has
// room, then the second; false when both are full.
bool NextCursorRegion(BufferWriteCursor *cursor, uint8_t **at, int32_t **written, int32_t **left);
// Writes silence through a cursor; the sample width comes from the format.
int FillBufferSilence(const WAVEFORMATEX *format, BufferWriteCursor *cursor, int bytes);

// ---- 3D sound (QnSound3D.cpp, Windows/Sound/QnSoundWin3D.cpp) --------------------

// The listener. The one-metre scale survives start-up; the rest is reset
// when the output starts.
struct SoundListenerPoseRecord {
    VEC3F position;   // metres
    VEC3F front;
    VEC3F up;         // (0, 0, 0) until a pose is set: it only tells changes
    VEC3F side;
    VEC3F velocity;   // metres
    float coneInnerAngle;
    float coneOuterAngle;
    float coneInnerVolume;
    float coneOuterVolume;
};
struct SoundListenerRecord {
    float oneMetre;   // world units per metre
    SoundListenerPoseRecord pose;
};
extern SoundListenerRecord SoundListener;

// Test hooks: how many 3D results were computed and listener changes
// refreshed the 3D sounds, and the last reverb record sent to a submix.
struct Sound3DHooksRecord {
    int32_t recomputations;
    int32_t refreshes;
    int32_t reverbBytesSent;
    uint8_t reverbSent[sizeof(D_XAUDIO2FX_REVERB_PARAMETERS)];
};
extern Sound3DHooksRecord Sound3DHooks;

constexpr int REVERB_PRESET_COUNT = 30;
extern const D_XAUDIO2FX_REVERB_I3DL2_PARAMETERS ReverbPresetTable[REVERB_PRESET_COUNT];
void ConvertI3DL2Preset28(const D_XAUDIO2FX_REVERB_I3DL2_PARAMETERS *preset, D_XAUDIO2FX_REVERB_PARAMETERS *native);
void ConvertI3DL2Preset27(const D_XAUDIO2FX_REVERB_I3DL2_PARAMETERS *preset, ReverbParams *native);
// The converted table of the XAudio2 version that runs (output start-up).
void BuildNativeReverbPresets();
// The converted preset in the 52-byte form; -1 for a bad number or without
// XAudio2.
int WinGetReverbPreset(int preset, ReverbParams *out);

int WinSoundBufferInit3D(SoundBufferRecord *buffer, SoundBufferRecord *source, int is3D);
// The X3DAudio listener from the engine's (output start-up and every
// listener setter).
void WinSetListener();
// The engine's own model of a buffer's 3D volume and pan (DirectSound).
void Calc3DVolumePan(SoundBufferRecord *buffer);
int Refresh3DSounds();
int SoundBufferSetReverbPreset(SoundBufferRecord *buffer, int preset);
int SoundBufferSetReverbParams(SoundBufferRecord *buffer, const ReverbParams *params);
int SoundBufferSet3DPosition(SoundBufferRecord *buffer, const VEC3F *position);
int SoundBufferSet3DVelocity(SoundBufferRecord *buffer, const VEC3F *velocity);
int SoundBufferSet3DRange(SoundBufferRecord *buffer, float range);
int SoundBufferSet3DInnerRadius(SoundBufferRecord *buffer, float radius);
int SoundBufferSet3DConeAngles(SoundBufferRecord *buffer, float innerAngle, float outerAngle);
int SoundBufferSet3DConeVolumes(SoundBufferRecord *buffer, float innerVolume, float outerVolume);
int SoundBufferSet3DOrientation(SoundBufferRecord *buffer, const VEC3F *frontPosition, const VEC3F *up);
int SoundBufferUpdate3D(SoundBufferRecord *buffer, int force);
int ResetSoundListener();

// ---- Sound output device -------------------------------------------------------

// DirectSound buffers kept after their sounds are deleted, and the most
// bytes they may hold together.
constexpr int SOUND_SPARE_BUFFERS = 4;
constexpr uint32_t SOUND_SPARE_BYTES_LIMIT = 16u << 20;

// One kept buffer: the object (IDirectSoundBuffer, null for an empty slot)
// and what it was made with.
struct SoundSpareBuffer {
    void *object;
    uint32_t flags;
    uint32_t bytes;
    WAVEFORMATEX format;
};

struct SoundOutputStateRecord {
    IUnknown *deviceInterface;   // IXAudio2 (2.8 or 2.7) or IDirectSound; null while no output exists
    int32_t useXAudio2;
    int32_t xaudio2Version;      // 8 or 7 while XAudio2 runs, else 0
    HMODULE xaudio2Module;       // "XAudio2_8.dll"
    HMODULE x3dAudioModule;      // "X3DAudio1_7.dll", with 2.7 only
    FARPROC xaudio2Create;
    FARPROC createAudioReverb;
    FARPROC x3dAudioInitialize;
    FARPROC x3dAudioCalculate;
    void *masteringVoice;        // of whichever version runs
    uint32_t outputChannelMask;
    int32_t outputChannelCount;
    uint8_t x3dAudioInstance[20];
    D_X3DAUDIO_LISTENER x3dListener;
    D_X3DAUDIO_CONE x3dListenerCone;
    D_XAUDIO2FX_REVERB_PARAMETERS reverbPresets28[REVERB_PRESET_COUNT];
    ReverbParams reverbPresets27[REVERB_PRESET_COUNT];
    // Test hooks: make start-up act as if "XAudio2_8.dll" or the 2.7 class
    // were not there.
    int32_t hideXAudio2_8;
    int32_t hideXAudio2_7;
    // Test hook: while set, what a voice's pass callback submits is handed
    // here instead of to the voice (0 taken, -1 refused), so that a test can
    // stand in for the system's audio thread and read the engine's PCM.
    int (*voiceSubmitHook)(SoundBufferRecord *buffer, const void *data, int bytes, void *context);
    int32_t useSoftwareSoundBuffers;
    int32_t midiMode;              // 0 MCI sequencer, 1 and 2 DirectMusic (SetMidiMode)
    int32_t outputSampleRate;
    // DirectMusic, in MIDI modes 1 and 2: the loader, the performance (both
    // IUnknown-derived) and the performance's master volume at start-up.
    IUnknown *musicLoader;
    IUnknown *musicPerformance;
    int32_t musicMasterVolume;
    // MCI sequencer: the open device and the temporary MIDI file it plays.
    uint32_t mciDevice;
    wchar_t temporaryMidiPath[1536];
    int32_t temporaryFileInUse;
    void *primaryBuffer;   // IDirectSoundBuffer
    void *silentBuffer;    // IDirectSoundBuffer
    // DirectSound buffers of deleted sounds, stopped, kept for the next
    // buffer of the same format and size (Windows/Sound/QnSoundWinBuffer.cpp).
    SRWLOCK spareLock;
    SoundSpareBuffer spareBuffers[SOUND_SPARE_BUFFERS];   // oldest first
    HANDLE streamThread;
    DWORD streamThreadId;
    volatile LONG streamStopState;   // 0 running, 1 stop requested, 2 stopped
};
extern SoundOutputStateRecord SoundOutputState;

// What the sound system keeps that the buffer layer reads: whether it is set
// up, the software-mix mode, the volume curve flag and the output chosen.
struct SoundOutputRecord;
struct SoundSystemFlagsRecord {
    int32_t setUp;
    int32_t softwareMixMode;
    int32_t volumeScaleFlag;
    const SoundOutputRecord *output;   // the output buffers are made on (ChooseSoundOutput)
};
extern SoundSystemFlagsRecord SoundSystemFlags;

int InitSoundOutput();
int ShutdownSoundOutput();
int StartSoundStreamThread();
int StopSoundStreamThread();
IUnknown *GetSoundDeviceInterface();

// ---- Sound handles and the sound system ------------------------------------------

constexpr int SOUND_MAX_BUFFERS = 10;
constexpr int STREAM_MAX_FILES = 3;

// One file of a stream sound.
struct StreamFileEntry {
    int8_t repeatCount;     // -1: loop from the loop start for ever; n: play n + 1 times
    int32_t dataType;       // the load's data type that made it
    void *image;            // the entry's own file image (memory types), else null
    int32_t imageBytes;
    STREAMACCESS stream;    // over the image, or the file read from disk
    int32_t loopStart;      // frames
    int32_t loopEnd;        // frames; -1 = the end of the file
    SoundDecoder decoder;
};
constexpr int SOUND_OUTPUT_RATE = 44100;

// The record behind a "Sound" handle. The stream half grows with stream
// sounds; a buffered sound keeps its PCM in the buffers and in the shared
// block below.
struct SoundRecord {
    HandleHeader header;
    HandleListNode node3D;          // in Sound3DList
    int32_t is3D;
    int32_t inPlayingList;
    HandleListNode playingNode;     // in SoundPlayingList
    int32_t deleteWhenStopped;
    HandleListNode autoDeleteNode;  // in SoundAutoDeleteList
    int32_t keepOnDeleteAll;
    int32_t bufferCount;
    int32_t suspended[SOUND_MAX_BUFFERS];
    int32_t wasPlaying[SOUND_MAX_BUFFERS];
    SoundBufferRecord buffers[SOUND_MAX_BUFFERS];
    WAVEFORMATEX format;
    int32_t streamFlag;
    int32_t playType;
    int32_t fileCount;
    int32_t largeBufferFlag;
    HandleListNode streamNode;      // in SoundStreamList
    // The stream half (stream sounds only); positions are buffer offsets in
    // bytes unless named frames.
    int32_t bufferOwner;            // the stream whose buffer this one plays through, -1: its own
    int32_t sharerCount;            // streams playing through this one's buffer
    int32_t bufferUser;             // the stream playing through this one's buffer now, -1: none
    int32_t deletionDeferred;       // deleted while sharers remain: freed with the last of them
    int32_t bufferSize;             // of the buffer played through (the owner's for a sharer)
    int32_t writePosition;          // -800: nothing written yet
    int32_t refillThreshold;        // refills only while the play position is between this and the write position
    StreamFileEntry files[STREAM_MAX_FILES + 1];
    uint8_t engineOpened[STREAM_MAX_FILES + 1];
    int32_t currentFile;
    int32_t passes;                 // completions of the current file
    int32_t bytesDecoded;           // taken from the current file
    int32_t totalFrames;
    int32_t streamPosition;         // bytes into the stream that have been heard
    int32_t lastBufferPosition;
    uint8_t streamActive;
    uint8_t endOfData;
    uint8_t wrapped;                // jumped back; the play position has not reached the jump yet
    uint8_t lastFileReached;
    int32_t loopRestartPosition;
    int32_t endOffset;
    int32_t endPlayPosition;
    int32_t loopOffset;
    int32_t emptyRestarts;          // files restarted without giving a byte since the last data
    int32_t dataBytes;
    void *pcm;                      // shared by the buffers and duplicated handles
    int32_t *pcmRefCount;           // the last handle frees block and counter
    int32_t currentBuffer;          // round robin of the latest play
    int32_t reverbPreset;
    ReverbParams reverbParams;
    int32_t channelVolume[SOUNDBUFFER_MAX_CHANNELS];      // hundredths of a decibel
    int32_t channelVolume255[SOUNDBUFFER_MAX_CHANNELS];   // as last set on the 0..255 scale
    int32_t pan;
    int32_t frequency;              // 0 = the data's own rate
    VEC3F position3D;
    float range3D;
    VEC3F velocity3D;
    uint8_t nextPlayChannelVolumeSet[SOUNDBUFFER_MAX_CHANNELS];
    uint8_t nextPlayPanSet;
    uint8_t nextPlayFrequencySet;
    uint8_t nextPlayPositionSet;
    uint8_t nextPlayRangeSet;
    uint8_t nextPlayVelocitySet;
    int32_t nextPlayChannelVolume[SOUNDBUFFER_MAX_CHANNELS];
    int32_t nextPlayPan;
    int32_t nextPlayFrequency;
    VEC3F nextPlayPosition;
    float nextPlayRange;
    VEC3F nextPlayVelocity;
};

// The record behind a "SoftSound" handle: a plain soft sound owns its
// samples (interleaved frames, left first); players grow their own half.
struct SoftSoundRecord {
    HandleHeader header;
    int32_t isPlayer;
    WAVEFORMATEX format;   // tag 1 with 8 or 16 bits, or tag 3 with 32-bit floats
    int32_t frames;
    void *samples;
    // Players only (QnSoundSoftPlayer.cpp); positions are buffer offsets in
    // bytes.
    HandleListNode playerNode;     // in the player list
    int32_t queuedFrames;
    RingBuffer queue;
    int32_t suspended;
    int32_t wasPlaying;
    SoundBufferRecord buffer;      // one second, played looping
    int32_t bufferSize;
    int32_t writePosition;
    int32_t endMarker;             // where the queued data ran out, -1 none
    int32_t lastPlayPosition;
    int32_t drained;               // everything queued has been heard
    int32_t lead;                  // the data kept ahead of the play position: one to two leads
    int32_t playing;
};
// The record behind a "Music" handle: a MIDI file image and its play state.
struct MusicRecord {
    HandleHeader header;
    int32_t playing;
    int32_t startedSeen;   // the player has reported it playing since its start
    int32_t volume;        // 0..255
    void *data;            // the file image, owned
    int32_t dataSize;
    int32_t startTime;     // ms of the player's clock at the start
    void *segment;         // the player's object for the piece
};

// The one background music and the piece the MIDI player plays.
struct MusicStateRecord {
    int32_t backgroundHandle;    // 0: none
    int32_t backgroundIsSound;   // the background music is a "Sound" handle
    int32_t midiPlaying;
    int32_t currentHandle;
    int32_t loop;
};
extern MusicStateRecord MusicState;

constexpr int SOUND_SINE_STEPS = 65536;

struct SoundSystemRecord {
    int32_t outputRate;
    int32_t playFileHandle;   // the sound PlaySoundFile started, -1 none
    TrackedLock sound3DListLock;
    TrackedLock playingListLock;
    TrackedLock streamListLock;
    HandleListNode sound3DListHead, sound3DListTail;
    HandleListNode streamListHead, streamListTail;
    HandleListNode softSoundPlayerListHead, softSoundPlayerListTail;
    HandleListNode autoDeleteListHead, autoDeleteListTail;
    HandleListNode playingListHead, playingListTail;
    int16_t sineTable[SOUND_SINE_STEPS];
};
extern SoundSystemRecord SoundSystem;

// The "Sound" type's lock, taken before any sound list lock.
TrackedLock *SoundTypeLock();

// The "Sound" type's lock for one scope. The lock keeps its owner's source
// name for diagnosis: the short tail is copied faster on every enter, which
// the per-frame services feel.
class SoundLockScope {
public:
    SoundLockScope(const char *file, int line) { TrackedLockEnter(SoundTypeLock(), file, line); }
    ~SoundLockScope() { TrackedLockLeave(SoundTypeLock()); }
    SoundLockScope(const SoundLockScope &) = delete;
    SoundLockScope &operator=(const SoundLockScope &) = delete;
};

int SetupSoundSystem();
int ShutdownSoundSystem();
int CreateSoundHandle(int is3D, int keepOnDeleteAll, int loading);
int OnSoundHandleDelete(HandleHeader *record);
int CreateMusicHandle();
int SuspendAllSounds(int suspend);
int PrunePlayingSoundList();
int DeleteFinishedAutoDeleteSounds();
// A live "Sound" record, or null; a loading one only when allowed.
SoundRecord *LookupSoundRecord(int handle, int allowLoading);

// ---- Loading ------------------------------------------------------------------------

constexpr int SOUND_DATA_TYPE_PCM = 0;
constexpr int SOUND_DATA_TYPE_STREAM_IMAGE = 2;
constexpr int SOUND_DATA_TYPE_STREAM_FILE = 3;
constexpr int SOUND_BUFFERED_SECONDS_LIMIT = 180;   // whole seconds a buffered sound may last

// What a load is made with, filled from the create-time settings.
struct SoundLoadParams {
    int32_t keepOnDeleteAll;
    int32_t is3D;
    int32_t dataType;
    int32_t pitchFlag;
    float pitchRate;
    int32_t timeStretchFlag;
    float timeStretchRate;
    int32_t loopStartMs;
    int32_t loopStartSamples;
    int32_t loopEndMs;
    int32_t loopEndSamples;
    int32_t ignoreLoopTags;
    int32_t decoderDisableMask;
    int32_t oggBytesPerSample;
    int32_t vorbisVariantFlag;
};

// The settings every later load reads.
struct SoundCreateSettingsRecord {
    int32_t is3D;
    int32_t dataType;
    int32_t pitchFlag;
    float pitchRate;
    float pitchCents;
    int32_t timeStretchFlag;
    float timeStretchRate;
    int32_t loopStartMs;
    int32_t loopEndMs;
    int32_t loopStartSamples;
    int32_t loopEndSamples;
    int32_t ignoreLoopTags;
    int32_t decoderDisableMask;
    int32_t oggBytesPerSample;
    int32_t keepOnDeleteAll;   // new sounds survive DeleteAllSoundHandles
};
extern SoundCreateSettingsRecord SoundCreateSettings;

// The defaults the sound system's set-up restores.
void ResetSoundCreateSettings();
void InitSoundLoadParams(SoundLoadParams *params);

int LoadSoundFileWithParams(const SoundLoadParams *params, const wchar_t *path, int bufferCount, int bufferOwner,
                            int asyncFlag, int loadingFlag);
int LoadSoundFromMemImageWithParams(const SoundLoadParams *params, int createHandle, int existingHandle,
                                    const void *image, int imageBytes, int bufferCount, int bufferOwner, int asyncFlag,
                                    int loadingFlag);
int LoadSoundMemByMemImageBase(SoundLoadParams *params, int handle, const void *image, int imageBytes,
                               int bufferCount, int bufferOwner, int loadingFlag);
int LoadSoundFileWorker(SoundLoadParams *params, int handle, const wchar_t *fullPath, int bufferCount,
                        int bufferOwner, int loadingFlag);
int CreateSoundHandleBuffers(const WAVEFORMATEX *format, int dataBytes, int streamFlag, int bufferCount, int handle,
                             int sourceHandle, int loadingFlag);
int ReadWholeSoundFile(const wchar_t *path, void **image, int *bytes, int reportErrors);
int ReadLoopTextFile(const wchar_t *path, int *loopStart, int *loopEnd);
int MakeLoopTextFileName(const wchar_t *path, wchar_t *out, int outBytes);
int BuildWavImage(void **image, int *bytes, const void *format, int formatBytes, const void *pcm, int pcmBytes);
int LoadIntroLoopSoundFilesWithParams(const SoundLoadParams *params, const wchar_t *introPath,
                                      const wchar_t *loopPath, int asyncFlag);
int LoadIntroLoopSoundImagesWithParams(const SoundLoadParams *params, const void *introImage, int introBytes,
                                       const void *loopImage, int loopBytes, int asyncFlag);
// Finds the loop points in loop-file text already in UTF-16; 0 with them, -1 without.
int ParseLoopText(const wchar_t *text, int *loopStart, int *loopEnd);

// ---- Stream sounds (QnSoundStream.cpp) ------------------------------------------------

// The load parameters may receive the loop points a file carries.
int AddSreamSound(SoundLoadParams *params, const STREAMACCESS *stream, int repeatCount, int handle, int dataType,
                  int *mayClose, int bufferOwner, int asyncJob);
int AppendStreamFromAccess(const STREAMACCESS *stream, int repeatCount, int handle, int dataType, int *mayClose,
                           int bufferOwner);
int AppendStreamFileWithParams(SoundLoadParams *params, const wchar_t *path, int repeatCount, int handle,
                               int dataType, int bufferOwner, int asyncJob);
int AppendStreamImageWithParams(SoundLoadParams *params, const void *image, int imageBytes, int repeatCount,
                                int handle, int dataType, int bufferOwner, int asyncJob);
int ReadWholeStream(const STREAMACCESS *stream, void **data, int *size);
int RefillStreamSound(int handle, int asyncJob);
int DecodeIntoWriteCursor(BufferWriteCursor *cursor, SoundDecoder *decoder, int bytes);
int AdvanceStreamFile(SoundRecord *sound, BufferWriteCursor *cursor, int playPosition);
// The stream position brought up to a buffer position (-1: the buffer's own).
void UpdateStreamSoundPosition(SoundRecord *sound, int bufferPosition);
int PrepareStreamSound(int handle, int asyncJob);
// The buffer a sound plays through: buffer 0 of a buffered sound, a stream
// sound's own buffer or its owner's. A shared buffer serves one stream at a
// time: held by another, it is refused (null), or with takeOver taken from
// it (that stream stops and must be started again). Resolving claims a free
// shared buffer.
SoundBufferRecord *GetStreamSoundBuffer(SoundRecord *sound, int takeOver);
// A stream sound's part of its deletion: 1 when sharers still play through
// its buffer and the record must stay, else 0 with its files closed.
int ReleaseStreamSound(SoundRecord *sound);

// ---- Soft sounds (QnSoundSoft.cpp) ------------------------------------------------------

constexpr int SOFTSOUND_MAX_CHANNELS = SOUNDBUFFER_MAX_CHANNELS;
constexpr WORD SOUND_FORMAT_TAG_FLOAT = 3;   // 32-bit IEEE floats

// A live plain soft sound, or null; a loading one only when allowed.
SoftSoundRecord *LookupPlainSoftSound(int handle, int allowLoading);
// Creation from the fixed and copied formats; formatSource -1 for none.
int CreateSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int frames, int floatFlag,
                          int formatSource, int asyncFlag);
int SoftSoundCreateWorker(int handle, int isPlayer, int channels, int bits, int rate, int frames, int floatFlag,
                          int formatSource, int loadingFlag);
// Fills a new record's format and (plain) allocates its samples; -1 for a
// format the sound layer cannot hold or a size past INT_MAX.
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int floatFlag, int frames,
                     int loadingFlag);
int OpenSoftSoundWithParams(const SoundLoadParams *params, const wchar_t *path, const void *image, int imageBytes,
                            int asyncFlag);
int SoftSoundDeleteCallback(HandleHeader *record);

// Players (QnSoundSoftPlayer.cpp). The "SoftSound" type's lock guards the
// player list and every player operation; it is recursive.
TrackedLock *SoftSoundTypeLock();
// The player half of AddSoftSoundData and of the delete callback.
int InitSoftSoundPlayer(SoftSoundRecord *player, int handle);
void ReleaseSoftSoundPlayer(SoftSoundRecord *player);
// One fill of a playing player's buffer from its queue; 0, -1 when the
// buffer's position cannot be read.
int FillSoftSoundPlayer(SoftSoundRecord *player);

// ---- Time stretch and pitch shift (QnSoundSoftStretch.cpp) -------------------------------

// Makes the sound `handle` from a plain soft sound through the pitch and
// time-stretch rates of the parameters: 0, or -1 .. -7 for the step that
// failed (working copy, doubling temporary, pitch temporary, stretch target,
// result, WAVE image, load). Every working soft sound is deleted.
int ApplySoftSoundRates(int handle, const SoundLoadParams *params, int softSound, int bufferCount, int asyncContext);
// The source stretched or resampled to the destination's length: plain soft
// sounds of one format and different lengths; 0 / -1.
int TimeStretchSoftSound(int source, int destination);
int ResampleSoftSound(int source, int destination);

// Test hooks: the passes ApplySoftSoundRates ran, and a step (1 .. 7) to
// fail as if its allocation had failed (0: none).
struct SoftSoundRatesHooksRecord {
    int32_t doublingPasses;
    int32_t finalPasses;
    int32_t failStep;
};
extern SoftSoundRatesHooksRecord SoftSoundRatesHooks;

// ---- Playing and settings ---------------------------------------------------------

// Moves the round robin to the next buffer and readies it with the play's
// settings: 0 ready, 1 it plays and restart is 0 (nothing done), -1 refused.
int PrepareNextSoundBuffer(SoundRecord *sound, int restart);
// Copies a play's channel volumes, pan, frequency and 3D values into the
// buffer it starts: each one-shot value once (its flag cleared), else the
// kept one.
void ApplySoundPlaySettings(SoundRecord *sound, SoundBufferRecord *buffer);
// A played 3D sound joins the playing list once (its reverb tail is watched).
void JoinSoundPlayingList(SoundRecord *sound, int handle);
// Stops every buffer of a buffered sound in order and forgets their
// suspension; -1 at the first buffer whose state cannot be told.
int StopSoundBuffers(SoundRecord *sound);
// The 0..255 scales and back, by the current volume curve.
int VolumeLevelFrom255(int volume);
int VolumeLevelTo255(int level);
int PanFrom255(int pan);

// Pumps while any of the handles plays (play type 0).
void WaitForSounds(const int *handles, int count);

// Stream sounds.
int PlayStreamSoundHandle(int handle, int playType, int restart);
// Readies a stream sound for a play under the "Sound" lock, with the play's
// settings: 0 ready, 1 it plays and restart is 0, -1 refused.
int PrepareStreamSoundPlay(SoundRecord *sound, int handle, int playType, int restart);
int StopStreamSoundHandle(int handle);
int IsStreamSoundPlaying(int handle);
int GetStreamSoundPosition(int handle);
int GetStreamSoundPositionMs(int handle);
int SetStreamSoundPosition(int bytes, int handle);
int SetStreamSoundPositionMs(int milliseconds, int handle);
int GetStreamSoundTotalFrames(int handle);

// ---- Tones and capture (QnSoundTone.cpp, QnSoundCapture.cpp) ------------------------

// One of the three tone buffers: mono 16-bit 44,100 Hz, 22,050 frames,
// played looping and refilled from a one-period table.
struct ToneRecord {
    SoundBufferRecord buffer;
    int32_t writePosition;   // next frame to write
    int32_t wavePosition;    // next frame of the table
    int32_t waveLength;      // frames in one period
    int16_t *waveTable;
    int32_t waveCapacity;    // bytes allocated for the table
    int32_t unmuteRequest, unmuteTime;   // full volume 16 ms after the time (ms)
    int32_t stopRequest, stopTime;       // stopped 16 ms after the time (ms)
};

struct ToneStateRecord {
    int32_t frequency;   // Hz, 0 = none yet
    int32_t playing;
    int32_t current;     // record that sounds, 0..2
    ToneRecord records[3];
};
extern ToneStateRecord ToneState;

struct CaptureStateRecord {
    int32_t capturing;
    int32_t frames;
    void *file;   // OutputFileHandle
};
extern CaptureStateRecord CaptureState;

int SetupToneBuffers();
int ShutdownToneBuffers();
// Writes 5,512 frames of the record's table at its write position; 0 / -1.
int RefillToneBuffer(int index);
// The refill, delayed unmute and delayed stop of the three records, under
// the "Sound" type's lock, which it takes only while a tone sounds or a
// delayed step is pending; the stream service calls it every pass.
void ServiceToneBuffers();
int FinishSoundCapture();
// Stops (1) or restarts (0) the sounding tone around a suspension.
int SuspendToneBuffer(int suspend);

// ---- Sound outputs -------------------------------------------------------------

// One entry per buffer operation an output provides (QnSoundOutputList.h).
struct SoundOutputRecord {
#define QN_SOUND_OP(name, result, params) result(*name) params;
#include "Sound/QnSoundOutputList.h"
#undef QN_SOUND_OP
};

constexpr int SOUND_OUTPUT_OP_COUNT = 0
#define QN_SOUND_OP(name, result, params) +1
#include "Sound/QnSoundOutputList.h"
#undef QN_SOUND_OP
    ;
static_assert(sizeof(SoundOutputRecord) == SOUND_OUTPUT_OP_COUNT * sizeof(void (*)()),
              "every row of the list is one entry of the output record");

constexpr int SOUND_OUTPUT_SOFTWARE_MIX = 0;
constexpr int SOUND_OUTPUT_DIRECTSOUND = 1;
constexpr int SOUND_OUTPUT_XAUDIO2 = 2;
constexpr int SOUND_OUTPUT_KIND_COUNT = 3;

// The software mix's record (QnSoundBuffer.cpp).
extern const SoundOutputRecord SoftwareMixSoundOutput;
// Each output's record by kind, null for an unknown kind (Windows half).
const SoundOutputRecord *GetSoundOutputRecord(int kind);
// Picks the record the buffer layer calls through from the software-mix flag
// and the output that started, and keeps it in SoundSystemFlags. Called when
// the output starts or ends and when the software-mix flag changes (which
// deletes every sound first, so no buffer changes output while it exists).
const SoundOutputRecord *ChooseSoundOutput();
// The chosen record (chosen on first use when nothing has chosen yet).
const SoundOutputRecord &CurrentSoundOutput();

// The operations that answer from the buffer's record, for the outputs that
// keep a buffer's position, frequency and PCM there.
int RecordSoundBufferGetPosition(SoundBufferRecord *buffer, int *playOffset, int *writeOffset);
int RecordSoundBufferGetFrequency(SoundBufferRecord *buffer, int *hz);
int RecordSoundBufferLock(SoundBufferRecord *buffer, int offset, int bytes, void **pointer1, int *size1,
                          void **pointer2, int *size2);
// The entry of an output that has no software mix: nothing to add.
int NoSoundBufferMix(SoundBufferRecord *buffer, int frames, int16_t *accumulator);

// Shared by the DirectSound and XAudio2 halves (Windows/Sound/QnSoundWinBuffer.cpp).
int WinSoundBufferReverbTail(SoundBufferRecord *buffer);
// Releases the DirectSound buffers kept for reuse; before the device goes.
void ReleaseSpareSoundBuffers();
int WinSoundBufferHasObject(SoundBufferRecord *buffer);
// The DirectSound volume and pan a level and a pan become (both sent as is).
void DirectSoundVolumePan(int level, int pan, int *platformVolume, int *platformPan);

// ---- What library start-up, end and the pump call ------------------------------

// (SetupSoundSystem, ShutdownSoundSystem, PrunePlayingSoundList and
// DeleteFinishedAutoDeleteSounds are declared with the sound system above.)
int SetupSoundDecoders();
int ShutdownSoundDecoders();
int StopBackgroundMusic();
int MusicDeleteCallback(HandleHeader *record);
// A live "Music" record, or null; a loading one only when allowed.
MusicRecord *LookupMusicRecord(int handle, int allowLoading);
int OpenMusicImageWorker(int handle, const void *image, int size, int loadingFlag);

// The MIDI player (Windows/Sound/QnSoundWinMidi.cpp).
int WinCreateMusicSegment(MusicRecord *music);
int WinReleaseMusicSegment(MusicRecord *music);
int WinPlayMusic(MusicRecord *music, int playType);
int WinStopMusic(MusicRecord *music);
int WinUpdateMusicState(MusicRecord *music);
int WinIsMusicPlaying(MusicRecord *music);
int WinGetMusicPosition(MusicRecord *music);
int WinGetMusicPlayPosition();
int WinSetMusicVolume(int volume);
// The temporary MIDI file goes with the output.
int ShutdownMidiOutput();
int ServiceStreamSounds();
int ServiceSoftSoundPlayers();
int UpdateMusicPlayState();

// ---- Paused while the window is inactive --------------------------------------

int SuspendAllSounds(int suspend);
int SuspendSoftSoundPlayers(int suspend);
int OnMidiMciNotify(WPARAM wParam, LPARAM lParam);

} // namespace Quarn
