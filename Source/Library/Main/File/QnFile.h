// Files as the engine reads them: the current file-access table and its front
// ends, the streams over a file or a memory block that image readers and
// decoders receive, and the disk back end with its optional read thread.
// Loaders, "File" handles, the archive layer and library start-up call this
// area; the Windows half of the disk back end is Windows/File/QnFileWin.cpp.
#pragma once

#include "Quarn/QnFile.h"
#include "Base/QnCharWide.h"
#include "System/QnSystem.h"

#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace Quarn {

struct FileAccessStateRecord {
    FILEACCESSFUNCTIONS CurrentFileAccessFunctions;
    int32_t NoArchiveFlag;                             // 1 makes the disk set the default
    FILEACCESSFUNCTIONSA NarrowFileAccessFunctions;    // a program's narrow table, behind the adapters
};
extern FileAccessStateRecord FileAccessState;

// Front ends over the current table: each calls its slot and returns its result.
intptr_t FileAccessOpen(const wchar_t *path, int useCacheFlag, int reserved, int useAsyncReadFlag);
int FileAccessClose(intptr_t handle);
int64_t FileAccessTell(intptr_t handle);
int FileAccessSeek(intptr_t handle, int offsetLow, int offsetHigh, int origin);
size_t FileAccessRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t handle);
int FileAccessEof(intptr_t handle);
int FileAccessIdleCheck(intptr_t handle);
int FileAccessSetCurrentDir(const wchar_t *path);
int FileAccessGetCurrentDir(wchar_t *buffer, int bufferBytes);
intptr_t FileAccessFindFirst(const wchar_t *pattern, FILEFINDDATA *out);
int FileAccessFindNext(intptr_t findHandle, FILEFINDDATA *out);
int FileAccessFindClose(intptr_t findHandle);

intptr_t FileAccessOpenNarrow(const char *path, int useCacheFlag, int reserved, int useAsyncReadFlag);
int FileAccessSetCurrentDirNarrow(const char *path);
int FileAccessGetCurrentDirNarrow(char *buffer, int bufferBytes);
intptr_t FileAccessFindFirstNarrow(const char *pattern, FILEFINDDATAA *out);
int FileAccessFindNextNarrow(intptr_t findHandle, FILEFINDDATAA *out);

// "\" and "/" both separate path components on input, here and in archives.
constexpr bool IsPathSeparator(uint32_t code) { return code == '\\' || code == '/'; }

int ConvertFindDataToNarrow(const FILEFINDDATA *source, FILEFINDDATAA *out);
int ConvertFindDataToWide(const FILEFINDDATAA *source, FILEFINDDATA *out);

// ---- Streams ----------------------------------------------------------------------

// A read-only stream over a memory image the stream does not own.
struct MEMSTREAMDATA {
    const unsigned char *image;
    int32_t size;
    int32_t position;
    int32_t endFlag;   // set by a read that found nothing left
};

// Shared by the memory stream and the disk set. Where a seek lands: offset
// from the start (0), the position (1) or the end (2), clamped into 0..size;
// false for any other origin. And how many whole items of a request fit in
// the bytes left.
bool ClampedSeekTarget(int64_t position, int64_t size, int offsetLow, int offsetHigh, int origin, int64_t *target);
uint64_t WholeItemsLeft(uint64_t bytesLeft, size_t itemSize, size_t itemCount);

int64_t MemStreamTell(intptr_t stream);
int MemStreamSeek(intptr_t stream, int offsetLow, int offsetHigh, int origin);
size_t MemStreamRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t stream);
int MemStreamEof(intptr_t stream);
int MemStreamIdleCheck(intptr_t stream);

// ---- Disk files ---------------------------------------------------------------------

constexpr uint32_t DISK_CACHE_SIZE = 0x20000;
constexpr int DISK_PATH_UNITS = 1536;

enum DiskThreadCommand : int32_t {
    DISK_COMMAND_OPEN = 0,
    DISK_COMMAND_READ = 2,
    DISK_COMMAND_SEEK = 3,
    DISK_COMMAND_EXIT = 4,
};

// Written by the caller only while the done event is set, read by the thread
// only between the command event and setting done, so it needs no lock. The
// cache and its start and fill belong to the thread alone.
struct DiskReadThreadBlock {
    uint32_t threadId;
    HANDLE threadHandle;
    HANDLE fileHandle;      // the thread's own; null while none is open
    HANDLE commandEvent;    // manual reset, created clear
    HANDLE doneEvent;       // manual reset, created set
    int32_t command;
    int32_t threadEnded;
    int32_t openFailed;
    wchar_t path[DISK_PATH_UNITS];
    void *readBuffer;
    uint64_t readPosition;
    uint32_t readBytes;     // the thread writes back the bytes that arrived
    uint64_t seekTarget;
    unsigned char *cache;   // DISK_CACHE_SIZE bytes, null without a cache
    uint64_t cacheStart;
    uint64_t cacheFill;
};

struct DISKFILEDATA {
    int32_t endFlag;
    uint64_t position;   // the next byte as the caller sees it
    uint64_t size;       // measured at open
    int32_t useAsyncReadFlag;
    HANDLE fileHandle;   // plain mode only
    int32_t threadMode;
    int32_t useCacheFlag;
    DiskReadThreadBlock threadBlock;
};

intptr_t DiskFileOpen(const wchar_t *path, int useCacheFlag, int reserved, int useAsyncReadFlag);
int DiskFileClose(intptr_t handle);
int64_t DiskFileTell(intptr_t handle);
int DiskFileSeek(intptr_t handle, int offsetLow, int offsetHigh, int origin);
size_t DiskFileRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t handle);
int DiskFileEof(intptr_t handle);   // -1 at the end
int DiskFileIdleCheck(intptr_t handle);
int DiskSetCurrentDir(const wchar_t *path);
int DiskGetCurrentDir(wchar_t *buffer);
int DiskGetCurrentDirSized(wchar_t *buffer, int bufferBytes);
intptr_t DiskFindFirst(const wchar_t *pattern, FILEFINDDATA *out);
int DiskFindNext(intptr_t findHandle, FILEFINDDATA *out);
int DiskFindClose(intptr_t findHandle);

} // namespace Quarn

// ---- Platform half (Windows/File/QnFileWin.cpp) ------------------------------------------

namespace Quarn {

int WinOpenDiskFile(DISKFILEDATA *file, const wchar_t *path);   // 0 or -1; fills the size
uint32_t WinReadDiskFile(DISKFILEDATA *file, void *buffer, uint32_t bytes);
int WinSeekDiskFile(DISKFILEDATA *file, uint64_t target);       // 0 or -1
int WinCloseDiskFile(DISKFILEDATA *file);                       // 0 or -1
int WinDiskFileIdle(DISKFILEDATA *file);
int ConvertWin32FindData(const WIN32_FIND_DATAW *source, FILEFINDDATA *out);

} // namespace Quarn
