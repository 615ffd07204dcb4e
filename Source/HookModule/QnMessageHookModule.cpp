// The engine's message-hook module: a small DLL that the engine carries
// packed inside itself, writes to the temporary folder and loads while its
// window is active. Its one export, SetMSGHookDll, installs a low-level
// keyboard hook that keeps the system's own keys (the Windows keys, the
// application key, Alt+Tab, Alt+Esc, Ctrl+Esc and Alt alone opening the
// window menu) from taking the player out of the game while the engine's
// window is in the foreground, and removes it again. It imports only
// kernel32 and user32.

#include <windows.h>

namespace {

// One module instance serves one engine window.
struct HookModuleRecord {
    HINSTANCE instance;
    HHOOK hook;
    HWND window;
    int *data;   // the engine's two words; [0] is 1 while the hook is set
};
HookModuleRecord HookModule;

bool IsDown(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

// True for the keys that would reach the system's shell or menus.
bool IsSystemKey(const KBDLLHOOKSTRUCT &key)
{
    const bool alt = (key.flags & LLKHF_ALTDOWN) != 0;
    switch (key.vkCode) {
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
        return true;
    case VK_TAB:
    case VK_ESCAPE:
        return alt || (key.vkCode == VK_ESCAPE && IsDown(VK_CONTROL));
    default:
        return false;
    }
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && HookModule.window != nullptr && GetForegroundWindow() == HookModule.window) {
        const KBDLLHOOKSTRUCT &key = *reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
        if (IsSystemKey(key)) return 1;
    }
    return CallNextHookEx(HookModule.hook, code, wParam, lParam);
}

} // namespace

extern "C" __declspec(dllexport) int SetMSGHookDll(HWND window, int *data, int flag)
{
    if (flag == 1) {
        HookModule.window = window;
        HookModule.data = data;
        if (HookModule.hook == nullptr)
            HookModule.hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, HookModule.instance, 0);
        if (data != nullptr) data[0] = HookModule.hook != nullptr;
        return HookModule.hook != nullptr ? 0 : -1;
    }
    if (HookModule.hook != nullptr) UnhookWindowsHookEx(HookModule.hook);
    HookModule.hook = nullptr;
    if (HookModule.data != nullptr) HookModule.data[0] = 0;
    HookModule.window = nullptr;
    HookModule.data = nullptr;
    return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH) {
        HookModule.instance = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && HookModule.hook != nullptr) {
        UnhookWindowsHookEx(HookModule.hook);
        HookModule.hook = nullptr;
    }
    return TRUE;
}
