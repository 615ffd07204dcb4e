// Temporary 3D hooks of the sound-buffer layer until 3D sound exists: a new
// 3D buffer gets the emitter defaults, the setters store their values in the
// buffer and mark it for recomputation, and nothing is ever computed or heard
// in 3D. The listener keeps no state yet.

#include "Sound/QnSound.h"

#include <cmath>

namespace Quarn {

namespace {

// Two floats count as equal when they differ by at most the tolerance, ends included: with 0.001,
// 1.0 and 1.001 are the same.
bool Same(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

// Vectors match only when all three components pass the per-component test; there is no length
// check.
bool Same(const VEC3F &a, const VEC3F &b, float tolerance)
{
    return Same(a.x, b.x, tolerance) && Same(a.y, b.y, tolerance) && Same(a.z, b.z, tolerance);
}

// Stores a changed value and marks the buffer; 0 also when unchanged.
template <typename Store>
int Set3D(SoundBufferRecord *buffer, bool unchanged, Store store)
{
    // A buffer that is not 3D answers -1 even when the value is unchanged, because this check
    // comes before the unchanged one.
    if (!buffer->is3D) return -1;
    // An unchanged value leaves dirty3D as it was, so a buffer is not marked again for a repeated
    // setter call.
    if (unchanged) return 0;
    store(buffer->placement);
    buffer->dirty3D = 1;
    return 0;
}

VEC3F Normalised(VEC3F v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector comes back as it is, so a front point equal to the position leaves front and
    // top at zero.
    if (length <= 0.0f) return v;
    return {v.x / length, v.y / length, v.z / length};
}

VEC3F Cross(const VEC3F &a, const VEC3F &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

// Only the cone and distance fields get defaults here; position, velocity and the orientation keep
// whatever the record already held.
int WinSoundBufferInit3D(SoundBufferRecord *buffer, SoundBufferRecord *source, int is3D)
{
    (void)source;
    (void)is3D;
    SoundBuffer3DBlock &p = buffer->placement;
    p.coneInnerAngle = 0.0f;
    p.coneOuterAngle = 0.0f;
    p.coneInnerVolume = 0.0f;
    p.coneOuterVolume = 1.0f;
    p.range = 14.0f;
    p.innerRadius = 2.0f;
    return 0;
}

int SoundBufferSet3DPosition(SoundBufferRecord *buffer, const VEC3F *position)
{
    return Set3D(buffer, Same(buffer->placement.position, *position, 0.001f),
                 [&](SoundBuffer3DBlock &p) { p.position = *position; });
}

int SoundBufferSet3DVelocity(SoundBufferRecord *buffer, const VEC3F *velocity)
{
    return Set3D(buffer, Same(buffer->placement.velocity, *velocity, 0.001f),
                 [&](SoundBuffer3DBlock &p) { p.velocity = *velocity; });
}

int SoundBufferSet3DRange(SoundBufferRecord *buffer, float range)
{
    return Set3D(buffer, Same(buffer->placement.range, range, 0.001f), [&](SoundBuffer3DBlock &p) { p.range = range; });
}

int SoundBufferSet3DInnerRadius(SoundBufferRecord *buffer, float radius)
{
    return Set3D(buffer, Same(buffer->placement.innerRadius, radius, 0.001f),
                 [&](SoundBuffer3DBlock &p) { p.innerRadius = radius; });
}

int SoundBufferSet3DConeAngles(SoundBufferRecord *buffer, float innerAngle, float outerAngle)
{
    const bool unchanged = Same(buffer->placement.coneInnerAngle, innerAngle, 0.001f) &&
                           Same(buffer->placement.coneOuterAngle, outerAngle, 0.001f);
    return Set3D(buffer, unchanged, [&](SoundBuffer3DBlock &p) {
        p.coneInnerAngle = innerAngle;
        p.coneOuterAngle = outerAngle;
    });
}

int SoundBufferSet3DConeVolumes(SoundBufferRecord *buffer, float innerVolume, float outerVolume)
{
    const bool unchanged = Same(buffer->placement.coneInnerVolume, innerVolume, 0.001f) &&
                           Same(buffer->placement.coneOuterVolume, outerVolume, 0.001f);
    return Set3D(buffer, unchanged, [&](SoundBuffer3DBlock &p) {
        p.coneInnerVolume = innerVolume;
        p.coneOuterVolume = outerVolume;
    });
}

int SoundBufferSet3DOrientation(SoundBufferRecord *buffer, const VEC3F *frontPosition, const VEC3F *up)
{
    const VEC3F &at = buffer->placement.position;
    // Front points from the stored position to the given point, so the position must be set before
    // the orientation for the direction to be right.
    const VEC3F front = Normalised({frontPosition->x - at.x, frontPosition->y - at.y, frontPosition->z - at.z});
    // Crossing twice keeps only the part of up that is square to front: front (0,0,1) and up
    // (0,1,0) give (-1,0,0), then (0,1,0).
    const VEC3F top = Normalised(Cross(Cross(front, *up), front));
    // The tolerance is tighter than the other setters use, because these are unit vectors.
    const bool unchanged = Same(buffer->placement.front, front, 0.0001f) && Same(buffer->placement.up, top, 0.0001f);
    return Set3D(buffer, unchanged, [&](SoundBuffer3DBlock &p) {
        p.front = front;
        p.up = top;
    });
}

int SoundBufferUpdate3D(SoundBufferRecord *buffer, int force)
{
    // An invalid buffer fails even when forced; otherwise the dirty mark is only cleared and
    // nothing is computed.
    if (!buffer->is3D || !buffer->valid) return -1;
    if (!force && !buffer->dirty3D) return 0;
    buffer->dirty3D = 0;
    return 0;
}

int ResetSoundListener() { return 0; }

} // namespace Quarn
