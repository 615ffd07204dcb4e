// The Direct3D 9 back end's built-in shaders: the store of their byte code
// (D3D9ShaderArchive), which holds four blobs made at build time from the
// descriptions in tools/shaders, and the tables that number the light
// combinations by which the standard 3D shaders are chosen; and the device's
// shader objects made from it (D3D9ShaderObjects). Read by the sources of
// this folder and the back end's tests.
#pragma once

#include "File/QnArchive_.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsShaderCode.h"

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

// One stored blob (binary text over an archive LZ block).
using D3D9ShaderBlob = StoredShaderBlob;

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

// 1 once the base set is unpacked (also when it already was), 0 on failure
// (nothing stays allocated; the next call tries again).
int G_D3D9_UnpackBaseShaderCode();
int G_D3D9_FreeBaseShaderCode();      // 1
// 1 once the standard 3D pack is unpacked, 0 on failure.
int G_D3D9_UnpackNormal3DShaderCode();
int G_D3D9_FreeNormal3DShaderCode();  // 1
int G_D3D9_FreeShaderCode();          // both sets; 1
// Fills the three light-combination tables; run by the base unpacking.
void G_D3D9_BuildLightCombinationTables();

// ---- The device's shader objects (QnD3D9ShaderObjects.cpp) -------------------------------------

constexpr int D3D9_BASE_BLEND_KINDS = 7;       // column 2 of the blend-mode table
constexpr int D3D9_BASE_BLEND_TEXTURES = 4;    // 0 none, 1-3 blend graph kind + 1
constexpr int D3D9_MASK_SHADER_COUNT = 9;

// Every built-in shader object of the device, null until created. The base
// and mask shaders are made by G_D3D9_InitializeShaders, the standard 3D ones
// on first use; G_D3D9_ReleaseAllShaders releases them all.
struct D3D9ShaderObjectsRecord {
    IDirect3DVertexShader9 *base2DVertex;
    IDirect3DPixelShader9 *untexturedBase[D3D9_BASE_BLEND_KINDS][2];                     // [type][ach]
    IDirect3DPixelShader9 *texturedBase[D3D9_BASE_BLEND_TEXTURES][D3D9_BASE_BLEND_KINDS][2][2][2];
    // [blend][type][igcolor][igtalpha][ach]
    IDirect3DPixelShader9 *mask[D3D9_MASK_SHADER_COUNT];   // plain, then a, a reverse, r, r reverse, g ..., b ...
    IUnknown *standard3D[D3D9_STANDARD_3D_SHADER_COUNT];   // vertex or pixel shaders, in pack order
    float standard3DControl[4];   // pixel c23 as the standard 3D set-up last wrote it
};
extern D3D9ShaderObjectsRecord D3D9ShaderObjects;

// Decides whether the programmable path is used and makes the base 2D and
// mask shaders; run after every device creation; 1.
int G_D3D9_InitializeShaders();
// Unbinds the shaders and releases every object above; 0.
int G_D3D9_ReleaseAllShaders();
// The base pixel shader of a 2D draw of blend kind 0-6, untextured or
// textured (texture colour taken as white, texture alpha as 1 when asked);
// null where it does not exist.
IDirect3DPixelShader9 *G_D3D9_BasePixelShader(int textured, int kind, int ignoreColour, int ignoreAlpha);
// The mask pass's shader: channel 0 alpha, 1 red, 2 green, 3 blue of the
// mask graph, reversed or not; -1 for the pass without a mask graph.
IDirect3DPixelShader9 *G_D3D9_MaskPixelShader(int channel, int reverse);

// ---- The standard 3D shaders' choice (QnD3D9Shader3D.cpp) ----------------------------------------

// The standard 3D pack entries the current settings ask for: the pair to
// try (plain, or lit at the vertices), and the pair lit at every pixel (-1
// when it cannot be used), taken first when perPixelFirst is set.
struct D3D9Standard3DChoice {
    int vertexEntry;
    int pixelEntry;
    int perPixelVertexEntry;
    int perPixelPixelEntry;
    int perPixelFirst;
};
D3D9Standard3DChoice G_D3D9_ChooseStandard3DShaders();
// Chooses, makes on first use and binds the standard 3D shaders for a lit
// 3D draw; 1, or 0 when the pack cannot be unpacked or a shader cannot be
// made (logged; what was bound before the failing step stays).
int Graphics_D3D9_Shader_Normal3DDraw_Setup();

// ---- The program's shaders (QnD3D9UserShader.cpp) ----------------------------------------------

// One entry of a shader's constant table, as the byte code holds it; the
// offsets count from the table's start, 12 bytes into the code.
struct D3D9ShaderConstantRecord {
    uint32_t nameOffset;
    uint16_t registerSet;
    uint16_t registerIndex;
    uint16_t registerCount;
    uint16_t reserved;
    uint32_t typeInfoOffset;
    uint32_t defaultValueOffset;
};

// The shader's constant of that name, null when it has none (or no table).
const D3D9ShaderConstantRecord *G_D3D9_FindShaderConstant(const SHADERDATA *record, const wchar_t *name);

} // namespace Quarn
