// Game.exe as a player starts it, in a temporary copy of its folder (the
// archive, the font, "option.ini"): the window's caption and client size
// (320 x 240 magnified by the setting), its icon in the caption, message
// boxes (dismissed and recorded: none when everything is there, the settings
// box when "option.ini" is missing), and a clean end on WM_CLOSE with exit
// code 0 and the settings written back as they were read. Also the icon
// resource both executables carry, against the generator's icon file.

#include "QnGameTestSupport.h"
#include "QnScreenshot.h"
#include "QnTestProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr wchar_t Caption[] = L"霧山奇譚_体験版";
constexpr char DefaultOptions[] = "0,1,2,3,6,7,11,12,13\r\n208,203,205,200,44,45,42,57,28\r\n2\r\n";

struct WatchRecord {
    DWORD processId;
    HWND window;
    std::vector<std::wstring> boxes;   // texts of the message boxes seen
};

BOOL CALLBACK ChildText(HWND child, LPARAM param)
{
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (_wcsicmp(className, L"Static") == 0) {
        wchar_t text[512] = {};
        GetWindowTextW(child, text, 512);
        if (text[0] != 0) *reinterpret_cast<std::wstring *>(param) = text;
    }
    return TRUE;
}

BOOL CALLBACK Watch(HWND window, LPARAM param)
{
    WatchRecord *watch = reinterpret_cast<WatchRecord *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != watch->processId) return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (wcscmp(className, L"#32770") == 0 && IsWindowVisible(window)) {
        std::wstring text;
        EnumChildWindows(window, ChildText, reinterpret_cast<LPARAM>(&text));
        watch->boxes.push_back(text);
        PostMessageW(window, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    // The engine names its window class after the program's caption.
    if (wcscmp(className, Caption) == 0 && IsWindowVisible(window)) watch->window = window;
    return TRUE;
}

// ---- The icon ------------------------------------------------------------------------

constexpr int ICON_RESOURCE = 102;

// One square picture of an icon: 0xRRGGBB pixels, row after row from the top.
struct IconPicture {
    int size = 0;
    std::vector<uint32_t> pixels;
};

uint32_t LittleEndian(const std::string &bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The picture of `size` pixels in an .ico file of 32-bit bitmaps, as the
// game's generator writes them; size 0 when there is none.
IconPicture IconFilePicture(const std::wstring &path, int size)
{
    IconPicture picture;
    const std::string bytes = QnGameTest::ReadWholeFile(path);
    if (bytes.size() < 6 || LittleEndian(bytes, 2, 2) != 1) return picture;
    const uint32_t count = LittleEndian(bytes, 4, 2);
    for (uint32_t i = 0; i < count && 6 + 16 * (i + 1) <= bytes.size(); ++i) {
        const size_t entry = 6 + 16 * i;
        if (static_cast<unsigned char>(bytes[entry]) != size) continue;
        const size_t at = LittleEndian(bytes, entry + 12, 4);
        const size_t pixelBytes = static_cast<size_t>(size) * size * 4;
        if (at + 40 + pixelBytes > bytes.size() || LittleEndian(bytes, at + 14, 2) != 32) return picture;
        picture.size = size;
        picture.pixels.resize(static_cast<size_t>(size) * size);
        // Rows are stored from the bottom, each pixel blue, green, red, alpha.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                picture.pixels[static_cast<size_t>(y) * size + x] =
                    LittleEndian(bytes, at + 40 + (static_cast<size_t>(size - 1 - y) * size + x) * 4, 3);
        return picture;
    }
    return picture;
}

// The picture of `size` pixels of an executable's icon resource as the
// system reads it from the file and draws it; size 0 when it has none.
IconPicture ExecutableIconPicture(const std::wstring &path, int size)
{
    IconPicture picture;
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return picture;
    const HICON icon =
        static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON, size, size, 0));
    if (icon != nullptr) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = size;
        info.bmiHeader.biHeight = -size;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void *bits = nullptr;
        const HDC dc = CreateCompatibleDC(nullptr);
        const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap != nullptr) {
            const HGDIOBJ old = SelectObject(dc, bitmap);
            if (DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL)) {
                GdiFlush();
                picture.size = size;
                picture.pixels.resize(static_cast<size_t>(size) * size);
                std::memcpy(picture.pixels.data(), bits, picture.pixels.size() * 4);
                for (uint32_t &p : picture.pixels) p &= 0xFFFFFF;
            }
            SelectObject(dc, old);
            DeleteObject(bitmap);
        }
        DeleteDC(dc);
        DestroyIcon(icon);
    }
    FreeLibrary(module);
    return picture;
}

// Whether the picture shows, pixel for pixel, in the window's frame above
// its client area, where the system draws the caption's small icon.
bool CaptionShows(HWND window, const IconPicture &icon)
{
    RECT outer = {};
    GetWindowRect(window, &outer);
    POINT client = {0, 0};
    ClientToScreen(window, &client);
    QnTest::Screenshot shot;
    if (icon.size == 0 || !QnTest::TakeScreenshot(&shot)) return false;
    const int right = std::min<int>(outer.right, shot.width), bottom = std::min<int>(client.y, shot.height);
    for (int top = std::max<int>(outer.top, 0); top + icon.size <= bottom; ++top)
        for (int left = std::max<int>(outer.left, 0); left + icon.size <= right; ++left) {
            bool same = true;
            for (int y = 0; y < icon.size && same; ++y)
                for (int x = 0; x < icon.size && same; ++x)
                    same = shot.at(left + x, top + y) == icon.pixels[static_cast<size_t>(y) * icon.size + x];
            if (same) return true;
        }
    return false;
}

// ---- Running the game -----------------------------------------------------------------

struct GameRun {
    std::vector<std::wstring> boxes;
    std::wstring caption;
    RECT client = {};
    bool windowSeen = false;
    bool iconInCaption = false;
    DWORD exitCode = 1;
    bool ended = false;
};

// Starts the game in the current folder, answers its boxes, waits for its
// window (and, when a picture is given, for that picture in its caption),
// asks it to close and waits for the end.
GameRun RunGameOnce(const IconPicture *captionIcon = nullptr)
{
    GameRun run;
    PROCESS_INFORMATION process = {};
    DWORD error = 0;
    if (!QnTest::StartProcess(nullptr, QN_GAME_EXE, &process, &error)) {
        ADD_FAILURE() << "cannot start the game: " << error;
        return run;
    }
    // The bounds (a minute each) only catch a game that hangs: a busy
    // machine may take long to start or end a process.
    constexpr int HANG_STEPS = 1200;   // of 50 ms
    WatchRecord watch = {process.dwProcessId, nullptr, {}};
    for (int i = 0; i < HANG_STEPS && watch.window == nullptr; ++i) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
        EnumWindows(Watch, reinterpret_cast<LPARAM>(&watch));
        Sleep(50);
    }
    if (watch.window != nullptr) {
        run.windowSeen = true;
        wchar_t caption[64] = {};
        GetWindowTextW(watch.window, caption, 64);
        run.caption = caption;
        GetClientRect(watch.window, &run.client);
        Sleep(300);   // a few frames
        // The frame is painted by the time the window shows; a few more
        // pictures only cover a display that is slow to show it.
        for (int i = 0; captionIcon != nullptr && i < 20 && !run.iconInCaption; ++i)
            run.iconInCaption = CaptionShows(watch.window, *captionIcon);
        PostMessageW(watch.window, WM_CLOSE, 0, 0);
    }
    // Boxes at the end are answered too.
    for (int i = 0; i < HANG_STEPS; ++i) {
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
            run.ended = true;
            break;
        }
        watch.window = nullptr;
        EnumWindows(Watch, reinterpret_cast<LPARAM>(&watch));
    }
    if (!run.ended) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.boxes = watch.boxes;
    return run;
}

} // namespace

// Each executable carries the generator's icon as resource 102, in every
// size the file holds.
void ExpectTheGeneratedIcon(const std::wstring &executable)
{
    for (const int size : {16, 32, 48}) {
        const IconPicture drawn = IconFilePicture(QN_GAME_ICON, size);
        ASSERT_EQ(drawn.size, size) << "the generator's icon has no picture of " << size;
        const IconPicture carried = ExecutableIconPicture(executable, size);
        ASSERT_EQ(carried.size, size) << "no icon resource " << ICON_RESOURCE << " of " << size;
        EXPECT_EQ(carried.pixels, drawn.pixels) << "size " << size;
    }
}

TEST(GameSmoke, TheExecutableCarriesTheGeneratedIcon) { ExpectTheGeneratedIcon(QN_GAME_EXE); }

TEST(GameSmoke, TheShippedThirtyTwoBitExecutableCarriesTheGeneratedIcon)
{
    // It cannot run here, but its resources can be read.
    if (GetFileAttributesW(QN_GAME_EXE_32) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "the 32-bit tree is not built (the test command builds it first)";
    ExpectTheGeneratedIcon(QN_GAME_EXE_32);
}

TEST(GameSmoke, OpensItsWindowAndClosesCleanlyLeavingTheSettingsAsTheyWere)
{
    QnGameTest::WorkFolder folder(QN_GAME_DIR);
    const std::string before = QnGameTest::ReadWholeFile(folder.file(L"option.ini"));
    ASSERT_EQ(before, DefaultOptions);
    // The window class's icon, not the system's default one, is what the
    // caption shows.
    const IconPicture small = IconFilePicture(QN_GAME_ICON, 16);
    ASSERT_EQ(small.size, 16);
    const GameRun run = RunGameOnce(&small);
    ASSERT_TRUE(run.windowSeen) << "the game did not open its window";
    EXPECT_EQ(run.caption, Caption);
    EXPECT_TRUE(run.iconInCaption) << "the caption does not show the game's icon";
    EXPECT_EQ(run.client.right, 640);
    EXPECT_EQ(run.client.bottom, 480);
    EXPECT_TRUE(run.ended) << "the game did not close";
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty()) << "first box: " << (run.boxes.empty() ? "" : "seen");
    EXPECT_EQ(QnGameTest::ReadWholeFile(folder.file(L"option.ini")), before);
}

TEST(GameSmoke, MagnificationThreeOpensANineHundredSixtyBySevenHundredTwentyWindow)
{
    QnGameTest::WorkFolder folder(QN_GAME_DIR, false);
    const std::string options = "1,2,3,4,5,6,7,8,9\r\n30,31,32,33,34,35,36,37,38\r\n3\r\n";
    ASSERT_TRUE(QnGameTest::WriteWholeFile(folder.file(L"option.ini"), options));
    const GameRun run = RunGameOnce();
    ASSERT_TRUE(run.windowSeen);
    EXPECT_EQ(run.client.right, 960);
    EXPECT_EQ(run.client.bottom, 720);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(QnGameTest::ReadWholeFile(folder.file(L"option.ini")), options);
}

TEST(GameSmoke, WithoutSettingsTheBoxIsShownBeforeTheWindowAndTheDefaultsAreWritten)
{
    QnGameTest::WorkFolder folder(QN_GAME_DIR, false);
    const GameRun run = RunGameOnce();
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], L"オプション設定の読み込みに失敗しました。デフォルト設定をロードします。");
    ASSERT_TRUE(run.windowSeen);
    EXPECT_EQ(run.client.right, 640);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(QnGameTest::ReadWholeFile(folder.file(L"option.ini")), DefaultOptions);
}
