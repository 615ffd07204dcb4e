// Stream helpers and the bounds-checked cursor shared by the engine's own
// image readers (TGA, "BGRA", BMP): every reader fetches the data it needs
// into one block and walks it only through DataBlock, so a short or mutated
// file can never make it read past what was read.
#pragma once

#include "Quarn/QnImageRead.h"
#include "Base/QnMemory.h"

#include <cstdint>
#include <cstring>

namespace Quarn {
namespace ImageReaderData {

// The dispatcher hands every reader a stream at offset 0: the header is read
// from there, and no reader seeks back to 0 itself.
inline bool ReadHeader(STREAMACCESS *s, void *out, size_t bytes) { return s->ops.Read(out, bytes, 1, s->handle) == 1; }

// The stream's size, learnt by seeking to its end.
inline int64_t StreamSize(STREAMACCESS *s)
{
    if (s->ops.Seek(s->handle, 0, 0, 2) != 0) return -1;
    return s->ops.Tell(s->handle);
}

inline bool ReadAt(STREAMACCESS *s, int64_t offset, void *out, size_t bytes)
{
    if (offset < 0 || offset > 0x7FFFFFFF) return false;
    if (s->ops.Seek(s->handle, int(offset), 0, 0) != 0) return false;
    return bytes == 0 || s->ops.Read(out, bytes, 1, s->handle) == 1;
}

inline uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t U32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A block read from the stream and a cursor over it that never runs past its end.
struct DataBlock {
    uint8_t *data = nullptr;
    size_t size = 0;
    size_t at = 0;
    ~DataBlock()
    {
        if (data != nullptr) QN_FREE(data);
    }
    bool load(STREAMACCESS *s, int64_t offset, int64_t bytes)
    {
        if (bytes < 0 || bytes > 0x7FFFFFFF) return false;
        size = size_t(bytes);
        data = static_cast<uint8_t *>(QN_ALLOC(size == 0 ? 1 : size));
        return data != nullptr && ReadAt(s, offset, data, size);
    }
    size_t left() const { return size - at; }
    bool take(void *out, size_t n)
    {
        if (n > left()) return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
    bool byte(uint8_t &out) { return take(&out, 1); }
};

} // namespace ImageReaderData
} // namespace Quarn
