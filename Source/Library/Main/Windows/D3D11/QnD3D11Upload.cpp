// Uploads of memory images into graph textures on Direct3D 11: the front
// end's transfer (G_D3D11_BltImageToGraph) clips the source to every texture
// piece it touches and writes each part with UpdateSubresource. Single-level
// images are converted into the texture's format with the piece's unused
// edge repeating the image's last column and row, so that filtering at the
// border reads the image; images with mip levels copy ready levels as they
// are or generate them by halving between the two halves of one buffer. A
// DXT texture takes only a whole DXT image of its own kind. Uploads on the
// main thread convert into one growing buffer; an asynchronous-load
// worker's upload allocates its own and every device call it makes is posted
// to the main thread.

#include "Windows/D3D11/QnD3D11Texture.h"

#include "Windows/D3D11/QnD3D11State.h"

#include "Graphics/QnGraphUpload.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

// The DXT kind a texture format holds, else 0.
int DxtKindOfFormat(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_BC1_UNORM: return 1;
    case DXGI_FORMAT_BC2_UNORM: return 3;
    case DXGI_FORMAT_BC3_UNORM: return 5;
    default: return 0;
    }
}

bool IsWholeTexture(const RECT &r, int width, int height)
{
    return r.left == 0 && r.top == 0 && r.right == width && r.bottom == height;
}

// A conversion buffer of at least size bytes: the common one on the main
// thread, an own block for a worker. Null after logging.
class UploadBuffer {
public:
    UploadBuffer(size_t size, int async, const wchar_t *failure) : async_(async)
    {
        if (size == 0) return;
        if (async) {
            own_ = QN_ALLOC(size);
            if (own_ == nullptr) WriteLogTextUtf16(failure);
        } else if (size <= 0x7FFFFFFF && Graphics_D3D11_Texture_SetupCommonBuffer(static_cast<int>(size)) == 0) {
            common_ = static_cast<uint8_t *>(D3D11TextureStaging.commonBuffer);
        }
    }
    ~UploadBuffer()
    {
        if (own_ != nullptr) QN_FREE(own_);
    }
    UploadBuffer(const UploadBuffer &) = delete;
    UploadBuffer &operator=(const UploadBuffer &) = delete;
    uint8_t *Bits() const { return async_ ? static_cast<uint8_t *>(own_) : common_; }

private:
    int async_;
    void *own_ = nullptr;
    uint8_t *common_ = nullptr;
};

void Update(ID3D11Texture2D *texture, int subresource, const D3D11_BOX &box, const void *data, int pitch, int async)
{
    G_D3D11_ApiUpdateSubresourcePosted(texture, static_cast<UINT>(subresource), &box, data, static_cast<UINT>(pitch),
                                       0, async);
}

// Whole DXT faces (level 0) of the texture's own kind. The image's blocks go
// straight to the device when its rows are the texture's; otherwise (an
// image of fewer blocks, or wider rows) the blocks both hold are copied into
// a zeroed buffer first, so that nothing past the image is read.
int SendDxtFaces(const BASEIMAGE *color, ID3D11Texture2D *texture, int textureWidth, int textureHeight, int faces,
                 int async)
{
    const int kind = color->format.compressedCode;
    const int pitch = DxtBlocks(textureWidth) * DxtBlockBytes(kind), rows = DxtBlocks(textureHeight);
    const int fromPitch = std::max(DxtBlocks(color->width) * DxtBlockBytes(kind), color->pitch);
    const bool direct = fromPitch == pitch && DxtBlocks(color->height) >= rows;
    const D3D11_BOX box = {0, 0, 0, static_cast<UINT>(DxtBlocks(textureWidth) * 4),
                           static_cast<UINT>(rows * 4), 1};
    UploadBuffer buffer(direct ? 0 : size_t(pitch) * rows, async,
                        L"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n");
    if (!direct && buffer.Bits() == nullptr) return -1;
    for (int face = 0; face < faces; ++face) {
        const uint8_t *from = BaseImageFacePixels(color, face);
        if (!direct) {
            std::memset(buffer.Bits(), 0, size_t(pitch) * rows);
            CopyDxtBlocks(buffer.Bits(), pitch, textureWidth, textureHeight, from, fromPitch, color->width,
                          color->height, kind);
            from = buffer.Bits();
        }
        Update(texture, face, box, from, pitch, async);
    }
    return 0;
}

} // namespace

// ---- The common buffer ---------------------------------------------------------------------------------------

int Graphics_D3D11_Texture_SetupCommonBuffer(int size)
{
    D3D11TextureStagingRecord &s = D3D11TextureStaging;
    if (s.commonBufferSize >= size) return 0;
    if (s.commonBuffer != nullptr) QN_FREE(s.commonBuffer);
    s.commonBuffer = QN_ALLOC(static_cast<size_t>(size));
    if (s.commonBuffer == nullptr) {
        s.commonBufferSize = 0;
        return WriteLogTextUtf16(
            L"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
    }
    s.commonBufferSize = size;
    return 0;
}

int G_D3D11_ReleaseCommonBuffer()
{
    D3D11TextureStagingRecord &s = D3D11TextureStaging;
    if (s.commonBuffer != nullptr) QN_FREE(s.commonBuffer);
    s.commonBuffer = nullptr;
    s.commonBufferSize = 0;
    return 0;
}

// ---- One level ----------------------------------------------------------------------------------------------

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(ORIGIMAGE *image, const RECT *source,
                                                         const RECT *destination, ID3D11Texture2D *texture,
                                                         int textureWidth, int textureHeight, int usedWidth,
                                                         int usedHeight, const BASEIMAGE *color,
                                                         const BASEIMAGE *alpha, const COLORFORMAT *format,
                                                         int blendImage, int makeAlpha, int async)
{
    const int faces = image->request.cubeMap ? 6 : 1;
    const int colorKind = color->format.compressedCode;
    const int textureKind = DxtKindOfFormat(G_D3D11_ImageFormat(image));
    if (IsDxtKind(colorKind) || textureKind != 0) {
        // Blocks go in unchanged, whole, and only into a texture of their kind.
        if (colorKind != textureKind || !IsWholeTexture(*destination, textureWidth, textureHeight)) {
            WriteLogTextUtf16(DXT_UPLOAD_REFUSED);
            return 0;
        }
        return SendDxtFaces(color, texture, textureWidth, textureHeight, faces, async);
    }
    if (format == nullptr) return -1;

    const int extendRight = usedWidth < textureWidth && destination->right == usedWidth ? 1 : 0;
    const int extendBottom = usedHeight < textureHeight && destination->bottom == usedHeight ? 1 : 0;
    const int bpp = format->bytesPerPixel;
    const int fill = UploadMakeAlphaFlag(makeAlpha, format, alpha);
    // Pixels already in the texture's format with nothing to add go to the
    // device from the image itself.
    if (!extendRight && !extendBottom && !fill && !blendImage && (alpha == nullptr || alpha->pixels == nullptr) &&
        CompareColorFormats(&color->format, format) == 1) {
        const D3D11_BOX box = {static_cast<UINT>(destination->left), static_cast<UINT>(destination->top), 0,
                               static_cast<UINT>(destination->right), static_cast<UINT>(destination->bottom), 1};
        for (int face = 0; face < faces; ++face)
            Update(texture, face, box,
                   BaseImageFacePixels(color, face) + size_t(color->pitch) * source->top + size_t(bpp) * source->left,
                   color->pitch, async);
        return 0;
    }
    const int pitch = (usedWidth + extendRight) * bpp;
    UploadBuffer buffer(size_t(pitch) * (usedHeight + extendBottom), async,
                        L"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n");
    if (buffer.Bits() == nullptr) return -1;
    const D3D11_BOX box = {static_cast<UINT>(destination->left),
                           static_cast<UINT>(destination->top),
                           0,
                           static_cast<UINT>(destination->right + extendRight),
                           static_cast<UINT>(destination->bottom + extendBottom),
                           1};
    for (int face = 0; face < faces; ++face) {
        ConvertImageFace(buffer.Bits(), pitch, format, color, alpha, face, *source, fill, image->colorKey, blendImage);
        ExtendUploadEdges(buffer.Bits(), pitch, RectWidth(*source), RectHeight(*source), bpp, extendRight != 0,
                          extendBottom != 0);
        Update(texture, face, box, buffer.Bits(), pitch, async);
    }
    return 0;
}

// ---- Every level ----------------------------------------------------------------------------------------------

int G_D3D11_MipBltToTexture(ORIGIMAGE *image, const RECT *source, const RECT *destination, ID3D11Texture2D *texture,
                            int textureWidth, int textureHeight, const BASEIMAGE *color, const BASEIMAGE *alpha,
                            const COLORFORMAT *format, int blendImage, int makeAlpha, int async)
{
    const int faces = image->request.cubeMap ? 6 : 1;
    const int levels = std::max(image->hardware.mipCount, 1);
    const int colorKind = color->format.compressedCode;
    const int textureKind = DxtKindOfFormat(G_D3D11_ImageFormat(image));
    const bool whole = IsWholeTexture(*destination, textureWidth, textureHeight);

    // Ready levels, copied as they are: DXT blocks of the texture's kind, or
    // plain levels in the texture's own format, size and packed rows. The
    // image's levels follow one another face by face, as many as it has.
    const bool dxtLevels = IsDxtKind(colorKind) && colorKind == textureKind && DxtBlocks(color->width) == DxtBlocks(textureWidth) &&
                           DxtBlocks(color->height) == DxtBlocks(textureHeight);
    const bool plainLevels = !IsDxtKind(colorKind) && textureKind == 0 && format != nullptr &&
                             color->width == textureWidth && color->height == textureHeight &&
                             CompareColorFormats(&color->format, format) == 1 &&
                             color->pitch == color->width * format->bytesPerPixel;
    if (whole && color->mipCount >= levels && (dxtLevels || plainLevels)) {
        auto levelPitch = [&](int level) {
            const int w = MipLevelSide(textureWidth, level);
            return dxtLevels ? DxtBlocks(w) * DxtBlockBytes(colorKind) : w * format->bytesPerPixel;
        };
        auto levelRows = [&](int level) {
            const int h = MipLevelSide(textureHeight, level);
            return dxtLevels ? DxtBlocks(h) : h;
        };
        size_t faceBytes = 0;
        for (int level = 0; level < color->mipCount; ++level) faceBytes += size_t(levelPitch(level)) * levelRows(level);
        for (int face = 0; face < faces; ++face) {
            const uint8_t *from = static_cast<const uint8_t *>(color->pixels) + faceBytes * face;
            for (int level = 0; level < levels; ++level) {
                const int w = MipLevelSide(textureWidth, level), h = MipLevelSide(textureHeight, level);
                const D3D11_BOX box = {0, 0, 0, static_cast<UINT>(dxtLevels ? DxtBlocks(w) * 4 : w),
                                       static_cast<UINT>(dxtLevels ? DxtBlocks(h) * 4 : h), 1};
                Update(texture, face * levels + level, box, from, levelPitch(level), async);
                from += size_t(levelPitch(level)) * levelRows(level);
            }
        }
        return 0;
    }
    if (IsDxtKind(colorKind) || textureKind != 0) {
        WriteLogTextUtf16(DXT_UPLOAD_REFUSED);
        return 0;
    }
    if (format == nullptr) return -1;

    // Generated levels: level 0 converted into half A of the buffer, each
    // further level halved from the previous one into the other half.
    int bw = 1, bh = 1;
    while (bw < RectWidth(*destination)) bw <<= 1;
    while (bh < RectHeight(*destination)) bh <<= 1;
    const int bpp = format->bytesPerPixel, pitch = bw * bpp;
    const size_t half = size_t(pitch) * bh;
    UploadBuffer buffer(half * 2, async,
                        L"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    if (buffer.Bits() == nullptr) return -1;
    const int fill = UploadMakeAlphaFlag(makeAlpha, format, alpha);
    for (int face = 0; face < faces; ++face) {
        ConvertImageFace(buffer.Bits(), pitch, format, color, alpha, face, *source, fill, image->colorKey, blendImage);
        for (int level = 0; level < levels; ++level) {
            uint8_t *current = buffer.Bits() + half * (level & 1);
            if (level > 0)
                HalveImagePixels(format, current, pitch, buffer.Bits() + half * ((level - 1) & 1), pitch, 0, 0, 0, 0,
                                 MipLevelSide(bw, level - 1), MipLevelSide(bh, level - 1));
            RECT rect = {destination->left >> level, destination->top >> level, destination->right >> level,
                         destination->bottom >> level};
            if (rect.right <= rect.left) rect.right = rect.left + 1;
            if (rect.bottom <= rect.top) rect.bottom = rect.top + 1;
            // Never more than the level's block of the buffer holds.
            rect.right = std::min<LONG>(rect.right, rect.left + MipLevelSide(bw, level));
            rect.bottom = std::min<LONG>(rect.bottom, rect.top + MipLevelSide(bh, level));
            const D3D11_BOX box = {static_cast<UINT>(rect.left),  static_cast<UINT>(rect.top),    0,
                                   static_cast<UINT>(rect.right), static_cast<UINT>(rect.bottom), 1};
            Update(texture, face * levels + level, box, current, pitch, async);
        }
    }
    return 0;
}

// ---- The transfer -----------------------------------------------------------------------------------------------

int G_D3D11_BltImageToGraph(const RECT *sourceRect, int x, int y, int graph, const BASEIMAGE *color,
                            const BASEIMAGE *alphaImage, int blendImage, int makeAlpha, int wholeImage, int async)
{
    if (!G_D3D11_ApiHasDevice()) return -1;
    G_D3D11_FlushVertexBatch(-1, async);
    GraphUploadRequest request;
    const int begun = BeginGraphUpload(sourceRect, x, y, graph, color, alphaImage, async, &request);
    if (begun <= 0) return begun;
    const auto &[record, image, alpha, source, width, height, toX, toY] = request;

    const COLORFORMAT *format = G_D3D11_GetFormatColorData(G_D3D11_ImageFormat(image));
    const int block = IsDxtKind(color->format.compressedCode) ? 1 : 0;
    const int walkImage = wholeImage == 1 ? 1 : 0;
    const POINT offset = {source.left, source.top};
    for (int i = 0; i < UploadPieceCount(record, walkImage); ++i) {
        RECT destination, pieceSource;
        const TEXTUREPIECE *piece =
            UploadPiece(record, walkImage, i, offset, width, height, toX, toY, block, &destination, &pieceSource);
        if (piece == nullptr) continue;
        ID3D11Texture2D *texture = D3D11PieceObjects(piece)->texture;
        if (texture == nullptr) return -1;
        const int written =
            image->hardware.mipCount < 2
                ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
                      image, &pieceSource, &destination, texture, piece->textureWidth, piece->textureHeight,
                      piece->usedWidth, piece->usedHeight, color, alpha, format, blendImage, makeAlpha, async)
                : G_D3D11_MipBltToTexture(image, &pieceSource, &destination, texture, piece->textureWidth,
                                          piece->textureHeight, color, alpha, format, blendImage, makeAlpha, async);
        if (written < 0) return -1;
    }
    return 0;
}

} // namespace Quarn
