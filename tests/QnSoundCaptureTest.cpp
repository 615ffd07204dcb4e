// Real output through DirectSound: this program runs on an ALSA sink that
// appends everything played to a raw 16-bit stereo 44,100-Hz file. A 1-s
// 440-Hz tone played once through the buffer layer must arrive with its
// length, frequency and level, within the tolerances of DirectSound's own
// mixing (it drops a few leading frames and shifts values slightly).

#include "QnSound.h"
#include "QnSoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr double PI = 3.14159265358979323846;

std::wstring CaptureFileWindowsPath()
{
    std::wstring path = L"Z:";
    for (const char *c = QN_SOUND_CAPTURE_FILE; *c != '\0'; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

std::vector<int16_t> ReadCapture(const std::wstring &path)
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

struct ToneMeasure {
    int frames = 0;
    double hz = 0;
    double rms = 0;
};

// The stretch from the first to the last sample above the threshold on one
// channel, its rising zero crossings per second and its RMS.
ToneMeasure Measure(const std::vector<int16_t> &samples, int channel)
{
    ToneMeasure m;
    const size_t frames = samples.size() / 2;
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (std::abs(samples[i * 2 + static_cast<size_t>(channel)]) > 1000) {
            if (first == frames) first = i;
            last = i;
        }
    }
    if (first == frames) return m;
    m.frames = static_cast<int>(last - first + 1);
    int crossings = 0;
    double sum = 0;
    for (size_t i = first; i <= last; ++i) {
        const int v = samples[i * 2 + static_cast<size_t>(channel)];
        sum += static_cast<double>(v) * v;
        if (i > first && samples[(i - 1) * 2 + static_cast<size_t>(channel)] < 0 && v >= 0) ++crossings;
    }
    m.hz = crossings / (m.frames / 44100.0);
    m.rms = std::sqrt(sum / m.frames);
    return m;
}

TEST(SoundCapture, OneSecondToneArrivesWithItsLengthFrequencyAndLevel)
{
    const std::wstring path = CaptureFileWindowsPath();
    DeleteFileW(path.c_str());
    {
        QnTest::ComScope com;
        ASSERT_EQ(InitSoundOutput(), 0);
        SoundBufferRecord buffer = {};
        const WAVEFORMATEX format = QnTest::PcmFormat(2, 16, 44100);
        ASSERT_EQ(SoundBufferCreate(&buffer, 176400, &format, nullptr, 1, 0, 0), 0);
        std::vector<int16_t> tone(88200);
        for (size_t i = 0; i < 44100; ++i) {
            const int16_t v = static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * PI * 440.0 * i / 44100.0)));
            tone[i * 2] = v;
            tone[i * 2 + 1] = v;
        }
        ASSERT_TRUE(QnTest::WriteBufferBytes(&buffer, tone.data(), 176400));
        ASSERT_EQ(SoundBufferPlay(&buffer, 0), 0);
        const DWORD start = GetTickCount();
        while (SoundBufferGetStatus(&buffer) == 1 && GetTickCount() - start < 5000) Sleep(5);
        EXPECT_EQ(SoundBufferGetStatus(&buffer), 0);
        Sleep(200);   // let the mixer pass the tail on
        SoundBufferRelease(&buffer);
        ShutdownSoundOutput();
    }
    const std::vector<int16_t> samples = ReadCapture(path);
    ASSERT_GT(samples.size(), 88200u) << "nothing captured";
    for (int channel = 0; channel < 2; ++channel) {
        const ToneMeasure m = Measure(samples, channel);
        EXPECT_NEAR(m.frames, 44100, 882) << channel;
        EXPECT_NEAR(m.hz, 440.0, 8.8) << channel;
        EXPECT_NEAR(m.rms, 16000.0 / std::sqrt(2.0), 16000.0 / std::sqrt(2.0) * 0.1) << channel;
    }
    DeleteFileW(path.c_str());
}

} // namespace
