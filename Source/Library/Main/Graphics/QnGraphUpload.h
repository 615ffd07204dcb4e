// The pixel work every hardware back end's graph upload shares: where a
// face of a memory image starts, the conversion of a source rectangle of one
// face into a texture's pixel format, when the transparent colour becomes
// alpha, the repeat of an image's last column and row into a texture's
// unused edge, and the copy of DXT block rows. The Direct3D 9 and Direct3D 11
// uploads call these around their own device calls.
#pragma once

#include "Graphics/QnGraph.h"
#include "Quarn/QnImage.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace Quarn {

// What an upload logs when a DXT texture is offered pixels it cannot take.
constexpr wchar_t DXT_UPLOAD_REFUSED[] =
    L"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";

inline int RectWidth(const RECT &r) { return r.right - r.left; }
inline int RectHeight(const RECT &r) { return r.bottom - r.top; }
// A side of mip level `level`: halved per level, at least 1.
inline int MipLevelSide(int size, int level) { return size >> level > 0 ? size >> level : 1; }

inline bool IsDxtKind(int kind) { return kind >= 1 && kind <= 5; }
// Bytes of one 4 x 4 block of a DXT kind, and blocks covering a side.
inline int DxtBlockBytes(int kind) { return kind == 1 ? 8 : 16; }
inline int DxtBlocks(int pixels) { return (pixels + 3) / 4; }

// An upload whose arguments passed the checks: the graph and its image, the
// alpha image (an empty one when the caller's has no pixels), the source
// clipped to the images and its size, and the destination point moved with
// it.
struct GraphUploadRequest {
    GRAPHDATA *graph;
    ORIGIMAGE *image;
    const BASEIMAGE *alpha;
    RECT source;
    int width;
    int height;
    int x;
    int y;
};

// What every back end's upload checks after its flush, before it writes:
// 1 with the request filled; 0 when there is nothing to write (an empty
// source, or one outside the images); -1 for a bad handle (one still loading
// is taken only with the asynchronous flag), a colour image without pixels,
// or faces that do not fit the graph (a cube map takes six, anything else one).
int BeginGraphUpload(const RECT *sourceRect, int x, int y, int graph, const BASEIMAGE *color, const BASEIMAGE *alpha,
                     int async, GraphUploadRequest *request);

// The source rectangle of an upload clipped to the colour image and the
// alpha image (when it has pixels); the destination point moves with a
// clipped left or top edge. False when nothing is left.
bool ClipUploadSource(const RECT &given, const BASEIMAGE *color, const BASEIMAGE *alpha, RECT *source, int *x,
                      int *y);

// The pieces an upload walks: every piece of the image (whole-image
// transfers, the front end's transfer into a divided image) or the graph's
// draw list. UploadPiece clips the source (width x height at offset in the
// image, placed at x, y) against piece index and gives the piece with its
// destination rectangle (texture coordinates) and source rectangle (image
// coordinates), or null when they do not meet.
int UploadPieceCount(const GRAPHDATA *graph, int wholeImage);
const TEXTUREPIECE *UploadPiece(GRAPHDATA *graph, int wholeImage, int index, const POINT &offset, int width,
                                int height, int x, int y, int blockFlag, RECT *destination, RECT *source);

// The bytes of one face of a single-level image, and the start of a face.
size_t BaseImageFaceBytes(const BASEIMAGE *image);
const uint8_t *BaseImageFacePixels(const BASEIMAGE *image, int face);

// ConvertImagePixels of the source rectangle of one face into the origin of
// the destination, the alpha image's face beside it.
int ConvertImageFace(void *bits, int pitch, const COLORFORMAT *format, const BASEIMAGE *color,
                     const BASEIMAGE *alpha, int face, const RECT &source, int makeAlpha, uint32_t key,
                     int blendImage);

// The transparent colour becomes alpha: asked for, the texture has alpha
// bits, and no alpha image gives them.
int UploadMakeAlphaFlag(int request, const COLORFORMAT *format, const BASEIMAGE *alpha);

// The converted width x height pixels at bits grow by the column at width
// (a copy of the one before), the row at height (a copy of the row above)
// and, with both, the corner: what a texture's unused edge shows when
// filtering reaches past the image.
void ExtendUploadEdges(uint8_t *bits, int pitch, int width, int height, int bytesPerPixel, bool extraColumn,
                       bool extraRow);

// Block rows of a DXT image, as many as both sides hold, each as wide as both hold.
void CopyDxtBlocks(uint8_t *to, int toPitch, int toWidth, int toHeight, const uint8_t *from, int fromPitch,
                   int fromWidth, int fromHeight, int kind);

} // namespace Quarn
