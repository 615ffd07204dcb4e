// The magnitude spectrum of a stretch of a soft sound: a radix-2
// decimation-in-frequency transform of 256 to 16,384 frames, its first half
// as magnitudes scaled to the amplitude of a sine, resampled by area to the
// number of values the program asks for. Programs call it through
// ComputeSoftSoundSpectrum.

#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "Quarn/QnSoundSoft.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace Quarn {

namespace {

constexpr int MIN_SIZE_BITS = 8;    // 256 frames
constexpr int MAX_SIZE_BITS = 14;   // 16,384 frames
constexpr int MAX_SIZE = 1 << MAX_SIZE_BITS;
constexpr double PI = 3.14159265358979323846;

// The bit-reversal order of every size, made once on first use and kept for
// the life of the process (a static local: safe when two threads ask first).
struct BitReversalTables {
    // Size 2^bits starts at (2^bits - 2^MIN_SIZE_BITS): each table follows
    // the smaller ones.
    uint16_t order[2 * MAX_SIZE - (1 << MIN_SIZE_BITS)];
    BitReversalTables()
    {
        for (int bits = MIN_SIZE_BITS; bits <= MAX_SIZE_BITS; ++bits) {
            uint16_t *table = order + ((1 << bits) - (1 << MIN_SIZE_BITS));
            for (int i = 0; i < (1 << bits); ++i) {
                int reversed = 0;
                for (int b = 0; b < bits; ++b)
                    if (i & (1 << b)) reversed |= 1 << (bits - 1 - b);
                table[i] = static_cast<uint16_t>(reversed);
            }
        }
    }
};

const uint16_t *BitReversal(int bits)
{
    static const BitReversalTables tables;
    return tables.order + ((1 << bits) - (1 << MIN_SIZE_BITS));
}

int SizeBits(int frames)
{
    for (int bits = MIN_SIZE_BITS; bits <= MAX_SIZE_BITS; ++bits)
        if (frames == 1 << bits) return bits;
    return -1;
}

// In place, natural order in, bit-reversed order out.
void TransformDif(std::complex<double> *x, int n)
{
    for (int length = n; length >= 2; length /= 2) {
        const int half = length / 2;
        for (int start = 0; start < n; start += length) {
            for (int t = 0; t < half; ++t) {
                const std::complex<double> a = x[start + t], b = x[start + t + half];
                x[start + t] = a + b;
                if (length == 2) {
                    x[start + t + half] = a - b;
                } else {
                    const double angle = -2.0 * PI * t / length;
                    x[start + t + half] = (a - b) * std::complex<double>(std::cos(angle), std::sin(angle));
                }
            }
        }
    }
}

// Each out value covers bins / count input values; a fraction of an input
// value left over from one out value starts the next.
void ResampleByArea(const float *in, int bins, float *out, int count)
{
    const float span = static_cast<float>(bins) / static_cast<float>(count);
    int at = 0;
    float used = 0.0f;   // of input value `at`
    for (int j = 0; j < count; ++j) {
        float need = span, sum = 0.0f;
        while (need > 1e-7f && at < bins) {
            const float left = 1.0f - used;
            if (left <= need) {
                sum += in[at] * left;
                need -= left;
                ++at;
                used = 0.0f;
            } else {
                sum += in[at] * need;
                used += need;
                need = 0.0f;
                if (1.0f - used < 1e-7f) {
                    ++at;
                    used = 0.0f;
                }
            }
        }
        out[j] = sum / span;
    }
}

} // namespace

int ComputeSoftSoundSpectrum(int softSound, int channel, int firstFrame, int frames, float *out, int outCount)
{
    if (out == nullptr || outCount <= 0) return -1;
    std::memset(out, 0, static_cast<size_t>(outCount) * sizeof(float));
    const SoftSoundRecord *s = LookupPlainSoftSound(softSound, 1);
    int bits = SizeBits(frames);
    if (s == nullptr || bits < 0 || channel < -1 || channel > 1) return -1;
    if (firstFrame < 0) firstFrame = 0;
    if (firstFrame >= s->frames) return -1;
    while (static_cast<int64_t>(firstFrame) + (1 << bits) > s->frames && bits > MIN_SIZE_BITS) --bits;
    const int n = 1 << bits;
    if (static_cast<int64_t>(firstFrame) + n > s->frames) return -1;

    std::vector<std::complex<double>> x(static_cast<size_t>(n));
    const int channels = s->format.nChannels;
    if (channels == 1) channel = 0;
    if (s->format.wFormatTag != SOUND_FORMAT_TAG_FLOAT) {
        const bool eight = s->format.wBitsPerSample == 8;
        const uint8_t *bytes = static_cast<const uint8_t *>(s->samples);
        auto sample = [&](int frame, int c) -> int {
            const size_t at = static_cast<size_t>(frame) * channels + static_cast<size_t>(c);
            if (eight) return bytes[at] - 127;
            int16_t v;
            std::memcpy(&v, bytes + at * 2, 2);
            return v;
        };
        const double scale = eight ? 128.0 : 32768.0;
        for (int i = 0; i < n; ++i) {
            const int frame = firstFrame + i;
            x[static_cast<size_t>(i)] = channel == -1 ? (sample(frame, 0) + sample(frame, 1)) / (2.0 * scale)
                                                      : sample(frame, channel) / scale;
        }
    }
    TransformDif(x.data(), n);

    const int bins = n / 2;
    std::vector<float> magnitude(static_cast<size_t>(bins));
    const uint16_t *order = BitReversal(bits);
    for (int k = 0; k < bins; ++k) {
        const std::complex<double> v = x[order[k]] / static_cast<double>(bins);
        magnitude[static_cast<size_t>(k)] = static_cast<float>(std::sqrt(v.real() * v.real() + v.imag() * v.imag()));
    }
    if (outCount == bins)
        std::memcpy(out, magnitude.data(), static_cast<size_t>(bins) * sizeof(float));
    else
        ResampleByArea(magnitude.data(), bins, out, outCount);
    return 0;
}

} // namespace Quarn
