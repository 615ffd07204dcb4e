// Media Foundation movies on the clips ffmpeg made at build time, through the
// system's own source reader: clip A (H.264 MP4 with an AAC track, 64 x 48,
// 24 frames at 24 fps, four frames a colour) under the test's clock, its
// seeks, its loop and its end, its sound track as a Media Foundation sound;
// clip C (30000/1001) and clip D (40 x 24, packed rows); the frame image
// against the engine's conversion of the planes the test reads itself; a
// movie inside an archive, through one temporary copy; and the clips cut
// short or damaged, each case under a hang guard.

#include "Base/QnLateBoundApi.h"
#include "File/QnArchiveTestTree.h"
#include "Movie/QnMovie.h"
#include "Movie/QnTheora.h"
#include "Quarn.h"
#include "Sound/QnSound.h"
#include "QnLogCapture.h"
#include "QnMovieClipStructure.h"
#include "QnMovieMfFakes.h"
#include "QnStrmTestSupport.h"
#include "QnTestRandom.h"
#include "Sound/QnSoundTestWave.h"
#include "Windows/Movie/QnMovieWinMF.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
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
const std::wstring CLIP_A_VP8 = CLIPS + L"/a-vp8.webm";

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

// ---- A movie inside an archive ----------------------------------------------------------

// Every name in the system's temporary folder, sorted.
std::vector<std::wstring> TemporaryFolderNames()
{
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((std::wstring(folder) + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

QnTest::Bytes ClipBytes(const std::wstring &path)
{
    const std::string bytes = QnTest::ReadFileBytes(path);
    return QnTest::Bytes(bytes.begin(), bytes.end());
}

// Archives for a test's life, looked up while it runs.
class ArchiveScope {
public:
    ArchiveScope(const std::wstring &archive, std::vector<QnTools::ArchiveNode> files) : path_(archive)
    {
        QnTest::WriteWholeFile(path_, QnTools::BuildArchive(QnTest::ArchiveFolder(L"", std::move(files)), {}));
        SetUseArchive(1);
    }
    ~ArchiveScope()
    {
        SetUseArchive(0);
        DropUnusedArchives();
        DeleteFileW(path_.c_str());
    }
    ArchiveScope(const ArchiveScope &) = delete;
    ArchiveScope &operator=(const ArchiveScope &) = delete;

private:
    std::wstring path_;
};

// Media Foundation reads a file by its name: a movie in an archive opens on
// one temporary copy, which goes at the release; a movie it cannot read,
// however often tried, leaves nothing in the temporary folder.
TEST_F(MfFileTest, AnArchiveMovieOpensOnOneTemporaryCopy)
{
    // The filter graph would make copies of its own.
    const QnTest::NoFilterGraphScope noGraph;
    QnTest::TemporaryFolder folder;
    QnTest::Bytes damaged(4096, 0x5A);
    const uint8_t head[] = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
    std::copy(std::begin(head), std::end(head), damaged.begin());
    const ArchiveScope archive(folder.file(L"clips.qna"),
                               {QnTest::ArchiveFile(L"a.mp4", ClipBytes(CLIP_A)), QnTest::ArchiveFile(L"bad.mp4", damaged)});
    QnTest::LogCapture log;
    const std::vector<std::wstring> before = TemporaryFolderNames();
    const int copies = QnTest::TemporaryCopies();

    const int movie = Open(folder.file(L"clips\\a.mp4"));
    ASSERT_NE(movie, -1);
    MovieRecord *m = GetMovieRecord(movie);
    EXPECT_TRUE(IsMfMovie(m));
    EXPECT_EQ(m->temporaryFile, 1);
    EXPECT_EQ(QnTest::TemporaryCopies(), copies + 1);
    const std::wstring copy = m->path;
    EXPECT_EQ(GetMovieFrameCount(movie), 24);
    EXPECT_NE(m->sound, -1);
    ExpectMiddle(GetMovieFrameImage(movie, nullptr, 0), RED);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
    movies_.clear();
    EXPECT_EQ(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(TemporaryFolderNames(), before);

    log.clear();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Open(folder.file(L"clips\\bad.mp4")), -1);
    EXPECT_EQ(log.count(QnTest::PlatformOpenFailed), 20);
    EXPECT_EQ(TemporaryFolderNames(), before);
}

// ---- Cut and damaged clips --------------------------------------------------------------

// Cut or damaged forms of a clip through Media Foundation alone (the filter
// graph is refused its start): the open fails with its log line, or the movie
// plays a little under the test's clock and is deleted. A case not done
// within 10 s ends the program, naming it and its step.
void EachFailsOrPlays(const std::wstring &clip, const std::vector<QnTest::Bytes> &cases, const char *kind)
{
    const QnTest::NoFilterGraphScope noGraph;
    QnTest::TemporaryFolder folder;
    const std::wstring name = clip.substr(clip.rfind(L'/') + 1);
    const std::wstring extension = name.substr(name.rfind(L'.'));
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string what = std::string(name.begin(), name.end()) + " " + kind + " " + std::to_string(i);
        SCOPED_TRACE(what);
        const std::wstring path = folder.file(L"case" + std::to_wstring(i) + extension);
        QnTest::WriteWholeFile(path, cases[i]);
        const std::string opening = what + ": open", playing = what + ": play", deleting = what + ": delete";
        QnTest::HangWatch::Arm(10000);
        QnTest::HangWatch::Phase(opening.c_str());
        QnTest::LogCapture log;
        const int movie = OpenMovieWithSettings(path.c_str(), nullptr, nullptr, 0);
        if (movie == -1) {
            EXPECT_EQ(log.count(QnTest::PlatformOpenFailed), 1) << log.joined();
        } else {
            EXPECT_TRUE(IsMfMovie(GetMovieRecord(movie)));
            QnTest::HangWatch::Phase(playing.c_str());
            StartMoviePlayback(movie, 1, 0);
            QnTest::StepMovieClock(movie, QnTest::MovieNow, 30);
            GetMovieFrameImage(movie, nullptr, 0);
            QnTest::HangWatch::Phase(deleting.c_str());
            EXPECT_EQ(DeleteMovieHandle(movie), 0);
        }
        QnTest::HangWatch::Disarm();
        DeleteFileW(path.c_str());
    }
}

bool LongForm()
{
    const char *form = std::getenv("QUARN_MOVIE_FUZZ");
    return form != nullptr && std::string(form) == "full";
}

// Clips cut short: an MP4 cut before its movie box never reaches the system.
// The long form (QUARN_MOVIE_FUZZ=full) takes 32 cuts of each clip.
TEST_F(MfFileTest, CutClipsFailOrPlay)
{
    uint64_t seed = 208;
    for (const std::wstring &clip : {CLIP_A, CLIP_A_VP8, CLIP_C, CLIP_D})
        EachFailsOrPlays(clip, QnTest::CutAndMutatedCopies(ClipBytes(clip), LongForm() ? 32 : 6, 0, seed), "cut");
}

// Damaged forms of the MP4 clips, the damage in their structure: each fails
// at once or plays. The long form (QUARN_MOVIE_FUZZ=full) takes 100 damaged
// copies of each clip.
TEST_F(MfFileTest, DamagedClipsFailOrPlay)
{
    uint64_t seed = 208;
    for (const std::wstring &clip : {CLIP_A, CLIP_C, CLIP_D}) {
        const QnTest::Bytes bytes = ClipBytes(clip);
        const std::vector<QnTest::ByteSpan> structure = QnTest::MovieBoxStructure(bytes);
        ASSERT_GT(structure.size(), 4u);
        EachFailsOrPlays(clip, QnTest::MutatedCopies(bytes, LongForm() ? 100 : 6, seed, structure), "damaged");
    }
}

} // namespace
