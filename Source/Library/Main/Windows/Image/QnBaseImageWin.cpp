// Windows half of the image module: its start and end hooks, the
// conversions between device-independent bitmaps and BASEIMAGE (top-down
// 16-, 24- and 32-bit DIBs are taken as they are, everything else is redrawn
// by GDI into a 24-bit section), the desktop capture and showing images on
// the layered main window. The DIB graphs and the image readers' DIB outputs
// come through here.

#include "Image/QnBaseImage.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace Quarn {

// Converts between Windows device-independent bitmaps and BASEIMAGE, copies part of the desktop
// into an image, and shows images on the layered window. Top-down 16-, 24- and 32-bit uncompressed
// or bit-field DIBs become images directly, either borrowing or copying the caller's rows; every
// other DIB is redrawn by GDI into a 24-bit section and copied out. The other way round, 8-bit
// palette images stay 8-bit and the rest become 24-bit RGB DIBs, converted only when the format
// differs. A return of 0 means the result points at the caller's pixels, 1 means newly allocated
// pixels, and -1 means failure.
int BaseImageInitPlatform() { return 0; }
int BaseImageTermPlatform() { return 0; }

namespace {

// Rounds a row up to the 4-byte boundary DIB rows need: width 5 at 3 bytes gives 15 bytes, (15 +
// 3) / 4 * 4 = 16.
int64_t RowBytes(int64_t width, int bytes) { return (width * bytes + 3) / 4 * 4; }

// GDI draws any DIB it accepts into a 24-bit top-down section; the pixels
// are copied out and the section released.
int RedrawDibAs24Bit(const BITMAPINFO *info, const void *bits, int width, int height, BASEIMAGE *image)
{
    const int64_t pitch = RowBytes(width, 3);
    // The size must fit an int, since pitch is stored as an int and the allocation is pitch times
    // height.
    if (pitch * height > INT_MAX) return -1;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO section{};
    section.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    section.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so its rows run in BASEIMAGE order.
    section.bmiHeader.biHeight = -height;
    section.bmiHeader.biPlanes = 1;
    section.bmiHeader.biBitCount = 24;
    section.bmiHeader.biCompression = BI_RGB;
    void *sectionBits = nullptr;
    HBITMAP bitmap = dc != nullptr ? CreateDIBSection(dc, &section, DIB_RGB_COLORS, &sectionBits, nullptr, 0) : nullptr;
    // Either step can fail alone, so each object is freed only if it exists.
    if (bitmap == nullptr || sectionBits == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (dc != nullptr) DeleteDC(dc);
        return WriteLogTextUtf16(L"ＤＩＢの作成に失敗しました3\n");
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    // GDI converts from whatever format info describes into the 24-bit section; a count of 0 lines
    // leaves result at -1.
    const int lines = SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), bits, info,
                                        DIB_RGB_COLORS);
    // Batched GDI work must reach sectionBits before they are copied.
    GdiFlush();
    int result = -1;
    if (lines > 0) {
        // The pixels are copied because the section is deleted below, so the image owns its memory
        // and the return is 1.
        void *pixels = QN_ALLOC(size_t(pitch * height));
        if (pixels == nullptr) {
            WriteLogTextUtf16(L"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        } else {
            std::memcpy(pixels, sectionBits, size_t(pitch * height));
            SetRgb8ColorFormat(&image->format);
            image->width = width;
            image->height = height;
            image->pitch = int(pitch);
            image->pixels = pixels;
            result = 1;
        }
    }
    // The old object goes back into the DC before the bitmap is deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return result;
}

} // namespace

int ConvertDibToBaseImage(const BITMAPINFO *info, const void *bits, BASEIMAGE *image, int copyFlag)
{
    // Cleared first, so any failure leaves an empty image.
    std::memset(image, 0, sizeof *image);
    const BITMAPINFOHEADER &h = info->bmiHeader;
    // INT_MIN is refused because negating it overflows.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT_MIN || bits == nullptr) return -1;
    const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Only top-down rows with 16, 24 or 32 bits and no compression can be read in place;
    // bottom-up, palette and compressed DIBs are redrawn.
    const bool direct = h.biHeight < 0 && (h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32) &&
                        (h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS);
    if (!direct) return RedrawDibAs24Bit(info, bits, width, height, image);

    const int depth = h.biBitCount;
    if (h.biCompression == BI_BITFIELDS) {
        // The three masks follow the 40-byte header.
        DWORD masks[3];
        // With BI_BITFIELDS the three masks sit where bmiColors begins, right after the header.
        std::memcpy(masks, reinterpret_cast<const uint8_t *>(info) + sizeof(BITMAPINFOHEADER), sizeof masks);
        SetupColorFormat(&image->format, depth, masks[0], masks[1], masks[2], 0);
    } else {
        // Plain BI_RGB formats: 16 bits is 5-5-5 with the top bit unused, 24 is RGB, 32 is XRGB.
        if (depth == 16) SetX1r5g5b5ColorFormat(&image->format);
        else if (depth == 24) SetRgb8ColorFormat(&image->format);
        else SetXrgb8ColorFormat(&image->format);
        UpdateColorFormatUnusedBits(&image->format);
    }
    // Width 3 at 24 bits gives 9 bytes, padded to 12; width 10 at 16 bits gives 20, already
    // aligned.
    const int64_t pitch = RowBytes(width, depth / 8);
    if (pitch * height > INT_MAX) {
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    image->width = width;
    image->height = height;
    image->pitch = int(pitch);
    // With copyFlag 0 the image borrows the caller's bits, which must outlive it; the return of 0
    // says nothing was allocated.
    if (copyFlag == 0) {
        image->pixels = const_cast<void *>(bits);
        return 0;
    }
    image->pixels = QN_ALLOC(size_t(pitch * height));
    if (image->pixels == nullptr) {
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    std::memcpy(image->pixels, bits, size_t(pitch * height));
    return 1;
}

int ConvertBaseImageToDib(const BASEIMAGE *image, BITMAPINFO *info, void **bits, int copyFlag, int force24Bit)
{
    BITMAPINFOHEADER &h = info->bmiHeader;
    // The header is filled before the checks, so even a failing call leaves it defined.
    std::memset(&h, 0, sizeof h);
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = image->width;
    h.biHeight = -image->height;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    // Compressed formats and empty images cannot be described by this header.
    if (image->pixels == nullptr || image->format.compressedCode != 0 || image->width <= 0 || image->height <= 0)
        return -1;
    const int w = image->width, rows = image->height;
    const auto *src = static_cast<const uint8_t *>(image->pixels);

    // An 8-bit image with no channel count is treated as paletted and keeps its palette unless a
    // 24-bit DIB is forced.
    if (image->format.colorBits == 8 && image->format.channelCount == 0 && force24Bit == 0) {
        h.biBitCount = 8;
        std::memcpy(info->bmiColors, image->format.palette, sizeof image->format.palette);   // B, G, R, x entries
        const int64_t pitch = RowBytes(w, 1);
        // The pixels can be borrowed only when the image's pitch already equals the aligned DIB
        // pitch.
        if (copyFlag == 0 && pitch == image->pitch) {
            *bits = image->pixels;
            return 0;
        }
        auto *out = static_cast<uint8_t *>(QN_ALLOC(size_t(pitch * rows)));
        if (out == nullptr) return -1;
        for (int y = 0; y < rows; ++y) {
            std::memcpy(out + pitch * y, src + ptrdiff_t(image->pitch) * y, size_t(w));
            // The padding bytes at the end of each row are zeroed.
            std::memset(out + pitch * y + w, 0, size_t(pitch - w));
        }
        *bits = out;
        return 1;
    }

    h.biBitCount = 24;
    const int64_t pitch = RowBytes(w, 3);
    COLORFORMAT rgb{};
    SetRgb8ColorFormat(&rgb);
    // When the comparison reports a match, rows are copied byte for byte; otherwise
    // ConvertImagePixels changes the format.
    const bool isRgb = CompareColorFormats(&image->format, &rgb) != 0;
    if (isRgb && copyFlag == 0 && pitch == image->pitch) {
        *bits = image->pixels;
        return 0;
    }
    auto *out = static_cast<uint8_t *>(QN_ALLOC(size_t(pitch * rows)));
    if (out == nullptr) return -1;
    // Zeroing the whole buffer also clears the row padding that neither path writes.
    std::memset(out, 0, size_t(pitch * rows));
    if (isRgb) {
        for (int y = 0; y < rows; ++y) std::memcpy(out + pitch * y, src + ptrdiff_t(image->pitch) * y, size_t(w) * 3);
    } else {
        IMAGECONVERTPARAM p{};
        p.destPixels = out;
        p.destPitch = int(pitch);
        p.destFormat = &rgb;
        p.srcPixels = image->pixels;
        p.srcPitch = image->pitch;
        p.srcFormat = &image->format;
        // The source rectangle covers the whole image.
        p.srcRight = w;
        p.srcBottom = rows;
        ConvertImagePixels(&p);
    }
    *bits = out;
    return 1;
}

int CaptureDesktopToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE *image, int destX, int destY)
{
    // An empty or inverted rectangle is refused.
    if (x1 >= x2 || y1 >= y2) return -1;
    RECT desk{};
    GetWindowRect(GetDesktopWindow(), &desk);
    // Clip to the desktop; what is cut on the left and top moves the
    // destination point with it.
    int64_t sx1 = x1, sy1 = y1, sx2 = x2, sy2 = y2, dx = destX, dy = destY;
    // Example: x1 = -10 with the desktop's left edge at 0 and destX 0 gives sx1 = 0 and dx = 10.
    if (sx1 < desk.left) { dx += desk.left - sx1; sx1 = desk.left; }
    if (sy1 < desk.top) { dy += desk.top - sy1; sy1 = desk.top; }
    sx2 = std::min<int64_t>(sx2, desk.right);
    sy2 = std::min<int64_t>(sy2, desk.bottom);
    // A negative destination point moves the source start instead, so the copy stays inside the
    // image.
    if (dx < 0) { sx1 -= dx; dx = 0; }
    if (dy < 0) { sy1 -= dy; dy = 0; }
    // The width is limited by both the clipped source and the room to the right of dx in the
    // image.
    const int64_t w = std::min<int64_t>(sx2 - sx1, int64_t(image->width) - dx);
    const int64_t h = std::min<int64_t>(sy2 - sy1, int64_t(image->height) - dy);
    if (w <= 0 || h <= 0 || image->pixels == nullptr) return -1;

    HDC screen = GetDC(nullptr);
    HDC dc = screen != nullptr ? CreateCompatibleDC(screen) : nullptr;
    BITMAPINFO section{};
    section.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    section.bmiHeader.biWidth = int(w);
    section.bmiHeader.biHeight = -int(h);
    section.bmiHeader.biPlanes = 1;
    section.bmiHeader.biBitCount = 32;
    section.bmiHeader.biCompression = BI_RGB;
    void *sectionBits = nullptr;
    HBITMAP bitmap = dc != nullptr ? CreateDIBSection(dc, &section, DIB_RGB_COLORS, &sectionBits, nullptr, 0) : nullptr;
    int result = -1;
    if (bitmap != nullptr && sectionBits != nullptr) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        // The copy is made from the screen DC into the 32-bit section, which holds XRGB pixels.
        BitBlt(dc, 0, 0, int(w), int(h), screen, int(sx1), int(sy1), SRCCOPY);
        GdiFlush();
        BASEIMAGE captured{};
        SetXrgb8ColorFormat(&captured.format);
        captured.width = int(w);
        captured.height = int(h);
        captured.pitch = int(w) * 4;
        captured.pixels = sectionBits;
        // The pixels are copied into the caller's image at (dx, dy) because the section is freed
        // below.
        result = CopyBaseImageWhole(int(dx), int(dy), &captured, image) == 0 ? 0 : -1;
        SelectObject(dc, old);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return result;
}

// ---- Images on the layered window ---------------------------------------------------------

namespace {

// The public calls differ only in whether a rectangle is passed and in the last flag; the 1 is
// fixed for all of them.
int ShowOnLayeredWindow(const BASEIMAGE *image, const RECT *rect, int premultiplied)
{
    return UpdateLayeredWindowFromImage(image, rect, nullptr, 1, premultiplied);
}

} // namespace

int ShowBaseImageOnLayeredWindow(const BASEIMAGE *image) { return ShowOnLayeredWindow(image, nullptr, 0); }

int ShowBaseImageRectOnLayeredWindow(const BASEIMAGE *image, int x1, int y1, int x2, int y2)
{
    // The corners go in as given; nothing here orders them.
    const RECT rect = {x1, y1, x2, y2};
    return ShowOnLayeredWindow(image, &rect, 0);
}

int ShowBaseImageOnLayeredWindowKeyed(const BASEIMAGE *image) { return ShowOnLayeredWindow(image, nullptr, 1); }

int ShowBaseImageRectOnLayeredWindowKeyed(const BASEIMAGE *image, int x1, int y1, int x2, int y2)
{
    const RECT rect = {x1, y1, x2, y2};
    return ShowOnLayeredWindow(image, &rect, 1);
}

} // namespace Quarn
