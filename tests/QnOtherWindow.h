// Test helper: another top-level window of the test program, visible, that
// can take the foreground from the engine's window (under Xvfb that is how a
// test deactivates it). Used by the window and sound tests.
#pragma once

#include <windows.h>

namespace QnTest {

inline LRESULT CALLBACK OtherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

struct OtherWindow {
    HWND window = nullptr;
    OtherWindow()
    {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = OtherWindowProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"QnOtherWindow";
        RegisterClassExW(&c);
        window = CreateWindowExW(0, L"QnOtherWindow", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~OtherWindow()
    {
        DestroyWindow(window);
        UnregisterClassW(L"QnOtherWindow", GetModuleHandleW(nullptr));
    }
    OtherWindow(const OtherWindow &) = delete;
    OtherWindow &operator=(const OtherWindow &) = delete;
};

} // namespace QnTest
