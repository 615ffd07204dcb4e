// The one check of the real path to the system's sound: this program runs
// on an ALSA sink that appends everything played to a raw 16-bit stereo
// 44,100-Hz file, and a 1-s 440-Hz tone played once through a DirectSound
// buffer of the buffer layer must arrive there. The capture is Wine's audio
// thread writing in real time, which a busy machine can starve into missed
// periods (silence where it was late) and DirectSound filters and drops a
// few leading frames, so the bounds are generous: the tone's pitch and
// level, and most of its length. Every sample the engine gives the device
// is held exactly by the programs that play the device's part themselves
// (QnSoundDevicePass.h).

#include "QnTestProcess.h"
#include "Sound/QnSound.h"
#include "QnSoundPcmSupport.h"
#include "QnSoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

std::wstring CapturePath() { return QnTest::WindowsPath(QN_SOUND_CAPTURE_FILE); }

// The whole of the capture file; empty when it cannot be opened.
std::vector<int16_t> ReadCapture()
{
    std::vector<int16_t> samples;
    const HANDLE file = CreateFileW(CapturePath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return samples;
    int16_t chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) samples.insert(samples.end(), chunk, chunk + got / 2);
    CloseHandle(file);
    return samples;
}

// The capture without the frames silent on both sides: a late system mixer
// fills what it missed with silence, which a sine has nowhere of its own.
std::vector<int16_t> WithoutSilentFrames(const std::vector<int16_t> &samples)
{
    std::vector<int16_t> kept;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (samples[i] == 0 && samples[i + 1] == 0) continue;
        kept.push_back(samples[i]);
        kept.push_back(samples[i + 1]);
    }
    return kept;
}

// Frames louder than 100 on either side.
size_t LoudFrames(const std::vector<int16_t> &samples)
{
    size_t loud = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) loud += std::abs(samples[i]) > 100 || std::abs(samples[i + 1]) > 100;
    return loud;
}

// Quiet samples at the end of the capture.
size_t QuietAtTheEnd(const std::vector<int16_t> &samples)
{
    size_t end = samples.size() & ~size_t{1};
    while (end >= 2 && std::abs(samples[end - 2]) <= 100 && std::abs(samples[end - 1]) <= 100) end -= 2;
    return samples.size() - end;
}

TEST(SoundCapture, OneSecondToneArrivesWithItsPitchLevelAndMostOfItsLength)
{
    DeleteFileW(CapturePath().c_str());
    {
        QnTest::ComScope com;
        ASSERT_EQ(InitSoundOutput(), 0);
        SoundBufferRecord buffer = {};
        const WAVEFORMATEX format = QnTest::PcmFormat(2, 16, 44100);
        ASSERT_EQ(SoundBufferCreate(&buffer, 176400, &format, nullptr, 1, 0, 0), 0);
        const QnTest::Bytes wav = QnTest::ToneWav();
        ASSERT_TRUE(QnTest::WriteBufferBytes(&buffer, wav.data() + wav.size() - 176400, 176400));
        ASSERT_EQ(SoundBufferPlay(&buffer, 0), 0);
        // Waits on the events themselves: the buffer's end, then the sink's
        // file holding the sound and 0.2 s of quiet after it. The bounds
        // only keep a fault from hanging the run.
        QnTest::PollUntil([&buffer] { return SoundBufferGetStatus(&buffer) != 1; });
        EXPECT_EQ(SoundBufferGetStatus(&buffer), 0);
        QnTest::PollUntil([] {
            const std::vector<int16_t> samples = ReadCapture();
            return LoudFrames(samples) >= 22050 && QuietAtTheEnd(samples) >= 2 * 8820;
        });
        SoundBufferRelease(&buffer);
        ShutdownSoundOutput();
    }
    const std::vector<int16_t> samples = WithoutSilentFrames(ReadCapture());
    DeleteFileW(CapturePath().c_str());
    // On each side, the stretch from the first to the last sample above
    // 1,000: its length, its rises through that band per second (a rise
    // counts only from below -1,000, so DirectSound's small ringing around
    // a gap adds none) and its level.
    constexpr int SOUNDING = 1000;
    for (size_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const size_t all = samples.size() / 2;
        size_t first = all, last = 0;
        for (size_t i = 0; i < all; ++i)
            if (std::abs(samples[i * 2 + channel]) > SOUNDING) {
                if (first == all) first = i;
                last = i;
            }
        ASSERT_LT(first, all) << "nothing captured";
        const size_t frames = last - first + 1;
        EXPECT_GE(frames, 44100u / 2) << "most of the tone";
        EXPECT_LE(frames, 44100u * 102 / 100) << "not more than the tone";
        int rises = 0;
        bool below = false;
        double sum = 0;
        for (size_t i = first; i <= last; ++i) {
            const int v = samples[i * 2 + channel];
            sum += static_cast<double>(v) * v;
            if (v < -SOUNDING) {
                below = true;
            } else if (v > SOUNDING && below) {
                ++rises;
                below = false;
            }
        }
        EXPECT_NEAR(rises / (frames / 44100.0), 440.0, 440.0 * 0.02);
        EXPECT_NEAR(std::sqrt(sum / static_cast<double>(frames)), 16000.0 / std::sqrt(2.0), 16000.0 / std::sqrt(2.0) * 0.1);
    }
}

} // namespace
