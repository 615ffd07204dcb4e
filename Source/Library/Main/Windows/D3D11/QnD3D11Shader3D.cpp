// The standard 3D shaders of the Direct3D 11 back end: the choice of the
// vertex and pixel shader of the standard 3D pack for the cached draw state
// (drawing into a shadow map, lighting off, lighting per vertex or per
// pixel, with the light combination, fog, shadow maps in use, blend kind
// and alpha-test variant), their objects made the first time a combination
// is drawn, and their binding when it differs from what is bound. The
// vertex batch calls the set-up before it draws lit vertices; the 3D draws
// call it before theirs.

#include "Windows/D3D11/QnD3D11Shader.h"
#include "Windows/D3D11/QnD3D11State.h"

#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnLog.h"

#include <cstring>

namespace Quarn {

namespace {

// First entry of each group of the pack, in pack order.
constexpr int PER_PIXEL_VERTEX = 0;
constexpr int PER_PIXEL_PIXEL = 8;
constexpr int SHADOW_MAP_VERTEX = 2360;
constexpr int UNLIT_VERTEX = 2362;
constexpr int PER_VERTEX_VERTEX = 2366;
constexpr int SHADOW_MAP_PIXEL = 2526;
constexpr int UNLIT_PIXEL = 2528;
constexpr int PER_VERTEX_PIXEL = 2542;

constexpr int BLEND_KINDS = 7;
constexpr int SIX_LIGHT_COMBINATIONS = 84;
constexpr int THREE_LIGHT_COMBINATIONS = 20;
constexpr int THREE_KIND_COMBINATIONS = 10;
constexpr int SHADOW_COUNTS = 4;

// The fog formula's weights (base buffer 0 floats 181-183: linear, exp,
// exp2): the pack has no fog-mode axis, so the fog mode picks its formula
// through them.
constexpr int FOG_WEIGHTS = 181;

// The light type of a hardware slot: 0 off, else 1 point, 2 spot, 3 directional.
int LightType(int slot)
{
    const D3D11Lighting3DRecord &l = D3D11Lighting3D;
    if (!l.lightEnabled[slot]) return 0;
    int32_t type;
    std::memcpy(&type, l.lights[slot], sizeof type);
    return type >= 1 && type <= 3 ? type : 0;
}

int LightKind(int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; }

// The blend row the draw-mode step draws with (its substitutions of modes 0 and 3).
int BlendRow()
{
    const D3D11DrawModeRecord &m = D3D11DrawMode;
    if (m.blendMode == 3) return 16;
    if (m.blendMode == 0 && GraphicsState.targetKeepsAlpha)
        return m.drawTexture != nullptr && m.blendTexture == nullptr && m.alphaBlend ? 1 : 14;
    return m.blendMode >= 0 && m.blendMode < D3D11_BLEND_MODE_COUNT ? m.blendMode : 0;
}

// The shadow slots in use: up to the highest that holds a live map.
int ShadowMapsInUse()
{
    int used = 0;
    for (int slot = 0; slot < SHADOW_MAP_SLOTS; ++slot)
        if (LookupShadowMap(GraphicsState.shadowMapSlots[slot], 0) != nullptr) used = slot + 1;
    return used;
}

void WriteFogWeights()
{
    const int mode = D3D11Lighting3D.fogMode;   // 1 exp, 2 exp2, 3 linear
    const float weights[3] = {mode == 3 ? 1.0f : 0.0f, mode == 1 ? 1.0f : 0.0f, mode == 2 ? 1.0f : 0.0f};
    const float *kept = G_D3D11_BaseConstants(D3D11_CB_LIGHTS) + FOG_WEIGHTS;
    if (std::memcmp(kept, weights, sizeof weights) != 0)
        std::memcpy(G_D3D11_WriteBaseConstants(D3D11_CB_LIGHTS) + FOG_WEIGHTS, weights, sizeof weights);
}

bool HasCode(int entry) { return D3D11ShaderCode.normal3D[entry].size > 0; }

// The entry's object, made when missing; null when the device refuses it.
ID3D11DeviceChild *Normal3DObject(int entry)
{
    ID3D11DeviceChild *&object = D3D11ShaderObjects.normal3D[entry];
    if (object != nullptr) return object;
    const D3D11ShaderCodeEntry &code = D3D11ShaderCode.normal3D[entry];
    if (code.size <= 0) return nullptr;
    const SIZE_T size = static_cast<SIZE_T>(code.size);
    HRESULT hr;
    if (G_D3D11_IsNormal3DVertexEntry(entry))
        hr = G_D3D11_ApiCreateVertexShader(code.code, size, nullptr, reinterpret_cast<ID3D11VertexShader **>(&object));
    else
        hr = G_D3D11_ApiCreatePixelShader(code.code, size, nullptr, reinterpret_cast<ID3D11PixelShader **>(&object));
    if (hr != S_OK) object = nullptr;
    return object;
}

} // namespace

D3D11Normal3DChoice G_D3D11_ChooseNormal3DShaders()
{
    const D3D11Lighting3DRecord &l = D3D11Lighting3D;
    const D3D11BoundStateRecord &bound = D3D11BoundState;
    const int b = bound.alphaTestRef >= 0 && bound.alphaTestFunc != D3D11_COMPARISON_GREATER ? 1 : 0;
    const int v = D3D11BlendModeDescTable[BlendRow()].shadingKind;
    const int f = l.fogEnable ? 1 : 0;
    const int s = ShadowMapsInUse();
    if (GraphicsState.shadowMapDrawing) return {SHADOW_MAP_VERTEX, SHADOW_MAP_PIXEL + b};
    if (!l.lightingEnable) return {UNLIT_VERTEX + s, UNLIT_PIXEL + b + 2 * v};

    const D3D11ShaderCodeRecord &code = D3D11ShaderCode;
    int types[D3D11_LIGHT_SLOTS];
    for (int i = 0; i < D3D11_LIGHT_SLOTS; ++i) types[i] = LightType(i);
    const int c6 = code.sixLightCombination[types[5] + 4 * types[4] + 16 * types[3] + 64 * types[2] +
                                            256 * types[1] + 1024 * types[0]];
    const int c3 = code.threeLightCombination[types[2] + 4 * types[1] + 16 * types[0]];
    const int k = code.threeLightKindCombination[LightKind(types[2]) + 3 * LightKind(types[1]) +
                                                 9 * LightKind(types[0])];
    const D3D11Normal3DChoice perPixel = {PER_PIXEL_VERTEX + s + SHADOW_COUNTS * f,
                                          PER_PIXEL_PIXEL + b + 2 * (v + BLEND_KINDS * (c6 + SIX_LIGHT_COMBINATIONS * f))};
    const bool wantPerPixel = GraphicsState.lightTable.enabledLightCount > 3 || D3D11DeviceState.level10Option != 0;
    if (wantPerPixel && HasCode(perPixel.vertex) && HasCode(perPixel.pixel)) return perPixel;
    return {PER_VERTEX_VERTEX + c3 + THREE_LIGHT_COMBINATIONS * (s + SHADOW_COUNTS * f),
            PER_VERTEX_PIXEL + b + 2 * (v + BLEND_KINDS * (k + THREE_KIND_COMBINATIONS * f))};
}

int Graphics_D3D11_Shader_Normal3DDraw_Setup()
{
    if (!G_D3D11_SetupNormal3DShaderCode()) return 0;
    const D3D11Normal3DChoice choice = G_D3D11_ChooseNormal3DShaders();

    ID3D11DeviceChild *vertex = Normal3DObject(choice.vertex);
    if (vertex == nullptr) {
        WriteLogTextUtf16(L"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
        return 0;
    }
    ID3D11DeviceChild *pixel = Normal3DObject(choice.pixel);
    if (pixel == nullptr) {
        WriteLogTextUtf16(L"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
        return 0;
    }
    WriteFogWeights();
    // The setters compare with the cache (a refresh-all sends anyway) and
    // mark the states dirty when they send.
    G_D3D11_StateSetVertexShader(static_cast<ID3D11VertexShader *>(vertex), 1);
    G_D3D11_StateSetPixelShader(static_cast<ID3D11PixelShader *>(pixel), 1);
    return 1;
}

int G_D3D11_SetupNormal3DDraw() { return Graphics_D3D11_Shader_Normal3DDraw_Setup() ? 0 : -1; }

} // namespace Quarn
