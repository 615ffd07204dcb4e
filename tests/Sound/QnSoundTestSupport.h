// Shared pieces of the sound tests: PCM formats, buffers made in the
// software-mix mode, and a scope that brings up COM and the DirectSound
// output for tests that sound through the platform.
#pragma once

#include "Base/QnLateBoundApi.h"
#include "Sound/QnSound.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

namespace QnTest {

// The library without a window for the whole program, sound output up:
// starting it per test would cost a DirectSound start each time. A test
// program registers it with testing::AddGlobalTestEnvironment.
struct SoundLibraryEnvironment : testing::Environment {
    void SetUp() override
    {
        Quarn::SetSkipWindow(1);
        ASSERT_EQ(Quarn::InitLibraryLocked(), 0);
        ASSERT_EQ(Quarn::IsSoundOutputReady(), 1);
    }
    void TearDown() override
    {
        Quarn::EndLibraryLocked();
        Quarn::SetSkipWindow(0);
    }
};

inline WAVEFORMATEX PcmFormat(int channels, int bits, int rate)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = static_cast<WORD>(bits);
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
}

// Writes bytes into a buffer through the layer's lock and unlock.
inline bool WriteBufferBytes(Quarn::SoundBufferRecord *buffer, const void *bytes, int size)
{
    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    if (Quarn::SoundBufferLock(buffer, 0, size, &p1, &n1, &p2, &n2) != 0) return false;
    std::memcpy(p1, bytes, static_cast<size_t>(n1));
    if (p2 != nullptr) std::memcpy(p2, static_cast<const char *>(bytes) + n1, static_cast<size_t>(n2));
    return Quarn::SoundBufferUnlock(buffer, p1, n1, p2, n2) == 0;
}

// Software-mix mode for the scope's life.
class SoftwareMixScope {
public:
    SoftwareMixScope()
    {
        Quarn::SoundSystemFlags.softwareMixMode = 1;
        Quarn::ChooseSoundOutput();
    }
    ~SoftwareMixScope()
    {
        Quarn::SoundSystemFlags.softwareMixMode = 0;
        Quarn::ChooseSoundOutput();
    }
    SoftwareMixScope(const SoftwareMixScope &) = delete;
    SoftwareMixScope &operator=(const SoftwareMixScope &) = delete;
};

// COM and the system-function table, which the output needs; the output
// itself is started by the test so that it can watch the log.
class ComScope {
public:
    ComScope()
    {
        Quarn::LoadLateBoundApis();
        initialised_ = Quarn::LateBoundApi.CoInitializeEx != nullptr &&
                       SUCCEEDED(Quarn::LateBoundApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        EXPECT_TRUE(initialised_);
    }
    ~ComScope()
    {
        if (initialised_) Quarn::LateBoundApi.CoUninitialize();
        Quarn::FreeLateBoundApis();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    bool initialised_ = false;
};

} // namespace QnTest
