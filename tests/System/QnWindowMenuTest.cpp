// Menus, accelerators, the tool bar and extra windows on the engine's live
// window under the virtual display. Menu commands arrive as the system sends
// them (WM_COMMAND to the window, key presses through the pump's accelerator
// translation); the tool bar is checked by what it paints.

#include "QnLogCapture.h"
#include "System/QnWindow.h"
#include "QnWindowServicesTest.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace Quarn;

namespace {

constexpr int F5_KEY = 0x3F;   // the engine's key code of F5

// SendMessageW returns only after the window procedure has handled the command, so a test can poll
// the result on the next line. The id goes in the low word and the high word is 0, the form a menu
// choice takes.
void Command(int id) { SendMessageW(GetMainHwnd(), WM_COMMAND, static_cast<WPARAM>(id), 0); }

// Reads by position, not by id, and separators count as positions: in the File pull-down below,
// New, Open, the separator and Quit take places 0 to 3. Up to 127 characters fit, plus the
// terminator.
std::wstring ItemText(HMENU menu, int position)
{
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return text;
}

// Asks the engine's own menu handle rather than GetMenu, so the answer does not depend on whether
// the bar is attached. MF_BYCOMMAND also finds items inside pull-downs.
UINT ItemStateById(int id) { return GetMenuState(WindowState.menu, static_cast<UINT>(id), MF_BYCOMMAND); }

// Matches a substring, so the expected text may sit inside a longer entry. An empty log gives
// false.
bool HasLogEntry(const QnTest::LogCapture &log, const std::wstring &text)
{
    for (const std::wstring &entry : log.entries())
        if (entry.find(text) != std::wstring::npos) return true;
    return false;
}

// Every test starts with the menu turned on; a failed SetUp stops the test before its body runs.
struct Menu : QnTest::LiveWindowSuite {
    void SetUp() override { ASSERT_EQ(SetUseMenu(1), 0); }
    // Accelerators and both callback forms are cleared before the menu is turned off. The next
    // test then starts with no table and no callback from this one.
    void TearDown() override
    {
        SetUseKeyAccel(0);
        SetMenuNameCallbackW(nullptr);
        SetMenuNameCallback(nullptr);
        SetUseMenu(0);
    }
};

// Hiding detaches the bar from the window while WindowState.menu keeps the handle, so showing it
// again attaches the same menu.
TEST_F(Menu, TheMenuBarIsAttachedAndHidden)
{
    const HWND window = GetMainHwnd();
    EXPECT_EQ(GetUseMenu(), 1);
    EXPECT_EQ(GetMenu(window), WindowState.menu);
    EXPECT_EQ(IsMenuVisible(), 1);
    EXPECT_EQ(SetMenuVisible(0), 0);
    EXPECT_EQ(GetMenu(window), nullptr);
    EXPECT_EQ(IsMenuVisible(), 0);
    EXPECT_EQ(SetMenuVisible(1), 0);
    EXPECT_EQ(GetMenu(window), WindowState.menu);
    EXPECT_EQ(SetUseMenu(0), 0);
    EXPECT_EQ(GetMenu(window), nullptr);
    EXPECT_EQ(GetUseMenu(), 0);
    // With the menu off, any query is refused with -1. With the menu on, an unknown name answers 0
    // instead.
    EXPECT_EQ(CheckMenuItemSelect(nullptr, 1), -1);
}

// The shown setting is the program's choice alone: it does not follow the
// menu's existence, and making a menu shows it again.
TEST_F(Menu, TheShownSettingIsWhatTheProgramAskedFor)
{
    EXPECT_EQ(IsMenuSettingShown(), 1);
    EXPECT_EQ(SetMenuVisible(0), 0);
    EXPECT_EQ(IsMenuSettingShown(), 0);
    EXPECT_EQ(IsMenuVisible(), 0);
    EXPECT_EQ(SetUseMenu(0), 0);
    EXPECT_EQ(IsMenuSettingShown(), 0) << "removing the menu changed the setting";
    EXPECT_EQ(SetMenuVisible(1), 0);
    EXPECT_EQ(IsMenuSettingShown(), 1);
    // The setting says 1, but IsMenuVisible reports only an attached bar, and there is none.
    EXPECT_EQ(IsMenuVisible(), 0) << "there is no menu to show";
    EXPECT_EQ(SetMenuVisible(0), 0);
    // Hidden first, so the 1 read next shows that SetUseMenu itself turns the shown setting back
    // on.
    EXPECT_EQ(SetUseMenu(1), 0);
    EXPECT_EQ(IsMenuSettingShown(), 1);
    EXPECT_EQ(IsMenuVisible(), 1);
}

// The first item restyles the window so that the bar takes no room from the
// picture: the client area keeps the screen's size.
TEST_F(Menu, TheWindowGrowsByTheMenuBar)
{
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Game", 1), 0);
    int width = 0, height = 0;
    GetScreenSizeForWindow(&width, &height);
    RECT client;
    GetClientRect(GetMainHwnd(), &client);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);
    RECT outer;
    GetWindowRect(GetMainHwnd(), &outer);
    // Subtracting 1 turns "greater" into "at least": the outer height must cover the client height
    // plus one caption and one menu bar. For example, with 480, 23 and 20 the window must be at
    // least 523 high.
    EXPECT_GT(outer.bottom - outer.top, height + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU) - 1);
}

TEST_F(Menu, AHundredAndTwentyEightItemsFitAndNoMore)
{
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, (L"item" + std::to_wstring(i)).c_str(), 1000 + i), 0) << i;
    // The 129th item is refused whether it is a named item or a separator (kind 0, flag 1, no
    // name).
    EXPECT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"one more", 2000), -1);
    EXPECT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 1, nullptr, 0), -1);
    EXPECT_EQ(GetMenuItemCount(WindowState.menu), 128);
    // The last of the loop's items got id 1000 + 127.
    EXPECT_EQ(GetMenuItemIdW(L"item127"), 1127);
}

TEST_F(Menu, BadKindsAndIdsAreRefused)
{
    // Only kinds 0 and 1 are taken.
    EXPECT_EQ(AddMenuItemW(2, nullptr, MENU_TOP_LEVEL, 0, L"kind", 5), -1);
    EXPECT_EQ(AddMenuItemW(-1, nullptr, MENU_TOP_LEVEL, 0, L"kind", 5), -1);
    // 0x10000 is one past what WM_COMMAND's low word can carry. Of the negative ids, only -1
    // (choose a free id) is taken, so -2 is refused.
    EXPECT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"big", 0x10000), -1);
    EXPECT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"negative", -2), -1);
    // None of the refused calls left an item behind.
    EXPECT_EQ(GetMenuItemCount(WindowState.menu), 0);
    EXPECT_EQ(SetMenuItemEnableW(nullptr, 0x10000, 1), -1);
    EXPECT_EQ(DeleteMenuItemW(nullptr, -5), -1);
    EXPECT_EQ(GetMenuItemNameW(99, nullptr), -1);
}

// An id of -1 takes the first id from the item count upward that is free.
TEST_F(Menu, AFreeIdStartsAtTheItemCount)
{
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"a", 2), 0);
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"b", 3), 0);
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"c", -1), 0);   // count 2: 2 and 3 taken
    EXPECT_EQ(GetMenuItemIdW(L"c"), 4);
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"d", -1), 0);   // count 3: 3 and 4 taken
    EXPECT_EQ(GetMenuItemIdW(L"d"), 5);
    // With five items the search starts at 5, which d already holds, so f gets 6. The 9 given to e
    // lies beyond and changes nothing.
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"e", 9), 0);
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"f", -1), 0);   // count 5: free
    EXPECT_EQ(GetMenuItemIdW(L"f"), 6);
}

TEST_F(Menu, PullDownsInsertsAndDeletesKeepEveryItemAddressable)
{
    // A parent is named either by its text (with id 0) or by its id (with a null name).
    // MENU_TOP_LEVEL puts the item on the bar itself.
    ASSERT_EQ(AddMenuItem(0, nullptr, MENU_TOP_LEVEL, 0, "File", 10), 0);
    ASSERT_EQ(AddMenuItem(0, "File", 0, 0, "Open", 11), 0);
    ASSERT_EQ(AddMenuItem(0, nullptr, 10, 1, nullptr, 0), 0);   // separator, parent by id
    ASSERT_EQ(AddMenuItem(0, "File", 0, 0, "Quit", 12), 0);
    ASSERT_EQ(AddMenuItem(0, nullptr, MENU_TOP_LEVEL, 0, "Help", 20), 0);
    // Inserted before Open: everything after it in the pull-down moves down.
    ASSERT_EQ(AddMenuItem(1, "Open", 0, 0, "New", 13), 0);

    const HMENU bar = GetMenu(GetMainHwnd());
    ASSERT_EQ(bar, WindowState.menu);
    // File is the first top-level item, so its pull-down is at bar position 0.
    const HMENU file = GetSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    // New, Open, the separator and Quit.
    ASSERT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(ItemText(file, 0), L"New");
    EXPECT_EQ(ItemText(file, 1), L"Open");
    EXPECT_EQ(ItemText(file, 3), L"Quit");

    // The table follows the moved items: greying Quit greys Quit, not the
    // item now at its old place.
    EXPECT_EQ(SetMenuItemEnable("Quit", 0, 0), 0);
    // Checked by command id, so the test sees Quit's own state wherever its position now is.
    EXPECT_NE(ItemStateById(12) & MF_GRAYED, 0u);
    EXPECT_EQ(ItemStateById(11) & MF_GRAYED, 0u);
    // Passing a null name with an id addresses the item by id alone.
    EXPECT_EQ(SetMenuItemEnable(nullptr, 12, 1), 0);
    EXPECT_EQ(ItemStateById(12) & MF_GRAYED, 0u);

    char narrow[128] = {};
    EXPECT_EQ(GetMenuItemName(13, narrow), 0);
    EXPECT_STREQ(narrow, "New");
    wchar_t wide[128] = {};
    EXPECT_EQ(GetMenuItemNameW(20, wide), 0);
    EXPECT_STREQ(wide, L"Help");

    // Once deleted, the name no longer resolves, and a second delete of the same name fails.
    EXPECT_EQ(DeleteMenuItem("Open", 0), 0);
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetMenuItemId("Open"), -1);
    // Quit moved up one place after Open's removal and is still found by name.
    EXPECT_EQ(SetMenuItemEnable("Quit", 0, 0), 0);
    EXPECT_NE(ItemStateById(12) & MF_GRAYED, 0u);
    EXPECT_EQ(DeleteMenuItem("Open", 0), -1);
    // Deleting a pull-down's item takes its items with it.
    EXPECT_EQ(DeleteMenuItemW(nullptr, 10), 0);
    // Quit went with File; Help, a separate top-level item, is untouched.
    EXPECT_EQ(GetMenuItemId("Quit"), -1);
    EXPECT_EQ(GetMenuItemId("Help"), 20);
}

TEST_F(Menu, MarksCheckAndRadioCheck)
{
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Option", 30), 0);
    // Reads the item with id 30 by command (FALSE) and returns two flags: checked, and drawn as a
    // radio mark.
    auto state = [] {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_STATE | MIIM_FTYPE;
        GetMenuItemInfoW(WindowState.menu, 30, FALSE, &info);
        return std::pair<bool, bool>((info.fState & MFS_CHECKED) != 0, (info.fType & MFT_RADIOCHECK) != 0);
    };
    // Mark 2 gives a radio check, 1 a plain check and 0 no mark; 3 is refused. Each call replaces
    // the previous mark.
    EXPECT_EQ(SetMenuItemMarkW(L"Option", 0, 2), 0);
    EXPECT_EQ(state(), std::make_pair(true, true));
    EXPECT_EQ(SetMenuItemMarkW(nullptr, 30, 1), 0);
    EXPECT_EQ(state(), std::make_pair(true, false));
    EXPECT_EQ(SetMenuItemMark("Option", 0, 0), 0);
    EXPECT_EQ(state(), std::make_pair(false, false));
    EXPECT_EQ(SetMenuItemMarkW(nullptr, 30, 3), -1);
    EXPECT_EQ(SetMenuItemMarkW(L"Missing", 0, 1), -1);
}

// Choices are kept as a set of ids. The repeated 40 is reported once, and each poll clears the
// choice it reports.
TEST_F(Menu, AChoiceIsReportedOnceHoweverOftenItCame)
{
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Go", 40), 0);
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Stop", 41), 0);
    EXPECT_EQ(IsAnyMenuItemSelected(), 0);
    Command(40);
    Command(40);
    Command(41);
    EXPECT_EQ(IsAnyMenuItemSelected(), 1);
    EXPECT_EQ(CheckMenuItemSelectW(nullptr, 40), 1);
    EXPECT_EQ(CheckMenuItemSelectW(nullptr, 40), 0);
    EXPECT_EQ(CheckMenuItemSelect("Stop", 0), 1);
    EXPECT_EQ(CheckMenuItemSelect("Stop", 0), 0);
    // An unknown name is not an error here; it simply has no pending choice.
    EXPECT_EQ(CheckMenuItemSelect("Nothing", 0), 0);
    EXPECT_EQ(IsAnyMenuItemSelected(), 0);

    // 64 different choices are kept; the 65th is lost until one is polled.
    for (int id = 100; id < 165; ++id) Command(id);
    // Ids 100 to 163 are the 64 that were kept. 164 came 65th and was dropped.
    EXPECT_EQ(CheckMenuItemSelectW(nullptr, 163), 1);
    EXPECT_EQ(CheckMenuItemSelectW(nullptr, 164), 0);
    // Clearing also drops choices that were never polled, such as 100.
    EXPECT_EQ(ClearMenuItemSelect(), 0);
    EXPECT_EQ(CheckMenuItemSelectW(nullptr, 100), 0);
}

// Static storage, so the captureless lambdas given as callbacks can record into it.
struct NameLog {
    static std::vector<std::pair<std::wstring, int>> wide;
    static std::vector<std::pair<std::string, int>> narrow;
    static std::vector<int> commands;
};
std::vector<std::pair<std::wstring, int>> NameLog::wide;
std::vector<std::pair<std::string, int>> NameLog::narrow;
std::vector<int> NameLog::commands;

// Unlike the choice set, the callbacks fire on every command, the repeat included. The wide and
// narrow forms are both called when both are set.
TEST_F(Menu, CallbacksHearEveryChoiceWithTheItemsName)
{
    NameLog::wide.clear();
    NameLog::narrow.clear();
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Jump", 50), 0);
    SetMenuNameCallbackW([](const wchar_t *name, int id) { NameLog::wide.emplace_back(name, id); });
    SetMenuNameCallback([](const char *name, int id) { NameLog::narrow.emplace_back(name, id); });
    Command(50);
    Command(50);
    ASSERT_EQ(NameLog::wide.size(), 2u);
    EXPECT_EQ(NameLog::wide[0], std::make_pair(std::wstring(L"Jump"), 50));
    ASSERT_EQ(NameLog::narrow.size(), 2u);
    EXPECT_EQ(NameLog::narrow[1], std::make_pair(std::string("Jump"), 50));
}

TEST_F(Menu, MenusFromResources)
{
    // The test expects resource 300 to give two bar items, with Open, Quit and Help as ids 1001 to
    // 1003.
    ASSERT_EQ(LoadMenuResource(300), 0);
    EXPECT_EQ(GetMenu(GetMainHwnd()), WindowState.menu);
    EXPECT_EQ(GetMenuItemCount(WindowState.menu), 2);
    EXPECT_EQ(GetMenuItemIdW(L"Quit"), 1002);
    EXPECT_EQ(GetMenuItemIdW(L"Help"), 1003);
    Command(1001);
    EXPECT_EQ(CheckMenuItemSelectW(L"Open", 0), 1);
    EXPECT_EQ(LoadMenuResource(999), -1);
    EXPECT_EQ(GetMenuItemIdW(L"Quit"), 1002);   // a failed load keeps the menu

    NameLog::commands.clear();
    // The callback receives the id, and the choice is still recorded for polling as well.
    ASSERT_EQ(SetMenuResource(300, [](int id) { NameLog::commands.push_back(id); }), 0);
    EXPECT_EQ(GetMenu(GetMainHwnd()), WindowState.menu);
    Command(1003);
    EXPECT_EQ(NameLog::commands, std::vector<int>{1003});
    EXPECT_EQ(CheckMenuItemSelect(nullptr, 1003), 1);
    // -1 removes the menu and turns menu use off. A later failed load leaves use off.
    EXPECT_EQ(SetMenuResource(-1, nullptr), 0);
    EXPECT_EQ(GetUseMenu(), 0);
    EXPECT_EQ(GetMenu(GetMainHwnd()), nullptr);
    EXPECT_EQ(SetMenuResource(999, nullptr), -1);
    EXPECT_EQ(GetUseMenu(), 0);
}

// ClearMenu removes the items and any pending choices but leaves the same handle attached to the
// window.
TEST_F(Menu, ClearMenuEmptiesTheBarButKeepsItShown)
{
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Gone", 60), 0);
    Command(60);
    EXPECT_EQ(ClearMenu(), 0);
    EXPECT_EQ(GetMenu(GetMainHwnd()), WindowState.menu);
    EXPECT_EQ(GetMenuItemCount(WindowState.menu), 0);
    EXPECT_EQ(GetMenuItemIdW(L"Gone"), -1);
    EXPECT_EQ(IsAnyMenuItemSelected(), 0);
}

// A key press goes through the pump's accelerator translation and comes back
// as the item's command.
TEST_F(Menu, AcceleratorsChooseTheirItem)
{
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Refresh", 70), 0);
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Other", 71), 0);
    EXPECT_EQ(AddKeyAccelW(L"Missing", 0, F5_KEY, 0, 0, 0), -1);
    // Key code 0x3E is F4. The flags 1, 0, 1 come back in the table as FCONTROL and FSHIFT.
    ASSERT_EQ(AddKeyAccelW(nullptr, 71, 0x3E /* F4 */, 1, 0, 1), 0);
    ASSERT_EQ(AddKeyAccel("Refresh", 0, F5_KEY, 0, 0, 0), 0);
    ASSERT_NE(WindowState.acceleratorTable, nullptr);
    ACCEL entries[4] = {};
    // Entries appear in the order they were added, both with FVIRTKEY and FNOINVERT.
    ASSERT_EQ(CopyAcceleratorTableW(WindowState.acceleratorTable, entries, 4), 2);
    EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FNOINVERT | FCONTROL | FSHIFT);
    EXPECT_EQ(entries[0].key, VK_F4);
    EXPECT_EQ(entries[0].cmd, 71);
    EXPECT_EQ(entries[1].fVirt, FVIRTKEY | FNOINVERT);
    EXPECT_EQ(entries[1].key, VK_F5);

    // Posted rather than sent, so the key goes through the queue, where the pump's accelerator
    // translation turns it into command 70.
    PostMessageW(GetMainHwnd(), WM_KEYDOWN, VK_F5, 1);
    PumpWindowMessagesLocked();
    EXPECT_EQ(CheckMenuItemSelectW(L"Refresh", 0), 1);

    // Turning accelerators off also destroys the table.
    EXPECT_EQ(SetUseKeyAccel(0), 0);
    EXPECT_EQ(WindowState.acceleratorTable, nullptr);
}

TEST_F(Menu, AcceleratorsStayOffWhileTheLibraryEnds)
{
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Save", 80), 0);
    // While endState is set, the call still returns 0 but leaves accelerators off, and new
    // accelerators and menu items are refused.
    WindowState.endState = 1;
    EXPECT_EQ(SetUseKeyAccel(1), 0);
    EXPECT_EQ(WindowState.useAccelerators, 0);
    EXPECT_EQ(AddKeyAccelW(L"Save", 0, F5_KEY, 0, 0, 0), -1);
    EXPECT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"Late", 81), -1);
    WindowState.endState = 0;
    // Once the end state is cleared, adding an accelerator turns accelerator use on by itself.
    EXPECT_EQ(AddKeyAccelW(L"Save", 0, F5_KEY, 0, 0, 0), 0);
    EXPECT_EQ(WindowState.useAccelerators, 1);
}

// ---- Tool bar ------------------------------------------------------------------------

// A 24-bit BMP file of `cells` 16 x 16 cells side by side, each one colour.
std::string ToolBarBmp(const std::vector<uint32_t> &cells)
{
    // Each row is rounded up to a multiple of 4 bytes. Two cells give 32 pixels, or 96 bytes a
    // row, and a file of 54 + 96 x 16 = 1590 bytes.
    const int width = 16 * static_cast<int>(cells.size()), height = 16, row = (width * 3 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header, with no colour table at 24 bits.
    std::string file(54 + static_cast<size_t>(row) * height, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A positive height means the rows are stored bottom-up. Every row here is the same, so the
    // order does not matter.
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // x / 16 picks the cell the pixel falls in.
            const uint32_t c = cells[static_cast<size_t>(x / 16)];
            const size_t at = 54 + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3;
            // Bytes are stored blue, green, red, so 0xFF0000 is written as 00 00 FF and shows as
            // red.
            file[at] = static_cast<char>(c);
            file[at + 1] = static_cast<char>(c >> 8);
            file[at + 2] = static_cast<char>(c >> 16);
        }
    return file;
}

void WriteBytes(const std::wstring &path, const std::string &bytes)
{
    // CREATE_ALWAYS replaces any earlier file of that name.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Setting a tool bar up changes the window's style number for good; the
// fixture puts it back.
struct ToolBar : QnTest::LiveWindowSuite {
    QnTest::TemporaryFolder folder;
    // Read when the fixture is constructed, before the test body changes the style.
    int savedStyle = WindowState.windowStyle;
    void TearDown() override
    {
        // A null file with 0 and -1 removes the bar, as the resource test shows, before the style
        // number is put back.
        SetupToolBarW(nullptr, 0, -1);
        SetUseMenu(0);
        SetWindowStyleNumber(savedStyle);
    }
};

TEST_F(ToolBar, ButtonsShowTheirCellsOfTheBitmapFile)
{
    const std::wstring path = folder.file(L"bar.bmp");
    WriteBytes(path, ToolBarBmp({0xFF0000, 0x0000FF}));
    const int clientHeightBefore = [] {
        RECT r;
        GetClientRect(GetMainHwnd(), &r);
        return static_cast<int>(r.bottom);
    }();
    ASSERT_EQ(SetupToolBarW(path.c_str(), 2, -1), 0);
    EXPECT_EQ(WindowState.windowStyle, 6);
    // The arguments are type, state, bitmap cell and id. Cell 0 is red and cell 1 is blue.
    ASSERT_EQ(AddToolbarButton(0, 0, 0, 1), 0);
    ASSERT_EQ(AddToolbarSeparator(), 0);
    ASSERT_EQ(AddToolbarButton(1, 0, 1, 2), 0);
    const int height = GetToolbarHeight();
    EXPECT_GT(height, 16);
    RECT client;
    GetClientRect(GetMainHwnd(), &client);
    // The client area grows by exactly the bar's height, so the picture area below it keeps its
    // size.
    EXPECT_EQ(client.bottom, clientHeightBefore + height);   // the window grew by the bar

    // What the bar paints, read back from a bitmap it paints into.
    RECT bar;
    GetClientRect(WindowState.toolBarWindow, &bar);
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = bar.right;
    info.bmiHeader.biHeight = -bar.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    const HBITMAP target = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(memory, target);
    // WM_PRINTCLIENT makes the bar paint into the memory DC, so the result does not depend on what
    // is visible on screen.
    SendMessageW(WindowState.toolBarWindow, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    long redX = 0, blueX = 0, red = 0, blue = 0;
    const auto *pixels = static_cast<const uint32_t *>(bits);
    for (int y = 0; y < bar.bottom; ++y)
        for (int x = 0; x < bar.right; ++x) {
            // The top byte is masked off, leaving 0xRRGGBB as a 32-bit DIB holds it.
            const uint32_t pixel = pixels[static_cast<size_t>(y) * bar.right + x] & 0xFFFFFF;
            if (pixel == 0xFF0000) ++red, redX += x;
            if (pixel == 0x0000FF) ++blue, blueX += x;
        }
    SelectObject(memory, old);
    DeleteObject(target);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // Each cell is 16 x 16 = 256 pixels, so each image is drawn exactly once, unscaled.
    EXPECT_EQ(red, 256);
    EXPECT_EQ(blue, 256);
    if (red > 0 && blue > 0) {
        // The mean x of the red pixels lies left of the blue ones, so the buttons appear in the
        // order they were added.
        EXPECT_LT(redX / red, blueX / blue);
    }
}

TEST_F(ToolBar, ABitmapResourceServesWhenThereIsNoFile)
{
    QnTest::LogCapture log;
    ASSERT_EQ(SetupToolBar(nullptr, 2, 103), 0);
    EXPECT_GT(GetToolbarHeight(), 0);
    // A file that cannot be read falls back to the resource; with no resource
    // either the bar is refused and logged.
    const std::wstring missing = folder.file(L"missing.bmp");
    EXPECT_EQ(SetupToolBarW(missing.c_str(), 2, 103), 0);
    EXPECT_EQ(SetupToolBarW(missing.c_str(), 2, -1), -1);
    // Resource 107 is refused even though the earlier fallback to 103 succeeded.
    EXPECT_EQ(SetupToolBar(nullptr, 2, 107), -1);   // compressed: not a bitmap the bar takes
    EXPECT_TRUE(HasLogEntry(log, L"ツールバーのボタン用のビットマップファイルの読み込みに失敗しました\n"));
    // A count of 0 with a resource is refused. With -1 instead, the same count removes the bar.
    EXPECT_EQ(SetupToolBar(nullptr, 0, 103), -1);
    // Removing it.
    EXPECT_EQ(SetupToolBar(nullptr, 0, -1), 0);
    EXPECT_EQ(GetToolbarHeight(), 0);
    // With no bar, buttons can be neither added nor queried.
    EXPECT_EQ(AddToolbarButton(0, 0, 0, 1), -1);
    EXPECT_EQ(GetToolbarButtonState(1), -1);
}

TEST_F(ToolBar, BadButtonsAreRefusedAndLogged)
{
    ASSERT_EQ(SetupToolBar(nullptr, 2, 103), 0);
    QnTest::LogCapture log;
    EXPECT_EQ(AddToolbarButton(4, 0, 0, 1), -1);
    EXPECT_TRUE(HasLogEntry(log, L"ツールバーのボタン追加関数において Type の値が不正な値 4 となっています\n"));
    EXPECT_EQ(AddToolbarButton(0, 7, 0, 1), -1);
    EXPECT_TRUE(HasLogEntry(log, L"ツールバーのボタン追加関数において State の値が不正な値 7 となっています\n"));
    EXPECT_EQ(GetToolbarButtonState(99), -1);
    EXPECT_TRUE(HasLogEntry(log, L"指定のＩＤ 99 を持ったツールバーのボタンがありませんでした\n"));
    EXPECT_EQ(SetToolbarButtonState(98, 0), -1);

    // 63 buttons and one separator make the 64 items the bar holds. After that, neither kind of
    // item is accepted.
    for (int i = 0; i < 63; ++i) ASSERT_EQ(AddToolbarButton(0, 0, i % 2, i), 0) << i;
    ASSERT_EQ(AddToolbarSeparator(), 0);
    EXPECT_EQ(SendMessageW(WindowState.toolBarWindow, TB_BUTTONCOUNT, 0, 0), 64);
    EXPECT_EQ(AddToolbarButton(0, 0, 0, 64), -1);
    EXPECT_TRUE(HasLogEntry(log, L"ツールバーのボタンの数が最大数の 64 に達している為ボタンを追加できませんでした\n"));
    EXPECT_EQ(AddToolbarSeparator(), -1);
    EXPECT_TRUE(HasLogEntry(log, L"ツールバーのアイテムの数が最大数の 64 に達している為隙間を追加できませんでした\n"));
    // Emptying the bar makes room again, and id 64, refused before, is now taken.
    EXPECT_EQ(DeleteAllToolbarButtons(), 0);
    EXPECT_EQ(SendMessageW(WindowState.toolBarWindow, TB_BUTTONCOUNT, 0, 0), 0);
    EXPECT_EQ(AddToolbarButton(0, 0, 0, 64), 0);
}

TEST_F(ToolBar, ClicksAndStatesOfTheButtons)
{
    ASSERT_EQ(SetupToolBar(nullptr, 2, 103), 0);
    ASSERT_EQ(AddToolbarButton(0, 0, 0, 1), 0);   // push
    ASSERT_EQ(AddToolbarButton(1, 0, 1, 2), 0);   // check
    ASSERT_EQ(AddToolbarButton(0, 2, 0, 3), 0);   // push, disabled

    EXPECT_EQ(GetToolbarButtonState(1), 0);
    // A button's command is 0x500 plus its id, as the TB_GETSTATE query for 0x501 confirms. Two
    // clicks are reported once.
    Command(0x500 + 1);
    Command(0x500 + 1);
    EXPECT_EQ(GetToolbarButtonState(1), 1);
    EXPECT_EQ(GetToolbarButtonState(1), 0);   // consumed once
    Command(0x500 + 3);
    // Button 3 was added in state 2 and reports no click for its command.
    EXPECT_EQ(GetToolbarButtonState(3), 0);   // not up and enabled: never clicked
    // State 1 holds a push button down; the bar then shows it pressed.
    EXPECT_EQ(SetToolbarButtonState(1, 1), 0);
    EXPECT_EQ(GetToolbarButtonState(1), 1);   // held down
    EXPECT_EQ(SendMessageW(WindowState.toolBarWindow, TB_GETSTATE, 0x501, 0), TBSTATE_ENABLED | TBSTATE_PRESSED);

    EXPECT_EQ(GetToolbarButtonState(2), 0);
    // On a check button, state 1 shows as checked and reads back as 1 until it is set to 0.
    EXPECT_EQ(SetToolbarButtonState(2, 1), 0);
    EXPECT_EQ(SendMessageW(WindowState.toolBarWindow, TB_GETSTATE, 0x502, 0), TBSTATE_ENABLED | TBSTATE_CHECKED);
    EXPECT_EQ(GetToolbarButtonState(2), 1);
    EXPECT_EQ(SetToolbarButtonState(2, 0), 0);
    EXPECT_EQ(GetToolbarButtonState(2), 0);
}

// A menu item whose id lies in the tool bar's range still reaches the menu
// when no button has it.
TEST_F(ToolBar, MenuIdsInTheButtonRangeStillReachTheMenu)
{
    ASSERT_EQ(SetupToolBar(nullptr, 2, 103), 0);
    ASSERT_EQ(AddToolbarButton(0, 0, 0, 1), 0);
    ASSERT_EQ(AddMenuItemW(0, nullptr, MENU_TOP_LEVEL, 0, L"High", 0x600), 0);
    // 0x600 belongs to no button, so the command reaches the menu's choice set.
    Command(0x600);
    EXPECT_EQ(CheckMenuItemSelectW(nullptr, 0x600), 1);
    // 0x501 is button 1's command: the button takes it, and no menu choice is recorded.
    Command(0x501);
    EXPECT_EQ(CheckMenuItemSelectW(nullptr, 0x501), 0);
    EXPECT_EQ(GetToolbarButtonState(1), 1);
}

// ---- Extra windows ---------------------------------------------------------------------

TEST(ExtraWindows, AHundredAreListedAndOnlyListedOnesRemoved)
{
    std::vector<HWND> windows;
    // Distinct non-null values, multiples of 16. The test checks only which handles are listed.
    for (int i = 1; i <= 101; ++i) windows.push_back(reinterpret_cast<HWND>(static_cast<intptr_t>(i * 16)));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(AddExtraWindow(windows[i]), 0) << i;
    // The 101st add is refused, and removing a handle that was never listed fails.
    EXPECT_EQ(AddExtraWindow(windows[100]), -1);
    EXPECT_EQ(RemoveExtraWindow(windows[100]), -1);
    EXPECT_EQ(WindowState.extraWindowCount, 100);
    EXPECT_EQ(RemoveExtraWindow(windows[0]), 0);
    // Removal shifts the later entries down by one, so the list stays packed from index 0.
    EXPECT_EQ(WindowState.extraWindows[0], windows[1]);   // the gap is closed
    EXPECT_EQ(WindowState.extraWindows[98], windows[99]);
    EXPECT_EQ(RemoveExtraWindow(windows[0]), -1);
    // The freed slot takes the formerly refused handle.
    EXPECT_EQ(AddExtraWindow(windows[100]), 0);
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(RemoveExtraWindow(windows[i]), 0) << i;
    EXPECT_EQ(WindowState.extraWindowCount, 0);
    // A null handle is refused even with room in the list.
    EXPECT_EQ(AddExtraWindow(nullptr), -1);
}

} // namespace
