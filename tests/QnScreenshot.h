// Screenshots of the X screen the tests' windows are shown on, as a person
// would see them: ImageMagick's import of the root window, run as a Unix
// program from inside Wine, read back into 24-bit pixels.
#pragma once

#include "QnLogCapture.h"
#include "QnTestProcess.h"
#include "Quarn/QnSystem.h"

#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace QnTest {

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;   // 0xRRGGBB, row after row

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

namespace detail {

// Reads a binary PPM (P6, maximum value 255); false for anything else or a
// file shorter than its header says.
inline bool ParsePpm(const std::string &bytes, Screenshot *shot)
{
    size_t at = 0;
    // The header's four tokens, with comments skipped.
    auto token = [&]() -> std::string {
        for (;;) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
                continue;
            }
            break;
        }
        const size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(start, at - start);
    };
    if (token() != "P6") return false;
    const int width = std::atoi(token().c_str());
    const int height = std::atoi(token().c_str());
    if (token() != "255" || width <= 0 || height <= 0) return false;
    ++at;   // the single white-space byte before the pixels
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (bytes.size() < at + count * 3) return false;
    shot->width = width;
    shot->height = height;
    shot->pixels.resize(count);
    for (size_t i = 0; i < count; ++i, at += 3)
        shot->pixels[i] = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
                          static_cast<unsigned char>(bytes[at + 2]);
    return true;
}

} // namespace detail

// Takes the whole X screen; false when the screenshot program cannot run or
// its picture cannot be read.
inline bool TakeScreenshot(Screenshot *shot)
{
    // ImageMagick's import is a Unix program: it writes to a Unix path, which
    // the Wine prefix shows under Z:.
    // Every Wine prefix of a test session shares /tmp, and process numbers
    // repeat between prefixes: the file's name is claimed before the
    // program writes it.
    std::wstring name, windowsName;
    for (unsigned n = 0;; ++n) {
        name = L"/tmp/qn-screenshot-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n) + L".ppm";
        windowsName = L"Z:" + name;
        for (wchar_t &c : windowsName)
            if (c == L'/') c = L'\\';
        const HANDLE claim = CreateFileW(windowsName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (claim != INVALID_HANDLE_VALUE) {
            CloseHandle(claim);
            break;
        }
        if (GetLastError() != ERROR_FILE_EXISTS || n == 1000) return false;
    }
    std::wstring command = L"Z:\\usr\\bin\\import -window root -depth 8 ppm:" + name;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        DeleteFileW(windowsName.c_str());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // A Unix program's handle does not tell when it has finished, so the file
    // is read until it holds a whole picture.
    bool read = false;
    const ULONGLONG end = GetTickCount64() + HANG_BOUND_MS;
    while (!read && GetTickCount64() < end) {
        Sleep(100);
        read = detail::ParsePpm(ReadFileBytes(windowsName), shot);
    }
    Sleep(100);   // let the program close the file before it goes
    DeleteFileW(windowsName.c_str());
    return read;
}

// Runs the engine's message pump for a while, so that what was presented
// reaches the X server before a screenshot.
inline void PumpWindowFor(int milliseconds)
{
    const DWORD start = GetTickCount();
    do {
        Quarn::PumpWindowMessagesLocked();
        Sleep(5);
    } while (GetTickCount() - start < static_cast<DWORD>(milliseconds));
}

// width x height of the window's client area as 0x00RRGGBB, through its
// device context; empty when the copy fails.
inline std::vector<uint32_t> ClientPixels(HWND window, int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void *bits = nullptr;
    const HDC windowDc = GetDC(window);
    const HDC memoryDc = CreateCompatibleDC(windowDc);
    const HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint32_t> pixels;
    if (bitmap != nullptr) {
        const HGDIOBJ old = SelectObject(memoryDc, bitmap);
        if (BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY)) {
            const uint32_t *first = static_cast<const uint32_t *>(bits);
            pixels.assign(first, first + static_cast<size_t>(width) * height);
        }
        SelectObject(memoryDc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return pixels;
}

// Lets the window's pending paints run and drops any left: the engine
// answers WM_PAINT by presenting the whole back screen, which would cover a
// picture drawn straight into the window (a window blit, a sub-rectangle
// flip) if it came after it.
inline void SettleWindowPaints(HWND window)
{
    PumpWindowFor(60);
    ValidateRect(window, nullptr);
}

// A 5-6-5 pixel as the 24-bit X screen shows it: each channel widened by
// repeating its top bits.
inline uint32_t WidenedPixel(uint16_t pixel)
{
    const uint32_t r5 = pixel >> 11, g6 = (pixel >> 5) & 63, b5 = pixel & 31;
    return (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
}

// Compares width x height of a screenshot from (left, top) with the expected
// colours (0xRRGGBB); empty when all agree, else the number of differing
// pixels and the first of them.
inline std::string CompareScreenshotArea(const Screenshot &shot, int left, int top, int width, int height,
                                         const std::function<uint32_t(int, int)> &expected)
{
    if (left < 0 || top < 0 || left + width > shot.width || top + height > shot.height)
        return "the area lies outside the X screen";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t seen = shot.at(left + x, top + y), want = expected(x, y);
            if (seen == want) continue;
            if (wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at (%d, %d): %06X, expected %06X", x, y, seen, want);
                first = text;
            }
        }
    return wrong == 0 ? std::string() : std::to_string(wrong) + " pixels differ, " + first;
}

// The same for width x height of the screen from the window's client origin.
inline std::string CompareClientArea(HWND window, int width, int height,
                                     const std::function<uint32_t(int, int)> &expected)
{
    Screenshot shot;
    if (!TakeScreenshot(&shot)) return "no screenshot of the X screen";
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    return CompareScreenshotArea(shot, origin.x, origin.y, width, height, expected);
}

} // namespace QnTest
