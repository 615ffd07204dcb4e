// The DirectShow decoder with every other decoder switched off (mask 0x5F):
// the 1-s MP3 fixture converted through the system's graph around the
// engine's memory reader and sample grabber, from memory, from a QNA archive
// and on an asynchronous-load worker; the memory-PCM method on a block of its
// own; the grabber's callback fed by hand; the pin search on a fake filter;
// and damaged, foreign and interrupted conversions. Every conversion runs
// under a watchdog that ends the program with a message when a graph hangs.

#include "File/QnArchiveTestTree.h"
#include "File/QnArchive_FileSystem.h"
#include "Base/QnMemory.h"
#include "Movie/QnStrmTestSupport.h"
#include "QnHangGuard.h"
#include "QnLogCapture.h"
#include "QnTestProcess.h"
#include "../Base/QnASyncLoadTestSupport.h"
#include "QnSoundTestWave.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Sound/QnSound.h"
#include "System/QnWindow.h"
#include "Windows/Sound/QnSoundConvertWin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;
using QnTest::Bytes;

namespace {

// The disable mask that leaves only the DirectShow path able to open a file; it is passed to
// ScopedDecoder and to SetCreateSoundDecoderDisableMask, and tests that set it globally put 0
// back.
constexpr int ONLY_DIRECTSHOW = 0x5F;
// The fixture's PCM under Wine's decoder, give or take one MP3 frame of
// 1,152 stereo 16-bit samples across decoder versions.
constexpr int FIXTURE_PCM_BYTES = 184316;
// One MP3 frame of PCM: 1,152 samples × 2 channels × 2 bytes = 4,608. It serves as the tolerance
// on the fixture's output length and as the slack a damaged file may add above it.
constexpr int FRAME_BYTES = 4608;
// Each guarded scope gets 30 seconds; every HangWatchdog uses this one limit.
constexpr DWORD HANG_LIMIT_MS = 30000;

// The library without a window for the whole program, sound output up.
struct LibraryEnvironment : testing::Environment {
    void SetUp() override
    {
        // The skip flag is set before the library starts, so the start runs without creating a
        // window.
        SetSkipWindow(1);
        ASSERT_EQ(InitLibraryLocked(), 0);
    }
    void TearDown() override
    {
        // Teardown runs in reverse order: the library ends first, then the skip flag is cleared.
        EndLibraryLocked();
        SetSkipWindow(0);
    }
};
// The environment is registered during static initialization, before any test runs; the variable
// exists only so the call can run at namespace scope.
const auto *const Registered = testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Every line the conversion may log.
const wchar_t *const ConversionLines[] = {
    L"MP3変換用 D_CMemStream の作成に失敗しました",
    L"MP3変換用 D_CMemReader の作成に失敗しました",
    L"MP3変換用 NullRender の作成に失敗しました",
    L"MP3変換用 IGraphBuilder の作成に失敗しました",
    L"MP3変換用 D_CSampleGrabber の作成に失敗しました",
    L"サンプルグラバフィルタのメディアタイプの設定に失敗しました",
    L"サンプルグラバフィルタのグラフへの追加に失敗しました",
    L"メモリファイルフィルタのグラフへの追加に失敗しました",
    L"グラフの構築に失敗しました",
    L"ヌルレンダラーフィルタのグラフへの追加に失敗しました",
    L"既存レンダラーをNullレンダラーと交換する処理が失敗しました",
    L"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。",
    L"サポート外のストリームフォーマットです。",
    L"サポート外のオーディオフォーマットです。",
    L"コールバック関数を設定できません",
    L"PCMデータを格納するメモリ領域の確保に失敗しました",
    L"IMediaFilter の取得に失敗しました",
    L"IMediaControl の取得に失敗しました",
    L"IMediaEvent の取得に失敗しました",
    L"MP3変換の途中でソフトが終了しました",
    L"MP3変換の途中でエラーが発生しました",
    L"PCMデータを格納するメモリ領域の再確保に失敗しました",
};

int ConversionLinesLogged(const QnTest::LogCapture &log)
{
    // Adds up the occurrences of each listed line. Tests expect 0 after a success and exactly 1
    // after a refusal, so a failure that logs nothing fails, and so does one that logs two lines.
    int n = 0;
    for (const wchar_t *line : ConversionLines) n += log.count(line);
    return n;
}

// The log's text with every unit past ASCII as \uXXXX, for failure messages.
std::string Printable(const std::wstring &text)
{
    std::string out;
    char unit[8];
    for (const wchar_t c : text) {
        if (c < 128) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(c));
            out += unit;
        }
    }
    return out;
}

Bytes ReadWholeFile(const std::wstring &path)
{
    const std::string bytes = QnTest::ReadFileBytes(path);
    // Copies the bytes out of the string into the byte vector that the tests use.
    return Bytes(bytes.begin(), bytes.end());
}

Bytes Fixture()
{
    // The fixture path is a wide literal joined at compile time with the file name.
    return ReadWholeFile(QN_STRM_FIXTURES L"/tone1s.mp3");
}

// Ends the program with a message when the scope is not left in time: a
// graph that never completes must fail its case, not hold the whole run
// until the test driver's limit.
class HangWatchdog : public QnTest::HangGuard {
public:
    // The string names the case in the message printed when the limit passes.
    explicit HangWatchdog(std::string what) : HangGuard(std::move(what), HANG_LIMIT_MS) {}
};

// One open through the DirectShow path alone, its whole PCM, its log.
struct Conversion {
    // Holds -1 until the decoder's result is read; after a failed open, method stays -1 and pcm
    // stays empty.
    int result = -1;
    int method = -1;
    int workSize = 0;
    int total = 0;
    // Filled by DecodeAll, and only when the open succeeded.
    WAVEFORMATEX format = {};
    Bytes pcm;
    int linesLogged = 0;
    std::wstring log;
};

Conversion Convert(const Bytes &file, const std::string &what)
{
    Conversion c;
    // The capture is made outside the inner scope, so it also collects lines logged while the
    // decoder and stream are destroyed.
    QnTest::LogCapture log;
    {
        // Declared first in the scope, so it is destroyed last and also times the release of the
        // decoder and the stream.
        HangWatchdog watchdog(what);
        QnTest::MemoryStream stream(file);
        // Declared after the stream, so it is destroyed before the stream it reads from.
        QnTest::ScopedDecoder decoder(stream.access(), ONLY_DIRECTSHOW);
        c.result = decoder.result();
        if (c.result == 0) {
            c.method = decoder.get()->method;
            c.workSize = decoder.get()->workSize;
            // The total is taken before DecodeAll, and the first test checks it against the byte
            // count actually decoded.
            c.total = GetSoundDecoderTotalBytes(decoder.get());
            c.pcm = decoder.DecodeAll(&c.format);
        }
    }
    // Counted after the scope closes, so any line logged during the decoder's close is included.
    c.linesLogged = ConversionLinesLogged(log);
    c.log = log.joined();
    return c;
}

// Sign changes of the left channel between 0.1 s and 0.9 s: 704 for 440 Hz.
int LeftCrossings(const Bytes &pcm)
{
    // Samples are interleaved stereo, so even indices are the left channel and each step of 2
    // moves one frame.
    const auto *samples = reinterpret_cast<const int16_t *>(pcm.data());
    int crossings = 0;
    // i starts at frame 4,411, just past 0.1 s at 44,100 Hz, and each frame is compared with the
    // one before. The loop stops before frame 39,690 (0.9 s). Over those 0.8 s, a 440 Hz tone
    // crosses zero twice per cycle: 0.8 × 440 × 2 = 704. The size bound stops a short buffer from
    // being read past its end.
    for (size_t i = 4410 * 2 + 2; i < 39690 * 2 && i < pcm.size() / 2; i += 2)
        crossings += (samples[i - 2] < 0) != (samples[i] < 0) ? 1 : 0;
    return crossings;
}

// ---- System COM objects, counted -----------------------------------------------------------------

constexpr CLSID NullRendererClass = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
// Made by the graph and, like the graph, holding the engine's filters, so Create counts it but
// keeps no reference to it.
constexpr CLSID SeekingPassThruClass = {0x060AF76C, 0x68DD, 0x11D0, {0x8F, 0xC1, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};

// CoCreateInstance through the late-bound table, counting every class made
// and keeping a reference of its own on each object that lives apart from
// the engine's filters: at the end that reference must be the last one. The
// graph and the seeking pass-through hold the engine's filters and pins, so
// they are followed through the null renderer instead, which the graph
// holds until it is gone.
struct CountedCreations {
    // The CoCreateInstance that the hook replaced. These members are static because a plain
    // function pointer carries no context, so only one CountCreations can be live at a time.
    static inline decltype(LateBoundApi.CoCreateInstance) real = nullptr;
    static inline std::vector<IUnknown *> *kept = nullptr;
    static inline std::vector<CLSID> *classes = nullptr;
    static HRESULT WINAPI Create(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *out)
    {
        // The real call runs first. A failure passes back unchanged and is not recorded.
        const HRESULT result = real(classId, outer, context, iid, out);
        if (SUCCEEDED(result) && out != nullptr && *out != nullptr) {
            classes->push_back(classId);
            // The graph and the pass-through are counted but not kept. Their final releases still
            // happen inside the conversion and still destroy the engine objects they hold, which
            // StrmObjectCount checks.
            if (classId != QnTest::FilterGraphClass && classId != SeekingPassThruClass) {
                auto *object = static_cast<IUnknown *>(*out);
                // This extra reference keeps the object alive after the conversion. The test later
                // releases it and expects 0, which shows the engine released all of its own
                // references.
                object->AddRef();
                kept->push_back(object);
            }
        }
        return result;
    }
};

class CountCreations {
public:
    CountCreations()
    {
        // The current pointer is saved before the hook goes in, and the destructor puts it back;
        // copying is deleted so no copy can restore it a second time.
        CountedCreations::real = LateBoundApi.CoCreateInstance;
        CountedCreations::kept = &kept;
        CountedCreations::classes = &classes;
        LateBoundApi.CoCreateInstance = &CountedCreations::Create;
    }
    ~CountCreations() { LateBoundApi.CoCreateInstance = CountedCreations::real; }
    CountCreations(const CountCreations &) = delete;
    CountCreations &operator=(const CountCreations &) = delete;
    int Made(const CLSID &classId) const
    {
        int n = 0;
        // Counts successful creations of one class, the graph and pass-through included.
        for (const CLSID &made : classes) n += made == classId ? 1 : 0;
        return n;
    }
    std::vector<IUnknown *> kept;
    std::vector<CLSID> classes;
};

// ---- The conversion ------------------------------------------------------------------------------

TEST(DirectShowDecoder, TheMp3FixtureBecomesOneSecondOf440HzPcm)
{
    const Bytes mp3 = Fixture();
    ASSERT_FALSE(mp3.empty());
    // A snapshot of the live engine filters, pins and allocators, compared once the conversion has
    // ended.
    const LONG objectsBefore = StrmObjectCount;
    // Installed before Convert, so every CoCreateInstance the conversion makes goes through the
    // hook; it is removed when the test ends, after the kept objects have been released.
    CountCreations counting;
    const Conversion c = Convert(mp3, "the fixture");
    ASSERT_EQ(c.result, 0) << "the conversion failed; its log: " << Printable(c.log);
    EXPECT_EQ(c.method, SoundDecodeMethodMemoryPcm);
    EXPECT_EQ(c.format.wFormatTag, 1);
    EXPECT_EQ(c.format.nChannels, 2);
    EXPECT_EQ(c.format.nSamplesPerSec, 44100u);
    // 44,100 frames × a 4-byte block = 176,400 bytes per second.
    EXPECT_EQ(c.format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(c.format.nBlockAlign, 4);
    EXPECT_EQ(c.format.wBitsPerSample, 16);
    EXPECT_EQ(c.workSize, 176400) << "one second";
    // 184,316 ± 4,608 bytes, about 1.045 s of PCM.
    EXPECT_NEAR(static_cast<int>(c.pcm.size()), FIXTURE_PCM_BYTES, FRAME_BYTES);
    EXPECT_EQ(c.total, static_cast<int>(c.pcm.size()));
    // A tolerance of ±7 allows about 1% drift in the zero-crossing count.
    EXPECT_NEAR(LeftCrossings(c.pcm), 704, 7);
    EXPECT_EQ(c.linesLogged, 0);
    EXPECT_EQ(StrmObjectCount, objectsBefore) << "an engine filter, pin or allocator is still alive";
    EXPECT_EQ(counting.Made(QnTest::FilterGraphClass), 1);
    EXPECT_EQ(counting.Made(NullRendererClass), 1);
    // A result of 0 means the test held the last reference to that system object.
    for (IUnknown *object : counting.kept) EXPECT_EQ(object->Release(), 0u) << "the conversion kept a system object";
}

TEST(DirectShowDecoder, SeeksAndReadsComeFromTheConvertedBlock)
{
    const Bytes mp3 = Fixture();
    const Conversion whole = Convert(mp3, "the fixture, whole");
    ASSERT_EQ(whole.result, 0);
    HangWatchdog watchdog("the fixture, read in pieces");
    QnTest::MemoryStream stream(mp3);
    QnTest::ScopedDecoder decoder(stream.access(), ONLY_DIRECTSHOW);
    ASSERT_EQ(decoder.result(), 0);
    // Seeks count frames: frame 22,050 × 4 bytes is byte 88,200 of the whole PCM, the offset
    // compared below.
    ASSERT_EQ(SeekSoundDecoder(decoder.get(), 22050), 0);
    const Bytes part = decoder.ReadAll(4096, 8192);
    ASSERT_GE(part.size(), 8192u);
    EXPECT_EQ(std::memcmp(part.data(), whole.pcm.data() + 88200, 8192), 0);
    ASSERT_EQ(SeekSoundDecoder(decoder.get(), 0), 0);
    // Reading from 0 in 5,000-byte pieces, which are not multiples of the work size, must still
    // give exactly the whole conversion.
    EXPECT_TRUE(decoder.ReadAll(5000) == whole.pcm);
    // 1,000,000 frames is far past the roughly 46,000 in the block; the seek still succeeds, and
    // the next read returns 0 bytes.
    ASSERT_EQ(SeekSoundDecoder(decoder.get(), 1000000), 0);
    uint8_t buffer[64];
    EXPECT_EQ(ReadSoundDecoder(decoder.get(), buffer, sizeof buffer), 0) << "a seek past the end reads nothing";
}

TEST(DirectShowDecoder, TheFixtureInAnArchiveLoadsAsASoundOfItsLength)
{
    const Bytes mp3 = Fixture();
    ASSERT_FALSE(mp3.empty());
    QnTest::TemporaryFolder folder;
    QnTools::ArchiveOptions options;
    const Bytes archive =
        QnTools::BuildArchive(QnTest::ArchiveFolder(L"", {QnTest::ArchiveFile(L"se.mp3", mp3)}), options);
    ASSERT_FALSE(archive.empty());
    QnTest::WriteWholeFile(folder.file(L"snd.qna"), archive);
    // Whether archive access was on is taken from the installed open function, so the same setting
    // can be restored at the end.
    const bool archivesWereOn = GetFileAccessFunctions()->Open == &ArchiveFsOpen;
    SetUseArchive(1);
    ASSERT_EQ(SetCreateSoundDecoderDisableMask(ONLY_DIRECTSHOW), 0);
    int handle = -1;
    {
        HangWatchdog watchdog("the archive load");
        // The file is asked for as snd\se.mp3, which exists only inside snd.qna, so it can load
        // only through archive access.
        handle = LoadSoundFileW(folder.file(L"snd\\se.mp3").c_str(), 1, -1);
    }
    // The mask is reset before the asserts below, so a failed check does not leave later tests
    // limited to DirectShow.
    SetCreateSoundDecoderDisableMask(0);
    ASSERT_NE(handle, -1);
    // 184,316 bytes ÷ 176,400 bytes per second ≈ 1,045 ms, with ±30 ms for frame differences.
    EXPECT_NEAR(GetSoundHandleLengthMs(handle), 1045, 30);
    EXPECT_EQ(PlaySoundHandle(handle, 1, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    DeleteSoundHandle(handle);
    SetUseArchive(archivesWereOn ? 1 : 0);
    // Runs after archive access is restored, dropping archives no longer in use.
    DropUnusedArchives();
}

// The worker has no COM of its own; the open gives it the multithreaded
// apartment for its duration.
TEST(DirectShowDecoder, TheSameLoadSucceedsOnAnAsynchronousLoadWorker)
{
    const Bytes mp3 = Fixture();
    ASSERT_FALSE(mp3.empty());
    QnTest::TemporaryFolder folder;
    QnTest::WriteWholeFile(folder.file(L"async.mp3"), mp3);
    ASSERT_EQ(SetCreateSoundDecoderDisableMask(ONLY_DIRECTSHOW), 0);
    SetAsyncLoadEnabled(1);
    // With asynchronous loading on, the handle comes back at once and the decode runs on the
    // worker.
    const int handle = LoadSoundFileW(folder.file(L"async.mp3").c_str(), 1, -1);
    ASSERT_NE(handle, -1);
    {
        HangWatchdog watchdog("the asynchronous load");
        EXPECT_EQ(WaitHandleAsyncLoad(handle), 0);
    }
    // Both settings are cleared before the asserts that read the result, so later tests load
    // synchronously with every decoder.
    SetAsyncLoadEnabled(0);
    SetCreateSoundDecoderDisableMask(0);
    ASSERT_EQ(IsHandleLoading(handle), 0);
    EXPECT_NEAR(GetSoundHandleLengthMs(handle), 1045, 30);
    DeleteSoundHandle(handle);
    EXPECT_TRUE(QnTest::ServeUntilQueueEmpty()) << "the next test counts heap blocks";
}

TEST(DirectShowDecoder, TheProgramsEndStopsTheConversion)
{
    const Bytes mp3 = Fixture();
    // What the window's quit message leaves for the pump to report.
    WindowState.endRequested = 1;
    const Conversion c = Convert(mp3, "the conversion at the program's end");
    WindowState.endRequested = 0;
    EXPECT_EQ(c.result, -1);
    EXPECT_NE(c.log.find(L"MP3変換の途中でソフトが終了しました"), std::wstring::npos)
        << Printable(c.log);
}

// A callback that lets the block go, as a failed growth does.
HRESULT LosingCallback(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop, BOOL changed,
                       DWORD_PTR context)
{
    // The real callback runs first, so appending and growth happen as usual. Only then is the
    // block freed and the pointer nulled, the state a failed growth leaves.
    DirectShowPcmSampleCallback(sample, start, stop, changed, context);
    SoundDecodeMemoryPcmState &s = reinterpret_cast<SoundDecoder *>(context)->state.memoryPcm;
    // Freed through QN_FREE so the allocation count still balances, which the test checks.
    if (s.pcm != nullptr) QN_FREE(s.pcm);
    s.pcm = nullptr;
    return S_OK;
}

TEST(DirectShowDecoder, ABlockLostWhileGrowingFailsTheOpen)
{
    const Bytes mp3 = Fixture();
    const int blocksBefore = GetAllocationCount();
    // The conversion calls whatever callback this field holds; it is restored straight after so
    // later cases use the real one.
    SoundDirectShow.sampleCallback = &LosingCallback;
    const Conversion c = Convert(mp3, "the conversion losing its block");
    SoundDirectShow.sampleCallback = &DirectShowPcmSampleCallback;
    EXPECT_EQ(c.result, -1);
    EXPECT_NE(c.log.find(L"PCMデータを格納するメモリ領域の再確保に失敗しました"), std::wstring::npos);
    EXPECT_EQ(GetAllocationCount(), blocksBefore);
}

// ---- Bad input -------------------------------------------------------------------------------

TEST(DirectShowDecoder, APictureAndZerosAreRefusedWithALine)
{
    // 4,096 seeded random bytes headed by the PNG signature, then 16 KiB of zeros: neither holds
    // audio.
    Bytes png = QnTest::RandomBytes(4096, 0x209);
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(png.data(), signature, sizeof signature);
    const Bytes zeros(16384, 0);
    // The cast makes the initializer list's element type const Bytes *, so the loop can tell the
    // two files apart by address.
    for (const Bytes *file : {static_cast<const Bytes *>(&png), &zeros}) {
        const Conversion c = Convert(*file, file == &png ? "a PNG" : "zeros");
        EXPECT_EQ(c.result, -1);
        // Exactly one of the listed conversion lines, no more.
        EXPECT_EQ(c.linesLogged, 1) << Printable(c.log);
    }
}

// Cut and changed copies of the fixture: each ends in PCM no longer than a
// whole conversion could give, or in -1 with one of the conversion's lines,
// and leaves nothing behind. 20 seeded cases; all 200 with QUARN_LONG_FUZZ.
TEST(DirectShowDecoder, DamagedMp3sConvertOrFailWithALineAndNeverHang)
{
    const Bytes mp3 = Fixture();
    ASSERT_GT(mp3.size(), 1000u);
    // Only the variable's presence matters; its value is never read.
    const int cases = std::getenv("QUARN_LONG_FUZZ") != nullptr ? 200 : 20;
    const LONG objectsBefore = StrmObjectCount;
    const int blocksBefore = GetAllocationCount();
    // A fixed seed, so every run sees the same damaged files; SplitMix advances it at each draw.
    uint64_t seed = 0xD5209;
    int converted = 0;
    for (int i = 0; i < cases; ++i) {
        Bytes damaged = mp3;
        if (i % 2 == 0) {
            // Even cases cut the file to a length from 1 to size−1: the modulo gives 0..size−2,
            // and 1 is added.
            damaged.resize(1 + QnTest::SplitMix(seed) % (damaged.size() - 1));
        } else {
            // Odd cases overwrite 16 drawn offsets with drawn bytes; the same offset may be drawn
            // twice.
            for (int n = 0; n < 16; ++n)
                damaged[QnTest::SplitMix(seed) % damaged.size()] = static_cast<uint8_t>(QnTest::SplitMix(seed));
        }
        const Conversion c = Convert(damaged, "damaged case " + std::to_string(i));
        if (c.result == 0) {
            ++converted;
            EXPECT_LE(c.pcm.size(), static_cast<size_t>(FIXTURE_PCM_BYTES + FRAME_BYTES)) << "case " << i;
            // Only whole frames may come out, so the size must divide by the block alignment.
            EXPECT_EQ(c.pcm.size() % c.format.nBlockAlign, 0u) << "case " << i;
            EXPECT_EQ(c.linesLogged, 0) << "case " << i;
        } else {
            EXPECT_EQ(c.linesLogged, 1) << "case " << i << ": " << Printable(c.log);
        }
        // Checked after every case, so a leak is reported against the case that made it.
        EXPECT_EQ(StrmObjectCount, objectsBefore) << "case " << i;
        EXPECT_EQ(GetAllocationCount(), blocksBefore) << "case " << i;
    }
    EXPECT_GT(converted, 0) << "some damaged files still hold frames";
}

// ---- The pieces -------------------------------------------------------------------------------

// A decoder standing on a PCM block of its own, as an open leaves it.
struct MemoryPcmDecoder {
    explicit MemoryPcmDecoder(int bytes, int workSize)
    {
        // Zeroing first gives every field that the methods read, but this constructor does not
        // set, a start value of 0.
        std::memset(&decoder, 0, sizeof decoder);
        decoder.method = SoundDecodeMethodMemoryPcm;
        decoder.outputFormat.nBlockAlign = 4;
        decoder.workSize = workSize;
        decoder.workBuffer = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(workSize)));
        SoundDecodeMemoryPcmState &s = decoder.state.memoryPcm;
        s.pcm = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(bytes)));
        // Byte i holds (i × 7 + i / 256) mod 256, so each byte read reveals its offset. For
        // example, offset 400 holds 2,801 mod 256 = 241. Because 7 × 256 is a multiple of 256,
        // offsets 256 apart would match without the i / 256 term.
        for (int i = 0; i < bytes; ++i) s.pcm[i] = static_cast<uint8_t>(i * 7 + i / 256);
        // Capacity equals size: the block is exactly full, as an open leaves it.
        s.capacity = s.size = bytes;
    }
    ~MemoryPcmDecoder()
    {
        // The close frees the PCM block; the work buffer belongs to this struct and is freed
        // separately.
        SoundDecodeCloseMemoryPcm(&decoder);
        QN_FREE(decoder.workBuffer);
    }
    uint8_t Expected(int at) const { return static_cast<uint8_t>(at * 7 + at / 256); }
    SoundDecoder decoder;
};

TEST(DirectShowMemoryPcm, RefillsSeeksAndTotalsOverTheBlock)
{
    const int blocksBefore = GetAllocationCount();
    {
        MemoryPcmDecoder m(10000, 4096);
        SoundDecoder &d = m.decoder;
        int at = 0;
        // A 10,000-byte block refilled into a 4,096-byte buffer: 4,096 + 4,096 + 1,808 = 10,000,
        // and each refill sets bytesLeft to its share.
        for (const int expected : {4096, 4096, 1808}) {
            ASSERT_EQ(SoundDecodeReadMemoryPcm(&d), 0);
            ASSERT_EQ(d.bytesLeft, expected);
            EXPECT_EQ(d.workBuffer[0], m.Expected(at));
            EXPECT_EQ(d.workBuffer[expected - 1], m.Expected(at + expected - 1));
            at += expected;
        }
        // Once the block is used up, a refill returns -1.
        EXPECT_EQ(SoundDecodeReadMemoryPcm(&d), -1);
        // The total is in bytes, while seeks take frames.
        EXPECT_EQ(SoundDecodeTotalMemoryPcm(&d), 10000);
        // Frame 100 × nBlockAlign 4 = byte 400. The seek also empties the buffer, so the next
        // refill starts there.
        ASSERT_EQ(SoundDecodeSeekMemoryPcm(&d, 100), 0);
        EXPECT_EQ(d.outputPosition, 400);
        EXPECT_EQ(d.bytesLeft, 0);
        ASSERT_EQ(SoundDecodeReadMemoryPcm(&d), 0);
        EXPECT_EQ(d.workBuffer[0], m.Expected(400));
        // Past either end the position stands at that end.
        ASSERT_EQ(SoundDecodeSeekMemoryPcm(&d, 1 << 30), 0);
        EXPECT_EQ(SoundDecodeReadMemoryPcm(&d), -1);
        ASSERT_EQ(SoundDecodeSeekMemoryPcm(&d, -5), 0);
        ASSERT_EQ(SoundDecodeReadMemoryPcm(&d), 0);
        EXPECT_EQ(d.workBuffer[0], m.Expected(0));
    }
    EXPECT_EQ(GetAllocationCount(), blocksBefore) << "the close freed the block";
}

// The engine's own sample over a caller's bytes, for the callback.
class Sample {
public:
    // bytes_ is declared before sample_, so it is built first. The sample points into its storage,
    // and the destructor body deletes the sample before bytes_ is destroyed.
    explicit Sample(Bytes bytes) : bytes_(std::move(bytes))
    {
        HRESULT status = S_OK;
        sample_ = new D_CMediaSample("test sample", nullptr, &status, bytes_.data(), static_cast<LONG>(bytes_.size()));
    }
    ~Sample() { delete sample_; }
    Sample(const Sample &) = delete;
    Sample &operator=(const Sample &) = delete;
    IMediaSample *get() { return sample_; }

private:
    Bytes bytes_;
    D_CMediaSample *sample_;
};

HRESULT Feed(SoundDecoder *decoder, const Bytes &bytes)
{
    Sample sample(bytes);
    // The decoder's address is the context, which the callback casts back; the times are null.
    return DirectShowPcmSampleCallback(sample.get(), nullptr, nullptr, FALSE, reinterpret_cast<DWORD_PTR>(decoder));
}

TEST(DirectShowSampleCallback, AppendsInOrderAndGrowsInMebibyteSteps)
{
    const int blocksBefore = GetAllocationCount();
    SoundDecoder decoder;
    std::memset(&decoder, 0, sizeof decoder);
    SoundDecodeMemoryPcmState &s = decoder.state.memoryPcm;
    s.pcm = static_cast<uint8_t *>(QN_ALLOC(1000));
    s.capacity = 1000;
    const Bytes one = {0x5A};
    const Bytes big = QnTest::RandomBytes(3 << 20, 0x3A);
    // An empty sample changes neither size nor capacity.
    EXPECT_EQ(Feed(&decoder, Bytes{}), S_OK);
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.capacity, 1000);
    EXPECT_EQ(Feed(&decoder, one), S_OK);
    EXPECT_EQ(s.size, 1);
    EXPECT_EQ(s.capacity, 1000) << "room enough: no growth";
    // 3,145,729 bytes are needed and the capacity is 1,000. Two 1 MiB steps reach 2,098,152, which
    // is too few; three reach 3,146,728.
    EXPECT_EQ(Feed(&decoder, big), S_OK);
    ASSERT_NE(s.pcm, nullptr);
    EXPECT_EQ(s.size, 1 + (3 << 20));
    EXPECT_EQ(s.capacity, 1000 + (3 << 20)) << "three steps of 1 MiB, the least that holds it";
    EXPECT_EQ(s.pcm[0], 0x5A);
    EXPECT_EQ(std::memcmp(s.pcm + 1, big.data(), big.size()), 0);
    // Freed by hand, since no close runs on this decoder.
    QN_FREE(s.pcm);
    EXPECT_EQ(GetAllocationCount(), blocksBefore);
}

// A size whose sum with the sample would pass what an int holds: the block
// is let go rather than written past, and later samples are ignored.
TEST(DirectShowSampleCallback, ASizeBeyondAnIntDropsTheBlockInsteadOfWrappingIt)
{
    const int blocksBefore = GetAllocationCount();
    SoundDecoder decoder;
    std::memset(&decoder, 0, sizeof decoder);
    SoundDecodeMemoryPcmState &s = decoder.state.memoryPcm;
    s.pcm = static_cast<uint8_t *>(QN_ALLOC(16));
    // Size plus 64 passes 0x7FFFFFFF. The real block is only 16 bytes while the capacity claims
    // more, so any copy into it would go past its end.
    s.capacity = 0x7FFFFFF0;
    s.size = 0x7FFFFFF0;
    EXPECT_EQ(Feed(&decoder, QnTest::RandomBytes(64, 1)), S_OK);
    EXPECT_EQ(s.pcm, nullptr);
    // With the block gone, a later sample is ignored and still returns S_OK.
    EXPECT_EQ(Feed(&decoder, QnTest::RandomBytes(64, 2)), S_OK);
    EXPECT_EQ(s.pcm, nullptr);
    EXPECT_EQ(GetAllocationCount(), blocksBefore) << "the block was freed";
}

// ---- Pins and GUIDs -----------------------------------------------------------------------------

// A filter that only lists its pins, through an enumerator that counts
// its references.
class PinEnumerator : public IEnumPins {
public:
    explicit PinEnumerator(std::vector<IPin *> pins) : pins_(std::move(pins)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // These only count references and never delete, because the enumerator is a member of its
    // filter.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin **out, ULONG *fetched) override
    {
        // Serves one pin per call; asking for more than one, or reaching the end, returns S_FALSE.
        if (count != 1 || next_ >= pins_.size()) return S_FALSE;
        out[0] = pins_[next_++];
        // Each pin handed out gains a reference that the caller owns and must release.
        out[0]->AddRef();
        if (fetched != nullptr) *fetched = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins **) override { return E_NOTIMPL; }
    int references = 0;

private:
    std::vector<IPin *> pins_;
    size_t next_ = 0;
};

class PinListFilter : public IBaseFilter {
public:
    explicit PinListFilter(std::vector<IPin *> pins) : enumerator(std::move(pins)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A fixed count, because the filter lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **out) override
    {
        // Rewinding on each call makes every search start at the first pin.
        enumerator.Reset();
        // The caller gets a reference it must release; the tests expect the count back at 0.
        enumerator.AddRef();
        *out = &enumerator;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *) override { return E_NOTIMPL; }
    PinEnumerator enumerator;
};

TEST(FindPinByDirection, GivesTheFirstMatchingPinWithAReferenceAndReleasesTheRest)
{
    QnTest::IdlePin in1, out1, in2, out2;
    in1.pinDirection = in2.pinDirection = PINDIR_INPUT;
    out1.pinDirection = out2.pinDirection = PINDIR_OUTPUT;
    PinListFilter filter({&in1, &out1, &in2, &out2});
    struct Case {
        int direction;
        IPin *expected;
    };
    for (const Case &c : {Case{PINDIR_INPUT, &in1}, Case{PINDIR_OUTPUT, &out1}}) {
        IPin *found = FindPinByDirection(&filter, c.direction);
        EXPECT_EQ(found, c.expected);
        for (QnTest::IdlePin *pin : {&in1, &out1, &in2, &out2}) {
            // After a search, the found pin holds 2 (its own plus the caller's), and every pin
            // fetched and passed over is back at 1, so it was released.
            const LONG expected = pin == found ? 2 : 1;
            EXPECT_EQ(pin->count, expected) << "direction " << c.direction;
        }
        EXPECT_EQ(filter.enumerator.references, 0) << "the enumerator was released";
        // Brings the found pin back to 1 before the next case counts again.
        if (found != nullptr) found->Release();
    }
    PinListFilter inputsOnly({&in1, &in2});
    // With no match the result is null, and the enumerator and every fetched pin are still
    // released.
    EXPECT_EQ(FindPinByDirection(&inputsOnly, PINDIR_OUTPUT), nullptr);
    EXPECT_EQ(inputsOnly.enumerator.references, 0);
    EXPECT_EQ(in1.count, 1);
    EXPECT_EQ(in2.count, 1);
    EXPECT_EQ(FindPinByDirection(nullptr, PINDIR_INPUT), nullptr);
}

TEST(GuidsDiffer, EqualGuidsAgreeAndAnyFlippedBitDiffers)
{
    const GUID a = QnTest::FormatWave;
    EXPECT_EQ(GuidsDiffer(a, a), 0);
    EXPECT_EQ(GuidsEqual(a, a), TRUE);
    for (const int bit : {0, 7, 40, 64, 127}) {
        GUID b = a;
        // Bit n flips bit n % 8 of byte n / 8. Bits 0 and 7 fall in Data1, 40 in Data2, and 64 and
        // 127 at the two ends of Data4, so the test reaches both ends of the 16 bytes.
        reinterpret_cast<uint8_t *>(&b)[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_EQ(GuidsDiffer(a, b), 1) << "bit " << bit;
        EXPECT_EQ(GuidsEqual(a, b), FALSE) << "bit " << bit;
    }
}

} // namespace
