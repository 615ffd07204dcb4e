// Smoke test of the cross-built third-party libraries. Each codec encodes
// media made here at run time with its own encoder, decodes it back and
// compares with the source: PNG and TIFF exactly, JPEG within a tolerance,
// Vorbis and Opus by length, frequency and level, a Theora frame by its luma.
// Every decoder is also fed broken input and must report an error through
// its library's error path instead of crashing, hanging or printing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include <png.h>

#include <jpeglib.h>

#include <tiffio.h>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
// vorbisfile.h otherwise defines static callback tables that -Wall reports as unused.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <opus.h>
#include <opusfile.h>

#include <theora/theora.h>
#include <theora/theoradec.h>
#include <theora/theoraenc.h>

namespace {

using Bytes = std::vector<unsigned char>;

// A growable in-memory file behind the libraries' read/write/seek callbacks.
class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(const Bytes &contents) : bytes(contents) {}

    // Copies what remains between the position and the end, and returns that count. A position
    // past the end, which Seek allows, is first clamped to the size, so nothing underflows. For
    // example, with 10 bytes and position 12, min(12, 10) leaves 0 to read. The call returns 0 and
    // the position stays at 12.
    size_t Read(void *destination, size_t count)
    {
        count = std::min(count, bytes.size() - std::min(position, bytes.size()));
        // Skips memcpy when nothing is copied, so an empty vector's data pointer is never passed
        // to it.
        if (count != 0) {
            std::memcpy(destination, bytes.data() + position, count);
        }
        position += count;
        return count;
    }
    // Overwrites in place and grows the buffer when the write runs past the end. If Seek moved the
    // position beyond the end, resize zero-fills the gap. The position then advances past the
    // written bytes, so sequential writes append.
    void Write(const void *source, size_t count)
    {
        if (position + count > bytes.size()) {
            bytes.resize(position + count);
        }
        std::memcpy(bytes.data() + position, source, count);
        position += count;
    }
    // SEEK_SET/SEEK_CUR/SEEK_END; false leaves the position alone.
    bool Seek(int64_t offset, int whence)
    {
        // The new position is base plus offset. For example, with 100 bytes, Seek(-10, SEEK_END)
        // lands on 90. Seeking past the end is allowed: a later Read returns 0 and a later Write
        // extends the buffer.
        int64_t base = 0;
        if (whence == SEEK_CUR) {
            base = static_cast<int64_t>(position);
        } else if (whence == SEEK_END) {
            base = static_cast<int64_t>(bytes.size());
        } else if (whence != SEEK_SET) {
            return false;
        }
        // A target before byte 0 is refused and the position is kept, which the TIFF and Vorbis
        // callbacks turn into their failure values.
        if (base + offset < 0) {
            return false;
        }
        position = static_cast<size_t>(base + offset);
        return true;
    }
    size_t Tell() const { return position; }
    size_t Size() const { return bytes.size(); }
    const Bytes &Contents() const { return bytes; }

private:
    Bytes bytes;
    size_t position = 0;
};

// Deterministic noise, so a failure reproduces.
Bytes Garbage(size_t size)
{
    Bytes bytes(size);
    // The fixed seed makes every run, and every call of the same size, produce the same bytes.
    uint32_t state = 0x2545F491u;
    for (unsigned char &byte : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, which serves as the generator's modulus.
        state = state * 1664525u + 1013904223u;
        // Takes the top eight bits of the state, because the low bits of a power-of-two-modulus
        // generator repeat with short periods.
        byte = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

// Clamps the size, so asking for more than exists returns a full copy instead of reading past the
// end. For example, 20 bytes of a 10-byte input gives all 10.
Bytes Prefix(const Bytes &bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + std::min(size, bytes.size())); }

// Takes the bytes by value, so the caller's file is untouched. XOR with a nonzero value always
// changes the byte. at() throws std::out_of_range when the offset is beyond the data.
Bytes WithByteFlipped(Bytes bytes, size_t offset)
{
    bytes.at(offset) ^= 0x5A;
    return bytes;
}

// The name is only used as the SCOPED_TRACE label, so a failing expectation says which breakage
// slipped through.
struct BrokenInput {
    const char *name;
    Bytes bytes;
};

// Breakage every decoder must reject; each format adds its own cases.
std::vector<BrokenInput> CommonBreakage(const Bytes &good)
{
    // The garbage case has exactly the good file's length, so only its content, not its size,
    // differs from a valid file.
    return {
        {"empty", {}},
        {"garbage", Garbage(good.size())},
        {"first 20 bytes", Prefix(good, 20)},
    };
}

// rejects(bytes) decodes one input and says whether the decoder reported an error.
template <typename Rejects>
void ExpectAllRejected(const std::vector<BrokenInput> &cases, Rejects rejects)
{
    // EXPECT rather than ASSERT, so every case runs even after one is accepted by mistake.
    for (const BrokenInput &input : cases) {
        SCOPED_TRACE(input.name);
        EXPECT_TRUE(rejects(input.bytes));
    }
}

// ---------------------------------------------------------------- images

struct Image {
    // Row strides assume pixels holds width * height * channels bytes in row-major order.
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 4;
    std::vector<unsigned char> pixels;

    // Widens to size_t before multiplying, so large images don't overflow 32-bit arithmetic. For
    // example, width 37 with 4 channels puts row 2 at byte 2 * 37 * 4 = 296.
    unsigned char *Row(uint32_t y) { return pixels.data() + size_t(y) * width * channels; }
};

// Smooth gradients (kind to lossy coders) with alpha varying per pixel. Colour
// never exceeds alpha so the same pixels are valid premultiplied RGBA.
Image MakeTestImage(uint32_t width, uint32_t height, int channels)
{
    Image image{width, height, channels, std::vector<unsigned char>(size_t(width) * height * channels)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            unsigned char *p = image.Row(y) + size_t(x) * channels;
            // With four channels, (x*5 + y*3) % 160 is 0..159, so alpha runs from 96 to 255.
            // Three-channel images get opaque 255.
            const int alpha = channels == 4 ? 96 + int((x * 5 + y * 3) % 160) : 255;
            // x / width is below 1, so each colour stays below alpha. For example, alpha 200 at x
            // = 36 of width 37 gives 200 * 36 / 37 = 194 in integer arithmetic.
            p[0] = static_cast<unsigned char>(alpha * x / width);
            p[1] = static_cast<unsigned char>(alpha * y / height);
            // The same holds here: x + y is always less than width + height.
            p[2] = static_cast<unsigned char>(alpha * (x + y) / (width + height));
            if (channels == 4) {
                p[3] = static_cast<unsigned char>(alpha);
            }
        }
    }
    return image;
}

// The image decoders return an empty string on success, else the error message.
using ImageDecoder = std::string (*)(const Bytes &file, Image &image);

void ExpectImagesRejected(const std::vector<BrokenInput> &cases, ImageDecoder decode)
{
    // A fresh Image for each case, so a partial decode of one input cannot leak into the next. A
    // non-empty message counts as rejection.
    ExpectAllRejected(cases, [decode](const Bytes &bytes) {
        Image decoded;
        return !decode(bytes, decoded).empty();
    });
}

// ---------------------------------------------------------------- PNG

// libpng reports through the error function and must not return to it, so
// the error function records the message and jumps back to the setjmp.
struct PngContext {
    // The same context serves as both libpng's error pointer and its I/O pointer, so the callbacks
    // reach the stream and the message buffer through one object.
    MemoryStream stream;
    char message[256] = "";
};

// snprintf truncates long messages to the buffer and always terminates them. png_longjmp then
// returns nonzero from the setjmp in the active Guarded function.
void PngError(png_structp png, png_const_charp message)
{
    auto *context = static_cast<PngContext *>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped so libpng prints nothing. Only png_error outcomes count as failures.
void PngWarning(png_structp, png_const_charp) {}

// The read callback has no return value, so a short read can only be reported through png_error.
// That lands in PngError and jumps out of the read.
void PngRead(png_structp png, png_bytep data, png_size_t size)
{
    auto *context = static_cast<PngContext *>(png_get_io_ptr(png));
    if (context->stream.Read(data, size) != size) {
        png_error(png, "unexpected end of PNG data");
    }
}

// Writes never fail, because the stream grows as needed.
void PngWrite(png_structp png, png_bytep data, png_size_t size)
{
    static_cast<PngContext *>(png_get_io_ptr(png))->stream.Write(data, size);
}

// Nothing is buffered outside the stream, so there is nothing to flush.
void PngFlush(png_structp) {}

// Only pointers set before setjmp live across it, so nothing is clobbered.
bool WritePngGuarded(png_structp png, png_infop info, Image &image)
{
    // setjmp returns 0 on the direct call. It returns nonzero only when PngError jumps back, and
    // the function then reports failure.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // 8-bit RGBA without interlacing, written one row at a time straight from the Image. The image
    // must therefore have four channels.
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < image.height; ++y) {
        png_write_row(png, image.Row(y));
    }
    // A null info pointer is allowed here; png_write_end still closes the file after the last row.
    png_write_end(png, nullptr);
    return true;
}

bool ReadPngGuarded(png_structp png, png_infop info, Image &image)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // Any PNG other than 8-bit RGBA is refused through the same png_error path. The caller then
    // sees the message instead of a mis-sized pixel buffer.
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA || png_get_bit_depth(png, info) != 8) {
        png_error(png, "not 8-bit RGBA");
    }
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.channels = 4;
    // The buffer is sized from the header before any row is read, so every png_read_row writes
    // inside it.
    image.pixels.assign(size_t(image.width) * image.height * 4, 0);
    for (uint32_t y = 0; y < image.height; ++y) {
        png_read_row(png, image.Row(y), nullptr);
    }
    // Reads the chunks after the image data, so a file cut after the last row still fails through
    // PngRead.
    png_read_end(png, nullptr);
    return true;
}

// Takes the image by value because Row is non-const and png_write_row needs writable row pointers,
// while callers pass const images.
Bytes EncodePng(Image image)
{
    PngContext context;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &context, PngWrite, PngFlush);
    const bool ok = WritePngGuarded(png, info, image);
    // The structs are destroyed on both paths. This runs after the guarded call has returned, so
    // the jump buffer is no longer in use.
    png_destroy_write_struct(&png, &info);
    // On failure the test is marked failed, but whatever bytes were written are still returned.
    EXPECT_TRUE(ok) << context.message;
    return context.stream.Contents();
}

std::string DecodePng(const Bytes &file, Image &image)
{
    // The context starts with a copy of the file at position 0 and an empty message.
    PngContext context{MemoryStream(file)};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, PngError, PngWarning);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &context, PngRead);
    const bool ok = ReadPngGuarded(png, info, image);
    png_destroy_read_struct(&png, &info, nullptr);
    // A failure that left no message still yields a non-empty string, so it can never be mistaken
    // for success.
    return ok ? std::string() : std::string(context.message[0] ? context.message : "unnamed error");
}

TEST(PngTest, RoundTripThroughMemoryKeepsEveryPixel)
{
    // Odd sizes catch row-stride mistakes.
    const Image source = MakeTestImage(37, 23, 4);
    const Bytes file = EncodePng(source);
    ASSERT_GT(file.size(), 8u);
    // png_sig_cmp returns 0 only when the first 8 bytes are the PNG signature.
    EXPECT_EQ(png_sig_cmp(file.data(), 0, 8), 0);

    Image decoded;
    ASSERT_EQ(DecodePng(file, decoded), "");
    EXPECT_EQ(decoded.width, source.width);
    EXPECT_EQ(decoded.height, source.height);
    EXPECT_EQ(decoded.pixels, source.pixels);
}

TEST(PngTest, BrokenFilesReportAnError)
{
    const Bytes good = EncodePng(MakeTestImage(37, 23, 4));
    std::vector<BrokenInput> cases = CommonBreakage(good);
    // Byte 1 lies inside the 8-byte signature.
    cases.push_back({"bad signature", WithByteFlipped(good, 1)});
    // Byte 16 is inside the IHDR data, so its CRC no longer matches.
    cases.push_back({"corrupt header CRC", WithByteFlipped(good, 16)});
    // Half the file ends inside the image data, so PngRead hits the end and raises png_error.
    cases.push_back({"cut in the image data", Prefix(good, good.size() / 2)});
    ExpectImagesRejected(cases, DecodePng);
}

// ---------------------------------------------------------------- JPEG

// The standard error manager calls exit(); this one jumps back instead.
// Warnings count as errors: libjpeg only warns about a truncated scan and
// fills the rest with grey, which a loader must not pass off as the image.
struct JpegErrors {
    // Must stay the first member: cinfo->err points at it, and JpegErrorExit casts that pointer
    // back to the whole JpegErrors.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats libjpeg's current message into the buffer, then jumps to the setjmp in the active
// Guarded function. It never returns to libjpeg.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
    errors->manager.format_message(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// libjpeg passes -1 for warnings and 0 or more for trace messages. Trace messages are ignored;
// warnings take the error exit.
void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0) {
        JpegErrorExit(cinfo);
    }
}

// Must run before jpeg_create_compress or jpeg_create_decompress, because the create call already
// uses cinfo.err. The message is cleared so a successful run leaves it empty.
void InstallJpegErrors(jpeg_error_mgr *&slot, JpegErrors &errors)
{
    slot = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegEmitMessage;
    errors.message[0] = '\0';
}

bool CompressJpegGuarded(jpeg_compress_struct &cinfo, JpegErrors &errors, Image &image, unsigned char **buffer,
                         unsigned long *size)
{
    if (setjmp(errors.jump)) {
        return false;
    }
    // jpeg_mem_dest allocates the output block and updates *buffer and *size as compression
    // proceeds.
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    // Three RGB components per pixel, so the image must have three channels. in_color_space must
    // be set before jpeg_set_defaults, which picks its defaults from it.
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality 90, and TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // next_scanline advances by one per written row, so each pass feeds the next image row.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = image.Row(cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

bool DecompressJpegGuarded(jpeg_decompress_struct &cinfo, JpegErrors &errors, const Bytes &file, Image &image)
{
    if (setjmp(errors.jump)) {
        return false;
    }
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // Set after reading the header and before starting decompression, the only window in which
    // libjpeg accepts an output colour space.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    // The channel count comes from libjpeg's output, so Row strides match what jpeg_read_scanlines
    // writes.
    image.channels = cinfo.output_components;
    image.pixels.assign(size_t(image.width) * image.height * image.channels, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.Row(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Reads on to the end-of-image marker, so damage after the last scanline is still reported.
    jpeg_finish_decompress(&cinfo);
    return true;
}

Bytes EncodeJpeg(Image image)
{
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    InstallJpegErrors(cinfo.err, errors);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const bool ok = CompressJpegGuarded(cinfo, errors, image, &buffer, &size);
    jpeg_destroy_compress(&cinfo);
    EXPECT_TRUE(ok) << errors.message;
    // A failed compression copies nothing, so a partial buffer is never returned as a file.
    Bytes file(buffer, buffer + (ok ? size : 0));
    // jpeg_mem_dest allocates with malloc and leaves the block to the caller.
    std::free(buffer);
    return file;
}

std::string DecodeJpeg(const Bytes &file, Image &image)
{
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    InstallJpegErrors(cinfo.err, errors);
    jpeg_create_decompress(&cinfo);
    const bool ok = DecompressJpegGuarded(cinfo, errors, file, image);
    jpeg_destroy_decompress(&cinfo);
    // Same contract as DecodePng: empty on success, and a non-empty message on any failure.
    return ok ? std::string() : std::string(errors.message[0] ? errors.message : "unnamed error");
}

TEST(JpegTest, RoundTripThroughMemoryStaysClose)
{
    // Pins the libjpeg API level the build is expected to provide.
    EXPECT_EQ(JPEG_LIB_VERSION, 80);
    // Neither 67 nor 41 is a multiple of JPEG's 8-pixel block size, so partial blocks at the edges
    // are exercised.
    const Image source = MakeTestImage(67, 41, 3);
    const Bytes file = EncodeJpeg(source);
    ASSERT_GT(file.size(), 2u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);

    Image decoded;
    ASSERT_EQ(DecodeJpeg(file, decoded), "");
    ASSERT_EQ(decoded.width, source.width);
    ASSERT_EQ(decoded.height, source.height);
    ASSERT_EQ(decoded.channels, 3);
    int worst = 0;
    double total = 0;
    for (size_t i = 0; i < source.pixels.size(); ++i) {
        const int difference = std::abs(int(decoded.pixels[i]) - int(source.pixels[i]));
        worst = std::max(worst, difference);
        total += difference;
    }
    // Bounds on the single worst sample and on the mean absolute difference over all samples.
    EXPECT_LE(worst, 24);
    EXPECT_LT(total / double(source.pixels.size()), 2.0);
}

TEST(JpegTest, BrokenFilesReportAnError)
{
    const Bytes good = EncodeJpeg(MakeTestImage(67, 41, 3));
    std::vector<BrokenInput> cases = CommonBreakage(good);
    // Byte 1 is the second byte of the start-of-image marker checked above.
    cases.push_back({"no start-of-image marker", WithByteFlipped(good, 1)});
    // Three quarters of the file ends inside the entropy-coded scan. libjpeg only warns there, and
    // JpegEmitMessage turns the warning into an error.
    cases.push_back({"cut in the scan", Prefix(good, good.size() * 3 / 4)});
    ExpectImagesRejected(cases, DecodeJpeg);
}

// ---------------------------------------------------------------- TIFF

tmsize_t TiffRead(thandle_t handle, void *data, tmsize_t size)
{
    // A short count at the end of the data is how libtiff sees end of file.
    return static_cast<tmsize_t>(static_cast<MemoryStream *>(handle)->Read(data, size_t(size)));
}

tmsize_t TiffWrite(thandle_t handle, void *data, tmsize_t size)
{
    static_cast<MemoryStream *>(handle)->Write(data, size_t(size));
    // Always reports the full size, since the stream grows as needed.
    return size;
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto *stream = static_cast<MemoryStream *>(handle);
    // On a refused seek, returns toff_t(-1), which has all bits set, instead of a position.
    return stream->Seek(int64_t(offset), whence) ? toff_t(stream->Tell()) : toff_t(-1);
}

// The stream belongs to the caller, so closing the handle releases nothing.
int TiffClose(thandle_t) { return 0; }

toff_t TiffSize(thandle_t handle) { return static_cast<MemoryStream *>(handle)->Size(); }

// Returning 0 refuses memory mapping, so libtiff reads through TiffRead.
int TiffMap(thandle_t, void **, toff_t *) { return 0; }

void TiffUnmap(thandle_t, void *, toff_t) {}

// Per-handle handlers keep libtiff off stderr and let the test see the
// message; returning 1 stops the global handlers from running too.
int TiffCaptureError(TIFF *, void *user, const char *module, const char *format, va_list arguments)
{
    char text[512];
    // Messages longer than the buffer are truncated by vsnprintf.
    std::vsnprintf(text, sizeof text, format, arguments);
    auto *messages = static_cast<std::string *>(user);
    *messages += std::string(module ? module : "") + ": " + text + "\n";
    return 1;
}

int TiffIgnoreWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// The errors string must outlive the returned handle, because the error handler appends to it on
// every later call. The options object is freed as soon as the handle is open.
TIFF *OpenTiff(MemoryStream &stream, const char *mode, std::string &errors)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffCaptureError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffIgnoreWarning, nullptr);
    TIFF *tiff = TIFFClientOpenExt("memory", mode, &stream, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                   TiffMap, TiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

Bytes EncodeTiff(Image image, int compression)
{
    MemoryStream stream;
    std::string errors;
    TIFF *tiff = OpenTiff(stream, "w", errors);
    EXPECT_NE(tiff, nullptr) << errors;
    if (!tiff) {
        return {};
    }
    // The one extra sample is marked as associated alpha, matching the premultiplied pixels
    // MakeTestImage produces.
    const uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // Several strips, so strip offsets and counts get exercised.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    for (uint32_t y = 0; y < image.height; ++y) {
        // TIFFWriteScanline returns 1 on success. The image must have four channels to match
        // SAMPLESPERPIXEL.
        EXPECT_EQ(TIFFWriteScanline(tiff, image.Row(y), y, 0), 1) << errors;
    }
    // Closing flushes the last strip and the directory. Errors raised there still reach the string
    // checked next.
    TIFFClose(tiff);
    EXPECT_EQ(errors, "");
    return stream.Contents();
}

std::string DecodeTiff(const Bytes &file, Image &image)
{
    MemoryStream stream(file);
    std::string errors;
    TIFF *tiff = OpenTiff(stream, "r", errors);
    if (!tiff) {
        // A failed open with no captured message still returns a non-empty string.
        return errors.empty() ? "open failed" : errors;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // Width and height stay 0 when a tag is missing, which leaves the raster empty.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> raster(size_t(width) * height);
    // Each raster entry packs one pixel's four 8-bit channels. TOPLEFT puts row 0 at the top, as
    // Image stores it. The final 0 keeps reading past errors, so damage is reported through the
    // handler and the return value.
    const int ok = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    if (!ok) {
        return errors.empty() ? "read failed" : errors;
    }
    image = Image{width, height, 4, std::vector<unsigned char>(raster.size() * 4)};
    for (size_t i = 0; i < raster.size(); ++i) {
        image.pixels[i * 4 + 0] = static_cast<unsigned char>(TIFFGetR(raster[i]));
        image.pixels[i * 4 + 1] = static_cast<unsigned char>(TIFFGetG(raster[i]));
        image.pixels[i * 4 + 2] = static_cast<unsigned char>(TIFFGetB(raster[i]));
        image.pixels[i * 4 + 3] = static_cast<unsigned char>(TIFFGetA(raster[i]));
    }
    // Returns any errors logged during an otherwise successful read, so the round-trip test fails
    // on them too.
    return errors;
}

TEST(TiffTest, RoundTripKeepsEveryPixelForEachCompression)
{
    // Deflate goes through zlib: a broken zlib link or libtiff built without it fails here.
    const struct {
        const char *name;
        int compression;
    } cases[] = {
        {"none", COMPRESSION_NONE},
        {"LZW", COMPRESSION_LZW},
        {"deflate", COMPRESSION_ADOBE_DEFLATE},
        {"PackBits", COMPRESSION_PACKBITS},
    };
    const Image source = MakeTestImage(29, 19, 4);
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // Asserts the codec is built in, so a missing codec fails here with its name instead of at
        // encoding.
        ASSERT_TRUE(TIFFIsCODECConfigured(static_cast<uint16_t>(entry.compression)));
        const Bytes file = EncodeTiff(source, entry.compression);
        Image decoded;
        ASSERT_EQ(DecodeTiff(file, decoded), "");
        EXPECT_EQ(decoded.width, source.width);
        EXPECT_EQ(decoded.height, source.height);
        EXPECT_EQ(decoded.pixels, source.pixels);
    }
}

TEST(TiffTest, BrokenFilesReportAnError)
{
    const Bytes good = EncodeTiff(MakeTestImage(29, 19, 4), COMPRESSION_ADOBE_DEFLATE);
    std::vector<BrokenInput> cases = CommonBreakage(good);
    // Byte 0 is the first byte of the two-byte byte-order mark, and the flip makes it invalid.
    cases.push_back({"bad byte-order mark", WithByteFlipped(good, 0)});
    // libtiff writes the directory after the pixels, so half a file has none.
    cases.push_back({"directory cut off", Prefix(good, good.size() / 2)});
    ExpectImagesRejected(cases, DecodeTiff);
}

// ---------------------------------------------------------------- audio

struct Tone {
    int channels;
    int rate;
    // In mono the second frequency is never read.
    double frequencies[2];  // one per channel
    // Frames per channel, so the sample count is frames * channels.
    int frames;
};

constexpr double kAmplitude = 0.5;

float ToneSample(const Tone &tone, int channel, int frame)
{
    // The phase is 2π f n / rate. An amplitude of 0.5 keeps peaks well away from ±1, and the RMS
    // of such a sine is 0.5 / √2, about 0.354.
    return float(kAmplitude * std::sin(2.0 * std::numbers::pi * tone.frequencies[channel] * frame / tone.rate));
}

// Frequency from the span between the first and last rising zero crossings
// (interpolated), and RMS level, of one channel of interleaved samples.
// The outer tenth is skipped: codecs smear the edges.
struct ToneStats {
    double frequency = 0;
    double rms = 0;
};

ToneStats Analyse(const std::vector<float> &samples, int channels, int channel, int rate)
{
    const size_t frames = samples.size() / size_t(channels);
    // For example, 22050 frames give a window from 2205 to 19845.
    const size_t begin = frames / 10;
    const size_t end = frames - frames / 10;
    auto at = [&](size_t frame) { return double(samples[frame * channels + channel]); };
    double first = -1;
    double last = -1;
    int crossings = 0;
    double energy = 0;
    for (size_t frame = begin; frame + 1 < end; ++frame) {
        energy += at(frame) * at(frame);
        if (at(frame) < 0 && at(frame + 1) >= 0) {
            // Interpolates linearly between the two samples. For example, -0.1 followed by 0.3
            // crosses at frame + 0.1 / 0.4 = frame + 0.25.
            const double where = double(frame) + at(frame) / (at(frame) - at(frame + 1));
            if (first < 0) {
                first = where;
            }
            last = where;
            ++crossings;
        }
    }
    ToneStats stats;
    if (crossings > 1) {
        // crossings - 1 whole cycles span last - first frames. A 440 Hz tone at 44100 Hz crosses
        // about every 100.2 frames. With fewer than two crossings the frequency stays 0, which
        // fails the comparison.
        stats.frequency = (crossings - 1) * double(rate) / (last - first);
    }
    stats.rms = std::sqrt(energy / double(end - begin));
    return stats;
}

void ExpectTone(const std::vector<float> &samples, const Tone &tone)
{
    for (int channel = 0; channel < tone.channels; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const ToneStats stats = Analyse(samples, tone.channels, channel, tone.rate);
        // Allows 2% on frequency and 10% on level. For example, 440 Hz may read 431.2 to 448.8,
        // and RMS 0.354 may read about 0.318 to 0.389.
        EXPECT_NEAR(stats.frequency, tone.frequencies[channel], tone.frequencies[channel] * 0.02);
        EXPECT_NEAR(stats.rms, kAmplitude / std::sqrt(2.0), kAmplitude / std::sqrt(2.0) * 0.1);
    }
}

void AppendPage(const ogg_page &page, Bytes &out)
{
    // Header then body is how a page is laid out in an Ogg file.
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Moves finished pages (or, with flush, everything buffered) into out.
void DrainPages(ogg_stream_state &stream, Bytes &out, bool flush)
{
    ogg_page page;
    // pageout emits only pages libogg considers full. flush also forces out a partly filled page.
    // Both return 0 when nothing is left.
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        AppendPage(page, out);
    }
}

// Two configurations: mono at 44.1 kHz, and stereo with a different tone per
// channel so swapped or mixed channels show up as a wrong frequency.
const Tone kTones[] = {
    {1, 44100, {440.0, 0.0}, 22050},
    {2, 48000, {440.0, 1000.0}, 24000},
};

// ---------------------------------------------------------------- Vorbis

Bytes EncodeVorbis(const Tone &tone)
{
    vorbis_info info;
    vorbis_info_init(&info);
    // 0.4 is the VBR quality on vorbisenc's -0.1 to 1 scale. A nonzero result means the requested
    // channels and rate were not accepted.
    EXPECT_EQ(vorbis_encode_init_vbr(&info, tone.channels, tone.rate, 0.4f), 0);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5157);

    Bytes out;
    ogg_packet identification, comments, codebooks;
    // The three header packets must precede all audio packets in the stream.
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    // The identification header sits alone on the first page, and audio
    // starts on a fresh page after the other two.
    ogg_stream_packetin(&stream, &identification);
    DrainPages(stream, out, true);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    DrainPages(stream, out, true);

    const int chunk = 1024;
    // The <= lets the loop make one extra pass with count 0 after the audio. For example, 22050
    // frames take 21 chunks of 1024 and one of 546. Then count is 0, wrote(0) ends the stream, and
    // done becomes 22051.
    for (int done = 0; done <= tone.frames;) {
        const int count = std::min(chunk, tone.frames - done);
        if (count > 0) {
            // vorbis_analysis_buffer hands out one array per channel, not interleaved samples.
            float **buffers = vorbis_analysis_buffer(&dsp, count);
            for (int channel = 0; channel < tone.channels; ++channel) {
                for (int i = 0; i < count; ++i) {
                    buffers[channel][i] = ToneSample(tone, channel, done + i);
                }
            }
        }
        // A zero count marks the end of the stream.
        vorbis_analysis_wrote(&dsp, count);
        done += count > 0 ? count : 1;
        // Each ready block is analysed and passed through the bitrate manager. Every packet it
        // releases goes into the stream, and full pages are drained as they appear.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                DrainPages(stream, out, false);
            }
        }
    }
    // Forces out the last partial page, which carries the end-of-stream packet.
    DrainPages(stream, out, true);

    // Cleared in reverse order of initialisation.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

size_t VorbisRead(void *data, size_t size, size_t count, void *source)
{
    // Converts fread-style items to bytes and back, returning only whole items. The size check
    // avoids dividing by zero.
    return size == 0 ? 0 : static_cast<MemoryStream *>(source)->Read(data, size * count) / size;
}

int VorbisSeek(void *source, ogg_int64_t offset, int whence)
{
    // fseek-style result: 0 on success, -1 on failure.
    return static_cast<MemoryStream *>(source)->Seek(offset, whence) ? 0 : -1;
}

long VorbisTell(void *source) { return long(static_cast<MemoryStream *>(source)->Tell()); }

struct DecodedAudio {
    int channels = 0;
    long rate = 0;
    int64_t declaredFrames = 0;  // what the stream's last granule position says
    std::vector<float> samples;  // interleaved
};

// Zero on success, else the negative code from ov_open_callbacks.
int DecodeVorbis(const Bytes &file, DecodedAudio &audio)
{
    MemoryStream stream(file);
    // With a seek callback the stream is seekable, which ov_pcm_total needs. No close callback is
    // given because the stream is a local that needs no closing.
    const ov_callbacks callbacks = {VorbisRead, VorbisSeek, nullptr, VorbisTell};
    OggVorbis_File vf;
    const int result = ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks);
    if (result != 0) {
        return result;
    }
    const vorbis_info *info = ov_info(&vf, -1);
    audio.channels = info->channels;
    audio.rate = info->rate;
    audio.declaredFrames = ov_pcm_total(&vf, -1);
    float **pcm = nullptr;
    int section = 0;
    long frames = 0;
    // Returns frames per channel in separate channel arrays, which are interleaved here. It
    // returns 0 at the end and a negative code on damage.
    while ((frames = ov_read_float(&vf, &pcm, 4096, &section)) > 0) {
        for (long i = 0; i < frames; ++i) {
            for (int channel = 0; channel < audio.channels; ++channel) {
                audio.samples.push_back(pcm[channel][i]);
            }
        }
    }
    ov_clear(&vf);
    // A negative last read result is passed on, so damage found mid-stream also counts as failure.
    return frames < 0 ? int(frames) : 0;
}

TEST(VorbisTest, EncodedToneDecodesWithItsLengthFrequencyAndLevel)
{
    for (const Tone &tone : kTones) {
        SCOPED_TRACE(std::to_string(tone.channels) + " channel(s) at " + std::to_string(tone.rate));
        const Bytes file = EncodeVorbis(tone);
        DecodedAudio audio;
        ASSERT_EQ(DecodeVorbis(file, audio), 0);
        EXPECT_EQ(audio.channels, tone.channels);
        EXPECT_EQ(audio.rate, tone.rate);
        // The last granule position trims the final block, so the length is exact.
        EXPECT_EQ(audio.declaredFrames, tone.frames);
        EXPECT_EQ(audio.samples.size(), size_t(tone.frames) * tone.channels);
        ExpectTone(audio.samples, tone);
    }
}

// ---------------------------------------------------------------- Opus

constexpr int kOpusRate = 48000;
constexpr int kOpusFrame = 960;  // 20 ms

void AppendLittleEndian(Bytes &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        // Lowest byte first. For example, 312 in two bytes gives 0x38 then 0x01.
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// The packet points into data without a copy, so data must stay alive until ogg_stream_packetin
// has taken the packet.
ogg_packet MakePacket(Bytes &data, int64_t packetNumber, int64_t granule, bool first, bool last)
{
    ogg_packet packet{};
    packet.packet = data.data();
    packet.bytes = long(data.size());
    packet.b_o_s = first ? 1 : 0;
    packet.e_o_s = last ? 1 : 0;
    packet.granulepos = granule;
    packet.packetno = packetNumber;
    return packet;
}

// An Ogg Opus stream: OpusHead alone on the first page, OpusTags ending the
// second, then one 20 ms packet per frame. Granule positions count 48 kHz
// samples including the pre-skip; the last one trims the padding at the end.
// headVersion lets a test write a header from an incompatible future version.
Bytes EncodeOggOpus(const Tone &tone, uint8_t headVersion = 1)
{
    int error = 0;
    OpusEncoder *encoder = opus_encoder_create(kOpusRate, tone.channels, OPUS_APPLICATION_AUDIO, &error);
    EXPECT_EQ(error, OPUS_OK);
    if (!encoder) {
        return {};
    }
    // 64 kbit/s per channel.
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000 * tone.channels));
    opus_int32 preSkip = 0;
    // The encoder's lookahead is written to OpusHead as the pre-skip, the number of leading
    // decoded samples the player drops.
    opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&preSkip));

    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x0905);
    Bytes out;

    // Magic, version, channel count, then pre-skip (2 bytes), input rate (4), gain (2) and mapping
    // family (1): 19 bytes in all.
    Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', headVersion, static_cast<unsigned char>(tone.channels)};
    AppendLittleEndian(head, uint32_t(preSkip), 2);
    AppendLittleEndian(head, uint32_t(tone.rate), 4);
    AppendLittleEndian(head, 0, 2);  // output gain
    head.push_back(0);               // channel mapping family: mono or stereo
    ogg_packet packet = MakePacket(head, 0, 0, true, false);
    ogg_stream_packetin(&stream, &packet);
    DrainPages(stream, out, true);

    const char vendor[] = "Quarn smoke test";
    Bytes tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    // sizeof includes the terminating NUL, hence the - 1 for both length and bytes.
    AppendLittleEndian(tags, sizeof vendor - 1, 4);
    tags.insert(tags.end(), vendor, vendor + sizeof vendor - 1);
    AppendLittleEndian(tags, 0, 4);  // no user comments
    packet = MakePacket(tags, 1, 0, false, false);
    ogg_stream_packetin(&stream, &packet);
    DrainPages(stream, out, true);

    // The encoder delays its output by the pre-skip, so feed that much
    // silence after the tone and round up to whole frames.
    const int64_t endGranule = preSkip + tone.frames;
    // Rounds up to whole 20 ms frames. For example, with a pre-skip of 100 and 24000 frames, 24100
    // / 960 needs 26 frames, the last padded with silence.
    const int frameCount = int((endGranule + kOpusFrame - 1) / kOpusFrame);
    std::vector<float> pcm(size_t(frameCount) * kOpusFrame * tone.channels, 0.0f);
    for (int frame = 0; frame < tone.frames; ++frame) {
        for (int channel = 0; channel < tone.channels; ++channel) {
            pcm[size_t(frame) * tone.channels + channel] = ToneSample(tone, channel, frame);
        }
    }
    // Each encoded frame is written into this 4000-byte scratch buffer.
    Bytes encoded(4000);
    for (int i = 0; i < frameCount; ++i) {
        const opus_int32 bytes = opus_encode_float(encoder, &pcm[size_t(i) * kOpusFrame * tone.channels], kOpusFrame,
                                                   encoded.data(), opus_int32(encoded.size()));
        EXPECT_GT(bytes, 0);
        // opus_encode_float returns a byte count or a negative error. Clamping at 0 keeps this
        // range valid even when the expectation above fails.
        Bytes body(encoded.begin(), encoded.begin() + std::max(bytes, opus_int32(0)));
        const bool last = i == frameCount - 1;
        // Each packet's granule is its end position, capped at endGranule. In the example above,
        // 26 * 960 = 24960 becomes 24100 on the last packet. Packet numbers start at 2, after the
        // two headers.
        packet = MakePacket(body, 2 + i, std::min<int64_t>(int64_t(i + 1) * kOpusFrame, endGranule), false, last);
        ogg_stream_packetin(&stream, &packet);
        DrainPages(stream, out, false);
    }
    DrainPages(stream, out, true);
    ogg_stream_clear(&stream);
    opus_encoder_destroy(encoder);
    return out;
}

// Zero on success, else opusfile's negative error code.
int DecodeOpus(const Bytes &file, DecodedAudio &audio)
{
    int error = 0;
    // Opens straight from the bytes, without a stream or callbacks.
    OggOpusFile *of = op_open_memory(file.data(), file.size(), &error);
    if (!of) {
        // Falls back to -1 so a failed open is negative even if no error code was set.
        return error < 0 ? error : -1;
    }
    audio.channels = op_channel_count(of, -1);
    audio.rate = long(op_head(of, -1)->input_sample_rate);
    audio.declaredFrames = op_pcm_total(of, -1);
    // 5760 samples per channel is the longest one Opus packet decodes to (120 ms at 48 kHz), sized
    // here for two channels.
    std::vector<opus_int16> buffer(size_t(5760) * 2);
    int frames = 0;
    // op_read returns samples per channel, interleaved, 0 at the end and negative on error.
    while ((frames = op_read(of, buffer.data(), int(buffer.size()), nullptr)) > 0) {
        for (size_t i = 0; i < size_t(frames) * audio.channels; ++i) {
            // Scales 16-bit samples into [-1, 1) for Analyse.
            audio.samples.push_back(buffer[i] / 32768.0f);
        }
    }
    op_free(of);
    return frames < 0 ? frames : 0;
}

TEST(OpusTest, EncodedToneDecodesWithItsLengthFrequencyAndLevel)
{
    for (Tone tone : kTones) {
        // Opus always runs at 48 kHz; the rate in the header is informational only.
        tone.frames = tone.frames * kOpusRate / tone.rate;
        tone.rate = kOpusRate;
        SCOPED_TRACE(std::to_string(tone.channels) + " channel(s)");
        const Bytes file = EncodeOggOpus(tone);
        DecodedAudio audio;
        ASSERT_EQ(DecodeOpus(file, audio), 0);
        EXPECT_EQ(audio.channels, tone.channels);
        EXPECT_EQ(audio.rate, kOpusRate);
        // opusfile removes the pre-skip and the end trim, leaving exactly the input.
        EXPECT_EQ(audio.declaredFrames, tone.frames);
        EXPECT_EQ(audio.samples.size(), size_t(tone.frames) * tone.channels);
        ExpectTone(audio.samples, tone);
    }
}

// ---------------------------------------------------------------- broken Ogg

// Both Ogg decoders reject the same damage, and each rejects the other's codec.
TEST(OggAudioTest, BrokenStreamsReportAnError)
{
    // A quarter second of mono at 48 kHz, 12000 frames, usable by both encoders.
    const Tone tone = {1, kOpusRate, {440.0, 0.0}, kOpusRate / 4};
    const Bytes vorbis = EncodeVorbis(tone);
    const Bytes opus = EncodeOggOpus(tone);

    std::vector<BrokenInput> vorbisCases = CommonBreakage(vorbis);
    // A valid Ogg stream of the wrong codec, so rejection has to come from the codec headers
    // rather than the Ogg framing.
    vorbisCases.push_back({"Opus stream", opus});
    // The first page: a one-segment page header (28 bytes) and the 30-byte
    // identification header, without the comment and codebook headers.
    vorbisCases.push_back({"first page only", Prefix(vorbis, 58)});
    {
        SCOPED_TRACE("Vorbis decoder");
        ExpectAllRejected(vorbisCases, [](const Bytes &bytes) {
            DecodedAudio audio;
            return DecodeVorbis(bytes, audio) < 0;
        });
    }

    std::vector<BrokenInput> opusCases = CommonBreakage(opus);
    opusCases.push_back({"Vorbis stream", vorbis});
    // 0x10 sets the upper four bits of the version byte, which Ogg Opus treats as the major
    // version.
    opusCases.push_back({"header from a future major version", EncodeOggOpus(tone, 0x10)});
    {
        SCOPED_TRACE("Opus decoder");
        ExpectAllRejected(opusCases, [](const Bytes &bytes) {
            DecodedAudio audio;
            return DecodeOpus(bytes, audio) < 0;
        });
    }
}

// ---------------------------------------------------------------- Theora

struct StoredPacket {
    Bytes data;
    // Only the data pointer is redirected. The other fields are kept from the encoder's packet.
    ogg_packet packet;  // points into data once stored
};

void StorePacket(std::vector<StoredPacket> &packets, const ogg_packet &packet)
{
    // The encoder reuses its packet buffer, so keep a copy.
    packets.push_back({Bytes(packet.packet, packet.packet + packet.bytes), packet});
    // Repoints the packet at the copy. Moving a vector keeps its heap buffer, and the caller's
    // reserve(4) avoids reallocation anyway.
    packets.back().packet.packet = packets.back().data.data();
}

constexpr int kTheoraWidth = 64;
constexpr int kTheoraHeight = 48;

// The maximum is 40 + 126 + 47 = 213 on the 64x48 frame, so the value never wraps.
unsigned char TheoraLuma(int x, int y) { return static_cast<unsigned char>(40 + 2 * x + y); }

// Headers then one intra frame of a luma gradient with neutral chroma.
std::vector<StoredPacket> EncodeTheoraFrame()
{
    th_info info;
    th_info_init(&info);
    // Frame size equals picture size, and both 64 and 48 are multiples of 16, as Theora frame
    // dimensions must be.
    info.frame_width = info.pic_width = kTheoraWidth;
    info.frame_height = info.pic_height = kTheoraHeight;
    info.pic_x = info.pic_y = 0;
    info.colorspace = TH_CS_UNSPECIFIED;
    // In 4:2:0, each chroma plane is half the luma size in both directions: 32x24 here.
    info.pixel_fmt = TH_PF_420;
    // Quality on Theora's 0 to 63 scale.
    info.quality = 48;
    info.fps_numerator = 25;
    info.fps_denominator = 1;
    info.aspect_numerator = info.aspect_denominator = 1;
    th_enc_ctx *encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    EXPECT_NE(encoder, nullptr);
    if (!encoder) {
        return {};
    }
    std::vector<StoredPacket> packets;
    packets.reserve(4);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    // Returns a positive value for each header packet and 0 once all are out. The tests expect
    // three.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        StorePacket(packets, packet);
    }
    th_comment_clear(&comment);

    Bytes luma(kTheoraWidth * kTheoraHeight);
    for (int y = 0; y < kTheoraHeight; ++y) {
        for (int x = 0; x < kTheoraWidth; ++x) {
            luma[size_t(y) * kTheoraWidth + x] = TheoraLuma(x, y);
        }
    }
    // 128 is neutral chroma for 8-bit samples.
    Bytes chroma(kTheoraWidth * kTheoraHeight / 4, 128);
    th_ycbcr_buffer frame;
    // Each plane is width, height, stride and data. Luma rows are packed, so the stride equals the
    // width.
    frame[0] = {kTheoraWidth, kTheoraHeight, kTheoraWidth, luma.data()};
    frame[1] = {kTheoraWidth / 2, kTheoraHeight / 2, kTheoraWidth / 2, chroma.data()};
    frame[2] = frame[1];
    EXPECT_EQ(th_encode_ycbcr_in(encoder, frame), 0);
    // The 1 marks this frame as the last. Its packet is stored only if the encoder emits one,
    // which the size check in the tests catches.
    if (th_encode_packetout(encoder, 1, &packet) > 0) {
        StorePacket(packets, packet);
    }
    th_encode_free(encoder);
    return packets;
}

TEST(TheoraTest, LibraryReportsItsVersionAndRefusesADecoderWithoutHeaders)
{
    ASSERT_NE(th_version_string(), nullptr);
    EXPECT_NE(std::strlen(th_version_string()), 0u);
    EXPECT_STREQ(theora_version_string(), th_version_string());
    EXPECT_GE(th_version_number(), 0x00030200u);

    th_info info;
    th_info_init(&info);
    // Without setup data from the headers, no decoder is created.
    EXPECT_EQ(th_decode_alloc(&info, nullptr), nullptr);
    th_info_clear(&info);
}

TEST(TheoraTest, EncodedFrameDecodesToTheSameLuma)
{
    const std::vector<StoredPacket> packets = EncodeTheoraFrame();
    ASSERT_EQ(packets.size(), 4u);  // three headers and the frame

    th_info info;
    th_info_init(&info);
    th_comment comment;
    th_comment_init(&comment);
    th_setup_info *setup = nullptr;
    for (size_t i = 0; i < 3; ++i) {
        // A copy, since th_decode_headerin takes a non-const packet. Each header must return a
        // positive value.
        ogg_packet header = packets[i].packet;
        EXPECT_GT(th_decode_headerin(&info, &comment, &setup, &header), 0) << "header " << i;
    }
    EXPECT_EQ(info.pic_width, uint32_t(kTheoraWidth));
    EXPECT_EQ(info.pic_height, uint32_t(kTheoraHeight));
    th_dec_ctx *decoder = th_decode_alloc(&info, setup);
    // Info, comment and setup are released once the decoder exists. Only the decoder is used from
    // here on.
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    ASSERT_NE(decoder, nullptr);

    ogg_int64_t granule = -1;
    EXPECT_EQ(th_decode_packetin(decoder, &packets[3].packet, &granule), 0);
    th_ycbcr_buffer frame;
    // The decoded frame's planes belong to the decoder and are read before th_decode_free.
    ASSERT_EQ(th_decode_ycbcr_out(decoder, frame), 0);
    ASSERT_EQ(frame[0].width, kTheoraWidth);
    ASSERT_EQ(frame[0].height, kTheoraHeight);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < kTheoraHeight; ++y) {
        for (int x = 0; x < kTheoraWidth; ++x) {
            // Decoded rows are addressed through the decoder's stride, which need not equal the
            // width.
            const int difference = std::abs(int(frame[0].data[y * frame[0].stride + x]) - int(TheoraLuma(x, y)));
            worst = std::max(worst, difference);
            total += difference;
        }
    }
    // Bounds on the single worst luma sample and on the mean absolute difference.
    EXPECT_LE(worst, 16);
    EXPECT_LT(total / (kTheoraWidth * kTheoraHeight), 2.0);
    th_decode_free(decoder);
}

TEST(TheoraTest, BrokenHeaderPacketsAreRejected)
{
    const std::vector<StoredPacket> packets = EncodeTheoraFrame();
    ASSERT_EQ(packets.size(), 4u);
    // The first stored packet is the identification header, the one the decoder has to see first.
    const Bytes &identification = packets[0].data;
    std::vector<BrokenInput> cases = CommonBreakage(identification);
    // Compressed frame data offered as the first header.
    cases.push_back({"not a header packet", packets[3].data});
    // Takes each case by value because MakePacket needs writable data. Each case is offered as the
    // first packet of a stream.
    ExpectAllRejected(cases, [](Bytes bytes) {
        th_info info;
        th_info_init(&info);
        th_comment comment;
        th_comment_init(&comment);
        th_setup_info *setup = nullptr;
        ogg_packet packet = MakePacket(bytes, 0, 0, true, false);
        const int result = th_decode_headerin(&info, &comment, &setup, &packet);
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        // Only a negative result counts as rejection.
        return result < 0;
    });
}

}  // namespace
