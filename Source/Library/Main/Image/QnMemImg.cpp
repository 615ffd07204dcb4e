// Memory images: set-up and release of MEMIMG views over a shared
// MEMIMGSTORE, derived views, the upload from a BASEIMAGE (with the palette,
// the premultiplied alpha plane and the transparent-run table the software
// blits read), copies between memory images and back into a BASEIMAGE,
// fills and single-pixel reads. The graphics front end, the mask and font
// modules and the software renderer call these.

#include "Image/QnMemImg.h"

#include "Image/QnBaseImage.h"
#include "Base/QnMemory.h"
#include "Quarn/QnGraphics.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <emmintrin.h>

namespace Quarn {

namespace {

constexpr int PALETTE_BLOCK_BYTES = 2048;
constexpr int RUN_LENGTH_MAX = 64;
constexpr uint8_t RUN_END = 0xC0;
enum RunKind : uint8_t { RUN_TRANSPARENT = 0, RUN_OPAQUE = 1, RUN_PARTIAL = 2 };

int BytesPerPixelOf(int colorType, int paletteFlag, int alphaFlag)
{
    if (paletteFlag) return 1;
    if (colorType == MEMIMG_COLOR_16 && alphaFlag) return 4;
    constexpr int bytes[4] = {2, 4, 1, 2};
    return bytes[colorType];
}

// log2 of the pitch when the pitch is the smallest power of two not below
// the row's bytes, else -1; the blits then address rows by shifting.
int PitchShiftOf(int64_t pitch, int64_t rowBytes)
{
    int shift = 0;
    while ((int64_t(1) << shift) < rowBytes) ++shift;
    return (int64_t(1) << shift) == pitch ? shift : -1;
}

template <class T> void FreeAndClear(T *&block)
{
    if (block != nullptr) QN_FREE(block);
    block = nullptr;
}

uint8_t *PixelAt(const MEMIMG &image, int x, int y)
{
    const MEMIMGSTORE &store = *image.store;
    return static_cast<uint8_t *>(image.pixels) + ptrdiff_t(y) * store.pitch + ptrdiff_t(x) * MemImgBytesPerPixel(store);
}

// The store's format as the converter needs it: a palette store's 1-byte
// format carries the store's palette as 0xAARRGGBB words (opaque).
void ConverterFormatOf(const MEMIMGSTORE &store, COLORFORMAT &format)
{
    format = *store.colorFormat;
    if (!store.paletteFlag) return;
    for (int i = 0; i < 256; ++i) {
        if (store.colorType == MEMIMG_COLOR_32) {
            format.palette[i] = static_cast<const uint32_t *>(store.palette)[i] | 0xFF000000u;
        } else {
            const uint32_t c = static_cast<const uint16_t *>(store.palette)[i];
            const uint32_t r = (c >> 11 & 31) * 255 / 31, g = (c >> 5 & 63) * 255 / 63, b = (c & 31) * 255 / 31;
            format.palette[i] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

// Clips a copy of width x height pixels from (sx, sy) of a source of size
// (sw, sh) to (dx, dy) of a destination of size (dw, dh) against both; false
// when nothing is left.
bool ClipCopy(int &sx, int &sy, int &w, int &h, int &dx, int &dy, int sw, int sh, int dw, int dh)
{
    int64_t x0 = sx, y0 = sy, x1 = int64_t(sx) + w, y1 = int64_t(sy) + h;
    int64_t ox = int64_t(dx) - sx, oy = int64_t(dy) - sy;   // destination minus source
    x0 = std::max<int64_t>({x0, 0, -ox});
    y0 = std::max<int64_t>({y0, 0, -oy});
    x1 = std::min<int64_t>({x1, sw, dw - ox});
    y1 = std::min<int64_t>({y1, sh, dh - oy});
    if (x1 <= x0 || y1 <= y0) return false;
    sx = int(x0);
    sy = int(y0);
    w = int(x1 - x0);
    h = int(y1 - y0);
    dx = int(x0 + ox);
    dy = int(y0 + oy);
    return true;
}

RunKind ClassifyPixel(const MEMIMGSTORE &store, const uint8_t *p)
{
    if (store.alphaFlag) {
        const uint8_t a = p[store.colorType == MEMIMG_COLOR_32 ? 3 : 2];
        return a == 0 ? RUN_TRANSPARENT : a == 255 ? RUN_OPAQUE : RUN_PARTIAL;
    }
    const uint32_t value = ReadPixelValue(p, MemImgBytesPerPixel(store));
    return value == store.transparentColor ? RUN_TRANSPARENT : RUN_OPAQUE;
}

// Pixels classified a piece of a row at a time; a multiple of 64, so that
// the pieces meet on mask words.
constexpr int RUN_PIECE = 256;

// The kinds of count pixels from p; an alpha channel decides by itself.
void ClassifyPixels(const MEMIMGSTORE &store, const uint8_t *p, int count, uint8_t *kinds)
{
    const int bytes = MemImgBytesPerPixel(store);
    if (!store.alphaFlag) {
        for (int i = 0; i < count; ++i) kinds[i] = ClassifyPixel(store, p + ptrdiff_t(i) * bytes);
        return;
    }
    const uint8_t *alpha = p + (store.colorType == MEMIMG_COLOR_32 ? 3 : 2);
    for (int i = 0; i < count; ++i) {
        const uint8_t a = alpha[ptrdiff_t(i) * bytes];
        kinds[i] = uint8_t((a != 0) + (a != 0 && a != 255));
    }
}

// Bit i set where kinds[i] is the kind, for 64 kinds.
uint64_t KindBits(const uint8_t *kinds, RunKind kind)
{
    const __m128i wanted = _mm_set1_epi8(char(kind));
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kinds + 16 * i));
        bits |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)))) << (16 * i);
    }
    return bits;
}

// Each row: codes kind << 6 | (length - 1) of runs of at most 64 pixels,
// then the end code. A row needs at most width + 1 bytes of its width + 5.
// The pixel masks behind the codes (MemImgRunMaskOffset) are written with
// them, and the quarters word after the masks from them. A run holds pixels
// of one kind, so the masks follow the pixels' kinds directly.
void BuildRunTable(MEMIMGSTORE &store)
{
    const int bytes = MemImgBytesPerPixel(store);
    uint8_t *out = store.runTable;
    uint8_t *masks = store.runTable + MemImgRunMaskOffset(store.width, store.height);
    const size_t rowBytes = size_t(MemImgRunMaskWords(store.width)) * 8;
    uint64_t meet = 0;   // lanes translucent in both quarters of a pair
    uint8_t kinds[RUN_PIECE];
    for (int y = 0; y < store.height; ++y, masks += rowBytes) {
        const uint8_t *p = static_cast<const uint8_t *>(store.pixels) + ptrdiff_t(y) * store.pitch;
        int runKind = -1, runLength = 0;
        for (int from = 0; from < store.width; from += RUN_PIECE) {
            const int count = std::min(RUN_PIECE, store.width - from);
            ClassifyPixels(store, p + ptrdiff_t(from) * bytes, count, kinds);
            // Past the row's end nothing is drawn.
            std::fill(kinds + count, kinds + RUN_PIECE, uint8_t(RUN_TRANSPARENT));
            for (int i = 0; i < count; ++i) {
                if (kinds[i] == runKind && runLength < RUN_LENGTH_MAX) {
                    ++runLength;
                    continue;
                }
                if (runLength > 0) *out++ = uint8_t(runKind << 6 | (runLength - 1));
                runKind = kinds[i];
                runLength = 1;
            }
            // Word i / 64 * 2 of the row for the drawn pixels, the next for
            // the translucent ones.
            for (int g = 0; g < count; g += 64) {
                const uint64_t words[2] = {~KindBits(kinds + g, RUN_TRANSPARENT), KindBits(kinds + g, RUN_PARTIAL)};
                std::memcpy(masks + size_t((from + g) / 64 * 2) * 8, words, 16);
            }
        }
        if (runLength > 0) *out++ = uint8_t(runKind << 6 | (runLength - 1));
        *out++ = RUN_END;
        for (size_t w = 8; w < rowBytes; w += 16) {
            uint64_t partial;
            std::memcpy(&partial, masks + w, 8);
            meet |= partial & partial >> 16;
        }
    }
    const uint64_t apart = (meet & 0x0000FFFF0000FFFFull) == 0;
    std::memcpy(store.runTable + MemImgRunQuartersOffset(store.width, store.height), &apart, 8);
}

// A row of 32-bit pixels (bytes blue, green, red, alpha) premultiplied:
// each colour c becomes c a >> 8, alpha stays.
void PremultiplyRow32(const uint8_t *src, uint8_t *dst, int width)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const auto half = [&](__m128i pixels) {
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0xFF), 0xFF);
        const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(pixels, alpha), 8);
        return _mm_or_si128(_mm_andnot_si128(alphaLanes, scaled), _mm_and_si128(alphaLanes, pixels));
    };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ptrdiff_t(x) * 4));
        const __m128i out = _mm_packus_epi16(half(_mm_unpacklo_epi8(v, zero)), half(_mm_unpackhi_epi8(v, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + ptrdiff_t(x) * 4), out);
    }
    for (; x < width; ++x) {
        const uint8_t *s = src + ptrdiff_t(x) * 4;
        uint8_t *d = dst + ptrdiff_t(x) * 4;
        const uint32_t a = s[3];
        d[0] = uint8_t(s[0] * a >> 8);
        d[1] = uint8_t(s[1] * a >> 8);
        d[2] = uint8_t(s[2] * a >> 8);
        d[3] = uint8_t(a);
    }
}

void BuildPremultipliedPlane(MEMIMGSTORE &store)
{
    for (int y = 0; y < store.height; ++y) {
        const uint8_t *src = static_cast<const uint8_t *>(store.pixels) + ptrdiff_t(y) * store.pitch;
        uint8_t *dst = static_cast<uint8_t *>(store.alphaPlane) + ptrdiff_t(y) * store.pitch;
        if (store.colorType == MEMIMG_COLOR_32) {
            PremultiplyRow32(src, dst, store.width);
            continue;
        }
        for (int x = 0; x < store.width; ++x, src += 4, dst += 4) {
            const uint32_t v = ReadPixelValue(src, 4), a = v >> 16 & 0xFF;
            const uint32_t r = (v >> 11 & 31) * a >> 8, g = (v >> 5 & 63) * a >> 8, b = (v & 31) * a >> 8;
            WritePixelValue(dst, 4, r << 11 | g << 5 | b | a << 16);
        }
    }
}

// The source's 256 palette entries as pixels of the store's kind, into the
// palette and its copy.
void UploadPalette(MEMIMGSTORE &store, const BASEIMAGE &image)
{
    const int entryBytes = store.colorType == MEMIMG_COLOR_32 ? 4 : 2;
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = image.format.palette[i];
        const uint32_t r = e >> 16 & 0xFF, g = e >> 8 & 0xFF, b = e & 0xFF;
        if (entryBytes == 4)
            static_cast<uint32_t *>(store.palette)[i] = r << 16 | g << 8 | b;
        else
            static_cast<uint16_t *>(store.palette)[i] = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    }
    std::memcpy(store.paletteCopy, store.palette, size_t(256 * entryBytes));
}

// A conversion of the w x h pixels at (sx, sy) of one block to (dx, dy) of
// another, in the module's dither mode.
IMAGECONVERTPARAM ConvertParam(void *dest, int destPitch, const COLORFORMAT *destFormat, const void *src, int srcPitch,
                               const COLORFORMAT *srcFormat, int sx, int sy, int w, int h, int dx, int dy)
{
    IMAGECONVERTPARAM param = {};
    param.destPixels = dest;
    param.destPitch = destPitch;
    param.destFormat = destFormat;
    param.srcPixels = src;
    param.srcPitch = srcPitch;
    param.srcFormat = srcFormat;
    param.destX = dx;
    param.destY = dy;
    param.srcLeft = sx;
    param.srcTop = sy;
    param.srcRight = sx + w;
    param.srcBottom = sy + h;
    param.ditherMode = GetImageDitherMode();
    return param;
}

bool RectInside(int x, int y, int w, int h, int width, int height)
{
    return x >= 0 && y >= 0 && w > 0 && h > 0 && int64_t(x) + w <= width && int64_t(y) + h <= height;
}

} // namespace

int SetupMemImg(MEMIMG *image, int width, int height, int pitch, uint32_t transparentColor, int colorType,
                int paletteFlag, int alphaFlag, int workFlag, void *pixels)
{
    if (image->initCheck == MEMIMG_INIT_CHECK) return -1;
    if (width <= 0 || height <= 0 || colorType < MEMIMG_COLOR_16 || colorType > MEMIMG_SINGLE_CHANNEL_16) return -1;
    if (colorType >= MEMIMG_SINGLE_CHANNEL_8) paletteFlag = alphaFlag = 0;
    paletteFlag = paletteFlag != 0;
    alphaFlag = paletteFlag ? 0 : alphaFlag != 0;

    // Every size is checked before anything is allocated: pitch x height and
    // the run table must stay inside the int range.
    const int64_t rowBytes = int64_t(width) * BytesPerPixelOf(colorType, paletteFlag, alphaFlag);
    const int64_t pitch64 = pitch == -1 ? (rowBytes + 15) / 16 * 16 : pitch;
    if (pitch64 < rowBytes || pitch64 * height > INT_MAX || (int64_t(width) + 5) * height > INT_MAX) return -1;

    if (image->store == nullptr) {
        image->store = static_cast<MEMIMGSTORE *>(QN_ALLOC_ZEROED(sizeof(MEMIMGSTORE)));
        if (image->store == nullptr) return -1;
    }
    MEMIMGSTORE &store = *image->store;
    store.width = width;
    store.height = height;
    store.referenceCount = 1;
    store.transparentEnable = 1;
    store.transparentColor = transparentColor;
    store.colorType = colorType;
    store.paletteFlag = paletteFlag;
    store.paletteEntriesUsed = 0;
    store.alphaFlag = alphaFlag;
    store.premultipliedValid = 0;
    store.runTableValid = 0;
    store.pitch = int32_t(pitch64);
    store.pitchShift = PitchShiftOf(pitch64, rowBytes);
    store.colorFormat = GetMemImgColorFormat(colorType, alphaFlag, paletteFlag);

    // What this call allocates is freed again on a later failure, so that a
    // store left attached holds no blocks.
    bool madePalette = false, madePixels = false, madePlane = false, madeRunTable = false;
    auto fail = [&]() {
        if (madePalette) { FreeAndClear(store.palette); store.paletteCopy = nullptr; }
        if (madePixels) FreeAndClear(store.pixels);
        if (madePlane) FreeAndClear(store.alphaPlane);
        if (madeRunTable) FreeAndClear(store.runTable);
        return -1;
    };

    if (paletteFlag) {
        if (store.palette == nullptr) {
            store.palette = QN_ALLOC_ZEROED(PALETTE_BLOCK_BYTES);
            if (store.palette == nullptr) return fail();
            madePalette = true;
        }
        store.paletteCopy = static_cast<uint8_t *>(store.palette) + PALETTE_BLOCK_BYTES / 2;
    } else {
        FreeAndClear(store.palette);
        store.paletteCopy = nullptr;
    }

    const size_t blockBytes = size_t(pitch64 * height);
    // A reused store is one a failed set-up left attached; whatever block it
    // still names is not of this size.
    if (!store.callerOwnedPixels) FreeAndClear(store.pixels);
    store.pixels = pixels;
    store.callerOwnedPixels = pixels != nullptr;
    if (pixels == nullptr) {
        // On a cache line: the vector rows then never split a load across
        // two lines when the pitch is a multiple of 64.
        store.pixels = TrackedAllocAligned(blockBytes, 64, QN_SOURCE_TAIL, __LINE__);
        if (store.pixels == nullptr) return fail();
        madePixels = true;
    }

    if (workFlag) {
        if (alphaFlag && store.alphaPlane == nullptr) {
            store.alphaPlane = QN_ALLOC(blockBytes);
            if (store.alphaPlane == nullptr) return fail();
            madePlane = true;
        }
        if (colorType != MEMIMG_SINGLE_CHANNEL_8 && store.runTable == nullptr) {
            store.runTable = static_cast<uint8_t *>(QN_ALLOC(MemImgRunTableBytes(width, height)));
            if (store.runTable == nullptr) return fail();
            madeRunTable = true;
        }
    }

    image->width = width;
    image->height = height;
    image->initCheck = MEMIMG_INIT_CHECK;
    image->pixels = store.pixels;
    image->alphaPlane = store.alphaPlane;
    return 0;
}

int CreateMemImg(MEMIMG *image, int width, int height, int colorType)
{
    std::memset(image, 0, sizeof *image);
    if (colorType == -1) colorType = MemImgDrawState.defaultColorType;
    return SetupMemImg(image, width, height, -1, 0, colorType, 0, 0, 0, nullptr);
}

int CreateMemImgSingleChannel16(MEMIMG *image, int width, int height)
{
    return CreateMemImg(image, width, height, MEMIMG_SINGLE_CHANNEL_16);
}

int ReleaseMemImg(MEMIMG *image)
{
    if (image->initCheck != MEMIMG_INIT_CHECK) return 0;
    MEMIMGSTORE *store = image->store;
    if (store != nullptr && --store->referenceCount <= 0) {
        if (!store->callerOwnedPixels) FreeAndClear(store->pixels);
        FreeAndClear(store->alphaPlane);
        FreeAndClear(store->runTable);
        FreeAndClear(store->palette);
        QN_FREE(store);
    }
    image->store = nullptr;
    image->initCheck = 0;
    return 0;
}

int IsMemImgValid(const MEMIMG *image)
{
    return image->initCheck == MEMIMG_INIT_CHECK && image->store != nullptr ? 1 : 0;
}

void DeriveMemImgRect(MEMIMG *out, const MEMIMG *source, int x, int y, int width, int height)
{
    if (!IsMemImgValid(source) || x < 0 || y < 0 || width < 0 || height < 0 ||
        int64_t(x) + width > source->width || int64_t(y) + height > source->height)
        return;
    MEMIMGSTORE *store = source->store;
    const ptrdiff_t offset = ptrdiff_t(y) * store->pitch + ptrdiff_t(x) * MemImgBytesPerPixel(*store);
    out->width = width;
    out->height = height;
    out->initCheck = MEMIMG_INIT_CHECK;
    out->pixels = static_cast<uint8_t *>(source->pixels) + offset;
    out->alphaPlane = source->alphaPlane != nullptr ? static_cast<uint8_t *>(source->alphaPlane) + offset : nullptr;
    out->store = store;
    ++store->referenceCount;
}

int CopyBaseImageToMemImg(BASEIMAGE *image, BASEIMAGE *alphaImage, MEMIMG *target, int srcX, int srcY, int width,
                          int height, int destX, int destY, int transparency)
{
    // The converter trusts its rectangle, so both sides are checked here.
    if (!IsMemImgValid(target) || image == nullptr || image->pixels == nullptr ||
        !RectInside(srcX, srcY, width, height, image->width, image->height) ||
        !RectInside(destX, destY, width, height, target->width, target->height))
        return -1;
    if (alphaImage != nullptr && (alphaImage->pixels == nullptr ||
                                  !RectInside(srcX, srcY, width, height, alphaImage->width, alphaImage->height)))
        return -1;
    MEMIMGSTORE &store = *target->store;

    IMAGECONVERTPARAM param = ConvertParam(target->pixels, store.pitch, store.colorFormat, image->pixels, image->pitch,
                                           &image->format, srcX, srcY, width, height, destX, destY);
    const bool direct = store.colorType == MEMIMG_COLOR_16 || store.colorType == MEMIMG_COLOR_32;
    if (!direct) {
        // The single channel takes the source's red value.
        param.zeroColor = 1;
        param.alphaFromRed = 1;
        const int result = ConvertImagePixels(&param);
        if (result < 0) return result;
    } else {
        if (alphaImage != nullptr) {
            param.alphaPixels = alphaImage->pixels;
            param.alphaPitch = alphaImage->pitch;
            param.alphaFormat = &alphaImage->format;
        }
        param.keyToAlpha = transparency;
        param.key = store.transparentColor;
        const int result = ConvertImagePixels(&param);
        if (result < 0) return result;
        if (store.paletteFlag) {
            store.paletteEntriesUsed = result + 1;
            UploadPalette(store, *image);
        }
    }

    NoteMemImgRectUploaded(target, destX, destY, width, height, transparency);
    return 0;
}

void NoteMemImgRectUploaded(MEMIMG *target, int destX, int destY, int width, int height, int transparency)
{
    MEMIMGSTORE &store = *target->store;
    const bool direct = store.colorType == MEMIMG_COLOR_16 || store.colorType == MEMIMG_COLOR_32;
    if (direct && !store.alphaFlag) store.transparentEnable = transparency != 0;
    store.premultipliedValid = 0;
    store.runTableValid = 0;
    if (direct && store.runTable != nullptr && destX == 0 && destY == 0 && width == store.width &&
        height == store.height && target->pixels == store.pixels) {
        store.runTableValid = 1;
        if (store.alphaFlag && store.alphaPlane != nullptr) {
            store.premultipliedValid = 1;
            BuildPremultipliedPlane(store);
        }
        BuildRunTable(store);
    }
}

void MarkMemImgPixelsChanged(MEMIMG *image)
{
    if (image == nullptr || !IsMemImgValid(image)) return;
    image->store->premultipliedValid = 0;
    image->store->runTableValid = 0;
}

void RebuildMemImgRunTable(MEMIMGSTORE *store)
{
    if (store != nullptr && store->runTableValid && store->runTable != nullptr) BuildRunTable(*store);
}

int CopyMemImgRect(MEMIMG *dest, const MEMIMG *source, const RECT *sourceRect, int destX, int destY)
{
    if (!IsMemImgValid(dest) || !IsMemImgValid(source)) return -1;
    int sx = 0, sy = 0, w = source->width, h = source->height;
    if (sourceRect != nullptr) {
        sx = sourceRect->left;
        sy = sourceRect->top;
        w = sourceRect->right - sourceRect->left;
        h = sourceRect->bottom - sourceRect->top;
    }
    if (!ClipCopy(sx, sy, w, h, destX, destY, source->width, source->height, dest->width, dest->height)) return -1;

    COLORFORMAT srcFormat, destFormat;
    ConverterFormatOf(*source->store, srcFormat);
    ConverterFormatOf(*dest->store, destFormat);
    const IMAGECONVERTPARAM param = ConvertParam(dest->pixels, dest->store->pitch, &destFormat, source->pixels,
                                                 source->store->pitch, &srcFormat, sx, sy, w, h, destX, destY);
    MarkMemImgPixelsChanged(dest);
    return ConvertImagePixels(&param);
}

int CopyMemImgRectToBaseImage(BASEIMAGE *dest, const MEMIMG *source, int x, int y, int width, int height,
                              int destX, int destY, uint32_t key, int skipTransparent)
{
    if (!IsMemImgValid(source) || dest == nullptr || dest->pixels == nullptr) return -1;
    const MEMIMGSTORE &store = *source->store;
    if (store.colorType > MEMIMG_COLOR_32 || store.paletteFlag || store.alphaFlag) return -1;
    if (!ClipCopy(x, y, width, height, destX, destY, source->width, source->height, dest->width, dest->height))
        return -1;

    IMAGECONVERTPARAM param = ConvertParam(dest->pixels, dest->pitch, &dest->format, source->pixels, store.pitch,
                                           store.colorFormat, x, y, width, height, destX, destY);
    param.key = key;
    param.skipTransparent = skipTransparent;
    return ConvertImagePixels(&param);
}

void FillMemImgRect(MEMIMG *image, const RECT *rect, uint32_t value)
{
    if (!IsMemImgValid(image)) return;
    const RECT whole = {0, 0, image->width, image->height};
    RECT r = rect != nullptr ? *rect : whole;
    ClipRectToRect(&r, &whole);
    const int bytes = MemImgBytesPerPixel(*image->store);
    if (r.left == r.right || r.top == r.bottom || (bytes != 1 && bytes != 2 && bytes != 4)) return;
    MarkMemImgPixelsChanged(image);
    // Rows are filled with the pixel's own type: the text paths clear their
    // work images with this before every text.
    const size_t count = static_cast<size_t>(r.right - r.left);
    for (LONG y = r.top; y < r.bottom; ++y) {
        uint8_t *p = PixelAt(*image, r.left, y);
        if (bytes == 1) std::memset(p, static_cast<int>(value & 0xFF), count);
        else if (reinterpret_cast<uintptr_t>(p) % static_cast<uintptr_t>(bytes) != 0)
            for (size_t x = 0; x < count; ++x, p += bytes) WritePixelValue(p, bytes, value);
        else if (bytes == 2) std::fill_n(reinterpret_cast<uint16_t *>(p), count, static_cast<uint16_t>(value));
        else std::fill_n(reinterpret_cast<uint32_t *>(p), count, value);
    }
}

uint32_t GetMemImgPixel(const MEMIMG *image, int x, int y)
{
    const int bytes = MemImgBytesPerPixel(*image->store);
    if (bytes != 1 && bytes != 2 && bytes != 4) return 0;
    return ReadPixelValue(PixelAt(*image, x, y), bytes);
}

} // namespace Quarn
