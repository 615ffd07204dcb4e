// The shader tool's handling of Direct3D 11 byte code: the container
// checksum (MD5 with the container's own closing block) and the discard
// rewrite (see QnDxbc.h). Called by QnShaderTool for every shader compiled
// from an alpha-tested description; the tool first checks that the
// checksum computed here equals the compiler's own.

#include "QnDxbc.h"

#include <cstring>

namespace QnTools {

namespace {

// ---- MD5 block function -------------------------------------------------------------------------

uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Runs one 64-byte block through 64 rounds and adds the result to state, so DxbcChecksum calls it
// for every full block and then for one or two closing blocks.
void Md5Block(uint32_t state[4], const unsigned char block[64])
{
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        // Each quarter of the rounds has its own mixing function and order for picking message
        // words; for example, round 20 takes word (5*20+1)%16 = 5.
        if (i < 16) f = (b & c) | (~b & d), g = i;
        else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
        else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
        else f = c ^ (b | ~d), g = (7 * i) % 16;
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + Rotate(a + f + K[i] + m[g], R[i]);
        a = next;
    }
    // The block's result is added onto the incoming state, which chains the blocks together.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

void PutWord(unsigned char *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Little-endian 32-bit read; the caller must ensure that at + 3 is inside the vector, since
// operator[] does no check.
uint32_t Word(const std::vector<unsigned char> &bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// ---- Shader model 4 tokens ------------------------------------------------------------------------

constexpr uint32_t OPCODE_DISCARD = 0x0D, OPCODE_CUSTOMDATA = 0x35, OPCODE_DCL_OUTPUT = 0x65,
                   OPCODE_DCL_TEMPS = 0x68;
// Opcode token bit that makes the discard test for non-zero instead of zero.
constexpr uint32_t TEST_NONZERO = 1u << 18;
constexpr uint32_t OPERAND_TEMP = 0, OPERAND_OUTPUT = 2;

uint32_t OperandType(uint32_t token) { return (token >> 12) & 0xFF; }
// An operand with one immediate index: the index, or -1.
int64_t SingleIndex(const std::vector<uint32_t> &tokens, size_t at)
{
    const uint32_t token = tokens[at];
    // The operand must have an index count of 1 (bits 20–21), an immediate first index (bits 22–24
    // zero) and no extended operand token (bit 31 clear), so the index is simply the next token.
    if (((token >> 20) & 3) != 1 || ((token >> 22) & 7) != 0 || (token >> 31) != 0) return -1;
    return tokens[at + 1];
}

// One container chunk, with its data copied out of the code, so edits never touch the original
// bytes.
struct Chunk {
    uint32_t fourcc;
    std::vector<unsigned char> data;
};

uint32_t FourCc(const char *text)
{
    return static_cast<unsigned char>(text[0]) | static_cast<unsigned char>(text[1]) << 8 |
           static_cast<unsigned char>(text[2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

bool ReadChunks(const std::vector<unsigned char> &code, std::vector<Chunk> &chunks)
{
    // The header is 32 bytes: "DXBC", the 16-byte checksum from byte 4, the total size at byte 24
    // (which must equal the buffer size) and the chunk count at byte 28.
    if (code.size() < 32 || std::memcmp(code.data(), "DXBC", 4) != 0 || Word(code, 24) != code.size()) return false;
    const uint32_t count = Word(code, 28);
    // Sizes are summed in 64 bits, so a huge count or offset cannot wrap past the bounds check.
    if (32 + 4 * static_cast<uint64_t>(count) > code.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = Word(code, 32 + 4 * i);
        if (static_cast<uint64_t>(at) + 8 > code.size()) return false;
        const uint32_t size = Word(code, at + 4);
        if (static_cast<uint64_t>(at) + 8 + size > code.size()) return false;
        // Chunks are appended in table order; WriteChunks lays them out again in this same order.
        chunks.push_back({Word(code, at), std::vector<unsigned char>(code.begin() + at + 8, code.begin() + at + 8 + size)});
    }
    return true;
}

// Chunks are packed one after another right after the offset table, with no gap; for chunks of 10
// and 20 bytes, the table ends at 40, the offsets are 40 and 58, and the total is 86.
std::vector<unsigned char> WriteChunks(const std::vector<unsigned char> &original, const std::vector<Chunk> &chunks)
{
    // Only the first 24 bytes are kept; the size, the count and the offsets are rewritten below.
    std::vector<unsigned char> code(original.begin(), original.begin() + 24);
    size_t total = 32 + 4 * chunks.size();
    for (const Chunk &chunk : chunks) total += 8 + chunk.data.size();
    code.resize(32 + 4 * chunks.size());
    PutWord(&code[24], static_cast<uint32_t>(total));
    PutWord(&code[28], static_cast<uint32_t>(chunks.size()));
    for (size_t i = 0; i < chunks.size(); ++i) {
        PutWord(&code[32 + 4 * i], static_cast<uint32_t>(code.size()));
        const size_t at = code.size();
        code.resize(at + 8);
        PutWord(&code[at], chunks[i].fourcc);
        PutWord(&code[at + 4], static_cast<uint32_t>(chunks[i].data.size()));
        code.insert(code.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    uint32_t checksum[4];
    // The checksum is computed last because it covers byte 20 onward, which includes the new size
    // and the offsets.
    DxbcChecksum(code, checksum);
    for (int i = 0; i < 4; ++i) PutWord(&code[4 + 4 * i], checksum[i]);
    return code;
}

// The output signature without the element of register 1.
bool DropSignatureElement(std::vector<unsigned char> &data)
{
    if (data.size() < 8) return false;
    const uint32_t count = Word(data, 0), first = Word(data, 4);
    // Elements are 24 bytes each and must start right after the 8-byte header.
    if (first != 8 || 8 + 24 * static_cast<uint64_t>(count) > data.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 8 + 24 * i;
        // Word 16 of an element is compared with 1, the register this rewrite removes; only the
        // first match is dropped.
        if (Word(data, at + 16) != 1) continue;
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + 24));
        PutWord(&data[0], count - 1);
        // The first word of each remaining element is treated as an offset into the chunk and
        // moved back by the 24 removed bytes.
        for (uint32_t j = 0; j + 1 < count; ++j) PutWord(&data[8 + 24 * j], Word(data, 8 + 24 * j) - 24);
        return true;
    }
    return false;
}

// Token 0 is kept as it is and token 1 holds the program length in tokens; instructions are copied
// one by one, except that the o1 declaration is dropped and the write to o1 is replaced.
bool RewriteProgram(std::vector<unsigned char> &data, std::string *error)
{
    if (data.size() < 8 || data.size() % 4 != 0) return *error = "no program", false;
    std::vector<uint32_t> in(data.size() / 4);
    for (size_t i = 0; i < in.size(); ++i) in[i] = Word(data, 4 * i);
    if (in[1] != in.size()) return *error = "program length", false;
    std::vector<uint32_t> out(in.begin(), in.begin() + 2);
    bool killWritten = false, outputDropped = false;
    uint32_t temps = 0;
    size_t tempsAt = 0;
    for (size_t at = 2; at < in.size();) {
        const uint32_t opcode = in[at] & 0x7FF;
        // Custom data carries its length in its second token; every other instruction keeps it in
        // bits 24–30 of the opcode token.
        const size_t length = opcode == OPCODE_CUSTOMDATA ? in[at + 1] : (in[at] >> 24) & 0x7F;
        if (length == 0 || at + length > in.size()) return *error = "instruction length", false;
        std::vector<uint32_t> instruction(in.begin() + static_cast<std::ptrdiff_t>(at),
                                          in.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        // The first operand follows the opcode and its extended tokens.
        size_t operand = 1;
        while (operand < instruction.size() && (instruction[operand - 1] >> 31) != 0) ++operand;
        // An instruction counts as writing the kill value when its first operand is output
        // register 1 with a single immediate index.
        const bool writesKill = opcode != OPCODE_CUSTOMDATA && operand + 1 < instruction.size() &&
                                OperandType(instruction[operand]) == OPERAND_OUTPUT &&
                                SingleIndex(instruction, operand) == 1;
        if (opcode == OPCODE_DCL_OUTPUT && writesKill) {
            outputDropped = true;
            continue;
        }
        if (opcode == OPCODE_DCL_TEMPS) {
            temps = instruction[1];
            // This records where in the output the temporary count sits, so it can be raised once
            // the whole program has been copied.
            tempsAt = out.size() + 1;
        }
        if (writesKill) {
            if (killWritten) return *error = "the kill value is written twice", false;
            killWritten = true;
            // Into a temporary of its own, then the discard on it.
            instruction[operand] &= ~(0xFFu << 12);
            instruction[operand] |= OPERAND_TEMP << 12;
            // The new register is numbered by the count declared so far; with dcl_temps 3, the
            // write goes to r3.
            instruction[operand + 1] = temps;
            out.insert(out.end(), instruction.begin(), instruction.end());
            const uint32_t selectX = 2u | 2u << 2 | 1u << 20;   // four components, select .x, one immediate index
            out.insert(out.end(), {OPCODE_DISCARD | TEST_NONZERO | 3u << 24, selectX | OPERAND_TEMP << 12, temps});
            continue;
        }
        out.insert(out.end(), instruction.begin(), instruction.end());
    }
    // All three must have been seen: one write, one dropped declaration and a temporaries
    // declaration.
    if (!killWritten || !outputDropped || tempsAt == 0)
        return *error = "no kill output written and declared, or no temporaries", false;
    // The temporary count grows by one to cover the new register; dcl_temps 3 becomes 4.
    out[tempsAt] = temps + 1;
    // The length is recomputed, since the declaration was removed and a three-token discard was
    // added.
    out[1] = static_cast<uint32_t>(out.size());
    data.resize(4 * out.size());
    for (size_t i = 0; i < out.size(); ++i) PutWord(&data[4 * i], out[i]);
    return true;
}

} // namespace

// The hash starts at byte 20, after the magic and the checksum field, so code must hold at least
// 20 bytes.
void DxbcChecksum(const std::vector<unsigned char> &code, uint32_t checksum[4])
{
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const unsigned char *data = code.data() + 20;
    const size_t size = code.size() - 20;
    // The closing differs from plain MD5 padding: the bit length goes in word 0 of the last block,
    // and word 15 holds (bits >> 2) | 1.
    const size_t full = size / 64, last = size % 64;
    for (size_t i = 0; i < full; ++i) Md5Block(state, data + 64 * i);
    const uint32_t bits = static_cast<uint32_t>(size * 8);
    unsigned char block[64] = {};
    // With 56 or more bytes left over, the length words would not fit, so they go in a separate
    // block; for 60 bytes, 0x80 lands at index 60 and a second block carries the lengths.
    if (last >= 56) {
        std::memcpy(block, data + 64 * full, last);
        block[last] = 0x80;
        Md5Block(state, block);
        std::memset(block, 0, sizeof block);
        PutWord(block, bits);
        PutWord(block + 60, (bits >> 2) | 1);
        Md5Block(state, block);
    } else {
        // For 36 leftover bytes, say 100 after byte 20 (bits = 800), the tail occupies bytes 4–39,
        // 0x80 goes at 40, and word 15 is 201.
        PutWord(block, bits);
        std::memcpy(block + 4, data + 64 * full, last);
        block[4 + last] = 0x80;
        PutWord(block + 60, (bits >> 2) | 1);
        Md5Block(state, block);
    }
    for (int i = 0; i < 4; ++i) checksum[i] = state[i];
}

// Every SHDR chunk is rewritten and every OSGN chunk loses its element; both kinds are required.
bool DxbcMakeDiscard(std::vector<unsigned char> &code, std::string *error)
{
    std::vector<Chunk> chunks;
    // Because the chunks are copies, a failure at any step leaves code unchanged.
    if (!ReadChunks(code, chunks)) return *error = "not a DXBC container", false;
    bool program = false, signature = false;
    for (Chunk &chunk : chunks) {
        if (chunk.fourcc == FourCc("SHDR")) {
            if (!RewriteProgram(chunk.data, error)) return false;
            program = true;
        } else if (chunk.fourcc == FourCc("OSGN")) {
            if (!DropSignatureElement(chunk.data)) return *error = "no SV_Target1 in the output signature", false;
            signature = true;
        }
    }
    if (!program || !signature) return *error = "no program or output signature", false;
    // The container is rebuilt only after every chunk has been rewritten, and it receives a new
    // checksum.
    code = WriteChunks(code, chunks);
    return true;
}

} // namespace QnTools
