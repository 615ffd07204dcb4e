// The game's entry point. For now it opens the game window with its caption
// over a blank 320 x 240 screen at double size, runs the message loop and
// closes cleanly on Esc or when the window is closed.

#include "Quarn.h"

#include <windows.h>

namespace {

constexpr wchar_t WindowClassName[] = L"D123987X";
constexpr wchar_t Caption[] = L"霧山奇譚_体験版";
constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 240;
constexpr int Magnification = 2;

LRESULT CALLBACK GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand)
{
    Quarn::InitDefaultTextEncoding();
    Quarn::BuildSineTable();

    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = GameWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = WindowClassName;
    if (RegisterClassExW(&windowClass) == 0) return -1;

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame = {0, 0, ScreenWidth * Magnification, ScreenHeight * Magnification};
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = CreateWindowExW(0, WindowClassName, Caption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        UnregisterClassW(WindowClassName, instance);
        return -1;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    UnregisterClassW(WindowClassName, instance);
    return 0;
}
