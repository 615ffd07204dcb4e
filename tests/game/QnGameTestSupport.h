// What the game's test programs share: scripted key and pad states fed
// through the game's input seams, a fake clock whose sleeps advance it, a
// recorder of message boxes, and a working folder the test switches into
// (optionally a copy of the game's folder: its archive, its font and its
// "option.ini").
#pragma once

#include "GameSeams.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace QnGameTest {

// ---- Scripted input ------------------------------------------------------------

struct ScriptedInputRecord {
    uint8_t keys[256];
    uint32_t padBits;
    int padReads;        // reads of pad 1
    int otherPadReads;   // reads of any other pad
};

inline ScriptedInputRecord ScriptedInput;

inline int ReadScriptedKeys(uint8_t keys[256])
{
    for (int i = 0; i < 256; ++i) keys[i] = ScriptedInput.keys[i];
    return 0;
}

inline int ReadScriptedPad(int pad)
{
    if (pad != 1) {
        ++ScriptedInput.otherPadReads;
        return 0;
    }
    ++ScriptedInput.padReads;
    return static_cast<int>(ScriptedInput.padBits);
}

inline void UseScriptedInput()
{
    ScriptedInput = {};
    GameSeams.readKeyState = ReadScriptedKeys;
    GameSeams.readPadBits = ReadScriptedPad;
}

// ---- Fake clock ------------------------------------------------------------------

struct FakeClockRecord {
    int64_t now;               // microseconds
    std::vector<int> sleeps;   // every sleep asked for, in milliseconds
};

inline FakeClockRecord FakeClock;

inline int64_t ReadFakeClock() { return FakeClock.now; }

// A sleep of n ms passes exactly n ms; a yield passes one microsecond.
inline void SleepFakeClock(int ms)
{
    FakeClock.sleeps.push_back(ms);
    FakeClock.now += ms > 0 ? int64_t{ms} * 1000 : 1;
}

inline void UseFakeClock(int64_t start)
{
    FakeClock = {};
    FakeClock.now = start;
    GameSeams.readMicroseconds = ReadFakeClock;
    GameSeams.sleepMilliseconds = SleepFakeClock;
}

// A clock a second further on at every read: each frame is late beyond
// catching up, so the pacing never waits and frames run back to back.
inline int64_t ReadRacingClock()
{
    static int64_t now = 0;
    return now += 1000000;
}
inline void SkipSleep(int) {}

inline void RunUnpaced()
{
    GameSeams.readMicroseconds = ReadRacingClock;
    GameSeams.sleepMilliseconds = SkipSleep;
}

// ---- Message boxes -----------------------------------------------------------------

struct MessagesRecord {
    std::vector<std::string> texts;   // in the program's code page
};

inline MessagesRecord Messages;

inline void RecordMessage(const char *text) { Messages.texts.emplace_back(text); }

inline void RecordMessages()
{
    Messages = {};
    GameSeams.showMessage = RecordMessage;
}

// ---- Files and folders ---------------------------------------------------------------

inline void RemoveTree(const std::wstring &path)
{
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

inline std::string ReadWholeFile(const std::wstring &path, bool *exists = nullptr)
{
    std::string bytes;
    FILE *file = _wfopen(path.c_str(), L"rb");
    if (exists != nullptr) *exists = file != nullptr;
    if (file == nullptr) return bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

inline bool WriteWholeFile(const std::wstring &path, const std::string &bytes)
{
    FILE *file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A fresh temporary folder made the current folder for the object's life.
// With a game folder given, its "GameData.qna", "font" and (when asked)
// "option.ini" are copied in first.
class WorkFolder {
public:
    explicit WorkFolder(const wchar_t *gameFolder = nullptr, bool copyOptions = true)
    {
        wchar_t base[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, base);
        static LONG counter = 0;
        for (;;) {
            path_ = std::wstring(base) + L"QnGame" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                    std::to_wstring(InterlockedIncrement(&counter));
            if (CreateDirectoryW(path_.c_str(), nullptr)) break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                ADD_FAILURE() << "cannot create a temporary folder";
                break;
            }
        }
        if (gameFolder != nullptr) {
            const std::wstring from = gameFolder;
            EXPECT_TRUE(CopyFileW((from + L"\\GameData.qna").c_str(), file(L"GameData.qna").c_str(), FALSE));
            CreateDirectoryW(file(L"font").c_str(), nullptr);
            EXPECT_TRUE(CopyFileW((from + L"\\font\\PixelMplus10-Regular.ttf").c_str(),
                                  file(L"font\\PixelMplus10-Regular.ttf").c_str(), FALSE));
            if (copyOptions) { EXPECT_TRUE(CopyFileW((from + L"\\option.ini").c_str(), file(L"option.ini").c_str(), FALSE)); }
        }
        GetCurrentDirectoryW(MAX_PATH + 1, saved_);
        SetCurrentDirectoryW(path_.c_str());
    }
    ~WorkFolder()
    {
        SetCurrentDirectoryW(saved_);
        RemoveTree(path_);
    }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    const std::wstring &path() const { return path_; }
    std::wstring file(const std::wstring &name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
    wchar_t saved_[MAX_PATH + 1] = {};
};

} // namespace QnGameTest

namespace QnGameTest {

// ---- Window capture ------------------------------------------------------------------

// The window's client area as the player sees it, read back from its device
// context, each 2 x 2 block of the magnified window taken as one screen
// pixel and reduced to R5G6B5, the screen's own format.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels;

    uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Capture &other) const = default;
};

inline uint16_t ToR5G6B5(uint32_t rgb)
{
    return static_cast<uint16_t>(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
}

inline bool CaptureWindow(HWND window, Capture *capture, int scale = 2)
{
    RECT client = {};
    if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return false;
    const int width = client.right;
    const int height = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    const HDC windowDc = GetDC(window);
    const HDC memoryDc = CreateCompatibleDC(windowDc);
    const HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap != nullptr;
    if (ok) {
        const HGDIOBJ old = SelectObject(memoryDc, bitmap);
        ok = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != 0;
        GdiFlush();
        capture->width = width / scale;
        capture->height = height / scale;
        capture->pixels.assign(static_cast<size_t>(capture->width) * capture->height, 0);
        const uint32_t *pixels = static_cast<const uint32_t *>(bits);
        for (int y = 0; y < capture->height; ++y)
            for (int x = 0; x < capture->width; ++x)
                capture->pixels[static_cast<size_t>(y) * capture->width + x] =
                    ToR5G6B5(pixels[static_cast<size_t>(y) * scale * width + x * scale] & 0xFFFFFF);
        SelectObject(memoryDc, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return ok;
}

} // namespace QnGameTest
