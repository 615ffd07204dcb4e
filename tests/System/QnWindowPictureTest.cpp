// The window's shape and what it shows besides the screen: regions from masks,
// key colours, image files and the screen; the layered window's pixel
// conversion as tables; and under the virtual display the layered style, the
// region the window really gets, the inactive picture answering WM_PAINT and
// screenshots of the layered window over a window of known colour.

#include "Graphics/QnGraphicsState.h"
#include "QnLogCapture.h"
#include "QnScreenshot.h"
#include "QnSoftwareScreen.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// ---- Fixtures built here ---------------------------------------------------------------------

// The rectangles of a region, in the system's order.
std::vector<RECT> RegionRects(HRGN region)
{
    std::vector<RECT> rects;
    const DWORD bytes = GetRegionData(region, 0, nullptr);
    if (bytes == 0) return rects;
    std::vector<uint8_t> buffer(bytes);
    RGNDATA *data = reinterpret_cast<RGNDATA *>(buffer.data());
    if (GetRegionData(region, bytes, data) == 0) return rects;
    const RECT *r = reinterpret_cast<const RECT *>(data->Buffer);
    rects.assign(r, r + data->rdh.nCount);
    return rects;
}

std::string Describe(const std::vector<RECT> &rects)
{
    std::string text;
    for (const RECT &r : rects)
        text += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
                std::to_string(r.bottom) + ") ";
    return text;
}

// A BMP file: the header, the colour table and the rows as stored.
std::string BmpFile(int bits, int width, int height, const std::string &palette, const std::string &rows)
{
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4D42;
    file.bfOffBits = static_cast<DWORD>(sizeof file + sizeof info + palette.size());
    file.bfSize = static_cast<DWORD>(file.bfOffBits + rows.size());
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(bits);
    info.biClrUsed = static_cast<DWORD>(palette.size() / 4);
    std::string bytes(reinterpret_cast<const char *>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char *>(&info), sizeof info);
    return bytes + palette + rows;
}

// 24-bit pixels (0xRRGGBB), bottom-up as most files are.
std::string MakeBmp24(int width, int height, const std::vector<uint32_t> &pixels)
{
    const int pitch = (width * 3 + 3) / 4 * 4;
    std::string data(static_cast<size_t>(pitch) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            char *d = &data[static_cast<size_t>(height - 1 - y) * pitch + x * 3];
            d[0] = static_cast<char>(p & 0xFF);
            d[1] = static_cast<char>(p >> 8 & 0xFF);
            d[2] = static_cast<char>(p >> 16 & 0xFF);
        }
    return BmpFile(24, width, height, "", data);
}

// 1-bit pixels (palette black, white), one row per string of '0' and '1'.
std::string MakeBmp1(const std::vector<std::string> &rows)
{
    const int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
    const int pitch = ((width + 31) / 32) * 4;
    std::string data(static_cast<size_t>(pitch) * height, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rows[y][x] == '1') data[static_cast<size_t>(height - 1 - y) * pitch + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    return BmpFile(1, width, height, std::string("\0\0\0\0\xFF\xFF\xFF\0", 8), data);
}

// A file in the temporary folder, deleted with the object.
struct TempFile {
    std::wstring path;
    explicit TempFile(const wchar_t *name, const std::string &bytes)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        path = std::wstring(folder) + name;
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    ~TempFile() { DeleteFileW(path.c_str()); }
};

// A base image over pixels the test owns.
template <typename T>
BASEIMAGE ImageOver(std::vector<T> &pixels, int width, int height, int (*setFormat)(COLORFORMAT *))
{
    BASEIMAGE image = {};
    setFormat(&image.format);
    image.width = width;
    image.height = height;
    image.pitch = width * static_cast<int>(sizeof(T));
    image.pixels = pixels.data();
    return image;
}

constexpr RECT RowRun(int left, int right, int y) { return RECT{left, y, right, y + 1}; }

bool SameRects(const std::vector<RECT> &a, const std::vector<RECT> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!EqualRect(&a[i], &b[i])) return false;
    return true;
}

} // namespace

// ---- Regions -------------------------------------------------------------------------------------

TEST(WindowRegion, MaskRunsBecomeOneRowRectanglesAtEveryPixelSize)
{
    // Rows whose runs differ, so the system keeps them as separate bands.
    const char *rows[2] = {"11001011", "01110001"};
    const std::vector<RECT> expected = {RowRun(0, 2, 0), RowRun(4, 5, 0), RowRun(6, 8, 0), RowRun(1, 4, 1), RowRun(7, 8, 1)};
    for (int bytes = 1; bytes <= 4; ++bytes) {
        // A pixel counts as set when any of its bytes is, here only the last;
        // rows are padded, and the padding is not read.
        const int pitch = 8 * bytes + 3;
        std::vector<uint8_t> mask(static_cast<size_t>(pitch) * 2, 0xEE);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t *p = &mask[static_cast<size_t>(y) * pitch + x * bytes];
                std::memset(p, 0, bytes);
                if (rows[y][x] == '1') p[bytes - 1] = 1;
            }
        const HRGN region = CreateRegionFromMask(8, 2, mask.data(), pitch, bytes);
        ASSERT_NE(region, nullptr) << bytes << " bytes per pixel";
        const std::vector<RECT> rects = RegionRects(region);
        EXPECT_TRUE(SameRects(rects, expected)) << bytes << " bytes per pixel: " << Describe(rects);
        DeleteObject(region);
    }

    // An all-zero mask is an empty region; unusable arguments give none.
    std::vector<uint8_t> zero(16, 0);
    const HRGN empty = CreateRegionFromMask(8, 2, zero.data(), 8, 1);
    ASSERT_NE(empty, nullptr);
    RECT box;
    EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
    DeleteObject(empty);
    const struct {
        int width, height, pitch, bytes;
        const void *pixels;
    } refused[] = {
        {0, 2, 8, 1, zero.data()}, {8, 0, 8, 1, zero.data()}, {8, 2, 7, 1, zero.data()}, {8, 2, 8, 0, zero.data()},
        {8, 2, 40, 5, zero.data()}, {8, 2, 8, 1, nullptr}, {-8, 2, 8, 1, zero.data()},
        {0x40000000, 1, 0x7FFFFFFF, 4, zero.data()},   // the row is wider than any pitch
    };
    for (const auto &c : refused)
        EXPECT_EQ(CreateRegionFromMask(c.width, c.height, c.pixels, c.pitch, c.bytes), nullptr)
            << c.width << " x " << c.height << ", pitch " << c.pitch << ", " << c.bytes << " bytes";
}

TEST(WindowRegion, KeyColourRegionsInEveryPixelFormat)
{
    // 4 x 2, the key colour (0x10, 0x20, 0x30) at the marked places.
    const char *layout[2] = {"K..K", "..KK"};
    const std::vector<RECT> expected = {RowRun(1, 3, 0), RowRun(0, 2, 1)};
    const uint32_t key = 0x102030, other = 0x102031;
    auto rgbAt = [&](int x, int y) { return layout[y][x] == 'K' ? key : other; };

    std::vector<uint32_t> xrgb(8), argb(8);
    std::vector<uint8_t> rgb(24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t c = rgbAt(x, y);
            xrgb[y * 4 + x] = c | 0x5A000000u;                                  // spare byte ignored
            argb[y * 4 + x] = c | static_cast<uint32_t>(x * 60) << 24;          // alpha ignored
            uint8_t *p = &rgb[(y * 4 + x) * 3];
            p[0] = static_cast<uint8_t>(c), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c >> 16);
        }
    BASEIMAGE images[] = {ImageOver(xrgb, 4, 2, SetXrgb8ColorFormat), ImageOver(argb, 4, 2, SetArgb8ColorFormat),
                          ImageOver(rgb, 4, 2, SetRgb8ColorFormat)};
    images[2].pitch = 12;
    for (BASEIMAGE &image : images) {
        const HRGN region = CreateRegionFromColorKey(&image, 0x10, 0x20, 0x30);
        ASSERT_NE(region, nullptr) << image.format.colorBits << " bits";
        const std::vector<RECT> rects = RegionRects(region);
        EXPECT_TRUE(SameRects(rects, expected)) << image.format.colorBits << " bits: " << Describe(rects);
        DeleteObject(region);
    }
    // 5-6-5 pixels compare with the key in their own form: 0xFF00FF and
    // 0xF803F8 both pack to 0xF81F.
    std::vector<uint16_t> r565 = {0xF81F, 0x001F, 0x07E0, 0xF81F};
    BASEIMAGE image565 = ImageOver(r565, 4, 1, SetR5g6b5ColorFormat);
    for (const uint32_t key : {0xFF00FFu, 0xF803F8u}) {
        const HRGN region = CreateRegionFromColorKey(&image565, key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF);
        ASSERT_NE(region, nullptr);
        EXPECT_TRUE(SameRects(RegionRects(region), {RowRun(1, 3, 0)})) << std::hex << key << ": " << Describe(RegionRects(region));
        DeleteObject(region);
    }

    BASEIMAGE none = {};
    EXPECT_EQ(CreateRegionFromColorKey(nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(CreateRegionFromColorKey(&none, 0, 0, 0), nullptr);
    BASEIMAGE compressed = images[1];
    compressed.format.compressedCode = 1;
    EXPECT_EQ(CreateRegionFromColorKey(&compressed, 0, 0, 0), nullptr);
}

TEST(WindowRegion, ImageFilesGiveTheRegionOfTheirNonZeroPixels)
{
    // A 24-bit picture: pure blue and pure red belong to the region, black not.
    const uint32_t k = 0x000000, b = 0x0000FF, r = 0xFF0000;
    const TempFile colour(L"qn-region-24.bmp", MakeBmp24(5, 2, {k, b, b, k, r, r, k, k, b, k}));
    ASSERT_EQ(SetWindowRegionFromImage(colour.path.c_str()), 0);
    ASSERT_EQ(HasWindowRegion(), 1);
    EXPECT_TRUE(SameRects(RegionRects(WindowState.windowRegion), {RowRun(1, 3, 0), RowRun(4, 5, 0), RowRun(0, 1, 1), RowRun(3, 4, 1)}))
        << Describe(RegionRects(WindowState.windowRegion));

    // 1-bit pixels have no byte size: they come as palette indexes.
    const TempFile mono(L"qn-region-1.bmp", MakeBmp1({"0110000011", "1000000001"}));
    ASSERT_EQ(SetWindowRegionFromImage(mono.path.c_str()), 0);
    EXPECT_TRUE(SameRects(RegionRects(WindowState.windowRegion), {RowRun(1, 3, 0), RowRun(8, 10, 0), RowRun(0, 1, 1), RowRun(9, 10, 1)}))
        << Describe(RegionRects(WindowState.windowRegion));

    // A file that cannot be read changes nothing; NULL forgets the region.
    const HRGN kept = WindowState.windowRegion;
    EXPECT_EQ(SetWindowRegionFromImage(L"qn-no-such-region.bmp"), -1);
    const TempFile cut(L"qn-region-cut.bmp", MakeBmp24(5, 2, {k, b, b, k, r, r, k, k, b, k}).substr(0, 60));
    EXPECT_EQ(SetWindowRegionFromImage(cut.path.c_str()), -1);
    EXPECT_EQ(WindowState.windowRegion, kept);
    EXPECT_EQ(SetWindowRegionFromImage(nullptr), 0);
    EXPECT_EQ(HasWindowRegion(), 0);
}

// ---- The layered pixel conversion -----------------------------------------------------------

namespace {

constexpr uint32_t KEY = 0x00FF00FF;   // the transparent colour of these cases

struct ConversionCase {
    const char *what;
    uint32_t source;
    LayeredConversion how;
    uint32_t expected;
};

uint32_t ConvertOne(uint32_t pixel, int (*setFormat)(COLORFORMAT *), const LayeredConversion &how)
{
    std::vector<uint32_t> source = {pixel};
    BASEIMAGE image = ImageOver(source, 1, 1, setFormat);
    uint32_t dest = 0xDEADBEEF;
    EXPECT_EQ(ConvertLayeredPixels(&image, &dest, 4, how), 0);
    return dest;
}

} // namespace

TEST(LayeredPixels, ArgbImagesWithPerPixelAlpha)
{
    const LayeredConversion straight = {1, 0, 0, KEY, 0}, premultiplied = {1, 1, 0, KEY, 0};
    const LayeredConversion keyedStraight = {1, 0, 1, KEY, 0}, keyedPremultiplied = {1, 1, 1, KEY, 0};
    const ConversionCase cases[] = {
        {"alpha 128, red 200 -> red 100", 0x80C80000, straight, 0x80640000},
        {"every channel times alpha >> 8", 0x40FF8010, straight, 0x403F2004},
        {"alpha 0 is cleared", 0x00FFFFFF, straight, 0},
        {"alpha 255 is copied", 0xFF123456, straight, 0xFF123456},
        {"the key colour without a keyed window stays", 0xFFFF00FF, straight, 0xFFFF00FF},
        {"the key colour of a keyed window is cleared", 0xFFFF00FF, keyedStraight, 0},
        {"a keyed window still clears alpha 0", 0x00123456, keyedStraight, 0},
        {"a keyed window premultiplies other pixels", 0x80C80000, keyedStraight, 0x80640000},
        {"premultiplied pixels are taken as they are", 0x80640000, premultiplied, 0x80640000},
        {"premultiplied key colour of a keyed window", 0x80FF00FF, keyedPremultiplied, 0},
    };
    for (const ConversionCase &c : cases) EXPECT_EQ(ConvertOne(c.source, SetArgb8ColorFormat, c.how), c.expected) << c.what;

    // Other formats are converted first: a 24-bit pixel is opaque, and a
    // keyed window clears the key colour whether premultiplied or not.
    std::vector<uint8_t> rgb = {0x56, 0x34, 0x12, 0xFF, 0x00, 0xFF};
    BASEIMAGE image = ImageOver(rgb, 2, 1, SetRgb8ColorFormat);
    image.pitch = 6;
    for (const LayeredConversion &how : {keyedStraight, keyedPremultiplied}) {
        uint32_t dest[2] = {1, 1};
        ASSERT_EQ(ConvertLayeredPixels(&image, dest, 8, how), 0);
        EXPECT_EQ(dest[0], 0xFF123456u);
        EXPECT_EQ(dest[1], 0u);
    }
}

TEST(LayeredPixels, OpaqueImagesWithTheTransparentColour)
{
    const LayeredConversion opaque = {0, 0, 1, KEY, 0};
    EXPECT_EQ(ConvertOne(0x00123456, SetXrgb8ColorFormat, opaque), 0xFF123456u);
    EXPECT_EQ(ConvertOne(0x77123456, SetXrgb8ColorFormat, opaque), 0xFF123456u | 0x77000000u);
    EXPECT_EQ(ConvertOne(0x00FF00FF, SetXrgb8ColorFormat, opaque), 0u);
    EXPECT_EQ(ConvertOne(0x99FF00FF, SetXrgb8ColorFormat, opaque), 0u) << "the spare byte is not compared";

    // 5-6-5 pixels compare with the key in 5-6-5 form (0xFF00FF and 0xF803F8
    // both pack to 0xF81F); the others widen as the display shows them.
    std::vector<uint16_t> r565 = {0xF81F, 0xF800, 0x001F, 0x0000};
    BASEIMAGE image = ImageOver(r565, 4, 1, SetR5g6b5ColorFormat);
    for (const uint32_t key : {0x00FF00FFu, 0x00F803F8u}) {
        uint32_t dest[4] = {1, 1, 1, 1};
        const LayeredConversion how = {0, 0, 1, key, 0};
        ASSERT_EQ(ConvertLayeredPixels(&image, dest, 16, how), 0);
        EXPECT_EQ(dest[0], 0u) << std::hex << key;
        EXPECT_EQ(dest[1], 0xFFFF0000u);
        EXPECT_EQ(dest[2], 0xFF0000FFu);
        EXPECT_EQ(dest[3], 0xFF000000u);
    }
    uint32_t almost[4];
    const LayeredConversion nearKey = {0, 0, 1, 0x00F804F8u, 0};   // packs to 0xF83F
    ASSERT_EQ(ConvertLayeredPixels(&image, almost, 16, nearKey), 0);
    EXPECT_NE(almost[0], 0u);

    // Other formats: converted, the key cleared, everything else opaque.
    std::vector<uint8_t> rgb = {0xFF, 0x00, 0xFF, 0x01, 0x02, 0x03};
    BASEIMAGE image24 = ImageOver(rgb, 2, 1, SetRgb8ColorFormat);
    image24.pitch = 6;
    uint32_t dest[2] = {1, 1};
    ASSERT_EQ(ConvertLayeredPixels(&image24, dest, 8, opaque), 0);
    EXPECT_EQ(dest[0], 0u);
    EXPECT_EQ(dest[1], 0xFF030201u);

    // The colour-key form of older systems: plain XRGB, the key kept for
    // UpdateLayeredWindow's own colour key.
    const LayeredConversion colourKey = {0, 0, 1, KEY, 1};
    EXPECT_EQ(ConvertOne(0x00FF00FF, SetXrgb8ColorFormat, colourKey) & 0x00FFFFFFu, 0x00FF00FFu);
    EXPECT_EQ(ConvertOne(0x00123456, SetXrgb8ColorFormat, colourKey) & 0x00FFFFFFu, 0x00123456u);
    uint32_t keyed565[4];
    ASSERT_EQ(ConvertLayeredPixels(&image, keyed565, 16, colourKey), 0);
    EXPECT_NE(keyed565[0] & 0x00FFFFFFu, 0u) << "the colour key form cleared a pixel";
}

TEST(LayeredPixels, UnusableImagesAreRefused)
{
    std::vector<uint32_t> pixels(4, 0);
    uint32_t dest[4];
    const LayeredConversion how = {1, 0, 0, KEY, 0};
    BASEIMAGE good = ImageOver(pixels, 2, 2, SetArgb8ColorFormat);
    BASEIMAGE compressed = good, empty = good, tooNarrow = good, noPixels = good, nibbles = good;
    compressed.format.compressedCode = 1;
    empty.width = 0;
    noPixels.pixels = nullptr;
    nibbles.format.colorBits = 4;
    nibbles.format.bytesPerPixel = 0;
    EXPECT_EQ(ConvertLayeredPixels(&good, dest, 8, how), 0);
    EXPECT_EQ(ConvertLayeredPixels(&compressed, dest, 8, how), -1);
    EXPECT_EQ(ConvertLayeredPixels(&empty, dest, 8, how), -1);
    EXPECT_EQ(ConvertLayeredPixels(&noPixels, dest, 8, how), -1);
    EXPECT_EQ(ConvertLayeredPixels(&nibbles, dest, 8, how), -1);
    EXPECT_EQ(ConvertLayeredPixels(&tooNarrow, dest, 4, how), -1) << "rows narrower than the image";
    EXPECT_EQ(ConvertLayeredPixels(nullptr, dest, 8, how), -1);
}

// ---- Under the virtual display --------------------------------------------------------------

namespace {

LRESULT CALLBACK BackdropProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// A plain window of one colour that another window can lie over, or take
// the foreground.
struct Backdrop {
    HWND window = nullptr;
    HBRUSH brush = nullptr;
    Backdrop(COLORREF colour, const RECT &rect)
    {
        brush = CreateSolidBrush(colour);
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = BackdropProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hbrBackground = brush;
        c.lpszClassName = L"QnBackdrop";
        RegisterClassExW(&c);
        window = CreateWindowExW(0, L"QnBackdrop", L"backdrop", WS_POPUP | WS_VISIBLE, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        UpdateWindow(window);
    }
    ~Backdrop()
    {
        DestroyWindow(window);
        UnregisterClassW(L"QnBackdrop", GetModuleHandleW(nullptr));
        DeleteObject(brush);
    }
};

struct WindowPicture : testing::Test {
    void TearDown() override
    {
        QnTest::EndSoftwareScreen();
        SetLayeredWindowMode(0);
        SetTransparentColorWindow(0);
        SetWindowRegionFromImage(nullptr);
        SetTransparentColorKey(0, 0, 0);
    }
};

LONG_PTR ExStyle() { return GetWindowLongPtrW(GetMainHwnd(), GWL_EXSTYLE); }

// Writes the back screen (16 or 32 bits) through its lock.
void FillScreen(const std::function<uint32_t(int, int)> &pixel)
{
    const GraphicsStateRecord &g = GraphicsState;
    const RECT whole = {0, 0, g.graphWidth, g.graphHeight};
    BASEIMAGE image;
    ASSERT_EQ(LockTargetScreenPixels(&whole, &image, SCREEN_BACK, 0, 0, 0, 0), 0);
    for (int y = 0; y < image.height; ++y) {
        uint8_t *row = static_cast<uint8_t *>(image.pixels) + y * image.pitch;
        for (int x = 0; x < image.width; ++x) {
            if (image.format.bytesPerPixel == 2) reinterpret_cast<uint16_t *>(row)[x] = static_cast<uint16_t>(pixel(x, y));
            else reinterpret_cast<uint32_t *>(row)[x] = pixel(x, y);
        }
    }
    UnlockTargetScreenPixels();
}

uint32_t ScreenPixel(int x, int y)
{
    const GraphicsStateRecord &g = GraphicsState;
    const RECT whole = {0, 0, g.graphWidth, g.graphHeight};
    BASEIMAGE image;
    if (LockTargetScreenPixels(&whole, &image, SCREEN_BACK, 0, 0, 1, 0) != 0) return 0xBAD0BAD0u;
    const uint8_t *row = static_cast<const uint8_t *>(image.pixels) + y * image.pitch;
    const uint32_t value = image.format.bytesPerPixel == 2 ? reinterpret_cast<const uint16_t *>(row)[x]
                                                           : reinterpret_cast<const uint32_t *>(row)[x] & 0xFFFFFFu;
    UnlockTargetScreenPixels();
    return value;
}

// The left half one colour, the right half another.
void FillScreenHalves(uint32_t left, uint32_t right)
{
    const int half = GraphicsState.graphWidth / 2;
    FillScreen([&](int x, int) { return x < half ? left : right; });
}

} // namespace

TEST_F(WindowPicture, TheLayeredSettingsRestyleTheWindow)
{
    ASSERT_TRUE(QnTest::StartSoftwareScreen(64, 48, 32));
    EXPECT_EQ(ExStyle() & WS_EX_LAYERED, 0);
    const struct {
        int layered, transparent;
        bool expected;
    } steps[] = {{1, 0, true}, {1, 1, true}, {0, 1, true}, {0, 0, false}};
    for (const auto &s : steps) {
        EXPECT_EQ(SetLayeredWindowMode(s.layered), 0);
        EXPECT_EQ(SetTransparentColorWindow(s.transparent), 0);
        EXPECT_EQ((ExStyle() & WS_EX_LAYERED) != 0, s.expected) << s.layered << ", " << s.transparent;
    }
}

TEST_F(WindowPicture, TheWindowGetsItsRegionAndLosesIt)
{
    const uint32_t k = 0x000000, w = 0xFFFFFF;
    // Set before start-up: applied when the window is created.
    const TempFile shape(L"qn-region-live.bmp", MakeBmp24(4, 2, {w, w, k, k, k, w, w, w}));
    ASSERT_EQ(SetWindowRegionFromImage(shape.path.c_str()), 0);
    ASSERT_TRUE(QnTest::StartSoftwareScreen(64, 48, 32));
    const HWND window = GetMainHwnd();
    const HRGN seen = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(window, seen), COMPLEXREGION);
    EXPECT_TRUE(SameRects(RegionRects(seen), {RowRun(0, 2, 0), RowRun(1, 4, 1)})) << Describe(RegionRects(seen));

    // Replaced while the window exists, the old one handed back to the system.
    const TempFile other(L"qn-region-live2.bmp", MakeBmp24(4, 2, {k, w, k, k, k, k, k, w}));
    ASSERT_EQ(SetWindowRegionFromImage(other.path.c_str()), 0);
    EXPECT_EQ(GetWindowRgn(window, seen), COMPLEXREGION);
    EXPECT_TRUE(SameRects(RegionRects(seen), {RowRun(1, 2, 0), RowRun(3, 4, 1)})) << Describe(RegionRects(seen));

    // From the screen: what is not the transparent colour.
    SetTransparentColorKey(255, 0, 255);
    SelectDrawTarget(SCREEN_BACK);
    FillScreenHalves(0xFF00FF, 0x123456);
    EXPECT_EQ(UpdateWindowRegionFromScreen(), 0);
    RECT box = {};
    EXPECT_EQ(GetWindowRgn(window, seen), SIMPLEREGION);
    GetRgnBox(seen, &box);
    EXPECT_EQ(box.left, 32);
    EXPECT_EQ(box.right, 64);
    EXPECT_EQ(box.bottom, 48);

    EXPECT_EQ(SetWindowRegionFromImage(nullptr), 0);
    EXPECT_EQ(GetWindowRgn(window, seen), ERROR) << "the window kept its shape";
    DeleteObject(seen);
}


namespace {

// Where the layered window's pixels start on the screen: below the caption
// rows at the window's outer corner.
POINT LayeredOrigin()
{
    RECT outer;
    GetWindowRect(GetMainHwnd(), &outer);
    return POINT{outer.left, outer.top + WindowState.captionHeight};
}

// A window of known colour under the engine's, which is then raised above it.
struct LayeredScene {
    Backdrop *backdrop = nullptr;
    explicit LayeredScene(COLORREF colour)
    {
        RECT outer;
        GetWindowRect(GetMainHwnd(), &outer);
        const RECT behind = {outer.left - 20, outer.top - 20, outer.right + 20, outer.bottom + 40};
        backdrop = new Backdrop(colour, behind);
        SetWindowPos(GetMainHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    ~LayeredScene() { delete backdrop; }
};

constexpr uint32_t BACKDROP = 0x2040C0;

} // namespace

TEST_F(WindowPicture, TheFlipShowsTheLayeredWindowOverWhatLiesBehind)
{
    // Both layered settings on: the flip hands the screen to the layered
    // window, the transparent colour clear, the rest opaque; at 16 bits the
    // key is compared in 5-6-5 form.
    const struct {
        int bits;
        uint32_t key, colour, shown;
    } cases[] = {{32, 0xFF00FF, 0x30C060, 0x30C060}, {16, 0xF81F, 0x07E0, 0x00FF00}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits");
        ASSERT_TRUE(QnTest::StartSoftwareScreen(64, 48, c.bits));
        SetTransparentColorKey(255, 0, 255);
        SetLayeredWindowMode(1);
        SetTransparentColorWindow(1);
        LayeredScene scene(RGB(0x20, 0x40, 0xC0));
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        FillScreen([&](int x, int y) { return x < 32 && y >= 8 ? c.key : c.colour; });
        EXPECT_EQ(PresentScreenDirect(), 0);
        // The same size again: the bitmap is kept.
        const HBITMAP bitmap = WindowState.layeredBitmap;
        EXPECT_EQ(PresentScreenDirect(), 0);
        EXPECT_EQ(WindowState.layeredBitmap, bitmap);
        QnTest::PumpWindowFor(150);
        QnTest::Screenshot shot;
        ASSERT_TRUE(QnTest::TakeScreenshot(&shot));
        const POINT origin = LayeredOrigin();
        EXPECT_EQ(QnTest::CompareScreenshotArea(shot, origin.x, origin.y, 64, 48,
                              [&](int x, int y) { return x < 32 && y >= 8 ? BACKDROP : c.shown; }),
                  "");
        QnTest::EndSoftwareScreen();
        SetLayeredWindowMode(0);
        SetTransparentColorWindow(0);
    }
}

TEST_F(WindowPicture, AnImageWithPerPixelAlphaOnTheLayeredWindow)
{
    ASSERT_TRUE(QnTest::StartSoftwareScreen(64, 48, 32));
    SetLayeredWindowMode(1);
    LayeredScene scene(RGB(0x20, 0x40, 0xC0));
    // Bands: opaque red, clear, white at alpha 128, opaque green; a frame of
    // 8 pixels round it that only the rectangle form leaves out.
    std::vector<uint32_t> argb(80 * 64, 0xFF000000u);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            argb[(y + 8) * 80 + x + 8] = x < 16 ? 0xFFC00000u : x < 32 ? 0x00FFFFFFu : x < 48 ? 0x80FFFFFFu : 0xFF30C060u;
    BASEIMAGE image = ImageOver(argb, 80, 64, SetArgb8ColorFormat);
    EXPECT_EQ(ShowBaseImageRectOnLayeredWindow(&image, 8, 8, 72, 56), 0);
    EXPECT_EQ(ShowBaseImageRectOnLayeredWindow(&image, 8, 8, 81, 56), -1) << "a rectangle past the image";
    QnTest::PumpWindowFor(150);
    QnTest::Screenshot shot;
    ASSERT_TRUE(QnTest::TakeScreenshot(&shot));
    const POINT origin = LayeredOrigin();
    // The virtual display has no compositor: a partly clear pixel shows its
    // premultiplied colour (255 x 128 >> 8 = 0x7F), a clear one what lies behind.
    EXPECT_EQ(QnTest::CompareScreenshotArea(shot, origin.x, origin.y, 64, 48,
                          [](int x, int) {
                              return x < 16 ? 0xC00000u : x < 32 ? BACKDROP : x < 48 ? 0x7F7F7Fu : 0x30C060u;
                          }),
              "");
}

namespace {

// Messages of this thread dispatched without the engine's pump, which would
// wait while the window is inactive.
void DispatchFor(int milliseconds)
{
    const DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    } while (GetTickCount() - start < static_cast<DWORD>(milliseconds));
}

uint32_t PicturePixel(int x, int y) { return y < 24 ? (x < 32 ? 0xC08040u : 0x4080C0u) : 0x60A020u; }

} // namespace

TEST_F(WindowPicture, WhileInactiveThePictureAnswersPaintingAndNoFrameIsShown)
{
    ASSERT_TRUE(QnTest::StartSoftwareScreen(64, 48, 32));
    const HWND window = GetMainHwnd();
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    FillScreen([](int x, int) { return x < 32 ? 0x112233u : 0x445566u; });
    ASSERT_EQ(PresentScreenDirect(), 0);

    std::vector<uint32_t> picture(64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture[y * 64 + x] = PicturePixel(x, y);
    const std::string file = MakeBmp24(64, 48, picture);
    EXPECT_EQ(SetInactivePictureFromMemory(nullptr, 10), 0);
    EXPECT_EQ(HasInactivePicture(), 0);
    EXPECT_EQ(SetInactivePictureFromMemory(file.data(), 40), -1) << "a cut file";
    ASSERT_EQ(SetInactivePictureFromMemory(file.data(), static_cast<int>(file.size())), 0);
    ASSERT_EQ(HasInactivePicture(), 1);
    EXPECT_GT(WindowState.inactivePictureGraph, 0);

    // Another window takes the foreground, away from the engine's.
    RECT outer;
    GetWindowRect(window, &outer);
    Backdrop other(RGB(0, 0, 0), RECT{outer.right + 10, outer.top, outer.right + 60, outer.top + 40});
    SetForegroundWindow(other.window);
    DispatchFor(100);
    ASSERT_EQ(IsWindowActive(), 0);

    // A new frame drawn and shown in the background by the program itself,
    // then a partial repaint: the picture is shown again, no repaint of the
    // frame is left pending, and the frame stays on the back screen.
    FillScreen([](int x, int) { return x < 32 ? 0x778899u : 0xAABBCCu; });
    ASSERT_EQ(PresentScreenDirect(), 0);
    DispatchFor(50);
    RECT part = {0, 0, 10, 10};
    InvalidateRect(window, &part, FALSE);
    UpdateWindow(window);
    EXPECT_EQ(WindowState.repaintRequested, 0);
    EXPECT_EQ(WindowState.alwaysRun, 0) << "always run was not put back";
    EXPECT_EQ(WindowState.drawingInactivePicture, 0);
    EXPECT_EQ(ScreenPixel(5, 5), 0x778899u) << "the frame under the picture was not put back";
    EXPECT_EQ(ScreenPixel(40, 40), 0xAABBCCu);
    DispatchFor(150);
    EXPECT_EQ(QnTest::CompareClientArea(window, 64, 48, PicturePixel), "");
}

TEST_F(WindowPicture, PaintingFillsBeforeStartUpAndRepaintsTheScreenAfter)
{
    // Before start-up: the update rectangle is filled with the background
    // colour, black when none is set; disabled painting does nothing.
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    auto *pixels = static_cast<uint32_t *>(bits);
    const RECT left = {0, 0, 4, 4}, right = {4, 0, 8, 4};
    std::fill(pixels, pixels + 32, 0x00FFFFFFu);
    EXPECT_EQ(SetWindowPaintEnabled(0), 0);
    WindowState.paintedOnce = 0;
    EXPECT_EQ(PaintWindow(dc, &left, 0), 0);
    GdiFlush();
    EXPECT_EQ(WindowState.paintedOnce, 1);
    EXPECT_EQ(pixels[0], 0x00FFFFFFu) << "painting was disabled";
    SetWindowPaintEnabled(1);
    EXPECT_EQ(PaintWindow(dc, &left, 0), 0);
    SetScreenClearColor(0x12, 0x34, 0x56);
    EXPECT_EQ(PaintWindow(dc, &right, 0), 0);
    GdiFlush();
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0u);
    EXPECT_EQ(pixels[4] & 0xFFFFFFu, 0x123456u);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    SetScreenClearColor(0, 0, 0);

    // After start-up: a repaint of the whole client area presents the last
    // screen at once; a partial one is left to the pump the first time.
    ASSERT_TRUE(QnTest::StartSoftwareScreen(64, 48, 32));
    const HWND window = GetMainHwnd();
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    FillScreen([](int x, int) { return x < 32 ? 0x102030u : 0x405060u; });
    const HDC windowDc = GetDC(window);
    RECT client;
    GetClientRect(window, &client);
    RECT corner = {0, 0, 8, 8};
    EXPECT_EQ(PaintWindow(windowDc, &corner, 0), 0);
    EXPECT_EQ(WindowState.repaintRequested, 1);
    WindowState.repaintRequested = 0;
    EXPECT_EQ(PaintWindow(windowDc, &client, 0), 0);
    ReleaseDC(window, windowDc);
    QnTest::PumpWindowFor(100);
    EXPECT_EQ(QnTest::CompareClientArea(window, 64, 48, [](int x, int) { return x < 32 ? 0x102030u : 0x405060u; }), "");
}
