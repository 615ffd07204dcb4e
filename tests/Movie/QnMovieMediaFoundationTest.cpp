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

using QnTest::PlatformOpenFailed;
using QnTest::FakeMoviePath;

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

// The sound decoders' reader maker. The fake movies go without it: their
// file is no sound, and the system's reader is not to parse it.
decltype(LateBoundApi.MFCreateSourceReaderFromByteStream) RealByteStreamReader = nullptr;

class MfMovieTest : public testing::Test {
protected:
    void SetUp() override
    {
        RealByteStreamReader = LateBoundApi.MFCreateSourceReaderFromByteStream;
        LateBoundApi.MFCreateSourceReaderFromByteStream = nullptr;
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
        LateBoundApi.MFCreateSourceReaderFromByteStream = RealByteStreamReader;
    }
    FakeReaderScope &Fake(const FakeMovieShape &shape)
    {
        scope_.reset();
        scope_.reset(new FakeReaderScope(shape));
        return *scope_;
    }
    int Open(const wchar_t *path = FakeMoviePath())
    {
        const int movie = OpenMovieWithSettings(path, nullptr, nullptr, 0);
        if (movie != -1) movies_.push_back(movie);
        return movie;
    }
    MovieRecord *Record(int movie) { return GetMovieRecord(movie); }
    std::unique_ptr<FakeReaderScope> scope_;
    std::vector<int> movies_;

private:
    // A movie the fake refuses ends its open there.
    const QnTest::NoFilterGraphScope noGraph_;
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
        {1, 1, BufferLayout::Packed, 4},       {3, 5, BufferLayout::Padded, 384},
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
        const int movie = OpenMovieWithSettings(FakeMoviePath(), &width, &height, 0);
        ASSERT_NE(movie, -1);
        movies_.push_back(movie);
        EXPECT_EQ(width, static_cast<int>(c.width));
        EXPECT_EQ(height, static_cast<int>(c.height));
        const BASEIMAGE *image = GetMovieFrameImage(movie, nullptr, 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pitch, static_cast<int>((c.width * 4 + 15) & ~15u));
        // A movie one pixel wide has no chroma column to compare: there
        // only nothing may read past its buffers.
        const bool hasChroma = c.width >= 2;
        if (hasChroma) {
            EXPECT_EQ(PictureOf(image), ExpectedPicture(shape, 0));
        }
        ASSERT_EQ(SeekMovieToFrame(movie, 3), 0);
        image = GetMovieFrameImage(movie, nullptr, 0);
        ASSERT_NE(image, nullptr);
        if (hasChroma) {
            EXPECT_EQ(PictureOf(image), ExpectedPicture(shape, 3));
        }
        DeleteMovieHandle(movie);
        movies_.clear();
    }
}

// Reads that bring no usable picture: buffers shorter than either layout
// (the fake's buffers end at an untouchable page, so a read past one faults),
// failing reads, reads with no sample, and a reader that announces a type
// change for ever (each read gives up after 16 in a row). The picture stays
// the last good one, and the clock runs on without a hang.
TEST_F(MfMovieTest, BadReadsKeepTheLastGoodPicture)
{
    struct Case {
        const char *what;
        FakeMovieShape shape;
        int lastGood;        // last sample that arrives whole, -1 for none
        int badAdvance;      // what advancing past it answers
        int readsAtOpen;
    };
    FakeMovieShape shortFrom2, allShort, empty, failing, sampleless, changing;
    shortFrom2.shortFrom = 2;
    allShort.layout = BufferLayout::Short;
    empty.layout = BufferLayout::Empty;
    failing.failFromRead = 2;
    sampleless.failFromRead = 2, sampleless.failWithoutSample = true;
    changing.typeChangedForever = true;
    const Case cases[] = {
        {"short from sample 2", shortFrom2, 1, 0, 1},  {"all short", allShort, -1, 0, 1},
        {"empty buffers", empty, -1, 0, 1},             {"ReadSample fails from read 2", failing, 1, -1, 1},
        {"no sample from read 2", sampleless, 1, -1, 1}, {"type changed for ever", changing, -1, -1, 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeReaderScope &scope = Fake(c.shape);
        const int movie = Open();
        ASSERT_NE(movie, -1);
        MovieRecord *m = Record(movie);
        ASSERT_EQ(scope.made.size(), 1u);
        EXPECT_EQ(scope.made[0]->reads, c.readsAtOpen);
        const std::vector<uint32_t> first = PictureOf(GetMovieFrameImage(movie, nullptr, 0));
        auto expected = [&](int frame) {
            const int shown = frame < c.lastGood ? frame : c.lastGood;
            return shown >= 0 ? ExpectedPicture(c.shape, shown) : first;
        };
        EXPECT_EQ(first, expected(0));
        AdvanceMfFrames(m, 1);
        EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), expected(1));
        EXPECT_EQ(AdvanceMfFrames(m, 3), c.badAdvance);
        EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), expected(4));
        // Playing on to the end and past it.
        ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
        const int64_t start = QnTest::MovieNow;
        for (int step = 1; step <= 30; ++step) {
            QnTest::MovieNow = start + step * 41667;
            SyncMovieFrame(movie, nullptr);
        }
        EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), expected(23));
        // Each read of the endless type changes stops at its limit.
        if (c.shape.typeChangedForever) {
            const int reads = scope.made[0]->reads;
            EXPECT_EQ(ReadMfFrame(m, 1, 0, 0), -1);
            EXPECT_EQ(scope.made[0]->reads, reads + 17);
        }
        DeleteMovieHandle(movie);
        movies_.clear();
    }
}

// A movie whose duration gives no frames, at a known rate and at none, shows
// frame 0 whether it loops or not: no frame index is taken modulo 0.
TEST_F(MfMovieTest, AMovieOfNoFramesShowsFrameZero)
{
    for (uint32_t numerator : {24u, 0u}) {
        for (int playType : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "rate " << numerator << ", play type " << playType);
            FakeMovieShape shape;
            shape.numerator = numerator, shape.duration = 0;
            Fake(shape);
            const int movie = Open();
            ASSERT_NE(movie, -1);
            EXPECT_EQ(GetMovieFrameCount(movie), 0);
            ASSERT_EQ(StartMoviePlayback(movie, playType, 0), 0);
            const int64_t start = QnTest::MovieNow;
            for (int step = 1; step <= 12; ++step) {
                QnTest::MovieNow = start + step * 50000;
                EXPECT_EQ(GetMovieFrameIndex(movie), 0);
            }
            EXPECT_EQ(PictureOf(GetMovieFrameImage(movie, nullptr, 0)), ExpectedPicture(shape, 0));
            EXPECT_EQ(GetMovieTimeMs(movie), 0);
            DeleteMovieHandle(movie);
            movies_.clear();
        }
    }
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
        EXPECT_NE(log.joined().find(PlatformOpenFailed), std::wstring::npos);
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
    // Larger than one copy piece: an MP4 file's boxes, the last holding
    // random bytes.
    QnTest::Bytes bytes = QnTest::RandomBytes(2500000, 0x208);
    QnTest::Bytes head = {0, 0, 0, 8, 'f', 't', 'y', 'p'};
    const QnTest::Bytes movieBox = QnTest::SmallestMovieBox();
    head.insert(head.end(), movieBox.begin(), movieBox.end());
    const uint32_t last = uint32_t(bytes.size() - head.size());
    head.insert(head.end(), {uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8), uint8_t(last), 'm', 'd', 'a', 't'});
    std::copy(head.begin(), head.end(), bytes.begin());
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

// An MP4 file reaches the system's reader only when its top-level boxes tile
// it and one of them is the movie box, a WebM file only when it holds its
// whole segment (or the segment's size is unknown), made of elements a
// segment holds; a file cut short fails with the graph's line before.
TEST_F(MfMovieTest, OnlyWholeMp4AndWebmFilesReachTheReader)
{
    using QnTest::Bytes;
    const Bytes fileType = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
    const Bytes movieBox = QnTest::SmallestMovieBox();
    const Bytes wideMovieBox = QnTest::SmallestMovieBox(true);
    const Bytes data = {0, 0, 0, 12, 'm', 'd', 'a', 't', 1, 2, 3, 4};
    const Bytes dataToTheEnd = {0, 0, 0, 0, 'm', 'd', 'a', 't', 1, 2, 3, 4, 5};
    const Bytes cutData = {0, 0, 0, 40, 'm', 'd', 'a', 't', 1, 2, 3, 4};
    const Bytes tinyBox = {0, 0, 0, 4, 'f', 'r', 'e', 'e'};
    const Bytes ebmlHeader = {0x1A, 0x45, 0xDF, 0xA3, 0x87, 0x42, 0x82, 0x84, 'w', 'e', 'b', 'm'};
    // Segments holding a void element of two bytes, or of none.
    const Bytes segment = {0x18, 0x53, 0x80, 0x67, 0x84, 0xEC, 0x82, 0, 0};
    const Bytes endlessSegment = {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEC, 0x80};
    const Bytes trackElementSegment = {0x18, 0x53, 0x80, 0x67, 0x84, 0x86, 0x82, 'V', '8'};
    const Bytes cutSegment = {0x18, 0x53, 0x80, 0x67, 0x4F, 0xFF, 1, 2, 3, 4};
    const struct {
        const char *what;
        std::vector<Bytes> parts;
        bool reaches;
    } cases[] = {
        {"whole segment", {ebmlHeader, segment}, true},
        {"segment of unknown size", {ebmlHeader, endlessSegment}, true},
        {"segment cut short", {ebmlHeader, cutSegment}, false},
        {"a segment holding a track's element", {ebmlHeader, trackElementSegment}, false},
        {"no segment", {ebmlHeader, ebmlHeader}, false},
        {"file type and movie", {fileType, movieBox}, true},
        {"an empty movie box", {fileType, QnTest::IsoBox("moov", {})}, false},
        {"a header of no header elements", {{0x1A, 0x45, 0xDF, 0xA3, 0x84, 'w', 'e', 'b', 'm'}, segment}, false},
        {"64-bit movie box size", {fileType, wideMovieBox}, true},
        {"data to the end", {fileType, movieBox, dataToTheEnd}, true},
        {"data then movie", {fileType, data, movieBox}, true},
        {"no movie box", {fileType, data}, false},
        {"cut inside the data", {fileType, cutData, movieBox}, false},
        {"box shorter than its head", {fileType, tinyBox, movieBox}, false},
        {"cut inside a box head", {fileType, movieBox, Bytes(data.begin(), data.begin() + 5)}, false},
    };
    QnTest::TemporaryFolder folder;
    const std::wstring path = folder.file(L"boxes.mp4");
    QnTest::LogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes;
        for (const Bytes &part : c.parts) bytes.insert(bytes.end(), part.begin(), part.end());
        QnTest::WriteWholeFile(path, bytes);
        FakeReaderScope &scope = Fake(FakeMovieShape());
        log.clear();
        const int movie = Open(path.c_str());
        EXPECT_EQ(movie != -1, c.reaches);
        EXPECT_EQ(!scope.paths.empty(), c.reaches);
        EXPECT_EQ(log.count(L"Movie File Open Error : " + path), c.reaches ? 0 : 1) << log.joined();
        for (int m : movies_) DeleteMovieHandle(m);
        movies_.clear();
    }
}

// ---- The shared start and end ------------------------------------------------------------------

int Startups = 0, Shutdowns = 0;
HRESULT StartupAnswer = S_OK;
decltype(LateBoundApi.MFStartup) RealStartup = nullptr;
decltype(LateBoundApi.MFShutdown) RealShutdown = nullptr;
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
        LateBoundApi.MFCreateSourceReaderFromByteStream = nullptr;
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
        const int movie = Open(QN_MOVIE_FIXTURES L"/a-h264.mp4");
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
