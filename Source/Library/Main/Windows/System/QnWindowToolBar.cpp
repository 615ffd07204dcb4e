// The main window's tool bar of bitmap buttons, and the further windows whose
// messages the pump serves besides the main window (up to 100, and one
// modeless dialog). The buttons' images are one bitmap of equal-width cells,
// read from an image file or an RT_BITMAP resource. The window procedure
// hands button clicks here (their command ids start at 0x500, so that they
// do not meet menu ids) and resizes the bar with the window; the placement
// code leaves room for its height.

#include "Base/QnCharWide.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "System/QnMenu.h"
#include "System/QnWindow.h"
#include "Quarn/QnImageRead.h"
#include "Quarn/QnMemory.h"

#include <windows.h>
#include <commctrl.h>

namespace Quarn {

namespace {

// Button command ids are the caller's id plus this base, so a caller id of 3 becomes command
// 0x503. HandleToolBarCommand subtracts it again, and the TB_GETSTATE and TB_SETSTATE calls add
// it.
constexpr int TOOLBAR_COMMAND_BASE = 0x500;

// A linear search over the recorded buttons that returns the first index whose caller id matches,
// or -1. Separators are recorded with id -1, so a lookup of -1 finds the first separator.
int FindToolbarButton(int id)
{
    const WindowStateRecord &w = WindowState;
    for (int i = 0; i < w.toolBarButtonCount; ++i)
        if (w.toolBarButtons[i].id == id) return i;
    return -1;
}

int LogMissingButton(int id)
{
    // Returns the log writer's result, which GetToolbarButtonState and SetToolbarButtonState pass
    // back as their own.
    return WriteLogFormatUtf16(L"指定のＩＤ %d を持ったツールバーのボタンがありませんでした\n", id);
}

// A GDI bitmap of any DIB the system can draw: GDI converts the pixels into
// a 24-bit section, so palettes, bit fields and bottom-up rows need no code
// of their own here.
HBITMAP BitmapFromDib(const BITMAPINFO *info, const void *bits)
{
    const BITMAPINFOHEADER &source = info->bmiHeader;
    // Zero or negative widths and zero heights give null. A negative height (top-down rows) is
    // copied as it is, so the section keeps the source's row order.
    if (source.biWidth <= 0 || source.biHeight == 0) return nullptr;
    BITMAPINFO target = {};
    target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    target.bmiHeader.biWidth = source.biWidth;
    target.bmiHeader.biHeight = source.biHeight;
    target.bmiHeader.biPlanes = 1;
    target.bmiHeader.biBitCount = 24;
    target.bmiHeader.biCompression = BI_RGB;
    void *targetBits = nullptr;
    // The screen's device context serves both calls below and is released whether or not the
    // bitmap was made.
    const HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(screen, &target, DIB_RGB_COLORS, &targetBits, nullptr, 0);
    // SetDIBits takes a positive row count, so a top-down source's height of -32 gives 32 rows.
    const int rows = source.biHeight < 0 ? -source.biHeight : source.biHeight;
    // A section that cannot take the pixels is deleted, so callers only see a filled bitmap or
    // null.
    if (bitmap != nullptr && SetDIBits(screen, bitmap, 0, static_cast<UINT>(rows), bits, info, DIB_RGB_COLORS) == 0) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    ReleaseDC(nullptr, screen);
    return bitmap;
}

HBITMAP BitmapFromFile(const wchar_t *path)
{
    BITMAPINFO *info = nullptr;
    void *bits = nullptr;
    // A nonzero result from the reader gives null. Otherwise the header and pixels are freed once
    // BitmapFromDib has copied the pixels into its own section.
    if (ReadImageWithDefaultParam(path, nullptr, 0, 0, 1, 0, nullptr, &info, &bits) != 0) return nullptr;
    const HBITMAP bitmap = BitmapFromDib(info, bits);
    QN_FREE(bits);
    QN_FREE(info);
    return bitmap;
}

HBITMAP BitmapFromResource(int resourceId)
{
    void *header = nullptr;
    void *pixels = nullptr;
    // On failure either half may still have been allocated, so each non-null one is freed before
    // null is returned.
    if (LoadBitmapResource(resourceId, &header, &pixels) != 0 || header == nullptr || pixels == nullptr) {
        if (header != nullptr) QN_FREE(header);
        if (pixels != nullptr) QN_FREE(pixels);
        return nullptr;
    }
    const HBITMAP bitmap = BitmapFromDib(static_cast<const BITMAPINFO *>(header), pixels);
    QN_FREE(pixels);
    QN_FREE(header);
    return bitmap;
}

// Indexed by the caller's kind 0 to 3: push, check, check group and separator.
constexpr BYTE BUTTON_STYLES[4] = {BTNS_BUTTON, BTNS_CHECK, BTNS_CHECKGROUP, BTNS_SEP};
// The system state of a new button, by kind group (push and separator, check
// and group) and state.
constexpr BYTE NEW_PUSH_STATES[4] = {TBSTATE_ENABLED, TBSTATE_ENABLED, TBSTATE_INDETERMINATE, TBSTATE_PRESSED};
// A check kind in state 1 starts enabled and checked, while state 3 is checked without the enabled
// bit.
constexpr BYTE NEW_CHECK_STATES[4] = {TBSTATE_ENABLED, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTATE_INDETERMINATE,
                                      TBSTATE_CHECKED};

// Appends one button to the bar. A nonzero TB_ADDBUTTONSW result is mapped to 0, and a zero result
// to -1.
int AddButtonToWindow(int image, int command, BYTE style, BYTE state)
{
    TBBUTTON button = {};
    button.iBitmap = image;
    button.idCommand = command;
    button.fsState = state;
    button.fsStyle = style;
    return SendMessageW(WindowState.toolBarWindow, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button)) ? 0 : -1;
}

} // namespace

// ---- Set-up ---------------------------------------------------------------------------

int RemoveToolBar()
{
    WindowStateRecord &w = WindowState;
    // With no bar this does nothing and returns 0. The buttons are deleted while toolBarInUse is
    // still set, since DeleteAllToolbarButtons refuses to work otherwise.
    if (!w.toolBarInUse) return 0;
    DeleteAllToolbarButtons();
    if (w.toolBarWindow != nullptr) SendMessageW(w.toolBarWindow, WM_CLOSE, 0, 0);
    if (w.toolBarBitmap != nullptr) DeleteObject(w.toolBarBitmap);
    w.toolBarWindow = nullptr;
    w.toolBarBitmap = nullptr;
    w.toolBarInUse = 0;
    w.toolBarButtonCount = 0;
    // Placement runs again once GetToolbarHeight gives 0, so the client area takes back the bar's
    // height.
    if (w.mainWindow != nullptr) UpdateWindowPlacement();
    return 0;
}

int SetupToolBarW(const wchar_t *bitmapFile, int buttonCount, int resourceId)
{
    WindowStateRecord &w = WindowState;
    // Without winmm the call fails with -1. With window mode off it returns 0 and does nothing.
    if (LateBoundApi.winmm == nullptr) return -1;
    if (w.windowModeFlag == 0) return 0;
    // Neither a file nor a resource id removes the bar.
    if (bitmapFile == nullptr && resourceId < 0) return RemoveToolBar();
    if (w.mainWindow == nullptr || buttonCount <= 0) return -1;
    DeleteAllToolbarButtons();

    // The file is tried first, and the resource only if the file gives no bitmap. If both fail,
    // the log writer's result is returned.
    HBITMAP bitmap = bitmapFile != nullptr ? BitmapFromFile(bitmapFile) : nullptr;
    if (bitmap == nullptr && resourceId >= 0) bitmap = BitmapFromResource(resourceId);
    if (bitmap == nullptr) return WriteLogTextUtf16(L"ツールバーのボタン用のビットマップファイルの読み込みに失敗しました\n");

    // An existing bar keeps its window and swaps its image strip in place. The old bitmap is
    // deleted only after the bar has been given the new one.
    if (w.toolBarInUse) {
        TBREPLACEBITMAP replace = {};
        replace.nIDOld = reinterpret_cast<UINT_PTR>(w.toolBarBitmap);
        replace.nIDNew = reinterpret_cast<UINT_PTR>(bitmap);
        replace.nButtons = buttonCount;
        SendMessageW(w.toolBarWindow, TB_REPLACEBITMAP, 0, reinterpret_cast<LPARAM>(&replace));
        DeleteObject(w.toolBarBitmap);
    } else {
        if (LateBoundApi.InitCommonControls != nullptr) LateBoundApi.InitCommonControls();
        const HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                         w.mainWindow, nullptr, GetInstanceHandle(), nullptr);
        if (bar == nullptr) {
            DeleteObject(bitmap);
            return WriteLogTextUtf16(L"ツールバーウインドウの作成に失敗しました\n");
        }
        // The button record's size differs between 32 and 64 bits.
        SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        TBADDBITMAP add = {};
        add.nID = reinterpret_cast<UINT_PTR>(bitmap);
        // The bitmap is registered as buttonCount images, so image indexes passed to
        // AddToolbarButton count cells from the strip's left end.
        SendMessageW(bar, TB_ADDBITMAP, static_cast<WPARAM>(buttonCount), reinterpret_cast<LPARAM>(&add));
        w.toolBarWindow = bar;
        w.toolBarInUse = 1;
        // A new bar starts with no recorded buttons.
        w.toolBarButtonCount = 0;
    }
    w.toolBarBitmap = bitmap;

    BITMAP size = {};
    GetObjectW(bitmap, sizeof(size), &size);
    // Each cell is the bitmap's width divided by buttonCount. A 160-pixel strip of 10 buttons
    // gives 16-pixel cells, and any remainder is dropped.
    SendMessageW(w.toolBarWindow, TB_SETBITMAPSIZE, 0, MAKELPARAM(size.bmWidth / buttonCount, size.bmHeight));
    w.windowStyle = 6;
    if (!w.userWindowMode) ApplyWindowModeStyle(0);
    UpdateWindow(w.mainWindow);
    // Placement runs after the bar exists, so the main window's layout allows for the bar's
    // height.
    UpdateWindowPlacement();
    return 0;
}

int SetupToolBar(const char *bitmapFile, int buttonCount, int resourceId)
{
    wchar_t path[PATH_BUFFER_UNITS];
    // The narrow path is converted into this local buffer, whose size is passed in bytes.
    return SetupToolBarW(PathToWide(bitmapFile, path, sizeof(path)), buttonCount, resourceId);
}

int GetToolbarHeight()
{
    const WindowStateRecord &w = WindowState;
    // Returns the bar's outer height in pixels, or 0 without a bar, so placement code can always
    // add it.
    if (!w.toolBarInUse || w.toolBarWindow == nullptr) return 0;
    RECT rect = {};
    GetWindowRect(w.toolBarWindow, &rect);
    return rect.bottom - rect.top;
}

int ResizeToolBar(WPARAM wParam, LPARAM lParam)
{
    // The bar receives the main window's own WM_SIZE parameters, which lets the tool bar control
    // follow its parent's width.
    if (WindowState.toolBarInUse) SendMessageW(WindowState.toolBarWindow, WM_SIZE, wParam, lParam);
    return 0;
}

// ---- Buttons --------------------------------------------------------------------------

int AddToolbarButton(int kind, int state, int image, int id)
{
    WindowStateRecord &w = WindowState;
    // The checks run in order: bar present, room left, kind in range, state in range. Every
    // failure after the first returns the log writer's result.
    if (!w.toolBarInUse) return -1;
    if (w.toolBarButtonCount >= TOOLBAR_BUTTON_MAX)
        return WriteLogFormatUtf16(L"ツールバーのボタンの数が最大数の %d に達している為ボタンを追加できませんでした\n",
                                   TOOLBAR_BUTTON_MAX);
    if (kind < 0 || kind > 3)
        return WriteLogFormatUtf16(L"ツールバーのボタン追加関数において Type の値が不正な値 %d となっています\n", kind);
    if (state < 0 || state > 3)
        return WriteLogFormatUtf16(L"ツールバーのボタン追加関数において State の値が不正な値 %d となっています\n", state);
    // Kinds 1 and 2 take the check table, and kinds 0 and 3 the push table. For example, kind 1
    // with state 1 gives enabled and checked.
    const BYTE systemState = kind == 1 || kind == 2 ? NEW_CHECK_STATES[state] : NEW_PUSH_STATES[state];
    // A record is added only after the bar has accepted the button, so records and bar entries
    // stay in step.
    if (AddButtonToWindow(image, id + TOOLBAR_COMMAND_BASE, BUTTON_STYLES[kind], systemState) != 0) return -1;
    w.toolBarButtons[w.toolBarButtonCount++] = ToolbarButtonRecord{id, image, kind, state, 0};
    return 0;
}

int AddToolbarSeparator()
{
    WindowStateRecord &w = WindowState;
    if (!w.toolBarInUse) return -1;
    if (w.toolBarButtonCount >= TOOLBAR_BUTTON_MAX)
        return WriteLogFormatUtf16(L"ツールバーのアイテムの数が最大数の %d に達している為隙間を追加できませんでした\n",
                                   TOOLBAR_BUTTON_MAX);
    if (AddButtonToWindow(0, 0, BTNS_SEP, TBSTATE_ENABLED) != 0) return -1;
    // The separator takes a record too, so that button indexes match the bar's.
    w.toolBarButtons[w.toolBarButtonCount++] = ToolbarButtonRecord{-1, 0, 3, 0, 0};
    return 0;
}

int DeleteAllToolbarButtons()
{
    WindowStateRecord &w = WindowState;
    if (!w.toolBarInUse) return -1;
    // Each TB_DELETEBUTTON removes the entry at index 0. The loop removes as many entries from the
    // front as there are records.
    for (int i = 0; i < w.toolBarButtonCount; ++i) SendMessageW(w.toolBarWindow, TB_DELETEBUTTON, 0, 0);
    w.toolBarButtonCount = 0;
    return 0;
}

int GetToolbarButtonState(int id)
{
    WindowStateRecord &w = WindowState;
    if (!w.toolBarInUse) return -1;
    const int index = FindToolbarButton(id);
    if (index < 0) return LogMissingButton(id);
    ToolbarButtonRecord &button = w.toolBarButtons[index];
    // For push buttons, state 1 always reports 1, and states 2 and 3 report 0. State 0 reports
    // whether a click was seen since the last query and then clears the flag, so two queries after
    // one click give 1 and then 0.
    switch (button.kind) {
    case 0:
        if (button.state == 1) return 1;
        if (button.state != 0) return 0;
        {
            const int clicked = button.clicked;
            button.clicked = 0;
            return clicked;
        }
    case 1:
    case 2: {
        // Check kinds are read from the bar itself, since the user can toggle them. A TB_GETSTATE
        // result of -1 means the bar does not know the command, and it is read as 0.
        const LRESULT state = SendMessageW(w.toolBarWindow, TB_GETSTATE, static_cast<WPARAM>(id + TOOLBAR_COMMAND_BASE), 0);
        return state != -1 && (state & (TBSTATE_CHECKED | TBSTATE_PRESSED)) ? 1 : 0;
    }
    // Separators report 0.
    default:
        return 0;
    }
}

int SetToolbarButtonState(int id, int state)
{
    WindowStateRecord &w = WindowState;
    if (!w.toolBarInUse) return -1;
    const int index = FindToolbarButton(id);
    if (index < 0) return LogMissingButton(id);
    ToolbarButtonRecord &button = w.toolBarButtons[index];
    // The recorded state is changed and any pending click is discarded before the bar is told. A
    // state outside 0 to 3 sends a system state of 0.
    button.state = state;
    button.clicked = 0;
    BYTE systemState = 0;
    switch (state) {
    case 0: systemState = TBSTATE_ENABLED; break;
    // In state 1 a push button shows pressed and a check button shows checked.
    case 1: systemState = TBSTATE_ENABLED | (button.kind == 0 ? TBSTATE_PRESSED : TBSTATE_CHECKED); break;
    case 2: systemState = TBSTATE_INDETERMINATE; break;
    case 3: systemState = TBSTATE_INDETERMINATE | TBSTATE_PRESSED; break;
    default: break;
    }
    SendMessageW(w.toolBarWindow, TB_SETSTATE, static_cast<WPARAM>(id + TOOLBAR_COMMAND_BASE), MAKELPARAM(systemState, 0));
    return 0;
}

int HandleToolBarCommand(int id)
{
    WindowStateRecord &w = WindowState;
    // Ids below the base return 0. A return of 1 tells the caller that the command belonged to a
    // recorded button.
    if (!w.toolBarInUse || id < TOOLBAR_COMMAND_BASE) return 0;
    const int index = FindToolbarButton(id - TOOLBAR_COMMAND_BASE);
    if (index < 0) return 0;
    // Only push buttons keep a click flag; the state of check buttons is read back from the bar.
    if (w.toolBarButtons[index].kind == 0) w.toolBarButtons[index].clicked = 1;
    return 1;
}

// ---- Further windows --------------------------------------------------------------------

int AddExtraWindow(HWND window)
{
    WindowStateRecord &w = WindowState;
    // A null window or a full list is refused with -1.
    if (window == nullptr || w.extraWindowCount >= EXTRA_WINDOW_MAX) return -1;
    w.extraWindows[w.extraWindowCount++] = window;
    return 0;
}

int RemoveExtraWindow(HWND window)
{
    WindowStateRecord &w = WindowState;
    // Removes the first match by shifting the later entries down, which keeps their order, and
    // clears the freed last slot. A window that is not in the list gives -1.
    for (int i = 0; i < w.extraWindowCount; ++i) {
        if (w.extraWindows[i] != window) continue;
        for (int j = i + 1; j < w.extraWindowCount; ++j) w.extraWindows[j - 1] = w.extraWindows[j];
        w.extraWindows[--w.extraWindowCount] = nullptr;
        return 0;
    }
    return -1;
}

int SetDialogWindow(HWND window)
{
    // One dialog window is kept: each call replaces the previous one.
    WindowState.dialogWindow = window;
    return 0;
}

} // namespace Quarn
