// What the sprite screenshot tests share: the real engine started in a
// window of 320 x 240 at magnification 2 in software, with the generated
// archive of a copy of the game's folder, and the generator's expected
// screens reduced to R5G6B5 like the captures. The program defines
// QN_GAME_DIR (the folder of Game.exe) and QN_GAMEDATA_DIR (the generator's
// output, where "expected/" lies).
#pragma once

#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QnGameTest {

class SpriteScreenTest : public testing::Test {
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
        Quarn::SetScreenClearColor(0, 0, 0);
        Quarn::ClearTargetScreen(nullptr);
    }
    void TearDown() override
    {
        if (started_) Quarn::EndLibraryLocked();
        Quarn::SetUseArchive(0);
        folder_.reset();
    }

    // Presents what was drawn and counts the pixels that differ from the
    // expected screen "expected/<name>".
    void ExpectScreen(const wchar_t *name)
    {
        Quarn::PresentScreenDirect();
        Capture shown;
        ASSERT_TRUE(CaptureWindow(Quarn::GetMainHwnd(), &shown));
        const Capture expected = Expected(name);
        ASSERT_EQ(shown.width, expected.width);
        ASSERT_EQ(shown.height, expected.height);
        int differing = 0;
        for (size_t i = 0; i < shown.pixels.size(); ++i) differing += shown.pixels[i] != expected.pixels[i];
        EXPECT_EQ(differing, 0);
    }

    static Capture Expected(const wchar_t *name)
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

    std::unique_ptr<WorkFolder> folder_;
    bool started_ = false;
};

} // namespace QnGameTest
