// Archives as a program uses them: an archive named after a folder stands in
// for that folder in every path. Programs preload archives, serve archives
// held in memory, ask what an archive holds and choose the archive settings;
// the engine's LZ block codec, with which archives store their files, is
// open to programs too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quarn {

// ---- Archive LZ blocks ----------------------------------------------------
//
// A block is a 9-byte header (decoded size u32, encoded size u32 including the
// header, escape key u8) followed by the token stream.

constexpr int ARCHIVE_LZ_HEADER_SIZE = 9;
constexpr int ARCHIVE_LZ_MIN_MATCH = 4;
constexpr int ARCHIVE_LZ_MAX_MATCH = 8195;

// Decodes a block whose header is trusted to describe it: the output must hold
// the decoded size. With a null output only the decoded size is returned.
// A block whose tokens do not fit its own header returns -1 and writes
// nothing past the decoded size.
int DecodeArchiveLz(const void *block, void *output);

// Decodes a block of which only `blockBytes` bytes are readable into an output
// of `outputCapacity` bytes. -1 when the header or any token reaches outside
// either area; otherwise the decoded size.
int DecodeArchiveLzBounded(const void *block, size_t blockBytes, void *output, size_t outputCapacity);

// Encodes `size` bytes; the output must hold 2 * size + 9 bytes. Returns the
// encoded size (header included), or -1 when the working memory could not be
// allocated.
int EncodeArchiveLz(const void *data, int size, void *output);

// Archive settings.
int ChangeArchiveFileExtension(const wchar_t *extension);
int SetArchiveDiskFirst(int flag);
int SetArchiveKeepPathCase(int flag);
int SetArchiveKeyString(const char *keyString);

// Whole files and the archive cache. Archive paths are made absolute and,
// unless the path case is kept, upper-cased before they are looked up.
int ArchiveContainsFile(const wchar_t *archivePath, const wchar_t *pathInside);
int PreloadArchive(const wchar_t *archivePath, int async);
int IsArchiveLoaded(const wchar_t *archivePath);
int RegisterMemoryArchive(void *image, uint64_t size, const wchar_t *archivePath, int copy, int keepIntact);
int ReleaseArchiveByPath(const wchar_t *archivePath);
int ReleaseArchiveByImage(const void *image);
int DropUnusedArchives();

// Narrow-encoding forms of the path-taking cache operations.
int ArchiveContainsFile(const char *archivePath, const char *pathInside);
int PreloadArchive(const char *archivePath, int async);
int IsArchiveLoaded(const char *archivePath);
int RegisterMemoryArchive(void *image, uint64_t size, const char *archivePath, int copy, int keepIntact);
int ReleaseArchiveByPath(const char *archivePath);

} // namespace Quarn
