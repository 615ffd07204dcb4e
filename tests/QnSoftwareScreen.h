// A started library on the software renderer in a window of the screen's
// size, with sound and input off, for the tests that draw on the real
// screen; the end that puts the settings of a run back for the next program
// in the same process; and the flip checked on the X screen.
#pragma once

#include "QnGraphicsState.h"
#include "QnScreenshot.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <functional>

namespace QnTest {

// Settings that must be in place before start-up (a default font, say) are
// made by the caller first. True when the library started.
inline bool StartSoftwareScreen(int width, int height, int bits)
{
    Quarn::SetSkipSound(1);
    Quarn::SetSkipInput(1);
    Quarn::ChangeWindowMode(1);
    Quarn::SetWindowExtendRate(1.0, -1.0);
    Quarn::SelectGraphicsApi(0);
    Quarn::RequestScreenMode(width, height, bits, 60);
    return Quarn::InitLibraryLocked() == 0;
}

inline void EndSoftwareScreen()
{
    Quarn::EndLibraryLocked();
    Quarn::SetSkipSound(0);
    Quarn::SetSkipInput(0);
    Quarn::SelectGraphicsApi(3);
    Quarn::GraphicsState.graphWidth = Quarn::GraphicsState.graphHeight = 0;
    Quarn::GraphicsState.mainWidth = Quarn::GraphicsState.mainHeight = 0;
    Quarn::GraphicsState.colorBits = 0;
    Quarn::ClearQuitRequested();
}

// Presents the back screen, lets the window show it and compares the client
// area's top-left width x height on the X screen with the expected 0xRRGGBB
// colours, reporting the first differences. Output written after the
// screenshot program has run does not always reach the test log, so a
// program calls this last.
inline void ExpectPresentedScreen(int width, int height, const std::function<uint32_t(int, int)> &expected)
{
    ASSERT_EQ(Quarn::PresentScreenDirect(), 0);
    const DWORD start = GetTickCount();
    do {
        Quarn::PumpWindowMessagesLocked();
        Sleep(5);
    } while (GetTickCount() - start < 60);

    Screenshot shot;
    ASSERT_TRUE(TakeScreenshot(&shot)) << "no screenshot of the X screen";
    POINT origin = {0, 0};
    ClientToScreen(Quarn::GetMainHwnd(), &origin);
    ASSERT_LE(origin.x + width, shot.width);
    ASSERT_LE(origin.y + height, shot.height);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t want = expected(x, y);
            const uint32_t seen = shot.at(origin.x + x, origin.y + y);
            if (seen != want && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << seen << " on the screen, " << want
                              << " expected";
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace QnTest
