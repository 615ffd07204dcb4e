// The expected screens the data generator composes for the game's capture
// tests ("expected/" beside "GameData/" in the generated tree), read back
// and reduced to R5G6B5 like a capture of the window. The program defines
// QN_GAMEDATA_DIR, the generated tree.
#pragma once

#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <string>

namespace QnGameTest {

// An empty capture (width 0) when the file is missing or unreadable.
inline Capture ExpectedScreen(const wchar_t *name)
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

// Pixels that differ between two captures of one size.
inline int DifferingPixels(const Capture &a, const Capture &b)
{
    int differing = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
    return differing;
}

} // namespace QnGameTest
