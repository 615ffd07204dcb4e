// Shared pieces of the tests that listen to real output: the raw 16-bit
// stereo 44,100-Hz file the capturing ALSA sink appends to (its path comes
// from QN_SOUND_CAPTURE_FILE), reading it back from the first sounding
// frame, and random 16-bit sounds as WAVE images whose first frame is loud,
// so that their start is found in the capture whatever the scaling.
#pragma once

#include "QnSoundTestWave.h"
#include "QnTestRandom.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace QnTest {

inline std::wstring CaptureFileWindowsPath()
{
    std::wstring path = L"Z:";
    for (const char *c = QN_SOUND_CAPTURE_FILE; *c != '\0'; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

inline std::vector<int16_t> ReadCapture()
{
    std::vector<int16_t> samples;
    const HANDLE file = CreateFileW(CaptureFileWindowsPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return samples;
    int16_t chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) samples.insert(samples.end(), chunk, chunk + got / 2);
    CloseHandle(file);
    return samples;
}

// The captured samples from the first frame that is not silent.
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

// The captured samples without any frame that is silent on both sides. A
// loaded machine can make the system's mixer miss a period, which it fills
// with silence; random sounds have no such frames of their own, so what is
// left must be their samples in order.
inline std::vector<int16_t> WithoutSilentFrames(const std::vector<int16_t> &samples)
{
    std::vector<int16_t> kept;
    kept.reserve(samples.size());
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (samples[i] == 0 && samples[i + 1] == 0) continue;
        kept.push_back(samples[i]);
        kept.push_back(samples[i + 1]);
    }
    return kept;
}

// Samples at the end of the capture after its last frame louder than
// `level` on either side.
inline size_t QuietSamplesAtTheEnd(const std::vector<int16_t> &samples, int level = 0)
{
    size_t end = samples.size() & ~size_t{1};
    while (end >= 2 && std::abs(samples[end - 2]) <= level && std::abs(samples[end - 1]) <= level) end -= 2;
    return samples.size() - end;
}

// Frames louder than `level` on either side.
inline size_t LoudFrames(const std::vector<int16_t> &samples, int level)
{
    size_t loud = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        loud += std::abs(samples[i]) > level || std::abs(samples[i + 1]) > level ? 1 : 0;
    return loud;
}

// Waits until the capture holds `loudFrames` frames louder than `level`
// and then `quietSamples` samples no louder: the mixer has passed a whole
// sound on to the sink. The bound only keeps a fault from hanging the run.
inline bool WaitForSoundThenQuiet(size_t loudFrames, size_t quietSamples, int level)
{
    for (int i = 0; i < 6000; ++i) {
        const std::vector<int16_t> samples = ReadCapture();
        if (LoudFrames(samples, level) >= loudFrames && QuietSamplesAtTheEnd(samples, level) >= quietSamples)
            return true;
        Sleep(5);
    }
    return false;
}

// How many of the first `count` samples differ from the expected ones.
inline size_t CountDiffering(const std::vector<int16_t> &captured, const std::vector<int16_t> &expected, size_t count)
{
    size_t differing = 0;
    for (size_t i = 0; i < count; ++i) differing += captured[i] != expected[i] ? 1 : 0;
    return differing;
}

} // namespace QnTest
