// Packed binary text: bytes as printable characters, 7 bits per character,
// so that data blocks can live inside the engine's sources as string
// literals. Every packed block holds an archive LZ block once unpacked.
// Decoding may run in place: each group's bytes land behind the characters
// still to be read.

#include "File/QnArchive_Codec.h"

#include <array>

namespace Quarn {

namespace {

// The 128 characters: letters, digits and the punctuation that needs no
// escape in a string literal (92), then 36 high bytes that the generator
// writes as escapes.
constexpr std::array<unsigned char, 128> MakeAlphabet()
{
    std::array<unsigned char, 128> a{};
    const char *printable =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&'()*+,-./:;<=>?@[]^_`{|}~";
    int n = 0;
    for (; printable[n] != 0; ++n) a[static_cast<size_t>(n)] = static_cast<unsigned char>(printable[n]);
    for (int high = 0xC0; n < 128; ++n, ++high) a[static_cast<size_t>(n)] = static_cast<unsigned char>(high);
    return a;
}

constexpr std::array<unsigned char, 128> Alphabet = MakeAlphabet();

constexpr std::array<unsigned char, 256> MakeInverse()
{
    std::array<unsigned char, 256> inverse{};
    for (size_t i = 0; i < 128; ++i) inverse[Alphabet[i]] = static_cast<unsigned char>(i);
    return inverse;
}

constexpr std::array<unsigned char, 256> Inverse = MakeInverse();

// Seven bytes (missing ones taken as 0) become eight 7-bit values; `count`
// values are written.
void PackGroup(const unsigned char *b, int bytes, char *out, int count)
{
    unsigned char g[7] = {};
    for (int i = 0; i < bytes; ++i) g[i] = b[i];
    const unsigned char v[8] = {
        static_cast<unsigned char>(g[0] >> 1),
        static_cast<unsigned char>(((g[0] & 1) << 6) | (g[1] >> 2)),
        static_cast<unsigned char>(((g[1] & 3) << 5) | (g[2] >> 3)),
        static_cast<unsigned char>(((g[2] & 7) << 4) | (g[3] >> 4)),
        static_cast<unsigned char>(((g[3] & 15) << 3) | (g[4] >> 5)),
        static_cast<unsigned char>(((g[4] & 31) << 2) | (g[5] >> 6)),
        static_cast<unsigned char>(((g[5] & 63) << 1) | (g[6] >> 7)),
        static_cast<unsigned char>(g[6] & 127),
    };
    for (int i = 0; i < count; ++i) out[i] = static_cast<char>(Alphabet[v[i]]);
}

// The inverse: `bytes` bytes from the first bytes + 1 characters. All the
// characters are read before any byte is written, for in-place decoding.
void UnpackGroup(const char *text, int bytes, unsigned char *out)
{
    unsigned char v[8] = {};
    for (int i = 0; i <= bytes && i < 8; ++i) v[i] = Inverse[static_cast<unsigned char>(text[i])];
    const unsigned char b[7] = {
        static_cast<unsigned char>((v[0] << 1) | (v[1] >> 6)),
        static_cast<unsigned char>((v[1] << 2) | (v[2] >> 5)),
        static_cast<unsigned char>((v[2] << 3) | (v[3] >> 4)),
        static_cast<unsigned char>((v[3] << 4) | (v[4] >> 3)),
        static_cast<unsigned char>((v[4] << 5) | (v[5] >> 2)),
        static_cast<unsigned char>((v[5] << 6) | (v[6] >> 1)),
        static_cast<unsigned char>((v[6] << 7) | v[7]),
    };
    for (int i = 0; i < bytes; ++i) out[i] = b[i];
}

constexpr int SIZE_HEADER_CHARS = 5;

} // namespace

int EncodeBinaryText(const void *dataIn, int size, char *output)
{
    if (size < 0) return -1;
    const int length = size + (size + 6) / 7 + SIZE_HEADER_CHARS;
    if (output == nullptr) return length;
    const unsigned char header[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                     static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
    PackGroup(header, 4, output, SIZE_HEADER_CHARS);
    const unsigned char *data = static_cast<const unsigned char *>(dataIn);
    char *out = output + SIZE_HEADER_CHARS;
    for (int done = 0; done < size; done += 7) {
        const int bytes = size - done < 7 ? size - done : 7;
        PackGroup(data + done, bytes, out, bytes + 1);
        out += bytes + 1;
    }
    return length;
}

namespace {

// A text that ends before the size its header gives is refused (-1): the
// alphabet has no 0, so a terminator inside a group is the text's end, and
// nothing past it is read.
bool EndsWithin(const char *text, int chars)
{
    for (int i = 0; i < chars; ++i)
        if (text[i] == '\0') return true;
    return false;
}

} // namespace

int DecodeBinaryText(const char *text, void *outputIn)
{
    if (EndsWithin(text, SIZE_HEADER_CHARS)) return -1;
    unsigned char header[4];
    UnpackGroup(text, 4, header);
    const uint32_t size = header[0] | (static_cast<uint32_t>(header[1]) << 8) |
                          (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24);
    if (size > 0x7FFFFFFFu) return -1;
    if (outputIn == nullptr) return static_cast<int>(size);
    unsigned char *out = static_cast<unsigned char *>(outputIn);
    const char *in = text + SIZE_HEADER_CHARS;
    for (uint32_t done = 0; done < size; done += 7) {
        const int bytes = size - done < 7 ? static_cast<int>(size - done) : 7;
        if (EndsWithin(in, bytes + 1)) return -1;
        UnpackGroup(in, bytes, out + done);
        in += bytes + 1;
    }
    return static_cast<int>(size);
}

} // namespace Quarn
