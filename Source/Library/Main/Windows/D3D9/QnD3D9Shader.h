// The Direct3D 9 back end's built-in shaders: the store of their byte code
// (D3D9ShaderArchive), which holds four blobs made at build time from the
// descriptions in tools/shaders, the tables that number the light
// combinations by which the standard 3D shaders are chosen, and the device
// objects of the 2D base shaders. Read by the sources of this folder and the
// back end's tests.
#pragma once

#include "File/QnArchive_.h"

#include <cstdint>
#include <d3d9.h>
#include <windows.h>

namespace Quarn {

constexpr int D3D9_CHANNEL_MIX_SHADER_COUNT = 512;
constexpr int D3D9_STANDARD_3D_SHADER_COUNT = 3574;
constexpr int D3D9_SIX_LIGHT_TABLE_SIZE = 4 * 4 * 4 * 4 * 4 * 4;
constexpr int D3D9_THREE_LIGHT_TABLE_SIZE = 4 * 4 * 4;
constexpr int D3D9_THREE_LIGHT_KIND_TABLE_SIZE = 3 * 3 * 3;

// The four blobs, in the order of D3D9ShaderArchiveRecord::blobs.
enum D3D9ShaderBlobIndex {
    D3D9_SHADER_BLOB_BASE_2D,       // archive: the 2D base and mask shaders by file name
    D3D9_SHADER_BLOB_FILTER,        // archive: the filter and blend shaders by file name
    D3D9_SHADER_BLOB_CHANNEL_MIX,   // positional pack of 512
    D3D9_SHADER_BLOB_STANDARD_3D,   // positional pack of 3,574
    D3D9_SHADER_BLOB_COUNT
};

// One stored blob: binary text over an archive LZ block. The text is turned
// back into the block in place the first time it is unpacked and stays so
// for the rest of the process.
struct D3D9ShaderBlob {
    char *text;          // null until first unpacked: then the built-in blob
    int32_t converted;
    int32_t blockSize;   // bytes of the LZ block once converted
};

struct D3D9ShaderArchiveRecord {
    D3D9ShaderBlob blobs[D3D9_SHADER_BLOB_COUNT];

    // The base set: both archives and the channel-mix pack.
    int32_t baseUnpacked;
    void *base2DBuffer;
    void *filterBuffer;
    void *channelMixBuffer;
    ARCHIVEDATA base2DArchive;
    ARCHIVEDATA filterArchive;
    const void *channelMixCode[D3D9_CHANNEL_MIX_SHADER_COUNT];   // null where the pack has no entry
    int32_t channelMixSize[D3D9_CHANNEL_MIX_SHADER_COUNT];

    // The standard 3D pack, unpacked at its first use, possibly from a
    // loading thread: the flag is read before and again under the "Graph"
    // handle type's lock.
    volatile LONG standard3DUnpacked;
    void *standard3DBuffer;
    const void *standard3DCode[D3D9_STANDARD_3D_SHADER_COUNT];

    // Light combinations: the index of each tuple of light-slot codes, first
    // slot most significant (see G_D3D9_BuildLightCombinationTables).
    uint16_t sixLightCombination[D3D9_SIX_LIGHT_TABLE_SIZE];
    uint16_t threeLightCombination[D3D9_THREE_LIGHT_TABLE_SIZE];
    uint16_t threeLightKindCombination[D3D9_THREE_LIGHT_KIND_TABLE_SIZE];
};
extern D3D9ShaderArchiveRecord D3D9ShaderArchive;

// The device objects of the 2D base shaders, null until made: the vertex
// shader, the untextured pixel shaders [type][ach] and the textured ones
// [blend][type][igcolor][igtalpha][ach], flattened. Apart from the archive,
// so that what binds them does not pull in the byte code.
struct D3D9BaseShadersRecord {
    IDirect3DVertexShader9 *vertexShader2D;
    IDirect3DPixelShader9 *untexturedPixelShaders[7][2];
    IDirect3DPixelShader9 *texturedPixelShaders[4 * 7 * 2 * 2 * 2];
};
extern D3D9BaseShadersRecord D3D9BaseShaders;

// 1 once the base set is unpacked (also when it already was), 0 on failure
// (nothing stays allocated; the next call tries again).
int G_D3D9_UnpackBaseShaderCode();
int G_D3D9_FreeBaseShaderCode();      // 1
// 1 once the standard 3D pack is unpacked, 0 on failure.
int G_D3D9_UnpackNormal3DShaderCode();
int G_D3D9_FreeNormal3DShaderCode();  // 1
// Fills the three light-combination tables; run by the base unpacking.
void G_D3D9_BuildLightCombinationTables();

} // namespace Quarn
