// The engine's side of libjpeg: the JPEG reader of the built-in reader table
// (ReadJpegImage), the Exif block query, and the JPEG writer behind
// SaveBaseImageAsJpeg. The library reads through a source manager over the
// caller's STREAMACCESS and writes through a destination manager over an
// output file; its errors come back here through longjmp, and every way out
// releases the library record, the pixel block and the file.
//
// The library is built as version 80 here, so the records are created with
// the jpeg_create_* macros, which pass this build's version and record sizes.

#include "Image/QnUseCLibCodec.h"

#include "Base/QnCharWide.h"
#include "File/QnFileOutput.h"
#include "Base/QnMemory.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace Quarn {

using namespace CodecGlue;

namespace {

constexpr size_t JPEG_BUFFER_BYTES = 4096;
// Each 8 x 8 block costs at least a bit of the stream, so a stream cannot
// honestly promise more pixels than this per byte.
constexpr int64_t JPEG_PIXELS_PER_BYTE = 512;
// A progressive file redecodes its whole coefficient store per scan: beyond
// this many scans a small damaged file could keep the decoder busy for ages.
constexpr int JPEG_MAX_SCANS = 500;

// The standard error manager, whose error_exit jumps back to the call that
// set the jump point instead of ending the process.
struct JpegErrorRecord {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Messages have nowhere to go in a windowed program: they are dropped.
void QuietOutputMessage(j_common_ptr) {}

[[noreturn]] void JumpOnError(j_common_ptr info)
{
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<JpegErrorRecord *>(info->err)->jump, 1);
}

void InstallErrorRecord(JpegErrorRecord &error)
{
    jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOnError;
    error.manager.output_message = QuietOutputMessage;
}

// ---- Source manager over a stream -------------------------------------------------------

struct JpegSourceRecord {
    jpeg_source_mgr manager;
    STREAMACCESS *stream;
    JOCTET *buffer;
    int64_t end;        // the stream's end, found at set-up
    int startOfFile;
};

JpegSourceRecord *SourceOf(j_decompress_ptr info) { return reinterpret_cast<JpegSourceRecord *>(info->src); }

void InitSource(j_decompress_ptr info) { SourceOf(info)->startOfFile = 1; }

boolean FillInputBuffer(j_decompress_ptr info)
{
    JpegSourceRecord *src = SourceOf(info);
    const int64_t left = src->end - src->stream->ops.Tell(src->stream->handle);
    size_t got = 0;
    if (left > 0) {
        const size_t want = left > int64_t(JPEG_BUFFER_BYTES) - 1 ? JPEG_BUFFER_BYTES : size_t(left);
        got = src->stream->ops.Read(src->buffer, 1, want, src->stream->handle);
    }
    if (got == 0) {
        // An empty file is an error; a file ending early is finished with an
        // end-of-image marker, so what was decoded so far is kept.
        if (src->startOfFile != 0) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->manager.next_input_byte = src->buffer;
    src->manager.bytes_in_buffer = got;
    src->startOfFile = 0;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0) return;
    jpeg_source_mgr *src = info->src;
    while (size_t(count) > src->bytes_in_buffer) {
        count -= long(src->bytes_in_buffer);
        FillInputBuffer(info);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

void InstallSource(j_decompress_ptr info, STREAMACCESS *stream, int64_t end)
{
    auto *src = static_cast<JpegSourceRecord *>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegSourceRecord)));
    src->buffer = static_cast<JOCTET *>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, JPEG_BUFFER_BYTES));
    src->stream = stream;
    src->end = end;
    src->startOfFile = 1;
    src->manager.init_source = InitSource;
    src->manager.fill_input_buffer = FillInputBuffer;
    src->manager.skip_input_data = SkipInputData;
    src->manager.resync_to_restart = jpeg_resync_to_restart;
    src->manager.term_source = TermSource;
    src->manager.next_input_byte = nullptr;
    src->manager.bytes_in_buffer = 0;
    info->src = &src->manager;
}

void LimitScans(j_common_ptr info)
{
    auto *d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > JPEG_MAX_SCANS) ERREXIT1(info, JERR_NOT_COMPILED, d->input_scan_number);
}

// Everything a read keeps across the jump point, in one record whose address
// the library holds, so nothing lives only in registers when it jumps back.
struct JpegReadRecord {
    jpeg_decompress_struct info;
    JpegErrorRecord error;
    jpeg_progress_mgr progress;
    uint8_t *pixels;
};

// CMYK samples (as the library delivers Adobe files) to blue, green, red.
void CmykRowToBgr(const JSAMPLE *in, uint8_t *out, int width)
{
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = uint8_t(in[3] * in[2] / 255);
        out[1] = uint8_t(in[3] * in[1] / 255);
        out[2] = uint8_t(in[3] * in[0] / 255);
    }
}

int DecodeJpeg(JpegReadRecord &r, int64_t streamBytes, BASEIMAGE *image)
{
    jpeg_decompress_struct &info = r.info;
    if (int64_t(info.image_width) * info.image_height > JPEG_PIXELS_PER_BYTE * streamBytes) return -1;
    // Three-component output comes in the engine's byte order straight from
    // the colour converter: the same values as RGB swapped afterwards.
    if (info.out_color_space == JCS_RGB) info.out_color_space = JCS_EXT_BGR;
    r.progress.progress_monitor = LimitScans;
    info.progress = &r.progress;
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    if (components != 1 && components != 3 && components != 4) return -1;
    const int bytes = components == 4 ? 3 : components;
    const int width = int(info.output_width), height = int(info.output_height);
    const int64_t pitch = int64_t(width) * bytes;
    if (pitch * height > MAX_IMAGE_BYTES) return -1;
    r.pixels = static_cast<uint8_t *>(QN_ALLOC(size_t(pitch * height)));
    if (r.pixels == nullptr) return -1;
    JSAMPARRAY sample = nullptr;
    if (components == 4)
        sample = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                           JDIMENSION(width) * 4, 1);
    while (info.output_scanline < info.output_height) {
        uint8_t *row = r.pixels + pitch * info.output_scanline;
        if (components == 4) {
            if (jpeg_read_scanlines(&info, sample, 1) != 1) return -1;
            CmykRowToBgr(sample[0], row, width);
        } else {
            JSAMPROW rows[1] = {row};
            if (jpeg_read_scanlines(&info, rows, 1) != 1) return -1;
        }
    }
    jpeg_finish_decompress(&info);
    if (components == 1) SetGrayColorFormat(&image->format);
    else SetRgb8ColorFormat(&image->format);
    image->width = width;
    image->height = height;
    image->pitch = int(pitch);
    image->pixels = r.pixels;
    r.pixels = nullptr;
    return 0;
}

// The saved APP1 marker when it is an Exif block.
int TakeExif(const jpeg_decompress_struct &info, void *buffer, int bufferSize)
{
    const jpeg_saved_marker_ptr m = info.marker_list;
    if (m == nullptr || m->marker != JPEG_APP0 + 1 || m->data_length <= 5) return -1;
    if (std::memcmp(m->data, "Exif\0\0", 6) != 0) return -1;
    const int length = int(m->data_length);
    if (buffer == nullptr) return length;
    if (bufferSize < length) return -1;
    std::memcpy(buffer, m->data, size_t(length));
    return length;
}

} // namespace

int ReadJpegImageBody(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly, int exifMode, void *exifBuffer,
                      int exifBufferSize)
{
    uint8_t first = 0;
    const bool gotFirst = ReadExactly(stream, &first, 1);
    stream->ops.Seek(stream->handle, 0, 0, 0);
    if (!gotFirst || first != 0xFF) return -1;   // libjpeg decides the rest
    const int64_t here = stream->ops.Tell(stream->handle);
    const int64_t end = StreamEnd(stream);
    if (end < 0) return -1;

    JpegReadRecord r;
    std::memset(&r, 0, sizeof r);
    InstallErrorRecord(r.error);
    r.info.err = &r.error.manager;
    r.info.client_data = &r;
    if (setjmp(r.error.jump) != 0) {
        jpeg_destroy_decompress(&r.info);
        if (r.pixels != nullptr) QN_FREE(r.pixels);
        return -1;
    }
    jpeg_create_decompress(&r.info);
    InstallSource(&r.info, stream, end);
    if (exifMode == 1) jpeg_save_markers(&r.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&r.info, TRUE);

    int result = 0;
    if (exifMode == 1) {
        result = TakeExif(r.info, exifBuffer, exifBufferSize);
    } else if (headerOnly != 0) {
        std::memset(&image->format, 0, sizeof image->format);
        image->width = int(r.info.image_width);
        image->height = int(r.info.image_height);
        image->pitch = 0;
        image->pixels = nullptr;
    } else {
        result = DecodeJpeg(r, end - here, image);
    }
    jpeg_destroy_decompress(&r.info);
    if (r.pixels != nullptr) QN_FREE(r.pixels);
    return result;
}

int ReadJpegImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly)
{
    return ReadJpegImageBody(stream, image, headerOnly, 0, nullptr, 0);
}

// ---- Exif ---------------------------------------------------------------------------------

int GetJpegExifData(const wchar_t *path, const void *memImage, int memSize, void *buffer, int bufferSize)
{
    IMAGELOADPARAM param;
    InitImageLoadParam(&param, 0);
    STREAMACCESS stream{};
    if (path != nullptr) {
        if (param.fileAccess.Open == nullptr) return -1;
        stream.ops = param.fileStreamOps;
        stream.handle = param.fileAccess.Open(path, 0, 1, 0);
    } else {
        stream.ops = param.memStreamOps;
        stream.handle = MemStreamOpen(memImage, memSize);
    }
    if (stream.handle == 0 || stream.handle == -1) return -1;
    BASEIMAGE unused{};
    const int result = ReadJpegImageBody(&stream, &unused, 0, 1, buffer, bufferSize);
    stream.ops.Close(stream.handle);
    return result;
}

int GetJpegExifDataA(const char *path, void *buffer, int bufferSize)
{
    const WideText wide(path);
    if (wide.get() == nullptr) return -1;
    return GetJpegExifData(wide.get(), nullptr, 0, buffer, bufferSize);
}

// ---- Writer ---------------------------------------------------------------------------------

namespace {

struct JpegDestinationRecord {
    jpeg_destination_mgr manager;
    OutputFileHandle file;
    JOCTET *buffer;
};

JpegDestinationRecord *DestinationOf(j_compress_ptr info)
{
    return reinterpret_cast<JpegDestinationRecord *>(info->dest);
}

void InitDestination(j_compress_ptr info)
{
    JpegDestinationRecord *dest = DestinationOf(info);
    dest->buffer = static_cast<JOCTET *>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, JPEG_BUFFER_BYTES));
    dest->manager.next_output_byte = dest->buffer;
    dest->manager.free_in_buffer = JPEG_BUFFER_BYTES;
}

// A write the system cut short ends the save with an error.
void WriteOrFail(j_compress_ptr info, size_t bytes)
{
    JpegDestinationRecord *dest = DestinationOf(info);
    if (bytes != 0 && WriteOutputFile(dest->file, dest->buffer, int(bytes), nullptr) != 0)
        ERREXIT(info, JERR_FILE_WRITE);
}

boolean EmptyOutputBuffer(j_compress_ptr info)
{
    WriteOrFail(info, JPEG_BUFFER_BYTES);
    DestinationOf(info)->manager.next_output_byte = DestinationOf(info)->buffer;
    DestinationOf(info)->manager.free_in_buffer = JPEG_BUFFER_BYTES;
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    WriteOrFail(info, JPEG_BUFFER_BYTES - DestinationOf(info)->manager.free_in_buffer);
}

struct JpegWriteRecord {
    jpeg_compress_struct info;
    JpegErrorRecord error;
    JpegDestinationRecord *destination;
    OutputFileHandle file;
    uint8_t *rows;
    JSAMPROW *rowPointers;
};

void ReleaseWrite(JpegWriteRecord &w)
{
    jpeg_destroy_compress(&w.info);
    if (w.file != nullptr) CloseOutputFile(w.file);
    if (w.rows != nullptr) QN_FREE(w.rows);
    if (w.rowPointers != nullptr) QN_FREE(w.rowPointers);
}

} // namespace

int SaveJpegFile(const wchar_t *path, const char *narrowPath, BASEIMAGE *image, int quality, int)
{
    wchar_t wide[512];
    const wchar_t *target = ChooseWidePath(path, narrowPath, wide, sizeof wide);
    if (target == nullptr || image == nullptr) return -1;
    OutputFileHandle file = CreateOutputFile(target);
    if (file == nullptr) return -1;

    JpegWriteRecord w;
    std::memset(&w, 0, sizeof w);
    w.file = file;
    InstallErrorRecord(w.error);
    w.info.err = &w.error.manager;
    w.info.client_data = &w;
    if (setjmp(w.error.jump) != 0) {
        ReleaseWrite(w);
        return -1;
    }
    jpeg_create_compress(&w.info);
    w.destination = static_cast<JpegDestinationRecord *>((*w.info.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&w.info), JPOOL_PERMANENT, sizeof(JpegDestinationRecord)));
    w.destination->file = w.file;
    w.destination->manager.init_destination = InitDestination;
    w.destination->manager.empty_output_buffer = EmptyOutputBuffer;
    w.destination->manager.term_destination = TermDestination;
    w.info.dest = &w.destination->manager;

    w.info.image_width = JDIMENSION(image->width);
    w.info.image_height = JDIMENSION(image->height);
    w.info.input_components = 3;
    w.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&w.info);
    jpeg_set_quality(&w.info, quality, TRUE);
    jpeg_start_compress(&w.info, TRUE);

    w.rows = BuildRgbRows(image, 3);
    w.rowPointers = static_cast<JSAMPROW *>(QN_ALLOC(sizeof(JSAMPROW) * size_t(image->height > 0 ? image->height : 1)));
    if (w.rows == nullptr || w.rowPointers == nullptr) {
        ReleaseWrite(w);
        return -1;
    }
    for (int y = 0; y < image->height; ++y) w.rowPointers[y] = w.rows + size_t(y) * size_t(image->width) * 3;
    jpeg_write_scanlines(&w.info, w.rowPointers, JDIMENSION(image->height));
    jpeg_finish_compress(&w.info);
    const int closed = CloseOutputFile(w.file);
    w.file = nullptr;
    ReleaseWrite(w);
    return closed != 0 ? 0 : -1;
}

int SaveBaseImageAsJpeg(const wchar_t *path, BASEIMAGE *image, int quality, int reserved)
{
    return SaveJpegFile(path, nullptr, image, quality, reserved);
}

int SaveBaseImageAsJpegA(const char *path, BASEIMAGE *image, int quality, int reserved)
{
    return SaveJpegFile(nullptr, path, image, quality, reserved);
}

} // namespace Quarn
