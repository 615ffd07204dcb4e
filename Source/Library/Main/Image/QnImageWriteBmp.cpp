// Writing a BASEIMAGE as an uncompressed BMP file: 8-bit images with their
// 256-entry palette, every 16-, 24- and 32-bit format as 24-bit blue, green,
// red rows, bottom row first. Block-compressed and per-channel images have no
// BMP form here and are refused. Programs and the screen saving call this.

#include "Image/QnBaseImage.h"

#include "Base/QnCharWide.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "File/QnFileOutput.h"
#include "Quarn/QnImageCodec.h"

#include <climits>
#include <cstring>

namespace Quarn {

namespace {

// The 14-byte file header and the 40-byte info header come before the pixels; the 1024-byte colour
// table, 256 entries of 4 bytes, sits between them only for 8-bit images.
constexpr int FILE_HEADER_BYTES = 14;
constexpr int INFO_HEADER_BYTES = 40;
constexpr int COLOR_TABLE_BYTES = 1024;

// Little-endian, as every BMP field is stored: the low byte goes first.
void Put16(uint8_t *at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void Put32(uint8_t *at, uint32_t value)
{
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

// A channel of a 2-byte pixel moved to the top of a byte; the low bits are
// not filled in.
uint8_t WidenChannel(uint32_t value, uint32_t mask, int shift, int width)
{
    // A channel the format lacks contributes 0.
    if (width == 0) return 0;
    const uint32_t channel = (value & mask) >> shift;
    // Narrow channels are shifted up and wide ones down, keeping their top 8 bits; a 5-bit value
    // of 31 becomes 31 << 3 = 248, not 255.
    return uint8_t(width <= 8 ? channel << (8 - width) : channel >> (width - 8));
}

// One image row as blue, green, red bytes.
void ConvertRow24(const BASEIMAGE &image, int y, uint8_t *out)
{
    const COLORFORMAT &f = image.format;
    const uint8_t *row = static_cast<const uint8_t *>(image.pixels) + int64_t(y) * image.pitch;
    // With red in byte 2 and blue in byte 0 of a little-endian pixel, the memory order is already
    // blue, green, red, as a BMP row wants.
    const bool bgrx = f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
    const bool rgbx = f.redMask == 0xFF && f.greenMask == 0xFF00 && f.blueMask == 0xFF0000;
    for (int x = 0; x < image.width; ++x, out += 3) {
        // The fourth byte, alpha or spare, is dropped.
        if (f.bytesPerPixel == 4 && bgrx) {
            std::memcpy(out, row + x * 4, 3);
        } else if (f.bytesPerPixel == 4 && rgbx) {
            out[0] = row[x * 4 + 2];
            out[1] = row[x * 4 + 1];
            out[2] = row[x * 4];
        } else if (f.bytesPerPixel == 3 && bgrx) {
            std::memcpy(out, row + x * 3, 3);
        } else if (f.bytesPerPixel == 2) {
            // A 2-byte pixel is assembled low byte first before its masks are applied.
            const uint32_t v = uint32_t(row[x * 2]) | uint32_t(row[x * 2 + 1]) << 8;
            out[0] = WidenChannel(v, f.blueMask, f.blueShift, f.blueWidth);
            out[1] = WidenChannel(v, f.greenMask, f.greenShift, f.greenWidth);
            out[2] = WidenChannel(v, f.redMask, f.redShift, f.redWidth);
        } else {
            // Any other layout is read one pixel at a time through GetBaseImagePixelRgba, and its
            // alpha is discarded.
            int r = 0, g = 0, b = 0, a = 0;
            GetBaseImagePixelRgba(const_cast<BASEIMAGE *>(&image), x, y, &r, &g, &b, &a);
            out[0] = uint8_t(b);
            out[1] = uint8_t(g);
            out[2] = uint8_t(r);
        }
    }
}

} // namespace

int SaveBaseImageAsBmp(const wchar_t *path, const BASEIMAGE *image)
{
    if (path == nullptr || image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0)
        return -1;
    const COLORFORMAT &f = image->format;
    const int bits = f.colorBits;
    // Block-compressed and per-channel pixels, and depths without a BMP form,
    // would leave no file behind a success.
    if (f.compressedCode != 0 || f.channelCount != 0 || f.floatFlag != 0 ||
        !(bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return WriteLogTextUtf16(L"ＢＭＰ形式で保存できない画像形式です\n");
    const bool paletted = bits == 8;
    // Rows are padded to a multiple of 4 bytes; a width of 5 gives 8 bytes at 8 bits and 16 (from
    // 15) at 24 bits.
    const int64_t rowBytes = paletted ? (int64_t(image->width) + 3) / 4 * 4 : (int64_t(image->width) * 3 + 3) / 4 * 4;
    // This gives 54 bytes, or 1078 with the colour table.
    const int headerBytes = FILE_HEADER_BYTES + INFO_HEADER_BYTES + (paletted ? COLOR_TABLE_BYTES : 0);
    const int64_t pixelBytes = rowBytes * image->height;

    auto *header = static_cast<uint8_t *>(QN_ALLOC_ZEROED(size_t(headerBytes)));
    if (header == nullptr) return WriteLogTextUtf16(L"BITMAPINFO構造体用メモリの確保に失敗しました\n");
    // The size check keeps the whole file inside int, which both the size field and the int byte
    // count for WriteOutputFile need.
    auto *rows = pixelBytes > INT_MAX - headerBytes ? nullptr : static_cast<uint8_t *>(QN_ALLOC_ZEROED(size_t(pixelBytes)));
    if (rows == nullptr) {
        QN_FREE(header);
        return WriteLogTextUtf16(L"グラフィック保存用メモリの確保に失敗しました\n");
    }

    header[0] = 'B';
    header[1] = 'M';
    // Offset 2 holds the file's total size, and offset 10 holds where the pixels start.
    Put32(header + 2, uint32_t(headerBytes + pixelBytes));
    Put32(header + 10, uint32_t(headerBytes));
    uint8_t *info = header + FILE_HEADER_BYTES;
    Put32(info, INFO_HEADER_BYTES);
    Put32(info + 4, uint32_t(image->width));
    // A positive height declares bottom-up rows. Compression and the other fields stay 0 from the
    // zeroed block, meaning uncompressed data with a full colour table.
    Put32(info + 8, uint32_t(image->height));
    Put16(info + 12, 1);
    Put16(info + 14, paletted ? 8 : 24);
    if (paletted) {
        uint8_t *table = info + INFO_HEADER_BYTES;
        for (int i = 0; i < 256; ++i) {
            // Palette words are 0x00RRGGBB, so the low byte is blue; the fourth table byte stays
            // 0.
            const uint32_t e = f.palette[i];
            table[i * 4] = uint8_t(e);
            table[i * 4 + 1] = uint8_t(e >> 8);
            table[i * 4 + 2] = uint8_t(e >> 16);
        }
    }
    for (int y = 0; y < image->height; ++y) {
        // Image row y is stored as file row height - 1 - y; with a height of 3, row 0 goes last.
        uint8_t *out = rows + int64_t(image->height - 1 - y) * rowBytes;
        // Only width bytes are copied; the padding stays zero from the zeroed allocation.
        if (paletted)
            std::memcpy(out, static_cast<const uint8_t *>(image->pixels) + int64_t(y) * image->pitch,
                        size_t(image->width));
        else
            ConvertRow24(*image, y, out);
    }

    DeleteDiskFile(path);
    const OutputFileHandle file = CreateOutputFile(path);
    int result = 0;
    if (file == nullptr) {
        // The logging call's return value becomes the result, as on the other failure paths.
        result = WriteLogTextUtf16(L"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
    } else {
        WriteOutputFile(file, header, headerBytes, nullptr);
        WriteOutputFile(file, rows, int(pixelBytes), nullptr);
        CloseOutputFile(file);
    }
    QN_FREE(header);
    QN_FREE(rows);
    return result;
}

int SaveBaseImageAsBmpA(const char *path, const BASEIMAGE *image)
{
    if (path == nullptr) return -1;
    wchar_t wide[PATH_BUFFER_UNITS];
    // The narrow path is converted into a stack buffer, whose size is passed in bytes.
    return SaveBaseImageAsBmp(PathToWide(path, wide, sizeof wide), image);
}

} // namespace Quarn
