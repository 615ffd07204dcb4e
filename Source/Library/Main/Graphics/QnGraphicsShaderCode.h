// What the hardware back ends share about their built-in shader code: a
// stored blob (binary text over an archive LZ block, made at build time by
// tools/shaders), its unpacking into a tracked buffer, as a positional pack
// or an opened archive, the walk over a positional pack, and the numbering of light combinations by which the
// standard 3D shaders are chosen. Each back end's shader store
// (Windows/D3D9/QnD3D9ShaderCode.cpp, Windows/D3D11/QnD3D11ShaderCode.cpp)
// keeps its own blobs and tables and calls these.
#pragma once

#include <cstdint>

namespace Quarn {

struct ARCHIVEDATA;

// One stored blob. The text is turned back into the block in place the
// first time it is unpacked and stays so for the rest of the process.
struct StoredShaderBlob {
    char *text;          // the built-in text (or a test's)
    int32_t converted;
    int32_t blockSize;   // bytes of the LZ block once converted
};

// Unpacks the blob (its built-in text when it has none yet) into a new
// tracked buffer, zero-filled when asked, and gives its size; null when the
// block is unreadable or no buffer can be had.
void *UnpackStoredShaderBlob(StoredShaderBlob &blob, char *builtInText, bool zeroed, int *size);

// The blob unpacked as a positional pack of `count` entries (below) and
// walked into code and size; the buffer the code lies in, or null with
// nothing left allocated when the block is unreadable or the pack refused.
void *UnpackStoredShaderPack(StoredShaderBlob &blob, char *builtInText, bool zeroed, int count, const void **code,
                             int32_t *size);

// The blob unpacked into *buffer and opened there as an archive of named
// files; false when the block is unreadable (*buffer null) or the archive
// does not open (*buffer is then the caller's to free).
bool OpenStoredShaderArchive(StoredShaderBlob &blob, char *builtInText, void **buffer, ARCHIVEDATA *archive);

// Points code[i] (and size[i] when given) at each entry of a pack of
// `count` little-endian 16-bit sizes followed by the entries' code in order;
// an entry of size 0 gets null. A pack whose header or sizes reach past its
// `packSize` bytes is refused (false) before anything is pointed at.
bool WalkShaderPack(const void *pack, int packSize, int count, const void **code, int32_t *size);

// Numbers the non-increasing tuples of `slots` digits below `codes` in
// lexicographic order, first slot most significant (the table index is the
// tuple read as a number in base `codes`); every other tuple reads 0.
void NumberLightCombinations(uint16_t *table, int slots, int codes);
// The three tables both back ends choose standard 3D shaders by: six light
// slots of four codes, three of four, and three light kinds (0 off, 1 point
// or spot, 2 directional) of three.
void NumberLightCombinationTables(uint16_t *sixLights, uint16_t *threeLights, uint16_t *threeKinds);

} // namespace Quarn
