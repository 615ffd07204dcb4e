// The "QNA" archive reader: opening an archive from disk (tables read, data on
// demand), loaded whole into memory (at once or while the program goes on),
// or from an image the program already holds (copied, changed in place and
// restored at close, or kept intact with only the tables copied out), and
// closing it again. The archive-aware file layer and the back ends' built-in
// shader archives open archives through here.
//
// Nothing in an archive is trusted: the header, the tables and every offset
// and size are checked against the archive's real extent at open, and an
// archive that fails any check is refused with everything released.

#include "File/QnArchive_Internal.h"
#include "Base/QnCharString.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <windows.h>

namespace Quarn {

using namespace ArchiveInternal;

namespace {

constexpr unsigned char MAGIC0 = 'Q', MAGIC1 = 'N';

// Reads exactly `bytes` at `offset` of a disk file, waiting for a read that
// runs on the file's own thread.
bool ReadDiskAt(intptr_t file, uint64_t offset, void *buffer, uint64_t bytes)
{
    if (DiskFileSeek(file, FileOffsetLow(static_cast<int64_t>(offset)), FileOffsetHigh(static_cast<int64_t>(offset)), 0) != 0)
        return false;
    unsigned char *out = static_cast<unsigned char *>(buffer);
    while (bytes > 0) {
        const size_t chunk = bytes > 0x40000000u ? 0x40000000u : static_cast<size_t>(bytes);
        const size_t got = DiskFileRead(out, 1, chunk, file);
        while (DiskFileIdleCheck(file) == 0) Sleep(0);
        if (got != chunk) return false;
        out += chunk;
        bytes -= chunk;
    }
    return true;
}

uint64_t DiskSize(intptr_t file)
{
    return reinterpret_cast<DISKFILEDATA *>(file)->size;
}

// The header's fields, from the unscrambled copy.
bool ParseHeader(ARCHIVEDATA *a)
{
    const unsigned char *h = a->header;
    const int w = FieldWidth(a);
    a->tableSize = ReadLe(h + 4, 4);
    a->dataStart = ReadLe(h + 8, w);
    a->tableOffset = ReadLe(h + 8 + w, w);
    const uint64_t filesAt = ReadLe(h + 8 + 2 * w, w);
    const uint64_t directoriesAt = ReadLe(h + 8 + 3 * w, w);
    a->codePage = a->version >= 4 ? ValidArchiveCodePage(ReadLe(h + 8 + 4 * w, w)) : 932;
    if (a->tableOffset > a->fileSize || a->tableSize > a->fileSize - a->tableOffset) return false;
    if (filesAt > a->tableSize || directoriesAt > a->tableSize) return false;
    a->fileTable = reinterpret_cast<unsigned char *>(filesAt);          // offsets until the block is placed
    a->directoryTable = reinterpret_cast<unsigned char *>(directoriesAt);
    return true;
}

// Points the table pointers into the (unscrambled) table block and checks
// that every folder and every file's data lie inside the archive.
bool PlaceTables(ARCHIVEDATA *a, unsigned char *block)
{
    a->tableBlock = block;
    a->nameTable = block;
    a->fileTable = block + reinterpret_cast<uintptr_t>(a->fileTable);
    a->directoryTable = block + reinterpret_cast<uintptr_t>(a->directoryTable);
    a->currentDirectory = const_cast<unsigned char *>(DirectoryAt(a, 0));
    return a->currentDirectory != nullptr && ForEachFile(a, [](const Entry &) {});
}

uint64_t TablePhase(const ARCHIVEDATA *a)
{
    return a->version < 5 ? a->tableOffset : 0;
}

// Unscrambles (or scrambles again) every file's stored bytes in an image,
// each run keyed by the file's size: the layout of versions 5 and 6.
void ScrambleArchiveFilesIn(ARCHIVEDATA *a, unsigned char *image)
{
    ForEachFile(a, [&](const Entry &e) {
        if (e.size != 0) ScrambleArchiveBytes(image + a->dataStart + e.dataOffset, e.StoredBytes(a), e.size, a->key);
    });
}

// The image's data runs, in or out of their scrambled form, by version.
void ScrambleImageData(ARCHIVEDATA *a, unsigned char *image, uint64_t size)
{
    if (a->version < 5)
        ScrambleArchiveBytes(image, size, 0, a->key);
    else
        ScrambleArchiveFilesIn(a, image);
}

// Reads the magic through `read` (4 bytes at offset 0) under the archive's key
// and then under the fallback key; the key that works stays in the record.
template <typename Read> bool ReadMagic(ARCHIVEDATA *a, const char *keyString, Read &&read)
{
    DeriveArchiveKey(keyString, a->key);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) FallbackArchiveKey(a->key);
        unsigned char magic[4];
        if (!read(magic)) return false;
        ScrambleArchiveBytes(magic, 4, 0, a->key);
        if (magic[0] == MAGIC0 && magic[1] == MAGIC1) {
            MemCopy(a->header, magic, 4);
            a->version = magic[2] | (magic[3] << 8);
            return a->version <= ARCHIVE_MAX_VERSION;
        }
    }
    return false;
}

void Release(ARCHIVEDATA *a)
{
    MemFill(a, 0, sizeof(*a));
}

int OpenFromDisk(ARCHIVEDATA *a, const wchar_t *path, const char *keyString, bool whole, int async)
{
    if (a->diskFile != 0 || a->memoryImage != nullptr || path == nullptr) return -1;
    MemFill(a->header, 0, sizeof(a->header));
    const intptr_t file = DiskFileOpen(path, 0, 0, whole && async ? 1 : 0);
    if (file == 0) return -1;
    TxStrCpyS(ENCODING_UTF16LE, a->path, sizeof(a->path), path);
    a->fileSize = DiskSize(file);

    unsigned char *block = nullptr;
    unsigned char *image = nullptr;
    bool ok = ReadMagic(a, keyString, [&](unsigned char *magic) { return ReadDiskAt(file, 0, magic, 4); });
    if (ok) {
        a->oldLayout = a->version < 6 ? 1 : 0;
        const uint64_t rest = static_cast<uint64_t>(ArchiveHeaderSize(a->version)) - 4;
        ok = ReadDiskAt(file, 4, a->header + 4, rest);
        if (ok) {
            ScrambleArchiveBytes(a->header + 4, rest, 4, a->key);
            ok = ParseHeader(a);
        }
    }
    if (ok) {
        block = static_cast<unsigned char *>(QN_ALLOC(a->tableSize != 0 ? a->tableSize : 1));
        ok = block != nullptr && ReadDiskAt(file, a->tableOffset, block, a->tableSize);
        if (ok) {
            ScrambleArchiveBytes(block, a->tableSize, TablePhase(a), a->key);
            ok = PlaceTables(a, block);
        }
    }
    if (ok && whole) {
        image = static_cast<unsigned char *>(QN_ALLOC(a->fileSize != 0 ? a->fileSize : 1));
        ok = image != nullptr && DiskFileSeek(file, 0, 0, 0) == 0;
        if (ok) ok = DiskFileRead(image, 1, static_cast<size_t>(a->fileSize), file) == a->fileSize;
    }
    if (!ok) {
        if (file != 0) {
            while (DiskFileIdleCheck(file) == 0) Sleep(0);
            DiskFileClose(file);
        }
        TrackedFree(block);
        TrackedFree(image);
        Release(a);
        return -1;
    }
    if (!whole) {
        a->diskFile = file;
        return 0;
    }
    a->memoryImage = image;
    a->imageSize = a->fileSize;
    a->inMemory = 1;
    a->asyncOpen = 1;
    a->asyncDiskFile = file;
    if (!async) FinishArchiveAsyncOpen(a);
    return 0;
}

} // namespace

int InitArchive(ARCHIVEDATA *archive)
{
    Release(archive);
    return 0;
}

int OpenArchiveFile(ARCHIVEDATA *archive, const wchar_t *path, const char *keyString)
{
    return OpenFromDisk(archive, path, keyString, false, 0);
}

int LoadArchiveFileToMemory(ARCHIVEDATA *archive, const wchar_t *path, const char *keyString, int async)
{
    return OpenFromDisk(archive, path, keyString, true, async);
}

int FinishArchiveAsyncOpen(ARCHIVEDATA *archive)
{
    if (!archive->asyncOpen) return 1;
    if (DiskFileIdleCheck(archive->asyncDiskFile) == 0) return 0;
    DiskFileClose(archive->asyncDiskFile);
    archive->asyncDiskFile = 0;
    ScrambleImageData(archive, archive->memoryImage, archive->imageSize);
    archive->asyncOpen = 0;
    return 1;
}

namespace {

void WaitForOpen(ARCHIVEDATA *archive)
{
    while (FinishArchiveAsyncOpen(archive) == 0) Sleep(0);
}

} // namespace

int OpenArchiveFromMemory(ARCHIVEDATA *a, void *callerImage, uint64_t size, int copy, int keepIntact,
                          const char *keyString, const wchar_t *displayPath)
{
    if (a->diskFile != 0 || a->memoryImage != nullptr || callerImage == nullptr) return -1;
    MemFill(a->header, 0, sizeof(a->header));
    if (displayPath != nullptr) TxStrCpyS(ENCODING_UTF16LE, a->path, sizeof(a->path), displayPath);
    else a->path[0] = 0;
    a->fileSize = size;

    unsigned char *image = static_cast<unsigned char *>(callerImage);
    if (copy) {
        image = static_cast<unsigned char *>(QN_ALLOC(size != 0 ? size : 1));
        if (image == nullptr) {
            Release(a);
            return -1;
        }
        MemCopy(image, callerImage, static_cast<size_t>(size));
    }
    const bool tableCopy = !copy && keepIntact;
    const bool mayChange = copy || !keepIntact;
    unsigned char *tableCopyBlock = nullptr;
    bool unscrambledWhole = false;   // a caller's image changed in place below version 5
    bool tableInPlace = false;       // a caller's or copied image's table unscrambled in place

    bool ok = size >= 4 && ReadMagic(a, keyString, [&](unsigned char *magic) {
        MemCopy(magic, image, 4);
        return true;
    });
    const uint64_t headerSize = ok ? static_cast<uint64_t>(ArchiveHeaderSize(a->version)) : 0;
    ok = ok && size >= headerSize;
    if (ok) {
        a->oldLayout = a->version < 6 ? 1 : 0;
        if (a->version < 5 && !tableCopy) {
            ScrambleArchiveBytes(image, size, 0, a->key);
            unscrambledWhole = true;
            MemCopy(a->header, image, static_cast<size_t>(headerSize));
        } else {
            MemCopy(a->header, image, static_cast<size_t>(headerSize));
            ScrambleArchiveBytes(a->header, headerSize, 0, a->key);
        }
        ok = ParseHeader(a);
    }
    if (ok) {
        unsigned char *block;
        if (tableCopy) {
            block = tableCopyBlock = static_cast<unsigned char *>(QN_ALLOC(a->tableSize != 0 ? a->tableSize : 1));
            ok = block != nullptr;
            if (ok) {
                MemCopy(block, image + a->tableOffset, static_cast<size_t>(a->tableSize));
                ScrambleArchiveBytes(block, a->tableSize, TablePhase(a), a->key);
            }
        } else {
            block = image + a->tableOffset;
            if (!unscrambledWhole) {
                ScrambleArchiveBytes(block, a->tableSize, 0, a->key);
                tableInPlace = true;
            }
        }
        ok = ok && PlaceTables(a, block);
    }
    if (ok && mayChange && a->version >= 5) ScrambleArchiveFilesIn(a, image);

    if (!ok) {
        // Give the caller its bytes back as they came.
        if (!copy) {
            if (tableInPlace) ScrambleArchiveBytes(image + a->tableOffset, a->tableSize, 0, a->key);
            if (unscrambledWhole) ScrambleArchiveBytes(image, size, 0, a->key);
        }
        if (copy) TrackedFree(image);
        TrackedFree(tableCopyBlock);
        Release(a);
        return -1;
    }
    a->memoryImage = image;
    a->inMemory = 1;
    a->callerImage = 1;
    a->imageSize = size;
    a->copiedImage = copy ? 1 : 0;
    a->copiedTable = tableCopy ? 1 : 0;
    a->callerImagePointer = callerImage;
    return 0;
}

int CloseArchive(ARCHIVEDATA *a)
{
    if (a->diskFile == 0 && a->memoryImage == nullptr) {
        Release(a);
        return 0;
    }
    WaitForOpen(a);
    if (a->diskFile != 0) {
        DiskFileClose(a->diskFile);
        TrackedFree(a->tableBlock);
    } else if (!a->callerImage) {
        TrackedFree(a->tableBlock);
        TrackedFree(a->memoryImage);
    } else if (a->copiedImage) {
        TrackedFree(a->memoryImage);
    } else if (a->copiedTable) {
        TrackedFree(a->tableBlock);
    } else {
        // The caller's image was changed in place: scramble it back exactly.
        if (a->version < 5) {
            ScrambleArchiveBytes(a->memoryImage, a->imageSize, 0, a->key);
        } else {
            ScrambleArchiveFilesIn(a, a->memoryImage);
            ScrambleArchiveBytes(a->tableBlock, a->tableSize, 0, a->key);
        }
    }
    Release(a);
    return 0;
}

void *GetArchiveMemoryImage(ARCHIVEDATA *archive)
{
    WaitForOpen(archive);
    return archive->diskFile != 0 ? nullptr : archive->memoryImage;
}

int GetArchiveFileInfo(ARCHIVEDATA *a, TextEncoding nameEncoding, const void *name, uint64_t *dataOffset, uint64_t *size)
{
    WaitForOpen(a);
    if (a->tableBlock == nullptr || name == nullptr) return -1;
    unsigned char converted[4096];
    const void *lookup = name;
    if (nameEncoding != a->codePage) {
        if (TranscodeText(name, nameEncoding, converted, sizeof(converted), a->codePage) <= 0) return -1;
        lookup = converted;
    }
    const unsigned char *entry = a->oldLayout ? FindArchiveFileEntry(a, lookup) : FindArchiveFileEntryV6(a, lookup);
    if (entry == nullptr) return -1;
    const Entry e = ReadEntry(a, entry);
    if (dataOffset != nullptr) *dataOffset = a->dataStart + e.dataOffset;
    if (size != nullptr) *size = e.size;
    return 0;
}

} // namespace Quarn
