// The log's platform half: creates the log file and appends one composed
// entry to it, copying the entry to the debugger. The file stays closed
// between entries, so a crash loses nothing already logged; QnLog.cpp calls
// these under its lock, one entry at a time.

#include "Base/QnLog.h"

#include "Base/QnLateBoundApi.h"

namespace Quarn {

int CreateLogFileWithBom(const wchar_t *path)
{
    DeleteFileW(path);
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    static const BYTE byteOrderMark[2] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file, byteOrderMark, sizeof byteOrderMark, &written, nullptr);
    CloseHandle(file);
    return 0;
}

int AppendLogFileText(const wchar_t *path, const wchar_t *text)
{
    // An entry may come before start-up has loaded the system-function
    // table, whose clock the entry's time prefix was read from.
    if (LateBoundApi.winmm == nullptr) {
        LoadLateBoundApis();
        if (LateBoundApi.winmm == nullptr) return -1;
    }
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(lstrlenW(text)) * sizeof(wchar_t), &written, nullptr);
    OutputDebugStringW(text);
    CloseHandle(file);
    return 0;
}

} // namespace Quarn
