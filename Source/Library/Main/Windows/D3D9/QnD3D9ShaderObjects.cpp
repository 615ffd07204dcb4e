// The Direct3D 9 back end's built-in shader objects: D3D9ShaderObjects, the
// device's base 2D vertex shader, its untextured and textured base pixel
// shaders, the mask shaders and the standard 3D shaders. Device start-up
// runs G_D3D9_InitializeShaders after every device creation: it decides
// whether 2D drawing takes the programmable path (GraphicsState's
// shaderPipeline) and makes the base and mask shaders from the unpacked base
// 2D archive. The blend programme picks base shaders through
// G_D3D9_BasePixelShader, the mask pass through G_D3D9_MaskPixelShader;
// device release and every re-initialisation release them all.

#include "Windows/D3D9/QnD3D9Shader.h"

#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9State.h"
#include "Quarn/QnLog.h"

#include <cstring>

namespace Quarn {

D3D9ShaderObjectsRecord D3D9ShaderObjects = {};

namespace {

// Names are plain ASCII bytes, looked up as such.
constexpr TextEncoding ARCHIVE_NAME_BYTES = static_cast<TextEncoding>(32765);

constexpr char UNTEXTURED_NAME[] = "ps_nonetex_type0_ach0.pso";
constexpr int UNTEXTURED_TYPE_AT = 15, UNTEXTURED_ACH_AT = 20;
constexpr char TEXTURED_NAME[] = "ps_blend0_type0_igcolor0_igtalpha0_ach0.pso";
constexpr int TEXTURED_DIGITS_AT[5] = {8, 14, 23, 33, 38};   // blend, type, igcolor, igtalpha, ach
constexpr const char *MASK_NAMES[D3D9_MASK_SHADER_COUNT] = {
    "ps_mask_blend.pso",
    "ps_mask_blend_use_grhandle_cha.pso", "ps_mask_blend_use_grhandle_cha_reverse.pso",
    "ps_mask_blend_use_grhandle_chr.pso", "ps_mask_blend_use_grhandle_chr_reverse.pso",
    "ps_mask_blend_use_grhandle_chg.pso", "ps_mask_blend_use_grhandle_chg_reverse.pso",
    "ps_mask_blend_use_grhandle_chb.pso", "ps_mask_blend_use_grhandle_chb_reverse.pso",
};

// The byte code of a file of the base 2D archive, or null when it has none.
const DWORD *BaseShaderCode(const char *name)
{
    ARCHIVEDATA *archive = &D3D9ShaderArchive.base2DArchive;
    uint64_t offset = 0, size = 0;
    if (GetArchiveFileInfo(archive, ARCHIVE_NAME_BYTES, name, &offset, &size) != 0 || size == 0) return nullptr;
    return reinterpret_cast<const DWORD *>(static_cast<const unsigned char *>(GetArchiveMemoryImage(archive)) + offset);
}

// Makes the named pixel shader into slot; false only when the device refuses
// it (a name the archive lacks leaves the slot null).
bool CreateBasePixelShader(const char *name, IDirect3DPixelShader9 *&slot)
{
    const DWORD *code = BaseShaderCode(name);
    if (code == nullptr) return true;
    if (SUCCEEDED(G_D3D9_ApiCreatePixelShaderDirect(code, &slot))) return true;
    slot = nullptr;
    return false;
}

// Steps 4-6 of the initialisation: null when every object was made, else
// the failure's log line.
const wchar_t *CreateBaseAndMaskShaders()
{
    D3D9ShaderObjectsRecord &o = D3D9ShaderObjects;
    if (const DWORD *code = BaseShaderCode("Base2DVertexShader.vso")) {
        if (FAILED(G_D3D9_ApiCreateVertexShaderDirect(code, &o.base2DVertex))) {
            o.base2DVertex = nullptr;
            return L"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n";
        }
    }
    const wchar_t *const baseFailure = L"基本シェーダーオブジェクトの作成に失敗しました\n";
    char name[64];
    std::memcpy(name, UNTEXTURED_NAME, sizeof UNTEXTURED_NAME);
    for (int type = 0; type < D3D9_BASE_BLEND_KINDS; ++type) {
        for (int ach = 0; ach < 2; ++ach) {
            name[UNTEXTURED_TYPE_AT] = static_cast<char>('0' + type);
            name[UNTEXTURED_ACH_AT] = static_cast<char>('0' + ach);
            if (!CreateBasePixelShader(name, o.untexturedBase[type][ach])) return baseFailure;
        }
    }
    std::memcpy(name, TEXTURED_NAME, sizeof TEXTURED_NAME);
    IDirect3DPixelShader9 **textured = &o.texturedBase[0][0][0][0][0];
    constexpr int radix[5] = {D3D9_BASE_BLEND_TEXTURES, D3D9_BASE_BLEND_KINDS, 2, 2, 2};
    constexpr int count = D3D9_BASE_BLEND_TEXTURES * D3D9_BASE_BLEND_KINDS * 2 * 2 * 2;
    // The slot index counts the five digits, the last innermost.
    for (int index = 0; index < count; ++index) {
        for (int digit = 4, rest = index; digit >= 0; rest /= radix[digit], --digit)
            name[TEXTURED_DIGITS_AT[digit]] = static_cast<char>('0' + rest % radix[digit]);
        if (!CreateBasePixelShader(name, textured[index])) return baseFailure;
    }
    for (int i = 0; i < D3D9_MASK_SHADER_COUNT; ++i)
        if (!CreateBasePixelShader(MASK_NAMES[i], o.mask[i]))
            return L"マスク処理用シェーダーオブジェクトの作成に失敗しました\n";
    return nullptr;
}

template <class T> void ReleaseObject(T *&object)
{
    if (object == nullptr) return;
    G_D3D9_ApiRelease(object, 0);
    object = nullptr;
}

template <class T, size_t N> void ReleaseAll(T *(&objects)[N])
{
    for (T *&object : objects) ReleaseObject(object);
}

} // namespace

int G_D3D9_InitializeShaders()
{
    G_D3D9_ReleaseAllShaders();
    GraphicsState.shaderPipeline = 0;
    const D3D9DeviceStateRecord &d = D3D9DeviceState;
    const bool model3 = d.vertexShader30 && d.pixelShader30;
    const bool model2 = d.vertexShader20 && d.pixelShader20;
    if (!model3 && !model2) {
        WriteLogTextUtf16(L"プログラマブルシェーダーを使用しません\n");
    } else {
        GraphicsState.shaderPipeline = 1;
        const wchar_t *failure = G_D3D9_UnpackBaseShaderCode()
                                     ? CreateBaseAndMaskShaders()
                                     : L"シェーダーコードを展開するメモリ領域の確保に失敗しました\n";
        if (failure == nullptr) {
            WriteLogTextUtf16(L"プログラマブルシェーダーを使用します\n");
        } else {
            // What was made stays until the next release.
            WriteLogTextUtf16(failure);
            GraphicsState.shaderPipeline = 0;
            WriteLogTextUtf16(L"プログラマブルシェーダーを使用しません\n");
        }
    }
    // Constants the built-in shaders may read, whichever path is taken.
    const float vertexConstant[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float pixelConstant[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, 0, 0, 0, vertexConstant, 1, 1);
    G_D3D9_ShaderConstWrite(&D3D9ShaderConstantSet, 3, 0, 0, pixelConstant, 1, 1);
    return 1;
}

int G_D3D9_ReleaseAllShaders()
{
    if (D3D9DeviceState.device == nullptr) return 0;
    D3D9StateCacheRecord &c = D3D9StateCache;
    G_D3D9_ResetVertexShader(0);
    if (c.pixelShader != nullptr || c.refreshAll) {
        G_D3D9_ApiSetPixelShader(nullptr);
        c.pixelShader = nullptr;
    }
    c.pixelShaderIsBase = 0;
    c.dirty = 1;
    D3D9ShaderObjectsRecord &o = D3D9ShaderObjects;
    ReleaseObject(o.base2DVertex);
    for (auto &row : o.untexturedBase) ReleaseAll(row);
    IDirect3DPixelShader9 **textured = &o.texturedBase[0][0][0][0][0];
    for (size_t i = 0; i < sizeof o.texturedBase / sizeof *textured; ++i) ReleaseObject(textured[i]);
    ReleaseAll(o.mask);
    ReleaseAll(o.standard3D);
    return 0;
}

IDirect3DPixelShader9 *G_D3D9_BasePixelShader(int textured, int kind, int ignoreColour, int ignoreAlpha)
{
    if (kind < 0 || kind >= D3D9_BASE_BLEND_KINDS) return nullptr;
    const D3D9ShaderObjectsRecord &o = D3D9ShaderObjects;
    if (!textured) return o.untexturedBase[kind][0];
    return o.texturedBase[0][kind][ignoreColour != 0][ignoreAlpha != 0][0];
}

IDirect3DPixelShader9 *G_D3D9_MaskPixelShader(int channel, int reverse)
{
    if (channel == -1) return D3D9ShaderObjects.mask[0];
    if (channel < 0 || channel > 3) return nullptr;
    return D3D9ShaderObjects.mask[1 + 2 * channel + (reverse != 0)];
}

} // namespace Quarn
