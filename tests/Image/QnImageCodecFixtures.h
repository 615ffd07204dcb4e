// Small PNG, JPEG and TIFF files made in memory by the same libraries the
// engine reads them with (and a hand-built TIFF for what libtiff will not
// write), bare-library decodes to compare the engine's results with, and the
// codec tests' read and save helpers.
#pragma once

#include "QnLogCapture.h"
#include "Quarn.h"

#include <windows.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace QnTest {

using Bytes = std::vector<uint8_t>;

// ---- PNG ----------------------------------------------------------------------------------------

struct PngSpec {
    int width = 4, height = 3;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    Bytes rows;                      // packed as the file stores them, no filter bytes
    std::vector<png_color> palette;
    Bytes trnsAlpha;                 // palette tRNS
    bool trnsColor = false;          // gray / RGB tRNS
    png_color_16 trns{};
};

// Write callback for libpng: the io pointer is the `Bytes` passed to `png_set_write_fn` in
// `MakePng`, and each block of encoded output is appended to it in order.
inline void PngAppend(png_structp png, png_bytep data, size_t length)
{
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// The output lives in memory, so there is nothing to flush.
inline void PngNoFlush(png_structp) {}

inline Bytes MakePng(const PngSpec &s)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng long-jumps back here on any write error; both structs are destroyed and an empty
    // vector is returned, so partial output is never handed to the caller.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngAppend, PngNoFlush);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.trnsAlpha.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(s.trnsAlpha.data()), int(s.trnsAlpha.size()), nullptr);
    if (s.trnsColor) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16p>(&s.trns));
    png_write_info(png, info);
    // Row length is derived rather than computed from width and depth, so `rows` must be exactly
    // height rows of equal length. For example, a 9-wide 2-bit palette image is 18 bits, or 3
    // bytes, per row; 4 rows give 12 bytes, and 12 / 4 = 3.
    const size_t rowBytes = s.rows.size() / size_t(s.height);
    std::vector<png_bytep> rows(size_t(s.height));
    for (int y = 0; y < s.height; ++y) rows[size_t(y)] = const_cast<png_bytep>(s.rows.data()) + rowBytes * size_t(y);
    // `png_write_image` takes all rows at once, so an interlaced spec needs no pass loop here.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegSpec {
    int width = 8, height = 8;
    int components = 3;
    J_COLOR_SPACE space = JCS_RGB;
    Bytes pixels;            // components bytes per pixel, rows packed
    int quality = 90;
    bool progressive = false;
    Bytes app1;              // written as an APP1 marker when not empty
};

inline Bytes MakeJpeg(const JpegSpec &s)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // No `error_exit` is replaced, so a libjpeg error goes to the standard handler instead of
    // returning to this code.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates `buffer` itself; `buffer` and `size` hold the finished stream only after
    // `jpeg_finish_compress`, and the buffer is released with `free` after copying.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(s.width);
    c.image_height = JDIMENSION(s.height);
    c.input_components = s.components;
    c.in_color_space = s.space;
    // Must come after `in_color_space` is set, because the defaults are chosen from the input
    // colour space.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, s.quality, TRUE);
    if (s.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Markers can only be written between `jpeg_start_compress` and the first scanline; `APP0 + 1`
    // is APP1.
    if (!s.app1.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, s.app1.data(), unsigned(s.app1.size()));
    for (int y = 0; y < s.height; ++y) {
        // Rows are `width * components` bytes apart, so `pixels` must hold `height * width *
        // components` bytes.
        JSAMPROW row = const_cast<JSAMPROW>(s.pixels.data()) + size_t(y) * size_t(s.width) * size_t(s.components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// The library's own decode in the given output space (rows packed).
inline Bytes DecodeJpegBare(const Bytes &file, J_COLOR_SPACE space, int *components)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    // The output space is taken between reading the header and starting decompression, and
    // `output_components` is only known after `jpeg_start_decompress`.
    d.out_color_space = space;
    jpeg_start_decompress(&d);
    *components = d.output_components;
    const size_t rowBytes = size_t(d.output_width) * size_t(d.output_components);
    Bytes out(rowBytes * d.output_height);
    while (d.output_scanline < d.output_height) {
        // `jpeg_read_scanlines` advances `output_scanline`, so each row lands at its own offset in
        // `out`.
        JSAMPROW row = out.data() + rowBytes * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// ---- TIFF ---------------------------------------------------------------------------------------

// A growable file in memory for libtiff's client interface.
struct TiffMemFile {
    Bytes data;
    uint64_t position = 0;
};
// The client handle is the `TiffMemFile` address given to `TIFFClientOpen`.
inline TiffMemFile *TiffMem(thandle_t h) { return static_cast<TiffMemFile *>(static_cast<void *>(h)); }
inline tmsize_t TiffMemRead(thandle_t h, void *buf, tmsize_t n)
{
    TiffMemFile *f = TiffMem(h);
    // A seek may leave `position` past the end; then nothing is left and the read returns 0. For
    // example, size 10 at position 12 reads 0 bytes.
    const uint64_t left = f->position < f->data.size() ? f->data.size() - f->position : 0;
    const size_t take = size_t(uint64_t(n) < left ? uint64_t(n) : left);
    std::memcpy(buf, f->data.data() + f->position, take);
    f->position += take;
    return tmsize_t(take);
}
inline tmsize_t TiffMemWrite(thandle_t h, void *buf, tmsize_t n)
{
    TiffMemFile *f = TiffMem(h);
    // A write past the end grows the vector to cover it, and `resize` zero-fills any gap between
    // the old end and `position`.
    if (f->position + uint64_t(n) > f->data.size()) f->data.resize(size_t(f->position + uint64_t(n)));
    std::memcpy(f->data.data() + f->position, buf, size_t(n));
    f->position += uint64_t(n);
    return n;
}
inline toff_t TiffMemSeek(thandle_t h, toff_t off, int whence)
{
    TiffMemFile *f = TiffMem(h);
    // `SEEK_END` adds the offset to the current size; all offsets are unsigned `toff_t`.
    if (whence == SEEK_SET) f->position = off;
    else if (whence == SEEK_CUR) f->position += off;
    else f->position = f->data.size() + off;
    return f->position;
}
inline int TiffMemClose(thandle_t) { return 0; }
inline toff_t TiffMemSize(thandle_t h) { return TiffMem(h)->data.size(); }
// Returning 0 tells libtiff the file is not mapped, so it reads through `TiffMemRead`.
inline int TiffMemMap(thandle_t, void **, toff_t *) { return 0; }
inline void TiffMemUnmap(thandle_t, void *, toff_t) {}

struct TiffSpec {
    int width = 5, height = 5;
    int rowsPerStrip = 2;     // with tileSide 0
    int tileSide = 0;         // 16, 32 ...: a tiled file
    uint16_t compression = COMPRESSION_NONE;
    Bytes rgb;                // 3 bytes per pixel, rows packed
};

inline Bytes MakeTiff(const TiffSpec &s)
{
    TiffMemFile file;
    // Opened for writing; the directory and data reach `file.data` through `TiffMemWrite` and
    // `TiffMemSeek`.
    TIFF *t = TIFFClientOpen("mem", "w", static_cast<thandle_t>(static_cast<void *>(&file)), TiffMemRead,
                             TiffMemWrite, TiffMemSeek, TiffMemClose, TiffMemSize, TiffMemMap, TiffMemUnmap);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    if (s.tileSide != 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(s.tileSide));
        TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(s.tileSide));
        // One tile buffer of `tileSide * tileSide * 3` bytes is reused for every tile.
        Bytes tile(size_t(s.tileSide) * size_t(s.tileSide) * 3);
        for (int ty = 0; ty < s.height; ty += s.tileSide)
            for (int tx = 0; tx < s.width; tx += s.tileSide) {
                // Cleared each time, so the parts of edge tiles beyond the image stay zero. For
                // example, a 5×5 image with 16-pixel tiles is one tile with 5×5 pixels copied and
                // the rest zero.
                std::fill(tile.begin(), tile.end(), uint8_t(0));
                for (int y = 0; y < s.tileSide && ty + y < s.height; ++y)
                    for (int x = 0; x < s.tileSide && tx + x < s.width; ++x)
                        std::memcpy(&tile[(size_t(y) * size_t(s.tileSide) + size_t(x)) * 3],
                                    &s.rgb[(size_t(ty + y) * size_t(s.width) + size_t(tx + x)) * 3], 3);
                // `tx` and `ty` are the tile's top-left pixel, which is how libtiff picks the
                // tile.
                TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
            }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(s.rowsPerStrip));
        for (int y = 0; y < s.height; ++y)
            TIFFWriteScanline(t, const_cast<uint8_t *>(&s.rgb[size_t(y) * size_t(s.width) * 3]), uint32_t(y), 0);
    }
    // Closing writes out the directory, so `file.data` is complete only after this call.
    TIFFClose(t);
    return file.data;
}

// A little-endian RGB TIFF written field by field, in one strip of all rows;
// rowsPerStrip < 0 leaves the RowsPerStrip tag out.
inline Bytes MakeTiffByHand(int width, int height, int rowsPerStrip, const Bytes &rgb)
{
    // "II" marks little-endian, 42 is the TIFF magic number, and the first directory starts at
    // offset 8.
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](int v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k))); };
    struct Tag { uint16_t id, type; uint32_t count, value; };
    std::vector<Tag> tags;
    const int tagCount = rowsPerStrip < 0 ? 8 : 9;
    // Header (8), tag count (2), 12 bytes per tag and the next-directory offset (4). With 9 tags
    // this is 8 + 2 + 108 + 4 = 122, so `data` = 128 after the three 16-bit bits-per-sample
    // values; with 8 tags the values are 110 and 116.
    const uint32_t extra = 8 + 2 + uint32_t(tagCount) * 12 + 4;   // after the directory: bits per sample
    const uint32_t data = extra + 6;
    // Tags are pushed in ascending id order, as TIFF directories require. Type 4 is LONG and type
    // 3 is SHORT.
    tags.push_back({256, 4, 1, uint32_t(width)});
    tags.push_back({257, 4, 1, uint32_t(height)});
    // Three SHORT values do not fit in the 4-byte field, so it holds the offset `extra` instead.
    tags.push_back({258, 3, 3, extra});
    tags.push_back({259, 3, 1, 1});
    tags.push_back({262, 3, 1, 2});
    tags.push_back({273, 4, 1, data});
    tags.push_back({277, 3, 1, 3});
    if (rowsPerStrip >= 0) tags.push_back({278, 4, 1, uint32_t(rowsPerStrip)});
    tags.push_back({279, 4, 1, uint32_t(rgb.size())});
    put16(tagCount);
    for (const Tag &t : tags) {
        put16(t.id);
        put16(t.type);
        put32(t.count);
        // A single SHORT sits in the first two bytes of the value field, padded with zero.
        if (t.type == 3 && t.count == 1) {
            put16(int(t.value));
            put16(0);
        } else {
            put32(t.value);
        }
    }
    // A next-directory offset of 0 ends the chain after this one directory.
    put32(0);
    // The bits-per-sample array lands at offset `extra`, right after the directory.
    put16(8);
    put16(8);
    put16(8);
    // The strip starts at offset `data`, and its byte count tag is `rgb.size()`.
    b.insert(b.end(), rgb.begin(), rgb.end());
    return b;
}

// ---- Reading back -------------------------------------------------------------------------------

// One read through the whole reader dispatch, its image released at the end.
struct ImageRead {
    // Value-initialized before the read, and the destructor frees it whatever `result` is.
    Quarn::BASEIMAGE image{};
    int result;
    explicit ImageRead(const Bytes &file)
        : result(Quarn::ReadImageMemoryToBaseImage(file.data(), int(file.size()), &image, 0)) {}
    ~ImageRead() { Quarn::FreeBaseImagePixels(&image); }
    // Copying would make two destructors free the same pixels.
    ImageRead(const ImageRead &) = delete;
    ImageRead &operator=(const ImageRead &) = delete;
    const uint8_t *row(int y) const
    {
        // Rows are found by `pitch`, which may be wider than the pixels themselves.
        return static_cast<const uint8_t *>(image.pixels) + size_t(y) * size_t(image.pitch);
    }
    Bytes data(size_t bytes) const
    {
        const auto *p = static_cast<const uint8_t *>(image.pixels);
        // Copies the first `bytes` bytes as laid out in memory, including any padding between
        // rows.
        return Bytes(p, p + bytes);
    }
};

// A file a writer saves into a folder of its own, and its bytes.
struct SavedFile {
    TemporaryFolder folder;
    // Initialized after `folder`, because members are built in declaration order and the path
    // comes from the folder.
    std::wstring path = folder.file(L"saved.img");
    Bytes bytes() const
    {
        // `ReadFileBytes` returns a `std::string`, which is copied byte for byte into a `Bytes`
        // vector.
        const std::string s = ReadFileBytes(path);
        return Bytes(s.begin(), s.end());
    }
};

} // namespace QnTest
