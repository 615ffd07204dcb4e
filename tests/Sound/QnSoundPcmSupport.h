// Shared pieces of the tests that listen to real output: the raw 16-bit
// stereo 44,100-Hz file the capturing ALSA sink appends to (its path comes
// from QN_SOUND_CAPTURE_FILE), reading it back from the first sounding
// frame, random 16-bit sounds as WAVE images whose first frame is loud, so
// that their start is found in the capture whatever the scaling, and a tone
// played to its end and measured (length, frequency, level).
#pragma once

#include "QnSoundTestWave.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

inline std::wstring CaptureFileWindowsPath() { return WindowsPath(QN_SOUND_CAPTURE_FILE); }

// The whole of a raw 16-bit capture file; empty when it cannot be opened.
inline std::vector<int16_t> ReadCapture(const std::wstring &path)
{
    std::vector<int16_t> samples;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return samples;
    int16_t chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) samples.insert(samples.end(), chunk, chunk + got / 2);
    CloseHandle(file);
    return samples;
}

inline std::vector<int16_t> ReadCapture() { return ReadCapture(CaptureFileWindowsPath()); }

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

// ---- Tones played through a sound handle ----

// What counts as sound in the capture, and how long the quiet after a
// played sound must last before the next one: 0.2 s, which also parts the
// sounds of one capture.
constexpr int QUIET_LEVEL = 100;
constexpr size_t QUIET_AFTER = 2 * 8820;

// Plays a sound of at least 1/2 s once and waits until it stops and the
// mixer has passed it on whole: the capture gains its sounding frames and
// then the quiet after it. The bounds only catch a sound that never ends.
inline bool PlayOnceToTheEnd(int handle)
{
    const size_t before = LoudFrames(ReadCapture(), QUIET_LEVEL);
    if (Quarn::PlaySoundHandle(handle, 1, 1) != 0) return false;
    for (int i = 0; i < 6000 && Quarn::IsSoundHandlePlaying(handle) == 1; ++i) Sleep(5);
    return WaitForSoundThenQuiet(before + 22050, QUIET_AFTER, QUIET_LEVEL);
}

struct ToneMeasure {
    int frames = 0;
    double hz = 0;
    double rms = 0;
};

// The stretch from the first to the last sample above the threshold on one
// channel, its rises through the threshold band per second and its RMS. A
// rise counts only from below the band to above it: around a gap that a
// late mixer or service fills with silence, DirectSound's filter rings
// with small values of changing sign, which a bare sign test would count
// as many crossings.
inline ToneMeasure Measure(const std::vector<int16_t> &samples, int channel)
{
    constexpr int SOUNDING = 1000;
    ToneMeasure m;
    const size_t frames = samples.size() / 2;
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (std::abs(samples[i * 2 + static_cast<size_t>(channel)]) > SOUNDING) {
            if (first == frames) first = i;
            last = i;
        }
    }
    if (first == frames) return m;
    m.frames = static_cast<int>(last - first + 1);
    int crossings = 0;
    bool below = false;
    double sum = 0;
    for (size_t i = first; i <= last; ++i) {
        const int v = samples[i * 2 + static_cast<size_t>(channel)];
        sum += static_cast<double>(v) * v;
        if (v < -SOUNDING) {
            below = true;
        } else if (v > SOUNDING && below) {
            ++crossings;
            below = false;
        }
    }
    m.hz = crossings / (m.frames / 44100.0);
    m.rms = std::sqrt(sum / m.frames);
    return m;
}

constexpr double CAPTURE_PI = 3.14159265358979323846;

// A 1-s 440-Hz stereo WAV tone at 16,000, as a file image.
inline Bytes ToneWav()
{
    std::vector<int16_t> tone(88200);
    for (size_t i = 0; i < 44100; ++i)
        tone[i * 2] = tone[i * 2 + 1] =
            static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * CAPTURE_PI * 440.0 * i / 44100.0)));
    return WaveOf(tone, 2);
}

} // namespace QnTest
