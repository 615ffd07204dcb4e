// The main window's menu bar and its accelerators. Programs build the menu
// item by item (or load it from a resource) and address items by name or id;
// the window procedure reports chosen items here and the program polls them
// each frame. In full screen the pump shows the menu only while the cursor is
// near the top, when the program asked for that. The item table mirrors the
// menu tree because the system's menu calls address items by position in
// the menu that holds them.

#include "Base/QnCharWide.h"
#include "Graphics/QnGraphics.h"
#include "Base/QnLibraryFlags.h"
#include "System/QnMenu.h"
#include "System/QnWindow.h"
#include "Quarn/QnInput.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnRuntime.h"

#include <climits>
#include <cstring>

#include <windows.h>

namespace Quarn {

namespace {

constexpr int FULL_SCREEN_MENU_REACH = 60;   // pixels from the top that show the menu
constexpr int MENU_DEPTH_MAX = 32;

// Menu command ids are kept as 16-bit values (the record stores a uint16_t and the walk masks wID
// to its low word), so -1 and anything from 65536 upward are refused, and such an id can never
// match a record.
bool MenuIdInRange(int id) { return id >= 0 && id <= 0xFFFF; }

// The destination must hold MENU_ITEM_NAME_UNITS units; longer names are cut at
// MENU_ITEM_NAME_UNITS - 1 units and always terminated, and a null name becomes an empty string.
void CopyItemName(wchar_t *destination, const wchar_t *name)
{
    int i = 0;
    if (name != nullptr)
        for (; i < MENU_ITEM_NAME_UNITS - 1 && name[i] != 0; ++i) destination[i] = name[i];
    destination[i] = 0;
}

// Looks at no more than MENU_ITEM_NAME_UNITS units, so two names that agree that far count as
// equal, which matches the cut made by CopyItemName.
bool SameName(const wchar_t *a, const wchar_t *b)
{
    for (int i = 0; i < MENU_ITEM_NAME_UNITS; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// The record of the item with that name (when the name is not null) or id.
int FindMenuItem(const wchar_t *name, int id)
{
    const WindowStateRecord &w = WindowState;
    // A linear search in which the first match wins, so with duplicate names or ids the record
    // earliest in walk order is returned; when a name is given, the id is ignored entirely.
    for (int i = 0; i < w.menuItemCount; ++i) {
        const MenuItemRecord &item = w.menuItems[i];
        if (name != nullptr ? SameName(item.name, name) : MenuIdInRange(id) && item.id == id) return i;
    }
    return -1;
}

// Calls visit(menu, position, info, name) for every item that is not a
// separator, depth first; a true result stops the walk and is returned.
template <class Visit> bool WalkMenu(HMENU menu, int depth, Visit &visit)
{
    // An item without a pull-down passes a null submenu and ends that branch. Menus MENU_DEPTH_MAX
    // levels down or deeper are neither visited nor recorded, so their items cannot be found by
    // name or id.
    if (menu == nullptr || depth >= MENU_DEPTH_MAX) return false;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        wchar_t name[MENU_ITEM_NAME_UNITS] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
        info.dwTypeData = name;
        // cch gives the capacity of name in units, so longer item text is returned cut short.
        info.cch = MENU_ITEM_NAME_UNITS;
        // A position that cannot be read is skipped, but the positions after it keep their real
        // numbers, because items are addressed by position within their menu.
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) continue;
        if (info.fType & MFT_SEPARATOR) continue;
        if (visit(menu, position, info, name)) return true;
        // The item is visited before its own pull-down, so the table lists a parent before its
        // children, in depth-first order.
        if (WalkMenu(info.hSubMenu, depth + 1, visit)) return true;
    }
    return false;
}

// Returns -1 once the table is full, and RebuildMenuItemTable uses that result to stop the walk.
// The position is narrowed to int16_t and the id to uint16_t.
int AppendMenuItemRecord(HMENU menu, int position, int id, const wchar_t *name)
{
    WindowStateRecord &w = WindowState;
    if (w.menuItemCount >= MENU_ITEM_MAX) return -1;
    MenuItemRecord &item = w.menuItems[w.menuItemCount++];
    item.menu = menu;
    item.position = static_cast<int16_t>(position);
    item.id = static_cast<uint16_t>(id);
    CopyItemName(item.name, name);
    return 0;
}

// The first id from the item count upward (65535 wraps to 0) that no item has.
int GetFreeMenuItemId()
{
    // For example, with 3 records the search starts at id 3; if ids 3 and 4 are taken it returns
    // 5.
    int id = WindowState.menuItemCount & 0xFFFF;
    for (int tries = 0; tries <= 0xFFFF && FindMenuItem(nullptr, id) >= 0; ++tries) id = (id + 1) & 0xFFFF;
    return id;
}

// The pull-down of an item, made and attached when it has none.
HMENU GetSubMenuOf(const MenuItemRecord &item)
{
    // GetSubMenu addresses the item by its position in the menu that holds it, which is why each
    // record keeps both the menu and the position.
    const HMENU existing = GetSubMenu(item.menu, item.position);
    if (existing != nullptr) return existing;
    const HMENU created = CreatePopupMenu();
    if (created == nullptr) return nullptr;
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_SUBMENU;
    info.hSubMenu = created;
    // If the new pull-down cannot be attached, it is destroyed so that it is not left without an
    // owner.
    if (!SetMenuItemInfoW(item.menu, static_cast<UINT>(item.position), TRUE, &info)) {
        DestroyMenu(created);
        return nullptr;
    }
    return created;
}

int CurrentFullScreenMenuState()
{
    // In full screen with the hardware renderer, visibility follows the window's dialog-box mode
    // count; otherwise it follows the near-top flag that UpdateFullScreenMenu sets each frame.
    return IsHardwareRendererInUse() ? WindowState.dialogBoxModeCount : WindowState.menuMouseNearTop;
}

// Attaches or detaches the menu when the visibility changed since it was
// last applied; in window mode the window is restyled, as the bar takes
// room from the client area.
int ApplyMenuVisibility()
{
    WindowStateRecord &w = WindowState;
    const int visible = IsMenuVisible();
    // menuLastVisibility caches the state last applied, so repeated calls do nothing until the
    // visibility changes; callers set it to 0 to force a visible menu to be attached again.
    if (w.mainWindow == nullptr || visible == w.menuLastVisibility) return 0;
    w.menuLastVisibility = visible;
    SetMenu(w.mainWindow, visible ? w.menu : nullptr);
    w.menuAttached = visible;
    if (w.windowModeFlag == 1 && !w.userWindowMode) ApplyWindowModeStyle(0);
    UpdateWindow(w.mainWindow);
    return 0;
}

void RedrawMenuWhenVisible()
{
    if (IsMenuVisible()) DrawMenuBar(WindowState.mainWindow);
}

// Takes the menu off the window without touching the program's hidden flag.
void DetachMenu()
{
    WindowStateRecord &w = WindowState;
    // Both flags are cleared even when there is no window, so the next ApplyMenuVisibility
    // attaches the menu again if it is visible.
    if (w.mainWindow != nullptr && w.menuAttached) SetMenu(w.mainWindow, nullptr);
    w.menuAttached = 0;
    w.menuLastVisibility = 0;
}

void ForgetMenuItems()
{
    // Only the table and the pending choices are dropped; the menu itself is left alone.
    WindowState.menuItemCount = 0;
    WindowState.selectedMenuItemCount = 0;
}

// Destroys the current menu (detached first) and puts `replacement` in its place.
void ReplaceMenu(HMENU replacement)
{
    WindowStateRecord &w = WindowState;
    // The menu is detached before it is destroyed, so the window never holds the handle of a
    // destroyed menu.
    DetachMenu();
    if (w.menu != nullptr) DestroyMenu(w.menu);
    w.menu = replacement;
}

// Narrow forms convert the name and call the wide form; a null name stays
// null (the id is used), a name that cannot be converted gives -1.
template <class Wide> int WithWideName(const char *name, Wide wide)
{
    // The converted text lives until wide returns, so the pointer passed to it stays valid for the
    // whole call.
    const WideText converted(name);
    if (converted.failed()) return -1;
    return wide(converted.get());
}

} // namespace

// ---- Menu use -------------------------------------------------------------------------

int RebuildMenuItemTable()
{
    // The table is rebuilt from scratch from the live menu, so the positions recorded match the
    // menu after inserts or deletes have shifted items.
    WindowState.menuItemCount = 0;
    auto record = [](HMENU menu, int position, const MENUITEMINFOW &info, const wchar_t *name) {
        // A full table makes the visit return true and stops the walk, so items beyond
        // MENU_ITEM_MAX are not recorded.
        return AppendMenuItemRecord(menu, position, static_cast<int>(info.wID & 0xFFFF), name) != 0;
    };
    WalkMenu(WindowState.menu, 0, record);
    return 0;
}

int IsMenuVisible()
{
    const WindowStateRecord &w = WindowState;
    if (w.mainWindow == nullptr || !w.menuInUse || w.menuHidden) return 0;
    // Window mode always shows a menu that is in use and not hidden; full screen needs either the
    // always-shown setting or the current full-screen state.
    return w.windowModeFlag == 1 || w.fullScreenMenuAlwaysShown || CurrentFullScreenMenuState() != 0;
}

int SetMenuVisible(int flag)
{
    WindowState.menuHidden = flag == 0;
    return ApplyMenuVisibility();
}

int SetUseMenu(int flag)
{
    WindowStateRecord &w = WindowState;
    if (flag) {
        // Enabling makes an empty bar when there is none. menuLastVisibility is reset so that the
        // apply step inside SetMenuVisible really attaches the bar.
        if (w.menu == nullptr) {
            w.menu = CreateMenu();
            if (w.menu == nullptr) return -1;
        }
        w.menuInUse = 1;
        w.menuLastVisibility = 0;
        ForgetMenuItems();
        RebuildMenuItemTable();
        return SetMenuVisible(1);
    }
    // menuInUse is cleared first so that ApplyMenuVisibility sees the menu as invisible and
    // detaches it before ReplaceMenu destroys it.
    w.menuInUse = 0;
    ApplyMenuVisibility();
    ReplaceMenu(nullptr);
    ForgetMenuItems();
    return 0;
}

int GetUseMenu() { return WindowState.menuInUse; }

int LoadMenuResource(int resourceId)
{
    WindowStateRecord &w = WindowState;
    // Loads from the module that GetResourceModule returns, whereas SetMenuResource loads from the
    // executable's own module.
    const HMENU loaded = LoadMenuW(GetResourceModule(), MAKEINTRESOURCEW(resourceId));
    if (loaded == nullptr) return -1;
    // When no menu is in use yet, an empty bar is created and attached first; if that fails, the
    // loaded menu is destroyed so it is not left without an owner.
    if (!w.menuInUse && SetUseMenu(1) != 0) {
        DestroyMenu(loaded);
        return -1;
    }
    // ReplaceMenu detaches the empty bar and resets menuLastVisibility, so the final
    // ApplyMenuVisibility attaches the loaded menu.
    ReplaceMenu(loaded);
    RebuildMenuItemTable();
    return ApplyMenuVisibility();
}

int SetMenuResource(int resourceId, MenuCommandCallback callback)
{
    WindowStateRecord &w = WindowState;
    // The old menu and its records are discarded before loading, so they are gone even when the
    // load fails.
    ReplaceMenu(nullptr);
    ForgetMenuItems();
    // -1 means no menu at all; in window mode the window is restyled, because the bar no longer
    // takes room from the client area.
    if (resourceId == -1) {
        w.menuInUse = 0;
        if (w.mainWindow != nullptr && w.windowModeFlag == 1 && !w.userWindowMode) ApplyWindowModeStyle(0);
        return 0;
    }
    const HMENU loaded = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId));
    if (loaded == nullptr) {
        w.menuInUse = 0;
        return -1;
    }
    w.menu = loaded;
    w.menuInUse = 1;
    // The command callback is stored only when the load succeeds.
    w.menuCommandCallback = callback;
    RebuildMenuItemTable();
    return ApplyMenuVisibility();
}

int ClearMenu()
{
    WindowStateRecord &w = WindowState;
    const HMENU fresh = CreateMenu();
    if (fresh == nullptr) return -1;
    // This is read before ReplaceMenu zeroes it, so a bar that was shown is attached again as the
    // fresh empty menu.
    const int wasVisible = w.menuLastVisibility;
    ReplaceMenu(fresh);
    ForgetMenuItems();
    if (wasVisible) ApplyMenuVisibility();
    return 0;
}

int AttachMenuForWindowMode(int windowMode)
{
    WindowStateRecord &w = WindowState;
    if (w.mainWindow == nullptr || !w.menuInUse) return 0;
    // In full screen only the always-shown setting attaches the menu here; the cursor position is
    // not consulted. menuLastVisibility is set as well, so ApplyMenuVisibility does not repeat the
    // change.
    const int attach = !w.menuHidden && (windowMode == 1 || w.fullScreenMenuAlwaysShown);
    SetMenu(w.mainWindow, attach ? w.menu : nullptr);
    w.menuAttached = attach;
    w.menuLastVisibility = attach;
    return 0;
}

int SetFullScreenMenuAutoHide(int flag)
{
    // A nonzero flag means the menu hides automatically, so the always-shown setting is its
    // inverse.
    WindowState.fullScreenMenuAlwaysShown = flag == 0;
    return 0;
}

int SetMenuNameCallbackW(MenuNameCallbackW callback)
{
    WindowState.menuNameCallbackW = callback;
    return 0;
}

int SetMenuNameCallback(MenuNameCallback callback)
{
    WindowState.menuNameCallback = callback;
    return 0;
}

// With a hardware renderer the menu is attached once and the device kept in
// dialog-box mode by the window procedure; with the software renderer the
// menu is shown while the cursor is near the top.
int UpdateFullScreenMenu()
{
    WindowStateRecord &w = WindowState;
    // Acts only in full screen (windowModeFlag 0).
    if (w.windowModeFlag != 0 || !w.menuInUse || w.mainWindow == nullptr) return 0;
    int x = 0;
    int y = 0;
    GetPointerPosition(&x, &y);
    if (IsHardwareRendererInUse()) {
        if (!w.menuAttached) {
            SetMenu(w.mainWindow, w.menu);
            w.menuAttached = 1;
        }
        if (y > FULL_SCREEN_MENU_REACH) SetMouseDisplay(-1);
        return 0;
    }
    // For example, at y = 10 the flag becomes 1 and ApplyMenuVisibility attaches the bar; at y =
    // 200 it becomes 0 and the bar is taken off unless it is always shown. At exactly y = 60 the
    // bar is treated as away from the top.
    w.menuMouseNearTop = y < FULL_SCREEN_MENU_REACH;
    EnableGdiDrawing(IsGdiDrawingEnabled());
    SetMouseDisplay(-1);
    return ApplyMenuVisibility();
}

int ReleaseMenuAndToolBar()
{
    WindowStateRecord &w = WindowState;
    // The menu is released only when one is in use; the tool bar is removed either way.
    if (w.menuInUse) {
        ReplaceMenu(nullptr);
        w.menuInUse = 0;
        ForgetMenuItems();
    }
    RemoveToolBar();
    return 0;
}

// ---- Items ----------------------------------------------------------------------------

int AddMenuItemW(int kind, const wchar_t *parentName, int parentId, int separator, const wchar_t *name, int id)
{
    WindowStateRecord &w = WindowState;
    if (w.endState != 0 || w.menuItemCount >= MENU_ITEM_MAX) return -1;
    // kind 0 appends under the parent and kind 1 inserts before it. An id of -1 asks for a free
    // id, and separators ignore the id.
    if ((kind != 0 && kind != 1) || (!separator && id != -1 && !MenuIdInRange(id))) return -1;
    if (!w.menuInUse && SetUseMenu(1) != 0) return -1;

    const bool topLevel = parentName == nullptr && parentId == MENU_TOP_LEVEL;
    // A parent that cannot be found gives -1, and the item then goes at the end of the top-level
    // bar for both kinds.
    const int parent = topLevel ? -1 : FindMenuItem(parentName, parentId);
    HMENU menu = w.menu;
    int position = 0;
    if (kind == 0) {
        // The parent's pull-down is created on demand, so the first child added to an item turns
        // that item into a submenu.
        if (parent >= 0) menu = GetSubMenuOf(w.menuItems[parent]);
        if (menu == nullptr) return -1;
        position = GetMenuItemCount(menu);
    } else if (parent >= 0) {
        menu = w.menuItems[parent].menu;
        // Inserting at the parent's own position pushes the parent and every item after it down
        // one place, which is why kind 1 rebuilds the table afterwards.
        position = w.menuItems[parent].position;
    } else {
        position = GetMenuItemCount(menu);
    }

    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    if (separator) {
        info.fMask = MIIM_TYPE;
        info.fType = MFT_SEPARATOR;
        if (!InsertMenuItemW(menu, static_cast<UINT>(position), TRUE, &info)) return -1;
    } else {
        // For example, with 3 records and ids 3 and 4 already taken, the new item gets id 5.
        if (id == -1) id = GetFreeMenuItemId();
        wchar_t copy[MENU_ITEM_NAME_UNITS];
        // The same cut name goes into the menu and into the record, so lookups by name match what
        // was inserted.
        CopyItemName(copy, name);
        info.fMask = MIIM_STATE | MIIM_ID | MIIM_TYPE;
        info.fType = MFT_STRING;
        info.fState = 0;
        info.wID = static_cast<UINT>(id);
        info.dwTypeData = copy;
        if (!InsertMenuItemW(menu, static_cast<UINT>(position), TRUE, &info)) return -1;
        // Separators get no record, matching WalkMenu, which skips them. For kind 1, the records
        // of the shifted items stay stale until the rebuild.
        AppendMenuItemRecord(menu, position, id, copy);
    }

    // The first item added to an empty bar makes it take room, so the window is restyled.
    if (w.windowModeFlag == 1 && w.mainWindow != nullptr && !w.userWindowMode && GetMenuItemCount(w.menu) == 1)
        ApplyWindowModeStyle(0);
    if (IsMenuVisible()) {
        // As in UpdateFullScreenMenu, the hardware renderer keeps the device in dialog-box mode
        // while the bar is shown.
        if (IsHardwareRendererInUse()) G_Hw_SetDialogBoxMode(1);
        DrawMenuBar(w.mainWindow);
    }
    if (kind == 1) RebuildMenuItemTable();
    return 0;
}

int AddMenuItem(int kind, const char *parentName, int parentId, int separator, const char *name, int id)
{
    const WideText wideParent(parentName);
    const WideText wideName(name);
    if (wideParent.failed() || wideName.failed()) return -1;
    return AddMenuItemW(kind, wideParent.get(), parentId, separator, wideName.get(), id);
}

int DeleteMenuItemW(const wchar_t *name, int id)
{
    HMENU holder = nullptr;
    int holderPosition = 0;
    // The live menu is searched rather than the table, so the position found is exact; the first
    // match in depth-first order is deleted.
    auto find = [&](HMENU menu, int position, const MENUITEMINFOW &info, const wchar_t *itemName) {
        if (name != nullptr ? !SameName(itemName, name) : !MenuIdInRange(id) || (info.wID & 0xFFFF) != UINT(id))
            return false;
        holder = menu;
        holderPosition = position;
        return true;
    };
    if (!WalkMenu(WindowState.menu, 0, find)) return -1;
    // The positions after the deleted item shift, so the table is rebuilt.
    DeleteMenu(holder, static_cast<UINT>(holderPosition), MF_BYPOSITION);
    RebuildMenuItemTable();
    RedrawMenuWhenVisible();
    return 0;
}

int DeleteMenuItem(const char *name, int id)
{
    return WithWideName(name, [id](const wchar_t *wide) { return DeleteMenuItemW(wide, id); });
}

int GetMenuItemIdW(const wchar_t *name)
{
    if (name == nullptr) return -1;
    // When a name is given, the id passed here does not matter.
    const int index = FindMenuItem(name, 0);
    return index < 0 ? -1 : WindowState.menuItems[index].id;
}

int GetMenuItemId(const char *name)
{
    if (name == nullptr) return -1;
    return WithWideName(name, [](const wchar_t *wide) { return GetMenuItemIdW(wide); });
}

int GetMenuItemNameW(int id, wchar_t *buffer)
{
    const int index = FindMenuItem(nullptr, id);
    if (index < 0) return -1;
    const MenuItemRecord &item = WindowState.menuItems[index];
    wchar_t name[MENU_ITEM_NAME_UNITS] = {};
    // The text is read from the live menu, not from the record; buffer must hold
    // MENU_ITEM_NAME_UNITS units.
    GetMenuStringW(item.menu, static_cast<UINT>(item.position), name, MENU_ITEM_NAME_UNITS, MF_BYPOSITION);
    if (buffer != nullptr) std::memcpy(buffer, name, (WideTextLength(name) + 1) * sizeof(wchar_t));
    return 0;
}

int GetMenuItemName(int id, char *buffer)
{
    wchar_t name[MENU_ITEM_NAME_UNITS];
    if (GetMenuItemNameW(id, name) != 0) return -1;
    if (buffer != nullptr) {
        const TextEncoding narrow = GetNarrowTextEncoding();
        // The inner call, given no destination, supplies the size that the outer call writes into
        // buffer, so buffer must have at least that much room.
        TranscodeText(name, ENCODING_UTF16LE, buffer, TranscodeText(name, ENCODING_UTF16LE, nullptr, INT_MAX, narrow),
                      narrow);
    }
    return 0;
}

int SetMenuItemEnableW(const wchar_t *name, int id, int flag)
{
    const int index = FindMenuItem(name, id);
    if (index < 0) return -1;
    const MenuItemRecord &item = WindowState.menuItems[index];
    // Only a flag of exactly 1 enables the item; every other value greys it.
    EnableMenuItem(item.menu, static_cast<UINT>(item.position), MF_BYPOSITION | (flag == 1 ? MF_ENABLED : MF_GRAYED));
    RedrawMenuWhenVisible();
    return 0;
}

int SetMenuItemEnable(const char *name, int id, int flag)
{
    return WithWideName(name, [id, flag](const wchar_t *wide) { return SetMenuItemEnableW(wide, id, flag); });
}

int SetMenuItemMarkW(const wchar_t *name, int id, int mark)
{
    const int index = FindMenuItem(name, id);
    if (index < 0 || mark < 0 || mark > 2) return -1;
    const MenuItemRecord &item = WindowState.menuItems[index];
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STATE | MIIM_FTYPE | MIIM_CHECKMARKS;
    if (!GetMenuItemInfoW(item.menu, static_cast<UINT>(item.position), TRUE, &info)) return -1;
    // mark 0 clears the check; 1 sets a normal check with the default check bitmap; 2 sets a radio
    // dot.
    info.fState = mark == 0 ? info.fState & ~MFS_CHECKED : info.fState | MFS_CHECKED;
    info.fType = mark == 2 ? info.fType | MFT_RADIOCHECK : info.fType & ~MFT_RADIOCHECK;
    if (mark == 1) info.hbmpChecked = nullptr;
    SetMenuItemInfoW(item.menu, static_cast<UINT>(item.position), TRUE, &info);
    RedrawMenuWhenVisible();
    return 0;
}

int SetMenuItemMark(const char *name, int id, int mark)
{
    return WithWideName(name, [id, mark](const wchar_t *wide) { return SetMenuItemMarkW(wide, id, mark); });
}

// ---- Chosen items ---------------------------------------------------------------------

int HandleMenuCommand(int id)
{
    WindowStateRecord &w = WindowState;
    // Commands that the tool bar takes are consumed there and never recorded as chosen.
    if (HandleToolBarCommand(id)) return 0;
    if (!w.menuInUse) return 0;
    if (w.menuCommandCallback != nullptr) w.menuCommandCallback(id);
    if (w.menuNameCallbackW != nullptr || w.menuNameCallback != nullptr) {
        const int index = FindMenuItem(nullptr, id);
        // An id with no record is reported with an empty name.
        const wchar_t *name = index >= 0 ? w.menuItems[index].name : L"";
        if (w.menuNameCallbackW != nullptr) w.menuNameCallbackW(name, id);
        if (w.menuNameCallback != nullptr) {
            // The buffer allows four bytes per unit of the wide name.
            char narrow[MENU_ITEM_NAME_UNITS * 4];
            TranscodeText(name, ENCODING_UTF16LE, narrow, sizeof(narrow), GetNarrowTextEncoding());
            w.menuNameCallback(narrow, id);
        }
    }
    // An id already pending is recorded only once; once MENU_SELECTED_MAX ids are pending, further
    // choices are dropped.
    for (int i = 0; i < w.selectedMenuItemCount; ++i)
        if (w.selectedMenuItems[i] == id) return 0;
    if (w.selectedMenuItemCount < MENU_SELECTED_MAX) w.selectedMenuItems[w.selectedMenuItemCount++] = id;
    return 0;
}

int CheckMenuItemSelectW(const wchar_t *name, int id)
{
    WindowStateRecord &w = WindowState;
    if (!w.menuInUse) return -1;
    // When the name is not found the result is 0 rather than -1; when a name is given, the id is
    // ignored.
    if (name != nullptr) {
        const int index = FindMenuItem(name, 0);
        if (index < 0) return 0;
        id = w.menuItems[index].id;
    }
    for (int i = 0; i < w.selectedMenuItemCount; ++i) {
        if (w.selectedMenuItems[i] != id) continue;
        // Polling consumes the choice: the entry is removed and the rest shift down in order, so a
        // second check returns 0 until the item is chosen again.
        std::memmove(&w.selectedMenuItems[i], &w.selectedMenuItems[i + 1],
                     sizeof(int32_t) * static_cast<size_t>(w.selectedMenuItemCount - i - 1));
        --w.selectedMenuItemCount;
        return 1;
    }
    return 0;
}

int CheckMenuItemSelect(const char *name, int id)
{
    return WithWideName(name, [id](const wchar_t *wide) { return CheckMenuItemSelectW(wide, id); });
}

int IsAnyMenuItemSelected() { return WindowState.selectedMenuItemCount != 0; }

int ClearMenuItemSelect()
{
    WindowState.selectedMenuItemCount = 0;
    return 0;
}

// ---- Accelerators ---------------------------------------------------------------------

int SetUseKeyAccel(int flag)
{
    WindowStateRecord &w = WindowState;
    // Once the end sequence has begun, accelerators cannot be switched on.
    if (w.endState != 0) flag = 0;
    w.useAccelerators = flag;
    if (flag == 0) ClearKeyAccel();
    return 0;
}

int ClearKeyAccel()
{
    WindowStateRecord &w = WindowState;
    if (w.acceleratorTable != nullptr) DestroyAcceleratorTable(w.acceleratorTable);
    w.acceleratorTable = nullptr;
    return 0;
}

// The table is rebuilt with one more entry each time: accelerator tables
// cannot grow in place.
int AddKeyAccelW(const wchar_t *name, int id, int keyCode, int ctrl, int alt, int shift)
{
    WindowStateRecord &w = WindowState;
    if (!w.menuInUse) return -1;
    const int index = FindMenuItem(name, id);
    if (index < 0) return -1;
    const int virtualKey = KeyCodeToVirtualKey(keyCode);
    // 0xFFFF means the key code has no virtual key.
    if (virtualKey == 0xFFFF) return -1;
    if (!w.useAccelerators) {
        SetUseKeyAccel(1);
        if (!w.useAccelerators) return -1;
    }
    // With a null destination, CopyAcceleratorTableW returns the number of entries in the table.
    const int existing = w.acceleratorTable != nullptr ? CopyAcceleratorTableW(w.acceleratorTable, nullptr, 0) : 0;
    auto *entries = static_cast<ACCEL *>(QN_ALLOC(sizeof(ACCEL) * (static_cast<size_t>(existing) + 1)));
    if (entries == nullptr) return -1;
    if (existing > 0) CopyAcceleratorTableW(w.acceleratorTable, entries, existing);
    ACCEL &entry = entries[existing];
    entry.fVirt = static_cast<BYTE>(FVIRTKEY | FNOINVERT | (ctrl ? FCONTROL : 0) | (alt ? FALT : 0) |
                                    (shift ? FSHIFT : 0));
    entry.key = static_cast<WORD>(virtualKey);
    // The command is the record's id, so an accelerator added by name sends the same command as
    // choosing the item.
    entry.cmd = w.menuItems[index].id;
    const HACCEL table = CreateAcceleratorTableW(entries, existing + 1);
    QN_FREE(entries);
    if (table == nullptr) return -1;
    // The old table is destroyed only after the new one exists, so a failure leaves the old
    // accelerators working.
    if (w.acceleratorTable != nullptr) DestroyAcceleratorTable(w.acceleratorTable);
    w.acceleratorTable = table;
    return 0;
}

int AddKeyAccel(const char *name, int id, int keyCode, int ctrl, int alt, int shift)
{
    return WithWideName(name, [=](const wchar_t *wide) { return AddKeyAccelW(wide, id, keyCode, ctrl, alt, shift); });
}

} // namespace Quarn
