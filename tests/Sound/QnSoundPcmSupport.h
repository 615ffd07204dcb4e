// Shared pieces of the tests that hold the engine's PCM sample by sample:
// build-tree paths as the program sees them, the samples from the first
// sounding frame, random 16-bit sounds as WAVE images whose first frame is
// loud (so that their start is never taken for silence), a count of
// differing samples, and a 1-s 440-Hz tone as a WAVE image.
#pragma once

#include "QnSoundTestWave.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QnTest {

// A build-tree path as the program sees it under Wine.
inline std::wstring WindowsPath(const char *unixPath)
{
    std::wstring path = L"Z:";
    for (const char *c = unixPath; *c != '\0'; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

// The samples from the first frame that is not silent.
inline std::vector<int16_t> AfterLeadingSilence(const std::vector<int16_t> &samples)
{
    size_t first = 0;
    while (first + 1 < samples.size() && samples[first] == 0 && samples[first + 1] == 0) first += 2;
    return std::vector<int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end());
}

inline std::vector<int16_t> RandomFrames(int frames, int channels, uint64_t seed)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (int16_t &s : samples) s = static_cast<int16_t>(SplitMix(seed) >> 48);
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(c)] = static_cast<int16_t>(c == 0 ? 20000 : -20000);
    return samples;
}

inline Bytes WaveOf(const std::vector<int16_t> &samples, int channels, uint32_t rate = 44100)
{
    Bytes data(samples.size() * 2);
    std::memcpy(data.data(), samples.data(), data.size());
    const uint16_t align = static_cast<uint16_t>(channels * 2);
    return SimpleWave(FormatBody(1, static_cast<uint16_t>(channels), rate, rate * align, align, 16), data);
}

// How many of the first `count` samples differ from the expected ones.
inline size_t CountDiffering(const std::vector<int16_t> &heard, const std::vector<int16_t> &expected, size_t count)
{
    size_t differing = 0;
    for (size_t i = 0; i < count; ++i) differing += heard[i] != expected[i] ? 1 : 0;
    return differing;
}

constexpr double TONE_PI = 3.14159265358979323846;

// A 1-s 440-Hz stereo WAV tone at 16,000, as a file image.
inline Bytes ToneWav()
{
    std::vector<int16_t> tone(88200);
    for (size_t i = 0; i < 44100; ++i)
        tone[i * 2] = tone[i * 2 + 1] =
            static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * TONE_PI * 440.0 * i / 44100.0)));
    return WaveOf(tone, 2);
}

} // namespace QnTest
