// Folders of a run's own under the system's temporary folder, for the test
// and benchmark programs: a new folder that disappears with its files when
// its scope ends, and the scope both programs' main holds for the whole run,
// which points the engine's log there. Programs running side by side thus
// never share a log file, and none is left in the folder they run in (the
// engine's log otherwise goes to the working folder, a build tree's).
#pragma once

#include "Quarn.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace QnTools {

// A new folder "<prefix><process id>_<n>" under the temporary folder, removed
// with the files in it at the end of its scope; created() is false when the
// system refused to make it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const wchar_t *prefix = L"QnTest")
    {
        wchar_t base[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, base);
        static LONG counter = 0;
        for (;;) {
            path_ = std::wstring(base) + prefix + std::to_wstring(GetCurrentProcessId()) + L"_" +
                    std::to_wstring(InterlockedIncrement(&counter));
            if (CreateDirectoryW(path_.c_str(), nullptr)) break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                created_ = false;
                break;
            }
        }
    }
    ~TemporaryFolder()
    {
        for (const std::wstring &name : Files()) DeleteFileW((path_ + L"\\" + name).c_str());
        RemoveDirectoryW(path_.c_str());
    }
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    bool created() const { return created_; }
    const std::wstring &path() const { return path_; }
    std::wstring file(const std::wstring &name) const { return path_ + L"\\" + name; }
    std::vector<std::wstring> Files() const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        const HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        return names;
    }

private:
    std::wstring path_;
    bool created_ = true;
};

// The log in a temporary folder of the run's own for the scope's life. It
// also notes the working folder's "Log.txt" as the run found it, so that the
// run can tell at its end whether anything of it (a child program, a tool it
// started, an entry written before the folder was set) still wrote one there.
class OwnLogFolder {
public:
    OwnLogFolder() : folder_(L"QnLog"), workingLog_(WorkingFolderLogPath()), before_(LogSize(workingLog_))
    {
        Quarn::SetLogFolderWide(folder_.path().c_str());
    }
    // True, and said on the output, when the working folder's "Log.txt" is
    // new or grew since the start.
    bool LogLeftInWorkingFolder() const
    {
        const long long now = LogSize(workingLog_);
        const long long grown = now < 0 ? 0 : now - (before_ < 0 ? 0 : before_);
        if (grown <= 0) return false;
        std::printf("%lld bytes of log were written to %ls during the run\n", grown, workingLog_.c_str());
        return true;
    }

private:
    // Fixed at the start: tests change the working folder for a while.
    static std::wstring WorkingFolderLogPath()
    {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = GetFullPathNameW(L"Log.txt", MAX_PATH, path, nullptr);
        return length > 0 && length < MAX_PATH ? path : L"Log.txt";
    }
    // The file's size, -1 when there is none.
    static long long LogSize(const std::wstring &path)
    {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
        return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    }

    TemporaryFolder folder_;
    std::wstring workingLog_;
    long long before_;
};

} // namespace QnTools
