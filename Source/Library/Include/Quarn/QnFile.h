// Files as a program reaches them: the directory entries listings return,
// the replaceable table of file operations that every loader goes through
// (a program may install its own), the archive switches, and the path
// functions that resolve, split and match names.
#pragma once

#include "Quarn/QnSystem.h"

#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace Quarn {

// ---- Directory entries --------------------------------------------------------

constexpr int FIND_NAME_UNITS = 260;

// One entry of a directory search; the name is the entry's own, no folder.
template <typename C>
struct FileFindDataOf {
    C Name[FIND_NAME_UNITS];
    int32_t DirFlag;   // 1 for a folder
    uint64_t Size;
    DATETIMERECORD CreationTime;
    DATETIMERECORD LastWriteTime;
};
using FILEFINDDATA = FileFindDataOf<wchar_t>;   // UTF-16 name
using FILEFINDDATAA = FileFindDataOf<char>;     // name in the narrow encoding

// ---- The file-access table ------------------------------------------------------

inline int64_t JoinFileOffset(int low, int high)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low));
}
inline int FileOffsetLow(int64_t offset) { return static_cast<int>(static_cast<uint32_t>(offset)); }
inline int FileOffsetHigh(int64_t offset) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(offset) >> 32)); }

// Access handles come from Open (0 on failure), find handles from FindFirst
// (-1 when nothing matches). Offsets are signed 64-bit, passed low half first;
// seek origins are 0 start, 1 current, 2 end. Read returns whole items.
template <typename C, typename FindData>
struct FileAccessFunctionsOf {
    intptr_t (*Open)(const C *path, int useCacheFlag, int reserved, int useAsyncReadFlag);
    int (*Close)(intptr_t handle);
    int64_t (*Tell)(intptr_t handle);
    int (*Seek)(intptr_t handle, int offsetLow, int offsetHigh, int origin);
    size_t (*Read)(void *buffer, size_t itemSize, size_t itemCount, intptr_t handle);
    int (*Eof)(intptr_t handle);
    int (*IdleCheck)(intptr_t handle);   // 1 when no asynchronous read is pending
    int (*SetCurrentDir)(const C *path);
    int (*GetCurrentDir)(C *buffer);
    int (*GetCurrentDirSized)(C *buffer, int bufferBytes);   // may be null in a program's table
    intptr_t (*FindFirst)(const C *pattern, FindData *out);
    int (*FindNext)(intptr_t findHandle, FindData *out);
    int (*FindClose)(intptr_t findHandle);
};
using FILEACCESSFUNCTIONS = FileAccessFunctionsOf<wchar_t, FILEFINDDATA>;
using FILEACCESSFUNCTIONSA = FileAccessFunctionsOf<char, FILEFINDDATAA>;

int SetDefaultFileAccessFunctions(const FILEACCESSFUNCTIONS *functions);
int ChangeFileAccessFunctions(const FILEACCESSFUNCTIONSA *functions);
FILEACCESSFUNCTIONS *GetFileAccessFunctions();
int IsDefaultFileAccessFunctions();
int SetUseArchive(int flag);
int SetArchiveExtensionNarrow(const char *extension);
int SetArchiveKeyStringNarrow(const char *keyString);
int SetArchiveDiskFirstFlag(int flag);

// ---- Streams ----------------------------------------------------------------------
// What readers and decoders receive: a set of stream operations and the handle
// they work on, over a file or a memory image.

struct STREAMOPS {
    int64_t (*Tell)(intptr_t stream);
    int (*Seek)(intptr_t stream, int offsetLow, int offsetHigh, int origin);
    size_t (*Read)(void *buffer, size_t itemSize, size_t itemCount, intptr_t stream);
    int (*Eof)(intptr_t stream);
    int (*IdleCheck)(intptr_t stream);
    int (*Close)(intptr_t stream);
};

struct STREAMACCESS {
    STREAMOPS ops;
    intptr_t handle;
};

const STREAMOPS *GetFileStreamOps();   // forwards to the file-access table current at call time
const STREAMOPS *GetMemStreamOps();
// A read-only stream over an image the stream does not own; 0 when memory is
// short. Closed through its operations or MemStreamClose.
intptr_t MemStreamOpen(const void *image, int size);
int MemStreamClose(intptr_t stream);

// ---- Path functions -------------------------------------------------------------------
// Sizes are in bytes. "\" and "/" both separate components on input.

int MakeFullPath(const wchar_t *path, wchar_t *destination, int destinationBytes, const wchar_t *base);
int MakeFullPathNarrow(const char *path, char *destination, int destinationBytes, const char *base);
int MakeFullPathNarrowNoLimit(const char *path, char *destination, const char *base);
int CreateRelativePath(const wchar_t *path, const wchar_t *base, wchar_t *destination, int destinationBytes);
int CreateRelativePathNarrow(const char *path, const char *base, char *destination, int destinationBytes);
int SplitFileNameAndDir(const wchar_t *path, wchar_t *fileName, int fileNameBytes, wchar_t *folder,
                        int folderBytes);
int SplitFileNameAndDirNarrow(const char *path, char *fileName, int fileNameBytes, char *folder, int folderBytes);
int SplitBaseNameAndExt(const wchar_t *path, wchar_t *baseName, int baseNameBytes, wchar_t *extension,
                        int extensionBytes);
int SplitBaseNameAndExtNarrow(const char *path, char *baseName, int baseNameBytes, char *extension,
                              int extensionBytes);
int AnalyseFilePath(const wchar_t *path, wchar_t *fullPath, int fullPathBytes, wchar_t *folder, int folderBytes,
                    wchar_t *fileName, int fileNameBytes, wchar_t *baseName, int baseNameBytes, wchar_t *extension,
                    int extensionBytes, const wchar_t *base);
int AnalyseFilePathNarrow(const char *path, char *fullPath, int fullPathBytes, char *folder, int folderBytes,
                          char *fileName, int fileNameBytes, char *baseName, int baseNameBytes, char *extension,
                          int extensionBytes, const char *base);
int CopyPathRoot(const wchar_t *path, wchar_t *destination, int destinationBytes);
int CopyFirstPathComponent(const wchar_t *path, wchar_t *destination, int destinationBytes);
int AppendBackslash(wchar_t *path, int bufferBytes);
int AppendBackslashNarrow(char *path, int bufferBytes);
int BackslashToSlash(wchar_t *path);
int BackslashToSlashNarrow(char *path);
int WildcardCompare(const wchar_t *text, const wchar_t *pattern);
int WildcardCompareNarrow(const char *text, const char *pattern);

} // namespace Quarn
