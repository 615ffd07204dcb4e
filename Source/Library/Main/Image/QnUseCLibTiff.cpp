// The engine's side of libtiff: the TIFF reader of the built-in reader table
// (ReadTiffImage). The library reads through client callbacks over the
// caller's STREAMACCESS and hands back each strip as RGBA through its RGBA
// interface, so every kind it can turn into RGBA reads; tiled files are
// refused. Its messages are silenced per open, so no global handler changes.

#include "Image/QnUseCLibCodec.h"

#include "Base/QnMemory.h"

#include <cstdarg>
#include <cstring>

#include <tiffio.h>

namespace Quarn {

using namespace CodecGlue;

namespace {

// Every pixel of a TIFF costs a little of the stream even compressed (LZW
// codes are at least 9 bits for at most 4,096 bytes); nothing larger than
// this many pixels per stream byte is allocated for.
constexpr int64_t TIFF_PIXELS_PER_BYTE = 16384;

struct TiffClientRecord {
    STREAMACCESS *stream;
    int64_t end;
};

TiffClientRecord *Client(thandle_t handle) { return static_cast<TiffClientRecord *>(static_cast<void *>(handle)); }

tmsize_t TiffRead(thandle_t handle, void *buffer, tmsize_t size)
{
    TiffClientRecord *c = Client(handle);
    const int64_t left = c->end - c->stream->ops.Tell(c->stream->handle);
    if (size <= 0 || left <= 0) return 0;
    const size_t want = size_t(size < left ? size : left);
    return tmsize_t(c->stream->ops.Read(buffer, 1, want, c->stream->handle));
}

tmsize_t TiffWrite(thandle_t, void *, tmsize_t size) { return size; }

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    TiffClientRecord *c = Client(handle);
    const int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    const int64_t signedOffset = int64_t(offset);
    c->stream->ops.Seek(c->stream->handle, int(uint32_t(signedOffset)), int(signedOffset >> 32), origin);
    return toff_t(c->stream->ops.Tell(c->stream->handle));
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return toff_t(Client(handle)->end); }
int TiffMap(thandle_t, void **, toff_t *) { return 0; }
void TiffUnmap(thandle_t, void *, toff_t) {}

// Handled (1): nothing reaches the process-wide handlers.
int QuietTiffMessage(TIFF *, void *, const char *, const char *, va_list) { return 1; }

TIFF *OpenTiff(TiffClientRecord &client, int64_t streamBytes)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietTiffMessage, nullptr);
    // No single library block beyond what the pixels of such a stream need.
    int64_t limit = streamBytes * TIFF_PIXELS_PER_BYTE * 4 + (1 << 20);
    if (limit > MAX_IMAGE_BYTES) limit = MAX_IMAGE_BYTES;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(limit));
    TIFF *tiff = TIFFClientOpenExt("Read", "r", static_cast<thandle_t>(static_cast<void *>(&client)), TiffRead,
                                   TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

// One strip as the library delivers it (bottom row first, each pixel R, G, B,
// A from the low byte up) into image rows first .. first + rows - 1.
void StoreStrip(const uint32_t *strip, int rows, int width, uint8_t *pixels, int first)
{
    for (int i = 0; i < rows; ++i) {
        const uint32_t *in = strip + size_t(i) * size_t(width);
        uint8_t *out = pixels + (size_t(first) + size_t(rows - 1 - i)) * size_t(width) * 4;
        for (int x = 0; x < width; ++x, out += 4) {
            const uint32_t v = in[x];
            out[0] = uint8_t(v >> 16);
            out[1] = uint8_t(v >> 8);
            out[2] = uint8_t(v);
            out[3] = uint8_t(v >> 24);
        }
    }
}

} // namespace

int ReadTiffImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly)
{
    const int64_t start = stream->ops.Tell(stream->handle);
    const int64_t end = StreamEnd(stream);
    if (start < 0 || end < 0) return -1;
    uint8_t order[2];
    if (!ReadExactly(stream, order, 2) || order[0] != order[1] || (order[0] != 'I' && order[0] != 'M')) return -1;
    stream->ops.Seek(stream->handle, -2, -1, 1);

    TiffClientRecord client{stream, end};
    TIFF *tiff = OpenTiff(client, end - start);
    if (tiff == nullptr) return -1;
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    // A missing tag (the library's default) or 0 means one strip of the whole
    // height; the library reads strips of the same height.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    const int64_t pitch = int64_t(width) * 4;
    if (TIFFIsTiled(tiff) || width == 0 || height == 0 || pitch * height > MAX_IMAGE_BYTES ||
        int64_t(width) * height > TIFF_PIXELS_PER_BYTE * (end - start)) {
        TIFFClose(tiff);
        return -1;
    }

    uint8_t *pixels = nullptr;
    if (headerOnly == 0) {
        auto *strip = static_cast<uint32_t *>(QN_ALLOC(size_t(rowsPerStrip) * width * 4));
        pixels = static_cast<uint8_t *>(QN_ALLOC(size_t(pitch) * height));
        bool ok = strip != nullptr && pixels != nullptr;
        for (uint32_t row = 0; ok && row < height; row += rowsPerStrip) {
            const uint32_t rows = rowsPerStrip < height - row ? rowsPerStrip : height - row;
            ok = TIFFReadRGBAStrip(tiff, row, strip) != 0;
            if (ok) StoreStrip(strip, int(rows), int(width), pixels, int(row));
        }
        if (strip != nullptr) QN_FREE(strip);
        if (!ok) {
            if (pixels != nullptr) QN_FREE(pixels);
            TIFFClose(tiff);
            return -1;
        }
    }
    TIFFClose(tiff);
    std::memset(image, 0, sizeof *image);
    SetArgb8ColorFormat(&image->format);
    image->width = int(width);
    image->height = int(height);
    image->pitch = int(pitch);
    image->pixels = pixels;
    return 0;
}

} // namespace Quarn
