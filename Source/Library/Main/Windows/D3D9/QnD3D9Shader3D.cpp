// The Direct3D 9 back end's choice of a standard 3D shader pair: which entry
// of the standard 3D pack the state cache's settings ask for (drawing into a
// shadow map, lighting off, lighting at the vertices or at every pixel, fog,
// shadows, specular, blend kind, and the types of the enabled lights), the
// shader objects made from those entries on first use, and their binding
// through the state cache. The lit 3D draws (QnD3D9DrawUser.cpp) call
// Graphics_D3D9_Shader_Normal3DDraw_Setup before they draw while shadow maps
// are drawn into or read.

#include "Windows/D3D9/QnD3D9Shader.h"

#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Quarn/QnLog.h"

#include <cstring>
#include <type_traits>

namespace Quarn {

namespace {

// First pack entries of the six groups.
constexpr int PER_PIXEL_VERTEX = 0, PER_PIXEL_PIXEL = 8, PLAIN_VERTEX = 2360, PER_VERTEX_VERTEX = 2366,
              PLAIN_PIXEL = 3006, PER_VERTEX_PIXEL = 3014;
constexpr int SIX_LIGHT_COMBINATIONS = 84, THREE_LIGHT_COMBINATIONS = 20, THREE_KIND_COMBINATIONS = 10;
constexpr int FOG_MODES = 4;
constexpr int SUBTRACT_MODE = 3, SUBTRACT_ROW = 16, KEEP_ALPHA_ROW = 14, ALPHA_ROW = 1;
constexpr float SPECULAR_THRESHOLD = 0.00001f;
constexpr int CONTROL_REGISTER = 23;   // pixel: (texture colour ignored x3, opaque)

// A light slot's type code: 0 off, else its D3DLIGHTTYPE (1 point, 2 spot,
// 3 directional); a type outside those counts as off.
int LightCode(const D3D9StateCacheRecord &c, int slot)
{
    if (c.lightEnabled[slot] == 0) return 0;
    const int type = static_cast<int>(c.lights[slot].Type);
    return type >= D3DLIGHT_POINT && type <= D3DLIGHT_DIRECTIONAL ? type : 0;
}

// 0 off, 1 point or spot, 2 directional.
int LightKind(int code) { return code == D3DLIGHT_DIRECTIONAL ? 2 : code != 0 ? 1 : 0; }

int BlendKind(const D3D9StateCacheRecord &c)
{
    int row = c.blendMode;
    if (row == SUBTRACT_MODE) row = SUBTRACT_ROW;
    if (row == 0) {
        if (GraphicsState.targetKeepsAlpha) row = KEEP_ALPHA_ROW;
        if (c.drawTexture != nullptr && c.alphaBlendForTransparency == 1) row = ALPHA_ROW;
    }
    if (row < 0 || row >= D3D9_BLEND_MODE_ROWS) row = 0;
    return D3D9BlendModeTable[row][2];
}

bool HasSpecular(const D3DMATERIAL9 &m)
{
    return m.Specular.r > SPECULAR_THRESHOLD || m.Specular.g > SPECULAR_THRESHOLD || m.Specular.b > SPECULAR_THRESHOLD;
}

// Pixel c23, rewritten only when it changes.
void SendControlConstant()
{
    const D3D9StateCacheRecord &c = D3D9StateCache;
    const float ignore = c.ignoreTextureColor ? 1.0f : 0.0f;
    const float opaque =
        c.alphaBlendForTransparency == 0 && c.alphaTestForTransparency == 0 && c.zEnable == 0 ? 1.0f : 0.0f;
    const float control[4] = {ignore, ignore, ignore, opaque};
    float (&sent)[4] = D3D9ShaderObjects.standard3DControl;
    if (std::memcmp(control, sent, sizeof control) == 0) return;
    std::memcpy(sent, control, sizeof control);
    G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, 3, 0, CONTROL_REGISTER, control, 1, 1);
}

// The object of a pack entry, made on first use; null when the pack has no
// such entry or the device refuses it.
template <class Shader> Shader *EntryObject(int entry)
{
    IUnknown *&slot = D3D9ShaderObjects.standard3D[entry];
    if (slot == nullptr) {
        const auto *code = static_cast<const DWORD *>(D3D9ShaderArchive.standard3DCode[entry]);
        if (code == nullptr) return nullptr;
        Shader *made = nullptr;
        HRESULT hr;
        if constexpr (std::is_same_v<Shader, IDirect3DVertexShader9>)
            hr = G_D3D9_ApiCreateVertexShaderDirect(code, &made);
        else
            hr = G_D3D9_ApiCreatePixelShaderDirect(code, &made);
        if (FAILED(hr) || made == nullptr) return nullptr;
        slot = made;
    }
    return static_cast<Shader *>(slot);
}

// Makes (on first use) and binds one shader of a pair; false when it
// cannot be made.
template <class Shader> bool BindEntry(int entry)
{
    Shader *shader = EntryObject<Shader>(entry);
    if (shader == nullptr) return false;
    if constexpr (std::is_same_v<Shader, IDirect3DVertexShader9>)
        G_D3D9_SetVertexShader(shader, 0);
    else
        G_D3D9_SetPixelShader(shader, 0);
    return true;
}

int Failed(const wchar_t *text)
{
    WriteLogTextUtf16(text);
    return 0;
}

constexpr const wchar_t *VERTEX_FAILURE = L"Graphics_D3D9_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n";
constexpr const wchar_t *PIXEL_FAILURE =
    L"Graphics_D3D9_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n";

} // namespace

D3D9Standard3DChoice G_D3D9_ChooseStandard3DShaders()
{
    const D3D9StateCacheRecord &c = D3D9StateCache;
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    const GraphicsStateRecord &g = GraphicsState;
    D3D9Standard3DChoice choice = {-1, -1, -1, -1, 0};
    const int kind = BlendKind(c);
    const int fog = c.fogEnable && c.fogVertexMode >= 0 && c.fogVertexMode < FOG_MODES ? c.fogVertexMode : 0;
    if (g.shadowMapTarget != 0) {
        choice.vertexEntry = PLAIN_VERTEX;
        choice.pixelEntry = PLAIN_PIXEL;
        return choice;
    }
    if (c.lighting == 0) {
        choice.vertexEntry = PLAIN_VERTEX + 2 + fog;
        choice.pixelEntry = PLAIN_PIXEL + 1 + kind;
        return choice;
    }
    const int shadow = g.shadowMapSlotCount > 0 ? 1 : 0;
    const int model3 = d.vertexShader30 && d.pixelShader30 ? 1 : 0;
    const int specular = HasSpecular(c.material) ? 1 : 0;
    int codes[6];
    for (int slot = 0; slot < 6; ++slot) codes[slot] = LightCode(c, slot);
    const D3D9ShaderArchiveRecord &a = D3D9ShaderArchive;
    const int three = a.threeLightCombination[(codes[0] * 4 + codes[1]) * 4 + codes[2]];
    const int kinds = a.threeLightKindCombination[(LightKind(codes[0]) * 3 + LightKind(codes[1])) * 3 +
                                                  LightKind(codes[2])];
    int six = 0;
    for (int code : codes) six = six * 4 + code;
    six = a.sixLightCombination[six];

    choice.vertexEntry =
        PER_VERTEX_VERTEX + (((model3 * 2 + shadow) * FOG_MODES + fog) * THREE_LIGHT_COMBINATIONS + three) * 2 + specular;
    choice.pixelEntry = PER_VERTEX_PIXEL +
                        (((model3 * 2 + shadow) * THREE_KIND_COMBINATIONS + kinds) * 2 + specular) * D3D9_BLEND_KINDS +
                        kind;
    if (six != 0 && model3) {
        choice.perPixelVertexEntry = PER_PIXEL_VERTEX + shadow * FOG_MODES + fog;
        choice.perPixelPixelEntry =
            PER_PIXEL_PIXEL + ((shadow * SIX_LIGHT_COMBINATIONS + six) * 2 + specular) * D3D9_BLEND_KINDS + kind;
        choice.perPixelFirst = g.lightTable.enabledLightCount > 3 || d.level10Option != 0;
    }
    return choice;
}

int Graphics_D3D9_Shader_Normal3DDraw_Setup()
{
    if (G_D3D9_UnpackNormal3DShaderCode() != 1) return 0;
    // The combination tables come with the base set, which a device without
    // shader support never unpacks.
    if (D3D9ShaderArchive.sixLightCombination[1] == 0) G_D3D9_BuildLightCombinationTables();
    SendControlConstant();
    const D3D9Standard3DChoice choice = G_D3D9_ChooseStandard3DShaders();
    const bool perPixelPossible = choice.perPixelVertexEntry >= 0;

    if (!choice.perPixelFirst) {
        if (BindEntry<IDirect3DVertexShader9>(choice.vertexEntry)) {
            if (BindEntry<IDirect3DPixelShader9>(choice.pixelEntry)) return 1;
            if (!perPixelPossible) return Failed(PIXEL_FAILURE);
        } else if (!perPixelPossible) {
            return Failed(VERTEX_FAILURE);
        }
    }
    if (!BindEntry<IDirect3DVertexShader9>(choice.perPixelVertexEntry)) return Failed(VERTEX_FAILURE);
    if (!BindEntry<IDirect3DPixelShader9>(choice.perPixelPixelEntry)) return Failed(PIXEL_FAILURE);
    return 1;
}

} // namespace Quarn
