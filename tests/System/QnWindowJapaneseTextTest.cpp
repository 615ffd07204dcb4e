// Japanese in what the system itself draws for a program: the window caption
// and a message box. The test prefix (like the game command's) maps the
// system's caption and dialog faces to an installed Japanese font; without
// it every character shows the same empty box. Two texts made of the same
// characters in another order therefore look alike only when the glyphs are
// missing, and that is what these tests look for in pictures of the real
// windows.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A picture of the window's (x, y, width, height) area, its non-client
// part included, as the window's DC gives it back.
std::vector<uint32_t> Capture(HWND window, int x, int y, int width, int height)
{
    HDC dc = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, dc, x, y, SRCCOPY);
    GdiFlush();
    const auto *p = static_cast<const uint32_t *>(bits);
    std::vector<uint32_t> pixels(p, p + static_cast<size_t>(width) * height);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, dc);
    return pixels;
}

void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// The caption bar of a shown window with that text.
std::vector<uint32_t> CaptionPicture(const wchar_t *caption)
{
    HWND window = CreateWindowExW(0, L"STATIC", caption, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 320, 120, nullptr,
                                  nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    if (window == nullptr) return {};
    for (int i = 0; i < 20; ++i) Pump();
    RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // Everything above the client area: the frame's top and the caption.
    const int top = origin.y - outer.top;
    std::vector<uint32_t> picture = Capture(window, 0, 0, outer.right - outer.left, top);
    DestroyWindow(window);
    Pump();
    return picture;
}

struct BoxCapture {
    const wchar_t *text;
    std::vector<uint32_t> picture;
};

// Waits for the message box of this process, takes its picture and closes it.
DWORD WINAPI CaptureMessageBox(void *parameter)
{
    auto *capture = static_cast<BoxCapture *>(parameter);
    HWND box = nullptr;
    // Shown once its dialog has been set up; the bound only keeps a fault
    // from hanging the test.
    for (int i = 0; i < 30000 && (box == nullptr || !IsWindowVisible(box)); ++i) {
        box = FindWindowW(L"#32770", L"Quarn test");
        if (box == nullptr || !IsWindowVisible(box)) Sleep(1);
    }
    if (box == nullptr) return 1;
    // Painted now, by the box's own thread, before the picture is taken.
    RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r;
    GetWindowRect(box, &r);
    capture->picture = Capture(box, 0, 0, r.right - r.left, r.bottom - r.top);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

std::vector<uint32_t> MessageBoxPicture(const wchar_t *text)
{
    BoxCapture capture = {text, {}};
    HANDLE thread = CreateThread(nullptr, 0, CaptureMessageBox, &capture, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    MessageBoxW(nullptr, text, L"Quarn test", MB_OK);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return capture.picture;
}

} // namespace

TEST(JapaneseSystemText, TheCaptionShowsItsOwnGlyphs)
{
    const std::vector<uint32_t> forward = CaptionPicture(L"霧山奇譚体験版");
    const std::vector<uint32_t> backward = CaptionPicture(L"版験体譚奇山霧");
    ASSERT_FALSE(forward.empty());
    EXPECT_NE(forward, backward) << "every character is drawn as the same box";
}

TEST(JapaneseSystemText, AMessageBoxShowsItsOwnGlyphs)
{
    // The game's message when "option.ini" cannot be read, and the same
    // characters reversed.
    const std::wstring message = L"オプション設定の読み込みに失敗しました。デフォルト設定をロードします。";
    const std::wstring reversed(message.rbegin(), message.rend());
    const std::vector<uint32_t> forward = MessageBoxPicture(message.c_str());
    const std::vector<uint32_t> backward = MessageBoxPicture(reversed.c_str());
    ASSERT_FALSE(forward.empty());
    // Boxes are all alike, so the box would not change its size either.
    EXPECT_NE(forward, backward) << "every character is drawn as the same box";
}
