// The main window's shape: regions made of one-row rectangles from a mask
// (the non-zero pixels) or from an image and a key colour (the pixels that
// differ from it), the region cut from an image file or from the current
// screen, and its removal at the end. Programs call the setters; the window
// procedure applies the kept region when the window is created, and the end
// sequence removes it.
//
// The engine keeps its own region and hands the window a copy: once
// SetWindowRgn succeeds the system owns the region it was given, so the kept
// one can be deleted and replaced whenever the program asks.

#include "Base/QnCharWide.h"
#include "Graphics/QnGraphics.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"
#include "Quarn/QnImage.h"
#include "Quarn/QnImageRead.h"

#include <cstdint>
#include <cstring>

namespace Quarn {

namespace {

// Rectangles are gathered into one RGNDATA block and made into a region a
// block at a time, which gives the same region as adding each run with
// CombineRgn but without re-walking the region for every run.
constexpr DWORD RUNS_PER_BLOCK = 2000;

struct RegionBuilder {
    HRGN region = nullptr;
    RGNDATA *data = nullptr;
    bool failed = false;

    RegionBuilder()
    {
        region = CreateRectRgn(0, 0, 0, 0);
        data = static_cast<RGNDATA *>(QN_ALLOC(sizeof(RGNDATAHEADER) + sizeof(RECT) * RUNS_PER_BLOCK));
        if (region == nullptr || data == nullptr) failed = true;
        else Reset();
    }
    ~RegionBuilder()
    {
        if (data != nullptr) QN_FREE(data);
        if (region != nullptr) DeleteObject(region);
    }
    void Reset()
    {
        std::memset(&data->rdh, 0, sizeof data->rdh);
        data->rdh.dwSize = sizeof(RGNDATAHEADER);
        data->rdh.iType = RDH_RECTANGLES;
    }
    void Flush()
    {
        if (failed || data->rdh.nCount == 0) return;
        const DWORD bytes = sizeof(RGNDATAHEADER) + sizeof(RECT) * data->rdh.nCount;
        const HRGN block = ExtCreateRegion(nullptr, bytes, data);
        if (block == nullptr || CombineRgn(region, region, block, RGN_OR) == ERROR) failed = true;
        if (block != nullptr) DeleteObject(block);
        Reset();
    }
    void AddRun(int left, int right, int y)
    {
        if (failed) return;
        RECT &r = reinterpret_cast<RECT *>(data->Buffer)[data->rdh.nCount++];
        r = {left, y, right, y + 1};
        RECT &bound = data->rdh.rcBound;
        if (data->rdh.nCount == 1) bound = r;
        else UnionRect(&bound, &bound, &r);
        if (data->rdh.nCount == RUNS_PER_BLOCK) Flush();
    }
    // The finished region, now the caller's; null when a step failed.
    HRGN Take()
    {
        Flush();
        if (failed) return nullptr;
        const HRGN done = region;
        region = nullptr;
        return done;
    }
};

// Adds the runs of one row, where inside(x) tells a pixel of the region.
template <typename Inside>
void AddRowRuns(RegionBuilder &builder, int width, int y, Inside inside)
{
    for (int x = 0; x < width;) {
        if (!inside(x)) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < width && inside(x)) ++x;
        builder.AddRun(start, x, y);
    }
}

// Sets the kept region (deleting the old one) and shows it when the window
// exists.
void ReplaceWindowRegion(HRGN region)
{
    WindowStateRecord &w = WindowState;
    if (w.windowRegion != nullptr) DeleteObject(w.windowRegion);
    w.windowRegion = region;
    if (w.mainWindow != nullptr) ApplyWindowRegion(w.mainWindow, TRUE);
}

} // namespace

HRGN CreateRegionFromMask(int width, int height, const void *pixels, int pitch, int bytesPerPixel)
{
    if (width <= 0 || height <= 0 || pixels == nullptr || bytesPerPixel < 1 || bytesPerPixel > 4) return nullptr;
    if (static_cast<int64_t>(pitch) < static_cast<int64_t>(width) * bytesPerPixel) return nullptr;
    RegionBuilder builder;
    const uint8_t *row = static_cast<const uint8_t *>(pixels);
    for (int y = 0; y < height && !builder.failed; ++y, row += pitch) {
        AddRowRuns(builder, width, y, [&](int x) {
            const uint8_t *p = row + static_cast<ptrdiff_t>(x) * bytesPerPixel;
            for (int i = 0; i < bytesPerPixel; ++i)
                if (p[i] != 0) return true;
            return false;
        });
    }
    return builder.Take();
}

HRGN CreateRegionFromColorKey(const BASEIMAGE *image, int red, int green, int blue)
{
    if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0) return nullptr;
    const COLORFORMAT &format = image->format;
    if (format.compressedCode != 0 || format.colorBits < 8 || format.bytesPerPixel < 1) return nullptr;
    const uint32_t key = static_cast<uint32_t>(red & 0xFF) << 16 | static_cast<uint32_t>(green & 0xFF) << 8 |
                         static_cast<uint32_t>(blue & 0xFF);
    // Channel formats are compared as 32-bit XRGB.
    BASEIMAGE converted = {};
    const BASEIMAGE *source = image;
    if (format.channelCount != 0 || format.floatFlag != 0 || format.bytesPerPixel > 4) {
        if (CreateXrgb8BaseImage(image->width, image->height, &converted) != 0) return nullptr;
        IMAGECONVERTPARAM param = {};
        param.destPixels = converted.pixels;
        param.destPitch = converted.pitch;
        param.destFormat = &converted.format;
        param.srcPixels = image->pixels;
        param.srcPitch = image->pitch;
        param.srcFormat = &format;
        param.srcRight = image->width;
        param.srcBottom = image->height;
        if (ConvertImagePixels(&param) < 0) {
            FreeBaseImagePixels(&converted);
            return nullptr;
        }
        source = &converted;
    }
    // Packed pixels compare with the key packed in their own format, so a
    // 16-bit screen matches the key colour as it was drawn; alpha and spare
    // bits take no part. Palette pixels compare their entry's colour.
    const COLORFORMAT &f = source->format;
    const int bytes = f.bytesPerPixel;
    const bool palette = bytes == 1;
    const uint32_t mask = palette ? 0x00FFFFFFu : f.redMask | f.greenMask | f.blueMask;
    const uint32_t packed = palette ? key : PackFormatColor(&f, red & 0xFF, green & 0xFF, blue & 0xFF, 0) & mask;
    RegionBuilder builder;
    const uint8_t *row = static_cast<const uint8_t *>(source->pixels);
    for (int y = 0; y < source->height && !builder.failed; ++y, row += source->pitch) {
        AddRowRuns(builder, source->width, y, [&](int x) {
            const uint8_t *p = row + static_cast<ptrdiff_t>(x) * bytes;
            uint32_t value = 0;
            if (palette) value = f.palette[p[0]];
            else std::memcpy(&value, p, static_cast<size_t>(bytes));
            return (value & mask) != packed;
        });
    }
    if (source == &converted) FreeBaseImagePixels(&converted);
    return builder.Take();
}

int ApplyWindowRegion(HWND window, BOOL redraw)
{
    const HRGN kept = WindowState.windowRegion;
    if (window == nullptr || kept == nullptr) return 0;
    const HRGN copy = CreateRectRgn(0, 0, 0, 0);
    if (copy == nullptr) return -1;
    if (CombineRgn(copy, kept, nullptr, RGN_COPY) == ERROR || !SetWindowRgn(window, copy, redraw)) {
        DeleteObject(copy);
        return -1;
    }
    return 0;
}

int SetWindowRegionFromImage(const wchar_t *path)
{
    WindowStateRecord &w = WindowState;
    if (path == nullptr) {
        // The window goes back to its whole rectangle as the region is forgotten.
        if (w.windowRegion != nullptr && w.mainWindow != nullptr) SetWindowRgn(w.mainWindow, nullptr, TRUE);
        return RemoveWindowRegion();
    }
    // The image's DIB form: 8-bit palette indexes or 24-bit pixels, top-down,
    // rows rounded up to 4 bytes.
    BITMAPINFO *info = nullptr;
    void *bits = nullptr;
    if (ReadImageWithDefaultParam(path, nullptr, 0, 0, 1, 0, nullptr, &info, &bits) != 0) return -1;
    const BITMAPINFOHEADER &header = info->bmiHeader;
    const int bitsPerPixel = header.biBitCount;
    const int width = header.biWidth;
    const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    HRGN region = nullptr;
    // Pixels of less than a byte have no byte count to step by: refused.
    if (bitsPerPixel >= 8 && bitsPerPixel % 8 == 0) {
        const int64_t pitch = (static_cast<int64_t>(width) * bitsPerPixel / 8 + 3) / 4 * 4;
        if (pitch <= INT32_MAX) region = CreateRegionFromMask(width, height, bits, static_cast<int>(pitch), bitsPerPixel / 8);
    }
    QN_FREE(bits);
    QN_FREE(info);
    if (region == nullptr) return -1;
    ReplaceWindowRegion(region);
    return 0;
}

int SetWindowRegionFromImageA(const char *path)
{
    wchar_t buffer[PATH_BUFFER_UNITS];
    return SetWindowRegionFromImage(PathToWide(path, buffer, sizeof buffer));
}

int UpdateWindowRegionFromScreen()
{
    int width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    const RECT whole = {0, 0, width, height};
    BASEIMAGE screen = {};
    if (LockTargetScreenPixels(&whole, &screen, -1, 0, 0, 1, 0) != 0) return -1;
    const uint32_t key = GraphicsState.transparentColor;
    const HRGN region = CreateRegionFromColorKey(&screen, static_cast<int>(key >> 16 & 0xFF),
                                                 static_cast<int>(key >> 8 & 0xFF), static_cast<int>(key & 0xFF));
    UnlockTargetScreenPixels();
    if (region == nullptr) return -1;
    ReplaceWindowRegion(region);
    return 0;
}

int HasWindowRegion() { return WindowState.windowRegion != nullptr; }

int RemoveWindowRegion()
{
    WindowStateRecord &w = WindowState;
    if (w.windowRegion != nullptr) DeleteObject(w.windowRegion);
    w.windowRegion = nullptr;
    return 0;
}

} // namespace Quarn
