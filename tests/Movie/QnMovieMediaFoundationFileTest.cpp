// Media Foundation movies on the clips ffmpeg made at build time, through the
// system's own source reader: clip A (H.264 MP4 with an AAC track, 64 x 48,
// 24 frames at 24 fps, four frames a colour) under the test's clock, its
// seeks, its loop and its end, its sound track as a Media Foundation sound;
// clip C (30000/1001) and clip D (40 x 24, packed rows); and the frame image
// against the engine's conversion of the planes the test reads itself.

#include "Base/QnLateBoundApi.h"
#include "Movie/QnMovie.h"
#include "Movie/QnTheora.h"
#include "Quarn.h"
#include "Sound/QnSound.h"
#include "QnMovieMfFakes.h"
#include "Windows/Movie/QnMovieWinMF.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

const std::wstring CLIPS = QN_MOVIE_FIXTURES;
const std::wstring CLIP_A = CLIPS + L"/a-h264.mp4";
const std::wstring CLIP_C = CLIPS + L"/c-h264.mp4";
const std::wstring CLIP_D = CLIPS + L"/d-h264.mp4";

struct Rgb {
    int r, g, b;
};
constexpr Rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, WHITE = {255, 255, 255};

class MfFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        savedClock_ = MovieSystem.clock;
        MovieSystem.clock = QnTest::MovieClock;
        QnTest::MovieNow = 9000000;
    }
    void TearDown() override
    {
        for (int movie : movies_) DeleteMovieHandle(movie);
        MovieSystem.clock = savedClock_;
    }
    int Open(const std::wstring &path, int *width = nullptr, int *height = nullptr)
    {
        const int movie = OpenMovieWithSettings(path.c_str(), width, height, 0);
        if (movie != -1) movies_.push_back(movie);
        return movie;
    }
    std::vector<int> movies_;

private:
    int64_t (*savedClock_)() = nullptr;
};

// The middle pixel of the frame image, as a colour within ±6 of the named one.
void ExpectMiddle(const BASEIMAGE *image, Rgb colour)
{
    ASSERT_NE(image, nullptr);
    const uint8_t *p =
        static_cast<const uint8_t *>(image->pixels) + image->height / 2 * image->pitch + image->width / 2 * 4;
    EXPECT_NEAR(p[2], colour.r, 6);
    EXPECT_NEAR(p[1], colour.g, 6);
    EXPECT_NEAR(p[0], colour.b, 6);
}

using QnTest::PictureOf;

// Frame `index` of the clip read with the test's own source reader as IYUV
// (packed rows of 4-byte multiples, as Wine gives them) and converted with the
// engine's table conversion.
std::vector<uint32_t> OwnConversion(const std::wstring &path, int width, int height, int index)
{
    std::vector<uint32_t> pixels;
    IMFSourceReader *reader = nullptr;
    IMFMediaType *type = nullptr;
    if (FAILED(LateBoundApi.MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader))) return pixels;
    LateBoundApi.MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
    type->SetUINT64(MF_MT_FRAME_SIZE, static_cast<UINT64>(width) << 32 | static_cast<UINT32>(height));
    const bool typed = SUCCEEDED(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type));
    type->Release();
    for (int i = 0; typed && i <= index; ++i) {
        DWORD flags = 0;
        LONGLONG time = 0;
        IMFSample *sample = nullptr;
        if (FAILED(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample)) ||
            sample == nullptr)
            break;
        if (i == index) {
            IMFMediaBuffer *buffer = nullptr;
            BYTE *data = nullptr;
            DWORD length = 0;
            sample->ConvertToContiguousBuffer(&buffer);
            buffer->Lock(&data, nullptr, &length);
            const int lumaPitch = (width + 3) & ~3, cw = width / 2, ch = height / 2, chromaPitch = (cw + 3) & ~3;
            std::vector<uint8_t> y(static_cast<size_t>(width * height)), uv(static_cast<size_t>(2 * cw * ch));
            if (static_cast<int>(length) >= lumaPitch * height + 2 * chromaPitch * ch) {
                for (int r = 0; r < height; ++r)
                    for (int x = 0; x < width; ++x) y[static_cast<size_t>(r * width + x)] = data[r * lumaPitch + x];
                const BYTE *u = data + lumaPitch * height, *v = u + chromaPitch * ch;
                for (int r = 0; r < ch; ++r)
                    for (int x = 0; x < cw; ++x) {
                        uv[static_cast<size_t>(r * 2 * cw + 2 * x)] = u[r * chromaPitch + x];
                        uv[static_cast<size_t>(r * 2 * cw + 2 * x + 1)] = v[r * chromaPitch + x];
                    }
                pixels = QnTest::ConvertedPlanes(y, uv, width, height);
            }
            buffer->Unlock();
            buffer->Release();
        }
        sample->Release();
    }
    reader->Release();
    return pixels;
}

TEST_F(MfFileTest, ClipAPlaysUnderTheTestsClock)
{
    int width = 0, height = 0;
    const int movie = Open(CLIP_A, &width, &height);
    ASSERT_NE(movie, -1);
    MovieRecord *m = GetMovieRecord(movie);
    ASSERT_TRUE(IsMfMovie(m));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(GetMovieFrameCount(movie), 24);
    EXPECT_EQ(GetMovieFrameTimeUs(movie), 416666);
    ExpectMiddle(GetMovieFrameImage(movie, nullptr, 0), RED);

    ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
    const int64_t start = QnTest::MovieNow;
    for (int64_t t : {41667, 83334, 100000}) {
        QnTest::MovieNow = start + t;
        SyncMovieFrame(movie, nullptr);
    }
    EXPECT_EQ(GetMovieFrameIndex(movie), 2);
    ExpectMiddle(GetMovieFrameImage(movie, nullptr, 0), RED);
    for (int64_t t : {125001, 166668, 200000}) {
        QnTest::MovieNow = start + t;
        SyncMovieFrame(movie, nullptr);
    }
    EXPECT_EQ(GetMovieFrameIndex(movie), 4);
    const BASEIMAGE *image = GetMovieFrameImage(movie, nullptr, 0);
    ExpectMiddle(image, GREEN);
    EXPECT_EQ(PictureOf(image), OwnConversion(CLIP_A, 64, 48, 4));

    // A frame seek reads on the next request; a time seek at once.
    ASSERT_EQ(SeekMovieToFrame(movie, 12), 0);
    ExpectMiddle(GetMovieFrameImage(movie, nullptr, 0), WHITE);
    ASSERT_EQ(SeekMovieToTime(movie, 500), 0);
    EXPECT_EQ(GetMovieFrameIndex(movie), 12);
    EXPECT_EQ(GetMoviePlayState(movie), 0);
}

TEST_F(MfFileTest, ClipALoopsWithItsSoundAndStopsAtItsLastFrame)
{
    const int movie = Open(CLIP_A);
    ASSERT_NE(movie, -1);
    MovieRecord *m = GetMovieRecord(movie);
    const int sound = m->sound;
    ASSERT_NE(sound, -1);
    // The track, decoded by Media Foundation (every other decoder was off).
    EXPECT_EQ(GetSoundHandleFrequency(sound), 44100);
    EXPECT_NEAR(GetSoundHandleLengthMs(sound), 1000, 24);
    EXPECT_EQ(SetMovieVolume(5000, movie), 0);
    EXPECT_EQ(GetSoundHandleVolumeHundredthDb(sound), 5000);
    EXPECT_EQ(SetMoviePlaybackRate(movie, 2.0), 0);
    EXPECT_EQ(GetSoundHandleFrequency(sound), 88200);
    EXPECT_EQ(SetMoviePlaybackRate(movie, 1.0), 0);

    // Looping: past 1 s the index is back near 0 and the sound restarted.
    ASSERT_EQ(StartMoviePlayback(movie, 3, 0), 0);
    const int64_t start = QnTest::MovieNow;
    QnTest::StepMovieClock(movie, start, 23);
    EXPECT_EQ(GetMovieFrameIndex(movie), 23);
    StopSoundHandle(sound);
    SetSoundHandlePositionMs(900, sound);
    QnTest::MovieNow = start + 1000000 + 41667;
    EXPECT_EQ(GetMovieFrameIndex(movie), 1);
    EXPECT_LT(GetSoundHandlePositionMs(sound), 500);
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    ExpectMiddle(GetMovieFrameImage(movie, nullptr, 0), RED);

    // Not looping: the last frame holds while the sound plays, then the
    // movie stops. The sound is made to end by stopping it.
    ASSERT_EQ(PauseMoviePlayback(movie, 0), 0);
    ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
    QnTest::MovieNow += 3000000;
    EXPECT_EQ(GetMovieFrameIndex(movie), 23);
    StopSoundHandle(sound);
    EXPECT_EQ(GetMovieFrameIndex(movie), 23);
    EXPECT_EQ(GetMoviePlayState(movie), 0);
}

TEST_F(MfFileTest, ClipsCAndDKeepTheirRateAndTheirPackedRows)
{
    const int c = Open(CLIP_C);
    ASSERT_NE(c, -1);
    EXPECT_EQ(GetMovieFrameCount(c), 30);
    EXPECT_EQ(GetMovieFrameTimeUs(c), 333666);
    ASSERT_EQ(SeekMovieToFrame(c, 15), 0);
    EXPECT_EQ(GetMovieTimeMs(c), 500);

    int width = 0, height = 0;
    const int d = Open(CLIP_D, &width, &height);
    ASSERT_NE(d, -1);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 24);
    ExpectMiddle(GetMovieFrameImage(d, nullptr, 0), RED);
    // Frame by frame to frame 4, each read in turn.
    ASSERT_EQ(StartMoviePlayback(d, 1, 0), 0);
    QnTest::StepMovieClock(d, QnTest::MovieNow, 4);
    EXPECT_EQ(GetMovieFrameIndex(d), 4);
    const BASEIMAGE *image = GetMovieFrameImage(d, nullptr, 0);
    ExpectMiddle(image, GREEN);
    EXPECT_EQ(PictureOf(image), OwnConversion(CLIP_D, 40, 24, 4));
}

} // namespace
