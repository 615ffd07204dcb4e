// GDI bitmaps from pictures: DIB sections made from a DIB (BITMAPINFO and
// bits) in a requested pixel format, optionally mirrored left to right;
// image files and images in memory read into DIB sections, with their "_a"
// alpha images; and raw 24-bit rows turned into a top-down DIB in memory.
// Window icons, the clipboard, the screen saving and programs' own GDI work
// call these; the bitmaps belong to the caller (DeleteObject).

#include "Image/QnBaseImage.h"

#include "Base/QnCharWide.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Quarn/QnImageRead.h"

#include <windows.h>

#include <climits>
#include <cstring>

namespace Quarn {

namespace {

// Room for the header and the largest table that follows it.
constexpr size_t DIB_HEADER_BLOCK_BYTES = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD);

// The colour table of a source DIB with at most 8 bits per pixel: where it
// lies and how many entries it holds.
const RGBQUAD *SourceColorTable(const BITMAPINFO *info, int *entries)
{
    const BITMAPINFOHEADER &h = info->bmiHeader;
    *entries = 0;
    // A bit count of 0 or above 8 has no colour table, so the result is null with 0 entries.
    if (h.biBitCount == 0 || h.biBitCount > 8) return nullptr;
    const int full = 1 << h.biBitCount;
    *entries = h.biClrUsed != 0 && h.biClrUsed < DWORD(full) ? int(h.biClrUsed) : full;
    size_t offset = h.biSize;
    // A 40-byte header with BI_BITFIELDS is followed by three DWORD masks before the table. Larger
    // headers keep their masks inside biSize.
    if (h.biSize == sizeof(BITMAPINFOHEADER) && h.biCompression == BI_BITFIELDS) offset += 3 * sizeof(DWORD);
    return reinterpret_cast<const RGBQUAD *>(reinterpret_cast<const uint8_t *>(info) + offset);
}

// Puts the red, green and blue masks in the first three DWORDs after the header, where
// BI_BITFIELDS makes GDI read them. The header block has room for 256 entries, so they always fit.
void PutMasks(BITMAPINFO *dib, const COLORFORMAT &format)
{
    dib->bmiHeader.biCompression = BI_BITFIELDS;
    const DWORD masks[3] = {format.redMask, format.greenMask, format.blueMask};
    std::memcpy(dib->bmiColors, masks, sizeof masks);
}

// A full table of 2^bits entries, so that GDI never reads past the header:
// the source's entries (black past its own count), or a gray ramp for a
// source without a table.
void PutColorTable(BITMAPINFO *dib, const BITMAPINFO *source, int bits)
{
    const int count = 1 << bits;
    int sourceEntries = 0;
    const RGBQUAD *table = SourceColorTable(source, &sourceEntries);
    for (int i = 0; i < count; ++i) {
        // Bits are 1 to 8 here, so count - 1 is never 0. At 2 bits the ramp is 0, 85, 170, 255.
        const BYTE level = BYTE(i * 255 / (count - 1));
        dib->bmiColors[i] = table == nullptr ? RGBQUAD{level, level, level, 0}
                                             : i < sourceEntries ? table[i] : RGBQUAD{};
    }
}

// The DIB header the requested format (in-out) and the source ask for.
void BuildDibHeader(BITMAPINFO *dib, const BITMAPINFO *source, COLORFORMAT *format)
{
    const BITMAPINFOHEADER &s = source->bmiHeader;
    BITMAPINFOHEADER &h = dib->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = s.biWidth;
    // The section is always top-down: a source height of 100 or -100 both give -100.
    h.biHeight = s.biHeight < 0 ? s.biHeight : -s.biHeight;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    const int sourceBits = s.biBitCount;
    // Eight bits with the given compression and a full 256-entry table built from the source.
    const auto eightBit = [&](DWORD compression) {
        h.biBitCount = 8;
        h.biCompression = compression;
        PutColorTable(dib, source, 8);
    };
    // Twenty-four bits. When the caller's request is overridden, the caller's format is handed to
    // SetRgb8ColorFormat.
    const auto rgb24 = [&](bool tellFormat) {
        h.biBitCount = 24;
        if (tellFormat) SetRgb8ColorFormat(format);
    };
    // With no format, an 8-bit source stays 8-bit with its own compression, and every other source
    // becomes 24-bit.
    if (format == nullptr) {
        if (sourceBits == 8) eightBit(s.biCompression);
        else rgb24(false);
        return;
    }
    const int bits = format->colorBits;
    if (bits == 16) {
        // Sixteen bits are made only when the module state allows them. Otherwise an 8-bit source
        // falls back to 8-bit BI_RGB, and any other source to 24-bit.
        if (BaseImageModuleState.dibNoSixteenBit != 1 && BaseImageModuleState.ditherMode == 0) {
            h.biBitCount = 16;
            PutMasks(dib, *format);
        } else if (sourceBits == 8) {
            eightBit(BI_RGB);
        } else {
            rgb24(true);
        }
    } else if (sourceBits == 24 && bits == 32) {
        rgb24(true);
    } else if (bits > 24) {
        h.biBitCount = WORD(bits);
        PutMasks(dib, *format);
    } else {
        h.biBitCount = WORD(bits);
        if (bits <= 8 && bits > 0) PutColorTable(dib, source, bits);
    }
}

} // namespace

// Makes a DIB section in the format BuildDibHeader picks, then draws the source bits into it
// through a memory DC so GDI converts them. Returns null on any failure, with the DC and header
// block released.
HBITMAP CreateDIBGraph(const BITMAPINFO *info, const void *bits, int mirror, COLORFORMAT *format)
{
    if (info == nullptr || bits == nullptr) return nullptr;
    const BITMAPINFOHEADER &s = info->bmiHeader;
    // INT_MIN is refused because its negation overflows. Only the height's magnitude is used
    // afterwards, so bottom-up and top-down sources both work.
    if (s.biSize < sizeof(BITMAPINFOHEADER) || s.biWidth <= 0 || s.biHeight == 0 || s.biHeight == INT_MIN)
        return nullptr;
    const int width = s.biWidth, height = s.biHeight < 0 ? -s.biHeight : s.biHeight;

    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    // The block is zeroed so header fields and table entries left unset read as 0.
    auto *dib = static_cast<BITMAPINFO *>(QN_ALLOC_ZEROED(DIB_HEADER_BLOCK_BYTES));
    if (dib == nullptr) {
        WriteLogTextUtf16(L"メモリの確保に失敗しました in CreateDIBGraph \n");
        DeleteDC(dc);
        return nullptr;
    }
    BuildDibHeader(dib, info, format);
    void *pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, dib, DIB_RGB_COLORS, &pixels, nullptr, 0);
    // Only CreateDIBSection reads the header, so it is freed before the failure checks.
    QN_FREE(dib);
    if (bitmap == nullptr) {
        WriteLogTextUtf16(L"ＤＩＢの作成に失敗しました3\n");
        DeleteDC(dc);
        return nullptr;
    }
    if (pixels == nullptr) {
        WriteLogTextUtf16(L"ＤＩＢの作成に失敗しました2\n");
        DeleteObject(bitmap);
        DeleteDC(dc);
        return nullptr;
    }
    const HGDIOBJ old = SelectObject(dc, bitmap);
    // In the mirrored case the source rectangle starts at column width - 1 with width -width. For
    // width 4, columns 3, 2, 1, 0 are drawn left to right.
    if (mirror)
        StretchDIBits(dc, 0, 0, width, height, width - 1, 0, -width, height, bits, info, DIB_RGB_COLORS, SRCCOPY);
    else
        SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), bits, info, DIB_RGB_COLORS);
    // Flushes batched GDI drawing so the pixels are written before the DC goes away and the caller
    // reads them.
    GdiFlush();
    // Restoring the old object leaves the bitmap unselected, so the caller can use or delete it.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

// ---- Pictures read into DIB sections ------------------------------------------------------------------

HBITMAP ReadImageToDib(const wchar_t *path, const void *memImage, int memSize, int fromMemory, int mirror,
                       COLORFORMAT *format)
{
    IMAGELOADPARAM param;
    InitImageLoadParam(&param, 0);
    BASEIMAGE image = {};
    BITMAPINFO *info = nullptr;
    void *bits = nullptr;
    // The reader allocates info and bits; a nonzero result means nothing was read.
    if (ReadImageWithParam(&param, path, memImage, memSize, fromMemory, 1, 0, &image, &info, &bits) != 0)
        return nullptr;
    // Both buffers are freed whatever the result, and a null bitmap is passed through.
    const HBITMAP bitmap = CreateDIBGraph(info, bits, mirror, format);
    QN_FREE(info);
    QN_FREE(bits);
    return bitmap;
}

HBITMAP ReadImageToDibA(const char *path, const void *memImage, int memSize, int fromMemory, int mirror,
                        COLORFORMAT *format)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    // The stack buffer receives the wide path; its size is passed in bytes.
    return ReadImageToDib(PathToWide(path, wide, sizeof wide), memImage, memSize, fromMemory, mirror, format);
}

HBITMAP ReadImageFileToDib(const wchar_t *path, int mirror, COLORFORMAT *format)
{
    // The null check sits here because ReadImageToDib takes a null path as valid.
    if (path == nullptr) return nullptr;
    return ReadImageToDib(path, nullptr, 0, 0, mirror, format);
}

HBITMAP ReadImageFileToDibA(const char *path, int mirror, COLORFORMAT *format)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    return ReadImageFileToDib(PathToWide(path, wide, sizeof wide), mirror, format);
}

int ReadImageFileToDibWithAlpha(const wchar_t *path, HBITMAP *out, HBITMAP *alphaOut, int mirror,
                                COLORFORMAT *format)
{
    // Cleared first, so the alpha output is null on every failure.
    if (alphaOut != nullptr) *alphaOut = nullptr;
    // A missing out pointer or a failed main image gives -1.
    if (out == nullptr || (*out = ReadImageFileToDib(path, mirror, format)) == nullptr) return -1;
    if (alphaOut != nullptr) {
        wchar_t alphaPath[ALPHA_PATH_UNITS];
        // The alpha image's path comes from the main path. A missing alpha image is no error: the
        // call returns 0 with *alphaOut null.
        AlphaPathOf(path, alphaPath);
        *alphaOut = ReadImageFileToDib(alphaPath, mirror, format);
    }
    return 0;
}

int ReadImageFileToDibWithAlphaA(const char *path, HBITMAP *out, HBITMAP *alphaOut, int mirror, COLORFORMAT *format)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    return ReadImageFileToDibWithAlpha(PathToWide(path, wide, sizeof wide), out, alphaOut, mirror, format);
}

int ReadImageToDibWithAlpha(const wchar_t *path, const void *memImage, int memSize, const void *alphaMemImage,
                            int alphaMemSize, int sourceKind, HBITMAP *out, HBITMAP *alphaOut, int mirror,
                            COLORFORMAT *format)
{
    // sourceKind 0 reads files, 1 reads memory, and anything else gives -1.
    if (sourceKind == 0) return ReadImageFileToDibWithAlpha(path, out, alphaOut, mirror, format);
    if (sourceKind != 1) return -1;
    if (alphaOut != nullptr) *alphaOut = nullptr;
    if (out == nullptr || (*out = ReadImageToDib(nullptr, memImage, memSize, 1, mirror, format)) == nullptr)
        return -1;
    // For memory, the alpha image is read only when both its pointer and its size are given; the
    // path is not used.
    if (alphaOut != nullptr && alphaMemImage != nullptr && alphaMemSize != 0)
        *alphaOut = ReadImageToDib(nullptr, alphaMemImage, alphaMemSize, 1, mirror, format);
    return 0;
}

int ReadImageToDibWithAlphaA(const char *path, const void *memImage, int memSize, const void *alphaMemImage,
                             int alphaMemSize, int sourceKind, HBITMAP *out, HBITMAP *alphaOut, int mirror,
                             COLORFORMAT *format)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    return ReadImageToDibWithAlpha(PathToWide(path, wide, sizeof wide), memImage, memSize, alphaMemImage,
                                   alphaMemSize, sourceKind, out, alphaOut, mirror, format);
}

// ---- Raw rows as a DIB ----------------------------------------------------------------------------------

int MakeRgb24Dib(BITMAPINFO *info, int width, int height, int pitch, const void *pixels, void **bits)
{
    // Cleared first, so every failure leaves *bits null.
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || bits == nullptr || pixels == nullptr || width <= 0 || height <= 0 || pitch < 0) return -1;
    const int64_t rowBytes = int64_t(width) * 3;
    const int64_t dibPitch = (rowBytes + 3) / 4 * 4;
    // A pitch of 0 means the rows are packed: pitch = width * 3.
    const int64_t sourcePitch = pitch == 0 ? rowBytes : pitch;
    // Totals are computed in 64 bits and must fit an int. Width 5 gives 15-byte rows padded to 16
    // in the DIB.
    if (sourcePitch < rowBytes || dibPitch * height > INT_MAX || sourcePitch * height > INT_MAX) return -1;
    // The block is zeroed so the padding bytes are 0. On success the caller owns the block through
    // *bits.
    auto *block = static_cast<uint8_t *>(QN_ALLOC_ZEROED(size_t(dibPitch * height)));
    if (block == nullptr) return -1;
    for (int y = 0; y < height; ++y)
        std::memcpy(block + y * dibPitch, static_cast<const uint8_t *>(pixels) + y * sourcePitch, size_t(rowBytes));
    std::memset(info, 0, sizeof(BITMAPINFO));
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = width;
    // The negative height makes row 0 of the pixels the top row; 24-bit BI_RGB needs no table.
    info->bmiHeader.biHeight = -height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 24;
    *bits = block;
    return 0;
}

} // namespace Quarn
