// The limited-range rule written out on its own in floating point, the
// reference the movie renderer's conversion is checked against (the
// renderer test on hand-made samples, the movie file test on the system's
// own decoded pictures): studio-swing luma and chroma to full-range RGB,
// each channel truncated and clamped, and the tolerance of the checks.
#pragma once

#include <cstdint>

namespace QnTest {

inline uint32_t LimitedXrgb(int y, int u, int v)
{
    auto clamp = [](double c) { return uint32_t(c < 0 ? 0 : c > 255 ? 255 : int(c)); };
    const double l = 1.164 * (y - 16);
    return 0xFF000000u | clamp(l + 2.018 * (u - 128)) | clamp(l - 0.391 * (u - 128) - 0.813 * (v - 128)) << 8 |
           clamp(l + 1.596 * (v - 128)) << 16;
}

// Every channel within 1.
inline bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
        if (d < -1 || d > 1) return false;
    }
    return true;
}

} // namespace QnTest
