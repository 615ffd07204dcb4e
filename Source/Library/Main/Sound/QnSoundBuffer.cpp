// The sound-buffer layer: the only code that touches a sound buffer. It
// checks the buffer and calls the chosen output's record of operations
// (QnSoundOutputList.h), never asking which output runs. The software mix's
// record is here: a buffer lives entirely in its record (play state,
// positions, factors) and sounds only through SoundBufferMix, which the
// sound capture calls; the DirectSound and XAudio2 records are filled in
// Windows/Sound, and XAudio2 shares the record's answers for position,
// frequency and lock (RecordSoundBuffer...). Also the
// shared, reference-counted PCM block (SoundWaveData) and the silence writer
// of the stream refill. Sound handles, streams, players and tones call here.

#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Sound/QnSound.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace Quarn {

// Each public SoundBuffer function checks the buffer's valid flag, then forwards to the record
// returned by CurrentSoundOutput, which is chosen on first use. Creation clears the platform
// pointers, lets the output build its object, then fills the playback fields either from a source
// buffer or from the format, and sets valid last. PCM lives in one allocation that holds a
// reference-counted header followed by 16-byte aligned data, which duplicates share. In the
// software mix, play positions are counted in frames. SoundBufferMix adds a buffer into a 16-bit
// stereo accumulator through a loop chosen by sample rate, width and channel count, and advances
// the position even when nothing can be mixed.
SoundSystemFlagsRecord SoundSystemFlags;

// ---- Shared PCM ----------------------------------------------------------------

namespace {

uint8_t *AlignUp16(uint8_t *pointer)
{
    // Rounds up to a multiple of 16: 0x1003 becomes 0x1010, and 0x1010 stays the same.
    return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(pointer) + 15) & ~static_cast<uintptr_t>(15));
}

} // namespace

SoundWaveData *AllocSoundWaveData(int size, int withStereoCopy)
{
    if (size < 0) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(size);
    // Computed in 64 bits so that size × 3 cannot overflow an int.
    const uint64_t total = withStereoCopy ? bytes * 3 + SOUND_WAVE_COPY_EXTRA : bytes + SOUND_WAVE_PLAIN_EXTRA;
    // Anything over the int range fails; for example, size 1,000,000,000 with a stereo copy needs
    // more than 3e9 bytes.
    if (total > 0x7FFFFFFF) return nullptr;
    uint8_t *block = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(total)));
    if (block == nullptr) return nullptr;
    // The header sits at the start of the allocation, which is why ReleaseSoundWaveData frees the
    // header pointer itself.
    SoundWaveData *wave = reinterpret_cast<SoundWaveData *>(block);
    uint8_t *data = AlignUp16(block + sizeof(SoundWaveData));
    wave->data = data;
    wave->stereoCopy = withStereoCopy ? AlignUp16(data + size) : nullptr;
    wave->size = size;
    // The creator holds the first reference; each AddSoundWaveDataRef adds one and each release
    // removes one.
    wave->refCount = 1;
    return wave;
}

SoundWaveData *AddSoundWaveDataRef(SoundWaveData *wave)
{
    ++wave->refCount;
    return wave;
}

int ReleaseSoundWaveData(SoundWaveData *wave)
{
    // A count that is already zero or below gives -1 and frees nothing.
    if (wave->refCount <= 0) return -1;
    if (--wave->refCount == 0) QN_FREE(wave);
    return 0;
}

// ---- The buffer layer --------------------------------------------------------------

namespace {

const SoundOutputRecord &Output() { return CurrentSoundOutput(); }

void DropWaveData(SoundBufferRecord *buffer)
{
    if (buffer->wave != nullptr) ReleaseSoundWaveData(buffer->wave);
    // The pointer is cleared so a second drop does nothing.
    buffer->wave = nullptr;
}

// A format a buffer can hold: PCM frames of at least one channel and byte.
bool IsUsableFormat(const WAVEFORMATEX *format)
{
    return format != nullptr && format->nChannels > 0 && format->nChannels <= SOUNDBUFFER_MAX_CHANNELS &&
           format->nBlockAlign > 0;
}

void Set3DDefaults(SoundBuffer3DBlock *block)
{
    block->position = {0.0f, 0.0f, 0.0f};
    block->front = {0.0f, 0.0f, 1.0f};
    block->up = {0.0f, 1.0f, 0.0f};
    block->velocity = {0.0f, 0.0f, 0.0f};
}

void Copy3DBlock(SoundBuffer3DBlock *to, const SoundBuffer3DBlock &from) { *to = from; }

int DataRate(const SoundBufferRecord *buffer) { return static_cast<int>(buffer->format.nSamplesPerSec); }

} // namespace

const SoundOutputRecord &CurrentSoundOutput()
{
    // The output is chosen on first use, and the record it leaves there is dereferenced without a
    // check.
    if (SoundSystemFlags.output == nullptr) ChooseSoundOutput();
    return *SoundSystemFlags.output;
}

int SoundBufferCreate(SoundBufferRecord *buffer, int bytes, const WAVEFORMATEX *format, SoundBufferRecord *source,
                      int callerTag, int streamFlag, int is3D)
{
    // An already valid buffer is refused, so its object and wave data are never overwritten.
    if (buffer->valid) return -1;
    if (source != nullptr) {
        if (!source->valid) return -1;
        // For a duplicate, the source's format replaces whatever was passed in, and bytes is not
        // used to size anything.
        format = &source->format;
    } else if (!IsUsableFormat(format) || bytes < 0) {
        return -1;
    }
    // These fields are cleared before Create, so that the failure paths' Release and DropWaveData
    // act only on what the output attached.
    buffer->wave = nullptr;
    buffer->reverbTailState = 0;
    buffer->reverbTailStart = 0;
    buffer->is3D = is3D;
    buffer->platformObject = nullptr;
    buffer->platformMemory = nullptr;
    buffer->reverbSubmixVoice = nullptr;
    buffer->reverbEffect = nullptr;
    buffer->voiceCallback = nullptr;

    const SoundOutputRecord &output = Output();
    if (output.Create(buffer, bytes, format, source, is3D) != 0) {
        DropWaveData(buffer);
        return -1;
    }

    buffer->playing = 0;
    buffer->playPosition = 0;
    buffer->submitPosition = 0;
    buffer->loop = 0;
    buffer->softwarePanFactor = 0;
    buffer->softwareVolumeFactor = 256;
    if (source != nullptr) {
        buffer->callerTag = source->callerTag;
        buffer->streamFlag = source->streamFlag;
        buffer->pan = source->pan;
        std::memcpy(buffer->channelVolume, source->channelVolume, sizeof buffer->channelVolume);
        buffer->frequency = source->frequency;
        buffer->length = source->length;
        buffer->format = source->format;
        buffer->softwarePanFactor = source->softwarePanFactor;
        buffer->softwareVolumeFactor = source->softwareVolumeFactor;
    } else {
        buffer->callerTag = callerTag;
        buffer->streamFlag = streamFlag;
        buffer->pan = 0;
        std::memset(buffer->channelVolume, 0, sizeof buffer->channelVolume);
        // -1 stands for the data's own rate; RecordSoundBufferGetFrequency reports nSamplesPerSec
        // for it.
        buffer->frequency = -1;
        // Length is in frames: 4000 bytes with nBlockAlign 4 gives 1000.
        buffer->length = bytes / format->nBlockAlign;
        buffer->format = *format;
        // Extra bytes after the format structure are not kept, so cbSize is set to 0.
        buffer->format.cbSize = 0;
    }

    if (is3D) {
        // Init3D sees a zeroed block; the copy or the defaults are written only after it succeeds.
        buffer->placement = SoundBuffer3DBlock{};
        // Marked so that the first play computes the 3D result.
        buffer->dirty3D = 1;
        if (output.Init3D(buffer, source, is3D) != 0) {
            output.Release(buffer);
            DropWaveData(buffer);
            return -1;
        }
        if (source != nullptr)
            Copy3DBlock(&buffer->placement, source->placement);
        else
            Set3DDefaults(&buffer->placement);
    }
    // Set last, so every failure above leaves the buffer invalid and free to be created again.
    buffer->valid = 1;
    return 0;
}

int SoundBufferDuplicate(SoundBufferRecord *destination, SoundBufferRecord *source, int is3D)
{
    return SoundBufferCreate(destination, 0, nullptr, source, 0, 0, is3D);
}

int SoundBufferRelease(SoundBufferRecord *buffer)
{
    if (!buffer->valid) return -1;
    Output().Release(buffer);
    DropWaveData(buffer);
    buffer->valid = 0;
    return 0;
}

int SoundBufferPlay(SoundBufferRecord *buffer, int loop)
{
    if (!buffer->valid) return -1;
    buffer->loop = loop;
    return Output().Play(buffer, loop);
}

int SoundBufferStop(SoundBufferRecord *buffer, int switchReverbOff)
{
    if (!buffer->valid) return -1;
    return Output().Stop(buffer, switchReverbOff);
}

int SoundBufferGetStatus(SoundBufferRecord *buffer)
{
    if (!buffer->valid) return -1;
    return Output().GetStatus(buffer);
}

int SoundBufferSetPosition(SoundBufferRecord *buffer, int byteOffset)
{
    if (!buffer->valid || byteOffset < 0) return -1;
    return Output().SetPosition(buffer, byteOffset);
}

int SoundBufferGetPosition(SoundBufferRecord *buffer, int *playOffset, int *writeOffset)
{
    if (!buffer->valid) return -1;
    return Output().GetPosition(buffer, playOffset, writeOffset);
}

int SoundBufferSetFrequency(SoundBufferRecord *buffer, int hz)
{
    if (!buffer->valid) return -1;
    // 0 is stored as -1, meaning the data rate, while the output still receives the raw value.
    buffer->frequency = hz == 0 ? -1 : hz;
    return Output().SetFrequency(buffer, hz);
}

int SoundBufferGetFrequency(SoundBufferRecord *buffer, int *hz)
{
    if (!buffer->valid) return -1;
    return Output().GetFrequency(buffer, hz);
}

int SoundBufferSetPan(SoundBufferRecord *buffer, int pan)
{
    if (!buffer->valid) return -1;
    // Clamped to ±SOUND_PAN_LIMIT before the output applies it.
    buffer->pan = pan < -SOUND_PAN_LIMIT ? -SOUND_PAN_LIMIT : pan > SOUND_PAN_LIMIT ? SOUND_PAN_LIMIT : pan;
    return SoundBufferApplyVolumePan(buffer);
}

int SoundBufferGetPan(SoundBufferRecord *buffer, int *pan)
{
    if (!buffer->valid) return -1;
    if (pan != nullptr) *pan = buffer->pan;
    return 0;
}

int SoundBufferSetVolume(SoundBufferRecord *buffer, int volume)
{
    if (!buffer->valid) return -1;
    // Sets every channel to the same volume; the software mix reads only channel 0.
    for (int32_t &channel : buffer->channelVolume) channel = volume;
    return SoundBufferApplyVolumePan(buffer);
}

int SoundBufferSetChannelVolume(SoundBufferRecord *buffer, int channel, int volume)
{
    if (!buffer->valid || channel < 0 || channel >= SOUNDBUFFER_MAX_CHANNELS) return -1;
    buffer->channelVolume[channel] = volume;
    return SoundBufferApplyVolumePan(buffer);
}

int SoundBufferGetChannelVolume(SoundBufferRecord *buffer, int channel, int *volume)
{
    if (!buffer->valid || channel < 0 || channel >= SOUNDBUFFER_MAX_CHANNELS) return -1;
    if (volume != nullptr) *volume = buffer->channelVolume[channel];
    return 0;
}

int SoftwareVolumeFactor(int volume, int scaleFlag)
{
    if (volume <= SOUND_VOLUME_SILENT) return 0;
    if (volume >= 0) return 256;
    // Volume 0 or above gives full scale. Otherwise factor = 256 × 10^(volume / (k × 100)): with k
    // = 50, volume -2500 gives 10^-0.5 and about 80.95, truncated to 80; with k = 10, volume -1000
    // gives 25.6, truncated to 25.
    const double k = scaleFlag ? 10.0 : 50.0;
    return static_cast<int>(256.0 * std::pow(10.0, volume / (k * 100.0)) / 0.9999999999);
}

int SoftwarePanFactor(int pan)
{
    if (pan <= -SOUND_PAN_LIMIT) return -256;
    if (pan >= SOUND_PAN_LIMIT) return 256;
    // Linear and truncated toward zero: a pan of half the limit gives 128, and the full limit
    // gives ±256.
    return pan * 256 / SOUND_PAN_LIMIT;
}

int SoundBufferApplyVolumePan(SoundBufferRecord *buffer)
{
    if (!buffer->valid) return -1;
    return Output().ApplyVolumePan(buffer);
}

int SoundBufferLock(SoundBufferRecord *buffer, int offset, int bytes, void **pointer1, int *size1, void **pointer2,
                    int *size2)
{
    if (!buffer->valid) return -1;
    return Output().Lock(buffer, offset, bytes, pointer1, size1, pointer2, size2);
}

int SoundBufferUnlock(SoundBufferRecord *buffer, void *pointer1, int size1, void *pointer2, int size2)
{
    if (!buffer->valid) return -1;
    return Output().Unlock(buffer, pointer1, size1, pointer2, size2);
}

int SoundBufferReverbTail(SoundBufferRecord *buffer)
{
    if (!buffer->valid) return -1;
    return Output().ReverbTail(buffer);
}

int SoundBufferHasObject(SoundBufferRecord *buffer)
{
    if (!buffer->valid) return 0;
    return Output().HasObject(buffer);
}

// ---- Answers from the record ---------------------------------------------------------

int RecordSoundBufferGetPosition(SoundBufferRecord *buffer, int *playOffset, int *writeOffset)
{
    // The frame position is converted to bytes. The record has no separate write cursor, so both
    // offsets are the same.
    const int offset = buffer->playPosition * buffer->format.nBlockAlign;
    if (playOffset != nullptr) *playOffset = offset;
    if (writeOffset != nullptr) *writeOffset = offset;
    return 0;
}

int RecordSoundBufferGetFrequency(SoundBufferRecord *buffer, int *hz)
{
    if (hz != nullptr) *hz = buffer->frequency == -1 ? DataRate(buffer) : buffer->frequency;
    return 0;
}

int RecordSoundBufferLock(SoundBufferRecord *buffer, int offset, int bytes, void **pointer1, int *size1,
                          void **pointer2, int *size2)
{
    // A circular view of the data in whole frames. A range that starts at
    // or past the end, or is longer than the data, has no such view.
    const int align = buffer->format.nBlockAlign;
    const int length = buffer->length;
    const int64_t dataBytes = static_cast<int64_t>(length) * align;
    if (buffer->wave == nullptr || offset < 0 || bytes < 0 || offset >= dataBytes || bytes > dataBytes) return -1;
    uint8_t *data = static_cast<uint8_t *>(buffer->wave->data);
    const int startFrame = offset / align;
    const int frames = bytes / align;
    *pointer1 = data + offset;
    // Wrapping example: 100 frames of 4 bytes, offset 360 and 80 bytes. startFrame is 90 and
    // frames is 20, so size1 = 40 bytes at the end of the data and size2 = 40 bytes from the
    // start. A wrapping size counts whole frames only.
    if (length < startFrame + frames) {
        *size1 = align * (length - startFrame);
        *pointer2 = data;
        *size2 = (frames + startFrame - length) * align;
    } else {
        // Never past the data, even for an offset inside a frame.
        *size1 = static_cast<int>(bytes < dataBytes - offset ? bytes : dataBytes - offset);
        *pointer2 = nullptr;
        *size2 = 0;
    }
    return 0;
}

// A Mix operation that adds nothing and reports success.
int NoSoundBufferMix(SoundBufferRecord *, int, int16_t *) { return 0; }

// ---- Software mixing ---------------------------------------------------------------

namespace {

// One source layout: sample width and channel count, read as a 16-bit pair.
template <int Bits, int Channels>
struct FrameReader {
    static int Sample(const uint8_t *frame, int channel)
    {
        // Widens unsigned 8-bit samples to the full 16-bit range: 0 gives -32768, 128 gives 128,
        // and 255 gives 32767.
        if constexpr (Bits == 8)
            return frame[channel] * 257 - 32768;
        else
            return reinterpret_cast<const int16_t *>(frame)[channel];
    }
    static void Read(const uint8_t *data, int frame, int *left, int *right)
    {
        // The frame index times the bytes per frame. A mono sample is read once and used for both
        // sides.
        const uint8_t *at = data + static_cast<size_t>(frame) * (Bits / 8) * Channels;
        *left = Sample(at, 0);
        *right = Channels == 2 ? Sample(at, 1) : *left;
    }
};

// The scale of each side: the volume factor (255 leaves the sample as it
// is), then the pan quieting the side opposite to where it points.
struct MixScale {
    int volume;
    int left;
    int right;
};

MixScale MakeMixScale(const SoundBufferRecord *buffer)
{
    MixScale scale;
    // 255 is treated as full volume so that samples pass through unchanged, and 256 behaves the
    // same way.
    scale.volume = buffer->softwareVolumeFactor == 255 ? 256 : buffer->softwareVolumeFactor;
    const int pan = buffer->softwarePanFactor;
    // A positive pan quiets only the left side: pan 128 gives left 128 and right 256.
    scale.left = pan > 0 ? 256 - pan : 256;
    scale.right = pan < 0 ? 256 + pan : 256;
    return scale;
}

inline int16_t Saturate(int value)
{
    return static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

inline void AddFrame(int16_t *out, int left, int right, const MixScale &scale)
{
    // Volume first, then pan, each with a shift of 8. Left 10000 at volume 128 and side 128 gives
    // 5000, then 2500.
    left = ((left * scale.volume) >> 8) * scale.left >> 8;
    right = ((right * scale.volume) >> 8) * scale.right >> 8;
    // The sum saturates at the 16-bit limits instead of wrapping around.
    out[0] = Saturate(out[0] + left);
    out[1] = Saturate(out[1] + right);
}

// (x * f) >> 8 for eight signed 16-bit samples and per-lane factors f of at
// most 256, exactly, in three operations: with u = x + 32768 read unsigned,
// x * f = u * f - 32768 * f, and 32768 * f / 256 = 128 * f is whole, so
// floor(x * f / 256) = floor(u * f / 256) - 128 * f, whose first term is the
// high half of u * (f * 256). A factor of 256 has no 16-bit f * 256: its
// lanes multiply by 0 and add x back through `keep`.
struct LaneScale {
    __m128i high;     // f * 256 (0 where f is 256)
    __m128i offset;   // 128 * f (0 where f is 256)
    __m128i keep;     // all ones where f is 256
};

LaneScale MakeLaneScale(int left, int right)
{
    auto high = [](int f) { return static_cast<int16_t>(f == 256 ? 0 : f << 8); };
    auto offset = [](int f) { return static_cast<int16_t>(f == 256 ? 0 : 128 * f); };
    auto keep = [](int f) { return static_cast<int16_t>(f == 256 ? -1 : 0); };
    // _mm_set_epi16 takes its arguments from the highest lane down, so lane 0 gets the left
    // factor. This matches interleaved L, R samples.
    return {_mm_set_epi16(high(right), high(left), high(right), high(left), high(right), high(left), high(right),
                          high(left)),
            _mm_set_epi16(offset(right), offset(left), offset(right), offset(left), offset(right), offset(left),
                          offset(right), offset(left)),
            _mm_set_epi16(keep(right), keep(left), keep(right), keep(left), keep(right), keep(left), keep(right),
                          keep(left))};
}

inline __m128i ScaleEight(__m128i x, const LaneScale &scale)
{
    // Flipping the sign bit reads x as the unsigned u = x + 32768. Check with x = -1 and f = 128:
    // u = 32767, floor(32767 × 128 / 256) = 16383, minus 16384 gives -1, the same as (-1 × 128) >>
    // 8.
    const __m128i u = _mm_xor_si128(x, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
    const __m128i scaled = _mm_sub_epi16(_mm_mulhi_epu16(u, scale.high), scale.offset);
    return _mm_add_epi16(scaled, _mm_and_si128(x, scale.keep));
}

// The 16-bit stereo run eight frames at a time, then four; the same
// arithmetic as AddFrame, with the saturating add of the accumulator done by
// the vector. A step whose factors are all 256 is left out.
template <bool ScaleVolume, bool ScalePan>
int MixStereo16Lanes(const int16_t *from, int16_t *to, int frames, const LaneScale &volume, const LaneScale &pan)
{
    auto scale = [&](__m128i x) {
        if constexpr (ScaleVolume) x = ScaleEight(x, volume);
        if constexpr (ScalePan) x = ScaleEight(x, pan);
        return x;
    };
    int i = 0;
    for (; i + 8 <= frames; i += 8) {
        // Eight stereo frames are sixteen samples, loaded as two unaligned vectors.
        const __m128i a = scale(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i * 2)));
        const __m128i b = scale(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i * 2 + 8)));
        __m128i *out = reinterpret_cast<__m128i *>(to + i * 2);
        // _mm_adds_epi16 saturates, so the result matches AddFrame's clamp.
        _mm_storeu_si128(out, _mm_adds_epi16(_mm_loadu_si128(out), a));
        _mm_storeu_si128(out + 1, _mm_adds_epi16(_mm_loadu_si128(out + 1), b));
    }
    for (; i + 4 <= frames; i += 4) {
        const __m128i a = scale(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i * 2)));
        __m128i *out = reinterpret_cast<__m128i *>(to + i * 2);
        _mm_storeu_si128(out, _mm_adds_epi16(_mm_loadu_si128(out), a));
    }
    // The count of frames handled here; fewer than four frames are left for the caller's scalar
    // loop.
    return i;
}

int MixStereo16Run(const int16_t *from, int16_t *to, int frames, const MixScale &scale)
{
    const LaneScale volume = MakeLaneScale(scale.volume, scale.volume);
    const LaneScale pan = MakeLaneScale(scale.left, scale.right);
    const bool scaleVolume = scale.volume != 256;
    const bool scalePan = scale.left != 256 || scale.right != 256;
    // Choosing the template per call leaves out any scaling step whose factors are all 256; for
    // example, full volume with no pan only adds.
    if (scaleVolume && scalePan) return MixStereo16Lanes<true, true>(from, to, frames, volume, pan);
    if (scaleVolume) return MixStereo16Lanes<true, false>(from, to, frames, volume, pan);
    if (scalePan) return MixStereo16Lanes<false, true>(from, to, frames, volume, pan);
    return MixStereo16Lanes<false, false>(from, to, frames, volume, pan);
}

// 44,100 Hz: one data frame per output frame, in runs up to the data's end.
template <int Bits, int Channels>
void MixFullRate(const SoundBufferRecord *buffer, int frames, int16_t *out)
{
    using Reader = FrameReader<Bits, Channels>;
    const uint8_t *data = static_cast<const uint8_t *>(buffer->wave->data);
    const MixScale scale = MakeMixScale(buffer);
    const int length = buffer->length;
    int position = buffer->playPosition;
    int done = 0;
    while (done < frames) {
        if (position >= length) {
            // A non-looping buffer stops at its end. A zero length ends the loop so that it never
            // spins.
            if (!buffer->loop || length == 0) return;
            position = 0;
        }
        // Each run stops at the data's end, so a looping buffer wraps to frame 0 between runs.
        const int run = frames - done < length - position ? frames - done : length - position;
        int16_t *to = out + done * 2;
        int i = 0;
        // Only 16-bit stereo has the vector path; the scalar loop finishes whatever the vector
        // path left.
        if constexpr (Bits == 16 && Channels == 2)
            i = MixStereo16Run(reinterpret_cast<const int16_t *>(data) + static_cast<size_t>(position) * 2, to, run,
                               scale);
        for (; i < run; ++i) {
            int left, right;
            Reader::Read(data, position + i, &left, &right);
            AddFrame(to + i * 2, left, right, scale);
        }
        done += run;
        // Only the local copy moves; MixIntoAccumulator advances the buffer's play position
        // afterwards.
        position += run;
    }
}

// 22,050 Hz: each data frame gives itself, then the midpoint to the next one
// (the first frame again at the end of a looping buffer).
template <int Bits, int Channels>
void MixHalfRate(const SoundBufferRecord *buffer, int frames, int16_t *out)
{
    using Reader = FrameReader<Bits, Channels>;
    const uint8_t *data = static_cast<const uint8_t *>(buffer->wave->data);
    const MixScale scale = MakeMixScale(buffer);
    const int length = buffer->length;
    int position = buffer->playPosition;
    // The starting phase comes from the parity of playPosition. From position 10 over four output
    // frames: frame 10, the midpoint of 10 and 11, frame 11, the midpoint of 11 and 12.
    int secondHalf = position & 1;
    for (int i = 0; i < frames; ++i) {
        if (position >= length) {
            if (!buffer->loop || length == 0) return;
            position = 0;
        }
        int left, right;
        Reader::Read(data, position, &left, &right);
        if (secondHalf) {
            int next = position + 1;
            // At the end of a buffer that does not loop, the last frame is paired with itself.
            if (next >= length) next = buffer->loop ? 0 : position;
            int nextLeft, nextRight;
            Reader::Read(data, next, &nextLeft, &nextRight);
            // Integer halving truncates toward zero.
            left += (nextLeft - left) / 2;
            right += (nextRight - right) / 2;
            ++position;
        }
        secondHalf ^= 1;
        AddFrame(out + i * 2, left, right, scale);
    }
}

using MixFunction = void (*)(const SoundBufferRecord *, int, int16_t *);

template <int Bits, int Channels>
constexpr MixFunction MixFunctionFor(bool halfRate)
{
    return halfRate ? &MixHalfRate<Bits, Channels> : &MixFullRate<Bits, Channels>;
}

// The loop for a buffer's layout, or null when the buffer only advances.
MixFunction ChooseMixFunction(const SoundBufferRecord *buffer)
{
    const WAVEFORMATEX &f = buffer->format;
    // Any rate other than 44,100 or 22,050 Hz gets no loop, so the buffer advances in silence.
    if (f.nSamplesPerSec != 44100 && f.nSamplesPerSec != 22050) return nullptr;
    const bool half = f.nSamplesPerSec == 22050;
    const int bits = f.wBitsPerSample;
    const int channels = f.nChannels;
    // The block size must match width and channels; for example, 16-bit stereo needs nBlockAlign
    // 4.
    if (f.nBlockAlign != bits / 8 * channels) return nullptr;
    if (bits == 16 && channels == 2) return MixFunctionFor<16, 2>(half);
    if (bits == 16 && channels == 1) return MixFunctionFor<16, 1>(half);
    if (bits == 8 && channels == 2) return MixFunctionFor<8, 2>(half);
    if (bits == 8 && channels == 1) return MixFunctionFor<8, 1>(half);
    return nullptr;
}

} // namespace

int SoundBufferMix(SoundBufferRecord *buffer, int frames, int16_t *accumulator)
{
    if (!buffer->valid) return -1;
    // A stopped buffer, or a request for no frames, returns without calling the output.
    if (frames <= 0 || !buffer->playing) return 0;
    return Output().Mix(buffer, frames, accumulator);
}

// ---- The software mix's output ---------------------------------------------------------

namespace {

int MixCreate(SoundBufferRecord *buffer, int bytes, const WAVEFORMATEX *, SoundBufferRecord *source, int)
{
    // A duplicate shares the source's PCM through one more reference; otherwise a plain block
    // without a stereo copy is allocated.
    buffer->wave = source != nullptr ? AddSoundWaveDataRef(source->wave) : AllocSoundWaveData(bytes, 0);
    return buffer->wave != nullptr ? 0 : -1;
}

// 3D settings are stored in the record but never computed or heard here.
int MixInit3D(SoundBufferRecord *, SoundBufferRecord *, int) { return 0; }

int MixRelease(SoundBufferRecord *) { return 0; }

int MixPlay(SoundBufferRecord *buffer, int)
{
    // The loop flag was already stored by SoundBufferPlay, so only the play state changes.
    buffer->playing = 1;
    return 0;
}

int MixStop(SoundBufferRecord *buffer, int)
{
    buffer->playing = 0;
    return 0;
}

int MixGetStatus(SoundBufferRecord *buffer) { return buffer->playing; }

int MixSetPosition(SoundBufferRecord *buffer, int byteOffset)
{
    // Bytes are truncated to whole frames: offset 10 with 4-byte frames gives frame 2.
    buffer->playPosition = byteOffset / buffer->format.nBlockAlign;
    buffer->submitPosition = buffer->playPosition;
    return 0;
}

// The mix reads the stored frequency itself.
int MixSetFrequency(SoundBufferRecord *, int) { return 0; }

int MixApplyVolumePan(SoundBufferRecord *buffer)
{
    // Only channel 0's volume is used, together with the global scale flag.
    buffer->softwareVolumeFactor = SoftwareVolumeFactor(buffer->channelVolume[0], SoundSystemFlags.volumeScaleFlag);
    buffer->softwarePanFactor = SoftwarePanFactor(buffer->pan);
    return 0;
}

int MixUnlock(SoundBufferRecord *, void *, int, void *, int) { return 0; }

// -1 because this output has no reverb tail.
int MixReverbTail(SoundBufferRecord *) { return -1; }

int MixHasObject(SoundBufferRecord *) { return 0; }

int MixCalc3D(SoundBufferRecord *) { return 0; }

int MixSetReverb(SoundBufferRecord *, const ReverbParams *) { return 0; }

int MixIntoAccumulator(SoundBufferRecord *buffer, int frames, int16_t *accumulator)
{
    // The position advances by the requested frames even when nothing is mixed, which happens with
    // no accumulator, no wave data or an unsupported layout.
    int advance = frames;
    if (accumulator != nullptr && buffer->wave != nullptr) {
        const MixFunction mix = ChooseMixFunction(buffer);
        if (mix != nullptr) {
            mix(buffer, frames, accumulator);
            // Halving applies only when a mix ran: 441 output frames at 22,050 Hz advance 220 data
            // frames.
            if (buffer->format.nSamplesPerSec == 22050) advance = frames / 2;
        }
    }
    // Computed in 64 bits so that the sum cannot overflow before the end test.
    const int64_t position = static_cast<int64_t>(buffer->playPosition) + advance;
    const int length = buffer->length;
    if (position < length) {
        buffer->playPosition = static_cast<int>(position);
    } else if (buffer->loop && length > 0) {
        // A looping buffer wraps with the remainder; for example, length 100, position 90 and
        // advance 25 give 15.
        buffer->playPosition = static_cast<int>(position % length);
    } else {
        // A non-looping buffer is parked at its end and marked stopped, so GetStatus then reports
        // 0.
        buffer->playPosition = length;
        buffer->playing = 0;
    }
    // The submit position mirrors the play position, since this output submits nothing ahead.
    buffer->submitPosition = buffer->playPosition;
    return 0;
}

} // namespace

// The software mix's table of operations. Position, frequency and lock answers come from the
// shared record functions above.
const SoundOutputRecord SoftwareMixSoundOutput = {
    .Create = MixCreate,
    .Init3D = MixInit3D,
    .Release = MixRelease,
    .Play = MixPlay,
    .Stop = MixStop,
    .GetStatus = MixGetStatus,
    .SetPosition = MixSetPosition,
    .GetPosition = RecordSoundBufferGetPosition,
    .SetFrequency = MixSetFrequency,
    .GetFrequency = RecordSoundBufferGetFrequency,
    .ApplyVolumePan = MixApplyVolumePan,
    .Lock = RecordSoundBufferLock,
    .Unlock = MixUnlock,
    .ReverbTail = MixReverbTail,
    .HasObject = MixHasObject,
    .Mix = MixIntoAccumulator,
    .Calc3D = MixCalc3D,
    .SetReverb = MixSetReverb,
};

// ---- Silence through a write cursor -------------------------------------------------

bool NextCursorRegion(BufferWriteCursor *cursor, uint8_t **at, int32_t **written, int32_t **left)
{
    // Region 1 is filled before region 2, following the two parts a lock can return. Pointers to
    // the counters are passed out so the caller can update them in place.
    if (cursor->left1 > 0) {
        *at = cursor->region1 + cursor->written1;
        *written = &cursor->written1;
        *left = &cursor->left1;
    } else if (cursor->left2 > 0) {
        *at = cursor->region2 + cursor->written2;
        *written = &cursor->written2;
        *left = &cursor->left2;
    } else {
        return false;
    }
    return true;
}

int FillBufferSilence(const WAVEFORMATEX *format, BufferWriteCursor *cursor, int bytes)
{
    // 8-bit formats are filled with the byte 0x7F; every other width is filled with zero bytes.
    const int silence = format->wBitsPerSample == 8 ? 0x7F : 0;
    uint8_t *at;
    int32_t *written, *left;
    // Stops when the bytes are used up or both regions are full. The function returns 0 even if
    // fewer bytes were written; for example, 250 bytes into regions with 100 and 300 free put 100
    // in the first and 150 in the second.
    while (bytes > 0 && NextCursorRegion(cursor, &at, &written, &left)) {
        const int n = bytes < *left ? bytes : *left;
        std::memset(at, silence, static_cast<size_t>(n));
        *written += n;
        *left -= n;
        bytes -= n;
    }
    return 0;
}

} // namespace Quarn
