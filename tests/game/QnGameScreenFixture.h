// What the game's screenshot tests on the real engine share: the engine
// started as the game starts it (software renderer, 320 x 240 at
// magnification 2 in a window under Xvfb, the generated archive in a copy of
// the game's folder), and the generator's expected screens read back and
// compared with a capture of the window. The program defines QN_GAME_DIR
// and QN_GAMEDATA_DIR.
#pragma once

#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

namespace QnGameTest {

class GameScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::make_unique<WorkFolder>(QN_GAME_DIR);
        Quarn::SetLogFileOutput(0);
        Quarn::SetUseArchive(1);
        Quarn::ChangeWindowMode(1);
        Quarn::RequestScreenMode(320, 240, 16, 60);
        Quarn::SetWindowExtendRate(2.0, -1.0);
        Quarn::EnableDirect3DRendering(0);
        Quarn::SetAllowDoubleStart(1);
        Quarn::SetRunWhileInactive(1);
        ASSERT_EQ(Quarn::InitLibraryLocked(), 0);
        started_ = true;
        ASSERT_EQ(Quarn::SelectDrawTarget(Quarn::SCREEN_BACK), 0);
    }
    void TearDown() override
    {
        if (started_) Quarn::EndLibraryLocked();
        Quarn::SetUseArchive(0);
        folder_.reset();
    }
    std::unique_ptr<WorkFolder> folder_;
    bool started_ = false;
};

// An expected screen of the generator ("expected/<name>"), reduced to
// R5G6B5 like the capture; empty when it cannot be read.
inline Capture ExpectedScreen(const std::wstring &name)
{
    Capture expected;
    Quarn::BASEIMAGE image = {};
    const std::wstring path = std::wstring(QN_GAMEDATA_DIR) + L"/expected/" + name;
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

// Presents the back screen, captures the window and compares it pixel by
// pixel with the expected screen.
inline void ExpectPresentedScreen(const std::wstring &expectedName)
{
    Quarn::PresentScreenDirect();
    Capture shown;
    ASSERT_TRUE(CaptureWindow(Quarn::GetMainHwnd(), &shown));
    const Capture expected = ExpectedScreen(expectedName);
    ASSERT_EQ(shown.width, expected.width) << "expected/" << std::string(expectedName.begin(), expectedName.end());
    ASSERT_EQ(shown.height, expected.height);
    int differing = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i) differing += shown.pixels[i] != expected.pixels[i];
    EXPECT_EQ(differing, 0);
}

} // namespace QnGameTest
