// The ring buffer: a growable byte FIFO. Soft-sound players queue PCM in it
// and network connections their received and outgoing bytes. It has no lock
// of its own; its owners hold theirs around it.
#pragma once

#include <cstdint>

namespace Quarn {

struct RingBuffer {
    uint8_t *storage;    // tracked block of capacity bytes, or null
    int32_t readPos;     // first stored byte
    int32_t writePos;    // where the next byte goes
    int32_t dataSize;    // stored bytes
    int32_t capacity;
};

int RingBufferInit(RingBuffer *ring);                     // 0
int RingBufferRelease(RingBuffer *ring);                  // 0
int RingBufferReserve(RingBuffer *ring, int bytes);       // 0, or -1 when growing failed
int RingBufferWrite(RingBuffer *ring, const void *data, int size);   // 0, or -1 when growing failed
// 0, or -1 when fewer than size bytes are stored (nothing is consumed then);
// a peek copies without consuming.
int RingBufferRead(RingBuffer *ring, void *destination, int size, int peek);
int RingBufferDataSize(const RingBuffer *ring);
int RingBufferFreeSpace(const RingBuffer *ring);

} // namespace Quarn
