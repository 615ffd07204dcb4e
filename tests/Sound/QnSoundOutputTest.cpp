// The DirectSound output on Wine's null sink: the start-up and end lines in
// the log, the refusal of a second start, the DirectSound buffer twins
// through the layer (data written and read back, frequency, volume and pan
// as DirectSound sees them, a one-shot buffer that ends by itself) and the
// output settings.

#include "QnTestProcess.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "QnSoundTestSupport.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <dsound.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;
using QnTest::PcmFormat;

namespace {

// Index of the first entry at or after `from` containing the text, or -1.
int FindEntry(const std::vector<std::wstring> &entries, const std::wstring &text, int from)
{
    // The search starts at `from` itself, so the caller can pass the index of the previous match
    // and a single entry can satisfy two texts in a row.
    for (size_t i = static_cast<size_t>(from); i < entries.size(); ++i)
        if (entries[i].find(text) != std::wstring::npos) return static_cast<int>(i);
    return -1;
}

TEST(DirectSoundOutput, StartAndEndLogInOrder)
{
    QnTest::ComScope com;
    QnTest::LogCapture log;
    // The output must not already be set up when the test starts; this fails at once instead of
    // misreading a later result.
    ASSERT_EQ(IsSoundOutputReady(), 0);
    ASSERT_EQ(InitSoundOutput(), 0);
    EXPECT_EQ(IsSoundOutputReady(), 1);
    EXPECT_NE(GetSoundDeviceInterface(), nullptr);
    // A second start while the output is set up is refused with -1, and the first setup is left in
    // place.
    EXPECT_EQ(InitSoundOutput(), -1);
    EXPECT_EQ(StartSoundStreamThread(), 0);
    EXPECT_EQ(StopSoundStreamThread(), 0);
    EXPECT_EQ(ShutdownSoundOutput(), 0);
    EXPECT_EQ(IsSoundOutputReady(), 0);

    const std::vector<std::wstring> entries = log.entries();
    const wchar_t *expected[] = {
        L"DirectSound の初期化を行います\n",
        L"DirectSound インターフェースの取得を行います....  成功\n",
        L"引き続きインターフェースの初期化処理...  成功\n",
        L"DirectSound デバイスを列挙します\n",
        L"Description : Primary Sound Driver ",
        L"winemm.vxd",
        L"最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz \n",
        L"利用可能サンプリング精度\n",
        L"DirectSound の初期化は正常に終了しました\n",
        L"DirectSound の終了処理は正常に終了しました\n",
    };
    // Each text must be found at or after the entry that matched the one before it, which checks
    // the order of the log and not only its contents. `at` is not moved past the match, so the
    // description and "winemm.vxd" may sit in the same entry.
    int at = 0;
    for (const wchar_t *text : expected) {
        const int found = FindEntry(entries, text, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << testing::PrintToString(std::wstring(text));
        at = found;
    }
    // The start-up's whole lines are exact.
    EXPECT_EQ(entries[static_cast<size_t>(FindEntry(entries, L"インターフェースの取得", 0))],
              L"DirectSound インターフェースの取得を行います....  成功\n");
    // The text is counted over all entries; the streamed message is printed only if the count
    // differs from 2.
    EXPECT_EQ(log.count(L"Module Name : "), 2) << "Wine lists the primary driver and one device";
}

// Whether a whole lock of the buffer reads the samples.
bool ReadsBack(SoundBufferRecord *buffer, const std::vector<int16_t> &samples)
{
    // The lock size is in bytes, two for each 16-bit sample.
    const int size = static_cast<int>(samples.size() * 2);
    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    if (SoundBufferLock(buffer, 0, size, &p1, &n1, &p2, &n2) != 0) return false;
    // Only the first region is compared, so a lock that splits into two regions reads as false
    // because `n1` falls short of `size`.
    const bool same = n1 == size && std::memcmp(p1, samples.data(), static_cast<size_t>(size)) == 0;
    SoundBufferUnlock(buffer, p1, n1, p2, n2);
    return same;
}

// Each test starts the output in SetUp and shuts it down in TearDown. `allocationsBefore` is taken
// when the fixture is constructed, before SetUp, so every allocation made by the output and the
// buffer must be freed by release and shutdown. A buffer that is no longer valid is not released a
// second time.
struct DirectSoundBuffers : testing::Test {
    QnTest::ComScope com;
    SoundBufferRecord buffer = {};
    int allocationsBefore = GetAllocationCount();
    void SetUp() override { ASSERT_EQ(InitSoundOutput(), 0); }
    void TearDown() override
    {
        if (buffer.valid) SoundBufferRelease(&buffer);
        ShutdownSoundOutput();
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
    // Gives the DirectSound buffer behind the record, so a test can read the values DirectSound
    // itself holds.
    IDirectSoundBuffer *Platform() { return static_cast<IDirectSoundBuffer *>(buffer.platformObject); }
};

TEST_F(DirectSoundBuffers, DataWrittenThroughTheLockReadsBack)
{
    const WAVEFORMATEX format = PcmFormat(2, 16, 44100);
    // 176,400 bytes at 4 bytes per frame (2 channels, 16 bits) is 44,100 frames, and that is what
    // `length` reports.
    ASSERT_EQ(SoundBufferCreate(&buffer, 176400, &format, nullptr, 1, 0, 0), 0);
    EXPECT_EQ(SoundBufferHasObject(&buffer), 1);
    EXPECT_EQ(buffer.wave, nullptr);
    EXPECT_EQ(buffer.length, 44100);
    std::vector<uint8_t> pcm(176400);
    uint64_t seed = 0x5EED5;
    // Each draw fills 8 bytes, and 176,400 / 8 = 22,050, so the last copy ends exactly at the end
    // of the vector.
    for (size_t i = 0; i < pcm.size(); i += 8) {
        const uint64_t draw = QnTest::SplitMix(seed);
        std::memcpy(&pcm[i], &draw, 8);
    }
    ASSERT_TRUE(QnTest::WriteBufferBytes(&buffer, pcm.data(), 176400));
    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    ASSERT_EQ(SoundBufferLock(&buffer, 0, 176400, &p1, &n1, &p2, &n2), 0);
    ASSERT_EQ(n1, 176400);
    EXPECT_EQ(std::memcmp(p1, pcm.data(), pcm.size()), 0);
    SoundBufferUnlock(&buffer, p1, n1, p2, n2);
    // A wrapped lock gives two regions, as DirectSound does.
    ASSERT_EQ(SoundBufferLock(&buffer, 176000, 800, &p1, &n1, &p2, &n2), 0);
    EXPECT_EQ(n1, 400);
    EXPECT_EQ(n2, 400);
    EXPECT_EQ(std::memcmp(p2, pcm.data(), 400), 0);
    SoundBufferUnlock(&buffer, p1, n1, p2, n2);
}

TEST_F(DirectSoundBuffers, FrequencyVolumeAndPanAsDirectSoundSeesThem)
{
    const WAVEFORMATEX format = PcmFormat(2, 16, 44100);
    ASSERT_EQ(SoundBufferCreate(&buffer, 4400, &format, nullptr, 1, 0, 0), 0);
    int hz = 0;
    // A frequency of 0 or below brings back the format's 44,100 Hz, even after 30,000 Hz was set.
    SoundBufferSetFrequency(&buffer, 22050);
    SoundBufferGetFrequency(&buffer, &hz);
    EXPECT_EQ(hz, 22050);
    SoundBufferSetFrequency(&buffer, 0);
    SoundBufferGetFrequency(&buffer, &hz);
    EXPECT_EQ(hz, 44100);
    SoundBufferSetFrequency(&buffer, 30000);
    SoundBufferSetFrequency(&buffer, -1);
    SoundBufferGetFrequency(&buffer, &hz);
    EXPECT_EQ(hz, 44100);

    struct Case {
        int volume, pan;
        LONG platformVolume, platformPan;
    };
    // Each case lists the layer's volume and pan, then what DirectSound reports. Volume is clamped
    // to -10,000..0, and at -10,000 the reported pan is 0 whatever was asked.
    const Case cases[] = {
        {0, -3000, 0, -3000},     {0, 3000, 0, 3000},       {-10000, -3000, -10000, 0},
        {-10000, 7000, -10000, 0}, {-600, 0, -600, 0},       {0, -10000, 0, -10000},
        {500, 0, 0, 0},            {-20000, 0, -10000, 0},
    };
    for (const Case &c : cases) {
        SoundBufferSetVolume(&buffer, c.volume);
        SoundBufferSetPan(&buffer, c.pan);
        // Starting at 1 means a getter that writes nothing cannot pass for an expected 0.
        LONG volume = 1, pan = 1;
        Platform()->GetVolume(&volume);
        Platform()->GetPan(&pan);
        EXPECT_EQ(volume, c.platformVolume) << c.volume << "/" << c.pan;
        EXPECT_EQ(pan, c.platformPan) << c.volume << "/" << c.pan;
    }
}

TEST(DirectSoundVolumePan, SinglePrecisionLaw)
{
    struct Case {
        int level, pan, volume, platformPan;
    };
    // At low levels the truncations move the pan away from the one asked.
    const Case cases[] = {{0, 0, 0, 0},          {0, -3000, 0, -3000},       {0, 10000, 0, 10000},
                          {-9990, -5000, -9990, -5000}, {-9997, -5000, -9997, -6667}, {-10000, 4000, -10000, 0},
                          {100, 2000, 0, 2000}};
    for (const Case &c : cases) {
        int volume = 1, pan = 1;
        DirectSoundVolumePan(c.level, c.pan, &volume, &pan);
        EXPECT_EQ(volume, c.volume) << c.level << "/" << c.pan;
        EXPECT_EQ(pan, c.platformPan) << c.level << "/" << c.pan;
    }
}

TEST_F(DirectSoundBuffers, OneShotBufferPlaysAndStops)
{
    const WAVEFORMATEX format = PcmFormat(2, 16, 44100);
    // 88,200 bytes is 22,050 frames, half a second at 44,100 Hz, and the 44,100 samples below fill
    // it exactly.
    ASSERT_EQ(SoundBufferCreate(&buffer, 88200, &format, nullptr, 1, 0, 0), 0);
    std::vector<int16_t> tone(44100);
    // A square wave that flips between +8,000 and -8,000 every 50 samples.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 50) % 2 ? 8000 : -8000);
    ASSERT_TRUE(QnTest::WriteBufferBytes(&buffer, tone.data(), 88200));
    EXPECT_EQ(SoundBufferGetStatus(&buffer), 0);
    ASSERT_EQ(SoundBufferPlay(&buffer, 0), 0);
    EXPECT_EQ(SoundBufferGetStatus(&buffer), 1);
    // The bound only catches a buffer that never ends.
    QnTest::PollUntil([this] { return SoundBufferGetStatus(&buffer) != 1; });
    EXPECT_EQ(SoundBufferGetStatus(&buffer), 0) << "still playing";
    int play = -1;
    // Only the play position is asked for; a null write-position pointer is passed.
    EXPECT_EQ(SoundBufferGetPosition(&buffer, &play, nullptr), 0);
    EXPECT_GE(play, 0);

    // A duplicate is an object of its own with the source's settings that
    // plays the source's memory: bytes written through either are read
    // through the other, also after the source has gone.
    SoundBufferSetPan(&buffer, 2500);
    SoundBufferRecord copy = {};
    ASSERT_EQ(SoundBufferDuplicate(&copy, &buffer, 0), 0);
    EXPECT_NE(copy.platformObject, buffer.platformObject);
    EXPECT_EQ(copy.pan, 2500);
    // The duplicate reports the source's length: 88,200 bytes / 4 = 22,050 frames.
    EXPECT_EQ(copy.length, 22050);
    std::vector<int16_t> other(44100);
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<int16_t>(i * 7);
    ASSERT_TRUE(QnTest::WriteBufferBytes(&buffer, other.data(), 88200));
    EXPECT_TRUE(ReadsBack(&copy, other));
    // The fixture's buffer is released here, so the second read-back shows that the copy's memory
    // outlives its source.
    SoundBufferRelease(&buffer);
    EXPECT_TRUE(ReadsBack(&copy, other));

    // A source without an object of its own gives a fresh buffer instead.
    SoundBufferRecord bare = copy;
    bare.platformObject = nullptr;
    SoundBufferRecord fresh = {};
    ASSERT_EQ(SoundBufferDuplicate(&fresh, &bare, 0), 0);
    ASSERT_NE(fresh.platformObject, nullptr);
    EXPECT_NE(fresh.platformObject, copy.platformObject);
    EXPECT_EQ(fresh.length, 22050);
    SoundBufferRelease(&fresh);
    SoundBufferRelease(&copy);
}

TEST(DirectSoundOutput, SettingsStoredOnlyWhileNotSetUp)
{
    // The setting is stored and 0 is returned only while `SoundSystemFlags.setUp` is 0. With it
    // set to 1, -1 is returned and the stored value stays.
    EXPECT_EQ(SetUseXAudio2(1), 0);
    EXPECT_EQ(SoundOutputState.useXAudio2, 1);
    // The flag is set by hand without starting the output, and is cleared again before the next
    // call.
    SoundSystemFlags.setUp = 1;
    EXPECT_EQ(SetUseXAudio2(0), -1);
    EXPECT_EQ(SoundOutputState.useXAudio2, 1);
    SoundSystemFlags.setUp = 0;
    EXPECT_EQ(SetUseXAudio2(0), 0);
    // Software buffers are asked for.
    {
        QnTest::ComScope com;
        // The request must come before InitSoundOutput. It is set back to 0 at the end so that it
        // does not carry into later tests.
        SetUseSoftwareSoundBuffers(1);
        ASSERT_EQ(InitSoundOutput(), 0);
        SoundBufferRecord buffer = {};
        const WAVEFORMATEX format = PcmFormat(1, 8, 22050);
        ASSERT_EQ(SoundBufferCreate(&buffer, 2205, &format, nullptr, 1, 0, 0), 0);
        DSBCAPS caps = {};
        // DirectSound requires `dwSize` to be filled in before GetCaps.
        caps.dwSize = sizeof caps;
        static_cast<IDirectSoundBuffer *>(buffer.platformObject)->GetCaps(&caps);
        // The DSBCAPS_LOCSOFTWARE bit shows that DirectSound placed the buffer in software memory.
        EXPECT_NE(caps.dwFlags & DSBCAPS_LOCSOFTWARE, 0u);
        SoundBufferRelease(&buffer);
        ShutdownSoundOutput();
        SetUseSoftwareSoundBuffers(0);
    }
}

} // namespace
