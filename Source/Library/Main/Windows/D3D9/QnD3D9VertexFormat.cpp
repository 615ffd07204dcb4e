// The Direct3D 9 back end's vertex formats (D3D9VertexFormatTable): the FVF
// code and the vertex declaration of each vertex type 0-9 and the two
// user-shader 3D layouts, and the choice between them before a draw. The
// declarations exist only while programmable shaders are in use: start-up
// makes them after the built-in shaders, device release drops them. The
// batch draws and the user-vertex draws select their type through
// G_D3D9_SelectVertexType.

#include "Windows/D3D9/QnD3D9DrawPrep.h"

#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9Shader.h"

namespace Quarn {

// The table's declarations and user declarations start null; G_D3D9_CreateVertexDeclarations fills
// them and G_D3D9_ReleaseVertexDeclarations sets them back to null.
D3D9VertexFormatTableRecord D3D9VertexFormatTable = {};

namespace {

// The FVF of each vertex type, and whether the type is drawn by the fixed
// pipeline only.
constexpr DWORD VertexTypeFvf[D3D9_VERTEX_TYPES] = {0x144, 0x44, 0x144, 0x2C4, 0x2C4, 0x42, 0x142, 0x2D2, 0x2D2, 0x844};
// Types 5 to 8, marked true here, always draw through their FVF in G_D3D9_SelectVertexType, even
// when a declaration exists for them.
constexpr bool FixedFunctionOnly[D3D9_VERTEX_TYPES] = {false, false, false, false, false, true, true, true, true, false};

// One element of stream 0 at a byte offset; the type and usage are pasted onto the D3DDECLTYPE_
// and D3DDECLUSAGE_ prefixes.
#define QN_ELEMENT(offset, type, usage, index)                                                                         \
    {0, offset, D3DDECLTYPE_##type, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_##usage, index}

// A four-float position (bytes 0-15), a colour at 16 and one coordinate pair at 20 make a 28-byte
// vertex; types 0 and 2 share this layout.
constexpr D3DVERTEXELEMENT9 Textured2D[] = {QN_ELEMENT(0, FLOAT4, POSITION, 0), QN_ELEMENT(16, D3DCOLOR, COLOR, 0),
                                            QN_ELEMENT(20, FLOAT2, TEXCOORD, 0), D3DDECL_END()};
constexpr D3DVERTEXELEMENT9 Coloured2D[] = {QN_ELEMENT(0, FLOAT4, POSITION, 0), QN_ELEMENT(16, D3DCOLOR, COLOR, 0),
                                            D3DDECL_END()};
// Two colours and two coordinate pairs after the position make 16+4+4+8+8 = 40 bytes; types 3 and
// 4 share it.
constexpr D3DVERTEXELEMENT9 Blend2D[] = {QN_ELEMENT(0, FLOAT4, POSITION, 0), QN_ELEMENT(16, D3DCOLOR, COLOR, 0),
                                         QN_ELEMENT(20, D3DCOLOR, COLOR, 1), QN_ELEMENT(24, FLOAT2, TEXCOORD, 0),
                                         QN_ELEMENT(32, FLOAT2, TEXCOORD, 1), D3DDECL_END()};
constexpr D3DVERTEXELEMENT9 Coloured3D[] = {QN_ELEMENT(0, FLOAT3, POSITION, 0), QN_ELEMENT(12, D3DCOLOR, COLOR, 0),
                                            D3DDECL_END()};
constexpr D3DVERTEXELEMENT9 Textured3D[] = {QN_ELEMENT(0, FLOAT3, POSITION, 0), QN_ELEMENT(12, D3DCOLOR, COLOR, 0),
                                            QN_ELEMENT(16, FLOAT2, TEXCOORD, 0), D3DDECL_END()};
// A 12-byte position and normal, two colours and two coordinate pairs make 48 bytes; type 7 and
// the first user declaration use it.
constexpr D3DVERTEXELEMENT9 Lit3D[] = {QN_ELEMENT(0, FLOAT3, POSITION, 0),  QN_ELEMENT(12, FLOAT3, NORMAL, 0),
                                       QN_ELEMENT(24, D3DCOLOR, COLOR, 0),  QN_ELEMENT(28, D3DCOLOR, COLOR, 1),
                                       QN_ELEMENT(32, FLOAT2, TEXCOORD, 0), QN_ELEMENT(40, FLOAT2, TEXCOORD, 1),
                                       D3DDECL_END()};
// Each offset is the previous one plus that element's size: the four-float second position at 12
// ends at 28, where the normal starts, and the whole vertex is 88 bytes; type 8 and the second
// user declaration use it.
constexpr D3DVERTEXELEMENT9 Shader3D[] = {
    QN_ELEMENT(0, FLOAT3, POSITION, 0),  QN_ELEMENT(12, FLOAT4, POSITION, 1), QN_ELEMENT(28, FLOAT3, NORMAL, 0),
    QN_ELEMENT(40, FLOAT3, TANGENT, 0),  QN_ELEMENT(52, FLOAT3, BINORMAL, 0), QN_ELEMENT(64, D3DCOLOR, COLOR, 0),
    QN_ELEMENT(68, D3DCOLOR, COLOR, 1),  QN_ELEMENT(72, FLOAT2, TEXCOORD, 0), QN_ELEMENT(80, FLOAT2, TEXCOORD, 1),
    D3DDECL_END()};
// Eight coordinate pairs after the position and colour make 20 + 8*8 = 84 bytes; type 9 uses it.
constexpr D3DVERTEXELEMENT9 Filter2D[] = {
    QN_ELEMENT(0, FLOAT4, POSITION, 0),  QN_ELEMENT(16, D3DCOLOR, COLOR, 0),  QN_ELEMENT(20, FLOAT2, TEXCOORD, 0),
    QN_ELEMENT(28, FLOAT2, TEXCOORD, 1), QN_ELEMENT(36, FLOAT2, TEXCOORD, 2), QN_ELEMENT(44, FLOAT2, TEXCOORD, 3),
    QN_ELEMENT(52, FLOAT2, TEXCOORD, 4), QN_ELEMENT(60, FLOAT2, TEXCOORD, 5), QN_ELEMENT(68, FLOAT2, TEXCOORD, 6),
    QN_ELEMENT(76, FLOAT2, TEXCOORD, 7), D3DDECL_END()};

#undef QN_ELEMENT

// Indexed by vertex type in the same order as VertexTypeFvf and FixedFunctionOnly, so all three
// arrays must stay in step.
constexpr const D3DVERTEXELEMENT9 *TypeElements[D3D9_VERTEX_TYPES] = {
    Textured2D, Coloured2D, Textured2D, Blend2D, Blend2D, Coloured3D, Textured3D, Lit3D, Shader3D, Filter2D};
constexpr const D3DVERTEXELEMENT9 *UserElements[D3D9_USER_DECLARATIONS] = {Lit3D, Shader3D};

// The slot is taken by reference so that the table never keeps a released pointer; a null slot is
// left as it is.
void ReleaseDeclaration(IDirect3DVertexDeclaration9 *&declaration)
{
    if (declaration != nullptr) G_D3D9_ApiReleaseDirect(declaration);
    declaration = nullptr;
}

} // namespace

// While a device exists, the vertex and pixel shaders are unbound and the cache is marked dirty
// before any declaration goes; the result is always 0.
int G_D3D9_ReleaseVertexDeclarations()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    // Nothing may stay bound that is about to go.
    if (D3D9DeviceState.device != nullptr) {
        G_D3D9_ResetVertexShader(0);
        // The device is told only when a pixel shader is cached or every state is being sent
        // again; the cache forgets the shader either way.
        if (c.pixelShader != nullptr || c.refreshAll) G_D3D9_ApiSetPixelShader(nullptr);
        c.pixelShader = nullptr;
        c.pixelShaderIsBase = 0;
        c.dirty = 1;
    }
    D3D9VertexFormatTableRecord &t = D3D9VertexFormatTable;
    for (IDirect3DVertexDeclaration9 *&declaration : t.declarations) ReleaseDeclaration(declaration);
    for (IDirect3DVertexDeclaration9 *&declaration : t.userDeclarations) ReleaseDeclaration(declaration);
    return 0;
}

// Releasing first means a second call does not leak the earlier declarations; the result is 0 even
// when creations fail.
int G_D3D9_CreateVertexDeclarations()
{
    G_D3D9_ReleaseVertexDeclarations();
    D3D9VertexFormatTableRecord &t = D3D9VertexFormatTable;
    // A declaration the device refuses stays null: its type then draws through its FVF.
    for (int type = 0; type < D3D9_VERTEX_TYPES; ++type)
        if (FAILED(G_D3D9_ApiCreateVertexDeclaration(TypeElements[type], &t.declarations[type])))
            t.declarations[type] = nullptr;
    for (int index = 0; index < D3D9_USER_DECLARATIONS; ++index)
        if (FAILED(G_D3D9_ApiCreateVertexDeclaration(UserElements[index], &t.userDeclarations[index])))
            t.userDeclarations[index] = nullptr;
    return 0;
}

bool D3D9Base2DShaderUsable()
{
    const GraphicsStateRecord &g = GraphicsState;
    return g.shaderPipeline != 0 && D3D9DeviceState.shaderPipelineOff == 0 && g.transforms.transform2DOn != 0 &&
           g.transforms.state2DSent != 0 && D3D9ShaderObjects.base2DVertex != nullptr;
}

// Returns -1 for a type outside 0-9; otherwise it returns the result of setting either the
// declaration, with the built-in 2D vertex shader, or the type's FVF.
int G_D3D9_SelectVertexType(int type)
{
    if (type < 0 || type >= D3D9_VERTEX_TYPES) return -1;
    IDirect3DVertexDeclaration9 *declaration = D3D9VertexFormatTable.declarations[type];
    // Any failing condition, for instance a declaration the device refused, falls back to the FVF
    // below.
    if (GraphicsState.shaderPipeline != 0 && !FixedFunctionOnly[type] && declaration != nullptr &&
        D3D9Base2DShaderUsable()) {
        // The vertex shader is bound before its declaration is set.
        G_D3D9_SetVertexShader(D3D9ShaderObjects.base2DVertex, 1);
        return G_D3D9_SetVertexDeclaration(declaration);
    }
    return G_D3D9_SetFvf(VertexTypeFvf[type]);
}

} // namespace Quarn
