// The Windows half of the disk file set: opening, reading, seeking and closing
// through the system's file functions, either on the caller's thread or
// through a private read thread that serves asynchronous reads and keeps a
// 128 KiB read-ahead cache; and the directory search and current-folder slots
// of the disk set. The portable half (QnFileDisk.cpp) calls the Win functions;
// the file-access table calls the Disk ones.

#include "File/QnFile.h"

#include "Base/QnCharString.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

namespace Quarn {

namespace {

constexpr DWORD CACHE_REFILL_IDLE_MS = 100;

HANDLE OpenForReading(const wchar_t *path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

uint64_t SizeOfOpenFile(HANDLE file)
{
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    return (static_cast<uint64_t>(high) << 32) | low;
}

// INVALID_SET_FILE_POINTER is also a valid low word, so only the error code
// tells a failure apart.
int MoveFilePointer(HANDLE file, uint64_t target)
{
    LONG high = static_cast<LONG>(target >> 32);
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(target)), &high, FILE_BEGIN);
    return low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR ? -1 : 0;
}

// ---- The read thread ----------------------------------------------------------

void FillCache(DiskReadThreadBlock *block)
{
    if (block->fileHandle == nullptr || block->cacheFill >= DISK_CACHE_SIZE) return;
    MoveFilePointer(block->fileHandle, block->cacheStart + block->cacheFill);
    DWORD got = 0;
    ReadFile(block->fileHandle, block->cache + block->cacheFill, DISK_CACHE_SIZE - static_cast<DWORD>(block->cacheFill),
             &got, nullptr);
    block->cacheFill += got;
}

// The cache serves only a read that starts exactly where it starts: the
// read-ahead is for sequential readers, anything else goes to the disk and
// restarts the cache behind it.
void ServeRead(DiskReadThreadBlock *block)
{
    auto *destination = static_cast<unsigned char *>(block->readBuffer);
    uint64_t position = block->readPosition;
    uint32_t left = block->readBytes;
    uint32_t arrived = 0;
    if (block->cache != nullptr && position == block->cacheStart && block->cacheFill != 0) {
        const uint32_t n = left < block->cacheFill ? left : static_cast<uint32_t>(block->cacheFill);
        MemCopy(destination, block->cache, n);
        destination += n;
        position += n;
        left -= n;
        arrived += n;
        block->cacheStart += n;
        block->cacheFill -= n;
        MemMove(block->cache, block->cache + n, static_cast<size_t>(block->cacheFill));
    }
    if (left != 0) {
        MoveFilePointer(block->fileHandle, position);
        DWORD got = 0;
        ReadFile(block->fileHandle, destination, left, &got, nullptr);
        arrived += got;
        if (block->cache != nullptr) {
            block->cacheStart = position + got;
            block->cacheFill = 0;
        }
    }
    block->readBytes = arrived;
}

// The ended flag is written before done is set: once done is set the caller
// may already be tearing the block down.
DWORD WINAPI DiskReadThreadProc(LPVOID parameter)
{
    auto *block = static_cast<DiskReadThreadBlock *>(parameter);
    for (;;) {
        const DWORD wait = WaitForSingleObject(block->commandEvent,
                                               block->cache != nullptr ? CACHE_REFILL_IDLE_MS : INFINITE);
        if (wait == WAIT_TIMEOUT) {
            FillCache(block);
            continue;
        }
        ResetEvent(block->commandEvent);
        ResetEvent(block->doneEvent);
        switch (block->command) {
        case DISK_COMMAND_OPEN:
            block->fileHandle = OpenForReading(block->path);
            if (block->fileHandle == INVALID_HANDLE_VALUE) {
                block->fileHandle = nullptr;
                block->openFailed = 1;
                block->threadEnded = 1;
                SetEvent(block->doneEvent);
                return 1;
            }
            break;
        case DISK_COMMAND_READ:
            ServeRead(block);
            break;
        case DISK_COMMAND_SEEK:
            MoveFilePointer(block->fileHandle, block->seekTarget);
            if (block->cache != nullptr) {
                block->cacheStart = block->seekTarget;
                block->cacheFill = 0;
            }
            break;
        case DISK_COMMAND_EXIT:
            if (block->fileHandle != nullptr) CloseHandle(block->fileHandle);
            block->fileHandle = nullptr;
            block->threadEnded = 1;
            SetEvent(block->doneEvent);
            return 1;
        default:
            break;
        }
        SetEvent(block->doneEvent);
    }
}

void WaitUntilDone(DiskReadThreadBlock *block)
{
    WaitForSingleObject(block->doneEvent, INFINITE);
}

// Commands never overlap: the previous one must be done before the
// parameters of the next are written.
void IssueCommand(DiskReadThreadBlock *block, int32_t command)
{
    block->command = command;
    ResetEvent(block->doneEvent);
    SetEvent(block->commandEvent);
}

void ReleaseThreadResources(DiskReadThreadBlock *block)
{
    if (block->threadHandle != nullptr) {
        WaitForSingleObject(block->threadHandle, INFINITE);
        CloseHandle(block->threadHandle);
        block->threadHandle = nullptr;
    }
    if (block->cache != nullptr) QN_FREE(block->cache);
    block->cache = nullptr;
    if (block->commandEvent != nullptr) CloseHandle(block->commandEvent);
    if (block->doneEvent != nullptr) CloseHandle(block->doneEvent);
    block->commandEvent = nullptr;
    block->doneEvent = nullptr;
}

int OpenWithReadThread(DISKFILEDATA *file, const wchar_t *path)
{
    DiskReadThreadBlock *block = &file->threadBlock;
    const HANDLE probe = OpenForReading(path);
    if (probe == INVALID_HANDLE_VALUE) return -1;
    file->size = SizeOfOpenFile(probe);
    CloseHandle(probe);

    if (file->useCacheFlag != 0) {
        block->cache = static_cast<unsigned char *>(QN_ALLOC(DISK_CACHE_SIZE));
        if (block->cache == nullptr)
            return WriteLogTextUtf16(L"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
    }
    block->commandEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    block->doneEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    DWORD id = 0;
    if (block->commandEvent != nullptr && block->doneEvent != nullptr)
        block->threadHandle = CreateThread(nullptr, 0, DiskReadThreadProc, block, 0, &id);
    if (block->threadHandle == nullptr) {
        ReleaseThreadResources(block);
        return WriteLogTextUtf16(L"ファイルアクセス専用スレッドの作成に失敗しました\n");
    }
    block->threadId = id;
    SetThreadPriority(block->threadHandle, THREAD_PRIORITY_LOWEST);

    TxStrCpyS(ENCODING_UTF16LE, block->path, sizeof(block->path), path);
    IssueCommand(block, DISK_COMMAND_OPEN);
    WaitUntilDone(block);
    if (block->openFailed != 0) {
        ReleaseThreadResources(block);
        return WriteLogTextUtf16(L"ファイルのオープンに失敗しました\n");
    }
    return 0;
}

struct DiskFindRecord {
    HANDLE find;
};

} // namespace

// ---- Disk files ------------------------------------------------------------------

int WinOpenDiskFile(DISKFILEDATA *file, const wchar_t *path)
{
    if (file->threadMode != 0) return OpenWithReadThread(file, path);
    const HANDLE handle = OpenForReading(path);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    file->fileHandle = handle;
    file->size = SizeOfOpenFile(handle);
    return 0;
}

// A synchronous read in thread mode reports what the thread really read, so
// the caller's position never runs ahead of the file; an asynchronous read
// can only promise the request.
uint32_t WinReadDiskFile(DISKFILEDATA *file, void *buffer, uint32_t bytes)
{
    if (file->threadMode == 0) {
        DWORD got = 0;
        ReadFile(file->fileHandle, buffer, bytes, &got, nullptr);
        return got;
    }
    DiskReadThreadBlock *block = &file->threadBlock;
    WaitUntilDone(block);
    block->readBuffer = buffer;
    block->readPosition = file->position;
    block->readBytes = bytes;
    IssueCommand(block, DISK_COMMAND_READ);
    if (file->useAsyncReadFlag != 0) return bytes;
    WaitUntilDone(block);
    return block->readBytes;
}

int WinSeekDiskFile(DISKFILEDATA *file, uint64_t target)
{
    if (file->threadMode == 0) return MoveFilePointer(file->fileHandle, target);
    DiskReadThreadBlock *block = &file->threadBlock;
    WaitUntilDone(block);
    block->seekTarget = target;
    IssueCommand(block, DISK_COMMAND_SEEK);
    return 0;
}

int WinCloseDiskFile(DISKFILEDATA *file)
{
    if (file->threadMode == 0) return CloseHandle(file->fileHandle) != 0 ? 0 : -1;
    DiskReadThreadBlock *block = &file->threadBlock;
    WaitUntilDone(block);
    IssueCommand(block, DISK_COMMAND_EXIT);
    WaitUntilDone(block);
    ReleaseThreadResources(block);
    return 0;
}

int WinDiskFileIdle(DISKFILEDATA *file)
{
    return WaitForSingleObject(file->threadBlock.doneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

// ---- Directory search and the current folder -----------------------------------

int ConvertWin32FindData(const WIN32_FIND_DATAW *source, FILEFINDDATA *out)
{
    TxStrCpyS(ENCODING_UTF16LE, out->Name, sizeof(out->Name), source->cFileName);
    out->DirFlag = (source->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
    out->Size = (static_cast<uint64_t>(source->nFileSizeHigh) << 32) | source->nFileSizeLow;
    FileTimeToDateTimeRecord(&source->ftCreationTime, &out->CreationTime);
    FileTimeToDateTimeRecord(&source->ftLastWriteTime, &out->LastWriteTime);
    return 0;
}

intptr_t DiskFindFirst(const wchar_t *pattern, FILEFINDDATA *out)
{
    if (pattern == nullptr) return -1;
    auto *record = static_cast<DiskFindRecord *>(QN_ALLOC(sizeof(DiskFindRecord)));
    if (record == nullptr) return -1;
    WIN32_FIND_DATAW found;
    record->find = FindFirstFileW(pattern, &found);
    if (record->find == INVALID_HANDLE_VALUE) {
        QN_FREE(record);
        return -1;
    }
    if (out != nullptr) ConvertWin32FindData(&found, out);
    return reinterpret_cast<intptr_t>(record);
}

int DiskFindNext(intptr_t findHandle, FILEFINDDATA *out)
{
    auto *record = reinterpret_cast<DiskFindRecord *>(findHandle);
    WIN32_FIND_DATAW found;
    if (FindNextFileW(record->find, &found) == 0) return -1;
    if (out != nullptr) ConvertWin32FindData(&found, out);
    return 0;
}

int DiskFindClose(intptr_t findHandle)
{
    auto *record = reinterpret_cast<DiskFindRecord *>(findHandle);
    if (FindClose(record->find) == 0) return -1;
    QN_FREE(record);
    return 0;
}

int DiskSetCurrentDir(const wchar_t *path)
{
    return SetCurrentDirectoryW(path);
}

int DiskGetCurrentDir(wchar_t *buffer)
{
    return static_cast<int>(GetCurrentDirectoryW(0x7FFFFFFF / 2, buffer));
}

// The system leaves a buffer that is too small untouched; it is emptied here
// so that no caller reads an unterminated folder.
int DiskGetCurrentDirSized(wchar_t *buffer, int bufferBytes)
{
    const DWORD units = bufferBytes > 0 ? static_cast<DWORD>(bufferBytes / 2) : 0;
    const DWORD result = GetCurrentDirectoryW(units, buffer);
    if ((result == 0 || result >= units) && units != 0) buffer[0] = 0;
    return static_cast<int>(result);
}

} // namespace Quarn
