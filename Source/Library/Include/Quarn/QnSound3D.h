// 3D sound as programs see it: one listener, and sounds loaded with the 3D
// flag placed around it with a position, velocity, audible range, cone and
// orientation, plus an I3DL2 reverb under XAudio2. Positions, velocities,
// ranges and radii are in world units, divided by the one-metre scale; angles
// in radians. Every call returns 0 or -1, and -1 while the sound output is not
// running or for a sound made without the 3D flag.
#pragma once

#include "Quarn/QnMath.h"

#include <cstdint>

namespace Quarn {

// The native reverb parameters of XAudio2 (52 bytes).
#pragma pack(push, 1)
struct ReverbParams {
    float WetDryMix;
    uint32_t ReflectionsDelay;   // ms
    uint8_t ReverbDelay;
    uint8_t RearDelay;
    uint8_t PositionLeft;
    uint8_t PositionRight;
    uint8_t PositionMatrixLeft;
    uint8_t PositionMatrixRight;
    uint8_t EarlyDiffusion;
    uint8_t LateDiffusion;
    uint8_t LowEQGain;
    uint8_t LowEQCutoff;
    uint8_t HighEQGain;
    uint8_t HighEQCutoff;
    float RoomFilterFreq;
    float RoomFilterMain;
    float RoomFilterHF;
    float ReflectionsGain;
    float ReverbGain;
    float DecayTime;
    float Density;
    float RoomSize;
};
#pragma pack(pop)

// Reverb presets 0-29: FOREST, DEFAULT, GENERIC, PADDEDCELL, ROOM, BATHROOM,
// LIVINGROOM, STONEROOM, AUDITORIUM, CONCERTHALL, CAVE, ARENA, HANGAR,
// CARPETEDHALLWAY, HALLWAY, STONECORRIDOR, ALLEY, CITY, MOUNTAINS, QUARRY,
// PLAIN, PARKINGLOT, SEWERPIPE, UNDERWATER, SMALLROOM, MEDIUMROOM, LARGEROOM,
// MEDIUMHALL, LARGEHALL, PLATE.

// ---- The listener ----
// Only before the sound system starts; a value <= 0 means 1.0.
int SetSound3DOneMetre(float units);
int SetSoundListenerPose(VEC3F position, VEC3F frontPosition, VEC3F up);
int SetSoundListenerPoseUpY(VEC3F position, VEC3F frontPosition);
int SetSoundListenerVelocity(VEC3F velocity);
int SetSoundListenerConeAngles(float angleA, float angleB);
int SetSoundListenerConeVolumes(float innerVolume, float outerVolume);

// ---- Per sound (every buffer of the handle) ----
int SetSoundHandle3DPosition(VEC3F position, int handle);
int SetSoundHandle3DVelocity(VEC3F velocity, int handle);
int SetSoundHandle3DRange(float range, int handle);
int SetSoundHandle3DInnerRadius(float radius, int handle);
int SetSoundHandle3DConeAngles(float angleA, float angleB, int handle);
int SetSoundHandle3DConeVolumes(float innerVolume, float outerVolume, int handle);
int SetSoundHandle3DOrientation(VEC3F frontPosition, VEC3F up, int handle);
int SetSoundHandle3DOrientationUpY(VEC3F frontPosition, int handle);
int SetSoundHandleReverbPreset(int preset, int handle);
int SetSoundHandleReverbParams(const ReverbParams *params, int handle);
int GetSoundHandle3DReverbParam(ReverbParams *params, int handle);
// Every 3D sound, or only those played since their reverb last went quiet.
int SetAllSoundsReverbPreset(int preset, int playedOnly);
int SetAllSoundsReverbParams(const ReverbParams *params, int playedOnly);
// The converted preset; XAudio2 only.
int GetReverbPresetParams(ReverbParams *params, int preset);

// ---- For the next play only ----
int SetNextPlay3DPosition(VEC3F position, int handle);
int SetNextPlay3DRange(float range, int handle);
int SetNextPlay3DVelocity(VEC3F velocity, int handle);

} // namespace Quarn
