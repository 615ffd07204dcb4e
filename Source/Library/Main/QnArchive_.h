// The engine's archive layer: its own LZ block format and the packed binary
// text in which the engine carries data blocks inside its sources.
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

// ---- Packed binary text ---------------------------------------------------
//
// Bytes as printable characters, 7 bits each, behind a 5-character size header.

int EncodeBinaryText(const void *data, int size, char *output);   // packed length in characters
int DecodeBinaryText(const char *text, void *output);             // decoded byte count

} // namespace Quarn
