// The archive LZ codec: an LZ77 variant with one escape byte per block.
//
// Archive entries, font data headers and the blocks the engine carries as
// packed text are stored in this form. The encoder is exhaustive (every chain
// candidate is rated; no lazy matching), so a given input always encodes to
// the same bytes; the decoder works 16 bytes at a time away from the ends of
// the block and the output, with one loop for streams of tokens back to back
// and one for streams of short literal runs, and checks every bound against
// both.

#include "File/QnArchive_Codec.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <cstring>

#include <emmintrin.h>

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
// Away from the ends of the block and the output, literals are copied and
// scanned for the key 16 bytes at a time, a token is read as one word and a
// match is copied in 16-byte pieces. Near the end of either, every byte is
// read and written singly with its bound tested, so a damaged block fails at
// the first byte it would take from beyond the block or put beyond the
// output, and nothing outside either is ever touched.

__m128i Load16(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void Store16(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

uint64_t Load8(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Room the wide loops keep at the end of the block (a literal piece, then
// the 32 bytes from a token's start and the 32 after it) and of the output
// (a literal piece, then a match copy's overrun).
constexpr ptrdiff_t BLOCK_ROOM = 64;
constexpr ptrdiff_t OUTPUT_ROOM = 32;
constexpr size_t COPY_OVERRUN = 32;

// Copies a match whose source starts `distance` bytes back, writing up to 28
// bytes past its end (rewritten by whatever comes next). Both wide loops
// copy every match with it, and a call would cost more than the copy.
[[gnu::always_inline]] inline void CopyMatchWide(unsigned char *out, size_t distance, size_t length)
{
    const unsigned char *from = out - distance;
    if (distance >= 16) {
        // Each piece reads only bytes written before it. Nearly every match
        // is 32 bytes or shorter, so two pieces go out before the length is
        // looked at: the loop below, whose end is hard to foresee, is left
        // to the long ones.
        Store16(out, Load16(from));
        Store16(out + 16, Load16(from + 16));
        for (size_t done = 32; done < length; done += 16) Store16(out + done, Load16(from + done));
        return;
    }
    // A short distance repeats a pattern of `distance` bytes: lay 16 bytes of
    // it once, then store that piece every whole number of patterns.
    alignas(16) unsigned char pattern[16];
    for (size_t i = 0; i < distance; ++i) pattern[i] = from[i];
    for (size_t i = distance; i < 16; ++i) pattern[i] = pattern[i - distance];
    const __m128i piece = _mm_load_si128(reinterpret_cast<const __m128i *>(pattern));
    const size_t step = 16 - 16 % distance;
    for (size_t done = 0; done < length; done += step) Store16(out + done, piece);
}

// Copies a match exactly, for the output's last bytes.
void CopyMatchExact(unsigned char *out, size_t distance, size_t length)
{
    const unsigned char *from = out - distance;
    if (distance >= length) {
        std::memcpy(out, from, length);
        return;
    }
    // Overlapping: the output behind us repeats with period `distance`, so
    // each piece copied from the match start may be as long as all that is
    // already written, doubling the piece every step.
    size_t done = 0;
    while (done < length) {
        const size_t n = done + distance < length - done ? done + distance : length - done;
        std::memcpy(out + done, from, n);
        done += n;
    }
}

// The code byte's fields: the code is the byte, less 1 above the key.
struct MatchCode {
    size_t length;       // length - 4, low five bits
    int extraLength;     // 1 when a byte with bits 5-12 of length - 4 follows
    int distanceBytes;   // 1-3; 4 is never written
};

MatchCode ReadCode(int codeByte, int key)
{
    const int code = codeByte - (codeByte > key ? 1 : 0);
    return {static_cast<size_t>((code >> 3) & 31), (code >> 2) & 1, (code & 3) + 1};
}

// What the wide loops need of a code byte, looked up by the byte as it
// stands in the block (the key's one-off shift already applied): the token's
// size, and how its length and distance are cut out of the 8 bytes read from
// the token's start. The length is lengthBase + ((word >> 11) & lengthMask),
// which puts the extra length byte (bits 16-23) at bits 5-12; the distance is
// ((word >> distanceShift) & distanceMask) + 1. A size of 0 marks the code
// that is never written. The sizes are also kept in a byte table of their
// own: the way from one token to the next goes through the size alone, and
// a byte table is read without first scaling the index.
struct TokenForm {
    uint32_t distanceMask;
    uint16_t lengthBase;
    uint16_t lengthMask;
    uint8_t size;
    uint8_t distanceShift;
    uint8_t unused[6];
};
static_assert(sizeof(TokenForm) == 16);

void FillTokenForms(TokenForm *forms, unsigned char *sizes, unsigned key)
{
    for (unsigned codeByte = 0; codeByte < 256; ++codeByte) {
        TokenForm &f = forms[codeByte];
        const unsigned code = codeByte - (codeByte > key ? 1 : 0);
        const unsigned extraLength = (code >> 2) & 1;
        const unsigned distanceBytes = (code & 3) + 1;
        f.lengthBase = static_cast<uint16_t>(ARCHIVE_LZ_MIN_MATCH + ((code >> 3) & 31));
        f.lengthMask = static_cast<uint16_t>(extraLength ? 0xFF << 5 : 0);
        f.distanceShift = static_cast<uint8_t>(16 + 8 * extraLength);
        f.distanceMask = distanceBytes == 4 ? 0 : (1u << (8 * distanceBytes)) - 1;
        f.size = static_cast<uint8_t>(distanceBytes == 4 ? 0 : 2 + extraLength + distanceBytes);
        sizes[codeByte] = f.size;
    }
}

// The wide part of the decoding goes in turns over TURN_BYTES of the block,
// each taken by one of two loops, each fast on one kind of stream. Text is
// mostly tokens back to back: the token loop tests the byte after each token
// for the key and leaves the test to the branch predictor, which then runs
// ahead through the tokens. Pictures are mostly short runs of literals
// between short matches, where that guess fails too often: the literal loop
// finds the next key from the same 32 bytes that hold the token, so a run of
// literals costs no guess and a little arithmetic, at the price of a longer
// path from one token to the next. A turn with more than LITERAL_TURN tokens
// after literals is followed by a turn of the literal loop, else by one of
// the token loop.
constexpr ptrdiff_t TURN_BYTES = 512;
constexpr int LITERAL_TURN = 28;

struct WideZone {
    const unsigned char *inWide;
    unsigned char *outWide;
    unsigned char *outStart;
    unsigned char *outEnd;
    const TokenForm *forms;
    const unsigned char *sizes;
    int key;
};

struct WideCursor {
    const unsigned char *in;   // null once a damaged token was met
    unsigned char *out;
};

// The literal loop, for as many turns as they stay heavy in literals. Kept
// out of line, so that the token loop keeps its registers; the positions go
// in and come back by value for the same reason. It stops as the token loop
// does (below).
[[gnu::noinline]] WideCursor LiteralTurns(const unsigned char *in, unsigned char *out, const WideZone &zone)
{
    const unsigned char *const inWide = zone.inWide;
    unsigned char *const outWide = zone.outWide;
    unsigned char *const outStart = zone.outStart;
    unsigned char *const outEnd = zone.outEnd;
    const TokenForm *const forms = zone.forms;
    const unsigned char *const sizes = zone.sizes;
    const int key = zone.key;
    const __m128i keys = _mm_set1_epi8(static_cast<char>(key));
    int afterLiterals = LITERAL_TURN + 1;
    while (afterLiterals > LITERAL_TURN && in < inWide && out < outWide) {
        const unsigned char *const turnEnd = inWide - in > TURN_BYTES ? in + TURN_BYTES : inWide;
        afterLiterals = 0;
        while (in < turnEnd && out < outWide) {
            // Only the first token of a turn, one after a literal key and
            // one after a long run of literals start elsewhere than at a key.
            while (*in != key) {
                const __m128i piece = Load16(in);
                Store16(out, piece);
                const unsigned keyMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, keys)));
                if (keyMask != 0) {
                    const int n = __builtin_ctz(keyMask);
                    in += n;
                    out += n;
                    break;
                }
                in += 16;
                out += 16;
                if (in >= turnEnd || out >= outWide) return {in, out};
            }
            const unsigned keysAhead =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(in), keys))) |
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(in + 16), keys))) << 16;
            const unsigned codeByte = in[1];
            const uint64_t word = Load8(in);
            if (codeByte == static_cast<unsigned>(key)) {
                *out++ = static_cast<unsigned char>(key);
                in += 2;
                continue;
            }
            const TokenForm &form = forms[codeByte];
            const unsigned size = sizes[codeByte];
            if (size == 0) return {nullptr, out};
            const size_t length = form.lengthBase + static_cast<size_t>((word >> 11) & form.lengthMask);
            const size_t distance = static_cast<size_t>((word >> form.distanceShift) & form.distanceMask) + 1;
            const size_t room = static_cast<size_t>(outEnd - out);
            if (distance > static_cast<size_t>(out - outStart) || length > room) return {nullptr, out};
            if (room - length < COPY_OVERRUN) {
                CopyMatchExact(out, distance, length);
                return {in + size, out + length};
            }
            CopyMatchWide(out, distance, length);
            out += length;
            // The 32 bytes after the token go out as literals whatever they
            // are; those from the next key on are rewritten by its token.
            const unsigned char *const literals = in + size;
            Store16(out, Load16(literals));
            Store16(out + 16, Load16(literals + 16));
            const unsigned after = keysAhead >> size;
            if (after == 0) {
                // No key in sight: all of them were literals.
                out += in + 32 - literals;
                in += 32;
                continue;
            }
            const unsigned n = static_cast<unsigned>(__builtin_ctz(after));
            afterLiterals += n != 0;
            in = literals + n;
            out += n;
        }
    }
    return {in, out};
}

int DecodeTokens(const unsigned char *in, const unsigned char *inEnd, unsigned char *out, size_t outSize, int key)
{
    unsigned char *const outStart = out;
    unsigned char *const outEnd = out + outSize;
    const unsigned char *const inWide = inEnd - (inEnd - in < BLOCK_ROOM ? inEnd - in : BLOCK_ROOM);
    unsigned char *const outWide = outEnd - (outEnd - out < OUTPUT_ROOM ? outEnd - out : OUTPUT_ROOM);
    const __m128i keys = _mm_set1_epi8(static_cast<char>(key));
    TokenForm forms[256];
    unsigned char sizes[256];
    if (in < inWide && out < outWide) FillTokenForms(forms, sizes, static_cast<unsigned>(key));
    // Both wide loops stop within 15 bytes past the wide zone of either
    // buffer, where a token's 32 bytes and the 32 after it are still inside
    // the block and at least 17 bytes of output remain, or after a match too
    // near the output's end to be copied in pieces.
    while (in < inWide && out < outWide) {
        const unsigned char *const turnEnd = inWide - in > TURN_BYTES ? in + TURN_BYTES : inWide;
        int afterLiterals = 0;
        while (in < turnEnd && out < outWide) {
            if (*in != key) {
                ++afterLiterals;
                // The whole piece is stored; the bytes from the key on are
                // rewritten by the token that follows.
                const __m128i piece = Load16(in);
                Store16(out, piece);
                const unsigned keyMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, keys)));
                if (keyMask == 0) {
                    in += 16;
                    out += 16;
                    continue;
                }
                const int n = __builtin_ctz(keyMask);
                in += n;
                out += n;
            }
            // The next token's place hangs on this one's size alone, which
            // comes straight from the code byte's form; the length and the
            // distance come from the word beside it and are not waited for.
            const unsigned codeByte = in[1];
            const uint64_t word = Load8(in);
            if (codeByte == static_cast<unsigned>(key)) {
                *out++ = static_cast<unsigned char>(key);
                in += 2;
                continue;
            }
            const TokenForm &form = forms[codeByte];
            const unsigned size = sizes[codeByte];
            if (size == 0) return -1;
            in += size;
            const size_t length = form.lengthBase + static_cast<size_t>((word >> 11) & form.lengthMask);
            const size_t distance = static_cast<size_t>((word >> form.distanceShift) & form.distanceMask) + 1;
            const size_t room = static_cast<size_t>(outEnd - out);
            if (distance > static_cast<size_t>(out - outStart) || length > room) return -1;
            if (room - length >= COPY_OVERRUN)
                CopyMatchWide(out, distance, length);
            else
                CopyMatchExact(out, distance, length);
            out += length;
        }
        if (afterLiterals > LITERAL_TURN && in < inWide && out < outWide) {
            const WideZone zone = {inWide, outWide, outStart, outEnd, forms, sizes, key};
            const WideCursor next = LiteralTurns(in, out, zone);
            if (next.in == nullptr) return -1;
            in = next.in;
            out = next.out;
        }
    }

    // Near either end: one literal or token at a time.
    while (in < inEnd) {
        if (*in != key) {
            if (out == outEnd) return -1;
            *out++ = *in++;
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
        const MatchCode code = ReadCode(codeByte, key);
        size_t length = code.length;
        if (code.extraLength) {
            if (in == inEnd) return -1;
            length |= static_cast<size_t>(*in++) << 5;
        }
        length += ARCHIVE_LZ_MIN_MATCH;
        if (code.distanceBytes == 4 || inEnd - in < code.distanceBytes) return -1;
        size_t distance = 1;
        for (int i = 0; i < code.distanceBytes; ++i) distance += static_cast<size_t>(in[i]) << (8 * i);
        in += code.distanceBytes;
        if (distance > static_cast<size_t>(out - outStart) || length > static_cast<size_t>(outEnd - out)) return -1;
        CopyMatchExact(out, distance, length);
        out += length;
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
