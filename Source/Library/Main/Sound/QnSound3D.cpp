// 3D sound, the engine's half: the listener, the 3D settings of "Sound"
// handles and of their buffers, the settings of the next play, the reverb
// presets and parameters of handles, and when a buffer's 3D result is
// recomputed: at once while it plays, else before its next play. The result
// itself comes from the output's record (X3DAudio under XAudio2, the model
// below under DirectSound, nothing in the software mix). Programs call the
// public functions; the play path (QnSoundPlay.cpp, QnSoundStream.cpp) calls
// the buffer setters and SoundBufferUpdate3D; output start-up calls
// ResetSoundListener.

#include "Sound/QnSound.h"

#include <cmath>
#include <cstring>

namespace Quarn {

// Keeps one listener pose and one 3D block per buffer, both in metres. Public setters divide world
// units by SoundListener.oneMetre, reject non-finite input, and treat a change within a small
// tolerance as no change. A real change to the listener marks every 3D buffer of every sound on
// the 3D list, while a buffer setter marks only its own buffer. In either case a playing buffer is
// recomputed at once through the output's Calc3D, and any other buffer keeps dirty3D set until
// SoundBufferUpdate3D runs. Per-handle setters pass one value to every buffer of the sound, and
// reverb setters store a preset or custom parameters in the sound before passing them on to its
// buffers.
SoundListenerRecord SoundListener = {1.0f, {}};
Sound3DHooksRecord Sound3DHooks;

namespace {

constexpr float PI_F = 3.14159265f;
constexpr float TWO_PI = 6.2831855f;
// Compared per component after scaling to metres, so a value that moves by less than a
// millimetre-sized step causes no store and no recomputation.
constexpr float TOLERANCE = 0.001f;
// Finer tolerance for the unit front and up vectors of a buffer, whose components never exceed 1.
constexpr float ORIENTATION_TOLERANCE = 0.0001f;
// Floor for the source distance, so that Calc3DVolumePan never divides by zero when the source
// sits on the listener.
constexpr float MIN_DISTANCE = 1e-13f;
// Largest pan magnitude Calc3DVolumePan produces; a source directly to one side still leaks into
// the other channel.
constexpr float PAN_LIMIT = 0.8f;

// Listener and all-sound setters refuse to work until the sound system is set up and an output is
// running.
bool Ready() { return SoundSystemFlags.setUp != 0 && IsSoundOutputReady() != 0; }

bool Finite(float v) { return std::isfinite(v); }
bool Finite(const VEC3F &v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// Absolute difference: under TOLERANCE, 1.0005 and 1.0 are the same, but 1.002 and 1.0 are not.
bool Same(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }
bool Same(const VEC3F &a, const VEC3F &b, float tolerance)
{
    return Same(a.x, b.x, tolerance) && Same(a.y, b.y, tolerance) && Same(a.z, b.z, tolerance);
}

VEC3F Sub(const VEC3F &a, const VEC3F &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VEC3F Scale(const VEC3F &v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float Dot(const VEC3F &a, const VEC3F &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VEC3F Cross(const VEC3F &a, const VEC3F &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The unit vector of v; false (out untouched) when v has no direction, so
// that no zero or NaN direction is ever stored.
bool Normalise(const VEC3F &v, VEC3F *out)
{
    const float length = std::sqrt(Dot(v, v));
    // A NaN or infinite length fails this check as well, so a vector built from huge inputs never
    // becomes a stored direction.
    if (!Finite(length) || length < 1e-6f) return false;
    *out = Scale(v, 1.0f / length);
    return true;
}

// The unit side of a front and an up vector; when the up vector is zero or
// along the front, the next candidate that is not gives it.
VEC3F SideOf(const VEC3F &front, const VEC3F &up, const VEC3F &storedUp)
{
    // Tried in order. With front (0,0,1) and up (0,1,0), the cross product is (-1,0,0), which is
    // already unit length, so that is the side. The fixed axes cover a zero up and a stored up
    // that also lies along the front.
    const VEC3F candidates[] = {up, storedUp, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    VEC3F side = {1.0f, 0.0f, 0.0f};
    for (const VEC3F &candidate : candidates)
        if (Normalise(Cross(front, candidate), &side)) break;
    return side;
}

// Example: with oneMetre 100, a world position of (250, 0, 0) is stored as (2.5, 0, 0).
VEC3F Metres(const VEC3F &v) { return Scale(v, 1.0f / SoundListener.oneMetre); }
float Metres(float v) { return v / SoundListener.oneMetre; }

// Keeps a cone angle in 0..2π radians: -1 becomes 0 and 7 becomes 2π.
float ClampAngle(float angle) { return angle < 0.0f ? 0.0f : angle > TWO_PI ? TWO_PI : angle; }

// Only output status 1 counts as playing; an invalid buffer is never treated as playing.
bool Playing(SoundBufferRecord *buffer) { return buffer->valid && SoundBufferGetStatus(buffer) == 1; }

// A recomputation; a failing one leaves the buffer marked.
int Recompute(SoundBufferRecord *buffer)
{
    // The software mix has no 3D result, so this mode only clears the mark.
    if (!SoundSystemFlags.softwareMixMode) {
        ++Sound3DHooks.recomputations;
        // On failure the function returns before dirty3D is cleared, so a later
        // SoundBufferUpdate3D tries again.
        if (CurrentSoundOutput().Calc3D(buffer) != 0) return -1;
    }
    buffer->dirty3D = 0;
    return 0;
}

// Stores a changed value of a 3D buffer and marks it; a playing buffer is
// recomputed at once.
template <typename Store>
int Set3D(SoundBufferRecord *buffer, bool finite, bool unchanged, Store store)
{
    // A non-3D buffer or a non-finite value fails before the unchanged test, so a rejected value
    // never counts as already stored.
    if (!buffer->is3D || !finite) return -1;
    if (unchanged) return 0;
    store(buffer->placement);
    buffer->dirty3D = 1;
    // The result of Recompute is ignored; if it fails, dirty3D stays set and the buffer is
    // recomputed before its next play.
    if (Playing(buffer)) Recompute(buffer);
    return 0;
}

// A live, not loading, 3D "Sound" record, or null.
SoundRecord *Lookup3D(int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    return sound != nullptr && sound->is3D ? sound : nullptr;
}

template <typename Each>
int EachBuffer(SoundRecord *sound, Each each)
{
    // A null sound gives -1, so handle setters can pass Lookup3D's result straight in and report
    // an unknown handle.
    if (sound == nullptr) return -1;
    // bufferCount is also capped at the array size.
    for (int i = 0; i < sound->bufferCount && i < SOUND_MAX_BUFFERS; ++i) each(&sound->buffers[i]);
    return 0;
}

// Every sound of the 3D list, or of the played list, under that list's lock.
template <typename Each>
void EachListedSound(int playedOnly, Each each)
{
    SoundSystemRecord &s = SoundSystem;
    TrackedLock *lock = playedOnly ? &s.playingListLock : &s.sound3DListLock;
    HandleListNode *head = playedOnly ? &s.playingListHead : &s.sound3DListHead;
    HandleListNode *tail = playedOnly ? &s.playingListTail : &s.sound3DListTail;
    TrackedLockEnter(lock, __FILE__, __LINE__);
    // The head and tail are sentinels that are never visited. Every callback runs while the list's
    // lock is held.
    for (HandleListNode *node = head->next; node != tail; node = node->next)
        each(static_cast<SoundRecord *>(node->record));
    TrackedLockLeave(lock);
}

// The listener changed: store it for X3DAudio and refresh every 3D sound.
int ListenerChanged()
{
    // The listener is handed to the output before the refresh, so that recomputations see the new
    // pose.
    WinSetListener();
    return Refresh3DSounds();
}

bool ValidPreset(int preset) { return preset >= 0 && preset < REVERB_PRESET_COUNT; }

void SetSoundPreset(SoundRecord *sound, int preset)
{
    sound->reverbPreset = preset;
    // The result of the conversion is not checked; the preset number is stored either way.
    WinGetReverbPreset(preset, &sound->reverbParams);
    EachBuffer(sound, [&](SoundBufferRecord *b) {
        // Buffers that are not 3D are refused inside SoundBufferSetReverbPreset, and that refusal
        // is ignored here.
        if (b->valid) SoundBufferSetReverbPreset(b, preset);
    });
}

void SetSoundParams(SoundRecord *sound, const ReverbParams *params)
{
    // -1 marks the parameters as custom rather than taken from a preset.
    sound->reverbPreset = -1;
    sound->reverbParams = *params;
    EachBuffer(sound, [&](SoundBufferRecord *b) {
        if (b->valid) SoundBufferSetReverbParams(b, &sound->reverbParams);
    });
}

} // namespace

// ---- The listener -------------------------------------------------------------------

int ResetSoundListener()
{
    SoundListenerPoseRecord &l = SoundListener.pose;
    l.position = {0.0f, 0.0f, 0.0f};
    l.front = {0.0f, 0.0f, 1.0f};
    // A zero up is left for SideOf to replace: on the first pose call it falls through to the
    // stored up, then to (0,1,0).
    l.up = {0.0f, 0.0f, 0.0f};
    l.side = {1.0f, 0.0f, 0.0f};
    l.velocity = {0.0f, 0.0f, 0.0f};
    // Defaults are an inner cone of 150 degrees and an outer cone of 330 degrees, with the outer
    // part at 0.75 volume.
    l.coneInnerAngle = PI_F * 5.0f / 6.0f;
    l.coneOuterAngle = PI_F * 11.0f / 6.0f;
    l.coneInnerVolume = 1.0f;
    l.coneOuterVolume = 0.75f;
    WinSetListener();
    return 0;
}

int SetSound3DOneMetre(float units)
{
    // The scale is fixed once the output is ready, because every stored position and velocity is
    // already divided by it.
    if (IsSoundOutputReady()) return -1;
    // A zero, negative or non-finite scale falls back to 1, so one world unit is one metre.
    SoundListener.oneMetre = units > 0.0f && Finite(units) ? units : 1.0f;
    return 0;
}

int SetSoundListenerPose(VEC3F position, VEC3F frontPosition, VEC3F up)
{
    if (!Ready() || !Finite(position) || !Finite(frontPosition) || !Finite(up)) return -1;
    SoundListenerPoseRecord &l = SoundListener.pose;
    // The front is taken in world units, before the scale.
    VEC3F front = l.front;
    // The direction does not depend on the scale. If frontPosition equals position, Normalise
    // fails and the previous front is kept.
    Normalise(Sub(frontPosition, position), &front);
    const VEC3F side = SideOf(front, up, l.up);
    VEC3F top = l.up;
    // Re-derives the up at a right angle to both front and side. For front (0,0,1) and side
    // (-1,0,0) this gives (0,1,0).
    Normalise(Cross(side, front), &top);
    const VEC3F at = Metres(position);
    // The side is not compared because it follows from the front and the up.
    if (Same(at, l.position, TOLERANCE) && Same(front, l.front, TOLERANCE) && Same(top, l.up, TOLERANCE)) return 0;
    l.front = front;
    l.side = side;
    l.up = top;
    l.position = at;
    return ListenerChanged();
}

int SetSoundListenerPoseUpY(VEC3F position, VEC3F frontPosition)
{
    return SetSoundListenerPose(position, frontPosition, {0.0f, 1.0f, 0.0f});
}

int SetSoundListenerVelocity(VEC3F velocity)
{
    if (!Ready() || !Finite(velocity)) return -1;
    const VEC3F v = Metres(velocity);
    if (Same(v, SoundListener.pose.velocity, TOLERANCE)) return 0;
    SoundListener.pose.velocity = v;
    return ListenerChanged();
}

int SetSoundListenerConeAngles(float angleA, float angleB)
{
    if (!Ready() || !Finite(angleA) || !Finite(angleB)) return -1;
    const float a = ClampAngle(angleA), b = ClampAngle(angleB);
    // The two angles may come in either order: (4, 1) gives inner 1 and outer 4, and (-1, 7) gives
    // 0 and 2π.
    const float inner = a < b ? a : b, outer = a < b ? b : a;
    SoundListenerPoseRecord &l = SoundListener.pose;
    if (Same(inner, l.coneInnerAngle, TOLERANCE) && Same(outer, l.coneOuterAngle, TOLERANCE)) return 0;
    l.coneInnerAngle = inner;
    l.coneOuterAngle = outer;
    return ListenerChanged();
}

int SetSoundListenerConeVolumes(float innerVolume, float outerVolume)
{
    if (!Ready() || !Finite(innerVolume) || !Finite(outerVolume)) return -1;
    SoundListenerPoseRecord &l = SoundListener.pose;
    if (Same(innerVolume, l.coneInnerVolume, TOLERANCE) && Same(outerVolume, l.coneOuterVolume, TOLERANCE)) return 0;
    l.coneInnerVolume = innerVolume;
    l.coneOuterVolume = outerVolume;
    return ListenerChanged();
}

int Refresh3DSounds()
{
    ++Sound3DHooks.refreshes;
    // Walks the 3D list, not the played list, and runs without checking Ready.
    EachListedSound(0, [](SoundRecord *sound) {
        EachBuffer(sound, [](SoundBufferRecord *b) {
            if (!b->valid || !b->is3D) return;
            b->dirty3D = 1;
            if (Playing(b)) Recompute(b);
        });
    });
    return 0;
}

// ---- The buffers ------------------------------------------------------------------------

int SoundBufferSet3DPosition(SoundBufferRecord *buffer, const VEC3F *position)
{
    // The position is expected in metres already; the handle setters scale it before calling.
    return Set3D(buffer, Finite(*position), Same(buffer->placement.position, *position, TOLERANCE),
                 [&](SoundBuffer3DBlock &p) { p.position = *position; });
}

int SoundBufferSet3DVelocity(SoundBufferRecord *buffer, const VEC3F *velocity)
{
    return Set3D(buffer, Finite(*velocity), Same(buffer->placement.velocity, *velocity, TOLERANCE),
                 [&](SoundBuffer3DBlock &p) { p.velocity = *velocity; });
}

int SoundBufferSet3DRange(SoundBufferRecord *buffer, float range)
{
    return Set3D(buffer, Finite(range), Same(buffer->placement.range, range, TOLERANCE),
                 [&](SoundBuffer3DBlock &p) { p.range = range; });
}

int SoundBufferSet3DInnerRadius(SoundBufferRecord *buffer, float radius)
{
    return Set3D(buffer, Finite(radius), Same(buffer->placement.innerRadius, radius, TOLERANCE),
                 [&](SoundBuffer3DBlock &p) { p.innerRadius = radius; });
}

int SoundBufferSet3DConeAngles(SoundBufferRecord *buffer, float innerAngle, float outerAngle)
{
    const bool unchanged = Same(buffer->placement.coneInnerAngle, innerAngle, TOLERANCE) &&
                           Same(buffer->placement.coneOuterAngle, outerAngle, TOLERANCE);
    return Set3D(buffer, Finite(innerAngle) && Finite(outerAngle), unchanged, [&](SoundBuffer3DBlock &p) {
        p.coneInnerAngle = innerAngle;
        p.coneOuterAngle = outerAngle;
    });
}

int SoundBufferSet3DConeVolumes(SoundBufferRecord *buffer, float innerVolume, float outerVolume)
{
    const bool unchanged = Same(buffer->placement.coneInnerVolume, innerVolume, TOLERANCE) &&
                           Same(buffer->placement.coneOuterVolume, outerVolume, TOLERANCE);
    return Set3D(buffer, Finite(innerVolume) && Finite(outerVolume), unchanged, [&](SoundBuffer3DBlock &p) {
        p.coneInnerVolume = innerVolume;
        p.coneOuterVolume = outerVolume;
    });
}

int SoundBufferSet3DOrientation(SoundBufferRecord *buffer, const VEC3F *frontPosition, const VEC3F *up)
{
    // The front position is in world units, the stored position in metres.
    const SoundBuffer3DBlock &p = buffer->placement;
    VEC3F front = p.front;
    // The stored position is scaled back to world units so that it can be subtracted from the
    // world-unit front position.
    Normalise(Sub(*frontPosition, Scale(p.position, SoundListener.oneMetre)), &front);
    VEC3F top = p.up;
    Normalise(Cross(SideOf(front, *up, p.up), front), &top);
    // The new front and up are always computed. When Normalise fails they equal the stored ones,
    // so the result counts as unchanged.
    const bool unchanged = Same(p.front, front, ORIENTATION_TOLERANCE) && Same(p.up, top, ORIENTATION_TOLERANCE);
    return Set3D(buffer, Finite(*frontPosition) && Finite(*up), unchanged, [&](SoundBuffer3DBlock &b) {
        b.front = front;
        b.up = top;
    });
}

int SoundBufferUpdate3D(SoundBufferRecord *buffer, int force)
{
    if (!buffer->is3D || !buffer->valid) return -1;
    // force recomputes even an unmarked buffer. Otherwise a clean buffer returns 0 without calling
    // the output.
    if (!force && !buffer->dirty3D) return 0;
    return Recompute(buffer);
}

int SoundBufferSetReverbPreset(SoundBufferRecord *buffer, int preset)
{
    if (!buffer->is3D || !buffer->valid || !ValidPreset(preset)) return -1;
    ReverbParams params;
    // Without XAudio2 there is no reverb: nothing to do.
    if (WinGetReverbPreset(preset, &params) != 0) return 0;
    return CurrentSoundOutput().SetReverb(buffer, &params);
}

int SoundBufferSetReverbParams(SoundBufferRecord *buffer, const ReverbParams *params)
{
    if (!buffer->is3D || !buffer->valid || params == nullptr) return -1;
    return CurrentSoundOutput().SetReverb(buffer, params);
}

// The engine's own distance, cone and pan model: the listener's cone shapes
// the volume, the direction along the listener's side gives the pan.
void Calc3DVolumePan(SoundBufferRecord *buffer)
{
    const SoundListenerPoseRecord &l = SoundListener.pose;
    const SoundBuffer3DBlock &p = buffer->placement;
    const VEC3F d = Sub(p.position, l.position);
    // Both positions are in metres, so distance and range share one unit.
    float distance = std::sqrt(Dot(d, d));
    // The negated test also catches NaN, which a plain less-than comparison would let through.
    if (!(distance >= MIN_DISTANCE)) distance = MIN_DISTANCE;
    // Linear fall-off: a distance of 5 with a range of 20 gives 0.75. A zero or negative range
    // gives 0. A NaN range produces a NaN factor, which the next line turns into 0.
    float factor = distance > p.range ? 0.0f : 1.0f - distance / p.range;
    if (!(factor >= 0.0f)) factor = 0.0f;
    if (factor > 1.0f) factor = 1.0f;
    // When the distance was raised to the floor, d is zero, so direction is zero, the cosine is 0
    // and the pan is 0.
    const VEC3F direction = Scale(d, 1.0f / distance);
    float cosine = Dot(direction, l.front);
    cosine = cosine < -1.0f ? -1.0f : cosine > 1.0f ? 1.0f : cosine;
    // Doubled so that it compares with full cone widths. A source straight ahead gives 0; a source
    // at a right angle gives π.
    const float angle = 2.0f * std::acos(cosine);
    float cone = l.coneInnerVolume;
    // With the reset cone, a source at a right angle has angle π, between 5π/6 and 11π/6, so cone
    // = 1 - 0.25 × (π - 5π/6) / π ≈ 0.958.
    if (angle >= l.coneOuterAngle)
        cone = l.coneOuterVolume;
    else if (angle > l.coneInnerAngle)
        cone = l.coneInnerVolume + (l.coneOuterVolume - l.coneInnerVolume) * (angle - l.coneInnerAngle) /
                                       (l.coneOuterAngle - l.coneInnerAngle);
    // The dot product with the listener's side: -1 on one side, +1 on the other, then clamped to
    // ±0.8.
    float pan = Dot(direction, l.side);
    pan = pan < -PAN_LIMIT ? -PAN_LIMIT : pan > PAN_LIMIT ? PAN_LIMIT : pan;
    buffer->volume3D = cone * factor;
    buffer->pan3D = Finite(pan) ? pan : 0.0f;
}

// ---- Per sound ------------------------------------------------------------------------

namespace {

// A scaled value for every buffer of a 3D sound, then kept in the sound.
template <class Value, class BufferSetter>
int SetSound3DKept(int handle, const Value &value, Value SoundRecord::*kept, BufferSetter setter)
{
    SoundRecord *sound = Lookup3D(handle);
    if (sound == nullptr || !Finite(value)) return -1;
    // Metres and Finite are overloaded for float and VEC3F, so one template serves positions,
    // velocities and ranges.
    const Value scaled = Metres(value);
    EachBuffer(sound, [&](SoundBufferRecord *b) { setter(b, scaled); });
    // The scaled value is stored in the sound even if some buffer setter refused it.
    sound->*kept = scaled;
    return 0;
}

} // namespace

int SetSoundHandle3DPosition(VEC3F position, int handle)
{
    return SetSound3DKept(handle, position, &SoundRecord::position3D,
                          [](SoundBufferRecord *b, const VEC3F &v) { SoundBufferSet3DPosition(b, &v); });
}

int SetSoundHandle3DVelocity(VEC3F velocity, int handle)
{
    return SetSound3DKept(handle, velocity, &SoundRecord::velocity3D,
                          [](SoundBufferRecord *b, const VEC3F &v) { SoundBufferSet3DVelocity(b, &v); });
}

int SetSoundHandle3DRange(float range, int handle)
{
    return SetSound3DKept(handle, range, &SoundRecord::range3D, &SoundBufferSet3DRange);
}

int SetSoundHandle3DInnerRadius(float radius, int handle)
{
    // An unknown handle is caught by EachBuffer's null check. The radius goes only to the buffers,
    // not into a field of the sound.
    SoundRecord *sound = Lookup3D(handle);
    if (!Finite(radius)) return -1;
    const float r = Metres(radius);
    return EachBuffer(sound, [&](SoundBufferRecord *b) { SoundBufferSet3DInnerRadius(b, r); });
}

int SetSoundHandle3DConeAngles(float angleA, float angleB, int handle)
{
    if (!Finite(angleA) || !Finite(angleB)) return -1;
    const float a = ClampAngle(angleA), b = ClampAngle(angleB);
    // Cone angles are radians and are not scaled; each buffer gets the sorted inner and outer
    // pair.
    return EachBuffer(Lookup3D(handle),
                      [&](SoundBufferRecord *buffer) { SoundBufferSet3DConeAngles(buffer, a < b ? a : b, a < b ? b : a); });
}

int SetSoundHandle3DConeVolumes(float innerVolume, float outerVolume, int handle)
{
    if (!Finite(innerVolume) || !Finite(outerVolume)) return -1;
    // Cone volumes are passed as given, with no clamping or sorting.
    return EachBuffer(Lookup3D(handle),
                      [&](SoundBufferRecord *b) { SoundBufferSet3DConeVolumes(b, innerVolume, outerVolume); });
}

int SetSoundHandle3DOrientation(VEC3F frontPosition, VEC3F up, int handle)
{
    if (!Finite(frontPosition) || !Finite(up)) return -1;
    return EachBuffer(Lookup3D(handle),
                      [&](SoundBufferRecord *b) { SoundBufferSet3DOrientation(b, &frontPosition, &up); });
}

int SetSoundHandle3DOrientationUpY(VEC3F frontPosition, int handle)
{
    return SetSoundHandle3DOrientation(frontPosition, {0.0f, 1.0f, 0.0f}, handle);
}

int SetSoundHandleReverbPreset(int preset, int handle)
{
    SoundRecord *sound = Lookup3D(handle);
    if (sound == nullptr || !ValidPreset(preset)) return -1;
    SetSoundPreset(sound, preset);
    return 0;
}

int SetSoundHandleReverbParams(const ReverbParams *params, int handle)
{
    SoundRecord *sound = Lookup3D(handle);
    if (sound == nullptr || params == nullptr) return -1;
    SetSoundParams(sound, params);
    return 0;
}

int GetSoundHandle3DReverbParam(ReverbParams *params, int handle)
{
    SoundRecord *sound = Lookup3D(handle);
    if (sound == nullptr) return -1;
    // A null params pointer is allowed, which makes the call a plain check that the handle is a
    // live 3D sound.
    if (params != nullptr) *params = sound->reverbParams;
    return 0;
}

int SetAllSoundsReverbPreset(int preset, int playedOnly)
{
    if (!Ready() || !ValidPreset(preset)) return -1;
    // Passing a nonzero playedOnly walks the played list under its own lock. Sounds there that are
    // not 3D still have the preset stored, though their buffers refuse it.
    EachListedSound(playedOnly, [&](SoundRecord *sound) { SetSoundPreset(sound, preset); });
    return 0;
}

int SetAllSoundsReverbParams(const ReverbParams *params, int playedOnly)
{
    if (!Ready() || params == nullptr) return -1;
    EachListedSound(playedOnly, [&](SoundRecord *sound) { SetSoundParams(sound, params); });
    return 0;
}

int GetReverbPresetParams(ReverbParams *params, int preset)
{
    if (!Ready() || !ValidPreset(preset)) return -1;
    ReverbParams converted;
    // Fails whenever the preset cannot be converted, unlike SoundBufferSetReverbPreset, which
    // treats the same failure as nothing to do.
    if (WinGetReverbPreset(preset, &converted) != 0) return -1;
    if (params != nullptr) *params = converted;
    return 0;
}

// ---- The next play --------------------------------------------------------------------

namespace {

// Stores a scaled value for the next play of a 3D sound.
template <class Value>
int SetNextPlay3D(int handle, const Value &value, Value SoundRecord::*stored, uint8_t SoundRecord::*flag)
{
    SoundRecord *sound = Lookup3D(handle);
    if (sound == nullptr || !Finite(value)) return -1;
    // Only the value and its flag are set here; no buffer is touched until the sound is played.
    sound->*stored = Metres(value);
    sound->*flag = 1;
    return 0;
}

} // namespace

int SetNextPlay3DPosition(VEC3F position, int handle)
{
    return SetNextPlay3D(handle, position, &SoundRecord::nextPlayPosition, &SoundRecord::nextPlayPositionSet);
}

int SetNextPlay3DRange(float range, int handle)
{
    return SetNextPlay3D(handle, range, &SoundRecord::nextPlayRange, &SoundRecord::nextPlayRangeSet);
}

int SetNextPlay3DVelocity(VEC3F velocity, int handle)
{
    return SetNextPlay3D(handle, velocity, &SoundRecord::nextPlayVelocity, &SoundRecord::nextPlayVelocitySet);
}

} // namespace Quarn
