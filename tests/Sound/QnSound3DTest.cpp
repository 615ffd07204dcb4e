// 3D sound on Wine's null sink: the listener and per-sound setters (clamping,
// the one-metre scale, tolerances, refusals and what never becomes a NaN),
// the next-play values and their single use, the engine's own distance,
// cone and pan model under DirectSound, and under XAudio2 the voice's output
// matrices and frequency ratio as X3DAudio set them, the reverb presets
// worked out by hand, the reverb tail, the software mix that computes
// nothing, seeded moves of many playing sounds and a library end that leaves
// no voice.

#include "Base/QnMemory.h"
#include "QnSoundTestSupport.h"
#include "QnSoundTestWave.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Sound/QnSound.h"
#include "Windows/Sound/QnSoundWinXAudio2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Quarn;

namespace {

// Used for the default inner radius angle of π/4 and for the expected cone factors in the
// DirectSound model cases.
constexpr float PI_F = 3.14159265f;
// NaN and Inf feed the setters that must refuse any vector or scalar that is not finite.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// True only when all three components are finite; used to prove that no NaN or infinity ever
// reaches a stored vector.
bool Finite(const VEC3F &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Checks each component on its own, so a failure names the component; the default tolerance of
// 1e-5 suits unit vectors and worked volumes.
void ExpectVector(const VEC3F &v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// The library without a window, on DirectSound or XAudio2 2.8, with helpers
// that load sounds from a generated WAVE image.
class Sound3D : public testing::Test {
protected:
    // Every test calls this first, because the skip-window and XAudio2 flags must be set before
    // InitLibraryLocked reads them. started_ is set only after both assertions pass, so TearDown
    // ends only a library that came up.
    void Start(int useXAudio2)
    {
        SetSkipWindow(1);
        SetUseXAudio2(useXAudio2);
        ASSERT_EQ(InitLibraryLocked(), 0);
        ASSERT_EQ(IsSoundOutputReady(), 1);
        started_ = true;
    }
    // Resets every global the tests change, so each test starts from defaults; a one-metre scale
    // of 0 leaves oneMetre at 1, as the second test shows.
    void TearDown() override
    {
        if (started_) EndLibraryLocked();
        SetCreate3DSoundFlag(0);
        SetUseXAudio2(0);
        SetSkipWindow(0);
        SetSound3DOneMetre(0.0f);
    }
    // A sound of 0.1 s of noise, 3D unless told otherwise.
    static int Load(int channels, int buffers, int is3D = 1)
    {
        // 16-bit samples give 2 bytes per channel per frame; 4410 frames at 44100 Hz is the 0.1 s.
        const int blockAlign = channels * 2;
        // Seeded bytes, so every load gets the same noise.
        const QnTest::Bytes pcm = QnTest::RandomBytes(static_cast<size_t>(4410 * blockAlign), 0x3D);
        // Format tag 1 is PCM; the byte rate is 44100 × blockAlign, so 88200 for mono.
        const QnTest::Bytes wave = QnTest::SimpleWave(
            QnTest::FormatBody(1, static_cast<uint16_t>(channels), 44100, 44100u * blockAlign,
                               static_cast<uint16_t>(blockAlign), 16),
            pcm);
        // The 3D flag is read during the load, then cleared so it stays 0 outside this helper.
        SetCreate3DSoundFlag(is3D);
        // buffers sets how many buffers the sound gets; a failed load returns -1, which every
        // caller asserts against.
        const int handle = LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), buffers, -1);
        SetCreate3DSoundFlag(0);
        return handle;
    }
    // Gives the tests the internal record, so they can check stored fields directly.
    static SoundRecord *Record(int handle) { return LookupSoundRecord(handle, 0); }
    bool started_ = false;
};

// ---- Setters ---------------------------------------------------------------------------------

TEST_F(Sound3D, AnglesAreClampedAndOrderedAndAPoseRepeatedRefreshesOnce)
{
    Start(0);
    const int handle = Load(1, 3);
    ASSERT_NE(handle, -1);
    SoundRecord *sound = Record(handle);
    ASSERT_EQ(sound->bufferCount, 3);
    // Buffers not marked valid are skipped; the range 14 and inner radius 2 match the emitter's
    // CurveDistanceScaler of 14.
    for (const SoundBufferRecord &b : sound->buffers) {
        if (!b.valid) continue;
        // The emitter's defaults, also kept in the buffer.
        EXPECT_EQ(b.placement.range, 14.0f);
        EXPECT_EQ(b.placement.innerRadius, 2.0f);
        EXPECT_EQ(b.placement.coneOuterVolume, 1.0f);
        EXPECT_EQ(b.emitter.CurveDistanceScaler, 14.0f);
        EXPECT_FLOAT_EQ(b.emitter.InnerRadiusAngle, PI_F / 4.0f);
        EXPECT_EQ(b.emitter.ChannelCount, 1u);
        EXPECT_FLOAT_EQ(b.emitter.ChannelRadius, 0.1f);
        EXPECT_EQ(b.emitterCone.OuterLPF, 1.0f);
        EXPECT_EQ(b.emitterCone.OuterReverb, 1.0f);
    }

    // Given inner 4 and outer -1, the stored values show the negative angle clamped to 0 and the
    // pair ordered so the inner is the smaller: inner 0, outer 4, in all three buffers.
    ASSERT_EQ(SetSoundHandle3DConeAngles(4.0f, -1.0f, handle), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sound->buffers[i].placement.coneInnerAngle, 0.0f);
        EXPECT_EQ(sound->buffers[i].placement.coneOuterAngle, 4.0f);
    }
    // 10 is clamped to 2π (6.2831855) and becomes the outer angle, 1 the inner; the X3DAudio
    // listener cone gets the same outer value.
    ASSERT_EQ(SetSoundListenerConeAngles(10.0f, 1.0f), 0);
    EXPECT_EQ(SoundListener.pose.coneInnerAngle, 1.0f);
    EXPECT_EQ(SoundListener.pose.coneOuterAngle, 6.2831855f);
    EXPECT_EQ(SoundOutputState.x3dListenerCone.OuterAngle, 6.2831855f);

    // The refresh count is taken before the pose is set twice, so only the first call may add one.
    const int before = Sound3DHooks.refreshes;
    const VEC3F at = {1.0f, 2.0f, 3.0f}, front = {1.0f, 2.0f, 10.0f};
    // From (1, 2, 3) towards (1, 2, 10) the direction is (0, 0, 7), which normalises to the front
    // (0, 0, 1).
    ASSERT_EQ(SetSoundListenerPoseUpY(at, front), 0);
    ASSERT_EQ(SetSoundListenerPoseUpY(at, front), 0);
    EXPECT_EQ(Sound3DHooks.refreshes, before + 1) << "an unchanged pose refreshes nothing";
    ExpectVector(SoundListener.pose.front, 0, 0, 1);
    // Worked: (0, 0, 1) × (0, 1, 0) = (0·0 − 1·1, 1·0 − 0·0, 0·1 − 0·0) = (-1, 0, 0).
    ExpectVector(SoundListener.pose.side, -1, 0, 0);   // front x up
    ExpectVector(SoundListener.pose.up, 0, 1, 0);
    // A refresh marks every buffer of every 3D sound.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sound->buffers[i].dirty3D, 1);
}

TEST_F(Sound3D, TheOneMetreScaleDividesPositionsAndRangesAndIsFixedOnceRunning)
{
    // The scale is accepted before the library starts and refused with -1 once it runs.
    ASSERT_EQ(SetSound3DOneMetre(100.0f), 0);
    Start(0);
    EXPECT_EQ(SetSound3DOneMetre(5.0f), -1);
    const int handle = Load(1, 2);
    ASSERT_NE(handle, -1);
    SoundRecord *sound = Record(handle);
    // At 100 units per metre, position 100 becomes 1, range 1400 becomes 14, velocity 50 becomes
    // 0.5 and inner radius 300 becomes 3.
    ASSERT_EQ(SetSoundHandle3DPosition({100.0f, 0.0f, 0.0f}, handle), 0);
    ASSERT_EQ(SetSoundHandle3DRange(1400.0f, handle), 0);
    ASSERT_EQ(SetSoundHandle3DVelocity({0.0f, 50.0f, 0.0f}, handle), 0);
    ASSERT_EQ(SetSoundHandle3DInnerRadius(300.0f, handle), 0);
    ExpectVector(sound->position3D, 1, 0, 0);
    // The sound's own range3D is stored scaled as well as each buffer's placement.
    EXPECT_FLOAT_EQ(sound->range3D, 14.0f);
    for (int i = 0; i < 2; ++i) {
        ExpectVector(sound->buffers[i].placement.position, 1, 0, 0);
        ExpectVector(sound->buffers[i].placement.velocity, 0, 0.5f, 0);
        EXPECT_FLOAT_EQ(sound->buffers[i].placement.range, 14.0f);
        EXPECT_FLOAT_EQ(sound->buffers[i].placement.innerRadius, 3.0f);
    }
    // Listener position 200 becomes 2.
    ASSERT_EQ(SetSoundListenerPoseUpY({200.0f, 0.0f, 0.0f}, {200.0f, 0.0f, 100.0f}), 0);
    ExpectVector(SoundListener.pose.position, 2, 0, 0);
    // The orientation's front position is in world units: from (100, 0, 0)
    // towards (100, 0, -50) is backwards.
    ASSERT_EQ(SetSoundHandle3DOrientationUpY({100.0f, 0.0f, -50.0f}, handle), 0);
    // The direction (0, 0, -50) normalises to (0, 0, -1).
    ExpectVector(sound->buffers[0].placement.front, 0, 0, -1);
    // The library is ended here and started_ cleared, so TearDown does not end it again.
    EndLibraryLocked();
    started_ = false;
    // Once stopped, a scale of 0 is accepted and leaves the default of 1.
    ASSERT_EQ(SetSound3DOneMetre(0.0f), 0);
    EXPECT_EQ(SoundListener.oneMetre, 1.0f);
}

TEST_F(Sound3D, NextPlayValuesAreStoredConvertedAndUsedByOnePlayOnly)
{
    Start(0);
    const int handle = Load(1, 2);
    ASSERT_NE(handle, -1);
    SoundRecord *sound = Record(handle);
    // Pairs the volume given with the value expected in each channel slot.
    struct Case {
        int volume;
        int stored;
    };
    // Worked: stored = volume − 10000, clamped to [-10000, 0]: 5000 gives -5000, 12000 gives 2000
    // clamped to 0, -3000 gives -13000 clamped to -10000.
    for (const Case c : {Case{5000, -5000}, Case{12000, 0}, Case{-3000, -10000}}) {
        ASSERT_EQ(SetNextPlayVolumeHundredthDb(c.volume, handle), 0);
        // All eight channel slots get the value and their set flag.
        for (int channel = 0; channel < 8; ++channel) {
            EXPECT_EQ(sound->nextPlayChannelVolume[channel], c.stored) << c.volume;
            EXPECT_EQ(sound->nextPlayChannelVolumeSet[channel], 1);
        }
    }
    // A negative frequency is stored as 0.
    ASSERT_EQ(SetNextPlayFrequency(-1, handle), 0);
    EXPECT_EQ(sound->nextPlayFrequency, 0);
    // Channel 8 is past the eight slots and is refused.
    EXPECT_EQ(SetNextPlayChannelVolumeHundredthDb(8, 5000, handle), -1);

    ASSERT_EQ(SetNextPlayVolumeHundredthDb(5000, handle), 0);
    ASSERT_EQ(SetNextPlay3DPosition({3.0f, 0.0f, 4.0f}, handle), 0);
    ASSERT_EQ(SetNextPlay3DRange(7.0f, handle), 0);
    ASSERT_EQ(SetNextPlay3DVelocity({1.0f, 0.0f, 0.0f}, handle), 0);
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    // currentBuffer points at the buffer that just started.
    const SoundBufferRecord &first = sound->buffers[sound->currentBuffer];
    EXPECT_EQ(first.channelVolume[0], -5000);
    // Distance √(3² + 4²) = 5, so the expected volume below is 1 − 5/7 ≈ 0.2857.
    ExpectVector(first.placement.position, 3, 0, 4);
    EXPECT_EQ(first.placement.range, 7.0f);
    ExpectVector(first.placement.velocity, 1, 0, 0);
    EXPECT_EQ(first.dirty3D, 0) << "computed before it started";
    // distance 5 of 7, straight ahead-right: inside the inner cone.
    EXPECT_NEAR(first.volume3D, 1.0f - 5.0f / 7.0f, 1e-5f);

    // The second play takes the other buffer; the next-play values are gone, so volume, position
    // and range return to the kept ones (0, origin, 14).
    ASSERT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    const SoundBufferRecord &second = sound->buffers[sound->currentBuffer];
    EXPECT_NE(&first, &second);
    EXPECT_EQ(second.channelVolume[0], 0) << "the kept volume again";
    ExpectVector(second.placement.position, 0, 0, 0);
    EXPECT_EQ(second.placement.range, 14.0f);
}

TEST_F(Sound3D, BadCallsAreRefused)
{
    Start(0);
    // A stereo sound loaded flat, next to a mono 3D one.
    const int flat = Load(2, 1, 0);
    const int placed = Load(1, 1);
    ASSERT_NE(flat, -1);
    ASSERT_NE(placed, -1);
    const VEC3F v = {1.0f, 0.0f, 0.0f};
    ReverbParams params = {};
    // A flat sound, -1, a value altered from a valid handle and an arbitrary number: every 3D,
    // reverb and next-play call must return -1 for each.
    for (int handle : {flat, -1, placed + 0x100, 12345}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(SetSoundHandle3DPosition(v, handle), -1);
        EXPECT_EQ(SetSoundHandle3DVelocity(v, handle), -1);
        EXPECT_EQ(SetSoundHandle3DRange(1.0f, handle), -1);
        EXPECT_EQ(SetSoundHandle3DInnerRadius(1.0f, handle), -1);
        EXPECT_EQ(SetSoundHandle3DConeAngles(1.0f, 2.0f, handle), -1);
        EXPECT_EQ(SetSoundHandle3DConeVolumes(1.0f, 0.5f, handle), -1);
        EXPECT_EQ(SetSoundHandle3DOrientationUpY(v, handle), -1);
        EXPECT_EQ(SetSoundHandleReverbPreset(1, handle), -1);
        EXPECT_EQ(SetSoundHandleReverbParams(&params, handle), -1);
        EXPECT_EQ(GetSoundHandle3DReverbParam(&params, handle), -1);
        EXPECT_EQ(SetNextPlay3DPosition(v, handle), -1);
        EXPECT_EQ(SetNextPlay3DRange(1.0f, handle), -1);
        EXPECT_EQ(SetNextPlay3DVelocity(v, handle), -1);
    }
    // Presets 30 and -1 are outside the 30 presets and refused by all three calls.
    for (int preset : {30, -1}) {
        EXPECT_EQ(SetSoundHandleReverbPreset(preset, placed), -1);
        EXPECT_EQ(SetAllSoundsReverbPreset(preset, 0), -1);
        EXPECT_EQ(GetReverbPresetParams(&params, preset), -1);
    }
    // No reverb under DirectSound.
    for (int preset = 0; preset < 30; ++preset) EXPECT_EQ(GetReverbPresetParams(&params, preset), -1);
    // Setting a preset on a 3D sound still succeeds under DirectSound; only a null parameter block
    // is refused.
    EXPECT_EQ(SetSoundHandleReverbPreset(3, placed), 0);
    EXPECT_EQ(SetSoundHandleReverbParams(nullptr, placed), -1);
    // The buffer-level setter checks for a 3D buffer itself, not only through the handle.
    EXPECT_EQ(SoundBufferSet3DPosition(&Record(flat)->buffers[0], &v), -1) << "not a 3D buffer";

    // After the end, listener, all-sounds and handle setters all return -1.
    EndLibraryLocked();
    started_ = false;
    EXPECT_EQ(SetSoundListenerPoseUpY(v, v), -1);
    EXPECT_EQ(SetSoundListenerVelocity(v), -1);
    EXPECT_EQ(SetSoundListenerConeAngles(1.0f, 2.0f), -1);
    EXPECT_EQ(SetSoundListenerConeVolumes(1.0f, 0.5f), -1);
    EXPECT_EQ(SetAllSoundsReverbPreset(1, 0), -1);
    EXPECT_EQ(SetAllSoundsReverbParams(&params, 1), -1);
    EXPECT_EQ(SetSoundHandle3DPosition(v, placed), -1);
}

TEST_F(Sound3D, NoNaNOrZeroDirectionIsEverStored)
{
    Start(0);
    const int handle = Load(1, 1);
    ASSERT_NE(handle, -1);
    SoundBufferRecord &b = Record(handle)->buffers[0];
    // Each vector has exactly one component that is not finite.
    const VEC3F bad[] = {{NaN, 0, 0}, {0, Inf, 0}, {0, 0, -Inf}};
    for (const VEC3F &v : bad) {
        EXPECT_EQ(SetSoundHandle3DPosition(v, handle), -1);
        EXPECT_EQ(SetSoundHandle3DVelocity(v, handle), -1);
        EXPECT_EQ(SetSoundListenerPoseUpY(v, {0, 0, 1}), -1);
        EXPECT_EQ(SetSoundListenerVelocity(v), -1);
        EXPECT_EQ(SetSoundHandle3DOrientationUpY(v, handle), -1);
        EXPECT_EQ(SetNextPlay3DPosition(v, handle), -1);
    }
    // A NaN range and a NaN cone angle are refused like the vectors.
    EXPECT_EQ(SetSoundHandle3DRange(NaN, handle), -1);
    EXPECT_EQ(SetSoundListenerConeAngles(NaN, 1.0f), -1);
    // A front at the position, a zero up and an up along the front leave
    // unit vectors.
    const VEC3F zero = {0, 0, 0}, at = {2, 0, 0};
    // Each degenerate pose returns 0 rather than -1; the checks below see only the state after the
    // last one.
    EXPECT_EQ(SetSoundListenerPose(at, at, {0, 1, 0}), 0);
    EXPECT_EQ(SetSoundListenerPose(at, {2, 0, 5}, zero), 0);
    EXPECT_EQ(SetSoundListenerPose(at, {2, 5, 0}, {0, 1, 0}), 0);
    for (const VEC3F &v : {SoundListener.pose.front, SoundListener.pose.up, SoundListener.pose.side}) {
        ASSERT_TRUE(Finite(v));
        // Squared length within 1e-4 of 1 means a unit vector.
        EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0f, 1e-4f);
    }
    // The last pose gives (2, 5, 0) − (2, 0, 0) = (0, 5, 0), normalised to (0, 1, 0), even though
    // the up given lies along it.
    ExpectVector(SoundListener.pose.front, 0, 1, 0);
    // An emitter orientation with a zero front and up, then one whose up equals its front, are
    // both accepted and leave finite vectors.
    EXPECT_EQ(SetSoundHandle3DOrientation(zero, zero, handle), 0);
    EXPECT_EQ(SetSoundHandle3DOrientation({0, 0, 1}, {0, 0, 1}, handle), 0);
    EXPECT_TRUE(Finite(b.placement.front));
    EXPECT_TRUE(Finite(b.placement.up));
    // Recomputing from those vectors must also give a finite volume and pan.
    EXPECT_EQ(SoundBufferUpdate3D(&b, 1), 0);
    EXPECT_TRUE(std::isfinite(b.volume3D) && std::isfinite(b.pan3D));
}

// ---- The engine's own model under DirectSound ------------------------------------------

TEST_F(Sound3D, DirectSoundModelGivesDistanceConeAndPan)
{
    Start(0);
    const int handle = Load(1, 1);
    ASSERT_NE(handle, -1);
    SoundBufferRecord &b = Record(handle)->buffers[0];
    // The listener keeps its defaults and the range is 14, so at distance 7 the distance factor is
    // 1 − 7/14 = 0.5.
    struct Case {
        VEC3F at;
        float volume;
        float pan;
    };
    // Worked: at the side 0.5 × (1 − 0.25 × (π − 5π/6)/π) = 0.5 × (1 − 0.25/6) ≈ 0.479167, the
    // same on both sides with the pan mirrored. Behind gives 0.5 × 0.75. At 20, past the range,
    // volume is 0 while the pan stays 0.8. At the listener the distance factor is 1, times the
    // side angle factor 0.958333.
    const Case cases[] = {
        {{0, 0, 7}, 0.5f, 0.0f},
        {{7, 0, 0}, 0.5f * (1.0f - 0.25f * (PI_F - 5.0f * PI_F / 6.0f) / PI_F), 0.8f},
        {{-7, 0, 0}, 0.479167f, -0.8f},
        {{0, 0, -7}, 0.5f * 0.75f, 0.0f},   // behind: past the outer angle
        {{20, 0, 0}, 0.0f, 0.8f},
        // At the listener there is no direction: the model's angle is then
        // that of a right angle.
        {{0, 0, 0}, 0.958333f, 0.0f},
    };
    // Each position change marks the buffer dirty, so the six updates make six recomputations.
    const int before = Sound3DHooks.recomputations;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << "," << c.at.z);
        ASSERT_EQ(SetSoundHandle3DPosition(c.at, handle), 0);
        ASSERT_EQ(SoundBufferUpdate3D(&b, 0), 0);
        EXPECT_EQ(b.dirty3D, 0);
        EXPECT_NEAR(b.volume3D, c.volume, 1e-5f);
        EXPECT_NEAR(b.pan3D, c.pan, 1e-6f);
    }
    EXPECT_EQ(Sound3DHooks.recomputations, before + 6);
    // A seventh update on a clean buffer adds none.
    EXPECT_EQ(SoundBufferUpdate3D(&b, 0), 0);
    EXPECT_EQ(Sound3DHooks.recomputations, before + 6) << "a clean buffer is not recomputed";
}

// ---- XAudio2 -----------------------------------------------------------------------------------

TEST_F(Sound3D, XAudio2MatrixReverbSendAndRatioFollowThePosition)
{
    // XAudio2 2.8 is expected here; the last test covers 2.7.
    Start(1);
    ASSERT_EQ(SoundOutputState.xaudio2Version, 8);
    const int handle = Load(1, 1);
    ASSERT_NE(handle, -1);
    SoundBufferRecord &b = Record(handle)->buffers[0];
    // A 3D buffer under XAudio2 gets its own reverb submix voice.
    ASSERT_NE(b.reverbSubmixVoice, nullptr);
    ASSERT_EQ(SetSoundHandle3DPosition({3, 0, 0}, handle), 0);
    ASSERT_EQ(PlaySoundHandle(handle, 3, 1), 0);
    // After the play, platformObject holds the buffer's source voice.
    auto *voice = static_cast<D_IXAudio2SourceVoice *>(b.platformObject);
    const UINT32 out = static_cast<UINT32>(SoundOutputState.outputChannelCount);
    ASSERT_EQ(out, 2u);
    struct Case {
        VEC3F at;
        float left, right, reverb;
    };
    // 0.7857 matches 1 − 3/14 for distance 3 at range 14, all on the side of the emitter. At 20,
    // past the range, both outputs and the reverb send are 0.
    const Case cases[] = {
        {{3, 0, 0}, 0.0f, 0.7857f, 0.6429f},
        {{-3, 0, 0}, 0.7857f, 0.0f, 0.6429f},
        {{20, 0, 0}, 0.0f, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at.x);
        // A playing buffer is recomputed at once.
        ASSERT_EQ(SetSoundHandle3DPosition(c.at, handle), 0);
        EXPECT_EQ(b.dirty3D, 0);
        // Seeded with -1, so a value the voice never writes fails the check.
        float matrix[2] = {-1, -1}, reverb = -1, ratio = -1;
        voice->GetOutputMatrix(SoundOutputState.masteringVoice, 1, out, matrix);
        voice->GetOutputMatrix(b.reverbSubmixVoice, 1, 1, &reverb);
        voice->GetFrequencyRatio(&ratio);
        EXPECT_NEAR(matrix[0], c.left, 0.001f);
        EXPECT_NEAR(matrix[1], c.right, 0.001f);
        EXPECT_NEAR(reverb, c.reverb, 0.001f);
        // No emitter or listener velocity has been set, so there is no Doppler shift.
        EXPECT_NEAR(ratio, 1.0f, 1e-6f) << "nothing moves";
    }
    // The listener moving away changes the pitch.
    ASSERT_EQ(SetSoundHandle3DPosition({3, 0, 0}, handle), 0);
    // The emitter is at +3 and the listener moves towards -x, away from it, so the ratio drops
    // below 1 but stays above 0.8.
    ASSERT_EQ(SetSoundListenerVelocity({-30, 0, 0}), 0);
    float ratio = 0;
    voice->GetFrequencyRatio(&ratio);
    EXPECT_LT(ratio, 1.0f);
    EXPECT_GT(ratio, 0.8f);
}

TEST_F(Sound3D, XAudio2ReverbPresetsAreConvertedAndSentWhole)
{
    Start(1);
    ASSERT_EQ(SoundOutputState.xaudio2Version, 8);
    ReverbParams forest = {};
    // Preset 0 is the FOREST set listed below.
    ASSERT_EQ(GetReverbPresetParams(&forest, 0), 0);
    // FOREST: WetDryMix 100, Room -1000, RoomHF -3300, DecayTime 1.49,
    // DecayHFRatio 0.54, Reflections -2560 at 0.162 s, Reverb -613 at
    // 0.088 s, Diffusion 79, Density 100, HFReference 5000.
    EXPECT_EQ(forest.WetDryMix, 100.0f);
    // RearDelay 5 and LowEQGain 8 are fixed for this preset; the 2.7 test sees the same RearDelay.
    EXPECT_EQ(forest.RearDelay, 5);
    EXPECT_FLOAT_EQ(forest.DecayTime, 1.49f);   // ratio below 1: kept
    EXPECT_EQ(forest.LowEQGain, 8);
    EXPECT_EQ(forest.HighEQGain, 7);   // 8 + trunc(4 log10 0.54) = 8 - 1
    EXPECT_EQ(forest.ReflectionsDelay, 162u);
    EXPECT_EQ(forest.ReverbDelay, 84) << "88 ms is past the 85 ms limit";
    EXPECT_EQ(forest.EarlyDiffusion, 11);   // 15 x 79 / 100
    EXPECT_EQ(forest.LateDiffusion, 11);
    // Millibels become decibels by dividing by 100: -1000 → -10, -3300 → -33, -2560 → -25.6, -613
    // → -6.13.
    EXPECT_FLOAT_EQ(forest.RoomFilterMain, -10.0f);
    EXPECT_FLOAT_EQ(forest.RoomFilterHF, -33.0f);
    EXPECT_FLOAT_EQ(forest.ReflectionsGain, -25.6f);
    EXPECT_FLOAT_EQ(forest.ReverbGain, -6.13f);
    // HFReference 5000 becomes RoomFilterFreq and Density 100 becomes RoomSize.
    EXPECT_EQ(forest.RoomFilterFreq, 5000.0f);
    EXPECT_EQ(forest.RoomSize, 100.0f);
    EXPECT_EQ(forest.PositionLeft, 6);
    EXPECT_EQ(forest.PositionMatrixRight, 27);
    // A null output is accepted for a valid preset; preset 30 is refused.
    EXPECT_EQ(GetReverbPresetParams(nullptr, 0), 0);
    EXPECT_EQ(GetReverbPresetParams(&forest, 30), -1);
    // CAVE's ratio above 1 moves the decay into the low band.
    ReverbParams cave = {};
    ASSERT_EQ(GetReverbPresetParams(&cave, 10), 0);
    // The decay time becomes 2.91 × 1.30, while HighEQGain stays at 8.
    EXPECT_FLOAT_EQ(cave.DecayTime, 2.91f * 1.30f);
    EXPECT_EQ(cave.HighEQGain, 8);
    EXPECT_EQ(cave.LowEQGain, 8);   // trunc(-4 log10 1.3) = 0

    const int handle = Load(1, 2);
    ASSERT_NE(handle, -1);
    // A new sound holds preset 0.
    ReverbParams held = {};
    ASSERT_EQ(GetSoundHandle3DReverbParam(&held, handle), 0);
    // A new sound's parameters match preset 0 byte for byte.
    EXPECT_EQ(std::memcmp(&held, &forest, sizeof held), 0);

    // Reset so the count holds only this call: 56 bytes under 2.8, against 52 under 2.7.
    Sound3DHooks.reverbBytesSent = 0;
    ASSERT_EQ(SetSoundHandleReverbPreset(29, handle), 0);
    EXPECT_EQ(Sound3DHooks.reverbBytesSent, 56);
    ReverbParams plate = {};
    ASSERT_EQ(GetReverbPresetParams(&plate, 29), 0);
    // The first sizeof(ReverbParams) bytes sent equal the converted preset; the BOOL at offset 52,
    // ending at byte 56, must be 0.
    EXPECT_EQ(std::memcmp(Sound3DHooks.reverbSent, &plate, sizeof plate), 0);
    BOOL disableLateField = 1;
    std::memcpy(&disableLateField, Sound3DHooks.reverbSent + 52, sizeof disableLateField);
    EXPECT_EQ(disableLateField, 0);
    ASSERT_EQ(GetSoundHandle3DReverbParam(&held, handle), 0);
    EXPECT_EQ(std::memcmp(&held, &plate, sizeof held), 0);
    // The sound records the index of the preset it holds.
    EXPECT_EQ(Record(handle)->reverbPreset, 29);

    ReverbParams own = plate;
    own.WetDryMix = 40.0f;
    // Custom parameters applied to all sounds clear the preset index to -1 and reach both buffers;
    // a later preset sets the index again.
    ASSERT_EQ(SetAllSoundsReverbParams(&own, 0), 0);
    EXPECT_EQ(Record(handle)->reverbPreset, -1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Record(handle)->buffers[i].reverbParams.params.WetDryMix, 40.0f);
    ASSERT_EQ(SetAllSoundsReverbPreset(2, 0), 0);
    EXPECT_EQ(Record(handle)->reverbPreset, 2);
}

TEST_F(Sound3D, XAudio2ReverbStaysOnForItsTailAfterAStop)
{
    Start(1);
    const int handle = Load(1, 1);
    ASSERT_NE(handle, -1);
    SoundBufferRecord &b = Record(handle)->buffers[0];
    // A buffer never played has no tail, so -1.
    EXPECT_EQ(SoundBufferReverbTail(&b), -1) << "never played";
    ASSERT_EQ(PlaySoundHandle(handle, 3, 1), 0);
    BOOL enabled = FALSE;
    auto *submix = static_cast<D_IXAudio2SubmixVoice *>(b.reverbSubmixVoice);
    // While the buffer plays, the submix's reverb effect is on and the tail call returns 0.
    submix->GetEffectState(0, &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(SoundBufferReverbTail(&b), 0);
    ASSERT_EQ(StopSoundHandle(handle), 0);
    // The state is forced to 1 and the effect turned back on after the stop.
    b.reverbTailState = 1;   // a stop that keeps the reverb, as at the end of a sound
    submix->EnableEffect(0, D_XAUDIO2_COMMIT_NOW);
    // The first call moves state 1 to 2; calls in state 2 return 0 until the wait has passed.
    EXPECT_EQ(SoundBufferReverbTail(&b), 0);
    EXPECT_EQ(b.reverbTailState, 2);
    EXPECT_EQ(SoundBufferReverbTail(&b), 0) << "the tail is still sounding";
    // The wait is told by the record's start: moved back past 3 s, it ends.
    b.reverbTailStart -= 3001;
    // With reverbTailStart moved back 3001, the call returns -1, clears the state to 0 and turns
    // the effect off.
    EXPECT_EQ(SoundBufferReverbTail(&b), -1);
    EXPECT_EQ(b.reverbTailState, 0);
    submix->GetEffectState(0, &enabled);
    EXPECT_FALSE(enabled);
}

TEST_F(Sound3D, SoftwareMixStoresEverythingAndComputesNothing)
{
    Start(1);
    // Software mix is on before the load, so the sound gets no reverb submix voice, as checked
    // below.
    ASSERT_EQ(SetSoundSoftwareMixMode(1), 0);
    const int handle = Load(1, 2);
    ASSERT_NE(handle, -1);
    SoundRecord *sound = Record(handle);
    // No recomputation may happen across the play, the setters, the listener pose or the preset.
    const int before = Sound3DHooks.recomputations;
    ASSERT_EQ(PlaySoundHandle(handle, 3, 1), 0);
    ASSERT_EQ(SetSoundHandle3DPosition({5, 0, 0}, handle), 0);
    ASSERT_EQ(SetSoundHandle3DConeVolumes(0.5f, 0.25f, handle), 0);
    ASSERT_EQ(SetSoundListenerPoseUpY({1, 0, 0}, {1, 0, 9}), 0);
    ASSERT_EQ(SetSoundHandleReverbPreset(4, handle), 0);
    EXPECT_EQ(Sound3DHooks.recomputations, before);
    for (int i = 0; i < 2; ++i) {
        ExpectVector(sound->buffers[i].placement.position, 5, 0, 0);
        EXPECT_EQ(sound->buffers[i].placement.coneInnerVolume, 0.5f);
        // volume3D stays 0 because nothing is computed, though the placement is stored.
        EXPECT_EQ(sound->buffers[i].volume3D, 0.0f);
        EXPECT_EQ(sound->buffers[i].reverbSubmixVoice, nullptr);
    }
    ExpectVector(SoundListener.pose.position, 1, 0, 0);
    // Switched back here because TearDown does not reset this mode.
    ASSERT_EQ(SetSoundSoftwareMixMode(0), 0);
}

TEST_F(Sound3D, SeededMovesOfSixteenPlayingSoundsStayFiniteAndEndWithNoVoice)
{
    Start(1);
    std::vector<int> handles;
    // Sixteen sounds, alternately mono and stereo, each with one buffer and all playing.
    for (int i = 0; i < 16; ++i) {
        handles.push_back(Load(1 + i % 2, 1));
        ASSERT_NE(handles.back(), -1);
        ASSERT_EQ(PlaySoundHandle(handles.back(), 3, 1), 0);
    }
    uint64_t seed = 0x3D3D;
    // SplitMix % 4001 gives 0 to 4000; divided by 100 and shifted by -20, values run from -20.00
    // to 20.00 in steps of 0.01.
    auto next = [&]() { return static_cast<float>(QnTest::SplitMix(seed) % 4001) / 100.0f - 20.0f; };
    const float specials[] = {NaN, Inf, 0.0f, 1e30f};
    for (int move = 0; move < 10000; ++move) {
        const int handle = handles[static_cast<size_t>(move) % handles.size()];
        VEC3F v = {next(), next(), next()};
        // Every 97th move puts NaN, Inf, 0 or 1e30 into y, in turn.
        if (move % 97 == 0) v.y = specials[(move / 97) % 4];
        // Moves rotate over five setters and their results are ignored, since refusals of the
        // special values are expected.
        switch (move % 5) {
        case 0: SetSoundHandle3DPosition(v, handle); break;
        case 1: SetSoundHandle3DVelocity(v, handle); break;
        case 2: SetSoundHandle3DOrientationUpY(v, handle); break;
        // The listener position is v permuted, with v itself as the point it faces.
        case 3: SetSoundListenerPoseUpY({v.z, v.x, v.y}, v); break;
        default: SetSoundHandle3DConeAngles(v.x, v.y, handle); break;
        }
    }
    for (int handle : handles) {
        const SoundBufferRecord &b = Record(handle)->buffers[0];
        EXPECT_TRUE(Finite(b.placement.position) && Finite(b.placement.front) && Finite(b.placement.up));
        auto *voice = static_cast<D_IXAudio2SourceVoice *>(b.platformObject);
        // Four entries fit a stereo source on two outputs; only voiceChannels × 2 are checked.
        float matrix[4] = {};
        voice->GetOutputMatrix(SoundOutputState.masteringVoice, b.voiceChannels, 2, matrix);
        for (int i = 0; i < b.voiceChannels * 2; ++i) EXPECT_TRUE(std::isfinite(matrix[i]));
    }
    EXPECT_TRUE(Finite(SoundListener.pose.front) && Finite(SoundListener.pose.position));
    // After every sound is deleted, 3 source voices remain and no submix is active, so every
    // sound's source and reverb voices are gone.
    ASSERT_EQ(DeleteAllSoundHandles(), 0);
    D_XAUDIO2_PERFORMANCE_DATA data = {};
    static_cast<D_IXAudio2_8 *>(GetSoundDeviceInterface())->GetPerformanceData(&data);
    EXPECT_EQ(data.TotalSourceVoiceCount, 3u) << "the tone buffers only";
    EXPECT_EQ(data.ActiveSubmixVoiceCount, 0u);
}

TEST_F(Sound3D, XAudio2_7GivesThe52ByteRecord)
{
    // 2.8 is hidden only while the library starts, so it falls back to 2.7; the flag is cleared at
    // once.
    SoundOutputState.hideXAudio2_8 = 1;
    Start(1);
    SoundOutputState.hideXAudio2_8 = 0;
    ASSERT_EQ(SoundOutputState.xaudio2Version, 7);
    ReverbParams forest = {};
    ASSERT_EQ(GetReverbPresetParams(&forest, 0), 0);
    EXPECT_EQ(forest.RearDelay, 5);
    const int handle = Load(1, 1);
    ASSERT_NE(handle, -1);
    Sound3DHooks.reverbBytesSent = 0;
    ASSERT_EQ(SetSoundHandleReverbPreset(29, handle), 0);
    // The 2.7 record sent is 52 bytes, four fewer than under 2.8.
    EXPECT_EQ(Sound3DHooks.reverbBytesSent, 52);
    ASSERT_EQ(SetSoundHandle3DPosition({3, 0, 0}, handle), 0);
    ASSERT_EQ(PlaySoundHandle(handle, 3, 1), 0);
    float matrix[2] = {-1, -1};
    static_cast<D_IXAudio2SourceVoice *>(Record(handle)->buffers[0].platformObject)
        ->GetOutputMatrix(SoundOutputState.masteringVoice, 1, 2, matrix);
    // The right coefficient for (3, 0, 0) is the same as under 2.8.
    EXPECT_NEAR(matrix[1], 0.7857f, 0.001f);
}

} // namespace
