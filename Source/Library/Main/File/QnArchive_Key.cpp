// The archive key and the scrambling shared by the archive reader and the
// project's archive tool. The key bytes are built at run time from the key
// string through a fixed per-position mix, so no finished key is stored.

#include "File/QnArchive_Format.h"

namespace Quarn {

namespace {

constexpr unsigned char KEY_FILL = 0x5F;        // the key string when none is set
constexpr unsigned char FALLBACK_BYTE = 0xC3;   // the second key, repeated
constexpr unsigned char KEY_SALT[ARCHIVE_KEY_SIZE] = {0x1D, 0xA7, 0x62, 0xF0, 0x39, 0x8E,
                                                      0x54, 0xCB, 0x07, 0x7A, 0xE5, 0x96};

unsigned char Mix(unsigned char b, int position)
{
    b = static_cast<unsigned char>(~b);
    b = static_cast<unsigned char>((b << 4) | (b >> 4));
    const int r = position % 7 + 1;
    b = static_cast<unsigned char>((b << r) | (b >> (8 - r)));
    return static_cast<unsigned char>(b ^ KEY_SALT[position]);
}

} // namespace

void DeriveArchiveKey(const char *keyString, unsigned char key[ARCHIVE_KEY_SIZE])
{
    int length = 0;
    while (keyString != nullptr && length < ARCHIVE_KEY_STRING_MAX && keyString[length] != 0) ++length;
    for (int i = 0; i < ARCHIVE_KEY_SIZE; ++i) {
        const unsigned char source = length > 0 ? static_cast<unsigned char>(keyString[i % length]) : KEY_FILL;
        key[i] = Mix(source, i);
    }
}

void FallbackArchiveKey(unsigned char key[ARCHIVE_KEY_SIZE])
{
    for (int i = 0; i < ARCHIVE_KEY_SIZE; ++i) key[i] = FALLBACK_BYTE;
}

void ScrambleArchiveBytes(void *buffer, uint64_t length, uint64_t phase, const unsigned char key[ARCHIVE_KEY_SIZE])
{
    unsigned char *p = static_cast<unsigned char *>(buffer);
    unsigned k = static_cast<unsigned>(phase % ARCHIVE_KEY_SIZE);
    for (uint64_t i = 0; i < length; ++i) {
        p[i] ^= key[k];
        if (++k == ARCHIVE_KEY_SIZE) k = 0;
    }
}

size_t WriteArchiveNameRecord(const void *name, size_t nameBytes, TextEncoding encoding, unsigned char *output)
{
    const int unit = GetEncodingUnitSize(encoding) > 0 ? GetEncodingUnitSize(encoding) : 1;
    const size_t units = nameBytes / 4 + 1;
    const size_t searchBytes = units * 4;
    const size_t size = 4 + searchBytes + nameBytes + static_cast<size_t>(unit);
    if (output == nullptr) return size;
    const unsigned char *n = static_cast<const unsigned char *>(name);
    unsigned char *search = output + 4;
    uint16_t sum = 0;
    size_t at = 0;
    while (at < nameBytes) {
        int length = CharByteLength(n + at, encoding);
        if (length <= 0 || at + static_cast<size_t>(length) > nameBytes) length = 1;
        for (int k = 0; k < length; ++k) search[at + k] = n[at + k];
        // Only a whole one-unit character a-z is upper-cased, never a trail byte.
        const uint32_t code = length == unit ? ReadCharCode(n + at, encoding, nullptr) : 0;
        if (code >= 'a' && code <= 'z') EncodeChar(code - 'a' + 'A', encoding, search + at);
        for (int k = 0; k < length; ++k) sum = static_cast<uint16_t>(sum + search[at + k]);
        at += static_cast<size_t>(length);
    }
    for (size_t i = nameBytes; i < searchBytes; ++i) search[i] = 0;
    output[0] = static_cast<unsigned char>(units);
    output[1] = static_cast<unsigned char>(units >> 8);
    output[2] = static_cast<unsigned char>(sum);
    output[3] = static_cast<unsigned char>(sum >> 8);
    for (size_t i = 0; i < nameBytes; ++i) output[4 + searchBytes + i] = n[i];
    for (int i = 0; i < unit; ++i) output[4 + searchBytes + nameBytes + static_cast<size_t>(i)] = 0;
    return size;
}

} // namespace Quarn
