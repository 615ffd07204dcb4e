// The XAudio2 output on Wine's null sink: start-up of version 2.8, of 2.7
// through COM when "XAudio2_8.dll" is hidden, and the fall back to
// DirectSound when both are; the voice callback's feeding, checked chunk by
// chunk against a recording voice (every submission whole frames inside the
// PCM or its stereo copy, the end found and looping wrapped); and the
// buffer twins on real voices: refused formats, the stereo copy of mono
// buffers, what the record answers, the frequency ratio and the channel
// gains; finally a whole library life that leaves no voice and no module.

#include "QnTestProcess.h"
#include "Base/QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "QnSoundTestSupport.h"
#include "QnSoundTestWave.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Windows/Sound/QnSoundWinXAudio2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Index of the first entry at or after `from` containing the text, or -1.
int FindEntry(const std::vector<std::wstring> &entries, const std::wstring &text, int from)
{
    // The search starts at `from` itself, not after it, so the entry that matched the previous
    // expected text is searched again. A negative `from` converts to a huge size_t, so the loop
    // never runs and the result is -1.
    for (size_t i = static_cast<size_t>(from); i < entries.size(); ++i)
        if (entries[i].find(text) != std::wstring::npos) return static_cast<int>(i);
    return -1;
}

// Passes when every expected text is found in the entries in the given order, with any other
// entries allowed between them. For example, {"A","B"} passes for entries {"A","x","B"} but fails
// for {"B","A"}.
void ExpectInOrder(const std::vector<std::wstring> &entries, const std::vector<std::wstring> &expected)
{
    int at = 0;
    for (const std::wstring &text : expected) {
        const int found = FindEntry(entries, text, at);
        // An ASSERT inside a void helper returns only from this helper. The failure is still
        // recorded, and the calling test carries on after the call.
        ASSERT_GE(found, 0) << "missing or out of order: " << testing::PrintToString(text);
        // The next search resumes at the matching entry, not the one after it. So a single entry
        // that contains two consecutive expected texts satisfies both of them.
        at = found;
    }
}

// ---- Start-up ------------------------------------------------------------------------

struct StartUpCase {
    const char *name;
    // Copied into SoundOutputState.hideXAudio2_8 before start-up. The 2.7 case sets only this
    // flag, and the "none" case sets both.
    int hide2_8;
    int hide2_7;
    int version;   // 0: DirectSound
    // Fragments that must appear in the captured log in this order. Each is matched as a substring
    // of one entry, so "Device Name : " accepts whatever device name follows it.
    std::vector<std::wstring> lines;
};

TEST(XAudio2Output, StartsVersion2_8Else2_7ElseFallsBackToDirectSound)
{
    // All three start-ups run in one test. Each iteration must therefore put back the hide flags
    // and the XAudio2 request that it changed, before the next case begins.
    const StartUpCase cases[] = {
        {"2.8", 0, 0, 8,
         {L"XAudio2 の初期化を行います\n", L"XAudio2_8.dll を使用します\n",
          L"XAudio2 インターフェースの取得と初期化を行います....  成功 Ver2.8\n",
          L"XAudio2 の初期化は正常に終了しました\n"}},
        {"2.7", 1, 0, 7,
         {L"XAudio2 の初期化を行います\n", L"XAudio2 インターフェースの取得を行います....  成功 Ver2.7\n",
          L"引き続きインターフェースの初期化処理...  成功\n", L"X3DAudio.DLL の読み込み中... 成功\n",
          L"Device Name : ", L"チャンネル数:2\n", L"ビット精度:", L"サンプリングレート:",
          L"XAudio2 の初期化は正常に終了しました\n"}},
        {"none", 1, 1, 0,
         {L"XAudio2 の初期化を行います\n", L"XAudio2 インターフェースの取得を行います....  "
                                           L"XAudio2インターフェースの取得に失敗しました\n",
          L"DirectSound の初期化を行います\n", L"DirectSound の初期化は正常に終了しました\n",
          L"DirectSound の終了処理は正常に終了しました\n"}},
    };
    for (const StartUpCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The COM scope and the log capture are made per case, before start-up. This way each
        // case's start-up and shutdown lines land only in that case's capture.
        QnTest::ComScope com;
        QnTest::LogCapture log;
        // The hide flags are set before SetupSoundSystem reads them. They are cleared again after
        // shutdown, so that the next case and later tests start unhidden.
        SoundOutputState.hideXAudio2_8 = c.hide2_8;
        SoundOutputState.hideXAudio2_7 = c.hide2_7;
        // The request must come before SetupSoundSystem: once the system is set up, the same call
        // is refused with -1, as the check below shows.
        ASSERT_EQ(SetUseXAudio2(1), 0);
        ASSERT_EQ(SetupSoundSystem(), 0);
        EXPECT_EQ(IsSoundOutputReady(), 1);
        EXPECT_EQ(SoundOutputState.xaudio2Version, c.version);
        // After a fall back the flag is cleared, so the expected value follows the version
        // actually reached, not the request made on the line above.
        EXPECT_EQ(SoundOutputState.useXAudio2, c.version != 0 ? 1 : 0) << "the flag reads 0 after a fall back";
        EXPECT_EQ(SetUseXAudio2(1), -1) << "refused while set up";
        if (c.version != 0) {
            EXPECT_NE(SoundOutputState.masteringVoice, nullptr);
            // 0x3 holds the front-left and front-right bits of a channel mask. This agrees with
            // the two output channels checked next.
            EXPECT_EQ(SoundOutputState.outputChannelMask, 0x3u);
            EXPECT_EQ(SoundOutputState.outputChannelCount, 2);
        }
        EXPECT_EQ(ShutdownSoundSystem(), 0);
        EXPECT_EQ(IsSoundOutputReady(), 0);
        EXPECT_EQ(SoundOutputState.masteringVoice, nullptr);
        // Checked for every case. Any start-up that loaded the 2.8 module must have freed it again
        // by the end of ShutdownSoundSystem.
        EXPECT_EQ(GetModuleHandleW(L"XAudio2_8.dll"), nullptr) << "the module is freed at the end";
        SoundOutputState.hideXAudio2_8 = 0;
        SoundOutputState.hideXAudio2_7 = 0;
        // Resets the request only after shutdown, so the next case's SetUseXAudio2(1) is made on a
        // torn-down system. The return value is not checked here.
        SetUseXAudio2(0);

        // Read only after shutdown, so that the DirectSound case's closing line is already in the
        // log.
        const std::vector<std::wstring> entries = log.entries();
        ExpectInOrder(entries, c.lines);
        // Negative checks: the 2.8 path must not have tried DirectSound or 2.7. Any fallback that
        // was attempted and then abandoned would show up as a count here.
        if (c.version == 8) {
            EXPECT_EQ(log.count(L"DirectSound"), 0);
            EXPECT_EQ(log.count(L"Ver2.7"), 0);
        }
        if (c.version == 7) {
            // On the 2.7 path the hidden 2.8 module must never be named in the log at all.
            EXPECT_EQ(log.count(L"XAudio2_8.dll"), 0);
        }
    }
}

// ---- The callback's feeding, against a recording voice ------------------------------------

// A source voice that records what is submitted and whether it was stopped.
struct RecordingVoice final : D_IXAudio2SourceVoice {
    // One entry is kept per SubmitSourceBuffer call. It holds the caller's pointer, not a copy of
    // the data, so the test can tell exactly where in the PCM each submission lies.
    struct Submission {
        const BYTE *data;
        UINT32 bytes;
        void *context;
    };
    std::vector<Submission> submissions;
    // Counts Stop calls. The non-looping cases expect exactly one, made when the callback finds
    // the end.
    int stops = 0;

    // Apart from Stop and SubmitSourceBuffer, every method does nothing and reports success.
    // Getters leave their outputs unwritten.
    void STDMETHODCALLTYPE GetVoiceDetails(void *) override {}
    HRESULT STDMETHODCALLTYPE SetOutputVoices(const D_XAUDIO2_VOICE_SENDS *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetEffectChain(const D_XAUDIO2_EFFECT_CHAIN *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableEffect(UINT32, UINT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DisableEffect(UINT32, UINT32) override { return S_OK; }
    void STDMETHODCALLTYPE GetEffectState(UINT32, BOOL *) override {}
    HRESULT STDMETHODCALLTYPE SetEffectParameters(UINT32, const void *, UINT32, UINT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetEffectParameters(UINT32, void *, UINT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetFilterParameters(const void *, UINT32) override { return S_OK; }
    void STDMETHODCALLTYPE GetFilterParameters(void *) override {}
    HRESULT STDMETHODCALLTYPE SetOutputFilterParameters(void *, const void *, UINT32) override { return S_OK; }
    void STDMETHODCALLTYPE GetOutputFilterParameters(void *, void *) override {}
    HRESULT STDMETHODCALLTYPE SetVolume(float, UINT32) override { return S_OK; }
    void STDMETHODCALLTYPE GetVolume(float *) override {}
    HRESULT STDMETHODCALLTYPE SetChannelVolumes(UINT32, const float *, UINT32) override { return S_OK; }
    void STDMETHODCALLTYPE GetChannelVolumes(UINT32, float *) override {}
    HRESULT STDMETHODCALLTYPE SetOutputMatrix(void *, UINT32, UINT32, const float *, UINT32) override { return S_OK; }
    void STDMETHODCALLTYPE GetOutputMatrix(void *, UINT32, UINT32, float *) override {}
    void STDMETHODCALLTYPE DestroyVoice() override {}
    HRESULT STDMETHODCALLTYPE Start(UINT32, UINT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop(UINT32, UINT32) override
    {
        ++stops;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SubmitSourceBuffer(const D_XAUDIO2_BUFFER *buffer, const void *) override
    {
        // Only the buffer's data pointer, size and context are kept. The second argument is
        // ignored.
        submissions.push_back({buffer->pAudioData, buffer->AudioBytes, buffer->pContext});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FlushSourceBuffers() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Discontinuity() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ExitLoop(UINT32) override { return S_OK; }
    void STDMETHODCALLTYPE GetStateSlot() override {}
    HRESULT STDMETHODCALLTYPE SetFrequencyRatio(float, UINT32) override { return S_OK; }
    void STDMETHODCALLTYPE GetFrequencyRatio(float *) override {}
    HRESULT STDMETHODCALLTYPE SetSourceSampleRate(UINT32) override { return S_OK; }
};

struct FeedCase {
    int channels;
    int bits;
    int rate;
    // Length of the data in frames; it becomes buffer.length.
    int frames;
    int loop;
    // Byte count passed to OnVoiceProcessingPassStart on every pass of a case.
    UINT32 bytesRequired;
};

// A buffer record as the XAudio2 twins leave it, on a recording voice. The
// output counts as XAudio2 so that the callback's stop reaches the voice.
struct FedBuffer {
    // Declared first, so it is zeroed before the callback on the next line is constructed with its
    // address. Members are initialised in declaration order.
    SoundBufferRecord buffer = {};
    RecordingVoice voice;
    // The callback keeps the buffer's address. A copied FedBuffer would point at the original's
    // buffer, which is why copying is deleted below.
    SOUNDBUFFER_CALLBACK callback{&buffer};
    int frameBytes;
    const uint8_t *data;
    size_t dataBytes;

    explicit FedBuffer(const FeedCase &c)
    {
        // Marks the output as XAudio2 2.8 and reselects it, so the callback's stop reaches the
        // voice. The destructor clears both values and reselects again.
        SoundOutputState.useXAudio2 = 1;
        SoundOutputState.xaudio2Version = 8;
        ChooseSoundOutput();
        buffer.valid = 1;
        buffer.format = QnTest::PcmFormat(c.channels, c.bits, c.rate);
        buffer.length = c.frames;
        buffer.loop = c.loop;
        buffer.playing = 1;
        // Mono data is played on a stereo voice, so voiceChannels is 2 for a 1-channel case. For
        // example, 16-bit mono gives frameBytes 2*2 = 4.
        buffer.voiceChannels = c.channels == 1 ? 2 : c.channels;
        // The size is in bytes of the data's own format; for example, 368 frames of 16-bit mono is
        // 736 bytes. The second argument is 1 only for mono, which has a stereo copy.
        buffer.wave = AllocSoundWaveData(c.frames * buffer.format.nBlockAlign, c.channels == 1 ? 1 : 0);
        buffer.platformObject = &voice;
        frameBytes = c.bits / 8 * buffer.voiceChannels;
        // For mono the submissions point into the stereo copy. So the bounds and positions below
        // are measured there, using the doubled frame size.
        data = static_cast<const uint8_t *>(c.channels == 1 ? buffer.wave->stereoCopy : buffer.wave->data);
        // For example, 44100 frames of 16-bit stereo give 44100*4 = 176400 bytes. With 1764 bytes
        // a pass, that is the 100 passes noted in the first case.
        dataBytes = static_cast<size_t>(c.frames) * static_cast<size_t>(frameBytes);
    }
    ~FedBuffer()
    {
        // Releases the wave before the output state is reset.
        ReleaseSoundWaveData(buffer.wave);
        SoundOutputState.useXAudio2 = 0;
        SoundOutputState.xaudio2Version = 0;
        ChooseSoundOutput();
    }
    FedBuffer(const FedBuffer &) = delete;
    FedBuffer &operator=(const FedBuffer &) = delete;
};

TEST(XAudio2Callback, SubmitsWholeFramesInsideTheDataUntilTheEndOrAroundTheLoop)
{
    const FeedCase cases[] = {
        {2, 16, 44100, 44100, 0, 1764},   // exactly 100 passes of Wine's request
        {2, 16, 44100, 1, 0, 1764},       // a single frame
        {2, 16, 44100, 1, 1, 1764},       // a single looping frame fills the request
        {2, 16, 44100, 736, 0, 1764},     // 1/60 s and one frame
        {2, 16, 44100, 736, 1, 1764},
        {1, 16, 22050, 368, 0, 882},      // mono through the copy, 1/60 s and one frame
        {1, 8, 11025, 184, 1, 441},       // 8-bit mono looping
        {2, 16, 44100, 1000, 1, 3},       // a request smaller than one frame
        {2, 8, 8000, 5000, 0, 1 << 20},   // a request larger than the whole sound
    };
    for (const FeedCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.bits << " bit " << c.frames << " frames loop "
                                        << c.loop << " request " << c.bytesRequired);
        FedBuffer f(c);
        ASSERT_NE(f.buffer.wave, nullptr);
        // The per-submission cap in frames is 44100/60 = 735, 22050/60 = 367 and 11025/60 = 183.
        // So the 736-, 368- and 184-frame cases each leave exactly one frame for a last
        // submission.
        const int chunk = c.rate / 60;
        // Walk the passes; the expected position follows the data in order
        // and wraps only when looping.
        int64_t expectedPosition = 0;
        bool ended = false;
        // Looping cases run all 300 passes. Non-looping ones leave the loop in the pass where
        // playing drops to 0; the longest of them, 44100 frames at 1764 bytes, needs 100 passes.
        for (int pass = 0; pass < 300 && !ended; ++pass) {
            const size_t before = f.voice.submissions.size();
            f.callback.OnVoiceProcessingPassStart(c.bytesRequired);
            uint64_t submitted = 0;
            for (size_t i = before; i < f.voice.submissions.size(); ++i) {
                const RecordingVoice::Submission &s = f.voice.submissions[i];
                ASSERT_GE(s.data, f.data);
                ASSERT_LE(s.data + s.bytes, f.data + f.dataBytes) << "submission past the data";
                ASSERT_GT(s.bytes, 0u);
                ASSERT_EQ(s.bytes % static_cast<UINT32>(f.frameBytes), 0u) << "whole frames";
                ASSERT_LE(s.bytes, static_cast<UINT32>(chunk * f.frameBytes)) << "at most 1/60 s";
                ASSERT_LE(s.bytes, c.bytesRequired);
                EXPECT_EQ(s.context, &f.buffer);
                int64_t at = static_cast<int64_t>(s.data - f.data) / f.frameBytes;
                // A submission at frame 0, once the whole data has been covered, is the loop's
                // wrap. The expected position is reset only then, so a jump back anywhere else, or
                // an early wrap, fails the next assert.
                if (at == 0 && expectedPosition == c.frames) expectedPosition = 0;
                ASSERT_EQ(at, expectedPosition) << "continues where the last submission ended";
                // The division is exact, because whole frames were asserted above.
                expectedPosition += s.bytes / static_cast<UINT32>(f.frameBytes);
                submitted += s.bytes;
            }
            ended = f.buffer.playing == 0;
            // Skipped in the pass that finds the end, which may hold less than the request. Also
            // skipped for the 3-byte request, which no whole frame can meet.
            if (!ended && c.bytesRequired >= static_cast<UINT32>(f.frameBytes)) {
                EXPECT_GE(submitted, c.bytesRequired) << "a playing buffer meets the request";
            }
            // submitPosition counts frames and must equal the end of the last submission,
            // including after a wrap.
            EXPECT_EQ(f.buffer.submitPosition, expectedPosition);
        }
        if (c.loop) {
            EXPECT_EQ(f.buffer.playing, 1);
            EXPECT_EQ(f.voice.stops, 0);
        } else {
            EXPECT_EQ(f.buffer.playing, 0) << "the end was found";
            // The callback stops the voice once, in the pass that finds the end.
            EXPECT_EQ(f.voice.stops, 1);
            EXPECT_EQ(expectedPosition, c.frames) << "every frame once";
            EXPECT_EQ(f.buffer.submitPosition, c.frames);
        }
        // The end of a submission moves the play position up to the submit
        // position.
        f.callback.OnBufferEnd(&f.buffer);
        EXPECT_EQ(f.buffer.playPosition, f.buffer.submitPosition);
    }
}

TEST(XAudio2Callback, APositionPastTheEndEndsOrWrapsWithoutReading)
{
    for (int loop : {0, 1}) {
        FedBuffer f(FeedCase{2, 16, 44100, 100, loop, 1764});
        // 5000 frames lies far past the 100-frame data. Looping restarts reading at frame 0, while
        // non-looping ends in this pass without submitting anything.
        f.buffer.submitPosition = 5000;
        f.callback.OnVoiceProcessingPassStart(1764);
        if (loop) {
            ASSERT_FALSE(f.voice.submissions.empty());
            EXPECT_EQ(f.voice.submissions[0].data, f.data);
        } else {
            EXPECT_TRUE(f.voice.submissions.empty());
            EXPECT_EQ(f.buffer.playing, 0);
        }
    }
}

// ---- Buffers on real voices ---------------------------------------------------------------

struct XAudio2Buffers : testing::Test {
    // Initialised before SetUp runs: COM first, then the zeroed record, then the allocation count.
    // The count is taken before any output exists, so TearDown's comparison covers everything
    // allocated afterwards.
    QnTest::ComScope com;
    SoundBufferRecord buffer = {};
    int allocationsBefore = GetAllocationCount();
    void SetUp() override
    {
        // The return value is not checked. SetUp instead asserts that version 8 was reached, so
        // these tests need the 2.8 module.
        SetUseXAudio2(1);
        ASSERT_EQ(InitSoundOutput(), 0);
        ASSERT_EQ(SoundOutputState.xaudio2Version, 8);
    }
    void TearDown() override
    {
        // Only a record still valid is released here. A test that already released its buffer, or
        // whose create failed, leaves valid at 0.
        if (buffer.valid) SoundBufferRelease(&buffer);
        // Counted before ShutdownSoundOutput, since SourceVoiceCount asks the live device
        // interface.
        EXPECT_EQ(SourceVoiceCount(), 0u) << "no voice outlives its buffer";
        ShutdownSoundOutput();
        SetUseXAudio2(0);
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
    D_IXAudio2SourceVoice *Voice() { return static_cast<D_IXAudio2SourceVoice *>(buffer.platformObject); }
    static UINT32 SourceVoiceCount()
    {
        D_XAUDIO2_PERFORMANCE_DATA data = {};
        // TotalSourceVoiceCount from the performance data shows whether every buffer's voice was
        // destroyed along with it.
        static_cast<D_IXAudio2_8 *>(GetSoundDeviceInterface())->GetPerformanceData(&data);
        return data.TotalSourceVoiceCount;
    }
};

TEST_F(XAudio2Buffers, FormatsAVoiceRefusesFailAndLeaveNothingBehind)
{
    struct Refused {
        const char *name;
        WAVEFORMATEX format;
    };
    WAVEFORMATEX noChannels = QnTest::PcmFormat(2, 16, 44100);
    noChannels.nChannels = 0;
    const Refused cases[] = {
        {"0 channels", noChannels},
        {"rate 0", QnTest::PcmFormat(2, 16, 0)},
        {"rate 10^7", QnTest::PcmFormat(2, 16, 10000000)},
        {"24-bit stereo", QnTest::PcmFormat(2, 24, 44100)},
        {"24-bit mono", QnTest::PcmFormat(1, 24, 44100)},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        // After each refusal, the record, the voice count and the allocation count are as they
        // were before. So the same record is reused, unchanged, by the next case.
        EXPECT_EQ(SoundBufferCreate(&buffer, 4800, &c.format, nullptr, 1, 0, 0), -1);
        EXPECT_EQ(buffer.valid, 0);
        EXPECT_EQ(buffer.wave, nullptr);
        EXPECT_EQ(buffer.voiceCallback, nullptr);
        EXPECT_EQ(SourceVoiceCount(), 0u);
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
}

TEST_F(XAudio2Buffers, MonoBuffersPlayFromAStereoCopyRefreshedOnUnlock)
{
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const WAVEFORMATEX format = QnTest::PcmFormat(1, bits, 22050);
        // 2205 frames is 0.1 s at 22050 Hz: 2205 bytes at 8 bits, 4410 bytes at 16 bits.
        const int bytes = 2205 * bits / 8;
        ASSERT_EQ(SoundBufferCreate(&buffer, bytes, &format, nullptr, 1, 0, 0), 0);
        EXPECT_EQ(buffer.voiceChannels, 2);
        EXPECT_EQ(buffer.format.nChannels, 1) << "the record keeps the data's format";
        ASSERT_NE(buffer.wave->stereoCopy, nullptr);
        const QnTest::Bytes pcm = QnTest::RandomBytes(static_cast<size_t>(bytes), 0x57E0 + bits);
        // Written in two pieces, the second wrapping to the start.
        void *p1 = nullptr, *p2 = nullptr;
        int n1 = 0, n2 = 0;
        // Half rounded down to whole samples. At 16 bits: 4410/2 = 2205, then /2 = 1102, then *2 =
        // 2204. At 8 bits it is 1102.
        const int half = bytes / 2 / (bits / 8) * (bits / 8);
        // Lock from offset half for the whole size is expected to wrap: p1 views half to the end,
        // and p2 the start. Only then do the two memcpys put pcm at its own offsets, which the
        // loop below verifies.
        ASSERT_EQ(SoundBufferLock(&buffer, half, bytes, &p1, &n1, &p2, &n2), 0);
        ASSERT_EQ(n1 + n2, bytes);
        std::memcpy(p1, pcm.data() + half, static_cast<size_t>(n1));
        std::memcpy(p2, pcm.data(), static_cast<size_t>(n2));
        // The copy is checked right after Unlock. Each mono sample i must appear at stereo sample
        // positions 2i and 2i+1.
        ASSERT_EQ(SoundBufferUnlock(&buffer, p1, n1, p2, n2), 0);
        const uint8_t *copy = static_cast<const uint8_t *>(buffer.wave->stereoCopy);
        const int sampleBytes = bits / 8;
        for (int i = 0; i < bytes / sampleBytes; ++i) {
            const uint8_t *sample = pcm.data() + i * sampleBytes;
            ASSERT_EQ(std::memcmp(copy + i * 2 * sampleBytes, sample, static_cast<size_t>(sampleBytes)), 0) << i;
            ASSERT_EQ(std::memcmp(copy + (i * 2 + 1) * sampleBytes, sample, static_cast<size_t>(sampleBytes)), 0)
                << i;
        }
        // A duplicate shares the PCM and the copy.
        SoundBufferRecord twin = {};
        ASSERT_EQ(SoundBufferDuplicate(&twin, &buffer, 0), 0);
        EXPECT_EQ(twin.wave, buffer.wave);
        EXPECT_EQ(twin.voiceChannels, 2);
        // The twin shares the wave but has its own voice, hence two voices.
        EXPECT_EQ(SourceVoiceCount(), 2u);
        SoundBufferRelease(&twin);
        SoundBufferRelease(&buffer);
    }
    const WAVEFORMATEX stereo = QnTest::PcmFormat(2, 16, 44100);
    ASSERT_EQ(SoundBufferCreate(&buffer, 4000, &stereo, nullptr, 1, 0, 0), 0);
    // Stereo data gets no copy.
    EXPECT_EQ(buffer.wave->stereoCopy, nullptr);
    EXPECT_EQ(buffer.voiceChannels, 2);
}

TEST_F(XAudio2Buffers, TheRecordAnswersPositionFrequencyAndLock)
{
    const WAVEFORMATEX format = QnTest::PcmFormat(2, 16, 44100);
    ASSERT_EQ(SoundBufferCreate(&buffer, 4000, &format, nullptr, 1, 0, 0), 0);
    EXPECT_EQ(SoundSystemFlags.output, &XAudio2SoundOutput);
    EXPECT_EQ(XAudio2SoundOutput.GetPosition, &RecordSoundBufferGetPosition);
    EXPECT_EQ(XAudio2SoundOutput.GetFrequency, &RecordSoundBufferGetFrequency);
    EXPECT_EQ(XAudio2SoundOutput.Lock, &RecordSoundBufferLock);
    int play = -1, write = -1;
    // 2001 bytes on 4-byte frames rounds down to frame 500. Both positions read back as 500*4 =
    // 2000 bytes.
    ASSERT_EQ(SoundBufferSetPosition(&buffer, 2001), 0);
    EXPECT_EQ(buffer.playPosition, 500);
    EXPECT_EQ(buffer.submitPosition, 500);
    ASSERT_EQ(SoundBufferGetPosition(&buffer, &play, &write), 0);
    EXPECT_EQ(play, 2000);
    EXPECT_EQ(write, 2000);
    // Past the end is the end.
    ASSERT_EQ(SoundBufferSetPosition(&buffer, 1 << 30), 0);
    // 1<<30 is clamped to the data's 4000/4 = 1000 frames.
    EXPECT_EQ(buffer.playPosition, 1000);
    // The lock is a view of the PCM itself.
    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    // 400 + 100 stays inside the 4000 bytes, so the lock does not wrap and only p1 is checked.
    ASSERT_EQ(SoundBufferLock(&buffer, 400, 100, &p1, &n1, &p2, &n2), 0);
    EXPECT_EQ(p1, static_cast<uint8_t *>(buffer.wave->data) + 400);
    EXPECT_EQ(n1, 100);
    SoundBufferUnlock(&buffer, p1, n1, p2, n2);

    struct Ratio {
        int hz;
        float ratio;
        int reads;
    };
    // The ratio is hz/44100: 22050 gives 0.5 and 88200 gives 2.0. 0 reads back as the format's
    // 44100. 1 Hz and 1000000 Hz land at 1/1024 and 2, while the frequency read back is still the
    // one asked for.
    const Ratio ratios[] = {
        {0, 1.0f, 44100},   {22050, 0.5f, 22050},   {88200, 2.0f, 88200},
        {1, 1.0f / 1024.0f, 1},   {1000000, 2.0f, 1000000},
    };
    for (const Ratio &r : ratios) {
        SCOPED_TRACE(r.hz);
        ASSERT_EQ(SoundBufferSetFrequency(&buffer, r.hz), 0);
        float ratio = 0;
        Voice()->GetFrequencyRatio(&ratio);
        EXPECT_FLOAT_EQ(ratio, r.ratio);
        int hz = 0;
        ASSERT_EQ(SoundBufferGetFrequency(&buffer, &hz), 0);
        EXPECT_EQ(hz, r.reads) << "the record keeps the frequency asked for";
    }
}

TEST_F(XAudio2Buffers, ChannelGainsFollowVolumeAndPan)
{
    struct GainCase {
        int channels;
        int volume;
        int pan;
        float left;
        float right;
    };
    // -600 hundredths of a dB is -6 dB, a gain of 10^(-6/20) = 10^-0.3, about 0.501.
    const float minus6 = static_cast<float>(std::pow(10.0, -0.3));
    // Pan 2000 lowers the left side by 20 dB (0.1), and -2000 mirrors that. Pan 10000 gives 10^-5
    // on the left, multiplied by the volume's gain.
    const GainCase cases[] = {
        {2, 0, 0, 1.0f, 1.0f},
        {2, -600, 0, minus6, minus6},
        {2, 0, 2000, 0.1f, 1.0f},
        {2, 0, -2000, 1.0f, 0.1f},
        {2, -600, 10000, minus6 * 1e-5f, minus6},
        {1, -600, 0, minus6, minus6},   // mono: gain 0 for both sides of the stereo voice
        {1, 0, 2000, 0.1f, 1.0f},
    };
    for (const GainCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, volume " << c.volume << ", pan " << c.pan);
        const WAVEFORMATEX format = QnTest::PcmFormat(c.channels, 16, 44100);
        ASSERT_EQ(SoundBufferCreate(&buffer, 4000, &format, nullptr, 1, 0, 0), 0);
        ASSERT_EQ(SoundBufferSetVolume(&buffer, c.volume), 0);
        ASSERT_EQ(SoundBufferSetPan(&buffer, c.pan), 0);
        float gains[2] = {-1, -1};
        Voice()->GetChannelVolumes(2, gains);
        // A relative margin plus 1e-9, so that the 1e-5-scale expected gain still has a nonzero
        // tolerance.
        EXPECT_NEAR(gains[0], c.left, c.left * 1e-5f + 1e-9f);
        EXPECT_NEAR(gains[1], c.right, c.right * 1e-5f + 1e-9f);
        SoundBufferRelease(&buffer);
    }
}

TEST_F(XAudio2Buffers, ANonLoopingBufferStopsItselfAtItsEnd)
{
    // 1/60 s and one frame, so the last pass holds a single frame.
    const WAVEFORMATEX format = QnTest::PcmFormat(2, 16, 44100);
    // 736 stereo 16-bit frames, one more than the 735-frame chunk at 44100 Hz.
    ASSERT_EQ(SoundBufferCreate(&buffer, 736 * 4, &format, nullptr, 1, 0, 0), 0);
    ASSERT_EQ(SoundBufferPlay(&buffer, 0), 0);
    EXPECT_EQ(SoundBufferGetStatus(&buffer), 1);
    // Bounded only so that a fault cannot hang the run.
    QnTest::PollUntil([this] { return SoundBufferGetStatus(&buffer) != 1; });
    // The status is changed by the output's own callback, not by this thread, so it can only be
    // observed after polling.
    EXPECT_EQ(SoundBufferGetStatus(&buffer), 0);
    // Once the end is found, the submit position stays at the data's 736 frames.
    EXPECT_EQ(buffer.submitPosition, 736);
    // Played again from its start, it ends again.
    ASSERT_EQ(SoundBufferSetPosition(&buffer, 0), 0);
    ASSERT_EQ(SoundBufferPlay(&buffer, 1), 0);
    // Waits at most about 100 ms for the looping play to reach the end of the data. It must then
    // still be playing rather than ended.
    for (int i = 0; i < 20 && buffer.submitPosition < 736; ++i) Sleep(5);
    EXPECT_EQ(SoundBufferGetStatus(&buffer), 1) << "a looping buffer keeps playing";
    ASSERT_EQ(SoundBufferStop(&buffer, 1), 0);
    EXPECT_EQ(SoundBufferGetStatus(&buffer), 0);
}

// ---- A whole library life -------------------------------------------------------------------

TEST(XAudio2Library, EndLeavesNoVoiceNoModuleAndNoAllocation)
{
    // The library starts without its window; the flag is cleared again at the end.
    SetSkipWindow(1);
    SetUseXAudio2(1);
    ASSERT_EQ(InitLibraryLocked(), 0);
    ASSERT_EQ(SoundOutputState.xaudio2Version, 8);
    EXPECT_NE(GetModuleHandleW(L"XAudio2_8.dll"), nullptr);
    const QnTest::Bytes pcm = QnTest::RandomBytes(17640, 0x11B);
    // The fields are PCM tag 1, 2 channels, 44100 Hz, 176400 bytes a second, 4-byte frames and 16
    // bits. The 17640 random bytes are therefore 0.1 s.
    const QnTest::Bytes wave = QnTest::SimpleWave(QnTest::FormatBody(1, 2, 44100, 176400, 4, 16), pcm);
    const int handle = LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 3, -1);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(PlaySoundHandle(handle, 3, 1), 0);
    EXPECT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    D_XAUDIO2_PERFORMANCE_DATA data = {};
    static_cast<D_IXAudio2_8 *>(GetSoundDeviceInterface())->GetPerformanceData(&data);
    // The sound's three buffers and the three tone buffers.
    EXPECT_EQ(data.TotalSourceVoiceCount, 6u);
    // EndLibraryLocked must destroy all six voices and unload the module. That is checked through
    // GetModuleHandleW and the ready flag.
    EXPECT_EQ(EndLibraryLocked(), 0);
    EXPECT_EQ(GetModuleHandleW(L"XAudio2_8.dll"), nullptr);
    EXPECT_EQ(IsSoundOutputReady(), 0);
    SetUseXAudio2(0);
    SetSkipWindow(0);
}

} // namespace
