// Writes "QNA" archives of any version from a tree of folders and files held
// in memory or read from a folder on disk. Used by the archive tool and by
// the tests that need archives.
#pragma once

#include "Base/QnChar.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QnTools {

struct ArchiveNode {
    std::wstring name;                 // one component, no separators
    bool folder = false;
    std::vector<unsigned char> data;   // a file's bytes
    std::vector<ArchiveNode> children; // a folder's entries, in table order
    FILETIME created = {}, accessed = {}, written = {};
    uint32_t attributes = 0;           // 0: FILE_ATTRIBUTE_ARCHIVE for files, the folder bit for folders
};

struct ArchiveOptions {
    int version = 6;                          // 1 to 6
    bool compress = false;                    // from version 2: files that shrink are stored compressed
    std::string keyString;                    // empty: the built-in key
    Quarn::TextEncoding codePage = 932;       // encoding of the stored names (written from version 4)
    bool fallbackKey = false;                 // scramble with the second fixed key instead
};

// The archive image of `root`'s entries. Empty on failure (a name that does
// not convert, a version out of range).
std::vector<unsigned char> BuildArchive(const ArchiveNode &root, const ArchiveOptions &options);

// Reads a folder from disk into a tree (sorted by name within each folder).
bool ReadFolderTree(const std::wstring &folder, ArchiveNode &root);

// Gives every entry of the tree the same three times, so that archives built
// from generated folders do not depend on when the files were written.
void SetTreeTimes(ArchiveNode &root, const FILETIME &time);

// A C++ definition of `symbol` holding `data` compressed with the archive LZ
// and packed as binary text (the form in which the engine carries data
// blocks in its sources); `writable` leaves the array non-const, for data the
// engine unpacks in place. Empty when the compressor fails.
std::string PackedBlobDefinition(const std::vector<unsigned char> &data, const std::string &symbol, bool writable);

} // namespace QnTools
