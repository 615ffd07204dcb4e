// The pixel work the hardware back ends' graph uploads share (see
// QnGraphUpload.h): face addressing, the conversion of one face's source
// rectangle, the transparent-colour rule, the edge repeat and the DXT block
// copy. Called by the Direct3D 9 and Direct3D 11 uploads.

#include "Graphics/QnGraphUpload.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

// Clips against the colour image, and against the alpha image too when it has pixels. The
// destination shifts by whatever is cut from a negative left or top: left -3 with x 10 gives left
// 0 and x 13. Returns false when nothing is left.
bool ClipUploadSource(const RECT &given, const BASEIMAGE *color, const BASEIMAGE *alpha, RECT *source, int *x,
                      int *y)
{
    *source = given;
    int limitWidth = color->width, limitHeight = color->height;
    if (alpha != nullptr && alpha->pixels != nullptr) {
        limitWidth = std::min(limitWidth, alpha->width);
        limitHeight = std::min(limitHeight, alpha->height);
    }
    if (source->left < 0) *x -= source->left, source->left = 0;
    if (source->top < 0) *y -= source->top, source->top = 0;
    source->right = std::min<LONG>(source->right, limitWidth);
    source->bottom = std::min<LONG>(source->bottom, limitHeight);
    return source->right > source->left && source->bottom > source->top;
}

int BeginGraphUpload(const RECT *sourceRect, int x, int y, int graph, const BASEIMAGE *color, const BASEIMAGE *alpha,
                     int async, GraphUploadRequest *request)
{
    // A zeroed image used when no alpha with pixels is given, so request->alpha is never null.
    static const BASEIMAGE noAlpha = {};
    // A missing or empty rectangle returns 0 (nothing to upload), as does a rectangle clipped to
    // nothing. A bad graph or image returns -1, and 1 means the request is filled.
    if (sourceRect == nullptr || RectWidth(*sourceRect) <= 0 || RectHeight(*sourceRect) <= 0) return 0;
    GRAPHDATA *record = LookupGraph(graph, async);
    if (record == nullptr || record->image == nullptr || color == nullptr || color->pixels == nullptr) return -1;
    const BASEIMAGE *usedAlpha = alpha != nullptr && alpha->pixels != nullptr ? alpha : &noAlpha;
    // Never read faces the images lack.
    if ((color->faceCount != 0) != (record->image->request.cubeMap != 0)) return -1;
    // An alpha image must have the same face count as the colour image.
    if (usedAlpha->pixels != nullptr && usedAlpha->faceCount != color->faceCount) return -1;
    request->graph = record;
    request->image = record->image;
    request->alpha = usedAlpha;
    request->x = x;
    request->y = y;
    // Clipping adjusts request->x and request->y in place.
    if (!ClipUploadSource(*sourceRect, color, usedAlpha, &request->source, &request->x, &request->y)) return 0;
    request->width = RectWidth(request->source);
    request->height = RectHeight(request->source);
    return 1;
}

int UploadPieceCount(const GRAPHDATA *graph, int wholeImage)
{
    // Whole-image uploads walk the image's hardware pieces; other uploads walk only the graph's
    // draw-list pieces.
    return wholeImage ? graph->image->hardware.pieceCount : graph->drawList.count;
}

const TEXTUREPIECE *UploadPiece(GRAPHDATA *graph, int wholeImage, int index, const POINT &offset, int width,
                                int height, int x, int y, int blockFlag, RECT *destination, RECT *source)
{
    if (wholeImage) {
        const TEXTUREPIECE *piece = &OrigImagePieces(graph->image)[index];
        // A negative intersect result means the piece misses the region, so nullptr is returned.
        return IntersectOrigTexturePiece(piece, &offset, width, height, x, y, destination, source, blockFlag) < 0
                   ? nullptr
                   : piece;
    }
    const GRAPHDRAWPIECE &entry = graph->drawList.pieces[index];
    return IntersectDrawTexturePiece(&entry, &offset, width, height, x, y, destination, source, blockFlag) < 0
               ? nullptr
               : entry.piece;
}

size_t BaseImageFaceBytes(const BASEIMAGE *image)
{
    // Compressed faces are sized in block rows: each block row takes the larger of the packed
    // block bytes and the pitch, with a negative pitch counted as 0.
    if (IsDxtKind(image->format.compressedCode)) {
        const size_t packed = size_t(DxtBlocks(image->width)) * DxtBlockBytes(image->format.compressedCode);
        return std::max<size_t>(packed, size_t(std::max(image->pitch, 0))) * DxtBlocks(image->height);
    }
    return size_t(image->pitch) * image->height;
}

const uint8_t *BaseImageFacePixels(const BASEIMAGE *image, int face)
{
    // Faces sit back to back, so face n starts n face sizes into the pixels.
    return static_cast<const uint8_t *>(image->pixels) + BaseImageFaceBytes(image) * face;
}

int ConvertImageFace(void *bits, int pitch, const COLORFORMAT *format, const BASEIMAGE *color,
                     const BASEIMAGE *alpha, int face, const RECT &source, int makeAlpha, uint32_t key,
                     int blendImage)
{
    IMAGECONVERTPARAM p = {};
    p.destPixels = bits;
    p.destPitch = pitch;
    p.destFormat = format;
    p.srcPixels = BaseImageFacePixels(color, face);
    p.srcPitch = color->pitch;
    p.srcFormat = &color->format;
    if (alpha != nullptr && alpha->pixels != nullptr) {
        p.alphaPixels = BaseImageFacePixels(alpha, face);
        p.alphaPitch = alpha->pitch;
        p.alphaFormat = &alpha->format;
    }
    p.srcLeft = source.left;
    p.srcTop = source.top;
    p.srcRight = source.right;
    p.srcBottom = source.bottom;
    p.keyToAlpha = makeAlpha;
    p.key = key;
    p.ditherMode = GetImageDitherMode();
    // A 16-bit image in a texture of 8-bit channels (every 16-bit graph on
    // a device without 16-bit formats) widens exactly, as a device widens
    // the texels of a 16-bit texture: white stays 255. The fast pairings
    // widen by a shift; a dither mode sends the pixels down the general path,
    // which dithers only channels that lose bits.
    if (p.ditherMode == 0 && color->format.channelCount == 0 && color->format.colorBits == 16 &&
        format->channelCount == 0 && format->colorBits == 32)
        p.ditherMode = 1;
    // blendImage is passed as alphaFromRed.
    p.alphaFromRed = blendImage;
    return ConvertImagePixels(&p);
}

int UploadMakeAlphaFlag(int request, const COLORFORMAT *format, const BASEIMAGE *alpha)
{
    // Alpha is made from the key only when requested, the target format has alpha bits, and no
    // alpha image with pixels is supplied.
    return request && format->alphaWidth != 0 && (alpha == nullptr || alpha->pixels == nullptr) ? 1 : 0;
}

void ExtendUploadEdges(uint8_t *bits, int pitch, int width, int height, int bytesPerPixel, bool extraColumn,
                       bool extraRow)
{
    const size_t bpp = size_t(bytesPerPixel);
    // The last row is copied one row down, each row's last texel one texel right, and then the
    // original corner diagonally. The buffer needs room for the extra row and column beyond width
    // x height.
    if (extraRow) std::memcpy(bits + size_t(pitch) * height, bits + size_t(pitch) * (height - 1), width * bpp);
    if (extraColumn) {
        for (int y = 0; y < height; ++y) {
            uint8_t *row = bits + size_t(pitch) * y;
            std::memcpy(row + width * bpp, row + (width - 1) * bpp, bpp);
        }
    }
    if (extraRow && extraColumn)
        std::memcpy(bits + size_t(pitch) * height + width * bpp, bits + size_t(pitch) * (height - 1) + (width - 1) * bpp,
                    bpp);
}

void CopyDxtBlocks(uint8_t *to, int toPitch, int toWidth, int toHeight, const uint8_t *from, int fromPitch,
                   int fromWidth, int fromHeight, int kind)
{
    // Only blocks present on both sides are copied: the smaller block width in bytes by the
    // smaller block-row count, each side stepping by its own pitch.
    const size_t row = size_t(std::min(DxtBlocks(toWidth), DxtBlocks(fromWidth))) * DxtBlockBytes(kind);
    const int rows = std::min(DxtBlocks(toHeight), DxtBlocks(fromHeight));
    for (int y = 0; y < rows; ++y) std::memcpy(to + size_t(toPitch) * y, from + size_t(fromPitch) * y, row);
}

} // namespace Quarn
