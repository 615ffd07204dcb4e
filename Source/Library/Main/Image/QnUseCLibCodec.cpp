// Helpers shared by the JPEG, PNG and TIFF glue: stream size and exact reads
// over a STREAMACCESS, the 8-bit rows the writers feed to the libraries, and
// the choice between a wide and a narrow path.

#include "Image/QnUseCLibCodec.h"

#include "Base/QnCharWide.h"
#include "File/QnFile.h"
#include "Base/QnMemory.h"

namespace Quarn {
namespace CodecGlue {

int64_t StreamEnd(STREAMACCESS *stream)
{
    const int64_t here = stream->ops.Tell(stream->handle);
    if (here < 0 || stream->ops.Seek(stream->handle, 0, 0, 2) != 0) return -1;
    const int64_t end = stream->ops.Tell(stream->handle);
    if (stream->ops.Seek(stream->handle, int(uint32_t(here)), int(here >> 32), 0) != 0) return -1;
    return end;
}

bool ReadExactly(STREAMACCESS *stream, void *out, size_t bytes)
{
    return bytes == 0 || stream->ops.Read(out, 1, bytes, stream->handle) == bytes;
}

uint8_t *BuildRgbRows(BASEIMAGE *image, int channels)
{
    if (image->width <= 0 || image->height <= 0) return nullptr;
    const int64_t bytes = int64_t(image->width) * channels * image->height;
    if (bytes > MAX_IMAGE_BYTES) return nullptr;
    auto *rows = static_cast<uint8_t *>(QN_ALLOC(size_t(bytes)));
    if (rows == nullptr) return nullptr;
    uint8_t *out = rows;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            // Formats without some channel leave it alone: black and opaque.
            int v[4] = {0, 0, 0, 255};
            if (GetBaseImagePixelRgba(image, x, y, &v[0], &v[1], &v[2], &v[3]) != 0) {
                QN_FREE(rows);
                return nullptr;
            }
            // Float pixels may read beyond 0..255.
            for (int c = 0; c < channels; ++c) *out++ = uint8_t(v[c] < 0 ? 0 : v[c] > 255 ? 255 : v[c]);
        }
    }
    return rows;
}

const wchar_t *ChooseWidePath(const wchar_t *path, const char *narrowPath, wchar_t *buffer, int bufferBytes)
{
    if (path != nullptr) return path;
    return PathToWide(narrowPath, buffer, bufferBytes);
}

} // namespace CodecGlue
} // namespace Quarn
