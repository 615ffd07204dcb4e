// Movie files the system's filter graph plays, on the clips ffmpeg made at
// build time (clip A: 64 x 48, 24 frames at 24 fps, four frames each of red,
// green, blue, white, yellow and grey 128; clip B: 321 x 16 RGB24 AVI), with
// the library started on the software renderer and sound on the null ALSA
// sink: open, play to the end, loop, seek while paused and read the frame,
// volume, the archive's temporary copy, slashes, every operation after the
// file was deleted, and files that are no movie, cut short or damaged; and
// the open's order, Media Foundation before the filter graph. Media
// Foundation under Wine reads these clips too, so every case but the order's
// takes the filter graph by clearing the Media Foundation reader's entry.
// Waits are on the renderer's frame event, bounded by a watchdog; the cases
// that look at the frames of a playing movie step its graph's clock; every
// case ends with the framework objects back at their count and no temporary
// copy.

#include "File/QnArchiveTestTree.h"
#include "File/QnArchive_FileSystem.h"
#include "Movie/QnMovie.h"
#include "Base/QnLateBoundApi.h"
#include "QnGraphicsTestLibrary.h"
#include "QnLimitedRangeRule.h"
#include "QnLogCapture.h"
#include "QnHangGuard.h"
#include "QnMovieClipStructure.h"
#include "QnMovieClips.h"
#include "QnSystemVideoGraph.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Windows/Movie/QnMovieWin.h"
#include "Windows/Movie/QnMovieWinMF.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;
using Bytes = std::vector<uint8_t>;

namespace {

const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment(true));
// The temporary copies counted below are this program's alone.
const QnTest::OwnTemporaryFolder OwnTemporary;

const std::wstring PLATFORM_FAILED = L"ムービーファイルオープン処理時にエラーが発生しました";

Bytes ReadAll(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const wchar_t *path, const Bytes &bytes)
{
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

using QnTest::CentrePixel;
using QnTest::ColourOf;
using QnTest::ColourOfFrame;
using QnTest::TemporaryCopies;
using QnTest::WaitForFrame;
using QnTest::Watchdog;
using Colour = QnTest::ClipColour;

// Pixel by pixel, the picture the frame image shows against the rule applied
// to the system's own YV12 bytes of that picture (rows of 4-byte multiples,
// Y then V then U); the mismatches beyond 1 in any channel, with the first
// named in `first`.
int CountMismatches(const BASEIMAGE *image, const std::vector<uint8_t> &yv12, std::string *first)
{
    const int w = image->width, h = image->height;
    const int yStride = (w + 3) & ~3, cStride = ((w + 1) / 2 + 3) & ~3, cRows = (h + 1) / 2;
    if (yv12.size() < size_t(yStride) * h + size_t(2) * cStride * cRows) {
        *first = "the decoded picture is short: " + std::to_string(yv12.size()) + " bytes";
        return w * h;
    }
    const uint8_t *vPlane = yv12.data() + ptrdiff_t(yStride) * h, *uPlane = vPlane + ptrdiff_t(cStride) * cRows;
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = static_cast<const uint8_t *>(image->pixels) + ptrdiff_t(y) * image->pitch;
        for (int x = 0; x < w; ++x) {
            const int c = (y / 2) * cStride + x / 2;
            const uint32_t want = QnTest::LimitedXrgb(yv12[size_t(y) * yStride + x], uPlane[c], vPlane[c]);
            const uint32_t shown = 0xFF000000u | uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 |
                                   uint32_t(row[4 * x + 2]) << 16;
            if (!QnTest::Near(shown, want) && mismatches++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) shows %06X, the rule gives %06X", x, y,
                              unsigned(shown & 0xFFFFFF), unsigned(want & 0xFFFFFF));
                *first = text;
            }
        }
    }
    return mismatches;
}


class MovieFileTest : public testing::Test {
protected:
    // The open tries Media Foundation again, through this entry.
    void UseUrlReader(decltype(LateBoundApi.MFCreateSourceReaderFromURL) entry)
    {
        LateBoundApi.MFCreateSourceReaderFromURL = entry;
    }
    QnTest::FilterGraphCase case_;
    static int Open(const wchar_t *path, int *w = nullptr, int *h = nullptr)
    {
        int width = 0, height = 0;
        const int movie = OpenMovieWithSettings(path, &width, &height, 0);
        if (w != nullptr) *w = width;
        if (h != nullptr) *h = height;
        return movie;
    }
    // Plays clip A through, a frame at a time on the graph's clock: the
    // frame shown next to an index of 4-7 is green, and the movie ends with
    // playing 0 and stopped 1.
    static void PlaysClipA(const wchar_t *path)
    {
        const int movie = Open(path);
        ASSERT_NE(movie, -1);
        QnTest::SteppedGraphClock clock(movie);
        ASSERT_EQ(StartMoviePlayback(movie, 1, 0), 0);
        Watchdog watchdog;
        bool sawGreen = false;
        for (int frame = 0; !watchdog.expired() && !sawGreen && frame < 24; ++frame) {
            clock.ShowFrame(frame, watchdog);
            const int before = GetMovieFrameIndex(movie);
            if (before < 4 || before > 7) {
                SyncMovieFrame(movie, nullptr);
                continue;
            }
            // The renderer catches up with the index, as time would let it.
            clock.ShowFrame(before, watchdog);
            const BASEIMAGE *image = GetMovieFrameImage(movie, nullptr, 0);
            const int after = GetMovieFrameIndex(movie);
            const Colour shown = ColourOf(CentrePixel(image));
            EXPECT_TRUE(shown == ColourOfFrame(before) || shown == ColourOfFrame(after))
                << QnTest::NameOf(shown) << " between frames " << before << " and " << after;
            sawGreen = shown == Colour::Green;
        }
        EXPECT_TRUE(sawGreen) << "no green frame within the watchdog's time";
        MovieRecord *m = GetMovieRecord(movie);
        for (int frame = 8; !watchdog.expired() && GetMoviePlayState(movie) != 0; ++frame) {
            clock.ShowFrame(frame, watchdog);
            SyncMovieFrame(movie, nullptr);
        }
        EXPECT_EQ(GetMoviePlayState(movie), 0) << "the movie did not end within the watchdog's time";
        EXPECT_EQ(m->stopped, 1);
        EXPECT_EQ(DeleteMovieHandle(movie), 0);
    }

};

} // namespace

TEST_F(MovieFileTest, ClipAOpensWithItsSizeAndFrameTime)
{
    int w = 0, h = 0;
    const int movie = Open(L"a-h264.mp4", &w, &h);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(GetMovieFrameTimeUs(movie), 416667);
    EXPECT_EQ(GetMovieFrameIndex(movie), 0);
    EXPECT_EQ(GetMoviePlayState(movie), 0);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

TEST_F(MovieFileTest, H264PlaysToItsEnd) { PlaysClipA(L"a-h264.mp4"); }
TEST_F(MovieFileTest, MjpegAviPlaysToItsEnd) { PlaysClipA(L"a-mjpeg.avi"); }
TEST_F(MovieFileTest, Vp8WebmPlaysToItsEnd) { PlaysClipA(L"a-vp8.webm"); }

TEST_F(MovieFileTest, ALoopingMovieReturnsToTheStartAndKeepsPlaying)
{
    const int movie = Open(L"a-mjpeg.avi");
    ASSERT_NE(movie, -1);
    ASSERT_EQ(StartMoviePlayback(movie, 3, 0), 0);
    Watchdog watchdog;
    int highest = -1;
    bool wrapped = false;
    while (!watchdog.expired() && !wrapped) {
        WaitForFrame(movie);
        SyncMovieFrame(movie, nullptr);
        const int index = GetMovieFrameIndex(movie);
        if (index >= 16) highest = index;
        wrapped = highest >= 16 && index >= 0 && index < 8;
    }
    EXPECT_TRUE(wrapped) << "highest frame " << highest;
    EXPECT_EQ(GetMoviePlayState(movie), 1);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

TEST_F(MovieFileTest, AFrameSoughtWhilePausedIsShownByTheFrameImage)
{
    const int movie = Open(L"a-h264.mp4");
    ASSERT_NE(movie, -1);
    ASSERT_EQ(SeekMovieToFrame(movie, 12), 0);
    EXPECT_EQ(GetMovieFrameIndex(movie), 12);
    const BASEIMAGE *image = GetMovieFrameImage(movie, nullptr, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ColourOf(CentrePixel(image)), Colour::White) << std::hex << CentrePixel(image);
    EXPECT_EQ(GetMovieFrameIndex(movie), 12);
    EXPECT_EQ(GetMoviePlayState(movie), 0);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

// H.264 is limited range: its red reads as red, not washed out.
TEST_F(MovieFileTest, H264RedReadsAtFullStrength)
{
    const int movie = Open(L"a-h264.mp4");
    ASSERT_NE(movie, -1);
    const BASEIMAGE *image = GetMovieFrameImage(movie, nullptr, 0);
    ASSERT_NE(image, nullptr);
    const uint32_t red = CentrePixel(image);
    EXPECT_GE(red >> 16 & 0xFF, 250u) << std::hex << red;
    EXPECT_LT(red >> 8 & 0xFF, 10u) << std::hex << red;
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

namespace {

// Each colour of clip A as the frame image shows it, against the same file
// decoded by the system alone into YV12 (its own graph, sample grabber and
// null renderer) with the limited-range rule applied: within 1 per channel
// over every pixel, and the named colour by its dominant channels.
void ShowsTheSystemsPicture(const wchar_t *clip)
{
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetFullPathNameW(clip, MAX_PATH, path, nullptr), 0u);
    QnTools::SystemVideoGraph system(path, true);
    ASSERT_TRUE(system.Ready()) << "the system's own graph did not connect";
    ASSERT_TRUE(system.RunToEnd(QnTest::MOVIE_WATCHDOG_MS)) << "the system's own graph did not reach the end";
    const int movie = OpenMovieWithSettings(clip, nullptr, nullptr, 0);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(system.Width(), 64);
    EXPECT_EQ(system.Height(), 48);
    const int64_t duration = GetMovieFrameTimeUs(movie);
    for (int frame = 2; frame < 24; frame += 4) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const QnTools::SystemVideoFrame *decoded = system.FrameAt(frame, duration);
        ASSERT_NE(decoded, nullptr) << system.Frames().size() << " pictures decoded";
        ASSERT_EQ(SeekMovieToFrame(movie, frame), 0);
        const BASEIMAGE *image = GetMovieFrameImage(movie, nullptr, 0);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->format.bytesPerPixel, 4);
        std::string first;
        EXPECT_EQ(CountMismatches(image, decoded->bytes, &first), 0) << first;
        EXPECT_EQ(ColourOf(CentrePixel(image)), ColourOfFrame(frame)) << std::hex << CentrePixel(image);
    }
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

} // namespace

TEST_F(MovieFileTest, H264ShowsTheSystemsPictureInFullRange) { ShowsTheSystemsPicture(L"a-h264.mp4"); }
TEST_F(MovieFileTest, MjpegAviShowsTheSystemsPictureInFullRange) { ShowsTheSystemsPicture(L"a-mjpeg.avi"); }
TEST_F(MovieFileTest, Vp8WebmShowsTheSystemsPictureInFullRange) { ShowsTheSystemsPicture(L"a-vp8.webm"); }

TEST_F(MovieFileTest, TheVolumeGoesToTheGraphInHundredthsOfADecibel)
{
    const int movie = Open(L"a-h264.mp4");
    ASSERT_NE(movie, -1);
    EXPECT_EQ(SetMovieVolume(5000, movie), 0);
    long volume = 0;
    ASSERT_EQ(GetMovieRecord(movie)->audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -5000);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

TEST_F(MovieFileTest, ClipBKeepsItsOddWidth)
{
    int w = 0, h = 0;
    const int movie = Open(L"b-rgb24.avi", &w, &h);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(w, 321);
    EXPECT_EQ(h, 16);
    const BASEIMAGE *image = GetMovieFrameImage(movie, nullptr, 0);
    ASSERT_NE(image, nullptr);
    // Frame 0: red over black, the last column white.
    const uint8_t *top = static_cast<const uint8_t *>(image->pixels) + 2 * image->pitch;
    const uint8_t *bottom = static_cast<const uint8_t *>(image->pixels) + 13 * image->pitch;
    const int bpp = image->format.bytesPerPixel;
    EXPECT_EQ(ColourOf(uint32_t(top[100 * bpp]) | uint32_t(top[100 * bpp + 1]) << 8 | uint32_t(top[100 * bpp + 2]) << 16),
              Colour::Red);
    EXPECT_LT(bottom[100 * bpp + 2], 40);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

TEST_F(MovieFileTest, APathWithForwardSlashesOpens)
{
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"\\a-mjpeg.avi";
    for (wchar_t &c : path)
        if (c == L'\\') c = L'/';
    const int movie = Open(path.c_str());
    ASSERT_NE(movie, -1);
    EXPECT_EQ(GetMovieRecord(movie)->temporaryFile, 0);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

TEST_F(MovieFileTest, AMovieInsideAnArchivePlaysFromATemporaryCopy)
{
    const Bytes clip = ReadAll("a-mjpeg.avi");
    ASSERT_GT(clip.size(), 1000u);
    QnTools::ArchiveOptions options;
    options.compress = true;
    const Bytes archive =
        QnTools::BuildArchive(QnTest::ArchiveFolder(L"", {QnTest::ArchiveFile(L"a.avi", clip)}), options);
    WriteAll(L"movie-clips.qna", archive);
    SetUseArchive(1);
    const int copies = TemporaryCopies();
    const int movie = Open(L"movie-clips/a.avi");
    ASSERT_NE(movie, -1);
    EXPECT_EQ(GetMovieRecord(movie)->temporaryFile, 1);
    EXPECT_EQ(TemporaryCopies(), copies + 1);
    EXPECT_EQ(GetMovieRecord(movie)->frameImage.width, 64);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
    EXPECT_EQ(TemporaryCopies(), copies);
    SetUseArchive(0);
    DropUnusedArchives();
    DeleteFileW(L"movie-clips.qna");
}

TEST_F(MovieFileTest, EveryOperationAnswersAfterTheFileWasDeleted)
{
    ASSERT_TRUE(CopyFileW(L"a-mjpeg.avi", L"doomed.avi", FALSE));
    const int movie = Open(L"doomed.avi");
    ASSERT_NE(movie, -1);
    // The graph may keep the file open; then it cannot go.
    DeleteFileW(L"doomed.avi");
    StartMoviePlayback(movie, 1, 0);
    SyncMovieFrame(movie, nullptr);
    GetMovieFrameIndex(movie);
    GetMovieTimeMs(movie);
    GetMoviePlayState(movie);
    GetMovieFrameImage(movie, nullptr, 0);
    SeekMovieToFrame(movie, 3);
    SeekMovieToTime(movie, 500);
    SetMovieVolume(8000, movie);
    SetMoviePlaybackRate(movie, 2.0);
    PauseMoviePlayback(movie, 0);
    EXPECT_EQ(GetMovieFrameCount(movie), -1);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
    DeleteFileW(L"doomed.avi");
}

TEST_F(MovieFileTest, FilesThatAreNoMovieFailWithTheirLogLine)
{
    // A PNG renamed and an empty file.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                       0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE};
    const struct {
        const wchar_t *name;
        Bytes bytes;
    } files[] = {{L"picture.avi", png}, {L"empty.avi", {}}};
    for (const auto &f : files) {
        WriteAll(f.name, f.bytes);
        QnTest::LogCapture log;
        EXPECT_EQ(Open(f.name), -1) << f.name;
        EXPECT_EQ(log.count(std::wstring(L"Movie File Open Error : ") + f.name), 1) << log.joined();
        EXPECT_EQ(log.count(PLATFORM_FAILED), 1) << log.joined();
        DeleteFileW(f.name);
    }
    EXPECT_EQ(Open(L"no-such-file.avi"), -1);
}

// The first bytes that make a file worth handing to the system's parsers.
TEST(MovieFileCheck, OnlyMovieContainerHeadsPass)
{
    auto bytes = [](std::initializer_list<int> list) {
        Bytes b;
        for (const int v : list) b.push_back(uint8_t(v));
        return b;
    };
    Bytes transport(189, 0), timed(197, 0);
    transport[0] = transport[188] = 0x47;
    timed[4] = timed[196] = 0x47;
    const struct {
        Bytes head;
        bool movie;
    } cases[] = {
        {bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}), true},
        {bytes({0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}), true},
        {bytes({0, 0, 0, 8, 'm', 'd', 'a', 't'}), true},
        {bytes({0x1A, 0x45, 0xDF, 0xA3, 0x9F}), true},
        {bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6}), true},
        {bytes({'F', 'L', 'V', 1}), true},
        {bytes({0, 0, 1, 0xBA}), true},
        {bytes({0, 0, 0, 1, 0x67}), true},
        {transport, true},
        {timed, true},
        {bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), false},
        // Ogg is the engine's own reader's alone.
        {bytes({'O', 'g', 'g', 'S', 0}), false},
        {bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), false},
        {bytes({'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'}), false},
        {bytes({0x47}), false},
        {bytes({0, 0, 0}), false},
        {Bytes(), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(HeadIsMovieContainer(cases[i].head.data(), cases[i].head.size()), cases[i].movie) << "case " << i;
}

// Clip A's MP4 with its tables damaged the ways that keep the system's
// parser from ever returning: each fails the open with the graph's log
// line, at once; the clip itself opens.
TEST_F(MovieFileTest, ABoxFileWhoseTablesLeaveTheFileFails)
{
    const Bytes clip = ReadAll("a-h264.mp4");
    auto find = [&clip](const char *type) {
        return size_t(std::search(clip.begin(), clip.end(), type, type + 4) - clip.begin()) - 4;
    };
    auto put32 = [](Bytes &b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    const size_t sizes = find("stsz"), header = find("mvhd"), movie = find("moov");
    ASSERT_LT(sizes, clip.size());
    ASSERT_GT(header, movie);
    const uint32_t tooLarge = uint32_t(clip.size() + 1);
    struct Case {
        const char *what;
        Bytes file;
        bool opens;
    };
    std::vector<Case> cases = {{"the clip", clip, true}};
    cases.push_back({"one size for every sample, larger than the file", clip, false});
    put32(cases.back().file, sizes + 12, tooLarge);
    cases.push_back({"the first sample larger than the file", clip, false});
    put32(cases.back().file, sizes + 20, tooLarge);
    cases.push_back({"a box running past the movie box", clip, false});
    put32(cases.back().file, header, 0x47000000);
    cases.push_back({"the movie box cut by the file's end", Bytes(clip.begin(), clip.end() - 100), false});
    cases.push_back({"a file cut before its movie box", Bytes(clip.begin(), clip.begin() + long(movie) / 10), false});
    for (const Case &c : cases) {
        WriteAll(L"tables.mp4", c.file);
        const QnTest::HangGuard guard(c.what, QnTest::MOVIE_WATCHDOG_MS);
        QnTest::LogCapture log;
        const int movie = Open(L"tables.mp4");
        EXPECT_EQ(movie != -1, c.opens) << c.what;
        if (movie != -1) {
            EXPECT_EQ(DeleteMovieHandle(movie), 0);
        } else {
            EXPECT_EQ(log.count(L"Movie File Open Error : tables.mp4"), 1) << c.what << log.joined();
        }
        DeleteFileW(L"tables.mp4");
    }
    // The same checks on the movie box alone.
    const Bytes moov(clip.begin() + long(movie), clip.end());
    EXPECT_TRUE(MovieBoxFits(moov.data(), moov.size(), int64_t(clip.size())));
    EXPECT_FALSE(MovieBoxFits(moov.data(), moov.size(), 100));
}

// A movie box the system's reader refuses, and under Wine now and then never
// returns from, fails the check; each row changes clip C's movie box (one
// H.264 track, no sound) in one field. Clip C and a fragmented form of it
// with a long movie pass.
TEST(MovieFileCheck, AMovieBoxTheSystemsReaderRefusesFails)
{
    const Bytes clip = ReadAll("c-h264.mp4");
    const auto movie = std::search(clip.begin(), clip.end(), "moov", "moov" + 4);
    ASSERT_NE(movie, clip.end());
    const Bytes moov(movie - 4, clip.end());
    // Where a box of the movie box starts (the first of its type).
    auto box = [&moov](const char *type) {
        return size_t(std::search(moov.begin(), moov.end(), type, type + 4) - moov.begin()) - 4;
    };
    struct Change {
        const char *box;
        size_t at;
        Bytes bytes;
    };
    const struct {
        const char *what;
        std::vector<Change> changes;
        bool fits;
    } cases[] = {
        {"the clip", {}, true},
        {"a movie header of version 2", {{"mvhd", 8, {2}}}, false},
        {"no movie header", {{"mvhd", 4, {'m', 'v', 'h', 'X'}}}, false},
        {"no track", {{"trak", 5, {'s'}}}, false},
        {"a track without its media", {{"mdia", 4, {1}}}, false},
        {"media without a handler", {{"hdlr", 7, {0x8D}}}, false},
        {"media without its information", {{"minf", 4, {1}}}, false},
        {"a sample table without decoding times", {{"stts", 6, {'v'}}}, false},
        {"a media time scale of 0", {{"mdhd", 20, {0, 0, 0, 0}}}, false},
        {"a track of samples whose handler names no track kind", {{"hdlr", 18, {0x99}}}, false},
        {"more sample descriptions than the box holds", {{"stsd", 12, {0x8D}}}, false},
        {"no sample description", {{"stsd", 15, {0}}}, false},
        {"a sample entry past its descriptions", {{"avc1", 2, {0x10}}}, false},
        {"H.264 parameter sets of version 68", {{"avcC", 8, {68}}}, false},
        {"H.264 NAL lengths of three bytes", {{"avcC", 12, {0xFE}}}, false},
        {"more sequence parameter sets than the box holds", {{"avcC", 13, {0xE4}}}, false},
        {"a sequence parameter set of another profile", {{"avcC", 17, {81}}}, false},
        {"a picture parameter set with its forbidden bit", {{"avcC", 39, {0xE8}}}, false},
        {"sample-to-chunk runs not starting at chunk 1", {{"stsc", 19, {2}}}, false},
        {"a run naming a description the track lacks", {{"stsc", 27, {2}}}, false},
        {"more runs than the box holds", {{"stsc", 15, {0x8B}}}, false},
        {"more decoding times than the box holds", {{"stts", 15, {0x76}}}, false},
        {"more sample sizes than the box holds", {{"stsz", 19, {0xFC}}}, false},
        {"one size for every sample and a table of sizes", {{"stsz", 15, {12}}}, false},
        {"a movie lasting far past its track", {{"mvhd", 25, {0xE2}}}, false},
        {"a fragmented movie lasting past its track", {{"mvhd", 25, {0xE2}}, {"udta", 4, {'m', 'v', 'e', 'x'}}}, true},
    };
    for (const auto &c : cases) {
        Bytes changed = moov;
        for (const Change &change : c.changes) {
            const size_t at = box(change.box);
            ASSERT_LT(at + change.at + change.bytes.size(), changed.size()) << c.what;
            std::copy(change.bytes.begin(), change.bytes.end(), changed.begin() + long(at + change.at));
        }
        EXPECT_EQ(MovieBoxFits(changed.data(), changed.size(), int64_t(clip.size())), c.fits) << c.what;
    }
}

// A WebM file whose header, seek index or segment's own elements are
// damaged fails the check, as a cut one does; the clip passes.
TEST(MovieFileCheck, AWebmFileWithADamagedHeadOrSegmentFails)
{
    const Bytes clip = ReadAll("a-vp8.webm");
    auto find = [&clip](std::initializer_list<uint8_t> id) {
        return size_t(std::search(clip.begin(), clip.end(), id.begin(), id.end()) - clip.begin());
    };
    const size_t docTypeVersion = find({0x42, 0x87}), seekPosition = find({0x53, 0xAC});
    ASSERT_LT(seekPosition, 200u);
    const struct {
        const char *what;
        size_t at;
        uint8_t value;
        bool fits;
    } cases[] = {
        {"the clip", 0, 0x1A, true},
        {"a header element no header holds", docTypeVersion, 0xFC, false},
        {"a seek position past its entry", seekPosition + 2, 0xB8, false},
        {"a segment longer than the file", find({0x18, 0x53, 0x80, 0x67}) + 4, 0x09, false},
        {"a cluster whose ID is damaged", find({0x1F, 0x43, 0xB6, 0x75}) + 2, 0x82, false},
        {"a cluster longer than the segment", find({0x1F, 0x43, 0xB6, 0x75}) + 4, 0x7F, false},
    };
    for (const auto &c : cases) {
        Bytes changed = clip;
        changed[c.at] = c.value;
        WriteAll(L"head.webm", changed);
        EXPECT_EQ(FileFitsSystemMoviePaths(L"head.webm"), c.fits) << c.what;
    }
    DeleteFileW(L"head.webm");
}

// Each clip cut short at even steps and damaged by seeded byte changes: the
// open fails with its log line, or the movie plays a little and is deleted.
// 6 cuts and 6 damaged copies of each clip, with the seeded changes the
// short form has always used; the long form (QUARN_MOVIE_FUZZ=full) takes
// 32 cuts and 100 damaged copies, its changes only in the container's
// structure (QnMovieClipStructure.h: the frame data and what feeds the
// decoders are left alone, since the system's decoders under Wine never
// return from some damaged frames). Damage to an AVI's structure still makes
// the system's graph hang now and then, more often on a loaded machine, so
// it stays out of the short form. Each step of a case (the open, the play,
// the delete) has the case's whole bound: the system's graph takes about a
// second to build for an AVI on an idle machine and several times that on
// a busy one, so a tighter bound would fail a case that is only slow.
TEST_F(MovieFileTest, CutAndDamagedClipsFailOrPlay)
{
    const char *full = std::getenv("QUARN_MOVIE_FUZZ");
    const bool longForm = full != nullptr && std::string(full) == "full";
    const int cuts = longForm ? 32 : 6, mutations = longForm ? 100 : 6;
    uint64_t seed = 207;
    for (const char *name : {"a-h264.mp4", "a-mjpeg.avi", "a-vp8.webm", "b-rgb24.avi"}) {
        const Bytes clip = ReadAll(name);
        ASSERT_GT(clip.size(), 1000u) << name;
        const std::vector<QnTest::ByteSpan> structure = QnTest::ClipStructure(clip);
        ASSERT_GT(structure.size(), 4u) << name;
        std::vector<Bytes> cases = QnTest::CutAndMutatedCopies(clip, cuts, longForm ? 0 : mutations, seed);
        if (longForm) {
            for (Bytes &damaged : QnTest::MutatedCopies(clip, mutations, seed, structure))
                cases.push_back(std::move(damaged));
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            const std::string extension = std::string(name).substr(std::string(name).rfind('.'));
            const std::wstring path = L"damaged" + std::to_wstring(i) + std::wstring(extension.begin(), extension.end());
            WriteAll(path.c_str(), cases[i]);
            const std::string label = std::string(name) + " case " + std::to_string(i);
            case_.Progress(label + ", its open");
            QnTest::LogCapture log;
            const int movie = Open(path.c_str());
            if (movie == -1) {
                EXPECT_TRUE(log.contains(L"Movie File Open Error : ")) << label;
            } else {
                case_.Progress(label + ", its play");
                StartMoviePlayback(movie, 1, 0);
                Watchdog briefly(2000);
                while (!briefly.expired() && GetMoviePlayState(movie) == 1) {
                    WaitForFrame(movie, 100);
                    SyncMovieFrame(movie, nullptr);
                    GetMovieFrameImage(movie, nullptr, 0);
                }
                case_.Progress(label + ", its delete");
                EXPECT_EQ(DeleteMovieHandle(movie), 0);
            }
            DeleteFileW(path.c_str());
        }
    }
}

// ---- The open's order ----------------------------------------------------------------------

namespace {

int RefusedReaders = 0;
int TemporaryCopiesAtRefusal = 0;

HRESULT WINAPI RefusingUrlReader(LPCWSTR, IMFAttributes *, IMFSourceReader **reader)
{
    ++RefusedReaders;
    TemporaryCopiesAtRefusal = TemporaryCopies();
    *reader = nullptr;
    return E_FAIL;
}

} // namespace

// A file Media Foundation refuses, on its path and on the copy, goes to the
// filter graph, which opens the caller's file with the copy already gone.
TEST_F(MovieFileTest, AFileMediaFoundationRefusesPlaysInTheFilterGraph)
{
    RefusedReaders = 0;
    UseUrlReader(&RefusingUrlReader);
    const int copies = TemporaryCopies();
    int w = 0, h = 0;
    const int movie = Open(L"a-h264.mp4", &w, &h);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(RefusedReaders, 2);
    EXPECT_EQ(TemporaryCopiesAtRefusal, copies + 1) << "the second attempt did not read a copy";
    MovieRecord *m = GetMovieRecord(movie);
    EXPECT_FALSE(IsMfMovie(m));
    EXPECT_NE(m->graph, nullptr);
    EXPECT_EQ(m->temporaryFile, 0);
    EXPECT_EQ(TemporaryCopies(), copies);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(GetMovieFrameTimeUs(movie), 416667);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}

// Clip A that Media Foundation reads makes no graph and no renderer.
TEST_F(MovieFileTest, AClipMediaFoundationReadsMakesNoGraph)
{
    UseUrlReader(case_.savedUrlReader());
    ASSERT_NE(case_.savedUrlReader(), nullptr);
    const LONG objects = StrmObjectCount;
    int w = 0, h = 0;
    const int movie = Open(L"a-h264.mp4", &w, &h);
    ASSERT_NE(movie, -1);
    MovieRecord *m = GetMovieRecord(movie);
    EXPECT_TRUE(IsMfMovie(m));
    EXPECT_EQ(m->graph, nullptr);
    EXPECT_EQ(m->renderer, nullptr);
    EXPECT_EQ(StrmObjectCount, objects);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(GetMovieFrameCount(movie), 24);
    EXPECT_EQ(DeleteMovieHandle(movie), 0);
}
