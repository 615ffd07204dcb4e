// The archive LZ codec: an LZ77 variant with one escape byte per block.
//
// Archive entries, font data headers and the blocks the engine carries as
// packed text are stored in this form. The encoder is exhaustive (every chain
// candidate is rated; no lazy matching), so a given input always encodes to
// the same bytes; the decoder copies literal runs and non-overlapping matches
// in bulk and checks every bound against the block and the output.

#include "QnArchive_Codec.h"
#include "QnMemory.h"
#include "QnRuntime.h"

#include <cstring>

namespace Quarn {

namespace {

uint32_t ReadU32(const unsigned char *p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void WriteU32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// ---- Decoder ----------------------------------------------------------------

uint64_t Load8(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Nonzero when one of the eight bytes of v is zero; the lowest set 0x80 bit
// marks the first zero byte (little-endian).
uint64_t ZeroByteMask(uint64_t v)
{
    return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

int DecodeTokens(const unsigned char *in, const unsigned char *inEnd, unsigned char *out, size_t outSize, int key)
{
    unsigned char *const outStart = out;
    unsigned char *const outEnd = out + outSize;
    const uint64_t keys = 0x0101010101010101ull * static_cast<unsigned>(key);
    while (in < inEnd) {
        if (*in != key) {
            // Literals, eight at a time while neither side is near its end.
            while (inEnd - in >= 8 && outEnd - out >= 8) {
                const uint64_t chunk = Load8(in);
                const uint64_t mask = ZeroByteMask(chunk ^ keys);
                if (mask == 0) {
                    std::memcpy(out, &chunk, 8);
                    in += 8;
                    out += 8;
                    continue;
                }
                const int n = __builtin_ctzll(mask) >> 3;
                std::memcpy(out, &chunk, 8);   // the bytes past n are rewritten later
                in += n;
                out += n;
                break;
            }
            while (in < inEnd && *in != key) {
                if (out == outEnd) return -1;
                *out++ = *in++;
            }
            continue;
        }
        if (inEnd - in < 2) return -1;
        const int codeByte = in[1];
        in += 2;
        if (codeByte == key) {
            if (out == outEnd) return -1;
            *out++ = static_cast<unsigned char>(key);
            continue;
        }
        const int code = codeByte > key ? codeByte - 1 : codeByte;
        size_t length = static_cast<size_t>((code >> 3) & 31);
        if (code & 4) {
            if (in == inEnd) return -1;
            length |= static_cast<size_t>(*in++) << 5;
        }
        length += ARCHIVE_LZ_MIN_MATCH;
        const int distanceBytes = (code & 3) + 1;
        if (distanceBytes == 4 || inEnd - in < distanceBytes) return -1;
        size_t distance = 0;
        for (int i = 0; i < distanceBytes; ++i) distance |= static_cast<size_t>(in[i]) << (8 * i);
        distance += 1;
        in += distanceBytes;
        if (distance > static_cast<size_t>(out - outStart) || length > static_cast<size_t>(outEnd - out)) return -1;

        const unsigned char *from = out - distance;
        if (distance >= 8 && static_cast<size_t>(outEnd - out) >= length + 8) {
            // Eight bytes at a time; a source eight or more bytes back is
            // always already written. The overshoot is rewritten later.
            for (size_t done = 0; done < length; done += 8) std::memcpy(out + done, from + done, 8);
            out += length;
        } else if (distance >= length) {
            std::memcpy(out, from, length);
            out += length;
        } else {
            // Overlapping: the output behind us repeats with period `distance`,
            // so each chunk copied from the match start may be as long as all
            // that is already written, doubling the chunk every step.
            size_t done = 0;
            while (done < length) {
                const size_t n = done + distance < length - done ? done + distance : length - done;
                std::memcpy(out + done, from, n);
                done += n;
            }
            out += length;
        }
    }
    return out == outEnd ? static_cast<int>(outSize) : -1;
}

} // namespace

int DecodeArchiveLzBounded(const void *block, size_t blockBytes, void *output, size_t outputCapacity)
{
    const unsigned char *in = static_cast<const unsigned char *>(block);
    if (in == nullptr || blockBytes < static_cast<size_t>(ARCHIVE_LZ_HEADER_SIZE)) return -1;
    const uint32_t decoded = ReadU32(in);
    const uint32_t encoded = ReadU32(in + 4);
    if (decoded > 0x7FFFFFFFu || encoded < static_cast<uint32_t>(ARCHIVE_LZ_HEADER_SIZE) || encoded > blockBytes)
        return -1;
    if (output == nullptr) return static_cast<int>(decoded);
    if (decoded > outputCapacity) return -1;
    return DecodeTokens(in + ARCHIVE_LZ_HEADER_SIZE, in + encoded, static_cast<unsigned char *>(output), decoded,
                        in[8]);
}

int DecodeArchiveLz(const void *block, void *output)
{
    const unsigned char *in = static_cast<const unsigned char *>(block);
    if (output == nullptr) return static_cast<int>(ReadU32(in));
    return DecodeArchiveLzBounded(block, ReadU32(in + 4), output, ReadU32(in));
}

// ---- Encoder ----------------------------------------------------------------

namespace {

constexpr int32_t NONE = -1;
constexpr int FIRST_LEVEL = 65536;
constexpr uint32_t MAX_DISTANCE = 1u << 24;

// One position in the ring. The newest node of a chain has no newer node;
// its `newer` field then names the chain's head slot as -2 - slot.
struct ChainNode {
    int32_t newer;
    int32_t older;
    int32_t position;
};
static_assert(sizeof(ChainNode) == 12);

// Working memory, one allocation: first-level flags and entries, the pool of
// second-level chain-head tables, and the ring of position nodes.
struct EncoderTables {
    unsigned char *hasTable;   // 65,536 flags
    int32_t *firstLevel;       // 65,536 entries: a pool table index, or a chain head once the pool is used up
    int32_t *pool;             // poolTables * 256 chain heads
    ChainNode *nodes;          // ringSize nodes
    int32_t poolTables;
    int32_t poolUsed;
    int32_t ringSize;
    int32_t ringNext;

    // The head slot of a position's chain: firstLevel entries are slots
    // 0 .. 65,535, pool heads follow from 65,536.
    int32_t *Slot(int32_t id) { return id < FIRST_LEVEL ? &firstLevel[id] : &pool[id - FIRST_LEVEL]; }

    int32_t ChainOf(const unsigned char *p)
    {
        const int first = p[0] | (p[1] << 8);
        if (!hasTable[first]) {
            if (poolUsed == poolTables) return first;
            hasTable[first] = 1;
            firstLevel[first] = poolUsed++;
        }
        return FIRST_LEVEL + firstLevel[first] * 256 + p[2];
    }

    void Unlink(int32_t n)
    {
        ChainNode &node = nodes[n];
        if (node.newer >= 0)
            nodes[node.newer].older = node.older;
        else
            *Slot(-2 - node.newer) = node.older;
        if (node.older >= 0) nodes[node.older].newer = node.newer;
        node.position = NONE;
    }

    void Insert(const unsigned char *data, int32_t position)
    {
        ringNext = (ringNext + 1) & (ringSize - 1);
        const int32_t n = ringNext;
        if (nodes[n].position != NONE) Unlink(n);
        const int32_t slot = ChainOf(data + position);
        int32_t *head = Slot(slot);
        ChainNode &node = nodes[n];
        node.position = position;
        node.newer = -2 - slot;
        node.older = *head;
        if (*head >= 0) nodes[*head].newer = n;
        *head = n;
    }
};

int LengthPenalty(int length) { return length - ARCHIVE_LZ_MIN_MATCH >= 32 ? 1 : 0; }
int DistanceClass(uint32_t distance) { return distance < 256 ? 0 : distance < 65536 ? 1 : 2; }
int Gain(int length, uint32_t distance) { return length - 3 - LengthPenalty(length) - DistanceClass(distance); }

} // namespace

int EncodeArchiveLz(const void *dataIn, int size, void *outputIn)
{
    const unsigned char *data = static_cast<const unsigned char *>(dataIn);
    unsigned char *output = static_cast<unsigned char *>(outputIn);
    if (size < 0) return -1;

    // The key is the rarest byte value; the highest value wins a tie.
    uint32_t counts[256] = {};
    for (int i = 0; i < size; ++i) ++counts[data[i]];
    int key = 255;
    for (int v = 254; v >= 0; --v)
        if (counts[v] < counts[key]) key = v;

    EncoderTables t = {};
    t.poolTables = size < 102400 ? 1 : size < 3145728 ? 21845 : 65536;
    t.ringSize = 512;
    while (t.ringSize <= size && t.ringSize < 1048576) t.ringSize <<= 1;
    const size_t bytes = static_cast<size_t>(t.poolTables) * 1024 + static_cast<size_t>(t.ringSize) * 12 + 327680;
    unsigned char *memory = static_cast<unsigned char *>(QN_ALLOC(bytes));
    if (memory == nullptr) return -1;
    t.firstLevel = reinterpret_cast<int32_t *>(memory);
    t.pool = t.firstLevel + FIRST_LEVEL;
    t.nodes = reinterpret_cast<ChainNode *>(t.pool + static_cast<size_t>(t.poolTables) * 256);
    t.hasTable = reinterpret_cast<unsigned char *>(t.nodes + t.ringSize);
    MemFill(t.firstLevel, 0xFF, FIRST_LEVEL * sizeof(int32_t));
    MemFill(t.pool, 0xFF, static_cast<size_t>(t.poolTables) * 256 * sizeof(int32_t));
    MemFill(t.nodes, 0xFF, static_cast<size_t>(t.ringSize) * sizeof(ChainNode));
    MemFill(t.hasTable, 0, FIRST_LEVEL);
    t.ringNext = t.ringSize - 1;

    unsigned char *out = output + ARCHIVE_LZ_HEADER_SIZE;
    int p = 0;
    while (p < size) {
        int bestLength = 0;
        uint32_t bestDistance = 0;
        if (size - p >= 5) {
            const int maxLength = size - p < ARCHIVE_LZ_MAX_MATCH ? size - p : ARCHIVE_LZ_MAX_MATCH;
            int bestGain = -1;
            int32_t n = *t.Slot(t.ChainOf(data + p));
            while (n != NONE) {
                const ChainNode &node = t.nodes[n];
                const int32_t older = node.older;
                const uint32_t distance = static_cast<uint32_t>(p - node.position);
                if (distance >= MAX_DISTANCE) {
                    t.Unlink(n);
                    n = older;
                    continue;
                }
                // Older candidates are farther away, so none can beat a gain
                // that only the longest possible match could reach.
                if (bestGain >= Gain(maxLength, distance)) break;
                // The shortest length that would beat the best gain at this
                // distance must match at least there; test that byte first.
                int need = bestGain + 4 + DistanceClass(distance);
                if (need - ARCHIVE_LZ_MIN_MATCH >= 32) ++need;
                if (need < ARCHIVE_LZ_MIN_MATCH) need = ARCHIVE_LZ_MIN_MATCH;
                const unsigned char *a = data + node.position;
                const unsigned char *b = data + p;
                if (need <= maxLength && a[need - 1] == b[need - 1]) {
                    int length = 0;
                    while (length < maxLength && a[length] == b[length]) ++length;
                    if (length >= ARCHIVE_LZ_MIN_MATCH) {
                        const int gain = Gain(length, distance);
                        if (gain > bestGain) {
                            bestGain = gain;
                            bestLength = length;
                            bestDistance = distance;
                        }
                    }
                }
                n = older;
            }
            t.Insert(data, p);
        }

        if (bestLength != 0) {
            const int extra = bestLength - ARCHIVE_LZ_MIN_MATCH;
            const int distanceClass = DistanceClass(bestDistance);
            int code = ((extra << 3) | (extra >= 32 ? 4 : 0) | distanceClass) & 0xFF;
            if (code >= key) ++code;
            *out++ = static_cast<unsigned char>(key);
            *out++ = static_cast<unsigned char>(code);
            if (extra >= 32) *out++ = static_cast<unsigned char>(extra >> 5);
            const uint32_t stored = bestDistance - 1;
            for (int i = 0; i <= distanceClass; ++i) *out++ = static_cast<unsigned char>(stored >> (8 * i));
            for (int q = p + 1; q < p + bestLength && q + 2 < size; ++q) t.Insert(data, q);
            p += bestLength;
        } else {
            *out++ = data[p];
            if (data[p] == key) *out++ = data[p];
            ++p;
        }
    }

    TrackedFree(memory);
    const uint32_t encoded = static_cast<uint32_t>(out - output);
    WriteU32(output, static_cast<uint32_t>(size));
    WriteU32(output + 4, encoded);
    output[8] = static_cast<unsigned char>(key);
    return static_cast<int>(encoded);
}

} // namespace Quarn
