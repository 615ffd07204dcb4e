// The monitor table and the full-screen display mode: every monitor with its
// current resolution and the display modes of 16 or more colour bits its
// device can take (built on first need from the system's lists, logged, kept
// on the process heap until the end of graphics), the queries over it, the
// choice of the full-screen mode and of the effective scaling mode, and the
// software renderer's change of the display mode. The device choice, the
// window module (full-screen size and monitor rectangle) and programs call it.

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Image/QnMemImg.h"
#include "Quarn/QnCharPrint.h"
#include "Windows/Graphics/QnGraphicsWin.h"

#include <cstring>
#include <cwchar>

namespace Quarn {

namespace {

// The answer for a mode that does not exist, with width, height, colour bits and refresh rate all
// -1. ChooseLargestMode also stores it when the monitor has no modes.
constexpr DISPLAYMODEDATA NO_DISPLAY_MODE = {-1, -1, -1, -1};
constexpr int MIN_LISTED_COLOR_BITS = 16;   // modes below are never listed
// The size written into dmSize by ApplyFullScreenDisplayMode; the static_assert there checks that
// DEVMODEA is at least this large.
constexpr WORD DEVMODE_BYTES = 156;

// What the two passes over the system's monitors share: the first only
// counts (no table yet), the second fills the next record while room is left.
struct MonitorPass {
    // Null during the counting pass; the heap table during the filling pass.
    MONITORDATA *table;
    // The number of records the table holds; a filling pass stops at this many.
    int capacity;
    // The monitors counted so far in the first pass, or the records filled so far in the second.
    int count;
};

// Fills the size, desktop size, colour bits and refresh rate from a device context made for the
// named display. If that context cannot be made, the record keeps what it had, which is zeros from
// the zeroed table.
void FillMonitorFromDevice(MONITORDATA *record, const wchar_t *deviceName)
{
    const HDC dc = CreateDCW(deviceName, nullptr, nullptr, nullptr);
    if (dc == nullptr) return;
    record->width = GetDeviceCaps(dc, HORZRES);
    record->height = GetDeviceCaps(dc, VERTRES);
    record->desktopWidth = GetDeviceCaps(dc, DESKTOPHORZRES);
    record->desktopHeight = GetDeviceCaps(dc, DESKTOPVERTRES);
    // An unreported desktop size (0 or less) takes the plain resolution.
    if (record->desktopWidth <= 0 || record->desktopHeight <= 0) {
        record->desktopWidth = record->width;
        record->desktopHeight = record->height;
    }
    // Planes times bits per pixel, e.g. 1 plane of 32 bits gives 32.
    record->colorBits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    record->refreshRate = GetDeviceCaps(dc, VREFRESH);
    DeleteDC(dc);
}

// The EnumDisplayMonitors callback for both passes; returning FALSE stops the enumeration.
BOOL CALLBACK VisitMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MonitorPass &pass = *reinterpret_cast<MonitorPass *>(data);
    if (pass.table == nullptr) {
        ++pass.count;
        return TRUE;
    }
    // A monitor attached between the two passes finds no record.
    if (pass.count >= pass.capacity) return FALSE;
    // The slot is claimed before the info is read, so a monitor whose info query fails still takes
    // a record, with the empty name of the zeroed table.
    MONITORDATA *record = &pass.table[pass.count++];
    MONITORINFOEXW info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        record->rect = info.rcMonitor;
        // At most MONITOR_NAME_UNITS - 1 units are copied; the record comes from a zeroed table,
        // so the unit after them is zero.
        wcsncpy(record->deviceName, info.szDevice, MONITOR_NAME_UNITS - 1);
    }
    FillMonitorFromDevice(record, record->deviceName);
    return TRUE;
}

// True for a non-NT platform or an NT major version below 5, which gives the single-record table.
// A failing version query counts as not old.
bool IsOldWindows()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) return false;
    return version.dwPlatformId != VER_PLATFORM_WIN32_NT || version.dwMajorVersion < 5;
}

// Asks for index 0, 1, 2 and so on until the call fails. It returns 0 when the late-bound function
// is absent, which leaves every mode list in EnumerateMonitors empty.
int CountDisplayDevices()
{
    if (LateBoundApi.EnumDisplayDevicesW == nullptr) return 0;
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof device;
    int count = 0;
    while (LateBoundApi.EnumDisplayDevicesW(nullptr, static_cast<DWORD>(count), &device, 0)) ++count;
    return count;
}

bool IsListedMode(const DEVMODEW &mode) { return mode.dmBitsPerPel >= MIN_LISTED_COLOR_BITS; }

// The modes of one display device into its monitor's record; false when the
// array cannot be allocated.
bool ListDisplayModes(MONITORDATA *record, const wchar_t *deviceName)
{
    // One DEVMODEW serves both passes; dmSize is set once, before the first call.
    DEVMODEW mode = {};
    mode.dmSize = sizeof mode;
    int count = 0;
    // The first pass only counts, so the array can be sized before it is filled.
    for (DWORD i = 0; EnumDisplaySettingsW(deviceName, i, &mode); ++i)
        if (IsListedMode(mode)) ++count;
    auto *modes = static_cast<DISPLAYMODEDATA *>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(count > 0 ? count : 1) * sizeof(DISPLAYMODEDATA)));
    // On failure the old array stays in place, but its count goes to 0.
    if (modes == nullptr) {
        record->displayModeCount = 0;
        return false;
    }
    // The old list is freed only once the new one exists.
    HeapFree(GetProcessHeap(), 0, record->displayModes);
    record->displayModes = modes;
    int stored = 0;
    // The second pass stops at the counted number, so a list that grows between passes cannot
    // overrun the array. A list that shrinks leaves the count at what was stored.
    for (DWORD i = 0; stored < count && EnumDisplaySettingsW(deviceName, i, &mode); ++i) {
        if (!IsListedMode(mode)) continue;
        modes[stored++] = {static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight),
                           static_cast<int32_t>(mode.dmBitsPerPel), static_cast<int32_t>(mode.dmDisplayFrequency)};
    }
    record->displayModeCount = stored;
    return true;
}

// Closes the log indent opened by EnumerateMonitors on every return path, and logs completion only
// on success.
int EndEnumeration(int result)
{
    DecreaseLogIndent();
    if (result == 0) WriteLogTextUtf16(L"ディスプレイ情報のセットアップ完了\n");
    return result;
}

// The table is built lazily: any query builds it when none exists. This is false only when
// building fails.
bool EnsureMonitorTable() { return GraphicsState.monitors != nullptr || EnumerateMonitors() == 0; }

const MONITORDATA *MonitorAt(int index)
{
    if (!EnsureMonitorTable() || index < 0 || index >= GraphicsState.monitorCount) return nullptr;
    return &GraphicsState.monitors[index];
}

// Monitor 0 unless SelectDisplayMonitor has chosen one.
int SelectedMonitor() { return GraphicsState.useMonitorIndex ? GraphicsState.monitorIndex : 0; }

// The product is 64-bit, so a large width times height cannot overflow int.
int64_t AreaOf(const DISPLAYMODEDATA &mode) { return int64_t(mode.width) * mode.height; }

// The mode of the largest area, the first of equal ones; null without modes.
const DISPLAYMODEDATA *LargestMode(const MONITORDATA &monitor, int colorBits)
{
    const DISPLAYMODEDATA *best = nullptr;
    for (int i = 0; i < monitor.displayModeCount; ++i) {
        const DISPLAYMODEDATA &mode = monitor.displayModes[i];
        if (colorBits != 0 && mode.colorBits != colorBits) continue;
        // The strict comparison keeps the first of equal areas; colorBits 0 accepts any depth.
        if (best == nullptr || AreaOf(mode) > AreaOf(*best)) best = &mode;
    }
    return best;
}

// Scaling mode 1: the mode that is the smallest exact multiple of the screen,
// preferring the requested colour bits and refresh rate. Sets displayMode and
// scalingMode; false when no mode is a multiple.
bool ChooseMultipleMode(const MONITORDATA *monitor)
{
    GraphicsStateRecord &g = GraphicsState;
    if (monitor == nullptr) return false;
    struct Pick {
        const DISPLAYMODEDATA *mode = nullptr;
        int factor = 0;
        void offer(const DISPLAYMODEDATA &m, int f)
        {
            if (mode == nullptr || f < factor) {
                mode = &m;
                factor = f;
            }
        }
    } any, withBits, exact;
    for (int i = 0; i < monitor->displayModeCount; ++i) {
        const DISPLAYMODEDATA &m = monitor->displayModes[i];
        // A mode qualifies only when both sides divide evenly by the screen size with the same
        // factor. For a 640x480 screen, 1280x960 gives 2; 1280x1024 fails on the height; 1920x960
        // gives 3 and 2, so it fails.
        if (m.width % g.graphWidth != 0 || m.height % g.graphHeight != 0) continue;
        const int factor = m.width / g.graphWidth;
        // Factor 0 arises only for a zero-size mode.
        if (factor < 1 || m.height / g.graphHeight != factor) continue;
        // There are three tiers: any depth, the requested colour bits, and those bits at the
        // requested refresh rate (any rate when it is 0). Each tier keeps its smallest factor, and
        // the first mode found wins on ties.
        any.offer(m, factor);
        if (m.colorBits != g.colorBits) continue;
        withBits.offer(m, factor);
        if (g.refreshRate != 0 && m.refreshRate != g.refreshRate) continue;
        exact.offer(m, factor);
        // An exact match at factor 1 cannot be beaten, so the scan ends.
        if (factor == 1) break;
    }
    if (exact.mode != nullptr) {
        g.displayMode = *exact.mode;
        // Factor 1 keeps scaling mode 1; a larger exact factor sets mode 2.
        g.scalingMode = exact.factor == 1 ? 1 : 2;
        return true;
    }
    // Without an exact match, a mode with the requested bits is preferred over one of any depth,
    // and the scaling mode becomes 2.
    const Pick &fallback = withBits.mode != nullptr ? withBits : any;
    if (fallback.mode == nullptr) return false;
    g.displayMode = *fallback.mode;
    g.scalingMode = 2;
    return true;
}

// Scaling mode 2: the largest mode, of the requested colour bits when one of
// those is as large as any.
void ChooseLargestMode()
{
    GraphicsStateRecord &g = GraphicsState;
    const MONITORDATA *monitor = MonitorAt(SelectedMonitor());
    const DISPLAYMODEDATA *largest = monitor != nullptr ? LargestMode(*monitor, 0) : nullptr;
    const DISPLAYMODEDATA *largestWithBits = monitor != nullptr ? LargestMode(*monitor, g.colorBits) : nullptr;
    // A monitor without modes, or no monitor at all, leaves NO_DISPLAY_MODE.
    if (largest == nullptr) {
        g.displayMode = NO_DISPLAY_MODE;
    } else if (largestWithBits != nullptr && AreaOf(*largestWithBits) == AreaOf(*largest)) {
        g.displayMode = *largestWithBits;
    } else {
        g.displayMode = *largest;
    }
}

// Closes the log indent that ApplyFullScreenDisplayMode opened.
int EndApply(int result)
{
    DecreaseLogIndent();
    return result;
}

} // namespace

// ---- The table --------------------------------------------------------------------------------

int EnumerateMonitors()
{
    GraphicsStateRecord &g = GraphicsState;
    WriteLogTextUtf16(L"ディスプレイ情報のセットアップ開始\n");
    IncreaseLogIndent();
    // On old Windows both monitor passes are skipped; one record is assumed and filled from the
    // screen's device context.
    const bool oldWindows = IsOldWindows();
    MonitorPass pass = {nullptr, 0, 0};
    int deviceCount = 1;
    if (oldWindows) {
        pass.count = 1;
    } else {
        // The first pass has a null table, so it only counts the monitors.
        EnumDisplayMonitors(nullptr, nullptr, VisitMonitor, reinterpret_cast<LPARAM>(&pass));
        deviceCount = CountDisplayDevices();
    }
    const int monitorCount = pass.count;
    WriteLogFormatUtf16(L"モニターの数：%d  ディスプレイデバイスの数：%d", monitorCount, deviceCount);

    // Any earlier table and its mode lists are freed before the new table replaces them.
    FreeMonitorTable();
    auto *table = static_cast<MONITORDATA *>(HeapAlloc(
        GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(monitorCount > 0 ? monitorCount : 1) * sizeof(MONITORDATA)));
    // FreeMonitorTable has left the pointer null and the count 0, so the next query tries to build
    // the table again.
    if (table == nullptr) {
        WriteLogTextUtf16(L"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました\n");
        return EndEnumeration(-1);
    }
    g.monitors = table;
    g.monitorCount = monitorCount;

    if (oldWindows) {
        const HDC screen = GetDC(nullptr);
        MONITORDATA &record = table[0];
        record.width = record.desktopWidth = GetDeviceCaps(screen, HORZRES);
        record.height = record.desktopHeight = GetDeviceCaps(screen, VERTRES);
        record.colorBits = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
        record.refreshRate = GetDeviceCaps(screen, VREFRESH);
        // The single record spans the screen from the origin, under the name DISPLAY.
        record.rect = RECT{0, 0, record.width, record.height};
        wcscpy(record.deviceName, L"DISPLAY");
        ReleaseDC(nullptr, screen);
    } else {
        // The second pass fills at most the first count of records. Monitors attached between the
        // passes are not stored, and records left unfilled stay zero.
        pass = MonitorPass{table, monitorCount, 0};
        EnumDisplayMonitors(nullptr, nullptr, VisitMonitor, reinterpret_cast<LPARAM>(&pass));
    }
    for (int i = 0; i < monitorCount; ++i) {
        const MONITORDATA &r = table[i];
        WriteLogFormatUtf16(L"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", i, r.deviceName, r.width, r.height,
                            r.colorBits, r.refreshRate);
    }

    if (oldWindows) {
        // The modes of the current display device, asked for with a null name.
        if (monitorCount > 0 && !ListDisplayModes(&table[0], nullptr)) return EndEnumeration(-1);
        return EndEnumeration(0);
    }
    DISPLAY_DEVICEW device = {};
    device.cb = sizeof device;
    // Each display device's modes go to the monitor with the matching name. A device with no
    // matching monitor is skipped, and a monitor with no matching device keeps zero modes. A
    // failed allocation returns -1 with the table left in place.
    for (int d = 0; d < deviceCount; ++d) {
        if (!LateBoundApi.EnumDisplayDevicesW(nullptr, static_cast<DWORD>(d), &device, 0)) break;
        // Names are compared exactly, case included.
        for (int i = 0; i < monitorCount; ++i) {
            if (std::wcscmp(table[i].deviceName, device.DeviceName) != 0) continue;
            if (!ListDisplayModes(&table[i], device.DeviceName)) return EndEnumeration(-1);
            break;
        }
    }
    return EndEnumeration(0);
}

// Frees each monitor's mode list, then the table, and resets the pointer and count so the next
// query rebuilds it. Nothing happens when no table exists.
void FreeMonitorTable()
{
    GraphicsStateRecord &g = GraphicsState;
    if (g.monitors == nullptr) return;
    for (int i = 0; i < g.monitorCount; ++i) HeapFree(GetProcessHeap(), 0, g.monitors[i].displayModes);
    HeapFree(GetProcessHeap(), 0, g.monitors);
    g.monitors = nullptr;
    g.monitorCount = 0;
}

// ---- Queries ------------------------------------------------------------------------------------

int GetMonitorCount() { return EnsureMonitorTable() ? GraphicsState.monitorCount : -1; }

int GetMonitorDisplayModeCount(int monitorIndex)
{
    const MONITORDATA *monitor = MonitorAt(monitorIndex);
    return monitor != nullptr ? monitor->displayModeCount : -1;
}

// The mode is both written to out and returned; an invalid monitor or mode index gives
// NO_DISPLAY_MODE.
DISPLAYMODEDATA GetMonitorDisplayMode(DISPLAYMODEDATA *out, int modeIndex, int monitorIndex)
{
    const MONITORDATA *monitor = MonitorAt(monitorIndex);
    *out = monitor != nullptr && modeIndex >= 0 && modeIndex < monitor->displayModeCount
               ? monitor->displayModes[modeIndex]
               : NO_DISPLAY_MODE;
    return *out;
}

// A monitor without modes reports 0x0 and still returns 0; -1 means only that the monitor index is
// invalid.
int GetMonitorMaxDisplaySize(int *width, int *height, int monitorIndex)
{
    const MONITORDATA *monitor = MonitorAt(monitorIndex);
    if (monitor == nullptr) return -1;
    const DISPLAYMODEDATA *largest = LargestMode(*monitor, 0);
    if (width != nullptr) *width = largest != nullptr ? largest->width : 0;
    if (height != nullptr) *height = largest != nullptr ? largest->height : 0;
    return 0;
}

// The index is checked against the table, which is built if needed, before it is stored.
int SelectDisplayMonitor(int monitorIndex)
{
    if (MonitorAt(monitorIndex) == nullptr) return -1;
    GraphicsState.monitorIndex = monitorIndex;
    GraphicsState.useMonitorIndex = 1;
    return 0;
}

int SelectDisplayMonitorAlt(int monitorIndex) { return SelectDisplayMonitor(monitorIndex); }

int GetFullScreenMonitorIndex() { return SelectedMonitor(); }

// Falls back to monitor 0 when the selected index no longer exists, e.g. after a rebuild found
// fewer monitors. It is null only when there is no monitor at all.
const MONITORDATA *GetFullScreenMonitorRecord()
{
    const MONITORDATA *monitor = MonitorAt(SelectedMonitor());
    return monitor != nullptr ? monitor : MonitorAt(0);
}

int GetFullScreenMonitorRect(RECT *rect)
{
    const MONITORDATA *monitor = GetFullScreenMonitorRecord();
    *rect = monitor != nullptr ? monitor->rect : RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return 0;
}

// Picks the monitor that overlaps the rectangle most, the first on ties. It is null when no table
// exists (the table is not built here) or when nothing overlaps. A rectangle from x 0 to 1000
// across monitors at 0 to 1920 and 1920 to 3840 picks the first.
MONITORDATA *FindMonitorForRect(const RECT *rect)
{
    GraphicsStateRecord &g = GraphicsState;
    if (g.monitors == nullptr || g.monitorCount == 0) return nullptr;
    MONITORDATA *best = nullptr;
    int64_t bestArea = 0;
    for (int i = 0; i < g.monitorCount; ++i) {
        const RECT &m = g.monitors[i].rect;
        // The overlap width is the smaller right edge minus the larger left edge; a width or
        // height of 0 or less means no overlap.
        const int64_t width = int64_t(m.right < rect->right ? m.right : rect->right) -
                              (m.left > rect->left ? m.left : rect->left);
        const int64_t height = int64_t(m.bottom < rect->bottom ? m.bottom : rect->bottom) -
                               (m.top > rect->top ? m.top : rect->top);
        if (width <= 0 || height <= 0) continue;
        if (width * height > bestArea) {
            bestArea = width * height;
            best = &g.monitors[i];
        }
    }
    return best;
}

// ---- The full-screen display mode ------------------------------------------------------------------

int ChooseFullScreenDisplayMode()
{
    GraphicsStateRecord &g = GraphicsState;
    // Defaults: a 640x480 screen when either side is unset, and 16 colour bits, with the memory
    // image default colour type set to match.
    if (g.graphWidth == 0 || g.graphHeight == 0) StoreScreenSize(640, 480);
    if (g.colorBits == 0) {
        g.colorBits = 16;
        SetMemImgDefaultColorType(MEMIMG_COLOR_16);
    }
    // Moves through the scaling modes. Mode 0 takes the monitor's current mode if it holds the
    // screen, else tries 2. Mode 1 takes an exact multiple, else tries 0. Mode 2 takes the largest
    // mode. Any other value returns with displayMode unchanged. Every chain ends, because mode 2
    // always returns.
    int k = g.requestedScalingMode;
    for (;;) {
        g.scalingMode = k;
        if (k == 0) {
            const MONITORDATA *monitor = MonitorAt(SelectedMonitor());
            if (monitor != nullptr && monitor->width >= g.graphWidth && monitor->height >= g.graphHeight) {
                g.displayMode = {monitor->width, monitor->height, monitor->colorBits, monitor->refreshRate};
                return 0;
            }
            k = 2;
        } else if (k == 1) {
            if (ChooseMultipleMode(MonitorAt(SelectedMonitor()))) return 0;
            k = 0;
        } else if (k == 2) {
            ChooseLargestMode();
            return 0;
        } else {
            return 0;
        }
    }
}

int ChooseFullScreenDisplayMode(int *width, int *height)
{
    ChooseFullScreenDisplayMode();
    const DISPLAYMODEDATA &mode = GraphicsState.displayMode;
    // When no usable mode was chosen, e.g. NO_DISPLAY_MODE, the main screen size is reported
    // instead.
    if (mode.width <= 0 || mode.height <= 0) return GetMainScreenSize(width, height);
    if (width != nullptr) *width = mode.width;
    if (height != nullptr) *height = mode.height;
    return 0;
}

int ApplyFullScreenDisplayMode()
{
    GraphicsStateRecord &g = GraphicsState;
    wchar_t line[128];
    WideSnprintf(line, 128, L"画面モードの変更処理を開始します %u x %u  %u bit ", g.graphWidth, g.graphHeight,
                 g.colorBits);
    WriteLogTextUtf16(line);
    IncreaseLogIndent();
    ChooseFullScreenDisplayMode();
    // Only 16- and 32-bit display modes pass; NO_DISPLAY_MODE, with -1 bits, fails here too.
    if (g.displayMode.colorBits != 16 && g.displayMode.colorBits != 32) {
        WriteLogTextUtf16(L"失敗しました\n");
        WriteLogTextUtf16WithCode(0x01020003, L"ＱＮライブラリが対応していない画面カラーモードが指定されました\n");
        return EndApply(-1);
    }
    WriteLogTextUtf16(L"画面解像度を変更します... ");

    static_assert(sizeof(DEVMODEA) >= DEVMODE_BYTES, "the mode record reaches the display frequency");
    DEVMODEA mode = {};
    mode.dmSize = DEVMODE_BYTES;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = static_cast<DWORD>(g.colorBits);
    mode.dmPelsWidth = static_cast<DWORD>(g.displayMode.width);
    mode.dmPelsHeight = static_cast<DWORD>(g.displayMode.height);
    if (g.refreshRate != 0) {
        mode.dmFields |= DM_DISPLAYFREQUENCY;
        mode.dmDisplayFrequency = static_cast<DWORD>(g.refreshRate);
    }
    // First tries a temporary full-screen change that includes the refresh rate. On failure it
    // retries without the rate and with flags 0, and clears refreshRate so later changes do not
    // ask for that rate.
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) {
        mode.dmFields &= ~static_cast<DWORD>(DM_DISPLAYFREQUENCY);
        g.refreshRate = 0;
        if (ChangeDisplaySettingsA(&mode, 0) != DISP_CHANGE_SUCCESSFUL) {
            WriteLogTextUtf16WithCode(0x01020004, L"画面モードの変更に失敗しました\n");
            return EndApply(-1);
        }
    }
    // These are set only after a successful change: the changed flag and a black frame count of
    // 10.
    GraphicsPlatformState.displayModeChanged = 1;
    WriteLogTextUtf16(L"成功しました\n");
    GraphicsPlatformState.blackFrameCount = 10;
    return EndApply(0);
}

} // namespace Quarn
