// What the tests of movie files in the system's filter graph share
// (QnMovieFileTest.cpp, QnMovieFileGraphTest.cpp, QnMovieFullScreenTest.cpp):
// clip A's colour of each frame and the dominant-channel rule that names a
// pixel's colour, the watchdog that bounds every wait (QnHangGuard.h bounds
// a whole case), the wait on the renderer's frame event, the scope that
// sends an open past Media Foundation to the filter graph, and the case
// scope that checks that every movie went with its graph objects and
// temporary copy, and the clock a case steps a movie's graph by.
#pragma once

#include "Base/QnLateBoundApi.h"
#include "Movie/QnMovie.h"
#include "Quarn/QnImage.h"
#include "QnFakeClock.h"
#include "QnHangGuard.h"
#include "QnLogCapture.h"
#include "Windows/Movie/QnMovieWin.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

namespace QnTest {

// A case that takes longer than this has hung.
constexpr DWORD MOVIE_WATCHDOG_MS = 30000;

enum class ClipColour { Red, Green, Blue, White, Yellow, Grey, Other };
constexpr const char *CLIP_COLOUR_NAMES[] = {"red", "green", "blue", "white", "yellow", "grey", "other"};
inline const char *NameOf(ClipColour c) { return CLIP_COLOUR_NAMES[int(c)]; }

// Clip A: 24 frames, four frames each of red, green, blue, white, yellow
// and grey 128.
inline ClipColour ColourOfFrame(int frame)
{
    return frame >= 0 && frame < 24 ? ClipColour(frame / 4) : ClipColour::Other;
}

// The named colour of a 0xRRGGBB pixel by its dominant channels: those of
// the colour above 200, the others below 40; grey all three within 110-140.
inline ClipColour ColourOf(uint32_t rgb)
{
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    auto hi = [](int c) { return c > 200; };
    auto lo = [](int c) { return c < 40; };
    if (hi(r) && lo(g) && lo(b)) return ClipColour::Red;
    if (lo(r) && hi(g) && lo(b)) return ClipColour::Green;
    if (lo(r) && lo(g) && hi(b)) return ClipColour::Blue;
    if (hi(r) && hi(g) && hi(b)) return ClipColour::White;
    if (hi(r) && hi(g) && lo(b)) return ClipColour::Yellow;
    if (r >= 110 && r <= 140 && g >= 110 && g <= 140 && b >= 110 && b <= 140) return ClipColour::Grey;
    return ClipColour::Other;
}

// The centre pixel of a frame image in 24 or 32 bits, as 0xRRGGBB.
inline uint32_t CentrePixel(const Quarn::BASEIMAGE *image)
{
    const uint8_t *p = static_cast<const uint8_t *>(image->pixels) + ptrdiff_t(image->height / 2) * image->pitch +
                       ptrdiff_t(image->width / 2) * image->format.bytesPerPixel;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// Bounds a polling loop.
class Watchdog {
public:
    explicit Watchdog(DWORD ms = MOVIE_WATCHDOG_MS) : deadline_(GetTickCount64() + ms) {}
    bool expired() const { return GetTickCount64() > deadline_; }

private:
    ULONGLONG deadline_;
};

// Waits for the movie's next frame from the renderer (or the bound's end).
inline void WaitForFrame(int movie, DWORD ms = 200)
{
    Quarn::MovieRecord *m = Quarn::GetMovieRecord(movie);
    if (m != nullptr && m->renderer != nullptr) WaitForSingleObject(m->renderer->NewFrameEvent().Handle(), ms);
}

// A movie's graph on a clock the case moves: given to the graph before it
// plays, it makes the graph's position and its renderer's schedule follow
// the case's steps, so a slow machine only slows a case down and never
// makes it skip the frames it looks at. The clock outlives every graph
// (the graph holds it until the movie is deleted, however a case ends).
class SteppedGraphClock {
public:
    explicit SteppedGraphClock(int movie) : movie_(movie)
    {
        Quarn::MovieRecord *m = Quarn::GetMovieRecord(movie);
        IMediaFilter *filter = nullptr;
        attached_ = m != nullptr && m->graph != nullptr &&
                    SUCCEEDED(m->graph->QueryInterface(__uuidof(IMediaFilter), reinterpret_cast<void **>(&filter))) &&
                    SUCCEEDED(filter->SetSyncSource(&Clock()));
        if (filter != nullptr) filter->Release();
        EXPECT_TRUE(attached_) << "the movie's graph took no clock";
    }
    // Lets the graph's time run until its renderer shows `frame`, and waits
    // on the renderer's frame event until it does or has passed its
    // stream's end; false when the watchdog's time ran out first. The
    // graph's position then reads ahead of the frame shown (under Wine by
    // its start-up latency), as it does on a real clock.
    bool ShowFrame(int frame, const Watchdog &watchdog)
    {
        Quarn::MovieRecord *m = Quarn::GetMovieRecord(movie_);
        if (!attached_ || m == nullptr || m->renderer == nullptr) return false;
        const int64_t start = frame * m->frameDuration;
        const REFERENCE_TIME gate = m->renderer->RunStart() + start;
        Clock().SetGate(gate);
        while (!watchdog.expired()) {
            m->renderer->LockFrame();
            const int64_t shown = m->renderer->PeekFrame().sampleStart;
            m->renderer->UnlockFrame();
            if (shown >= start - m->frameDuration / 4 || m->renderer->IsEndDelivered()) return true;
            // Past the stream's last sample, time runs on to the gate so
            // that the end is delivered.
            if (m->renderer->IsEndOfStream()) {
                REFERENCE_TIME now = 0;
                Clock().GetTime(&now);
                if (now < gate) Clock().SetTime(gate);
            }
            WaitForSingleObject(m->renderer->NewFrameEvent().Handle(), 100);
        }
        return false;
    }

private:
    static FakeClock &Clock()
    {
        static FakeClock clock;
        return clock;
    }
    int movie_;
    bool attached_ = false;
};

// Media Foundation under Wine reads the clips too: while this lives, an
// open finds its reader missing and falls through to the filter graph.
class FilterGraphOnly {
public:
    FilterGraphOnly() : saved_(Quarn::LateBoundApi.MFCreateSourceReaderFromURL)
    {
        Quarn::LateBoundApi.MFCreateSourceReaderFromURL = nullptr;
    }
    ~FilterGraphOnly() { Quarn::LateBoundApi.MFCreateSourceReaderFromURL = saved_; }
    FilterGraphOnly(const FilterGraphOnly &) = delete;
    FilterGraphOnly &operator=(const FilterGraphOnly &) = delete;
    // The entry the open would have used.
    decltype(Quarn::LateBoundApi.MFCreateSourceReaderFromURL) saved() const { return saved_; }

private:
    decltype(Quarn::LateBoundApi.MFCreateSourceReaderFromURL) saved_;
};

// One case of a filter-graph movie test: bounded by a hang guard, its opens
// sent past Media Foundation, and once everything it made is gone (the
// fixture's members go after its TearDown) the framework objects back at
// their count and no temporary copy left.
class FilterGraphCase {
public:
    FilterGraphCase()
        : guard_(testing::UnitTest::GetInstance()->current_test_info()->name(), 2 * MOVIE_WATCHDOG_MS),
          objects_(Quarn::StrmObjectCount), copies_(TemporaryCopies())
    {
    }
    ~FilterGraphCase()
    {
        EXPECT_EQ(Quarn::StrmObjectCount, objects_) << "framework objects left alive";
        EXPECT_EQ(TemporaryCopies(), copies_) << "a temporary copy was left";
    }
    FilterGraphCase(const FilterGraphCase &) = delete;
    FilterGraphCase &operator=(const FilterGraphCase &) = delete;
    decltype(Quarn::LateBoundApi.MFCreateSourceReaderFromURL) savedUrlReader() const { return graphOnly_.saved(); }
    // A case of many sub-cases moved on to the next (or to the next step of
    // one, `now`, which a hang names): the bound restarts.
    void Progress() { guard_.Feed(); }
    void Progress(std::string now) { guard_.Feed(std::move(now)); }

private:
    HangGuard guard_;
    FilterGraphOnly graphOnly_;
    LONG objects_;
    int copies_;
};

} // namespace QnTest
