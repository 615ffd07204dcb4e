// Media Foundation movies on a fake source reader in the late-bound table
// (no real file needed): the frame-rate and time arithmetic, the quarter-
// frame bias, the IYUV buffer layouts against the engine's own conversion of
// the same planes, the clock driven through the movie system's time source,
// seeks, the output-type retry, bad stream facts and failing reads; and the
// shared Media Foundation start and end, counted by fakes around MFStartup
// and MFShutdown, with a real Media Foundation sound holding it.

#include <initguid.h>

#include "QnTestProcess.h"
#include "Base/QnLateBoundApi.h"
#include "Image/QnBaseImage.h"
#include "Movie/QnMovie.h"
#include "Movie/QnTheora.h"
#include "QnLogCapture.h"
#include "QnMovieMfFakes.h"
#include "Quarn.h"
#include "Sound/QnSound.h"
#include "Sound/QnSoundTestWave.h"
#include "Windows/Movie/QnMediaFoundationStart.h"
#include "Windows/Movie/QnMovieWinMF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

using namespace Quarn;
using QnTest::BufferLayout;
using QnTest::FakeMovieShape;
using QnTest::FakeReaderScope;

namespace {

struct LibraryEnvironment : testing::Environment {
    void SetUp() override
    {
        SetSkipWindow(1);
        ASSERT_EQ(InitLibraryLocked(), 0);
        ASSERT_EQ(InitBaseImageModule(), 0);
        ASSERT_EQ(SetupMovieSystem(), 0);
    }
    void TearDown() override
    {
        ShutdownMovieSystem();
        TermBaseImageModule();
        EndLibraryLocked();
        SetSkipWindow(0);
    }
};
const testing::Environment *const Library = testing::AddGlobalTestEnvironment(new LibraryEnvironment);
// The temporary copies counted below are this program's alone.
const QnTest::OwnTemporaryFolder OwnTemporary;

const std::wstring PLATFORM_FAILED = L"ムービーファイルオープン処理時にエラーが発生しました";
// No file of that name: the fake reader ignores it, and the sound track
// finds nothing to load.
const wchar_t *const FAKE_PATH = QnTest::FakeReaderScope::FAKE_FILE;

// The output types the open makes, each with one reference of the test's, so
// that the end can see the movie gave its own back.
std::vector<IMFMediaType *> MadeTypes;
decltype(LateBoundApi.MFCreateMediaType) RealCreateType = nullptr;
HRESULT WINAPI CountingCreateType(IMFMediaType **type)
{
    const HRESULT result = RealCreateType(type);
    if (SUCCEEDED(result) && *type != nullptr) {
        (*type)->AddRef();
        MadeTypes.push_back(*type);
    }
    return result;
}

// The same, each type carrying a stride (which the fake refuses with the full type).
HRESULT WINAPI CountingCreateTypeWithStride(IMFMediaType **type)
{
    const HRESULT result = CountingCreateType(type);
    if (SUCCEEDED(result)) (*type)->SetUINT32(MF_MT_DEFAULT_STRIDE, 1);
    return result;
}

class MfMovieTest : public testing::Test {
protected:
    void SetUp() override
    {
        savedClock_ = MovieSystem.clock;
        MovieSystem.clock = QnTest::MovieClock;
        QnTest::MovieNow = 7000000;
        RealCreateType = LateBoundApi.MFCreateMediaType;
        LateBoundApi.MFCreateMediaType = &CountingCreateType;
        readersBefore_ = QnTest::FakeReadersAlive;
        buffersBefore_ = QnTest::FakeBuffersAlive;
    }
    void TearDown() override
    {
        for (int movie : movies_) DeleteMovieHandle(movie);
        scope_.reset();
        LateBoundApi.MFCreateMediaType = RealCreateType;
        // Every reader, buffer and type the movies had is given back.
        EXPECT_EQ(QnTest::FakeReadersAlive, readersBefore_);
        EXPECT_EQ(QnTest::FakeBuffersAlive, buffersBefore_);
        for (IMFMediaType *type : MadeTypes) EXPECT_EQ(type->Release(), 0u);
        MadeTypes.clear();
        MovieSystem.clock = savedClock_;
    }
    FakeReaderScope &Fake(const FakeMovieShape &shape)
    {
        scope_.reset();
        scope_.reset(new FakeReaderScope(shape));
        return *scope_;
    }
    int Open(const wchar_t *path = FAKE_PATH)
    {
        const int movie = OpenMovieWithSettings(path, nullptr, nullptr, 0);
        if (movie != -1) movies_.push_back(movie);
        return movie;
    }
    MovieRecord *Record(int movie) { return GetMovieRecord(movie); }
    std::unique_ptr<FakeReaderScope> scope_;
    std::vector<int> movies_;

private:
    int64_t (*savedClock_)() = nullptr;
    LONG readersBefore_ = 0, buffersBefore_ = 0;
};

// The picture of sample i of the fake movie as the engine's conversion makes it.
std::vector<uint32_t> ExpectedPicture(const FakeMovieShape &s, int i)
{
    const int w = static_cast<int>(s.width), h = static_cast<int>(s.height), cw = w / 2, ch = h / 2;
    std::vector<uint8_t> y(static_cast<size_t>(w * h)), uv(static_cast<size_t>(2 * cw * (ch > 0 ? ch : 1)));
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) y[static_cast<size_t>(r * w + x)] = QnTest::PatternY(x, r, i);
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            uv[static_cast<size_t>(r * 2 * cw + 2 * x)] = QnTest::PatternU(x, r, i);
            uv[static_cast<size_t>(r * 2 * cw + 2 * x + 1)] = QnTest::PatternV(x, r, i);
        }
    return QnTest::ConvertedPlanes(y, uv, w, h);
}

using QnTest::PictureOf;

// ---- Arithmetic -------------------------------------------------------------------------------

TEST_F(MfMovieTest, FrameRatesGiveTheirDurationsCountsAndTimes)
{
    struct Case {
        uint32_t numerator, denominator;
        int64_t duration;
        int64_t frameTime;   // 100-ns units
        int frameCount;
        int seekFrame;
        int64_t playTimeUs;  // of seekFrame: its exact start, within a microsecond
        int timeMs;          // of seekFrame
    } cases[] = {
        {30000, 1001, 4000000000LL, 333666, 11988, 5000, 166833333, 166833},
        {24, 1, 10000000, 416666, 24, 12, 500000, 500},
        // No rate: 60 frames a second, and nothing divides by 0.
        {0, 1, 10000000, 166666, 60, 30, 500000, 500},
        {24, 0, 10000000, 166666, 60, 30, 500000, 500},
        {0, 0, 0, 166666, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
        FakeMovieShape shape;
        shape.numerator = c.numerator, shape.denominator = c.denominator, shape.duration = c.duration;
        shape.samples = c.frameCount;
        Fake(shape);
        const int movie = Open();
        ASSERT_NE(movie, -1);
        EXPECT_EQ(GetMovieFrameTimeUs(movie), c.frameTime);
        EXPECT_EQ(GetMovieFrameCount(movie), c.frameCount);
        EXPECT_EQ(Record(movie)->stopPosition, c.duration);
        ASSERT_EQ(SeekMovieToFrame(movie, c.seekFrame), 0);
        // The clock reads the frame back from its play time, so it stays
        // there (the 16.16 rate of 30000/1001 runs a little slow: its frame
        // 5,000 starts 77 µs late).
        EXPECT_NEAR(Record(movie)->playTime, c.playTimeUs, c.numerator == 30000 ? 78 : 1);
        EXPECT_EQ(GetMovieTimeMs(movie), c.timeMs);
        EXPECT_EQ(GetMovieFrameIndex(movie), c.seekFrame);
        StartMoviePlayback(movie, 1, 0);
        EXPECT_EQ(GetMovieFrameIndex(movie), c.seekFrame);
        PauseMoviePlayback(movie, 0);
        // Playing on: a movie of no frames shows frame 0 and stops.
        StartMoviePlayback(movie, 1, 0);
        QnTest::MovieNow += 3000000;
        EXPECT_GE(GetMovieFrameIndex(movie), 0);
        DeleteMovieHandle(movie);
        movies_.clear();
    }
}

TEST_F(MfMovieTest, ASlightlyEarlyStampCountsAsItsFrame)
{
    FakeMovieShape shape;
    shape.stampShift = -6666;   // sample 1 at 410,000
    Fake(shape);
    const int movie = Open();
    ASSERT_NE(movie, -1);
    MovieRecord *m = Record(movie);
    EXPECT_EQ(m->mf.lastReadFrame, 0);
    ASSERT_EQ(AdvanceMfFrames(m, 1), 0);
    EXPECT_EQ(m->mf.lastSampleTime, 410000);
    EXPECT_EQ(m->mf.lastReadFrame, 1);
    EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), ExpectedPicture(shape, 1));
}

// ---- Frames ----------------------------------------------------------------------------------

TEST_F(MfMovieTest, BothBufferLayoutsGiveThePicture)
{
    struct Case {
        uint32_t width, height;
        BufferLayout layout;
        size_t bytes;   // of one sample
    } cases[] = {
        {64, 48, BufferLayout::Packed, 4608},  {40, 24, BufferLayout::Packed, 1440},
        {30, 18, BufferLayout::Packed, 864},   {40, 24, BufferLayout::Padded, 2304},
        {33, 17, BufferLayout::Packed, 0},     {2, 1, BufferLayout::Packed, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " layout " << static_cast<int>(c.layout));
        FakeMovieShape shape;
        shape.width = c.width, shape.height = c.height, shape.layout = c.layout;
        if (c.bytes != 0) {
            EXPECT_EQ(QnTest::IyuvBytes(shape, 0).size(), c.bytes);
        }
        Fake(shape);
        int width = 0, height = 0;
        const int movie = OpenMovieWithSettings(FAKE_PATH, &width, &height, 0);
        ASSERT_NE(movie, -1);
        movies_.push_back(movie);
        EXPECT_EQ(width, static_cast<int>(c.width));
        EXPECT_EQ(height, static_cast<int>(c.height));
        const BASEIMAGE *image = GetMovieFrameImage(movie, nullptr, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pitch, static_cast<int>((c.width * 4 + 15) & ~15u));
        EXPECT_EQ(PictureOf(image), ExpectedPicture(shape, 0));
        ASSERT_EQ(SeekMovieToFrame(movie, 3), 0);
        EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), ExpectedPicture(shape, 3));
        DeleteMovieHandle(movie);
        movies_.clear();
    }
}

TEST_F(MfMovieTest, ShortBuffersFailingReadsAndEndlessTypeChangesKeepTheLastPicture)
{
    // Buffers one byte short of the packed layout: nothing is read from them
    // (the fake's buffers end at an untouchable page), the picture stays.
    FakeMovieShape shortShape;
    shortShape.layout = BufferLayout::Short;
    Fake(shortShape);
    int movie = Open();
    ASSERT_NE(movie, -1);
    const std::vector<uint32_t> blank = PictureOf(GetMovieFrameImage(movie, nullptr, 0));
    ASSERT_EQ(SeekMovieToFrame(movie, 5), 0);
    EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), blank);
    DeleteMovieHandle(movie);
    movies_.clear();

    // Reads fail from the third: frames 0 and 1 arrive, 2 and later keep 1.
    FakeMovieShape failing;
    failing.failFromRead = 2;
    FakeReaderScope &scope = Fake(failing);
    movie = Open();
    ASSERT_NE(movie, -1);
    MovieRecord *m = Record(movie);
    EXPECT_EQ(AdvanceMfFrames(m, 1), 0);
    EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), ExpectedPicture(failing, 1));
    EXPECT_EQ(AdvanceMfFrames(m, 1), -1);
    EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), ExpectedPicture(failing, 1));
    EXPECT_EQ(scope.made.size(), 1u);
    DeleteMovieHandle(movie);
    movies_.clear();

    // A reader that announces a type change for ever: each read gives up
    // after 16 in a row.
    FakeMovieShape changing;
    changing.typeChangedForever = true;
    FakeReaderScope &endless = Fake(changing);
    movie = Open();
    ASSERT_NE(movie, -1);
    EXPECT_EQ(endless.made[0]->reads, 17);
    EXPECT_EQ(ReadMfFrame(Record(movie), 1, 0, 0), -1);
    EXPECT_EQ(endless.made[0]->reads, 34);
}

TEST_F(MfMovieTest, StreamsWithoutASizeAndRefusedTypesFailTheOpen)
{
    QnTest::LogCapture log;
    struct Case {
        uint32_t width, height;
        bool refuseEveryType;
    } cases[] = {{0, 48, false}, {64, 0, false}, {70000, 48, false}, {64, 48, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        FakeMovieShape shape;
        shape.width = c.width, shape.height = c.height;
        FakeReaderScope &scope = Fake(shape);
        if (c.refuseEveryType) {
            // Refused with and without the stride: the open gives up after the retry.
            scope.shape_.refuseFullType = true;
            LateBoundApi.MFCreateMediaType = &CountingCreateTypeWithStride;
        }
        log.clear();
        EXPECT_EQ(Open(), -1);
        LateBoundApi.MFCreateMediaType = &CountingCreateType;
        EXPECT_NE(log.joined().find(PLATFORM_FAILED), std::wstring::npos);
        if (c.refuseEveryType) {
            ASSERT_EQ(scope.made.size(), 1u);
            EXPECT_EQ(scope.made[0]->typeSets, 2);
        }
    }
}

TEST_F(MfMovieTest, TheFullOutputTypeIsTriedFirstAndTheShortOneOnRefusal)
{
    for (bool refuse : {false, true}) {
        FakeMovieShape shape;
        shape.refuseFullType = refuse;
        FakeReaderScope &scope = Fake(shape);
        const int movie = Open();
        ASSERT_NE(movie, -1);
        EXPECT_EQ(scope.made[0]->typeSets, refuse ? 2 : 1);
        DeleteMovieHandle(movie);
        movies_.clear();
    }
}

// ---- The clock and seeks ---------------------------------------------------------------------

TEST_F(MfMovieTest, TheClockStepsFramesLoopsAndStops)
{
    FakeMovieShape shape;   // 24 frames at 24 fps, 1 s
    FakeReaderScope &scope = Fake(shape);
    const int movie = Open();
    ASSERT_NE(movie, -1);
    ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    const int64_t start = QnTest::MovieNow;
    // One frame's time at a time: every frame is read once, in order.
    for (int frame = 1; frame <= 5; ++frame) {
        QnTest::MovieNow = start + frame * 41667;
        EXPECT_EQ(GetMovieFrameIndex(movie), frame);
        EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), ExpectedPicture(shape, frame));
    }
    // Past the end without looping: the last frame, then stopped.
    QnTest::MovieNow = start + 2000000;
    GetMovieFrameIndex(movie);
    EXPECT_EQ(GetMovieFrameIndex(movie), 23);
    EXPECT_EQ(GetMoviePlayState(movie), 0);

    // Looping: past 1 s the reader is sought back and the index is near 0.
    ASSERT_EQ(SeekMovieToFrame(movie, 0), 0);
    ASSERT_EQ(StartMoviePlayback(movie, 3, 0), 0);
    const int64_t loopStart = QnTest::MovieNow;
    QnTest::StepMovieClock(movie, loopStart, 23);
    const size_t seeks = scope.made[0]->positions.size();
    QnTest::MovieNow = loopStart + 1000000 + 41667;
    EXPECT_EQ(GetMovieFrameIndex(movie), 1);
    ASSERT_EQ(scope.made[0]->positions.size(), seeks + 1);
    EXPECT_EQ(scope.made[0]->positions.back(), 416666);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), ExpectedPicture(shape, 1));
}

TEST_F(MfMovieTest, SeekingByFrameReadsLaterAndByTimeAtOnce)
{
    FakeMovieShape shape;
    FakeReaderScope &scope = Fake(shape);
    const int movie = Open();
    ASSERT_NE(movie, -1);
    QnTest::FakeReader &reader = *scope.made[0];
    const int readsAfterOpen = reader.reads;
    EXPECT_EQ(readsAfterOpen, 1);
    ASSERT_EQ(SeekMovieToFrame(movie, 12), 0);
    EXPECT_EQ(reader.reads, readsAfterOpen);
    EXPECT_EQ(reader.positions.back(), 5000000);
    EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), ExpectedPicture(shape, 12));
    EXPECT_EQ(reader.reads, readsAfterOpen + 1);

    ASSERT_EQ(SeekMovieToTime(movie, 250), 0);
    EXPECT_EQ(reader.positions.back(), 2500000);
    EXPECT_EQ(reader.reads, readsAfterOpen + 2);
    EXPECT_EQ(GetMovieFrameIndex(movie), 6);
    EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), ExpectedPicture(shape, 6));
    EXPECT_EQ(reader.reads, readsAfterOpen + 2);
    // Before the start: frame 0.
    ASSERT_EQ(SeekMovieToFrame(movie, -4), 0);
    EXPECT_EQ(GetMovieFrameIndex(movie), 0);
}

// ---- Open order and the temporary copy --------------------------------------------------------

using QnTest::TemporaryCopies;

TEST_F(MfMovieTest, AFileTheReaderRefusesIsTriedOnceMoreFromACopy)
{
    QnTest::TemporaryFolder folder;
    const std::wstring path = folder.file(L"movie.mp4");
    // Larger than one copy piece.
    QnTest::Bytes bytes = QnTest::RandomBytes(2500000, 0x208);
    std::copy(std::begin(QnTest::MP4_HEAD), std::end(QnTest::MP4_HEAD), bytes.begin());
    QnTest::WriteWholeFile(path, bytes);
    wchar_t temporary[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temporary);
    const int filesBefore = TemporaryCopies();

    // Refused on both: the copy is gone after every attempt.
    FakeMovieShape shape;
    shape.refuseOpen = true;
    FakeReaderScope &scope = Fake(shape);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Open(path.c_str()), -1);
    ASSERT_EQ(scope.paths.size(), 40u);
    EXPECT_EQ(scope.paths[0], path);
    EXPECT_EQ(scope.paths[1].compare(0, std::wcslen(temporary), temporary), 0);
    EXPECT_EQ(TemporaryCopies(), filesBefore);

    // Refused on the caller's path only: the copy, whole, lives as long as
    // the movie.
    scope.shape_.refuseOpen = false;
    scope.shape_.refuseOpens = 1;
    scope.paths.clear();
    const int movie = Open(path.c_str());
    ASSERT_NE(movie, -1);
    ASSERT_EQ(scope.paths.size(), 2u);
    const std::wstring copy = scope.paths[1];
    EXPECT_EQ(copy.compare(0, std::wcslen(temporary), temporary), 0);
    EXPECT_EQ(Record(movie)->temporaryFile, 1);
    QnTest::Bytes copied;
    {
        const HANDLE file = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        copied.resize(bytes.size() + 1);
        DWORD read = 0;
        ReadFile(file, copied.data(), static_cast<DWORD>(copied.size()), &read, nullptr);
        copied.resize(read);
        CloseHandle(file);
    }
    EXPECT_TRUE(copied == bytes);
    DeleteMovieHandle(movie);
    movies_.clear();
    EXPECT_EQ(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(TemporaryCopies(), filesBefore);
}

// ---- The shared start and end ------------------------------------------------------------------

int Startups = 0, Shutdowns = 0;
HRESULT StartupAnswer = S_OK;
decltype(LateBoundApi.MFStartup) RealStartup = nullptr;
decltype(LateBoundApi.MFShutdown) RealShutdown = nullptr;
decltype(LateBoundApi.MFCreateSourceReaderFromByteStream) RealByteStreamReader = nullptr;
// The sound decoders' readers, each with one reference of the test's; at
// every MFShutdown, how many of them the engine still held.
std::vector<IMFSourceReader *> SoundReaders;
int SoundReadersHeldAtShutdown = -1;

HRESULT WINAPI CountingStartup(ULONG version, DWORD flags)
{
    ++Startups;
    return FAILED(StartupAnswer) ? StartupAnswer : RealStartup(version, flags);
}

HRESULT WINAPI CountingShutdown()
{
    ++Shutdowns;
    SoundReadersHeldAtShutdown = 0;
    for (IMFSourceReader *reader : SoundReaders) {
        reader->AddRef();
        if (reader->Release() > 1) ++SoundReadersHeldAtShutdown;
    }
    return RealShutdown();
}

HRESULT WINAPI CapturingByteStreamReader(IMFByteStream *stream, IMFAttributes *attributes, IMFSourceReader **out)
{
    const HRESULT result = RealByteStreamReader(stream, attributes, out);
    if (SUCCEEDED(result) && *out != nullptr) {
        (*out)->AddRef();
        SoundReaders.push_back(*out);
    }
    return result;
}

// Ends the movie system (and so this life of Media Foundation), installs the
// counting fakes and starts the movie system again; undone at the scope's end
// the same way.
class CountedMediaFoundation {
public:
    explicit CountedMediaFoundation(HRESULT startupAnswer)
    {
        ShutdownMovieSystem();
        RealStartup = LateBoundApi.MFStartup, RealShutdown = LateBoundApi.MFShutdown;
        RealByteStreamReader = LateBoundApi.MFCreateSourceReaderFromByteStream;
        LateBoundApi.MFStartup = &CountingStartup, LateBoundApi.MFShutdown = &CountingShutdown;
        LateBoundApi.MFCreateSourceReaderFromByteStream = &CapturingByteStreamReader;
        Startups = Shutdowns = 0;
        SoundReadersHeldAtShutdown = -1;
        StartupAnswer = startupAnswer;
        SetupMovieSystem();
    }
    ~CountedMediaFoundation()
    {
        ShutdownMovieSystem();
        LateBoundApi.MFStartup = RealStartup, LateBoundApi.MFShutdown = RealShutdown;
        LateBoundApi.MFCreateSourceReaderFromByteStream = RealByteStreamReader;
        for (IMFSourceReader *reader : SoundReaders) reader->Release();
        SoundReaders.clear();
        SetupMovieSystem();
    }
    CountedMediaFoundation(const CountedMediaFoundation &) = delete;
    CountedMediaFoundation &operator=(const CountedMediaFoundation &) = delete;
};

int LoadStreamedMfSound(const wchar_t *path)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.decoderDisableMask = -65;
    params.dataType = 3;
    return LoadSoundFileWithParams(&params, path, 1, -1, 0, 0);
}

TEST_F(MfMovieTest, MediaFoundationEndsOnceAfterTheLastSoundOrMovie)
{
    QnTest::TemporaryFolder folder;
    const std::wstring path = folder.file(L"tone.wav");
    QnTest::WriteWholeFile(path, QnTest::SimpleWave(QnTest::FormatBody(1, 2, 44100, 176400, 4, 16),
                                                    QnTest::RandomBytes(176400, 0x2081)));
    {
        CountedMediaFoundation counted(S_OK);
        Fake(FakeMovieShape());
        const int movie = Open(path.c_str());
        ASSERT_NE(movie, -1);
        // The movie's own track is a Media Foundation sound too.
        EXPECT_NE(Record(movie)->sound, -1);
        const int sound = LoadStreamedMfSound(path.c_str());
        ASSERT_NE(sound, -1);
        EXPECT_EQ(Startups, 1);
        EXPECT_EQ(SoundReaders.size(), 2u);
        movies_.clear();
        ShutdownMovieSystem();
        EXPECT_EQ(Shutdowns, 0) << "a sound still reads";
        DeleteSoundHandle(sound);
        EXPECT_EQ(Shutdowns, 1);
        EXPECT_EQ(SoundReadersHeldAtShutdown, 0);
        SetupMovieSystem();
    }
    {
        // A start that fails is not tried again and never answered by an end.
        CountedMediaFoundation counted(E_FAIL);
        QnTest::LogCapture log;
        Fake(FakeMovieShape());
        EXPECT_EQ(Open(), -1);
        EXPECT_NE(log.joined().find(L"MFStartup Error\n"), std::wstring::npos);
        EXPECT_EQ(Open(), -1);
        EXPECT_EQ(Startups, 1);
        EXPECT_EQ(scope_->made.size(), 0u);
        ShutdownMovieSystem();
        EXPECT_EQ(Shutdowns, 0);
        SetupMovieSystem();
    }
}

} // namespace
