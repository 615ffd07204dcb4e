// "Mask" handles and what is drawn into the mask screen. A mask is a
// rectangle of one byte per pixel (MASKIMAGE, the record of handle type 7
// that QnMask.cpp registers): made blank, read from an image file or an image
// in memory (the blue byte of each pixel), cut out of one image in tiles,
// filled from a 24-bit DIB section, from raw bytes or from the mask screen.
// Masks are combined (AND, OR, copy) or tiled into the mask screen; raw byte
// blocks and text are written into it too. Every write into the mask screen
// is clipped to the draw area and to the mask screen itself (a draw area may
// be larger than the mask screen), and on a hardware back end the changed
// rectangle is passed on with G_Hw_MaskUpdateTexture. The readers run on an
// asynchronous-load worker when asynchronous loading is on; they touch only
// the new handles. Programs call these through Quarn/QnMask.h.

#include "Filter/QnMask.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Font/QnFont.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "System/QnWindow.h"
#include "Quarn/QnCharPrint.h"
#include "Quarn/QnFile.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnImageRead.h"
#include "Quarn/QnLibraryFlags.h"
#include "Quarn/QnMemory.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Quarn {

namespace {

constexpr int MASK_FULL_PATH_BYTES = 2048;
constexpr int MASK_FORMAT_UNITS = 1024;        // UTF-16 text, default font
constexpr int MASK_FORMAT_FONT_UNITS = 2048;   // UTF-16 text with a font
constexpr int MASK_FORMAT_NARROW_BYTES = 2048;

bool Initialised() { return MaskScreenState.initialised != 0; }

MASKIMAGE *ReadyMask(HandleValue mask) { return ReadyHandleRecord<MASKIMAGE>(mask, HANDLE_TYPE_MASK); }

LONG Saturate(int64_t value)
{
    return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The rectangle clipped to the draw area and then to the mask screen; false
// when nothing is left. Coordinates come as 64-bit values so that a position
// near the int range plus a size cannot wrap.
bool ClipToMaskScreen(int64_t x1, int64_t y1, int64_t x2, int64_t y2, RECT *rect)
{
    const MaskScreenStateRecord &m = MaskScreenState;
    *rect = {Saturate(x1), Saturate(y1), Saturate(x2), Saturate(y2)};
    ClipRectToRect(rect, &GraphicsState.drawArea);
    const RECT screen = {0, 0, m.width, m.height};
    ClipRectToRect(rect, &screen);
    return rect->left < rect->right && rect->top < rect->bottom;
}

// A hardware back end refreshes its mask texture from the buffer.
void MaskScreenChanged(const RECT &rect)
{
    if (GraphicsState.hardware) G_Hw_MaskUpdateTexture(&rect);
}

uint8_t *MaskScreenRow(LONG x, LONG y)
{
    return MaskScreenState.buffer + static_cast<intptr_t>(MaskScreenState.pitch) * y + x;
}

// Zero-filled bytes for a width x height mask, replacing what it held.
int AllocateMaskBytes(MASKIMAGE *mask, int width, int height)
{
    if (width <= 0 || height <= 0) return -1;
    const int64_t pitch = (static_cast<int64_t>(width) + 3) & ~int64_t{3};
    const int64_t bytes = pitch * height;
    if (bytes > INT32_MAX) return -1;
    uint8_t *block = static_cast<uint8_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(bytes)));
    if (block == nullptr) return -1;
    if (mask->bytes != nullptr) QN_FREE(mask->bytes);
    mask->bytes = block;
    mask->pitch = static_cast<int32_t>(pitch);
    mask->width = width;
    mask->height = height;
    return 0;
}

// ---- Combining rows -------------------------------------------------------------------------

// Each rule works on 16 bytes, a 32-bit word or one byte alike; the row
// loop takes the widest units first. Both buffers have rows on 4-byte
// boundaries, but a mask put at an odd x is not, so every load is unaligned.
struct AndRule {
    static __m128i Apply(__m128i to, __m128i from) { return _mm_and_si128(to, from); }
    template <class T> static T Apply(T to, T from) { return static_cast<T>(to & from); }
};
struct OrRule {
    static __m128i Apply(__m128i to, __m128i from) { return _mm_or_si128(to, from); }
    template <class T> static T Apply(T to, T from) { return static_cast<T>(to | from); }
};
// Raw block mode 0: a source byte of 0 keeps the destination byte.
struct NonZeroRule {
    static __m128i Apply(__m128i to, __m128i from)
    {
        const __m128i keep = _mm_cmpeq_epi8(from, _mm_setzero_si128());
        return _mm_or_si128(_mm_and_si128(to, keep), from);
    }
    static uint8_t Apply(uint8_t to, uint8_t from) { return from != 0 ? from : to; }
};

template <class Rule> void CombineRow(uint8_t *to, const uint8_t *from, int width)
{
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(to + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + x), Rule::Apply(a, b));
    }
    if constexpr (!std::is_same_v<Rule, NonZeroRule>) {
        for (; x + 4 <= width; x += 4) {
            uint32_t a, b;
            std::memcpy(&a, to + x, 4);
            std::memcpy(&b, from + x, 4);
            a = Rule::Apply(a, b);
            std::memcpy(to + x, &a, 4);
        }
    }
    for (; x < width; ++x) to[x] = Rule::Apply(to[x], from[x]);
}

template <class Rule>
void CombineRows(uint8_t *to, intptr_t toPitch, const uint8_t *from, intptr_t fromPitch, int width, int height)
{
    for (int y = 0; y < height; ++y) CombineRow<Rule>(to + toPitch * y, from + fromPitch * y, width);
}

void CopyRows(uint8_t *to, intptr_t toPitch, const uint8_t *from, intptr_t fromPitch, int width, int height)
{
    for (int y = 0; y < height; ++y) std::memcpy(to + toPitch * y, from + fromPitch * y, static_cast<size_t>(width));
}

// The raw copy of PutBytesOnScreen and WriteMaskBytes: width x height bytes
// of the block (blockPitch bytes apart) to (x, y) of the destination; mode 2
// copies every byte, mode 0 the non-zero ones, any other mode nothing.
void CopyRawBytes(uint8_t *dest, intptr_t destPitch, int x, int y, int width, int height, const uint8_t *block,
                  intptr_t blockPitch, int mode)
{
    uint8_t *to = dest + destPitch * y + x;
    if (mode == MASK_BYTES_ALL) CopyRows(to, destPitch, block, blockPitch, width, height);
    else if (mode == MASK_BYTES_NON_ZERO) CombineRows<NonZeroRule>(to, destPitch, block, blockPitch, width, height);
}

// The pattern repeated over rect of the mask screen, its origin at (x1, y1).
// The first pattern height of rows is laid out from the pattern: one period
// from the phase column on, then the row doubles itself (a copy of a whole
// number of periods keeps the phase). Every later row equals the row one
// pattern height above it; when the rectangle spans whole buffer rows, the
// rows lie back to back and whole periods of rows double the same way.
void TilePattern(const MASKIMAGE *pattern, int64_t x1, int64_t y1, const RECT &rect)
{
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const int64_t W = pattern->width, H = pattern->height;
    const int phaseX = static_cast<int>(((rect.left - x1) % W + W) % W);
    const int phaseY = static_cast<int>(((rect.top - y1) % H + H) % H);
    const intptr_t pitch = MaskScreenState.pitch;
    uint8_t *const first = MaskScreenRow(rect.left, rect.top);
    const int built = static_cast<int>(std::min<int64_t>(H, h));
    const int period = static_cast<int>(std::min<int64_t>(W, w));
    const int head = std::min(static_cast<int>(W) - phaseX, period);
    for (int j = 0; j < built; ++j) {
        uint8_t *to = first + pitch * j;
        const uint8_t *row = pattern->bytes + static_cast<intptr_t>(pattern->pitch) * ((phaseY + j) % H);
        std::memcpy(to, row + phaseX, static_cast<size_t>(head));
        std::memcpy(to + head, row, static_cast<size_t>(period - head));
        for (int filled = period; filled < w; filled *= 2)
            std::memcpy(to + filled, to, static_cast<size_t>(std::min(filled, w - filled)));
    }
    if (w == pitch) {
        for (int filled = built; filled < h; filled *= 2)
            std::memcpy(first + pitch * filled, first, static_cast<size_t>(pitch * std::min(filled, h - filled)));
        return;
    }
    for (int j = built; j < h; ++j) std::memcpy(first + pitch * j, first + pitch * (j - H), static_cast<size_t>(w));
}

// ---- Reading images into masks --------------------------------------------------------------

// Where a mask read takes its image from: a file, or a whole image file held
// in memory.
struct MaskImageSource {
    const wchar_t *path;
    const void *data;
    int32_t size;
};

// The tile layout of the tile forms.
struct MaskTiling {
    int32_t count;
    int32_t columns;
    int32_t rows;
    int32_t tileWidth;
    int32_t tileHeight;
};

// A layout that makes at least one tile of at least one pixel, and no more
// tiles than the grid holds: anything else would divide by zero or read
// past the image.
bool TilingValid(const MaskTiling &t)
{
    return t.count >= 1 && t.columns >= 1 && t.rows >= 1 && t.tileWidth >= 1 && t.tileHeight >= 1 &&
           static_cast<int64_t>(t.count) <= static_cast<int64_t>(t.columns) * t.rows;
}

// Reads the image; only ReadMaskFile asks for DXT images to be decoded here
// (the other forms convert them like any other layout).
int ReadMaskImage(const MaskImageSource &source, bool decodeDxt, BASEIMAGE *image)
{
    *image = BASEIMAGE{};
    int result = -1;
    if (source.path != nullptr)
        result = ReadImageWithDefaultParam(source.path, nullptr, 0, 0, 0, 0, image, nullptr, nullptr);
    else if (source.data != nullptr && source.size > 0)
        result = ReadImageToBaseImageA(nullptr, source.data, source.size, 1, image, 0);
    if (result < 0) return -1;
    if (decodeDxt && image->format.compressedCode != 0 && DecompressDxtBaseImage(image, 1) < 0) {
        FreeBaseImagePixels(image);
        return -1;
    }
    return 0;
}

// An image whose first pixel byte is its blue channel, unchanged: 24 or 32
// bits, not compressed, not float, masks 0xFF0000, 0xFF00, 0xFF.
bool BlueIsFirstByte(const COLORFORMAT &f)
{
    return f.compressedCode == 0 && f.floatFlag == 0 && f.channelCount == 0 &&
           (f.bytesPerPixel == 3 || f.bytesPerPixel == 4) && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
           f.blueMask == 0xFF;
}

// The image the mask bytes are taken from: the one read, or a 24-bit copy of
// it (made in converted, which the caller frees) for any other layout.
const BASEIMAGE *BlueFirstImage(BASEIMAGE *read, BASEIMAGE *converted)
{
    *converted = BASEIMAGE{};
    if (BlueIsFirstByte(read->format)) return read;
    if (CreateRgb8BaseImage(read->width, read->height, converted) < 0) return nullptr;
    if (CopyBaseImageWhole(0, 0, read, converted) < 0) {
        FreeBaseImagePixels(converted);
        return nullptr;
    }
    return converted;
}

// Mask byte (i, j) = byte 0 of image pixel (sx + i, sy + j).
int FillMaskFromImage(MASKIMAGE *mask, const BASEIMAGE *image, int sx, int sy, int width, int height)
{
    if (AllocateMaskBytes(mask, width, height) < 0) return -1;
    const int step = image->format.bytesPerPixel;
    for (int j = 0; j < height; ++j) {
        const uint8_t *from = static_cast<const uint8_t *>(image->pixels) +
                              static_cast<intptr_t>(image->pitch) * (sy + j) + static_cast<intptr_t>(sx) * step;
        uint8_t *to = mask->bytes + static_cast<intptr_t>(mask->pitch) * j;
        for (int i = 0; i < width; ++i) to[i] = from[i * step];
    }
    return 0;
}

// The body of NewBlankMask, at once or on a worker (the record may be loading).
int FillBlankMask(HandleValue handle, int width, int height)
{
    MASKIMAGE *mask = HandleRecordOfType<MASKIMAGE>(handle, HANDLE_TYPE_MASK);
    return mask != nullptr ? AllocateMaskBytes(mask, width, height) : -1;
}

// The body of the single-mask reads: the whole image into the mask.
int FillMaskFromSource(HandleValue handle, const MaskImageSource &source, bool decodeDxt)
{
    MASKIMAGE *mask = HandleRecordOfType<MASKIMAGE>(handle, HANDLE_TYPE_MASK);
    if (mask == nullptr) return -1;
    BASEIMAGE read, converted;
    if (ReadMaskImage(source, decodeDxt, &read) < 0) return -1;
    const BASEIMAGE *image = BlueFirstImage(&read, &converted);
    const int result = image != nullptr ? FillMaskFromImage(mask, image, 0, 0, image->width, image->height) : -1;
    FreeBaseImagePixels(&converted);
    FreeBaseImagePixels(&read);
    return result;
}

// The body of the tile forms: tile i of the image into handles[i]; stops at
// the first failure.
int FillMaskTiles(const MaskImageSource &source, const MaskTiling &t, const HandleValue *handles)
{
    BASEIMAGE read, converted = {};
    if (ReadMaskImage(source, false, &read) < 0) return -1;
    int result = -1;
    if (static_cast<int64_t>(t.columns) * t.tileWidth <= read.width &&
        static_cast<int64_t>(t.rows) * t.tileHeight <= read.height) {
        const BASEIMAGE *image = BlueFirstImage(&read, &converted);
        result = image != nullptr ? 0 : -1;
        for (int i = 0; i < t.count && result == 0; ++i) {
            MASKIMAGE *mask = HandleRecordOfType<MASKIMAGE>(handles[i], HANDLE_TYPE_MASK);
            result = mask != nullptr ? FillMaskFromImage(mask, image, (i % t.columns) * t.tileWidth,
                                                         (i / t.columns) * t.tileHeight, t.tileWidth, t.tileHeight)
                                     : -1;
        }
    }
    FreeBaseImagePixels(&converted);
    FreeBaseImagePixels(&read);
    return result;
}

// ---- Making handles, at once or queued ------------------------------------------------------

// What the queued loads carry, named once for packing and unpacking.
using BlankMaskArguments = AsyncLoadArguments<HandleValue, int32_t, int32_t>;              // handle, width, height
using ReadMaskArguments = AsyncLoadArguments<HandleValue, const wchar_t *, const void *, int32_t>;   // handle, path, data, size
struct MaskTileHandles {
    HandleValue handles[MASK_HANDLE_MAX];   // the first count are used
};
using ReadMaskTilesArguments =
    AsyncLoadArguments<const wchar_t *, const void *, int32_t, MaskTiling, MaskTileHandles>;

// A worker's end of one handle's load: a failed body deletes the handle, so
// that it never becomes usable.
void EndMaskLoad(HandleValue handle, int result)
{
    if (result != 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
}

int BlankMaskAsyncCallback(AsyncLoadItem *item)
{
    const auto [handle, width, height] = BlankMaskArguments::Unpack(item);
    const int result = FillBlankMask(handle, width, height);
    EndMaskLoad(handle, result);
    return result;
}

int ReadMaskAsyncCallback(AsyncLoadItem *item)
{
    const auto [handle, path, data, size] = ReadMaskArguments::Unpack(item);
    // Only the file form decodes DXT images itself.
    const int result = FillMaskFromSource(handle, {path, data, size}, path != nullptr);
    EndMaskLoad(handle, result);
    return result;
}

int ReadMaskTilesAsyncCallback(AsyncLoadItem *item)
{
    const auto [path, data, size, tiling, block] = ReadMaskTilesArguments::Unpack(item);
    const int result = FillMaskTiles({path, data, size}, tiling, block.handles);
    for (int i = 0; i < tiling.count; ++i) EndMaskLoad(block.handles[i], result);
    return result;
}

// One new mask: filled at once by body, or, with async, by the item that
// queue builds for the handle. -1 leaves no handle behind.
template <class Queue, class Body> int MakeMask(bool async, Queue &&queue, Body &&body)
{
    const HandleValue handle = CreateHandle(HANDLE_TYPE_MASK, 0, -1);
    if (handle == -1) return -1;
    const int result = async ? QueueHandleAsyncLoad(handle, queue(handle)) : body(handle);
    if (result != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int NewBlankMaskEx(int width, int height, bool async)
{
    if (!Initialised() || width <= 0 || height <= 0) return -1;
    WaitWhileInactive();
    return MakeMask(
        async, [&](HandleValue h) { return BlankMaskArguments::Pack(BlankMaskAsyncCallback, h, width, height); },
        [&](HandleValue h) { return FillBlankMask(h, width, height); });
}

int ReadMaskEx(const MaskImageSource &source, bool async)
{
    if (!Initialised() || (source.path == nullptr && source.data == nullptr)) return -1;
    WaitWhileInactive();
    wchar_t fullPath[MASK_FULL_PATH_BYTES / sizeof(wchar_t)] = {};
    if (async && source.path != nullptr && MakeFullPath(source.path, fullPath, sizeof fullPath, nullptr) < 0)
        return -1;
    return MakeMask(
        async,
        [&](HandleValue h) {
            return ReadMaskArguments::Pack(ReadMaskAsyncCallback, h, source.path != nullptr ? fullPath : nullptr,
                                           source.data, source.size);
        },
        [&](HandleValue h) { return FillMaskFromSource(h, source, source.path != nullptr); });
}

// Deletes the tile handles made so far and clears the caller's array.
void DropTileHandles(int *handles, int made)
{
    for (int i = 0; i < made; ++i) DeleteHandle(handles[i]);
    std::memset(handles, 0, sizeof(int) * static_cast<size_t>(made));
}

int ReadMaskTilesEx(const MaskImageSource &source, const MaskTiling &t, int *handles, bool async)
{
    if (!Initialised() || handles == nullptr || !TilingValid(t)) return -1;
    if (source.path == nullptr && source.data == nullptr) return -1;
    WaitWhileInactive();
    std::memset(handles, 0, sizeof(int) * static_cast<size_t>(t.count));
    // Every handle exists before any is filled.
    for (int i = 0; i < t.count; ++i) {
        handles[i] = CreateHandle(HANDLE_TYPE_MASK, 0, -1);
        if (handles[i] == -1) {
            DropTileHandles(handles, i);
            return -1;
        }
    }
    if (!async) {
        if (FillMaskTiles(source, t, handles) == 0) return 0;
        DropTileHandles(handles, t.count);
        return -1;
    }
    wchar_t fullPath[MASK_FULL_PATH_BYTES / sizeof(wchar_t)] = {};
    if (source.path != nullptr && MakeFullPath(source.path, fullPath, sizeof fullPath, nullptr) < 0) {
        DropTileHandles(handles, t.count);
        return -1;
    }
    MaskTileHandles block = {};
    std::memcpy(block.handles, handles, sizeof(int) * static_cast<size_t>(t.count));
    AsyncLoadItem *item = ReadMaskTilesArguments::Pack(
        ReadMaskTilesAsyncCallback, source.path != nullptr ? fullPath : nullptr, source.data, source.size, t, block);
    // The loads begin before the item is queued, so that a fast worker
    // cannot end one that has not begun. No handle carries the item: a
    // deletion while it is pending waits for the worker instead of
    // cancelling the item under the other tiles.
    for (int i = 0; i < t.count; ++i) BeginHandleAsyncLoad(handles[i], -1);
    if (item != nullptr && QueueAsyncLoadItem(item) == 0) return 0;
    if (item != nullptr) QN_FREE(item);
    for (int i = 0; i < t.count; ++i) EndHandleAsyncLoad(handles[i]);
    DropTileHandles(handles, t.count);
    return -1;
}

MaskTiling Tiling(int count, int columns, int rows, int tileWidth, int tileHeight)
{
    return {count, columns, rows, tileWidth, tileHeight};
}

// ---- Text --------------------------------------------------------------------------------------

int FormatMaskText(wchar_t *buffer, int size, const wchar_t *format, va_list args)
{
    return WideVsnprintf(buffer, size, format, args);
}
int FormatMaskText(char *buffer, int size, const char *format, va_list args)
{
    return NarrowVsnprintf(buffer, size, format, args);
}

// The formatted forms: the text printed into a buffer of Size units, then
// drawn by the plain form of its character kind.
template <int Size, class Char> int DrawFormattedMaskText(int x, int y, int flag, int font, const Char *format, va_list args)
{
    Char buffer[Size];
    buffer[0] = 0;
    if (format != nullptr) FormatMaskText(buffer, Size, format, args);
    if constexpr (std::is_same_v<Char, wchar_t>) return DrawMaskTextFontW(x, y, flag, font, buffer);
    else return DrawMaskTextFont(x, y, flag, font, buffer);
}

} // namespace

// ---- Making and reading masks -------------------------------------------------------------------

int NewBlankMask(int width, int height) { return NewBlankMaskEx(width, height, IsAsyncLoadEnabled() != 0); }

int ReadMaskFileW(const wchar_t *path) { return ReadMaskEx({path, nullptr, 0}, IsAsyncLoadEnabled() != 0); }

int ReadMaskFile(const char *path)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    if (path == nullptr) return -1;
    return ReadMaskFileW(PathToWide(path, wide, sizeof wide));
}

int ReadMaskMemory(const void *data, int size)
{
    if (data == nullptr) return -1;
    return ReadMaskEx({nullptr, data, size}, IsAsyncLoadEnabled() != 0);
}

int ReadMaskFileTilesW(const wchar_t *path, int count, int columns, int rows, int tileWidth, int tileHeight,
                       int *handles)
{
    if (path == nullptr) return -1;
    return ReadMaskTilesEx({path, nullptr, 0}, Tiling(count, columns, rows, tileWidth, tileHeight), handles,
                           IsAsyncLoadEnabled() != 0);
}

int ReadMaskFileTiles(const char *path, int count, int columns, int rows, int tileWidth, int tileHeight,
                      int *handles)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    if (path == nullptr) return -1;
    return ReadMaskFileTilesW(PathToWide(path, wide, sizeof wide), count, columns, rows, tileWidth, tileHeight,
                              handles);
}

int ReadMaskMemoryTiles(const void *data, int size, int count, int columns, int rows, int tileWidth,
                        int tileHeight, int *handles)
{
    if (data == nullptr) return -1;
    return ReadMaskTilesEx({nullptr, data, size}, Tiling(count, columns, rows, tileWidth, tileHeight), handles,
                           IsAsyncLoadEnabled() != 0);
}

int ReadMaskFromBitmap(HBITMAP bitmap, int x, int y, int mask)
{
    if (!Initialised()) return -1;
    MASKIMAGE *image = ReadyMask(mask);
    if (image == nullptr || image->bytes == nullptr || bitmap == nullptr) return -1;
    // Only a 24-bit DIB section has bits to read here, three bytes a pixel
    // in rows of its width raised to a multiple of 4 bytes.
    BITMAP info = {};
    if (GetObjectA(bitmap, sizeof info, &info) != static_cast<int>(sizeof info)) return -1;
    if (info.bmBits == nullptr || info.bmBitsPixel != 24 || info.bmPlanes != 1 || info.bmWidth <= 0) return -1;
    const int64_t rows = info.bmHeight < 0 ? -static_cast<int64_t>(info.bmHeight) : info.bmHeight;
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + image->width > info.bmWidth ||
        static_cast<int64_t>(y) + image->height > rows)
        return -1;
    const intptr_t pitch = (static_cast<intptr_t>(info.bmWidth) * 3 + 3) & ~intptr_t{3};
    for (int j = 0; j < image->height; ++j) {
        const uint8_t *from = static_cast<const uint8_t *>(info.bmBits) + pitch * (y + j) + intptr_t{3} * x;
        uint8_t *to = image->bytes + static_cast<intptr_t>(image->pitch) * j;
        for (int i = 0; i < image->width; ++i) to[i] = from[i * 3];
    }
    return 0;
}

int WriteMaskBytes(int width, int height, const void *bytes, int mask)
{
    if (!Initialised() || width <= 0 || height <= 0) return -1;
    MASKIMAGE *image = ReadyMask(mask);
    if (image == nullptr || image->width != width || image->height != height) return -1;
    WaitWhileInactive();
    if (bytes != nullptr)
        CopyRawBytes(image->bytes, image->pitch, 0, 0, width, height, static_cast<const uint8_t *>(bytes), width,
                     MASK_BYTES_ALL);
    return 0;
}

int ReadMaskScreenRect(int x1, int y1, int x2, int y2, int mask)
{
    if (!Initialised()) return -1;
    MASKIMAGE *image = ReadyMask(mask);
    if (image == nullptr) return -1;
    const MaskScreenStateRecord &m = MaskScreenState;
    if (m.buffer == nullptr) return 0;
    int screenWidth = 0, screenHeight = 0;
    GetMainScreenSize(&screenWidth, &screenHeight);
    RECT rect = {x1, y1, x2, y2};
    const RECT screen = {0, 0, std::min(screenWidth, static_cast<int>(m.width)),
                         std::min(screenHeight, static_cast<int>(m.height))};
    ClipRectToRect(&rect, &screen);
    if (rect.left == rect.right || rect.top == rect.bottom || rect.right - rect.left != image->width ||
        rect.bottom - rect.top != image->height)
        return -1;
    CopyRows(image->bytes, image->pitch, MaskScreenRow(rect.left, rect.top), m.pitch, image->width, image->height);
    return 0;
}

int QueryMaskSize(int *width, int *height, int mask)
{
    if (!Initialised()) return -1;
    const MASKIMAGE *image = ReadyMask(mask);
    if (image == nullptr) return -1;
    if (width != nullptr) *width = image->width;
    if (height != nullptr) *height = image->height;
    return 0;
}

int FreeMask(int mask)
{
    // DeleteHandle alone would take a handle of any type.
    if (!Initialised() || LookupHandleOfType(mask, HANDLE_TYPE_MASK) == nullptr) return -1;
    return DeleteHandle(mask);
}

int FreeAllMasks()
{
    if (!Initialised()) return -1;
    return DeleteAllHandles(HANDLE_TYPE_MASK, nullptr);
}

// ---- Drawing into the mask screen -----------------------------------------------------------------

int PutMaskOnScreen(int x, int y, int mask, int mode)
{
    if (!Initialised()) return -1;
    const MASKIMAGE *image = ReadyMask(mask);
    if (image == nullptr) return -1;
    const MaskScreenStateRecord &m = MaskScreenState;
    if (m.buffer == nullptr || image->bytes == nullptr) return 0;
    if (mode != MASK_COMBINE_AND && mode != MASK_COMBINE_OR && mode != MASK_COMBINE_COPY) return 0;
    RECT rect;
    if (!ClipToMaskScreen(x, y, int64_t{x} + image->width, int64_t{y} + image->height, &rect)) return 0;
    const uint8_t *from = image->bytes + static_cast<intptr_t>(image->pitch) * (int64_t{rect.top} - y) +
                          (int64_t{rect.left} - x);
    uint8_t *to = MaskScreenRow(rect.left, rect.top);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (mode == MASK_COMBINE_AND) CombineRows<AndRule>(to, m.pitch, from, image->pitch, w, h);
    else if (mode == MASK_COMBINE_OR) CombineRows<OrRule>(to, m.pitch, from, image->pitch, w, h);
    else CopyRows(to, m.pitch, from, image->pitch, w, h);
    MaskScreenChanged(rect);
    return 0;
}

int TileMaskOnScreen(int x1, int y1, int x2, int y2, int mask)
{
    if (!Initialised()) return -1;
    WaitWhileInactive();
    const MASKIMAGE *image = ReadyMask(mask);
    if (image == nullptr) return -1;
    RECT rect;
    if (MaskScreenState.buffer == nullptr || image->bytes == nullptr || image->width <= 0 || image->height <= 0 ||
        !ClipToMaskScreen(x1, y1, x2, y2, &rect))
        return 0;
    TilePattern(image, x1, y1, rect);
    MaskScreenChanged(rect);
    return 0;
}

int PutBytesOnScreen(int x, int y, int width, int height, const void *bytes, int mode)
{
    if (!Initialised()) return -1;
    WaitWhileInactive();
    RECT rect;
    if (MaskScreenState.buffer == nullptr || bytes == nullptr || (mode != MASK_BYTES_ALL && mode != MASK_BYTES_NON_ZERO) ||
        !ClipToMaskScreen(x, y, int64_t{x} + width, int64_t{y} + height, &rect))
        return 0;
    const uint8_t *from =
        static_cast<const uint8_t *>(bytes) + static_cast<intptr_t>(width) * (int64_t{rect.top} - y) + (int64_t{rect.left} - x);
    CopyRawBytes(MaskScreenState.buffer, MaskScreenState.pitch, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, from, width, mode);
    MaskScreenChanged(rect);
    return 0;
}

int TileBytesOnScreen(int x1, int y1, int x2, int y2, int width, int height, const void *bytes)
{
    if (!Initialised() || width <= 0 || height <= 0) return -1;
    WaitWhileInactive();
    // Made at once even with asynchronous loading on: it is used right away.
    const int mask = NewBlankMaskEx(width, height, false);
    if (mask == -1) return -1;
    WriteMaskBytes(width, height, bytes, mask);
    TileMaskOnScreen(x1, y1, x2, y2, mask);
    DeleteHandle(mask);
    return 0;
}

// ---- Text ---------------------------------------------------------------------------------------------

int DrawMaskTextFontW(int x, int y, int flag, int font, const wchar_t *text)
{
    const MaskScreenStateRecord &m = MaskScreenState;
    if (!Initialised() || m.buffer == nullptr) return -1;
    EnsureDefaultFont();
    // The buffer as an 8-bit image of the main screen's size, cut to the
    // mask screen; the glyphs clip to the draw area within it.
    int screenWidth = 0, screenHeight = 0;
    GetMainScreenSize(&screenWidth, &screenHeight);
    BASEIMAGE target = {};
    SetPaletteColorFormat(&target.format);
    target.width = std::min(screenWidth, static_cast<int>(m.width));
    target.height = std::min(screenHeight, static_cast<int>(m.height));
    target.pitch = m.pitch;
    target.pixels = m.buffer;
    RECT clip = GraphicsState.drawArea;
    const RECT image = {0, 0, target.width, target.height};
    ClipRectToRect(&clip, &image);
    const uint32_t value = flag != 0 ? 0xFF : 0;
    int size[2] = {0, 0};
    const int result = DrawFontTextToMemImageW(x, y, text, value, value, &target, &clip, font, 0, size);
    RECT changed;
    if (result >= 0 && ClipToMaskScreen(x, y, int64_t{x} + size[0], int64_t{y} + size[1], &changed))
        MaskScreenChanged(changed);
    return result;
}

int DrawMaskTextW(int x, int y, int flag, const wchar_t *text)
{
    return DrawMaskTextFontW(x, y, flag, FONT_DEFAULT_HANDLE, text);
}

int DrawMaskTextFont(int x, int y, int flag, int font, const char *text)
{
    const WideText wide(text);
    if (wide.failed()) return -1;
    return DrawMaskTextFontW(x, y, flag, font, wide.get());
}

int DrawMaskText(int x, int y, int flag, const char *text)
{
    return DrawMaskTextFont(x, y, flag, FONT_DEFAULT_HANDLE, text);
}

int DrawMaskTextFormatFontW(int x, int y, int flag, int font, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = DrawFormattedMaskText<MASK_FORMAT_FONT_UNITS>(x, y, flag, font, format, args);
    va_end(args);
    return result;
}

int DrawMaskTextFormatW(int x, int y, int flag, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = DrawFormattedMaskText<MASK_FORMAT_UNITS>(x, y, flag, FONT_DEFAULT_HANDLE, format, args);
    va_end(args);
    return result;
}

int DrawMaskTextFormatFont(int x, int y, int flag, int font, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = DrawFormattedMaskText<MASK_FORMAT_NARROW_BYTES>(x, y, flag, font, format, args);
    va_end(args);
    return result;
}

int DrawMaskTextFormat(int x, int y, int flag, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result =
        DrawFormattedMaskText<MASK_FORMAT_NARROW_BYTES>(x, y, flag, FONT_DEFAULT_HANDLE, format, args);
    va_end(args);
    return result;
}

} // namespace Quarn
