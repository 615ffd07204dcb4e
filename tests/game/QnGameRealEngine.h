// The game started on the real engine as the game starts it, for tests that
// run whole frames: a copy of the game's folder, a cleared run state,
// scripted input, unpaced frames and recorded message boxes; the engine in
// software, allowed a second instance and running while inactive. The
// program defines QN_GAME_DIR, the folder of Game.exe. Beside it, the
// generator's expected screens read as captures and compared with them.
#pragma once

#include "GameInput.h"
#include "GameMain.h"
#include "GameOptions.h"
#include "GameRunState.h"
#include "GameSeams.h"
#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace QnGameTest {

// An expected screen of the data generator ("expected/" beside "GameData/"),
// reduced to R5G6B5 like a window capture; empty when it cannot be read.
inline Capture ReadExpectedScreen(const std::wstring &path)
{
    Capture expected;
    Quarn::BASEIMAGE image = {};
    if (Quarn::ReadImageFileToBaseImage(path.c_str(), &image, 0) != 0) return expected;
    expected.width = image.width;
    expected.height = image.height;
    expected.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            Quarn::GetBaseImagePixelRgba(&image, x, y, &r, &g, &b, &a);
            expected.pixels[static_cast<size_t>(y) * image.width + x] =
                ToR5G6B5(static_cast<uint32_t>(r << 16 | g << 8 | b));
        }
    Quarn::FreeBaseImagePixels(&image);
    return expected;
}

// Pixel-for-pixel equality of two screens, naming the first difference.
inline testing::AssertionResult SameScreen(const Capture &shown, const Capture &expected)
{
    if (expected.pixels.empty()) return testing::AssertionFailure() << "no expected screen";
    if (shown.width != expected.width || shown.height != expected.height)
        return testing::AssertionFailure() << "size " << shown.width << "x" << shown.height << ", expected "
                                           << expected.width << "x" << expected.height;
    int differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i)
        if (shown.pixels[i] != expected.pixels[i] && differing++ == 0) first = i;
    if (differing == 0) return testing::AssertionSuccess();
    const int x = static_cast<int>(first % static_cast<size_t>(shown.width));
    const int y = static_cast<int>(first / static_cast<size_t>(shown.width));
    char colors[40];
    std::snprintf(colors, sizeof colors, "%04X for %04X", shown.pixels[first], expected.pixels[first]);
    return testing::AssertionFailure() << differing << " pixels differ, the first at (" << x << ", " << y
                                       << "): R5G6B5 " << colors;
}

class RealGameTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::make_unique<WorkFolder>(QN_GAME_DIR);
        RunState = {};
        GameLoop = {};
        GameInput = {};
        GameOptions.magnification = 1;
        UseScriptedInput();
        RunUnpaced();
        RecordMessages();
        Quarn::EnableDirect3DRendering(0);
        Quarn::SetAllowDoubleStart(1);
        Quarn::SetRunWhileInactive(1);
        ASSERT_EQ(StartGame(), 0);
        started_ = true;
    }
    void TearDown() override
    {
        if (started_) EndGame();
        ResetGameSeams();
        folder_.reset();
    }

    std::unique_ptr<WorkFolder> folder_;
    bool started_ = false;
};

} // namespace QnGameTest
