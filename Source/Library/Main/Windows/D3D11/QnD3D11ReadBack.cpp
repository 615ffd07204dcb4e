// Read-back and pixel access on Direct3D 11. Textures cannot be mapped for
// reading, so the wanted level is copied into a staging texture (a
// multisampled, mip-mapped or array texture first resolved or copied into a
// plain one), mapped, and described as a BASEIMAGE that points straight into
// the mapping. On this rest the draw-target lock, the graph lock (a
// temporary image of the whole graph, uploaded again at the unlock), the
// one-pixel reads, and the copy of a rectangle into a graph, which draws
// when the destination is a render target. The front end reaches them
// through the twins of the hardware list; main thread only.

#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11Texture.h"

#include "Windows/D3D11/QnD3D11State.h"

#include "Quarn/QnGraphics.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

void ReleaseTexture(ID3D11Texture2D *&texture) { ReleaseInto(texture, G_D3D11_ApiReleaseTexture2D); }

// A single-level, single-sampled texture of the size and format.
D3D11_TEXTURE2D_DESC PlainDesc(int width, int height, DXGI_FORMAT format, D3D11_USAGE usage, UINT cpuAccess)
{
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Usage = usage;
    desc.CPUAccessFlags = cpuAccess;
    return desc;
}

// A plain single-level copy of one subresource: resolved from a
// multisampled texture, copied from a mip-mapped or array one.
int DownSample(ID3D11Texture2D *texture, const D3D11_TEXTURE2D_DESC &source, int width, int height, int subresource,
               ID3D11Texture2D **plain)
{
    const D3D11_TEXTURE2D_DESC desc = PlainDesc(width, height, source.Format, D3D11_USAGE_DEFAULT, 0);
    if (G_D3D11_ApiCreateTexture2D(&desc, nullptr, plain) != S_OK) {
        *plain = nullptr;
        return WriteLogTextUtf16(L"ダウンサンプリング用テクスチャの作成に失敗しました\n");
    }
    if (source.SampleDesc.Count > 1)
        G_D3D11_ApiResolveSubresource(*plain, 0, texture, static_cast<UINT>(subresource), source.Format);
    else
        G_D3D11_ApiCopySubresourceRegion(*plain, 0, 0, 0, 0, texture, static_cast<UINT>(subresource), nullptr);
    return 0;
}

// The first pixel of an image as four floats: float formats as stored
// (channels the format lacks read 1.0), integer formats as 0-255 values.
void DecodeFirstPixel(const BASEIMAGE &image, float rgba[4], bool *isFloat)
{
    const COLORFORMAT &f = image.format;
    const uint8_t *at = static_cast<const uint8_t *>(image.pixels);
    *isFloat = f.floatFlag != 0;
    if (f.floatFlag) {
        for (int c = 0; c < 4; ++c) {
            if (c >= f.channelCount) {
                rgba[c] = 1.0f;
            } else if (f.channelBits == 16) {
                uint16_t half;
                std::memcpy(&half, at + 2 * c, 2);
                rgba[c] = HalfFloatToFloat(half);
            } else {
                std::memcpy(&rgba[c], at + 4 * c, 4);
            }
        }
        return;
    }
    int value[4] = {0, 0, 0, 255};
    if (f.channelCount != 0 && f.channelBits == 16) {
        // Sixteen-bit integer channels: the high byte of each.
        for (int c = 0; c < 4 && c < f.channelCount; ++c) value[c] = at[2 * c + 1];
    } else if (f.bytesPerPixel >= 1 && f.bytesPerPixel <= 4) {
        uint32_t packed = 0;
        std::memcpy(&packed, at, f.bytesPerPixel);
        UnpackFormatColor(&f, packed, &value[0], &value[1], &value[2], &value[3]);
    }
    for (int c = 0; c < 4; ++c) rgba[c] = static_cast<float>(value[c]);
}

// The first pixel of the current draw target at (x, y); false when it could
// not be locked.
bool ReadTargetPixel(int x, int y, float rgba[4], bool *isFloat)
{
    G_D3D11_FlushVertexBatch(-1, 0);
    const RECT rect = {x, y, x + 1, y + 1};
    BASEIMAGE image = {};
    if (LockTargetScreenPixels(&rect, &image, -1, -1, -1, 1, 0) < 0) return false;
    DecodeFirstPixel(image, rgba, isFloat);
    UnlockTargetScreenPixels();
    return true;
}

int ToByte(float value)
{
    if (value <= 0.0f) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<int>(value * 255.0f);
}

int FreeLockImage(GRAPHDATA *graph)
{
    if (graph->lockPixels != nullptr) QN_FREE(graph->lockPixels);
    graph->lockPixels = nullptr;
    return -1;
}

// The screen's texture: the sub back buffer, else output window 0's back buffer.
ID3D11Texture2D *ScreenTexture()
{
    return static_cast<ID3D11Texture2D *>(const_cast<void *>(G_D3D11_GetScreenTexture()));
}

// The kept staging texture into *staging when the source is the screen's
// texture: made at the first read-back, made again when the screen's size or
// format changed. False for any other source, or when it cannot be made (the
// caller then makes one of its own and logs that failure).
bool TakeScreenReadBack(ID3D11Texture2D *source, const D3D11_TEXTURE2D_DESC &desc, ID3D11Texture2D **staging)
{
    if (source == nullptr || source != ScreenTexture()) return false;
    ID3D11Texture2D *&kept = D3D11ScreenBuffers.screenReadBack;
    // Mapped by a lock that has not ended: no second use of it.
    if (kept != nullptr && kept == D3D11ScreenBuffers.drawTargetLock) return false;
    if (kept != nullptr) {
        D3D11_TEXTURE2D_DESC had = {};
        G_D3D11_ApiTexture2DGetDesc(kept, &had);
        if (had.Width != desc.Width || had.Height != desc.Height || had.Format != desc.Format) ReleaseTexture(kept);
    }
    if (kept == nullptr && G_D3D11_ApiCreateTexture2D(&desc, nullptr, &kept) != S_OK) {
        kept = nullptr;
        return false;
    }
    *staging = kept;
    return true;
}

} // namespace

// ---- Reading back a texture ------------------------------------------------------------------------------

int G_D3D11_ReadBackTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *, int slice, int mip,
                            const RECT *rect, BASEIMAGE *image, ID3D11Texture2D **staging)
{
    *staging = nullptr;
    if (texture == nullptr) return -1;
    G_D3D11_FlushVertexBatch(-1, 0);
    D3D11_TEXTURE2D_DESC source = {};
    G_D3D11_ApiTexture2DGetDesc(texture, &source);
    const COLORFORMAT *format = G_D3D11_GetFormatColorData(source.Format);
    if (format == nullptr || slice < 0 || mip < 0 || static_cast<UINT>(slice) >= source.ArraySize ||
        static_cast<UINT>(mip) >= source.MipLevels)
        return -1;
    const int width = CalcMipLevelSize(static_cast<int>(source.Width), mip);
    const int height = CalcMipLevelSize(static_cast<int>(source.Height), mip);
    const RECT area = rect != nullptr ? *rect : RECT{0, 0, width, height};
    if (area.left < 0 || area.top < 0 || area.right > width || area.bottom > height || area.left >= area.right ||
        area.top >= area.bottom)
        return -1;

    ID3D11Texture2D *plain = nullptr;
    if (source.MipLevels > 1 || source.ArraySize > 1 || source.SampleDesc.Count != 1) {
        if (DownSample(texture, source, width, height, static_cast<int>(source.MipLevels) * slice + mip, &plain) != 0)
            return -1;
    }
    const D3D11_TEXTURE2D_DESC desc =
        PlainDesc(width, height, source.Format, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
    if (!TakeScreenReadBack(texture, desc, staging) &&
        G_D3D11_ApiCreateTexture2D(&desc, nullptr, staging) != S_OK) {
        *staging = nullptr;
        WriteLogTextUtf16(L"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
        ReleaseTexture(plain);
        return -1;
    }
    G_D3D11_ApiCopyResource(*staging, plain != nullptr ? plain : texture);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (G_D3D11_ApiMap(*staging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
        WriteLogTextUtf16(L"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
        if (*staging == D3D11ScreenBuffers.screenReadBack) {
            G_D3D11_ReleaseScreenReadBack();
            *staging = nullptr;
        }
        ReleaseTexture(*staging);
        ReleaseTexture(plain);
        return -1;
    }
    ReleaseTexture(plain);
    *image = {};
    image->format = *format;
    image->width = area.right - area.left;
    image->height = area.bottom - area.top;
    image->pitch = static_cast<int>(mapped.RowPitch);
    image->pixels = static_cast<uint8_t *>(mapped.pData) + size_t(mapped.RowPitch) * area.top +
                    size_t(format->bytesPerPixel) * area.left;
    return 0;
}

int G_D3D11_ReleaseReadBackTexture(ID3D11Texture2D *staging)
{
    if (staging == nullptr) return 0;
    G_D3D11_ApiUnmap(staging, 0);
    // The screen's own stays for the next read-back.
    if (staging != D3D11ScreenBuffers.screenReadBack) G_D3D11_ApiReleaseTexture2D(staging);
    return 0;
}

int G_D3D11_PrepareScreenReadBack()
{
    // The first map of a staging texture waits long on the device (a fifth
    // of a second under Wine), which a capture in play would show as a
    // stalled frame: one read-back through the kept texture pays it here.
    BASEIMAGE image = {};
    ID3D11Texture2D *staging = nullptr;
    if (G_D3D11_ReadBackTexture(ScreenTexture(), nullptr, 0, 0, nullptr, &image, &staging) != 0) return -1;
    G_D3D11_ReleaseReadBackTexture(staging);
    return 0;
}

void G_D3D11_ReleaseScreenReadBack()
{
    ID3D11Texture2D *&kept = D3D11ScreenBuffers.screenReadBack;
    // A lock still mapping it releases it at its unlock.
    if (kept != nullptr && kept == D3D11ScreenBuffers.drawTargetLock) {
        kept = nullptr;
        return;
    }
    ReleaseTexture(kept);
}

// ---- The draw target ----------------------------------------------------------------------------------------

int G_D3D11_LockDrawTarget(const RECT *rect, BASEIMAGE *image, int, GRAPHDATA *graph, int surface, int mip, int,
                           int piece)
{
    G_D3D11_FlushVertexBatch(-1, 0);
    // One lock at a time: a second would lose the first one's mapping.
    if (D3D11ScreenBuffers.drawTargetLock != nullptr) return -1;
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *view = nullptr;
    if (graph != nullptr) {
        if (graph->image == nullptr || piece < 0 || piece >= graph->image->hardware.pieceCount) return -1;
        const D3D11TexturePieceObjects *objects = D3D11PieceObjects(&OrigImagePieces(graph->image)[piece]);
        texture = objects->texture;
        view = objects->shaderResourceView;
    } else {
        texture = ScreenTexture();
    }
    if (G_D3D11_ReadBackTexture(texture, view, surface, mip, rect, image, &D3D11ScreenBuffers.drawTargetLock) != 0)
        return WriteLogTextUtf16(L"描画対象バッファのロックに失敗しました\n");
    return 0;
}

int G_D3D11_UnlockDrawTarget()
{
    G_D3D11_ReleaseReadBackTexture(D3D11ScreenBuffers.drawTargetLock);
    D3D11ScreenBuffers.drawTargetLock = nullptr;
    return 0;
}

// ---- Graph locks ------------------------------------------------------------------------------------------------

int G_D3D11_LockGraphPixels(GRAPHDATA *graph, const COLORFORMAT **format, int writeOnly)
{
    G_D3D11_FlushVertexBatch(-1, 0);
    if (graph == nullptr || graph->image == nullptr || graph->lockPixels != nullptr) return -1;
    const COLORFORMAT *colorFormat = G_D3D11_GetFormatColorData(G_D3D11_ImageFormat(graph->image));
    if (colorFormat == nullptr || colorFormat->compressedCode != 0 || colorFormat->bytesPerPixel == 0) return -1;
    const int bpp = colorFormat->bytesPerPixel;
    graph->lockPitch = graph->width * bpp;
    graph->lockPixels = QN_ALLOC(size_t(graph->lockPitch) * size_t(graph->height));
    if (graph->lockPixels == nullptr)
        return WriteLogTextUtf16(L"ロック用テンポラリイメージ格納用メモリの確保に失敗しました\n");
    if (!writeOnly) {
        for (int i = 0; i < graph->drawList.count; ++i) {
            const GRAPHDRAWPIECE &entry = graph->drawList.pieces[i];
            const D3D11TexturePieceObjects *objects = D3D11PieceObjects(entry.piece);
            BASEIMAGE mapped = {};
            ID3D11Texture2D *staging = nullptr;
            if (G_D3D11_ReadBackTexture(objects->texture, objects->shaderResourceView, 0, 0, nullptr, &mapped,
                                        &staging) != 0)
                return FreeLockImage(graph);
            // Only what lies inside both the texture and the graph.
            const int columns = std::min({entry.width, mapped.width - entry.textureX, graph->width - entry.destX});
            const int rows = std::min({entry.height, mapped.height - entry.textureY, graph->height - entry.destY});
            for (int y = 0; y < rows && columns > 0; ++y)
                std::memcpy(static_cast<uint8_t *>(graph->lockPixels) + size_t(graph->lockPitch) * (entry.destY + y) +
                                size_t(bpp) * entry.destX,
                            static_cast<const uint8_t *>(mapped.pixels) + size_t(mapped.pitch) * (entry.textureY + y) +
                                size_t(bpp) * entry.textureX,
                            size_t(columns) * bpp);
            G_D3D11_ReleaseReadBackTexture(staging);
        }
    }
    *format = colorFormat;
    return 0;
}

int G_D3D11_UnlockGraphPixels(GRAPHDATA *graph)
{
    if (graph == nullptr || graph->lockPixels == nullptr) return -1;
    G_D3D11_FlushVertexBatch(-1, 0);
    const COLORFORMAT *format = G_D3D11_GetFormatColorData(G_D3D11_ImageFormat(graph->image));
    int result = -1;
    if (format != nullptr) {
        BASEIMAGE image = {};
        image.format = *format;
        image.width = graph->width;
        image.height = graph->height;
        image.pitch = graph->lockPitch;
        image.pixels = graph->lockPixels;
        const BASEIMAGE noAlpha = {};
        const RECT whole = {0, 0, graph->width, graph->height};
        result = G_D3D11_BltImageToGraph(&whole, 0, 0, static_cast<int>(graph->header.handle), &image, &noAlpha, 0,
                                         0, 1, 0);
    }
    FreeLockImage(graph);
    return result < 0 ? -1 : 0;
}

// ---- One pixel ------------------------------------------------------------------------------------------------------

int G_D3D11_ReadPixel(int x, int y)
{
    float rgba[4];
    bool isFloat = false;
    if (!ReadTargetPixel(x, y, rgba, &isFloat)) return -1;
    int channel[3];
    for (int c = 0; c < 3; ++c) channel[c] = isFloat ? ToByte(rgba[c]) : static_cast<int>(rgba[c]);
    return static_cast<int>(0xFF000000u | uint32_t(channel[0]) << 16 | uint32_t(channel[1]) << 8 |
                            uint32_t(channel[2]));
}

float *G_D3D11_ReadPixelF(float *color, int x, int y)
{
    bool isFloat = false;
    if (!ReadTargetPixel(x, y, color, &isFloat)) {
        color[0] = color[1] = color[2] = color[3] = -1.0f;
        return color;
    }
    if (!isFloat)
        for (int c = 0; c < 4; ++c) color[c] /= 255.0f;
    return color;
}

// ---- Copying a rectangle into a graph ---------------------------------------------------------------------------------

int G_D3D11_CopyGraphRect(GRAPHDATA *destination, GRAPHDATA *source, int sourceId, int surface, int mip, int, int,
                          int x1, int y1, int x2, int y2, int destinationX, int destinationY)
{
    G_D3D11_FlushVertexBatch(-1, 0);
    if (destination->image->request.renderTarget) {
        ID3D11Texture2D *from = nullptr;
        ID3D11ShaderResourceView *fromView = nullptr;
        if (source != nullptr) {
            const D3D11TexturePieceObjects *objects = D3D11PieceObjects(OrigImagePieces(source->image));
            from = objects->texture;
            fromView = objects->shaderResourceView;
        } else {
            from = ScreenTexture();
            fromView = G_D3D11_GetScreenSrv();
        }
        const D3D11TexturePieceObjects *to = D3D11PieceObjects(OrigImagePieces(destination->image));
        if (from == nullptr || to->renderTargetViews == nullptr) return -1;
        const RECT sourceRect = {x1, y1, x2, y2};
        const RECT destinationRect = {destinationX, destinationY, destinationX + (x2 - x1), destinationY + (y2 - y1)};
        G_D3D11_SimpleTransfer(from, fromView, &sourceRect, to->texture, to->renderTargetViews[0], &destinationRect, 0,
                               0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    const RECT rect = {x1, y1, x2, y2};
    BASEIMAGE pixels = {};
    if (LockTargetScreenPixels(&rect, &pixels, sourceId, surface, mip, 1, 0) < 0) return -1;
    const RECT whole = {0, 0, pixels.width, pixels.height};
    BltBaseImageRectToGraph(&whole, destinationX, destinationY, static_cast<int>(destination->header.handle), &pixels,
                            nullptr, 0, 0, 0, 0);
    UnlockTargetScreenPixels();
    return 0;
}

} // namespace Quarn
