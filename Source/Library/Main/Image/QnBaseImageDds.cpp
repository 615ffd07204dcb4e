// DDS, the container for what only a BASEIMAGE can hold: DXT blocks, mip
// chains, cube maps and per-channel 16-bit integer and float formats.
// ReadDdsImage is an entry of the built-in reader table; SaveBaseImageAsDds
// writes one image, a cube map or mip chains (the screen savers use it).
// Level sizes come from one function for the allocation, the read and the
// checks against the stream, so a chain never outgrows its block.

#include "Image/QnBaseImage.h"
#include "Base/QnCharWide.h"
#include "File/QnFileOutput.h"
#include "Image/QnImageReaderData.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"

#include "Quarn/QnImageCodec.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

using namespace ImageReaderData;

namespace {

constexpr uint32_t DDS_HEADER_BYTES = 124;   // the header after the magic
constexpr uint32_t DDSD_PITCH = 0x8, DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS_ALPHA = 0x2, DDSCAPS_COMPLEX_MIPMAP = 0x400008, DDSCAPS_TEXTURE = 0x1000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_ALL_FACES = 0xFC00;
constexpr int64_t MAX_BLOCK_BYTES = 0x7FFFFFFF;

// Numeric format codes of the FourCC field and the formats they stand for:
// mask formats by bits and masks, per-channel formats by channel count, bits
// and float flag.
struct DdsCodeRow {
    uint32_t code;
    int colorBits;
    uint32_t red, green, blue, alpha;
    int channels, channelBits, floatFlag;
};
constexpr DdsCodeRow kDdsCodes[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
    {26, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x03, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x03, 0xFF00, 0, 0, 0},
    {30, 16, 0x0F00, 0x00F0, 0x000F, 0, 0, 0, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u, 0, 0, 0},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

const DdsCodeRow *FindCode(uint32_t code)
{
    for (const DdsCodeRow &row : kDdsCodes)
        if (row.code == code) return &row;
    return nullptr;
}

// The code a per-channel format is written with (0: none).
uint32_t CodeOfChannels(int channels, int channelBits, int floatFlag)
{
    for (const DdsCodeRow &row : kDdsCodes)
        if (row.channels == channels && row.channelBits == channelBits && row.floatFlag == floatFlag) return row.code;
    return 0;
}

// The size of every level of one face. DXT sizes are rounded up to whole
// blocks first and then halved; other formats keep level 0's row bytes and
// pack the smaller levels tightly. Halving stops at 1.
struct DdsLevels {
    int64_t width, height;
    int64_t rowBytes;    // level 0
    int bytesPerPixel;
    int blockBytes;      // 0 for uncompressed formats
    int64_t level(int k) const
    {
        if (blockBytes != 0) {
            const int64_t w = std::max<int64_t>(1, ((width + 3) & ~int64_t(3)) >> k);
            const int64_t h = std::max<int64_t>(1, ((height + 3) & ~int64_t(3)) >> k);
            return (w + 3) / 4 * ((h + 3) / 4) * blockBytes;
        }
        if (k == 0) return rowBytes * height;
        return int64_t(bytesPerPixel) * std::max<int64_t>(1, width >> k) * std::max<int64_t>(1, height >> k);
    }
    int64_t chain(int levels) const
    {
        int64_t total = 0;
        for (int k = 0; k < levels; ++k) total += level(k);
        return total;
    }
    // In a file, each level of an uncompressed chain takes at least 8 bytes
    // (the writer pads the smaller ones with zeros).
    int64_t fileLevel(int k, int levels) const
    {
        return blockBytes == 0 && levels >= 2 ? std::max<int64_t>(level(k), 8) : level(k);
    }
    int64_t fileChain(int levels) const
    {
        int64_t total = 0;
        for (int k = 0; k < std::max(levels, 1); ++k) total += fileLevel(k, levels);
        return total;
    }
};

// Halvings from the larger side down to 1, plus the top level.
int MaxLevels(int64_t width, int64_t height)
{
    int levels = 1;
    for (int64_t side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

// The header fields after the magic, at their file offsets minus 4.
struct DdsHeader {
    uint8_t bytes[DDS_HEADER_BYTES];
    uint32_t at(int fileOffset) const { return U32(bytes + fileOffset - 4); }
};

// The pixel format of a header: 0, or -1 for one the engine does not read.
int FormatOfHeader(const DdsHeader &h, COLORFORMAT &f, int &blockBytes)
{
    const uint32_t flags = h.at(80), fourCC = h.at(84);
    blockBytes = 0;
    if (flags == DDPF_FOURCC) {
        if (const DdsCodeRow *row = FindCode(fourCC)) {
            SetupColorFormat(&f, row->colorBits, row->red, row->green, row->blue, row->alpha, row->channels,
                             row->channelBits, row->floatFlag);
            return 0;
        }
    }
    if ((flags & DDPF_FOURCC) != 0 && (fourCC & 0xFFFFFF) == ('D' | 'X' << 8 | 'T' << 16) &&
        (fourCC >> 24) >= '1' && (fourCC >> 24) <= '5') {
        const int code = int(fourCC >> 24) - '0';
        SetupColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        f.compressedCode = uint8_t(code);
        f.colorBits = uint8_t(code == 1 ? 4 : 8);
        blockBytes = code == 1 ? 8 : 16;
        return 0;
    }
    if ((flags & DDPF_RGB) != 0) {
        const uint32_t bits = h.at(88);
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
        SetupColorFormat(&f, int(bits), h.at(92), h.at(96), h.at(100), h.at(104));
        return 0;
    }
    return -1;
}

} // namespace

int ReadDdsImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly)
{
    uint8_t start[8];
    if (!ReadHeader(stream, start, sizeof start) || std::memcmp(start, "DDS", 3) != 0) return -1;
    // Larger headers keep their first 124 bytes; the rest is skipped.
    const uint32_t headerBytes = U32(start + 4);
    if (headerBytes < DDS_HEADER_BYTES) return -1;
    DdsHeader h;
    std::memcpy(h.bytes, start + 4, 4);
    if (!ReadHeader(stream, h.bytes + 4, DDS_HEADER_BYTES - 4)) return -1;
    const int64_t dataStart = 4 + int64_t(headerBytes);

    COLORFORMAT format;
    int blockBytes = 0;
    if (FormatOfHeader(h, format, blockBytes) != 0) return -1;
    const int64_t width = int32_t(h.at(16)), height = int32_t(h.at(12));
    if (width <= 0 || height <= 0) return -1;
    int64_t rowBytes = int64_t(format.bytesPerPixel) * width;
    if (blockBytes == 0) {
        if (format.bytesPerPixel == 0) return -1;
        // A stated pitch shorter than the pixels (0 in some writers' files)
        // would make rows overlap: rows are then packed.
        if ((h.at(8) & DDSD_PITCH) != 0) rowBytes = std::max<int64_t>(rowBytes, h.at(20));
    }
    int mipCount = 0;
    if ((h.at(8) & DDSD_MIPMAPCOUNT) != 0 && (h.at(108) & DDSCAPS_COMPLEX_MIPMAP) == DDSCAPS_COMPLEX_MIPMAP)
        mipCount = int(std::min<uint32_t>(h.at(28), uint32_t(MaxLevels(width, height))));
    const uint32_t caps2 = h.at(112);
    const int faces = (caps2 & DDSCAPS2_CUBEMAP) != 0 && (caps2 & DDSCAPS2_ALL_FACES) == DDSCAPS2_ALL_FACES ? 6 : 1;
    const DdsLevels levels{width, height, rowBytes, format.bytesPerPixel, blockBytes};
    if (levels.level(0) * faces > MAX_BLOCK_BYTES || (blockBytes == 0 && rowBytes * height > MAX_BLOCK_BYTES)) return -1;

    void *pixels = nullptr;
    if (headerOnly == 0) {
        const int64_t size = StreamSize(stream);
        const int64_t available = size - dataStart;
        // Level 0 of every face must be there before anything is allocated.
        if (size < 0 || available < levels.level(0) * faces) return -1;
        int levelCount = std::max(mipCount, 1);
        // The engine's own files pad each small level of a chain to 8 bytes;
        // a file too short for that holds its levels packed.
        const bool padded = levels.fileChain(levelCount) != levels.chain(levelCount) &&
                            levels.fileChain(levelCount) * faces <= available;
        if (!padded && levels.chain(levelCount) * faces > available) {
            // Only a single uncompressed chain may end early: it keeps the
            // levels that are wholly there.
            if (blockBytes != 0 || faces != 1) return -1;
            while (levels.chain(levelCount) > available) --levelCount;
            mipCount = levelCount;
        }
        const int64_t total = levels.chain(levelCount) * faces;
        if (total > MAX_BLOCK_BYTES) return -1;
        pixels = QN_ALLOC(size_t(total));
        if (pixels == nullptr) return -1;
        bool read = true;
        if (!padded) {
            read = ReadAt(stream, dataStart, pixels, size_t(total));
        } else {
            // Padded levels: read each where the file has it, packed in memory.
            auto *out = static_cast<uint8_t *>(pixels);
            int64_t at = dataStart;
            for (int face = 0; face < faces && read; ++face)
                for (int k = 0; k < levelCount && read; ++k) {
                    read = ReadAt(stream, at, out, size_t(levels.level(k)));
                    out += levels.level(k);
                    at += levels.fileLevel(k, levelCount);
                }
        }
        if (!read) {
            QN_FREE(pixels);
            return -1;
        }
    }
    std::memset(image, 0, sizeof *image);
    image->format = format;
    image->width = int(width);
    image->height = int(height);
    image->pitch = blockBytes != 0 || headerOnly != 0 ? 0 : int(rowBytes);
    image->pixels = pixels;
    image->mipCount = mipCount;
    image->faceCount = faces == 6 ? 6 : 0;
    return 0;
}

// ---- Writer ---------------------------------------------------------------------------------

namespace {

void Put32(uint8_t *header, int fileOffset, uint32_t value)
{
    for (int k = 0; k < 4; ++k) header[fileOffset + k] = uint8_t(value >> (8 * k));
}

// The 128-byte header for images of this format; -1 after logging why the
// format cannot be written.
int BuildDdsHeader(const BASEIMAGE &image, int cube, int mipCount, uint8_t (&header)[128])
{
    const COLORFORMAT &f = image.format;
    std::memset(header, 0, sizeof header);
    std::memcpy(header, "DDS ", 4);
    const bool chain = mipCount >= 2;
    uint32_t pixelFlags = DDPF_RGB, code = 0, caps = chain ? DDSCAPS_TEXTURE | DDSCAPS_COMPLEX_MIPMAP : DDSCAPS_TEXTURE;
    if (f.channelCount != 0 && f.floatFlag != 0) {
        if (f.channelBits != 16 && f.channelBits != 32)
            return WriteLogTextUtf16(L"ＤＤＳセーブエラー：非対応のfloat型ビット数です\n");
        code = CodeOfChannels(f.channelCount, f.channelBits, 1);
        if (code == 0) return WriteLogTextUtf16(L"ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\n");
        pixelFlags = DDPF_FOURCC;
    } else if (f.channelCount != 0 && f.channelBits == 16) {
        code = CodeOfChannels(f.channelCount, 16, 0);
        if (code == 0)
            return WriteLogTextUtf16(L"ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\n");
        pixelFlags = DDPF_FOURCC;
    } else if (f.alphaWidth != 0) {
        pixelFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
        caps |= DDSCAPS_ALPHA;
    }
    Put32(header, 4, DDS_HEADER_BYTES);
    Put32(header, 8, chain ? 0x2100F : 0x100F);
    Put32(header, 12, uint32_t(image.height));
    Put32(header, 16, uint32_t(image.width));
    Put32(header, 20, uint32_t(image.width) * f.bytesPerPixel);
    Put32(header, 28, chain ? uint32_t(mipCount) : 0);
    Put32(header, 76, 32);
    Put32(header, 80, pixelFlags);
    Put32(header, 84, code);
    if (pixelFlags != DDPF_FOURCC) {
        Put32(header, 88, f.colorBits);
        Put32(header, 92, f.redMask);
        Put32(header, 96, f.greenMask);
        Put32(header, 100, f.blueMask);
        Put32(header, 104, f.alphaMask);
    }
    Put32(header, 108, caps);
    Put32(header, 112, cube != 0 ? DDSCAPS2_CUBEMAP | DDSCAPS2_ALL_FACES : 0);
    return 0;
}

// The image's rows, width x bytes per pixel each, stepping by its pitch.
// One image's rows; in a mip chain a level of fewer than 8 bytes is padded
// with zeros to 8, the least a level takes in the engine's data sizes.
int WriteImageRows(OutputFileHandle file, const BASEIMAGE &image, bool chain)
{
    constexpr int64_t LEVEL_MIN_BYTES = 8;
    const int rowBytes = image.width * image.format.bytesPerPixel;
    const auto *row = static_cast<const uint8_t *>(image.pixels);
    for (int y = 0; y < image.height; ++y, row += image.pitch)
        if (WriteOutputFile(file, row, rowBytes, nullptr) != 0) return -1;
    const int64_t written = int64_t(rowBytes) * image.height;
    if (chain && written < LEVEL_MIN_BYTES) {
        const uint8_t zeros[LEVEL_MIN_BYTES] = {};
        if (WriteOutputFile(file, zeros, int(LEVEL_MIN_BYTES - written), nullptr) != 0) return -1;
    }
    return 0;
}

} // namespace

int SaveBaseImageAsDds(const wchar_t *path, const BASEIMAGE *images, int cubeFlag, int mipCount)
{
    if (path == nullptr || images == nullptr) return -1;
    const BASEIMAGE &first = images[0];
    // DXT images have no rows to write (pitch 0, masks of the decoded form).
    if (first.format.compressedCode != 0 || first.pixels == nullptr || first.width <= 0 || first.height <= 0) return -1;
    uint8_t header[128];
    if (BuildDdsHeader(first, cubeFlag, mipCount, header) != 0) return -1;
    const int faces = cubeFlag != 0 ? 6 : 1;
    const int levels = mipCount >= 2 ? mipCount : 1;
    for (int i = 0; i < faces * levels; ++i)
        if (images[i].pixels == nullptr || CompareColorFormats(&images[i].format, &first.format) != 1) return -1;

    DeleteDiskFile(path);
    OutputFileHandle file = CreateOutputFile(path);
    if (file == nullptr) return WriteLogTextUtf16(L"ＤＤＳセーブ用ファイルのオープンに失敗しました\n");
    int result = WriteOutputFile(file, header, sizeof header, nullptr);
    for (int i = 0; i < faces * levels && result == 0; ++i) result = WriteImageRows(file, images[i], levels >= 2);
    if (CloseOutputFile(file) == 0) result = -1;
    return result;
}

int SaveBaseImageAsDdsA(const char *path, const BASEIMAGE *image)
{
    const WideText wide(path);
    if (wide.get() == nullptr) return -1;
    return SaveBaseImageAsDds(wide.get(), image, 0, 0);
}

} // namespace Quarn
