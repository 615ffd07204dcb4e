// Time stretch and pitch shift of soft sounds. TimeStretchSoftSound lengthens
// or shortens a sound by repeating or dropping whole waveform periods found
// by correlation, cross-fading across each seam; ResampleSoftSound is a
// windowed-sinc resampler on the sound system's sine table. A pitch shift by
// r is a stretch to r times the length resampled back to the first length
// (in octave passes above 2). ApplySoftSoundRates does both on a float copy
// and loads the result into a "Sound"; the loaders of QnSoundLoad.cpp call
// it for sounds loaded with a pitch or a time-stretch rate.

#include "Base/QnMemory.h"
#include "Sound/QnSound.h"

#include <cstring>
#include <type_traits>

namespace Quarn {

SoftSoundRatesHooksRecord SoftSoundRatesHooks;

namespace {

// ---- Sample arithmetic per format ----------------------------------------------------

// Integer samples fade in integers, truncating.
template <class T> struct IntegerSamples {
    using Sample = T;
    using Sum = int64_t;
    static Sample Fade(Sample a, Sample b, int wa, int wb, int l) { return static_cast<Sample>((wa * a + wb * b) / l); }
};

struct U8Samples : IntegerSamples<uint8_t> {
    static constexpr Sample SILENCE = 128;
    static Sum Term(Sample a, Sample b) { return (a - 128) * (b - 128) / 128; }
};

struct S16Samples : IntegerSamples<int16_t> {
    static constexpr Sample SILENCE = 0;
    static Sum Term(Sample a, Sample b) { return a * b / 32768; }
};

struct F32Samples {
    using Sample = float;
    using Sum = double;
    static constexpr Sample SILENCE = 0.0f;
    static Sum Term(Sample a, Sample b) { return static_cast<double>(a) * b; }
    static Sample Fade(Sample a, Sample b, int wa, int wb, int l)
    {
        return (static_cast<float>(wa) * a + static_cast<float>(wb) * b) / static_cast<float>(l);
    }
};

// The source read as silence past its end, the output dropping frames past
// its end: whole frames of `channels` samples.
template <class Format> struct StretchFrames {
    using Sample = typename Format::Sample;
    const Sample *source;
    Sample *out;
    int64_t n, m;
    int channels;

    Sample In(int64_t frame, int channel) const
    {
        return frame < n ? source[frame * channels + channel] : Format::SILENCE;
    }
    void Put(int64_t frame, int channel, Sample v) const
    {
        if (frame < m) out[frame * channels + channel] = v;
    }
    void Copy(int64_t to, int64_t from, int64_t count) const
    {
        for (int64_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c) Put(to + i, c, In(from + i, c));
    }
    // One period faded: the first sample weighted (l - k), the second k.
    void Fade(int64_t to, int64_t fromA, int64_t fromB, int l) const
    {
        for (int k = 0; k < l; ++k)
            for (int c = 0; c < channels; ++c)
                Put(to + k, c, Format::Fade(In(fromA + k, c), In(fromB + k, c), l - k, k, l));
    }
};

template <class Format>
int BestLag(const StretchFrames<Format> &s, int64_t u, int lagMin, int lagMax, int span)
{
    using Sum = typename Format::Sum;
    int best = lagMin;
    Sum bestSum = 0;
    const bool inside = u + lagMax + span <= s.n;
    for (int l = lagMin; l <= lagMax; ++l) {
        Sum sum = 0;
        if (inside) {
            const auto *a = s.source + u * s.channels, *b = s.source + (u + l) * s.channels;
            for (int i = 0; i < span * s.channels; ++i) sum += Format::Term(a[i], b[i]);
        } else {
            for (int k = 0; k < span; ++k)
                for (int c = 0; c < s.channels; ++c) sum += Format::Term(s.In(u + k, c), s.In(u + l + k, c));
        }
        if (sum > bestSum) {
            bestSum = sum;
            best = l;
        }
    }
    return best;
}

// One loop for every format; the in-range part needs no bounds of its own
// as the accessors only check at the ends.
template <class Format> void Stretch(const SoftSoundRecord *from, SoftSoundRecord *to)
{
    using Sample = typename Format::Sample;
    const StretchFrames<Format> s{static_cast<const Sample *>(from->samples), static_cast<Sample *>(to->samples),
                                  from->frames, to->frames, from->format.nChannels};
    const int64_t n = s.n, m = s.m;
    if (m <= 0) return;
    const double rate = from->format.nSamplesPerSec;
    const int64_t f = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(m) * 512.0);
    const int span = static_cast<int>(rate * 0.01);
    int lagMin = static_cast<int>(rate * 0.005);
    int lagMax = static_cast<int>(rate * 0.02);
    // Very low rates would give a lag of 0, which no cross-fade can divide by.
    if (lagMin < 1) lagMin = 1;
    if (lagMax < lagMin) lagMax = lagMin;
    // Slightly shortening gives f = 512: one period still goes per step.
    const int64_t q = f - 512 > 1 ? f - 512 : 1;
    int64_t u = 0, b = 0;
    int64_t searchedAt = -1;   // a step that consumed nothing keeps its lag
    int l = lagMin;
    while (b < m) {
        if (u >= n) {
            for (; b < m; ++b)
                for (int c = 0; c < s.channels; ++c) s.Put(b, c, Format::SILENCE);
            return;
        }
        if (u != searchedAt) l = BestLag(s, u, lagMin, lagMax, span);
        searchedAt = u;
        int64_t advance = l;   // where a step cannot copy
        if (n < m) {
            s.Copy(b, u, l);
            s.Fade(b + l, u + l, u, l);
            if (b + 2 * l < m && u + l < n) {
                advance = (f * l * 512 / (512 - f) + 256) / 512;
                if (advance > n - u) advance = n - u;
                int64_t count = advance - l;
                if (b + l + advance > m) {
                    count = m - 2 * l - b;
                    advance = m - b - l;
                }
                s.Copy(b + 2 * l, u + l, count);
            }
            u += advance;
            b += l + advance;
        } else {
            s.Fade(b, u, u + l, l);
            if (b + l < m && u + 2 * l < n) {
                advance = (l * 262144 / q + 256) / 512;
                int64_t count = advance - l;
                if (u + 2 * l + count > n) {
                    count = n - u - 2 * l;
                    advance = n - l - u;
                }
                if (b + l + count > m) {
                    count = m - b - l;
                    advance = m - b;
                }
                s.Copy(b + l, u + 2 * l, count);
            }
            u += l + advance;
            b += advance;
        }
    }
}

// Two plain soft sounds of one format and different lengths.
bool StretchPair(int source, int destination, SoftSoundRecord **from, SoftSoundRecord **to)
{
    *from = LookupPlainSoftSound(source, 0);
    *to = LookupPlainSoftSound(destination, 0);
    if (*from == nullptr || *to == nullptr || (*from)->frames == (*to)->frames) return false;
    const WAVEFORMATEX &a = (*from)->format, &b = (*to)->format;
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample && (*from)->samples != nullptr && (*to)->samples != nullptr;
}

// ---- Resampling ----------------------------------------------------------------------------

constexpr int HALF_TAPS = 64;

int SineAt(int64_t index) { return SoundSystem.sineTable[((index % 65536) + 65536) % 65536]; }

// The Q14 weight of a tap x / 128 frames away: a sinc under a raised
// cosine 257 frames wide.
int64_t TapWeight(int64_t x)
{
    const int64_t t = x == 0 ? 16384 : SineAt(x * 256) * 16384 / (402 * x);
    const int64_t c = SineAt(x * 65536 / 32896 + 16384);
    return t * (c / 2 + 8192) / 16384;
}

void ResampleFloats(const SoftSoundRecord *from, SoftSoundRecord *to)
{
    const int channels = from->format.nChannels;
    const int64_t n = from->frames, m = to->frames;
    const float *in = static_cast<const float *>(from->samples);
    float *out = static_cast<float *>(to->samples);
    std::memset(out, 0, static_cast<size_t>(m) * channels * sizeof(float));
    if (n <= 0) return;
    int64_t i = 0, h = 0;
    for (int64_t j = 0; j < m; ++j) {
        const auto clampFrame = [n](int64_t k) { return k < 0 ? 0 : k > n - 1 ? n - 1 : k; };
        const int64_t first = clampFrame(i + (h != 0 ? 1 : 0) - HALF_TAPS);
        const int64_t last = clampFrame(i + HALF_TAPS);
        // The distances are taken from the next frame's position.
        i += n / m;
        h += n % m;
        if (h >= m) {
            h -= m;
            ++i;
        }
        const int64_t fraction = h * 128 / m;
        for (int64_t k = first; k <= last; ++k) {
            const float w = static_cast<float>(TapWeight((i - k) * 128 + fraction));
            for (int c = 0; c < channels; ++c) out[j * channels + c] += in[k * channels + c] * w / 16384.0f;
        }
    }
}

// ---- ApplySoftSoundRates -------------------------------------------------------------------

// Working soft sounds are made at once whatever the asynchronous setting:
// their samples are used right away. -1 for a length that is no frame count
// (NaN, negative), or longer than both twice the source and the 180 s a
// buffered sound may last: an extreme rate would otherwise fill gigabytes
// with one repeated period, for minutes.
int NewWorkingSoftSound(const SoftSoundRecord *like, double frames, bool limited = true)
{
    const double limit = static_cast<double>(like->format.nSamplesPerSec) * SOUND_BUFFERED_SECONDS_LIMIT;
    const double twice = 2.0 * like->frames;
    if (!(frames >= 0.0 && frames < 2147483647.0) ||
        (limited && frames > (limit > twice ? limit : twice)))
        return -1;
    return CreateSoftSoundHandle(0, like->format.nChannels, 32, static_cast<int>(like->format.nSamplesPerSec),
                                 static_cast<int>(frames), 1, -1, 0);
}

bool Injected(int code) { return SoftSoundRatesHooks.failStep == code; }

// Deletes every working soft sound on every path.
struct WorkingSet {
    int handles[3] = {-1, -1, -1};
    ~WorkingSet()
    {
        for (int h : handles)
            if (h != -1) DeleteSoftSoundHandle(h);
    }
};

} // namespace

int TimeStretchSoftSound(int source, int destination)
{
    SoftSoundRecord *from, *to;
    if (!StretchPair(source, destination, &from, &to)) return -1;
    if (from->format.wFormatTag == SOUND_FORMAT_TAG_FLOAT)
        Stretch<F32Samples>(from, to);
    else if (from->format.wBitsPerSample == 8)
        Stretch<U8Samples>(from, to);
    else
        Stretch<S16Samples>(from, to);
    return 0;
}

// Every channel of any count goes through the same kernel.
int ResampleSoftSound(int source, int destination)
{
    SoftSoundRecord *from, *to;
    if (!StretchPair(source, destination, &from, &to)) return -1;
    if (from->format.wFormatTag == SOUND_FORMAT_TAG_FLOAT) {
        ResampleFloats(from, to);
        return 0;
    }
    if (from->format.wFormatTag != WAVE_FORMAT_PCM) return 0;
    WorkingSet work;
    // The copies of two soft sounds that exist already: no length limit.
    work.handles[0] = NewWorkingSoftSound(from, from->frames, false);
    work.handles[1] = NewWorkingSoftSound(from, to->frames, false);
    if (work.handles[0] == -1 || work.handles[1] == -1) return -1;
    if (ConvertSoftSoundPcmToFloat(source, work.handles[0]) != 0) return -1;
    ResampleFloats(LookupPlainSoftSound(work.handles[0], 0), LookupPlainSoftSound(work.handles[1], 0));
    return ConvertSoftSoundFloatToPcm(work.handles[1], destination);
}

int ApplySoftSoundRates(int handle, const SoundLoadParams *params, int softSound, int bufferCount, int asyncContext)
{
    const SoftSoundRecord *soft = LookupPlainSoftSound(softSound, 0);
    if (soft == nullptr) return -1;
    WorkingSet work;
    int &d = work.handles[0];
    d = Injected(1) ? -1 : NewWorkingSoftSound(soft, soft->frames);
    if (d == -1) return -1;
    if (soft->format.wFormatTag == SOUND_FORMAT_TAG_FLOAT ? CopySoftSoundSamples(softSound, d)
                                                          : ConvertSoftSoundPcmToFloat(softSound, d))
        return -1;
    int result = d;
    if (params->pitchFlag) {
        float r = params->pitchRate;
        const float length = static_cast<float>(GetSoftSoundLength(d));
        if (r > 2.0f) {
            const int e = Injected(2) ? -1 : NewWorkingSoftSound(LookupPlainSoftSound(d, 0), length * 2.0f);
            if (e == -1) return -2;
            work.handles[1] = e;
            do {
                TimeStretchSoftSound(d, e);
                ResampleSoftSound(e, d);
                ++SoftSoundRatesHooks.doublingPasses;
                r *= 0.5f;
            } while (r > 2.0f);
            DeleteSoftSoundHandle(e);
            work.handles[1] = -1;
        }
        const int e = Injected(3) ? -1 : NewWorkingSoftSound(LookupPlainSoftSound(d, 0), length * r);
        if (e == -1) return -3;
        work.handles[1] = e;
        TimeStretchSoftSound(d, e);
        ResampleSoftSound(e, d);
        ++SoftSoundRatesHooks.finalPasses;
    }
    if (params->timeStretchFlag) {
        const float length = static_cast<float>(GetSoftSoundLength(d));
        const int t =
            Injected(4) ? -1 : NewWorkingSoftSound(LookupPlainSoftSound(d, 0), length * params->timeStretchRate);
        if (t == -1) return -4;
        work.handles[2] = t;
        TimeStretchSoftSound(d, t);
        result = t;
    }
    const SoftSoundRecord *out = Injected(5) ? nullptr : LookupPlainSoftSound(result, 0);
    if (out == nullptr) return -5;
    void *image = nullptr;
    int imageBytes = 0;
    const int64_t pcmBytes = static_cast<int64_t>(out->frames) * out->format.nBlockAlign;
    if (Injected(6) || pcmBytes > INT32_MAX ||
        BuildWavImage(&image, &imageBytes, &out->format, 18, out->samples, static_cast<int>(pcmBytes)) != 0)
        return -6;
    SoundLoadParams plain = *params;
    plain.dataType = SOUND_DATA_TYPE_PCM;
    plain.pitchFlag = 0;
    plain.pitchRate = 1.0f;
    plain.timeStretchFlag = 0;
    plain.timeStretchRate = 1.0f;
    const int loaded = Injected(7) ? -1
                                   : LoadSoundFromMemImageWithParams(&plain, 0, handle, image, imageBytes, bufferCount,
                                                                     -1, 0, asyncContext);
    QN_FREE(image);
    return loaded < 0 ? -7 : 0;
}

} // namespace Quarn
