// The engine's archive reader: open archives (from disk or memory), folders,
// lookups and listings inside them, and files opened inside an archive. The
// archive-aware file system is its only caller in the engine.
#pragma once

#include "File/QnArchive_Codec.h"

#include "Base/QnChar.h"
#include "File/QnFile.h"

namespace Quarn {

// One open archive. Zero means closed; every open refuses a record in use.
struct ARCHIVEDATA {
    int oldLayout;                    // 1 below version 6 (32-bit fields)
    unsigned char header[48];         // as read, unscrambled
    TextEncoding codePage;            // names are compared in it
    intptr_t diskFile;                // the archive file when read from disk
    unsigned char *memoryImage;       // the whole archive when in memory
    unsigned char *tableBlock;        // unscrambled: names, file table, directories
    unsigned char *fileTable;
    unsigned char *directoryTable;
    unsigned char *nameTable;
    unsigned char *currentDirectory;  // directory record of the current folder
    wchar_t path[1024];
    unsigned char key[12];
    int inMemory;
    int callerImage;                  // the image came from the caller (copied or not)
    uint64_t imageSize;
    int copiedImage;
    int copiedTable;                  // caller's image kept intact: tables copied, data unscrambled as read
    const void *callerImagePointer;
    int asyncOpen;                    // whole-file read still in progress
    intptr_t asyncDiskFile;
    // Read from the header once.
    int version;
    uint64_t tableSize;
    uint64_t dataStart;
    uint64_t tableOffset;
    uint64_t fileSize;                // of the archive on disk, or the image size
};

// One open file inside an archive.
struct ARCHIVEFILEDATA {
    ARCHIVEDATA *archive;
    const unsigned char *entry;
    unsigned char *decoded;           // compressed file: the whole decoded file
    unsigned char *work;              // compressed bytes between read and decode
    intptr_t diskFile;                // private handle on the archive file
    int endFlag;
    uint64_t position;
    int asyncFlag;
    int pendingStep;                  // 0 none, 1 decode the work buffer, 2 unscramble a finished read
    uint64_t readOffset;
    unsigned char *pendingDestination;
    uint64_t pendingLength;
    // From the entry.
    uint64_t size;
    uint64_t storedSize;              // ~0: stored without compression
    uint64_t dataOffset;              // of the stored bytes from the data start
};

// A listing in progress.
struct ARCHIVEFINDDATA {
    ARCHIVEDATA *archive;
    unsigned char pattern[1536];      // archive code page, upper case
    const unsigned char *directory;
    uint64_t nextIndex;
};

int InitArchive(ARCHIVEDATA *archive);
int OpenArchiveFile(ARCHIVEDATA *archive, const wchar_t *path, const char *keyString);
int LoadArchiveFileToMemory(ARCHIVEDATA *archive, const wchar_t *path, const char *keyString, int async);
int OpenArchiveFromMemory(ARCHIVEDATA *archive, void *image, uint64_t size, int copy, int keepIntact,
                          const char *keyString, const wchar_t *displayPath);
int CloseArchive(ARCHIVEDATA *archive);
int FinishArchiveAsyncOpen(ARCHIVEDATA *archive);    // 1 when nothing is pending
void *GetArchiveMemoryImage(ARCHIVEDATA *archive);
int GetArchiveFileInfo(ARCHIVEDATA *archive, TextEncoding nameEncoding, const void *name, uint64_t *dataOffset,
                       uint64_t *size);

// Folders, lookups and listings; paths in the archive's code page.
int SetArchiveCurrentDir(ARCHIVEDATA *archive, TextEncoding pathEncoding, const void *path);
int ChangeArchiveDir(ARCHIVEDATA *archive, const void *path, int restoreOnFailure, unsigned char *nameRecordOut);
const unsigned char *FindArchiveFileEntry(ARCHIVEDATA *archive, const void *path);
const unsigned char *FindArchiveFileEntryV6(ARCHIVEDATA *archive, const void *path);
intptr_t ArchiveFindFirst(ARCHIVEDATA *archive, const void *searchPath, FILEFINDDATA *out);
int ArchiveFindNext(intptr_t listing, FILEFINDDATA *out);
int ArchiveFindClose(intptr_t listing);

// Files inside an archive.
int OpenArchiveEntry(ARCHIVEFILEDATA *file, ARCHIVEDATA *archive, const void *path, int async);
uint64_t ReadArchiveEntry(ARCHIVEFILEDATA *file, void *buffer, uint64_t bytes);
int SeekArchiveEntry(ARCHIVEFILEDATA *file, int64_t offset, int origin);
int64_t TellArchiveEntry(ARCHIVEFILEDATA *file);
uint64_t GetArchiveEntrySize(ARCHIVEFILEDATA *file);
int ArchiveEntryEof(ARCHIVEFILEDATA *file);
int ArchiveEntryIdle(ARCHIVEFILEDATA *file);
int CloseArchiveEntry(ARCHIVEFILEDATA *file);

} // namespace Quarn
