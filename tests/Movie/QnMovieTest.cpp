// Movie handles on Theora clips the Debian encoder made at build time, with
// the library started on the software renderer and the sound output on the
// null ALSA sink: opening from a file and from memory, the play clock driven
// through a test clock (rates, loops, the end of a movie with and without a
// sound track), start, pause, resume-all and seeks, what reaches the sound
// handle, the update callback and the frame it shows, bad handles and damaged
// files (also loaded as graphs), and deletion freeing everything. No Ogg
// file, whole or damaged, ever reaches the system's media parsers.

#include "QnTestProcess.h"
#include "Base/QnHandle.h"
#include "Base/QnLateBoundApi.h"
#include "Graphics/QnGraph.h"
#include "Image/QnBaseImage.h"
#include "Movie/QnMovie.h"
#include "Movie/QnTheora.h"
#include "QnGraphicsTestLibrary.h"
#include "QnLogCapture.h"
#include "QnTestRandom.h"
#include "Sound/QnVorbisSetupFixture.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace Quarn;
using Bytes = std::vector<uint8_t>;

namespace {

const testing::Environment *const Library =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment(true));

const std::wstring OPEN_FAILED = L"ムービーファイルオープン処理時に失敗しました";
const std::wstring PLATFORM_FAILED = L"ムービーファイルオープン処理時にエラーが発生しました";

Bytes ReadAll(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The play clock reads this instead of the system's microsecond count.
int64_t FakeNow = 0;
int64_t FakeClock() { return FakeNow; }

// The doors to the system's media parsers: a Media Foundation source reader
// on a path, and a filter graph. Each attempt is counted and refused, so a
// file let through fails at once instead of meeting a parser that may never
// return; other classes are created as usual.
constexpr CLSID FILTER_GRAPH = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
struct SystemParserDoors {
    int readers = 0;
    int graphs = 0;
    decltype(LateBoundApi.MFCreateSourceReaderFromURL) realReader = nullptr;
    decltype(LateBoundApi.CoCreateInstance) realCreate = nullptr;
} Doors;

HRESULT WINAPI CountingReader(LPCWSTR, IMFAttributes *, IMFSourceReader **reader)
{
    ++Doors.readers;
    *reader = nullptr;
    return E_FAIL;
}

HRESULT WINAPI CountingCreate(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID *object)
{
    if (!IsEqualCLSID(classId, FILTER_GRAPH)) return Doors.realCreate(classId, outer, context, interfaceId, object);
    ++Doors.graphs;
    *object = nullptr;
    return E_FAIL;
}

class MovieTest : public testing::Test {
protected:
    void SetUp() override
    {
        savedClock_ = MovieSystem.clock;
        MovieSystem.clock = FakeClock;
        FakeNow = 5000000;
        Doors = {0, 0, LateBoundApi.MFCreateSourceReaderFromURL, LateBoundApi.CoCreateInstance};
        LateBoundApi.MFCreateSourceReaderFromURL = &CountingReader;
        LateBoundApi.CoCreateInstance = &CountingCreate;
    }
    void TearDown() override
    {
        for (int movie : movies_) DeleteMovieHandle(movie);
        MovieSystem.clock = savedClock_;
        LateBoundApi.MFCreateSourceReaderFromURL = Doors.realReader;
        LateBoundApi.CoCreateInstance = Doors.realCreate;
        EXPECT_EQ(Doors.readers, 0) << "Media Foundation source readers asked for";
        EXPECT_EQ(Doors.graphs, 0) << "filter graphs asked for";
    }
    int Open(const wchar_t *path)
    {
        const int movie = OpenMovieWithSettings(path, nullptr, nullptr, 0);
        if (movie != -1) movies_.push_back(movie);
        return movie;
    }
    // Starts the movie and lets the test clock run for `elapsed` microseconds.
    int FrameAfter(int movie, int playType, int64_t elapsed)
    {
        EXPECT_EQ(StartMoviePlayback(movie, playType, 0), 0);
        FakeNow += elapsed;
        return GetMovieFrameIndex(movie);
    }

    std::vector<int> movies_;

private:
    int64_t (*savedClock_)() = nullptr;
};

TEST_F(MovieTest, OpensFromFileAndFromMemoryStoppedOnFrameZero)
{
    const Bytes image = ReadAll("a.ogv");
    ASSERT_FALSE(image.empty());
    MovieOpenParams params;
    InitMovieOpenParams(&params);
    for (bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "memory" : "file");
        int width = 0, height = 0;
        const int movie = fromMemory ? OpenMovieHandle(&params, nullptr, image.data(), static_cast<int>(image.size()),
                                                       &width, &height, 0, 0)
                                     : OpenMovieHandle(&params, L"a.ogv", nullptr, 0, &width, &height, 0, 0);
        ASSERT_NE(movie, -1);
        movies_.push_back(movie);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
        EXPECT_EQ(GetMovieFrameCount(movie), 16);
        EXPECT_EQ(GetMovieFrameTimeUs(movie), 41666);
        EXPECT_EQ(GetMovieFrameIndex(movie), 0);
        EXPECT_EQ(GetMovieTimeMs(movie), 0);
        EXPECT_EQ(GetMoviePlayState(movie), 0);
        const MovieRecord *m = GetMovieRecord(movie);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->totalTimeMs, 666);
        EXPECT_EQ(m->stopped, 1);
        EXPECT_EQ(m->playType, 1);
        EXPECT_EQ(m->fileStreamIsMemory, fromMemory ? 1 : 0);
        // No sound track is no error.
        EXPECT_EQ(m->sound, -1);
        EXPECT_EQ(m->soundLongerThanMovie, 0);
        EXPECT_EQ(m->yGraph, -1);
        EXPECT_EQ(m->uvGraph, -1);
    }
}

TEST_F(MovieTest, SoundTrackLoadsFromFileAndMemory)
{
    struct Case {
        const char *file;
        int longer;
    };
    for (const Case &c : {Case{"a-sound-1s.ogv", 1}, Case{"a-sound-250ms.ogv", 0}}) {
        SCOPED_TRACE(c.file);
        const Bytes image = ReadAll(c.file);
        ASSERT_FALSE(image.empty());
        MovieOpenParams params;
        InitMovieOpenParams(&params);
        const std::wstring path(c.file, c.file + std::strlen(c.file));
        for (bool fromMemory : {false, true}) {
            const int movie = fromMemory ? OpenMovieHandle(&params, nullptr, image.data(),
                                                           static_cast<int>(image.size()), nullptr, nullptr, 0, 0)
                                         : OpenMovieHandle(&params, path.c_str(), nullptr, 0, nullptr, nullptr, 0, 0);
            ASSERT_NE(movie, -1);
            movies_.push_back(movie);
            const MovieRecord *m = GetMovieRecord(movie);
            ASSERT_NE(m->sound, -1);
            EXPECT_EQ(m->soundFrequency, 22050);
            EXPECT_NEAR(m->soundLengthMs, c.longer ? 1000 : 250, 30);
            EXPECT_EQ(m->soundLongerThanMovie, c.longer);
            EXPECT_EQ(GetMovieFrameCount(movie), 16);
        }
    }
}

// The clock turns elapsed microseconds, scaled by the rate, into the frame:
// 24 fps, 16 frames.
TEST_F(MovieTest, ClockTable)
{
    struct Case {
        double rate;
        int playType;
        int64_t elapsed;
        int frame;
    };
    const Case cases[] = {
        {1.0, 1, 100000, 2},          // 2.4 frames
        {1.0, 1, 41666, 0},           // just short of the first change
        {1.0, 1, 41667, 1},
        {0.5, 1, 200000, 2},          // half the time: 2.4 frames again
        {0.9999999995, 1, 100000, 2}, // close enough to 1 to add the raw time
        {2.0, 1, 100000, 4},
        {1.0, 3, 700000, 0},          // 16.8 frames wraps to 0 when looping
        {1.0, 3, 750000, 2},          // 18 frames
        {1.0, 1, 700000, 15},         // and holds the last one when not
        {-1.0, 1, 100000, 0},         // a clock running backwards holds frame 0
        {1e12, 3, 100000, 0},         // an absurd rate never reads past the frames
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " type " << c.playType << " elapsed " << c.elapsed);
        const int movie = Open(L"a.ogv");
        ASSERT_NE(movie, -1);
        ASSERT_EQ(SetMoviePlaybackRate(movie, c.rate), 0);
        const int frame = FrameAfter(movie, c.playType, c.elapsed);
        EXPECT_GE(frame, 0);
        EXPECT_LT(frame, 16);
        if (c.rate < 1e6) {
            EXPECT_EQ(frame, c.frame);
        }
    }
}

TEST_F(MovieTest, MovieWithoutSoundEndsOnItsLastFrame)
{
    const int movie = Open(L"a.ogv");
    ASSERT_NE(movie, -1);
    EXPECT_EQ(FrameAfter(movie, 1, 700000), 15);
    // The frame reached the end at this update; the next one ends the movie.
    EXPECT_EQ(GetMovieFrameIndex(movie), 15);
    EXPECT_EQ(GetMoviePlayState(movie), 0);
    EXPECT_EQ(GetMovieRecord(movie)->stopped, 1);
    FakeNow += 1000000;
    EXPECT_EQ(GetMovieFrameIndex(movie), 15);

    // Looping, it keeps running through the wrap.
    const int looping = Open(L"a.ogv");
    EXPECT_EQ(FrameAfter(looping, 3, 700000), 0);
    FakeNow += 1000000;
    GetMovieFrameIndex(looping);
    EXPECT_EQ(GetMoviePlayState(looping), 1);
}

// The pictures follow the clock; a sound track longer than them holds the
// last frame until it has played out (the null sink plays in real time or
// faster, so this wait is bounded).
TEST_F(MovieTest, LongerSoundHoldsTheLastFrameUntilItEnds)
{
    const int movie = Open(L"a-sound-1s.ogv");
    ASSERT_NE(movie, -1);
    const int sound = GetMovieRecord(movie)->sound;
    EXPECT_EQ(FrameAfter(movie, 1, 700000), 15);
    ASSERT_EQ(IsSoundHandlePlaying(sound), 1);
    EXPECT_EQ(GetMovieFrameIndex(movie), 15);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    QnTest::PollUntil([sound] { return IsSoundHandlePlaying(sound) != 1; });
    ASSERT_EQ(IsSoundHandlePlaying(sound), 0) << "the sound track did not end";
    EXPECT_EQ(GetMovieFrameIndex(movie), 15);
    EXPECT_EQ(GetMoviePlayState(movie), 0);
    EXPECT_EQ(GetMovieRecord(movie)->stopped, 1);
}

TEST_F(MovieTest, WrapRestartsOnlyAShorterSoundFromTheTop)
{
    for (const wchar_t *file : {L"a-sound-250ms.ogv", L"a-sound-1s.ogv"}) {
        SCOPED_TRACE(testing::Message() << (file[8] == L'2' ? "0.25 s" : "1 s"));
        const int movie = Open(file);
        ASSERT_NE(movie, -1);
        const MovieRecord *m = GetMovieRecord(movie);
        const int64_t start = FakeNow;
        ASSERT_EQ(StartMoviePlayback(movie, 3, 0), 0);
        // A lap of 16 frames at 24 fps lasts 666,667 us.
        for (int64_t lap = 0; lap < 2; ++lap) {
            FakeNow = start + lap * 666667 + 600000;   // frame 14 of the lap
            EXPECT_EQ(GetMovieFrameIndex(movie), 14);
            StopSoundHandle(m->sound);
            SetSoundHandlePositionMs(200, m->sound);
            FakeNow += 100000;   // past the end: the wrap
            EXPECT_LT(GetMovieFrameIndex(movie), 3);
            if (m->soundLongerThanMovie) {
                EXPECT_EQ(IsSoundHandlePlaying(m->sound), 0);
            } else {
                EXPECT_EQ(IsSoundHandlePlaying(m->sound), 1);
                EXPECT_LT(GetSoundHandlePositionMs(m->sound), 150);
            }
        }
    }
}

struct CallbackLog {
    int calls = 0;
    MovieRecord *record = nullptr;
    void *userValue = nullptr;
    int callbackRanBefore = -1;
};

void RecordCallback(MovieRecord *movie, void *userValue)
{
    CallbackLog *log = static_cast<CallbackLog *>(userValue);
    ++log->calls;
    log->record = movie;
    log->userValue = userValue;
    log->callbackRanBefore = movie->callbackRan;
}

uint32_t PixelAt(const BASEIMAGE *image, int x, int y)
{
    return *reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(image->pixels) + y * image->pitch +
                                                x * 4) & 0xFFFFFF;
}

void ExpectColour(uint32_t pixel, uint32_t expected)
{
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF), static_cast<int>((expected >> shift) & 0xFF), 12)
            << std::hex << pixel << " against " << expected;
}

TEST_F(MovieTest, UpdateCallbackOncePerSyncAndTheFrameShown)
{
    const int movie = Open(L"a.ogv");
    ASSERT_NE(movie, -1);
    CallbackLog log;
    ASSERT_EQ(SetMovieUpdateCallback(movie, RecordCallback, &log), 0);
    EXPECT_EQ(SyncMovieFrame(movie, nullptr), 0);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.record, GetMovieRecord(movie));
    EXPECT_EQ(log.userValue, &log);
    EXPECT_EQ(log.callbackRanBefore, 0);
    EXPECT_EQ(GetMovieRecord(movie)->callbackRan, 1);

    // Frame 0: red with the white square at x 0; frame 2: blue with it at x 8.
    int changed = -1;
    BASEIMAGE *image = GetMovieFrameImage(movie, &changed, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image, GetMovieRecord(movie)->currentFrameImage);
    EXPECT_EQ(changed, 0);
    ExpectColour(PixelAt(image, 40, 4), 0xFF0000);
    ExpectColour(PixelAt(image, 4, 20), 0xFFFFFF);

    const int calls = log.calls;
    ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
    FakeNow += 100000;
    image = GetMovieFrameImage(movie, &changed, 0);
    EXPECT_EQ(log.calls, calls + 1);
    EXPECT_EQ(changed, 1);
    ASSERT_NE(image, nullptr);
    ExpectColour(PixelAt(image, 40, 4), 0x0000FF);
    ExpectColour(PixelAt(image, 12, 20), 0xFFFFFF);
    ExpectColour(PixelAt(image, 4, 20), 0x0000FF);
    // Read once, the change is cleared; the no-image flag gives no image.
    EXPECT_EQ(GetMovieFrameImage(movie, &changed, 1), nullptr);
    EXPECT_EQ(changed, 0);
}

TEST_F(MovieTest, StartPauseAndResumeAll)
{
    const int movie = Open(L"a.ogv");
    ASSERT_NE(movie, -1);
    MovieRecord *m = GetMovieRecord(movie);
    // Never started: -1 takes the stored type 1; 0 stores 1.
    ASSERT_EQ(StartMoviePlayback(movie, -1, 0), 0);
    EXPECT_EQ(m->playType, 1);
    ASSERT_EQ(PauseMoviePlayback(movie, 0), 0);
    ASSERT_EQ(StartMoviePlayback(movie, 0, 0), 0);
    EXPECT_EQ(m->playType, 1);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    EXPECT_EQ(m->stopped, 0);
    // Starting a running movie changes nothing.
    ASSERT_EQ(StartMoviePlayback(movie, 3, 0), 0);
    EXPECT_EQ(m->playType, 1);

    // The user's pause survives resume-all, and resume-only does nothing.
    ASSERT_EQ(PauseMoviePlayback(movie, 0), 0);
    EXPECT_EQ(ResumeAllMoviePlayback(), 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(StartMoviePlayback(movie, 1, 1), 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(GetMoviePlayState(movie), 0);

    // Pause-all keeps the play state, so resume-all runs it again, from
    // where it stood.
    ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
    FakeNow += 100000;
    EXPECT_EQ(PauseAllMoviePlayback(), 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    FakeNow += 300000;   // paused time does not count
    EXPECT_EQ(GetMovieFrameIndex(movie), 2);
    EXPECT_EQ(ResumeAllMoviePlayback(), 0);
    EXPECT_EQ(m->stopped, 0);
    FakeNow += 100000;
    EXPECT_EQ(GetMovieFrameIndex(movie), 4);
}

TEST_F(MovieTest, SeeksAndSteps)
{
    const int movie = Open(L"a-sound-1s.ogv");
    ASSERT_NE(movie, -1);
    MovieRecord *m = GetMovieRecord(movie);
    ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);

    // By frame it keeps running, from the new frame.
    ASSERT_EQ(SeekMovieToFrame(movie, 5), 0);
    EXPECT_EQ(m->stopped, 0);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    EXPECT_EQ(GetMovieFrameIndex(movie), 5);
    FakeNow += 100000;
    EXPECT_EQ(GetMovieFrameIndex(movie), 7);
    EXPECT_NEAR(GetSoundHandlePositionMs(m->sound), 208, 120);

    // By time it pauses.
    ASSERT_EQ(SeekMovieToTime(movie, 250), 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(GetMoviePlayState(movie), 0);
    EXPECT_EQ(GetMovieFrameIndex(movie), 6);
    EXPECT_EQ(GetMovieTimeMs(movie), 250);
    EXPECT_EQ(IsSoundHandlePlaying(m->sound), 0);

    struct Case {
        int target, frame;
    };
    for (const Case &c : {Case{-5, 0}, Case{99, 15}, Case{15, 15}}) {
        ASSERT_EQ(SeekMovieToFrame(movie, c.target), 0);
        EXPECT_EQ(GetMovieFrameIndex(movie), c.frame) << "seek to " << c.target;
    }

    // Steps only while not playing, and never past the frames.
    ASSERT_EQ(StepMovieFrames(movie, 3), 0);
    EXPECT_EQ(GetMovieFrameIndex(movie), 2);
    ASSERT_EQ(StepMovieFrames(movie, 16 * 4 + 1), 0);
    EXPECT_EQ(GetMovieFrameIndex(movie), 3);
    ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
    EXPECT_EQ(StepMovieFrames(movie, 1), -1);
}

TEST_F(MovieTest, VolumeAndRateReachTheSoundHandle)
{
    const int movie = Open(L"a-sound-1s.ogv");
    ASSERT_NE(movie, -1);
    const int sound = GetMovieRecord(movie)->sound;
    ASSERT_EQ(SetMovieVolume(5000, movie), 0);
    EXPECT_EQ(GetSoundHandleVolumeHundredthDb(sound), 5000);
    ASSERT_EQ(SetMoviePlaybackRate(movie, 2.0), 0);
    EXPECT_EQ(GetSoundHandleFrequency(sound), 44100);
    EXPECT_EQ(GetMovieRecord(movie)->rate, 2.0);
    // The handle is the second argument: a volume is no movie.
    EXPECT_EQ(SetMovieVolume(movie, 5000), -1);
}

TEST_F(MovieTest, OpenSettingsReachTheOpenParameters)
{
    EXPECT_EQ(SetMovieRightHalfAlpha(1), 1);
    EXPECT_EQ(SetMovieUseFrameAlpha(1), 1);
    EXPECT_EQ(SetMovieTheoraOption(0), 1);
    MovieOpenParams params;
    InitMovieOpenParams(&params);
    EXPECT_EQ(params.colorAndAlphaSideBySide, 1);
    EXPECT_EQ(params.alphaFromFrame, 1);
    EXPECT_EQ(params.theoraOption, 1);   // stored negated
    SetMovieRightHalfAlpha(0);
    SetMovieUseFrameAlpha(0);
    SetMovieTheoraOption(1);
    InitMovieOpenParams(&params);
    EXPECT_EQ(params.colorAndAlphaSideBySide, 0);
    EXPECT_EQ(params.alphaFromFrame, 0);
    EXPECT_EQ(params.theoraOption, 0);
}

// Every operation refuses -1, a stale handle, another type's handle and a
// movie still loading.
TEST_F(MovieTest, BadHandlesAreRefused)
{
    const int stale = Open(L"a.ogv");
    ASSERT_NE(stale, -1);
    movies_.pop_back();
    ASSERT_EQ(DeleteMovieHandle(stale), 0);
    const int loading = CreateHandle(HANDLE_TYPE_MOVIE, 1, -1);
    ASSERT_NE(loading, -1);
    const int other = Open(L"a-sound-250ms.ogv");
    ASSERT_NE(other, -1);
    const int soundHandle = GetMovieRecord(other)->sound;

    for (int bad : {-1, stale, loading, soundHandle}) {
        SCOPED_TRACE(testing::Message() << std::hex << bad);
        EXPECT_EQ(StartMoviePlayback(bad, 1, 0), -1);
        EXPECT_EQ(PauseMoviePlayback(bad, 0), -1);
        EXPECT_EQ(SeekMovieToTime(bad, 0), -1);
        EXPECT_EQ(SeekMovieToFrame(bad, 0), -1);
        EXPECT_EQ(StepMovieFrames(bad, 1), -1);
        EXPECT_EQ(SetMovieVolume(100, bad), -1);
        EXPECT_EQ(SetMoviePlaybackRate(bad, 1.0), -1);
        EXPECT_EQ(SetMovieUpdateCallback(bad, nullptr, nullptr), -1);
        EXPECT_EQ(GetMovieRecord(bad), nullptr);
        EXPECT_EQ(GetMoviePlayState(bad), -1);
        EXPECT_EQ(GetMovieFrameCount(bad), -1);
        EXPECT_EQ(GetMovieFrameTimeUs(bad), -1);
        EXPECT_EQ(GetMovieTimeMs(bad), -1);
        EXPECT_EQ(GetMovieFrameIndex(bad), -1);
        EXPECT_EQ(GetMovieFrameImage(bad, nullptr, 0), nullptr);
        EXPECT_EQ(InvalidateMovieSurface(bad), -1);
        EXPECT_EQ(SyncMovieFrame(bad, nullptr), -1);
    }
    EXPECT_EQ(DeleteMovieHandle(-1), -1);
    EXPECT_EQ(DeleteMovieHandle(stale), -1);
    EndHandleAsyncLoad(loading);
    DeleteHandle(loading);
    EXPECT_EQ(IsSoundHandlePlaying(soundHandle), 0);   // the sound handle was left alone
}

// A hundred movies at most: bare records fill all but one slot (a real open
// costs a decode thread), the last real open fits and the next fails cleanly.
TEST_F(MovieTest, AHundredMoviesAtMost)
{
    const Bytes image = ReadAll("a.ogv");
    MovieOpenParams params;
    InitMovieOpenParams(&params);
    const int before = GetAllocationCount();
    std::vector<int> bare;
    for (int i = 0; i < 99; ++i) {
        bare.push_back(CreateHandle(HANDLE_TYPE_MOVIE, 0, -1));
        ASSERT_NE(bare.back(), -1) << "record " << i;
    }
    const int last = OpenMovieHandle(&params, nullptr, image.data(), static_cast<int>(image.size()), nullptr, nullptr, 0, 0);
    ASSERT_NE(last, -1);
    EXPECT_EQ(OpenMovieHandle(&params, nullptr, image.data(), static_cast<int>(image.size()), nullptr, nullptr, 0, 0),
              -1);
    EXPECT_EQ(Open(L"a.ogv"), -1);
    EXPECT_EQ(DeleteMovieHandle(last), 0);
    for (int movie : bare) EXPECT_EQ(DeleteMovieHandle(movie), 0);
    EXPECT_EQ(GetAllocationCount(), before);
}

TEST_F(MovieTest, FilesThatAreNoMovieFailWithTheLogLine)
{
    QnTest::LogCapture log;
    const Bytes vorbis = ReadAll("sound-only.ogg");
    ASSERT_FALSE(vorbis.empty());
    const Bytes text(100, 'x');
    MovieOpenParams params;
    InitMovieOpenParams(&params);
    const int before = GetAllocationCount();
    for (const Bytes *data : {&vorbis, &text}) {
        log.clear();
        EXPECT_EQ(OpenMovieHandle(&params, nullptr, data->data(), static_cast<int>(data->size()), nullptr, nullptr, 0,
                                  0),
                  -1);
        EXPECT_EQ(log.count(OPEN_FAILED), 1) << log.joined();
    }
    for (const wchar_t *path : {L"sound-only.ogg", L"no-such-file.ogv"}) {
        log.clear();
        EXPECT_EQ(Open(path), -1);
        EXPECT_EQ(log.count(PLATFORM_FAILED), 1) << log.joined();
    }
    EXPECT_EQ(GetAllocationCount(), before);
}

// Cut and damaged copies of the clip with sound open to nothing, with the
// log line, or to a movie that plays and is deleted whole.
TEST_F(MovieTest, TruncatedAndMutatedFiles)
{
    const Bytes whole = ReadAll("a-sound-1s.ogv");
    ASSERT_FALSE(whole.empty());
    MovieOpenParams params;
    InitMovieOpenParams(&params);
    QnTest::LogCapture log;
    const int before = GetAllocationCount();
    uint64_t seed = 150;
    std::vector<Bytes> damaged;
    for (size_t cut : {size_t{0}, size_t{27}, size_t{58}, whole.size() / 8, whole.size() / 3, whole.size() - 1})
        damaged.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    for (int i = 0; i < 12; ++i) {
        Bytes copy = whole;
        for (int n = 0; n < 16; ++n) copy[QnTest::SplitMix(seed) % copy.size()] ^= static_cast<uint8_t>(1u << (n % 8));
        damaged.push_back(std::move(copy));
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        log.clear();
        const Bytes &data = damaged[i];
        const int movie = OpenMovieHandle(&params, nullptr, data.empty() ? nullptr : data.data(),
                                          static_cast<int>(data.size()), nullptr, nullptr, 0, 0);
        if (movie == -1) {
            EXPECT_EQ(log.count(OPEN_FAILED), 1) << log.joined();
            continue;
        }
        ASSERT_EQ(StartMoviePlayback(movie, 3, 0), 0);
        for (int step = 0; step < 20; ++step) {
            FakeNow += 50000;
            const int frame = GetMovieFrameIndex(movie);
            EXPECT_GE(frame, 0);
            EXPECT_LT(frame, GetMovieFrameCount(movie));
            GetMovieFrameImage(movie, nullptr, 0);
        }
        EXPECT_EQ(DeleteMovieHandle(movie), 0);
    }
    EXPECT_EQ(GetAllocationCount(), before);
}

namespace {

// The byte offset of the first page of the movie's Theora stream that
// carries frames (not headers); 0 when there is none.
size_t FirstTheoraDataPage(const Bytes &b)
{
    int serial = -1;
    for (size_t at = 0; at + 28 <= b.size(); ++at) {
        if (std::memcmp(b.data() + at, "OggS", 4) != 0) continue;
        const size_t body = at + 27 + b[at + 26];
        int pageSerial;
        std::memcpy(&pageSerial, b.data() + at + 14, 4);
        if (body + 7 <= b.size() && std::memcmp(b.data() + body, "\x80theora", 7) == 0) serial = pageSerial;
        if (pageSerial == serial && body < b.size() && (b[body] & 0x80) == 0) return at;
    }
    return 0;
}

// Plays an open movie a few steps of the clock and deletes it: whether it
// has a sound track (0 or 1); its frame count in *frames. Every frame asked
// for is within the movie.
int PlayAndDelete(int movie, int *frames)
{
    *frames = GetMovieFrameCount(movie);
    const int withSound = GetMovieRecord(movie)->sound != -1 ? 1 : 0;
    EXPECT_EQ(StartMoviePlayback(movie, 3, 0), 0);
    for (int step = 0; step < 20; ++step) {
        FakeNow += 50000;
        const int frame = GetMovieFrameIndex(movie);
        EXPECT_GE(frame, 0);
        EXPECT_LT(frame, *frames);
        GetMovieFrameImage(movie, nullptr, 0);
    }
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
    return withSound;
}

// Plays a movie from its image: -1 when it does not open, else as
// PlayAndDelete.
int PlayFromImage(const Bytes &data, int *frames)
{
    MovieOpenParams params;
    InitMovieOpenParams(&params);
    const int movie = OpenMovieHandle(&params, nullptr, data.empty() ? nullptr : data.data(),
                                      static_cast<int>(data.size()), nullptr, nullptr, 0, 0);
    return movie == -1 ? -1 : PlayAndDelete(movie, frames);
}

// Plays a movie file opened by its path: -1 when it does not open, else as
// PlayAndDelete.
int PlayFromPath(const wchar_t *path, int *frames)
{
    const int movie = OpenMovieWithSettings(path, nullptr, nullptr, 0);
    return movie == -1 ? -1 : PlayAndDelete(movie, frames);
}

// Loads a movie file as a graph and plays it a few steps of the clock,
// drawing the graph at each: -1 when it does not load, else its frame count.
int PlayAsGraph(const wchar_t *path)
{
    const int graph = LoadImageAsGraphW(path, 0);
    if (graph == -1) return -1;
    const int frames = GetGraphMovieFrameCount(graph);
    EXPECT_EQ(StartGraphMovie(graph, 3, 0), 0);
    for (int step = 0; step < 20; ++step) {
        FakeNow += 50000;
        EXPECT_EQ(PutGraph(0, 0, graph, 0), 0);
        const int frame = GetGraphMovieFrameIndex(graph);
        EXPECT_GE(frame, 0);
        EXPECT_LT(frame, frames);
    }
    EXPECT_EQ(ReleaseGraph(graph), 0);
    return frames;
}

void WriteAll(const wchar_t *path, const Bytes &data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

} // namespace

// Damage that once killed or froze the process: a sound track whose
// set-up header would make the Vorbis library divide by zero (a residue
// book of no dimension, an overfull codebook) plays as a movie without
// sound; a frame page whose granule claims a far frame (checksum made to
// fit) opens with the frames the pages hold.
TEST_F(MovieTest, DamagedSoundTracksAndGranules)
{
    const Bytes whole = ReadAll("a-sound-250ms.ogv");
    ASSERT_FALSE(whole.empty());
    const int before = GetAllocationCount();
    int frames = 0;
    ASSERT_EQ(PlayFromImage(whole, &frames), 1);
    ASSERT_EQ(frames, 16);

    for (const Bytes &damaged : {QnTest::WithDimensionlessStageBook(whole), QnTest::WithOverfullCodebook(whole)}) {
        ASSERT_FALSE(damaged.empty());
        EXPECT_EQ(PlayFromImage(damaged, &frames), 0);
        EXPECT_EQ(frames, 16);
    }

    const size_t page = FirstTheoraDataPage(whole);
    ASSERT_NE(page, 0u);
    for (uint64_t granule : {uint64_t{0xFFFFFFFF}, uint64_t{1} << 40, uint64_t{0x0000FFFF00000000},
                             uint64_t{0x7FFFFFFFFFFFFFFF}, uint64_t{1} << 20}) {
        SCOPED_TRACE(testing::Message() << std::hex << granule);
        Bytes b = whole;
        std::memcpy(b.data() + page + 6, &granule, 8);
        QnTest::RechecksumPages(b);
        EXPECT_EQ(PlayFromImage(b, &frames), 1);
        EXPECT_EQ(frames, 16);
    }
    EXPECT_EQ(GetAllocationCount(), before);
}

// Seeded byte changes anywhere in the clip with sound, the checksums made to
// fit so that the damage reaches both decoders: each copy, opened from its
// image, opened by its path and loaded as a graph, opens to nothing (by path
// and as a graph with the log line, never handed to the system's parsers) or
// to a movie that plays and is deleted whole, the same way each time. 2,000
// copies with QUARN_LONG_FUZZ set.
TEST_F(MovieTest, MutatedMoviesWithSoundAndFittingChecksums)
{
    const Bytes whole = ReadAll("a-sound-250ms.ogv");
    ASSERT_FALSE(whole.empty());
    const int rounds = std::getenv("QUARN_LONG_FUZZ") != nullptr ? 2000 : 60;
    const wchar_t *const path = L"mutated.ogv";
    QnTest::LogCapture log;
    const int before = GetAllocationCount();
    uint64_t seed = 0x210;
    int opened = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Bytes b = whole;
        const int changes = 1 + static_cast<int>(QnTest::SplitMix(seed) % 8);
        for (int k = 0; k < changes; ++k)
            b[QnTest::SplitMix(seed) % b.size()] ^= static_cast<uint8_t>(1 + QnTest::SplitMix(seed) % 255);
        QnTest::RechecksumPages(b);
        int frames = 0, framesByPath = 0;
        const int fromImage = PlayFromImage(b, &frames);
        if (fromImage != -1) ++opened;
        WriteAll(path, b);
        log.clear();
        const int byPath = PlayFromPath(path, &framesByPath);
        EXPECT_EQ(byPath != -1, fromImage != -1);
        if (byPath == -1) {
            EXPECT_EQ(log.count(PLATFORM_FAILED), 1) << log.joined();
        } else {
            EXPECT_EQ(framesByPath, frames);
        }
        log.clear();
        const int graphFrames = PlayAsGraph(path);
        EXPECT_EQ(graphFrames, fromImage == -1 ? -1 : frames);
        if (graphFrames == -1) {
            EXPECT_EQ(log.count(PLATFORM_FAILED), 1) << log.joined();
        }
    }
    DeleteFileW(path);
    EXPECT_GT(opened, 0);
    EXPECT_LT(opened, rounds);
    EXPECT_EQ(GetAllocationCount(), before);
}

TEST_F(MovieTest, DeletingAndShuttingDownFreeEverything)
{
    const int before = GetAllocationCount();
    const int movie = Open(L"a-sound-1s.ogv");
    ASSERT_NE(movie, -1);
    const int sound = GetMovieRecord(movie)->sound;
    ASSERT_EQ(StartMoviePlayback(movie, 3, 0), 0);
    movies_.clear();
    ASSERT_EQ(DeleteMovieHandle(movie), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sound), -1);
    EXPECT_EQ(GetAllocationCount(), before);

    // The end of the movie system ends every movie; it then refuses the
    // all-movie calls until set up again.
    const int first = Open(L"a-sound-250ms.ogv");
    const int second = Open(L"a.ogv");
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    movies_.clear();
    const int firstSound = GetMovieRecord(first)->sound;
    ASSERT_EQ(ShutdownMovieSystem(), 0);
    EXPECT_EQ(IsSoundHandlePlaying(firstSound), -1);
    EXPECT_EQ(PauseAllMoviePlayback(), -1);
    EXPECT_EQ(ResumeAllMoviePlayback(), -1);
    EXPECT_EQ(ShutdownMovieSystem(), -1);
    ASSERT_EQ(SetupMovieSystem(), 0);
    EXPECT_EQ(SetupMovieSystem(), -1);
    // The type's slot table is made again at set-up: the same blocks as before.
    EXPECT_EQ(GetAllocationCount(), before);
}

} // namespace
