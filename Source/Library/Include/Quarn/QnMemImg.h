// Public header of the memory images: the pictures the software renderer
// draws from and into (MEMIMG views of a shared, reference-counted
// MEMIMGSTORE), their set-up, views, uploads from BASEIMAGEs, copies, fills,
// the software renderer's draw-state setters and the screen colour codes that
// drawing calls take.
#pragma once

#include "Quarn/QnImage.h"

#include <cstdint>
#include <windows.h>

namespace Quarn {

// Pixel kinds of a memory image.
enum MemImgColorType {
    MEMIMG_COLOR_16 = 0,        // R5G6B5; with alpha a 4-byte pixel, alpha in bits 16-23
    MEMIMG_COLOR_32 = 1,        // X8R8G8B8, or A8R8G8B8 with alpha
    MEMIMG_SINGLE_CHANNEL_8 = 2,
    MEMIMG_SINGLE_CHANNEL_16 = 3,
};

constexpr uint32_t MEMIMG_INIT_CHECK = 0x12345678u;

// Everything the views of one pixel block share. Freed with its last view.
struct MEMIMGSTORE {
    int32_t referenceCount;
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t pitchShift;               // log2 of the pitch when it is the tight power of two, else -1
    const COLORFORMAT *colorFormat;   // one of GetMemImgColorFormat's static formats
    int32_t transparentEnable;
    uint32_t transparentColor;        // raw pixel value, or palette index
    int32_t colorType;                // MemImgColorType
    int32_t paletteFlag;              // pixels are 1-byte palette indices
    int32_t paletteEntriesUsed;
    int32_t alphaFlag;
    int32_t premultipliedValid;       // alphaPlane holds the premultiplied pixels
    int32_t runTableValid;            // runTable describes the current pixels
    int32_t callerOwnedPixels;        // pixels belong to the caller, never freed here
    void *palette;                    // 2,048-byte block; palette in the first half
    void *paletteCopy;                // the second half of that block
    void *pixels;
    void *alphaPlane;                 // pitch x height bytes, or null
    uint8_t *runTable;                // (width + 5) x height bytes, or null
};

// A rectangle of a store's pixels.
struct MEMIMG {
    uint32_t initCheck;               // MEMIMG_INIT_CHECK while set up
    int32_t width;
    int32_t height;
    void *pixels;                     // first pixel of this rectangle
    void *alphaPlane;                 // the same pixel in the store's alpha plane, or null
    MEMIMGSTORE *store;
};

// ---- Set-up and release ---------------------------------------------------------

// pitch -1: the row bytes rounded up to 16. pixels null: a new, uncleared
// block. The work flag adds the premultiplied plane (alpha kinds) and the
// transparent-run table (all kinds but 2). -1 for an image already set up,
// sizes of 0 or less, a block larger than the int range or a failed
// allocation (a store allocated here then stays attached to the image).
int SetupMemImg(MEMIMG *image, int width, int height, int pitch, uint32_t transparentColor, int colorType,
                int paletteFlag, int alphaFlag, int workFlag, void *pixels);
// colorType -1: the default type (SetMemImgDefaultColorType).
int CreateMemImg(MEMIMG *image, int width, int height, int colorType);
int CreateMemImgSingleChannel16(MEMIMG *image, int width, int height);
// transparentColor is 0x00RRGGBB; a 1-byte image keeps its palette only with
// keepPalette set. -1 for files that cannot be read.
int CreateMemImgFromFile(const wchar_t *path, MEMIMG *image, uint32_t transparentColor, int colorType,
                         int keepPalette);
int ReleaseMemImg(MEMIMG *image);
int IsMemImgValid(const MEMIMG *image);   // 1 / 0
// A view of (x, y, width, height) of the source sharing its store; out is
// left as it was when the rectangle does not lie inside the source.
void DeriveMemImgRect(MEMIMG *out, const MEMIMG *source, int x, int y, int width, int height);

// ---- Pixels ---------------------------------------------------------------------

// The upload: BASEIMAGE pixels (with an optional alpha image) into the
// memory image. An upload of the whole store also builds the premultiplied
// plane and the transparent-run table when the store has them; any other
// upload marks both stale. Negative on failure.
int CopyBaseImageToMemImg(BASEIMAGE *image, BASEIMAGE *alphaImage, MEMIMG *target, int srcX, int srcY, int width,
                          int height, int destX, int destY, int transparency);
// sourceRect null: the whole source. Rectangles are clipped to both images.
int CopyMemImgRect(MEMIMG *dest, const MEMIMG *source, const RECT *sourceRect, int destX, int destY);
// Kinds 0 and 1 without palette or alpha only (-1 otherwise).
int CopyMemImgRectToBaseImage(BASEIMAGE *dest, const MEMIMG *source, int x, int y, int width, int height,
                              int destX, int destY, uint32_t key, int skipTransparent);
// rect null: the whole image; clipped to the image.
void FillMemImgRect(MEMIMG *image, const RECT *rect, uint32_t value);
// No bounds check.
uint32_t GetMemImgPixel(const MEMIMG *image, int x, int y);

// ---- Formats, tables and the software renderer's draw state -----------------------

const COLORFORMAT *GetMemImgColorFormat(int colorType, int alphaFlag, int paletteFlag);
int InitMemImgModule();
int SetMemImgDefaultColorType(int colorType);
int SetMemImgDrawArea(const RECT *rect);
int SetMemImgDrawBlendMode(int mode, int param);
int SetMemImgDrawBright(uint32_t color);   // 0x00RRGGBB; 0xFFFFFF = no modulation
void BuildMemImgBlendGraphTable(int borderPosition, int borderRange);

// ---- Screen colour codes -----------------------------------------------------------

// 0xFFRRGGBB with a hardware back end, else a pixel of the software screen's
// format (16-bit when the screen depth is 16, else 32-bit).
uint32_t PackScreenColor(int red, int green, int blue);
int UnpackScreenColor(uint32_t code, int *red, int *green, int *blue);

} // namespace Quarn
