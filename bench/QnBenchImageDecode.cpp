// PNG and JPEG decode: the 1024 x 1024 image-like data encoded once in memory
// by the project's libpng and libjpeg, read through the engine's reader
// dispatch (ReadImageMemoryToBaseImage) against the bare library decoding the
// same bytes into one preallocated block, in the same run.

#include "QnBench.h"
#include "Quarn.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

using Bytes = std::vector<unsigned char>;

// ---- PNG ----------------------------------------------------------------------------------------

struct PngMemory {
    // Read cursor over an encoded PNG held in memory: at is the offset of the next byte
    // ReadPngMemory gives to libpng.
    const Bytes *file;
    size_t at;
};

// libpng write callback: appends each chunk libpng emits to the Bytes set as the io pointer in
// EncodePng, so the whole file builds up in memory in order.
void AppendPng(png_structp png, png_bytep data, size_t length)
{
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Output goes to a vector, so there is nothing to flush.
void NoFlush(png_structp) {}

void ReadPngMemory(png_structp png, png_bytep data, size_t length)
{
    auto *m = static_cast<PngMemory *>(png_get_io_ptr(png));
    // If fewer than length bytes remain, png_error jumps back to the setjmp in BarePng, which
    // frees the read struct and returns false; at only advances by lengths already checked, so the
    // subtraction cannot wrap.
    if (m->file->size() - m->at < length) png_error(png, "short");
    std::memcpy(data, m->file->data() + m->at, length);
    m->at += length;
}

Bytes EncodePng(const Bytes &rgba)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Any libpng error during encoding lands here; the partial output is dropped and an empty
    // vector is returned.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendPng, NoFlush);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, 1024, 1024, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(1024);
    // Row y starts y × 4096 bytes in, since each row is 1024 pixels of 4 RGBA bytes.
    for (size_t y = 0; y < 1024; ++y) rows[y] = const_cast<png_bytep>(rgba.data()) + y * 4096;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Decodes file into block through rows, one pointer per output row; returns false on any libpng
// error. The caller sizes block to rows.size() × the decoded row length.
bool BarePng(const Bytes &file, Bytes &block, std::vector<png_bytep> &rows)
{
    PngMemory memory{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &memory, ReadPngMemory);
    // Swaps red and blue, so each pixel comes out as B, G, R, A; the expected bytes in Compare are
    // in this order.
    png_set_bgr(png);
    png_read_info(png, info);
    // Applies the requested transforms first, so png_get_rowbytes reports the output row length
    // (4096 for this 1024-wide RGBA file).
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = block.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG ---------------------------------------------------------------------------------------

Bytes EncodeJpeg(const Bytes &rgba)
{
    Bytes rgb(1024 * 1024 * 3);
    // Keeps the first three bytes of each 4-byte pixel and drops alpha, since the JPEG is written
    // as 3-component RGB.
    for (size_t i = 0; i < 1024 * 1024; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself; size holds its final length after
    // jpeg_finish_compress, and the bytes are copied out before free.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = 1024;
    c.image_height = 1024;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // 3072 bytes per row: 1024 pixels × 3.
        JSAMPROW row = &rgb[size_t(c.next_scanline) * 3072];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

void BareJpeg(const Bytes &file, Bytes &block)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    // Asks libjpeg-turbo for B, G, R byte order, the order the expected bytes in Compare are built
    // in.
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const size_t rowBytes = size_t(d.output_width) * 3;
    JSAMPROW rows[16];
    while (d.output_scanline < d.output_height) {
        // rows holds at most 16 pointers, so each batch is the decoder's recommended height capped
        // at 16. Pointer i addresses block row output_scanline + i.
        const int n = d.rec_outbuf_height < 16 ? d.rec_outbuf_height : 16;
        for (int i = 0; i < n; ++i) rows[i] = block.data() + rowBytes * (d.output_scanline + unsigned(i));
        jpeg_read_scanlines(&d, rows, JDIMENSION(n));
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

// ---- Timing ---------------------------------------------------------------------------------

// Engine and bare library alternate, the best pass of each counts; false
// when the engine did not read the file into the expected bytes.
template <typename Bare>
bool Compare(const char *name, const Bytes &file, const Bytes &expected, double outputBytes, int passes, Bare bare)
{
    bool same = true;
    // Both bests start huge, so the first pass always replaces them.
    double engine = 1e300, reference = 1e300;
    for (int i = 0; i < passes; ++i) {
        Quarn::BASEIMAGE image;
        double t0 = QnBench::Seconds();
        const int result = Quarn::ReadImageMemoryToBaseImage(file.data(), int(file.size()), &image, 0);
        const double t = QnBench::Seconds() - t0;
        if (result != 0) return false;
        // Only the first pass is checked. Each expected row is size / height bytes (4096 for PNG,
        // 3072 for JPEG), while engine rows start at the engine's own pitch, so any padding past a
        // row is ignored.
        if (i == 0) {
            for (int y = 0; y < image.height && same; ++y)
                same = std::memcmp(static_cast<const unsigned char *>(image.pixels) + size_t(y) * size_t(image.pitch),
                                   expected.data() + expected.size() / size_t(image.height) * size_t(y),
                                   expected.size() / size_t(image.height)) == 0;
        }
        Quarn::FreeBaseImagePixels(&image);
        if (t < engine) engine = t;
        t0 = QnBench::Seconds();
        bare();
        const double b = QnBench::Seconds() - t0;
        if (b < reference) reference = b;
    }
    if (!same) return false;
    char label[64];
    std::snprintf(label, sizeof label, "%s ms per image", name);
    QnBench::PrintFigure(label, engine * 1000.0, "ms");
    std::snprintf(label, sizeof label, "%s ms per image, bare library", name);
    QnBench::PrintFigure(label, reference * 1000.0, "ms");
    // Throughput is output bytes / best seconds / 1e6; for example, 4194304 bytes in 20 ms gives
    // about 209.7 MB/s.
    QnBench::PrintCompared(name, outputBytes / engine / 1e6, "bare library", outputBytes / reference / 1e6, "MB/s");
    return true;
}

void RunPngDecode(const QnBench::Options &options)
{
    const Bytes file = EncodePng(QnBench::ImageLikeData());
    Bytes block(1024 * 4096);
    std::vector<png_bytep> rows(1024);
    if (!BarePng(file, block, rows)) {
        std::printf("PNG decode: FAILED (bare library)\n");
        return;
    }
    // The copy is taken before timing, because the timed bare passes keep rewriting block.
    const Bytes expected = block;
    std::printf("PNG decode: file %zu bytes\n", file.size());
    // 4194304 output bytes = 1024 × 1024 × 4.
    if (!Compare("PNG decode", file, expected, 4194304.0, options.quick ? 1 : 10,
                 [&] { BarePng(file, block, rows); }))
        std::printf("PNG decode: FAILED (engine)\n");
}

void RunJpegDecode(const QnBench::Options &options)
{
    const Bytes file = EncodeJpeg(QnBench::ImageLikeData());
    Bytes block(1024 * 3072);
    // BareJpeg returns nothing, so unlike the PNG path its result is not checked before being used
    // as the expected bytes.
    BareJpeg(file, block);
    const Bytes expected = block;
    std::printf("JPEG decode: file %zu bytes\n", file.size());
    // 3145728 output bytes = 1024 × 1024 × 3.
    if (!Compare("JPEG decode", file, expected, 3145728.0, options.quick ? 1 : 10, [&] { BareJpeg(file, block); }))
        std::printf("JPEG decode: FAILED (engine)\n");
}

QnBench::Register png("png-decode", RunPngDecode);
QnBench::Register jpeg("jpeg-decode", RunJpegDecode);

} // namespace
