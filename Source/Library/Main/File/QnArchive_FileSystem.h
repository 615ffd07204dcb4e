// The archive-aware file system: an archive named after a folder stands in for
// that folder in every path. It owns the cache of open archives shared by all
// open files and listings, the table of open files behind the file numbers it
// hands out, and the archive settings (extension, disk first, path case, key
// string). Its thirteen operations are the default file-access table, so
// every loader reads through it; the cache operations programs call are in
// Quarn/QnArchive.h.
#pragma once

#include "Quarn/QnArchive.h"
#include "File/QnArchive_.h"
#include "File/QnArchive_Format.h"
#include "Base/QnThread.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {

constexpr int ARCHIVE_CACHE_SLOTS = 4096;
constexpr int ARCHIVE_CACHE_PATH_UNITS = 520;
constexpr int VFS_FILE_SLOTS = 32768;
constexpr uint32_t VFS_FILE_NUMBER_BITS = 0xF0000000u;
constexpr int ARCHIVE_EXTENSION_UNITS = 64;   // 63 and the terminator

struct ARCHIVECACHEENTRY {
    int refCount;
    ARCHIVEDATA archive;
    wchar_t path[ARCHIVE_CACHE_PATH_UNITS];
};

struct VFSFILEDATA {
    int inArchive;
    intptr_t diskFile;        // on disk
    int cacheIndex;           // inside an archive
    ARCHIVEFILEDATA file;
};

// The archive remembered last, so that opens below it skip the walk.
struct LASTARCHIVEPREFIX {
    wchar_t path[1536 + ARCHIVE_EXTENSION_UNITS + 1];   // folder, ".", extension
    int folderBytes;                                     // 0: nothing remembered
    int cacheIndex;
};

// Guarded by `lock` from InitializeArchiveSystem to TerminateArchiveSystem.
struct ArchiveFsStateRecord {
    ARCHIVECACHEENTRY *cache[ARCHIVE_CACHE_SLOTS];
    int cacheCount;
    VFSFILEDATA *files[VFS_FILE_SLOTS];
    int fileCount;
    int firstFreeFile;   // no slot below it is empty
    int diskFirst;
    int keepPathCase;
    wchar_t extension[ARCHIVE_EXTENSION_UNITS];
    int extensionLength;   // 0: the default
    char keyString[ARCHIVE_KEY_STRING_MAX + 1];
    int keyStringSet;
    int initialised;
    TrackedLock lock;
    LASTARCHIVEPREFIX lastPrefix;
};
extern ArchiveFsStateRecord ArchiveFsState;

// The file-access set.
intptr_t ArchiveFsOpen(const wchar_t *path, int useCacheFlag, int reserved, int useAsyncReadFlag);
int ArchiveFsClose(intptr_t fileNumber);
int64_t ArchiveFsTell(intptr_t fileNumber);
int ArchiveFsSeek(intptr_t fileNumber, int offsetLow, int offsetHigh, int origin);
size_t ArchiveFsRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t fileNumber);
int ArchiveFsEof(intptr_t fileNumber);
int ArchiveFsIdleCheck(intptr_t fileNumber);
int ArchiveFsSetCurrentDir(const wchar_t *path);
int ArchiveFsGetCurrentDir(wchar_t *buffer);
int ArchiveFsGetCurrentDirSized(wchar_t *buffer, int bufferBytes);
intptr_t ArchiveFsFindFirst(const wchar_t *searchPath, FILEFINDDATA *out);
int ArchiveFsFindNext(intptr_t findHandle, FILEFINDDATA *out);
int ArchiveFsFindClose(intptr_t findHandle);

// Life cycle.
int InitializeArchiveSystem();
int TerminateArchiveSystem();

// A whole file read through the archive layer into the buffer.
uint64_t ArchiveFsLoadFile(const wchar_t *path, void *buffer, uint64_t bufferBytes);

} // namespace Quarn
