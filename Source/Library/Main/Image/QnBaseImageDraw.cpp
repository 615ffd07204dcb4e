// Plain drawing straight into a BASEIMAGE's pixels: midpoint circles
// (outline or filled), Bresenham lines, and setting the spare bits of a
// rectangle of pixels. Colours go through PackFormatColor, so every 1- to
// 4-byte format (palette images included) takes them. The "SoftImage"
// operations and programs call these.

#include "Image/QnBaseImage.h"

#include "Base/QnMemory.h"
#include "Quarn/QnMath.h"

#include <algorithm>
#include <cstdlib>

namespace Quarn {

namespace {

// The image's pixel writer: one packed value stored little-endian at any
// position inside the image; positions outside are ignored.
class PixelPlotter {
public:
    PixelPlotter(BASEIMAGE *image, int r, int g, int b, int a)
        : image_(*image), bytes_(image->format.bytesPerPixel),
          value_(PackFormatColor(&image->format, r, g, b, a))
    {
    }
    bool drawable() const
    {
        return bytes_ >= 1 && bytes_ <= 4 && image_.pixels != nullptr && image_.width > 0 && image_.height > 0;
    }
    int width() const { return image_.width; }
    int height() const { return image_.height; }

    void plot(int64_t x, int64_t y) const
    {
        if (uint64_t(x) >= uint64_t(image_.width) || uint64_t(y) >= uint64_t(image_.height)) return;
        put(pixel(int(x), int(y)));
    }
    // Pixels x1..x2 of row y, clipped to the image.
    void span(int64_t x1, int64_t x2, int64_t y) const
    {
        if (uint64_t(y) >= uint64_t(image_.height) || x2 < 0 || x1 >= image_.width) return;
        x1 = std::max<int64_t>(x1, 0);
        x2 = std::min<int64_t>(x2, image_.width - 1);
        for (int64_t x = x1; x <= x2; ++x) put(pixel(int(x), int(y)));
    }

private:
    uint8_t *pixel(int x, int y) const
    {
        return static_cast<uint8_t *>(image_.pixels) + int64_t(y) * image_.pitch + int64_t(x) * bytes_;
    }
    void put(uint8_t *at) const
    {
        for (int k = 0; k < bytes_; ++k) at[k] = uint8_t(value_ >> (8 * k));
    }

    BASEIMAGE &image_;
    int bytes_;
    uint32_t value_;
};

// Row flags of a filled circle: each row is written once, by its first and
// widest span.
class RowFlags {
public:
    explicit RowFlags(int height) : flags_(static_cast<uint8_t *>(QN_ALLOC_ZEROED(size_t(height)))), height_(height) {}
    ~RowFlags() { QN_FREE(flags_); }
    RowFlags(const RowFlags &) = delete;
    RowFlags &operator=(const RowFlags &) = delete;

    bool ready() const { return flags_ != nullptr; }
    // Whether row y lies inside and is still unwritten; marks it.
    bool take(int64_t y)
    {
        if (uint64_t(y) >= uint64_t(height_) || flags_[y]) return false;
        flags_[y] = 1;
        return true;
    }

private:
    uint8_t *flags_;
    int height_;
};

} // namespace

int DrawCircleBaseImage(BASEIMAGE *image, int centerX, int centerY, int radius, int r, int g, int b, int a,
                        int fill)
{
    if (image == nullptr || radius < 0) return image == nullptr ? -1 : 0;
    const PixelPlotter plotter(image, r, g, b, a);
    if (!plotter.drawable()) return 0;
    // 64-bit throughout: radii and centres near the int range stay exact.
    const int64_t cx = centerX, cy = centerY, rad = radius;
    int64_t x = 0, y = rad, d = 3 - 2 * rad;
    // The first step, whose points are the axis points drawn below, is
    // taken here when it moves y (radius 0 and 1): the walk then starts at
    // x = 1, so that a radius of 1 leaves the centre out.
    if (d >= 0) {
        x = 1;
        y = rad - 1;
        d = 7 - 6 * rad;
    }
    if (!fill) {
        plotter.plot(cx + rad, cy);
        plotter.plot(cx - rad, cy);
        plotter.plot(cx, cy + rad);
        plotter.plot(cx, cy - rad);
        for (; y >= x; ++x) {
            for (const int64_t sy : {-1, 1})
                for (const int64_t sx : {-1, 1}) {
                    plotter.plot(cx + sx * x, cy + sy * y);
                    plotter.plot(cx + sx * y, cy + sy * x);
                }
            if (d < 0) {
                d += 4 * x + 6;
            } else {
                d += 4 * (x - y) + 10;
                --y;
            }
        }
        return 0;
    }

    RowFlags rows(plotter.height());
    if (!rows.ready()) return -1;
    if (rows.take(cy)) plotter.span(cx - rad, cx + rad, cy);
    // The end rows' single pixels leave their rows open for the wider span
    // the walk gives them later.
    plotter.plot(cx, cy - rad);
    plotter.plot(cx, cy + rad);
    for (; y >= x; ++x) {
        for (const int64_t row : {cy - x, cy + x})
            if (rows.take(row)) plotter.span(cx - y, cx + y, row);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            for (const int64_t row : {cy - y, cy + y})
                if (rows.take(row)) plotter.span(cx - x, cx + x, row);
            d += 4 * (x - y) + 10;
            --y;
        }
    }
    return 0;
}

int DrawLineBaseImage(BASEIMAGE *image, int x1, int y1, int x2, int y2, int r, int g, int b, int a)
{
    if (image == nullptr) return -1;
    if (image->format.compressedCode != 0 && DecompressDxtBaseImage(image, 1) != 0) return -1;
    if (x1 == x2 && y1 == y2) return 0;
    const PixelPlotter plotter(image, r, g, b, a);
    if (!plotter.drawable()) return 0;
    // Pixel i of the walk (i from 0, the end point excluded) lies i steps
    // along the major axis and floor(i x minor / major) steps along the
    // minor one, which is what the error terms of the walk add up to. Only
    // the steps whose major coordinate lies inside the image are walked.
    const bool xMajor = uint64_t(std::abs(int64_t(x2) - x1)) >= uint64_t(std::abs(int64_t(y2) - y1));
    const int64_t major1 = xMajor ? x1 : y1, minor1 = xMajor ? y1 : x1;
    const int64_t majorDelta = xMajor ? int64_t(x2) - x1 : int64_t(y2) - y1;
    const int64_t minorDelta = xMajor ? int64_t(y2) - y1 : int64_t(x2) - x1;
    const uint64_t majorLength = uint64_t(majorDelta < 0 ? -majorDelta : majorDelta);
    const uint64_t minorLength = uint64_t(minorDelta < 0 ? -minorDelta : minorDelta);
    const int64_t majorStep = majorDelta < 0 ? -1 : 1, minorStep = minorDelta < 0 ? -1 : 1;
    const int64_t majorSize = xMajor ? plotter.width() : plotter.height();
    // Steps that bring the major coordinate to 0 and to size - 1.
    const int64_t toLow = majorStep > 0 ? -major1 : major1, toHigh = majorStep > 0 ? majorSize - 1 - major1
                                                                                 : major1 - (majorSize - 1);
    const int64_t first = std::max<int64_t>(0, std::min(toLow, toHigh));
    const int64_t last = std::min<int64_t>(int64_t(majorLength) - 1, std::max(toLow, toHigh));
    for (int64_t i = first; i <= last; ++i) {
        const int64_t major = major1 + majorStep * i;
        const int64_t minor = minor1 + minorStep * int64_t(uint64_t(i) * minorLength / majorLength);
        if (xMajor) plotter.plot(major, minor);
        else plotter.plot(minor, major);
    }
    return 0;
}

int FillUnusedBitsRect(const RECT *rect, void *pixels, int pitch, const COLORFORMAT *format, uint32_t value)
{
    if (rect == nullptr || pixels == nullptr || format == nullptr) return -1;
    if (format->spareMask == 0) return 0;
    RECT ordered = *rect;
    OrderRectCorners(&ordered);
    int width = 0, height = 0;
    GetRectSize(&ordered, &width, &height);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = static_cast<uint8_t *>(pixels) + int64_t(ordered.top + y) * pitch;
        for (int x = ordered.left; x < ordered.left + width; ++x) {
            if (format->bytesPerPixel == 2) {
                uint16_t *p = reinterpret_cast<uint16_t *>(row) + x;
                *p = uint16_t(*p | (value << format->spareShift));
            } else if (format->bytesPerPixel == 4 && format->spareMask == 0xFF000000u) {
                row[x * 4 + 3] = uint8_t(row[x * 4 + 3] | value);
            } else if (format->bytesPerPixel == 4) {
                uint32_t *p = reinterpret_cast<uint32_t *>(row) + x;
                *p |= value << format->spareShift;
            }
        }
    }
    return 0;
}

} // namespace Quarn
