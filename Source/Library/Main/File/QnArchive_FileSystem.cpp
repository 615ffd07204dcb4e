// The archive-aware file system: a request for a file below a folder is
// served from the archive named after that folder (or after any ancestor
// folder) when one exists, and from the disk otherwise. It owns the cache of
// open archives, the table of open files behind its file numbers and the
// archive settings. The file-access table installs its thirteen operations
// as the default set, so every loader of the engine comes through here;
// programs call the cache operations directly.
//
// Every open file, listing, preload and memory registration holds one
// reference on its archive. An archive whose references are gone stays cached
// (so the next open below it is cheap) until DropUnusedArchives closes it.
// ArchiveLock guards the cache, the file table and the reference counts;
// reads, seeks and listing steps on one file number or listing run unlocked
// on the thread that owns it.

#include "File/QnArchive_FileSystem.h"

#include "Base/QnCharString.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

namespace Quarn {

ArchiveFsStateRecord ArchiveFsState = {};

namespace {

ArchiveFsStateRecord &S = ArchiveFsState;

constexpr int FULL_PATH_UNITS = 1536;     // 3072 bytes
constexpr int INSIDE_PATH_BYTES = 1536;   // the in-archive path, in the archive's code page
constexpr uint32_t SLOT_MASK = 0x0FFFFFFFu;

// The search record handed out by ArchiveFsFindFirst.
struct ArchiveFsFindRecord {
    int inArchive;
    int cacheIndex;
    intptr_t listing;   // ARCHIVEFINDDATA or the disk search
};

// Enters ArchiveLock for the scope, creating it first where the caller may be
// the first user. Without a live lock (after TerminateArchiveSystem) nothing
// is entered: there is nothing left to guard against.
class ArchiveLockScope {
public:
    ArchiveLockScope(bool initialise, int line)
    {
        if (initialise && !S.initialised) InitializeArchiveSystem();
        held_ = S.initialised != 0;
        if (held_) TrackedLockEnter(&S.lock, __FILE__, line);
    }
    ~ArchiveLockScope() { Leave(); }
    ArchiveLockScope(const ArchiveLockScope &) = delete;
    ArchiveLockScope &operator=(const ArchiveLockScope &) = delete;
    void Leave()
    {
        if (held_) TrackedLockLeave(&S.lock);
        held_ = false;
    }

private:
    bool held_ = false;
};

void UpperCaseAscii(wchar_t *text)
{
    for (; *text != 0; ++text)
        if (*text >= L'a' && *text <= L'z') *text = static_cast<wchar_t>(*text - L'a' + L'A');
}

// An archive path as the cache knows it: absolute, upper-cased unless the
// program keeps the case.
void CacheKeyOf(const wchar_t *path, wchar_t full[FULL_PATH_UNITS])
{
    full[0] = 0;
    MakeFullPath(path, full, FULL_PATH_UNITS * 2, nullptr);
    if (!S.keepPathCase) UpperCaseAscii(full);
}

const char *KeyString()
{
    return S.keyStringSet ? S.keyString : nullptr;
}

bool SamePath(const ARCHIVECACHEENTRY *entry, const wchar_t *path)
{
    return entry != nullptr && TxStrCmp(ENCODING_UTF16LE, entry->path, path) == 0;
}

void ReleaseReference(int index)
{
    if (index < 0 || index >= ARCHIVE_CACHE_SLOTS || S.cache[index] == nullptr) return;
    if (S.cache[index]->refCount > 0) --S.cache[index]->refCount;
}

void DropUnusedLocked()
{
    for (int i = 0; i < ARCHIVE_CACHE_SLOTS && S.cacheCount > 0; ++i) {
        ARCHIVECACHEENTRY *entry = S.cache[i];
        if (entry == nullptr || entry->refCount > 0) continue;
        CloseArchive(&entry->archive);
        QN_FREE(entry);
        S.cache[i] = nullptr;
        --S.cacheCount;
    }
}

// The cached archive's index without taking a reference: by path, or with a
// null path by the image the archive was opened from.
int FindCachedArchive(const wchar_t *path, const void *image)
{
    for (int i = 0; i < ARCHIVE_CACHE_SLOTS; ++i) {
        const ARCHIVECACHEENTRY *entry = S.cache[i];
        if (entry == nullptr) continue;
        if (path != nullptr ? SamePath(entry, path)
                            : entry->archive.callerImage && entry->archive.callerImagePointer == image)
            return i;
    }
    return -1;
}

// Finds or opens the archive at `path` and takes one reference on it.
// A path too long for the cache entry is refused rather than cached under a
// cut key that no later lookup could match.
int OpenCachedArchive(const wchar_t *path, void *image, uint64_t imageSize, int copy, int keepIntact, int hint,
                      int loadToMemory, int async)
{
    if (WideTextLength(path) >= ARCHIVE_CACHE_PATH_UNITS) return -1;
    if (hint >= 0 && hint < ARCHIVE_CACHE_SLOTS && SamePath(S.cache[hint], path)) {
        ++S.cache[hint]->refCount;
        return hint;
    }
    int freeSlot = -1;
    for (int i = 0, seen = 0; i < ARCHIVE_CACHE_SLOTS && (seen < S.cacheCount || freeSlot < 0); ++i) {
        ARCHIVECACHEENTRY *entry = S.cache[i];
        if (entry == nullptr) {
            if (freeSlot < 0) freeSlot = i;
            continue;
        }
        ++seen;
        if (SamePath(entry, path)) {
            ++entry->refCount;
            return i;
        }
    }
    if (freeSlot < 0) {
        DropUnusedLocked();
        for (int i = 0; i < ARCHIVE_CACHE_SLOTS && freeSlot < 0; ++i)
            if (S.cache[i] == nullptr) freeSlot = i;
        if (freeSlot < 0) return -1;
    }

    auto *entry = static_cast<ARCHIVECACHEENTRY *>(QN_ALLOC_ZEROED(sizeof(ARCHIVECACHEENTRY)));
    if (entry == nullptr) return -1;
    ARCHIVEDATA *a = &entry->archive;
    const int opened = image != nullptr ? OpenArchiveFromMemory(a, image, imageSize, copy, keepIntact, KeyString(), path)
                       : loadToMemory   ? LoadArchiveFileToMemory(a, path, KeyString(), async)
                                        : OpenArchiveFile(a, path, KeyString());
    if (opened != 0) {
        QN_FREE(entry);
        return -1;
    }
    entry->refCount = 1;
    TxStrCpyS(ENCODING_UTF16LE, entry->path, sizeof(entry->path), path);
    S.cache[freeSlot] = entry;
    ++S.cacheCount;
    return freeSlot;
}

void AppendCandidateExtension(wchar_t *candidate, int at)
{
    candidate[at++] = L'.';
    const wchar_t *extension = S.extensionLength > 0 ? S.extension : S.keepPathCase ? L"qna" : L"QNA";
    for (int i = 0; extension[i] != 0; ++i) candidate[at++] = extension[i];
    candidate[at] = 0;
}

// Finds the archive that serves `path` and takes one reference on it. The
// walk tries the folders from the root down, so the outermost archive wins;
// the path's last component is the file itself and never names an archive.
// `inside` receives the rest of the path in the archive's code page.
int ResolveArchivePath(const wchar_t *path, int *cacheIndex, unsigned char *inside, int insideBytes)
{
    if (path == nullptr) return -1;
    wchar_t full[FULL_PATH_UNITS] = {};
    MakeFullPath(path, full, sizeof(full), nullptr);
    wchar_t upperCopy[FULL_PATH_UNITS];
    const wchar_t *upper = full;
    if (!S.keepPathCase) {
        UpperCaseAscii(full);
    } else {
        TxStrCpyS(ENCODING_UTF16LE, upperCopy, sizeof(upperCopy), full);
        UpperCaseAscii(upperCopy);
        upper = upperCopy;
    }

    LASTARCHIVEPREFIX &last = S.lastPrefix;
    const int remembered = last.folderBytes / 2;
    int index = -1;
    int restAt = 0;
    bool shortcut = remembered > 0;
    for (int i = 0; shortcut && i < remembered; ++i) shortcut = full[i] == last.path[i];
    if (shortcut && IsPathSeparator(full[remembered])) {
        index = OpenCachedArchive(last.path, nullptr, 0, 0, 0, last.cacheIndex, 0, 0);
        if (index < 0) return -1;
        restAt = remembered + 1;
    } else {
        wchar_t folder[FULL_PATH_UNITS];
        wchar_t candidate[sizeof(last.path) / sizeof(wchar_t)];
        int f = 0, p = 0;
        if (IsPathSeparator(full[0]) && IsPathSeparator(full[1])) {
            folder[f++] = full[p++];
            folder[f++] = full[p++];
        }
        for (;;) {
            const int start = p;
            if (p == 0 && full[0] != 0) folder[f++] = full[p++];
            while (full[p] != 0 && !IsPathSeparator(full[p])) folder[f++] = full[p++];
            if (full[p] == 0 || p == start) return -1;
            folder[f] = 0;
            TxStrCpyS(ENCODING_UTF16LE, candidate, sizeof(candidate), folder);
            AppendCandidateExtension(candidate, f);
            index = OpenCachedArchive(candidate, nullptr, 0, 0, 0, -1, 0, 0);
            if (index >= 0) break;
            folder[f++] = L'\\';
            ++p;
        }
        TxStrCpyS(ENCODING_UTF16LE, last.path, sizeof(last.path), candidate);
        last.folderBytes = f * 2;
        last.cacheIndex = index;
        restAt = p + 1;
    }

    if (inside != nullptr) {
        const wchar_t *rest = upper + restAt;
        const TextEncoding codePage = S.cache[index]->archive.codePage;
        const int needed = TranscodeText(rest, GetWideTextEncoding(), nullptr, 0x7FFFFFFF, codePage);
        if (needed <= 0 || needed > insideBytes) {
            ReleaseReference(index);
            return -1;
        }
        TranscodeText(rest, GetWideTextEncoding(), inside, insideBytes, codePage);
    }
    *cacheIndex = index;
    return 0;
}

VFSFILEDATA *FileAt(intptr_t fileNumber)
{
    const uint32_t number = static_cast<uint32_t>(fileNumber);
    if ((number & VFS_FILE_NUMBER_BITS) != VFS_FILE_NUMBER_BITS) return nullptr;
    const uint32_t slot = number & SLOT_MASK;
    return slot < static_cast<uint32_t>(VFS_FILE_SLOTS) ? S.files[slot] : nullptr;
}

bool OpenFromArchive(VFSFILEDATA *file, const wchar_t *path, int async)
{
    unsigned char inside[INSIDE_PATH_BYTES];
    int index = -1;
    if (ResolveArchivePath(path, &index, inside, sizeof(inside)) != 0) return false;
    if (OpenArchiveEntry(&file->file, &S.cache[index]->archive, inside, async) != 0) {
        ReleaseReference(index);
        return false;
    }
    file->inArchive = 1;
    file->cacheIndex = index;
    return true;
}

bool OpenFromDisk(VFSFILEDATA *file, const wchar_t *path, int useCacheFlag, int async)
{
    file->diskFile = DiskFileOpen(path, useCacheFlag, 1, async);
    return file->diskFile != 0;
}

} // namespace

// ---- Life cycle and settings -------------------------------------------------

int InitializeArchiveSystem()
{
    if (S.initialised) return -1;
    TrackedLockInit(&S.lock);
    S.initialised = 1;
    DropUnusedArchives();
    return 0;
}

int TerminateArchiveSystem()
{
    if (!S.initialised) return -1;
    DropUnusedArchives();
    TrackedLockDelete(&S.lock);
    S.initialised = 0;
    return 0;
}

// The remembered archive was found under the old extension or case: a later
// open must not be served by it.
int ChangeArchiveFileExtension(const wchar_t *extension)
{
    ArchiveLockScope lock(false, __LINE__);
    S.lastPrefix.folderBytes = 0;
    const int length = extension != nullptr ? WideTextLength(extension) : 0;
    if (length < 1 || length >= ARCHIVE_EXTENSION_UNITS) {
        S.extensionLength = 0;
        S.extension[0] = 0;
        return 0;
    }
    for (int i = 0; i <= length; ++i) S.extension[i] = extension[i];
    S.extensionLength = length;
    return 0;
}

int SetArchiveDiskFirst(int flag)
{
    S.diskFirst = flag;
    return 0;
}

int SetArchiveKeepPathCase(int flag)
{
    ArchiveLockScope lock(false, __LINE__);
    S.lastPrefix.folderBytes = 0;
    S.keepPathCase = flag;
    return 0;
}

int SetArchiveKeyString(const char *keyString)
{
    if (keyString == nullptr) {
        S.keyStringSet = 0;
        return 0;
    }
    int i = 0;
    for (; i < ARCHIVE_KEY_STRING_MAX && keyString[i] != 0; ++i) S.keyString[i] = keyString[i];
    S.keyString[i] = 0;
    S.keyStringSet = 1;
    return 0;
}

// ---- The file-access set -------------------------------------------------------

intptr_t ArchiveFsOpen(const wchar_t *path, int useCacheFlag, int, int useAsyncReadFlag)
{
    if (path == nullptr) return 0;
    ArchiveLockScope lock(true, __LINE__);
    if (S.fileCount >= VFS_FILE_SLOTS) {
        lock.Leave();
        WriteLogTextUtf16(L"同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = S.firstFreeFile;
    while (slot < VFS_FILE_SLOTS - 1 && S.files[slot] != nullptr) ++slot;
    auto *file = static_cast<VFSFILEDATA *>(QN_ALLOC_ZEROED(sizeof(VFSFILEDATA)));
    if (file == nullptr) {
        lock.Leave();
        WriteLogTextUtf16(L"ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    S.files[slot] = file;
    const bool opened = S.diskFirst ? OpenFromDisk(file, path, useCacheFlag, useAsyncReadFlag) ||
                                          OpenFromArchive(file, path, useAsyncReadFlag)
                                    : OpenFromArchive(file, path, useAsyncReadFlag) ||
                                          OpenFromDisk(file, path, useCacheFlag, useAsyncReadFlag);
    if (!opened) {
        QN_FREE(file);
        S.files[slot] = nullptr;
        return 0;
    }
    ++S.fileCount;
    S.firstFreeFile = slot + 1;
    return static_cast<intptr_t>(static_cast<uint32_t>(slot) | VFS_FILE_NUMBER_BITS);
}

int ArchiveFsClose(intptr_t fileNumber)
{
    ArchiveLockScope lock(false, __LINE__);
    VFSFILEDATA *file = FileAt(fileNumber);
    if (file == nullptr) return -1;
    if (file->inArchive) {
        CloseArchiveEntry(&file->file);
        ReleaseReference(file->cacheIndex);
    } else {
        DiskFileClose(file->diskFile);
    }
    const int slot = static_cast<int>(static_cast<uint32_t>(fileNumber) & SLOT_MASK);
    QN_FREE(file);
    S.files[slot] = nullptr;
    --S.fileCount;
    if (slot < S.firstFreeFile) S.firstFreeFile = slot;
    return 0;
}

int64_t ArchiveFsTell(intptr_t fileNumber)
{
    VFSFILEDATA *file = FileAt(fileNumber);
    if (file == nullptr) return -1;
    return file->inArchive ? TellArchiveEntry(&file->file) : DiskFileTell(file->diskFile);
}

int ArchiveFsSeek(intptr_t fileNumber, int offsetLow, int offsetHigh, int origin)
{
    VFSFILEDATA *file = FileAt(fileNumber);
    if (file == nullptr) return -1;
    if (!file->inArchive) return DiskFileSeek(file->diskFile, offsetLow, offsetHigh, origin);
    return SeekArchiveEntry(&file->file, JoinFileOffset(offsetLow, offsetHigh), origin);
}

// An item size of 0 reads nothing; a request larger than the address space
// is cut to what the file can hold anyway.
size_t ArchiveFsRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t fileNumber)
{
    VFSFILEDATA *file = FileAt(fileNumber);
    if (file == nullptr) return static_cast<size_t>(-1);
    if (!file->inArchive) return DiskFileRead(buffer, itemSize, itemCount, file->diskFile);
    if (itemSize == 0 || itemCount == 0) return 0;
    const uint64_t most = ~0ull / itemSize;
    const uint64_t bytes = static_cast<uint64_t>(itemSize) * (itemCount < most ? itemCount : most);
    return static_cast<size_t>(ReadArchiveEntry(&file->file, buffer, bytes) / itemSize);
}

int ArchiveFsEof(intptr_t fileNumber)
{
    VFSFILEDATA *file = FileAt(fileNumber);
    if (file == nullptr) return -1;
    return file->inArchive ? ArchiveEntryEof(&file->file) : DiskFileEof(file->diskFile);
}

int ArchiveFsIdleCheck(intptr_t fileNumber)
{
    VFSFILEDATA *file = FileAt(fileNumber);
    if (file == nullptr) return -1;
    return file->inArchive ? ArchiveEntryIdle(&file->file) : DiskFileIdleCheck(file->diskFile);
}

// The current folder is the disk's; archives have no part in it.
int ArchiveFsSetCurrentDir(const wchar_t *path)
{
    SetCurrentDirWide(path);
    return 0;
}

int ArchiveFsGetCurrentDir(wchar_t *buffer)
{
    GetCurrentDirWide(buffer, 0x7FFFFFFF);
    return 0;
}

int ArchiveFsGetCurrentDirSized(wchar_t *buffer, int bufferBytes)
{
    GetCurrentDirWide(buffer, bufferBytes);
    return 0;
}

// A folder holding both an archive and a real sub-folder of the same name is
// listed from the archive only, as files are served from it.
intptr_t ArchiveFsFindFirst(const wchar_t *searchPath, FILEFINDDATA *out)
{
    auto *record = static_cast<ArchiveFsFindRecord *>(QN_ALLOC_ZEROED(sizeof(ArchiveFsFindRecord)));
    if (record == nullptr) return -1;
    {
        // The archive's lookups move its current folder for a moment, so the
        // listing starts under the lock like the opens that do the same.
        ArchiveLockScope lock(true, __LINE__);
        unsigned char inside[INSIDE_PATH_BYTES];
        int index = -1;
        if (ResolveArchivePath(searchPath, &index, inside, sizeof(inside)) == 0) {
            record->inArchive = 1;
            record->cacheIndex = index;
            record->listing = ArchiveFindFirst(&S.cache[index]->archive, inside, out);
            if (record->listing == -1) ReleaseReference(index);
        }
    }
    if (!record->inArchive) record->listing = DiskFindFirst(searchPath, out);
    if (record->listing == -1) {
        QN_FREE(record);
        return -1;
    }
    return reinterpret_cast<intptr_t>(record);
}

int ArchiveFsFindNext(intptr_t findHandle, FILEFINDDATA *out)
{
    if (findHandle == 0 || findHandle == -1) return -1;
    const auto *record = reinterpret_cast<const ArchiveFsFindRecord *>(findHandle);
    return record->inArchive ? ArchiveFindNext(record->listing, out) : DiskFindNext(record->listing, out);
}

int ArchiveFsFindClose(intptr_t findHandle)
{
    if (findHandle == 0 || findHandle == -1) return 0;
    auto *record = reinterpret_cast<ArchiveFsFindRecord *>(findHandle);
    if (record->inArchive) {
        ArchiveFindClose(record->listing);
        ArchiveLockScope lock(false, __LINE__);
        ReleaseReference(record->cacheIndex);
    } else {
        DiskFindClose(record->listing);
    }
    QN_FREE(record);
    return 0;
}

// ---- Whole files and the archive cache -------------------------------------------

uint64_t ArchiveFsLoadFile(const wchar_t *path, void *buffer, uint64_t bufferBytes)
{
    const intptr_t file = ArchiveFsOpen(path, 0, 1, 0);
    if (file == 0) return 0;
    ArchiveFsSeek(file, 0, 0, 2);
    const int64_t size = ArchiveFsTell(file);
    ArchiveFsSeek(file, 0, 0, 0);
    if (buffer != nullptr && size > 0 && static_cast<uint64_t>(size) <= bufferBytes)
        ArchiveFsRead(buffer, static_cast<size_t>(size), 1, file);
    ArchiveFsClose(file);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

int ArchiveContainsFile(const wchar_t *archivePath, const wchar_t *pathInside)
{
    if (archivePath == nullptr || pathInside == nullptr) return -1;
    wchar_t key[FULL_PATH_UNITS];
    CacheKeyOf(archivePath, key);
    ArchiveLockScope lock(true, __LINE__);
    const int index = OpenCachedArchive(key, nullptr, 0, 0, 0, -1, 0, 0);
    if (index < 0) return -1;
    const int found = GetArchiveFileInfo(&S.cache[index]->archive, GetWideTextEncoding(), pathInside, nullptr, nullptr);
    ReleaseReference(index);
    return found == 0 ? 1 : 0;
}

int PreloadArchive(const wchar_t *archivePath, int async)
{
    if (archivePath == nullptr) return -1;
    wchar_t key[FULL_PATH_UNITS];
    CacheKeyOf(archivePath, key);
    ArchiveLockScope lock(true, __LINE__);
    return OpenCachedArchive(key, nullptr, 0, 0, 0, -1, 1, async) < 0 ? -1 : 0;
}

int IsArchiveLoaded(const wchar_t *archivePath)
{
    if (archivePath == nullptr) return 0;
    wchar_t key[FULL_PATH_UNITS];
    CacheKeyOf(archivePath, key);
    ArchiveLockScope lock(false, __LINE__);
    const int index = FindCachedArchive(key, nullptr);
    return index >= 0 && FinishArchiveAsyncOpen(&S.cache[index]->archive) == 1 ? 1 : 0;
}

int RegisterMemoryArchive(void *image, uint64_t size, const wchar_t *archivePath, int copy, int keepIntact)
{
    if (image == nullptr || archivePath == nullptr) return -1;
    wchar_t key[FULL_PATH_UNITS];
    CacheKeyOf(archivePath, key);
    ArchiveLockScope lock(true, __LINE__);
    return OpenCachedArchive(key, image, size, copy, keepIntact, -1, 0, 0) < 0 ? -1 : 0;
}

int ReleaseArchiveByPath(const wchar_t *archivePath)
{
    if (archivePath == nullptr) return 0;
    wchar_t key[FULL_PATH_UNITS];
    CacheKeyOf(archivePath, key);
    ArchiveLockScope lock(false, __LINE__);
    ReleaseReference(FindCachedArchive(key, nullptr));
    DropUnusedLocked();
    return 0;
}

int ReleaseArchiveByImage(const void *image)
{
    ArchiveLockScope lock(false, __LINE__);
    if (image != nullptr) ReleaseReference(FindCachedArchive(nullptr, image));
    DropUnusedLocked();
    return 0;
}

int DropUnusedArchives()
{
    ArchiveLockScope lock(false, __LINE__);
    DropUnusedLocked();
    return 0;
}

// ---- Narrow forms ------------------------------------------------------------------

int ArchiveContainsFile(const char *archivePath, const char *pathInside)
{
    wchar_t archive[FULL_PATH_UNITS], inside[FULL_PATH_UNITS];
    return ArchiveContainsFile(PathToWide(archivePath, archive, sizeof(archive)),
                               PathToWide(pathInside, inside, sizeof(inside)));
}

int PreloadArchive(const char *archivePath, int async)
{
    wchar_t wide[FULL_PATH_UNITS];
    return PreloadArchive(PathToWide(archivePath, wide, sizeof(wide)), async);
}

int IsArchiveLoaded(const char *archivePath)
{
    wchar_t wide[FULL_PATH_UNITS];
    return IsArchiveLoaded(PathToWide(archivePath, wide, sizeof(wide)));
}

int RegisterMemoryArchive(void *image, uint64_t size, const char *archivePath, int copy, int keepIntact)
{
    wchar_t wide[FULL_PATH_UNITS];
    return RegisterMemoryArchive(image, size, PathToWide(archivePath, wide, sizeof(wide)), copy, keepIntact);
}

int ReleaseArchiveByPath(const char *archivePath)
{
    wchar_t wide[FULL_PATH_UNITS];
    return ReleaseArchiveByPath(PathToWide(archivePath, wide, sizeof(wide)));
}

} // namespace Quarn
