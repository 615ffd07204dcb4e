// Public header of the image area: the engine's in-memory image (BASEIMAGE)
// with its pixel-format record (COLORFORMAT), the fixed formats and the
// generic format builder, creating and releasing images, whole-image turns,
// colour packing, half floats, single-pixel and palette access, fills and the
// questions about formats and images.
#pragma once

#include <cstddef>
#include <cstdint>

struct tagBITMAPINFO;
struct tagRECT;
struct HBITMAP__;

namespace Quarn {

// ---- Records ------------------------------------------------------------------

// How pixels are laid out. Mask formats cut channels out of a little-endian
// pixel integer; per-channel formats (channelCount and channelBits non-zero)
// store R, G, B, A values one after another; compressed formats hold DXT
// blocks and describe the A8R8G8B8 pixels they decode to. A 1-byte format is
// a palette: the pixel indexes palette[], whose words read as 0xAARRGGBB
// (bytes B, G, R, A) and are described by the masks.
struct COLORFORMAT {
    uint8_t compressedCode;   // 0 none, 1-5 DXT1-DXT5
    uint8_t channelCount;
    uint8_t channelBits;
    uint8_t floatFlag;
    uint8_t bytesPerPixel;
    uint8_t colorBits;
    uint8_t spareShift;
    uint8_t spareWidth;
    uint8_t redWidth;
    uint8_t greenWidth;
    uint8_t blueWidth;
    uint8_t alphaWidth;
    uint8_t redShift;
    uint8_t greenShift;
    uint8_t blueShift;
    uint8_t alphaShift;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
    uint32_t spareMask;       // bits of the pixel value that belong to no channel
    int32_t maxPaletteIndex;
    uint32_t palette[256];
};
static_assert(sizeof(COLORFORMAT) == 1064, "COLORFORMAT is a fixed 1,064-byte record");

struct BASEIMAGE {
    COLORFORMAT format;
    int32_t width;
    int32_t height;
    int32_t pitch;       // 0 for compressed images
    void *pixels;
    int32_t mipCount;    // 0 and 1 both mean the top level only
    int32_t faceCount;   // 0 single image, 6 cube map
};

// Four floats r, g, b, a.
struct FLOAT4COLOR {
    float r;
    float g;
    float b;
    float a;
};

// ---- Formats ------------------------------------------------------------------

int SetArgb8ColorFormat(COLORFORMAT *format);
int SetXrgb8ColorFormat(COLORFORMAT *format);
int SetRgb8ColorFormat(COLORFORMAT *format);
int SetR5g6b5ColorFormat(COLORFORMAT *format);
int SetX1r5g5b5ColorFormat(COLORFORMAT *format);
int SetA1r5g5b5ColorFormat(COLORFORMAT *format);
int SetArgb4ColorFormat(COLORFORMAT *format);
int SetR5g5b5a1ColorFormat(COLORFORMAT *format);
int SetPaletteColorFormat(COLORFORMAT *format);
int SetGrayColorFormat(COLORFORMAT *format);
int SetRgb332PaletteColorFormat(COLORFORMAT *format, int alphaFlag);
int SetRgba16fColorFormat(COLORFORMAT *format);
int SetRgba32fColorFormat(COLORFORMAT *format);
int SetupColorFormat(COLORFORMAT *format, int colorBits, uint32_t redMask, uint32_t greenMask,
                     uint32_t blueMask, uint32_t alphaMask, int channelCount = 0,
                     int channelBits = 0, int floatFlag = 0);

// ---- Creating and releasing ---------------------------------------------------

// Each makes width x height pixels (contents undefined) with pitch = row
// bytes rounded up to 4; -1 for sizes of 0 or less or a failed allocation.
int CreateArgb8BaseImage(int width, int height, BASEIMAGE *image);
int CreateXrgb8BaseImage(int width, int height, BASEIMAGE *image);
int CreateRgb8BaseImage(int width, int height, BASEIMAGE *image);
int CreateR5g6b5BaseImage(int width, int height, BASEIMAGE *image);
int CreateX1r5g5b5BaseImage(int width, int height, BASEIMAGE *image);
int CreateA1r5g5b5BaseImage(int width, int height, BASEIMAGE *image);
int CreateArgb4BaseImage(int width, int height, BASEIMAGE *image);
int CreateR5g5b5a1BaseImage(int width, int height, BASEIMAGE *image);
int CreateRgba16fBaseImage(int width, int height, BASEIMAGE *image);
int CreateRgba32fBaseImage(int width, int height, BASEIMAGE *image);
int CreateRgb332PaletteBaseImage(int width, int height, BASEIMAGE *image, int alphaFlag);
int CreateBaseImageOfFormat(int width, int height, const COLORFORMAT *format, BASEIMAGE *image);

// Both release the pixel block (when there is one) and clear the record.
int FreeBaseImagePixels(BASEIMAGE *image);
int DiscardBaseImage(BASEIMAGE *image);

// In place, 1- to 4-byte pixels (other sizes: 0); -1 for compressed images.
int TurnBaseImage180(BASEIMAGE *image);
int MirrorBaseImage(BASEIMAGE *image);
int FlipBaseImageVertically(BASEIMAGE *image);
int MirrorBaseImageHorizontally(BASEIMAGE *image);

// ---- Colour packing and half floats -------------------------------------------

uint32_t PackFormatColor(const COLORFORMAT *format, int r, int g, int b, int a);
int UnpackFormatColor(const COLORFORMAT *format, uint32_t value, int *r, int *g, int *b, int *a);
uint32_t ConvertColorValue(const COLORFORMAT *destFormat, const COLORFORMAT *srcFormat, uint32_t value);
uint32_t PackArgbBytes(int r, int g, int b, int a);
FLOAT4COLOR *SetFloat4Color(FLOAT4COLOR *color, float r, float g, float b, float a);
float HalfFloatToFloat(uint16_t value);
uint16_t FloatToHalfFloat(float value);

// ---- Pixels and palettes --------------------------------------------------------

int GetBaseImagePixelRgba(BASEIMAGE *image, int x, int y, int *r, int *g, int *b, int *a);
int GetBaseImagePixelF(BASEIMAGE *image, int x, int y, float *r, float *g, float *b, float *a);
uint32_t GetBaseImagePixelArgb(const BASEIMAGE *image, int x, int y);
int GetBaseImagePixelIndex(const BASEIMAGE *image, int x, int y);
int SetBaseImagePixelRgba(BASEIMAGE *image, int x, int y, int r, int g, int b, int a);
int SetBaseImagePixelF(BASEIMAGE *image, int x, int y, float r, float g, float b, float a);
int SetBaseImagePixelIndex(BASEIMAGE *image, int x, int y, int index);
int GetBaseImagePaletteEntry(const BASEIMAGE *image, int index, int *r, int *g, int *b, int *a);
int SetBaseImagePaletteEntry(BASEIMAGE *image, int index, int r, int g, int b, int a);

int FillBaseImage(BASEIMAGE *image, int r, int g, int b, int a);
int FillBaseImageRect(BASEIMAGE *image, int x, int y, int width, int height, int r, int g, int b, int a);
int ZeroBaseImageRect(BASEIMAGE *image, int x, int y, int width, int height);

// ---- Questions ------------------------------------------------------------------

int CompareColorFormats(const COLORFORMAT *a, const COLORFORMAT *b);   // 1 equal, 0 not
int UpdateColorFormatUnusedBits(COLORFORMAT *format);
int GetBaseImageDataSize(const BASEIMAGE *image);
int FindMaxPaletteIndex(const BASEIMAGE *image);
// 0 no alpha channel, 1 all opaque, 2 only 0 and opaque, 3 values in between.
int ClassifyBaseImageAlpha(const BASEIMAGE *image);

// ---- Converting and copying pixels -------------------------------------------------

// One conversion of a rectangle of source pixels into another format. The
// pointers address whole images (row 0, pixel 0); the rectangle is trusted.
struct IMAGECONVERTPARAM {
    void *destPixels;
    int destPitch;
    const COLORFORMAT *destFormat;
    const void *srcPixels;
    int srcPitch;
    const COLORFORMAT *srcFormat;
    const void *alphaPixels;         // separate alpha image (its red channel), or null
    int alphaPitch;
    const COLORFORMAT *alphaFormat;  // null counts as an all-zero format
    int destX;
    int destY;
    int srcLeft;                     // source rectangle, right and bottom exclusive
    int srcTop;
    int srcRight;
    int srcBottom;
    int mirror;                      // rows written right to left
    int keyToAlpha;                  // pixels of the key colour become transparent
    uint32_t key;
    int ditherMode;                  // 0 none, 1 ordered, 2 carried error
    int zeroColor;                   // R, G, B written as 0
    int alphaFromRed;                // alpha takes the source red value
    int skipTransparent;             // source pixels equal to the key are not written
    int paletteRemap;                // palette to palette through the nearest entries
};

// 0, or for a palette-to-palette copy the highest index copied; -1 for an
// empty rectangle or an unusable 4-bit destination.
int ConvertImagePixels(const IMAGECONVERTPARAM *param);

// The rectangle copies clip against both images first; DXT images on either
// side are decoded in place before.
int CopyBaseImageRect(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE *src,
                      BASEIMAGE *dest);
int CopyBaseImageWhole(int destX, int destY, BASEIMAGE *src, BASEIMAGE *dest);
int CopyBaseImageRectKeyed(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE *src,
                           BASEIMAGE *dest, int r, int g, int b, int a);
// Alpha-composites the source over an A8R8G8B8 destination at opacity 0-255.
int BlendBaseImageRect(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE *src,
                       BASEIMAGE *dest, int opacity);

// Decodes a DXT1-DXT5 image in place into A8R8G8B8 (the top level of every
// face); freeOld releases the block data. 0 for an image that is not
// compressed.
int DecompressDxtBaseImage(BASEIMAGE *image, int freeOld);

// ---- Module settings --------------------------------------------------------------

int SetImageDitherMode(int mode);   // 0 none, 1 ordered, 2 carried error
int GetImageDitherMode();
int SetImageLoadPremultiply(int flag);
int SetBmpAlphaChannelUse(int flag);
int SetDibSixteenBitUse(int value);

// ---- Views, DIBs and the desktop ------------------------------------------------------

// A view of (x1, y1)-(x2, y2) sharing the source's pixels; never free it.
int DeriveBaseImageRect(const BASEIMAGE *src, int x1, int y1, int x2, int y2, BASEIMAGE *view);
// 0 a view of the caller's bits, 1 a copy (owned by the image), -1 failure.
int ConvertDibToBaseImage(const tagBITMAPINFO *info, const void *bits, BASEIMAGE *image, int copyFlag);
// The info block needs room for 256 colour entries. 0 the bits are the
// image's own pixels, 1 a new block the caller frees, -1 failure.
int ConvertBaseImageToDib(const BASEIMAGE *image, tagBITMAPINFO *info, void **bits, int copyFlag, int force24Bit);
// A DIB section (top-down) holding the DIB's pixels, mirrored left to right
// with the mirror flag. The requested format (null: 8 bits for 8-bit
// sources, else 24) is in-out: on return it describes the section's pixels
// where they differ from the request. The caller deletes the bitmap; null on
// failure.
HBITMAP__ *CreateDIBGraph(const tagBITMAPINFO *info, const void *bits, int mirror, COLORFORMAT *format);
// An image file (or an image in memory, with fromMemory) read into a DIB section.
HBITMAP__ *ReadImageToDib(const wchar_t *path, const void *memImage, int memSize, int fromMemory, int mirror,
                          COLORFORMAT *format);
HBITMAP__ *ReadImageToDibA(const char *path, const void *memImage, int memSize, int fromMemory, int mirror,
                           COLORFORMAT *format);
HBITMAP__ *ReadImageFileToDib(const wchar_t *path, int mirror, COLORFORMAT *format);
HBITMAP__ *ReadImageFileToDibA(const char *path, int mirror, COLORFORMAT *format);
// The file into *out (-1 when it cannot be read) and, when alphaOut is given,
// its "_a" alpha file into *alphaOut (null when there is none); 0.
int ReadImageFileToDibWithAlpha(const wchar_t *path, HBITMAP__ **out, HBITMAP__ **alphaOut, int mirror,
                                COLORFORMAT *format);
int ReadImageFileToDibWithAlphaA(const char *path, HBITMAP__ **out, HBITMAP__ **alphaOut, int mirror,
                                 COLORFORMAT *format);
// sourceKind 0: the file and its "_a" file; 1: the images in memory; else -1.
int ReadImageToDibWithAlpha(const wchar_t *path, const void *memImage, int memSize, const void *alphaMemImage,
                            int alphaMemSize, int sourceKind, HBITMAP__ **out, HBITMAP__ **alphaOut, int mirror,
                            COLORFORMAT *format);
int ReadImageToDibWithAlphaA(const char *path, const void *memImage, int memSize, const void *alphaMemImage,
                             int alphaMemSize, int sourceKind, HBITMAP__ **out, HBITMAP__ **alphaOut, int mirror,
                             COLORFORMAT *format);
// Raw blue, green, red rows (pitch 0: width x 3) as a top-down 24-bit DIB:
// the header into info, the rows (padded to 4 bytes, padding 0) into a new
// block in *bits that the caller frees with TrackedFree.
int MakeRgb24Dib(tagBITMAPINFO *info, int width, int height, int pitch, const void *pixels, void **bits);
int CaptureDesktopToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE *image, int destX, int destY);
// The image (or its rectangle (x1, y1)-(x2, y2)) on the layered main window,
// with per-pixel alpha; the Keyed forms take the colours as premultiplied.
// 0, or -1 when the image cannot be shown.
int ShowBaseImageOnLayeredWindow(const BASEIMAGE *image);
int ShowBaseImageRectOnLayeredWindow(const BASEIMAGE *image, int x1, int y1, int x2, int y2);
int ShowBaseImageOnLayeredWindowKeyed(const BASEIMAGE *image);
int ShowBaseImageRectOnLayeredWindowKeyed(const BASEIMAGE *image, int x1, int y1, int x2, int y2);

// ---- Drawing into images -------------------------------------------------------------------

// Colours are r, g, b, a (0-255) packed in the image's format; pixels outside
// the image are skipped. A negative radius draws nothing.
int DrawCircleBaseImage(BASEIMAGE *image, int centerX, int centerY, int radius, int r, int g, int b, int a,
                        int fill);
// From (x1, y1) up to but not including (x2, y2); DXT images are decoded first.
int DrawLineBaseImage(BASEIMAGE *image, int x1, int y1, int x2, int y2, int r, int g, int b, int a);
// ORs value into the spare bits of every pixel of the rectangle (which must
// lie inside the pixels); nothing for formats without spare bits.
int FillUnusedBitsRect(const tagRECT *rect, void *pixels, int pitch, const COLORFORMAT *format, uint32_t value);

// ---- Alpha, YUV frames, halving and scaling -----------------------------------------------

int PremultiplyBaseImageAlpha(BASEIMAGE *image);
int UnpremultiplyBaseImageAlpha(BASEIMAGE *image);

// Full-range YUV frames into a 32-bit XRGB image (bytes B, G, R, 255); only
// whole groups of pixels are written.
int UnpackNv11FrameToXrgb32(const void *frame, int width, int height, BASEIMAGE *dest);
int UnpackNv12FrameToXrgb32(const void *frame, int width, int height, BASEIMAGE *dest);
int UnpackYv12FrameToXrgb32(const void *frame, int width, int height, BASEIMAGE *dest);
int UnpackUyvyFrameToXrgb32(const void *frame, int width, int height, BASEIMAGE *dest);
int UnpackYuy2FrameToXrgb32(const void *frame, int width, int height, BASEIMAGE *dest);
int UnpackYvyuFrameToXrgb32(const void *frame, int width, int height, BASEIMAGE *dest);
// A Y plane of width bytes per row and a UV plane of U, V pairs, U first.
int SplitNv11FrameToPlanes(const void *frame, int width, int height, void *yPlane, void *uvPlane);
int SplitNv12FrameToPlanes(const void *frame, int width, int height, void *yPlane, void *uvPlane);
int SplitYv12FrameToPlanes(const void *frame, int width, int height, void *yPlane, void *uvPlane);
int SplitUyvyFrameToPlanes(const void *frame, int width, int height, void *yPlane, void *uvPlane);
int SplitYuy2FrameToPlanes(const void *frame, int width, int height, void *yPlane, void *uvPlane);
int SplitYvyuFrameToPlanes(const void *frame, int width, int height, void *yPlane, void *uvPlane);

// 2:1 box filter of 16- and 32-bit pixels (mip levels).
int HalveImagePixels(const COLORFORMAT *format, void *dest, int destPitch, const void *src, int srcPitch, int destX,
                     int destY, int srcX, int srcY, int width, int height);
// Nearest (bilinear 0) or bilinear (1) scaling of one rectangle into another.
int ScaleBaseImageRect(int srcX1, int srcY1, int srcX2, int srcY2, BASEIMAGE *src, int destX1, int destY1,
                       int destX2, int destY2, BASEIMAGE *dest, int bilinear);

} // namespace Quarn
