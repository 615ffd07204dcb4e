// Inside an open archive: the current folder, lookups of folders and files by
// path, wildcard listings, and reading the files themselves (stored files
// straight from the archive, compressed ones decoded whole when opened).
// The archive-aware file layer serves its file numbers and listings with
// these; programs can also use them on archives they opened themselves.
//
// Names are compared through name records: the search name (a-z upper-cased,
// zero-filled to whole 4-byte units), its byte sum and its unit count.

#include "File/QnArchive_Internal.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <windows.h>

namespace Quarn {

using namespace ArchiveInternal;

namespace ArchiveInternal {

// Returns the name record at `offset` only when it fits in the table: a 4-byte header (unit count
// in the first two bytes, byte sum in the next two), then unit count × 4 search bytes, then the
// stored name, which must reach a zero code unit before the table end. Otherwise it returns null.
// For example, with a table size of 110, offset 100 and 2 units, (110 − 100 − 4) / 4 = 1 < 2, so
// it returns null.
const unsigned char *NameAt(const ARCHIVEDATA *a, uint64_t offset)
{
    const uint64_t room = a->tableSize;
    // The record header needs 4 bytes past `offset`. Testing `offset > room` first keeps `room -
    // offset` from wrapping.
    if (offset > room || room - offset < 4) return nullptr;
    const unsigned char *record = a->nameTable + offset;
    const uint64_t units = ReadLe(record, 2);
    // A zero unit count is rejected. Dividing the room instead of multiplying `units` by 4 keeps
    // the check from overflowing.
    if (units == 0 || (room - offset - 4) / 4 < units) return nullptr;
    // The stored name must end inside the block.
    const int unit = GetEncodingUnitSize(a->codePage) > 0 ? GetEncodingUnitSize(a->codePage) : 1;
    const unsigned char *name = record + 4 + units * 4;
    const unsigned char *end = TableEnd(a);
    // Steps one code unit at a time. A terminator counts only when every byte of the unit is zero,
    // so a zero byte inside a wide character does not end the name.
    for (const unsigned char *p = name; end - p >= unit; p += unit) {
        bool zero = true;
        for (int i = 0; i < unit; ++i) zero = zero && p[i] == 0;
        if (zero) return record;
    }
    return nullptr;
}

} // namespace ArchiveInternal

namespace {

// Capacity of the search bytes. It is also the byte offset at which ChangeArchiveDir writes the
// sum and unit count into a caller's name buffer.
constexpr int NAME_RECORD_BYTES = 1024;

// Search bytes plus the two quick filters compared before them. The sum wraps modulo 65536.
struct NameRecord {
    unsigned char search[NAME_RECORD_BYTES];
    uint16_t sum;
    uint16_t units;
};


// Builds the name record of the component at `path`; returns the bytes the
// component takes (not counting its separator), or -1 when it is too long.
int BuildLookupName(const ARCHIVEDATA *a, const unsigned char *path, NameRecord &record)
{
    // `at` counts bytes of the component copied so far. The component ends at the terminator, at a
    // separator, or at a character whose length cannot be read.
    int at = 0;
    uint16_t sum = 0;
    for (;;) {
        int length = 0;
        const uint32_t code = ReadCharCode(path + at, a->codePage, &length);
        if (code == 0 || length <= 0 || IsPathSeparator(code)) break;
        // Rejecting at `at + length >= 1024` keeps at least one byte free, so the zero padding
        // below never passes the buffer.
        if (at + length >= NAME_RECORD_BYTES) return -1;
        // Only ASCII a–z are folded, so lookups ignore case for those letters alone. All other
        // characters are copied byte for byte.
        if (code >= 'a' && code <= 'z') {
            EncodeChar(code - 'a' + 'A', a->codePage, record.search + at);
        } else {
            for (int i = 0; i < length; ++i) record.search[at + i] = path[at + i];
        }
        // The sum is taken over the folded bytes, so it agrees with the folded stored search name.
        for (int i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + record.search[at + i]);
        at += length;
    }
    // `at / 4 + 1` always leaves at least one zero byte. For example, "ab" in a single-byte code
    // page gives at = 2, 1 unit, the bytes 'A','B',0,0 and a sum of 131. "abcd" gives 2 units, the
    // last four bytes zero.
    const int units = at / 4 + 1;
    for (int i = at; i < units * 4; ++i) record.search[i] = 0;
    record.sum = sum;
    record.units = static_cast<uint16_t>(units);
    return at;
}

// The unit count and sum reject most names cheaply before the full comparison of units × 4 bytes.
// An entry with no valid name record never matches.
bool NameMatches(const ARCHIVEDATA *a, const Entry &e, const NameRecord &record)
{
    const unsigned char *stored = NameAt(a, e.nameOffset);
    if (stored == nullptr || ReadLe(stored, 2) != record.units || ReadLe(stored + 2, 2) != record.sum) return false;
    return MemCompare(stored + 4, record.search, static_cast<size_t>(record.units) * 4) == 0;
}

// The root folder is the directory record at offset 0 of the table.
const unsigned char *Root(const ARCHIVEDATA *a) { return DirectoryAt(a, 0); }

// The entry of `folder` whose name matches, folders or files only; null when none.
const unsigned char *FindInFolder(const ARCHIVEDATA *a, const unsigned char *folder, const NameRecord &record, bool wantFolder)
{
    // A linear scan over the folder's entries, stepping by the version's entry size. The first
    // entry of the wanted kind with a matching name wins.
    const Directory d = ReadDirectory(a, folder);
    const unsigned char *first = FolderEntries(a, d);
    if (first == nullptr) return nullptr;
    const uint64_t size = static_cast<uint64_t>(ArchiveEntrySize(a->version));
    for (uint64_t i = 0; i < d.count; ++i) {
        const unsigned char *entry = first + i * size;
        const Entry e = ReadEntry(a, entry);
        if (e.Folder() == wantFolder && NameMatches(a, e, record)) return entry;
    }
    return nullptr;
}

// Walks `path` from the current folder. On failure `failedAt` points at the
// component that was not found and `record` holds its name record.
int WalkPath(ARCHIVEDATA *a, const unsigned char *path, NameRecord &record, const unsigned char **failedAt)
{
    // Moves `a->currentDirectory` as it goes and never restores it. Callers save and restore it.
    // On success it is the last folder reached. On failure it is the deepest folder reached before
    // the failing component.
    const unsigned char *p = path;
    for (;;) {
        int length = 0;
        const uint32_t code = ReadCharCode(p, a->codePage, &length);
        if (code == 0) return 0;
        // This also handles a doubled separator such as "a//b": the separator after "a" is
        // consumed, the second one resets to the root, and "b" is then looked up there.
        if (IsPathSeparator(code)) {
            // An empty component before a separator means the root.
            a->currentDirectory = const_cast<unsigned char *>(Root(a));
            p += length;
            continue;
        }
        // `failedAt` is set before every lookup, so on failure it points at the component that was
        // being looked up.
        const int bytes = BuildLookupName(a, p, record);
        *failedAt = p;
        if (bytes < 0) return -1;
        const unsigned char *entry = FindInFolder(a, a->currentDirectory, record, true);
        if (entry == nullptr) return -1;
        // A folder entry's data offset is the table offset of that folder's directory record.
        const unsigned char *next = DirectoryAt(a, ReadEntry(a, entry).dataOffset);
        if (next == nullptr) return -1;
        a->currentDirectory = const_cast<unsigned char *>(next);
        p += bytes;
        // BuildLookupName stopped at either the terminator or a separator. The separator is
        // consumed so the next pass starts at the next component.
        const uint32_t after = ReadCharCode(p, a->codePage, &length);
        if (after == 0) return 0;
        p += length;   // the separator; a trailing one ends the walk
        if (ReadCharCode(p, a->codePage, nullptr) == 0) return 0;
    }
}

// Tells whether any separator comes before the terminator. Callers use it to choose between
// walking and a single lookup, and to know whether a failed component was the last one.
bool HasSeparator(const ARCHIVEDATA *a, const unsigned char *path)
{
    for (const unsigned char *p = path;;) {
        int length = 0;
        const uint32_t code = ReadCharCode(p, a->codePage, &length);
        if (code == 0 || length <= 0) return false;
        if (IsPathSeparator(code)) return true;
        p += length;
    }
}

// Is the text at p exactly the ASCII string s (in the archive's code page)?
bool TextIs(const ARCHIVEDATA *a, const unsigned char *p, const char *s)
{
    // Advances the code-page text and the ASCII string together. It is true only when both end at
    // the same place, so "." does not match "./x".
    for (;; ++s) {
        int length = 0;
        const uint32_t code = ReadCharCode(p, a->codePage, &length);
        if (code != static_cast<unsigned char>(*s)) return false;
        if (code == 0) return true;
        p += length;
    }
}

// Every public entry point waits here so the table is complete before it is read. Sleep(0) only
// gives up the rest of the time slice between checks.
void WaitForOpen(ARCHIVEDATA *a)
{
    while (FinishArchiveAsyncOpen(a) == 0) Sleep(0);
}

} // namespace

// Handles ".", a lone separator and ".." as whole paths only. Any longer path, including one
// containing "..", is walked component by component as ordinary names. Returns 0 on success and −1
// on failure.
int ChangeArchiveDir(ARCHIVEDATA *a, const void *pathIn, int restoreOnFailure, unsigned char *nameRecordOut)
{
    WaitForOpen(a);
    const unsigned char *path = static_cast<const unsigned char *>(pathIn);
    if (a->tableBlock == nullptr || path == nullptr) return -1;
    if (TextIs(a, path, ".")) return 0;
    if (TextIs(a, path, "\\") || TextIs(a, path, "/")) {
        a->currentDirectory = const_cast<unsigned char *>(Root(a));
        return 0;
    }
    if (TextIs(a, path, "..")) {
        const Directory d = ReadDirectory(a, a->currentDirectory);
        // An all-ones parent offset marks a folder with no parent, so ".." at the root fails and
        // leaves the current folder unchanged.
        if (d.parent == AllOnes(a)) return -1;
        const unsigned char *parent = DirectoryAt(a, d.parent);
        if (parent == nullptr) return -1;
        a->currentDirectory = const_cast<unsigned char *>(parent);
        return 0;
    }
    // Saved so a failed change can be undone.
    unsigned char *previous = a->currentDirectory;
    NameRecord record;
    const unsigned char *failedAt = nullptr;
    if (WalkPath(a, path, record, &failedAt) == 0) return 0;
    // The buffer receives the search bytes at its start, the sum at byte 1024 and the unit count
    // at byte 1026, so it must hold at least 1028 bytes.
    if (nameRecordOut != nullptr) {
        MemCopy(nameRecordOut, record.search, static_cast<size_t>(record.units) * 4);
        MemCopy(nameRecordOut + NAME_RECORD_BYTES, &record.sum, 2);
        MemCopy(nameRecordOut + NAME_RECORD_BYTES + 2, &record.units, 2);
    }
    // With `restoreOnFailure` clear, a path containing a separator leaves the current folder at
    // the deepest folder reached before the failure. A single-component path always restores it.
    if (restoreOnFailure || !HasSeparator(a, path)) a->currentDirectory = previous;
    return -1;
}

// Transcodes the path into a 4096-byte buffer when its encoding differs from the archive's. Both a
// failed conversion and an empty result give −1. A failed change never moves the current folder.
int SetArchiveCurrentDir(ARCHIVEDATA *a, TextEncoding pathEncoding, const void *path)
{
    unsigned char converted[4096];
    if (path == nullptr) return -1;
    WaitForOpen(a);
    if (pathEncoding != a->codePage) {
        if (TranscodeText(path, pathEncoding, converted, sizeof(converted), a->codePage) <= 0) return -1;
        path = converted;
    }
    return ChangeArchiveDir(a, path, 1, nullptr);
}

namespace {

// Finds a file entry (never a folder) by path, relative to the current folder or to the root for a
// leading separator. The current folder is restored on every path out.
const unsigned char *FindFileEntry(ARCHIVEDATA *a, const void *pathIn)
{
    WaitForOpen(a);
    const unsigned char *path = static_cast<const unsigned char *>(pathIn);
    if (a->tableBlock == nullptr || path == nullptr) return nullptr;
    unsigned char *previous = a->currentDirectory;
    NameRecord record;
    const unsigned char *found = nullptr;
    // The whole path is walked as folders, so the walk fails at the file's own component. Only
    // when nothing separated follows that point does `record` hold the file's name, with the
    // current folder set to its parent. A path that names an existing folder walks successfully
    // and finds nothing.
    if (HasSeparator(a, path)) {
        const unsigned char *failedAt = nullptr;
        // The walk must stop at the last component: a folder missing on the way
        // is a missing file, not a file of that name one level up.
        if (WalkPath(a, path, record, &failedAt) != 0 && !HasSeparator(a, failedAt))
            found = FindInFolder(a, a->currentDirectory, record, false);
    } else if (BuildLookupName(a, path, record) >= 0) {
        found = FindInFolder(a, a->currentDirectory, record, false);
    }
    a->currentDirectory = previous;
    // An entry whose data does not lie inside the archive is reported as not found.
    if (found != nullptr && !DataInside(a, ReadEntry(a, found))) return nullptr;
    return found;
}

} // namespace

// Returns null for the newer layout.
const unsigned char *FindArchiveFileEntry(ARCHIVEDATA *a, const void *path)
{
    return a->oldLayout ? FindFileEntry(a, path) : nullptr;
}

// Returns null for the old layout. OpenArchiveEntry picks the matching one of these two, so each
// is reached only for its own layout.
const unsigned char *FindArchiveFileEntryV6(ARCHIVEDATA *a, const void *path)
{
    return a->oldLayout ? nullptr : FindFileEntry(a, path);
}

// ---- Listings -----------------------------------------------------------------

namespace {

// One character of the pattern against the name, in the archive's code page;
// "*" runs count as one and never backtrack.
bool MatchArchiveWildcard(const ARCHIVEDATA *a, const unsigned char *name, const unsigned char *pattern)
{
    // Greedy: after a "*", the name skips to the first occurrence of the next pattern character
    // and matching carries on from there. For example, "*.TXT" against "A.B.TXT" stops at the
    // first ".", then ".TXT" fails against ".B.TXT", so the result is false.
    for (;;) {
        int pl = 0, nl = 0;
        const uint32_t pc = ReadCharCode(pattern, a->codePage, &pl);
        const uint32_t nc = ReadCharCode(name, a->codePage, &nl);
        if (pc == 0) return nc == 0;
        if (pc == '*') {
            while (ReadCharCode(pattern, a->codePage, &pl) == '*') pattern += pl;
            const uint32_t want = ReadCharCode(pattern, a->codePage, &pl);
            // A trailing "*" accepts the rest of the name, including an empty rest.
            if (want == 0) return true;
            // Skip to the first following occurrence of the next pattern character.
            for (;;) {
                const uint32_t c = ReadCharCode(name, a->codePage, &nl);
                if (c == 0) return false;
                // When the character after the "*" is "?", the "*" absorbs nothing and the "?"
                // then takes one character.
                if (c == want || want == '?') break;
                name += nl;
            }
            continue;
        }
        if (nc == 0) return false;
        if (pc != '?' && pc != nc) return false;
        pattern += pl;
        name += nl;
    }
}

// Folds ASCII a–z to upper case, writing each one back over its original bytes. It stops at the
// terminator or at a character whose length cannot be read.
void UpperCaseInPlace(const ARCHIVEDATA *a, unsigned char *text)
{
    for (;;) {
        int length = 0;
        const uint32_t code = ReadCharCode(text, a->codePage, &length);
        if (code == 0 || length <= 0) return;
        if (code >= 'a' && code <= 'z') EncodeChar(code - 'a' + 'A', a->codePage, text);
        text += length;
    }
}

// Fills a listing record from an entry. With no entry, it widens the ASCII `special` name
// character by character and marks it as a folder.
void FillFindData(const ARCHIVEDATA *a, const Entry *e, const char *special, FILEFINDDATA *out)
{
    if (out == nullptr) return;
    MemFill(out, 0, sizeof(*out));
    if (e == nullptr) {
        for (int i = 0; special[i] != 0; ++i) out->Name[i] = static_cast<wchar_t>(special[i]);
        out->DirFlag = 1;
        return;
    }
    const unsigned char *record = NameAt(a, e->nameOffset);
    // The stored name follows the 4-byte header and the unit count × 4 search bytes. This is the
    // form NameAt checked for termination.
    const unsigned char *stored = record + 4 + ReadLe(record, 2) * 4;
    TranscodeText(stored, a->codePage, out->Name, sizeof(out->Name), GetWideTextEncoding());
    out->DirFlag = e->Folder() ? 1 : 0;
    out->Size = e->size;
    FILETIME t;
    // The entry times are 64-bit FILETIME values split into their two 32-bit halves.
    t.dwLowDateTime = static_cast<DWORD>(e->created);
    t.dwHighDateTime = static_cast<DWORD>(e->created >> 32);
    FileTimeToDateTimeRecord(&t, &out->CreationTime);
    t.dwLowDateTime = static_cast<DWORD>(e->written);
    t.dwHighDateTime = static_cast<DWORD>(e->written >> 32);
    FileTimeToDateTimeRecord(&t, &out->LastWriteTime);
}

// Advances the listing to its next match and reports it; -1 when none is left.
int NextMatch(ARCHIVEFINDDATA *find, FILEFINDDATA *out)
{
    // `find->nextIndex` holds the listing's place, so each call resumes after the last index it
    // tried. Indexes below the entry count are entries. The next index is ".", and one more is
    // "..", which only non-root folders have.
    const ARCHIVEDATA *a = find->archive;
    const Directory d = ReadDirectory(a, find->directory);
    const unsigned char *first = FolderEntries(a, d);
    const bool isRoot = find->directory == Root(a);
    const uint64_t size = static_cast<uint64_t>(ArchiveEntrySize(a->version));
    const uint64_t total = d.count + (isRoot ? 1 : 2);
    while (find->nextIndex < total) {
        const uint64_t i = find->nextIndex++;
        if (i < d.count) {
            const Entry e = ReadEntry(a, first + i * size);
            const unsigned char *record = NameAt(a, e.nameOffset);
            // Entries whose name record is not valid are skipped, not reported.
            if (record == nullptr) continue;
            // Matching is against the folded search name, and the pattern is folded when the
            // listing opens, so listings ignore case for a–z.
            if (MatchArchiveWildcard(a, record + 4, find->pattern)) {
                FillFindData(a, &e, nullptr, out);
                return 0;
            }
        } else {
            const char *special = i == d.count ? "." : "..";
            // The zeroed 16 bytes give the encoded special name its terminator in any unit size.
            unsigned char encoded[16] = {};
            int at = 0;
            for (const char *c = special; *c != 0; ++c) at += EncodeChar(static_cast<unsigned char>(*c), a->codePage, encoded + at);
            if (MatchArchiveWildcard(a, encoded, find->pattern)) {
                FillFindData(a, nullptr, special, out);
                return 0;
            }
        }
    }
    return -1;
}

} // namespace

// Splits the search path at its last "\", "/" or ":". For example, "data\*.png" lists the folder
// "data" with the pattern "*.png". A path with no split lists the current folder.
intptr_t ArchiveFindFirst(ARCHIVEDATA *a, const void *searchPathIn, FILEFINDDATA *out)
{
    WaitForOpen(a);
    const unsigned char *searchPath = static_cast<const unsigned char *>(searchPathIn);
    if (a->tableBlock == nullptr || searchPath == nullptr) return -1;
    const int unit = GetEncodingUnitSize(a->codePage) > 0 ? GetEncodingUnitSize(a->codePage) : 1;
    // Split at the last "\", "/" or ":".
    const unsigned char *split = nullptr;
    int splitLength = 0;
    int total = 0;
    for (const unsigned char *p = searchPath;;) {
        int length = 0;
        const uint32_t code = ReadCharCode(p, a->codePage, &length);
        if (code == 0 || length <= 0) break;
        if (IsPathSeparator(code) || code == ':') {
            split = p;
            splitLength = length;
        }
        p += length;
        total += length;
    }
    const unsigned char *pattern = split != nullptr ? split + splitLength : searchPath;
    const int patternBytes = total - static_cast<int>(pattern - searchPath);
    // One extra unit is kept for the pattern's terminator. The pattern is copied without one, so
    // the terminator comes from the zeroed allocation.
    if (patternBytes + unit > static_cast<int>(sizeof(ARCHIVEFINDDATA::pattern))) return -1;

    const unsigned char *directory = a->currentDirectory;
    if (split != nullptr) {
        const int folderBytes = static_cast<int>(split - searchPath);
        unsigned char folder[4096];
        // The folder part is copied into a local buffer and given a terminator of one full code
        // unit.
        if (folderBytes + unit > static_cast<int>(sizeof(folder))) return -1;
        MemCopy(folder, searchPath, static_cast<size_t>(folderBytes));
        MemFill(folder + folderBytes, 0, static_cast<size_t>(unit));
        UpperCaseInPlace(a, folder);
        unsigned char *previous = a->currentDirectory;
        // An empty folder part, as in "\*", means the root.
        const bool ok = folderBytes == 0 ? (a->currentDirectory = const_cast<unsigned char *>(Root(a)), true)
                                         : ChangeArchiveDir(a, folder, 1, nullptr) == 0;
        directory = a->currentDirectory;
        // The current folder is put back whether or not the change worked. Only the listed folder
        // is kept, in the listing.
        a->currentDirectory = previous;
        if (!ok) return -1;
    }
    ARCHIVEFINDDATA *find = static_cast<ARCHIVEFINDDATA *>(QN_ALLOC_ZEROED(sizeof(ARCHIVEFINDDATA)));
    if (find == nullptr) return -1;
    find->archive = a;
    find->directory = directory;
    MemCopy(find->pattern, pattern, static_cast<size_t>(patternBytes));
    UpperCaseInPlace(a, find->pattern);
    // A listing with no first match is freed and reported as −1, so an empty folder looks the same
    // as an error.
    if (NextMatch(find, out) != 0) {
        TrackedFree(find);
        return -1;
    }
    return reinterpret_cast<intptr_t>(find);
}

// 0 and −1 are rejected because −1 is what ArchiveFindFirst returns on failure.
int ArchiveFindNext(intptr_t listing, FILEFINDDATA *out)
{
    if (listing == 0 || listing == -1) return -1;
    return NextMatch(reinterpret_cast<ARCHIVEFINDDATA *>(listing), out);
}

// Always returns 0. Passing the failure handle −1 or 0 is a no-op.
int ArchiveFindClose(intptr_t listing)
{
    if (listing != 0 && listing != -1) TrackedFree(reinterpret_cast<ARCHIVEFINDDATA *>(listing));
    return 0;
}

// ---- Files inside an archive -----------------------------------------------

namespace {

// Absolute offset in the archive of the file's stored bytes.
uint64_t StoredStart(const ARCHIVEFILEDATA *f) { return f->archive->dataStart + f->dataOffset; }
// Archives before version 2 hold no compressed files. An all-ones stored size marks a file kept as
// is.
bool Compressed(const ARCHIVEFILEDATA *f) { return f->archive->version >= 2 && f->storedSize != AllOnes(f->archive); }

// The phase of a stored byte at `position` within the file's stored data.
uint64_t DataPhase(const ARCHIVEFILEDATA *f, uint64_t position)
{
    // The key-stream position passed to ScrambleArchiveBytes. Before version 5 it is the absolute
    // archive offset; from version 5 it is the file size plus the position in the file. For
    // example, a 300-byte file at position 10 gives 310.
    return f->archive->version < 5 ? StoredStart(f) + position : f->size + position;
}

// Succeeds only when the decoder produces exactly `f->size` bytes. A short or failed decode counts
// as failure.
bool Decode(ARCHIVEFILEDATA *f, const unsigned char *stored)
{
    const int decoded =
        DecodeArchiveLzBounded(stored, static_cast<size_t>(f->storedSize), f->decoded, static_cast<size_t>(f->size));
    return decoded >= 0 && static_cast<uint64_t>(decoded) == f->size;
}

// Finishes a read the file's thread completed: unscramble, and decode when the
// read was the whole compressed file.
void FinishPending(ARCHIVEFILEDATA *f)
{
    // Step 1 is the async open's read of the whole compressed file. A failed decode leaves zeros
    // rather than an error, because the open has already returned success. The staging buffer is
    // freed either way.
    if (f->pendingStep == 1) {
        ScrambleArchiveBytes(f->work, f->storedSize, DataPhase(f, 0), f->archive->key);
        if (!Decode(f, f->work)) MemFill(f->decoded, 0, static_cast<size_t>(f->size));
        TrackedFree(f->work);
        f->work = nullptr;
    } else if (f->pendingStep == 2) {
        // Step 2 is an async read of stored bytes into the caller's buffer. It is unscrambled in
        // place at the phase of the position where that read began.
        ScrambleArchiveBytes(f->pendingDestination, f->pendingLength, DataPhase(f, f->readOffset), f->archive->key);
    }
    f->pendingStep = 0;
}

// Polls every millisecond. Each poll may complete the pending step through ArchiveEntryIdle.
void WaitPending(ARCHIVEFILEDATA *f)
{
    while (ArchiveEntryIdle(f) == 0) Sleep(1);
}

} // namespace

// Returns 1 when nothing is pending. Returns 0 while the disk read is still running. Once the read
// is done it finishes the pending step and returns 1, so a caller's buffer is only usable after a
// poll that returns 1.
int ArchiveEntryIdle(ARCHIVEFILEDATA *f)
{
    if (f->pendingStep == 0) return 1;
    if (DiskFileIdleCheck(f->diskFile) == 0) return 0;
    FinishPending(f);
    return 1;
}

// Zero-fills `f` first, so every failure path can close it. For an archive not held in memory,
// each entry opens its own handle on the archive file, so positions of different entries do not
// collide. Returns 0 on success, −1 on failure.
int OpenArchiveEntry(ARCHIVEFILEDATA *f, ARCHIVEDATA *a, const void *path, int async)
{
    WaitForOpen(a);
    MemFill(f, 0, sizeof(*f));
    f->asyncFlag = async;
    if (a->tableBlock == nullptr) return -1;
    if (!a->inMemory) {
        f->diskFile = DiskFileOpen(a->path, 0, 0, async);
        if (f->diskFile == 0) return -1;
    }
    const unsigned char *entry = a->oldLayout ? FindArchiveFileEntry(a, path) : FindArchiveFileEntryV6(a, path);
    if (entry == nullptr) {
        if (f->diskFile != 0) DiskFileClose(f->diskFile);
        MemFill(f, 0, sizeof(*f));
        return -1;
    }
    const Entry e = ReadEntry(a, entry);
    f->archive = a;
    f->entry = entry;
    f->size = e.size;
    f->storedSize = e.storedSize;
    f->dataOffset = e.dataOffset;
    // Stored files and empty files need no buffer; reads take their bytes straight from the
    // archive.
    if (!Compressed(f) || f->size == 0) return 0;   // an empty file needs no decoding
    // A block decodes to at most 2 GiB; a larger size is a damaged entry.
    if (f->size > 0x7FFFFFFFu) {
        CloseArchiveEntry(f);
        return -1;
    }

    bool ok = (f->decoded = static_cast<unsigned char *>(QN_ALLOC(f->size))) != nullptr;
    const unsigned char *image = a->memoryImage;
    // Decodes straight from the memory image when the table was not copied; no unscrambling is
    // done on this route.
    if (ok && a->inMemory && !a->copiedTable) {
        ok = Decode(f, image + StoredStart(f));
    } else if (ok) {
        // A non-empty compressed file with a stored size of zero fails. The stored bytes are
        // staged in `f->work`.
        ok = f->storedSize != 0 && (f->work = static_cast<unsigned char *>(QN_ALLOC(f->storedSize))) != nullptr;
        if (ok && a->inMemory) {
            MemCopy(f->work, image + StoredStart(f), static_cast<size_t>(f->storedSize));
            ScrambleArchiveBytes(f->work, f->storedSize, DataPhase(f, 0), a->key);
            ok = Decode(f, f->work);
        } else if (ok) {
            const int64_t at = static_cast<int64_t>(StoredStart(f));
            ok = DiskFileSeek(f->diskFile, FileOffsetLow(at), FileOffsetHigh(at), 0) == 0;
            // In async mode the read is only started, and its count is not checked. The staging
            // buffer and disk handle stay with `f` until FinishPending completes the decode.
            if (ok && async) {
                DiskFileRead(f->work, 1, static_cast<size_t>(f->storedSize), f->diskFile);
                f->pendingStep = 1;
                return 0;
            }
            ok = ok && DiskFileRead(f->work, 1, static_cast<size_t>(f->storedSize), f->diskFile) == f->storedSize;
            if (ok) {
                ScrambleArchiveBytes(f->work, f->storedSize, DataPhase(f, 0), a->key);
                ok = Decode(f, f->work);
            }
        }
        // On every synchronous route the staging buffer is freed once decoding is done.
        TrackedFree(f->work);
        f->work = nullptr;
    }
    if (!ok) {
        CloseArchiveEntry(f);
        return -1;
    }
    return 0;
}

// Clamps the request to what remains of the file. For example, with size 100, position 90 and 20
// bytes asked, it copies 10. The next read then sets the end flag and returns 0, so the end shows
// only after a read that gets nothing.
uint64_t ReadArchiveEntry(ARCHIVEFILEDATA *f, void *buffer, uint64_t bytes)
{
    if (f->archive == nullptr) return 0;
    // Waiting first makes sure an async open's decode, or an earlier async read, has finished
    // before its data or position is used.
    if (f->asyncFlag) WaitPending(f);
    if (f->endFlag) return 0;
    if (f->position >= f->size) {
        f->endFlag = 1;
        return 0;
    }
    if (bytes > f->size - f->position) bytes = f->size - f->position;
    unsigned char *out = static_cast<unsigned char *>(buffer);
    ARCHIVEDATA *a = f->archive;
    if (Compressed(f)) {
        MemCopy(out, f->decoded + f->position, static_cast<size_t>(bytes));
    } else if (a->inMemory) {
        MemCopy(out, a->memoryImage + StoredStart(f) + f->position, static_cast<size_t>(bytes));
        // Stored bytes in the memory image are unscrambled only when the table was copied;
        // otherwise they are copied as they are.
        if (a->copiedTable) ScrambleArchiveBytes(out, bytes, DataPhase(f, f->position), a->key);
    } else {
        const int64_t at = static_cast<int64_t>(StoredStart(f) + f->position);
        // Seeks only when the handle is not already at the wanted offset. A failed seek returns 0
        // without moving the position.
        if (DiskFileTell(f->diskFile) != at && DiskFileSeek(f->diskFile, FileOffsetLow(at), FileOffsetHigh(at), 0) != 0)
            return 0;
        const size_t got = DiskFileRead(out, 1, static_cast<size_t>(bytes), f->diskFile);
        // In async mode the requested count is returned and the position advanced before the bytes
        // arrive. The caller's buffer holds scrambled data until a later poll finishes step 2. In
        // sync mode the count actually read is used.
        if (f->asyncFlag) {
            f->pendingStep = 2;
            f->readOffset = f->position;
            f->pendingDestination = out;
            f->pendingLength = bytes;
        } else {
            bytes = got;
            ScrambleArchiveBytes(out, bytes, DataPhase(f, f->position), a->key);
        }
    }
    f->endFlag = 0;
    f->position += bytes;
    return bytes;
}

// Origin 1 is the current position, 2 is the end, and anything else is the start. The target is
// clamped to 0 through size and the call never fails. For example, size 100 with −10 from the end
// gives 90; +50 from there gives 100.
int SeekArchiveEntry(ARCHIVEFILEDATA *f, int64_t offset, int origin)
{
    WaitPending(f);
    int64_t base = origin == 1 ? static_cast<int64_t>(f->position) : origin == 2 ? static_cast<int64_t>(f->size) : 0;
    int64_t target = base + offset;
    if (target < 0) target = 0;
    if (static_cast<uint64_t>(target) > f->size) target = static_cast<int64_t>(f->size);
    f->position = static_cast<uint64_t>(target);
    f->endFlag = 0;
    return 0;
}

// Waits for any pending read so the reported position matches data already in place.
int64_t TellArchiveEntry(ARCHIVEFILEDATA *f)
{
    WaitPending(f);
    return static_cast<int64_t>(f->position);
}

// The decoded size, which is readable at once, even while a read is pending.
uint64_t GetArchiveEntrySize(ARCHIVEFILEDATA *f)
{
    return f->size;
}

// Returns −1 only after a read has hit the end. Seeking clears that.
int ArchiveEntryEof(ARCHIVEFILEDATA *f)
{
    WaitPending(f);
    return f->endFlag ? -1 : 0;
}

// Waits out any pending read before freeing the buffers it writes to, and closes only the entry's
// own disk handle. The zero fill leaves `archive` null, so later reads return 0.
int CloseArchiveEntry(ARCHIVEFILEDATA *f)
{
    if (f->pendingStep != 0) WaitPending(f);
    TrackedFree(f->decoded);
    TrackedFree(f->work);
    if (f->diskFile != 0) DiskFileClose(f->diskFile);
    MemFill(f, 0, sizeof(*f));
    return 0;
}

} // namespace Quarn
