// The portable half of the disk file set: keeps each open file's position,
// size and end flag and turns item counts into byte requests for the Windows
// half (Windows/File/QnFileWin.cpp), which owns the system handles and the read
// thread. Reached through the file-access table and, for archive files and
// loose files, directly by the archive layer.

#include "File/QnFile.h"

#include "Base/QnMemory.h"

namespace Quarn {

namespace {

DISKFILEDATA *Disk(intptr_t handle)
{
    return reinterpret_cast<DISKFILEDATA *>(handle);
}

// ReadFile moves at most this many bytes in one call.
constexpr uint64_t LARGEST_READ = 0xFFFFFFFFu;

} // namespace

intptr_t DiskFileOpen(const wchar_t *path, int useCacheFlag, int, int useAsyncReadFlag)
{
    if (path == nullptr) return 0;
    auto *file = static_cast<DISKFILEDATA *>(QN_ALLOC_ZEROED(sizeof(DISKFILEDATA)));
    if (file == nullptr) return 0;
    file->useAsyncReadFlag = useAsyncReadFlag;
    file->useCacheFlag = useCacheFlag;
    file->threadMode = useCacheFlag != 0 || useAsyncReadFlag != 0 ? 1 : 0;
    if (WinOpenDiskFile(file, path) != 0) {
        QN_FREE(file);
        return 0;
    }
    return reinterpret_cast<intptr_t>(file);
}

int DiskFileClose(intptr_t handle)
{
    DISKFILEDATA *file = Disk(handle);
    if (WinCloseDiskFile(file) != 0) return -1;
    QN_FREE(file);
    return 0;
}

int64_t DiskFileTell(intptr_t handle)
{
    return static_cast<int64_t>(Disk(handle)->position);
}

int DiskFileSeek(intptr_t handle, int offsetLow, int offsetHigh, int origin)
{
    DISKFILEDATA *file = Disk(handle);
    int64_t target = 0;
    if (!ClampedSeekTarget(static_cast<int64_t>(file->position), static_cast<int64_t>(file->size), offsetLow,
                           offsetHigh, origin, &target))
        return -1;
    if (WinSeekDiskFile(file, static_cast<uint64_t>(target)) != 0) return -1;
    file->position = static_cast<uint64_t>(target);
    file->endFlag = 0;
    return 0;
}

// A partial last item is never read: the caller sees the end instead (the
// memory stream differs and hands it over).
size_t DiskFileRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t handle)
{
    DISKFILEDATA *file = Disk(handle);
    if (itemSize == 0 || itemCount == 0) return 0;
    const uint64_t count = WholeItemsLeft(file->size - file->position, itemSize, itemCount);
    if (file->position >= file->size || count == 0) {
        file->endFlag = 1;
        return 0;
    }
    const uint64_t largest = count < LARGEST_READ / itemSize ? count : LARGEST_READ / itemSize;
    if (largest == 0) return 0;
    const uint32_t arrived = WinReadDiskFile(file, buffer, static_cast<uint32_t>(itemSize * largest));
    file->position += arrived;
    return arrived / itemSize;
}

int DiskFileEof(intptr_t handle)
{
    return Disk(handle)->endFlag != 0 ? -1 : 0;
}

int DiskFileIdleCheck(intptr_t handle)
{
    DISKFILEDATA *file = Disk(handle);
    return file->threadMode == 0 ? 1 : WinDiskFileIdle(file);
}

} // namespace Quarn
