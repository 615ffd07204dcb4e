// The Direct3D 11 back end's built-in shaders, read only by the sources of
// this folder and the back end's tests: the store of their byte code
// (D3D11ShaderCode, QnD3D11ShaderCode.cpp), four blobs made at build time
// from the descriptions in tools/shaders and unpacked at start-up (the 3D
// pack at the first 3D draw), with the light-combination tables by which
// the standard 3D shaders are chosen; and the device objects made from it
// (D3D11ShaderObjects, QnD3D11ShaderObjects.cpp): the base shader objects,
// the input layouts of the engine's vertex formats and the standard vertex
// buffer the vertex batch fills.
#pragma once

#include "Base/QnThread.h"
#include "File/QnArchive_.h"
#include "Graphics/QnGraphicsShaderCode.h"
#include "Windows/D3D11/QnD3D11.h"

#include <cstdint>

namespace Quarn {

constexpr int D3D11_STANDARD_VERTEX_SHADERS = 7;   // one per standard input layout
constexpr int D3D11_UNTEXTURED_2D_SHADERS = 14;
constexpr int D3D11_TEXTURED_2D_TABLES = 4;        // single texture, blend graph of type 0, 1, 2
constexpr int D3D11_TEXTURED_2D_TABLE_SIZE = 56;
constexpr int D3D11_MASK_VARIANTS = 4;
constexpr int D3D11_BASE_SHADER_COUNT = 258;
constexpr int D3D11_BLEND_MIX_SHADER_COUNT = 512;
constexpr int D3D11_NORMAL_3D_SHADER_COUNT = 2822;
constexpr int D3D11_SIX_LIGHT_TABLE_SIZE = 4096;
constexpr int D3D11_THREE_LIGHT_TABLE_SIZE = 64;
constexpr int D3D11_THREE_LIGHT_KIND_TABLE_SIZE = 27;
constexpr int D3D11_STANDARD_LAYOUT_COUNT = 7;
constexpr int D3D11_STANDARD_VERTEX_BUFFER_BYTES = 65536;

// First entry of each group of the base pack, in pack order.
enum D3D11BaseShaderEntry {
    D3D11_BASE_STANDARD_VERTEX = 0,
    D3D11_BASE_UNTEXTURED_2D = 7,
    D3D11_BASE_TEXTURED_2D = 21,
    D3D11_BASE_MASK = 245,
    D3D11_BASE_MASK_REVERSE = 246,
    D3D11_BASE_MASK_VARIANT = 247,
    D3D11_BASE_MASK_REVERSE_VARIANT = 251,
    D3D11_BASE_TRANSFER_VERTEX = 255,
    D3D11_BASE_TRANSFER_8UV_VERTEX = 256,
    D3D11_BASE_TRANSFER_PIXEL = 257,
};

// The four blobs, in the order of D3D11ShaderCodeRecord::blobs.
enum D3D11ShaderBlobIndex {
    D3D11_SHADER_BLOB_BASE,        // pack of 258
    D3D11_SHADER_BLOB_BLEND_MIX,   // pack of 512
    D3D11_SHADER_BLOB_FILTER,      // archive of named files
    D3D11_SHADER_BLOB_NORMAL_3D,   // pack of 2,822
    D3D11_SHADER_BLOB_COUNT
};

// The groups of the standard 3D pack, in pack order: per-pixel lighting
// (8 vertex, 2,352 pixel), shadow-map drawing (2 vertex), unlit (4 vertex),
// per-vertex lighting (160 vertex), then the pixel halves of shadow-map
// drawing (2), unlit (14) and per-vertex lighting (280).
constexpr bool G_D3D11_IsNormal3DVertexEntry(int entry) { return entry < 8 || (entry >= 2360 && entry < 2526); }

// One compiled shader in memory; (null, 0) where the pack holds none.
struct D3D11ShaderCodeEntry {
    const void *code;
    int32_t size;
};

struct D3D11ShaderCodeRecord {
    StoredShaderBlob blobs[D3D11_SHADER_BLOB_COUNT];   // a null text takes the built-in blob

    // The base set: the base and blend-mix packs and the filter archive.
    int32_t baseSetUp;
    int32_t baseUnpackCount;   // times the base set was really unpacked (tests)
    void *baseBuffer;
    void *blendMixBuffer;
    void *filterBuffer;
    ARCHIVEDATA filterArchive;
    D3D11ShaderCodeEntry base[D3D11_BASE_SHADER_COUNT];
    D3D11ShaderCodeEntry blendMix[D3D11_BLEND_MIX_SHADER_COUNT];

    // The standard 3D pack, unpacked at the first 3D draw, possibly from a
    // loading thread: the flag is read before and again under the lock.
    volatile LONG normal3DSetUp;
    INIT_ONCE normal3DLockOnce;   // the lock is made at the first set-up
    TrackedLock normal3DLock;
    void *normal3DBuffer;
    D3D11ShaderCodeEntry normal3D[D3D11_NORMAL_3D_SHADER_COUNT];

    // Light combinations (see NumberLightCombinations): light types 0 off,
    // 1 point, 2 spot, 3 directional; kinds 0 off, 1 point or spot, 2
    // directional; the first light is the most significant digit.
    uint16_t sixLightCombination[D3D11_SIX_LIGHT_TABLE_SIZE];
    uint16_t threeLightCombination[D3D11_THREE_LIGHT_TABLE_SIZE];
    uint16_t threeLightKindCombination[D3D11_THREE_LIGHT_KIND_TABLE_SIZE];
};
extern D3D11ShaderCodeRecord D3D11ShaderCode;

// 1 once the base set is unpacked (at once when it already is), 0 when a
// blob cannot be unpacked, a pack's sizes reach past its end or the filter
// archive does not open: nothing then stays allocated.
int G_D3D11_SetupBaseShaderCode();
int G_D3D11_ReleaseBaseShaderCode();       // 1
int G_D3D11_SetupNormal3DShaderCode();     // 1, or 0 as above
int G_D3D11_ReleaseNormal3DShaderCode();   // 1
int G_D3D11_ReleaseShaderCode();           // both sets; 1
void G_D3D11_BuildLightCombinationTables();

// ---- Device objects (QnD3D11ShaderObjects.cpp) ----------------------------------------------------

struct D3D11ShaderObjectsRecord {
    ID3D11VertexShader *standardVertex[D3D11_STANDARD_VERTEX_SHADERS];
    ID3D11PixelShader *untextured2D[D3D11_UNTEXTURED_2D_SHADERS];
    ID3D11PixelShader *textured2D[D3D11_TEXTURED_2D_TABLES][D3D11_TEXTURED_2D_TABLE_SIZE];
    ID3D11PixelShader *mask;
    ID3D11PixelShader *maskReverse;
    ID3D11PixelShader *maskVariant[D3D11_MASK_VARIANTS];
    ID3D11PixelShader *maskReverseVariant[D3D11_MASK_VARIANTS];
    ID3D11VertexShader *transferVertex;
    ID3D11VertexShader *transfer8UVVertex;
    ID3D11PixelShader *transferPixel;
    // The standard 3D shaders, made on first use, in pack order (vertex or pixel).
    ID3D11DeviceChild *normal3D[D3D11_NORMAL_3D_SHADER_COUNT];

    ID3D11InputLayout *standardLayouts[D3D11_STANDARD_LAYOUT_COUNT];
    ID3D11InputLayout *transferLayout;
    ID3D11InputLayout *transfer8UVLayout;
};
extern D3D11ShaderObjectsRecord D3D11ShaderObjects;

// The vertex buffer of batched drawing; its user keeps the two positions.
struct D3D11StandardVertexBufferRecord {
    ID3D11Buffer *buffer;
    int32_t writePosition;
    int32_t usedSize;
};
extern D3D11StandardVertexBufferRecord D3D11StandardVertexBuffer;

int G_D3D11_CreateShaderObjects();        // 0 or -1
int G_D3D11_ReleaseShaderObjects();       // 0, -1 without a device
int G_D3D11_CreateInputLayouts();         // 0 or -1
int G_D3D11_ReleaseInputLayouts();        // 0, -1 without a device
int G_D3D11_CreateStandardVertexBuffer(); // 0 or -1
int G_D3D11_ReleaseStandardVertexBuffer(); // 0

// ---- The standard 3D shaders (QnD3D11Shader3D.cpp) ------------------------------------------------

// The pack entries of the vertex and pixel shader the cached draw state asks for.
struct D3D11Normal3DChoice {
    int vertex;
    int pixel;
};
D3D11Normal3DChoice G_D3D11_ChooseNormal3DShaders();
// Chooses, makes where missing and binds the two shaders; 1, or 0 after
// logging when an object cannot be made (the draw is then skipped) or the
// pack cannot be unpacked.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();

// The element list of standard layout 0-6 (count in *count) with COLOR
// elements as the BGRA vertex-colour flag asks, written into `elements`
// (room for 9); the transfer lists as layouts 7 (plain) and 8 (eight pairs).
constexpr int D3D11_INPUT_ELEMENT_MAX = 9;
int G_D3D11_InputLayoutElements(int layout, int bgra, D3D11_INPUT_ELEMENT_DESC *elements);

} // namespace Quarn
