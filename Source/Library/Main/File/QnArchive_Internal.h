// Shared by the archive reader's sources: field access on the stored tables
// (32-bit fields below version 6, 64-bit from 6) with every offset checked
// against the table block, so a damaged archive is refused instead of read
// out of bounds.
#pragma once

#include "File/QnArchive_.h"
#include "File/QnArchive_Format.h"

namespace Quarn {
namespace ArchiveInternal {

inline uint64_t ReadLe(const unsigned char *p, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

inline int FieldWidth(const ARCHIVEDATA *a) { return a->oldLayout ? 4 : 8; }
inline uint64_t AllOnes(const ARCHIVEDATA *a) { return a->oldLayout ? 0xFFFFFFFFull : ~0ull; }
inline const unsigned char *TableEnd(const ARCHIVEDATA *a) { return a->tableBlock + a->tableSize; }

// A file-table entry's fields.
struct Entry {
    uint64_t nameOffset, attributes, dataOffset, size, storedSize;
    uint64_t created, written;
    bool Folder() const { return (attributes & ARCHIVE_FOLDER_ATTRIBUTE) != 0; }
    bool Compressed(const ARCHIVEDATA *a) const { return a->version >= 2 && storedSize != AllOnes(a); }
    uint64_t StoredBytes(const ARCHIVEDATA *a) const { return Compressed(a) ? storedSize : size; }
};

inline Entry ReadEntry(const ARCHIVEDATA *a, const unsigned char *e)
{
    const int w = FieldWidth(a);
    Entry r;
    r.nameOffset = ReadLe(e, w);
    r.attributes = ReadLe(e + w, w);
    r.created = ReadLe(e + 2 * w, 8);
    r.written = ReadLe(e + 2 * w + 16, 8);
    r.dataOffset = ReadLe(e + 2 * w + 24, w);
    r.size = ReadLe(e + 3 * w + 24, w);
    r.storedSize = a->version >= 2 ? ReadLe(e + 4 * w + 24, w) : AllOnes(a);
    return r;
}

// A directory record's fields.
struct Directory {
    uint64_t parent, count, firstEntry;
};

inline Directory ReadDirectory(const ARCHIVEDATA *a, const unsigned char *d)
{
    const int w = FieldWidth(a);
    return {ReadLe(d + w, w), ReadLe(d + 2 * w, w), ReadLe(d + 3 * w, w)};
}

// The directory record at `offset` in the directory table, or null when it
// does not lie whole inside the table block.
inline const unsigned char *DirectoryAt(const ARCHIVEDATA *a, uint64_t offset)
{
    const uint64_t room = static_cast<uint64_t>(TableEnd(a) - a->directoryTable);
    const uint64_t size = static_cast<uint64_t>(ArchiveDirectorySize(a->version));
    return offset <= room && room - offset >= size ? a->directoryTable + offset : nullptr;
}

// The first entry of a folder and a check that all its entries lie inside.
inline const unsigned char *FolderEntries(const ARCHIVEDATA *a, const Directory &d)
{
    const uint64_t room = static_cast<uint64_t>(TableEnd(a) - a->fileTable);
    const uint64_t size = static_cast<uint64_t>(ArchiveEntrySize(a->version));
    if (d.firstEntry > room || d.count > (room - d.firstEntry) / size) return nullptr;
    return a->fileTable + d.firstEntry;
}

// The name record at `offset` of the name table, checked: its unit count,
// search name and stored name lie inside the block. Null otherwise.
const unsigned char *NameAt(const ARCHIVEDATA *a, uint64_t offset);

// Does the entry's stored data lie inside the archive, clear of the header
// and the table block? Images are unscrambled in place file by file, so data
// reaching into the tables would change them after they were checked.
inline bool DataInside(const ARCHIVEDATA *a, const Entry &e)
{
    const uint64_t stored = e.StoredBytes(a);
    if (a->dataStart > a->fileSize || e.dataOffset > a->fileSize - a->dataStart ||
        stored > a->fileSize - a->dataStart - e.dataOffset)
        return false;
    if (stored == 0) return true;
    const uint64_t begin = a->dataStart + e.dataOffset, end = begin + stored;
    const uint64_t header = static_cast<uint64_t>(ArchiveHeaderSize(a->version));
    const bool clearOfTables = end <= a->tableOffset || begin >= a->tableOffset + a->tableSize;
    return begin >= header && clearOfTables;
}

// Walks every file of a folder and its sub-folders in table order, calling
// fn(entry). A valid archive lists every entry once, so more visits than the
// file table can hold means the folders loop; that, a record out of bounds or
// data outside the archive stops the walk with false.
template <typename Fn> bool ForEachFileIn(const ARCHIVEDATA *a, const unsigned char *directory, uint64_t &budget, int depth, Fn &fn)
{
    if (directory == nullptr || depth > 1024) return false;
    const Directory d = ReadDirectory(a, directory);
    const unsigned char *first = FolderEntries(a, d);
    if (first == nullptr || d.count > budget) return false;
    budget -= d.count;
    const int size = ArchiveEntrySize(a->version);
    for (uint64_t i = 0; i < d.count; ++i) {
        const Entry e = ReadEntry(a, first + i * static_cast<uint64_t>(size));
        if (e.Folder()) {
            if (!ForEachFileIn(a, DirectoryAt(a, e.dataOffset), budget, depth + 1, fn)) return false;
        } else {
            if (!DataInside(a, e)) return false;
            fn(e);
        }
    }
    return true;
}

template <typename Fn> bool ForEachFile(const ARCHIVEDATA *a, Fn &&fn)
{
    uint64_t budget = static_cast<uint64_t>(TableEnd(a) - a->fileTable) / static_cast<uint64_t>(ArchiveEntrySize(a->version));
    return ForEachFileIn(a, DirectoryAt(a, 0), budget, 0, fn);
}

} // namespace ArchiveInternal
} // namespace Quarn
