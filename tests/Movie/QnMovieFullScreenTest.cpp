// PlayMovieFullScreen on a 640 x 480 screen of 32 bits in a real window: a
// 320 x 240 Theora clip played twice as large fills the whole window with
// its last frame, the draw target comes back, files that are no movie are
// refused, and the keyboard cancels only with a key pressed after the start;
// clip A in the system's filter graph (64 x 48 at twice its size) ends on
// its last frame, grey, centred in the window. The Theora play clock is the
// test's: every read moves it on, and the key table is set from the same
// hook, so that "when" is a count of frames drawn. The filter graph keeps
// its own time: that case waits for the call to return, under a hang guard,
// and for the X screen to show the picture, under a watchdog.

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Movie/QnMovie.h"
#include "QnMovieClips.h"
#include "QnScreenshot.h"
#include "QnTestClock.h"
#include "Quarn.h"
#include "System/QnInput.h"
#include "System/QnWindow.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace Quarn;

namespace {

constexpr int W = 640, H = 480;
constexpr int KEY = 57;   // the space bar

struct FullScreenEnvironment : testing::Environment {
    void SetUp() override
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
        ASSERT_EQ(RequestScreenMode(W, H, 32, 60), 0);
        ASSERT_EQ(SelectGraphicsApi(0), 0);
        ASSERT_EQ(EnableVSyncWait(0), 0);
        ASSERT_EQ(InitLibraryLocked(), 0);
        ASSERT_EQ(GraphicsState.hardware, 0);
    }
    void TearDown() override
    {
        EndLibraryLocked();
        SetSkipSound(0);
        SetSkipInput(0);
    }
};
const testing::Environment *const Environment = testing::AddGlobalTestEnvironment(new FullScreenEnvironment);
// The temporary copies counted are this program's alone.
const QnTest::OwnTemporaryFolder OwnTemporary;

// The play clock: each read is 5 ms later; the key goes down and up at the
// reads the test names (0: never).
struct Script {
    int reads = 0;
    int releaseAt = 0;
    int pressAt = 0;
};
Script Clock;
int64_t ScriptedClock()
{
    ++Clock.reads;
    if (Clock.reads == Clock.releaseAt) InputState.keyTable[KEY] = 0;
    if (Clock.reads == Clock.pressAt) InputState.keyTable[KEY] = 0x80;
    return 1000000 + int64_t(Clock.reads) * 5000;
}

// The movie clock and the key table are the test's while it lasts. Input is
// marked as started (the library runs without input devices), and the
// system's millisecond clock stands still, so that the key table is never
// read again from the system.
class FullScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        savedClock_ = MovieSystem.clock;
        MovieSystem.clock = ScriptedClock;
        Clock = {};
        InputState.initialised = 1;
        InputState.lastKeyboardRefresh = QnTest::FakeNow;
        std::memset(InputState.keyTable, 0, sizeof InputState.keyTable);
    }
    void TearDown() override
    {
        std::memset(InputState.keyTable, 0, sizeof InputState.keyTable);
        InputState.initialised = 0;
        MovieSystem.clock = savedClock_;
    }
    QnTest::FakeClockScope fakeTime_;
    int64_t (*savedClock_)() = nullptr;
};

} // namespace

TEST_F(FullScreenTest, TwiceTheSizeFillsTheScreenAndTheTargetComesBack)
{
    // The last frame's colour, as a graph of the same clip shows it.
    const int probe = LoadImageAsGraphW(L"g.ogv", 0);
    ASSERT_NE(probe, -1);
    ASSERT_EQ(SeekGraphMovieFrame(probe, 3), 0);
    const auto *frame = static_cast<const uint32_t *>(GetGraphFullColorImage(probe));
    ASSERT_NE(frame, nullptr);
    const uint32_t last = frame[120 * 320 + 160] & 0xFFFFFF;
    ReleaseGraph(probe);

    const int target = CreateScreenGraph(64, 64, 0);
    ASSERT_EQ(SelectDrawTarget(target), 0);
    const int graphs = GetGraphCount();
    EXPECT_EQ(PlayMovieFullScreenW(L"g.ogv", 2, 0), 0);
    EXPECT_GE(Clock.reads, 25) << "played to the end";
    EXPECT_EQ(GetTargetScreen(), target);
    EXPECT_EQ(GetGraphCount(), graphs);
    QnTest::PumpWindowFor(80);
    const std::string differences =
        QnTest::CompareClientArea(GetMainHwnd(), W, H, [&](int, int) { return last; });
    EXPECT_TRUE(differences.empty()) << differences;
    SelectDrawTarget(SCREEN_BACK);
    ReleaseGraph(target);
}

TEST_F(FullScreenTest, FilesThatAreNoMovieAreRefused)
{
    char folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string picture = std::string(folder) + "qn-fullscreen-" + std::to_string(GetCurrentProcessId()) + ".bmp";
    BASEIMAGE image = {};
    ASSERT_EQ(CreateArgb8BaseImage(4, 4, &image), 0);
    ASSERT_EQ(SaveBaseImageAsBmpA(picture.c_str(), &image), 0);
    DiscardBaseImage(&image);
    ASSERT_EQ(SelectDrawTarget(SCREEN_FRONT), 0);
    const int graphs = GetGraphCount();
    for (const char *path : {picture.c_str(), "missing.ogv"}) {
        EXPECT_EQ(PlayMovieFullScreen(path, 1, 0), -1) << path;
        EXPECT_EQ(GetTargetScreen(), SCREEN_FRONT) << path;
        EXPECT_EQ(GetGraphCount(), graphs) << path;
    }
    DeleteFileA(picture.c_str());
    SelectDrawTarget(SCREEN_BACK);
}

TEST_F(FullScreenTest, OnlyAKeyPressedAfterTheStartCancels)
{
    ASSERT_NE(WindowState.active, 0) << "the window must be active for a key to cancel";
    struct Case {
        const char *name;
        bool downAtStart;
        int releaseAt, pressAt, cancelMode;
        bool cancelled;
    } cases[] = {
        {"held from the start", true, 0, 0, 0, false},
        {"pressed while playing", false, 0, 6, 0, true},
        {"let go and pressed again", true, 4, 8, 0, true},
        {"pressed with cancel mode 1", false, 0, 6, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Clock = {0, c.releaseAt, c.pressAt};
        InputState.keyTable[KEY] = c.downAtStart ? 0x80 : 0;
        EXPECT_EQ(PlayMovieFullScreenW(L"g.ogv", 1, c.cancelMode), 0);
        if (c.cancelled)
            EXPECT_LE(Clock.reads, c.pressAt + 1);
        else
            EXPECT_GE(Clock.reads, 25);
        InputState.keyTable[KEY] = 0;
    }
}

namespace {

// What is wrong with the window's picture of clip A's last frame at twice
// its size: grey over (256, 192)-(384, 288), black in a band of 8 pixels
// around it; empty when nothing is.
std::string CentredGreyFaults(const QnTest::Screenshot &shot, POINT origin)
{
    const RECT picture = {256, 192, 384, 288};
    int wrong = 0;
    std::string first;
    for (int y = picture.top - 8; y < picture.bottom + 8; ++y)
        for (int x = picture.left - 8; x < picture.right + 8; ++x) {
            const int sx = origin.x + x, sy = origin.y + y;
            if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) return "the window lies outside the X screen";
            const bool inside = x >= picture.left && x < picture.right && y >= picture.top && y < picture.bottom;
            const uint32_t seen = shot.at(sx, sy);
            if (inside ? QnTest::ColourOf(seen) == QnTest::ClipColour::Grey : seen == 0) continue;
            if (wrong++ == 0) {
                char text[80];
                std::snprintf(text, sizeof text, "first at (%d, %d): %06X", x, y, seen);
                first = text;
            }
        }
    return wrong == 0 ? std::string() : std::to_string(wrong) + " pixels wrong, " + first;
}

} // namespace

TEST_F(FullScreenTest, AFilterGraphClipEndsOnItsLastFrameCentred)
{
    const QnTest::FilterGraphCase filterGraph;
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    const int graphs = GetGraphCount();
    EXPECT_EQ(PlayMovieFullScreenW(L"a-h264.mp4", 2, 0), 0);
    EXPECT_EQ(GetGraphCount(), graphs);
    EXPECT_EQ(GetTargetScreen(), SCREEN_BACK);
    // The last picture presented reaches the X screen in its own time.
    POINT origin = {0, 0};
    ClientToScreen(GetMainHwnd(), &origin);
    std::string faults = "no screenshot of the X screen";
    for (QnTest::Watchdog watchdog; !faults.empty() && !watchdog.expired();) {
        PumpWindowMessagesLocked();
        QnTest::Screenshot shot;
        if (QnTest::TakeScreenshot(&shot)) faults = CentredGreyFaults(shot, origin);
    }
    EXPECT_TRUE(faults.empty()) << faults;
}
