// The "QNA" archive format as stored: header layouts, table records, name
// records, the scrambling key and the scrambling itself. The engine's reader
// and the project's archive tool both build on this header, so the key
// derivation below is what makes an archive readable by this engine.
#pragma once

#include "Base/QnChar.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {

constexpr int ARCHIVE_KEY_SIZE = 12;
constexpr int ARCHIVE_MAX_VERSION = 6;
constexpr int ARCHIVE_KEY_STRING_MAX = 12;

// Header sizes by version.
constexpr int ArchiveHeaderSize(int version) { return version >= 6 ? 48 : version >= 4 ? 28 : 24; }
// File-table entry sizes by version.
constexpr int ArchiveEntrySize(int version) { return version >= 6 ? 64 : version >= 2 ? 44 : 40; }
// Directory records: four fields of 4 bytes, or 8 from version 6.
constexpr int ArchiveDirectorySize(int version) { return version >= 6 ? 32 : 16; }

constexpr uint32_t ARCHIVE_FOLDER_ATTRIBUTE = 0x10;

// Name code pages an archive may declare; any other reads as Shift-JIS.
inline TextEncoding ValidArchiveCodePage(uint64_t declared)
{
    switch (declared) {
    case 932: case 936: case 949: case 950: case 1200: case 1201:
    case 1252: case 32764: case 32766: case 32767: case 65001:
        return static_cast<TextEncoding>(declared);
    default:
        return 932;
    }
}

// The 12 key bytes for a key string (null or empty: the built-in fill), and
// the fallback key tried when the magic does not read back under the first.
void DeriveArchiveKey(const char *keyString, unsigned char key[ARCHIVE_KEY_SIZE]);
void FallbackArchiveKey(unsigned char key[ARCHIVE_KEY_SIZE]);

// XORs `length` bytes with key[(phase + i) mod 12]. Its own inverse.
void ScrambleArchiveBytes(void *buffer, uint64_t length, uint64_t phase, const unsigned char key[ARCHIVE_KEY_SIZE]);

// Writes a name record for a stored name of `nameBytes` bytes in `encoding`:
// the search name (a-z upper-cased character by character, zero-filled to
// whole 4-byte units with at least one zero byte, nameBytes / 4 + 1 units),
// its byte sum, then the stored name and a terminating zero character.
// Returns the record size; with a null output only measures.
size_t WriteArchiveNameRecord(const void *name, size_t nameBytes, TextEncoding encoding, unsigned char *output);

} // namespace Quarn
