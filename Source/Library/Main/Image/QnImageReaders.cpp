// The engine's own TGA and raw "BGRA" readers, entries of the built-in
// reader table. Each reads its header through the stream, checks that the
// data it promises is present before allocating for it, and walks the data
// block with a bounds-checked cursor, so truncated or mutated files give -1
// or a valid image and never a read or write outside the blocks.

#include "Image/QnBaseImage.h"
#include "Image/QnImageReaderData.h"
#include "Base/QnMemory.h"

#include <cstring>

namespace Quarn {

using namespace ImageReaderData;

namespace {

// ---- TGA -------------------------------------------------------------------------------

constexpr int TGA_HEADER = 18, TGA_FOOTER = 26, TGA_MAX_SIDE = 8192;
constexpr char kTgaSignature[16] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E'};

// Decodes run-length packets of `unit`-byte values into count values; data
// ending early leaves the rest as it was (zero).
template <typename Put>
void DecodeTgaPackets(DataBlock &in, size_t count, size_t unit, Put put)
{
    uint8_t value[4];
    size_t done = 0;
    while (done < count) {
        uint8_t h;
        if (!in.byte(h)) return;
        size_t n = size_t(h & 0x7F) + 1;
        if (n > count - done) n = count - done;   // a packet past the image is cut
        if ((h & 0x80) != 0) {
            if (!in.take(value, unit)) return;
            for (size_t i = 0; i < n; ++i) put(done++, value);
        } else {
            for (size_t i = 0; i < n; ++i) {
                if (!in.take(value, unit)) return;
                put(done++, value);
            }
        }
    }
}

} // namespace

int ReadTgaImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly)
{
    uint8_t h[TGA_HEADER];
    if (!ReadHeader(stream, h, sizeof h)) return -1;
    const int type = h[2];
    if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
    const bool mapped = type == 1 || type == 9, rle = type >= 9;
    const int mapFirst = U16(h + 3), mapLength = U16(h + 5);
    const int width = U16(h + 12), height = U16(h + 14);
    const int depth = mapped ? h[7] : h[16];
    if (U16(h + 8) != 0 || U16(h + 10) != 0) return -1;
    if (width <= 0 || height <= 0 || width > TGA_MAX_SIDE || height > TGA_MAX_SIDE) return -1;
    if (depth != 16 && depth != 24 && depth != 32) return -1;
    if (mapped && mapFirst + mapLength > 256) return -1;   // the map must fit the 256-entry palette

    COLORFORMAT format{};
    if (depth == 16) SetX1r5g5b5ColorFormat(&format);
    else if (depth == 24) SetRgb8ColorFormat(&format);
    else SetArgb8ColorFormat(&format);
    const int bpp = depth / 8;
    const size_t pixels = size_t(width) * size_t(height), pitch = size_t(width) * bpp;
    if (headerOnly != 0) {
        image->format = format;
        image->width = width;
        image->height = height;
        image->pitch = int(pitch);
        return 0;
    }

    // The footer counts only with its signature and an extension offset of 0.
    const int64_t size = StreamSize(stream);
    if (size < TGA_HEADER) return -1;
    int64_t dataEnd = size;
    uint8_t footer[TGA_FOOTER];
    if (size >= TGA_HEADER + TGA_FOOTER && ReadAt(stream, size - TGA_FOOTER, footer, sizeof footer) &&
        U32(footer) == 0 && std::memcmp(footer + 8, kTgaSignature, sizeof kTgaSignature) == 0)
        dataEnd = size - TGA_FOOTER;
    const int64_t dataStart = TGA_HEADER + h[0];
    if (dataStart > dataEnd) return -1;
    DataBlock in;
    if (!in.load(stream, dataStart, dataEnd - dataStart)) return -1;

    uint8_t palette[256][4] = {};
    if (mapped && !in.take(palette[mapFirst], size_t(mapLength) * bpp)) return -1;
    if (mapped && bpp != 4)   // entries are bpp bytes apart in the file
        for (int i = mapLength - 1; i >= 0; --i) std::memmove(palette[mapFirst + i], palette[mapFirst] + i * bpp, size_t(bpp));

    // Stored data must be wholly present, run-length data can promise at most
    // 64 pixels per byte, before the pixel block is allocated.
    const size_t unit = mapped ? 1 : size_t(bpp);
    if (!rle && in.left() < pixels * unit) return -1;
    if (rle && pixels > in.left() * 64) return -1;
    auto *out = static_cast<uint8_t *>(QN_ALLOC_ZEROED(pixels * bpp));
    if (out == nullptr) return -1;
    auto put = [&](size_t i, const uint8_t *value) {
        std::memcpy(out + i * bpp, mapped ? palette[value[0]] : value, size_t(bpp));
    };
    if (rle) {
        DecodeTgaPackets(in, pixels, unit, put);
    } else {
        for (size_t i = 0; i < pixels; ++i) put(i, in.data + in.at + i * unit);
    }

    // Left to right and top-down whatever the file's order.
    image->format = format;
    image->width = width;
    image->height = height;
    image->pitch = int(pitch);
    image->pixels = out;
    if ((h[17] & 0x20) == 0) FlipBaseImageVertically(image);   // rows stored bottom to top
    if ((h[17] & 0x10) != 0) MirrorBaseImage(image);           // pixels stored right to left
    return 0;
}

// ---- "BGRA" ---------------------------------------------------------------------------------

int ReadBgraImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly)
{
    uint8_t h[16];
    if (!ReadHeader(stream, h, sizeof h)) return -1;
    if (std::memcmp(h, "BGRA", 4) != 0) return -1;
    const uint32_t depths = U32(h + 4);
    if (depths != 0x08080808u && depths != 0x10101010u) return -1;
    const int32_t width = int32_t(U32(h + 8)), height = int32_t(U32(h + 12));
    if (width <= 0 || height <= 0) return -1;
    const int64_t pitch = int64_t(width) * 4;
    if (pitch * height > 0x7FFFFFFF) return -1;
    const int64_t channelBytes = depths == 0x10101010u ? 2 : 1;
    const int64_t size = StreamSize(stream);
    if (size - 16 < pitch * height * channelBytes) return -1;   // the pixels must all be there
    COLORFORMAT format{};
    SetArgb8ColorFormat(&format);
    if (headerOnly == 0) {
        auto *out = static_cast<uint8_t *>(QN_ALLOC(size_t(pitch * height)));
        if (out == nullptr) return -1;
        bool ok = true;
        if (channelBytes == 1) {
            ok = ReadAt(stream, 16, out, size_t(pitch * height));
        } else {
            DataBlock row;
            ok = row.load(stream, 16, pitch * 2 * height);
            // Each 16-bit channel keeps its high byte.
            for (int64_t i = 0; ok && i < pitch * height; ++i) out[i] = row.data[2 * i + 1];
        }
        if (!ok) {
            QN_FREE(out);
            return -1;
        }
        image->pixels = out;
    }
    image->format = format;
    image->width = width;
    image->height = height;
    image->pitch = int(pitch);
    return 0;
}

} // namespace Quarn
