// The system half of the files the engine writes itself: create (replacing
// an old file), write, seek, close, delete, and uniquely named temporary
// files in the system's temporary folder. Called by the image writers, the
// sound capture and the movie and sound players.

#include "File/QnFileOutput.h"

#include "File/QnFile.h"

#include <windows.h>

#include <cwchar>

namespace Quarn {

namespace {

constexpr wchar_t TEMP_FILE_PREFIX[] = L"tmp";
constexpr int TEMP_FOLDER_UNITS = 1536;
constexpr int TEMP_PATH_BYTES = 3072;

// Nothing is shared while the engine writes: CREATE_NEW after removing any
// old file, so a file that cannot be removed (read-only, in use) is refused.
HANDLE CreateNewFile(const wchar_t *path)
{
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

OutputFileHandle CreateOutputFile(const wchar_t *path)
{
    if (path == nullptr) return nullptr;
    DeleteFileW(path);
    const HANDLE file = CreateNewFile(path);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

OutputFileHandle CreateOutputFileAlt(const wchar_t *path)
{
    return CreateOutputFile(path);
}

int WriteOutputFile(OutputFileHandle file, const void *data, int size, int *written)
{
    DWORD done = 0;
    const BOOL ok = size >= 0 && WriteFile(static_cast<HANDLE>(file), data, static_cast<DWORD>(size), &done, nullptr);
    if (written != nullptr) *written = static_cast<int>(done);
    return ok && done == static_cast<DWORD>(size) ? 0 : -1;
}

// The offset is 32 bits and no high part is passed, as the callers (headers
// written at the start of files under 2 GB) need.
int SeekOutputFile(OutputFileHandle file, int offset, int, int origin)
{
    const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
    SetFilePointer(static_cast<HANDLE>(file), offset, nullptr, method);
    return 0;
}

int CloseOutputFile(OutputFileHandle file)
{
    return CloseHandle(static_cast<HANDLE>(file));
}

int DeleteDiskFile(const wchar_t *path)
{
    DeleteFileW(path);
    return 0;
}

OutputFileHandle CreateTempFile(wchar_t *destination, int destinationBytes)
{
    wchar_t folder[TEMP_FOLDER_UNITS];
    const DWORD length = GetTempPathW(TEMP_FOLDER_UNITS - 1, folder);
    if (length == 0 || length >= TEMP_FOLDER_UNITS - 1) return nullptr;
    if (folder[length - 1] != L'\\') {
        folder[length] = L'\\';
        folder[length + 1] = 0;
    }
    wchar_t name[MAX_PATH];
    if (GetTempFileNameW(folder, TEMP_FILE_PREFIX, 0, name) == 0) return nullptr;
    wchar_t fullPath[TEMP_PATH_BYTES / sizeof(wchar_t)];
    if (MakeFullPath(name, fullPath, TEMP_PATH_BYTES, nullptr) < 0) {
        DeleteFileW(name);
        return nullptr;
    }
    // The system made the file to reserve the name; it is made again here
    // without sharing, like every file the engine writes.
    DeleteFileW(fullPath);
    const HANDLE file = CreateNewFile(fullPath);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    if (destination != nullptr && destinationBytes >= static_cast<int>(sizeof(wchar_t))) {
        const size_t units = static_cast<size_t>(destinationBytes) / sizeof(wchar_t);
        const size_t copied = std::wcslen(fullPath) < units ? std::wcslen(fullPath) : units - 1;
        std::wmemcpy(destination, fullPath, copied);
        destination[copied] = 0;
    }
    return file;
}

} // namespace Quarn
