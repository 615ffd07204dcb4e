// The engine's side of libpng: the PNG reader of the built-in reader table
// (ReadPngImage) and the PNG writer behind SaveBaseImageAsPng. The library
// reads through a callback over the caller's STREAMACCESS and writes through
// one over an output file; its errors come back here through longjmp (the
// jump buffer comes from png_jmpbuf, whose size differs between the 32- and
// 64-bit builds), and every way out releases the library records, the blocks
// and the file.

#include "Image/QnUseCLibCodec.h"

#include "File/QnFileOutput.h"
#include "Base/QnMemory.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace Quarn {

using namespace CodecGlue;

namespace {

// Deflate turns a byte into at most 1,032: the filtered rows of an image
// (row bytes + 1 each) cannot come from fewer stream bytes than this allows.
constexpr int64_t DEFLATE_MAX_RATIO = 1032;

// Error callback for both the reader and the writer: png_longjmp returns control to the setjmp in
// ReadPngImage or SavePngFile, whichever created the struct, and the message text is dropped.
[[noreturn]] void JumpOnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are swallowed, so they neither print nor stop a read or write.
void IgnorePngWarning(png_structp, png_const_charp) {}

// Everything a read keeps across the jump point, in one record whose address
// the library holds.
struct PngReadRecord {
    png_structp png;
    png_infop info;
    // Stream the read callback pulls from; end is the offset past which it refuses to read.
    STREAMACCESS *stream;
    int64_t end;
    // Decoded rows in one block, owned here until they are handed to the image; rows points into
    // it only during png_read_image.
    uint8_t *pixels;
    png_bytep *rows;
};

// Read callback installed by png_set_read_fn, which also supplies the record through the io
// pointer. A request that crosses end, or a short read, raises png_error and longjmps out. For
// example, end 100, Tell 96 and length 8 give left 4, which fails.
void ReadFromStream(png_structp png, png_bytep data, size_t length)
{
    auto *r = static_cast<PngReadRecord *>(png_get_io_ptr(png));
    const int64_t left = r->end - r->stream->ops.Tell(r->stream->handle);
    if (left < int64_t(length) || !ReadExactly(r->stream, data, length)) png_error(png, "Read Error");
}

// Nulls both block pointers after freeing them, so a pixel block already handed to the image is
// never freed here.
void ReleaseRead(PngReadRecord &r)
{
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    if (r.rows != nullptr) QN_FREE(r.rows);
    if (r.pixels != nullptr) QN_FREE(r.pixels);
    r.rows = nullptr;
    r.pixels = nullptr;
}

// What the decoded rows hold and what the image becomes.
enum class PngLayout { Palette, Gray, GrayKeyed, GrayAlpha, Rgb, RgbKeyed, Rgba };

// Gray with tRNS counts as keyed only at 8 bits or fewer, because only then does png_set_expand
// turn the key into an alpha byte. Color types with no case of their own, RGB_ALPHA among them,
// are treated as RGBA.
PngLayout LayoutOf(int colorType, int bitDepth, bool hasTrns)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE: return PngLayout::Palette;
    case PNG_COLOR_TYPE_GRAY: return hasTrns && bitDepth <= 8 ? PngLayout::GrayKeyed : PngLayout::Gray;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return PngLayout::GrayAlpha;
    case PNG_COLOR_TYPE_RGB: return hasTrns ? PngLayout::RgbKeyed : PngLayout::Rgb;
    default: return PngLayout::Rgba;
    }
}

// Bytes per decoded pixel after the transforms, and per image pixel.
int DecodedBytes(PngLayout layout)
{
    // After strip_16 and packing every sample is one byte, so these are channel counts. Palette is
    // one index byte, and GrayKeyed gains an alpha byte from the expand.
    switch (layout) {
    case PngLayout::Palette:
    case PngLayout::Gray: return 1;
    case PngLayout::GrayKeyed:
    case PngLayout::GrayAlpha: return 2;
    case PngLayout::Rgb:
    case PngLayout::RgbKeyed: return 3;
    default: return 4;
    }
}

// These two layouts have no direct image format, so WidenToArgb rebuilds them at 4 bytes per
// pixel.
bool WidensToArgb(PngLayout layout) { return layout == PngLayout::GrayAlpha || layout == PngLayout::RgbKeyed; }

void SetPngFormat(PngReadRecord &r, PngLayout layout, COLORFORMAT *f)
{
    switch (layout) {
    // Entries are packed as 0x00RRGGBB. For example, red 0x12, green 0x34 and blue 0x56 give
    // 0x123456. At most 256 are copied, and a missing PLTE copies none.
    case PngLayout::Palette: {
        SetPaletteColorFormat(f);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(r.png, r.info, &entries, &count) == 0) count = 0;
        if (count > 256) count = 256;
        for (int i = 0; i < count; ++i)
            f->palette[i] = uint32_t(entries[i].red) << 16 | uint32_t(entries[i].green) << 8 | entries[i].blue;
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        // tRNS alpha goes into the top byte. Indices past alphaCount are opaque: with alphaCount 2
        // and count 4, entries 2 and 3 get 255.
        if (png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0 &&
            png_get_tRNS(r.png, r.info, &alpha, &alphaCount, nullptr) != 0) {
            f->alphaWidth = 8;
            f->alphaShift = 24;
            f->alphaMask = 0xFF000000u;
            f->spareMask = 0;
            for (int i = 0; i < count; ++i) f->palette[i] |= uint32_t(i < alphaCount ? alpha[i] : 255) << 24;
        }
        break;
    }
    case PngLayout::Gray: SetGrayColorFormat(f); break;
    // Two bytes per pixel: the low byte is the gray value in all three colour masks, and the high
    // byte is the alpha the expand added.
    case PngLayout::GrayKeyed: SetupColorFormat(f, 16, 0x00FF, 0x00FF, 0x00FF, 0xFF00); break;
    case PngLayout::Rgb: SetRgb8ColorFormat(f); break;
    // Covers Rgba as well as both widened layouts, which all end up as 4-byte B, G, R, A.
    default: SetArgb8ColorFormat(f); break;
    }
}

// Gray + alpha, and RGB keyed by the tRNS colour, become B, G, R, A.
void WidenToArgb(PngReadRecord &r, PngLayout layout, int bitDepth, int width, int height, size_t rowBytes, uint8_t *out)
{
    uint8_t key[3] = {0, 0, 0};
    // The key stays zero for GrayAlpha, where it is never compared.
    if (layout == PngLayout::RgbKeyed) {
        png_color_16p color = nullptr;
        png_get_tRNS(r.png, r.info, nullptr, nullptr, &color);
        // The pixels lost their low byte in the 16-to-8 strip: so does the key.
        const int shift = bitDepth == 16 ? 8 : 0;
        // The key is stored as B, G, R to match the rows that png_set_bgr produced.
        key[0] = uint8_t(color->blue >> shift);
        key[1] = uint8_t(color->green >> shift);
        key[2] = uint8_t(color->red >> shift);
    }
    for (int y = 0; y < height; ++y) {
        // Input rows are rowBytes apart, while output rows are width × 4 apart.
        const uint8_t *in = r.pixels + rowBytes * size_t(y);
        uint8_t *o = out + size_t(width) * 4 * size_t(y);
        for (int x = 0; x < width; ++x, o += 4) {
            if (layout == PngLayout::GrayAlpha) {
                o[0] = o[1] = o[2] = in[0];
                o[3] = in[1];
                in += 2;
            } else {
                o[0] = in[0];
                o[1] = in[1];
                o[2] = in[2];
                // Only an exact match with the key becomes transparent; every other pixel is
                // opaque.
                o[3] = in[0] == key[0] && in[1] == key[1] && in[2] == key[2] ? 0 : 255;
                in += 3;
            }
        }
    }
}

} // namespace

// Returns 0 or -1. With headerOnly set it fills the format and size but leaves pixels null. The
// caller's image is written only on success.
int ReadPngImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly)
{
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t signature[8];
    const bool gotSignature = ReadExactly(stream, signature, sizeof signature);
    // Rewinds to offset 0 whether or not the peek matched, so the library reads the signature
    // itself (sig bytes 0).
    stream->ops.Seek(stream->handle, 0, 0, 0);
    if (!gotSignature || std::memcmp(signature, kSignature, sizeof kSignature) != 0) return -1;
    // Start position, used for the compressed-size budget below.
    const int64_t here = stream->ops.Tell(stream->handle);
    const int64_t end = StreamEnd(stream);
    if (end < 0) return -1;

    PngReadRecord r;
    // Zeroing first lets ReleaseRead tell which records and blocks exist on every early exit.
    std::memset(&r, 0, sizeof r);
    r.stream = stream;
    r.end = end;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, JumpOnPngError, IgnorePngWarning);
    if (r.png == nullptr) return -1;
    r.info = png_create_info_struct(r.png);
    if (r.info == nullptr) {
        ReleaseRead(r);
        return -1;
    }
    // Every later library error, including one raised by ReadFromStream, lands here and releases
    // whatever the record holds.
    if (setjmp(png_jmpbuf(r.png)) != 0) {
        ReleaseRead(r);
        return -1;
    }
    png_set_read_fn(r.png, &r, ReadFromStream);
    png_set_sig_bytes(r.png, 0);
    png_read_info(r.png, r.info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    const uint64_t pixelBits = uint64_t(png_get_channels(r.png, r.info)) * uint64_t(bitDepth);
    // Stored row size before the transforms. For example, width 10 RGB at 16 bits gives 480 bits,
    // which is 60 bytes.
    const uint64_t fileRowBytes = (uint64_t(width) * pixelBits + 7) / 8;

    // The transforms reduce samples to 8 bits, unpack sub-byte pixels to a byte each, expand
    // low-depth gray, order colours as B, G, R and let png_read_image run all interlace passes.
    png_set_strip_16(r.png);
    png_set_packing(r.png);
    png_set_packswap(r.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) png_set_expand(r.png);
    png_set_bgr(r.png);
    png_set_interlace_handling(r.png);
    // Must come before png_get_rowbytes so that the row size reflects the transforms.
    png_read_update_info(r.png, r.info);
    const size_t rowBytes = png_get_rowbytes(r.png, r.info);

    const PngLayout layout = LayoutOf(colorType, bitDepth, png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0);
    // The transforms must have produced exactly the rows the conversions walk.
    if (rowBytes != size_t(width) * size_t(DecodedBytes(layout))) {
        ReleaseRead(r);
        return -1;
    }
    // Widened layouts get a pitch of 4 bytes per pixel; every other layout keeps the decoded row.
    const int64_t pitch = WidensToArgb(layout) ? int64_t(width) * 4 : int64_t(rowBytes);
    if (headerOnly == 0) {
        // Refuses images whose filtered rows could not come from the remaining stream. For
        // example, 1000×1000 RGB needs 3001 × 1000 bytes, so it needs at least 2908 stream bytes.
        if ((int64_t(fileRowBytes) + 1) * height > DEFLATE_MAX_RATIO * (end - here) ||
            int64_t(rowBytes) * height > MAX_IMAGE_BYTES || pitch * height > MAX_IMAGE_BYTES) {
            ReleaseRead(r);
            return -1;
        }
        r.rows = static_cast<png_bytep *>(QN_ALLOC(sizeof(png_bytep) * height));
        r.pixels = static_cast<uint8_t *>(QN_ALLOC(rowBytes * height));
        if (r.rows == nullptr || r.pixels == nullptr) {
            ReleaseRead(r);
            return -1;
        }
        // Each row pointer addresses rowBytes-spaced rows of the single pixel block.
        for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = r.pixels + rowBytes * y;
        png_read_image(r.png, r.rows);
        png_read_end(r.png, nullptr);
        // Only the pixel block outlives the read.
        QN_FREE(r.rows);
        r.rows = nullptr;
    }

    BASEIMAGE out{};
    // The format is set even for header-only reads, since it needs only the header data and the
    // palette.
    SetPngFormat(r, layout, &out.format);
    out.width = int(width);
    out.height = int(height);
    out.pitch = int(pitch);
    if (headerOnly == 0) {
        if (WidensToArgb(layout)) {
            auto *argb = static_cast<uint8_t *>(QN_ALLOC(size_t(pitch) * height));
            if (argb == nullptr) {
                ReleaseRead(r);
                return -1;
            }
            WidenToArgb(r, layout, bitDepth, int(width), int(height), rowBytes, argb);
            // The argb block replaces the decoded rows, so ReleaseRead or the image owns exactly
            // one block.
            QN_FREE(r.pixels);
            r.pixels = argb;
        }
        out.pixels = r.pixels;
        // Ownership passes to the image; nulling keeps ReleaseRead from freeing it.
        r.pixels = nullptr;
    }
    ReleaseRead(r);
    *image = out;
    return 0;
}

// ---- Writer ---------------------------------------------------------------------------------

namespace {

// Record handed to the library as the io pointer; ReleaseWrite frees whatever it still holds.
struct PngWriteRecord {
    png_structp png;
    png_infop info;
    OutputFileHandle file;
    uint8_t *rows;
    png_bytep *rowPointers;
};

// Zero-length writes are skipped. A nonzero result from WriteOutputFile raises png_error, which
// longjmps to SavePngFile.
void WriteToFile(png_structp png, png_bytep data, size_t length)
{
    auto *w = static_cast<PngWriteRecord *>(png_get_io_ptr(png));
    if (length != 0 && WriteOutputFile(w->file, data, int(length), nullptr) != 0) png_error(png, "Write Error");
}

// Nothing is flushed; the data reaches the file when CloseOutputFile runs.
void FlushNothing(png_structp) {}

void ReleaseWrite(PngWriteRecord &w)
{
    // The info struct is destroyed only if it was created. The file is closed only if it is still
    // open, so the success path, which closes it itself, never closes it twice.
    if (w.png != nullptr) png_destroy_write_struct(&w.png, w.info != nullptr ? &w.info : nullptr);
    if (w.file != nullptr) CloseOutputFile(w.file);
    if (w.rows != nullptr) QN_FREE(w.rows);
    if (w.rowPointers != nullptr) QN_FREE(w.rowPointers);
}

} // namespace

// Takes one of the two paths, through ChooseWidePath. Returns 0 on success and -1 on any failure.
int SavePngFile(const wchar_t *path, const char *narrowPath, BASEIMAGE *image, int level)
{
    wchar_t wide[512];
    const wchar_t *target = ChooseWidePath(path, narrowPath, wide, sizeof wide);
    if (target == nullptr || image == nullptr) return -1;
    PngWriteRecord w;
    std::memset(&w, 0, sizeof w);
    w.file = CreateOutputFile(target);
    if (w.file == nullptr) return -1;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, JumpOnPngError, IgnorePngWarning);
    if (w.png != nullptr) w.info = png_create_info_struct(w.png);
    if (w.png == nullptr || w.info == nullptr) {
        ReleaseWrite(w);
        return -1;
    }
    if (setjmp(png_jmpbuf(w.png)) != 0) {
        ReleaseWrite(w);
        return -1;
    }
    png_set_write_fn(w.png, &w, WriteToFile, FlushNothing);
    // All filters are allowed, so the library picks one per row.
    png_set_filter(w.png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(w.png, level);
    // Any alpha width gives 8-bit RGBA; otherwise 8-bit RGB.
    const int channels = image->format.alphaWidth != 0 ? 4 : 3;
    png_set_IHDR(w.png, w.info, png_uint_32(image->width), png_uint_32(image->height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    w.rows = BuildRgbRows(image, channels);
    w.rowPointers = static_cast<png_bytep *>(QN_ALLOC(sizeof(png_bytep) * size_t(image->height)));
    if (w.rows == nullptr || w.rowPointers == nullptr) {
        ReleaseWrite(w);
        return -1;
    }
    // Rows are packed tightly: width 100 RGBA puts row y at y × 400.
    for (int y = 0; y < image->height; ++y) w.rowPointers[y] = w.rows + size_t(y) * size_t(image->width) * channels;
    png_write_image(w.png, w.rowPointers);
    png_write_end(w.png, nullptr);
    // A nonzero close result is success. A failed close still makes the whole save return -1.
    const int closed = CloseOutputFile(w.file);
    w.file = nullptr;
    ReleaseWrite(w);
    return closed != 0 ? 0 : -1;
}

// Wide-path entry point; the narrow one below differs only in which path it passes.
int SaveBaseImageAsPng(const wchar_t *path, BASEIMAGE *image, int level)
{
    return SavePngFile(path, nullptr, image, level);
}

int SaveBaseImageAsPngA(const char *path, BASEIMAGE *image, int level)
{
    return SavePngFile(nullptr, path, image, level);
}

} // namespace Quarn
