// The engine's own BMP reader, the first entry of the built-in reader table.
// Stored forms (1/4/8/16/24/32 bits, bit fields) and the two run-length
// forms are decoded here into top-down images; every other combination is
// drawn by GDI into a 24-bit DIB section. The pixel data is read in one block
// and walked through the bounds-checked cursor; stored data must be wholly
// present, and run-length data may promise at most 16,384 pixels per byte,
// before any pixel block is allocated.

#include "Image/QnBaseImage.h"
#include "Image/QnImageReaderData.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace Quarn {

using namespace ImageReaderData;

namespace {

constexpr int BMP_FILE_HEADER = 14, BMP_INFO_HEADER = 40, BMP_INFO_READ = 44;
constexpr uint32_t BI_RGB_ = 0, BI_RLE8_ = 1, BI_RLE4_ = 2, BI_BITFIELDS_ = 3;
constexpr int64_t BMP_RLE_PIXELS_PER_BYTE = 16384;
constexpr int64_t BMP_MAX_BLOCK = 0x7FFFFFFF;

int32_t I32(const uint8_t *p) { return int32_t(U32(p)); }

int64_t RoundUp4(int64_t bytes) { return (bytes + 3) / 4 * 4; }

// Stored row bytes of a bits-per-pixel row of width pixels.
int64_t FileRowBytes(int bits, int64_t width) { return RoundUp4((int64_t(bits) * width + 7) / 8); }

// Row y of the image for the file's row r.
struct RowOrder {
    int height;
    bool bottomUp;
    int64_t imageRow(int64_t fileRow) const { return bottomUp ? height - 1 - fileRow : fileRow; }
};

// Decodes BI_RLE8 (nibbles == false) or BI_RLE4 codes into an index-per-byte
// block of pitch x height bytes, already zeroed. Runs, literals and deltas
// past a row or the image are clipped; data ending early leaves the rest 0.
void DecodeBmpRle(DataBlock &in, uint8_t *out, int64_t pitch, int width, RowOrder order, bool nibbles)
{
    int64_t x = 0, fileRow = 0;
    auto put = [&](uint8_t index) {
        if (x < width && fileRow < order.height) out[order.imageRow(fileRow) * pitch + x] = index;
        ++x;
    };
    for (;;) {
        uint8_t n, v;
        if (!in.byte(n) || !in.byte(v)) return;
        if (n > 0) {   // a run: one value, or two alternating nibbles
            for (int i = 0; i < n; ++i) put(nibbles ? uint8_t((i & 1) == 0 ? v >> 4 : v & 15) : v);
        } else if (v == 0) {   // end of line
            x = 0;
            ++fileRow;
        } else if (v == 1) {   // end of bitmap
            return;
        } else if (v == 2) {   // delta, in the file's row order
            uint8_t dx, dy;
            if (!in.byte(dx) || !in.byte(dy)) return;
            x += dx;
            fileRow += dy;
        } else {   // a literal run of v pixels, its bytes padded to an even count
            const int bytes = nibbles ? (v + 1) / 2 : v;
            uint8_t b = 0;
            for (int i = 0; i < v; ++i) {
                if (!nibbles || (i & 1) == 0) {
                    if (!in.byte(b)) return;
                }
                put(nibbles ? uint8_t((i & 1) == 0 ? b >> 4 : b & 15) : b);
            }
            if ((bytes & 1) != 0 && !in.byte(b)) return;
        }
        if (fileRow >= order.height) return;
    }
}

// The colour table as palette words (bytes blue, green, red, then 0).
void CopyBmpPalette(COLORFORMAT &format, const uint8_t *table, int entries)
{
    for (int i = 0; i < entries; ++i)
        format.palette[i] = uint32_t(table[4 * i]) | uint32_t(table[4 * i + 1]) << 8 | uint32_t(table[4 * i + 2]) << 16;
}

// Draws the file's pixel data with GDI into a 24-bit top-down DIB section and
// returns its rows in a new block of pitch x height bytes (null on failure).
uint8_t *ConvertBmpWithGdi(const BITMAPINFO *fileInfo, const uint8_t *bits, int width, int height, int64_t pitch)
{
    BITMAPINFO target{};
    target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    target.bmiHeader.biWidth = width;
    target.bmiHeader.biHeight = -height;
    target.bmiHeader.biPlanes = 1;
    target.bmiHeader.biBitCount = 24;
    target.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void *sectionBits = nullptr;
    HBITMAP section = dc != nullptr ? CreateDIBSection(dc, &target, DIB_RGB_COLORS, &sectionBits, nullptr, 0) : nullptr;
    if (section == nullptr) {
        WriteLogTextWide(L"ＤＩＢの作成に失敗しました3\n");
        if (dc != nullptr) DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, section);
    SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), bits, fileInfo, DIB_RGB_COLORS);
    GdiFlush();
    auto *out = static_cast<uint8_t *>(QN_ALLOC(size_t(pitch * height)));
    if (out == nullptr) WriteLogTextWide(L"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    else std::memcpy(out, sectionBits, size_t(pitch * height));   // the section's rows are pitch bytes apart too
    SelectObject(dc, old);
    DeleteObject(section);
    DeleteDC(dc);
    return out;
}

} // namespace

int ReadBmpImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly)
{
    uint8_t fileHeader[BMP_FILE_HEADER];
    // The 40 bytes every info header starts with, then the red, green, blue
    // and alpha masks at 40-55: inside the larger headers (V2 to V5), or
    // following a 40-byte one (three masks only).
    uint8_t info[BMP_INFO_HEADER + 16] = {};
    if (!ReadHeader(stream, fileHeader, sizeof fileHeader)) return -1;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
    if (!ReadHeader(stream, info, BMP_INFO_READ)) return -1;
    const uint32_t infoSize = U32(info);
    const int32_t width = I32(info + 4), fileHeight = I32(info + 8);
    const int bits = U16(info + 14);
    const uint32_t compression = U32(info + 16);
    if (width <= 0 || fileHeight == 0 || fileHeight == INT32_MIN) return -1;
    const int height = fileHeight < 0 ? -fileHeight : fileHeight;
    const RowOrder order{height, fileHeight > 0};
    const int64_t fileSize = StreamSize(stream);
    const int64_t dataOffset = U32(fileHeader + 10);
    if (infoSize < BMP_INFO_HEADER || fileSize < 0 || BMP_FILE_HEADER + int64_t(infoSize) > fileSize) return -1;

    const bool bitFields = compression == BI_BITFIELDS_;
    if (bitFields && !ReadAt(stream, BMP_FILE_HEADER + BMP_INFO_HEADER, info + BMP_INFO_HEADER, infoSize >= 56 ? 16 : 12))
        return -1;
    const uint32_t redMask = U32(info + 40), greenMask = U32(info + 44), blueMask = U32(info + 48);
    const uint32_t alphaMask = U32(info + 52);
    // The colour table follows the header (and the masks after a 40-byte
    // one), and ends before the pixels.
    uint8_t table[256 * 4] = {};
    if (bits <= 8) {
        const uint32_t full = 1u << bits, used = U32(info + 32);
        const int64_t tableBytes = int64_t(used != 0 && used < full ? used : full) * 4;
        const int64_t tableOffset = BMP_FILE_HEADER + int64_t(infoSize) + (bitFields && infoSize == BMP_INFO_HEADER ? 12 : 0);
        if (tableOffset + tableBytes > dataOffset || !ReadAt(stream, tableOffset, table, size_t(tableBytes))) return -1;
    }
    // Masks must each cover bits of the pixel, share none, and be one run of
    // bits (a channel is a shift and a width).
    if (bitFields && (bits == 16 || bits == 32)) {
        const uint64_t pixelBits = bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        const uint32_t masks[4] = {redMask, greenMask, blueMask, alphaMask};
        uint32_t seen = 0;
        for (int i = 0; i < 4; ++i) {
            const uint64_t m = masks[i];
            const uint64_t run = m == 0 ? 0 : m >> __builtin_ctzll(m);
            if ((i < 3 && m == 0) || (m & seen) != 0 || m > pixelBits || (run & (run + 1)) != 0) return -1;
            seen |= masks[i];
        }
    }

    // Which form the reader decodes itself; the rest goes to GDI.
    const bool stored = (compression == BI_RGB_ && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                        (compression == BI_BITFIELDS_ && (bits == 16 || bits == 32));
    const bool rle = (compression == BI_RLE8_ && bits == 8) || (compression == BI_RLE4_ && bits == 4);
    const bool expand = stored && bits < 8;   // 1 and 4 bits become one index per byte

    COLORFORMAT format{};
    int64_t pitch;
    if (rle || expand) {
        SetPaletteColorFormat(&format);
        CopyBmpPalette(format, table, 1 << bits);
        format.maxPaletteIndex = rle ? 255 : 15;
        pitch = RoundUp4(width);
    } else if (stored) {
        if (bits == 8) {
            SetPaletteColorFormat(&format);
            CopyBmpPalette(format, table, 256);
            format.maxPaletteIndex = 255;
        } else if (bits == 16) {
            if (!bitFields || (redMask == 0x7C00 && greenMask == 0x03E0 && blueMask == 0x001F && alphaMask == 0))
                SetX1r5g5b5ColorFormat(&format);
            else if (redMask == 0xF800 && greenMask == 0x07E0 && blueMask == 0x001F && alphaMask == 0)
                SetR5g6b5ColorFormat(&format);
            else
                // Any other masks (4-4-4-4, 1-5-5-5 with alpha ...) describe the
                // pixels themselves.
                SetupColorFormat(&format, 16, redMask, greenMask, blueMask, alphaMask);
        } else if (bits == 24) {
            SetRgb8ColorFormat(&format);
        } else if (compression == BI_BITFIELDS_) {
            // Any three 32-bit masks describe 4-byte pixels; the bits no mask
            // covers are spare.
            SetupColorFormat(&format, 32, redMask, greenMask, blueMask, 0);
        } else {
            SetArgb8ColorFormat(&format);
        }
        pitch = FileRowBytes(bits, width);
    } else {
        SetRgb8ColorFormat(&format);
        pitch = RoundUp4(int64_t(width) * 3);
    }
    if (pitch * height > BMP_MAX_BLOCK) return -1;

    image->format = format;
    image->width = width;
    image->height = height;
    image->pitch = stored || rle ? int(pitch) : 0;
    if (headerOnly != 0) return 0;
    image->pitch = int(pitch);

    if (dataOffset > fileSize) return -1;
    DataBlock in;
    if (!in.load(stream, dataOffset, fileSize - dataOffset)) return -1;
    const int64_t available = int64_t(in.size);

    uint8_t *out = nullptr;
    if (rle) {
        if (int64_t(width) * height > available * BMP_RLE_PIXELS_PER_BYTE) return -1;
        out = static_cast<uint8_t *>(QN_ALLOC_ZEROED(size_t(pitch * height)));
        if (out == nullptr) return -1;
        DecodeBmpRle(in, out, pitch, width, order, bits == 4);
    } else if (stored) {
        const int64_t fileRow = FileRowBytes(bits, width);
        if (available < fileRow * height) return -1;   // stored rows must all be there
        out = static_cast<uint8_t *>(QN_ALLOC(size_t(pitch * height)));
        if (out == nullptr) return -1;
        for (int64_t r = 0; r < height; ++r) {
            const uint8_t *src = in.data + r * fileRow;
            uint8_t *dst = out + order.imageRow(r) * pitch;
            if (expand) {
                const int perByte = 8 / bits, mask = (1 << bits) - 1;
                for (int64_t x = 0; x < width; ++x)
                    dst[x] = uint8_t(src[x / perByte] >> (8 - bits - bits * (x % perByte)) & mask);
                std::memset(dst + width, 0, size_t(pitch - width));
            } else {
                std::memcpy(dst, src, size_t(pitch));
            }
        }
        // Zero alpha bytes throughout mean the file does not use them.
        if (bits == 32 && compression == BI_RGB_ && BaseImageModuleState.bmpAlphaChannel != 0) {
            bool anyAlpha = false;
            for (int64_t i = 0; i < int64_t(width) * height && !anyAlpha; ++i) anyAlpha = out[i * 4 + 3] != 0;
            if (!anyAlpha) SetXrgb8ColorFormat(&image->format);
        }
    } else {
        // GDI gets a copy of the header as large as its size field says,
        // followed by room for the largest colour table or the masks.
        const int64_t copySize = int64_t(infoSize) + 256 * 4 + 12;
        if (int64_t(width) * height > available * BMP_RLE_PIXELS_PER_BYTE) return -1;
        auto *header = static_cast<uint8_t *>(QN_ALLOC_ZEROED(size_t(copySize)));
        if (header == nullptr) return -1;
        const int64_t present = std::min<int64_t>(copySize, fileSize - BMP_FILE_HEADER);
        bool ok = ReadAt(stream, BMP_FILE_HEADER, header, size_t(present));
        auto *bih = reinterpret_cast<BITMAPINFOHEADER *>(header);
        // Uncompressed rows must all be present; compressed data is told its
        // true size. Colour counts beyond the table room are dropped.
        if (compression == BI_RGB_ || compression == BI_BITFIELDS_) ok = ok && available >= FileRowBytes(bits, width) * height;
        else bih->biSizeImage = DWORD(available);
        if (bih->biClrUsed > (bits <= 8 ? (1u << bits) : 256u)) bih->biClrUsed = 0;
        if (ok) out = ConvertBmpWithGdi(reinterpret_cast<BITMAPINFO *>(header), in.data, width, height, pitch);
        QN_FREE(header);
        if (out == nullptr) return -1;
    }
    image->pixels = out;
    return 0;
}

} // namespace Quarn
