// The ring buffer: a growable byte FIFO over one tracked block. Writes grow
// it instead of overwriting unread bytes; reads take bytes out in order or
// peek at them. Used by the soft-sound players and the network connections,
// which lock around it.

#include "Base/QnRingBuffer.h"

#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <climits>

namespace Quarn {

namespace {

// A position equal to the capacity means the start of the storage.
void NormalisePositions(RingBuffer *ring)
{
    if (ring->readPos >= ring->capacity) ring->readPos = 0;
    if (ring->writePos >= ring->capacity) ring->writePos = 0;
}

// Copies size bytes between the ring at `position` and a flat buffer, in two
// pieces when they pass the end of the storage.
void CopyOut(const RingBuffer *ring, int32_t position, uint8_t *destination, int32_t size)
{
    const int32_t first = size < ring->capacity - position ? size : ring->capacity - position;
    MemCopy(destination, ring->storage + position, static_cast<size_t>(first));
    MemCopy(destination + first, ring->storage, static_cast<size_t>(size - first));
}

void CopyIn(RingBuffer *ring, int32_t position, const uint8_t *source, int32_t size)
{
    const int32_t first = size < ring->capacity - position ? size : ring->capacity - position;
    MemCopy(ring->storage + position, source, static_cast<size_t>(first));
    MemCopy(ring->storage, source + first, static_cast<size_t>(size - first));
}

} // namespace

int RingBufferInit(RingBuffer *ring)
{
    *ring = RingBuffer{};
    return 0;
}

int RingBufferRelease(RingBuffer *ring)
{
    QN_FREE(ring->storage);
    *ring = RingBuffer{};
    return 0;
}

// A failed growth keeps the old storage and every unread byte: the writer
// that asked for room fails, the data already queued does not.
int RingBufferReserve(RingBuffer *ring, int bytes)
{
    if (bytes < 0) return -1;
    NormalisePositions(ring);
    if (static_cast<int64_t>(ring->capacity) >= static_cast<int64_t>(ring->dataSize) + bytes) return 0;
    const int64_t wanted = static_cast<int64_t>(ring->dataSize) * 3 / 2 + bytes + 1000;
    uint8_t *grown =
        wanted <= INT32_MAX ? static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(wanted))) : nullptr;
    if (grown == nullptr)
        return WriteLogFormatUtf16(L"リングバッファの再確保に失敗しました(確保しようとしたサイズ %lld byte)",
                                   static_cast<long long>(wanted));
    if (ring->dataSize > 0) CopyOut(ring, ring->readPos, grown, ring->dataSize);
    QN_FREE(ring->storage);
    ring->storage = grown;
    ring->capacity = static_cast<int32_t>(wanted);
    ring->readPos = 0;
    ring->writePos = ring->dataSize;
    return 0;
}

int RingBufferWrite(RingBuffer *ring, const void *data, int size)
{
    if (size < 0) return -1;
    NormalisePositions(ring);
    if (RingBufferReserve(ring, size) != 0)
        return WriteLogFormatUtf16(L"リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)", size);
    if (size == 0) return 0;
    CopyIn(ring, ring->writePos, static_cast<const uint8_t *>(data), size);
    ring->writePos = static_cast<int32_t>((static_cast<int64_t>(ring->writePos) + size) % ring->capacity);
    ring->dataSize += size;
    return 0;
}

int RingBufferRead(RingBuffer *ring, void *destination, int size, int peek)
{
    if (size < 0 || ring->dataSize < size) return -1;
    NormalisePositions(ring);
    if (size == 0) return 0;
    CopyOut(ring, ring->readPos, static_cast<uint8_t *>(destination), size);
    if (peek) return 0;
    ring->readPos = static_cast<int32_t>((static_cast<int64_t>(ring->readPos) + size) % ring->capacity);
    ring->dataSize -= size;
    return 0;
}

int RingBufferDataSize(const RingBuffer *ring)
{
    return ring->dataSize;
}

int RingBufferFreeSpace(const RingBuffer *ring)
{
    return ring->capacity - ring->dataSize;
}

} // namespace Quarn
