// A started library on the software renderer in a window of the screen's
// size, with sound and input off, for the tests that draw on the real
// screen; the end that puts the settings of a run back for the next program
// in the same process; and the flip checked on the X screen.
#pragma once

#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "QnScreenshot.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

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

// Forgets the screen mode a run asked for, so the next start-up in the same
// process begins from the defaults.
inline void ForgetScreenMode()
{
    Quarn::GraphicsState.graphWidth = Quarn::GraphicsState.graphHeight = 0;
    Quarn::GraphicsState.mainWidth = Quarn::GraphicsState.mainHeight = 0;
    Quarn::GraphicsState.colorBits = 0;
    Quarn::GraphicsState.refreshRate = 0;
}

// The 16-bit back screen's pixels read back, width x height from the top left.
inline std::vector<uint16_t> ReadScreenPixels16(int width, int height)
{
    std::vector<uint16_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint16_t>(Quarn::GetMemImgPixel(&Quarn::GraphicsState.screenImage, x, y));
    return pixels;
}

inline void EndSoftwareScreen()
{
    Quarn::EndLibraryLocked();
    Quarn::SetSkipSound(0);
    Quarn::SetSkipInput(0);
    Quarn::SelectGraphicsApi(0);
    ForgetScreenMode();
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
    PumpWindowFor(60);
    EXPECT_EQ(CompareClientArea(Quarn::GetMainHwnd(), width, height, expected), "");
}

} // namespace QnTest
