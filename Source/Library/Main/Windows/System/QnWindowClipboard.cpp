// What programs exchange with the rest of the desktop through the main window:
// plain-text clipboard reading and writing (also the key-input handles' copy
// and paste) and the list of files dropped onto the window, which the window
// procedure fills from WM_DROPFILES and the program empties one path at a
// time. The clipboard always holds the text as UTF-16 (CF_UNICODETEXT); the
// narrow forms convert between it and the engine's narrow encoding, which
// need not be the system's code page that CF_TEXT would use.

#include "Base/QnCharWide.h"
#include "System/QnWindow.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnRuntime.h"

#include <climits>

#include <windows.h>

namespace Quarn {

namespace {

// Opens the clipboard, hands the text to `use` as a terminated UTF-16 string
// together with the clipboard block's size in bytes, and closes the
// clipboard again on every path. -1 when the clipboard cannot be opened or
// holds no text. A block without a terminator is cut before its last unit,
// so a buffer sized from the block size always holds the copy.
template <class Use> int UseClipboardText(Use use)
{
    if (!OpenClipboard(WindowState.mainWindow)) return -1;
    int result = -1;
    const HANDLE data = IsClipboardFormatAvailable(CF_UNICODETEXT) ? GetClipboardData(CF_UNICODETEXT) : nullptr;
    const wchar_t *locked = data != nullptr ? static_cast<const wchar_t *>(GlobalLock(data)) : nullptr;
    if (locked != nullptr) {
        const SIZE_T bytes = GlobalSize(data);
        const SIZE_T units = bytes / sizeof(wchar_t);
        SIZE_T length = 0;
        while (length < units && locked[length] != 0) ++length;
        if (length < units) {
            result = use(locked, bytes);
        } else if (units == 0) {
            result = use(L"", bytes);
        } else {
            wchar_t *copy = static_cast<wchar_t *>(QN_ALLOC(units * sizeof(wchar_t)));
            if (copy != nullptr) {
                CopyMemory(copy, locked, (units - 1) * sizeof(wchar_t));
                copy[units - 1] = 0;
                result = use(copy, bytes);
                QN_FREE(copy);
            }
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    return result;
}

int ClipboardSizeResult(SIZE_T bytes)
{
    return bytes >= static_cast<SIZE_T>(INT_MAX) ? INT_MAX : static_cast<int>(bytes) + 1;
}

} // namespace

int GetClipboardTextW(wchar_t *buffer)
{
    return UseClipboardText([buffer](const wchar_t *text, SIZE_T bytes) {
        if (buffer == nullptr) return ClipboardSizeResult(bytes);
        const int length = WideTextLength(text);
        CopyMemory(buffer, text, (static_cast<SIZE_T>(length) + 1) * sizeof(wchar_t));
        return 0;
    });
}

int GetClipboardText(char *buffer)
{
    const TextEncoding narrow = GetNarrowTextEncoding();
    return UseClipboardText([buffer, narrow](const wchar_t *text, SIZE_T) {
        const int size = TranscodeText(text, ENCODING_UTF16LE, nullptr, INT_MAX, narrow);
        if (buffer == nullptr) return size;
        TranscodeText(text, ENCODING_UTF16LE, buffer, size, narrow);
        return 0;
    });
}

// The clipboard takes the block over only when SetClipboardData succeeds;
// otherwise it is freed here. -1 when the text cannot be placed.
int SetClipboardTextW(const wchar_t *text)
{
    if (text == nullptr) return -1;
    const SIZE_T bytes = (static_cast<SIZE_T>(WideTextLength(text)) + 1) * sizeof(wchar_t);
    const HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes);
    if (block == nullptr) return -1;
    CopyMemory(block, text, bytes);
    if (!OpenClipboard(WindowState.mainWindow)) {
        GlobalFree(block);
        return -1;
    }
    EmptyClipboard();
    const bool placed = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    if (!placed) GlobalFree(block);
    return placed ? 0 : -1;
}

int SetClipboardText(const char *text)
{
    if (text == nullptr) return -1;
    const WideText wide(text);
    if (wide.failed()) return -1;
    return SetClipboardTextW(wide.get());
}

// ---- Dropped files ------------------------------------------------------------------

// Paths are measured and read in UTF-16 so that a name the system's code page
// cannot hold is neither cut nor mangled. The list keeps the first 1,000
// paths; the program reads them from the most recent one.
int AddDroppedFiles(HDROP drop)
{
    WindowStateRecord &w = WindowState;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count && w.droppedFileCount < DROPPED_FILE_MAX; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        wchar_t *path = static_cast<wchar_t *>(QN_ALLOC((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
        if (path == nullptr) break;
        const UINT copied = DragQueryFileW(drop, i, path, length + 1);
        path[copied < length ? copied : length] = 0;
        w.droppedFiles[w.droppedFileCount++] = path;
    }
    return 0;
}

int GetDroppedFileCount() { return WindowState.droppedFileCount; }

namespace {

// Hands the most recent path to `use`; when `use` returns 1 the path was
// taken and is dropped from the list. -1 when the list is empty.
template <class Use> int TakeDroppedFile(Use use)
{
    WindowStateRecord &w = WindowState;
    if (w.droppedFileCount <= 0) return -1;
    wchar_t *&path = w.droppedFiles[w.droppedFileCount - 1];
    int taken = 0;
    const int result = use(path, taken);
    if (taken) {
        QN_FREE(path);
        path = nullptr;
        --w.droppedFileCount;
    }
    return result;
}

} // namespace

int GetDroppedFileW(wchar_t *buffer)
{
    return TakeDroppedFile([buffer](const wchar_t *path, int &taken) {
        const int bytes = (WideTextLength(path) + 1) * static_cast<int>(sizeof(wchar_t));
        if (buffer == nullptr) return bytes;
        CopyMemory(buffer, path, static_cast<SIZE_T>(bytes));
        taken = 1;
        return 0;
    });
}

int GetDroppedFile(char *buffer)
{
    const TextEncoding narrow = GetNarrowTextEncoding();
    return TakeDroppedFile([buffer, narrow](const wchar_t *path, int &taken) {
        const int size = TranscodeText(path, ENCODING_UTF16LE, nullptr, INT_MAX, narrow);
        if (buffer == nullptr) return size;
        TranscodeText(path, ENCODING_UTF16LE, buffer, size, narrow);
        taken = 1;
        return 0;
    });
}

int ClearDroppedFiles()
{
    WindowStateRecord &w = WindowState;
    for (int i = 0; i < w.droppedFileCount; ++i) {
        QN_FREE(w.droppedFiles[i]);
        w.droppedFiles[i] = nullptr;
    }
    w.droppedFileCount = 0;
    return 0;
}

int SetAcceptDroppedFiles(int flag)
{
    if (flag == WindowState.acceptDroppedFiles) return 0;
    WindowState.acceptDroppedFiles = flag;
    if (WindowState.mainWindow != nullptr) DragAcceptFiles(WindowState.mainWindow, flag != 0);
    return 0;
}

int ApplyDragAcceptFiles()
{
    if (WindowState.mainWindow != nullptr) DragAcceptFiles(WindowState.mainWindow, WindowState.acceptDroppedFiles != 0);
    return 0;
}

} // namespace Quarn
