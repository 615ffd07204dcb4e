// The layered main window: the two settings that make it layered, the
// conversion of an image into the premultiplied 32-bit rows UpdateLayeredWindow
// takes, and the update itself through a DIB section kept while the image size
// stays the same. Every renderer's flip hands its finished frame here when
// both layered settings are on; programs show images of their own through
// the ShowBaseImage…OnLayeredWindow functions.

#include "Graphics/QnGraphics.h"
#include "Base/QnLateBoundApi.h"
#include "System/QnWindow.h"
#include "Quarn/QnImage.h"

#include <cstdint>
#include <cstring>

namespace Quarn {

namespace {

constexpr uint32_t ALPHA_MASK = 0xFF000000u;
constexpr uint32_t RGB_MASK = 0x00FFFFFFu;

bool HasMasks(const COLORFORMAT &f, int bytes, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    return f.compressedCode == 0 && f.channelCount == 0 && f.floatFlag == 0 && f.bytesPerPixel == bytes &&
           f.redMask == red && f.greenMask == green && f.blueMask == blue && f.alphaMask == alpha;
}

bool IsArgb8(const COLORFORMAT &f) { return HasMasks(f, 4, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, ALPHA_MASK); }
bool IsXrgb8(const COLORFORMAT &f) { return HasMasks(f, 4, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0); }
bool IsRgb565(const COLORFORMAT &f) { return HasMasks(f, 2, 0xF800u, 0x07E0u, 0x001Fu, 0); }

// Each colour byte times alpha, shifted rather than divided: 255 × 255 >> 8
// is 254, which is what the layered window has always been given.
uint32_t Premultiply(uint32_t pixel)
{
    const uint32_t a = pixel >> 24;
    if (a == 0) return 0;
    if (a == 255) return pixel;
    const uint32_t r = (pixel >> 16 & 0xFF) * a >> 8, g = (pixel >> 8 & 0xFF) * a >> 8, b = (pixel & 0xFF) * a >> 8;
    return a << 24 | r << 16 | g << 8 | b;
}

uint16_t PackRgb565(uint32_t rgb)
{
    return static_cast<uint16_t>((rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F));
}

uint32_t *DestRow(void *dest, int destPitch, int y)
{
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(dest) + static_cast<ptrdiff_t>(y) * destPitch);
}

template <typename T>
const T *SourceRow(const BASEIMAGE &image, int y)
{
    return reinterpret_cast<const T *>(static_cast<const uint8_t *>(image.pixels) +
                                       static_cast<ptrdiff_t>(y) * image.pitch);
}

// Any convertible format into 32-bit rows of the given layout; the key
// colour, when asked, becomes alpha 0 in sources without alpha.
int ConvertInto(const BASEIMAGE &image, void *dest, int destPitch, const COLORFORMAT &destFormat, int keyToAlpha,
                uint32_t key)
{
    IMAGECONVERTPARAM param = {};
    param.destPixels = dest;
    param.destPitch = destPitch;
    param.destFormat = &destFormat;
    param.srcPixels = image.pixels;
    param.srcPitch = image.pitch;
    param.srcFormat = &image.format;
    param.srcRight = image.width;
    param.srcBottom = image.height;
    param.keyToAlpha = keyToAlpha;
    param.key = key;
    return ConvertImagePixels(&param) < 0 ? -1 : 0;
}

// Per-pixel alpha: straight or premultiplied ARGB8 is taken row by row,
// anything else converted first.
int ConvertWithAlpha(const BASEIMAGE &image, void *dest, int destPitch, const LayeredConversion &how)
{
    const uint32_t key = how.transparentColor & RGB_MASK;
    const bool keyed = how.transparentWindow != 0;
    if (IsArgb8(image.format)) {
        for (int y = 0; y < image.height; ++y) {
            const uint32_t *s = SourceRow<uint32_t>(image, y);
            uint32_t *d = DestRow(dest, destPitch, y);
            for (int x = 0; x < image.width; ++x) {
                const uint32_t p = s[x];
                if (keyed && (p & RGB_MASK) == key) d[x] = 0;
                else d[x] = how.premultiplied ? p : Premultiply(p);
            }
        }
        return 0;
    }
    COLORFORMAT argb;
    SetArgb8ColorFormat(&argb);
    if (ConvertInto(image, dest, destPitch, argb, keyed, key) != 0) return -1;
    for (int y = 0; y < image.height; ++y) {
        uint32_t *d = DestRow(dest, destPitch, y);
        for (int x = 0; x < image.width; ++x) {
            // A keyed pixel is clear whether or not the colours were premultiplied.
            if ((d[x] & ALPHA_MASK) == 0) d[x] = 0;
            else if (!how.premultiplied) d[x] = Premultiply(d[x]);
        }
    }
    return 0;
}

// Without per-pixel alpha the transparent colour is clear and every other
// pixel opaque.
int ConvertOpaque(const BASEIMAGE &image, void *dest, int destPitch, const LayeredConversion &how)
{
    const uint32_t key = how.transparentColor & RGB_MASK;
    COLORFORMAT format;
    if (how.colorKeyMode) {
        // The colour key shows the window through UpdateLayeredWindow's key:
        // plain XRGB rows.
        SetXrgb8ColorFormat(&format);
        return ConvertInto(image, dest, destPitch, format, 0, 0);
    }
    if (IsXrgb8(image.format)) {
        for (int y = 0; y < image.height; ++y) {
            const uint32_t *s = SourceRow<uint32_t>(image, y);
            uint32_t *d = DestRow(dest, destPitch, y);
            for (int x = 0; x < image.width; ++x) d[x] = (s[x] & RGB_MASK) == key ? 0 : s[x] | ALPHA_MASK;
        }
        return 0;
    }
    SetArgb8ColorFormat(&format);
    if (ConvertInto(image, dest, destPitch, format, 0, 0) != 0) return -1;
    if (IsRgb565(image.format)) {
        // Compared in the source's own 5-6-5 form, where several colours
        // share the key's value.
        const uint16_t key565 = PackRgb565(key);
        for (int y = 0; y < image.height; ++y) {
            const uint16_t *s = SourceRow<uint16_t>(image, y);
            uint32_t *d = DestRow(dest, destPitch, y);
            for (int x = 0; x < image.width; ++x) d[x] = s[x] == key565 ? 0 : d[x] | ALPHA_MASK;
        }
        return 0;
    }
    for (int y = 0; y < image.height; ++y) {
        uint32_t *d = DestRow(dest, destPitch, y);
        for (int x = 0; x < image.width; ++x) d[x] = (d[x] & RGB_MASK) == key ? 0 : d[x] | ALPHA_MASK;
    }
    return 0;
}

// A new top-down 32-bit DIB section of the image's size with the caption
// rows above it, cleared; the old one goes.
int PrepareLayeredBitmap(int width, int height, int captionRows)
{
    WindowStateRecord &w = WindowState;
    if (w.layeredBitmap != nullptr && w.layeredWidth == width && w.layeredHeight == height &&
        w.layeredCaptionRows == captionRows)
        return 0;
    ReleaseLayeredBitmap();
    const int64_t rows = static_cast<int64_t>(height) + captionRows;
    if (static_cast<int64_t>(width) * 4 * rows > INT32_MAX) return -1;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -static_cast<LONG>(rows);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        return -1;
    }
    std::memset(bits, 0, static_cast<size_t>(width) * 4 * static_cast<size_t>(rows));
    w.layeredBitmap = bitmap;
    w.layeredBits = bits;
    w.layeredWidth = width;
    w.layeredHeight = height;
    w.layeredCaptionRows = captionRows;
    SetArgb8ColorFormat(&w.layeredFormat);
    return 0;
}

int CaptionRows()
{
    const WindowStateRecord &w = WindowState;
    const LONG_PTR style = GetWindowLongPtrW(w.mainWindow, GWL_STYLE);
    return (style & WS_CAPTION) == WS_CAPTION ? w.captionHeight : 0;
}

// Applies a changed layered setting to the window's style.
int ApplyLayeredSetting(int32_t &field, int flag)
{
    if (field == flag) return 0;
    field = flag;
    if (WindowState.windowModeFlag == 1 && WindowState.mainWindow != nullptr) {
        ApplyWindowModeStyle(1);
        UpdateWindow(WindowState.mainWindow);
    }
    return 0;
}

} // namespace

int ConvertLayeredPixels(const BASEIMAGE *image, void *dest, int destPitch, const LayeredConversion &how)
{
    if (image == nullptr || dest == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0)
        return -1;
    if (image->format.compressedCode != 0 || image->format.colorBits < 8 || image->format.bytesPerPixel == 0) return -1;
    if (static_cast<int64_t>(destPitch) < static_cast<int64_t>(image->width) * 4) return -1;
    return how.alphaFlag ? ConvertWithAlpha(*image, dest, destPitch, how) : ConvertOpaque(*image, dest, destPitch, how);
}

int SetLayeredWindowMode(int flag) { return ApplyLayeredSetting(WindowState.layeredWindow, flag); }

int SetTransparentColorWindow(int flag) { return ApplyLayeredSetting(WindowState.transparentColourWindow, flag); }

int ReleaseLayeredBitmap()
{
    WindowStateRecord &w = WindowState;
    if (w.layeredBitmap != nullptr) DeleteObject(w.layeredBitmap);
    w.layeredBitmap = nullptr;
    w.layeredBits = nullptr;
    w.layeredWidth = w.layeredHeight = w.layeredCaptionRows = 0;
    return 0;
}

int UpdateLayeredWindowFromImage(const BASEIMAGE *image, const RECT *sourceRect, HDC sourceDc, int alphaFlag,
                                 int premultiplied)
{
    WindowStateRecord &w = WindowState;
    const HWND window = GetOutputWindowHandle();
    if (window == nullptr || LateBoundApi.UpdateLayeredWindow == nullptr) return -1;
    const int captionRows = CaptionRows();
    const uint32_t key = GraphicsState.transparentColor & RGB_MASK;
    const COLORREF keyRef = RGB(key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF);
    int mainWidth = 0, mainHeight = 0;
    GetMainScreenSize(&mainWidth, &mainHeight);
    POINT point = {w.windowRect.left, w.windowRect.top};
    SIZE size = {mainWidth, mainHeight + captionRows};
    POINT origin = {0, 0};

    if (sourceDc != nullptr) {
        const HDC screen = GetDC(nullptr);
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, 0};
        LateBoundApi.UpdateLayeredWindow(window, screen, &point, &size, sourceDc, &origin, keyRef, &blend,
                                         ULW_COLORKEY);
        ReleaseDC(nullptr, screen);
        return 0;
    }

    if (image == nullptr) return -1;
    BASEIMAGE view;
    if (sourceRect != nullptr) {
        if (DeriveBaseImageRect(image, sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom,
                                &view) != 0)
            return -1;
        image = &view;
    }
    if (image->width <= 0 || image->height <= 0) return -1;
    if (PrepareLayeredBitmap(image->width, image->height, captionRows) != 0) return -1;

    const int pitch = w.layeredWidth * 4;
    uint8_t *pixelsBelowCaption = static_cast<uint8_t *>(w.layeredBits) + static_cast<ptrdiff_t>(captionRows) * pitch;
    // Systems before Vista cannot take per-pixel alpha without the alpha
    // flag: the caption rows carry the key colour and the key shows through.
    const bool colorKeyMode = !alphaFlag && w.osVersionCode < 0x108;
    const LayeredConversion how = {alphaFlag, premultiplied, w.transparentColourWindow, key, colorKeyMode};
    if (ConvertLayeredPixels(image, pixelsBelowCaption, pitch, how) != 0) return -1;
    if (colorKeyMode) {
        uint32_t *caption = static_cast<uint32_t *>(w.layeredBits);
        for (int64_t i = 0, n = static_cast<int64_t>(captionRows) * w.layeredWidth; i < n; ++i) caption[i] = key;
    }
    GdiFlush();

    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    if (memory == nullptr) {
        ReleaseDC(nullptr, screen);
        return -1;
    }
    const HGDIOBJ old = SelectObject(memory, w.layeredBitmap);
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (colorKeyMode)
        LateBoundApi.UpdateLayeredWindow(window, screen, &point, &size, memory, &origin, keyRef, &blend, ULW_COLORKEY);
    else LateBoundApi.UpdateLayeredWindow(window, screen, &point, &size, memory, &origin, 0, &blend, ULW_ALPHA);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return 0;
}

} // namespace Quarn
