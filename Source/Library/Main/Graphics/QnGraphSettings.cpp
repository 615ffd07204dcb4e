// The settings every new graph takes its format from (stored in
// GraphicsState), the 19-byte texture-format request built from them at
// creation, and the engine colour-format table the request selects from. The
// image set-up, the fonts and both back ends call the request functions;
// programs call the setters.

#include "Graphics/QnGraph.h"

#include "Image/QnBaseImage.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"

#include <algorithm>

namespace Quarn {

namespace {

// Settings stored as given, with the batch flushed first only where a
// setter's value reaches the device.
template <class T> int Store(T &field, T value)
{
    // Every setter built on Store returns this 0 as its success result; Store itself only writes
    // the field.
    field = value;
    return 0;
}

// Collapses any nonzero value to 1, so SetNewGraphCubeMap(5) stores 1.
int Flag(int value) { return value != 0 ? 1 : 0; }

// Writes slots 6 to 46 only. The render-target slots 33 to 46 are copies of texture slots, so each
// render-target format is identical to some texture format.
void BuildColorFormatTable(COLORFORMAT *f)
{
    constexpr uint32_t R8 = 0x00FF0000u, G8 = 0x0000FF00u, B8 = 0x000000FFu, A8 = 0xFF000000u;
    // Slots 6 to 11 are 16/32-bit pairs: no alpha (6, 7), alpha channel (8, 9) and alpha test (10,
    // 11). These match SelectTextureFormatIndex's 16- and 32-bit branches; slot 10, for example,
    // is 5-5-5 with a one-bit alpha mask.
    SetupColorFormat(&f[6], 16, 0xF800, 0x07E0, 0x001F, 0);
    SetupColorFormat(&f[7], 32, R8, G8, B8, 0);
    SetupColorFormat(&f[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    SetupColorFormat(&f[9], 32, R8, G8, B8, A8);
    SetupColorFormat(&f[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    SetupColorFormat(&f[11], 32, R8, G8, B8, A8);
    // Slots 12 to 20 hold compressed codes 1 to 9, so slot = 11 + code, which is the index
    // SelectTextureFormatIndex returns for compression 1 to 9. Code 1 records 4 colour bits and
    // the others 8.
    for (int code = 1; code <= 9; ++code) {
        COLORFORMAT &c = f[11 + code];
        SetupColorFormat(&c, 32, R8, G8, B8, A8);
        c.compressedCode = static_cast<uint8_t>(code);
        c.colorBits = static_cast<uint8_t>(code == 1 ? 4 : 8);
    }
    // Four, one and two channels: 16-bit integer, 16-bit float, 32-bit float
    // (and 8-bit integer for one and two channels).
    SetupColorFormat(&f[22], 64, 0, 0, 0, 0, 4, 16, 0);
    SetupColorFormat(&f[23], 64, 0, 0, 0, 0, 4, 16, 1);
    SetupColorFormat(&f[24], 128, 0, 0, 0, 0, 4, 32, 1);
    // Slots 25 to 28 are one channel and 29 to 32 two channels, each group ordered 8-bit integer,
    // 16-bit integer, 16-bit float, 32-bit float; kind 1 (base 29) makes slot 31 a 32-bit-total (2
    // x 16) float format.
    for (int kind = 0; kind < 2; ++kind) {
        const int channels = kind + 1, base = kind == 0 ? 25 : 29;
        SetupColorFormat(&f[base], 8 * channels, 0, 0, 0, 0, channels, 8, 0);
        SetupColorFormat(&f[base + 1], 16 * channels, 0, 0, 0, 0, channels, 16, 0);
        SetupColorFormat(&f[base + 2], 16 * channels, 0, 0, 0, 0, channels, 16, 1);
        SetupColorFormat(&f[base + 3], 32 * channels, 0, 0, 0, 0, channels, 32, 1);
    }
    // Render-target copies: 33 and 34 are plain 16- and 32-bit, 35 the 32-bit alpha format, 36 to
    // 38 the four-channel formats, and 39 to 42 and 43 to 46 the one- and two-channel groups.
    f[33] = f[6];
    f[34] = f[7];
    f[35] = f[9];
    for (int i = 0; i < 3; ++i) f[36 + i] = f[22 + i];
    for (int i = 0; i < 4; ++i) f[39 + i] = f[25 + i];
    for (int i = 0; i < 4; ++i) f[43 + i] = f[29 + i];
}

// Each side halves and clamps at 1 until both reach 1. For example, 256 x 64 counts 256, 128, 64,
// 32, 16, 8, 4, 2, 1 = 9 levels, and 0 x 0 gives 1.
int FullMipChain(int width, int height)
{
    int count = 1;
    while (width > 1 || height > 1) {
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        ++count;
    }
    return count;
}

// A screen depth of 0 (none recorded) falls back to 16.
int ScreenBits() { return GraphicsState.colorBits != 0 ? GraphicsState.colorBits : 16; }

} // namespace

// ---- Texture-format request -------------------------------------------------------------------

int BuildTextureFormatRequest(TEXFORMATREQUEST *request, const GRAPHCREATEPARAM *param, int width, int height,
                              int alphaChannel, int palette, int paletteBits, int compression, int mipCount)
{
    TEXFORMATREQUEST &r = *request;
    // Zeroing first means any field a branch leaves unset reads as 0, such as palette on the
    // hardware path or the multisample fields outside hardware render targets.
    r = {};
    const bool hardware = GraphicsState.hardware != 0;
    r.hardware = hardware ? 1 : 0;
    r.cubeMap = static_cast<uint8_t>(param->cubeMap);
    r.managed = static_cast<uint8_t>(param->managed);
    r.reserved = static_cast<uint8_t>(param->reserved);
    r.textureOption = static_cast<uint8_t>(param->textureOption);
    r.compression = static_cast<uint8_t>(compression);
    // Precedence runs: the mipCount argument, then the parameter's count (0 read as 1), then a
    // full chain; -1 means unset at both levels. The render-target and software branches below
    // override this.
    if (mipCount != -1) r.mipCount = static_cast<uint8_t>(mipCount);
    else if (param->mipCount != -1) r.mipCount = static_cast<uint8_t>(param->mipCount == 0 ? 1 : param->mipCount);
    else r.mipCount = static_cast<uint8_t>(FullMipChain(width, height));
    // Render targets take alpha from the render-target setting rather than the alphaChannel
    // argument, and drop mips, alpha test, blending and managing.
    if (param->renderTarget) {
        r.renderTarget = 1;
        r.alphaChannel = static_cast<uint8_t>(param->renderTargetAlpha);
        r.mipCount = 1;
        r.alphaTest = 0;
        r.blendGraph = 0;
        r.managed = 0;
    } else {
        r.renderTarget = 0;
        r.alphaChannel = static_cast<uint8_t>(alphaChannel);
        r.alphaTest = static_cast<uint8_t>(param->alphaTest);
        r.blendGraph = static_cast<uint8_t>(param->blendGraph);
    }
    if (hardware) {
        // Depth precedence: an explicit colorBits, else 32 when the alphaChannel argument is 1,
        // else the screen depth. With colorBits 0 and alpha 0 on a screen of depth 0, the result
        // is 16.
        r.colorBits = static_cast<uint8_t>(param->colorBits != 0 ? param->colorBits
                                                                 : (alphaChannel == 1 ? 32 : ScreenBits()));
        r.channelCount = static_cast<uint8_t>(param->channelCount);
        // Channel bits count only with a channel count; at count 0 they stay 0, so format
        // selection falls back to colorBits.
        r.channelBits = static_cast<uint8_t>(param->channelCount > 0 ? param->channelBits : 0);
        r.floatFlag = static_cast<uint8_t>(param->floatFlag);
        r.software = 0;
        // An alpha channel supersedes alpha test.
        if (r.alphaChannel) r.alphaTest = 0;
        // A blend graph forces 32-bit with alpha and clears the render-target flag; the else-if
        // chain then skips the render-target settings.
        if (r.blendGraph) {
            r.colorBits = 32;
            r.alphaTest = 0;
            r.alphaChannel = 1;
            r.renderTarget = 0;
        } else if (r.renderTarget) {
            // This replaces the mip count of 1 set above with the render-target setting, kept at
            // least 1. Here channelBits is taken even when the channel count is 0.
            r.mipCount = static_cast<uint8_t>(std::max(param->renderTargetMipCount, 1));
            r.channelCount = static_cast<uint8_t>(param->renderTargetChannelCount);
            r.channelBits = static_cast<uint8_t>(param->channelBits);
            r.floatFlag = static_cast<uint8_t>(param->renderTargetFloat);
            r.multisampleCount = static_cast<uint8_t>(param->multisampleCount);
            r.multisampleQuality = static_cast<uint8_t>(param->multisampleQuality);
        } else if (palette) {
            // Palette images ask for 4 or 8 bits, which send SelectTextureFormatIndex to slots 0
            // to 5; any paletteBits other than 4 gives 8.
            r.colorBits = static_cast<uint8_t>(paletteBits == 4 ? 4 : 8);
        }
    } else {
        // Without hardware, compression, mips, cube maps, channels, managing and multisampling are
        // all cleared.
        r.compression = 0;
        r.colorBits = static_cast<uint8_t>(param->colorBits != 0 ? param->colorBits : ScreenBits());
        r.palette = static_cast<uint8_t>(palette);
        r.alphaTest = r.floatFlag = r.channelCount = r.channelBits = 0;
        r.software = 1;
        r.managed = 0;
        r.cubeMap = 0;
        r.mipCount = 0;
        r.multisampleCount = r.multisampleQuality = 0;
        // On this path every graph that is not a blend graph is flagged as a render target,
        // whatever param->renderTarget said.
        r.renderTarget = r.blendGraph == 0 ? 1 : 0;
    }
    return 0;
}

// The format index of a 256 x 256 drawable graph made with the current
// creation settings: what the back ends' multisample questions are about.
int SelectDrawableGraphFormatIndex()
{
    // Starts from the current creation settings. On hardware the mip argument 1 is then replaced
    // by the render-target mip setting; without hardware it becomes 0.
    GRAPHCREATEPARAM param = {};
    InitGraphCreateParams(&param);
    param.renderTarget = 1;
    param.cubeMap = 0;
    TEXFORMATREQUEST request = {};
    BuildTextureFormatRequest(&request, &param, 256, 256, param.alphaChannel, 0, 0, 0, 1);
    return SelectTextureFormatIndex(&request);
}

int SelectTextureFormatIndex(const TEXFORMATREQUEST *request)
{
    const TEXFORMATREQUEST &r = *request;
    const int bits = r.colorBits, channelBits = r.channelBits, flt = r.floatFlag;
    const bool alpha = r.alphaChannel != 0, test = r.alphaTest != 0, rt = r.renderTarget != 0;
    // Compression 1 to 9 outranks every other field: compression 3 gives slot 14.
    if (r.compression >= 1 && r.compression <= 9) return 11 + r.compression;
    // Channel formats: integer kinds step up at 16 (32 for two channels with
    // channel bits 0), float kinds at 32 (64).
    auto wide = [&](int integerLimit, int floatLimit) {
        const int limit = flt ? floatLimit : integerLimit;
        return channelBits != 0 ? channelBits >= (flt ? 32 : 16) : bits >= limit;
    };
    if (r.channelCount == 1) return (rt ? 39 : 25) + (flt ? 2 : 0) + (wide(16, 32) ? 1 : 0);
    if (r.channelCount == 2) return (rt ? 43 : 29) + (flt ? 2 : 0) + (wide(32, 64) ? 1 : 0);
    // Depths 4 and 8 index palette slots 0 to 5, checking the alpha channel before alpha test; the
    // render-target flag plays no part.
    if (bits == 4) return alpha ? 2 : test ? 4 : 0;
    if (bits == 8) return alpha ? 3 : test ? 5 : 1;
    // The 32-bit-per-channel float slot needs channelBits >= 32 or, without channel bits, a total
    // of at least 128 (4 x 32).
    const bool wideFloat = channelBits != 0 ? channelBits >= 32 : bits >= 128;
    if (rt) {
        if (flt) return wideFloat ? 38 : 37;
        if (channelBits > 8) return 36;
        // Alpha and alpha test share slot 35, and no 16-bit render-target alpha format exists, so
        // any alpha request gets the 32-bit copy.
        if (alpha || test) return 35;
        return bits == 16 ? 33 : 34;
    }
    if (flt) return wideFloat ? 24 : 23;
    // Integer channelBits above 8 selects 22, the four-channel 16-bit integer format.
    if (channelBits > 8) return 22;
    if (bits == 16) return alpha ? 8 : test ? 10 : 6;
    return alpha ? 9 : test ? 11 : 7;
}

const COLORFORMAT *GetColorFormatByIndex(int index)
{
    // Out-of-range indices return nullptr before the table is touched. The table is built on the
    // first valid lookup and reused from GraphState afterwards.
    if (index < 0 || index >= COLOR_FORMAT_TABLE_SIZE) return nullptr;
    GraphStateRecord &g = GraphState;
    if (!g.formatTableBuilt) {
        BuildColorFormatTable(g.formatTable);
        g.formatTableBuilt = 1;
    }
    return &g.formatTable[index];
}

const COLORFORMAT *GetTextureColorFormat(const TEXFORMATREQUEST *request)
{
    return GetColorFormatByIndex(SelectTextureFormatIndex(request));
}

// The request has no compression, channels or float, so the only reachable slots are 6 to 11, or
// 33 to 35 for render targets.
COLORFORMAT QueryTextureColorFormat(int alphaChannel, int alphaTest, int is32Bit, int renderTarget)
{
    TEXFORMATREQUEST request = {};
    request.alphaChannel = static_cast<uint8_t>(alphaChannel);
    request.alphaTest = static_cast<uint8_t>(alphaTest);
    request.colorBits = static_cast<uint8_t>(is32Bit ? 32 : 16);
    request.renderTarget = static_cast<uint8_t>(renderTarget);
    const COLORFORMAT *format = GetTextureColorFormat(&request);
    // A missing format comes back as a zeroed COLORFORMAT, because the result is returned by
    // value.
    return format != nullptr ? *format : COLORFORMAT{};
}

// ---- Setters and getters ----------------------------------------------------------------------------

int SetNewGraphColorDepth(int bits) { return Store(GraphicsState.createColorBits, bits); }
int SetNewGraphColorDepthAlt(int bits) { return SetNewGraphColorDepth(bits); }
int GetNewGraphColorDepth() { return GraphicsState.createColorBits; }
int GetNewGraphColorDepthAlt() { return GraphicsState.createColorBits; }
int SetNewGraphChannelDepth(int bits) { return Store(GraphicsState.createChannelBits, bits); }
int GetNewGraphChannelDepth() { return GraphicsState.createChannelBits; }
int SetNewGraphAlpha(int flag) { return Store(GraphicsState.createAlpha, flag); }
int SetNewGraphAlphaChannel(int flag) { return SetNewGraphAlpha(flag); }

int SetNewGraphTransparency(int flag)
{
    // Also sets the base-image module's transparentToAlpha, keeping it equal to the graph setting.
    GraphicsState.createAlphaTest = flag;
    BaseImageModuleState.transparentToAlpha = flag;
    return 0;
}
int SetNewGraphTransparentColorUse(int flag) { return SetNewGraphTransparency(flag); }

int SetNewGraphCubeMap(int flag) { return Store(GraphicsState.createCubeMap, Flag(flag)); }
int GetNewGraphCubeMap() { return GraphicsState.createCubeMap; }
int SetNewGraphBlendImage(int flag) { return Store(GraphicsState.createBlendGraph, flag); }
int SetNewGraphUnmanaged(int flag) { return Store(GraphicsState.createUnmanagedTexture, flag); }

int SetNewGraphTextureOption(int value)
{
    GraphicsState.createTextureOption = value;
    // Unlike the plain setters, this passes the value on to the hardware layer at once.
    G_Hw_NotifyGraphCreateOption(value);
    return 0;
}

int SetNewGraphRenderTarget(int flag) { return Store(GraphicsState.createRenderTarget, flag); }
int SetNewGraphRenderTargetAlt(int flag) { return SetNewGraphRenderTarget(flag); }
int GetNewGraphRenderTarget() { return GraphicsState.createRenderTarget; }
int SetNewGraphRenderTargetAlpha(int flag) { return Store(GraphicsState.createRenderTargetAlpha, flag); }
int GetNewGraphRenderTargetAlpha() { return GraphicsState.createRenderTargetAlpha; }
int SetNewGraphRenderTargetFloat(int flag) { return Store(GraphicsState.createRenderTargetFloat, flag); }
int GetNewGraphRenderTargetFloat() { return GraphicsState.createRenderTargetFloat; }
// Stored inverted in a no-depth field, so the default 0 means a depth buffer; the getter inverts
// it back.
int SetNewGraphRenderTargetDepthBuffer(int flag) { return Store(GraphicsState.createRenderTargetNoDepth, flag == 0 ? 1 : 0); }
int GetNewGraphRenderTargetDepthBuffer() { return GraphicsState.createRenderTargetNoDepth == 0 ? 1 : 0; }
int SetNewGraphRenderTargetMipCount(int count) { return Store(GraphicsState.createRenderTargetMipCount, count); }
int GetNewGraphRenderTargetMipCount() { return GraphicsState.createRenderTargetMipCount; }
int SetNewGraphRenderTargetChannelCount(int count) { return Store(GraphicsState.createRenderTargetChannelCount, count); }
int GetNewGraphRenderTargetChannelCount() { return GraphicsState.createRenderTargetChannelCount; }
int SetNewGraphRenderTargetDepthBits(int bits) { return Store(GraphicsState.createRenderTargetDepthBits, bits); }

int GetNewGraphRenderTargetDepthBits()
{
    // A stored depth of 0 reads back as 16.
    return GraphicsState.createRenderTargetDepthBits == 0 ? 16 : GraphicsState.createRenderTargetDepthBits;
}

int SetNewGraphMultisample(int count, int quality)
{
    // The count is capped at 16; negative counts and any quality are stored unchanged.
    GraphicsState.createMultisampleCount = std::min(count, 16);
    GraphicsState.createMultisampleQuality = quality;
    return 0;
}
int SetNewGraphMultisampleAlt(int count, int quality) { return SetNewGraphMultisample(count, quality); }

int SetNewGraphMaxTextureSize(int size)
{
    // No power of two in the int range reaches beyond 2^30: such sizes store 2^30.
    int stored = 0;
    // Rounds up to a power of two: 0 stays 0, 300 becomes 512, and negative sizes store 1.
    if (size != 0) {
        stored = 1;
        while (stored < size && stored < (1 << 30)) stored <<= 1;
    }
    return Store(GraphicsState.createMaxTextureSize, stored);
}

// This and the AlphaFileLookup, Palette, TransparentTransfer and RestoreData setters store the
// inverse of the flag (0 stores 1, anything else 0). Keep only normalises, and keyToAlpha and
// topLeftKey store the value as given.
int SetNewGraphSpareSetting(int flag) { return Store(GraphicsState.createSpare, flag == 0 ? 1 : 0); }
int SetNewGraphAlphaFileLookup(int flag) { return Store(GraphicsState.createNoAlphaFile, flag == 0 ? 1 : 0); }
int SetNewGraphPalette(int flag) { return Store(GraphicsState.createNoPalette, flag == 0 ? 1 : 0); }
int SetNewGraphTransparentTransfer(int flag) { return Store(GraphicsState.noTransparentTransfer, flag == 0 ? 1 : 0); }
int SetNewGraphKeyToAlpha(int flag) { return Store(GraphicsState.keyToAlpha, flag); }
int SetNewGraphTopLeftKey(int flag) { return Store(GraphicsState.topLeftKey, flag); }
int SetNewGraphRestoreData(int flag) { return Store(GraphicsState.noRestoreData, flag == 0 ? 1 : 0); }
int SetNewGraphKeep(int flag) { return Store(GraphicsState.createKeep, flag != 0 ? 1 : 0); }

int GetNoRestoreDataSetting(int *out)
{
    // The value is returned in every case and also written through out when out is not null.
    if (out != nullptr) *out = GraphicsState.noRestoreData;
    return GraphicsState.noRestoreData;
}

int GetNewGraphZeroSetting() { return 0; }

int SetScreenModeChangeOption(int flag) { return Store(GraphicsState.modeChangeByReset, flag == 0 ? 1 : 0); }
int SetDrawDepth2D(float depth) { return Store(GraphicsState.depth2D, depth); }

int SetScreenDisplayRect(int x1, int y1, int x2, int y2)
{
    // Refused with -1 once the library is initialised.
    if (LibraryFlags.initialised) return -1;
    GraphicsStateRecord &g = GraphicsState;
    // Only a rectangle with positive width and height is stored and switched on. Any other
    // rectangle, such as (0, 0, 0, 10), switches the source rect off and returns -1.
    if (x1 < x2 && y1 < y2) {
        g.presentSourceRect = {x1, y1, x2, y2};
        g.presentSourceRectOn = 1;
        return 0;
    }
    g.presentSourceRectOn = 0;
    return -1;
}

int SetTransparentColorKey(int red, int green, int blue)
{
    // In 8-bit mode the key is left unchanged but 0 is still returned, while the getter returns -1
    // there.
    if (GraphicsState.colorBits == 8) return 0;
    // Each component is masked to 8 bits and packed as 0x00RRGGBB, so (255, 128, 0) gives
    // 0x00FF8000. The same value also goes to the base-image module.
    const uint32_t color = static_cast<uint32_t>(red & 0xFF) << 16 | static_cast<uint32_t>(green & 0xFF) << 8 |
                           static_cast<uint32_t>(blue & 0xFF);
    GraphicsState.transparentColor = color;
    BaseImageModuleState.transparentColor = color;
    return 0;
}

int GetTransparentColorRGB(int *red, int *green, int *blue)
{
    if (GraphicsState.colorBits == 8) return -1;
    const uint32_t color = GraphicsState.transparentColor;
    if (red != nullptr) *red = static_cast<int>(color >> 16 & 0xFF);
    if (green != nullptr) *green = static_cast<int>(color >> 8 & 0xFF);
    if (blue != nullptr) *blue = static_cast<int>(color & 0xFF);
    return 0;
}

} // namespace Quarn
