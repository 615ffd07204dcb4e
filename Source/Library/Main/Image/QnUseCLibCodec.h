// What the engine's glue over libjpeg, libpng and libtiff shares: the limits
// that keep a read's allocations within what its stream can hold, the rows
// the writers hand to the libraries, and the stream's bytes left.
#pragma once

#include "Quarn/QnImageCodec.h"
#include "Quarn/QnImageRead.h"

#include <cstdint>

namespace Quarn {
namespace CodecGlue {

// Largest pixel block a reader makes (pitch x height stays an int).
constexpr int64_t MAX_IMAGE_BYTES = 0x7FFFFFFF;

// The stream's end position, learnt by seeking to the end and back to where
// it was; -1 when the stream cannot tell.
int64_t StreamEnd(STREAMACCESS *stream);

// Reads exactly bytes bytes; false for a short read.
bool ReadExactly(STREAMACCESS *stream, void *out, size_t bytes);

// Every row of the image as 8-bit R, G, B (channels 3) or R, G, B, A
// (channels 4), rows one after another, in one QN_ALLOC block; null when
// memory is short or the image cannot be read pixel by pixel.
uint8_t *BuildRgbRows(BASEIMAGE *image, int channels);

// The wide path, or the narrow one converted into buffer when path is null.
const wchar_t *ChooseWidePath(const wchar_t *path, const char *narrowPath, wchar_t *buffer, int bufferBytes);

} // namespace CodecGlue

// The JPEG reader's full form: with exifMode 1 it returns the file's Exif
// block (as GetJpegExifData) instead of an image.
int ReadJpegImageBody(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly, int exifMode, void *exifBuffer,
                      int exifBufferSize);
} // namespace Quarn
