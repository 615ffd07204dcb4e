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

#include <cstdio>
#include <cstring>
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
        Quarn::SetScreenClearColor(0, 0, 0);
        Quarn::ClearTargetScreen(nullptr);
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

// Presents the back screen, captures the window and compares it pixel by
// pixel with the expected screen.
inline void ExpectPresentedScreen(const std::wstring &expectedName)
{
    Quarn::PresentScreenDirect();
    Capture shown;
    ASSERT_TRUE(CaptureWindow(Quarn::GetMainHwnd(), &shown));
    EXPECT_TRUE(SameScreen(shown, ExpectedScreen(expectedName)))
        << "expected/" << std::string(expectedName.begin(), expectedName.end());
}

// Every opaque pixel of the picture's cell (cx, cy, w, h) must show at
// (x, y) of the capture, reduced to the screen's R5G6B5; mirrored, as a
// body facing left shows it; `covered` of them may lie under something
// drawn later.
inline testing::AssertionResult ShowsCell(const Capture &shown, const char *picture, int cx, int cy, int w,
                                          int h, int x, int y, bool mirrored = false, int covered = 0)
{
    Quarn::BASEIMAGE image = {};
    const std::wstring path = std::wstring(QN_GAMEDATA_DIR) + L"/GameData/img/" +
                              std::wstring(picture, picture + std::strlen(picture));
    if (Quarn::ReadImageFileToBaseImage(path.c_str(), &image, 0) != 0)
        return testing::AssertionFailure() << picture << " unreadable";
    int opaque = 0, wrong = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            int r = 0, g = 0, b = 0, a = 0;
            Quarn::GetBaseImagePixelRgba(&image, cx + i, cy + j, &r, &g, &b, &a);
            if (a != 255) continue;
            ++opaque;
            const uint16_t want = ToR5G6B5(static_cast<uint32_t>(r << 16 | g << 8 | b));
            const int column = x + (mirrored ? w - 1 - i : i);
            if (column < 0 || column >= shown.width || y + j < 0 || y + j >= shown.height) continue;   // off screen
            if (shown.pixels[static_cast<size_t>(y + j) * shown.width + column] != want) ++wrong;
        }
    Quarn::FreeBaseImagePixels(&image);
    if (opaque == 0) return testing::AssertionFailure() << picture << " has no opaque pixel there";
    if (wrong > covered) return testing::AssertionFailure() << picture << ": " << wrong << " of " << opaque << " differ";
    return testing::AssertionSuccess();
}

// The capture as a PNG file in the folder (made when missing), for a
// person to look at; false when it cannot be written.
inline bool SaveCapturePng(const Capture &shown, const std::wstring &folder, const std::wstring &name)
{
    CreateDirectoryW(folder.c_str(), nullptr);
    Quarn::BASEIMAGE image = {};
    if (Quarn::CreateRgb8BaseImage(shown.width, shown.height, &image) != 0) return false;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const uint16_t p = shown.at(x, y);
            Quarn::SetBaseImagePixelRgba(&image, x, y, (p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3, 255);
        }
    const bool saved = Quarn::SaveBaseImageAsPng((folder + L"\\" + name).c_str(), &image, 6) == 0;
    Quarn::FreeBaseImagePixels(&image);
    return saved;
}

} // namespace QnGameTest
